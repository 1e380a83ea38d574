// BRDF samplers at single hits: the diffuse sampler's directions and
// densities, the reflective set-up rule (through the mirror), the
// self-illumination layer, the layered BRDF's stack and the materials'
// results for shadow rays, missing BRDFs and invalid colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/dmc.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

// Places a ray on a plane, asks a BRDF plug-in for its sampler at that hit and compares what the
// sampler returns with worked-out values, mostly from tables of cases. The fixture loads the
// plug-ins and creates the plane afresh for each test. A test sets parameters, begins a
// TestRender, makes a hit context and then a sampler. Clean-up runs the other way: child contexts
// and samplers go back before the hit context they were made for. The later tests shade through
// whole materials and watch results, warnings and frame times.
class SamplerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"BRDFDiffuse", "BRDFMirror", "BRDFLight", "BRDFLayered", "MtlLayeredBRDF", "MtlSingleBRDF"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
    plane = kit.create("TestPlane");
    ASSERT_NE(plane, nullptr);
  }
  static BSDFInterface *bsdfOf(LumoPluginInterface *p) {
    return static_cast<BSDFInterface *>(Kit::pluginOf(p)->getInterface(EXT_BSDF));
  }
  static MaterialInterface *materialOf(LumoPluginInterface *p) {
    return static_cast<MaterialInterface *>(Kit::pluginOf(p)->getInterface(EXT_MATERIAL));
  }
  // A hit on the plane z = 0 from above (front) or below (back).
  static LumoContext *planeHit(TestRender &r, bool back, int flags = RAYFLAG_COLOR) {
    return back ? r.hitContext(Vector(0.1f, 0.2f, -1), Vector(0, 0, 1), flags)
                : r.hitContext(Vector(0.1f, 0.2f, 1), Vector(0, 0, -1), flags);
  }
  static void expectColor(const Color &a, const Color &b, float tol = 1e-5f) {
    // A NaN channel fails as well, since no comparison with NaN holds.
    EXPECT_NEAR(a.r, b.r, tol);
    EXPECT_NEAR(a.g, b.g, tol);
    EXPECT_NEAR(a.b, b.b, tol);
  }

  Kit kit;
  LumoPluginInterface *plane = nullptr;
};

}  // namespace

