// The host-style texture set lumo_TexMaya at given points: its seven types
// and their order, the matte material's modes, the HSV conversions (tables and a round trip), gamma and
// multiply-divide with their bounds, the projection's mask with and without
// wrapping, and the 2D placement generator (its cases, the placement matrix
// against finite differences of the mapping, the noise against the octave
// sum of the shared tables, the per-ray cache and refused uvwgen cycles).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/shadedata.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"
#include "textures/noise.h"
#include "texturetest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

// Rotations of the placement generator are given in radians; the tables below use kPiF / 2 for a
// quarter turn, so the expected values are exact up to float rounding and are compared with a
// tolerance.
constexpr float kPiF = 3.14159265f;

// A fixed generator that counts its transform requests.
class CountingUVWGen : public FixedUVWGen {
 public:
  // The count goes up before the fixed answer is returned, so a request is noted whatever validity
  // comes back. Only this entry point counts: the cache test relies on the generator under test
  // asking its input for the whole transform.
  Transform getUVWTransform(LumoContext &rc, uint8_t &v) override {
    ++requests;
    return FixedUVWGen::getUVWTransform(rc, v);
  }
  // It is not reset between steps; the cache test compares running totals (1, 2, 3, 4).
  int requests = 0;
};

// Helpers on top of the common library fixture: ways to reach an instance's colour output and its
// uvw interface, and a way to wire hand-made C++ plugins into parameters. Tests set the
// parameters, call frameBegin and then sample.
class MayaLib : public LibraryTest {
 protected:
  MayaLib() : LibraryTest("TexMaya") {}
  // Reaches the texture behind the "color" output parameter, which need not be the plugin's own
  // texture interface: MayaGamma has this output while tex() gives null for it. The cast relies on
  // "color" being declared as a texture output.
  static TextureInterface *output(LumoPluginInterface *p) {
    return static_cast<TextureInterface *>(p->getParamList()->getOutputParam("color"));
  }
  // The static_cast holds because the pointer was asked for under EXT_UVWGEN; with another
  // interface id the same cast would give a wrong address.
  static UVWGenInterface *gen(LumoPluginInterface *p) {
    return static_cast<UVWGenInterface *>(Kit::pluginOf(p)->getInterface(EXT_UVWGEN));
  }
  // Sets the sampled colour and both bounds to the same value, so bounds agree with samples unless
  // a test changes lower and upper. This overload hides the inherited counting(), hence the
  // qualified call in the body; an unqualified one would call itself without end.
  CountingColorTexture *counting(const AColor &c = AColor(0, 0, 0, 1)) {
    CountingColorTexture *t = LibraryTest::counting();
    t->color = t->lower = t->upper = c;
    return t;
  }
  // For plugins that exist as C++ objects in the test and not as instances made by the kit. Tests
  // pass addresses of locals, so such an object has to outlive every evaluation of p.
  void connect(LumoPluginInterface *p, const char *name, Plugin *value) {
    kit.setParam(p, new DefPluginParam(name, value));
  }
};

// Checks what the library tells a host before anything is created, then what the created instances
// really offer; the two differ for the matte material.
TEST_F(MayaLib, SevenTypesInReverseOrderOfConstruction) {
  PluginLibDesc *lib = kit.library("TexMaya");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "MayaTex");
  EXPECT_STREQ(lib->getLibDescription(), "Maya-specific shaders");
  EXPECT_EQ(lib->enumPluginDescs(nullptr), 7);
  // Listed in the order of enumeration, since entry i is compared with descriptor i. A new type in
  // the library changes the count of 7 and shifts the entries after its place.
  const struct {
    const char *name;
    PluginID id;
    bool texture;  // supports 0x77780002
  } want[] = {
      {"TexHSVToRGB", 2008061302ull, true},          {"TexRGBToHSV", 2008061301ull, true},
      {"MayaProjectionTex", 2008052101ull, true},    {"UVWGenMayaPlace2dTexture", 2008041904ull, true},
      {"MayaMtlMatte", 2006113001ull, false},        {"MayaGamma", 2006072903ull, false},
      {"MayaMultiplyDivide", 2006072902ull, false},
  };
  const std::vector<PluginDesc *> descs = libraryTypes(lib);
  ASSERT_EQ(descs.size(), 7u);
  for (size_t i = 0; i < descs.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_STREQ(descs[i]->getName(), want[i].name);
    EXPECT_EQ(descs[i]->getPluginID(), want[i].id);
    EXPECT_EQ(descs[i]->supportsInterface(0x0000000077780002ull) != 0, want[i].texture);
    EXPECT_TRUE(descs[i]->supportsInterface(EXT_LUMO_PLUGIN));
    // These three are denied for every type, even MayaMtlMatte, although its instance answers
    // EXT_MATERIAL and EXT_BSDF further down. The descriptor is therefore no guide to what an
    // instance supports.
    EXPECT_FALSE(descs[i]->supportsInterface(EXT_MATERIAL));
    EXPECT_FALSE(descs[i]->supportsInterface(EXT_BSDF));
    EXPECT_FALSE(descs[i]->supportsInterface(EXT_TEXTURE_FLOAT));
  }
  struct First : EnumPluginDescCallback {
    std::vector<std::string> seen;
    // The comma expression stores the name and then returns 0, which stops the enumeration. The
    // library thus reports 1 visited descriptor here, against 7 when it is called with a null
    // callback.
    int enumDesc(PluginDesc *d) override { return seen.push_back(d->getName()), 0; }
  } first;
  EXPECT_EQ(lib->enumPluginDescs(&first), 1);
  ASSERT_EQ(first.seen.size(), 1u);
  EXPECT_EQ(first.seen[0], "TexHSVToRGB");

  // What the instances answer beyond the descriptors.
  Plugin *matte = Kit::pluginOf(make("MayaMtlMatte"));
  EXPECT_NE(matte->getInterface(EXT_MATERIAL), nullptr);
  EXPECT_NE(matte->getInterface(EXT_BSDF), nullptr);
  LumoPluginInterface *gamma = make("MayaGamma");
  // MayaGamma can be read through its "color" output alone: it has no texture interface of its
  // own, and that output names no owning plugin. MayaMultiplyDivide offers both ways, and for
  // TexHSVToRGB both lead to the same object.
  EXPECT_EQ(tex(gamma), nullptr);
  EXPECT_NE(output(gamma), nullptr);
  EXPECT_EQ(output(gamma)->getPlugin(), nullptr);
  LumoPluginInterface *md = make("MayaMultiplyDivide");
  EXPECT_NE(tex(md), nullptr);
  EXPECT_NE(output(md), nullptr);
  LumoPluginInterface *hsv = make("TexHSVToRGB");
  EXPECT_EQ(output(hsv), tex(hsv));
}

