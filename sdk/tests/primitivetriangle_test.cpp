// The flat triangles: the ray test's edges, window, skip id and sides, the
// moving triangle's time interval, boxes and splits.
#include "sdk/primitivetriangle.h"

#include <gtest/gtest.h>

#include <limits>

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
  RayRecord openFar = down(0.25f, 0.25f);
  openFar.tMin = 1.0;  // the hit lies on the window's start...
  openFar.tMax = std::numeric_limits<double>::infinity();  // ...and the far end is open
  RayRecord openNear = down(0.25f, 0.25f);
  openNear.tMin = -std::numeric_limits<double>::infinity();
  RayRecord beyond = down(0.25f, 0.25f);
  beyond.tMax = 0.5;  // the hit lies past the window
  RayRecord nanDir = down(0.25f, 0.25f);
  nanDir.direction.x = std::numeric_limits<float>::quiet_NaN();
  const RayCase cases[] = {
      {"inside", down(0.25f, 0.25f), 1},        {"edge beta 0", down(0.0f, 0.5f), 1},
      {"edge gamma 0", down(0.5f, 0.0f), 1},    {"hypotenuse", down(0.5f, 0.5f), 1},
      {"vertex", down(1.0f, 0.0f), 1},          {"outside", down(0.6f, 0.6f), 0},
      {"outside x", down(-0.01f, 0.5f), 0},     {"skip id", skip, 0},
      {"at closest", closer, 0},                {"on window end", window, 0},
      {"reversed window", reversed, 1},         {"parallel", parallel, 0},
      {"back side", back, 1},
      {"vertex p0", down(0.0f, 0.0f), 1},       {"vertex p2", down(0.0f, 1.0f), 1},
      {"on window start, far end infinite", openFar, 0},
      {"infinite near end", openNear, 1},       {"past the window", beyond, 0},
      {"NaN direction", nanDir, 0},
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
      // A miss writes nothing.
      EXPECT_EQ(rr.t, before.t) << c.name;
      EXPECT_EQ(rr.hitPrimitive, nullptr) << c.name;
      EXPECT_EQ(rr.hitId, before.hitId) << c.name;
      EXPECT_EQ(rr.faceIndex, before.faceIndex) << c.name;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(rr.weights[k], before.weights[k]) << c.name;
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
  // Entirely below: the same for the upper box.
  t.splitBounds(1, 7.0f, lo, hi);
  EXPECT_EQ(hi.pmin, Vector(1e20f, 7.0f, 1e20f));
  EXPECT_EQ(hi.pmax, Vector(-1e20f, -1e20f, -1e20f));
  EXPECT_EQ(lo.pmin, Vector(0, 0, -1));
  EXPECT_EQ(lo.pmax, Vector(2, 7.0f, 1));

  // A degenerate triangle has no normal and is never hit.
  StaticTriangle flat(nullptr, 1, Vector(0, 0, 0), Vector(1, 1, 1), Vector(2, 2, 2));
  EXPECT_EQ(flat.normal(), Vector(0, 0, 0));
  RayRecord rr = down(1.0f, 1.0f);
  EXPECT_EQ(flat.testRay(rr), 0);
}

// Of two triangles on one ray, the nearer keeps the hit whatever the order.
TEST(StaticTriangle, OnlyANearerHitReplacesTheRecord) {
  StaticTriangle nearTri(nullptr, 1, Vector(0, 0, 0.5f), Vector(1, 0, 0.5f), Vector(0, 1, 0.5f));
  StaticTriangle farTri(nullptr, 2, Vector(0, 0, -0.5f), Vector(1, 0, -0.5f), Vector(0, 1, -0.5f));
  RayRecord rr = down(0.25f, 0.25f);
  EXPECT_EQ(farTri.testRay(rr), 1);
  EXPECT_EQ(nearTri.testRay(rr), 1);
  EXPECT_EQ(rr.hitId, 1);
  EXPECT_DOUBLE_EQ(rr.t, 0.5);
  EXPECT_EQ(farTri.testRay(rr), 0);
  EXPECT_EQ(rr.hitId, 1);
}

// The raycaster's view of a child that is told about a collapse.
struct CollapseWatch : DynamicRaycaster<StaticBox> {
  void primitiveCollapsing(int threadIndex, DynamicPrimitive<StaticBox> *prim) override {
    lastThread = threadIndex;
    lastPrim = prim;
  }
  void insertPrimitive(int, DynamicPrimitive<StaticBox> *, GeometryGenerator *, int) override {}
  void removePrimitive(int, DynamicPrimitive<StaticBox> *) override {}
  int reserveIds(int) override { return 0; }
  int newId() override { return 0; }
  int lastThread = -1;
  DynamicPrimitive<StaticBox> *lastPrim = nullptr;
};

// The owner that answers a triangle's hit fills.
struct FillWatch : GeometryGenerator {
  void fillHit(const RayRecord &, IntersectionData *is) override { is->faceIndex = 77; }
  void fillHitInPacket(const RayPacketRecord &, IntersectionData *is) override { is->faceIndex = 78; }
};

