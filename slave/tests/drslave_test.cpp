// The slave's callbacks over a renderer host of the recording plug-in
// library: the scene file and its streams, scenes that load, fail or are
// refused, the data requests, the status answers and the frame buffer's
// owner. Each slave runs the core's server on a port the system picks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "core/dr/drscene.h"
#include "core/filefinder.h"
#include "core/fileutils.h"
#include "core/sequencedata.h"
#include "plugmantest_support.h"
#include "sdk/pstream.h"
#include "debugoutput.h"
#include "slave/drslave.h"
#include "slave/streamprogresscb.h"

using namespace Farmhand;
using testsupport::debugOutputOf;
using namespace TavLumoCore;
using namespace plugmantest;

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A scene of the bridge's own exports: the camera view, a mesh, a point
// light and a sun.
void buildSlaveScene(LumoPlugman &manager) {
  RenderView view;
  view.fov.setKey(0.5f, 0.0);
  ASSERT_NE(manager.exportRenderView(view), nullptr);
  ASSERT_NE(manager.exportGeometry(makeMesh(L"a_mesh"), false), nullptr);
  ASSERT_NE(manager.exportLight(makeOmni(10.0f)), nullptr);
  ASSERT_NE(manager.exportLight(makeSun(L"Sun A")), nullptr);
}

class DRSlaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A port of the system's choosing on loopback: tests never meet a
    // render node of the machine.
    ::setenv("LUMO_DR_CONTROLPORT", "0", 1);
    ::setenv("LUMO_DR_LISTEN", "127.0.0.1", 1);
    ASSERT_TRUE(renderer.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
    control = controlOf(renderer);
    ASSERT_NE(control, nullptr);
    control->clearRefusals();
    slave.reset(new SlaveDistributedRenderer(&options, &renderer, kServerPort, console));
    ASSERT_EQ(slave->renderer, &renderer) << "the server runs";
  }
  void TearDown() override {
    if (control) control->clearRefusals();
    slave.reset();
    ::unsetenv("LUMO_DR_CONTROLPORT");
    ::unsetenv("LUMO_DR_LISTEN");
  }

  // A new scene stream of the slave with `bytes` written into its file.
  LmUtils::PStream *received(const std::string &bytes) {
    LmUtils::PStream *stream = slave->newSceneStream(0);
    EXPECT_NE(stream, nullptr);
    std::ofstream(wideToUtf8(slave->getScenePath()), std::ios::binary) << bytes;
    return stream;
  }
  // A new scene stream of the slave with the scene of `source` (and the
  // render's first and last frame) saved into it.
  LmUtils::PStream *receivedScene(LumoPlugman &source, AllOptions &sourceOptions, int32_t first = 0,
                                  int32_t last = 0) {
    LmUtils::PStream *stream = slave->newSceneStream(0);
    EXPECT_NE(stream, nullptr);
    OrvaneDRScene scene(&source, &sourceOptions, &source.sequenceData);
    scene.reserved1 = first;
    scene.reserved2 = last;
    EXPECT_TRUE(scene.SaveToFile(slave->getScenePath()));
    return stream;
  }
  // setScene of the stream (given back afterwards as the core does); the
  // debug output.
  std::string load(LmUtils::PStream *stream) {
    const std::string log = debugOutputOf([&] { slave->setScene(stream); });
    if (stream) slave->deleteSceneStream(stream, 0);
    return log;
  }

  AllOptions options;
  SlaveRenderer renderer{&options};
  TestRecorderControl *control = nullptr;
  std::ostringstream console;
  std::unique_ptr<SlaveDistributedRenderer> slave;
};