TEST_F(MayaLib, HSVConversions) {
  // Hue is in degrees, saturation and value run from 0 to 1, and alpha passes through. Hue 30 lies
  // halfway from red (0) to yellow (60), so green is 0.5; -90 becomes 270, halfway from blue (240)
  // to magenta (300), so red is 0.5. Backwards, (0.5, 0.25, 0) has maximum 0.5 and minimum 0:
  // saturation 1, value 0.5, hue 60 * 0.25 / 0.5 = 30. Black gets hue -1, while other greys get
  // hue 0.
  const struct {
    const char *what;
    bool toRgb;
    AColor in, want;
  } cases[] = {
      {"red", true, {0, 1, 1, 0.5f}, {1, 0, 0, 0.5f}},
      {"green", true, {120, 1, 1, 1}, {0, 1, 0, 1}},
      {"blue", true, {240, 1, 1, 1}, {0, 0, 1, 1}},
      {"orange", true, {30, 1, 1, 1}, {1, 0.5f, 0, 1}},
      {"saturation cut to 1", true, {30, 2, 1, 1}, {1, 0.5f, 0, 1}},
      {"grey", true, {77, 0, 0.3f, 1}, {0.3f, 0.3f, 0.3f, 1}},
      {"360 is red", true, {360, 1, 1, 1}, {1, 0, 0, 1}},
      {"-90 is 270", true, {-90, 1, 1, 1}, {0.5f, 0, 1, 1}},
      {"-30 is 330", true, {-30, 1, 1, 0.25f}, {1, 0, 0.5f, 0.25f}},
      {"720 + 120 is green", true, {840, 1, 1, 1}, {0, 1, 0, 1}},
      {"black", false, {0, 0, 0, 0.3f}, {-1, 0, 0, 0.3f}},
      {"red", false, {1, 0, 0, 1}, {0, 1, 1, 1}},
      {"blue", false, {0, 0, 1, 1}, {240, 1, 1, 1}},
      {"magenta", false, {1, 0, 1, 1}, {300, 1, 1, 1}},
      {"brown", false, {0.5f, 0.25f, 0, 1}, {30, 1, 0.5f, 1}},
      {"grey has hue 0", false, {0.4f, 0.4f, 0.4f, 1}, {0, 0, 0.4f, 1}},
  };
  for (const auto &k : cases) {
    const std::string what = std::string(k.toRgb ? "to rgb: " : "to hsv: ") + k.what;
    LumoPluginInterface *t = make(k.toRgb ? "TexHSVToRGB" : "TexRGBToHSV");
    connect(t, k.toRgb ? "inHsv" : "inRgb", counting(k.in));
    t->frameBegin(nullptr);
    expectColor(tex(t)->getTexColor(rc), k.want.color.r, k.want.color.g, k.want.color.b, k.want.alpha, 1e-5f, what);
  }
  // Unconnected: opaque black, bounds alike.
  for (const char *type : {"TexHSVToRGB", "TexRGBToHSV"}) {
    // The unconnected result is a fixed colour and not the conversion of a black input:
    // TexRGBToHSV gives hue 0 here, but hue -1 for a connected black texture.
    LumoPluginInterface *t = make(type);
    t->frameBegin(nullptr);
    expectColor(tex(t)->getTexColor(rc), 0, 0, 0, 1, type);
    AColor lo, hi;
    tex(t)->getTexColorBounds(&lo, &hi);
    expectColor(lo, 0, 0, 0, 1, type);
    expectColor(hi, 0, 0, 0, 1, type);
  }
  // The bounds convert each end on its own.
  LumoPluginInterface *t = make("TexRGBToHSV");
  CountingColorTexture *in = counting();
  // Black at the lower end converts to hue -1 and magenta at the upper end to hue 300. The alpha
  // of 0.5 stays with the lower end.
  in->lower = AColor(0, 0, 0, 0.5f);
  in->upper = AColor(1, 0, 1, 1);
  connect(t, "inRgb", in);
  t->frameBegin(nullptr);
  AColor lo, hi;
  tex(t)->getTexColorBounds(&lo, &hi);
  expectColor(lo, -1, 0, 0, 0.5f, "lower");
  expectColor(hi, 300, 1, 1, 1, "upper");
}

TEST_F(MayaLib, HSVRoundTripReturnsTheColour) {
  CountingColorTexture *in = counting();
  LumoPluginInterface *toHsv = make("TexRGBToHSV");
  LumoPluginInterface *toRgb = make("TexHSVToRGB");
  connect(toHsv, "inRgb", in);
  // The second conversion reads the first through its texture interface, so one sample of toRgb
  // runs the whole chain in -> toHsv -> toRgb.
  kit.setPlugin(toRgb, "inHsv", toHsv);
  toHsv->frameBegin(nullptr);
  toRgb->frameBegin(nullptr);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 1000; ++i) {
    // The input changes without a new frameBegin and with the same rc, so both conversions must
    // read their input at each sample and must not keep a result per ray. Components stay within 0
    // to 1, which keeps the saturation cut out of play.
    in->color = AColor(unit(rng), unit(rng), unit(rng), unit(rng));
    const AColor back = tex(toRgb)->getTexColor(rc);
    const AColor &c = in->color;
    ASSERT_NEAR(back.color.r, c.color.r, 1e-5f) << i;
    ASSERT_NEAR(back.color.g, c.color.g, 1e-5f) << i;
    ASSERT_NEAR(back.color.b, c.color.b, 1e-5f) << i;
    // Alpha is compared exactly because it is handed through both conversions without arithmetic;
    // the colour channels are rounded on the way and get a tolerance.
    ASSERT_EQ(back.alpha, c.alpha) << i;
  }
}

