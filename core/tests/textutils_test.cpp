// Text helpers: UTF-8 and wide text, the ANSI code page, names without case,
// unique file paths and GUID texts.
#include "core/textutils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace TavLumoCore;

// Bytes that break strict UTF-8 are read through the ANSI code page, one character per byte. The
// encoded surrogate ED A0 80 therefore gives U+00ED, U+00A0 and U+20AC, since byte 80 is the euro
// sign there.
TEST(Utf8, StrictUtf8OrElseTheAnsiCodePage) {
  struct Case {
    const char *what;
    // A std::string rather than a pointer, so that the case with a zero inside keeps all four of
    // its bytes.
    std::string bytes;
    std::wstring expected;
  };
  const Case cases[] = {
      {"e acute", "\xC3\xA9", L"\u00e9"},
      {"lone E9 is not UTF-8", "\xE9", L"\u00e9"},
      {"euro in the ANSI code page", "a\x80", L"a\u20ac"},
      {"undefined ANSI byte", "\x81\xFF", L"\u0081\u00ff"},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80", L"\U0001F600"},
      {"three-byte UTF-8", "\xE4\xB8\x96", L"\u4e16"},
      {"overlong slash", "\xC0\xAF", L"\u00c0\u00af"},
      {"encoded surrogate", "\xED\xA0\x80", L"\u00ed\u00a0\u20ac"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", L"\u00f4\u0090\u20ac\u20ac"},
      {"cut sequence", "ab\xC3", L"ab\u00c3"},
      {"stops at the first zero", std::string("ok\0\xE9", 4), L"ok"},
      {"empty", "", L""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(utf8ToWide(c.bytes), c.expected) << c.what;
    // The pointer form sees only what precedes the first zero, and both function names must agree
    // on it.
    EXPECT_EQ(toWide(c.bytes.c_str()), utf8ToWide(c.bytes.c_str())) << c.what;
  }
  EXPECT_EQ(utf8ToWide(static_cast<const char *>(nullptr)), L"");
  EXPECT_EQ(utf8CStrToWide(nullptr), L"");
}

TEST(Utf8, WideToUtf8) {
  EXPECT_EQ(wideToUtf8(std::wstring(L"\u00e9")), "\xC3\xA9");
  EXPECT_EQ(wideToUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(wideToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD") << "a surrogate has no UTF-8 form";
  EXPECT_EQ(wideToUtf8(std::wstring(1, wchar_t(0x110000))), "\xEF\xBF\xBD");
  EXPECT_EQ(wideToUtf8(std::wstring(L"a\0b", 3)), "a");
  EXPECT_EQ(wideCStrToUtf8(nullptr), "");
  // The old content shows that the result replaces the string instead of being appended to it.
  std::string out = "old";
  wideToNarrow(L"\u00fc", out);
  EXPECT_EQ(out, "\xC3\xBC");
  const std::wstring all = L"Caf\u00e9 \u4e16\u754c \U0001F600 \u20ac";
  EXPECT_EQ(utf8ToWide(wideToUtf8(all)), all);
}

TEST(AnsiCodePage, ConversionsAndTests) {
  struct Case {
    const char *what;
    std::wstring text;
    std::string ansi;
    // The converted text alone can't show a loss, because '_' may also be a real character; this
    // flag tells the two apart. U+0081 has the byte 81, but U+0080 has none, as byte 80 is taken
    // by the euro.
    bool isAnsi;
    bool isAscii;
    std::string ascii;
  };
  const Case cases[] = {
      {"empty", L"", "", true, true, ""},
      {"plain", L"abc 123", "abc 123", true, true, "abc 123"},
      {"e acute", L"caf\u00e9", "caf\xE9", true, false, "caf_"},
      {"euro and quotes", L"\u20ac\u201c", "\x80\x93", true, false, "__"},
      {"undefined byte round trip", L"\u0081", "\x81", true, false, "_"},
      {"greek omega", L"\u03a9x", "_x", false, false, "_x"},
      {"C1 control with no byte", L"\u0080", "_", false, false, "_"},
      {"emoji", L"\U0001F600", "_", false, false, "_"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(wideToAnsi(c.text), c.ansi) << c.what;
    EXPECT_EQ(isAnsiText(c.text), c.isAnsi) << c.what;
    EXPECT_EQ(isAsciiText(c.text), c.isAscii) << c.what;
    EXPECT_EQ(wideToAscii(c.text), c.ascii) << c.what;
  }
  std::string everyByte;
  // Zero is left out because it ends a text. The round trip holds only if no two bytes share a
  // wide character.
  for (int b = 1; b < 256; ++b) everyByte += char(b);
  EXPECT_EQ(wideToAnsi(ansiToWide(everyByte)), everyByte) << "every byte survives the round trip";
}

// The direction of folding shows in '_' (5F): it sorts before 'a' (61) but would sort after 'A'
// (41). U+00D7 and U+00F7 lie 20 hex apart like a letter pair, so folding the whole range by an
// offset would wrongly make them equal.
TEST(NoCase, CompareFoldsToLowerCaseWithoutLocale) {
  struct Case {
    const wchar_t *a;
    const wchar_t *b;
    int sign;
  };
  const Case cases[] = {
      {L"Material", L"mATERIAL", 0},
      {L"", L"", 0},
      {L"a", L"", 1},
      {L"abc", L"abd", -1},
      {L"ABC", L"abcd", -1},
      {L"_x", L"a", -1},  // '_' sorts before letters, as lower-case folding gives
      {L"[", L"A", -1},
      {L"\u00c9t\u00c9", L"\u00e9t\u00e9", 0},
      {L"\u00d7", L"\u00f7", -1},  // multiplication sign is not a letter
      {L"\u0152\u0160\u017d\u0178", L"\u0153\u0161\u017e\u00ff", 0},
      {L"\u0139\u0141", L"\u013a\u0142", 0},
      {L"\u0394\u03a3\u038f", L"\u03b4\u03c3\u03ce", 0},
      {L"\u0414\u0401", L"\u0434\u0451", 0},
      {L"z", L"\u00e0", -1},
  };
  for (const Case &c : cases) {
    const int r = compareNoCase(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since only its sign matters.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << "a=" << wideToUtf8(c.a) << " b=" << wideToUtf8(c.b);
    // Swapped arguments must give the opposite sign, or the order would be unfit for sorted
    // containers. This call also covers the std::wstring form.
    const int back = compareNoCase(std::wstring(c.b), std::wstring(c.a));
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
  EXPECT_EQ(compareNoCase(nullptr, L""), 0);
  EXPECT_TRUE(equalsNoCase(L"Sun", L"SUN"));

  // "GLASS" finds the entry made for "Glass" and overwrites its value, so two names remain.
  std::map<std::wstring, int, LessNoCase> names;
  names[L"Glass"] = 1;
  names[L"GLASS"] = 2;
  names[L"chrome"] = 3;
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(names.begin()->first, L"chrome");
  EXPECT_EQ(names[L"glass"], 2);
}

// Gives each test a fresh directory, so files made by one test can't take names in another.
class UniquePath : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "uniquepath_XXXXXX";
    // mkdtemp overwrites the X's in place, hence the writable buffer; dir_ is set only once the
    // directory exists.
    ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // The temporary stream closes at the end of the statement, so the file is on disk when this
  // returns.
  void touch(const std::string &name) { std::ofstream(dir_ + "/" + name) << "x"; }
  // Widens char by char, which suits ASCII paths only.
  std::wstring w(const std::string &name) const {
    std::string p = dir_ + "/" + name;
    return std::wstring(p.begin(), p.end());
  }
  std::string dir_;
};

TEST_F(UniquePath, TheNumberGoesBeforeTheExtension) {
  EXPECT_EQ(makeUniqueFilePath(w("scene.orvmat")), w("scene.orvmat"));
  touch("scene.orvmat");
  EXPECT_EQ(makeUniqueFilePath(w("scene.orvmat")), w("scene1.orvmat"));
  touch("scene1.orvmat");
  touch("scene2.orvmat");
  EXPECT_EQ(makeUniqueFilePath(w("scene.orvmat")), w("scene3.orvmat"));
  // Only the last dot starts the extension, so ".tar" stays with the name.
  touch("archive.tar.gz");
  EXPECT_EQ(makeUniqueFilePath(w("archive.tar.gz")), w("archive.tar1.gz"));
}

TEST_F(UniquePath, NamesWithoutExtensionFoldersAndDots) {
  touch("noext");
  EXPECT_EQ(makeUniqueFilePath(w("noext")), w("noext1"));
  // A leading dot starts no extension; otherwise the result would be "1.hidden".
  touch(".hidden");
  EXPECT_EQ(makeUniqueFilePath(w(".hidden")), w(".hidden1"));
  ASSERT_EQ(mkdir((dir_ + "/folder.d").c_str(), 0777), 0);
  EXPECT_EQ(makeUniqueFilePath(w("folder.d")), w("folder1.d")) << "a folder counts as taken";
  touch("folder.d/file");
  EXPECT_EQ(makeUniqueFilePath(w("folder.d/file")), w("folder.d/file1")) << "a dot in a folder name is no extension";
  // On this platform a backslash is an ordinary name character, so "file" is found as taken only
  // if the lookup treats it as a separator.
  std::wstring back = w("folder.d\\file");
  EXPECT_EQ(makeUniqueFilePath(back), w("folder.d\\file1")) << "backslashes separate; the path keeps its form";
}

TEST(Guid, LowerCaseGroupsOf8_4_4_4_12) {
  auto wellFormed = [](const std::wstring &id) {
    // 32 hex digits and 4 hyphens.
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
      const wchar_t c = id[i];
      const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
      if (hyphen ? c != L'-' : !((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
    }
    return true;
  };
  std::set<std::wstring> seen;
  for (int i = 0; i < 100; ++i) {
    const std::wstring id = makeGuidString();
    ASSERT_TRUE(wellFormed(id)) << wideToUtf8(id);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(NativePath, Utf8WithForwardSlashes) {
  // The literal is split because the 'c' of "che" would otherwise be read as another digit of the
  // \xBC escape.
  EXPECT_EQ(toNativePath(L"C:\\Materials\\K\u00fcche.orvmat"), "C:/Materials/K\xC3\xBC" "che.orvmat");
  EXPECT_EQ(toNativePath(L"/tmp/a"), "/tmp/a");
}

// What follows the last line feed decides: blanks and control characters are passed over, while
// any other byte, including those of a UTF-8 letter, makes the answer false.
TEST(ConsoleText, EndsWithNewlineLooksPastBlanksAndControlCharacters) {
  const struct {
    const char *text;
    bool ends;
  } cases[] = {
      {nullptr, false},
      {"", false},
      {"\n", true},
      {"done\n", true},
      {"done\r\n", true},
      {"done\n  \t", true},
      {"done\n\x01\x7F", true},
      {"done", false},
      {"done.", false},
      {"7", false},
      {"   ", false},
      {"\r", false},
      {"line\n\xC3\xA9", false},  // a UTF-8 letter after the line feed
      {"a\nb", false},
  };
  // Streaming a null char pointer is undefined, so the message substitutes a text.
  for (const auto &c : cases) EXPECT_EQ(endsWithNewline(c.text), c.ends) << (c.text ? c.text : "(null)");
}
