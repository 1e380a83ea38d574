#include "lumo/threads.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "lumo/progress.h"
#include "win32/system.h"

namespace LmUtils {

namespace {

// How often a multi-threaded run looks at the progress callback's abort flag.
constexpr auto kAbortPollInterval = std::chrono::milliseconds(20);

std::string describeCurrentException() {
  try {
    throw;
  } catch (const std::exception &e) {
    return e.what();
  } catch (const char *text) {
    return text ? text : "(null text)";
  } catch (const std::string &text) {
    return text;
  } catch (...) {
    return "unknown exception";
  }
}

// One round of a wait loop: tells the progress callback (when given) that the
// caller is alive and answers its abort flag.
bool progressAborted(ProgressCallback *progress) {
  if (!progress) return false;
  progress->keepAlive();
  return progress->isAborted2() != 0;
}

}  // namespace

struct ThreadManager::Impl {
  struct Job {
    ThreadProcedure *procedure = nullptr;  // a single procedure, or
    std::function<void()> task;            // a slice of a multi-threaded run
  };

  explicit Impl(int maxThreads) : limit(maxThreads) {}

  mutable std::mutex mutex;
  std::condition_variable workAvailable;  // pool threads wait here for jobs
  std::condition_variable allDone;        // wait() waits here for pending == 0
  std::deque<Job> queue;
  std::vector<std::thread> threads;
  int idle = 0;          // pool threads waiting for work
  int pending = 0;       // single procedures queued or running
  bool stopping = false;
  int limit;

  std::atomic<int> aborted{0};

  std::mutex errorMutex;
  std::vector<std::string> errors;
  int errorCount = 0;
  std::function<void(const char *)> errorHandler;

  // Starts pool threads until every queued job has an idle thread waiting for
  // it, or the limit is reached (ignoreLimit lifts it for multi-threaded runs,
  // whose threads must all run at once). Called with the mutex held. Returns
  // false when no thread exists at all to take the queue.
  bool ensureThreads(bool ignoreLimit) {
    while (idle < int(queue.size()) && (ignoreLimit || int(threads.size()) < limit)) {
      try {
        threads.emplace_back([this] { threadMain(); });
      } catch (const std::system_error &) {
        break;
      }
      ++idle;  // counted as idle until it takes its first job
    }
    return !threads.empty();
  }

  void threadMain() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      workAvailable.wait(lock, [this] { return stopping || !queue.empty(); });
      if (queue.empty()) break;  // stopping and nothing left to run
      Job job = std::move(queue.front());
      queue.pop_front();
      --idle;
      lock.unlock();
      if (job.procedure) {
        try {
          job.procedure->threadProc();
        } catch (...) {
          recordError("Exception in a thread procedure: " + describeCurrentException());
        }
      } else {
        job.task();  // catches its own exceptions
      }
      lock.lock();
      ++idle;
      if (job.procedure && --pending == 0) allDone.notify_all();
    }
  }

  void recordError(const std::string &text) {
    std::function<void(const char *)> handler;
    {
      std::lock_guard<std::mutex> g(errorMutex);
      errors.push_back(text);
      ++errorCount;
      handler = errorHandler;
    }
    if (handler) {
      handler(text.c_str());
    } else {
      std::fprintf(stderr, "[ThreadManager] - %s\n", text.c_str());
    }
    Win32::outputDebugString(("[ThreadManager] - " + text + "\n").c_str());
  }
};

ThreadManager::ThreadManager(int maxThreads) {
  int limit = maxThreads;
  if (limit <= 0) limit = std::max(kMinThreadLimit, 8 * Win32::getProcessorCount());
  impl_ = std::make_unique<Impl>(limit);
}

ThreadManager::~ThreadManager() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
    threads.swap(impl_->threads);
  }
  impl_->workAvailable.notify_all();
  // The threads drain the queue before they see the stop request.
  for (auto &t : threads) t.join();
}

