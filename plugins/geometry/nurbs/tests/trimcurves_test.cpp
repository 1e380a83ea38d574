// Trim curves: sampling passes, domain-edge detours, knot defaults, chains,
// the loops of trimming regions, invalid pieces and bounded refinement.
#include "nurbs/partitioner.h"
#include "nurbs/trimcurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace LmUtils;

namespace {

// Answers the deviation the function gives for the call number.
struct ScriptedEvaluator : FlatnessEvaluator {
  std::function<double(int)> answer;
  int calls = 0;
  explicit ScriptedEvaluator(std::function<double(int)> f) : answer(std::move(f)) {}
  double evaluate(const Vector *, const Vector *, const Vector *) override { return answer(calls++); }
};

// Distance of m from the chord in the parameter plane (homogeneous points).
struct PlaneChordEvaluator : FlatnessEvaluator {
  double evaluate(const Vector *a, const Vector *b, const Vector *m) override {
    const double ax = a->x / a->z, ay = a->y / a->z, bx = b->x / b->z, by = b->y / b->z;
    const double mx = m->x / m->z, my = m->y / m->z;
    const double len = std::hypot(bx - ax, by - ay);
    if (len == 0)
      return std::hypot(mx - ax, my - ay);
    return std::fabs((bx - ax) * (my - ay) - (by - ay) * (mx - ax)) / len;
  }
};

TrimCurve line(float x0, float y0, float x1, float y1) {
  TrimCurve c;
  c.degree = 1;
  c.cvs = {{x0, y0, 1}, {x1, y1, 1}};
  return c;
}

// A polyline of degree 1 through the points (not on the domain edges).
TrimCurve polyline(const std::vector<ParamPoint> &pts) {
  TrimCurve c;
  c.degree = 1;
  for (const ParamPoint &p : pts)
    c.cvs.push_back({float(p.x), float(p.y), 1});
  return c;
}

const double kFar = 100; // domain bounds far from the test curves

} // namespace

TEST(TrimCurveSampling, PassesAndThresholds) {
  ScriptedEvaluator flat([](int) { return 0.0; });
  const TrimCurve piece = line(0.5f, 0.5f, 1.5f, 0.5f);
  PointLoop q = piece.tessellate(-kFar, -kFar, kFar, kFar, flat, 0.1);
  ASSERT_EQ(q.size(), 11u);
  for (int i = 0; i <= 10; ++i)
    EXPECT_NEAR(q[size_t(i)].x, 0.5 + i / 10.0, 1e-7); // single-precision curve points
  EXPECT_EQ(flat.calls, 20);

  // The first pass inserts only the two-thirds candidate of pair (3, 4): call
  // 2 * 3 + 1. The second pass sees 11 pairs.
  ScriptedEvaluator once([](int call) { return call == 7 ? 1.0 : 0.0; });
  q = piece.tessellate(-kFar, -kFar, kFar, kFar, once, 0.5);
  ASSERT_EQ(q.size(), 12u);
  const double t3 = 0.3, t4 = 0.4;
  EXPECT_NEAR(q[4].x, 0.5 + (t4 - (t4 - t3) * 0.3333333333333333), 1e-7);
  EXPECT_EQ(once.calls, 20 + 22);

  // A deviation equal to the tolerance inserts; one that is not a number
  // does not.
  ScriptedEvaluator equal([](int call) { return call == 0 ? 0.5 : 0.0; });
  EXPECT_EQ(piece.tessellate(-kFar, -kFar, kFar, kFar, equal, 0.5).size(), 12u);
  ScriptedEvaluator nan([](int call) { return call < 20 ? std::numeric_limits<double>::quiet_NaN() : 0.0; });
  EXPECT_EQ(piece.tessellate(-kFar, -kFar, kFar, kFar, nan, 0.5).size(), 11u);
}

