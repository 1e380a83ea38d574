// The remap, dirt and water textures rendered by the real core, shown as
// they are (a light material) on the kit's geometry, one sample at each
// pixel centre: the remap chained through its float output, dirt under a
// ceiling against the closed form 1 - h / R, and water against heights
// computed here per pixel (and the same image again, on 8 threads, and from
// a zero spectrum).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sdk/defparams.h"
#include "testkit/testkit.h"
#include "textures/waterfield.h"
#include "texturetest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

constexpr int kSize = 16;

class DirectRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"TexRemap", "TexDirt", "TexWater", "BRDFLight", "MtlSingleBRDF"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
  }
  // A plane z = 0 showing the texture, seen from above.
  void floorShowing(LumoPluginInterface *texture) {
    LumoPluginInterface *p = kit.create("TestPlane");
    kit.setVector(p, "point", Vector(0, 0, 0));
    kit.setVector(p, "normal", Vector(0, 0, 1));
    kit.setPlugin(p, "material", materialShowing(kit, texture));
  }
  void camera(TestRender &r, float height) {
    r.setEnvironment(Color(0.0f));
    r.setCentreSampling();
    r.lookAt(Vector(0.3f, 0.2f, height), Vector(0.3f, 0.2f, 0), Vector(0, 1, 0), 40.0f);
  }
  std::vector<Color> image(TestRender &r) {
    std::vector<Color> px;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) px.push_back(r.pixel(x, y));
    return px;
  }
  Kit kit;
};

TEST_F(DirectRender, RemapChainedThroughItsFloatOutput) {
  // value: the float curve 0 -> 0.2, 1 -> 0.8 of 0.25 (0.35); colour: the
  // colour curve black -> white of that, through output 1 (out_value).
  LumoPluginInterface *value = kit.create("TexRemap");
  kit.setFloat(value, "input_value", 0.25f);
  LumoPluginInterface *color = kit.create("TexRemap");
  kit.setParam(color, new DefPluginParam("input_value", Kit::pluginOf(value), 1));
  const auto set = [&](LumoPluginInterface *p, const char *name, std::vector<float> floats, std::vector<AColor> colors,
                       std::vector<int> ints) {
    auto *l = new TestList(name);
    l->floats = floats;
    l->colors = colors;
    l->ints = ints;
    kit.setParam(p, l);
  };
  set(value, "float_positions", {0, 1}, {}, {});
  set(value, "float_values", {0.2f, 0.8f}, {}, {});
  set(value, "float_types", {}, {}, {1, 1});
  set(color, "color_positions", {0, 1}, {}, {});
  set(color, "color_colors", {}, {AColor(0, 0, 0, 1), AColor(1, 1, 1, 1)}, {});
  set(color, "color_types", {}, {}, {1, 1});
  floorShowing(color);
  TestRender r(kit);
  camera(r, 3.0f);
  ASSERT_EQ(r.render(kSize, kSize), 1);
  EXPECT_TRUE(r.progress.warnings.empty());
  for (const Color &c : image(r))
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(c[k], 0.35f, 1e-5f);
}

TEST_F(DirectRender, DirtUnderACeiling) {
  // Floor pixels under a ceiling at h = 1 with radius R = 4: occlusion
  // 1 - h / R, so the colour is h / R on average.
  LumoPluginInterface *dirt = kit.create("TexDirt");
  kit.setFloat(dirt, "radius", 4.0f);
  kit.setInt(dirt, "subdivs", 6);
  // An opaque black (the default one is transparent, and the light material
  // lays a texture over its own colour by the texture's alpha).
  kit.setAColor(dirt, "black_color", AColor(0, 0, 0, 1));
  floorShowing(dirt);
  LumoPluginInterface *ceiling = kit.create("TestPlane");
  kit.setVector(ceiling, "point", Vector(0, 0, 1));
  kit.setVector(ceiling, "normal", Vector(0, 0, -1));
  TestRender r(kit);
  camera(r, 0.5f);
  r.setThreads(4);
  ASSERT_EQ(r.render(kSize, kSize), 1);
  double sum = 0;
  for (const Color &c : image(r)) sum += c.r;
  const int n = kSize * kSize * 36;
  const double mean = sum / (kSize * kSize), p = 0.75;
  EXPECT_NEAR(mean, 1 - p, 3 * std::sqrt(p * (1 - p) / n));
}

TEST_F(DirectRender, WaterMatchesTheHeightsAndRepeats) {
  const double frameTime = 3.0;
  // The heights computed here: the same seeded field at the frame's time.
  WaterHeightField field;
  field.drawSpectrum();
  field.update(frameTime);
  LumoPluginInterface *water = kit.create("TexWater");
  kit.setColor(water, "color1", Color(1, 0.5f, 0));
  kit.setColor(water, "color2", Color(0, 0.5f, 1));
  floorShowing(water);
  std::vector<std::vector<Color>> images;
  for (int threads : {1, 8, 1}) {
    SCOPED_TRACE(threads);
    TestRender r(kit);
    camera(r, 2.0f);
    r.fd.frameTime = frameTime;
    r.setThreads(threads);
    ASSERT_EQ(r.render(kSize, kSize), 1);
    images.push_back(image(r));
    if (images.size() > 1) continue;
    double spread = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
        const double t = -double(ray.p.z) / ray.dir.z;
        // The point as the core finds it, in single precision.
        const float px = float(ray.p.x + t * ray.dir.x), py = float(ray.p.y + t * ray.dir.y);
        const double h = field.height(px, py);
        const double blend = std::fmin(1, std::fmax(0, 0.5 + 0.01 * h));
        const Color got = r.pixel(x, y);
        EXPECT_NEAR(got.r, 1 - blend, 1e-3) << x << " " << y;
        EXPECT_NEAR(got.g, 0.5, 1e-6) << x << " " << y;
        EXPECT_NEAR(got.b, blend, 1e-3) << x << " " << y;
        spread = std::fmax(spread, std::fabs(0.01 * h));
      }
    EXPECT_GT(spread, 0.01);
  }
  // The same image on 8 threads and in a second render.
  EXPECT_EQ(images[1], images[0]);
  EXPECT_EQ(images[2], images[0]);
  // A zero spectrum hung on the renderer beforehand: every pixel is the
  // mean of the two colours.
  TestRender r(kit);
  camera(r, 2.0f);
  auto *zero = new WaterHeightField();
  zero->refCount = 1;
  ASSERT_EQ(r.renderer.attachInterface(zero, 0), 1);
  ASSERT_EQ(r.render(kSize, kSize), 1);
  EXPECT_EQ(zero->refCount, 1);
  for (const Color &c : image(r)) {
    EXPECT_NEAR(c.r, 0.5f, 1e-6f);
    EXPECT_NEAR(c.b, 0.5f, 1e-6f);
  }
  r.renderer.detachInterface(zero);
  zero->destroy();
}

}  // namespace
