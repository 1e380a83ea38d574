// StreamProgressCB: the render node's progress callback. The core reports
// through it what it does for this node; every text it gets goes to the
// debug output and to the console stream (information lines are dropped),
// each ended by one line feed. It keeps the counters and the aborted and
// done flags that the core and the slave read and set, but shows no
// progress.
//
// The callback is called from the core's server and render threads at once:
// counters and flags are atomics, and one text goes to the stream under one
// lock, so the lines of different threads never interleave.
#pragma once
#include <atomic>
#include <mutex>
#include <ostream>

#include "lumo/progress.h"

namespace Farmhand {

class StreamProgressCB : public LmUtils::ProgressCallback {
 public:
  // Writes to `out` (not owned; the program passes its standard output).
  explicit StreamProgressCB(std::ostream &out);
  StreamProgressCB(const StreamProgressCB &) = delete;
  StreamProgressCB &operator=(const StreamProgressCB &) = delete;
  // The core's interface has no virtual destructor: the owner deletes the
  // callback as a StreamProgressCB.
  virtual ~StreamProgressCB() = default;

  // ---- The core's interface, in its order ----
  int canShowProgress() override { return 1; }
  int canShowMessages() override { return 1; }
  void setTotal(int total) override { total_.store(total, std::memory_order_relaxed); }
  int getTotal() override { return total_.load(std::memory_order_relaxed); }
  void setCurrent(int current) override { current_.store(current, std::memory_order_relaxed); }
  int getCurrent() override { return current_.load(std::memory_order_relaxed); }
  // Dropped.
  void info(const char *text) override {}
  void warning(const char *text) override;
  int isAborted() override { return aborted_.load(std::memory_order_acquire); }
  int isAborted2() override { return aborted_.load(std::memory_order_acquire); }
  void setAborted(int aborted) override { aborted_.store(aborted, std::memory_order_release); }
  void message(const char *text) override;
  // Formats into 1024 bytes (at most 1023 characters); module and level are
  // not looked at.
  void printf(int module, int level, const char *format, ...) override __attribute__((format(printf, 4, 5)));
  // "SetException module= %d, desc = %s" to the debug output;
  // "an exception occurred - <description>" and a line feed to the stream.
  void setException(int module, const char *description) override;
  void reset() override;

  // ---- Added here ----
  // Stores the done flag; a non-zero value writes "Render cancelled" when
  // the aborted flag is set, else "Render completed".
  virtual void renderDone(int done);
  virtual int isDone();

 private:
  // Debug output (with a line feed), then the text and, unless it already
  // ends its line, a line feed to the stream, flushed.
  void writeText(const char *text);

  std::ostream &out_;
  std::atomic<int> aborted_{0};
  std::atomic<int> done_{0};
  std::atomic<int> total_{0};
  std::atomic<int> current_{0};
  std::mutex writeLock_;
};

}  // namespace Farmhand
