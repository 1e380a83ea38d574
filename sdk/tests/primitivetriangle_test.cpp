// The flat triangles: the ray test's edges, window, skip id and sides, the
// moving triangle's time interval, boxes and splits.
#include "sdk/primitivetriangle.h"

#include <gtest/gtest.h>

using namespace LmUtils;

namespace {

StaticTriangle unitTri(int id = 9) {
  return StaticTriangle(nullptr, id, Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0));
}

RayRecord down(float x, float y) {
  RayRecord rr;
  rr.origin = Vector(x, y, 1);
  rr.direction = Vector(0, 0, -1);
  return rr;
}

struct RayCase {
  const char *name;
  RayRecord ray;
  int expectHit;
};

TEST(StaticTriangle, RayTestCases) {
  RayRecord skip = down(0.25f, 0.25f);
  skip.skipId = 9;
  RayRecord closer = down(0.25f, 0.25f);
  closer.t = 1.0;  // the hit is at exactly the closest distance
  RayRecord window = down(0.25f, 0.25f);
  window.tMax = 1.0;  // the hit lies on the window's end: open window
  RayRecord reversed = down(0.25f, 0.25f);
  reversed.tMin = 5;
  reversed.tMax = 0.5;  // either order
  RayRecord parallel;
  parallel.origin = Vector(-1, 0.25f, 0);
  parallel.direction = Vector(1, 0, 0);  // in the plane
  RayRecord back = down(0.25f, 0.25f);
  back.origin.z = -1;
  back.direction.z = 1;  // from the other side
  const RayCase cases[] = {
      {"inside", down(0.25f, 0.25f), 1},        {"edge beta 0", down(0.0f, 0.5f), 1},
      {"edge gamma 0", down(0.5f, 0.0f), 1},    {"hypotenuse", down(0.5f, 0.5f), 1},
      {"vertex", down(1.0f, 0.0f), 1},          {"outside", down(0.6f, 0.6f), 0},
      {"outside x", down(-0.01f, 0.5f), 0},     {"skip id", skip, 0},
      {"at closest", closer, 0},                {"on window end", window, 0},
      {"reversed window", reversed, 1},         {"parallel", parallel, 0},
      {"back side", back, 1},
  };
  for (const RayCase &c : cases) {
    StaticTriangle t = unitTri();
    RayRecord rr = c.ray;
    RayRecord before = rr;
    int hit = t.testRay(rr);
    EXPECT_EQ(hit, c.expectHit) << c.name;
    if (hit) {
      EXPECT_DOUBLE_EQ(rr.t, 1.0) << c.name;
      EXPECT_EQ(rr.hitPrimitive, &t) << c.name;
      EXPECT_EQ(rr.hitId, 9) << c.name;
      EXPECT_FLOAT_EQ(rr.weights[1], c.ray.origin.x) << c.name;
      EXPECT_FLOAT_EQ(rr.weights[2], c.ray.origin.y) << c.name;
      EXPECT_FLOAT_EQ(rr.weights[0] + rr.weights[1] + rr.weights[2], 1.0f) << c.name;
    } else {
      EXPECT_EQ(rr.t, before.t) << c.name;
      EXPECT_EQ(rr.hitPrimitive, nullptr) << c.name;
    }
  }
}

TEST(StaticTriangle, BoundsAndSplits) {
  StaticTriangle t(nullptr, 1, Vector(0, 0, 0), Vector(2, 0, 1), Vector(0, 2, -1));
  StaticBox b;
  t.getBounds(b);
  EXPECT_EQ(b.pmin, Vector(0, 0, -1));
  EXPECT_EQ(b.pmax, Vector(2, 2, 1));
  EXPECT_EQ(t.getKindFlags(), 768);
  EXPECT_EQ(t.normal(), cross(Vector(2, 0, 1), Vector(0, 2, -1)));

  // Split at x = 1: the edges crossing the plane bound both halves.
  StaticBox lo, hi;
  t.splitBounds(0, 1.0f, lo, hi);
  EXPECT_EQ(lo.pmin, Vector(0, 0, -1));
  EXPECT_EQ(lo.pmax, Vector(1, 2, 0.5f));
  EXPECT_EQ(hi.pmin, Vector(1, 0, 0));
  EXPECT_EQ(hi.pmax, Vector(2, 1, 1));
  // At a vertex's coordinate: the vertex in both boxes.
  t.splitBounds(1, 2.0f, lo, hi);
  EXPECT_EQ(hi.pmin.y, 2.0f);
  EXPECT_EQ(hi.pmin.x, 0.0f);
  EXPECT_EQ(hi.pmax.x, 0.0f);
  // Entirely above: the lower box stays empty except for the plane coordinate.
  t.splitBounds(2, -5.0f, lo, hi);
  EXPECT_EQ(lo.pmin.x, 1e20f);
  EXPECT_EQ(lo.pmax.z, -5.0f);
  EXPECT_EQ(hi.pmin.z, -5.0f);
  EXPECT_EQ(hi.pmax, Vector(2, 2, 1));
}

