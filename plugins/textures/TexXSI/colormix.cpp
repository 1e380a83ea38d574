// TexColor8Mix: a base colour and up to seven colour layers, each combined
// with the running result by its own blend mode and weighted by its own
// weight colour. Frame begin compacts the layers in use to the front of the
// layer arrays and looks their blend operations up once.
//
// Parameters of "TexColor8Mix" (type, default, unit: meaning):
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
//   base_color  texture  none  -
//       Defines the base (ambient) color to use while mixing
//   color1  texture  none  -
//       first colour
//   mode1  int  0  -
//       Mix type: 0 (Mix), 1(RGB Intensity), 2(Hide/Reveal), 3(Add), 4(Add Compensate (Blend)), 5(Add Bound),
//       6(Lighter), 7(Darker), 8(Soft Light), 9(Hard Light), 10(Difference), 11(Hue Offset), 12(Screen)
//   weight1  texture  none  -
//       Defines the mix layer's intensity in relation to the base color.
//   alpha1  bool  0  -
//       Multiply weight by Alpha
//   inuse1  bool  0  -
//       Computes this color, weight, and mixing mode.
//   color2  texture  none  -
//       colour or texture of layer 2 (as color1)
//   mode2  int  0  -
//       mix type of layer 2 (as mode1)
//   weight2  texture  none  -
//       weight of layer 2 against what lies below (as weight1)
//   alpha2  bool  0  -
//       1: layer 2's weight is multiplied by its alpha
//   inuse2  bool  0  -
//       1: layer 2 is mixed in
//   color3  texture  none  -
//       colour or texture of layer 3 (as color1)
//   mode3  int  0  -
//       mix type of layer 3 (as mode1)
//   weight3  texture  none  -
//       weight of layer 3 against what lies below (as weight1)
//   alpha3  bool  0  -
//       1: layer 3's weight is multiplied by its alpha
//   inuse3  bool  0  -
//       1: layer 3 is mixed in
//   color4  texture  none  -
//       colour or texture of layer 4 (as color1)
//   mode4  int  0  -
//       mix type of layer 4 (as mode1)
//   weight4  texture  none  -
//       weight of layer 4 against what lies below (as weight1)
//   alpha4  bool  0  -
//       1: layer 4's weight is multiplied by its alpha
//   inuse4  bool  0  -
//       1: layer 4 is mixed in
//   color5  texture  none  -
//       colour or texture of layer 5 (as color1)
//   mode5  int  0  -
//       mix type of layer 5 (as mode1)
//   weight5  texture  none  -
//       weight of layer 5 against what lies below (as weight1)
//   alpha5  bool  0  -
//       1: layer 5's weight is multiplied by its alpha
//   inuse5  bool  0  -
//       1: layer 5 is mixed in
//   color6  texture  none  -
//       colour or texture of layer 6 (as color1)
//   mode6  int  0  -
//       mix type of layer 6 (as mode1)
//   weight6  texture  none  -
//       weight of layer 6 against what lies below (as weight1)
//   alpha6  bool  0  -
//       1: layer 6's weight is multiplied by its alpha
//   inuse6  bool  0  -
//       1: layer 6 is mixed in
//   color7  texture  none  -
//       colour or texture of layer 7 (as color1)
//   mode7  int  0  -
//       mix type of layer 7 (as mode1)
//   weight7  texture  none  -
//       weight of layer 7 against what lies below (as weight1)
//   alpha7  bool  0  -
//       1: layer 7's weight is multiplied by its alpha
//   inuse7  bool  0  -
//       1: layer 7 is mixed in
#include <cmath>
#include <cstdio>

#include "materials/plugindesc.h"
#include "texxsi.h"
#include "textures/mappedtexture.h"

