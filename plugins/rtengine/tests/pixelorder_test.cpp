// The Hilbert pixel order: the curve against the usual index-to-position
// formula of the Hilbert curve, its clipping to images of every shape, the
// cache left empty, and refused sizes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "rtengine/pixelorder.h"

using namespace LmUtils;

namespace {

// Position of index d on the curve of side n (a power of two), computed
// digit by digit from the index.
std::pair<int, int> hilbertPosition(int n, long d) {
  int x = 0, y = 0;
  for (int s = 1; s < n; s *= 2) {
    const int rx = int(1 & (d / 2));
    // The lowest base-4 digit of d picks the quadrant: digits 0, 1, 2, 3 give (rx, ry) = (0,0),
    // (0,1), (1,1), (1,0).
    const int ry = int(1 & (d ^ rx));
    // The position inside the quadrant of side s is turned before its offset is added. For n = 4,
    // d = 13 the first digit gives (0,1); the second, 3, flips it to (1,0), swaps it to (0,1) and
    // adds 2 to x, giving (2,1).
    if (ry == 0) {
      if (rx == 1) {
        x = s - 1 - x;
        y = s - 1 - y;
      }
      std::swap(x, y);
    }
    x += s * rx;
    y += s * ry;
    d /= 4;
  }
  return {x, y};
}

std::vector<std::pair<int, int>> asPairs(const std::vector<PixelPoint> &points) {
  std::vector<std::pair<int, int>> out;
  for (const PixelPoint &p : points) out.emplace_back(p.x, p.y);
  return out;
}

TEST(HilbertCurve, MatchesTheIndexFormula) {
  for (int levels = 0; levels <= 6; ++levels) {
    HilbertCurve curve;
    curve.build(levels);
    const int side = 1 << levels;
    // The loop below runs over the points there are, so only this check catches a curve that is
    // too short.
    ASSERT_EQ(curve.points.size(), size_t(side) * size_t(side));
    for (long d = 0; d < long(curve.points.size()); ++d) {
      const auto want = hilbertPosition(side, d);
      ASSERT_EQ(std::make_pair(int(curve.points[size_t(d)].x), int(curve.points[size_t(d)].y)), want)
          << "levels " << levels << ", index " << d;
    }
  }
  // Rebuilding starts afresh.
  HilbertCurve curve;
  curve.build(3);
  // A build that appended would leave 64 + 4 points here.
  curve.build(1);
  EXPECT_EQ(asPairs(curve.points), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
}

TEST(HilbertCurve, Side1024VisitsEveryPixelByNeighbours) {
  HilbertCurve curve;
  curve.build(10);
  const std::vector<PixelPoint> &pts = curve.points;
  ASSERT_EQ(pts.size(), 1024u * 1024u);
  std::vector<bool> seen(pts.size(), false);
  for (size_t i = 0; i < pts.size(); ++i) {
    // The bounds come before the lookup: a larger y would index past the end of seen, and x = 1024
    // would pass for the first pixel of the next row.
    ASSERT_LT(pts[i].x, 1024);
    ASSERT_LT(pts[i].y, 1024);
    const size_t at = size_t(pts[i].y) * 1024 + pts[i].x;
    ASSERT_FALSE(seen[at]) << "pixel visited twice at index " << i;
    seen[at] = true;
    if (i > 0) {
      const int step = std::abs(int(pts[i].x) - int(pts[i - 1].x)) + std::abs(int(pts[i].y) - int(pts[i - 1].y));
      ASSERT_EQ(step, 1) << "index " << i;
    }
  }
  EXPECT_EQ(pts.back().x, 1023);
  EXPECT_EQ(pts.back().y, 0);
}

TEST(PixelOrder, ClipsTheCurveToTheImageAndEmptiesTheCache) {
  struct Case {
    int width, height, side;
  };
  // The side is the smallest power of two that covers the longer edge, so 17 x 1 needs 32.
  const Case cases[] = {{1, 1, 1}, {2, 2, 2}, {3, 5, 8}, {5, 3, 8}, {640, 480, 1024}, {17, 1, 32}};
  for (const Case &c : cases) {
    std::vector<PixelPoint> order;
    std::string error;
    ASSERT_TRUE(makePixelOrder(c.width, c.height, order, &error)) << error;
    EXPECT_TRUE(hilbertCurveCache().empty()) << c.width << " x " << c.height;
    ASSERT_EQ(order.size(), size_t(c.width) * size_t(c.height));

    // Every pixel once, in the curve's order.
    std::vector<std::pair<int, int>> want;
    for (long d = 0; d < long(c.side) * c.side; ++d) {
      const auto p = hilbertPosition(c.side, d);
      // Filtering keeps the curve's order, but successive pixels of the clipped order need not be
      // neighbours.
      if (p.first < c.width && p.second < c.height) want.push_back(p);
    }
    EXPECT_EQ(asPairs(order), want) << c.width << " x " << c.height;
  }

  std::vector<PixelPoint> order;
  ASSERT_TRUE(makePixelOrder(2, 2, order, nullptr));
  EXPECT_EQ(asPairs(order), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
  // The vector still holds the four points of the 2 x 2 order; 15 rather than 19 shows that they
  // are replaced.
  ASSERT_TRUE(makePixelOrder(3, 5, order, nullptr));
  EXPECT_EQ(order.size(), 15u);
}

TEST(PixelOrder, RefusesSidesOutOfRange) {
  // Each side is limited by itself: 16385 x 1 is refused despite its few pixels.
  const std::pair<int, int> sizes[] = {{0, 10}, {10, 0}, {-1, 5}, {16385, 1}, {1, 16385}, {40000, 40000}};
  for (const auto &s : sizes) {
    // Starts filled, so that the empty check below proves that a refusal clears it.
    std::vector<PixelPoint> order(3);
    std::string error;
    EXPECT_FALSE(makePixelOrder(s.first, s.second, order, &error)) << s.first << " x " << s.second;
    EXPECT_NE(error.find("16384"), std::string::npos) << error;
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(hilbertCurveCache().empty());
  }
  // The argument is a side, not a level count: 3 is no power of two, and 32768 is one but exceeds
  // 16384.
  EXPECT_THROW(getHilbertCurve(3), std::invalid_argument);
  EXPECT_THROW(getHilbertCurve(32768), std::invalid_argument);
  EXPECT_TRUE(hilbertCurveCache().empty());
}

}  // namespace
