#include "sdk/sysinfo.h"

#include <cstdarg>
#include <cstdio>

#include "win32/system.h"

namespace LmUtils {
namespace {
// Filled in by a start-up initialiser when the module is loaded.
const int g_numProcessors = Win32::getProcessorCount();
}  // namespace

int getNumProcessors() { return g_numProcessors; }

}  // namespace LmUtils

void debugPrintf(const char *format, ...) {
  if (!format || !Win32::debugOutputEnabled()) return;
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  buffer[sizeof buffer - 1] = 0;
  Win32::outputDebugString(buffer);
}
