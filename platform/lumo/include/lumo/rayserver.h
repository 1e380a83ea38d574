// The ray server: the geometry of one frame, its acceleration structure and
// the lazy expansion of plug-in primitives.
//
// Geometry plug-ins put their geometry in through RayServerInterface while
// the frame compiles (one thread, no ray in flight): static and moving
// triangles owned by a generator, static and moving plug-in primitives
// (tested through testRay, expanded when expandable), and infinite
// primitives. Ids are globally unique: newId, reserveIds(n).
//
// The render driver drives it (see GeometryManager in geommanager.h for the
// whole plug-in life cycle):
//   beginFrame()            empties the server, ids restart at 1
//   ... plug-ins add geometry through RayServerInterface ...
//   build(threads)          builds the BVH (binned SAH, in parallel on the runner)
//   ... render threads trace: traceRay / findIntersection (no locks except the
//       first expansion of a lazy primitive) ...
//   quiescentPoint(t)       between passes, no ray in flight: collapses
//                           expanded primitives while over the memory limit
//   collapseAll(t)          frame end: collapses every expanded primitive,
//                           children before parents
//   clear()                 drops the frame's geometry (after the plug-ins'
//                           clearGeometry, before they free their primitives)
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lumo/primitive.h"

namespace LmUtils {

class ThreadManager;
class LumoRenderer;
class ExternalRayServer;

// What geometry plug-ins call while they compile a frame.
class RayServerInterface {
 public:
  virtual ~RayServerInterface() = default;
  // One new primitive id (ids are never 0).
  virtual int newId() = 0;
  // The first of n consecutive new ids; n = 0 answers the next id and
  // reserves nothing.
  virtual int reserveIds(int n) = 0;
  // A flat triangle with its face id; hits on it are filled by owner->fillHit.
  virtual void addStaticTriangle(GeometryGenerator *owner, int id, const Vector &p0, const Vector &p1,
                                 const Vector &p2) = 0;
  // A triangle moving linearly from the points `start` at normalised time t0
  // to `end` at t1 (0 <= t0 < t1 <= 1).
  virtual void addMovingTriangle(GeometryGenerator *owner, int id, const Vector start[3], const Vector end[3],
                                 float t0, float t1) = 0;
  // A plug-in primitive, kept until clear(); the server sets its owner and
  // id. Expandable primitives are expanded when a ray first reaches their box.
  virtual void addStaticPrimitive(StaticPrimitive *prim, GeometryGenerator *owner, int id) = 0;
  virtual void addMovingPrimitive(MovingPrimitive *prim, GeometryGenerator *owner, int id) = 0;
  // A primitive without bounds (tested by every ray through testRay).
  virtual void addInfinitePrimitive(GenericPrimitive *prim, GeometryGenerator *owner, int id) = 0;
};

// The ray server of a renderer, or null: what a geometry plug-in's compile
// uses. The core binds it (RayServer::bindRenderer).
RayServerInterface *getRayServer(LumoRenderer *renderer);

// The intersection record of a hit that a ray record holds (rr.t,
// hitPrimitive, hitId, weights, faceIndex, time): the generic part as the
// core's ray server fills it (corners and face normal of flat and moving
// triangles at the ray's time), then the hit primitive's fillHit. Throws
// what the primitive's calls throw.
void fillPrimitiveHit(const RayRecord &rr, IntersectionData *is);

// Counters of the server (for tests, statistics and the log).
struct RayServerStats {
  int64_t numStaticTriangles = 0;
  int64_t numMovingTriangles = 0;
  int64_t numPrimitives = 0;          // plug-in primitives added at compile
  int64_t numInfinite = 0;
  int64_t numExpansions = 0;          // since beginFrame
  int64_t numCollapses = 0;
  int64_t numExpanded = 0;            // expanded now
  int64_t expandedBytes = 0;          // bytes the expansions report now
  int64_t fixedBytes = 0;             // getFixedMemUsage of the primitives added
  int64_t numErrors = 0;              // plug-in exceptions and protocol faults caught
  int64_t numBvhNodes = 0;            // of the frame's top level structure
  double buildSeconds = 0;            // last build()
};

class RayServer : public RayServerInterface,
                  public DynamicRaycaster<StaticBox>,
                  public DynamicRaycaster<MovingBox> {
 public:
  RayServer();
  ~RayServer() override;
  RayServer(const RayServer &) = delete;
  RayServer &operator=(const RayServer &) = delete;

  // --- set-up ---
  // The runner of the parallel build (may be null: the build then runs on
  // the calling thread). Not the render pool.
  void setThreadManager(ThreadManager *threadManager);
  // Bytes that expansions may hold before quiescentPoint collapses them
  // (0: no limit).
  void setMemoryLimit(int64_t bytes);
  // Makes getRayServer(renderer) answer this server (null unbinds).
  void bindRenderer(LumoRenderer *renderer);

  // --- frame life cycle (one control thread, no ray in flight) ---
  // The plug-in whose compileGeometry runs now (null between compiles):
  // every primitive and triangle added meanwhile is tagged with it.
  void setCompilingObject(PluginBase *object);

  void beginFrame();
  // Builds the acceleration structure over what was added; numThreads
  // threads of the runner (0: the processor count).
  void build(int numThreads = 0);
  void quiescentPoint(int threadIndex);
  void collapseAll(int threadIndex);
  void clear();

  // --- tracing (render threads, concurrently) ---
  // Finds the closest hit of the record's ray (origin, direction, tMin, tMax,
  // t = closest distance so far, skipId, time, threadIndex). 1 on a hit: the
  // record's t, hitPrimitive, weights, hitId, faceIndex are set.
  int traceRay(RayRecord &rr);
  // Whether anything lies in the record's window (a shadow ray): stops at
  // the first hit it finds, which the record then holds (not necessarily
  // the closest). 1 on a hit.
  int traceAnyHit(RayRecord &rr);
  // Fills the intersection record of a hit found by traceRay: the generic
  // fields, then the hit primitive's fillHit (which reaches its owner).
  void fillIntersection(const RayRecord &rr, IntersectionData *is);
  // traceRay for a context's current ray, then fillIntersection.
  int findIntersection(const LumoContext &rc, IntersectionData *is);

  // The box of the built frame's geometry: every triangle and plug-in
  // primitive (moving ones over their whole motion), infinite primitives
  // left out. 1 when there is any; 0 with an empty box before a build, after
  // clear() or for a frame without bounded geometry.
  int getSceneBounds(StaticBox &box) const;
  RayServerStats getStats() const;
  // Hands every static triangle added since beginFrame to `target`, in the
  // order they were added; answers how many.
  int64_t handOffStaticTriangles(ExternalRayServer &target) const;
  // The hand-off to an installed server: the static triangles as above,
  // dropped from this server afterwards, then this server built over the
  // rest (numThreads as for build) and handed over as one primitive when
  // there is any rest. Answers the triangles handed over.
  int64_t handOffTo(ExternalRayServer &target, int numThreads);
  // Texts of the plug-in exceptions and protocol faults caught since the last
  // call (expansion, collapse and hit-fill exceptions end in this list; the
  // driver reports them). Taking them empties the list.
  std::vector<std::string> takeErrors();

  // --- RayServerInterface ---
  int newId() override;
  int reserveIds(int n) override;
  void addStaticTriangle(GeometryGenerator *owner, int id, const Vector &p0, const Vector &p1,
                         const Vector &p2) override;
  void addMovingTriangle(GeometryGenerator *owner, int id, const Vector start[3], const Vector end[3], float t0,
                         float t1) override;
  void addStaticPrimitive(StaticPrimitive *prim, GeometryGenerator *owner, int id) override;
  void addMovingPrimitive(MovingPrimitive *prim, GeometryGenerator *owner, int id) override;
  void addInfinitePrimitive(GenericPrimitive *prim, GeometryGenerator *owner, int id) override;

  // --- DynamicRaycaster<StaticBox> / <MovingBox> (called by expand/collapse) ---
  void primitiveCollapsing(int threadIndex, DynamicPrimitive<StaticBox> *prim) override;
  void insertPrimitive(int threadIndex, DynamicPrimitive<StaticBox> *prim, GeometryGenerator *owner,
                       int id) override;
  void removePrimitive(int threadIndex, DynamicPrimitive<StaticBox> *prim) override;
  void primitiveCollapsing(int threadIndex, DynamicPrimitive<MovingBox> *prim) override;
  void insertPrimitive(int threadIndex, DynamicPrimitive<MovingBox> *prim, GeometryGenerator *owner,
                       int id) override;
  void removePrimitive(int threadIndex, DynamicPrimitive<MovingBox> *prim) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace LmUtils
