// Mesh proxy files with random damage: the reader and the appending writer
// either refuse them with a message or read them without touching memory they
// do not own. A fixed seed and a fixed number of rounds keep it repeatable.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "meshtest_support.h"
#include "sdk/meshfile.h"

using namespace meshtest;
using LmUtils::DefMeshFile;
using LmUtils::MeshFrameWriter;
using LmUtils::PFileStream;

namespace {

constexpr unsigned kSeed = 20240611;
constexpr int kRounds = 20000;

class MeshFuzzTest : public TempDir {
 protected:
  // Three frames of quads with velocities, one raw opaque channel and a preview voxel.
  std::vector<unsigned char> seedFile() {
    TestSource src;
    for (int i = 0; i < 4; ++i) {
      VoxelDef v = quadVoxel(float(i), "object " + std::to_string(i));
      v.channels.push_back(floatChannel(LmUtils::MESH_CHANNEL_VELOCITIES, 0,
                                        {0.1f, 0, 0, 0, 0.2f, 0, 0, 0, 0.3f, 1, 1, 1}));
      v.channels.push_back({3, 0xFFFF, 8, LmUtils::MESH_CHANNEL_TYPE_RAW, std::vector<unsigned char>(24, 7)});
      if (i == 3) v.flags = LmUtils::MESH_VOXEL_PREVIEW;
      src.voxels.push_back(v);
    }
    PFileStream s;
    EXPECT_EQ(s.openForWrite(path("seed.lmmesh").c_str(), 0), 0);
    MeshFrameWriter *w = src.beginFrames(&s, 0);
    for (int f = 0; f < 3; ++f) {
      src.newFrame(w);
      for (int i = f; i < 4; ++i) {
        MeshVoxel *v = src.getVoxel(i, nullptr);
        src.addFrameVoxel(v, src.getVoxelBBox(i), src.getVoxelFlags(i), w);
        src.releaseVoxel(v, nullptr);
      }
    }
    EXPECT_EQ(src.endFrames(w), 1);
    s.close();
    return readFile(path("seed.lmmesh"));
  }

  static void mutate(std::vector<unsigned char> &b, std::mt19937 &rng) {
    auto pick = [&rng](size_t n) { return n ? size_t(rng() % n) : 0; };
    static const uint32_t kInteresting[] = {0, 1, 2, 12, 16, 0x10, 4096, 4097, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
    int steps = 1 + int(rng() % 4);
    for (int s = 0; s < steps && !b.empty(); ++s) {
      switch (rng() % 7) {
        case 0:  // flip a bit
          b[pick(b.size())] ^= uint8_t(1u << (rng() % 8));
          break;
        case 1:  // a random byte
          b[pick(b.size())] = uint8_t(rng());
          break;
        case 2:  // a word that counts, sizes and offsets are made of
          if (b.size() >= 4) {
            uint32_t v = kInteresting[rng() % (sizeof kInteresting / sizeof kInteresting[0])];
            if (rng() % 3 == 0) v = uint32_t(b.size() + (rng() % 64)) - 32u;
            setU32(b, pick(b.size() - 3), v);
          }
          break;
        case 3:  // cut the file short
          b.resize(pick(b.size()));
          break;
        case 4: {  // drop a few bytes
          size_t at = pick(b.size()), n = std::min<size_t>(1 + rng() % 16, b.size() - at);
          b.erase(b.begin() + long(at), b.begin() + long(at + n));
          break;
        }
        case 5: {  // insert a few bytes
          size_t at = pick(b.size() + 1), n = 1 + rng() % 16;
          std::vector<unsigned char> extra(n);
          for (auto &x : extra) x = uint8_t(rng());
          b.insert(b.begin() + long(at), extra.begin(), extra.end());
          break;
        }
        default: {  // repeat a stretch of the file elsewhere
          size_t from = pick(b.size()), n = std::min<size_t>(1 + rng() % 64, b.size() - from);
          std::vector<unsigned char> copy(b.begin() + long(from), b.begin() + long(from + n));
          size_t to = pick(b.size() - n + 1);
          std::copy(copy.begin(), copy.end(), b.begin() + long(to));
          break;
        }
      }
    }
  }
};

TEST_F(MeshFuzzTest, DamagedFilesAreRefusedOrReadSafely) {
  const std::vector<unsigned char> seed = seedFile();
  ASSERT_GT(seed.size(), 200u);
  std::mt19937 rng(kSeed);
  int opened = 0, refused = 0, badVoxels = 0;
  uint64_t checksum = 0;
  const std::string file = path("fuzz.lmmesh"), copy = path("append.lmmesh"), out = path("out.lmmesh");
  for (int round = 0; round < kRounds; ++round) {
    std::vector<unsigned char> bytes = seed;
    mutate(bytes, rng);
    writeFile(file, bytes);

    DefMeshFile reader;
    if (!reader.open(file.c_str())) {
      ++refused;
      ASSERT_FALSE(reader.getErrorText().empty()) << round;
      continue;
    }
    ++opened;
    for (int f = 0; f < reader.getNumFrames(); ++f) {
      reader.setCurrentFrame(float(f) + 0.5f);
      for (int i = 0; i < reader.getNumVoxels(); ++i) {
        uint64_t mem = 0, freed = 0;
        MeshVoxel *v = reader.getVoxel(i, &mem);
        ASSERT_NE(v, nullptr);
        // Every byte of every channel that came through is readable.
        for (int c = 0; c < v->numChannels; ++c) {
          const MeshChannel &ch = v->channels[c];
          if (!ch.data) continue;
          const unsigned char *p = static_cast<const unsigned char *>(ch.data);
          for (uint64_t k = 0; k < ch.dataSize(); ++k) checksum += p[k];
        }
        reader.releaseVoxel(v, &freed);
        ASSERT_EQ(mem, freed) << round;
      }
    }
    badVoxels += reader.getNumBadVoxels();
    // Writing out what was read either succeeds or reports the channels it lacks.
    if (round % 8 == 0) {
      reader.setCurrentFrame(0);
      reader.saveFile(out.c_str());
    }
    // Appending to the damaged file either refuses it or writes a readable table.
    if (round % 16 == 0) {
      writeFile(copy, bytes);
      PFileStream s;
      ASSERT_EQ(s.openForWrite(copy.c_str(), 1), 0);
      TestSource src;
      src.voxels.push_back(quadVoxel(9, "appended"));
      if (MeshFrameWriter *w = src.beginFrames(&s, 1)) {
        MeshVoxel *v = src.getVoxel(0, nullptr);
        EXPECT_EQ(src.addFrameVoxel(v, src.getVoxelBBox(0), 1, w), 1);
        src.releaseVoxel(v, nullptr);
        EXPECT_EQ(src.endFrames(w), 1);
        s.close();
        DefMeshFile check;
        EXPECT_EQ(check.open(copy.c_str()), 1) << round << ": " << check.getErrorText();
      }
    }
  }
  // Both outcomes occur, and damage inside voxel records is found.
  EXPECT_GT(opened, kRounds / 10);
  EXPECT_GT(refused, kRounds / 10);
  EXPECT_GT(badVoxels, 0);
  RecordProperty("opened", opened);
  RecordProperty("refused", refused);
  RecordProperty("badVoxels", badVoxels);
  RecordProperty("checksum", std::to_string(checksum));
}

}  // namespace
