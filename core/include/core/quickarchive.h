// QuickArchive: the binary archive of every stored object.
//
// An archive is a growing list of 4096-byte pages with one write position and
// one read position. Values are appended in little-endian order with no tags,
// alignment or padding, so a value may straddle two pages. On file (and on a
// stream) an archive is a 32-bit page count followed by the whole pages.
//
// Reading past the last page never throws: the integer readers leave their
// target's missing bytes unchanged, the compound readers give 0 for them, and
// the archive remembers the damage (readFailed). A length or count read from
// the data is checked against the bytes that remain before anything is
// allocated; a length that does not fit fails the read.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/imageregion.h"
#include "lumo/types.h"
#include "win32/byteorder.h"

namespace TavLumoCore {

class QuickArchive {
 public:
  static constexpr size_t kPageSize = 4096;
  using Page = std::array<uint8_t, kPageSize>;
  using PagePtr = std::shared_ptr<Page>;

  // An empty archive with `pageCount` zero-filled pages made ready (none when
  // the count is 0 or less) and both positions at 0.
  explicit QuickArchive(int pageCount = 1);
  // The bytes appended as by the writers (write position = length), then the
  // read position set to 0. A length of 0 or less gives an archive without pages.
  QuickArchive(const void *data, int64_t length);
  virtual ~QuickArchive();

  // Pages are shared with whoever took them through getPage, so an archive is
  // never copied implicitly; it can be moved.
  QuickArchive(const QuickArchive &) = delete;
  QuickArchive &operator=(const QuickArchive &) = delete;
  QuickArchive(QuickArchive &&other) noexcept;
  QuickArchive &operator=(QuickArchive &&other) noexcept;

  // Releases every page, sets both positions to 0 and forgets past failures.
  void clear();
  // Appends zero-filled pages until the archive has at least `count`.
  void reservePages(size_t count);
  size_t pageCount() const { return pages_.size(); }
  // The page at `index`; an empty pointer when the index is not below pageCount().
  PagePtr getPage(size_t index) const;

  uint64_t readPosition() const { return readPos_; }
  uint64_t writePosition() const { return writePos_; }
  // Bytes between the read position and the end of the last page.
  uint64_t bytesRemaining() const {
    const uint64_t end = uint64_t(pages_.size()) * kPageSize;
    return readPos_ < end ? end - readPos_ : 0;
  }
  // True once a read went past the last page or met a length that does not fit.
  bool readFailed() const { return readFailed_; }
  // The end of the bytes that carry data. An archive that was written, or
  // built from a byte buffer, ends at its write position; inside its last
  // page the readers go on past it and take zeros. An archive loaded from a
  // stream or from pages stores no length, so there it is the end of the
  // last page.
  uint64_t dataEnd() const { return writePos_ != 0 ? writePos_ : uint64_t(pages_.size()) * kPageSize; }
  // True when a read went past dataEnd: a payload that reached there was cut
  // short, even if each of its reads found a page.
  bool readPastData() const { return readPos_ > dataEnd(); }
  // True once a value could not be written (a text of 4 GiB or more, or a
  // block without data); such an archive is not saved.
  bool writeFailed() const { return writeFailed_; }

  // ---- Writers: each appends at the write position. ----
  void writeByte(uint8_t v) { put(&v, 1); }
  void writeInt(int32_t v) { writeInt(uint32_t(v)); }
  void writeInt(uint32_t v) {
    uint8_t b[4];
    ByteOrder::putU32(b, v);
    put(b, 4);
  }
  void writeFloat(float v) {
    uint8_t b[4];
    ByteOrder::putF32(b, v);
    put(b, 4);
  }
  void writeDouble(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    uint8_t b[8];
    ByteOrder::putU64(b, u);
    put(b, 8);
  }
  void writeVector(const LmUtils::Vector &v) { writeFloats3(v.x, v.y, v.z); }
  void writeVector(const LmUtils::Color &c) { writeFloats3(c.r, c.g, c.b); }
  void writeAColor(const LmUtils::AColor &c) {
    uint8_t b[16];
    ByteOrder::putF32(b, c.color.r);
    ByteOrder::putF32(b + 4, c.color.g);
    ByteOrder::putF32(b + 8, c.color.b);
    ByteOrder::putF32(b + 12, c.alpha);
    put(b, 16);
  }
  void writeMatrix(const LmUtils::Matrix &m);
  void writeTransform(const LmUtils::Transform &t);
  void writeRegion(const ImageRegion &r);
  // 32-bit length (embedded zero bytes count), then the bytes.
  void writeString(const std::string &s);
  // 32-bit byte count of the UTF-8 form (up to the first zero character), then those bytes.
  void writeWString(const std::wstring &s);
  // 32-bit count, then the bytes.
  void writeBytes(const void *data, uint32_t count);

