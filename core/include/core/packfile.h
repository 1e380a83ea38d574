// Pack files: whole asset files (bitmaps, saved maps, photometric files)
// carried inside a stored object, so that a distributed-render scene brings
// its assets to the render nodes.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/serializable.h"
#include "core/textutils.h"

namespace TavLumoCore {

class PackFile : public OrvaneSerializable {
 public:
  struct Entry {
    uint32_t offset = 0;      // position in the concatenation of all blocks
    uint32_t size = 0;        // the file's length in bytes
    uint32_t blockIndex = 0;  // index of the file's block
  };
  using Block = std::vector<uint8_t>;

  PackFile() = default;
  ~PackFile() override = default;

  // Adds the file's bytes under the path. False when no file is there, it
  // cannot be read, or the pack would pass 4 GiB; true (and nothing changes)
  // when the path (ignoring case) is packed already.
  bool addFile(const std::wstring &path);
  // Writes every packed file into the folder (made with its parents when
  // missing) under the file-name part of its packed name; a second file of
  // the same name goes into the numbered subfolder "1", "2", ... Names that
  // are empty, "." or ".." are skipped. Nothing is written through a link
  // that stands inside the folder: a subfolder or file name taken by a link
  // (or by something else than a folder or file) is refused and reported to
  // the debug output, and its file is not counted. The number of files
  // written, or -1 when the folder cannot be made. With `replaceExisting`
  // off a file already there is never replaced: one with the same bytes
  // counts as written, one with other bytes is refused and reported.
  int ExtractAllTo(const std::wstring &folder, bool replaceExisting = true) const;
  // The same; `written` gets each packed name written with its file.
  int ExtractAllTo(const std::wstring &folder, bool replaceExisting,
                   std::vector<std::pair<std::wstring, std::wstring>> *written) const;
  unsigned getFileCount() const { return static_cast<unsigned>(table.size()); }
  // The sum of the sizes of all blocks.
  unsigned totalSize() const;
  void clear();

  // Stored form 2.0: count, then per file in name order (without case):
  // name, offset, size, block index, the bytes as a counted block.
  bool Serialize(QuickArchive &archive) const override;
  // Versions 1.0 and 2.0. Empties the pack first; a read that fails leaves
  // it empty.
  bool Deserialize(QuickArchive &archive) override;

  // Read access for callers and tests.
  const std::map<std::wstring, Entry, LessNoCase> &getTable() const { return table; }
  const std::vector<std::shared_ptr<Block>> &getBlocks() const { return blocks; }

 private:
  bool readVersion2(QuickArchive &archive);
  bool readVersion1(QuickArchive &archive);

  std::map<std::wstring, Entry, LessNoCase> table;
  std::vector<std::shared_ptr<Block>> blocks;
};

// A diagnostic line for the debug output: formats into a 1024-byte buffer
// (longer text cut) and passes it to debugPrintf, which keeps 511
// characters. The stream argument is not used (callers pass std::cout).
void debugLog(std::ostream &ignored, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace TavLumoCore
