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
