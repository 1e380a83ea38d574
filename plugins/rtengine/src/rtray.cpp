// The engine's shading context: ray set-up, the hit record and the spawn of
// child rays into the engine's packets.
#include "rtengine/rtray.h"

namespace LmUtils {

namespace {

Vector unitOrZero(const Vector &d) {
  const float len = d.length();
  return len >= 1e-12f ? d / len : Vector(0, 0, 0);
}

}  // namespace

void RTRay::resetResult(const Color &weight) {
  // The core's reset: time, path scalars (0, 1e18, 1, 1), parent, path tag,
  // depth, sticky flags, skipped face, root context = this, the weight, the
  // fragments released, both result blocks (colours 0, transparencies 1),
  // throughput and volume; it ends with the miss result, which is this
  // context's setRayResult.
  LumoContext::resetResult(weight);
}

void RTRay::releaseContext() {}

void RTRay::setRay(double x, double y, const Ray &ray, int flags, double time, double tMin_, double tMax_,
                   const RayDifferentials *diffs, const Color &weight) {
  resetResult(weight);
  imageX = x;
  imageY = y;
  rayFlags |= flags;
  rayOrigin = ray.p;
  rayDir = ray.dir;
  startOrigin = ray.p;
  rayTime = time;
  tMin = tMin_;
  tMax = tMax_;
  dNdx = dNdy = Vector();
  unitDir = unitOrZero(ray.dir);
  rayDiffs = diffs ? *diffs : RayDifferentials();
  rayId = threadData ? threadData->newRayId() : 1;
}

LumoContext *RTRay::newSpawnContext(int kind, const Color &weight, int flags, const Vector &dir) {
  if (!rayCallback) {
    // Outside a shading step's spawns: a context of the thread, which the
    // caller traces and gives back.
    if (!threadData) return nullptr;
    LumoContext *child = threadData->newContext();
    LumoContext::initSpawnContext(child, kind, weight, flags, dir);
    return child;
  }
  RTRay *child = rayCallback->newRay();
  if (!child) return nullptr;
  initSpawnRay(*child, kind, weight, flags, dir);
  return child;
}

void RTRay::initSpawnContext(LumoContext *childContext, int kind, const Color &c, int f, const Vector &d) {
  RTRay *child = dynamic_cast<RTRay *>(childContext);
  if (!child) {
    LumoContext::initSpawnContext(childContext, kind, c, f, d);
    return;
  }
  initSpawnRay(*child, kind, c, f, d);
}

void RTRay::initSpawnRay(RTRay &ch, int kind, const Color &c, int f, const Vector &d) {
  // The core's spawn rule for every field the two share (the parent's path
  // vertex is cleared while it runs); then the engine's own: the window
  // starts at the parent's hit distance and the path vertices are its own.
  pathVertex = nullptr;
  LumoContext::initSpawnContext(&ch, kind, c, f, d);
  ch.tMin = hit.distance;

  pathVertex = static_cast<PathVertex *>(this);
  ch.sampleRecord = sampleRecord;
  ch.pathVertex = static_cast<PathVertex *>(&ch);

  ch.sequenceDepth = sequenceDepth + 1;
  ch.spawnKind = kind;
  ch.weight = weight;
  ch.lightColour = Color(0.0f);
  ch.rayCallback = nullptr;
  ch.hitFlag = 0;
  ch.committed = 1;
}

}  // namespace LmUtils
