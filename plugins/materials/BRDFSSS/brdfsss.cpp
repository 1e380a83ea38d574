// lumo_BRDFSSS: a translucency layer. On a front-side hit it looks into the
// object: rays go inward through the surface, and what is found where they
// leave the object within `thickness` is averaged; inside a volume a ray can
// scatter once on the way. On a back-side hit it is a diffuse layer lit from
// behind with the translucency colour, and gathers what lies outside.
//
// Parameters of "BRDFSSS" (type, default, unit: meaning):
//   color                  colour         (1, 1, 1)  -            the layer's colour (its reflection or refraction
//                                                                 filter, or the diffuse colour)
//   color_tex              texture        none       -            texture of the colour: base x (1 - alpha) + texture
//                                                                 x color_tex_mult
//   color_tex_mult         float          1          -            factor on color_tex
//   translucency           colour         (1, 1, 1)  -            colour of the light scattered inside the object
//   translucency_tex       texture        none       -            texture of the translucency, blended like color_tex
//   translucency_tex_mult  float          1          -            factor on translucency_tex
//   glossiness             float          0          -            glossiness of the surface's refraction (0: fully
//                                                                 diffuse entry)
//   glossiness_tex         float texture  none       -            texture of glossiness: (1 - alpha) x base + texture
//                                                                 x multiplier
//   glossiness_tex_mult    float          1          -            factor on glossiness_tex
//   subdivs                int            8          -            scattering samples at a shading point: their square
//   thickness              float          1e+18      scene units  longest distance traced into the object
//   scatter_coeff          float          0          -            0 scatters evenly in all directions, 1 only along
//                                                                 the ray
//   scatter_direction      float          1          -            0 scatters forward, away from the viewer; 1
//                                                                 backward, towards the viewer
#include <algorithm>
#include <cmath>

#include "lumo/channels.h"
#include "lumo/dmc.h"
#include "lumo/light.h"
#include "lumo/shade.h"
#include "lumo/volume.h"
#include "materials/bsdfbase.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

constexpr float kPi = 3.14159265358979f;
// The sampler identifier of the inward rays' sequence.
constexpr int kTranslucentSamplerId = 0xC78342;
// Kind and flags of the inward rays.
constexpr int kInwardRayKind = 5;
constexpr int kInwardRayFlags = 0x9004;
constexpr int kTraceClearedFlag = 0x8000;

struct TranslucentParams {
  int directional = 0;
  float exponent = 0.0f;
  float threshold = 0.0f;  // the same value as the exponent
  float thickness = 1e18f;
  VolumetricInterface *volume = nullptr;
  float volumeMultiplier = 1.0f;
  float scatterCoeff = 0.0f;
  float scatterDirection = 1.0f;
};

// The lobe exponent of a glossiness: -1 (one straight ray) above 0.9999.
float lobeExponent(float glossiness) {
  if (glossiness > 0.9999f) return -1.0f;
  return 1.0f / std::pow(1.0f - glossiness, 3.5f) - 1.0f;
}

// The inward sampling of one hit, run by the core's adaptive sampler.
class TranslucentSampler : public AdaptiveColorSampler {
 public:
  Color accumulator{0.0f};
  Color filter;
  Vector U2, V2, D;       // cosine frame
  Vector U1, V1, minusN;  // lobe frame
  Vector sideNormal;
  const TranslucentParams *params = nullptr;
  Vector straight;
  int tracePending = 1;
  float exitDistance = 0.0f;
  Color exitColor{0.0f};
  float p = 1.0f, lnp = 0.0f;
  int backSideHit = 0;

  Color sampleOnce(LumoContext &rc, LumoContext *sub, float u, int sampleIndex) override {
    float weight = 1.0f;
    return sample(rc, sub, u, sampleIndex, weight);
  }
  void scale(float k) override { accumulator *= k; }

