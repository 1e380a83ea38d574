// lumo_TexRamp: a colour ramp over u and v with nine shapes and seven
// interpolations, sine waves, a noise distortion of the coordinates and
// optional hue, saturation and value noise. The stops come from the list
// parameters "colors" and "positions", read at every frame begin.
//
// Parameters of "TexRamp" (type, default, unit: meaning):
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
//   positions  float list  0.5  -
//       positions of the given colors
//   colors  texture list  none  -
//       the given colors
//   type  int  0  -
//       0:V, 1:U, 2:(U+V)/2, 3:radial, 4:circular, 5:box, 6:UV, 7:four corner, 8:tartan
//   interpolation  int  1  -
//       0:none, 1:linear, 2:expUp, 3:expDown, 4:smooth, 5:bump, 6:spike
//   u_wave  float  0  -
//       Sine wave offset in the u direction
//   v_wave  float  0  -
//       Sine wave offset in the v direction
//   noise_amount  float  0  -
//       Distortion noise amount
//   noise_frequency  float  0.5  -
//       Distortion noise frequency
//   hue_noise_amount  float  0  -
//       Hue noise amount
//   hue_noise_frequency  float  0.5  -
//       Hue noise frequency
//   saturation_noise_amount  float  0  -
//       Saturation noise amount
//   saturation_noise_frequency  float  0.5  -
//       Saturation noise frequency
//   value_noise_amount  float  0  -
//       Value noise amount
//   value_noise_frequency  float  0.5  -
//       Value noise frequency
#include <cmath>
#include <utility>
#include <vector>

#include "lumo/params.h"
#include "lumo/renderer.h"
#include "materials/plugindesc.h"
#include "textures/hsv.h"
#include "textures/listparams.h"
#include "textures/mappedtexture.h"

using namespace LmUtils;

namespace {

constexpr float kPiF = 3.1415927f;

struct Stop {
  float position = 0;
  TextureInterface *texture = nullptr;
  AColor color;
};


class TexRamp : public MappedTexture {
 public:
  explicit TexRamp(LumoPluginDesc *desc) : MappedTexture(desc, 4) {
    if (!paramList_) return;
    paramList_->setParamCache("type", &type_);
    paramList_->setParamCache("interpolation", &interpolation_);
    const char *names[] = {"u_wave",
                           "v_wave",
                           "noise_amount",
                           "noise_frequency",
                           "hue_noise_amount",
                           "hue_noise_frequency",
                           "saturation_noise_amount",
                           "saturation_noise_frequency",
                           "value_noise_amount",
                           "value_noise_frequency"};
    for (int i = 0; i < 10; ++i) paramList_->setParamCache(names[i], &f_[i]);
  }
  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addMappingParams(d);
    d.addParamFloat("positions", 0.5f, kParamList, "positions of the given colors");
    d.addParamTexture("colors", kParamList, "the given colors");
    d.addParamInt("type", 0, kParamSingle,
                  "0:V, 1:U, 2:(U+V)/2, 3:radial, 4:circular, 5:box, 6:UV, 7:four corner, 8:tartan");
    d.addParamInt("interpolation", 1, kParamSingle, "0:none, 1:linear, 2:expUp, 3:expDown, 4:smooth, 5:bump, 6:spike");
    d.addParamFloat("u_wave", 0.0f, kParamSingle, "Sine wave offset in the u direction");
    d.addParamFloat("v_wave", 0.0f, kParamSingle, "Sine wave offset in the v direction");
    d.addParamFloat("noise_amount", 0.0f, kParamSingle, "Distortion noise amount");
    d.addParamFloat("noise_frequency", 0.5f, kParamSingle, "Distortion noise frequency");
    d.addParamFloat("hue_noise_amount", 0.0f, kParamSingle, "Hue noise amount");
    d.addParamFloat("hue_noise_frequency", 0.5f, kParamSingle, "Hue noise frequency");
    d.addParamFloat("saturation_noise_amount", 0.0f, kParamSingle, "Saturation noise amount");
    d.addParamFloat("saturation_noise_frequency", 0.5f, kParamSingle, "Saturation noise frequency");
    d.addParamFloat("value_noise_amount", 0.0f, kParamSingle, "Value noise amount");
    d.addParamFloat("value_noise_frequency", 0.5f, kParamSingle, "Value noise frequency");
  }

