// The shading context, the per-thread context pools and the core's default
// tracing.
#include "lumo/context.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include "lumo/rayserver.h"
#include "lumo/volume.h"

namespace LmUtils {

namespace {

// Inline: every ray set up or spawned normalises its direction here.
inline __attribute__((always_inline)) Vector unitOrZero(const Vector &d) {
  float len = d.length();
  return len >= 1e-12f ? d / len : Vector(0, 0, 0);
}

inline __attribute__((always_inline)) Vector normalizedInPlace(const Vector &v) {
  float len = v.length();
  return len > 0 ? v / len : v;
}

}  // namespace

// ---------------------------------------------------------------------------
// LumoContext

// The pools reset a context's fields with one block copy.
static_assert(std::is_trivially_copyable<LumoContextFields>::value, "the context's fields are copied as a block");
// The block covers the fields' whole size, padding included: the context
// keeps no member of its own there (it has none but its table pointer).
static_assert(sizeof(LumoContext) == sizeof(void *) + sizeof(LumoContextFields),
              "the block copy of the fields would reach the context's own members");

namespace {

// The block copy in 64-byte steps of 16-byte moves: the compiler's own
// copy of a block this size is a string move, whose start-up costs more
// than the whole copy.
void copyFields(LumoContextFields &to, const LumoContextFields &from) {
  constexpr size_t kSize = sizeof(LumoContextFields), kBody = kSize / 64 * 64;
  char *d = reinterpret_cast<char *>(&to);
  const char *s = reinterpret_cast<const char *>(&from);
  for (size_t i = 0; i < kBody; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 32));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 48), e);
  }
  if (kSize > kBody) std::memcpy(d + kBody, s + kBody, kSize - kBody);
}

// Every field from `from` but the pool's own two (lent, next), then the
// thread and core the context now serves.
void assignKeepingPool(LumoContext &rc, const LumoContextFields &from, LumoThreadData *td, LumoCore *c) {
  const int keepLent = rc.lent;
  LumoContext *keepNext = rc.poolNext;
  copyFields(rc, from);
  rc.lent = keepLent;
  rc.poolNext = keepNext;
  rc.threadData = td;
  rc.core = c;
}

// The state a pool's context has after init (bind, then clear(0, 0,
// nullptr, 0, nullptr)), made once when the library is loaded (a spawn
// reads it without the guard of a function's static): every context the
// pools lend for a spawn or a newContext starts from it. Its root is left
// null: it is the context itself once lent.
LumoContextFields makeClearedContextFields() {
  LumoContext rc;
  rc.clear(0, 0, nullptr, 0, nullptr);
  rc.rootContext = nullptr;
  return static_cast<const LumoContextFields &>(rc);
}
const LumoContextFields kClearedContextFields = makeClearedContextFields();

inline const LumoContextFields &clearedContextFields() { return kClearedContextFields; }

// The fields both a spawn and a camera ray's set-up leave to the cleared
// context: the light stored at the point, the surface's properties and the
// DMC sampler's path state.
inline __attribute__((always_inline)) void takeClearedSurfaceAndDMCFields(LumoContext &c, const LumoContextFields &z) {
  c.storedLight = z.storedLight;
  c.surfaceProperties = z.surfaceProperties;
  c.dmcPathSeed = z.dmcPathSeed;
  c.dmcSeedRay = z.dmcSeedRay;
  c.dmcPathIndex = z.dmcPathIndex;
  c.dmcLoopSeed = z.dmcLoopSeed;
  c.dmcLoopBase = z.dmcLoopBase;
  c.dmcLoopGroupSeed = z.dmcLoopGroupSeed;
  c.dmcLoopShuffled = z.dmcLoopShuffled;
  c.dmcSampleIndex = z.dmcSampleIndex;
  c.dmcDimension = z.dmcDimension;
  c.dmcLoopContext = z.dmcLoopContext;
}

// The hit record of a context without a hit (IntersectionData()), copied
// into spawned contexts: assigning a new IntersectionData() clears a
// temporary and copies that.
const IntersectionData kNoHit;

}  // namespace

// The pool's own lending, inline in this file's lenders.
inline LumoContext *LumoThreadData::lend() {
  LumoContext *c = free_;
  if (c) {
    free_ = c->poolNext;
  } else {
    c = new LumoContext();
    allContexts_.push_back(c);
  }
  c->poolNext = nullptr;
  c->lent = 1;
  ++numLent_;
  return c;
}

