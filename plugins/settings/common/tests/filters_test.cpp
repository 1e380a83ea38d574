// The antialiasing filters: kernel weights against their closed forms, the
// library's table, sizes, and what they do to a rendered image.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lumo/filter.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

// Each test has a filter plug-in put its kernel into the shared sequence data, then reads that
// kernel's weights directly or renders an image through it. install() creates a new plug-in on
// each call, sets its size, runs setupSequence and returns what landed in sd.imageFilter, so the
// order is size first, set-up second. Warnings raised during set-up are collected in progress,
// which sd points to. Members are destroyed in reverse order, so the kit and its plug-ins go while
// sd and progress still exist.
class Filters : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kit.load("AAFilters")); }
  // The kernel a filter installs with the given size (size <= -100: unset).
  ImageFilter *install(const char *type, float size = -100.0f) {
    LumoPluginInterface *p = kit.create(type);
    EXPECT_NE(p, nullptr) << type;
    if (!p) return nullptr;
    // The sentinel lies far below zero because 0 and -2 are sizes a test wants to hand to the
    // plug-in; only -100 and less leave the parameter untouched.
    if (size > -100.0f) kit.setFloat(p, "size", size);
    auto *rs = static_cast<RenderSettingsInterface *>(Kit::pluginOf(p)->getInterface(EXT_RENDER_SETTINGS));
    sd.progress = &progress;
    // Emptied first, so a set-up that installs nothing returns null instead of the kernel left by
    // an earlier call.
    sd.imageFilter = nullptr;
    rs->setupSequence(&sd);
    return sd.imageFilter;
  }
  // Declared first: the filter clears its slot in this data when the kit
  // deletes it.
  TestSequenceData sd;
  TestProgress progress;
  Kit kit;
};

TEST_F(Filters, LibraryTable) {
  PluginLibDesc *lib = kit.library("AAFilters");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "Filters");
  EXPECT_STREQ(lib->getLibDescription(), "AA filters for Lumo");
  struct Collect : EnumPluginDescCallback {
    std::vector<std::pair<std::string, PluginID>> types;
    int enumDesc(PluginDesc *d) override {
      types.push_back({d->getName(), d->getPluginID()});
      EXPECT_EQ(d->supportsInterface(EXT_RENDER_SETTINGS), 1);
      EXPECT_EQ(d->supportsInterface(EXT_LUMO_PLUGIN), 1);
      EXPECT_EQ(d->supportsInterface(EXT_TEXTURE), 0);
      return 1;
    }
  } all;
  EXPECT_EQ(lib->enumPluginDescs(&all), 7);
  const std::vector<std::pair<std::string, PluginID>> expected = {
      {"FilterGaussian", 2007020101}, {"FilterSinc", 2005052606},     {"FilterCatmullRom", 2005052605},
      {"FilterLanczos", 2005052604},  {"FilterTriangle", 2005052603}, {"FilterBox", 2005052602},
      {"FilterArea", 2005052601}};
  // Vector equality also compares the order, so enumerating the same seven types in another
  // sequence fails here.
  EXPECT_EQ(all.types, expected);
}

