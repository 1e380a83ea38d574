/*
 * Reads and replaces whole files through POSIX calls, and answers small questions about paths. New
 * content goes to a temporary file in the target's own folder, is flushed and closed, and is then
 * renamed over the target, so someone opening the path finds the old content or the new, not half
 * of it. A read fills a local buffer and hands it over once complete. Failures come back as false,
 * and the one state shared between calls is the counter behind the temporary names.
 */
#include "packfileio.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sdk/sysinfo.h"

namespace TavLumoCore {
namespace fileio {

std::wstring fileNamePart(const std::wstring &path) {
  // Both separators count: a/b\c.txt gives c.txt, and a path ending in a separator gives an empty
  // name.
  const size_t sep = path.find_last_of(L"/\\");
  return sep == std::wstring::npos ? path : path.substr(sep + 1);
}

namespace {

bool writeAll(int fd, const void *data, size_t size) {
  const auto *p = static_cast<const unsigned char *>(data);
  while (size > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

bool replaceFile(const std::string &nativePath, const void *data, size_t size) {
  if (nativePath.empty() || (size > 0 && !data)) return false;
  const size_t slash = nativePath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : nativePath.substr(0, slash + 1);
  static std::atomic<unsigned> serial{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // The process id keeps processes apart and the counter keeps calls apart. If the name exists
    // all the same, O_EXCL fails with EEXIST and the next number is tried.
    temp = folder + ".orvane-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    debugPrintf("[fileio::replaceFile] - cannot create a file beside %s (errno %d)\n", nativePath.c_str(), errno);
    return false;
  }
  bool ok = writeAll(fd, data, size);
  struct stat st;
  // An existing regular file passes its permission bits on to its replacement; a new file keeps
  // 0644 less the umask.
  if (ok && ::stat(nativePath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ok = ::fchmod(fd, st.st_mode & 07777) == 0;
  // fsync and close stand left of && so that they run after an earlier failure too; otherwise the
  // descriptor would leak.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), nativePath.c_str()) == 0;
  if (!ok) {
    debugPrintf("[fileio::replaceFile] - failed to write %s\n", nativePath.c_str());
    ::unlink(temp.c_str());
  }
  return ok;
}

bool readWholeFile(const std::string &nativePath, std::vector<unsigned char> &bytes, size_t maxSize) {
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The size is checked before the buffer is allocated, and a file of exactly maxSize bytes is
  // accepted.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= maxSize;
  std::vector<unsigned char> data;
  if (ok) {
    data.resize(size_t(st.st_size));
    size_t done = 0;
    while (ok && done < data.size()) {
      const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 means the file became shorter after fstat; that is a failure, not a short
      // result.
      if (n <= 0) {
        ok = false;
        break;
      }
      done += size_t(n);
    }
  }
  ::close(fd);
  // On failure the caller's vector keeps its old content.
  if (ok) bytes.swap(data);
  return ok;
}

bool pathExists(const std::string &nativePath) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link exists here, while isFolder follows
  // the link to its target.
  return !nativePath.empty() && ::lstat(nativePath.c_str(), &st) == 0;
}

bool isFolder(const std::string &nativePath) {
  struct stat st;
  return !nativePath.empty() && ::stat(nativePath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace fileio
}  // namespace TavLumoCore
