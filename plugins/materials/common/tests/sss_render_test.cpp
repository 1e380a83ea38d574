// The subsurface-scattering BRDF traced through the real core: a slab of
// two planes (top z = 0 facing up, bottom z = -1 facing down) whose inward
// rays leave through the far side, the thickness limit, single scattering
// in a volume, and the back side lit from behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/volume.h"
#include "materialscene.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

// A homogeneous medium filling the slab -1 <= z <= 0, letting p of the
// light through per unit of length (rays carry it until they leave the
// scene, the planes do not close it).
class TestMedium : public VolumetricInterface {
 public:
  explicit TestMedium(float p_) : p(p_) {}
  PluginBase *getPlugin() override { return nullptr; }
  void sampleVolume(LumoContext &rc) override {
    const Vector a = rc.rayOrigin, b = rc.hit.point;
    float t0 = 0.0f, t1 = 1.0f;
    const float dz = b.z - a.z;
    if (std::fabs(dz) > 1e-12f) {
      const float s0 = (-1.0f - a.z) / dz, s1 = (0.0f - a.z) / dz;
      t0 = std::max(t0, std::min(s0, s1));
      t1 = std::min(t1, std::max(s0, s1));
    } else if (a.z < -1.0f || a.z > 0.0f) {
      t1 = t0;
    }
    const float inside = t1 > t0 ? (t1 - t0) * (b - a).length() : 0.0f;
    const float t = std::pow(p, inside);
    rc.result.color = Color(0.0f);
    rc.result.transparency = Color(t);
    rc.result.alpha = Color(1.0f - t);
    rc.result.alphaTransparency = Color(t);
  }
  float getIOR(LumoContext &) override { return 1.0f; }
  float getMaxTransmission(LumoContext &) override { return p; }
  float p;
};

class SSS : public MaterialScene {
 protected:
  void SetUp() override { loadLibraries({"BRDFSSS", "BRDFDiffuse", "BRDFLight", "MtlSingleBRDF", "LightDirect"}); }
  LumoPluginInterface *sss(const Color &color, float glossiness = 0.0f) {
    LumoPluginInterface *b = kit.create("BRDFSSS");
    kit.setColor(b, "color", color);
    kit.setFloat(b, "glossiness", glossiness);
    kit.setInt(b, "subdivs", 4);
    return b;
  }
  LumoPluginInterface *planeAt(float z, const Vector &normal, LumoPluginInterface *material) {
    LumoPluginInterface *p = plane(material);
    kit.setVector(p, "point", Vector(0, 0, z));
    kit.setVector(p, "normal", normal);
    return p;
  }
  // A red glowing floor at z = -1 facing up.
  void glowingFloor() {
    LumoPluginInterface *glow = kit.create("BRDFLight");
    kit.setColor(glow, "color", Color(1, 0, 0));
    planeAt(-1.0f, Vector(0, 0, 1), single(glow));
  }
  // The slab of one material.
  void slab(LumoPluginInterface *material) {
    planeAt(0.0f, Vector(0, 0, 1), material);
    planeAt(-1.0f, Vector(0, 0, -1), material);
  }
  // The mean over n shadings of the top of the slab (only the top plane, in
  // `medium` when there is one) over the red glowing floor, under a green
  // sky: the scattering settings and the glossiness of the layer.
  // `subdivs` sets the layer's samples; without `translucent` the layer has
  // no translucency (nothing of its own from behind).
  Color shadedInMedium(float scatterDirection, float scatterCoeff, TestMedium *medium, float glossiness = 0.0f,
                       int n = 8, bool fullBudgets = false, int subdivs = 4, bool translucent = true) {
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *b = sss(Color(1.0f), glossiness);
    kit.setInt(b, "subdivs", subdivs);
    if (!translucent) kit.setColor(b, "translucency", Color(0.0f));
    kit.setFloat(b, "scatter_direction", scatterDirection);
    kit.setFloat(b, "scatter_coeff", scatterCoeff);
    LumoPluginInterface *top = single(b);
    planeAt(0.0f, Vector(0, 0, 1), top);
    glowingFloor();
    TestRender r(kit);
    r.setEnvironment(Color(0, 1, 0));
    r.setGI(2, 1);
    if (fullBudgets) r.setSampling(1);
    EXPECT_EQ(r.begin(), 1);
    Color sum(0.0f);
    for (int s = 0; s < n; ++s) {
      LumoContext *rc = r.hitContext(eye, Vector(0.1f, 0.05f, 0) - eye, RAYFLAG_COLOR, s);
      rc->hit.volume = medium;
      materialOf(top)->shade(*rc);
      sum += rc->result.color;
      rc->releaseContext();
    }
    r.end();
    return sum / float(n);
  }
  static MaterialInterface *materialOf(LumoPluginInterface *p) {
    return static_cast<MaterialInterface *>(Kit::pluginOf(p)->getInterface(EXT_MATERIAL));
  }
  // The mean colour of n camera-like rays at the top of the slab.
  static Color seen(TestRender &r, int flags = RAYFLAG_COLOR, int n = 4) {
    Color sum(0.0f);
    for (int s = 0; s < n; ++s) sum += r.trace(eye, Vector(0.1f, 0.05f, 0) - eye, flags, s).color;
    return sum / float(n);
  }
  static const Vector eye;
};

