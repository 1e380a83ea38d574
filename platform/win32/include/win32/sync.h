// The Win32 critical section: a recursive, process-local lock whose blocking
// wait spins a set number of times before the thread sleeps.
#pragma once
#include <atomic>
#include <mutex>

namespace Win32 {

class CriticalSectionImpl {
 public:
  explicit CriticalSectionImpl(unsigned spinCount = 0) : spinCount_(spinCount) {}
  CriticalSectionImpl(const CriticalSectionImpl &) = delete;
  CriticalSectionImpl &operator=(const CriticalSectionImpl &) = delete;

  bool tryEnter() { return mutex_.try_lock(); }
  // The blocking wait: spins up to the spin count, then sleeps.
  void enter();
  void leave() { mutex_.unlock(); }
  unsigned spinCount() const { return spinCount_; }
  // How many times a blocking wait had to sleep since construction (diagnostics).
  unsigned long blockedWaits() const { return blockedWaits_.load(std::memory_order_relaxed); }

 private:
  std::recursive_mutex mutex_;
  unsigned spinCount_;
  std::atomic<unsigned long> blockedWaits_{0};
};

// Gives up the rest of the thread's time slice (Sleep(0)).
void yieldThread();

}  // namespace Win32
