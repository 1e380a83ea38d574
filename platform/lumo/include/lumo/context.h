// The shading context and the records of one ray.
//
// A LumoContext carries one ray through the core: the ray itself (origin,
// direction, interval, time, flags, differentials), the hit the ray found
// (the intersection record that the geometry filled), the state derived from
// the hit (shading point and normal, back-side flag, surface differentials)
// and the result block that materials, textures and the environment write.
// Materials, textures, lights and the core's own shading read it and pass it
// on unchanged to every texture they call.
//
// Contexts belong to one render thread. Each render thread owns a
// LumoThreadData that lends contexts (newSpawnContext, newSameContext, or
// LumoThreadData::newContext) and takes them back (releaseContext); lending is
// re-entrant, so plug-ins may borrow contexts while they expand primitives or
// fill hit records. Contexts are pooled per thread: once the pool has grown,
// lending allocates nothing.
//
// Tracing: a context's trace operations hand the context to its core
// (LumoCore::traceRay), which finds the closest hit through the ray server
// (LumoCore::findIntersection), records it (setRayResult) and shades it, or
// answers the environment on a miss. The traced colour ends in traceResult.
//
// The order of the virtual operations of LumoContext, LumoCore and PathVertex
// is fixed; later additions go after the last one.
#pragma once
#include <cstdint>
#include <vector>

#include "lumo/types.h"
#include "sdk/plugin.h"

