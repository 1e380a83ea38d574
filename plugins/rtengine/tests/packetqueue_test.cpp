// The task levels, the packet queue, the spawn cache and the refill rule.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "rtengine/datapuller.h"
#include "rtengine/packetqueue.h"

namespace {

using namespace LmUtils;

// A stage whose step answers what the test asks.
class CountingStage : public SimpleTask<int> {
 public:
  int answer = 0;
  std::vector<int> seen;

 protected:
  int step(int, int *records, int count) override {
    seen.assign(records, records + count);
    return answer;
  }
};

TEST(SimpleTask, LevelsAndIdleness) {
  CountingStage stage;
  EXPECT_EQ(stage.top(), 0);
  EXPECT_TRUE(stage.isIdle());
  stage.appendNext(7);  // to level 0, the next level at rest
  EXPECT_FALSE(stage.isIdle());
  stage.pushLevel();  // level 0 is now current
  stage.appendNext(8);
  stage.appendNext(9);
  stage.answer = 0;
  stage.process(1);
  EXPECT_EQ(stage.seen, std::vector<int>({7}));
  // The current level is done, but the next one holds work.
  EXPECT_FALSE(stage.isIdle());
  stage.pushLevel();
  stage.process(1);
  EXPECT_EQ(stage.seen, std::vector<int>({8, 9}));
  EXPECT_TRUE(stage.isIdle());
  stage.popLevel();
  EXPECT_EQ(stage.level(1).records.size(), 0);
  EXPECT_EQ(stage.level(1).pending, 0);
  stage.popLevel();
  EXPECT_EQ(stage.top(), 0);
  EXPECT_TRUE(stage.isIdle());
  // Deep levels beyond the first hundred entries are made on demand.
  for (int i = 0; i < 150; ++i) stage.pushLevel();
  stage.appendNext(1);
  EXPECT_EQ(stage.level(150).pending, 1);
  for (int i = 0; i < 150; ++i) stage.popLevel();
}

TEST(GrowArray, GrowsToTheNextMultipleOfItsStep) {
  GrowArray<int> a(100);
  a.append(1);
  EXPECT_EQ(a.capacity(), 100);
  for (int i = 1; i < 100; ++i) a.append(i);
  EXPECT_EQ(a.capacity(), 100);
  a.append(100);
  EXPECT_EQ(a.capacity(), 200);
  EXPECT_EQ(a[57], 57);
  a.reserve(250);
  EXPECT_EQ(a.capacity(), 300);
}

class PacketStages : public ::testing::Test {
 protected:
  PacketPool pool;
  PacketRaysQueueTask<64> queue;
  PacketRaysCacheTask<64> cache{pool, queue};
  PacketAllocator alloc{&pool};

  // Spawns one ray with the key into the cache and commits it.
  RTRay *spawn(int flags, int depth, float dirX = 1) {
    cache.spawnFlags = flags;
    cache.spawnDepth = depth;
    RTRay *r = cache.getRay();
    r->rayDir = Vector(dirX, 0, 0);
    return r;
  }
};

TEST_F(PacketStages, QueueIsFirstInFirstOut) {
  std::vector<RayPacket64 *> order;
  for (int i = 0; i < 3; ++i) {
    PacketHandle h = acquirePacket(alloc);
    order.push_back(h.get());
    queue.push(h);
  }
  EXPECT_EQ(queue.size(), 3);
  EXPECT_EQ(queue.nextLevel().pending, 3);
  EXPECT_EQ(queue.popFront().get(), order[0]);
  PacketHandle h = acquirePacket(alloc);
  order.push_back(h.get());
  queue.push(h);
  h.reset();
  for (int i = 1; i < 4; ++i) EXPECT_EQ(queue.popFront().get(), order[i]);
  EXPECT_TRUE(queue.empty());
  try {
    queue.popFront();
    FAIL() << "no exception";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "Queue is empty!");
  }
}

TEST_F(PacketStages, AQueuedPacketReturnsToThePoolOnlyAfterBothReferences) {
  const int before = pool.handedOut();  // the cache's three bins
  PacketHandle h = acquirePacket(alloc);
  RayPacket64 *p = h.get();
  queue.push(h);
  h.reset();
  EXPECT_EQ(p->refCount, 2);  // the queue and the queue stage's level
  PacketHandle popped = queue.popFront();
  popped.reset();
  EXPECT_EQ(p->refCount, 1);
  EXPECT_EQ(pool.handedOut(), before + 1);
  // The level's reference stays until the slot is overwritten...
  queue.pushLevel();
  queue.popLevel();
  EXPECT_EQ(pool.handedOut(), before + 1);
  // ... by the next append to that level, which releases the packet.
  PacketHandle next = acquirePacket(alloc);
  EXPECT_NE(next.get(), p);
  queue.push(next);
  EXPECT_EQ(p->refCount, 0);
  EXPECT_EQ(pool.handedOut(), before + 1);
  EXPECT_EQ(acquirePacket(alloc).get(), p);
}

