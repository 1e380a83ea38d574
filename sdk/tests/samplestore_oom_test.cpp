// Blocks that cannot be obtained: the pools, the store and the file reader
// stay consistent and report the failure. The allocator is replaced here, so
// this file makes a test program of its own.
#include "sdk/irrmap/irrmapfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "irrmap_testsupport.h"

namespace {
// Allocations of exactly this many bytes fail (while it is not 0), once the
// first g_passing of them have gone through.
std::atomic<size_t> g_failingSize{0};
std::atomic<int> g_passing{0};

void *allocate(size_t n) {
  if (n != 0 && n == g_failingSize.load() && g_passing.fetch_sub(1) <= 0) throw std::bad_alloc();
  if (void *p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void *operator new(size_t n) { return allocate(n); }
void *operator new[](size_t n) { return allocate(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }

using namespace LmUtils;

namespace {

struct FailingBlocks {
  explicit FailingBlocks(size_t bytes, int passing = 0) {
    g_passing = passing;
    g_failingSize = bytes;
  }
  ~FailingBlocks() { g_failingSize = 0; }
};

constexpr size_t kSampleBlockBytes = sizeof(IrradianceSample) * SampleStore::kBlockCapacity;

IrradianceSample numbered(int i) {
  IrradianceSample s{};
  s.spare = uint32_t(i);
  return s;
}

TEST(SequencePoolOutOfMemory, AFailedBlockLeavesThePoolUsable) {
  SequencePool<IrradianceSample> pool(1000);
  for (int i = 0; i < 1000; ++i) *pool.allocate() = numbered(i);
  const auto *full = pool.currentBlock();
  {
    FailingBlocks failing(sizeof(IrradianceSample) * 1000);
    try {
      pool.allocate();
      ADD_FAILURE() << "no error raised";
    } catch (const SequencePoolError &e) {
      EXPECT_STREQ(e.what(), "[_SequenceBlock] Could not allocate memory");
    }
    EXPECT_EQ(pool.count(), 1000);
    EXPECT_EQ(pool.currentBlock(), full);
    EXPECT_EQ(full->next, nullptr);
  }
  // Memory is back: the next block joins the chain where it belongs.
  *pool.allocate() = numbered(1000);
  EXPECT_EQ(full->next, pool.currentBlock());
  EXPECT_EQ(pool.currentBlock()->prev, full);
  SequencePoolBase::Cursor cursor = pool.start();
  int n = 0;
  while (const IrradianceSample *s = pool.next(cursor)) EXPECT_EQ(s->spare, uint32_t(n++));
  EXPECT_EQ(n, 1001);
}

TEST(SampleStoreOutOfMemory, AFailedAppendReleasesTheWriterState) {
  SampleStore store;
  for (int i = 0; i < SampleStore::kBlockCapacity; ++i) store.append(numbered(i));
  {
    FailingBlocks failing(kSampleBlockBytes);
    EXPECT_THROW(store.append(numbered(-1)), SequencePoolError);
  }
  EXPECT_EQ(store.writerDepth(), 0);
  EXPECT_EQ(store.writerThread(), 0u);
  EXPECT_EQ(store.sampleCount(), SampleStore::kBlockCapacity);
  // Another thread can append: the sample lock was released.
  std::thread other([&] { store.append(numbered(SampleStore::kBlockCapacity)); });
  other.join();
  EXPECT_EQ(store.sampleCount(), SampleStore::kBlockCapacity + 1);
}

TEST(IrrMapFileOutOfMemory, ALoadThatRunsOutOfBlocksAnswersAReadError) {
  const int count = SampleStore::kBlockCapacity + 5;
  IrrTest::Bytes file = IrrTest::header(0xA0000, uint32_t(count));
  file.resize(8 + size_t(count) * 84, 0);
  SampleStore store;
  int rebuilds = 0;
  {
    FailingBlocks failing(kSampleBlockBytes, 1);  // the first block, not the second
    IrrTest::MemStream in(file);
    EXPECT_EQ(IrradianceMapFile::loadFromStream(in, store, [&] { ++rebuilds; }), kIrrMapReadError);
  }
  EXPECT_EQ(rebuilds, 0);
  // What was read stays, whole and walkable, and the store takes more.
  EXPECT_EQ(store.sampleCount(), SampleStore::kBlockCapacity);
  SequencePoolBase::Cursor cursor = store.samples().start();
  int walked = 0;
  while (store.samples().next(cursor)) ++walked;
  EXPECT_EQ(walked, SampleStore::kBlockCapacity);
  store.append(numbered(1));
  EXPECT_EQ(store.sampleCount(), SampleStore::kBlockCapacity + 1);

  IrrTest::MemStream again(file);
  EXPECT_EQ(IrradianceMapFile::loadFromStream(again, store, [&] { ++rebuilds; }), kIrrMapOk);
  EXPECT_EQ(store.sampleCount(), count);
  EXPECT_EQ(rebuilds, 1);
}

}  // namespace
