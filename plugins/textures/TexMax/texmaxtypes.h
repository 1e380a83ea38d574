// The types of lumo_TexMax: the output texture, the Bezier curve float
// texture, the falloff texture and the object bounding-box pair (the UVW
// generator and the material that publishes the box for it).
#pragma once
#include <vector>

#include "blending.h"
#include "maxnoise.h"
#include "lumo/bsdf.h"
#include "materials/material.h"
#include "textures/shadecache.h"
#include "textures/uvwgenbase.h"

namespace LmUtils {

// A colour texture passed through the common colour adjustments; without
// "texmap" it is white.
class TexOutput : public CommonTexture {
 public:
  explicit TexOutput(LumoPluginDesc *desc);
  static void addParams(LumoParameterListDesc &d);
  void evalColor(AColor &result, LumoContext &rc, bool &valid) override;
  void evalColorRange(AColor &lower, AColor &upper) override;

 private:
  TextureInterface *texmap = nullptr;
};

// A float texture mapping the value of "input_float" through a piecewise
// cubic Bezier curve. The curve is sampled at frame begin over the input's
// range; lookups inside that range interpolate two samples, the others solve
// the curve directly.
class TexBezierCurve : public LumoPlugin, public TextureFloatInterface {
 public:
  explicit TexBezierCurve(LumoPluginDesc *desc);
  static void addParams(LumoParameterListDesc &d);

  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }

  void frameBegin(LumoRenderer *renderer) override;
  void frameEnd(LumoRenderer *renderer) override;

  float getTexFloat(LumoContext &rc) override;
  void getTexFloatBounds(float *lower, float *upper) override;

  // The curve at x: no points give x, one point its y; beyond the ends the
  // end value (or its tangent's line with "use_end_tangents"); inside the
  // sampled range the interpolated samples, elsewhere (and within a sample
  // step of a curve end) the solved curve.
  float evalCurve(float x) const;
  // The solved curve at x (the end rules included, no samples).
  float solveCurve(float x) const;

 private:
  struct Point {
    float x, y, lx, ly, rx, ry;
    int type;
  };
  // The curve between the two points around x, solved for its parameter by
  // bisection on the x polynomial.
  float bisect(float x) const;

  TextureFloatInterface *input = nullptr;
  int use_end_tangents = 0;
  int num_bezier_points = 256;
  std::vector<Point> points_;
  std::vector<float> table_;
  float inputLower_ = 0.0f, inputUpper_ = 0.0f;
  float curveMin_ = 0.0f, curveMax_ = 0.0f;
};

// A colour key of the gradient ramp: its position and a colour texture or,
// without one, a plain colour (alpha 1).
struct GradientKey {
  float position = 0.0f;
  TextureInterface *texture = nullptr;
  AColor color{0, 0, 0, 1};
};

// A mapped texture whose colour does not depend on the footprint.
class UnfilteredTexture : public MappedTexture {
 public:
  using MappedTexture::MappedTexture;
  void evalMappedColorFiltered(AColor &result, LumoContext &rc, const Vector &p, const Vector &) override {
    evalMappedColor(result, rc, p);
  }
};

// The gradient ramp: colour keys along a ramp position that one of twelve
// gradient types computes from (u, v), shifted by a distortion noise, mixed
// by one of seven interpolations.
class TexGradRamp : public UnfilteredTexture {
 public:
  explicit TexGradRamp(LumoPluginDesc *desc);
  static void addParams(LumoParameterListDesc &d);
  // Reads the keys ("positions" and "colors", as many as both have) and
  // sorts them by position; puts the thresholds in order.
  void frameBegin(LumoRenderer *renderer) override;
  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override;
  void evalMappedColorRange(AColor &lower, AColor &upper) override;

  int keyCount() const { return int(keys_.size()); }
  const GradientKey &key(int i) const { return keys_[size_t(i)]; }

 private:
  AColor keyColor(const GradientKey &k, LumoContext &rc) const;
  // The ramp at position P (plus the noise offset n) by the general rule.
  AColor lookup(LumoContext &rc, float P, float n) const;
  // The pong and sweep rules over the pair (a, b).
  AColor pong(LumoContext &rc, float a, float b, float n) const;
  AColor sweep(LumoContext &rc, float a, float b, float n) const;
  // The mix of two keys with weights t (upper) and s (lower); weights that
  // are not finite (a key bracket of no width, 0 / 0 at a corner) give the
  // lower key.
  AColor mix(LumoContext &rc, int lower, float t, float s) const;
  float distortion(float u, float v) const;

  std::vector<GradientKey> keys_;
  TextureInterface *texture_map = nullptr;
  int gradient_type = 0, interpolation = 1, noise_type = 0;
  float noise_amount = 0.0f, noise_size = 1.0f, noise_levels = 4.0f, noise_phase = 0.0f;
  float noise_treshold_low = 0.0f, noise_treshold_high = 0.0f, noise_smooth = 0.0f;
  float frequency_ = 20.0f;
  DistortionParams distortion_;
  NoiseParams noiseParams_;
};

