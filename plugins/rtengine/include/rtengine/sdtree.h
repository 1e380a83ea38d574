// The engine's triangle tree: an axis-aligned binary space partition over the
// scene's static triangles whose leaves hold runs of face references, traced
// a packet of up to 64 rays at a time.
//
// Nodes are two 32-bit words. An interior node keeps its split position
// (float) in word 0 and, in word 1, the index of the first node of its child
// pair times 4 plus the split axis (0 = x, 1 = y, 2 = z); the first child
// covers the side below the position. A leaf has 3 in the two low bits of
// word 1, the index of its first face reference times 4 above them, and its
// face count in word 0. A fresh node is the empty leaf {0, 3}. Face
// references are indices into the face pool.
//
// Life cycle: faces are added (newFace, from any thread), build() makes the
// tree on the caller's thread or on one worker per processor through the
// core's thread runner, and intersectPacket() traces packets from any number
// of render threads, each on its own traversal stack, without locks or
// allocation. clear() frees everything; the tree is empty again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "lumo/primitive.h"
#include "lumo/threads.h"
#include "rtengine/raypacket.h"

namespace LmUtils {

class ProgressCallback;

// A flat triangle of the engine's ray server: answers the fixed queries of
// the primitive interface; hit fills go to the owner (GeometryGenerator's
// forwarding).
class SimpleStaticTriangle : public GenericPrimitive {
 public:
  int getFixedMemUsage() override { return 52; }
  int getKindFlags() override { return kKindFlags; }
  static constexpr int kKindFlags = 256;
};

// One compiled triangle. `owner` fills its hits, `id` is the face id. Before
// the build: vertex0, edge1 and edge2 hold the three corners; after it,
// edge1 and edge2 are the corners minus vertex0 and normal = edge1 x edge2.
class SDFace : public SimpleStaticTriangle {
 public:
  Vector getFaceNormal(const RayRecord &) override { return cross(edge1, edge2); }
  Vector getFaceNormalInPacket(const RayPacketRecord &) override { return cross(edge1, edge2); }

  Vector vertex0;
  Vector edge1;
  Vector edge2;
  Vector normal;
};

// A face and the box of the part of it that lies in the node being built.
struct SDBuildRecord {
  uint32_t face = 0;
  float box[6] = {0, 0, 0, 0, 0, 0};  // minimum x, y, z, maximum x, y, z
};

}  // namespace LmUtils

class SDTree;

namespace LmUtils {

// A build worker: builds one handed-off subtree on a thread of the runner.
class SDBuildData : public ThreadProcedure {
 public:
  void threadProc() override;

  SDTree *tree = nullptr;
  std::vector<SDBuildRecord> pool;  // the subtree's records
  float box[6] = {0, 0, 0, 0, 0, 0};
  uint32_t *root = nullptr;  // the node to build (two words)
  int splitDepth = 0;
  int buildLevel = 0;
  ProgressCallback *progress = nullptr;
  int busy = 0;  // claimed; guarded by the tree's worker lock
};

}  // namespace LmUtils

class SDTree {
 public:
  static constexpr int kBlock = 20000;   // faces and nodes per pool block
  static constexpr int kHandOff = 1500;  // records above which a subtree goes to a worker
  static constexpr int kMaxRays = 64;
  static constexpr int kSoloStack = 192;  // entries of a lone ray's own stack
  static constexpr uint32_t kNoNode = 0xFFFFFFFFu;
  static constexpr uint32_t kEmptyLeaf = 3;

  // A split chosen for a node (findSplit).
  struct Split {
    int axis = -1;
    float position = 0;
    int splitDepth = 0;
    int firstCount = 0, secondCount = 0;
    int firstTest = 1, secondTest = 1;
    double cost = 0;
  };

  // A list of rays of one packet travelling down the tree: packet slot,
  // entry and exit distance per list position (four spare positions for
  // the distribution's branch-free writes of whole groups).
  struct RayList {
    int count = 0;
    // For a node step of the whole list of rays from one origin, made when
    // a step first needs them (the bits of `bounds`: 1 the interval ends'
    // lo and hi, 2 << a the reciprocal directions' rLo[a] and rHi[a]); 0
    // whenever the list is written.
    int bounds = 0;
    double lo = 0, hi = 0;
    double rLo[3] = {0, 0, 0}, rHi[3] = {0, 0, 0};
    alignas(16) uint8_t ray[kMaxRays + 4];
    alignas(16) double tNear[kMaxRays + 4];
    alignas(16) double tFar[kMaxRays + 4];
  };
  // A node still to visit and its rays: `use` is the entry's own list or,
  // when every ray went on unchanged, the list of the entry below it.
  struct StackEntry {
    uint32_t node = kNoNode;
    RayList *use = nullptr;
    RayList list;
  };

