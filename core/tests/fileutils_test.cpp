// Temporary names, folder creation, error texts, buffers and the cleaning of
// names for the file system.
#include "core/fileutils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/textutils.h"

namespace fs = std::filesystem;
using namespace TavLumoCore;

namespace {

// The temporary folder is read once per process: give this program its own
// before any test asks, so parallel test programs never share temp names.
struct PrivateTempFolder {
  // Runs while g_temp is initialised, before main starts the tests. Assertions have no test to
  // report to here, so a failed mkdtemp leaves path empty and TempFolderIsCachedWithItsSeparator
  // checks for that.
  PrivateTempFolder() {
    char pattern[] = "/tmp/fileutils_test_XXXXXX";
    if (::mkdtemp(pattern)) {
      path = pattern;
      ::setenv("TMPDIR", pattern, 1);
    }
  }
  ~PrivateTempFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  std::string path;
};
PrivateTempFolder g_temp;

// Its folder is separate from g_temp, so files made by these tests never take one of the numbered
// names that the TempFiles tests count.
class FileUtilsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fileutils_case_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

}  // namespace

TEST(TempFiles, TempFolderIsCachedWithItsSeparator) {
  ASSERT_FALSE(g_temp.path.empty());
  EXPECT_EQ(getTempFolder(), utf8ToWide(g_temp.path + "/"));
  ::setenv("TMPDIR", "/", 1);  // asked once: a later change is not seen
  // TMPDIR is "/" at this point, yet the answer still names the private folder.
  EXPECT_EQ(getTempFolder(), utf8ToWide(g_temp.path + "/"));
  ::setenv("TMPDIR", g_temp.path.c_str(), 1);
}

// The exact names hold only while nothing else in this process has made a temporary file in the
// private folder; a new test that does so earlier would shift the numbers.
TEST(TempFiles, NamesCountUpAndCreateOnRequest) {
  const std::wstring base = utf8ToWide(g_temp.path + "/__orvane__temp");
  const std::wstring first = makeTempFileName(true);
  // The first call left an empty file under the plain name, which is what moves this one on to 1.
  const std::wstring second = makeTempFileName(true);
  EXPECT_EQ(first, base);
  EXPECT_EQ(second, base + L"1");
  EXPECT_TRUE(isExistingFile(first));
  EXPECT_TRUE(isExistingFile(second));
  EXPECT_EQ(fs::file_size(toNativePath(second)), 0u);

  const std::wstring third = makeTempFileName(false);
  EXPECT_EQ(third, base + L"2");
  EXPECT_FALSE(isExistingFile(third));  // named, not made
  // Nothing was created under 2, so the same name is given again; two callers passing false can
  // receive equal names.
  EXPECT_EQ(makeTempFileName(false), third);

  // A dangling link holds its name too: nothing is ever created through it.
  fs::create_symlink(g_temp.path + "/elsewhere", toNativePath(third));
  // An existence check that follows links would call 2 free, since the link's target is missing.
  // The name has to count as taken, so the result is 3.
  EXPECT_EQ(makeTempFileName(true), base + L"3");
  EXPECT_FALSE(fs::exists(g_temp.path + "/elsewhere"));
}

TEST_F(FileUtilsFolder, ExistingFileIsNoFolder) {
  std::ofstream(root / "a.txt") << "x";
  const std::wstring folder = root.wstring();
  EXPECT_TRUE(isExistingFile(folder + L"/a.txt"));
  EXPECT_TRUE(isExistingFile(folder + L"\\a.txt"));
  EXPECT_FALSE(isExistingFile(folder));
  EXPECT_FALSE(isExistingFile(folder + L"/b.txt"));
  EXPECT_FALSE(isExistingFile(L""));
}

TEST_F(FileUtilsFolder, MakeDirectoriesCreatesEveryMissingFolder) {
  const std::wstring base = root.wstring();
  EXPECT_EQ(makeDirectories(base + L"/Materials/Exported/2024"), 0);
  EXPECT_TRUE(fs::is_directory(root / "Materials/Exported/2024"));
  EXPECT_EQ(makeDirectories(base + L"/Materials/Exported/2024/"), 0);  // all there already
  EXPECT_EQ(makeDirectories(base + L"\\Options\\Sub"), 0);
  EXPECT_TRUE(fs::is_directory(root / "Options/Sub"));

  // A plain file stands where a folder is needed, so nothing can be created below it.
  std::ofstream(root / "file") << "x";
  // Cleared first, so that a value other than zero afterwards comes from the failing call.
  errno = 0;
  EXPECT_EQ(makeDirectories(base + L"/file/below"), -1);
  EXPECT_NE(errno, 0);
  EXPECT_FALSE(fs::exists(root / "file/below"));
}

