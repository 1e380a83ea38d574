// lumo_BRDFGlass: the refraction layers of materials. "BRDFGlass" is clear
// glass: one refracted ray, or the mirror ray on total internal reflection.
// "BRDFGlassGlossy" is frosted glass: rays refracted through normals
// scattered by a Blinn lobe (or, at an IOR of 1, a Blinn lobe around the ray
// itself). Glass adds no direct light; it passes the light its transparency
// lets through and, with affect_shadows, tints shadow rays by its colour.
//
// Parameters of "BRDFGlassGlossy" (type, default, unit: meaning):
//   color                  colour         (1, 1, 1)  -  the layer's colour (its reflection or refraction filter, or
//                                                       the diffuse colour)
//   color_tex              texture        none       -  texture of the colour: base x (1 - alpha) + texture x
//                                                       color_tex_mult
//   color_tex_mult         float          1          -  factor on color_tex
//   transparency           colour         (0, 0, 0)  -  how much of the light the layer lets through to the layers
//                                                       below (white: all)
//   transparency_tex       texture        none       -  texture of the transparency, blended like color_tex
//   transparency_tex_mult  float          1          -  factor on transparency_tex
//   ior                    float          1.55       -  IOR for the glass; this is ignored if the surface has a
//                                                       volume shader (the volume IOR is used).
//   ior_tex                texture        none       -  texture of the index of refraction, blended like color_tex
//   ior_tex_mult           float          1          -  factor on ior_tex
//   cutoff                 float          0.01       -  reflections or refractions whose weight on the ray falls
//                                                       below this are not traced
//   affect_shadows         bool           0          -  1: shadow rays pass the glass tinted by its colour instead of
//                                                       being blocked
//   affect_alpha           bool           0          -  1: the glass lets the alpha of what is behind it through
//   trace_refractions      bool           1          -  0: no refraction rays (the glass lets everything through
//                                                       unbent)
//   glossiness             float          0.8        -  glossiness of the refraction (1: clear, lower: frosted)
//   glossiness_tex         float texture  none       -  texture of glossiness: (1 - alpha) x base + texture x
//                                                       multiplier
//   glossiness_tex_mult    float          1          -  factor on glossiness_tex
//   subdivs                int            8          -  samples of the glossy lobe at a shading point: their square
//
// Parameters of "BRDFGlass" (type, default, unit: meaning):
//   color                  colour   (1, 1, 1)  -  the layer's colour (its reflection or refraction filter, or the
//                                                 diffuse colour)
//   color_tex              texture  none       -  texture of the colour: base x (1 - alpha) + texture x
//                                                 color_tex_mult
//   color_tex_mult         float    1          -  factor on color_tex
//   transparency           colour   (0, 0, 0)  -  how much of the light the layer lets through to the layers below
//                                                 (white: all)
//   transparency_tex       texture  none       -  texture of the transparency, blended like color_tex
//   transparency_tex_mult  float    1          -  factor on transparency_tex
//   ior                    float    1.55       -  IOR for the glass; this is ignored if the surface has a volume
//                                                 shader (the volume IOR is used).
//   ior_tex                texture  none       -  texture of the index of refraction, blended like color_tex
//   ior_tex_mult           float    1          -  factor on ior_tex
//   cutoff                 float    0.01       -  reflections or refractions whose weight on the ray falls below this
//                                                 are not traced
//   affect_shadows         bool     0          -  1: shadow rays pass the glass tinted by its colour instead of being
//                                                 blocked
//   affect_alpha           bool     0          -  1: the glass lets the alpha of what is behind it through
//   trace_refractions      bool     1          -  0: no refraction rays (the glass lets everything through unbent)
#include <algorithm>
#include <cmath>

#include "lumo/renderer.h"
#include "lumo/shade.h"
#include "lumo/volume.h"
#include "materials/bsdfbase.h"
#include "materials/layersamplers.h"
#include "materials/glossy.h"
#include "materials/plugindesc.h"
#include "materials/refractdir.h"

using namespace LmUtils;

namespace {

constexpr float kTwoPi = 6.2831855f;

class GlossyGlassBRDF : public GlassBRDFBase {
 public:
  int sampleCount = 0;
  float exponent = -1.0f;
  Vector U, V, N;     // around the shading normal (built by getNewContext)
  Vector U2, V2, D;   // around the ray direction

  void setupGlossy(float glossiness, int subdivs) {
    sampleCount = subdivs * subdivs;
    exponent = glossyExponent(glossiness);
  }