// Three colours along v (or the distance from the centre): color3 at 0,
// color2 at "middle", color1 at 1.
class TexGradient : public UnfilteredTexture {
 public:
  explicit TexGradient(LumoPluginDesc *desc);
  static void addParams(LumoParameterListDesc &d);
  void frameBegin(LumoRenderer *renderer) override;
  void evalMappedColor(AColor &result, LumoContext &rc, const Vector &p) override;
  void evalMappedColorRange(AColor &lower, AColor &upper) override;

 private:
  NoiseParams noiseParams_;
  float middle = 0.5f;
  TextureInterface *color1 = nullptr, *color2 = nullptr, *color3 = nullptr;
  int type = 0;
  float noise_amount = 0.0f, noise_size = 1.0f;
  int noise_type = 0;
  float noise_iterations = 4.0f, noise_phase = 0.0f, noise_low = 0.0f, noise_high = 1.0f, noise_smooth = 0.0f;
  float frequency_ = 20.0f;
  DistortionParams distortion_;
};

// The base of the noise-driven blends: the texture's own noise record and
// its size ("size", bound here).
class NoiseBlend : public BlendingTexture {
 public:
  NoiseBlend(LumoPluginDesc *desc, float defaultSize);

 protected:
  // The mapped texture's frame begin; then a zero size becomes `zeroSize`
  // (stored back), and the record's frequency 1 / size when the noise is to
  // scale the point, else 1 (the texture scales the point itself).
  void beginFrame(LumoRenderer *renderer, float zeroSize, bool sizeIsFrequency);
  RecordNoise noise() const { return RecordNoise{getPerlinNoise(), noiseParams_}; }

  NoiseParams noiseParams_;
  float size;
};

// The noise texture of the set ("TexNoiseMax"): color1 towards color2 by a
// regular, fractal or turbulent noise with thresholds, fewer octaves for
// wider footprints and, at the widest, the texture's average amount.
class TexNoiseMax : public NoiseBlend {
 public:
  explicit TexNoiseMax(LumoPluginDesc *desc);
  static void addParams(LumoParameterListDesc &d);
  // A zero size becomes 1; the average amount is taken anew from 10,000
  // points of the instance's own generator, seeded here (0.5 before).
  void frameBegin(LumoRenderer *renderer) override;
  float getBlendAmount(const Vector &p, const Vector &filter) const override;
  float averageValue() const { return averageValue_; }

 private:
  float phase = 0.0f, low = 0.0f, high = 1.0f, iterations = 3.0f;
  int type = 0;
  float averageValue_ = 0.5f;
};

// The marble, speckle and smoke textures scale the point by their size
// themselves (a zero size counts as 1); stucco and splat hand 1 / size to the
// noise (a zero size counts as 0.0001).
class TexMarbleMax : public NoiseBlend {
 public:
  explicit TexMarbleMax(LumoPluginDesc *desc);
  static void addParams(LumoParameterListDesc &d);
  void frameBegin(LumoRenderer *renderer) override { beginFrame(renderer, 1.0f, false); }
  float getBlendAmount(const Vector &p, const Vector &) const override {
    return marbleAmount(noise(), size, vein_width, p);
  }

 private:
  float vein_width = 0.02f;
};

class TexSpeckle : public NoiseBlend {
 public:
  explicit TexSpeckle(LumoPluginDesc *desc) : NoiseBlend(desc, 1.0f) {}
  static void addParams(LumoParameterListDesc &d);
  void frameBegin(LumoRenderer *renderer) override { beginFrame(renderer, 1.0f, false); }
  float getBlendAmount(const Vector &p, const Vector &) const override { return speckleAmount(noise(), size, p); }
};

class TexSmoke : public NoiseBlend {
 public:
  explicit TexSmoke(LumoPluginDesc *desc);
  static void addParams(LumoParameterListDesc &d);
  // Iterations of 20 or more count as 19 (stored back).
  void frameBegin(LumoRenderer *renderer) override;
  float getBlendAmount(const Vector &p, const Vector &) const override {
    return smokeAmount(noise(), size, iterations, phase, exponent, directions_, p);
  }
  int iterationCount() const { return iterations; }

 private:
  float phase = 0.0f, exponent = 1.5f;
  int iterations = 5;
  Vector directions_[20];
};

class TexStucco : public NoiseBlend {
 public:
  explicit TexStucco(LumoPluginDesc *desc);
  static void addParams(LumoParameterListDesc &d);
  void frameBegin(LumoRenderer *renderer) override { beginFrame(renderer, 0.0001f, true); }
  float getBlendAmount(const Vector &p, const Vector &filter) const override {
    return stuccoAmount(noise(), size, threshold, thickness, p, filter);
  }