TEST_F(MayaLib, GammaRaisesToOneOverGamma) {
  // The result is input ^ (1 / gamma) per channel: 0.25 ^ (1 / 2) = 0.5. Gammas below about 1e-6,
  // negative ones included, give 0 instead of a huge or undefined exponent; 1e-6 itself is still
  // computed, and an input of 1 keeps that result at 1. A missing gamma leaves the input as it is,
  // and a missing input counts as 1. The output alpha is 1 although the inputs carry 0.2.
  const struct {
    const char *what;
    bool withInput, withGamma;
    float input, gamma, want;
  } cases[] = {
      {"0.25 at 2", true, true, 0.25f, 2.0f, 0.5f},   {"gamma 0", true, true, 0.25f, 0.0f, 0.0f},
      {"gamma 5e-7", true, true, 0.25f, 5e-7f, 0.0f}, {"negative gamma", true, true, 0.25f, -2.0f, 0.0f},
      {"gamma 1e-6", true, true, 1.0f, 1e-6f, 1.0f},  {"no gamma", true, false, 0.3f, 0, 0.3f},
      {"no input", false, true, 0, 3.0f, 1.0f},
  };
  for (const auto &k : cases) {
    LumoPluginInterface *g = make("MayaGamma");
    if (k.withInput) kit.setAColor(g, "input", AColor(k.input, k.input, k.input, 0.2f));
    if (k.withGamma) kit.setAColor(g, "gamma", AColor(k.gamma, k.gamma, k.gamma, 0.2f));
    g->frameBegin(nullptr);
    expectColor(output(g)->getTexColor(rc), k.want, k.want, k.want, 1, 1e-6f, k.what);
  }
  LumoPluginInterface *g = make("MayaGamma");
  CountingColorTexture *in = counting(), *gamma = counting();
  // The four combinations of ends lie between 0.25 ^ (1 / 0.5) = 0.0625 and 1, which are the
  // bounds expected below. Gamma stays well above the cut-off here, so the zero result plays no
  // part.
  in->lower = AColor(0.25f, 0.25f, 0.25f, 0);
  in->upper = AColor(1, 1, 1, 0);
  gamma->lower = AColor(0.5f, 0.5f, 0.5f, 0);
  gamma->upper = AColor(2, 2, 2, 0);
  connect(g, "input", in);
  connect(g, "gamma", gamma);
  g->frameBegin(nullptr);
  AColor lo, hi;
  output(g)->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0.0625f, 0.0625f, 0.0625f, 1, "lower");
  expectColor(hi, 1, 1, 1, 1, "upper");
}

TEST_F(MayaLib, MultiplyDivideByOperation) {
  // Operation 1 multiplies, 2 divides, 3 raises to a power, and other numbers return color1
  // unchanged (0.7 for both 0 and 4). A divisor that is zero, tiny or negative gives 0, so 1 / -1
  // is 0 and not -1; 2e-6 is large enough to divide by, giving 500000.
  const struct {
    const char *what;
    int op;
    float a, b, want;
  } cases[] = {
      {"multiply", 1, 1.5f, -2.0f, -3.0f},   {"2 / 0", 2, 2.0f, 0.0f, 0.0f},
      {"0 / 0", 2, 0.0f, 0.0f, 0.0f},        {"-2 / 0", 2, -2.0f, 0.0f, 0.0f},
      {"1 / 1e-7", 2, 1.0f, 1e-7f, 0.0f},    {"1 / 2e-6", 2, 1.0f, 2e-6f, 500000.0f},
      {"1 / -1", 2, 1.0f, -1.0f, 0.0f},      {"3 / 1.5", 2, 3.0f, 1.5f, 2.0f},
      {"2 ^ 3", 3, 2.0f, 3.0f, 8.0f},        {"4 ^ 0.5", 3, 4.0f, 0.5f, 2.0f},
      {"operation 0", 0, 0.7f, 5.0f, 0.7f},  {"operation 4", 4, 0.7f, 5.0f, 0.7f},
  };
  for (const auto &k : cases) {
    LumoPluginInterface *m = make("MayaMultiplyDivide");
    kit.setInt(m, "operation", k.op);
    kit.setAColor(m, "color1", AColor(k.a, k.a, k.a, 0.5f));
    kit.setAColor(m, "color2", AColor(k.b, k.b, k.b, 0.5f));
    m->frameBegin(nullptr);
    // The tolerance grows with the expected value: 500000 may be off by 0.5, while an expected 0
    // has to be met exactly. The plugin's own interface and its "color" output must give the same
    // result.
    expectColor(tex(m)->getTexColor(rc), k.want, k.want, k.want, 1, std::fabs(k.want) * 1e-6f, k.what);
    expectColor(output(m)->getTexColor(rc), k.want, k.want, k.want, 1, std::fabs(k.want) * 1e-6f, k.what);
  }
  // Both unconnected: white; the operation changes at the next frame only.
  LumoPluginInterface *m = make("MayaMultiplyDivide");
  m->frameBegin(nullptr);
  expectColor(tex(m)->getTexColor(rc), 1, 1, 1, 1, "unconnected");
  kit.setAColor(m, "color1", AColor(2, 2, 2, 1));
  kit.setAColor(m, "color2", AColor(3, 3, 3, 1));
  kit.setInt(m, "operation", 3);
  // The colours are held back as well as the operation: had color1 and color2 been taken at once,
  // the result would no longer be 1. After frameBegin all three apply together, 2 ^ 3 = 8.
  expectColor(tex(m)->getTexColor(rc), 1, 1, 1, 1, "before the frame");
  m->frameBegin(nullptr);
  expectColor(tex(m)->getTexColor(rc), 8, 8, 8, 1, "after the frame");
}

TEST_F(MayaLib, MultiplyDivideBounds) {
  // Pairing lower with lower is not enough once signs are mixed: [-1, 2] times [-3, 1] has the
  // corner products 3, -1, -6 and 2, so the bounds are -6 and 3. [1, 2] / [2, 4] runs from 1 / 4
  // to 2 / 2. A divisor interval that touches 0 gives the wide range of -1e18 to 1e18, although a
  // sample with divisor 0 returns 0. An unknown operation passes on the bounds of color1.
  const struct {
    const char *what;
    int op;
    float al, ah, bl, bh, lo, hi;
  } cases[] = {
      {"multiply", 1, -1, 2, -3, 1, -6, 3},
      {"divide", 2, 1, 2, 2, 4, 0.25f, 1},
      {"divide by an interval holding 0", 2, 1, 2, -1, 1, -1e18f, 1e18f},
      {"divide by 0", 2, 1, 2, 0, 0, -1e18f, 1e18f},
      {"power", 3, 1, 2, 1, 3, 1, 8},
      {"other operation", 7, -1, 2, 5, 6, -1, 2},
  };
  for (const auto &k : cases) {
    LumoPluginInterface *m = make("MayaMultiplyDivide");
    CountingColorTexture *a = counting(), *b = counting();
    a->lower = AColor(k.al, k.al, k.al, 0.3f);
    a->upper = AColor(k.ah, k.ah, k.ah, 0.3f);
    b->lower = AColor(k.bl, k.bl, k.bl, 0.3f);
    b->upper = AColor(k.bh, k.bh, k.bh, 0.3f);
    connect(m, "color1", a);
    connect(m, "color2", b);
    kit.setInt(m, "operation", k.op);
    m->frameBegin(nullptr);
    AColor lo, hi;
    tex(m)->getTexColorBounds(&lo, &hi);
    expectColor(lo, k.lo, k.lo, k.lo, 1, 1e-6f, k.what);
    expectColor(hi, k.hi, k.hi, k.hi, 1, 1e-6f, k.what);
  }
}

