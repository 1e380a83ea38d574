/*
 * Checks text routines that write into a buffer supplied by the caller, mostly by running tables
 * of inputs and comparing the resulting C strings. Small sizes are passed on purpose to show that
 * a result is cut and still terminated. Error texts, which can be chained and copied, and two
 * colour rules are checked the same way, by exact value.
 */
#include "sdk/textutils.h"
#include "lumo/errorcode.h"
#include "lumo/types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace LmUtils;

TEST(TextRoutines, SanitizeName) {
  struct {
    const char *in, *out;
  } cases[] = {{"Z-Depth (1)", "Z_Depth__1_"}, {"RGB_color2", "RGB_color2"}, {"\xc3\xa9t\xe9", "__t_"}, {"", ""}};
  for (auto &c : cases) {
    char buf[64];
    sanitizeName(c.in, buf, sizeof buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  char small[4];
  sanitizeName("abcdef", small, sizeof small);
  EXPECT_STREQ(small, "abc");
}

TEST(TextRoutines, InsertBeforeExtension) {
  // Only a dot in the last path component starts an extension, so "dir.old/image" gets its text at
  // the end, and addDot adds nothing there.
  struct {
    const char *name, *text;
    bool addDot;
    const char *out;
  } cases[] = {
      {"image.png", "_Alpha", false, "image_Alpha.png"},
      {"image.png", "0012", true, "image.0012.png"},
      {"dir.old\\image", "X", false, "dir.old\\imageX"},
      {"dir.old/image", "X", true, "dir.old/imageX"},
      {".hidden", "X", true, ".hiddenX"},
      {"image..png", "X", true, "image.X.png"},
      {"a/b.c/d.tga", "_z", false, "a/b.c/d_z.tga"},
  };
  for (auto &c : cases) {
    char buf[64];
    insertBeforeExtension(c.name, c.text, buf, sizeof buf, c.addDot);
    EXPECT_STREQ(buf, c.out) << c.name;
  }
}

TEST(TextRoutines, MakeFrameFileName) {
  // Each '#' becomes the padded frame number, so "a##.tga" with 2 digits and frame 7 gives
  // "a0707.tga". addDot matters only without a '#', and zero digits write no number.
  struct {
    const char *name;
    int digits, frame;
    bool addDot;
    const char *out;
  } cases[] = {
      {"shot_#.exr", 3, 5, true, "shot_005.exr"},
      {"a##.tga", 2, 7, true, "a0707.tga"},
      {"render.png", 4, 12, true, "render.0012.png"},
      {"render.png", 4, 12, false, "render0012.png"},
      {"shot_#.exr", 0, 5, true, "shot_.exr"},
      {"plain.png", 0, 5, true, "plain.png"},
  };
  for (auto &c : cases) {
    char buf[64];
    makeFrameFileName(c.name, c.digits, c.frame, buf, sizeof buf, c.addDot);
    EXPECT_STREQ(buf, c.out) << c.name;
  }
}

TEST(TextRoutines, ResultsAreCutAtTheDestinationSize) {
  char buf[16];
  // The fill makes a write beyond the 11 bytes passed visible.
  std::memset(buf, '@', sizeof buf);
  makeFrameFileName("render.png", 4, 12, buf, 11, true);
  EXPECT_STREQ(buf, "render.001");
  for (int i = 11; i < 16; ++i) EXPECT_EQ(buf[i], '@');

  // Absurd digit counts are clamped to the formatted number's room.
  char big[128];
  makeFrameFileName("f#", 500, 3, big, sizeof big, true);
  EXPECT_EQ(std::strlen(big), 1u + size_t(kMaxFrameDigits));
  makeFrameFileName(nullptr, 2, 3, big, sizeof big, true);
  EXPECT_STREQ(big, "");
}

TEST(TextRoutines, ErrorCodeText) {
  char buf[128];
  ErrorCode none;
  none.getText(buf, 4);
  EXPECT_STREQ(buf, "No ");
  none.getText(buf, sizeof buf);
  EXPECT_STREQ(buf, "No error");

  ErrorCode e = ErrorCode::make("render", "host not found");
  e.append(ErrorCode::make(nullptr, "timeout"));
  e.getText(buf, sizeof buf);
  EXPECT_STREQ(buf, "[render] host not found\ntimeout");
  e.getText(buf, 10);
  EXPECT_STREQ(buf, "[render] ");
  // The copy must keep both messages after the original is released.
  ErrorCode copy = e;
  e.release();
  copy.getText(buf, sizeof buf);
  EXPECT_STREQ(buf, "[render] host not found\ntimeout");
}

TEST(ColorRoutines, WhiteComplement) {
  Color c = Color::whiteComplement(Color(0.25f, 1.5f, -0.5f));
  // 1 - 1.5 is raised to 0, but 1 - (-0.5) stays 1.5: only the lower end is clamped.
  EXPECT_EQ(c, Color(0.75f, 0.0f, 1.5f));
  Color n(std::nanf(""), 0, 0);
  EXPECT_NE(n, n);
}
