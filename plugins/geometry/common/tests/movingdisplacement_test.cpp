// Moving displaced triangles without a renderer: micro-triangles inside
// their triangle's moving box over random faces, motions and heights; the
// grid's edge cases (levels, skipped cells, memory figure, flat pieces, a
// face that does not move); velocity splits; the edge table and the counts
// two faces agree on; hits at the interval's ends against the still
// displaced surfaces of the two samples; and a moving displaced plane
// against the analytic surface at several ray times, without cracks.
// Fake displacement functions answer heights from the world point and the
// time; fake raycasters record what the triangles insert.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "geometry/displacedtriangles.h"
#include "displacedtest.h"
#include "geometry/displacement.h"

using namespace LmUtils;

namespace {

constexpr double kPi = 3.14159265358979;

// Heights from the undisplaced world point at time tau.
class FakeMovingFunc : public MovingDisplacementFunc {
 public:
  std::function<float(const Vector &, float)> height = [](const Vector &, float) { return 0.0f; };
  float water = -1e30f;
  int samples = 0;
  Vector getDisplacement(int, int, float, float, const Vector *p, float tau) override {
    ++samples;
    return Vector(0, 0, height(*p, tau));
  }
  Vector getNormal(int, int, float, float, float) override { return Vector(0, 0, 1); }
  float getWaterLevel(int) override { return water; }
};

// The still counterpart at one time, for the ends of the interval.
class FakeStillFunc : public StaticDisplacementFunc {
 public:
  FakeStillFunc(FakeMovingFunc &m, float t) : moving(m), tau(t) {}
  FakeMovingFunc &moving;
  float tau;
  float edgeLength = 0.2f;
  float minDisp = -1, maxDisp = 1;
  int aborted = 0;
  Vector getDisplacement(int, int, float, float, const Vector *p) override {
    return Vector(0, 0, moving.height(*p, tau));
  }
  Vector getNormal(int, int, float, float) override { return Vector(0, 0, 1); }
  float getWaterLevel(int) override { return -1e30f; }
  int getEdgeSubdivs(const Vector &a, const Vector &b) override {
    DisplacementParams p;
    p.viewDep = 0;
    p.edgeLength = edgeLength;
    p.maxSubdivs = 256;
    return edgeSubdivisions(p, nullptr, a, b);
  }
  int isAborted() override { return aborted; }
  void beginProgress(const char *) override {}
  void endProgress() override {}
  int needsPresampling() override { return 1; }
  float getMinDisplacement() override { return minDisp; }
  float getMaxDisplacement() override { return maxDisp; }
};

template <class Box>
using Recorder = DisplacedTest::RecordingRaycaster<Box>;
using DisplacedTest::FaceOwner;

struct MovingFace {
  Vector P0[3], N0[3], P1[3], N1[3];
  int counts[3] = {1, 1, 1};
  float t0 = 0, t1 = 1;
};

// A set-up, expanded moving triangle and its micro-triangles.
struct Expanded {
  FaceOwner owner;
  MovingDisplacedTriangle tri;
  Recorder<MovingBox> rc;
  std::vector<LinkedMovingTriangle *> micro;
  int bytes = 0;
  Expanded(FakeMovingFunc &f, const MovingFace &m, StaticDisplacementFunc *abort = nullptr) {
    tri.setup(&f, m.counts, m.P0, m.N0, m.P1, m.N1, m.t0, m.t1, 0, &owner, owner.first, 0, abort);
    bytes = tri.expand(&rc, 0);
    for (auto *p : rc.inserted) micro.push_back(static_cast<LinkedMovingTriangle *>(p));
  }
  ~Expanded() { tri.collapse(&rc, 0); }
};

bool insideAt(const MovingBox &b, const Vector &p, float tau, float eps) {
  for (int a = 0; a < 3; ++a) {
    const float lo = b.pos.pmin[a] + tau * b.vel.pmin[a], hi = b.pos.pmax[a] + tau * b.vel.pmax[a];
    if (p[a] < lo - eps || p[a] > hi + eps) return false;
  }
  return true;
}

Vector randomUnit(std::mt19937 &g) {
  std::normal_distribution<float> n;
  Vector v(n(g), n(g), n(g));
  return v / v.length();
}

// The highest hit straight down from z = 10 at (x, y) and ray time tau
// among the triangles.
bool hitDown(const std::vector<LinkedMovingTriangle *> &tris, float x, float y, float tau, double &z) {
  RayRecord rr;
  rr.origin = Vector(x, y, 10);
  rr.direction = Vector(0, 0, -1);
  rr.time = tau;
  bool any = false;
  for (auto *t : tris) any = t->testRay(rr) || any;
  z = 10.0 - rr.t;
  return any;
}

bool hitDownStill(const std::vector<StaticTriangle *> &tris, float x, float y, double &z) {
  RayRecord rr;
  rr.origin = Vector(x, y, 10);
  rr.direction = Vector(0, 0, -1);
  bool any = false;
  for (auto *t : tris) any = t->testRay(rr) || any;
  z = 10.0 - rr.t;
  return any;
}

}  // namespace

