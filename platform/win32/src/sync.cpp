/*
 * Spins on a lock before blocking on it, and gives up the processor on request.
 */
#include "win32/sync.h"

#include <sched.h>

namespace Win32 {

void CriticalSectionImpl::enter() {
  for (unsigned i = 0; i < spinCount_; ++i) {
    if (mutex_.try_lock()) return;
  }
  blockedWaits_.fetch_add(1, std::memory_order_relaxed);
  mutex_.lock();
}

void yieldThread() { sched_yield(); }

}  // namespace Win32
