// The adaptive tessellation against the exact surface, rendered through the
// core with lumo_GeomStaticNurbs from the plug-in folder: the bump patch of
// bumppatch.h, plain and trimmed to an annulus, lit by one point light
// (GI off, one sample at every pixel's centre), against a fine mesh of the
// exactly evaluated surface with exact normals that the test makes from its
// own evaluation. The image of the NURBS approaches the mesh's as the
// flatness tightens (at a depth that leaves the decision to the flatness),
// and at the setting the plug-in's parameter table names for a smooth
// surface it is within 1 % in the mean and 5 % at the first percentile of
// the per-pixel ratio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "bumppatch.h"
#include "geomtest.h"
#include "nurbstest.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;
using namespace GeomTest;
using NurbsTest::ListParam;

namespace {

constexpr int kSize = 48;  // pixels a side

struct Image {
  std::vector<float> value, alpha;
};

// One render of the geometry that `make` creates in a kit of its own.
Image renderWith(const std::function<LumoPluginInterface *(Kit &)> &make) {
  Kit kit;
  for (const char *lib : {"GeomStaticNurbs", "GeomStaticMesh", "Node", "BRDFDiffuse", "MtlSingleBRDF"})
    EXPECT_TRUE(kit.load(lib)) << lib;
  EXPECT_TRUE(kit.loadTestPlugins());
  placeNode(kit, make(kit), diffuseMaterial(kit, 0.8f), Transform::identity(), "patch");
  LumoPluginInterface *light = kit.create("TestPointLight");
  kit.setVector(light, "position", Vector(0.5f, -0.7f, 3.0f));
  kit.setFloat(light, "intensity", 10.0f);
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  r.setCentreSampling();
  r.lookAt(Vector(0.0f, -2.7f, 2.3f), Vector(0.0f, 0.0f, 0.2f), Vector(0, 0, 1), 44.0f);
  EXPECT_EQ(r.render(kSize, kSize), 1);
  EXPECT_TRUE(r.progress.errors.empty());
  Image im;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      im.value.push_back(r.pixel(x, y).r);
      im.alpha.push_back(r.alpha(x, y));
    }
  return im;
}

// The patch as a GeomStaticNURBS (trimmed to the annulus when asked);
// depth and flatness only when given (else the registered defaults).
LumoPluginInterface *nurbsPatch(Kit &kit, bool trimmed, int depth, float flatness) {
  LumoPluginInterface *s = NurbsTest::kitSurface(kit, BumpPatch::input());
  if (depth >= 0) kit.setInt(s, "maxSubdivDepth", depth);
  if (flatness > 0) kit.setFloat(s, "flatnessCoef", flatness);
  if (trimmed) {
    auto curve = [&](double radius) {
      LumoPluginInterface *c = kit.create("NURBSCurve");
      kit.setInt(c, "degree", 2);
      auto *points = new ListParam("cvs", false);
      points->vectors.push_back(BumpPatch::circle(radius));
      kit.setParam(c, points);
      auto *knots = new ListParam("knotVector", false);
      const std::vector<double> ck = BumpPatch::circleKnots();
      knots->floats.emplace_back(ck.begin(), ck.end());
      kit.setParam(c, knots);
      return c->getPlugin();
    };
    LumoPluginInterface *region = kit.create("TrimmingRegion");
    auto *outer = new ListParam("outerCurve", false);
    outer->plugins.push_back({curve(BumpPatch::kOuterRadius)});
    kit.setParam(region, outer);
    auto *inner = new ListParam("innerCurves", true);
    inner->plugins.push_back({curve(BumpPatch::kHoleRadius)});
    kit.setParam(region, inner);
    kit.setPluginList(s, "trims", {region});
  }
  return s;
}

// The fine mesh of the exact surface with its exact normals.
LumoPluginInterface *exactMesh(Kit &kit, bool trimmed) {
  const BumpPatch::Mesh m = BumpPatch::exactMesh(160, trimmed);
  MeshLists lists;
  lists.vertices = m.vertices;
  lists.normals = m.normals;
  lists.faces = lists.faceNormals = m.faces;
  lists.hasNormals = lists.hasFaceNormals = true;
  return meshPlugin(kit, lists, "GeomStaticMesh", "exact");
}

