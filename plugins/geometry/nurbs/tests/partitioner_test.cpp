// The partition tree: cut direction and flatness, classification against
// trim loops, the coarse partition, leaf boundaries and the crack-free
// tessellation of whole surfaces.
#include "nurbs/partitioner.h"
#include "nurbsfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <queue>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace LmUtils;

namespace {

const double kPi = 3.14159265358979323846;

// Distance of m from the line through a and b, in space units.
class ChordDistance : public FlatnessEvaluator {
public:
  double evaluate(const Vector *a, const Vector *b, const Vector *m) override {
    const double d[3] = {double(b->x) - a->x, double(b->y) - a->y, double(b->z) - a->z};
    const double e[3] = {double(m->x) - a->x, double(m->y) - a->y, double(m->z) - a->z};
    const double c[3] = {d[1] * e[2] - d[2] * e[1], d[2] * e[0] - d[0] * e[2], d[0] * e[1] - d[1] * e[0]};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double cc = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    return dd > 0 ? std::sqrt(cc / dd) : std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  }
};

struct Triangle {
  ParamPoint p[3];
};

class Recorder : public TriCallback {
public:
  std::vector<Triangle> triangles;
  void addTriangle(const ParamPoint *a, const ParamPoint *b, const ParamPoint *c) override {
    triangles.push_back({{*a, *b, *c}});
  }
};

double area2(const Triangle &t) {
  return (t.p[1].x - t.p[0].x) * (t.p[2].y - t.p[0].y) - (t.p[2].x - t.p[0].x) * (t.p[1].y - t.p[0].y);
}

// A clamped net of rows x cols points over the unit square with heights
// z(i, j); degrees as high as the counts allow, up to 3.
NurbsSurfaceInput netInput(int rows, int cols, const std::function<double(int, int)> &z) {
  NurbsSurfaceInput in;
  in.uDegree = std::min(rows - 1, 3);
  in.vDegree = std::min(cols - 1, 3);
  in.cvs.assign(size_t(rows), std::vector<Vector>(size_t(cols)));
  in.weights.assign(size_t(rows), std::vector<double>(size_t(cols), 1.0));
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      in.cvs[size_t(i)][size_t(j)] =
          Vector(float(j) / float(cols - 1), float(i) / float(rows - 1), float(z(i, j)));
  return in;
}

// Empty regions and a trims evaluator for partitions without trim loops.
const std::vector<TrimRegion> kNoRegions;

const nurbsfixture::Fixture &fixture() {
  static const nurbsfixture::Fixture f = nurbsfixture::loadFixture(std::string(LUMO_TEST_DATA_DIR) + "/surfaces.txt");
  return f;
}

const nurbsfixture::FixtureTrim &fixtureTrim(const std::string &surface) {
  const nurbsfixture::FixtureTrim *t = nurbsfixture::findTrim(fixture(), surface);
  if (!t) {
    ADD_FAILURE() << "no trim of " << surface;
    static const nurbsfixture::FixtureTrim none;
    return none;
  }
  return *t;
}

// The summed space area of parameter triangles mapped onto the surface.
double spaceArea(const std::vector<Triangle> &tris, SurfaceEvaluator &eval) {
  double area = 0;
  for (const Triangle &t : tris) {
    Vector v[3];
    for (int k = 0; k < 3; ++k)
      v[k] = homogeneousToPoint(NurbsSurface::evalPoint(eval, t.p[k].y, t.p[k].x));
    const Vector a = v[1] - v[0], b = v[2] - v[0];
    const double cx = double(a.y) * b.z - double(a.z) * b.y, cy = double(a.z) * b.x - double(a.x) * b.z,
                 cz = double(a.x) * b.y - double(a.y) * b.x;
    area += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
  }
  return area;
}

std::vector<PartitionNode *> allNodes(PartitionNode *root) {
  std::vector<PartitionNode *> out, stack{root};
  while (!stack.empty()) {
    PartitionNode *n = stack.back();
    stack.pop_back();
    out.push_back(n);
    for (PartitionNode *c : {n->firstChild, n->secondChild})
      if (c)
        stack.push_back(c);
  }
  return out;
}

PartitionNode *addChild(PartitionNode *parent, PartitionNode *&slot, GridRect rect, int state) {
  slot = new PartitionNode(parent->owner);
  slot->parent = parent;
  slot->depth = parent->depth + 1;
  slot->rect = rect;
  slot->state = state;
  return slot;
}

// A clockwise square loop.
PointLoop square(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}; }

} // namespace

