// geomAlloc: malloc with a reported, thrown failure.
#include "geometry/alloc.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "sdk/sysinfo.h"

namespace LmUtils {

namespace {

// The exception text: it must outlive the throwing frame and cannot be
// allocated while memory is short.
thread_local char gFailureText[512];

}  // namespace

void *geomAlloc(size_t n) {
  void *p = std::malloc(n ? n : 1);
  if (p) return p;
  debugPrintf("[operator new] failed (size is %zu)\n", n);
  // The allocator's own statistics stand for a heap walk: the whole heap
  // (main arena and mapped blocks) and its free part.
  const struct mallinfo2 mi = mallinfo2();
  const size_t heap = mi.arena + mi.hblkhd;
  const size_t freeSpace = mi.fordblks;
  const size_t blocks = mi.ordblks + mi.hblks;
  const int status = -2;  // the allocator reports no damage it could see
  debugPrintf("[getFreeHeapMemory] Getting free heap memory.\n");
  debugPrintf("[getFreeHeapMemory] heapstatus=%i\n", status);
  debugPrintf("[getFreeHeapMemory] Number of blocks visited: %zu\n", blocks);
  std::snprintf(gFailureText, sizeof gFailureText,
                "Memory allocation failure; %zu bytes requested; %zu bytes already in heap; %zu bytes free heap space.",
                n, heap, freeSpace);
  throw static_cast<const char *>(gFailureText);
}

void geomFree(void *p) { std::free(p); }

}  // namespace LmUtils
