// Clipping of polygons against trim loops: the documented cases, random
// loops against rectangles with independent reference areas, and loops
// along the rectangle's own edges and corners.
#include "nurbs/clipping.h"
#include "planereference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace LmUtils;
using planereference::clipConvexByRect;
using planereference::shoelace2;

namespace {

// Total area of clockwise output rings; every ring must run clockwise.
double outputArea(const std::vector<PointLoop> &rings) {
  double a = 0;
  for (const PointLoop &r : rings) {
    EXPECT_LT(shoelace2(r), 0) << "ring of " << r.size() << " points not clockwise";
    a -= shoelace2(r) / 2;
  }
  return a;
}

// A clockwise rectangle.
PointLoop rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}; }

// Area of the part of the rectangle inside the loop, by counting cell
// centres of a fine grid with an even-odd test of our own.
double rasterArea(const PointLoop &loop, double x0, double y0, double x1, double y1, int cells) {
  long inside = 0;
  for (int i = 0; i < cells; ++i)
    for (int j = 0; j < cells; ++j) {
      const double px = x0 + (x1 - x0) * (i + 0.5) / cells, py = y0 + (y1 - y0) * (j + 0.5) / cells;
      bool in = false;
      for (size_t k = 0, l = loop.size() - 1; k < loop.size(); l = k++) {
        const ParamPoint &a = loop[k], &b = loop[l];
        if ((a.y > py) != (b.y > py) && px < a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y))
          in = !in;
      }
      inside += in;
    }
  return double(inside) / (double(cells) * cells) * (x1 - x0) * (y1 - y0);
}

// A random clockwise star-shaped loop about (cx, cy).
PointLoop starLoop(std::mt19937 &rng, int n, double cx, double cy, double r0, double r1, bool convex) {
  std::uniform_real_distribution<double> jitter(0.05, 0.95), radius(r0, r1);
  PointLoop l;
  const double r = radius(rng);
  for (int i = 0; i < n; ++i) {
    const double a = -2 * M_PI * (i + jitter(rng)) / n;
    const double ri = convex ? r : radius(rng);
    l.push_back({cx + ri * std::cos(a), cy + ri * std::sin(a)});
  }
  return l;
}

bool containsPoint(const PointLoop &l, double x, double y) {
  return std::any_of(l.begin(), l.end(), [&](const ParamPoint &p) { return p.x == x && p.y == y; });
}

} // namespace

TEST(Clipping, NoCrossingCases) {
  const PointLoop polygon = rect(0, 0, 1, 1);
  struct Case {
    const char *what;
    PointLoop loop;
    size_t clipCount;
    double clipArea;
    int subtractCode;
    size_t subtractCount;
  } cases[] = {
      {"polygon inside the loop", rect(-1, -1, 2, 2), 1, 1.0, kClipPolygonInside, 0},
      {"loop inside the polygon", rect(0.25, 0.25, 0.75, 0.5), 1, 0.125, kClipLoopInside, 0},
      {"disjoint", rect(2, 2, 3, 3), 0, 0.0, kClipDisjoint, 1},
      {"same outline", rect(0, 0, 1, 1), 1, 1.0, kClipPolygonInside, 0},
      {"corner touching from outside", {{1, 1}, {1.5, 2}, {2, 1.5}}, 0, 0.0, kClipDisjoint, 1},
  };
  for (const Case &c : cases) {
    std::vector<PointLoop> in, out;
    EXPECT_EQ(clipPolygonByLoop(polygon, c.loop, in), 0) << c.what;
    ASSERT_EQ(in.size(), c.clipCount) << c.what;
    EXPECT_NEAR(outputArea(in), c.clipArea, 1e-12) << c.what;
    EXPECT_EQ(subtractLoopFromPolygon(polygon, c.loop, out), c.subtractCode) << c.what;
    EXPECT_EQ(out.size(), c.subtractCount) << c.what;
  }
  // The copies keep their own point order.
  std::vector<PointLoop> in;
  clipPolygonByLoop(polygon, rect(0.25, 0.25, 0.75, 0.5), in);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0][1].y, 0.5);
}

