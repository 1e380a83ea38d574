#include "sdk/pstream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using LmUtils::PFileStream;
using LmUtils::PStream;

namespace {

// A stream that holds nothing: every operation succeeds and moves no byte.
struct NullStream : PStream {
  int open() override { return 0; }
  int close() override { return 0; }
  // Success is nonzero for flush, unlike the other operations here, where it is 0; the file stream
  // is held to the same in SizesSeeksAndTruncate.
  int flush() override { return 1; }
  int write(const void *, uint32_t, uint32_t *written) override {
    if (written) *written = 0;
    return 0;
  }
  int writeString(const char *) override { return 0; }
  int read(void *, uint32_t, uint32_t *readCount) override {
    if (readCount) *readCount = 0;
    return 0;
  }
  int seekSet(int64_t) override { return 0; }
  int seekCur(int64_t) override { return 0; }
  int seekEnd(int64_t) override { return 0; }
  int64_t getSize() override { return 0; }
  int64_t tell() override { return 0; }
  int isEOF() override { return 1; }
  int isOpen() override { return 0; }
};

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pstream_XXXXXX";
    // mkdtemp fills in the local array and returns a pointer to it, so the name has to be copied
    // into dir_ before SetUp ends.
    dir_ = mkdtemp(tmpl);
  }
  // Also runs after a failed ASSERT in the test body, so an aborted test leaves no directory
  // behind.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path(const char *name) const { return dir_ + "/" + name; }
  // A file that cannot be opened gives an empty vector, so a comparison with expected bytes fails
  // instead of throwing.
  static std::vector<unsigned char> bytesOf(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Replaces what the file held, which lets a loop reuse one name. The local ofstream closes on
  // return, so the bytes are in the file before a PFileStream opens it.
  static void writeBytes(const std::string &p, const std::vector<unsigned char> &b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
  }
  std::string dir_;
};

TEST_F(StreamTest, OpenModesCreateOrRequireTheFile) {
  PFileStream s;
  EXPECT_EQ(s.isOpen(), 0);
  // The last argument decides what happens to the name: 0 demands an existing file, while 2
  // creates a missing one. A failed open returns the errno value itself, not -1.
  EXPECT_EQ(s.openFile(path("missing").c_str(), 0xC0000000u, 1, 0), ENOENT);
  EXPECT_EQ(s.isOpen(), 0);
  ASSERT_EQ(s.openFile(path("made").c_str(), 0xC0000000u, 1, 2), 0);
  EXPECT_EQ(s.isOpen(), 1);
  EXPECT_EQ(s.isEOF(), 1);  // empty file just opened
  EXPECT_EQ(s.close(), 0);
  EXPECT_EQ(s.isOpen(), 0);
  EXPECT_NE(s.close(), 0);  // no file open: the platform's invalid-handle error

  writeBytes(path("ten"), std::vector<unsigned char>(10, 'x'));
  ASSERT_EQ(s.openFile(path("ten").c_str(), 0xC0000000u, 1, 3), 0);  // mode 3 empties it
  EXPECT_EQ(s.getSize(), 0);
  s.close();
}

TEST_F(StreamTest, OpenForWriteAppendsOrEmpties) {
  writeBytes(path("ten"), std::vector<unsigned char>(10, 'x'));
  PFileStream s;
  // A nonzero second argument keeps the content and starts at its end, so 10 bytes plus 2 give 12.
  // With 0, as below, the file is emptied first.
  ASSERT_EQ(s.openForWrite(path("ten").c_str(), 1), 0);
  EXPECT_EQ(s.tell(), 10);
  uint32_t n = 0;
  ASSERT_EQ(s.write("ab", 2, &n), 0);
  EXPECT_EQ(n, 2u);
  s.close();
  EXPECT_EQ(bytesOf(path("ten")).size(), 12u);

  ASSERT_EQ(s.openForWrite(path("ten").c_str(), 0), 0);
  EXPECT_EQ(s.tell(), 0);
  EXPECT_EQ(s.getSize(), 0);
  s.close();
}

