#include "core/packfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <set>

#include "core/fileutils.h"
#include "core/textutils.h"
#include "packfileio.h"
#include "sdk/sysinfo.h"

namespace TavLumoCore {

namespace {

constexpr uint32_t kPackVersion = 2;
// Smallest stored records: name length, offset and size (version 1); and
// block index and the block's count (version 2).
constexpr uint64_t kMinRecordV1 = 12;
constexpr uint64_t kMinRecordV2 = 20;

// Reads a counted byte block whose count the remaining data must hold (not
// only the rest of the last page, which may be padding).
bool readCountedBlock(QuickArchive &archive, std::vector<uint8_t> &bytes) {
  uint32_t count = 0;
  if (!archive.readInt(count) || archive.readPosition() + count > archive.dataEnd()) return false;
  bytes.resize(count);
  return archive.readByteArray(bytes.data(), count);
}

bool isPlainName(const std::wstring &name) { return !name.empty() && name != L"." && name != L".."; }

// What extraction finds at a path inside the target folder, not following a
// link that stands there.
enum class Found { Nothing, Folder, File, Other };

Found lookAt(const std::string &path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Found::Nothing : Found::Other;
  if (S_ISDIR(st.st_mode)) return Found::Folder;
  return S_ISREG(st.st_mode) ? Found::File : Found::Other;
}

// Makes the subfolder of the target folder, or takes the folder that is
// there; false (reported) when a link or anything but a folder stands there,
// so that nothing is written through a link that extraction did not make.
bool useSubfolder(const std::string &path) {
  Found found = lookAt(path);
  if (found == Found::Nothing && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    debugPrintf("[PackFile::ExtractAllTo] - cannot make the folder %s (errno %d)\n", path.c_str(), errno);
    return false;
  }
  if (found == Found::Nothing) found = lookAt(path);
  if (found == Found::Folder) return true;
  debugPrintf("[PackFile::ExtractAllTo] - refused %s: not a folder of its own (a link or a file)\n", path.c_str());
  return false;
}

}  // namespace

unsigned PackFile::totalSize() const {
  uint64_t sum = 0;
  for (const auto &block : blocks) sum += block ? block->size() : 0;
  return static_cast<unsigned>(sum);
}

void PackFile::clear() {
  table.clear();
  blocks.clear();
}

bool PackFile::addFile(const std::wstring &path) {
  // A path packed already (ignoring case) is not looked at again: on a file
  // system that tells case apart its other spelling may name no file.
  if (table.count(path) != 0) return true;
  const std::string native = toNativePath(path);
  if (!isExistingFile(path)) return false;
  const uint64_t offset = totalSize();
  auto block = std::make_shared<Block>();
  if (!fileio::readWholeFile(native, *block, size_t(UINT32_MAX - offset))) return false;
  blocks.push_back(block);
  Entry entry;
  entry.offset = static_cast<uint32_t>(offset);
  entry.size = static_cast<uint32_t>(block->size());
  entry.blockIndex = static_cast<uint32_t>(blocks.size() - 1);
  table.emplace(path, entry);
  return true;
}

int PackFile::ExtractAllTo(const std::wstring &folder, bool replaceExisting) const {
  return ExtractAllTo(folder, replaceExisting, nullptr);
}

int PackFile::ExtractAllTo(const std::wstring &folder, bool replaceExisting,
                           std::vector<std::pair<std::wstring, std::wstring>> *files) const {
  std::string base = toNativePath(folder);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base.empty()) return -1;
  if (!fileio::isFolder(base) && (makeDirectories(folder) != 0 || !fileio::isFolder(base))) return -1;

  // Only the name part of a packed name is used, so nothing is written
  // outside the folder; a name met again goes into a numbered subfolder
  // instead of overwriting the file before it.
  std::set<std::wstring, LessNoCase> written;
  int count = 0;
  for (const auto &item : table) {
    const std::wstring name = fileio::fileNamePart(item.first);
    if (!isPlainName(name)) {
      debugPrintf("[PackFile::ExtractAllTo] - skipped the packed name %s\n", wideToUtf8(item.first).c_str());
      continue;
    }
    std::wstring relative = name;
    for (unsigned n = 1; written.count(relative) != 0; ++n) relative = std::to_wstring(n) + L"/" + name;
    const size_t slash = relative.find(L'/');
    if (slash != std::wstring::npos && !useSubfolder(base + "/" + toNativePath(relative.substr(0, slash)))) continue;
    const Entry &entry = item.second;
    const std::shared_ptr<Block> block = entry.blockIndex < blocks.size() ? blocks[entry.blockIndex] : nullptr;
    if (!block || block->size() < entry.size) continue;
    // A file already there is replaced; a link (or a folder) is refused.
    const std::string target = base + "/" + toNativePath(relative);
    const Found found = lookAt(target);
    if (found != Found::Nothing && found != Found::File) {
      debugPrintf("[PackFile::ExtractAllTo] - refused %s: not a file of its own (a link or a folder)\n",
                  target.c_str());
      continue;
    }
    if (found == Found::File && !replaceExisting) {
      std::vector<unsigned char> there;
      if (!fileio::readWholeFile(target, there, entry.size) || there.size() != entry.size ||
          !std::equal(there.begin(), there.end(), block->begin())) {
        debugPrintf("[PackFile::ExtractAllTo] - refused %s: another file of that name is there\n", target.c_str());
        continue;
      }
      written.insert(relative);
      if (files) files->emplace_back(item.first, utf8ToWide(target));
      ++count;
      continue;
    }
    if (!fileio::replaceFile(target, block->data(), entry.size)) continue;
    written.insert(relative);
    if (files) files->emplace_back(item.first, utf8ToWide(target));
    ++count;
  }
  return count;
}

