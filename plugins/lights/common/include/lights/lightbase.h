// The light plug-in bases that every light library compiles in.
//
//   LumoLight        the bare light: plug-in part, EXT_LIGHT part and a
//                    geometry-generator part that does nothing;
//   CommonLight      the common parameters (switch, transform, colours,
//                    shadows, photon counts, cut-off, affect switches) and
//                    what frameBegin derives from them;
//   PhotoLight       the photometric units (`units`, `intensity`);
//   PhotoAreaLight   lights with an emitting surface: the adaptive area
//                    estimate, the light-sampler road, the visible surface
//                    and the active-light stacks that let a light's own
//                    shadow rays pass its surface;
//   PhotoPointLight  lights that leave from a point or along a direction:
//                    soft shadows over a disc, the cut-off, both roads.
//
// Both roads of a light (getLight and the pooled light samplers) use one
// component mask (affectDiffuse / affectSpecular, specular dropped on GI
// paths without reflective caustics), one shadow rule and the same sample
// points, so they render the same image within noise.
//
// Threads: getLight, the light samplers, the visible-surface shading and
// emitPhoton run on every render thread at once; each keeps its state in the
// lists of its context's render thread and takes no lock. The begin and end
// hooks, compileGeometry and destruction run while no render thread shades.
#pragma once
#include <algorithm>
#include <cstdint>

#include "lumo/dmc.h"
#include "lumo/geom.h"
#include "lumo/light.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/primitive.h"
#include "lumo/renderer.h"
#include "lumo/shadedata.h"
#include "lumo/smoothsurface.h"
#include "materials/samplerpool.h"

namespace LmUtils {

struct ShadeSettings;

constexpr float kLightPi = 3.14159265358979f;
constexpr float kLightTwoPi = 6.2831855f;
// The description of every light's `enabled` parameter.
extern const char *const kLightEnabledText;

// The most subdivisions a light's samples take: the samples of a shading
// point are their square (65,536 at most), and beyond that a render of a
// few pixels runs for minutes.
constexpr int kMaxLightSubdivs = 256;
// The text the subdivision parameters' descriptions end with.
extern const char *const kLightSubdivsBound;
// Warns once (at the frame's start) that a light's subdivisions lie outside
// 0 to kMaxLightSubdivs and which number the light uses instead.
void warnSubdivsBound(LumoRenderer *renderer, const char *type, const char *name, const char *param, int value);
// The samples of `subdivs` subdivisions: its square, with subdivisions
// below 0 as 0 and above kMaxLightSubdivs as kMaxLightSubdivs.
inline int squaredSubdivs(int subdivs) {
  const int n = subdivs < 0 ? 0 : subdivs > kMaxLightSubdivs ? kMaxLightSubdivs : subdivs;
  return n * n;
}

// The two fixed axes the lights build frames around a unit vector with.
void lightFrame(const Vector &n, Vector &e1, Vector &e2);

// Packs a colour (or a gradient row) into one word of an irradiance sample:
// bits 0-23 the three components scaled by 128 / 2^e of the largest
// magnitude (truncated, low 8 bits each), bits 24-31 the exponent + 128.
uint32_t packIrradianceWord(float a, float b, float c);

// The ray flag of contexts that never mark a light: the core's probe
// contexts (bump), which also bypass object exclusion.
constexpr int RAYFLAG_MARK_NONE = RAYFLAG_NO_EXCLUSION;

// The active-light marks of one render thread: entry d is (ray id, active)
// of the context at trace depth d that is sampling the light now.
struct ActiveLightStack {
  struct Entry {
    int rayId;
    int active;
  };
  int count = 0;
  int step = 30;
  int capacity = 0;
  Entry *entries = nullptr;