namespace LmUtils {

class LumoRenderer;
class LumoCore;
class LumoContext;
class LumoThreadData;
class RayServer;
class GenericPrimitive;
class Shadeable;
class LumoShadeData;
class LumoShadeInstance;
class RenderChannelSet;
class BRDFSampler;
class ShadeEngine;
class LumoSurfaceProperties;

// ---------------------------------------------------------------------------
// Ray flags (LumoContext::rayFlags).
constexpr int RAYFLAG_COLOR = 0x1;         // a ray shaded for colour: camera, reflection, refraction, GI
constexpr int RAYFLAG_REFLECT = 0x2;       // reflection ray
constexpr int RAYFLAG_REFRACT = 0x4;       // refraction ray
constexpr int RAYFLAG_SHADOW = 0x8;        // shadow ray
constexpr int RAYFLAG_GI = 0x10;           // GI ray (sticky: giSticky of every descendant)
constexpr int RAYFLAG_INDIRECT = 0x20;     // a further indirect-ray bit (marks a GI evaluation)
constexpr int RAYFLAG_EXCLUDED_ENV = 0x8000;   // selects the environment answer of an excluded ray
constexpr int RAYFLAG_SPAWNED = 0x10000;       // set on every spawned ray
constexpr int RAYFLAG_NEW_PATH = 0x80000;      // spawn restarts the path throughput at (1, 1, 1)
constexpr int RAYFLAG_NO_EXCLUSION = 0x400000; // no object exclusion; textures bypass their result cache
constexpr int RAYFLAG_STICKY2 = 0x800000;      // sticky like RAYFLAG_GI (sticky2 of every descendant)
constexpr int RAYFLAG_PHOTON = 0x2000000;      // a photon of the photon pass (lumo/photonmap.h); kept by spawns
// Flags a spawned ray does not inherit from its parent.
constexpr int RAYFLAG_SPAWN_KEEP_MASK = int(0xFF773FFFu);

// Hit kinds of setRayResult.
constexpr int HITKIND_NONE = 0;     // miss
constexpr int HITKIND_SURFACE = 1;  // a surface hit
constexpr int HITKIND_NOPROJECT = 2;  // a hit whose differentials are moved along the ray only

// Distances: an unbounded ray ends at this distance.
constexpr double LUMO_RAY_FAR = 1e18;

// ---------------------------------------------------------------------------
// A ray: origin and direction (not necessarily unit length).
struct Ray {
  Vector p;
  Vector dir;
  Ray() = default;
  Ray(const Vector &p_, const Vector &dir_) : p(p_), dir(dir_) {}
};

// Screen-space differentials of a ray: how its origin and its direction change
// per image pixel step in x and in y (twelve floats).
struct RayDifferentials {
  Vector dOdx, dOdy;  // origin
  Vector dDdx, dDdy;  // direction
};

// The single-ray record that primitives test (GenericPrimitive::testRay) and
// that hit fills read. The core builds it from a context for one traversal.
//   tMin, tMax: the open distance window (either order), in units of |direction|;
//   t:          the closest hit so far (starts at tMax); a primitive records a
//               hit only strictly below it and strictly inside the window;
//   skipId:     a primitive (or face) whose hit id equals it is never hit;
//   time:       the ray's time in [0, 1] over the frame's motion interval.
// A primitive that records a hit writes t, hitPrimitive, weights and hitId
// (and may write faceIndex), and answers 1.
struct RayRecord {
  Vector origin;
  Vector direction;
  double tMin = 0;
  double tMax = LUMO_RAY_FAR;
  double t = LUMO_RAY_FAR;
  GenericPrimitive *hitPrimitive = nullptr;
  float weights[3] = {0, 0, 0};  // barycentric weights of corners 0, 1, 2
  int hitId = 0;
  int skipId = 0;
  int faceIndex = -1;            // sub-face index a primitive may report
  float time = 0;
  int threadIndex = 0;
  LumoContext *context = nullptr;  // the context being traced, or null
};

// The packet form of the record: several rays traced together; the
// operations on packets look at the ray `current`.
struct RayPacketRecord {
  RayRecord *rays = nullptr;
  int count = 0;
  int current = 0;
  int threadIndex = 0;
  const RayRecord &currentRay() const { return rays[current]; }
};

// The intersection record of one hit. The core pre-fills the generic part
// (primitive, faceId, distance, point, bary, faceNormal, normal = faceNormal,
// faceIndex = -1 and, for flat triangles, corners at the ray's time), then
// asks the hit primitive's fillHit, which passes it to the primitive's owner;
// the owner fills the shading part and may overwrite the rest.
struct IntersectionData {
  GenericPrimitive *primitive = nullptr;  // the hit primitive
  Shadeable *shadeable = nullptr;         // what the core shades (the shade data's shadeable part)
  LumoShadeInstance *shadeInstance = nullptr;
  LumoShadeData *shadeData = nullptr;     // answers texture-mapping and surface questions
  PluginInterface *volume = nullptr;      // the object's volumetric interface, or null
  PluginBase *object = nullptr;           // the scene object (node plug-in) of the hit, or null
  int extFlags = 0;
  int faceId = 0;      // the hit id as the ray source reports it (skipId of rays leaving the hit)
  int reserved = 0;
  double distance = 0; // hit distance in units of the ray direction's length
  Vector point;        // origin + direction * distance
  Vector normal;       // smooth normal, world space, not necessarily normalised
  Vector faceNormal;   // geometric normal, world space
  int faceIndex = -1;  // the generator's face index
  Vector bary;         // barycentric weights of the hit
  Vector corners[3];   // triangle corner 0, corner 1 - corner 0, corner 2 - corner 0 at the ray's time
};

// The result block that shading writes: four colours and the render-channel
// set that receives per-ray channel values (may be null).
struct ShadeResult {
  Color color;              // light leaving the surface towards the ray origin
  Color transparency;       // how much of what lies behind shows through
  Color alpha;              // coverage for the alpha channel
  Color alphaTransparency;  // transparency seen by the alpha channel
  RenderChannelSet *channels = nullptr;
  // The visibility factor of a shadow trace: the share of the light that the
  // trace lets reach the shading point before the occlusion (1 - the
  // transparency) is taken off it; a light's shadowed colour is its colour
  // times max(0, visibility - occlusion). The core's shadow traces and
  // setTraced answer 1.
  float visibility = 1.0f;
  void setOpaqueBlack() { color = Color(0.0f); transparency = Color(0.0f); alpha = Color(1.0f); alphaTransparency = Color(0.0f); }
  void setInvisible() { color = Color(0.0f); transparency = Color(1.0f); alpha = Color(0.0f); alphaTransparency = Color(1.0f); }
};

// A G-buffer fragment of the current ray (the core's render elements). The
// core owns them; shading resets the current one.
class Fragment {
 public:
  virtual ~Fragment() = default;
  virtual void reset(int mode) = 0;
};

// The fragments of one ray.
class FragmentList {
 public:
  virtual ~FragmentList() = default;
  // The fragment shading writes now, or null.
  virtual Fragment *current() = 0;
  // Gives every fragment back to its owner.
  virtual void releaseAll() = 0;
};

// The sampler interface behind a context's sample values (getDMCValue). The
// image sampler of the render driver answers it; a context without one draws
// from its thread's own generator.
class PathVertex {
 public:
  virtual ~PathVertex() = default;
  virtual void beginSample(int /*a*/, int /*b*/) {}
  virtual void endSample(int /*a*/, int /*b*/) {}
  virtual void setTag(int tag) { tag_ = tag; }
  // The next sample value in [0, 1): advances the path depth.
  virtual float nextValue() = 0;
  // The sample value of dimension d at the current depth, in [0, 1).
  virtual float getValue(int dimension) = 0;
  virtual float getWeight() { return 1.0f; }