// The ratio image / reference over the pixels both cover and the reference
// lights (a trim edge that moves by a pixel drops out of the comparison):
// the ratio of the sums and the first percentile of the per-pixel ratios.
struct Ratio {
  double mean = 0, p1 = 0;
  int pixels = 0;
};
Ratio compare(const Image &im, const Image &ref) {
  double brightest = 0;
  for (float x : ref.value) brightest = std::max(brightest, double(x));
  double sum = 0, sumRef = 0;
  std::vector<double> ratios;
  for (size_t i = 0; i < ref.value.size(); ++i) {
    if (im.alpha[i] < 1.0f || ref.alpha[i] < 1.0f || ref.value[i] < 0.05 * brightest) continue;
    sum += im.value[i];
    sumRef += ref.value[i];
    ratios.push_back(double(im.value[i]) / ref.value[i]);
  }
  Ratio r;
  r.pixels = int(ratios.size());
  if (ratios.empty()) return r;
  std::sort(ratios.begin(), ratios.end());
  r.mean = sum / sumRef;
  r.p1 = ratios[ratios.size() / 100];
  return r;
}

// The smooth setting of the parameter table (geomstaticnurbs.cpp): the
// flatness decides, not the depth.
constexpr int kSmoothDepth = 16;
constexpr float kSmoothFlatness = 0.1f;

// What the reference mesh itself may be off by (its cells are 1/160 of the
// domain; the NURBS at flatness 0.001 renders within 3e-4 of it): the
// slack of the steps that must not get worse.
constexpr double kReferenceSlack = 5e-4;

class NurbsFlatness : public testing::TestWithParam<bool> {};

TEST_P(NurbsFlatness, TighterFlatnessApproachesTheExactSurface) {
  const bool trimmed = GetParam();
  const Image ref = renderWith([&](Kit &kit) { return exactMesh(kit, trimmed); });
  // The registered defaults (depth 5: at most 32 pieces, whatever the
  // flatness), for the record.
  const Ratio defaults = compare(renderWith([&](Kit &kit) { return nurbsPatch(kit, trimmed, -1, 0); }), ref);
  std::printf("defaults: mean %.4f p1 %.4f (%d pixels)\n", defaults.mean, defaults.p1, defaults.pixels);
  ASSERT_GT(defaults.pixels, kSize * kSize / (trimmed ? 8 : 4));
  std::vector<Ratio> got;
  for (float flatness : {kSmoothFlatness, 0.01f, 0.001f}) {
    got.push_back(compare(renderWith([&](Kit &kit) { return nurbsPatch(kit, trimmed, kSmoothDepth, flatness); }), ref));
    std::printf("flatness %g depth %d: mean %.4f p1 %.4f (%d pixels)\n", flatness, kSmoothDepth, got.back().mean,
                got.back().p1, got.back().pixels);
    EXPECT_GT(got.back().pixels, defaults.pixels * 9 / 10);
  }
  // Each tighter flatness is at least as close, and the tightest closer
  // than the loosest.
  for (size_t i = 1; i < got.size(); ++i) {
    EXPECT_LE(std::fabs(got[i].mean - 1), std::fabs(got[i - 1].mean - 1) + kReferenceSlack) << i;
    EXPECT_GE(got[i].p1, got[i - 1].p1 - kReferenceSlack) << i;
  }
  EXPECT_LT(std::fabs(got.back().mean - 1), std::fabs(got.front().mean - 1));
  EXPECT_GT(got.back().p1, got.front().p1);
  // The setting the table names.
  EXPECT_NEAR(got.front().mean, 1.0, 0.01);
  EXPECT_GT(got.front().p1, 0.95);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTrimmed, NurbsFlatness, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "Trimmed" : "Plain"; });

}  // namespace
