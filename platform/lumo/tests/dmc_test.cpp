// The DMC sampler: stratification of the sequence, decorrelation of seeds,
// determinism, path and loop seeds of contexts, and the adaptive run.
#include "lumo/dmc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/light.h"
#include "lumo/sequenceparams.h"
#include "lumo/shade.h"

using namespace LmUtils;

TEST(DMCSequence, ValuesLieInTheUnitIntervalAndAreDeterministic) {
  for (uint32_t seed : {1u, 77u, 0xDEADBEEFu})
    for (uint32_t d = 0; d < 12; ++d)
      for (uint32_t i = 0; i < 300; ++i) {
        float v = dmcSample(seed, i, d);
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        ASSERT_EQ(v, dmcSample(seed, i, d));
      }
}

TEST(DMCSequence, EveryPowerOfTwoPrefixIsStratifiedInEachDimensionAndInPairs) {
  // The first 2^m samples put exactly one value in each 1/2^m interval of a
  // dimension, and for the first pair of every padding group ((0, 1), (4,
  // 5)) one point in each cell of every 2^a x 2^b grid with a + b = m (a
  // (0, m, 2)-net).
  for (uint32_t seed : {3u, 12345u, 0xA5A5A5A5u}) {
    for (int m = 1; m <= 8; ++m) {
      const uint32_t n = 1u << m;
      for (uint32_t d = 0; d < 8; ++d) {
        std::vector<int> cells(n, 0);
        for (uint32_t i = 0; i < n; ++i) ++cells[size_t(dmcSample(seed, i, d) * float(n))];
        for (int c : cells) ASSERT_EQ(c, 1) << "seed " << seed << " m " << m << " dim " << d;
      }
      for (uint32_t d0 : {0u, 4u}) {
        for (int a = 0; a <= m; ++a) {
          const uint32_t nx = 1u << a, ny = 1u << (m - a);
          std::vector<int> cells(n, 0);
          for (uint32_t i = 0; i < n; ++i) {
            uint32_t x = uint32_t(dmcSample(seed, i, d0) * float(nx));
            uint32_t y = uint32_t(dmcSample(seed, i, d0 + 1) * float(ny));
            ++cells[y * nx + x];
          }
          for (int c : cells) ASSERT_EQ(c, 1) << "pair " << d0 << " grid " << nx << "x" << ny;
        }
      }
    }
  }
}

TEST(DMCSequence, SeedsAndPaddingGroupsAreDecorrelated) {
  // Different seeds, and dimensions of different padding groups, give
  // uncorrelated values: the sample correlation over 4096 points is small.
  auto corr = [](const std::vector<double> &a, const std::vector<double> &b) {
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
    ma /= a.size();
    mb /= b.size();
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      sab += (a[i] - ma) * (b[i] - mb);
      saa += (a[i] - ma) * (a[i] - ma);
      sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
  };
  const int n = 4096;
  std::vector<double> s1(n), s2(n), d0(n), d4(n);
  for (int i = 0; i < n; ++i) {
    s1[i] = dmcSample(11, uint32_t(i), 0);
    s2[i] = dmcSample(12, uint32_t(i), 0);
    d0[i] = dmcSample(11, uint32_t(i), 1);
    d4[i] = dmcSample(11, uint32_t(i), 5);
  }
  EXPECT_LT(std::fabs(corr(s1, s2)), 0.06);
  EXPECT_LT(std::fabs(corr(d0, d4)), 0.06);
  // The same index under two seeds is not the same value.
  int same = 0;
  for (int i = 0; i < n; ++i) same += s1[size_t(i)] == s2[size_t(i)];
  EXPECT_LT(same, 4);
}

TEST(DMCSequence, EstimatesConvergeFasterThanRandom) {
  // The mean of f(u, v) = u v over the first 1024 points of a 2D pair is
  // within 1e-3 of 1/4 for every seed tried (random points: about 6e-3).
  for (uint32_t seed = 1; seed < 20; ++seed) {
    double s = 0;
    for (uint32_t i = 0; i < 1024; ++i) s += double(dmcSample(seed, i, 2)) * dmcSample(seed, i, 3);
    EXPECT_NEAR(s / 1024, 0.25, 1e-3) << seed;
  }
}

namespace {

// The sequence written out plainly, bit by bit: the values every render has
// taken so far, which faster formulations of the sampler must keep.
uint32_t plainMix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

uint32_t plainHash(uint32_t a, uint32_t b) { return plainMix(a ^ plainMix(b + 0x9E3779B9u + (a << 6) + (a >> 2))); }

uint32_t plainReverse(uint32_t x) {
  uint32_t r = 0;
  for (int j = 0; j < 32; ++j)
    if (x & (1u << j)) r |= 1u << (31 - j);
  return r;
}

uint32_t plainScramble(uint32_t x, uint32_t seed) {
  x += seed;
  x ^= x * 0x6c50b47cu;
  x ^= x * 0xb82f1e52u;
  x ^= x * 0xc7afe638u;
  x ^= x * 0x8d22f6e6u;
  return x;
}

// Sobol point of index i in dimension d < 4 (the radical inverse, then the
// polynomials x + 1, x^2 + x + 1 and x^3 + x + 1).
uint32_t plainSobol(uint32_t i, int d) {
  static const struct Directions {
    uint32_t v[4][32];
    Directions() {
      const int deg[3] = {1, 2, 3};
      const uint32_t poly[3] = {0, 1, 1};
      const uint32_t m0[3][3] = {{1, 0, 0}, {1, 3, 0}, {1, 3, 1}};
      for (int j = 0; j < 32; ++j) v[0][j] = 1u << (31 - j);
      for (int k = 0; k < 3; ++k) {
        const int s = deg[k];
        uint32_t m[32];
        for (int j = 0; j < s; ++j) m[j] = m0[k][j];
        for (int j = s; j < 32; ++j) {
          m[j] = m[j - s] ^ (m[j - s] << s);
          for (int l = 1; l < s; ++l)
            if ((poly[k] >> (s - 1 - l)) & 1u) m[j] ^= m[j - l] << l;
        }
        for (int j = 0; j < 32; ++j) v[k + 1][j] = m[j] << (31 - j);
      }
    }
  } dirs;
  uint32_t x = 0;
  for (int j = 0; j < 32; ++j)
    if (i & (1u << j)) x ^= dirs.v[d][j];
  return x;
}

float plainSample(uint32_t seed, uint32_t index, uint32_t dimension) {
  const uint32_t group = dimension >> 2;
  const int d = int(dimension & 3u);
  const uint32_t g = plainHash(seed, group * 0x9E3779B1u + 0x85EBCA6Bu);
  const uint32_t shuffled = plainReverse(plainScramble(plainReverse(index), g));
  const uint32_t x = plainSobol(shuffled, d);
  const uint32_t z = plainReverse(plainScramble(plainReverse(x), plainHash(g, uint32_t(d) + 1u)));
  return float(z >> 8) * (1.0f / 16777216.0f);
}

}  // namespace