TEST_F(MayaLib, ProjectionShowsItsBaseWhereTheMappingIsValid) {
  const AColor base(0.2f, 0.4f, 0.6f, 1.0f);
  // The base shows when the generator reports a valid mapping and, with wrap off, the coordinate
  // is also in range. The last row shows that the range check has a small margin: 1.000001 still
  // counts as inside, so rounding at the edge does not open a seam.
  const struct {
    const char *what;
    float u;
    uint8_t valid;
    bool wrap;
    bool inside;
  } cases[] = {
      {"valid", 0.5f, 1, true, true},
      {"generator says invalid", 0.5f, 0, true, false},
      {"u = 1.5, wrap on", 1.5f, 1, true, true},
      {"u = 1.5, wrap off", 1.5f, 1, false, false},
      {"u = -1.5, wrap off", -1.5f, 1, false, false},
      {"u = 1.000001, wrap off", 1.000001f, 1, false, true},
  };
  for (const auto &k : cases) {
    FixedUVWGen g;
    g.uvw = Vector(k.u, 0.5f, 0.0f);
    g.valid = k.valid;
    LumoPluginInterface *p = make("MayaProjectionTex");
    connect(p, "uvwgen", &g);
    connect(p, "base_texture", counting(base));
    kit.setBool(p, "wrap", k.wrap);
    // The common pipeline applies on top: half the colour.
    kit.setAColor(p, "color_mult", AColor(0.5f, 0.5f, 0.5f, 1.0f));
    // The expected value outside is the full 0.9, so color_mult does not reach the no-uvw colour;
    // inside, the base is halved, for example 0.6 to 0.3.
    kit.setAColor(p, "nouvw_color", AColor(0.9f, 0.0f, 0.9f, 1.0f));
    p->frameBegin(nullptr);
    const AColor c = tex(p)->getTexColor(rc);
    if (k.inside)
      expectColor(c, 0.1f, 0.2f, 0.3f, 1.0f, k.what);
    else
      expectColor(c, 0.9f, 0.0f, 0.9f, 1.0f, k.what);
  }
  // Without a base: the no-uvw texture inside too, then grey; the bounds
  // follow the same fallbacks.
  FixedUVWGen g;
  g.uvw = Vector(0.5f, 0.5f, 0.0f);
  LumoPluginInterface *p = make("MayaProjectionTex");
  connect(p, "uvwgen", &g);
  p->frameBegin(nullptr);
  expectColor(tex(p)->getTexColor(rc), 0.5f, 0.5f, 0.5f, 1.0f, "no base");
  kit.setAColor(p, "nouvw_color", AColor(0.9f, 0.0f, 0.9f, 1.0f));
  p->frameBegin(nullptr);
  expectColor(tex(p)->getTexColor(rc), 0.9f, 0.0f, 0.9f, 1.0f, "no base, a no-uvw texture");
  CountingColorTexture *b = counting(base);
  // The no-uvw colour (0.9, 0, 0.9) is still set at this point and does not widen the bounds: the
  // lower green stays 0.1 and the upper red 0.3, as the base gives them.
  b->lower = AColor(0.1f, 0.1f, 0.1f, 0.5f);
  b->upper = AColor(0.3f, 0.6f, 0.9f, 1.0f);
  connect(p, "base_texture", b);
  p->frameBegin(nullptr);
  AColor lo, hi;
  tex(p)->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0.1f, 0.1f, 0.1f, 0.5f, "bounds of the base");
  expectColor(hi, 0.3f, 0.6f, 0.9f, 1.0f, "bounds of the base");
}

// ---------------------------------------------------------------------------
// The matte material on a hand-made context, with a base material that
// notes the ray flags it is shaded with and hands out one sampler.

class ProbeMaterial : public LumoPlugin, public MaterialInterface, public BSDFInterface {
 public:
  ProbeMaterial() : LumoPlugin(nullptr) {}
  // The casts matter because of the multiple inheritance: each interface sits at its own address
  // inside the object, and callers cast the returned pointer straight back to the interface they
  // asked for. Other ids go to the plugin base class.
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_MATERIAL)) return static_cast<MaterialInterface *>(this);
    if (sameInterfaceID(id, EXT_BSDF)) return static_cast<BSDFInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  void shade(LumoContext &rc) override {
    // Notes the flags at the moment of shading, since the matte may change them around this call.
    // The four results differ from one another, so a test can tell which of them the matte
    // replaced and which it left.
    flagsSeen = rc.rayFlags;
    rc.result.color = Color(0.5f);
    rc.result.transparency = Color(0.1f);
    rc.result.alpha = Color(0.8f);
    rc.result.alphaTransparency = Color(0.2f);
  }
  // Counts the request and hands out the one fixed sampler. deleteBSDF counts a return only when
  // it gets that same pointer back, so a mix-up in the matte's forwarding shows in `returned`.
  BSDFSampler *newBSDF(LumoContext &, int) override { return ++taken, sampler; }
  void deleteBSDF(LumoContext &, BSDFSampler *s) override { returned += s == sampler; }
  int flagsSeen = 0, taken = 0, returned = 0;
  // The address of a member serves as a distinct, non-null mark. It does not point to a real
  // sampler and must only be compared, never used.
  BSDFSampler *sampler = reinterpret_cast<BSDFSampler *>(&taken);
};

// Acts as the list and as its own current fragment, so a reset made through the list ends up in
// `resets` with its mode.
class FragmentProbe : public Fragment, public FragmentList {
 public:
  void reset(int mode) override { resets.push_back(mode); }
  Fragment *current() override { return this; }
  void releaseAll() override {}
  std::vector<int> resets;
};

