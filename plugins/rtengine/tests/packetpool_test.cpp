// The packet pool and the packet handle.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "rtengine/packetpool.h"

namespace {

using namespace LmUtils;

TEST(PacketPool, The33rdPacketMakesASecondBlockAndReleasedPacketsComeFirst) {
  PacketPool pool;
  PacketAllocator alloc;
  alloc.pool = &pool;
  std::vector<PacketHandle> held;
  for (int i = 0; i < 32; ++i) held.push_back(acquirePacket(alloc));
  EXPECT_EQ(pool.blockCount(), 1);
  EXPECT_EQ(pool.handedOut(), 32);
  held.push_back(acquirePacket(alloc));
  EXPECT_EQ(pool.blockCount(), 2);
  EXPECT_EQ(pool.carvedCount(), 33);

  // Two released packets come back last-released first, before any new one
  // is carved, with count 0 and a single reference.
  RayPacket64 *a = held[5].get(), *b = held[20].get();
  b->count = 17;
  held[5].reset();
  held[20].reset();
  EXPECT_EQ(pool.handedOut(), 31);
  PacketHandle first = acquirePacket(alloc), second = acquirePacket(alloc);
  EXPECT_EQ(first.get(), b);
  EXPECT_EQ(second.get(), a);
  EXPECT_EQ(first->count, 0);
  EXPECT_EQ(first->refCount, 1);
  EXPECT_EQ(first->nextFree, nullptr);
  EXPECT_EQ(pool.carvedCount(), 33);

  // The rest of the second block is carved before a third block is made.
  for (int i = 0; i < 31; ++i) held.push_back(acquirePacket(alloc));
  EXPECT_EQ(pool.blockCount(), 2);
  held.push_back(acquirePacket(alloc));
  EXPECT_EQ(pool.blockCount(), 3);

  std::set<RayPacket64 *> distinct;
  for (const PacketHandle &h : held)
    if (h) distinct.insert(h.get());
  distinct.insert(first.get());
  distinct.insert(second.get());
  EXPECT_EQ(int(distinct.size()), pool.handedOut());
  for (RayPacket64 *p : distinct) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  // A fresh packet's contexts are constructed and it starts with own origins.
  EXPECT_EQ(held.back()->ownOrigins, 1);
  EXPECT_EQ(held.back()->rays[63].sampleRecord, nullptr);
}

TEST(PacketPool, HandlesCountReferences) {
  PacketPool pool;
  PacketAllocator alloc;
  alloc.pool = &pool;
  PacketHandle a = acquirePacket(alloc);
  RayPacket64 *p = a.get();
  {
    PacketHandle b = a;
    EXPECT_EQ(p->refCount, 2);
    PacketHandle c;
    c = b;
    EXPECT_EQ(p->refCount, 3);
    PacketHandle &same = c;
    c = same;  // assigning a handle to itself keeps the packet
    EXPECT_EQ(p->refCount, 3);
    PacketHandle d = std::move(c);
    EXPECT_FALSE(c);
    EXPECT_EQ(p->refCount, 3);
  }
  EXPECT_EQ(p->refCount, 1);
  EXPECT_EQ(pool.handedOut(), 1);

  // Assigning another packet drops the old one, which returns to the pool.
  PacketHandle other = acquirePacket(alloc);
  a = other;
  EXPECT_EQ(pool.handedOut(), 1);
  EXPECT_EQ(other->refCount, 2);
  a.reset();
  a.reset();  // a second reset of an empty handle does nothing
  EXPECT_EQ(other->refCount, 1);
  other.reset();
  EXPECT_EQ(pool.handedOut(), 0);
}

TEST(PacketPool, AHandleOutlivesTheAllocatorThatMadeIt) {
  PacketPool pool;
  PacketHandle kept;
  {
    PacketAllocator stageAllocator{&pool};  // as a stage embeds one
    kept = acquirePacket(stageAllocator);
  }
  RayPacket64 *p = kept.get();
  kept.reset();
  EXPECT_EQ(pool.handedOut(), 0);
  PacketAllocator other{&pool};
  EXPECT_EQ(acquirePacket(other).get(), p);
}

}  // namespace
