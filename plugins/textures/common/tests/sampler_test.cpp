// The sampler and operation library (colour, float and vector arithmetic,
// colour from floats, the shading-context sampler) through its published
// outputs, and the noise texture.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "materials/plugindesc.h"
#include "sdk/defparams.h"
#include "sdk/rand15.h"
#include "testkit/testkit.h"
#include "texturetest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

// A constant vector texture.
class ConstVector : public LumoPlugin, public TextureVectorInterface {
 public:
  explicit ConstVector(LumoPluginDesc *desc) : LumoPlugin(desc) {}
  static void addParams(LumoParameterListDesc &) {}
  PluginInterface *getInterface(InterfaceID id) override {
    // The class inherits from two interface bases, so the cast decides which one the returned
    // pointer addresses. Callers cast it back to TextureVectorInterface without a check, so it has
    // to be that base. Other IDs go on to LumoPlugin.
    if (sameInterfaceID(id, EXT_TEXTURE_VECTOR)) return static_cast<TextureVectorInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return static_cast<Plugin *>(this); }
  Vector getTexVector(LumoContext &) override { return value; }
  // A constant spans a single point, so both bounds are the value itself. An operation on two such
  // textures can then be expected to report equal lower and upper bounds.
  void getTexVectorBounds(Vector *lo, Vector *hi) override { *lo = *hi = value; }
  Vector value;
};
// Has to stand before gVectorDesc, which takes it by reference in its constructor: globals of one
// source file are initialised in the order of their definition.
PluginDescList gDescs;
TypeDesc<ConstVector> gVectorDesc(gDescs, 0x00000C0FFEE40001ull, "TestConstVector", EXT_TEXTURE_VECTOR,
                                  ConstVector::addParams);


// Shared fixture: the helpers read a named output or the plugin's own texture right after a
// frameBegin, so a test can change parameters and evaluate in the next statement.
class SamplerLib : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests can rely on the
  // libraries being loaded.
  void SetUp() override {
    ASSERT_TRUE(kit.load("TexSampler"));
    ASSERT_TRUE(kit.load("TexNoise"));
    ASSERT_TRUE(kit.load("TexFresnel"));
    ASSERT_TRUE(kit.loadTestPlugins());
  }
  template <class I>
  I *out(LumoPluginInterface *p, const char *name) {
    p->frameBegin(nullptr);
    return static_cast<I *>(p->getParamList()->getOutputParam(name));
  }
  AColor color(LumoPluginInterface *p, const char *name) { return out<TextureInterface>(p, name)->getTexColor(rc); }
  float value(LumoPluginInterface *p, const char *name) { return out<TextureFloatInterface>(p, name)->getTexFloat(rc); }
  Vector vec(LumoPluginInterface *p, const char *name) { return out<TextureVectorInterface>(p, name)->getTexVector(rc); }
  // Evaluates the instance through its own EXT_TEXTURE interface instead of a named output. For
  // TexAColorOp this is the result that the mode parameter selects.
  AColor main(LumoPluginInterface *p) {
    p->frameBegin(nullptr);
    return static_cast<TextureInterface *>(Kit::pluginOf(p)->getInterface(EXT_TEXTURE))->getTexColor(rc);
  }
  // Makes a new constant texture for each call and connects it to the parameter as a raw pointer,
  // while the fixture's list owns the object. The value is set before the connection is made.
  void setVectorTexture(LumoPluginInterface *p, const char *name, const Vector &v) {
    vectors.push_back(std::unique_ptr<ConstVector>(static_cast<ConstVector *>(gVectorDesc.newPlugin(nullptr))));
    vectors.back()->value = v;
    kit.setParam(p, new DefPluginParam(name, vectors.back().get()));
  }
  Kit kit;
  LumoContext rc;
  // Owns the constant vector textures. The parameters hold plain pointers to them, and the
  // unique_ptr elements keep those addresses fixed when the list grows.
  std::vector<std::unique_ptr<ConstVector>> vectors;
};

