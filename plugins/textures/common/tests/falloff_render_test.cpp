// The falloff textures rendered by the real core on the kit's sphere, one
// sample at each pixel centre: every pixel against the closed form of the
// cosine |N . V| of its camera ray meeting the sphere, computed here; the
// falloff also through a clamp and a condition (their caches on several
// render threads).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "testkit/testkit.h"
#include "texturetest.h"

using namespace LmUtils;
using namespace TestKit;
using namespace TextureTest;

namespace {

constexpr double kPi = 3.14159265358979;
constexpr int kSize = 32;

class FalloffRender : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"TexFalloff", "TexAngularFalloff", "TexClamp", "BRDFLight", "MtlSingleBRDF"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
  }
  // A unit sphere at the origin showing the texture's colour as it is.
  void sphereShowing(LumoPluginInterface *texture) {
    LumoPluginInterface *m = materialShowing(kit, texture);
    LumoPluginInterface *s = kit.create("TestSphere");
    kit.setVector(s, "center", Vector(0, 0, 0));
    kit.setFloat(s, "radius", 1.0f);
    kit.setPlugin(s, "material", m);
  }
  // Renders and compares every pixel with want(|N . V|) where the pixel's
  // centre ray meets the sphere clear of its rim (background 0 where it
  // misses), skipping pixels whose cosine lies within `skip` of a step.
  void renderAndCompare(int threads, const std::function<double(double)> &want,
                        const std::function<bool(double)> &nearStep) {
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    r.setCentreSampling();
    r.setThreads(threads);
    r.lookAt(Vector(0, -5, 0), Vector(0, 0, 0), Vector(0, 0, 1), 30.0f);
    ASSERT_EQ(r.render(kSize, kSize), 1);
    EXPECT_TRUE(r.progress.warnings.empty()) << (r.progress.warnings.empty() ? "" : r.progress.warnings[0]);
    int onSphere = 0, off = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
        const double ox = ray.p.x, oy = ray.p.y, oz = ray.p.z;
        const double len = std::sqrt(double(ray.dir.x) * ray.dir.x + double(ray.dir.y) * ray.dir.y +
                                     double(ray.dir.z) * ray.dir.z);
        const double dx = ray.dir.x / len, dy = ray.dir.y / len, dz = ray.dir.z / len;
        // |o + t d|^2 = 1.
        const double b = ox * dx + oy * dy + oz * dz, c = ox * ox + oy * oy + oz * oz - 1;
        const double disc = b * b - c;
        const Color got = r.pixel(x, y);
        if (disc < -1e-3) {
          EXPECT_EQ(got, Color(0.0f)) << x << " " << y;
          ++off;
          continue;
        }
        if (disc < 1e-3) continue;  // the rim
        const double t = -b - std::sqrt(disc);
        const double nx = ox + t * dx, ny = oy + t * dy, nz = oz + t * dz;
        const double cosine = std::fabs(nx * dx + ny * dy + nz * dz);
        if (nearStep(cosine)) continue;
        const double w = want(cosine);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], w, 1e-3) << x << " " << y << " channel " << k;
        ++onSphere;
      }
    EXPECT_GT(onSphere, kSize * kSize / 8);
    EXPECT_GT(off, 0);
  }
  LumoPluginInterface *falloff() { return kit.create("TexFalloff"); }
  Kit kit;
};

const auto kNoStep = [](double) { return false; };

TEST_F(FalloffRender, FalloffIsOneMinusTheViewCosine) {
  sphereShowing(falloff());
  renderAndCompare(1, [](double c) { return 1 - c; }, kNoStep);
}

TEST_F(FalloffRender, AngularFalloffIsWhiteBeyondFortyFiveDegrees) {
  sphereShowing(kit.create("TexAngularFalloff"));
  // Seen from outside the angle stays below 90 degrees: white from 45 on.
  const double edge = std::cos(kPi / 4);
  renderAndCompare(
      1, [edge](double c) { return c <= edge ? 1.0 : 0.0; }, [edge](double c) { return std::fabs(c - edge) < 1e-3; });
}

TEST_F(FalloffRender, ClampAndConditionOfTheFalloffOnEightThreads) {
  const struct {
    const char *what;
    bool condition;
  } cases[] = {{"clamp", false}, {"condition", true}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    LumoPluginInterface *t = nullptr;
    if (!k.condition) {
      t = kit.create("TexClamp");
      kit.setPlugin(t, "texture", falloff());
      kit.setAColor(t, "min_color", AColor(0.3f, 0.3f, 0.3f, 1.0f));
      kit.setAColor(t, "max_color", AColor(0.7f, 0.7f, 0.7f, 1.0f));
    } else {
      t = kit.create("TexCondition");
      kit.setInt(t, "operation", 2);
      kit.setFloat(t, "op_a", 1.0f);
      kit.setFloat(t, "op_b", 0.5f);
      kit.setPlugin(t, "result_true", falloff());
      kit.setAColor(t, "result_false", AColor(1, 0, 0, 1));
    }
    sphereShowing(t);
    if (!k.condition)
      renderAndCompare(8, [](double c) { return std::fmin(0.7, std::fmax(0.3, 1 - c)); }, kNoStep);
    else
      renderAndCompare(8, [](double c) { return 1 - c; }, kNoStep);
    // The next case renders its own sphere only.
    kit.manager.deleteAllPlugins();
  }
}

}  // namespace