const Vector SSS::eye(0.3f, -2.0f, 3.0f);

}  // namespace

TEST_F(SSS, WhiteSlabInTheWhiteFurnaceIsAtMostOne) {
  struct Case {
    const char *what;
    Color color;
    float glossiness;
  };
  const std::vector<Case> cases = {{"cosine lobe", Color(1.0f), 0.0f},
                                   {"power lobe", Color(1.0f), 0.5f},
                                   {"straight", Color(1.0f), 1.0f},
                                   {"tinted", Color(0.5f, 1.0f, 0.25f), 0.0f},
                                   {"over-bright colour is clamped", Color(3.0f), 0.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    slab(single(sss(c.color, c.glossiness)));
    TestRender r(kit);
    r.setEnvironment(Color(1.0f));
    r.setGI(2, 1);
    ASSERT_EQ(r.begin(), 1);
    const Color got = seen(r);
    r.end();
    // The light passes both faces of the slab, each a filter of its colour.
    for (int i = 0; i < 3; ++i) {
      const float want = std::min(1.0f, c.color[i]) * std::min(1.0f, c.color[i]);
      EXPECT_LE(got[i], want + 1e-4f);
      EXPECT_NEAR(got[i], want, 0.02);
    }
  }
}

TEST_F(SSS, WithoutGIThereIsNothingToGatherAndFlaggedRaysTakeNoSamples) {
  slab(single(sss(Color(1.0f))));
  TestRender r(kit);
  r.setEnvironment(Color(1.0f));
  ASSERT_EQ(r.begin(), 1);
  EXPECT_EQ(seen(r, RAYFLAG_COLOR, 1), Color(0.0f)) << "the far side gathers only with GI";
  r.end();
  r.setGI(2, 1);
  ASSERT_EQ(r.begin(), 1);
  EXPECT_GT(seen(r, RAYFLAG_COLOR, 1).r, 0.9f);
  EXPECT_EQ(seen(r, RAYFLAG_COLOR | RAYFLAG_INDIRECT, 1), Color(0.0f)) << "0x20";
  r.end();
}

TEST_F(SSS, SamplesBeyondTheThicknessAreBlack) {
  struct Case {
    float glossiness, thickness, expect;
  };
  // The slab is 1 thick: a straight ray needs 1, a slanted one more.
  const std::vector<Case> cases = {{1.0f, 0.5f, 0.0f}, {1.0f, 1.5f, 1.0f}, {0.0f, 0.5f, 0.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.glossiness) + " " + std::to_string(c.thickness));
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *b = sss(Color(1.0f), c.glossiness);
    kit.setFloat(b, "thickness", c.thickness);
    slab(single(b));
    TestRender r(kit);
    r.setEnvironment(Color(1.0f));
    r.setGI(2, 1);
    ASSERT_EQ(r.begin(), 1);
    EXPECT_NEAR(seen(r).g, c.expect, 1e-4);
    r.end();
  }
  // Cosine-weighted rays longer than 1.5 (cos below 2/3) are lost.
  kit.manager.deleteAllPlugins();
  LumoPluginInterface *b = sss(Color(1.0f));
  kit.setFloat(b, "thickness", 1.5f);
  slab(single(b));
  TestRender r(kit);
  r.setEnvironment(Color(1.0f));
  r.setGI(2, 1);
  ASSERT_EQ(r.begin(), 1);
  // A cosine-weighted direction has cos^2 uniform: P(cos > 2/3) = 5/9.
  EXPECT_NEAR(seen(r, RAYFLAG_COLOR, 16).g, 5.0 / 9.0, 0.08);
  r.end();
}