namespace TexXSI {

namespace {

constexpr int kLayers = 7;
constexpr int kModes = 17;

inline float &chan(AColor &c, int k) { return k < 3 ? c.color[k] : c.alpha; }
inline float chan(const AColor &c, int k) { return k < 3 ? c.color[k] : c.alpha; }

// A blend operation: the current colour A, the layer colour B and the
// weight W give the new current colour.
using BlendOp = AColor (*)(const AColor &A, const AColor &B, const AColor &W);

// f(a, b, w, t) on every channel, with t = b w.
template <class F>
AColor perChannel(const AColor &A, const AColor &B, const AColor &W, F f) {
  AColor r;
  for (int k = 0; k < 4; ++k) {
    const float a = chan(A, k), b = chan(B, k), w = chan(W, k);
    chan(r, k) = f(a, b, w, b * w);
  }
  return r;
}

// r, g and b into [0, 1]; alpha at most 1.
AColor clampAdd(AColor c) {
  for (int k = 0; k < 3; ++k) c.color[k] = clampUnit(c.color[k]);
  if (c.alpha > 1.0f) c.alpha = 1.0f;
  return c;
}

AColor blendMix(const AColor &A, const AColor &B, const AColor &W) {
  return perChannel(A, B, W, [](float a, float, float, float t) { return t + (1.0f - t) * a; });
}
AColor blendWeighted(const AColor &A, const AColor &B, const AColor &W) {
  return perChannel(A, B, W, [](float a, float b, float w, float) { return (1.0f - w) * a + w * b; });
}
AColor blendAdd(const AColor &A, const AColor &B, const AColor &W) {
  return perChannel(A, B, W, [](float a, float, float, float t) { return a + t; });
}
AColor blendAddBound(const AColor &A, const AColor &B, const AColor &W) { return clampAdd(blendAdd(A, B, W)); }
AColor blendMultiply(const AColor &A, const AColor &B, const AColor &W) {
  return perChannel(A, B, W, [](float a, float, float, float t) { return a * t; });
}
AColor blendMultiplyBound(const AColor &A, const AColor &B, const AColor &W) {
  return clampAdd(blendMultiply(A, B, W));
}
// Mixed by the mean intensities of the current colour (U), the layer (T)
// and the weight (w); black current and layer colours (a zero denominator)
// keep the current colour.
AColor blendIntensity(const AColor &A, const AColor &B, const AColor &W) {
  const float T = (B.color.r + B.color.g + B.color.b) / 3.0f;
  const float U = (A.color.r + A.color.g + A.color.b) / 3.0f;
  const float w = (W.color.r + W.color.g + W.color.b) / 3.0f;
  const float d = U + T * w;
  if (d == 0.0f) return A;
  return perChannel(A, B, W, [=](float a, float, float, float t) { return (a * T + t * U) / d; });
}
AColor blendDarker(const AColor &A, const AColor &B, const AColor &W) {
  return perChannel(A, B, W, [](float a, float, float, float t) { return a < t ? a : t; });
}
AColor blendLighter(const AColor &A, const AColor &B, const AColor &W) {
  return perChannel(A, B, W, [](float a, float, float, float t) { return a > t ? a : t; });
}
AColor blendDifference(const AColor &A, const AColor &B, const AColor &W) {
  return perChannel(A, B, W, [](float a, float, float, float t) { return std::fabs(t - a); });
}
AColor blendHardLight(const AColor &A, const AColor &B, const AColor &W) {
  return perChannel(A, B, W, [](float a, float, float, float t) {
    return t < 0.5f ? 2.0f * t * a : 1.0f - 2.0f * (1.0f - t) * (1.0f - a);
  });
}
// The weight takes no part.
AColor blendOverlay(const AColor &A, const AColor &B, const AColor &W) {
  return perChannel(A, B, W, [](float a, float b, float, float) {
    return a < 0.5f ? 2.0f * a * b : 1.0f - 2.0f * (1.0f - a) * (1.0f - b);
  });
}
AColor blendScreen(const AColor &A, const AColor &B, const AColor &W) {
  return perChannel(A, B, W, [](float a, float, float, float t) { return a + t - a * t; });
}
AColor blendSoftLight(const AColor &A, const AColor &B, const AColor &W) {
  return perChannel(A, B, W, [](float a, float, float, float t) {
    return t < 0.5f ? 2.0f * t * (0.5f * a + 0.25f) : 1.0f - 2.0f * (1.0f - t) * (0.75f - 0.5f * a);
  });
}
// The layer colour premultiplied by its alpha, mixed in by the weight.
AColor blendPremultiplied(const AColor &A, const AColor &B, const AColor &W) {
  const float ba = B.alpha;
  return perChannel(A, B, W, [ba](float a, float b, float w, float) { return (1.0f - w) * a + w * b * ba; });
}
// A mode outside the table: the current colour passes.
AColor blendNone(const AColor &A, const AColor &, const AColor &) { return A; }

const BlendOp kBlendTable[kModes] = {blendMix,         blendWeighted,  blendAdd,        blendAddBound,
                                     blendMultiply,    blendMultiplyBound, blendIntensity, blendDarker,
                                     blendLighter,     blendDifference,    blendHardLight, blendOverlay,
                                     blendScreen,      blendSoftLight,     blendWeighted,  blendPremultiplied,
                                     blendMultiply};

class TexColor8Mix : public MappedTexture {
 public:
  explicit TexColor8Mix(LumoPluginDesc *desc) : MappedTexture(desc, 0) {
    if (!paramList_) return;
    paramList_->setParamCache("base_color", &base_);
    for (int i = 0; i < kLayers; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "color%d", i + 1);
      paramList_->setParamCache(name, &colors_[i]);
      std::snprintf(name, sizeof name, "mode%d", i + 1);
      paramList_->setParamCache(name, &modes_[i]);
      std::snprintf(name, sizeof name, "weight%d", i + 1);
      paramList_->setParamCache(name, &weights_[i]);
      std::snprintf(name, sizeof name, "alpha%d", i + 1);
      paramList_->setParamCache(name, &alphas_[i]);
      std::snprintf(name, sizeof name, "inuse%d", i + 1);
      paramList_->setParamCache(name, &inUse_[i]);
    }
  }

