// PNG through libpng.
#include <png.h>

#include <csetjmp>

#include "imageoutput.h"
#include "sdk/imageencoders.h"
#include "sdk/sysinfo.h"

namespace LmUtils {

using namespace ImageIO;

namespace {

void pngError(png_structp png, png_const_charp message) {
  debugPrintf("[writePNG] - %s\n", message ? message : "");
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp message) {
  debugPrintf("[writePNG] - warning: %s\n", message ? message : "");
}

// Everything that talks to libpng after its error recovery is armed. Only
// plain values live in this frame, so the library's jump back is safe.
ImgErrorCode encodePNG(png_structp png, png_infop info, FILE *f, PixelBufferInterface *pixels, int colorChannel,
                       int alphaChannel, int width, int height, int bits, int level, unsigned char *row) {
  if (setjmp(png_jmpbuf(png))) return IMGERR_INTERNAL;
  png_init_io(png, f);
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bits, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_bgr(png);
  png_write_info(png, info);

  const bool wide = bits != 8;
  const int layout = wide ? PIXEL_LAYOUT_RGBA16 : PIXEL_LAYOUT_RGBA8;
  const size_t samples = size_t(width) * 4;
  const int stride = int(samples * (wide ? 2 : 1));
  for (int y = 0; y < height; ++y) {
    if (!fetchRow(pixels, colorChannel, alphaChannel, y, width, layout, stride, row, 1)) return IMGERR_WRITE;
    if (wide) {
      // Samples arrive in the machine's little-endian order; PNG stores big-endian.
      for (size_t i = 0; i < samples; ++i) {
        unsigned char t = row[2 * i];
        row[2 * i] = row[2 * i + 1];
        row[2 * i + 1] = t;
      }
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return IMGERR_NONE;
}

}  // namespace

ImgErrorCode writePNG(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel) {
  if (!pixels) return IMGERR_INTERNAL;
  const int width = pixels->getWidth(), height = pixels->getHeight();
  if (ImgErrorCode e = checkImageSize(width, height)) return e;
  const ImageFormatSettings settings = getImageFormatSettings();

  OutputFile out(fileName);
  if (ImgErrorCode e = out.create()) return e;

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return IMGERR_INTERNAL;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return IMGERR_INTERNAL;
  }
  // The header accepts only 8 or 16 bits for RGBA; other depths are refused
  // by the library, so the row is never used for them.
  RowBuffer<unsigned char> row;
  ImgErrorCode result = IMGERR_NONE;
  if (!row.allocate(size_t(width) * 4 * (settings.pngBits == 8 ? 1 : 2))) result = IMGERR_NO_MEMORY;
  if (result == IMGERR_NONE)
    result = encodePNG(png, info, out.stream(), pixels, colorChannel, alphaChannel, width, height, settings.pngBits,
                       settings.pngCompression, row.data());
  png_destroy_write_struct(&png, &info);
  if (result != IMGERR_NONE) return result;
  return out.commit();
}

}  // namespace LmUtils