  // ---- Readers: each takes bytes at the read position and advances it, also
  // past the end. The bool results are false when a byte was missing. ----
  bool readByte(uint8_t &v) { return get(&v, 1); }
  bool readBool(bool &v) {
    uint8_t b = 0;
    if (!get(&b, 1)) return false;
    v = b != 0;
    return true;
  }
  bool readInt(uint32_t &v) {
    uint8_t b[4];
    if (!getFast(b, 4)) return readSlow(v);
    v = ByteOrder::getU32(b);
    return true;
  }
  bool readInt(int32_t &v) {
    uint8_t b[4];
    if (!getFast(b, 4)) return readSlow(v);
    v = int32_t(ByteOrder::getU32(b));
    return true;
  }
  bool readFloat(float &v) {
    uint8_t b[4];
    if (!getFast(b, 4)) return readSlow(v);
    v = ByteOrder::getF32(b);
    return true;
  }
  bool readDouble(double &v) {
    uint8_t b[8];
    if (!getFast(b, 8)) return readSlow(v);
    const uint64_t u = ByteOrder::getU64(b);
    std::memcpy(&v, &u, 8);
    return true;
  }
  LmUtils::Vector readVector() {
    uint8_t b[12] = {};
    get(b, 12);
    return {ByteOrder::getF32(b), ByteOrder::getF32(b + 4), ByteOrder::getF32(b + 8)};
  }
  LmUtils::Color readColor() {
    LmUtils::Vector v = readVector();
    return {v.x, v.y, v.z};
  }
  LmUtils::AColor readAColor() {
    uint8_t b[16] = {};
    get(b, 16);
    return {ByteOrder::getF32(b), ByteOrder::getF32(b + 4), ByteOrder::getF32(b + 8),
            ByteOrder::getF32(b + 12)};
  }
  LmUtils::Matrix readMatrix();
  LmUtils::Transform readTransform();
  ImageRegion readRegion();
  // Length, then the text up to its first zero byte. False (and an empty
  // result) when the length or the bytes it claims are not all there.
  bool readString(std::string &s);
  // As readString, then the bytes converted with utf8ToWide.
  bool readWString(std::wstring &s);
  // Reads a block written by writeBytes and returns its stored count: the
  // first min(count, capacity) bytes go into the buffer. When the count differs
  // from the capacity and `rewindOnMismatch` is set, the read position goes
  // back before the count so the caller can make room and read again;
  // otherwise the bytes that did not fit are skipped. A count that reaches
  // past the last page copies nothing, returns 0 and marks the archive.
  uint32_t readBytes(void *buffer, uint32_t capacity, bool rewindOnMismatch);
  // Reads `count` bytes that carry no count field; missing bytes leave the
  // buffer unchanged and give false.
  bool readByteArray(void *buffer, size_t count);
  // Reads a 32-bit element count and checks that `minElementSize` bytes per
  // element remain. False, with count 0 and the archive marked, when the count
  // is missing or cannot fit; readers call it before they reserve room.
  bool readCount(uint32_t &count, uint64_t minElementSize);

  // ---- Files and streams: a 32-bit page count, then the pages. ----
  // False when the stream fails, the archive has a failed write or has more
  // pages than a 32-bit count holds.
  bool writeToStream(std::ostream &out) const;
  // Replaces the content by the pages on the stream; both positions 0. A short
  // stream or a page count past its end fails and leaves the archive unchanged.
  bool readFromStream(std::istream &in);
  // Writes a temporary file in the target's folder and renames it over the
  // target only when everything was written; false on any failure.
  bool saveFile(const std::wstring &path) const;
  // False when the file cannot be opened or does not hold a whole archive; the
  // archive is then unchanged.
  bool loadFile(const std::wstring &path);

 private:
  void writeFloats3(float a, float b, float c) {
    uint8_t buf[12];
    ByteOrder::putF32(buf, a);
    ByteOrder::putF32(buf + 4, b);
    ByteOrder::putF32(buf + 8, c);
    put(buf, 12);
  }
  // The positions are taken into locals and stored before the bytes are
  // copied, so that the copy (which may alias anything) does not force them
  // to be read back from memory.
  void put(const void *src, size_t n) {
    const uint64_t pos = writePos_;
    const size_t page = size_t(pos / kPageSize), off = size_t(pos % kPageSize);
    if (page < pages_.size() && off + n <= kPageSize) {
      uint8_t *dst = pages_[page]->data() + off;
      writePos_ = pos + n;
      std::memcpy(dst, src, n);
      return;
    }
    putSlow(static_cast<const uint8_t *>(src), n);
  }
  // Copies n bytes that lie within one existing page; false (nothing done) otherwise.
  bool getFast(void *dst, size_t n) {
    const uint64_t pos = readPos_;
    const size_t page = size_t(pos / kPageSize), off = size_t(pos % kPageSize);
    if (page >= pages_.size() || off + n > kPageSize) return false;
    const uint8_t *from = pages_[page]->data() + off;
    readPos_ = pos + n;
    std::memcpy(dst, from, n);
    return true;
  }
  bool get(void *dst, size_t n) { return getFast(dst, n) || getSlow(static_cast<uint8_t *>(dst), n); }
  void putSlow(const uint8_t *src, size_t n);
  // Copies the bytes that exist, leaves the others unchanged, advances by n and
  // marks the archive when a byte was missing.
  bool getSlow(uint8_t *dst, size_t n);
  // Scalar reads that straddle pages or the end: the target keeps the bytes
  // that are missing.
  bool readSlow(uint32_t &v);
  bool readSlow(int32_t &v);
  bool readSlow(float &v);
  bool readSlow(double &v);
  // Reads a 32-bit length and checks that many bytes remain; on failure the
  // read position moves past the claimed bytes and the archive is marked.
  bool readLength(uint32_t &length);

  std::vector<PagePtr> pages_;
  uint64_t readPos_ = 0;
  uint64_t writePos_ = 0;
  bool readFailed_ = false;
  bool writeFailed_ = false;
};

}  // namespace TavLumoCore
