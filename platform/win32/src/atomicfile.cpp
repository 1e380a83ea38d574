#include "win32/atomicfile.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Win32 {
namespace {

// 64 unpredictable bits for a temporary name.
uint64_t randomBits() {
  uint64_t v = 0;
  if (::getrandom(&v, sizeof v, GRND_NONBLOCK) == ssize_t(sizeof v)) return v;
  static thread_local std::mt19937_64 fallback{(uint64_t(std::random_device{}()) << 32) ^ std::random_device{}() ^
                                               uint64_t(::getpid())};
  return fallback();
}

// "<folder>/.<name>.<16 hex digits>.tmp"; the name part is cut so that the
// whole stays within the usual 255-byte limit of one path component.
std::string tempNameFor(const std::string &target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.size() > 200) name.resize(200);
  static const char hex[] = "0123456789abcdef";
  char digits[17];
  uint64_t bits = randomBits();
  for (int i = 15; i >= 0; --i, bits >>= 4) digits[i] = hex[bits & 15];
  digits[16] = 0;
  return folder + "." + name + "." + digits + ".tmp";
}

std::string folderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int writeAll(int fd, const void *data, size_t size) {
  const auto *p = static_cast<const unsigned char *>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    size -= size_t(n);
  }
  return 0;
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

int AtomicFile::create(const std::string &target) {
  discard();
  writeError_ = 0;
  if (target.empty() || target.back() == '/') return EINVAL;
  // The permissions of the file that is replaced; a link there is replaced
  // itself, so its own target's mode does not matter.
  int mode = -1;
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return EINVAL;
    if (S_ISREG(st.st_mode)) mode = int(st.st_mode & 07777);
  } else if (errno != ENOENT) {
    return errno;
  }
  int fd = -1;
  std::string temp;
  int err = EEXIST;
  for (int attempt = 0; attempt < 16 && err == EEXIST; ++attempt) {
    temp = tempNameFor(target);
    do {
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode >= 0 ? 0600 : 0666);
    } while (fd < 0 && errno == EINTR);
    err = fd < 0 ? errno : 0;
  }
  if (fd < 0) return err;
  // A file that replaces another starts private and then takes the other's
  // mode, so the content of a private file is never readable by others.
  if (mode >= 0 && ::fchmod(fd, mode_t(mode)) != 0) {
    err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return err;
  }
  target_ = target;
  temp_ = temp;
  fd_ = fd;
  created_ = true;
  return 0;
}

FILE *AtomicFile::stream() {
  if (!stream_ && fd_ >= 0) {
    stream_ = ::fdopen(fd_, "wb");
    if (!stream_) writeError_ = errno;
  }
  return stream_;
}

int AtomicFile::write(const void *data, size_t size) {
  if (!created_ || fd_ < 0) return EBADF;
  if (size == 0) return 0;
  int err = 0;
  if (stream_) err = std::fwrite(data, 1, size, stream_) == size ? 0 : (errno ? errno : EIO);
  else err = writeAll(fd_, data, size);
  if (err && !writeError_) writeError_ = err;
  return err;
}

int AtomicFile::closeFile() {
  int err = 0;
  if (stream_) {
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) err = errno ? errno : EIO;
    if (!err && ::fsync(::fileno(stream_)) != 0) err = errno;
    if (std::fclose(stream_) != 0 && !err) err = errno;
    stream_ = nullptr;
    fd_ = kInvalidHandle;
  } else if (fd_ >= 0) {
    if (::fsync(fd_) != 0) err = errno;
    if (::close(fd_) != 0 && !err) err = errno;
    fd_ = kInvalidHandle;
  }
  if (err && !writeError_) writeError_ = err;
  return err;
}

int AtomicFile::commit() {
  if (!created_) return EBADF;
  const bool wasOpen = fd_ >= 0;
  int err = closeFile();
  if (!err) err = writeError_;
  if (!err && !wasOpen) {
    // Written by name by someone else: sync what is there now.
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) err = errno;
    else {
      if (::fsync(fd) != 0) err = errno;
      ::close(fd);
    }
  }
  if (!err && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err) {
    discard();
    return err;
  }
  created_ = false;
  // The rename is on the disk once the folder is. The file is in place by now
  // whatever happens here, so a folder that cannot be synced is no failure.
  const int dir = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return 0;
}

void AtomicFile::discard() {
  if (stream_) std::fclose(stream_);
  else if (fd_ >= 0) ::close(fd_);
  stream_ = nullptr;
  fd_ = kInvalidHandle;
  if (created_) ::unlink(temp_.c_str());
  created_ = false;
}

int replaceFileContents(const std::string &target, const void *data, size_t size) {
  if (size > 0 && !data) return EINVAL;
  AtomicFile file;
  int err = file.create(target);
  if (!err) err = file.write(data, size);
  if (!err) err = file.commit();
  return err;
}

}  // namespace Win32
