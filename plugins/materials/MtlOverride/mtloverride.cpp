// lumo_MtlOverride: up to five materials chosen by the kind of ray that hits
// the surface: a base material for camera and other rays, and optional
// replacements for GI, reflection, refraction and shadow rays. A slot counts
// as present when its plug-in offers a BSDF.
//
// Parameters of "MtlOverride" (type, default, unit: meaning):
//   base_mtl     plug-in  none  -  The normal material (visible to the camera)
//   gi_mtl       plug-in  none  -  The gi material
//   reflect_mtl  plug-in  none  -  The reflection material
//   refract_mtl  plug-in  none  -  The refraction material
//   shadow_mtl   plug-in  none  -  The shadow material
#include "lumo/renderer.h"
#include "materials/material.h"
#include "materials/plugindesc.h"
#include "materials/samplermakers.h"

using namespace LmUtils;

namespace {

class MtlOverride : public LumoMaterial {
 public:
  enum { kBase = 0, kGI, kReflect, kRefract, kShadow, kSlots };

  explicit MtlOverride(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (!paramList_) return;
    for (int i = 0; i < kSlots; ++i) paramList_->setParamCache(kNames[i], &slot[i]);
  }
  static void addParams(LumoParameterListDesc &d) {
    for (int i = 0; i < kSlots; ++i) d.addParamPlugin(kNames[i], EXT_MATERIAL, kParamSingle, kTexts[i]);
  }

  void renderBegin(LumoRenderer *renderer) override { makers.setThreadCount(renderer ? renderer->getNumThreads() : 0); }
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    for (int i = 0; i < kSlots; ++i) {
      bsdf[i] = slot[i] ? static_cast<BSDFInterface *>(slot[i]->getInterface(EXT_BSDF)) : nullptr;
      material[i] = slot[i] ? static_cast<MaterialInterface *>(slot[i]->getInterface(EXT_MATERIAL)) : nullptr;
    }
  }
  void frameEnd(LumoRenderer *) override { makers.clear(); }
  void renderEnd(LumoRenderer *) override { makers.clear(); }

  // The slot for the context's ray.
  int select(const LumoContext &rc) const {
    const int flags = rc.rayFlags;
    if ((flags & RAYFLAG_SHADOW) && bsdf[kShadow]) return kShadow;
    int s = kBase;
    if ((flags & RAYFLAG_INDIRECT) || rc.giDepth > 0)
      s = kGI;
    else if (flags & RAYFLAG_REFLECT)
      s = kReflect;
    else if (flags & RAYFLAG_REFRACT)
      s = kRefract;
    return bsdf[s] ? s : kBase;
  }

  void shade(LumoContext &rc) override {
    if (MaterialInterface *m = material[select(rc)])
      m->shade(rc);
    else
      rc.result.setInvisible();
  }
  BSDFSampler *newBSDF(LumoContext &rc, int flags) override { return makers.newFrom(rc, bsdf[select(rc)], flags); }
  // The sampler goes back to the slot that made it, not to the slot the
  // context would select now.
  void deleteBSDF(LumoContext &rc, BSDFSampler *sampler) override {
    makers.giveBack(rc, sampler, [&] { return bsdf[select(rc)]; });
  }

  PluginBase *slot[kSlots] = {};
  BSDFInterface *bsdf[kSlots] = {};
  MaterialInterface *material[kSlots] = {};
  SamplerMakers makers;

 private:
  static constexpr const char *kNames[kSlots] = {"base_mtl", "gi_mtl", "reflect_mtl", "refract_mtl", "shadow_mtl"};
  static constexpr const char *kTexts[kSlots] = {
      "The normal material (visible to the camera)", "The gi material", "The reflection material",
      "The refraction material", "The shadow material"};
};

PluginDescList gDescs;
TypeDesc<MtlOverride> gDesc(gDescs, 0x77A0B2A7, "MtlOverride", EXT_MATERIAL, MtlOverride::addParams);
LibDesc gLib("MtlOverride", "Material switcher for GI/reflection/refraction/shadow rays", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