int ThreadManager::run(ThreadProcedure *procedure, int /*flags*/) {
  if (!procedure) return 0;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->stopping) return 0;
    Impl::Job job;
    job.procedure = procedure;
    impl_->queue.push_back(std::move(job));
    if (!impl_->ensureThreads(false)) {
      impl_->queue.pop_back();
      return 0;
    }
    ++impl_->pending;
  }
  impl_->workAvailable.notify_one();
  return 1;
}

int ThreadManager::run(int numThreads, MultiThreaded *work, ProgressCallback *progress, int /*flags*/) {
  if (!work) return 0;
  if (numThreads < 1) numThreads = 1;

  // State of this run, shared by its threads; it lives on this stack frame
  // until the last thread has signalled.
  struct RunState {
    std::atomic<int> abortWord{0};
    std::atomic<int> startWord{0};
    std::mutex mutex;
    std::condition_variable done;
    int remaining = 0;
    std::exception_ptr firstError;
  } state;
  state.remaining = numThreads;
  if (impl_->aborted.load()) state.abortWord.store(1);

  auto slice = [&state, work, numThreads](int index) {
    try {
      work->threadProc(&state.abortWord, &state.startWord, index, numThreads);
    } catch (...) {
      std::lock_guard<std::mutex> g(state.mutex);
      if (!state.firstError) state.firstError = std::current_exception();
      state.abortWord.store(1);
    }
    std::lock_guard<std::mutex> g(state.mutex);
    if (--state.remaining == 0) state.done.notify_all();
  };

  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    int queued = 0;
    if (!impl_->stopping) {
      for (int i = 0; i < numThreads; ++i) {
        Impl::Job job;
        job.task = [slice, i] { slice(i); };
        impl_->queue.push_back(std::move(job));
      }
      impl_->ensureThreads(true);
      // Every slice needs a thread of its own, or slices that wait for each
      // other would never finish: take back those that have none. Nothing
      // runs before the lock is left, so the state below is set in time.
      int lacking = int(impl_->queue.size()) - impl_->idle;
      int drop = std::min(std::max(lacking, 0), numThreads);
      for (int i = 0; i < drop; ++i) impl_->queue.pop_back();
      queued = numThreads - drop;
    }
    if (queued < numThreads) {
      std::lock_guard<std::mutex> g(state.mutex);
      state.remaining = queued;
      state.abortWord.store(1);
      state.firstError = std::make_exception_ptr(
          std::runtime_error("[ThreadManager] - could not start the threads of a multi-threaded run"));
    }
  }
  impl_->workAvailable.notify_all();

  for (;;) {
    {
      std::unique_lock<std::mutex> lock(state.mutex);
      if (state.done.wait_for(lock, kAbortPollInterval, [&state] { return state.remaining == 0; })) break;
    }
    // The progress callback is asked without the run's lock held.
    if (impl_->aborted.load() || progressAborted(progress)) state.abortWord.store(1);
  }
  if (state.firstError) std::rethrow_exception(state.firstError);
  return state.abortWord.load();
}

void ThreadManager::wait() {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  impl_->allDone.wait(lock, [this] { return impl_->pending == 0; });
}

bool ThreadManager::waitFor(int milliseconds) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->allDone.wait_for(lock, std::chrono::milliseconds(std::max(milliseconds, 0)),
                                 [this] { return impl_->pending == 0; });
}

void ThreadManager::abort() { impl_->aborted.store(1); }
void ThreadManager::resetAbort() { impl_->aborted.store(0); }
bool ThreadManager::isAborted() const { return impl_->aborted.load() != 0; }

std::vector<std::string> ThreadManager::takeErrors() {
  std::lock_guard<std::mutex> g(impl_->errorMutex);
  std::vector<std::string> out;
  out.swap(impl_->errors);
  return out;
}

int ThreadManager::getNumErrors() const {
  std::lock_guard<std::mutex> g(impl_->errorMutex);
  return impl_->errorCount;
}

void ThreadManager::setErrorHandler(std::function<void(const char *)> handler) {
  std::lock_guard<std::mutex> g(impl_->errorMutex);
  impl_->errorHandler = std::move(handler);
}

int ThreadManager::getNumThreads() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return int(impl_->threads.size());
}

int ThreadManager::getMaxThreads() const { return impl_->limit; }

}  // namespace LmUtils
