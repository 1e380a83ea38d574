// The DMC sampler: the scrambled Sobol sequence, the path and loop seeds of
// contexts and the adaptive runs.
#include "lumo/dmc.h"

#include <cmath>
#include <cstring>

#include "lumo/bsdf.h"
#include "lumo/light.h"
#include "lumo/sequenceparams.h"
#include "lumo/shade.h"
#include "sampling.h"

namespace LmUtils {

namespace {

// Direction numbers of the first four Sobol dimensions (bit j of the index
// uses v[d][j]); dimension 0 is the base-2 radical inverse.
struct SobolTable {
  uint32_t v[4][32];
  SobolTable() {
    for (int j = 0; j < 32; ++j) v[0][j] = 1u << (31 - j);
    // degree s, coefficients a, initial numbers m (primitive polynomials
    // x + 1, x^2 + x + 1, x^3 + x + 1)
    const int s[3] = {1, 2, 3};
    const uint32_t a[3] = {0, 1, 1};
    const uint32_t m[3][3] = {{1, 0, 0}, {1, 3, 0}, {1, 3, 1}};
    for (int d = 0; d < 3; ++d) {
      uint32_t V[33];
      for (int i = 1; i <= s[d]; ++i) V[i] = m[d][i - 1] << (32 - i);
      for (int i = s[d] + 1; i <= 32; ++i) {
        V[i] = V[i - s[d]] ^ (V[i - s[d]] >> s[d]);
        for (int k = 1; k < s[d]; ++k) V[i] ^= ((a[d] >> (s[d] - 1 - k)) & 1u) * V[i - k];
      }
      for (int j = 0; j < 32; ++j) v[d + 1][j] = V[j + 1];
    }
  }
};

const SobolTable kSobol;

inline uint32_t reverseBits(uint32_t x) {
  x = (x << 16) | (x >> 16);
  x = ((x & 0x00ff00ffu) << 8) | ((x & 0xff00ff00u) >> 8);
  x = ((x & 0x0f0f0f0fu) << 4) | ((x & 0xf0f0f0f0u) >> 4);
  x = ((x & 0x33333333u) << 2) | ((x & 0xccccccccu) >> 2);
  x = ((x & 0x55555555u) << 1) | ((x & 0xaaaaaaaau) >> 1);
  return x;
}

// The Sobol points of the four dimensions as dmcSample takes them: the
// index arrives bit-reversed (the scramble works on reversed bits) and the
// point leaves bit-reversed (the next scramble too), so the table holds the
// reversed direction numbers by the reversed index's bits, a byte at a
// time: reverseBits(sobol(reverseBits(y), d)) is the xor of
// byte[d][k][byte k of y] over the four bytes of y.
struct ReversedSobolBytes {
  uint32_t byte[4][4][256];
  ReversedSobolBytes() {
    for (int d = 0; d < 4; ++d)
      for (int k = 0; k < 4; ++k)
        for (uint32_t m = 0; m < 256; ++m) {
          uint32_t x = 0;
          for (int j = 0; j < 8; ++j)
            if (m & (1u << j)) x ^= reverseBits(kSobol.v[d][31 - (8 * k + j)]);
          byte[d][k][m] = x;
        }
  }
};

const ReversedSobolBytes kReversedSobol;

inline uint32_t reversedSobol(uint32_t reversedIndex, int dim) {
  const uint32_t(*t)[256] = kReversedSobol.byte[dim];
  return t[0][reversedIndex & 255u] ^ t[1][(reversedIndex >> 8) & 255u] ^ t[2][(reversedIndex >> 16) & 255u] ^
         t[3][reversedIndex >> 24];
}

// A hash-based nested uniform (Owen) scramble of the bits of x, least
// significant bit first: reverseBits(laineKarras(reverseBits(x), seed))
// scrambles x most significant bit first.
inline uint32_t laineKarras(uint32_t x, uint32_t seed) {
  x += seed;
  x ^= x * 0x6c50b47cu;
  x ^= x * 0xb82f1e52u;
  x ^= x * 0xc7afe638u;
  x ^= x * 0x8d22f6e6u;
  return x;
}

// dmcHash, inlined into the sampler's own paths.
inline uint32_t seedHash(uint32_t a, uint32_t b) {
  return Sampling::mix32(a ^ Sampling::mix32(b + 0x9E3779B9u + (a << 6) + (a >> 2)));
}

// The bits of each byte in reverse order.
struct ReversedBytes {
  uint8_t byte[256];
  ReversedBytes() {
    for (uint32_t m = 0; m < 256; ++m) byte[m] = uint8_t(reverseBits(m) >> 24);
  }
};

const ReversedBytes kReversedByte;

// [0, 1) from the top 24 bits of reverseBits(x), which are the low three
// bytes of x reversed, a byte at a time.
inline float reversedToUnitFloat(uint32_t x) {
  const uint8_t *r = kReversedByte.byte;
  const uint32_t top = (uint32_t(r[x & 255u]) << 16) | (uint32_t(r[(x >> 8) & 255u]) << 8) | r[(x >> 16) & 255u];
  return float(top) * (1.0f / 16777216.0f);
}

uint32_t floatBits(double v) {
  float f = float(v);
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// A seed is never 0 (0 marks "not set").
inline uint32_t nonZero(uint32_t s) { return s ? s : 0x6A09E667u; }

constexpr uint32_t kChildTag = 0x3C6EF372u;
constexpr uint32_t kFreeTag = 0xA54FF53Au;
constexpr uint32_t kFreeDimensionBase = 8;
constexpr uint32_t kPixelTag = 0;
constexpr uint32_t kOwnPathIndex = 0x40000000u;

const DMCSettings kDefaultSettings;

// True while a sampler loop runs on the context itself (not on a context it
// was copied from).
inline bool runsLoop(const LumoContext &rc) { return rc.dmcLoopSeed != 0 && rc.dmcLoopContext == &rc; }

inline void endLoop(LumoContext &rc) {
  rc.dmcLoopSeed = 0;
  rc.dmcLoopBase = 0;
  rc.dmcLoopGroupSeed = 0;
  rc.dmcLoopShuffled = 0;
  rc.dmcSampleIndex = 0;
  rc.dmcLoopContext = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings

void DMCSettings::fromParams(const LumoParams &p) {
  timeDependent = p.dmcSampler.time_dependent;
  adaptiveAmount = p.dmcSampler.adaptive_amount;
  if (!(adaptiveAmount >= 0.0f)) adaptiveAmount = 0.0f;
  if (adaptiveAmount > 1.0f) adaptiveAmount = 1.0f;
  adaptiveThreshold = p.dmcSampler.adaptive_threshold;
  if (!(adaptiveThreshold >= 0.0f)) adaptiveThreshold = 0.0f;
  adaptiveMinSamples = p.dmcSampler.adaptive_min_samples;
  if (adaptiveMinSamples < 1) adaptiveMinSamples = 1;
  subdivsMult = p.dmcSampler.subdivs_mult;
  if (!(subdivsMult > 0.0f)) subdivsMult = 1.0f;
}

int DMCSettings::maxSamples(int budget) const {
  if (budget <= 1) return 1;
  double n = std::floor(double(budget) * double(subdivsMult) * double(subdivsMult) + 0.5);
  if (n < 1) return 1;
  if (n > 1 << 24) return 1 << 24;
  return int(n);
}

int DMCSettings::minSamples(int maxN) const {
  // A run of at most one sample takes it (what the rule below gives, without
  // its ceiling).
  if (maxN <= 1) return maxN;
  int a = adaptiveMinSamples < maxN ? adaptiveMinSamples : maxN;
  int b = int(std::ceil(double(maxN) * (1.0 - double(adaptiveAmount))));
  int m = a > b ? a : b;
  if (m < 1) m = 1;
  return m > maxN ? maxN : m;
}

// ---------------------------------------------------------------------------
// Sequence

uint32_t dmcHash(uint32_t a, uint32_t b) { return seedHash(a, b); }

namespace {

// The point of the scrambled sequence: index shuffled by an Owen scramble,
// its Sobol point, that point Owen-scrambled; both scrambles work on
// reversed bits, and the Sobol point is taken from and left in them.
// Inlined into the sampler's own readers (getDMCParam and the samplers'
// getDMCParam, dmcNextValue) in place of a call for each value.
// The scramble seed of a padding group of four dimensions.
inline uint32_t groupSeed(uint32_t seed, uint32_t group) { return seedHash(seed, group * 0x9E3779B1u + 0x85EBCA6Bu); }

// The point of dimension `dim` (0 to 3) of a group of scramble seed `gseed`
// at the index the group's shuffle gave (bit-reversed).
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline float shuffledGroupPoint(uint32_t gseed, uint32_t shuffledReversed, uint32_t dim) {
  uint32_t xReversed = reversedSobol(shuffledReversed, int(dim));
  return reversedToUnitFloat(laineKarras(xReversed, seedHash(gseed, dim + 1u)));
}

// The index shuffled in a group of scramble seed `gseed`, bit-reversed: what
// every dimension of the group at that index shares.
inline uint32_t groupShuffled(uint32_t gseed, uint32_t index) {
  return laineKarras(index ? reverseBits(index) : 0u, gseed);
}

// The same at the bit-reversed index itself.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline float scrambledGroupPoint(uint32_t gseed, uint32_t reversedIndex, uint32_t dim) {
  return shuffledGroupPoint(gseed, laineKarras(reversedIndex, gseed), dim);
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline float scrambledSobol(uint32_t seed, uint32_t index, uint32_t dimension) {
  // Index 0 (a pixel's first path and its loops' first samples) reverses
  // to 0 without the bit swaps.
  return scrambledGroupPoint(groupSeed(seed, dimension >> 2), index ? reverseBits(index) : 0u, dimension & 3u);
}

}  // namespace

float dmcSample(uint32_t seed, uint32_t index, uint32_t dimension) { return scrambledSobol(seed, index, dimension); }

// ---------------------------------------------------------------------------
// Path and loop state

void dmcBeginPath(LumoContext &rc, int pixelX, int pixelY, uint32_t sampleIndex) {
  const DMCSettings &s = getDMCSettings(rc);
  // One seed for the pixel: its image samples are numbered by their sample.
  // Indices from kOwnPathIndex up are paths of a cache's pass through the
  // image: each takes a seed of its own, so that the cache shares no
  // sequence with the image samples that read it.
  const bool own = sampleIndex >= kOwnPathIndex;
  const uint32_t pixel = uint32_t(pixelX) * 0x8DA6B343u ^ uint32_t(pixelY) * 0xD8163841u;
  uint32_t seed = seedHash(pixel, own ? sampleIndex : kPixelTag);
  if (s.timeDependent) seed = seedHash(seed, uint32_t(s.frame) + 0x1234567u);
  rc.dmcPathSeed = nonZero(seed);
  rc.dmcSeedRay = rc.rayId;
  rc.dmcPathIndex = own ? 0u : sampleIndex;
  endLoop(rc);
  rc.dmcDimension = 0;
}

namespace {

uint32_t dmcDerivePathSeed(LumoContext &rc);

// dmcPathSeed: the stored seed while it is the current ray's (inline here),
// else derived and stored.
inline uint32_t dmcCurrentPathSeed(LumoContext &rc) {
  if (rc.dmcPathSeed && rc.dmcSeedRay == rc.rayId) return rc.dmcPathSeed;
  return dmcDerivePathSeed(rc);
}

}  // namespace

// The seed and index of a spawned context, in place in its two users (a
// spawn's seed and a stale one's derivation): in a loop the loop's seed and
// the number of its current sample, so that the spawns of the same loop of
// the paths of one seed share a seed and number their own loops on in one
// sequence; outside a loop a seed of the parent's path and the spawn's
// number, and the parent's index.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
static inline void childSeed(LumoContext &parent, LumoContext &child) {
  uint32_t ps = dmcCurrentPathSeed(parent);  // also refreshes a parent whose seed is stale
  uint32_t base, index;
  if (runsLoop(parent)) {
    base = parent.dmcLoopSeed;
    index = parent.dmcLoopBase + uint32_t(parent.dmcSampleIndex);
  } else {
    base = seedHash(ps ^ kFreeTag, uint32_t(parent.dmcDimension++));
    index = parent.dmcPathIndex;
  }
  child.dmcPathSeed = nonZero(seedHash(base ^ kChildTag, uint32_t(child.rayFlags) * 31u + uint32_t(child.rayKind)));
  child.dmcPathIndex = index;
}

uint32_t dmcPathSeed(LumoContext &rc) { return dmcCurrentPathSeed(rc); }

namespace {

uint32_t dmcDerivePathSeed(LumoContext &rc) {
  if (rc.parentContext && rc.parentContext != &rc) {
    childSeed(*rc.parentContext, rc);
  } else {
    const DMCSettings &s = getDMCSettings(rc);
    uint32_t seed = seedHash(floatBits(rc.imageX) * 0x8DA6B343u, floatBits(rc.imageY) ^ 0xD8163841u);
    if (s.timeDependent) seed = seedHash(seed, uint32_t(s.frame) + 0x1234567u);
    rc.dmcPathSeed = nonZero(seed);
    rc.dmcPathIndex = 0;
  }
  const uint32_t seed = rc.dmcPathSeed;
  rc.dmcSeedRay = rc.rayId;
  // A loop running here goes on through the context's new rays.
  if (!runsLoop(rc)) endLoop(rc);
  rc.dmcDimension = 0;
  return seed;
}

}  // namespace

void dmcSpawnSeed(LumoContext &parent, LumoContext &child) {
  childSeed(parent, child);
  child.dmcSeedRay = child.rayId;
  endLoop(child);
  child.dmcDimension = 0;
}

DMCLoopState dmcSaveLoop(const LumoContext &rc) {
  DMCLoopState s;
  s.seed = rc.dmcLoopSeed;
  s.base = rc.dmcLoopBase;
  s.groupSeed = rc.dmcLoopGroupSeed;
  s.shuffled = rc.dmcLoopShuffled;
  s.sampleIndex = rc.dmcSampleIndex;
  s.context = rc.dmcLoopContext;
  return s;
}

void dmcRestoreLoop(LumoContext &rc, const DMCLoopState &state) {
  rc.dmcLoopSeed = state.seed;
  rc.dmcLoopBase = state.base;
  rc.dmcLoopGroupSeed = state.groupSeed;
  rc.dmcLoopShuffled = state.shuffled;
  rc.dmcSampleIndex = state.sampleIndex;
  rc.dmcLoopContext = state.context;
}

void dmcBeginLoop(LumoContext &loopContext, LumoContext &owner, int samplerId, int loopSamples) {
  // The loop's values are the owner's; a loop context of its own (a light's
  // sub-context) derives its path seed only when something asks for it (its
  // loop goes on through the derivation).
  uint32_t ps = dmcCurrentPathSeed(owner);
  uint32_t seed = seedHash(ps, uint32_t(samplerId));
  uint32_t base = 0;
  if (loopSamples > 0) {
    // The path's block of numbers: its index times the loop's size rounded
    // up to a power of two. A block past 2^32 takes its high word into the
    // seed (a multiple of the block's size below 2^32 leaves room for the
    // block's samples).
    const uint64_t size = loopSamples > 1 ? uint64_t(1) << (32 - __builtin_clz(uint32_t(loopSamples - 1))) : 1;
    const uint64_t first = uint64_t(owner.dmcPathIndex) * size;
    if (first >> 32) seed = seedHash(seed, uint32_t(first >> 32));
    base = uint32_t(first);
  } else {
    // A loop of unknown size: the path's own sequence.
    seed = seedHash(seed, owner.dmcPathIndex);
  }
  loopContext.dmcLoopSeed = nonZero(seed);
  loopContext.dmcLoopBase = base;
  // What the values of the loop's first four dimensions share: their
  // group's scramble seed, and the sample's number bit-reversed and
  // shuffled in that group (set again for each sample).
  loopContext.dmcLoopGroupSeed = groupSeed(loopContext.dmcLoopSeed, 0);
  loopContext.dmcLoopShuffled = groupShuffled(loopContext.dmcLoopGroupSeed, base);
  loopContext.dmcSampleIndex = 0;
  loopContext.dmcLoopContext = &loopContext;
}

void dmcBeginLoop(LumoContext &loopContext, LumoContext &owner, int samplerId) {
  dmcBeginLoop(loopContext, owner, samplerId, 0);
}

void dmcSetSample(LumoContext &loopContext, int sampleIndex) {
  // The loop's first sample right after its start (most loops have one
  // sample): its reversed number is set already.
  if (sampleIndex == loopContext.dmcSampleIndex) return;
  loopContext.dmcSampleIndex = sampleIndex;
  const uint32_t index = loopContext.dmcLoopBase + uint32_t(sampleIndex);
  loopContext.dmcLoopShuffled = groupShuffled(loopContext.dmcLoopGroupSeed, index);
}

namespace {

// The values dmcParamValue does not take in place: the path's own (no loop
// runs) and a loop's past its first four dimensions.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
float dmcOtherParamValue(LumoContext &rc, uint32_t dimension) {
  if (!runsLoop(rc)) return scrambledSobol(dmcCurrentPathSeed(rc), rc.dmcPathIndex, dimension);
  return scrambledSobol(rc.dmcLoopSeed, rc.dmcLoopBase + uint32_t(rc.dmcSampleIndex), dimension);
}

// The loop's first four dimensions (most loops read no others) from what
// the loop keeps for them, in place; the rest out of line.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline float dmcParamValue(LumoContext &rc, int dimension) {
  const uint32_t d = dimension < 0 ? 0u : uint32_t(dimension);
  if (d < 4 && runsLoop(rc)) return shuffledGroupPoint(rc.dmcLoopGroupSeed, rc.dmcLoopShuffled, d);
  return dmcOtherParamValue(rc, d);
}

}  // namespace

float getDMCParam(LumoContext &rc, int dimension) { return dmcParamValue(rc, dimension); }

// The samplers' own readers of the loop's values (the BRDFs' and the
// lights'), here so that the value is computed in place.
float BRDFSampler::getDMCParam(LumoContext &rc, int dimension) { return dmcParamValue(rc, dimension); }
float LightSampler::getDMCParam(LumoContext &sub, int dimension) { return dmcParamValue(sub, dimension); }

float dmcNextValue(LumoContext &rc) {
  uint32_t ps = dmcCurrentPathSeed(rc);
  bool loop = runsLoop(rc);
  uint32_t seed = loop ? rc.dmcLoopSeed : ps;
  uint32_t index = loop ? rc.dmcLoopBase + uint32_t(rc.dmcSampleIndex) : rc.dmcPathIndex;
  return scrambledSobol(seed, index, kFreeDimensionBase + uint32_t(rc.dmcDimension++));
}

// ---------------------------------------------------------------------------
// Adaptive runs

DMCRun::DMCRun(const DMCSettings &s, int budget, float weight) {
  max_ = s.maxSamples(budget);
  min_ = s.minSamples(max_);
  threshold_ = s.adaptiveThreshold;
  weight_ = std::isfinite(weight) ? std::fabs(weight) : 0.0f;
}

bool DMCRun::add(const Color &c, float sampleWeight) {
  double w = std::isfinite(sampleWeight) && sampleWeight > 0.0f ? double(sampleWeight) : 0.0;
  if (tail_ > 0) {
    // A tail sample: it only estimates.
    ++tn_;
    if (w > 0) {
      tsum_ += w == 1.0 ? c : c * float(w);
      tw_ += w;
    }
    return tn_ >= tail_;
  }
  ++k_;
  if (w > 0) {
    sum_ += w == 1.0 ? c : c * float(w);
    w_ += w;
  }
  if (k_ >= max_) return true;
  // A run that takes all its samples (the minimum is the maximum, the
  // usual case) never asks for its noise.
  if (min_ >= max_) return false;
  if (w > 0) {
    // Weighted running mean and sum of squared deviations of the intensity.
    double x = double(c.intensity());
    if (!std::isfinite(x)) x = 0;
    double d = x - mean_;
    mean_ += d * (w / w_);
    m2_ += w * d * (x - mean_);
  }
  // Every run takes its first samples, the pilot, from the loop's own
  // sequence; a run that may stop early decides once, after the pilot, how
  // many more it takes, all from an independent sequence (the tail).
  const int pilot = min_ / 2 > 1 ? min_ / 2 : 1;
  if (k_ < pilot) return false;
  // The fewest samples whose standard error, as the pilot's noise predicts
  // it, is at or below the threshold; all of them without weight so far.
  double total = double(max_);
  if (w_ > 0) {
    const double var = w_ > 1 ? m2_ / (w_ - 1) : 0.0;
    const double noise = var * double(weight_) * double(weight_);
    const double t2 = double(threshold_) * double(threshold_);
    if (!(noise > 0.0))
      total = double(min_);
    else if (t2 > 0.0)
      total = std::ceil(noise / t2);
  }
  if (!(total >= double(min_))) total = double(min_);
  if (total > double(max_)) total = double(max_);
  if (total < double(k_ + 1)) total = double(k_ + 1);
  tail_ = int(total) - k_;
  return false;
}

const DMCSettings &getDMCSettings(const LumoContext &rc) {
  ShadeEngine *e = rc.core ? rc.core->getShadeEngine() : nullptr;
  return e ? e->getDMCSettings() : kDefaultSettings;
}

Color sampleAdaptive(AdaptiveColorSampler &s, LumoContext &rc, LumoContext *sub, int n, int sequenceId, int *taken) {
  LumoContext &loop = sub ? *sub : rc;
  DMCRun run = dmcWeightedLoop(
      loop, rc, sequenceId, n, [&](int k, float u, float &w) { return s.sample(rc, sub, u, k, w); },
      [&](float share) { s.scale(share); });
  if (taken) *taken = run.count();
  const double total = run.totalWeight();
  s.scale(total > 0 ? float(run.tailFactor() / total) : 0.0f);
  return run.mean();
}

}  // namespace LmUtils
