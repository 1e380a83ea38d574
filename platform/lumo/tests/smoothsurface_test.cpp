// The lift of a hit onto the smooth surface of its triangle's corner normals
// (the shadow rays' origin on coarse meshes of curved surfaces).
#include <gtest/gtest.h>

#include <cmath>

#include "lumo/smoothsurface.h"

using namespace LmUtils;

namespace {

// A triangle of a unit sphere about the origin, its corner normals radial
// (outward, or inward when `inward`), hit at the barycentric weights w.
struct SphereFacet {
  Vector p[3] = {normalize(Vector(1, 0, 0.1f)), normalize(Vector(0.9f, 0.3f, 0)), normalize(Vector(0.95f, 0, -0.25f))};
  Vector hit(const Vector &w) const { return p[0] * w.x + p[1] * w.y + p[2] * w.z; }
};

// Lifted, a hit inside a facet of a sphere (whose flat triangle lies
// inside the sphere) moves out along the normals, off the triangle's plane,
// to a point nearer the sphere than its depth below it (the smooth surface
// of the corners' tangent planes bulges a little beyond a sphere); at a
// corner it stays where it is.
// A flat face (all corner normals equal the face's) and a surface that
// curves away from its normals (inward normals on the sphere) lift
// nothing, and a corner normal of no length or not finite gives no lift.
TEST(SmoothSurface, LiftsAHitOntoTheSmoothSurfaceOfItsCornerNormals) {
  const SphereFacet f;
  const Vector outward[3] = {f.p[0], f.p[1], f.p[2]};
  Vector face = normalize(cross(f.p[1] - f.p[0], f.p[2] - f.p[0]));
  if (dot(face, f.p[0]) < 0.0f) face = -face;
  for (const Vector &w : {Vector(1 / 3.0f, 1 / 3.0f, 1 / 3.0f), Vector(0.6f, 0.3f, 0.1f), Vector(0.5f, 0.5f, 0)}) {
    const Vector P = f.hit(w);
    const float depth = 1.0f - P.length();
    ASSERT_GT(depth, 1e-3f);
    const Vector lift = smoothSurfaceLift(f.p, outward, P, w);
    EXPECT_GT(dot(lift, face), 0.5f * depth) << w.x << " " << w.y << " " << w.z;
    EXPECT_LT(std::fabs((P + lift).length() - 1.0f), depth) << w.x << " " << w.y << " " << w.z;
  }
  EXPECT_LT(smoothSurfaceLift(f.p, outward, f.p[1], Vector(0, 1, 0)).length(), 1e-6f);

  const Vector flat[3] = {face, face * 2.0f, face};
  const Vector w(0.2f, 0.3f, 0.5f);
  EXPECT_LT(smoothSurfaceLift(f.p, flat, f.hit(w), w).length(), 1e-6f);
  const Vector inward[3] = {-f.p[0], -f.p[1], -f.p[2]};
  EXPECT_EQ(smoothSurfaceLift(f.p, inward, f.hit(w), w).length(), 0.0f);
  const Vector broken[3] = {f.p[0], Vector(0, 0, 0), f.p[2]};
  EXPECT_EQ(smoothSurfaceLift(f.p, broken, f.hit(w), w).length(), 0.0f);
  const Vector nan[3] = {f.p[0], Vector(std::nanf(""), 0, 0), f.p[2]};
  EXPECT_EQ(smoothSurfaceLift(f.p, nan, f.hit(w), w).length(), 0.0f);
}

}  // namespace
