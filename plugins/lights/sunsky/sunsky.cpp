// lumo_sunsky: the sun light (SunLight) and the daylight sky texture
// (TexSky). Both rebuild a SunSkyModel at every frame begin from the sun
// record; the sky reads the record of the sun in its `sun` parameter through
// the sun interface, so sky and sun always agree.
//
// The sun is a cone of directions around the sun direction (the sun's
// angular radius times `size_multiplier`), sampled uniformly: a sample hands
// the BRDF the light colour 2E with the cone's density 1 / (1 - cosMax), E
// being the disc radiance times (1 - cosMax), so a white diffuse surface
// facing the sun shows 2E. Both lighting roads share the sample directions,
// the shadow rule and the component mask.
//
// Parameters of "TexSky" (type, default, unit: meaning):
//   sun                   plug-in  none  -  the sun light whose sun record drives the sky
//   intensity_multiplier  float    1     -  factor on the sky's colour
//
// Parameters of "SunLight" (type, default, unit: meaning):
//   transform             transform  identity   -            third column: the direction towards the sun; offset: the
//                                                            light's position
//   shadowBias            float      0          scene units  shadow rays start this far from the surface, along its
//                                                            normal
//   turbidity             float      3          -            haze of the atmosphere, for the colours of sun and sky
//                                                            (clamped to the sky model's range)
//   ozone                 float      0.35       cm           ozone amount of the atmosphere, for the sun's colour
//   water_vapour          float      2          cm           water vapour of the atmosphere, for the sun's colour
//   intensity_multiplier  float      1          -            factor on the sun's light
//   size_multiplier       float      1          -            factor on the sun's angular radius (larger: softer
//                                                            shadows)
//   shadow_subdivs        int        8          -            samples of the sun's cone at a shading point: their
//                                                            square (0 to 256)
//   photon_radius         float      50         scene units  radius of the disc around the light's position that
//                                                            photons aim at
//   photon_emit_distance  float      150        scene units  distance from the disc at which photons start
//   up_vector             vector     (0, 0, 1)  -            the sky's up direction
//   photonSubdivs         int        500        -            photons for the global photon map: their square is
//                                                            emitted
//   causticSubdivs        int        1000       -            caustic photons: their square is emitted
//   shadows               bool       1          -            1: the light casts shadows
//   invisible             bool       0          -            1: the sun disc is not shown in the sky
//   enabled               bool       1          -            0: the sun gives no light
#include <algorithm>
#include <cmath>

#include "lights/lightbase.h"
#include "lights/sunsky.h"
#include "lumo/dmc.h"
#include "lumo/framedata.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "lumo/shade.h"
#include "materials/plugindesc.h"
#include "textures/commontexture.h"
#include "textures/shadecache.h"

using namespace LmUtils;

namespace {

inline bool finiteColor(const Color &c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }

// Word 8 of a record times the scene's photometric scale, when the render
// has units information.
void applyPhotometricScale(LumoRenderer *renderer, SunInfo &info) {
  LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
  PluginInterface *i = sd ? sd->getInterface(EXT_SDATA_UNITSINFO) : nullptr;
  if (i && sameInterfaceID(i->getInterfaceID(), EXT_SDATA_UNITSINFO))
    info.intensityMultiplier *= float(static_cast<SequenceDataUnitsInfo *>(i)->photometric_scale);
}

double frameTime(LumoRenderer *renderer) {
  LumoFrameData *fd = renderer ? renderer->getFrameData() : nullptr;
  return fd ? fd->frameTime : 0.0;
}

// ---------------------------------------------------------------------------
// SunLight

class SunLight;

// getLight's sampler of the cone (on the stack).
class SunSampler : public AdaptiveColorSampler {
 public:
  Color sampleOnce(LumoContext &rc, LumoContext *sub, float x, int sampleIndex) override;
  void scale(float k) override { brdf->multiplyLight(k); }

  Vector origin;
  Color light2E;
  float pS = 1e18f;
  BRDFSampler *brdf = nullptr;
  int shadows = 1;
  int mask = 3;
  const SunSkyModel *model = nullptr;
};

class SunLight : public LumoLight, public LumoSunInterface {
 public:
  explicit SunLight(LumoPluginDesc *desc) : LumoLight(desc) {
    bind("transform", &transform);
    bind("shadowBias", &shadowBias);
    bind("turbidity", &turbidity);
    bind("ozone", &ozone);
    bind("water_vapour", &waterVapour);
    bind("intensity_multiplier", &intensityMultiplier);
    bind("size_multiplier", &sizeMultiplier);
    bind("shadow_subdivs", &shadowSubdivs);
    bind("photon_radius", &photonRadius);
    bind("photon_emit_distance", &photonEmitDistance);
    bind("up_vector", &upVector);
    bind("photonSubdivs", &photonSubdivs);
    bind("causticSubdivs", &causticSubdivs);
    bind("shadows", &shadows);
    bind("invisible", &invisible);
    bind("enabled", &enabled);
  }
  ~SunLight() override { delete model; }