  // Build statistics.
  struct Stats {
    int maxBuildLevel = 0;
    int leafCount = 0;          // leaves with faces
    int64_t splitDepthSum = 0;  // over those leaves
    int faces = 0;              // faces in the face pool
    int nodes = 0;              // nodes taken from the node pool
    int faceRefs = 0;           // length of the face reference array
  };

  SDTree();
  ~SDTree();
  SDTree(const SDTree &) = delete;
  // Eight rays, or one ray in eight lanes, as the leaf filter reads them
  // (sdtree.cpp).
  struct Ray8;
  SDTree &operator=(const SDTree &) = delete;

  // Build parameters (the ray server sets them before each build).
  float k = 2.0f;            // growth of the leaf size limit
  float minNodeSize = 0.0f;  // smaller node diagonals make leaves (used as at least 1e-6)
  int depthLimit = 60;       // deepest split depth that may still be split
  int multiThreaded = 1;     // build on the workers when a runner is given
  // The leaf test behind a single-precision filter (four rays or four faces
  // per instruction, SSE) that only passes on the pairs that may hit; 0
  // gives every pair to the double-precision test. Both give the same hits.
  int simdLeaf = 1;
  // Lists of at most this many rays go on ray by ray (each ray down its own
  // branch with a small stack of its own); 0 keeps every ray in its list.
  // Both give the same hits.
  int soloRays = 8;
  // 1: the filter and the node step use 256-bit vectors where the
  // processor has them; 0 keeps them to the four-lane and ray-by-ray forms
  // of processors without. Both give the same hits.
  int wideVectors = 1;
  // 1: a packet of rays from one origin bounds its directions (each
  // octant's part of it) by four corner directions, and a list's leaf step
  // with 256-bit vectors first leaves out the faces that no direction
  // between them can hit (a leaf with none left costs no gather of the
  // rays); 0 tests every face. Both give the same hits.
  int packetCone = 1;

  // A new face from the face pool, filled by the caller (owner, id, corners).
  // Safe from several threads; throws std::runtime_error with
  // "[_SequenceBlock] Could not allocate memory" when no block can be had.
  LmUtils::SDFace *newFace();
  int faceCount() const { return faceCount_; }
  LmUtils::SDFace *face(uint32_t index) const { return faceBlocks_[index / kBlock].get() + index % kBlock; }

  // Builds the tree over every face of the face pool (no packet may be traced
  // meanwhile). progress and runner may be null; renderThreads is the number
  // of traversal stacks to make. An abort through the progress callback
  // leaves the leaves made so far. A failure (no memory, a worker's
  // exception) empties the tree and is rethrown.
  void build(LmUtils::ProgressCallback *progress, LmUtils::ThreadManager *runner, int renderThreads);
  // Frees faces, nodes and face references; the tree is empty.
  void clear();
  // Makes traversal stacks for render threads 0 .. renderThreads - 1 where
  // the build made fewer (the core builds on its processor count, the frame
  // may render on more threads). A later build makes its own count again
  // (RTRayserver passes the reserved count on).
  // No packet may be traced meanwhile; throws std::bad_alloc when a stack
  // cannot be had.
  void reserveTraversalStacks(int renderThreads);

  // Traces every ray of the packet on the stack of render thread
  // threadIndex, lowering each ray's hitDistance to its nearest face hit and
  // setting hit byte, hit object, face id, weights and the ray's hitFlag. A
  // thread index without a stack is refused (the packet is left as it is).
  void intersectPacket(LmUtils::RayPacket64 &packet, int threadIndex) const;

  // ---- The built tree ----
  bool empty() const { return root_ == kNoNode; }
  uint32_t root() const { return root_; }
  const uint32_t *node(uint32_t index) const { return &nodes_[size_t(index) * 2]; }
  size_t nodeCount() const { return nodes_.size() / 2; }
  const std::vector<uint32_t> &faceRefs() const { return faceRefs_; }
  const float *sceneBox() const { return sceneBox_; }
  const Stats &stats() const { return stats_; }
  int traversalThreads() const { return int(stacks_.size()); }
  size_t stackCapacity() const { return stackCapacity_; }
  uint64_t memoryBytes() const;

  // ---- Steps of the build (public for the tests) ----
  int leafThreshold(int splitDepth) const;
  // The boxes of the parts of a prepared face below (first) and above
  // (second) the plane at `position` on `axis`.
  void clipFaceBounds(const LmUtils::SDFace &f, int axis, float position, float first[6], float second[6]) const;
  Split findSplit(const float box[6], const float faces[6], const LmUtils::SDBuildRecord *records, int count,
                  int splitDepth) const;
  void buildNode(uint32_t *node, const float box[6], std::vector<LmUtils::SDBuildRecord> &pool, int count,
                 int splitDepth, LmUtils::ProgressCallback *progress, std::vector<LmUtils::SDBuildRecord> &second,
                 int buildLevel);