  ~ActiveLightStack() { delete[] entries; }
  // Writes entry `depth`, growing the stack as needed (every light sample
  // marks and unmarks: the entry already there is written in place).
  void write(int depth, int rayId, int active) {
    if (depth >= 0 && depth < count)
      entries[depth] = Entry{rayId, active};
    else
      writeGrowing(depth, rayId, active);
  }
  // write for a depth at or beyond the count (or below 0: nothing).
  void writeGrowing(int depth, int rayId, int active);
  // True when entry `depth` is (rayId, 1).
  bool isActive(int depth, int rayId) const {
    return depth >= 0 && depth < count && entries[depth].rayId == rayId && entries[depth].active == 1;
  }
};

// ---------------------------------------------------------------------------
class LumoLight : public LumoPlugin, public LightInterface, public GeomGenInterface {
 public:
  explicit LumoLight(LumoPluginDesc *desc) : LumoPlugin(desc) {}
  // EXT_LIGHT and EXT_LUMO_PLUGIN; every other id goes to the attached list.
  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }
  void compileGeometry(LumoRenderer *) override {}
  void clearGeometry(LumoRenderer *) override {}

 protected:
  // Binds a field when the plug-in has a parameter list.
  template <class T>
  void bind(const char *name, T *field) {
    if (paramList_) paramList_->setParamCache(name, field);
  }
};

class CommonLight : public LumoLight {
 public:
  explicit CommonLight(LumoPluginDesc *desc);
  // Adds the eleven common rows.
  static void addCommonRows(LumoParameterListDesc &d);

  void frameBegin(LumoRenderer *renderer) override;
  int getNumPhotons() override { return enabled ? photonSubdivs * photonSubdivs : 0; }
  int getNumCausticPhotons() override { return enabled ? causticSubdivs * causticSubdivs : 0; }

  // The component mask of a shading point: affectMask, without the specular
  // bit on GI rays when the GI reflective caustics are off.
  int componentMask(const LumoContext &rc) const;
  // The same with the render's shading switches (getShadeSettings(rc))
  // that the caller already has.
  int componentMask(const LumoContext &rc, const ShadeSettings &settings) const;
  // The local coordinates of a world point (inverse transform).
  Vector toLocal(const Vector &p) const { return inverse.m * p + inverse.offs; }

  int enabled = 1;
  Transform transform;
  Transform inverse;
  Color color{1.0f};
  Color shadowColor{0.0f};
  int shadows = 1;
  float shadowBias = 0.0f;
  int photonSubdivs = 500;
  int causticSubdivs = 1000;
  float cutoffThreshold = 0.005f;
  int affectDiffuse = 1;
  int affectSpecular = 1;
  int affectMask = 3;
  // The time of a photon: a random number when the frame samples time, else 0.
  double photonTime(PhotonContext &pc);
  LumoRenderer *renderer = nullptr;
  // Set at frameBegin when the transform's matrix cannot be inverted; the
  // lights that need its inverse then give no light.
  int singular = 0;
};

class PhotoLight : public CommonLight {
 public:
  // bindUnits: bind `units` and `intensity` (else they stay 0 and 1).
  PhotoLight(LumoPluginDesc *desc, bool bindUnits);
  static void addUnitRows(LumoParameterListDesc &d);
  // The emitting area times pi, for the units conversion.
  virtual float getEmittingArea() = 0;
  // The common frameBegin, then color and shadowColor scaled by the units.
  void frameBegin(LumoRenderer *renderer) override;
  // The factor of the units conversion (R: photometric scale / metres^2).
  float unitsFactor(double R);

  int units = 0;
  float intensity = 1.0f;
  // The factor frameBegin scaled the colours by (the units conversion).
  float unitScale = 1.0f;
};

// ---------------------------------------------------------------------------
// Area lights.

class PhotoAreaLight;

// One light sample of an area sampler.
struct AreaLightSample {
  Vector toLight;  // from the sampler's origin to the point on the light
  Vector dir;      // unit direction
  Color color;
  float cosine = 0.0f;  // dir . diffuse normal
  float density = 0.0f;
};

// The per-shading-point sampler of an area light. Pooled objects keep stale
// values; every field an operation reads is written first on its path.
class PhotoAreaLightSampler : public AdaptiveColorSampler {
 public:
  virtual ~PhotoAreaLightSampler() = default;
  Color sampleOnce(LumoContext &rc, LumoContext *sub, float u, int sampleIndex) override;
  void scale(float k) override;
  // Per-point set-up; the weight of the point (0: nothing arrives).
  virtual float prepare(LumoContext &rc) = 0;
  // Fills the sample for (u, v); false drops it.
  virtual bool sampleDirection(LumoContext &rc, float u, float v, AreaLightSample &s) = 0;

