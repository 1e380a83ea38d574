// lumo_TexChecker: a two-colour checkerboard over u and v (squares 0.5
// wide, the one at the origin white) with a contrast control and an exact
// box-filtered form.
//
// Parameters of "TexChecker" (type, default, unit: meaning):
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
//   white_color  texture  none  -
//       colour of the white squares
//   black_color  texture  none  -
//       colour of the black squares
//   contrast  float texture  none  -
//       contrast between the two colours (1: full; 0: both squares show their mean)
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
