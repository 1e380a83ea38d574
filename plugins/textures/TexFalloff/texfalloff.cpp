// lumo_TexFalloff: a blend from the white colour (surface seen edge on) to
// the black colour (surface facing the viewer) by the cosine of the angle
// between the shading normal and the view direction.
//
// Parameters of "TexFalloff" (type, default, unit: meaning):
//   white_color  colour  (1, 1, 1)  -  white color for falloff
//   black_color  colour  (0, 0, 0)  -  black color for falloff
#include "materials/plugindesc.h"
#include "textures/commontexture.h"
#include "textures/falloff.h"

using namespace LmUtils;

namespace {

class TexFalloff : public LumoTexture {
 public:
  explicit TexFalloff(LumoPluginDesc *desc) : LumoTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("black_color", &black_);
    paramList_->setParamCache("white_color", &white_);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamColor("white_color", Color(1, 1, 1), kParamSingle, "white color for falloff");
    d.addParamColor("black_color", Color(0, 0, 0), kParamSingle, "black color for falloff");
  }

  AColor getTexColor(LumoContext &rc) override {
    const float c0 = falloffCosine(rc);
    const float c = c0 > 0.0f ? (c0 < 1.0f ? c0 : 1.0f) : 0.0f;  // a NaN counts as 0
    return AColor(black_ * c + white_ * (1.0f - c), 1.0f);
  }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    eitherBounds(nullptr, AColor(white_, 1.0f), nullptr, AColor(black_, 1.0f), lower, upper);
  }

 private:
  Color black_{0, 0, 0}, white_{1, 1, 1};
};

PluginDescList gDescs;
TypeDesc<TexFalloff> gDesc(gDescs, 200701111006ull, "TexFalloff", EXT_TEXTURE, TexFalloff::addParams);
LibDesc gLib("TexFalloff", "Falloff texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
