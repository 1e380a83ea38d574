// The library-backed encoders (PNG, JPEG, OpenEXR, TIFF): every file is
// decoded again with the same library and compared pixel by pixel within the
// precision of its format.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "image_testdir.h"
#include "image_testsource.h"
#include "sdk/imageencoders.h"

using namespace LmUtils;
using ImageTest::TempDir;
using ImageTest::TestPixelSource;

namespace {

// Puts the process-wide settings back after each test.
class LibEncoders : public ::testing::Test {
 protected:
  // The settings outlive a test, so they are reset on both sides: before, against whatever ran
  // earlier, and after, which googletest does even when an ASSERT ended the test early.
  void SetUp() override { resetImageFormatSettings(); }
  void TearDown() override { resetImageFormatSettings(); }
  // googletest builds a new fixture object for each test, so each one gets its own empty folder.
  TempDir dir;
};

// A smooth colour gradient with an alpha channel; colour channel 0, alpha 1.
void addGradient(TestPixelSource &src, int width, int height) {
  src.addChannel("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT, [=](int x, int y, int k) {
    // A width of 1 would divide 0 by 0; the test on the size gives 0 instead.
    const float u = width > 1 ? float(x) / float(width - 1) : 0.0f;
    const float v = height > 1 ? float(y) / float(height - 1) : 0.0f;
    // Red follows x, green follows y and blue mixes both, so swapped channels or axes change the
    // result. All values stay within 0 to 1, and no clamping disturbs the comparison.
    const float c[4] = {u, v, 0.5f * (1.0f - u) + 0.25f * v, 1.0f};
    return c[k];
  });
  // Ignores the component, so component 0, which the source reads as alpha, is filled too. The
  // values cycle through 0, 0.25, 0.5, 0.75 and 1.
  src.addChannel("Alpha", PIXEL_CHANNEL_ALPHA_ELEMENT,
                 [=](int x, int y, int) { return float((x + 2 * y) % 5) / 4.0f; });
}

// ---------------------------------------------------------------- PNG ----

struct PngImage {
  // Stays false until the whole file has been decoded, so a file that cannot be opened and one
  // that is damaged look the same to a test.
  bool ok = false;
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0, textChunks = 0;
  std::vector<std::vector<unsigned char>> rows;
};

// libpng does not expect its error handler to return; this one jumps back to the setjmp in
// readPngInto.
void pngReadError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngReadWarning(png_structp, png_const_charp) {}

// Kept apart from readPng so that a jump lands in a frame without objects to destroy. The image,
// the file and the libpng structures belong to the caller, which releases them on both outcomes.
bool readPngInto(FILE *f, PngImage *img, png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  // The identity transform leaves the samples as they are stored: R, G, B, A, with the high byte
  // first at 16 bits.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_get_IHDR(png, info, &img->width, &img->height, &img->bitDepth, &img->colorType, &img->interlace, nullptr,
               nullptr);
  png_textp text = nullptr;
  img->textChunks = png_get_text(png, info, &text, nullptr);
  png_bytepp rows = png_get_rows(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  // The rows belong to libpng and are freed with the read structure, so they are copied here.
  for (png_uint_32 y = 0; y < img->height; ++y) img->rows.emplace_back(rows[y], rows[y] + rowBytes);
  return true;
}

PngImage readPng(const std::string &path) {
  PngImage img;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return img;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngReadError, pngReadWarning);
  png_infop info = png_create_info_struct(png);
  img.ok = readPngInto(f, &img, png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return img;
}

// The deflate level class (FLEVEL) of the first IDAT chunk's zlib header.
int pngDeflateLevelClass(const std::vector<unsigned char> &file) {
  // Starts after the 8-byte signature. A chunk is a 4-byte big-endian length, a 4-byte type, the
  // data and a 4-byte checksum, so the next one begins 12 + len bytes further on.
  for (size_t at = 8; at + 12 <= file.size();) {
    const size_t len =
        (size_t(file[at]) << 24) | (size_t(file[at + 1]) << 16) | (size_t(file[at + 2]) << 8) | size_t(file[at + 3]);
    // The data begins at at + 8 with the two-byte zlib header; the top two bits of its second byte
    // are the level class, 0 to 3.
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0 && len >= 2) return file[at + 9] >> 6;
    at += 12 + len;
  }
  return -1;
}

