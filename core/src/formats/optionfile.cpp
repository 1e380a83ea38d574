/*
 * Saves one serializable options object to a file of whole archive pages and loads it back. Both
 * directions report failure by returning false and showing a message, adding the reasons gathered
 * while the object was being read or written. Loading checks the file's kind, size and content
 * before any of it reaches the object's Deserialize.
 */
#include "core/optionfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/alloptions.h"
#include "core/fileutils.h"
#include "core/quickarchive.h"
#include "core/textutils.h"
#include "../options/optionsmessages.h"
#include "packfileio.h"

namespace TavLumoCore {

namespace {

std::wstring quoted(const std::wstring &path) { return L"\"" + path + L"\""; }

// The text of a failure, with the collected reasons after it.
std::wstring withReasons(std::wstring text, const OptionsMessageCollector &reasons) {
  const std::wstring joined = reasons.joined();
  if (!joined.empty()) text += L" " + joined;
  return text;
}

}  // namespace

OrvOptFile::OrvOptFile() = default;

OrvOptFile::~OrvOptFile() = default;

bool OrvOptFile::SaveToFile(const OrvaneSerializable &object, const std::wstring &path) {
  if (path.empty()) {
    showOptionsMessage(L"The options cannot be saved: no file name was given.");
    return false;
  }
  QuickArchive archive(1);
  bool stored = false;
  std::wstring reasons;
  {
    // The reasons must be joined while the collector exists; the combined message is shown after
    // its scope has ended.
    OptionsMessageCollector collector;
    // Serialize may return true although a write into the archive failed, so both are checked.
    stored = object.Serialize(archive) && !archive.writeFailed();
    reasons = withReasons(L"The options cannot be saved to " + quoted(path) + L".", collector);
  }
  if (!stored) {
    showOptionsMessage(reasons);
    return false;
  }

  // At least one page is written, even for an archive without pages. The buffer starts zeroed and
  // page i lands at i * kPageSize, so the file size is a multiple of the page size.
  const size_t pages = std::max<size_t>(archive.pageCount(), 1);
  std::vector<uint8_t> bytes(pages * QuickArchive::kPageSize, 0);
  for (size_t i = 0; i < archive.pageCount(); ++i) {
    const QuickArchive::PagePtr page = archive.getPage(i);
    std::copy(page->begin(), page->end(), bytes.begin() + std::ptrdiff_t(i * QuickArchive::kPageSize));
  }
  // Reached only with a complete archive, so a failed Serialize leaves an existing file as it was.
  if (!fileio::replaceFile(toNativePath(path), bytes.data(), bytes.size())) {
    showOptionsMessage(L"The option file " + quoted(path) + L" could not be written.");
    return false;
  }
  return true;
}

bool OrvOptFile::LoadFromFile(OrvaneSerializable &object, const std::wstring &path) {
  if (path.empty()) {
    showOptionsMessage(L"The options cannot be loaded: no file name was given.");
    return false;
  }
  const std::string native = toNativePath(path);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) {
    showOptionsMessage(L"The option file " + quoted(path) + L" cannot be opened: " + getLastErrorText());
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    showOptionsMessage(L"The option file " + quoted(path) + L" is not a file.");
    return false;
  }
  if (st.st_size == 0) {
    showOptionsMessage(L"The option file " + quoted(path) + L" is empty.");
    return false;
  }
  if (uint64_t(st.st_size) > kMaxOptionFileSize) {
    showOptionsMessage(L"The option file " + quoted(path) + L" is too large to hold options.");
    return false;
  }
  std::vector<unsigned char> bytes;
  // The limit is passed again because the file can grow between the stat call and this read; for
  // the same reason emptiness is tested once more below.
  if (!fileio::readWholeFile(native, bytes, kMaxOptionFileSize)) {
    showOptionsMessage(L"The option file " + quoted(path) + L" could not be read.");
    return false;
  }
  if (bytes.empty()) {
    showOptionsMessage(L"The option file " + quoted(path) + L" is empty.");
    return false;
  }
  if (std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; })) {
    showOptionsMessage(L"The option file " + quoted(path) + L" holds no options: all its bytes are zero.");
    return false;
  }

  // Inside its last page the archive reads zeros past the file's end; a
  // payload that reaches there was cut short.
  QuickArchive archive(bytes.data(), int64_t(bytes.size()));
  // A successful Deserialize is not enough, since the zeros read as padding can look like valid
  // values.
  const auto readWhole = [&archive](OrvaneSerializable &target) {
    if (!target.Deserialize(archive)) return false;
    if (!archive.readPastData()) return true;
    showOptionsMessage(L"The file ends before the options do.");
    return false;
  };
  bool loaded = false;
  std::wstring reasons;
  {
    OptionsMessageCollector collector;
    if (auto *options = dynamic_cast<AllOptions *>(&object)) {
      // The options are read into a scratch object and assigned only on success, so a damaged file
      // leaves the caller's settings unchanged. Other types are read in place and may be partly
      // changed when loading fails.
      AllOptions scratch;
      loaded = readWhole(scratch);
      if (loaded) *options = scratch;
    } else {
      loaded = readWhole(object);
    }
    reasons = withReasons(L"The option file " + quoted(path) + L" could not be loaded.", collector);
  }
  if (!loaded) showOptionsMessage(reasons);
  return loaded;
}

}  // namespace TavLumoCore