TEST_F(SamplerLib, LibraryListsFiveTypes) {
  PluginLibDesc *lib = kit.library("TexSampler");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "SamplerInfo");
  EXPECT_STREQ(lib->getLibDescription(), "Sampler info texture and vector/color operations for Lumo");
  const std::vector<PluginDesc *> descs = libraryTypes(lib);
  // Without a callback the enumeration still answers the number of types.
  EXPECT_EQ(lib->enumPluginDescs(nullptr), 5);
  const struct {
    const char *name;
    PluginID id;
    // Whether the descriptor names EXT_TEXTURE. The float, vector and sampler types do not: their
    // results are read through output parameters.
    bool texture;
  } types[] = {{"Float3ToAColor", 0x77831EDA, true},
               {"TexAColorOp", 0x7782F94E, true},
               {"TexFloatOp", 0x7782F94D, false},
               {"TexVectorOp", 0x7782F94A, false},
               {"TexSampler", 0x7782F949, false}};
  ASSERT_EQ(descs.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(descs[size_t(i)]->getName(), types[i].name);
    EXPECT_EQ(descs[size_t(i)]->getPluginID(), types[i].id);
    EXPECT_EQ(descs[size_t(i)]->supportsInterface(EXT_TEXTURE) != 0, types[i].texture) << types[i].name;
    EXPECT_TRUE(descs[size_t(i)]->supportsInterface(EXT_LUMO_PLUGIN));
  }
  // An output is a free-standing interface of its kind.
  LumoPluginInterface *f = kit.create("TexFloatOp");
  auto *sum = out<TextureFloatInterface>(f, "sum");
  EXPECT_EQ(sum->getInterfaceID(), EXT_TEXTURE_FLOAT);
  EXPECT_STREQ(sum->getInterfaceName(), "EXT_TEXTURE_FLOAT");
  EXPECT_EQ(sum->getPlugin(), nullptr);
  // Releasing an output must leave it usable, since the next line fetches and evaluates the same
  // one again.
  sum->release();
  EXPECT_EQ(value(f, "sum"), 0.0f);
}

