// Look-at and direction frames: orthonormal, right-handed, pointing where
// they should, and defined for the degenerate inputs.
#include "core/transformutils.h"

#include <gtest/gtest.h>

using namespace TavLumoCore;
using LmUtils::Transform;
using LmUtils::Vector;

namespace {

void expectNear(const Vector &a, const Vector &b, const char *what) {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

// Unit, pairwise orthogonal columns with first x second = third.
void expectRightHandedFrame(const Transform &t, const char *what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(t.m[i].length(), 1.0f, 1e-5f) << what << " column " << i;
  EXPECT_NEAR(LmUtils::dot(t.m[0], t.m[1]), 0.0f, 1e-5f) << what;
  EXPECT_NEAR(LmUtils::dot(t.m[1], t.m[2]), 0.0f, 1e-5f) << what;
  EXPECT_NEAR(LmUtils::dot(t.m[0], t.m[2]), 0.0f, 1e-5f) << what;
  expectNear(LmUtils::cross(t.m[0], t.m[1]), t.m[2], what);
}

}  // namespace

TEST(LookAtTransform, PreviewCameras) {
  // The texture preview's camera straight in front of the plane.
  const Transform front = makeLookAtTransform(Vector(0, -1.35f, 0), Vector(0, 0, 0));
  expectNear(front.m[0], Vector(1, 0, 0), "front x");
  expectNear(front.m[1], Vector(0, 0, 1), "front y");
  expectNear(front.m[2], Vector(0, -1, 0), "front z");
  EXPECT_EQ(front.offs, Vector(0, -1.35f, 0));

  const struct {
    Vector eye, target;
  } cases[] = {
      {Vector(0.5f, -1.0f, 1.0f), Vector(0, 0, 0)},  // the material preview's light
      {Vector(3, 4, -2), Vector(-1, 0.5f, 7)},
      {Vector(-10, 0, 0), Vector(0, 0, 0)},
  };
  for (const auto &c : cases) {
    const Transform t = makeLookAtTransform(c.eye, c.target);
    expectRightHandedFrame(t, "look-at");
    // Looks along minus the third column, at the target; the first column is level.
    expectNear(t.m[2] * -1.0f, LmUtils::normalize(c.target - c.eye), "view direction");
    EXPECT_NEAR(t.m[0].z, 0.0f, 1e-6f);
    EXPECT_GT(t.m[1].z, 0.0f);  // +z is up
    EXPECT_EQ(t.offs, c.eye);
  }
}

TEST(LookAtTransform, VerticalOrEmptyViewStaysAFrame) {
  const Transform down = makeLookAtTransform(Vector(0, 0, 5), Vector(0, 0, 0));
  expectRightHandedFrame(down, "down");
  expectNear(down.m[2], Vector(0, 0, 1), "down z");
  const Transform up = makeLookAtTransform(Vector(1, 2, -3), Vector(1, 2, 3));
  expectRightHandedFrame(up, "up");
  expectNear(up.m[2], Vector(0, 0, -1), "up z");

  const Transform same = makeLookAtTransform(Vector(1, 2, 3), Vector(1, 2, 3));
  EXPECT_EQ(same.m, LmUtils::Matrix::identity());
  EXPECT_EQ(same.offs, Vector(1, 2, 3));
}

TEST(DirectionTransform, AxisAlongTheDirection) {
  const Transform straight = makeDirectionTransform(Vector(0, 0, 2));
  EXPECT_EQ(straight.m, LmUtils::Matrix::identity());
  EXPECT_EQ(straight.offs, Vector());

  const Vector directions[] = {Vector(1, -1, -1), Vector(-0.2f, 0.3f, 0.9f), Vector(5, 0, 0), Vector(0, -1, -1e-3f)};
  for (const Vector &d : directions) {
    const Transform t = makeDirectionTransform(d);
    expectRightHandedFrame(t, "direction");
    expectNear(t.m[2], LmUtils::normalize(d), "z along the direction");
    EXPECT_NEAR(t.m[0].y, 0.0f, 1e-6f);  // the first axis is perpendicular to world y
    EXPECT_EQ(t.offs, Vector());
  }

  // Along y the first axis is undefined by the cross product: +x is taken.
  for (float y : {1.0f, -3.0f}) {
    const Transform t = makeDirectionTransform(Vector(0, y, 0));
    expectRightHandedFrame(t, "along y");
    expectNear(t.m[0], Vector(1, 0, 0), "along y, x");
  }
  EXPECT_EQ(makeDirectionTransform(Vector()).m, LmUtils::Matrix::identity());
}
