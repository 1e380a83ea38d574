// TIFF through libtiff.
#include <tiffio.h>

#include <atomic>
#include <cstring>

#include "imageoutput.h"
#include "sdk/critsec.h"
#include "sdk/imageencoders.h"

namespace LmUtils {

using namespace ImageIO;

namespace {

std::atomic<bool> g_tiffHandlersSet{false};

// The library prints nothing: its warning and error handlers, plain and
// extended, are set to none once per process.
void silenceTiffOnce() {
  if (g_tiffHandlersSet.load(std::memory_order_acquire)) return;
  static CriticalSection lock(false);
  lock.enterBlocking();
  if (!g_tiffHandlersSet.load(std::memory_order_relaxed)) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandlerExt(nullptr);
    TIFFSetErrorHandlerExt(nullptr);
    g_tiffHandlersSet.store(true, std::memory_order_release);
  }
  lock.leave();
}

// Clamps to 0..1 (NaN counts as 0) and scales to `maxValue`, cut toward zero.
inline uint32_t toInteger(float v, float maxValue) {
  if (!(v > 0.0f)) return 0;
  if (v > 1.0f) v = 1.0f;
  return uint32_t(v * maxValue);
}

// Closes the handle on every path.
struct TiffHandle {
  TIFF *tif = nullptr;
  ~TiffHandle() {
    if (tif) TIFFClose(tif);
  }
};

}  // namespace

ImgErrorCode writeTIFF(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel) {
  if (!pixels) return IMGERR_INTERNAL;
  silenceTiffOnce();
  const int width = pixels->getWidth(), height = pixels->getHeight();
  if (ImgErrorCode e = checkImageSize(width, height)) return e;
  const ImageFormatSettings settings = getImageFormatSettings();

  OutputFile out(fileName);
  if (ImgErrorCode e = out.create()) return e;
  out.closeStream();  // the library opens the temporary file by name
  TiffHandle handle;
  handle.tif = TIFFOpen(out.tempPath().c_str(), "w");
  if (!handle.tif) return IMGERR_CANNOT_OPEN;
  TIFF *tif = handle.tif;

  // The fetched floats (width x 3), then one converted plane (up to width x 4 bytes).
  RowBuffer<unsigned char> buffer;
  if (!buffer.allocate(size_t(width) * 32)) return IMGERR_NO_MEMORY;
  float *fetched = reinterpret_cast<float *>(buffer.data());
  unsigned char *plane = buffer.data() + size_t(width) * 16;

  const int bits = (settings.tiffBits == 16 || settings.tiffBits == 32) ? settings.tiffBits : 8;
  const int sampleFormat = bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, sampleFormat);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);

  for (int y = 0; y < height; ++y) {
    if (!fetchRow(pixels, colorChannel, alphaChannel, y, width, PIXEL_LAYOUT_RGB_F32, width * 16, fetched, 0))
      return IMGERR_WRITE;
    for (int p = 0; p < 3; ++p) {
      for (int x = 0; x < width; ++x) {
        const float v = fetched[3 * x + p];
        if (bits == 8) {
          plane[x] = uint8_t(toInteger(v, 255.0f));
        } else if (bits == 16) {
          const uint16_t s = uint16_t(toInteger(v, 65535.0f));
          std::memcpy(plane + 2 * size_t(x), &s, 2);
        } else {
          std::memcpy(plane + 4 * size_t(x), &v, 4);
        }
      }
      if (TIFFWriteScanline(tif, plane, uint32_t(y), uint16_t(p)) < 0) return IMGERR_WRITE;
    }
  }
  // The directory is written here; a failure shows as a failed flush.
  const bool flushed = TIFFFlush(tif) == 1;
  TIFFClose(tif);
  handle.tif = nullptr;
  if (!flushed) return IMGERR_WRITE;
  return out.commit();
}

}  // namespace LmUtils
