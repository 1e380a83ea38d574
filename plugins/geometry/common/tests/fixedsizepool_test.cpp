// The fixed-size pool: block creation and release, the list of blocks with
// room, reuse order, destruction with objects still out, typed construction,
// and the shared triangle pools under eight threads.
#include "geometry/fixedsizepool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "geometry/trianglepools.h"

using namespace LmUtils;

namespace {

// The slot and capacity rules, worked out here from the word and header
// sizes rather than taken from the pool.
unsigned expectedSlot(unsigned objectSize) {
  const unsigned word = sizeof(void *);
  return (objectSize + word + word - 1) / word * word;
}
int expectedCapacity(unsigned objectSize) {
  const unsigned slot = expectedSlot(objectSize);
  return int((65536 - sizeof(FixedSizePool::Block)) / std::max<unsigned>(slot, sizeof(void *)));
}

// Fills an object with a byte pattern of its own, so overlapping slots show.
void stamp(void *p, unsigned size, int tag) { std::memset(p, tag & 0xff, size); }
bool stamped(const void *p, unsigned size, int tag) {
  const unsigned char *c = static_cast<const unsigned char *>(p);
  for (unsigned i = 0; i < size; ++i)
    if (c[i] != (tag & 0xff)) return false;
  return true;
}

const unsigned kLargest = 65536 - sizeof(FixedSizePool::Block) - sizeof(void *);

class PoolSizes : public ::testing::TestWithParam<unsigned> {};

// The pool's life from its first block to its last, for objects of the
// parameter's size.
TEST_P(PoolSizes, BlocksFillSpillAndEmpty) {
  const unsigned size = GetParam();
  FixedSizePool pool(size, true);
  const int cap = expectedCapacity(size);
  ASSERT_EQ(pool.slotBytes(), expectedSlot(size));
  ASSERT_EQ(pool.elementsPerBlock(), cap);
  ASSERT_GE(pool.objectBytes(), size);
  EXPECT_EQ(pool.blockCount(), 0);

  // The first allocation makes a block, which has room.
  std::vector<void *> first;
  first.push_back(pool.newElement());
  EXPECT_EQ(pool.blockCount(), 1);
  EXPECT_EQ(pool.blocksWithRoomCount(), cap > 1 ? 1 : 0);
  const FixedSizePool::Block *block1 = FixedSizePool::blockOf(first[0]);

  // The allocation that fills it: still one block, now out of the list with room.
  while (int(first.size()) < cap) first.push_back(pool.newElement());
  EXPECT_EQ(pool.blockCount(), 1);
  EXPECT_EQ(pool.blocksWithRoomCount(), 0);
  EXPECT_EQ(pool.firstBlockWithRoom(), nullptr);
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(FixedSizePool::blockOf(first[i]), block1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first[i]) % FixedSizePool::kObjectAlign, 0u);
    stamp(first[i], size, int(i));
  }

  // The next one makes the second block, which heads the list with room.
  void *spill = pool.newElement();
  EXPECT_EQ(pool.blockCount(), 2);
  const FixedSizePool::Block *block2 = FixedSizePool::blockOf(spill);
  EXPECT_NE(block2, block1);
  EXPECT_EQ(pool.firstBlockWithRoom(), cap > 1 ? block2 : nullptr);
  stamp(spill, size, 0x5a);

  if (cap > 1) {
    // Freeing one object of the full block puts it back at the head of the
    // list with room, and the next allocation reuses exactly that slot.
    void *victim = first[cap / 2];
    FixedSizePool::freeElement(victim);
    EXPECT_EQ(pool.firstBlockWithRoom(), block1);
    EXPECT_EQ(pool.blocksWithRoomCount(), 2);
    EXPECT_EQ(pool.newElement(), victim);
    stamp(victim, size, cap / 2);
  } else {
    // One slot per block: freeing it empties the block, which goes.
    FixedSizePool::freeElement(first[0]);
    EXPECT_EQ(pool.blockCount(), 1);
    EXPECT_EQ(pool.blocksWithRoomCount(), 0);
    first[0] = pool.newElement();
    EXPECT_EQ(pool.blockCount(), 2);
    stamp(first[0], size, 0);
  }

  // Nothing overlapped.
  for (size_t i = 0; i < first.size(); ++i) ASSERT_TRUE(stamped(first[i], size, int(i))) << i;
  EXPECT_TRUE(stamped(spill, size, 0x5a));
  EXPECT_EQ(pool.elementsInUse(), long(cap) + 1);

  // Emptying a block frees it, the last block too.
  for (void *p : first) FixedSizePool::freeElement(p);
  EXPECT_EQ(pool.blockCount(), 1);
  EXPECT_EQ(pool.firstBlockWithRoom(), cap > 1 ? block2 : nullptr);
  FixedSizePool::freeElement(spill);
  EXPECT_EQ(pool.blockCount(), 0);
  EXPECT_EQ(pool.blocksWithRoomCount(), 0);
  EXPECT_EQ(pool.elementsInUse(), 0);
}