TEST_F(SamplerLib, ColourOperations) {
  // With no parameter set, each listed output is zero in all four components, alpha included, and
  // power gives 0 as well.
  LumoPluginInterface *none = kit.create("TexAColorOp");
  for (const char *o : {"result_a", "product", "sum", "difference", "minimum", "maximum", "power"})
    expectColor(color(none, o), 0, 0, 0, 0, 0, o);
  EXPECT_EQ(value(none, "intensity"), 0.0f);

  LumoPluginInterface *a = kit.create("TexAColorOp");
  kit.setAColor(a, "color_a", AColor(0.3f, 0.6f, 0.9f, 0.5f));
  // Intensity is the plain mean of the three channels, (0.3 + 0.6 + 0.9) / 3 = 0.6; the alpha of
  // 0.5 does not enter.
  EXPECT_NEAR(value(a, "intensity"), 0.6f, 1e-6f);
  expectColor(color(a, "result_a"), 0.3f, 0.6f, 0.9f, 0.5f, 1e-6f, "result_a");
  EXPECT_EQ(value(a, "alpha"), 0.5f);
  expectColor(color(a, "product"), 0, 0, 0, 0, 0, "product");

  kit.setAColor(a, "color_a", AColor(0.1f, 0.2f, 0.3f, 0.5f));
  kit.setFloat(a, "mult_a", 2.0f);
  expectColor(color(a, "result_a"), 0.2f, 0.4f, 0.6f, 0.5f, 1e-6f, "alpha not scaled");
  // The float output "alpha" does take the multiplier, 0.5 * 2 = 1, unlike the alpha inside
  // result_a, which stayed 0.5 above.
  EXPECT_EQ(value(a, "alpha"), 1.0f);

  // The power output as the host's export uses it.
  LumoPluginInterface *p = kit.create("TexAColorOp");
  kit.setAColor(p, "color_a", AColor(0.25f, 0.5f, 1.0f, 1.0f));
  kit.setFloat(p, "mult_a", 1.0f);
  // color_b stays unset, so mult_b alone acts as the exponent for each channel: 0.25 ^ 0.5 = 0.5
  // and 1 ^ 0.5 = 1.
  kit.setFloat(p, "mult_b", 0.5f);
  expectColor(color(p, "power"), 0.5f, std::sqrt(0.5f), 1.0f, 1.0f, 1e-6f, "power");
  kit.setAColor(p, "color_a", AColor(-0.25f, 0.5f, 1.0f, 1.0f));
  // A negative base with a fractional exponent is passed on as NaN, not clamped to 0.
  EXPECT_TRUE(std::isnan(color(p, "power").color.r));

  // Mode 9: the absolute difference; modes outside the table: result_a.
  LumoPluginInterface *m = kit.create("TexAColorOp");
  kit.setAColor(m, "color_a", AColor(0.2f, 0.2f, 0.2f, 1.0f));
  kit.setAColor(m, "color_b", AColor(0.5f, 0.0f, 0.0f, 0.0f));
  kit.setInt(m, "mode", 9);
  // By channel: |0.2 - 0.5| = 0.3, |0.2 - 0| = 0.2 twice, and the alpha is treated alike, |1 - 0|
  // = 1.
  expectColor(main(m), 0.3f, 0.2f, 0.2f, 1.0f, 1e-6f, "mode 9");
  for (int mode : {12, -1}) {
    kit.setInt(m, "mode", mode);
    expectColor(main(m), 0.2f, 0.2f, 0.2f, 1.0f, 0, "outside the table");
  }
  kit.setInt(m, "mode", 7);
  // Minimum and maximum work on each component separately, alpha included: min(1, 0) = 0 here and
  // max(1, 0) = 1 below.
  expectColor(main(m), 0.2f, 0.0f, 0.0f, 0.0f, 0, "minimum");
  kit.setInt(m, "mode", 8);
  expectColor(main(m), 0.5f, 0.2f, 0.2f, 1.0f, 0, "maximum");
  // result_alpha replaces the alpha of the colour outputs only.
  kit.setFloat(m, "result_alpha", 0.7f);
  for (const char *o : {"product", "minimum", "maximum", "result_b"}) EXPECT_EQ(color(m, o).alpha, 0.7f) << o;
  EXPECT_EQ(main(m).alpha, 0.7f);
  // The float output still reports the alpha of color_a, 1, not the replacement 0.7.
  EXPECT_EQ(value(m, "alpha"), 1.0f);
  // Division by an unset colour: infinities, NaN for 0 / 0.
  LumoPluginInterface *d = kit.create("TexAColorOp");
  kit.setAColor(d, "color_a", AColor(1.0f, 0.0f, 1.0f, 1.0f));
  const AColor q = color(d, "division");
  EXPECT_TRUE(std::isinf(q.color.r));
  EXPECT_TRUE(std::isnan(q.color.g));
}