 protected:
  int tag_ = 0;
};

// What the core shades at a hit: the shade data's shadeable part named in
// the intersection record (materials and mesh shade data derive from it).
class Shadeable : public PluginBase {
 public:
  // Shades the context's current hit into its result block.
  virtual void shade(LumoContext &rc) = 0;
  // A further one-argument query; 0 unless a subclass says otherwise.
  virtual int queryShade(int /*arg*/) { return 0; }
};

// The material interface of material plug-ins (EXT_MATERIAL): what shade
// data calls to shade a hit with the object's material.
constexpr InterfaceID EXT_MATERIAL_ID = 0x0000000077770002ull;
class MaterialInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_MATERIAL_ID; }
  const char *getInterfaceName() override { return "EXT_MATERIAL"; }
  // Shades the context's current hit and leaves its result block set.
  virtual void shade(LumoContext &rc) = 0;
  // An integer that tells surfaces apart for the core; 0 by default.
  virtual int getSurfaceTag(LumoContext & /*rc*/) { return 0; }
};

// ---------------------------------------------------------------------------
// The fields of the shading context (LumoContext derives from this and every
// field is the context's own): a plain structure, so that the pools reset a
// context with one block copy.
struct LumoContextFields {
  // ---- Fields, in the core's order ----
  LumoThreadData *threadData = nullptr;  // the render thread's data (thread index)
  LumoCore *core = nullptr;              // the core of the render (renderer, ray server)
  LumoContext *parentContext = nullptr;  // the context whose shading spawned this ray; null for camera rays
  FragmentList *fragments = nullptr;     // G-buffer fragments of the ray, or null

  Vector unitDir;    // normalised rayDir ((0, 0, 0) for a zero direction)
  Vector rayOrigin;  // the traced ray
  Vector rayDir;     // need not be unit length
  double tMin = 0;
  double tMax = LUMO_RAY_FAR;
  double rayTime = 0;  // time within the frame's motion interval, 0 .. 1
  int rayFlags = 0;    // RAYFLAG_*
  int rayDepth = 0;    // 0 for primary rays, parent + 1 for spawned ones
  int giSticky = 0;    // 1 when this ray or an ancestor is a GI ray
  int sticky2 = 0;     // 1 when this ray or an ancestor carries RAYFLAG_STICKY2
  Vector startOrigin;  // where spawned rays start (hit point moved off the surface)
  int skipFaceId = 0;  // a primitive/face with this hit id is never hit (the surface the ray leaves)
  double imageX = 0, imageY = 0;  // image position of the ray's sample (pixels)
  RayDifferentials rayDiffs;      // origin and direction change per pixel step

  float spawnOffset = 0;      // inherited from the parent's hit state at spawn
  float density = 1e18f;      // sampling density of the ray
  float weightScalar = 1.0f;  // scalar ray weight
  int giDepth = 0;            // copied at spawn
  int pathWord = 0;           // cleared at spawn
  PathVertex *pathVertex = nullptr;  // sampler of this context's sample values
  Color throughput{1.0f};     // product of the spawn colours since the last path restart
  Color rayWeight{1.0f};      // colour given at set-up or spawn
  Color sampleWeight{1.0f};   // weight of the current sample of a secondary-ray loop (set to 1 before
                              // each setupContext; a sampler may change it)
  float specularFactor = 1.0f;
  float throughputScalar = 1.0f;
  intptr_t pathBlock[3] = {0, 0, 0};  // copied at spawn
  LumoContext *rootContext = nullptr;  // the primary context of the path
  intptr_t pathTag = 0;                // cleared by resetResult

  IntersectionData hit;  // the hit of the current ray (setRayResult)
  Vector dNdx, dNdy;     // normal change per pixel step; cleared at set-up and spawn

  // Derived hit state (setRayResult).
  int hitKind = HITKIND_NONE;  // non-zero when the ray hit a surface (the hit flag)
  int backSide = 0;            // 1 when the surface is seen from behind
  Vector N;                    // shading normal (bump mapping may change it)
  Vector P;                    // shading point (bump mapping may move it from hit.point)
  int secondSide = 0;          // the normal-flip flag (flipNormal)
  int derivedWord = 0;
  Vector dPdx, dPdy;           // position change per pixel step at the hit
  float spawnWord = 0;         // passed to children as spawnOffset
  int resultTag = 0;

