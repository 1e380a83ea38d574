// lumo_TexWood: growth rings around a centre in the u-v plane (one ring
// table per frame from a seeded generator), distorted by noise, with soft
// vein edges and an optional sprinkle of dark grain dots.
//
// Parameters of "TexWood" (type, default, unit: meaning):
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
//   vein_spread  float  0.25  -
//       width of the veins, a fraction of a ring
//   layer_size  float  0.05  -
//       width of one growth ring
//   randomness  float  0.5  -
//       variation of the rings' widths
//   age  float  20  -
//       number of growth rings
//   grain_color_tex  texture  none  -
//       colour of the grain dots
//   grain_contr  float  0.5  -
//       contrast of the grain dots
//   grain_spacing  float  0.01  -
//       spacing of the grain dots
//   center_u  float  0.5  -
//       u of the rings' centre
//   center_v  float  -0.5  -
//       v of the rings' centre
//   amplitude_x  float  0  -
//       strength of the noise distortion along x
//   amplitude_y  float  0  -
//       strength of the noise distortion along y
//   ratio  float  0.35  -
//       weight of each finer noise octave relative to the one before
//   ripples_x  float  1  -
//       scale of the noise along x
//   ripples_y  float  1  -
//       scale of the noise along y
//   ripples_z  float  1  -
//       scale of the noise along z
//   depth_min  float  0  -
//       with depth_max: the range of noise octaves
//   depth_max  float  8  -
//       with depth_min: the range of noise octaves
#include <algorithm>
#include <cmath>
#include <vector>

#include "materials/plugindesc.h"
#include "textures/cellnoise.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

const AColor kFiller(0.82f, 0.62f, 0.47f, 1), kVein(0.15f, 0.07f, 0.03f, 1), kGrain(0.11f, 0.03f, 0, 1);
// The most rings a table holds (a tiny layer size would otherwise ask for
// an unbounded table); far below a pixel at any sensible size.
constexpr double kMaxRings = 1 << 20;
// Noise octaves are bounded so that a huge depth cannot stall a render.
constexpr int kMaxOctaves = 64;

