// The gradient ramp and gradient textures at given uv points, and the
// distortion noise they share over fixed noise functions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "maxnoise.h"
#include "texmaxtest.h"
#include "texmaxtypes.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TexMaxTest;

namespace {

// Sets parameters on gradient ramp and gradient textures made through the library, evaluates
// single uv points and compares the colours with hand-worked values. The fixture builds a ramp
// from two key lists; frameBegin then turns those lists into sorted keys, so it has to follow the
// parameter calls and come before an evaluation. The distortion noise needs no plugin: it is
// called directly with lambdas in place of a real noise, which makes its octave weights and
// thresholds exact numbers.
constexpr PluginID kGradRampId = 200806241ull, kGradientId = 2007110202ull;
const AColor kNone(0, 0, 0, 0), kRed(1, 0, 0, 1), kGreen(0, 1, 0, 1), kBlue(0, 0, 1, 1);

// A list of positions or colours (or both) of one parameter.
class KeyList : public LumoPluginParameter {
 public:
  explicit KeyList(const char *name) : name_(name) {}
  const char *getName() override { return name_.c_str(); }
  // The longer vector decides, so a list with just one of the two filled still reports its full
  // length. The getters return 0 or a default colour past the end of the shorter one.
  int getCount(double) override { return int(std::max(floats.size(), colors.size())); }
  float getFloat(int i, double) override { return i < int(floats.size()) ? floats[size_t(i)] : 0.0f; }
  Color getColor(int i, double) override { return i < int(colors.size()) ? colors[size_t(i)] : Color(); }
  // With both vectors empty the list calls itself a colour list, which is also what a ramp without
  // keys gets for its positions.
  int getType(int, double) override { return floats.empty() ? kParamTypeColor : kParamTypeFloat; }
  std::vector<float> floats;
  std::vector<Color> colors;

 private:
  std::string name_;
};

class Gradients : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kit.load("TexMax")); }
  // A gradient ramp with keys (position, colour) in the given order.
  TexGradRamp *ramp(const std::vector<float> &positions, const std::vector<Color> &colors, int type = 4,
                    int interpolation = 1) {
    LumoPluginInterface *p = createById(kit, kGradRampId);
    auto *pl = new KeyList("positions");
    pl->floats = positions;
    auto *cl = new KeyList("colors");
    cl->colors = colors;
    kit.setParam(p, pl);
    kit.setParam(p, cl);
    kit.setInt(p, "gradient_type", type);
    kit.setInt(p, "interpolation", interpolation);
    // Keys are read here, not when the parameters are set, so a parameter changed later needs
    // another frameBegin to show.
    p->frameBegin(nullptr);
    return static_cast<TexGradRamp *>(Kit::pluginOf(p));
  }
  // The normal points along +z and the ray along -z, so the surface is seen head-on. The
  // normal-driven ramp type depends on this: it lands on position 1, the blue key, whatever u and
  // v are.
  static AColor at(MappedTexture *t, float u, float v) {
    LumoContext rc;
    rc.N = Vector(0, 0, 1);
    rc.unitDir = Vector(0, 0, -1);
    AColor c;
    t->evalMappedColorFiltered(c, rc, Vector(u, v, 0), Vector(0.1f, 0.1f, 0.1f));
    return c;
  }
  Kit kit;
};

const std::vector<float> kPositions = {0.0f, 0.5f, 1.0f};
const std::vector<Color> kColors = {Color(1, 0, 0), Color(0, 1, 0), Color(0, 0, 1)};

