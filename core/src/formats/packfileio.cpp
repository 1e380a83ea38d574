/*
 * Cuts names out of paths, replaces or reads files as a whole and tests what is at a path, with
 * failed system calls turned into a plain false.
 */
#include "packfileio.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sdk/sysinfo.h"
#include "win32/atomicfile.h"

namespace TavLumoCore {
namespace fileio {

std::wstring fileNamePart(const std::wstring &path) {
  const size_t sep = path.find_last_of(L"/\\");
  return sep == std::wstring::npos ? path : path.substr(sep + 1);
}

bool replaceFile(const std::string &nativePath, const void *data, size_t size) {
  if (nativePath.empty() || (size > 0 && !data)) return false;
  const int err = Win32::replaceFileContents(nativePath, data, size);
  if (err != 0) debugPrintf("[fileio::replaceFile] - failed to write %s (errno %d)\n", nativePath.c_str(), err);
  return err == 0;
}

bool readWholeFile(const std::string &nativePath, std::vector<unsigned char> &bytes, size_t maxSize) {
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Type and size come from the open descriptor, so they belong to the very file being read, and
  // the limit is checked before memory is taken.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= maxSize;
  std::vector<unsigned char> data;
  if (ok) {
    data.resize(size_t(st.st_size));
    size_t done = 0;
    while (ok && done < data.size()) {
      const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 here means the file shrank after fstat; that fails instead of giving a short
      // result.
      if (n <= 0) {
        ok = false;
        break;
      }
      done += size_t(n);
    }
  }
  ::close(fd);
  // The caller's vector changes only after a complete read.
  if (ok) bytes.swap(data);
  return ok;
}

bool pathExists(const std::string &nativePath) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as present.
  return !nativePath.empty() && ::lstat(nativePath.c_str(), &st) == 0;
}

bool isFolder(const std::string &nativePath) {
  struct stat st;
  return !nativePath.empty() && ::stat(nativePath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace fileio
}  // namespace TavLumoCore
