// The maker's common folder from the registry file named by ORVANE_REGISTRY,
// the fallback folder and the debug lines.
#include "core/commonfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/textutils.h"
#include "unprivileged.h"

namespace fs = std::filesystem;
using namespace TavLumoCore;

namespace {

// Looks up the common folder with its inputs moved into a temporary directory that each case gets
// for itself. SetUp points the registry file and the data home there through environment variables
// and turns the debug lines on. A case writes registry text, then calls read(), which runs the
// lookup under stderr capture and hands back both the folder and the text. The expected fallback
// is built from the same directory, so it follows whatever SetUp made.
class CommonFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X's, so this has to be a writable array.
    char pattern[] = "/tmp/commonfolder_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    registryFile = dir / "registry.ini";
    ::setenv("ORVANE_REGISTRY", registryFile.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("ORVANE_DEBUG", "1", 1);
  }
  void TearDown() override {
    ::unsetenv("ORVANE_DEBUG");
    // With an error code, a removal that fails does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // lookup. Opening truncates, so a second call replaces the earlier registry.
  void writeRegistry(const std::string &text) { std::ofstream(registryFile) << text; }
  std::wstring fallback() const { return utf8ToWide((dir / "data" / "orvane").string()); }

  // The common folder and the debug text written while reading it.
  std::wstring read(std::string &log) {
    ::testing::internal::CaptureStderr();
    std::wstring folder = GetOrvaneCommonFolder();
    log = ::testing::internal::GetCapturedStderr();
    return folder;
  }

  fs::path dir, registryFile;
};

}  // namespace

TEST_F(CommonFolder, ValueIsAnsweredUnchanged) {
  writeRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\n\"common_dir\"=\"/srv/orvane common/\"\n");
  std::string log;
  EXPECT_EQ(read(log), L"/srv/orvane common/");  // the trailing separator stays
  EXPECT_EQ(log, "");

  // Key and value names compare without case, as on Windows; the text is UTF-8.
  writeRegistry("[hkey_local_machine\\software\\ORVANE]\n\"Common_Dir\"=\"/d\xc3\xa9p\xc3\xb4t\"\n");
  EXPECT_EQ(read(log), L"/d\u00e9p\u00f4t");
}

TEST_F(CommonFolder, MissingEntriesFallBackWithTheirDebugLine) {
  struct Case {
    const char *registry;  // null: no registry file at all
    std::string line;
  };
  const std::string prefix = "[TavLumoCore::GetOrvaneCommonFolder] - ";
  const Case cases[] = {
      {nullptr, prefix + "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane does not exist!\n"},
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"common_dir\"=\"/x\"\n",
       prefix + "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane does not exist!\n"},
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\n\"MatEd_cx\"=dword:00000320\n",
       prefix + "KEY_LOCAL_MACHINE\\SOFTWARE\\Orvane does not have \"common_dir\" as a key\n"},
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\n\"common_dir\"=dword:00000001\n",
       prefix + "Failed to query \"common_dir\" key for its value\n"},
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\n\"common_dir\"=\"\"\n",
       prefix + "Failed to query \"common_dir\" key for its value\n"},
  };
  for (const Case &c : cases) {
    // Each entry starts without a file, so the null entry really has none. Removing a file that is
    // not there is no error.
    fs::remove(registryFile);
    if (c.registry) writeRegistry(c.registry);
    std::string log;
    EXPECT_EQ(read(log), fallback()) << (c.registry ? c.registry : "(no file)");
    EXPECT_EQ(log, c.line);
  }
}

TEST_F(CommonFolder, UnreadableRegistryFallsBack) {
  writeRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\n\"common_dir\"=\"/x\"\n");
  fs::permissions(registryFile, fs::perms::none);
  // Root reads every file: the lookup runs as an unprivileged user.
  ASSERT_TRUE(LumoTest::giveToUnprivileged(dir.string()));
  std::string answer;
  // The answer carries the verdict first and the log after it: "fallback" and its newline are the
  // 9 characters compared below.
  ASSERT_TRUE(LumoTest::runUnprivileged(
      [&] {
        std::string log;
        const std::wstring folder = read(log);
        return (folder == fallback() ? "fallback\n" : "other\n") + log;
      },
      answer));
  EXPECT_EQ(answer.substr(0, 9), "fallback\n");
  EXPECT_NE(answer.find("can not be opened in read-only mode!"), std::string::npos) << answer;
}

TEST_F(CommonFolder, FallbackFollowsTheDataHome) {
  const char *savedHome = std::getenv("HOME");
  // Copied at once, because a later setenv may invalidate the pointer from getenv.
  const std::string home = savedHome ? savedHome : "";
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", dir.c_str(), 1);
  std::string log;
  EXPECT_EQ(read(log), utf8ToWide((dir / ".local/share/orvane").string()));
  // A relative data home is not used.
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(read(log), utf8ToWide((dir / ".local/share/orvane").string()));
  if (savedHome) ::setenv("HOME", home.c_str(), 1);
}
