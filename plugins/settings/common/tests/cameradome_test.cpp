// The dome camera: ray directions over the image against the fisheye
// formula, the edge directions of 180 and 360 degree domes, flips, the
// straight-ahead centre, its field of view and a small render.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lumo/camera.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

constexpr double kPi = 3.14159265358979;

class DomeCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kit.load("cameradome"));
    ASSERT_TRUE(kit.loadTestPlugins());
    dome = kit.create("CameraDome");
    ASSERT_NE(dome, nullptr);
  }
  // A render begun with the camera looking from `eye` down -y (right +x,
  // up +z); answers the installed camera.
  LumoCamera *begin(TestRender &r, int w, int h, const Vector &eye = Vector(1, 2, 3)) {
    r.lookAt(eye, eye + Vector(0, 1, 0), Vector(0, 0, 1));
    if (r.begin(w, h) != 1) return nullptr;
    return r.sd.camera;
  }
  static Vector ray(LumoCamera *c, double x, double y, Vector *origin = nullptr, RayDifferentials *d = nullptr) {
    Ray r;
    double tn = -1, tf = -1;
    EXPECT_EQ(c->getScreenRay(x, y, 0.3, 0.1f, 0.9f, r, tn, tf, d, nullptr), 1);
    EXPECT_EQ(tn, 0.0);
    EXPECT_EQ(tf, double(1e18f));
    if (origin) *origin = r.p;
    return r.dir;
  }
  // The fisheye direction in camera space (x right, y up, -z ahead).
  static Vector fisheye(double x, double y, int w, int h, double fov, bool fx = false, bool fy = false) {
    const double d = (x - w / 2.0) / (w / 2.0), e = (h / 2.0 - y) / (h / 2.0);
    const double rho = std::hypot(d, e), theta = rho * fov / 2;
    const double sx = rho > 0 ? d / rho : 0, sy = rho > 0 ? e / rho : 0;
    return Vector(float((fx ? -sx : sx) * std::sin(theta)), float((fy ? -sy : sy) * std::sin(theta)),
                  float(-std::cos(theta)));
  }
  // Camera space to the world of begin(): x -> x, y -> z, -z -> +y.
  static Vector toWorld(const Vector &c) { return Vector(c.x, -c.z, c.y); }
  static void expectNear(const Vector &a, const Vector &b, float tol, const char *what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
  }

  Kit kit;
  LumoPluginInterface *dome = nullptr;
};

TEST_F(DomeCameraTest, DirectionsFollowTheFisheyeFormula) {
  kit.setFloat(dome, "fov", float(0.8 * kPi));
  TestRender r(kit);
  const int W = 40, H = 24;  // not square: an elliptical dome
  LumoCamera *cam = begin(r, W, H);
  ASSERT_NE(cam, nullptr);
  EXPECT_FLOAT_EQ(r.fd.fov, float(0.8 * kPi));
  for (double y = 0.25; y < H; y += 2.5)
    for (double x = 0.5; x < W; x += 3.25) {
      Vector o;
      const Vector d = ray(cam, x, y, &o);
      expectNear(d, toWorld(fisheye(x, y, W, H, 0.8 * kPi)), 2e-6f, "direction");
      EXPECT_EQ(o, Vector(1, 2, 3));
    }
  // Differentials: central differences of the direction over 0.01 pixel.
  RayDifferentials dd;
  ray(cam, 7.3, 5.1, nullptr, &dd);
  const Vector dx = (toWorld(fisheye(7.31, 5.1, W, H, 0.8 * kPi)) - toWorld(fisheye(7.29, 5.1, W, H, 0.8 * kPi))) / 0.02f;
  const Vector dy = (toWorld(fisheye(7.3, 5.11, W, H, 0.8 * kPi)) - toWorld(fisheye(7.3, 5.09, W, H, 0.8 * kPi))) / 0.02f;
  expectNear(dd.dDdx, dx, 2e-3f, "dDdx");
  expectNear(dd.dDdy, dy, 2e-3f, "dDdy");
  EXPECT_EQ(dd.dOdx, Vector());
  EXPECT_EQ(dd.dOdy, Vector());
  // The exact centre looks straight ahead.
  expectNear(ray(cam, W / 2.0, H / 2.0), Vector(0, 1, 0), 1e-7f, "centre");
  r.end();
}