TEST_F(SamplerLib, ColourOperationBounds) {
  LumoPluginInterface *m = kit.create("TexAColorOp");
  kit.setAColor(m, "color_a", AColor(0.5f, 0.5f, 0.5f, 1.0f));
  kit.setAColor(m, "color_b", AColor(2.0f, 0.0f, 0.25f, 1.0f));
  kit.setInt(m, "mode", 9);
  AColor lo, hi;
  auto *tex = static_cast<TextureInterface *>(Kit::pluginOf(m)->getInterface(EXT_TEXTURE));
  m->frameBegin(nullptr);
  tex->getTexColorBounds(&lo, &hi);
  // The difference's red range is -1.5 .. -1.5: absolute 0 .. 1.5.
  EXPECT_EQ(lo.color.r, 0.0f);
  EXPECT_EQ(hi.color.r, 1.5f);
  // Green's difference, 0.5 - 0, is positive, so its lower bound stays 0.5; the drop to 0 applies
  // to red, whose range is negative.
  EXPECT_EQ(lo.color.g, 0.5f);
  // Intensity with a multiplier range from a float op.
  LumoPluginInterface *range = kit.create("TexFloatOp");
  kit.setFloat(range, "float_a", 2.0f);
  kit.setFloat(range, "float_b", 3.0f);
  // The helper out() begins a frame on m alone, so the connected float op has to be given its own
  // frame here.
  range->frameBegin(nullptr);
  // The last argument picks the output of the float op by its index.
  kit.setParam(m, new DefPluginParam("mult_a", Kit::pluginOf(range), 3));  // "sum": 5
  float l, h;
  out<TextureFloatInterface>(m, "intensity")->getTexFloatBounds(&l, &h);
  // Intensity 0.5 times the multiplier 5 is 2.5; both inputs are constants, so the two bounds
  // meet.
  EXPECT_NEAR(l, 2.5f, 1e-6f);
  EXPECT_NEAR(h, 2.5f, 1e-6f);
}

TEST_F(SamplerLib, FloatOperations) {
  LumoPluginInterface *none = kit.create("TexFloatOp");
  // Expected results with nothing set and with float_a = 2 alone. They fit an unset float_a of 0
  // and an unset float_b that is 1 for ratio, power, min and max (min(2, 1) = 1) but 0 for
  // product, sum and difference (2 - 0 = 2).
  const struct {
    const char *name;
    float none, onlyA;
  } table[] = {{"product", 0, 0}, {"ratio", 0, 2}, {"sum", 0, 2}, {"difference", 0, 2}, {"power", 0, 2},
               {"sin", 0, std::sin(2.0f)}, {"cos", 1, std::cos(2.0f)}, {"min", 0, 1}, {"max", 1, 2}};
  LumoPluginInterface *a = kit.create("TexFloatOp");
  kit.setFloat(a, "float_a", 2.0f);
  for (const auto &t : table) {
    EXPECT_NEAR(value(none, t.name), t.none, 1e-6f) << t.name;
    EXPECT_NEAR(value(a, t.name), t.onlyA, 1e-6f) << t.name;
  }
  kit.setFloat(a, "float_a", 1.0f);
  kit.setFloat(a, "float_b", 0.0f);
  EXPECT_TRUE(std::isinf(value(a, "ratio")));
  kit.setFloat(a, "float_a", -8.0f);
  kit.setFloat(a, "float_b", 1.0f / 3.0f);
  // The exponent 1/3 does not give the real cube root -2: a negative base with a non-integer
  // exponent is NaN.
  EXPECT_TRUE(std::isnan(value(a, "power")));
  float l, h;
  out<TextureFloatInterface>(a, "sin")->getTexFloatBounds(&l, &h);
  // The bounds of sin are the full range of the function, even though float_a is the constant -8
  // here.
  EXPECT_EQ(l, -1.0f);
  EXPECT_EQ(h, 1.0f);
  out<TextureFloatInterface>(a, "difference")->getTexFloatBounds(&l, &h);
  EXPECT_NEAR(l, -8.0f - 1.0f / 3.0f, 1e-6f);
}

