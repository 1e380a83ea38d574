// Binary streams: the abstract PStream and its file implementation.
// Results: 0 for success, the operating system's error number for a failed
// platform call, -1 for a failure the stream finds itself.
#pragma once
#include <cstdint>

#include "win32/file.h"

namespace LmUtils {

class PStream {
 public:
  virtual ~PStream() = default;
  virtual int open() = 0;
  virtual int close() = 0;
  // Non-zero on success, 0 on failure.
  virtual int flush() = 0;
  virtual int write(const void *buffer, uint32_t count, uint32_t *written) = 0;
  virtual int writeString(const char *text) = 0;
  // A 16-bit length, then the bytes; -1 when fewer bytes than that were written.
  virtual int writeShortString(const void *data, uint16_t length, uint32_t *written);
  virtual int read(void *buffer, uint32_t count, uint32_t *readCount) = 0;
  // Reads a short string into a buffer of `capacity` bytes, without terminator.
  // A stored length above the capacity returns -1 and reads no data; a stream
  // that ends inside the text returns -1 with the length 0.
  virtual int readShortString(void *buffer, uint32_t capacity, uint16_t *length, uint32_t *readCount);
  // capacityAndLength: the buffer's capacity in, the string's length out.
  // The result is zero-terminated; a string of capacity or more bytes returns
  // -1. A stream that ends inside the text returns -1 with an empty text and
  // the length 0.
  virtual int readShortStringBounded(char *buffer, uint16_t *capacityAndLength, uint32_t *readCount);
  virtual int seekSet(int64_t offset) = 0;
  virtual int seekCur(int64_t offset) = 0;
  virtual int seekEnd(int64_t offset) = 0;
  virtual int64_t getSize() = 0;
  virtual int truncate();
  virtual int64_t tell() = 0;
  virtual int isEOF() = 0;
  virtual int isOpen() = 0;
};

// Longest file name the stream accepts (the platform's path limit).
constexpr int kPFileStreamMaxPath = 4096;

class PFileStream : public PStream {
 public:
  // Open modes: 2 opens or creates, 3 always creates anew, anything else opens an existing file.
  enum { kOpenExisting = 0, kOpenOrCreate = 2, kCreateAlways = 3 };

  PFileStream();
  ~PFileStream() override;
  PFileStream(const PFileStream &) = delete;
  PFileStream &operator=(const PFileStream &) = delete;

  int open() override;
  int close() override;
  int flush() override;
  int write(const void *buffer, uint32_t count, uint32_t *written) override;
  int writeString(const char *text) override;
  int read(void *buffer, uint32_t count, uint32_t *readCount) override;
  int seekSet(int64_t offset) override;
  int seekCur(int64_t offset) override;
  int seekEnd(int64_t offset) override;
  int64_t getSize() override;
  int truncate() override;
  int64_t tell() override;
  int isEOF() override;
  int isOpen() override;

  virtual int openFile(const char *fileName, uint32_t desiredAccess, uint32_t shareMode, int openMode);
  virtual int64_t getFileSize(const char *fileName);
  // Stores the name and modes for a later open. A name longer than the path
  // limit is refused (ENAMETOOLONG) and the stored name is cleared, so a later
  // open fails instead of opening some other file.
  virtual int setFileName(const char *fileName, uint32_t desiredAccess, uint32_t shareMode, int openMode);
  virtual int openForWrite(const char *fileName, int append);

  const char *fileName() const { return fileName_; }

 private:
  int storeName(const char *fileName);

  int openCount_ = 0;
  char fileName_[kPFileStreamMaxPath] = {0};
  uint32_t desiredAccess_ = 0xC0000000u;
  uint32_t shareMode_ = 1;
  int openMode_ = kOpenOrCreate;
  Win32::FileHandle handle_ = Win32::kInvalidHandle;
  bool nameRefused_ = false;
};

}  // namespace LmUtils