TEST_F(DomeCameraTest, HalfAndFullDomeEdges) {
  const int W = 32, H = 32;
  kit.setFloat(dome, "fov", float(kPi));
  {
    TestRender r(kit);
    LumoCamera *cam = begin(r, W, H);
    // Left and right edge centres look sideways, top and bottom up and down.
    expectNear(ray(cam, 0, H / 2.0), Vector(-1, 0, 0), 1e-6f, "left");
    expectNear(ray(cam, W, H / 2.0), Vector(1, 0, 0), 1e-6f, "right");
    expectNear(ray(cam, W / 2.0, 0), Vector(0, 0, 1), 1e-6f, "top");
    expectNear(ray(cam, W / 2.0, H), Vector(0, 0, -1), 1e-6f, "bottom");
    r.end();
  }
  kit.setFloat(dome, "fov", float(2 * kPi));
  {
    TestRender r(kit);
    LumoCamera *cam = begin(r, W, H);
    expectNear(ray(cam, 0, H / 2.0), Vector(0, -1, 0), 1e-6f, "left");
    expectNear(ray(cam, W, H / 2.0), Vector(0, -1, 0), 1e-6f, "right");
    r.end();
  }
}

TEST_F(DomeCameraTest, FlipsMirrorTheImage) {
  const int W = 20, H = 12;
  kit.setFloat(dome, "fov", 2.0f);
  struct Case {
    bool fx, fy;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << c.fx << c.fy);
    kit.setBool(dome, "flip_x", c.fx);
    kit.setBool(dome, "flip_y", c.fy);
    TestRender r(kit);
    LumoCamera *cam = begin(r, W, H);
    struct P {
      double x, y;
    };
    for (const P p : {P{15.0, 6.0}, P{10.0, 2.5}, P{3.5, 9.0}}) {
      const Vector d = ray(cam, p.x, p.y);
      expectNear(d, toWorld(fisheye(p.x, p.y, W, H, 2.0, c.fx, c.fy)), 2e-6f, "flipped");
      // The mirror position of the unflipped camera.
      const double mx = c.fx ? W - p.x : p.x, my = c.fy ? H - p.y : p.y;
      expectNear(d, toWorld(fisheye(mx, my, W, H, 2.0)), 2e-6f, "mirror");
    }
    // Unflipped, right of the centre looks right and above it looks up.
    const Vector right = ray(cam, 15, 6), above = ray(cam, 10, 2);
    EXPECT_EQ(right.x > 0, !c.fx);
    EXPECT_EQ(above.z > 0, !c.fy);
    r.end();
  }
}

TEST_F(DomeCameraTest, UnsetFovLeavesTheFrameFov) {
  TestRender r(kit);
  r.lookAt(Vector(0, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), 50.0f);
  ASSERT_EQ(r.begin(8, 8), 1);
  EXPECT_FLOAT_EQ(r.fd.fov, float(50.0 * kPi / 180.0));
  r.end();
  kit.setFloat(dome, "fov", 1.5f);
  TestRender s(kit);
  s.lookAt(Vector(0, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), 50.0f);
  ASSERT_EQ(s.begin(8, 8), 1);
  EXPECT_FLOAT_EQ(s.fd.fov, 1.5f);
  s.end();
}

TEST_F(DomeCameraTest, RendersASphereWhereItsDirectionPoints) {
  // A sphere 60 degrees to the camera's right on a 180 degree
  // dome lands at two thirds of the way to the right edge; flip_x moves it
  // to the mirror place.
  LumoPluginInterface *self = kit.create("TestSphere");
  const double a = kPi / 3;
  kit.setVector(self, "center", Vector(float(5 * std::sin(a)), float(5 * std::cos(a)), 0));
  kit.setFloat(self, "radius", 0.8f);
  kit.setFloat(dome, "fov", float(kPi));
  const int W = 24, H = 24;
  for (bool flip : {false, true}) {
    kit.setBool(dome, "flip_x", flip);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    r.lookAt(Vector(0, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1));
    ASSERT_EQ(r.render(W, H), 1);
    const int x = flip ? W / 2 - W / 3 : W / 2 + W / 3;
    EXPECT_GT(r.alpha(x, H / 2), 0.5f) << flip;
    EXPECT_LT(r.alpha(W - 1 - x, H / 2), 0.01f) << flip;
    EXPECT_LT(r.alpha(W / 2, H / 2), 0.01f) << flip;
  }
}

}  // namespace
