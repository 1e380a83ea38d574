// The irradiance sample record and its colour-word and direction encodings.
#include "sdk/irrmap/irradiancesample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "irrmap_testsupport.h"

using namespace LmUtils;
using IrrTest::Bytes;

namespace {

struct ColorCase {
  float r, g, b;
  uint32_t word;
};

TEST(IrrColorWord, EncodesTheWorkedExamples) {
  // Mantissas and exponent byte worked out by hand: the largest magnitude m =
  // f * 2^e (0.5 <= f < 1) gets the mantissa f * 128 and the exponent e + 128.
  const ColorCase cases[] = {
      {1.0f, 0.5f, -0.25f, 0x81F02040u},   // 64, 32, -16; e = 1
      {1.0f, 0.75f, 0.5f, 0x81203040u},    // 64, 48, 32
      {-2.0f, 0.0f, 0.0f, 0x820000C0u},    // -64; e = 2
      {0.0f, 0.0f, 0.375f, 0x7F600000u},   // 0.375 = 0.75 * 2^-1: 96; e = -1
      {0.0f, 0.0f, 0.0f, 0u},
      {1e-33f, 0.0f, 0.0f, 0u},            // below 1e-32: black
      {3e38f, 0.0f, -3e38f, 0xFF81007Fu},  // beyond the exponent byte: clamped to the largest word
      {INFINITY, 1.0f, 0.0f, 0xFF00007Fu},
      {NAN, 1.0f, 1.0f, 0u},
  };
  for (const ColorCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b);
    EXPECT_EQ(encodeColorWord(c.r, c.g, c.b), c.word);
  }
  float rgb[3];
  decodeColorWord(0x81F02040u, rgb);
  EXPECT_EQ(rgb[0], 1.0f);
  EXPECT_EQ(rgb[1], 0.5f);
  EXPECT_EQ(rgb[2], -0.25f);
  decodeColorWord(0, rgb);
  EXPECT_EQ(rgb[0], 0.0f);
  EXPECT_EQ(rgb[1], 0.0f);
  EXPECT_EQ(rgb[2], 0.0f);
}

// component = mantissa * 2^(E - 135), bit for bit, for every exponent byte
// (the lowest nine give subnormal scales) and every mantissa in each channel.
TEST(IrrColorWord, DecodesEveryExponentAndMantissaAsMantissaTimesAPowerOfTwo) {
  for (uint32_t e = 0; e < 256; ++e) {
    const float scale = std::ldexp(1.0f, int(e) - 135);
    for (uint32_t m = 0; m < 256; ++m) {
      const uint32_t word = e << 24 | m | (m ^ 0x5Au) << 8 | (255u - m) << 16;
      float rgb[3];
      decodeColorWord(word, rgb);
      for (int k = 0; k < 3; ++k) {
        const float want = float(int8_t(uint8_t(word >> (8 * k)))) * scale;
        ASSERT_EQ(0, std::memcmp(&rgb[k], &want, sizeof want)) << "word " << std::hex << word << " channel " << k;
      }
    }
  }
}

TEST(IrrColorWord, RoundTripsWithinOneStepOfTheLargestComponent) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-100, 100);
  for (int i = 0; i < 5000; ++i) {
    const float scale = std::ldexp(1.0f, exponent(rng));
    const float c[3] = {unit(rng) * scale, unit(rng) * scale, unit(rng) * scale};
    const float m = std::max({std::fabs(c[0]), std::fabs(c[1]), std::fabs(c[2])});
    if (m < 1e-32f) continue;
    const uint32_t word = encodeColorWord(c[0], c[1], c[2]);
    int largest = 0;
    for (int k = 0; k < 3; ++k) {
      const int mant = int8_t(uint8_t(word >> (8 * k)));
      EXPECT_NE(mant, -128);
      largest = std::max(largest, std::abs(mant));
    }
    EXPECT_GE(largest, 64);
    EXPECT_LE(largest, 127);
    float d[3];
    decodeColorWord(word, d);
    for (int k = 0; k < 3; ++k) {
      EXPECT_LE(std::fabs(d[k] - c[k]), m / 64) << k;
      EXPECT_LE(std::fabs(d[k]), std::fabs(c[k]));  // truncated toward zero, sign kept
      if (d[k] != 0) {
        EXPECT_EQ(std::signbit(d[k]), std::signbit(c[k]));
      }
    }
  }
}

struct DirectionCase {
  float x, y, z;
  uint16_t zCode, azimuthCode;
};

TEST(IrrDirectionCode, EncodesTheWorkedExamples) {
  const DirectionCase cases[] = {
      {0, 0, 1, 65535, 32767},
      {0, 0, -1, 0, 32767},
      {0, -1, 0, 32767, 16383},
      {-1, 0, 0, 32767, 65534},  // the single-precision 1/pi lies below 1/pi
      {1, 0, 0, 32767, 32767},
      {0, 1, 0, 32767, 49151},
      {0, 0, 2, 65535, 32767},   // clamped
      {0, 0, -2, 0, 32767},
      {NAN, NAN, NAN, 0, 0},
  };
  for (const DirectionCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    uint16_t code[2];
    encodeDirection(c.x, c.y, c.z, code);
    EXPECT_EQ(code[0], c.zCode);
    EXPECT_EQ(code[1], c.azimuthCode);
  }
}