// Random faces, motions (also over a later part of the frame), normals and
// heights that change with time: every micro-triangle's corners lie in the
// triangle's moving box at t0, t1 and midway. A base taken from the start
// and a velocity from the end displacement along a differently scaled
// normal leaves the box here whenever the two displacements differ.
TEST(MovingDisplacement, MicroTrianglesStayInsideTheirMovingBox) {
  std::mt19937 g(1234);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int trial = 0; trial < 40; ++trial) {
    FakeMovingFunc f;
    const float a = 0.5f * (u(g) + 1.2f), k = 3.0f + 2.0f * u(g), w = 2.0f * u(g);
    f.height = [=](const Vector &p, float tau) {
      return a * std::sin(k * p.x + w * tau) * std::cos(k * p.y - 3.0f * tau) + 0.3f * tau;
    };
    MovingFace m;
    const Vector move(2 * u(g), 2 * u(g), 2 * u(g));
    for (int c = 0; c < 3; ++c) {
      m.P0[c] = Vector(u(g), u(g), u(g)) * 2.0f;
      m.P1[c] = m.P0[c] + move + Vector(u(g), u(g), u(g)) * 0.3f;
      m.N0[c] = randomUnit(g);
      m.N1[c] = randomUnit(g);
      m.counts[c] = 1 + int((u(g) + 1.0f) * 8.0f);
    }
    if (trial % 2) m.t0 = 0.5f, m.t1 = 0.75f;
    Expanded e(f, m);
    MovingBox box;
    e.tri.getBounds(box);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_EQ(box.tStart, m.t0);
    EXPECT_EQ(box.tEnd, m.t1);
    ASSERT_FALSE(e.micro.empty());
    for (auto *t : e.micro) {
      EXPECT_EQ(t->timeStart, m.t0);
      EXPECT_EQ(t->timeEnd, m.t1);
      for (float tau : {m.t0, 0.5f * (m.t0 + m.t1), m.t1})
        for (int c = 0; c < 3; ++c) ASSERT_TRUE(insideAt(box, t->cornerAt(c, tau), tau, 1e-5f)) << trial << " " << tau;
    }
  }
}

