/*
 * Locates files whose stored names may differ from the disk in case or folder. A lookup first
 * resolves the name as given, one component at a time without regard to case, and then searches
 * folder trees for its file part alone. When packed assets are set, FileFinder answers from them
 * only and does not touch the disk. One mutex guards the search paths and the packed assets; it is
 * not recursive, so a method must not call another locking method while holding it.
 */
#include "core/filefinder.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>

#include "core/textutils.h"

namespace TavLumoCore {

namespace {

// The file finder's depth: the folder itself and eight levels below it.
constexpr int kFinderDepth = 8;

// File means anything that is not a folder, so devices and pipes count too; see statIs.
enum class Want { File, Folder };

bool statIs(const std::string &path, Want want) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  return want == Want::Folder ? S_ISDIR(st.st_mode) : !S_ISDIR(st.st_mode);
}

std::string joinPath(const std::string &folder, const std::string &name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The entries of a folder (without "." and ".."); false when it cannot be opened.
bool listFolder(const std::string &folder, std::vector<std::string> &names) {
  // An empty folder name stands for the current directory, which is how relative paths start in
  // resolvePath.
  DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  names.clear();
  while (const dirent *entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return true;
}

// The entry of `folder` that is `name` exactly, else the first one equal to
// it without case (by byte order, so the choice never depends on the order
// of the listing) that is of the wanted type; empty when none is.
std::string matchEntry(const std::string &folder, const std::vector<std::string> &names,
                       const std::string &name, Want want) {
  if (std::find(names.begin(), names.end(), name) != names.end() && statIs(joinPath(folder, name), want)) {
    return name;
  }
  const std::wstring wideName = utf8ToWide(name);
  std::string best;
  for (const std::string &entry : names) {
    // The cheap byte comparison comes first and spares the case folding and the stat call. Given
    // "Oak.png" and "OAK.PNG" for "oak.png", the result is "OAK.PNG", because 'A' sorts before
    // 'a'.
    if ((best.empty() || entry < best) && equalsNoCase(utf8ToWide(entry), wideName) &&
        statIs(joinPath(folder, entry), want)) {
      best = entry;
    }
  }
  return best;
}

// The existing path that `native` names when its components are matched
// without case (each one exactly when it exists so); empty when none.
std::string resolvePath(const std::string &native, Want want) {
  if (native.empty()) return std::string();
  // A path that exists as written needs no folder listings.
  if (statIs(native, want)) return native;

  std::string current = native[0] == '/' ? "/" : "";
  size_t pos = 0;
  std::vector<std::string> names;
  while (pos < native.size()) {
    size_t end = native.find('/', pos);
    if (end == std::string::npos) end = native.size();
    const std::string component = native.substr(pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;
    // Only slashes may follow the last component. Every earlier one must be a folder, whatever the
    // caller wants.
    const bool last = native.find_first_not_of('/', end) == std::string::npos;
    const Want wanted = last ? want : Want::Folder;
    std::string chosen;
    // listFolder leaves out these two names, so they are taken as they are and not looked up.
    if (component == "." || component == "..") {
      chosen = component;
    } else if (!listFolder(current, names) || (chosen = matchEntry(current, names, component, wanted)).empty()) {
      return std::string();
    }
    current = joinPath(current, chosen);
  }
  // The final check covers paths that end in "." or ".." or hold only slashes, which matchEntry
  // never tested.
  return statIs(current, want) ? current : std::string();
}

// The part after the last separator ('\' or '/').
std::string filePart(const std::string &native) {
  const size_t sep = native.rfind('/');
  return sep == std::string::npos ? native : native.substr(sep + 1);
}

using FolderId = std::pair<dev_t, ino_t>;

// Searches depth first: a match in the folder itself wins over any in its subfolders. The visited
// set is shared by the whole search.
std::string searchTree(const std::string &folder, const std::string &part, int depth, int maxDepth,
                       std::set<FolderId> &visited) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  // stat follows symbolic links, so a link back to a parent folder shows the same device and inode
  // and the recursion ends here.
  if (!visited.insert(FolderId(st.st_dev, st.st_ino)).second) return std::string();

  std::vector<std::string> names;
  if (!listFolder(folder, names)) return std::string();
  const std::string found = matchEntry(folder, names, part, Want::File);
  if (!found.empty()) return joinPath(folder, found);
  // The root has depth 0, so a maxDepth of 0 searches the root alone and 8 goes eight levels down.
  // A negative maxDepth sets no limit.
  if (maxDepth >= 0 && depth >= maxDepth) return std::string();

  std::vector<std::string> subfolders;
  for (const std::string &entry : names) {
    if (statIs(joinPath(folder, entry), Want::Folder)) subfolders.push_back(entry);
  }
  // Names that are equal without case are ordered by bytes, so the search order does not depend on
  // how the system lists the folder.
  std::sort(subfolders.begin(), subfolders.end(), [](const std::string &a, const std::string &b) {
    const int c = compareNoCase(utf8ToWide(a), utf8ToWide(b));
    return c != 0 ? c < 0 : a < b;
  });
  for (const std::string &sub : subfolders) {
    std::string result = searchTree(joinPath(folder, sub), part, depth + 1, maxDepth, visited);
    if (!result.empty()) return result;
  }
  return std::string();
}

// The tree search of findFileInTree for the file part of a native name.
std::wstring searchFolder(const std::string &nativeName, const std::wstring &folder, int maxDepth) {
  const std::string part = filePart(nativeName);
  // Without a real file name, as in a path ending in a slash, there is nothing to search for.
  if (part.empty() || part == "." || part == "..") return std::wstring();
  const std::string root = resolvePath(toNativePath(folder), Want::Folder);
  if (root.empty()) return std::wstring();
  std::set<FolderId> visited;
  return utf8ToWide(searchTree(root, part, 0, maxDepth, visited));
}

}  // namespace

void FileFinder::addSearchPath(const std::wstring &folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Folders differing only in case count as one, and the first spelling is kept.
  for (const std::wstring &listed : searchPaths_) {
    if (equalsNoCase(listed, folder)) return;
  }
  searchPaths_.push_back(folder);
}

void FileFinder::removeSearchPath(const std::wstring &folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = searchPaths_.begin(); it != searchPaths_.end(); ++it) {
    if (equalsNoCase(*it, folder)) {
      searchPaths_.erase(it);
      return;
    }
  }
}

void FileFinder::clearSearchPaths() {
  std::lock_guard<std::mutex> lock(mutex_);
  searchPaths_.clear();
}

std::vector<std::wstring> FileFinder::getSearchPaths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return searchPaths_;
}

