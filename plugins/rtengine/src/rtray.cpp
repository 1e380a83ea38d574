// The engine's shading context: ray set-up, the hit record and the spawn of
// child rays into the engine's packets.
#include "rtengine/rtray.h"

namespace LmUtils {

namespace {

Vector unitOrZero(const Vector &d) {
  const float len = d.length();
  return len >= 1e-12f ? d / len : Vector(0, 0, 0);
}

void resetShadeResult(ShadeResult &r) {
  r.color = Color(0.0f);
  r.transparency = Color(1.0f);
  r.alpha = Color(0.0f);
  r.alphaTransparency = Color(1.0f);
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

void RTRay::setRayResult(int hitKind, const IntersectionData *is, int flags) {
  // The core records hits the same way: a miss ends at tMax with both
  // normals against the ray; a hit gets unit normals, the side and the
  // differentials at the hit (kind 2 along the ray only, other kinds onto
  // the tangent plane with the cosine held at +-0.0001).
  LumoContext::setRayResult(hitKind, is, flags);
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
  initSpawnContext(child, kind, weight, flags, dir);
  return child;
}

void RTRay::initSpawnContext(LumoContext *childContext, int kind, const Color &c, int f, const Vector &d) {
  RTRay *child = dynamic_cast<RTRay *>(childContext);
  if (!child) {
    LumoContext::initSpawnContext(childContext, kind, c, f, d);
    return;
  }
  RTRay &ch = *child;
  ch.threadData = threadData;
  ch.core = core;
  pathVertex = nullptr;
  ch.fragments = nullptr;

  ch.rayTime = rayTime;
  ch.imageX = imageX;
  ch.imageY = imageY;
  ch.rayDiffs.dDdx = rayDiffs.dDdx;
  ch.rayDiffs.dDdy = rayDiffs.dDdy;
  ch.giDepth = giDepth;
  for (int i = 0; i < 3; ++i) ch.pathBlock[i] = pathBlock[i];
  ch.rootContext = rootContext;
  ch.pathTag = pathTag;

  ch.derivedWord = 0;
  ch.rayFlags = (rayFlags & RAYFLAG_SPAWN_KEEP_MASK) | f | RAYFLAG_SPAWNED;

  ch.rayDepth = rayDepth + 1;
  ch.giSticky = ((f & RAYFLAG_GI) || giSticky) ? 1 : 0;
  ch.sticky2 = ((f & RAYFLAG_STICKY2) || sticky2) ? 1 : 0;

  if (f & RAYFLAG_NEW_PATH) {
    ch.throughput = Color(1.0f);
    ch.throughputScalar = 1.0f;
  } else {
    ch.throughput = throughput * c;
    ch.throughputScalar = throughputScalar;
  }

  ch.rayWeight = c;
  ch.weightScalar = 1.0f;
  ch.density = 1e18f;
  ch.specularFactor = density >= 1.0f ? (density - 1.0f) / density * specularFactor : 0.0f;

  const float offset = core ? core->rayOffset : 0.0f;
  ch.startOrigin = hit.point + d * offset;
  ch.skipFaceId = hit.faceId;
  ch.tMin = hit.distance;
  ch.spawnOffset = spawnWord;

  ch.rayDiffs.dOdx = dPdx;
  ch.rayDiffs.dOdy = dPdy;
  ch.dNdx = ch.dNdy = Vector();

  // The child's own hit and result start empty: its slot may hold the state
  // of an earlier ray.
  ch.parentContext = this;
  ch.hit = IntersectionData();
  ch.hitKind = HITKIND_NONE;
  ch.backSide = 0;
  ch.secondSide = 0;
  resetShadeResult(ch.result);
  ch.result.channels = nullptr;
  ch.traceResult = ch.result;
  // The ray from the offset start along d; the caller sets the window it
  // wants (and may set another ray).
  ch.rayOrigin = ch.startOrigin;
  ch.rayDir = d;
  ch.unitDir = unitOrZero(d);
  ch.tMax = LUMO_RAY_FAR;
  ch.rayKind = kind;
  ch.colorMult = Color(1.0f);
  ch.rayId = threadData ? threadData->newRayId() : 1;

  ch.volume = volume;
  if (hit.volume) {
    const Vector &n = hit.faceNormal;
    const float a = dot(unitDir, n), b = dot(d, n);
    if (a * b > 0) {
      bool entering = a < 0 && b < 0;
      if (secondSide) entering = !entering;
      ch.openVolume(hit.volume, entering ? 1 : -1, 1, 0);
    }
  }

  pathVertex = static_cast<PathVertex *>(this);
  ch.sampleRecord = sampleRecord;
  ch.pathWord = 0;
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