TEST_F(Gradients, RampKeysAreReadAndSortedEachFrame) {
  // More colours than positions: as many keys as both have.
  TexGradRamp *five = ramp({0.9f, 0.1f, 0.5f}, {Color(1, 0, 0), Color(0, 1, 0), Color(0, 0, 1), Color(1), Color(0)});
  // Three positions against five colours leave three keys; the last two colours have no position
  // and are dropped.
  ASSERT_EQ(five->keyCount(), 3);
  EXPECT_EQ(five->key(0).position, 0.1f);
  EXPECT_EQ(five->key(2).position, 0.9f);
  // The selection sort is not stable: 0.5 (A), 0.5 (B), 0.3 (C) sort to C, B, A.
  TexGradRamp *ties = ramp({0.5f, 0.5f, 0.3f}, {Color(1, 0, 0), Color(0, 1, 0), Color(0, 0, 1)});
  ASSERT_EQ(ties->keyCount(), 3);
  // The first pass swaps C with the first A, giving C, B, A. B and A are equal, so the second pass
  // leaves them. A stable sort would give C, A, B and change which colour wins at a shared
  // position.
  EXPECT_EQ(ties->key(0).color, kBlue);
  EXPECT_EQ(ties->key(1).color, kGreen);
  EXPECT_EQ(ties->key(2).color, kRed);
}

TEST_F(Gradients, RampWithoutOrWithOneKey) {
  // The loop runs one past the last known type, so an unknown type is covered too. With one key
  // there is no bracket to blend in, and the key's colour holds at any position.
  for (int type = 0; type <= 12; ++type) {
    expectColor(at(ramp({}, {}, type), 0.3f, 0.6f), kNone, 0, "no keys, type " + std::to_string(type));
    const bool blank = type == 3 || type == 5 || type == 12;  // lighting, mapped without a map, unknown
    expectColor(at(ramp({0.4f}, {Color(0.2f, 0.3f, 0.4f)}, type), 0.3f, 0.6f),
                blank ? kNone : AColor(0.2f, 0.3f, 0.4f, 1), 0, "one key, type " + std::to_string(type));
  }
}

TEST_F(Gradients, RampPositionsAndInterpolations) {
  // The blend cases follow from the fraction t inside the bracket 0 to 0.5. At u = 0.25, t is 0.5:
  // expUp gives green the share t * t = 0.25, expDown 1 - (1 - t) * (1 - t) = 0.75. At u = 0.125,
  // t is 0.25 and smooth gives 3 * 0.0625 - 2 * 0.015625 = 0.15625.
  const struct {
    const char *what;
    int type, interpolation;
    float u, v;
    AColor want;
  } cases[] = {
      {"linear at a key, none: the key below", 4, 0, 0.5f, 0.2f, kRed},
      {"linear at a key, linear: the key", 4, 1, 0.5f, 0.2f, kGreen},
      {"linear between", 4, 1, 0.25f, 0.2f, AColor(0.5f, 0.5f, 0, 1)},
      {"expUp", 4, 2, 0.25f, 0.2f, AColor(0.75f, 0.25f, 0, 1)},
      {"expDown", 4, 3, 0.25f, 0.2f, AColor(0.25f, 0.75f, 0, 1)},
      {"smooth", 4, 4, 0.125f, 0.2f, AColor(1 - 0.15625f, 0.15625f, 0, 1)},
      {"unknown interpolation between keys", 4, 9, 0.25f, 0.2f, kNone},
      {"unknown interpolation at the start", 4, 9, 0.0f, 0.2f, kRed},
      {"1.25 wraps to 0.25 without interpolation", 4, 0, 1.25f, 0.2f, kRed},
      {"1.25 with linear: the last key", 4, 1, 1.25f, 0.2f, kBlue},
      {"four corner at u = 0.5: position 0.25", 0, 1, 0.5f, 0.9f, AColor(0.5f, 0.5f, 0, 1)},
      {"radial beyond 1, none: position 0", 8, 0, 1.2f, 1.2f, kRed},
      {"radial beyond 1, linear: position 1", 8, 1, 1.2f, 1.2f, kBlue},
      {"box", 1, 1, 0.5f, 0.25f, kGreen},
      {"tartan", 11, 1, 0.125f, 0.25f, kGreen},
      {"normal, head-on", 6, 1, 0.3f, 0.3f, kBlue},
      {"pong at u = v = 0: the first key", 7, 1, 0.0f, 0.0f, kRed},
      {"sweep at u = v = 0: the first key", 10, 1, 0.0f, 0.0f, kRed},
      {"lighting", 3, 1, 0.3f, 0.3f, kNone},
  };
  for (const auto &k : cases) {
    TexGradRamp *t = ramp(kPositions, kColors, k.type, k.interpolation);
    expectColor(at(t, k.u, k.v), k.want, 1e-5f, k.what);
  }
}

