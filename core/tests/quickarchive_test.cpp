// The paged archive: stored layout of every value, page growth, reading past
// the end, byte blocks, and the file and stream forms.
#include "core/quickarchive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/serializable.h"

using namespace TavLumoCore;
using Bytes = std::vector<uint8_t>;

namespace {

// The first `n` bytes of the archive, taken from its pages.
Bytes storedBytes(const QuickArchive &ar, size_t n) {
  Bytes out;
  for (size_t i = 0; i < n; ++i) {
    // Byte 4097, for example, is at offset 1 of page 1.
    auto page = ar.getPage(i / QuickArchive::kPageSize);
    // A missing page ends the copy early, so the result is shorter than asked and a comparison
    // with the expected bytes fails.
    if (!page) break;
    out.push_back((*page)[i % QuickArchive::kPageSize]);
  }
  return out;
}

// The length comes from the write position, so this shows what was written in memory. After
// loadFile that position is 0 and the result would be empty.
Bytes written(const QuickArchive &ar) { return storedBytes(ar, size_t(ar.writePosition())); }

Bytes readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Widens byte by byte, which is right for ASCII paths such as the ones used here but not for UTF-8
// text.
std::wstring wide(const std::string &s) { return std::wstring(s.begin(), s.end()); }

// The names come in the order the system returns them, unsorted, so the tests compare only folders
// with one entry or none. A folder that cannot be opened gives an empty list.
std::vector<std::string> listFolder(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "quickarchive_XXXXXX";
    // mkdtemp replaces the six X characters in the buffer itself, so tmpl has to be writable and
    // holds the real name only after this call.
    ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  std::string dir_;
};

}  // namespace

// ---- Stored layout of every value ----