  Color sample(LumoContext &rc, LumoContext *sub, float u, int, float &weight) override {
    LumoContext &nrc = *sub;
    const float u1 = getAdaptiveValue(nrc, 1), u2 = getAdaptiveValue(nrc, 2), u3 = getAdaptiveValue(nrc, 3),
                u4 = getAdaptiveValue(nrc, 4);
    const TranslucentParams &tp = *params;
    Vector w;
    if (!tp.directional) {
      w = minusN;
    } else if (u2 >= tp.threshold) {
      const float s = (u2 - tp.threshold) / (1.0f - tp.threshold);
      const float phi = 2.0f * kPi * u3, r = std::sqrt(std::max(0.0f, 1.0f - s));
      w = -(U2 * (std::cos(phi) * r) + V2 * (std::sin(phi) * r) + D * std::sqrt(std::max(0.0f, s)));
    } else {
      const float ct = std::pow(u2 / tp.threshold, 1.0f / (tp.exponent + 1.0f));
      const float st = std::sqrt(std::max(0.0f, 1.0f - ct * ct)), phi = 2.0f * kPi * u3;
      w = U1 * (std::cos(phi) * st) + V1 * (std::sin(phi) * st) + minusN * ct;
    }
    if (dot(w, sideNormal) > 0.0f) {
      weight = 0.0f;
      return Color(0.0f);
    }
    if (backSideHit) {
      if (!getShadeSettings(rc).giOn) return Color(0.0f);
      nrc.traceRay(rc.hit.point, w, 0.0, LUMO_RAY_FAR);
      const Color c = nrc.traceResult.color;
      accumulator += c;
      return c;
    }
    nrc.rayDiffs = RayDifferentials();
    if (tp.directional || tracePending) {
      const int flags = nrc.rayFlags;
      nrc.rayFlags &= ~kTraceClearedFlag;
      if (nrc.traceRay(rc.hit.point, w, 0.0, double(tp.thickness)) && nrc.hitKind) {
        exitDistance = (nrc.hit.point - rc.hit.point).length();
        exitColor = nrc.traceResult.color;
      } else {
        exitDistance = tp.thickness;
        exitColor = Color(0.0f);
      }
      nrc.rayFlags = flags;
      tracePending = 0;
    }
    Color value = exitColor;
    if (!(p > 1.0f) && !(lnp > -1e-6f)) {
      const float s = std::log(std::max(u4, 1e-30f)) / lnp;
      if (!(s > exitDistance)) {
        value = scatter(rc, nrc, u, u1, s, w);
      } else {
        // The traced ray ran inside the volume, which already dimmed the exit
        // colour; this branch is taken with probability p^exitDistance, so
        // that share is given back (as the scattered branch divides by p^s).
        // Here u4 < p^exitDistance, so the division stays finite.
        value = exitColor / std::pow(p, exitDistance);
      }
    }
    accumulator += value;
    return value * filter;
  }

 private:
  // One scattering event at distance s along w.
  Color scatter(LumoContext &rc, LumoContext &nrc, float u, float u1, float s, const Vector &w) {
    const TranslucentParams &tp = *params;
    const float sd = tp.scatterDirection, X = 1.0f / (tp.scatterCoeff + 1.0f);
    float ct, tangential = 1.0f;
    if (u > sd) {
      ct = std::pow((u - sd) / (1.0f - sd), X);
    } else {
      ct = -std::pow(sd > 0.0f ? u / sd : 0.0f, X);
      tangential = -1.0f;
    }
    const float st = std::sqrt(std::max(0.0f, 1.0f - ct * ct)), phi = 2.0f * kPi * u1;
    const Vector dir = (U1 * (std::cos(phi) * st) + V1 * (std::sin(phi) * st)) * tangential + minusN * ct;
    const Vector P = rc.hit.point + w * s;
    // The ray starts inside, off the surface: it may meet the surface it
    // entered through again.
    const int skip = nrc.skipFaceId;
    nrc.skipFaceId = 0;
    nrc.traceRay(P, dir, 0.0, LUMO_RAY_FAR);
    nrc.skipFaceId = skip;
    const Color traced = nrc.traceResult.color;
    if (!tp.volume) return traced;
    nrc.hit.point = rc.hit.point;
    tp.volume->sampleVolume(nrc);
    return nrc.result.transparency * tp.volumeMultiplier / std::pow(p, s) * traced;
  }
};