TEST(DMCSequence, ValuesAreBitIdenticalToThePlainFormulation) {
  // A few million values: the first indices of loops, indices of long runs
  // and arbitrary 32-bit ones, over the dimensions of three padding groups
  // and far ones.
  uint32_t state = 0x2545F491u;
  auto next = [&] { return state = plainMix(state + 0x9E3779B9u); };
  std::vector<uint32_t> seeds = {1u, 2u, 0x6A09E667u, 0xFFFFFFFFu, 0x80000000u};
  while (seeds.size() < 40) seeds.push_back(next());
  std::vector<uint32_t> dims;
  for (uint32_t d = 0; d < 12; ++d) dims.push_back(d);
  for (uint32_t d : {15u, 31u, 64u, 1023u, 0xFFFFFFFFu}) dims.push_back(d);
  long checked = 0;
  for (uint32_t seed : seeds) {
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < 3000; ++i) indices.push_back(i);
    for (int k = 0; k < 100; ++k) indices.push_back(next());
    for (uint32_t i : {0x00FFFFFFu, 0x01000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) indices.push_back(i);
    for (uint32_t d : dims)
      for (uint32_t i : indices) {
        const float v = dmcSample(seed, i, d), w = plainSample(seed, i, d);
        ASSERT_EQ(std::memcmp(&v, &w, sizeof v), 0) << seed << " " << i << " " << d;
        ++checked;
      }
  }
  EXPECT_GT(checked, 2000000);
  for (int k = 0; k < 200000; ++k) {
    const uint32_t a = next(), b = k < 1000 ? uint32_t(k) : next();
    ASSERT_EQ(dmcHash(a, b), plainHash(a, b)) << a << " " << b;
  }
}

TEST(DMCSettings, BudgetsMinimumsAndParameterBlock) {
  DMCSettings s;
  s.subdivsMult = 1.0f;
  s.adaptiveAmount = 0.85f;
  s.adaptiveMinSamples = 8;
  EXPECT_EQ(s.maxSamples(0), 1);
  EXPECT_EQ(s.maxSamples(1), 1);
  EXPECT_EQ(s.maxSamples(64), 64);
  EXPECT_EQ(s.minSamples(64), 10);  // ceil(64 x 0.15) over 8
  EXPECT_EQ(s.minSamples(4), 4);    // never more than the maximum
  s.subdivsMult = 2.0f;
  EXPECT_EQ(s.maxSamples(64), 256);  // the multiplier scales the subdivs
  s.adaptiveAmount = 0.0f;
  EXPECT_EQ(s.minSamples(256), 256);  // not adaptive: every sample

  LumoParams p;
  p.dmcSampler.adaptive_amount = 1.5f;
  p.dmcSampler.adaptive_threshold = -1.0f;
  p.dmcSampler.adaptive_min_samples = 0;
  p.dmcSampler.subdivs_mult = 0.0f;
  p.dmcSampler.time_dependent = 0;
  DMCSettings f;
  f.fromParams(p);
  EXPECT_EQ(f.adaptiveAmount, 1.0f);
  EXPECT_EQ(f.adaptiveThreshold, 0.0f);
  EXPECT_EQ(f.adaptiveMinSamples, 1);
  EXPECT_EQ(f.subdivsMult, 1.0f);
  EXPECT_EQ(f.timeDependent, 0);
}

TEST(DMCRun, StopsEarlyOnlyWhenTheNoiseIsBelowTheThreshold) {
  DMCSettings s;
  s.adaptiveAmount = 0.85f;
  s.adaptiveMinSamples = 8;
  s.adaptiveThreshold = 0.01f;
  // A constant estimate stops at the minimum.
  DMCRun a(s, 100, 1.0f);
  int n = 0;
  while (!a.add(Color(0.5f))) ++n;
  EXPECT_EQ(a.count(), a.getMinSamples());
  EXPECT_EQ(a.getMinSamples(), 15);
  // A noisy estimate runs to the budget.
  DMCRun b(s, 100, 1.0f);
  for (int i = 0;; ++i)
    if (b.add(Color(i % 2 ? 1.0f : 0.0f))) break;
  EXPECT_EQ(b.count(), 100);
  // The same noise under a tiny path weight stops early: a pilot of 7
  // samples (0 1 0 1 0 1 0) and a tail of 8 (1 0 1 0 1 0 1 0) that stands
  // in for the 93 samples after the pilot.
  DMCRun c(s, 100, 1e-4f);
  for (int i = 0;; ++i)
    if (c.add(Color(i % 2 ? 1.0f : 0.0f))) break;
  EXPECT_EQ(c.count(), c.getMinSamples());
  EXPECT_EQ(c.pilotCount(), 7);
  EXPECT_EQ(c.tailSize(), 8);
  EXPECT_DOUBLE_EQ(c.tailFactor(), 93.0 / 8.0);
  EXPECT_DOUBLE_EQ(c.totalWeight(), 100.0);
  EXPECT_FLOAT_EQ(c.mean().r, (3.0f + 93.0f * 4.0f / 8.0f) / 100.0f);
  EXPECT_FLOAT_EQ(c.mean().r, float(c.sum().r / c.totalWeight()));
  // In between, the pilot's noise sets the size: its variance 2/7 times
  // the weight 0.1 squared over the threshold squared asks for 29 samples.
  DMCRun d(s, 100, 0.1f);
  for (int i = 0;; ++i)
    if (d.add(Color(i % 2 ? 1.0f : 0.0f))) break;
  EXPECT_EQ(d.count(), 29);
  EXPECT_EQ(d.tailSize(), 22);
  EXPECT_DOUBLE_EQ(d.tailFactor(), 93.0 / 22.0);
}

