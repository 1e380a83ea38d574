// The preview's image output: pixel writes and repaint requests of the
// output image, the fragments' arithmetic, the output region's free list and
// sample comparison, and the region-done callback's fills and repaints.
#include "core/preview/previewoutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "lumo/colormap.h"

using namespace TavLumoCore;
using LmUtils::AColor;
using LmUtils::Color;

namespace {

// The comparison lets a test check a whole list of requests with one EXPECT_EQ, so order and count
// matter as well as the values. Braced values are read as x, y, width, height, not as two corners.
struct Rect {
  int x, y, width, height;
  bool operator==(const Rect &o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

// Records the repaint requests.
class RecordingTarget : public PreviewRepaintTarget {
 public:
  // Whole-picture requests are just counted, while rectangles are kept in call order and exactly
  // as received, so a test can see both the arithmetic and any surplus request.
  void repaintAll() override { ++whole; }
  void repaintRect(int x, int y, int width, int height) override { rects.push_back({x, y, width, height}); }
  int whole = 0;
  std::vector<Rect> rects;
};

// A picture in memory that records what it is asked to save.
class SavingPicture : public PreviewRGBPicture {
 public:
  SavingPicture() : PreviewRGBPicture(2, 2) {}
  // Nothing is written to disk. The arguments are kept as they arrive here, after the output image
  // has worked on the path, and the true result shows that saveImage passes the picture's answer
  // on.
  bool save(const std::wstring &path, int type) override {
    savedPath = path;
    savedType = type;
    return true;
  }
  std::wstring savedPath;
  int savedType = -1;
};

// Copies the three bytes, so a result stays valid after later writes. As ints they compare with
// plain number lists and print as numbers when a check fails. The position must lie inside the
// picture.
std::vector<int> bytesAt(const PreviewRGBPicture &picture, int x, int y) {
  const unsigned char *p = picture.pixel(x, y);
  return {p[0], p[1], p[2]};
}

class OutputImage : public ::testing::Test {
 protected:
  // The image is bound by plain address to two members of the fixture. It is declared after them
  // and therefore destroyed before them; keep that order when adding members.
  void SetUp() override { image->setImage(&picture, &target); }

  PreviewRGBPicture picture{4, 3};
  RecordingTarget target;
  std::shared_ptr<GenericOutputImage> image = std::make_shared<GenericOutputImage>();
};

// A component is scaled by 255, cut off rather than rounded, and kept within 0 to 255: 0.5 gives
// 127.5 and is stored as 127, 0.999 gives 254.745 and is stored as 254. NaN becomes 0, and the
// infinities end at the two limits.
TEST_F(OutputImage, PixelsAreTruncatedAndKeptToBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    Color color;
    std::vector<int> bytes;
  } cases[] = {
      {Color(1.2f, 0.5f, -0.1f), {255, 127, 0}},
      {Color(nan, 0.25f, nan), {0, 63, 0}},
      {Color(inf, -inf, 0.999f), {255, 0, 254}},
      {Color(1.0f, 0.0f, 1.0f / 255.0f), {255, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    // Every case writes the same pixel, so a component that was skipped would still show the byte
    // of the case before.
    image->setPixel(2, 1, c.color);
    EXPECT_EQ(bytesAt(picture, 2, 1), c.bytes);
  }
  // The last case left 255, 0, 1 here, so black can come only from the clearing.
  image->clearPixel(2, 1);
  EXPECT_EQ(bytesAt(picture, 2, 1), std::vector<int>({0, 0, 0}));
}

TEST_F(OutputImage, PixelsOutsideThePictureOrBeforeBindingAreDropped) {
  // The first four positions lie one step past the left, top, right and bottom edge of the 4 by 3
  // picture, the fifth past its far corner. All twelve pixels are then checked, because a stray
  // write could land in a neighbouring row.
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {4, 3}}) image->setPixel(x, y, Color(1.0f));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(bytesAt(picture, x, y), std::vector<int>({0, 0, 0})) << x << ", " << y;

  // An image that was never bound reports -1 for both sizes, and its writes, refreshes and saving
  // must return without needing a picture or a target.
  GenericOutputImage unbound;
  EXPECT_EQ(unbound.getWidth(), -1);
  EXPECT_EQ(unbound.getHeight(), -1);
  unbound.setPixel(0, 0, Color(1.0f));
  unbound.refreshAll();
  unbound.refreshRect(0, 0, 1, 1);
  EXPECT_FALSE(unbound.saveImage(L"/tmp/preview.png", 15));
  EXPECT_EQ(image->getWidth(), 4);
  EXPECT_EQ(image->getHeight(), 3);
}

TEST_F(OutputImage, RefreshesRepaintTheOrderedRectangleWithBothCorners) {
  // The corners may come in either order and both belong to the rectangle: x runs from 5 to 10,
  // which is 6 wide, and y from 10 to 20, which is 11 high. The request is not cut to the 4 by 3
  // picture. Equal corners give a single pixel.
  image->refreshRect(10, 10, 5, 20);
  image->refreshRect(1, 2, 1, 2);
  image->refreshAll();
  EXPECT_EQ(target.rects, std::vector<Rect>({{5, 10, 6, 11}, {1, 2, 1, 1}}));
  EXPECT_EQ(target.whole, 1);

  // Without a target nothing is asked.
  image->setImage(&picture, nullptr);
  image->refreshRect(0, 0, 3, 2);
  image->refreshAll();
  EXPECT_EQ(target.rects.size(), 2u);
  EXPECT_EQ(target.whole, 1);
}

TEST_F(OutputImage, SavingReplacesForbiddenCharactersOfTheName) {
  SavingPicture saving;
  image->setImage(&saving, nullptr);
  // The colon and the question mark each become an underscore, while the slashes stay, so the
  // folder part of the path survives. The type number goes through unchanged.
  EXPECT_TRUE(image->saveImage(L"/tmp/previews/sphere:red?.png", 15));
  EXPECT_EQ(saving.savedPath, L"/tmp/previews/sphere_red_.png");
  EXPECT_EQ(saving.savedType, 15);
  // The in-memory picture has no encoder.
  image->setImage(&picture, nullptr);
  EXPECT_FALSE(image->saveImage(L"/tmp/preview.png", 15));
}

// ---------------------------------------------------------------------------
// Region-done callback and output regions

TEST_F(OutputImage, FillRectFillsUpToTheFarCornersExcluded) {
  GenericRegionDoneCallback done;
  done.setImage(image);
  // The far corner 3, 2 is left out, so only x 1 and 2 of row 1 are filled. This differs from
  // refreshRect, which counts both corners in.
  done.fillRect(Color(1.0f, 0.5f, 0.0f), 0, 1, 1, 3, 2);
  // A rectangle reaching past the picture fills the part inside.
  done.fillRect(Color(0.0f, 0.0f, 1.0f), 0, -5, 2, 1, 100);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      // The second fill spans x from -5 up to 1 and y from 2 up to 100, of which just the pixel 0,
      // 2 lies inside the picture.
      std::vector<int> expected{0, 0, 0};
      if (y == 1 && (x == 1 || x == 2)) expected = {255, 127, 0};
      if (y == 2 && x == 0) expected = {0, 0, 255};
      EXPECT_EQ(bytesAt(picture, x, y), expected) << x << ", " << y;
    }
  }
}

