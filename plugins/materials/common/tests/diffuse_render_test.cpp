// The self-contained diffuse material (lumo_MtlDiffuse) rendered by the real
// core: the white furnace through its GI, a plane under a point light, the
// mirror part against an analytic ray cast, transparency, back-side hits,
// its two render channels and thread independence. Expected values come
// from independent calculations (closed forms and ray casts written here).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lumo/channels.h"
#include "materialscene.h"
#include "samplercounts.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

// The nearest positive distance along the ray (p, d) to the sphere, or -1.
double raySphere(const Vector &p, const Vector &d, const Vector &c, double r) {
  const Vector o = p - c;
  const double a = dot(d, d), b = dot(o, d), k = dot(o, o) - r * r;
  const double disc = b * b - a * k;
  if (disc < 0) return -1;
  const double s = std::sqrt(disc);
  if ((-b - s) / a > 1e-6) return (-b - s) / a;
  if ((-b + s) / a > 1e-6) return (-b + s) / a;
  return -1;
}

class DiffuseMaterial : public MaterialScene {
 protected:
  void SetUp() override {
    loadLibraries({"MtlDiffuse", "BRDFDiffuse", "BRDFLight", "MtlSingleBRDF", "RenderChannelColor"});
  }
  LumoPluginInterface *diffuseMaterial(const Color &diffuse, const Color &reflection = Color(0.0f),
                                       const Color &transparency = Color(0.0f)) {
    LumoPluginInterface *m = kit.create("MtlDiffuse");
    kit.setColor(m, "diffuse", diffuse);
    kit.setColor(m, "reflection", reflection);
    kit.setColor(m, "transparency", transparency);
    return m;
  }
  static void expectColor(const Color &got, const Color &want, double tol, const std::string &what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " channel " << i;
  }
};

TEST_F(DiffuseMaterial, WhiteSphereInTheWhiteFurnaceRendersOne) {
  // Every GI ray of a convex white sphere sees the white environment, so
  // each bounce gives back exactly what arrives: 1 for any albedo 1.
  sphere(diffuseMaterial(Color(1.0f)));
  TestRender r(kit);
  r.setEnvironment(Color(1.0f));
  r.setEnvironment(SequenceDataBgMap::kBackground, Color(0.0f));
  r.setGI(2, 2);
  r.setCentreSampling();
  r.setThreads(2);
  r.lookAt(Vector(0, -5, 0), Vector(0, 0, 0), Vector(0, 0, 1), 30.0f);
  const int W = 12, H = 12;
  ASSERT_EQ(r.render(W, H), 1);
  int seen = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
      if (raySphere(ray.p, normalize(ray.dir), Vector(0, 0, 0), 0.98) < 0) continue;
      ++seen;
      expectColor(r.pixel(x, y), Color(1.0f), 0.005, "pixel " + std::to_string(x) + "," + std::to_string(y));
    }
  EXPECT_GT(seen, 30);
}

TEST_F(DiffuseMaterial, PlaneUnderAPointLightShowsRhoEOverPi) {
  // Diffuse colour rho, reflection off: the colour is rho E / pi. With
  // transparency T the material scales its diffuse colour by 1 - T, and
  // writes that colour and its alpha into the two channels.
  const float rho = 0.6f, I = 8.0f;
  const Vector L(0.2f, -0.1f, 2.0f);
  struct Case {
    const char *what;
    float transparency;
    bool channels;
  };
  for (const Case &c :
       {Case{"opaque, no channel plug-ins", 0.0f, false}, Case{"transparency 0.25, channels", 0.25f, true}}) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *m = diffuseMaterial(Color(rho), Color(0.0f), Color(c.transparency));
    plane(m);
    pointLight(L, I);
    // Two colour channels are always there; only the material's parameters
    // name them (or not).
    LumoPluginInterface *colour = kit.create("RenderChannelColor");
    kit.setString(colour, "name", "mtl colour");
    LumoPluginInterface *alpha = kit.create("RenderChannelColor");
    kit.setString(alpha, "name", "mtl alpha");
    if (c.channels) {
      kit.setPlugin(m, "render_channel_color", colour);
      kit.setPlugin(m, "render_channel_alpha", alpha);
    }
    TestRender r(kit);
    r.setCentreSampling();
    r.setThreads(2);
    r.lookAt(Vector(0, 0, 1), Vector(0, 0, 0), Vector(0, 1, 0), 20.0f);
    const int W = 12, H = 10;
    ASSERT_EQ(r.render(W, H), 1);
    const std::vector<float> colourChannel = r.channel(2), alphaChannel = r.channel(3);
    ASSERT_EQ(colourChannel.size(), size_t(W * H * 4));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const std::string at = std::to_string(x) + "," + std::to_string(y);
        const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
        const Vector p = ray.p + ray.dir * (-ray.p.z / ray.dir.z);
        const double expected = (1.0 - c.transparency) * rho * pointE(L, p, I);
        EXPECT_NEAR(r.pixel(x, y).g, expected, 0.01 * expected) << at;
        EXPECT_NEAR(r.alpha(x, y), 1.0f - c.transparency, 1e-5f) << at;
        const size_t k = (size_t(y) * W + size_t(x)) * 4;
        if (c.channels) {
          EXPECT_NEAR(colourChannel[k + 1], expected, 0.01 * expected) << at;
          EXPECT_NEAR(alphaChannel[k], 1.0f - c.transparency, 1e-5f) << at;
        } else {
          for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(colourChannel[k + size_t(i)], 0.0f) << at;
            EXPECT_EQ(alphaChannel[k + size_t(i)], 0.0f) << at;
          }
        }
      }
  }
}