TEST_F(LibEncoders, PngAtStartIsEightBitRgbaWithLevelFive) {
  TestPixelSource src(37, 11);
  addGradient(src, 37, 11);
  const std::string path = dir.file("g.png");
  ASSERT_EQ(writePNG(path.c_str(), &src, 0, 1), IMGERR_NONE);
  PngImage img = readPng(path);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.width, 37u);
  EXPECT_EQ(img.height, 11u);
  EXPECT_EQ(img.bitDepth, 8);
  EXPECT_EQ(img.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
  EXPECT_EQ(img.interlace, PNG_INTERLACE_NONE);
  // Text chunks such as a title or a software name must not be written.
  EXPECT_EQ(img.textChunks, 0);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 37; ++x)
      for (int k = 0; k < 4; ++k) {
        const float v = k < 3 ? src.value(0, x, y, k) : src.value(1, x, y, 0);
        // The fetch delivers blue first, as checked below, but PNG stores red first; a missing
        // swap would show up here.
        ASSERT_EQ(img.rows[size_t(y)][size_t(x) * 4 + size_t(k)], TestPixelSource::toByte(v)) << x << "," << y;
      }
  // Deflate level 5 belongs to the "fast" class 1 of the zlib header.
  EXPECT_EQ(pngDeflateLevelClass(ImageTest::readFile(path)), 1);
  for (auto &f : src.fetches) {
    EXPECT_EQ(f.layout, PIXEL_LAYOUT_RGBA8);
    EXPECT_EQ(f.order, 1);
    EXPECT_EQ(f.alpha, 1);
    EXPECT_EQ(f.stride, 37 * 4);
  }
  // Level 9 belongs to class 3, which shows that the setting reaches the compressor.
  setPngCompression(9);
  ASSERT_EQ(writePNG(path.c_str(), &src, 0, 1), IMGERR_NONE);
  EXPECT_EQ(pngDeflateLevelClass(ImageTest::readFile(path)), 3);
}

TEST_F(LibEncoders, PngSixteenBitSamplesAreStoredBigEndian) {
  setPngBitsPerChannel(16);
  TestPixelSource src(9, 4);
  addGradient(src, 9, 4);
  const std::string path = dir.file("g16.png");
  ASSERT_EQ(writePNG(path.c_str(), &src, 0, 1), IMGERR_NONE);
  PngImage img = readPng(path);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.bitDepth, 16);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x)
      for (int k = 0; k < 4; ++k) {
        const float v = k < 3 ? src.value(0, x, y, k) : src.value(1, x, y, 0);
        // Each sample takes two bytes, so the index is doubled; the high byte comes first.
        const unsigned char *p = &img.rows[size_t(y)][(size_t(x) * 4 + size_t(k)) * 2];
        ASSERT_EQ((p[0] << 8) | p[1], TestPixelSource::toWord(v)) << x << "," << y << "," << k;
      }
  EXPECT_EQ(src.fetches[0].layout, PIXEL_LAYOUT_RGBA16);
  // Four samples of two bytes make 8 bytes per pixel.
  EXPECT_EQ(src.fetches[0].stride, 9 * 8);
}

