// The irradiance map object: its parameters, lookups, enumeration, merge and
// file operations through the map.
#include "sdk/irrmap/irradiancemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image_testdir.h"
#include "lumo/context.h"
#include "sdk/irrmap/irrmapfile.h"

using namespace LmUtils;

namespace {

// The index goes into the spare word, which the recorder below reads back, so a test can tell
// samples and their order apart. The second coordinate wraps at 7: sample 9 gets x = 9 and y = 2.
IrradianceSample numbered(int i) {
  IrradianceSample s{};
  s.position[0] = float(i);
  s.position[1] = float(i % 7);
  s.normal[2] = 1;
  s.radius = 0.5f;
  s.spare = uint32_t(i);
  return s;
}

// Owns a map made by the exported factory.
struct MapHandle {
  IrradianceMap *map = newDefaultIrradianceMap();
  ~MapHandle() { deleteDefaultIrradianceMap(map); }
  IrradianceMap *operator->() { return map; }
  // The samples get the numbers from, from + 1 and so on: fill(3, 100) adds 100, 101 and 102.
  void fill(int n, int from = 0) {
    for (int i = 0; i < n; ++i) map->addSample(numbered(from + i));
  }
};

// Records the spare word of every visited sample; returns 0 on call `stopAt`.
class Recorder : public SampleCallback {
 public:
  // The default of -1 can never equal a count of visited samples, so such a recorder lets the
  // enumeration run to its end.
  explicit Recorder(int stopAt = -1) : stopAt_(stopAt) {}
  // The sample is recorded before the count is compared, so with stopAt 2 the sample that ends the
  // enumeration is still in the list.
  int visit(const IrradianceSample &s) override {
    seen.push_back(int(s.spare));
    return int(seen.size()) == stopAt_ ? 0 : 1;
  }
  std::vector<int> seen;

