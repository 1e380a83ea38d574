// A ZIP archive written in one go: create it by path, add files from disk
// under entry names (deflated), then commit. Nothing reaches the target path
// before the commit: the archive is built in a temporary file beside it and
// renamed over it when complete, so a failure or a discard leaves no archive.
#pragma once
#include <set>
#include <string>

struct zip;

namespace LumoME {

class ZipWriter {
 public:
  ZipWriter() = default;
  ZipWriter(const ZipWriter &) = delete;
  ZipWriter &operator=(const ZipWriter &) = delete;
  // Discards an archive that was not committed.
  ~ZipWriter();

  // Starts a new archive for the path (an existing file there is replaced
  // only at the commit). False with the reason in errorText.
  bool create(const std::string &path);
  // Adds the disk file under the entry name; the file is read at the
  // commit. False for a name the archive already holds or a file that cannot
  // be read.
  bool addFile(const std::string &diskPath, const std::string &entryName);
  bool hasEntry(const std::string &entryName) const { return entries.count(entryName) != 0; }
  // Writes the archive and puts it in place; false (nothing written) on any
  // failure.
  bool commit();
  // Drops the archive without writing anything.
  void discard();

  const std::string &errorText() const { return error; }

 private:
  bool fail(const std::string &what);

  zip *archive = nullptr;
  std::set<std::string> entries;
  std::string error;
};

}  // namespace LumoME