void LumoContext::bind(LumoThreadData *td, LumoCore *c) {
  // Every field back to its default, from one default made once (cheaper
  // than making a new one for every ray), as one block copy.
  static const LumoContextFields fresh;
  assignKeepingPool(*this, fresh, td, c);
}

void LumoContext::init(LumoThreadData *td, LumoCore *c) {
  bind(td, c);
  clear(0, 0, nullptr, 0, nullptr);
}

LumoRenderer *LumoContext::getRenderer() const { return core ? core->getRenderer() : nullptr; }

void LumoContext::resetResult(const Color &weight) {
  resetFields(weight);
  setRayResult(HITKIND_NONE, nullptr, 0);
}

void LumoContext::resetFields(const Color &weight) {
  rayTime = 0;
  spawnOffset = 0;
  density = 1e18f;
  weightScalar = 1.0f;
  specularFactor = 1.0f;
  parentContext = nullptr;
  pathTag = 0;
  rayDepth = 0;
  giSticky = 0;
  sticky2 = 0;
  skipFaceId = 0;
  rootContext = this;
  rayWeight = weight;
  throughput = Color(1.0f);
  throughputScalar = 1.0f;
  rayKind = 2;
  colorMult = Color(1.0f);
  volume = nullptr;
  secondSide = 0;
  if (fragments) fragments->releaseAll();
  clearResults();
  hit = IntersectionData();
}

namespace {

// setRayFields, in place in the spawn's and the camera ray's set-up.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void setRayFieldsOf(LumoContext &rc, const Vector &origin, const Vector &dir, double tMin, double tMax) {
  rc.rayOrigin = origin;
  rc.rayDir = dir;
  rc.unitDir = unitOrZero(dir);
  rc.tMin = tMin;
  rc.tMax = tMax;
}

}  // namespace

void LumoContext::setRayFields(const Vector &origin, const Vector &dir, double tMin_, double tMax_) {
  setRayFieldsOf(*this, origin, dir, tMin_, tMax_);
}

void LumoContext::setRayResult(int kind, const IntersectionData *is, int) {
  if (is) hit = *is;
  if (threadData) {
    threadData->hitNotify();
    resultTag = threadData->resultTag();
  } else {
    resultTag = 0;
  }
  derivedWord = 0;
  if (kind == HITKIND_NONE) {
    hit.distance = tMax;
    hit.point = rayOrigin + rayDir * float(tMax);
    hit.normal = -unitDir;
    hit.faceNormal = -unitDir;
    N = hit.normal;
    P = hit.point;
    hitKind = HITKIND_NONE;
    backSide = 0;
    dPdx = rayDiffs.dOdx;
    dPdy = rayDiffs.dOdy;
    return;
  }
  Vector n = normalizedInPlace(hit.faceNormal);
  hit.faceNormal = n;
  hit.normal = normalizedInPlace(hit.normal);
  N = hit.normal;
  P = hit.point;
  secondSide = 0;
  hitKind = kind;
  backSide = dot(n, unitDir) > 0 ? 1 : 0;
  float b = float(hit.distance) * rayDir.length();
  Vector x = rayDiffs.dOdx + rayDiffs.dDdx * b;
  Vector y = rayDiffs.dOdy + rayDiffs.dDdy * b;
  if (kind == HITKIND_NOPROJECT) {
    dPdx = x;
    dPdy = y;
    return;
  }
  float h = dot(unitDir, n);
  if (h > -0.0001f && h < 0.0001f) h = h > 0 ? 0.0001f : -0.0001f;
  dPdx = x + unitDir * (-dot(n, x) / h);
  dPdy = y + unitDir * (-dot(n, y) / h);
}

// The pool's give-back is inlined here (the contexts of shading give
// themselves back through this call, a few times a path).
#if defined(__GNUC__)
__attribute__((flatten))
#endif
void LumoContext::releaseContext() {
  if (lent && threadData) threadData->releaseContext(this);
}

void LumoContext::clear(int, int, FragmentList *fragmentList, int, PathVertex *vertex) {
  fragments = fragmentList;
  pathVertex = vertex;
  rayFlags = 0;
  giDepth = 0;
  pathWord = 0;
  pathBlock[0] = pathBlock[1] = pathBlock[2] = 0;
  dNdx = dNdy = Vector();
  rayDiffs = RayDifferentials();
  resetResult(Color(1.0f));
}

void LumoContext::setRay(double x, double y, const Ray &ray, int flags, double time, double tMin_, double tMax_,
                         const RayDifferentials *diffs, const Color &weight) {
  // The miss result of resetResult is left out: setRayState sets it for the
  // new ray.
  resetFields(weight);
  setRayState(x, y, ray, flags, time, tMin_, tMax_, diffs);
}

