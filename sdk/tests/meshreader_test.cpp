// The mesh proxy reader: round trips, frames, voxel loading and refusal of
// damaged files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "meshtest_support.h"
#include "sdk/meshfile.h"
#include "sdk/meshtree.h"

using namespace meshtest;
using LmUtils::DefMeshFile;
using LmUtils::MeshFrameWriter;
using LmUtils::PFileStream;

namespace {

// Pairs newMeshFile with destroyMeshFile. A failing ASSERT_ returns from the test at once, so the
// release has to happen in a destructor rather than in a last line of the test.
struct ReaderDeleter {
  void operator()(DefMeshFile *f) const { LmUtils::destroyMeshFile(f); }
};
using Reader = std::unique_ptr<DefMeshFile, ReaderDeleter>;

// Counts the entries of /proc/self/fd. The result includes "." and ".." and the descriptor that
// opendir itself holds, so it is too high by a fixed amount: compare two results, don't use one by
// itself. Where the directory can't be opened the result is 0.
int openDescriptors() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// A voxel record built by hand: channels given with their stored flags; raw
// channels are stored as they are, compressed ones through zlib.
std::vector<unsigned char> voxelRecord(const std::vector<ChannelDef> &channels) {
  // Layout: a channel count, one 16-byte header per channel, the channel data in the same order,
  // then one 4-byte checksum per channel. The damage tests compute byte offsets from this layout,
  // so a change here moves the bytes they patch.
  std::vector<unsigned char> b;
  putU32(b, uint32_t(channels.size()));
  for (const ChannelDef &c : channels) {
    putU32(b, c.elementSize);
    putU32(b, c.count());
    // One word holds both ids: the channel's own in the low half, the one it depends on in the
    // high half. Id 1 depending on 0 gives 0x00000001; id 0 depending on 1 gives 0x00010000.
    putU32(b, uint32_t(c.id) | uint32_t(c.dep) << 16);
    putU32(b, c.flags);
  }
  for (const ChannelDef &c : channels) {
    // A compressed stream is preceded by its stored length, which can't be known from the header.
    // A raw channel has no such prefix, so its bytes start right where the previous data ends.
    if (c.flags & LmUtils::MESH_CHANNEL_COMPRESSED) {
      std::vector<unsigned char> z(compressBound(uLong(c.bytes.size())));
      // compress() takes the buffer's capacity in n and replaces it with the size really written,
      // so the length is stored after the call and just that part of z is copied.
      uLongf n = uLongf(z.size());
      compress(z.data(), &n, c.bytes.data(), uLong(c.bytes.size()));
      putU32(b, uint32_t(n));
      b.insert(b.end(), z.begin(), z.begin() + long(n));
    } else {
      b.insert(b.end(), c.bytes.begin(), c.bytes.end());
    }
  }
  // The checksum covers the header fields and the uncompressed bytes, also for a channel stored
  // compressed. Data therefore has to be inflated before it can be checked.
  for (const ChannelDef &c : channels)
    putU32(b, LmUtils::meshChannelChecksum(c.elementSize, c.count(), c.id, c.dep, c.flags, c.bytes.data()));
  return b;
}

// A whole file of one frame from hand-made records.
std::vector<unsigned char> fileOf(const std::vector<std::vector<unsigned char>> &records, bool oldHeader = false) {
  // Builds header, table offset, records, then the frame's table. The file stops after the table
  // with no further count behind it, and the header test expects such a file to open as one frame.
  std::vector<unsigned char> b;
  if (oldHeader) {
    // The old form has four magic bytes and no version, so its offset field is at byte 4. The
    // newer one has seven magic bytes, the version at byte 7 and the offset field at byte 11,
    // which puts the first record at byte 19.
    b = {'l', 'u', 'm', 'o'};
  } else {
    b = {'l', 'm', 'm', 'e', 's', 'h', 0};
    putU32(b, 4096);
  }
  size_t offsetField = b.size();
  // A placeholder, as the table's position isn't known until the records have been laid out.
  putU64(b, 0);
  std::vector<uint64_t> offsets;
  for (const auto &r : records) {
    offsets.push_back(b.size());
    b.insert(b.end(), r.begin(), r.end());
  }
  uint64_t table = b.size();
  putU32(b, uint32_t(records.size()));
  for (uint64_t off : offsets) {
    // A table entry is 36 bytes: the record's offset from the start of the file, six floats of box
    // and one 32-bit word.
    putU64(b, off);
    for (int k = 0; k < 6; ++k) putF32(b, float(k));
    putU32(b, 1);
  }
  // Fills in the placeholder byte by byte, lowest byte first, whatever the byte order of the
  // machine running the test.
  for (int i = 0; i < 8; ++i) b[offsetField + size_t(i)] = uint8_t(table >> (8 * i));
  return b;
}

class MeshReaderTest : public TempDir {
 protected:
  // Writes `frames` frames; frame f holds f + 1 quads.
  std::string writeFrames(const std::string &name, int frames) {
    // The source holds one voxel per frame count, and frame f takes voxels 0 to f from it. The
    // number of voxels therefore tells a test which frame it is looking at, and the first vertex
    // coordinate of voxel i is i.
    TestSource src;
    for (int i = 0; i < frames; ++i) src.voxels.push_back(quadVoxel(float(i), "v" + std::to_string(i)));
    PFileStream s;
    EXPECT_EQ(s.openForWrite(path(name).c_str(), 0), 0);
    MeshFrameWriter *w = src.beginFrames(&s, 0);
    for (int f = 0; f < frames; ++f) {
      // beginFrames has already started the first frame, so newFrame is called from the second one
      // on.
      if (f) src.newFrame(w);
      for (int i = 0; i <= f; ++i) {
        MeshVoxel *v = src.getVoxel(i, nullptr);
        src.addFrameVoxel(v, src.getVoxelBBox(i), src.getVoxelFlags(i), w);
        src.releaseVoxel(v, nullptr);
      }
    }
    EXPECT_EQ(src.endFrames(w), 1);
    s.close();
    return path(name);
  }
};

// Saves three unlike voxels, reads them back and compares them with their definitions, then saves
// what was read and compares once more.
TEST_F(MeshReaderTest, RoundTripGivesBackEveryChannel) {
  TestSource src;
  src.voxels.push_back(quadVoxel(0, "first object"));
  VoxelDef odd = quadVoxel(3, "second");
  // A name stored with element size 2, shader names, an opaque channel.
  odd.channels.push_back({LmUtils::MESH_CHANNEL_SHADER_NAMES, 0xFFFF, 1, LmUtils::MESH_CHANNEL_TYPE_RAW,
                          {'a', 0, 'b', 'c', 0}});
  // 40 bytes at an element size of 20 make two elements. The test expects the bytes back
  // unchanged.
  odd.channels.push_back({3, 0xFFFF, 20, LmUtils::MESH_CHANNEL_TYPE_RAW, std::vector<unsigned char>(40, 0xAB)});
  odd.channels.push_back({LmUtils::MESH_CHANNEL_MAP_VERTICES + 1, LmUtils::MESH_CHANNEL_MAP_FACES + 1, 12, 1,
                          bytesOf(std::vector<float>{0.5f, 0.25f, 0})});
  // The map vertex channel above holds a single vertex (12 bytes), so 0 is the one index that
  // stays in range for these map faces.
  odd.channels.push_back(indexChannel(LmUtils::MESH_CHANNEL_MAP_FACES + 1, 0, {0, 0, 0, 0, 0, 0}));
  odd.flags = LmUtils::MESH_VOXEL_PREVIEW;
  src.voxels.push_back(odd);
  src.voxels.push_back(VoxelDef());  // no channels at all
  ASSERT_EQ(src.saveFile(path("rt.lmmesh").c_str()), 1);

  Reader reader(LmUtils::newMeshFile());
  ASSERT_EQ(reader->open(path("rt.lmmesh").c_str()), 1) << reader->getErrorText();
  EXPECT_EQ(reader->getNumFrames(), 1);
  ASSERT_EQ(reader->getNumVoxels(), 3);
  EXPECT_EQ(reader->getBBox(), src.getBBox());
  for (int i = 0; i < 3; ++i) {
    const VoxelDef &def = src.voxels[size_t(i)];
    EXPECT_EQ(reader->getVoxelBBox(i), def.box);
    EXPECT_EQ(reader->getVoxelFlags(i), def.flags);
    MeshVoxel *v = reader->getVoxel(i);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->index, i);
    EXPECT_TRUE(v->sorted);
    ASSERT_EQ(v->numChannels, int(def.channels.size()));
    // Strictly ascending, so this also rules out two channels with the same id.
    for (int c = 1; c < v->numChannels; ++c) EXPECT_LT(v->channels[c - 1].id, v->channels[c].id);
    for (const ChannelDef &cs : def.channels) {
      const MeshChannel *ch = v->findChannel(cs.id);
      ASSERT_NE(ch, nullptr) << cs.id;
      EXPECT_EQ(ch->elementSize, cs.elementSize);
      EXPECT_EQ(ch->numElements, cs.count());
      EXPECT_EQ(ch->depChannelId, cs.dep);
      // The definitions are given without the compressed flag. The writer adds it, and the reader
      // reports the flags as stored.
      EXPECT_EQ(ch->flags, cs.flags | LmUtils::MESH_CHANNEL_COMPRESSED);
      ASSERT_NE(ch->data, nullptr) << cs.id;
      EXPECT_EQ(0, std::memcmp(ch->data, cs.bytes.data(), cs.bytes.size())) << cs.id;
    }
    // No voxel here defines id 2. For the third voxel, which has no channels, this is also the
    // lookup in an empty list.
    EXPECT_EQ(v->findChannel(2), nullptr);
    reader->releaseVoxel(v);
  }
  EXPECT_EQ(reader->getErrorText(), "");
  EXPECT_EQ(reader->getNumBadVoxels(), 0);

