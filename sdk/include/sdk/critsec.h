// The SDK's lock: recursive, process-local, with a bounded spin before it blocks.
#pragma once
#include "win32/sync.h"

namespace LmUtils {

class CriticalSection {
 public:
  // Tries before the first yield, and tries with a yield after each.
  static constexpr int kSpinTries = 1500;
  static constexpr int kYieldTries = 1500;
  // How often the blocking wait spins before it sleeps.
  static constexpr unsigned kSpinCount = 2000;

  // withSpinCount = false gives the plain lock used for one-time set-ups.
  explicit CriticalSection(bool withSpinCount = true) : cs_(withSpinCount ? kSpinCount : 0) {}
  CriticalSection(const CriticalSection &) = delete;
  CriticalSection &operator=(const CriticalSection &) = delete;

  void enter() {
    for (int i = 0; i < kSpinTries; ++i)
      if (cs_.tryEnter()) return;
    for (int i = 0; i < kYieldTries; ++i) {
      if (cs_.tryEnter()) return;
      Win32::yieldThread();
    }
    cs_.enter();
  }
  void enterBlocking() { cs_.enter(); }
  // Enters without ever calling the blocking wait: the tries of enter, one
  // more, then a try after each yield until one succeeds.
  void enterWithoutBlocking() {
    for (int i = 0; i <= kSpinTries; ++i)
      if (cs_.tryEnter()) return;
    do Win32::yieldThread();
    while (!cs_.tryEnter());
  }
  bool tryEnter() { return cs_.tryEnter(); }
  void leave() { cs_.leave(); }

  // How many entries ended in the blocking wait (diagnostics).
  unsigned long blockingWaits() const { return cs_.blockedWaits(); }

 private:
  Win32::CriticalSectionImpl cs_;
};

// Enters on construction, leaves on destruction.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection &cs) : cs_(cs) { cs_.enter(); }
  ~CriticalSectionLock() { cs_.leave(); }
  CriticalSectionLock(const CriticalSectionLock &) = delete;
  CriticalSectionLock &operator=(const CriticalSectionLock &) = delete;

 private:
  CriticalSection &cs_;
};

}  // namespace LmUtils
