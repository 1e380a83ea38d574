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

namespace {

// A hit record back to a cleared one (IntersectionData()), field by field:
// the compiler's clear of the whole block is a string store, whose start-up
// costs more than these few stores. The miss result sets distance, point and
// both normals after it.
inline void clearHitRecord(IntersectionData &is) {
  const Vector zero(0, 0, 0);
  is.primitive = nullptr;
  clearHitOwnerFields(is);
  is.object = nullptr;
  is.faceId = 0;
  is.faceIndex = -1;
  is.bary = zero;
  is.corners[0] = is.corners[1] = is.corners[2] = zero;
}

// The core's miss result (setRayResult with HITKIND_NONE) for the current
// ray, with the hit record's other fields as they are.
inline void missResult(LumoContext &rc) {
  if (rc.threadData) {
    rc.threadData->hitNotify();
    rc.resultTag = rc.threadData->resultTag();
  } else {
    rc.resultTag = 0;
  }
  rc.derivedWord = 0;
  rc.hit.distance = rc.tMax;
  rc.hit.point = rc.rayOrigin + rc.rayDir * float(rc.tMax);
  rc.hit.normal = -rc.unitDir;
  rc.hit.faceNormal = rc.hit.normal;
  rc.N = rc.hit.normal;
  rc.P = rc.hit.point;
  rc.hitKind = HITKIND_NONE;
  rc.backSide = 0;
  rc.dPdx = rc.rayDiffs.dOdx;
  rc.dPdy = rc.rayDiffs.dOdy;
}

}  // namespace

void RTRay::takeMiss() {
  clearHitRecord(hit);
  missResult(*this);
}

void RTRay::setCameraRay(LumoThreadData *td, LumoCore *c, RTSampleRecord *sample, const Vector &origin,
                         const Vector &dir, double tMax_, const RayDifferentials &diffs) {
  // The fields in the context's order. Those of the core's clear first
  // (fragments, sampler, flags, path words, differentials), with its reset of
  // the result (resetFields with the weight 1) among them; the ray follows.
  threadData = td;
  core = c;
  parentContext = nullptr;
  fragments = nullptr;
  unitDir = dot(dir, dir) >= 1e-12f ? dir : Vector(0, 0, 0);
  rayOrigin = origin;
  rayDir = dir;
  tMin = 0;
  tMax = tMax_;
  rayTime = 0;
  rayFlags = 0x18001;
  rayDepth = 0;
  giSticky = 0;
  sticky2 = 0;
  startOrigin = origin;
  skipFaceId = 0;
  imageX = sample->x;
  imageY = sample->y;
  rayDiffs = diffs;
  spawnOffset = 0;
  density = 1e18f;
  weightScalar = 1.0f;
  giDepth = 0;
  pathWord = 0;
  pathVertex = nullptr;
  throughput = Color(1.0f);
  rayWeight = Color(1.0f);
  specularFactor = 1.0f;
  throughputScalar = 1.0f;
  pathBlock[0] = pathBlock[1] = pathBlock[2] = 0;
  rootContext = this;
  pathTag = 0;
  dNdx = dNdy = Vector(0, 0, 0);
  secondSide = 0;
  clearResults();
  rayKind = 2;
  colorMult = Color(1.0f);
  volume = nullptr;
  // The hit: none yet.
  clearHitRecord(hit);
  missResult(*this);
  // The engine's own.
  sampleRecord = sample;
  weight = Color(1.0f);
  sequenceDepth = 0;
  spawnKind = 2;
  hitFlag = 0;
}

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
