// The remap texture: its descriptor, rows and two outputs, the curves built
// from list parameters (lengths, sorting, textured knots) and their three
// interpolations, the value, colour and HSV remaps with the input and output
// ranges, and the bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "sdk/defparams.h"
#include "testkit/testkit.h"
#include "texturetest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

constexpr float kHuge = 1e18f;

class Remap : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kit.load("TexRemap")); }
  LumoPluginInterface *make() {
    LumoPluginInterface *p = kit.create("TexRemap");
    EXPECT_NE(p, nullptr);
    return p;
  }
  static TextureInterface *color(LumoPluginInterface *p) {
    return static_cast<TextureInterface *>(Kit::pluginOf(p)->getInterface(EXT_TEXTURE));
  }
  static TextureFloatInterface *value(LumoPluginInterface *p) {
    return static_cast<TextureFloatInterface *>(Kit::pluginOf(p)->getInterface(EXT_TEXTURE_FLOAT));
  }
  // Sets the curve `prefix` (positions, values, types) from plain values;
  // answers the values list for further changes.
  TestList *curve(LumoPluginInterface *p, const std::string &prefix, const std::vector<float> &positions,
                  const std::vector<float> &values, const std::vector<int> &types) {
    auto *pos = new TestList(keep(prefix + "_positions"));
    pos->floats = positions;
    auto *val = new TestList(keep(prefix + "_values"));
    val->floats = values;
    auto *typ = new TestList(keep(prefix + "_types"));
    typ->ints = types;
    EXPECT_EQ(kit.setParam(p, pos), 1);
    EXPECT_EQ(kit.setParam(p, val), 1);
    EXPECT_EQ(kit.setParam(p, typ), 1);
    return val;
  }
  // The identity on [0, 1] (linear knots (0, 0) and (1, 1)).
  void identity(LumoPluginInterface *p, const std::string &prefix) { curve(p, prefix, {0, 1}, {0, 1}, {1, 1}); }
  float valueAt(LumoPluginInterface *p, float x) {
    kit.setFloat(p, "input_value", x);
    p->frameBegin(nullptr);
    return value(p)->getTexFloat(rc);
  }
  AColor colorOf(LumoPluginInterface *p, const AColor &input) {
    kit.setAColor(p, "input_color", input);
    p->frameBegin(nullptr);
    return color(p)->getTexColor(rc);
  }
  const char *keep(const std::string &s) {
    names_.push_back(s);
    return names_.back().c_str();
  }
  Kit kit;
  LumoContext rc;

 private:
  std::deque<std::string> names_;  // the lists borrow their names
};

TEST_F(Remap, DescriptorRowsAndOutputs) {
  PluginLibDesc *lib = kit.library("TexRemap");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "TexRemap");
  EXPECT_STREQ(lib->getLibDescription(), "Remap Texture plugin for Lumo");
  const std::vector<PluginDesc *> descs = libraryTypes(lib);
  ASSERT_EQ(descs.size(), 1u);
  EXPECT_EQ(descs[0]->getPluginID(), 200704170ull);
  EXPECT_STREQ(descs[0]->getName(), "TexRemap");
  // The descriptor names the colour interface only; instances offer both.
  EXPECT_TRUE(descs[0]->supportsInterface(EXT_TEXTURE));
  EXPECT_TRUE(descs[0]->supportsInterface(EXT_LUMO_PLUGIN));
  EXPECT_FALSE(descs[0]->supportsInterface(EXT_TEXTURE_FLOAT));
  LumoPluginInterface *p = make();
  ASSERT_NE(color(p), nullptr);
  ASSERT_NE(value(p), nullptr);
  EXPECT_EQ(p->getParamList()->getOutputParam("out_value"), value(p));
  EXPECT_EQ(p->getParamList()->getOutputParam("out_color"), color(p));
  const LumoParameterListDesc *rows = p->getParamList()->getDesc();
  const char *order[] = {"type", "input_value", "input_color", "input_min", "input_max", "output_min", "output_max",
                         "float_positions", "float_values", "float_types", "color_positions", "color_colors",
                         "color_types", "red_positions"};
  for (int i = 0; i < int(sizeof order / sizeof *order); ++i) EXPECT_EQ(rows->findRow(order[i]), i) << order[i];
  EXPECT_EQ(rows->findRow("value_types"), 30);
  EXPECT_EQ(rows->findRow("alpha_from_intensity"), 31);
  EXPECT_EQ(rows->findRow("out_color"), 33);
  // No lists in the scene: every curve is empty; out_value is output_min,
  // out_color (0, 0, 0, 1); the bounds without textured knots are unbounded.
  p->frameBegin(nullptr);
  EXPECT_EQ(value(p)->getTexFloat(rc), 0.0f);
  expectColor(color(p)->getTexColor(rc), 0, 0, 0, 1, "defaults");
  float lo = 0, hi = 0;
  value(p)->getTexFloatBounds(&lo, &hi);
  EXPECT_EQ(lo, -kHuge);
  EXPECT_EQ(hi, kHuge);
}

