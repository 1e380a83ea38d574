// The render node's side of distributed rendering: the scene file, the
// scene's load into the renderer host and the core's data requests.
#include "slave/drslave.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/alloptions.h"
#include "core/dr/drscene.h"
#include "core/fileutils.h"
#include "core/packfile.h"
#include "core/sequencedata.h"
#include "core/textutils.h"
#include "sdk/pstream.h"
#include "slave/streamprogresscb.h"

namespace Farmhand {

using TavLumoCore::debugLog;

namespace {

// Receives a scene as a file, loads it into the renderer and answers the core's data requests from
// there. newSceneStream makes the file, setScene closes the stream and reads the file back,
// getSequenceData and getFrameData hand out records that live in the renderer, and doneScene
// undoes the load. The renderer pointer doubles as the sign of a working slave: startServer nulls
// it when the server fails, and these calls test it before using it. Construction puts the
// callback state in place before the server starts, and destruction stops the server before
// freeing any of it.
constexpr const char *kSceneFileName = "LumoDRSlave_Scene.tmp";
// The private folder: <temp>/LumoDRSlave_<pid>_XXXXXX.
constexpr const char *kFolderPrefix = "LumoDRSlave";

// The process id in "<prefix>_<pid>_..." (0 when the name is not one).
long folderOwnerPid(const std::string &name, const std::string &prefix) {
  // For "LumoDRSlave_4711_a1B2c3" the digits start at index 12 and end at the underscore at 16,
  // giving 4711. A name shorter than the prefix fails the comparison.
  if (name.compare(0, prefix.size() + 1, prefix + "_") != 0) return 0;
  size_t i = prefix.size() + 1;
  long pid = 0;
  const size_t first = i;
  // Stops taking digits once pid reaches 100000000, so the result has at most nine digits and fits
  // a 32-bit pid_t. A longer number leaves a digit where the underscore must be, and the next test
  // refuses it.
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < 100000000; ++i) pid = pid * 10 + (name[i] - '0');
  if (i == first || i >= name.size() || name[i] != '_') return 0;
  // A pid of 0 in the name reads as "no owner" too, which matters because kill with pid 0
  // addresses the caller's own process group.
  return pid;
}

}  // namespace

SlaveRenderer::~SlaveRenderer() = default;

// Bits other than these four pass through unchanged: 0x19 becomes 0x16.
void SkeletonLumoLmFBNotifyCallback::getFlags(int32_t &flags) {
  flags = (flags & ~int32_t(LmUtils::LMFB_FLAG_SHOW_WINDOW | LmUtils::LMFB_FLAG_TOPMOST)) |
          int32_t(LmUtils::LMFB_FLAG_KEEP_CHANNELS | LmUtils::LMFB_FLAG_STAMP);
}

// ---------------------------------------------------------------------------
// Life

OrvaneDRSlave::OrvaneDRSlave(TavLumoCore::AllOptions *options_, TavLumoCore::OrvaneRenderer *renderer_, int port,
                             std::ostream &out)
    : OrvaneDRSlave(options_, renderer_, out, DeferStart()) {
  // While this body runs, virtual calls reach OrvaneDRSlave's versions and not a derived class's,
  // which is why a derived class uses the DeferStart constructor and starts the server itself.
  startServer(port);
}

OrvaneDRSlave::OrvaneDRSlave(TavLumoCore::AllOptions *options_, TavLumoCore::OrvaneRenderer *renderer_,
                             std::ostream &out, DeferStart) {
  progress = new StreamProgressCB(out);
  // Everything a callback uses is in place before the server can call one.
  notifyCallback = new SkeletonLumoLmFBNotifyCallback();
  frameBuffer = LmUtils::newDefaultLumoLmFB(notifyCallback, 0);
  // Fetched once and kept, because releaseFrameBuffer has to give this same output back before it
  // deletes the buffer.
  frameBufferOutput = frameBuffer ? frameBuffer->getOutput(1) : nullptr;
  renderer = renderer_;
  options = options_;
}

