// The two blending bases, driven by small types of this test whose blend
// amount is set directly: the thresholds, the defaults of unset colours,
// the clamp and the bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "blending.h"
#include "materials/plugindesc.h"
#include "texmaxtest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TexMaxTest;

namespace {

// The amount ignores point and filter, so the filtered and unfiltered calls must give the same
// colour.
class FixedBlend : public BlendingTexture {
 public:
  explicit FixedBlend(LumoPluginDesc *desc) : BlendingTexture(desc) {}
  static void addParams(LumoParameterListDesc &d) { addBaseParams(d); }
  float getBlendAmount(const Vector &, const Vector &) const override { return amount; }
  float amount = 0.5f;
};

class FixedBlend3d : public BlendingTexture3d {
 public:
  explicit FixedBlend3d(LumoPluginDesc *desc) : BlendingTexture3d(desc) {}
  static void addParams(LumoParameterListDesc &d) { addBaseParams(d); }
  // clamp is written only when unclamped is set; otherwise the base's own initial choice is what
  // gets tested.
  float getBlendAmount(LumoContext &, bool &clamp) const override {
    if (unclamped) clamp = false;
    return amount;
  }
  float amount = 0.5f;
  bool unclamped = false;
};

// The list has to be defined before the descriptions that take it: statics of one source file are
// constructed in the order of their definitions.
PluginDescList gDescs;
TypeDesc<FixedBlend> gBlendDesc(gDescs, 0x7FFF0101ull, "FixedBlend", EXT_TEXTURE, FixedBlend::addParams);
TypeDesc<FixedBlend3d> gBlend3dDesc(gDescs, 0x7FFF0102ull, "FixedBlend3d", EXT_TEXTURE, FixedBlend3d::addParams);
LibDesc gLib("BlendFixtures", "", gDescs);

// The channels all differ, between the colours and within each, so a swapped channel or colour
// shows up.
const AColor kC1(0.2f, 0.4f, 0.6f, 0.8f), kC2(0.9f, 0.7f, 0.5f, 0.3f);
const AColor kBlack(0, 0, 0, 1), kWhite(1, 1, 1, 1);

AColor mix(const AColor &a, const AColor &b, float t) {
  return AColor(a.color.r * (1 - t) + b.color.r * t, a.color.g * (1 - t) + b.color.g * t,
                a.color.b * (1 - t) + b.color.b * t, a.alpha * (1 - t) + b.alpha * t);
}

// Owns one texture from newPlugin to deletePlugin on the same description, so an instance must not
// be copied.
template <class T>
struct Instance {
  explicit Instance(TypeDesc<T> &desc) : desc(desc), t(static_cast<T *>(desc.newPlugin(nullptr))) {}
  // With the colours set that are asked for, refreshed, at a fixed amount.
  Instance(TypeDesc<T> &desc, Kit &kit, bool set1, bool set2, float amount) : Instance(desc) {
    // A colour not asked for is left unset, which lets a case reach the base's default for it.
    if (set1) kit.setAColor(t, "color1", kC1);
    if (set2) kit.setAColor(t, "color2", kC2);
    // Comes after the setters so that the texture works with the colours just given.
    t->frameBegin(nullptr);
    t->amount = amount;
  }
  ~Instance() { desc.deletePlugin(t); }
  TypeDesc<T> &desc;
  T *t;
};

// One row of either test's table: which colours are set, the raw amount and the colour expected;
// what labels a failure.
struct Case {
  const char *what;
  bool set1, set2;
  float amount;
  AColor want;
};

TEST(BlendingBases, TheMappedBaseMixesBetweenItsThresholds) {
  const float nine = 0.999999f;
  // An unset color1 counts as opaque black and an unset color2 as opaque white. With only color2
  // set, 0.3 gives red 0.9 * 0.3 = 0.27 and alpha 0.3 * 0.3 + 0.7 = 0.79. Amounts outside 0 to 1
  // must give an end colour, and NaN must give color1 instead of spreading into the result.
  const Case cases[] = {
      {"mid", true, true, 0.5f, mix(kC1, kC2, 0.5f)},
      {"0.999999 is mixed", true, true, nine, mix(kC1, kC2, nine)},
      {"1.2 is color2", true, true, 1.2f, kC2},
      {"-0.3 is color1", true, true, -0.3f, kC1},
      {"below 1e-6 is color1", true, true, 5e-7f, kC1},
      {"NaN is color1", true, true, std::numeric_limits<float>::quiet_NaN(), kC1},
      {"only color2 at 0.3", false, true, 0.3f, AColor(kC2.color * 0.3f, kC2.alpha * 0.3f + 0.7f)},
      {"unset at 0.4: grey", false, false, 0.4f, AColor(0.4f, 0.4f, 0.4f, 1.0f)},
      {"unset at 0: black", false, false, 0.0f, kBlack},
      {"unset at 1: white", false, false, 1.0f, kWhite},
  };
  // Declared outside the loop, so it outlives each texture it sets parameters on.
  Kit kit;
  for (const Case &k : cases) {
    Instance<FixedBlend> b(gBlendDesc, kit, k.set1, k.set2, k.amount);
    LumoContext rc;
    AColor got;
    b.t->evalMappedColorFiltered(got, rc, Vector(0.3f, 0.2f, 0.1f), Vector(0.01f, 0.01f, 0.01f));
    expectColor(got, k.want, 1e-6f, k.what);
    AColor plain;
    b.t->evalMappedColor(plain, rc, Vector(0.3f, 0.2f, 0.1f));
    expectColor(plain, k.want, 1e-6f, std::string(k.what) + ", unfiltered");
  }
}

TEST(BlendingBases, TheContextBaseClampsUnlessAskedNotTo) {
  const Case cases[] = {
      {"mid", true, true, 0.25f, mix(kC1, kC2, 0.25f)},
      {"1.5 clamped is color2", true, true, 1.5f, kC2},
      {"-0.2 clamped is color1", true, true, -0.2f, kC1},
      {"NaN clamped is color1", true, true, std::numeric_limits<float>::quiet_NaN(), kC1},
      {"unset at 0.4: grey", false, false, 0.4f, AColor(0.4f, 0.4f, 0.4f, 1.0f)},
  };
  Kit kit;
  for (const Case &k : cases) {
    Instance<FixedBlend3d> b(gBlend3dDesc, kit, k.set1, k.set2, k.amount);
    LumoContext rc;
    AColor got;
    // Starts as true, so the check below shows that evalColor does not clear it.
    bool valid = true;
    b.t->evalColor(got, rc, valid);
    expectColor(got, k.want, 1e-6f, k.what);
    EXPECT_TRUE(valid);
  }
  // Unclamped, 1.5 extrapolates: 1.5 c2 - 0.5 c1 in every channel.
  Instance<FixedBlend3d> b(gBlend3dDesc, kit, true, true, 1.5f);
  // Set after the constructor has run frameBegin; getBlendAmount reads it at each call.
  b.t->unclamped = true;
  LumoContext rc;
  const AColor got = b.t->getTexColor(rc);
  // Red comes to 1.5 * 0.9 - 0.5 * 0.2 = 1.25, above both colours, which a clamped amount could
  // not produce; alpha comes to 0.45 - 0.4 = 0.05.
  expectColor(got, AColor(kC2.color * 1.5f - kC1.color * 0.5f, kC2.alpha * 1.5f - kC1.alpha * 0.5f), 1e-6f,
              "extrapolated");
}

// The bounds ignore the amount: the lower of the lower bounds and the higher
// of the upper ones, an unset colour counting as its fixed colour.
TEST(BlendingBases, BoundsTakeInBothColours) {
  Kit kit;
  // Defined ahead of the instances and therefore destroyed after them, as the textures are given
  // its address.
  BoundedColor c1;
  c1.lower = AColor(0.1f, 0.2f, 0.3f, 0.4f);
  c1.upper = AColor(0.5f, 0.6f, 0.7f, 0.8f);
  // These use the constructor that sets no colour and no amount; the loop below sets color1 and
  // runs frameBegin itself.
  Instance<FixedBlend> mapped(gBlendDesc);
  Instance<FixedBlend3d> flat(gBlend3dDesc);
  // The casts give both pointers one type, which the braced list needs to be deduced.
  for (LumoPluginInterface *t : {static_cast<LumoPluginInterface *>(mapped.t), static_cast<LumoPluginInterface *>(flat.t)}) {
    kit.setParam(t, new DefPluginParam("color1", &c1));
    t->frameBegin(nullptr);
  }
  AColor lo, hi;
  mapped.t->evalMappedColorRange(lo, hi);
  // color2 is unset and counts as white in both bounds. White is above c1.lower in every channel,
  // so the lower bound is c1's; the tolerance of 0 asks for exact values.
  expectColor(lo, c1.lower, 0, "mapped lower");
  // White also exceeds c1.upper in every channel, alpha included (1 against 0.8), so the upper
  // bound is white.
  expectColor(hi, kWhite, 0, "mapped upper");
  flat.t->evalColorRange(lo, hi);
  expectColor(lo, c1.lower, 0, "flat lower");
  expectColor(hi, kWhite, 0, "flat upper");
}

}  // namespace