TEST_F(LibEncoders, PngFailures) {
  TestPixelSource src(4, 4);
  addGradient(src, 4, 4);
  const std::string path = dir.file("bad.png");
  // Separates two kinds of failure: settings the library rejects give IMGERR_INTERNAL, while a
  // source that cannot deliver a row gives IMGERR_WRITE.
  setPngBitsPerChannel(12);
  EXPECT_EQ(writePNG(path.c_str(), &src, 0, 1), IMGERR_INTERNAL) << "the library refuses 12 bits";
  setPngBitsPerChannel(8);
  src.failAfter = 2;
  EXPECT_EQ(writePNG(path.c_str(), &src, 0, 1), IMGERR_WRITE);
  // With 0 each fetch fails, however many are already logged, so this covers an error on the very
  // first row.
  src.failAfter = 0;
  EXPECT_EQ(writePNG(path.c_str(), &src, 0, 1), IMGERR_WRITE);
  setPngCompression(42);
  // Fetches work again, so the rejected compression level is the only cause left for the error.
  src.failAfter = -1;
  EXPECT_EQ(writePNG(path.c_str(), &src, 0, 1), IMGERR_INTERNAL) << "deflate refuses level 42";
  EXPECT_TRUE(dir.list().empty());
  EXPECT_EQ(writePNG(dir.file("no/such/folder.png").c_str(), &src, 0, 1), IMGERR_CANNOT_OPEN);
}

// --------------------------------------------------------------- JPEG ----

struct JpegImage {
  bool ok = false;
  int width = 0, height = 0, components = 0;
  // First entry of quantization table 0, or -1 if the file has no such table; it shows which
  // quality was used.
  int firstLumaQuant = 0;
  std::vector<unsigned char> rgb;
};

struct JpegReadError {
  // Must stay the first member: the error handler receives a pointer to the jpeg_error_mgr and
  // casts it back to the whole structure.
  jpeg_error_mgr base;
  jmp_buf jump;
};
// libjpeg requires that this handler does not return, and its default version ends the process;
// jumping turns a damaged file into a failed read.
void jpegReadErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegReadError *>(cinfo->err)->jump, 1); }

bool readJpegInto(FILE *f, JpegImage *img, jpeg_decompress_struct *cinfo, JpegReadError *err) {
  // As with PNG, the jump target sits in a function of its own, and readJpeg cleans up whether
  // decoding succeeded or not.
  if (setjmp(err->jump)) return false;
  jpeg_create_decompress(cinfo);
  jpeg_stdio_src(cinfo, f);
  jpeg_read_header(cinfo, TRUE);
  img->firstLumaQuant = cinfo->quant_tbl_ptrs[0] ? cinfo->quant_tbl_ptrs[0]->quantval[0] : -1;
  // Has to be set between reading the header and starting to decompress; it makes libjpeg convert
  // to RGB.
  cinfo->out_color_space = JCS_RGB;
  jpeg_start_decompress(cinfo);
  img->width = int(cinfo->output_width);
  img->height = int(cinfo->output_height);
  img->components = cinfo->num_components;
  img->rgb.resize(size_t(img->width) * size_t(img->height) * 3);
  while (cinfo->output_scanline < cinfo->output_height) {
    // jpeg_read_scanlines advances output_scanline, so the row pointer is worked out anew each
    // time round the loop.
    JSAMPROW row = &img->rgb[size_t(cinfo->output_scanline) * size_t(img->width) * 3];
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

JpegImage readJpeg(const std::string &path) {
  JpegImage img;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return img;
  jpeg_decompress_struct cinfo;
  // jpeg_destroy_decompress skips a structure without a memory manager, so clearing it first keeps
  // the cleanup valid even if creation fails.
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegReadError err;
  cinfo.err = jpeg_std_error(&err.base);
  // Must follow jpeg_std_error, which fills in all the handlers, this one included.
  err.base.error_exit = jpegReadErrorExit;
  img.ok = readJpegInto(f, &img, &cinfo, &err);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  return img;
}

TEST_F(LibEncoders, JpegGradientDecodesCloseToTheSource) {
  const int w = 64, h = 48;
  TestPixelSource src(w, h);
  addGradient(src, w, h);
  const std::string path = dir.file("g.jpg");
  // Of the base value 16, quality 85 leaves 16 * 30 / 100 = 4.8, stored as 5. Quality 100 leaves
  // 0, which is raised to 1, the smallest divisor allowed.
  for (int quality : {85, 100}) {
    setJpegQuality(quality);
    ASSERT_EQ(writeJPEG(path.c_str(), &src, 0, 1), IMGERR_NONE);
    JpegImage img = readJpeg(path);
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.width, w);
    EXPECT_EQ(img.height, h);
    EXPECT_EQ(img.components, 3);
    // Baseline tables scaled by the quality: 16 * (200 - 2q) / 100, rounded.
    EXPECT_EQ(img.firstLumaQuant, quality == 85 ? 5 : 1);
    double sum = 0;
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) {
          const int d = std::abs(int(img.rgb[(size_t(y) * w + size_t(x)) * 3 + size_t(k)]) -
                                 int(TestPixelSource::toByte(src.value(0, x, y, k))));
          sum += d;
          worst = std::max(worst, d);
        }
    // The mean catches a slight error spread over the picture, such as a wrong colour conversion,
    // while the worst case catches a single bad pixel or row.
    const double mean = sum / (w * h * 3);
    EXPECT_LT(mean, quality == 100 ? 1.0 : 2.0) << quality;
    EXPECT_LE(worst, quality == 100 ? 4 : 12) << quality;
  }
  for (auto &f : src.fetches) {
    EXPECT_EQ(f.layout, PIXEL_LAYOUT_RGB8);
    EXPECT_EQ(f.order, 1);
    // The call passed alpha channel 1, but JPEG has no alpha, so the encoder must fetch without
    // it.
    EXPECT_EQ(f.alpha, -1);
  }
}