class TexWood : public UnfilteredMappedTexture {
 public:
  explicit TexWood(LumoPluginDesc *desc) : UnfilteredMappedTexture(desc, 14) {
    noise_.octaves = 1;
    if (!paramList_) return;
    bindBaseFlags(kBase3dMapping | kBaseWrap);
    paramList_->setParamCache("filler_color_tex", &fillerTex_);
    paramList_->setParamCache("vein_color_tex", &veinTex_);
    paramList_->setParamCache("grain_color_tex", &grainTex_);
    paramList_->setParamCache("vein_spread", &veinSpread_);
    paramList_->setParamCache("layer_size", &layerSize_);
    paramList_->setParamCache("randomness", &randomness_);
    paramList_->setParamCache("age", &age_);
    paramList_->setParamCache("grain_contr", &grainContr_);
    paramList_->setParamCache("grain_spacing", &grainSpacing_);
    paramList_->setParamCache("center_u", &centerU_);
    paramList_->setParamCache("center_v", &centerV_);
    paramList_->setParamCache("amplitude_x", &amplitudeX_);
    paramList_->setParamCache("amplitude_y", &amplitudeY_);
    paramList_->setParamCache("ratio", &ratio_);
    paramList_->setParamCache("ripples_x", &ripplesX_);
    paramList_->setParamCache("ripples_y", &ripplesY_);
    paramList_->setParamCache("ripples_z", &ripplesZ_);
    paramList_->setParamCache("depth_min", &depthMin_);
    paramList_->setParamCache("depth_max", &depthMax_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addBaseFlagParams(d, kBase3dMapping | kBaseWrap);
    addMappingParams(d);
    d.addParamTexture("filler_color_tex", kParamSingle);
    d.addParamTexture("vein_color_tex", kParamSingle);
    d.addParamFloat("vein_spread", 0.25f, kParamSingle);
    d.addParamFloat("layer_size", 0.05f, kParamSingle);
    d.addParamFloat("randomness", 0.5f, kParamSingle);
    d.addParamFloat("age", 20.0f, kParamSingle);
    d.addParamTexture("grain_color_tex", kParamSingle);
    d.addParamFloat("grain_contr", 0.5f, kParamSingle);
    d.addParamFloat("grain_spacing", 0.01f, kParamSingle);
    d.addParamFloat("center_u", 0.5f, kParamSingle);
    d.addParamFloat("center_v", -0.5f, kParamSingle);
    d.addParamFloat("amplitude_x", 0.0f, kParamSingle);
    d.addParamFloat("amplitude_y", 0.0f, kParamSingle);
    d.addParamFloat("ratio", 0.35f, kParamSingle);
    d.addParamFloat("ripples_x", 1.0f, kParamSingle);
    d.addParamFloat("ripples_y", 1.0f, kParamSingle);
    d.addParamFloat("ripples_z", 1.0f, kParamSingle);
    d.addParamFloat("depth_min", 0.0f, kParamSingle);
    d.addParamFloat("depth_max", 8.0f, kParamSingle);
  }

  void frameBegin(LumoRenderer *renderer) override {
    MappedTexture::frameBegin(renderer);
    const float octaves = (depthMin_ + depthMax_) * 0.5f;
    noise_.octaves = octaves >= 1.0f ? (octaves < float(kMaxOctaves) ? int(octaves) : kMaxOctaves) : 0;
    if (!(grainSpacing_ >= 0.004f)) grainSpacing_ = 0.004f;
    grainThreshold_ = (0.004f / grainSpacing_) * (0.004f / grainSpacing_);
    buildRings();
  }
  void frameEnd(LumoRenderer *renderer) override {
    rings_.clear();
    rings_.shrink_to_fit();
    MappedTexture::frameEnd(renderer);
  }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    const AColor filler = texColorOr(fillerTex_, rc, kFiller), vein = texColorOr(veinTex_, rc, kVein);
    const float d = distortion(p);
    const float xs = p.x + amplitudeX_ * d, ys = p.y + amplitudeY_ * d;
    const float fx = xs - std::floor(xs), fy = ys - std::floor(ys);
    const float r = std::sqrt((centerU_ - fx) * (centerU_ - fx) + (centerV_ - fy) * (centerV_ - fy));
    float v = 0.0f;  // no rings: the filler
    if (!rings_.empty()) {
      const float den = 2.0f * ringPosition(r) + veinSpread_;
      // A spread of 0 at a ring boundary is all vein.
      v = den != 0.0f ? veinSpread_ / den : 1.0f;
    }
    result = vein * v + filler * (1.0f - v);
    if (grainContr_ > 1e-5f) {
      const AColor grain = texColorOr(grainTex_, rc, kGrain);
      const float s = grainSpacing_ > 1e-9f ? grainSpacing_ : 1e-9f;
      const float m2 = nearestDot(fx / s, fy / s);
      if (m2 < grainThreshold_) {
        const float w = (1.0f - std::sqrt(m2 / grainThreshold_)) * grainContr_;
        result = grain * w + result * (1.0f - w);
      }
    }
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    AColor lo, hi;
    allBounds({{fillerTex_, kFiller}, {veinTex_, kVein}}, lower, upper);
    texBoundsOr(grainTex_, kGrain, lo, hi);
    unionBounds(lower, upper, lo * grainContr_, hi * grainContr_);
  }

 private:
  // The ring radii of this frame: running sums of the ring widths, each
  // width scaled by a draw of the generator seeded with 1. A layer size of
  // 0 or below, or an age of 0, gives no rings.
  void buildRings() {
    rings_.clear();
    const float ls = layerSize_, age = age_;
    if (!(ls > 0.0f) || age == 0.0f) return;
    // In double: 10 over the float nearest 0.05 lies just below 200.
    const double n = std::floor(10.0 / double(ls));
    if (!(n >= 1.0)) return;
    const size_t count = size_t(std::min(n, kMaxRings));
    rings_.resize(count);
    SineRandom48 rng(1);
    float P = 0.0f;
    for (size_t k = 0; k < count; ++k) {
      const float T = (age + 1.0f) * float(k) * ls * ls + (ls - 0.5f - 0.5f / (8.0f * age));
      const float F = 0.5f + 0.5f * (1.0f - randomness_) + 2.0f * float(rng.draw()) * randomness_;
      P += T * F;
      rings_[k] = P;
    }
  }

