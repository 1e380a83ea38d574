// lumo_BRDFDiffuse: the Lambertian BRDF for ordinary materials
// ("BRDFDiffuse") and the diffuse layer of translucent materials
// ("BRDFDiffuse_forSSS", which shows a back colour to the rays marked for
// it). Cosine-weighted GI rays: density 2 cos(theta), and eval answers
// filter x light x 0.5 x d, so an unweighted eval is filter x light x cos.
//
// Parameters of "BRDFDiffuse" (type, default, unit: meaning):
//   color                  colour   (1, 1, 1)  -  the layer's colour (its reflection or refraction filter, or the
//                                                 diffuse colour)
//   color_tex              texture  none       -  texture of the colour: base x (1 - alpha) + texture x
//                                                 color_tex_mult
//   color_tex_mult         float    1          -  factor on color_tex
//   transparency           colour   (0, 0, 0)  -  how much of the light the layer lets through to the layers below
//                                                 (white: all)
//   transparency_tex       texture  none       -  texture of the transparency, blended like color_tex
//   transparency_tex_mult  float    1          -  factor on transparency_tex
//
// Parameters of "BRDFDiffuse_forSSS" (type, default, unit: meaning):
//   color                  colour   (1, 1, 1)  -  the layer's colour (its reflection or refraction filter, or the
//                                                 diffuse colour)
//   color_tex              texture  none       -  texture of the colour: base x (1 - alpha) + texture x
//                                                 color_tex_mult
//   color_tex_mult         float    1          -  factor on color_tex
//   transparency           colour   (0, 0, 0)  -  how much of the light the layer lets through to the layers below
//                                                 (white: all)
//   transparency_tex       texture  none       -  texture of the transparency, blended like color_tex
//   transparency_tex_mult  float    1          -  factor on transparency_tex
//   back_color             texture  none       -  Color on the back sides of the material
#include <algorithm>
#include <cmath>

#include "lumo/shade.h"
#include "materials/bsdfbase.h"
#include "materials/layersamplers.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

// The ray flag of the rays that see a translucent material's back colour.
constexpr int RAYFLAG_BACK_COLOR = 0x800000;

// The translucent layer's sampler: the same operations, its own set-up.
class MyDiffuseBRDF_forSSS : public MyDiffuseBRDF {};

// Its sampler shades as the one layer of a stack would (no render
// channels, the transparency traced as getTransparency answers it, the ray
// weights untouched), so a layered material of this one layer shades with
// it in place of the stack.
class BRDFDiffuse : public SimpleBSDF<MyDiffuseBRDF>, public InPlaceLayerInterface {
 public:
  explicit BRDFDiffuse(LumoPluginDesc *desc) : SimpleBSDF(desc) { p.bind(paramList_); }
  static void addParams(LumoParameterListDesc &d) { LayerColorParams::addRows(d); }
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_BSDF_IN_PLACE)) return static_cast<InPlaceLayerInterface *>(this);
    return SimpleBSDF::getInterface(id);
  }
  PluginBase *getPlugin() override { return SimpleBSDF::getPlugin(); }
  void initSampler(LumoContext &rc, MyDiffuseBRDF &s, int flags) override {
    s.setup(rc, p.evalColor(rc), p.evalTransparency(rc), (flags & 1) ? 0 : 1);
  }
  int shadesAsOneLayer() override { return 1; }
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
