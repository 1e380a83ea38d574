// lumo_MayaLightDirect: parallel light along the light's local -z axis with
// the parameter set of the host's default directional light. Soft shadows
// jitter the light's direction; there is no units conversion, cut-off,
// distance limit or photon emission, and no pooled light sampler.
//
// Parameters of "MayaLightDirect" (type, default, unit: meaning):
//   color           colour     (1, 1, 1)  -            colour of the light
//   transform       transform  identity   -            the light's frame; it shines along -Z
//   shadowBias      float      0          scene units  shadow rays start this far from the surface, along its normal
//   photonSubdivs   int        500        -            kept; the light emits no photons
//   causticSubdivs  int        1000       -            kept; the light emits no photons
//   shadows         bool       1          -            1: the light casts shadows
//   shadowRadius    float      0          -            spread of the soft shadows: the direction is jittered over a
//                                                      disc of this radius at unit distance (0: hard shadows)
//   shadowSubdivs   int        8          -            samples of the soft shadows of a shading point: their square
//                                                      (0 to 256)
//   shadowColor     colour     (0, 0, 0)  -            colour of light blocked by objects (black is the physical
//                                                      value)
//   enabled         bool       1          -            0: the light gives no light (and no photons)
#include <algorithm>
#include <cmath>

#include "lights/lightbase.h"
#include "lumo/shade.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

constexpr int kMayaSequence = int(2539135394u);

class MayaDirectLight;

class SoftShadowSampler : public AdaptiveColorSampler {
 public:
  Color sampleOnce(LumoContext &rc, LumoContext *sub, float u, int sampleIndex) override;
  // The run's 1 / samples reaches the BRDF, so soft shadows average.
  void scale(float k) override { brdf->multiplyLight(k); }

  Vector point;
  MayaDirectLight *light = nullptr;
  BRDFSampler *brdf = nullptr;
};

class MayaDirectLight : public LumoLight {
 public:
  explicit MayaDirectLight(LumoPluginDesc *desc) : LumoLight(desc) {
    bind("color", &color);
    bind("transform", &transform);
    bind("shadowBias", &shadowBias);
    bind("photonSubdivs", &photonSubdivs);
    bind("causticSubdivs", &causticSubdivs);
    bind("shadows", &shadows);
    bind("shadowRadius", &shadowRadius);
    bind("shadowSubdivs", &shadowSubdivs);
    bind("shadowColor", &shadowColor);
    bind("enabled", &enabled);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamColor("color", Color(1.0f));
    d.addParamTransform("transform", Transform());
    d.addParamFloat("shadowBias", 0.0f);
    d.addParamInt("photonSubdivs", 500);
    d.addParamInt("causticSubdivs", 1000);
    d.addParamBool("shadows", 1);
    d.addParamFloat("shadowRadius", 0.0f);
    d.addParamInt("shadowSubdivs", 8, kParamSingle, kLightSubdivsBound);
    d.addParamColor("shadowColor", Color(0.0f), kParamSingle,
                    "The shadow color. Anything but black is not physically accurate.");
    d.addParamBool("enabled", 1, kParamSingle, kLightEnabledText);
  }

  void frameBegin(LumoRenderer *r) override {
    LumoPluginInterface::frameBegin(r);
    const Vector z = transform.m.f[2];
    const float len = z.length();
    direction = len > 0.0f ? z / len : Vector(0, 0, 0);
    softShadows = shadowRadius > 1e-6f ? 1 : 0;
    if (softShadows) warnSubdivsBound(r, getTypeName(), getName(), "shadowSubdivs", shadowSubdivs);
  }

  // The light emits no photons.
  int getNumPhotons() override { return 0; }
  int getNumCausticPhotons() override { return 0; }

  Color &getLight(Color &out, LumoContext &rc, BRDFSampler *brdf, IrradSample *is) override {
    out = Color(0.0f);
    if (!enabled || is || !brdf) return out;
    int n = softShadows ? squaredSubdivs(shadowSubdivs) : 0;
    if (rc.rayKind == RAYMODE_ESTIMATE) n = 0;
    LumoContext *sub = rc.newSpawnContext(softShadows ? 2 : 1, color, RAYFLAG_SHADOW, rc.N);
    const float b = dot(rc.N, direction) < 0.0f ? -shadowBias : shadowBias;
    SoftShadowSampler s;
    s.point = shadowRayOrigin(rc, rc.N, b);
    s.light = this;
    s.brdf = brdf;
    const Color result = sampleAdaptive(s, rc, sub, n, kMayaSequence);
    if (sub) sub->releaseContext();
    if (std::isfinite(result.r) && std::isfinite(result.g) && std::isfinite(result.b)) out = result;
    return out;
  }

  Color color{1.0f};
  Color shadowColor{0.0f};
  Transform transform;
  float shadowBias = 0.0f;
  Vector direction;
  int photonSubdivs = 500, causticSubdivs = 1000;
  int shadows = 1;
  float shadowRadius = 0.0f;
  int shadowSubdivs = 8;
  int enabled = 1;
  int softShadows = 0;
};

Color SoftShadowSampler::sampleOnce(LumoContext &rc, LumoContext *sub, float u0, int) {
  const MayaDirectLight &l = *light;
  float u1 = 0.0f;
  if (l.softShadows && sub)
    u1 = getAdaptiveValue(*sub, 1);
  else
    u0 = 0.0f;
  const float rho = std::sqrt(u0) * l.shadowRadius, phi = kLightTwoPi * u1;
  const Vector v =
      l.direction + l.transform.m.f[0] * (rho * std::cos(phi)) + l.transform.m.f[1] * (rho * std::sin(phi));
  if (!(dot(v, rc.N) >= 1e-6f)) return Color(0.0f);
  const Vector d = v / v.length();
  Color T(1.0f);
  if (sub && l.shadows && getShadeSettings(rc).doShadows) {
    sub->traceRay(point, d, 0.0, LUMO_RAY_FAR);
    T = Color::whiteComplement(getOcclusion(*sub));
  }
  Color L, L0 = l.color;
  for (int c = 0; c < 3; ++c) L[c] = T[c] * l.color[c] + std::max(0.0f, 1.0f - T[c]) * l.shadowColor[c];
  const ShadeSettings &s = getShadeSettings(rc);
  int mask = BRDF_COMPONENT_DIFFUSE | BRDF_COMPONENT_SPECULAR;
  if ((rc.rayFlags & RAYFLAG_GI) && (!s.giReflectCaustics || s.giSecondSwitch)) mask = BRDF_COMPONENT_DIFFUSE;
  return brdf->eval(rc, d, L, L0, DENSITY_CERTAIN, mask);
}

PluginDescList gDescs;
TypeDesc<MayaDirectLight> gDesc(gDescs, 2005030816, "MayaLightDirect", EXT_LIGHT, MayaDirectLight::addParams);
LibDesc gLib("MayaLightDirect", "Maya Direct light plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