namespace {

LumoContext *camera(LumoThreadData *td, double x, double y, uint32_t sample) {
  LumoContext *rc = td->newContext();
  rc->setRay(x, y, Ray(Vector(0, 0, 0), Vector(0, 0, 1)), RAYFLAG_COLOR, 0, 0, 1e18, nullptr, Color(1.0f));
  dmcBeginPath(*rc, int(x), int(y), sample);
  return rc;
}

}  // namespace

TEST(DMCContext, LoopValuesAreDeterministicPerPixelSampleAndSampler) {
  ShadingCore core;
  core.setNumThreads(2);
  LumoThreadData *t0 = core.getThreadData(0), *t1 = core.getThreadData(1);
  auto values = [](LumoContext &rc, int sampler) {
    std::vector<float> v;
    dmcLoop(rc, rc, sampler, 16, [&](int k, float u) {
      v.push_back(u);
      v.push_back(getDMCParam(rc, 1));
      return Color(0.0f);
    });
    return v;
  };
  // Two threads, same pixel and sample: same values (a render does not
  // depend on the thread that renders a pixel).
  LumoContext *a = camera(t0, 3, 4, 0), *b = camera(t1, 3, 4, 0);
  EXPECT_EQ(values(*a, 17), values(*b, 17));
  // Another sampler, another pixel, another sample: other values.
  EXPECT_NE(values(*a, 17), values(*a, 18));
  LumoContext *c = camera(t0, 3, 5, 0), *d = camera(t0, 3, 4, 1);
  EXPECT_NE(values(*a, 17), values(*c, 17));
  EXPECT_NE(values(*a, 17), values(*d, 17));
  // The loop leaves no state behind.
  EXPECT_EQ(a->dmcLoopSeed, 0u);
  for (LumoContext *x : {a, b, c, d}) x->releaseContext();
}

// What the shading code reads of the sequence (getDMCParam, the BRDF and
// light samplers' getDMCParam, dmcNextValue) is the plain formulation's
// value for the pixel's seed at the path's index (its sample of the pixel)
// outside a loop, and for the loop's seed inside one at the number of the
// loop's sample: the path's index times the loop's size rounded up to a
// power of two (8 for 6 samples), plus the sample. Dimensions of three
// padding groups, a negative one (read as 0), loops of several samples.
TEST(DMCContext, EveryReaderGivesThePlainSequencesValue) {
  ShadingCore core;
  core.setNumThreads(1);
  LumoThreadData *td = core.getThreadData(0);
  auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  uint32_t loopSeed = 0;
  for (uint32_t sample = 0; sample < 4; ++sample) {
    LumoContext *rc = camera(td, 5, 7, sample);
    const uint32_t path = dmcPathSeed(*rc);
    for (int d = -2; d < 14; ++d) {
      const float want = plainSample(path, sample, uint32_t(std::max(d, 0)));
      ASSERT_TRUE(same(getDMCParam(*rc, d), want)) << sample << " " << d;
      ASSERT_TRUE(same(BRDFSampler::getDMCParam(*rc, d), want)) << sample << " " << d;
      ASSERT_TRUE(same(LightSampler::getDMCParam(*rc, d), want)) << sample << " " << d;
    }
    for (uint32_t k = 0; k < 3; ++k) ASSERT_TRUE(same(dmcNextValue(*rc), plainSample(path, sample, 8 + k))) << k;
    int checked = 0;
    dmcLoop(*rc, *rc, 41, 6, [&](int k, float u) {
      // The pixel's paths share the loop's seed.
      const uint32_t seed = rc->dmcLoopSeed, index = sample * 8 + uint32_t(k);
      if (!loopSeed) loopSeed = seed;
      EXPECT_EQ(seed, loopSeed);
      EXPECT_TRUE(same(u, plainSample(seed, index, 0)));
      for (int d = 0; d < 14; ++d) {
        const float want = plainSample(seed, index, uint32_t(d));
        EXPECT_TRUE(same(getDMCParam(*rc, d), want)) << index << " " << d;
        EXPECT_TRUE(same(BRDFSampler::getDMCParam(*rc, d), want)) << index << " " << d;
        EXPECT_TRUE(same(LightSampler::getDMCParam(*rc, d), want)) << index << " " << d;
      }
      const uint32_t dim = 8 + uint32_t(rc->dmcDimension);
      EXPECT_TRUE(same(dmcNextValue(*rc), plainSample(seed, index, dim))) << index;
      // A loop nested on the same context reads its own values and leaves
      // the outer loop's as they were.
      if (k == 2) {
        int inner = 0;
        dmcLoop(*rc, *rc, 43, 3, [&](int j, float) {
          const uint32_t innerIndex = sample * 4 + uint32_t(j);
          for (int d = 0; d < 6; ++d)
            EXPECT_TRUE(same(getDMCParam(*rc, d), plainSample(rc->dmcLoopSeed, innerIndex, uint32_t(d))))
                << innerIndex << " " << d;
          ++inner;
          return Color(0.0f);
        });
        EXPECT_EQ(inner, 3);
        EXPECT_EQ(rc->dmcLoopSeed, seed);
        for (int d = 0; d < 6; ++d)
          EXPECT_TRUE(same(getDMCParam(*rc, d), plainSample(seed, index, uint32_t(d)))) << index << " " << d;
      }
      ++checked;
      return Color(0.0f);
    });
    EXPECT_EQ(checked, 6);
    rc->releaseContext();
  }
}

