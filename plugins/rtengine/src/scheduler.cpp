// The per-thread scheduler and the registration of the fixed stages.
#include "rtengine/scheduler.h"

#include "rtengine/datapuller.h"
#include "rtengine/tracestage.h"

namespace LmUtils {

// Runs one level: busy tasks get a pass, then a nested run works on a fresh level, repeated until
// every task is idle or the abort word is nonzero.
int TaskScheduler::run(const std::atomic<int> *abortWord, int depth) {
  const int n = tasks_.size();
  for (int i = 0; i < n; ++i) tasks_[i]->pushLevel();
  int firstPass = 1;
  while (abortWord->load(std::memory_order_relaxed) == 0 && n > 0) {
    for (int i = 0; i < n; ++i)
      if (!tasks_[i]->isIdle()) tasks_[i]->process(firstPass);
    bool allIdle = true;
    for (int i = 0; i < n && allIdle; ++i) allIdle = tasks_[i]->isIdle();
    if (allIdle) break;
    // The nested result is dropped; an abort in there is noticed when the loop condition reads the
    // word again.
    run(abortWord, depth + 1);
    firstPass = 0;
  }
  const int aborted = abortWord->load(std::memory_order_relaxed);
  if (aborted != 0) return aborted;
  int result = 0;
  // Every task is popped, but only the last one's result is returned; with no tasks it is 0.
  for (int i = 0; i < n; ++i) result = tasks_[i]->popLevel();
  return result;
}

DataPullerTask::DataPullerTask(TaskScheduler *scheduler, PacketRaysQueueTask<64> &q, PacketRaysCacheTask<64> &c)
    : queue(&q), cache(&c) {
  // With a null scheduler the task is built but not registered.
  if (scheduler) scheduler->addTask(this);
}

PacketRaysTraceTask::PacketRaysTraceTask(TaskScheduler *scheduler, PacketTracer *server, int thread,
                                         SimpleTask<PacketShaderTaskParam> *shadingStage,
                                         PacketRaysQueueTask<64> *q, DataPullerTask *refillStage)
    : rayServer(server), threadIndex(thread), shader(shadingStage), queue(q), refill(refillStage) {
  if (scheduler) scheduler->addTask(this);
}

int PacketRaysTraceTask::step(int firstPass, RTRay *, int) {
  // Later passes of a level do nothing, because the first one loops until refillQueue reports no
  // more work.
  if (!firstPass) return 0;
  bool hasWork = refillQueue(*queue, *refill->cache);
  while (hasWork) {
    // The slot is appended first, so the shading stage's records keep the
    // order in which the packets were popped.
    PacketShaderTaskParam &slot = shader->appendNextSlot(PacketShaderTaskParam());
    PacketHandle packet = queue->popFront();
    packet->traceThread = threadIndex;
    // Without a tracer the packet still goes on to shading, untraced.
    if (rayServer) rayServer->tracePacket(threadIndex, *packet);
    slot.packet = packet;
    // Lets go of the packet before refillQueue runs; the slot has it by now.
    packet.reset();
    hasWork = refillQueue(*queue, *refill->cache);
  }
  return 0;
}

}  // namespace LmUtils