TEST_F(SSS, ScatterDirectionOneScattersBackAndZeroForward) {
  // Inside a medium over a red glowing floor, under a green sky: forward
  // scattering goes on to the floor, backward scattering comes back out
  // through the top into the sky. Without translucency the top seen from
  // inside shows the sky alone (no light of its own from behind).
  const float transmission = 0.5f;
  TestMedium medium(transmission);
  const int subdivs = 8, shades = 32;
  // The mean over a few samples of what the top of the slab shows.
  auto seenWith = [&](float scatterDirection, float scatterCoeff, TestMedium *m) {
    return shadedInMedium(scatterDirection, scatterCoeff, m, 0.0f, shades, false, subdivs, false);
  };
  // An inward ray leaves the cosine lobe at cos c (density 2c) and
  // scatters at the distance s (density lambda e^(-lambda s), lambda =
  // -ln transmission), at the depth z = s c, when that is before the floor
  // (z < 1). The scattered ray leaves at cos t (t uniform) up with
  // probability scatter_direction d, else down, and what it meets (the sky
  // above: green, the floor below: red) comes through the medium on the rest
  // of its way, z / t up or (1 - z) / t down (the medium's weight and its
  // sampling density cancel). With E2(x) = the integral of e^(-x / t) over
  // t in (0, 1], integrating over c, s and t leaves
  //   green = d 2 lambda int_0^1 E2(lambda z)^2 dz,
  //   red gained by scattering down = (1 - d) 2 lambda int_0^1
  //     E2(lambda z) E2(lambda (1 - z)) dz,
  // (both by the midpoint rule). What the rays that do not scatter show is
  // the same whatever d, so the red of two settings differs by the second
  // term alone.
  const double lambda = -std::log(double(transmission));
  const int steps = 1000;
  std::vector<double> e2(steps);
  for (int j = 0; j < steps; ++j) {
    const double x = lambda * (j + 0.5) / steps;
    double sum = 0.0;
    for (int i = 0; i < 2 * steps; ++i) sum += std::exp(-x / ((i + 0.5) / (2 * steps)));
    e2[size_t(j)] = sum / (2 * steps);
  }
  double up = 0.0, down = 0.0;
  for (int j = 0; j < steps; ++j) {
    up += 2.0 * lambda * e2[size_t(j)] * e2[size_t(j)] / steps;
    down += 2.0 * lambda * e2[size_t(j)] * e2[size_t(steps - 1 - j)] / steps;
  }
  // Each of the shades x subdivs^2 samples adds a value in [0, 1] to a
  // channel, so a channel of mean q spreads by at most sqrt(q (1 - q)) per
  // sample; four standard errors of that many independent samples bound a
  // mean (the sample sequence spreads them better), and a difference of
  // two means by the sum of theirs.
  const double samples = double(shades) * subdivs * subdivs;
  auto stdError = [samples](double q) { return std::sqrt(std::max(0.0, q * (1.0 - q)) / samples); };
  const Color all = seenWith(1.0f, 0.0f, &medium);
  for (float d : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE("scatter_direction " + std::to_string(d));
    const Color got = d == 1.0f ? all : seenWith(d, 0.0f, &medium);
    EXPECT_NEAR(got.g, d * up, 4.0 * stdError(d * up) + 1e-6) << "up to the sky";
    EXPECT_NEAR(got.r - all.r, (1.0 - d) * down, 4.0 * (stdError(got.r) + stdError(all.r)) + 1e-6)
        << "down to the floor";
    EXPECT_EQ(got.b, 0.0f);
  }
  // Without a medium the scattering settings change nothing.
  const Color plain[2] = {seenWith(0.0f, 2.0f, nullptr), seenWith(1.0f, 2.0f, nullptr)};
  EXPECT_EQ(plain[0], plain[1]);
  EXPECT_NEAR(plain[0].r, 1.0f, 1e-4);
}

