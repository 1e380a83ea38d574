// Mouse navigation, the camera projection, the framing of a map and the
// hexagon a sample is drawn as.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sdk/irrmap/sampletree.h"
#include "viewer/viewerstate.h"

using namespace Sampleglass;
using LmUtils::Vector;

namespace {

constexpr double kPi = 3.14159265358979323846;

void expectNear(const Vector &a, const Vector &b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(ViewerNavigation, OrbitPanAndZoomSteps) {
  ViewerState s;
  s.eye = Vector(3, -4, 2);
  s.target = Vector(1, 1, 1);
  // 300 pixels to the right: half a turn about the vertical through the target.
  orbitStep(s, 100, 50, 400, 50);
  expectNear(s.eye, Vector(1 - 2, 1 + 5, 2), 1e-4f);
  expectNear(s.target, Vector(1, 1, 1), 0.0f);
  // 150 pixels down raises the eye by 90 degrees: straight above the target.
  s.eye = Vector(1, -4, 1);
  orbitStep(s, 0, 0, 0, 150);
  expectNear(s.eye, Vector(1, 1, 6), 1e-4f);
  // From there orbit and pan have no horizontal direction: the step is skipped.
  const Vector above = s.eye;
  orbitStep(s, 0, 0, 10, 10);
  panStep(s, 0, 0, 10, 10);
  expectNear(s.eye, above, 0.0f);
  expectNear(s.target, Vector(1, 1, 1), 0.0f);
  EXPECT_FALSE(std::isnan(s.eye.x));

  // Pan: eye and target move by the same vector, the distance stays.
  s.eye = Vector(0, -10, 5);
  s.target = Vector(0, 0, 0);
  const float d = (s.eye - s.target).length();
  panStep(s, 10, 10, 40, -20);
  const Vector moved = s.target;
  expectNear(s.eye - moved, Vector(0, -10, 5), 1e-4f);
  EXPECT_NEAR((s.eye - s.target).length(), d, 1e-4f);
  // 30 pixels right: 0.002 * d * 30 along the right direction (vy, -vx, 0).
  EXPECT_NEAR(moved.x, -0.002f * d * 30.0f, 1e-4f);

  // Zoom: 100 pixels up and down scale the distance by 0.99^100 and 0.99^-100.
  s.eye = Vector(0, -10, 0);
  s.target = Vector(0, 0, 0);
  zoomStep(s, 0, 200, 0, 100);
  EXPECT_NEAR((s.eye - s.target).length(), 10 * 0.366032, 1e-3);
  s.eye = Vector(0, -10, 0);
  zoomStep(s, 0, 100, 0, 200);
  EXPECT_NEAR((s.eye - s.target).length(), 10 * 2.731999, 1e-3);
}

TEST(ViewerNavigation, ProjectionFollowsTheDrawingArea) {
  ViewerState s;
  s.camera.aperture = 3.0f;
  s.camera.bladesOn = 1;
  setProjection(s, 640, 400);
  EXPECT_FLOAT_EQ(s.camera.scaleX, float(2 * std::tan(kPi / 8) / 640));
  EXPECT_FLOAT_EQ(s.camera.scaleY, -s.camera.scaleX);
  EXPECT_EQ(s.camera.imageWidth, 640.0f);
  EXPECT_EQ(s.camera.imageHeight, 400.0f);
  EXPECT_EQ(s.camera.aperture, 0.0f);
  EXPECT_EQ(s.camera.bladesOn, 0);
  setProjection(s, 200, 100);
  EXPECT_EQ(s.clientWidth, 200);
  EXPECT_EQ(s.clientHeight, 100);
  EXPECT_FLOAT_EQ(s.camera.scaleX, float(2 * std::tan(kPi / 8) / 200));
  // Aiming: forward to the target, right level, up above.
  s.eye = Vector(0, -200, 100);
  s.target = Vector(0, 0, 0);
  aimCamera(s);
  expectNear(s.camera.forward, Vector(0, 200, -100) / Vector(0, 200, -100).length(), 1e-6f);
  expectNear(s.camera.right, Vector(1, 0, 0), 1e-6f);
  EXPECT_GT(s.camera.up.z, 0.0f);
}

TEST(ViewerFraming, BoxCentreEyeAndFarDistance) {
  LmUtils::IrradianceMap *map = LmUtils::newDefaultIrradianceMap();
  LmUtils::IrradianceSample s{};
  s.normal[2] = 1.0f;
  s.radius = 1.0f;
  s.position[0] = 5.0f, s.position[1] = 7.0f, s.position[2] = 1.0f;
  map->addSample(s);
  // One sample: no extent, so a unit distance and a positive far distance.
  Framing f = frameMap(map);
  expectNear(f.target, Vector(5, 7, 1), 0.0f);
  expectNear(f.eye, Vector(5, 6, 1.5f), 1e-6f);
  EXPECT_FLOAT_EQ(f.farDistance, 4.0f);
  s.position[0] = 8.0f, s.position[1] = 3.0f, s.position[2] = 13.0f;  // box 3 x 4 x 12, diagonal 13
  map->addSample(s);
  f = frameMap(map);
  expectNear(f.target, Vector(6.5f, 5, 7), 1e-6f);
  expectNear(f.eye, Vector(6.5f, 5 - 13, 7 + 6.5f), 1e-5f);
  EXPECT_FLOAT_EQ(f.farDistance, 52.0f);
  LmUtils::deleteDefaultIrradianceMap(map);
}

TEST(ViewerSampleDrawing, HexagonInTheSamplePlane) {
  LmUtils::IrradianceSample s{};
  s.normal[2] = 1.0f;
  s.radius = 1.0f;
  s.color = 64u | (129u << 24);  // red 64 * 2^(129 - 135) = 1
  SampleHexagon h = sampleHexagon(s);
  const Vector a(0.643782f, 0.984320f, 0.324632f);
  const Vector first = LmUtils::cross(Vector(0, 0, 1), a) / LmUtils::cross(Vector(0, 0, 1), a).length();
  expectNear(Vector(h.corners[0][0], h.corners[0][1], h.corners[0][2]), first * 0.2f, 1e-6f);
  for (auto &c : h.corners) {
    EXPECT_NEAR(std::hypot(c[0], c[1]), 0.2, 1e-6);
    EXPECT_EQ(c[2], 0.0f);
  }
  EXPECT_EQ(h.color[0], 1.0f);
  EXPECT_EQ(h.color[1], 0.0f);
  s.color = 192u | (129u << 24);
  EXPECT_EQ(sampleHexagon(s).color[0], -1.0f);

  // A normal along the first auxiliary axis takes the second one.
  const Vector n = a / a.length();
  s.normal[0] = n.x, s.normal[1] = n.y, s.normal[2] = n.z;
  s.radius = 4.0f;
  s.position[0] = 1.0f;
  h = sampleHexagon(s);
  for (auto &c : h.corners) {
    const Vector d = Vector(c[0], c[1], c[2]) - Vector(1, 0, 0);
    EXPECT_NEAR(d.length(), 0.4f, 1e-5f);
    EXPECT_NEAR(LmUtils::dot(d, n), 0.0f, 1e-5f);
  }
}

// The hexagon lies in the same tangent frame as the SDK's quadrant search.
TEST(ViewerSampleDrawing, HexagonUsesTheSdkTangentFrame) {
  LmUtils::IrradianceSample s{};
  const float n[3] = {0.48f, -0.6f, 0.64f};
  for (int k = 0; k < 3; ++k) s.normal[k] = n[k];
  s.position[2] = 2.0f;
  s.radius = 25.0f;  // hexagon radius 0.2 * 5 = 1
  float u[3], v[3];
  LmUtils::SampleTree::tangentFrame(n, u, v);
  const SampleHexagon h = sampleHexagon(s);
  expectNear(Vector(h.corners[0][0], h.corners[0][1], h.corners[0][2]), Vector(u[0], u[1], u[2] + 2.0f), 1e-6f);
  const float c = 0.5f, sn = std::sqrt(3.0f) / 2;
  expectNear(Vector(h.corners[1][0], h.corners[1][1], h.corners[1][2]),
             Vector(c * u[0] + sn * v[0], c * u[1] + sn * v[1], c * u[2] + sn * v[2] + 2.0f), 1e-6f);
}

// A sample without a radius estimate would cover the whole view: not drawn.
TEST(ViewerSampleDrawing, SamplesWithoutARadiusEstimateAreNotDrawn) {
  struct Case {
    float radius;
    bool drawn;
  };
  const Case cases[] = {{0.0f, true},
                        {4.0f, true},
                        {1e17f, true},
                        {LmUtils::SampleTree::kNoLimit, false},
                        {std::numeric_limits<float>::infinity(), false},
                        {std::numeric_limits<float>::quiet_NaN(), false}};
  for (const Case &c : cases) {
    LmUtils::IrradianceSample s{};
    s.normal[2] = 1.0f;
    s.radius = c.radius;
    EXPECT_EQ(drawsSample(s), c.drawn) << c.radius;
  }
}

}  // namespace
