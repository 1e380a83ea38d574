// lumo_VolumeFog: homogeneous fog volumes.
//
// "VolumeFog" attenuates the light along the part of a ray that runs
// through it; "VolumeScatterFog" also gathers the light scattered towards
// the viewer inside it (single scattering per level, sampled along the
// segment through the core's adaptive sampler).
//
// After frameBegin `color` holds the unit transmission per channel (the
// fraction one unit of distance lets through: color ^ color_mult) and `bias`
// the distance exponent: the transmission over a distance x is
// color ^ (x ^ bias).
//
// Parameters of "VolumeScatterFog" (type, default, unit: meaning):
//   color              colour  (0.5, 0.5, 0.5)  -            fog colour: after frame begin each channel is raised to
//                                                            color_mult and is the fraction one unit of distance lets
//                                                            through
//   color_mult         float   0.1              -            exponent of the colour, the fog's density (0: clear)
//   ior                float   1                -            index of refraction inside the volume (answered by
//                                                            getIOR)
//   bias               float   0                -            shapes the fall-off with distance: the distance exponent
//                                                            is 1 / (1 + bias) for bias > 0, else 1 - bias (0:
//                                                            transmission color ^ distance)
//   subdivs            int     8                -            scattering samples along the segment (the adaptive
//                                                            sampler's subdivisions)
//   thickness          float   1e+18            scene units  longest part of a segment that is sampled for scattering
//   light_mult         float   1                -            factor on the scattered light
//   scatter_coeff      float   0                -            0 scatters evenly in all directions, 1 only along the
//                                                            ray
//   scatter_direction  float   1                -            0 scatters forward, away from the viewer; 1 backward,
//                                                            towards the viewer
//   scatter_levels     int     1                -            ray levels up to which the fog scatters (deeper rays are
//                                                            only attenuated)
//   environment_fog    bool    0                -            1: the fog fills the environment (scattering points
//                                                            gather light as a white diffuse surface would); 0: it
//                                                            fills an object
//
// Parameters of "VolumeFog" (type, default, unit: meaning):
//   color       colour  (0.5, 0.5, 0.5)  -  fog colour: after frame begin each channel is raised to color_mult and is
//                                           the fraction one unit of distance lets through
//   color_mult  float   0.1              -  exponent of the colour, the fog's density (0: clear)
//   ior         float   1                -  index of refraction inside the volume (answered by getIOR)
//   bias        float   0                -  shapes the fall-off with distance: the distance exponent is 1 / (1 +
//                                           bias) for bias > 0, else 1 - bias (0: transmission color ^ distance)
#include <algorithm>
#include <cmath>
#include <limits>

#include "lumo/bsdf.h"
#include "lumo/context.h"
#include "lumo/dmc.h"
#include "lumo/globallight.h"
#include "lumo/light.h"
#include "lumo/params.h"
#include "materials/plugindesc.h"
#include "volumes/volumetric.h"

using namespace LmUtils;

