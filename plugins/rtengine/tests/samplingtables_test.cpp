// The sampling tables and sequence functions: the tables against a separate
// calculation of the stream and the digit permutations, their nested strata,
// and the range and strata of the numbers the engine draws from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "rtengine/samplingtables.h"

using namespace LmUtils;

namespace {

// Both tables as a separate program computed them from the same stream
// (with this machine's maths library).
const char *const kBaseTwoHex =
    "1898D85878F8B83848C88808A828E868E060A0200080C04070F030B0901050D0"
    "E464A424840444C4B43474F454D49414AC2CEC6C4CCC0C8CFC7CBC3C5CDC1C9C"
    "76F6B63656D61696E66626A6C6468606CE4E0E8EAE2E6EEEBE3EFE7E5EDE9E1E"
    "62E222A242C20282129252D232B2F272BA3AFA7A9A1ADA5A4ACA8A0AEA6AAA2A"
    "7FFFBF3F5FDF9F1F2FAF6FEFCF4F0F8F27A7E767C74707879717D75737B7F777"
    "43C3038363E3A32353D3139373F333B3BB3B7BFBDB5B9B1BCB4B0B8BAB2BEB6B"
    "6DED2DAD4DCD8D0DFD7D3DBD5DDD1D9D25A565E5850545C5159555D5B535F575"
    "51D1911171F131B161E121A1C14181010989C94969E929A9D9591999F97939B9";
const char *const kBaseThreeHex =
    "32E78B38BB7215CA5A25EEA147A97805C36B1DDF924BB0800BD0522EE6873BB5"
    "7019C86029F19E40A37B01BE6720D9974FAB830FD35834E18F3EB76D14CE5F2B"
    "EA9943A57508C26521DD9448B1850DD65431E88A36BC7417CB5C26EDA045A879"
    "03C46A1BE0914CAF7F09D1532FE4893AB4711AC76228F09C3FA47D02BF681EDA"
    "9850AD8211D45933E28D3DB96C12CD5E2CEB9A44A67606C16323DC9549B2840C"
    "D75530E98C37BA7316C95B24EF9F46AA7A04C5691CDE904DAE7E0ACF512DE588"
    "39B66F18C66127F29D41A27C00BD661FD8964EAC8110D25735E38E3CB86E13CC"
    "5D2AEC9B42A77707C06422DB934AB3860ED556";

std::vector<int> fromHex(const char *hex) {
  std::vector<int> out;
  for (const char *p = hex; p[0] && p[1]; p += 2) out.push_back(std::stoi(std::string(p, 2), nullptr, 16));
  return out;
}

std::vector<int> elements(const SamplingTable &t) { return std::vector<int>(t.elements, t.elements + t.count); }

TEST(SamplingTables, MatchTheSeparateCalculationAndAreBuiltOnce) {
  buildSamplingTables();
  const SamplingTable two = baseTwoTable();
  const SamplingTable three = baseThreeTable();
  EXPECT_EQ(two.count, 256);
  EXPECT_EQ(two.scale, 65536.0f);
  EXPECT_EQ(three.count, 243);
  EXPECT_EQ(three.scale, 59049.0f);
  EXPECT_EQ(elements(two), fromHex(kBaseTwoHex));
  EXPECT_EQ(elements(three), fromHex(kBaseThreeHex));

  const std::vector<int> before = elements(two);
  buildSamplingTables();
  EXPECT_EQ(elements(baseTwoTable()), before);
  EXPECT_EQ(baseTwoTable().elements, two.elements);
}

// The digit structure the sequence relies on. Base 3: any aligned run of 3^i
// entries covers 3^i distinct strata of width 3^(5-i). Base 2 (inverted):
// the entries of an aligned run of 2^(8-i) share their low i bits, so that
// every such run collects all values with those bits.
TEST(SamplingTables, PermutationsWithNestedStrata) {
  buildSamplingTables();
  std::vector<int> two = elements(baseTwoTable());
  std::vector<int> three = elements(baseThreeTable());
  for (const auto &t : {two, three}) {
    std::vector<int> sorted = t;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], int(i));
  }
  for (int i = 0, run = 1, width = 243; i <= 5; ++i, run *= 3, width /= 3) {
    for (int start = 0; start < 243; start += run) {
      std::set<int> strata;
      for (int p = start; p < start + run; ++p) strata.insert(three[size_t(p)] / width);
      EXPECT_EQ(int(strata.size()), run) << "runs of " << run << " from " << start;
    }
  }
  for (int i = 0; i <= 8; ++i) {
    const int run = 256 >> i, mask = (1 << i) - 1;
    for (int start = 0; start < 256; start += run)
      for (int p = start; p < start + run; ++p)
        ASSERT_EQ(two[size_t(p)] & mask, two[size_t(start)] & mask) << "runs of " << run << " from " << start;
  }
}

