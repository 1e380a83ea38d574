// The file manager: ASCII paths pass through, other files are copied into
// the common folder's Temp folder under ASCII names and deleted by Clear.
#include "core/filemanager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/textutils.h"

namespace fs = std::filesystem;
using namespace TavLumoCore;

namespace {

// Gives each test a folder of its own and a registry file whose common_dir lies inside it, so the
// manager's copies land below dir and go when TearDown removes the tree.
class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/filemanager_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    const fs::path registry = dir / "registry.ini";
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // ORVANE_REGISTRY points to it. The value ends in a doubled backslash, the escaped form of
    // one.
    std::ofstream(registry) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\n\"common_dir\"=\"" << (dir / "common").string()
                            << "\\\\\"\n";
    ::setenv("ORVANE_REGISTRY", registry.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ORVANE_REGISTRY");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::wstring make(const std::string &name, const std::string &content) {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << content;
    return utf8ToWide((dir / name).string());
  }
  // A missing file reads as empty text, so comparing with non-empty content also proves that the
  // file exists.
  static std::string contentOf(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Only builds the path; a test that needs the folder beforehand has to create it.
  fs::path temp() const { return dir / "common" / "Temp"; }

  fs::path dir;
};

}  // namespace

TEST_F(FileManagerTest, AsciiPathsPassThrough) {
  const std::wstring plain = make("maps/wood.png", "wood");
  LumoFileManager manager;
  // With false the manager only looks up, so this must come before the call with true that
  // registers the path.
  EXPECT_EQ(manager.getPath(plain, false), "");
  EXPECT_EQ(manager.getPath(plain, true), wideToUtf8(plain));
  EXPECT_EQ(manager.getPath(L"C:\\Maps\\Wood.PNG", true), "C:\\Maps\\Wood.PNG");   // need not exist
  EXPECT_EQ(manager.getPath(L"c:\\maps\\wood.png", false), "C:\\Maps\\Wood.PNG");  // found without case
  manager.Clear();
  // Clear forgets the entry but leaves this file, because it is the source itself and not a copy.
  EXPECT_EQ(contentOf(wideToUtf8(plain)), "wood");  // never deleted
  EXPECT_TRUE(manager.getEntries().empty());
  EXPECT_FALSE(fs::exists(temp() / "wood.png"));
}

TEST_F(FileManagerTest, OtherPathsGetTemporaryCopies) {
  const std::wstring first = make("one/bois\u00e9.png", "first");
  const std::wstring second = make("two/bois\u00e9.png", "second");
  LumoFileManager manager;
  const std::string copy1 = manager.getPath(first, true);
  EXPECT_EQ(copy1, (temp() / "bois_.png").string());
  EXPECT_EQ(contentOf(copy1), "first");
  // Both sources reduce to bois_.png, and the first copy holds that name, so the second gets a 1
  // before the extension.
  const std::string copy2 = manager.getPath(second, true);
  EXPECT_EQ(copy2, (temp() / "bois_1.png").string());  // the extension stays last
  EXPECT_EQ(contentOf(copy2), "second");
  EXPECT_EQ(manager.getPath(first, true), copy1);  // registered once

  manager.Clear();
  EXPECT_FALSE(fs::exists(copy1));
  EXPECT_FALSE(fs::exists(copy2));
  EXPECT_EQ(contentOf(wideToUtf8(first)), "first");
}

TEST_F(FileManagerTest, FailedCopiesRegisterNothing) {
  LumoFileManager manager;
  const std::wstring missing = utf8ToWide((dir / "gone" / "caf\u00e9.png").string());
  EXPECT_EQ(manager.copyToTemp(missing), "");
  EXPECT_FALSE(manager.registerFile(missing));
  EXPECT_EQ(manager.getPath(missing, true), "");
  EXPECT_TRUE(manager.getEntries().empty());
  // Whether the failed copy made the Temp folder is left open; it just may not leave a file there.
  EXPECT_TRUE(!fs::exists(temp()) || fs::is_empty(temp()));

  // A name already taken in the Temp folder is never written through.
  const std::wstring source = make("src/na\u00efve.txt", "new");
  fs::create_directories(temp());
  std::ofstream(temp() / "na_ve.txt") << "old";
  const std::string path = manager.tempPathFor(source);
  EXPECT_EQ(path, (temp() / "na_ve1.txt").string());
  // The same path comes back, so asking tempPathFor beforehand neither created nor reserved the
  // name.
  EXPECT_EQ(manager.copyToTemp(source), path);
  EXPECT_EQ(contentOf((temp() / "na_ve.txt").string()), "old");
}