void LumoContext::setRayState(double x, double y, const Ray &ray, int flags, double time, double tMin_,
                              double tMax_, const RayDifferentials *diffs) {
  imageX = x;
  imageY = y;
  rayFlags |= flags;
  setRayFieldsOf(*this, ray.p, ray.dir, tMin_, tMax_);
  startOrigin = ray.p;
  rayTime = time;
  dNdx = dNdy = Vector();
  rayDiffs = diffs ? *diffs : RayDifferentials();
  rayId = threadData ? threadData->newRayId() : 1;
  setRayResult(HITKIND_NONE, nullptr, 0);
}

LumoContext *LumoContext::newSameContext(int flags) {
  if (!threadData) return nullptr;
  LumoContext *c = threadData->newContext();
  int keepLent = c->lent;
  LumoContext *keepNext = c->poolNext;
  *c = *this;
  c->lent = keepLent;
  c->poolNext = keepNext;
  c->fragments = nullptr;  // the fragments stay with this context
  c->rayFlags |= flags;
  c->rayId = threadData->newRayId();
  if (c->rootContext == this) c->rootContext = c;
  return c;
}

// With the spawn's field writes in place (the shading code spawns one or two
// contexts a path).
#if defined(__GNUC__)
__attribute__((flatten))
#endif
LumoContext *LumoContext::newSpawnContext(int kind, const Color &weight, int flags, const Vector &dir) {
  if (!threadData) return nullptr;
  if (typeid(*this) != typeid(LumoContext)) {
    // A derived context's initSpawnContext may read what newContext left
    // in the child: it gets the whole cleared context.
    LumoContext *c = threadData->newContext();
    initSpawnContext(c, kind, weight, flags, dir);
    return c;
  }
  // The state of newContext followed by the core's own initSpawnContext:
  // the spawn sets every field but the few below, so only those are taken
  // from the cleared context (the rest of the block copy, the hit record
  // and the result among it, would be overwritten at once).
  LumoThreadData *td = threadData;
  LumoContext *c = td->lend();
  const LumoContextFields &z = clearedContextFields();
  c->sampleWeight = z.sampleWeight;
  c->N = z.N;
  c->P = z.P;
  c->dPdx = z.dPdx;
  c->dPdy = z.dPdy;
  c->spawnWord = z.spawnWord;
  c->result.visibility = z.result.visibility;  // the spawn copies result to traceResult
  takeClearedSurfaceAndDMCFields(*c, z);
  td->hitNotify();
  c->resultTag = td->resultTag();
  spawnFields(*c, kind, weight, flags, dir);
  return c;
}

void LumoContext::initSpawnContext(LumoContext *child, int kind, const Color &c, int f, const Vector &d) {
  spawnFields(*child, kind, c, f, d);
}

void LumoContext::spawnFields(LumoContext &ch, int kind, const Color &c, int f, const Vector &d) {
  ch.threadData = threadData;
  ch.core = core;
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
  float offset = core ? core->rayOffset : 0.0f;
  ch.startOrigin = hit.point + d * offset;
  ch.skipFaceId = hit.faceId;
  ch.spawnOffset = spawnWord;
  ch.rayDiffs.dOdx = dPdx;
  ch.rayDiffs.dOdy = dPdy;
  ch.dNdx = ch.dNdy = Vector();
  ch.parentContext = this;
  ch.hit = kNoHit;
  ch.hitKind = HITKIND_NONE;
  ch.backSide = 0;
  ch.secondSide = 0;
  ch.pathVertex = pathVertex;
  ch.pathWord = 0;
  ch.rayKind = kind;
  ch.colorMult = Color(1.0f);
  ch.rayId = threadData ? threadData->newRayId() : 1;
  ch.result.color = Color(0.0f);
  ch.result.transparency = Color(1.0f);
  ch.result.alpha = Color(0.0f);
  ch.result.alphaTransparency = Color(1.0f);
  ch.result.channels = nullptr;
  ch.traceResult = ch.result;
  // The ray itself: from the offset start along d over the whole distance;
  // callers that want another window trace through traceDir/traceUnitDir.
  setRayFieldsOf(ch, ch.startOrigin, d, 0.0, LUMO_RAY_FAR);
  ch.volume = volume;
  if (hit.volume) {
    Vector n = hit.faceNormal;
    float a = dot(unitDir, n), b = dot(d, n);
    if (a * b > 0) {
      bool entering = a < 0 && b < 0;
      if (secondSide) entering = !entering;
      ch.openVolume(hit.volume, entering ? 1 : -1, 1, 0);
    }
  }
}