TEST_F(LibEncoders, JpegTakesBlueFirstRowsAsRgb) {
  // The source delivers B, G, R = (10, 20, 30), i.e. red 30, green 20, blue 10.
  TestPixelSource src(16, 16);
  src.addColor(30 / 255.0f, 20 / 255.0f, 10 / 255.0f);
  setJpegQuality(100);
  const std::string path = dir.file("c.jpg");
  ASSERT_EQ(writeJPEG(path.c_str(), &src, 0, -1), IMGERR_NONE);
  JpegImage img = readJpeg(path);
  ASSERT_TRUE(img.ok);
  // A flat colour loses almost nothing at quality 100. Swapped red and blue would be off by 20,
  // far outside the tolerance of 2.
  EXPECT_NEAR(img.rgb[0], 30, 2);
  EXPECT_NEAR(img.rgb[1], 20, 2);
  EXPECT_NEAR(img.rgb[2], 10, 2);
}

TEST_F(LibEncoders, JpegFailures) {
  TestPixelSource src(8, 8);
  addGradient(src, 8, 8);
  // Three of the eight rows are delivered, so the failure arrives while compression is running.
  src.failAfter = 3;
  EXPECT_EQ(writeJPEG(dir.file("f.jpg").c_str(), &src, 0, 1), IMGERR_WRITE);
  // libjpeg accepts at most 65500 pixels per side. This source has no channel, so the size has to
  // be refused before any pixel is needed.
  TestPixelSource wide(65501, 1);
  EXPECT_EQ(writeJPEG(dir.file("w.jpg").c_str(), &wide, 0, -1), IMGERR_IMAGE_SIZE);
  EXPECT_TRUE(dir.list().empty());
  src.failAfter = -1;
  EXPECT_EQ(writeJPEG(dir.file("none/f.jpg").c_str(), &src, 0, 1), IMGERR_CANNOT_OPEN);
}

// ------------------------------------------------------------ OpenEXR ----

struct ExrImage {
  bool ok = false;
  int width = 0, height = 0;
  // Starts as a value that is no real compression method, so a file that was not read cannot pass
  // for one with a known setting.
  Imf::Compression compression = Imf::NUM_COMPRESSION_METHODS;
  std::vector<std::string> channels;
  std::vector<Imf::PixelType> types;
  std::vector<float> rgba;
};

