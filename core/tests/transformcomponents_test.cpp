// TransformComponents: stored form, refused versions and the matrix built
// from rotations, scales and mirror flags.
#include "core/transformcomponents.h"

#include <gtest/gtest.h>

#include <cmath>

#include "texturetest_support.h"

using namespace TavLumoCore;
using namespace texturetest;
using LmUtils::Matrix;
using LmUtils::Vector;

namespace {

void expectNear(const Vector &a, const Vector &b, const char *what) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// Rodrigues' rotation of v about a unit axis by `degrees`, in double
// precision: an independent reference for the component matrices.
Vector rotateAbout(const Vector &v, int axis, double degrees) {
  const double a = degrees * 3.14159265358979323846 / 180.0, c = std::cos(a), s = std::sin(a);
  double k[3] = {0, 0, 0};
  k[axis] = 1;
  const double p[3] = {v.x, v.y, v.z};
  const double kxp[3] = {k[1] * p[2] - k[2] * p[1], k[2] * p[0] - k[0] * p[2], k[0] * p[1] - k[1] * p[0]};
  const double kdp = k[0] * p[0] + k[1] * p[1] + k[2] * p[2];
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = p[i] * c + kxp[i] * s + k[i] * kdp * (1 - c);
  return {float(r[0]), float(r[1]), float(r[2])};
}

}  // namespace

TEST(TransformComponents, DefaultIsStoredAsFiftyTwoGoldenBytes) {
  TransformComponents c;
  Bytes expected;
  appendU32(expected, 0x00010000);
  for (int i = 0; i < 3; ++i) appendF32(expected, 0.0f);
  for (int i = 0; i < 3; ++i) appendF32(expected, 1.0f);
  for (int i = 0; i < 3; ++i) appendF32(expected, 0.0f);
  for (int i = 0; i < 3; ++i) appendU32(expected, 0);
  const Bytes stored = payloadOf(c);
  ASSERT_EQ(stored.size(), 52u);
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), Bytes({0x00, 0x00, 0x01, 0x00}));
}

TEST(TransformComponents, RoundTripsEveryFieldAndComparesThemAll) {
  TransformComponents c;
  for (int i = 0; i < 3; ++i) {
    c.rotation[i] = 10.0f * float(i + 1);
    c.scale[i] = 0.5f + float(i);
    c.offset[i] = -1.25f * float(i + 1);
    c.mirror[i] = i % 2;
  }
  QuickArchive ar(1);
  ASSERT_TRUE(c.Serialize(ar));
  TransformComponents back;
  ASSERT_TRUE(back.Deserialize(ar));
  EXPECT_EQ(back, c);
  EXPECT_EQ(ar.readPosition(), 52u);

  // Each of the twelve fields on its own makes the two unequal.
  for (int field = 0; field < 12; ++field) {
    TransformComponents d = c;
    if (field < 3)
      d.rotation[field] += 1;
    else if (field < 6)
      d.scale[field - 3] += 1;
    else if (field < 9)
      d.offset[field - 6] += 1;
    else
      d.mirror[field - 9] ^= 1;
    EXPECT_NE(d, c) << "field " << field;
  }
}

TEST(TransformComponents, RefusedOrCutPayloadsLeaveTheDefaults) {
  struct Case {
    const char *what;
    uint32_t version;
    size_t keep;  // bytes of the stored payload kept
  };
  const Case cases[] = {
      {"major 2", 0x00020000, 52},
      {"minor 1", 0x00010001, 52},
      {"cut payload", 0x00010000, 30},
  };
  for (const Case &c : cases) {
    Bytes stored;
    appendU32(stored, c.version);
    for (int i = 0; i < 9; ++i) appendF32(stored, 7.0f);
    for (int i = 0; i < 3; ++i) appendU32(stored, 1);
    stored.resize(c.keep);
    QuickArchive ar = atPageEnd(stored);
    // Read into a used object: it must end at the defaults.
    TransformComponents used;
    used.rotation[1] = 45;
    used.mirror[2] = 1;
    EXPECT_FALSE(used.Deserialize(ar)) << c.what;
    EXPECT_EQ(used, TransformComponents()) << c.what;
  }
}

TEST(TransformComponents, MatrixFromRotationsScalesAndMirrors) {
  TransformComponents c;
  EXPECT_EQ(c.getMatrix(), Matrix::identity());
  EXPECT_EQ(c.getTransform(), LmUtils::Transform::identity());

  c.rotation[0] = 90;
  expectNear(c.getMatrix() * Vector(0, 1, 0), Vector(0, 0, 1), "x by 90 maps y onto z");

  TransformComponents m;
  m.scale[0] = 2;
  m.mirror[0] = 1;
  expectNear(m.getMatrix()[0], Vector(-2, 0, 0), "scale x 2 with mirror x");
  expectNear(m.getMatrix()[1], Vector(0, 1, 0), "other columns untouched");

  // Offsets go only into the transform.
  m.offset[0] = 3;
  m.offset[2] = -4;
  EXPECT_EQ(m.getTransform().m, m.getMatrix());
  EXPECT_EQ(m.getTransform().offs, Vector(3, 0, -4));
}

TEST(TransformComponents, AxesComposeZFirstThenYThenX) {
  TransformComponents c;
  c.rotation[0] = 30;
  c.rotation[1] = -50;
  c.rotation[2] = 70;
  c.scale[0] = 2;
  c.scale[1] = 3;
  c.scale[2] = 0.5f;
  c.mirror[1] = 1;
  const Matrix m = c.getMatrix();
  for (const Vector p : {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), Vector(0.3f, -2, 5)}) {
    // Each axis matrix scales (and mirrors) along its own axis, then rotates
    // about it; the point passes through z's, then y's, then x's.
    Vector q = p;
    for (int axis = 2; axis >= 0; --axis) {
      q[axis] *= c.scale[axis] * (c.mirror[axis] ? -1.0f : 1.0f);
      q = rotateAbout(q, axis, c.rotation[axis]);
    }
    expectNear(m * p, q, "composition");
  }
}
