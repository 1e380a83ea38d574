// lumo_TexCloth: a plain weave of u and v threads over a gap colour, each
// visible thread stretch shaded with a rounded profile; the threads can
// wave, wobble with noise, vary in width and in brightness.
//
// Parameters of "TexCloth" (type, default, unit: meaning):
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
//   gap_color  texture  none  -
//       colour of the gaps between threads
//   u_color  texture  none  -
//       colour of the threads along u
//   v_color  texture  none  -
//       colour of the threads along v
//   u_width  float texture  none  -
//       width of the threads along u, a fraction of a cell
//   v_width  float texture  none  -
//       width of the threads along v, a fraction of a cell
//   u_wave  float texture  none  -
//       waviness of the threads along u
//   v_wave  float texture  none  -
//       waviness of the threads along v
//   randomness  float texture  none  -
//       random variation of the threads
//   width_spread  float texture  none  -
//       random variation of the thread widths
//   bright_spread  float texture  none  -
//       random variation of the thread brightness
#include <cmath>

#include "materials/plugindesc.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

const AColor kUnsetGap(0, 0, 0, 1);
const AColor kUnsetU(1, 1, 1, 1);
const AColor kUnsetV(0, 0, 0, 1);
constexpr double kPiF = 3.1415927410125732;
constexpr float kTiny = 0.00001f;

class TexCloth : public MappedTexture {
 public:
  explicit TexCloth(LumoPluginDesc *desc) : MappedTexture(desc, 4) {
    if (!paramList_) return;
    paramList_->setParamCache("gap_color", &gap_);
    paramList_->setParamCache("u_color", &uColor_);
    paramList_->setParamCache("v_color", &vColor_);
    paramList_->setParamCache("u_width", &uWidth_);
    paramList_->setParamCache("v_width", &vWidth_);
    paramList_->setParamCache("u_wave", &uWave_);
    paramList_->setParamCache("v_wave", &vWave_);
    paramList_->setParamCache("randomness", &randomness_);
    paramList_->setParamCache("width_spread", &widthSpread_);
    paramList_->setParamCache("bright_spread", &brightSpread_);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addMappingParams(d);
    d.addParamTexture("gap_color", kParamSingle);
    d.addParamTexture("u_color", kParamSingle);
    d.addParamTexture("v_color", kParamSingle);
    for (const char *name : {"u_width", "v_width", "u_wave", "v_wave", "randomness", "width_spread", "bright_spread"})
      d.addParamTextureFloat(name, kParamSingle);
  }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    const AColor G = texColorOr(gap_, rc, kUnsetGap);
    AColor U = texColorOr(uColor_, rc, kUnsetU), V = texColorOr(vColor_, rc, kUnsetV);
    float uw = texFloatOr(uWidth_, rc, 0.75f), vw = texFloatOr(vWidth_, rc, 0.75f);
    const float uWave = texFloatOr(uWave_, rc, 0.0f), vWave = texFloatOr(vWave_, rc, 0.0f);
    const float r = texFloatOr(randomness_, rc, 0.0f), ws = texFloatOr(widthSpread_, rc, 0.0f);
    const float bs = texFloatOr(brightSpread_, rc, 0.0f);
    const float x = p.x, y = p.y;
    float u = x - uWave * std::sin(6.28318f * y);
    float v = y + vWave * std::sin(6.28318f * x);
    const PerlinNoise *pn = getPerlinNoise();
    if (pn && (r > kTiny || bs > kTiny)) {
      const float n = pn->noise(noiseParams_, x, y, 0.0);
      if (r > kTiny) {
        u += n * r;
        v += n * r;
      }
      if (bs > kTiny) {
        const float b = bs * (n + 1.0f) * 0.5f;
        U = mixColor(U, G, b);
        V = mixColor(V, G, b);
      }
    }
    if (pn && ws > kTiny) {
      const float m = pn->noise(noiseParams_, 0.2 * x, 0.2 * y, 0.0);
      const float b = 0.5f * (m + 1.0f) * ws;
      uw -= b;
      vw -= ws - b;
    }
    result = weave(tileFraction(u), tileFraction(v), 0.5f * uw, 0.5f * vw, G, U, V);
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &) override {
    evalMappedColor(result, rc, p);
  }
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    AColor lo, hi;
    texBoundsOr(gap_, kUnsetGap, lower, upper);
    texBoundsOr(uColor_, kUnsetU, lo, hi);
    unionBounds(lower, upper, lo, hi);
    texBoundsOr(vColor_, kUnsetV, lo, hi);
    unionBounds(lower, upper, lo, hi);
  }

  // The colour of the weave at tile position (fu, fv) with thread half
  // widths hu and hv.
  static AColor weave(float fu, float fv, float hu, float hv, const AColor &G, const AColor &U, const AColor &V) {
    // A thread crossing at x0 (the thread 2 p1 wide), p2 along its visible
    // stretch of length p3.
    auto thread = [&](const AColor &A, float x0, float p1, float p2, float p3) {
      const float across = std::fabs(p1 - x0) / p1;
      const float k = float(std::sin(kPiF * p2 / p3)) * std::sqrt(1.0f - across * across);
      return mixColor(G, A, k);
    };
    const bool upperV = 0.5f < fv && fv < 0.5f + hv;
    const bool upperU = 0.5f < fu && fu < 0.5f + hu;
    if (fu >= 0.5f) {
      if (upperV) return thread(V, fv - 0.5f, hv / 2, fu - hu, 1 - hu);
      if (upperU) return thread(U, fu - 0.5f, hu / 2, fv >= 0.5f ? fv - 0.5f - hv : 0.5f + fv - hv, 1 - hv);
      if (fv >= hv) return G;
      return thread(V, fv, hv / 2, fu - 0.5f - hu, 1 - hu);
    }
    if (fv < hv) return thread(V, fv, hv / 2, 0.5f + fu - hu, 1 - hu);
    if (fu < hu) return thread(U, fu, hu / 2, fv - hv, 1 - hv);
    return upperV ? thread(V, fv - 0.5f, hv / 2, fu - hu, 1 - hu) : G;
  }

 private:
  TextureInterface *gap_ = nullptr, *uColor_ = nullptr, *vColor_ = nullptr;
  TextureFloatInterface *uWidth_ = nullptr, *vWidth_ = nullptr, *uWave_ = nullptr, *vWave_ = nullptr;
  TextureFloatInterface *randomness_ = nullptr, *widthSpread_ = nullptr, *brightSpread_ = nullptr;
  NoiseParams noiseParams_;
};

PluginDescList gDescs;
TypeDesc<TexCloth> gDesc(gDescs, 200505130ull, "TexCloth", EXT_TEXTURE, TexCloth::addParams);
LibDesc gLib("TexCloth", "Cloth Texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