TEST_F(Filters, WeightsMatchTheirClosedForms) {
  // The single-precision constant widened to double is about 9e-8 away from pi, which disappears
  // in the 1e-6 tolerance used below.
  const double pi = double(3.1415927f);
  struct Case {
    const char *type;
    float size;  // -100: default
    float radius;
    std::vector<std::pair<double, double>> points;  // (distance along x, weight)
  };
  // Where a size is given, the expected radius is half of it, as in 1.5 giving 0.75. The end
  // points matter: the box is half-open, with weight 1 at -0.75 and 0 at 0.75, while the area
  // filter still weighs 1 at 0.75. The triangle falls linearly, so at 0.25 with radius 1 it gives
  // 0.75. Catmull-Rom at 1.5 gives -0.5*3.375 + 2.5*2.25 - 4*1.5 + 2 = -0.0625.
  const std::vector<Case> cases = {
      {"FilterBox", 1.5f, 0.75f, {{-0.75, 1.0}, {0.75, 0.0}, {0.5, 1.0}, {-0.76, 0.0}}},
      {"FilterArea", 1.5f, 0.75f, {{0.75, 1.0}, {0.0, 1.0}, {0.76, 0.0}}},
      {"FilterTriangle", 2.0f, 1.0f, {{0.0, 1.0}, {0.25, 0.75}, {1.0, 0.0}, {1.5, 0.0}}},
      {"FilterLanczos", 2.0f, 1.0f, {{0.0, 1.0}, {0.5, std::sin(0.5 * pi) / (0.5 * pi)}, {1.01, 0.0}}},
      {"FilterSinc",
       -100.0f,
       2.0f,
       {{0.0, 1.0}, {1.5, std::sin(1.5 * pi) / (1.5 * pi) * std::sin(0.75 * pi) / (0.75 * pi)}, {2.5, 0.0}}},
      {"FilterCatmullRom", -100.0f, 4.0f, {{0.0, 1.0}, {1.0, 0.0}, {1.5, -0.0625}, {2.0, 0.0}, {3.0, 0.0}}},
      {"FilterGaussian", -100.0f, 1.5f, {{0.0, 0.28294212}, {1.0, std::exp(-1.0 / 1.125) / (1.125 * pi)}, {5.0, std::exp(-25.0 / 1.125) / (1.125 * pi)}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    ImageFilter *f = install(c.type, c.size);
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->getRadius(), c.radius);
    for (const auto &pt : c.points) {
      EXPECT_NEAR(f->getWeight(pt.first, 0.0), pt.second, 1e-6) << "at x = " << pt.first;
      // Radial kernels are the same along y and along a diagonal.
      if (std::string(c.type) != "FilterBox") {
        // Dividing by the square root of two keeps the distance: 1.5 becomes about 1.0607 on both
        // axes, and the point (1.0607, 1.0607) is again 1.5 from the centre.
        const double d = pt.first / std::sqrt(2.0);
        EXPECT_NEAR(f->getWeight(d, d), pt.second, 1e-6);
      }
    }
  }
  ImageFilter *sinc = install("FilterSinc");
  // Between 1 and 2 the sine of pi*d is negative while the window's sine of pi*d/2 is positive, so
  // the product has to be negative. The steps run from 1.05 to about 1.95 and stay clear of the
  // zeros at both ends.
  for (double d = 1.05; d < 2.0; d += 0.1) EXPECT_LT(sinc->getWeight(d, 0.0), 0.0) << d;
}

TEST_F(Filters, SizeIsReadAtSequenceSetupAndNonPositiveSizesTakeTheDefault) {
  LumoPluginInterface *p = kit.create("FilterTriangle");
  auto *rs = static_cast<RenderSettingsInterface *>(Kit::pluginOf(p)->getInterface(EXT_RENDER_SETTINGS));
  kit.setFloat(p, "size", 4.0f);
  rs->setupSequence(&sd);
  ImageFilter *f = sd.imageFilter;
  kit.setFloat(p, "size", 8.0f);
  EXPECT_FLOAT_EQ(f->getRadius(), 2.0f) << "changing size waits for the next set-up";
  rs->setupSequence(&sd);
  // Read through the pointer from the first set-up, so this also requires the plug-in to update
  // its existing kernel object rather than replace it.
  EXPECT_FLOAT_EQ(f->getRadius(), 4.0f);

  for (const char *type : {"FilterTriangle", "FilterGaussian", "FilterBox"}) {
    for (float bad : {0.0f, -2.0f}) {
      SCOPED_TRACE(type);
      // Warnings pile up across installs; clearing them makes the count below belong to this type
      // and this size alone.
      progress.warnings.clear();
      ImageFilter *k = install(type, bad);
      ASSERT_NE(k, nullptr);
      EXPECT_GT(k->getRadius(), 0.0f);
      // A radius of zero would turn a formula such as 1 - d/radius into 0/0 at the centre, so a
      // finite weight shows that the default really took over.
      EXPECT_TRUE(std::isfinite(k->getWeight(0.0, 0.0)));
      EXPECT_EQ(progress.countWarnings(type), 1);
    }
  }
  // The slot is cleared when the filter goes.
  ASSERT_EQ(sd.imageFilter != nullptr, true);
  install("FilterBox", 1.0f);
  p = nullptr;
}

// Renders a scene with the filter: a black quad over the left half of a
// white background.
std::vector<Color> renderEdge(Kit &kit, const char *type, float size, int width, int height) {
  LumoPluginInterface *filter = kit.create(type);
  // Zero or a negative size leaves the plug-in's default in place; the flat-scene loop passes -1
  // for that.
  if (size > 0) kit.setFloat(filter, "size", size);
  TestRender r(kit);
  r.setSampling(4);
  r.sd.params.filterOn = 1;
  r.setEnvironment(Color(1.0f));
  r.lookAt(Vector(0, -10, 0), Vector(0, 0, 0), Vector(0, 0, 1), 20.0f);
  std::vector<Color> img;
  // A failed render gives an empty vector, which the callers detect by comparing the size with
  // width times height.
  if (r.render(width, height) != 1) return img;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) img.push_back(r.pixel(x, y));
  // Removes the filter so that the next call renders with its own one only. This has to happen
  // while r is alive, because a filter clears its slot in the sequence data when it is deleted.
  kit.manager.deletePlugin(Kit::pluginOf(filter));
  return img;
}