TEST(SystemErrors, TextsComeWithTheirLineBreak) {
  EXPECT_EQ(formatSystemError(ENOENT), L"No such file or directory\n");
  // An unknown number gives empty text, not the "Unknown error" wording of the C library.
  EXPECT_EQ(formatSystemError(99999), L"");
  // getLastErrorText reads errno, so no other call may come between this line and the next.
  errno = EACCES;
  EXPECT_EQ(getLastErrorText(), L"Permission denied\n");
}

TEST(NameText, NonAsciiBytesBecomeUnderscores) {
  struct Case {
    std::string in, out;
    bool clean;
  };
  const Case cases[] = {
      {"plain name.png", "plain name.png", true},
      {"", "", true},
      {"caf\xc3\xa9.png", "caf__.png", false},
      {"\x80\xff", "__", false},
  };
  for (const Case &c : cases) {
    // Filled beforehand to show that the output is replaced, even when the input is empty.
    std::string out = "stale";
    EXPECT_EQ(replaceNonAsciiBytes(c.in, out), c.clean) << c.in;
    EXPECT_EQ(out, c.out);
  }
}

TEST(NameText, WideTextIntoACharBuffer) {
  char buffer[8];
  EXPECT_TRUE(wideToCharBuffer(L"abc", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "abc");
  EXPECT_TRUE(wideToCharBuffer(L"\u00e9t\u00e9", buffer, sizeof buffer));  // 5 bytes and the zero
  EXPECT_STREQ(buffer, "\xc3\xa9t\xc3\xa9");

  // Too long: cut, zero-terminated, never half a character.
  char small[4];
  EXPECT_FALSE(wideToCharBuffer(L"a\u00e9\u00e9", small, sizeof small));
  EXPECT_STREQ(small, "a\xc3\xa9");
  char tiny[3];
  EXPECT_FALSE(wideToCharBuffer(L"a\u20ac", tiny, sizeof tiny));
  EXPECT_STREQ(tiny, "a");
  // A size of 0 has no room even for the closing zero, so the call reports failure, as it does for
  // a null buffer.
  EXPECT_FALSE(wideToCharBuffer(L"x", tiny, 0));
  EXPECT_FALSE(wideToCharBuffer(L"x", nullptr, 4));

  EXPECT_EQ(toStdWStringOrEmpty(nullptr), L"");
  EXPECT_EQ(toStdWStringOrEmpty(L"text"), L"text");
}

TEST(NameText, ForbiddenCharactersOfFileNames) {
  struct Case {
    std::wstring in, replaced;
  };
  // Only the part between the last separator and the extension is changed. In "/my:dir/na*me.e?t"
  // that is "na*me", so the colon before it and the question mark after it stay.
  const Case cases[] = {
      {L"a*b?c:d\"e<f>g|h.png", L"a_b_c_d_e_f_g_h.png"},
      {L"/my:dir/na*me.e?t", L"/my:dir/na_me.e?t"},  // folders and extension kept
      {L"C:\\Scenes\\shot|1.orvmat", L"C:\\Scenes\\shot_1.orvmat"},
      {L"/x/.hid:den", L"/x/.hid_den"},  // a leading dot starts no extension
      {L"plain", L"plain"},
  };
  for (const Case &c : cases) EXPECT_EQ(replaceForbiddenFileChars(c.in), c.replaced) << c.in;

  // Unlike the replacing function, this one takes a bare name and not a path: separators count as
  // forbidden too, and all nine characters drop out.
  EXPECT_EQ(removeForbiddenFileChars(L"a/b\\c:d*e?f\"g<h>i|j"), L"abcdefghij");
  EXPECT_EQ(removeForbiddenFileChars(L"Brick Wall (2)"), L"Brick Wall (2)");
}

TEST_F(FileUtilsFolder, DesktopFromTheUserDirsFile) {
  const char *savedHome = std::getenv("HOME");
  // Copied because setenv may invalidate the pointer from getenv; afterwards savedHome is only
  // tested for null.
  const std::string home = savedHome ? savedHome : "";
  ::setenv("HOME", root.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

  // Without a user-dirs.dirs file the answer is Desktop below HOME, though no such folder exists
  // here.
  EXPECT_EQ(getDesktopFolder(), utf8ToWide((root / "Desktop").string()));
  fs::create_directories(root / "config");
  std::ofstream(root / "config/user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
      << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  // The second call sees the file written in between, so the desktop folder is not cached as the
  // temporary folder is. $HOME in the entry is expanded, and the download line is passed over.
  EXPECT_EQ(getDesktopFolder(), utf8ToWide((root / "Schreibtisch").string()));

  ::unsetenv("XDG_CONFIG_HOME");
  if (savedHome) ::setenv("HOME", home.c_str(), 1);
}
