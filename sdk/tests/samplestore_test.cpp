// The block pools and the sample store with its reader and writer protocol.
// Threads of their own: run under ThreadSanitizer in CI.
#include "sdk/irrmap/samplestore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

using namespace LmUtils;

namespace {

IrradianceSample sampleNumber(int i, int tag = 0) {
  IrradianceSample s{};
  s.position[0] = float(i);
  s.level = tag;
  s.spare = uint32_t(i);
  return s;
}

int blockCount(const SequencePoolBase &pool) {
  int n = 0;
  for (const auto *b = pool.firstBlock(); b; b = b->next) ++n;
  return n;
}

TEST(SampleStore, FillsBlocksOfTwentyThousandAndWalksInAppendOrder) {
  SampleStore store;
  EXPECT_EQ(store.sampleCount(), 0);
  EXPECT_EQ(store.samples().firstBlock(), nullptr);
  for (int i = 0; i < 20000; ++i) store.append(sampleNumber(i));
  const auto *first = store.samples().firstBlock();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->used, 20000);
  EXPECT_EQ(first->capacity, 20000);
  EXPECT_EQ(first->next, nullptr);

  store.append(sampleNumber(20000));
  ASSERT_NE(first->next, nullptr);
  const auto *second = first->next;
  EXPECT_EQ(second->prev, first);
  EXPECT_EQ(second->used, 1);
  EXPECT_EQ(store.samples().currentBlock(), second);
  EXPECT_EQ(SequencePool<IrradianceSample>::slot(second, 0)->spare, 20000u);
  EXPECT_EQ(store.sampleCount(), 20001);

  SequencePoolBase::Cursor cursor = store.samples().start();
  int n = 0;
  while (const IrradianceSample *s = store.samples().next(cursor)) {
    ASSERT_EQ(s->spare, uint32_t(n));
    ++n;
  }
  EXPECT_EQ(n, 20001);
  // A cursor at the end stays there.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(store.samples().next(cursor), nullptr);
  store.append(sampleNumber(20001));  // ... until something is appended behind it
  const IrradianceSample *late = store.samples().next(cursor);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->spare, 20001u);
}

TEST(SampleStore, ClearFreesEverythingAndStartsAFreshChain) {
  SampleStore store;
  for (int i = 0; i < 20005; ++i) store.append(sampleNumber(i));
  store.nodes().allocate();
  store.setRoot(store.nodes().allocate());
  store.clear();
  EXPECT_EQ(store.sampleCount(), 0);
  EXPECT_EQ(store.samples().firstBlock(), nullptr);
  EXPECT_EQ(store.samples().currentBlock(), nullptr);
  EXPECT_EQ(store.nodes().count(), 0);
  EXPECT_EQ(store.nodes().firstBlock(), nullptr);
  EXPECT_EQ(store.root(), nullptr);
  SequencePoolBase::Cursor cursor = store.samples().start();
  EXPECT_EQ(store.samples().next(cursor), nullptr);

  store.append(sampleNumber(7));
  ASSERT_NE(store.samples().firstBlock(), nullptr);
  EXPECT_EQ(store.samples().firstBlock()->used, 1);
  EXPECT_EQ(blockCount(store.samples()), 1);
  cursor = store.samples().start();
  ASSERT_NE(store.samples().next(cursor), nullptr);
  EXPECT_EQ(store.samples().next(cursor), nullptr);
}

TEST(SequencePool, ResetReusesTheBlocksBeforeAskingForMore) {
  SequencePool<TreeNode> pool(4);
  std::vector<TreeNode *> before;
  for (int i = 0; i < 10; ++i) before.push_back(pool.allocate());
  EXPECT_EQ(blockCount(pool), 3);
  const auto *last = pool.currentBlock();

  pool.reset();
  EXPECT_EQ(pool.count(), 0);
  EXPECT_EQ(pool.currentBlock(), pool.firstBlock());
  EXPECT_EQ(pool.ownCursor().block, pool.firstBlock());
  EXPECT_EQ(pool.next(), nullptr);  // every block is empty now

  pool.ownCursor() = pool.start();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pool.allocate(), before[size_t(i)]) << i;
  EXPECT_EQ(blockCount(pool), 3);
  EXPECT_EQ(pool.currentBlock(), last);
  // The walk sees the ten again, not what the blocks held before the reset.
  int walked = 0;
  while (pool.next()) ++walked;
  EXPECT_EQ(walked, 10);

  // Two more fill the last block; the one after opens a block at the end.
  pool.allocate();
  pool.allocate();
  EXPECT_EQ(blockCount(pool), 3);
  TreeNode *fresh = pool.allocate();
  EXPECT_EQ(blockCount(pool), 4);
  EXPECT_EQ(pool.currentBlock()->prev, last);
  EXPECT_EQ(fresh, SequencePool<TreeNode>::slot(pool.currentBlock(), 0));
  EXPECT_EQ(pool.count(), 13);
}

