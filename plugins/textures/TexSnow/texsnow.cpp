// lumo_TexSnow: a snow colour over a surface colour where the shading
// normal faces up. Up is +y of the world normal, whatever the scene's up
// axis (scenes from the host are z-up: there the y axis is horizontal).
//
// Parameters of "TexSnow" (type, default, unit: meaning):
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
//   use_3d_mapping  bool  1  -
//       1: the texture is evaluated at the shading point in object space instead of at the uvw generator's
//       coordinates
//   wrap  bool  1  -
//       0: uvw coordinates far outside the unit tile count as invalid (the no-uvw colour shows)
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
//   snow_tex  texture  none  -
//       colour of the snow
//   surface_tex  texture  none  -
//       colour of the surface under it
//   threshold  float texture  none  -
//       the normal's y component above which snow lies
//   depth_decay  float texture  none  -
//       how fast the snow thickens above the threshold
//   thickness  float texture  none  -
//       cover of the thickest snow (1: the snow colour alone)
#include <cmath>

#include "materials/plugindesc.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

const AColor kSnow(1, 1, 1, 1), kSurface(0.5f, 0, 0, 1);

class TexSnow : public UnfilteredMappedTexture {
 public:
  explicit TexSnow(LumoPluginDesc *desc) : UnfilteredMappedTexture(desc, 14) {
    if (!paramList_) return;
    bindBaseFlags(kBase3dMapping | kBaseWrap);
    paramList_->setParamCache("snow_tex", &snow_);
    paramList_->setParamCache("surface_tex", &surface_);
    paramList_->setParamCache("threshold", &threshold_);
    paramList_->setParamCache("depth_decay", &depthDecay_);
    paramList_->setParamCache("thickness", &thickness_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addBaseFlagParams(d, kBase3dMapping | kBaseWrap);
    addMappingParams(d);
    d.addParamTexture("snow_tex", kParamSingle);
    d.addParamTexture("surface_tex", kParamSingle);
    d.addParamTextureFloat("threshold", kParamSingle);
    d.addParamTextureFloat("depth_decay", kParamSingle);
    d.addParamTextureFloat("thickness", kParamSingle);
  }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &) override {
    const AColor S = texColorOr(snow_, rc, kSnow), F = texColorOr(surface_, rc, kSurface);
    const float t = texFloatOr(threshold_, rc, 0.5f), k = texFloatOr(depthDecay_, rc, 5.0f),
                d = texFloatOr(thickness_, rc, 1.0f);
    const float ny = rc.N.y;
    if (ny > t) {
      const float h = (ny - t) * k;
      const float a = d * (1.0f - 1.0f / (2.0f * h * std::sqrt(h) + 1.0f));
      result = S * a + F * (1.0f - a);
    } else {
      result = F;
    }
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    eitherBounds(snow_, kSnow, surface_, kSurface, &lower, &upper);
  }

 private:
  TextureInterface *snow_ = nullptr, *surface_ = nullptr;
  TextureFloatInterface *threshold_ = nullptr, *depthDecay_ = nullptr, *thickness_ = nullptr;
};

PluginDescList gDescs;
TypeDesc<TexSnow> gDesc(gDescs, 200801120ull, "TexSnow", EXT_TEXTURE, TexSnow::addParams);
LibDesc gLib("TexSnow", "Snow texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
