// The clamp and condition textures: the library's two types and their
// order, clamping channel by channel with the lower limit first, the six
// comparisons, unset inputs, the bounds and the per-ray result cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/defparams.h"
#include "testkit/testkit.h"
#include "texturetest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

// Fixture for both types of the one library. The tests create plug-ins with make, set parameters
// through kit and read colours through colorOf, which begins a frame before it evaluates, so
// parameters have to be set before the call. It is static, so the context is handed in as an
// argument.
class ClampLib : public LibraryTest {
 protected:
  ClampLib() : LibraryTest("TexClamp") {}
  static AColor colorOf(LumoPluginInterface *p, LumoContext &rc) {
    p->frameBegin(nullptr);
    return tex(p)->getTexColor(rc);
  }
};

TEST_F(ClampLib, LibraryHandsOutTheConditionTypeFirst) {
  PluginLibDesc *lib = kit.library("TexClamp");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "TexClamp");
  EXPECT_STREQ(lib->getLibDescription(), "Clamp and comparison texture for Lumo");
  // With a null callback the enumeration just returns the number of types.
  EXPECT_EQ(lib->enumPluginDescs(nullptr), 2);
  // The order matters here: descs[0] has to be the condition and descs[1] the clamp, each with its
  // own fixed ID.
  const std::vector<PluginDesc *> descs = libraryTypes(lib);
  ASSERT_EQ(descs.size(), 2u);
  EXPECT_STREQ(descs[0]->getName(), "TexCondition");
  EXPECT_EQ(descs[0]->getPluginID(), 2007083100ull);
  EXPECT_STREQ(descs[1]->getName(), "TexClamp");
  EXPECT_EQ(descs[1]->getPluginID(), 20060727000ull);
  for (PluginDesc *d : descs) {
    EXPECT_TRUE(d->supportsInterface(EXT_TEXTURE)) << d->getName();
    EXPECT_TRUE(d->supportsInterface(EXT_LUMO_PLUGIN)) << d->getName();
    EXPECT_FALSE(d->supportsInterface(EXT_TEXTURE_FLOAT)) << d->getName();
  }
  // A callback that stops after the first type.
  struct First : EnumPluginDescCallback {
    int calls = 0;
    // The comma expression counts the call and then returns 0, which ends the enumeration, so the
    // second type must not raise calls to 2.
    int enumDesc(PluginDesc *) override { return ++calls, 0; }
  } first;
  lib->enumPluginDescs(&first);
  EXPECT_EQ(first.calls, 1);
  // The condition's result is also its "color" output.
  LumoPluginInterface *cond = make("TexCondition");
  // This compares pointers: the "color" output is the very interface that tex returns, not a
  // second object with equal results.
  EXPECT_EQ(cond->getParamList()->getOutputParam("color"), tex(cond));
}

TEST_F(ClampLib, ClampAppliesTheLowerLimitThenTheUpperOne) {
  // The inverted row fixes the order of the two steps: red 0.2 is raised to 0.8 by the lower
  // limit, then cut to 0.4 by the upper one. The other order would end at 0.8. Alpha is clamped
  // like the colour channels, as in "lower only", where 0.1 becomes 0.3.
  const struct {
    const char *what;
    bool withMin, withMax;
    AColor in, min, max, want;
  } cases[] = {
      {"both limits", true, true, {0.2f, 0.7f, 1.5f, 0.5f}, {0.3f, 0.3f, 0.3f, 0.3f}, {1, 1, 1, 1},
       {0.3f, 0.7f, 1.0f, 0.5f}},
      {"inverted limits: the upper one", true, true, {0.2f, 0.6f, 1.5f, 0.5f}, {0.8f, 0.8f, 0.8f, 0.8f},
       {0.4f, 0.4f, 0.4f, 0.4f}, {0.4f, 0.4f, 0.4f, 0.4f}},
      {"lower only", true, false, {0.2f, 0.7f, 1.5f, 0.1f}, {0.3f, 0.9f, 0.3f, 0.3f}, {}, {0.3f, 0.9f, 1.5f, 0.3f}},
      {"upper only", false, true, {-0.2f, 0.7f, 1.5f, 2.0f}, {}, {0.5f, 0.5f, 2.0f, 1.0f}, {-0.2f, 0.5f, 1.5f, 1.0f}},
      {"no limits", false, false, {-0.2f, 0.7f, 1.5f, 2.0f}, {}, {}, {-0.2f, 0.7f, 1.5f, 2.0f}},
  };
  for (const auto &k : cases) {
    LumoPluginInterface *c = make("TexClamp");
    kit.setAColor(c, "texture", k.in);
    // A limit is set only when its flag says so; the {} entries are placeholders that never reach
    // the plug-in, and an unset limit leaves that side open.
    if (k.withMin) kit.setAColor(c, "min_color", k.min);
    if (k.withMax) kit.setAColor(c, "max_color", k.max);
    const AColor got = colorOf(c, rc);
    // The tolerance is 0 because clamping picks one of its input values and computes no new one.
    expectColor(got, k.want.color.r, k.want.color.g, k.want.color.b, k.want.alpha, 0, k.what);
  }
  // Without the texture: grey, whatever the limits.
  LumoPluginInterface *empty = make("TexClamp");
  kit.setAColor(empty, "min_color", AColor(0.8f, 0.8f, 0.8f, 0.8f));
  kit.setAColor(empty, "max_color", AColor(0.2f, 0.2f, 0.2f, 0.2f));
  expectColor(colorOf(empty, rc), 0.5f, 0.5f, 0.5f, 1.0f, 0, "no texture");
}

