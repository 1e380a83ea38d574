// The distributed-render scene: writing, reading and the scene's assets.
#include "core/dr/drscene.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "../formats/packfileio.h"
#include "core/alloptions.h"
#include "core/filefinder.h"
#include "core/fileutils.h"
#include "core/packfile.h"
#include "core/plugman.h"
#include "core/scenematerials.h"
#include "core/sequencedata.h"
#include "core/textutils.h"
#include "sdk/sysinfo.h"

namespace TavLumoCore {

namespace {

bool collectsAssets(const AllOptions &options) { return options.drAssetCollection != 0; }

// A new private folder (0700) in the temporary folder; empty on failure.
std::wstring makePrivateAssetFolder() {
  // The process id in the name lets a later node remove the folder of a
  // node that was killed.
  std::string pattern = toNativePath(getTempFolder()) + OrvaneDRScene::kAssetFolderPrefix + "_" +
                        std::to_string(long(::getpid())) + "_XXXXXX";
  if (!::mkdtemp(&pattern[0])) {
    debugPrintf("[OrvaneDRScene::Deserialize] - cannot make an asset folder in %s\n", pattern.c_str());
    return std::wstring();
  }
  return utf8ToWide(pattern);
}

void removeFolder(const std::wstring &folder) {
  std::error_code error;
  std::filesystem::remove_all(toNativePath(folder), error);
  if (error)
    debugPrintf("[OrvaneDRScene::releaseAssets] - cannot delete %s: %s\n", toNativePath(folder).c_str(),
                error.message().c_str());
}

}  // namespace

OrvaneDRScene::OrvaneDRScene(LumoPlugman *plugman_, AllOptions *options_, OrvSequenceData *sequenceData)
    : plugman(plugman_), options(options_) {
  if (sequenceData) {
    outputOptions = sequenceData;
    unitsInfo = sequenceData;
  }
}

OrvaneDRScene::~OrvaneDRScene() {
  clear();
  releaseAssets();
}

void OrvaneDRScene::clear() {
  if (owned) {
    delete plugman;  // the set refers to the options: it goes first
    delete options;
    delete outputOptions;
    delete unitsInfo;
  }
  plugman = nullptr;
  options = nullptr;
  outputOptions = nullptr;
  unitsInfo = nullptr;
  reserved1 = 0;
  reserved2 = 0;
  owned = false;
}

void OrvaneDRScene::releaseAssets() {
  // The shared folder is the user's: it leaves the search list, its files stay.
  if (!addedSharedFolder.empty()) getFileFinder().removeSearchPath(addedSharedFolder);
  addedSharedFolder.clear();
  if (assetFolder.empty()) return;
  getFileFinder().clearPackedAssets();
  getFileFinder().removeSearchPath(assetFolder);
  removeFolder(assetFolder);
  assetFolder.clear();
}

// ---------------------------------------------------------------------------
// Writing

bool OrvaneDRScene::writeAssets(QuickArchive &archive) const {
  if (!collectsAssets(*options)) return true;
  const std::shared_ptr<PackFile> pack = plugman->collectAssetPack();
  if (!pack) return false;
  if (options->drAssetMode == 0) return pack->Serialize(archive);
  if (options->drAssetMode != 1) return true;
  const std::string shared = wideToUtf8(options->drSharedFolder);
  debugPrintf("[OrvaneDRScene::Serialize] - extracting image pack to %s\n", shared.c_str());
  // Files of other scenes may be there: one of the same name and other
  // bytes is never replaced, the write fails instead.
  const int written = pack->ExtractAllTo(options->drSharedFolder, false);
  if (written == int(pack->getFileCount())) return true;
  if (written < 0)
    debugPrintf("[OrvaneDRScene::Serialize] - the shared folder %s cannot be made\n", shared.c_str());
  else
    debugPrintf("[OrvaneDRScene::Serialize] - %u of %u packed files could not be written to %s\n",
                pack->getFileCount() - unsigned(written), pack->getFileCount(), shared.c_str());
  return false;
}

bool OrvaneDRScene::Serialize(QuickArchive &archive) const {
  if (!plugman || !options || !outputOptions || !unitsInfo) return false;
  archive.writeInt(kVersion);
  if (!options->Serialize(archive) || !plugman->Serialize(archive)) return false;
  archive.writeInt(reserved1);
  archive.writeInt(reserved2);
  if (!writeAssets(archive)) return false;
  if (!outputOptions->Serialize(archive) || !unitsInfo->Serialize(archive)) return false;
  return SceneMaterials::instance()->Serialize(archive);
}

bool OrvaneDRScene::SaveToFile(const std::wstring &path) {
  QuickArchive archive(1);
  if (!Serialize(archive)) return false;
  return archive.saveFile(path);
}

// ---------------------------------------------------------------------------
// Reading

bool OrvaneDRScene::readAssets(QuickArchive &archive, const AllOptions &readOptions, std::wstring &folder,
                               std::wstring &added) {
  if (!collectsAssets(readOptions)) return true;
  if (readOptions.drAssetMode == 1) {
    // Only a folder that is there and named by an absolute path is searched,
    // for as long as this scene lives; a folder the list held before stays.
    const std::string shared = toNativePath(readOptions.drSharedFolder);
    if (!shared.empty() && shared[0] == '/' && fileio::isFolder(shared)) {
      bool listed = false;
      for (const std::wstring &path : getFileFinder().getSearchPaths())
        listed = listed || equalsNoCase(path, readOptions.drSharedFolder);
      if (!listed) {
        getFileFinder().addSearchPath(readOptions.drSharedFolder);
        added = readOptions.drSharedFolder;
      }
    } else
      debugPrintf("[OrvaneDRScene::Deserialize] - the shared folder '%s' is not a folder here\n", shared.c_str());
    return true;
  }
  if (readOptions.drAssetMode != 0) return false;
  PackFile pack;
  if (!pack.Deserialize(archive)) return false;
  folder = makePrivateAssetFolder();
  if (folder.empty()) return false;
  debugPrintf("about to packfile->ExtractAllTo with path=%s\n", wideToUtf8(folder).c_str());
  FileFinder::PackedAssets files;
  if (pack.ExtractAllTo(folder, true, &files) != int(pack.getFileCount())) return false;
  getFileFinder().addSearchPath(folder);
  // The host's copies win over files of the same names here, and what the
  // host did not pack is missing here too, so the node renders as the host.
  getFileFinder().setPackedAssets(files);
  return true;
}

bool OrvaneDRScene::Deserialize(QuickArchive &archive) {
  uint32_t word = 0;
  const bool haveWord = archive.readInt(word);
  clear();
  releaseAssets();
  const uint32_t major = versionMajor(word);
  if (!haveWord || versionMinor(word) != 0 || major < 1 || major > 5) return false;

  std::unique_ptr<AllOptions> newOptions(new AllOptions());
  std::unique_ptr<LumoPlugman> newPlugman(new LumoPlugman(newOptions.get()));
  std::unique_ptr<OrvaneSequenceDataOutputOptions> newOutput;
  std::unique_ptr<OrvaneSequenceDataUnitsInfo> newUnits;
  std::wstring folder, shared;
  int32_t words[2] = {0, 0};  // the render's first and last frame
  bool ok = newOptions->Deserialize(archive) && newPlugman->Deserialize(archive);
  if (ok && major >= 2) ok = archive.readInt(words[0]) && archive.readInt(words[1]);
  if (ok && major >= 3) ok = readAssets(archive, *newOptions, folder, shared);
  if (ok && major >= 4) {
    newOutput.reset(new OrvaneSequenceDataOutputOptions());
    newUnits.reset(new OrvaneSequenceDataUnitsInfo());
    ok = newOutput->Deserialize(archive) && newUnits->Deserialize(archive);
  }
  if (ok && major >= 5) ok = SceneMaterials::instance()->Deserialize(archive);
  if (!ok) {
    if (!shared.empty()) getFileFinder().removeSearchPath(shared);
    if (!folder.empty()) {
      getFileFinder().clearPackedAssets();
      getFileFinder().removeSearchPath(folder);
      removeFolder(folder);
    }
    newPlugman.reset();  // before its options
    return false;
  }
  plugman = newPlugman.release();
  options = newOptions.release();
  outputOptions = newOutput.release();
  unitsInfo = newUnits.release();
  reserved1 = words[0];
  reserved2 = words[1];
  assetFolder = folder;
  addedSharedFolder = shared;
  owned = true;
  return true;
}

bool OrvaneDRScene::LoadFromFile(const std::wstring &path) {
  QuickArchive archive(0);
  if (!archive.loadFile(path)) {
    debugPrintf("[OrvaneDRScene::LoadFromFile] - failed to load DR scene at path '%s'\n", wideToUtf8(path).c_str());
    return false;
  }
  if (!Deserialize(archive)) debugPrintf("[OrvaneDRScene::LoadFromFile] - failed to deserialize DR scene\n");
  return true;
}

}  // namespace TavLumoCore
