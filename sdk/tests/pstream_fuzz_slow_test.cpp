// Short-string records with random damage: reading them one after another
// either fails or gives the whole text the length word promised, and never
// touches memory past the buffer. A fixed seed keeps the rounds repeatable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sdk/pstream.h"

using LmUtils::PFileStream;

namespace {

constexpr unsigned kSeed = 20261216;
constexpr int kRounds = 400;
constexpr uint16_t kCapacity = 64;

TEST(ShortStringFuzz, DamagedRecordsFailOrReadWhole) {
  char pattern[] = "/tmp/pstream_fuzz_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string file = std::string(pattern) + "/records";

  std::vector<unsigned char> seed;
  const std::vector<std::string> texts = {"", "hello", std::string(40, 'x'), std::string(63, 'y'),
                                          std::string(200, 'z')};
  for (const std::string &text : texts) {
    seed.push_back(uint8_t(text.size()));
    seed.push_back(uint8_t(text.size() >> 8));
    seed.insert(seed.end(), text.begin(), text.end());
  }

  std::mt19937 rng(kSeed);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<unsigned char> bytes = seed;
    switch (rng() % 3) {
      case 0:
        bytes.resize(rng() % bytes.size());
        break;
      case 1:
        bytes[rng() % bytes.size()] = uint8_t(rng());
        break;
      default:
        bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
        bytes.resize(bytes.size() - rng() % 8);
        break;
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));

    for (bool bounded : {false, true}) {
      PFileStream s;
      ASSERT_EQ(s.openFile(file.c_str(), 0x80000000u, 1, 0), 0);
      // Heap buffers of exactly the capacity, so that a write past them is seen.
      std::vector<char> buffer(kCapacity);
      for (int record = 0; record < 8; ++record) {
        uint16_t length = bounded ? kCapacity : 0;
        uint32_t readCount = 0;
        const int r = bounded ? s.readShortStringBounded(buffer.data(), &length, &readCount)
                              : s.readShortString(buffer.data(), kCapacity, &length, &readCount);
        if (r != 0) break;
        ASSERT_LE(length, kCapacity) << round;
        ASSERT_EQ(readCount, uint32_t(length) + 2) << round;
      }
      s.close();
    }
  }
  std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

}  // namespace
