// The shading core inside the render driver: a diffuse plane and a point
// light given as plug-ins of a library, lit and rendered end to end; the
// pixels against E rho / pi; GI from the background map's GI slot.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "c3fixture.h"
#include "fixtureplugins.h"
#include "lumo/framebuffer.h"
#include "lumo/lumoplugin.h"
#include "renderer_testhost.h"
#include "sdk/defparams.h"
#include "sdk/pluginmanager.h"

using namespace LmUtils;
using namespace RenderTest;

namespace {

struct Plugins : RenderTest::FixturePlugins {
  Plugins() : FixturePlugins({C3_FIXTURE_DIR "/lumo_*.so"}) {}
};

// The plane point seen through the centre of pixel (x, y).
Vector planeHit(DefaultCamera &cam, double x, double y) {
  Ray ray;
  double tn = 0, tf = 1e18;
  cam.getScreenRay(x, y, 0, 0.5f, 0.5f, ray, tn, tf, nullptr, nullptr);
  float t = -ray.p.z / ray.dir.z;
  return ray.p + ray.dir * t;
}

}  // namespace

TEST(ShadeDriver, PointLightOverADiffusePlanePluginGivesERhoOverPi) {
  Plugins plugins;
  LumoPluginInterface *plane = plugins.make("C3Plane");
  LumoPluginInterface *light = plugins.make("C3PointLight");
  ASSERT_NE(plane, nullptr) << "fixture library not loaded";
  ASSERT_NE(light, nullptr);
  const float rho = 0.7f, I = 8.0f;
  const Vector L(0.1f, 0.2f, 2.0f);
  plugins.set<DefColorParam>(plane, "color", Color(rho));
  plugins.set<DefVectorParam>(light, "position", L);
  plugins.set<DefFloatParam>(light, "intensity", I);

  const int W = 16, H = 12;
  TestSequenceData sd;
  sd.width = W;
  sd.height = H;
  sd.maxThreads = 3;
  sd.params.imageSampler.type = 0;
  sd.params.imageSampler.fixed_subdivs = 2;
  LumoFrameData fd;
  fd.camTransform = Transform(Matrix(), Vector(0, 0, 1));  // looking down from z = 1
  fd.fov = 20.0f * 3.14159265f / 180.0f;
  LumoPluginRenderer renderer;
  ASSERT_EQ(renderer.init(&plugins.manager), 1);
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  renderer.setImageOutput(fb->getOutput(1));
  ASSERT_EQ(renderFrame(renderer, sd, fd), 1);
  const std::vector<float> c = readChannel(fb, 0);
  DefaultCamera cam;
  fd.imgWidth = W;
  fd.imgHeight = H;
  cam.setup(fd, W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      Vector p = planeHit(cam, x + 0.5, y + 0.5);
      Vector v = L - p;
      double d2 = v.lengthSqr();
      double E = I * (v.z / std::sqrt(d2)) / d2;
      double expected = rho * E / 3.14159265358979;
      size_t i = (size_t(y) * W + size_t(x)) * 4;
      EXPECT_NEAR(c[i + 1], expected, 0.01 * expected) << x << " " << y;
      EXPECT_NEAR(c[i + 3], 1.0f, 1e-6f);  // the plane covers every pixel
    }
  deleteDefaultLumoLmFB(fb);
}

TEST(ShadeDriver, GIOfTheBackgroundMapsGISlotWithTheSequenceSettings) {
  Plugins plugins;
  LumoPluginInterface *plane = plugins.make("C3Plane");
  ASSERT_NE(plane, nullptr) << "fixture library not loaded";
  plugins.set<DefColorParam>(plane, "color", Color(0.5f));
  TestSequenceData sd;
  sd.width = 8;
  sd.height = 8;
  sd.maxThreads = 2;
  sd.slots[SequenceDataBgMap::kGI].color = Color(0.8f, 0.4f, 0.2f);
  sd.slots[SequenceDataBgMap::kBackground].color = Color(9.0f);  // seen by no ray
  sd.params.gi.on = 1;
  sd.params.dmcgi.subdivs = 2;
  sd.params.gi.primary_engine = 2;  // brute force: the exact GI of a constant environment
  LumoFrameData fd;
  fd.camTransform = Transform(Matrix(), Vector(0, 0, 1));
  fd.fov = 0.5f;
  LumoPluginRenderer renderer;
  ASSERT_EQ(renderer.init(&plugins.manager), 1);
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  renderer.setImageOutput(fb->getOutput(1));
  ASSERT_EQ(renderFrame(renderer, sd, fd), 1);
  const std::vector<float> c = readChannel(fb, 0);
  for (size_t i = 0; i < c.size(); i += 4) {
    ASSERT_NEAR(c[i], 0.4f, 1e-5f);
    ASSERT_NEAR(c[i + 1], 0.2f, 1e-5f);
    ASSERT_NEAR(c[i + 2], 0.1f, 1e-5f);
  }
  // GI off in the sequence: black.
  sd.params.gi.on = 0;
  ASSERT_EQ(renderFrame(renderer, sd, fd), 1);
  const std::vector<float> d = readChannel(fb, 0);
  for (size_t i = 0; i < d.size(); i += 4) ASSERT_EQ(d[i], 0.0f);
  deleteDefaultLumoLmFB(fb);
}