TEST_F(Remap, FloatCurveInterpolatesByTheKnotType) {
  const struct {
    int type;
    float x, want;
  } cases[] = {
      {1, 0.5f, 2.0f},   {1, 0.1f, 1.0f},  {1, 0.9f, 3.0f},  {1, 0.2f, 1.0f},  {1, 0.8f, 3.0f},
      {1, 0.65f, 2.5f},  {0, 0.5f, 1.0f},  {0, 0.79f, 1.0f}, {2, 0.5f, 2.0f},
      {3, 0.35f, 1.0f + float(1 - std::cos(0.25 * M_PI))}, {2, 0.35f, 1.2928932f}, {7, 0.35f, 1.5f},
      {-4, 0.65f, 2.5f},
  };
  for (const auto &k : cases) {
    LumoPluginInterface *p = make();
    curve(p, "float", {0.2f, 0.8f}, {1, 3}, {k.type, k.type});
    EXPECT_NEAR(valueAt(p, k.x), k.want, 2e-6f) << "type " << k.type << " at " << k.x;
  }
  // The output range scales the curve's value: out(v) = (1 - v) min + v max.
  LumoPluginInterface *p = make();
  curve(p, "float", {0.2f, 0.8f}, {1, 3}, {1, 1});
  kit.setFloat(p, "output_min", 10.0f);
  kit.setFloat(p, "output_max", 20.0f);
  EXPECT_NEAR(valueAt(p, 0.5f), 30.0f, 1e-5f);
  // A NaN input stops at the first knot.
  EXPECT_NEAR(valueAt(p, std::numeric_limits<float>::quiet_NaN()), 20.0f, 1e-5f);
}

TEST_F(Remap, KnotsAreSortedAndTakeTheShortestList) {
  // 0.8, 0.2, 0.5 with their values and types are used as 0.2, 0.5, 0.8.
  LumoPluginInterface *p = make();
  curve(p, "float", {0.8f, 0.2f, 0.5f}, {30, 10, 20}, {1, 0, 1});
  EXPECT_NEAR(valueAt(p, 0.35f), 10.0f, 1e-5f);  // 0.2 holds (type 0)
  EXPECT_NEAR(valueAt(p, 0.65f), 25.0f, 1e-5f);  // 0.5 to 0.8 linear
  // Equal positions A (0.5), B (0.5) and C (0.2) come out as C, B, A: at
  // 0.5 the search stops at B.
  LumoPluginInterface *q = make();
  curve(q, "float", {0.5f, 0.5f, 0.2f}, {10, 20, 0}, {1, 1, 1});
  EXPECT_NEAR(valueAt(q, 0.5f), 20.0f, 1e-5f);
  EXPECT_NEAR(valueAt(q, 0.35f), 10.0f, 1e-5f);
  // Three positions, two values, three types: two knots.
  LumoPluginInterface *r = make();
  curve(r, "float", {0.0f, 1.0f, 0.5f}, {2, 4}, {1, 1, 1});
  EXPECT_NEAR(valueAt(r, 0.75f), 3.5f, 1e-5f);
  // A single value where a list is expected: no knots.
  LumoPluginInterface *s = make();
  TestList *values = curve(s, "float", {0.5f}, {7}, {1});
  values->single = true;
  EXPECT_EQ(valueAt(s, 0.5f), 0.0f);
}

