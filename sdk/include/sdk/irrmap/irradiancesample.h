// The irradiance sample: one record of an irradiance map, in memory and (as
// the current record version) on file, with the two packed encodings it uses.
#pragma once
#include <cstdint>

namespace LmUtils {

// 84 bytes, no padding; on file every field is little-endian and the record is
// written field by field (packIrradianceSample), never as raw memory.
struct IrradianceSample {
  float position[3];
  float normal[3];     // unit surface normal
  float radius;        // a squared length; the map's finishing pass recomputes it
  uint32_t color;      // colour word
  uint32_t color2;     // colour word
  uint16_t normalCode[2];  // direction code of `normal`: z code, azimuth code
  uint16_t dirCode[2];     // direction code of a second unit direction
  float range;         // 1.0 when the stored record carries none
  uint32_t colorsA[3]; // colour words
  uint32_t colorsB[3]; // colour words
  int32_t level;
  float minDist;       // 1e18 when the stored record carries none
  uint32_t spare;
};
static_assert(sizeof(IrradianceSample) == 84, "IrradianceSample must have the 84-byte record layout");

constexpr int kIrradianceSampleBytes = 84;

// The 84 bytes of the record, little-endian, field by field.
void packIrradianceSample(const IrradianceSample &sample, unsigned char out[kIrradianceSampleBytes]);
IrradianceSample unpackIrradianceSample(const unsigned char in[kIrradianceSampleBytes]);

// Colour word: three signed 8-bit mantissas (red in the lowest byte) sharing
// the exponent byte E in the highest byte; component = mantissa * 2^(E - 135).
// Mantissas lie in -127..127 and the largest magnitude lands in 64..127.
// Colours whose largest magnitude is below 1e-32 (and colours with a
// not-a-number component) give the word 0; colours at or above 2^127 are
// clamped to the largest word of their direction.
uint32_t encodeColorWord(float r, float g, float b);
void decodeColorWord(uint32_t word, float rgb[3]);

// Direction code of a unit vector: code[0] = 65535 * (0.5 + 0.5 z) and
// code[1] = 65535 * (0.5 + atan2(y, x) / 2pi), each clamped to 0..1 before
// scaling and truncated. A not-a-number component clamps to 0.
void encodeDirection(float x, float y, float z, uint16_t code[2]);
void decodeDirection(const uint16_t code[2], float xyz[3]);

}  // namespace LmUtils
