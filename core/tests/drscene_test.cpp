// The distributed-render scene file: hand-built files of every version, the
// asset pack in both modes, hostile packs, and the renderer host's
// distributed set-up that writes the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "core/dr/drclient.h"
#include "core/dr/drscene.h"
#include "core/filefinder.h"
#include "core/fileutils.h"
#include "core/packfile.h"
#include "core/render/orvanerenderer.h"
#include "core/scenematerials.h"
#include "plugmantest_support.h"

using namespace TavLumoCore;
using namespace plugmantest;

namespace {

// Builds scene files, loads them into an OrvaneDRScene and compares what the scene holds, what
// lands on disk and what the file finder can find. SceneFile has no layout of its own: the order
// in which a case calls its methods is the order of the fields, and the version word and the
// options tell the reader what to expect. Other cases let a scene object or the renderer's set-up
// write the file. The file finder, the scene materials and the host list are shared by the
// process, so the fixtures reset what their cases change.
bool searched(const std::wstring &folder) {
  const auto paths = getFileFinder().getSearchPaths();
  return std::find(paths.begin(), paths.end(), folder) != paths.end();
}

// lstat also counts a link whose target is gone, so a stray link is noticed too.
bool exists(const std::string &path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A scene payload built field by field, for any version.
struct SceneFile {
  QuickArchive archive;
  AllOptions options;
  // setOptions runs first because the options are serialized right here; a change made to them
  // later does not reach the file.
  SceneFile(uint32_t word, const std::function<void(AllOptions &)> &setOptions = nullptr) {
    if (setOptions) setOptions(options);
    archive.writeInt(word);
    options.Serialize(archive);
    // No plugins are loaded into this manager, so the file carries a set without any real scene in
    // it.
    LumoPlugman set(&options);
    set.Serialize(archive);
  }
  // The render's first and last frame.
  void reserved(int32_t first = 0, int32_t last = 0) {
    archive.writeInt(first);
    archive.writeInt(last);
  }
  void outputAndUnits() {
    OrvaneSequenceDataOutputOptions output;
    // 321 and the 0.5 below are there to be recognised after loading.
    output.width = 321;
    output.Serialize(archive);
    OrvaneSequenceDataUnitsInfo units;
    units.meters_scale = 0.5;
    units.Serialize(archive);
  }
  // Writes the process-wide table as it stands at this moment, so materials have to be added
  // before the call and may be cleared after it.
  void materials() { EXPECT_TRUE(SceneMaterials::instance()->Serialize(archive)); }
  std::wstring save(TempFolder &folder, const wchar_t *name) {
    const std::wstring path = folder.path + L"/" + name;
    EXPECT_TRUE(archive.saveFile(path));
    return path;
  }
};

// Mode 0 carries the files inside the scene file; mode 1 puts them into the shared folder and the
// scene file has no pack.
void collectOn(AllOptions &o, int mode, const std::wstring &shared = std::wstring()) {
  o.drAssetCollection = 1;
  o.drAssetMode = mode;
  o.drSharedFolder = shared;
}
void collectOff(AllOptions &o) { o.drAssetCollection = 0; }

class DRSceneTest : public ::testing::Test {
 protected:
  void SetUp() override { SceneMaterials::instance()->clear(); }
  void TearDown() override {
    SceneMaterials::instance()->clear();
    // Takes the folder off the shared search list even when a case ends early.
    getFileFinder().removeSearchPath(folder.path);
  }
  TempFolder folder;
};

TEST_F(DRSceneTest, HandBuiltFilesOfEachVersionReadWhatTheyHold) {
  // 1: options and set only.
  {
    // The upper 16 bits of the word are the major version and the lower 16 the minor: 0x00010000
    // is 1.0.
    SceneFile v1(0x00010000, [](AllOptions &o) { o.outputWidth = 111; });
    OrvaneDRScene scene;
    ASSERT_TRUE(scene.LoadFromFile(v1.save(folder, L"v1.scene")));
    ASSERT_NE(scene.options, nullptr);
    EXPECT_NE(scene.plugman, nullptr);
    EXPECT_EQ(scene.options->outputWidth, 111);
    // Parts that came with later versions stay null, and the frame word stays 0, instead of
    // failing the load.
    EXPECT_EQ(scene.outputOptions, nullptr);
    EXPECT_EQ(scene.unitsInfo, nullptr);
    EXPECT_EQ(scene.reserved1, 0);
    EXPECT_TRUE(scene.owned);
  }
  // 3 with collection off: no pack between the reserved words and the end.
  {
    // The reader learns from the options whether a pack follows, so the switch in them has to
    // agree with what is written after the reserved words.
    SceneFile v3(0x00030000, collectOff);
    v3.reserved();
    OrvaneDRScene scene;
    ASSERT_TRUE(scene.LoadFromFile(v3.save(folder, L"v3.scene")));
    EXPECT_NE(scene.options, nullptr);
    EXPECT_TRUE(scene.getAssetFolder().empty());
  }
  // 3 in mode 1: no pack either; the shared folder (absolute, there) is searched.
  {
    SceneFile v3(0x00030000, [this](AllOptions &o) { collectOn(o, 1, folder.path); });
    v3.reserved();
    OrvaneDRScene scene;
    ASSERT_TRUE(scene.LoadFromFile(v3.save(folder, L"v3shared.scene")));
    EXPECT_NE(scene.options, nullptr);
    EXPECT_TRUE(searched(folder.path));
    // In mode 1 a release only ends the search. The folder is shared with others and is not
    // deleted, unlike the private folder of mode 0.
    scene.releaseAssets();
    EXPECT_FALSE(searched(folder.path)) << "only while the scene lives";
    EXPECT_TRUE(exists(folder.narrow)) << "its files stay";
  }
  // A shared folder that is relative or missing is not searched.
  for (const std::wstring &shared : {std::wstring(L"relative/assets"), folder.path + L"/missing"}) {
    SceneFile v3(0x00030000, [&](AllOptions &o) { collectOn(o, 1, shared); });
    v3.reserved();
    OrvaneDRScene scene;
    // An unusable shared folder does not fail the load; the scene arrives and the folder is just
    // not searched.
    ASSERT_TRUE(scene.LoadFromFile(v3.save(folder, L"v3bad.scene")));
    EXPECT_NE(scene.options, nullptr);
    EXPECT_FALSE(searched(shared));
  }
  // 4: output options and units; 5: the scene materials too.
  {
    SceneFile v4(0x00040000, collectOff);
    v4.reserved(3, 9);
    v4.outputAndUnits();
    OrvaneDRScene scene;
    ASSERT_TRUE(scene.LoadFromFile(v4.save(folder, L"v4.scene")));
    EXPECT_EQ(scene.reserved1, 3) << "the render's first frame";
    EXPECT_EQ(scene.reserved2, 9) << "and its last";
    ASSERT_NE(scene.outputOptions, nullptr);
    ASSERT_NE(scene.unitsInfo, nullptr);
    EXPECT_EQ(scene.outputOptions->width, 321);
    EXPECT_EQ(scene.unitsInfo->meters_scale, 0.5);
  }
  {
    ASSERT_TRUE(SceneMaterials::instance()->add(makeMaterial(L"Gold")));
    SceneFile v5(0x00050000, collectOff);
    v5.reserved();
    v5.outputAndUnits();
    v5.materials();
    // Emptied after the table was serialized and before the load, so the count of 1 below can only
    // come from the file.
    SceneMaterials::instance()->clear();
    const std::wstring path = v5.save(folder, L"v5.scene");
    OrvaneDRScene scene;
    ASSERT_TRUE(scene.LoadFromFile(path));
    EXPECT_NE(scene.unitsInfo, nullptr);
    EXPECT_EQ(SceneMaterials::instance()->count(), 1) << "the table is the file's";
  }
}

TEST_F(DRSceneTest, RefusedFilesLeaveTheSceneEmpty) {
  // Version 5.1 with all the parts of a 5.0 file, so the minor number alone is what gets it
  // refused.
  SceneFile minor(0x00050001, collectOff);
  minor.reserved();
  minor.outputAndUnits();
  minor.materials();
  OrvaneDRScene scene;
  EXPECT_FALSE(scene.Deserialize(minor.archive));
  EXPECT_EQ(scene.options, nullptr);
  // True here means only that the archive could be read. Whether it held a scene has to be told
  // from options, which is null after a refusal.
  EXPECT_TRUE(scene.LoadFromFile(minor.save(folder, L"minor.scene"))) << "readable, but not a scene";
  EXPECT_EQ(scene.plugman, nullptr);
  EXPECT_FALSE(scene.owned);

  // The major versions just outside the accepted range of 1 to 5.
  for (uint32_t word : {0x00000000u, 0x00060000u}) {
    SceneFile other(word, collectOff);
    EXPECT_FALSE(scene.Deserialize(other.archive)) << std::hex << word;
  }
  // A version 4 file cut after its reserved words fails as a whole, and
  // leaves no shared folder on the search list.
  SceneFile cut(0x00040000, collectOff);
  cut.reserved(3, 9);
  EXPECT_FALSE(scene.Deserialize(cut.archive));
  EXPECT_EQ(scene.options, nullptr);
  EXPECT_EQ(scene.reserved1, 0);
  // The options name a folder that exists and would be searched, so a failure later in the file
  // has to leave it off the list.
  SceneFile cutShared(0x00040000, [this](AllOptions &o) { collectOn(o, 1, folder.path); });
  cutShared.reserved();
  EXPECT_FALSE(scene.Deserialize(cutShared.archive));
  EXPECT_FALSE(searched(folder.path));

  QuickArchive notAScene(1);
  notAScene.writeString("hello");
  const std::wstring path = folder.path + L"/other.archive";
  ASSERT_TRUE(notAScene.saveFile(path));
  EXPECT_TRUE(scene.LoadFromFile(path));
  EXPECT_EQ(scene.options, nullptr);
  // A file that cannot be opened does answer false, unlike the readable archives above.
  EXPECT_FALSE(scene.LoadFromFile(folder.path + L"/missing.scene"));
}

TEST_F(DRSceneTest, ModeZeroCarriesTheFilesIntoAPrivateFolderUntilReleased) {
  AllOptions options;
  collectOn(options, 0);
  options.irradianceMapFile = folder.file(L"scene.vrmap", "irradiance bytes");
  options.photonMapFile = folder.file(L"scene.vrpmap", "photon bytes");
  LumoPlugman set(&options);
  OrvSequenceData sequence;
  const std::wstring path = folder.path + L"/mode0.scene";
  {
    OrvaneDRScene writer(&set, &options, &sequence);
    ASSERT_TRUE(writer.SaveToFile(path));
    // Without sequence data there are no output options or units to write. The save fails, and no
    // partial file may be left behind.
    OrvaneDRScene noOutput(&set, &options, nullptr);
    EXPECT_FALSE(noOutput.SaveToFile(folder.path + L"/nooutput.scene")) << "output options and units are needed";
    EXPECT_FALSE(exists(folder.narrow + "/nooutput.scene"));
  }
  std::wstring assets;
  {
    OrvaneDRScene scene;
    ASSERT_TRUE(scene.LoadFromFile(path));
    ASSERT_NE(scene.unitsInfo, nullptr);
    assets = scene.getAssetFolder();
    ASSERT_FALSE(assets.empty());
    const std::string native = wideToUtf8(assets);
    // rfind with position 0 matches only at the start, so this asks whether the path begins with
    // the temp folder and the prefix.
    EXPECT_EQ(native.rfind(wideToUtf8(getTempFolder()) + OrvaneDRScene::kAssetFolderPrefix, 0), 0u) << native;
    struct stat st;
    ASSERT_EQ(::lstat(native.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Open to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(searched(assets));
    // A bare file name is enough while the asset folder is searched.
    EXPECT_EQ(getFileFinder().findFile(L"scene.vrpmap"), assets + L"/scene.vrpmap");
    std::ifstream in(native + "/scene.vrmap");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "irradiance bytes");

    scene.releaseAssets();
    EXPECT_FALSE(exists(native));
    EXPECT_FALSE(searched(assets));
    EXPECT_TRUE(scene.getAssetFolder().empty());
    EXPECT_NE(scene.options, nullptr) << "the scene itself stays";
  }
  // The destructor releases a folder that is still held.
  {
    OrvaneDRScene scene;
    ASSERT_TRUE(scene.LoadFromFile(path));
    // Copied out, because the path is still needed after the scene is gone.
    assets = scene.getAssetFolder();
  }
  EXPECT_FALSE(exists(wideToUtf8(assets)));
  EXPECT_FALSE(searched(assets));
}

// On a node the host's packed copy wins over a file at the same path, and a
// name the host did not pack (it had no such file) is found nowhere, while
// the scene holds its assets; then the node's own files count again.
TEST_F(DRSceneTest, ThePackedCopyWinsAndWhatTheHostDidNotPackIsMissing) {
  AllOptions options;
  collectOn(options, 0);
  options.irradianceMapFile = folder.file(L"scene.vrmap", "the host's map");
  LumoPlugman set(&options);
  OrvSequenceData sequence;
  const std::wstring path = folder.path + L"/mode0.scene";
  {
    OrvaneDRScene writer(&set, &options, &sequence);
    // The map's bytes go into the scene file now, so overwriting it on disk below does not change
    // the packed copy.
    ASSERT_TRUE(writer.SaveToFile(path));
  }
  // The node has files of its own at the scene's paths, and one the host
  // did not have.
  const std::wstring own = folder.file(L"scene.vrmap", "the node's map");
  const std::wstring onlyHere = folder.file(L"only-here.png", "a texture only the node has");
  // With this folder searched, only-here.png would normally be found; that gives the empty answers
  // below their meaning. TearDown takes it off again.
  getFileFinder().addSearchPath(folder.path);
  {
    OrvaneDRScene scene;
    ASSERT_TRUE(scene.LoadFromFile(path));
    const std::wstring assets = scene.getAssetFolder();
    ASSERT_FALSE(assets.empty());
    struct Case {
      std::wstring name;
      std::wstring found;
    } cases[] = {
        {options.irradianceMapFile, assets + L"/scene.vrmap"},  // the host's path
        {L"SCENE.VRMAP", assets + L"/scene.vrmap"},             // by its file part, without case
        {L"C:\\maps\\scene.vrmap", assets + L"/scene.vrmap"},  // a Windows name of the file
        {onlyHere, L""},
        {L"only-here.png", L""},
        {L"", L""},
    };
    for (const Case &c : cases) EXPECT_EQ(getFileFinder().findFile(c.name), c.found) << wideToUtf8(c.name);
    std::ifstream in(wideToUtf8(assets) + "/scene.vrmap");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "the host's map");
    // The plugin manager's own lookup obeys the same rule, even for a full path to a file that
    // exists.
    EXPECT_EQ(set.resolvedFileUtf8(onlyHere), "") << "a settings file the host did not pack names nothing";
  }
  // The block has ended and the scene's destructor has dropped the packed names.
  EXPECT_EQ(getFileFinder().findFile(own), own) << "released: this machine's files again";
  EXPECT_EQ(getFileFinder().findFile(L"only-here.png"), onlyHere);
}

// With two packed files of one name, a name finds the one that shares the
// most folders with it at its end.
TEST(PackedAssets, TheLongestSharedTailWins) {
  // A finder of its own, so the process-wide one stays untouched.
  FileFinder finder;
  // Each pair is the path on the host and the place of the packed copy.
  finder.setPackedAssets({{L"/home/a/wood/oak.png", L"/tmp/x/oak.png"}, {L"/home/a/metal/oak.png", L"/tmp/x/1/oak.png"}});
  // This shares two trailing parts, metal and oak.png, with the second path but only oak.png with
  // the first, so the second wins.
  EXPECT_EQ(finder.findFile(L"metal/oak.png"), L"/tmp/x/1/oak.png");
  // Backslashes separate folders here too and case is ignored: wood and OAK.png match the first
  // path, while the drive plays no part.
  EXPECT_EQ(finder.findFile(L"D:\\wood\\OAK.png"), L"/tmp/x/oak.png");
  EXPECT_EQ(finder.findFile(L"/home/a/metal/oak.png"), L"/tmp/x/1/oak.png");
  EXPECT_EQ(finder.findFile(L"pine.png"), L"");
  finder.clearPackedAssets();
  EXPECT_FALSE(finder.hasPackedAssets());
}

// A version 3 scene in mode 0 whose pack the test writes.
std::wstring hostileScene(TempFolder &folder, const std::function<void(QuickArchive &)> &pack) {
  // In version 3 the pack is the last thing in the file, so a case can break it without disturbing
  // any field behind it.
  SceneFile file(0x00030000, [](AllOptions &o) { collectOn(o, 0); });
  file.reserved();
  pack(file.archive);
  return file.save(folder, L"hostile.scene");
}

// Writes one entry in field order. The default size stands for the real length of bytes; any other
// value is declared as it is, which lets a case claim more data than it writes.
void packEntry(QuickArchive &a, const std::wstring &name, uint32_t index, const std::string &bytes,
               uint32_t size = UINT32_MAX) {
  a.writeWString(name);
  a.writeInt(uint32_t(0));
  a.writeInt(size == UINT32_MAX ? uint32_t(bytes.size()) : size);
  a.writeInt(index);
  a.writeBytes(bytes.data(), uint32_t(bytes.size()));
}

TEST_F(DRSceneTest, HostilePacksWriteNothingOutsideTheAssetFolder) {
  // The process id keeps the names apart from those of other runs, whose leftovers could otherwise
  // make the checks on outside files fail.
  const std::string tag = std::to_string(::getpid());
  const std::wstring wtag = utf8ToWide(tag);
  const std::string temp = wideToUtf8(getTempFolder());
  struct Case {
    const char *what;
    // Whether a scene should come out of the file.
    bool reads;
    std::function<void(QuickArchive &)> pack;
  };
  const std::wstring up = L"../evil_" + wtag + L".txt";
  const std::wstring absolute = L"/tmp/abs_evil_" + wtag + L".txt";
  const std::wstring windows = L"C:\\Windows\\win_evil_" + wtag + L".txt";
  const Case cases[] = {
      {"a name '..' and a parent step", false,
       [&](QuickArchive &a) {
         a.writeInt(makeVersion(2, 0));
         a.writeInt(uint32_t(2));
         // Joined to the asset folder as it stands, this name would land beside it in the temp
         // folder, one of the places checked at the end.
         packEntry(a, up, 0, "x");
         packEntry(a, L"..", 1, "y");
       }},
      {"absolute names", true,
       [&](QuickArchive &a) {
         a.writeInt(makeVersion(2, 0));
         a.writeInt(uint32_t(2));
         // Names are cut to their last part, for slashes and backslashes alike:
         // /tmp/abs_evil_N.txt becomes abs_evil_N.txt in the asset folder.
         packEntry(a, absolute, 0, "a");
         packEntry(a, windows, 1, "w");
       }},
      {"one name twice", false,
       [&](QuickArchive &a) {
         a.writeInt(makeVersion(2, 0));
         a.writeInt(uint32_t(2));
         packEntry(a, L"twice_" + wtag, 0, "1");
         // Names compare without case, so this is the same file as the entry before and the whole
         // pack is refused.
         packEntry(a, L"TWICE_" + wtag, 1, "2");
       }},
      {"a size past the data", false,
       [&](QuickArchive &a) {
         a.writeInt(makeVersion(2, 0));
         a.writeInt(uint32_t(1));
         // Declares 1 GiB with three bytes behind it; the size has to be held against the data
         // that is left.
         packEntry(a, L"big_" + wtag, 0, "abc", 1u << 30);
       }},
      {"a count past the data", false,
       [&](QuickArchive &a) {
         a.writeInt(makeVersion(2, 0));
         // A million entries are announced and none follow.
         a.writeInt(uint32_t(1000000));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OrvaneDRScene scene;
    // The archive itself is sound in every case, so the load answers true and the verdict is in
    // options.
    ASSERT_TRUE(scene.LoadFromFile(hostileScene(folder, c.pack)));
    EXPECT_EQ(scene.options != nullptr, c.reads);
    if (c.reads) {
      const std::string assets = wideToUtf8(scene.getAssetFolder());
      EXPECT_TRUE(exists(assets + "/abs_evil_" + tag + ".txt"));
      EXPECT_TRUE(exists(assets + "/win_evil_" + tag + ".txt"));
    } else {
      EXPECT_TRUE(scene.getAssetFolder().empty()) << "a failed read keeps no folder";
    }
    // Looked for after refused packs as well, since an entry could have been written before a
    // later one failed the read.
    for (const std::string &outside : {temp + "evil_" + tag + ".txt", "/tmp/abs_evil_" + tag + ".txt",
                                       temp + "win_evil_" + tag + ".txt", temp + "twice_" + tag})
      EXPECT_FALSE(exists(outside)) << outside;
  }
}

TEST_F(DRSceneTest, ModeOneNeverReplacesAnotherFileInTheSharedFolder) {
  // The original lives in a folder of its own, so the shared folder starts without a map.
  TempFolder source;
  AllOptions options;
  collectOn(options, 1, folder.path + L"/shared");
  options.irradianceMapFile = source.file(L"map.vrmap", "new bytes");
  LumoPlugman set(&options);
  OrvSequenceData sequence;
  OrvaneDRScene writer(&set, &options, &sequence);
  ASSERT_TRUE(writer.SaveToFile(folder.path + L"/a.scene"));
  EXPECT_TRUE(exists(folder.narrow + "/shared/map.vrmap"));
  // The shared folder already has map.vrmap from the first save; equal bytes are accepted as the
  // same file.
  EXPECT_TRUE(writer.SaveToFile(folder.path + L"/b.scene")) << "the same bytes again are fine";

  // Same name, different bytes: the next save has to fail and not overwrite it.
  std::ofstream(folder.narrow + "/shared/map.vrmap", std::ios::binary) << "another scene's map";
  ::testing::internal::CaptureStderr();
  ::setenv("ORVANE_DEBUG", "1", 1);
  EXPECT_FALSE(writer.SaveToFile(folder.path + L"/c.scene"));
  ::unsetenv("ORVANE_DEBUG");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("another file of that name is there"), std::string::npos) << log;
  EXPECT_NE(log.find("1 of 1 packed files could not be written"), std::string::npos) << log;
  // The failure also means no scene file, so nobody can load a scene whose assets are not in
  // place.
  EXPECT_FALSE(exists(folder.narrow + "/c.scene"));
  std::ifstream in(folder.narrow + "/shared/map.vrmap");
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "another scene's map");
}

// ---------------------------------------------------------------------------
// The renderer host's distributed set-up

class SetupRenderer : public OrvaneRenderer {
 public:
  using OrvaneRenderer::OrvaneRenderer;
  int startRender(int) override { return 0; }
};

class DRSetupTest : public DRSceneTest {
 protected:
  void SetUp() override {
    DRSceneTest::SetUp();
    ASSERT_TRUE(renderer.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
    options.drEnabled = 1;
    collectOff(options);
    // The disabled entry in the middle shows later that the table closes the gap.
    setDRHostList({{L"127.0.0.2", true}, {L"127.0.0.3", false}, {L"127.0.0.4", true}});
  }
  // Undone in the reverse order of SetUp: the host list first, then what the base fixture holds.
  void TearDown() override {
    setDRHostList({});
    DRSceneTest::TearDown();
  }
  AllOptions options;
  SetupRenderer renderer{&options};
};

TEST_F(DRSetupTest, TheSceneReplaysInAFreshManagerAndTheRenderGetsClientAndHosts) {
  RenderView view;
  view.fov.setKey(0.5f, 0.0);
  ASSERT_NE(renderer.exportRenderView(view), nullptr);
  ASSERT_NE(renderer.exportGeometry(makeMesh(L"a_mesh"), false), nullptr);
  ASSERT_NE(renderer.exportLight(makeOmni(10.0f)), nullptr);
  ASSERT_NE(renderer.exportLight(makeSun(L"Sun A")), nullptr);
  OrvaneDRClient client(&renderer, nullptr, 20211);
  EXPECT_EQ(client.renderer, &renderer);

  // Off, or without a client: nothing is written or set.
  options.drEnabled = 0;
  renderer.setDRClient(&client);
  renderer.setupSequenceData();
  // Asking for a stream does not create a file. getScenePath would, so it is not called until the
  // set-up has run.
  EXPECT_EQ(client.newSceneStream(1), nullptr) << "no scene file was made";
  EXPECT_EQ(renderer.sequenceData.distributedRenderer, nullptr);
  options.drEnabled = 1;
  renderer.setDRClient(nullptr);
  renderer.setupSequenceData();
  EXPECT_EQ(client.newSceneStream(1), nullptr);
  EXPECT_EQ(renderer.sequenceData.hostTable, nullptr);

  renderer.setDRClient(&client);
  renderer.setupSequenceData();
  EXPECT_EQ(renderer.sequenceData.distributedRenderer, &client);
  EXPECT_EQ(renderer.sequenceData.hostTable, &renderer.hostTable);
  ASSERT_EQ(renderer.hostTable.size(), 2);
  EXPECT_EQ(renderer.hostTable[1].ip[3], 4);

  OrvaneDRScene scene;
  ASSERT_TRUE(scene.LoadFromFile(client.getScenePath()));
  ASSERT_NE(scene.plugman, nullptr);
  ASSERT_NE(scene.unitsInfo, nullptr);
  // Works on the loaded scene's options, so scene must outlive it; being declared later, replay is
  // destroyed first.
  LumoPlugman replay(scene.options);
  // The plugins have to be loaded before the copy, so that the manager knows the kinds it is to
  // create.
  ASSERT_TRUE(replay.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
  ASSERT_TRUE(replay.copyPluginsFrom(*scene.plugman, true));
  EXPECT_EQ(recordedScene(replay), recordedScene(renderer));
  // Two empty recordings would be equal as well, so the comparison counts only if something was
  // recorded.
  EXPECT_FALSE(recordedScene(replay).empty());

  // The next set-up that fails to save leaves the render local.
  collectOn(options, 1, folder.path + L"/file");
  folder.file(L"file", "a file where the shared folder should be");
  const int hosts = renderer.hostTable.size();
  // Were the table filled after the failed save, it would now shrink from 2 records to 0; an
  // unchanged size shows it was left alone.
  setDRHostList({});
  ::testing::internal::CaptureStderr();
  ::setenv("ORVANE_DEBUG", "1", 1);
  renderer.setupSequenceData();
  ::unsetenv("ORVANE_DEBUG");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[OrvaneRenderer::setupSequenceData] - failed to save our dr scene file out\n"),
            std::string::npos)
      << log;
  // Both pointers were set by the successful set-up before, so null means this one cleared them.
  EXPECT_EQ(renderer.sequenceData.distributedRenderer, nullptr);
  EXPECT_EQ(renderer.sequenceData.hostTable, nullptr);
  EXPECT_EQ(renderer.hostTable.size(), hosts) << "the table is not filled";
}

}  // namespace