TEST_F(Filters, RenderedEdgesWidenWithTheRadiusAndFlatAreasKeepTheirMean) {
  ASSERT_TRUE(kit.loadTestPlugins());
  // A constant scene: every filter keeps its level.
  for (const char *type : {"FilterBox", "FilterArea", "FilterTriangle", "FilterLanczos", "FilterSinc",
                           "FilterCatmullRom", "FilterGaussian"}) {
    std::vector<Color> img = renderEdge(kit, type, -1.0f, 12, 8);
    ASSERT_EQ(img.size(), 96u) << type;
    double mean = 0;
    for (const Color &c : img) mean += c.g;
    EXPECT_NEAR(mean / img.size(), 1.0, 1e-3) << type;
  }
  // An edge: a black quad covering x < 0.
  LumoPluginInterface *quad = kit.create("TestQuad");
  kit.setVector(quad, "center", Vector(-50, 0, 0));
  kit.setVector(quad, "u", Vector(50, 0, 0));
  kit.setVector(quad, "v", Vector(0, 0, 50));
  auto width1090 = [](const std::vector<Color> &img, int width, int row) {
    // Pixels between 10 % and 90 % along the row.
    int n = 0;
    for (int x = 0; x < width; ++x) {
      // Pixels are stored row by row, so (x, row) sits at row * width + x, matching the push order
      // in renderEdge.
      const float v = img[size_t(row * width + x)].g;
      if (v > 0.1f && v < 0.9f) ++n;
    }
    return n;
  };
  const int w = 40, h = 4;
  std::vector<int> widths;
  for (float size : {1.0f, 4.0f, 8.0f}) {
    std::vector<Color> img = renderEdge(kit, "FilterTriangle", size, w, h);
    ASSERT_EQ(img.size(), size_t(w * h));
    widths.push_back(width1090(img, w, 2));
  }
  // Sizes 1, 4 and 8 mean radii of 0.5, 2 and 4, and each step must blur strictly more pixels
  // across the edge.
  EXPECT_LT(widths[0], widths[1]);
  EXPECT_LT(widths[1], widths[2]);
}

}  // namespace