TEST_F(SamplerLib, VectorOperationsAndColourFromFloats) {
  LumoPluginInterface *v = kit.create("TexVectorOp");
  setVectorTexture(v, "vector_a", Vector(1, 0, 0));
  setVectorTexture(v, "vector_b", Vector(0, 1, 0));
  kit.setFloat(v, "mult_a", 2.0f);
  kit.setFloat(v, "mult_b", 3.0f);
  // The multipliers scale the vectors before the operation: (2, 0, 0) x (0, 3, 0) = (0, 0, 6).
  EXPECT_EQ(vec(v, "cross_product"), Vector(0, 0, 6));
  EXPECT_EQ(value(v, "dot_product"), 0.0f);
  EXPECT_EQ(vec(v, "sum"), Vector(2, 3, 0));
  EXPECT_EQ(vec(v, "difference"), Vector(2, -3, 0));
  EXPECT_EQ(value(v, "x"), 2.0f);
  Vector lo, hi;
  out<TextureVectorInterface>(v, "cross_product")->getTexVectorBounds(&lo, &hi);
  EXPECT_EQ(lo, Vector(0, 0, 6));
  EXPECT_EQ(hi, Vector(0, 0, 6));
  LumoPluginInterface *s = kit.create("TexVectorOp");
  setVectorTexture(s, "vector_a", Vector(4, 5, 6));
  kit.setFloat(s, "mult_a", 0.5f);
  EXPECT_EQ(value(s, "x"), 2.0f);
  EXPECT_EQ(value(s, "y"), 2.5f);
  EXPECT_EQ(value(s, "z"), 3.0f);
  LumoPluginInterface *none = kit.create("TexVectorOp");
  EXPECT_EQ(vec(none, "sum"), Vector(0, 0, 0));
  out<TextureVectorInterface>(none, "result_b")->getTexVectorBounds(&lo, &hi);
  EXPECT_EQ(hi, Vector(0, 0, 0));

  LumoPluginInterface *f = kit.create("Float3ToAColor");
  // Unset floats count as 1, which gives opaque white. Inverting turns the channels to 1 - 1 = 0
  // and leaves the alpha at 1.
  expectColor(main(f), 1, 1, 1, 1, 0, "nothing set");
  kit.setBool(f, "invert", true);
  expectColor(main(f), 0, 0, 0, 1, 0, "inverted");
  kit.setFloat(f, "float1", 0.25f);
  kit.setFloat(f, "float2", 1.5f);
  kit.setFloat(f, "alpha", 0.4f);
  // Red is 1 - 0.25 = 0.75, green 1 - 1.5 = -0.5 is clamped to 0, and the unset blue gives 1 - 1 =
  // 0. The alpha is used as set.
  expectColor(main(f), 0.75f, 0, 0, 0.4f, 1e-6f, "inverted values");
  expectColor(color(f, "color"), 0.75f, 0, 0, 0.4f, 1e-6f, "the output agrees");
  AColor l, h;
  static_cast<TextureInterface *>(Kit::pluginOf(f)->getInterface(EXT_TEXTURE))->getTexColorBounds(&l, &h);
  EXPECT_NEAR(l.color.g, -0.5f, 1e-6f);  // no clamp in the bounds
  EXPECT_NEAR(h.alpha, 0.4f, 1e-6f);
}

