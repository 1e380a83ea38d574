/*
 * Stores short strings as a two-byte length followed by the text, and implements the stream on a
 * Win32 file handle. The string methods call only read and write, so they work on whatever stream
 * supplies those two. They treat a transfer that succeeds but comes up short as a failure, -1, and
 * pass other nonzero results through. The file stream keeps one handle at a time and remembers its
 * name, access and mode between setFileName and open. A refused name is remembered too, so a later
 * open fails instead of using an empty name.
 */
#include "sdk/pstream.h"

#include <cerrno>
#include <cstring>

namespace LmUtils {

int PStream::writeShortString(const void *data, uint16_t length, uint32_t *written) {
  // The low byte goes first whatever the machine's own order: length 300 is stored as 44, 1.
  unsigned char len[2] = {uint8_t(length & 0xff), uint8_t(length >> 8)};
  uint32_t done = 0;
  if (written) *written = 0;
  int r = write(len, 2, &done);
  if (written) *written = done;
  if (r != 0) return r;
  if (done < 2) return -1;
  if (length == 0) return 0;
  uint32_t dataDone = 0;
  r = write(data, length, &dataDone);
  // The count covers the two prefix bytes as well as the text.
  if (written) *written = dataDone + 2;
  if (r != 0) return r;
  return dataDone < length ? -1 : 0;
}

int PStream::readShortString(void *buffer, uint32_t capacity, uint16_t *length, uint32_t *readCount) {
  if (length) *length = 0;
  if (readCount) *readCount = 0;
  unsigned char len[2];
  uint32_t done = 0;
  int r = read(len, 2, &done);
  if (readCount) *readCount = done;
  if (r != 0) return r;
  if (done < 2) return -1;
  uint16_t stored = uint16_t(len[0] | (len[1] << 8));
  if (stored == 0) return 0;
  // Refused before any text is read, so the stream is left just behind the prefix. An empty string
  // has already succeeded by here, even with a null buffer.
  if (stored > capacity || !buffer) return -1;
  uint32_t dataDone = 0;
  r = read(buffer, stored, &dataDone);
  if (readCount) *readCount = dataDone + 2;
  if (r != 0) return r;
  // The stream ended inside the text: a failure, with the length left at 0.
  if (dataDone < stored) return -1;
  // Set last, so a caller sees a nonzero length only for a complete text. No terminator is added
  // to the buffer.
  if (length) *length = stored;
  return 0;
}

// capacityAndLength carries the buffer size in, terminator included, and the text length out. A
// null pointer counts as capacity 0, which can accept nothing but an empty string.
int PStream::readShortStringBounded(char *buffer, uint16_t *capacityAndLength, uint32_t *readCount) {
  if (readCount) *readCount = 0;
  uint16_t capacity = capacityAndLength ? *capacityAndLength : 0;
  unsigned char len[2];
  uint32_t done = 0;
  int r = read(len, 2, &done);
  if (readCount) *readCount = done;
  if (r != 0) return r;
  if (done < 2) return -1;
  uint16_t stored = uint16_t(len[0] | (len[1] << 8));
  if (stored == 0) {
    if (buffer && capacity > 0) buffer[0] = 0;
    if (capacityAndLength) *capacityAndLength = 0;
    return 0;
  }
  // One byte is kept for the terminator, so capacity 8 takes at most 7 characters. The signed
  // arithmetic turns capacity 0 into -1 instead of a huge limit.
  if (!buffer || int(stored) > int(capacity) - 1) return -1;
  uint32_t dataDone = 0;
  r = read(buffer, stored, &dataDone);
  if (readCount) *readCount = dataDone + 2;
  if (r == 0 && dataDone < stored) r = -1;  // the stream ended inside the text
  if (r != 0) {
    // A failed read leaves an empty text of length 0, not the part that came.
    buffer[0] = 0;
    if (capacityAndLength) *capacityAndLength = 0;
    return r;
  }
  buffer[stored] = 0;
  if (capacityAndLength) *capacityAndLength = stored;
  return 0;
}

// The default for streams that cannot be cut; PFileStream replaces it.
int PStream::truncate() { return -1; }

PFileStream::PFileStream() = default;

PFileStream::~PFileStream() {
  if (handle_ != Win32::kInvalidHandle) close();
}

int PFileStream::storeName(const char *fileName) {
  size_t n = fileName ? std::strlen(fileName) : 0;
  // The terminator must fit too, so a name of exactly kPFileStreamMaxPath characters is refused. A
  // null name is stored as an empty one and succeeds.
  if (n >= size_t(kPFileStreamMaxPath)) {
    fileName_[0] = 0;
    nameRefused_ = true;
    return ENAMETOOLONG;
  }
  if (n) std::memcpy(fileName_, fileName, n);
  fileName_[n] = 0;
  nameRefused_ = false;
  return 0;
}

int PFileStream::setFileName(const char *fileName, uint32_t desiredAccess, uint32_t shareMode, int openMode) {
  desiredAccess_ = desiredAccess;
  shareMode_ = shareMode;
  openMode_ = openMode;
  return storeName(fileName);
}

int PFileStream::open() {
  if (nameRefused_) return ENAMETOOLONG;
  // The stream keeps one handle: opening again first lets go of the earlier file.
  if (handle_ != Win32::kInvalidHandle) close();
  // A mode that is neither of the two named here opens an existing file and does not create one.
  int disposition = openMode_ == kOpenOrCreate ? Win32::kOpenAlways
                    : openMode_ == kCreateAlways ? Win32::kCreateAlways
                                                 : Win32::kOpenExisting;
  Win32::FileHandle h;
  int r = Win32::createFile(fileName_, desiredAccess_, shareMode_, disposition, &h);
  if (r != 0) {
    handle_ = Win32::kInvalidHandle;
    return r;
  }
  handle_ = h;
  ++openCount_;
  return 0;
}

int PFileStream::openFile(const char *fileName, uint32_t desiredAccess, uint32_t shareMode, int openMode) {
  int r = setFileName(fileName, desiredAccess, shareMode, openMode);
  if (r != 0) return r;
  return open();
}

// Only the name is stored; the access, share and open modes from setFileName stay as they were for
// a later open. An append value other than 1 empties an existing file. A refused name returns
// before the earlier file is closed.
int PFileStream::openForWrite(const char *fileName, int append) {
  int r = storeName(fileName);
  if (r != 0) return r;
  if (handle_ != Win32::kInvalidHandle) close();
  Win32::FileHandle h;
  r = Win32::createFile(fileName_, Win32::kGenericRead | Win32::kGenericWrite, Win32::kFileShareRead,
                        append == 1 ? Win32::kOpenAlways : Win32::kCreateAlways, &h);
  if (r != 0) {
    handle_ = Win32::kInvalidHandle;
    return r;
  }
  if (append == 1) {
    r = Win32::setFilePointer(h, 0, 2, nullptr);
    if (r != 0) {
      // The new handle is not yet in handle_, so it has to be closed here or it would leak.
      Win32::closeHandle(h);
      handle_ = Win32::kInvalidHandle;
      return r;
    }
  }
  handle_ = h;
  ++openCount_;
  return 0;
}

int PFileStream::close() {
  int r = Win32::closeHandle(handle_);
  handle_ = Win32::kInvalidHandle;
  if (r == 0) --openCount_;
  return r;
}

int PFileStream::flush() { return Win32::flushFileBuffers(handle_) ? 1 : 0; }

int PFileStream::write(const void *buffer, uint32_t count, uint32_t *written) {
  uint32_t done = 0;
  int r = Win32::writeFile(handle_, buffer, count, &done);
  if (written) *written = done;
  return r;
}

// Writes the bare characters, with neither a length prefix nor a terminator. Null text becomes a
// write of 0 bytes.
int PFileStream::writeString(const char *text) {
  uint32_t done = 0;
  return write(text, text ? uint32_t(std::strlen(text)) : 0, &done);
}

int PFileStream::read(void *buffer, uint32_t count, uint32_t *readCount) {
  uint32_t done = 0;
  int r = Win32::readFile(handle_, buffer, count, &done);
  if (readCount) *readCount = done;
  return r;
}

int PFileStream::seekSet(int64_t offset) { return Win32::setFilePointer(handle_, offset, 0, nullptr); }
int PFileStream::seekCur(int64_t offset) { return Win32::setFilePointer(handle_, offset, 1, nullptr); }
int PFileStream::seekEnd(int64_t offset) { return Win32::setFilePointer(handle_, offset, 2, nullptr); }

int64_t PFileStream::getSize() {
  int64_t size = 0;
  return Win32::getFileSize(handle_, &size) == 0 ? size : -1;
}

int PFileStream::truncate() { return Win32::setEndOfFile(handle_); }

int64_t PFileStream::tell() {
  int64_t pos = 0;
  // Moving by 0 from the current place changes nothing but reports the position.
  return Win32::setFilePointer(handle_, 0, 1, &pos) == 0 ? pos : -1;
}

// If both queries fail, -1 >= -1 yields 1, so a loop that reads until the end still stops.
int PFileStream::isEOF() { return tell() >= getSize() ? 1 : 0; }

int PFileStream::isOpen() { return openCount_; }

int64_t PFileStream::getFileSize(const char *fileName) { return Win32::getFileSizeByName(fileName); }

}  // namespace LmUtils
