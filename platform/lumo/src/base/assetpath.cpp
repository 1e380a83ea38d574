// Asset path resolution.
#include "lumo/assetpath.h"

#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "lumo/progress.h"

namespace LmUtils {

namespace {

// Guards gFolders, which is searched in the order the folders were added.
std::mutex gFoldersMutex;
std::vector<std::string> gFolders;

bool isRegularFile(const char *p) {
  struct stat st;
  return p && *p && ::stat(p, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Stores the folder with forward slashes and no trailing ones, as checkAssetPath adds its own:
// "maps\wood\" becomes "maps/wood". A lone "/" is kept.
void addAssetSearchPath(const char *folder) {
  if (!folder || !*folder) return;
  std::string f(folder);
  for (char &c : f)
    if (c == '\\') c = '/';
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  std::lock_guard<std::mutex> lock(gFoldersMutex);
  gFolders.push_back(f);
}

void clearAssetSearchPaths() {
  std::lock_guard<std::mutex> lock(gFoldersMutex);
  gFolders.clear();
}

// Rewrites path in place; size is the capacity of the buffer, not the length of the text.
int checkAssetPath(char *path, int size, ProgressCallback *progress) {
  if (!path || size <= 0) return 0;
  // Ends the text inside the buffer before it is scanned.
  path[size - 1] = '\0';
  for (char *c = path; *c; ++c)
    if (*c == '\\') *c = '/';
  if (!*path) return 0;
  if (isRegularFile(path)) return 1;
  // The file name alone: nothing of the stored path may lead outside the
  // asset folders.
  const char *slash = std::strrchr(path, '/');
  std::string name(slash ? slash + 1 : path);
  if (!name.empty() && name != "." && name != "..") {
    std::vector<std::string> folders;
    {
      // Copies the list so that the file checks below run without the lock.
      std::lock_guard<std::mutex> lock(gFoldersMutex);
      folders = gFolders;
    }
    for (const std::string &f : folders) {
      std::string candidate = f + "/" + name;
      if (!isRegularFile(candidate.c_str())) continue;
      // The text and its closing zero must fit: 16 bytes hold 15 characters. Otherwise the next
      // folder is tried.
      if (candidate.size() + 1 > size_t(size)) continue;
      std::memcpy(path, candidate.c_str(), candidate.size() + 1);
      return 1;
    }
  }
  if (progress) progress->logWarning("[checkAssetPath] Asset file \"%s\" was not found\n", path);
  return 0;
}

}  // namespace LmUtils