int LumoContext::traceCurrentRay() { return core ? core->traceRay(*this) : 0; }

int LumoContext::traceRay(const Ray &ray, double tMin_, double tMax_) {
  setRayFields(ray.p, ray.dir, tMin_, tMax_);
  return traceCurrentRay();
}

int LumoContext::traceRay(const Vector &origin, const Vector &dir, double tMin_, double tMax_) {
  setRayFields(origin, dir, tMin_, tMax_);
  return traceCurrentRay();
}

int LumoContext::traceUnitRay(const Ray &ray, double tMin_, double tMax_) {
  rayOrigin = ray.p;
  rayDir = ray.dir;
  unitDir = ray.dir;
  tMin = tMin_;
  tMax = tMax_;
  return traceCurrentRay();
}

int LumoContext::traceDir(const Vector &dir) { return traceDir(dir, 0.0, LUMO_RAY_FAR); }

int LumoContext::traceDir(const Vector &dir, double tMin_, double tMax_) {
  setRayFields(startOrigin, dir, tMin_, tMax_);
  return traceCurrentRay();
}

int LumoContext::traceUnitDir(const Vector &dir, double tMin_, double tMax_) {
  return traceUnitRay(Ray(startOrigin, dir), tMin_, tMax_);
}

Color LumoContext::evalLight(BRDFSampler *sampler) { return core ? core->evalLight(*this, sampler) : Color(0.0f); }

Color LumoContext::evalDiffuse(BRDFSampler *sampler) {
  return core ? core->evalDiffuse(*this, sampler) : Color(0.0f);
}

Fragment *LumoContext::getGBufferFragment() { return fragments ? fragments->current() : nullptr; }

float LumoContext::getDMCValue() {
  if (pathVertex) return pathVertex->nextValue();
  return threadData ? threadData->randomValue() : 0.5f;
}

void LumoContext::openVolume(PluginInterface *vol, int direction, int, int) {
  if (direction > 0)
    volume = vol;
  else if (volume == vol)
    volume = nullptr;
}

PluginInterface *LumoContext::currentVolume() { return volume; }

// The index of refraction across the hit surface: the IOR of the hit
// object's volume when the ray enters it, its inverse when the ray leaves it
// (the surface seen from behind), 1 without a volume.
float LumoContext::getRelativeIOR() {
  float ior = 1.0f;
  if (!getVolumeIOR(*this, ior) || !(ior > 0.0f) || !std::isfinite(ior)) return 1.0f;
  return backSide ? 1.0f / ior : ior;
}

int LumoContext::isFilteringRequired() { return (rayFlags & RAYFLAG_SHADOW) == 0 ? 1 : 0; }

void LumoContext::flipNormal() {
  N = -N;
  hit.normal = -hit.normal;
  hit.faceNormal = -hit.faceNormal;
  secondSide ^= 1;
}

// ---------------------------------------------------------------------------
// LumoThreadData

LumoThreadData::LumoThreadData(int threadIndex, int numThreads, LumoCore *core)
    : threadIndex_(threadIndex),
      rayIdStep_(uint32_t(numThreads > 0 ? numThreads : 1)),
      nextRayId_(uint32_t(threadIndex) + 1),
      rng_(0x9E3779B97F4A7C15ull ^ (uint64_t(threadIndex) * 0xBF58476D1CE4E5B9ull + 1)),
      core_(core) {}

LumoThreadData::~LumoThreadData() {
  for (LumoContext *c : allContexts_) delete c;
}

LumoContext *LumoThreadData::newContext() {
  // The pool's contexts are plain LumoContext objects (lend makes them), so
  // init is the core's own: bind and then clear(0, 0, nullptr, 0, nullptr).
  // The state they leave is made once and copied as one block (every
  // context spawned for a ray starts here); only the root (the context
  // itself) and this thread's hit notification and result tag depend on
  // the context and its thread.
  LumoContext *c = lend();
  assignKeepingPool(*c, clearedContextFields(), this, core_);
  c->rootContext = c;
  hitNotify();
  c->resultTag = resultTag();
  return c;
}

