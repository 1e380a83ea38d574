// lumo_MtlMaterialID: a base material that also writes a fixed colour into
// the material-id render channel of the camera sample it is seen in.
//
// Parameters of "MtlMaterialID" (type, default, unit: meaning):
//   base_mtl           plug-in  none       -  The base material
//   material_id_color  colour   (0, 0, 0)  -  The material id color
#include "lumo/channels.h"
#include "materials/material.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class MtlMaterialID : public LumoMaterial {
 public:
  explicit MtlMaterialID(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("base_mtl", &base_mtl);
    paramList_->setParamCache("material_id_color", &material_id_color);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("base_mtl", EXT_MATERIAL, kParamSingle, "The base material");
    d.addParamColor("material_id_color", Color(0.0f), kParamSingle, "The material id color");
  }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    baseMaterial = base_mtl ? static_cast<MaterialInterface *>(base_mtl->getInterface(EXT_MATERIAL)) : nullptr;
    baseBSDF = base_mtl ? static_cast<BSDFInterface *>(base_mtl->getInterface(EXT_BSDF)) : nullptr;
  }

  // Without a base material only the channel is written; the context keeps
  // the result it had.
  void shade(LumoContext &rc) override {
    if (baseMaterial) baseMaterial->shade(rc);
    if (rc.result.channels) rc.result.channels->addColor(RENDER_ELEMENT_MATERIAL_ID, material_id_color);
  }
  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    return baseBSDF ? baseBSDF->newBSDF(rc, flags) : nullptr;
  }
  void deleteBSDF(LumoContext &rc, BSDFSampler *sampler) override {
    if (baseBSDF && sampler) baseBSDF->deleteBSDF(rc, sampler);
  }

  MaterialInterface *baseMaterial = nullptr;
  BSDFInterface *baseBSDF = nullptr;
  Color material_id_color{0.0f};
  PluginBase *base_mtl = nullptr;
};

PluginDescList gDescs;
TypeDesc<MtlMaterialID> gDesc(gDescs, 0x77B41398, "MtlMaterialID", EXT_MATERIAL, MtlMaterialID::addParams);
LibDesc gLib("MtlMaterialID", "Material with material id information", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
