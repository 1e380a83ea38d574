// File handles in the manner of the Win32 file API, on POSIX descriptors.
// Every call returns 0 on success or the errno of the failed system call.
#pragma once
#include <cstdint>

namespace Win32 {

// Access flags (GENERIC_READ / GENERIC_WRITE) and share flags keep their values.
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kFileShareRead = 1u;
constexpr uint32_t kFileShareWrite = 2u;

// Creation dispositions of the Win32 API.
enum CreationDisposition : int {
  kCreateNew = 1,
  kCreateAlways = 2,
  kOpenExisting = 3,
  kOpenAlways = 4,
  kTruncateExisting = 5,
};

using FileHandle = int;  // a POSIX descriptor
constexpr FileHandle kInvalidHandle = -1;

int createFile(const char *path, uint32_t access, uint32_t share, int disposition, FileHandle *out);
int closeHandle(FileHandle h);
int readFile(FileHandle h, void *buffer, uint32_t count, uint32_t *done);
int writeFile(FileHandle h, const void *buffer, uint32_t count, uint32_t *done);
// Returns true on success, as FlushFileBuffers does.
bool flushFileBuffers(FileHandle h);
// whence: 0 = begin, 1 = current, 2 = end.
int setFilePointer(FileHandle h, int64_t offset, int whence, int64_t *newPos);
int getFileSize(FileHandle h, int64_t *size);
int setEndOfFile(FileHandle h);
// Size from the directory entry, -1 when there is no such file.
int64_t getFileSizeByName(const char *path);

}  // namespace Win32