// The flag is kept apart from the content, so even an empty set of assets switches findFile to
// packed lookup.
void FileFinder::setPackedAssets(const PackedAssets &assets) {
  std::lock_guard<std::mutex> lock(mutex_);
  packed_ = assets;
  hasPacked_ = true;
}

void FileFinder::clearPackedAssets() {
  std::lock_guard<std::mutex> lock(mutex_);
  packed_.clear();
  hasPacked_ = false;
}

bool FileFinder::hasPackedAssets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hasPacked_;
}

namespace {

// The folders and file of a native path, without empty parts.
std::vector<std::wstring> pathParts(const std::wstring &name) {
  std::vector<std::wstring> parts;
  const std::wstring native = utf8ToWide(toNativePath(name));
  size_t pos = 0;
  while (pos <= native.size()) {
    size_t end = native.find(L'/', pos);
    if (end == std::wstring::npos) end = native.size();
    if (end > pos) parts.push_back(native.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

}  // namespace

// A full match without case wins. Otherwise the asset sharing the most trailing components is
// chosen: for "a/wood/oak.png", "b/wood/oak.png" shares two and beats "c/oak.png" with one. At
// least the file name must match.
std::wstring FileFinder::findPacked(const std::wstring &name) const {
  const std::vector<std::wstring> wanted = pathParts(name);
  if (wanted.empty()) return std::wstring();
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto &asset : packed_)
    if (equalsNoCase(utf8ToWide(toNativePath(asset.first)), utf8ToWide(toNativePath(name)))) return asset.second;
  std::wstring best;
  size_t bestShared = 0;
  for (const auto &asset : packed_) {
    const std::vector<std::wstring> parts = pathParts(asset.first);
    size_t shared = 0;
    while (shared < parts.size() && shared < wanted.size() &&
           equalsNoCase(parts[parts.size() - 1 - shared], wanted[wanted.size() - 1 - shared]))
      ++shared;
    // The strict comparison keeps the earlier asset on a tie.
    if (shared > bestShared) {
      bestShared = shared;
      best = asset.second;
    }
  }
  return best;
}

std::wstring FileFinder::findFile(const std::wstring &name) const {
  if (hasPackedAssets()) return findPacked(name);
  const std::string native = toNativePath(name);
  const std::string itself = resolvePath(native, Want::File);
  if (!itself.empty()) return utf8ToWide(itself);
  // getSearchPaths returns a copy, so the slow disk search runs without the lock and other threads
  // may change the list meanwhile.
  for (const std::wstring &folder : getSearchPaths()) {
    std::wstring found = searchFolder(native, folder, kFinderDepth);
    if (!found.empty()) return found;
  }
  return std::wstring();
}

// The one instance is made on first use; C++ guarantees that this happens once even with several
// threads.
FileFinder &getFileFinder() {
  static FileFinder finder;
  return finder;
}

// Works on the disk alone and ignores the packed assets and search paths of FileFinder.
std::wstring findFileInTree(const std::wstring &name, const std::wstring &folder, int maxDepth) {
  const std::string native = toNativePath(name);
  const std::string itself = resolvePath(native, Want::File);
  if (!itself.empty()) return utf8ToWide(itself);
  return searchFolder(native, folder, maxDepth);
}

}  // namespace TavLumoCore
