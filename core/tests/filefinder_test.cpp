// FileFinder and findFileInTree over temporary folder trees: list rules,
// depth limit, first-folder-wins, matching without case and link loops.
#include "core/filefinder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/textutils.h"

namespace fs = std::filesystem;
using namespace TavLumoCore;

namespace {

class FileFinderTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/filefinder_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Creates the file (and its folders) below the root; its wide path.
  std::wstring makeFile(const std::string &relative) {
    const fs::path path = root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << relative;
    return path.wstring();
  }
  std::wstring folder(const std::string &relative) const {
    const fs::path path = root / relative;
    fs::create_directories(path);
    return path.wstring();
  }
  // Folder chain d1/d2/.../dN.
  static std::string chain(int levels) {
    std::string path;
    for (int i = 1; i <= levels; ++i) path += "d" + std::to_string(i) + "/";
    return path;
  }

  fs::path root;
};

}  // namespace

TEST(FileFinder, SearchListIgnoresCaseAndKeepsOrder) {
  FileFinder finder;
  finder.addSearchPath(L"/data/Maps");
  finder.addSearchPath(L"/data/IES");
  finder.addSearchPath(L"/DATA/maps");  // same folder without case: list unchanged
  EXPECT_EQ(finder.getSearchPaths(), (std::vector<std::wstring>{L"/data/Maps", L"/data/IES"}));

  finder.removeSearchPath(L"/data/ies");
  EXPECT_EQ(finder.getSearchPaths(), std::vector<std::wstring>{L"/data/Maps"});
  finder.removeSearchPath(L"/not/listed");
  EXPECT_EQ(finder.getSearchPaths().size(), 1u);

  finder.addSearchPath(L"/b");
  finder.clearSearchPaths();
  EXPECT_TRUE(finder.getSearchPaths().empty());
}

TEST(FileFinder, ProcessWideFinderIsOneObject) { EXPECT_EQ(&getFileFinder(), &getFileFinder()); }

TEST_F(FileFinderTree, NameThatExistsIsAnsweredItself) {
  const std::wstring file = makeFile("maps/wood.jpg");
  FileFinder finder;
  EXPECT_EQ(finder.findFile(file), file);

  // Separators of a Windows document are accepted; the answer uses '/'.
  std::wstring backslashed = file;
  for (wchar_t &c : backslashed) c = c == L'/' ? L'\\' : c;
  EXPECT_EQ(finder.findFile(L"/" + backslashed.substr(1)), file);
  EXPECT_EQ(finder.findFile(L""), L"");
}

TEST_F(FileFinderTree, FilePartIsFoundBelowASearchFolder) {
  const std::wstring file = makeFile("assets/a/b/c/brick.png");
  FileFinder finder;
  finder.addSearchPath(folder("assets"));
  // The stored folders do not exist here; only the file part is looked for.
  EXPECT_EQ(finder.findFile(L"C:\\Projects\\House\\brick.png"), file);
  EXPECT_EQ(finder.findFile(L"/gone/away/brick.png"), file);
  EXPECT_EQ(finder.findFile(L"brick.png"), file);
  EXPECT_EQ(finder.findFile(L"missing.png"), L"");
  // Hidden folders are searched too.
  const std::wstring hidden = makeFile("assets/.cache/glow.ies");
  EXPECT_EQ(finder.findFile(L"lights\\glow.ies"), hidden);
}

TEST_F(FileFinderTree, DepthLimitIsEightLevelsBelowTheFolder) {
  const std::wstring eight = makeFile("deep/" + chain(8) + "eight.png");
  const std::wstring nine = makeFile("deep/" + chain(9) + "nine.png");
  const std::wstring ten = makeFile("deep/" + chain(10) + "ten.png");
  FileFinder finder;
  finder.addSearchPath(folder("deep"));

  EXPECT_EQ(finder.findFile(L"eight.png"), eight);
  EXPECT_EQ(finder.findFile(L"nine.png"), L"");
  EXPECT_EQ(finder.findFile(L"ten.png"), L"");

  const std::wstring deep = folder("deep");
  EXPECT_EQ(findFileInTree(L"ten.png", deep, -1), ten);
  EXPECT_EQ(findFileInTree(L"ten.png", deep, 10), ten);
  EXPECT_EQ(findFileInTree(L"ten.png", deep, 9), L"");
  EXPECT_EQ(findFileInTree(L"nine.png", deep, 9), nine);
  // Depth 0 searches the folder itself only.
  const std::wstring top = makeFile("deep/top.png");
  EXPECT_EQ(findFileInTree(L"top.png", deep, 0), top);
  EXPECT_EQ(findFileInTree(L"eight.png", deep, 0), L"");
}

