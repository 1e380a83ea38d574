// The displacement code without a renderer: edge levels and subdivision
// counts, the settings' bounds, the micro-cell numbering, the cutting of
// displaced triangles, sub-triangle grids (ids, water level, coarse edges,
// hit coordinates, bounds), expansion after collapse, crack-free shared
// edges, and a plane displaced by sine bumps against the analytic surface.
// A fake displacement function answers heights from the world point and a
// fake raycaster records what the pieces insert.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "geometry/displacedtriangles.h"
#include "displacedtest.h"
#include "geometry/displacement.h"
#include "lumo/framedata.h"

using namespace LmUtils;

namespace {

constexpr double kPi = 3.14159265358979;

// Heights from the undisplaced world point; edge counts by world length.
class FakeFunc : public StaticDisplacementFunc {
 public:
  std::function<float(const Vector &)> height = [](const Vector &) { return 0.0f; };
  float edgeLength = 1.0f;
  int maxSubdivs = 256;
  float water = -1e30f;
  float minDisp = 0.0f, maxDisp = 0.0f;
  int presample = 1;
  int aborted = 0;
  int samples = 0, progressBegun = 0, progressEnded = 0;

  Vector getDisplacement(int, int, float, float, const Vector *p) override {
    ++samples;
    return Vector(0, 0, height(*p));
  }
  Vector getNormal(int, int, float, float) override { return Vector(0, 0, 1); }
  float getWaterLevel(int) override { return water; }
  int getEdgeSubdivs(const Vector &a, const Vector &b) override {
    DisplacementParams p;
    p.viewDep = 0;
    p.edgeLength = edgeLength;
    p.maxSubdivs = maxSubdivs;
    return edgeSubdivisions(p, nullptr, a, b);
  }
  int isAborted() override { return aborted; }
  void beginProgress(const char *) override { ++progressBegun; }
  void endProgress() override { ++progressEnded; }
  int needsPresampling() override { return presample; }
  float getMinDisplacement() override { return minDisp; }
  float getMaxDisplacement() override { return maxDisp; }
};

using FakeRaycaster = DisplacedTest::RecordingRaycaster<StaticBox>;
using DisplacedTest::FaceOwner;
using DisplacedTest::expandAll;

// Collapses what expandAll expanded, children first.
void collapseAll(FakeRaycaster &rc, std::vector<DynamicPrimitive<StaticBox> *> &expanded) {
  for (auto it = expanded.rbegin(); it != expanded.rend(); ++it) (*it)->collapse(&rc, 0);
  expanded.clear();
}

struct TopTriangle {
  FaceOwner owner;
  StaticDisplacedTriangle tri;
  TopTriangle(FakeFunc &f, const Vector P[3], int face = 0, const Vector &n = Vector(0, 0, 1)) {
    const Vector N[3] = {n, n, n};
    tri.setupTop(&f, P, N, &owner, owner.first + face);
  }
};

// Collects the regions a cut produces.
struct RegionLog : DisplacementSubdivCallback {
  FakeFunc *func;
  struct Region {
    int counts[3];
    Vector C[3];
    int final;
  };
  std::vector<Region> regions;
  explicit RegionLog(FakeFunc *f) : func(f) {}
  void emit(int a, int b, int c, const Vector &C0, const Vector &C1, const Vector &C2, int final) override {
    regions.push_back({{a, b, c}, {C0, C1, C2}, final});
  }
  int edgeSubdivisions(const Vector &p, const Vector &q) override { return func->getEdgeSubdivs(p, q); }
};

// Micro-triangles bucketed by their xy bounds for rays straight down.
class DownwardHits {
 public:
  DownwardHits(const std::vector<StaticTriangle *> &tris, float x0, float y0, float x1, float y1, int cells)
      : x0_(x0), y0_(y0), sx_((x1 - x0) / cells), sy_((y1 - y0) / cells), n_(cells), buckets_(size_t(cells * cells)) {
    for (StaticTriangle *t : tris) {
      StaticBox b;
      t->getBounds(b);
      for (int i = cell(b.pmin.x, x0_, sx_); i <= cell(b.pmax.x, x0_, sx_); ++i)
        for (int j = cell(b.pmin.y, y0_, sy_); j <= cell(b.pmax.y, y0_, sy_); ++j) buckets_[size_t(j * n_ + i)].push_back(t);
    }
  }
  // The height of the highest hit below z = 5 at (x, y); false on a miss.
  bool hit(float x, float y, double &z) const {
    RayRecord rr;
    rr.origin = Vector(x, y, 5);
    rr.direction = Vector(0, 0, -1);
    bool any = false;
    for (StaticTriangle *t : buckets_[size_t(cell(y, y0_, sy_) * n_ + cell(x, x0_, sx_))]) any = t->testRay(rr) || any;
    z = 5.0 - rr.t;
    return any;
  }

