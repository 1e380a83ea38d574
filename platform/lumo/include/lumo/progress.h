// The renderer's progress callback: the sink of its progress counters, its
// messages and its abort polls, implemented by the host side (render window,
// preview renderers, render node console) and called by the renderer core,
// the plug-in manager and the plug-ins from any thread.
//
// The order of the virtual operations is fixed; implementations override the
// operations they need. The levelled formatting operations (logDebug ...
// logEnd) have their bodies here and are used unchanged by every callback.
#pragma once
#include <atomic>
#include <cstdarg>

namespace LmUtils {

class ErrorCode;

// Message levels of printf(): lower is more important.
enum ProgressLevel {
  kLevelErrorText = 0,  // the text of an ErrorCode chain
  kLevelError = 9999,
  kLevelWarning = 19999,
  kLevelInfo = 20000,
  kLevelProgress = 30000,  // progress lines of long builds
  kLevelDebug = 39999,
};

// Size of the buffer the levelled operations format into (at most 511 characters).
constexpr int kProgressTextSize = 512;

class ProgressCallback {
 public:
  // Non-zero when the callback shows progress counters / message lines.
  // Every callback of the system answers 1 to both.
  virtual int canShowProgress() = 0;
  virtual int canShowMessages() = 0;

  virtual void setTotal(int total) = 0;
  virtual int getTotal() = 0;
  virtual void setCurrent(int current) = 0;
  virtual int getCurrent() = 0;

  virtual void info(const char *text) = 0;
  virtual void warning(const char *text) = 0;

  // The abort flag. Both entries answer the same; the core's wait loops and
  // the plug-ins' long builds poll the second one.
  virtual int isAborted() = 0;
  virtual int isAborted2() = 0;
  virtual void setAborted(int aborted) = 0;

  // Non-zero while the host holds the render (answered 0 by every callback of
  // the system; the core does not wait on it).
  virtual int isPaused() { return 0; }
  // Notification after the core changed its render state.
  virtual void stateChanged() {}
  // The host's preferred message detail: 0 for every level.
  virtual int getDetailLevel() { return 0; }
  // The core tells which stage of the render runs (an index of its own).
  virtual void setStage(int stage) {}

  virtual void message(const char *text) = 0;
  // A printf-style message of a module at a level (ProgressLevel).
  virtual void printf(int module, int level, const char *format, ...) __attribute__((format(printf, 4, 5))) = 0;

  // Notifications of long operations: every round of a wait loop, the
  // indentation of a block of statistics lines, and the end of a phase.
  virtual void keepAlive() {}
  virtual void beginIndent() {}
  virtual void endIndent() {}
  virtual void flushMessages() {}
  virtual void phaseDone() {}

  // An exception raised in a module (a plug-in call or a render stage); the
  // render that caught it ends cleanly.
  virtual void setException(int module, const char *description) = 0;
  // Total and current back to 0.
  virtual void reset() = 0;

  // Notifications of the render sequence.
  virtual void renderStarted() {}
  virtual void frameStarted(int frame) {}
  virtual void renderFinished() {}

  // Levelled formatting operations: format into kProgressTextSize bytes and
  // pass the text to printf with module 0, the format "%s" and the level.
  // The result is the length of the text handed on.
  virtual int logDebug(const char *format, ...) __attribute__((format(printf, 2, 3)));    // 39999
  virtual int logWarning(const char *format, ...) __attribute__((format(printf, 2, 3)));  // 19999
  virtual int logErrorCode(const ErrorCode &error);                                       // 0
  virtual int logError(const char *format, ...) __attribute__((format(printf, 2, 3)));    // 9999
  virtual int logInfo(const char *format, ...) __attribute__((format(printf, 2, 3)));     // 20000
  // Closing notification after a summary line (the plug-in load summary).
  virtual void logEnd() {}

 protected:
  ProgressCallback() = default;
  ProgressCallback(const ProgressCallback &) = default;
  ProgressCallback &operator=(const ProgressCallback &) = default;
  // Not virtual: the owner deletes a callback as its own class.
  ~ProgressCallback() = default;

  int logLevel(int level, const char *format, va_list args);
};

// A ready-made progress callback: counters stored as given, the abort and
// done flags, and every text handed to one operation, onText, with its level
// (info and message: kLevelInfo, warning: kLevelWarning, an exception:
// kLevelError). The default onText writes to the debug output. Counters and
// flags may be read and set from any thread.
class BasicProgressCallback : public ProgressCallback {
 public:
  BasicProgressCallback() = default;
  BasicProgressCallback(const BasicProgressCallback &) = delete;
  BasicProgressCallback &operator=(const BasicProgressCallback &) = delete;
  virtual ~BasicProgressCallback() = default;

  int canShowProgress() override { return 1; }
  int canShowMessages() override { return 1; }
  void setTotal(int total) override { total_.store(total, std::memory_order_relaxed); }
  int getTotal() override { return total_.load(std::memory_order_relaxed); }
  void setCurrent(int current) override { current_.store(current, std::memory_order_relaxed); }
  int getCurrent() override { return current_.load(std::memory_order_relaxed); }
  void info(const char *text) override;
  void warning(const char *text) override;
  int isAborted() override { return aborted_.load(std::memory_order_acquire); }
  int isAborted2() override { return aborted_.load(std::memory_order_acquire); }
  void setAborted(int aborted) override { aborted_.store(aborted, std::memory_order_release); }
  void message(const char *text) override;
  // Formats into 1024 bytes (at most 1023 characters).
  void printf(int module, int level, const char *format, ...) override __attribute__((format(printf, 4, 5)));
  // Counts the exception and reports "Exception: <description>".
  void setException(int module, const char *description) override;
  void reset() override {
    setTotal(0);
    setCurrent(0);
  }

  // The done flag: non-zero while no render runs.
  void renderDone(int done) { done_.store(done, std::memory_order_release); }
  int isDone() const { return done_.load(std::memory_order_acquire); }
  int getExceptionCount() const { return exceptions_.load(std::memory_order_relaxed); }

 protected:
  // Receives every text line with its level; may be called from any thread.
  virtual void onText(int level, const char *text);

 private:
  std::atomic<int> total_{0};
  std::atomic<int> current_{0};
  std::atomic<int> aborted_{0};
  std::atomic<int> done_{1};
  std::atomic<int> exceptions_{0};
};

}  // namespace LmUtils
