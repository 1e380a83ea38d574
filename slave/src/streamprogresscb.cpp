// The render node's progress callback: the core's messages to the console.
#include "slave/streamprogresscb.h"

#include <cstdarg>
#include <cstdio>

#include "core/textutils.h"
#include "sdk/sysinfo.h"

namespace Farmhand {

StreamProgressCB::StreamProgressCB(std::ostream &out) : out_(out) {}

// A null text becomes an empty line, and a newline is added only where missing. The lock keeps one
// message's text, newline and flush together across threads.
void StreamProgressCB::writeText(const char *text) {
  if (!text) text = "";
  debugPrintf("%s\n", text);
  std::lock_guard<std::mutex> lock(writeLock_);
  out_ << text;
  if (!TavLumoCore::endsWithNewline(text)) out_ << '\n';
  out_.flush();
}

void StreamProgressCB::warning(const char *text) { writeText(text); }

void StreamProgressCB::message(const char *text) { writeText(text); }

void StreamProgressCB::printf(int module, int level, const char *format, ...) {
  // Zeroed so that a null format writes an empty line; vsnprintf cuts longer output to 1023
  // characters plus the null.
  char text[1024] = {0};
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  writeText(text);
}

void StreamProgressCB::setException(int module, const char *description) {
  if (!description) description = "";
  debugPrintf("SetException module= %d, desc = %s\n", module, description);
  std::lock_guard<std::mutex> lock(writeLock_);
  out_ << "an exception occurred - " << description << '\n';
  out_.flush();
}

void StreamProgressCB::reset() {
  // done_ keeps its value here; renderDone(0) clears it.
  setTotal(0);
  setCurrent(0);
}

void StreamProgressCB::renderDone(int done) {
  // Stored before the message is written and paired with the acquire load in isDone; zero clears
  // the flag silently.
  done_.store(done, std::memory_order_release);
  if (done) writeText(isAborted() ? "Render cancelled" : "Render completed");
}

int StreamProgressCB::isDone() { return done_.load(std::memory_order_acquire); }

}  // namespace Farmhand