 private:
  int cell(float v, float o, float s) const {
    const int c = int(std::floor((v - o) / s));
    return c < 0 ? 0 : (c >= n_ ? n_ - 1 : c);
  }
  float x0_, y0_, sx_, sy_;
  int n_;
  std::vector<std::vector<StaticTriangle *>> buckets_;
};

bool sameBits(const Vector &a, const Vector &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

TEST(Displacement, EdgeLevelsAndSubdivisionCounts) {
  const std::pair<int, int> levels[] = {{-3, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {16, 4}};
  for (auto [count, level] : levels) EXPECT_EQ(edgeLevel(count), level) << count;

  struct Case {
    const char *what;
    int viewDep;
    float edgeLength;
    int maxSubdivs;
    Vector a, b;
    int expected;
  };
  const Case cases[] = {
      {"10 units in edges of 4", 0, 4, 100, {0, 0, 0}, {10, 0, 0}, 3},
      {"8 units: floor(2) + 1", 0, 4, 100, {0, 0, 0}, {0, 8, 0}, 3},
      {"no length", 0, 4, 100, {1, 1, 1}, {1, 1, 1}, 1},
      {"capped", 0, 4, 2, {0, 0, 0}, {100, 0, 0}, 2},
      {"no edge length takes the cap", 0, 0, 7, {0, 0, 0}, {1, 0, 0}, 7},
      // 500 px wide, 1 rad: 0.125 units at distance 8 are 7.8 px, in 1 px edges.
      {"view dependent", 1, 1, 100, {8, 0, 0}, {8, 0.125f, 0}, 8},
      {"view dependent, nearer end counts", 1, 1, 1000, {10, 0, 0}, {20, 0.0f, 0}, 501},
      {"camera at an end", 1, 1, 0, {0, 0, 0}, {5, 0, 0}, 1},
  };
  LumoFrameData frame;
  frame.camTransform = Transform::identity();
  frame.fov = 1.0f;
  frame.imgWidth = 500;
  for (const Case &c : cases) {
    DisplacementParams p;
    p.viewDep = c.viewDep;
    p.edgeLength = c.edgeLength;
    p.maxSubdivs = c.maxSubdivs;
    EXPECT_EQ(edgeSubdivisions(p, &frame, c.a, c.b), c.expected) << c.what;
  }
  EXPECT_FLOAT_EQ(pixelSizeAt(&frame, 10.0), 0.02f);
}

TEST(Displacement, SettingsBoundsAndClamp) {
  struct Range : TextureFloatInterface {
    float lo, hi;
    Range(float a, float b) : lo(a), hi(b) {}
    float getTexFloat(LumoContext &) override { return 0; }
    void getTexFloatBounds(float *l, float *h) override { *l = lo, *h = hi; }
    PluginBase *getPlugin() override { return nullptr; }
  };
  struct ColorRange : TextureInterface {
    AColor getTexColor(LumoContext &) override { return AColor(); }
    void getTexColorBounds(AColor *l, AColor *h) override {
      *l = AColor(0.0f, 0.3f, 0.6f, 1.0f);  // mean 0.3
      *h = AColor(0.6f, 0.9f, 1.2f, 0.0f);  // mean 0.9
    }
    PluginBase *getPlugin() override { return nullptr; }
  };
  Range unit(0.0f, 1.0f);
  ColorRange colour;
  DisplacementGlobals g;
  g.edgeLength = 2.0f;
  g.viewDependent = 0;
  g.maxSubdivs = 33;
  g.amount = 3.0f;
  {
    DisplacementParams p;
    p.texFloat = &unit;
    p.amount = 2.0f;
    p.shift = 0.5f;
    resolveDisplacementParams(p, 0, g);
    EXPECT_FLOAT_EQ(p.minDisp, 0.5f);
    EXPECT_FLOAT_EQ(p.maxDisp, 2.5f);
    EXPECT_FLOAT_EQ(p.edgeLength, 4.0f);
  }
  {
    // A negative amount gives ordered bounds.
    DisplacementParams p;
    p.texFloat = &unit;
    p.amount = -2.0f;
    resolveDisplacementParams(p, 0, g);
    EXPECT_FLOAT_EQ(p.minDisp, -2.0f);
    EXPECT_FLOAT_EQ(p.maxDisp, 0.0f);
    EXPECT_FLOAT_EQ(clampDisplacement(p, -1.0f), -1.0f);
    EXPECT_FLOAT_EQ(clampDisplacement(p, -5.0f), -2.0f);
    EXPECT_FLOAT_EQ(clampDisplacement(p, 5.0f), 0.0f);
    EXPECT_FLOAT_EQ(clampDisplacement(p, std::nanf("")), -2.0f);
  }
  {
    // Globals replace the quality settings and scale amount and shift; the
    // colour texture wins over the float one and counts by its mean.
    DisplacementParams p;
    p.texColor = &colour;
    p.texFloat = &unit;
    p.amount = 1.0f;
    p.shift = 0.1f;
    resolveDisplacementParams(p, 1, g);
    EXPECT_FLOAT_EQ(p.edgeLength, 2.0f);
    EXPECT_EQ(p.viewDep, 0);
    EXPECT_EQ(p.maxSubdivs, 33);
    EXPECT_FLOAT_EQ(p.amount, 3.0f);
    EXPECT_FLOAT_EQ(p.shift, 0.3f);
    EXPECT_NEAR(p.minDisp, 0.3f + 3.0f * 0.3f, 1e-5f);
    EXPECT_NEAR(p.maxDisp, 0.3f + 3.0f * 0.9f, 1e-5f);
  }
  {
    // No texture: the shift alone.
    DisplacementParams p;
    p.shift = -0.25f;
    resolveDisplacementParams(p, 0, g);
    EXPECT_FLOAT_EQ(p.minDisp, -0.25f);
    EXPECT_FLOAT_EQ(p.maxDisp, -0.25f);
  }
}

TEST(Displacement, MicroCellsNumberDenselyAndCoverTheGrid) {
  for (int n : {1, 2, 4, 8, 16}) {
    SCOPED_TRACE(n);
    std::set<int> numbers;
    double area = 0;
    for (int r = 0; r < n; ++r)
      for (int inv = 0; inv < 2; ++inv)
        for (int i = inv; i < n - r; ++i) {
          const int k = microCellNumber(n, r, i, inv != 0);
          ASSERT_GE(k, 0);
          ASSERT_LT(k, n * n);
          EXPECT_TRUE(numbers.insert(k).second) << r << " " << i << " " << inv;
          int c[3][2];
          microCellCorners(n, k, c);
          const int expect[2][3][2] = {{{i, r}, {i + 1, r}, {i, r + 1}}, {{i, r + 1}, {i - 1, r + 1}, {i, r}}};
          for (int m = 0; m < 3; ++m) {
            EXPECT_EQ(c[m][0], expect[inv][m][0]);
            EXPECT_EQ(c[m][1], expect[inv][m][1]);
            EXPECT_GE(c[m][0], 0);
            EXPECT_LE(c[m][0] + c[m][1], n);
          }
          // Same orientation as the piece (counter-clockwise in (s, t)).
          const double cr = double(c[1][0] - c[0][0]) * (c[2][1] - c[0][1]) - double(c[1][1] - c[0][1]) * (c[2][0] - c[0][0]);
          EXPECT_EQ(cr, 1.0);
          area += 0.5 * cr;
        }
    EXPECT_EQ(int(numbers.size()), n * n);
    EXPECT_DOUBLE_EQ(area, 0.5 * n * n);
  }
  // n = 2: upright cells 0, 1, 2 and the inverted cell of row 0 takes 3.
  EXPECT_EQ(microCellNumber(2, 1, 0, false), 2);
  EXPECT_EQ(microCellNumber(2, 0, 1, true), 3);
}

TEST(Displacement, CuttingHalvesTheLongestEdgeUntilSixteenSegments) {
  FakeFunc f;
  f.edgeLength = 1.0f;
  {
    // Edges of 10, ~18 and 15: the longest (edge 1, C1-C2) asks for 19.
    const Vector P[3] = {{0, 0, 0}, {10, 0, 0}, {0, 15, 0}};
    TopTriangle t(f, P);
    RegionLog log(&f);
    t.tri.subdivide(log);
    ASSERT_GE(log.regions.size(), 2u);
    // The first cut halves edge C1-C2: the first half (C1, M, C0) needs no
    // further cut. Every region ends with at most 16 segments.
    for (auto &r : log.regions) {
      EXPECT_EQ(r.final, 1);
      for (int c : r.counts) EXPECT_LE(c, 16);
    }
    EXPECT_TRUE(sameBits(log.regions[0].C[0], Vector(0, 1, 0)));
    EXPECT_TRUE(sameBits(log.regions[0].C[1], Vector(0, 0.5f, 0.5f)));
  }
  {
    // Short edges: one region with the edges' own counts.
    const Vector P[3] = {{0, 0, 0}, {10, 0, 0}, {0, 4, 0}};
    TopTriangle t(f, P);
    RegionLog log(&f);
    t.tri.subdivide(log);
    ASSERT_EQ(log.regions.size(), 1u);
    EXPECT_EQ(log.regions[0].counts[0], 11);
    EXPECT_EQ(log.regions[0].counts[1], 11);
    EXPECT_EQ(log.regions[0].counts[2], 5);
  }
  {
    // Edges 0 and 1 of equal length: edge 0 is halved first, then the
    // first half (C0, M, C2) halves its edge C2-C0, and its first half
    // (C2, (C2 + C0) / 2, M) is final. Halving edge 1 first would start
    // with corner C1.
    f.edgeLength = 0.5f;
    const Vector P[3] = {{-4, 0, 0}, {0, 9, 0}, {4, 0, 0}};
    TopTriangle t(f, P);
    RegionLog log(&f);
    t.tri.subdivide(log);
    ASSERT_GE(log.regions.size(), 2u);
    EXPECT_TRUE(sameBits(log.regions[0].C[0], Vector(0, 0, 1)));
    EXPECT_TRUE(sameBits(log.regions[0].C[1], Vector(0.5f, 0, 0.5f)));
    EXPECT_TRUE(sameBits(log.regions[0].C[2], Vector(0.5f, 0.5f, 0)));
    f.edgeLength = 1.0f;
  }
  {
    // Deferred pieces only below the sixth cut and only for 512 or more.
    const Vector P[3] = {{0, 0, 0}, {5000, 0, 0}, {0, 5000, 0}};
    for (int cap : {511, 100000}) {
      f.maxSubdivs = cap;
      TopTriangle t(f, P);
      RegionLog log(&f);
      t.tri.subdivide(log);
      const auto deferred = std::count_if(log.regions.begin(), log.regions.end(), [](auto &r) { return !r.final; });
      if (cap < 512)
        EXPECT_EQ(deferred, 0) << cap;
      else
        EXPECT_GT(deferred, 0) << cap;
    }
  }
}

TEST(Displacement, TriangleExpandsIntoItsReservedBlockAndAgainAfterCollapse) {
  FakeFunc f;
  f.edgeLength = 1.0f;
  f.maxSubdivs = 100000;
  f.height = [](const Vector &p) { return 0.1f * std::sin(p.x); };
  f.minDisp = -0.1f, f.maxDisp = 0.1f;
  // Six cuts leave 64 regions whose edges still ask for 625 and more:
  // deferred pieces.
  const Vector P[3] = {{0, 0, 0}, {5000, 0, 0}, {0, 5000, 0}};
  TopTriangle t(f, P);
  FakeRaycaster rc;
  auto snapshot = [&](StaticDisplacedTriangle &tri) {
    std::vector<std::tuple<int, int, float, float, float>> kids;
    for (auto *s = tri.subHead; s; s = s->next) kids.emplace_back(s->id, 1, s->P[0].x, s->P[1].x, s->P[2].y);
    for (auto *p = tri.pieceHead; p; p = p->next) kids.emplace_back(p->id, 0, p->P[0].x, p->P[1].x, p->P[2].y);
    std::sort(kids.begin(), kids.end());
    return kids;
  };
  const int bytes = t.tri.expand(&rc, 0);
  EXPECT_EQ(rc.reservations, 1);
  const auto first = snapshot(t.tri);
  ASSERT_FALSE(first.empty());
  EXPECT_GT(bytes, 0);
  // The ids are exactly the block; the first emitted child takes its first id.
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(std::get<0>(first[i]), t.tri.childIdBase + int(i));
  EXPECT_EQ(rc.nextId, t.tri.childIdBase + int(first.size()));
  EXPECT_EQ(first.size(), 64u);
  EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](auto &k) { return std::get<1>(k) == 0; }));
  EXPECT_EQ(t.tri.collapse(&rc, 0), bytes);
  EXPECT_TRUE(rc.live.empty());
  EXPECT_EQ(t.tri.expand(&rc, 0), bytes);
  EXPECT_EQ(rc.reservations, 1);  // counted once
  EXPECT_EQ(snapshot(t.tri), first);
  t.tri.collapse(&rc, 0);
}