TEST_F(StreamTest, ShortStringLayoutAndBoundedReads) {
  PFileStream s;
  ASSERT_EQ(s.openForWrite(path("strings").c_str(), 0), 0);
  uint32_t written = 0;
  ASSERT_EQ(s.writeShortString("hello", 5, &written), 0);
  // The count includes the length word: 2 + 5 = 7, and an empty text still costs 2.
  EXPECT_EQ(written, 7u);
  ASSERT_EQ(s.writeShortString("", 0, &written), 0);
  EXPECT_EQ(written, 2u);
  s.close();
  EXPECT_EQ(bytesOf(path("strings")),
            (std::vector<unsigned char>{0x05, 0x00, 0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x00, 0x00}));

  struct Case {
    // The bounded read needs room for a terminator as well, so "hello" is refused at capacity 5
    // and fits from 6 on.
    uint16_t capacity;
    int result;
    const char *text;
  } cases[] = {{5, -1, nullptr}, {6, 0, "hello"}, {100, 0, "hello"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.capacity);
    ASSERT_EQ(s.openFile(path("strings").c_str(), 0x80000000u, 1, 0), 0);
    char buf[128];
    std::memset(buf, '#', sizeof buf);
    // The length goes in as the capacity and comes back as the text length, so it must be set
    // again before each call.
    uint16_t len = c.capacity;
    uint32_t readCount = 0;
    EXPECT_EQ(s.readShortStringBounded(buf, &len, &readCount), c.result);
    if (c.text) {
      EXPECT_STREQ(buf, c.text);
      EXPECT_EQ(len, 5);
      EXPECT_EQ(readCount, 7u);
    } else {
      EXPECT_EQ(s.tell(), 2);  // stands just after the length word
      EXPECT_EQ(buf[0], '#');
    }
    s.close();
  }

  // The empty record gives an empty, terminated buffer.
  ASSERT_EQ(s.openFile(path("strings").c_str(), 0x80000000u, 1, 0), 0);
  // The first record takes bytes 0 to 6, so the empty one starts at 7.
  ASSERT_EQ(s.seekSet(7), 0);
  char buf[8] = "zzzz";
  uint16_t len = 8;
  uint32_t readCount = 0;
  EXPECT_EQ(s.readShortStringBounded(buf, &len, &readCount), 0);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(s.isEOF(), 1);
  s.close();
}

