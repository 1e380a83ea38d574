// UVWGenMayaPlace2dTexture: the 2D placement generator of lumo_TexMaya. It
// takes the uvw transform of its input (the generator named by "uvwgen",
// else the hit surface's map channel "uvw_channel") and reshapes the uv
// part: uv noise, frame translation and rotation about the centre of the
// unit square, coverage with wrapping, repeat and offset, stagger,
// mirroring and uv rotation. Points outside the placed frame are reported
// invalid; w passes through.
#pragma once
#include "lumo/params.h"
#include "lumo/uvwgen.h"
#include "textures/noise.h"
#include "textures/shadecache.h"
#include "textures/uvwgenbase.h"

namespace LmUtils {

class UVWGenMayaPlace2dTexture : public LumoUVWGen {
 public:
  explicit UVWGenMayaPlace2dTexture(LumoPluginDesc *desc);
  ~UVWGenMayaPlace2dTexture() override;
  static void addParams(LumoParameterListDesc &d);

  // Cache cells per render thread and the shared noise (6 octaves,
  // lacunarity 1.5, gain 0.606).
  void renderBegin(LumoRenderer *renderer) override;
  void renderEnd(LumoRenderer *renderer) override;
  // Parameters, cache emptied, input generator (a chain back to this one is
  // refused), rotations and the placement matrix.
  void frameBegin(LumoRenderer *renderer) override;

  Vector getUVW(LumoContext &rc, uint8_t &valid) override;
  Vector getUVWFilterSize(LumoContext &rc, uint8_t &valid) override;
  Transform getUVWTransform(LumoContext &rc, uint8_t &valid) override;
  int queryChannel(const Vector &uvw, InvertMappingInterface *provider, IntersectionData *record,
                   float radius) override;

  // The linear part of the placement (no noise, wrap or mirror).
  const Matrix &placement() const { return placement_; }

 private:
  // The input transform (generator, map channel or identity).
  Transform inputTransform(LumoContext &rc, uint8_t &valid);
  // The place2d transform without the cache.
  Transform computeTransform(LumoContext &rc, uint8_t &valid);
  // The weighted octave sum of the shared noise at (x, y, z).
  float fractalNoise(double x, double y, double z) const;

  int uvw_channel = 1;
  PluginBase *uvwgen = nullptr;
  UVWGenInterface *input_ = nullptr;
  float coverage_u = 1, coverage_v = 1, translate_frame_u = 0, translate_frame_v = 0, rotate_frame = 0;
  int mirror_u = 0, mirror_v = 0, wrap_u = 1, wrap_v = 1, stagger = 0;
  float repeat_u = 1, repeat_v = 1, offset_u = 0, offset_v = 0, rotate_uv = 0, noise_u = 0, noise_v = 0;
  float uvSin_ = 0, uvCos_ = 1, frameSin_ = 0, frameCos_ = 1;
  Matrix placement_;
  ShadeCache<CachedTransform> cache_;
  NoiseInterface *noise_ = nullptr;
  NoiseParams noiseParams_;
};

}  // namespace LmUtils
