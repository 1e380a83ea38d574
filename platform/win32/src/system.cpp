#include "win32/system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Win32 {

int getProcessorCount() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(n) : 1;
}

bool debugOutputEnabled() {
  const char *v = std::getenv("ORVANE_DEBUG");
  return v && *v && std::strcmp(v, "0") != 0;
}

void outputDebugString(const char *text) {
  if (!text || !debugOutputEnabled()) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

}  // namespace Win32
