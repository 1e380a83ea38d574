/*
 * Exercises whole-file replacement in a real folder under /tmp, checking the content after a save,
 * the permission bits and whether other names are left beside the target. The fixture gives each
 * test a folder of its own and a target path where nothing exists yet; tests that need an old
 * version write it with spit. Saves go either through replaceFileContents in one call or through
 * an AtomicFile, where create comes first, then the writing, then commit. Leaving the scope
 * without a commit must drop the temporary file.
 */
#include "win32/atomicfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

// lstat reports on the entry itself, so a link would show its own mode and not that of its target.
// The mask drops the file type bits.
mode_t modeOf(const fs::path &p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Names in the folder other than the ones given.
std::vector<std::string> strays(const fs::path &dir, std::initializer_list<std::string> known) {
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
  }
  return out;
}

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so this must be a writable array, and it holds
    // the real name only after the call.
    char pattern[] = "/tmp/atomicfile_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    target = dir / "scene.bin";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir, target;
};

TEST_F(AtomicFile, ReplacesContentKeepingTheModeAndLeavesNothingElse) {
  // The umask can only be read by setting it, so it is put back at once. With a mask of 022 a new
  // file is expected to get 0666 & ~022 = 0644.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct Case {
    int existingMode;  // -1: no file yet
    mode_t expected;
  };
  const Case cases[] = {{-1, mode_t(0666 & ~mask)}, {0600, 0600}, {0640, 0640}, {0755, 0755}};
  for (const Case &c : cases) {
    fs::remove(target);
    if (c.existingMode >= 0) {
      spit(target, "old content that is longer than the new one");
      // The mode is set explicitly because the stream creates the file with whatever the umask
      // leaves, which could never be 0755.
      ASSERT_EQ(::chmod(target.c_str(), mode_t(c.existingMode)), 0);
    }
    ASSERT_EQ(Win32::replaceFileContents(target.string(), "new", 3), 0);
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(modeOf(target), c.expected) << "existing mode " << std::oct << c.existingMode;
    EXPECT_TRUE(strays(dir, {"scene.bin"}).empty());
  }
}

TEST_F(AtomicFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
  spit(target, "precious");
  // A write that fails half-way (the file size limit stands in for a full disk).
  {
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = 4096;
    // Crossing the limit raises SIGXFSZ, which ends the process by default; with the signal
    // ignored, the write fails with EFBIG instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string big(100000, 'x');
    const int err = Win32::replaceFileContents(target.string(), big.data(), big.size());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(err, EFBIG);
  }
  // A writer that gives up before committing.
  {
    Win32::AtomicFile file;
    ASSERT_EQ(file.create(target.string()), 0);
    ASSERT_EQ(file.write("partial", 7), 0);
    // Shows that the temporary file did exist, so the check for strays below proves that the end
    // of the scope removed it.
    EXPECT_TRUE(fs::exists(file.tempPath()));
  }
  EXPECT_EQ(slurp(target), "precious");
  EXPECT_TRUE(strays(dir, {"scene.bin"}).empty());

  // Places that cannot be written.
  fs::create_directory(dir / "folder");
  EXPECT_EQ(Win32::replaceFileContents((dir / "folder").string(), "x", 1), EISDIR);
  EXPECT_EQ(Win32::replaceFileContents((dir / "missing" / "f").string(), "x", 1), ENOENT);
  EXPECT_EQ(Win32::replaceFileContents("", "x", 1), EINVAL);
  EXPECT_TRUE(strays(dir, {"scene.bin", "folder"}).empty());
}

TEST_F(AtomicFile, PlantedLinksAreNeverWrittenThrough) {
  const fs::path victim = dir / "victim";
  spit(victim, "untouched");
  // Links at the fixed and process-numbered names earlier savers used, and a
  // link at the target itself: the target's link is replaced, not followed.
  for (const std::string &suffix : {std::string(".tmp~"), std::string(".tmp"), ".tmp." + std::to_string(::getpid())})
    fs::create_symlink(victim, target.string() + suffix);
  fs::create_symlink(victim, target);
  ASSERT_EQ(Win32::replaceFileContents(target.string(), "saved", 5), 0);
  EXPECT_EQ(slurp(victim), "untouched");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(slurp(target), "saved");
}

TEST_F(AtomicFile, ConcurrentSavesOfOneTargetEachLeaveACompleteFile) {
  // Different letters and lengths make a mixture visible: 200000 b's written over the longer text,
  // for example, would leave a tail of a's.
  const std::string a(300000, 'a'), b(200000, 'b');
  for (int round = 0; round < 20; ++round) {
    int errA = -1, errB = -1;
    std::thread ta([&] { errA = Win32::replaceFileContents(target.string(), a.data(), a.size()); });
    std::thread tb([&] { errB = Win32::replaceFileContents(target.string(), b.data(), b.size()); });
    ta.join();
    tb.join();
    ASSERT_EQ(errA, 0);
    ASSERT_EQ(errB, 0);
    const std::string got = slurp(target);
    ASSERT_TRUE(got == a || got == b) << "round " << round << ": " << got.size() << " bytes";
  }
  EXPECT_TRUE(strays(dir, {"scene.bin"}).empty());
}

TEST_F(AtomicFile, StreamAndByNameFormsCommitWhatWasWritten) {
  {
    Win32::AtomicFile file;
    ASSERT_EQ(file.create(target.string()), 0);
    FILE *f = file.stream();
    ASSERT_NE(f, nullptr);
    std::fputs("through stdio", f);
    ASSERT_EQ(file.commit(), 0);
  }
  EXPECT_EQ(slurp(target), "through stdio");
  {
    // A library that opens the file by name.
    Win32::AtomicFile file;
    ASSERT_EQ(file.create(target.string()), 0);
    // From here the temporary file is known only by its path; commit must publish what was written
    // under that name.
    ASSERT_EQ(file.closeFile(), 0);
    EXPECT_EQ(file.handle(), Win32::kInvalidHandle);
    spit(file.tempPath(), "by name");
    EXPECT_EQ(slurp(target), "through stdio");  // nothing shows before the commit
    ASSERT_EQ(file.commit(), 0);
  }
  EXPECT_EQ(slurp(target), "by name");
  EXPECT_TRUE(strays(dir, {"scene.bin"}).empty());
}

}  // namespace