TEST_F(MayaLib, MatteRewritesCameraRaysByMode) {
  // Mode 1 sets alpha to the opacity and alpha transparency to 1 minus it, not below 0: 1.5 gives
  // 1.5 and 0. Mode 2 scales the base's alpha, 0.8 * 0.5 = 0.4, leaving 0.6; with no gain set the
  // base's values stay. Other modes take the opacity as alpha (1 when unset) and turn
  // alpha_transparency into 0 or 1: 0.05 gives 0, 0.1 gives 1. Mode 0 clears all but the
  // transparency. Rays at depth 1 or without RAYFLAG_COLOR keep the base's result.
  const struct {
    const char *what;
    int mode;
    float opacity, alphaTransparency;  // < -1: unset
    int flags, depth;
    Color color, transparency, alpha, alphaT;
  } cases[] = {
      {"solid matte", 1, 0.25f, -2, RAYFLAG_COLOR, 0, Color(0.5f), Color(0.1f), Color(0.25f), Color(0.75f)},
      {"solid matte above 1", 1, 1.5f, -2, RAYFLAG_COLOR, 0, Color(0.5f), Color(0.1f), Color(1.5f), Color(0.0f)},
      {"opacity gain unset", 2, -2, -2, RAYFLAG_COLOR, 0, Color(0.5f), Color(0.1f), Color(0.8f), Color(0.2f)},
      {"opacity gain 0", 2, 0.0f, -2, RAYFLAG_COLOR, 0, Color(0.5f), Color(0.1f), Color(0.0f), Color(1.0f)},
      {"opacity gain 0.5", 2, 0.5f, -2, RAYFLAG_COLOR, 0, Color(0.5f), Color(0.1f), Color(0.4f), Color(0.6f)},
      {"solid alpha 0.05", 3, 0.7f, 0.05f, RAYFLAG_COLOR, 0, Color(0.5f), Color(0.1f), Color(0.7f), Color(0.0f)},
      {"solid alpha 0.1", 3, 0.7f, 0.1f, RAYFLAG_COLOR, 0, Color(0.5f), Color(0.1f), Color(0.7f), Color(1.0f)},
      {"mode 7 as 3", 7, -2, 0.5f, RAYFLAG_COLOR, 0, Color(0.5f), Color(0.1f), Color(1.0f), Color(1.0f)},
      {"mode -1 as 3", -1, -2, 0.05f, RAYFLAG_COLOR, 0, Color(0.5f), Color(0.1f), Color(1.0f), Color(0.0f)},
      {"black hole", 0, -2, -2, RAYFLAG_COLOR | RAYFLAG_REFLECT, 0, Color(0.0f), Color(0.1f), Color(0.0f),
       Color(0.0f)},
      {"depth 1", 0, -2, -2, RAYFLAG_COLOR, 1, Color(0.5f), Color(0.1f), Color(0.8f), Color(0.2f)},
      {"no colour flag", 1, 0.25f, -2, RAYFLAG_SHADOW, 0, Color(0.5f), Color(0.1f), Color(0.8f), Color(0.2f)},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    // A new base per case starts its counters at zero. It is a local, so the material made for
    // this case must not be evaluated after the iteration ends.
    ProbeMaterial base;
    LumoPluginInterface *m = make("MayaMtlMatte");
    kit.setInt(m, "mode", k.mode);
    connect(m, "base_mtl", &base);
    // Unset values are written as -2 in the table; leaving the parameter alone is a case of its
    // own and not the same as setting 0, as the two opacity gain rows show.
    if (k.opacity > -1) kit.setFloat(m, "matte_opacity", k.opacity);
    if (k.alphaTransparency > -1) kit.setFloat(m, "alpha_transparency", k.alphaTransparency);
    m->frameBegin(nullptr);
    LumoContext c;
    c.rayFlags = k.flags;
    c.rayDepth = k.depth;
    static_cast<MaterialInterface *>(Kit::pluginOf(m)->getInterface(EXT_MATERIAL))->shade(c);
    EXPECT_EQ(c.result.color, k.color);
    EXPECT_EQ(c.result.transparency, k.transparency);
    EXPECT_EQ(c.result.alpha, k.alpha);
    EXPECT_EQ(c.result.alphaTransparency, k.alphaT);
    // The caller's flags must come back unchanged. The black hole adds RAYFLAG_SHADOW while its
    // base is shaded, and a flag left behind would change how the rest of the ray is treated.
    EXPECT_EQ(c.rayFlags, k.flags);
    // Only the black hole shades its base as a shadow ray.
    EXPECT_EQ(base.flagsSeen, k.mode == 0 && k.depth == 0 ? k.flags | RAYFLAG_SHADOW : k.flags);
    // Samplers come from the base.
    auto *bsdf = static_cast<BSDFInterface *>(Kit::pluginOf(m)->getInterface(EXT_BSDF));
    BSDFSampler *s = bsdf->newBSDF(c, 0);
    EXPECT_EQ(s, base.sampler);
    bsdf->deleteBSDF(c, s);
    EXPECT_EQ(base.taken, 1);
    EXPECT_EQ(base.returned, 1);
  }
  // Without a base: opaque black, and the black hole clears everything and
  // resets the ray's fragment.
  FragmentProbe fragments;
  for (int mode : {0, 2}) {
    LumoPluginInterface *m = make("MayaMtlMatte");
    kit.setInt(m, "mode", mode);
    m->frameBegin(nullptr);
    LumoContext c;
    c.rayFlags = RAYFLAG_COLOR;
    c.fragments = &fragments;
    static_cast<MaterialInterface *>(Kit::pluginOf(m)->getInterface(EXT_MATERIAL))->shade(c);
    EXPECT_EQ(c.result.color, Color(0.0f)) << mode;
    EXPECT_EQ(c.result.transparency, Color(0.0f)) << mode;
    EXPECT_EQ(c.result.alpha, Color(mode == 0 ? 0.0f : 1.0f)) << mode;
    EXPECT_EQ(c.result.alphaTransparency, Color(0.0f)) << mode;
    EXPECT_EQ(static_cast<BSDFInterface *>(Kit::pluginOf(m)->getInterface(EXT_BSDF))->newBSDF(c, 0), nullptr);
  }
  // The probe is shared by both passes, so the single entry shows two things: mode 0 resets the
  // fragment once, with mode 1, and mode 2 leaves it alone.
  EXPECT_EQ(fragments.resets, std::vector<int>{1});
}

