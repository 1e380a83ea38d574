// lumo_MtlRenderStats: a base material made visible or invisible per kind
// of ray, with an overall visibility that turns a partly visible surface
// partly transparent. Samplers always come from the base material.
//
// Parameters of "MtlRenderStats" (type, default, unit: meaning):
//   base_mtl                plug-in  none  -  Base material
//   camera_visibility       bool     1     -  0: camera rays see through the object
//   reflections_visibility  bool     1     -  0: the object does not show in reflections
//   refractions_visibility  bool     1     -  0: the object does not show through refractions
//   gi_visibility           bool     1     -  0: GI rays pass the object
//   shadows_visibility      bool     1     -  0: the object casts no shadows
//   visibility              float    1     -  Overall visibility
#include "lumo/channels.h"
#include "materials/material.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class MtlRenderStats : public LumoMaterial {
 public:
  explicit MtlRenderStats(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("base_mtl", &base_mtl);
    paramList_->setParamCache("camera_visibility", &camera_visibility);
    paramList_->setParamCache("reflections_visibility", &reflections_visibility);
    paramList_->setParamCache("refractions_visibility", &refractions_visibility);
    paramList_->setParamCache("gi_visibility", &gi_visibility);
    paramList_->setParamCache("shadows_visibility", &shadows_visibility);
    paramList_->setParamCache("visibility", &visibility);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("base_mtl", 0, kParamSingle, "Base material");
    d.addParamBool("camera_visibility", 1);
    d.addParamBool("reflections_visibility", 1);
    d.addParamBool("refractions_visibility", 1);
    d.addParamBool("gi_visibility", 1);
    d.addParamBool("shadows_visibility", 1);
    d.addParamFloat("visibility", 1.0f, kParamSingle, "Overall visibility");
  }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    baseMaterial = base_mtl ? static_cast<MaterialInterface *>(base_mtl->getInterface(EXT_MATERIAL)) : nullptr;
    baseBSDF = base_mtl ? static_cast<BSDFInterface *>(base_mtl->getInterface(EXT_BSDF)) : nullptr;
  }

  void shade(LumoContext &rc) override {
    const int flags = rc.rayFlags;
    auto has = [flags](int bits) { return (flags & bits) == bits; };
    float a = visibility;
    const bool cameraRay = (flags & RAYFLAG_COLOR) && rc.rayDepth == 0;
    if ((!camera_visibility && cameraRay) || (!reflections_visibility && has(RAYFLAG_COLOR | RAYFLAG_REFLECT)) ||
        (!refractions_visibility && has(RAYFLAG_COLOR | RAYFLAG_REFRACT)) ||
        (!gi_visibility && has(RAYFLAG_COLOR | RAYFLAG_GI)))
      a = 0.0f;
    if ((!shadows_visibility && (flags & RAYFLAG_SHADOW)) || !(a >= 1e-6f)) {
      rc.result.setInvisible();
      return;
    }
    if (baseMaterial) {
      const Color weight = rc.rayWeight;
      rc.rayWeight *= a;
      baseMaterial->shade(rc);
      rc.rayWeight = weight;
    } else {
      rc.result.setOpaqueBlack();
    }
    if (a >= 0.999999f) return;
    ShadeResult &r = rc.result;
    r.color *= a;
    r.transparency *= a;
    r.alpha *= a;
    r.alphaTransparency *= a;
    if (r.channels) r.channels->scaleColors(Color(a));
    r.transparency += Color(1.0f - a);
    r.alphaTransparency += Color(1.0f - a);
  }
  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    return baseBSDF ? baseBSDF->newBSDF(rc, flags) : nullptr;
  }
  void deleteBSDF(LumoContext &rc, BSDFSampler *sampler) override {
    if (baseBSDF && sampler) baseBSDF->deleteBSDF(rc, sampler);
  }

  PluginBase *base_mtl = nullptr;
  int camera_visibility = 1;
  int reflections_visibility = 1;
  int refractions_visibility = 1;
  int gi_visibility = 1;
  int shadows_visibility = 1;
  float visibility = 1.0f;
  MaterialInterface *baseMaterial = nullptr;
  BSDFInterface *baseBSDF = nullptr;
};

PluginDescList gDescs;
TypeDesc<MtlRenderStats> gDesc(gDescs, 0x77A0B885, "MtlRenderStats", EXT_MATERIAL, MtlRenderStats::addParams);
LibDesc gLib("MtlRenderStats", "Render stats material plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
