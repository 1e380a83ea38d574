// TexXSIWood: growth rings around a centre repeated in every unit tile of
// the (u, v) plane. The ring radii are spaced by age and layer size and
// jittered per ring (the same table at every frame), the rings wobbled by
// fractal gradient noise, a vein colour at the start of every ring and a
// grain colour sprinkled by a second noise.
//
// Parameters of "TexXSIWood" (type, default, unit: meaning):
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
//   filler_color_tex  texture  none  -
//       colour between the grains or veins (a texture; the type's default when unset)
//   vein_color_tex  texture  none  -
//       colour of the veins (a texture; the type's default when unset)
//   vein_spread  float  0.25  -
//       width of the veins, a fraction of a ring
//   grain_color_tex  texture  none  -
//       colour of the grain (a texture; the type's default when unset)
//   grain_bias  float  0.5  -
//       bias of the grain noise (more or less grain)
//   grain_size  float  0.5  -
//       size of the grain noise
//   grain_density  float  0.5  -
//       density of the grain
//   wobbly_struct  bool  1  -
//       1: the rings are wobbled by the noise
//   age  float  50  -
//       number of growth rings
//   layer_size  float  0.05  -
//       width of one growth ring
//   randomness  float  0.5  -
//       variation of the rings' widths
//   center_u  float  0.5  -
//       u of the rings' centre in each tile
//   center_v  float  -0.5  -
//       v of the rings' centre in each tile
//   ratio  float  0.35  -
//       weight of each finer noise octave relative to the one before
//   complexity  float  0.35  -
//       octaves of the wobble noise
//   u_amp  float  0  -
//       strength of the wobble along u
//   v_amp  float  0  -
//       strength of the wobble along v
//   frequency  vector  (1, 1, 1)  -
//       scales of the wobble noise along x, y and z
//   absolute  bool  0  -
//       1: the noise is folded to its absolute value (sharper rings)
#include <cmath>
#include <vector>

#include "materials/plugindesc.h"
#include "texxsi.h"
#include "textures/mappedtexture.h"

namespace TexXSI {

namespace {

const AColor kFiller(0.82f, 0.62f, 0.47f, 1.0f);
const AColor kVein(0.15f, 0.07f, 0.03f, 1.0f);
const AColor kGrain(0.11f, 0.03f, 0.0f, 1.0f);

// The age beyond which the ring table stops growing (about 4 MB of radii;
// the rings go on outward with the layer size).
constexpr float kMaxAge = 1e6f;
// The most wobble octaves: beyond them the noise coordinates leave the
// noise's range.
constexpr int kMaxOctaves = 40;

inline float fraction(float x) { return x - std::floor(x); }

class TexXSIWood : public MappedTexture {
 public:
  explicit TexXSIWood(LumoPluginDesc *desc) : MappedTexture(desc, 0) {
    if (!paramList_) return;
    paramList_->setParamCache("filler_color_tex", &filler_);
    paramList_->setParamCache("vein_color_tex", &vein_);
    paramList_->setParamCache("grain_color_tex", &grain_);
    paramList_->setParamCache("vein_spread", &veinSpread_);
    paramList_->setParamCache("grain_bias", &grainBias_);
    paramList_->setParamCache("grain_size", &grainSize_);
    paramList_->setParamCache("grain_density", &grainDensity_);
    paramList_->setParamCache("wobbly_struct", &wobbly_);
    paramList_->setParamCache("age", &age_);
    paramList_->setParamCache("layer_size", &layerSize_);
    paramList_->setParamCache("randomness", &randomness_);
    paramList_->setParamCache("center_u", &centerU_);
    paramList_->setParamCache("center_v", &centerV_);
    paramList_->setParamCache("ratio", &ratio_);
    paramList_->setParamCache("complexity", &complexity_);
    paramList_->setParamCache("u_amp", &uAmp_);
    paramList_->setParamCache("v_amp", &vAmp_);
    paramList_->setParamCache("frequency", &frequency_);
    paramList_->setParamCache("absolute", &absolute_);
  }

  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addMappingParams(d);
    d.addParamTexture("filler_color_tex", kParamSingle);
    d.addParamTexture("vein_color_tex", kParamSingle);
    d.addParamFloat("vein_spread", 0.25f, kParamSingle);
    d.addParamTexture("grain_color_tex", kParamSingle);
    d.addParamFloat("grain_bias", 0.5f, kParamSingle);
    d.addParamFloat("grain_size", 0.5f, kParamSingle);
    d.addParamFloat("grain_density", 0.5f, kParamSingle);
    d.addParamBool("wobbly_struct", 1, kParamSingle);
    d.addParamFloat("age", 50.0f, kParamSingle);
    d.addParamFloat("layer_size", 0.05f, kParamSingle);
    d.addParamFloat("randomness", 0.5f, kParamSingle);
    d.addParamFloat("center_u", 0.5f, kParamSingle);
    d.addParamFloat("center_v", -0.5f, kParamSingle);
    d.addParamFloat("ratio", 0.35f, kParamSingle);
    d.addParamFloat("complexity", 0.35f, kParamSingle);
    d.addParamFloat("u_amp", 0.0f, kParamSingle);
    d.addParamFloat("v_amp", 0.0f, kParamSingle);
    d.addParamVector("frequency", Vector(1, 1, 1), kParamSingle);
    d.addParamBool("absolute", 0, kParamSingle);
  }

