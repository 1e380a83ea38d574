// lumo_TexRock: two colours split by thresholded gradient noise, with a
// soft band of width `diffusion` around the threshold.
//
// Parameters of "TexRock" (type, default, unit: meaning):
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
//   color1_tex  texture  none  -
//       first colour (a texture; the type's default colour when unset)
//   color2_tex  texture  none  -
//       second colour (a texture; the type's default colour when unset)
//   grain_size  float  0.01  -
//       size of the noise grains
//   diffusion  float  1  -
//       width of the soft band between the two colours
//   mix_ratio  float  0.5  -
//       share of the first colour (sets the noise threshold)
#include <cmath>

#include "materials/plugindesc.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

const AColor kColor1(0.235f, 0, 0, 1), kColor2(1, 1, 1, 1);

class TexRock : public UnfilteredMappedTexture {
 public:
  explicit TexRock(LumoPluginDesc *desc) : UnfilteredMappedTexture(desc, 14) {
    if (!paramList_) return;
    bindBaseFlags(kBase3dMapping | kBaseWrap);
    paramList_->setParamCache("color1_tex", &color1_);
    paramList_->setParamCache("color2_tex", &color2_);
    paramList_->setParamCache("grain_size", &grain_);
    paramList_->setParamCache("diffusion", &diffusion_);
    paramList_->setParamCache("mix_ratio", &mix_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addBaseFlagParams(d, kBase3dMapping | kBaseWrap);
    addMappingParams(d);
    d.addParamTexture("color1_tex", kParamSingle);
    d.addParamTexture("color2_tex", kParamSingle);
    d.addParamFloat("grain_size", 0.01f, kParamSingle);
    d.addParamFloat("diffusion", 1.0f, kParamSingle);
    d.addParamFloat("mix_ratio", 0.5f, kParamSingle);
  }

  // The remapped mix ratio and the noise threshold it gives.
  static float remapMix(float c) {
    if (c <= 0.3f) return c / 0.3f * 0.4f;
    if (c >= 0.7f) return (c - 0.7f) * 0.4f / 0.3f + 0.6f;
    return c;
  }
  static float thresholdOf(float c) { return c < 0.5f ? c * 2.0f * 0.55f : (c - 0.5f) * 2.0f * 0.45f + 0.55f; }

  void frameBegin(LumoRenderer *renderer) override {
    MappedTexture::frameBegin(renderer);
    grain_ = 2.0f * (grain_ > 1e-9f ? grain_ : 1e-9f);
    mix_ = remapMix(mix_);
    threshold_ = thresholdOf(mix_);
  }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    const AColor C1 = texColorOr(color1_, rc, kColor1), C2 = texColorOr(color2_, rc, kColor2);
    const PerlinNoise *noise = getPerlinNoise();
    const float n = noise ? noise->noise(noiseParams_, double(p.x / grain_), double(p.y / grain_),
                                         double(p.z / grain_))
                          : 0.0f;
    const float m = (n + 1.0f) * 0.5f, w = threshold_, v = diffusion_;
    if (std::fabs(m - w) >= 0.5f * v) {
      result = m < w ? C2 : C1;
    } else {
      const float k = (m - w) / v + 0.5f;
      result = C2 * (1.0f - k) + C1 * k;
    }
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    eitherBounds(color1_, kColor1, color2_, kColor2, &lower, &upper);
  }

 private:
  TextureInterface *color1_ = nullptr, *color2_ = nullptr;
  float grain_ = 0.01f, diffusion_ = 1.0f, mix_ = 0.5f;
  float threshold_ = 0.55f;
  // The record as the mapped texture's uv noise builds it; frequency 1.
  NoiseParams noiseParams_;
};

PluginDescList gDescs;
TypeDesc<TexRock> gDesc(gDescs, 200712200ull, "TexRock", EXT_TEXTURE, TexRock::addParams);
LibDesc gLib("TexRock", "Rock texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