  ShadeResult traceResult;  // what a trace of this context answers
  ShadeResult result;       // the shading result of the current hit (materials write it)
  // Both results to what a ray that met nothing gives: no colour, all
  // transparent, no coverage (the channels stay as they are).
  void clearResults() {
    result.color = Color(0.0f);
    result.transparency = Color(1.0f);
    result.alpha = Color(0.0f);
    result.alphaTransparency = Color(1.0f);
    traceResult.color = result.color;
    traceResult.transparency = result.transparency;
    traceResult.alpha = result.alpha;
    traceResult.alphaTransparency = result.alphaTransparency;
  }

  // Further roles.
  uint32_t rayId = 0;          // never 0; a new id for every ray set up or spawned
  int rayKind = 2;             // kind given at spawn (2 for primary rays)
  Color colorMult{1.0f};       // multiplier that textures scale around nested calls
  PluginInterface *volume = nullptr;  // the volume the ray travels in
  int lent = 0;                // 1 while lent by its thread data
  LumoContext *poolNext = nullptr;  // link of the thread's free list

  // ---- Shading-core state (shade.h, dmc.h; docs/shade.md "Shading") ----
  // The stored-light flag: light that a cache would otherwise hold is
  // computed for this context.
  int storedLight = 0;
  // The per-object record a wrapper material attaches in its newBSDF
  // (interface 0xFFFF0003), or null; the core clears it before every shade.
  LumoSurfaceProperties *surfaceProperties = nullptr;
  // DMC sampler state: the path seed (0: derived on first use from the
  // parent or the image position), the ray id it was derived for, the
  // path's index in the sequences of its seed (a camera path's: its sample
  // of the pixel), the sampler loop running at this context, its first
  // index and its current sample, the next dimension of values taken outside
  // a loop, and the context the loop state belongs to (a copy of a context
  // does not run its loop; the loop state survives new rays of its own
  // context). With a loop running, the scramble seed of its first four
  // dimensions and the current sample's number bit-reversed and shuffled
  // in that group are kept beside it, so that its values do not derive them
  // again.
  uint32_t dmcPathSeed = 0;
  uint32_t dmcSeedRay = 0;
  uint32_t dmcPathIndex = 0;
  uint32_t dmcLoopSeed = 0;
  uint32_t dmcLoopBase = 0;
  uint32_t dmcLoopGroupSeed = 0;
  uint32_t dmcLoopShuffled = 0;
  int dmcSampleIndex = 0;
  int dmcDimension = 0;
  const LumoContext *dmcLoopContext = nullptr;
};

// ---------------------------------------------------------------------------
// The shading context.
class LumoContext : public LumoContextFields {
 public:
  LumoContext() = default;
  LumoContext(const LumoContext &) = default;
  LumoContext &operator=(const LumoContext &) = default;
  virtual ~LumoContext() = default;