TEST(PartitionNode, CutDirectionAndFinalState) {
  // Heights bent along u (an interior row raised), along v (an interior
  // column raised), both, or a flat 2 x 2 net.
  const auto alongU = [](int i, int) { return i == 1 ? 1.0 : 0.0; };
  const auto alongV = [](int, int j) { return j == 1 ? 1.0 : 0.0; };
  const auto both = [](int i, int j) { return (i == 1 ? 1.0 : 0.0) + (j == 1 ? 1.0 : 0.0); };
  const auto flat = [](int, int) { return 0.0; };
  struct Case {
    const char *name;
    int size;
    std::function<double(int, int)> z;
    int depth, maxDepth;
    bool holeInside;
    int state;
    bool errorZero;
  };
  const Case cases[] = {
      {"flat two-point net", 2, flat, 0, 5, false, kNodeFinal, true},
      {"flat net holding a hole, even depth", 2, flat, 2, 5, true, kCutAcrossU, true},
      {"flat net holding a hole, odd depth", 2, flat, 1, 5, true, kCutAcrossV, true},
      {"curved both ways, odd depth", 3, both, 1, 5, false, kCutAcrossV, false},
      {"curved both ways, even depth", 3, both, 2, 5, false, kCutAcrossU, false},
      {"curved along u, odd depth", 3, alongU, 1, 5, false, kCutAcrossU, false},
      {"curved along v, even depth", 3, alongV, 0, 5, false, kCutAcrossV, false},
      {"at the depth limit", 3, both, 3, 3, false, kNodeFinal, true},
      {"at the depth limit holding a hole", 3, both, 3, 3, true, kCutAcrossV, false},
      {"beyond the depth limit", 3, both, 4, 3, false, kCutAcrossU, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NurbsPartitioner p;
    ASSERT_TRUE(buildNurbsSurface(netInput(c.size, c.size, c.z), p.rootSurface()));
    ChordDistance chord;
    p.evaluator = &chord;
    p.tolerance = 0.1;
    p.maxDepth = c.maxDepth;
    if (c.holeInside)
      p.holes.push_back(square(0.4, 0.4, 0.6, 0.6));
    p.root->depth = c.depth;
    p.root->computeFlatness();
    EXPECT_EQ(p.root->state, c.state);
    EXPECT_EQ(p.root->error == 0.0, c.errorZero) << p.root->error;
  }
}

TEST(PartitionNode, TwistedNetsAreCurvedPlanarOnesFlat) {
  // z = x y has straight rows and columns at every degree, yet two triangles
  // miss its middle by a quarter; planar nets whose corners make no
  // parallelogram (a tilted trapezoid, a triangle with two corners at one
  // point as at a pole) are flat however their diagonals cross.
  const auto twisted = [](int i, int j) { return double(i * j) / 9.0; };
  const auto oneNet = [](std::vector<std::vector<Vector>> cvs) {
    NurbsSurfaceInput in;
    in.uDegree = in.vDegree = 1;
    in.cvs = std::move(cvs);
    in.weights.assign(2, std::vector<double>(2, 1.0));
    return in;
  };
  // The plane z = 0.5 x + 0.25 y.
  const auto tilted = [](float x, float y) { return Vector(x, y, 0.5f * x + 0.25f * y); };
  struct Case {
    const char *name;
    NurbsSurfaceInput input;
    int depth;
    int state;
  };
  const Case cases[] = {
      {"twisted, degree 1, even depth", oneNet({{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 1}}}), 0, kCutAcrossU},
      {"twisted, degree 1, odd depth", oneNet({{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 1}}}), 1, kCutAcrossV},
      {"twisted, degree 3, even depth", netInput(4, 4, twisted), 2, kCutAcrossU},
      {"twisted, degree 3, odd depth", netInput(4, 4, twisted), 3, kCutAcrossV},
      {"tilted trapezoid", oneNet({{tilted(0, 0), tilted(1, 0)}, {tilted(0.3f, 1), tilted(0.6f, 1)}}), 0, kNodeFinal},
      {"triangle", oneNet({{tilted(0, 0), tilted(1, 0)}, {tilted(0, 0), tilted(0.4f, 1)}}), 0, kNodeFinal},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NurbsPartitioner p;
    ASSERT_TRUE(buildNurbsSurface(c.input, p.rootSurface()));
    ChordDistance chord;
    p.evaluator = &chord;
    p.tolerance = 0.1;
    p.maxDepth = 5;
    p.root->depth = c.depth;
    p.root->computeFlatness();
    EXPECT_EQ(p.root->state, c.state);
    if (c.state == kNodeFinal)
      EXPECT_LT(p.root->error, 1e-6);
    else
      EXPECT_GT(p.root->error, 0.1);
  }
}

TEST(PartitionNode, DegenerateLimitsStillEnd) {
  const auto both = [](int i, int j) { return (i == 1 ? 1.0 : 0.0) + (j == 1 ? 1.0 : 0.0); };
  ChordDistance chord;
  {
    SCOPED_TRACE("a negative depth limit counts as 0");
    NurbsPartitioner p;
    ASSERT_TRUE(buildNurbsSurface(netInput(3, 3, both), p.rootSurface()));
    p.partition(-4, 0.1, kNoRegions, &chord, chord);
    EXPECT_EQ(p.maxDepth, 0);
    EXPECT_TRUE(p.root->isLeaf());
    EXPECT_EQ(p.root->state, kNodeFinal);
  }
  {
    SCOPED_TRACE("one grid step wide in the cut direction is final");
    NurbsPartitioner p;
    ASSERT_TRUE(buildNurbsSurface(netInput(3, 3, both), p.rootSurface()));
    p.evaluator = &chord;
    p.tolerance = 0.1;
    p.maxDepth = 30;
    p.root->rect = {0, 0, kGridSize, 1};
    p.root->computeFlatness();
    EXPECT_EQ(p.root->state, kNodeFinal);
    p.root->rect = {0, 0, 1, 2};
    p.root->depth = 1; // would cut across v
    p.root->computeFlatness();
    EXPECT_EQ(p.root->state, kNodeFinal);
  }
  {
    SCOPED_TRACE("loops that bound nothing do not keep nodes open");
    NurbsPartitioner p;
    ASSERT_TRUE(buildNurbsSurface(netInput(2, 2, [](int, int) { return 0.0; }), p.rootSurface()));
    p.evaluator = &chord;
    p.tolerance = 0.1;
    p.maxDepth = 30;
    p.outerLoops = {{}, {{0.5, 0.5}, {0.6, 0.6}}, {{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}}};
    p.holes = {{{0.2, 0.2}, {0.3, 0.3}, {0.4, 0.4}}};
    EXPECT_FALSE(p.nodeContainsLoop(p.root));
    p.root->computeFlatness();
    EXPECT_EQ(p.root->state, kNodeFinal);
  }
}

