// ProgressCB: the plug-in's progress sink for the renderer core. It keeps the
// progress counters, the abort flag the core polls and the render-done flag
// the host waits on, writes the core's messages to the debug output and
// shows them in its view (the progress window, or a headless view that
// writes to a text sink such as the host's command line).
//
// One instance lives from plug-in load to unload. The counters and flags may
// be read and set from any thread without a lock.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "lumo/progress.h"

namespace TavLumoCore {

class ProgressCB;

// The window of a ProgressCB: a message box, a status line and a gauge. Every
// update takes the view's own lock and does nothing before create made the
// view (getGaugeRange then answers -1). The toolkit's dialog implements it;
// HeadlessProgressView is the view of hosts without a window.
class ProgressView {
 public:
  virtual ~ProgressView() = default;

  // Makes the native window as a child of `parent` with the callback, the
  // icon (null: none), title, requested size and window name; true when the
  // view exists afterwards.
  virtual bool create(void *parent, ProgressCB *progress, const void *icon, const std::wstring &title, int width,
                      int height, const std::wstring &name) = 0;
  // Appends the text at the end of the message box (and scrolls to it).
  virtual void appendMessage(const std::wstring &text) = 0;
  // Replaces the status line.
  virtual void setStatusText(const std::wstring &text) = 0;
  virtual void setGaugeValue(int value) = 0;
  virtual void setGaugeRange(int range) = 0;
  virtual int getGaugeRange() = 0;
  // Shows the window and gives it the keyboard focus, or hides it.
  virtual void show(bool visible) = 0;
  // A render started (true) or ended (false): a window's button cancels the
  // render while it runs and closes the window after it.
  virtual void setRendering(bool rendering) { (void)rendering; }
  // The stage of the render whose progress the gauge shows from now on
  // (empty: none); a view may name it beside the gauge's percentage.
  virtual void setStage(const std::wstring &name) {}
  // The text in the user's language (the English text when there is none).
  virtual std::wstring translate(const wchar_t *english) { return english ? english : L""; }
  // Ends the view; a toolkit window destroys itself when its event loop
  // allows (the default deletes the object at once).
  virtual void destroy() { delete this; }
};

// The view of hosts without a window: message-box text goes to the sink as it
// is appended; a status line goes to the sink as a line of its own (an empty
// one is not written, and one that repeats the message just appended only
// ends that message's line). While a stage is set, the gauge's progress goes
// to the sink as a line "<stage>: <n>%" each time it reaches the next tenth
// of the range, so a render writes at most ten such lines a stage however
// long it runs. It also keeps what a window would show.
class HeadlessProgressView : public ProgressView {
 public:
  using Sink = std::function<void(const std::wstring &text)>;

  explicit HeadlessProgressView(Sink sink) : sink_(std::move(sink)) {}

  bool create(void *parent, ProgressCB *progress, const void *icon, const std::wstring &title, int width, int height,
              const std::wstring &name) override;
  void appendMessage(const std::wstring &text) override;
  void setStatusText(const std::wstring &text) override;
  void setGaugeValue(int value) override;
  void setGaugeRange(int range) override;
  int getGaugeRange() override;
  void show(bool visible) override;
  void setStage(const std::wstring &name) override;

  // What the window would show.
  std::wstring getMessages();
  std::wstring getStatusText();
  int getGaugeValue();
  bool isVisible();

 private:
  void write(const std::wstring &text);
  // Writes the progress line when the gauge reached the next tenth.
  void writeProgress();

  std::mutex lock_;
  Sink sink_;
  bool created_ = false;
  bool visible_ = false;
  bool atLineStart_ = true;
  std::wstring messages_;
  std::wstring lastMessage_;
  std::wstring status_;
  int gaugeValue_ = 0;
  int gaugeRange_ = 100;
  std::wstring stage_;
  int tenthsWritten_ = 0;  // tenths of the range already written for the stage
};

class ProgressCB : public LmUtils::ProgressCallback {
 public:
  // The view is owned (null: messages reach the debug output only).
  explicit ProgressCB(ProgressView *view = nullptr);
  ProgressCB(const ProgressCB &) = delete;
  ProgressCB &operator=(const ProgressCB &) = delete;

  // ---- The core's interface, in its order ----
  int canShowProgress() override { return 1; }
  int canShowMessages() override { return 1; }
  // A new total is taken only when it exceeds the old one by more than 1 %
  // of it (single precision); the gauge's range follows.
  void setTotal(int total) override;
  int getTotal() override { return total_.load(std::memory_order_relaxed); }
  // A new amount is taken only when it exceeds the old one by more than 1 %
  // of the total; the gauge's value follows.
  void setCurrent(int current) override;
  int getCurrent() override { return current_.load(std::memory_order_relaxed); }
  // Debug output, then appended to the message box.
  void info(const char *text) override;
  // Debug output, then the status line.
  void warning(const char *text) override;
  int isAborted() override { return aborted_.load(std::memory_order_acquire); }
  int isAborted2() override { return aborted_.load(std::memory_order_acquire); }
  void setAborted(int aborted) override { aborted_.store(aborted, std::memory_order_release); }
  void message(const char *text) override { info(text); }
  // Formats into 1024 bytes (at most 1023 characters), adds a line feed to a
  // text of two or more characters that lacks one, then as info. The module
  // and the level are not looked at.
  void printf(int module, int level, const char *format, ...) override __attribute__((format(printf, 4, 5)));
  // "SetException module= %d, desc = %s" to the debug output and
  // "Exception: <description>\n" to the message box.
  void setException(int module, const char *description) override;
  // Total and current to 0, the gauge to 0.
  void reset() override;
  // The stage whose progress the counters show next (LmUtils::ProgressStage,
  // lumo/progressstage.h; the view gets its name, an unknown stage none).
  void setStage(int stage) override;

  // ---- Added operations ----
  // Deletes the lock and hands the view to its destroy.
  virtual ~ProgressCB();
  // Stores the done flag. Zero (a render starts) forgets the failure of the
  // last render. A non-zero value ends the view's stage and writes the
  // closing line: "Render cancelled" when the abort flag is set, else
  // "Render failed: <reason>" when the render was marked failed, else
  // "Render completed" and a full gauge.
  virtual void renderDone(int done);
  // Non-zero while no render runs.
  virtual int isDone() { return done_.load(std::memory_order_acquire); }

  // Makes the view ("Lumo -- Render Progress", 512 x 512, "ProgressWindow").
  void createWindow(void *parent, const void *icon = nullptr);
  // Shows (and focuses) or hides the view once it was made.
  void showWindow(bool visible);
  // The banner of a render sequence.
  void logSequenceStart();
  // Marks the running render as failed. The reason of the closing line is
  // the first exception the core reported since the render started, else
  // `reason`.
  void setFailed(const std::string &reason);
  // True when the render that ended last (or the one running) was marked
  // failed.
  bool hasFailed();

  ProgressView *getView() const { return window_; }
  bool isWindowCreated() const { return windowCreated_.load(std::memory_order_acquire); }

 private:
  std::wstring translate(const wchar_t *english) const;

  std::mutex lock_;  // guards renderDone, createWindow and the failure
  ProgressView *window_;
  bool failed_ = false;
  std::string failure_;         // the reason of the closing line
  std::string firstException_;  // the first exception of the render
  std::atomic<int> aborted_{0};
  std::atomic<int> done_{1};
  std::atomic<bool> windowCreated_{false};
  std::atomic<int> total_{0};
  std::atomic<int> current_{0};
};

}  // namespace TavLumoCore
