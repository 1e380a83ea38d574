// The encoders the SDK writes itself: Windows BMP, Targa, Radiance HDR, SGI
// and Softimage PIC.
#include <cerrno>
#include <cmath>
#include <cstring>

#include "imageoutput.h"
#include "sdk/imageencoders.h"
#include "win32/byteorder.h"

namespace LmUtils {

using namespace ImageIO;

namespace {

// ---------------------------------------------------------------- BMP ----

constexpr uint32_t kBmpHeaderSize = 54;

}  // namespace

ImgErrorCode writeBMP(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel) {
  if (!pixels) return IMGERR_INTERNAL;
  const int width = pixels->getWidth(), height = pixels->getHeight();
  if (ImgErrorCode e = checkImageSize(width, height)) return e;
  // Rounds the row up to a multiple of 4 bytes, as BMP requires. Width 5 gives 15 + 3 = 18, masked
  // to 16, so one byte of padding.
  const uint64_t rowLength = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
  const uint64_t fileSize = kBmpHeaderSize + uint64_t(height) * rowLength;
  // The header stores the file size in 32 bits; the sum is done in 64 bits so that a too large
  // image is caught instead of wrapping.
  if (fileSize > UINT32_MAX) return IMGERR_IMAGE_SIZE;

  OutputFile out(fileName);
  if (ImgErrorCode e = out.create()) return e;
  FILE *f = out.stream();

  unsigned char header[kBmpHeaderSize] = {};
  header[0] = 'B';
  header[1] = 'M';
  ByteOrder::putU32(header + 2, uint32_t(fileSize));
  ByteOrder::putU32(header + 6, 0);
  // Pixel data starts right after the two headers: 14 bytes of file header and the 40 bytes of
  // info header announced next.
  ByteOrder::putU32(header + 10, kBmpHeaderSize);
  ByteOrder::putU32(header + 14, 40);
  ByteOrder::putU32(header + 18, uint32_t(width));
  ByteOrder::putU32(header + 22, uint32_t(height));
  ByteOrder::putU16(header + 26, 1);
  ByteOrder::putU16(header + 28, 24);
  // compression, image size, resolutions, colours used and important: zeros
  if (!writeAll(f, header, sizeof header)) return IMGERR_WRITE;

  RowBuffer<unsigned char> row;
  if (!row.allocate(size_t(rowLength))) return IMGERR_NO_MEMORY;
  const int stride = width * 3;
  // A positive height in the header means the bottom row comes first, hence the downward loop.
  for (int y = height - 1; y >= 0; --y) {
    if (!fetchRow(pixels, colorChannel, -1, y, width, PIXEL_LAYOUT_RGB8, stride, row.data(), 1)) return IMGERR_WRITE;
    // Clears the padding after the pixels, so no leftover buffer bytes reach the file.
    std::memset(row.data() + stride, 0, size_t(rowLength) - size_t(stride));
    if (!writeAll(f, row.data(), size_t(rowLength))) return IMGERR_WRITE;
  }
  return out.commit();
}

// ---------------------------------------------------------------- TGA ----

ImgErrorCode writeTGA(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel) {
  if (!pixels) return IMGERR_INTERNAL;
  const int width = pixels->getWidth(), height = pixels->getHeight();
  // Width and height go into 16-bit header fields, so larger sides are refused before a file is
  // made.
  if (ImgErrorCode e = checkImageSize(width, height, kMax16BitSide)) return e;

  OutputFile out(fileName);
  if (ImgErrorCode e = out.create()) return e;
  FILE *f = out.stream();

  unsigned char header[18] = {};
  header[2] = 2;  // uncompressed true colour
  ByteOrder::putU16(header + 12, uint32_t(width));
  ByteOrder::putU16(header + 14, uint32_t(height));
  header[16] = 32;
  header[17] = 0x28;  // 8 alpha bits, rows from the top
  if (!writeAll(f, header, sizeof header)) return IMGERR_WRITE;

  RowBuffer<unsigned char> row;
  const size_t rowBytes = size_t(width) * 4;
  if (!row.allocate(rowBytes)) return IMGERR_NO_MEMORY;
  for (int y = 0; y < height; ++y) {
    // The fetched bytes are in blue, green, red, alpha order, which is what Targa stores, so the
    // row is written without swapping.
    if (!fetchRow(pixels, colorChannel, alphaChannel, y, width, PIXEL_LAYOUT_RGBA8, int(rowBytes), row.data(), 1))
      return IMGERR_WRITE;
    if (!writeAll(f, row.data(), rowBytes)) return IMGERR_WRITE;
  }
  return out.commit();
}

// ---------------------------------------------------------------- HDR ----

namespace {

// Optional header record of writeRGBEHeader.
struct RGBEHeaderInfo {
  // Bits for valid, telling writeRGBEHeader which of the fields below to use.
  enum { kProgramType = 1, kGamma = 2, kExposure = 4 };
  int valid = 0;
  char programType[16] = "";
  float gamma = 1.0f;
  float exposure = 1.0f;
};

// Reads errno, so it has to be called before another library call can change it.
void reportRGBEError() { std::fprintf(stderr, "RGBE write error: %s\n", std::strerror(errno)); }

// Returns 0 on success and -1 on failure. Once one print fails, ok stays false and the later ones
// are skipped.
int writeRGBEHeader(FILE *f, int width, int height, const RGBEHeaderInfo *info) {
  const char *programType = "RGBE";
  if (info && (info->valid & RGBEHeaderInfo::kProgramType)) programType = info->programType;
  bool ok = std::fprintf(f, "#?%s\n", programType) > 0;
  if (ok && info && (info->valid & RGBEHeaderInfo::kGamma)) ok = std::fprintf(f, "GAMMA=%g\n", info->gamma) > 0;
  if (ok && info && (info->valid & RGBEHeaderInfo::kExposure))
    ok = std::fprintf(f, "EXPOSURE=%g\n", info->exposure) > 0;
  // The empty line made by the second newline ends the header's text records; the size line must
  // follow directly.
  if (ok) ok = std::fprintf(f, "FORMAT=32-bit_rle_rgbe\n\n") > 0;
  // Height comes first: a 640 by 480 image gives "-Y 480 +X 640", meaning rows from the top, each
  // from left to right.
  if (ok) ok = std::fprintf(f, "-Y %d +X %d\n", height, width) > 0;
  if (!ok) {
    reportRGBEError();
    return -1;
  }
  return 0;
}

// Takes three floats per pixel and writes four bytes each, without run-length packing.
int writeRGBEPixels(FILE *f, const float *data, int count) {
  for (int i = 0; i < count; ++i, data += 3) {
    unsigned char rgbe[4];
    encodeRGBE(data[0], data[1], data[2], rgbe);
    if (std::fwrite(rgbe, 4, 1, f) != 1) {
      reportRGBEError();
      return -1;
    }
  }
  return 0;
}

// Largest component the shared exponent holds (exponent byte 255).
const double kRGBEMax = std::nextafter(std::ldexp(1.0, 127), 0.0);

double rgbeComponent(float v) {
  if (!(v > 0.0f)) return 0.0;  // negative, zero and NaN
  // Brings infinity and huge values just below 2^127. At 2^127 itself frexp would give exponent
  // 128, and 128 + 128 = 256 does not fit the exponent byte.
  return v > kRGBEMax ? kRGBEMax : double(v);
}

}  // namespace

void encodeRGBE(float red, float green, float blue, unsigned char rgbe[4]) {
  const double r = rgbeComponent(red), g = rgbeComponent(green), b = rgbeComponent(blue);
  double v = r;
  if (g > v) v = g;
  if (b > v) v = b;
  // Near-black becomes four zero bytes; this also keeps zero out of the division below.
  if (v < 1e-32) {
    rgbe[0] = rgbe[1] = rgbe[2] = rgbe[3] = 0;
    return;
  }
  int e = 0;
  // Scales so that the largest component lands in 128 to 255 and the others share its exponent.
  // For (1, 0.5, 0.25), frexp gives 0.5 and e = 1, so s = 128 and the bytes are 128, 64, 32, 129.
  const double s = std::frexp(v, &e) * 256.0 / v;
  rgbe[0] = static_cast<unsigned char>(int(r * s));
  rgbe[1] = static_cast<unsigned char>(int(g * s));
  rgbe[2] = static_cast<unsigned char>(int(b * s));
  rgbe[3] = static_cast<unsigned char>(e + 128);
}

ImgErrorCode writeHDR(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel) {
  if (!pixels) return IMGERR_INTERNAL;
  const int width = pixels->getWidth(), height = pixels->getHeight();
  if (ImgErrorCode e = checkImageSize(width, height)) return e;

  OutputFile out(fileName);
  if (ImgErrorCode e = out.create()) return e;
  FILE *f = out.stream();

  RGBEHeaderInfo info;
  info.valid = RGBEHeaderInfo::kProgramType | RGBEHeaderInfo::kGamma | RGBEHeaderInfo::kExposure;
  std::strcpy(info.programType, "RGBE");
  info.gamma = 1.0f;
  info.exposure = 1.0f;
  if (writeRGBEHeader(f, width, height, &info) != 0) return IMGERR_WRITE;

  RowBuffer<float> row;
  if (!row.allocate(size_t(width) * 3)) return IMGERR_NO_MEMORY;
  for (int y = 0; y < height; ++y) {
    // Twelve bytes per pixel for three floats; checkImageSize has already made sure that even 16
    // per pixel fits an int.
    if (!fetchRow(pixels, colorChannel, -1, y, width, PIXEL_LAYOUT_RGB_F32, width * 12, row.data(), 1))
      return IMGERR_WRITE;
    if (writeRGBEPixels(f, row.data(), width) != 0) return IMGERR_WRITE;
  }
  return out.commit();
}

// ---------------------------------------------------------------- SGI ----

namespace {

// Header values with defaults for an uncompressed image of four one-byte channels. The fields add
// up to the 512 bytes that writeSGIHeader lays out.
struct SGIHeader {
  uint16_t magic = 474;
  uint8_t storage = 0;
  uint8_t bytesPerValue = 1;
  uint16_t dimensions = 3;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t channels = 4;
  uint32_t minimum = 0;
  uint32_t maximum = 255;
  uint32_t reserved1 = 0;
  char name[80] = {};
  uint32_t colorMap = 0;
  uint8_t reserved2[404] = {};
};

// Returns 1 on success and 0 on failure, the reverse sense of writeRGBEHeader. Each field is put
// at its fixed big-endian offset, so neither struct padding nor the machine's byte order affects
// the file.
int writeSGIHeader(FILE *f, const SGIHeader &h) {
  if (!f || std::feof(f)) return 0;
  unsigned char b[512] = {};
  ByteOrder::putBE16(b + 0, h.magic);
  b[2] = h.storage;
  b[3] = h.bytesPerValue;
  ByteOrder::putBE16(b + 4, h.dimensions);
  ByteOrder::putBE16(b + 6, h.width);
  ByteOrder::putBE16(b + 8, h.height);
  ByteOrder::putBE16(b + 10, h.channels);
  ByteOrder::putBE32(b + 12, h.minimum);
  ByteOrder::putBE32(b + 16, h.maximum);
  ByteOrder::putBE32(b + 20, h.reserved1);
  std::memcpy(b + 24, h.name, 80);
  ByteOrder::putBE32(b + 104, h.colorMap);
  std::memcpy(b + 108, h.reserved2, 404);
  return writeAll(f, b, sizeof b) ? 1 : 0;
}

}  // namespace

ImgErrorCode writeSGI(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel) {
  if (!pixels) return IMGERR_INTERNAL;
  const int width = pixels->getWidth(), height = pixels->getHeight();
  if (ImgErrorCode e = checkImageSize(width, height, kMax16BitSide)) return e;

  OutputFile out(fileName);
  if (ImgErrorCode e = out.create()) return e;
  FILE *f = out.stream();

  SGIHeader header;
  header.width = uint16_t(width);
  header.height = uint16_t(height);
  // Copies at most 79 characters; the 80th byte stays zero from the initialiser, so a longer name
  // is cut but still terminated.
  if (fileName) std::strncpy(header.name, fileName, 79);
  if (!writeSGIHeader(f, header)) return IMGERR_CANNOT_OPEN;

  // One fetched row, then the plane's bytes of that row.
  RowBuffer<unsigned char> row;
  const size_t rowBytes = size_t(width) * 4;
  if (!row.allocate(rowBytes + size_t(width))) return IMGERR_NO_MEMORY;
  unsigned char *plane = row.data() + rowBytes;
  static const int kPlaneByte[4] = {2, 1, 0, 3};  // red, green, blue, alpha of B, G, R, A
  // SGI stores whole planes one after another, each from the bottom row up. Holding a single row
  // in memory means each row is fetched four times, once per plane.
  for (int p = 0; p < 4; ++p) {
    for (int y = height - 1; y >= 0; --y) {
      if (!fetchRow(pixels, colorChannel, alphaChannel, y, width, PIXEL_LAYOUT_RGBA8, int(rowBytes), row.data(), 1))
        return IMGERR_WRITE;
      // Picks one channel out of the pixels: for red (p = 0) and x = 1 it reads byte 4 + 2 = 6.
      for (int x = 0; x < width; ++x) plane[x] = row.data()[size_t(x) * 4 + size_t(kPlaneByte[p])];
      if (!writeAll(f, plane, size_t(width))) return IMGERR_WRITE;
    }
  }
  return out.commit();
}

// ---------------------------------------------------------------- PIC ----

namespace {

const char kPICComment[] = "File written by quorvex/Lumo 1.5";
constexpr uint32_t kPICMagic = 0x5380F634;

// Compares just the bytes of the current packet, so a colour run can go on while alpha changes.
bool samePixel(const unsigned char *a, const unsigned char *b, const int *positions, int count) {
  for (int k = 0; k < count; ++k)
    if (a[positions[k]] != b[positions[k]]) return false;
  return true;
}

bool putPixel(FILE *f, const unsigned char *pixel, const int *positions, int count) {
  for (int k = 0; k < count; ++k)
    if (std::fputc(pixel[positions[k]], f) == EOF) return false;
  return true;
}

// Mixed run-length data of one packet (the bytes at `positions` of every
// four-byte pixel) for one row. False at the first byte that cannot be written.
bool writePICPacket(FILE *f, const unsigned char *row, int width, const int *positions, int count) {
  auto px = [row](int i) { return row + size_t(i) * 4; };
  int b = 0;
  while (b < width) {
    int r = 1;
    while (b + r < width && samePixel(px(b + r), px(b), positions, count)) ++r;
    // The count byte tells the sections apart: 0 to 127 is a literal of 1 to 128 pixels, 128 a
    // long run, above 128 a short run. Runs of two go into literals.
    if (r >= 3) {
      if (r <= 128) {
        // A run of 3 is stored as 130 and a run of 128 as 255.
        if (std::fputc(r + 127, f) == EOF) return false;
      } else {
        // A long run has its length in two more bytes, high byte first: 300 gives 128, 1, 44. The
        // 16-bit limit on width keeps the length in range.
        if (std::fputc(128, f) == EOF || std::fputc((r >> 8) & 0xFF, f) == EOF || std::fputc(r & 0xFF, f) == EOF)
          return false;
      }
      if (!putPixel(f, px(b), positions, count)) return false;
      b += r;
      continue;
    }
    // A literal section up to the next run of three equal pixels.
    int end = width;
    // No run of three starts at b, or it would have been taken above, so the search begins one
    // later. For A B C C C it stops at 2: the literal is 1, A, B, then the next pass writes 130,
    // C. The bound keeps i + 2 inside the row.
    for (int i = b + 1; i < width - 2; ++i) {
      if (samePixel(px(i), px(i + 1), positions, count) && samePixel(px(i + 1), px(i + 2), positions, count)) {
        end = i;
        break;
      }
    }
    int left = end - b;
    while (left > 0) {
      // Splits long literals: 300 pixels become sections of 128, 128 and 44, with count bytes 127,
      // 127 and 43.
      const int n = left > 128 ? 128 : left;
      if (std::fputc(n - 1, f) == EOF) return false;
      for (int k = 0; k < n; ++k)
        if (!putPixel(f, px(b + k), positions, count)) return false;
      b += n;
      left -= n;
    }
  }
  return true;
}

}  // namespace

ImgErrorCode writePIC(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel) {
  if (!pixels) return IMGERR_INTERNAL;
  const int width = pixels->getWidth(), height = pixels->getHeight();
  if (ImgErrorCode e = checkImageSize(width, height, kMax16BitSide)) return e;

  OutputFile out(fileName);
  if (ImgErrorCode e = out.create()) return e;
  FILE *f = out.stream();

  RowBuffer<unsigned char> row;
  const size_t rowBytes = size_t(width) * 4;
  if (!row.allocate(rowBytes)) return IMGERR_NO_MEMORY;

  unsigned char header[112] = {};
  ByteOrder::putBE32(header + 0, kPICMagic);
  ByteOrder::putBE32(header + 4, 0);
  // Leaves out the terminator; the rest of the 80-byte comment field is already zero.
  std::memcpy(header + 8, kPICComment, sizeof kPICComment - 1);
  std::memcpy(header + 88, "PICT", 4);
  ByteOrder::putBE16(header + 92, uint32_t(width));
  ByteOrder::putBE16(header + 94, uint32_t(height));
  const float aspect = 1.0f;
  uint32_t aspectBits;
  // Copies the bits of the float so that they can be stored big-endian like the other fields.
  std::memcpy(&aspectBits, &aspect, 4);
  ByteOrder::putBE32(header + 96, aspectBits);
  ByteOrder::putBE16(header + 100, 3);  // full frame
  ByteOrder::putBE16(header + 102, 0);
  // Channel packets: chained, size 8, mixed run-length, channels.
  const unsigned char packets[8] = {1, 8, 2, 0xE0, 0, 8, 2, 0x10};
  std::memcpy(header + 104, packets, 8);
  if (!writeAll(f, header, sizeof header)) return IMGERR_WRITE;

  static const int kColor[3] = {0, 1, 2};
  static const int kAlpha[1] = {3};
  for (int y = 0; y < height; ++y) {
    if (!fetchRow(pixels, colorChannel, alphaChannel, y, width, PIXEL_LAYOUT_RGBA8, int(rowBytes), row.data(), 0))
      return IMGERR_WRITE;
    // Each row holds its colour packet and then its alpha packet, in the order the header
    // announces them.
    if (!writePICPacket(f, row.data(), width, kColor, 3)) return IMGERR_WRITE;
    if (!writePICPacket(f, row.data(), width, kAlpha, 1)) return IMGERR_WRITE;
  }
  return out.commit();
}

}  // namespace LmUtils
