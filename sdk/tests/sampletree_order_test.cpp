// The neighbour searches and the compact index's search against their
// plainest form (sampletree_reference.h):
// the same results in the same heap order and the same reach, over clouds
// with ties, shared positions, filters that reject nearly everything and
// trees of no, one or two samples, in every build mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sampletree_reference.h"
#include "sampletree_testsupport.h"
#include "sdk/irrmap/sampleindex.h"
#include "sdk/irrmap/sampletree.h"

using namespace LmUtils;
using namespace TreeTest;

namespace {

struct Cloud {
  const char *name;
  std::function<void(SampleStore &, std::mt19937 &)> fill;
};

void unitNormal(std::mt19937 &rng, float n[3]) {
  std::uniform_real_distribution<float> unit(-1, 1);
  for (;;) {
    for (int a = 0; a < 3; ++a) n[a] = unit(rng);
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0.1f) {
      for (int a = 0; a < 3; ++a) n[a] /= len;
      return;
    }
  }
}

const std::vector<Cloud> &clouds() {
  static const std::vector<Cloud> list = {
      {"random cloud with twins", [](SampleStore &s, std::mt19937 &rng) { fillCloud(s, rng, 2000); }},
      // Integer positions and axis normals: distances tie all the time.
      {"integer grid",
       [](SampleStore &s, std::mt19937 &rng) {
         for (int x = 0; x < 12; ++x)
           for (int y = 0; y < 12; ++y)
             for (int z = 0; z < 3; ++z) {
               const int axis = int(rng() % 3);
               const float sign = (rng() % 2) ? 1.0f : -1.0f;
               IrradianceSample e = makeSample(float(x), float(y), float(z), axis == 0 ? sign : 0,
                                               axis == 1 ? sign : 0, axis == 2 ? sign : 0, int(rng() % 4));
               e.radius = float(rng() % 3);
               s.append(e);
             }
       }},
      {"one position",
       [](SampleStore &s, std::mt19937 &rng) {
         for (int i = 0; i < 300; ++i) {
           float n[3];
           unitNormal(rng, n);
           s.append(makeSample(1, 2, 3, n[0], n[1], n[2], int(rng() % 4)));
         }
       }},
      // One sample in twenty faces up and has level 0: strict filters
      // reject nearly everything.
      {"mostly rejected",
       [](SampleStore &s, std::mt19937 &rng) {
         std::uniform_real_distribution<float> pos(-10, 10);
         for (int i = 0; i < 1500; ++i) {
           const bool odd = i % 20 == 0;
           s.append(makeSample(pos(rng), pos(rng), pos(rng) * 0.3f, 0, 0, odd ? 1.0f : -1.0f, odd ? 0 : 1));
         }
       }},
      {"two samples",
       [](SampleStore &s, std::mt19937 &) {
         s.append(makeSample(0, 0, 0));
         s.append(makeSample(1, 0, 0, 1, 0, 0, 1));
       }},
      {"one sample", [](SampleStore &s, std::mt19937 &) { s.append(makeSample(0, 0, 0)); }},
      {"empty", [](SampleStore &, std::mt19937 &) {}},
  };
  return list;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The query and its results as one comparable record.
struct Outcome {
  int count, resultCount;
  float limit;
  std::vector<NeighbourResult> results;
};

Outcome run(NeighbourQuery q, const std::function<void(NeighbourQuery &)> &search) {
  std::vector<NeighbourResult> buffer(64);
  q.results = buffer.data();
  search(q);
  Outcome o{q.count, q.resultCount, q.limit, {}};
  for (int i = 0; i < q.resultCount; ++i) o.results.push_back(buffer[size_t(i)]);
  return o;
}

void expectSame(const Outcome &want, const Outcome &got, const std::string &where) {
  ASSERT_EQ(got.count, want.count) << where;
  ASSERT_EQ(got.resultCount, want.resultCount) << where;
  EXPECT_TRUE(sameBits(got.limit, want.limit)) << where << ": limit " << got.limit << " want " << want.limit;
  for (size_t i = 0; i < want.results.size(); ++i) {
    EXPECT_EQ(got.results[i].sample, want.results[i].sample) << where << " entry " << i;
    EXPECT_TRUE(sameBits(got.results[i].distance, want.results[i].distance)) << where << " entry " << i;
  }
}

NormalLevelTest randomTest(std::mt19937 &rng) {
  NormalLevelTest t{};
  unitNormal(rng, t.normal);
  if (rng() % 3 == 0) t.normal[0] = t.normal[1] = 0, t.normal[2] = 1;
  t.minNormalDot = std::uniform_real_distribution<float>(-0.5f, 0.999f)(rng);
  t.level = int(rng() % 4);
  t.anyLevel = rng() % 2 == 0;
  return t;
}

NeighbourFilter randomNeighbourFilter(std::mt19937 &rng) {
  NeighbourFilter f;
  unitNormal(rng, f.normal);
  std::copy(f.normal, f.normal + 3, f.direction);
  f.maxLevel = int(rng() % 4);
  f.minNormalDot = std::uniform_real_distribution<float>(-0.5f, 0.9f)(rng);
  return f;
}

// The test as a virtual filter, for the reference.
struct TestAsFilter final : CandidateFilter {
  NormalLevelTest test;
  bool accept(const IrradianceSample &s) const override { return test.accepts(s); }
};

NeighbourQuery randomQuery(std::mt19937 &rng, const std::vector<IrradianceSample *> &all, int trial) {
  std::uniform_real_distribution<float> pos(-11, 13);
  NeighbourQuery q{};
  for (int a = 0; a < 3; ++a) q.position[a] = pos(rng);
  if (trial % 5 == 0 && !all.empty()) {  // on a sample
    const IrradianceSample *on = all[rng() % all.size()];
    std::copy(on->position, on->position + 3, q.position);
  } else if (trial % 5 == 1) {  // on the integer lattice or halfway
    for (int a = 0; a < 3; ++a) q.position[a] = float(int(rng() % 24)) * 0.5f;
  }
  unitNormal(rng, q.normal);
  q.count = 1 + int(rng() % 40);
  q.normalWeight = float(trial % 3) * 0.5f;
  static const float kLimits[] = {1e18f, 1e18f, 1e18f, 4.0f, 0.25f, 0.0f, -1.0f, NAN, 1.0f};
  q.limit = kLimits[size_t(trial) % (sizeof kLimits / sizeof kLimits[0])];
  return q;
}

TEST(SampleTreeOrder, SearchesOfferTheSameSamplesInTheSameOrderAsThePlainWalk) {
  std::mt19937 rng(23);
  for (const Cloud &cloud : clouds()) {
    for (TreeBuildMode mode : {TreeBuildMode::Position, TreeBuildMode::Sphere, TreeBuildMode::Density}) {
      SampleStore store;
      cloud.fill(store, rng);
      SampleTree::rebuild(store, mode);
      const std::vector<IrradianceSample *> all = storeSamples(store);
      SampleTreeIndex index;
      index.build(store);
      EXPECT_EQ(index.covers(store), store.root() != nullptr) << cloud.name;
      for (int trial = 0; trial < 120; ++trial) {
        const NeighbourQuery q = randomQuery(rng, all, trial);
        const std::string where = std::string(cloud.name) + " mode " + std::to_string(int(mode)) + " trial " +
                                  std::to_string(trial);
        TestAsFilter byTest;
        byTest.test = randomTest(rng);
        const NeighbourFilter filter = randomNeighbourFilter(rng);

        expectSame(run(q, [&](NeighbourQuery &r) { refFindNearest(store, r, [](const IrradianceSample &) { return true; }); }),
                   run(q, [&](NeighbourQuery &r) { SampleTree::findNearest(store, r, nullptr); }), where + " plain");
        expectSame(run(q, [&](NeighbourQuery &r) { refFindNearest(store, r, [&](const IrradianceSample &s) { return filter.accept(s); }); }),
                   run(q, [&](NeighbourQuery &r) { SampleTree::findNearest(store, r, &filter); }), where + " filter");
        expectSame(run(q, [&](NeighbourQuery &r) { refFindNearest(store, r, [&](const IrradianceSample &s) { return byTest.accept(s); }); }),
                   run(q, [&](NeighbourQuery &r) { SampleTree::findNearest(store, r, byTest.test); }), where + " test");
        expectSame(run(q, [&](NeighbourQuery &r) { refFindNearest(store, r, [&](const IrradianceSample &s) { return byTest.accept(s); }); }),
                   run(q, [&](NeighbourQuery &r) { index.findNearest(store, r, byTest.test); }), where + " index");
        expectSame(run(q, [&](NeighbourQuery &r) { refFindNearestByQuadrant(store, r, nullptr); }),
                   run(q, [&](NeighbourQuery &r) { SampleTree::findNearestByQuadrant(store, r, nullptr); }),
                   where + " quadrant");
        expectSame(run(q, [&](NeighbourQuery &r) { refFindNearestByQuadrant(store, r, &filter); }),
                   run(q, [&](NeighbourQuery &r) { SampleTree::findNearestByQuadrant(store, r, &filter); }),
                   where + " quadrant filter");
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

}  // namespace

namespace {

// The index answers only for the tree it copied: once the store is cleared
// (and refilled and rebuilt) its searches go to the store's tree; without a
// tree it finds nothing.
TEST(SampleTreeIndex, SearchesAStoreItNoLongerCoversThroughTheTree) {
  SampleStore store;
  SampleTreeIndex index;
  index.build(store);
  EXPECT_FALSE(index.covers(store));
  NeighbourResult buffer[8];
  NeighbourQuery q{};
  q.count = 8;
  q.limit = 1e18f;
  q.results = buffer;
  const NormalLevelTest test{{0, 0, 1}, 0.5f, 0, true};
  index.findNearest(store, q, test);
  EXPECT_EQ(q.resultCount, 0);

  for (int i = 0; i < 20; ++i) store.append(makeSample(float(i), 0, 0));
  SampleTree::rebuild(store, TreeBuildMode::Position);
  index.build(store);
  EXPECT_TRUE(index.covers(store));

  store.clear();
  for (int i = 0; i < 20; ++i) store.append(makeSample(float(i), 1, 0));
  SampleTree::rebuild(store, TreeBuildMode::Position);
  EXPECT_FALSE(index.covers(store));
  q.limit = 1e18f;
  index.findNearest(store, q, test);
  ASSERT_EQ(q.resultCount, 8);
  for (int i = 0; i < q.resultCount; ++i) EXPECT_EQ(q.results[i].sample->position[1], 1.0f);
  index.reset();
  EXPECT_FALSE(index.covers(store));
}

}  // namespace

namespace {

// The index's node bounds taken four lanes at a time against the plain walk
// where the bounds are awkward: normals with not-a-number components (left
// out of the bounds, so that some bounds are infinite), samples far from the
// origin and on both sides of zero, queries on the samples' planes and on
// the boxes' faces, and neighbour counts up to the lookups' largest.
TEST(SampleTreeOrder, TheIndexMatchesThePlainWalkOnAwkwardBounds) {
  std::mt19937 rng(91);
  std::uniform_real_distribution<float> unit(-1, 1);
  struct Map {
    const char *name;
    float offset, spread;
    int nanEvery;  // every so many samples a normal component is not a number (0: none)
  } maps[] = {
      {"near the origin", 0.0f, 3.0f, 0},
      {"far off", 1.0e6f, 50.0f, 0},
      {"not-a-number normals", 0.0f, 5.0f, 7},
      {"all normals not a number", -2.0f, 5.0f, 1},
  };
  for (const Map &map : maps) {
    SampleStore store;
    for (int i = 0; i < 900; ++i) {
      // Three planes, as the floor and walls of a room.
      const int face = i % 3;
      float pos[3] = {map.offset + unit(rng) * map.spread, map.offset + unit(rng) * map.spread,
                      map.offset + unit(rng) * map.spread};
      pos[face] = map.offset;
      float n[3] = {0, 0, 0};
      n[face] = (rng() % 2) ? 1.0f : -1.0f;
      IrradianceSample s = makeSample(pos[0], pos[1], pos[2], n[0], n[1], n[2], int(rng() % 3));
      if (map.nanEvery && i % map.nanEvery == 0) s.normal[rng() % 3] = NAN;
      store.append(s);
    }
    SampleTree::rebuild(store, TreeBuildMode::Position);
    SampleTreeIndex index;
    index.build(store);
    ASSERT_TRUE(index.covers(store));
    const std::vector<IrradianceSample *> all = storeSamples(store);
    std::vector<NeighbourResult> want(256), got(256);
    for (int trial = 0; trial < 400; ++trial) {
      NeighbourQuery q{};
      const IrradianceSample *on = all[rng() % all.size()];
      for (int a = 0; a < 3; ++a) q.position[a] = on->position[a];
      if (trial % 3 == 1) q.position[rng() % 3] += unit(rng) * map.spread * 0.2f;  // off the sample, on its plane or not
      if (trial % 3 == 2)
        for (int a = 0; a < 3; ++a) q.position[a] = map.offset + unit(rng) * map.spread * 1.5f;
      q.count = trial % 4 == 0 ? 252 : 1 + int(rng() % 40);
      q.limit = trial % 5 == 0 ? map.spread * map.spread * 0.01f : 1e18f;
      const NormalLevelTest test = randomTest(rng);
      TestAsFilter byTest;
      byTest.test = test;
      const std::string where = std::string(map.name) + " trial " + std::to_string(trial);
      NeighbourQuery r = q, s = q;
      r.results = want.data();
      s.results = got.data();
      refFindNearest(store, r, [&](const IrradianceSample &x) { return byTest.accept(x); });
      index.findNearest(store, s, test);
      ASSERT_EQ(s.resultCount, r.resultCount) << where;
      EXPECT_TRUE(sameBits(s.limit, r.limit)) << where;
      for (int i = 0; i < r.resultCount; ++i) {
        EXPECT_EQ(got[size_t(i)].sample, want[size_t(i)].sample) << where << " entry " << i;
        EXPECT_TRUE(sameBits(got[size_t(i)].distance, want[size_t(i)].distance)) << where << " entry " << i;
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