TEST(TrimCurveSampling, DomainEdgeDetours) {
  ScriptedEvaluator flat([](int) { return 0.0; });
  struct Case {
    const char *what;
    TrimCurve piece;
    std::vector<ParamPoint> expected; // empty: sampled (11 points)
  } cases[] = {
      {"on xMin", line(0, 0.25f, 0, 0.75f), {{0, 0.25}, {-1, 0.25}, {-1, 0.75}, {0, 0.75}}},
      {"on yMax", line(0.25f, 1, 0.75f, 1), {{0.25, 1}, {0.25, 2}, {0.75, 2}, {0.75, 1}}},
      {"on a corner", line(0, 0, 0, 0), {{0, 0}, {-1, -1}, {-1, -1}, {0, 0}}},
      {"diagonal", line(0, 0, 1, 1), {}},
      {"three points on an edge", polyline({{0, 0.1}, {0, 0.5}, {0, 0.9}}), {}},
  };
  for (const Case &c : cases) {
    const PointLoop q = c.piece.tessellate(0, 0, 1, 1, flat, 0.1);
    if (c.expected.empty()) {
      EXPECT_EQ(q.size(), 11u) << c.what;
      continue;
    }
    ASSERT_EQ(q.size(), 4u) << c.what;
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(q[i].x, c.expected[i].x) << c.what << " " << i;
      EXPECT_EQ(q[i].y, c.expected[i].y) << c.what << " " << i;
    }
  }
  // A bound that single precision cannot hold is no edge.
  EXPECT_EQ(line(0.1f, 0.2f, 0.1f, 0.8f).tessellate(0.1, 0, 1, 1, flat, 0.1).size(), 11u);
  // In a chain the detour gives its last three points.
  const PointLoop chain = tessellateCurveChain({line(0, 0.25f, 0, 0.75f)}, 0, 0, 1, 1, flat, 0.1);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0].x, -1);
}

TEST(TrimCurveSampling, KnotDefaultsAndEnds) {
  ScriptedEvaluator flat([](int) { return 0.0; });
  // Degree 2, four points, no knots: clamped uniform over [0, 2].
  TrimCurve c;
  c.degree = 2;
  c.cvs = {{0.2f, 0.2f, 2}, {1, 3, 1}, {3, 1, 1}, {1.5f, 0.5f, 0.5f}};
  const PointLoop q = c.tessellate(-kFar, -kFar, kFar, kFar, flat, 1);
  ASSERT_EQ(q.size(), 11u);
  EXPECT_NEAR(q.front().x, 0.1, 1e-7);
  EXPECT_NEAR(q.back().x, 3.0, 1e-6);
  EXPECT_NEAR(q.back().y, 1.0, 1e-6);
  NurbsCurve2D w;
  ASSERT_TRUE(w.setup(2, 4, false));
  double t0, t1;
  w.getDomain(t0, t1);
  EXPECT_EQ(t0, 0);
  EXPECT_EQ(t1, 2);
  // Uniform knots: the ends are curve points at t = p and t = n, and an
  // interior knot within 1e-12 gives the same point up to rounding.
  c.knotVector = {0, 1, 2, 3, 4, 5, 6};
  const PointLoop u = c.tessellate(-kFar, -kFar, kFar, kFar, flat, 1);
  w.controlPoints = c.cvs;
  w.knots = c.knotVector;
  const TrimPoint at2 = w.evalPoint(2), at4 = w.evalPoint(4), near3 = w.evalPoint(3 + 5e-13), at3 = w.evalPoint(3);
  EXPECT_NEAR(u.front().x, at2.x / at2.w, 1e-6);
  EXPECT_NEAR(u.back().y, at4.y / at4.w, 1e-6);
  EXPECT_NEAR(near3.x, at3.x, 1e-6);
  // Rational quarter circle: every point on the unit circle.
  TrimCurve arc;
  arc.degree = 2;
  const float h = float(std::sqrt(0.5));
  arc.cvs = {{1, 0, 1}, {h, h, h}, {0, 1, 1}};
  for (const ParamPoint &p : arc.tessellate(-kFar, -kFar, kFar, kFar, flat, 1))
    EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-6);
}