TEST(Clipping, CrossingCases) {
  const PointLoop polygon = rect(0, 0, 2, 2);
  struct Case {
    const char *what;
    PointLoop loop;
    double clipArea;
    size_t clipRings, subtractRings;
  } cases[] = {
      // In across the bottom, out across the top.
      {"two crossings", rect(0.5, -1, 1.5, 3), 2.0, 1, 2},
      {"one side cut off", rect(1, -1, 3, 3), 2.0, 1, 1},
      // A loop edge through two opposite corners.
      {"diagonal through two corners", {{-1, -1}, {-1, 3}, {3, -1}}, 2.0, 1, 1},
      {"corner on a loop edge, passing", {{1, 1}, {3, 3}, {3, 1}}, 0.5, 1, 1},
      {"loop corner on a polygon corner, passing straight", {{1, 1}, {2, 2}, {3, 3}, {3, 1}}, 0.5, 1, 1},
      {"loop corner on a polygon corner, turning", {{1, 1.5}, {2, 2}, {3, 3}, {3, 1}}, 0.375, 1, 1},
      // Corners on the loop's edges, the polygon staying inside.
      {"corners touching from inside", {{-1, 1}, {1, 3}, {3, 1}, {1, -1}}, 4.0, 1, 0},
  };
  for (const Case &c : cases) {
    std::vector<PointLoop> in, out;
    clipPolygonByLoop(polygon, c.loop, in);
    const int code = subtractLoopFromPolygon(polygon, c.loop, out);
    EXPECT_EQ(code, c.clipArea == 4.0 ? int(kClipPolygonInside) : int(kClipTraced)) << c.what;
    EXPECT_EQ(in.size(), c.clipRings) << c.what;
    EXPECT_EQ(out.size(), c.subtractRings) << c.what;
    EXPECT_NEAR(outputArea(in), c.clipArea, 1e-12) << c.what;
    EXPECT_NEAR(outputArea(out), 4.0 - c.clipArea, 1e-12) << c.what;
  }
  // A loop edge crossing four edges of a notched polygon.
  const PointLoop notched{{0, 0}, {0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 0}};
  std::vector<PointLoop> in, out;
  clipPolygonByLoop(notched, rect(-1, 0.5, 4, 1.5), in);
  subtractLoopFromPolygon(notched, rect(-1, 0.5, 4, 1.5), out);
  EXPECT_NEAR(outputArea(in), 3 * 0.5 + 2 * 0.5, 1e-12);
  EXPECT_NEAR(outputArea(out), 5.0 - 2.5, 1e-12);
  EXPECT_EQ(in.size(), 1u);
  EXPECT_EQ(out.size(), 3u);
  // A loop point within the tolerance of a corner where the outlines cross
  // replaces the corner: the output carries the loop's coordinates.
  const double nudge = 2 + 4e-13;
  in.clear();
  clipPolygonByLoop(polygon, {{1, 1.5}, {nudge, 2}, {3, 3}, {3, 1}}, in);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_NEAR(outputArea(in), 0.375, 1e-12);
  EXPECT_TRUE(containsPoint(in[0], nudge, 2));
  EXPECT_FALSE(containsPoint(in[0], 2, 2));
  // A counter-clockwise polygon crossed by the loop gives nothing inside.
  in.clear();
  clipPolygonByLoop({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, rect(1, -1, 3, 3), in);
  EXPECT_TRUE(in.empty());
}

TEST(Clipping, ShortInputsAreSkipped) {
  const PointLoop polygon = rect(0, 0, 1, 1);
  for (const PointLoop &loop : {PointLoop{}, PointLoop{{0.5, 0.5}}, PointLoop{{0, 0}, {2, 2}}}) {
    std::vector<PointLoop> in, out;
    EXPECT_EQ(clipPolygonByLoop(polygon, loop, in), 0);
    EXPECT_TRUE(in.empty());
    EXPECT_EQ(subtractLoopFromPolygon(polygon, loop, out), kClipDisjoint);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 4u);
    in.clear();
    out.clear();
    EXPECT_EQ(clipPolygonByLoop(loop, polygon, in), 0);
    EXPECT_EQ(subtractLoopFromPolygon(loop, polygon, out), kClipDisjoint);
    EXPECT_TRUE(in.empty());
    EXPECT_TRUE(out.empty());
  }
}

