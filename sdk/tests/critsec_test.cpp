#include "sdk/critsec.h"
#include "sdk/sysinfo.h"
#include "win32/system.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

using LmUtils::CriticalSection;

TEST(CriticalSection, IsRecursive) {
  CriticalSection cs;
  cs.enter();
  cs.enter();
  std::atomic<bool> got{false};
  std::thread t([&] {
    got = cs.tryEnter();
    if (got) cs.leave();
  });
  t.join();
  EXPECT_FALSE(got);  // still held once
  cs.leave();
  std::thread t2([&] {
    got = cs.tryEnter();
    if (got) cs.leave();
  });
  t2.join();
  EXPECT_FALSE(got);  // still held: entered twice, left once
  cs.leave();
  std::thread t3([&] {
    got = cs.tryEnter();
    if (got) cs.leave();
  });
  t3.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(cs.blockingWaits(), 0u);  // a free lock never blocks
}

TEST(CriticalSection, ContendedEnterReachesTheBlockingWait) {
  CriticalSection cs;
  std::atomic<bool> holding{false}, waiterDone{false};
  std::thread holder([&] {
    cs.enter();
    holding = true;
    // Held until the waiter has gone through its spins and yields into the
    // blocking wait, however long that takes on a loaded machine.
    while (cs.blockingWaits() == 0) std::this_thread::yield();
    EXPECT_FALSE(waiterDone.load());
    cs.leave();
  });
  while (!holding) std::this_thread::yield();
  cs.enter();  // spins, yields, then blocks until the holder leaves
  waiterDone = true;
  cs.leave();
  holder.join();
  EXPECT_GE(cs.blockingWaits(), 1u);
}

TEST(CriticalSection, EnterWithoutBlockingWaitsByYielding) {
  CriticalSection cs;
  std::atomic<bool> holding{false}, release{false}, waiterIn{false};
  std::thread holder([&] {
    cs.enter();
    holding = true;
    while (!release) std::this_thread::yield();
    cs.leave();
  });
  while (!holding) std::this_thread::yield();
  std::thread waiter([&] {
    cs.enterWithoutBlocking();
    waiterIn = true;
    cs.leave();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(waiterIn.load());
  release = true;
  holder.join();
  waiter.join();
  EXPECT_TRUE(waiterIn.load());
  EXPECT_EQ(cs.blockingWaits(), 0u);  // however long it waited, it never blocked
  // Recursive like enter.
  cs.enterWithoutBlocking();
  cs.enterWithoutBlocking();
  cs.leave();
  cs.leave();
}

TEST(CriticalSection, KeepsCountsConsistentUnderContention) {
  CriticalSection cs;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        LmUtils::CriticalSectionLock lock(cs);
        ++counter;
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, 8L * 20000);
}

namespace {

// The processors of the process as the kernel lists them in
// /proc/self/status ("Cpus_allowed_list:\t0-3,6"); 0 when unreadable.
int allowedProcessorsOfTheProcess() {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = "Cpus_allowed_list:";
  while (std::getline(status, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::stringstream list(line.substr(key.size()));
    int count = 0;
    std::string range;
    while (std::getline(list, range, ',')) {
      int first = 0, last = 0;
      if (std::sscanf(range.c_str(), "%d-%d", &first, &last) == 2)
        count += last - first + 1;
      else if (std::sscanf(range.c_str(), "%d", &first) == 1)
        count += 1;
    }
    return count;
  }
  return 0;
}

// The first `n` processors of the calling thread's set; empty when it has
// fewer.
std::vector<int> firstProcessors(int n) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> found;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return found;
  for (int cpu = 0; cpu < CPU_SETSIZE && int(found.size()) < n; ++cpu)
    if (CPU_ISSET(cpu, &set)) found.push_back(cpu);
  if (int(found.size()) < n) found.clear();
  return found;
}

}  // namespace

TEST(SysInfo, ProcessorCountIsTheProcessorsTheProcessMayRunOn) {
  const int allowed = allowedProcessorsOfTheProcess();
  ASSERT_GT(allowed, 0);
  EXPECT_EQ(LmUtils::getNumProcessors(), allowed);
  EXPECT_LE(LmUtils::getNumProcessors(), int(sysconf(_SC_NPROCESSORS_ONLN)));
}

TEST(SysInfo, ProcessorCountFollowsARestrictedAffinityMask) {
  // A thread of its own takes the narrower masks, so the test's other
  // threads keep theirs.
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    const std::vector<int> cpus = firstProcessors(n);
    if (cpus.empty()) GTEST_SKIP() << "fewer than " << n << " processors are available";
    int counted = -1;
    std::thread pinned([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int cpu : cpus) CPU_SET(cpu, &set);
      if (sched_setaffinity(0, sizeof set, &set) == 0) counted = Win32::getProcessorCount();
    });
    pinned.join();
    EXPECT_EQ(counted, n);
  }
}

TEST(SysInfo, DebugPrintfCutsAt511AndIsSilentByDefault) {
  std::string text(600, 'x');
  unsetenv("ORVANE_DEBUG");
  testing::internal::CaptureStderr();
  debugPrintf("%s", text.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  setenv("ORVANE_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  debugPrintf("%s", text.c_str());
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, std::string(511, 'x'));
  testing::internal::CaptureStderr();
  debugPrintf("[Cls::method] - %d items\n", 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Cls::method] - 3 items\n");
  unsetenv("ORVANE_DEBUG");
}
