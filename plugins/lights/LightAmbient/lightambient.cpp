// lumo_LightAmbient: a constant, unshadowed light that reaches every shading
// point along its own shading normal and feeds only the diffuse part of the
// BRDF.
//
// Parameters of "LightAmbient" (type, default, unit: meaning):
//   color         colour     (1, 1, 1)  -            colour of the light, reaching every point's diffuse part along
//                                                    its shading normal, without shadows
//   transform     transform  identity   -            the light's frame (kept; the ambient light does not use it)
//   shadowBias    float      0          scene units  kept; the ambient light casts no shadows
//   decay         float      2          -            kept; the ambient light does not fall off
//   ambientShade  float      1          -            kept; the ambient light does not use it
//   enabled       bool       1          -            0: the light gives no light (and no photons)
#include "lights/lightbase.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class AmbientLight : public LumoLight {
 public:
  explicit AmbientLight(LumoPluginDesc *desc) : LumoLight(desc) {
    bind("color", &color);
    bind("transform", &transform);
    bind("shadowBias", &shadowBias);
    bind("decay", &decay);
    bind("ambientShade", &ambientShade);
    bind("enabled", &enabled);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamColor("color", Color(1.0f));
    d.addParamTransform("transform", Transform());
    d.addParamFloat("shadowBias", 0.0f);
    d.addParamFloat("decay", 2.0f);
    d.addParamFloat("ambientShade", 1.0f);
    d.addParamBool("enabled", 1, kParamSingle, kLightEnabledText);
  }

  Color &getLight(Color &out, LumoContext &rc, BRDFSampler *brdf, IrradSample *is) override {
    out = Color(0.0f);
    if (!enabled || is || !brdf) return out;
    Color L = color, L0 = color;
    out = brdf->eval(rc, rc.N, L, L0, DENSITY_CERTAIN, BRDF_COMPONENT_DIFFUSE);
    return out;
  }

  Color color{1.0f};
  Transform transform;
  float shadowBias = 0.0f;
  float decay = 2.0f;
  float ambientShade = 1.0f;
  int enabled = 1;
};

PluginDescList gDescs;
TypeDesc<AmbientLight> gDesc(gDescs, 2005040516, "LightAmbient", EXT_LIGHT, AmbientLight::addParams);
LibDesc gLib("LightAmbient", "Ambient light plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
