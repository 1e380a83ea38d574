// TexXSIRock: two colours mixed by one octave of 3D gradient noise; the mix
// ratio splits the noise range between them and the diffusion sets how
// softly one gives way to the other.
//
// Parameters of "TexXSIRock" (type, default, unit: meaning):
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
//       share of the first colour
#include <cmath>

#include "materials/plugindesc.h"
#include "texxsi.h"
#include "textures/mappedtexture.h"

namespace TexXSI {

namespace {

const AColor kRockColor1(0, 0, 0, 1);
const AColor kRockColor2(1, 1, 1, 1);

class TexXSIRock : public MappedTexture {
 public:
  explicit TexXSIRock(LumoPluginDesc *desc) : MappedTexture(desc, 0) {
    if (!paramList_) return;
    paramList_->setParamCache("color1_tex", &color1_);
    paramList_->setParamCache("color2_tex", &color2_);
    paramList_->setParamCache("grain_size", &grain_);
    paramList_->setParamCache("diffusion", &diffusion_);
    paramList_->setParamCache("mix_ratio", &mixRatio_);
  }

  // "use_3d_mapping" is a row only: the point is always the generator's uvw.
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    d.addParamBool("use_3d_mapping", 1, kParamSingle);
    addMappingParams(d);
    d.addParamTexture("color1_tex", kParamSingle);
    d.addParamTexture("color2_tex", kParamSingle);
    d.addParamFloat("grain_size", 0.01f, kParamSingle);
    d.addParamFloat("diffusion", 1.0f, kParamSingle);
    d.addParamFloat("mix_ratio", 0.5f, kParamSingle);
  }

  void frameBegin(LumoRenderer *renderer) override {
    MappedTexture::frameBegin(renderer);
    grain_ = (grain_ > 1e-9f ? grain_ : 1e-9f) * 0.4f;
  }

  // Where the mix is undefined (a zero denominator: mix ratio 0 with
  // diffusion 1) the result is the mean colour.
  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    const AColor c1 = texColorOr(color1_, rc, kRockColor1), c2 = texColorOr(color2_, rc, kRockColor2);
    const AColor m((c1.color + c2.color) * 0.5f, (c1.alpha + c2.alpha) * 0.5f);
    const PerlinNoise *pn = getPerlinNoise();
    const float n = pn ? pn->noise(noiseParams_, p.x / grain_, p.y / grain_, p.z / grain_) : 0.0f;
    const float s = (n + 1.0f) * 0.5f, r = mixRatio_, k = diffusion_;
    result = m;
    if (s == r) return;
    const float d = s > r ? s - r : r - s;
    const float den = r * k + d * (1.0f - k);
    if (den == 0.0f) return;
    result = weighted(m, s > r ? c2 : c1, d / den);
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &) override {
    evalMappedColor(result, rc, p);
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    eitherBounds(color1_, kRockColor1, color2_, kRockColor2, &lower, &upper);
  }

 private:
  TextureInterface *color1_ = nullptr, *color2_ = nullptr;
  float grain_ = 0.01f, diffusion_ = 1.0f, mixRatio_ = 0.5f;
  NoiseParams noiseParams_;
};

}  // namespace

void addRockType(PluginDescList &list) {
  static TypeDesc<TexXSIRock> desc(list, 2008010401ull, "TexXSIRock", EXT_LUMO_PLUGIN, TexXSIRock::addParams);
}

}  // namespace TexXSI
