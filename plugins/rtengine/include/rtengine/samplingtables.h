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

// A number in [0, 1) for sequence key a, sample index b, offset c and
// dimension d; e is accepted and ignored. Even dimensions give multiples of
// 1/65536, odd ones multiples of 1/59049; dimensions 2i and 2i + 1 share one
// index. Lock-free and allocation-free: reads two or four table bytes.
double sampleValue(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e = 0);

// A 24-bit key for the pixel (x, y), so that neighbouring pixels follow
// decorrelated sequences.
uint32_t pixelHash(int x, int y);

}  // namespace LmUtils
