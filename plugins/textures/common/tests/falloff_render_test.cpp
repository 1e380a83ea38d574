// The falloff textures rendered by the real core on the kit's sphere, one
// sample at each pixel centre: every pixel against the closed form of the
// cosine |N . V| of its camera ray meeting the sphere, computed here; the
// falloff also through a clamp and a condition (their caches on several
// render threads).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "spheretest.h"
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
  void sphereShowing(LumoPluginInterface *texture) { unitSphereShowing(kit, texture); }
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
    compareWithTheViewCosine(r, kSize, want, nearStep);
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
