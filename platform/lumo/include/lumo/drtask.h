// The task exchange: how a plug-in that renders by itself (a distributed-
// render task) hands out work and takes results back through the renderer.
//
// A task registers with LumoRenderer::registerDistributedTask and gets a task
// id. Whoever wants work asks the renderer with getRenderData(node id, task
// id, ...) and sends results back with setRenderData; the renderer calls the
// task's produceBlock and consumeResults and passes their status on. Node id
// 0 is this machine's own render threads; a render node's requests reach the
// task through the same two operations with that node's id, so a task never
// sees a difference between a local thread and a node.
//
// Statuses: kDone (0) the block was made or the results taken; kNoDataYet (2)
// no work now (the caller asks again later); kResultsDropped (4) the results
// were not taken (the task is not active); kFailed (1, any other value) the
// request failed and the caller stops.
//
// Blocks are allocated with std::malloc by the task; the caller of
// getRenderData owns a block it receives and frees it with std::free.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

namespace LmUtils {

class LumoRenderer;

class DRTask {
 public:
  enum Status : int { kDone = 0, kFailed = 1, kNoDataYet = 2, kResultsDropped = 4 };

  virtual ~DRTask() = default;
  // The task's own switch: work is handed out and results are taken only
  // while it is active. The task's owner calls these, not the renderer.
  virtual void activate(LumoRenderer *renderer) = 0;
  virtual void deactivate(LumoRenderer *renderer) = 0;
  // A block for node `nodeId`, which has applied the scene changes up to
  // `dataIndex`; `reserved` and `colorWord` are the requester's words,
  // passed through. On kDone *block (malloc'ed) and *size are set.
  virtual int produceBlock(uint64_t nodeId, int32_t dataIndex, int32_t reserved, int32_t colorWord, void **block,
                           int64_t *size) = 0;
  // `count` results of batch `epoch` from node `nodeId`, packed in `size`
  // bytes (16 bytes each, lumo's work-block result record).
  virtual int consumeResults(uint64_t nodeId, int64_t count, int32_t epoch, const void *results, int64_t size) = 0;
  // The colour multiplier the task works with (its owner's encoding); 0
  // when it has none.
  virtual uint64_t queryMultiplier(LumoRenderer *renderer) {
    (void)renderer;
    return 0;
  }
};

// Where a render node's exchange calls go while it serves a client: the
// node's server sends them over the connection to the client, whose
// registered task answers (lumo/drprotocol.h, the task messages). Called by
// the node's render threads, any number at once.
class DRTaskRemote {
 public:
  virtual ~DRTaskRemote() = default;
  virtual int getRenderData(int taskId, int32_t dataIndex, int32_t reserved, int32_t colorWord, void **block,
                            int64_t *size) = 0;
  virtual int setRenderData(int taskId, int64_t count, int32_t batchIndex, const void *data, int64_t size) = 0;
};

// The registry of tasks behind a renderer's exchange operations. Safe to
// call from any number of threads; the calls into a task are made without
// holding the registry's lock (a task serialises itself).
class DRTaskExchange {
 public:
  static constexpr int kResultSize = 16;

  // The task's id (1, 2, ...); 0 and nothing registered for null.
  int registerTask(DRTask *task);
  // A render node's stand-in for the client's task of the same id: its
  // plug-ins register in the client's order (the same scene), each task as
  // null, and their requests go to the client under the id answered here.
  int registerRemoteTask();
  // Registered tasks (stand-ins included).
  int count() const;
  // Forgets every task (between renders, when no request runs).
  void clear();
  DRTask *findTask(int taskId) const;

  // produceBlock of the task: its status, with *block and *size cleared on
  // anything but kDone. kFailed for an unknown task, null out pointers, or
  // a task answering kDone without a block or with a negative size (a
  // block it gave is freed).
  int getRenderData(uint64_t nodeId, int taskId, int32_t dataIndex, int32_t reserved, int32_t colorWord,
                    void **block, int64_t *size) const;
  // consumeResults of the task: its status. kFailed, without calling the
  // task, for an unknown task, a negative count, or fewer than count * 16
  // bytes of data.
  int setRenderData(uint64_t nodeId, int taskId, int64_t count, int32_t batchIndex, const void *data,
                    int64_t size) const;

 private:
  mutable std::mutex mutex_;
  std::vector<DRTask *> tasks_;
};

}  // namespace LmUtils