bool PackFile::Serialize(QuickArchive &archive) const {
  writeVersion(archive, kPackVersion);
  archive.writeInt(static_cast<uint32_t>(table.size()));
  for (const auto &item : table) {
    const Entry &entry = item.second;
    const std::shared_ptr<Block> block = entry.blockIndex < blocks.size() ? blocks[entry.blockIndex] : nullptr;
    if (!block || block->size() != entry.size) return false;
    archive.writeWString(item.first);
    archive.writeInt(entry.offset);
    archive.writeInt(entry.size);
    archive.writeInt(entry.blockIndex);
    archive.writeBytes(block->data(), entry.size);
  }
  return true;
}

bool PackFile::Deserialize(QuickArchive &archive) {
  uint32_t word = 0;
  const bool haveWord = archive.readInt(word);
  clear();
  if (!haveWord || versionMinor(word) != 0) return false;
  bool ok = false;
  if (versionMajor(word) == 2) {
    ok = readVersion2(archive);
  } else if (versionMajor(word) == 1) {
    ok = readVersion1(archive);
  }
  if (ok && archive.readPastData()) {
    debugPrintf("[PackFile::Deserialize] - the stored pack ends before its files do\n");
    ok = false;
  }
  if (!ok) clear();
  return ok;
}

bool PackFile::readVersion2(QuickArchive &archive) {
  uint32_t count = 0;
  if (!archive.readCount(count, kMinRecordV2)) return false;
  blocks.assign(count, nullptr);
  for (uint32_t i = 0; i < count; ++i) {
    std::wstring name;
    Entry entry;
    if (!archive.readWString(name) || !archive.readInt(entry.offset) || !archive.readInt(entry.size) ||
        !archive.readInt(entry.blockIndex)) {
      return false;
    }
    if (entry.blockIndex >= count || blocks[entry.blockIndex] || table.count(name) != 0) return false;
    auto block = std::make_shared<Block>();
    // The stored bytes must cover the entry's size; extra bytes are dropped.
    if (!readCountedBlock(archive, *block) || block->size() < entry.size) return false;
    block->resize(entry.size);
    block->shrink_to_fit();
    blocks[entry.blockIndex] = block;
    table.emplace(std::move(name), entry);
  }
  return true;
}

bool PackFile::readVersion1(QuickArchive &archive) {
  uint32_t count = 0;
  if (!archive.readCount(count, kMinRecordV1)) return false;
  std::vector<std::wstring> names;
  names.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::wstring name;
    Entry entry;
    if (!archive.readWString(name) || !archive.readInt(entry.offset) || !archive.readInt(entry.size)) return false;
    if (table.count(name) != 0) return false;
    entry.blockIndex = i;
    table.emplace(name, entry);
    names.push_back(std::move(name));
  }
  uint32_t total = 0;
  if (!archive.readInt(total)) return false;
  std::vector<uint8_t> all;
  if (total > 0 && !readCountedBlock(archive, all)) return false;
  blocks.assign(count, nullptr);
  for (uint32_t i = 0; i < count; ++i) {
    const Entry &entry = table.find(names[i])->second;
    // The entry's bytes must lie inside the byte block (none when the total is 0).
    if (entry.size > 0 && uint64_t(entry.offset) + entry.size > all.size()) return false;
    if (entry.size == 0) {
      blocks[i] = std::make_shared<Block>();
      continue;
    }
    blocks[i] = std::make_shared<Block>(all.begin() + entry.offset, all.begin() + entry.offset + entry.size);
  }
  return true;
}

void debugLog(std::ostream &, const char *format, ...) {
  if (!format) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  buffer[sizeof buffer - 1] = 0;
  debugPrintf("%s", buffer);
}

}  // namespace TavLumoCore
