// The host's exclusion tables (growth, keys, the no-exclusion flag) and the
// environment slot rule.
#include "lumo/environment.h"

#include <gtest/gtest.h>

#include "lumo/shade.h"

using namespace LmUtils;

namespace {

// Supplies one table per render thread of the test and frees them itself. The destructor goes
// through `t`, not `tables`, so it still works when a test has set `tables` to null.
class Host : public ObjectExclusionHost {
 public:
  ObjectExclusionTable t[2];
  Host() {
    tables = t;
    numTables = 2;
  }
  ~Host() override {
    freeExclusionTable(t[0]);
    freeExclusionTable(t[1]);
  }
  PluginBase *getPlugin() override { return nullptr; }
  void renderBegin(LumoRenderer *) override {}
  void renderEnd(LumoRenderer *) override {}
  void frameBegin(LumoRenderer *) override {}
  void frameEnd(LumoRenderer *) override {}
};

// A stand-alone object whose address is compared with what the tables return.
class Ex : public ObjectExclusionInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  int isExcluded(LumoContext &, PluginBase *) override { return 0; }
  void shadeExcluded(LumoContext &, PluginBase *) override {}
  int shortCircuit(LumoContext &) override { return 0; }
};

}  // namespace

TEST(ExclusionTable, GrowsInStepsOf30AndKeepsEntries) {
  ObjectExclusionTable t;
  // The second argument is an index, and the count becomes that index + 2: 0 gives 2, 29 gives 31.
  // The capacity rises in multiples of 30, so 31 entries need 60.
  ASSERT_TRUE(growExclusionTable(t, 0));
  EXPECT_EQ(t.count, 2);
  EXPECT_EQ(t.capacity, 30);
  Ex ex;
  t.entries[1].key = 7;
  t.entries[1].exclusion = &ex;
  ASSERT_TRUE(growExclusionTable(t, 29));
  EXPECT_EQ(t.count, 31);
  EXPECT_EQ(t.capacity, 60);
  EXPECT_EQ(t.entries[1].key, 7u);
  EXPECT_EQ(t.entries[1].exclusion, &ex);
  // Slots gained by growing must be empty, or a lookup could read a stray key or pointer.
  EXPECT_EQ(t.entries[30].key, 0u);
  EXPECT_EQ(t.entries[30].exclusion, nullptr);
  ASSERT_TRUE(growExclusionTable(t, 3));  // short of the count: unchanged
  EXPECT_EQ(t.count, 31);
  EXPECT_FALSE(growExclusionTable(t, -1));
  freeExclusionTable(t);
  EXPECT_EQ(t.entries, nullptr);
  EXPECT_EQ(t.count, 0);
}

TEST(ExclusionTable, EntriesAreKeyedByThreadDepthAndRayId) {
  ShadingCore core;
  // Two threads match the two tables of Host; the contexts below come from thread 0 and thread 1.
  core.setNumThreads(2);
  Host host;
  Ex ex;
  LumoContext *a = core.getThreadData(0)->newContext();
  LumoContext *b = core.getThreadData(1)->newContext();
  a->setRay(0, 0, Ray(Vector(0, 0, 0), Vector(0, 0, 1)), 0, 0, 0, 1e18, nullptr, Color(1.0f));
  b->setRay(0, 0, Ray(Vector(0, 0, 0), Vector(0, 0, 1)), 0, 0, 0, 1e18, nullptr, Color(1.0f));
  a->rayDepth = 3;
  ASSERT_TRUE(host.setEntry(*a, &ex));
  // Depth 3 is used as the index, so the count is 3 + 2 = 5, and the other thread's table stays
  // unallocated in length.
  EXPECT_EQ(host.t[0].count, 5);
  EXPECT_EQ(host.t[1].count, 0);
  EXPECT_EQ(host.findEntry(*a), &ex);
  b->rayDepth = 3;
  EXPECT_EQ(host.findEntry(*b), nullptr);  // another thread's table
  a->rayDepth = 2;
  EXPECT_EQ(host.findEntry(*a), nullptr);  // another depth
  a->rayDepth = 3;
  a->rayId += 2;
  EXPECT_EQ(host.findEntry(*a), nullptr);  // another ray
  // Clearing, and the flag that keeps a context out of exclusion.
  a->rayId -= 2;
  // Storing null clears the entry for this ray.
  ASSERT_TRUE(host.setEntry(*a, nullptr));
  EXPECT_EQ(host.findEntry(*a), nullptr);
  a->rayFlags = RAYFLAG_NO_EXCLUSION;
  // The call reports success but stores nothing. The flag is taken off again before the lookup, so
  // that the lookup itself isn't what hides an entry.
  ASSERT_TRUE(host.setEntry(*a, &ex));
  a->rayFlags = 0;
  EXPECT_EQ(host.findEntry(*a), nullptr);
  // No tables: nothing.
  host.tables = nullptr;
  // A host without tables also reports success, so a true result doesn't prove that an entry was
  // stored.
  EXPECT_TRUE(host.setEntry(*a, &ex));
  EXPECT_EQ(host.findEntry(*a), nullptr);
  host.tables = host.t;
  a->releaseContext();
  b->releaseContext();
}

TEST(EnvironmentSlots, GIThenReflectionThenRefractionThenBackground) {
  EXPECT_EQ(environmentSlot(0), SequenceDataBgMap::kBackground);
  // Flags outside GI, reflection and refraction don't affect the choice.
  EXPECT_EQ(environmentSlot(RAYFLAG_COLOR | RAYFLAG_SHADOW), SequenceDataBgMap::kBackground);
  EXPECT_EQ(environmentSlot(RAYFLAG_REFRACT), SequenceDataBgMap::kRefraction);
  // With several flags set the earlier one in the test's name wins: reflection beats refraction
  // here, and GI beats reflection below.
  EXPECT_EQ(environmentSlot(RAYFLAG_REFRACT | RAYFLAG_REFLECT), SequenceDataBgMap::kReflection);
  EXPECT_EQ(environmentSlot(RAYFLAG_REFLECT | RAYFLAG_GI), SequenceDataBgMap::kGI);
}
