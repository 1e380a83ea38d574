// lumo_BRDFLight: an emissive layer (the core's LightBSDF): it shows a
// colour of its own, reflects nothing, spawns no rays and passes the light
// its transparency lets through.
//
// Parameters of "BRDFLight" (type, default, unit: meaning):
//   color                  acolour  (1, 1, 1, 1)  -  the layer's colour (its reflection or refraction filter, or the
//                                                    diffuse colour)
//   color_tex              texture  none          -  texture of the colour: base x (1 - alpha) + texture x
//                                                    color_tex_mult
//   color_tex_mult         float    1             -  factor on color_tex
//   intensity              float    1             -  The self-illumination intensity
//   transparency           acolour  (0, 0, 0, 1)  -  how much of the light the layer lets through to the layers below
//                                                    (white: all)
//   transparency_tex       texture  none          -  texture of the transparency, blended like color_tex
//   transparency_tex_mult  float    1             -  factor on transparency_tex
//   doubleSided            bool     0             -  If false, the light color is black for back-facing surfaces
#include "materials/bsdfbase.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class BRDFLight : public SimpleBSDF<LightBSDF> {
 public:
  explicit BRDFLight(LumoPluginDesc *desc) : SimpleBSDF(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("color", &color);
    paramList_->setParamCache("color_tex", &color_tex);
    paramList_->setParamCache("color_tex_mult", &color_tex_mult);
    paramList_->setParamCache("intensity", &intensity);
    paramList_->setParamCache("transparency", &transparency);
    paramList_->setParamCache("transparency_tex", &transparency_tex);
    paramList_->setParamCache("transparency_tex_mult", &transparency_tex_mult);
    paramList_->setParamCache("doubleSided", &doubleSided);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamAColor("color", AColor(Color(1.0f), 1.0f), kParamSingle, "The self-illumination color");
    d.addParamTexture("color_tex", kParamSingle, "The self-illumination color texture");
    d.addParamFloat("color_tex_mult", 1.0f, kParamSingle, "The self-illumination color texture multiplier");
    d.addParamFloat("intensity", 1.0f, kParamSingle, "The self-illumination intensity");
    d.addParamAColor("transparency", AColor(Color(0.0f), 1.0f), kParamSingle, "Transparency of the BRDF");
    d.addParamTexture("transparency_tex", kParamSingle, "Transparency texture of the BRDF");
    d.addParamFloat("transparency_tex_mult", 1.0f, kParamSingle, "Transparency texture multiplier");
    d.addParamBool("doubleSided", 0, kParamSingle, "If false, the light color is black for back-facing surfaces");
  }
  void initSampler(LumoContext &rc, LightBSDF &s, int) override {
    const Color c = evalTexColor(rc, color_tex, color.color, color_tex_mult, 1.0f) * intensity;
    const Color t = evalTexColor(rc, transparency_tex, transparency.color, transparency_tex_mult, 1.0f);
    s.init(rc, c, t, doubleSided ? 1 : 0, nullptr);
  }

  AColor color{Color(1.0f), 1.0f};
  TextureInterface *color_tex = nullptr;
  float color_tex_mult = 1.0f;
  float intensity = 1.0f;
  AColor transparency{Color(0.0f), 1.0f};
  TextureInterface *transparency_tex = nullptr;
  float transparency_tex_mult = 1.0f;
  int doubleSided = 0;
};

PluginDescList gDescs;
TypeDesc<BRDFLight> gDesc(gDescs, 0x77836E15, "BRDFLight", EXT_BSDF, BRDFLight::addParams);
LibDesc gLib("BRDFLight", "Self-illumination BRDF plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
