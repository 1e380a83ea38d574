// The base of textures laid out over uvw coordinates.
//
// For a shading point MappedTexture finds the texture's point (the uvw of
// the generator named by "uvwgen", or with 3D mapping a position from the
// context), applies the placement (whole, crop, or place with tiling and
// per-tile jitter) and the optional UV noise, and asks the derived texture
// for its colour there, with the point's footprint when the context wants a
// filtered lookup. CommonTexture applies the colour pipeline afterwards.
#pragma once
#include <cmath>

#include "lumo/uvwgen.h"
#include "textures/commontexture.h"
#include "textures/uvwgenbase.h"

namespace LmUtils {

// The position of x inside its unit tile, in [0, 1) (negative values wrap).
inline float tileFraction(float x) {
  const float f = x - std::trunc(x);
  return f < 0.0f ? f + 1.0f : f;
}

class MappedTexture : public CommonTexture {
 public:
  // Every mapped texture holds the shared noise (the UV noise uses it).
  MappedTexture(LumoPluginDesc *desc, int flags);

  // The mapping rows, after the common rows and any base flag of the type
  // ("use_3d_mapping", "wrap", "tile").
  static void addMappingParams(LumoParameterListDesc &d);

  // The base flags a type may expose as parameters (bool, default true),
  // registered before the mapping rows in this order.
  enum BaseFlag { kBase3dMapping = 1, kBaseWrap = 2 };
  static void addBaseFlagParams(LumoParameterListDesc &d, int baseFlags);

  // The raw colour at a mapped point.
  virtual void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) = 0;
  // The same averaged over the footprint `filter` (non-negative widths).
  virtual void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &filter) = 0;
  // The lowest and highest raw colour.
  virtual void evalMappedColorRange(AColor &lower, AColor &upper) = 0;

  void evalColor(AColor &result, LumoContext &rc, bool &valid) override;
  void evalColorRange(AColor &lower, AColor &upper) override { evalMappedColorRange(lower, upper); }
  void frameBegin(LumoRenderer *renderer) override;

  // The mapped point and footprint of a context (the mapping without the
  // colour lookup); false when the point is not valid.
  bool mapPoint(LumoContext &rc, Vector &p, Vector &filter) const;
  // The 3D point of a context that 3D mapping takes: the shading point in
  // object space at a surface hit, else the ray direction.
  static Vector surfacePoint(LumoContext &rc);
  // The jitter offsets of tile (iu, iv).
  void jitterOffsets(int iu, int iv, float &ju, float &jv) const;
  // The UV noise sum S(a).
  float uvNoiseSum(float a) const;

 protected:
  // Binds the base flags a type registered with addBaseFlagParams.
  void bindBaseFlags(int baseFlags);

  int wrap_ = 1;
  int tile_ = 0;
  int use_3d_mapping = 0;
  PluginBase *uvwgen = nullptr;
  UVWGenInterface *uvwGen_ = nullptr;
  float u = 0, v = 0, w = 1, h = 1, jitter = 0;
  int tile_u = 0, tile_v = 0;
  int placement_type = 0;
  int uv_noise_on = 0, uv_noise_animate = 0;
  float uv_noise_size = 1, uv_noise_amount = 1, uv_noise_levels = 1, un_noise_phase = 0;
  NoiseParams uvNoise_;
};

// A mapped texture without a filter: the filtered lookup is the plain one.
class UnfilteredMappedTexture : public MappedTexture {
 public:
  using MappedTexture::MappedTexture;
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &) override {
    evalMappedColor(result, rc, p);
  }
};

}  // namespace LmUtils
