#include "sdk/critsec.h"
#include "sdk/sysinfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

TEST(SysInfo, ProcessorCountMatchesTheSystem) {
  EXPECT_EQ(LmUtils::getNumProcessors(), int(sysconf(_SC_NPROCESSORS_ONLN)));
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