TEST(DMCContext, SpawnedContextsDeriveTheirSeedsFromTheParentsSample) {
  ShadingCore core;
  core.setNumThreads(1);
  LumoThreadData *td = core.getThreadData(0);
  LumoContext *rc = camera(td, 1, 1, 0);
  // A child's path: its seed and index (the spawns of one loop share the
  // seed and take the numbers of the loop's samples).
  using Path = std::pair<uint32_t, uint32_t>;
  auto children = [&] {
    std::vector<Path> paths;
    dmcLoop(*rc, *rc, 99, 8, [&](int, float) {
      LumoContext *child = rc->newSpawnContext(2, Color(1.0f), RAYFLAG_GI, Vector(0, 0, 1));
      const uint32_t s = dmcPathSeed(*child);  // derived lazily
      paths.emplace_back(s, child->dmcPathIndex);
      child->releaseContext();
      return Color(0.0f);
    });
    return paths;
  };
  const std::vector<Path> first = children();
  EXPECT_EQ(std::set<Path>(first.begin(), first.end()).size(), 8u);  // every sample's child has its own path
  EXPECT_EQ(first, children());                                         // deterministic
  // Spawns outside a loop: each its own seed, at the parent's index.
  std::set<uint32_t> free;
  for (int i = 0; i < 4; ++i) {
    LumoContext *child = rc->newSpawnContext(2, Color(1.0f), RAYFLAG_GI, Vector(0, 0, 1));
    dmcSpawnSeed(*rc, *child);
    free.insert(child->dmcPathSeed);
    EXPECT_EQ(child->dmcPathIndex, rc->dmcPathIndex);
    child->releaseContext();
  }
  EXPECT_EQ(free.size(), 4u);
  // A context set up for a new ray re-derives its seed.
  uint32_t before = dmcPathSeed(*rc);
  rc->setRay(1.25, 1.5, Ray(Vector(0, 0, 0), Vector(0, 0, 1)), RAYFLAG_COLOR, 0, 0, 1e18, nullptr, Color(1.0f));
  EXPECT_NE(dmcPathSeed(*rc), before);
  rc->releaseContext();
}

namespace {

// True when the points put exactly one point in each cell of every 2^a x
// 2^(m-a) grid, n = 2^m (a (0, m, 2)-net).
bool isNet(const std::vector<std::pair<float, float>> &points) {
  const size_t n = points.size();
  int m = 0;
  while ((size_t(1) << m) < n) ++m;
  if ((size_t(1) << m) != n) return false;
  for (int a = 0; a <= m; ++a) {
    const size_t nx = size_t(1) << a, ny = n / nx;
    std::vector<int> cells(n, 0);
    for (const auto &p : points) ++cells[size_t(p.second * float(ny)) * nx + size_t(p.first * float(nx))];
    for (int c : cells)
      if (c != 1) return false;
  }
  return true;
}

}  // namespace

// The paths of a pixel are stratified against each other: the one-sample
// loops that each of the pixel's first 2^m paths runs at every bounce (the
// light's and the GI's), the values of the paths outside loops, and the
// samples of larger loops over all of the pixel's paths together.
TEST(DMCContext, APixelsPathsStratifyTheirLoopsAgainstEachOther) {
  ShadingCore core;
  core.setNumThreads(1);
  LumoThreadData *td = core.getThreadData(0);
  using Points = std::vector<std::pair<float, float>>;
  for (int paths : {16, 64}) {
    SCOPED_TRACE(paths);
    Points free, first, second, wide;
    for (int s = 0; s < paths; ++s) {
      LumoContext *rc = camera(td, 9, 2, uint32_t(s));
      free.emplace_back(getDMCParam(*rc, 0), getDMCParam(*rc, 1));
      dmcLoop(*rc, *rc, DMC_ID_GI, 1, [&](int, float u) {
        first.emplace_back(u, getDMCParam(*rc, 1));
        // The bounce the GI sample spawns, with a one-sample loop of its own.
        LumoContext *child = rc->newSpawnContext(2, Color(1.0f), RAYFLAG_GI, Vector(0, 0, 1));
        dmcSpawnSeed(*rc, *child);
        dmcLoop(*child, *child, DMC_ID_LIGHTS, 1, [&](int, float v) {
          second.emplace_back(v, getDMCParam(*child, 1));
          return Color(0.0f);
        });
        child->releaseContext();
        return Color(0.0f);
      });
      dmcLoop(*rc, *rc, 41, 4, [&](int, float u) {
        wide.emplace_back(u, getDMCParam(*rc, 1));
        return Color(0.0f);
      });
      rc->releaseContext();
    }
    EXPECT_TRUE(isNet(free));
    EXPECT_TRUE(isNet(first));
    EXPECT_TRUE(isNet(second));
    EXPECT_TRUE(isNet(wide));  // 4 samples of each path
  }
  // Another pixel: other values.
  LumoContext *a = camera(td, 9, 2, 0), *b = camera(td, 10, 2, 0);
  EXPECT_NE(getDMCParam(*a, 0), getDMCParam(*b, 0));
  // Indices from 2^30 up (a cache's paths through the image): each path a
  // seed of its own at index 0, none the pixel's.
  std::set<uint32_t> own;
  for (uint32_t g = 0; g < 8; ++g) {
    LumoContext *c = camera(td, 9, 2, 0x40000000u | g);
    EXPECT_EQ(c->dmcPathIndex, 0u);
    EXPECT_NE(dmcPathSeed(*c), dmcPathSeed(*a));
    own.insert(dmcPathSeed(*c));
    c->releaseContext();
  }
  EXPECT_EQ(own.size(), 8u);
  a->releaseContext();
  b->releaseContext();
}

