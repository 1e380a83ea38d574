// The binary archive: byte layout, nested chunks, skipping, checks, files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "rhino/host.h"
#include "rhino/opennurbs.h"

namespace {

// Tests the archive by writing known values to memory or to a file, then comparing the raw bytes
// or reading them back. WriteBlock supplies the nested test data for most cases, and SaveArchive
// and Slurp serve the tests that compare whole files. The file tests work in temporary directories
// that carry the process id, so parallel runs do not collide, and remove them at the end.
std::vector<unsigned char> Bytes(std::initializer_list<int> v) {
  std::vector<unsigned char> b;
  for (int x : v) b.push_back(static_cast<unsigned char>(x));
  return b;
}

// A chunk starts with 20 bytes: 4 of typecode, 8 of value and 8 of body length, low byte first.
// The length covers the body alone: 2 for the version, 4 for the int and 1 for the bool make 7.
TEST(Archive, ChunkByteLayout) {
  ON_Write3dmBufferArchive a;
  ASSERT_TRUE(a.BeginWrite3dmChunk(0x40000000u, 0));
  ASSERT_TRUE(a.Write3dmChunkVersion(0, 1));
  ASSERT_TRUE(a.WriteInt(-2));
  ASSERT_TRUE(a.WriteBool(true));
  ASSERT_TRUE(a.EndWrite3dmChunk());
  std::vector<unsigned char> expect = Bytes({0x00, 0x00, 0x00, 0x40,                          // typecode
                                             0, 0, 0, 0, 0, 0, 0, 0,                          // value
                                             7, 0, 0, 0, 0, 0, 0, 0,                          // body length
                                             0, 1,                                            // version 0.1
                                             0xFE, 0xFF, 0xFF, 0xFF,                          // -2
                                             1});                                             // true
  EXPECT_EQ(a.Bytes(), expect);
}

// Fixes the stored form of each value type, then reads the same bytes back.
TEST(Archive, ValuesLayout) {
  ON_Write3dmBufferArchive a;
  ON_UUID u = ON_UuidFromString("01020304-0506-0708-090A-0B0C0D0E0F10");
  ASSERT_TRUE(a.WriteUuid(u));
  ASSERT_TRUE(a.WriteSize(3));
  ASSERT_TRUE(a.WriteString(ON_wString(L"\u00e9")));  // UTF-8 in the archive
  ASSERT_TRUE(a.WriteFloat(1.0f));
  ASSERT_TRUE(a.WriteColor(ON_Color(1, 2, 3, 4)));
  ON_SimpleArray<char> arr;
  arr.Append('x');
  arr.Append('y');
  ASSERT_TRUE(a.WriteArray(arr));
  // The first three uuid fields are stored low byte first and the last eight bytes in written
  // order. The string length counts UTF-8 bytes, so one character gives 2, and no terminator is
  // stored.
  std::vector<unsigned char> expect =
      Bytes({4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16,  // uuid
             3, 0, 0, 0, 0, 0, 0, 0,                                 // size
             2, 0, 0, 0, 0, 0, 0, 0, 0xC3, 0xA9,                     // string
             0, 0, 0x80, 0x3F,                                       // 1.0f
             1, 2, 3, 4,                                             // colour
             2, 0, 0, 0, 0, 0, 0, 0, 'x', 'y'});                     // array
  EXPECT_EQ(a.Bytes(), expect);
  ON_Read3dmBufferArchive r(a.Bytes());
  ON_UUID back;
  size_t s = 0;
  ON_wString w;
  float f = 0;
  ON_Color c;
  ON_SimpleArray<char> arr2;
  ASSERT_TRUE(r.ReadUuid(back) && r.ReadSize(&s) && r.ReadString(w) && r.ReadFloat(&f) && r.ReadColor(c) &&
              r.ReadArray(arr2));
  EXPECT_EQ(back, u);
  EXPECT_EQ(s, 3u);
  EXPECT_EQ(w, ON_wString(L"\u00e9"));
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(c.Alpha(), 4);
  EXPECT_EQ(arr2.Count(), 2);
  // The reads must use exactly the bytes written, with none left over.
  EXPECT_TRUE(r.AtEnd());
}

// The way plug-ins nest a paged block inside their own chunk.
void WriteBlock(ON_BinaryArchive& a, int pages) {
  // A failed ASSERT here leaves only this helper, and the calling test carries on.
  ASSERT_TRUE(a.BeginWrite3dmChunk(0x40008000u, 0));
  ASSERT_TRUE(a.Write3dmChunkVersion(1, 4));
  ASSERT_TRUE(a.BeginWrite3dmChunk(0x40000000u, 0));
  ASSERT_TRUE(a.Write3dmChunkVersion(0, 1));
  ASSERT_TRUE(a.WriteSize(static_cast<size_t>(pages)));
  for (int p = 0; p < pages; ++p) {
    ON_SimpleArray<char> page;
    page.SetCount(4096);
    // Each page is shifted by its number, so swapped pages can be told apart. The mask keeps
    // values in 0 to 127, which fit a char whether it is signed or not: in page 1, index 127 gives
    // 0.
    for (int i = 0; i < 4096; ++i) page[i] = static_cast<char>((i + p) & 0x7F);
    ASSERT_TRUE(a.WriteArray(page));
  }
  // The inner chunk ends first, then the outer one.
  ASSERT_TRUE(a.EndWrite3dmChunk());
  ASSERT_TRUE(a.EndWrite3dmChunk());
}

TEST(Archive, NestedChunksRoundTrip) {
  ON_Write3dmBufferArchive a;
  WriteBlock(a, 2);
  // A value after the block shows whether the reader lands exactly behind the outer chunk.
  ASSERT_TRUE(a.WriteInt(77));
  ASSERT_EQ(a.ChunkDepth(), 0);

  ON_Read3dmBufferArchive r(a.Bytes());
  unsigned int tc = 0;
  ON__INT64 v = 0;
  int major = 0, minor = 0;
  ASSERT_TRUE(r.BeginRead3dmChunk(&tc, &v));
  EXPECT_EQ(tc, 0x40008000u);
  ASSERT_TRUE(r.Read3dmChunkVersion(&major, &minor));
  // One number checks both parts: version 1.4 gives 14, and the inner 0.1 gives 1.
  EXPECT_EQ(major * 10 + minor, 14);
  // The typed form also reads the version, so no separate version read follows.
  ASSERT_TRUE(r.BeginRead3dmChunk(0x40000000u, &major, &minor));
  EXPECT_EQ(major * 10 + minor, 1);
  size_t n = 0;
  ASSERT_TRUE(r.ReadSize(&n));
  ASSERT_EQ(n, 2u);
  for (size_t p = 0; p < n; ++p) {
    ON_SimpleArray<char> page;
    ASSERT_TRUE(r.ReadArray(page));
    ASSERT_EQ(page.Count(), 4096);
    // Page 0 holds 5 here and page 1 holds 6, which proves the order.
    EXPECT_EQ(page[5], static_cast<char>(5 + p));
  }
  // nothing is left inside the inner chunk: reads stop at its end
  int x;
  // The archive still has data, the 77 behind the block, so it is the chunk's end that stops this
  // read. The failed read must not prevent the chunks from being closed.
  EXPECT_FALSE(r.ReadInt(&x));
  ASSERT_TRUE(r.EndRead3dmChunk());
  ASSERT_TRUE(r.EndRead3dmChunk());
  ASSERT_TRUE(r.ReadInt(&x));
  EXPECT_EQ(x, 77);
}

TEST(Archive, EndingAChunkSkipsWhatWasNotRead) {
  ON_Write3dmBufferArchive a;
  WriteBlock(a, 3);  // an unknown chunk for this reader
  a.BeginWrite3dmChunk(0x40000001u, 5);
  a.WriteInt(1234);
  a.EndWrite3dmChunk();
  ON_Read3dmBufferArchive r(a.Bytes());
  unsigned int tc = 0;
  ON__INT64 v = 0;
  ASSERT_TRUE(r.BeginRead3dmChunk(&tc, &v));
  // Skips the whole body, including the nested chunk and its three pages.
  ASSERT_TRUE(r.EndRead3dmChunk());  // read nothing of it
  // a chunk of another typecode is not opened by the typed form
  int major = 0, minor = 0;
  // The refusal must not move the reader, since the next call opens this same chunk.
  EXPECT_FALSE(r.BeginRead3dmChunk(0x40000000u, &major, &minor));
  ASSERT_TRUE(r.BeginRead3dmChunk(&tc, &v));
  EXPECT_EQ(tc, 0x40000001u);
  EXPECT_EQ(v, 5);
  int x = 0;
  ASSERT_TRUE(r.ReadInt(&x));
  EXPECT_EQ(x, 1234);
  ASSERT_TRUE(r.EndRead3dmChunk());
  EXPECT_TRUE(r.AtEnd());
  // Ending a chunk when none is open is refused, even at the end of the data.
  EXPECT_FALSE(r.EndRead3dmChunk());  // nothing open
}

TEST(Archive, CheckedChunkDetectsDamage) {
  ON_Write3dmBufferArchive a;
  WriteBlock(a, 1);
  std::vector<unsigned char> bytes = a.Bytes();
  {
    ON_Read3dmBufferArchive r(bytes);
    unsigned int tc;
    ON__INT64 v;
    // The undamaged bytes must open, so that the failure below can only come from the changed bit.
    ASSERT_TRUE(r.BeginRead3dmChunk(&tc, &v));
  }
  // The page fills 4096 of the little more than 4100 bytes, so the middle falls inside it.
  // Flipping one bit there leaves every length intact, and only a check of the contents can notice
  // it.
  bytes[bytes.size() / 2] ^= 0x01;  // a page byte
  ON_Read3dmBufferArchive r(bytes);
  unsigned int tc;
  ON__INT64 v;
  // The damage shows on opening the chunk, before any of its body is read.
  EXPECT_FALSE(r.BeginRead3dmChunk(&tc, &v));
  EXPECT_TRUE(r.HasError());
}

TEST(Archive, TruncatedAndLyingDataFailsCleanly) {
  ON_Write3dmBufferArchive a;
  WriteBlock(a, 1);
  const std::vector<unsigned char>& full = a.Bytes();
  // The cuts fall on an empty archive, inside the typecode, before the body length, one byte short
  // of the full 20-byte header, inside the body and just before the last byte.
  for (size_t cut : {size_t(0), size_t(3), size_t(12), size_t(19), size_t(25), full.size() - 1}) {
    ON_Read3dmBufferArchive r(cut, full.data());
    unsigned int tc;
    ON__INT64 v;
    EXPECT_FALSE(r.BeginRead3dmChunk(&tc, &v)) << "cut at " << cut;
  }
  // an array count far beyond the data is refused before anything is allocated
  ON_Write3dmBufferArchive b;
  // Claims 2 to the power of 60 elements with only 4 bytes behind the count.
  b.WriteSize(size_t(1) << 60);
  b.WriteInt(1);
  ON_Read3dmBufferArchive r(b.Bytes());
  ON_SimpleArray<char> arr;
  EXPECT_FALSE(r.ReadArray(arr));
  // The same bytes are read again as a string length.
  ON_Read3dmBufferArchive r2(b.Bytes());
  ON_String s;
  EXPECT_FALSE(r2.ReadString(s));
  // a bool that is neither 0 nor 1
  std::vector<unsigned char> two = {2};
  ON_Read3dmBufferArchive r3(two);
  bool flag;
  EXPECT_FALSE(r3.ReadBool(&flag));
}

// An archive refuses calls of the other direction, as well as an end without a begin and a
// negative version number.
TEST(Archive, ModesAreEnforced) {
  ON_Write3dmBufferArchive w;
  int x;
  EXPECT_FALSE(w.ReadInt(&x));
  EXPECT_FALSE(w.EndWrite3dmChunk());
  ON_Read3dmBufferArchive r(0, nullptr);
  EXPECT_FALSE(r.WriteInt(1));
  // A fresh archive, so the refusals above cannot be the reason for this one.
  ON_Write3dmBufferArchive v;
  EXPECT_FALSE(v.Write3dmChunkVersion(-1, 0));
}

TEST(Archive, FilesAreWrittenWhole) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("rhino_archive_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "data.bin";
  {
    // The inner scope closes the stream, so the old text is on disk before the archive opens the
    // same path.
    std::ofstream old(file);
    old << "old contents";
  }
  {
    ON_BinaryFile f(ON::write, file.string().c_str());
    WriteBlock(f, 1);
    // the old file is untouched until Close
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old contents");
    ASSERT_TRUE(f.Close());
  }
  ON_BinaryFile r(ON::read, file.string().c_str());
  ASSERT_TRUE(r.IsOpen());
  unsigned int tc;
  ON__INT64 v;
  ASSERT_TRUE(r.BeginRead3dmChunk(&tc, &v));
  EXPECT_EQ(tc, 0x40008000u);
  ASSERT_TRUE(r.EndRead3dmChunk());
  EXPECT_TRUE(r.AtEnd());
  // an unbalanced chunk is never written
  {
    ON_BinaryFile f(ON::write, file.string().c_str());
    // The chunk is left open on purpose. Close must then report failure and leave the file from
    // the earlier save in place.
    f.BeginWrite3dmChunk(1, 0);
    EXPECT_FALSE(f.Close());
  }
  ON_BinaryFile again(ON::read, file.string().c_str());
  // An equal size shows that the failed save did not replace or shorten the file.
  EXPECT_EQ(again.SizeOfArchive(), r.SizeOfArchive());
  ON_BinaryFile missing(ON::read, (dir / "none.bin").string().c_str());
  EXPECT_FALSE(missing.IsOpen());
  fs::remove_all(dir);
}

// A file that cannot be opened gives an empty string, so a check for non-empty text also proves
// that the file exists.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Both savers of the host: archives and documents.
bool SaveArchive(const std::filesystem::path& file, int pages) {
  ON_BinaryFile f(ON::write, file.string().c_str());
  WriteBlock(f, pages);
  // The result comes from Close, as that is when the file is put in place.
  return f.Close();
}
bool SaveDocument(const std::filesystem::path& file) {
  std::string error;
  // Replaces the host's current document, so each save starts from a new one.
  RhinoHost::NewDocument();
  return RhinoHost::SaveDocument(RhinoHost::FromUtf8(file.string()), error);
}

TEST(Archive, SavesNeverWriteThroughALinkBesideTheTarget) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("rhino_archive_link_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "untouched";
  const std::function<bool(const fs::path&)> savers[] = {
      [](const fs::path& f) { return SaveArchive(f, 1); },
      [](const fs::path& f) { return SaveDocument(f); },
  };
  for (const auto& save : savers) {
    const fs::path target = dir / "model.3dm";
    // The second saver finds the first one's target and link still there. Both must go, or
    // creating the link would fail. Removing the link does not touch the file it points to.
    fs::remove(target);
    fs::remove(target.string() + ".tmp~");
    // A saver that opened this name for its temporary data would follow the link and overwrite the
    // victim.
    fs::create_symlink(victim, target.string() + ".tmp~");
    ASSERT_TRUE(save(target));
    EXPECT_EQ(Slurp(victim), "untouched");
    EXPECT_FALSE(Slurp(target).empty());
    // The link must also survive, so the saver has neither replaced nor removed a file it did not
    // make.
    EXPECT_TRUE(fs::is_symlink(target.string() + ".tmp~"));
  }
  fs::remove_all(dir);
}

TEST(Archive, ConcurrentSavesOfOneFileEachLeaveAWholeFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("rhino_archive_race_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path target = dir / "data.bin", small = dir / "small.bin", large = dir / "large.bin";
  // The reference files are saved one at a time. Their page counts differ, so a mix of both would
  // match neither.
  ASSERT_TRUE(SaveArchive(small, 2));
  ASSERT_TRUE(SaveArchive(large, 64));
  const std::string a = Slurp(small), b = Slurp(large);
  // The threads interleave differently each time, so one round would prove little.
  for (int round = 0; round < 20; ++round) {
    bool okA = false, okB = false;
    std::thread ta([&] { okA = SaveArchive(target, 2); });
    std::thread tb([&] { okB = SaveArchive(target, 64); });
    ta.join();
    tb.join();
    // Both saves must report success, although only one of them ends up as the file.
    EXPECT_TRUE(okA && okB) << "round " << round;
    const std::string got = Slurp(target);
    // Either result is right, depending on which save finished last.
    ASSERT_TRUE(got == a || got == b) << "round " << round << ": " << got.size() << " bytes";
  }
  fs::remove_all(dir);
}

}  // namespace
