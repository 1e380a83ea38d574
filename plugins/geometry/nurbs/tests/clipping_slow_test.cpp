// Degenerate inputs for the parameter-plane kernel: points on a coarse grid
// give collinear edges, coincident corners, touching outlines and repeated
// points. Every call must end, and convex loops must still give the areas
// of an independent clip.
#include "nurbs/clipping.h"
#include "nurbs/triangulate.h"
#include "planereference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace LmUtils;
using planereference::clipConvexByRect;
using planereference::shoelace2;

namespace {

// Convex hull, clockwise, without collinear points (monotone chain).
PointLoop clockwiseHull(std::vector<ParamPoint> pts) {
  std::sort(pts.begin(), pts.end(), [](const ParamPoint &a, const ParamPoint &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  pts.erase(std::unique(pts.begin(), pts.end(), [](const ParamPoint &a, const ParamPoint &b) { return a.x == b.x && a.y == b.y; }), pts.end());
  if (pts.size() < 3)
    return pts;
  auto turn = [](const ParamPoint &o, const ParamPoint &a, const ParamPoint &b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<ParamPoint> h(2 * pts.size());
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && turn(h[k - 2], h[k - 1], pts[i]) <= 0)
      --k;
    h[k++] = pts[i];
  }
  for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && turn(h[k - 2], h[k - 1], pts[i - 1]) <= 0)
      --k;
    h[k++] = pts[i - 1];
  }
  h.resize(k - 1);
  std::reverse(h.begin(), h.end()); // counter-clockwise to clockwise
  return h;
}

double keptArea(const std::vector<PointLoop> &rings) {
  double a = 0;
  for (const PointLoop &r : rings) {
    for (const ParamPoint &p : r)
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_LT(shoelace2(r), 0);
    a -= shoelace2(r) / 2;
  }
  return a;
}

std::string describe(const PointLoop &l) {
  std::string s;
  for (const ParamPoint &p : l)
    s += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") ";
  return s;
}

// Outlines that run along each other may be resolved by moving the loop by
// up to 1e-8 of their extent, which shifts areas by about that times the
// perimeter.
const double kAreaTolerance = 1e-6;

struct Count : TriCallback {
  int n = 0;
  void addTriangle(const ParamPoint *, const ParamPoint *, const ParamPoint *) override { ++n; }
};

} // namespace

TEST(ClippingFuzz, ConvexGridLoopsAgainstGridRectangles) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> grid(0, 8), count(3, 7);
  for (int trial = 0; trial < 3000; ++trial) {
    int a = grid(rng), b = grid(rng), c = grid(rng), d = grid(rng);
    if (a == b || c == d)
      continue;
    const double x0 = std::min(a, b) * 0.5, x1 = std::max(a, b) * 0.5;
    const double y0 = std::min(c, d) * 0.5, y1 = std::max(c, d) * 0.5;
    // Leaf polygons carry the corners of their neighbours on their sides:
    // every other case gets points on the grid lines that cross its sides.
    PointLoop rect;
    const bool sidePoints = trial % 2 == 1;
    auto side = [&](double ax, double ay, double bx, double by) {
      rect.push_back({ax, ay});
      if (!sidePoints)
        return;
      const int steps = int(std::lround(std::max(std::fabs(bx - ax), std::fabs(by - ay)) / 0.5));
      for (int k = 1; k < steps; ++k)
        rect.push_back({ax + (bx - ax) * k / steps, ay + (by - ay) * k / steps});
    };
    side(x0, y0, x0, y1);
    side(x0, y1, x1, y1);
    side(x1, y1, x1, y0);
    side(x1, y0, x0, y0);
    std::vector<ParamPoint> pts;
    for (int i = count(rng); i > 0; --i)
      pts.push_back({grid(rng) * 0.5, grid(rng) * 0.5});
    const PointLoop loop = clockwiseHull(pts);
    if (loop.size() < 3)
      continue;
    const double reference = -shoelace2(clipConvexByRect(loop, x0, y0, x1, y1)) / 2;
    std::vector<PointLoop> in, out;
    clipPolygonByLoop(rect, loop, in);
    const int code = subtractLoopFromPolygon(rect, loop, out);
    const double rectArea = (x1 - x0) * (y1 - y0);
    const std::string what = describe(rect) + "/ " + describe(loop);
    EXPECT_NEAR(keptArea(in), reference, kAreaTolerance) << what;
    if (code == kClipLoopInside) {
      // A hole within the rectangle is not cut here.
      EXPECT_TRUE(out.empty()) << what;
      EXPECT_NEAR(reference, -shoelace2(loop) / 2, 1e-12) << what;
    } else {
      EXPECT_NEAR(keptArea(out), rectArea - reference, kAreaTolerance) << what;
    }
    // The other way round: the rectangle as the loop.
    in.clear();
    clipPolygonByLoop(loop, rect, in);
    EXPECT_NEAR(keptArea(in), reference, kAreaTolerance) << "swapped: " << what;
  }
}

TEST(ClippingFuzz, ArbitraryGridOutlinesEnd) {
  // Self-crossing, repeated and collinear points: no area to check, but
  // every call ends and gives finite points; the triangulation gives n - 2
  // triangles.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> grid(0, 4), count(0, 9);
  for (int trial = 0; trial < 2000; ++trial) {
    PointLoop polygon, loop;
    for (int i = count(rng); i > 0; --i)
      polygon.push_back({grid(rng) * 0.5, grid(rng) * 0.5});
    for (int i = count(rng); i > 0; --i)
      loop.push_back({grid(rng) * 0.5, grid(rng) * 0.5});
    std::vector<PointLoop> in, out;
    clipPolygonByLoop(polygon, loop, in);
    subtractLoopFromPolygon(polygon, loop, out);
    for (const std::vector<PointLoop> *rings : {&in, &out})
      for (const PointLoop &r : *rings)
        for (const ParamPoint &p : r)
          ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << trial;
    Count tris;
    triangulatePolygon(polygon, &tris);
    EXPECT_EQ(tris.n, polygon.size() < 3 ? 0 : int(polygon.size()) - 2);
  }
}
