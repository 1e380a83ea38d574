// The physical camera: field of view, exposure, thin-lens projection, depth
// of field, vignetting and the shutter models, through the core's render
// driver.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lumo/camera.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

class PhysicalCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kit.load("CameraPhysical"));
    ASSERT_TRUE(kit.loadTestPlugins());
    cam = kit.create("CameraPhysical");
    ASSERT_NE(cam, nullptr);
  }
  // A render begun (sequence and frame) with the camera at the origin
  // looking down -z; scene units are millimetres unless `metres` is given.
  LumoCamera *begin(TestRender &r, int w, int h, double metres = 0.001, double photometric = 1.0) {
    r.lookAt(Vector(0, 0, 0), Vector(0, 0, -1), Vector(0, 1, 0));
    r.sd.meters_scale = metres;
    r.sd.photometric_scale = photometric;
    if (r.begin(w, h) != 1) return nullptr;
    return r.sd.camera;
  }
  Kit kit;
  LumoPluginInterface *cam = nullptr;
};

TEST_F(PhysicalCameraTest, FieldOfViewAndExposure) {
  struct Case {
    double metres, photometric;
    float expected;
  };
  // 30 frames per second: a still shutter of 1/300 s is 0.1 frames.
  for (const Case &c : {Case{0.001, 1.0, 5.5556e-5f}, Case{1.0, 0.001, 0.08677f}}) {
    TestRender r(kit);
    LumoCamera *camera = begin(r, 16, 16, c.metres, c.photometric);
    ASSERT_NE(camera, nullptr);
    EXPECT_NEAR(r.fd.fov, 2.0 * std::atan(18.0 / 40.0), 1e-5);
    Color m;
    camera->getColorMultiplier(m);
    EXPECT_NEAR(m.r, c.expected, c.expected * 1e-3);
    EXPECT_NEAR(m.b, c.expected, c.expected * 1e-3);
    r.end();
  }
  // White balance without exposure; guarded focus and f-number.
  kit.setBool(cam, "exposure", false);
  kit.setColor(cam, "white_balance", Color(1, 0.5f, 1));
  {
    TestRender r(kit);
    LumoCamera *camera = begin(r, 16, 16);
    Color m;
    camera->getColorMultiplier(m);
    EXPECT_NEAR(m.r, 0.75f, 1e-5);
    EXPECT_NEAR(m.g, 1.5f, 1e-5);
    r.end();
  }
  kit.setBool(cam, "exposure", true);
  kit.setColor(cam, "white_balance", Color(1, 1, 1));
  for (auto setup : {+[](Kit &k, LumoPluginInterface *p) { k.setFloat(p, "target_distance", 40.0f); },
                     +[](Kit &k, LumoPluginInterface *p) { k.setFloat(p, "f_number", 0.0f); }}) {
    setup(kit, cam);
    TestRender r(kit);
    LumoCamera *camera = begin(r, 16, 16);
    Color m;
    camera->getColorMultiplier(m);
    EXPECT_TRUE(std::isfinite(m.r) && m.r > 0.0f);
    Ray ray;
    double tn, tf;
    EXPECT_EQ(camera->getScreenRay(3.5, 4.5, 0.0, 0.5f, 0.25f, ray, tn, tf, nullptr, nullptr), 1);
    EXPECT_TRUE(std::isfinite(ray.dir.x) && std::isfinite(ray.p.x));
    r.end();
    kit.setFloat(cam, "target_distance", 200.0f);
    kit.setFloat(cam, "f_number", 8.0f);
  }
  // No focal length: no rays, the widest field of view.
  kit.setFloat(cam, "focal_length", 0.0f);
  TestRender r(kit);
  LumoCamera *camera = begin(r, 16, 16);
  EXPECT_FLOAT_EQ(r.fd.fov, 3.1101768f);
  Ray ray;
  double tn, tf;
  EXPECT_EQ(camera->getScreenRay(8, 8, 0.0, 0.5f, 0.5f, ray, tn, tf, nullptr, nullptr), 0);
  r.end();
}

// Where the ray of pixel (x, y) and lens sample (u1, u2) crosses the plane
// z = -depth.
Vector atDepth(LumoCamera *camera, double x, double y, float u1, float u2, float depth, Color *mult = nullptr) {
  Ray ray;
  double tn, tf;
  RayDifferentials d;
  if (!camera->getScreenRay(x, y, 0.0, u1, u2, ray, tn, tf, &d, mult)) return Vector(NAN, NAN, NAN);
  const float t = (-depth - ray.p.z) / ray.dir.z;
  return ray.p + ray.dir * t;
}