  // The shadowed and unshadowed light of a sample after the trace of `sub`
  // (or without shadows), both times the weight.
  void shade(LumoContext &sub, bool traced, const AreaLightSample &s, Color &shadowed, Color &unshadowed) const;
  // Sets the sub-context's direction differentials for a sample.
  void setDifferentials(LumoContext &rc, LumoContext &sub, const AreaLightSample &s) const;
  // The shadow ray of a sample: origin, direction and window.
  void setShadowRay(LumoContext &sub, const AreaLightSample &s) const;

  BRDFSampler *brdf = nullptr;
  IrradSample *irradSample = nullptr;
  Vector gradient[3];
  PhotoAreaLight *light = nullptr;
  float weight = 0.0f;
  int finite = 1;
  Vector origin;
  int mask = 3;
  // The shadows switch of the render and the light's own, taken once a
  // shading point (getLight's road).
  int traceShadows = 1;
};

// The light-sampler road of an area light.
class PhotoAreaLightSampler1 : public LightSampler {
 public:
  LumoContext *init(LumoContext &rc, BRDFSampler *brdf, int &sequenceId, int &mask) override;
  int sample(LumoContext &rc, LumoContext &sub, float u) override;
  void combine(LumoContext &sub, LightSampleResult &out) override;

  PhotoAreaLight *light = nullptr;
  PhotoAreaLightSampler *area = nullptr;
  int mask = 3;
  int traced = 0;
  // As PhotoAreaLightSampler::traceShadows, taken by init.
  int traceShadows = 1;
  AreaLightSample own;
};

// The visible surface of an area light: shadeable, hit filler and shade data.
class AreaLightGeomGen : public Shadeable,
                         public GeometryGenerator,
                         public LumoShadeData,
                         public DefaultLumoShadeData {
 public:
  explicit AreaLightGeomGen(PhotoAreaLight *light) : light(light) {}
  // 0xFFFF0002 gives the shade-data part; everything else the attached list.
  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return static_cast<LumoShadeData *>(this); }
  void shade(LumoContext &rc) override;
  void fillHit(const RayRecord &rr, IntersectionData *is) override;
  void fillHitInPacket(const RayPacketRecord &rp, IntersectionData *is) override { fillHit(rp.currentRay(), is); }
  int getInstanceID(LumoContext &rc) override;
  int queryMaterial(LumoContext &) override { return 0; }
  int getDefaultFlag(int) override;

  PhotoAreaLight *light;
  int baseId = 0;
};

class PhotoAreaLight : public PhotoLight, public PhotonFirstHit {
 public:
  // areaLightFlags: bit 0 registers noDecay, bit 1 lightPortal, bit 2 doubleSided.
  PhotoAreaLight(LumoPluginDesc *desc, int areaLightFlags);
  ~PhotoAreaLight() override;
  // Rows 1 to 17, then those of the flags (noDecay, doubleSided, lightPortal).
  static void addAreaRows(LumoParameterListDesc &d, int areaLightFlags);

  PluginInterface *getInterface(InterfaceID id) override;
  void renderBegin(LumoRenderer *renderer) override;
  void renderEnd(LumoRenderer *renderer) override;
  void frameBegin(LumoRenderer *renderer) override;
  void frameEnd(LumoRenderer *renderer) override;
  int getObjectID(int) override { return renderID; }

  LightSampler *newLightSampler(LumoContext &rc) override;
  void deleteLightSampler(LumoContext &rc, LightSampler *ls) override;

  // The density with which the light's sampler would choose the direction
  // of the context's ray (1e18 when it cannot); the colour goes to `c`.
  virtual float getDirectionDensity(LumoContext &rc, Color &c) = 0;
  // An area sampler of the calling thread's pool, or null outside a render.
  virtual PhotoAreaLightSampler *newSampler(LumoContext &) { return nullptr; }
  virtual void deleteSampler(LumoContext &, PhotoAreaLightSampler *) {}