  // What was read can be written again; channels come out in id order, so a
  // source written in id order comes out byte for byte.
  ASSERT_EQ(reader->saveFile(path("again.lmmesh").c_str()), 1);
  DefMeshFile again;
  ASSERT_EQ(again.open(path("again.lmmesh").c_str()), 1);
  ASSERT_EQ(again.getNumVoxels(), 3);
  for (int i = 0; i < 3; ++i) {
    MeshVoxel *a = reader->getVoxel(i), *b = again.getVoxel(i);
    ASSERT_EQ(a->numChannels, b->numChannels);
    for (int c = 0; c < a->numChannels; ++c) {
      EXPECT_EQ(a->channels[c].id, b->channels[c].id);
      EXPECT_EQ(a->channels[c].dataSize(), b->channels[c].dataSize());
      EXPECT_EQ(0, std::memcmp(a->channels[c].data, b->channels[c].data, size_t(a->channels[c].dataSize())));
    }
    reader->releaseVoxel(a);
    again.releaseVoxel(b);
  }
  // Both voxels come straight from quadVoxel, without the channels appended out of order above, so
  // reading and writing again must reproduce the file exactly.
  TestSource sorted;
  sorted.voxels = {quadVoxel(0, "a"), quadVoxel(1, "b")};
  ASSERT_EQ(sorted.saveFile(path("sorted.lmmesh").c_str()), 1);
  DefMeshFile sortedReader;
  ASSERT_EQ(sortedReader.open(path("sorted.lmmesh").c_str()), 1);
  ASSERT_EQ(sortedReader.saveFile(path("sorted2.lmmesh").c_str()), 1);
  EXPECT_EQ(readFile(path("sorted2.lmmesh")), readFile(path("sorted.lmmesh")));
}