namespace {

constexpr PluginID VOLUME_FOG_ID = 2005072420ull;
constexpr PluginID VOLUME_SCATTER_FOG_ID = 2007010201ull;
constexpr int kScatterSamplerId = 89213782;
// Ray kind and flags of the contexts that gather the scattered light.
constexpr int kScatterRayKind = RAYMODE_ESTIMATE;
constexpr int kScatterRayFlags = 0x808000;

// The transmission of one channel of unit transmission c over the exponent
// p (= distance ^ bias). Never NaN: a channel at 0 lets nothing through
// any positive exponent, and an exponent that overflowed to infinity lets
// through nothing (c < 1) or everything (c >= 1 is capped at the largest
// float).
inline float channelTransmission(float c, double p) {
  if (!(p > 0.0)) return 1.0f;
  double t = std::pow(double(c), p);
  if (!(t >= 0.0)) return 0.0f;
  if (t > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::max();
  return float(t);
}

class VolumeFog : public LumoVolumetric {
 public:
  explicit VolumeFog(LumoPluginDesc *desc) : LumoVolumetric(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("color", &color);
    paramList_->setParamCache("color_mult", &color_mult);
    paramList_->setParamCache("ior", &ior);
    paramList_->setParamCache("bias", &bias);
  }

  static void addParams(LumoParameterListDesc &d) {
    d.addParamColor("color", Color(0.5f), kParamSingle, "Fog color");
    d.addParamFloat("color_mult", 0.1f, kParamSingle, "Fog color multiplier");
    d.addParamFloat("ior", 1.0f, kParamSingle, "The IOR for the volume");
    d.addParamFloat("bias", 0.0f, kParamSingle, "Bias for the fogging distance");
  }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    for (int c = 0; c < 3; ++c) {
      double v = std::pow(double(color[c]), double(color_mult));
      // A negative or unusable colour lets nothing through.
      if (!(v >= 0.0)) v = 0.0;
      if (v > double(std::numeric_limits<float>::max())) v = double(std::numeric_limits<float>::max());
      color[c] = float(v);
    }
    bias = bias > 0.0f ? 1.0f / (1.0f + bias) : 1.0f - bias;
    // A bias that leaves no usable exponent (NaN, or an infinite one) falls
    // back to the plain distance.
    if (!std::isfinite(bias)) bias = 1.0f;
  }

  // The exponent of the transmission over the distance x.
  double exponent(double x) const {
    if (!(x > 0.0)) return 0.0;
    return std::pow(x, double(bias));
  }
  Color transmission(double x) const {
    const double p = exponent(x);
    return Color(channelTransmission(color.r, p), channelTransmission(color.g, p), channelTransmission(color.b, p));
  }

  void sampleVolume(LumoContext &rc) override { writeAttenuation(rc, (rc.hit.point - rc.rayOrigin).length()); }
  float getIOR(LumoContext &) override { return ior; }
  float getMaxTransmission(LumoContext &) override { return color.maxComponent(); }

 protected:
  void writeAttenuation(LumoContext &rc, float length) const {
    const Color t = transmission(length);
    rc.result.color = Color(0.0f);
    rc.result.transparency = t;
    rc.result.alpha = Color::whiteComplement(t);
    rc.result.alphaTransparency = t;
  }

 public:
  // Bound fields, in the parameter order.
  Color color{0.5f};
  float color_mult = 0.1f;
  float ior = 1.0f;
  float bias = 0.0f;
};

// ---------------------------------------------------------------------------
// The white BRDF that environment fog hands the light queries: a white
// Lambert lobe around the scattering direction (the context's normal) that
// lets nothing through.
class MyWhiteBRDF : public BRDFSampler, public BSDFSampler {
 public:
  Color getDiffuseColor(Color &lightMult) override {
    Color c = lightMult;
    lightMult = Color(0.0f);
    return c;
  }
  Color getLightMult(Color &lightMult) override { return getDiffuseColor(lightMult); }
  Color eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed, float, int flags) override {
    Color out(0.0f);
    if (flags & 1) {
      float k = dot(dir, rc.N);
      if (!(k > 0.0f)) k = 0.0f;
      out = light * k;
    }
    light = Color(0.0f);
    lightUnshadowed = Color(0.0f);
    return out;
  }
  void traceForward(LumoContext &rc, int doDiffuse) override {
    rc.result.color = doDiffuse ? rc.evalDiffuse(this) : Color(0.0f);
    rc.result.transparency = Color(0.0f);
    rc.result.alphaTransparency = Color(0.0f);
    rc.result.alpha = Color(1.0f);
  }
  Color getTransparency(LumoContext &) override { return Color(0.0f); }
  LumoContext *getNewContext(LumoContext &, int &, int) override { return nullptr; }
  float setupContext(LumoContext &, LumoContext &, float, int) override { return 0.0f; }
  BRDFSampler *getBRDF(BSDFSide side) override { return side == BSDF_SIDE_FRONT ? this : nullptr; }
};

class VolumeScatterFog;

// One scattering sample of a segment: a scattering distance along the
// segment (exponential in the fog's largest unit transmission), a direction
// from the phase lobe around the ray, and the light that arrives there from
// that direction.
class ScatterSampler : public AdaptiveColorSampler {
 public:
  ScatterSampler(const Vector &segment, float length, const VolumeScatterFog &fog, int environment)
      : segment_(segment), length_(length), fog_(fog), environment_(environment) {}
  Color sampleOnce(LumoContext &rc, LumoContext *sub, float s, int sampleIndex) override;
  void scale(float) override {}

 private:
  Vector segment_;
  float length_;
  const VolumeScatterFog &fog_;
  int environment_;
};