TEST_F(PacketStages, CacheBinsByKey) {
  struct Case {
    int flags, depth, bin;
  };
  for (const Case &c : {Case{0x8, 0, 1}, Case{0x2, 0, 1}, Case{0x8, 1, 2}, Case{0x20, 3, 2}, Case{0x28, 2, 2},
                        Case{0x10, 1, 0}, Case{0x2, 4, 0}, Case{0, 1, 0}}) {
    SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.depth));
    EXPECT_EQ(PacketRaysCacheTask<64>::binOf(c.flags, c.depth), c.bin);
  }
}

TEST_F(PacketStages, AFullBinGoesToTheQueueWithTheCommitAfterIts64thRay) {
  RayPacket64 *first = cache.bins[0].get();
  for (int i = 0; i < 63; ++i) {
    spawn(0x10, 2);
    cache.commitRay();
  }
  EXPECT_EQ(cache.fullBin, -1);
  spawn(0x10, 2);
  EXPECT_EQ(cache.fullBin, 0);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(first->count, 64);
  // The 65th getRay before the commit would overflow the bin.
  try {
    cache.getRay();
    FAIL() << "no exception";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "Cache overflow!");
  }
  cache.commitRay();
  EXPECT_EQ(cache.fullBin, -1);
  ASSERT_EQ(queue.size(), 1);
  EXPECT_NE(cache.bins[0].get(), first);
  EXPECT_EQ(cache.bins[0]->count, 0);
  PacketHandle full = queue.popFront();
  EXPECT_EQ(full.get(), first);
  EXPECT_EQ(full->ownOrigins, 1);
  EXPECT_EQ(full->count, 64);
}

TEST_F(PacketStages, GiveBackAfterThe64thRayLeaves63) {
  for (int i = 0; i < 64; ++i) {
    spawn(0x8, 1);
    if (i < 63) cache.commitRay();
  }
  EXPECT_EQ(cache.fullBin, 2);
  cache.giveBack();
  EXPECT_EQ(cache.fullBin, -1);
  EXPECT_EQ(cache.bins[2]->count, 63);
  spawn(0x8, 1);
  cache.commitRay();
  EXPECT_EQ(queue.size(), 1);
  // giveBack on an empty bin changes nothing.
  cache.giveBack();
  EXPECT_EQ(cache.bins[2]->count, 0);
}

TEST_F(PacketStages, CommitCopiesTheContextIntoThePacket) {
  RTRay *r = spawn(0x10, 1);
  r->rayOrigin = Vector(1, 2, 3);
  r->rayDir = Vector(0.5f, -0.0f, 0.0f);
  r->rayFlags = 0x10010;
  r->weight = Color(0.25f, 0.5f, 0.75f);
  r->lightColour = Color(2, 3, 4);
  r->tMax = 12.5;
  r->skipFaceId = 42;
  r->committed = 1;
  RayPacket64 &p = *cache.bins[0];
  p.hit[0] = 1;
  cache.commitRay();
  EXPECT_EQ(p.orgY[0], 2.0f);
  EXPECT_EQ(p.dirX[0], 0.5f);
  EXPECT_EQ(p.rdirX[0], 2.0);
  EXPECT_EQ(p.rdirY[0], -1e18);
  EXPECT_EQ(p.rdirZ[0], 1e18);
  EXPECT_EQ(p.signX[0], 0);
  EXPECT_EQ(p.signY[0], 1);
  EXPECT_EQ(p.signZ[0], 0);
  EXPECT_EQ(p.hit[0], 0);
  EXPECT_EQ(p.rayFlags[0], 0x10010u);
  EXPECT_EQ(p.weightB[0], 0.75f);
  EXPECT_EQ(p.lightG[0], 3.0f);
  EXPECT_EQ(p.hitDistance[0], 12.5);
  EXPECT_EQ(p.skipFaceId[0], 42);
  EXPECT_EQ(r->committed, 0);
}

TEST_F(PacketStages, RefillRule) {
  DataPullerTask refill(nullptr, queue, cache);
  const int bins = pool.handedOut();
  // Queue and bins empty: idle, nothing allocated.
  EXPECT_TRUE(refill.isIdle());
  EXPECT_EQ(pool.handedOut(), bins);
  EXPECT_EQ(pool.carvedCount(), bins);

  // Queue empty, one bin with 5 rays: that packet moves to the queue, every
  // bin gets a fresh packet, the two empty ones go back to the pool.
  RayPacket64 *partial = cache.bins[2].get();
  for (int i = 0; i < 5; ++i) {
    spawn(0x20, 1);
    cache.commitRay();
  }
  EXPECT_FALSE(refill.isIdle());
  ASSERT_EQ(queue.size(), 1);
  EXPECT_EQ(pool.handedOut(), bins + 1);
  EXPECT_TRUE(cache.isIdle());
  PacketHandle moved = queue.popFront();
  EXPECT_EQ(moved.get(), partial);
  EXPECT_EQ(moved->count, 5);
  EXPECT_EQ(moved->ownOrigins, 1);
  EXPECT_TRUE(refill.isIdle());

  // Queue not empty: busy without a flush, even with rays in a bin.
  spawn(0x10, 1);
  cache.commitRay();
  queue.push(moved);
  RayPacket64 *bin0 = cache.bins[0].get();
  EXPECT_FALSE(refill.isIdle());
  EXPECT_EQ(cache.bins[0].get(), bin0);
  EXPECT_EQ(queue.size(), 1);
}

}  // namespace