TEST_F(OutputImage, RegionsWriteTheMainLayerAndRepaintWhenDone) {
  GenericRegionDoneCallback done;
  done.setImage(image);
  LmUtils::OutputRegion *region = done.newOutputRegion();
  ASSERT_NE(region, nullptr);
  LmUtils::RegionInfo info;
  info.x0 = 1;
  info.y0 = 0;
  info.x1 = 3;
  info.y1 = 2;
  // The region's corners are both included: 1 to 3 and 0 to 2 make 3 pixels each way.
  info.width = info.height = 3;
  region->setRegionInfo(&info);
  LmUtils::RegionInfo back;
  region->getRegionInfo(&back);
  EXPECT_EQ(std::memcmp(&back, &info, sizeof info), 0);

  {
    // Only layer -2 reaches the picture; a list without it gets one (reset
    // transparent, black).
    LmUtils::LayerFragmentList list(region);
    // The red goes to layer 0, which the picture ignores. The pixel is black anyway, so the check
    // that follows on the main layer is what shows that writePixel added a fragment to the list.
    list.getFragment(0)->setColor(Color(1.0f, 0.0f, 0.0f));
    region->writePixel(1, 1, &list);
    EXPECT_EQ(bytesAt(picture, 1, 1), std::vector<int>({0, 0, 0}));
    ASSERT_NE(list.findFragment(LmUtils::kMainFragmentLayer), nullptr);
    list.getFragment(LmUtils::kMainFragmentLayer)->setValue(LmUtils::FRAGMENT_COLOR, Color(0.2f, 0.4f, 0.6f));
    region->writePixel(2, 1, &list);
    EXPECT_EQ(bytesAt(picture, 2, 1), std::vector<int>({51, 102, 153}));
    const float value = 1.0f;
    // Single-channel writes do not reach the picture, so the pixel keeps its black.
    region->writeChannelPixel(3, 1, 0, &value);
    EXPECT_EQ(bytesAt(picture, 3, 1), std::vector<int>({0, 0, 0}));
  }
  // The list holds exactly one rectangle, so the pixel writes asked for no repaint themselves; the
  // request comes when the region is done and covers it whole.
  done.regionDone(region, 0);
  EXPECT_EQ(target.rects, std::vector<Rect>({{1, 0, 3, 3}}));
  // The fragment list above draws on this region and hands its fragments back to it, so its block
  // has to end before the region is deleted.
  done.deleteOutputRegion(region);
}