// The unit right triangle as a mesh face with height x, its corners and
// normals for pieces that cover it whole, and a raycaster.
class DisplacedPiece : public ::testing::Test {
 protected:
  DisplacedPiece() { f.height = [](const Vector &p) { return p.x; }; }
  FakeFunc f;
  const Vector P[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Vector N[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  const Vector B[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  TopTriangle top{f, P};
  FakeRaycaster rc;
};

TEST_F(DisplacedPiece, GridIdsWaterLevelAndCoarseEdges) {
  {
    // Counts (2, 3, 9): levels (1, 2, 4), a grid of 16; ids exactly its block.
    StaticDisplacedSubTriangle s;
    const int counts[3] = {2, 3, 9};
    s.setup(&f, counts, P, N, B, 0, &top.tri, 7);
    EXPECT_EQ(s.levels[0], 1);
    EXPECT_EQ(s.levels[1], 2);
    EXPECT_EQ(s.levels[2], 4);
    EXPECT_EQ(s.gridSize(), 16);
    EXPECT_EQ(f.progressBegun, 1);
    EXPECT_EQ(f.progressEnded, 1);
    EXPECT_NEAR(s.dmin, -1e-5f, 1e-9f);
    EXPECT_NEAR(s.dmax, 1.0f + 2e-5f, 1e-6f);
    std::vector<StaticTriangle *> micro;
    const int bytes = s.expand(&rc, 0);
    std::set<int> ids;
    for (StaticTriangle *t = s.microHead; t; t = t->next) ids.insert(t->id);
    ASSERT_EQ(int(ids.size()), 256);
    EXPECT_EQ(*ids.begin(), s.microIdBase);
    EXPECT_EQ(*ids.rbegin(), s.microIdBase + 255);
    EXPECT_EQ(rc.nextId, s.microIdBase + 256);
    // A coarse edge: grid point (1, 0) of edge 0 (level 1, samples at 0,
    // 0.5, 1) lies between 0 and 0.5: the mean of their heights, which for a
    // linear height is the height itself.
    EXPECT_FLOAT_EQ(s.sampleGrid(0, 4, 0, 16), 0.25f);
    EXPECT_EQ(s.collapse(&rc, 0), bytes);
    // A second expansion reuses the block.
    const int base = s.microIdBase;
    s.expand(&rc, 0);
    EXPECT_EQ(s.microIdBase, base);
    s.collapse(&rc, 0);
  }
  {
    // Coarse edge samples are interpolated, not evaluated: a height that is
    // not linear shows it.
    f.height = [](const Vector &p) { return p.x * p.x; };
    StaticDisplacedSubTriangle s;
    const int counts[3] = {2, 4, 4};
    s.setup(&f, counts, P, N, B, 0, &top.tri, 8);
    ASSERT_EQ(s.gridSize(), 4);
    EXPECT_FLOAT_EQ(s.sampleGrid(0, 1, 0, 4), 0.5f * (0.0f + 0.25f));
    EXPECT_FLOAT_EQ(s.sampleGrid(0, 2, 0, 4), 0.25f);
    EXPECT_FLOAT_EQ(s.sampleGrid(0, 3, 0, 4), 0.5f * (0.25f + 1.0f));
    EXPECT_FLOAT_EQ(s.sampleGrid(0, 1, 1, 4), 0.0625f);  // inside: its own value
  }
  {
    // Constant height: no subdivision and a narrow range.
    f.height = [](const Vector &) { return 0.5f; };
    StaticDisplacedSubTriangle s;
    const int counts[3] = {16, 16, 16};
    s.setup(&f, counts, P, N, B, 0, &top.tri, 9);
    EXPECT_EQ(s.gridSize(), 1);
    EXPECT_NEAR(s.dmin, 0.5f - 1.5e-5f, 1e-7f);
    EXPECT_NEAR(s.dmax, 0.5f + 1.5e-5f, 1e-7f);
    s.expand(&rc, 0);
    ASSERT_NE(s.microHead, nullptr);
    EXPECT_EQ(s.microHead->next, nullptr);
    EXPECT_EQ(s.microHead->id, s.microIdBase);
    EXPECT_FLOAT_EQ(s.microHead->p1.z, 0.5f);
    s.collapse(&rc, 0);
  }
  {
    // Water level: heights y - 0.5 on a grid of 4; a cell whose three
    // corners lie strictly below goes, one touching the level stays.
    f.height = [](const Vector &p) { return p.y - 0.5f; };
    f.water = 0.0f;
    StaticDisplacedSubTriangle s;
    const int counts[3] = {4, 4, 4};
    s.setup(&f, counts, P, N, B, 0, &top.tri, 10);
    s.expand(&rc, 0);
    int kept = 0;
    for (StaticTriangle *t = s.microHead; t; t = t->next) {
      ++kept;
      EXPECT_GE(std::max({t->p0.z, t->p1.z, t->p2.z}), 0.0f);
    }
    // Rows 0 and 1 (y below 0.5 except row 1's top corners at exactly 0.5)
    // stay only where a corner reaches the level: row 1's cells all touch
    // y = 0.5; row 0's cells (y <= 0.25) go.
    EXPECT_EQ(kept, 16 - 7);
    s.collapse(&rc, 0);
    f.water = -1e30f;
  }
  {
    // Hit coordinates at a micro-triangle's corner 0 are that grid point's
    // face coordinates; on a piece whose face coordinates are not the
    // identity they map through the piece's corners.
    f.height = [](const Vector &) { return 0.0f; };
    const Vector Bp[3] = {{0.5f, 0.5f, 0}, {0, 1, 0}, {0, 0.5f, 0.5f}};
    const Vector Pp[3] = {top.tri.worldAt(Bp[0]), top.tri.worldAt(Bp[1]), top.tri.worldAt(Bp[2])};
    StaticDisplacedSubTriangle s;
    const int counts[3] = {2, 2, 2};
    f.presample = 0;
    f.minDisp = -1, f.maxDisp = 1;
    s.setup(&f, counts, Pp, N, Bp, 0, &top.tri, 11);
    EXPECT_EQ(s.gridSize(), 2);
    s.expand(&rc, 0);
    RayRecord rr;
    rr.weights[0] = 1, rr.weights[1] = 0, rr.weights[2] = 0;
    rr.hitId = s.microIdBase + microCellNumber(2, 0, 1, true);  // corners (1, 1), (0, 1), (1, 0)
    const Vector fc = s.hitFaceCoords(rr);
    const Vector expect = Bp[0] * 0.0f + Bp[1] * 0.5f + Bp[2] * 0.5f;
    EXPECT_NEAR((fc - expect).length(), 0.0f, 1e-6f);
    s.collapse(&rc, 0);
    f.presample = 1;
  }
}

TEST_F(DisplacedPiece, AbortStopsPresamplingAndExpansion) {
  StaticDisplacedSubTriangle s;
  const int counts[3] = {16, 16, 16};
  f.aborted = 1;
  s.setup(&f, counts, P, N, B, 0, &top.tri, 1);
  // No row was sampled: the range stays inverted (an empty box) and the
  // piece needs no subdivision.
  EXPECT_EQ(f.samples, 0);
  EXPECT_EQ(s.gridSize(), 1);
  EXPECT_GT(s.dmin, s.dmax);
  StaticBox b;
  s.getBounds(b);
  EXPECT_TRUE(b.isEmpty());
  EXPECT_EQ(s.expand(&rc, 0), 0);
  EXPECT_EQ(s.microHead, nullptr);
  EXPECT_EQ(rc.reservations, 0);
  // Aborted after the first rows: the range of the rows sampled.
  f.aborted = 0;
  int rows = 0;
  struct AbortAfter : FakeFunc {
    int *rows;
    int isAborted() override { return ++*rows > 2; }
  } g;
  g.rows = &rows;
  g.height = f.height;
  StaticDisplacedSubTriangle s2;
  s2.setup(&g, counts, P, N, B, 0, &top.tri, 2);
  EXPECT_EQ(g.samples, 17 + 16);
  EXPECT_EQ(s2.gridSize(), 16);
}

TEST(Displacement, PrismBoundsAndSplits) {
  const Vector P[3] = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}};
  const Vector N[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 2}};
  StaticBox b;
  prismBounds(P, N, 0, 0, b);
  EXPECT_TRUE(sameBits(b.pmin, Vector(0, 0, 0)));
  EXPECT_TRUE(sameBits(b.pmax, Vector(2, 1, 0)));
  prismBounds(P, N, -1, 1, b);
  EXPECT_TRUE(sameBits(b.pmin, Vector(0, 0, -2)));
  EXPECT_TRUE(sameBits(b.pmax, Vector(2, 1, 2)));
  StaticBox lo, hi;
  prismSplitBounds(P, N, -1, 1, 0, 1.0f, lo, hi);
  EXPECT_FLOAT_EQ(lo.pmax.x, 1.0f);
  EXPECT_FLOAT_EQ(hi.pmin.x, 1.0f);
  EXPECT_FLOAT_EQ(hi.pmax.y, 0.5f);  // the cut through edge (2, 0)-(0, 1) at x = 1
  EXPECT_FLOAT_EQ(lo.pmax.y, 1.0f);
  EXPECT_FLOAT_EQ(lo.pmin.z, -2.0f);
  // Outside the prism: the upper part is empty but for the plane.
  prismSplitBounds(P, N, -1, 1, 0, 5.0f, lo, hi);
  EXPECT_FLOAT_EQ(hi.pmin.x, 5.0f);
  EXPECT_EQ(hi.pmax.x, -1e20f);
  EXPECT_EQ(hi.pmin.y, 1e20f);
}

