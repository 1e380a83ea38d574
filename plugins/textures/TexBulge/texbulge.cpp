// lumo_TexBulge: a grey soft bump in every unit tile of u and v, between
// flat black borders.
//
// Parameters of "TexBulge" (type, default, unit: meaning):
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
//   u_width  float  0.1  -
//       width of the ramp at a tile's edges across u, a fraction of the tile
//   v_width  float  0.1  -
//       width of the ramp at a tile's edges across v, a fraction of the tile
#include "materials/plugindesc.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

class TexBulge : public MappedTexture {
 public:
  explicit TexBulge(LumoPluginDesc *desc) : MappedTexture(desc, 4) {
    if (!paramList_) return;
    paramList_->setParamCache("u_width", &u_width_);
    paramList_->setParamCache("v_width", &v_width_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addMappingParams(d);
    d.addParamFloat("u_width", 0.1f, kParamSingle);
    d.addParamFloat("v_width", 0.1f, kParamSingle);
  }

  void evalMappedColor(AColor &result, LumoContext &, const Vector &p) override {
    const float gu = profile(tileFraction(p.x), 0.5f * u_width_);
    const float gv = profile(tileFraction(p.y), 0.5f * v_width_);
    const float m = 16.0f * gu * gv * (1.0f - gu) * (1.0f - gv);
    result = AColor(m, m, m, 1.0f);
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &) override {
    evalMappedColor(result, rc, p);
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    lower = AColor(0, 0, 0, 1);
    upper = AColor(1, 1, 1, 1);
  }

 private:
  // The position across the bump (0 .. 1) of a tile fraction, 0 on the
  // borders of half width h.
  static float profile(float f, float h) {
    // Borders of half a tile or more leave no bump (and nothing to divide by).
    if (f < h || f > 1.0f - h || !(h < 0.5f)) return 0.0f;
    return 0.5f - (0.5f - f) * (0.5f / (0.5f - h));
  }
  float u_width_ = 0.1f, v_width_ = 0.1f;
};

PluginDescList gDescs;
TypeDesc<TexBulge> gDesc(gDescs, 200505137ull, "TexBulge", EXT_TEXTURE, TexBulge::addParams);
LibDesc gLib("TexBulge", "Bulge Texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