TEST(SequencePool, WalkSkipsEmptyBlocks) {
  SequencePool<int> pool(2);
  for (int i = 0; i < 6; ++i) *pool.allocate() = i;
  pool.reset();
  *pool.allocate() = 100;  // first block only; the other two stay empty
  SequencePoolBase::Cursor cursor = pool.start();
  ASSERT_NE(pool.next(cursor), nullptr);
  EXPECT_EQ(pool.next(cursor), nullptr);
  EXPECT_EQ(pool.next(cursor), nullptr);
}

// Appends from two threads lose nothing and never share a slot, with the
// writer protocol on and with only the pool lock.
TEST(SampleStore, AppendsFromTwoThreadsLoseNothing) {
  for (int locking : {1, 0}) {
    SCOPED_TRACE(locking);
    SampleStore store;
    store.setLocking(locking);
    auto appendMany = [&store](int tag) {
      for (int i = 0; i < 1000; ++i) store.append(sampleNumber(i, tag));
    };
    std::thread a(appendMany, 1), b(appendMany, 2);
    a.join();
    b.join();
    EXPECT_EQ(store.sampleCount(), 2000);
    EXPECT_EQ(store.writerDepth(), 0);
    EXPECT_EQ(store.writerThread(), 0u);
    std::set<std::pair<int, uint32_t>> seen;
    std::set<const IrradianceSample *> slots;
    SequencePoolBase::Cursor cursor = store.samples().start();
    int lastOf[3] = {-1, -1, -1};
    while (const IrradianceSample *s = store.samples().next(cursor)) {
      slots.insert(s);
      seen.insert({s->level, s->spare});
      // Each thread's samples keep their order.
      ASSERT_TRUE(s->level == 1 || s->level == 2);
      EXPECT_GT(int(s->spare), lastOf[s->level]);
      lastOf[s->level] = int(s->spare);
    }
    EXPECT_EQ(seen.size(), 2000u);
    EXPECT_EQ(slots.size(), 2000u);
  }
}

TEST(SampleStore, AnAppendWaitsForTheSearchesRegisteredBeforeIt) {
  SampleStore store;
  store.beginRead();
  store.beginRead();
  EXPECT_EQ(store.readerCount(), 2);
  std::atomic<bool> appended{false};
  std::thread writer([&] {
    store.append(sampleNumber(1));
    appended = true;
  });
  // However long the writer has had, it has not appended while searches run.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(appended.load());
  store.endRead();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(appended.load());
  store.endRead();
  writer.join();
  EXPECT_TRUE(appended.load());
  EXPECT_EQ(store.sampleCount(), 1);
  EXPECT_EQ(store.readerCount(), 0);
}

TEST(SampleStore, WithLockingOffSearchesAreNotCountedAndAppendsGoStraightOn) {
  SampleStore store;
  store.setLocking(0);
  store.beginRead();
  EXPECT_EQ(store.readerCount(), 0);
  store.append(sampleNumber(3));  // with locking on, this would wait for the search
  store.endRead();
  EXPECT_EQ(store.readerCount(), 0);
  EXPECT_EQ(store.sampleCount(), 1);
}

// Searches and appends side by side: every search sees whole samples, and
// the appends all land.
TEST(SampleStore, SearchesRunBesideAppends) {
  SampleStore store;
  for (int i = 0; i < 100; ++i) store.append(sampleNumber(i, 9));
  std::atomic<bool> stop{false};
  std::atomic<int> searches{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop) {
        store.beginRead();
        // A search reads the first samples, which no append touches.
        SequencePoolBase::Cursor cursor = store.samples().start();
        for (int i = 0; i < 100; ++i) {
          const IrradianceSample *s = store.samples().next(cursor);
          if (!s || s->level != 9) ADD_FAILURE() << "sample " << i;
        }
        store.endRead();
        ++searches;
        // Gaps between searches, so that the writer finds a moment without any.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
  std::thread writer([&] {
    while (searches < 3) std::this_thread::yield();  // the searches are under way
    for (int i = 0; i < 500; ++i) store.append(sampleNumber(100 + i, 9));
  });
  writer.join();
  stop = true;
  for (auto &t : readers) t.join();
  EXPECT_EQ(store.sampleCount(), 600);
  EXPECT_EQ(store.readerCount(), 0);
}

}  // namespace