 private:
  friend class LmUtils::SDBuildData;
  // The traversal's copy of a prepared face: vertex 0, both edges, face id
  // and edge 1 x edge 2 in double precision (the traversal's plane normal).
  struct alignas(64) FaceGeom {
    float p0[3], e1[3], e2[3];
    int32_t id;
    double n[3];
  };

  uint32_t *takeNodes(int n, uint32_t *firstIndex);
  void giveBackNodes(uint32_t firstIndex, int n);
  void makeLeaf(uint32_t *node, const LmUtils::SDBuildRecord *records, int count, int splitDepth);
  bool aborted(LmUtils::ProgressCallback *progress) const;
  void workerDone(LmUtils::SDBuildData *worker, std::exception_ptr failure);
  void resetTree();
  void printStatistics(LmUtils::ProgressCallback *progress) const;

  // Each ray's window and skipped face, copied once per packet out of the
  // rays' contexts for the leaves.
  struct RayWindow {
    alignas(16) double tMin[kMaxRays];
    alignas(16) double tMax[kMaxRays];
    int32_t skip[kMaxRays];
    // The directions' cone of the rays being traced (coneOk): x, y, z of
    // its four corner directions and the sums of their absolute components.
    int coneOk = 0;
    alignas(16) float cone[4][4];
  };
  void clipPacket(const LmUtils::RayPacket64 &p, RayList &list, RayWindow &w) const;
  // The cone of a list of rays of one direction octant from ray 0's origin
  // (none for rays with their own origins, short lists or a cone wider than
  // the corner test takes).
  void makeCone(const LmUtils::RayPacket64 &p, const RayList &list, RayWindow &w) const;
  // The cone's step at a leaf (256-bit vectors): each block's faces that a
  // direction of the cone may hit into lanes[block]; answers whether any.
  bool coneLeaf(const LmUtils::RayPacket64 &p, const RayWindow &w, uint32_t first, uint32_t count,
                uint8_t *lanes) const;
  void traverse(LmUtils::RayPacket64 &p, const RayWindow &w, StackEntry *stack, uint8_t *done) const;
  // One ray from `node` with its interval (tn, tf) down to the end of that
  // subtree, on a stack of its own.
  void traceRay(LmUtils::RayPacket64 &p, const RayWindow &w, uint32_t node, int ray, double tn, double tf,
                uint8_t *done) const;
  // Splits a list of rays of one direction octant (sign byte g on the
  // node's axis) at a node into the list of the near child (child g, visited
  // first) and the far one (child 1 - g); answers 0 or 1 when every ray that
  // goes on belongs in that list unchanged (nothing is written then), -2
  // when every ray is done, else -1.
  int distribute(const LmUtils::RayPacket64 &p, RayList &in, int axis, float split, const uint8_t *done,
                 RayList &nearList, RayList &farList) const;
  void intersectLeaf(LmUtils::RayPacket64 &p, const RayWindow &w, RayList &list, uint32_t first, uint32_t count,
                     uint8_t *done) const;
  // The rays of a list at a leaf, gathered: single-precision origin (ray 0's
  // for a shared origin), direction, its sum of absolute components and the
  // widened interval by filter lane (eight spare lanes), the double interval,
  // the weights and face of the hit so far, and each one's packet slot.
  struct LeafRays {
    alignas(32) float ox[kMaxRays + 8], oy[kMaxRays + 8], oz[kMaxRays + 8];
    alignas(32) float dx[kMaxRays + 8], dy[kMaxRays + 8], dz[kMaxRays + 8], dm[kMaxRays + 8];
    alignas(32) float tn[kMaxRays + 8], tf[kMaxRays + 8];
    alignas(16) double tnD[kMaxRays], tfD[kMaxRays], hu[kMaxRays], hv[kMaxRays];
    int32_t hitRef[kMaxRays];
    uint8_t slot[kMaxRays], pos[kMaxRays];
    int m = 0;
  };
  // The faces of a leaf against gathered rays, four rays per filter step
  // (SSE) or eight (AVX, where the processor has it); the same hits.
  void leafFaces4(LeafRays &g, const RayWindow &w, uint32_t first, uint32_t count) const;
  // oneOrigin: every ray from ray 0's origin (the face's values that do
  // not depend on the direction are then made once for all groups).
  // kSelect: only the faces of each block of eight that blockLanes holds
  // (bit l for face l of the block); else all.
  template <bool kSelect>
  __attribute__((target("avx"))) void leafFaces8(LeafRays &g, const RayWindow &w, uint32_t first, uint32_t count,
                                                 bool oneOrigin, const uint8_t *blockLanes) const;

