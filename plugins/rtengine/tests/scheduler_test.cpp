// The per-thread scheduler with stand-in stages.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "rtengine/scheduler.h"

namespace {

using namespace LmUtils;

// One item of work: `root` names the chain it belongs to, and `generation` counts from 0 how many
// steps it is from the emitted root.
struct Work {
  char root;
  int generation;
};

using Log = std::vector<std::string>;

// Processes one generation per level and hands each item's successor to its
// own next level, until `generations` generations are done.
class Worker : public SimpleTask<Work> {
 public:
  Worker(Log &l, int k) : log(l), generations(k) {}
  Log &log;
  int generations;

 protected:
  int step(int firstPass, Work *items, int count) override {
    // Items are handled on the first pass only; handling them again would log them twice and
    // append duplicate successors.
    if (!firstPass) return 0;
    for (int i = 0; i < count; ++i) {
      log.push_back(std::string(1, items[i].root) + std::to_string(items[i].generation) + "@" +
                    std::to_string(top()));
      // The last generation is `generations - 1`, so with 3 the items 0 and 1 append a successor
      // and 2 ends the chain.
      if (items[i].generation + 1 < generations) appendNext(Work{items[i].root, items[i].generation + 1});
    }
    return 0;
  }
};

// Emits one root per pass to the worker, like the image stage's packets.
class Source : public SimpleTask<int> {
 public:
  Source(Log &l, Worker &w, std::string r) : log(l), worker(w), roots(std::move(r)) {}
  Log &log;
  Worker &worker;
  std::string roots;
  // Index of the next root to emit; it equals `roots.size()` once all are out, and `step` then
  // answers 0.
  size_t next = 0;

 protected:
  int step(int, int *, int) override {
    if (next == roots.size()) return 0;
    log.push_back(std::string("emit ") + roots[next]);
    worker.appendNext(Work{roots[next], 0});
    next += 1;
    // Nonzero asks for another pass, since one pass emits a single root.
    return 1;
  }
};

TEST(TaskScheduler, RunsEachGenerationOneLevelDeeperBeforeTheNextRoot) {
  for (int k : {1, 3}) {
    SCOPED_TRACE(k);
    Log log;
    Worker worker(log, k);
    Source source(log, worker, "AB");
    TaskScheduler scheduler;
    scheduler.addTask(&worker);
    scheduler.addTask(&source);
    // The value is ignored by `Source::step`; the item only gives the source a level to run on.
    source.appendNext(0);  // the block
    std::atomic<int> abortWord{0};
    EXPECT_EQ(scheduler.run(&abortWord, 0), 0);
    Log expected;
    for (char root : std::string("AB")) {
      expected.push_back(std::string("emit ") + root);
      // With k = 3, root A gives "emit A", "A0@2", "A1@3", "A2@4". B starts at level 2 again, so
      // A's levels must be gone by then.
      for (int g = 0; g < k; ++g) expected.push_back(std::string(1, root) + std::to_string(g) + "@" +
                                                     std::to_string(g + 2));
    }
    EXPECT_EQ(log, expected);
    // Every level was popped again.
    EXPECT_EQ(worker.top(), 0);
    EXPECT_EQ(source.top(), 0);
    EXPECT_TRUE(worker.isIdle());
  }
}

TEST(TaskScheduler, WithoutTasksAnswersZero) {
  TaskScheduler scheduler;
  std::atomic<int> abortWord{0};
  EXPECT_EQ(scheduler.run(&abortWord, 0), 0);
}

TEST(TaskScheduler, GrowsInStepsOfAHundred) {
  TaskScheduler scheduler;
  // Sized up front because each worker keeps a reference to its log, which a growing vector would
  // invalidate.
  std::vector<Log> logs(101);
  std::vector<std::unique_ptr<Worker>> workers;
  for (Log &l : logs) {
    workers.push_back(std::make_unique<Worker>(l, 1));
    scheduler.addTask(workers.back().get());
  }
  EXPECT_EQ(scheduler.taskCount(), 101);
  // Index 100 is the first task past a hundred, so it shows that growing kept the order.
  EXPECT_EQ(scheduler.task(100), workers[100].get());
}

// Aborts the run once it has seen `limit` steps.
class Aborter : public SimpleTask<int> {
 public:
  Aborter(std::atomic<int> &w, int l) : abortWord(w), limit(l) {}
  std::atomic<int> &abortWord;
  int limit;
  int steps = 0;

 protected:
  int step(int, int *, int) override {
    if (++steps == limit) abortWord = 5;
    // This runs on the aborting step too, so work is still queued when the run ends.
    appendNext(0);  // work for ever
    return 1;
  }
};

TEST(TaskScheduler, AnAbortEndsTheRunWithoutPoppingLevels) {
  std::atomic<int> abortWord{0};
  Aborter stage(abortWord, 4);
  TaskScheduler scheduler;
  scheduler.addTask(&stage);
  stage.appendNext(0);
  // The run answers the abort word's value, here the 5 stored by the fourth step.
  EXPECT_EQ(scheduler.run(&abortWord, 0), 5);
  EXPECT_EQ(stage.steps, 4);
  EXPECT_GT(stage.top(), 1);
}

}  // namespace
