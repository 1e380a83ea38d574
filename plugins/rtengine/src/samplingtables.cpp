#include "rtengine/samplingtables.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace LmUtils {

namespace detail {
uint8_t samplingBaseTwo[256];
uint8_t samplingBaseThree[243];
}  // namespace detail

namespace {

using detail::samplingBaseThree;
using detail::samplingBaseTwo;

std::once_flag tablesBuilt;

// The stream's fixed starting value: the same on every machine and run.
constexpr uint32_t kStreamStart = 0x2F6B3A91u;

// A 48-bit linear congruential state stirred with the high word of the sine
// of its own output.
class TableStream {
 public:
  explicit TableStream(uint32_t start) : state_(start) { step(); }
  // The next number in [0, 1), 30 bits.
  double next() {
    step();
    return double(state_ >> 18) / 1073741824.0;
  }

 private:
  void step() {
    const uint64_t t = state_ * 0x5DEECE66Dull + 11u;
    const double d = std::sin(double(int64_t(t) >> 16));
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    state_ = (t + (bits >> 32)) & ((uint64_t(1) << 48) - 1);
  }
  uint64_t state_;
};

// A nested random digit permutation of `digits` digits in `base` (2 or 3):
// an index's lowest digit picks the value's highest one, each further digit
// permuted afresh for every combination of the digits before it.
std::vector<int> nestedPermutation(TableStream &stream, int base, int digits) {
  std::vector<int> table{0};
  int pi[3] = {0, 1, 2};
  for (int round = 0; round < digits; ++round) {
    const size_t length = table.size();
    std::vector<int> next(length * size_t(base));
    for (size_t m = 0; m < length; ++m) {
      for (int t = 0; t < base - 1; ++t) {
        const int pick = t + int(std::floor((base - t) * stream.next()));
        std::swap(pi[t], pi[pick < base - 1 ? pick : base - 1]);
      }
      for (int j = 0; j < base; ++j) next[size_t(j) * length + m] = pi[j] + base * table[m];
    }
    table.swap(next);
  }
  return table;
}

void buildTables() {
  TableStream stream(kStreamStart);
  const std::vector<int> two = nestedPermutation(stream, 2, 8);
  for (int p = 0; p < 256; ++p) samplingBaseTwo[two[size_t(p)]] = uint8_t(p);  // inverted
  const std::vector<int> three = nestedPermutation(stream, 3, 5);
  for (int p = 0; p < 243; ++p) samplingBaseThree[p] = uint8_t(three[size_t(p)]);
}

// The pixel key's rotation, -23 degrees, taken in single precision.
const double kHashCos = std::cos(double(-0.40142572f));
const double kHashSin = std::sin(double(-0.40142572f));

}  // namespace

void buildSamplingTables() { std::call_once(tablesBuilt, buildTables); }

SamplingTable baseTwoTable() { return {samplingBaseTwo, 256, 65536.0f}; }
SamplingTable baseThreeTable() { return {samplingBaseThree, 243, 59049.0f}; }

uint32_t pixelHash(int x, int y) {
  const double c = x * kHashCos - y * kHashSin;
  double f = c - std::trunc(c);
  if (f < 0) f += 1.0;
  const double r = 16777215.0 * std::sin(f * 227.0 * double(3.1415927f));
  return uint32_t(int64_t(std::floor(r))) & 0xFFFFFFu;
}

}  // namespace LmUtils