TEST_F(MeshReaderTest, HeaderFormsAndVersions) {
  // One uncompressed vertex (1, 2, 3). Finding 3 at index 2 later shows that the record was
  // located correctly after either header length.
  std::vector<unsigned char> rec = voxelRecord({floatChannel(0, 1, {1, 2, 3}, 0x1)});
  struct Case {
    const char *name;
    std::vector<unsigned char> bytes;
    int opens;
  };
  std::vector<unsigned char> v4096 = fileOf({rec});
  std::vector<unsigned char> v4097 = v4096;
  // Byte 7 is the version field, right after the seven magic bytes.
  setU32(v4097, 7, 4097);
  std::vector<unsigned char> v1 = v4096;
  setU32(v4097, 7, 4097);
  setU32(v1, 7, 1);
  std::vector<unsigned char> badMagic = v4096;
  badMagic[3] = 'x';
  std::vector<unsigned char> noFrame = fileOf({});  // the table offset points at a count of 0
  // Accepted are the old header, version 4096 and the lower version 1. Refused are 4097, a changed
  // magic, a first table with no voxels and an empty file.
  std::vector<Case> cases = {{"lumo", fileOf({rec}, true), 1}, {"v4096", v4096, 1}, {"v1", v1, 1},
                             {"v4097", v4097, 0},             {"magic", badMagic, 0}, {"noFrame", noFrame, 0},
                             {"empty", {}, 0}};
  for (const Case &c : cases) {
    writeFile(path(c.name), c.bytes);
    DefMeshFile reader;
    EXPECT_EQ(reader.open(path(c.name).c_str()), c.opens) << c.name;
    if (c.opens) {
      EXPECT_EQ(reader.getNumFrames(), 1) << c.name;
      MeshVoxel *v = reader.getVoxel(0);
      ASSERT_NE(v->findChannel(0), nullptr);
      EXPECT_EQ(static_cast<float *>(v->findChannel(0)->data)[2], 3.0f);
      reader.releaseVoxel(v);
    } else {
      // A refused file must leave a reason behind and no frames that a caller could step into.
      EXPECT_FALSE(reader.getErrorText().empty()) << c.name;
      EXPECT_EQ(reader.getNumFrames(), 0);
    }
  }
  DefMeshFile reader;
  EXPECT_EQ(reader.open(path("does-not-exist").c_str()), 0);
  EXPECT_NE(reader.getErrorText().find("cannot open"), std::string::npos);
}

