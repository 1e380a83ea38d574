/*
 * Drives the registry through its public calls against a real file, checking both the answers and
 * the exact text left on disk. The fixture only chooses a path in a fresh folder; the file appears
 * when a test writes it or when the first successful set or createKey saves it. Queries and
 * changes load the file anew and the object holds only the path, so a test may rewrite the file
 * under a live Registry and the next call sees the new text.
 */
#include "win32/registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "unprivileged.h"

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvreg_XXXXXX";
    dir_ = mkdtemp(tmpl);
    // The sub folder does not exist yet, so a first save must also create the parent folder.
    path_ = dir_ + "/sub/registry.ini";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void write(const std::string &text) {
    std::filesystem::create_directories(dir_ + "/sub");
    std::ofstream(path_, std::ios::binary) << text;
  }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  mode_t mode() const {
    struct stat st {};
    ::stat(path_.c_str(), &st);
    return st.st_mode & 07777;
  }
  std::string dir_, path_;
};

const char *kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane";

TEST_F(RegistryTest, TypedValuesRoundTripAndSurviveReopen) {
  Win32::Registry reg(path_);
  EXPECT_FALSE(reg.keyExists(kKey));
  // The quotes, backslash and line feed are escaped so that the value stays on one line; the two
  // bytes above 0x7f are written as they are.
  ASSERT_TRUE(reg.setString(kKey, "common_dir", "C:\\Orvane \"common\"\n\xc3\xa9"));
  ASSERT_TRUE(reg.setDword(kKey, "MatEd_cx", 0x320));
  ASSERT_TRUE(reg.setBinary(kKey, "blob", {0x00, 0x7f, 0xff}));
  // Saved as a bare "hex:", which reads back as a binary value of no bytes and not as a missing
  // one.
  ASSERT_TRUE(reg.setBinary(kKey, "empty", {}));

  // A second object on the same path shows that the values come from the file.
  Win32::Registry again(path_);
  std::string s;
  uint32_t d = 0;
  std::vector<uint8_t> b;
  ASSERT_TRUE(again.queryString(kKey, "common_dir", s));
  EXPECT_EQ(s, "C:\\Orvane \"common\"\n\xc3\xa9");
  ASSERT_TRUE(again.queryDword(kKey, "MatEd_cx", d));
  EXPECT_EQ(d, 0x320u);
  ASSERT_TRUE(again.queryBinary(kKey, "blob", b));
  EXPECT_EQ(b, (std::vector<uint8_t>{0x00, 0x7f, 0xff}));
  ASSERT_TRUE(again.queryBinary(kKey, "empty", b));
  EXPECT_TRUE(b.empty());
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndTypesAreChecked) {
  Win32::Registry reg(path_);
  ASSERT_TRUE(reg.setDword(kKey, "TexEd_cx", 7));
  uint32_t d = 0;
  std::string s;
  EXPECT_TRUE(reg.queryDword("hkey_local_machine\\software\\ORVANE", "texed_CX", d));
  EXPECT_EQ(d, 7u);
  EXPECT_FALSE(reg.queryString(kKey, "TexEd_cx", s));  // wrong type
  EXPECT_FALSE(reg.queryDword(kKey, "missing", d));
  EXPECT_FALSE(reg.queryDword("HKEY_CURRENT_USER\\Nothing", "x", d));
  // Overwriting keeps one value.
  ASSERT_TRUE(reg.setDword(kKey, "TEXED_CX", 9));
  EXPECT_TRUE(reg.queryDword(kKey, "TexEd_cx", d));
  EXPECT_EQ(d, 9u);
  // The overwrite above changed the existing line and kept its spelling. One delete is therefore
  // enough; had a second line been added, the next query would still find it.
  EXPECT_TRUE(reg.deleteValue(kKey, "texed_cx"));
  EXPECT_FALSE(reg.queryDword(kKey, "TexEd_cx", d));
  // Deleting the last value removes only its own line, so the section header stays and the key
  // still exists.
  EXPECT_TRUE(reg.keyExists(kKey));
}