// (The ray's set-up and its miss record in place: once a camera path.)
#if defined(__GNUC__)
__attribute__((flatten))
#endif
LumoContext *LumoThreadData::newRayContext(double imageX, double imageY, const Ray &ray, int flags, double time,
                                           double tMin, double tMax, const RayDifferentials *diffs,
                                           const Color &weight) {
  // The state of a bind after resetFields, then setRayState: the ray's set-up and its
  // miss record write the ray, the image position, the differentials, the
  // ids and the hit's distance, point and normals, so only the other fields
  // are taken from the reset context (the block copy would write them all).
  static const LumoContextFields z = [] {
    LumoContext rc;
    rc.resetFields(Color(1.0f));
    rc.rootContext = nullptr;
    return static_cast<const LumoContextFields &>(rc);
  }();
  LumoContext *c = lend();
  c->threadData = this;
  c->core = core_;
  c->parentContext = z.parentContext;
  c->fragments = z.fragments;
  c->rayFlags = z.rayFlags;  // setRayState adds the ray's flags
  c->rayDepth = z.rayDepth;
  c->giSticky = z.giSticky;
  c->sticky2 = z.sticky2;
  c->skipFaceId = z.skipFaceId;
  c->spawnOffset = z.spawnOffset;
  c->density = z.density;
  c->weightScalar = z.weightScalar;
  c->giDepth = z.giDepth;
  c->pathWord = z.pathWord;
  c->pathVertex = z.pathVertex;
  c->throughput = z.throughput;
  c->rayWeight = weight;
  c->sampleWeight = z.sampleWeight;
  c->specularFactor = z.specularFactor;
  c->throughputScalar = z.throughputScalar;
  for (int i = 0; i < 3; ++i) c->pathBlock[i] = z.pathBlock[i];
  c->rootContext = c;
  c->pathTag = z.pathTag;
  c->hit = z.hit;
  c->secondSide = z.secondSide;
  c->spawnWord = z.spawnWord;
  c->traceResult = z.traceResult;
  c->result = z.result;
  c->rayKind = z.rayKind;
  c->colorMult = z.colorMult;
  c->volume = z.volume;
  takeClearedSurfaceAndDMCFields(*c, z);
  c->setRayState(imageX, imageY, ray, flags, time, tMin, tMax, diffs);
  return c;
}

void LumoThreadData::releaseContext(LumoContext *rc) {
  if (!rc || !rc->lent) return;
  if (rc->fragments) rc->fragments->releaseAll();
  rc->fragments = nullptr;
  rc->lent = 0;
  rc->poolNext = free_;
  free_ = rc;
  --numLent_;
}

float LumoThreadData::randomValue() {
  // xorshift64*, 24 bits of mantissa
  rng_ ^= rng_ >> 12;
  rng_ ^= rng_ << 25;
  rng_ ^= rng_ >> 27;
  uint64_t v = rng_ * 0x2545F4914F6CDD1Dull;
  return float(v >> 40) * (1.0f / 16777216.0f);
}

// ---------------------------------------------------------------------------
// LumoCore

LumoCore::LumoCore() = default;

LumoCore::~LumoCore() {
  for (LumoThreadData *td : threadData_) delete td;
}

void LumoCore::setNumThreads(int numThreads) {
  for (LumoThreadData *td : threadData_) delete td;
  threadData_.clear();
  if (numThreads < 1) numThreads = 1;
  threadData_.reserve(size_t(numThreads));
  for (int i = 0; i < numThreads; ++i) threadData_.push_back(new LumoThreadData(i, numThreads, this));
}

int LumoCore::findIntersection(LumoContext &rc, IntersectionData *is) {
  if (!rayServer_) return 0;
  return rayServer_->findIntersection(rc, is);
}

void LumoCore::shadeRayResult(LumoContext &rc) {
  rc.result.setOpaqueBlack();
  if (rc.hit.shadeable) rc.hit.shadeable->shade(rc);
}

void LumoCore::rayMiss(LumoContext &rc) { rc.result.setInvisible(); }

int LumoCore::traceRay(LumoContext &rc) {
  int hit = 0;
  if (rc.rayDepth <= maxRayDepth) {
    IntersectionData is;
    hit = findIntersection(rc, &is);
    if (hit) {
      rc.setRayResult(HITKIND_SURFACE, &is, 0);
      shadeRayResult(rc);
    }
  }
  if (!hit) {
    rc.setRayResult(HITKIND_NONE, nullptr, 0);
    rayMiss(rc);
  }
  rc.traceResult.color = rc.result.color;
  rc.traceResult.transparency = rc.result.transparency;
  rc.traceResult.alpha = rc.result.alpha;
  rc.traceResult.alphaTransparency = rc.result.alphaTransparency;
  return hit;
}

Color LumoCore::evalLight(LumoContext &, BRDFSampler *) { return Color(0.0f); }

Color LumoCore::evalDiffuse(LumoContext &, BRDFSampler *) { return Color(0.0f); }

}  // namespace LmUtils