TEST_F(MeshReaderTest, FailedOpenClosesTheFile) {
  std::vector<unsigned char> bad = fileOf({voxelRecord({})});
  // The version is refused after the file has been opened, which is the case where a descriptor
  // could be left behind.
  setU32(bad, 7, 5000);
  writeFile(path("bad.lmmesh"), bad);
  int before = openDescriptors();
  DefMeshFile reader;
  EXPECT_EQ(reader.open(path("bad.lmmesh").c_str()), 0);
  EXPECT_EQ(openDescriptors(), before);
  // The failed open has already closed the file, so close() has nothing left to do and returns 0.
  EXPECT_EQ(reader.close(), 0);
}

TEST_F(MeshReaderTest, FramesAndFrameTimes) {
  Reader reader(LmUtils::newMeshFile());
  ASSERT_EQ(reader->open(writeFrames("three.lmmesh", 3).c_str()), 1) << reader->getErrorText();
  ASSERT_EQ(reader->getNumFrames(), 3);
  struct Case {
    float time;
    int frame;
    float offset;
  };
  // Time wraps around the three frames, and the fraction becomes the offset. 4.25 less 3 is 1.25:
  // frame 1, offset 0.25. -0.5 plus 3 is 2.5: frame 2, offset 0.5, so the offset stays positive
  // for negative times. NaN falls back to frame 0 with no offset.
  for (const Case &c : std::vector<Case>{{4.25f, 1, 0.25f}, {3.0f, 0, 0.0f}, {2.5f, 2, 0.5f}, {0, 0, 0},
                                         {-0.5f, 2, 0.5f}, {-3.0f, 0, 0.0f}, {NAN, 0, 0.0f}}) {
    reader->setCurrentFrame(c.time);
    EXPECT_EQ(reader->getCurrentFrame(), c.frame) << c.time;
    EXPECT_FLOAT_EQ(reader->getFrameOffset(), c.offset) << c.time;
    EXPECT_EQ(reader->getNumVoxels(), c.frame + 1) << c.time;
  }
  // A one-piece file has exactly one frame.
  TestSource src;
  src.voxels.push_back(quadVoxel(0, "a"));
  ASSERT_EQ(src.saveFile(path("one.lmmesh").c_str()), 1);
  DefMeshFile one;
  ASSERT_EQ(one.open(path("one.lmmesh").c_str()), 1);
  EXPECT_EQ(one.getNumFrames(), 1);
}