TEST(GenericOutputRegion, FragmentsAreRecycledThroughTheFreeList) {
  GenericOutputRegion region(nullptr);
  LmUtils::ImageFragment *a = region.newFragment();
  LmUtils::ImageFragment *b = region.newFragment();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a, b);
  a->setValue(LmUtils::FRAGMENT_COLOR, Color(1.0f));
  a->setValue(LmUtils::FRAGMENT_TRANSPARENCY, Color(1.0f));
  // The link and the two values set above are leftovers on purpose: a recycled fragment must come
  // back without them.
  a->next = b;
  region.deleteFragment(a);
  region.deleteFragment(b);
  // Last in, first out; unlinked and reset with 0.
  EXPECT_EQ(region.newFragment(), b);
  LmUtils::ImageFragment *again = region.newFragment();
  EXPECT_EQ(again, a);
  EXPECT_EQ(again->next, nullptr);
  // Starting from -1 shows that getValue really wrote the zeros.
  Color c(-1.0f), t(-1.0f);
  again->getValue(LmUtils::FRAGMENT_COLOR, c);
  again->getValue(LmUtils::FRAGMENT_TRANSPARENCY, t);
  EXPECT_EQ(c, Color(0.0f));
  EXPECT_EQ(t, Color(0.0f));
  // A list on the region gives its fragments back on release; what the free
  // list holds at the end is deleted with the region.
  LmUtils::LayerFragmentList list(&region);
  list.getFragment(-2);
  list.getFragment(3);
  list.release();
  // The test still holds these two fragments. They go back now so that the region finds them on
  // its free list when it is destroyed.
  region.deleteFragment(again);
  region.deleteFragment(b);
}

