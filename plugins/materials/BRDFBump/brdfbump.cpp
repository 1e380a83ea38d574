// lumo_BRDFBump: a bump or normal map over another BRDF ("base_brdf"). The
// base's samplers are made with the bumped shading normal in place and
// wrapped in bump samplers that show it the same normal whenever it works
// with the context (materials/bump.h).
//
// Parameters of "BRDFBump" (type, default, unit: meaning):
//   base_brdf          plug-in        none  -  Base BRDF
//   bump_tex_color     texture        none  -  Bump texture
//   bump_tex_float     float texture  none  -  Bump texture
//   bump_tex_mult      float          1     -  Bump amount
//   bump_tex_mult_tex  float texture  none  -  Bump amount texture
//   bump_tex           plug-in        none  -  Bump texture; this is deprecated, use bump_tex_color or bump_tex_float
//   bump_shadows       bool           0     -  true to offset the surface shading point, in addition to the normal
//   map_type           int            0     -  The type of the map - bump or normal in any of four coord. spaces
//   normal_uvwgen      plug-in        none  -  The uvw generator for the normal map texture
#include "lumo/renderer.h"
#include "materials/bsdfbase.h"
#include "materials/bump.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class BRDFBump : public LumoBSDF {
 public:
  explicit BRDFBump(LumoPluginDesc *desc) : LumoBSDF(desc), samplers(static_cast<BSDFInterface *>(this)) {
    if (!paramList_) return;
    paramList_->setParamCache("base_brdf", &base_brdf);
    paramList_->setParamCache("bump_tex_color", &bump_tex_color);
    paramList_->setParamCache("bump_tex_float", &bump_tex_float);
    paramList_->setParamCache("bump_tex_mult", &bump_tex_mult);
    paramList_->setParamCache("bump_tex_mult_tex", &bump_tex_mult_tex);
    paramList_->setParamCache("bump_shadows", &bump_shadows);
    paramList_->setParamCache("bump_tex", &bump_tex);
    paramList_->setParamCache("map_type", &map_type);
    paramList_->setParamCache("normal_uvwgen", &normal_uvwgen);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("base_brdf", EXT_BSDF, kParamSingle, "Base BRDF");
    d.addParamTexture("bump_tex_color", kParamSingle, "Bump texture");
    d.addParamTextureFloat("bump_tex_float", kParamSingle, "Bump texture");
    d.addParamFloat("bump_tex_mult", 1.0f, kParamSingle, "Bump amount");
    d.addParamTextureFloat("bump_tex_mult_tex", kParamSingle, "Bump amount texture");
    d.addParamPlugin("bump_tex", 0, kParamSingle,
                     "Bump texture; this is deprecated, use bump_tex_color or bump_tex_float");
    d.addParamBool("bump_shadows", 0, kParamSingle,
                   "true to offset the surface shading point, in addition to the normal");
    d.addParamInt("map_type", 0, kParamSingle, "The type of the map - bump or normal in any of four coord. spaces");
    d.addParamPlugin("normal_uvwgen", EXT_UVWGEN, kParamSingle, "The uvw generator for the normal map texture");
  }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    record.amount = bump_tex_mult;
    record.offsetFlag = bump_shadows;
    record.mapType = map_type;
    record.baseBSDF = base_brdf ? static_cast<BSDFInterface *>(base_brdf->getInterface(EXT_BSDF)) : nullptr;
    record.colorTex = bump_tex_color;
    record.floatTex = bump_tex_float;
    if (bump_tex) {
      record.colorTex = static_cast<TextureInterface *>(bump_tex->getInterface(EXT_TEXTURE));
      record.floatTex = static_cast<TextureFloatInterface *>(bump_tex->getInterface(EXT_TEXTURE_FLOAT));
    }
    record.amountTex = bump_tex_mult_tex;
    record.uvwgen = normal_uvwgen;
    samplers.setThreadCount(renderer ? renderer->getNumThreads() : 0);
  }
  void frameEnd(LumoRenderer *) override { samplers.freeAll(); }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override { return samplers.newBSDF(rc, flags, record); }
  void deleteBSDF(LumoContext &rc, BSDFSampler *s) override { samplers.deleteBSDF(rc, s); }

  PluginBase *base_brdf = nullptr;
  TextureInterface *bump_tex_color = nullptr;
  TextureFloatInterface *bump_tex_float = nullptr;
  float bump_tex_mult = 1.0f;
  TextureFloatInterface *bump_tex_mult_tex = nullptr;
  int bump_shadows = 0;
  PluginBase *bump_tex = nullptr;
  int map_type = 0;
  PluginBase *normal_uvwgen = nullptr;
  BumpRecord record;
  BumpSamplers samplers;
};

PluginDescList gDescs;
TypeDesc<BRDFBump> gDesc(gDescs, 0x7782CBFA, "BRDFBump", EXT_BSDF, BRDFBump::addParams);
LibDesc gLib("BRDFBump", "Bump-map BRDF plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
