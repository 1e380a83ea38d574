#include "core/filemanager.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/commonfolder.h"
#include "core/fileutils.h"
#include "packfileio.h"
#include "sdk/sysinfo.h"

namespace TavLumoCore {

namespace {

// The folder the copies go to, with a trailing separator: the common
// folder's "Temp" folder, or the user's temporary folder's when the common
// folder is not known.
std::wstring tempFolder() {
  std::wstring common = GetOrvaneCommonFolder();
  if (common.empty()) common = getTempFolder();
  while (!common.empty() && (common.back() == L'/' || common.back() == L'\\')) common.pop_back();
  std::wstring folder = common + L"/Temp";
  makeDirectories(folder);  // a failure shows when the copy is made
  return folder + L"/";
}

bool writeAll(int fd, const char *p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

std::string LumoFileManager::getPath(const std::wstring &path, bool registerIfMissing) {
  auto it = entries.find(path);
  if (it == entries.end()) {
    if (!registerIfMissing || !registerFile(path)) return std::string();
    it = entries.find(path);
    if (it == entries.end()) return std::string();
  }
  return it->second;
}

bool LumoFileManager::registerFile(const std::wstring &path) {
  if (entries.count(path) != 0) return true;
  if (isAsciiText(path)) {
    entries.emplace(path, wideToAscii(path));
    return true;
  }
  const std::string copy = copyToTemp(path);
  if (copy.empty()) return false;
  entries.emplace(path, copy);
  return true;
}

std::string LumoFileManager::tempPathFor(const std::wstring &path) {
  const std::string folder = toNativePath(tempFolder());
  // The number of a later candidate goes before the extension: readers
  // that know a format by its extension (Targa) still know the copy.
  const std::string name = wideToAscii(fileio::fileNamePart(path));
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  std::string candidate = folder + name;
  for (unsigned long n = 1; fileio::pathExists(candidate); ++n) candidate = folder + stem + std::to_string(n) + extension;
  return candidate;
}

std::string LumoFileManager::copyToTemp(const std::wstring &path) {
  const int source = ::open(toNativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return std::string();
  struct stat st;
  if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(source);
    return std::string();
  }
  // The copy is created exclusively, so a file that appears between the
  // choice of the name and its creation is never written through.
  std::string target;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    target = tempPathFor(path);
    fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    ::close(source);
    debugPrintf("[LumoFileManager::copyToTemp] - cannot create %s\n", target.c_str());
    return std::string();
  }
  bool ok = true;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(source, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!writeAll(fd, buffer, size_t(n))) {
      ok = false;
      break;
    }
  }
  ::close(source);
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(target.c_str());
    debugPrintf("[LumoFileManager::copyToTemp] - failed to copy to %s\n", target.c_str());
    return std::string();
  }
  return target;
}

void LumoFileManager::Clear() {
  for (const auto &entry : entries) {
    if (equalsNoCase(utf8ToWide(entry.second), entry.first)) continue;
    if (::unlink(entry.second.c_str()) != 0) {
      debugPrintf("[LumoFileManager::Clear] - failed to delete temporary file %s\n", entry.second.c_str());
    }
  }
  entries.clear();
}

}  // namespace TavLumoCore