// The grid's edge cases: levels from the counts, the id block and memory
// figure (whole grid, also when the water level skips cells), flat pieces
// (one rule for still and moving pieces), the single cell of level 0, and
// an abort during presampling.
TEST(MovingDisplacement, LevelsWaterMemoryAndFlatPieces) {
  MovingFace m;
  const Vector P[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int c = 0; c < 3; ++c) {
    m.P0[c] = P[c];
    m.P1[c] = P[c] + Vector(0.5f, 0, 0);
    m.N0[c] = m.N1[c] = Vector(0, 0, 1);
  }
  {
    // Counts 2, 3, 9: levels 1, 2, 4 and a grid of 16 (256 ids, every cell).
    FakeMovingFunc f;
    f.height = [](const Vector &p, float) { return 0.1f * p.x * p.y; };
    m.counts[0] = 2, m.counts[1] = 3, m.counts[2] = 9;
    Expanded e(f, m);
    EXPECT_EQ(e.tri.levels[0], 1);
    EXPECT_EQ(e.tri.levels[1], 2);
    EXPECT_EQ(e.tri.levels[2], 4);
    EXPECT_EQ(e.tri.gridSize(), 16);
    EXPECT_EQ(e.rc.nextId, 1 + 256);
    EXPECT_EQ(e.micro.size(), 256u);
    EXPECT_EQ(e.bytes, 256 * int(sizeof(LinkedMovingTriangle)));
    std::set<int> ids;
    for (auto *t : e.micro) ids.insert(t->id);
    EXPECT_EQ(ids.size(), 256u);
    EXPECT_EQ(*ids.begin(), e.tri.microIdBase);
    EXPECT_EQ(*ids.rbegin(), e.tri.microIdBase + 255);
  }
  {
    // Below the water level at the start, above it at the end: skipped; the
    // memory figure is still the whole grid's.
    FakeMovingFunc f;
    f.height = [](const Vector &p, float tau) { return p.x < 0.5f ? -1.0f + 2.0f * tau : 0.2f; };
    f.water = 0.0f;
    m.counts[0] = m.counts[1] = m.counts[2] = 4;
    Expanded e(f, m);
    EXPECT_EQ(e.tri.gridSize(), 4);
    EXPECT_GT(e.micro.size(), 0u);
    EXPECT_LT(e.micro.size(), 16u);
    EXPECT_EQ(e.bytes, 16 * int(sizeof(LinkedMovingTriangle)));
    EXPECT_EQ(e.tri.collapse(&e.rc, 0), 16 * int(sizeof(LinkedMovingTriangle)));
    EXPECT_TRUE(e.rc.live.empty());
    // Expanded again: the same id block.
    const int base = e.tri.microIdBase;
    e.tri.expand(&e.rc, 0);
    EXPECT_EQ(e.tri.microIdBase, base);
  }
  {
    // Presampling polls the render's abort: aborted before the first row,
    // the triangle takes no sample, bounds nothing and expands to nothing.
    FakeMovingFunc f;
    FakeStillFunc abort(f, 0.0f);
    abort.aborted = 1;
    m.counts[0] = m.counts[1] = m.counts[2] = 4;
    Expanded e(f, m, &abort);
    EXPECT_EQ(f.samples, 0);
    MovingBox b;
    e.tri.getBounds(b);
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(e.bytes, 0);
    EXPECT_TRUE(e.micro.empty());
    EXPECT_EQ(e.tri.collapse(&e.rc, 0), 0);
  }
  struct Flat {
    float value;
    float lo, hi;
  };
  for (const Flat &c : {Flat{0.5f, 0.5f - 1.5e-5f, 0.5f + 1.5e-5f}, Flat{0.0f, -1e-5f, 1e-5f}}) {
    // Constant displacement: levels 0, one cell whose corners are displaced
    // by the value at both ends.
    FakeMovingFunc f;
    f.height = [&](const Vector &, float) { return c.value; };
    m.counts[0] = m.counts[1] = m.counts[2] = 8;
    Expanded e(f, m);
    EXPECT_EQ(e.tri.gridSize(), 1);
    EXPECT_FLOAT_EQ(e.tri.dmin, c.lo);
    EXPECT_FLOAT_EQ(e.tri.dmax, c.hi);
    ASSERT_EQ(e.micro.size(), 1u);
    const LinkedMovingTriangle *t = e.micro[0];
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR((t->cornerAt(k, 0.0f) - (m.P0[k] + Vector(0, 0, c.value))).length(), 0.0f, 1e-6f);
      EXPECT_NEAR((t->cornerAt(k, 1.0f) - (m.P1[k] + Vector(0, 0, c.value))).length(), 0.0f, 1e-6f);
    }
  }
}

