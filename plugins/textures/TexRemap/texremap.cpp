// lumo_TexRemap: a float or colour input mapped through user curves and
// scaled into an output range. `out_value` maps `input_value` through the
// float curve; `out_color`, by `type`, maps `input_value` through the colour
// curve (0), each channel of `input_color` through its own curve (1), or the
// hue, saturation and value of `input_color` through three curves (2).
//
// Parameters of "TexRemap" (type, default, unit: meaning):
//   type                  int                   0     -  type of conversion: 0:RemapValue, 1:RemapColor, 2:RemapHSV.
//   input_value           float texture         none  -  the float input remapped
//   input_color           texture               none  -  the colour input remapped
//   input_min             float                 0     -  input value mapped to output_min
//   input_max             float                 1     -  input value mapped to output_max
//   output_min            float                 0     -  output for input_min
//   output_max            float                 1     -  output for input_max
//   float_positions       float                 0.5   -  positions of the given float values
//   float_values          float                 0     -  the given float values
//   float_types           int                   0     -  interpolation types for the floats
//   color_positions       float                 0     -  the given float values
//   color_colors          texture               none  -  the given colors
//   color_types           int                   0     -  interpolation types for the colors
//   red_positions         float                 0.5   -  positions of the given values for the red channel
//   red_values            float                 0     -  the given values for the red channel
//   red_types             int                   0     -  interpolation types for the red channel
//   green_positions       float                 0.5   -  positions of the given values for the green channel
//   green_values          float                 0     -  the given values for the green channel
//   green_types           int                   0     -  interpolation types for the green channel
//   blue_positions        float                 0.5   -  positions of the given values for the blue channel
//   blue_values           float                 0     -  the given values for the blue channel
//   blue_types            int                   0     -  interpolation types for the blue channel
//   hue_positions         float                 0.5   -  positions of the given values for the hue channel
//   hue_values            float                 0     -  the given values for the hue channel
//   hue_types             int                   0     -  interpolation types for the hue channel
//   saturation_positions  float                 0.5   -  positions of the given values for the saturation channel
//   saturation_values     float                 0     -  the given values for the saturation channel
//   saturation_types      int                   0     -  interpolation types for the saturation channel
//   value_positions       float                 0.5   -  positions of the given values for the value channel
//   value_values          float                 0     -  the given values for the value channel
//   value_types           int                   0     -  interpolation types for the value channel
//   alpha_from_intensity  bool                  0     -  If true, the resulting alpha is the color intensity;
//                                                        otherwise the alpha is taken from the colors
//   out_value             output float texture  -     -  the output color, depending on input_value and color params
//   out_color             output texture        -     -  the output value, depending on input_value/input_color and
//                                                        float params
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "materials/plugindesc.h"
#include "remapcurve.h"
#include "textures/commontexture.h"
#include "textures/hsv.h"

using namespace LmUtils;

