#include "win32/system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <unistd.h>

namespace Win32 {

int getProcessorCount() {
  // The processors the process may run on (taskset, cgroup CPU sets), which
  // may be fewer than the machine has. The set's size grows until the
  // kernel's mask fits it.
  for (int bits = 1024; bits <= (1 << 20); bits *= 2) {
    cpu_set_t *set = CPU_ALLOC(size_t(bits));
    if (!set) break;
    const size_t bytes = CPU_ALLOC_SIZE(size_t(bits));
    CPU_ZERO_S(bytes, set);
    const int rc = ::sched_getaffinity(0, bytes, set);
    const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return count > 0 ? count : 1;
    if (errno != EINVAL) break;
  }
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
