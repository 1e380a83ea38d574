// A small 15-bit pseudo-random generator with the interface of the C
// library's rand: values 0 .. 32767 from an explicit seed. Each user keeps
// its own instance, so tables built from a fixed seed come out the same in
// every library, thread and run, and nothing disturbs anybody else's
// sequence.
#pragma once
#include <cstdint>

namespace LmUtils {

class Rand15 {
 public:
  static constexpr int kMax = 32767;
  explicit Rand15(uint32_t seed = 1) : state_(seed) {}
  void seed(uint32_t s) { state_ = s; }
  // The next value, 0 .. kMax.
  int next() {
    state_ = state_ * 1103515245u + 12345u;
    return int((state_ >> 16) & 0x7FFFu);
  }

 private:
  uint32_t state_;
};

}  // namespace LmUtils