namespace {

// The curves in the order they are built, with their parameter names.
enum CurveIndex { kFloatCurve, kColorCurve, kRed, kGreen, kBlue, kHue, kSaturation, kValue, kCurveCount };
const struct {
  const char *positions, *values, *types;
  RemapCurve::Kind kind;
} kCurves[kCurveCount] = {
    {"float_positions", "float_values", "float_types", RemapCurve::kFloat},
    {"color_positions", "color_colors", "color_types", RemapCurve::kColor},
    {"red_positions", "red_values", "red_types", RemapCurve::kFloat},
    {"green_positions", "green_values", "green_types", RemapCurve::kFloat},
    {"blue_positions", "blue_values", "blue_types", RemapCurve::kFloat},
    {"hue_positions", "hue_values", "hue_types", RemapCurve::kFloat},
    {"saturation_positions", "saturation_values", "saturation_types", RemapCurve::kFloat},
    {"value_positions", "value_values", "value_types", RemapCurve::kFloat},
};

constexpr float kHuge = 1e18f;

class TexRemap : public TextureInterface, public TextureFloatInterface, public LumoPlugin {
 public:
  explicit TexRemap(LumoPluginDesc *desc) : LumoPlugin(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("input_value", &inputValue_);
    paramList_->setParamCache("input_color", &inputColor_);
    paramList_->setParamCache("type", &type_);
    paramList_->setParamCache("input_min", &inputMin_);
    paramList_->setParamCache("input_max", &inputMax_);
    paramList_->setParamCache("output_min", &outputMin_);
    paramList_->setParamCache("output_max", &outputMax_);
    paramList_->setParamCache("alpha_from_intensity", &alphaFromIntensity_);
    paramList_->setOutputParamCache("out_value", static_cast<TextureFloatInterface *>(this));
    paramList_->setOutputParamCache("out_color", static_cast<TextureInterface *>(this));
  }

  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("type", 0, kParamSingle, "type of conversion: 0:RemapValue, 1:RemapColor, 2:RemapHSV.");
    d.addParamTextureFloat("input_value");
    d.addParamTexture("input_color");
    d.addParamFloat("input_min", 0.0f);
    d.addParamFloat("input_max", 1.0f);
    d.addParamFloat("output_min", 0.0f);
    d.addParamFloat("output_max", 1.0f);
    d.addParamFloat("float_positions", 0.5f, kParamSingle, "positions of the given float values");
    d.addParamFloat("float_values", 0.0f, kParamSingle, "the given float values");
    d.addParamInt("float_types", 0, kParamSingle, "interpolation types for the floats");
    d.addParamFloat("color_positions", 0.0f, kParamSingle, "the given float values");
    d.addParamTexture("color_colors", kParamSingle, "the given colors");
    d.addParamInt("color_types", 0, kParamSingle, "interpolation types for the colors");
    const char *channels[] = {"red", "green", "blue", "hue", "saturation", "value"};
    for (const char *ch : channels) {
      // The names and texts outlive the call: the description copies them.
      const std::string c(ch);
      d.addParamFloat((c + "_positions").c_str(), 0.5f, kParamSingle,
                      ("positions of the given values for the " + c + " channel").c_str());
      d.addParamFloat((c + "_values").c_str(), 0.0f, kParamSingle, ("the given values for the " + c + " channel").c_str());
      d.addParamInt((c + "_types").c_str(), 0, kParamSingle, ("interpolation types for the " + c + " channel").c_str());
    }
    d.addParamBool("alpha_from_intensity", 0, kParamSingle,
                   "If true, the resulting alpha is the color intensity; otherwise the alpha is taken from the colors");
    d.addOutputParamTextureFloat("out_value", "the output color, depending on input_value and color params");
    d.addOutputParamTexture("out_color", "the output value, depending on input_value/input_color and float params");
  }

  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEXTURE)) return static_cast<TextureInterface *>(this);
    if (sameInterfaceID(id, EXT_TEXTURE_FLOAT)) return static_cast<TextureFloatInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return static_cast<Plugin *>(this); }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    // An empty input range would divide by zero.
    if (std::fabs(inputMin_ - inputMax_) < 1e-6f) inputMax_ = inputMin_ + 1e-6f;
    const double time = renderer ? renderer->getFrameTime() : 0.0;
    for (int i = 0; i < kCurveCount; ++i)
      curves_[i].build(kCurves[i].kind, getParameter(kCurves[i].positions), getParameter(kCurves[i].values),
                       getParameter(kCurves[i].types), time);
  }

  // out_value
  float getTexFloat(LumoContext &rc) override {
    return out(curves_[kFloatCurve].evalFloat(in(texFloatOr(inputValue_, rc, 0.0f)), rc));
  }
  void getTexFloatBounds(float *lower, float *upper) override {
    float lo = kHuge, hi = -kHuge;
    curves_[kFloatCurve].widenFloatBounds(lo, hi);
    const float a = out(lo), b = out(hi);
    if (lower) *lower = std::fmin(a, b);
    if (upper) *upper = std::fmax(a, b);
  }

  // out_color
  AColor getTexColor(LumoContext &rc) override {
    AColor c;
    switch (type_) {
      case 0: {
        const AColor v = curves_[kColorCurve].evalColor(in(texFloatOr(inputValue_, rc, 0.0f)), rc);
        c = AColor(out(v.color.r), out(v.color.g), out(v.color.b), out(v.alpha));
        break;
      }
      case 1: {
        c = inputColor(rc);
        for (int k = 0; k < 3; ++k) c.color[k] = out(curves_[kRed + k].evalFloat(in(c.color[k]), rc));
        break;
      }
      case 2: {
        c = inputColor(rc);
        float h, s, v;
        // A grey has no hue: it reads the hue curve's first knot.
        rgbToHsv(c.color, std::numeric_limits<float>::quiet_NaN(), h, s, v);
        const float h2 = out(curves_[kHue].evalFloat(in(h / 360.0f), rc));
        const float s2 = out(curves_[kSaturation].evalFloat(in(s), rc));
        const float v2 = out(curves_[kValue].evalFloat(in(v), rc));
        // The sector of the hue taken modulo 1 (a whole turn is red again).
        float x6 = float((double(h2) - std::floor(double(h2))) * 6.0);
        if (!(x6 >= 0.0f && x6 < 6.0f)) x6 = 0.0f;  // not a number, or rounded up to a whole turn
        c.color = hsvToRgb(x6, s2, v2);
        break;
      }
      default:
        c = inputColor(rc);
        break;
    }
    if (alphaFromIntensity_) c.alpha = (c.color.r + c.color.g + c.color.b) / 3.0f;
    return c;
  }

  void getTexColorBounds(AColor *lower, AColor *upper) override {
    AColor lo(kHuge, kHuge, kHuge, kHuge), hi(-kHuge, -kHuge, -kHuge, -kHuge);
    switch (type_) {
      case 0:
        curves_[kColorCurve].widenColorBounds(lo, hi);
        outBounds(lo, hi);
        break;
      case 1:
        for (int k = 0; k < 3; ++k) curves_[kRed + k].widenFloatBounds(lo.color[k], hi.color[k]);
        lo.alpha = 0.0f;
        hi.alpha = 1.0f;
        outBounds(lo, hi);
        break;
      case 2: {
        float l = kHuge, h = -kHuge;
        curves_[kValue].widenFloatBounds(l, h);
        const float e = std::fmin(out(l), 0.0f), d = out(h);
        lo = AColor(e, e, e, 0.0f);
        hi = AColor(d, d, d, 1.0f);
        break;
      }
      default:
        texBoundsOr(inputColor_, AColor(0, 0, 0, 1), lo, hi);
        break;
    }
    if (alphaFromIntensity_) {
      lo.alpha = (lo.color.r + lo.color.g + lo.color.b) / 3.0f;
      hi.alpha = (hi.color.r + hi.color.g + hi.color.b) / 3.0f;
    }
    for (int k = 0; k < 3; ++k)
      if (lo.color[k] > hi.color[k]) std::swap(lo.color[k], hi.color[k]);
    if (lo.alpha > hi.alpha) std::swap(lo.alpha, hi.alpha);
    if (lower) *lower = lo;
    if (upper) *upper = hi;
  }

 private:
  float in(float x) const { return (x - inputMin_) / (inputMax_ - inputMin_); }
  float out(float v) const { return (1.0f - v) * outputMin_ + v * outputMax_; }
  void outBounds(AColor &lo, AColor &hi) const {
    for (int k = 0; k < 3; ++k) {
      lo.color[k] = out(lo.color[k]);
      hi.color[k] = out(hi.color[k]);
    }
    lo.alpha = out(lo.alpha);
    hi.alpha = out(hi.alpha);
  }
  AColor inputColor(LumoContext &rc) const { return texColorOr(inputColor_, rc, AColor(0, 0, 0, 1)); }

  TextureFloatInterface *inputValue_ = nullptr;
  TextureInterface *inputColor_ = nullptr;
  int type_ = 0;
  float inputMin_ = 0.0f, inputMax_ = 1.0f, outputMin_ = 0.0f, outputMax_ = 1.0f;
  int alphaFromIntensity_ = 0;
  RemapCurve curves_[kCurveCount];
};

PluginDescList gDescs;
TypeDesc<TexRemap> gDesc(gDescs, 200704170ull, "TexRemap", EXT_TEXTURE, TexRemap::addParams);
LibDesc gLib("TexRemap", "Remap Texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
