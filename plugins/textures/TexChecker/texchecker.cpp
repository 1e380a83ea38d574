// lumo_TexChecker: a two-colour checkerboard over u and v (squares 0.5
// wide, the one at the origin white) with a contrast control and an exact
// box-filtered form.
#include <cmath>

#include "materials/plugindesc.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

// The unset black: transparent, in the colours and in the bounds alike.
const AColor kUnsetBlack(0, 0, 0, 0);
const AColor kUnsetWhite(1, 1, 1, 1);

// The area of white squares in the rectangle from (0, 0) to (x, y) of
// checker space (signed, as the rectangle's corners order it).
double whiteArea(double x, double y) {
  const double f = std::floor(std::floor(x) * 0.5), g = x - 2 * f;
  const double e = std::floor(std::floor(y) * 0.5), h = y - 2 * e;
  double c;
  if (g < 1 && h < 1)
    c = g * h;
  else if (g >= 1 && h < 1)
    c = h;
  else if (g < 1)
    c = g;
  else
    c = 1 + (g - 1) * (h - 1);
  return 2 * e * f + f * h + e * g + c;
}

float pointWeight(double s, double t) {
  const double fs = std::floor(s), ft = std::floor(t);
  // Coordinates beyond the exact integer range have no square parity.
  if (!(std::fabs(fs) < 9e15) || !(std::fabs(ft) < 9e15)) return 0.5f;
  const int64_t sum = int64_t(fs) + int64_t(ft);
  return sum % 2 == 0 ? 1.0f : 0.0f;
}

class TexChecker : public MappedTexture {
 public:
  explicit TexChecker(LumoPluginDesc *desc) : MappedTexture(desc, 4) {
    if (!paramList_) return;
    paramList_->setParamCache("white_color", &white_);
    paramList_->setParamCache("black_color", &black_);
    paramList_->setParamCache("contrast", &contrast_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addMappingParams(d);
    d.addParamTexture("white_color", kParamSingle);
    d.addParamTexture("black_color", kParamSingle);
    d.addParamTextureFloat("contrast", kParamSingle);
  }

  // The white weight of the box of half widths (du, dv) around (s, t).
  static float boxWeight(double s, double t, double du, double dv) {
    const double area = 4 * du * dv;
    if (std::fabs(area) < 1e-12) return pointWeight(s, t);
    const double x0 = s - du, x1 = s + du, y0 = t - dv, y1 = t + dv;
    const double w = (whiteArea(x1, y1) - whiteArea(x0, y1) - whiteArea(x1, y0) + whiteArea(x0, y0)) / area;
    return w > 1 ? 1.0f : (w > 0 ? float(w) : 0.0f);
  }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    result = mix(rc, pointWeight(2.0 * p.x, 2.0 * p.y));
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &f) override {
    result = mix(rc, boxWeight(2.0 * p.x, 2.0 * p.y, f.x, f.y));
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    AColor lo, hi;
    texBoundsOr(white_, kUnsetWhite, lower, upper);
    texBoundsOr(black_, kUnsetBlack, lo, hi);
    unionBounds(lower, upper, lo, hi);
  }

 private:
  AColor mix(LumoContext &rc, float W) const {
    const AColor white = texColorOr(white_, rc, kUnsetWhite);
    const AColor black = texColorOr(black_, rc, kUnsetBlack);
    const float c = texFloatOr(contrast_, rc, 1.0f);
    const float m = W + (0.5f - W) * (1.0f - c);
    return AColor(white.color * m + black.color * (1.0f - m), white.alpha * m + black.alpha * (1.0f - m));
  }

  TextureInterface *white_ = nullptr;
  TextureInterface *black_ = nullptr;
  TextureFloatInterface *contrast_ = nullptr;
};

PluginDescList gDescs;
TypeDesc<TexChecker> gDesc(gDescs, 2004110502ull, "TexChecker", EXT_TEXTURE, TexChecker::addParams);
LibDesc gLib("TexChecker", "Checker-board Texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
