// The shared BRDF bases: textured parameters (evalTexColor, evalTexFloat),
// the parameter rows of the reflective, glossy and anisotropic bases and the
// anisotropic base's UVW generator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lumo/uvwgen.h"
#include "materials/bsdfbase.h"
#include "materials/material.h"
#include "materials/plugindesc.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"

using namespace LmUtils;

namespace {

// Checks the shared BRDF and material bases with small stand-alone plug-ins instead of rendered
// scenes. RecordingTexture returns a fixed value and stores the ray weight it was called with,
// which shows what the evaluation helpers did to the context meanwhile. AnisoPlugin makes the
// anisotropic base concrete so its parameter rows and defaults can be read. StandardMaterial
// shades through StubBSDF, whose counter shows whether samplers are given back. The last test
// feeds one colour guard a series of good and bad colours.
class RecordingTexture : public TextureInterface, public TextureFloatInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  AColor getTexColor(LumoContext &rc) override {
    seenWeight = rc.rayWeight;
    return value;
  }
  void getTexColorBounds(AColor *, AColor *) override {}
  float getTexFloat(LumoContext &rc) override {
    seenWeight = rc.rayWeight;
    return value.color.r;
  }
  void getTexFloatBounds(float *, float *) override {}
  AColor value;
  Color seenWeight;
};

}  // namespace

TEST(TexturedParameters, BlendTheTextureByItsAlphaAndTheWeight) {
  struct Case {
    const char *what;
    bool texture;
    AColor value;
    float multiplier, weight;
    Color expected;
  };
  const Color base(0.2f, 0.4f, 0.6f);
  // The expected colours follow base x (1 - alpha x weight) + texture x multiplier x weight, with
  // alpha clamped to 0..1. The texture colour is not multiplied by alpha, so alpha -1 keeps the
  // whole base and still adds 0.5.
  const std::vector<Case> cases = {
      {"no texture", false, AColor(), 2.0f, 1.0f, base},
      {"alpha 0 (premultiplied: black) keeps the base", true, AColor(Color(0.0f), 0.0f), 2.0f, 1.0f, base},
      {"alpha 1 replaces it by texture x multiplier", true, AColor(Color(0.5f), 1.0f), 2.0f, 1.0f, Color(1.0f)},
      {"alpha above 1 counts as 1", true, AColor(Color(0.5f), 3.0f), 1.0f, 1.0f, Color(0.5f)},
      {"negative alpha counts as 0", true, AColor(Color(0.5f), -1.0f), 1.0f, 1.0f, base + Color(0.5f)},
      {"weight below 1e-12 ignores the texture", true, AColor(Color(9.0f), 1.0f), 1.0f, 1e-13f, base},
      {"weight 0.5 blends half", true, AColor(Color(1.0f), 1.0f), 1.0f, 0.5f, base * 0.5f + Color(0.5f)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RecordingTexture tex;
    tex.value = c.value;
    LumoContext rc;
    // Three different channels, so that a weight restored as a grey or with swapped channels would
    // be noticed.
    rc.rayWeight = Color(0.5f, 1.0f, 2.0f);
    const Color got = evalTexColor(rc, c.texture ? &tex : nullptr, base, c.multiplier, c.weight);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-6f);
    EXPECT_EQ(rc.rayWeight, Color(0.5f, 1.0f, 2.0f));  // restored
    // Below the threshold there is no texture lookup to check, so seenWeight is compared only from
    // 1e-12 up.
    if (c.texture && c.weight >= 1e-12f) {
      EXPECT_EQ(tex.seenWeight, Color(0.5f, 1.0f, 2.0f) * c.weight);  // scaled while evaluating
    }
  }
  RecordingTexture tex;
  tex.value = AColor(Color(0.25f), 1.0f);
  LumoContext rc;
  EXPECT_FLOAT_EQ(evalTexFloat(rc, nullptr, 0.7f, 2.0f, 1.0f), 0.7f);
  EXPECT_FLOAT_EQ(evalTexFloat(rc, &tex, 0.7f, 2.0f, 1.0f), 0.5f);
  // Half the base plus half the scaled texture: 0.7 x 0.5 + 0.25 x 2 x 0.5 = 0.35 + 0.25 = 0.6.
  EXPECT_FLOAT_EQ(evalTexFloat(rc, &tex, 0.7f, 2.0f, 0.5f), 0.6f);
  EXPECT_FLOAT_EQ(evalTexFloat(rc, &tex, 0.7f, 2.0f, 0.0f), 0.7f);
}