TEST_F(ClampLib, ClampBoundsNarrowTheTexturesBounds) {
  CountingColorTexture *in = counting();
  LumoPluginInterface *c = make("TexClamp");
  AColor lo, hi;
  tex(c)->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0.5f, 0.5f, 0.5f, 1.0f, 0, "unset: grey");
  expectColor(hi, 0.5f, 0.5f, 0.5f, 1.0f, 0, "unset: grey");
  // The channels are chosen so that sometimes the texture's bound wins and sometimes the limit.
  // Lower red is max(0, 0.05) = 0.05 but lower green max(0.1, 0) = 0.1; upper red is min(1, 0.9) =
  // 0.9 but upper green min(1.1, 2) = 1.1.
  in->lower = AColor(0.0f, 0.1f, 0.2f, 0.3f);
  in->upper = AColor(1.0f, 1.1f, 1.2f, 1.3f);
  kit.setParam(c, new DefPluginParam("texture", static_cast<Plugin *>(in)));
  kit.setAColor(c, "min_color", AColor(0.05f, 0.0f, 0.5f, 0.2f));
  kit.setAColor(c, "max_color", AColor(0.9f, 2.0f, 1.0f, 1.3f));
  c->frameBegin(nullptr);
  tex(c)->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0.05f, 0.1f, 0.5f, 0.3f, 0, "lower");
  expectColor(hi, 0.9f, 1.1f, 1.0f, 1.3f, 0, "upper");
}