  // The ring distortion of the noise at p (0 without amplitudes).
  float distortion(const Vector &p) const {
    if ((amplitudeX_ <= 1e-5f && amplitudeY_ <= 1e-5f) || ratio_ >= 0.99999f) return 0.0f;
    const PerlinNoise *noise = getPerlinNoise();
    const double qx = double(ripplesX_ * p.x), qy = double(ripplesY_ * p.y), qz = double(ripplesZ_ * p.z);
    float sum = 0.0f, weight = 0.0f, a = 1.0f, f = 1.0f;
    for (int j = 0; j < noise_.octaves; ++j) {
      float n = noise ? noise->noise(noise_, qx * f, qy * f, qz * f) : 0.0f;
      if (noise_.absolute) n = std::fabs(n);
      if (noise_.sumMode >= 1 && noise_.sumMode <= 3) sum += n * a;
      f *= noise_.lacunarity;
      weight += a;
      a = a / noise_.amplitudeDivisor * noise_.gain;
    }
    // Without octaves the noise is 0.
    float m = weight != 0.0f ? sum / weight : 0.0f;
    if (noise_.sumMode == 2 || noise_.absolute) m = std::fabs(m);
    return (1.0f - ratio_) * (1.0f + m) * 0.5f;
  }

  // Where radius r lies between its two ring boundaries (0 at the inner).
  float ringPosition(float r) const {
    const size_t n = rings_.size();
    if (n < 2) return 1.0f;
    if (r >= rings_[n - 2]) return (r - rings_[n - 2]) / (rings_[n - 1] - rings_[n - 2]);
    float s = 0.0f;
    for (size_t j = 0; j < n; ++j) {
      if (s <= r && r < rings_[j]) return (r - s) / (rings_[j] - s);
      s = rings_[j];
    }
    return 1.0f;
  }

  // The squared distance (in grain cells) from (gx, gy) to the nearest dot.
  static float nearestDot(float gx, float gy) {
    const float fx = std::floor(gx), fy = std::floor(gy);
    // A point beyond the int range has no cell.
    if (!(std::fabs(fx) < 2e9f) || !(std::fabs(fy) < 2e9f)) return 1e10f;
    const int cx = int(fx), cy = int(fy);
    float best = 1e10f;
    for (int i = 0; i < kPlaneCellOffsetCount; ++i) {
      const CellOffset &o = kPlaneCellOffsets[size_t(i)];
      const int32_t X = int32_t(uint32_t(cx) + uint32_t(int32_t(o.dx)));
      const int32_t Y = int32_t(uint32_t(cy) + uint32_t(int32_t(o.dy)));
      const uint32_t h1 = cellHashStep(cellHash(X, Y, 0)), h2 = cellHashStep(h1);
      const float dx = float(X) + float(cellUnit(h1)) - gx, dy = float(Y) + float(cellUnit(h2)) - gy;
      best = std::min(best, dx * dx + dy * dy);
      if (i + 1 < kPlaneCellOffsetCount && !(float(kPlaneCellOffsets[size_t(i + 1)].bound) < best)) break;
    }
    return best;
  }

  TextureInterface *fillerTex_ = nullptr, *veinTex_ = nullptr, *grainTex_ = nullptr;
  float veinSpread_ = 0.25f, layerSize_ = 0.05f, randomness_ = 0.5f, age_ = 20.0f, grainContr_ = 0.5f,
        grainSpacing_ = 0.01f, centerU_ = 0.5f, centerV_ = -0.5f, amplitudeX_ = 0.0f, amplitudeY_ = 0.0f,
        ratio_ = 0.35f, ripplesX_ = 1.0f, ripplesY_ = 1.0f, ripplesZ_ = 1.0f, depthMin_ = 0.0f, depthMax_ = 8.0f;
  std::vector<float> rings_;
  float grainThreshold_ = 0.16f;
  NoiseParams noise_;
};

PluginDescList gDescs;
TypeDesc<TexWood> gDesc(gDescs, 200711300ull, "TexWood", EXT_TEXTURE, TexWood::addParams);
LibDesc gLib("TexWood", "Wood texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