TEST(PartitionNode, SplitHalvesRectangleAndSurface) {
  NurbsPartitioner p;
  ASSERT_TRUE(buildNurbsSurface(netInput(4, 4, [](int i, int j) { return double(i * j % 3); }), p.rootSurface()));
  ChordDistance chord;
  p.evaluator = &chord;
  p.tolerance = 1e9; // children final at once
  p.maxDepth = 10;
  PartitionNode *r = p.root;
  r->rect = {0, 0, 8, 3};
  r->state = kCutAcrossU;
  r->trimClass = kTrimInside; // children inherit it without a classification
  r->split(r->firstChild, r->secondChild);
  ASSERT_TRUE(r->firstChild && r->secondChild);
  const PartitionNode &a = *r->firstChild, &b = *r->secondChild;
  EXPECT_EQ(a.rect.uLo, 0);
  EXPECT_EQ(a.rect.uHi, 1);
  EXPECT_EQ(b.rect.uLo, 1);
  EXPECT_EQ(b.rect.uHi, 3);
  EXPECT_EQ(a.rect.vHi, 8);
  for (const PartitionNode *c : {&a, &b}) {
    EXPECT_EQ(c->depth, 1);
    EXPECT_EQ(c->parent, r);
    EXPECT_EQ(c->owner, &p);
    EXPECT_EQ(c->trimClass, kTrimInside);
    EXPECT_EQ(c->state, kNodeFinal);
    EXPECT_FALSE(c->temporary);
  }
  double u0, u1, v0, v1;
  a.surface.getDomain(u0, u1, v0, v1);
  EXPECT_DOUBLE_EQ(u1, 0.5);
  b.surface.getDomain(u0, u1, v0, v1);
  EXPECT_DOUBLE_EQ(u0, 0.5);
  EXPECT_EQ(r->state, kCutAcrossU); // the split node keeps its state

  // clearTree leaves a fresh root that a new surface and partition can use.
  p.clearTree();
  ASSERT_NE(p.root, nullptr);
  EXPECT_TRUE(p.root->isLeaf());
  EXPECT_EQ(p.root->state, kNodeNew);
  EXPECT_TRUE(p.rootSurface().empty());
  ASSERT_TRUE(buildNurbsSurface(netInput(2, 2, [](int, int) { return 0.0; }), p.rootSurface()));
  p.partition(5, 0.1, kNoRegions, &chord, chord);
  EXPECT_EQ(p.root->state, kNodeFinal);
}

TEST(PartitionNode, TrimClasses) {
  // Domain [0, 1]^2; the node is the lower-left quarter.
  struct Case {
    const char *name;
    std::vector<PointLoop> outer, holes;
    int trimClass;
  };
  const Case cases[] = {
      {"no loops", {}, {}, kTrimOutside},
      {"inside an outer loop", {square(0, 0, 1, 1)}, {}, kTrimInside},
      {"outside the outer loop", {square(0.7, 0.7, 0.9, 0.9)}, {}, kTrimOutside},
      {"a hole crosses the node", {square(0, 0, 1, 1)}, {square(0.4, 0.4, 0.6, 0.6)}, kTrimCrossing},
      {"sample point in a hole", {square(0, 0, 1, 1)}, {square(0, 0, 0.5, 0.5)}, kTrimOutside},
      {"a loop touching a side", {square(0.5, 0.1, 0.8, 0.4)}, {}, kTrimOutside},
      {"a vertex 2e-12 inside", {square(0.5 - 2e-12, 0.1, 0.8, 0.4)}, {}, kTrimCrossing},
      {"a loop inside the node", {square(0.1, 0.1, 0.2, 0.2)}, {}, kTrimCrossing},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NurbsPartitioner p;
    p.outerLoops = c.outer;
    p.holes = c.holes;
    p.root->rect = {0, 0, kGridSize / 2, kGridSize / 2};
    p.root->classify();
    EXPECT_EQ(p.root->trimClass, c.trimClass);
  }
}

TEST(PartitionTree, LeafBoundaryEmissionAndPolygon) {
  // The left half cut across u; the right half's lower quarter cut again, so
  // that the node (0, 0, half, half) has one neighbour point on its right side.
  const int h = kGridSize / 2, q = kGridSize / 4, g = kGridSize;
  NurbsPartitioner p;
  PartitionNode *r = p.root;
  r->state = kCutAcrossV;
  PartitionNode *left = addChild(r, r->firstChild, {0, 0, h, g}, kCutAcrossU);
  PartitionNode *right = addChild(r, r->secondChild, {h, 0, g, g}, kCutAcrossU);
  PartitionNode *node = addChild(left, left->firstChild, {0, 0, h, h}, kNodeFinal);
  addChild(left, left->secondChild, {0, h, h, g}, kNodeFinal);
  PartitionNode *lowerRight = addChild(right, right->firstChild, {h, 0, g, h}, kCutAcrossU);
  addChild(right, right->secondChild, {h, h, g, g}, kNodeFinal);
  addChild(lowerRight, lowerRight->firstChild, {h, 0, g, q}, kNodeFinal);
  addChild(lowerRight, lowerRight->secondChild, {h, q, g, h}, kNodeFinal);

  std::vector<GridPoint> chains[2];
  p.collectLeafBoundary(node, chains);
  const auto asPairs = [](const std::vector<GridPoint> &c) {
    std::vector<std::pair<int, int>> out;
    for (const GridPoint &pt : c)
      out.emplace_back(pt.x, pt.y);
    return out;
  };
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(asPairs(chains[0]), (V{{0, 0}, {0, h}, {h, h}}));
  EXPECT_EQ(asPairs(chains[1]), (V{{0, 0}, {h, 0}, {h, q}, {h, h}}));

  // The larger neighbour above the lower-right quarter contributes nothing to
  // it, and the smaller ones to its right side nothing either.
  std::vector<GridPoint> side;
  p.collectSidePoints({h, h, g, h}, side); // top of the lower right half
  EXPECT_TRUE(side.empty());

  Recorder rec;
  p.setTriCallback(&rec);
  p.emitLeaf(node);
  ASSERT_EQ(rec.triangles.size(), 3u); // nA + nB - 4
  double sum = 0;
  for (const Triangle &t : rec.triangles) {
    EXPECT_GT(area2(t), 0);
    sum += area2(t);
  }
  EXPECT_DOUBLE_EQ(sum, 0.5);
  EXPECT_DOUBLE_EQ(rec.triangles[1].p[1].y, 0.25); // the neighbour point is a vertex

  PointLoop polygon;
  p.buildLeafPolygon(node, polygon);
  const PointLoop expected = {{0, 0}, {0, 0.5}, {0.5, 0.5}, {0.5, 0.25}, {0.5, 0}};
  ASSERT_EQ(polygon.size(), expected.size());
  for (size_t i = 0; i < polygon.size(); ++i) {
    EXPECT_DOUBLE_EQ(polygon[i].x, expected[i].x);
    EXPECT_DOUBLE_EQ(polygon[i].y, expected[i].y);
  }
  EXPECT_DOUBLE_EQ(polygonArea2(polygon), -0.5);

  // A final root on u in [2, 4], v in [10, 20]: the bare rectangle.
  NurbsPartitioner single;
  single.uMin = 2;
  single.uMax = 4;
  single.vMin = 10;
  single.vMax = 20;
  single.root->state = kNodeFinal;
  PointLoop rect;
  single.buildLeafPolygon(single.root, rect);
  ASSERT_EQ(rect.size(), 4u);
  EXPECT_DOUBLE_EQ(rect[2].x, 20);
  EXPECT_DOUBLE_EQ(rect[2].y, 4);
  EXPECT_DOUBLE_EQ(polygonArea2(rect), -40);
}