TEST_F(DRSlaveTest, SceneStreamsAreMadeOnlyForTheServerSideInAPrivateFolder) {
  EXPECT_EQ(slave->newSceneStream(1), nullptr);
  const std::string path = wideToUtf8(slave->getScenePath());
  EXPECT_FALSE(exists(path)) << "the client side touches no file";

  LmUtils::PStream *stream = nullptr;
  const std::string log = debugOutputOf([&] { stream = slave->newSceneStream(0); });
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(contains(log, "OrvaneDRSlave::newSceneStream - entering now...client=0")) << log;
  EXPECT_TRUE(contains(log, "[OrvaneDRSlave::newSceneStream] - " + path + "\n")) << log;
  EXPECT_EQ(static_cast<LmUtils::PFileStream *>(stream)->fileName(), path);

  // <temp>/LumoDRSlave_XXXXXX/LumoDRSlave_Scene.tmp: the folder private, the
  // file empty and private.
  const std::string folder = path.substr(0, path.rfind('/'));
  EXPECT_EQ(path.substr(folder.size()), "/LumoDRSlave_Scene.tmp");
  EXPECT_EQ(folder.rfind(wideToUtf8(getTempFolder()) + "LumoDRSlave_", 0), 0u) << folder;
  struct stat st;
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  // The core opens the stream to write the scene.
  ASSERT_EQ(stream->open(), 0);
  uint32_t written = 0;
  EXPECT_EQ(stream->write("scene", 5, &written), 0);
  stream->close();
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 5);

  // The next scene starts empty; a link put in the file's place is
  // replaced, never followed.
  TempFolder outside;
  const std::wstring victim = outside.file(L"victim", "keep");
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::symlink(wideToUtf8(victim).c_str(), path.c_str()), 0);
  LmUtils::PStream *next = slave->newSceneStream(0);
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  std::ifstream in(wideToUtf8(victim));
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "keep");

  // Flag 1: the stream is not the slave's to delete (it stays usable).
  slave->deleteSceneStream(stream, 1);
  EXPECT_EQ(static_cast<LmUtils::PFileStream *>(stream)->fileName(), path);
  EXPECT_EQ(debugOutputOf([&] { slave->deleteSceneStream(stream, 0); }), "[OrvaneDRSlave::deleteSceneStream]\n");
  slave->deleteSceneStream(next, 0);
  slave->deleteSceneStream(nullptr, 0);

  // The slave's end removes the file and the folder.
  slave.reset();
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(exists(folder));
}