TEST_F(SamplerTest, DiffuseDirectionsFollowTwoCosThetaAndEvalAgreesWithTheDensity) {
  // A tilted normal, so that directions built around a fixed axis instead of the normal would
  // fail.
  const Vector n = normalize(Vector(1, 2, 3));
  kit.setVector(plane, "normal", n);
  LumoPluginInterface *d = kit.create("BRDFDiffuse");
  const Color albedo(0.8f, 0.6f, 0.4f);
  kit.setColor(d, "color", albedo);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  // The ray starts three units out along the normal and runs straight back, so it meets the plane
  // head-on at the origin.
  LumoContext *rc = r.hitContext(n * 3.0f, -n);
  ASSERT_NE(rc->hitKind, HITKIND_NONE);
  BSDFSampler *s = bsdfOf(d)->newBSDF(*rc, 0);
  ASSERT_NE(s, nullptr);
  BRDFSampler *b = s->getBRDF(BSDF_SIDE_FRONT);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(s->getBRDF(BSDF_SIDE_BACK), nullptr);
  int id = 0;
  LumoContext *nrc = b->getNewContext(*rc, id, 1);
  ASSERT_NE(nrc, nullptr);
  EXPECT_EQ(id, int(0x894032AC));
  // With white incoming weight and no transparency, the child ray carries the plain albedo.
  expectColor(nrc->rayWeight, albedo);

  const int N = 4096, B = 16;
  std::vector<int> cos2(B, 0), phi(B, 0);
  Vector u, v;
  // u and v span the surface, perpendicular to n and to each other. The cross product with z works
  // because n is not parallel to z.
  u = normalize(cross(n, Vector(0, 0, 1)));
  v = cross(n, u);
  // The id filled in by getNewContext opens the sample loop; dmcSetSample then has to select point
  // k before getDMCParam is read for it.
  dmcBeginLoop(*rc, *rc, id);
  for (int k = 0; k < N; ++k) {
    dmcSetSample(*rc, k);
    ASSERT_EQ(b->setupContext(*rc, *nrc, getDMCParam(*rc, 0), k), 1.0f);
    const Vector dir = nrc->unitDir;
    const float c = dot(dir, n);
    ASSERT_GE(c, 0.0f);
    // The density is relative to a uniform hemisphere: 2 straight up, 1 at 60 degrees and 0 at the
    // horizon.
    EXPECT_NEAR(nrc->density, 2.0f * c, 1e-4f);
    // Bins are equal steps of the squared cosine: 0.5 falls into bin 8. A cosine of exactly 1
    // would give 16, one past the end, hence the min.
    ++cos2[std::min(B - 1, int(c * c * B))];
    // atan2 yields -pi to pi; adding pi moves the angle to 0 to 2 pi so that it can index a bin,
    // with the upper end clamped like above.
    const float a = std::atan2(dot(dir, v), dot(dir, u)) + 3.14159265f;
    ++phi[std::min(B - 1, int(a / (2 * 3.14159265f) * B))];
    // Unweighted (no GI): eval = filter x light x 0.5 x density.
    Color light(1.0f), lightU(1.0f);
    const Color e = b->eval(*rc, dir, light, lightU, DENSITY_CERTAIN, BRDF_COMPONENT_DIFFUSE);
    // Half the density is the cosine: at 60 degrees the density is 1 and the result half the
    // albedo.
    expectColor(e, albedo * (0.5f * nrc->density), 1e-5f);
  }
  // cos^2(theta) and phi are uniform for a density of 2 cos(theta); chi^2
  // with 15 degrees of freedom stays below 37.7 but for one run in 1000.
  auto chi2 = [&](const std::vector<int> &h) {
    // Each of the 16 bins should hold 4096 / 16 = 256 samples; the sum grows with the squared
    // distance from that.
    double x = 0, e = double(N) / B;
    for (int c : h) x += (c - e) * (c - e) / e;
    return x;
  };
  EXPECT_LT(chi2(cos2), 37.7);
  EXPECT_LT(chi2(phi), 37.7);
  // The child context goes first, then the sampler, and the hit both were made from goes last.
  nrc->releaseContext();
  bsdfOf(d)->deleteBSDF(*rc, s);
  rc->releaseContext();
}