// Squared distance of the mean colours against the single-precision value
// just above 0.01 (weight 1, counts 2 and 4): a difference d in red, equal
// green and blue means.
TEST(GenericOutputRegion, SamplesDifferJustAboveTheThreshold) {
  GenericOutputRegion region(nullptr);
  const float atThreshold = 0.1f;  // 0.1f squared rounds to the threshold itself
  // The next float after 0.1f is the smallest difference that must count, which pins the
  // comparison down to a strict "greater than" at the threshold.
  const float above = std::nextafter(atThreshold, 1.0f);
  struct Case {
    float d;
    int countA, countB;
    int expected;
  } cases[] = {{atThreshold, 2, 4, 0}, {above, 2, 4, 1}, {0.0f, 2, 4, 0}, {1.0f, 0, 4, 0}, {1.0f, 2, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.d);
    LmUtils::LayerFragmentList a(&region), b(&region);
    // A list without a main-layer fragment gets one.
    a.getFragment(-2)->setValue(LmUtils::FRAGMENT_COLOR, Color(2.0f * c.d, 0.2f, 0.4f));
    // Dividing by the counts leaves a difference in red alone: red is 2d / 2 = d against 0, green
    // 0.2 / 2 = 0.4 / 4 = 0.1, blue 0.4 / 2 = 0.8 / 4 = 0.2. A count of 0 on either side answers
    // 0, even for d = 1.
    b.getFragment(-2)->setValue(LmUtils::FRAGMENT_COLOR, Color(0.0f, 0.4f, 0.8f));
    EXPECT_EQ(region.compareSamples(&a, c.countA, &b, c.countB, 1.0f), c.expected);
  }
  LmUtils::LayerFragmentList a(&region), empty(&region);
  a.getFragment(-2)->setValue(LmUtils::FRAGMENT_COLOR, Color(2.0f * above, 0.2f, 0.4f));
  // The empty list receives a black main fragment, so the means differ by about 0.1, 0.1 and 0.2.
  // Squared and summed that is about 0.06, well above 0.01.
  EXPECT_EQ(region.compareSamples(&a, 2, &empty, 4, 1.0f), 1);
  EXPECT_NE(empty.findFragment(-2), nullptr);
  // The weight scales the distance.
  EXPECT_EQ(region.compareSamples(&a, 2, &empty, 4, 0.1f), 0);
}

// ---------------------------------------------------------------------------
// Fragments

GenericFragment fragment(const Color &color, const Color &background, const Color &transparency) {
  GenericFragment f;
  f.color = color;
  f.background = background;
  f.transparency = transparency;
  return f;
}