  static void addParams(LumoParameterListDesc &d) {
    d.addParamTransform("transform", Transform());
    d.addParamFloat("shadowBias", 0.0f);
    d.addParamFloat("turbidity", 3.0f);
    d.addParamFloat("ozone", 0.35f);
    d.addParamFloat("water_vapour", 2.0f);
    d.addParamFloat("intensity_multiplier", 1.0f);
    d.addParamFloat("size_multiplier", 1.0f);
    d.addParamInt("shadow_subdivs", 8, kParamSingle, kLightSubdivsBound);
    d.addParamFloat("photon_radius", 50.0f);
    d.addParamFloat("photon_emit_distance", 150.0f);
    d.addParamVector("up_vector", Vector(0, 0, 1));
    d.addParamInt("photonSubdivs", 500);
    d.addParamInt("causticSubdivs", 1000);
    d.addParamBool("shadows", 1);
    d.addParamBool("invisible", 0);
    d.addParamBool("enabled", 1, kParamSingle, kLightEnabledText);
  }

  PluginInterface *getInterface(InterfaceID id) override {
    if ((id >> 32) == 0 && sameInterfaceID(id, EXT_SUN)) return static_cast<LumoSunInterface *>(this);
    return LumoLight::getInterface(id);
  }
  PluginBase *getPlugin() override { return LumoLight::getPlugin(); }

  void getSunInfo(double time, SunInfo &out, int cache) override {
    if (cache && paramList_) paramList_->cacheParams(time);
    out = SunInfo();
    out.sunDir = unitOrZero(transform.m.f[2]);
    out.upDir = unitOrZero(upVector);
    out.turbidity = turbidity;
    out.sizeMultiplier = sizeMultiplier;
    out.intensityMultiplier = intensityMultiplier;
    out.ozone = ozone;
    out.waterVapour = waterVapour;
    out.shadowBias = shadowBias;
    out.shadowSubdivs = shadowSubdivs;
    out.sunHidden = (invisible || !enabled) ? 1 : 0;
    out.photonEmitDistance = photonEmitDistance;
    out.photonRadius = photonRadius;
    out.position = transform.offs;
    out.zero = 0;
    out.one = 1;
  }

  void frameBegin(LumoRenderer *r) override {
    renderer = r;
    LumoPluginInterface::frameBegin(r);
    warnSubdivsBound(r, getTypeName(), getName(), "shadow_subdivs", shadowSubdivs);
    getSunInfo(frameTime(r), info, 0);
    applyPhotometricScale(r, info);
    if (!model) model = new SunSkyModel();
    model->init(info, r ? r->getNumThreads() : 1);
  }

  int getNumPhotons() override { return enabled ? photonSubdivs * photonSubdivs : 0; }
  int getNumCausticPhotons() override { return enabled ? causticSubdivs * causticSubdivs : 0; }

  Color &getLight(Color &out, LumoContext &rc, BRDFSampler *brdf, IrradSample *irradSample) override {
    out = Color(0.0f);
    if (!enabled || !brdf || !model) return out;
    const SunSkyModel &m = *model;
    const Vector n = getDiffuseNormal(rc);
    if (m.belowHorizon(n)) return out;
    SunSampler s;
    s.origin = shadowRayOrigin(rc, n, shadowBias);
    s.light2E = m.sunColor * 2.0f;
    s.pS = m.coneDensity();
    s.brdf = brdf;
    s.shadows = shadows && getShadeSettings(rc).doShadows;
    s.mask = SunSkyModel::componentMask(rc);
    s.model = &m;
    Color lightColor = s.light2E;
    const Color weight = brdf->getLightMult(lightColor);
    LumoContext *sub = rc.newSpawnContext(2, weight, RAYFLAG_SHADOW, m.w);
    if (sub) setTraced(*sub, Color(0.0f), Color(0.0f));
    // The irradiance sample holds the shadow sub-context while it lives.
    if (irradSample) irradSample->shadowContext = sub;
    int K = m.cosMax <= 0.999999f ? m.info.shadowSubdivs : 0;
    if (!(rc.rayFlags & RAYFLAG_FULL_BUDGET) && rc.rayKind == RAYMODE_ESTIMATE) K = 0;
    const Color result = sampleAdaptive(s, rc, sub, squaredSubdivs(K), kSunSequence);
    if (irradSample) irradSample->shadowContext = nullptr;
    if (sub) sub->releaseContext();
    if (finiteColor(result)) out = result;
    return out;
  }

  LightSampler *newLightSampler(LumoContext &rc) override {
    if (!model) return nullptr;
    CachedBRDF<SunLightSampler> *s = model->pool.acquire(rc);
    if (!s) return nullptr;
    s->model = model;
    s->shadows = shadows;
    s->enabled = enabled;
    return s;
  }
  void deleteLightSampler(LumoContext &rc, LightSampler *ls) override {
    if (!ls) return;
    auto *s = static_cast<CachedBRDF<SunLightSampler> *>(static_cast<SunLightSampler *>(ls));
    if (model)
      model->pool.release(rc, s);
    else
      delete s;
  }