class SSSBRDF : public BRDFSampler, public BSDFSampler {
 public:
  TranslucentParams params;
  Color color;
  Color translucency;
  int subdivs = 8;
  int backSideHit = 0;

  Color getDiffuseColor(Color &lightMult) override {
    const Color c = translucency * lightMult;
    lightMult = Color(0.0f);
    return c;
  }
  Color getLightMult(Color &lightMult) override { return getDiffuseColor(lightMult); }
  Color eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed, float p, int flags) override {
    Color r(0.0f);
    if (backSideHit && (flags & BRDF_COMPONENT_DIFFUSE)) {
      const float c = std::max(0.0f, dot(rc.N, dir));
      float d = 2.0f * c;
      if (getLightWeighting(rc)) d = d * misWeight(p, d);
      r = translucency * light * (0.5f * d);
    }
    light = Color(0.0f);
    lightUnshadowed = Color(0.0f);
    return r;
  }
  void traceForward(LumoContext &rc, int doDiffuse) override;
  Color getTransparency(LumoContext &) override { return Color(0.0f); }
  Color getOpacity(LumoContext &, const Color &) override { return Color(1.0f); }
  LumoContext *getNewContext(LumoContext &, int &, int) override { return nullptr; }
  float setupContext(LumoContext &, LumoContext &, float, int) override { return 0.0f; }
  // The side the sampler was made for (the hit side).
  BRDFSampler *getBRDF(BSDFSide side) override { return int(side) == backSideHit ? this : nullptr; }
  // The back is the translucency lit through the surface.
  int shadesOwnBackSide() override { return backSideHit; }
};

void SSSBRDF::traceForward(LumoContext &rc, int) {
  // The shading normal on the side the ray came from (the core leaves it on
  // the geometric side of back-side hits): -N points through the surface.
  const Vector N = backSideHit ? -rc.N : rc.N;
  LumoContext *nrc = rc.newSpawnContext(kInwardRayKind, color, kInwardRayFlags, -N);
  const bool noSamples = (rc.rayFlags & RAYFLAG_INDIRECT) || rc.rayKind == RAYMODE_ESTIMATE;
  const int n = noSamples ? 0 : subdivs * subdivs;

  TranslucentSampler ts;
  ts.filter = color;
  ts.D = backSideHit ? -getDiffuseNormal(rc) : getDiffuseNormal(rc);
  buildNormalFrame(ts.D, ts.U2, ts.V2);
  ts.minusN = -N;
  buildNormalFrame(ts.minusN, ts.U1, ts.V1);
  ts.sideNormal = backSideHit ? -rc.hit.faceNormal : rc.hit.faceNormal;
  ts.params = &params;
  ts.straight = -N;
  ts.backSideHit = backSideHit;
  if (params.volume) {
    ts.p = params.volume->getMaxTransmission(rc);
    ts.lnp = std::log(ts.p);
  }
  if (nrc && n > 0) sampleAdaptive(ts, rc, nrc, n, kTranslucentSamplerId);
  const Color result = ts.accumulator * color;
  if (nrc) nrc->releaseContext();

  rc.result.color = result;
  rc.result.transparency = Color(0.0f);
  rc.result.alpha = Color(1.0f);
  rc.result.alphaTransparency = Color(0.0f);
  if (RenderChannelSet *channels = rc.result.channels) {
    if (channels->hasChannel(RENDER_ELEMENT_REFRACTION)) channels->setColor(RENDER_ELEMENT_REFRACTION, result);
    if (channels->hasChannel(RENDER_ELEMENT_REFRACTION_FILTER))
      channels->setColor(RENDER_ELEMENT_REFRACTION_FILTER, color);
    if (channels->hasChannel(RENDER_ELEMENT_RAW_REFRACTION))
      channels->setColor(RENDER_ELEMENT_RAW_REFRACTION, ts.accumulator);
  }
}