  void frameBegin(LumoRenderer *renderer) override {
    MappedTexture::frameBegin(renderer);
    buildRings(renderer);
    grainDensity_ = 0.3f * grainDensity_ + 0.35f;
    grainNoise_.frequency = 1.0f;
    grainSize_ = 0.02f * grainSize_;
    const float k = std::trunc(complexity_);
    octaves_ = k < 0.0f ? -1 : (k > float(kMaxOctaves) ? kMaxOctaves : int(k));
    wobble_.octaves = octaves_;
    wobble_.gain = ratio_;
    wobble_.absolute = absolute_;
  }
  void frameEnd(LumoRenderer *) override { rings_ = std::vector<float>(); }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    const AColor F = texColorOr(filler_, rc, kFiller);
    const float S = wobble(p);
    const float du = (centerU_ + std::floor(p.x)) - (p.x + uAmp_ * S);
    const float dv = (centerV_ + std::floor(p.y)) - (p.y + vAmp_ * S);
    const float r = std::sqrt(du * du + dv * dv);
    result = F;
    if (layerSize_ > 1e-5f) {
      const float f = ringFraction(r);
      if (f > 1e-5f && veinSpread_ > 1e-5f && f < 2.0f * veinSpread_) {
        const AColor V = texColorOr(vein_, rc, kVein);
        result = weighted(V, F, std::sqrt(f / (2.0f * veinSpread_)));
      }
    }
    const PerlinNoise *pn = getPerlinNoise();
    if (grainBias_ > 1e-5f && grainSize_ > 1e-5f && pn) {
      const float n = pn->noise(grainNoise_, p.x / grainSize_, p.y / grainSize_, 0.0);
      if ((n + 1.0f) * 0.5f < grainDensity_) result = weighted(result, texColorOr(grain_, rc, kGrain), grainBias_);
    }
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &) override {
    evalMappedColor(result, rc, p);
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    AColor lo, hi;
    eitherBounds(filler_, kFiller, vein_, kVein, &lower, &upper);
    texBoundsOr(grain_, kGrain, lo, hi);
    unionBounds(lower, upper, lo * grainBias_, hi * grainBias_);
  }

 private:
  // The radii: quadratically spaced from 0 outward, each jittered towards
  // the one inside it by the generator seeded with 1 at every frame. An age
  // below 0 counts as 0; an age above kMaxAge as kMaxAge (with a warning).
  void buildRings(LumoRenderer *renderer) {
    float age = age_ > 0.0f ? age_ : 0.0f;  // NaN counts as 0 too
    if (age > kMaxAge) {
      textureWarning(renderer, "[TexXSIWood] The age %g is above %g; %g is used.\n", double(age_), double(kMaxAge),
                     double(kMaxAge));
      age = kMaxAge;
    }
    const int n = int(std::trunc(age)) + 1 + (age - std::floor(age) > 0.0f ? 1 : 0);
    std::vector<float> t(size_t(n), 0.0f);
    float x = age + 1.0f;
    for (int i = n - 1; i >= 0; --i) {
      x = x - 1.0f > 0.0f ? x - 1.0f : 0.0f;
      t[size_t(i)] = 0.5f * x * (x + 1.0f) * layerSize_ / (age + 1.0f);
      if (x == 0.0f) break;
    }
    rings_.assign(t.begin(), t.end());
    SinPerturbedRandom rng(1);
    for (int i = 1; i < n; ++i) {
      const float U = float(rng.draw());
      const float a = t[size_t(i) - 1], b = t[size_t(i)];
      rings_[size_t(i)] = a + (b - a) * (0.25f + 0.75f * (1.0f - randomness_ + randomness_ * U));
    }
  }

  // The wobble sum S of the octaves 0 .. K, the last one weighted by the
  // fraction of the complexity beyond K.
  float wobble(const Vector &p) const {
    const PerlinNoise *pn = getPerlinNoise();
    if (octaves_ < 0 || !pn) return 0.0f;
    const Vector q(p.x * frequency_.x, p.y * frequency_.y, p.z * frequency_.z);
    float S = 0.0f, W = 0.0f, amp = 1.0f, scale = 1.0f;
    for (int i = 0; i <= octaves_; ++i) {
      float n = pn->noise(wobble_, q.x * scale, q.y * scale, q.z * scale);
      if (absolute_) n = std::fabs(n);
      if (i == octaves_) n *= complexity_ - float(octaves_);
      S += amp * n;
      W += amp;
      amp *= ratio_;
      scale *= 2.0f;
    }
    if (W > 0.0f) S /= W;
    if (absolute_) S = std::fabs(S);
    return S;
  }

  // The position of radius r inside its ring, in [0, 1): between the first
  // radius beyond r and the one inside it, or beyond the outermost radius
  // with the spacing of the layer size.
  float ringFraction(float r) const {
    const size_t n = rings_.size();
    for (size_t i = 1; i < n; ++i)
      if (rings_[i] > r) return fraction((r - rings_[i - 1]) / (rings_[i] - rings_[i - 1]));
    const float outer = n ? rings_[n - 1] : 0.0f;
    return fraction((r - outer) / layerSize_);
  }

  TextureInterface *filler_ = nullptr, *vein_ = nullptr, *grain_ = nullptr;
  float veinSpread_ = 0.25f, grainBias_ = 0.5f, grainSize_ = 0.5f, grainDensity_ = 0.5f;
  int wobbly_ = 1;
  float age_ = 50, layerSize_ = 0.05f, randomness_ = 0.5f, centerU_ = 0.5f, centerV_ = -0.5f, ratio_ = 0.35f,
        complexity_ = 0.35f, uAmp_ = 0, vAmp_ = 0;
  Vector frequency_{1, 1, 1};
  int absolute_ = 0;
  std::vector<float> rings_;
  int octaves_ = -1;
  NoiseParams wobble_, grainNoise_;
};

}  // namespace

void addWoodType(PluginDescList &list) {
  static TypeDesc<TexXSIWood> desc(list, 2007121400ull, "TexXSIWood", EXT_LUMO_PLUGIN, TexXSIWood::addParams);
}

}  // namespace TexXSI
