// lumo_TexAngularFalloff: the white colour (or texture) where the angle
// between the shading normal and the view direction lies in
// [angle_start, angle_end], the black colour (or texture) elsewhere.
//
// Parameters of "TexAngularFalloff" (type, default, unit: meaning):
//   white_color           colour   (1, 1, 1)  -  white color for falloff
//   white_color_tex       texture  none       -  white color texture for falloff
//   white_color_tex_mult  float    1          -  white color texture multiplier
//   black_color           colour   (0, 0, 0)  -  black color for falloff
//   black_color_tex       texture  none       -  black color texture for falloff
//   black_color_tex_mult  float    1          -  black color texture multiplier
//   angle_start           float    0.785398   -  beginning angle in radians (defaults to 45 deg or 0.7853 radians)
//                                                for white_color / white_color_tex
//   angle_end             float    2.35619    -  ending angle in radians( defaults to 135 deg or 2.356 radians ) for
//                                                white_color / white_color_tex
#include <cmath>

#include "materials/plugindesc.h"
#include "textures/commontexture.h"
#include "textures/falloff.h"

using namespace LmUtils;

namespace {

class TexAngularFalloff : public LumoTexture {
 public:
  explicit TexAngularFalloff(LumoPluginDesc *desc) : LumoTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("black_color_tex", &blackTex_);
    paramList_->setParamCache("white_color_tex", &whiteTex_);
    paramList_->setParamCache("black_color", &black_);
    paramList_->setParamCache("white_color", &white_);
    paramList_->setParamCache("black_color_tex_mult", &blackTexMult_);
    paramList_->setParamCache("white_color_tex_mult", &whiteTexMult_);
    paramList_->setParamCache("angle_start", &angleStart_);
    paramList_->setParamCache("angle_end", &angleEnd_);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamColor("white_color", Color(1, 1, 1), kParamSingle, "white color for falloff");
    d.addParamTexture("white_color_tex", kParamSingle, "white color texture for falloff");
    d.addParamFloat("white_color_tex_mult", 1.0f, kParamSingle, "white color texture multiplier");
    d.addParamColor("black_color", Color(0, 0, 0), kParamSingle, "black color for falloff");
    d.addParamTexture("black_color_tex", kParamSingle, "black color texture for falloff");
    d.addParamFloat("black_color_tex_mult", 1.0f, kParamSingle, "black color texture multiplier");
    d.addParamFloat("angle_start", 0.7853982f, kParamSingle,
                    "beginning angle in radians (defaults to 45 deg or 0.7853 radians) for white_color / "
                    "white_color_tex");
    d.addParamFloat("angle_end", 2.3561945f, kParamSingle,
                    "ending angle in radians( defaults to 135 deg or 2.356 radians ) for white_color / "
                    "white_color_tex");
  }

  AColor getTexColor(LumoContext &rc) override {
    float c0 = falloffCosine(rc);
    // A cosine a rounding step beyond +-1 still has its angle (0 or pi); a
    // NaN stays one and takes the black branch.
    if (c0 > 1.0f) c0 = 1.0f;
    if (c0 < -1.0f) c0 = -1.0f;
    const float theta = float(std::acos(double(c0)));
    const float lo = angleStart_ < angleEnd_ ? angleStart_ : angleEnd_;
    const float hi = angleStart_ < angleEnd_ ? angleEnd_ : angleStart_;
    if (lo <= theta && theta <= hi) return AColor(layerColor(rc, whiteTex_, white_, whiteTexMult_), 1.0f);
    return AColor(layerColor(rc, blackTex_, black_, blackTexMult_), 1.0f);
  }
  void getTexColorBounds(AColor *lower, AColor *upper) override {
    // The exponents are left out: the bounds are those of the inputs.
    eitherBounds(whiteTex_, AColor(white_, 1.0f), blackTex_, AColor(black_, 1.0f), lower, upper);
  }

 private:
  // The texture's colour with each channel raised to the multiplier, or the
  // constant colour.
  static Color layerColor(LumoContext &rc, TextureInterface *tex, const Color &constant, float mult) {
    if (!tex) return constant;
    const Color c = tex->getTexColor(rc).color;
    return Color(float(std::pow(double(c.r), double(mult))), float(std::pow(double(c.g), double(mult))),
                 float(std::pow(double(c.b), double(mult))));
  }

  TextureInterface *blackTex_ = nullptr, *whiteTex_ = nullptr;
  Color black_{0, 0, 0}, white_{1, 1, 1};
  float blackTexMult_ = 1.0f, whiteTexMult_ = 1.0f;
  float angleStart_ = 0.7853982f, angleEnd_ = 2.3561945f;
};

PluginDescList gDescs;
TypeDesc<TexAngularFalloff> gDesc(gDescs, 200701111026ull, "TexAngularFalloff", EXT_TEXTURE,
                                  TexAngularFalloff::addParams);
LibDesc gLib("TexAngularFalloff", "Angular falloff texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
