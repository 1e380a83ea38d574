// The per-render-thread sampler pool and the layered sampler that
// remembers the maker of each layer.
#include <gtest/gtest.h>

#include <new>

#include "lumo/context.h"
#include "materials/layered.h"
#include "materials/samplerpool.h"

using namespace LmUtils;

namespace {

struct Probe {
  int value = 0;
};

struct Thread {
  explicit Thread(int index, int count = 4) : data(index, count, nullptr) { rc.threadData = &data; }
  LumoThreadData data;
  LumoContext rc;
};

}  // namespace

TEST(SamplerPool, ReusesPerThreadAndAnswersNothingOutsideTheRender) {
  SamplerPool<Probe> pool;
  Thread t0(0), t2(2);
  EXPECT_EQ(pool.acquire(t0.rc), nullptr);  // before setThreadCount
  pool.setThreadCount(4);
  auto *a = pool.acquire(t0.rc);
  auto *b = pool.acquire(t0.rc);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  a->value = 7;
  pool.release(t0.rc, a);
  auto *again = pool.acquire(t0.rc);
  EXPECT_EQ(again, a);
  EXPECT_EQ(again->value, 7);  // pooled objects keep their last values
  // Given back on another thread: it goes to that thread's list.
  pool.release(t2.rc, again);
  pool.release(t2.rc, b);
  EXPECT_EQ(pool.countFree(0), 0);
  EXPECT_EQ(pool.countFree(2), 2);
  pool.release(t0.rc, nullptr);
  EXPECT_EQ(pool.countFree(0), 0);
  // A second setThreadCount frees the old lists first.
  pool.setThreadCount(3);
  EXPECT_EQ(pool.countFree(2), 0);
  EXPECT_EQ(pool.getThreadCount(), 3);
  pool.freeAll();
  EXPECT_EQ(pool.acquire(t0.rc), nullptr);
  EXPECT_FALSE(pool.isOpen());
  pool.setThreadCount(1);
  auto *fresh = pool.acquire(t0.rc);
  EXPECT_NE(fresh, nullptr);
  pool.release(t0.rc, fresh);
  EXPECT_EQ(pool.countFree(0), 1);
}

TEST(SamplerPool, ThreadIndexOutsideTheListsAndImpossibleSizes) {
  SamplerPool<Probe> pool;
  pool.setThreadCount(2);
  Thread t5(5, 8);
  EXPECT_EQ(pool.acquire(t5.rc), nullptr);
  pool.release(t5.rc, new CachedBRDF<Probe>());  // deleted, not linked anywhere
  EXPECT_EQ(pool.countFree(0) + pool.countFree(1), 0);
  EXPECT_THROW(pool.setThreadCount(1 << 30), std::bad_alloc);
  EXPECT_FALSE(pool.isOpen());  // emptied before the failed allocation
}

namespace {

// A BSDF interface that hands out plain layered samplers and counts what
// comes back to it.
class CountingMaker : public BSDFInterface {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  BSDFSampler *newBSDF(LumoContext &, int) override {
    ++made;
    return &sampler;
  }
  void deleteBSDF(LumoContext &, BSDFSampler *s) override {
    if (s == &sampler) ++back;
  }
  LayeredBSDF sampler;
  int made = 0, back = 0;
};

}  // namespace

TEST(MakerLayeredBSDF, GivesEveryLayerBackToItsMaker) {
  Thread t(0);
  CountingMaker a, b;
  MakerLayeredBSDF stack;
  stack.beginLayers(t.rc, 3, Color(0.25f));
  stack.setLayer(0, &a, a.newBSDF(t.rc, 0), Color(0.0f));
  stack.setLayer(1, nullptr, nullptr, Color(1.0f));
  stack.setLayer(2, &b, b.newBSDF(t.rc, 0), Color(0.5f));
  EXPECT_EQ(stack.getNumBSDFs(), 3);
  EXPECT_EQ(stack.getStackTransparency(), Color(0.25f));
  EXPECT_EQ(stack.getMaker(0), &a);
  EXPECT_EQ(stack.getMaker(1), nullptr);
  EXPECT_EQ(stack.getMaker(2), &b);
  stack.releaseLayers(t.rc);
  EXPECT_EQ(a.back, 1);
  EXPECT_EQ(b.back, 1);
  stack.releaseLayers(t.rc);  // nothing goes back twice
  EXPECT_EQ(a.back, 1);
  // Reused with more layers: the makers start empty.
  stack.beginLayers(t.rc, 5, Color(0.0f));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(stack.getMaker(i), nullptr);
  stack.releaseLayers(t.rc);
  EXPECT_EQ(a.back + b.back, 2);
}

// A stack begun again, of one layer or of several, starts with no maker
// whatever the one before it left: one of one layer, one of more, and the
// one-layer stack that most materials make after each.
TEST(MakerLayeredBSDF, EveryNewStackStartsWithoutMakers) {
  Thread t(0);
  CountingMaker a;
  MakerLayeredBSDF stack;
  for (const int n : {1, 3, 1, 1, 2, 6, 1}) {
    stack.beginLayers(t.rc, n, Color(0.0f));
    ASSERT_EQ(stack.getNumBSDFs(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(stack.getMaker(i), nullptr) << n << " layers, layer " << i;
    // Filled and left as they are (not given back) for the next stack.
    for (int i = 0; i < n; ++i) stack.setLayer(i, &a, a.newBSDF(t.rc, 0), Color(0.0f));
    for (int i = 0; i < n; ++i) EXPECT_EQ(stack.getMaker(i), &a);
  }
}
