// JPEG through libjpeg.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "imageoutput.h"
#include "sdk/imageencoders.h"
#include "sdk/sysinfo.h"

namespace LmUtils {

using namespace ImageIO;

namespace {

// Largest side the JPEG header and the library accept.
constexpr int64_t kMaxJpegSide = JPEG_MAX_DIMENSION;

// An error manager that returns to the encoder instead of ending the process.
struct JpegErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX] = "";
  (*cinfo->err->format_message)(cinfo, text);
  debugPrintf("[writeJPEG] - %s\n", text);
  std::longjmp(reinterpret_cast<JpegErrorManager *>(cinfo->err)->jump, 1);
}

void jpegOutputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX] = "";
  (*cinfo->err->format_message)(cinfo, text);
  debugPrintf("[writeJPEG] - warning: %s\n", text);
}

// Creates the compressor; false when the library refuses.
bool createCompressor(jpeg_compress_struct *cinfo, JpegErrorManager *err) {
  if (setjmp(err->jump)) return false;
  jpeg_create_compress(cinfo);
  return true;
}

// Everything that talks to libjpeg after its error recovery is armed. Only
// plain values live in this frame, so the library's jump back is safe.
ImgErrorCode encodeJPEG(jpeg_compress_struct *cinfo, JpegErrorManager *err, FILE *f, PixelBufferInterface *pixels,
                        int colorChannel, int width, int height, int quality, unsigned char *rgb,
                        unsigned char *fetched) {
  if (setjmp(err->jump)) return IMGERR_INTERNAL;
  jpeg_stdio_dest(cinfo, f);
  cinfo->image_width = JDIMENSION(width);
  cinfo->image_height = JDIMENSION(height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) {
    const int y = int(cinfo->next_scanline);
    if (!fetchRow(pixels, colorChannel, -1, y, width, PIXEL_LAYOUT_RGB8, width * 3, fetched, 1)) return IMGERR_WRITE;
    for (int x = 0; x < width; ++x) {
      rgb[3 * x + 0] = fetched[3 * x + 2];
      rgb[3 * x + 1] = fetched[3 * x + 1];
      rgb[3 * x + 2] = fetched[3 * x + 0];
    }
    JSAMPROW rows[1] = {rgb};
    jpeg_write_scanlines(cinfo, rows, 1);
  }
  jpeg_finish_compress(cinfo);
  return IMGERR_NONE;
}

}  // namespace

ImgErrorCode writeJPEG(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel) {
  if (!pixels) return IMGERR_INTERNAL;
  const int width = pixels->getWidth(), height = pixels->getHeight();
  if (ImgErrorCode e = checkImageSize(width, height, kMaxJpegSide)) return e;
  const ImageFormatSettings settings = getImageFormatSettings();

  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegErrorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = jpegErrorExit;
  err.base.output_message = jpegOutputMessage;
  if (!createCompressor(&cinfo, &err)) {
    jpeg_destroy_compress(&cinfo);
    return IMGERR_INTERNAL;
  }

  OutputFile out(fileName);
  ImgErrorCode result = out.create();
  RowBuffer<unsigned char> rgb, fetched;
  if (result == IMGERR_NONE && (!rgb.allocate(size_t(width) * 3) || !fetched.allocate(size_t(width) * 3)))
    result = IMGERR_NO_MEMORY;
  if (result == IMGERR_NONE)
    result = encodeJPEG(&cinfo, &err, out.stream(), pixels, colorChannel, width, height, settings.jpegQuality,
                        rgb.data(), fetched.data());
  jpeg_destroy_compress(&cinfo);
  if (result != IMGERR_NONE) return result;
  return out.commit();
}

}  // namespace LmUtils
