// lumo_TexGrid: grid lines of a line colour over a fill colour, once per
// unit of u and v, with an exact box-filtered form.
//
// Parameters of "TexGrid" (type, default, unit: meaning):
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
//   line_color  texture  none  -
//       colour of the lines
//   fill_color  texture  none  -
//       colour between the lines
//   u_width  float  0.1  -
//       width of the lines across u, a fraction of a cell
//   v_width  float  0.1  -
//       width of the lines across v, a fraction of a cell
#include <cmath>

#include "materials/plugindesc.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

const AColor kUnsetLine(1, 1, 1, 1);
const AColor kUnsetFill(0, 0, 0, 1);

// The integral of one axis's fill indicator from 0 to t (full line width w,
// half width h).
double fillIntegral(double t, double w, double h) {
  const double fl = std::floor(t), p = t - fl;
  const double part = p < h ? 0.0 : (p <= 1 - h ? p - h : 1 - w);
  return fl * (1 - w) + part;
}

class TexGrid : public MappedTexture {
 public:
  explicit TexGrid(LumoPluginDesc *desc) : MappedTexture(desc, 4) {
    if (!paramList_) return;
    paramList_->setParamCache("line_color", &line_);
    paramList_->setParamCache("fill_color", &fill_);
    paramList_->setParamCache("u_width", &u_width_);
    paramList_->setParamCache("v_width", &v_width_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addMappingParams(d);
    d.addParamTexture("line_color", kParamSingle);
    d.addParamTexture("fill_color", kParamSingle);
    d.addParamFloat("u_width", 0.1f, kParamSingle);
    d.addParamFloat("v_width", 0.1f, kParamSingle);
  }
  void frameBegin(LumoRenderer *renderer) override {
    MappedTexture::frameBegin(renderer);
    hu_ = 0.5f * u_width_;
    hv_ = 0.5f * v_width_;
  }

  // The fill coverage at a point.
  float pointCoverage(float u, float v) const {
    const float fu = tileFraction(u), fv = tileFraction(v);
    if (fu < hu_ || fu > 1.0f - hu_ || fv < hv_) return 0.0f;
    return fv <= 1.0f - hv_ ? 1.0f : 0.0f;
  }
  // The fill coverage of the footprint (du, dv) around (u, v).
  float boxCoverage(float u, float v, float du, float dv) const {
    const double A = double(du) * dv;
    if (std::fabs(A) < 1e-12) return pointCoverage(u, v);
    const double iu = fillIntegral(u + du / 2.0, u_width_, hu_) - fillIntegral(u - du / 2.0, u_width_, hu_);
    const double iv = fillIntegral(v + dv / 2.0, v_width_, hv_) - fillIntegral(v - dv / 2.0, v_width_, hv_);
    const double h = iu * iv / A;
    return h > 1 ? 1.0f : (h > 0 ? float(h) : 0.0f);
  }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    result = mix(rc, pointCoverage(p.x, p.y));
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &f) override {
    result = mix(rc, boxCoverage(p.x, p.y, f.x, f.y));
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    AColor lo, hi;
    texBoundsOr(line_, kUnsetLine, lower, upper);
    texBoundsOr(fill_, kUnsetFill, lo, hi);
    unionBounds(lower, upper, lo, hi);
  }

 private:
  AColor mix(LumoContext &rc, float h) const {
    return mixColor(texColorOr(line_, rc, kUnsetLine), texColorOr(fill_, rc, kUnsetFill), h);
  }

  TextureInterface *line_ = nullptr;
  TextureInterface *fill_ = nullptr;
  float u_width_ = 0.1f, v_width_ = 0.1f;
  float hu_ = 0.05f, hv_ = 0.05f;
};

PluginDescList gDescs;
TypeDesc<TexGrid> gDesc(gDescs, 2005051303ull, "TexGrid", EXT_TEXTURE, TexGrid::addParams);
LibDesc gLib("TexGrid", "Grid Texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
