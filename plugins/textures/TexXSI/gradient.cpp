// TexXSIGradient: up to eight colour keys at positions in [0, 1],
// interpolated linearly along a coordinate that one of six shapes derives
// from (u, v), or along one scalar for the whole frame ("input").
//
// Parameters of "TexXSIGradient" (type, default, unit: meaning):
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
//   color1  texture  none  -
//       colour at pos_color1
//   color2  texture  none  -
//       colour at pos_color2
//   color3  texture  none  -
//       colour at pos_color3
//   color4  texture  none  -
//       colour at pos_color4
//   color5  texture  none  -
//       colour at pos_color5
//   color6  texture  none  -
//       colour at pos_color6
//   color7  texture  none  -
//       colour at pos_color7
//   color8  texture  none  -
//       colour at pos_color8
//   pos_color1  float  0  -
//       position of color1 along the gradient, 0 to 1 (negative: unused)
//   pos_color2  float  1  -
//       position of color2, as pos_color1
//   pos_color3  float  -1  -
//       position of color3, as pos_color1
//   pos_color4  float  -1  -
//       position of color4, as pos_color1
//   pos_color5  float  -1  -
//       position of color5, as pos_color1
//   pos_color6  float  -1  -
//       position of color6, as pos_color1
//   pos_color7  float  -1  -
//       position of color7, as pos_color1
//   pos_color8  float  -1  -
//       position of color8, as pos_color1
//   gradient_type  int  0  -
//       Gradient type: 0 (Vertical), 1(Horizontal), 2(Radial Wave), 3(RadialRainbow), 4(DiagonalDown), 5(DiagonalUp)
//   invert_direction  bool  0  -
//       Inverts gradient directions if true
//   clip  bool  0  -
//       If true, the gradient ends at the edge of the outermost color. Otherwise the outermost color bleeds over the
//       untextured portion of the object
//   alpha_output  bool  0  -
//       If true, copies the gradient's alpha channel into the RGB channels, creating a grayscale image.
//   alpha_factor  float texture  none  -
//       Determines the factor by which the Alpha is multiplied when it is copied into the RGB channels
//   input  float  -1  -
//       Especially for XSI Gradient Mixer, when input type is scalar
#include <cmath>
#include <cstdio>
#include <utility>

#include "materials/plugindesc.h"
#include "texxsi.h"
#include "textures/mappedtexture.h"

namespace TexXSI {

namespace {

constexpr int kKeys = 8;
const AColor kNoKey(0, 0, 0, 0);

using GradientShape = double (*)(double u, double v);

double shapeVertical(double, double v) { return v; }
double shapeHorizontal(double u, double) { return u; }
double shapeRadialWave(double u, double v) { return std::sqrt(2.0 * ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5))); }
// The angle from the downward direction about (0.5, 0.5), over pi; 0.5 on
// the horizontal line through the centre.
double shapeRadialRainbow(double u, double v) {
  if (v == 0.5) return 0.5;
  const double r = std::sqrt((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5));
  return std::acos((0.5 - v) / r) / double(3.1415927f);
}
double shapeDiagonalDown(double u, double v) { return (u + v) * 0.5; }
double shapeDiagonalUp(double u, double v) { return std::fabs((u + 1.0 - v) * 0.5); }

// A type outside the table takes the vertical shape.
const GradientShape kShapes[6] = {shapeVertical,      shapeHorizontal,   shapeRadialWave,
                                  shapeRadialRainbow, shapeDiagonalDown, shapeDiagonalUp};