TEST_F(DRSlaveTest, AReceivedSceneIsReplayedAndServesTheCoresRequests) {
  AllOptions sourceOptions;
  sourceOptions.drAssetCollection = 0;
  sourceOptions.framesPerSecond = 25.0f;
  sourceOptions.aaFilterSize = 2.25f;
  LumoPlugman source(&sourceOptions);
  ASSERT_TRUE(source.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
  buildSlaveScene(source);
  LmUtils::SequenceDataOutputOptions &output = source.sequenceData;
  output.frameStart = 3;
  const int32_t frames[] = {0, 1};
  output.setFrames(2, frames);
  output.frameCount = 2;
  source.sequenceData.meters_scale = 0.25;
  const std::vector<std::string> expected = recordedScene(source);

  const int inits = renderer.getInitCount();
  const std::string log = load(receivedScene(source, sourceOptions, 3, 9));
  EXPECT_FALSE(contains(log, "not loaded correctly")) << log;
  EXPECT_EQ(renderer.getInitCount(), inits + 1) << "the renderer is readied for the scene";
  EXPECT_EQ(recordedScene(renderer), expected) << "the same plug-ins with the same parameters";
  EXPECT_EQ(console.str(), "[OrvaneDRSlave::setScene] - successfully set DR scene\n");
  EXPECT_FLOAT_EQ(options.framesPerSecond, 25.0f) << "the scene's options are the renderer's";
  EXPECT_FLOAT_EQ(options.aaFilterSize, 2.25f);
  const LmUtils::SequenceDataOutputOptions &own = renderer.sequenceData;
  EXPECT_EQ(own.frameStart, 3);
  EXPECT_DOUBLE_EQ(renderer.sequenceData.meters_scale, 0.25);
  EXPECT_EQ(slave->firstFrame, 3) << "the scene's frame range";
  EXPECT_EQ(slave->lastFrame, 9);

  // The sequence: channels and frames of the scene's output options, the
  // flags cleared, the slave's objects in the sequence data.
  slave->progress->setAborted(1);
  slave->progress->renderDone(1);
  console.str("");
  LmUtils::LumoSequenceData *sd = nullptr;
  EXPECT_EQ(debugOutputOf([&] { sd = slave->getSequenceData(0, 0); }), "[OrvaneDRSlave::getSequenceData]\n");
  ASSERT_EQ(sd, static_cast<LmUtils::LumoSequenceData *>(&renderer.sequenceData));
  EXPECT_EQ(slave->progress->isAborted(), 0);
  EXPECT_EQ(slave->progress->isDone(), 0);
  EXPECT_EQ(sd->distributedRenderer, slave.get());
  EXPECT_EQ(sd->hostTable, nullptr) << "a node's own render is not shared";
  EXPECT_EQ(sd->imageOutput, slave->frameBufferOutput);
  EXPECT_NE(sd->imageOutput, nullptr);
  EXPECT_EQ(sd->progress, slave->progress);
  EXPECT_EQ(own.frameCount, 2);
  EXPECT_EQ(own.frameStart, 3);
  EXPECT_DOUBLE_EQ(sd->animEnd, 1.0 / 25.0);
  EXPECT_EQ(console.str(), "") << "clearing the done flag writes nothing";

  slave->progress->setAborted(1);
  slave->progress->renderDone(1);
  int frame = 4;
  LmUtils::LumoFrameData *fd = nullptr;
  EXPECT_EQ(debugOutputOf([&] { fd = slave->getFrameData(&frame, 0); }), "[OrvaneDRSlave::getFrameData]\n");
  ASSERT_EQ(fd, static_cast<LmUtils::LumoFrameData *>(&renderer.frameData));
  EXPECT_EQ(fd->currentFrame, 4);
  EXPECT_DOUBLE_EQ(fd->frameTime, 1.0 / 25.0) << "one frame after the first";
  EXPECT_EQ(slave->progress->isAborted(), 0);
  EXPECT_EQ(slave->progress->isDone(), 0);

  EXPECT_EQ(debugOutputOf([&] { EXPECT_EQ(slave->getImageData(), &slave->imageData); }),
            "[OrvaneDRSlave::getImageData]\n");
  EXPECT_EQ(slave->imageData, nullptr);

  // The end of the scene: file gone, no frames, no plug-ins.
  const std::string path = wideToUtf8(slave->getScenePath());
  ASSERT_TRUE(exists(path));
  slave->firstFrame = 5;
  slave->lastFrame = 9;
  EXPECT_EQ(debugOutputOf([&] { slave->doneScene(); }), "[OrvaneDRSlave::doneScene]\n");
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(slave->firstFrame, 0);
  EXPECT_EQ(slave->lastFrame, 0);
  EXPECT_TRUE(recordedScene(renderer).empty());
  const std::string again = debugOutputOf([&] { slave->doneScene(); });
  EXPECT_TRUE(contains(again, "[OrvaneDRSlave::doneScene] failed to delete scene file - " + path + "\n")) << again;
}

TEST_F(DRSlaveTest, ScenesThatCannotBeRenderedLeaveTheRendererEmpty) {
  AllOptions sourceOptions;
  sourceOptions.drAssetCollection = 0;
  LumoPlugman source(&sourceOptions);
  ASSERT_TRUE(source.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
  buildSlaveScene(source);
  const int inits = renderer.getInitCount();
  auto loadedFirst = [&] {
    load(receivedScene(source, sourceOptions));
    ASSERT_FALSE(recordedScene(renderer).empty());
  };

  // No stream: the old scene is gone all the same.
  loadedFirst();
  EXPECT_EQ(load(nullptr), "[OrvaneDRScene::setScene] - null stream...\n");
  EXPECT_TRUE(recordedScene(renderer).empty());

  // A file that cannot be read: the frame range stays.
  loadedFirst();
  slave->firstFrame = 2;
  slave->lastFrame = 7;
  LmUtils::PStream *stream = received("");
  ::unlink(wideToUtf8(slave->getScenePath()).c_str());
  std::string log = load(stream);
  EXPECT_TRUE(contains(log, "[OrvaneDRScene::setScene] - could not load file\n")) << log;
  EXPECT_TRUE(recordedScene(renderer).empty());
  EXPECT_EQ(slave->firstFrame, 2);
  EXPECT_EQ(slave->lastFrame, 7);

  // A version the reader refuses: an empty scene, frames 0, 0.
  loadedFirst();
  QuickArchive future(1);
  future.writeInt(uint32_t(0x00060000));
  const std::wstring futurePath = slave->getScenePath();
  stream = slave->newSceneStream(0);
  ASSERT_TRUE(future.saveFile(futurePath));
  log = load(stream);
  EXPECT_TRUE(contains(log, "[OrvaneDRSlave::setScene] - DRScene has not loaded correctly\n")) << log;
  EXPECT_TRUE(recordedScene(renderer).empty());
  EXPECT_EQ(slave->firstFrame, 0);
  EXPECT_EQ(slave->lastFrame, 0);

  // Plug-ins that cannot all be made: none stay, the renderer is not
  // readied, so the core refuses the scene.
  control->refuseType("LightOmni");
  const int before = renderer.getInitCount();
  log = load(receivedScene(source, sourceOptions));
  EXPECT_TRUE(contains(log, "[OrvaneDRSlave::setScene] - failed to copy plugins from scene to renderer\n")) << log;
  EXPECT_TRUE(recordedScene(renderer).empty());
  EXPECT_EQ(renderer.getInitCount(), before);
  EXPECT_EQ(renderer.getInitCount(), inits + 3) << "only the three good scenes readied it";
  const std::string line = "[OrvaneDRSlave::setScene] - successfully set DR scene\n";
  EXPECT_EQ(console.str(), line + line + line) << "the three good scenes, no more";
}

TEST_F(DRSlaveTest, TheScenesFilesStayUntilTheSceneIsDone) {
  TempFolder folder;
  AllOptions sourceOptions;
  sourceOptions.drAssetCollection = 1;
  sourceOptions.drAssetMode = 0;
  sourceOptions.irradianceMapFile = folder.file(L"scene.vrmap", "irradiance bytes");
  LumoPlugman source(&sourceOptions);
  ASSERT_TRUE(source.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
  buildSlaveScene(source);
  load(receivedScene(source, sourceOptions));
  ASSERT_FALSE(recordedScene(renderer).empty());

  const std::wstring found = getFileFinder().findFile(L"scene.vrmap");
  ASSERT_FALSE(found.empty()) << "the extracted file is found while the scene is set";
  EXPECT_NE(found, folder.path + L"/scene.vrmap");
  const std::string assets = wideToUtf8(found.substr(0, found.rfind(L'/')));
  EXPECT_TRUE(contains(assets, OrvaneDRScene::kAssetFolderPrefix)) << assets;
  EXPECT_TRUE(exists(assets));

  slave->doneScene();
  EXPECT_FALSE(exists(assets)) << "released with the scene";
  EXPECT_TRUE(getFileFinder().findFile(L"scene.vrmap").empty());

  // A new scene without doneScene releases the old one's files too.
  load(receivedScene(source, sourceOptions));
  const std::wstring second = getFileFinder().findFile(L"scene.vrmap");
  ASSERT_FALSE(second.empty());
  load(receivedScene(source, sourceOptions));
  EXPECT_FALSE(exists(wideToUtf8(second))) << "the first scene's folder";
  const std::wstring third = getFileFinder().findFile(L"scene.vrmap");
  ASSERT_FALSE(third.empty());
  slave.reset();
  EXPECT_FALSE(exists(wideToUtf8(third))) << "the slave's end releases the last scene";
}

// A scene in shared-folder mode searches that folder only while it is set:
// the next client's scene on this node does not find the files there.
TEST_F(DRSlaveTest, TheSharedFolderIsSearchedOnlyWhileItsSceneIsSet) {
  auto searched = [](const std::wstring &folder) {
    for (const std::wstring &path : getFileFinder().getSearchPaths())
      if (path == folder) return true;
    return false;
  };
  ASSERT_FALSE(searched(L"/tmp")) << "the test needs /tmp off the search list";
  AllOptions sharing;
  sharing.drAssetCollection = 1;
  sharing.drAssetMode = 1;
  sharing.drSharedFolder = L"/tmp";
  LumoPlugman source(&sharing);
  ASSERT_TRUE(source.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
  buildSlaveScene(source);
  // The writer extracts the (empty) pack into the shared folder.
  load(receivedScene(source, sharing));
  ASSERT_FALSE(recordedScene(renderer).empty());
  EXPECT_TRUE(searched(L"/tmp"));
  slave->doneScene();
  EXPECT_FALSE(searched(L"/tmp")) << "the scene is gone";

  // A next scene replaces it without doneScene; the slave's end releases it.
  load(receivedScene(source, sharing));
  EXPECT_TRUE(searched(L"/tmp"));
  AllOptions plain;
  plain.drAssetCollection = 0;
  LumoPlugman other(&plain);
  ASSERT_TRUE(other.loadPlugins(utf8ToWide(TEST_RECORDER_DIR)));
  buildSlaveScene(other);
  load(receivedScene(other, plain));
  EXPECT_FALSE(searched(L"/tmp")) << "the next client's scene";
  load(receivedScene(source, sharing));
  slave.reset();
  EXPECT_FALSE(searched(L"/tmp"));

  // A folder the list held before the scene stays on it.
  getFileFinder().addSearchPath(L"/tmp");
  slave.reset(new SlaveDistributedRenderer(&options, &renderer, kServerPort, console));
  load(receivedScene(source, sharing));
  slave->doneScene();
  EXPECT_TRUE(searched(L"/tmp"));
  getFileFinder().removeSearchPath(L"/tmp");
}

TEST_F(DRSlaveTest, StatusAnswers) {
  int value = -1;
  EXPECT_EQ(slave->getStatusValue(nullptr, 0), 4);
  EXPECT_EQ(slave->getStatusValue(&value, 0), 1);
  EXPECT_EQ(value, 1);
  value = -1;
  EXPECT_EQ(slave->checkStatusValue(nullptr, 0), 4);
  EXPECT_EQ(slave->checkStatusValue(&value, 0), 1);
  EXPECT_EQ(value, -1) << "nothing written";
  slave->statusHook();
}

TEST_F(DRSlaveTest, ASecondServerDoesNotStartAndItsSlaveHoldsOnlyItsProgress) {
  AllOptions otherOptions;
  SlaveRenderer other(&otherOptions);
  std::ostringstream out;
  {
    // Its end must not stop the server of the other slave.
    SlaveDistributedRenderer refused(&otherOptions, &other, kServerPort, out);
    EXPECT_EQ(refused.renderer, nullptr);
    EXPECT_EQ(refused.options, nullptr);
    EXPECT_EQ(refused.frameBuffer, nullptr);
    EXPECT_EQ(refused.frameBufferOutput, nullptr);
    EXPECT_EQ(refused.notifyCallback, nullptr);
    EXPECT_NE(refused.progress, nullptr);
  }
  // The first server still runs: another refused one proves it.
  SlaveDistributedRenderer again(&otherOptions, &other, kServerPort, out);
  EXPECT_EQ(again.renderer, nullptr);
}

TEST(SlaveRendererTest, StartsNothingAndHasNoFrames) {
  AllOptions options;
  SlaveRenderer renderer(&options);
  EXPECT_EQ(renderer.startRender(0), 0);
  EXPECT_EQ(renderer.startRender(1), 0);
  options.framesPerSecond = 10.0f;
  LmUtils::SequenceDataOutputOptions &output = renderer.sequenceData;
  output.frameStart = 4;
  output.frameCount = 3;
  const FrameRange range = renderer.getFrameRange();
  EXPECT_EQ(range.first, 0);
  EXPECT_EQ(range.last, 0);
}

TEST(SkeletonNotifyCallbackTest, FlagsAndAnswers) {
  SkeletonLumoLmFBNotifyCallback callback;
  const struct {
    int32_t in, out;
  } cases[] = {{0, 6}, {15, 6}, {255, 246}, {6, 6}, {9, 6}, {-1, -10}};
  for (const auto &c : cases) {
    int32_t flags = c.in;
    callback.getFlags(flags);
    EXPECT_EQ(flags, c.out) << c.in;
  }
  EXPECT_EQ(callback.getParentWindow(), 0);
  EXPECT_EQ(callback.getStampKeywordCount(), 0);
  EXPECT_FALSE(callback.query(1));
  LmUtils::LumoLmFBStampKeyword keyword;
  std::memset(&keyword, 0x5A, sizeof keyword);
  callback.getStampKeyword(0, &keyword);
  EXPECT_EQ(keyword.name[0], 0x5A) << "no keywords";
  LmUtils::LumoLmFBStampInfo info;
  info.position = 1;
  callback.getStamp(info);
  EXPECT_EQ(info.position, 1) << "the core's default leaves the record";
  callback.stop();
  callback.notify(3);
  callback.processMessages();
}

}  // namespace
