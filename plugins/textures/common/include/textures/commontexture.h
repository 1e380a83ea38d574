// The colour texture base of the texture libraries.
//
// LumoTexture is the plug-in base of every colour texture. CommonTexture
// adds the common colour parameters (inversion, alpha from intensity,
// multipliers and offsets, the no-uvw colour), the outputs "color",
// "out_transparency", "out_alpha" and "out_intensity", the per-thread result
// cache and the shared noise; a derived texture supplies only its raw colour
// (evalColor) and that colour's bounds (evalColorRange).
#pragma once
#include <initializer_list>

#include "lumo/context.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/uvwgen.h"
#include "textures/noise.h"
#include "textures/shadecache.h"

namespace LmUtils {

// A renderer plug-in offering EXT_TEXTURE: getInterface answers EXT_TEXTURE
// with the texture part, EXT_LUMO_PLUGIN with the plug-in part and other ids
// from the attached list.
class LumoTexture : public LumoPlugin, public TextureInterface {
 public:
  explicit LumoTexture(LumoPluginDesc *desc) : LumoPlugin(desc) {}
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_TEXTURE)) return static_cast<TextureInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
};

// A texture without the common colour pipeline that keeps its final colour
// per render thread and ray: the cache is built at render begin, emptied at
// every frame begin and freed at render end.
class CachedTexture : public LumoTexture {
 public:
  explicit CachedTexture(LumoPluginDesc *desc) : LumoTexture(desc) {}
  void renderBegin(LumoRenderer *renderer) override { colorCache_.build(renderThreadCount(renderer)); }
  void renderEnd(LumoRenderer *) override { colorCache_.release(); }
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    colorCache_.prepareFrame(renderThreadCount(renderer));
  }

 protected:
  ShadeCache<AColor> colorCache_;
};

// The no-uvw colour of a texture without a `nouvw_color` texture.
inline AColor noUVWColor() { return AColor(0.5f, 0.5f, 0.5f, 1.0f); }

// A sub-texture's colour at the context, or a fixed colour when unset.
inline AColor texColorOr(TextureInterface *t, LumoContext &rc, const AColor &fallback) {
  return t ? t->getTexColor(rc) : fallback;
}
inline float texFloatOr(TextureFloatInterface *t, LumoContext &rc, float fallback) {
  return t ? t->getTexFloat(rc) : fallback;
}
// A sub-texture's bounds, or the fixed colour's.
inline void texBoundsOr(TextureInterface *t, const AColor &fallback, AColor &lower, AColor &upper) {
  lower = upper = fallback;
  if (t) t->getTexColorBounds(&lower, &upper);
}
// Widens [lower, upper] channel by channel to take in [lo, hi].
inline void unionBounds(AColor &lower, AColor &upper, const AColor &lo, const AColor &hi) {
  for (int k = 0; k < 3; ++k) {
    if (lo.color[k] < lower.color[k]) lower.color[k] = lo.color[k];
    if (hi.color[k] > upper.color[k]) upper.color[k] = hi.color[k];
  }
  if (lo.alpha < lower.alpha) lower.alpha = lo.alpha;
  if (hi.alpha > upper.alpha) upper.alpha = hi.alpha;
}
// The bounds of whichever of two textures (or fixed colours, when unset) a
// texture answers: the lower of the two lower bounds and the higher of the
// two upper ones, channel by channel.
inline void eitherBounds(TextureInterface *a, const AColor &fallbackA, TextureInterface *b, const AColor &fallbackB,
                         AColor *lower, AColor *upper) {
  AColor l, h, lo, hi;
  texBoundsOr(a, fallbackA, l, h);
  texBoundsOr(b, fallbackB, lo, hi);
  unionBounds(l, h, lo, hi);
  if (lower) *lower = l;
  if (upper) *upper = h;
}
// A colour texture laid over a base colour with multiplier m: m (r, g, b)
// + (1 - m alpha) base, alpha clamped to [0, 1]; the base alone without a
// texture or for m below 1e-12. The context's colour multiplier is scaled
// by m while the texture runs.
Color overlayTexColor(LumoContext &rc, TextureInterface *tex, const Color &base, float m);

// The bounds of several textures (each, when unset, its fixed colour)
// together: the least lower and the greatest upper bound, channel by channel.
struct TexOrColor {
  TextureInterface *texture;
  AColor fallback;
};
inline void allBounds(std::initializer_list<TexOrColor> parts, AColor &lower, AColor &upper) {
  bool first = true;
  for (const TexOrColor &part : parts) {
    AColor lo, hi;
    texBoundsOr(part.texture, part.fallback, lo, hi);
    if (first) {
      lower = lo;
      upper = hi;
      first = false;
    } else {
      unionBounds(lower, upper, lo, hi);
    }
  }
}
// a + t (b - a), all four channels.
inline AColor mixColor(const AColor &a, const AColor &b, float t) {
  return AColor(a.color + (b.color - a.color) * t, a.alpha + (b.alpha - a.alpha) * t);
}