namespace {

// A bicubic patch bent in both directions, unevenly.
NurbsSurfaceInput curvedPatch() {
  return netInput(4, 4, [](int i, int j) { return 0.8 * std::sin(1.7 * i + 0.3) * std::cos(1.1 * j) + 0.2 * i * j; });
}

// Tessellates every leaf as it is handed over, checking that the previous
// leaf left no temporary node behind.
class TessellateLeaves : public PartitionCallback {
public:
  explicit TessellateLeaves(NurbsPartitioner &p) : p_(p) {}
  int leaves = 0;
  int leftovers = 0;
  void visitLeaf(PartitionNode *leaf) override {
    for (PartitionNode *n : allNodes(p_.root))
      leftovers += n->temporary ? 1 : 0;
    ++leaves;
    p_.tessellate(leaf);
  }

private:
  NurbsPartitioner &p_;
};

// The curved patch partitioned with the chord measure, trimmed by the
// regions; the evaluators live as long as the partition that keeps them.
struct CurvedPartition {
  NurbsPartitioner p;
  SurfaceEvaluator eval;
  ChordDistance chord;
  TrimsFlatnessEvaluator trimEval{eval, chord};
  CurvedPartition(const std::vector<TrimRegion> &regions, int depth, double tolerance) {
    EXPECT_TRUE(buildNurbsSurface(curvedPatch(), p.rootSurface()));
    p.rootSurface().buildEvaluator(eval);
    p.partition(depth, tolerance, regions, &chord, trimEval);
  }
};

std::vector<Triangle> tessellateAll(NurbsPartitioner &p, int *leaves = nullptr) {
  Recorder rec;
  p.setTriCallback(&rec);
  TessellateLeaves visit(p);
  p.visitLeaves(visit);
  EXPECT_EQ(visit.leftovers, 0);
  for (PartitionNode *n : allNodes(p.root))
    EXPECT_FALSE(n->temporary);
  if (leaves)
    *leaves = visit.leaves;
  return rec.triangles;
}

} // namespace

TEST(PartitionTree, CurvedPatchIsCrackFree) {
  NurbsPartitioner p;
  ASSERT_TRUE(buildNurbsSurface(curvedPatch(), p.rootSurface()));
  ChordDistance chord;
  p.partition(10, 0.002, kNoRegions, &chord, chord);

  // Replay the worst-first order over the resulting tree: every node taken
  // out while the budget lasts and not final was split, nothing after it.
  std::vector<PartitionNode *> coarse = allNodes(p.root);
  const int splits = int(coarse.size() - 1) / 2;
  EXPECT_EQ(splits, 18);
  using Entry = std::pair<double, PartitionNode *>;
  auto less = [](const Entry &a, const Entry &b) {
    return a.first != b.first ? a.first < b.first : std::less<PartitionNode *>()(a.second, b.second);
  };
  std::priority_queue<Entry, std::vector<Entry>, decltype(less)> queue(less);
  queue.push({p.root->error, p.root});
  int replayed = 0;
  while (!queue.empty()) {
    PartitionNode *n = queue.top().second;
    queue.pop();
    const bool shouldSplit = n->state != kNodeFinal && replayed < 18;
    EXPECT_EQ(!n->isLeaf(), shouldSplit);
    if (!n->isLeaf()) {
      ++replayed;
      queue.push({n->firstChild->error, n->firstChild});
      queue.push({n->secondChild->error, n->secondChild});
    }
  }

  int leaves = 0;
  const std::vector<Triangle> first = tessellateAll(p, &leaves);
  EXPECT_EQ(leaves, 19);
  EXPECT_EQ(int(allNodes(p.root).size()), int(coarse.size())); // the coarse tree is back
  ASSERT_GT(first.size(), 38u);

  // Exact cover of the unit domain, counter-clockwise, and every interior
  // edge used once in each direction.
  double sum = 0;
  std::map<std::pair<std::pair<double, double>, std::pair<double, double>>, int> edges;
  for (const Triangle &t : first) {
    EXPECT_GT(area2(t), 0);
    sum += area2(t) / 2;
    for (int k = 0; k < 3; ++k) {
      const ParamPoint &a = t.p[k], &b = t.p[(k + 1) % 3];
      ++edges[{{a.x, a.y}, {b.x, b.y}}];
    }
  }
  EXPECT_NEAR(sum, 1.0, 1e-12);
  int unmatched = 0;
  for (const auto &e : edges) {
    EXPECT_EQ(e.second, 1);
    const auto &a = e.first.first, &b = e.first.second;
    const bool onBorder = (a.first == b.first && (a.first == 0 || a.first == 1)) ||
                          (a.second == b.second && (a.second == 0 || a.second == 1));
    if (!onBorder && !edges.count({b, a}))
      ++unmatched;
  }
  EXPECT_EQ(unmatched, 0);

  const std::vector<Triangle> second = tessellateAll(p);
  ASSERT_EQ(second.size(), first.size());
  bool same = true;
  for (size_t i = 0; i < first.size(); ++i)
    for (int k = 0; k < 3; ++k)
      same = same && first[i].p[k].x == second[i].p[k].x && first[i].p[k].y == second[i].p[k].y;
  EXPECT_TRUE(same);
}