class VolumeScatterFog : public VolumeFog {
 public:
  explicit VolumeScatterFog(LumoPluginDesc *desc) : VolumeFog(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("subdivs", &subdivs);
    paramList_->setParamCache("scatter_levels", &scatter_levels);
    paramList_->setParamCache("light_mult", &light_mult);
    paramList_->setParamCache("thickness", &thickness);
    paramList_->setParamCache("scatter_coeff", &scatter_coeff);
    paramList_->setParamCache("scatter_direction", &scatter_direction);
    paramList_->setParamCache("environment_fog", &environment_fog);
  }

  static void addParams(LumoParameterListDesc &d) {
    VolumeFog::addParams(d);
    d.addParamInt("subdivs", 8, kParamSingle, "Subdivs for the scattering samples");
    d.addParamFloat("thickness", 1e18f, kParamSingle, "Maximum distance to trace into the objects");
    d.addParamFloat("light_mult", 1.0f, kParamSingle, "Multiplier for the sss effect");
    d.addParamFloat("scatter_coeff", 0.0f, kParamSingle,
                    "Scatter coefficient (0.0 is full scattering; 1.0 is purely directional)");
    d.addParamFloat("scatter_direction", 1.0f, kParamSingle,
                    "Scatter direction (0.0 is forward away from the viewer; 1.0 is backward towards the viewer)");
    d.addParamInt("scatter_levels", 1, kParamSingle, "Maximum number of scattering bounces");
    d.addParamBool("environment_fog", 0, kParamSingle,
                   "true if this is environment fog and false if it is inside an object");
  }

  void frameBegin(LumoRenderer *renderer) override {
    VolumeFog::frameBegin(renderer);
    maxTransmission = color.maxComponent();
    logMaxTransmission = maxTransmission > 0.9999f ? 0.0f : std::log(maxTransmission);
  }

  void sampleVolume(LumoContext &rc) override {
    const Vector segment = rc.hit.point - rc.rayOrigin;
    const float length = segment.length();
    writeAttenuation(rc, length);
    if (!(maxTransmission <= 0.9999f) || scatterLevel(rc) >= scatter_levels || (rc.rayFlags & RAYFLAG_SHADOW))
      return;
    const int n = rc.rayKind == RAYMODE_ESTIMATE ? 0 : subdivs * subdivs;
    LumoContext *sub = rc.newSpawnContext(kScatterRayKind, Color(1.0f), kScatterRayFlags, -rc.unitDir);
    if (!sub) return;
    ScatterSampler sampler(segment, length, *this, environment_fog);
    const Color scattered = sampleAdaptive(sampler, rc, sub, n, kScatterSamplerId);
    rc.result.color += scattered;
    sub->releaseContext();
  }

  // The scattering bounces on the context's path: the contexts from this
  // one up to the camera that gather scattered light.
  static int scatterLevel(const LumoContext &rc) {
    int level = 0;
    for (const LumoContext *c = &rc; c; c = c->parentContext)
      if (c->rayKind == kScatterRayKind && (c->rayFlags & kScatterRayFlags) == kScatterRayFlags) ++level;
    return level;
  }

  // Bound fields, in the order of the object.
  int subdivs = 8;
  int scatter_levels = 1;
  float light_mult = 1.0f;
  float thickness = 1e18f;
  float scatter_coeff = 0.0f;
  float scatter_direction = 1.0f;
  int environment_fog = 0;
  // The frame's largest unit transmission and its logarithm.
  float maxTransmission = 1.0f;
  float logMaxTransmission = 0.0f;
};

