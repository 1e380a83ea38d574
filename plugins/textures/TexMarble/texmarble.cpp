// lumo_TexMarble: veins of one colour through a filler colour; the vein
// bands follow the second mapped coordinate, moved by fractal noise.
//
// Parameters of "TexMarble" (type, default, unit: meaning):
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
//   filler_color_tex  texture  none  -
//       colour between the grains or veins (a texture; the type's default when unset)
//   vein_color_tex  texture  none  -
//       colour of the veins (a texture; the type's default when unset)
//   vein_width  float texture  none  -
//       width of the veins (0 to 1)
//   diffusion  float texture  none  -
//       softness of the veins' edges
//   contrast  float texture  none  -
//       contrast between veins and filler (0 to 1)
//   amplitude  float texture  none  -
//       strength of the noise that moves the veins
//   ratio  float texture  none  -
//       weight of each finer noise octave relative to the one before
//   ripples  texture  none  -
//       scales of the noise along x, y and z (its colour's channels)
//   depth_min  float texture  none  -
//       with depth_max: their mean is the number of noise octaves
//   depth_max  float texture  none  -
//       with depth_min: their mean is the number of noise octaves
#include <algorithm>
#include <cmath>

#include "materials/plugindesc.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

const AColor kFiller(1, 1, 1, 1), kVein(0.3f, 0, 0, 1);
const Color kRipples(1, 1, 1);

class TexMarble : public UnfilteredMappedTexture {
 public:
  explicit TexMarble(LumoPluginDesc *desc) : UnfilteredMappedTexture(desc, 14) {
    if (!paramList_) return;
    bindBaseFlags(kBase3dMapping | kBaseWrap);
    paramList_->setParamCache("filler_color_tex", &filler_);
    paramList_->setParamCache("vein_color_tex", &vein_);
    paramList_->setParamCache("vein_width", &veinWidth_);
    paramList_->setParamCache("diffusion", &diffusion_);
    paramList_->setParamCache("contrast", &contrast_);
    paramList_->setParamCache("amplitude", &amplitude_);
    paramList_->setParamCache("ratio", &ratio_);
    paramList_->setParamCache("ripples", &ripples_);
    paramList_->setParamCache("depth_min", &depthMin_);
    paramList_->setParamCache("depth_max", &depthMax_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addBaseFlagParams(d, kBase3dMapping | kBaseWrap);
    addMappingParams(d);
    d.addParamTexture("filler_color_tex", kParamSingle);
    d.addParamTexture("vein_color_tex", kParamSingle);
    d.addParamTextureFloat("vein_width", kParamSingle);
    d.addParamTextureFloat("diffusion", kParamSingle);
    d.addParamTextureFloat("contrast", kParamSingle);
    d.addParamTextureFloat("amplitude", kParamSingle);
    d.addParamTextureFloat("ratio", kParamSingle);
    d.addParamTexture("ripples", kParamSingle);
    d.addParamTextureFloat("depth_min", kParamSingle);
    d.addParamTextureFloat("depth_max", kParamSingle);
  }

  // The colour at band value s = sin(frac(C) pi) from the vein and filler
  // colours and the prepared width, diffusion and contrast.
  static AColor band(float s, const AColor &V, const AColor &F, float w, float d, float c) {
    if (s < w) return V;
    const float G = (s - w) / (1.0f - w);
    if (G >= 4.0f * d) return F;
    const float Q = std::sin(G / d * 0.25f * 1.57079f), I = Q * (1.0f + c);
    if (c >= 0.5f) return V * (1.5f - c - I) + F * (I - 0.5f + c);
    return V * (1.0f - I) + F * I;
  }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    const AColor F = texColorOr(filler_, rc, kFiller), V = texColorOr(vein_, rc, kVein);
    float w = texFloatOr(veinWidth_, rc, 0.1f), d = texFloatOr(diffusion_, rc, 0.5f);
    float c = texFloatOr(contrast_, rc, 0.5f);
    const float a = texFloatOr(amplitude_, rc, 1.5f);
    w = std::min(std::max(w, 0.0f), 1.0f);
    c = std::min(std::max(c, 0.0f), 1.0f);
    if (std::fabs(w - 1.0f) < 0.00001f) w = 0.99999f;
    if (std::fabs(d) < 0.00001f) d = 0.00001f;
    float C = p.y;
    if (a > 0.00001f) {
      const float r = texFloatOr(ratio_, rc, 0.707f);
      const Color rip = ripples_ ? ripples_->getTexColor(rc).color : kRipples;
      const float m = texFloatOr(depthMin_, rc, 0.0f), M = texFloatOr(depthMax_, rc, 20.0f);
      const float octaves = (m + M) * 0.5f;
      if (!(octaves >= 1.0f)) {
        result = V;
        return;
      }
      // Octaves are bounded so that a huge depth cannot stall a render.
      const int n = octaves < 64.0f ? int(octaves) : 64;
      const PerlinNoise *noise = getPerlinNoise();
      const float qx = 0.5f * p.x * rip.r, qy = 0.5f * p.y * rip.g, qz = 0.5f * p.z * rip.b;
      float S = 0.0f, N = 0.0f, g = 1.0f, f = 1.0f;
      for (int i = 0; i < n; ++i) {
        if (noise) S += g * noise->noise(noiseParams_, double(f * qx), double(f * qy), double(f * qz));
        N += g;
        g *= r;
        f *= 1.5f;
      }
      C = p.y + S / N * (a * 3.0f);
    }
    const float s = std::sin((C - std::floor(C)) * 3.14159f);
    result = band(s, V, F, w, d, c);
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    eitherBounds(filler_, kFiller, vein_, kVein, &lower, &upper);
  }

 private:
  TextureInterface *filler_ = nullptr, *vein_ = nullptr, *ripples_ = nullptr;
  TextureFloatInterface *veinWidth_ = nullptr, *diffusion_ = nullptr, *contrast_ = nullptr, *amplitude_ = nullptr,
                        *ratio_ = nullptr, *depthMin_ = nullptr, *depthMax_ = nullptr;
  NoiseParams noiseParams_;  // frequency 1
};

PluginDescList gDescs;
TypeDesc<TexMarble> gDesc(gDescs, 200712100ull, "TexMarble", EXT_TEXTURE, TexMarble::addParams);
LibDesc gLib("TexMarble", "Marble texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