TEST(PartitionTree, TessellationOrderAndNullCallback) {
  NurbsPartitioner p;
  ASSERT_TRUE(buildNurbsSurface(curvedPatch(), p.rootSurface()));
  ChordDistance chord;
  p.partition(0, 0.002, kNoRegions, &chord, chord); // the root alone, final
  EXPECT_TRUE(p.root->isLeaf());
  EXPECT_EQ(p.root->state, kNodeFinal);

  // Leaves are handed over upper half first.
  {
    NurbsPartitioner once;
    ASSERT_TRUE(buildNurbsSurface(curvedPatch(), once.rootSurface()));
    once.partition(1, 0.002, kNoRegions, &chord, chord);
    ASSERT_EQ(once.root->state, kCutAcrossU);
    struct Order : PartitionCallback {
      std::vector<GridRect> rects;
      void visitLeaf(PartitionNode *leaf) override { rects.push_back(leaf->rect); }
    } order;
    once.visitLeaves(order);
    ASSERT_EQ(order.rects.size(), 2u);
    EXPECT_EQ(order.rects[0].uLo, kGridSize / 2);
    EXPECT_EQ(order.rects[1].uLo, 0);
  }

  // A non-final root tessellates upper half first; with no callback nothing
  // is sent and the tree is restored.
  p.maxDepth = 1;
  p.root->state = kCutAcrossU;
  p.tessellate(p.root);
  EXPECT_TRUE(p.root->isLeaf());
  Recorder rec;
  p.setTriCallback(&rec);
  p.tessellate(p.root);
  EXPECT_TRUE(p.root->isLeaf());
  ASSERT_EQ(rec.triangles.size(), 4u);
  EXPECT_GE(rec.triangles[0].p[0].y, 0.5);
  EXPECT_LE(rec.triangles[3].p[0].y, 0.5);

  // With trims, leaves inside are emitted whole; outside ones give nothing
  // and so do crossing ones when there is no region.
  p.hasTrims = true;
  p.root->state = kNodeFinal;
  for (int trimClass : {kTrimOutside, kTrimCrossing, kTrimUnclassified}) {
    rec.triangles.clear();
    p.root->trimClass = trimClass;
    p.tessellate(p.root);
    EXPECT_TRUE(rec.triangles.empty()) << trimClass;
  }
  p.root->trimClass = kTrimInside;
  p.tessellate(p.root);
  EXPECT_EQ(rec.triangles.size(), 2u);
}

TEST(PartitionTree, UnbuiltSurfaceGivesNothing) {
  NurbsPartitioner p;
  ChordDistance chord;
  p.partition(5, 0.01, kNoRegions, &chord, chord);
  Recorder rec;
  p.setTriCallback(&rec);
  p.tessellate(p.root);
  EXPECT_TRUE(rec.triangles.empty());
  EXPECT_TRUE(p.root->isLeaf());
}

TEST(PartitionTree, FixtureAreasConverge) {
  const nurbsfixture::Fixture &f = fixture();
  ASSERT_TRUE(f.error.empty()) << f.error;
  struct Case {
    const char *name;
    double reference, radius;
  };
  const double rc = f.surfaces.at("cylinder").params.at("radius");
  const double hc = f.surfaces.at("cylinder").params.at("height");
  const double rs = f.surfaces.at("sphere").params.at("radius");
  // The twisted bilinear patch, P(u, v) = (v, u, u v): the midpoint sum of
  // |dP/du x dP/dv| = sqrt(1 + u^2 + v^2); its principal radii are at least 1.
  double bilinear = 0;
  const int n = 400;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double u = (i + 0.5) / n, v = (j + 0.5) / n;
      bilinear += std::sqrt(1 + u * u + v * v) / (double(n) * n);
    }
  const Case cases[] = {
      {"cylinder", 2 * kPi * rc * hc, rc}, {"sphere", 4 * kPi * rs * rs, rs}, {"bilinear", bilinear, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    double previous = 1e30;
    for (double tol : {0.1, 0.02, 0.004}) {
      NurbsPartitioner p;
      ASSERT_TRUE(buildNurbsSurface(f.surfaces.at(c.name).input, p.rootSurface()));
      SurfaceEvaluator eval;
      p.rootSurface().buildEvaluator(eval);
      ChordDistance chord;
      p.partition(16, tol, kNoRegions, &chord, chord);
      const double area = spaceArea(tessellateAll(p), eval);
      // Flat pieces lie within about the tolerance of the surface; a chord of
      // sagitta d on a circle of radius r is short by about d / (3 r), twice
      // that with curvature in both directions.
      const double relative = std::fabs(area - c.reference) / c.reference;
      EXPECT_LT(relative, tol / c.radius) << "tolerance " << tol;
      EXPECT_LE(relative, previous);
      previous = relative;
    }
  }
}