ExrImage readExr(const std::string &path) {
  ExrImage img;
  try {
    Imf::InputFile file(path.c_str());
    const Imf::Header &h = file.header();
    const Imath::Box2i dw = h.dataWindow();
    // The corners of the data window are inclusive, hence the + 1.
    img.width = dw.max.x - dw.min.x + 1;
    img.height = dw.max.y - dw.min.y + 1;
    img.compression = h.compression();
    for (auto it = h.channels().begin(); it != h.channels().end(); ++it) {
      img.channels.push_back(it.name());
      img.types.push_back(it.channel().type);
    }
    img.rgba.resize(size_t(img.width) * size_t(img.height) * 4);
    Imf::FrameBuffer fb;
    const char *names[4] = {"R", "G", "B", "A"};
    char *base = reinterpret_cast<char *>(img.rgba.data());
    // One pixel is 16 bytes and a row is width * 16, which interleaves the four channels as R, G,
    // B, A. Asking for FLOAT makes the library convert half channels while reading.
    for (int c = 0; c < 4; ++c) fb.insert(names[c], Imf::Slice(Imf::FLOAT, base + 4 * c, 16, size_t(img.width) * 16));
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    // Files with a shifted window, a display window that differs from it, non-square pixels or
    // another line order do not count as ok.
    img.ok = dw.min.x == 0 && dw.min.y == 0 && h.displayWindow() == dw && h.pixelAspectRatio() == 1.0f &&
             h.lineOrder() == Imf::INCREASING_Y;
  } catch (const std::exception &) {
    img.ok = false;
  }
  return img;
}

TEST_F(LibEncoders, ExrAtStartIsZipWithFloatChannels) {
  const int w = 23, h = 19;
  TestPixelSource src(w, h);
  addGradient(src, w, h);
  // Values beyond the displayable range pass unchanged.
  src.addChannel("bright", PIXEL_CHANNEL_COLOR, [](int x, int y, int k) { return float(x * 100 + y) - 3.5f + k; });
  const std::string path = dir.file("g.exr");
  ASSERT_EQ(writeEXR(path.c_str(), &src, 0, 1), IMGERR_NONE);
  ExrImage img = readExr(path);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.width, w);
  EXPECT_EQ(img.height, h);
  EXPECT_EQ(img.compression, Imf::ZIP_COMPRESSION);
  // OpenEXR keeps channels sorted by name, whatever the order in which they were added.
  EXPECT_EQ(img.channels, (std::vector<std::string>{"A", "B", "G", "R"}));
  for (Imf::PixelType t : img.types) EXPECT_EQ(t, Imf::FLOAT);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float *p = &img.rgba[(size_t(y) * w + size_t(x)) * 4];
      // Exact equality is right here: 32-bit floats are stored unchanged and ZIP loses nothing.
      for (int k = 0; k < 3; ++k) ASSERT_EQ(p[k], src.value(0, x, y, k)) << x << "," << y;
      ASSERT_EQ(p[3], src.value(1, x, y, 0));
    }
  // Channel 2 is the bright one, whose values run from -3.5 to over 2200, with no alpha channel
  // this time.
  ASSERT_EQ(writeEXR(path.c_str(), &src, 2, -1), IMGERR_NONE);
  img = readExr(path);
  ASSERT_TRUE(img.ok);
  // Green of pixel (5, 7): 5 * 100 + 7 - 3.5 + 1 = 504.5.
  EXPECT_EQ(img.rgba[(size_t(7) * w + 5) * 4 + 1], 500 + 7 - 3.5f + 1);
  for (auto &f : src.fetches) {
    EXPECT_EQ(f.layout, PIXEL_LAYOUT_RGBA_F32);
    EXPECT_EQ(f.order, 0);
    EXPECT_EQ(f.stride, w * 16);
  }
}