// With compose set, the other fragment lies behind and is dimmed by this one's transparency: 0.1 +
// 1.0 * 0.5 = 0.6, and the transparencies multiply to 0.25. The weight of 9 is there to show that
// it is ignored. Without compose, each field adds the other's value times the weight, per
// component: 0.1 + 2.0 * 0.25 = 0.6 in green.
TEST(GenericFragment, ComposeAndWeightedAdd) {
  struct Case {
    const char *what;
    GenericFragment self, other;
    Color weight;
    int compose;
    Color color, background, transparency;
  } cases[] = {
      {"behind a half-transparent fragment", fragment(Color(0.1f), Color(0.0f), Color(0.5f)),
       fragment(Color(1.0f), Color(0.4f, 0.2f, 0.0f), Color(0.5f)), Color(9.0f), 1, Color(0.6f),
       Color(0.2f, 0.1f, 0.0f), Color(0.25f)},
      {"behind per-component transparency", fragment(Color(0.0f), Color(0.0f), Color(1.0f, 0.5f, 0.0f)),
       fragment(Color(0.8f), Color(0.0f), Color(0.0f, 1.0f, 1.0f)), Color(9.0f), 1, Color(0.8f, 0.4f, 0.0f),
       Color(0.0f), Color(0.0f, 0.5f, 0.0f)},
      {"weighted sum", fragment(Color(0.1f), Color(0.2f), Color(0.3f)),
       fragment(Color(1.0f, 2.0f, 4.0f), Color(1.0f), Color(0.5f)), Color(0.5f, 0.25f, 0.125f), 0,
       Color(0.6f, 0.6f, 0.6f), Color(0.7f, 0.45f, 0.325f), Color(0.55f, 0.425f, 0.3625f)},
  };
  // The cases are not const because add changes the fragment in place.
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.self.add(&c.other, c.weight, c.compose);
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(c.self.color[k], c.color[k]) << k;
      EXPECT_FLOAT_EQ(c.self.background[k], c.background[k]) << k;
      EXPECT_FLOAT_EQ(c.self.transparency[k], c.transparency[k]) << k;
    }
  }
  GenericFragment f = fragment(Color(0.5f), Color(0.5f), Color(0.5f));
  // A null fragment adds nothing, so all fields are still 0.5 when scale multiplies each of them
  // by component: 0.5 * 2.0 = 1.0 in red.
  f.add(nullptr, Color(1.0f), 0);
  EXPECT_EQ(f.color, Color(0.5f));
  f.scale(Color(2.0f, 0.5f, 0.0f));
  EXPECT_EQ(f.color, Color(1.0f, 0.25f, 0.0f));
  EXPECT_EQ(f.background, Color(1.0f, 0.25f, 0.0f));
  EXPECT_EQ(f.transparency, Color(1.0f, 0.25f, 0.0f));
}

TEST(GenericFragment, ValueAndChannelKinds) {
  GenericFragment f = fragment(Color(0.1f), Color(0.2f), Color(0.3f));
  struct Case {
    int kind;
    bool kept;
    Color stored;
  } cases[] = {{LmUtils::FRAGMENT_COLOR, true, Color(0.1f)},
               {LmUtils::FRAGMENT_ALPHA, false, Color()},
               {LmUtils::FRAGMENT_TRANSPARENCY, true, Color(0.3f)},
               {LmUtils::FRAGMENT_BACKGROUND, true, Color(0.2f)},
               {5, false, Color()},
               {0, false, Color()}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    // The value -7 survives when a kind is not kept, which tells "left alone" from "answered with
    // black".
    Color out(-7.0f);
    f.getValue(c.kind, out);
    EXPECT_EQ(out, c.kept ? c.stored : Color(-7.0f));
    // No kind hands out an address, not even the kept ones, so callers have to go through getValue
    // and setValue.
    EXPECT_EQ(f.getValueAddress(c.kind), nullptr);
  }
  f.setValue(LmUtils::FRAGMENT_ALPHA, Color(0.9f));
  f.setValue(5, Color(0.9f));
  EXPECT_EQ(f.color, Color(0.1f));
  EXPECT_EQ(f.background, Color(0.2f));
  EXPECT_EQ(f.transparency, Color(0.3f));
  f.setValue(LmUtils::FRAGMENT_BACKGROUND, Color(0.8f));
  EXPECT_EQ(f.background, Color(0.8f));

  // Channel colours: kind 1 is the colour, others leave everything alone.
  Color out(-7.0f);
  f.getChannelColor(2, out);
  EXPECT_EQ(out, Color(-7.0f));
  f.getChannelColor(LmUtils::FRAGMENT_COLOR, out);
  EXPECT_EQ(out, Color(0.1f));
  f.setChannelColor(4, Color(0.5f));
  EXPECT_EQ(f.background, Color(0.8f));
  f.setChannelColor(LmUtils::FRAGMENT_COLOR, Color(0.5f));
  EXPECT_EQ(f.color, Color(0.5f));
  EXPECT_EQ(f.getChannelAddress(LmUtils::FRAGMENT_COLOR), nullptr);

  // The argument picks the transparency: 1 resets to fully transparent, 0 to opaque. Colour and
  // background become black in the first case as well.
  f.reset(1);
  EXPECT_EQ(f.color, Color(0.0f));
  EXPECT_EQ(f.background, Color(0.0f));
  EXPECT_EQ(f.transparency, Color(1.0f));
  f.reset(0);
  EXPECT_EQ(f.transparency, Color(0.0f));
}