TEST_F(SamplerTest, DiffuseEvalPassesTheTransparencyToWhatLiesBeneath) {
  LumoPluginInterface *d = kit.create("BRDFDiffuse");
  kit.setColor(d, "color", Color(1.0f));
  kit.setColor(d, "transparency", Color(0.25f, 0.5f, 1.0f));
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = planeHit(r, false);
  BSDFSampler *s = bsdfOf(d)->newBSDF(*rc, 0);
  BRDFSampler *b = s->getBRDF(BSDF_SIDE_FRONT);
  struct Case {
    const char *what;
    Vector dir;
    int flags;
    Color expected;
  };
  const float c45 = std::sqrt(0.5f);
  // The white colour times 1 - transparency: 1 - 0.25 = 0.75, 1 - 0.5 = 0.5 and 1 - 1 = 0.
  const Color filter(0.75f, 0.5f, 0.0f);
  const std::vector<Case> cases = {
      {"straight above", Vector(0, 0, 1), 1, filter},
      {"at 45 degrees", Vector(c45, 0, c45), 1, filter * c45},
      {"below the surface", Vector(0, 0, -1), 1, Color(0.0f)},
      {"specular component only", Vector(0, 0, 1), 2, Color(0.0f)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Two different starting values show which light is used for what: the result takes the first
    // one, while both are filtered separately on their way down.
    Color light(2.0f), lightU(4.0f);
    // At 45 degrees the red channel is 0.75 x 0.707 x 2, about 1.06.
    expectColor(b->eval(*rc, c.dir, light, lightU, DENSITY_CERTAIN, c.flags), c.expected * 2.0f);
    // 2 x 0.25 = 0.5 in red, and this holds for each case: even a direction below the surface or a
    // request for the other component must dim the light for the layers beneath.
    expectColor(light, Color(0.5f, 1.0f, 2.0f));
    expectColor(lightU, Color(1.0f, 2.0f, 4.0f));
  }
  // The argument works both ways: it enters as the share of light reaching this layer and leaves
  // as the share passed on beneath it.
  Color m(1.0f);
  expectColor(b->getDiffuseColor(m), filter);
  expectColor(m, Color(0.25f, 0.5f, 1.0f));
  expectColor(b->getTransparency(*rc), Color(0.25f, 0.5f, 1.0f));
  bsdfOf(d)->deleteBSDF(*rc, s);
  rc->releaseContext();
  // Back-side hits spawn no GI rays.
  LumoContext *back = planeHit(r, true);
  s = bsdfOf(d)->newBSDF(*back, 0);
  int id = 0;
  EXPECT_EQ(s->getBRDF(BSDF_SIDE_BACK)->getNewContext(*back, id, 1), nullptr);
  bsdfOf(d)->deleteBSDF(*back, s);
  back->releaseContext();
}

TEST_F(SamplerTest, TranslucentDiffuseBlendsItsTexturesAndShowsTheBackColour) {
  LumoPluginInterface *tex = kit.create("TestTexture");
  // White and fully opaque over a black base colour, so the resulting colour is exactly the
  // texture's share.
  kit.setAColor(tex, "color", AColor(Color(1.0f), 1.0f));
  struct Case {
    const char *what;
    float mult;
    int rayFlags;
    Color color;
    Color transparency;
  };
  const std::vector<Case> cases = {
      {"multiplier 0 ignores the texture", 0.0f, RAYFLAG_COLOR, Color(0.0f), Color(0.5f)},
      {"multiplier 0.5 blends half", 0.5f, RAYFLAG_COLOR, Color(0.5f), Color(0.5f)},
      {"marked rays see the back colour, opaque", 0.5f, RAYFLAG_COLOR | 0x800000, Color(1.0f), Color(0.0f)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *d = kit.create("BRDFDiffuse_forSSS");
    kit.setColor(d, "color", Color(0.0f));
    kit.setPlugin(d, "color_tex", tex);
    kit.setFloat(d, "color_tex_mult", c.mult);
    kit.setColor(d, "transparency", Color(0.5f));
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    LumoContext *rc = planeHit(r, false, c.rayFlags);
    BSDFSampler *s = bsdfOf(d)->newBSDF(*rc, 1);
    Color m(1.0f);
    // The diffuse colour has the transparency taken out: a blended 0.5 with transparency 0.5 gives
    // 0.25, while the opaque marked ray gets the full 1.
    expectColor(s->getBRDF(BSDF_SIDE_FRONT)->getDiffuseColor(m), c.color * Color::whiteComplement(c.transparency));
    expectColor(s->getBSDFTransparency(*rc), c.transparency);
    EXPECT_EQ(s->getBRDF(BSDF_SIDE_BACK), nullptr);  // every side but the back
    bsdfOf(d)->deleteBSDF(*rc, s);
    rc->releaseContext();
  }
}

TEST_F(SamplerTest, MirrorFollowsTheReflectiveSetUpRule) {
  struct Case {
    const char *what;
    Color color, transparency;
    float cutoff;
    int backSide, trace;
    bool backHit;
    int flags;
    bool spawns;
    Color filter, kept;
    bool front, back;
  };
  const Color w(1.0f), k(0.0f), h(0.5f);
  // The filter is colour x (1 - transparency), floored at 0, so a transparency of 1.5 leaves 0 in
  // red. A ray is spawned when the filter's average lies above the cutoff: 0.5 against 0.5 spawns
  // none, 0.75 against 0.5 does.
  const std::vector<Case> cases = {
      {"opaque", w, k, 0.01f, 0, 1, false, 0, true, w, k, true, false},
      {"half transparent", w, h, 0.01f, 0, 1, false, 0, true, h, h, true, false},
      {"transparency above one", w, Color(1.5f, 0, 0), 0.01f, 0, 1, false, 0, true, Color(0, 1, 1), Color(1.5f, 0, 0),
       true, false},
      {"reflections not traced", w, h, 0.01f, 0, 0, false, 0, false, h, w, true, false},
      {"cutoff at the filter average", w, h, 0.5f, 0, 1, false, 0, false, h, h, true, false},
      {"cutoff below the filter average", Color(0.75f), k, 0.5f, 0, 1, false, 0, true, Color(0.75f), k, true, false},
      {"back hit, front only", w, k, 0.01f, 0, 1, true, 0, false, w, k, false, true},
      {"back hit, back side on", w, k, 0.01f, 1, 1, true, 0, true, w, k, false, true},
      {"single-sided request, front", w, k, 0.01f, 0, 1, false, 1, true, w, k, true, false},
      {"single-sided request, back", w, k, 0.01f, 1, 1, true, 1, true, w, k, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *m = kit.create("BRDFMirror");
    kit.setColor(m, "color", c.color);
    kit.setColor(m, "transparency", c.transparency);
    kit.setFloat(m, "cutoff", c.cutoff);
    kit.setBool(m, "back_side", c.backSide != 0);
    kit.setBool(m, "trace_reflections", c.trace != 0);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    LumoContext *rc = planeHit(r, c.backHit);
    BSDFSampler *s = bsdfOf(m)->newBSDF(*rc, c.flags);
    ASSERT_NE(s, nullptr);
    // A double-sided request puts the sampler on the side that was hit. With flag 1 it answers on
    // the front side, even for a back hit.
    EXPECT_EQ(s->getBRDF(BSDF_SIDE_FRONT) != nullptr, c.front);
    EXPECT_EQ(s->getBRDF(BSDF_SIDE_BACK) != nullptr, c.back);
    BRDFSampler *b = s->getBRDF(c.front ? BSDF_SIDE_FRONT : BSDF_SIDE_BACK);
    ASSERT_NE(b, nullptr);
    // A layer turned off by its settings or by the side of the hit turns fully transparent,
    // whereas one stopped only by the cutoff keeps its own transparency.
    expectColor(b->getTransparency(*rc), c.kept);
    Color light(1.0f), lightU(1.0f);
    // A perfect mirror gives no response to light arriving from a sampled direction; its
    // contribution comes from the traced ray alone.
    expectColor(b->eval(*rc, Vector(0, 0, 1), light, lightU, DENSITY_CERTAIN, 3), Color(0.0f));
    expectColor(light, c.kept);  // the light passes also when the layer is off
    EXPECT_EQ(b->getRenderChannels(), &RenderChannelsInfo::reflectChannels);
    int id = 0;
    LumoContext *nrc = b->getNewContext(*rc, id, 1);
    EXPECT_EQ(nrc != nullptr, c.spawns);
    if (nrc) {
      expectColor(nrc->rayWeight, c.filter);
      // The random number passed in does not matter for the direction, as a mirror has just one.
      EXPECT_EQ(b->setupContext(*rc, *nrc, 0.5f, 0), 1.0f);
      // Straight down onto z = 0: straight back up from the hit point.
      expectColor(Color(nrc->unitDir.x, nrc->unitDir.y, nrc->unitDir.z), Color(0, 0, -rc->unitDir.z));
      // The origin is the hit point itself, compared exactly; no offset along the normal is
      // applied.
      EXPECT_EQ(nrc->rayOrigin, rc->hit.point);
      nrc->releaseContext();
    }
    bsdfOf(m)->deleteBSDF(*rc, s);
    rc->releaseContext();
  }
}

TEST_F(SamplerTest, SelfIlluminationLayer) {
  struct Case {
    const char *what;
    Color color;
    float intensity;
    Color transparency;
    int doubleSided;
    bool backHit;
    int rayFlags;
    Color emission, traced, seenTransparency;
  };
  const Color w(1.0f), k(0.0f);
  // Emission is colour x intensity x (1 - transparency): 0.5 x 2 x 1 = 1, and 1 x 1 x 0.5 = 0.5.
  // The back hit on a one-sided light separates the two results: getSelfIllumination still reports
  // 1 while the forward trace gives black.
  const std::vector<Case> cases = {
      {"intensity scales the colour", Color(0.5f), 2.0f, k, 0, false, RAYFLAG_COLOR, w, w, k},
      {"fully transparent emits nothing", w, 1.0f, w, 0, false, RAYFLAG_COLOR, k, k, w},
      {"back hit, one-sided: black, still emitting", w, 1.0f, k, 0, true, RAYFLAG_COLOR, w, k, k},
      {"back hit, double-sided", w, 1.0f, k, 1, true, RAYFLAG_COLOR, w, w, k},
      {"transparency query sees it opaque", w, 1.0f, Color(0.5f), 0, false, RAYFLAG_COLOR | 0x1000000, Color(0.5f),
       Color(0.5f), k},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *l = kit.create("BRDFLight");
    kit.setAColor(l, "color", AColor(c.color, 1.0f));
    kit.setFloat(l, "intensity", c.intensity);
    kit.setAColor(l, "transparency", AColor(c.transparency, 1.0f));
    kit.setBool(l, "doubleSided", c.doubleSided != 0);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    LumoContext *rc = planeHit(r, c.backHit, c.rayFlags);
    BSDFSampler *s = bsdfOf(l)->newBSDF(*rc, 0);
    // A one-sided light answers on the front side even for a back hit; only the double-sided one
    // is asked for its back.
    BRDFSampler *b = s->getBRDF(c.backHit && c.doubleSided ? BSDF_SIDE_BACK : BSDF_SIDE_FRONT);
    ASSERT_NE(b, nullptr);
    expectColor(b->getSelfIllumination(*rc), c.emission);
    expectColor(b->getTransparency(*rc), c.seenTransparency);
    Color light(1.0f), lightU(1.0f);
    // Emission does not depend on incoming light, so the response to a light is black in every
    // case.
    expectColor(b->eval(*rc, Vector(0, 0, 1), light, lightU, DENSITY_CERTAIN, 3), k);
    expectColor(light, c.transparency);  // the light passes whatever the query flag
    b->traceForward(*rc, 1);
    // The context is new for each case, so the colour found here stems from this one traceForward
    // call.
    expectColor(rc->result.color, c.traced);
    bsdfOf(l)->deleteBSDF(*rc, s);
    rc->releaseContext();
  }
}

TEST_F(SamplerTest, LayeredBRDFStacksWeightsAndRestoresTheRayWeight) {
  LumoPluginInterface *white = kit.create("TestTexture");
  // The weight textures act as masks: white gives the layer a transparency of 0, black one of 1.
  kit.setAColor(white, "color", AColor(Color(1.0f), 1.0f));
  LumoPluginInterface *black = kit.create("TestTexture");
  kit.setAColor(black, "color", AColor(Color(0.0f), 1.0f));
  LumoPluginInterface *d = kit.create("BRDFDiffuse");
  struct Case {
    const char *what;
    std::vector<LumoPluginInterface *> brdfs, weights;
    Color transparency;
    bool sampler;
    // Used only when a sampler is expected; the cases without one stop before the stack is looked
    // at.
    int layers;
    Color stackTransparency;
  };
  // Newly made BRDFDiffuse layers are opaque, so the stack's transparency shows which layers
  // survive. With two layers and one black weight, the second has no weight and stays opaque,
  // which gives 0. The BSDF is dropped only when every channel reaches 1: a transparency of (1, 0,
  // 0) still makes a stack.
  const std::vector<Case> cases = {
      {"no layers", {}, {}, Color(0.25f), true, 0, Color(1.0f)},
      {"a white weight keeps the layer", {d}, {white}, Color(0.0f), true, 1, Color(0.0f)},
      {"a black weight empties the layer", {d}, {black}, Color(0.0f), true, 1, Color(1.0f)},
      {"fewer weights than layers: the rest opaque", {d, d}, {black}, Color(0.0f), true, 2, Color(0.0f)},
      {"an entry without a BSDF is an empty layer", {white}, {}, Color(0.0f), true, 1, Color(1.0f)},
      {"a red-only transparency still stacks", {d}, {}, Color(1, 0, 0), true, 1, Color(1, 0, 0)},
      {"fully transparent: no BSDF", {d}, {}, Color(1.0f), false, 0, Color(0.0f)},
      {"above one in every channel: no BSDF", {d}, {}, Color(1.5f, 1.0f, 2.0f), false, 0, Color(0.0f)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LumoPluginInterface *l = kit.create("BRDFLayered");
    kit.setPluginList(l, "brdfs", c.brdfs);
    if (!c.weights.empty()) kit.setPluginList(l, "weights", c.weights);
    kit.setColor(l, "transparency", c.transparency);
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    LumoContext *rc = planeHit(r, false);
    // Uneven channels, all exact in binary, so that a ray weight changed while the stack is built
    // and not put back fails the comparison after newBSDF.
    rc->rayWeight = Color(0.5f, 0.25f, 2.0f);
    BSDFSampler *s = bsdfOf(l)->newBSDF(*rc, 0);
    EXPECT_EQ(rc->rayWeight, Color(0.5f, 0.25f, 2.0f));
    ASSERT_EQ(s != nullptr, c.sampler);
    if (!s) continue;
    // The stack's own methods are reached by a cast, which is valid because this plug-in hands out
    // layered samplers.
    auto *stack = static_cast<LayeredBSDF *>(s);
    EXPECT_EQ(stack->getNumBSDFs(), c.layers);
    if (c.layers > 0) expectColor(s->getBSDFTransparency(*rc), c.stackTransparency);
    bsdfOf(l)->deleteBSDF(*rc, s);
    // Giving back a null sampler has to be harmless, since newBSDF may answer null.
    bsdfOf(l)->deleteBSDF(*rc, nullptr);
    rc->releaseContext();
  }
}

TEST_F(SamplerTest, PoolsLiveFromRenderBeginToRenderEnd) {
  LumoPluginInterface *d = kit.create("BRDFDiffuse");
  BSDFInterface *bsdf = bsdfOf(d);
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = planeHit(r, false);
  BSDFSampler *a = bsdf->newBSDF(*rc, 0);
  BSDFSampler *b = bsdf->newBSDF(*rc, 0);
  // Both samplers are out at the same time, so they must not share an object.
  EXPECT_NE(a, b);
  bsdf->deleteBSDF(*rc, b);
  // The sampler returned last is handed out first, so the pool reuses b instead of making a third
  // object.
  EXPECT_EQ(bsdf->newBSDF(*rc, 0), b);  // the same object again
  bsdf->deleteBSDF(*rc, b);
  // Both go back before the frame ends, as the pools they belong to end with it.
  bsdf->deleteBSDF(*rc, a);
  bsdf->deleteBSDF(*rc, nullptr);
  rc->releaseContext();
  ASSERT_EQ(r.end(), 1);
  // No frame is running at this point, so the context is taken straight from the first thread's
  // data instead of from a traced hit.
  LumoContext *after = r.renderer.getThreadData(0)->newContext();
  EXPECT_EQ(bsdf->newBSDF(*after, 0), nullptr);  // after renderEnd
  after->releaseContext();
  // A second frame has to set the pools up again after they were torn down.
  ASSERT_EQ(r.begin(), 1);
  rc = planeHit(r, false);
  BSDFSampler *c = bsdf->newBSDF(*rc, 0);
  EXPECT_NE(c, nullptr);
  bsdf->deleteBSDF(*rc, c);
  rc->releaseContext();
}

TEST_F(SamplerTest, APooledSamplerIsRewrittenOnEveryUse) {
  // One mirror sampler object serves three hits on one thread: on, switched
  // off by the cutoff (a faint ray), on again. Nothing of a use leaks into
  // the next.
  LumoPluginInterface *m = kit.create("BRDFMirror");
  kit.setColor(m, "transparency", Color(0.25f));
  TestRender r(kit);
  ASSERT_EQ(r.begin(), 1);
  BSDFSampler *first = nullptr;
  // The filter is 1 - 0.25 = 0.75. Under a ray weight of 0.001 the reflection would carry 0.00075,
  // too little to be traced; under a weight of 1 it carries 0.75.
  for (float weight : {1.0f, 0.001f, 1.0f}) {
    SCOPED_TRACE(weight);
    LumoContext *rc = planeHit(r, false);
    rc->rayWeight = Color(weight);
    BSDFSampler *s = bsdfOf(m)->newBSDF(*rc, 0);
    if (!first) first = s;
    // The same address each time proves that the pool returned the used object, without which the
    // test would show nothing about leftovers.
    EXPECT_EQ(s, first);
    BRDFSampler *b = s->getBRDF(BSDF_SIDE_FRONT);
    int id = 0;
    LumoContext *nrc = b->getNewContext(*rc, id, 1);
    EXPECT_EQ(nrc != nullptr, weight > 0.5f);
    if (nrc) {
      expectColor(nrc->rayWeight, Color(0.75f));
      nrc->releaseContext();
    }
    // Checked in the switched-off use too: the cutoff stops the reflected ray but leaves the
    // transparency as set.
    expectColor(b->getTransparency(*rc), Color(0.25f));
    bsdfOf(m)->deleteBSDF(*rc, s);
    rc->releaseContext();
  }
}

TEST_F(SamplerTest, MaterialResultsForShadowRaysAndMissingBRDFs) {
  LumoPluginInterface *transparent = kit.create("BRDFDiffuse");
  kit.setColor(transparent, "transparency", Color(1.0f));
  LumoPluginInterface *partial = kit.create("BRDFDiffuse");
  // One channel below 1, one above and one at 0, to cover the clamping of alpha without making the
  // BRDF fully transparent.
  kit.setColor(partial, "transparency", Color(0.25f, 1.5f, 0.0f));
  struct Case {
    const char *what;
    const char *type;
    std::vector<LumoPluginInterface *> brdfs;  // "brdf" for MtlSingleBRDF
    Color filter;
    int rayFlags;
    Color color, transparency, alpha, alphaTransparency;
  };
  // The sentinel differs from each expected value, so a result field that shade leaves unwritten
  // is found.
  const Color w(1.0f), k(0.0f), sentinel(0.375f);
  // Alpha is 1 - transparency, floored at 0: (0.25, 1.5, 0) gives (0.75, 0, 1). A missing BRDF
  // counts as opaque black, but one that is present and fully transparent lets everything through.
  // The black filter changes the colour alone, so transparency and alpha match those of the shadow
  // ray.
  const std::vector<Case> cases = {
      {"single: shadow ray", "MtlSingleBRDF", {partial}, w, RAYFLAG_SHADOW, k, Color(0.25f, 1.5f, 0),
       Color(0.75f, 0, 1), Color(0.25f, 1.5f, 0)},
      {"single: no brdf is opaque black", "MtlSingleBRDF", {}, w, RAYFLAG_COLOR, k, k, w, k},
      {"single: a fully transparent brdf is invisible", "MtlSingleBRDF", {transparent}, w, RAYFLAG_COLOR, k, w, k, w},
      {"single: a black filter blacks out only the colour", "MtlSingleBRDF", {partial}, k, RAYFLAG_COLOR, k,
       Color(0.25f, 1.5f, 0), Color(0.75f, 0, 1), Color(0.25f, 1.5f, 0)},
      {"layered: shadow ray", "MtlLayeredBRDF", {partial}, w, RAYFLAG_SHADOW, k, Color(0.25f, 1.5f, 0),
       Color(0.75f, 0, 1), Color(0.25f, 1.5f, 0)},
      {"layered: transparent layers let shadows through", "MtlLayeredBRDF", {transparent}, w, RAYFLAG_SHADOW, k, w,
       k, w},
      {"layered: no layers is opaque black", "MtlLayeredBRDF", {}, w, RAYFLAG_COLOR, k, k, w, k},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The case's text doubles as the material's name, which lets the warning be matched to this
    // very case.
    LumoPluginInterface *m = kit.create(c.type, c.what);
    if (std::string(c.type) == "MtlSingleBRDF") {
      if (!c.brdfs.empty()) kit.setPlugin(m, "brdf", c.brdfs[0]);
      kit.setColor(m, "filter", c.filter);
    } else {
      kit.setPluginList(m, "brdfs", c.brdfs);
    }
    TestRender r(kit);
    ASSERT_EQ(r.begin(), 1);
    LumoContext *rc = planeHit(r, false, c.rayFlags);
    const bool single = std::string(c.type) == "MtlSingleBRDF";
    const std::string warning = std::string("[MtlSingleBRDF] No BSDF parameter specified to material \"") + c.what;
    // Counted before shade is called, so the warning has to come from setting up the frame and not
    // from shading.
    EXPECT_EQ(r.progress.countWarnings(warning.c_str()), single && c.brdfs.empty() ? 1 : 0);
    // The layered material draws a surface tag per frame; the single one answers 0.
    if (single)
      EXPECT_EQ(materialOf(m)->getSurfaceTag(*rc), 0);
    else
      EXPECT_NE(materialOf(m)->getSurfaceTag(*rc), 0);
    // All four fields are overwritten after the hit is made and just before shading, so what is
    // compared below was written by shade.
    rc->result.color = rc->result.transparency = rc->result.alpha = rc->result.alphaTransparency = sentinel;
    materialOf(m)->shade(*rc);
    expectColor(rc->result.color, c.color);
    expectColor(rc->result.transparency, c.transparency);
    expectColor(rc->result.alpha, c.alpha);
    expectColor(rc->result.alphaTransparency, c.alphaTransparency);
    rc->releaseContext();
  }
}

TEST_F(SamplerTest, InvalidColoursBecomeBlackWithOneWarningPerFrame) {
  // The diffuse layer's GI under a white environment: colour x 1.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // (The core's stack drops non-finite layer colours itself, so the layered
  // material meets negative ones.)
  struct Case {
    const char *type;
    Color color, expected;
  };
  // Channels are repaired one by one: NaN and -1 become 0 while the 2 beside them is kept.
  for (const Case &c : {Case{"MtlSingleBRDF", Color(nan, 2.0f, -1.0f), Color(0.0f, 2.0f, 0.0f)},
                        Case{"MtlLayeredBRDF", Color(0.5f, 2.0f, -1.0f), Color(0.5f, 2.0f, 0.0f)}}) {
    const char *type = c.type;
    SCOPED_TRACE(type);
    LumoPluginInterface *d = kit.create("BRDFDiffuse");
    kit.setColor(d, "color", c.color);
    LumoPluginInterface *m = kit.create(type, "glowing");
    if (std::string(type) == "MtlSingleBRDF")
      kit.setPlugin(m, "brdf", d);
    else
      kit.setPluginList(m, "brdfs", {d});
    TestRender r(kit);
    // The white environment is the only light set up, and with GI on it reaches the diffuse layer,
    // so the shaded colour equals the layer's own.
    r.setEnvironment(Color(1.0f));
    r.setGI(1, 1);
    for (int frame = 0; frame < 2; ++frame) {
      ASSERT_EQ(r.begin(), 1);
      // Five bad hits in one frame must still add just one warning.
      for (int i = 0; i < 5; ++i) {
        LumoContext *rc = planeHit(r, false);
        materialOf(m)->shade(*rc);
        expectColor(rc->result.color, c.expected);  // values above 1 stay
        rc->releaseContext();
      }
      ASSERT_EQ(r.end(), 1);
      // The count is 1 after the first frame and 2 after the second, so the guard has to be armed
      // again for each frame.
      EXPECT_EQ(r.progress.countWarnings("Material \"glowing\" produced overbright or invalid color"), frame + 1);
    }
    r.progress.warnings.clear();
  }
}

namespace {

// A flag that is on before time 1 and off from time 1 on.
class OffFromTimeOne : public LumoPluginParameter {
 public:
  explicit OffFromTimeOne(const char *name) : name_(name) {}
  const char *getName() override { return name_; }
  // Time 0 gives 1, times 1 and 2 give 0; the index is ignored.
  int getInt(int, double time) override { return time < 1.0 ? 1 : 0; }
  // The other getters go through getInt, so they agree whichever type the plug-in reads.
  int getBool(int, double time) override { return getInt(0, time); }
  float getFloat(int, double time) override { return float(getInt(0, time)); }
  int getType(int, double) override { return kParamTypeInt; }

 private:
  // Only the pointer is kept, so the name must outlive the parameter; the string literal used
  // below does.
  const char *name_;
};

}  // namespace

TEST_F(SamplerTest, MaterialsReadTheirParametersAtTheFrameTime) {
  // double_sided off at the frame's time 2: the layers are asked for one
  // side, so a back-side shadow ray finds no BRDF and is blocked.
  LumoPluginInterface *d = kit.create("BRDFDiffuse");
  kit.setColor(d, "transparency", Color(0.5f));
  for (const char *type : {"MtlSingleBRDF", "MtlLayeredBRDF"}) {
    SCOPED_TRACE(type);
    for (double time : {0.0, 2.0}) {
      // A new material for each time, so that no value read in one frame can serve the other.
      LumoPluginInterface *m = kit.create(type);
      if (std::string(type) == "MtlSingleBRDF")
        kit.setPlugin(m, "brdf", d);
      else
        kit.setPluginList(m, "brdfs", {d});
      kit.setParam(m, new OffFromTimeOne("double_sided"));
      TestRender r(kit);
      // The time must be in place before begin, which starts the frame that reads the flag. A
      // material that read its parameters at time 0 regardless would stay double-sided and fail
      // the second round.
      r.fd.frameTime = time;
      ASSERT_EQ(r.begin(), 1);
      LumoContext *rc = planeHit(r, true, RAYFLAG_SHADOW);
      materialOf(m)->shade(*rc);
      // At time 0 the layer answers for its back side and passes its transparency of 0.5; at time
      // 2 the result is 0.
      expectColor(rc->result.transparency, Color(time < 1.0 ? 0.5f : 0.0f));
      rc->releaseContext();
    }
  }
}
