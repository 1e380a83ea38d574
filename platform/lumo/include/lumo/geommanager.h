// The geometry side of a render, as the render driver calls it. It owns the
// ray server of the render and runs the geometry life cycle of each frame
// over the render's plug-in instances:
//
//   // once per render, after renderBegin on every plug-in
//   geometry.setThreadManager(runner);           // the core's runner, not the render pool
//   // per frame, after frameBegin on every plug-in:
//   geometry.compileGeometry(renderer, core, plugins, n, 0, progress);
//   ... render threads trace through core->traceRay / findIntersection ...
//   geometry.quiescentPoint();                   // optional, between passes
//   geometry.reportErrors(progress);             // after the render threads stopped
//   geometry.clearGeometry(renderer, progress);  // before frameEnd on the plug-ins
//
// compileGeometry binds the ray server to the renderer (getRayServer) and to
// the core (LumoCore::setRayServer). Every call into a plug-in is guarded: an
// exception is reported with setException(0, text) on the progress callback
// (when given) and the call answers 0; the remaining plug-ins still run.
#pragma once
#include <memory>

#include "lumo/geom.h"
#include "lumo/rayserver.h"

namespace LmUtils {

class ProgressCallback;
class ExternalRayServer;

class GeometryManager {
 public:
  GeometryManager();
  ~GeometryManager();
  GeometryManager(const GeometryManager &) = delete;
  GeometryManager &operator=(const GeometryManager &) = delete;

  RayServer &getRayServer();
  // The runner of the parallel BVH build (and nothing else); may be null.
  void setThreadManager(ThreadManager *threadManager);
  // A settings plug-in's ray server (lumo/externalrayserver.h), or null.
  // When set, the following compiles hand it every static triangle and call
  // its build instead of building the core's structure; the matching
  // clearGeometry calls its clear.
  void setExternalRayServer(ExternalRayServer *server);
  // Bytes that expanded primitives may hold before quiescentPoint collapses them.
  void setMemoryLimit(int64_t bytes);

  // Empties the ray server, calls compileGeometry(renderer) on every plug-in
  // of the list that offers EXT_GEOM_GEN (in list order) and builds the
  // acceleration structure on numBuildThreads threads (0: the processor
  // count). 1 on success, 0 when a compile threw.
  int compileGeometry(LumoRenderer *renderer, LumoCore *core, PluginBase *const *plugins, int numPlugins,
                      int numBuildThreads, ProgressCallback *progress);
  // No ray in flight: collapses expanded primitives over the memory limit.
  void quiescentPoint();
  // Collapses every expanded primitive (children first), then calls
  // clearGeometry(renderer) on every generator compiled this frame (in
  // reverse order), then empties the ray server. 1, or 0 when a call threw.
  int clearGeometry(LumoRenderer *renderer, ProgressCallback *progress);
  // Reports the exceptions caught on the render threads (expansions,
  // collapses, hit fills) with setException; answers how many there were.
  int reportErrors(ProgressCallback *progress);

  // Generators compiled this frame.
  int getNumGenerators() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace LmUtils