namespace {

// Supplies the one method the base needs to be instantiated. The sampler is set up black, since
// the test reads parameters and interfaces and never shades.
class AnisoPlugin : public BRDFAnisoGlossyReflectiveBase<LightBSDF> {
 public:
  explicit AnisoPlugin(LumoPluginDesc *desc) : BRDFAnisoGlossyReflectiveBase(desc) {}
  void initSampler(LumoContext &rc, LightBSDF &s, int) override { s.init(rc, Color(0.0f), Color(0.0f), 0); }
};

}  // namespace

TEST(BRDFBases, ParameterRowsInOrderAndTheAnisotropyGenerator) {
  PluginDescList list;
  // Constructing the descriptor is enough to register it: the count is 1 with no further call on
  // the list.
  TypeDesc<AnisoPlugin> desc(list, 0x7FFF0001, "AnisoProbe", EXT_BSDF, AnisoPlugin::addParams);
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(desc.supportsInterface(EXT_BSDF), 1);
  EXPECT_EQ(desc.supportsInterface(EXT_MATERIAL), 0);
  LumoParameterListDesc &rows = *desc.getParamListDesc();
  // The order is part of the check, as rows are compared by index: the reflective rows run up to
  // trace_reflections, the glossy ones up to subdivs and the anisotropic ones follow.
  const std::vector<std::string> names = {
      "color", "color_tex", "color_tex_mult", "transparency", "transparency_tex", "transparency_tex_mult", "cutoff",
      "back_side", "trace_reflections", "hilightGlossiness", "hilightGlossiness_tex", "hilightGlossiness_tex_mult",
      "reflectionGlossiness", "reflectionGlossiness_tex", "reflectionGlossiness_tex_mult", "subdivs", "anisotropy",
      "anisotropy_uvwgen", "anisotropy_rotation"};
  // An ASSERT, because the loop below indexes names by row number and would read past its end if
  // there were more rows.
  ASSERT_EQ(rows.getNumRows(), int(names.size()));
  for (int i = 0; i < rows.getNumRows(); ++i) {
    LumoParamRowInfo info;
    rows.getRowInfo(i, info);
    EXPECT_EQ(info.name, names[size_t(i)]);
    EXPECT_EQ(info.count, kParamSingle);
  }
  LumoParamRowInfo info;
  rows.getRowInfo(rows.findRow("anisotropy"), info);
  EXPECT_STREQ(info.description, "Reflection anisotropy in the range (-1, 1)");
  rows.getRowInfo(rows.findRow("anisotropy_uvwgen"), info);
  EXPECT_EQ(info.interfaceID, EXT_UVWGEN);

  AnisoPlugin plugin(&desc);
  // Defaults once the bound fields are refreshed.
  plugin.frameBegin(nullptr);
  EXPECT_EQ(plugin.reflective.color, Color(1.0f));
  EXPECT_FLOAT_EQ(plugin.reflective.cutoff, 0.01f);
  EXPECT_EQ(plugin.reflective.trace_reflections, 1);
  EXPECT_FLOAT_EQ(plugin.glossy.reflectionGlossiness, 0.8f);
  EXPECT_EQ(plugin.glossy.subdivs, 8);
  EXPECT_EQ(plugin.uvwgen, nullptr);
  TestKit::FixedUVWGen gen;
  // The generator arrives as a parameter; the field uvwgen is read only after another frameBegin,
  // which carries parameter values into the bound fields.
  DefPluginParam param("anisotropy_uvwgen", &gen);
  ASSERT_EQ(plugin.setParameter(&param), 1);
  plugin.frameBegin(nullptr);
  // The cast matters: with several base classes, the interface part of an object can lie at
  // another address than the object itself.
  EXPECT_EQ(plugin.uvwgen, static_cast<UVWGenInterface *>(&gen));
  // A BRDF plug-in answers its BSDF part and its plug-in part.
  EXPECT_EQ(plugin.getInterface(EXT_BSDF), static_cast<BSDFInterface *>(&plugin));
  EXPECT_EQ(plugin.getInterface(EXT_LUMO_PLUGIN), static_cast<LumoPluginInterface *>(&plugin));
  // This ID differs from EXT_BSDF only above the low 32 bits, so a comparison cut down to 32 bits
  // would wrongly accept it.
  EXPECT_EQ(plugin.getInterface(EXT_BSDF | (1ull << 32)), nullptr);
  // desc is declared after list and therefore destroyed before it; the list is emptied while its
  // entry still exists.
  list.clear();
}

