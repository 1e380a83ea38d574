// The glass samplers at single hits: the refracted direction (Snell's law,
// total internal reflection, the depth limits), coloured shadows and alpha,
// and the frosted glass's scattered rays.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/dmc.h"
#include "materials/refractdir.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

// The sine of the angle between a unit direction and the normal's line.
float sineTo(const Vector &dir, const Vector &n) { return cross(dir, n).length(); }

// Holds what the glass tests share: a kit with the glass plug-ins and one bare plane. The tests
// call the BSDF interface at a single hit instead of rendering an image, so the plane needs no
// material; samplers come straight from the glass plug-in.
class GlassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kit.load("BRDFGlass"));
    ASSERT_TRUE(kit.loadTestPlugins());
    ASSERT_NE(kit.create("TestPlane"), nullptr);  // z = 0, normal +z
  }
  // The cast holds only for a plug-in that answers to EXT_BSDF with a BSDFInterface, so pass glass
  // plug-ins here, not the plane.
  static BSDFInterface *bsdfOf(LumoPluginInterface *p) {
    return static_cast<BSDFInterface *>(Kit::pluginOf(p)->getInterface(EXT_BSDF));
  }
  Kit kit;
};

}  // namespace

TEST(RefractDir, SnellsLawTotalReflectionAndTheNormalLine) {
  const Vector n(0, 0, 1);
  // 1.0471976 is 60 degrees in radians, so s60 is about 0.8660 and s45 about 0.7071.
  const float s60 = std::sin(1.0471976f), c60 = 0.5f, s45 = std::sqrt(0.5f);
  struct Case {
    const char *what;
    Vector d;
    float eta;
    int tir;
    float sine;     // of the result against the normal line
    float zSign;    // the side the result goes to
  };
  // Entering divides the sine by eta and leaving multiplies it: 0.8660 / 1.55 = 0.5587 going in,
  // 0.5 * 1.55 = 0.775 coming out. At 45 degrees from inside, 0.7071 * 1.55 = 1.096 exceeds 1,
  // hence total reflection. The last case also exceeds 1 (0.8660 / 0.5 = 1.732), but on entry the
  // sine is held at 0.95 and tir stays 0.
  const std::vector<Case> cases = {
      {"along the normal from outside", Vector(0, 0, -1), 1.55f, 0, 0.0f, -1},
      {"along the normal from inside", Vector(0, 0, 1), 1.55f, 0, 0.0f, 1},
      {"entering at 60 degrees", Vector(s60, 0, -c60), 1.55f, 0, s60 / 1.55f, -1},
      {"leaving at 30 degrees", Vector(0.5f, 0, std::sqrt(0.75f)), 1.55f, 0, 0.5f * 1.55f, 1},
      {"leaving at 45 degrees: total reflection", Vector(s45, 0, s45), 1.55f, 1, s45, -1},
      {"entering a thinner medium beyond the limit", Vector(s60, 0, -c60), 0.5f, 0, 0.95f, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Vector out;
    // Neither 0 nor 1, so a call that leaves tir unwritten fails in all the cases.
    int tir = -1;
    computeRefractDir(out, c.d, n, c.eta, tir);
    EXPECT_EQ(tir, c.tir);
    EXPECT_NEAR(out.length(), 1.0f, 1e-6f);
    EXPECT_NEAR(sineTo(out, n), c.sine, 1e-5f);
    EXPECT_GT(out.z * c.zSign, 0.0f);
    // Along the normal there is no sideways part, so x has no sign to check.
    if (c.sine > 0.0f) {
      EXPECT_GT(out.x, 0.0f);  // bent in the plane of incidence, forwards
    }
    if (c.tir) {
      EXPECT_EQ(out, Vector(c.d.x, c.d.y, -c.d.z));
    }
  }
  // Checks the table's own arithmetic against a written-out number; computeRefractDir is not
  // involved.
  EXPECT_NEAR(sineTo(Vector(s60, 0, -c60), n) / 1.55f, 0.559f, 5e-4f);
}

TEST_F(GlassTest, ClearGlassRefractsReflectsAtTheLimitAndStopsAtTheDepthLimits) {
  const float s60 = std::sin(1.0471976f), s45 = std::sqrt(0.5f);
  struct Case {
    const char *what;
    Vector d;
    float ior;
    int depth;  // -1: as the hit left it
    bool spawns;
    float sine;
    bool below;  // the new ray goes below the plane
  };
  // Rays from above end up below by passing through, the one leaving at 45 degrees by being
  // mirrored back down. At depth 20 the expected sine is s60 instead of 0.5587, which shows that
  // the ray went on unbent.
  const std::vector<Case> cases = {
      {"normal incidence passes straight", Vector(0, 0, -1), 1.55f, -1, true, 0.0f, true},
      {"60 degrees into ior 1.55", Vector(s60, 0, -0.5f), 1.55f, -1, true, 0.5587f, true},
      {"leaving at 45 degrees: the mirror ray", Vector(s45, 0, s45), 1.55f, -1, true, s45, true},
      {"ior 0.5 entering at 60 degrees bends to 0.95", Vector(s60, 0, -0.5f), 0.5f, -1, true, 0.95f, true},
      {"at the renderer's maximum depth: straight on", Vector(s60, 0, -0.5f), 1.55f, 20, true, s60, true},
      {"trace depth 150 spawns nothing", Vector(0, 0, -1), 1.55f, 150, false, 0.0f, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *glass = kit.create("BRDFGlass");
    kit.setFloat(glass, "ior", c.ior);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    // Starting at -2d and going along d, the ray meets the plane at the origin. A d with positive
    // z therefore starts under the plane and hits its back.
    LumoContext *rc = r.hitContext(-c.d * 2.0f, c.d);
    ASSERT_NE(rc->hitKind, HITKIND_NONE);
    // Set before newBSDF, so that the sampler sees the changed depth both when it is made and when
    // it is asked for a ray.
    if (c.depth >= 0) rc->rayDepth = c.depth;
    BSDFSampler *s = bsdfOf(glass)->newBSDF(*rc, 0);
    BRDFSampler *b = s->getBRDF(hitSide(*rc));
    ASSERT_NE(b, nullptr);
    // Zero samples does not mean no ray: the clear glass still hands out one context, whose setup
    // returns the full weight 1.
    EXPECT_EQ(b->getNumSamples(*rc, 1), 0);
    int id = 12345;
    LumoContext *nrc = b->getNewContext(*rc, id, 1);
    EXPECT_EQ(nrc != nullptr, c.spawns);
    if (nrc) {
      EXPECT_EQ(id, 12345);  // not written
      EXPECT_EQ(nrc->rayKind, 1);
      // Both bits of the mask must be set; other flags may be set as well.
      EXPECT_EQ(nrc->rayFlags & 0x8004, 0x8004);
      EXPECT_EQ(nrc->density, DENSITY_CERTAIN);
      EXPECT_EQ(b->setupContext(*rc, *nrc, 0.5f, 0), 1.0f);
      // The sine gives the angle to the normal's line but not the side, so the sign of z is
      // compared separately.
      EXPECT_NEAR(sineTo(nrc->unitDir, Vector(0, 0, 1)), c.sine, 2e-4f);
      EXPECT_EQ(nrc->unitDir.z < 0.0f, c.below);
      EXPECT_EQ(nrc->rayOrigin, rc->hit.point);
      EXPECT_EQ(nrc->tMin, 0.0);
      nrc->releaseContext();
    }
    EXPECT_EQ(b->getRenderChannels(), &RenderChannelsInfo::refractChannels);
    // The new context goes first, then the sampler, and last the hit context that both were
    // obtained from.
    bsdfOf(glass)->deleteBSDF(*rc, s);
    rc->releaseContext();
  }
}

TEST_F(GlassTest, ShadowsAlphaAndTheLightThatPasses) {
  const Color colour(0.8f, 0.5f, 0.2f), transp(0.25f);
  // 0.75 is 1 minus the transparency of 0.25, which makes the filter (0.6, 0.375, 0.15).
  const Color filter = colour * Color(0.75f);
  struct Case {
    const char *what;
    bool affectShadows, affectAlpha, backHit;
    int rayFlags;
    Color seen, opacity, lightMult;
  };
  // Three different eighths: exact in floating point and unlike the other expected opacities, so
  // an exact comparison proves that the offered value was passed through.
  const Color offered(0.125f, 0.375f, 0.625f);
  // The filter is expected where affect_shadows meets a shadow ray, and the offered opacity where
  // affect_alpha meets a ray without the GI flag. The remaining cases fall back to the plain
  // transparency and its complement.
  const std::vector<Case> cases = {
      {"camera ray", false, false, false, RAYFLAG_COLOR, transp, Color(0.75f), transp},
      {"shadow ray, shadows unaffected", false, false, false, RAYFLAG_SHADOW, transp, Color(0.75f), transp},
      {"shadow ray sees the filter", true, false, false, RAYFLAG_SHADOW, filter, Color::whiteComplement(filter), filter},
      {"shadow ray from behind sees the filter", true, false, true, RAYFLAG_SHADOW, filter,
       Color::whiteComplement(filter), filter},
      {"camera ray with affect_shadows", true, false, false, RAYFLAG_COLOR, transp, Color(0.75f), transp},
      {"affect_alpha takes the offered opacity", false, true, false, RAYFLAG_COLOR, transp, offered, transp},
      {"affect_alpha does not reach GI rays", false, true, false, RAYFLAG_COLOR | RAYFLAG_GI, transp, Color(0.75f),
       transp},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *glass = kit.create("BRDFGlass");
    kit.setColor(glass, "color", colour);
    kit.setColor(glass, "transparency", transp);
    kit.setBool(glass, "affect_shadows", c.affectShadows);
    kit.setBool(glass, "affect_alpha", c.affectAlpha);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    const Vector d(0, 0, c.backHit ? 1.0f : -1.0f);
    LumoContext *rc = r.hitContext(-d * 2.0f, d, c.rayFlags);
    BSDFSampler *s = bsdfOf(glass)->newBSDF(*rc, 0);
    // Glass answers whichever side the ray comes from.
    ASSERT_NE(s->getBRDF(BSDF_SIDE_FRONT), nullptr);
    ASSERT_EQ(s->getBRDF(BSDF_SIDE_BACK), s->getBRDF(BSDF_SIDE_FRONT));
    BRDFSampler *b = s->getBRDF(hitSide(*rc));
    EXPECT_EQ(b->getTransparency(*rc), c.seen);
    EXPECT_EQ(s->getBSDFTransparency(*rc), c.seen);
    EXPECT_EQ(b->getOpacity(*rc, offered), c.opacity);
    // getLightMult changes its argument in place. Starting from white, what remains is the
    // multiplier itself, while the black return value means that the glass adds no light of its
    // own.
    Color m(1.0f);
    EXPECT_EQ(b->getLightMult(m), Color(0.0f));
    EXPECT_EQ(m, c.lightMult);
    // Different starting values show that eval scales both lights: 1 becomes 0.25 and 2 becomes
    // 0.5. The factor is the plain transparency even in the cases where shadow rays see the
    // filter.
    Color light(1.0f), lightU(2.0f);
    EXPECT_EQ(b->eval(*rc, Vector(0, 0, 1), light, lightU, 1.0f, 3), Color(0.0f));
    EXPECT_EQ(light, transp);
    EXPECT_EQ(lightU, transp * 2.0f);
    bsdfOf(glass)->deleteBSDF(*rc, s);
    rc->releaseContext();
  }
  // No refraction rays when switched off, too faint or with refraction off.
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    LumoPluginInterface *glass = kit.create("BRDFGlass");
    if (k == 0) kit.setBool(glass, "trace_refractions", false);
    if (k == 1) kit.setFloat(glass, "cutoff", 0.5f);
    TestRender r(kit);
    // Changed before begin(), like the plug-in's parameters, so that the setting is in place when
    // the render starts.
    if (k == 2) r.sd.params.options.mtl_reflectionRefraction = 0;
    ASSERT_EQ(r.begin(), 1);
    LumoContext *rc = r.hitContext(Vector(0, 0, 1), Vector(0, 0, -1));
    // The weight equals the cutoff of 0.5, and already no ray is expected.
    if (k == 1) rc->rayWeight = Color(0.5f);
    BSDFSampler *s = bsdfOf(glass)->newBSDF(*rc, 0);
    int id = 0;
    EXPECT_EQ(s->getBRDF(BSDF_SIDE_FRONT)->getNewContext(*rc, id, 1), nullptr);
    bsdfOf(glass)->deleteBSDF(*rc, s);
    rc->releaseContext();
  }
}

TEST_F(GlassTest, FrostedGlassScattersAroundTheRefractedRayAndNeverBack) {
  const float s60 = std::sin(1.0471976f), s45 = std::sqrt(0.5f);
  const Vector d60(s60, 0, -0.5f);
  Vector clear;
  int tir = 0;
  // The unscattered direction at ior 1.55, used as the lobe's centre below and as the exact answer
  // for the sharp glass at the end.
  computeRefractDir(clear, d60, Vector(0, 0, 1), 1.55f, tir);
  struct Case {
    const char *what;
    float ior, glossiness;
    Vector centre;       // the mean direction of the rays
    float minCos;        // of the mean against the centre
    bool someRefused;
  };
  // d60 runs only 30 degrees below the surface, so a wide lobe around it reaches above the plane
  // and loses those directions. The cut pulls the mean away from d60, hence the loose bound of 0.5
  // (60 degrees) against 0.99 (about 8 degrees).
  const std::vector<Case> cases = {
      {"refracted through scattered normals", 1.55f, 0.8f, clear, 0.99f, false},
      {"ior 1: a lobe around the ray itself", 1.0f, 0.8f, d60, 0.99f, false},
      {"ior 1, a wide lobe: directions back out are refused", 1.0f, 0.0f, d60, 0.5f, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *glass = kit.create("BRDFGlassGlossy");
    kit.setFloat(glass, "ior", c.ior);
    kit.setFloat(glass, "glossiness", c.glossiness);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    LumoContext *rc = r.hitContext(-d60 * 2.0f, d60);
    BSDFSampler *s = bsdfOf(glass)->newBSDF(*rc, 0);
    BRDFSampler *b = s->getBRDF(BSDF_SIDE_FRONT);
    int id = 0;
    LumoContext *nrc = b->getNewContext(*rc, id, 1);
    ASSERT_NE(nrc, nullptr);
    EXPECT_EQ(nrc->rayKind, 2);
    EXPECT_EQ(b->getNumSamples(*rc, 1), 64);
    Vector sum;
    int refused = 0;
    // Far more draws than the 64 the sampler asks for, to steady the mean and to give a refusal
    // ample chance to appear.
    const int N = 1024;
    dmcBeginLoop(*rc, *rc, 77);
    for (int k = 0; k < N; ++k) {
      dmcSetSample(*rc, k);
      // One context serves all the draws, its direction being set anew each time. A return of 0
      // marks a refused draw, which must stay out of the sum and the direction checks.
      if (b->setupContext(*rc, *nrc, getDMCParam(*rc, 0), k) == 0.0f) {
        ++refused;
        continue;
      }
      ASSERT_LT(nrc->unitDir.z, 0.0f);  // through the surface
      ASSERT_NEAR(nrc->unitDir.length(), 1.0f, 1e-5f);
      sum = sum + nrc->unitDir;
    }
    EXPECT_EQ(refused > 0, c.someRefused) << refused;
    EXPECT_GT(dot(normalize(sum), c.centre), c.minCos);
    nrc->releaseContext();
    bsdfOf(glass)->deleteBSDF(*rc, s);
    rc->releaseContext();
  }

  // Total internal reflection asks for no samples and reflects; the pooled
  // sampler then serves a refracting hit with its full sample count, even
  // when asked for it before its new context.
  LumoPluginInterface *glass = kit.create("BRDFGlassGlossy");
  // The ior is left at its default, and total reflection at 45 degrees needs it above 1.414.
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  const Vector up(s45, 0, s45);
  LumoContext *rc = r.hitContext(-up * 2.0f, up);
  BSDFSampler *s = bsdfOf(glass)->newBSDF(*rc, 0);
  BRDFSampler *b = s->getBRDF(hitSide(*rc));
  int id = 0;
  LumoContext *nrc = b->getNewContext(*rc, id, 1);
  ASSERT_NE(nrc, nullptr);
  EXPECT_EQ(b->getNumSamples(*rc, 1), 0);
  EXPECT_EQ(b->setupContext(*rc, *nrc, 0.3f, 0), 1.0f);
  EXPECT_NEAR(nrc->unitDir.z, -s45, 1e-6f);
  nrc->releaseContext();
  bsdfOf(glass)->deleteBSDF(*rc, s);
  rc->releaseContext();
  rc = r.hitContext(-d60 * 2.0f, d60);
  BSDFSampler *again = bsdfOf(glass)->newBSDF(*rc, 0);
  // The deleted sampler comes back at the same address, so the zero sample count of the total
  // reflection would show up here if newBSDF did not reset it. s serves just for the comparison.
  EXPECT_EQ(again, s);
  EXPECT_EQ(again->getBRDF(BSDF_SIDE_FRONT)->getNumSamples(*rc, 1), 64);
  bsdfOf(glass)->deleteBSDF(*rc, again);
  rc->releaseContext();

  // Glossiness above 0.9999: no samples, the clear glass's ray.
  LumoPluginInterface *sharp = kit.create("BRDFGlassGlossy");
  kit.setFloat(sharp, "glossiness", 0.99995f);
  // This plug-in was created after r had begun, so it gets a render of its own, begun once its
  // glossiness is set.
  TestRender r2(kit);
  ASSERT_EQ(r2.begin(), 1);
  rc = r2.hitContext(-d60 * 2.0f, d60);
  s = bsdfOf(sharp)->newBSDF(*rc, 0);
  b = s->getBRDF(BSDF_SIDE_FRONT);
  nrc = b->getNewContext(*rc, id, 1);
  ASSERT_NE(nrc, nullptr);
  EXPECT_EQ(b->getNumSamples(*rc, 1), 0);
  EXPECT_EQ(b->setupContext(*rc, *nrc, 0.3f, 0), 1.0f);
  // clear was computed for 1.55 and this glass's ior is not set, so the check also relies on that
  // default.
  EXPECT_NEAR(dot(nrc->unitDir, clear), 1.0f, 1e-6f);
  nrc->releaseContext();
  bsdfOf(sharp)->deleteBSDF(*rc, s);
  rc->releaseContext();
}