namespace {

// A region of straight two-point pieces, one per side, so that the
// sampled loops keep the corners.
TrimRegion polygonRegion(const PointLoop &outer, const std::vector<PointLoop> &holes = {}) {
  auto chain = [](const PointLoop &loop) {
    TrimCurveChain pieces;
    for (size_t i = 0; i < loop.size(); ++i) {
      const ParamPoint &a = loop[i], &b = loop[(i + 1) % loop.size()];
      TrimCurve c;
      c.degree = 1;
      c.cvs = {{float(a.x), float(a.y), 1.0f}, {float(b.x), float(b.y), 1.0f}};
      pieces.push_back(c);
    }
    return pieces;
  };
  TrimRegion r;
  r.outerCurve = chain(outer);
  for (const PointLoop &h : holes)
    r.innerCurves.push_back(chain(h));
  return r;
}

double distanceToSegment(const ParamPoint &m, const ParamPoint &a, const ParamPoint &b) {
  const double dx = b.x - a.x, dy = b.y - a.y, ll = dx * dx + dy * dy;
  const double t = ll > 0 ? std::max(0.0, std::min(1.0, ((m.x - a.x) * dx + (m.y - a.y) * dy) / ll)) : 0;
  return std::hypot(m.x - a.x - t * dx, m.y - a.y - t * dy);
}

// Directed edges used more often one way than the other: the mesh's open
// edges. Each must lie on a trim loop or on the border of the unit domain,
// or be covered exactly by open edges running back along the same line and
// split only at trim vertices (a trim vertex on a leaf side that the plain
// neighbour does not share); the count of those that are neither is
// returned.
int strayOpenEdges(const std::vector<Triangle> &tris, const NurbsPartitioner &p) {
  using Point = std::pair<double, double>;
  auto onLoops = [&p](const ParamPoint &m) {
    for (const std::vector<PointLoop> *list : {&p.outerLoops, &p.holes})
      for (const PointLoop &loop : *list)
        for (size_t i = 0; i < loop.size(); ++i)
          if (distanceToSegment(m, loop[i], loop[(i + 1) % loop.size()]) < 1e-9)
            return true;
    return false;
  };
  std::map<std::pair<Point, Point>, int> edges;
  for (const Triangle &t : tris)
    for (int k = 0; k < 3; ++k)
      ++edges[{{t.p[k].x, t.p[k].y}, {t.p[(k + 1) % 3].x, t.p[(k + 1) % 3].y}}];
  std::vector<std::pair<Point, Point>> open, offLoops;
  for (const auto &e : edges) {
    const auto &a = e.first.first, &b = e.first.second;
    const auto back = edges.find({b, a});
    if (back != edges.end() && back->second == e.second)
      continue;
    const bool onBorder = (a.first == b.first && (a.first == 0 || a.first == 1)) ||
                          (a.second == b.second && (a.second == 0 || a.second == 1));
    open.push_back(e.first);
    if (!onBorder && !onLoops({(a.first + b.first) / 2, (a.second + b.second) / 2}))
      offLoops.push_back(e.first);
  }
  int stray = 0;
  for (const auto &e : offLoops) {
    const double dx = e.second.first - e.first.first, dy = e.second.second - e.first.second;
    const double len = std::hypot(dx, dy);
    double covered = 0;
    bool split = false;
    for (const auto &f : open) {
      const double cx = f.first.first - e.first.first, cy = f.first.second - e.first.second;
      const double fx = f.second.first - f.first.first, fy = f.second.second - f.first.second;
      if (std::fabs(dx * cy - dy * cx) > 1e-15 || std::fabs(dx * fy - dy * fx) > 1e-15 || dx * fx + dy * fy >= 0)
        continue;
      const double t0 = (dx * cx + dy * cy) / len, t1 = t0 + (dx * fx + dy * fy) / len;
      covered += std::max(0.0, std::min(len, t0) - std::max(0.0, t1));
      // Only a trim vertex may split the edge.
      for (const Point &q : {f.first, f.second}) {
        const double t = q == f.first ? t0 : t1;
        if (t > 1e-12 && t < len - 1e-12 && !onLoops({q.first, q.second}))
          split = true;
      }
    }
    stray += split || std::fabs(covered - len) > 1e-12;
  }
  return stray;
}

// A final root over the unit square crossed by trim loops that the test
// sets directly.
struct CrossedRoot {
  NurbsPartitioner p;
  Recorder rec;
  CrossedRoot() {
    EXPECT_TRUE(buildNurbsSurface(netInput(2, 2, [](int, int) { return 0.0; }), p.rootSurface()));
    p.hasTrims = true;
    p.root->state = kNodeFinal;
    p.root->trimClass = kTrimCrossing;
    p.setTriCallback(&rec);
  }
};

} // namespace

