// Pack files: layout, round trips, version 1.0, extraction, and packs made
// to escape their folder or to claim more bytes than they hold.
#include "core/packfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/textutils.h"
#include "materialtest_support.h"

namespace fs = std::filesystem;
using namespace TavLumoCore;
using namespace materialtest;

namespace {

// Gives each test a fresh folder of its own under /tmp and removes it afterwards, so tests can
// check the whole folder for stray files without seeing what another test left behind.
class PackFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/packfile_test_XXXXXX";
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a string literal.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // With an error_code, remove_all reports a failed clean-up there instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Creates the folders in `name` as needed and returns the full path in the wide form addFile
  // takes. The temporary stream closes at the end of its statement, so the content is on disk
  // before the path is handed back.
  std::wstring make(const std::string &name, const std::string &content) {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << content;
    return utf8ToWide((dir / name).string());
  }
  // A file that cannot be opened also gives an empty string, so a test of an empty file has to
  // check separately that it exists.
  static std::string contentOf(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Every file below `root`, as paths relative to it.
  static std::set<std::string> filesBelow(const fs::path &root) {
    std::set<std::string> out;
    // The iterator does not descend into linked folders, but is_regular_file follows a link, so a
    // link to a file would be listed as a file.
    for (const auto &e : fs::recursive_directory_iterator(root)) {
      if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).string());
    }
    return out;
  }

  fs::path dir;
};