// 0: the smallest slot; 1: rounded up to a word; the two triangle objects;
// the largest object, one per block.
INSTANTIATE_TEST_SUITE_P(FixedSizePool, PoolSizes,
                         ::testing::Values(0u, 1u, unsigned(sizeof(StaticTriangle)),
                                           unsigned(sizeof(LinkedMovingTriangle)), kLargest));

TEST(FixedSizePool, ReuseOrderAndListsAcrossBlocks) {
  FixedSizePool pool(sizeof(StaticTriangle), false);
  EXPECT_FALSE(pool.isShared());

  // Allocate and free at once: no block left.
  FixedSizePool::freeElement(pool.newElement());
  EXPECT_EQ(pool.blockCount(), 0);

  // Freed a, b: handed out again b, a, before the never-used tail.
  void *keep = pool.newElement();
  void *a = pool.newElement();
  void *b = pool.newElement();
  FixedSizePool::freeElement(a);
  FixedSizePool::freeElement(b);
  EXPECT_EQ(pool.newElement(), b);
  EXPECT_EQ(pool.newElement(), a);
  FixedSizePool::freeElement(a);
  FixedSizePool::freeElement(b);
  FixedSizePool::freeElement(keep);
  EXPECT_EQ(pool.blockCount(), 0);

  // Three blocks; empty the middle one of the all-blocks list (the second
  // made), then the newest, then the oldest: the lists stay whole.
  const int cap = pool.elementsPerBlock();
  std::vector<std::vector<void *>> byBlock(3);
  for (auto &v : byBlock)
    for (int i = 0; i < cap; ++i) v.push_back(pool.newElement());
  ASSERT_EQ(pool.blockCount(), 3);
  // Open a slot in the oldest and the newest, so both are in the list with room.
  FixedSizePool::freeElement(byBlock[0].back());
  byBlock[0].pop_back();
  FixedSizePool::freeElement(byBlock[2].back());
  byBlock[2].pop_back();
  EXPECT_EQ(pool.blocksWithRoomCount(), 2);
  for (void *p : byBlock[1]) FixedSizePool::freeElement(p);
  EXPECT_EQ(pool.blockCount(), 2);
  EXPECT_EQ(pool.blocksWithRoomCount(), 2);
  for (void *p : byBlock[2]) FixedSizePool::freeElement(p);
  EXPECT_EQ(pool.blockCount(), 1);
  EXPECT_EQ(pool.firstBlockWithRoom(), FixedSizePool::blockOf(byBlock[0][0]));
  // The one slot left in the oldest block is the one freed above.
  void *again = pool.newElement();
  EXPECT_EQ(FixedSizePool::blockOf(again), FixedSizePool::blockOf(byBlock[0][0]));
  EXPECT_EQ(pool.blocksWithRoomCount(), 0);
  byBlock[0].push_back(again);
  for (void *p : byBlock[0]) FixedSizePool::freeElement(p);
  EXPECT_EQ(pool.blockCount(), 0);
  EXPECT_EQ(pool.firstBlockWithRoom(), nullptr);

  FixedSizePool::freeElement(nullptr);  // nothing
}

TEST(FixedSizePool, SizesThatDoNotFitAreRefused) {
  EXPECT_NO_THROW({ FixedSizePool largest(kLargest, true); });
  EXPECT_THROW(FixedSizePool(kLargest + 1, true), std::invalid_argument);
  EXPECT_THROW(FixedSizePool(0xffffffffu, true), std::invalid_argument);
}

// Destroying a pool frees its blocks although objects are still out (the
// leak check of the sanitizer build sees any that stays); a pool that never
// made a block has only its lock to drop.
TEST(FixedSizePool, DestructionFreesBlocksWithObjectsOut) {
  { FixedSizePool idle(16, true); }
  FixedSizePool *pool = new FixedSizePool(16, true);
  for (int i = 0; i < 3 * pool->elementsPerBlock() + 5; ++i) pool->newElement();
  EXPECT_EQ(pool->blockCount(), 4);
  delete pool;
}

struct Throws {
  explicit Throws(bool fail) {
    if (fail) throw std::runtime_error("no");
  }
  long payload[4] = {};
};