 private:
  float threshold = 0.2f, thickness = 4.0f;
};

class TexSplat : public NoiseBlend {
 public:
  explicit TexSplat(LumoPluginDesc *desc);
  static void addParams(LumoParameterListDesc &d);
  void frameBegin(LumoRenderer *renderer) override { beginFrame(renderer, 0.0001f, true); }
  float getBlendAmount(const Vector &p, const Vector &) const override {
    return splatAmount(noise(), threshold, smoothing, iterations, p);
  }

 private:
  float threshold = 0.2f, smoothing = 0.02f;
  int iterations = 4;
};

// The falloff texture of the set: color1 towards color2 by an amount from
// the angle between the normal and a direction (towards/away,
// perpendicular/parallel, Fresnel) or from the distance to the camera.
class TexFalloffMax : public BlendingTexture3d {
 public:
  explicit TexFalloffMax(LumoPluginDesc *desc);
  static void addParams(LumoParameterListDesc &d);
  float getBlendAmount(LumoContext &rc, bool &clamp) const override;
  // The direction the angle is measured against; zero when there is none.
  Vector falloffDirection(LumoContext &rc) const;
  // The unpolarised Fresnel reflectance of index n for the direction d and
  // the normal.
  static float fresnel(const Vector &d, const Vector &normal, float n);

 private:
  int type = 0;
  int direction_type = 0;
  float fresnel_ior = 1.6f;
  int dist_extrapolate = 0;
  float dist_near = 0.0f, dist_far = 100.0f;
  Vector explicit_dir{0, 0, 1};
};

// The interface id of the bounding-box cache on the renderer (the number of
// the material's type id).
constexpr InterfaceID EXT_MTL_OBJ_BBOX_CACHE = 0x0000000077A2129Dull;

struct ObjBBox {
  Vector min, max;
};

// The boxes the bounding-box materials publish: per render thread and ray
// depth, valid for the ray id that stored it. The first material of a
// render attaches it to the renderer (not owned by the renderer) and deletes
// it at render end.
class MtlObjBBoxCache : public PluginInterface, public ShadeCache<ObjBBox> {
 public:
  InterfaceID getInterfaceID() override { return EXT_MTL_OBJ_BBOX_CACHE; }
  PluginBase *getPlugin() override { return nullptr; }
  const char *getInterfaceName() override { return "EXT_MTL_OBJ_BBOX_CACHE"; }

  // Stores the box for the context's ray at its depth (nothing for a
  // context without a ray id or a thread cell).
  void publish(const LumoContext &rc, const ObjBBox &box);
  // The box stored for the context's ray at its depth, or null. Bump probes
  // of the same ray see it too.
  const ObjBBox *find(const LumoContext &rc) const;
};

// The cache on a renderer, or null.
MtlObjBBoxCache *findObjBBoxCache(LumoRenderer *renderer);

// The shading point in the hit object's own space, normalised into the box
// the material above it published (the unit box without one).
class UVWGenObjectBBox : public UVWGenBase {
 public:
  explicit UVWGenObjectBBox(LumoPluginDesc *desc) : UVWGenBase(desc) {}
  static void addParams(LumoParameterListDesc &d) { addBaseParams(d); }
  // An axis of zero extent counts as extent 1. The box scales the object
  // axes, so the matrix is the derivative of the normalised point also
  // under a rotating object transform.
  void generateTransform(Transform &result, LumoContext &rc, uint8_t &valid) override;
};

// A material that publishes its bounding box for the ray it shades, then
// shades with its base material.
class MtlObjBBox : public LumoMaterial {
 public:
  explicit MtlObjBBox(LumoPluginDesc *desc);
  ~MtlObjBBox() override;
  static void addParams(LumoParameterListDesc &d);

  void renderBegin(LumoRenderer *renderer) override;
  void frameBegin(LumoRenderer *renderer) override;
  void renderEnd(LumoRenderer *renderer) override;

  // Without a base material an opaque black surface.
  void shade(LumoContext &rc) override;
  BSDFSampler *newBSDF(LumoContext &rc, int flags) override;
  void deleteBSDF(LumoContext &rc, BSDFSampler *bsdf) override;

  // The cache this instance made and owns for the render, or null.
  const MtlObjBBoxCache *ownedCache() const { return cache_; }

 private:
  void publish(LumoContext &rc);

  PluginBase *base_mtl = nullptr;
  Vector bbox_min, bbox_max;
  BSDFInterface *baseBSDF_ = nullptr;
  MaterialInterface *baseMtl_ = nullptr;
  MtlObjBBoxCache *cache_ = nullptr;
};

}  // namespace LmUtils
