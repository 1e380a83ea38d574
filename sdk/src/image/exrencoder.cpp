// OpenEXR through the OpenEXR library.
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>
#include <half.h>

#include <cstring>
#include <exception>

#include "imageoutput.h"
#include "sdk/imageencoders.h"
#include "sdk/sysinfo.h"

namespace LmUtils {

using namespace ImageIO;

namespace {

Imf::Compression exrCompression(int setting) {
  switch (setting) {
    case 1:
      return Imf::NO_COMPRESSION;
    case 2:
      return Imf::RLE_COMPRESSION;
    case 3:
      return Imf::ZIPS_COMPRESSION;
    case 4:
      return Imf::ZIP_COMPRESSION;
    case 5:
      return Imf::PIZ_COMPRESSION;
    case 6:
      return Imf::PXR24_COMPRESSION;
    default:
      return Imf::ZIP_COMPRESSION;
  }
}

}  // namespace

ImgErrorCode writeEXR(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel) {
  if (!pixels) return IMGERR_INTERNAL;
  const int width = pixels->getWidth(), height = pixels->getHeight();
  if (ImgErrorCode e = checkImageSize(width, height)) return e;
  const ImageFormatSettings settings = getImageFormatSettings();

  RowBuffer<float> row;
  if (!row.allocate(size_t(width) * 4)) return IMGERR_NO_MEMORY;

  OutputFile out(fileName);
  if (ImgErrorCode e = out.create()) return e;
  out.closeStream();  // the library opens the temporary file by name

  try {
    Imf::Header header(width, height);  // windows (0, 0) - (w-1, h-1), aspect 1, centre (0, 0), width 1
    header.lineOrder() = Imf::INCREASING_Y;
    header.compression() = exrCompression(settings.exrCompression);
    const Imf::PixelType type = settings.exrBits == 32 ? Imf::FLOAT : Imf::HALF;
    static const char *const kChannels[4] = {"R", "G", "B", "A"};
    for (const char *name : kChannels) header.channels().insert(name, Imf::Channel(type));

    // One row buffer serves every row: each slice has a y stride of 0, so
    // every scan line maps onto the same R, G, B, A values. Half values are
    // stored in the first two bytes of the float they were made from.
    Imf::FrameBuffer frame;
    char *base = reinterpret_cast<char *>(row.data());
    for (int c = 0; c < 4; ++c)
      frame.insert(kChannels[c], Imf::Slice(type, base + 4 * c, 4 * sizeof(float), 0, 1, 1, 0.0));

    Imf::OutputFile file(out.tempPath().c_str(), header, Imf::globalThreadCount());
    file.setFrameBuffer(frame);
    const int stride = width * 16;
    for (int y = 0; y < height; ++y) {
      if (!fetchRow(pixels, colorChannel, alphaChannel, y, width, PIXEL_LAYOUT_RGBA_F32, stride, row.data(), 0))
        return IMGERR_WRITE;
      if (type == Imf::HALF) {
        unsigned char *bytes = row.bytes();
        for (size_t i = 0; i < size_t(width) * 4; ++i) {
          float v;
          std::memcpy(&v, bytes + 4 * i, 4);
          const uint16_t bits = half(v).bits();
          std::memcpy(bytes + 4 * i, &bits, 2);
        }
      }
      file.writePixels(1);
    }
  } catch (const std::exception &e) {
    debugPrintf("[writeEXR] - %s\n", e.what());
    return IMGERR_WRITE;
  } catch (...) {
    return IMGERR_WRITE;
  }
  return out.commit();
}

}  // namespace LmUtils