// ---------------------------------------------------------------------------
// The 2D placement generator.

class Place2d : public MayaLib {
 protected:
  // The generator under test reads `input` by address, so a test can change its uvw or map between
  // samples, and has to keep it alive as long.
  LumoPluginInterface *place(FixedUVWGen &input) {
    LumoPluginInterface *p = make("UVWGenMayaPlace2dTexture");
    connect(p, "uvwgen", &input);
    return p;
  }
  // The placed transform of the input uvw (u, v, w) on a new ray.
  Transform at(LumoPluginInterface *p, FixedUVWGen &input, float u, float v, uint8_t &valid, float w = 0.25f) {
    input.uvw = Vector(u, v, w);
    // The generator caches its result by ray id and depth. Without a new id, a second call in the
    // same frame would return the placement of the first point, whatever uvw was just set.
    rc.rayId = ++rayId_;
    valid = 1;
    return gen(p)->getUVWTransform(rc, valid);
  }
  uint32_t rayId_ = 0;
};

TEST_F(Place2d, PlacesTheInputUV) {
  struct Setting {
    const char *name;
    float value;
  };
  // Coverage divides: 0.3 / 0.5 = 0.6. Below full coverage, wrap first folds the input, so 1.2
  // becomes 0.2 and gives 0.4, while 0.7 gives 1.4, outside the covered part and invalid. Stagger
  // adds 0.5 to u where floor(v) is odd; v = -0.5 lies in row -1, which a cut towards zero would
  // take for row 0. Mirror reverses the fraction in odd tiles: 1.2 becomes 1 + (1 - 0.2) = 1.8.
  // Rotations turn about (0.5, 0.5). Repeat comes before offset: 0.5 * 3 + 0.1 = 1.6.
  const struct {
    const char *what;
    std::vector<Setting> settings;
    float u, v;
    float wantU, wantV;
    bool valid;
  } cases[] = {
      {"defaults", {}, 0.3f, 0.7f, 0.3f, 0.7f, true},
      {"defaults, outside", {}, 1.7f, -0.4f, 1.7f, -0.4f, true},
      {"coverage 0.5 wrap", {{"coverage_u", 0.5f}}, 0.3f, 0.5f, 0.6f, 0.5f, true},
      {"coverage 0.5 wrap 1.2", {{"coverage_u", 0.5f}}, 1.2f, 0.5f, 0.4f, 0.5f, true},
      {"coverage 0.5 wrap 0.7", {{"coverage_u", 0.5f}}, 0.7f, 0.5f, 1.4f, 0.5f, false},
      {"coverage 0.5 no wrap 0.7", {{"coverage_u", 0.5f}, {"wrap_u", 0}}, 0.7f, 0.5f, 1.4f, 0.5f, false},
      {"coverage 0.5 no wrap -0.1", {{"coverage_u", 0.5f}, {"wrap_u", 0}}, -0.1f, 0.5f, -0.2f, 0.5f, false},
      {"coverage 2", {{"coverage_u", 2}}, 1.5f, 0.5f, 0.75f, 0.5f, true},
      {"coverage 2 at 2.5 wrap", {{"coverage_u", 2}}, 2.5f, 0.5f, 1.25f, 0.5f, true},
      {"coverage 2 at 2.5 no wrap", {{"coverage_u", 2}, {"wrap_u", 0}}, 2.5f, 0.5f, 1.25f, 0.5f, false},
      {"coverage v 0.5 no wrap", {{"coverage_v", 0.5f}, {"wrap_v", 0}}, 0.5f, 0.7f, 0.5f, 1.4f, false},
      {"stagger odd row", {{"stagger", 1}}, 0.2f, 1.5f, 0.7f, 1.5f, true},
      {"stagger even row", {{"stagger", 1}}, 0.2f, 0.5f, 0.2f, 0.5f, true},
      {"stagger v -0.5", {{"stagger", 1}}, 0.2f, -0.5f, 0.7f, -0.5f, true},
      {"stagger v -2", {{"stagger", 1}}, 0.2f, -2.0f, 0.2f, -2.0f, true},
      {"mirror v 1.2", {{"mirror_v", 1}}, 0.3f, 1.2f, 0.3f, 1.8f, true},
      {"mirror v 0.4", {{"mirror_v", 1}}, 0.3f, 0.4f, 0.3f, 0.4f, true},
      {"mirror u 1.25", {{"mirror_u", 1}}, 1.25f, 0.4f, 1.75f, 0.4f, true},
      {"rotate uv", {{"rotate_uv", kPiF / 2}}, 1.0f, 0.5f, 0.5f, 1.0f, true},
      {"rotate frame", {{"rotate_frame", kPiF / 2}}, 1.0f, 0.5f, 0.5f, 1.0f, true},
      {"translate frame", {{"translate_frame_u", 0.25f}, {"translate_frame_v", -0.5f}}, 0.5f, 0.5f, 0.25f, 1.0f,
       true},
      {"repeat and offset", {{"repeat_u", 3}, {"offset_u", 0.1f}, {"repeat_v", 2}}, 0.5f, 0.25f, 1.6f, 0.5f, true},
  };
  for (const auto &k : cases) {
    FixedUVWGen input;
    LumoPluginInterface *p = place(input);
    for (const Setting &s : k.settings) {
      const std::string n = s.name;
      // The table keeps every value as a float, and the name decides the parameter type: names
      // starting with "mirror" or "wrap", and "stagger", are set as booleans. A boolean setting
      // with another name has to be added here.
      if (n.rfind("mirror", 0) == 0 || n.rfind("wrap", 0) == 0 || n == "stagger")
        kit.setBool(p, s.name, s.value != 0);
      else
        kit.setFloat(p, s.name, s.value);
    }
    p->frameBegin(nullptr);
    uint8_t valid = 1;
    const Transform t = at(p, input, k.u, k.v, valid);
    // The position is checked for invalid points too: the generator still computes their
    // coordinates and reports the miss through `valid`. The third coordinate passes through
    // unchanged as 0.25.
    expectVector(t.offs, k.wantU, k.wantV, 0.25f, 1e-5f, k.what);
    EXPECT_EQ(valid != 0, k.valid) << k.what;
  }
}

