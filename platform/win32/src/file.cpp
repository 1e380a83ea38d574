/*
 * Carries Win32-style file calls over to POSIX system calls. A caller opens a descriptor, hands it
 * to the transfer, position and size calls, and closes it itself. Nothing is remembered here
 * between calls: the file position belongs to the open descriptor, so reads, writes and
 * setEndOfFile all depend on where the previous call left it.
 */
#include "win32/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Win32 {

// The handle is set to invalid first, so every failure leaves -1 in `out`. The share flags have no
// effect.
int createFile(const char *path, uint32_t access, uint32_t /*share*/, int disposition, FileHandle *out) {
  *out = kInvalidHandle;
  if (!path) return EINVAL;
  int flags = O_CLOEXEC;
  const bool rd = access & kGenericRead, wr = access & kGenericWrite;
  // With neither access flag set, the file is opened for reading.
  flags |= (rd && wr) ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case kOpenAlways: flags |= O_CREAT; break;
    case kTruncateExisting: flags |= O_TRUNC; break;
    case kOpenExisting: break;
    default: return EINVAL;
  }
  int fd;
  do {
    fd = ::open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  *out = fd;
  return 0;
}

int closeHandle(FileHandle h) {
  if (h < 0) return EBADF;
  return ::close(h) == 0 ? 0 : errno;
}

// Repeats short reads until `count` bytes have arrived or the file ends. Asking for 100 bytes
// where 60 remain gives 0 with `done` at 60, so callers detect the end by the count, not by an
// error.
int readFile(FileHandle h, void *buffer, uint32_t count, uint32_t *done) {
  uint32_t total = 0;
  int err = 0;
  char *p = static_cast<char *>(buffer);
  while (total < count) {
    ssize_t n = ::read(h, p + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;  // end of file
    total += uint32_t(n);
  }
  if (done) *done = total;
  return err;
}

int writeFile(FileHandle h, const void *buffer, uint32_t count, uint32_t *done) {
  uint32_t total = 0;
  int err = 0;
  const char *p = static_cast<const char *>(buffer);
  while (total < count) {
    ssize_t n = ::write(h, p + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    total += uint32_t(n);
  }
  // Set on failure too, so the caller learns how much was written before the error.
  if (done) *done = total;
  return err;
}

bool flushFileBuffers(FileHandle h) { return ::fsync(h) == 0; }

int setFilePointer(FileHandle h, int64_t offset, int whence, int64_t *newPos) {
  int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(h, off_t(offset), w);
  if (r < 0) return errno;
  if (newPos) *newPos = int64_t(r);
  return 0;
}

int getFileSize(FileHandle h, int64_t *size) {
  struct stat st;
  if (::fstat(h, &st) != 0) return errno;
  *size = int64_t(st.st_size);
  return 0;
}

// Makes the current position the new size: the file is cut there, or extended with zero bytes when
// the position lies past its end.
int setEndOfFile(FileHandle h) {
  off_t pos = ::lseek(h, 0, SEEK_CUR);
  if (pos < 0) return errno;
  return ::ftruncate(h, pos) == 0 ? 0 : errno;
}

int64_t getFileSizeByName(const char *path) {
  struct stat st;
  if (!path || ::stat(path, &st) != 0) return -1;
  return int64_t(st.st_size);
}

}  // namespace Win32