  // A lone ray's values for its walk and at each leaf (sdtree.cpp).
  struct LoneRay;
  // The leaf's faces against one ray, four faces per filter step; answers
  // whether the ray is done.
  bool leafOneRay(LmUtils::RayPacket64 &p, const RayWindow &w, LoneRay &r, int ray, double tn, double tf,
                  uint32_t first, uint32_t count) const;
  // The same eight faces per filter step (AVX, where the processor has it).
  bool leafOneRay8(LmUtils::RayPacket64 &p, const RayWindow &w, LoneRay &r, Ray8 &R, int ray, double tn, double tf,
                   uint32_t first, uint32_t count, const uint8_t *blockLanes) const;
  // The steps both lone-ray forms share: the ray's values for its walk and
  // at a leaf, the double-precision test of the faces the filter let
  // through, the hit recorded (answers whether the ray is done).
  LoneRay startLoneRay(const LmUtils::RayPacket64 &p, const RayWindow &w, int ray) const;
  void enterLeaf(LoneRay &r, const LmUtils::RayPacket64 &p, const RayWindow &w, int ray, double tn, double tf,
                 uint32_t first) const;
  void loneRayFaces(LoneRay &r, int lanes, uint32_t f) const;
  bool endLoneRay(LmUtils::RayPacket64 &p, const LoneRay &r, int ray, double tf) const;
  // One ray's walk from `node` through the leaves it reaches, each given
  // to `leaf`.
  template <class Leaf>
  void walkRay(const LmUtils::RayPacket64 &p, uint32_t node, int ray, double tn, double tf, uint8_t *done,
               Leaf &leaf) const;
  void traceRay8(LmUtils::RayPacket64 &p, const RayWindow &w, uint32_t node, int ray, double tn, double tf,
                 uint8_t *done) const;
  // The rays at list positions pos[0 .. n - 1] against a leaf's faces, each
  // as a lone ray (AVX).
  void leafLoneRays8(LmUtils::RayPacket64 &p, const RayWindow &w, const RayList &list, const uint8_t *pos, int n,
                     uint32_t first, uint32_t count, uint8_t *done, const uint8_t *blockLanes) const;
  // A ray's hit on face reference `ref` at distance t with weights u, v.
  void recordHit(LmUtils::RayPacket64 &p, int ray, uint32_t ref, double t, double u, double v) const;
  // The traversal's single-precision copy of the leaves' faces: each leaf's
  // faces in blocks of eight, a block holding by component (kGeomParts
  // vectors of eight lanes, read whole by the eight-face filter step and by
  // halves by the four-face one) vertex 0, edge 1, edge 2, the plane normal, and
  // the sums of the absolute components of the normal and of both edges
  // times kFilterSlack (the filter's error bounds) of its faces (spare lanes
  // zero); leafBlock_
  // gives the first block of the leaf whose first face reference is at that
  // index.
  static constexpr int kGeomParts = 15;
  // The filter's bound factor, 64 float roundings (2^-17): the three sums
  // are kept multiplied by it.
  static constexpr float kFilterSlack = 64.0f * 1.1920929e-7f;
  void makeRefGeometry();

  // Faces: blocks of kBlock, never moved while the tree lives.
  std::vector<std::unique_ptr<LmUtils::SDFace[]>> faceBlocks_;
  int faceCount_ = 0;
  int preparedFaces_ = 0;  // the first faces, already in vertex-and-edges form
  std::mutex faceLock_;

  // Nodes: blocks of kBlock pairs' worth while building, one flat array for
  // the traversal afterwards.
  std::vector<std::unique_ptr<uint32_t[]>> nodeBlocks_;
  int nodeBlockUsed_ = 0;
  int nodesTaken_ = 0;
  std::mutex nodeLock_;
  std::vector<uint32_t> nodes_;

  // Face references the leaves reserve, then the flat array the traversal reads.
  std::vector<uint32_t> refPool_;
  std::mutex leafLock_;
  std::vector<uint32_t> faceRefs_;
  std::vector<FaceGeom> geom_;
  static constexpr int kBlockFaces = 8;
  struct alignas(32) Lanes {
    float lane[kBlockFaces];
  };
  std::vector<Lanes> leafGeom_;
  std::vector<uint32_t> leafBlock_;

  Stats stats_;
  std::mutex statsLock_;

  uint32_t root_ = kNoNode;
  float sceneBox_[6];

  // Build workers and their bookkeeping.
  std::mutex workerLock_;  // before runningLock_
  std::mutex runningLock_;
  std::vector<std::unique_ptr<LmUtils::SDBuildData>> workers_;
  int running_ = 0;
  bool doneFlag_ = true;
  std::condition_variable done_;
  std::exception_ptr failure_;  // guarded by workerLock_
  LmUtils::ThreadManager *runner_ = nullptr;

  // One traversal stack per render thread.
  mutable std::vector<std::unique_ptr<StackEntry[]>> stacks_;
  size_t stackCapacity_ = 0;
};