TEST_F(RegistryTest, ReadsHandWrittenFileAndSkipsBrokenLines) {
  Win32::Registry reg(path_);
  // Called for its side effect: saving creates the sub folder, which the stream below would not
  // do. The stream then truncates the file, so key X is gone.
  ASSERT_TRUE(reg.createKey("X"));
  {
    std::ofstream out(path_);
    out << "; hand written\n"
        << "stray=line before any key\n"
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\n"
        << "common_dir=/srv/orvane\n"
        << "\"n\"=dword:zz\n"
        << "\"h\"=hex:01,1ff\n"
        << "\"ok\"=hex:0a, 0b\n";
  }
  std::string s;
  uint32_t d;
  std::vector<uint8_t> b;
  EXPECT_TRUE(reg.queryString(kKey, "common_dir", s));
  EXPECT_EQ(s, "/srv/orvane");
  // A line whose value does not parse is no entry, so the query fails instead of returning zero or
  // a part. In "hex:01,1ff" the item 1ff has more than two digits, and the whole value is dropped,
  // 01 included.
  EXPECT_FALSE(reg.queryDword(kKey, "n", d));
  EXPECT_FALSE(reg.queryBinary(kKey, "h", b));
  EXPECT_TRUE(reg.queryBinary(kKey, "ok", b));
  EXPECT_EQ(b, (std::vector<uint8_t>{0x0a, 0x0b}));
}

TEST_F(RegistryTest, DefaultPathFollowsEnvironment) {
  setenv("ORVANE_REGISTRY", "/tmp/some/reg.ini", 1);
  EXPECT_EQ(Win32::Registry::defaultPath(), "/tmp/some/reg.ini");
  // This variable is looked at first and used as the whole path, so it must go before
  // XDG_CONFIG_HOME can count. That one names only a folder, to which "/orvane/registry.ini" is
  // added.
  unsetenv("ORVANE_REGISTRY");
  setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(Win32::Registry::defaultPath(), "/tmp/cfg/orvane/registry.ini");
}

TEST_F(RegistryTest, UnwritableFileReportsFailure) {
  // Nothing can be created under /proc. Loading merely finds the file missing, which set accepts,
  // so the failure reported here comes from the save.
  Win32::Registry reg("/proc/no/such/place/registry.ini");
  EXPECT_FALSE(reg.setDword("K", "v", 1));
}

TEST_F(RegistryTest, FileThatCannotBeReadIsNeverReplaced) {
  const std::string text = "; settings\n[K]\n\"a\"=dword:00000001\n";
  // Not readable for the user: the registry runs as an unprivileged user,
  // since root reads every file.
  write(text);
  ASSERT_TRUE(LumoTest::giveToUnprivileged(dir_));
  ASSERT_TRUE(LumoTest::giveToUnprivileged(dir_ + "/sub"));
  ASSERT_TRUE(LumoTest::giveToUnprivileged(path_));
  // Write permission without read: it is the failed load that must stop the changes.
  ASSERT_EQ(::chmod(path_.c_str(), 0200), 0);
  std::string answers;
  ASSERT_TRUE(LumoTest::runUnprivileged(
      [&] {
        // If the file can be read after all, the refusals below would prove nothing, so the test
        // fails with an answer that says why.
        if (::access(path_.c_str(), R_OK) == 0) return std::string("readable");
        Win32::Registry reg(path_);
        uint32_t d = 0;
        std::string r;
        // Each refused call adds a dash and each accepted one its name, so a wrong answer shows
        // which call went through.
        r += reg.setDword("K", "b", 2) ? "set " : "-";
        r += reg.createKey("L") ? "create " : "-";
        r += reg.deleteValue("K", "a") ? "delete " : "-";
        r += reg.keyExists("K") || reg.queryDword("K", "a", d) ? "found" : "-";
        return r;
      },
      answers));
  EXPECT_EQ(answers, "----");
  EXPECT_EQ(read(), text);
  EXPECT_EQ(mode(), 0200u);

  // A file with NUL bytes is no registry file of ours.
  const std::string binary("[K]\n\"a\"=dword:00000001\n\0\x01\x02", 27);
  // The text was built with an explicit length, as construction from a plain literal would stop at
  // the first NUL. Its [K] section is well formed, so the refusal is due to the NUL bytes alone.
  write(binary);
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  Win32::Registry reg(path_);
  EXPECT_FALSE(reg.setDword("K", "b", 2));
  EXPECT_EQ(read(), binary);
}