TEST_F(Remap, TexturedKnotsAreEvaluatedAndBoundTheOutput) {
  LumoPluginInterface *p = make();
  TestList *values = curve(p, "float", {0.0f, 1.0f}, {5, 6}, {1, 1});
  DefFloatParam knotTex("knot", 2.0f);
  values->plugins = {&knotTex};
  EXPECT_NEAR(valueAt(p, 0.25f), 2.0f * 0.75f + 6.0f * 0.25f, 1e-5f);
  // Only the textured knot bounds the output (the stored 6 does not).
  float lo = 0, hi = 0;
  value(p)->getTexFloatBounds(&lo, &hi);
  EXPECT_EQ(lo, 2.0f);
  EXPECT_EQ(hi, 2.0f);
  // The next frame the entry is a plain value again: its stored value.
  values->plugins.clear();
  EXPECT_NEAR(valueAt(p, 0.25f), 5.0f * 0.75f + 6.0f * 0.25f, 1e-5f);
  // An entry that offers no float texture keeps its stored value.
  DefStringParam notATexture("knot", "x");
  values->plugins = {&notATexture};
  EXPECT_NEAR(valueAt(p, 0.0f), 5.0f, 1e-6f);
}

TEST_F(Remap, ValueRemapThroughTheColourCurve) {
  LumoPluginInterface *p = make();
  auto *pos = new TestList("color_positions");
  pos->floats = {0.0f, 1.0f};
  auto *cols = new TestList("color_colors");
  cols->colors = {AColor(0, 0, 0, 1), AColor(1, 1, 1, 1)};
  auto *typ = new TestList("color_types");
  typ->ints = {1, 1};
  kit.setParam(p, pos);
  kit.setParam(p, cols);
  kit.setParam(p, typ);
  kit.setFloat(p, "input_value", 0.25f);
  p->frameBegin(nullptr);
  expectColor(color(p)->getTexColor(rc), 0.25f, 0.25f, 0.25f, 1.0f, "linear grey");
  // A textured colour knot gives its texture's colour and bounds; the alpha
  // goes through the output range as well.
  DefAColorParam knotTex("knot", AColor(0.5f, 1.0f, 0.0f, 0.5f));
  cols->plugins = {nullptr, &knotTex};
  kit.setFloat(p, "output_min", 1.0f);
  kit.setFloat(p, "output_max", 3.0f);
  p->frameBegin(nullptr);
  // c = 0.75 black + 0.25 knot = (0.125, 0.25, 0, 0.875); out = 1 + 2 c.
  expectColor(color(p)->getTexColor(rc), 1.25f, 1.5f, 1.0f, 2.75f, "textured knot");
  AColor lo, hi;
  color(p)->getTexColorBounds(&lo, &hi);
  expectColor(lo, 2.0f, 3.0f, 1.0f, 2.0f, "lower");
  expectColor(hi, 2.0f, 3.0f, 1.0f, 2.0f, "upper");
}

TEST_F(Remap, ColourRemapMapsEachChannel) {
  LumoPluginInterface *p = make();
  for (const char *c : {"red", "green", "blue"}) identity(p, c);
  kit.setInt(p, "type", 1);
  kit.setFloat(p, "output_max", 2.0f);
  expectColor(colorOf(p, AColor(0.25f, 0.5f, 1.5f, 0.7f)), 0.5f, 1.0f, 2.0f, 0.7f, "doubled, alpha kept");
  kit.setBool(p, "alpha_from_intensity", true);
  expectColor(colorOf(p, AColor(0.25f, 0.5f, 1.5f, 0.7f)), 0.5f, 1.0f, 2.0f, 3.5f / 3.0f, "alpha from intensity");
  // Unset input: (0, 0, 0, 1).
  LumoPluginInterface *q = make();
  identity(q, "red");
  kit.setInt(q, "type", 1);
  q->frameBegin(nullptr);
  expectColor(color(q)->getTexColor(rc), 0, 0, 0, 1, "unset input");
  // Bounds: the channel curves' textured knots (none here: unbounded) and
  // alpha 0 .. 1, all through the output range.
  AColor lo, hi;
  color(p)->getTexColorBounds(&lo, &hi);
  EXPECT_EQ(lo.color.r, -kHuge * 2.0f);
  EXPECT_EQ(hi.color.r, kHuge * 2.0f);
}