  // The lighting routine of getLight with the concrete light's sampler.
  Color &areaLight(Color &out, LumoContext &rc, BRDFSampler *brdf, IrradSample *is, PhotoAreaLightSampler &s);
  // The stored-light rule: false when the irradiance map has this light.
  bool storedLightAllows(const LumoContext &rc) const;
  // Marks the context in its thread's active-light stack.
  // (Inline: every evaluation of the light marks and unmarks.)
  void mark(LumoContext &rc, int active) {
    if (!markers || (rc.rayFlags & RAYFLAG_MARK_NONE)) return;
    const int t = contextThreadIndex(rc);
    if (t < 0 || t >= numMarkers) return;
    markers[t].write(rc.rayDepth, int(rc.rayId), active);
  }
  // True when the shadow ray's parent is sampling this light now.
  bool isOwnShadowRay(const LumoContext &rc) const;
  // The starting light estimate and the cut-off; false when below it. A
  // point is skipped only when its light is negligible both as the image
  // shows it (the estimate times the frame's light cut-off scale not above
  // cutoffThreshold) and against the light's own beam (beamShare towards
  // the point not above cutoffThreshold).
  bool passesCutoff(const LumoContext &rc, const ShadeSettings &settings, BRDFSampler *brdf, float w,
                    Color &estimate) const;
  // The light's intensity towards the point p over its greatest intensity
  // in any direction: 1 for a light that shines alike every way (a sphere,
  // the dome).
  virtual float beamShare(const Vector &) const { return 1.0f; }
  // The emission of a photon: ray, power and the active-light mark.
  void startPhoton(PhotonContext &pc, const Vector &origin, const Vector &dir, const Color &power, double time);
  // With noDecay the direct light is the radiance times pi over the light's
  // solid angle at the point times what it gives with decay: a light whose
  // noDecay does something answers that factor (pi / solid angle) here.
  float photonFirstHitScale(LumoContext &) override { return 1.0f; }

  SamplerPool<PhotoAreaLightSampler1> *lightSamplerPool = nullptr;
  int subdivs = 8;
  int storeWithIrradianceMap = 0;
  int invisible = 0;
  int noDecay = 0;
  int doubleSided = 0;
  int lightPortal = 0;
  int affectReflections = 1;
  Vector normal;
  Vector position;
  int renderID = 0;
  ActiveLightStack *markers = nullptr;
  int numMarkers = 0;
  int areaLightFlags = 0;
};

// A concrete area light with sampler class S: its area-sampler pool (lists
// from renderBegin to renderEnd, emptied at every frame end) and getLight
// with an S on the stack.
template <class S>
class PooledAreaLight : public PhotoAreaLight {
 public:
  using PhotoAreaLight::PhotoAreaLight;
  ~PooledAreaLight() override { pool_.freeAll(); }
  void renderBegin(LumoRenderer *r) override {
    PhotoAreaLight::renderBegin(r);
    pool_.setThreadCount(r ? std::max(1, r->getNumThreads()) : 1);
  }
  // The frame's samplers go at its end; the lists stay open for the
  // render's next frame.
  void frameEnd(LumoRenderer *r) override {
    PhotoAreaLight::frameEnd(r);
    pool_.clearObjects();
  }
  void renderEnd(LumoRenderer *r) override {
    PhotoAreaLight::renderEnd(r);
    pool_.freeAll();
  }
  PhotoAreaLightSampler *newSampler(LumoContext &rc) override {
    CachedBRDF<S> *s = pool_.acquire(rc);
    if (s) s->finite = 1;
    return s;
  }
  void deleteSampler(LumoContext &rc, PhotoAreaLightSampler *s) override {
    if (s) pool_.release(rc, static_cast<CachedBRDF<S> *>(static_cast<S *>(s)));
  }
  Color &getLight(Color &out, LumoContext &rc, BRDFSampler *brdf, IrradSample *is) override {
    S s;
    s.finite = 1;
    return areaLight(out, rc, brdf, is, s);
  }

 private:
  SamplerPool<S> pool_;
};

// ---------------------------------------------------------------------------
// Point lights.

class PhotoPointLight;