TEST_F(RegistryTest, RewriteKeepsCommentsUnknownLinesAndMode) {
  write("; written by hand\n"
        "stray line before any key\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\n"
        "# the shared folder\n"
        "common_dir=/srv/orvane\n"
        "\"n\"=dword:zz\n"
        "\"keep\"=dword:00000001\n"
        "\n"
        "; next key\n"
        "[Other]\n"
        "\"x\"=hex:01\n");
  ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
  // A link at the temporary name earlier versions used is not written through.
  const std::string victim = dir_ + "/victim";
  std::ofstream(victim) << "untouched";
  ASSERT_EQ(::symlink(victim.c_str(), (path_ + ".tmp." + std::to_string(::getpid())).c_str()), 0);
  Win32::Registry reg(path_);
  ASSERT_TRUE(reg.setDword("hkey_local_machine\\software\\orvane", "KEEP", 7));
  // Goes in after the last line of the section that is neither blank nor a comment, here "keep",
  // so the blank line and "; next key" stay with the section that follows.
  ASSERT_TRUE(reg.setString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane", "added", "v"));
  ASSERT_TRUE(reg.deleteValue("Other", "x"));
  // No such key exists, so its section is appended, with a blank line before it because the file
  // ends in "[Other]".
  ASSERT_TRUE(reg.setDword("New", "d", 3));
  EXPECT_EQ(read(),
            "; written by hand\n"
            "stray line before any key\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\n"
            "# the shared folder\n"
            "common_dir=/srv/orvane\n"
            "\"n\"=dword:zz\n"
            "\"keep\"=dword:00000007\n"
            "\"added\"=\"v\"\n"
            "\n"
            "; next key\n"
            "[Other]\n"
            "\n"
            "[New]\n"
            "\"d\"=dword:00000003\n");
  EXPECT_EQ(mode(), 0600u);
  std::ifstream in(victim);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "untouched");
}

TEST_F(RegistryTest, DwordsThatDoNotFitAreRefused) {
  struct Case {
    const char *text;
    bool valid;
    uint32_t value;
  };
  // The value is limited, not the number of digits: 100000000 is 2^32, one more than fits, while
  // ten digits that amount to 1 pass. Signs and the x of 0x are not hex digits. Blanks around the
  // digits are trimmed, and 2a gives 2 * 16 + 10 = 42.
  const Case cases[] = {
      {"dword:100000000", false, 0}, {"dword:ffffffffffffffff", false, 0}, {"dword:-1", false, 0},
      {"dword:+1", false, 0},        {"dword:0x10", false, 0},             {"dword:ffffffff", true, 0xffffffffu},
      {"dword:0000000001", true, 1}, {"dword: 2a ", true, 42},
  };
  Win32::Registry reg(path_);
  for (const Case &c : cases) {
    write(std::string("[K]\n\"v\"=") + c.text + "\n");
    uint32_t d = 12345;
    EXPECT_EQ(reg.queryDword("K", "v", d), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(d, c.value) << c.text;
    }
  }
}

TEST_F(RegistryTest, NamesAreEscapedSoTheyCannotInjectKeys) {
  const std::string names[] = {
      "K\n[Injected]",       "K\r\n[Injected]\n\"x\"=dword:1", "\"quoted\"", " padded ", "tab\tand\x01",
      "HKEY_CURRENT_USER\\Software\\A\\b",
  };
  Win32::Registry reg(path_);
  for (const std::string &name : names) {
    // Uses the name as key, as part of the value name and as value, which covers each place where
    // text is written. Unescaped, the line feed in "K\n[Injected]" would start a new line that
    // reads as a section header.
    ASSERT_TRUE(reg.setString(name, name + "\n[Injected]", name)) << name;
  }
  EXPECT_FALSE(reg.keyExists("Injected"));
  for (const std::string &name : names) {
    std::string s;
    // Reading back equal needs the quoted form of a key too: between plain brackets " padded "
    // would lose its blanks to trimming, and "\"quoted\"" its own quotes.
    EXPECT_TRUE(reg.queryString(name, name + "\n[Injected]", s)) << name;
    EXPECT_EQ(s, name);
  }
  // Key paths keep their backslashes as they stand.
  EXPECT_NE(read().find("\n[HKEY_CURRENT_USER\\Software\\A\\b]\n"), std::string::npos);
}

}  // namespace
