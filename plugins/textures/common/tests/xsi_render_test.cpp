// The "XSITex" textures rendered by the real core on the kit's sphere, one
// sample at each pixel centre: the surface incidence (facing mode, shown
// through the scalar-to-colour texture) and the falloff against the cosine
// N . V of each pixel's camera ray meeting the sphere, computed here; the
// bitmap's warning without a bitmap; and a colour mix of wood and rock
// rendered alike on 1 and 8 threads.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "spheretest.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

constexpr int kSize = 32;

class XSIRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"TexXSI", "UVWGenChannel", "BRDFLight", "MtlSingleBRDF"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
  }
  // A mapped texture of the library on the surface's first map channel.
  LumoPluginInterface *mapped(const char *type) {
    LumoPluginInterface *t = kit.create(type);
    kit.setPlugin(t, "uvwgen", kit.create("UVWGenChannel"));
    return t;
  }
  void sphereShowing(LumoPluginInterface *texture) { unitSphereShowing(kit, texture); }
  void view(TestRender &r, int threads) {
    r.setEnvironment(Color(0.0f));
    r.setCentreSampling();
    r.setThreads(threads);
    r.lookAt(Vector(0, -5, 0), Vector(0, 0, 0), Vector(0, 0, 1), 30.0f);
  }
  Kit kit;
};

double schlick(double r, double bias, double gain) {
  const double t = r / ((1 / bias - 2) * (1 - r) + 1);
  const double G = (1 / gain - 2) * (1 - 2 * t);
  return t < 0.5 ? t / (G + 1) : (G - t) / (G - 1);
}

TEST_F(XSIRender, IncidenceFacingModeFollowsTheViewCosine) {
  const struct {
    float bias, gain;
  } curves[] = {{0.5f, 0.5f}, {0.3f, 0.7f}};
  for (const auto &cv : curves) {
    SCOPED_TRACE("bias " + std::to_string(cv.bias) + " gain " + std::to_string(cv.gain));
    LumoPluginInterface *inc = kit.create("TexSurfIncidence");
    kit.setInt(inc, "inc_mode", 6);
    kit.setInt(inc, "range", 1);
    kit.setFloat(inc, "bias", cv.bias);
    kit.setFloat(inc, "gain", cv.gain);
    LumoPluginInterface *show = mapped("TexXSIScalar2Color");
    kit.setPlugin(show, "float_txt", inc);
    sphereShowing(show);
    TestRender r(kit);
    view(r, 1);
    ASSERT_EQ(r.render(kSize, kSize), 1);
    EXPECT_TRUE(r.progress.warnings.empty()) << (r.progress.warnings.empty() ? "" : r.progress.warnings[0]);
    compareWithTheViewCosine(r, kSize, [&](double c) { return schlick(c * 0.5 + 0.5, cv.bias, cv.gain); });
    kit.manager.deleteAllPlugins();
  }
}

// The falloff with an opaque black side colour: c = |N . V|.
TEST_F(XSIRender, FalloffFollowsTheViewCosine) {
  LumoPluginInterface *f = kit.create("TexXSIFalloff");
  kit.setAColor(f, "black_color", AColor(0, 0, 0, 1));
  sphereShowing(f);
  TestRender r(kit);
  view(r, 1);
  ASSERT_EQ(r.render(kSize, kSize), 1);
  EXPECT_TRUE(r.progress.warnings.empty()) << (r.progress.warnings.empty() ? "" : r.progress.warnings[0]);
  compareWithTheViewCosine(r, kSize, [](double c) { return std::fabs(c); });
}

// A bitmap texture without a bitmap warns once per frame (its colour is
// checked in xsinodes_test.cpp).
TEST_F(XSIRender, BitmapWithoutABitmapWarnsOncePerFrame) {
  sphereShowing(mapped("TexXSIBitmap"));
  TestRender r(kit);
  view(r, 4);
  ASSERT_EQ(r.render(kSize, kSize), 1);
  EXPECT_EQ(r.progress.countWarnings("[TexXSIBitmap] No bitmap buffer specified."), 1);

}

// The textures' shading on several render threads at once: wood
// and rock (the shared noise, the per-frame ring table) mixed by the colour
// mix give the same image on 1 and 8 threads, and not a flat one.
TEST_F(XSIRender, MixOfWoodAndRockIsTheSameOnOneAndEightThreads) {
  LumoPluginInterface *wood = mapped("TexXSIWood");
  kit.setFloat(wood, "layer_size", 0.08f);
  kit.setFloat(wood, "u_amp", 0.2f);
  LumoPluginInterface *rock = mapped("TexXSIRock");
  kit.setFloat(rock, "grain_size", 0.2f);
  LumoPluginInterface *mix = mapped("TexColor8Mix");
  kit.setPlugin(mix, "base_color", wood);
  kit.setPlugin(mix, "color1", rock);
  kit.setAColor(mix, "weight1", AColor(0.5f, 0.5f, 0.5f, 0.5f));
  kit.setInt(mix, "mode1", 1);
  kit.setBool(mix, "inuse1", true);
  sphereShowing(mix);
  std::vector<std::vector<float>> images;
  for (int threads : {1, 8}) {
    TestRender r(kit);
    view(r, threads);
    ASSERT_EQ(r.render(kSize, kSize), 1);
    EXPECT_TRUE(r.progress.warnings.empty()) << (r.progress.warnings.empty() ? "" : r.progress.warnings[0]);
    std::vector<float> rgb;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        for (int k = 0; k < 3; ++k) rgb.push_back(r.pixel(x, y)[k]);
    images.push_back(rgb);
  }
  EXPECT_EQ(images[0], images[1]);
  // The middle of the sphere is textured: its pixels vary.
  double sum = 0, sum2 = 0;
  int n = 0;
  for (int y = 10; y < 22; ++y)
    for (int x = 10; x < 22; ++x) {
      const double v = images[0][size_t(3 * (y * kSize + x))];
      sum += v;
      sum2 += v * v;
      ++n;
    }
  const double mean = sum / n;
  EXPECT_GT(sum2 / n - mean * mean, 1e-4);
}

}  // namespace
