/*
 * Saves and loads a list of materials as one binary stream: an 8-byte header with a version word
 * and a material count, then the packed records. Serialize writes major version 3, while
 * Deserialize also accepts 1 and 2, whose records follow the header as raw archive bytes. saveFile
 * and loadFile wrap these two with file access, and loadFile first asks probeOpenMode whether line
 * ends must be folded. A material that cannot be written is reported through one process-wide
 * warning handler, which a mutex guards.
 */
#include "core/materialfile.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "core/textutils.h"
#include "../scene/materialfields.h"
#include "packfileio.h"
#include "sdk/sysinfo.h"
#include "win32/byteorder.h"

namespace TavLumoCore {

namespace {

constexpr uint32_t kFileVersion = 3;
// A material file is read whole into memory; larger files are refused.
constexpr size_t kMaxMaterialFileSize = size_t(1) << 30;

// A function-local static is built on first use, so a handler can be set even while other static
// objects are still being initialised.
std::mutex &handlerMutex() {
  static std::mutex mutex;
  return mutex;
}

MaterialFileWarningHandler &handlerSlot() {
  static MaterialFileWarningHandler handler;
  return handler;
}

void defaultWarning(const std::wstring &caption, const std::wstring &text) {
  const std::string line = wideToUtf8(caption) + ": " + wideToUtf8(text);
  debugPrintf("[OrvMatFile] - %s\n", line.c_str());
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Text-mode input delivers each CR LF pair as a single LF.
std::string foldLineEnds(const std::vector<unsigned char> &bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Only the CR of a pair is dropped: 0D 0D 0A becomes 0D 0A, and a lone 0D, even as the last
    // byte, is kept.
    if (bytes[i] == 0x0D && i + 1 < bytes.size() && bytes[i + 1] == 0x0A) continue;
    out.push_back(static_cast<char>(bytes[i]));
  }
  return out;
}

}  // namespace

void setMaterialFileWarningHandler(MaterialFileWarningHandler handler) {
  std::lock_guard<std::mutex> lock(handlerMutex());
  handlerSlot() = std::move(handler);
}

void showMaterialFileWarning(const std::wstring &caption, const std::wstring &text) {
  MaterialFileWarningHandler handler;
  {
    std::lock_guard<std::mutex> lock(handlerMutex());
    // The handler is copied under the lock and called after it is released. A handler that itself
    // sets a new handler would otherwise deadlock on this non-recursive mutex.
    handler = handlerSlot();
  }
  if (handler) {
    handler(caption, text);
  } else {
    defaultWarning(caption, text);
  }
}

// An empty list is refused, matching Deserialize, which rejects a count of 0. The records are
// packed before the header is written, so a material that fails leaves the stream untouched.
bool OrvMatFile::Serialize(std::ostream &out) {
  if (materials.empty() || materials.size() > UINT32_MAX) return false;
  QuickArchive archive(1);
  for (const auto &material : materials) {
    if (!material) {
      showMaterialFileWarning(kMaterialFileWarningCaption,
                              L"Attempting to export null material- aborting orvmat creation.");
      return false;
    }
    if (!matfields::writeMaterial(archive, *material)) {
      showMaterialFileWarning(kMaterialFileWarningCaption, L"An error has occurred while attempting to serialize \"" +
                                                               material->name + L"\" - aborting orvmat creation");
      return false;
    }
  }
  char header[8];
  ByteOrder::putU32(header, makeVersion(kFileVersion, 0));
  ByteOrder::putU32(header + 4, static_cast<uint32_t>(materials.size()));
  out.write(header, sizeof header);
  return bool(out) && archive.writeToStream(out);
}

bool OrvMatFile::Deserialize(std::istream &in) {
  if (!in.good()) return false;
  unsigned char header[8];
  if (!in.read(reinterpret_cast<char *>(header), sizeof header)) return false;
  const uint32_t version = ByteOrder::getU32(header);
  const uint32_t count = ByteOrder::getU32(header + 4);
  if (count == 0 || versionMinor(version) != 0) return false;

  QuickArchive archive(0);
  switch (versionMajor(version)) {
    case 1:
    case 2: {
      // These versions have no archive framing of their own: whatever follows the header is the
      // record data.
      const std::vector<char> rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      archive = QuickArchive(rest.data(), static_cast<int64_t>(rest.size()));
      break;
    }
    case 3:
      if (!archive.readFromStream(in)) return false;
      break;
    default:
      return false;
  }

  // Every record holds at least a kind id and a version word.
  if (uint64_t(count) * kMinStoredElementSize > archive.bytesRemaining()) return false;
  std::vector<std::shared_ptr<BaseMaterial>> read;
  // The count comes from the file, so this allocation must stay behind the size check above.
  read.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::shared_ptr<BaseMaterial> material;
    if (!matfields::readMaterial(archive, material)) return false;
    // The archive of a version-1 or version-2 file ends inside its last
    // page, where the readers take zeros: a material that reads there was
    // cut short.
    if (archive.readPastData()) {
      debugPrintf("[OrvMatFile::Deserialize] - the file ends inside material %u of %u\n", unsigned(i + 1),
                  unsigned(count));
      return false;
    }
    read.push_back(std::move(material));
  }
  // The list is replaced only once each record has been read; a failure before this leaves the
  // previous materials in place.
  materials.swap(read);
  return true;
}

bool OrvMatFile::addMaterial(const std::shared_ptr<BaseMaterial> &material) {
  materials.push_back(material);
  return true;
}

bool OrvMatFile::getMaterial(size_t index, std::shared_ptr<BaseMaterial> &material) const {
  if (index >= materials.size()) return false;
  material = materials[index];
  return true;
}

// The file is built in memory first, so a failed Serialize never touches what is already at the
// path.
bool OrvMatFile::saveFile(const std::wstring &path) {
  std::ostringstream out(std::ios::out | std::ios::binary);
  if (path.empty() || !Serialize(out)) return false;
  const std::string bytes = out.str();
  return fileio::replaceFile(toNativePath(path), bytes.data(), bytes.size());
}

// Returns a mode without the binary bit for files of version 1.0, and also when the file cannot be
// opened or is shorter than the header. loadFile then takes its folding path, where such a file
// fails to read.
std::ios::openmode OrvMatFile::probeOpenMode(const std::wstring &path) {
  std::ifstream in(toNativePath(path), std::ios::in | std::ios::binary);
  if (!in) return std::ios::in;
  unsigned char header[8];
  if (in.read(reinterpret_cast<char *>(header), sizeof header) && ByteOrder::getU32(header) == makeVersion(1, 0)) {
    return std::ios::in;
  }
  return std::ios::in | std::ios::binary;
}

bool OrvMatFile::loadFile(const std::wstring &path) {
  const std::string native = toNativePath(path);
  if (native.empty() || fileio::isFolder(native)) return false;
  const std::ios::openmode mode = probeOpenMode(path);
  if (mode & std::ios::binary) {
    std::ifstream in(native, mode);
    return in && Deserialize(in);
  }
  std::vector<unsigned char> bytes;
  if (!fileio::readWholeFile(native, bytes, kMaxMaterialFileSize)) return false;
  // The stream is binary because the folding is already done here, giving the same bytes on each
  // platform. The header passes through it too.
  std::istringstream in(foldLineEnds(bytes), std::ios::in | std::ios::binary);
  return Deserialize(in);
}

}  // namespace TavLumoCore