TEST(DMCContext, TimeDependenceMixesTheFrameIntoPaths) {
  ShadingCore core;
  core.setNumThreads(1);
  LumoThreadData *td = core.getThreadData(0);
  auto seedAt = [&](int frame, int timeDependent) {
    core.engine().dmcSettings().frame = frame;
    core.engine().dmcSettings().timeDependent = timeDependent;
    LumoContext *rc = camera(td, 2, 2, 0);
    uint32_t s = dmcPathSeed(*rc);
    rc->releaseContext();
    return s;
  };
  EXPECT_NE(seedAt(1, 1), seedAt(2, 1));
  EXPECT_EQ(seedAt(1, 0), seedAt(2, 0));
}

namespace {

struct CountingSampler : public AdaptiveColorSampler {
  int calls = 0;
  float scaled = 0;
  std::vector<float> us;
  Color sampleOnce(LumoContext &rc, LumoContext *sub, float u, int) override {
    ++calls;
    us.push_back(u);
    EXPECT_EQ(getAdaptiveValue(*sub, 0), u);  // dimension 0 is the value handed in
    return Color(u);
  }
  void scale(float k) override { scaled = k; }
};

}  // namespace

TEST(DMCContext, SampleAdaptiveRunsOnTheSubContextAndScalesByTheCount) {
  ShadingCore core;
  core.setNumThreads(1);
  core.engine().dmcSettings().adaptiveAmount = 0.0f;
  LumoThreadData *td = core.getThreadData(0);
  LumoContext *rc = camera(td, 5, 5, 0);
  LumoContext *sub = rc->newSpawnContext(2, Color(1.0f), RAYFLAG_SHADOW, Vector(0, 0, 1));
  CountingSampler s;
  int taken = 0;
  Color mean = sampleAdaptive(s, *rc, sub, 64, 14713793, &taken);
  EXPECT_EQ(taken, 64);
  EXPECT_EQ(s.calls, 64);
  EXPECT_FLOAT_EQ(s.scaled, 1.0f / 64);
  // The mean of 64 stratified values of u is 1/2 up to the stratification.
  EXPECT_NEAR(mean.r, 0.5f, 0.5f / 64);
  // Budget 0 (a single sample) still takes one.
  CountingSampler one;
  sampleAdaptive(one, *rc, sub, 0, 1, &taken);
  EXPECT_EQ(taken, 1);
  EXPECT_FLOAT_EQ(one.scaled, 1.0f);
  sub->releaseContext();
  rc->releaseContext();
}

namespace {

// A sampler that sets up a new ray on its loop context for every sample, as
// samplers that trace through the sub-context do; it answers u.
struct RetracingSampler : public AdaptiveColorSampler {
  std::vector<float> us, vs;
  Color sampleOnce(LumoContext &rc, LumoContext *sub, float u, int) override {
    LumoContext &loop = sub ? *sub : rc;
    loop.setRay(loop.imageX, loop.imageY, Ray(Vector(0, 0, 0), Vector(0, 1, 0)), RAYFLAG_SHADOW, 0, 0, 1, nullptr,
                Color(1.0f));
    us.push_back(u);
    vs.push_back(getAdaptiveValue(loop, 1));
    return Color(u);
  }
};

}  // namespace

TEST(DMCContext, LoopStateSurvivesANewRayOfItsOwnContext) {
  ShadingCore core;
  core.setNumThreads(1);
  core.engine().dmcSettings().adaptiveAmount = 0.0f;
  LumoThreadData *td = core.getThreadData(0);
  LumoContext *rc = camera(td, 7, 3, 0);
  // On a sub-context and on the shading context itself.
  for (bool onSub : {true, false}) {
    LumoContext *sub = onSub ? rc->newSpawnContext(2, Color(1.0f), RAYFLAG_SHADOW, Vector(0, 0, 1)) : nullptr;
    RetracingSampler s;
    int taken = 0;
    Color mean = sampleAdaptive(s, *rc, sub, 16, 16393302, &taken);
    ASSERT_EQ(taken, 16);
    // Every sample has its own values, stratified as in a run without new rays.
    EXPECT_EQ(std::set<float>(s.us.begin(), s.us.end()).size(), 16u) << onSub;
    EXPECT_EQ(std::set<float>(s.vs.begin(), s.vs.end()).size(), 16u) << onSub;
    EXPECT_NEAR(mean.r, 0.5f, 0.5f / 16) << onSub;
    std::vector<int> cells(16, 0);
    for (float u : s.us) ++cells[size_t(u * 16)];
    EXPECT_EQ(cells, std::vector<int>(16, 1)) << onSub;
    // Nothing of the loop stays behind.
    EXPECT_EQ((sub ? sub : rc)->dmcLoopSeed, 0u);
    if (sub) sub->releaseContext();
  }
  rc->releaseContext();
}

namespace {

// Rejects the samples whose u is below `cut` (weight 0, black) and answers
// `value(u)` for the others; sampleOnce, its unweighted form, is not called
// by the run.
struct RejectingSampler : public AdaptiveColorSampler {
  float cut = 0.5f;
  bool constant = false;
  int rejected = 0, accepted = 0;
  float scaled = -1;
  // The scale factors in order, and the samples accepted before each.
  std::vector<float> scales;
  std::vector<int> acceptedBefore;
  Color sampleOnce(LumoContext &, LumoContext *, float, int) override {
    ADD_FAILURE() << "the run calls the weighted form";
    return Color(0.0f);
  }
  Color sample(LumoContext &, LumoContext *, float u, int, float &weight) override {
    EXPECT_EQ(weight, 1.0f);
    if (u < cut) {
      weight = 0.0f;
      ++rejected;
      return Color(0.0f);
    }
    ++accepted;
    return Color(constant ? 1.0f : u);
  }
  void scale(float k) override {
    scaled = k;
    scales.push_back(k);
    acceptedBefore.push_back(accepted);
  }
};

}  // namespace