  void frameBegin(LumoRenderer *renderer) override {
    MappedTexture::frameBegin(renderer);
    const double time = renderer ? renderer->getFrameTime() : 0.0;
    LumoPluginParameter *colors = getParameter("colors"), *positions = getParameter("positions");
    const int nc = listElementCount(colors, time), np = listElementCount(positions, time);
    const int n = nc < np ? nc : np;
    stops_.assign(size_t(n), Stop());
    for (int i = 0; i < n; ++i) {
      Stop &s = stops_[size_t(i)];
      s.texture = listElementTexture(colors->getPluginValue(i, time, nullptr));
      s.color = colors->getAColor(i, time);
      s.position = positions->getFloat(i, time);
    }
    if (type_ != 7) {
      for (int i = 0; i < n; ++i) {
        int best = i;
        for (int j = i + 1; j < n; ++j)
          if (stops_[size_t(j)].position < stops_[size_t(best)].position - 1e-6f) best = j;
        std::swap(stops_[size_t(i)], stops_[size_t(best)]);
      }
    }
    for (int i = 3; i < 10; i += 2) f_[i] *= 15.0f;
    for (int i = 2; i < 10; i += 2) f_[i] *= 2.0f;
    hsvNoise_ = hueAmount() != 0.0f || f_[6] != 0.0f || f_[8] != 0.0f;
  }