// Two faces share the edge (0, 0)-(0, 1): a long thin face on the left
// (grids of 16 with the shared edge at a coarser level) and a small one on
// the right (the shared edge at its own level). Every vertex one face puts
// on the edge is bit for bit a vertex of the other (the finer side adds
// points on the straight line between), and rays along the edge all hit.
TEST(Displacement, NeighbouringFacesMeetWithoutCracks) {
  FakeFunc f;
  f.edgeLength = 0.25f;
  f.height = [](const Vector &p) { return 0.3f * std::sin(3.0f * p.y) + 0.1f * p.x; };
  f.minDisp = -1, f.maxDisp = 1;
  const Vector A[3] = {{0, 0, 0}, {0, 1, 0}, {-3.7f, 0.4f, 0}};
  const Vector Bv[3] = {{0, 1, 0}, {0, 0, 0}, {0.6f, 0.5f, 0}};
  TopTriangle left(f, A, 0), right(f, Bv, 1);
  FakeRaycaster rc;
  std::vector<StaticTriangle *> ml, mr;
  std::vector<DynamicPrimitive<StaticBox> *> expanded;
  expandAll(rc, &left.tri, ml, &expanded);
  expandAll(rc, &right.tri, mr, &expanded);
  auto onEdge = [](const std::vector<StaticTriangle *> &m) {
    std::vector<Vector> pts;
    for (auto *t : m)
      for (const Vector *v : {&t->p0, &t->p1, &t->p2})
        if (v->x == 0.0f) pts.push_back(*v);
    return pts;
  };
  const std::vector<Vector> el = onEdge(ml), er = onEdge(mr);
  ASSERT_FALSE(el.empty());
  ASSERT_FALSE(er.empty());
  auto contains = [](const std::vector<Vector> &set, const Vector &v) {
    return std::any_of(set.begin(), set.end(), [&](const Vector &w) { return sameBits(v, w); });
  };
  const auto &coarse = el.size() < er.size() ? el : er;
  const auto &fine = el.size() < er.size() ? er : el;
  for (const Vector &v : coarse) EXPECT_TRUE(contains(fine, v)) << v.x << " " << v.y << " " << v.z;
  // Rays straight down onto the shared edge (and just beside it) all hit.
  std::vector<StaticTriangle *> all(ml);
  all.insert(all.end(), mr.begin(), mr.end());
  const DownwardHits hits(all, -4, 0, 1, 1, 64);
  int misses = 0;
  for (int i = 1; i < 2000; ++i)
    for (float dx : {0.0f, 1e-6f, -1e-6f}) {
      double z;
      if (!hits.hit(dx, float(i) / 2000.0f, z)) ++misses;
    }
  EXPECT_EQ(misses, 0);
  collapseAll(rc, expanded);
  EXPECT_TRUE(rc.live.empty());
}