// The fixed answers of a flat triangle to the rest of the primitive interface.
TEST(StaticTriangle, ConstantAnswersAndForwarding) {
  FillWatch owner;
  StaticTriangle t(&owner, 5, Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0));
  RayRecord rr = down(0.25f, 0.25f);
  RayPacketRecord rp;
  rp.rays = &rr;
  rp.count = 1;
  EXPECT_EQ(t.isExpandable(), 0);
  EXPECT_EQ(t.getFixedMemUsage(), 0);
  EXPECT_EQ(t.getLocalIndex(&t), -1);
  EXPECT_EQ(t.isUsable(), 1);
  EXPECT_EQ(t.getShadingNormal(rr), Vector(0, 0, 1));
  EXPECT_EQ(t.getShadingNormalInPacket(rp), Vector(0, 0, 1));
  EXPECT_EQ(t.getFaceNormalInPacket(rp), Vector(0, 0, 1));
  IntersectionData is;
  t.fillHit(rr, &is);
  EXPECT_EQ(is.faceIndex, 77);
  t.fillHitInPacket(rp, &is);
  EXPECT_EQ(is.faceIndex, 78);
  CollapseWatch rc;
  EXPECT_EQ(t.expandResource(nullptr, 3, &rc), 0);
  EXPECT_EQ(rc.lastPrim, nullptr);
  EXPECT_EQ(t.collapseResource(nullptr, 3, &rc), 0);
  EXPECT_EQ(rc.lastThread, 3);
  EXPECT_EQ(rc.lastPrim, &t);
  EXPECT_EQ(t.expand(&rc, 0), 0);
  EXPECT_EQ(t.collapse(&rc, 0), 0);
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
  // A hit on the window's end is outside (the window is open).
  rr = down(1.25f, 0.25f);
  rr.time = 0.5f;
  rr.tMax = 1.0;
  EXPECT_EQ(m.testRay(rr), 0);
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

// A triangle whose corners move apart: its normal follows the ray's time
// (the packet's current ray too), and a split in velocity cuts its edges
// with base positions and velocities taken at the same fraction.
TEST(MovingTriangle, NormalAtTheRayTimeAndVelocitySplits) {
  Vector a[3] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)};
  Vector b[3] = {Vector(0, 0, 0), Vector(3, 0, 0), Vector(0, 1, 2)};  // velocities 0, (2,0,0), (0,0,2)
  MovingTriangle m;
  m.id = 6;
  m.init(a, b, 0, 1);
  RayRecord rays[2];
  rays[0].time = 0;
  rays[1].time = 1;
  RayPacketRecord rp;
  rp.rays = rays;
  rp.count = 2;
  rp.current = 1;
  EXPECT_EQ(m.getFaceNormal(rays[0]), Vector(0, 0, 1));
  EXPECT_EQ(m.getFaceNormalInPacket(rp), cross(Vector(3, 0, 0), Vector(0, 1, 2)));
  EXPECT_EQ(m.getShadingNormalInPacket(rp), m.getFaceNormalInPacket(rp));
  EXPECT_EQ(m.isExpandable(), 0);
  EXPECT_EQ(m.getLocalIndex(&m), -1);
  EXPECT_EQ(m.expand(nullptr, 0), 0);
  EXPECT_EQ(m.collapse(nullptr, 0), 0);

  struct SplitCase {
    int dimension;
    float position;
    StaticBox loPos, loVel, hiPos, hiVel;
  };
  auto box = [](Vector lo, Vector hi) {
    StaticBox r;
    r.pmin = lo;
    r.pmax = hi;
    return r;
  };
  const SplitCase cases[] = {
      // Velocity x at 1: corners 0 and 2 below, 1 above; edges 0-1 and 1-2
      // cross halfway, at base (0.5, 0, 0) / velocity (1, 0, 0) and
      // base (0.5, 0.5, 0) / velocity (1, 0, 1).
      {4, 1.0f, box(Vector(0, 0, 0), Vector(0.5f, 1, 0)), box(Vector(0, 0, 0), Vector(1, 0, 2)),
       box(Vector(0.5f, 0, 0), Vector(1, 0.5f, 0)), box(Vector(1, 0, 0), Vector(2, 0, 1))},
      // Velocity z at 0: corners 0 and 1 lie on the plane (both sides), 2 above.
      {6, 0.0f, box(Vector(0, 0, 0), Vector(1, 0, 0)), box(Vector(0, 0, 0), Vector(2, 0, 0)),
       box(Vector(0, 0, 0), Vector(1, 1, 0)), box(Vector(0, 0, 0), Vector(2, 0, 2))},
      // Base y at 0.25: edges 1-2 and 2-0 cross at a quarter of the way to corner 2.
      {1, 0.25f, box(Vector(0, 0, 0), Vector(1, 0.25f, 0)), box(Vector(0, 0, 0), Vector(2, 0, 0.5f)),
       box(Vector(0, 0.25f, 0), Vector(0.75f, 1, 0)), box(Vector(0, 0, 0.5f), Vector(1.5f, 0, 2))},
  };
  for (const SplitCase &c : cases) {
    MovingBox lo, hi;
    m.splitBounds(c.dimension, c.position, lo, hi);
    EXPECT_EQ(lo.pos.pmin, c.loPos.pmin) << c.dimension;
    EXPECT_EQ(lo.pos.pmax, c.loPos.pmax) << c.dimension;
    EXPECT_EQ(lo.vel.pmin, c.loVel.pmin) << c.dimension;
    EXPECT_EQ(lo.vel.pmax, c.loVel.pmax) << c.dimension;
    EXPECT_EQ(hi.pos.pmin, c.hiPos.pmin) << c.dimension;
    EXPECT_EQ(hi.pos.pmax, c.hiPos.pmax) << c.dimension;
    EXPECT_EQ(hi.vel.pmin, c.hiVel.pmin) << c.dimension;
    EXPECT_EQ(hi.vel.pmax, c.hiVel.pmax) << c.dimension;
    EXPECT_EQ(lo.tStart, 0.0f);
    EXPECT_EQ(hi.tEnd, 1.0f);
  }
}

}  // namespace