TEST_F(SamplerLib, SamplerAnswersTheHitOfATestSphere) {
  LumoPluginInterface *sphere = kit.create("TestSphere");
  kit.setVector(sphere, "center", Vector(1, 2, 3));
  kit.setFloat(sphere, "radius", 2.0f);
  kit.setInt(sphere, "material_id", 17);
  LumoPluginInterface *s = kit.create("TexSampler");
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  const Vector origin(1, -8, 4);
  const Vector dir = normalize(Vector(0.05f, 1, -0.2f));
  LumoContext *hit = r.hitContext(origin, dir);
  ASSERT_TRUE(hit->hitKind);
  // The analytic hit of the ray and the sphere.
  const Vector oc = origin - Vector(1, 2, 3);
  // Solves t * t + 2 b t + c = 0, which holds because dir has unit length; the 4 is the squared
  // radius. The smaller root is the entry point: here b is about -9.99 and c is 97, so t is about
  // 8.32.
  const float b = dot(oc, dir), c = dot(oc, oc) - 4.0f;
  const float t = -b - std::sqrt(b * b - c);
  const Vector p = origin + dir * t, n = normalize(p - Vector(1, 2, 3));
  auto near = [](const Vector &a, const Vector &e, float tol) {
    return std::fabs(a.x - e.x) < tol && std::fabs(a.y - e.y) < tol && std::fabs(a.z - e.z) < tol;
  };
  s->frameBegin(nullptr);
  auto *list = s->getParamList();
  EXPECT_TRUE(near(static_cast<TextureVectorInterface *>(list->getOutputParam("point"))->getTexVector(*hit), p, 1e-4f));
  EXPECT_TRUE(near(static_cast<TextureVectorInterface *>(list->getOutputParam("normal"))->getTexVector(*hit), n, 1e-4f));
  EXPECT_TRUE(near(static_cast<TextureVectorInterface *>(list->getOutputParam("gnormal"))->getTexVector(*hit), n, 1e-4f));
  // view_dir runs along the ray towards the surface, not back to the viewer.
  EXPECT_TRUE(near(static_cast<TextureVectorInterface *>(list->getOutputParam("view_dir"))->getTexVector(*hit), dir, 1e-5f));
  // The ratio is an absolute cosine, so it is positive whichever side of the surface is seen.
  EXPECT_NEAR(static_cast<TextureFloatInterface *>(list->getOutputParam("facing_ratio"))->getTexFloat(*hit),
              std::fabs(dot(n, dir)), 1e-4f);
  EXPECT_EQ(static_cast<TextureIntInterface *>(list->getOutputParam("material_id"))->getTexInt(*hit), 17);
  EXPECT_EQ(static_cast<TextureFloatInterface *>(list->getOutputParam("flipped_normal"))->getTexFloat(*hit), 0.0f);
  hit->releaseContext();
  // From inside the sphere the face is seen from behind.
  LumoContext *inside = r.hitContext(Vector(1, 2, 3), Vector(0, 0, 1));
  EXPECT_EQ(static_cast<TextureFloatInterface *>(list->getOutputParam("flipped_normal"))->getTexFloat(*inside), 1.0f);
  EXPECT_GE(static_cast<TextureFloatInterface *>(list->getOutputParam("facing_ratio"))->getTexFloat(*inside), 0.99f);
  inside->releaseContext();
  // A context that never came from a hit: the material ID falls back to 0.
  LumoContext bare;
  EXPECT_EQ(static_cast<TextureIntInterface *>(list->getOutputParam("material_id"))->getTexInt(bare), 0);
  r.end();
}

// ---------------------------------------------------------------------------
// Noise texture

TEST_F(SamplerLib, NoiseAveragesMidGreyWithinItsBoundsAndRepeats) {
  LumoPluginInterface *a = kit.create("TexNoise");
  // A second instance with the same default parameters, to show that the pattern depends on the
  // point and not on the instance.
  LumoPluginInterface *b = kit.create("TexNoise");
  a->frameBegin(nullptr);
  b->frameBegin(nullptr);
  auto *ta = static_cast<TextureInterface *>(Kit::pluginOf(a)->getInterface(EXT_TEXTURE));
  auto *tb = static_cast<TextureInterface *>(Kit::pluginOf(b)->getInterface(EXT_TEXTURE));
  AColor lo, hi;
  ta->getTexColorBounds(&lo, &hi);
  Rand15 rng(21);
  // One draw gives the coarse position and a second, divided by 32768, fills the gap between its
  // steps. With 15-bit draws the coordinates run from 0 to just under 64, across many lattice
  // cells.
  auto r = [&] { return (rng.next() + rng.next() / 32768.0f) / 512.0f; };
  double sum = 0;
  const int N = 100000;
  LumoContext rc2;
  rc2.hitKind = 1;
  for (int i = 0; i < N; ++i) {
    rc2.hit.point = Vector(r(), r(), r());
    const AColor c = ta->getTexColor(rc2);
    sum += c.color.r;
    ASSERT_GE(c.color.r, lo.color.r - 1e-6f);
    ASSERT_LE(c.color.r, hi.color.r + 1e-6f);
    // Compares the two instances exactly, at every hundredth point, which makes 1000 comparisons.
    if (i % 100 == 0) {
      ASSERT_EQ(c, tb->getTexColor(rc2));
    }
  }
  EXPECT_NEAR(sum / N, 0.5, 0.01);
}

