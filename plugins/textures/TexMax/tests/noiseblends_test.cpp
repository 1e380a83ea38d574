// The marble, speckle, smoke, stucco and splat amounts over fixed noise
// functions, the smoke's drift directions, and every texture of the set at
// random points with the render's noise.
#include <gtest/gtest.h>

#include <climits>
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

// Feeds constant or recording noises to the blend functions, so each amount reduces to a short
// sum, a remainder or a step that can be worked out by hand. The later fixture makes real textures
// instead, takes them through renderBegin and frameBegin, and checks limits that must hold for the
// render's noise: finite results within the reported bounds, replaced zero sizes and a capped
// iteration count.
auto constant(float v) {
  return [v](const Vector &) { return v; };
}

TEST(NoiseBlends, SmokeDirectionsIterationsAndSaturation) {
  // Each smoke octave uses its own direction, so 19 entries cover the largest iteration count the
  // texture passes on.
  Vector dirs[19];
  smokeDirections(3, dirs);
  // Fixed numbers pin the sequence: a change in how the directions are drawn, or in their order,
  // would move the smoke in existing scenes and shows here.
  const float want[3][3] = {{0.735104f, -0.167235f, -0.146534f},
                            {0.420062f, -0.008172f, 0.607757f},
                            {0.633771f, -0.007317f, -0.318756f}};
  for (int k = 0; k < 3; ++k) expectVector(dirs[k], want[k][0], want[k][1], want[k][2], "direction", 1e-6f);
  smokeDirections(19, dirs);
  const Vector p(0.3f, 0.2f, 0.1f);
  EXPECT_EQ(smokeAmount(constant(0.3f), 1, 0, 0, 1.5f, dirs, p), 0.0f) << "no iterations, exponent 1.5";
  // A negative count runs no octave, like 0. The sum is then 0, and 0 to the power 0 is 1, so the
  // exponent alone decides between empty and full smoke.
  EXPECT_EQ(smokeAmount(constant(0.3f), 1, -2, 0, 0.0f, dirs, p), 1.0f) << "no iterations, exponent 0";
  // Absolute values with weights 1, 1/2 and 1/4 add up to 0.9 * 1.75 = 1.575, which must not leave
  // the range.
  EXPECT_EQ(smokeAmount(constant(-0.9f), 1, 3, 0.5f, 7.0f, dirs, p), 1.0f) << "a sum above 1";
  EXPECT_NEAR(smokeAmount(constant(-0.4f), 1, 2, 0.5f, 2.0f, dirs, p), 0.36f, 1e-6f) << "(0.4 + 0.2)^2";
  // The drift of octave k: phase 2.4^k along direction k.
  std::vector<Vector> seen;
  auto record = [&](const Vector &q) {
    seen.push_back(q);
    return 0.0f;
  };
  // Size 2 turns the point into (1, 2, 3), and the second octave doubles it. The phase 0.5 grows
  // to 0.5 * 2.4 = 1.2 for that octave.
  smokeAmount(record, 2.0f, 2, 0.5f, 1.0f, dirs, Vector(2, 4, 6));
  // Fatal on purpose, since the next lines index both entries.
  ASSERT_EQ(seen.size(), 2u);
  expectVector(seen[0], 1 + 0.5f * dirs[0].x, 2 + 0.5f * dirs[0].y, 3 + 0.5f * dirs[0].z, "octave 0");
  expectVector(seen[1], 2 + 1.2f * dirs[1].x, 4 + 1.2f * dirs[1].y, 6 + 1.2f * dirs[1].z, "octave 1");
}

TEST(NoiseBlends, SpeckleAndMarble) {
  const Vector p(0.3f, 0.2f, 0.1f);
  EXPECT_EQ(speckleAmount(constant(1.0f), 1, p), 1.0f) << "1.96875 limited to 1";
  EXPECT_EQ(speckleAmount(constant(-1.0f), 1, p), 0.0f);
  // 1.96875 is 1 + 1/2 + 1/4 + 1/8 + 1/16 + 1/32, six octaves. Noise 0 counts as 0.5 in each, so
  // the sum stays below the limit and shows the weights unclipped.
  EXPECT_FLOAT_EQ(speckleAmount(constant(0.0f), 1, p), 0.984375f) << "half of 1.96875";
  // Size 500 and vein width 1 with no noise: t = 10000 + x, and 10000 leaves
  // the remainder 4 by 17.
  const struct {
    const char *what;
    float x, want;
  } cases[] = {{"remainder 10: the middle band", 6.5f, 0.2f},
               {"remainder 5: the vein", 1.5f, 0.4f + 0.3f * 0.1538462f * 10.0f},
               {"remainder 3: the base", -1.0f, 0.7f},
               {"t negative: the base", -10003.5f, 0.7f}};
  for (const auto &k : cases)
    EXPECT_NEAR(marbleAmount(constant(0.0f), 500.0f, 1.0f, Vector(k.x, 0, 0)), k.want, 2e-3f) << k.what;
}