// Over every one of the 65536 indices a dimension pair can reach, the even
// dimension takes each multiple of 1/65536 once, and the odd one reaches
// 59048/59049 at most.
TEST(SampleValue, StaysBelowOne) {
  buildSamplingTables();
  std::set<double> even;
  double evenMax = 0, oddMax = 0;
  for (uint32_t h = 0; h < 65536; ++h) {
    const double e = sampleValue(h, 0, 0, 0);
    const double o = sampleValue(h, 0, 0, 1);
    ASSERT_GE(e, 0.0);
    ASSERT_GE(o, 0.0);
    ASSERT_EQ(e * 65536.0, double(int(e * 65536.0)));
    even.insert(e);
    evenMax = std::max(evenMax, e);
    oddMax = std::max(oddMax, o);
  }
  EXPECT_EQ(even.size(), 65536u);
  EXPECT_EQ(evenMax, 65535.0 / 65536.0);
  EXPECT_EQ(oddMax, 59048.0 / 59049.0);
}

// Both dimensions of a pair over all 65536 indices, against the formula
// computed here from the tables: the even one from two base-two digits, the
// odd one from the index's 16 bits in reverse order through two base-three
// digits.
TEST(SampleValue, BothDimensionsMatchTheTables) {
  buildSamplingTables();
  const std::vector<int> two = elements(baseTwoTable());
  const std::vector<int> three = elements(baseThreeTable());
  for (uint32_t h = 0; h < 65536; ++h) {
    const uint32_t v = 256u * uint32_t(two[h & 255u]) + uint32_t(two[h >> 8]);
    uint32_t r = 0;
    for (int bit = 0; bit < 16; ++bit)
      if (v & (1u << bit)) r |= 1u << (15 - bit);
    const double odd = (243.0 * three[r % 243u] + three[(r / 243u) % 243u]) / 59049.0;
    ASSERT_EQ(sampleValue(h, 0, 0, 0), v / 65536.0) << h;
    ASSERT_EQ(sampleValue(h, 0, 0, 1), odd) << h;
  }
}

TEST(SampleValue, FirstSamplesOfAPixelFillEveryStratum) {
  buildSamplingTables();
  for (uint32_t key : {0u, 1u, 12345u, 0xFFFFFFu, 0xFFFFFFFFu}) {
    for (uint32_t offset : {0u, 3u}) {
      std::set<int> strata;
      for (uint32_t b = 0; b < 256; ++b) strata.insert(int(sampleValue(key, b, offset, 0) * 256.0));
      EXPECT_EQ(strata.size(), 256u) << "key " << key << ", offset " << offset;
    }
  }
}

TEST(SampleValue, IgnoresItsFifthArgument) {
  buildSamplingTables();
  for (uint32_t d = 0; d < 6; ++d)
    for (uint32_t e : {1u, 7u, 0xFFFFFFFFu})
      EXPECT_EQ(sampleValue(99, 1234, 5, d, e), sampleValue(99, 1234, 5, d, 0)) << d << "/" << e;
}

TEST(PixelHash, KeysOfTheSeparateCalculation) {
  struct Case {
    int x, y;
    uint32_t key;
  };
  const Case cases[] = {{0, 0, 0},          {1, 0, 2384366},      {0, 1, 13696909},
                        {17, 5, 13318763},  {639, 479, 15133625}, {-3, 2, 16711784}};
  for (const Case &c : cases) EXPECT_EQ(pixelHash(c.x, c.y), c.key) << c.x << ", " << c.y;

  // Keys stay within 24 bits and differ between the pixels of a block.
  std::set<uint32_t> keys;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint32_t k = pixelHash(x, y);
      EXPECT_LT(k, 1u << 24);
      keys.insert(k);
    }
  EXPECT_GE(keys.size(), 250u);
}

}  // namespace