TEST_F(LibEncoders, ExrHalfChannelsAndCompressionSetting) {
  const int w = 40, h = 33;
  TestPixelSource src(w, h);
  addGradient(src, w, h);
  setExrBitsPerChannel(16);
  // Settings 1 to 6 select a method each; numbers outside that range, such as 7 and -3, fall back
  // to ZIP.
  const struct {
    int setting;
    Imf::Compression expected;
  } cases[] = {{1, Imf::NO_COMPRESSION},  {2, Imf::RLE_COMPRESSION}, {3, Imf::ZIPS_COMPRESSION},
               {4, Imf::ZIP_COMPRESSION}, {5, Imf::PIZ_COMPRESSION}, {6, Imf::PXR24_COMPRESSION},
               {7, Imf::ZIP_COMPRESSION}, {-3, Imf::ZIP_COMPRESSION}};
  const std::string path = dir.file("h.exr");
  for (auto &c : cases) {
    setExrCompression(c.setting);
    ASSERT_EQ(writeEXR(path.c_str(), &src, 0, 1), IMGERR_NONE) << c.setting;
    ExrImage img = readExr(path);
    ASSERT_TRUE(img.ok) << c.setting;
    EXPECT_EQ(img.compression, c.expected) << c.setting;
    for (Imf::PixelType t : img.types) EXPECT_EQ(t, Imf::HALF);
    // Half keeps 11 significant bits; PXR24 does not touch half channels.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 4; ++k) {
          const float v = k < 3 ? src.value(0, x, y, k) : src.value(1, x, y, 0);
          // Rounding to half changes a value by at most 1/2048 of its size, so 1/1024 leaves some
          // room. The constant covers values near 0, where the steps of the format no longer
          // shrink.
          ASSERT_NEAR(img.rgba[(size_t(y) * w + size_t(x)) * 4 + size_t(k)], v, std::fabs(v) / 1024 + 1e-7)
              << c.setting << " " << x << "," << y;
        }
  }
}

TEST_F(LibEncoders, ExrFailures) {
  TestPixelSource src(8, 8);
  addGradient(src, 8, 8);
  // Five of the eight rows are delivered before the source fails.
  src.failAfter = 5;
  EXPECT_EQ(writeEXR(dir.file("f.exr").c_str(), &src, 0, 1), IMGERR_WRITE);
  EXPECT_TRUE(dir.list().empty());
  src.failAfter = -1;
  EXPECT_EQ(writeEXR(dir.file("none/f.exr").c_str(), &src, 0, 1), IMGERR_CANNOT_OPEN);
}

// --------------------------------------------------------------- TIFF ----

struct TiffImage {
  bool ok = false;
  // libtiff leaves a variable untouched when its tag is absent, so 0 in one of these fields means
  // that the file does not have the tag.
  uint32_t width = 0, height = 0, rowsPerStrip = 0;
  uint16_t bits = 0, samples = 0, planar = 0, photometric = 0, sampleFormat = 0, compression = 0;
  std::vector<std::vector<unsigned char>> planes[3];  // [plane][row] raw scan line
};

TiffImage readTiff(const std::string &path) {
  TiffImage img;
  TIFF *tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return img;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &img.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &img.height);
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &img.rowsPerStrip);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &img.bits);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &img.samples);
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &img.planar);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &img.photometric);
  // The sample format tag is optional; this variant fills in the default, unsigned integer, when
  // it is absent.
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &img.sampleFormat);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &img.compression);
  // With separate planes this is the size of one plane's row: width times the bytes of one sample.
  const tmsize_t size = TIFFScanlineSize(tif);
  img.ok = true;
  // p is the sample number that libtiff uses to pick the plane. Both loops stop at the first row
  // that cannot be read.
  for (uint16_t p = 0; p < 3 && img.ok; ++p)
    for (uint32_t y = 0; y < img.height && img.ok; ++y) {
      std::vector<unsigned char> line(static_cast<size_t>(size));
      img.ok = TIFFReadScanline(tif, line.data(), y, p) == 1;
      img.planes[p].push_back(std::move(line));
    }
  TIFFClose(tif);
  return img;
}

