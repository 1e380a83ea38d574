// The format table, the process-wide format settings and the nine image
// encoders behind DefaultImageWriter. Every encoder writes a temporary file
// beside the target and renames it over the target only when the whole image
// was written, so a failed write leaves any older file untouched.
#pragma once
#include "sdk/imagewriter.h"

namespace LmUtils {

// Format table indices, in table order.
enum ImageFormatIndex : int {
  IMAGE_FORMAT_BY_EXTENSION = -1,
  IMAGE_FORMAT_PNG = 0,
  IMAGE_FORMAT_BMP = 1,
  IMAGE_FORMAT_TGA = 2,
  IMAGE_FORMAT_HDR = 3,
  IMAGE_FORMAT_SGI = 4,
  IMAGE_FORMAT_JPEG = 5,
  IMAGE_FORMAT_EXR = 6,
  IMAGE_FORMAT_PIC = 7,
  IMAGE_FORMAT_TIFF = 8,
  IMAGE_FORMAT_COUNT = 9
};

// The table record of `index`, null outside 0 .. IMAGE_FORMAT_COUNT - 1.
const ImageFormatInfo *getImageFormatRecord(int index);

// The format index whose extensions hold `extension` exactly (without regard
// to case), -1 when none does.
int findImageFormatByExtension(const char *extension);

// The format index for a file name: the extension is the text after the last
// '.' of the name's last path component ('/' or '\'); -1 when the name has
// no extension or no format has it.
int findImageFormatForFile(const char *fileName);

// Process-wide format settings, shared by every writer and read by the
// encoders each time a file is written. Stored without any check.
struct ImageFormatSettings {
  int exrCompression;  // 1 none, 2 RLE, 3 ZIPS, 4 ZIP, 5 PIZ, 6 PXR24, other ZIP
  int exrBits;         // 32: float channels, other: half
  int pngCompression;  // deflate level
  int pngBits;         // 8 or 16
  int jpegQuality;     // 1 .. 100
  int tiffBits;        // 8, 16 or 32 (float); other: 8
};
constexpr ImageFormatSettings kImageFormatSettingsAtStart = {0, 32, 5, 8, 85, 8};

ImageFormatSettings getImageFormatSettings();
void setExrCompression(int value);
void setExrBitsPerChannel(int value);
void setPngCompression(int value);
void setPngBitsPerChannel(int value);
void setJpegQuality(int value);
void setTiffBitsPerChannel(int value);
// Puts every setting back to its value at start.
void resetImageFormatSettings();

// Writes one channel (alpha from `alphaChannel`, -1 for none) with the encoder
// of `formatIndex`, or of the file name's extension when it is -1.
ImgErrorCode writeImageFile(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel,
                            int formatIndex);

ImgErrorCode writePNG(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel);
ImgErrorCode writeBMP(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel);
ImgErrorCode writeTGA(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel);
ImgErrorCode writeHDR(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel);
ImgErrorCode writeSGI(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel);
ImgErrorCode writeJPEG(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel);
ImgErrorCode writeEXR(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel);
ImgErrorCode writePIC(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel);
ImgErrorCode writeTIFF(const char *fileName, PixelBufferInterface *pixels, int colorChannel, int alphaChannel);

// The Radiance RGBE bytes of one pixel. Negative and NaN components count as
// 0 and components too large for the shared exponent are clamped.
void encodeRGBE(float red, float green, float blue, unsigned char rgbe[4]);

}  // namespace LmUtils