TEST_F(DiffuseMaterial, ReflectionAddsItsColourTimesWhatTheMirroredRaySees) {
  // A black diffuse plane with reflection colour r: each camera ray's mirror
  // image is either a glowing ball (colour g) or the reflection
  // environment (colour e), decided here by a ray cast.
  const Color refl(0.5f, 0.3f, 0.8f), glow(0.9f, 0.6f, 0.2f), env(0.1f, 0.2f, 0.4f);
  const Vector ball(0.3f, 0.8f, 1.2f);
  const float radius = 0.6f;
  plane(diffuseMaterial(Color(0.0f), refl));
  sphere(glowing(glow), ball, radius);
  TestRender r(kit);
  r.setEnvironment(SequenceDataBgMap::kBackground, Color(0.0f));
  r.setEnvironment(SequenceDataBgMap::kReflection, env);
  r.setCentreSampling();
  r.setThreads(2);
  r.lookAt(Vector(0, -4, 3), Vector(0, 0.5f, 0), Vector(0, 0, 1), 40.0f);
  const int W = 24, H = 18;
  ASSERT_EQ(r.render(W, H), 1);
  int ballSeen = 0, envSeen = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const Ray ray = r.cameraRay(x + 0.5, y + 0.5);
      const Vector d = normalize(ray.dir);
      if (d.z >= 0) continue;
      const Vector p = ray.p + d * (-ray.p.z / d.z);
      if (raySphere(ray.p, d, ball, radius * 1.02) > 0) continue;  // the ball itself, or its edge
      const Vector m(d.x, d.y, -d.z);
      const bool inside = raySphere(p, m, ball, radius * 0.98) > 0;
      const bool outside = raySphere(p, m, ball, radius * 1.02) < 0;
      if (!inside && !outside) continue;  // the mirror image's edge
      (inside ? ballSeen : envSeen)++;
      expectColor(r.pixel(x, y), refl * (inside ? glow : env), 1e-4, std::to_string(x) + "," + std::to_string(y));
    }
  EXPECT_GT(ballSeen, 5);
  EXPECT_GT(envSeen, 50);
}

TEST_F(DiffuseMaterial, FullTransparencyTracesNoMirrorRayAndBackSidesAreUnlit) {
  // A counting material on a ball that only the plane's mirror rays can
  // reach (above, out of the camera's view): transparency 1 takes no sampler from it,
  // transparency 0.5 does. A ray from inside the transparent ball, under a
  // light inside it, gets the transparency result: no colour.
  struct Case {
    float transparency;
    bool mirrorRays;
  };
  for (const Case &c : {Case{1.0f, false}, Case{0.5f, true}}) {
    SCOPED_TRACE(c.transparency);
    kit.manager.deleteAllPlugins();
    const Color t(c.transparency);
    plane(diffuseMaterial(Color(0.5f), Color(1.0f), t));
    LumoPluginInterface *counter = kit.create("TestCountingBRDF");
    kit.setPlugin(counter, "brdf", diffuseBRDF(Color(0.5f)));
    sphere(single(counter), Vector(0, 7, 5), 2.0f);
    TestRender r(kit);
    r.setEnvironment(Color(0.3f));
    r.setCentreSampling();
    r.setThreads(1);
    r.lookAt(Vector(0, 0, 2), Vector(0, 2, 0), Vector(0, 0, 1), 30.0f);
    ASSERT_EQ(r.render(8, 8), 1);
    auto *count = static_cast<TestCounterInterface *>(Kit::pluginOf(counter)->getInterface(EXT_TEST_COUNTER));
    ASSERT_NE(count, nullptr);
    if (c.mirrorRays)
      EXPECT_GT(count->taken(), 0);
    else
      EXPECT_EQ(count->taken(), 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_NEAR(r.alpha(x, y), 1.0f - c.transparency, 1e-5f) << x << "," << y;
  }

  kit.manager.deleteAllPlugins();
  const Color t(0.2f, 0.4f, 0.6f);
  sphere(diffuseMaterial(Color(0.8f), Color(0.5f), t), Vector(0, 0, 0), 1.0f);
  pointLight(Vector(0, 0, 0.5f), 50.0f);
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.hitContext(Vector(0, 0, 0), Vector(0.3f, 0.1f, 1.0f));
  ASSERT_NE(rc->hitKind, HITKIND_NONE);
  ASSERT_EQ(rc->backSide, 1);
  rc->hit.shadeable->shade(*rc);
  expectColor(rc->result.color, Color(0.0f), 0.0, "colour");
  expectColor(rc->result.transparency, t, 1e-6, "transparency");
  expectColor(rc->result.alpha, Color::whiteComplement(t), 1e-6, "alpha");
  rc->releaseContext();
  r.end();
}

TEST_F(DiffuseMaterial, RendersTheSameOnOneAndEightThreads) {
  // GI, a light, the mirror part and a texture-free diffuse colour: the
  // image does not depend on how the buckets fall on threads.
  plane(diffuseMaterial(Color(0.6f, 0.5f, 0.4f), Color(0.2f)));
  sphere(diffuseMaterial(Color(0.3f, 0.7f, 0.5f), Color(0.4f), Color(0.1f)), Vector(0, 0, 1), 0.8f);
  pointLight(Vector(1, -2, 4), 20.0f);
  std::vector<Color> images[2];
  for (int run = 0; run < 2; ++run) {
    TestRender r(kit);
    renderOnThreads(r, run == 0 ? 1 : 8);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) images[run].push_back(r.pixel(x, y));
  }
  for (size_t i = 0; i < images[0].size(); ++i)
    expectColor(images[1][i], images[0][i], 1e-6, "pixel " + std::to_string(i));
}

}  // namespace
