// Sample patterns of the image sampler: deterministic per pixel, so that a
// pixel's samples are the same whichever bucket (or margin of a bucket)
// computes them.
#pragma once
#include <cmath>
#include <cstdint>

#include "lumo/context.h"
#include "lumo/sequenceparams.h"

namespace LmUtils {
namespace Sampling {

// hash4 in steps: the state after some words, so that hashes sharing their
// first words (the samples of one pixel) share that part of the work.
inline uint64_t hashStart() { return 0x9E3779B97F4A7C15ull; }
inline uint64_t hashAbsorb(uint64_t h, uint32_t v) {
  h ^= v + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 31;
  return h;
}
inline uint32_t hashFinish(uint64_t h) {
  h *= 0x94D049BB133111EBull;
  h ^= h >> 29;
  return uint32_t(h >> 16);
}
// The first two words of hash4 absorbed.
inline uint64_t hash2Prefix(uint32_t a, uint32_t b) { return hashAbsorb(hashAbsorb(hashStart(), a), b); }
// hash4(a, b, c, d) from hash2Prefix(a, b).
inline uint32_t hash4From(uint64_t prefix, uint32_t c, uint32_t d) {
  return hashFinish(hashAbsorb(hashAbsorb(prefix, c), d));
}

// A 32-bit mix of four words (a few rounds of a multiply-xorshift hash).
inline uint32_t hash4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return hash4From(hash2Prefix(a, b), c, d); }

// An avalanching 32-bit finaliser.
inline uint32_t mix32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// One more stream of 32 bits from a hashed seed: the finaliser of the seed
// moved along a Weyl sequence. A tenth of hash4's work; the per-sample values
// (time, lens, jitter) take it.
inline uint32_t hashStream(uint32_t seed, uint32_t stream) { return mix32(seed + (stream + 1u) * 0x9E3779B9u); }

// [0, 1) from 32 random bits (24 bits of mantissa).
inline float toUnit(uint32_t v) { return float(v >> 8) * (1.0f / 16777216.0f); }

// Base-2 radical inverse of i, scrambled by xor with `scramble`.
inline float vanDerCorput(uint32_t i, uint32_t scramble) {
  i = (i << 16) | (i >> 16);
  i = ((i & 0x00ff00ffu) << 8) | ((i & 0xff00ff00u) >> 8);
  i = ((i & 0x0f0f0f0fu) << 4) | ((i & 0xf0f0f0f0u) >> 4);
  i = ((i & 0x33333333u) << 2) | ((i & 0xccccccccu) >> 2);
  i = ((i & 0x55555555u) << 1) | ((i & 0xaaaaaaaau) >> 1);
  return toUnit(i ^ scramble);
}

// The second dimension of the (0,2)-sequence in base 2, scrambled.
inline float sobol2(uint32_t i, uint32_t scramble) {
  uint32_t r = 0;
  for (uint32_t v = 1u << 31; i; i >>= 1, v ^= v >> 1)
    if (i & 1) r ^= v;
  return toUnit(r ^ scramble);
}

// The image sampler settings, taken from the parameter block.
struct SamplerSettings {
  int type = 0;  // 0 fixed, 1 adaptive DMC, 2 adaptive subdivision
  int fixedSubdivs = 1;
  int dmcMin = 1, dmcMax = 4;
  float dmcThreshold = 0.01f;
  int minRate = 0, maxRate = 0;
  float subdivThreshold = 0.1f;
  int jitter = 1;

  static SamplerSettings fromParams(const LumoParams &p) {
    SamplerSettings s;
    s.type = p.imageSampler.type;
    if (s.type < 0 || s.type > 2) s.type = 0;
    s.fixedSubdivs = clampInt(p.imageSampler.fixed_subdivs, 1, 64);
    s.dmcMin = clampInt(p.imageSampler.dmc_minSubdivs, 1, 64);
    s.dmcMax = clampInt(p.imageSampler.dmc_maxSubdivs, s.dmcMin, 64);
    s.dmcThreshold = p.imageSampler.dmc_threshold > 0 ? p.imageSampler.dmc_threshold : 0.0f;
    s.minRate = clampInt(p.imageSampler.subdivision_minRate, 0, 5);
    s.maxRate = clampInt(p.imageSampler.subdivision_maxRate, s.minRate, 5);
    s.subdivThreshold = p.imageSampler.subdivision_threshold > 0 ? p.imageSampler.subdivision_threshold : 0.0f;
    s.jitter = p.imageSampler.subdivision_jitter;
    return s;
  }
  static int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
};

// The sample values of one image sample's shading: deterministic in the
// pixel, the sample index and the dimension.
class SamplePathVertex : public PathVertex {
 public:
  void start(uint32_t seed) {
    seed_ = seed;
    depth_ = 0;
  }
  float nextValue() override { return toUnit(hash4(seed_, 0x51ED270Bu, uint32_t(depth_++), 0)); }
  float getValue(int dimension) override { return toUnit(hash4(seed_, uint32_t(depth_), uint32_t(dimension), 1)); }

 private:
  uint32_t seed_ = 0;
  int depth_ = 0;
};

}  // namespace Sampling
}  // namespace LmUtils