TEST_F(SamplerLib, NoiseShapingAndDegenerateFractals) {
  LumoPluginInterface *n = kit.create("TexNoise");
  auto *tex = static_cast<TextureInterface *>(Kit::pluginOf(n)->getInterface(EXT_TEXTURE));
  LumoContext at;
  at.hitKind = 1;
  at.hit.point = Vector(3, 4, 5);  // a lattice point: noise 0
  n->frameBegin(nullptr);
  EXPECT_NEAR(tex->getTexColor(at).color.r, 0.5f, 1e-4f);
  // Marble without octaves: sin(x) of the scaled point.
  kit.setInt(n, "noiseType", 3);
  kit.setInt(n, "octaves", 0);
  kit.setFloat(n, "size", 2.0f);
  at.hit.point = Vector(1.2f, 0.3f, 0.7f);
  n->frameBegin(nullptr);
  // Bias 0 weighs the cosine curve and the straight line equally; amplitude
  // 1 keeps v = t; mix ratio 0.5 is the pivot.
  const float m = (std::sin(0.6f) + 1) / 2;
  // The scaled x is 1.2 / 2 = 0.6, so m is about 0.782 and v about 0.835, and the result 1 - F is
  // about 0.165. Keep the short 3.1415: a fuller pi would move v by about 1.1e-5, just past the
  // tolerance below.
  const float v = 0.5f * (1 - std::cos(m * 3.1415f)) / 2 + 0.5f * m;
  const float F = v <= 0.5f + 1e-6f ? 0.5f * v / (0.5f + 1e-6f) : 0.5f + 0.5f * (v - 0.5f) / (0.5f + 1e-6f);
  EXPECT_NEAR(tex->getTexColor(at).color.r, 1 - F, 1e-5f);
  // Fractals without octaves, with persistence 0, and a size of 0 stay finite.
  for (int type : {1, 2}) {
    kit.setInt(n, "noiseType", type);
    kit.setInt(n, "octaves", 0);
    n->frameBegin(nullptr);
    EXPECT_NEAR(tex->getTexColor(at).color.r, 0.5f, 1e-4f) << type;
    kit.setInt(n, "octaves", 4);
    kit.setFloat(n, "persistence", 0.0f);
    kit.setFloat(n, "size", 0.0f);
    n->frameBegin(nullptr);
    EXPECT_TRUE(std::isfinite(tex->getTexColor(at).color.r)) << type;
    // With persistence 1 all octaves weigh the same, the case where a closed geometric sum (1 -
    // p^n) / (1 - p) would be 0 / 0.
    kit.setFloat(n, "persistence", 1.0f);
    n->frameBegin(nullptr);
    EXPECT_TRUE(std::isfinite(tex->getTexColor(at).color.r)) << type;
  }
}

// ---------------------------------------------------------------------------
// Fresnel texture

// The unpolarised dielectric reflectance at incidence angle theta into a
// medium of index n (Snell and the Fresnel equations).
double dielectricFresnel(double theta, double n) {
  const double ci = std::cos(theta), st = std::sin(theta) / n, ct = std::sqrt(1 - st * st);
  const double rs = (ci - n * ct) / (ci + n * ct), rp = (n * ci - ct) / (n * ci + ct);
  return (rs * rs + rp * rp) / 2;
}

