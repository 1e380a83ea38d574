// A ray server that a settings plug-in brings along and installs in the
// sequence data (LumoSequenceData::externalRayServer) in its
// setupSequenceData. While one is installed, the geometry compile of each
// frame still runs every geometry plug-in's compileGeometry into the core's
// ray server, then hands every static triangle to the installed server (in
// the order they were added) and calls its build once, in place of building
// the core's own acceleration structure over them. What is not a static
// triangle stays with the core's ray server, built over that rest alone,
// and goes to the installed server as one primitive (addPrimitive) when
// there is any. The frame's clearGeometry calls its clear. The plug-in that
// installed it traces through it itself; the core's own tracing then finds
// no static triangle.
#pragma once

#include "lumo/types.h"

namespace LmUtils {

class GenericPrimitive;
class GeometryGenerator;
class ProgressCallback;
class ThreadManager;

class ExternalRayServer {
 public:
  virtual ~ExternalRayServer() = default;
  // One static triangle of the frame: its owner (which fills its hits), its
  // face id and its corners. The core ignores the answer.
  virtual int addTriangle(GeometryGenerator *owner, int faceId, const Vector &v0, const Vector &v1,
                          const Vector &v2) = 0;
  // After the last triangle of the frame: numThreads is the build's thread
  // count (at least 1), progress and runner may be null. 0 reports a failed
  // build (the compile then answers 0).
  virtual int build(int numThreads, ProgressCallback *progress, ThreadManager *runner) = 0;
  // The frame's geometry is dropped.
  virtual void clear() = 0;
  // One primitive that is not a static triangle, handed over with its owner
  // and id (the server sets both on it; ids come from the core's numbering),
  // which the server tests every ray against after its own structure
  // (testRay: a nearer hit replaces the record's). The core hands over one:
  // its own ray server built over the frame's moving triangles, plug-in
  // primitives (lazily expanded ones included) and infinite primitives, so
  // a hit it reports is that primitive's (rr.hitPrimitive), filled as the
  // core fills it (fillPrimitiveHit, lumo/rayserver.h). 0: not taken.
  virtual int addPrimitive(GenericPrimitive *prim, GeometryGenerator *owner, int id) {
    (void)prim;
    (void)owner;
    (void)id;
    return 0;
  }
};

}  // namespace LmUtils
