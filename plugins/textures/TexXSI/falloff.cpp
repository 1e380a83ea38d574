// TexXSIFalloff: a front colour and a side colour mixed by how directly the
// ray meets the surface, |D . N| raised to the falloff exponent, each colour
// scaled by its own reflectivity. A plain colour texture: no common colour
// parameters, no mapping.
//
// Parameters of "TexXSIFalloff" (type, default, unit: meaning):
//   curve_falloff  float    1     -  Curve falloff
//   facing_refl    float    1     -  Facing reflectivity
//   perp_refl      float    1     -  Perpendicular reflectivity
//   white_color    texture  none  -  Refraction (front) color
//   black_color    texture  none  -  Reflection (side) color
#include <cmath>

#include "lumo/context.h"
#include "materials/plugindesc.h"
#include "texxsi.h"
#include "textures/commontexture.h"

namespace TexXSI {

namespace {

class TexXSIFalloff : public LumoTexture {
 public:
  explicit TexXSIFalloff(LumoPluginDesc *desc) : LumoTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("curve_falloff", &curve_);
    paramList_->setParamCache("facing_refl", &facing_);
    paramList_->setParamCache("perp_refl", &perpendicular_);
    paramList_->setParamCache("white_color", &white_);
    paramList_->setParamCache("black_color", &black_);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamFloat("curve_falloff", 1.0f, kParamSingle, "Curve falloff");
    d.addParamFloat("facing_refl", 1.0f, kParamSingle, "Facing reflectivity");
    d.addParamFloat("perp_refl", 1.0f, kParamSingle, "Perpendicular reflectivity");
    d.addParamTexture("white_color", kParamSingle, "Refraction (front) color");
    d.addParamTexture("black_color", kParamSingle, "Reflection (side) color");
  }

  AColor getTexColor(LumoContext &rc) override {
    const AColor W = texColorOr(white_, rc, AColor(1, 1, 1, 1));
    const AColor K = texColorOr(black_, rc, AColor(0, 0, 0, 0));
    const float c = std::fabs(dot(rc.unitDir, rc.N));
    const float u = float(std::pow(double(c), double(curve_)));
    const float a = u * facing_, b = (1.0f - u) * perpendicular_;
    return AColor(W.color * a + K.color * b, W.alpha * a + K.alpha * b);
  }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    eitherBounds(white_, AColor(1, 1, 1, 1), black_, AColor(0, 0, 0, 1), lower, upper);
  }

 private:
  TextureInterface *white_ = nullptr, *black_ = nullptr;
  float curve_ = 1.0f, facing_ = 1.0f, perpendicular_ = 1.0f;
};

}  // namespace

void addFalloffType(PluginDescList &list) {
  static TypeDesc<TexXSIFalloff> desc(list, 2008041801ull, "TexXSIFalloff", EXT_LUMO_PLUGIN, TexXSIFalloff::addParams);
}

}  // namespace TexXSI
