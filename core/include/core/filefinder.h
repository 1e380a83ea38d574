// Resolving asset names (bitmaps, IES profiles and other files a scene or an
// editor refers to) that do not name an existing file by themselves.
//
// Documents made on Windows store names whose case may differ from the files
// on disk and whose separators may be '\': names are matched without case
// (an exact match wins over one that differs only in case) and both '\' and
// '/' are separators. Found paths are given with '/' separators.
#pragma once
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace TavLumoCore {

// An ordered list of search folders, no two of them equal without case.
class FileFinder {
 public:
  FileFinder() = default;
  FileFinder(const FileFinder &) = delete;
  FileFinder &operator=(const FileFinder &) = delete;
  virtual ~FileFinder() = default;

  // Appends the folder unless the list holds one equal to it without case.
  virtual void addSearchPath(const std::wstring &folder);
  // Removes the first folder equal to it without case; nothing when absent.
  virtual void removeSearchPath(const std::wstring &folder);
  virtual void clearSearchPaths();
  // The name itself when a file exists there (absolute, or relative to the
  // current folder); otherwise findFileInTree(name, folder, 8) for each
  // search folder in list order, the first found; else the empty text.
  virtual std::wstring findFile(const std::wstring &name) const;

  // A copy of the search folders in list order.
  std::vector<std::wstring> getSearchPaths() const;

  // The files a render node unpacked from the host's asset pack: each
  // packed name (the host's path) with the file it was written to. While
  // they are set, findFile answers only from them, so the host's copy wins
  // over a file of the same path on this machine, and a name the host did
  // not pack (it had no such file) is found nowhere, as on the host: the
  // packed name equal to the name without case, else the packed names with
  // the name's file part, the one sharing the most folders with the name at
  // its end.
  using PackedAssets = std::vector<std::pair<std::wstring, std::wstring>>;
  void setPackedAssets(const PackedAssets &assets);
  void clearPackedAssets();
  bool hasPackedAssets() const;

 private:
  std::wstring findPacked(const std::wstring &name) const;
  std::vector<std::wstring> searchPaths_;
  PackedAssets packed_;
  bool hasPacked_ = false;
  mutable std::mutex mutex_;  // the finder is shared by the UI and render threads
};

// The core's process-wide finder: the exporter resolves asset names with it,
// the distributed-render scene adds its unpacked asset folder to it.
FileFinder &getFileFinder();

// The name itself when a file exists there. Otherwise the name's file part
// (without folders) is looked for in `folder` and its subfolders: a folder
// that cannot be opened gives nothing; the file directly in a folder is the
// result; below that the subfolders (hidden ones included, in name order
// without case) are searched in turn, down to `maxDepth` levels below
// `folder` (negative: no limit). Each folder is searched once even when links
// lead to it again. The empty text when nothing is found.
std::wstring findFileInTree(const std::wstring &name, const std::wstring &folder, int maxDepth);

// The path of a file that an editor looks for by name under one of its
// folders (the default option file under the options folder): the name
// itself when it names an existing file, else findFileInTree's first match
// under `folder` down to `maxDepth` levels (negative: no limit); the empty
// text when there is none.
inline std::wstring makeAbsolutePath(const std::wstring &fileName, const std::wstring &folder, int maxDepth = -1) {
  return findFileInTree(fileName, folder, maxDepth);
}

}  // namespace TavLumoCore
