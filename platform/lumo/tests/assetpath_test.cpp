// Asset path resolution: separators, the asset folders, buffers too small
// for a resolved path, names that try to leave a folder.
#include "lumo/assetpath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lumo/progress.h"

using namespace LmUtils;

namespace {

class Warnings : public BasicProgressCallback {
 public:
  std::string last;
  int count = 0;

 protected:
  void onText(int, const char *text) override {
    last = text;
    ++count;
  }
};

std::string makeTempDir() {
  char tmpl[] = "/tmp/lumo_assetpath_XXXXXX";
  char *d = mkdtemp(tmpl);
  return d ? d : "";
}

void touch(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  std::fclose(f);
}

}  // namespace

TEST(AssetPath, ResolvesInPlaceThroughTheAssetFolders) {
  std::string dir = makeTempDir(), other = makeTempDir();
  ASSERT_FALSE(dir.empty());
  touch(dir + "/tex.png");
  touch(other + "/tex.png");
  Warnings w;
  char buf[512];
  // An existing file (written with Windows separators) stays.
  std::string win = dir + "/tex.png";
  for (char &c : win)
    if (c == '/') c = '\\';
  std::snprintf(buf, sizeof buf, "%s", win.c_str());
  EXPECT_EQ(checkAssetPath(buf, int(sizeof buf), &w), 1);
  EXPECT_EQ(std::string(buf), dir + "/tex.png");
  // A path from another machine: its file name in the first asset folder
  // that has it.
  clearAssetSearchPaths();
  addAssetSearchPath(other.c_str());
  addAssetSearchPath(dir.c_str());
  std::snprintf(buf, sizeof buf, "C:\\Users\\someone\\maps\\tex.png");
  EXPECT_EQ(checkAssetPath(buf, int(sizeof buf), &w), 1);
  EXPECT_EQ(std::string(buf), other + "/tex.png");
  EXPECT_EQ(w.count, 0);
  // Not found: a warning, the path as it was (separators converted).
  std::snprintf(buf, sizeof buf, "D:\\nothing\\missing.png");
  EXPECT_EQ(checkAssetPath(buf, int(sizeof buf), &w), 0);
  EXPECT_STREQ(buf, "D:/nothing/missing.png");
  EXPECT_EQ(w.count, 1);
  EXPECT_NE(w.last.find("missing.png"), std::string::npos);
  // A resolved path that does not fit the buffer is not written.
  char small[12];
  std::snprintf(small, sizeof small, "x/tex.png");
  EXPECT_EQ(checkAssetPath(small, int(sizeof small), nullptr), 0);
  EXPECT_STREQ(small, "x/tex.png");
  // Names that would leave the folder are not looked up.
  std::snprintf(buf, sizeof buf, "..");
  EXPECT_EQ(checkAssetPath(buf, int(sizeof buf), nullptr), 0);
  // Empty input, no buffer.
  buf[0] = '\0';
  EXPECT_EQ(checkAssetPath(buf, int(sizeof buf), &w), 0);
  EXPECT_EQ(w.count, 1);
  EXPECT_EQ(checkAssetPath(nullptr, 10, &w), 0);
  clearAssetSearchPaths();
  std::remove((dir + "/tex.png").c_str());
  std::remove((other + "/tex.png").c_str());
  rmdir(dir.c_str());
  rmdir(other.c_str());
}