TEST(NoiseBlends, StuccoAndSplat) {
  const Vector p(0.3f, 0.2f, 0.1f), none(0, 0, 0);
  // The stucco footprint is its largest component by absolute value, and half of it is added to
  // the divisor: 0.3 gives 1.15. The tie of 0.2 and 0.2 checks that equal components do not fall
  // through to the smaller third. A splat is 1 minus the product of its octave weights, so no
  // octaves give 0 and one zero weight gives 1.
  const struct {
    const char *what;
    float got, want;
  } cases[] = {
      {"stucco defaults at the top of the noise", stuccoAmount(constant(1.0f), 1, 0.2f, 4, p, none),
       3.125f * 0.175f * 0.175f},
      {"stucco below the threshold", stuccoAmount(constant(-1.0f), 1, 0.2f, 4, p, none), 0.0f},
      {"stucco footprint (0.1, -0.3, 0.2) widens by 0.3",
       stuccoAmount(constant(1.0f), 1, 0.2f, 1, p, Vector(0.1f, -0.3f, 0.2f)), 0.625f * (2 * 0.7f / 1.15f - 0.2f)},
      {"stucco footprint (0.2, 0.2, 0.1) widens by 0.2",
       stuccoAmount(constant(1.0f), 1, 0.2f, 1, p, Vector(0.2f, 0.2f, 0.1f)), 0.625f * (2 * 0.7f / 1.1f - 0.2f)},
      {"stucco, zero divisor at the threshold", stuccoAmount(constant(0.0f), 1, 0.5f, 0, p, none), 1.0f},
      {"splat without iterations", splatAmount(constant(1.0f), 0.2f, 0.02f, 0, p), 0.0f},
      {"splat threshold 1.1: every weight 0", splatAmount(constant(1.0f), 1.1f, 0.02f, 4, p), 1.0f},
      {"splat well above the threshold", splatAmount(constant(1.0f), 0.2f, 0.02f, 4, p), 0.0f},
      {"splat, negative smoothing, at the step", splatAmount(constant(0.0f), 0.25f, -0.25f, 4, p), 0.0f},
      {"splat, negative smoothing, below the step", splatAmount(constant(-1.0f), 0.25f, -0.25f, 4, p), 1.0f},
      {"splat, no smoothing, at the threshold", splatAmount(constant(0.0f), 0.5f, 0.0f, 4, p), 0.0f},
      {"splat, half way up the smooth step", splatAmount(constant(0.0f), 0.5f, 0.1f, 1, p), 0.5f},
  };
  for (const auto &k : cases) EXPECT_NEAR(k.got, k.want, 1e-6f) << k.what;
}

TEST(NoiseBlends, SplatOctavesAreBounded) {
  // Octaves past 24 repeat one value of the noise (the doubled point has
  // no fraction left): any larger count takes 24 calls of it, and a product
  // that reaches 0 ends the octaves.
  const Vector p(0.3f, 0.2f, 0.1f);
  // One past the limit, a count near the end of exact float integers, and the largest int.
  for (int iterations : {25, 16700000, INT32_MAX}) {
    int calls = 0;
    // Noise 1 keeps each weight at 1, so the product never reaches 0 and only the cap can end the
    // loop.
    const auto counted = [&calls](const Vector &) { return ++calls, 1.0f; };
    EXPECT_EQ(splatAmount(counted, 0.2f, 0.02f, iterations, p), 0.0f) << iterations;
    EXPECT_EQ(calls, kMaxSplatIterations) << iterations;
    EXPECT_EQ(splatAmount(constant(0.0f), 0.5f, 0.1f, iterations, p),
              splatAmount(constant(0.0f), 0.5f, 0.1f, kMaxSplatIterations, p));
  }
  int calls = 0;
  const auto below = [&calls](const Vector &) { return ++calls, -1.0f; };
  EXPECT_EQ(splatAmount(below, 0.2f, 0.02f, INT32_MAX, p), 1.0f);
  // The first weight is already 0 and no later octave can change the product, so one call is
  // enough even for the largest count.
  EXPECT_EQ(calls, 1);
}