TEST_F(Remap, HsvRemap) {
  LumoPluginInterface *p = make();
  for (const char *c : {"hue", "saturation", "value"}) identity(p, c);
  kit.setInt(p, "type", 2);
  const struct {
    AColor in, want;
  } identityCases[] = {
      {AColor(1, 0, 0, 0.5f), AColor(1, 0, 0, 0.5f)},
      {AColor(0.2f, 0.8f, 0.4f, 1), AColor(0.2f, 0.8f, 0.4f, 1)},
      {AColor(0.3f, 0.1f, 0.9f, 0.25f), AColor(0.3f, 0.1f, 0.9f, 0.25f)},
      {AColor(0.9f, 0.2f, 0.6f, 1), AColor(0.9f, 0.2f, 0.6f, 1)},
      {AColor(0.4f, 0.4f, 0.4f, 1), AColor(0.4f, 0.4f, 0.4f, 1)},  // grey: saturation 0
      {AColor(0, 0, 0, 0.3f), AColor(0, 0, 0, 0.3f)},
  };
  for (const auto &k : identityCases) {
    const AColor got = colorOf(p, k.in);
    expectColor(got, k.want.color.r, k.want.color.g, k.want.color.b, k.want.alpha, 1e-5f, "identity HSV");
  }
  // A hue mapped to exactly 1 turn is red again, not magenta.
  LumoPluginInterface *q = make();
  curve(q, "hue", {0.0f}, {1.0f}, {1});
  identity(q, "saturation");
  identity(q, "value");
  kit.setInt(q, "type", 2);
  expectColor(colorOf(q, AColor(0, 1, 0, 1)), 1, 0, 0, 1, "hue 1");
  // Just short of a whole turn below 0 (whose sector rounds to 6): red too.
  LumoPluginInterface *e = make();
  curve(e, "hue", {0.0f}, {-1e-9f}, {1});
  identity(e, "saturation");
  identity(e, "value");
  kit.setInt(e, "type", 2);
  expectColor(colorOf(e, AColor(0, 1, 0, 1)), 1, 0, 0, 1, "hue -1e-9");
  // Hues beyond a turn wrap: 1.25 and -0.75 are both a quarter turn.
  for (float h : {1.25f, -0.75f}) {
    LumoPluginInterface *w = make();
    curve(w, "hue", {0.0f}, {h}, {1});
    identity(w, "saturation");
    identity(w, "value");
    kit.setInt(w, "type", 2);
    expectColor(colorOf(w, AColor(0, 0, 1, 1)), 0.5f, 1, 0, 1, 2e-6f, "hue " + std::to_string(h));
  }
  // Value curve bounds: its textured knots, lower taken to 0 at most.
  DefFloatParam knotTex("knot", 0.6f);
  TestList *values = curve(p, "value", {0.0f, 1.0f}, {0, 1}, {1, 1});
  values->plugins = {&knotTex};
  p->frameBegin(nullptr);
  AColor lo, hi;
  color(p)->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0, 0, 0, 0, "lower");
  expectColor(hi, 0.6f, 0.6f, 0.6f, 1, "upper");
}

TEST_F(Remap, OtherTypesGiveTheInputColour) {
  for (int type : {3, -1}) {
    LumoPluginInterface *p = make();
    identity(p, "red");
    kit.setInt(p, "type", type);
    expectColor(colorOf(p, AColor(0.2f, 0.4f, 0.9f, 0.8f)), 0.2f, 0.4f, 0.9f, 0.8f, "type " + std::to_string(type));
    AColor lo, hi;
    color(p)->getTexColorBounds(&lo, &hi);
    expectColor(lo, 0.2f, 0.4f, 0.9f, 0.8f, "bounds");
    kit.setBool(p, "alpha_from_intensity", true);
    expectColor(colorOf(p, AColor(0.2f, 0.4f, 0.9f, 0.8f)), 0.2f, 0.4f, 0.9f, 0.5f, "alpha from intensity");
  }
}

TEST_F(Remap, AnEmptyInputRangeIsWidened) {
  LumoPluginInterface *p = make();
  identity(p, "float");
  kit.setFloat(p, "input_min", 0.3f);
  kit.setFloat(p, "input_max", 0.3f);
  // The range becomes [0.3, 0.300001].
  EXPECT_EQ(valueAt(p, 0.3f), 0.0f);
  EXPECT_NEAR(valueAt(p, 0.3000005f), 0.5f, 0.05f);
  EXPECT_NEAR(valueAt(p, 0.300001f), 1.0f, 0.05f);
  EXPECT_EQ(valueAt(p, 0.5f), 1.0f);  // beyond the range: the last knot
}

}  // namespace
