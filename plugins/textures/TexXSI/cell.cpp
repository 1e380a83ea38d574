// TexXSICell: a cellular pattern on the (u, v) plane. Every cell of a square
// grid 0.04 wide holds one point at a place of its own; a point takes the
// cells colour on a cell's point and fades to the background colour at one
// cell width from the nearest one.
//
// Parameters of "TexXSICell" (type, default, unit: meaning):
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
//   cells_color_tex  texture  none  -
//       colour of the cells
//   background_color_tex  texture  none  -
//       colour between the cells
#include <cmath>

#include "materials/plugindesc.h"
#include "texxsi.h"
#include "textures/cellnoise.h"
#include "textures/mappedtexture.h"

namespace TexXSI {

namespace {

constexpr float kCellSize = 0.04f;
const AColor kCellsColor(1, 1, 1, 1);
const AColor kBackgroundColor(0, 0, 0, 1);

// The squared distance, in cell units, from (u, v) to the nearest cell
// point, searched over kPlaneCellOffsets until the next cell's bound is not
// below the best distance so far. A point beyond the int range of cells
// has none near (1e10).
double cellNearestDistance(float u, float v, float size) {
  const double s = size > 1e-9f ? size : 1e-9f;
  const double X = u / s, Y = v / s;
  if (!(std::fabs(X) < 2e9) || !(std::fabs(Y) < 2e9)) return 1e10;
  const int32_t ix = int32_t(std::floor(X)), iy = int32_t(std::floor(Y));
  double best = 1e10;
  for (int i = 0; i < kPlaneCellOffsetCount; ++i) {
    const CellOffset &o = kPlaneCellOffsets[size_t(i)];
    const int32_t cx = ix + o.dx, cy = iy + o.dy;
    const uint32_t r1 = cellHashStep(planeCellHash(cx, cy)), r2 = cellHashStep(r1);
    const double ex = cx + cellUnit(r1) - X, ey = cy + cellUnit(r2) - Y;
    const double e = ex * ex + ey * ey;
    if (e < best) best = e;
    if (i + 1 < kPlaneCellOffsetCount && !(kPlaneCellOffsets[size_t(i) + 1].bound < best)) break;
  }
  return best;
}

class TexXSICell : public MappedTexture {
 public:
  explicit TexXSICell(LumoPluginDesc *desc) : MappedTexture(desc, 0) {
    if (!paramList_) return;
    paramList_->setParamCache("cells_color_tex", &cells_);
    paramList_->setParamCache("background_color_tex", &background_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addMappingParams(d);
    d.addParamTexture("cells_color_tex", kParamSingle);
    d.addParamTexture("background_color_tex", kParamSingle);
  }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    const AColor C = texColorOr(cells_, rc, kCellsColor);
    const AColor B = texColorOr(background_, rc, kBackgroundColor);
    const double d = cellNearestDistance(p.x, p.y, kCellSize);
    result = weighted(C, B, d < 1.0 ? float(std::sqrt(d)) : 1.0f);
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &) override {
    evalMappedColor(result, rc, p);
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    eitherBounds(cells_, kCellsColor, background_, kBackgroundColor, &lower, &upper);
  }

 private:
  TextureInterface *cells_ = nullptr, *background_ = nullptr;
};

}  // namespace

void addCellType(PluginDescList &list) {
  static TypeDesc<TexXSICell> desc(list, 2008010300ull, "TexXSICell", EXT_LUMO_PLUGIN, TexXSICell::addParams);
}

}  // namespace TexXSI
