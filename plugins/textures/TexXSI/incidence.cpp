// TexSurfIncidence: the surface orientation at the shading point (a normal
// component, the facing value towards the viewer or a product with a custom
// vector) mapped to [0, 1] and shaped by Schlick's bias and gain.
// TexXSIScalar2Color: a colour texture, or a float texture spread over r, g
// and b, with a fixed alpha.
//
// Parameters of "TexXSIScalar2Color" (type, default, unit: meaning):
//   compatibility_with  int  0  -
//       This is used to differentiate between textures exported from different applications. The value means : 0 -
//       3dsMax(this is also the default), 1 - Maya, ...
//   alpha_from_intensity  bool  0  -
//       If true, the resulting alpha is the color intensity; otherwise the alpha is taken from the bitmap alpha
//   invert  bool  0  -
//       If true, the resulting texture color will be inverted
//   invert_alpha  bool  1  -
//       If true and invert is on, the resulting texture alpha will be inverted too. If false, just the color will be
//       inverted
//   color_mult  texture  (1, 1, 1, 1)  -
//       A multiplier for the texture color
//   color_offset  texture  (0, 0, 0, 0)  -
//       An additional offset for the texture color
//   alpha_mult  float texture  1  -
//       A multiplier for the texture alpha
//   alpha_offset  float texture  0  -
//       An additional offset for the texture alpha
//   nouvw_color  texture  (0.5, 0.5, 0.5, 1)  -
//       The color when there are no valid uvw coordinates
//   color  output texture  -  -
//       The resulting color
//   out_transparency  output texture  -  -
//       The resulting transparency
//   out_alpha  output float texture  -  -
//       The resulting alpha
//   out_intensity  output float texture  -  -
//       The resulting intensity
//   uvwgen  plug-in  none  -
//       the uvw generator of the coordinates
//   placement_type  int  0  -
//       The way the valid portion of the texture is applied: 0 - the whole texture is valid, 1 - crop, 2 -place
//   u  float  0  -
//       U coordinate of the valid texture sector
//   v  float  0  -
//       V coordinate of the valid texture sector
//   w  float  1  -
//       Width of the valid texture sector
//   h  float  1  -
//       Height of the valid texture sector
//   jitter  float  0  -
//       Amount of random placement variation
//   tile_u  int  0  -
//       If true there is horizontal tiling
//   tile_v  int  0  -
//       If true there is vertical tiling
//   uv_noise_on  int  0  -
//       If true the noise is enabled
//   uv_noise_animate  int  0  -
//       If true the noise is animated
//   uv_noise_amount  float  1  -
//       UV noise amount
//   uv_noise_levels  float  1  -
//       UV noise iterations
//   uv_noise_size  float  1  -
//       UV noise size
//   un_noise_phase  float  0  -
//       UV noise phase
//   clr_txt  texture  none  -
//       Scalar2Color will be calculated on the base of a color or float texture
//   float_txt  float texture  none  -
//       Specifies the input scalar value (value between 0 and 1) to be copied to RGB channels
//   alpha  float  1  -
//       Specifies the input scalar value to be copied to the alpha channel of the output
//
// Parameters of "TexSurfIncidence" (type, default, unit: meaning):
//   inc_mode       int     0          -  Incidence mode
//   bias           float   100        -  Controls the contrast between dark and light areas of shading
//   gain           float   100        -  Controls the brightness of the effect
//   custom_vector  vector  (0, 0, 0)  -  custom vector
//   invert         int     0          -  Invert if enabled
//   range          int     0          -  Range (0 - 0 to 90 degrees, 1 - 0 to 180 degrees)
#include <cmath>

#include "lumo/context.h"
#include "materials/plugindesc.h"
#include "texxsi.h"
#include "textures/mappedtexture.h"

namespace TexXSI {

namespace {

// The least bias and gain the curves take (they divide by them).
constexpr float kMinCurveParam = 1e-4f;

class TexSurfIncidence : public FloatTexture {
 public:
  explicit TexSurfIncidence(LumoPluginDesc *desc) : FloatTexture(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("inc_mode", &mode_);
    paramList_->setParamCache("bias", &bias_);
    paramList_->setParamCache("gain", &gain_);
    paramList_->setParamCache("custom_vector", &custom_);
    paramList_->setParamCache("invert", &invert_);
    paramList_->setParamCache("range", &range_);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("inc_mode", 0, kParamSingle, "Incidence mode");
    d.addParamFloat("bias", 100.0f, kParamSingle, "Controls the contrast between dark and light areas of shading");
    d.addParamFloat("gain", 100.0f, kParamSingle, "Controls the brightness of the effect");
    d.addParamVector("custom_vector", Vector(0, 0, 0), kParamSingle, "custom vector");
    d.addParamInt("invert", 0, kParamSingle, "Invert if enabled");
    d.addParamInt("range", 0, kParamSingle, "Range (0 - 0 to 90 degrees, 1 - 0 to 180 degrees)");
  }

  // Schlick's bias and gain curves.
  static float biasCurve(float t, float b) { return t / ((1.0f / b - 2.0f) * (1.0f - t) + 1.0f); }
  static float gainCurve(float t, float g) {
    const float G = (1.0f / g - 2.0f) * (1.0f - 2.0f * t);
    return t < 0.5f ? t / (G + 1.0f) : (G - t) / (G - 1.0f);
  }