 private:
  int stopAt_;
};

std::vector<int> contents(IrradianceMap &map) {
  Recorder r;
  map.enumerate(0, &r);
  return r.seen;
}

// Half open: range(100, 103) gives 100, 101, 102.
std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

TEST(IrradianceMap, NewMapHoldsTheDefaultWords) {
  MapHandle m;
  ASSERT_NE(m.map, nullptr);
  EXPECT_EQ(m->enumerate(0, nullptr), 0);
  // The 17 stored words, read as bytes so that the layout is checked too.
  const struct {
    // Tells how the four bytes are to be read. A double holds the small integers exactly, and 0.16
    // is narrowed to float before the comparison, so exact equality is right for both kinds.
    bool isFloat;
    double value;
  } words[17] = {{true, 0.16}, {true, 0.5}, {true, 0.1}, {true, 0.8}, {false, 0}, {false, 20},
                 {false, 15},  {false, 1},  {false, 1},  {false, 0},  {false, 3}, {false, 1},
                 {false, 0},   {false, 1},  {false, -3}, {false, 0},  {false, 0}};
  const auto *bytes = reinterpret_cast<const unsigned char *>(m->getParameters());
  for (int w = 0; w < 17; ++w) {
    if (words[w].isFloat) {
      float f;
      std::memcpy(&f, bytes + 4 * w, 4);
      EXPECT_EQ(f, float(words[w].value)) << "word " << w;
    } else {
      int32_t i;
      std::memcpy(&i, bytes + 4 * w, 4);
      EXPECT_EQ(i, int32_t(words[w].value)) << "word " << w;
    }
  }
  deleteDefaultIrradianceMap(nullptr);  // ignored
}

TEST(IrradianceMap, SetParametersDerivesItsWords) {
  MapHandle m;
  m->setParameters(IrradianceMapParams(), 0);
  // This pointer is fetched once and read again after later setParameters calls, so the test also
  // relies on the map keeping its parameters in one place.
  const IrradianceMapParams *p = m->getParameters();
  EXPECT_NEAR(p->word0, 0.0019679, 1e-7);
  EXPECT_EQ(p->word1, 0.5f);
  EXPECT_NEAR(p->word2, 0.81283, 1e-5);
  // A rate scale is two to the power of minus the rate, so 8 belongs to a rate of -3 and 1 to a
  // rate of 0.
  EXPECT_EQ(p->minRateScale, 8.0f);
  EXPECT_EQ(p->maxRateScale, 1.0f);
  EXPECT_EQ(p->interpSamples, 20);

  // Passing the live record back derives once more.
  m->setParameters(*p, 1);
  // The argument was the map's own record, so input and output share memory here. word0 falls from
  // about 0.002 to 6.3e-10 because the derivation starts from a value already derived, while word1
  // stays at 0.5.
  EXPECT_NEAR(p->word0, 6.3e-10, 0.05e-10);
  EXPECT_EQ(p->word1, 0.5f);
  EXPECT_NEAR(p->word2, 0.98152, 1e-5);

  // The rate scales are exact powers of two over the settings' range.
  const struct {
    int rate;
    float scale;
  } rates[] = {{-30, 1073741824.0f}, {-4, 16.0f}, {0, 1.0f}, {1, 0.5f}, {30, 1.0f / 1073741824.0f}};
  for (const auto &r : rates) {
    // Minimum and maximum get opposite rates, so one row checks both directions: -4 must give 16
    // for the minimum and 1/16 for the maximum.
    IrradianceMapParams q;
    q.minRate = r.rate;
    q.maxRate = -r.rate;
    q.minRateScale = q.maxRateScale = -1;  // copied, then overwritten
    m->setParameters(q, 0);
    EXPECT_EQ(p->minRateScale, r.scale) << r.rate;
    EXPECT_EQ(p->maxRateScale, 1.0f / r.scale) << r.rate;
  }
}

TEST(IrradianceMap, LockingSwitchFollowsTheParameters) {
  DefaultIrradianceMap map;
  IrradianceMapParams p;
  p.lockingOn = 0;
  map.setParameters(p, 0);
  EXPECT_EQ(map.store().lockingOn(), 0);
  // With locking off the append must still work and be counted.
  map.addSample(numbered(1));
  EXPECT_EQ(map.sampleCount(), 1);
  p.lockingOn = 1;
  map.setParameters(p, 0);
  EXPECT_EQ(map.store().lockingOn(), 1);
}

TEST(IrradianceMap, LookupsAnswerBlack) {
  MapHandle m;
  LumoContext rc;
  const Vector p(1, 2, 3), n(0, 0, 1);
  // An odd starting value shows whether the call writes to it: it must still be 77 afterwards.
  int found = 77;
  // The first round asks an empty map, the second one with 50 samples and a finished final pass.
  // Both must answer black.
  for (int filled = 0; filled < 2; ++filled) {
    EXPECT_EQ(m->lookupColor(rc, p, n, 0), Color(0, 0, 0));
    EXPECT_EQ(m->lookupColorEx(rc, p, n, 0, &found), Color(0, 0, 0));
    EXPECT_EQ(found, 77);
    m.fill(50);
    m->finishPass(IrradianceMap::kFinalPass);
  }
}

TEST(IrradianceMap, Enumerate) {
  MapHandle m;
  m.fill(3);
  // Without a callback: count - start, negative past the end.
  EXPECT_EQ(m->enumerate(0, nullptr), 3);
  EXPECT_EQ(m->enumerate(1, nullptr), 2);
  EXPECT_EQ(m->enumerate(5, nullptr), -2);

  Recorder stopsAtSecond(2);
  // The returned count includes the sample whose visit answered 0.
  EXPECT_EQ(m->enumerate(0, &stopsAtSecond), 2);
  EXPECT_EQ(stopsAtSecond.seen, (std::vector<int>{0, 1}));

  // With a callback, a start at the end, past it or below zero visits nothing and answers 0,
  // unlike the call without a callback, which answers -2 for a start of 5 over 3 samples.
  for (int start : {3, 4, -1}) {
    Recorder none;
    EXPECT_EQ(m->enumerate(start, &none), 0) << start;
    EXPECT_TRUE(none.seen.empty());
  }
  Recorder fromOne;
  EXPECT_EQ(m->enumerate(1, &fromOne), 2);
  EXPECT_EQ(fromOne.seen, (std::vector<int>{1, 2}));
}

TEST(IrradianceMap, EnumerateStartsInTheRightBlock) {
  MapHandle m;
  m.fill(20003);
  Recorder r;
  EXPECT_EQ(m->enumerate(20001, &r), 2);
  EXPECT_EQ(r.seen, (std::vector<int>{20001, 20002}));
  Recorder last;
  // Samples 19999 to 20002 are four, so this visit must carry on across 20000, while the one
  // before starts beyond it.
  EXPECT_EQ(m->enumerate(19999, &last), 4);
  EXPECT_EQ(last.seen.front(), 19999);
}

TEST(IrradianceMap, MergeAppendsTheOtherMapsSamples) {
  MapHandle a, b, empty;
  a.fill(4);
  b.fill(3, 100);
  EXPECT_EQ(a->merge(*empty.map), 0);
  EXPECT_EQ(contents(*a.map), range(0, 4));
  EXPECT_EQ(a->merge(*b.map), 0);
  std::vector<int> want = range(0, 4);
  for (int i : range(100, 103)) want.push_back(i);
  EXPECT_EQ(contents(*a.map), want);
  EXPECT_EQ(contents(*b.map), range(100, 103));
  // The same samples again: doubled, nothing removed.
  EXPECT_EQ(a->merge(*b.map), 0);
  EXPECT_EQ(a->enumerate(0, nullptr), 10);
  // A map merged into itself doubles instead of meeting its own appends.
  EXPECT_EQ(b->merge(*b.map), 0);
  std::vector<int> twice = range(100, 103);
  for (int i : range(100, 103)) twice.push_back(i);
  EXPECT_EQ(contents(*b.map), twice);
}

TEST(IrradianceMap, ClearEmptiesTheMapAndTheTree) {
  DefaultIrradianceMap map;
  for (int i = 0; i < 10; ++i) map.addSample(numbered(i));
  map.finishPass(IrradianceMap::kFinalPass);
  // Without a tree at this point, the null check after clear() would prove nothing.
  ASSERT_NE(map.store().root(), nullptr);
  map.clear();
  EXPECT_EQ(map.sampleCount(), 0);
  EXPECT_EQ(map.store().root(), nullptr);
  // A cleared map must take samples again, and the exact list shows that none of the old ten is
  // left.
  map.addSample(numbered(5));
  EXPECT_EQ(contents(map), std::vector<int>{5});
}

TEST(IrradianceMap, LoadRunsTheFinalPassOnlyWhenAsked) {
  ImageTest::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::vector<float> radii;
  for (int rebuild : {0, 1}) {
    MapHandle src;
    for (int i = 0; i < 4; ++i) {
      IrradianceSample s = numbered(i);
      // numbered() would give y = i; with y at 0 the four samples lie on the x axis, one unit
      // apart.
      s.position[1] = 0;
      s.radius = 9;
      src->addSample(s);
    }
    const std::string file = dir.file("line.lmmap");
    ASSERT_EQ(src->save(file.c_str()), 0);
    MapHandle dst;
    IrradianceMapParams p;
    // Set before the load, because the final pass runs inside it when rebuild is 1.
    p.interpSamples = 2;
    dst->setParameters(p, 0);
    dst.fill(2, 50);  // replaced by the load
    ASSERT_EQ(dst->load(file.c_str(), rebuild), 0);
    struct Radii : SampleCallback {
      std::vector<float> r;
      int visit(const IrradianceSample &s) override {
        r.push_back(s.radius);
        return 1;
      }
    } radii;
    dst->enumerate(0, &radii);
    // The saved radius of 9 must come back untouched without the rebuild, and the final pass must
    // bring it to 0.5 on all four samples. The length of 4 also shows that the two earlier samples
    // are gone.
    EXPECT_EQ(radii.r, std::vector<float>(4, rebuild ? 0.5f : 9.0f)) << rebuild;
  }
  MapHandle m;
  EXPECT_EQ(m->load(dir.file("missing.lmmap").c_str(), 1), kIrrMapOpenError);
  EXPECT_STREQ(m->errorText(kIrrMapOpenError), IrradianceMapFile::errorText(kIrrMapOpenError));
  EXPECT_STREQ(m->errorText(1), "Unknown error");
}

}  // namespace
