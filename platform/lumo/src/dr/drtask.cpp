// The task exchange's registry (lumo/drtask.h).
#include "lumo/drtask.h"

#include <cstdlib>

namespace LmUtils {

// Ids are one-based positions in tasks_, so the first registration returns 1 and 0 is left to mean
// that a null task was refused.
int DRTaskExchange::registerTask(DRTask *task) {
  if (!task) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(task);
  return int(tasks_.size());
}

// The null entry uses up an id without a local task behind it. findTask returns null for that id,
// so both data calls answer kFailed.
int DRTaskExchange::registerRemoteTask() {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(nullptr);
  return int(tasks_.size());
}

int DRTaskExchange::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(tasks_.size());
}

void DRTaskExchange::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.clear();
}

DRTask *DRTaskExchange::findTask(int taskId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // With 3 entries, ids 1 to 3 map to indexes 0 to 2, while 0, negative ids and 4 give null.
  if (taskId < 1 || size_t(taskId) > tasks_.size()) return nullptr;
  return tasks_[size_t(taskId) - 1];
}

int DRTaskExchange::getRenderData(uint64_t nodeId, int taskId, int32_t dataIndex, int32_t reserved,
                                  int32_t colorWord, void **block, int64_t *size) const {
  if (!block || !size) return DRTask::kFailed;
  *block = nullptr;
  *size = 0;
  DRTask *task = findTask(taskId);
  if (!task) return DRTask::kFailed;
  void *out = nullptr;
  int64_t outSize = 0;
  int status = task->produceBlock(nodeId, dataIndex, reserved, colorWord, &out, &outSize);
  // A zero size passes as long as there is a block. The block must come from malloc, because it is
  // freed here on any status other than kDone; on kDone it goes to the caller.
  if (status == DRTask::kDone && (!out || outSize < 0)) status = DRTask::kFailed;
  if (status != DRTask::kDone) {
    std::free(out);
    return status;
  }
  *block = out;
  *size = outSize;
  return status;
}

int DRTaskExchange::setRenderData(uint64_t nodeId, int taskId, int64_t count, int32_t batchIndex,
                                  const void *data, int64_t size) const {
  // Dividing size instead of multiplying count keeps a huge count from overflowing. A count of 0
  // may come with null data.
  if (count < 0 || size < 0 || count > size / kResultSize || (count > 0 && !data)) return DRTask::kFailed;
  DRTask *task = findTask(taskId);
  if (!task) return DRTask::kFailed;
  return task->consumeResults(nodeId, count, batchIndex, data, size);
}

}  // namespace LmUtils