TEST_F(Place2d, DegenerateCoverageAndInvalidInputPassTheInputThrough) {
  // The input has a scaling matrix and rotate_uv is set to 1 below, so a placement applied even in
  // part would change the transform. It is compared exactly, matrix and offset together.
  const Transform in(Matrix(Vector(2, 0, 0), Vector(0, 3, 0), Vector(0, 0, 1)), Vector(0.3f, 0.6f, 0.25f));
  const struct {
    const char *what;
    float coverageV;
    uint8_t inputValid;
  } cases[] = {{"coverage v 0", 0.0f, 1}, {"coverage v 5e-8", 5e-8f, 1}, {"invalid input", 1.0f, 0}};
  for (const auto &k : cases) {
    FixedUVWGen input;
    input.map = in.m;
    input.valid = k.inputValid;
    LumoPluginInterface *p = place(input);
    kit.setFloat(p, "coverage_v", k.coverageV);
    kit.setFloat(p, "rotate_uv", 1.0f);
    p->frameBegin(nullptr);
    uint8_t valid = 1;
    const Transform t = at(p, input, in.offs.x, in.offs.y, valid);
    EXPECT_EQ(t, in) << k.what;
    EXPECT_EQ(valid, 0) << k.what;
  }
  // Without any input (no generator, no mapped surface): the identity.
  LumoPluginInterface *p = make("UVWGenMayaPlace2dTexture");
  p->frameBegin(nullptr);
  uint8_t valid = 0;
  // `valid` goes in as 0 and must come out as 1: with nothing to ask, the generator sets it itself
  // and does not leave the caller's value.
  EXPECT_EQ(gen(p)->getUVWTransform(rc, valid), Transform());
  EXPECT_EQ(valid, 1);
  // The inverse mapping is the provider's, asked for the generator's channel.
  EXPECT_EQ(gen(p)->queryChannel(Vector(0, 0, 0), nullptr, nullptr, 1.0f), 0);
  struct Provider : InvertMappingInterface {
    PluginBase *getPlugin() override { return nullptr; }
    int invertMapping(const Vector &uvw, int channel, IntersectionData *record, float radius) override {
      seen = {uvw, channel, record, radius};
      // An arbitrary value other than 0 and 1, so the test can tell that the provider's answer is
      // passed on as it is; without a provider queryChannel returns 0.
      return 7;
    }
    struct {
      Vector uvw;
      int channel;
      IntersectionData *record;
      float radius;
    } seen{};
  } provider;
  kit.setInt(p, "uvw_channel", 3);
  p->frameBegin(nullptr);
  IntersectionData record;
  EXPECT_EQ(gen(p)->queryChannel(Vector(0.1f, 0.2f, 0.3f), &provider, &record, 0.5f), 7);
  EXPECT_EQ(provider.seen.uvw, Vector(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(provider.seen.channel, 3);
  EXPECT_EQ(provider.seen.record, &record);
  EXPECT_EQ(provider.seen.radius, 0.5f);
}

TEST_F(Place2d, PlacementMatrixScalesByRepeatOverCoverage) {
  const struct {
    float coverage, scale;
  } cases[] = {{0.5f, 6}, {-1, 3}};
  for (const auto &k : cases) {
    FixedUVWGen input;
    LumoPluginInterface *p = place(input);
    kit.setFloat(p, "repeat_u", 3);
    kit.setFloat(p, "coverage_u", k.coverage);
    p->frameBegin(nullptr);
    uint8_t valid = 1;
    const Transform t = at(p, input, 0.1f, 0.1f, valid);
    // The scale is repeat over coverage, 3 / 0.5 = 6. A coverage of -1 gives 3 and not -3, so its
    // sign does not flip the mapping.
    expectVector(t.m[0], k.scale, 0, 0, 1e-5f, "u row scaled");
    expectVector(t.m[1], 0, 1, 0, 1e-6f, "v column unchanged");
  }
  // A quarter turn of the uv takes the first column to (0, 1, 0).
  FixedUVWGen input;
  LumoPluginInterface *p = place(input);
  kit.setFloat(p, "rotate_uv", kPiF / 2);
  p->frameBegin(nullptr);
  uint8_t valid = 1;
  expectVector(at(p, input, 1, 0.5f, valid).m[0], 0, 1, 0, 1e-6f, "rotated column");
}

// The matrix is the derivative of the placed uv by the input uv: compared
// with central differences of the mapping at random points.
TEST_F(Place2d, PlacementMatrixIsTheDerivativeOfTheMapping) {
  FixedUVWGen input;
  // Sheared and unevenly scaled on purpose: with an identity input, the order of the product below
  // would make no difference.
  input.map = Matrix(Vector(0.5f, 0.25f, 0), Vector(-0.25f, 1.0f, 0), Vector(0, 0, 2));
  LumoPluginInterface *p = place(input);
  kit.setFloat(p, "coverage_u", 2.0f);
  kit.setFloat(p, "coverage_v", 1.5f);
  kit.setFloat(p, "translate_frame_u", 0.3f);
  kit.setFloat(p, "rotate_frame", 0.7f);
  kit.setFloat(p, "repeat_u", 3.0f);
  kit.setFloat(p, "repeat_v", 0.5f);
  kit.setFloat(p, "offset_v", 0.2f);
  kit.setFloat(p, "rotate_uv", -1.1f);
  p->frameBegin(nullptr);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
  // The mapping is affine here (no wrap below full coverage, no mirror).
  constexpr float h = 0.25f;
  for (int i = 0; i < 100; ++i) {
    const float u = coord(rng), v = coord(rng);
    uint8_t valid = 1;
    const Matrix m = at(p, input, u, v, valid).m;
    // As the mapping is affine, a central difference has no truncation error, and the wide step
    // keeps the float rounding of the offsets small in the quotient. Each of the four samples goes
    // through at() and so gets its own ray id.
    const Vector du = (at(p, input, u + h, v, valid).offs - at(p, input, u - h, v, valid).offs) / (2 * h);
    const Vector dv = (at(p, input, u, v + h, valid).offs - at(p, input, u, v - h, valid).offs) / (2 * h);
    // The input's own matrix follows: M (input map) = (d placed / d input) (input map).
    const Matrix placement(du, dv, Vector(0, 0, 1));
    // The placement is applied after the input's own mapping, so it stands on the left. Its third
    // column is (0, 0, 1) because the placement leaves w alone.
    const Matrix want = placement * input.map;
    for (int c = 0; c < 3; ++c)
      expectVector(m[c], want[c].x, want[c].y, want[c].z, 1e-3f, "point " + std::to_string(i));
  }
}

TEST_F(Place2d, NoiseMovesByTheOctaveSumOfTheSharedTables) {
  FixedUVWGen input;
  LumoPluginInterface *p = place(input);
  kit.setFloat(p, "noise_u", 0.05f);
  p->renderBegin(nullptr);
  p->frameBegin(nullptr);
  // The weighted mean of 6 octaves, frequencies 1.5^i, weights 0.606^i.
  PerlinNoise tables;
  NoiseParams unit;
  auto octaves = [&](double x, double y, double z) {
    double sum = 0, weight = 0, f = 1, amp = 1;
    for (int i = 0; i < 6; ++i) {
      sum += tables.noise(unit, x * f, y * f, z * f) * amp;
      // Dividing by the summed weights, about 2.41 for six octaves, keeps the result within the
      // range of a single octave.
      weight += amp;
      f *= 1.5;
      amp *= 0.606;
    }
    return float(sum / weight);
  };
  int moved = 0;
  for (const auto &uv : {std::pair<float, float>{0.31f, 0.47f}, {0.62f, 0.18f}, {0.05f, 0.93f}, {0.77f, 0.66f}}) {
    uint8_t valid = 1;
    const Transform t = at(p, input, uv.first, uv.second, valid);
    // The noise is looked up at 17 times the input uv with a third coordinate of 0, although at()
    // passes w = 0.25: w must not influence the displacement.
    const float n = octaves(17.0 * uv.first, 17.0 * uv.second, 0.0);
    // The shift is three times noise_u times the noise, at most 0.15 per unit of noise here.
    // noise_v is not set, so v has to stay where it was.
    EXPECT_NEAR(t.offs.x, uv.first + 3 * 0.05f * n, 1e-5f);
    EXPECT_NEAR(t.offs.y, uv.second, 1e-6f);
    // Guards against an empty test: if the noise were close to 0 at all four points, a generator
    // that ignores noise_u would pass as well.
    if (std::fabs(n) > 1e-3f) ++moved;
  }
  EXPECT_GT(moved, 0);
  p->renderEnd(nullptr);
}

TEST_F(Place2d, OneComputationPerRayAndDepthPerFrame) {
  CountingUVWGen input;
  LumoPluginInterface *p = place(input);
  kit.setFloat(p, "coverage_u", 0.5f);
  p->renderBegin(nullptr);
  p->frameBegin(nullptr);
  rc.rayId = 5;
  rc.rayDepth = 1;
  uint8_t valid = 1;
  const Vector first = gen(p)->getUVW(rc, valid);
  gen(p)->getUVWFilterSize(rc, valid);
  gen(p)->getUVWTransform(rc, valid);
  // The position, the filter size and the transform are all served by one request to the input, as
  // ray id and depth stay the same over the three calls.
  EXPECT_EQ(input.requests, 1);
  input.uvw = Vector(0.1f, 0.1f, 0.0f);  // not seen until the cache empties
  expectVector(gen(p)->getUVW(rc, valid), first.x, first.y, first.z, 0, "cached");
  rc.rayDepth = 0;
  gen(p)->getUVW(rc, valid);
  EXPECT_EQ(input.requests, 2) << "another depth";
  rc.rayDepth = 1;
  rc.rayId = 6;
  gen(p)->getUVW(rc, valid);
  EXPECT_EQ(input.requests, 3) << "another ray";
  // A new frame drops the cached results, so the input changed above is seen at last: u = 0.1 over
  // a coverage of 0.5 gives 0.2.
  p->frameBegin(nullptr);
  rc.rayId = 5;
  const Vector again = gen(p)->getUVW(rc, valid);
  EXPECT_EQ(input.requests, 4) << "the next frame";
  EXPECT_NEAR(again.x, 0.2f, 1e-6f);
  p->renderEnd(nullptr);
}

// Generators whose uvwgen chain comes back to them refuse it and fall back
// to the surface (here: no surface, the identity) instead of recursing.
TEST_F(Place2d, ChainsBackToTheGeneratorAreRefused) {
  ASSERT_TRUE(kit.load("UVWGenChannel"));
  const struct {
    const char *what;
    const char *first, *second;
  } cases[] = {{"place2d to itself", "UVWGenMayaPlace2dTexture", nullptr},
               {"place2d and channel", "UVWGenMayaPlace2dTexture", "UVWGenChannel"},
               {"channel and place2d", "UVWGenChannel", "UVWGenMayaPlace2dTexture"}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    LumoPluginInterface *a = make(k.first);
    // A null second type stands for a generator chained to itself, so a and b are then the same
    // instance and the loops below begin and end it twice, in equal number.
    LumoPluginInterface *b = k.second ? make(k.second) : a;
    kit.setPlugin(a, "uvwgen", b);
    if (b != a) kit.setPlugin(b, "uvwgen", a);
    for (LumoPluginInterface *g : {a, b}) {
      g->renderBegin(nullptr);
      g->frameBegin(nullptr);
    }
    rc.rayId = 9;
    // Starts at 0, so the 1 expected below must have been set by the fallback to the surface and
    // cannot be left over from the caller.
    uint8_t valid = 0;
    const Transform t = gen(a)->getUVWTransform(rc, valid);
    EXPECT_EQ(t, Transform());
    EXPECT_EQ(valid, 1);
    for (LumoPluginInterface *g : {a, b}) g->renderEnd(nullptr);
  }
  // A chain that ends is followed.
  FixedUVWGen end;
  end.uvw = Vector(0.25f, 0.75f, 0);
  LumoPluginInterface *a = make("UVWGenMayaPlace2dTexture");
  LumoPluginInterface *b = make("UVWGenChannel");
  kit.setPlugin(a, "uvwgen", b);
  connect(b, "uvwgen", &end);
  // Generator a begins before b, on which it depends. Both have begun by the time the first sample
  // is taken, so the check for a cycle has to cope with a neighbour that has not started its frame
  // yet.
  for (LumoPluginInterface *g : {a, b}) {
    g->renderBegin(nullptr);
    g->frameBegin(nullptr);
  }
  rc.rayId = 10;
  uint8_t valid = 0;
  expectVector(gen(a)->getUVW(rc, valid), 0.25f, 0.75f, 0, 1e-6f, "followed");
  EXPECT_EQ(valid, 1);
  for (LumoPluginInterface *g : {a, b}) g->renderEnd(nullptr);
}

}  // namespace