// Opacity is limited per component before the mean is taken. A transparency of 2, 0, 0 counts as
// opacities 0, 1, 1 and gives 2/3; taking 1 minus the plain mean would give 1/3.
TEST(GenericFragment, AlphaIsTheMeanOpacity) {
  struct Case {
    Color transparency;
    float alpha;
  } cases[] = {{Color(0.0f, 0.5f, 1.0f), 0.5f}, {Color(2.0f, 0.0f, 0.0f), 2.0f / 3.0f}, {Color(1.0f), 0.0f}};
  for (const Case &c : cases) {
    GenericFragment f = fragment(Color(0.3f, 0.2f, 0.1f), Color(0.9f), c.transparency);
    const AColor a = f.getAColor();
    // The colour comes back as stored, neither multiplied by alpha nor mixed with the background
    // of 0.9.
    EXPECT_EQ(a.color, Color(0.3f, 0.2f, 0.1f));
    EXPECT_FLOAT_EQ(a.alpha, c.alpha);
  }
}

// Doubles every colour; maps the background when asked to.
class DoublingMapper : public LmUtils::ColorMapper {
 public:
  explicit DoublingMapper(int background) : background_(background) {}
  // The position is noted so that a test can see which coordinates mapColors passes on.
  Color *map(Color &result, const Color &color, double x, double y, int) override {
    result = color * 2.0f;
    lastX = x;
    lastY = y;
    return &result;
  }
  int affectsBackground() override { return background_; }
  double lastX = -1, lastY = -1;

 private:
  int background_;
};

TEST(GenericFragment, ColourMappingWorksOnTheOpaquePart) {
  struct Case {
    const char *what;
    int mapsBackground;
    GenericFragment f;
    Color color, background;
  } cases[] = {
      {"fully transparent keeps its colour", 1, fragment(Color(0.3f), Color(0.4f), Color(1.0f)), Color(0.3f),
       Color(0.8f)},
      {"opaque", 1, fragment(Color(0.3f), Color(0.4f), Color(0.0f)), Color(0.6f), Color(0.4f)},
      {"half transparent", 0, fragment(Color(0.25f), Color(0.4f), Color(0.5f)), Color(0.5f), Color(0.4f)},
      {"transparent in red only", 0, fragment(Color(0.0f, 0.2f, 0.1f), Color(0.0f), Color(1.0f, 0.0f, 0.0f)),
       Color(0.0f, 0.4f, 0.2f), Color(0.0f)},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    DoublingMapper mapper(c.mapsBackground);
    // A fully transparent fragment has no opaque part, so its colour stays 0.3 while the
    // background doubles to 0.8. The opaque one is the reverse: colour 0.6, and the background
    // stays 0.4 although the mapper asks for it. In the last case red has opacity 0, where a
    // division by it would show up as NaN.
    c.f.mapColors(&mapper, 0, 3.5, 7.5);
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(c.f.color[k], c.color[k]) << k;
      EXPECT_FLOAT_EQ(c.f.background[k], c.background[k]) << k;
    }
  }
  DoublingMapper mapper(0);
  GenericFragment f = fragment(Color(0.3f), Color(0.4f), Color(0.0f));
  f.mapColors(&mapper, 0, 3.5, 7.5);
  EXPECT_EQ(mapper.lastX, 3.5);
  EXPECT_EQ(mapper.lastY, 7.5);
  // A null mapper leaves the fragment alone: the colour is still the 0.6 of the call before, not
  // doubled again.
  f.mapColors(nullptr, 0, 0.0, 0.0);
  EXPECT_EQ(f.color, Color(0.6f));
}

}  // namespace