  // 1. Binds the context to its thread and core and resets it (no ray).
  virtual void init(LumoThreadData *threadData, LumoCore *core);
  // 2. Records the hit found for the current ray: copies the intersection
  //    record (when given) and derives the shading state. hitKind 0 is a miss:
  //    hit.distance = tMax, the point at tMax, both normals -unitDir. Otherwise
  //    the normals are normalised, backSide = (faceNormal . unitDir > 0) and
  //    the origin differentials are carried to the hit (dPdx, dPdy); kind 2
  //    moves them along the ray only, other kinds project them onto the
  //    tangent plane.
  virtual void setRayResult(int hitKind, const IntersectionData *is, int flags);
  // 3. Gives a lent context back to its thread (nothing for a context that
  //    was not lent).
  virtual void releaseContext();
  // 4. Resets path, hit and result state. fragments and pathVertex are the
  //    context's new fragment list and sampler (either may be null).
  virtual void clear(int a, int b, FragmentList *fragments, int c, PathVertex *pathVertex);
  // 5. Sets up a primary ray: resets the result with the weight colour, then
  //    image position, ray, flags (or-ed in), time, window and differentials
  //    (null clears them); gives the ray a new ray id.
  virtual void setRay(double imageX, double imageY, const Ray &ray, int flags, double time, double tMin,
                      double tMax, const RayDifferentials *diffs, const Color &weight);
  // 6. A lent context that is a copy of this one (same ray, hit and result),
  //    with `flags` or-ed into its ray flags and a new ray id.
  virtual LumoContext *newSameContext(int flags);
  // 7. A lent child context for a new ray from this context's hit in
  //    direction `dir` (initSpawnContext); the caller traces it and releases it.
  virtual LumoContext *newSpawnContext(int kind, const Color &weight, int flags, const Vector &dir);
  // 8. Traces the ray that is set up (rayOrigin, rayDir, tMin, tMax): finds
  //    the hit, records it and shades it (or answers the environment). 1 on a
  //    hit. The traced colour is in traceResult.
  virtual int traceCurrentRay();
  // 9, 10. Trace a ray between the two distances.
  virtual int traceRay(const Ray &ray, double tMin, double tMax);
  virtual int traceRay(const Vector &origin, const Vector &dir, double tMin, double tMax);
  // 11. The same for a ray whose direction has unit length.
  virtual int traceUnitRay(const Ray &ray, double tMin, double tMax);
  // 12, 13. Trace from startOrigin along dir (the whole ray, or a window).
  virtual int traceDir(const Vector &dir);
  virtual int traceDir(const Vector &dir, double tMin, double tMax);
  // 14. The same for a unit direction.
  virtual int traceUnitDir(const Vector &dir, double tMin, double tMax);
  // 15. Light arriving at the hit, weighted by the sampler (the core's lights).
  virtual Color evalLight(BRDFSampler *sampler);
  // 16. Diffuse (GI) light arriving at the hit for the sampler.
  virtual Color evalDiffuse(BRDFSampler *sampler);
  // 17. The current G-buffer fragment, or null.
  virtual Fragment *getGBufferFragment();
  // 18. The next sample value in [0, 1) of this context's path.
  virtual float getDMCValue();
  // 19. Enters (direction 1) or leaves (-1) a volume for the rays of this context.
  virtual void openVolume(PluginInterface *volume, int direction, int a, int b);
  // 20. The volume the ray travels in, or null.
  virtual PluginInterface *currentVolume();
  // 21. Index of refraction of the surface as seen from the ray's side (1
  //     without a volume).
  virtual float getRelativeIOR();
  // 22. True when texture lookups should be filtered over the ray's footprint.
  virtual int isFilteringRequired();
  // 23. Turns the shading normal (N and the hit normals) to the other side
  //     and toggles secondSide.
  virtual void flipNormal();
  // 24. Fills `child` for a new ray from this context's hit (see the field
  //     notes below); the caller then sets the child's direction and window.
  virtual void initSpawnContext(LumoContext *child, int kind, const Color &weight, int flags, const Vector &dir);

  // Non-virtual helpers.
  int getThreadIndex() const;
  LumoRenderer *getRenderer() const;
  // Resets the result and path state for a new primary ray with the weight colour.
  void resetResult(const Color &weight);
  // Every field to its default and bound to the thread data and core; what
  // init does before its clear.
  void bind(LumoThreadData *threadData, LumoCore *core);
  // Sets the ray fields (origin, direction, unitDir, window) without other changes.
  void setRayFields(const Vector &origin, const Vector &dir, double tMin_, double tMax_);

 private:
  friend class LumoThreadData;
  // What resetResult does before the miss result it ends with.
  void resetFields(const Color &weight);
  // What setRay does after resetFields.
  void setRayState(double x, double y, const Ray &ray, int flags, double time, double tMin_, double tMax_,
                   const RayDifferentials *diffs);
  // What the core's initSpawnContext does to the child.
  void spawnFields(LumoContext &child, int kind, const Color &weight, int flags, const Vector &dir);
};

// ---------------------------------------------------------------------------
// Per render-thread data: the thread index, the pool of lendable contexts,
// the ray-id counter and a small random generator for contexts without a
// sampler. One per render thread, made by the core (LumoCore::setNumThreads)
// or by whoever drives rays; only its own thread uses it.
// Aligned to a cache line: the render threads write their own thread data for
// every ray, and neighbouring allocations must not share a line.
class alignas(64) LumoThreadData {
 public:
  LumoThreadData(int threadIndex, int numThreads, LumoCore *core);
  LumoThreadData(const LumoThreadData &) = delete;
  LumoThreadData &operator=(const LumoThreadData &) = delete;
  virtual ~LumoThreadData();

  int getThreadIndex() const { return threadIndex_; }
  LumoCore *getCore() const { return core_; }