TEST(TrimmedLeaf, RegionsAndHoles) {
  struct Case {
    const char *name;
    std::vector<PointLoop> outer, holes;
    std::vector<std::vector<int>> holeIndices;
    double area;
  };
  const PointLoop all = square(-1, -1, 2, 2), left = square(-1, -1, 0.5, 2), away = square(2, 2, 3, 3);
  const Case cases[] = {
      {"one region crossing the leaf", {left}, {}, {{}}, 0.5},
      {"a hole of the region crosses the leaf", {all}, {square(0.5, 0.5, 1.5, 1.5)}, {{0}}, 0.75},
      {"a hole index past the list", {all}, {square(0.5, 0.5, 1.5, 1.5)}, {{0, 5, -1}}, 0.75},
      {"two regions, the hole only cuts the second", {all, all}, {square(0.5, 0.5, 1.5, 1.5)}, {{}, {0}}, 1.75},
      {"the leaf inside a hole, another region crossing", {square(-2, -2, 3, 3), left}, {all}, {{0}, {}}, 0.5},
      {"a relevant hole missing the piece", {left}, {square(0.75, -1, 0.875, 2)}, {{0}}, 0.5},
      {"a hole away from the leaf", {all}, {square(5, 5, 6, 6)}, {{0}}, 1},
      {"only a hole crosses the leaf", {away}, {square(0.5, -1, 2.5, 4)}, {{0}}, 0},
      {"an outer loop away from the leaf", {away}, {}, {{}}, 0},
      {"regions without an outer loop", {{}, {{0, 0}, {1, 1}}, all}, {}, {{}, {}, {}}, 1},
      // Only a leaf under two grid steps can hold a whole hole: the piece
      // stays whole rather than vanishing.
      {"a hole inside the leaf", {all}, {square(0.375, 0.375, 0.625, 0.625)}, {{0}}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CrossedRoot leaf;
    leaf.p.outerLoops = c.outer;
    leaf.p.holes = c.holes;
    leaf.p.holeIndices = c.holeIndices;
    leaf.p.tessellate(leaf.p.root);
    double sum = 0;
    for (const Triangle &t : leaf.rec.triangles) {
      EXPECT_GT(area2(t), 0);
      sum += area2(t) / 2;
    }
    EXPECT_NEAR(sum, c.area, 1e-12);
    EXPECT_TRUE(leaf.p.root->isLeaf());
  }

  // Regions in list order: the whole leaf for the first (its two ear-clipped
  // triangles), then the part inside the second; without a callback nothing
  // is done.
  CrossedRoot leaf;
  leaf.p.outerLoops = {all, left};
  leaf.p.holeIndices = {{}, {}};
  leaf.p.tessellate(leaf.p.root);
  const std::vector<Triangle> &t = leaf.rec.triangles;
  ASSERT_GE(t.size(), 3u);
  const double expected[2][6] = {{0, 0, 1, 0, 0, 1}, {0, 1, 1, 0, 1, 1}};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(t[size_t(i)].p[k].x, expected[i][2 * k]);
      EXPECT_EQ(t[size_t(i)].p[k].y, expected[i][2 * k + 1]);
    }
  for (size_t i = 2; i < t.size(); ++i)
    for (const ParamPoint &q : t[i].p)
      EXPECT_LE(q.x, 0.5);
  leaf.p.setTriCallback(nullptr);
  leaf.p.tessellate(leaf.p.root);
  EXPECT_TRUE(leaf.p.root->isLeaf());
}

TEST(TrimmedLeaf, PlanarPatchAreasAndOpenEdges) {
  // P(u, v) = (v, u, 0): parameter and space distances agree, so the trim
  // tolerance bounds the hole polygon's deviation from the circle.
  const nurbsfixture::Fixture &f = fixture();
  ASSERT_TRUE(f.error.empty()) << f.error;
  const double tol = 0.002, r = 0.25;
  const PointLoop unit = square(0, 0, 1, 1);
  struct Case {
    const char *name;
    std::vector<TrimRegion> regions;
    double area, slack; // expected area and how far above it the result may lie
  };
  // Segments within 1.5 tolerances of the circle cut off at most 2/3 of
  // chord times sagitta each: less than the perimeter times the tolerance.
  const Case cases[] = {
      {"circular hole", {nurbsfixture::trimRegionOf(fixtureTrim("bilinear"))}, 1 - kPi * r * r, 2 * kPi * r * tol},
      {"hole along the middle lines", {polygonRegion(unit, {square(0.5, 0.25, 0.75, 0.5)})}, 1 - 0.0625, 0},
      {"hole touching the domain edge", {polygonRegion(unit, {square(0, 0.25, 0.25, 0.75)})}, 1 - 0.125, 0},
      {"hole across the middle lines", {polygonRegion(unit, {square(0.375, 0.375, 0.625, 0.625)})}, 1 - 0.0625, 0},
      {"two overlapping regions",
       {polygonRegion(square(0.125, 0.125, 0.625, 0.625)), polygonRegion(square(0.375, 0.375, 0.875, 0.875))},
       0.5,
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NurbsPartitioner p;
    ASSERT_TRUE(buildNurbsSurface(netInput(2, 2, [](int, int) { return 0.0; }), p.rootSurface()));
    SurfaceEvaluator eval;
    p.rootSurface().buildEvaluator(eval);
    ChordDistance chord;
    TrimsFlatnessEvaluator trimEval(eval, chord);
    p.partition(8, tol, c.regions, &chord, trimEval);
    const std::vector<Triangle> tris = tessellateAll(p);
    double sum = 0;
    for (const Triangle &t : tris) {
      EXPECT_GT(area2(t), 0);
      sum += area2(t) / 2;
    }
    EXPECT_GE(sum, c.area - 1e-9);
    EXPECT_LE(sum, c.area + c.slack + 1e-9);
    EXPECT_EQ(strayOpenEdges(tris, p), 0);
  }
}

TEST(TrimmedLeaf, FixtureTrimmedAreas) {
  // The cylinder without its window of 90 degrees by half the height, and
  // the northern half of the sphere; the same bound as the untrimmed areas.
  const nurbsfixture::Fixture &f = fixture();
  ASSERT_TRUE(f.error.empty()) << f.error;
  const double rc = f.surfaces.at("cylinder").params.at("radius");
  const double hc = f.surfaces.at("cylinder").params.at("height");
  const double rs = f.surfaces.at("sphere").params.at("radius");
  struct Case {
    const char *name;
    double reference, radius;
  };
  const Case cases[] = {{"cylinder", 2 * kPi * rc * hc - (kPi / 2) * rc * (hc / 2), rc},
                        {"sphere", 2 * kPi * rs * rs, rs}};
  const double tol = 0.01;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NurbsPartitioner p;
    ASSERT_TRUE(buildNurbsSurface(f.surfaces.at(c.name).input, p.rootSurface()));
    SurfaceEvaluator eval;
    p.rootSurface().buildEvaluator(eval);
    ChordDistance chord;
    TrimsFlatnessEvaluator trimEval(eval, chord);
    p.partition(16, tol, {nurbsfixture::trimRegionOf(fixtureTrim(c.name))}, &chord, trimEval);
    const std::vector<Triangle> tris = tessellateAll(p);
    EXPECT_EQ(strayOpenEdges(tris, p), 0);
    EXPECT_LT(std::fabs(spaceArea(tris, eval) - c.reference) / c.reference, tol / c.radius);
  }
}

