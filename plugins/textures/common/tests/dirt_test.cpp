// The dirt texture traced by the real core on the kit's planes and spheres:
// open surfaces, a wall beside the point, a ceiling over it (the closed form
// 1 - h / R of uniform directions), the falloff of hits at half the radius,
// the inverted normal, same-object occlusion, GI evaluations, the sampling
// frame's second reference vector, the distribution's lower limit, a zero
// normal and the bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "testkit/testkit.h"
#include "texturetest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

constexpr int kSubdivs = 16;
constexpr int kRuns = 8;  // shading points (sample paths) per estimate
constexpr int kSamples = kSubdivs * kSubdivs * kRuns;

class Dirt : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kit.load("TexDirt"));
    ASSERT_TRUE(kit.loadTestPlugins());
    fresh();
  }
  // An empty scene with a new dirt texture.
  void fresh() {
    kit.manager.deleteAllPlugins();
    dirt = kit.create("TexDirt");
    ASSERT_NE(dirt, nullptr);
    kit.setInt(dirt, "subdivs", kSubdivs);
  }
  LumoPluginInterface *plane(const Vector &point, const Vector &normal) {
    LumoPluginInterface *p = kit.create("TestPlane");
    kit.setVector(p, "point", point);
    kit.setVector(p, "normal", normal);
    return p;
  }
  LumoPluginInterface *sphere(const Vector &center, float radius) {
    LumoPluginInterface *s = kit.create("TestSphere");
    kit.setVector(s, "center", center);
    kit.setFloat(s, "radius", radius);
    return s;
  }
  TextureInterface *tex() { return static_cast<TextureInterface *>(Kit::pluginOf(dirt)->getInterface(EXT_TEXTURE)); }
  // The mean dirt colour at the hit of the ray from `eye` along `dir` over
  // kRuns sample paths (all budgets taken in full), with the context's ray
  // kind and flags changed as given.
  AColor meanAt(const Vector &eye, const Vector &dir, int rayKind = 2, int extraFlags = 0) {
    TestRender r(kit);
    r.setSampling(1);
    EXPECT_EQ(r.begin(), 1);
    AColor sum(0, 0, 0, 0);
    for (int k = 0; k < kRuns; ++k) {
      LumoContext *rc = r.hitContext(eye, dir, RAYFLAG_COLOR, k);
      EXPECT_TRUE(rc->hitKind);
      rc->rayKind = rayKind;
      rc->rayFlags |= extraFlags;
      sum += tex()->getTexColor(*rc);
      rc->releaseContext();
    }
    r.end();
    return sum * (1.0f / kRuns);
  }
  // The occlusion o of a mean colour with the default colours: (1 - o) in
  // r, g, b and alpha.
  static void expectOcclusion(const AColor &c, double o, double sigmas, const std::string &what) {
    const double se = std::sqrt(o * (1 - o) / kSamples);
    const double tol = sigmas * se + 5e-4;  // and the rays' start off the surface
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.color[k], 1 - o, tol) << what;
    EXPECT_NEAR(c.alpha, 1 - o, tol) << what;
  }
  Kit kit;
  LumoPluginInterface *dirt = nullptr;
};

const Vector kDown(0, 0, -1);

TEST_F(Dirt, OpenSurfaceIsWhite) {
  plane(Vector(0, 0, 0), Vector(0, 0, 1));
  expectColor(meanAt(Vector(0.3f, 0.2f, 5), kDown), 1, 1, 1, 1, 0, "defaults");
  kit.setAColor(dirt, "white_color", AColor(0.2f, 0.6f, 0.9f, 0.5f));
  kit.setAColor(dirt, "black_color", AColor(1, 0, 0, 1));
  expectColor(meanAt(Vector(0.3f, 0.2f, 5), kDown), 0.2f, 0.6f, 0.9f, 0.5f, 1e-6f, "the white texture");
}

TEST_F(Dirt, OccludersCountByTheirShareOfDirections) {
  // A wall one unit away, the radius far beyond it: half the hemisphere.
  {
    SCOPED_TRACE("wall");
    plane(Vector(0, 0, 0), Vector(0, 0, 1));
    plane(Vector(1, 0, 0), Vector(-1, 0, 0));
    kit.setFloat(dirt, "radius", 1e4f);
    expectOcclusion(meanAt(Vector(0, 0, 5), kDown), 0.5, 3, "wall");
  }
  // A parallel ceiling at height h with radius R: cos(theta) is uniform on
  // [0, 1], and a ray hits when h / cos(theta) < R.
  const struct {
    float h, radius;
  } ceilings[] = {{1, 4}, {1, 1.25f}, {0.5f, 10}};
  for (const auto &c : ceilings) {
    SCOPED_TRACE("ceiling " + std::to_string(c.h) + " radius " + std::to_string(c.radius));
    fresh();
    plane(Vector(0, 0, 0), Vector(0, 0, 1));
    plane(Vector(0, 0, c.h), Vector(0, 0, -1));
    kit.setFloat(dirt, "radius", c.radius);
    expectOcclusion(meanAt(Vector(0.1f, 0, 0.25f * c.h), kDown), 1 - c.h / c.radius, 3, "ceiling");
  }
}

TEST_F(Dirt, FalloffWeighsHitsByTheirDistance) {
  // Inside a sphere of radius 1 about the point every ray hits at 1: with
  // radius 2 and falloff 2 each counts (1 - 1/2)^2.
  plane(Vector(0, 0, 0), Vector(0, 0, 1));
  sphere(Vector(0, 0, 0), 1.0f);
  kit.setFloat(dirt, "radius", 2.0f);
  kit.setFloat(dirt, "falloff", 2.0f);
  expectOcclusion(meanAt(Vector(0, 0, 0.5f), kDown), 0.25, 0, "falloff 2");
  kit.setFloat(dirt, "falloff", 1.0f);
  expectOcclusion(meanAt(Vector(0, 0, 0.5f), kDown), 0.5, 0, "falloff 1");
  kit.setFloat(dirt, "falloff", 0.0f);
  expectOcclusion(meanAt(Vector(0, 0, 0.5f), kDown), 1.0, 0, "no falloff");
}

