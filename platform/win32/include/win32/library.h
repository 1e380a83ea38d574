// The checks made before a shared library is mapped into the process.
#pragma once
#include <string>

namespace Win32 {

// True when the file at `path` is a shared library of this machine whose
// own headers hold together: an ELF file of this class, byte order and
// machine, of the shared-object type, with its program headers, every
// segment's file bytes and its section header table inside the file. A
// truncated or foreign file is refused before it is mapped (the loader would
// map segments past the end of the file, and touching them ends the process
// with SIGBUS). False with the reason in `why` otherwise.
bool checkLibraryFile(const char *path, std::string &why);

}  // namespace Win32