TEST_F(SamplerLib, FresnelFollowsTheDielectricReflectance) {
  LumoPluginInterface *f = kit.create("TexFresnel");
  auto *tex = static_cast<TextureInterface *>(Kit::pluginOf(f)->getInterface(EXT_TEXTURE));
  f->frameBegin(nullptr);
  LumoContext c;
  c.N = c.hit.normal = c.hit.faceNormal = Vector(0, 0, 1);
  for (int i = 0; i < 10; ++i) {
    const double theta = i * 8.5 * 3.14159265358979 / 180;
    // The ray travels down onto a surface whose normal is +z, in steps of 8.5 degrees from 0 to
    // 76.5.
    c.unitDir = c.rayDir = Vector(float(std::sin(theta)), 0, float(-std::cos(theta)));
    const double F = dielectricFresnel(theta, 1.55);
    // Checks the reference formula itself at normal incidence: (0.55 / 2.55)^2 = 0.04652.
    if (i == 0) {
      EXPECT_NEAR(F, 0.04652, 1e-5);
    }
    const AColor r = tex->getTexColor(c);
    // With the default colours, white is weighted by the transmitted part 1 - F and black by the
    // reflected part F, so red is 1 - F.
    EXPECT_NEAR(r.color.r, 1 - F, 2e-5) << "angle " << theta;
    EXPECT_EQ(r.alpha, 1.0f);
  }
  // Leaving the denser side beyond the critical angle: the reflection colour.
  kit.setAColor(f, "black_color", AColor(0.2f, 0.3f, 0.4f, 0.5f));
  f->frameBegin(nullptr);
  LumoContext inside = c;
  inside.rayFlags = RAYFLAG_SHADOW;
  inside.backSide = 1;
  // The direction now has a positive z, along the normal and out of the medium. At 1.05 radians,
  // about 60 degrees, 1.55 * sin is about 1.34, above 1, so no refracted ray exists; the critical
  // angle is about 40 degrees.
  inside.unitDir = inside.rayDir = Vector(std::sin(1.05f), 0, std::cos(1.05f));
  expectColor(tex->getTexColor(inside), 0.2f, 0.3f, 0.4f, 0.5f, "total internal reflection");
  EXPECT_EQ(inside.N, Vector(0, 0, 1));  // the context comes back unchanged
  EXPECT_EQ(inside.secondSide, 0);
  // Index 1: the refraction colour exactly.
  kit.setFloat(f, "fresnel_ior", 1.0f);
  f->frameBegin(nullptr);
  c.unitDir = c.rayDir = normalize(Vector(0.6f, 0, -0.3f));
  // The black colour set above is still in place, so even a small reflected share would show at
  // this oblique angle of about 63 degrees.
  expectColor(tex->getTexColor(c), 1, 1, 1, 1, 0, "index 1");
  // A textured colour with the multiplier as exponent: squared, alpha 1.
  kit.setAColor(f, "white_color_tex", AColor(0.5f, 0.25f, 2.0f, 0.3f));
  kit.setFloat(f, "white_color_tex_mult", 2.0f);
  kit.setBool(f, "use_multiplier_as_exponent", true);
  f->frameBegin(nullptr);
  // Each channel is squared, 0.5 to 0.25, 0.25 to 0.0625 and 2 to 4, while the texture's alpha of
  // 0.3 is not used.
  expectColor(tex->getTexColor(c), 0.25f, 0.0625f, 4.0f, 1, "exponent");
  kit.setBool(f, "use_multiplier_as_exponent", false);
  f->frameBegin(nullptr);
  expectColor(tex->getTexColor(c), 1.0f, 0.5f, 4.0f, 1, "multiplier");
  AColor lo, hi;
  tex->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0.0f, 0.0f, 0.0f, 0.3f, "lower: the textures' bounds and the unset black");
  expectColor(hi, 0.5f, 0.25f, 2.0f, 1.0f, "upper");
}

}  // namespace
