/*
 * Turns a render's counters, messages and failures into output on a progress view. ProgressCB
 * thins out the counter updates with atomics, keeps the first exception and passes the rest to
 * window_, which may be null; HeadlessProgressView is a view that writes plain text to a sink.
 * Each class has its own lock_, and ProgressCB calls the view while holding its lock in places, so
 * a view must not call back into a method that takes it. A render opens with renderDone(0), which
 * clears the last failure, and closes with a non-zero value.
 */
#include "core/render/progresscb.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/textutils.h"
#include "lumo/progressstage.h"
#include "sdk/sysinfo.h"

namespace TavLumoCore {

// ---------------------------------------------------------------------------
// HeadlessProgressView

bool HeadlessProgressView::create(void *, ProgressCB *, const void *, const std::wstring &, int, int,
                                  const std::wstring &) {
  std::lock_guard<std::mutex> guard(lock_);
  // Until this is set, messages, status texts and gauge changes are dropped; a stage name is
  // accepted even before.
  created_ = true;
  return true;
}

void HeadlessProgressView::write(const std::wstring &text) {
  if (text.empty()) return;
  // The callers hold lock_, so the sink must not call back into this view, or it would deadlock.
  // The line state is tracked even when there is no sink.
  atLineStart_ = text.back() == L'\n';
  if (sink_) sink_(text);
}

void HeadlessProgressView::appendMessage(const std::wstring &text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!created_) return;
  messages_ += text;
  // Kept so that a status with the same text, set right after, is not printed twice.
  lastMessage_ = text;
  write(text);
}

void HeadlessProgressView::setStatusText(const std::wstring &text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!created_) return;
  // The status is stored even when it is empty, but an empty one prints nothing.
  status_ = text;
  if (text.empty()) return;
  if (text == lastMessage_) {
    // The message just written is the status: it only needs its line end.
    lastMessage_.clear();
    if (!atLineStart_) write(L"\n");
    return;
  }
  // A status line stands on a line of its own.
  std::wstring line = atLineStart_ ? text : L"\n" + text;
  if (line.back() != L'\n') line += L'\n';
  // Forgetting the message means that only the first matching status is merged with it; a repeat
  // gets a line of its own.
  lastMessage_.clear();
  write(line);
}

void HeadlessProgressView::writeProgress() {
  if (stage_.empty() || gaugeRange_ <= 0) return;
  // The value is held between 0 and the range, and 64-bit arithmetic keeps the multiplications by
  // 10 and 100 from overflowing.
  const int64_t value = std::min<int64_t>(std::max(gaugeValue_, 0), gaugeRange_);
  const int tenths = int(value * 10 / gaugeRange_);
  if (tenths < tenthsWritten_) {
    // The gauge went back (a reset): the tenths count again from there.
    tenthsWritten_ = tenths;
    return;
  }
  // A line is written at most once per tenth. With range 250, value 60 reaches tenth 2 and prints
  // 24%; the next line comes at 75, which prints 30%.
  if (tenths == tenthsWritten_) return;
  tenthsWritten_ = tenths;
  const int percent = int(value * 100 / gaugeRange_);
  write((atLineStart_ ? L"" : L"\n") + stage_ + L": " + std::to_wstring(percent) + L"%\n");
}

void HeadlessProgressView::setGaugeValue(int value) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!created_) return;
  gaugeValue_ = value;
  writeProgress();
}

void HeadlessProgressView::setGaugeRange(int range) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!created_) return;
  gaugeRange_ = range;
  // A larger range can lower the tenth reached: value 60 falls from tenth 6 to 2 when the range
  // grows from 100 to 300. writeProgress then only moves its mark back.
  writeProgress();
}

void HeadlessProgressView::setStage(const std::wstring &name) {
  std::lock_guard<std::mutex> guard(lock_);
  stage_ = name;
  // A new stage counts its tenths from the start. An empty name silences the percentage lines,
  // since writeProgress returns early.
  tenthsWritten_ = 0;
}

int HeadlessProgressView::getGaugeRange() {
  std::lock_guard<std::mutex> guard(lock_);
  // -1 tells the caller that the view has not been created.
  return created_ ? gaugeRange_ : -1;
}

void HeadlessProgressView::show(bool visible) {
  std::lock_guard<std::mutex> guard(lock_);
  if (created_) visible_ = visible;
}

std::wstring HeadlessProgressView::getMessages() {
  std::lock_guard<std::mutex> guard(lock_);
  return messages_;
}

std::wstring HeadlessProgressView::getStatusText() {
  std::lock_guard<std::mutex> guard(lock_);
  return status_;
}

int HeadlessProgressView::getGaugeValue() {
  std::lock_guard<std::mutex> guard(lock_);
  return gaugeValue_;
}

bool HeadlessProgressView::isVisible() {
  std::lock_guard<std::mutex> guard(lock_);
  return visible_;
}

// ---------------------------------------------------------------------------
// ProgressCB

namespace {

// 1 % in single precision, as the counters compare it.
constexpr float kStepFraction = 0.01f;

// True when `next` exceeds `old` by more than the threshold.
bool isStep(int old, int next, int base) {
  const float threshold = float(base) * kStepFraction;
  // The difference is taken in 64 bits so that distant values cannot overflow. With base 1000 the
  // threshold is 10: a move from 500 to 510 is no step, 511 is. With base 0 any increase counts.
  return double(threshold) < double(int64_t(next) - int64_t(old));
}

}  // namespace

ProgressCB::ProgressCB(ProgressView *view) : window_(view) {}

ProgressCB::~ProgressCB() {
  if (window_) window_->destroy();
  window_ = nullptr;
}