class BRDFSSS : public SimpleBSDF<SSSBRDF> {
 public:
  explicit BRDFSSS(LumoPluginDesc *desc) : SimpleBSDF(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("color", &color);
    paramList_->setParamCache("color_tex", &color_tex);
    paramList_->setParamCache("color_tex_mult", &color_tex_mult);
    paramList_->setParamCache("translucency", &translucency);
    paramList_->setParamCache("translucency_tex", &translucency_tex);
    paramList_->setParamCache("translucency_tex_mult", &translucency_tex_mult);
    paramList_->setParamCache("glossiness", &glossiness);
    paramList_->setParamCache("glossiness_tex", &glossiness_tex);
    paramList_->setParamCache("glossiness_tex_mult", &glossiness_tex_mult);
    paramList_->setParamCache("subdivs", &subdivs);
    paramList_->setParamCache("thickness", &thickness);
    paramList_->setParamCache("scatter_coeff", &scatter_coeff);
    paramList_->setParamCache("scatter_direction", &scatter_direction);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamColor("color", Color(1.0f));
    d.addParamTexture("color_tex");
    d.addParamFloat("color_tex_mult", 1.0f);
    d.addParamColor("translucency", Color(1.0f));
    d.addParamTexture("translucency_tex");
    d.addParamFloat("translucency_tex_mult", 1.0f);
    d.addParamFloat("glossiness", 0.0f);
    d.addParamTextureFloat("glossiness_tex");
    d.addParamFloat("glossiness_tex_mult", 1.0f);
    d.addParamInt("subdivs", 8);
    d.addParamFloat("thickness", 1e18f);
    d.addParamFloat("scatter_coeff", 0.0f);
    d.addParamFloat("scatter_direction", 1.0f);
  }

  void initSampler(LumoContext &rc, SSSBRDF &s, int) override {
    Color c = evalTexColor(rc, color_tex, color, color_tex_mult, 1.0f);
    const float g = evalTexFloat(rc, glossiness_tex, glossiness, glossiness_tex_mult, 1.0f);
    const Color t = evalTexColor(rc, translucency_tex, translucency, translucency_tex_mult, 1.0f);
    TranslucentParams &p = s.params;
    p.exponent = lobeExponent(g);
    p.directional = p.exponent != -1.0f ? 1 : 0;
    p.threshold = p.exponent;
    p.thickness = thickness;
    p.volume = asVolume(rc.hit.volume);
    p.volumeMultiplier = 1.0f;
    p.scatterCoeff = scatter_coeff;
    p.scatterDirection = scatter_direction;
    for (int i = 0; i < 3; ++i) c[i] = std::min(1.0f, std::max(0.0f, c[i]));
    s.color = c;
    s.backSideHit = rc.backSide ? 1 : 0;
    s.translucency = s.backSideHit ? t : Color(0.0f);
    s.subdivs = subdivs;
  }

  Color color{1.0f};
  TextureInterface *color_tex = nullptr;
  float color_tex_mult = 1.0f;
  Color translucency{1.0f};
  TextureInterface *translucency_tex = nullptr;
  float translucency_tex_mult = 1.0f;
  float glossiness = 0.0f;
  TextureFloatInterface *glossiness_tex = nullptr;
  float glossiness_tex_mult = 1.0f;
  int subdivs = 8;
  float thickness = 1e18f;
  float scatter_coeff = 0.0f;
  float scatter_direction = 1.0f;
};

PluginDescList gDescs;
TypeDesc<BRDFSSS> gDesc(gDescs, 0x7791518D, "BRDFSSS", EXT_BSDF, BRDFSSS::addParams);
LibDesc gLib("BRDFSSS", "SSS BRDF plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