TEST(DMCContext, RejectedSamplesCountTowardsTheBudgetButNotTheMean) {
  ShadingCore core;
  core.setNumThreads(1);
  LumoThreadData *td = core.getThreadData(0);
  LumoContext *rc = camera(td, 2, 9, 0);
  LumoContext *sub = rc->newSpawnContext(2, Color(1.0f), 8, Vector(0, 0, 1));
  int taken = 0;
  // Every sample: half of 64 stratified values are rejected; the mean is the
  // mean of the accepted half (3/4), not of all samples (3/8).
  core.engine().dmcSettings().adaptiveAmount = 0.0f;
  RejectingSampler half;
  Color mean = sampleAdaptive(half, *rc, sub, 64, 16393302, &taken);
  EXPECT_EQ(taken, 64);
  EXPECT_EQ(half.rejected, 32);
  EXPECT_NEAR(mean.r, 0.75f, 0.5f / 64);
  EXPECT_FLOAT_EQ(half.scaled, 1.0f / 32);
  // Everything rejected: black and a factor of 0.
  RejectingSampler all;
  all.cut = 2.0f;
  mean = sampleAdaptive(all, *rc, sub, 16, 16393302, &taken);
  EXPECT_EQ(taken, 16);
  EXPECT_EQ(mean, Color(0.0f));
  EXPECT_EQ(all.scaled, 0.0f);
  // Adaptive: accepted samples that agree stop the run at its minimum, the
  // rejected ones add no noise.
  core.engine().dmcSettings().adaptiveAmount = 0.85f;
  core.engine().dmcSettings().adaptiveMinSamples = 8;
  RejectingSampler flat;
  flat.constant = true;
  mean = sampleAdaptive(flat, *rc, sub, 64, 16393302, &taken);
  EXPECT_EQ(taken, 10);  // max(8, ceil(64 x 0.15))
  EXPECT_FLOAT_EQ(mean.r, 1.0f);
  // A pilot of five samples, then a tail of five: the sampler's own sum of
  // accepted samples (each 1), scaled at the tail's start and at the end,
  // is the estimate.
  ASSERT_EQ(flat.scales.size(), 2u);
  const float own =
      (float(flat.acceptedBefore[0]) * flat.scales[0] + float(flat.accepted - flat.acceptedBefore[0])) *
      flat.scales[1];
  EXPECT_FLOAT_EQ(own, 1.0f);
  sub->releaseContext();
  rc->releaseContext();
}

TEST(DMCRun, WeightedSamples) {
  DMCSettings s;
  s.adaptiveAmount = 0.0f;
  // A table of (value, weight): negative and non-finite weights count as 0.
  const struct {
    float value, weight;
  } samples[] = {{1.0f, 1.0f}, {4.0f, 0.5f}, {9.0f, 0.0f}, {9.0f, -1.0f}, {9.0f, NAN}, {2.0f, 2.0f}};
  DMCRun run(s, 6, 1.0f);
  for (const auto &x : samples) run.add(Color(x.value), x.weight);
  EXPECT_EQ(run.count(), 6);
  EXPECT_DOUBLE_EQ(run.totalWeight(), 3.5);
  EXPECT_FLOAT_EQ(run.mean().g, (1.0f + 2.0f + 4.0f) / 3.5f);
  // A run whose samples all weigh 0 goes on to its maximum.
  s.adaptiveAmount = 1.0f;
  s.adaptiveMinSamples = 1;
  DMCRun none(s, 5, 1.0f);
  int n = 0;
  while (!none.add(Color(1.0f), 0.0f)) ++n;
  EXPECT_EQ(none.count(), 5);
  EXPECT_EQ(none.mean(), Color(0.0f));
}

namespace {

// An integrand over the unit square that is `value` on a square patch of
// area `fraction` and `floor` elsewhere, plus slope x u: the sampler of a GI
// point seeing a small bright pool, or of a light mostly hidden behind an
// occluder.
struct PatchSampler : public AdaptiveColorSampler {
  double fraction = 0.01;
  float value = 1.0f, floor = 0.0f, slope = 0.0f;
  Color sampleOnce(LumoContext &, LumoContext *sub, float u, int) override {
    const float v = getAdaptiveValue(*sub, 1);
    const float side = float(std::sqrt(fraction));
    const float x0 = 0.3173f, y0 = 0.2521f;  // the patch's corner
    const bool in = u >= x0 && u < x0 + side && v >= y0 && v < y0 + side;
    return Color((in ? value : floor) + slope * u);
  }
};

// The estimates of `runs` independent runs (one per pixel) of budget 64.
struct Estimates {
  double mean = 0, standardError = 0, samples = 0;
};
Estimates estimate(ShadingCore &core, AdaptiveColorSampler &s, int runs) {
  LumoThreadData *td = core.getThreadData(0);
  double sum = 0, sum2 = 0, taken = 0;
  for (int i = 0; i < runs; ++i) {
    LumoContext *rc = camera(td, i % 100, i / 100, 0);
    LumoContext *sub = rc->newSpawnContext(2, Color(1.0f), RAYFLAG_SHADOW, Vector(0, 0, 1));
    int n = 0;
    const double e = sampleAdaptive(s, *rc, sub, 64, 0x5EED, &n).r;
    sub->releaseContext();
    rc->releaseContext();
    sum += e;
    sum2 += e * e;
    taken += n;
  }
  Estimates out;
  out.mean = sum / runs;
  out.standardError = std::sqrt(std::max(0.0, sum2 / runs - out.mean * out.mean) / (runs - 1));
  out.samples = taken / runs;
  return out;
}

}  // namespace