TEST_F(Dirt, InvertedNormalSamplesBehindTheSurface) {
  // A floor seen from above with a plane one unit below it.
  plane(Vector(0, 0, 0), Vector(0, 0, 1));
  plane(Vector(0, 0, -1), Vector(0, 0, 1));
  kit.setFloat(dirt, "radius", 4.0f);
  expectOcclusion(meanAt(Vector(0, 0, 5), kDown), 0, 0, "normal side");
  kit.setBool(dirt, "invert_normal", true);
  expectOcclusion(meanAt(Vector(0, 0, 5), kDown), 0.75, 3, "behind");
}

TEST_F(Dirt, SameObjectOnlyCountsSelfOcclusion) {
  plane(Vector(0, 0, 0), Vector(0, 0, 1));
  plane(Vector(0, 0, 1), Vector(0, 0, -1));
  kit.setFloat(dirt, "radius", 1e3f);
  kit.setBool(dirt, "consider_same_object_only", true);
  expectOcclusion(meanAt(Vector(0, 0, 0.5f), kDown), 0, 0, "another object");
  // The inside of a sphere, sampled towards its centre: every ray meets the
  // sphere itself.
  fresh();
  sphere(Vector(0, 0, 0), 2.0f);
  kit.setFloat(dirt, "radius", 10.0f);
  kit.setBool(dirt, "consider_same_object_only", true);
  kit.setBool(dirt, "invert_normal", true);
  expectOcclusion(meanAt(Vector(0.1f, 0, 0), kDown), 1, 0, "itself");
}

TEST_F(Dirt, GIEvaluations) {
  plane(Vector(0, 0, 0), Vector(0, 0, 1));
  plane(Vector(0, 0, 0.1f), Vector(0, 0, -1));
  kit.setFloat(dirt, "radius", 1e3f);
  // Ignored by default: white at once, whether marked by the ray kind or
  // the flag.
  expectOcclusion(meanAt(Vector(0, 0, 0.05f), kDown, 3), 0, 0, "ray kind 3");
  expectOcclusion(meanAt(Vector(0, 0, 0.05f), kDown, 2, RAYFLAG_INDIRECT), 0, 0, "flag 0x20");
  // Not ignored: traced (the ceiling blocks nearly every direction).
  kit.setBool(dirt, "ignore_for_gi", false);
  expectOcclusion(meanAt(Vector(0, 0, 0.05f), kDown, 3), 1 - 0.1 / 1e3, 3, "ray kind 3 traced");
  const AColor one = meanAt(Vector(0, 0, 0.05f), kDown, 2, RAYFLAG_INDIRECT);
  EXPECT_LT(one.color.r, 0.2f) << "flag 0x20 traced";
}

TEST_F(Dirt, NormalAlongTheFirstReferenceUsesTheSecond) {
  // Floor and ceiling across the direction (0.643782, 0.98432, 0.324632).
  const Vector n = normalize(Vector(0.643782f, 0.98432f, 0.324632f));
  plane(Vector(0, 0, 0), n);
  plane(n, -n);
  kit.setFloat(dirt, "radius", 4.0f);
  expectOcclusion(meanAt(n * 5.0f, -n), 0.75, 3, "tilted ceiling");
}

TEST_F(Dirt, DistributionAtOrBelowMinusOneTakesTheLimit) {
  plane(Vector(0, 0, 0), Vector(0, 0, 1));
  plane(Vector(0, 0, 1), Vector(0, 0, -1));
  kit.setFloat(dirt, "radius", 4.0f);
  // Directions with cos(theta) = u^100 reach the ceiling for cos > 1/4.
  kit.setFloat(dirt, "distribution", -0.99f);
  const AColor limit = meanAt(Vector(0, 0, 5), kDown);
  expectOcclusion(limit, 1 - std::pow(0.25, 0.01), 3, "-0.99");
  for (float d : {-1.0f, -5.0f}) {
    kit.setFloat(dirt, "distribution", d);
    const AColor got = meanAt(Vector(0, 0, 5), kDown);
    expectColor(got, limit.color.r, limit.color.g, limit.color.b, limit.alpha, 0, std::to_string(d));
  }
  // Cosine-weighted directions (distribution 1): cos^2(theta) uniform, so
  // the share above 1/4 is 1 - 1/16.
  kit.setFloat(dirt, "distribution", 1.0f);
  expectOcclusion(meanAt(Vector(0, 0, 5), kDown), 1 - 1.0 / 16, 3, "cosine");
}

TEST_F(Dirt, ZeroNormalAndBounds) {
  dirt->frameBegin(nullptr);
  LumoContext rc;  // no hit: a zero normal, nothing traced
  expectColor(tex()->getTexColor(rc), 0, 0, 0, 0, 0, "zero normal");
  AColor lo, hi;
  tex()->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0, 0, 0, 1, 0, "lower");
  expectColor(hi, 1, 1, 1, 1, 0, "upper");
  kit.setAColor(dirt, "black_color", AColor(0.5f, 2.0f, 0.1f, 0.3f));
  dirt->frameBegin(nullptr);
  tex()->getTexColorBounds(&lo, &hi);
  expectColor(lo, 0.5f, 1, 0.1f, 0.3f, 0, "lower, black texture");
  expectColor(hi, 1, 2, 1, 1, 0, "upper, black texture");
}

}  // namespace
