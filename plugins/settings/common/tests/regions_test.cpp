// The region orders of the settings library, reached as the core reaches
// them: through the generator that SettingsRegionsGenerator puts into the
// sequence data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lumo/regionsgen.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

using Cells = std::vector<std::pair<int, int>>;

// Drives the region generators through the settings plug-in: generator() selects an order and runs
// the sequence set-up, and pass() walks a whole grid and records the cells in the order they are
// handed out. The tests compare these lists with fixed sequences, check the cell sizes, and render
// one scene in each order. A generator must be initialised, built and reset before its regions are
// fetched. The generators live with the plug-in, and sd only holds a pointer to the chosen one.
class Regions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kit.load("Settings"));
    plugin = kit.create("SettingsRegionsGenerator");
    ASSERT_NE(plugin, nullptr);
    settings = static_cast<RenderSettingsInterface *>(Kit::pluginOf(plugin)->getInterface(EXT_RENDER_SETTINGS));
  }
  // Returns null when the plug-in knows no order for seqtype, because the set-up then leaves the
  // slot empty.
  RegsGen *generator(int seqtype) {
    kit.setInt(plugin, "seqtype", seqtype);
    settings->setupSequence(&sd);
    return sd.regionGenerator;
  }
  // The cells of a pass, as (column, row) of a w x h grid.
  static Cells pass(RegsGen *g, int width, int height, int xc, int yc, int reverse = 0) {
    Cells cells;
    // The final 0 makes xc and yc cell sizes in pixels, which is why dividing a region's origin by
    // them gives its column and row. A refused grid yields an empty list.
    if (g->init(0, 0, width, height, xc, yc, 0) != 0) return cells;
    g->build();
    g->reset(reverse);
    int index = 0;
    while (RegsGenRegion *r = g->getNext(&index)) cells.push_back({r->x0 / xc, r->y0 / yc});
    // Running out of regions is signalled twice, by the null pointer that ends the loop and by an
    // index of -1.
    EXPECT_EQ(index, -1);
    return cells;
  }
  // Declared first: the generator clears its slot in this data when the kit
  // deletes it.
  TestSequenceData sd;
  Kit kit;
  LumoPluginInterface *plugin = nullptr;
  RenderSettingsInterface *settings = nullptr;
};

TEST_F(Regions, EveryOrderOnFourByThreeAndFiveByFiveGrids) {
  struct Case {
    int seqtype;
    const char *name;
    Cells grid4x3;
    Cells grid5x5;  // empty: not listed
  };
  // The 4 x 3 grid comes from 40 x 30 pixels in cells of 10, the 5 x 5 grid from 50 x 50. The
  // first two orders and the checker are listed for the small grid only.
  const std::vector<Case> cases = {
      {0, "Top->Bottom", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}}, {}},
      {1, "Left->Right", {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2}}, {}},
      {2, "Checker", {{0, 0}, {2, 0}, {1, 1}, {3, 1}, {0, 2}, {2, 2}, {1, 0}, {3, 0}, {0, 1}, {2, 1}, {1, 2}, {3, 2}}, {}},
      {3,
       "Spiral",
       {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 2}, {3, 2}, {3, 1}, {3, 0}},
       {{2, 2}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {2, 1}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 4}, {3, 4}, {4, 4},
        {4, 3}, {4, 2}, {4, 1}, {4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}},
      {4,
       "Triangulation",
       {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {0, 2}, {2, 2}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {2, 1}, {1, 0}},
       {{0, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 3}, {1, 3}, {0, 3}, {1, 4}, {0, 4}, {2, 4}, {3, 3},
        {3, 4}, {4, 4}, {4, 3}, {3, 2}, {4, 2}, {4, 1}, {4, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 0}, {1, 0}}},
      {5,
       "Hilbert curve",
       {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 2}, {3, 2}, {1, 2}, {0, 2}},
       {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 2}, {3, 1},
        {2, 1}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {3, 4}, {2, 4}, {1, 4}, {0, 4}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RegsGen *g = generator(c.seqtype);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getType(), c.seqtype);
    char name[32];
    g->getName(name, sizeof name);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(pass(g, 40, 30, 10, 10), c.grid4x3);
    if (!c.grid5x5.empty()) {
      EXPECT_EQ(pass(g, 50, 50, 10, 10), c.grid5x5);
    }
    // An image smaller than one cell still produces one region.
    EXPECT_EQ(pass(g, 7, 5, 10, 10), Cells({{0, 0}})) << "a single cell";
    // Reverse: the same records from the last to the first.
    Cells forward = pass(g, 40, 30, 10, 10), backward = pass(g, 40, 30, 10, 10, 1);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    // Every order covers each cell of an uneven grid once.
    Cells big = pass(g, 640, 480, 48, 48);
    // 640 / 48 rounds up to 14 columns and 480 / 48 is exactly 10 rows, hence 140 cells.
    ASSERT_EQ(big.size(), 140u);
    std::sort(big.begin(), big.end());
    // std::unique only finds neighbouring duplicates, so it depends on the sort before it. With
    // 140 entries and no repeats, no cell was handed out twice.
    EXPECT_EQ(std::unique(big.begin(), big.end()), big.end());
  }
}