  void emitPhoton(PhotonContext &pc, float powerScale) override {
    if (!model) return;
    const SunSkyModel &m = *model;
    const float r1 = pc.getRandom(), r2 = pc.getRandom();
    LumoFrameData *fd = renderer ? renderer->getFrameData() : nullptr;
    const double time = fd && fd->timeSampling ? double(pc.getRandom()) : 0.0;
    const Vector d = m.coneDirection(r1, r2);
    const float r3 = pc.getRandom(), r4 = pc.getRandom();
    const float R = m.info.photonRadius, D = m.info.photonEmitDistance;
    const float rho = R * std::sqrt(r3), phi = kLightTwoPi * r4;
    const Vector start =
        m.photonCentre - m.w * D + (m.u * std::cos(phi) + m.v * std::sin(phi)) * rho + d * D;
    pc.setupPhoton(start, -d, time, LUMO_RAY_FAR, Color(1.0f));
    pc.power = m.sunColor * (R * R * powerScale);
  }

  Transform transform;
  SunInfo info;
  SunSkyModel *model = nullptr;
  float shadowBias = 0.0f;
  float turbidity = 3.0f;
  float ozone = 0.35f;
  float waterVapour = 2.0f;
  float intensityMultiplier = 1.0f;
  float sizeMultiplier = 1.0f;
  int shadowSubdivs = 8;
  float photonRadius = 50.0f;
  float photonEmitDistance = 150.0f;
  Vector upVector{0, 0, 1};
  int photonSubdivs = 500;
  int causticSubdivs = 1000;
  int shadows = 1;
  int invisible = 0;
  int enabled = 1;
  LumoRenderer *renderer = nullptr;
};

Color SunSampler::sampleOnce(LumoContext &rc, LumoContext *sub, float x, int) {
  const float r = sub ? getAdaptiveValue(*sub, 1) : 0.0f;
  const Vector dir = model->coneDirection(x, r);
  if (dot(dir, getDiffuseNormal(rc)) < 1e-6f) return Color(0.0f);
  // Occlusion o and visibility factor f of the sample's shadow ray.
  Color o(0.0f);
  float f = 1.0f;
  if (shadows && sub) {
    sub->traceRay(origin, dir, 0.0, LUMO_RAY_FAR);
    o = getOcclusion(*sub);
    f = getVisibility(*sub);
  }
  Color shadowed;
  for (int c = 0; c < 3; ++c) shadowed[c] = light2E[c] * std::max(0.0f, f - o[c]);
  Color unshadowed = light2E;
  return brdf->eval(rc, dir, shadowed, unshadowed, pS, mask);
}

// ---------------------------------------------------------------------------
// TexSky

class TexSky : public LumoTexture {
 public:
  explicit TexSky(LumoPluginDesc *desc) : LumoTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("sun", &sun);
    paramList_->setParamCache("intensity_multiplier", &intensityMultiplier);
  }
  ~TexSky() override { delete model; }

  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("sun", EXT_LIGHT);
    d.addParamFloat("intensity_multiplier", 1.0f);
  }

  void frameBegin(LumoRenderer *r) override {
    LumoPluginInterface::frameBegin(r);
    sunInterface = nullptr;
    if (sun) {
      PluginInterface *i = sun->getInterface(EXT_SUN);
      if (i && sameInterfaceID(i->getInterfaceID(), EXT_SUN)) sunInterface = static_cast<LumoSunInterface *>(i);
    }
    info = SunInfo();
    if (sunInterface) sunInterface->getSunInfo(frameTime(r), info, 1);
    applyPhotometricScale(r, info);
    if (!model) model = new SunSkyModel();
    model->init(info, renderThreadCount(r));
  }

  AColor getTexColor(LumoContext &rc) override {
    if (!model) return AColor(0, 0, 0, 1);
    return AColor(model->getSkyColor(rc) * intensityMultiplier, 1.0f);
  }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    if (lower) *lower = AColor(0, 0, 0, 0);
    if (upper) *upper = AColor((model ? model->getSunDiscColor() : Color(0.0f)) * intensityMultiplier, 1.0f);
  }

  SunInfo info;
  SunSkyModel *model = nullptr;
  float intensityMultiplier = 1.0f;
  PluginBase *sun = nullptr;
  LumoSunInterface *sunInterface = nullptr;
};

// The list enumerates the last declared first: the sky, then the sun.
PluginDescList gDescs;
TypeDesc<SunLight> gSunDesc(gDescs, 0x77919714, "SunLight", EXT_LIGHT, SunLight::addParams);
TypeDesc<TexSky> gSkyDesc(gDescs, 0x0BF4F5C8, "TexSky", EXT_TEXTURE, TexSky::addParams);
LibDesc gLib("SunSky", "Lumo Sun and Sky plugins", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