  // A zero custom vector stays zero: the modes that use it then see 0.
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    const float len = custom_.length();
    if (len > 0.0f) custom_ = custom_ * (1.0f / len);
    value_ = valueOfMode(mode_);
  }

  float getTexFloat(LumoContext &rc) override {
    if (!value_) return 0.0f;
    float r = (this->*value_)(rc);
    if (range_) r = r * 0.5f + 0.5f;
    r = clampUnit(r);
    const float t = biasCurve(r, bias_ > kMinCurveParam ? bias_ : kMinCurveParam);
    const float u = gainCurve(t, gain_ > kMinCurveParam ? gain_ : kMinCurveParam);
    return invert_ ? 1.0f - u : clampUnit(u);
  }
  void getTexFloatBounds(float *lower, float *upper) override {
    if (lower) *lower = -1.0f;
    if (upper) *upper = 1.0f;
  }

 private:
  using Value = float (TexSurfIncidence::*)(const LumoContext &) const;

  float normalX(const LumoContext &rc) const { return rc.N.x; }
  float minusNormalX(const LumoContext &rc) const { return -rc.N.x; }
  float normalY(const LumoContext &rc) const { return rc.N.y; }
  float minusNormalY(const LumoContext &rc) const { return -rc.N.y; }
  float normalZ(const LumoContext &rc) const { return rc.N.z; }
  float minusNormalZ(const LumoContext &rc) const { return -rc.N.z; }
  float facing(const LumoContext &rc) const { return -dot(rc.N, rc.unitDir); }
  float normalCustom(const LumoContext &rc) const { return dot(rc.N, custom_); }
  float minusCustomNormal(const LumoContext &rc) const { return -dot(custom_, rc.N); }
  float customRay(const LumoContext &rc) const { return dot(custom_, rc.unitDir); }

  static Value valueOfMode(int mode) {
    switch (mode) {
      case 0: return &TexSurfIncidence::normalX;
      case 2: return &TexSurfIncidence::normalY;
      case 3: return &TexSurfIncidence::minusNormalY;
      case 4: return &TexSurfIncidence::normalZ;
      case 5: return &TexSurfIncidence::minusNormalZ;
      case 6: return &TexSurfIncidence::facing;
      case 7: return &TexSurfIncidence::normalCustom;
      case 8:
      case 9: return &TexSurfIncidence::minusCustomNormal;
      case 10:
      case 11: return &TexSurfIncidence::customRay;
      default: return &TexSurfIncidence::minusNormalX;
    }
  }

  int mode_ = 0;
  float bias_ = 100.0f, gain_ = 100.0f;
  int invert_ = 0, range_ = 0;
  Vector custom_;
  Value value_ = nullptr;
};

class TexXSIScalar2Color : public MappedTexture {
 public:
  explicit TexXSIScalar2Color(LumoPluginDesc *desc) : MappedTexture(desc, 0) {
    if (!paramList_) return;
    paramList_->setParamCache("clr_txt", &color_);
    paramList_->setParamCache("float_txt", &scalar_);
    paramList_->setParamCache("alpha", &alpha_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addMappingParams(d);
    d.addParamTexture("clr_txt", kParamSingle, "Scalar2Color will be calculated on the base of a color or float texture");
    d.addParamTextureFloat("float_txt", kParamSingle,
                           "Specifies the input scalar value (value between 0 and 1) to be copied to RGB channels");
    d.addParamFloat("alpha", 1.0f, kParamSingle,
                    "Specifies the input scalar value to be copied to the alpha channel of the output");
  }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &) override {
    if (color_) {
      result = AColor(color_->getTexColor(rc).color, alpha_);
    } else if (scalar_) {
      const float v = scalar_->getTexFloat(rc);
      result = AColor(v, v, v, alpha_);
    } else {
      result = AColor(0, 0, 0, alpha_);
    }
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &) override {
    evalMappedColor(result, rc, p);
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    if (color_) {
      color_->getTexColorBounds(&lower, &upper);
      lower.alpha = upper.alpha = alpha_;
    } else if (scalar_) {
      float lo = 0, hi = 0;
      scalar_->getTexFloatBounds(&lo, &hi);
      lower = AColor(lo, lo, lo, alpha_);
      upper = AColor(hi, hi, hi, alpha_);
    } else {
      lower = upper = AColor(0, 0, 0, alpha_);
    }
  }

 private:
  TextureInterface *color_ = nullptr;
  TextureFloatInterface *scalar_ = nullptr;
  float alpha_ = 1.0f;
};

}  // namespace

void addIncidenceTypes(PluginDescList &list) {
  static TypeDesc<TexSurfIncidence> incidence(list, 2008020819ull, "TexSurfIncidence", EXT_TEXTURE_FLOAT,
                                              TexSurfIncidence::addParams);
  static TypeDesc<TexXSIScalar2Color> scalar(list, 2008021428ull, "TexXSIScalar2Color", EXT_LUMO_PLUGIN,
                                             TexXSIScalar2Color::addParams);
}

}  // namespace TexXSI
