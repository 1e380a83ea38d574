// A render thread's pool of ray packets and the reference-counted handle
// through which the pipeline's stages share them. Packets are carved from
// blocks of 32 that live as long as the pool; a released packet goes on a
// free list and is handed out again before a new one is carved. No lock:
// the pool and its packets belong to one render thread.
#pragma once

#include <cstdint>
#include <vector>

#include "rtengine/raypacket.h"

namespace LmUtils {

// The text thrown (as a character string) when a block cannot be had.
constexpr const char *kPacketAllocFailure = "[_SequenceBlock] Could not allocate memory";

template <int N>
class BasicPacketPool {
 public:
  using Packet = RayPacket<N>;
  static constexpr int kPacketsPerBlock = 32;

  BasicPacketPool() = default;
  BasicPacketPool(const BasicPacketPool &) = delete;
  BasicPacketPool &operator=(const BasicPacketPool &) = delete;
  // Frees every block; no handle may outlive the pool.
  ~BasicPacketPool() {
    for (Block *b : blocks_) delete b;
  }

  // A packet with `count` 0 (its refCount is the caller's to set). Throws
  // kPacketAllocFailure when a new block cannot be allocated.
  Packet *acquire() {
    Packet *p;
    if (freeList_) {
      p = freeList_;
      freeList_ = p->nextFree;
      p->nextFree = nullptr;
    } else {
      p = carve();
    }
    handedOut_ += 1;
    p->count = 0;
    return p;
  }
  // Gives a packet back when no handle refers to it any more.
  void release(Packet *p) {
    if (p->refCount > 0) return;
    p->nextFree = freeList_;
    freeList_ = p;
    handedOut_ -= 1;
  }

  int handedOut() const { return handedOut_; }
  int blockCount() const { return int(blocks_.size()); }
  int carvedCount() const { return carved_; }

 private:
  struct Block {
    Packet packets[kPacketsPerBlock];
    int used = 0;
    int capacity = kPacketsPerBlock;
  };

  Packet *carve() {
    for (; current_ < blocks_.size(); ++current_) {
      Block &b = *blocks_[current_];
      if (b.used < b.capacity) {
        carved_ += 1;
        return &b.packets[b.used++];
      }
    }
    Block *b = nullptr;
    try {
      blocks_.reserve(blocks_.size() + 1);
      b = new Block();
    } catch (...) {
      throw kPacketAllocFailure;
    }
    blocks_.push_back(b);
    current_ = blocks_.size() - 1;
    carved_ += 1;
    return &b->packets[b->used++];
  }

  std::vector<Block *> blocks_;
  size_t current_ = 0;
  Packet *freeList_ = nullptr;
  int carved_ = 0;
  int handedOut_ = 0;
};

// The way back to the pool: one pointer to the render thread's pool.
template <int N>
struct BasicPacketAllocator {
  BasicPacketPool<N> *pool = nullptr;
  void release(RayPacket<N> *p) {
    if (pool) pool->release(p);
  }
};

using PacketPool = BasicPacketPool<64>;
using PacketAllocator = BasicPacketAllocator<64>;

// A counted reference to a pooled packet. Copies add a reference; a reset,
// a destruction or an assignment drops the reference it held, and the
// packet returns to its pool when the last one goes. The handle keeps its
// own copy of the allocator (one pointer to the pool), so a handle may
// outlive the stage whose allocator made it; only the pool must outlive
// every handle.
template <class P, class A>
class PtrAlloc {
 public:
  PtrAlloc() = default;
  // Adopts a packet whose refCount the caller has set (a fresh one: 1).
  PtrAlloc(const A &alloc, P *p) : allocator(alloc), packet(p) {}
  PtrAlloc(const PtrAlloc &o) : allocator(o.allocator), packet(o.packet) {
    if (packet) packet->refCount += 1;
  }
  PtrAlloc(PtrAlloc &&o) noexcept : allocator(o.allocator), packet(o.packet) { o.packet = nullptr; }
  PtrAlloc &operator=(const PtrAlloc &o) {
    // The new reference is taken first, so that assigning a handle to
    // itself (or to another handle of the same packet) keeps the packet.
    const A a = o.allocator;
    P *p = o.packet;
    if (p) p->refCount += 1;
    reset();
    allocator = a;
    packet = p;
    return *this;
  }
  PtrAlloc &operator=(PtrAlloc &&o) noexcept {
    if (this != &o) {
      reset();
      allocator = o.allocator;
      packet = o.packet;
      o.packet = nullptr;
    }
    return *this;
  }
  ~PtrAlloc() { reset(); }

  void reset() {
    P *p = packet;
    packet = nullptr;
    if (!p) return;
    p->refCount -= 1;
    if (p->refCount <= 0) allocator.release(p);
  }

  P *get() const { return packet; }
  P *operator->() const { return packet; }
  P &operator*() const { return *packet; }
  explicit operator bool() const { return packet != nullptr; }

  A allocator;
  P *packet = nullptr;
};

template <int N>
using BasicPacketHandle = PtrAlloc<RayPacket<N>, BasicPacketAllocator<N>>;
using PacketHandle = BasicPacketHandle<64>;

// A fresh packet from the allocator's pool in a handle: count 0, refCount 1.
template <int N>
BasicPacketHandle<N> acquirePacket(BasicPacketAllocator<N> &alloc) {
  RayPacket<N> *p = alloc.pool->acquire();
  p->count = 0;
  p->refCount = 1;
  return BasicPacketHandle<N>(alloc, p);
}

}  // namespace LmUtils
