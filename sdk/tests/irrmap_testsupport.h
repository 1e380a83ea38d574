// Helpers of the irradiance-map tests: byte buffers filled at stated offsets
// (written here from the file layout, independently of the library's own
// record code) and a stream over memory.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sdk/pstream.h"

namespace IrrTest {

using Bytes = std::vector<unsigned char>;

inline void putU16At(Bytes &b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void putU32At(Bytes &b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void putF32At(Bytes &b, size_t at, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32At(b, at, v);
}
inline void putF32sAt(Bytes &b, size_t at, std::initializer_list<float> fs) {
  for (float f : fs) {
    putF32At(b, at, f);
    at += 4;
  }
}
inline uint32_t u32At(const Bytes &b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(b[at + size_t(i)]) << (8 * i);
  return v;
}

// A file header: version and count.
inline Bytes header(uint32_t version, uint32_t count) {
  Bytes b;
  putU32At(b, 0, version);
  putU32At(b, 4, count);
  return b;
}
inline void append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

// A stream over a byte buffer. Reads deliver what is left; writes fail (with
// `writeError`) or stop short once `writeLimit` bytes are in.
class MemStream : public LmUtils::PStream {
 public:
  MemStream() = default;
  explicit MemStream(Bytes data) : data_(std::move(data)) {}

  int open() override { return 0; }
  int close() override { return 0; }
  int flush() override { return 1; }
  int write(const void *buffer, uint32_t count, uint32_t *written) override {
    ++writeCalls;
    const size_t room = data_.size() < writeLimit ? writeLimit - data_.size() : 0;
    const size_t n = std::min<size_t>(count, room);
    const auto *p = static_cast<const unsigned char *>(buffer);
    data_.insert(data_.end(), p, p + n);
    if (written) *written = uint32_t(n);
    return n < count ? writeError : 0;
  }
  int writeString(const char *text) override { return write(text, uint32_t(std::strlen(text)), nullptr); }
  int read(void *buffer, uint32_t count, uint32_t *readCount) override {
    ++readCalls;
    const size_t n = std::min<size_t>(count, data_.size() - pos_);
    if (n) std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    if (readCount) *readCount = uint32_t(n);
    return n ? 0 : 38;  // like the file stream: an error code at the end
  }
  int seekSet(int64_t offset) override { return seekTo(offset); }
  int seekCur(int64_t offset) override { return seekTo(int64_t(pos_) + offset); }
  int seekEnd(int64_t offset) override { return seekTo(int64_t(data_.size()) + offset); }
  int64_t getSize() override { return int64_t(data_.size()); }
  int64_t tell() override { return int64_t(pos_); }
  int isEOF() override { return pos_ >= data_.size(); }
  int isOpen() override { return 1; }

  const Bytes &data() const { return data_; }
  size_t writeLimit = SIZE_MAX;
  int writeError = 0;  // what a short write answers (0: short but no error)
  int readCalls = 0;
  int writeCalls = 0;

 private:
  int seekTo(int64_t at) {
    if (at < 0 || at > int64_t(data_.size())) return -1;
    pos_ = size_t(at);
    return 0;
  }
  Bytes data_;
  size_t pos_ = 0;
};

}  // namespace IrrTest