TEST_F(MeshReaderTest, UseCountsLoadOnceAndFreeOnLastRelease) {
  Reader reader(LmUtils::newMeshFile());
  ASSERT_EQ(reader->open(writeFrames("two.lmmesh", 2).c_str()), 1);
  // Starting at 7 shows that the calls really write a 0, rather than leave the variable alone.
  uint64_t mem1 = 7, mem2 = 7, freed1 = 7, freed2 = 7;
  MeshVoxel *a = reader->getVoxel(0, &mem1);
  MeshVoxel *b = reader->getVoxel(0, &mem2);
  ASSERT_EQ(a, b);
  // The call that loads the voxel reports its memory; the second user gets the same pointer and 0.
  // A caller can thus add up the reported values without counting shared data twice.
  EXPECT_EQ(mem1, a->getMemUsage());
  EXPECT_GT(mem1, sizeof(MeshVoxel));
  EXPECT_EQ(mem2, 0u);
  reader->releaseVoxel(a, &freed1);
  EXPECT_EQ(freed1, 0u);
  // One user remains, so the channels must still be there.
  EXPECT_GT(a->numChannels, 0);
  reader->releaseVoxel(b, &freed2);
  EXPECT_EQ(freed2, mem1);
  // The last release frees the channels but not the MeshVoxel itself, which is why it can still be
  // looked at here.
  EXPECT_EQ(a->numChannels, 0);
  EXPECT_EQ(a->channels, nullptr);
  // A further release is refused, not counted below zero.
  reader->releaseVoxel(b, &freed2);
  EXPECT_EQ(freed2, 0u);
  EXPECT_FALSE(reader->getErrorText().empty());

  // A voxel goes back to its own frame after the current frame changed.
  reader->setCurrentFrame(1);
  // Index 1 exists in frame 1 but not in frame 0, which has a single voxel. A release that looked
  // the voxel up in the current frame would miss it.
  MeshVoxel *f1 = reader->getVoxel(1);
  EXPECT_EQ(f1->frame, 1);
  reader->setCurrentFrame(0);
  uint64_t freed = 0;
  reader->releaseVoxel(f1, &freed);
  EXPECT_GT(freed, 0u);
  EXPECT_EQ(f1->channels, nullptr);

  // The voxel's acceleration structure goes with its data.
  MeshVoxel *t = reader->getVoxel(0);
  // The voxel takes ownership here: the last release deletes the structure and clears both fields,
  // so the test must not delete it.
  auto *accel = new LmUtils::VoxelAccel;
  t->accel = accel;
  t->accelWord = 5;
  const MeshChannel *verts = t->findChannel(0), *faces = t->findChannel(1);
  // The mesh description points into the voxel's channel data without copying it, so the voxel has
  // to stay in use while the tree is built.
  LmUtils::SDMesh m{static_cast<const float *>(verts->data), verts->numElements,
                    static_cast<const uint32_t *>(faces->data), faces->numElements};
  accel->sdTree.build(m, nullptr, nullptr);
  // Adding the tree raises the reported usage. The expected sum is the voxel, the tree's memory,
  // and a header plus data for each channel.
  EXPECT_EQ(t->getMemUsage(), [&] {
    uint64_t bytes = sizeof(MeshVoxel) + accel->sdTree.getMemUsage();
    for (int c = 0; c < t->numChannels; ++c) bytes += sizeof(MeshChannel) + t->channels[c].dataSize();
    return bytes;
  }());
  reader->releaseVoxel(t, &freed);
  EXPECT_EQ(t->accel, nullptr);
  EXPECT_EQ(t->accelWord, 0u);
}

