// The settings lookup: the pairs of its list are in the host's pair table
// during a frame and map to no plug-in after it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lumo/framedata.h"
#include "lumo/hostinterfaces.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;
using TavLumoCore::PluginLookupTable;

namespace {

// A sequence data that also answers the pair table.
class PairSequenceData : public TestSequenceData {
 public:
  // Only the pair-table request is answered here; other ids go to the base class, so the rest of
  // the host behaves as in other tests.
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_PLUGIN_LOOKUP_HOST)) return &table;
    return TestSequenceData::getInterface(id);
  }
  PluginLookupTable table;
};

// A (name, plug-in) pair list as the host hands it over.
class PairList : public LumoPluginParameter {
 public:
  explicit PairList(std::vector<std::pair<std::string, PluginBase *>> pairs) : pairs_(std::move(pairs)) {}
  PluginInterface *getInterface(InterfaceID) override { return nullptr; }
  const char *getName() override { return "lookup_pair_list"; }
  // The count depends on the position: at the top level it is the number of pairs, and inside an
  // entered pair it is 2, the name and the plug-in.
  int getCount(double) override { return current_ < 0 ? int(pairs_.size()) : 2; }
  // An index outside the list returns 0 and leaves the current position unchanged.
  int enterElement(int index) override {
    if (index < 0 || index >= int(pairs_.size())) return 0;
    current_ = index;
    return 1;
  }
  void leaveElement(int) override { current_ = -1; }
  // Slot 0 of an entered pair holds the name and slot 1 the plug-in; a request for the other slot,
  // or one made at the top level, yields null.
  const char *getString(int index, double) override {
    return current_ >= 0 && index == 0 ? pairs_[size_t(current_)].first.c_str() : nullptr;
  }
  PluginBase *getPluginValue(int index, double, int *) override {
    return current_ >= 0 && index == 1 ? pairs_[size_t(current_)].second : nullptr;
  }
  int getType(int, double) override { return kParamTypeList; }

 private:
  // The plug-in pointers are borrowed from the kit; this list does not delete them.
  std::vector<std::pair<std::string, PluginBase *>> pairs_;
  // Index of the entered pair, or -1 while at the top level.
  int current_ = -1;
};

class Lookup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kit.load("SettingsPluginLookup"));
    ASSERT_TRUE(kit.loadTestPlugins());
    lookup = kit.create("SettingsPluginLookup");
    ASSERT_NE(lookup, nullptr);
    settings = static_cast<RenderSettingsInterface *>(Kit::pluginOf(lookup)->getInterface(EXT_RENDER_SETTINGS));
    // Two instances of one type, so the lookups below can tell them apart by address alone.
    a = Kit::pluginOf(kit.create("TestTexture"));
    b = Kit::pluginOf(kit.create("TestTexture"));
  }
  Kit kit;
  LumoPluginInterface *lookup = nullptr;
  RenderSettingsInterface *settings = nullptr;
  PluginBase *a = nullptr, *b = nullptr;
};

TEST_F(Lookup, LibraryAndType) {
  PluginLibDesc *lib = kit.library("SettingsPluginLookup");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "SettingsPluginLookup");
  // Enumerating with a null callback still returns the number of types.
  EXPECT_EQ(lib->enumPluginDescs(nullptr), 1);
  PluginDesc *desc = Kit::pluginOf(lookup)->getPluginDesc();
  EXPECT_EQ(desc->getPluginID(), (PluginID(46) << 32) | 0xBB5F9E50ull);
  EXPECT_EQ(desc->supportsInterface(EXT_RENDER_SETTINGS), 1);
}

TEST_F(Lookup, PairsLiveForAFrameAndNamesCompareWithoutCase) {
  kit.setParam(lookup, new PairList({{"Key", a}, {"other", b}, {"KEY", b}}));
  PairSequenceData sd;
  // Outside a render nothing happens: no table yet.
  LumoFrameData fd;
  // The set-up of the sequence is what hands over sd, so a frame set up before it has no table to
  // fill.
  settings->setupFrame(&fd);
  EXPECT_EQ(sd.table.getCount(), 0);

  settings->setupSequence(&sd);
  settings->setupFrame(&fd);
  // Three pairs leave two entries, since Key and KEY are one name and the later pair wins; that is
  // why "key" finds b and not a.
  EXPECT_EQ(sd.table.getCount(), 2) << "KEY overwrote Key";
  EXPECT_EQ(sd.table.findPlugin("key"), b);
  EXPECT_EQ(sd.table.findPlugin("OTHER"), b);

  // Frame end: every listed name maps to no plug-in.
  lookup->frameEnd(nullptr);
  // Frame end keeps the names but drops their plug-ins, so the count stays at 2 while both lookups
  // return null.
  EXPECT_EQ(sd.table.getCount(), 2) << "entries stay";
  EXPECT_EQ(sd.table.findPlugin("key"), nullptr);
  EXPECT_EQ(sd.table.findPlugin("other"), nullptr);
}

TEST_F(Lookup, WithoutAPairHostItWarnsOnceAndDoesNothing) {
  kit.setParam(lookup, new PairList({{"x", a}}));
  TestRender r(kit);
  // TestRender brings its own sequence data instead of PairSequenceData, so the request for a pair
  // table goes unanswered; the render must still succeed.
  ASSERT_EQ(r.render(4, 4), 1);
  EXPECT_EQ(r.progress.countWarnings("[SettingsPluginLookup]- no pair host is available"), 1);
}

}  // namespace
