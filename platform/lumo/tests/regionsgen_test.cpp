// The region-order base: grid geometry, passes, nearest regions, tags, and
// the core's own top-to-bottom order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lumo/regionsgen.h"

using namespace LmUtils;

namespace {

// Runs one pass to its end and names each region by its top-left corner. Call build() and reset()
// first. The index must read -1 once getNext() answers null.
std::vector<std::pair<int, int>> drain(RegsGen &g) {
  std::vector<std::pair<int, int>> cells;
  int index = 0;
  while (RegsGenRegion *r = g.getNext(&index)) cells.push_back({r->x0, r->y0});
  EXPECT_EQ(index, -1);
  return cells;
}

// A movable target for the nearest-region choice: a test changes px and py between calls, and the
// generator reads them back through getPoint().
class Point : public RegsGenPointSource {
 public:
  int useNearest() override { return on; }
  void getPoint(int32_t &x, int32_t &y) override {
    x = px;
    y = py;
  }
  int on = 1, px = 0, py = 0;
};

}  // namespace

TEST(RegsGen, GridGeometryInPixelsAndInRegionCounts) {
  DefaultRegsGen g;
  // With a last argument of 0, 48 x 48 is a region size in pixels: 640 / 48 rounds up to 14
  // columns and 480 / 48 is exactly 10 rows.
  ASSERT_EQ(g.init(0, 0, 640, 480, 48, 48, 0), 0);
  EXPECT_EQ(g.nx, 14);
  EXPECT_EQ(g.ny, 10);
  ASSERT_EQ(g.getCount(), 140);
  g.build();
  // Indices run along the rows, so 13 ends the first row; 640 - 13 * 48 leaves 16 pixels.
  EXPECT_EQ(g.getRegion(13)->width, 16) << "the last column is partial";
  EXPECT_EQ(g.getRegion(13)->x1, 640);
  EXPECT_EQ(g.getRegion(139)->height, 48);

  // With 1 as the last argument, 3 and 2 are region counts: 100 / 3 gives widths 33, 33 and 34.
  // The same object takes a new grid here.
  ASSERT_EQ(g.init(5, 7, 100, 70, 3, 2, 1), 0);
  g.build();
  EXPECT_EQ(g.getCount(), 6);
  EXPECT_EQ(g.getRegion(0)->width, 33);
  EXPECT_EQ(g.getRegion(0)->height, 35);
  EXPECT_EQ(g.getRegion(2)->width, 34) << "the last column takes the remainder";
  EXPECT_EQ(g.getRegion(2)->x0, 5 + 66);
  EXPECT_EQ(g.getRegion(5)->y1, 7 + 70);
}

TEST(RegsGen, RefusesGridsItCannotMake) {
  DefaultRegsGen g;
  EXPECT_EQ(g.init(0, 0, 40, 30, 10, 10, 2), -1);
  EXPECT_EQ(g.getCount(), 0);
  EXPECT_EQ(g.getNext(nullptr), nullptr);
  EXPECT_EQ(g.init(0, 0, 40, 30, 0, 10, 0), -1) << "a region width of 0";
  EXPECT_EQ(g.init(0, 0, 0, 30, 10, 10, 0), -1) << "an empty area";
  EXPECT_EQ(g.init(0, 0, 40, 30, 10, -3, 0), -1) << "a negative region height";
  EXPECT_EQ(g.init(0, 0, 70000, 70000, 1, 1, 0), -1) << "4.9e9 cells overflow the count";
  EXPECT_EQ(g.getCount(), 0);
  // With no grid held, freeing reports -1.
  EXPECT_EQ(g.freeRegions(), -1);
  // More regions than pixels: at most one region per pixel.
  ASSERT_EQ(g.init(0, 0, 3, 2, 10, 10, 1), 0);
  g.build();
  // The 10 x 10 request is cut to 3 columns and 2 rows, one per pixel.
  EXPECT_EQ(g.getCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g.getRegion(i)->width, 1);
}

TEST(RegsGen, PassesHandEveryRegionOutOnceInOrderOrReversed) {
  DefaultRegsGen g;
  ASSERT_EQ(g.init(0, 0, 40, 30, 10, 10, 0), 0);
  g.build();
  g.reset(0);
  const std::vector<std::pair<int, int>> forward = drain(g);
  ASSERT_EQ(forward.size(), 12u);
  EXPECT_EQ(forward[0], std::make_pair(0, 0));
  EXPECT_EQ(forward[1], std::make_pair(10, 0));
  // Four columns to a row, so the fifth region starts the second row.
  EXPECT_EQ(forward[4], std::make_pair(0, 10));
  EXPECT_EQ(g.getNext(nullptr), nullptr) << "a taken region comes again only after reset";
  g.reset(1);
  std::vector<std::pair<int, int>> backward = drain(g);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, forward);
  char name[4];
  // The filler makes the check below fail unless getName() writes the terminator itself.
  std::memset(name, 'x', sizeof name);
  g.getName(name, 4);
  EXPECT_EQ(std::string(name, 4), std::string("Top", 4)) << "a short buffer gets a cut, terminated name";
  g.getName(name, 1);
  EXPECT_EQ(name[0], 0);
}

TEST(RegsGen, NearestRegionsAndTags) {
  DefaultRegsGen g;
  ASSERT_EQ(g.init(0, 0, 40, 30, 10, 10, 0), 0);
  g.build();
  g.reset(0);
  Point p;
  p.px = 25;
  p.py = 15;  // the centre of region (2, 1)
  // Without a point source this pass would begin at region 0. The pointer refers to a local that
  // is destroyed before g, and is cleared below.
  g.pointSource = &p;
  int index = -1;
  RegsGenRegion *r = g.getNext(&index);
  ASSERT_NE(r, nullptr);
  // Row 1 * 4 columns + column 2 = 6.
  EXPECT_EQ(index, 6);
  p.px = 20;
  // Each of those centres is 5 pixels away on both axes. So is that of region 6, but getNext() has
  // already taken it; otherwise it would win the tie.
  p.py = 10;  // equally far from (1, 0), (2, 0), (1, 1): the higher index wins
  r = g.getNearest(&index);
  EXPECT_EQ(index, 5);
  g.pointSource = nullptr;
  // Tagged in descending order, so the results below show that the search goes by index. Its last
  // argument is the index to search after, with -1 to start from the beginning.
  g.getRegion(9)->tag = 42;
  g.getRegion(3)->tag = 42;
  EXPECT_EQ(g.findTagged(42, &index, -1), g.getRegion(3));
  EXPECT_EQ(g.findTagged(42, &index, 3), g.getRegion(9));
  EXPECT_EQ(g.findTagged(42, &index, 9), nullptr);
  EXPECT_EQ(index, -1);
}