TEST_F(PhysicalCameraTest, ThinLensFocusBlurAndVignetting) {
  TestRender r(kit);
  LumoCamera *camera = begin(r, 64, 48);
  ASSERT_NE(camera, nullptr);
  // In focus (200 mm): every lens sample meets in one point, the thin-lens
  // projection of the pixel: x = W/2 + W X / (film width x distance / focal).
  const Vector p0 = atDepth(camera, 48.0, 12.0, 0.0f, 0.0f, 200.0f);
  EXPECT_NEAR(p0.x, (48.0 - 32.0) / 64.0 * 180.0, 1e-2);
  EXPECT_NEAR(p0.y, -(12.0 - 24.0) / 64.0 * 180.0, 1e-2);
  for (float u1 : {0.3f, 1.0f})
    for (float u2 : {0.1f, 0.6f}) {
      const Vector p = atDepth(camera, 48.0, 12.0, u1, u2, 200.0f);
      EXPECT_NEAR(p.x, p0.x, 1e-2);
      EXPECT_NEAR(p.y, p0.y, 1e-2);
    }
  // At twice the focus distance the rays through the aperture's edge spread
  // over a circle of the aperture radius (focal length / f-number / 2).
  const Vector c = atDepth(camera, 32.0, 24.0, 0.0f, 0.0f, 400.0f);
  for (float u2 : {0.0f, 0.25f, 0.5f, 0.8f}) {
    const Vector e = atDepth(camera, 32.0, 24.0, 1.0f, u2, 400.0f);
    EXPECT_NEAR((e - c).length(), 2.5f, 0.25f) << u2;
  }
  // Vignetting: unchanged at the centre, cos^4 towards the corner.
  Color centre(1, 1, 1), corner(1, 1, 1);
  atDepth(camera, 32.0, 24.0, 0.0f, 0.0f, 200.0f, &centre);
  EXPECT_FLOAT_EQ(centre.g, 1.0f);
  atDepth(camera, 0.0, 0.0, 0.0f, 0.0f, 200.0f, &corner);
  const double fx = 0.5 * 36.0, fy = 24.0 / 64.0 * 36.0;
  const double cosTheta = 40.0 / std::sqrt(40.0 * 40.0 + fx * fx + fy * fy);
  EXPECT_NEAR(corner.g, std::pow(cosTheta, 4.0), 1e-4);
  r.end();
}

TEST_F(PhysicalCameraTest, ShutterModelsSetTheMotionBlurInterval) {
  struct Case {
    int type;
    float angle, offset;
    double start, end;  // in frames at 30 fps and a duration of 1
  };
  kit.setBool(cam, "use_moblur", true);
  const double s = 1.0 / 30.0;
  for (const Case &c : {Case{0, 180, 0, 0.0, 0.1 * s}, Case{1, 180, 90, 0.25 * s, 0.75 * s},
                        Case{2, 180, 0, -1.0 * s, 0.0}, Case{7, 180, 0, 0.0, 0.0}}) {
    SCOPED_TRACE(c.type);
    kit.setInt(cam, "type", c.type);
    kit.setFloat(cam, "shutter_angle", c.angle);
    kit.setFloat(cam, "shutter_offset", c.offset);
    TestRender r(kit);
    r.fd.intervalStart = r.fd.intervalEnd = 0.0;
    LumoCamera *camera = begin(r, 8, 8);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(r.sd.params.motionBlur.on, 1);
    if (c.type == 7) {
      EXPECT_FLOAT_EQ(r.sd.params.motionBlur.duration, 1.0f) << "an unknown type: one frame";
    } else {
      EXPECT_NEAR(r.fd.intervalStart, c.start, 1e-6);
      EXPECT_NEAR(r.fd.intervalEnd, c.end, 1e-6);
    }
    r.end();
    EXPECT_EQ(r.sd.camera, nullptr) << "render end clears the camera slot";
  }
}

TEST_F(PhysicalCameraTest, ASphereLandsWhereTheLensProjectsIt) {
  kit.setBool(cam, "exposure", false);
  kit.setBool(cam, "vignetting", false);
  LumoPluginInterface *sphere = kit.create("TestSphere");
  kit.setVector(sphere, "center", Vector(30, -15, -200));
  kit.setFloat(sphere, "radius", 12.0f);
  TestRender r(kit);
  r.setEnvironment(Color(1.0f));
  r.lookAt(Vector(0, 0, 0), Vector(0, 0, -1), Vector(0, 1, 0));
  r.sd.meters_scale = 0.001;
  const int w = 64, h = 48;
  ASSERT_EQ(r.render(w, h), 1);
  double sx = 0, sy = 0, n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dark = 1.0 - std::min(1.0f, r.pixel(x, y).g);
      sx += dark * (x + 0.5), sy += dark * (y + 0.5), n += dark;
    }
  ASSERT_GT(n, 10.0);
  EXPECT_NEAR(sx / n, 32.0 + 64.0 * 30.0 / 180.0, 0.5);
  EXPECT_NEAR(sy / n, 24.0 + 64.0 * 15.0 / 180.0, 0.5);
  const double radius = 64.0 * 12.0 / 180.0;
  EXPECT_NEAR(n, M_PI * radius * radius, 0.1 * M_PI * radius * radius);
}

}  // namespace