// The square [0, 2]^2 (two faces) displaced by h(x, y) = a sin(2 pi x / 2)
// sin(2 pi y / 2): hits from above lie within the tessellation error of
// z = h(x, y), and the micro-triangles' area matches the surface's area
// integrated in the test.
TEST(Displacement, SineBumpsFollowTheAnalyticSurface) {
  const float a = 0.2f;
  auto h = [a](float x, float y) { return a * std::sin(float(kPi) * x) * std::sin(float(kPi) * y); };
  FakeFunc f;
  f.edgeLength = 0.02f;
  f.maxSubdivs = 256;
  f.height = [&](const Vector &p) { return h(p.x, p.y); };
  f.minDisp = -a, f.maxDisp = a;
  const Vector f0[3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}};
  const Vector f1[3] = {{0, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  TopTriangle t0(f, f0, 0), t1(f, f1, 1);
  FakeRaycaster rc;
  std::vector<StaticTriangle *> micro;
  std::vector<DynamicPrimitive<StaticBox> *> expanded;
  expandAll(rc, &t0.tri, micro, &expanded);
  expandAll(rc, &t1.tri, micro, &expanded);
  ASSERT_GT(micro.size(), 10000u);
  // Every micro edge is shorter than the edge length l (2^level segments
  // for a count above length / l); linear interpolation over such cells is
  // within (largest second derivative, a pi^2) l^2 / 2 of the surface.
  const float l = 0.02f;
  const float tol = a * float(kPi * kPi) * l * l / 2.0f + 1e-5f;
  const DownwardHits hits(micro, 0, 0, 2, 2, 100);
  double area = 0;
  for (auto *t : micro) area += 0.5 * double(t->normal().length());
  int checked = 0;
  for (int i = 1; i < 40; ++i)
    for (int j = 1; j < 40; ++j) {
      const float x = 2.0f * i / 40.0f + 0.0123f, y = 2.0f * j / 40.0f - 0.0071f;
      double z;
      ASSERT_TRUE(hits.hit(x, y, z)) << x << " " << y;
      EXPECT_NEAR(z, h(x, y), tol) << x << " " << y;
      ++checked;
    }
  EXPECT_EQ(checked, 39 * 39);
  // The surface area: the integral of sqrt(1 + hx^2 + hy^2) over the square
  // (midpoint rule on a fine grid).
  double integral = 0;
  const int steps = 800;
  const double d = 2.0 / steps;
  for (int i = 0; i < steps; ++i)
    for (int j = 0; j < steps; ++j) {
      const double x = (i + 0.5) * d, y = (j + 0.5) * d;
      const double hx = a * kPi * std::cos(kPi * x) * std::sin(kPi * y);
      const double hy = a * kPi * std::sin(kPi * x) * std::cos(kPi * y);
      integral += std::sqrt(1.0 + hx * hx + hy * hy) * d * d;
    }
  EXPECT_NEAR(area, integral, 0.01 * integral);
  EXPECT_GT(integral, 4.05);  // the bumps add visibly to the flat 4
  collapseAll(rc, expanded);
}
