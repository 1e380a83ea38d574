#include "imageoutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "sdk/sysinfo.h"

namespace LmUtils {
namespace ImageIO {

OutputFile::OutputFile(const char *target) : target_(target ? target : "") {}

OutputFile::~OutputFile() = default;  // the file discards itself unless committed

ImgErrorCode OutputFile::create() {
  if (target_.empty()) return IMGERR_CANNOT_OPEN;
  // An existing target must be a file we may write; a link is followed so
  // that the file it names is replaced, not the link.
  struct stat st;
  if (::lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(target_.c_str(), resolved)) target_ = resolved;
  }
  if (::stat(target_.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || ::access(target_.c_str(), W_OK) != 0)) {
    debugPrintf("[OutputFile::create] - cannot replace %s\n", target_.c_str());
    return IMGERR_CANNOT_OPEN;
  }
  if (const int err = file_.create(target_)) {
    debugPrintf("[OutputFile::create] - cannot create a file beside %s (errno %d)\n", target_.c_str(), err);
    return IMGERR_CANNOT_OPEN;
  }
  if (!file_.stream()) {
    file_.discard();
    return IMGERR_CANNOT_OPEN;
  }
  return IMGERR_NONE;
}

void OutputFile::closeStream() { (void)file_.closeFile(); }

ImgErrorCode OutputFile::commit() {
  if (file_.tempPath().empty() || committed_) return IMGERR_INTERNAL;
  const int err = file_.commit();
  if (err == 0) {
    committed_ = true;
    return IMGERR_NONE;
  }
  debugPrintf("[OutputFile::commit] - cannot replace %s (errno %d)\n", target_.c_str(), err);
  // Data that did not reach the disk is a write error; a failed rename is not.
  return err == EXDEV || err == EACCES || err == EPERM || err == EISDIR || err == ENOENT ? IMGERR_CANNOT_OPEN
                                                                                        : IMGERR_WRITE;
}

void OutputFile::discard() { file_.discard(); }

}  // namespace ImageIO
}  // namespace LmUtils