// The base of the noise and water textures: the octave noise rows, two
// colours each of which may be overlaid by a texture, and the UVW generator
// resolved at every frame begin. The derived texture computes the blend
// factor of the two colours.
class TwoColorNoiseTexture : public LumoTexture {
 public:
  // Binds every row of addRows but `size`.
  explicit TwoColorNoiseTexture(LumoPluginDesc *desc);
  // uvwgen, persistence, amplitude_ratio, frequency_ratio, frequency1,
  // amplitude1, octaves, noiseType, size (withSize only), inflection,
  // mix_ratio, bias, color1, color2, color1_tex, color2_tex,
  // color1_tex_mult, color2_tex_mult, use_3d_mapping.
  static void addRows(LumoParameterListDesc &d, bool withSize);

  void frameBegin(LumoRenderer *renderer) override;
  // The bounds of the two overlaid colours: each texture's bounds laid over
  // its colour as mult bound + (1 - mult) colour (the colour alone without a
  // texture); the lower and upper of both, alpha 1.
  void getTexColorBounds(AColor *lower, AColor *upper) override;

 protected:
  // c1 + t (c2 - c1) of the two overlaid colours, alpha 1.
  AColor blend(LumoContext &rc, float t) const;

  PluginBase *uvwgen_ = nullptr;
  UVWGenInterface *uvwGen_ = nullptr;
  float persistence_ = 1, amplitudeRatio_ = 1, frequencyRatio_ = 2, frequency1_ = 1, amplitude1_ = 1;
  int octaves_ = 3, noiseType_ = 0, inflection_ = 0;
  float mixRatio_ = 0.5f, bias_ = 0;
  Color color1_{1.0f}, color2_{0.0f};
  TextureInterface *color1Tex_ = nullptr, *color2Tex_ = nullptr;
  float color1TexMult_ = 1, color2TexMult_ = 1;
  int use3dMapping_ = 1;
};

// The outputs: free-standing interface objects that read their owner's final
// colour (through its cache, so one ray evaluates the texture once).
class CommonTransparencyTex : public TextureInterface {
 public:
  explicit CommonTransparencyTex(TextureInterface *owner) : owner(owner) {}
  PluginBase *getPlugin() override { return nullptr; }
  // (1 - a, 1 - a, 1 - a, 1) of the owner's alpha a.
  AColor getTexColor(LumoContext &rc) override;
  void getTexColorBounds(AColor *lower, AColor *upper) override;
  TextureInterface *owner;
};

class CommonAlphaTex : public TextureFloatInterface {
 public:
  explicit CommonAlphaTex(TextureInterface *owner) : owner(owner) {}
  PluginBase *getPlugin() override { return nullptr; }
  float getTexFloat(LumoContext &rc) override;
  void getTexFloatBounds(float *lower, float *upper) override;
  TextureInterface *owner;
};

class CommonIntensTex : public TextureFloatInterface {
 public:
  explicit CommonIntensTex(TextureInterface *owner) : owner(owner) {}
  PluginBase *getPlugin() override { return nullptr; }
  float getTexFloat(LumoContext &rc) override;
  void getTexFloatBounds(float *lower, float *upper) override;
  TextureInterface *owner;
};

class CommonTexture : public LumoTexture {
 public:
  // The only flag the base reads: with it renderBegin takes the shared noise.
  static constexpr int kFlagNoise = 4;

  CommonTexture(LumoPluginDesc *desc, int flags);
  ~CommonTexture() override;

  // The common rows, first in every texture type derived from this class.
  static void addCommonParams(LumoParameterListDesc &d);

  // The texture's raw colour with alpha; `valid` comes in true and is
  // cleared when the point has no valid coordinates (the colour is then
  // ignored).
  virtual void evalColor(AColor &result, LumoContext &rc, bool &valid) = 0;
  // The lowest and highest raw colour, channel by channel.
  virtual void evalColorRange(AColor &lower, AColor &upper) = 0;

  void renderBegin(LumoRenderer *renderer) override;
  void renderEnd(LumoRenderer *renderer) override;
  void frameBegin(LumoRenderer *renderer) override;

  // The final colour: cache, raw colour, the colour pipeline, cache store.
  AColor getTexColor(LumoContext &rc) override;
  void getTexColorBounds(AColor *lower, AColor *upper) override;

  // The noise of the shared NoiseInterface held for this render, or null.
  const PerlinNoise *getPerlinNoise() const { return noise_; }
  const ShadeCache<AColor> &resultCache() const { return cache_; }

  // The colour pipeline applied to a raw colour (steps after evalColor).
  AColor applyPipeline(AColor c, LumoContext &rc) const;

 protected:
  CommonTransparencyTex outTransparency_;
  CommonAlphaTex outAlpha_;
  CommonIntensTex outIntensity_;
  TextureInterface *color_mult = nullptr;
  TextureInterface *color_offset = nullptr;
  TextureFloatInterface *alpha_mult = nullptr;
  TextureFloatInterface *alpha_offset = nullptr;
  int alpha_from_intensity = 0;
  int invert = 0;
  int invert_alpha = 1;
  TextureInterface *nouvw_color = nullptr;
  ShadeCache<AColor> cache_;
  int compatibility_with = 0;
  int flags_;
  NoiseInterface *noise_ = nullptr;

 private:
  void invertStep(AColor &c) const;
  void intensityStep(AColor &c) const;
};

// The warning line of a plug-in on the renderer's progress callback (when
// the render has one).
void textureWarning(LumoRenderer *renderer, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace LmUtils