// The disc of an omni light's soft shadows: two unit vectors across the
// direction to the light.
struct DiskFrame {
  Vector U, W;
};

// The light-sampler road of a point light.
class PhotoPointLightSampler : public LightSampler {
 public:
  LumoContext *init(LumoContext &rc, BRDFSampler *brdf, int &sequenceId, int &mask) override;
  int sample(LumoContext &rc, LumoContext &sub, float u) override;
  void combine(LumoContext &sub, LightSampleResult &out) override;

  PhotoPointLight *light = nullptr;
  float intensity = 0.0f;
  Vector point;
  DiskFrame disk;
  int hasDisk = 0;
  int mask = 3;
  int traced = 0;
};

// getLight's soft-shadow sampler (on the stack).
class SoftPointShadowSampler : public AdaptiveColorSampler {
 public:
  Color sampleOnce(LumoContext &rc, LumoContext *sub, float u, int sampleIndex) override;
  void scale(float k) override { brdf->multiplyLight(k); }

  Vector point;
  PhotoPointLight *light = nullptr;
  BRDFSampler *brdf = nullptr;
  float intensity = 0.0f;
  const DiskFrame *extra = nullptr;
  int mask = 3;
};

class PhotoPointLight : public PhotoLight, public PhotonFirstHit {
 public:
  // pointLightFlags: bit 0 leaves units and intensity unbound, bit 1 shadowRadius.
  PhotoPointLight(LumoPluginDesc *desc, int pointLightFlags);
  ~PhotoPointLight() override;
  // The fifteen rows of the point lights.
  static void addPointRows(LumoParameterListDesc &d);

  void renderBegin(LumoRenderer *renderer) override;
  void renderEnd(LumoRenderer *renderer) override;
  void frameBegin(LumoRenderer *renderer) override;

  // The vector from the biased point p to a point of the light for (u0, u1);
  // t is the shadow ray's length factor (1 on entry).
  virtual Vector samplePoint(LumoContext &rc, const Vector &p, float u0, float u1, float &t,
                             const DiskFrame *extra) = 0;
  virtual Vector getLightVector(LumoContext &rc) = 0;
  virtual float getIntensityAt(LumoContext &rc) = 0;
  // The soft-shadow disc of a shading point, when the light has one.
  virtual bool getDiskFrame(LumoContext &, DiskFrame &) { return false; }

  Color &getLight(Color &out, LumoContext &rc, BRDFSampler *brdf, IrradSample *is) override;
  LightSampler *newLightSampler(LumoContext &rc) override;
  void deleteLightSampler(LumoContext &rc, LightSampler *ls) override;

  // The base body of getLight with the disc (or none).
  Color &pointLight(Color &out, LumoContext &rc, BRDFSampler *brdf, IrradSample *is, const DiskFrame *extra);
  // True when the intensity passes the cut-off (NaN does not): its light,
  // times the frame's light cut-off scale, above cutoffThreshold.
  virtual bool passesCutoff(const LumoContext &rc, float I) const;
  // The shadow sub-context of a shading point.
  LumoContext *newShadowContext(LumoContext &rc);
  bool shadowsOn(const LumoContext &rc) const;
  Vector biasedPoint(const LumoContext &rc) const { return shadowRayOrigin(rc, rc.N, shadowBias); }
  // Colours of a transmission T: shadowed and unshadowed.
  void lightColors(const Color &T, float I, Color &shadowed, Color &unshadowed) const;
  // The start of a photon: ray and power.
  void startPhoton(PhotonContext &pc, const Vector &origin, const Vector &dir, const Color &power, double time);
  // With photonsFollowIntensity: the light emits photons evenly over the
  // directions where getIntensityAt can be above 0, and at a photon's first
  // hit its power takes getIntensityAt there times the squared distance
  // (decay, cone and penumbra as the direct light has them).
  float photonFirstHitScale(LumoContext &hit) override;

  float shadowRadius = 0.0f;
  int photonsFollowIntensity = 0;
  int shadowSubdivs = 8;
  int softShadows = 0;
  SamplerPool<PhotoPointLightSampler> *pool = nullptr;
};

}  // namespace LmUtils