TEST_F(Regions, GridGeometryAndChoiceOfOrder) {
  RegsGen *g = generator(0);
  ASSERT_EQ(g->init(0, 0, 640, 480, 48, 48, 0), 0);
  g->build();
  EXPECT_EQ(g->nx, 14);
  EXPECT_EQ(g->ny, 10);
  EXPECT_EQ(g->getCount(), 140);
  // Thirteen full columns cover 624 pixels, which leaves 16 for the last one.
  EXPECT_EQ(g->getRegion(13)->width, 16) << "the last column is partial";
  for (int i = 0; i < 140; ++i) EXPECT_EQ(g->getRegion(i)->height, 48);

  // With a final argument of 1, xc and yc are numbers of cells: 100 / 3 gives a width of 33 and 70
  // / 2 a height of 35. The third column gets 100 - 66 = 34.
  ASSERT_EQ(g->init(0, 0, 100, 70, 3, 2, 1), 0);
  g->build();
  EXPECT_EQ(g->getRegion(0)->width, 33);
  EXPECT_EQ(g->getRegion(0)->height, 35);
  EXPECT_EQ(g->getRegion(2)->width, 34) << "the last column takes the remainder";

  // Refused grids, like a bad xymeans.
  for (int xc : {0, -5}) EXPECT_EQ(g->init(0, 0, 100, 70, xc, 10, 0), -1);
  // 0 and 1 are the accepted meanings of xc and yc; another value is refused like a non-positive
  // cell size.
  EXPECT_EQ(g->init(0, 0, 100, 70, 10, 10, 2), -1);
  // After a refused init there is nothing to hand out, and the index pointer may be null.
  EXPECT_EQ(g->getNext(nullptr), nullptr);

  // Choice by seqtype; each order is its own object.
  RegsGen *spiral = generator(3);
  EXPECT_NE(spiral, g);
  // Selecting an order again returns the same object, so switching back and forth does not create
  // new generators.
  EXPECT_EQ(generator(0), g);
  EXPECT_EQ(generator(6), nullptr);
  EXPECT_EQ(generator(-1), nullptr);
  generator(4);
  EXPECT_EQ(sd.regionGenerator->getType(), 4);
  EXPECT_EQ(sd.params.regions.seqtype, 4);

  // The slot is cleared at render end and when the plug-in goes.
  plugin->renderEnd(nullptr);
  EXPECT_EQ(sd.regionGenerator, nullptr);
  // Fills the slot again after renderEnd emptied it; otherwise the check after the deletion would
  // pass without testing anything.
  generator(2);
  ASSERT_NE(sd.regionGenerator, nullptr);
  kit.manager.deletePlugin(Kit::pluginOf(plugin));
  // The plug-in is gone, so the fixture must not keep a pointer to it.
  plugin = nullptr;
  EXPECT_EQ(sd.regionGenerator, nullptr);
}

TEST_F(Regions, NearestToAPoint) {
  struct Source : RegsGenPointSource {
    // Non-zero makes the generator choose by distance to getPoint() instead of following its own
    // order.
    int useNearest() override { return 1; }
    void getPoint(int32_t &x, int32_t &y) override { x = px, y = py; }
    int px = 0, py = 0;
  } point;
  RegsGen *g = generator(4);
  ASSERT_EQ(g->init(0, 0, 40, 30, 10, 10, 0), 0);
  g->build();
  g->reset(0);
  g->pointSource = &point;
  point.px = 25, point.py = 15;  // the centre of cell (2, 1)
  int index = -1;
  RegsGenRegion *r = g->getNext(&index);
  ASSERT_NE(r, nullptr);
  // The triangulation order would start at cell (0, 0), so getting (2, 1) proves that the point
  // decided.
  EXPECT_EQ(r->x0, 20);
  EXPECT_EQ(r->y0, 10);
  point.px = 20, point.py = 15;  // (1, 1) and (2, 1), (2, 1) taken
  r = g->getNext(&index);
  // The point (20, 15) is 5 pixels from the centres of both cells, (15, 15) and (25, 15). Cell (2,
  // 1) has already been handed out, so the tie must go to (1, 1).
  EXPECT_EQ(r->x0, 10);
  // The source is a local of this test while the generator lives on in the fixture, so the pointer
  // is taken back before it dangles.
  g->pointSource = nullptr;
}

TEST_F(Regions, ARenderGivesTheSamePixelsInEveryOrder) {
  ASSERT_TRUE(kit.loadTestPlugins());
  LumoPluginInterface *sphere = kit.create("TestSphere");
  kit.setFloat(sphere, "radius", 1.0f);
  LumoPluginInterface *light = kit.create("TestPointLight");
  kit.setVector(light, "position", Vector(2, -4, 3));
  kit.setFloat(light, "intensity", 40.0f);
  // Neither 24 by 7 nor 18 by 5 divides evenly, so the image also contains regions of unequal
  // size.
  kit.setInt(plugin, "xc", 7);
  kit.setInt(plugin, "yc", 5);
  std::vector<std::vector<Color>> images;
  for (int seqtype = 0; seqtype < 6; ++seqtype) {
    for (int reverse = 0; reverse < 2; ++reverse) {
      kit.setInt(plugin, "seqtype", seqtype);
      kit.setBool(plugin, "reverse", reverse != 0);
      TestRender r(kit);
      r.setEnvironment(Color(0.2f, 0.3f, 0.4f));
      r.lookAt(Vector(0, -5, 0), Vector(0, 0, 0));
      ASSERT_EQ(r.render(24, 18), 1);
      std::vector<Color> img;
      for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 24; ++x) img.push_back(r.pixel(x, y));
      images.push_back(img);
    }
  }
  for (size_t i = 1; i < images.size(); ++i)
    for (size_t k = 0; k < images[0].size(); ++k) {
      // Compared exactly, without a tolerance: a pixel's value must not depend on when its region
      // is rendered. Images are stored in pairs of forward and reverse, so i / 2 is the seqtype;
      // image 7, for example, is order 3 reversed.
      ASSERT_EQ(images[i][k].r, images[0][k].r) << "order " << i / 2 << " pixel " << k;
      ASSERT_EQ(images[i][k].g, images[0][k].g);
      ASSERT_EQ(images[i][k].b, images[0][k].b);
    }
}

}  // namespace
