/*
 * Converts samples to and from their fixed byte record, and squeezes colours and directions into
 * small integer codes. The file code packs and unpacks current records here, and uses the same
 * encoders to bring older records into this form. Both codes lose precision, since values are cut
 * toward zero.
 */
#include "sdk/irrmap/irradiancesample.h"

#include <cmath>
#include <cstring>

#include "irrencoding.h"
#include "win32/byteorder.h"

namespace LmUtils {

using ByteOrder::getF32;
using ByteOrder::getU16;
using ByteOrder::getU32;
using ByteOrder::putF32;
using ByteOrder::putU16;
using ByteOrder::putU32;

// Each field has an explicit offset, so struct padding never reaches the record, whose last word
// ends at byte 84. An offset changed here must change in unpackIrradianceSample too, and existing
// files would then be misread under the same version.
void packIrradianceSample(const IrradianceSample &s, unsigned char out[kIrradianceSampleBytes]) {
  for (int i = 0; i < 3; ++i) putF32(out + 4 * i, s.position[i]);
  for (int i = 0; i < 3; ++i) putF32(out + 12 + 4 * i, s.normal[i]);
  putF32(out + 24, s.radius);
  putU32(out + 28, s.color);
  putU32(out + 32, s.color2);
  putU16(out + 36, s.normalCode[0]);
  putU16(out + 38, s.normalCode[1]);
  putU16(out + 40, s.dirCode[0]);
  putU16(out + 42, s.dirCode[1]);
  putF32(out + 44, s.range);
  for (int i = 0; i < 3; ++i) putU32(out + 48 + 4 * i, s.colorsA[i]);
  for (int i = 0; i < 3; ++i) putU32(out + 60 + 4 * i, s.colorsB[i]);
  putU32(out + 72, uint32_t(s.level));
  putF32(out + 76, s.minDist);
  putU32(out + 80, s.spare);
}

IrradianceSample unpackIrradianceSample(const unsigned char in[kIrradianceSampleBytes]) {
  IrradianceSample s;
  for (int i = 0; i < 3; ++i) s.position[i] = getF32(in + 4 * i);
  for (int i = 0; i < 3; ++i) s.normal[i] = getF32(in + 12 + 4 * i);
  s.radius = getF32(in + 24);
  s.color = getU32(in + 28);
  s.color2 = getU32(in + 32);
  s.normalCode[0] = getU16(in + 36);
  s.normalCode[1] = getU16(in + 38);
  s.dirCode[0] = getU16(in + 40);
  s.dirCode[1] = getU16(in + 42);
  s.range = getF32(in + 44);
  for (int i = 0; i < 3; ++i) s.colorsA[i] = getU32(in + 48 + 4 * i);
  for (int i = 0; i < 3; ++i) s.colorsB[i] = getU32(in + 60 + 4 * i);
  s.level = int32_t(getU32(in + 72));
  s.minDist = getF32(in + 76);
  s.spare = getU32(in + 80);
  return s;
}

// The three components share one exponent and keep signed 8-bit mantissas, red in the lowest byte.
// For (1, 0.5, 0) the exponent is 1 and the scale 64, giving mantissas 64, 32, 0 and the word
// 0x81002040.
uint32_t encodeColorWord(float r, float g, float b) {
  if (std::isnan(r) || std::isnan(g) || std::isnan(b)) return 0;
  const float c[3] = {r, g, b};
  float m = std::fabs(r);
  if (std::fabs(g) > m) m = std::fabs(g);
  if (std::fabs(b) > m) m = std::fabs(b);
  if (m < 1e-32f) return 0;
  int mant[3];
  int e = 0;
  // frexp leaves the exponent unspecified for infinity, so that case bypasses it.
  const double f = std::isinf(m) ? 0.0 : std::frexp(double(m), &e);
  // An exponent of 128 would need the byte 256, which the mask would turn into 0.
  if (std::isinf(m) || e > 127) {
    // Beyond the largest exponent byte: the largest word of the colour's
    // direction (an infinite component takes the full mantissa).
    for (int i = 0; i < 3; ++i) {
      const double q = std::isinf(m) ? (std::isinf(c[i]) ? (c[i] > 0 ? 1.0 : -1.0) : 0.0) : double(c[i]) / m;
      mant[i] = int(q * 127.0);
    }
    e = 127;
  } else {
    const double scale = (f * 128.0) * (1.0 / double(m));
    // f lies in [0.5, 1), so the largest component lands between 64 and 127 in size and fits a
    // signed byte.
    for (int i = 0; i < 3; ++i) mant[i] = int(double(c[i]) * scale);
  }
  return uint32_t(mant[0] & 0xFF) | (uint32_t(mant[1] & 0xFF) << 8) | (uint32_t(mant[2] & 0xFF) << 16) |
         (uint32_t((e + 128) & 0xFF) << 24);
}

void decodeColorWord(uint32_t word, float rgb[3]) {
  // k = 2^(E - 135) built from its bits: a normal float for E >= 9, below
  // that the subnormal 2^(E - 135) = 2^-149 * 2^(E + 14).
  const uint32_t e = word >> 24;
  // E = 129 gives 2^-6, so mantissa 64 decodes to 1. At E = 8 the first form would yield zero, so
  // bit 22 is set instead, which is 2^-127.
  const uint32_t bits = e >= 9 ? (e - 8) << 23 : 1u << (e + 14);
  float k;
  std::memcpy(&k, &bits, sizeof k);
  for (int i = 0; i < 3; ++i) rgb[i] = float(int8_t(uint8_t(word >> (8 * i)))) * k;
}

namespace {

// 1/pi and pi as the single-precision constants of the encoding.
constexpr double kInvPi = double(0.31830987f);
constexpr float kPiF = 3.1415927f;
constexpr float kCodeStep = 1.5259022e-5f;  // 1/65535

double clampUnit(double a) {
  if (a > 1.0) return 1.0;
  if (a > 0.0) return a;
  return 0.0;  // also a not-a-number value
}

}  // namespace

// Stores height and angle around the z axis, each mapped to 0..65535. (0, 1, 0) gives a = 0.5 and
// b = 0.75, hence 32767 and 49151. The length of x and y does not matter, but z is taken as that
// of a unit vector; clamping keeps a larger one within 16 bits.
void IrrEncoding::encodeDirection(double x, double y, double z, bool narrowZ, uint16_t code[2]) {
  double a = 0.5 + 0.5 * z;
  if (narrowZ) a = double(float(a));
  a = clampUnit(a);
  const double b = clampUnit(0.5 + std::atan2(y, x) * 0.5 * kInvPi);
  code[0] = uint16_t(int(65535.0 * a));
  code[1] = uint16_t(int(65535.0 * b));
}

void encodeDirection(float x, float y, float z, uint16_t code[2]) {
  IrrEncoding::encodeDirection(x, y, z, false, code);
}

void decodeDirection(const uint16_t code[2], float xyz[3]) {
  const float z = (float(code[0]) * kCodeStep - 0.5f) * 2.0f;
  const float phi = (float(code[1]) * kCodeStep - 0.5f) * 2.0f * kPiF;
  // x and y are rebuilt from z to give unit length. Rounding can push z just past 1 in size, and
  // the root of a negative number would be NaN.
  const float s2 = 1.0f - z * z;
  const float s = s2 > 0.0f ? std::sqrt(s2) : 0.0f;
  xyz[0] = std::cos(phi) * s;
  xyz[1] = std::sin(phi) * s;
  xyz[2] = z;
}

}  // namespace LmUtils
