// The noise texture: its amount over fixed noise functions (octaves, the
// filter's octave cut and fade, thresholds), and through the library with
// the render's noise (size, phase, the frame's average amount).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "maxnoise.h"
#include "texmaxtest.h"
#include "texmaxtypes.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TexMaxTest;

namespace {

// Checks the noise amount twice: first the bare function with made-up noises whose octave sums can
// be worked out by hand, then whole texture instances using the render's own noise. The instances
// go through renderBegin and frameBegin before they are evaluated, and the fixture pairs each
// renderBegin with a renderEnd. The frame's average matters because the filter fades the amount
// towards it, so it is compared with an independently sampled mean.
constexpr PluginID kNoiseId = 2007110104ull;

// The default thresholds 0 and 1 span the whole range of the amount and leave it unchanged, so a
// case that omits them tests the octaves alone.
NoiseAmountParams params(int type, float iterations, float low = 0.0f, float high = 1.0f) {
  NoiseAmountParams np;
  np.type = type;
  np.iterations = iterations;
  np.low = low;
  np.high = high;
  return np;
}

// The filter vector whose footprint gives `lev` octaves at size 1.
Vector filterFor(float lev) { return Vector(3.0f * std::pow(2.0f, -lev), 0, 0); }

TEST(NoiseAmount, OctavesFilterCutAndFade) {
  // A noise whose value tells the octave: 0.1 at frequency 1, 0.2 at 2 ...
  auto byOctave = [](const Vector &q) { return 0.1f * q.x; };
  auto minusHalf = [](const Vector &) { return -0.5f; };
  // These two are arbitrary and differ from each other, so a result shows which of them was mixed
  // in.
  const float meanAbs = 0.2f, average = 0.3f;
  const Vector p(1, 0, 0), none(0, 0, 0);
  // Regular and fractal noise n become (n + 1) / 2, so 0.1 gives 0.55. Turbulence at lev 2.4 takes
  // two octaves and 0.4 of the third from the noise, 0.5 + 0.25 + 0.05 = 0.8. The remaining octave
  // weights, 0.346875 in all, are multiplied by meanAbs instead, adding about 0.069. Thresholds
  // 0.4 and 0.8 stretch 0.55 to 0.15 / 0.4 = 0.375.
  const struct {
    const char *what;
    float got, want;
  } cases[] = {
      {"regular: one octave", noiseAmount(byOctave, params(0, 5), meanAbs, average, p, none), 0.55f},
      {"fractal 2.5: octaves 1, 2 and half of 4",
       noiseAmount(byOctave, params(1, 2.5f), meanAbs, average, p, none), (0.1f + 0.2f / 2 + 0.5f * 0.4f / 4 + 1) / 2},
      {"fractal below one octave: one octave", noiseAmount(byOctave, params(1, -2), meanAbs, average, p, none),
       0.55f},
      {"turbulence 5.3 at lev 2.4", noiseAmount(minusHalf, params(2, 5.3f), meanAbs, average, p, filterFor(2.4f)),
       0.5f + 0.25f + 0.4f * 0.5f / 4 + meanAbs * ((1 - 0.4f) / 4 + 1.0f / 8 + 1.0f / 16 + 0.3f / 32)},
      {"lev below -3: the average", noiseAmount(byOctave, params(1, 4), meanAbs, average, p, filterFor(-3.5f)),
       average},
      {"iterations below -3: the average", noiseAmount(byOctave, params(1, -4), meanAbs, average, p, none), average},
      {"lev -1: half the value, half the average",
       noiseAmount(byOctave, params(0, 4), meanAbs, average, p, filterFor(-1)), 0.5f * 0.55f + 0.5f * average},
      {"type 3: 0", noiseAmount(byOctave, params(3, 4), meanAbs, average, p, none), 0.0f},
      {"thresholds 0.4 .. 0.8", noiseAmount(byOctave, params(0, 1, 0.4f, 0.8f), meanAbs, average, p, none),
       (0.55f - 0.4f) / 0.4f},
      {"below the low threshold", noiseAmount(byOctave, params(0, 1, 0.6f, 0.8f), meanAbs, average, p, none), 0.0f},
      {"equal thresholds: only clamped",
       noiseAmount([](const Vector &) { return 0.9f; }, params(1, 3, 0.5f, 0.5f), meanAbs, average, p, none), 1.0f},
      {"swapped thresholds: none", noiseAmount(byOctave, params(0, 1, 0.6f, 0.4f), meanAbs, average, p, none), 0.55f},
  };
  for (const auto &k : cases) EXPECT_NEAR(k.got, k.want, 2e-6f) << k.what;
  // A huge octave count ends.
  EXPECT_TRUE(std::isfinite(noiseAmount(minusHalf, params(2, 1e30f), meanAbs, average, p, filterFor(3))));
}

class NoiseTexture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kit.load("TexMax")); }
  // Runs while the kit and its plugins still exist, since members are destroyed after TearDown.
  void TearDown() override {
    for (LumoPluginInterface *p : begun) p->renderEnd(nullptr);
  }
  TexNoiseMax *noise(int type, float size, float phase = 0.0f) {
    LumoPluginInterface *p = createById(kit, kNoiseId);
    kit.setInt(p, "type", type);
    kit.setFloat(p, "size", size);
    kit.setFloat(p, "phase", phase);
    p->renderBegin(nullptr);
    begun.push_back(p);
    p->frameBegin(nullptr);
    return static_cast<TexNoiseMax *>(Kit::pluginOf(p));
  }
  // Reads the amount off the red channel, which is enough to compare instances that differ in size
  // or phase alone.
  static float amount(TexNoiseMax *t, const Vector &p) {
    LumoContext rc;
    AColor c;
    t->evalMappedColor(c, rc, p);
    return c.color.r;
  }
  Kit kit;
  std::vector<LumoPluginInterface *> begun;
};