MovingTriangle movingTri(float t0, float t1) {
  // Moves by +2 in x over [t0, t1].
  Vector a[3] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)};
  Vector b[3] = {Vector(2, 0, 0), Vector(3, 0, 0), Vector(2, 1, 0)};
  MovingTriangle m;
  m.id = 4;
  m.init(a, b, t0, t1);
  return m;
}

TEST(MovingTriangle, HitsWhereItStandsAtTheRayTime) {
  MovingTriangle m = movingTri(0.25f, 0.75f);
  struct {
    float x, time;
    int hit;
  } cases[] = {{0.25f, 0.25f, 1}, {1.25f, 0.5f, 1}, {0.25f, 0.5f, 0}, {2.25f, 0.75f, 1},
               {2.25f, 0.8f, 0},  {0.25f, 0.2f, 0}, {1.25f, 0.25f, 0}};
  for (auto &c : cases) {
    RayRecord rr = down(c.x, 0.25f);
    rr.time = c.time;
    EXPECT_EQ(m.testRay(rr), c.hit) << "x " << c.x << " time " << c.time;
  }
  RayRecord rr = down(1.25f, 0.25f);
  rr.time = 0.5f;
  ASSERT_EQ(m.testRay(rr), 1);
  EXPECT_FLOAT_EQ(rr.weights[1], 0.25f);
  EXPECT_EQ(m.getFaceNormal(rr), Vector(0, 0, 1));
  rr = down(1.25f, 0.25f);
  rr.time = 0.5f;
  rr.skipId = 4;
  EXPECT_EQ(m.testRay(rr), 0);
}

TEST(MovingTriangle, StillTriangleMatchesTheStaticOne) {
  Vector a[3] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)};
  MovingTriangle m;
  m.id = 3;  // ids are never 0 (0 is the skip id of rays that skip nothing)
  m.init(a, a, 0, 1);
  StaticTriangle s = unitTri(3);
  for (float x : {0.1f, 0.3f, 0.5f, 0.9f}) {
    RayRecord r1 = down(x, 0.2f), r2 = down(x, 0.2f);
    r1.time = 0.3f;
    ASSERT_EQ(m.testRay(r1), s.testRay(r2));
    EXPECT_EQ(r1.hitPrimitive != nullptr, x < 0.8f);
    EXPECT_EQ(r1.t, r2.t);
    EXPECT_EQ(r1.weights[1], r2.weights[1]);
  }
  // Equal start and end times: no division by zero, the start corners stand.
  MovingTriangle z;
  z.id = 3;
  Vector b[3] = {Vector(5, 0, 0), Vector(6, 0, 0), Vector(5, 1, 0)};
  z.init(a, b, 0.5f, 0.5f);
  EXPECT_EQ(z.velocities[1], Vector(0, 0, 0));
  RayRecord rr = down(0.25f, 0.25f);
  rr.time = 0.5f;
  EXPECT_EQ(z.testRay(rr), 1);
}

TEST(MovingTriangle, BoxesAndSixDimensionalSplits) {
  MovingTriangle m = movingTri(0, 1);
  MovingBox b;
  m.getBounds(b);
  EXPECT_EQ(b.tStart, 0.0f);
  EXPECT_EQ(b.tEnd, 1.0f);
  EXPECT_EQ(b.pos.pmin, Vector(0, 0, 0));
  EXPECT_EQ(b.pos.pmax, Vector(1, 1, 0));
  EXPECT_EQ(b.vel.pmin, Vector(2, 0, 0));
  EXPECT_EQ(b.vel.pmax, Vector(2, 0, 0));
  StaticBox sweep = b.boundsOver(0, 1);
  EXPECT_EQ(sweep.pmax, Vector(3, 1, 0));
  EXPECT_EQ(m.getKindFlags(), 1280);

  // Dimension 4: velocity x, shared by every vertex: all on one side...
  MovingBox lo, hi;
  m.splitBounds(4, 1.0f, lo, hi);
  EXPECT_TRUE(lo.pos.isEmpty());
  EXPECT_EQ(hi.pos.pmax, Vector(1, 1, 0));
  EXPECT_EQ(hi.vel.pmin.x, 1.0f);
  // ...or on both when the plane is at that velocity.
  m.splitBounds(4, 2.0f, lo, hi);
  EXPECT_EQ(lo.pos.pmax, Vector(1, 1, 0));
  EXPECT_EQ(hi.pos.pmax, Vector(1, 1, 0));
  // Dimension 0: base x at 0.5 cuts two edges.
  m.splitBounds(0, 0.5f, lo, hi);
  EXPECT_EQ(lo.pos.pmax.x, 0.5f);
  EXPECT_EQ(hi.pos.pmin.x, 0.5f);
  EXPECT_FLOAT_EQ(hi.pos.pmax.y, 0.5f);
  EXPECT_EQ(lo.tStart, 0.0f);
  EXPECT_EQ(hi.tEnd, 1.0f);
}

}  // namespace
