// Resolving the paths of asset files (images, IES profiles, mesh proxies)
// that scenes name: stored scenes come from other machines, so a path may
// use either separator or may only be found in one of the asset folders
// (for example the folder where a render node unpacks the assets it
// receives).
#pragma once

namespace LmUtils {

class ProgressCallback;

// Resolves the path in `path` (a buffer of `size` bytes, terminated) in
// place: separators become '/'; a path that names a regular file is kept;
// otherwise its file name (without folders) is looked for in the asset
// folders, in the order they were added, and the first match replaces the
// path when it fits the buffer. Answers 1 when the buffer names an existing
// file on return, 0 otherwise (the warning "[checkAssetPath] Asset file
// \"%s\" was not found"
// goes to the progress callback when one is given; an empty path is
// answered 0 without a warning).
int checkAssetPath(char *path, int size, ProgressCallback *progress);

// The asset folders (process-wide; set up before renders, not while
// shading).
void addAssetSearchPath(const char *folder);
void clearAssetSearchPaths();

}  // namespace LmUtils
