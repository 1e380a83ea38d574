#include "imageoutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include "sdk/sysinfo.h"

namespace LmUtils {
namespace ImageIO {
namespace {

// A fresh 64-bit value for temporary names: one random seed per process and a
// counter, so threads writing into one folder do not collide.
uint64_t nextTempNumber() {
  static const uint64_t seed = [] {
    std::random_device rd;
    return (uint64_t(rd()) << 32) ^ uint64_t(rd()) ^ uint64_t(::getpid());
  }();
  static std::atomic<uint64_t> counter{0};
  uint64_t x = seed + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return x;
}

std::string folderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

OutputFile::OutputFile(const char *target) : target_(target ? target : "") {}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

ImgErrorCode OutputFile::create() {
  if (target_.empty()) return IMGERR_CANNOT_OPEN;
  // An existing target must be a file we may write; a link is followed so
  // that the file it names is replaced, not the link.
  struct stat st;
  if (::lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(target_.c_str(), resolved)) target_ = resolved;
  }
  if (::stat(target_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || ::access(target_.c_str(), W_OK) != 0) {
      debugPrintf("[OutputFile::create] - cannot replace %s\n", target_.c_str());
      return IMGERR_CANNOT_OPEN;
    }
    mode_ = int(st.st_mode & 07777);
  }
  std::string folder = folderOf(target_);
  for (int attempt = 0; attempt < 64; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, ".~img%016llx.tmp", static_cast<unsigned long long>(nextTempNumber()));
    std::string temp = folder + name;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      debugPrintf("[OutputFile::create] - cannot create %s (errno %d)\n", temp.c_str(), errno);
      return IMGERR_CANNOT_OPEN;
    }
    if (mode_ >= 0) (void)::fchmod(fd, mode_t(mode_));
    FILE *f = ::fdopen(fd, "wb");
    if (!f) {
      ::close(fd);
      ::unlink(temp.c_str());
      return IMGERR_CANNOT_OPEN;
    }
    tempPath_ = temp;
    stream_ = f;
    created_ = true;
    return IMGERR_NONE;
  }
  return IMGERR_CANNOT_OPEN;
}

void OutputFile::closeStream() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
}

ImgErrorCode OutputFile::commit() {
  if (!created_ || committed_) return IMGERR_INTERNAL;
  bool ok = true;
  if (stream_) {
    ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    if (ok) ok = ::fsync(::fileno(stream_)) == 0 || errno == EINVAL;
    if (std::fclose(stream_) != 0) ok = false;
    stream_ = nullptr;
  } else {
    int fd = ::open(tempPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      (void)::fsync(fd);
      ::close(fd);
    } else {
      ok = false;
    }
  }
  if (!ok) {
    discard();
    return IMGERR_WRITE;
  }
  if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    debugPrintf("[OutputFile::commit] - cannot rename to %s (errno %d)\n", target_.c_str(), errno);
    discard();
    return IMGERR_CANNOT_OPEN;
  }
  committed_ = true;
  return IMGERR_NONE;
}

void OutputFile::discard() {
  closeStream();
  if (created_) {
    ::unlink(tempPath_.c_str());
    created_ = false;
  }
}

}  // namespace ImageIO
}  // namespace LmUtils