TEST(Clipping, RandomLoopsAgainstRectangles) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> centre(-0.5, 1.5);
  const double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
  const PointLoop polygon = rect(x0, y0, x1, y1);
  for (int trial = 0; trial < 60; ++trial) {
    const bool convex = trial % 2 == 0;
    const PointLoop loop = starLoop(rng, 3 + trial % 17, centre(rng), centre(rng), 0.2, 1.2, convex);
    double reference, tolerance;
    if (convex) {
      reference = -shoelace2(clipConvexByRect(loop, x0, y0, x1, y1)) / 2;
      tolerance = 1e-10;
    } else {
      reference = rasterArea(loop, x0, y0, x1, y1, 300);
      tolerance = 6e-3;
    }
    std::vector<PointLoop> in, out;
    clipPolygonByLoop(polygon, loop, in);
    subtractLoopFromPolygon(polygon, loop, out);
    EXPECT_NEAR(outputArea(in), reference, tolerance) << "trial " << trial;
    EXPECT_NEAR(outputArea(out), 1.0 - reference, tolerance) << "trial " << trial;
  }
}

TEST(Clipping, LoopsAlongTheRectangleEdges) {
  // Every axis-aligned rectangle with corners on the lines -1, 0, 0.5, 1,
  // 2 and 3 against the rectangle [0, 2] x [0, 1]: shared edges, shared
  // stretches, shared corners, covered sides. The reference is the product
  // of the overlaps.
  const double lines[] = {-1, 0, 0.5, 1, 2, 3};
  const double px0 = 0, py0 = 0, px1 = 2, py1 = 1;
  const PointLoop polygon = rect(px0, py0, px1, py1);
  int cases = 0;
  for (int a = 0; a < 6; ++a)
    for (int b = a + 1; b < 6; ++b)
      for (int c = 0; c < 6; ++c)
        for (int d = c + 1; d < 6; ++d) {
          const double lx0 = lines[a], lx1 = lines[b], ly0 = lines[c], ly1 = lines[d];
          const double reference = std::max(0.0, std::min(px1, lx1) - std::max(px0, lx0)) *
                                   std::max(0.0, std::min(py1, ly1) - std::max(py0, ly0));
          const PointLoop loop = rect(lx0, ly0, lx1, ly1);
          std::vector<PointLoop> in, out;
          clipPolygonByLoop(polygon, loop, in);
          subtractLoopFromPolygon(polygon, loop, out);
          EXPECT_NEAR(outputArea(in), reference, 1e-9) << lx0 << " " << ly0 << " " << lx1 << " " << ly1;
          EXPECT_NEAR(outputArea(out), 2.0 - reference, 1e-9) << lx0 << " " << ly0 << " " << lx1 << " " << ly1;
          ++cases;
        }
  EXPECT_EQ(cases, 225);
  // Triangles through the rectangle's corners (diagonal cuts), against
  // Sutherland–Hodgman.
  const PointLoop triangles[] = {
      {{0, 0}, {0, 1}, {2, 1}},   {{0, 0}, {2, 1}, {2, 0}},   {{0, 0}, {0, 2}, {4, 0}},
      {{-2, -1}, {2, 1}, {2, -1}}, {{0, 1}, {2, 1}, {1, 0}},   {{1, 0}, {0, 1}, {2, 1}, {2, 0}},
  };
  for (const PointLoop &t : triangles) {
    const double reference = -shoelace2(clipConvexByRect(t, px0, py0, px1, py1)) / 2;
    std::vector<PointLoop> in, out;
    clipPolygonByLoop(polygon, t, in);
    subtractLoopFromPolygon(polygon, t, out);
    EXPECT_NEAR(outputArea(in), reference, 1e-9) << t[1].x << " " << t[1].y;
    EXPECT_NEAR(outputArea(out), 2.0 - reference, 1e-9) << t[1].x << " " << t[1].y;
  }
}
