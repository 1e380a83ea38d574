/*
 * Keeps a byte stream in fixed-size pages, with separate positions for reading and writing. Typed
 * values are turned into byte arrays through ByteOrder, and putSlow and getSlow carry those bytes
 * across page borders. Reads must follow the order of the writes, as fixed-size values carry no
 * type or tag. Failures set flags that last beyond the failing call, and an archive with a failed
 * write refuses to be saved. The file form is a page count and whole pages, so the write position
 * is not stored.
 */
#include "core/quickarchive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <istream>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/textutils.h"
#include "sdk/sysinfo.h"
#include "win32/atomicfile.h"

namespace TavLumoCore {


namespace {

QuickArchive::PagePtr newPage() { return std::make_shared<QuickArchive::Page>(); }  // zero-filled

// Writes the file form (page count, then the pages) through `sink`, which
// takes (pointer, size) and answers false on failure.
template <class Sink>
bool writeFileForm(const std::vector<QuickArchive::PagePtr> &pages, Sink &&sink) {
  // The page count is stored in 32 bits, so a larger archive is refused before anything reaches
  // the sink.
  if (pages.size() > UINT32_MAX) return false;
  uint8_t count[4];
  ByteOrder::putU32(count, uint32_t(pages.size()));
  if (!sink(count, 4)) return false;
  for (const auto &page : pages) {
    if (!sink(page->data(), QuickArchive::kPageSize)) return false;
  }
  return true;
}

}  // namespace

QuickArchive::QuickArchive(int pageCount) {
  if (pageCount > 0) reservePages(size_t(pageCount));
}

// Copies the data into pages of its own, so the caller may free the buffer afterwards. A null
// pointer or a length of zero or less gives an empty archive.
QuickArchive::QuickArchive(const void *data, int64_t length) {
  if (!data || length <= 0) return;
  putSlow(static_cast<const uint8_t *>(data), size_t(length));
  readPos_ = 0;
}

QuickArchive::~QuickArchive() = default;

QuickArchive::QuickArchive(QuickArchive &&other) noexcept
    : pages_(std::move(other.pages_)),
      readPos_(other.readPos_),
      writePos_(other.writePos_),
      readFailed_(other.readFailed_),
      writeFailed_(other.writeFailed_) {
  // Moving the vector does not touch the positions and flags of the source; clear() makes it an
  // ordinary empty archive again.
  other.clear();
}

QuickArchive &QuickArchive::operator=(QuickArchive &&other) noexcept {
  // Without this test a self-move would end in clear() and lose the pages.
  if (this != &other) {
    pages_ = std::move(other.pages_);
    readPos_ = other.readPos_;
    writePos_ = other.writePos_;
    readFailed_ = other.readFailed_;
    writeFailed_ = other.writeFailed_;
    other.clear();
  }
  return *this;
}

void QuickArchive::clear() {
  pages_.clear();
  readPos_ = writePos_ = 0;
  readFailed_ = writeFailed_ = false;
}

// Only ever adds zero-filled pages; existing pages and both positions stay as they are.
void QuickArchive::reservePages(size_t count) {
  if (count <= pages_.size()) return;
  pages_.reserve(count);
  while (pages_.size() < count) pages_.push_back(newPage());
}

// Hands out the page itself, not a copy, so changes made through the pointer show up in the
// archive. An index past the end gives a null pointer.
QuickArchive::PagePtr QuickArchive::getPage(size_t index) const {
  return index < pages_.size() ? pages_[index] : PagePtr();
}

// ---- Raw bytes ----

void QuickArchive::putSlow(const uint8_t *src, size_t n) {
  while (n > 0) {
    const size_t page = size_t(writePos_ / kPageSize), off = size_t(writePos_ % kPageSize);
    while (page >= pages_.size()) pages_.push_back(newPage());
    // Each round stops at the page border: 10 bytes written 4 short of it are split into k = 4 and
    // then k = 6 at offset 0 of the next page.
    const size_t k = std::min(n, kPageSize - off);
    std::memcpy(pages_[page]->data() + off, src, k);
    src += k;
    n -= k;
    writePos_ += k;
  }
}

// Where a page is missing, the matching part of dst is left untouched, yet the read position still
// moves on by all n bytes. The end is that of the last page, not the last byte written, so the
// unused rest of a page reads without failure.
bool QuickArchive::getSlow(uint8_t *dst, size_t n) {
  bool complete = true;
  while (n > 0) {
    const size_t page = size_t(readPos_ / kPageSize), off = size_t(readPos_ % kPageSize);
    const size_t k = std::min(n, kPageSize - off);
    if (page < pages_.size()) {
      std::memcpy(dst, pages_[page]->data() + off, k);
    } else {
      complete = false;
    }
    dst += k;
    n -= k;
    readPos_ += k;
  }
  if (!complete) readFailed_ = true;
  return complete;
}

bool QuickArchive::readSlow(uint32_t &v) {
  uint8_t b[4];
  // The buffer starts with the old value because getSlow leaves missing bytes alone; when nothing
  // can be read, v comes out unchanged.
  ByteOrder::putU32(b, v);
  const bool ok = getSlow(b, 4);
  v = ByteOrder::getU32(b);
  return ok;
}

bool QuickArchive::readSlow(int32_t &v) {
  uint32_t u = uint32_t(v);
  const bool ok = readSlow(u);
  v = int32_t(u);
  return ok;
}

bool QuickArchive::readSlow(float &v) {
  uint8_t b[4];
  ByteOrder::putF32(b, v);
  const bool ok = getSlow(b, 4);
  v = ByteOrder::getF32(b);
  return ok;
}

bool QuickArchive::readSlow(double &v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  uint8_t b[8];
  ByteOrder::putU64(b, u);
  const bool ok = getSlow(b, 8);
  u = ByteOrder::getU64(b);
  std::memcpy(&v, &u, 8);
  return ok;
}

// ---- Compound values ----

void QuickArchive::writeMatrix(const LmUtils::Matrix &m) {
  // Three rows of three 4-byte floats: row i starts at 12 * i, so m.f[1].y lies at byte 16.
  uint8_t b[36];
  for (int i = 0; i < 3; ++i) {
    ByteOrder::putF32(b + 12 * i, m.f[i].x);
    ByteOrder::putF32(b + 12 * i + 4, m.f[i].y);
    ByteOrder::putF32(b + 12 * i + 8, m.f[i].z);
  }
  put(b, sizeof b);
}

void QuickArchive::writeTransform(const LmUtils::Transform &t) {
  writeMatrix(t.m);
  writeVector(t.offs);
}

// Only the corners are stored; readRegion works out width and height again.
void QuickArchive::writeRegion(const ImageRegion &r) {
  uint8_t b[16];
  ByteOrder::putU32(b, uint32_t(r.x0));
  ByteOrder::putU32(b + 4, uint32_t(r.y0));
  ByteOrder::putU32(b + 8, uint32_t(r.x1));
  ByteOrder::putU32(b + 12, uint32_t(r.y1));
  put(b, sizeof b);
}

LmUtils::Matrix QuickArchive::readMatrix() {
  // Zeroed first, so that elements cut off by the end of the archive do not decode from
  // indeterminate bytes.
  uint8_t b[36] = {};
  get(b, sizeof b);
  LmUtils::Matrix m;
  for (int i = 0; i < 3; ++i) m.f[i] = {ByteOrder::getF32(b + 12 * i), ByteOrder::getF32(b + 12 * i + 4), ByteOrder::getF32(b + 12 * i + 8)};
  return m;
}

LmUtils::Transform QuickArchive::readTransform() {
  LmUtils::Transform t;
  t.m = readMatrix();
  t.offs = readVector();
  return t;
}

ImageRegion QuickArchive::readRegion() {
  uint8_t b[16] = {};
  get(b, sizeof b);
  ImageRegion r;
  r.x0 = int32_t(ByteOrder::getU32(b));
  r.y0 = int32_t(ByteOrder::getU32(b + 4));
  r.x1 = int32_t(ByteOrder::getU32(b + 8));
  r.y1 = int32_t(ByteOrder::getU32(b + 12));
  // Computed in 64 bits: damaged data must not overflow.
  r.width = int32_t(uint32_t(int64_t(r.x1) - int64_t(r.x0)));
  // With y0 = -2147483648 and y1 = 2147483647 the difference 4294967295 becomes a height of -1.
  r.height = int32_t(uint32_t(int64_t(r.y1) - int64_t(r.y0)));
  return r;
}

// ---- Strings and byte blocks ----

void QuickArchive::writeString(const std::string &s) {
  // The length prefix has 32 bits. A longer string writes nothing and sets the flag that makes
  // writeToStream and saveFile refuse the archive.
  if (s.size() > UINT32_MAX) {
    writeFailed_ = true;
    return;
  }
  writeInt(uint32_t(s.size()));
  if (!s.empty()) put(s.data(), s.size());
}

void QuickArchive::writeWString(const std::wstring &s) { writeString(wideToUtf8(s)); }

void QuickArchive::writeBytes(const void *data, uint32_t count) {
  if (!data && count > 0) {
    writeFailed_ = true;
    return;
  }
  writeInt(count);
  if (count > 0) put(data, count);
}

// Checks a length prefix against the bytes left, so that callers can size a buffer by it. On a
// length that is too large the position skips the claimed bytes, which keeps later reads from
// taking the payload for new values.
bool QuickArchive::readLength(uint32_t &length) {
  length = 0;
  if (!readInt(length)) {
    length = 0;
    return false;
  }
  if (length > bytesRemaining()) {
    readPos_ += length;
    readFailed_ = true;
    length = 0;
    return false;
  }
  return true;
}

bool QuickArchive::readString(std::string &s) {
  s.clear();
  uint32_t length = 0;
  if (!readLength(length)) return false;
  if (length == 0) return true;
  s.resize(length);
  get(&s[0], length);
  // The text ends at the first zero byte, though the whole block has been consumed: "ab", a zero
  // and "cd" stored with length 5 give "ab" and move 5 bytes on.
  const size_t zero = s.find('\0');
  if (zero != std::string::npos) s.resize(zero);
  return true;
}

bool QuickArchive::readWString(std::wstring &s) {
  std::string bytes;
  const bool ok = readString(bytes);
  s = utf8ToWide(bytes);
  return ok;
}

// Returns the stored count, not the number copied; 0 means an empty block or a failed length. With
// 10 stored bytes and a capacity of 4, it copies 4, skips 6 and returns 10. With rewindOnMismatch
// the position goes back to the length prefix instead, so a call with a null buffer can ask for
// the size first.
uint32_t QuickArchive::readBytes(void *buffer, uint32_t capacity, bool rewindOnMismatch) {
  if (!buffer) capacity = 0;
  const uint64_t start = readPos_;
  uint32_t count = 0;
  if (!readLength(count)) return 0;
  const uint32_t copied = std::min(count, capacity);
  if (copied > 0) get(buffer, copied);
  if (count == capacity) return count;
  if (rewindOnMismatch) {
    readPos_ = start;
  } else if (count > capacity) {
    readPos_ += count - capacity;
  }
  return count;
}

bool QuickArchive::readByteArray(void *buffer, size_t count) {
  if (count == 0) return true;
  if (!buffer) {
    readPos_ += count;
    readFailed_ = true;
    return false;
  }
  return get(buffer, count);
}

bool QuickArchive::readCount(uint32_t &count, uint64_t minElementSize) {
  count = 0;
  uint32_t stored = 0;
  if (!readInt(stored)) return false;
  // Multiplied in 64 bits: 1073741824 elements of 4 bytes make 4294967296, which would wrap to 0
  // in 32 bits and pass the check.
  if (uint64_t(stored) * minElementSize > bytesRemaining()) {
    // Reading moves to the end of the pages, but never backwards, so that nothing after a bad
    // count is taken for data.
    readPos_ = std::max<uint64_t>(readPos_, uint64_t(pages_.size()) * kPageSize);
    readFailed_ = true;
    return false;
  }
  count = stored;
  return true;
}

// ---- Streams and files ----

bool QuickArchive::writeToStream(std::ostream &out) const {
  if (writeFailed_ || !out) return false;
  const bool ok = writeFileForm(pages_, [&out](const uint8_t *p, size_t n) {
    out.write(reinterpret_cast<const char *>(p), std::streamsize(n));
    return bool(out);
  });
  // Flushing brings out errors that buffering has held back.
  return ok && bool(out.flush());
}

bool QuickArchive::readFromStream(std::istream &in) {
  uint8_t countBytes[4];
  if (!in.read(reinterpret_cast<char *>(countBytes), 4)) return false;
  const uint32_t count = ByteOrder::getU32(countBytes);

  // On a seekable stream the count is checked against the bytes left before
  // any page is made; otherwise pages are made only as their bytes arrive.
  const std::istream::pos_type here = in.tellg();
  if (here != std::istream::pos_type(-1)) {
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(here);
    if (!in || end == std::istream::pos_type(-1)) return false;
    if (uint64_t(count) * kPageSize > uint64_t(end - here)) return false;
  }

  // Pages gather in a local vector, so a short stream leaves the archive as it was.
  std::vector<PagePtr> pages;
  if (here != std::istream::pos_type(-1)) pages.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    PagePtr page = newPage();
    if (!in.read(reinterpret_cast<char *>(page->data()), std::streamsize(kPageSize))) return false;
    pages.push_back(std::move(page));
  }
  // Resets both positions too: reading starts at the first byte, and a later write would overwrite
  // the loaded data from there.
  clear();
  pages_ = std::move(pages);
  return true;
}

bool QuickArchive::saveFile(const std::wstring &path) const {
  if (writeFailed_ || path.empty()) return false;
  const std::string target = toNativePath(path);
  Win32::AtomicFile file;
  int err = file.create(target);
  // A false with err still 0 can only come from the page count limit, hence EOVERFLOW. commit() is
  // reached only when every write succeeded.
  if (err == 0 && !writeFileForm(pages_, [&file, &err](const uint8_t *p, size_t n) {
        err = file.write(p, n);
        return err == 0;
      }))
    err = err ? err : EOVERFLOW;
  if (err == 0) err = file.commit();
  if (err != 0) ::debugPrintf("[QuickArchive::saveFile] - failed to write %s (errno %d)\n", target.c_str(), err);
  return err == 0;
}

bool QuickArchive::loadFile(const std::wstring &path) {
  if (path.empty()) return false;
  const std::string native = toNativePath(path);
  struct stat st;
  // Tested before opening, since opening a named pipe for reading would wait for a writer.
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(native, std::ios::binary);
  if (!in) return false;
  return readFromStream(in);
}

}  // namespace TavLumoCore
