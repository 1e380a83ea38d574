// The debug output of a call, for tests that check what the code under test
// writes there (debugPrintf goes to stderr while ORVANE_DEBUG is set).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace testsupport {

// Runs `fn` with the debug output on and answers what it wrote there.
template <class F>
std::string debugOutputOf(F &&fn) {
  ::setenv("ORVANE_DEBUG", "1", 1);
  ::testing::internal::CaptureStderr();
  fn();
  const std::string text = ::testing::internal::GetCapturedStderr();
  ::unsetenv("ORVANE_DEBUG");
  return text;
}

}  // namespace testsupport