TEST_F(LibEncoders, TiffAtStartIsEightBitPlanar) {
  const int w = 6, h = 2;
  TestPixelSource src(w, h);
  // Covers values above 1, below 0 and NaN, which the encoder has to handle itself because the
  // float layout delivers them unchanged.
  const float row0[6] = {1.5f, -0.2f, 0.5f, 0.0f, 1.0f, std::numeric_limits<float>::quiet_NaN()};
  src.addChannel("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT,
                 [&](int x, int y, int k) { return y == 0 ? row0[x] : float(x) / 5.0f * float(k + 1) / 3.0f; });
  const std::string path = dir.file("t.tif");
  ASSERT_EQ(writeTIFF(path.c_str(), &src, 0, -1), IMGERR_NONE);
  TiffImage img = readTiff(path);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.width, uint32_t(w));
  EXPECT_EQ(img.height, uint32_t(h));
  EXPECT_EQ(img.bits, 8);
  EXPECT_EQ(img.samples, 3);
  EXPECT_EQ(img.planar, PLANARCONFIG_SEPARATE);
  EXPECT_EQ(img.photometric, PHOTOMETRIC_RGB);
  EXPECT_EQ(img.sampleFormat, SAMPLEFORMAT_UINT);
  EXPECT_EQ(img.compression, COMPRESSION_NONE);
  // With one row per strip, each row of a plane can be located on its own.
  EXPECT_EQ(img.rowsPerStrip, 1u);
  // 1.5 -> 255, -0.2 -> 0, 0.5 -> 127 (cut toward zero), NaN -> 0.
  for (int p = 0; p < 3; ++p) EXPECT_EQ(img.planes[p][0], (std::vector<unsigned char>{255, 0, 127, 0, 255, 0})) << p;
  // The expected value is cut and not rounded, so toByte would be wrong here: it turns 0.5 into
  // 128, while this file holds 127.
  for (int p = 0; p < 3; ++p)
    for (int x = 0; x < w; ++x)
      EXPECT_EQ(img.planes[p][1][size_t(x)], int(src.value(0, x, 1, p) * 255.0f)) << p << "," << x;
  for (auto &f : src.fetches) {
    EXPECT_EQ(f.layout, PIXEL_LAYOUT_RGB_F32);
    EXPECT_EQ(f.order, 0);
  }
}

TEST_F(LibEncoders, TiffSixteenAndThirtyTwoBits) {
  const int w = 5, h = 3;
  TestPixelSource src(w, h);
  // Column 0 is fixed at 0.5 for the check on 32767 below; the other values stay between 0.075 and
  // 0.8.
  src.addChannel("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT,
                 [](int x, int y, int k) { return x == 0 ? 0.5f : float(x * 7 + y * 3 + k) / 40.0f - 0.1f; });
  const std::string path = dir.file("t.tiff");

  setTiffBitsPerChannel(16);
  ASSERT_EQ(writeTIFF(path.c_str(), &src, 0, -1), IMGERR_NONE);
  TiffImage img = readTiff(path);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.bits, 16);
  EXPECT_EQ(img.sampleFormat, SAMPLEFORMAT_UINT);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint16_t s;
        // The row is a plain byte buffer, so the sample is copied out. libtiff has already
        // converted it to the byte order of the machine.
        std::memcpy(&s, &img.planes[p][size_t(y)][size_t(x) * 2], 2);
        const float v = std::min(std::max(src.value(0, x, y, p), 0.0f), 1.0f);
        ASSERT_EQ(s, uint16_t(v * 65535.0f)) << p << "," << x << "," << y;
      }
  uint16_t half;
  std::memcpy(&half, &img.planes[0][0][0], 2);
  // 0.5 * 65535 = 32767.5 is cut to 32767; rounding would give 32768.
  EXPECT_EQ(half, 32767);

  setTiffBitsPerChannel(32);
  ASSERT_EQ(writeTIFF(path.c_str(), &src, 0, -1), IMGERR_NONE);
  img = readTiff(path);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.bits, 32);
  EXPECT_EQ(img.sampleFormat, SAMPLEFORMAT_IEEEFP);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float f;
        std::memcpy(&f, &img.planes[p][size_t(y)][size_t(x) * 4], 4);
        // Floats are stored without scaling or clamping, so they must match exactly.
        ASSERT_EQ(f, src.value(0, x, y, p));
      }

  // An unsupported depth falls back to 8 bits and succeeds, unlike PNG, where 12 bits is an error.
  setTiffBitsPerChannel(12);
  ASSERT_EQ(writeTIFF(path.c_str(), &src, 0, -1), IMGERR_NONE);
  img = readTiff(path);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.bits, 8);
}

