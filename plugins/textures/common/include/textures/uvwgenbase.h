// The base of the UVW generators with the common mapping parameters.
//
// A concrete generator supplies only generateTransform, its own uvw
// transform at a shading point. The base applies the initial transform, the
// per-axis wrap, mirror, crop and coverage and the final transform, caches
// the result per render thread and ray, and answers the uvw point and its
// footprint from it. Parameters, cache and pipeline live in the generator's
// output object UVWTex, a vector texture others reach through "uvw_coords".
#pragma once
#include <cstring>

#include "lumo/params.h"
#include "lumo/uvwgen.h"
#include "textures/shadecache.h"

namespace LmUtils {

class UVWGenBase;

// A cached transform: the transform and its valid flag.
struct CachedTransform {
  Transform transform;
  uint8_t valid;
};

class UVWTex : public TextureVectorInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  // The same vector as getUVW, the flag dropped.
  Vector getTexVector(LumoContext &rc) override;
  // (-1e18, -1e18, -1e18) to (1e18, 1e18, 1e18).
  void getTexVectorBounds(Vector *lower, Vector *upper) override;

  // The generator's transform at the context after the common parameters,
  // through the cache.
  Transform computeTransform(LumoContext &rc, uint8_t &valid);
  // One offset coordinate through wrap, crop and coverage; may clear valid.
  static float wrapCoordinate(float v, float coverage, int crop, int wrap, uint8_t &valid, int wrapMode);

  Transform uvw_transform;
  Transform tex_transform;
  int wrap_u = 0, wrap_v = 0, wrap_w = 0;
  int crop_u = 0, crop_v = 0, crop_w = 0;
  Vector coverage{1, 1, 1};
  ShadeCache<CachedTransform> cache;
  UVWGenBase *owner = nullptr;
  int wrap_mode = 0;
};

class UVWGenBase : public LumoUVWGen {
 public:
  explicit UVWGenBase(LumoPluginDesc *desc);
  ~UVWGenBase() override;

  // The common rows, first in every generator type derived from this class.
  static void addBaseParams(LumoParameterListDesc &d);

  // The generator's own transform at a shading point, before the common
  // parameters; `valid` comes in 1 and may be cleared.
  virtual void generateTransform(Transform &result, LumoContext &rc, uint8_t &valid) = 0;

  void renderBegin(LumoRenderer *renderer) override;
  void renderEnd(LumoRenderer *renderer) override;
  void frameBegin(LumoRenderer *renderer) override;

  Vector getUVW(LumoContext &rc, uint8_t &valid) override;
  Vector getUVWFilterSize(LumoContext &rc, uint8_t &valid) override;
  Transform getUVWTransform(LumoContext &rc, uint8_t &valid) override;

  UVWTex &uvwTex() { return uvwTex_; }

 protected:
  UVWTex uvwTex_;
};

// The footprint of two screen differentials a and b: per component
// max(0, a, b) - min(0, a, b).
inline Vector footprint(const Vector &a, const Vector &b) {
  Vector r;
  for (int k = 0; k < 3; ++k) {
    const float hi = a[k] > b[k] ? a[k] : b[k], lo = a[k] < b[k] ? a[k] : b[k];
    r[k] = (hi > 0.0f ? hi : 0.0f) - (lo < 0.0f ? lo : 0.0f);
  }
  return r;
}

// The UVW generator interface of a plug-in parameter's value, or null. The
// generator and texture interfaces share their id, so the interface's name
// tells a generator from a texture connected in its place.
inline UVWGenInterface *resolveUVWGen(PluginBase *plugin) {
  PluginInterface *i = plugin ? plugin->getInterface(EXT_UVWGEN) : nullptr;
  const char *name = i ? i->getInterfaceName() : nullptr;
  return name && std::strcmp(name, "EXT_UVWGEN") == 0 ? static_cast<UVWGenInterface *>(i) : nullptr;
}

// Whether following the "uvwgen" parameters from the plug-in `start` (at
// frame time `time`) comes back to the generator `self`: a generator that
// takes its input from such a chain would recurse without end. A loop that
// does not pass through `self` is cut by its own members; the walk is
// bounded for it.
bool uvwgenChainLeadsBack(UVWGenInterface *self, PluginBase *start, double time);

// The input generator of a generator `self` that chains to the plug-in
// `uvwgen` (resolveUVWGen), checked at frame begin: when the chain leads back
// to `self`, warns "[<typeName>] The uvwgen chain of "<name>" leads back to
// it; the chain is ignored." and answers null.
UVWGenInterface *resolveChainedUVWGen(UVWGenInterface *self, PluginBase *uvwgen, LumoRenderer *renderer,
                                      const char *typeName, const char *name);

// The bounds of a vector output without bounds of its own.
constexpr float kUnboundedVector = 1e18f;

}  // namespace LmUtils