TEST_F(MeshReaderTest, VelocitiesMoveVerticesByTheFrameOffset) {
  // Writes two frames holding the same single voxel: two vertices, (0, 0, 0) and (1, 1, 1), with
  // the given velocities if there are any.
  auto fileWith = [&](const std::string &name, const std::vector<float> &vel) {
    VoxelDef v;
    v.channels.push_back(floatChannel(0, 1, {0, 0, 0, 1, 1, 1}));
    if (!vel.empty()) v.channels.push_back(floatChannel(LmUtils::MESH_CHANNEL_VELOCITIES, 0, vel));
    TestSource src;
    src.voxels = {v, v};
    PFileStream s;
    s.openForWrite(path(name).c_str(), 0);
    MeshFrameWriter *w = src.beginFrames(&s, 0);
    for (int f = 0; f < 2; ++f) {
      if (f) src.newFrame(w);
      MeshVoxel *mv = src.getVoxel(f, nullptr);
      src.addFrameVoxel(mv, MeshBox(), 1, w);
      src.releaseVoxel(mv, nullptr);
    }
    src.endFrames(w);
    s.close();
    return path(name);
  };
  struct Case {
    const char *name;
    std::vector<float> vel;
    float time;
    std::vector<float> expect;
    bool clean;
  };
  // Expected position is vertex plus offset times velocity. At time 0.5 the second vertex (1, 1,
  // 1) with velocity (0, -4, 1) goes to (1, -1, 1.5). Time 1.5 gives the same, as it is frame 1
  // with offset 0.5, and 1.0 moves nothing because its offset is 0.
  for (const Case &c : std::vector<Case>{
           {"half", {2, 0, 0, 0, -4, 1}, 0.5f, {1, 0, 0, 1, -1, 1.5f}, true},
           {"frame1", {2, 0, 0, 0, -4, 1}, 1.5f, {1, 0, 0, 1, -1, 1.5f}, true},
           {"whole", {2, 0, 0, 0, -4, 1}, 1.0f, {0, 0, 0, 1, 1, 1}, true},
           {"none", {}, 0.5f, {0, 0, 0, 1, 1, 1}, true},
           {"short", {2, 0, 0}, 0.5f, {0, 0, 0, 1, 1, 1}, false},  // fewer velocities than vertices
       }) {
    DefMeshFile reader;
    ASSERT_EQ(reader.open(fileWith(c.name, c.vel).c_str()), 1) << c.name;
    // Set before getVoxel, because the vertices are moved as part of loading; the positions read
    // below already include the offset.
    reader.setCurrentFrame(c.time);
    MeshVoxel *v = reader.getVoxel(0);
    const float *p = static_cast<const float *>(v->findChannel(0)->data);
    for (size_t k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(p[k], c.expect[k]) << c.name << " " << k;
    EXPECT_EQ(reader.getErrorText().empty(), c.clean) << c.name << ": " << reader.getErrorText();
    if (!c.clean) {
      // A velocity channel of the wrong length is dropped as a whole and the vertices stay where
      // they were, instead of moving just the first one.
      EXPECT_EQ(v->findChannel(LmUtils::MESH_CHANNEL_VELOCITIES)->data, nullptr);
    }
    reader.releaseVoxel(v);
  }
}

// Damage costs a channel its data, not the voxel its channels: the file still opens, the channel
// count stays the same, and the channels concerned have null data.
TEST_F(MeshReaderTest, DamagedChannelsComeBackWithoutData) {
  const std::vector<float> verts = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const uint32_t z = LmUtils::MESH_CHANNEL_COMPRESSED;
  ChannelDef v = floatChannel(0, 1, verts, 1 | z);
  ChannelDef f = indexChannel(1, 0, {0, 1, 2}, 2 | z);
  ChannelDef name = textChannel(5000, "obj");
  name.flags |= z;
  ChannelDef rawVerts = floatChannel(0, 1, verts, 1);

  struct Case {
    const char *name;
    std::vector<unsigned char> record;
    std::vector<bool> hasData;  // by channel, in ascending id order
  };
  std::vector<Case> cases;
  // The second channel's stream is cut short: the first stays, later ones have no data.
  {
    std::vector<unsigned char> r = voxelRecord({v, f, name});
    std::vector<unsigned char> one = voxelRecord({v});
    // A record with v alone is count, header, length, stream and checksum; less 4, 16 and 4 that
    // leaves length plus stream. With a 20-byte stream that is 24, so the second stream's length
    // field is at 4 + 48 + 24 = 76.
    size_t secondLen = 4 + 48 + (one.size() - 4 - 16 - 4);  // count + 3 headers + first stream
    // The length now reaches past the end of the file. The third stream begins where the second
    // ends, so it can't be found either.
    setU32(r, secondLen, u32At(r, secondLen) + 100000);
    cases.push_back({"cut stream", r, {true, false, false}});
  }
  // A stream that does not inflate to the channel's size.
  {
    ChannelDef longer = f;
    std::vector<unsigned char> r = voxelRecord({v, longer, name});
    // Byte 24 is the element count in the second header: 4 for the channel count, 16 for the first
    // header, 4 for the element size.
    setU32(r, 4 + 16 + 4, 2);  // the face channel claims two faces, its stream holds one
    cases.push_back({"wrong size", r, {true, false, false}});
  }
  // A raw channel whose bytes disagree with its checksum.
  {
    std::vector<unsigned char> r = voxelRecord({rawVerts, f});
    // Two headers end at byte 36 and raw data has no length prefix, so this changes byte 5 of the
    // vertex data. Nothing but the checksum can reveal it.
    r[4 + 32 + 5] ^= 0x40;
    cases.push_back({"checksum", r, {false, false}});  // faces lose their vertices too
  }
  // A stored checksum that was changed.
  {
    std::vector<unsigned char> r = voxelRecord({v, f, name});
    // The record's last byte belongs to the checksum of the last channel, so the two channels
    // before it keep their data.
    r[r.size() - 1] ^= 1;
    cases.push_back({"stored checksum", r, {true, true, false}});
  }
  // Face indices outside the vertex channel, and per-face channels of the wrong length.
  {
    // Three vertices allow indices 0 to 2. The checksum matches here, so the index check itself
    // has to catch the 3.
    std::vector<unsigned char> r = voxelRecord({v, indexChannel(1, 0, {0, 1, 3}, 2 | z)});
    cases.push_back({"index", r, {true, false}});
    ChannelDef info = indexChannel(6, 1, {0, 0, 0, 0, 0, 0}, 8 | z);
    r = voxelRecord({v, f, info});
    cases.push_back({"face info", r, {true, true, false}});
  }
  // Element sizes that the channel id does not allow.
  {
    // One 16-byte element where a vertex takes 12 bytes. The faces depend on this channel and go
    // with it.
    ChannelDef wide = {0, 1, 16, 1 | z, bytesOf(std::vector<float>{0, 0, 0, 0})};
    cases.push_back({"element size", voxelRecord({wide, f}), {false, false}});
  }
  // Checksums cut off at the end of the file: the last channel's data no
  // longer fits before them.
  {
    std::vector<unsigned char> r = voxelRecord({v, f});
    // Two checksums take 8 bytes, of which 2 remain.
    cases.push_back({"no checksums", std::vector<unsigned char>(r.begin(), r.end() - 6), {true, false}});
  }

  for (const Case &c : cases) {
    std::vector<unsigned char> bytes = fileOf({c.record});
    if (std::string(c.name) == "no checksums") {
      // Put the table first so that the record is what the file ends with.
      std::vector<unsigned char> b = {'l', 'm', 'm', 'e', 's', 'h', 0};
      putU32(b, 4096);
      putU64(b, 19);
      putU32(b, 1);
      // The header ends at 19, where the table starts: 4 bytes of count, 36 of entry and 4 for the
      // zero count that ends the frames. The record begins at 63.
      putU64(b, 19 + 4 + 36 + 4);
      for (int k = 0; k < 6; ++k) putF32(b, 0);
      putU32(b, 1);
      putU32(b, 0);
      b.insert(b.end(), c.record.begin(), c.record.end());
      bytes = b;
    }
    writeFile(path("damaged.lmmesh"), bytes);
    DefMeshFile reader;
    ASSERT_EQ(reader.open(path("damaged.lmmesh").c_str()), 1) << c.name << ": " << reader.getErrorText();
    MeshVoxel *voxel = reader.getVoxel(0);
    ASSERT_NE(voxel, nullptr) << c.name;
    ASSERT_EQ(voxel->numChannels, int(c.hasData.size())) << c.name;
    for (size_t k = 0; k < c.hasData.size(); ++k)
      EXPECT_EQ(voxel->channels[k].data != nullptr, bool(c.hasData[k])) << c.name << " channel " << k;
    EXPECT_FALSE(reader.getErrorText().empty()) << c.name;
    // Counts voxels, not channels: the cut stream loses two channels and still gives 1.
    EXPECT_EQ(reader.getNumBadVoxels(), 1) << c.name;
    reader.releaseVoxel(voxel);
  }
}

// Tries each length from an empty file to one byte short of the whole. Open must either refuse
// with a message or give frames whose voxels can be loaded and read.
TEST_F(MeshReaderTest, EveryTruncationIsRefusedOrReadSafely) {
  std::string full = writeFrames("full.lmmesh", 3);
  std::vector<unsigned char> bytes = readFile(full);
  int opened = 0;
  for (size_t len = 0; len < bytes.size(); ++len) {
    writeFile(path("cut.lmmesh"), std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(len)));
    DefMeshFile reader;
    if (!reader.open(path("cut.lmmesh").c_str())) {
      EXPECT_FALSE(reader.getErrorText().empty()) << len;
      continue;
    }
    ++opened;
    for (int f = 0; f < reader.getNumFrames(); ++f) {
      reader.setCurrentFrame(float(f));
      for (int i = 0; i < reader.getNumVoxels(); ++i) {
        MeshVoxel *v = reader.getVoxel(i);
        // Whatever came through is readable to its last byte.
        for (int c = 0; c < v->numChannels; ++c) {
          const MeshChannel &ch = v->channels[c];
          if (!ch.data || ch.dataSize() == 0) continue;
          // An unsigned byte can't be below 0; what matters is the read itself, which a memory
          // checker would report if dataSize() went beyond the buffer.
          EXPECT_GE(static_cast<const unsigned char *>(ch.data)[ch.dataSize() - 1], 0);
        }
        reader.releaseVoxel(v);
      }
    }
  }
  // Cutting the final terminating count leaves a readable file.
  EXPECT_GE(opened, 1);
}