namespace {

// A BSDF that hands out one self-illumination sampler (or none).
class StubBSDF : public BSDFInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  BSDFSampler *newBSDF(LumoContext &rc, int) override {
    // Stands for a BSDF that has nothing to shade. The counter is not touched, so no deleteBSDF
    // call is due for a null answer.
    if (!answer) return nullptr;
    ++out;
    sampler.init(rc, Color(1, 2, 3), transparency, 0);
    return &sampler;
  }
  void deleteBSDF(LumoContext &, BSDFSampler *s) override {
    // Only the stub's own sampler counts as returned; a foreign pointer would leave out above 0
    // and fail the test.
    if (s == &sampler) --out;
  }
  // One object serves all calls and is initialised anew by each newBSDF, so a changed transparency
  // takes effect at the next shade.
  LightBSDF sampler;
  Color transparency;
  bool answer = true;
  // Samplers handed out and not yet given back; it has to be 0 again after each shade.
  int out = 0;
};

// A material that shades through its BSDF the standard way.
class StandardMaterial : public LumoMaterial {
 public:
  explicit StandardMaterial(LumoPluginDesc *desc) : LumoMaterial(desc) {}
  BSDFSampler *newBSDF(LumoContext &rc, int flags) override { return bsdf->newBSDF(rc, flags); }
  void deleteBSDF(LumoContext &rc, BSDFSampler *s) override { bsdf->deleteBSDF(rc, s); }
  void shade(LumoContext &rc) override { shadeStandard(rc); }
  StubBSDF *bsdf = nullptr;
};

}  // namespace

