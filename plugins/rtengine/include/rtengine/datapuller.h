// The refill stage: keeps the scheduler descending while packets wait in
// the queue, and moves the spawn cache's partly filled packets into the
// queue when it runs dry. All of its work happens in its idle query.
#pragma once

#include "rtengine/packetqueue.h"
#include "rtengine/task.h"

namespace LmUtils {

class TaskScheduler;

// The refill rule, shared with the trace stage: when the queue is empty and
// a cache bin holds rays, flush the cache. Answers true when the queue then
// holds a packet.
template <int N>
bool refillQueue(PacketRaysQueueTask<N> &queue, PacketRaysCacheTask<N> &cache) {
  if (queue.empty() && !cache.isIdle()) cache.flush();
  return !queue.empty();
}

class DataPullerTask : public Task {
 public:
  // Registers the stage with the scheduler (when one is given).
  DataPullerTask(TaskScheduler *scheduler, PacketRaysQueueTask<64> &queue, PacketRaysCacheTask<64> &cache);
  DataPullerTask(const DataPullerTask &) = delete;
  DataPullerTask &operator=(const DataPullerTask &) = delete;

  void process(int) override {}
  void pushLevel() override {}
  int popLevel() override { return 0; }
  // Busy while the queue holds a packet (after flushing the cache into an
  // empty queue); idle when the queue and every bin are empty.
  bool isIdle() override {
    if (refillQueue(*queue, *cache)) return false;
    return cache->isIdle();
  }

  PacketRaysQueueTask<64> *queue;
  PacketRaysCacheTask<64> *cache;
};

}  // namespace LmUtils
