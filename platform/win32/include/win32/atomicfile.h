// Replacing a file as a whole: the new content goes to a temporary file beside
// the target, which is renamed over the target once it is complete and on the
// disk. Readers see the old or the new file, never a part of either; a failed
// save leaves the target as it was and no temporary file behind.
//
// The temporary file has an unguessable name and is created exclusively, so a
// link or file planted in the folder is never written through, and saves of
// one target running at once never share a temporary file (the last rename
// wins, each result is a complete file). A replaced file keeps its permission
// bits (its temporary file is private until it takes them); a new file gets
// the usual mode (0666 less the umask). A link at the
// target itself is replaced, not followed.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "win32/file.h"

namespace Win32 {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // an uncommitted file is discarded
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  // Creates the temporary file for `target`. 0 or the errno of the failure;
  // EISDIR or EINVAL when something other than a file or a link is there.
  int create(const std::string &target);

  const std::string &target() const { return target_; }
  // The temporary file, for libraries that write to a path of their own.
  const std::string &tempPath() const { return temp_; }
  // The open descriptor of the temporary file; kInvalidHandle before create,
  // after closeFile or once a stream was asked for.
  FileHandle handle() const { return stream_ ? kInvalidHandle : fd_; }
  // A binary stdio stream on the temporary file (owned here; do not close it);
  // nullptr when there is no open file.
  FILE *stream();

  // Writes all of `size` bytes at the current position. 0 or the errno.
  int write(const void *data, size_t size);
  // Closes the descriptor (or stream) and keeps the temporary file, for
  // libraries that then open it by name. 0 or the errno of a failed flush.
  int closeFile();

  // Flushes and syncs the data, renames the file over the target and syncs
  // the folder. 0 or the errno; on failure the temporary file is removed and
  // the target is untouched.
  int commit();
  // Closes and removes the temporary file.
  void discard();

 private:
  std::string target_;
  std::string temp_;
  FileHandle fd_ = kInvalidHandle;
  FILE *stream_ = nullptr;
  int writeError_ = 0;  // a failed write or flush; commit reports it
  bool created_ = false;
};

// Replaces `target` with `size` bytes of `data` through an AtomicFile.
// 0 or the errno of the failure.
int replaceFileContents(const std::string &target, const void *data, size_t size);

}  // namespace Win32
