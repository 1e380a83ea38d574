// The engine's ray server: the core hands it every static triangle of the
// frame and asks it to build (ExternalRayServer); the engine's trace stage
// hands it whole packets of up to 64 rays (tracePacket). Besides the
// triangle tree it keeps a list of further primitives, offered every ray of
// a packet after the tree, and the primitive id counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "lumo/externalrayserver.h"
#include "rtengine/sdtree.h"

namespace LmUtils {

class RTRayserver : public ExternalRayServer {
 public:
  RTRayserver();
  ~RTRayserver() override;
  RTRayserver(const RTRayserver &) = delete;
  RTRayserver &operator=(const RTRayserver &) = delete;

  // ---- ExternalRayServer ----
  // Compiles one triangle into a face of the tree; a degenerate one (zero or
  // non-finite normal) is dropped. Safe from several threads; answers 1.
  // Throws std::runtime_error when no face block can be allocated.
  int addTriangle(GeometryGenerator *owner, int faceId, const Vector &v0, const Vector &v1, const Vector &v2) override;
  // Builds the tree (k 1, minimum node size 0, depth limit 100, threaded
  // when numThreads >= 2; numThreads traversal stacks, or as many as the
  // render threads reserved for). Answers 1; a failure
  // leaves the tree empty and is thrown to the caller.
  int build(int numThreads, ProgressCallback *progress, ThreadManager *runner) override;
  // Drops the faces, the tree and the further primitives; ids restart at 1.
  void clear() override;

  // ---- The engine's own operations ----
  // A further primitive (not a triangle of the tree): owner and id are set
  // on it and it is tested by every ray after the tree. Answers 1 (0 for a
  // null primitive).
  int addPrimitive(GenericPrimitive *prim, GeometryGenerator *owner, int id) override;
  // The scene box of the built tree (empty: minimum 1e20, maximum -1e20).
  void getBox(StaticBox &box) const;
  // Traversal stacks for render threads 0 .. renderThreads - 1 where the
  // build made fewer, now and in every later build (a scene change rebuilds
  // the tree during the render). No packet may be traced meanwhile; throws
  // std::bad_alloc when a stack cannot be had.
  void reserveRenderThreads(int renderThreads);
  // Rays handed to tracePacket so far.
  uint64_t getRaysTraced() const { return raysTraced_.load(std::memory_order_relaxed); }
  // Id numbering: the next id, or the first of n consecutive ones.
  int newPrimitiveId() { return newPrimitiveIds(1); }
  int newPrimitiveIds(int n);

  // Traces the packet on render thread threadIndex: nearest hit of every ray
  // over the tree and the further primitives, the hit record filled by the
  // hit object's owner, and the result handed to each ray (setRayResult).
  void tracePacket(int threadIndex, RayPacket64 &packet);

  SDTree &tree() { return *tree_; }
  const SDTree &tree() const { return *tree_; }
  const std::vector<GenericPrimitive *> &primitives() const { return primitives_; }

 private:
  std::unique_ptr<SDTree> tree_;
  // Every render thread adds to it once a packet: on a cache line of its
  // own, apart from the tree and the primitives every packet reads.
  alignas(64) std::atomic<uint64_t> raysTraced_{0};
  alignas(64) int nextPrimitiveId_ = 1;
  int renderThreads_ = 0;  // the most render threads reserved for
  std::vector<GenericPrimitive *> primitives_;
};

}  // namespace LmUtils