Color ScatterSampler::sampleOnce(LumoContext &rc, LumoContext *sub, float s, int) {
  if (!sub) return Color(0.0f);
  const VolumeScatterFog &f = fog_;
  // The scattering distance: exponential in the largest unit transmission.
  // A fog that lets nothing through scatters where the segment begins.
  const float u2 = getAdaptiveValue(*sub, 2);
  if (!(u2 > 0.0f)) return Color(0.0f);
  float d = std::log(u2) / f.logMaxTransmission;
  if (!(d >= 0.0f)) d = 0.0f;
  if (d > f.thickness || d > length_) return Color(0.0f);

  // The weight: the transmission to the scattering point over the density
  // it was drawn with, in logarithms so that neither underflows.
  //
  // With a bias above 0 the transmission falls slower than the density, so
  // the weight grows with the distance: as the transmission is at most 1,
  // it is at most light_mult / u2. It is capped at light_mult x 2^24, which
  // changes only the draws with u2 below 2^-24 (fewer than one in 16
  // million: beyond what a render averages, such a sample is a lone bright
  // speck whatever its weight), and never above 1e30, so that the light it
  // carries (up to some 1e8) still makes a finite colour and a sum of
  // samples. Every other draw keeps its exact weight.
  constexpr double kMaxRelativeWeight = 16777216.0;  // 2^24
  constexpr double kMaxWeight = 1e30;
  const double maxWeight = std::min(std::fabs(double(f.light_mult)) * kMaxRelativeWeight, kMaxWeight);
  const double p = f.exponent(d);
  const double drawn = d > 0.0f ? double(f.logMaxTransmission) * d : 0.0;
  Color w;
  for (int c = 0; c < 3; ++c) {
    const double lc = p > 0.0 ? (f.color[c] > 0.0f ? p * std::log(double(f.color[c])) : -HUGE_VAL) : 0.0;
    double v = double(f.light_mult) * std::exp(lc - drawn);
    if (std::isnan(v)) v = 0.0;
    w[c] = float(std::max(-maxWeight, std::min(v, maxWeight)));
  }

  // The direction: a cosine-power lobe around the ray, backward (towards
  // the viewer) for the share scatter_direction of the samples.
  const float u1 = getAdaptiveValue(*sub, 1);
  const float phi = 6.2831855f * u1;
  const float sd = f.scatter_direction;
  const float k = 1.0f / (f.scatter_coeff + 1.0f);
  const bool forward = s > sd || !(sd > 0.0f);
  float cosTheta = forward ? std::pow((s - sd) / (1.0f - sd), k) : std::pow(s / sd, k);
  if (!(cosTheta >= 0.0f)) cosTheta = 0.0f;
  if (cosTheta > 1.0f) cosTheta = 1.0f;
  const float sinTheta = std::sqrt(1.0f - cosTheta * cosTheta);
  Vector local(std::cos(phi) * sinTheta, std::sin(phi) * sinTheta, cosTheta);
  if (!forward) local = -local;

  const Vector r = rc.unitDir;
  Vector a = cross(r, Vector(0.643782f, 0.98432f, 0.324632f));
  if (a.lengthSqr() < 1e-12f) a = cross(r, Vector(0.432902f, 0.43223f, 0.908953f));
  a = normalize(a);
  const Vector b = normalize(cross(r, a));
  const Vector dir = a * local.x + b * local.y + r * local.z;

  const Vector point = rc.rayOrigin + segment_ * (length_ > 0.0f ? d / length_ : 0.0f);
  sub->rayOrigin = point;
  sub->startOrigin = point;
  // The point lies inside the volume, on no surface: no face is skipped.
  sub->skipFaceId = 0;
  const Color savedWeight = sub->rayWeight;
  sub->rayWeight = savedWeight * w;

  Color light(0.0f);
  if (environment_) {
    IntersectionData is;
    is.point = point;
    is.distance = length_ > 0.0f ? d / length_ : 0.0;
    is.normal = dir;
    is.faceNormal = dir;
    is.faceIndex = 0;
    sub->setRayResult(HITKIND_NOPROJECT, &is, 0);
    LumoGlobalLightManager *manager = getGlobalLightManager(*sub);
    MyWhiteBRDF white;
    Color direct(0.0f), indirect(0.0f);
    manager->getDirectLight(direct, *sub, &white);
    manager->getIndirectLight(indirect, *sub);
    light = direct + indirect;
  } else {
    sub->traceUnitRay(Ray(point, dir), 0.0, LUMO_RAY_FAR);
    light = sub->traceResult.color;
  }
  sub->rayWeight = savedWeight;
  return light * w;
}

PluginDescList gDescs;
TypeDesc<VolumeFog> gFogDesc(gDescs, VOLUME_FOG_ID, "VolumeFog", EXT_VOLUMETRIC, VolumeFog::addParams);
TypeDesc<VolumeScatterFog> gScatterFogDesc(gDescs, VOLUME_SCATTER_FOG_ID, "VolumeScatterFog", EXT_VOLUMETRIC,
                                           VolumeScatterFog::addParams);
LibDesc gLib("VolumeFog", "Volumetric simple and scattering fog plugins for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