// A face that does not move: with a steady height every micro-triangle
// stands still; with a height that rises over the interval the
// micro-triangles follow it (velocity = the change of displacement along
// the normal per unit time), at both ends exactly on the displaced points.
TEST(MovingDisplacement, StillFaceMovesOnlyWithItsDisplacement) {
  MovingFace m;
  const Vector P[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  for (int c = 0; c < 3; ++c) {
    m.P0[c] = m.P1[c] = P[c];
    m.N0[c] = m.N1[c] = Vector(0, 0, 1);
    m.counts[c] = 8;
  }
  FakeMovingFunc steady;
  steady.height = [](const Vector &p, float) { return 0.2f * std::sin(3.0f * p.x); };
  Expanded s(steady, m);
  ASSERT_EQ(s.micro.size(), 64u);
  for (auto *t : s.micro)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(t->velocities[k].lengthSqr(), 0.0f);
  FakeMovingFunc rising;
  rising.height = [](const Vector &p, float tau) { return 0.2f * std::sin(3.0f * p.x) + 0.5f * tau; };
  Expanded r(rising, m);
  ASSERT_EQ(r.micro.size(), 64u);
  for (auto *t : r.micro)
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR((t->velocities[k] - Vector(0, 0, 0.5f)).length(), 0.0f, 1e-5f);
      const Vector p = t->cornerAt(k, 1.0f);
      EXPECT_NEAR(p.z, 0.2f * std::sin(3.0f * p.x) + 0.5f, 1e-5f);
    }
}

