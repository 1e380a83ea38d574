// Mesh proxy files: byte layout, checksums and the writers.
#include "sdk/meshfile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <vector>

#include "meshtest_support.h"

using namespace meshtest;
using LmUtils::DefMeshFile;
using LmUtils::MeshFrameWriter;
using LmUtils::PFileStream;

namespace {

// An in-memory stream that refuses writes beyond a byte budget, as a full disk does.
class MemoryStream : public LmUtils::PStream {
 public:
  std::vector<unsigned char> data;
  int64_t pos = 0;
  uint64_t budget = UINT64_MAX;  // bytes that may still be written
  // Non-zero makes flush report failure, which is 0 here. The other calls that return a status use
  // 0 for success.
  int flushFails = 0;
  uint64_t total = 0;  // bytes written so far
  // Each write call: the bytes written before it and the bytes it asked for.
  std::vector<std::pair<uint64_t, uint32_t>> calls;

  int open() override { return 0; }
  int close() override { return 0; }
  int flush() override { return flushFails ? 0 : 1; }
  // Writes as much as the budget allows and reports ENOSPC if that is less than asked. With a
  // budget of 10, a call for 16 bytes stores 10 and fails, and later non-empty calls store
  // nothing. The call is logged before the cut, so the log holds the size that was asked for.
  int write(const void *buffer, uint32_t count, uint32_t *written) override {
    calls.emplace_back(total, count);
    uint32_t n = uint32_t(std::min<uint64_t>(count, budget));
    budget -= n;
    total += n;
    // The buffer only grows here, so a write after seeking back overwrites in place and keeps the
    // bytes behind it. A position past the end is filled up with zeros first.
    if (size_t(pos) + n > data.size()) data.resize(size_t(pos) + n);
    if (n) std::memcpy(data.data() + pos, buffer, n);
    pos += n;
    if (written) *written = n;
    return n == count ? 0 : ENOSPC;
  }
  int writeString(const char *text) override {
    uint32_t w;
    return write(text, uint32_t(std::strlen(text)), &w);
  }
  int read(void *buffer, uint32_t count, uint32_t *got) override {
    // The inner max turns a position past the end into 0 bytes left; a negative count would become
    // a huge one in the cast.
    uint32_t n = uint32_t(std::min<int64_t>(count, std::max<int64_t>(int64_t(data.size()) - pos, 0)));
    if (n) std::memcpy(buffer, data.data() + pos, n);
    pos += n;
    if (got) *got = n;
    return 0;
  }
  int seekSet(int64_t off) override {
    // A refused seek leaves the position where it was. seekCur and seekEnd come through here too,
    // so they have the same limit.
    if (off < 0) return EINVAL;
    pos = off;
    return 0;
  }
  int seekCur(int64_t off) override { return seekSet(pos + off); }
  int seekEnd(int64_t off) override { return seekSet(int64_t(data.size()) + off); }
  int64_t getSize() override { return int64_t(data.size()); }
  int truncate() override {
    data.resize(size_t(pos));
    return 0;
  }
  int64_t tell() override { return pos; }
  int isEOF() override { return pos >= int64_t(data.size()); }
  int isOpen() override { return 1; }
};

// Byte budgets that make each write call of a complete save fail, once with
// nothing of it written and once one byte short: a cut anywhere else inside a
// call fails that same call the same way.
std::vector<uint64_t> cutsOf(const MemoryStream &full) {
  std::vector<uint64_t> cuts;
  for (const auto &call : full.calls) {
    // A call for 0 bytes succeeds under any budget, so it offers no cut that could fail.
    if (call.second == 0) continue;
    cuts.push_back(call.first);
    // A call for 4 bytes after 19 written ones gives the budgets 19 (none of it stored) and 22 (3
    // of 4 stored). For a call of one byte both budgets would be the same, so the second is left
    // out.
    if (call.second > 1) cuts.push_back(call.first + call.second - 1);
  }
  return cuts;
}

// Builds the 19 bytes at the start of a file: seven bytes of magic with its closing zero, the
// number 4096 at offset 7, and the 64-bit table offset at 11.
std::vector<unsigned char> header(uint64_t tableOffset) {
  std::vector<unsigned char> b = {'l', 'm', 'm', 'e', 's', 'h', 0};
  putU32(b, 4096);
  putU64(b, tableOffset);
  return b;
}

// The frame tables of a written file: entry counts per frame, and whether a
// terminating count of 0 ends the list.
struct TableShape {
  std::vector<uint32_t> counts;
  bool terminated = false;
};
TableShape tableShape(const std::vector<unsigned char> &file) {
  TableShape shape;
  size_t at = size_t(u64At(file, 11));
  // A table that runs to the end of the file without a zero count leaves the loop here, with
  // terminated still false.
  while (at + 4 <= file.size()) {
    uint32_t n = u32At(file, at);
    at += 4;
    if (n == 0) {
      shape.terminated = true;
      break;
    }
    shape.counts.push_back(n);
    // An entry has 36 bytes: the 8-byte record offset, six floats of bounding box (24) and the
    // 4-byte flags. Only the counts matter here, so the entries are skipped.
    at += size_t(n) * 36;
  }
  return shape;
}

class MeshFileTest : public TempDir {};

TEST(MeshChecksumTest, FollowsTheFormatsSum) {
  std::vector<uint32_t> words = {1, 2, 3};
  // The header fields give 12 + 1 + 0 + 1 + 17 = 31, and the data words 1 + 2 + 3 add 6.
  EXPECT_EQ(LmUtils::meshChannelChecksum(12, 1, 0, 1, 0x11, words.data()), 37u);
  // Five bytes: one whole word and a single trailing byte.
  const unsigned char five[5] = {0x01, 0x02, 0x03, 0x04, 0xFF};
  EXPECT_EQ(LmUtils::meshChannelChecksum(5, 1, 5000, 0xFFFF, 0x14, five),
            5u + 1u + 5000u + 0xFFFFu + 0x14u + 0x04030201u + 0xFFu);
  // An empty channel: the header fields alone.
  EXPECT_EQ(LmUtils::meshChannelChecksum(12, 0, 7, 0, 0x11, nullptr), 12u + 7u + 0x11u);
  // The sum wraps modulo 2^32.
  std::vector<uint32_t> big = {0xFFFFFFFFu, 2u};
  // The data words 0xFFFFFFFF + 2 wrap to 1, which leaves 4 + 2 + 1 = 7.
  EXPECT_EQ(LmUtils::meshChannelChecksum(4, 2, 0, 0, 0, big.data()), 4u + 2u + 1u);
}

TEST_F(MeshFileTest, EmptySourceGivesThe23ByteFile) {
  TestSource src;
  ASSERT_EQ(src.saveFile(path("empty.lmmesh").c_str()), 1);
  // The table starts right behind the 19-byte header and is a single count of 0, which makes 23
  // bytes.
  std::vector<unsigned char> expect = header(19);
  putU32(expect, 0);
  EXPECT_EQ(readFile(path("empty.lmmesh")), expect);
  EXPECT_EQ(src.getBBox(), MeshBox());
  // An empty box is inside out, with its minimum far above its maximum, so it can't be mistaken
  // for a box around the origin.
  EXPECT_EQ(MeshBox().pmin.x, 1e20f);
  EXPECT_EQ(MeshBox().pmax.z, -1e20f);
}

TEST_F(MeshFileTest, VoxelWithoutChannelsAndItsTableEntry) {
  TestSource src;
  VoxelDef v;
  v.box = MeshBox({-1, -2, -3}, {4, 5, 6});
  v.flags = LmUtils::MESH_VOXEL_PREVIEW;
  src.voxels.push_back(v);
  ASSERT_EQ(src.saveFile(path("one.lmmesh").c_str()), 1);
  // The voxel record is just its 4-byte channel count, so the table begins at 19 + 4 = 23.
  std::vector<unsigned char> expect = header(23);
  putU32(expect, 0);   // the voxel record at 19: no channels
  putU32(expect, 1);   // the table at 23
  putU64(expect, 19);
  for (float f : {-1.f, -2.f, -3.f, 4.f, 5.f, 6.f}) putF32(expect, f);
  putU32(expect, LmUtils::MESH_VOXEL_PREVIEW);
  EXPECT_EQ(readFile(path("one.lmmesh")), expect);
  EXPECT_EQ(src.outstanding, 0);
}

TEST_F(MeshFileTest, ChannelRecordLayout) {
  // One voxel, one vertex channel of two points and one empty channel.
  VoxelDef def;
  def.channels.push_back(floatChannel(0, 1, {1, 2, 3, 4, 5, 6}));
  def.channels.push_back(floatChannel(7, 0, {}));
  MeshVoxel *voxel = TestSource::makeVoxel(def);
  MemoryStream out;
  ASSERT_EQ(voxel->write(&out), 1);
  // Bit 0x10 must be set in the voxel's own channels after the write as well, in step with the
  // flag words 0x11 checked in the bytes below.
  for (int c = 0; c < voxel->numChannels; ++c) EXPECT_EQ(voxel->channels[c].flags & 0x10u, 0x10u);

  const std::vector<unsigned char> &b = out.data;
  ASSERT_GE(b.size(), 4u + 32u);
  // unused
  EXPECT_EQ(u32At(b, 0), 2u);
  // Headers: element size, count, id | dependent id << 16, flags.
  EXPECT_EQ(u32At(b, 4), 12u);
  EXPECT_EQ(u32At(b, 8), 2u);
  EXPECT_EQ(u32At(b, 12), 0u | (1u << 16));
  EXPECT_EQ(u32At(b, 16), 0x11u);
  EXPECT_EQ(u32At(b, 20), 12u);
  EXPECT_EQ(u32At(b, 24), 0u);
  EXPECT_EQ(u32At(b, 28), 7u);
  EXPECT_EQ(u32At(b, 32), 0x11u);
  // Data: length-prefixed zlib streams that inflate to the channel bytes.
  size_t at = 36;
  // Two points of three floats make 24 bytes, which is also the capacity that uncompress is given
  // below.
  std::vector<unsigned char> inflated(24);
  for (int c = 0; c < 2; ++c) {
    uint32_t z = u32At(b, at);
    at += 4;
    ASSERT_LE(at + z, b.size());
    // uncompress reads the capacity from n and overwrites it with the inflated length, so n has to
    // be set again for each channel.
    uLongf n = uLongf(inflated.size());
    ASSERT_EQ(uncompress(inflated.data(), &n, b.data() + at, z), Z_OK);
    // The empty channel still has a length prefix and a zlib stream of its own, which inflates to
    // 0 bytes.
    EXPECT_EQ(n, c == 0 ? 24u : 0u);
    if (c == 0) {
      EXPECT_EQ(0, std::memcmp(inflated.data(), def.channels[0].bytes.data(), 24));
    }
    at += z;
  }
  // Checksums close the record.
  ASSERT_EQ(at + 8, b.size());
  // The sum runs over the uncompressed bytes, but with the flag word as it stands in the file,
  // 0x11.
  EXPECT_EQ(u32At(b, at), LmUtils::meshChannelChecksum(12, 2, 0, 1, 0x11, def.channels[0].bytes.data()));
  EXPECT_EQ(u32At(b, at + 4), 12u + 7u + 0x11u);
  voxel->freeData();
  delete voxel;
}

TEST_F(MeshFileTest, ChannelStreamsAreZlibsOneShotOutputWhateverCameBefore) {
  // The writer keeps its deflate state from channel to channel and thread to
  // thread; every stream must still be exactly what a fresh compress() makes.
  std::vector<float> big(30000);
  // The values repeat every 1013 floats, or 4052 bytes. That is well inside deflate's 32 KB
  // window, so the 120000 bytes give the compressor long matches to find and a good deal of state
  // to leave behind.
  for (size_t i = 0; i < big.size(); ++i) big[i] = float((i * 7919) % 1013) * 0.5f;
  std::vector<float> small = {1, 2, 3, 4, 5, 6};
  auto streamsOf = [](MeshVoxel *voxel) {
    MemoryStream out;
    // EXPECT rather than ASSERT, because the fatal form needs a function returning void and this
    // lambda returns the streams.
    EXPECT_EQ(voxel->write(&out), 1);
    std::vector<std::vector<unsigned char>> streams;
    // The streams follow the channel count and one 16-byte header per channel, so with three
    // channels they start at 4 + 48 = 52.
    size_t at = 4 + 16 * size_t(voxel->numChannels);
    for (int c = 0; c < voxel->numChannels; ++c) {
      const uint32_t z = u32At(out.data, at);
      at += 4;
      streams.emplace_back(out.data.begin() + long(at), out.data.begin() + long(at + z));
      at += z;
    }
    return streams;
  };
  auto oneShot = [](const std::vector<unsigned char> &bytes) {
    // data() of an empty vector may be null, so compress gets the address of a real byte together
    // with a length of 0.
    static const Bytef kEmpty = 0;
    uLongf n = compressBound(uLong(bytes.size()));
    std::vector<unsigned char> packed(n);
    EXPECT_EQ(compress(packed.data(), &n, bytes.empty() ? &kEmpty : bytes.data(), uLong(bytes.size())), Z_OK);
    packed.resize(n);
    return packed;
  };
  auto check = [&] {
    VoxelDef def;
    def.channels.push_back(floatChannel(0, 1, big));
    // The empty and the small channel come after the big one, so anything left over from the big
    // input would show in their streams.
    def.channels.push_back(floatChannel(7, 0, {}));
    def.channels.push_back(floatChannel(3, 0, small));
    MeshVoxel *voxel = TestSource::makeVoxel(def);
    const auto streams = streamsOf(voxel);
    ASSERT_EQ(streams.size(), 3u);
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(streams[c], oneShot(def.channels[c].bytes)) << "channel " << c;
    voxel->freeData();
    delete voxel;
  };
  check();
  check();  // the state left by the first voxel
  // A new thread repeats the check away from the first one's thread-local state. It must be joined
  // before the test returns, as the lambda refers to the test's local variables.
  std::thread other(check);
  other.join();
}

TEST_F(MeshFileTest, BoundingBoxIsTheUnionOfTheVoxels) {
  TestSource src;
  src.voxels.push_back(quadVoxel(0, "a"));
  src.voxels.push_back(quadVoxel(5, "b"));
  src.voxels[1].box.pmax.z = 2;
  MeshBox box = src.getBBox();
  // The second voxel brings x up to 6 and its altered box brings z up to 2; the first one holds
  // the minimum at 0.
  EXPECT_EQ(box, MeshBox({0, 0, 0}, {6, 1, 2}));
}

TEST_F(MeshFileTest, SaveFileFailuresLeaveTheTargetAlone) {
  TestSource src;
  src.voxels.push_back(quadVoxel(0, "a"));
  EXPECT_EQ(src.saveFile(path("missing/dir/x.lmmesh").c_str()), 0);
  // The failed save must not create the directories that the path lacks.
  EXPECT_EQ(access(path("missing").c_str(), F_OK), -1);

  std::vector<unsigned char> old = {'k', 'e', 'e', 'p'};
  writeFile(path("target.lmmesh"), old);
  src.voxels.push_back(quadVoxel(1, "b"));
  // The failure comes after the first voxel was available, so an implementation that wrote
  // straight into the target would already have destroyed the old bytes.
  src.failIndex = 1;  // the source cannot give its second voxel
  EXPECT_EQ(src.saveFile(path("target.lmmesh").c_str()), 0);
  EXPECT_EQ(readFile(path("target.lmmesh")), old);
  EXPECT_EQ(src.outstanding, 0);
  // No temporary file is left behind.
  int entries = 0;
  if (DIR *d = opendir(dir_.c_str())) {
    while (dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++entries;
    closedir(d);
  }
  // The one entry is target.lmmesh itself.
  EXPECT_EQ(entries, 1);

  // A successful save replaces the file and keeps its permissions.
  ASSERT_EQ(::chmod(path("target.lmmesh").c_str(), 0600), 0);
  src.failIndex = -1;
  EXPECT_EQ(src.saveFile(path("target.lmmesh").c_str()), 1);
  EXPECT_EQ(readFile(path("target.lmmesh"))[0], 'l');
  struct stat st {};
  ASSERT_EQ(::stat(path("target.lmmesh").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and keeps the permission bits for the comparison.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(MeshFileTest, EveryFailedWriteIsReported) {
  TestSource src;
  src.voxels.push_back(quadVoxel(0, "a"));
  src.voxels.push_back(quadVoxel(2, "b"));
  MemoryStream full;
  // The unlimited run logs the write calls from which cutsOf takes its budgets. This relies on
  // save making the same calls in each run.
  ASSERT_EQ(src.save(&full), 1);
  // A write that stops at any byte makes save fail.
  for (uint64_t cut : cutsOf(full)) {
    MemoryStream s;
    s.budget = cut;
    EXPECT_EQ(src.save(&s), 0) << "cut at " << cut;
  }
  EXPECT_EQ(src.outstanding, 0);

  // The same for the frame writer.
  auto writeFrames = [&src](MemoryStream *s) {
    MeshFrameWriter *w = src.beginFrames(s, 0);
    // With a small enough budget the writer may not even start, which counts as a reported
    // failure.
    if (!w) return 0;
    int ok = 1;
    for (int i = 0; i < 2; ++i) {
      MeshVoxel *v = src.getVoxel(i, nullptr);
      // Results are combined instead of returning at the first failure, so the voxel is still
      // released and endFrames still reached. One 0 anywhere keeps ok at 0.
      ok &= src.addFrameVoxel(v, src.getVoxelBBox(i), src.getVoxelFlags(i), w);
      src.releaseVoxel(v, nullptr);
      ok &= src.newFrame(w);
    }
    ok &= src.endFrames(w);
    return ok;
  };
  MemoryStream framed;
  ASSERT_EQ(writeFrames(&framed), 1);
  for (uint64_t cut : cutsOf(framed)) {
    MemoryStream s;
    s.budget = cut;
    EXPECT_EQ(writeFrames(&s), 0) << "cut at " << cut;
  }
  MemoryStream noFlush;
  // The budget is unlimited here, so the failing flush is the only thing that can turn the result
  // to 0.
  noFlush.flushFails = 1;
  EXPECT_EQ(writeFrames(&noFlush), 0);
}

TEST_F(MeshFileTest, FrameWriterWritesOneTablePerFrameAndNoEmptyFrame) {
  TestSource src;
  for (int i = 0; i < 3; ++i) src.voxels.push_back(quadVoxel(float(i), "v"));
  PFileStream s;
  ASSERT_EQ(s.openForWrite(path("anim.lmmesh").c_str(), 0), 0);
  MeshFrameWriter *w = src.beginFrames(&s, 0);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(src.newFrame(w), 1);  // the first frame is still empty: nothing happens
  for (int frame = 0; frame < 2; ++frame) {
    // Frame 0 gets voxel 0 and frame 1 gets voxels 0 and 1, hence the counts 1 and 2 below.
    for (int i = 0; i <= frame; ++i) {
      MeshVoxel *v = src.getVoxel(i, nullptr);
      ASSERT_EQ(src.addFrameVoxel(v, src.getVoxelBBox(i), src.getVoxelFlags(i), w), 1);
      src.releaseVoxel(v, nullptr);
    }
    ASSERT_EQ(src.newFrame(w), 1);
    // The second call finds a frame without voxels and must not add a table with a count of 0,
    // since a reader would take that for the end of the list.
    ASSERT_EQ(src.newFrame(w), 1);
  }
  ASSERT_EQ(src.endFrames(w), 1);
  ASSERT_EQ(s.close(), 0);
  TableShape shape = tableShape(readFile(path("anim.lmmesh")));
  EXPECT_EQ(shape.counts, (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(shape.terminated);

  // Appending to a frame-written file starts a new frame.
  ASSERT_EQ(s.openForWrite(path("anim.lmmesh").c_str(), 1), 0);
  // The stream is opened to append and the writer is told so too; both flags are needed to carry
  // on with the existing tables.
  w = src.beginFrames(&s, 1);
  ASSERT_NE(w, nullptr);
  MeshVoxel *v = src.getVoxel(2, nullptr);
  ASSERT_EQ(src.addFrameVoxel(v, src.getVoxelBBox(2), src.getVoxelFlags(2), w), 1);
  src.releaseVoxel(v, nullptr);
  ASSERT_EQ(src.endFrames(w), 1);
  ASSERT_EQ(s.close(), 0);
  std::vector<unsigned char> file = readFile(path("anim.lmmesh"));
  shape = tableShape(file);
  EXPECT_EQ(shape.counts, (std::vector<uint32_t>{1, 2, 1}));
  EXPECT_TRUE(shape.terminated);
  // The table is the end of the file.
  size_t tableAt = size_t(u64At(file, 11));
  // Three counts (12 bytes), 1 + 2 + 1 = 4 entries (144 bytes) and the closing zero (4 bytes) make
  // 160 bytes after the table offset.
  EXPECT_EQ(file.size(), tableAt + 3 * 4 + 4 * 36 + 4);
}

TEST_F(MeshFileTest, AppendingToAOnePieceFileExtendsItsFrame) {
  TestSource src;
  src.voxels.push_back(quadVoxel(0, "a"));
  src.voxels.push_back(quadVoxel(1, "b"));
  ASSERT_EQ(src.saveFile(path("one.lmmesh").c_str()), 1);
  // saveFile writes no closing zero. That is the visible difference from a frame-written file,
  // where the append in the test above began a new frame.
  EXPECT_FALSE(tableShape(readFile(path("one.lmmesh"))).terminated);

  PFileStream s;
  ASSERT_EQ(s.openForWrite(path("one.lmmesh").c_str(), 1), 0);
  MeshFrameWriter *w = src.beginFrames(&s, 1);
  ASSERT_NE(w, nullptr);
  // The existing frame is already loaded, so the next voxel joins it as its third entry without a
  // call to newFrame.
  ASSERT_EQ(w->frames.size(), 1u);
  MeshVoxel *v = src.getVoxel(0, nullptr);
  ASSERT_EQ(src.addFrameVoxel(v, MeshBox({9, 9, 9}, {10, 10, 10}), 1, w), 1);
  src.releaseVoxel(v, nullptr);
  ASSERT_EQ(src.endFrames(w), 1);
  ASSERT_EQ(s.close(), 0);
  TableShape shape = tableShape(readFile(path("one.lmmesh")));
  EXPECT_EQ(shape.counts, (std::vector<uint32_t>{3}));
  EXPECT_TRUE(shape.terminated);

  DefMeshFile reader;
  ASSERT_EQ(reader.open(path("one.lmmesh").c_str()), 1) << reader.getErrorText();
  ASSERT_EQ(reader.getNumVoxels(), 3);
  // The appended voxel comes after the two old ones, and its box is the one passed to
  // addFrameVoxel, not the one its source holds.
  EXPECT_EQ(reader.getVoxelBBox(2), MeshBox({9, 9, 9}, {10, 10, 10}));
  for (int i = 0; i < 3; ++i) {
    MeshVoxel *rv = reader.getVoxel(i);
    ASSERT_NE(rv->findChannel(0), nullptr);
    // The data of all three voxels must load, so the append has to leave the two older records
    // intact and their table entries pointing at them.
    EXPECT_NE(rv->findChannel(0)->data, nullptr) << reader.getErrorText();
    reader.releaseVoxel(rv);
  }
}

TEST_F(MeshFileTest, AppendRefusesWhatIsNotAProxyFile) {
  TestSource src;
  struct Case {
    const char *name;
    std::vector<unsigned char> bytes;
  };
  std::vector<unsigned char> newer = header(19);
  // Offset 7 follows the magic; 4097 is one more than the number that the writers here put there.
  setU32(newer, 7, 4097);
  putU32(newer, 0);
  // The file has only 23 bytes, so a table offset of 1000 points past its end.
  std::vector<unsigned char> badOffset = header(1000);
  putU32(badOffset, 0);
  std::vector<unsigned char> longTable = header(19);
  putU32(longTable, 5);  // five entries announced, none present
  std::vector<Case> cases = {{"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}},
                             {"short", {'l', 'm'}},
                             {"newer", newer},
                             {"badOffset", badOffset},
                             {"longTable", longTable}};
  for (const Case &c : cases) {
    writeFile(path(c.name), c.bytes);
    PFileStream s;
    ASSERT_EQ(s.openForWrite(path(c.name).c_str(), 1), 0);
    EXPECT_EQ(src.beginFrames(&s, 1), nullptr) << c.name;
    s.close();
    // A refusal must leave the bytes as they were, so beginFrames has to finish its checks before
    // it writes or truncates anything.
    EXPECT_EQ(readFile(path(c.name)), c.bytes) << c.name;
  }
}

}  // namespace
