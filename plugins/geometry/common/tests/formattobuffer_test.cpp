// formatToBuffer: the answer and every byte of the buffer, for texts that
// fit, fill or overflow the size, and sizes of nothing.
#include "geometry/formattobuffer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

using LmUtils::formatToBuffer;

namespace {

constexpr int kBuffer = 12;
constexpr char kUntouched = '\xAA';

// The whole buffer after the call: `written` from the start, the rest untouched.
std::string expectBytes(const char *written, size_t n) {
  std::string s(kBuffer, kUntouched);
  s.replace(0, n, written, n);
  return s;
}

struct Case {
  const char *name;
  int size;
  const char *text;      // formatted through "%s"
  int result;
  std::string bytes;     // the whole buffer afterwards
};

TEST(FormatToBuffer, ResultAndBytesByCase) {
  const Case cases[] = {
      {"size 0", 0, "abc", 0, expectBytes("", 0)},
      {"negative size", -5, "abc", 0, expectBytes("", 0)},
      {"empty text", 1, "", 0, expectBytes("\0", 1)},
      {"one byte, one character", 1, "x", -1, expectBytes("\0", 1)},
      // The last byte of the size is always cleared, also past a short text.
      {"short", 6, "abc", 3, expectBytes("abc\0\xAA\0", 6)},
      {"size - 1 fits", 6, "abcde", 5, expectBytes("abcde\0", 6)},
      {"exactly size", 6, "abcdef", -1, expectBytes("abcde\0", 6)},
      {"longer", 6, "abcdefghijklmnop", -1, expectBytes("abcde\0", 6)},
      {"whole buffer, fits", kBuffer, "0123456789a", 11, expectBytes("0123456789a\0", 12)},
  };
  for (const Case &c : cases) {
    char buffer[kBuffer];
    std::memset(buffer, kUntouched, sizeof buffer);
    EXPECT_EQ(formatToBuffer(buffer, c.size, "%s", c.text), c.result) << c.name;
    EXPECT_EQ(std::string(buffer, kBuffer), c.bytes) << c.name;
  }
}

TEST(FormatToBuffer, ConversionsAndFailure) {
  char buffer[64];
  EXPECT_EQ(formatToBuffer(buffer, sizeof buffer, "[%s] - %d %.2f %c%%", "Pool", -42, 1.5, 'x'), 20);
  EXPECT_STREQ(buffer, "[Pool] - -42 1.50 x%");
  // A truncated number keeps its leading digits.
  EXPECT_EQ(formatToBuffer(buffer, 4, "%d", 123456), -1);
  EXPECT_STREQ(buffer, "123");

  // A wide character the C locale cannot convert makes the formatter fail:
  // -1, and the buffer stays terminated within its size.
  std::setlocale(LC_ALL, "C");
  std::memset(buffer, kUntouched, sizeof buffer);
  const wchar_t bad[] = {wchar_t(0x20AC), 0};
  EXPECT_EQ(formatToBuffer(buffer, 8, "ab%ls", bad), -1);
  EXPECT_EQ(buffer[7], '\0');
  EXPECT_EQ(buffer[8], kUntouched);
}

}  // namespace