// Every colour texture of the set at random points with the render's noise:
// finite colours inside the bounds it reports; the noise blends' sizes of 0.
class EveryType : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kit.load("TexMax")); }
  void TearDown() override {
    for (LumoPluginInterface *p : begun) p->renderEnd(nullptr);
  }
  MappedTexture *make(PluginID id, const std::vector<std::pair<const char *, float>> &floats = {}) {
    LumoPluginInterface *p = createById(kit, id);
    for (const auto &f : floats) kit.setFloat(p, f.first, f.second);
    p->renderBegin(nullptr);
    // Recorded after renderBegin so that TearDown ends just the instances that were begun.
    begun.push_back(p);
    p->frameBegin(nullptr);
    return static_cast<MappedTexture *>(Kit::pluginOf(p));
  }
  Kit kit;
  std::vector<LumoPluginInterface *> begun;
};

TEST_F(EveryType, RandomPointsStayFiniteAndInsideTheBounds) {
  const PluginID ids[] = {2007110104ull, 2008190601ull, 2007110103ull, 2007110102ull,
                          2007110101ull, 2007103001ull, 2007110202ull};
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> coord(-50.0f, 50.0f), width(0.0f, 0.5f);
  for (PluginID id : ids) {
    SCOPED_TRACE(std::to_string(id));
    MappedTexture *t = make(id, {{"noise_amount", 0.3f}});
    AColor lo, hi;
    // Asked after frameBegin, with the parameters already set, so the bounds belong to the same
    // state as the colours below.
    t->getTexColorBounds(&lo, &hi);
    int outside = 0;
    for (int i = 0; i < 100000; ++i) {
      LumoContext rc;
      AColor c;
      const Vector p(coord(gen), coord(gen), coord(gen));
      t->evalMappedColorFiltered(c, rc, p, Vector(width(gen), width(gen), width(gen)));
      for (int k = 0; k < 4; ++k) {
        const float v = k < 3 ? c.color[k] : c.alpha, l = k < 3 ? lo.color[k] : lo.alpha,
                    h = k < 3 ? hi.color[k] : hi.alpha;
        // Negating the whole condition counts NaN as outside, as it fails each comparison.
        // Counting instead of expecting here gives one message per type, not up to 400,000.
        outside += !(std::isfinite(v) && v >= l && v <= h);
      }
    }
    EXPECT_EQ(outside, 0);
  }
}

TEST_F(EveryType, AZeroSizeIsReplaced) {
  const struct {
    PluginID id;
    float replacement;
  } cases[] = {{2008190601ull, 1.0f}, {2007110103ull, 1.0f}, {2007110102ull, 1.0f}, {2007110101ull, 0.0001f},
               {2007103001ull, 0.0001f}};
  for (const auto &k : cases) {
    // Both instances should end up with the same size and run the same arithmetic, so the colours
    // are compared exactly.
    MappedTexture *zero = make(k.id, {{"size", 0.0f}}), *replaced = make(k.id, {{"size", k.replacement}});
    for (int i = 0; i < 10; ++i) {
      const Vector p(0.013f * i, 0.021f * i + 0.5f, -0.017f * i);
      LumoContext rc;
      AColor a, b;
      zero->evalMappedColor(a, rc, p);
      replaced->evalMappedColor(b, rc, p);
      EXPECT_EQ(a, b) << k.id << " at " << i;
    }
  }
  // Smoke iterations of 20 or more count as 19.
  LumoPluginInterface *smoke = createById(kit, 2007110102ull);
  kit.setInt(smoke, "iterations", 25);
  // Only frameBegin is called, which is where the count is limited. This instance is not in begun,
  // because it has no renderBegin to match.
  smoke->frameBegin(nullptr);
  EXPECT_EQ(static_cast<TexSmoke *>(Kit::pluginOf(smoke))->iterationCount(), 19);
}

}  // namespace