TEST(MaterialBase, StandardShadingAndInterfaces) {
  PluginDescList list;
  TypeDesc<StandardMaterial> desc(list, 0x7FFF0002, "StandardProbe", EXT_MATERIAL, nullptr);
  EXPECT_EQ(desc.getParamListDesc(), nullptr);
  StandardMaterial m(&desc);
  EXPECT_EQ(m.getParamList(), nullptr);  // a type without parameters has no list
  EXPECT_EQ(m.getInterface(EXT_MATERIAL), static_cast<MaterialInterface *>(&m));
  EXPECT_EQ(m.getInterface(EXT_BSDF), static_cast<BSDFInterface *>(&m));
  EXPECT_EQ(m.getInterface(EXT_LUMO_PLUGIN), static_cast<LumoPluginInterface *>(&m));
  EXPECT_EQ(m.getInterface(EXT_MATERIAL | (1ull << 32)), nullptr);
  StubBSDF bsdf;
  m.bsdf = &bsdf;
  LumoContext rc;
  EXPECT_EQ(m.getSurfaceTag(rc), 0);

  // Shadow rays: the shadow result of the sampler's transparency.
  bsdf.transparency = Color(0.25f, 1.5f, 0.0f);
  rc.rayFlags = RAYFLAG_SHADOW;
  m.shade(rc);
  EXPECT_EQ(rc.result.color, Color(0.0f));
  EXPECT_EQ(rc.result.transparency, Color(0.25f, 1.5f, 0.0f));
  // Alpha is 1 - transparency, floored at 0: 0.25 gives 0.75, 1.5 gives 0 and 0 gives 1. The
  // transparency itself keeps its 1.5.
  EXPECT_EQ(rc.result.alpha, Color(0.75f, 0.0f, 1.0f));
  EXPECT_EQ(rc.result.alphaTransparency, Color(0.25f, 1.5f, 0.0f));
  EXPECT_EQ(bsdf.out, 0);
  // Other rays: what the sampler traces forward plus the direct light.
  bsdf.transparency = Color(0.5f);
  rc.rayFlags = RAYFLAG_COLOR;
  m.shade(rc);
  // The emission (1, 2, 3) is scaled by 1 - 0.5, the part the layer does not let through.
  EXPECT_EQ(rc.result.color, Color(0.5f, 1.0f, 1.5f));
  EXPECT_EQ(bsdf.out, 0);
  // No sampler: the result stays as it was.
  bsdf.answer = false;
  // A marker value none of the earlier results contain; it is exact in binary, so the comparisons
  // for equality hold if nothing was written.
  rc.result.color = rc.result.transparency = rc.result.alpha = rc.result.alphaTransparency = Color(0.375f);
  m.shade(rc);
  EXPECT_EQ(rc.result.color, Color(0.375f));
  EXPECT_EQ(rc.result.alpha, Color(0.375f));
  list.clear();
}

// The guard leaves finite colours that are not negative alone (zeros of
// either sign, the largest and the smallest floats among them) and puts 0
// in every channel that is negative, infinite or not a number; the first
// bad colour marks the guard as having warned.
TEST(InvalidColorGuard, RepairsOnlyChannelsThatAreNotFiniteOrAreNegative) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float big = std::numeric_limits<float>::max(), tiny = std::numeric_limits<float>::denorm_min();
  struct Case {
    Color in, out;
  } cases[] = {
      {Color(0.5f, 1.0f, 2.0f), Color(0.5f, 1.0f, 2.0f)},
      {Color(0.0f, -0.0f, big), Color(0.0f, -0.0f, big)},
      {Color(tiny, 1e30f, 0.0f), Color(tiny, 1e30f, 0.0f)},
      {Color(-tiny, 1.0f, 1.0f), Color(0.0f, 1.0f, 1.0f)},
      {Color(1.0f, inf, 1.0f), Color(1.0f, 0.0f, 1.0f)},
      {Color(1.0f, 1.0f, -inf), Color(1.0f, 1.0f, 0.0f)},
      {Color(nan, -2.0f, 3.0f), Color(0.0f, 0.0f, 3.0f)},
  };
  LumoContext rc;
  // One guard takes all the cases in turn, so its warned state carries over. The good colours come
  // first to show that they do not set it.
  InvalidColorGuard guard;
  bool bad = false;
  for (const Case &c : cases) {
    Color color = c.in;
    guard.check(rc, "m", color);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(color[i], c.out[i]) << c.in.r << " " << c.in.g << " " << c.in.b;
      // 0.0 and -0.0 compare equal, so the sign bit is checked separately: a kept -0.0 must stay
      // negative and a repaired channel must become +0.0.
      EXPECT_EQ(std::signbit(color[i]), std::signbit(c.out[i]));
    }
    // Accumulates over the cases like the flag in the guard: from the first colour that needs a
    // repair on, hasWarned has to stay set.
    bad = bad || !(c.in.r == c.out.r && c.in.g == c.out.g && c.in.b == c.out.b) || std::isnan(c.in.r);
    EXPECT_EQ(guard.hasWarned() != 0, bad);
  }
}