TEST(FixedSizePool, TypedConstructionInTheTrianglePools) {
  EXPECT_TRUE(staticTrianglePool.isShared());
  EXPECT_TRUE(movingTrianglePool.isShared());
  EXPECT_EQ(staticTrianglePool.objectBytes(), sizeof(StaticTriangle));
  EXPECT_EQ(movingTrianglePool.objectBytes(), sizeof(LinkedMovingTriangle));

  StaticTriangle *s = poolNew<StaticTriangle>(staticTrianglePool, nullptr, 7, Vector(0, 0, 0), Vector(1, 0, 0),
                                              Vector(0, 2, 0));
  StaticBox box;
  s->getBounds(box);
  EXPECT_EQ(box.pmax, Vector(1, 2, 0));
  EXPECT_EQ(s->getKindFlags(), 768);
  EXPECT_EQ(s->next, nullptr);

  LinkedMovingTriangle *m = poolNew<LinkedMovingTriangle>(movingTrianglePool);
  Vector p[3] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)};
  m->init(p, p, 0, 1);
  m->next = m;
  EXPECT_EQ(m->getKindFlags(), 1280);
  EXPECT_EQ(staticTrianglePool.elementsInUse(), 1);
  EXPECT_EQ(movingTrianglePool.elementsInUse(), 1);
  poolDelete(s);
  poolDelete(m);
  poolDelete<StaticTriangle>(nullptr);
  EXPECT_EQ(staticTrianglePool.blockCount(), 0);
  EXPECT_EQ(movingTrianglePool.blockCount(), 0);

  // A constructor that throws gives its slot back; an object larger than
  // the pool's is refused before anything is taken.
  FixedSizePool pool(sizeof(Throws), true);
  EXPECT_THROW(poolNew<Throws>(pool, true), std::runtime_error);
  EXPECT_EQ(pool.blockCount(), 0);
  FixedSizePool small(8, true);
  EXPECT_THROW(poolNew<Throws>(small, false), std::bad_alloc);
  EXPECT_EQ(small.blockCount(), 0);
}

// Eight threads take and give back triangles of both shared pools at once,
// free out of order, and finally free each other's: the counts of objects
// out stay exact, no two threads ever hold one slot, and every block is
// gone at the end.
TEST(FixedSizePool, SharedTrianglePoolsUnderEightThreads) {
  constexpr int kThreads = 8;
  constexpr int kStatic = 2500;  // several blocks per thread
  constexpr int kMoving = 900;
  struct Held {
    std::vector<StaticTriangle *> still;
    std::vector<LinkedMovingTriangle *> moving;
  };
  std::vector<Held> held(kThreads);

  auto work = [&](int t) {
    Held &h = held[t];
    auto tag = [t](int i) { return t * 1000000 + i; };
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < kStatic; ++i)
        h.still.push_back(poolNew<StaticTriangle>(staticTrianglePool, nullptr, tag(i), Vector(float(t), 0, 0),
                                                  Vector(0, float(i), 0), Vector(0, 0, 1)));
      for (int i = 0; i < kMoving; ++i) {
        LinkedMovingTriangle *m = poolNew<LinkedMovingTriangle>(movingTrianglePool);
        m->id = tag(i);
        h.moving.push_back(m);
      }
      // Give back every third, from the end, then half of the moving ones.
      std::vector<StaticTriangle *> keepStill;
      for (int i = int(h.still.size()) - 1; i >= 0; --i) {
        if (i % 3 == round)
          poolDelete(h.still[i]);
        else
          keepStill.push_back(h.still[i]);
      }
      h.still.swap(keepStill);
      std::vector<LinkedMovingTriangle *> keepMoving;
      for (size_t i = 0; i < h.moving.size(); ++i) {
        if (i % 2)
          poolDelete(h.moving[i]);
        else
          keepMoving.push_back(h.moving[i]);
      }
      h.moving.swap(keepMoving);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (auto &th : threads) th.join();
  threads.clear();

  long still = 0, moving = 0;
  std::set<const void *> slots;
  for (int t = 0; t < kThreads; ++t) {
    still += long(held[t].still.size());
    moving += long(held[t].moving.size());
    for (StaticTriangle *s : held[t].still) {
      ASSERT_TRUE(slots.insert(s).second);
      ASSERT_EQ(s->id / 1000000, t);
      ASSERT_EQ(s->p0.x, float(t));
      ASSERT_EQ(s->p1.y, float(s->id % 1000000));
    }
    for (LinkedMovingTriangle *m : held[t].moving) {
      ASSERT_TRUE(slots.insert(m).second);
      ASSERT_EQ(m->id / 1000000, t);
    }
  }
  EXPECT_GT(still, 0);
  EXPECT_EQ(staticTrianglePool.elementsInUse(), still);
  EXPECT_EQ(movingTrianglePool.elementsInUse(), moving);

  // Each thread frees the next one's triangles.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&held, t] {
      Held &h = held[(t + 1) % kThreads];
      for (StaticTriangle *s : h.still) poolDelete(s);
      for (LinkedMovingTriangle *m : h.moving) poolDelete(m);
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(staticTrianglePool.elementsInUse(), 0);
  EXPECT_EQ(movingTrianglePool.elementsInUse(), 0);
  EXPECT_EQ(staticTrianglePool.blockCount(), 0);
  EXPECT_EQ(movingTrianglePool.blockCount(), 0);
}

}  // namespace