TEST(PartitionTree, HoleRefinesAndTrimmedLeavesAreCut) {
  // The fixture's unit square with a circular hole of radius 0.25 about the
  // middle, on the curved patch.
  const nurbsfixture::Fixture &f = fixture();
  ASSERT_TRUE(f.error.empty()) << f.error;
  CurvedPartition curved({nurbsfixture::trimRegionOf(fixtureTrim("bilinear"))}, 8, 0.001);
  NurbsPartitioner &p = curved.p;
  ASSERT_TRUE(p.hasTrims);
  ASSERT_EQ(p.holes.size(), 1u);

  // No leaf holds the whole hole, and the hole crosses some leaves.
  int crossing = 0;
  for (PartitionNode *n : allNodes(p.root)) {
    if (!n->isLeaf())
      continue;
    EXPECT_FALSE(p.nodeContainsLoop(n));
    EXPECT_EQ(n->trimClass, p.classifyNode(n));
    crossing += n->trimClass == kTrimCrossing;
  }
  EXPECT_GT(crossing, 0);

  // The hole's polygon has its corners on the circle, so the kept area is
  // a little more than the square minus the disc; nothing reaches into it.
  const std::vector<Triangle> tris = tessellateAll(p);
  double sum = 0;
  for (const Triangle &t : tris) {
    EXPECT_GT(area2(t), 0);
    sum += area2(t) / 2;
    for (const ParamPoint &q : t.p)
      EXPECT_GT(std::hypot(q.x - 0.5, q.y - 0.5), 0.25 - 1e-3);
  }
  EXPECT_GT(sum, 1 - kPi * 0.25 * 0.25);
  EXPECT_LT(sum, 1 - kPi * 0.25 * 0.25 + 0.01);
  EXPECT_EQ(strayOpenEdges(tris, p), 0);
}

namespace {

// The leaves of the coarse partition, in the order visitLeaves hands them.
class CollectLeaves : public PartitionCallback {
public:
  std::vector<PartitionNode *> leaves;
  void visitLeaf(PartitionNode *leaf) override { leaves.push_back(leaf); }
};

bool sameTriangles(const std::vector<Triangle> &a, const std::vector<Triangle> &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    for (int k = 0; k < 3; ++k)
      if (a[i].p[k].x != b[i].p[k].x || a[i].p[k].y != b[i].p[k].y)
        return false;
  return true;
}

} // namespace

// A detached walk gives every leaf the triangles of the attached one, in
// the same order, and leaves the tree as it was: so eight threads walking
// all leaves of one tree at once (plain and trimmed) agree with it.
TEST(PartitionTree, DetachedWalksMatchAndLeaveTheTreeAlone) {
  for (bool trimmed : {false, true}) {
    SCOPED_TRACE(trimmed);
    std::vector<TrimRegion> regions;
    if (trimmed)
      regions.push_back(nurbsfixture::trimRegionOf(fixtureTrim("bilinear")));
    CurvedPartition curved(regions, 10, 0.002);
    NurbsPartitioner &p = curved.p;
    CollectLeaves coarse;
    p.visitLeaves(coarse);
    ASSERT_EQ(coarse.leaves.size(), 19u);
    std::vector<std::vector<Triangle>> attached;
    for (PartitionNode *leaf : coarse.leaves) {
      Recorder rec;
      p.setTriCallback(&rec);
      p.tessellate(leaf);
      attached.push_back(rec.triangles);
    }
    p.setTriCallback(nullptr);
    const std::vector<PartitionNode *> before = allNodes(p.root);

    constexpr int kThreads = 8;
    std::vector<std::vector<std::vector<Triangle>>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Every thread its own order, so that the walks overlap.
        got[size_t(t)].resize(coarse.leaves.size());
        for (size_t i = 0; i < coarse.leaves.size(); ++i) {
          const size_t k = (i * 7 + size_t(t) * 5) % coarse.leaves.size();
          Recorder rec;
          p.tessellateDetached(coarse.leaves[k], &rec);
          got[size_t(t)][k] = rec.triangles;
        }
      });
    for (std::thread &th : threads)
      th.join();
    size_t total = 0;
    for (size_t k = 0; k < coarse.leaves.size(); ++k) {
      total += attached[k].size();
      for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(sameTriangles(got[size_t(t)][k], attached[k])) << "leaf " << k << " thread " << t;
    }
    EXPECT_GT(total, 38u);
    EXPECT_EQ(allNodes(p.root), before);
    for (PartitionNode *n : before)
      EXPECT_FALSE(n->temporary);
    EXPECT_EQ(p.triCallback, nullptr);
  }
}