TEST(QuickArchiveLayout, EveryValueIsStoredLittleEndianWithoutPadding) {
  struct Case {
    const char *what;
    void (*write)(QuickArchive &);
    Bytes expected;
  };
  // Each row gives the exact bytes. The version row shows the major number in the upper 16 bits: 6
  // becomes 0x00060000, stored as 00 00 06 00. Texts and blocks start with a 4-byte count of the
  // bytes that follow, so one accented letter counts as 2.
  const Case cases[] = {
      {"byte", [](QuickArchive &a) { a.writeByte(0xAB); }, {0xAB}},
      {"bool", [](QuickArchive &a) { a.writeByte(true); }, {0x01}},
      {"negative int", [](QuickArchive &a) { a.writeInt(int32_t(-2)); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"unsigned int", [](QuickArchive &a) { a.writeInt(uint32_t(0x01020304u)); }, {0x04, 0x03, 0x02, 0x01}},
      {"version 6.0", [](QuickArchive &a) { writeVersion(a, 6); }, {0x00, 0x00, 0x06, 0x00}},
      {"float", [](QuickArchive &a) { a.writeFloat(1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
      {"double", [](QuickArchive &a) { a.writeDouble(-2.0); }, {0, 0, 0, 0, 0, 0, 0x00, 0xC0}},
      {"vector", [](QuickArchive &a) { a.writeVector(LmUtils::Vector(1, 2, -1)); },
       {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x80, 0xBF}},
      {"color", [](QuickArchive &a) { a.writeVector(LmUtils::Color(0.5f, 0, 1)); },
       {0, 0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0x80, 0x3F}},
      {"acolor", [](QuickArchive &a) { a.writeAColor(LmUtils::AColor(0, 0, 0, 2)); },
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}},
      {"region", [](QuickArchive &a) {
         ImageRegion r;
         // The size and reserved fields get values that would stand out in the output. The
         // expected 16 bytes hold only the four corners, so these fields are not stored.
         r.x0 = 1, r.y0 = -1, r.x1 = 256, r.y1 = 3, r.width = 99, r.height = 99, r.reserved0 = 7;
         a.writeRegion(r);
       },
       {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0, 3, 0, 0, 0}},
      {"narrow string with a zero byte", [](QuickArchive &a) { a.writeString(std::string("a\0b", 3)); },
       {3, 0, 0, 0, 'a', 0, 'b'}},
      {"empty wide string", [](QuickArchive &a) { a.writeWString(L""); }, {0, 0, 0, 0}},
      {"wide abc", [](QuickArchive &a) { a.writeWString(L"abc"); }, {3, 0, 0, 0, 0x61, 0x62, 0x63}},
      {"wide e-acute counts UTF-8 bytes", [](QuickArchive &a) { a.writeWString(L"\u00e9"); },
       {2, 0, 0, 0, 0xC3, 0xA9}},
      {"wide text stops at its first zero", [](QuickArchive &a) { a.writeWString(std::wstring(L"x\0y", 3)); },
       {1, 0, 0, 0, 'x'}},
      {"byte block", [](QuickArchive &a) {
         const uint8_t b[] = {9, 8, 7};
         a.writeBytes(b, 3);
       },
       {3, 0, 0, 0, 9, 8, 7}},
  };
  for (const Case &c : cases) {
    QuickArchive ar(1);
    c.write(ar);
    EXPECT_EQ(written(ar), c.expected) << c.what;
  }
}

TEST(QuickArchiveLayout, MatrixAndTransformAreTheirVectorsInOrder) {
  LmUtils::Matrix m({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
  LmUtils::Transform t(m, {10, 11, 12});
  QuickArchive ar(1), expected(1);
  ar.writeTransform(t);
  // The numbers 1 to 12 are the nine matrix entries followed by the three of the offset, so 12
  // floats of 4 bytes make the 48 bytes checked next. Using writeFloat here ties the layout to the
  // float row tested above.
  for (int i = 1; i <= 12; ++i) expected.writeFloat(float(i));
  EXPECT_EQ(ar.writePosition(), 48u);
  EXPECT_EQ(written(ar), written(expected));
}

// ---- Round trip, also across a page boundary ----

TEST(QuickArchiveRoundTrip, EveryValueReadsBackAlsoWhenItStraddlesTwoPages) {
  // The filler decides where the first integer lies. From 0 it is whole on the first page, from
  // 4093 three of its bytes are on the first page and one on the second, and from 4095 one byte
  // and three.
  for (size_t start : {size_t(0), size_t(4093), size_t(4095)}) {
    QuickArchive ar(1);
    for (size_t i = 0; i < start; ++i) ar.writeByte(0x5A);
    LmUtils::Transform t({{1.5f, -2, 3}, {4, 5, 6e-9f}, {7, 8, 9}}, {-10, 11, 1e30f});
    ImageRegion region;
    region.x0 = 10, region.y0 = 20, region.x1 = 110, region.y1 = 70;
    const uint8_t block[5] = {1, 2, 3, 4, 5};
    ar.writeInt(int32_t(-123456));
    ar.writeInt(uint32_t(0xDEADBEEFu));
    ar.writeFloat(3.25f);
    ar.writeDouble(-1.0 / 3.0);
    ar.writeByte(true);
    ar.writeVector(LmUtils::Vector(1, -2, 3));
    ar.writeVector(LmUtils::Color(0.25f, 0.5f, 0.75f));
    ar.writeAColor(LmUtils::AColor(1, 2, 3, 4));
    ar.writeTransform(t);
    ar.writeRegion(region);
    ar.writeString("narrow");
    ar.writeWString(L"Gr\u00fc\u00dfe \u4e16\u754c \U0001F600");
    ar.writeBytes(block, 5);

    // Reading has its own position, which starts at 0, so the filler must be consumed before the
    // values come up. The reads then have to follow the order of the writes, because no type or
    // name is stored with a value.
    for (size_t i = 0; i < start; ++i) {
      uint8_t b = 0;
      ASSERT_TRUE(ar.readByte(b));
    }
    int32_t i32 = 0;
    uint32_t u32 = 0;
    float f = 0;
    double d = 0;
    bool flag = false;
    EXPECT_TRUE(ar.readInt(i32));
    EXPECT_TRUE(ar.readInt(u32));
    EXPECT_TRUE(ar.readFloat(f));
    EXPECT_TRUE(ar.readDouble(d));
    EXPECT_TRUE(ar.readBool(flag));
    EXPECT_EQ(i32, -123456);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(f, 3.25f);
    EXPECT_EQ(d, -1.0 / 3.0);
    EXPECT_TRUE(flag);
    EXPECT_EQ(ar.readVector(), LmUtils::Vector(1, -2, 3));
    EXPECT_EQ(ar.readColor(), LmUtils::Color(0.25f, 0.5f, 0.75f));
    EXPECT_EQ(ar.readAColor(), LmUtils::AColor(1, 2, 3, 4));
    EXPECT_EQ(ar.readTransform(), t);
    ImageRegion back = ar.readRegion();
    EXPECT_EQ(back.x0, 10);
    EXPECT_EQ(back.y1, 70);
    // Only the corners were stored, so the size is worked out on reading: 110 - 10 = 100 and 70 -
    // 20 = 50.
    EXPECT_EQ(back.width, 100);
    EXPECT_EQ(back.height, 50);
    std::string s;
    std::wstring w;
    EXPECT_TRUE(ar.readString(s));
    EXPECT_TRUE(ar.readWString(w));
    EXPECT_EQ(s, "narrow");
    EXPECT_EQ(w, L"Gr\u00fc\u00dfe \u4e16\u754c \U0001F600");
    uint8_t got[5] = {};
    EXPECT_EQ(ar.readBytes(got, 5, false), 5u);
    EXPECT_EQ(Bytes(got, got + 5), Bytes(block, block + 5));
    // Equal positions show that each read consumed exactly as many bytes as its write produced. A
    // value with a wrong length could otherwise go unnoticed at the end of the sequence.
    EXPECT_EQ(ar.readPosition(), ar.writePosition()) << "start " << start;
    EXPECT_FALSE(ar.readFailed());
  }
}

TEST(QuickArchiveRoundTrip, RegionReadSetsSizeAndClearsTheFurtherIntegers) {
  ImageRegion r;
  // The stored width, height and reserved values are deliberately wrong or nonzero, so the result
  // can only match if the read computes the size and leaves the rest at zero.
  r.x0 = 10, r.y0 = 20, r.x1 = 110, r.y1 = 70, r.width = 5, r.height = 5, r.reserved0 = 3, r.reserved1 = 4;
  QuickArchive ar(1);
  ar.writeRegion(r);
  ImageRegion back = ar.readRegion();
  ImageRegion expected;
  expected.x0 = 10, expected.y0 = 20, expected.x1 = 110, expected.y1 = 70, expected.width = 100,
  expected.height = 50;
  EXPECT_EQ(back, expected);
}

TEST(QuickArchiveRoundTrip, NarrowStringComesBackCutAtItsFirstZeroByte) {
  QuickArchive ar(1);
  // The stored length is 5, so the text takes 4 + 5 = 9 bytes although only two characters come
  // back. The integer after it is found at byte 9.
  ar.writeString(std::string("ab\0cd", 5));
  ar.writeInt(7);
  std::string s;
  int32_t next = 0;
  EXPECT_TRUE(ar.readString(s));
  EXPECT_TRUE(ar.readInt(next));
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(next, 7) << "the whole stored length is consumed";
}

TEST(QuickArchiveRoundTrip, StoredTextThatIsNotUtf8ReadsInTheAnsiCodePage) {
  // In UTF-8, 0xE9 opens a three-byte sequence, and only one byte follows, so the text is not
  // valid. Read as Windows-1252, 0xE9 is the accented e and 0x80 the euro sign, which gives two
  // characters.
  const uint8_t stored[] = {2, 0, 0, 0, 0xE9, 0x80};
  QuickArchive ar(stored, sizeof stored);
  std::wstring w;
  EXPECT_TRUE(ar.readWString(w));
  EXPECT_EQ(w, L"\u00e9\u20ac");
}

// ---- Pages ----

TEST(QuickArchivePages, The4097thByteStartsTheSecondPage) {
  QuickArchive ar(1);
  for (int i = 0; i < 4096; ++i) ar.writeByte(uint8_t(i));
  EXPECT_EQ(ar.pageCount(), 1u);
  // The first page is exactly full here, and the page count grows only with this next byte, not
  // when the last free byte is used.
  ar.writeByte(0xEE);
  EXPECT_EQ(ar.pageCount(), 2u);
  EXPECT_EQ((*ar.getPage(1))[0], 0xEE);
  EXPECT_EQ((*ar.getPage(0))[4095], uint8_t(4095));
  EXPECT_EQ((*ar.getPage(1))[1], 0) << "new pages are zero-filled";
}

TEST(QuickArchivePages, ConstructionFromBytes) {
  QuickArchive none(nullptr, 0);
  EXPECT_EQ(none.pageCount(), 0u);
  // The size is signed, and a negative one counts as no data, so the pointer is not read from.
  QuickArchive negative("x", -5);
  EXPECT_EQ(negative.pageCount(), 0u);

  // One byte more than a page, so two pages are needed. The write position must give the data
  // length of 4097, not the 8192 bytes of the pages.
  Bytes data(4097);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  QuickArchive ar(data.data(), int64_t(data.size()));
  EXPECT_EQ(ar.pageCount(), 2u);
  EXPECT_EQ(ar.writePosition(), 4097u);
  EXPECT_EQ(ar.readPosition(), 0u);
  EXPECT_EQ(written(ar), data);
}

TEST(QuickArchivePages, ReserveOnlyAddsAndClearEmpties) {
  QuickArchive ar(3);
  EXPECT_EQ(ar.pageCount(), 3u);
  // The argument is the total wanted, not a number to add: asking for 2 when there are 3 changes
  // nothing, and asking for 5 adds two.
  ar.reservePages(2);
  EXPECT_EQ(ar.pageCount(), 3u);
  ar.reservePages(5);
  EXPECT_EQ(ar.pageCount(), 5u);
  // Five pages have the indexes 0 to 4, so index 5 gives an empty pointer rather than a new page.
  EXPECT_FALSE(ar.getPage(5));
  ar.writeInt(1);
  ar.clear();
  EXPECT_EQ(ar.pageCount(), 0u);
  EXPECT_EQ(ar.writePosition(), 0u);
  ar.reservePages(2);
  EXPECT_EQ(ar.pageCount(), 2u);
  QuickArchive empty(0);
  EXPECT_EQ(empty.pageCount(), 0u);
  // An archive without pages is valid to write to, and the first byte creates its first page.
  empty.writeByte(1);
  EXPECT_EQ(empty.pageCount(), 1u);
}

TEST(QuickArchivePages, PagesTakenOutStayValidAndWritable) {
  QuickArchive ar(1);
  // The pointer shares the page with the archive instead of copying it, so the 42 stored through
  // it is what readByte returns.
  auto page = ar.getPage(0);
  (*page)[0] = 42;
  uint8_t b = 0;
  EXPECT_TRUE(ar.readByte(b));
  EXPECT_EQ(b, 42);
  ar.clear();
  EXPECT_EQ((*page)[0], 42) << "a page held by a caller outlives clear";
}

// ---- Reading past the end ----

TEST(QuickArchivePastEnd, ScalarsKeepTheirTargetAndCompoundsGiveZeros) {
  // Without pages every read is past the end. The nonzero start values show which reads leave
  // their target alone.
  QuickArchive ar(0);
  int32_t i = 77;
  float f = 1.5f;
  double d = 2.5;
  uint8_t b = 9;
  bool flag = true;
  EXPECT_FALSE(ar.readInt(i));
  EXPECT_FALSE(ar.readFloat(f));
  EXPECT_FALSE(ar.readDouble(d));
  EXPECT_FALSE(ar.readByte(b));
  EXPECT_FALSE(ar.readBool(flag));
  EXPECT_EQ(i, 77);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(b, 9);
  EXPECT_TRUE(flag);
  EXPECT_EQ(ar.readVector(), LmUtils::Vector(0, 0, 0));
  EXPECT_EQ(ar.readAColor(), LmUtils::AColor(0, 0, 0, 0));
  EXPECT_EQ(ar.readMatrix(), LmUtils::Matrix::zero());
  EXPECT_EQ(ar.readRegion(), ImageRegion());
  EXPECT_TRUE(ar.readFailed());
  // The terms follow the order of the calls above: int, float, double, byte, bool, then 3, 4 and 9
  // floats and 4 integers. The sum is 98 bytes.
  EXPECT_EQ(ar.readPosition(), 4u + 4 + 8 + 1 + 1 + 12 + 16 + 36 + 16) << "the position keeps advancing";
}

TEST(QuickArchivePastEnd, AnIntegerCutByTheEndKeepsItsMissingBytes) {
  QuickArchive ar(1);
  // The 4094 zeros and the two marked bytes fill the page to its last byte, so nothing follows
  // them.
  for (int i = 0; i < 4094; ++i) ar.writeByte(0);
  ar.writeByte(0x11);
  ar.writeByte(0x22);
  for (int i = 0; i < 4094; ++i) {
    uint8_t b;
    ar.readByte(b);
  }
  uint32_t v = 0xAABBCCDDu;
  EXPECT_FALSE(ar.readInt(v));
  // The two bytes found, 0x11 and 0x22, go into the low half, and the high half 0xAABB stays from
  // the start value. A caller must therefore check the return value, since the target can be
  // partly overwritten.
  EXPECT_EQ(v, 0xAABB2211u);
  EXPECT_TRUE(ar.readFailed());
}

TEST(QuickArchivePastEnd, ReadingIsNotBoundedByTheWritePosition) {
  QuickArchive ar(1);
  ar.writeInt(5);
  int32_t a = 0, b = -1;
  EXPECT_TRUE(ar.readInt(a));
  // Only 4 bytes were written, but the page holds 4096, so this reads bytes 4 to 7, which are zero
  // fill. The end of reading is the end of the last page, and the 4096 - 8 bytes below are counted
  // up to there.
  EXPECT_TRUE(ar.readInt(b));
  EXPECT_EQ(b, 0);
  EXPECT_FALSE(ar.readFailed());
  EXPECT_EQ(ar.bytesRemaining(), 4096u - 8);
}

// ---- Lengths and counts that do not fit ----

TEST(QuickArchiveLengths, ALengthPastTheLastPageFailsTheRead) {
  struct Case {
    const char *what;
    uint32_t length;
    size_t bytesAfter;
  };
  // The limit is the room left in the pages, not the bytes written. With 4092 bytes after the
  // length the page is exactly full, so 4093 is the smallest length that fails. With 100 bytes
  // written, 4092 are still readable, which is less than 8000.
  const Case cases[] = {
      {"huge", 0xFFFFFFFFu, 0},
      {"one byte too many", 4092u + 1, 4092},
      {"just past a second page", 8000u, 100},
  };
  for (const Case &c : cases) {
    for (int kind = 0; kind < 2; ++kind) {
      QuickArchive ar(1);
      ar.writeInt(c.length);
      for (size_t i = 0; i < c.bytesAfter; ++i) ar.writeByte('a');
      std::string s = "old";
      std::wstring w = L"old";
      const bool ok = kind == 0 ? ar.readString(s) : ar.readWString(w);
      EXPECT_FALSE(ok) << c.what;
      // Only the text that was read is emptied. The other keeps its old content, so each check
      // lets the other kind pass.
      EXPECT_TRUE(s.empty() || kind == 1) << c.what;
      EXPECT_TRUE(w.empty() || kind == 0) << c.what;
      EXPECT_TRUE(ar.readFailed()) << c.what;
      // A failed length uses up the whole archive, so later reads fail too instead of taking text
      // bytes for values.
      EXPECT_EQ(ar.bytesRemaining(), 0u) << c.what;
    }
  }
}

TEST(QuickArchiveLengths, ALengthThatFitsExactlyIsRead) {
  QuickArchive ar(1);
  // The length and the text take 4 + 4092 = 4096 bytes, the whole page, so this is the largest
  // text a single page can hold.
  ar.writeString(std::string(4092, 'q'));
  EXPECT_EQ(ar.pageCount(), 1u);
  std::string s;
  EXPECT_TRUE(ar.readString(s));
  EXPECT_EQ(s.size(), 4092u);
  EXPECT_FALSE(ar.readFailed());
}

TEST(QuickArchiveLengths, AMissingLengthGivesTheEmptyText) {
  QuickArchive ar(1);
  for (int i = 0; i < 4094; ++i) ar.writeByte(1);
  // Two bytes remain after this loop, too few for the 4-byte length. The text must come back empty
  // and not keep its old content.
  for (int i = 0; i < 4094; ++i) {
    uint8_t b;
    ar.readByte(b);
  }
  std::wstring w = L"old";
  EXPECT_FALSE(ar.readWString(w));
  EXPECT_TRUE(w.empty());
}

TEST(QuickArchiveLengths, CountsAreCheckedAgainstTheBytesLeft) {
  QuickArchive ar(1);
  ar.writeInt(uint32_t(1000));
  uint32_t count = 99;
  EXPECT_TRUE(ar.readCount(count, 4));  // 4000 bytes of 4092 remain
  EXPECT_EQ(count, 1000u);

  QuickArchive hostile(1);
  // At 8 bytes each this count needs 2^33 bytes, which would wrap to 0 in 32 bits and then seem to
  // fit. The failed check sets the count to 0, so a loop over it does nothing.
  hostile.writeInt(uint32_t(0x40000000u));
  EXPECT_FALSE(hostile.readCount(count, 8));
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(hostile.readFailed());
  int32_t after = 5;
  EXPECT_FALSE(hostile.readInt(after)) << "nothing is read after a count that does not fit";
}

// ---- Byte blocks ----

TEST(QuickArchiveBytes, CapacityRulesOfReadBytes) {
  const uint8_t block[6] = {1, 2, 3, 4, 5, 6};
  // The archive holds a 4-byte count, the 6-byte block and a 4-byte integer. The block therefore
  // ends at position 10, and the integer shows whether a read stopped at the right place.
  auto make = [&] {
    auto ar = std::make_unique<QuickArchive>(1);
    ar->writeBytes(block, 6);
    ar->writeInt(0x55);
    return ar;
  };
  {  // equal capacity: the position ends after the block
    auto ar = make();
    uint8_t buf[6] = {};
    EXPECT_EQ(ar->readBytes(buf, 6, true), 6u);
    EXPECT_EQ(ar->readPosition(), 10u);
  }
  {  // smaller capacity with rewind: the position goes back before the count
    auto ar = make();
    uint8_t buf[4] = {};
    // The result is the full size of the block, 6, although only 4 bytes are copied. A result
    // larger than the capacity tells the caller to come back with more room, and the rewind makes
    // the second read possible.
    EXPECT_EQ(ar->readBytes(buf, 4, true), 6u);
    EXPECT_EQ(ar->readPosition(), 0u);
    EXPECT_EQ(Bytes(buf, buf + 4), Bytes({1, 2, 3, 4}));
    uint8_t again[6] = {};
    EXPECT_EQ(ar->readBytes(again, 6, true), 6u);
    EXPECT_EQ(Bytes(again, again + 6), Bytes(block, block + 6));
  }
  {  // smaller capacity without rewind: the rest is skipped
    auto ar = make();
    uint8_t buf[4] = {};
    // The four bytes that fit are copied and the other two skipped, so the integer behind the
    // block can still be read.
    EXPECT_EQ(ar->readBytes(buf, 4, false), 6u);
    int32_t next = 0;
    EXPECT_TRUE(ar->readInt(next));
    EXPECT_EQ(next, 0x55);
  }
  {  // larger capacity without rewind: only the block is taken
    auto ar = make();
    uint8_t buf[10] = {};
    // The stored count sets the limit. Taking all 10 bytes of the capacity would swallow the
    // integer that follows.
    EXPECT_EQ(ar->readBytes(buf, 10, false), 6u);
    EXPECT_EQ(ar->readPosition(), 10u);
  }
  {  // asking for the size with a capacity of 0
    auto ar = make();
    // With no capacity nothing is copied, so a null buffer is accepted. The rewind leaves the
    // block in place for the real read.
    EXPECT_EQ(ar->readBytes(nullptr, 0, true), 6u);
    EXPECT_EQ(ar->readPosition(), 0u);
  }
}

TEST(QuickArchiveBytes, ABlockCountPastTheEndCopiesNothing) {
  QuickArchive ar(1);
  ar.writeInt(uint32_t(0xFFFFFFF0u));
  ar.writeInt(0x01010101);
  // The sevens show that the buffer stays untouched, even though the archive still holds bytes
  // that could have been copied.
  uint8_t buf[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(ar.readBytes(buf, 8, true), 0u);
  EXPECT_EQ(Bytes(buf, buf + 8), Bytes(8, 7));
  EXPECT_TRUE(ar.readFailed());
}

TEST(QuickArchiveBytes, ByteArrayWithoutCount) {
  QuickArchive ar(1);
  ar.writeString("hello");
  char buf[9] = {};
  // The read takes raw bytes and interprets nothing, so the string's 4-byte length fills the first
  // part of the buffer and the text starts at offset 4.
  EXPECT_TRUE(ar.readByteArray(buf, 9));
  EXPECT_EQ(std::string(buf + 4, 5), "hello");
}

// ---- File and stream forms ----

TEST_F(TempFolder, ANewOnePageArchiveSavesAs4100Bytes) {
  QuickArchive ar(1);
  ASSERT_TRUE(ar.saveFile(wide(path("one.qa"))));
  Bytes file = readFile(path("one.qa"));
  // The file holds a 4-byte page count and then whole pages, so an archive with nothing written
  // still saves 4 + 4096 bytes.
  ASSERT_EQ(file.size(), 4100u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), Bytes({1, 0, 0, 0}));
  EXPECT_EQ(Bytes(file.begin() + 4, file.end()), Bytes(4096, 0));
}

TEST_F(TempFolder, SavedArchiveLoadsBackWithWritePositionZero) {
  QuickArchive ar(1);
  // The integers take 12000 bytes and the text 4 + 6, in all 12010. Two pages hold 8192 and three
  // 12288, hence the three pages expected below.
  for (int i = 0; i < 3000; ++i) ar.writeInt(i);
  ar.writeWString(L"end \u00e9");
  ASSERT_EQ(ar.pageCount(), 3u);
  ASSERT_TRUE(ar.saveFile(wide(path("many.qa"))));
  EXPECT_EQ(readFile(path("many.qa")).size(), 4u + 3 * 4096);

  QuickArchive back(1);
  // The value already in the archive must be gone after loading, which replaces pages and
  // positions together.
  back.writeInt(99);
  ASSERT_TRUE(back.loadFile(wide(path("many.qa"))));
  EXPECT_EQ(back.pageCount(), 3u);
  // The file stores whole pages without the length in use, so the position where writing had ended
  // cannot be restored.
  EXPECT_EQ(back.writePosition(), 0u);
  EXPECT_EQ(back.readPosition(), 0u);
  for (int i = 0; i < 3000; ++i) {
    int32_t v = -1;
    ASSERT_TRUE(back.readInt(v));
    ASSERT_EQ(v, i);
  }
  std::wstring w;
  EXPECT_TRUE(back.readWString(w));
  EXPECT_EQ(w, L"end \u00e9");
}

TEST_F(TempFolder, BackslashesInAPathAreSeparators) {
  ASSERT_EQ(mkdir(path("sub").c_str(), 0777), 0);
  QuickArchive ar(1);
  ar.writeInt(12);
  std::wstring p = wide(dir_ + "\\sub\\x.qa");
  ASSERT_TRUE(ar.saveFile(p));
  EXPECT_EQ(readFile(path("sub/x.qa")).size(), 4100u);
  QuickArchive back(0);
  EXPECT_TRUE(back.loadFile(p));
}

TEST_F(TempFolder, DamagedFilesFailAndLeaveTheArchiveUnchanged) {
  // A valid file of two pages, from which the damaged ones are cut or altered. The count lies in
  // the first four bytes with the low byte first, so setting byte 0 to 2 is enough.
  Bytes good(4 + 2 * 4096, 0);
  good[0] = 2;
  struct Case {
    const char *what;
    Bytes file;
  };
  auto truncated = [&](size_t n) { return Bytes(good.begin(), good.begin() + long(n)); };
  // One page of data, with a count of 0xFFFFFFFF here and of 3 in the next variant, so both claim
  // more than the file holds.
  Bytes hugeCount = truncated(4100);
  hugeCount[0] = hugeCount[1] = hugeCount[2] = hugeCount[3] = 0xFF;
  Bytes countPastEnd = truncated(4100);
  countPastEnd[0] = 3;
  const Case cases[] = {
      {"empty file", {}},
      {"two bytes", {1, 0}},
      {"count without its pages", truncated(4)},
      {"last page cut short", truncated(good.size() - 1)},
      {"page count 0xFFFFFFFF", hugeCount},
      {"page count past the file", countPastEnd},
  };
  for (const Case &c : cases) {
    writeFile(path("bad.qa"), c.file);
    QuickArchive ar(1);
    // The marker, the page count and both positions must survive the failed load, so loading may
    // not touch the archive before the whole file has been accepted.
    ar.writeInt(0x12345678);
    EXPECT_FALSE(ar.loadFile(wide(path("bad.qa")))) << c.what;
    EXPECT_EQ(ar.pageCount(), 1u) << c.what;
    EXPECT_EQ(ar.writePosition(), 4u) << c.what;
    int32_t v = 0;
    EXPECT_TRUE(ar.readInt(v));
    EXPECT_EQ(v, 0x12345678) << c.what;
  }
  writeFile(path("good.qa"), good);
  QuickArchive ar(1);
  EXPECT_TRUE(ar.loadFile(wide(path("good.qa"))));
  EXPECT_EQ(ar.pageCount(), 2u);
  // A count of 0 is a complete file and not a damaged one. Loading it succeeds and drops the two
  // pages from before.
  writeFile(path("zero.qa"), {0, 0, 0, 0});
  EXPECT_TRUE(ar.loadFile(wide(path("zero.qa"))));
  EXPECT_EQ(ar.pageCount(), 0u);
}

TEST_F(TempFolder, LoadingWhatCannotBeOpenedFails) {
  QuickArchive ar(1);
  EXPECT_FALSE(ar.loadFile(wide(path("missing.qa"))));
  // A folder can be named like a file but has no content to read, and the call must report this as
  // a failure as it does for a missing file.
  EXPECT_FALSE(ar.loadFile(wide(dir_)));
  EXPECT_FALSE(ar.loadFile(L""));
  EXPECT_EQ(ar.pageCount(), 1u);
}

TEST_F(TempFolder, SavingReplacesTheOldFileAndLeavesNoTemporaryFile) {
  // The old file differs from the new one in length and content, and the next line gives it a mode
  // of its own, so the test can tell what was replaced and what was kept.
  writeFile(path("doc.qa"), Bytes(10, 1));
  chmod(path("doc.qa").c_str(), 0640);
  QuickArchive ar(2);
  ASSERT_TRUE(ar.saveFile(wide(path("doc.qa"))));
  EXPECT_EQ(readFile(path("doc.qa")).size(), 4u + 2 * 4096);
  struct stat st;
  ASSERT_EQ(stat(path("doc.qa").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's permissions are kept";
  // Exactly one name may remain, so a temporary file left beside the target would show here.
  EXPECT_EQ(listFolder(dir_), std::vector<std::string>({"doc.qa"}));
}

TEST_F(TempFolder, AFailedSaveReportsFalseAndKeepsWhatWasThere) {
  QuickArchive ar(1);
  // The folders on the way to the target do not exist, and saving must not create them: the
  // listing at the end of the test shows only the one folder made here.
  EXPECT_FALSE(ar.saveFile(wide(path("no/such/folder/x.qa"))));
  EXPECT_FALSE(ar.saveFile(L""));
  // The target is a folder with content: the rename fails, the folder stays.
  ASSERT_EQ(mkdir(path("taken").c_str(), 0777), 0);
  // The file inside keeps the folder from being empty, and its size is checked after the failed
  // save.
  writeFile(path("taken/inside"), Bytes(3, 3));
  EXPECT_FALSE(ar.saveFile(wide(path("taken"))));
  EXPECT_EQ(readFile(path("taken/inside")).size(), 3u);
  std::vector<std::string> names = listFolder(dir_);
  EXPECT_EQ(names, std::vector<std::string>({"taken"})) << "the temporary file was removed";
}

namespace {

// A stream buffer that takes `limit` bytes and then refuses.
class LimitedSink : public std::streambuf {
 public:
  // No buffer area is set, so each character arrives through overflow and the limit is exact to
  // the byte.
  explicit LimitedSink(size_t limit) : limit_(limit) {}
  size_t taken = 0;

 protected:
  int overflow(int c) override {
    // The eof value stands for a call without a character. Returning 0, which is not eof, reports
    // success.
    if (c == traits_type::eof()) return 0;
    if (taken >= limit_) return traits_type::eof();
    ++taken;
    return c;
  }

 private:
  size_t limit_;
};

// A stream buffer over bytes that cannot seek, as a pipe or socket.
class ForwardOnlySource : public std::streambuf {
 public:
  explicit ForwardOnlySource(Bytes bytes) : bytes_(std::move(bytes)) {
    // The pointers must refer to the member and not to the parameter, which has been moved from by
    // now. They stay valid because the vector is not changed afterwards. The class overrides no
    // seek function, and the default ones report failure.
    char *b = reinterpret_cast<char *>(bytes_.data());
    setg(b, b, b + bytes_.size());
  }

 private:
  Bytes bytes_;
};

}  // namespace

TEST(QuickArchiveStream, WriteToStreamReportsAFailingStream) {
  QuickArchive ar(2);
  // Two pages need 8196 bytes, and the first ends at 4100, so the stream refuses in the middle of
  // the second page, after earlier writes have succeeded.
  LimitedSink sink(5000);
  std::ostream out(&sink);
  EXPECT_FALSE(ar.writeToStream(out));

  std::ostringstream fine;
  EXPECT_TRUE(ar.writeToStream(fine));
  EXPECT_EQ(fine.str().size(), 4u + 2 * 4096);
}

TEST(QuickArchiveStream, StreamFormAfterAHeaderOfTheCaller) {
  QuickArchive ar(1);
  ar.writeWString(L"payload");
  std::stringstream io;
  io.write("HEAD", 4);
  ASSERT_TRUE(ar.writeToStream(io));
  // The bytes after the archive show where reading stops. A reader that took more than the count
  // and its one page would leave too little for the caller.
  io.write("TAIL", 4);

  char head[4];
  io.read(head, 4);
  QuickArchive back(0);
  ASSERT_TRUE(back.readFromStream(io));
  std::wstring w;
  EXPECT_TRUE(back.readWString(w));
  EXPECT_EQ(w, L"payload");
  char tail[4];
  EXPECT_TRUE(io.read(tail, 4));
  EXPECT_EQ(std::string(tail, 4), "TAIL") << "the reader takes exactly its pages";
}

TEST(QuickArchiveStream, AStreamThatCannotSeekIsReadPageByPage) {
  Bytes good(4 + 4096, 0);
  good[0] = 1;
  // Byte 4 of the file is the first byte of the first page, so this value is the first one read
  // back.
  good[4] = 0x2A;
  {
    ForwardOnlySource src(good);
    std::istream in(&src);
    QuickArchive ar(0);
    ASSERT_TRUE(ar.readFromStream(in));
    uint8_t b = 0;
    ar.readByte(b);
    EXPECT_EQ(b, 0x2A);
  }
  Bytes hostile = good;
  // The fourth count byte stays 0, which gives 0x00FFFFFF, about 16.7 million pages. The length of
  // this source cannot be asked for in advance, so the claim is found out only when the data ends
  // after one page, and the archive keeps its own page.
  hostile[0] = hostile[1] = hostile[2] = 0xFF;
  {
    ForwardOnlySource src(hostile);
    std::istream in(&src);
    QuickArchive ar(1);
    EXPECT_FALSE(ar.readFromStream(in));
    EXPECT_EQ(ar.pageCount(), 1u);
  }
}

TEST_F(TempFolder, AnArchiveWithAFailedWriteIsNotSaved) {
  QuickArchive ar(1);
  ar.writeInt(1);
  ar.writeBytes(nullptr, 16);  // a block that is not there cannot be written
  // The failure is remembered by the archive, not just reported for one call. Both ways of storing
  // it are then refused, and the empty folder shows that no file was even started. Only clear
  // resets the mark.
  EXPECT_TRUE(ar.writeFailed());
  EXPECT_EQ(ar.writePosition(), 4u) << "nothing of the failed value is written";
  std::ostringstream out;
  EXPECT_FALSE(ar.writeToStream(out));
  EXPECT_FALSE(ar.saveFile(wide(path("failed.qa"))));
  EXPECT_TRUE(listFolder(dir_).empty());
  ar.clear();
  EXPECT_FALSE(ar.writeFailed());
}
