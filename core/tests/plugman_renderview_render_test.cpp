// The exported render view drives the renderer core's camera: a tiny render
// through the core with the view exported by the plug-in manager, at two
// times of a moving view.
#include <gtest/gtest.h>

#include <cmath>

#include "core/plugman.h"
#include "core/renderview.h"
#include "core/textutils.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"

using namespace TavLumoCore;

namespace {

TEST(RenderViewRender, CentreRayFollowsTheExportedView) {
  AllOptions options;
  LumoPlugman manager(&options);
  // The kit's scene types; the core's "RenderView" comes with the load.
  ASSERT_TRUE(manager.loadPlugins(utf8ToWide(TestKit::testPluginDir())));

  // Looking along +y (the camera looks down its -z axis), moving from the
  // origin at time 0 to (20, 0, 0) at time 1.
  const LmUtils::Matrix lookAlongY(LmUtils::Vector(1, 0, 0), LmUtils::Vector(0, 0, 1), LmUtils::Vector(0, -1, 0));
  RenderView view;
  view.transform.setKey(LmUtils::Transform(lookAlongY, LmUtils::Vector(0, 0, 0)), 0.0);
  view.transform.setKey(LmUtils::Transform(lookAlongY, LmUtils::Vector(20, 0, 0)), 1.0);
  view.fov.setKey(0.7853982f, 0.0);
  ASSERT_NE(manager.exportRenderView(view), nullptr);

  // A small sphere ahead of the view at each time: 45 degrees off the axis
  // at the other time, so outside the 45-degree field of view.
  for (float x : {0.0f, 10.0f}) {
    Plugin *sphere = manager.newPlugin("TestSphere");
    ASSERT_NE(sphere, nullptr);
    ASSERT_TRUE(LumoPlugman::setParam(
        sphere, manager.makeParam<LmUtils::DefVectorParam>("center", LmUtils::Vector(x, 10.0f, 0.0f))));
    ASSERT_TRUE(LumoPlugman::setParam(sphere, manager.makeParam<LmUtils::DefFloatParam>("radius", 1.5f)));
  }

  TestKit::Kit kit;
  TestKit::TestRender render(kit);
  render.renderer.init(manager.getPluginManager());
  render.setEnvironment(LmUtils::Color(1.0f));
  render.setThreads(1);
  for (double t : {0.0, 0.5}) {
    SCOPED_TRACE(t);
    render.fd.frameTime = render.fd.intervalStart = render.fd.intervalEnd = t;
    ASSERT_EQ(render.render(9, 9), 1);
    // The sphere has no material: black against the white environment.
    EXPECT_LT(render.pixel(4, 4).r, 0.5f) << "the centre sees the sphere ahead";
    EXPECT_GT(render.pixel(0, 0).r, 0.99f) << "the corners see the environment";
    EXPECT_GT(render.pixel(8, 8).r, 0.99f);
    EXPECT_GT(render.pixel(0, 8).r, 0.99f);
    const LmUtils::Ray ray = render.cameraRay(4.5, 4.5);
    EXPECT_NEAR(ray.p.x, 20.0 * t, 1e-4);
    EXPECT_NEAR(ray.p.y, 0.0, 1e-4);
    const float length = std::sqrt(ray.dir.x * ray.dir.x + ray.dir.y * ray.dir.y + ray.dir.z * ray.dir.z);
    EXPECT_NEAR(ray.dir.x / length, 0.0, 1e-4);
    EXPECT_NEAR(ray.dir.y / length, 1.0, 1e-4);
    EXPECT_NEAR(ray.dir.z / length, 0.0, 1e-4);
  }
}

}  // namespace