// Two keys at one position make a bracket of no width: the lower key.
TEST_F(Gradients, PongAcrossAZeroWideBracketGivesTheLowerKey) {
  TexGradRamp *t = ramp({0.2f, 0.5f, 0.5f, 0.9f}, {Color(1, 0, 0), Color(0, 1, 0), Color(0, 0, 1), Color(1)}, 7);
  // min(u, v) / max(u, v) = 0.55: the key at 0.5 that sorts first (green).
  const AColor c = at(t, 0.6f, 0.33f);
  expectColor(c, kGreen, 1e-6f, "zero-wide bracket");
  // Between 0.5 and 0.9 otherwise (u = 0.6, v = 0.42: 0.7).
  TexGradRamp *wide = ramp({0.2f, 0.5f, 0.9f}, {Color(1, 0, 0), Color(0, 1, 0), Color(0, 0, 1)}, 7);
  // 0.7 lies halfway from 0.5 to 0.9, so green and blue get half each.
  expectColor(at(wide, 0.6f, 0.42f), AColor(0, 0.5f, 0.5f, 1), 1e-5f, "pong between keys");
}

// The distortion noise over fixed noise functions: octaves, thresholds.
TEST(DistortionNoise, OctavesAndThresholds) {
  std::vector<float> seen;
  // A noise that records the frequency it is asked at (x of the point 1, 0, 0).
  auto recording = [&](const Vector &q) {
    seen.push_back(q.x);
    return 0.25f;
  };
  const DistortionParams fractal = distortionParams(1, 2.5f, 0.0f, 0.0f, 0.0f);
  // Level count 2.5 means two full octaves and half of a third. The weights are 1, 1/2 and 1/4,
  // the last halved again, so the sum is 0.25 * 1.625 = 0.40625.
  EXPECT_FLOAT_EQ(distortionNoise(recording, fractal, Vector(1, 0, 0)), 0.25f * (1 + 0.5f + 0.5f / 4));
  EXPECT_EQ(seen, (std::vector<float>{1, 2, 4}));
  auto negative = [](const Vector &) { return -0.5f; };
  // Type 2 sums absolute values, so the same negative noise comes out as +0.8125.
  EXPECT_FLOAT_EQ(distortionNoise(negative, distortionParams(2, 2.5f, 0, 0, 0), Vector(1, 0, 0)), 0.5f * 1.625f);
  EXPECT_FLOAT_EQ(distortionNoise(negative, distortionParams(1, 1.0f, 0, 0, 0), Vector(1, 0, 0)), -0.5f);
  EXPECT_FLOAT_EQ(distortionNoise(negative, distortionParams(1, 0.0f, 0, 0, 0), Vector(1, 0, 0)), 0.0f);
  // An unknown type gives no distortion, whatever the noise returns.
  EXPECT_FLOAT_EQ(distortionNoise(negative, distortionParams(5, 3.0f, 0, 0, 0), Vector(1, 0, 0)), 0.0f);
  // A huge level count ends.
  EXPECT_TRUE(std::isfinite(distortionNoise(negative, distortionParams(1, 1e30f, 0, 0, 0), Vector(1, 0, 0))));

  // Swapped thresholds are put in order; equal ones are off.
  const DistortionParams swapped = distortionParams(0, 1, 0.8f, 0.2f, 0.5f);
  EXPECT_EQ(swapped.low, 0.2f);
  EXPECT_EQ(swapped.high, 0.8f);
  // The smoothing is relative to the range: 0.5 times half the gap of 0.6 is 0.15.
  EXPECT_FLOAT_EQ(swapped.smooth, 0.15f);
  // Noise runs from -1 to 1 but thresholds from 0 to 1, so a threshold x corresponds to the noise
  // 2x - 1. The noise 0.2 sits at 0.6 on the threshold scale, between 0.2 and 0.8, and passes
  // unchanged.
  const struct {
    float noise, low, high, smooth, want;
  } cases[] = {{-0.5f, 0.4f, 0.4f, 0, -0.5f},     // equal: off
               {-0.9f, 0.2f, 0.8f, 0, 2 * 0.2f - 1},  // below: held at 2 low - 1
               {0.9f, 0.2f, 0.8f, 0, 2 * 0.8f - 1},   // above: held at 2 high - 1
               {0.2f, 0.2f, 0.8f, 0, 0.2f}};          // between: unchanged
  for (const auto &k : cases) {
    auto fixed = [&](const Vector &) { return k.noise; };
    EXPECT_NEAR(distortionNoise(fixed, distortionParams(0, 1, k.low, k.high, k.smooth), Vector()), k.want, 1e-6f)
        << k.noise << " in " << k.low << " .. " << k.high;
  }
}

