/*
 * Exercises ThreadManager's two ways of running work: single ThreadProcedure objects queued
 * through run() and awaited with waitFor(), and MultiThreaded objects that one run() call executes
 * on several threads at once. Small helper procedures signal through gates, atomics and barriers,
 * so the tests see the ordering of threads rather than guess it from sleeps. The helpers' waits
 * end after ten seconds, which turns a lost wakeup or a missed abort into a failed expectation.
 * Results that are not atomic are read only after waitFor() or the multi-threaded run() has
 * returned.
 */
#include "lumo/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lumo/progress.h"

using LmUtils::MultiThreaded;
using LmUtils::ThreadManager;
using LmUtils::ThreadProcedure;

namespace {

using namespace std::chrono_literals;

// A one-shot gate that threads wait on (with a time limit, so a fault fails
// the test instead of hanging it).
class Gate {
 public:
  void open() {
    // The flag changes under the mutex; otherwise a waiter could test it, miss this notification
    // and sleep until its time limit.
    std::lock_guard<std::mutex> g(m_);
    open_ = true;
    cv_.notify_all();
  }
  bool waitOpen(std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> l(m_);
    // The predicate covers a gate opened before the wait began as well as spurious wakeups. The
    // answer is false only when the limit passes with the gate still closed.
    return cv_.wait_for(l, limit, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Holds a reference, so copies of one object add to the same counter.
class Counting : public ThreadProcedure {
 public:
  explicit Counting(std::atomic<int> &counter) : counter_(counter) {}
  void threadProc() override { counter_.fetch_add(1); }

 private:
  std::atomic<int> &counter_;
};

class Blocking : public ThreadProcedure {
 public:
  void threadProc() override {
    started.open();
    passed = release.waitOpen();
  }
  // The test waits on started to know the procedure is on a thread, then opens release to let it
  // end.
  Gate started, release;
  bool passed = false;
};

// Kind 0 throws a std::exception, kind 1 a C string, and any other kind an int, which carries no
// text.
class Throwing : public ThreadProcedure {
 public:
  explicit Throwing(int kind) : kind_(kind) {}
  void threadProc() override {
    if (kind_ == 0) throw std::runtime_error("tree pool exhausted");
    if (kind_ == 1) throw "plain text failure";
    throw 42;
  }

 private:
  int kind_;
};

TEST(ThreadManagerTest, RunReturnsBeforeTheProcedureEnds) {
  ThreadManager tm;
  Blocking p;
  EXPECT_EQ(tm.run(&p, 0), 1);
  ASSERT_TRUE(p.started.waitOpen());
  // The procedure cannot end before release opens, so this short wait has to time out.
  EXPECT_FALSE(tm.waitFor(20));  // still blocked: run() did not wait for it
  p.release.open();
  EXPECT_TRUE(tm.waitFor(10000));
  EXPECT_TRUE(p.passed);
}

TEST(ThreadManagerTest, EveryProcedureRunsExactlyOnce) {
  std::atomic<int> counter{0};
  std::vector<Counting> procs(2000, Counting(counter));
  {
    // The inner scope ends the manager while the second batch may still be queued; procs and
    // counter are declared outside it because the destructor still runs them.
    ThreadManager tm(4);
    for (auto &p : procs) ASSERT_EQ(tm.run(&p), 1);
    ASSERT_TRUE(tm.waitFor(20000));
    EXPECT_EQ(counter.load(), 2000);
    EXPECT_LE(tm.getNumThreads(), 4);
    // Queued work is drained by the destructor too.
    for (auto &p : procs) ASSERT_EQ(tm.run(&p), 1);
  }
  // 2000 from the awaited batch and 2000 from the one the destructor drained.
  EXPECT_EQ(counter.load(), 4000);
}

TEST(ThreadManagerTest, ProceduresThatWaitForLaterOnesDoNotDeadlock) {
  ThreadManager tm;
  // Each waits for the one queued after it; the last opens the chain.
  constexpr int kChain = 16;
  // A Gate can be neither copied nor moved because of its mutex, so the vector is built at its
  // final size and never grows.
  std::vector<Gate> gates(kChain);
  std::atomic<int> passed{0};
  struct Link : ThreadProcedure {
    Gate *wait = nullptr, *open = nullptr;
    std::atomic<int> *passed = nullptr;
    void threadProc() override {
      if (!wait || wait->waitOpen()) passed->fetch_add(1);
      // Opens even after a timed-out wait, so one failure does not make the earlier links time out
      // as well; passed then falls short of the chain length.
      open->open();
    }
  };
  std::vector<Link> links(kChain);
  for (int i = 0; i < kChain; ++i) {
    // With 16 links, link 0 waits for gate 1 and link 14 for gate 15; link 15 has no gate to wait
    // for and starts the release back down the chain.
    links[size_t(i)].wait = i + 1 < kChain ? &gates[size_t(i + 1)] : nullptr;
    links[size_t(i)].open = &gates[size_t(i)];
    links[size_t(i)].passed = &passed;
  }
  for (auto &l : links) ASSERT_EQ(tm.run(&l), 1);
  ASSERT_TRUE(tm.waitFor(20000));
  EXPECT_EQ(passed.load(), kChain);
}

TEST(ThreadManagerTest, ExceptionsAreRecordedAndReported) {
  ThreadManager tm;
  std::mutex m;
  std::vector<std::string> reported;
  tm.setErrorHandler([&](const char *text) {
    // Handler calls may come from several threads, so the vector is guarded.
    std::lock_guard<std::mutex> g(m);
    reported.push_back(text);
  });
  Throwing a(0), b(1), c(2);
  std::atomic<int> counter{0};
  Counting after(counter);
  tm.run(&a);
  tm.run(&b);
  tm.run(&c);
  ASSERT_TRUE(tm.waitFor(10000));
  tm.run(&after);  // the pool keeps working after failures
  ASSERT_TRUE(tm.waitFor(10000));
  EXPECT_EQ(counter.load(), 1);
  EXPECT_EQ(tm.getNumErrors(), 3);
  std::vector<std::string> errors = tm.takeErrors();
  ASSERT_EQ(errors.size(), 3u);
  // The three procedures may fail in any order, so the texts are searched as a set.
  std::set<std::string> texts(errors.begin(), errors.end());
  auto has = [&texts](const char *part) {
    for (const auto &t : texts)
      if (t.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("tree pool exhausted"));
  EXPECT_TRUE(has("plain text failure"));
  EXPECT_TRUE(has("unknown exception"));
  EXPECT_EQ(reported.size(), 3u);
  EXPECT_TRUE(tm.takeErrors().empty());
  // takeErrors() empties the list of texts but leaves the count as it was.
  EXPECT_EQ(tm.getNumErrors(), 3);
}

TEST(ThreadManagerTest, RefusesNullAndAbortIsVisibleToProcedures) {
  ThreadManager tm;
  EXPECT_EQ(tm.run(static_cast<ThreadProcedure *>(nullptr)), 0);
  struct Spinner : ThreadProcedure {
    ThreadManager *tm = nullptr;
    Gate started;
    std::atomic<int> sawAbort{0};
    void threadProc() override {
      started.open();
      // The deadline lets the procedure end even if the abort never becomes visible; sawAbort then
      // stays 0.
      auto end = std::chrono::steady_clock::now() + 10s;
      while (!tm->isAborted() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
      sawAbort = tm->isAborted() ? 1 : 0;
    }
  } spinner;
  spinner.tm = &tm;
  EXPECT_FALSE(tm.isAborted());
  tm.run(&spinner);
  ASSERT_TRUE(spinner.started.waitOpen());
  tm.abort();
  ASSERT_TRUE(tm.waitFor(10000));
  EXPECT_EQ(spinner.sawAbort.load(), 1);
  tm.resetAbort();
  EXPECT_FALSE(tm.isAborted());
}

// Every thread of a run must be running at once: each waits at a barrier for all.
class BarrierWork : public MultiThreaded {
 public:
  explicit BarrierWork(int n) : n_(n) {}
  int threadProc(std::atomic<int> *abortWord, std::atomic<int> *startWord, int index, int count) override {
    startWord->fetch_add(1);
    std::unique_lock<std::mutex> l(m_);
    indices_.insert(index);
    counts_.insert(count);
    ++arrived_;
    cv_.notify_all();
    // Waiting releases the mutex, which lets the other threads arrive. If fewer than n_ threads
    // run together, the early ones time out and are counted.
    if (!cv_.wait_for(l, 10s, [this] { return arrived_ == n_; })) ++timeouts_;
    return abortWord->load();
  }
  int n_;
  std::mutex m_;
  std::condition_variable cv_;
  int arrived_ = 0, timeouts_ = 0;
  std::set<int> indices_, counts_;
};

TEST(ThreadManagerTest, MultiThreadedRunUsesDistinctConcurrentThreads) {
  ThreadManager tm(2);  // the limit does not hold back the threads of one run
  constexpr int kThreads = 8;
  BarrierWork work(kThreads);
  EXPECT_EQ(tm.run(kThreads, &work, nullptr, 0), 0);
  EXPECT_EQ(work.timeouts_, 0);
  EXPECT_EQ(work.indices_.size(), size_t(kThreads));
  EXPECT_EQ(*work.indices_.begin(), 0);
  // Eight distinct indices with smallest 0 and largest 7 can only be 0 to 7, each handed out once.
  EXPECT_EQ(*work.indices_.rbegin(), kThreads - 1);
  ASSERT_EQ(work.counts_.size(), 1u);
  EXPECT_EQ(*work.counts_.begin(), kThreads);
}

// Runs until the abort word is set and returns its value, so a run that ends by the time limit
// returns 0 from each thread.
class UntilAborted : public MultiThreaded {
 public:
  int threadProc(std::atomic<int> *abortWord, std::atomic<int> *, int, int) override {
    running.fetch_add(1);
    auto end = std::chrono::steady_clock::now() + 10s;
    while (!abortWord->load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    return abortWord->load();
  }
  std::atomic<int> running{0};
};

TEST(ThreadManagerTest, MultiThreadedRunEndsOnProgressAbortAndOnRunnerAbort) {
  ThreadManager tm;
  {
    LmUtils::BasicProgressCallback progress;
    UntilAborted work;
    // Aborts only once all three threads are inside threadProc, so the abort reaches running work
    // and not a run yet to start.
    std::thread aborter([&] {
      while (work.running.load() < 3) std::this_thread::sleep_for(1ms);
      progress.setAborted(1);
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_NE(tm.run(3, &work, &progress, 0), 0);
    aborter.join();
    // Below the ten-second limit of the procedures, so an abort that went unnoticed cannot pass.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 9s);
  }
  {
    UntilAborted work;
    std::thread aborter([&] {
      while (work.running.load() < 2) std::this_thread::sleep_for(1ms);
      tm.abort();
    });
    EXPECT_NE(tm.run(2, &work, nullptr, 0), 0);
    aborter.join();
    // The abort state outlasts the run, so it is cleared explicitly.
    tm.resetAbort();
  }
}

TEST(ThreadManagerTest, MultiThreadedRunRethrowsAndStopsTheOtherThreads) {
  ThreadManager tm;
  struct FailOne : MultiThreaded {
    int threadProc(std::atomic<int> *abortWord, std::atomic<int> *, int index, int) override {
      if (index == 1) throw std::runtime_error("row 1 failed");
      auto end = std::chrono::steady_clock::now() + 10s;
      while (!abortWord->load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
      // Counts only threads that saw the abort word, not those that ran into the deadline.
      stopped.fetch_add(abortWord->load() ? 1 : 0);
      return 0;
    }
    std::atomic<int> stopped{0};
  } work;
  try {
    tm.run(4, &work, nullptr, 0);
    FAIL() << "the exception was lost";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "row 1 failed");
  }
  // Four threads less the one that threw.
  EXPECT_EQ(work.stopped.load(), 3);
  EXPECT_EQ(tm.getNumErrors(), 0);  // handed to the caller, not recorded twice
}

}  // namespace
