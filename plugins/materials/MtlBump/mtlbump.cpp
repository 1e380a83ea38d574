// lumo_MtlBump: a height bump over a whole base material ("base_mtl"). The
// base material's BSDF is wrapped by the bump machinery (materials/bump.h)
// and the material shades through that wrapped BSDF; without a texture or
// amount it is the base material itself.
//
// Parameters of "MtlBump" (type, default, unit: meaning):
//   base_mtl        plug-in        none  -  Base material
//   bump_tex_color  texture        none  -  Bump texture
//   bump_tex_float  float texture  none  -  Bump texture
//   bump_tex_mult   float          1     -  Bump amount
//   bump_tex        plug-in        none  -  Bump texture; this is deprecated, use bump_tex_color or bump_tex_float
//                                           instead
//   bump_shadows    bool           0     -  true to offset the surface shading point, in addition to the normal
#include <cmath>

#include "lumo/renderer.h"
#include "materials/bump.h"
#include "materials/material.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class MtlBump : public LumoMaterial {
 public:
  explicit MtlBump(LumoPluginDesc *desc) : LumoMaterial(desc), samplers(static_cast<BSDFInterface *>(this)) {
    if (!paramList_) return;
    paramList_->setParamCache("base_mtl", &base_mtl);
    paramList_->setParamCache("bump_tex_color", &bump_tex_color);
    paramList_->setParamCache("bump_tex_float", &bump_tex_float);
    paramList_->setParamCache("bump_tex_mult", &bump_tex_mult);
    paramList_->setParamCache("bump_shadows", &bump_shadows);
    paramList_->setParamCache("bump_tex", &bump_tex);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("base_mtl", EXT_MATERIAL, kParamSingle, "Base material");
    d.addParamTexture("bump_tex_color", kParamSingle, "Bump texture");
    d.addParamTextureFloat("bump_tex_float", kParamSingle, "Bump texture");
    d.addParamFloat("bump_tex_mult", 1.0f, kParamSingle, "Bump amount");
    d.addParamPlugin("bump_tex", 0, kParamSingle,
                     "Bump texture; this is deprecated, use bump_tex_color or bump_tex_float instead");
    d.addParamBool("bump_shadows", 0, kParamSingle,
                   "true to offset the surface shading point, in addition to the normal");
  }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    material = base_mtl ? static_cast<MaterialInterface *>(base_mtl->getInterface(EXT_MATERIAL)) : nullptr;
    record.mapType = BUMP_MAP_HEIGHT;
    record.amount = bump_tex_mult;
    record.offsetFlag = bump_shadows;
    record.baseBSDF = base_mtl ? static_cast<BSDFInterface *>(base_mtl->getInterface(EXT_BSDF)) : nullptr;
    record.colorTex = bump_tex_color;
    record.floatTex = bump_tex_float;
    if (bump_tex) {
      record.colorTex = static_cast<TextureInterface *>(bump_tex->getInterface(EXT_TEXTURE));
      record.floatTex = static_cast<TextureFloatInterface *>(bump_tex->getInterface(EXT_TEXTURE_FLOAT));
    }
    record.amountTex = nullptr;
    record.uvwgen = nullptr;
    samplers.setThreadCount(renderer ? renderer->getNumThreads() : 0);
  }
  void frameEnd(LumoRenderer *) override { samplers.freeAll(); }

  void shade(LumoContext &rc) override {
    if (!material) {
      setOpaqueBlackResult(rc);
      return;
    }
    // The magnitude decides here, the signed amount in the BSDF: a negative
    // amount shades the base BSDF unbumped through the standard steps. A
    // base without a BSDF, or no sampler to be had, shades as no base.
    if ((record.colorTex || record.floatTex) && std::fabs(record.amount) >= 1e-12f) {
      if (!shadeStandard(rc)) setOpaqueBlackResult(rc);
    } else
      material->shade(rc);
  }
  int getSurfaceTag(LumoContext &rc) override { return material ? material->getSurfaceTag(rc) : 0; }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override { return samplers.newBSDF(rc, flags, record); }
  void deleteBSDF(LumoContext &rc, BSDFSampler *s) override { samplers.deleteBSDF(rc, s); }

  PluginBase *base_mtl = nullptr;
  TextureInterface *bump_tex_color = nullptr;
  TextureFloatInterface *bump_tex_float = nullptr;
  float bump_tex_mult = 1.0f;
  int bump_shadows = 0;
  PluginBase *bump_tex = nullptr;
  MaterialInterface *material = nullptr;
  BumpRecord record;
  BumpSamplers samplers;
};

PluginDescList gDescs;
TypeDesc<MtlBump> gDesc(gDescs, 0x7782ACEA, "MtlBump", EXT_MATERIAL, MtlBump::addParams);
LibDesc gLib("MtlBump", "Bumped material plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
