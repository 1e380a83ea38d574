// lumo_BRDFDiffuse: the Lambertian BRDF for ordinary materials
// ("BRDFDiffuse") and the diffuse layer of translucent materials
// ("BRDFDiffuse_forSSS", which shows a back colour to the rays marked for
// it). Cosine-weighted GI rays: density 2 cos(theta), and eval answers
// filter x light x 0.5 x d, so an unweighted eval is filter x light x cos.
#include <algorithm>
#include <cmath>

#include "lumo/shade.h"
#include "materials/bsdfbase.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

// The ray flag of the rays that see a translucent material's back colour.
constexpr int RAYFLAG_BACK_COLOR = 0x800000;

class MyDiffuseBRDF : public BRDFSampler, public BSDFSampler {
 public:
  Color filter;
  Color transparency;
  int weighted = 0;
  int sideSelection = 1;
  Vector U, V, N;
  int backSideHit = 0;

  // Every field the operations read (the frame is built by getNewContext).
  void setup(LumoContext &rc, const Color &color, const Color &transp, int sideSel) {
    transparency = transp;
    filter = color * Color::whiteComplement(transp);
    weighted = getLightWeighting(rc);
    sideSelection = sideSel;
    backSideHit = rc.backSide ? 1 : 0;
    U = V = Vector();
    N = rc.N;
  }

  Color getDiffuseColor(Color &lightMult) override {
    const Color c = filter * lightMult;
    lightMult *= transparency;
    return c;
  }
  Color getLightMult(Color &lightMult) override { return getDiffuseColor(lightMult); }
  Color eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed, float p, int flags) override {
    Color r(0.0f);
    if (flags & BRDF_COMPONENT_DIFFUSE) {
      const float c = std::max(0.0f, dot(rc.N, dir));
      float d = 2.0f * c;
      if (weighted) d = d * misWeight(p, d);
      r = filter * light * (0.5f * d);
    }
    light *= transparency;
    lightUnshadowed *= transparency;
    return r;
  }
  void traceForward(LumoContext &rc, int doDiffuse) override {
    rc.result.transparency = transparency;
    rc.result.alpha = Color::whiteComplement(transparency);
    rc.result.alphaTransparency = transparency;
    rc.result.color = doDiffuse ? filter * rc.evalDiffuse(this) : Color(0.0f);
  }
  Color getTransparency(LumoContext &) override { return transparency; }
  LumoContext *getNewContext(LumoContext &rc, int &samplerId, int doDiffuse) override {
    if (!doDiffuse || rc.backSide) return nullptr;
    N = rc.N;
    LumoContext *nrc = newCosineContext(rc, filter, N, U, V);
    if (nrc) samplerId = int(0x894032AC);
    return nrc;
  }
  float setupContext(LumoContext &rc, LumoContext &nrc, float u, int) override {
    return setupCosineRay(rc, nrc, u, U, V, N);
  }
  BRDFSampler *getBRDF(BSDFSide side) override {
    return samplerAnswersSide(sideSelection, backSideHit, side) ? this : nullptr;
  }
};

// The translucent layer's sampler: the same operations, its own set-up.
class MyDiffuseBRDF_forSSS : public MyDiffuseBRDF {};

class BRDFDiffuse : public SimpleBSDF<MyDiffuseBRDF> {
 public:
  explicit BRDFDiffuse(LumoPluginDesc *desc) : SimpleBSDF(desc) { p.bind(paramList_); }
  static void addParams(LumoParameterListDesc &d) { LayerColorParams::addRows(d); }
  void initSampler(LumoContext &rc, MyDiffuseBRDF &s, int flags) override {
    s.setup(rc, p.evalColor(rc), p.evalTransparency(rc), (flags & 1) ? 0 : 1);
  }
  LayerColorParams p;
};

class BRDFDiffuse_forSSS : public SimpleBSDF<MyDiffuseBRDF_forSSS> {
 public:
  explicit BRDFDiffuse_forSSS(LumoPluginDesc *desc) : SimpleBSDF(desc) {
    p.bind(paramList_);
    if (paramList_) paramList_->setParamCache("back_color", &back_color);
  }
  static void addParams(LumoParameterListDesc &d) {
    LayerColorParams::addRows(d);
    d.addParamTexture("back_color", kParamSingle, "Color on the back sides of the material");
  }
  // The multipliers act as blend weights here, not as texture factors.
  void initSampler(LumoContext &rc, MyDiffuseBRDF_forSSS &s, int) override {
    Color c = evalTexColor(rc, p.color_tex, p.color, 1.0f, p.color_tex_mult);
    Color t = evalTexColor(rc, p.transparency_tex, p.transparency, 1.0f, p.transparency_tex_mult);
    if (rc.rayFlags & RAYFLAG_BACK_COLOR) {
      c = evalTexColor(rc, back_color, Color(1.0f), 1.0f, 1.0f);
      t = Color(0.0f);
    }
    s.setup(rc, c, t, 0);
  }
  LayerColorParams p;
  TextureInterface *back_color = nullptr;
};

PluginDescList gDescs;
TypeDesc<BRDFDiffuse_forSSS> gSSSDesc(gDescs, 0x77A08B37, "BRDFDiffuse_forSSS", EXT_BSDF,
                                      BRDFDiffuse_forSSS::addParams);
TypeDesc<BRDFDiffuse> gDiffuseDesc(gDescs, 0x77742B0D, "BRDFDiffuse", EXT_BSDF, BRDFDiffuse::addParams);
LibDesc gLib("BRDFDiffuse", "Diffuse BRDFs for regular and sss materials", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
