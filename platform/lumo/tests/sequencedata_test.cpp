// The parameter block's texts and defaults, the output-channel table, the
// output options and the per-sample channel set.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "lumo/channels.h"
#include "lumo/framedata.h"
#include "lumo/sequencedata.h"

using namespace LmUtils;

namespace {
// Overrides getPlugin with null so that the base class can be created and tested without a plug-in
// behind it; Options does the same.
struct ChannelTable : SequenceDataOutputChannels {
  PluginBase *getPlugin() override { return nullptr; }
};
struct Options : SequenceDataOutputOptions {
  PluginBase *getPlugin() override { return nullptr; }
};
}  // namespace

TEST(SequenceParams, TextsAreOwnedAndNullIsNotEmpty) {
  LumoParams a;
  EXPECT_TRUE(a.irradianceMap.file.isNull());
  a.irradianceMap.file.set("map.irmap");
  // An empty text is a value that was set, unlike the null of a text never set. The copy below
  // must preserve that difference.
  a.lightCache.auto_save_file.set("");
  LumoParams b = a;
  ASSERT_NE(b.irradianceMap.file.get(), a.irradianceMap.file.get()) << "a copy has its own text";
  EXPECT_STREQ(b.irradianceMap.file.get(), "map.irmap");
  EXPECT_FALSE(b.lightCache.auto_save_file.isNull());
  EXPECT_STREQ(b.lightCache.auto_save_file.get(), "");
  // Clearing the source after the copy would leave b with a dangling or missing text if the two
  // shared storage.
  a.irradianceMap.file.clear();
  EXPECT_STREQ(b.irradianceMap.file.get(), "map.irmap");
  LumoParams &alias = b;
  // An assignment that released its own text before copying from the source would lose it here, as
  // both sides are the same object.
  b = alias;  // self-assignment keeps the text
  EXPECT_STREQ(b.irradianceMap.file.get(), "map.irmap");
  b.reset();
  EXPECT_TRUE(b.irradianceMap.file.isNull());
  EXPECT_TRUE(b.lightCache.auto_save_file.isNull());
}

// A default-constructed block is compared with literal values, so changing one of these defaults
// means changing its line here too.
TEST(SequenceParams, DefaultsOfTheSettingsTheCoreHonours) {
  const LumoParams p;
  EXPECT_EQ(p.filterOn, 0);
  EXPECT_EQ(p.imageSampler.type, 0);
  EXPECT_EQ(p.imageSampler.fixed_subdivs, 1);
  EXPECT_EQ(p.imageSampler.dmc_minSubdivs, 1);
  EXPECT_EQ(p.imageSampler.dmc_maxSubdivs, 4);
  EXPECT_FLOAT_EQ(p.imageSampler.dmc_threshold, 0.01f);
  EXPECT_EQ(p.imageSampler.subdivision_minRate, -1);
  EXPECT_EQ(p.imageSampler.subdivision_maxRate, 2);
  EXPECT_EQ(p.regions.xc, 48);
  EXPECT_EQ(p.regions.seqtype, 4);
  EXPECT_EQ(p.colorMapping.type, 0);
  EXPECT_EQ(p.colorMapping.affect_background, 1);
  EXPECT_FLOAT_EQ(p.colorMapping.gamma, 1.0f);
  EXPECT_EQ(p.options.mtl_transpMaxLevels, 50);
  EXPECT_FLOAT_EQ(p.caustics.search_distance, 1e18f);
  EXPECT_EQ(p.gi.secondary_engine, 2);
  // Compares two fields with each other, so the shared default may change as long as both change
  // together.
  EXPECT_EQ(p.motionBlur.subdivs, p.motionBlur.subdivs2);
}

TEST(SequenceData, OutputChannelTableGrowsInStepsOfItsGrowthStep) {
  ChannelTable t;
  std::vector<RegionChannelCallback *> fake(205);
  // Made-up, distinct addresses, such as 0x1CC0 for index 204. The table may store and compare
  // them but must not follow them, as no object exists there.
  for (size_t i = 0; i < fake.size(); ++i) fake[i] = reinterpret_cast<RegionChannelCallback *>(0x1000 + 16 * i);
  EXPECT_EQ(t.append(fake[0]), 0);
  EXPECT_EQ(t.append(fake[1]), 1);
  EXPECT_EQ(t.append(fake[2]), 2);
  // Three entries already reserve a whole step of 100.
  EXPECT_EQ(t.capacity, 100);
  for (size_t i = 3; i < fake.size(); ++i) t.append(fake[i]);
  EXPECT_EQ(t.getCount(), 205);
  // 205 entries need three steps: the 101st raises the capacity to 200 and the 201st to 300.
  EXPECT_EQ(t.capacity, 300);
  EXPECT_EQ(t.getChannel(204), fake[204]);
  // One past the last entry: the bound is the count of 205, not the capacity of 300, so an unused
  // slot is never handed out.
  EXPECT_EQ(t.getChannel(205), nullptr);
  t.clearChannels();
  EXPECT_EQ(t.getCount(), 0);
  EXPECT_EQ(t.capacity, 300) << "the storage stays";
}