  int stopCount() const { return int(stops_.size()); }

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override {
    float u = p.x, v = p.y;
    const PerlinNoise *pn = getPerlinNoise();
    if (f_[2] != 0.0f && pn) {
      const float n = pn->noise(noiseParams_, double(u * f_[3]), double(v * f_[3]), 0.0);
      u += f_[2] * n;
      v += f_[2] * n;
    }
    const float u0 = u;
    if (f_[0] != 0.0f) u = u - f_[0] * std::sin(2.0f * kPiF * v);
    if (f_[1] != 0.0f) v = v + f_[1] * std::sin(2.0f * kPiF * u0);
    if (u < 0.0f || u > 1.0f) u -= std::floor(u);
    if (v < 0.0f || v > 1.0f) v -= std::floor(v);
    result = rampColor(rc, u, v);
    if (hsvNoise_ && pn) applyHSVNoise(result, *pn, u, v);
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &) override {
    evalMappedColor(result, rc, p);
  }
  // Every stop enters the bounds: textured stops with their texture's
  // bounds, the others with their colour; no stop gives the empty colour.
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    if (stops_.empty()) {
      lower = upper = AColor(0, 0, 0, 0);
      return;
    }
    bool first = true;
    for (const Stop &s : stops_) {
      AColor lo = s.color, hi = s.color;
      if (s.texture) s.texture->getTexColorBounds(&lo, &hi);
      if (alpha_from_intensity) {
        lo.alpha = (lo.color.r + lo.color.g + lo.color.b) / 3.0f;
        hi.alpha = (hi.color.r + hi.color.g + hi.color.b) / 3.0f;
      }
      if (first) {
        lower = lo;
        upper = hi;
        first = false;
      } else {
        unionBounds(lower, upper, lo, hi);
      }
    }
    // The UV type multiplies two ramp values.
    if (type_ == 6) {
      const AColor l = lower, h = upper;
      for (const AColor &a : {l, h})
        for (const AColor &b : {l, h}) {
          const AColor c(a.color * b.color, a.alpha * b.alpha);
          unionBounds(lower, upper, c, c);
        }
    }
    // HSV noise may move the channels anywhere between 0 and 1.
    if (hsvNoise_) unionBounds(lower, upper, AColor(0, 0, 0, lower.alpha), AColor(1, 1, 1, upper.alpha));
  }

 private:
  float hueAmount() const { return f_[4]; }

  AColor stopColor(LumoContext &rc, int i) const {
    const Stop &s = stops_[size_t(i)];
    return s.texture ? s.texture->getTexColor(rc) : s.color;
  }

  AColor rampValue(LumoContext &rc, int mode, float u, float v) const {
    const int n = stopCount();
    if (n == 0) return AColor(0, 0, 0, 0);
    float t = 0;
    switch (mode) {
      case 0: t = v; break;
      case 1: t = u; break;
      case 2: t = (u + v) / 2; break;
      case 3: t = std::atan2(u - 0.5f, v - 0.5f) * 0.5f / kPiF + 0.5f; break;
      case 4: t = std::sqrt(((v - 0.5f) * (v - 0.5f) + (u - 0.5f) * (u - 0.5f)) * 2.0f); break;
      case 5: t = 2.0f * std::fmax(std::fabs(u - 0.5f), std::fabs(v - 0.5f)); break;
      default: t = 0; break;
    }
    int k = 0;
    while (k < n && !(stops_[size_t(k)].position >= t)) ++k;
    if (k == 0) return stopColor(rc, 0);
    if (k == n) return stopColor(rc, n - 1);
    const AColor a = stopColor(rc, k - 1), b = stopColor(rc, k);
    const float p0 = stops_[size_t(k - 1)].position, p1 = stops_[size_t(k)].position;
    const float f = (t - p0) / (p1 - p0), g = (p1 - t) / (p1 - p0);
    auto blend = [&](float e) { return AColor(b.color * e + a.color * (1 - e), b.alpha * e + a.alpha * (1 - e)); };
    switch (interpolation_) {
      case 0: return a;
      case 1:
      case 5:
      case 6: return AColor(b.color * f + a.color * g, b.alpha * f + a.alpha * g);
      case 2: return blend(f * f);
      case 3: return blend(1 - g * g);
      case 4: return blend((3 - 2 * f) * f * f);
      default: return AColor(0, 0, 0, 0);
    }
  }

  AColor rampColor(LumoContext &rc, float u, float v) const {
    switch (type_) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5: return rampValue(rc, type_, u, v);
      case 6:
      case 8: {
        const float uu = 2 * std::fabs(u - 0.5f), vv = 2 * std::fabs(v - 0.5f);
        const AColor a = rampValue(rc, 0, uu, vv), b = rampValue(rc, 1, uu, vv);
        if (type_ == 6) return AColor(a.color * b.color, a.alpha * b.alpha);
        return AColor((a.color + b.color) * 0.5f, (a.alpha + b.alpha) * 0.5f);
      }
      case 7: {
        const float w[4] = {(1 - u) * (1 - v), u * (1 - v), (1 - u) * v, u * v};
        AColor c(0, 0, 0, 0);
        for (int i = 0; i < 4 && i < stopCount(); ++i) c += stopColor(rc, i) * w[i];
        return c;
      }
      default: return AColor(0, 0, 0, 0);
    }
  }

  void applyHSVNoise(AColor &c, const PerlinNoise &pn, float u, float v) const {
    float h, s, val;
    rgbToHsv(c.color, 0.0f, h, s, val);  // a grey's hue does not matter
    auto n = [&](float f) { return pn.noise(noiseParams_, double(u * f), double(v * f), 0.0); };
    auto clamp01 = [](float x) { return x < 0 ? 0.0f : (x > 1 ? 1.0f : x); };
    if (hueAmount() != 0.0f) {
      h = std::fmod(h + hueAmount() * 360.0f * n(f_[5]), 360.0f);
      if (h < 0) h += 360.0f;
    }
    if (f_[6] != 0.0f) s = clamp01(s + f_[6] * n(f_[7]));
    if (f_[8] != 0.0f) val = clamp01(val + f_[8] * n(f_[9]));
    c.color = hsvToRgb(h / 60.0f, s, val);
  }

  int type_ = 0, interpolation_ = 1;
  // u_wave, v_wave, then amount and frequency of the distortion, hue,
  // saturation and value noise (amounts and frequencies scaled per frame).
  float f_[10] = {0, 0, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0.5f};
  std::vector<Stop> stops_;
  NoiseParams noiseParams_;
  bool hsvNoise_ = false;
};

PluginDescList gDescs;
TypeDesc<TexRamp> gDesc(gDescs, 200512270ull, "TexRamp", EXT_TEXTURE, TexRamp::addParams);
LibDesc gLib("TexRamp", "Ramp Texture plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
