// File helpers of the pack file, the material file and the file manager.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace TavLumoCore {
namespace fileio {

// The name part of a path: what follows the last '\' or '/'.
std::wstring fileNamePart(const std::wstring &path);

// Replaces the file with the bytes as a whole (win32/atomicfile.h), keeping
// the permissions of a file it replaces. False (the target untouched, no
// temporary left) on any failure.
bool replaceFile(const std::string &nativePath, const void *data, size_t size);

// Reads a whole regular file; false when it cannot be opened or read, or
// does not fit `maxSize` bytes.
bool readWholeFile(const std::string &nativePath, std::vector<unsigned char> &bytes, size_t maxSize);

// True when something (a file, a folder, a link) is at the path.
bool pathExists(const std::string &nativePath);
bool isFolder(const std::string &nativePath);

}  // namespace fileio
}  // namespace TavLumoCore