TEST(SequenceData, OutputOptionsOwnTheirTextsAndFrames) {
  Options o;
  // Fresh options hold one frame, number 0, so a reader of frames[0] finds an entry without a
  // setFrames call.
  EXPECT_EQ(o.frameCount, 1);
  EXPECT_EQ(o.frames[0], 0);
  o.setImageFile("out.png");
  o.setImageDir(nullptr);
  EXPECT_STREQ(o.imageFile, "out.png");
  EXPECT_EQ(o.imageDir, nullptr);
  const int32_t frames[3] = {5, 7, 2};
  o.setFrames(3, frames);
  EXPECT_EQ(o.frameCount, 3);
  EXPECT_EQ(o.frames[2], 2);
  // An empty list falls back to a single frame; the count does not become 0.
  o.setFrames(0, nullptr);
  EXPECT_EQ(o.frameCount, 1);
}

TEST(SequenceData, ResetClearsTheSlotsAndKeepsNothingOfTheRender) {
  LumoSequenceData sd;
  sd.params.imageSampler.type = 2;
  sd.numThreads = 8;
  // A made-up address: reset has to drop the pointer without following or deleting it.
  sd.camera = reinterpret_cast<LumoCamera *>(0x10);
  sd.reset();
  EXPECT_EQ(sd.params.imageSampler.type, 0);
  EXPECT_EQ(sd.numThreads, 0);
  EXPECT_EQ(sd.camera, nullptr);
}

TEST(FrameData, ResetKeepsAttachedInterfaces) {
  class Extra : public PluginInterface {
   public:
    InterfaceID getInterfaceID() override { return 0x1234; }
    PluginBase *getPlugin() override { return nullptr; }
  } extra;
  LumoFrameData fd;
  fd.attachInterface(&extra, 0);
  fd.fov = 2.0f;
  fd.imgWidth = 33;
  fd.reset();
  // The default is pi/4, or 45 degrees in radians. The size returns to 0 in the same reset, while
  // the attachment checked below survives.
  EXPECT_FLOAT_EQ(fd.fov, 0.7853982f);
  EXPECT_EQ(fd.imgWidth, 0);
  EXPECT_EQ(fd.getInterface(0x1234), &extra);
  // Detached while both objects are alive, so fd no longer refers to extra when the test ends.
  fd.detachInterface(&extra);
}

TEST(RenderChannelSet, StoresByAliasAndAnswersByIndex) {
  RenderChannelSet set;
  // Two channels share the Background alias; one z-depth channel.
  set.setLayout({RENDER_ELEMENT_BACKGROUND, RENDER_ELEMENT_ZDEPTH, RENDER_ELEMENT_BACKGROUND}, {12, 4, 12});
  // Storing by alias writes each channel that has it, here indices 0 and 2, which is why both are
  // read back below.
  set.setColor(RENDER_ELEMENT_BACKGROUND, Color(1, 2, 3));
  set.setFloat(RENDER_ELEMENT_ZDEPTH, -5.0f);
  set.setColor(RENDER_ELEMENT_DIFFUSE, Color(9, 9, 9));  // no such channel: ignored
  Color c;
  ASSERT_EQ(set.getValue(0, &c), 1);
  EXPECT_EQ(c, Color(1, 2, 3));
  EXPECT_EQ(*set.getColor(2), Color(1, 2, 3));
  float z = 0;
  ASSERT_EQ(set.getValue(1, &z), 1);
  EXPECT_EQ(z, -5.0f);
  // The table has indices 0 to 2, so 3 is refused with 0 instead of being read.
  EXPECT_EQ(set.getValue(3, &z), 0);
  set.clearValues();
  // After a clear, getValue reports that nothing is stored, while getColor gives black for an
  // index in the table and null for one outside it. A caller that must tell black from unset needs
  // getValue.
  EXPECT_EQ(set.getValue(0, &c), 0);
  EXPECT_EQ(*set.getColor(0), Color(0, 0, 0)) << "an unset colour reads as zero";
  EXPECT_EQ(set.getColor(7), nullptr);
  set.notify(1);
  EXPECT_EQ(set.wasMissed(), 1);
}

