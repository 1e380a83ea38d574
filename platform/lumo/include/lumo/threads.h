// The core's thread runner: a pool of threads, apart from the render threads,
// that runs the work objects the core and the plug-ins hand to it (voxel-tree
// builds, table builds, refresh loops). The renderer owns one and hands it to
// its plug-ins; tests and stand-alone builds create their own.
//
// Guarantees:
// - every procedure handed to run() is run exactly once, on a pool thread, even
//   after an abort (procedures look at isAborted() and end early themselves);
// - run() never blocks on the procedure: it queues it and returns;
// - a thread is started whenever a procedure would otherwise wait for a busy
//   thread (up to the pool's limit), so procedures that wait for each other do
//   not deadlock the pool;
// - an exception that leaves a procedure is caught on its thread, recorded and
//   reported (error handler, else stderr); it never ends the process.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace LmUtils {

class ProgressCallback;

// A job that the runner runs once on one of its threads.
class ThreadProcedure {
 public:
  virtual ~ThreadProcedure() = default;
  virtual void threadProc() = 0;
};

// A work object that the runner runs on several threads at once. Each thread
// calls threadProc with its own index (0 .. threadCount - 1).
//   abortWord: owned by the runner, 0 while the run goes on, non-zero once it
//              is aborted (the runner's abort, the progress callback's abort, or
//              an exception on another thread of the same run);
//   startWord: a word shared by the threads of one run, 0 at the start; the
//              work object decides what it means.
// The result is the work object's own; the runner does not use it.
class MultiThreaded {
 public:
  virtual ~MultiThreaded() = default;
  virtual int threadProc(std::atomic<int> *abortWord, std::atomic<int> *startWord, int threadIndex,
                         int threadCount) = 0;
};

class ThreadManager {
 public:
  // Default limit of pool threads: max(kMinThreadLimit, 8 x processors).
  static constexpr int kMinThreadLimit = 64;

  // maxThreads: the most threads the pool starts (0 picks the default). Threads
  // are started on demand and kept until the runner is destroyed.
  explicit ThreadManager(int maxThreads = 0);
  // Runs every procedure still queued, waits for all of them and joins the threads.
  virtual ~ThreadManager();
  ThreadManager(const ThreadManager &) = delete;
  ThreadManager &operator=(const ThreadManager &) = delete;

  // Queues procedure->threadProc() for one run on a pool thread and returns at
  // once. flags is reserved (pass 0). Returns 1 when the procedure was taken, 0
  // when it was refused (null procedure, runner being destroyed, or no thread
  // could be started); a refused procedure is never run.
  virtual int run(ThreadProcedure *procedure, int flags = 0);

  // Runs work->threadProc on numThreads threads at once (at least 1) and
  // returns when every thread has returned. The abort word is raised when
  // abort() is called, when the progress callback (may be null) reports an
  // abort, or when one of the threads throws. flags is reserved (pass 0).
  // Returns the final abort word (0 when the run was not aborted). The first
  // exception thrown by a thread is rethrown here once all threads are done.
  virtual int run(int numThreads, MultiThreaded *work, ProgressCallback *progress, int flags = 0);

  // A hint about the work to come, kept for plug-ins that give it around
  // interactive renders; the runner needs none and ignores it. Answers 1.
  virtual int hint(int value) {
    (void)value;
    return 1;
  }

  // Blocks until every procedure handed to run() has returned.
  void wait();
  // The same with a time limit; true when everything has returned.
  bool waitFor(int milliseconds);

  // Asks the running work to stop: raises isAborted() and the abort word of
  // every multi-threaded run in progress. Queued procedures still run once.
  void abort();
  void resetAbort();
  bool isAborted() const;

  // Exceptions that escaped single procedures, oldest first; taking them
  // empties the list. getNumErrors counts every one since construction.
  std::vector<std::string> takeErrors();
  int getNumErrors() const;
  // Receives the text of every such exception on the thread that caught it.
  // Without a handler the text goes to stderr.
  void setErrorHandler(std::function<void(const char *)> handler);

  // Threads started so far, and the limit.
  int getNumThreads() const;
  int getMaxThreads() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace LmUtils