TEST_F(LibEncoders, TiffFailures) {
  TestPixelSource src(8, 8);
  addGradient(src, 8, 8);
  // Half of the eight rows are delivered, so the encoder has to remove a file it has already
  // started.
  src.failAfter = 4;
  EXPECT_EQ(writeTIFF(dir.file("f.tif").c_str(), &src, 0, 1), IMGERR_WRITE);
  EXPECT_TRUE(dir.list().empty());
  src.failAfter = -1;
  EXPECT_EQ(writeTIFF(dir.file("none/f.tif").c_str(), &src, 0, 1), IMGERR_CANNOT_OPEN);
}

// ------------------------------------------------------------ shared ----

TEST_F(LibEncoders, FailedWriteKeepsTheOlderFile) {
  const struct {
    const char *name;
    ImgErrorCode (*encode)(const char *, PixelBufferInterface *, int, int);
  } encoders[] = {{"old.png", writePNG}, {"old.jpg", writeJPEG}, {"old.exr", writeEXR}, {"old.tif", writeTIFF}};
  for (auto &e : encoders) {
    TestPixelSource src(16, 16);
    addGradient(src, 16, 16);
    const std::string path = dir.file(e.name);
    ASSERT_EQ(e.encode(path.c_str(), &src, 0, 1), IMGERR_NONE) << e.name;
    const auto before = ImageTest::readFile(path);
    // Counted from the fetches already logged, so the tenth fetch of the second attempt fails,
    // after nine rows of new data.
    src.failAfter = int(src.fetches.size()) + 9;
    EXPECT_EQ(e.encode(path.c_str(), &src, 0, 1), IMGERR_WRITE) << e.name;
    EXPECT_EQ(ImageTest::readFile(path), before) << e.name;
  }
  // The names are in sorted order, as list() returns them; a leftover temporary file would make
  // the lists differ.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"old.exr", "old.jpg", "old.png", "old.tif"}));
}

TEST_F(LibEncoders, AFullDiskIsReportedAndKeepsTheOldFile) {
  // Without compression the EXR file stays well above the size limit used below.
  setExrCompression(1);
  const struct {
    const char *name;
    ImgErrorCode (*encode)(const char *, PixelBufferInterface *, int, int);
    // The expected code depends on the encoder: PNG and JPEG report a full disk as
    // IMGERR_INTERNAL, EXR and TIFF as IMGERR_WRITE.
    ImgErrorCode result;
  } encoders[] = {{"full.png", writePNG, IMGERR_INTERNAL},
                  {"full.jpg", writeJPEG, IMGERR_INTERNAL},
                  {"full.exr", writeEXR, IMGERR_WRITE},
                  {"full.tif", writeTIFF, IMGERR_WRITE}};
  for (auto &e : encoders) {
    TestPixelSource src(96, 96);
    src.addChannel("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT, [](int x, int y, int k) {
      // Mixes the coordinates into repeatable noise that PNG and JPEG can hardly compress.
      // Unsigned arithmetic wraps on overflow, so the result is well defined.
      uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(k) * 83492791u;
      h ^= h >> 13;
      h *= 0x5bd1e995u;
      h ^= h >> 15;
      return float(h % 256) / 255.0f;
    });
    const std::string path = dir.file(e.name);
    ASSERT_EQ(e.encode(path.c_str(), &src, 0, -1), IMGERR_NONE) << e.name;
    const auto before = ImageTest::readFile(path);
    // Makes sure that the limit of 4000 bytes is really reached; a smaller file would be written
    // without an error and prove nothing.
    ASSERT_GT(before.size(), 6000u) << e.name;
    ImgErrorCode code;
    {
      // Applies to the second write alone; leaving the block restores the old limit before the
      // next encoder starts.
      ImageTest::FileSizeLimit limit(4000);
      ASSERT_TRUE(limit.ok());
      code = e.encode(path.c_str(), &src, 0, -1);
    }
    EXPECT_EQ(code, e.result) << e.name;
    EXPECT_EQ(ImageTest::readFile(path), before) << e.name;
  }
  EXPECT_EQ(dir.list().size(), 4u);
}

}  // namespace
