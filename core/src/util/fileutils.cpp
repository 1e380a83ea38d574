/*
 * Gathers small helpers for folders, temporary files, file names and system error texts. Paths
 * arrive as wide strings and pass through toNativePath before a system call; results go back
 * through utf8ToWide. Failures are reported by an empty string, false or -1, depending on the
 * return type. Only the temporary folder is cached; the rest is worked out on each call.
 */
#include "core/fileutils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/textutils.h"

namespace TavLumoCore {

namespace {

bool isFolder(const std::string &native) {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string homeFolder() {
  const char *home = std::getenv("HOME");
  if (home && *home) return home;
  struct passwd *pw = ::getpwuid(::getuid());
  return (pw && pw->pw_dir) ? std::string(pw->pw_dir) : std::string();
}

// wcschr also finds the terminating zero of the list, so a zero character has to be excluded
// first.
bool isForbidden(wchar_t c) { return c != 0 && std::wcschr(kForbiddenFileChars, c) != nullptr; }

}  // namespace

const wchar_t *const kForbiddenFileChars = L"*?\\/:\"<>|";

// The first call fixes the folder for the life of the process, so later changes to TMPDIR have no
// effect. The result ends in a slash and callers can append a name directly.
std::wstring getTempFolder() {
  static std::mutex mutex;
  static std::wstring cached;
  std::lock_guard<std::mutex> lock(mutex);
  if (cached.empty()) {
    std::string folder = "/tmp";
    const char *env = std::getenv("TMPDIR");
    if (env && env[0] == '/' && isFolder(env)) folder = env;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.back() != '/') folder += '/';
    cached = utf8ToWide(folder);
  }
  return cached;
}

// Tries "__orvane__temp", then "__orvane__temp1", "__orvane__temp2" and so on. With create set,
// the file is left behind empty and the caller has to remove it.
std::wstring makeTempFileName(bool create) {
  const std::wstring base = getTempFolder() + L"__orvane__temp";
  for (unsigned long long n = 0;; ++n) {
    const std::wstring candidate = n == 0 ? base : base + std::to_wstring(n);
    const std::string native = toNativePath(candidate);
    if (!create) {
      struct stat st;
      if (::lstat(native.c_str(), &st) != 0) return candidate;  // nothing is there
      continue;
    }
    // O_EXCL makes the test and the creation one step, so two processes cannot both get the same
    // name. Mode 0600 keeps the file private to the user.
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // Only a taken name is worth another try; an error such as a missing folder would repeat
    // forever.
    if (errno != EEXIST) return std::wstring();
  }
}

bool isExistingFile(const std::wstring &path) {
  struct stat st;
  const std::string native = toNativePath(path);
  return !native.empty() && ::stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::wstring getDesktopFolder() {
  const std::string home = homeFolder();
  if (home.empty()) return std::wstring();

  // The user-dirs file holds lines like XDG_DESKTOP_DIR="$HOME/Desktop".
  std::string config;
  const char *xdgConfig = std::getenv("XDG_CONFIG_HOME");
  config = (xdgConfig && xdgConfig[0] == '/') ? std::string(xdgConfig) : home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DESKTOP_DIR=";
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // With a home of "/home/u", "$HOME/Desktop" becomes "/home/u/Desktop". A value that is still
    // not absolute is skipped and reading goes on.
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') return utf8ToWide(value);
  }
  return utf8ToWide(home + "/Desktop");
}

// Creates each missing folder from the front of the path, like "mkdir -p". An empty path succeeds
// and does nothing. On failure errno is set and folders already made stay.
int makeDirectories(const std::wstring &path) {
  const std::string native = toNativePath(path);
  std::string current = (!native.empty() && native[0] == '/') ? "/" : "";
  size_t pos = 0;
  while (pos < native.size()) {
    size_t end = native.find('/', pos);
    if (end == std::string::npos) end = native.size();
    if (end > pos) {
      current.append(native, pos, end - pos);
      if (!isFolder(current) && ::mkdir(current.c_str(), 0777) != 0) {
        // Another process may have made it meanwhile.
        const int error = errno;
        if (!isFolder(current)) {
          // The isFolder call may have overwritten errno, which callers can read through
          // getLastErrorText.
          errno = error;
          return -1;
        }
      }
      current += '/';
    }
    pos = end + 1;
  }
  return 0;
}

std::wstring formatSystemError(int code) {
  const char *text = ::strerrordesc_np(code);
  // The GNU function returns null for an unknown code.
  if (!text) return std::wstring();
  return utf8ToWide(std::string(text) + "\n");
}

// Call this straight after the failure, before another library call changes errno.
std::wstring getLastErrorText() { return formatSystemError(errno); }

std::wstring toStdWStringOrEmpty(const wchar_t *text) { return text ? std::wstring(text) : std::wstring(); }

// Works on bytes, so the length stays the same and a two-byte UTF-8 character becomes two
// underscores. Returns true when nothing was replaced.
bool replaceNonAsciiBytes(const std::string &in, std::string &out) {
  out = in;
  bool clean = true;
  for (char &c : out) {
    if ((unsigned char)c >= 0x80) {
      c = '_';
      clean = false;
    }
  }
  return clean;
}

// The buffer ends in a zero whenever it has room for one. False means the text was cut or there
// was no buffer.
bool wideToCharBuffer(const std::wstring &text, char *buffer, size_t size) {
  if (!buffer || size == 0) return false;
  std::string narrow;
  wideToNarrow(text, narrow);
  size_t length = narrow.size();
  const bool whole = length < size;
  if (!whole) {
    length = size - 1;
    // Step back over continuation bytes so no character is cut in half.
    while (length > 0 && ((unsigned char)narrow[length] & 0xC0) == 0x80) --length;
  }
  std::memcpy(buffer, narrow.data(), length);
  buffer[length] = 0;
  return whole;
}

// Changes only the name between the last separator and the last dot: "a/b?c.txt" becomes
// "a/b_c.txt".
std::wstring replaceForbiddenFileChars(const std::wstring &path) {
  std::wstring result = path;
  const size_t sep = result.find_last_of(L"/\\");
  const size_t nameStart = sep == std::wstring::npos ? 0 : sep + 1;
  size_t dot = result.rfind(L'.');
  // A dot that begins the name starts no extension.
  if (dot == std::wstring::npos || dot <= nameStart) dot = result.size();
  for (size_t i = nameStart; i < dot; ++i) {
    if (isForbidden(result[i])) result[i] = L'_';
  }
  return result;
}

// The separators are forbidden characters too, so pass a single name, not a path: "a/b:c" becomes
// "abc".
std::wstring removeForbiddenFileChars(const std::wstring &text) {
  std::wstring result;
  result.reserve(text.size());
  for (wchar_t c : text) {
    if (!isForbidden(c)) result += c;
  }
  return result;
}

}  // namespace TavLumoCore
