// Ear clipping of clockwise polygons.
#include "nurbs/triangulate.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

using namespace LmUtils;

namespace {

// Stores the corners by value in the order they are emitted, so the checks do not depend on the
// pointers after the call.
struct Collect : TriCallback {
  std::vector<std::array<ParamPoint, 3>> triangles;
  void addTriangle(const ParamPoint *a, const ParamPoint *b, const ParamPoint *c) override {
    triangles.push_back({*a, *b, *c});
  }
};

// Twice the signed area, positive counter-clockwise: (0, 0), (1, 0), (0, 1) gives 1.
double triangleArea2(const std::array<ParamPoint, 3> &t) {
  return (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x);
}

// Exact comparison, since output corners must be input vertices bit for bit.
bool same(const ParamPoint &a, const ParamPoint &b) { return a.x == b.x && a.y == b.y; }

} // namespace

TEST(Triangulate, SmallPolygons) {
  using Tri = std::array<ParamPoint, 3>;
  // Triangle order and starting corner both matter. Each triangle runs against the input order:
  // the clockwise square v0..v3 gives (v0, v3, v1), then (v1, v3, v2). Three points yield one
  // triangle even when collinear or counter-clockwise.
  struct Case {
    const char *what;
    PointLoop polygon;
    std::vector<Tri> expected;
  } cases[] = {
      {"clockwise square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, {Tri{{{0, 0}, {1, 0}, {0, 1}}}, Tri{{{0, 1}, {1, 0}, {1, 1}}}}},
      {"clockwise triangle", {{0, 0}, {0, 1}, {1, 0}}, {Tri{{{0, 0}, {1, 0}, {0, 1}}}}},
      {"counter-clockwise triangle", {{0, 0}, {1, 0}, {0, 1}}, {Tri{{{0, 0}, {0, 1}, {1, 0}}}}},
      {"collinear", {{0, 0}, {1, 0}, {2, 0}}, {Tri{{{0, 0}, {2, 0}, {1, 0}}}}},
      {"collinear corner waits", {{0, 0}, {0, 1}, {0, 2}, {1, 1}}, {Tri{{{0, 0}, {1, 1}, {0, 1}}}, Tri{{{0, 1}, {1, 1}, {0, 2}}}}},
      {"empty", {}, {}},
      {"one point", {{1, 1}}, {}},
      {"two points", {{1, 1}, {2, 2}}, {}},
  };
  for (const Case &c : cases) {
    Collect got;
    triangulatePolygon(c.polygon, &got);
    // Must stop the test on a mismatch, because the loop below indexes both lists.
    ASSERT_EQ(got.triangles.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < c.expected.size(); ++i)
      for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(same(got.triangles[i][size_t(k)], c.expected[i][size_t(k)])) << c.what << " triangle " << i;
  }
  // No callback: nothing happens.
  triangulatePolygon({{0, 0}, {0, 1}, {1, 1}, {1, 0}}, nullptr);
  // A vertex on the diagonal blocks the candidate.
  EXPECT_TRUE(pointInTriangle({0, 0}, {1, 0}, {0, 1}, {0.5, 0.5}));
  EXPECT_TRUE(pointInTriangle({0, 0}, {1, 0}, {0, 1}, {0, 0}));
  EXPECT_FALSE(pointInTriangle({0, 0}, {1, 0}, {0, 1}, {0.6, 0.6}));
  // A triangle collapsed to a line still contains the points between its ends.
  EXPECT_TRUE(pointInTriangle({0, 0}, {1, 0}, {2, 0}, {1.5, 0}));
  EXPECT_FALSE(pointInTriangle({0, 0}, {1, 0}, {2, 0}, {1.5, 1}));
}

TEST(Triangulate, RandomConcavePolygonsAreCovered) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> radius(0.2, 1.0), jitter(0.1, 0.9);
  for (int trial = 0; trial < 40; ++trial) {
    // A star-shaped polygon around the origin: simple, mostly concave;
    // clockwise by running the angles downwards.
    const int n = 3 + trial % 20;
    PointLoop poly;
    for (int i = 0; i < n; ++i) {
      // The jitter keeps each vertex within its own sector of 1/n turn, at least 0.2 sector from
      // its neighbours, so the angles strictly decrease.
      const double a = -2 * M_PI * (i + jitter(rng)) / n;
      const double r = radius(rng);
      poly.push_back({r * std::cos(a), r * std::sin(a)});
    }
    double area2 = 0;
    for (int i = 0; i < n; ++i) {
      const ParamPoint &p = poly[size_t(i)], &q = poly[size_t((i + 1) % n)];
      area2 += p.x * q.y - q.x * p.y;
    }
    ASSERT_LT(area2, 0);
    Collect got;
    triangulatePolygon(poly, &got);
    // A simple polygon of n vertices splits into n - 2 triangles, here 1 to 20.
    ASSERT_EQ(int(got.triangles.size()), n - 2) << trial;
    double sum = 0;
    for (const auto &t : got.triangles) {
      EXPECT_GT(triangleArea2(t), 0) << "trial " << trial;
      sum += triangleArea2(t);
    }
    // The minus sign is needed because the clockwise polygon has negative area while its triangles
    // come out positive.
    EXPECT_NEAR(sum, -area2, 1e-12) << trial;
  }
}