TEST_F(SSS, LightLeavingTheMediumUnscatteredIsDimmedOnce) {
  // Backward scattering sends every scattered ray up into the green sky, so
  // the red of the floor (1) arrives only along inward rays that do not
  // scatter: in expectation the medium's transmission p^length of the ray,
  // once. A straight ray runs length 1; cosine-weighted rays (cos^2 uniform)
  // run 1 / cos, giving the integral of p^(1 / sqrt(v)) over v in [0, 1].
  struct Case {
    const char *what;
    float glossiness, p;
  };
  const std::vector<Case> cases = {
      {"straight", 1.0f, 0.5f}, {"straight", 1.0f, 0.8f}, {"cosine lobe", 0.0f, 0.5f}, {"cosine lobe", 0.0f, 0.8f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.p));
    double want = c.p;
    if (c.glossiness == 0.0f) {
      // Simpson's rule in c = sqrt(v): the integral of 2c p^(1/c) over
      // [0, 1], smooth and flat at 0.
      const int m = 2000;
      const auto f = [&](double x) { return x > 0 ? 2.0 * x * std::pow(double(c.p), 1.0 / x) : 0.0; };
      double sum = f(0.0) + f(1.0);
      for (int i = 1; i < m; ++i) sum += (i % 2 ? 4.0 : 2.0) * f(double(i) / m);
      want = sum / (3.0 * m);
    }
    TestMedium medium(c.p);
    // 32 shadings of 16 samples each (full budgets): each sample's red is 0
    // or 1, so the mean of the 512 has a deviation of at most
    // sqrt(0.25 / 512) = 0.022 even for independent samples; 4 of it.
    const Color got = shadedInMedium(1.0f, 0.0f, &medium, c.glossiness, 32, true);
    EXPECT_NEAR(got.r, want, 0.09);
    EXPECT_LE(got.r, 1.0f);
  }
}

TEST_F(SSS, BackSideIsLitFromBehindWithTheTranslucencyColour) {
  const Vector L = normalize(Vector(0.3f, 0.4f, 1.0f));
  const Color translucency(0.6f, 0.3f, 0.9f);
  LumoPluginInterface *b = sss(Color(1.0f));
  kit.setColor(b, "translucency", translucency);
  LumoPluginInterface *top = single(b);
  planeAt(0.0f, Vector(0, 0, 1), top);
  directLight(L, 2.0f);
  LumoPluginInterface *reference = single(diffuseBRDF(translucency));
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  ASSERT_EQ(r.begin(), 1);
  // From above (front side): no light passes the layer and GI is off.
  EXPECT_EQ(r.trace(eye, Vector(0, 0, 0) - eye).color, Color(0.0f));
  // From below: the translucency lit like a diffuse surface facing the light.
  const Vector below(0.2f, -1.0f, -3.0f);
  LumoContext *rc = r.hitContext(below, Vector(0, 0, 0) - below);
  ASSERT_EQ(rc->backSide, 1);
  materialOf(top)->shade(*rc);
  const Color got = rc->result.color;
  rc->backSide = 0;
  materialOf(reference)->shade(*rc);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(got[i], rc->result.color[i], 1e-5);
    EXPECT_GT(got[i], 0.01f);
  }
  rc->releaseContext();
  r.end();
}

TEST_F(SSS, TwoRendersAreTheSame) {
  slab(single(sss(Color(0.8f, 0.6f, 0.4f), 0.3f)));
  pointLight(Vector(0, 0, 2), 5.0f);
  std::vector<Color> images[2];
  for (auto &image : images) {
    TestRender r(kit);
    r.setEnvironment(Color(0.7f));
    r.setGI(2, 1);
    r.setThreads(4);
    r.lookAt(eye, Vector(0, 0, 0));
    ASSERT_EQ(r.render(8, 8), 1);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) image.push_back(r.pixel(x, y));
  }
  EXPECT_EQ(images[0], images[1]);
  EXPECT_GT(images[0][40].r, 0.05f);
}
