/*
 * Checks how RefBuffer holders share one block through a counter: share adds a holder, release
 * empties its own holder, and the last release frees the data and destroys the counter. A counter
 * that records these two calls in globals is planted by makeCounted, and the tests that use it
 * zero the globals first.
 */
#include "sdk/refbuffer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using LmUtils::RefBuffer;
using LmUtils::RefBufferFloat;

namespace {
// Counts frees and destroys so the tests can see when data goes away.
int g_frees = 0, g_destroys = 0;
struct CountingCounter : LmUtils::RefCounter<unsigned char> {
  void free(unsigned char *d) override {
    ++g_frees;
    LmUtils::RefCounter<unsigned char>::free(d);
  }
  void destroy() override {
    ++g_destroys;
    // The counter deletes itself, so it must come from new, as in makeCounted.
    delete this;
  }
};
// The returned holder already counts as one, so a single share brings the count to 2.
RefBuffer makeCounted(int n) {
  RefBuffer b;
  b.counter = new CountingCounter;
  b.data = b.counter->allocate(n);
  b.count = n;
  return b;
}
}  // namespace

TEST(RefBuffer, SharedDataLivesUntilTheLastRelease) {
  g_frees = g_destroys = 0;
  RefBuffer a = makeCounted(16);
  a.data[3] = 42;
  RefBuffer b;
  b.share(a);
  EXPECT_EQ(a.counter->count(), 2);
  a.release();
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.counter, nullptr);
  EXPECT_EQ(g_frees, 0);
  EXPECT_EQ(b.data[3], 42);
  b.release();
  EXPECT_EQ(g_frees, 1);
  EXPECT_EQ(g_destroys, 1);
  b.release();  // an empty holder: nothing happens
  EXPECT_EQ(g_frees, 1);
}

TEST(RefBuffer, BorrowedDataIsNeverFreed) {
  unsigned char owned[4] = {1, 2, 3, 4};
  // A view over a stack array has no claim on it; release only clears the holder.
  RefBuffer view(owned, 4);
  view.release();
  EXPECT_TRUE(view.empty());
  EXPECT_EQ(owned[2], 3);
}

TEST(RefBuffer, AllocateReleasesTheEarlierBuffer) {
  g_frees = g_destroys = 0;
  RefBuffer a = makeCounted(8);
  a.allocate(32);  // the counted buffer held before is let go
  EXPECT_EQ(g_frees, 1);
  EXPECT_EQ(a.count, 32);
  ASSERT_NE(a.data, nullptr);
  a.release();

  RefBufferFloat f;
  f.allocate(5);
  EXPECT_EQ(f.count, 5);
  EXPECT_EQ(f.data[4], 0.0f);
  f.release();
}

TEST(RefBuffer, ConcurrentReleasesFreeOnce) {
  for (int round = 0; round < 50; ++round) {
    g_frees = g_destroys = 0;
    RefBuffer master = makeCounted(64);
    std::vector<RefBuffer> holders(8);
    for (auto &h : holders) h.share(master);
    master.release();
    std::vector<std::thread> threads;
    // The threads hold references into the vector, so it must not be resized before they are
    // joined.
    for (auto &h : holders) threads.emplace_back([&h] { h.release(); });
    for (auto &t : threads) t.join();
    // These plain ints can be read here because the joins come first.
    ASSERT_EQ(g_frees, 1);
    ASSERT_EQ(g_destroys, 1);
  }
}