void OrvaneDRSlave::startServer(int port) {
  LmUtils::ErrorCode error = LmUtils::initServer(renderer, this, port, progress);
  // An empty error code means success. Callbacks can arrive before initServer returns, so they
  // must not depend on serving_.
  if (error.empty()) {
    serving_ = true;
    return;
  }
  error.release();
  // With the frame buffer gone and renderer null, setScene returns at once and the sequence and
  // frame requests answer null. serving_ stays false, so the destructor will not stop a server.
  releaseFrameBuffer();
  renderer = nullptr;
  options = nullptr;
}

void OrvaneDRSlave::stopServer() {
  // Only a slave whose server started stops it: the core runs one server
  // per process, and a refused slave must not end another's.
  if (!serving_) return;
  // Cleared first, which makes a second call do nothing: SlaveDistributedRenderer's destructor
  // stops the server and the base destructor calls this again.
  serving_ = false;
  LmUtils::ErrorCode error = LmUtils::doneServer();
  if (!error.empty()) error.release();
}

OrvaneDRSlave::~OrvaneDRSlave() {
  // Has to come first: until the server has stopped, its thread may still call into the members
  // freed below.
  stopServer();
  releaseFrameBuffer();
  releaseScene();
  // rmdir removes just an empty folder, so the scene file goes first. If doneScene already deleted
  // it, the failed unlink is ignored.
  if (!folder_.empty()) {
    ::unlink((folder_ + "/" + kSceneFileName).c_str());
    ::rmdir(folder_.c_str());
  }
  delete progress;
  progress = nullptr;
  renderer = nullptr;
  options = nullptr;
}

// Releases in the reverse order of construction: the output, the buffer it came from, then the
// callback the buffer was made with. The pointers are nulled, so the destructor can run this again
// after a failed start.
void OrvaneDRSlave::releaseFrameBuffer() {
  if (frameBuffer) {
    frameBuffer->releaseOutput(frameBufferOutput);
    LmUtils::deleteDefaultLumoLmFB(frameBuffer);
  }
  frameBuffer = nullptr;
  frameBufferOutput = nullptr;
  delete notifyCallback;
  notifyCallback = nullptr;
}

void OrvaneDRSlave::releaseScene() {
  if (!scene_) return;
  // The extracted files are released explicitly, while the scene object still exists.
  scene_->releaseAssets();
  scene_.reset();
}

std::wstring OrvaneDRSlave::getScenePath() {
  // The folder is made on the first call and reused afterwards. The temporary path is joined
  // without a separator, so it has to end in one. The pid in the name is what removeStaleFolders
  // reads later.
  if (folder_.empty()) {
    // A folder of this process alone: nothing another user plants in the
    // shared temporary folder is ever opened or replaced.
    std::string pattern = TavLumoCore::toNativePath(TavLumoCore::getTempFolder()) + kFolderPrefix + "_" +
                          std::to_string(long(::getpid())) + "_XXXXXX";
    // mkdtemp replaces the six X in place, so pattern then holds the real name. On failure folder_
    // stays empty and the next call tries again.
    if (!::mkdtemp(&pattern[0])) {
      debugLog(std::cout, "[OrvaneDRSlave::getScenePath] - cannot make a folder for the scene: %s\n",
               std::strerror(errno));
      return std::wstring();
    }
    folder_ = pattern;
  }
  return TavLumoCore::utf8ToWide(folder_ + "/" + kSceneFileName);
}

