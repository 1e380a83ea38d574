// lumo_MtlDoubleSided: one base material on both sides of a surface. A hit
// on the back side is shown as a front-side hit of the base material: the
// context is turned over (flipContextSide) around every call into the base
// material and into the sampler it made for that hit.
//
// Parameters of "MtlDoubleSided" (type, default, unit: meaning):
//   base_mtl  plug-in  none  -  Base material
#include "lumo/renderer.h"
#include "materials/material.h"
#include "materials/plugindesc.h"
#include "materials/samplerpool.h"

using namespace LmUtils;

namespace {

// The base material's sampler of one hit; on a back-side hit it was made on
// the turned context, and the context is turned the same way whenever the
// base evaluates light or traces.
class BackSideBSDF : public BRDFSampler, public BSDFSampler {
 public:
  int back = 0;                        // the hit was on the back side
  BRDFSampler *baseBRDF = nullptr;     // set by getBRDF
  BSDFSampler *baseBSDF = nullptr;     // the base material's sampler
  BSDFInterface *baseMaker = nullptr;  // the interface that made it

  // The base is asked for the side of the context it was made on (the
  // other side on a back-side hit), then for the side asked: samplers that
  // go by the context's back-side flag answer the first, those that go by
  // the geometric side (back-side and flip flags together) the second.
  BRDFSampler *getBRDF(BSDFSide side) override {
    baseBRDF = nullptr;
    if (!baseBSDF) return nullptr;
    if (back) baseBRDF = baseBSDF->getBRDF(side == BSDF_SIDE_BACK ? BSDF_SIDE_FRONT : BSDF_SIDE_BACK);
    if (!baseBRDF) baseBRDF = baseBSDF->getBRDF(side);
    return baseBRDF ? static_cast<BRDFSampler *>(this) : nullptr;
  }

  Color eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed, float lightDensity,
             int flags) override {
    if (!baseBRDF) return Color(0.0f);
    ContextTurn turn(rc, back);
    return baseBRDF->eval(rc, dir, light, lightUnshadowed, lightDensity, flags);
  }
  void traceForward(LumoContext &rc, int doDiffuse) override {
    if (!baseBRDF) {
      rc.result.setOpaqueBlack();
      return;
    }
    ContextTurn turn(rc, back);
    baseBRDF->traceForward(rc, doDiffuse);
  }
  Color getDiffuseColor(Color &lightMult) override {
    return baseBRDF ? baseBRDF->getDiffuseColor(lightMult) : Color(0.0f);
  }
  Color getLightMult(Color &lightMult) override { return baseBRDF ? baseBRDF->getLightMult(lightMult) : Color(0.0f); }
  void multiplyLight(float k) override {
    if (baseBRDF) baseBRDF->multiplyLight(k);
  }
  void lightFinished(int lightIndex) override {
    if (baseBRDF) baseBRDF->lightFinished(lightIndex);
  }
  int wantsLight() override { return baseBRDF ? baseBRDF->wantsLight() : 0; }
  int getNumSamples(LumoContext &rc, int doDiffuse) override {
    return baseBRDF ? baseBRDF->getNumSamples(rc, doDiffuse) : 0;
  }
  Color getTransparency(LumoContext &rc) override { return baseBRDF ? baseBRDF->getTransparency(rc) : Color(0.0f); }
  LumoContext *getNewContext(LumoContext &rc, int &samplerId, int doDiffuse) override {
    return baseBRDF ? baseBRDF->getNewContext(rc, samplerId, doDiffuse) : nullptr;
  }
  float setupContext(LumoContext &rc, LumoContext &nrc, float u, int sampleIndex) override {
    return baseBRDF ? baseBRDF->setupContext(rc, nrc, u, sampleIndex) : 0.0f;
  }
  Vector getDiffuseNormal(LumoContext &rc) override { return LmUtils::getDiffuseNormal(rc); }
};

class MtlDoubleSided : public LumoMaterial {
 public:
  explicit MtlDoubleSided(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (paramList_) paramList_->setParamCache("base_mtl", &base_mtl);
  }
  ~MtlDoubleSided() override { pool.freeAll(); }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("base_mtl", EXT_MATERIAL, kParamSingle, "Base material");
  }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    material = base_mtl ? static_cast<MaterialInterface *>(base_mtl->getInterface(EXT_MATERIAL)) : nullptr;
    bsdf = base_mtl ? static_cast<BSDFInterface *>(base_mtl->getInterface(EXT_BSDF)) : nullptr;
    pool.setThreadCount(renderer ? renderer->getNumThreads() : 0);
  }
  void frameEnd(LumoRenderer *) override { pool.freeAll(); }

  void shade(LumoContext &rc) override {
    if (!material) {
      setOpaqueBlackResult(rc);
      return;
    }
    ContextTurn turn(rc, rc.backSide);
    material->shade(rc);
  }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    if (!bsdf) return nullptr;
    const int back = rc.backSide ? 1 : 0;
    BSDFSampler *s;
    {
      ContextTurn turn(rc, back);
      s = bsdf->newBSDF(rc, flags);
    }
    if (!s) return nullptr;
    CachedBRDF<BackSideBSDF> *w = pool.acquire(rc);
    if (!w) {
      ContextTurn turn(rc, back);
      bsdf->deleteBSDF(rc, s);
      return nullptr;
    }
    w->back = back;
    w->baseBSDF = s;
    w->baseBRDF = nullptr;
    w->baseMaker = bsdf;
    return static_cast<BSDFSampler *>(w);
  }
  // The base sampler goes back to the interface that made it, on the
  // context turned as it was made.
  void deleteBSDF(LumoContext &rc, BSDFSampler *sampler) override {
    if (!sampler) return;
    auto *w = static_cast<CachedBRDF<BackSideBSDF> *>(sampler);
    if (w->baseMaker && w->baseBSDF) {
      ContextTurn turn(rc, w->back);
      w->baseMaker->deleteBSDF(rc, w->baseBSDF);
    }
    w->baseBSDF = nullptr;
    w->baseBRDF = nullptr;
    w->baseMaker = nullptr;
    pool.release(rc, w);
  }

  PluginBase *base_mtl = nullptr;
  MaterialInterface *material = nullptr;
  BSDFInterface *bsdf = nullptr;
  SamplerPool<BackSideBSDF> pool;
};

PluginDescList gDescs;
TypeDesc<MtlDoubleSided> gDesc(gDescs, 0x7782FC69, "MtlDoubleSided", EXT_MATERIAL, MtlDoubleSided::addParams);
LibDesc gLib("MtlDoubleSided", "Double-sided material plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
