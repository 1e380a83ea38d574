/*
 * Formats progress and log messages and sends them to the debugger output. The ProgressCallback
 * helpers expand their arguments into a fixed buffer and pass the finished text to printf, while
 * BasicProgressCallback brings its own messages, formatted output and exception reports together
 * in onText, which does the actual writing.
 */
#include "lumo/progress.h"

#include <cstdio>

#include "lumo/errorcode.h"
#include "win32/system.h"

namespace LmUtils {

int ProgressCallback::logLevel(int level, const char *format, va_list args) {
  char text[kProgressTextSize];
  text[0] = 0;
  if (format) std::vsnprintf(text, sizeof text, format, args);
  text[sizeof text - 1] = 0;
  // The finished text travels as an argument of "%s", so a percent sign in it, as in "50% done",
  // is not read as a conversion a second time.
  printf(0, level, "%s", text);
  int n = 0;
  while (text[n]) ++n;
  // Counts what was really stored: cut text gives its shortened length and a null format gives 0.
  return n;
}

int ProgressCallback::logDebug(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = logLevel(kLevelDebug, format, args);
  va_end(args);
  return n;
}

int ProgressCallback::logWarning(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = logLevel(kLevelWarning, format, args);
  va_end(args);
  return n;
}

int ProgressCallback::logErrorCode(const ErrorCode &error) {
  char text[kProgressTextSize];
  // The "%s" and the count below rely on getText leaving terminated text in the buffer.
  error.getText(text, sizeof text);
  printf(0, kLevelErrorText, "%s", text);
  int n = 0;
  while (text[n]) ++n;
  return n;
}

int ProgressCallback::logError(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = logLevel(kLevelError, format, args);
  va_end(args);
  return n;
}

int ProgressCallback::logInfo(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = logLevel(kLevelInfo, format, args);
  va_end(args);
  return n;
}

void BasicProgressCallback::info(const char *text) { onText(kLevelInfo, text ? text : ""); }

void BasicProgressCallback::warning(const char *text) { onText(kLevelWarning, text ? text : ""); }

void BasicProgressCallback::message(const char *text) { onText(kLevelInfo, text ? text : ""); }

void BasicProgressCallback::printf(int module, int level, const char *format, ...) {
  (void)module;
  char text[1024];
  text[0] = 0;
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  text[sizeof text - 1] = 0;
  onText(level, text);
}

void BasicProgressCallback::setException(int module, const char *description) {
  (void)module;
  // Relaxed order is enough for a plain counter, as no other data is published through it.
  exceptions_.fetch_add(1, std::memory_order_relaxed);
  char text[kProgressTextSize];
  std::snprintf(text, sizeof text, "Exception: %s\n", description ? description : "");
  onText(kLevelError, text);
}

void BasicProgressCallback::onText(int level, const char *text) {
  (void)level;
  Win32::outputDebugString(text);
}

}  // namespace LmUtils
