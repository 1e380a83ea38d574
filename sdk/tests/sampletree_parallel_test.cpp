// Neighbour searches (over the tree and over its compact copy) on several
// threads at once while another thread appends. Threads of their own: run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "sampletree_testsupport.h"
#include "sdk/irrmap/irradiancemap.h"
#include "sdk/irrmap/mapstream.h"
#include "sdk/irrmap/sampleindex.h"
#include "sdk/irrmap/sampletree.h"

using namespace LmUtils;
using namespace TreeTest;

namespace {

TEST(SampleTree, SearchesRunInParallelAndAppendsWaitForThem) {
  std::mt19937 rng(5);
  DefaultIrradianceMap map;
  fillCloud(map.store(), rng, 2000);
  map.finishPass(1);
  SampleTreeIndex index;
  index.build(map.store());
  std::vector<IrradianceSample *> all = storeSamples(map.store());
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      NeighbourResult buffer[8];
      for (int i = t; i < 2000; i += 4) {
        NeighbourQuery q{};
        std::copy(all[size_t(i)]->position, all[size_t(i)]->position + 3, q.position);
        std::copy(all[size_t(i)]->normal, all[size_t(i)]->normal + 3, q.normal);
        q.count = 8;
        q.normalWeight = 1;
        q.limit = 1e18f;
        q.results = buffer;
        SampleTree::findNearest(map.store(), q, nullptr);
        if (q.resultCount != 8 || q.limit < 0) ++mismatches[size_t(t)];
        q.count = 8;
        q.limit = 1e18f;
        SampleTree::findNearestByQuadrant(map.store(), q, nullptr);
        if (q.resultCount == 0) ++mismatches[size_t(t)];
        // The compact copy finds what the tree finds, in the same order.
        NeighbourResult fromIndex[8];
        const NormalLevelTest test{{q.normal[0], q.normal[1], q.normal[2]}, 0.3f, 0, true};
        q.count = 8;
        q.limit = 1e18f;
        SampleTree::findNearest(map.store(), q, test);
        NeighbourQuery r = q;
        r.limit = 1e18f;
        r.results = fromIndex;
        index.findNearest(map.store(), r, test);
        if (r.resultCount != q.resultCount || r.limit != q.limit) ++mismatches[size_t(t)];
        for (int k = 0; k < q.resultCount && k < r.resultCount; ++k)
          if (fromIndex[k].sample != buffer[k].sample) ++mismatches[size_t(t)];
      }
    });
  }
  // Appends from another thread meanwhile wait for the searches.
  threads.emplace_back([&] {
    for (int i = 0; i < 200; ++i) map.addSample(makeSample(50, 50, float(i)));
  });
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
  EXPECT_EQ(map.store().readerCount(), 0);
  EXPECT_EQ(map.sampleCount(), int(all.size()) + 200);
}

// A read stream registers for each read: appends from another thread wait
// for it, also when they open a new block.
TEST(MapReadStream, ReadsWhileAnotherThreadAppends) {
  std::mt19937 rng(6);
  DefaultIrradianceMap map;
  const int initial = SampleStore::kBlockCapacity - 100;
  fillCloud(map.store(), rng, initial);
  MapReadStream *rs = map.newReadStream();
  ASSERT_EQ(rs->open(), 0);
  std::thread appender([&] {
    for (int i = 0; i < 400; ++i) map.addSample(makeSample(50, 50, float(i)));
  });
  std::vector<unsigned char> buf(997);
  int64_t delivered = 0;
  uint32_t got = 0;
  do {
    ASSERT_EQ(rs->read(buf.data(), uint32_t(buf.size()), &got), 0);
    delivered += got;
  } while (got > 0);
  appender.join();
  EXPECT_EQ(delivered % kIrradianceSampleBytes, 0);
  EXPECT_GE(delivered, int64_t(initial) * kIrradianceSampleBytes);
  EXPECT_EQ(map.store().readerCount(), 0);
  EXPECT_EQ(rs->close(), 0);
  map.deleteReadStream(rs);
}

}  // namespace