TEST_F(Gradients, GradientThreeColoursAlongVOrTheRadius) {
  const AColor c1(0.9f, 0.1f, 0.1f, 1), c2(0.1f, 0.9f, 0.1f, 1), c3(0.1f, 0.1f, 0.9f, 1);
  auto make = [&](int type, float middle) {
    LumoPluginInterface *p = createById(kit, kGradientId);
    kit.setAColor(p, "color1", c1);
    kit.setAColor(p, "color2", c2);
    kit.setAColor(p, "color3", c3);
    kit.setInt(p, "type", type);
    kit.setFloat(p, "middle", middle);
    p->frameBegin(nullptr);
    return static_cast<MappedTexture *>(Kit::pluginOf(p));
  };
  // Alpha is blended with the same weight as the colour, so the expected values hold for all four
  // channels.
  auto mixed = [](const AColor &a, const AColor &b, float s) {
    return AColor(a.color * (1 - s) + b.color * s, a.alpha * (1 - s) + b.alpha * s);
  };
  // color3 sits at t = 0, color2 at the middle and color1 at t = 1. For v = 0.75 the upper half
  // gives (0.75 - 0.5) / 0.5 = 0.5. A middle of 0 leaves the lower half without width, and t = 0
  // must then give color2 without a division by zero.
  const struct {
    const char *what;
    int type;
    float middle, u, v;
    AColor want;
  } cases[] = {{"v 0.25, middle 0.5", 0, 0.5f, 0.7f, 0.25f, mixed(c3, c2, 0.5f)},
               {"v 0.75", 0, 0.5f, 0.7f, 0.75f, mixed(c2, c1, 0.5f)},
               {"v above 1 is not clamped: color1", 0, 0.5f, 0.5f, 1.3f, c1},
               {"v below 0: color3", 0, 0.5f, 0.5f, -0.2f, c3},
               {"radial at 0.5 from the centre: color1", 1, 0.5f, 1.0f, 0.5f, c1},
               {"radial, middle 1, outside: color2", 1, 1.0f, 0.9f, 0.9f, c2},
               {"middle 0 at t 0: color2", 0, 0.0f, 0.5f, 0.0f, c2},
               {"middle 0 at t 0.3", 0, 0.0f, 0.5f, 0.3f, mixed(c2, c1, 0.3f)}};
  for (const auto &k : cases) expectColor(at(make(k.type, k.middle), k.u, k.v), k.want, 1e-5f, k.what);

  // Every slot emptied: each half from opaque black to white, the middle
  // transparent black, the bounds from the fixed colours.
  LumoPluginInterface *p = createById(kit, kGradientId);
  for (const char *slot : {"color1", "color2", "color3"}) kit.setParam(p, new DefPluginParam(slot, nullptr));
  p->frameBegin(nullptr);
  auto *empty = static_cast<MappedTexture *>(Kit::pluginOf(p));
  expectColor(at(empty, 0.5f, 0.25f), AColor(0.5f, 0.5f, 0.5f, 1), 1e-6f, "empty, lower half");
  expectColor(at(empty, 0.5f, 0.5f), kNone, 0, "empty, at the middle");
  AColor lo, hi;
  empty->evalMappedColorRange(lo, hi);
  expectColor(lo, AColor(0, 0, 0, 1), 0, "empty, lower bound");
  expectColor(hi, AColor(1, 1, 1, 1), 0, "empty, upper bound");
}

}  // namespace
