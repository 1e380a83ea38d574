// Shared pieces of the image encoders: the temporary output file that is
// renamed over the target on success, row fetches, size checks and counted
// row buffers.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "sdk/imagewriter.h"
#include "sdk/refbuffer.h"
#include "win32/atomicfile.h"

namespace LmUtils {
namespace ImageIO {

// A file written under a temporary name in the target's folder. commit()
// renames it over the target; otherwise it is removed when this object goes,
// so a failed encoding leaves no partial file and keeps any older target.
class OutputFile {
 public:
  explicit OutputFile(const char *target);
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Creates the temporary file and opens a binary stdio stream on it.
  // IMGERR_CANNOT_OPEN when the target cannot be replaced or the temporary
  // file cannot be made.
  ImgErrorCode create();
  FILE *stream() { return file_.stream(); }
  const std::string &tempPath() const { return file_.tempPath(); }
  // Closes the stream and keeps the file, for libraries that open the
  // temporary file by name.
  void closeStream();
  // Flushes and closes the stream (a failed flush gives IMGERR_WRITE), syncs
  // the data and renames the file over the target.
  ImgErrorCode commit();
  // Closes and removes the temporary file.
  void discard();

 private:
  std::string target_;
  Win32::AtomicFile file_;
  bool committed_ = false;
};

// Asks for row `y` (one whole row) in `layout`.
inline bool fetchRow(PixelBufferInterface *pixels, int colorChannel, int alphaChannel, int y, int width, int layout,
                     int stride, void *dest, int byteOrder) {
  PixelRegion region;
  region.left = 0;
  region.top = y;
  region.right = width;
  region.bottom = y + 1;
  region.width = width;
  region.height = 1;
  region.flag = 0;
  region.value = 0;
  return pixels->getPixels(colorChannel, alphaChannel, &region, layout, stride, dest, byteOrder, 0, 0) != 0;
}

// Largest side a 16-bit size field holds.
constexpr int64_t kMax16BitSide = 65535;
// Largest bytes per pixel of any layout; the row stride must fit an int.
constexpr int64_t kMaxBytesPerPixel = 16;

// IMGERR_IMAGE_SIZE for an empty image, a side above maxSide or a row
// whose stride would not fit an int; IMGERR_NONE otherwise.
inline ImgErrorCode checkImageSize(int width, int height, int64_t maxSide = INT_MAX) {
  if (width < 1 || height < 1) return IMGERR_IMAGE_SIZE;
  if (width > maxSide || height > maxSide) return IMGERR_IMAGE_SIZE;
  if (int64_t(width) * kMaxBytesPerPixel > INT_MAX) return IMGERR_IMAGE_SIZE;
  return IMGERR_NONE;
}

// A counted row buffer that releases itself.
template <typename T>
class RowBuffer {
 public:
  RowBuffer() = default;
  ~RowBuffer() { buf_.release(); }
  RowBuffer(const RowBuffer &) = delete;
  RowBuffer &operator=(const RowBuffer &) = delete;

  // Allocates `count` elements; false when there is not enough memory.
  bool allocate(size_t count) {
    if (count > size_t(INT_MAX)) return false;
    try {
      buf_.allocate(int(count));
    } catch (const std::bad_alloc &) {
      buf_.release();
      return false;
    }
    return buf_.data != nullptr;
  }
  T *data() const { return buf_.data; }
  unsigned char *bytes() const { return reinterpret_cast<unsigned char *>(buf_.data); }

 private:
  RefBufferT<T> buf_;
};

// Writes all of `size` bytes; false on a short write.
inline bool writeAll(FILE *f, const void *data, size_t size) {
  return size == 0 || std::fwrite(data, 1, size, f) == size;
}

}  // namespace ImageIO
}  // namespace LmUtils