// Each way of storing a value is forgotten by the next sample's clear,
// also after a sample that stored nothing (the clear skips a set with
// nothing stored).
TEST(RenderChannelSet, EachStoredValueIsForgottenByTheNextClear) {
  struct Case {
    const char *what;
    void (*store)(RenderChannelSet &);
  };
  // The lambdas capture nothing and so convert to plain function pointers. Each stores into
  // exactly one of the two channels, on which the sum of 1 below relies.
  const Case cases[] = {
      {"setValue", [](RenderChannelSet &s) { s.setFloat(RENDER_ELEMENT_ZDEPTH, -2.0f); }},
      {"setValueAt", [](RenderChannelSet &s) { const float z = -3.0f; s.setValueAt(1, &z); }},
      {"addColor", [](RenderChannelSet &s) { s.addColor(RENDER_ELEMENT_DIFFUSE, Color(1, 1, 1)); }},
  };
  RenderChannelSet set;
  set.setLayout({RENDER_ELEMENT_DIFFUSE, RENDER_ELEMENT_ZDEPTH}, {12, 4});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the set in the state where a clear has nothing to do. A store that failed to mark the
    // set as used would make the next clear skip it and leave the old value behind.
    set.clearValues();  // a sample that stored nothing
    c.store(set);
    float z = 0;
    Color col;
    EXPECT_EQ(set.getValue(0, &col) + set.getValue(1, &z), 1);
    set.clearValues();
    EXPECT_EQ(set.getValue(0, &col), 0);
    EXPECT_EQ(set.getValue(1, &z), 0);
    c.store(set);
    c.store(set);
    // Two additions of (1, 1, 1) after the clear give 2; a colour left over from before it would
    // give 3. The other two cases leave channel 0 unset and skip the check.
    if (set.getValue(0, &col)) EXPECT_EQ(col, Color(2, 2, 2)) << "a colour added twice after the clear";
  }
}

// A group of aliases asked at once answers as asking each of them: over
// layouts with aliases below the group, inside it, at its last bit, past
// it and far from it, and masks of single bits, of several and of none.
TEST(RenderChannelSet, AGroupOfAliasesIsAnyOfItsAliases) {
  // Bit i of a mask stands for alias first + i. From RENDER_ELEMENT_ATMOSPHERE, the alias 63 above
  // it is the last bit, while the one 64 above must not match: a 64-bit shift by 64 is undefined
  // and could wrap to bit 0. Aliases below the start must be left out as well.
  const std::vector<std::vector<int>> layouts = {
      {},
      {RENDER_ELEMENT_RGB, RENDER_ELEMENT_ALPHA},
      {RENDER_ELEMENT_DIFFUSE},
      {99, RENDER_ELEMENT_ATMOSPHERE + 63},
      {RENDER_ELEMENT_ATMOSPHERE + 64, -5, 1000, RENDER_ELEMENT_ATMOSPHERE - 1},
      {RENDER_ELEMENT_ZDEPTH, RENDER_ELEMENT_RAW_SHADOW, RENDER_ELEMENT_GI},
  };
  const uint64_t masks[] = {0,
                            1,
                            uint64_t(1) << 63,
                            (uint64_t(1) << (RENDER_ELEMENT_RAW_SHADOW - RENDER_ELEMENT_ATMOSPHERE)) | 2,
                            uint64_t(1) << (RENDER_ELEMENT_RGB - RENDER_ELEMENT_ATMOSPHERE),
                            ~uint64_t(0),
                            0x5555555555555555ull};
  for (const std::vector<int> &aliases : layouts) {
    RenderChannelSet set;
    set.setLayout(aliases, std::vector<int>(aliases.size(), 12));
    // The start values include 0 and -10, so negative aliases are covered too: from -10, alias -5
    // is bit 5, set in the full mask but not in 0x5555555555555555, which has the even bits.
    for (int first : {int(RENDER_ELEMENT_ATMOSPHERE), RENDER_ELEMENT_ATMOSPHERE + 1, 0, -10})
      for (uint64_t mask : masks) {
        // The reference answer asks for one alias at a time. An empty mask gives 0 whatever the
        // layout.
        int any = 0;
        for (int i = 0; i < 64; ++i)
          if ((mask >> i) & 1u) any |= set.hasChannel(first + i);
        EXPECT_EQ(set.hasChannelOf(first, mask), any) << "first " << first << " mask " << mask;
      }
  }
}

TEST(RenderChannelSet, StoresByIndexOnlyInsideTheTable) {
  // Two channels of one alias told apart by index (a material names each
  // by its channel plug-in's index); -1 (no plug-in) and an index past the
  // table store nothing.
  RenderChannelSet set;
  // The second list gives the value sizes in bytes: 12 for a colour's three floats, 4 for a single
  // float.
  set.setLayout({1000, 1000, RENDER_ELEMENT_ZDEPTH}, {12, 12, 4});
  const Color colour(0.25f, 0.5f, 0.75f);
  set.setValueAt(1, &colour);
  set.setValueAt(-1, &colour);
  set.setValueAt(3, &colour);
  Color c;
  // Channel 0 shares alias 1000 with channel 1 but stays unset, since storing by index reaches one
  // channel where storing by alias would fill both.
  EXPECT_EQ(set.getValue(0, &c), 0);
  ASSERT_EQ(set.getValue(1, &c), 1);
  EXPECT_EQ(c, colour);
  float z = 0;
  EXPECT_EQ(set.getValue(2, &z), 0);
  // A float channel takes its own size of the value.
  const float depth = -3.0f;
  // The pointer leads to one float, so the channel must copy 4 bytes; copying a colour's 12 would
  // read past depth.
  set.setValueAt(2, &depth);
  ASSERT_EQ(set.getValue(2, &z), 1);
  EXPECT_EQ(z, -3.0f);
}