TEST_F(NoiseTexture, ZeroSizeIsOneAndWholePhasesJump) {
  TexNoiseMax *zero = noise(1, 0.0f), *one = noise(1, 1.0f);
  TexNoiseMax *before = noise(0, 1.0f, 0.999f), *at = noise(0, 1.0f, 1.0f);
  int jumps = 0;
  for (int i = 0; i < 20; ++i) {
    const Vector p(0.37f * i, 1.3f + 0.11f * i, 2.9f - 0.23f * i);
    EXPECT_EQ(amount(zero, p), amount(one, p)) << i;
    // Phases 0.999 and 1 are almost equal, so a noise continuous in phase would hardly differ
    // here. More than half of the 20 points must move by over 0.01.
    jumps += std::fabs(amount(before, p) - amount(at, p)) > 0.01f;
  }
  EXPECT_GT(jumps, 10);
}

// The frame's average amount (10,000 points of the instance's generator)
// against the mean of 100,000 independent points, within three standard
// errors of the difference.
TEST_F(NoiseTexture, TheFrameAverageIsTheMeanAmount) {
  for (int type : {0, 1, 2}) {
    TexNoiseMax *t = noise(type, 10.0f);
    // A fixed seed keeps the test repeatable.
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> coord(0.0f, 327.68f);
    double sum = 0, sum2 = 0;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
      const float a = t->getBlendAmount(Vector(coord(gen), coord(gen), coord(gen)), Vector(0, 0, 0));
      // Written as a positive condition so that NaN, which fails both comparisons, stops the test.
      ASSERT_TRUE(a >= 0.0f && a <= 1.0f) << a;
      sum += a;
      sum2 += double(a) * a;
    }
    const double mean = sum / n, var = sum2 / n - mean * mean;
    // Both means are estimates: the frame's from 10,000 points, this one from n. Their variances
    // add, so the smaller sample dominates the allowed error.
    const double se = std::sqrt(var / 10000 + var / n);
    EXPECT_NEAR(t->averageValue(), mean, 3 * se) << "type " << type;
    // Beyond the filter's reach the texture is its average.
    EXPECT_FLOAT_EQ(t->getBlendAmount(Vector(1, 2, 3), Vector(100, 100, 100)), t->averageValue());
  }
  // Only a plausibility range: a mean of absolute values near 0 or near 1 would point to a broken
  // noise or table.
  EXPECT_GT(meanAbsPhaseNoise(), 0.05f);
  EXPECT_LT(meanAbsPhaseNoise(), 0.6f);
}

}  // namespace
