// lumo_MtlAlphaContribution: shades exactly as its base material and only
// scales what the surface gives to the alpha channel. The base's sampler is
// the single layer of a layered sampler whose forward trace multiplies the
// traced alpha and alpha transparency by a factor: a float texture's value,
// else a colour texture's mean (each times the texture multiplier), else the
// plain alpha. Shadow rays are not affected.
//
// Parameters of "MtlAlphaContribution" (type, default, unit: meaning):
//   base_mtl        plug-in  none  -  the material that should have its alpha contribution altered
//   alpha_tex       texture  none  -  a float or color texture to be used to determine contribution multiplier
//   alpha_tex_mult  float    1     -  multiplier to be applied to alpha texture, if present
//   alpha           float    1     -  the alpha multiplier to be used if no texture is provided
#include "lumo/renderer.h"
#include "lumo/shade.h"
#include "materials/layered.h"
#include "materials/material.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class LayeredBSDFAlphaContribution : public MakerLayeredBSDF {
 public:
  TextureInterface *colorTex = nullptr;
  TextureFloatInterface *floatTex = nullptr;
  float texMult = 1.0f;
  float alpha = 1.0f;

  float factor(LumoContext &rc) const {
    if (floatTex) return floatTex->getTexFloat(rc) * texMult;
    if (colorTex) {
      const AColor c = colorTex->getTexColor(rc);
      return (c.color.r + c.color.g + c.color.b) / 3.0f * texMult;
    }
    return alpha;
  }
  void traceForward(LumoContext &rc, int doDiffuse) override {
    LayeredBSDF::traceForward(rc, doDiffuse);
    const float m = factor(rc);
    rc.result.alpha *= m;
    rc.result.alphaTransparency *= m;
  }
  int wantsLight() override { return 1; }
};

class MtlAlphaContribution : public LumoMaterial {
 public:
  explicit MtlAlphaContribution(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("base_mtl", &base_mtl);
    paramList_->setParamCache("alpha_tex", &alpha_tex);
    paramList_->setParamCache("alpha_tex_mult", &alpha_tex_mult);
    paramList_->setParamCache("alpha", &alpha);
  }
  ~MtlAlphaContribution() override { pool.freeAll(); }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("base_mtl", EXT_MATERIAL, kParamSingle,
                     "the material that should have its alpha contribution altered");
    d.addParamTexture("alpha_tex", kParamSingle,
                      "a float or color texture to be used to determine contribution multiplier");
    d.addParamFloat("alpha_tex_mult", 1.0f, kParamSingle, "multiplier to be applied to alpha texture, if present");
    d.addParamFloat("alpha", 1.0f, kParamSingle, "the alpha multiplier to be used if no texture is provided");
  }

  void renderBegin(LumoRenderer *renderer) override { pool.setThreadCount(renderer ? renderer->getNumThreads() : 0); }
  void renderEnd(LumoRenderer *) override { pool.freeAll(); }
  // The bound fields at the frame's time, the base's interfaces and the
  // texture's float and colour interfaces.
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    material = base_mtl ? static_cast<MaterialInterface *>(base_mtl->getInterface(EXT_MATERIAL)) : nullptr;
    bsdf = base_mtl ? static_cast<BSDFInterface *>(base_mtl->getInterface(EXT_BSDF)) : nullptr;
    floatTex = alpha_tex ? static_cast<TextureFloatInterface *>(alpha_tex->getInterface(EXT_TEXTURE_FLOAT)) : nullptr;
    colorTex = alpha_tex ? static_cast<TextureInterface *>(alpha_tex->getInterface(EXT_TEXTURE)) : nullptr;
  }

  void shade(LumoContext &rc) override { shadeStandard(rc); }
  int getSurfaceTag(LumoContext &rc) override { return material ? material->getSurfaceTag(rc) : 0; }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    if (!bsdf) return nullptr;
    BSDFSampler *base = bsdf->newBSDF(rc, flags);
    if (!base) return nullptr;
    CachedBRDF<LayeredBSDFAlphaContribution> *s = pool.acquire(rc);
    if (!s) {
      bsdf->deleteBSDF(rc, base);
      return nullptr;
    }
    s->floatTex = floatTex;
    s->colorTex = colorTex;
    s->texMult = alpha_tex_mult;
    s->alpha = alpha;
    s->beginLayers(rc, 1, Color(0.0f));
    s->setLayer(0, bsdf, base, Color(0.0f));
    return static_cast<BSDFSampler *>(s);
  }
  // The base's sampler goes back to the interface that made it.
  void deleteBSDF(LumoContext &rc, BSDFSampler *sampler) override {
    if (!sampler) return;
    auto *s = static_cast<CachedBRDF<LayeredBSDFAlphaContribution> *>(sampler);
    s->releaseLayers(rc);
    pool.release(rc, s);
  }

  PluginBase *base_mtl = nullptr;
  PluginBase *alpha_tex = nullptr;
  float alpha_tex_mult = 1.0f;
  float alpha = 1.0f;
  MaterialInterface *material = nullptr;
  BSDFInterface *bsdf = nullptr;
  TextureFloatInterface *floatTex = nullptr;
  TextureInterface *colorTex = nullptr;
  SamplerPool<LayeredBSDFAlphaContribution> pool;
};

PluginDescList gDescs;
TypeDesc<MtlAlphaContribution> gDesc(gDescs, 0x77A211E5, "MtlAlphaContribution", EXT_MATERIAL,
                                     MtlAlphaContribution::addParams);
LibDesc gLib("MtlAlphaContribution",
             "A material that augments the alpha contribution of those objects it is applied to", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
