// The texture-space face tree of a map channel: the channel's triangles laid
// out in texture space (u and v scaled by 128, v running downwards, mirrored
// triangles on a second plane just below the first), filed into the SDK's
// voxel tree so that the face under a texture coordinate is found quickly.
//
// The owner fills `faces`, calls build once and publishes the tree; from then
// on it is only read, from any number of threads at once.
#pragma once
#include <vector>

#include "lumo/types.h"
#include "sdk/meshtree.h"

namespace LmUtils {

class ThreadManager;

// One triangle in texture space.
struct TexFace {
  Vector p;          // first corner
  Vector e1, e2;     // second and third corner minus the first
  double normal[3];  // e1 x e2, not normalised
  int faceIndex;     // the map-channel face it was made from
};

// The common end of the geometry libraries' SDTree builds: widens the tree
// box by 2^-13 of each bound's power of two, then builds from the root over
// `count` records (split depth and depth 1 at the root), handing large
// subtrees to one worker per processor (records in blocks of workerBlock)
// when a thread runner is given. Waits for every worker and rethrows the
// first failure of any thread. The tree's root, box and mesh are set.
void buildTreeFromRoot(SDTree &tree, MemPool<SDFaceElement> &records, int count, ThreadManager *threadManager,
                       int workerBlock);

class TexFaceTree {
 public:
  // Texture coordinates are multiplied by this to reach tree space.
  static constexpr float kScale = 128.0f;
  // The plane of mirrored triangles (those whose layout turns clockwise).
  static constexpr float kMirroredZ = -1.0f / 256.0f;
  // The tree's depth limit: deeper nodes are leaves.
  static constexpr int kMaxDepth = 60;
  // Items per block of the face-record pools.
  static constexpr int kPoolBlock = 20000;

  TexFaceTree();
  TexFaceTree(const TexFaceTree &) = delete;
  TexFaceTree &operator=(const TexFaceTree &) = delete;

  // The layout of one face from its three uvw corners: false when it has no
  // area in texture space (it is then left out).
  static bool makeFace(const Vector uvw[3], int faceIndex, TexFace &out);

  // (Re)builds the tree over `faces`. With a thread runner, subtrees of more
  // than SDTree::kHandOffFaces faces go to one worker per processor. Throws
  // MemPoolError when a pool cannot grow.
  void build(ThreadManager *threadManager);

  // The face whose texture triangle holds (s, 1 - t) for the query (s, t):
  // the one nearest the ray start (mirrored faces first); else the face of
  // the nearest corner or edge within `tolerance` (in texture units). -1
  // when none qualifies; `bary` is written only when a face is found.
  int findFace(float s, float t, float tolerance, Vector &bary) const;

  // The box of the faces, padded (empty without faces).
  const MeshBox &getBox() const { return tree.treeBox; }
  // The deepest split level the last build reached.
  int maxDepthReached() const { return tree.deepestLevel.load(); }

  std::vector<TexFace> faces;
  SDTree tree;

 private:
  int castRay(float qx, float qy, Vector &bary) const;
  void nearest(const SDNode *node, const double q[3], double &r2, int &best, Vector &bary) const;

  std::vector<Vector> corners_;      // three per face, the tree's vertex array
  std::vector<uint32_t> cornerIds_;  // 3 f, 3 f + 1, 3 f + 2
};

}  // namespace LmUtils
