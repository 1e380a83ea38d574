// The check of a library file before it is mapped: a real library passes;
// truncated copies, foreign headers and files that are no library are
// refused with the reason.
#include "win32/library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "elfcraft.h"

namespace fs = std::filesystem;

namespace {

// The file of the C library this program runs with: a real shared library.
std::string SystemLibraryPath() {
  // dladdr names the loaded object an address lies in. An empty result means it found none, and
  // SetUp then fails the test.
  Dl_info info{};
  pid_t (*function)() = &::getpid;
  if (dladdr(reinterpret_cast<void *>(function), &info) == 0 || !info.dli_fname) return std::string();
  return info.dli_fname;
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LibraryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvlib_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    real_ = SystemLibraryPath();
    ASSERT_FALSE(real_.empty());
    bytes_ = ReadAll(real_);
    // With more than 4096 bytes, a quarter of the file is at least 1024, so the proportional cuts
    // in the truncation test fall beyond its fixed ones of up to 100 bytes.
    ASSERT_GT(bytes_.size(), 4096u);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Replaces an existing file of that name, so a loop can reuse one name. The string is written by
  // its size, zero bytes included.
  std::string Write(const std::string &name, const std::string &bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  std::string dir_, real_, bytes_;
};

TEST_F(LibraryFile, ARealLibraryAndAWholeCopyPass) {
  // Starts with text in it to show that a passing check clears the reason.
  std::string why = "stale";
  EXPECT_TRUE(Win32::checkLibraryFile(real_.c_str(), why)) << why;
  EXPECT_EQ(why, "");
  EXPECT_TRUE(Win32::checkLibraryFile(Write("whole.so", bytes_).c_str(), why)) << why;
}

TEST_F(LibraryFile, EveryTruncatedCopyIsRefused) {
  // Inside the ELF header, at its end, inside the program headers, through
  // the segments, and one byte short (the section headers cut).
  const std::vector<size_t> lengths = {0, 10, 64, 100, bytes_.size() / 4, bytes_.size() / 2, bytes_.size() - 1};
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    std::string why;
    EXPECT_FALSE(Win32::checkLibraryFile(Write("cut.so", bytes_.substr(0, length)).c_str(), why));
    // Either wording will do, because the place of the cut decides which check notices it first.
    const bool named = why.find("truncated") != std::string::npos || why.find("too short") != std::string::npos;
    EXPECT_TRUE(named) << why;
  }
}

TEST_F(LibraryFile, ASegmentMappedPastTheEndOfTheFileIsRefused) {
  const std::string crafted = elfcraft::WithWritableSegmentPastTheEnd(bytes_);
  ASSERT_FALSE(crafted.empty());
  std::string why;
  EXPECT_FALSE(Win32::checkLibraryFile(Write("bss.so", crafted).c_str(), why));
  EXPECT_NE(why.find("a segment starts at byte"), std::string::npos) << why;
  // The size comes from the crafted bytes, since they are the file being checked, not from the
  // library they were made from.
  EXPECT_NE(why.find("past the file's " + std::to_string(crafted.size()) + " bytes"), std::string::npos) << why;
}

TEST_F(LibraryFile, ForeignHeadersAndOtherFilesAreRefusedWithTheirReason) {
  // Each case changes one byte of a copy of a valid library, so the refusal can only come from
  // that field. In an ELF header, offset 4 is the class and 5 the byte order, each 1 or 2 and
  // swapped here; 16 begins the file type and 18 the machine. The XOR with a non-zero value
  // guarantees a different machine byte.
  auto patched = [&](size_t offset, char value) {
    std::string copy = bytes_;
    copy[offset] = value;
    return copy;
  };
  struct Case {
    std::string what;
    std::string path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"text", Write("text.so", std::string(200, 'x')), "not an ELF file"},
      {"other class", Write("class.so", patched(4, char(bytes_[4] == 2 ? 1 : 2))), "another kind of machine"},
      {"other byte order", Write("order.so", patched(5, char(bytes_[5] == 1 ? 2 : 1))), "another kind of machine"},
      {"other machine", Write("machine.so", patched(18, char(bytes_[18] ^ 0x7f))), "another kind of machine"},
      {"executable", Write("exec.so", patched(16, 2)), "not a shared library"},
      {"folder", dir_, "not a regular file"},
      {"missing", dir_ + "/missing.so", "cannot open it"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_FALSE(Win32::checkLibraryFile(c.path.c_str(), why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
  std::string why;
  // No path at all must be refused as well, without a crash on null; the wording of the reason is
  // left open.
  EXPECT_FALSE(Win32::checkLibraryFile(nullptr, why));
  EXPECT_FALSE(Win32::checkLibraryFile("", why));
}

}  // namespace