  static void addParams(LumoParameterListDesc &d) {
    addCommonParams(d);
    addMappingParams(d);
    d.addParamTexture("base_color", kParamSingle, "Defines the base (ambient) color to use while mixing");
    d.addParamTexture("color1", kParamSingle,
                      "Defines the compositing color. When using a texture, this parameter is used to define the "
                      "image.");
    d.addParamInt("mode1", 0, kParamSingle,
                  "Mix type: 0 (Mix), 1(RGB Intensity), 2(Hide/Reveal), 3(Add), 4(Add Compensate (Blend)), 5(Add "
                  "Bound), 6(Lighter), 7(Darker), 8(Soft Light), 9(Hard Light), 10(Difference), 11(Hue Offset), "
                  "12(Screen)");
    // The apostrophe is the Windows-1252 right single quotation mark.
    d.addParamTexture("weight1", kParamSingle, "Defines the mix layer\x92s intensity in relation to the base color.");
    d.addParamBool("alpha1", 0, kParamSingle, "Multiply weight by Alpha");
    d.addParamBool("inuse1", 0, kParamSingle, "Computes this color, weight, and mixing mode.");
    for (int i = 2; i <= kLayers; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "color%d", i);
      d.addParamTexture(name, kParamSingle);
      std::snprintf(name, sizeof name, "mode%d", i);
      d.addParamInt(name, 0, kParamSingle);
      std::snprintf(name, sizeof name, "weight%d", i);
      d.addParamTexture(name, kParamSingle);
      std::snprintf(name, sizeof name, "alpha%d", i);
      d.addParamBool(name, 0, kParamSingle);
      std::snprintf(name, sizeof name, "inuse%d", i);
      d.addParamBool(name, 0, kParamSingle);
    }
  }

  // The parameters rewrite all seven positions; the layers in use then move
  // to the front in layer order, their six fields together.
  void frameBegin(LumoRenderer *renderer) override {
    MappedTexture::frameBegin(renderer);
    active_ = 0;
    int n = kLayers;
    for (int i = 0; i < n;) {
      if (inUse_[i]) {
        const int m = modes_[i];
        ops_[i] = m >= 0 && m < kModes ? kBlendTable[m] : blendNone;
        ++active_;
        ++i;
        continue;
      }
      for (int j = i; j + 1 < n; ++j) {
        colors_[j] = colors_[j + 1];
        modes_[j] = modes_[j + 1];
        inUse_[j] = inUse_[j + 1];
        alphas_[j] = alphas_[j + 1];
        ops_[j] = ops_[j + 1];
        weights_[j] = weights_[j + 1];
      }
      --n;
    }
  }

  // An unconnected base is opaque black; an active layer without a colour
  // or a weight texture is skipped.
  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &) override {
    AColor A = texColorOr(base_, rc, AColor(0, 0, 0, 1));
    for (int i = 0; i < active_; ++i) {
      if (!colors_[i] || !weights_[i]) continue;
      const AColor B = colors_[i]->getTexColor(rc);
      AColor W = weights_[i]->getTexColor(rc);
      if (alphas_[i]) W = AColor(W.color * B.alpha, W.alpha * B.alpha);
      A = ops_[i](A, B, W);
    }
    result = A;
  }
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &) override {
    evalMappedColor(result, rc, p);
  }
  // (0, 0, 0, 1) to (1, 1, 1, 1), widened by the layers after the first.
  void evalMappedColorRange(AColor &lower, AColor &upper) override {
    lower = AColor(0, 0, 0, 1);
    upper = AColor(1, 1, 1, 1);
    if (active_ < 2) return;
    for (int i = 1; i < active_; ++i) {
      if (!colors_[i]) continue;
      AColor lo, hi;
      colors_[i]->getTexColorBounds(&lo, &hi);
      unionBounds(lower, upper, lo, hi);
    }
  }

 private:
  TextureInterface *colors_[kLayers] = {};
  TextureInterface *base_ = nullptr;
  int modes_[kLayers] = {};
  int inUse_[kLayers] = {};
  int alphas_[kLayers] = {};
  BlendOp ops_[kLayers] = {};
  TextureInterface *weights_[kLayers] = {};
  int active_ = 0;
};

}  // namespace

void addColorMixType(PluginDescList &list) {
  static TypeDesc<TexColor8Mix> desc(list, 2007112600ull, "TexColor8Mix", EXT_LUMO_PLUGIN, TexColor8Mix::addParams);
}

}  // namespace TexXSI