TEST(DMCRun, RareBrightPatchesAreEstimatedWithoutBiasAtTheDefaults) {
  // 10^4 independent estimates of an integrand that is zero except on a
  // patch of solid-angle fraction f with value 1/f (integral 1), at the
  // default adaptive amount, threshold and minimum samples: their mean is 1
  // within 3 standard errors of that mean. A stop that lets the first
  // samples decide for themselves ends most runs after a few misses and
  // answers far less.
  ShadingCore core;
  core.setNumThreads(1);
  core.engine().dmcSettings() = DMCSettings();
  for (double f : {1.0 / 10, 1.0 / 50, 1.0 / 200}) {
    SCOPED_TRACE(f);
    PatchSampler patch;
    patch.fraction = f;
    patch.value = float(1.0 / f);
    const Estimates e = estimate(core, patch, 10000);
    EXPECT_NEAR(e.mean, 1.0, 3.0 * e.standardError) << "standard error " << e.standardError;
    EXPECT_LT(e.standardError, 0.1);  // the test sees a bias of a few tenths
    EXPECT_LT(e.samples, 64.0);       // adaptive still
  }
}

TEST(DMCRun, SmoothIntegrandsStillStopAtTheMinimum) {
  // A nearly constant integrand takes the minimum (10 of 64 samples at the
  // defaults) and is estimated well within the threshold; a noisy one
  // takes the whole budget.
  ShadingCore core;
  core.setNumThreads(1);
  core.engine().dmcSettings() = DMCSettings();
  const struct {
    float floor, value, slope;
    double samples;
  } cases[] = {{0.5f, 0.5f, 0.0f, 10}, {0.5f, 0.52f, 0.0f, 10}, {0.5f, 0.5f, 0.02f, 10}, {0.0f, 0.0f, 4.0f, 64}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    PatchSampler s;
    s.fraction = 0.25;
    s.floor = c.floor;
    s.value = c.value;
    s.slope = c.slope;
    const double truth = 0.75 * c.floor + 0.25 * c.value + 0.5 * c.slope;
    const Estimates e = estimate(core, s, 200);
    EXPECT_EQ(e.samples, c.samples);
    EXPECT_NEAR(e.mean, truth, c.samples < 64 ? 0.01 : 0.05);
  }
}

namespace {

// The run's rules as plainly written (every sample feeds the noise
// estimate; the minimum by its formula for every maximum): what DMCRun
// must answer, sample by sample.
int plainMinSamples(const DMCSettings &s, int maxN) {
  int a = s.adaptiveMinSamples < maxN ? s.adaptiveMinSamples : maxN;
  int b = int(std::ceil(double(maxN) * (1.0 - double(s.adaptiveAmount))));
  int m = a > b ? a : b;
  if (m < 1) m = 1;
  return m > maxN ? maxN : m;
}

struct PlainRun {
  PlainRun(const DMCSettings &s, int budget, float weight)
      : max(s.maxSamples(budget)), min(plainMinSamples(s, max)), threshold(s.adaptiveThreshold),
        pathWeight(std::isfinite(weight) ? std::fabs(weight) : 0.0f) {}
  bool add(const Color &c, float sampleWeight) {
    const double wt = std::isfinite(sampleWeight) && sampleWeight > 0.0f ? double(sampleWeight) : 0.0;
    if (tail > 0) {
      ++tn;
      if (wt > 0) {
        tsum += wt == 1.0 ? c : c * float(wt);
        tw += wt;
      }
      return tn >= tail;
    }
    ++k;
    if (wt > 0) {
      sum += wt == 1.0 ? c : c * float(wt);
      w += wt;
      double x = double(c.intensity());
      if (!std::isfinite(x)) x = 0;
      const double d = x - mean;
      mean += d * (wt / w);
      m2 += wt * d * (x - mean);
    }
    if (k >= max) return true;
    if (min >= max) return false;
    const int pilot = min / 2 > 1 ? min / 2 : 1;
    if (k < pilot) return false;
    double total = double(max);
    if (w > 0) {
      const double var = w > 1 ? m2 / (w - 1) : 0.0;
      const double noise = var * double(pathWeight) * double(pathWeight);
      const double t2 = double(threshold) * double(threshold);
      if (!(noise > 0.0))
        total = double(min);
      else if (t2 > 0.0)
        total = std::ceil(noise / t2);
    }
    if (!(total >= double(min))) total = double(min);
    if (total > double(max)) total = double(max);
    if (total < double(k + 1)) total = double(k + 1);
    tail = int(total) - k;
    return false;
  }
  int max, min, k = 0, tail = 0, tn = 0;
  float threshold, pathWeight;
  double w = 0, mean = 0, m2 = 0, tw = 0;
  Color sum, tsum;
};

uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

}  // namespace

// The minimum of runs of at most one sample (taken without the formula)
// and of longer runs, for settings inside and outside what fromParams
// leaves.
TEST(DMCSettings, MinimumIsThePlainRuleForEveryMaximum) {
  for (int minSamples : {-3, 0, 1, 2, 8})
    for (float amount : {0.0f, 0.5f, 0.85f, 1.0f, 1.5f, -0.5f})
      for (int maxN : {-2, 0, 1, 2, 3, 7, 64, 1000}) {
        DMCSettings s;
        s.adaptiveMinSamples = minSamples;
        s.adaptiveAmount = amount;
        EXPECT_EQ(s.minSamples(maxN), plainMinSamples(s, maxN))
            << "min " << minSamples << " amount " << amount << " max " << maxN;
      }
}