TEST_F(FileFinderTree, FirstSearchFolderWins) {
  const std::wstring first = makeFile("one/sub/sky.hdr");
  const std::wstring second = makeFile("two/sky.hdr");
  FileFinder finder;
  finder.addSearchPath(folder("one"));
  finder.addSearchPath(folder("two"));
  // The first folder's copy, though the second folder's lies shallower.
  EXPECT_EQ(finder.findFile(L"sky.hdr"), first);

  finder.removeSearchPath(folder("one"));
  EXPECT_EQ(finder.findFile(L"sky.hdr"), second);

  // A missing search folder is passed over.
  FileFinder withGap;
  withGap.addSearchPath((root / "nowhere").wstring());
  withGap.addSearchPath(folder("two"));
  EXPECT_EQ(withGap.findFile(L"sky.hdr"), second);
}

TEST_F(FileFinderTree, FileInFolderBeatsSubfoldersAndSubfoldersGoInNameOrder) {
  const std::wstring direct = makeFile("tree/zz.png");
  makeFile("tree/a/zz.png");
  FileFinder finder;
  finder.addSearchPath(folder("tree"));
  EXPECT_EQ(finder.findFile(L"zz.png"), direct);

  // Without case "b" comes before "C" (by bytes it would be the other way).
  folder("order/a");
  const std::wstring inB = makeFile("order/b/tile.png");
  makeFile("order/C/tile.png");
  EXPECT_EQ(findFileInTree(L"tile.png", folder("order"), -1), inB);
}

TEST_F(FileFinderTree, NamesMatchWithoutCaseAndExactMatchWins) {
  const std::wstring lower = makeFile("case/sub/wood.jpg");
  FileFinder finder;
  finder.addSearchPath(folder("case"));
  // A document made on Windows may spell the name in any case.
  EXPECT_EQ(finder.findFile(L"TEXTURES\\Wood.JPG"), lower);

  const std::wstring upper = makeFile("both/Stone.png");
  const std::wstring exact = makeFile("both/stone.png");
  EXPECT_EQ(findFileInTree(L"stone.png", folder("both"), 0), exact);
  EXPECT_EQ(findFileInTree(L"Stone.png", folder("both"), 0), upper);
  // Neither spelled so: the choice does not depend on the folder listing.
  EXPECT_EQ(findFileInTree(L"STONE.PNG", folder("both"), 0), upper);

  // The name itself and the search folder are matched without case too.
  const std::wstring brick = makeFile("Maps/Outdoor/Brick.png");
  const std::string shouted = (root / "MAPS/outdoor/BRICK.PNG").string();
  EXPECT_EQ(finder.findFile(utf8ToWide(shouted)), brick);
  EXPECT_EQ(findFileInTree(L"brick.png", (root / "maps").wstring(), 3), brick);
}

TEST_F(FileFinderTree, FoldersAreNotTakenForFiles) {
  folder("dirs/wood.jpg");  // a folder with the file's name
  const std::wstring file = makeFile("dirs/x/wood.jpg");
  EXPECT_EQ(findFileInTree(L"wood.jpg", folder("dirs"), -1), file);
  FileFinder finder;
  EXPECT_EQ(finder.findFile((root / "dirs").wstring()), L"");  // an existing folder is no file
}

TEST_F(FileFinderTree, LinkLoopsEndTheSearch) {
  folder("loop/a");
  fs::create_directory_symlink(root / "loop", root / "loop/a/back");
  EXPECT_EQ(findFileInTree(L"absent.png", folder("loop"), -1), L"");
  const std::wstring file = makeFile("loop/a/found.png");
  EXPECT_EQ(findFileInTree(L"found.png", folder("loop"), -1), file);
}
