// The two packet stages every other stage uses: the queue of packets waiting
// to be traced, and the spawn cache, which collects spawned rays into one
// packet per ray kind and hands a packet to the queue once it is full (or
// when the queue runs dry, `flush`).
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "rtengine/packetpool.h"
#include "rtengine/task.h"

namespace LmUtils {

// First-in-first-out queue of packets waiting to be traced. Each pushed
// packet is also appended to the stage's next level, so the stage is busy
// while a generation of packets is under way.
template <int N>
class PacketRaysQueueTask : public SimpleTask<BasicPacketHandle<N>> {
 public:
  using Handle = BasicPacketHandle<N>;

  PacketRaysQueueTask() = default;
  ~PacketRaysQueueTask() override {
    // The handles of the queue go before the levels.
    fifo_.clear();
  }

  // Appends the handle at the back; the queue and the next level each hold a
  // reference.
  void push(const Handle &h) {
    fifo_.push_back(h);
    this->appendNext(h);
  }
  // Removes and answers the front handle; throws std::logic_error
  // ("Queue is empty!") on an empty queue.
  Handle popFront() {
    if (start_ >= fifo_.size()) throw std::logic_error("Queue is empty!");
    Handle front = fifo_[start_];
    fifo_[start_].reset();
    start_ += 1;
    if (start_ == fifo_.size()) {
      fifo_.clear();
      start_ = 0;
    }
    return front;
  }
  int size() const { return int(fifo_.size() - start_); }
  bool empty() const { return start_ >= fifo_.size(); }

 protected:
  int step(int, Handle *, int) override { return 0; }

 private:
  std::vector<Handle> fifo_;
  size_t start_ = 0;
};

// The spawn cache: three bins, each filling one packet. A spawning stage
// sets the key (spawnFlags, spawnDepth), takes a context with getRay, fills
// it and then either commits it (commitRay) or gives it back (giveBack)
// before the next spawn. Not registered with the scheduler.
template <int N>
class PacketRaysCacheTask : public Task {
 public:
  using Handle = BasicPacketHandle<N>;
  static constexpr int kBins = 3;

  PacketRaysCacheTask(BasicPacketPool<N> &pool, PacketRaysQueueTask<N> &q) : queue(&q) {
    allocator.pool = &pool;
    for (Handle &b : bins) b = acquirePacket(allocator);
  }
  PacketRaysCacheTask(const PacketRaysCacheTask &) = delete;
  PacketRaysCacheTask &operator=(const PacketRaysCacheTask &) = delete;

  void process(int) override {}
  void pushLevel() override {}
  int popLevel() override { return 0; }
  // True when all three bins hold 0 rays.
  bool isIdle() override {
    for (const Handle &b : bins)
      if (b->count != 0) return false;
    return true;
  }

  // The bin of a key: depth 0 goes to bin 1, shadow and light rays (flags
  // 0x8 or 0x20) to bin 2, everything else to bin 0.
  static int binOf(int flags, int depth) {
    if (depth == 0) return 1;
    return (flags & 0x28) ? 2 : 0;
  }

  // The context of the next free slot of the key's bin. Throws
  // std::logic_error ("Cache overflow!") when that bin is full.
  RTRay *getRay(int flags, int depth) {
    const int bin = binOf(flags, depth);
    RayPacket<N> &p = *bins[bin];
    if (p.count >= N) throw std::logic_error("Cache overflow!");
    RTRay *ray = &p.rays[p.count];
    p.count += 1;
    if (p.count == N) fullBin = bin;
    return ray;
  }
  // The same for the stored key.
  RTRay *getRay() { return getRay(spawnFlags, spawnDepth); }

  // Copies the context of the last getRay into the packet's arrays; a packet
  // that became full goes to the queue and its bin gets a fresh one.
  void commitRay() {
    RayPacket<N> &p = *bins[binOf(spawnFlags, spawnDepth)];
    const int i = p.count - 1;
    if (i >= 0) copyRay(p, i);
    if (fullBin != -1) {
      Handle full = bins[fullBin];
      bins[fullBin] = acquirePacket(allocator);
      fullBin = -1;
      full->ownOrigins = 1;
      queue->push(full);
    }
  }
  // Undoes the last getRay.
  void giveBack() {
    RayPacket<N> &p = *bins[binOf(spawnFlags, spawnDepth)];
    if (p.count == 0) return;
    if (p.count == N) fullBin = -1;
    p.count -= 1;
  }
  // Hands every bin that holds rays to the queue and gives every bin a fresh
  // packet.
  void flush() {
    for (Handle &bin : bins) {
      Handle previous = bin;
      bin = acquirePacket(allocator);
      previous->ownOrigins = 1;
      if (previous->count > 0) queue->push(previous);
    }
  }

  // The rays of all bins.
  int rayCount() const {
    int n = 0;
    for (const Handle &b : bins) n += b->count;
    return n;
  }

  BasicPacketAllocator<N> allocator;
  Handle bins[kBins];
  int fullBin = -1;
  PacketRaysQueueTask<N> *queue;
  int spawnFlags = -1;
  int spawnDepth = -1;

 private:
  static void copyRay(RayPacket<N> &p, int i) {
    RTRay &r = p.rays[i];
    p.orgX[i] = r.rayOrigin.x, p.orgY[i] = r.rayOrigin.y, p.orgZ[i] = r.rayOrigin.z;
    p.dirX[i] = r.rayDir.x, p.dirY[i] = r.rayDir.y, p.dirZ[i] = r.rayDir.z;
    p.rdirX[i] = packetReciprocal(r.rayDir.x);
    p.rdirY[i] = packetReciprocal(r.rayDir.y);
    p.rdirZ[i] = packetReciprocal(r.rayDir.z);
    p.signX[i] = packetSign(r.rayDir.x);
    p.signY[i] = packetSign(r.rayDir.y);
    p.signZ[i] = packetSign(r.rayDir.z);
    p.hit[i] = 0;
    p.rayFlags[i] = uint32_t(r.rayFlags);
    p.weightR[i] = r.weight.r, p.weightG[i] = r.weight.g, p.weightB[i] = r.weight.b;
    p.lightR[i] = r.lightColour.r, p.lightG[i] = r.lightColour.g, p.lightB[i] = r.lightColour.b;
    p.hitDistance[i] = r.tMax;
    p.skipFaceId[i] = r.skipFaceId;
    r.committed = 0;
  }
};

}  // namespace LmUtils
