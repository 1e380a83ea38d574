// lumo_MtlQel2Sided: a front material and a back material that are fully
// independent: each hit is handed whole to the material of its side.
//
// Parameters of "MtlQel2Sided" (type, default, unit: meaning):
//   front         plug-in  none  -  the material for the surface on the same side as the normal
//   back          plug-in  none  -  the material for the side that is opposite the surface normal
//   force_1sided  bool     0     -  1 to make the sub-materials one-sided
#include "lumo/renderer.h"
#include "lumo/shade.h"
#include "materials/material.h"
#include "materials/plugindesc.h"
#include "materials/samplermakers.h"

using namespace LmUtils;

namespace {

class MtlQel2Sided : public LumoMaterial {
 public:
  struct Side {
    MaterialInterface *material = nullptr;
    BSDFInterface *bsdf = nullptr;
  };

  explicit MtlQel2Sided(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (paramList_) paramList_->setParamCache("force_1sided", &force_1sided);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("front", EXT_MATERIAL, kParamSingle,
                     "the material for the surface on the same side as the normal");
    d.addParamPlugin("back", EXT_MATERIAL, kParamSingle,
                     "the material for the side that is opposite the surface normal");
    d.addParamBool("force_1sided", 0, kParamSingle, "1 to make the sub-materials one-sided");
  }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    const double t = renderer ? renderer->getFrameTime() : 0.0;
    read(front, "front", t);
    read(back, "back", t);
    surfaceTag = newRenderIdentifier(renderer);
    makers.setThreadCount(renderer ? renderer->getNumThreads() : 0);
  }
  void frameEnd(LumoRenderer *) override { makers.clear(); }

  // A missing material leaves its side's hits unshaded.
  void shade(LumoContext &rc) override {
    if (MaterialInterface *m = sideOf(rc).material) m->shade(rc);
  }
  int getSurfaceTag(LumoContext &) override { return surfaceTag; }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override { return makers.newFrom(rc, sideOf(rc).bsdf, flags); }
  // The sampler goes back to the material that made it, whichever side the
  // context shows by now.
  void deleteBSDF(LumoContext &rc, BSDFSampler *sampler) override {
    makers.giveBack(rc, sampler, [&] { return sideOf(rc).bsdf; });
  }

  Side front, back;
  int force_1sided = 0;  // registered for the exporter; the sides are independent anyway
  SamplerMakers makers;
  int surfaceTag = 0;

 private:
  const Side &sideOf(const LumoContext &rc) const { return rc.backSide ? back : front; }
  void read(Side &side, const char *name, double t) {
    PluginBase *p = paramPlugin(paramList_, name, t);
    side.material = p ? static_cast<MaterialInterface *>(p->getInterface(EXT_MATERIAL)) : nullptr;
    side.bsdf = p ? static_cast<BSDFInterface *>(p->getInterface(EXT_BSDF)) : nullptr;
  }
};

PluginDescList gDescs;
TypeDesc<MtlQel2Sided> gDesc(gDescs, 0x7793703F, "MtlQel2Sided", EXT_MATERIAL, MtlQel2Sided::addParams);
LibDesc gLib("MtlQel2Sided",
             "Material with completely independent front and back sides - similar to how Qel treats 2-sided materials",
             gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
