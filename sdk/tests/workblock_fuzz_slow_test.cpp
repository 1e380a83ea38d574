// Work blocks with random damage: decoding either refuses the block or gives
// records that lie wholly inside it, and never reads past its end (each
// block is an exact heap copy). A fixed seed keeps the rounds repeatable.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sdk/workblock.h"

using namespace LmUtils;

namespace {

constexpr unsigned kSeed = 20261218;
constexpr int kRounds = 3000;

// The undamaged block mixes plain, create, parameter and replace records, with one name exactly at
// the limit, so that damage can reach each of these parsing paths.
std::vector<unsigned char> seedBlock() {
  ChangeBufferWriter w(9);
  w.add(ChangeKind::DeletePlugin, 1);
  w.addCreate(2, 3, "Sphere");
  const unsigned char value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  w.addParameterChange(4, "radius", 2, value, 8);
  w.addParameterChange(4, std::string(WorkBlock::kNameLimit, 'n'), 1, value, 4);
  w.add(12, 0, 5, value, 6);
  w.addReplace(6, 7);
  w.add(ChangeKind::BatchComplete, 8);
  PacketImageTaskParams p;
  p.sampleCount = 64 * 16;
  return encodeWorkBlock(p, w.bytes());
}

bool inside(const void *p, size_t n, const std::vector<unsigned char> &block) {
  const auto *b = static_cast<const unsigned char *>(p);
  // Comparing n with the bytes left avoids forming p + n, which a huge n could overflow. With 10
  // bytes left, n = 10 passes and 11 fails.
  return b >= block.data() && n <= size_t(block.data() + block.size() - b);
}

TEST(WorkBlockFuzz, DamagedBlocksAreRefusedOrReadInside) {
  const std::vector<unsigned char> seed = seedBlock();
  std::mt19937 rng(kSeed);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<unsigned char> bytes = seed;
    // One to four damages stack on the same copy, so a later one may hit a block already cut short
    // or emptied.
    const int damage = 1 + int(rng() % 4);
    for (int d = 0; d < damage; ++d) {
      switch (rng() % 4) {
        case 0:
          // The + 1 lets the size stay as it is; the block never grows.
          bytes.resize(rng() % (bytes.size() + 1));
          break;
        case 1:
          if (!bytes.empty()) bytes[rng() % bytes.size()] = uint8_t(rng());
          break;
        case 2:
          if (!bytes.empty()) bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
          break;
        default:
          // Zero bytes: lost terminators turn into found ones and back.
          if (!bytes.empty()) bytes[rng() % bytes.size()] = 0;
          break;
      }
    }
    // A shrunken vector keeps its old capacity, where an overread could go unnoticed; the fresh
    // copy has no such slack.
    const std::vector<unsigned char> block(bytes);  // exact size
    DecodedBlock out;
    std::string error;
    if (!decodeWorkBlock(block.empty() ? nullptr : block.data(), block.size(), out, &error)) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_LE(out.params.sampleCount, WorkBlock::kMaxBlockSamples);
    for (const ChangeRecord &r : out.changes.records) {
      // Fatal, because the terminator search below reads payloadSize bytes from this record.
      ASSERT_TRUE(inside(r.payload, r.payloadSize, block)) << "round " << round;
      if (r.createText != nullptr) {
        EXPECT_NE(std::memchr(r.createText, 0, r.payloadSize), nullptr) << "round " << round;
      }
      if (r.paramValue != nullptr) {
        ASSERT_TRUE(inside(r.paramValue, r.paramValueSize, block)) << "round " << round;
        EXPECT_LE(r.paramName.size(), WorkBlock::kNameLimit);
      }
    }
    // The accepted block's bytes are reread as results under a random count of up to 32 bits, so
    // the number returned must be bounded by the size instead.
    const std::vector<SampleResult> results = decodeResults(block.data(), block.size(), int64_t(rng()));
    EXPECT_LE(results.size(), block.size() / WorkBlock::kResultSize);
  }
}

}  // namespace