// Here the capacity is a separate argument and covers the letters alone. No terminator is added,
// so five letters fit a five-byte buffer and the result must be compared by length, not as a C
// string.
TEST_F(StreamTest, ReadShortStringHonoursCapacity) {
  PFileStream s;
  ASSERT_EQ(s.openForWrite(path("s").c_str(), 0), 0);
  uint32_t w;
  s.writeShortString("hello", 5, &w);
  s.seekSet(0);
  char buf[5];
  uint16_t len = 99;
  uint32_t readCount = 0;
  EXPECT_EQ(s.readShortString(buf, 4, &len, &readCount), -1);  // does not fit: nothing read past the length
  EXPECT_EQ(s.tell(), 2);
  s.seekSet(0);
  EXPECT_EQ(s.readShortString(buf, 5, &len, &readCount), 0);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(readCount, 7u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  // A length word cut short by the end of the file is a stream failure.
  ASSERT_EQ(s.seekEnd(-1), 0);
  EXPECT_EQ(s.readShortString(buf, 5, &len, &readCount), -1);
  s.close();
}

TEST_F(StreamTest, ShortStringsCutShortFail) {
  // A record whose length word says 5 but whose file ends after 0 to 4 letters.
  for (size_t letters = 0; letters < 5; ++letters) {
    SCOPED_TRACE(letters);
    std::vector<unsigned char> record = {0x05, 0x00};
    record.insert(record.end(), letters, 'h');
    writeBytes(path("cut"), record);

    PFileStream s;
    ASSERT_EQ(s.openFile(path("cut").c_str(), 0x80000000u, 1, 0), 0);
    char buf[16];
    uint16_t len = 99;
    uint32_t readCount = 0;
    EXPECT_EQ(s.readShortString(buf, sizeof buf, &len, &readCount), -1);
    // On failure the length is zeroed so that partial text is not taken for a result, yet
    // readCount still tells how far the stream moved: with 3 letters present it is 2 + 3 = 5.
    EXPECT_EQ(len, 0);
    EXPECT_EQ(readCount, 2 + letters);

    ASSERT_EQ(s.seekSet(0), 0);
    std::memset(buf, '#', sizeof buf);
    len = sizeof buf;
    EXPECT_EQ(s.readShortStringBounded(buf, &len, &readCount), -1);
    EXPECT_EQ(len, 0);
    // The bounded form also leaves a terminator at the front, although some letters may have
    // arrived before the end of the file.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(readCount, 2 + letters);
    s.close();
  }

  // A stream that takes only some of the bytes it is given.
  struct Narrow : NullStream {
    uint32_t room = 0;
    // Returns success even when it takes less than asked, so the inherited writeShortString must
    // notice the short count by itself. With room for 4, the length word and two letters go
    // through, and the result is -1 with 4 written.
    int write(const void *, uint32_t count, uint32_t *written) override {
      *written = count < room ? count : room;
      room -= *written;
      return 0;
    }
  };
  struct Case {
    uint32_t room;
    int result;
    uint32_t written;
  } cases[] = {{1, -1, 1}, {4, -1, 4}, {7, 0, 7}};
  for (const Case &c : cases) {
    Narrow narrow;
    narrow.room = c.room;
    uint32_t written = 99;
    EXPECT_EQ(narrow.writeShortString("hello", 5, &written), c.result) << c.room;
    EXPECT_EQ(written, c.written) << c.room;
  }
}

TEST_F(StreamTest, SizesSeeksAndTruncate) {
  std::vector<unsigned char> data(100);
  // Each byte holds its own offset, so a value read back proves where the stream stood: 40 - 10
  // gives byte 30 below.
  for (size_t i = 0; i < data.size(); ++i) data[i] = (unsigned char)i;
  writeBytes(path("d"), data);
  PFileStream s;
  EXPECT_EQ(s.getFileSize(path("nothing").c_str()), -1);
  ASSERT_EQ(s.openFile(path("d").c_str(), 0xC0000000u, 1, 0), 0);
  ASSERT_EQ(s.seekSet(40), 0);
  EXPECT_EQ(s.getFileSize(path("d").c_str()), 100);
  EXPECT_EQ(s.tell(), 40);  // asking another file's size leaves the position
  ASSERT_EQ(s.seekCur(-10), 0);
  unsigned char b = 0;
  uint32_t n = 0;
  ASSERT_EQ(s.read(&b, 1, &n), 0);
  EXPECT_EQ(b, 30);
  ASSERT_EQ(s.seekEnd(-50), 0);
  EXPECT_EQ(s.tell(), 50);
  EXPECT_EQ(s.isEOF(), 0);
  // A short read at the end is no error.
  unsigned char big[80];
  // From position 50 only 50 of the 80 bytes remain; callers must look at the count, since the
  // result is still 0.
  ASSERT_EQ(s.read(big, 80, &n), 0);
  EXPECT_EQ(n, 50u);
  EXPECT_EQ(s.isEOF(), 1);
  ASSERT_EQ(s.seekSet(20), 0);
  // Cuts the file at the current position, hence the seek to 20 just before.
  EXPECT_EQ(s.truncate(), 0);
  EXPECT_EQ(s.getSize(), 20);
  EXPECT_NE(s.flush(), 0);
  s.close();

  NullStream base;
  // NullStream does not override truncate, so this reaches the default in PStream, which refuses.
  EXPECT_EQ(base.truncate(), -1);
}

TEST_F(StreamTest, OverlongNameFailsInsteadOfOpeningAnotherFile) {
  // The first part of the long name is an existing file: it must not be opened.
  std::string shortName = path("victim");
  writeBytes(shortName, {1, 2, 3});
  // The added part alone is as long as the limit, so the name is too long whatever the directory
  // is called.
  std::string longName = shortName + std::string(LmUtils::kPFileStreamMaxPath, 'a');
  PFileStream s;
  EXPECT_EQ(s.openFile(longName.c_str(), 0xC0000000u, 1, 2), ENAMETOOLONG);
  EXPECT_EQ(s.isOpen(), 0);
  // open takes no name and must still refuse: after the rejected openFile it may not fall back to
  // a shortened name.
  EXPECT_EQ(s.open(), ENAMETOOLONG);
  EXPECT_EQ(s.openForWrite(longName.c_str(), 0), ENAMETOOLONG);
  EXPECT_EQ(bytesOf(shortName).size(), 3u);
}

// Unlike a short string, this text gets no length word either, so the file itself does not mark
// where it ends.
TEST_F(StreamTest, WriteStringWritesNoTerminator) {
  PFileStream s;
  ASSERT_EQ(s.openForWrite(path("t").c_str(), 0), 0);
  EXPECT_EQ(s.writeString("abc"), 0);
  s.close();
  EXPECT_EQ(bytesOf(path("t")), (std::vector<unsigned char>{'a', 'b', 'c'}));
}

}  // namespace
