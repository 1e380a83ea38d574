// The per-thread scheduler of a render thread's pipeline stages. A run
// processes every busy stage at the current level and then runs itself one
// level deeper, where the work the stages produced meanwhile has become
// current, until every stage is idle: each generation of rays is finished
// before the level above continues.
#pragma once

#include <atomic>

#include "rtengine/task.h"

namespace LmUtils {

class TaskScheduler {
 public:
  static constexpr int kGrowthStep = 100;

  TaskScheduler() : tasks_(kGrowthStep) {}
  TaskScheduler(const TaskScheduler &) = delete;
  TaskScheduler &operator=(const TaskScheduler &) = delete;

  // Appends a stage (not owned); stages run in the order they were added.
  void addTask(Task *task) { tasks_.append(task); }
  int taskCount() const { return tasks_.size(); }
  Task *task(int i) const { return tasks_[i]; }

  // Runs the stages from `depth` down until all are idle or the abort word
  // is non-zero. Answers the abort word's value when aborted (no level is
  // popped then), else the last popLevel's answer (0 without stages).
  int run(const std::atomic<int> *abortWord, int depth);

 private:
  GrowArray<Task *> tasks_;
};

}  // namespace LmUtils