// A version-2 record written by hand.
void appendRecord(Bytes &out, const std::wstring &name, uint32_t offset, uint32_t size, uint32_t index,
                  const std::string &bytes) {
  // A record is the name, offset, size, block index, stored byte count and then the bytes. `size`
  // is passed separately from the real length of `bytes`, which lets a test write a record whose
  // two lengths disagree.
  appendWString(out, name);
  appendU32(out, offset);
  appendU32(out, size);
  appendU32(out, index);
  appendU32(out, uint32_t(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A version-2 pack of the files in the order given, each with offset 0 and
// a block of its own.
Bytes packOf(const std::vector<std::pair<std::wstring, std::string>> &files) {
  Bytes b;
  appendVersion(b, 2);
  appendU32(b, uint32_t(files.size()));
  // The block index is the position in the list, so each block is used exactly once, as the reader
  // demands.
  for (uint32_t i = 0; i < files.size(); ++i) {
    appendRecord(b, files[i].first, 0, uint32_t(files[i].second.size()), i, files[i].second);
  }
  return b;
}

// Reads into the caller's pack instead of a new one, so a test can also check that a refused read
// drops what the pack held before.
bool readPack(PackFile &pack, const Bytes &bytes) {
  QuickArchive ar = texturetest::atPageEnd(bytes);
  return pack.Deserialize(ar);
}

}  // namespace

TEST_F(PackFileTest, LayoutInNameOrder) {
  const std::wstring b = make("b.png", "BBB");
  const std::wstring a = make("a.png", "AAAAA");
  PackFile pack;
  ASSERT_TRUE(pack.addFile(b));
  ASSERT_TRUE(pack.addFile(a));
  EXPECT_EQ(pack.getFileCount(), 2u);
  EXPECT_EQ(pack.totalSize(), 8u);

  // Records are written in name order, but offset and index keep the order of adding: b.png came
  // first and has offset 0 and block 0, while a.png follows its 3 bytes with offset 3 and block 1.
  Bytes expected;
  appendVersion(expected, 2);
  appendU32(expected, 2);
  appendRecord(expected, a, 3, 5, 1, "AAAAA");
  appendRecord(expected, b, 0, 3, 0, "BBB");
  QuickArchive ar(1);
  ASSERT_TRUE(pack.Serialize(ar));
  EXPECT_EQ(written(ar), expected);
}

TEST_F(PackFileTest, RoundTripKeepsBytes) {
  std::string binary;
  // The shift moves the pattern on by one every 32 bytes. At i = 32q the byte is 225q mod 256, and
  // q runs past 255, so every byte value occurs, zero and both line-end characters included.
  for (int i = 0; i < 10000; ++i) binary.push_back(char(i * 7 + (i >> 5)));
  const std::wstring big = make("maps/big.bin", binary);
  const std::wstring empty = make("maps/empty.txt", "");
  const std::wstring ies = make("lights/spot.ies", "IESNA:LM-63-1995\r\n");
  PackFile pack;
  for (const auto &p : {big, empty, ies}) ASSERT_TRUE(pack.addFile(p));

  QuickArchive ar(1);
  ASSERT_TRUE(pack.Serialize(ar));
  PackFile read;
  ASSERT_TRUE(read.Deserialize(ar));
  EXPECT_EQ(read.getFileCount(), 3u);
  EXPECT_EQ(read.totalSize(), pack.totalSize());
  EXPECT_EQ(read.getTable().at(empty).size, 0u);

  // Neither `out` nor `nested` exists yet, so extraction has to make both levels. The source
  // folders maps and lights are dropped: all three files land directly in the target.
  const fs::path out = dir / "out" / "nested";
  EXPECT_EQ(read.ExtractAllTo(utf8ToWide(out.string())), 3);
  EXPECT_EQ(contentOf(out / "big.bin"), binary);
  EXPECT_EQ(contentOf(out / "spot.ies"), "IESNA:LM-63-1995\r\n");
  EXPECT_TRUE(fs::exists(out / "empty.txt"));
  EXPECT_EQ(fs::file_size(out / "empty.txt"), 0u);
  // Extracting again overwrites in place.
  EXPECT_EQ(read.ExtractAllTo(utf8ToWide(out.string())), 3);
  EXPECT_EQ(filesBelow(out).size(), 3u);
}

TEST_F(PackFileTest, AddingRefusalsAndRepeats) {
  const std::wstring file = make("Tex.png", "xyz");
  PackFile pack;
  EXPECT_FALSE(pack.addFile(utf8ToWide((dir / "missing.png").string())));
  EXPECT_FALSE(pack.addFile(utf8ToWide(dir.string())));  // a folder
  ASSERT_TRUE(pack.addFile(file));
  std::wstring upper = file;
  // Replaces the 7 characters of "Tex.png". On a case-sensitive file system no file has this
  // spelling, so the repeat has to be recognised from the table before the disk is asked.
  upper.replace(upper.size() - 7, 7, L"TEX.PNG");
  EXPECT_TRUE(pack.addFile(upper));  // the same path without case: packed once
  EXPECT_EQ(pack.getFileCount(), 1u);
  pack.clear();
  EXPECT_EQ(pack.getFileCount(), 0u);
  EXPECT_EQ(pack.totalSize(), 0u);
}

TEST_F(PackFileTest, ExtractIntoAFolderThatCannotBeMade) {
  make("blocker", "a file where a folder should be");
  PackFile pack;
  ASSERT_TRUE(pack.addFile(make("x.txt", "x")));
  // A path component that is a file makes the folder impossible to create. The answer is -1,
  // distinct from a count of files written, and the listing below shows that nothing was left
  // behind.
  EXPECT_EQ(pack.ExtractAllTo(utf8ToWide((dir / "blocker" / "sub").string())), -1);
  EXPECT_EQ(pack.ExtractAllTo(L""), -1);
  EXPECT_EQ(filesBelow(dir), (std::set<std::string>{"blocker", "x.txt"}));
}

// In version 1 the entries hold only name, offset and size, and all share one run of bytes at the
// end. The reader cuts that run into a block per entry: 0 + 3 gives "abc" and 3 + 5 gives "defgh".
TEST_F(PackFileTest, VersionOne) {
  Bytes v1;
  appendVersion(v1, 1);
  appendU32(v1, 2);
  appendWString(v1, L"C:\\maps\\three.png");
  appendU32(v1, 0);
  appendU32(v1, 3);
  appendWString(v1, L"C:\\maps\\five.png");
  appendU32(v1, 3);
  appendU32(v1, 5);
  appendU32(v1, 8);
  appendU32(v1, 8);
  for (char c : std::string("abcdefgh")) v1.push_back(uint8_t(c));
  PackFile pack;
  ASSERT_TRUE(readPack(pack, v1));
  ASSERT_EQ(pack.getBlocks().size(), 2u);
  EXPECT_EQ(*pack.getBlocks()[0], Bytes({'a', 'b', 'c'}));
  EXPECT_EQ(*pack.getBlocks()[1], Bytes({'d', 'e', 'f', 'g', 'h'}));
  // The key differs in case from the name stored, since table lookups ignore case.
  EXPECT_EQ(pack.getTable().at(L"c:\\MAPS\\five.png").blockIndex, 1u);

  // An entry outside the byte block is refused; so is a sized entry in a
  // pack without bytes. Empty entries of such a pack read.
  Bytes outside = v1;
  // Counting back from the end: 8 data bytes, two 4-byte counts, the 4-byte size and the 4-byte
  // offset. The index therefore lands on the offset's first byte, which is its lowest.
  outside[outside.size() - 8 - 16] = 4;  // five.png's offset: 4 + 5 > 8
  EXPECT_FALSE(readPack(pack, outside));
  EXPECT_EQ(pack.getFileCount(), 0u);
  Bytes noBytes;
  appendVersion(noBytes, 1);
  appendU32(noBytes, 1);
  appendWString(noBytes, L"a");
  appendU32(noBytes, 0);
  appendU32(noBytes, 5);
  appendU32(noBytes, 0);
  EXPECT_FALSE(readPack(pack, noBytes));
  Bytes emptyOnes;
  appendVersion(emptyOnes, 1);
  appendU32(emptyOnes, 1);
  appendWString(emptyOnes, L"a");
  appendU32(emptyOnes, 0);
  appendU32(emptyOnes, 0);
  appendU32(emptyOnes, 0);
  ASSERT_TRUE(readPack(pack, emptyOnes));
  EXPECT_TRUE(pack.getBlocks()[0]->empty());
}

TEST_F(PackFileTest, RefusedReadsLeaveAnEmptyPack) {
  PackFile pack;
  ASSERT_TRUE(pack.addFile(make("a.txt", "a")));
  Bytes minor;
  // The high half of the version word is 2 and the low half 1. That alone must cause the refusal,
  // and a.txt, added earlier, must be gone too.
  appendU32(minor, 0x00020001);
  appendU32(minor, 0);
  EXPECT_FALSE(readPack(pack, minor));
  EXPECT_EQ(pack.getFileCount(), 0u);

  struct Case {
    const char *what;
    Bytes bytes;
  };
  // Writes only the version and the count, so each case can add records that do not match that
  // count.
  auto v2 = [](uint32_t count) {
    Bytes b;
    appendVersion(b, 2);
    appendU32(b, count);
    return b;
  };
  std::vector<Case> cases;
  cases.push_back({"count past the end", v2(0x7FFFFFFF)});
  Bytes b = v2(1);
  appendRecord(b, L"big", 0, 0xFFFFFFF0u, 0, "tiny");
  cases.push_back({"size beyond the stored bytes", b});
  b = v2(1);
  appendWString(b, L"big");
  // These are offset, size, index and stored byte count. They are written by hand because
  // appendRecord would store the true count.
  for (uint32_t v : {0u, 4u, 0u, 0xFFFFFF00u}) appendU32(b, v);
  cases.push_back({"block count past the end", b});
  b = v2(2);
  appendRecord(b, L"one", 0, 1, 0, "1");
  appendRecord(b, L"two", 1, 1, 0, "2");
  cases.push_back({"block index used twice", b});
  b = v2(1);
  // With one record, 0 is the only valid index.
  appendRecord(b, L"one", 0, 1, 1, "1");
  cases.push_back({"block index out of range", b});
  b = v2(2);
  // The two names differ only in case, so they would be the same key in the table.
  appendRecord(b, L"Same", 0, 1, 0, "1");
  appendRecord(b, L"SAME", 1, 1, 1, "2");
  cases.push_back({"name repeated", b});
  b = v2(2);
  appendRecord(b, L"whole", 0, 1, 0, "1");
  cases.push_back({"a record missing", b});
  for (const auto &c : cases) {
    PackFile p;
    EXPECT_FALSE(readPack(p, c.bytes)) << c.what;
    EXPECT_EQ(p.getFileCount(), 0u) << c.what;
    EXPECT_TRUE(p.getBlocks().empty()) << c.what;
  }
}

TEST_F(PackFileTest, HostileNamesStayInTheFolder) {
  const std::vector<std::pair<std::wstring, std::string>> files = {{L"..\\..\\evil.txt", "1"},
                                                                   {L"../../evil2.txt", "2"},
                                                                   {L"/abs/evil3.txt", "3"},
                                                                   {L"..", "4"},
                                                                   {L".", "5"},
                                                                   {L"", "6"},
                                                                   {L"folder\\", "7"},
                                                                   {L"C:\\maps\\tex.png", "8"},
                                                                   {L"D:\\other\\TEX.png", "9"},
                                                                   {L"E:/third/tex.png", "10"}};
  PackFile pack;
  ASSERT_TRUE(readPack(pack, packOf(files)));
  ASSERT_EQ(pack.getFileCount(), files.size());

  // The target lies two levels below `dir`, so a "..\\..\\" that was obeyed would put evil.txt
  // directly in `dir`, where the listing would show it.
  const fs::path out = dir / "a" / "out";
  // Only the part after the last slash or backslash is used as a file name. The names "..", ".",
  // the empty one and "folder\\" leave nothing usable and are skipped, so 10 - 4 = 6 files are
  // written.
  EXPECT_EQ(pack.ExtractAllTo(utf8ToWide(out.string())), 6);
  // Nothing outside the folder; files of the same name kept apart.
  EXPECT_EQ(filesBelow(dir), (std::set<std::string>{"a/out/evil.txt", "a/out/evil2.txt", "a/out/evil3.txt",
                                                    "a/out/tex.png", "a/out/1/TEX.png", "a/out/2/tex.png"}));
  // Table order (names without case): C:\maps first, then D:\other, then E:/third.
  EXPECT_EQ(contentOf(out / "tex.png"), "8");
  // TEX.png counts as a clash with tex.png although the case differs, so it moves to a numbered
  // subfolder and keeps its own spelling.
  EXPECT_EQ(contentOf(out / "1" / "TEX.png"), "9");
  EXPECT_EQ(contentOf(out / "2" / "tex.png"), "10");
}

TEST_F(PackFileTest, ExtractionFollowsNoLinkAlreadyInTheFolder) {
  // Links planted in the target: the numbered subfolder a second tex.png
  // goes into, and the name of another file, both pointing outside.
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "victim.txt") << "precious";
  const fs::path out = dir / "out";
  fs::create_directories(out);
  fs::create_directory_symlink(outside, out / "1");
  fs::create_symlink(outside / "victim.txt", out / "notes.txt");

  // The second tex.png clashes with the first and would go to out/1, which leads outside;
  // notes.txt would write through its link into victim.txt. Both must be skipped, leaving 4 - 2 =
  // 2 files.
  const std::vector<std::pair<std::wstring, std::string>> files = {
      {L"C:\\a\\tex.png", "first"}, {L"D:\\b\\tex.png", "second"}, {L"E:\\c\\notes.txt", "hostile"},
      {L"F:\\d\\plain.txt", "plain"}};
  PackFile pack;
  ASSERT_TRUE(readPack(pack, packOf(files)));

  // Only the two files with names of their own are written and counted.
  EXPECT_EQ(pack.ExtractAllTo(utf8ToWide(out.string())), 2);
  EXPECT_EQ(contentOf(out / "tex.png"), "first");
  EXPECT_EQ(contentOf(out / "plain.txt"), "plain");
  EXPECT_EQ(filesBelow(outside), (std::set<std::string>{"victim.txt"}));
  EXPECT_EQ(contentOf(outside / "victim.txt"), "precious");
  // The links themselves stay as they were: extraction neither replaces nor removes them.
  EXPECT_TRUE(fs::is_symlink(out / "1"));
  EXPECT_TRUE(fs::is_symlink(out / "notes.txt"));
}

TEST(PackFileLog, DebugLogCutsLongText) {
  ::setenv("ORVANE_DEBUG", "1", 1);
  ::testing::internal::CaptureStderr();
  debugLog(std::cout, "about to packfile->ExtractAllTo with path=%s\n", "/tmp/x");
  debugLog(std::cout, "%s", std::string(3000, 'z').c_str());
  const std::string log = ::testing::internal::GetCapturedStderr();
  ::unsetenv("ORVANE_DEBUG");
  EXPECT_NE(log.find("about to packfile->ExtractAllTo with path=/tmp/x\n"), std::string::npos);
  // The first message contains no z, so the count comes from the 3000-character text alone, of
  // which 511 characters are kept.
  EXPECT_EQ(std::count(log.begin(), log.end(), 'z'), 511);
}

TEST_F(PackFileTest, DamagedPacksFailWithoutHarm) {
  PackFile pack;
  ASSERT_TRUE(pack.addFile(make("one.bin", "first file")));
  ASSERT_TRUE(pack.addFile(make("two.bin", "second")));
  QuickArchive ar(1);
  ASSERT_TRUE(pack.Serialize(ar));
  const Bytes bytes = written(ar);
  // Tries every proper prefix, from no bytes to one byte short of the whole pack, so a cut falls
  // inside each field and each block.
  for (size_t length = 0; length < bytes.size(); ++length) {
    const Bytes cut(bytes.begin(), bytes.begin() + long(length));
    PackFile read;
    EXPECT_FALSE(readPack(read, cut)) << length;
    EXPECT_EQ(read.getFileCount(), 0u);
    // Cut short at the start of a page, the rest of the page is zeros that
    // carry no data.
    QuickArchive padded = archiveOf(cut);
    // The reader has to know where the data ends and not just read on. Cut right after the version
    // word, for instance, the padding would look like a count of 0 and thus like a valid empty
    // pack.
    EXPECT_FALSE(read.Deserialize(padded)) << length;
    EXPECT_EQ(read.getFileCount(), 0u);
  }
  // A fixed seed damages the same bytes in every run, so a failure can be repeated. The unsigned
  // arithmetic wraps around by definition.
  uint32_t seed = 99;
  for (int round = 0; round < 500; ++round) {
    seed = seed * 1103515245u + 12345u;
    Bytes changed = bytes;
    changed[(seed >> 8) % changed.size()] = uint8_t(seed >> 24);
    PackFile read;
    // Either answer is allowed here, because a changed content byte, or one replaced by its own
    // value, still makes a readable pack.
    if (readPack(read, changed)) {
      // Whatever reads keeps its invariants: one block per entry, of its size.
      ASSERT_EQ(read.getBlocks().size(), read.getFileCount());
      for (const auto &item : read.getTable()) {
        // Has to stop the test on failure, since the next line uses the index to reach into the
        // blocks.
        ASSERT_LT(item.second.blockIndex, read.getBlocks().size());
        EXPECT_EQ(read.getBlocks()[item.second.blockIndex]->size(), item.second.size);
      }
    }
  }
}
