/*
 * Routes each options message to the innermost collector of the calling thread, else to the
 * installed handler, else to the debug log and stderr.
 */
#include "optionsmessages.h"

#include <cstdio>
#include <mutex>

#include "core/alloptions.h"
#include "core/textutils.h"
#include "sdk/sysinfo.h"

namespace TavLumoCore {

namespace {

std::mutex &handlerMutex() {
  static std::mutex mutex;
  return mutex;
}

OptionsMessageHandler &handlerSlot() {
  static OptionsMessageHandler handler;
  return handler;
}

// One pointer per thread, so a collector never catches messages shown on another thread.
OptionsMessageCollector *&currentCollector() {
  static thread_local OptionsMessageCollector *collector = nullptr;
  return collector;
}

void defaultMessage(const std::wstring &text) {
  const std::string line = wideToUtf8(text);
  debugPrintf("[AllOptions] - %s\n", line.c_str());
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

// Remembers the collector it covers and the destructor puts that one back, so collectors must end
// in reverse order of their creation, as locals do.
OptionsMessageCollector::OptionsMessageCollector() : outer_(currentCollector()) { currentCollector() = this; }

OptionsMessageCollector::~OptionsMessageCollector() { currentCollector() = outer_; }

std::wstring OptionsMessageCollector::joined() const {
  std::wstring out;
  for (const auto &message : messages_) {
    if (!out.empty()) out += L' ';
    out += message;
  }
  return out;
}

std::wstring keepOptionsMessages(const std::function<void()> &operation) {
  OptionsMessageCollector collector;
  operation();
  return collector.joined();
}

void setOptionsMessageHandler(OptionsMessageHandler handler) {
  std::lock_guard<std::mutex> lock(handlerMutex());
  handlerSlot() = std::move(handler);
}

void showOptionsMessage(const std::wstring &text) {
  if (OptionsMessageCollector *collector = currentCollector()) {
    collector->messages_.push_back(text);
    return;
  }
  // The handler is copied under the lock but called outside it, so it may itself install another
  // handler without a deadlock.
  OptionsMessageHandler handler;
  {
    std::lock_guard<std::mutex> lock(handlerMutex());
    handler = handlerSlot();
  }
  if (handler) {
    handler(text);
  } else {
    defaultMessage(text);
  }
}

}  // namespace TavLumoCore