TEST_F(ClampLib, ConditionComparesBySixOperations) {
  // Operations 0 to 5 are ==, !=, >, >=, < and <=. Equality has a tolerance: 0 and 1e-13 count as
  // equal, 0 and 2e-12 do not. Numbers outside that range, here 6 and -1, never hold and give
  // result_false, even for equal operands.
  const struct {
    int op;
    float a, b;
    bool holds;
  } cases[] = {
      {0, 0.25f, 0.25f, true},  {0, 0.0f, 1e-13f, true},   {0, 0.0f, 2e-12f, false}, {1, 0.0f, 1e-13f, false},
      {1, 0.0f, 2e-12f, true},  {1, 1.0f, -1.0f, true},    {2, 0.5f, 0.25f, true},   {2, 0.25f, 0.25f, false},
      {3, 0.25f, 0.25f, true},  {3, 0.2f, 0.25f, false},   {4, 0.2f, 0.25f, true},   {4, 0.25f, 0.25f, false},
      {5, 0.25f, 0.25f, true},  {5, 0.5f, 0.25f, false},   {6, 0.25f, 0.25f, false}, {-1, 0.5f, 0.25f, false},
      {-1, 0.25f, 0.25f, false}, {6, 0.2f, 0.25f, false},
  };
  const AColor yes(0.9f, 0.1f, 0.2f, 0.8f), no(0.1f, 0.6f, 0.7f, 0.4f);
  for (const auto &k : cases) {
    LumoPluginInterface *c = make("TexCondition");
    kit.setInt(c, "operation", k.op);
    kit.setFloat(c, "op_a", k.a);
    kit.setFloat(c, "op_b", k.b);
    kit.setAColor(c, "result_true", yes);
    kit.setAColor(c, "result_false", no);
    const AColor want = k.holds ? yes : no;
    EXPECT_EQ(colorOf(c, rc), want) << "op " << k.op << " a " << k.a << " b " << k.b;
  }
  // Unset operands and operation: 0 == 0 holds; unset results are clear black.
  LumoPluginInterface *c = make("TexCondition");
  kit.setAColor(c, "result_true", yes);
  EXPECT_EQ(colorOf(c, rc), yes);
  // With both operands at 0, operation 0 selects result_true and operation 1 selects result_false,
  // so each unset result is read once.
  for (int op : {0, 1}) {
    LumoPluginInterface *bare = make("TexCondition");
    kit.setInt(bare, "operation", op);
    EXPECT_EQ(colorOf(bare, rc), AColor(0, 0, 0, 0)) << "op " << op;
  }
  // Bounds: both results, the operands take no part; an unset one is 0.
  AColor lo, hi;
  tex(c)->getTexColorBounds(&lo, &hi);
  EXPECT_EQ(lo, AColor(0, 0, 0, 0));
  EXPECT_EQ(hi, yes);
  kit.setAColor(c, "result_false", AColor(0.1f, 0.6f, 0.9f, 1.0f));
  c->frameBegin(nullptr);
  tex(c)->getTexColorBounds(&lo, &hi);
  // The bounds are taken per channel, so they need not equal either result: lower red 0.1 comes
  // from result_false, while lower green 0.1 comes from result_true.
  EXPECT_EQ(lo, AColor(0.1f, 0.1f, 0.2f, 0.8f));
  EXPECT_EQ(hi, AColor(0.9f, 0.6f, 0.9f, 1.0f));
}

// Within a render both keep one result per thread and ray: a second look-up
// of the same ray evaluates nothing, a new ray evaluates again.
TEST_F(ClampLib, ResultsAreKeptPerRay) {
  ASSERT_TRUE(kit.loadTestPlugins());
  CountingColorTexture *in = counting();
  LumoPluginInterface *clamp = make("TexClamp");
  kit.setParam(clamp, new DefPluginParam("texture", static_cast<Plugin *>(in)));
  kit.setAColor(clamp, "max_color", AColor(1, 1, 1, 1));
  LumoPluginInterface *cond = make("TexCondition");
  // Operation and operands stay unset, so 0 == 0 holds and each evaluation of the condition reads
  // the counting texture.
  kit.setParam(cond, new DefPluginParam("result_true", static_cast<Plugin *>(in)));
  // The quad gives the rays something to hit; the test needs a real hit context for each of them.
  LumoPluginInterface *q = kit.create("TestQuad");
  kit.setVector(q, "u", Vector(1, 0, 0));
  kit.setVector(q, "v", Vector(0, 1, 0));
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  for (LumoPluginInterface *t : {clamp, cond}) {
    // Both textures share the one counter, so it restarts for each of them.
    in->evaluations = 0;
    LumoContext *first = r.hitContext(Vector(0, 0, 5), Vector(0, 0, -1));
    ASSERT_TRUE(first->hitKind);
    const AColor once = tex(t)->getTexColor(*first);
    EXPECT_EQ(in->evaluations, 1);
    // The repeated look-up must return the same colour while the counter stays at 1, which shows
    // that the result was kept.
    EXPECT_EQ(tex(t)->getTexColor(*first), once);
    EXPECT_EQ(in->evaluations, 1);
    first->releaseContext();
    // The second ray starts 0.1 further along x and still hits the quad. Only the count matters
    // here: a result carried over from the first ray would leave it at 1.
    LumoContext *second = r.hitContext(Vector(0.1f, 0, 5), Vector(0, 0, -1));
    tex(t)->getTexColor(*second);
    EXPECT_EQ(in->evaluations, 2);
    second->releaseContext();
  }
  // The render ends only after the contexts taken from it have been released.
  r.end();
}

}  // namespace