TEST(IrrDirectionCode, DecodesBackToTheDirection) {
  const DirectionCase examples[] = {
      {0, 0, 1, 65535, 32767}, {0, 0, -1, 0, 32767}, {0, -1, 0, 32767, 16383}, {-1, 0, 0, 32767, 65534}};
  for (const DirectionCase &c : examples) {
    const uint16_t code[2] = {c.zCode, c.azimuthCode};
    float d[3];
    decodeDirection(code, d);
    EXPECT_NEAR(d[0], c.x, 2e-4);
    EXPECT_NEAR(d[1], c.y, 2e-4);
    EXPECT_NEAR(d[2], c.z, 2e-4);
  }
  std::mt19937 rng(11);
  std::normal_distribution<float> n;
  for (int i = 0; i < 5000; ++i) {
    float v[3] = {n(rng), n(rng), n(rng)};
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (float &x : v) x /= len;
    uint16_t code[2];
    encodeDirection(v[0], v[1], v[2], code);
    float d[3];
    decodeDirection(code, d);
    // One code step is 2/65535 in z and 2pi/65535 in azimuth; near the poles
    // the step in z moves x and y by up to the square root of that.
    const float tol = std::fabs(v[2]) > 0.999f ? 1e-2f : 1.5e-3f;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[k], v[k], tol) << i << " " << k;
  }
}

// The 84 bytes of a sample, from the record table: offset, field.
Bytes goldenRecord() {
  Bytes b(84, 0xEE);
  IrrTest::putF32sAt(b, 0, {1.5f, -2.25f, 3.0f});  // position
  IrrTest::putF32sAt(b, 12, {0.0f, 0.6f, 0.8f});   // normal
  IrrTest::putF32At(b, 24, 0.125f);                // radius
  IrrTest::putU32At(b, 28, 0x81F02040u);           // color
  IrrTest::putU32At(b, 32, 0x7F600000u);           // color2
  IrrTest::putU16At(b, 36, 0x1234);                // normalCode: z code, azimuth code
  IrrTest::putU16At(b, 38, 0x5678);
  IrrTest::putU16At(b, 40, 0x9ABC);                // dirCode
  IrrTest::putU16At(b, 42, 0xDEF0);
  IrrTest::putF32At(b, 44, 7.5f);                  // range
  for (int i = 0; i < 3; ++i) IrrTest::putU32At(b, 48 + 4 * size_t(i), 0xA0000001u + uint32_t(i));  // colorsA
  for (int i = 0; i < 3; ++i) IrrTest::putU32At(b, 60 + 4 * size_t(i), 0xB0000001u + uint32_t(i));  // colorsB
  IrrTest::putU32At(b, 72, uint32_t(-42));         // level
  IrrTest::putF32At(b, 76, 1e18f);                 // minDist
  IrrTest::putU32At(b, 80, 0xCAFEF00Du);           // spare
  return b;
}

TEST(IrrSampleRecord, PacksFieldByFieldInTheRecordLayout) {
  const Bytes golden = goldenRecord();
  const IrradianceSample s = unpackIrradianceSample(golden.data());
  EXPECT_EQ(s.position[1], -2.25f);
  EXPECT_EQ(s.normal[2], 0.8f);
  EXPECT_EQ(s.radius, 0.125f);
  EXPECT_EQ(s.color, 0x81F02040u);
  EXPECT_EQ(s.color2, 0x7F600000u);
  EXPECT_EQ(s.normalCode[0], 0x1234);
  EXPECT_EQ(s.normalCode[1], 0x5678);
  EXPECT_EQ(s.dirCode[0], 0x9ABC);
  EXPECT_EQ(s.dirCode[1], 0xDEF0);
  EXPECT_EQ(s.range, 7.5f);
  EXPECT_EQ(s.colorsA[2], 0xA0000003u);
  EXPECT_EQ(s.colorsB[0], 0xB0000001u);
  EXPECT_EQ(s.level, -42);
  EXPECT_EQ(s.minDist, 1e18f);
  EXPECT_EQ(s.spare, 0xCAFEF00Du);
  unsigned char packed[84];
  packIrradianceSample(s, packed);
  EXPECT_EQ(Bytes(packed, packed + 84), golden);
}

TEST(IrrSampleRecord, CarriesEveryBitPatternUnchanged) {
  // Not-a-number floats with payloads and arbitrary words survive a round trip.
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    unsigned char in[84];
    for (unsigned char &c : in) c = uint8_t(rng());
    if (i == 0) std::memcpy(in, "\x01\x00\x80\x7F", 4);  // a signalling NaN
    unsigned char out[84];
    packIrradianceSample(unpackIrradianceSample(in), out);
    EXPECT_EQ(std::memcmp(in, out, 84), 0) << i;
  }
}

}  // namespace
