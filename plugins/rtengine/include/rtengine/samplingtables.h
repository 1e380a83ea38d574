// The engine's sample numbers: two process-wide permutation tables (256
// entries for base 2, 243 for base 3) built once from a fixed pseudo-random
// stream, the sequence function that reads them and the per-pixel key.
// Every machine of a distributed render computes the same numbers for the
// same block, provided they share the maths library (the stream feeds `sin`
// with large arguments).
#pragma once
#include <cstdint>

namespace LmUtils {

struct SamplingTable {
  const uint8_t *elements;
  int count;
  float scale;  // count squared
};

// Builds both tables on the first call; later calls leave them as they are.
// Safe to call from several threads.
void buildSamplingTables();

// Both tables; buildSamplingTables must have run.
SamplingTable baseTwoTable();
SamplingTable baseThreeTable();

namespace detail {
// The tables' elements (base two inverted); buildSamplingTables fills them.
extern uint8_t samplingBaseTwo[256];
extern uint8_t samplingBaseThree[243];

// The low 16 bits of v in reverse order (bit 0 becomes bit 15), by swapping
// ever larger groups: every sample position and every odd dimension of a
// sample value takes it.
inline uint32_t reverse16(uint32_t v) {
  v &= 0xFFFFu;
  v = ((v >> 1) & 0x5555u) | ((v & 0x5555u) << 1);
  v = ((v >> 2) & 0x3333u) | ((v & 0x3333u) << 2);
  v = ((v >> 4) & 0x0F0Fu) | ((v & 0x0F0Fu) << 4);
  return ((v >> 8) & 0x00FFu) | ((v & 0x00FFu) << 8);
}
}  // namespace detail

// A number in [0, 1) for sequence key a, sample index b, offset c and
// dimension d; e is accepted and ignored. Even dimensions give multiples of
// 1/65536, odd ones multiples of 1/59049; dimensions 2i and 2i + 1 share one
// index. Lock-free and allocation-free: reads two or four table bytes.
// Inline: a path takes a dozen of them a bounce, most with a constant
// dimension.
inline double sampleValue(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t /*e*/ = 0) {
  const uint32_t k = (d >> 1) + c;
  const uint32_t h = a + b + k * (13u * (b >> 8) + 8u);
  const uint32_t v = 256u * detail::samplingBaseTwo[h & 255u] + detail::samplingBaseTwo[(h >> 8) & 255u];
  if ((d & 1u) == 0) return v / 65536.0;
  const uint32_t r = detail::reverse16(v);
  return (243u * detail::samplingBaseThree[r % 243u] + detail::samplingBaseThree[(r / 243u) % 243u]) / 59049.0;
}

// A 24-bit key for the pixel (x, y), so that neighbouring pixels follow
// decorrelated sequences.
uint32_t pixelHash(int x, int y);

}  // namespace LmUtils