void OrvaneDRSlave::removeStaleFolders() {
  const std::string temp = TavLumoCore::toNativePath(TavLumoCore::getTempFolder());
  DIR *dir = ::opendir(temp.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (const dirent *entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    long pid = folderOwnerPid(name, kFolderPrefix);
    if (!pid) pid = folderOwnerPid(name, TavLumoCore::OrvaneDRScene::kAssetFolderPrefix);
    // Only folders of this user whose process is gone.
    if (!pid || pid == long(::getpid())) continue;
    // Signal 0 sends nothing and just tests whether the process exists. Success means it is alive,
    // and EPERM that it is alive under another user; ESRCH alone means it is gone. A pid since
    // reused by another process therefore keeps the folder.
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    // lstat does not follow links, so a symbolic link is not taken for a folder and is left alone.
    if (::lstat((temp + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    stale.push_back(temp + name);
  }
  ::closedir(dir);
  // Deletion waits until the listing is closed, so the directory does not change while readdir
  // walks it.
  for (const std::string &folder : stale) {
    std::error_code error;
    // The overload with an error code reports a failure instead of throwing, so one stubborn
    // folder does not stop the others from being removed.
    std::filesystem::remove_all(folder, error);
    if (error) debugLog(std::cout, "[OrvaneDRSlave::removeStaleFolders] - cannot delete %s\n", folder.c_str());
  }
}

// ---------------------------------------------------------------------------
// The scene

LmUtils::PStream *OrvaneDRSlave::newSceneStream(int client) {
  debugLog(std::cout, "OrvaneDRSlave::newSceneStream - entering now...client=%d\n", client);
  if (client) return nullptr;
  const std::string path = TavLumoCore::wideToUtf8(getScenePath());
  debugLog(std::cout, "[OrvaneDRSlave::newSceneStream] - %s\n", path.c_str());
  // Made anew each time: exclusively, private, never through a link.
  int fd = -1;
  // The unlink clears the file of an earlier scene, which O_EXCL would otherwise refuse with
  // EEXIST. It fails harmlessly when there is none.
  if (!path.empty()) {
    ::unlink(path.c_str());
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    debugLog(std::cout, "[OrvaneDRSlave::newSceneStream] - failed to create file stream\n");
    return nullptr;
  }
  ::close(fd);
  auto *stream = new LmUtils::PFileStream();
  // The stream gets the path and not the descriptor. Opening an existing file makes it write to
  // the one created above, which keeps its 0600 mode.
  stream->setFileName(path.c_str(), Win32::kGenericWrite, Win32::kFileShareRead, LmUtils::PFileStream::kOpenExisting);
  return stream;
}

void OrvaneDRSlave::deleteSceneStream(LmUtils::PStream *stream, int client, int) {
  if (client) return;
  debugLog(std::cout, "[OrvaneDRSlave::deleteSceneStream]\n");
  // setScene closes the stream but does not free it, so this call ends its life. Deleting null
  // does nothing.
  delete stream;
}

void OrvaneDRSlave::setScene(LmUtils::PStream *stream) {
  if (!renderer) return;
  // A new scene replaces the old one, also without doneScene.
  renderer->reset();
  releaseScene();
  // Only a stream of newSceneStream names the file the core wrote.
  auto *file = dynamic_cast<LmUtils::PFileStream *>(stream);
  // The cast gives null for a null stream and for any other stream type. The previous scene has
  // been released by then, so it does not come back.
  if (!file) {
    debugLog(std::cout, "[OrvaneDRScene::setScene] - null stream...\n");
    return;
  }
  const std::wstring path = TavLumoCore::utf8ToWide(file->fileName());
  debugLog(std::cout, "[OrvaneDRScene::setScene] - %s\n", file->fileName());
  // The writing side is closed before the file is read back by name; the name was copied above.
  file->close();

  auto scene = std::make_unique<TavLumoCore::OrvaneDRScene>();
  if (!scene->LoadFromFile(path)) {
    debugLog(std::cout, "[OrvaneDRScene::setScene] - could not load file\n");
    return;
  }
  // The archive's two words after the plug-in set: the render's frames.
  firstFrame = scene->reserved1;
  lastFrame = scene->reserved2;
  // All four parts are dereferenced below, so one missing part ends the load before the options or
  // the renderer's data are overwritten.
  if (!scene->options || !scene->plugman || !scene->unitsInfo || !scene->outputOptions) {
    debugLog(std::cout, "[OrvaneDRSlave::setScene] - DRScene has not loaded correctly\n");
    return;
  }
  *options = *scene->options;
  // The cast to the base type limits the assignment to that part of sequenceData: the output
  // options here, the units in the next line. The rest of the record keeps its values.
  static_cast<TavLumoCore::OrvaneSequenceDataOutputOptions &>(renderer->sequenceData) = *scene->outputOptions;
  static_cast<TavLumoCore::OrvaneSequenceDataUnitsInfo &>(renderer->sequenceData) = *scene->unitsInfo;
  if (!renderer->copyPluginsFrom(*scene->plugman, true)) {
    debugLog(std::cout, "[OrvaneDRSlave::setScene] - failed to copy plugins from scene to renderer\n");
    // Part of a scene is no scene: the renderer stays empty and the core
    // refuses it.
    renderer->clear();
    return;
  }
  // Runs last, once the options, the sequence data and the plug-ins are all in place.
  renderer->init(renderer->getPluginManager());
  progress->logInfo("[OrvaneDRSlave::setScene] - successfully set DR scene\n");
  // What was read is replayed; the scene stays for its extracted files.
  scene->clear();
  // Reached just on full success; on the earlier returns the local pointer destroys the scene and
  // scene_ stays empty.
  scene_ = std::move(scene);
}

void OrvaneDRSlave::doneScene() {
  debugLog(std::cout, "[OrvaneDRSlave::doneScene]\n");
  const std::string path = TavLumoCore::wideToUtf8(getScenePath());
  // A failure is logged and the rest of the clean-up still runs.
  if (::unlink(path.c_str()) != 0)
    debugLog(std::cout, "[OrvaneDRSlave::doneScene] failed to delete scene file - %s\n", path.c_str());
  firstFrame = 0;
  lastFrame = 0;
  // The plug-ins go before the scene, because they use the files that releaseScene removes.
  if (renderer) renderer->clear();
  releaseScene();
}

// ---------------------------------------------------------------------------
// Data requests

LmUtils::LumoSequenceData *OrvaneDRSlave::getSequenceData(int, int) {
  debugLog(std::cout, "[OrvaneDRSlave::getSequenceData]\n");
  if (!renderer) return nullptr;
  TavLumoCore::OrvSequenceData &sd = renderer->sequenceData;
  const LmUtils::SequenceDataOutputOptions &output = sd;
  renderer->setupRenderChannels(output.frameCount, output.frameStart);
  // Zero clears the done flag without writing a line. Together with the next call it keeps the end
  // or abort of an earlier render from carrying over.
  progress->renderDone(0);
  progress->setAborted(0);
  // These pointers are borrowed: the slave keeps ownership of the output and the progress
  // callback, and the record returned belongs to the renderer.
  sd.distributedRenderer = this;
  sd.imageOutput = frameBufferOutput;
  sd.progress = progress;
  return &sd;
}

LmUtils::LumoFrameData *OrvaneDRSlave::getFrameData(int *frame, int) {
  debugLog(std::cout, "[OrvaneDRSlave::getFrameData]\n");
  if (!renderer) return nullptr;
  progress->renderDone(0);
  progress->setAborted(0);
  // Without a frame number the renderer's current frame is set up again.
  renderer->setupFrame(frame ? *frame : renderer->frameData.currentFrame);
  return &renderer->frameData;
}

void *OrvaneDRSlave::getImageData() {
  debugLog(std::cout, "[OrvaneDRSlave::getImageData]\n");
  // Returns the address of the field and not its value, so the answer is non-null even though the
  // field holds null.
  return &imageData;
}

int OrvaneDRSlave::getStatusValue(int *value, int) {
  if (!value) return LmUtils::kDRStatusInvalidArgument;
  *value = 1;
  return LmUtils::kDRStatusOk;
}

int OrvaneDRSlave::checkStatusValue(int *value, int) {
  return value ? LmUtils::kDRStatusOk : LmUtils::kDRStatusInvalidArgument;
}

}  // namespace Farmhand