std::wstring ProgressCB::translate(const wchar_t *english) const {
  return window_ ? window_->translate(english) : std::wstring(english);
}

void ProgressCB::setTotal(int total) {
  int old = total_.load(std::memory_order_relaxed);
  do {
    // The base is the old total, so a first total above 0 passes at once. On a failed exchange old
    // is reloaded and the test repeated, so a thread with a stale value does not overwrite a newer
    // one.
    if (!isStep(old, total, old)) return;
  } while (!total_.compare_exchange_weak(old, total, std::memory_order_relaxed));
  if (window_) window_->setGaugeRange(total);
}

void ProgressCB::setCurrent(int current) {
  int old = current_.load(std::memory_order_relaxed);
  do {
    // Smaller values are ignored, so the counter only climbs until reset(). The last stretch under
    // 1 % may never be shown, which is why renderDone fills the gauge itself.
    if (!isStep(old, current, total_.load(std::memory_order_relaxed))) return;
  } while (!current_.compare_exchange_weak(old, current, std::memory_order_relaxed));
  if (window_) window_->setGaugeValue(current);
}

void ProgressCB::info(const char *text) {
  if (!text) text = "";
  debugPrintf("%s", text);
  if (window_) window_->appendMessage(utf8CStrToWide(text));
}

void ProgressCB::warning(const char *text) {
  if (!text) text = "";
  debugPrintf("%s", text);
  if (window_) window_->setStatusText(utf8CStrToWide(text));
}

void ProgressCB::printf(int, int, const char *format, ...) {
  char buffer[1024];
  std::memset(buffer, 0, sizeof buffer);
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
  }
  std::string text(buffer);
  // The line end is added to the string, not the buffer, so a text cut at 1023 bytes still gets
  // one. Texts of one character or none stay as they are, so a caller can print a single dot.
  if (text.size() > 1 && text.back() != '\n') text += '\n';
  info(text.c_str());
}

void ProgressCB::setException(int module, const char *description) {
  if (!description) description = "";
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the first exception with a text is kept until the next render begins; later ones are
    // still shown as messages.
    if (firstException_.empty()) firstException_ = description;
  }
  debugPrintf("SetException module= %d, desc = %s", module, description);
  if (window_) window_->appendMessage(L"Exception: " + utf8CStrToWide(description) + L"\n");
}

void ProgressCB::reset() {
  // The counters must go back to 0 here, because setTotal and setCurrent accept only increases and
  // would ignore a new render that starts lower.
  total_.store(0, std::memory_order_relaxed);
  current_.store(0, std::memory_order_relaxed);
  if (window_) window_->setGaugeValue(0);
}

void ProgressCB::setStage(int stage) {
  if (!window_) return;
  switch (stage) {
    case LmUtils::kStageLightCache: window_->setStage(translate(L"Light cache")); break;
    case LmUtils::kStageImage: window_->setStage(translate(L"Rendering image")); break;
    // Any other stage gets an empty name, which stops the headless view's percentage lines.
    default: window_->setStage(std::wstring()); break;
  }
}

void ProgressCB::setFailed(const std::string &reason) {
  std::lock_guard<std::mutex> guard(lock_);
  failed_ = true;
  // An exception recorded earlier takes precedence over the reason passed in.
  failure_ = !firstException_.empty() ? firstException_ : reason;
}

bool ProgressCB::hasFailed() {
  std::lock_guard<std::mutex> guard(lock_);
  return failed_;
}

void ProgressCB::renderDone(int done) {
  std::lock_guard<std::mutex> guard(lock_);
  // The end of a render is announced only after its closing line is
  // written: whoever waits for it may print next.
  struct Announce {
    std::atomic<int> &flag;
    int value;
    // The destructor runs on each way out, the early return included. Declared after guard, it is
    // destroyed first, so the flag is set while lock_ is still held.
    ~Announce() { flag.store(value, std::memory_order_release); }
  } announce{done_, done};
  if (window_) window_->setRendering(done == 0);
  if (!done) {
    // A new render must not inherit the failure of the one before.
    failed_ = false;
    failure_.clear();
    firstException_.clear();
  }
  if (!done || !window_) return;
  // The stage is cleared before the gauge is filled below, so no percentage line follows the
  // closing line.
  window_->setStage(std::wstring());
  // Cancelling is tested first, so a render that was stopped and also failed is reported as
  // cancelled. In each branch the same text goes out as message and status, which the headless
  // view prints as one line.
  if (isAborted()) {
    const std::wstring text = translate(L"Render cancelled");
    window_->appendMessage(text);
    window_->setStatusText(text);
  } else if (failed_) {
    const std::wstring text = translate(L"Render failed: ") + utf8ToWide(failure_);
    window_->appendMessage(text);
    window_->setStatusText(text);
  } else {
    const std::wstring text = translate(L"Render completed");
    window_->appendMessage(text);
    window_->setStatusText(text);
    window_->setGaugeValue(window_->getGaugeRange());
  }
}

void ProgressCB::createWindow(void *parent, const void *icon) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!window_) return;
  // The result of create is stored, not a fixed true, so showWindow does nothing after a failed
  // creation.
  windowCreated_.store(window_->create(parent, this, icon, L"Lumo -- Render Progress", 512, 512, L"ProgressWindow"),
                       std::memory_order_release);
}

void ProgressCB::showWindow(bool visible) {
  if (isWindowCreated()) window_->show(visible);
}

void ProgressCB::logSequenceStart() {
  if (!window_) return;
  window_->appendMessage(L"\n" + std::wstring(35, L'*') + L"\n");
  window_->appendMessage(translate(L"Beginning render sequence\n"));
  window_->setStatusText(L"");
  window_->setGaugeValue(0);
}

}  // namespace TavLumoCore