// Splits of a triangle's moving box by position and by velocity: each side
// holds the prism's moving points on its side, its cut box ends at the
// plane, and both sides keep the interval.
TEST(MovingDisplacement, PositionAndVelocitySplits) {
  FakeMovingFunc f;
  f.height = [](const Vector &p, float tau) { return 0.3f * p.y + 0.2f * tau; };
  MovingFace m;
  const Vector P[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Vector move[3] = {{1, 0, 0}, {3, 0, 0}, {-1, 0, 0}};
  for (int c = 0; c < 3; ++c) {
    m.P0[c] = P[c];
    m.P1[c] = P[c] + move[c];
    m.N0[c] = Vector(0, 0, 1);
    m.N1[c] = normalize(Vector(0.2f * float(c), 0, 1));
    m.counts[c] = 2;
  }
  Expanded e(f, m);
  const MovingDisplacedTriangle &t = e.tri;
  for (int part = 0; part < 2; ++part)
    for (float position : {-0.5f, 0.25f, 1.0f}) {
      MovingBox lo, hi;
      e.tri.splitBounds(4 * part + 0, position, lo, hi);
      for (int k = 0; k < 3; ++k)
        for (float d : {t.dmin, t.dmax}) {
          const Vector base = t.A[k] + t.NA[k] * d, vel = t.V[k] + t.NV[k] * d;
          const float key = part ? vel.x : base.x;
          MovingBox &side = key <= position ? lo : hi;
          ASSERT_FALSE(side.isEmpty()) << part << " " << position;
          for (int a = 0; a < 3; ++a) {
            EXPECT_GE(base[a], side.pos.pmin[a] - 1e-6f);
            EXPECT_LE(base[a], side.pos.pmax[a] + 1e-6f);
            EXPECT_GE(vel[a], side.vel.pmin[a] - 1e-6f);
            EXPECT_LE(vel[a], side.vel.pmax[a] + 1e-6f);
          }
          EXPECT_EQ(side.tStart, t.t0);
          EXPECT_EQ(side.tEnd, t.t1);
        }
      const StaticBox &loCut = part ? lo.vel : lo.pos, &hiCut = part ? hi.vel : hi.pos;
      if (!lo.isEmpty()) {
        EXPECT_EQ(loCut.pmax.x, position);
      }
      if (!hi.isEmpty()) {
        EXPECT_EQ(hiCut.pmin.x, position);
      }
    }
}

// A quad split along its diagonal plus a third face on the diagonal's far
// side (a non-manifold edge): edges keyed by their vertices, two faces per
// record at most, and the counts the faces agree on.
TEST(MovingDisplacement, EdgeTableAndAgreedCounts) {
  // Faces 0 (0 1 2) and 1 (0 2 3) share the diagonal 0-2.
  const int quad[] = {0, 1, 2, 0, 2, 3};
  MeshEdgeTable t;
  t.build(2, quad, 4);
  ASSERT_EQ(t.numEdges, 5);
  const int diag0 = t.faceEdges[3 * 0 + 2], diag1 = t.faceEdges[3 * 1 + 0];
  EXPECT_EQ(diag0, diag1);
  const MeshEdgeTable::Edge &d = t.edges[diag0];
  EXPECT_EQ(d.faces, 2);
  // Faces are walked from the last: face 1 starts the diagonal's record.
  EXPECT_EQ(d.face[0], 1);
  EXPECT_EQ(d.face[1], 0);
  EXPECT_EQ(d.v[0], 0);
  EXPECT_EQ(d.v[1], 2);
  EXPECT_EQ(d.opposite[0], 3);
  EXPECT_EQ(d.opposite[1], 1);
  EXPECT_EQ(d.corner[0], 0);
  EXPECT_EQ(d.corner[1], 2);
  // Face 0 asks for at most 3 on its own edges, face 1 for 7 on one of its
  // outer edges: the diagonal takes 7 on both faces, face 0's outer edges
  // rise to 3, face 1's other outer edge to 7.
  std::vector<int> counts(size_t(t.numEdges), 1), faceMax(2);
  counts[size_t(t.faceEdges[0])] = 3;  // 0-1
  counts[size_t(t.faceEdges[4])] = 7;  // 2-3
  agreeEdgeCounts(t, 2, counts.data(), faceMax.data());
  EXPECT_EQ(counts[size_t(diag0)], 7);
  EXPECT_EQ(counts[size_t(t.faceEdges[0])], 3);
  EXPECT_EQ(counts[size_t(t.faceEdges[1])], 3);
  EXPECT_EQ(counts[size_t(t.faceEdges[5])], 7);
  // A third face on the diagonal starts a second record; a face with a
  // vertex outside the mesh gets no edges.
  const int three[] = {0, 1, 2, 0, 2, 3, 2, 0, 4, 0, 1, 9};
  t.build(4, three, 5);
  EXPECT_EQ(t.faceEdges[9], -1);
  int diagonals = 0;
  for (int e = 0; e < t.numEdges; ++e) {
    const MeshEdgeTable::Edge &g = t.edges[e];
    if ((g.v[0] == 0 && g.v[1] == 2) || (g.v[0] == 2 && g.v[1] == 0)) ++diagonals;
    EXPECT_LE(g.faces, 2);
  }
  EXPECT_EQ(diagonals, 2);
}

// Over the interval [0, 1] a face moves and its displacement changes: rays
// at time 0 and 1 hit the moving micro-triangles where they hit the still
// displaced surfaces of the two samples (same grid), within 1e-5.
TEST(MovingDisplacement, EndsMatchTheStillSurfacesOfTheSamples) {
  FakeMovingFunc f;
  f.height = [](const Vector &p, float tau) {
    return 0.2f * std::sin(2.0f * p.x + tau) * std::cos(1.5f * p.y) + 0.1f * tau;
  };
  MovingFace m;
  const Vector P[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  const Vector move(0.3f, -0.2f, 0.4f);
  for (int c = 0; c < 3; ++c) {
    m.P0[c] = P[c];
    m.P1[c] = P[c] + move;
    m.N0[c] = m.N1[c] = Vector(0, 0, 1);
  }
  FakeStillFunc start(f, 0.0f), end(f, 1.0f);
  for (int c = 0; c < 3; ++c) m.counts[c] = start.getEdgeSubdivs(m.P0[c], m.P0[(c + 1) % 3]);
  Expanded e(f, m);
  ASSERT_EQ(e.tri.gridSize(), 16);
  for (int which = 0; which < 2; ++which) {
    FakeStillFunc &still = which ? end : start;
    const Vector *corners = which ? m.P1 : m.P0;
    FaceOwner owner;
    StaticDisplacedTriangle top;
    top.setupTop(&still, corners, m.N0, &owner, owner.first);
    Recorder<StaticBox> rc;
    std::vector<StaticTriangle *> micro;
    std::vector<DynamicPrimitive<StaticBox> *> expanded;
    DisplacedTest::expandAll(rc, &top, micro, &expanded);
    ASSERT_EQ(micro.size(), 256u);
    int compared = 0;
    for (int i = 1; i < 20; ++i)
      for (int j = 1; j < 20 - i; ++j) {
        const float x = corners[0].x + 0.1f * float(i) + 0.013f, y = corners[0].y + 0.1f * float(j) - 0.007f;
        double zs, zm;
        ASSERT_TRUE(hitDownStill(micro, x, y, zs)) << x << " " << y;
        ASSERT_TRUE(hitDown(e.micro, x, y, float(which), zm)) << x << " " << y;
        EXPECT_NEAR(zm, zs, 1e-5) << which << " " << x << " " << y;
        ++compared;
      }
    EXPECT_GT(compared, 150);
    for (auto it = expanded.rbegin(); it != expanded.rend(); ++it) (*it)->collapse(&rc, 0);
  }
}

// The square [0, 2]^2 (two faces sharing the diagonal with agreed counts)
// moves by v over the frame and carries bumps h fixed to the surface: at
// ray times 0, 0.3, 0.5 and 1 hits from above lie within the tessellation
// error of z = v.z t + h(x - v.x t, y - v.y t), and rays along the shared
// diagonal all hit (no cracks).
TEST(MovingDisplacement, MovingPlaneFollowsTheAnalyticSurface) {
  const float a = 0.2f;
  const Vector v(0.5f, -0.25f, 0.3f);
  auto h = [a](float x, float y) { return a * std::sin(float(kPi) * x) * std::sin(float(kPi) * y); };
  FakeMovingFunc f;
  f.height = [&](const Vector &p, float tau) { return h(p.x - v.x * tau, p.y - v.y * tau); };
  const Vector quad[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  const int faces[] = {0, 1, 2, 0, 2, 3};
  MeshEdgeTable table;
  table.build(2, faces, 4);
  FakeStillFunc lengths(f, 0.0f);
  lengths.edgeLength = 0.05f;
  std::vector<int> counts(size_t(table.numEdges)), faceMax(2);
  for (int e = 0; e < table.numEdges; ++e)
    counts[size_t(e)] = lengths.getEdgeSubdivs(quad[table.edges[e].v[0]], quad[table.edges[e].v[1]]);
  agreeEdgeCounts(table, 2, counts.data(), faceMax.data());
  std::vector<LinkedMovingTriangle *> micro;
  FaceOwner owner;
  MovingDisplacedTriangle tris[2];
  Recorder<MovingBox> rc;
  for (int face = 0; face < 2; ++face) {
    MovingFace m;
    for (int k = 0; k < 3; ++k) {
      m.P0[k] = quad[faces[3 * face + k]];
      m.P1[k] = m.P0[k] + v;
      m.N0[k] = m.N1[k] = Vector(0, 0, 1);
      m.counts[k] = counts[size_t(table.faceEdges[3 * face + k])];
    }
    tris[face].setup(&f, m.counts, m.P0, m.N0, m.P1, m.N1, 0.0f, 1.0f, 0, &owner, owner.first + face, face);
    const size_t before = rc.inserted.size();
    tris[face].expand(&rc, 0);
    for (size_t i = before; i < rc.inserted.size(); ++i)
      micro.push_back(static_cast<LinkedMovingTriangle *>(rc.inserted[i]));
  }
  EXPECT_EQ(tris[0].gridSize(), tris[1].gridSize());
  ASSERT_GT(micro.size(), 4000u);
  // Cells shorter than the edge length l: within (largest second
  // derivative, a pi^2) l^2 / 2 of the surface.
  const float l = 0.05f;
  const double tol = a * kPi * kPi * l * l / 2.0 + 1e-5;
  for (float tau : {0.0f, 0.3f, 0.5f, 1.0f}) {
    for (int i = 1; i < 12; ++i)
      for (int j = 1; j < 12; ++j) {
        const float x = v.x * tau + 2.0f * float(i) / 12.0f + 0.0123f;
        const float y = v.y * tau + 2.0f * float(j) / 12.0f - 0.0071f;
        double z;
        ASSERT_TRUE(hitDown(micro, x, y, tau, z)) << tau << " " << x << " " << y;
        EXPECT_NEAR(z, v.z * tau + h(x - v.x * tau, y - v.y * tau), tol) << tau << " " << x << " " << y;
      }
    int misses = 0;
    for (int i = 1; i < 400; ++i) {
      const float s = 2.0f * float(i) / 400.0f;
      double z;
      if (!hitDown(micro, v.x * tau + s, v.y * tau + s, tau, z)) ++misses;
    }
    EXPECT_EQ(misses, 0) << tau;
  }
  for (auto &t : tris) t.collapse(&rc, 0);
  EXPECT_TRUE(rc.live.empty());
}