  // A context of this thread, reset and bound (init). Give it back with
  // LumoContext::releaseContext. Re-entrant; allocates only when the pool is empty.
  LumoContext *newContext();
  // A context of this thread with a ray set up: the state newContext followed
  // by LumoContext::setRay with these arguments gives, made in one step from
  // a context already reset once (the render driver's camera rays).
  LumoContext *newRayContext(double imageX, double imageY, const Ray &ray, int flags, double time, double tMin,
                             double tMax, const RayDifferentials *diffs, const Color &weight);
  // Gives a lent context back (LumoContext::releaseContext calls it).
  void releaseContext(LumoContext *rc);
  // Contexts lent and not yet given back.
  int getNumLent() const { return numLent_; }

  // A new ray id: never 0, distinct between the threads of one core.
  uint32_t newRayId() {
    uint32_t id = nextRayId_;
    nextRayId_ += rayIdStep_;
    if (nextRayId_ == 0 || nextRayId_ < id) nextRayId_ = uint32_t(threadIndex_) + 1;
    return id;
  }
  // A value in [0, 1) of the thread's own generator.
  float randomValue();

  // Called by setRayResult: notification and result tag (0 here).
  virtual void hitNotify() {}
  virtual int resultTag() { return 0; }

 private:
  friend class LumoContext;  // newSpawnContext lends its child without the reset
  LumoContext *lend();

  int threadIndex_;
  uint32_t rayIdStep_;
  uint32_t nextRayId_;
  uint64_t rng_;
  LumoCore *core_;
  LumoContext *free_ = nullptr;
  int numLent_ = 0;
  std::vector<LumoContext *> allContexts_;
};

// Inline: the ray server asks it for every ray it traces.
inline int LumoContext::getThreadIndex() const { return threadData ? threadData->getThreadIndex() : 0; }

// ---------------------------------------------------------------------------
// The core of a render as contexts see it: it traces and shades rays and
// owns the per-thread data. The render driver derives from it and overrides
// the shading, miss and environment operations; the default traceRay finds
// the hit through the ray server and records it.
class LumoCore {
 public:
  LumoCore();
  LumoCore(const LumoCore &) = delete;
  LumoCore &operator=(const LumoCore &) = delete;
  virtual ~LumoCore();

  // Finds the closest hit of the context's current ray (rayOrigin, rayDir,
  // tMin, tMax, rayTime, skipFaceId) in the ray server and fills `is`; 1 on a
  // hit, 0 on a miss or without a ray server. Does not change the context.
  virtual int findIntersection(LumoContext &rc, IntersectionData *is);
  // Shades the recorded hit into rc.result (default: the hit's shadeable, or
  // opaque black without one).
  virtual void shadeRayResult(LumoContext &rc);
  // Traces the context's current ray: findIntersection, setRayResult, then
  // shadeRayResult on a hit or rayMiss on a miss; copies result to
  // traceResult. 1 on a hit.
  virtual int traceRay(LumoContext &rc);
  // The answer of a ray that hits nothing: colour black, transparency white,
  // alpha black, alpha transparency white.
  virtual void rayMiss(LumoContext &rc);
  // Light and GI for a sampler at the context's hit (default black).
  virtual Color evalLight(LumoContext &rc, BRDFSampler *sampler);
  virtual Color evalDiffuse(LumoContext &rc, BRDFSampler *sampler);
  // The shading engine of the render (shade.h), or null: lights, GI, DMC
  // sampler and shading switches that plug-ins reach from a context.
  virtual ShadeEngine *getShadeEngine() { return nullptr; }

  // The renderer the contexts report (may be null in tests).
  LumoRenderer *getRenderer() const { return renderer_; }
  void setRenderer(LumoRenderer *renderer) { renderer_ = renderer; }
  // The ray server that findIntersection traces (not owned).
  RayServer *getRayServer() const { return rayServer_; }
  void setRayServer(RayServer *rayServer) { rayServer_ = rayServer; }

  // Makes one LumoThreadData per render thread (replacing earlier ones).
  // Call between frames, when no context is lent.
  void setNumThreads(int numThreads);
  int getNumThreads() const { return int(threadData_.size()); }
  LumoThreadData *getThreadData(int threadIndex) const { return threadData_[threadIndex]; }

  // Distance by which spawned rays start off the surface, along their direction.
  float rayOffset = 1e-4f;
  // Spawned contexts stop tracing at this depth (traceRay answers a miss).
  int maxRayDepth = 64;

 private:
  LumoRenderer *renderer_ = nullptr;
  RayServer *rayServer_ = nullptr;
  std::vector<LumoThreadData *> threadData_;
};

}  // namespace LmUtils
