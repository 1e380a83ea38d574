// The two blending bases of the host-style texture set: a texture that mixes
// "color1" towards "color2" by a blend amount its derived type computes.
//
// BlendingTexture is a mapped texture whose amount depends on the mapped
// point and its footprint; BlendingTexture3d is a texture without mapping
// whose amount comes from the shading context itself (with a flag that lets
// the derived type ask for the amount unclamped). Both fetch and mix the
// colours, answer the colour bounds and hand the result to the common colour
// pipeline. An unset "color1" is opaque black, an unset "color2" opaque
// white.
#pragma once
#include "textures/commontexture.h"
#include "textures/mappedtexture.h"

namespace LmUtils {

// The fixed colours of the unset colour parameters.
inline AColor blendColor1Default() { return AColor(0.0f, 0.0f, 0.0f, 1.0f); }
inline AColor blendColor2Default() { return AColor(1.0f, 1.0f, 1.0f, 1.0f); }

// c1 (1 - b) + c2 b, channel by channel, alpha included.
inline AColor blendMix(const AColor &c1, const AColor &c2, float b) {
  const float a = 1.0f - b;
  return AColor(c1.color.r * a + c2.color.r * b, c1.color.g * a + c2.color.g * b, c1.color.b * a + c2.color.b * b,
                c1.alpha * a + c2.alpha * b);
}

// The rows of "color1" and "color2" (colour textures without a default).
void addBlendColorParams(LumoParameterListDesc &d);

class BlendingTexture : public MappedTexture {
 public:
  // The base flags of the mapped blending types (the shared noise included).
  static constexpr int kFlags = 6;

  explicit BlendingTexture(LumoPluginDesc *desc);

  // The rows before a type's own: the common rows, "use_3d_mapping", the
  // mapping rows, then the two colours.
  static void addBaseParams(LumoParameterListDesc &d);

  // The weight of color2 over color1 at a mapped point with its footprint.
  virtual float getBlendAmount(const Vector &p, const Vector &filter) const = 0;

  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override;
  // Below 1e-6 (a NaN included) only color1 is evaluated, above 0.999999
  // only color2; in between both, color1 first.
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &filter) override;
  void evalMappedColorRange(AColor &lower, AColor &upper) override;

 protected:
  TextureInterface *color1 = nullptr;
  TextureInterface *color2 = nullptr;
};

class BlendingTexture3d : public CommonTexture {
 public:
  explicit BlendingTexture3d(LumoPluginDesc *desc);

  // The rows before a type's own: the common rows, then the two colours.
  static void addBaseParams(LumoParameterListDesc &d);

  // The weight of color2 over color1 at the context; `clamp` comes in true
  // and a derived type clears it to have the amount used unclamped.
  virtual float getBlendAmount(LumoContext &rc, bool &clamp) const = 0;

  // The amount clamped to [0, 1] unless the derived type asked otherwise (a
  // NaN counts as 0 when clamped); within 1e-6 of 0 only color1, within 1e-6
  // of 1 only color2, otherwise the mix (extrapolated when unclamped). The
  // valid flag is left as it came.
  void evalColor(AColor &result, LumoContext &rc, bool &valid) override;
  void evalColorRange(AColor &lower, AColor &upper) override;

 protected:
  TextureInterface *color1 = nullptr;
  TextureInterface *color2 = nullptr;
};

}  // namespace LmUtils