class TexXSIGradient : public MappedTexture {
 public:
  explicit TexXSIGradient(LumoPluginDesc *desc) : MappedTexture(desc, 0) {
    for (int i = 0; i < kKeys; ++i) positions_[i] = -1.0f;
    if (!paramList_) return;
    char name[16];
    for (int i = 0; i < kKeys; ++i) {
      std::snprintf(name, sizeof name, "color%d", i + 1);
      paramList_->setParamCache(name, &colors_[i]);
    }
    for (int i = 0; i < kKeys; ++i) {
      std::snprintf(name, sizeof name, "pos_color%d", i + 1);
      paramList_->setParamCache(name, &positions_[i]);
    }
    paramList_->setParamCache("invert_direction", &invertDirection_);
    paramList_->setParamCache("clip", &clip_);
    paramList_->setParamCache("alpha_output", &alphaOutput_);
    paramList_->setParamCache("alpha_factor", &alphaFactor_);
    paramList_->setParamCache("input", &input_);
    paramList_->setParamCache("gradient_type", &type_);
  }

  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addMappingParams(d);
    char name[16];
    for (int i = 1; i <= kKeys; ++i) {
      std::snprintf(name, sizeof name, "color%d", i);
      d.addParamTexture(name, kParamSingle);
    }
    for (int i = 1; i <= kKeys; ++i) {
      std::snprintf(name, sizeof name, "pos_color%d", i);
      d.addParamFloat(name, i == 1 ? 0.0f : i == 2 ? 1.0f : -1.0f, kParamSingle);
    }
    d.addParamInt("gradient_type", 0, kParamSingle,
                  "Gradient type: 0 (Vertical), 1(Horizontal), 2(Radial Wave), 3(RadialRainbow), 4(DiagonalDown), "
                  "5(DiagonalUp)");
    d.addParamBool("invert_direction", 0, 1, "Inverts gradient directions if true");
    d.addParamBool("clip", 0, kParamSingle,
                   "If true, the gradient ends at the edge of the outermost color. Otherwise the outermost color "
                   "bleeds over the untextured portion of the object");
    // The apostrophe is the Windows-1252 right single quotation mark.
    d.addParamBool("alpha_output", 0, kParamSingle,
                   "If true, copies the gradient\x92s alpha channel into the RGB channels, creating a grayscale "
                   "image.");
    d.addParamTextureFloat("alpha_factor", kParamSingle,
                           "Determines the factor by which the Alpha is multiplied when it is copied into the RGB "
                           "channels");
    d.addParamFloat("input", -1.0f, kParamSingle, "Especially for XSI Gradient Mixer, when input type is scalar");
  }

  void frameBegin(LumoRenderer *renderer) override {
    MappedTexture::frameBegin(renderer);
    shape_ = type_ >= 0 && type_ < 6 ? kShapes[type_] : shapeVertical;
    // Keys at -1 leave; the others keep their order, then sort by position
    // (equal positions keep their order).
    count_ = 0;
    for (int i = 0; i < kKeys; ++i) {
      if (positions_[i] == -1.0f) continue;
      colors_[count_] = colors_[i];
      positions_[count_] = positions_[i];
      ++count_;
    }
    for (int i = count_; i < kKeys; ++i) positions_[i] = -1.0f;
    for (int i = 0; i + 1 < count_; ++i)
      for (int j = i + 1; j < count_; ++j)
        if (positions_[i] > positions_[j]) {
          std::swap(positions_[i], positions_[j]);
          std::swap(colors_[i], colors_[j]);
        }
    inputMode_ = input_ != -1.0f;
    if (!inputMode_) return;
    input_ = clampUnit(input_);
    segment_ = count_;
    if (count_ <= 1) return;
    for (int i = 1; i < count_; ++i)
      if (positions_[i] - input_ >= 0.0001f) {
        segment_ = i;
        input_ = (input_ - positions_[i - 1]) / (positions_[i] - positions_[i - 1]);
        return;
      }
  }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    result = inputMode_ ? inputColor(rc) : shapeColor(rc, p);
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &) override {
    evalMappedColor(result, rc, p);
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    lower = AColor(0, 0, 0, 1);
    upper = AColor(1, 1, 1, 1);
    if (count_ < 2) return;
    for (int i = 1; i < count_; ++i) {
      if (!colors_[i]) continue;
      AColor lo, hi;
      colors_[i]->getTexColorBounds(&lo, &hi);
      unionBounds(lower, upper, lo, hi);
    }
  }

 private:
  AColor key(int i, LumoContext &rc) const { return texColorOr(colors_[i], rc, kNoKey); }

  // Without keys: (0, 0, 0, 0). A single key answers its colour on both
  // sides and at its own position.
  AColor shapeColor(LumoContext &rc, const Vector &p) const {
    if (count_ == 0) return kNoKey;
    float t = float(shape_(double(p.x), double(p.y)));
    if (invertDirection_) t = 1.0f - t;
    if (t < positions_[0]) return clip_ ? kNoKey : key(0, rc);
    if (t > positions_[count_ - 1]) return clip_ ? kNoKey : key(count_ - 1, rc);
    int k = count_ - 1;
    while (k >= 1 && !(positions_[k - 1] <= t)) --k;
    if (k < 1) return key(0, rc);
    AColor lo = key(k - 1, rc), hi = key(k, rc);
    if (alphaOutput_) {
      lo = alphaAsColor(lo.alpha * factor(rc));
      hi = alphaAsColor(hi.alpha * factor(rc));
    }
    // Keys at one position (a segment of no width) give the lower one.
    const float span = positions_[k] - positions_[k - 1];
    const float f = span > 0.0f ? (t - positions_[k - 1]) / span : 0.0f;
    return AColor(lo.color + (hi.color - lo.color) * f, lo.alpha + (hi.alpha - lo.alpha) * f);
  }
  static AColor alphaAsColor(float a) { return AColor(a, a, a, a); }
  // The alpha output's factor; 1 when none is connected.
  float factor(LumoContext &rc) const { return texFloatOr(alphaFactor_, rc, 1.0f); }

  AColor inputColor(LumoContext &rc) const {
    if (count_ == 0) return kNoKey;
    if (segment_ <= 0) return key(0, rc);
    if (segment_ >= count_) return key(count_ - 1, rc);
    const AColor a = key(segment_ - 1, rc), b = key(segment_, rc);
    return AColor(a.color * (1.0f - input_) + b.color * input_, a.alpha * (1.0f - input_) + b.alpha * input_);
  }

  TextureInterface *colors_[kKeys] = {};
  float positions_[kKeys];
  int type_ = 0;
  int invertDirection_ = 0, clip_ = 0, alphaOutput_ = 0;
  TextureFloatInterface *alphaFactor_ = nullptr;
  int count_ = 0;
  float input_ = -1.0f;
  bool inputMode_ = false;
  int segment_ = -1;
  GradientShape shape_ = shapeVertical;
};

}  // namespace

void addGradientType(PluginDescList &list) {
  static TypeDesc<TexXSIGradient> desc(list, 2007102219ull, "TexXSIGradient", EXT_LUMO_PLUGIN,
                                       TexXSIGradient::addParams);
}

}  // namespace TexXSI