  int getNumSamples(LumoContext &rc, int) override {
    if (tir || exponent < 0.0f || (rc.rayFlags & RAYFLAG_INDIRECT) || rc.rayKind == RAYMODE_ESTIMATE) return 0;
    return sampleCount;
  }
  LumoContext *getNewContext(LumoContext &rc, int &id, int doDiffuse) override {
    LumoContext *nrc = GlassBRDFBase::getNewContext(rc, id, doDiffuse);
    if (nrc) {
      N = rc.secondSide ? -rc.N : rc.N;
      buildNormalFrame(N, U, V);
      D = rc.unitDir;
      buildNormalFrame(D, U2, V2);
    }
    return nrc;
  }
  float setupContext(LumoContext &rc, LumoContext &nrc, float u, int) override {
    if (exponent < 0.0f || tir) {
      setRay(rc, nrc, direction);
      return 1.0f;
    }
    const float n = exponent;
    const float v = BRDFSampler::getDMCParam(rc, 1);
    const float cosT = std::pow(u, 1.0f / (n + 1.0f));
    const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
    const float phi = kTwoPi * v;
    const float hx = std::cos(phi) * sinT, hy = std::sin(phi) * sinT;
    Vector dir;
    if (std::fabs(ior - 1.0f) > 0.001f) {
      if (rc.rayDepth < getShadeSettings(rc).maxTraceDepth) {
        int t = 0;
        computeRefractDir(dir, rc.unitDir, U * hx + V * hy + N * cosT, ior, t);
        if (t) return 0.0f;
      } else {
        dir = rc.unitDir;
      }
    } else {
      dir = U2 * hx + V2 * hy + D * cosT;
    }
    // A scattered normal may bend the ray back to the side it came from:
    // such a direction is no transmitted ray.
    const Vector ng = rc.hit.faceNormal;
    if (!(dot(dir, ng) * dot(rc.unitDir, ng) > 0.0f)) return 0.0f;
    setRay(rc, nrc, dir);
    return 1.0f;
  }
  int rayKind() override { return 2; }
};

template <class T>
class BRDFGlassBase : public SimpleBSDF<T> {
 public:
  explicit BRDFGlassBase(LumoPluginDesc *desc) : SimpleBSDF<T>(desc) { params.bind(this->paramList_); }
  static void addParams(LumoParameterListDesc &d) { GlassParams::addRows(d); }
  GlassParams params;
};

class BRDFGlass : public BRDFGlassBase<GlassBRDF> {
 public:
  using BRDFGlassBase::BRDFGlassBase;
  void initSampler(LumoContext &rc, GlassBRDF &s, int) override { s.setup(rc, params); }
};

class BRDFGlassGlossy : public BRDFGlassBase<GlossyGlassBRDF> {
 public:
  explicit BRDFGlassGlossy(LumoPluginDesc *desc) : BRDFGlassBase(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("glossiness", &glossiness);
    paramList_->setParamCache("glossiness_tex", &glossiness_tex);
    paramList_->setParamCache("glossiness_tex_mult", &glossiness_tex_mult);
    paramList_->setParamCache("subdivs", &subdivs);
  }
  static void addParams(LumoParameterListDesc &d) {
    GlassParams::addRows(d);
    d.addParamFloat("glossiness", 0.8f);
    d.addParamTextureFloat("glossiness_tex");
    d.addParamFloat("glossiness_tex_mult", 1.0f);
    d.addParamInt("subdivs", 8);
  }
  void initSampler(LumoContext &rc, GlossyGlassBRDF &s, int) override {
    const float g = evalTexFloat(rc, glossiness_tex, glossiness, glossiness_tex_mult, 1.0f);
    s.setup(rc, params);
    s.setupGlossy(g, subdivs);
  }
  float glossiness = 0.8f;
  TextureFloatInterface *glossiness_tex = nullptr;
  float glossiness_tex_mult = 1.0f;
  int subdivs = 8;
};

PluginDescList gDescs;
TypeDesc<BRDFGlass> gGlassDesc(gDescs, 0x77744B79, "BRDFGlass", EXT_BSDF, BRDFGlass::addParams);
TypeDesc<BRDFGlassGlossy> gGlossyDesc(gDescs, 0x77931DB5, "BRDFGlassGlossy", EXT_BSDF, BRDFGlassGlossy::addParams);
LibDesc gLib("BRDFGlass", "Clear and frosted glass BRDFs for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