// Runs that take every sample skip the noise estimate; runs that may stop
// early keep it: both answer, sample by sample, what the plain rules give
// (the same stops, tails, counts and bit-equal means), over random
// settings, budgets, path weights, sample weights and colours.
TEST(DMCRun, AnswersWhatThePlainRulesGiveOnRandomStreams) {
  uint64_t state = 0x243F6A8885A308D3ull;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return float(uint32_t(state >> 40)) * (1.0f / 16777216.0f);
  };
  int early = 0, full = 0;
  for (int run = 0; run < 4000; ++run) {
    DMCSettings s;
    s.adaptiveAmount = run % 3 == 0 ? 0.0f : next();
    s.adaptiveMinSamples = 1 + int(next() * 12.0f);
    s.adaptiveThreshold = run % 5 == 0 ? 0.0f : 0.001f + 0.05f * next();
    s.subdivsMult = run % 4 == 0 ? 0.125f : 0.25f + 2.0f * next();
    const int budget = int(next() * 80.0f);
    const float pathWeight = run % 7 == 0 ? 0.0f : 1e-3f + 3.0f * next();
    DMCRun a(s, budget, pathWeight);
    PlainRun b(s, budget, pathWeight);
    ASSERT_EQ(a.getMaxSamples(), b.max);
    ASSERT_EQ(a.getMinSamples(), b.min);
    (a.getMinSamples() < a.getMaxSamples() ? early : full) += 1;
    const float spread = next() * 4.0f;
    for (int i = 0; i < 100000; ++i) {
      const Color c(spread * next(), spread * next(), i % 11 == 5 ? -spread * next() : spread * next());
      const float u = next();
      const float w = u < 0.1f ? 0.0f : u < 0.15f ? -1.0f : u < 0.5f ? 2.0f * next() : 1.0f;
      const bool doneA = a.add(c, w), doneB = b.add(c, w);
      ASSERT_EQ(doneA, doneB) << "run " << run << " sample " << i;
      if (doneA) break;
    }
    ASSERT_EQ(a.pilotCount(), b.k) << "run " << run;
    ASSERT_EQ(a.tailSize(), b.tail) << "run " << run;
    ASSERT_EQ(a.tailCount(), b.tn) << "run " << run;
    const double total = b.w + (b.tail > 0 ? double(b.max - b.k) / double(b.tail) : 1.0) * b.tw;
    ASSERT_EQ(a.totalWeight(), total) << "run " << run;
    const Color sum = b.tail > 0 ? b.sum + b.tsum * float(double(b.max - b.k) / double(b.tail)) : b.sum;
    const Color mean = total > 0 ? sum / float(total) : Color(0.0f);
    for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(bitsOf(a.mean()[ch]), bitsOf(mean[ch])) << "run " << run;
  }
  // Both kinds of run were among them.
  EXPECT_GT(early, 500);
  EXPECT_GT(full, 500);
}

TEST(DMCContext, ALoopOfOneSampleIsTheRunOfThatSample) {
  // Loops whose budget allows one sample (a budget of 0 or 1, or one that
  // the multiplier brings down to 1) take it in place: the run, the value
  // the sample got and the loop state afterwards must be what the plain
  // run fed that sample gives, to the bit, for weights the run keeps,
  // lowers and drops and colours with signed zeros and non-finite parts.
  ShadingCore core;
  core.setNumThreads(1);
  LumoThreadData *td = core.getThreadData(0);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  struct Budget {
    int budget;
    float multiplier;
  };
  const Budget budgets[] = {{0, 1.0f}, {1, 1.0f}, {64, 0.125f}, {2, 0.5f}};
  const float weights[] = {1.0f, 0.5f, 3.0f, 0.0f, -2.0f, nan, inf};
  const Color colours[] = {Color(0.3f, -0.0f, 2.0f), Color(-1.0f, 0.0f, 1e30f), Color(nan, 1.0f, inf)};
  auto bits = [](const Color &c) {
    uint32_t b[3];
    std::memcpy(b, &c, sizeof b);
    return std::vector<uint32_t>(b, b + 3);
  };
  for (const Budget &b : budgets)
    for (float w : weights)
      for (const Color &c : colours)
        for (int nested = 0; nested < 2; ++nested) {
          SCOPED_TRACE(testing::Message() << "budget " << b.budget << " x " << b.multiplier << ", weight " << w
                                          << ", nested " << nested);
          core.engine().dmcSettings().subdivsMult = b.multiplier;
          ASSERT_EQ(core.engine().dmcSettings().maxSamples(b.budget), 1);
          LumoContext *rc = camera(td, 3, 7, 5);
          LumoContext *sub = rc->newSpawnContext(2, Color(1.0f), RAYFLAG_SHADOW, Vector(0, 0, 1));
          // A loop already running on the sub-context, which the one inside
          // must leave as it found it.
          if (nested) {
            dmcBeginLoop(*sub, *rc, 77, 4);
            dmcSetSample(*sub, 2);
          }
          const DMCLoopState before = dmcSaveLoop(*sub);
          // The value the sample must get: the first value of the loop of
          // that sampler the owner runs.
          const DMCLoopState owners = dmcSaveLoop(*rc);
          dmcBeginLoop(*rc, *rc, 4242, 1);
          const float u0 = getDMCParam(*rc, 0);
          dmcRestoreLoop(*rc, owners);
          int calls = 0;
          float u = -1.0f;
          const DMCRun run = dmcWeightedLoop(*sub, *rc, 4242, b.budget, [&](int k, float value, float &weight) {
            EXPECT_EQ(k, 0);
            ++calls;
            u = value;
            weight = w;
            return c;
          });
          DMCRun plain(core.engine().dmcSettings(), b.budget, rc->throughput.intensity());
          EXPECT_TRUE(plain.add(c, w));
          EXPECT_EQ(calls, 1);
          EXPECT_EQ(u, u0);
          EXPECT_EQ(run.count(), plain.count());
          EXPECT_FALSE(run.inTail());
          EXPECT_EQ(run.totalWeight(), plain.totalWeight());
          EXPECT_EQ(run.tailFactor(), plain.tailFactor());
          EXPECT_EQ(bits(run.sum()), bits(plain.sum()));
          EXPECT_EQ(bits(run.mean()), bits(plain.mean()));
          const DMCLoopState after = dmcSaveLoop(*sub);
          EXPECT_EQ(after.seed, before.seed);
          EXPECT_EQ(after.base, before.base);
          EXPECT_EQ(after.groupSeed, before.groupSeed);
          EXPECT_EQ(after.shuffled, before.shuffled);
          EXPECT_EQ(after.sampleIndex, before.sampleIndex);
          EXPECT_EQ(after.context, before.context);
          sub->releaseContext();
          rc->releaseContext();
        }
}