TEST(TrimCurveSampling, InvalidPiecesAndUnboundedRefinement) {
  ScriptedEvaluator flat([](int) { return 0.0; });
  TrimCurve degree0 = line(0.2f, 0.2f, 0.5f, 0.5f);
  degree0.degree = 0;
  TrimCurve tooFewPoints = line(0.2f, 0.2f, 0.5f, 0.5f);
  tooFewPoints.degree = 2;
  TrimCurve tooManyKnots = line(0.2f, 0.2f, 0.5f, 0.5f);
  tooManyKnots.knotVector = {0, 0, 1, 1, 2, 3, 4, 5, 6, 7};
  TrimCurve negative = line(0.2f, 0.2f, 0.5f, 0.5f);
  negative.degree = -4;
  for (const TrimCurve *bad : {&degree0, &tooFewPoints, &tooManyKnots, &negative}) {
    EXPECT_FALSE(bad->isValid());
    EXPECT_TRUE(bad->tessellate(-kFar, -kFar, kFar, kFar, flat, 0.1).empty());
  }
  // A chain drops the bad piece and keeps the others.
  EXPECT_EQ(tessellateCurveChain({line(0.2f, 0.2f, 0.5f, 0.5f), degree0, line(0.5f, 0.5f, 0.2f, 0.6f)}, -kFar, -kFar,
                                 kFar, kFar, flat, 0.1)
                .size(),
            20u);
  // A zero or negative tolerance, or an evaluator that never falls below the
  // tolerance, stops at the sample cap.
  ScriptedEvaluator never([](int) { return 1e30; });
  PlaneChordEvaluator plane;
  for (double tolerance : {0.0, -1.0}) {
    const PointLoop q = line(0.2f, 0.2f, 0.5f, 0.7f).tessellate(-kFar, -kFar, kFar, kFar, plane, tolerance);
    EXPECT_LE(q.size(), size_t(kTrimMaxSamples));
    EXPECT_GT(q.size(), 11u);
  }
  EXPECT_LE(line(0.2f, 0.2f, 0.5f, 0.7f).tessellate(-kFar, -kFar, kFar, kFar, never, 1).size(), size_t(kTrimMaxSamples));
}

TEST(TrimLoops, RegionsHolesAndOrientation) {
  ScriptedEvaluator flat([](int) { return 0.0; });
  auto square = [](double x0, double y0, double s, bool clockwise) {
    std::vector<ParamPoint> p = {{x0, y0}, {x0, y0 + s}, {x0 + s, y0 + s}, {x0 + s, y0}, {x0, y0}};
    if (!clockwise)
      p = {{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}, {x0, y0}};
    return TrimCurveChain{polyline(p)};
  };
  // Degenerate: a closed line going back and forth.
  const TrimCurveChain flatHole{polyline({{0.3, 0.3}, {0.4, 0.4}, {0.3, 0.3}})};
  std::vector<TrimRegion> regions(3);
  regions[0].outerCurve = square(0.1, 0.1, 0.8, false); // counter-clockwise: reversed
  regions[0].innerCurves = {square(0.2, 0.2, 0.1, false), flatHole, square(0.5, 0.5, 0.1, true)};
  regions[1].outerCurve = square(1.1, 0.1, 0.5, true);
  regions[1].innerCurves = {square(1.2, 0.2, 0.1, true)};
  regions[2].innerCurves = {square(2.2, 0.2, 0.1, false)}; // no outer boundary
  NurbsPartitioner partitioner;
  partitioner.uMin = partitioner.vMin = -kFar;
  partitioner.uMax = partitioner.vMax = kFar;
  for (int run = 0; run < 2; ++run) { // a second run gives the same lists
    partitioner.buildTrimLoops(regions, flat, 0.1);
    EXPECT_TRUE(partitioner.hasTrims);
    ASSERT_EQ(partitioner.outerLoops.size(), 3u);
    EXPECT_EQ(partitioner.holes.size(), 4u); // A, C, D and the hole of region 3
    EXPECT_EQ(partitioner.holeIndices, (std::vector<std::vector<int>>{{0, 1}, {2}, {3}}));
    EXPECT_LT(polygonArea2(partitioner.outerLoops[0]), 0);
    EXPECT_LT(polygonArea2(partitioner.outerLoops[1]), 0);
    EXPECT_TRUE(partitioner.outerLoops[2].empty());
    for (const PointLoop &h : partitioner.holes)
      EXPECT_LT(polygonArea2(h), 0);
    // C (its corners are cut: the samples of a polyline piece fall between them)
    EXPECT_NEAR(polygonArea2(partitioner.holes[1]), -2 * 0.01, 0.002);
    EXPECT_NEAR(partitioner.holes[0][0].x, 0.2, 1e-6);
  }
  partitioner.buildTrimLoops({}, flat, 0.1);
  EXPECT_FALSE(partitioner.hasTrims);
  EXPECT_TRUE(partitioner.outerLoops.empty() && partitioner.holes.empty() && partitioner.holeIndices.empty());
}
