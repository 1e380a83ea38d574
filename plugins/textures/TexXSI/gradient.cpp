// TexXSIGradient: up to eight colour keys at positions in [0, 1],
// interpolated linearly along a coordinate that one of six shapes derives
// from (u, v), or along one scalar for the whole frame ("input").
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