TEST_F(MeshReaderTest, ConcurrentUsersShareOneLoad) {
  Reader reader(LmUtils::newMeshFile());
  ASSERT_EQ(reader->open(writeFrames("four.lmmesh", 4).c_str()), 1);
  // Set before the threads start, so they share one current frame and do not change it.
  reader->setCurrentFrame(3);
  ASSERT_EQ(reader->getNumVoxels(), 4);
  std::atomic<uint64_t> loaded{0}, freed{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 300; ++round) {
        // The threads start at different voxels, and with eight threads on four voxels they keep
        // meeting on the same ones, so loading, sharing and freeing overlap.
        int i = (round + t) % 4;
        uint64_t mem = 0, back = 0;
        MeshVoxel *v = reader->getVoxel(i, &mem);
        loaded += mem;
        const MeshChannel *ch = v->findChannel(0);
        // Voxel i has x = i in its first vertex, so this notices missing data as well as another
        // voxel's data. Failures are counted and checked after the join.
        if (!ch || !ch->data || static_cast<const float *>(ch->data)[0] != float(i)) ++wrong;
        reader->releaseVoxel(v, &back);
        freed += back;
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // A load is reported to one user and its release to one user, so the two sums agree however the
  // threads interleave. A double load or a lost release would set them apart.
  EXPECT_EQ(loaded.load(), freed.load());
  EXPECT_GT(loaded.load(), 0u);
  for (int i = 0; i < 4; ++i) {
    uint64_t mem = 0;
    MeshVoxel *v = reader->getVoxel(i, &mem);
    EXPECT_GT(mem, 0u);  // every voxel had been freed again
    reader->releaseVoxel(v);
  }
}

}  // namespace
