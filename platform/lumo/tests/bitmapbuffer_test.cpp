// The core's bitmap plug-in: loading PNG, JPEG, TIFF, OpenEXR and Radiance
// HDR files written here with the libraries themselves (and by hand for
// HDR), every format the SDK's image writer writes, lookups with and without
// tiling, gamma, the mip-map and summed-area filters, colour bounds, and
// broken and hostile files.
#include "lumo/bitmapbuffer.h"

#include <ImfRgbaFile.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../../sdk/tests/image_testsource.h"
#include "lumo/params.h"
#include "sdk/defparams.h"
#include "sdk/imageencoders.h"
#include "sdk/sanitizers.h"

#if defined(LUMO_ASAN) || defined(LUMO_TSAN)
#include <sanitizer/allocator_interface.h>
#endif

using namespace LmUtils;
using namespace std::string_literals;

namespace {

struct TempDir {
  std::string path;
  std::vector<std::string> files;
  TempDir() {
    char tmpl[] = "/tmp/lumo_bitmap_XXXXXX";
    char *d = mkdtemp(tmpl);
    path = d ? d : "/tmp";
  }
  ~TempDir() {
    for (const auto &f : files) std::remove(f.c_str());
    rmdir(path.c_str());
  }
  std::string file(const char *name) {
    files.push_back(path + "/" + name);
    return files.back();
  }
};

// w x h RGBA8 pixels, top row first.
bool writePng(const std::string &p, int w, int h, const std::vector<unsigned char> &rgba) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(w);
  img.height = png_uint_32(h);
  img.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&img, p.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

bool writeJpeg(const std::string &p, int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  FILE *f = std::fopen(p.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(size_t(w) * 3);
  for (int x = 0; x < w; ++x) {
    row[size_t(x) * 3] = r;
    row[size_t(x) * 3 + 1] = g;
    row[size_t(x) * 3 + 2] = b;
  }
  while (c.next_scanline < c.image_height) {
    JSAMPROW rp = row.data();
    jpeg_write_scanlines(&c, &rp, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  return true;
}

bool writeTiff(const std::string &p, int w, int h, const std::vector<unsigned char> &rgba,
               int orientation = ORIENTATION_TOPLEFT) {
  TIFF *t = TIFFOpen(p.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  for (int y = 0; y < h; ++y) {
    std::vector<unsigned char> row(rgba.begin() + long(y) * w * 4, rgba.begin() + long(y + 1) * w * 4);
    if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0) {
      TIFFClose(t);
      return false;
    }
  }
  TIFFClose(t);
  return true;
}

bool writeExr(const std::string &p, int w, int h, const std::vector<float> &rgba) {
  std::vector<Imf::Rgba> px(size_t(w) * size_t(h));
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = Imf::Rgba(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]);
  Imf::RgbaOutputFile file(p.c_str(), w, h, Imf::WRITE_RGBA);
  file.setFrameBuffer(px.data(), 1, size_t(w));
  file.writePixels(h);
  return true;
}

void writeBytes(const std::string &p, const std::string &bytes) {
  FILE *f = std::fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// An RGBE pixel of value v (v = m 2^(e - 136)).
std::string rgbe(int r, int g, int b, int e) { return std::string{char(r), char(g), char(b), char(e)}; }

BitmapBuffer *newBuffer() { return static_cast<BitmapBuffer *>(getBitmapBufferDesc()->newPlugin(nullptr)); }

// The parameter objects handed to buffers; they must outlive the buffers'
// parameter lists, so they are kept to the end of the program.
std::vector<std::unique_ptr<LumoPluginParameter>> gKeep;

void load(BitmapBuffer *b, const std::string &file, int filter = 1, float gamma = 1.0f, float blur = 0.0f) {
  gKeep.emplace_back(new DefStringParam("file", file.c_str()));
  ASSERT_EQ(b->setParameter(gKeep.back().get()), 1);
  gKeep.emplace_back(new DefIntParam("filter_type", filter));
  ASSERT_EQ(b->setParameter(gKeep.back().get()), 1);
  gKeep.emplace_back(new DefFloatParam("gamma", gamma));
  ASSERT_EQ(b->setParameter(gKeep.back().get()), 1);
  gKeep.emplace_back(new DefFloatParam("filter_blur", blur));
  ASSERT_EQ(b->setParameter(gKeep.back().get()), 1);
  b->frameBegin(nullptr);
}

AColor at(BitmapBuffer *b, float u, float v, int tile = 0) {
  AColor c;
  float uv[2] = {u, v};
  return b->getColor(c, uv, tile);
}

AColor filtered(BitmapBuffer *b, float u, float v, float du, float dv, int tile = 1) {
  AColor c;
  float uv[2] = {u, v}, fs[2] = {du, dv};
  return b->getFilteredColor(c, uv, fs, tile);
}

}  // namespace

TEST(BitmapBuffer, DescriptorAndInterfaces) {
  LumoPluginDesc *d = getBitmapBufferDesc();
  EXPECT_STREQ(d->getName(), "BitmapBuffer");
  EXPECT_EQ(d->getPluginID(), BITMAP_BUFFER_ID);
  EXPECT_EQ(d->supportsInterface(EXT_BITMAP_BUFFER), 1);
  EXPECT_EQ(d->supportsInterface(EXT_LUMO_PLUGIN), 1);
  EXPECT_EQ(d->supportsInterface(EXT_TEXTURE), 0);
  BitmapBuffer *b = newBuffer();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getInterface(EXT_BITMAP_BUFFER), static_cast<BitmapBufferInterface *>(b));
  EXPECT_EQ(b->getInterface(EXT_BITMAP_BUFFER | (uint64_t(1) << 32)), nullptr);
  // Before any load: empty, every lookup transparent black.
  int w = -1, h = -1;
  b->getSize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(at(b, 0.5f, 0.5f), AColor(0, 0, 0, 0));
  d->deletePlugin(b);
}

TEST(BitmapBuffer, PngPixelsOrientationBilinearTilingAndBounds) {
  TempDir tmp;
  // 4 x 2: top row red ramp, bottom row green; alpha per column.
  const int W = 4, H = 2;
  std::vector<unsigned char> px(W * H * 4);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      unsigned char *p = &px[size_t((y * W + x) * 4)];
      p[0] = y == 0 ? (unsigned char)(x * 60) : 0;
      p[1] = y == 1 ? (unsigned char)(255 - x * 60) : 0;
      p[2] = 10;
      p[3] = (unsigned char)(255 - x * 20);
    }
  std::string file = tmp.file("a.png");
  ASSERT_TRUE(writePng(file, W, H, px));
  BitmapBuffer *b = newBuffer();
  load(b, file);
  int w, h;
  b->getSize(w, h);
  EXPECT_EQ(w, W);
  EXPECT_EQ(h, H);
  // Pixel centres: u from the left, v from the bottom.
  AColor topLeft = at(b, 0.125f, 0.75f), bottomRight = at(b, 0.875f, 0.25f);
  EXPECT_NEAR(topLeft.color.r, 0.0f, 1e-6f);
  EXPECT_NEAR(topLeft.alpha, 1.0f, 1e-6f);
  // Colours come multiplied by alpha.
  EXPECT_NEAR(bottomRight.color.g, (255 - 180) / 255.0f * (255 - 60) / 255.0f, 1e-6f);
  EXPECT_NEAR(bottomRight.alpha, (255 - 60) / 255.0f, 1e-6f);
  const float a1 = 235 / 255.0f, a2 = 215 / 255.0f, a3 = 195 / 255.0f;
  EXPECT_NEAR(at(b, 0.625f, 0.75f).color.r, 120 / 255.0f * a2, 1e-6f);
  // Halfway between two pixel centres: their mean.
  EXPECT_NEAR(at(b, 0.5f, 0.75f).color.r, 0.5f * (60 / 255.0f * a1 + 120 / 255.0f * a2), 1e-6f);
  // Outside [0, 1] without tiling: transparent black; with tiling: wrapped.
  EXPECT_EQ(at(b, 1.125f, 0.75f), AColor(0, 0, 0, 0));
  EXPECT_EQ(at(b, -0.5f, 0.5f), AColor(0, 0, 0, 0));
  EXPECT_NEAR(at(b, 1.625f, 0.75f, 1).color.r, 120 / 255.0f * a2, 1e-6f);
  EXPECT_NEAR(at(b, -0.375f, -0.25f, 1).color.r, 120 / 255.0f * a2, 1e-6f);
  // At the very edge without tiling the border pixel is clamped, not wrapped.
  EXPECT_NEAR(at(b, 1.0f, 0.75f).color.r, 180 / 255.0f * a3, 1e-6f);
  // Bounds over the image.
  AColor lo, hi;
  b->getColorBounds(lo, hi);
  EXPECT_NEAR(hi.color.r, 180 / 255.0f * a3, 1e-6f);
  EXPECT_NEAR(lo.color.r, 0.0f, 1e-6f);
  EXPECT_NEAR(lo.alpha, 195 / 255.0f, 1e-6f);
  EXPECT_NEAR(hi.color.b, 10 / 255.0f, 1e-6f);  // the opaque column
  getBitmapBufferDesc()->deletePlugin(b);
}

TEST(BitmapBuffer, GammaAndReloadOnlyWhenAParameterChanges) {
  TempDir tmp;
  std::vector<unsigned char> px = {128, 64, 255, 128};
  std::string file = tmp.file("g.png");
  ASSERT_TRUE(writePng(file, 1, 1, px));
  BitmapBuffer *b = newBuffer();
  load(b, file, 0, 0.5f);  // colours raised to 1 / 0.5 = 2
  AColor c = at(b, 0.5f, 0.5f);
  const float a = 128 / 255.0f;  // gamma acts on the straight colour, then alpha multiplies
  EXPECT_NEAR(c.color.r, std::pow(128 / 255.0f, 2.0f) * a, 1e-6f);
  EXPECT_NEAR(c.color.g, std::pow(64 / 255.0f, 2.0f) * a, 1e-6f);
  EXPECT_NEAR(c.alpha, a, 1e-6f);  // alpha is kept
  // The same parameters: nothing reloaded even when the file is gone.
  std::remove(file.c_str());
  b->frameBegin(nullptr);
  EXPECT_NEAR(at(b, 0.5f, 0.5f).color.r, std::pow(128 / 255.0f, 2.0f) * a, 1e-6f);
  // Another gamma: reloaded, and the file is missing now.
  load(b, file, 0, 1.0f);
  EXPECT_EQ(at(b, 0.5f, 0.5f), AColor(0, 0, 0, 0));
  getBitmapBufferDesc()->deletePlugin(b);
}

TEST(BitmapBuffer, MipMapAndSummedAreaFiltersAverageTheFootprint) {
  TempDir tmp;
  // A 64 x 64 checker of single pixels and a horizontal ramp.
  const int N = 64;
  std::vector<unsigned char> checker(N * N * 4), ramp(N * N * 4);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      unsigned char v = ((x + y) & 1) ? 255 : 0;
      unsigned char *p = &checker[size_t((y * N + x) * 4)];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
      unsigned char *q = &ramp[size_t((y * N + x) * 4)];
      q[0] = q[1] = q[2] = (unsigned char)(x * 4);
      q[3] = 255;
    }
  std::string cf = tmp.file("checker.png"), rf = tmp.file("ramp.png");
  ASSERT_TRUE(writePng(cf, N, N, checker));
  ASSERT_TRUE(writePng(rf, N, N, ramp));
  BitmapBuffer *b = newBuffer();
  // No filter: a pixel.
  load(b, cf, 0);
  float c0 = filtered(b, 0.5f / N, 0.5f / N, 0.25f, 0.25f).color.r;
  EXPECT_TRUE(c0 == 0.0f || c0 == 1.0f);
  // Mip-map: a footprint of several pixels averages to one half.
  load(b, cf, 1);
  EXPECT_NEAR(filtered(b, 0.3f, 0.6f, 8.0f / N, 8.0f / N).color.r, 0.5f, 1e-3f);
  // A footprint below a pixel reads the image itself.
  EXPECT_EQ(filtered(b, 0.5f / N, 0.5f / N, 0.1f / N, 0.1f / N).color.r,
            at(b, 0.5f / N, 0.5f / N).color.r);
  // Summed area: the box mean of the ramp is the ramp at the box centre.
  load(b, rf, 2);
  float u = 20.0f / N;  // a pixel boundary
  AColor box = filtered(b, u, 0.5f, 8.0f / N, 4.0f / N, 0);
  // Columns 16 .. 23: values 4 x 16 .. 4 x 23.
  EXPECT_NEAR(box.color.g, 4.0f * 19.5f / 255.0f, 1e-5f);
  // Across the right border with tiling: columns 60 .. 63 and 0 .. 3.
  AColor wrapped = filtered(b, 0.0f, 0.5f, 8.0f / N, 2.0f / N, 1);
  EXPECT_NEAR(wrapped.color.r, 4.0f * (60 + 61 + 62 + 63 + 0 + 1 + 2 + 3) / 8.0f / 255.0f, 1e-5f);
  // The blur widens the footprint.
  load(b, rf, 2, 1.0f, 0.5f);  // widen x 2
  AColor blurred = filtered(b, u, 0.5f, 4.0f / N, 4.0f / N, 0);
  EXPECT_NEAR(blurred.color.g, 4.0f * 19.5f / 255.0f, 1e-5f);
  getBitmapBufferDesc()->deletePlugin(b);
}

TEST(BitmapBuffer, JpegTiffExrAndHdrFiles) {
  TempDir tmp;
  BitmapBuffer *b = newBuffer();
  // JPEG: a uniform colour (quality 100).
  std::string jf = tmp.file("c.jpg");
  ASSERT_TRUE(writeJpeg(jf, 16, 8, 200, 100, 50));
  load(b, jf);
  AColor j = at(b, 0.3f, 0.7f);
  EXPECT_NEAR(j.color.r, 200 / 255.0f, 3 / 255.0f);
  EXPECT_NEAR(j.color.g, 100 / 255.0f, 3 / 255.0f);
  EXPECT_NEAR(j.color.b, 50 / 255.0f, 3 / 255.0f);
  EXPECT_EQ(j.alpha, 1.0f);
  std::vector<unsigned char> px = {10, 20, 30, 40, 50, 60, 70, 80};
  std::string tf = tmp.file("t.tif");
  ASSERT_TRUE(writeTiff(tf, 1, 2, px));
  load(b, tf);
  // TIFF: RGBA, top row first, straight alpha multiplied in (the library
  // hands 8-bit products, hence the tolerance).
  AColor top = at(b, 0.5f, 0.75f), bottom = at(b, 0.5f, 0.25f);
  EXPECT_NEAR(top.color.r, 10 / 255.0f * 40 / 255.0f, 1.5f / 255.0f);
  EXPECT_NEAR(top.alpha, 40 / 255.0f, 1e-6f);
  EXPECT_NEAR(bottom.color.b, 70 / 255.0f * 80 / 255.0f, 1.5f / 255.0f);
  // EXR: values above 1 are kept.
  std::string ef = tmp.file("e.exr");
  ASSERT_TRUE(writeExr(ef, 2, 1, {4.0f, 0.5f, 0.25f, 1.0f, 0.0f, 2.0f, 8.0f, 0.5f}));
  load(b, ef);
  EXPECT_FLOAT_EQ(at(b, 0.25f, 0.5f).color.r, 4.0f);
  EXPECT_FLOAT_EQ(at(b, 0.75f, 0.5f).color.b, 8.0f);  // EXR colours are stored multiplied by alpha
  EXPECT_FLOAT_EQ(at(b, 0.75f, 0.5f).alpha, 0.5f);
  // HDR: one run-length encoded scanline (width 8) and flat scanlines
  // (width 2).
  std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n";
  hdr += std::string{2, 2, 0, 8};
  hdr += std::string{char(128 + 8), char(128)};   // red: 8 x 128
  hdr += std::string{char(128 + 8), char(64)};    // green: 8 x 64
  hdr += std::string{8, 0, 1, 2, 3, 4, 5, 6, 7};  // blue: literal 0..7
  hdr += std::string{char(128 + 8), char(129)};   // exponent 129: scale 2^-7
  std::string hf = tmp.file("h.hdr");
  writeBytes(hf, hdr);
  load(b, hf);
  AColor hp = at(b, 5.5f / 8, 0.5f);
  EXPECT_FLOAT_EQ(hp.color.r, 128.0f / 128.0f);
  EXPECT_FLOAT_EQ(hp.color.g, 64.0f / 128.0f);
  EXPECT_FLOAT_EQ(hp.color.b, 5.0f / 128.0f);
  std::string flat = "#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n" + rgbe(128, 0, 0, 129) + rgbe(0, 128, 0, 129) + rgbe(0, 0, 128, 129) +
                     rgbe(64, 64, 64, 130);
  writeBytes(hf, flat);
  load(b, hf, 0, 1.0f, 0.1f);  // another parameter: reloaded
  EXPECT_FLOAT_EQ(at(b, 0.25f, 0.75f).color.r, 1.0f);
  EXPECT_FLOAT_EQ(at(b, 0.75f, 0.25f).color.g, 1.0f);
  EXPECT_FLOAT_EQ(at(b, 0.25f, 0.25f).color.b, 1.0f);
  getBitmapBufferDesc()->deletePlugin(b);
}

TEST(BitmapBuffer, BrokenFilesAreRefusedWithAMessage) {
  TempDir tmp;
  std::string err;
  BitmapImage img;
  EXPECT_FALSE(img.load((tmp.path + "/none.png").c_str(), err));
  EXPECT_FALSE(err.empty());
  // Unknown content.
  std::string u = tmp.file("u.png");
  writeBytes(u, "not an image at all");
  EXPECT_FALSE(img.load(u.c_str(), err));
  EXPECT_NE(err.find("unknown"), std::string::npos);
  // A truncated PNG.
  std::vector<unsigned char> px(32 * 32 * 4, 77);
  std::string good = tmp.file("good.png"), cut = tmp.file("cut.png");
  ASSERT_TRUE(writePng(good, 32, 32, px));
  FILE *f = std::fopen(good.c_str(), "rb");
  std::string bytes(200, '\0');
  size_t n = std::fread(&bytes[0], 1, bytes.size(), f);
  std::fclose(f);
  writeBytes(cut, bytes.substr(0, n / 2));
  EXPECT_FALSE(img.load(cut.c_str(), err));
  EXPECT_TRUE(img.empty());
  // A truncated JPEG, TIFF and EXR header.
  writeBytes(cut, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
  EXPECT_FALSE(img.load(cut.c_str(), err));
  writeBytes(cut, std::string("II*\0\x08\0\0\0", 8));
  EXPECT_FALSE(img.load(cut.c_str(), err));
  writeBytes(cut, std::string("\x76\x2F\x31\x01\x02\0\0\0", 8));
  EXPECT_FALSE(img.load(cut.c_str(), err));
  // HDR: an impossible size, a run that overruns the scanline, missing data.
  writeBytes(cut, "#?RADIANCE\n\n-Y 99999999 +X 99999999\n");
  EXPECT_FALSE(img.load(cut.c_str(), err));
  writeBytes(cut, std::string("#?RADIANCE\n\n-Y 1 +X 8\n") + std::string{2, 2, 0, 8} + std::string{char(128 + 9), 1});
  EXPECT_FALSE(img.load(cut.c_str(), err));
  writeBytes(cut, std::string("#?RADIANCE\n\n-Y 4 +X 2\n") + rgbe(1, 1, 1, 128));
  EXPECT_FALSE(img.load(cut.c_str(), err));
  writeBytes(cut, "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\n");
  EXPECT_FALSE(img.load(cut.c_str(), err));
  // The plug-in with a broken file: empty and transparent black.
  BitmapBuffer *b = newBuffer();
  load(b, cut);
  int w, h;
  b->getSize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(filtered(b, 0.5f, 0.5f, 0.1f, 0.1f), AColor(0, 0, 0, 0));
  getBitmapBufferDesc()->deletePlugin(b);
}

TEST(BitmapBuffer, EveryFormatTheImageWriterWritesLoadsBack) {
  // A smooth 16 x 8 image (no two pixels alike, red across, green down) with
  // alpha across, written by the SDK's encoders and loaded as a texture.
  const int W = 16, H = 8;
  ImageTest::TestPixelSource src(W, H);
  auto colour = [](int x, int y, int k) {
    const float c[3] = {(x + 0.5f) / W, 0.3f + 0.4f * (y + 0.5f) / H, 0.2f + 0.6f * float(x + y) / float(W + H)};
    return c[k];
  };
  auto alphaAt = [](int x) { return 0.25f + 0.75f * float(x) / float(W - 1); };
  const int colourChannel = src.addChannel("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT,
                                           [&](int x, int y, int k) { return k < 3 ? colour(x, y, k) : 1.0f; });
  const int alphaChannel =
      src.addChannel("Alpha", PIXEL_CHANNEL_ALPHA_ELEMENT, [&](int x, int, int) { return alphaAt(x); });
  enum Alpha { NONE, STRAIGHT, ASSOCIATED };
  const struct {
    int format;
    const char *name;
    float tolerance;  // of a colour value in [0, 1] (JPEG: quality 100, chroma at half resolution)
    Alpha alpha;      // what the format stores
  } formats[] = {
      {IMAGE_FORMAT_PNG, "t.png", 1.01f / 255, STRAIGHT},  {IMAGE_FORMAT_BMP, "t.bmp", 0.51f / 255, NONE},
      {IMAGE_FORMAT_TGA, "t.tga", 1.01f / 255, STRAIGHT},  {IMAGE_FORMAT_HDR, "t.hdr", 1.0f / 128, NONE},
      {IMAGE_FORMAT_SGI, "t.sgi", 1.01f / 255, ASSOCIATED}, {IMAGE_FORMAT_JPEG, "t.jpg", 0.05f, NONE},
      {IMAGE_FORMAT_EXR, "t.exr", 1e-6f, ASSOCIATED},      {IMAGE_FORMAT_PIC, "t.pic", 1.01f / 255, ASSOCIATED},
      {IMAGE_FORMAT_TIFF, "t.tif", 1.01f / 255, NONE},  // the encoder truncates
  };
  ASSERT_EQ(sizeof formats / sizeof formats[0], size_t(IMAGE_FORMAT_COUNT));
  TempDir tmp;
  setJpegQuality(100);
  for (const auto &f : formats) {
    SCOPED_TRACE(f.name);
    const std::string file = tmp.file(f.name);
    ASSERT_EQ(writeImageFile(file.c_str(), &src, colourChannel, alphaChannel, f.format), IMGERR_NONE);
    BitmapImage img;
    std::string err;
    ASSERT_TRUE(img.load(file.c_str(), err)) << err;
    img.prepare(0);
    ASSERT_EQ(img.width(), W);
    ASSERT_EQ(img.height(), H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // Lookups answer colours multiplied by alpha: a straight file's
        // colour is multiplied at load, an associated file holds the product.
        const float a = f.alpha == NONE ? 1.0f : alphaAt(x);
        const float m = f.alpha == STRAIGHT ? a : 1.0f;
        const AColor p = img.pixel(x, y);
        const float got[4] = {p.color.r, p.color.g, p.color.b, p.alpha};
        const float want[4] = {colour(x, y, 0) * m, colour(x, y, 1) * m, colour(x, y, 2) * m, a};
        for (int k = 0; k < 4; ++k) {
          ASSERT_NEAR(got[k], want[k], f.tolerance) << "pixel " << x << ", " << y << " channel " << k;
        }
      }
    // The same pixels through the plug-in, at a pixel centre near the
    // bottom-right corner (v from the bottom).
    BitmapBuffer *b = newBuffer();
    load(b, file, 0);
    AColor corner = at(b, (W - 1.5f) / W, 1.5f / H);
    EXPECT_NEAR(corner.alpha, f.alpha == NONE ? 1.0f : alphaAt(W - 2), f.tolerance);
    EXPECT_NEAR(corner.color.g, img.pixel(W - 2, H - 2).color.g, 1e-6f);
    getBitmapBufferDesc()->deletePlugin(b);
  }
  resetImageFormatSettings();
}

TEST(BitmapBuffer, TiffOrientationIsApplied) {
  // Stored 3 x 2 pixels 0 1 2 / 3 4 5 (red = 10 x value), as shown under
  // each orientation (rows top first).
  std::vector<unsigned char> px;
  for (int v = 0; v < 6; ++v) px.insert(px.end(), {(unsigned char)(10 * v), 0, 0, 255});
  const struct {
    int orientation, w, h;
    std::vector<int> shown;
  } cases[] = {
      {ORIENTATION_TOPLEFT, 3, 2, {0, 1, 2, 3, 4, 5}},  {ORIENTATION_BOTRIGHT, 3, 2, {5, 4, 3, 2, 1, 0}},
      {ORIENTATION_BOTLEFT, 3, 2, {3, 4, 5, 0, 1, 2}},  {ORIENTATION_TOPRIGHT, 3, 2, {2, 1, 0, 5, 4, 3}},
      {ORIENTATION_RIGHTTOP, 2, 3, {3, 0, 4, 1, 5, 2}}, {ORIENTATION_LEFTBOT, 2, 3, {2, 5, 1, 4, 0, 3}},
      {ORIENTATION_LEFTTOP, 2, 3, {0, 3, 1, 4, 2, 5}},  {ORIENTATION_RIGHTBOT, 2, 3, {5, 2, 4, 1, 3, 0}},
  };
  TempDir tmp;
  const std::string file = tmp.file("o.tif");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.orientation);
    ASSERT_TRUE(writeTiff(file, 3, 2, px, c.orientation));
    BitmapImage img;
    std::string err;
    ASSERT_TRUE(img.load(file.c_str(), err)) << err;
    ASSERT_EQ(img.width(), c.w);
    ASSERT_EQ(img.height(), c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        EXPECT_NEAR(img.pixel(x, y).color.r, 10.0f * float(c.shown[size_t(y * c.w + x)]) / 255.0f, 1e-6f)
            << x << ", " << y;
  }
}

namespace {

std::string readAll(const std::string &path) {
  std::vector<unsigned char> b = ImageTest::readFile(path);
  return std::string(b.begin(), b.end());
}

// Stores v in `bytes` bytes at `at`, most significant first or last.
void setBE(std::string &b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = char(v >> (8 * (bytes - 1 - i)));
}
void setLE(std::string &b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}

uint32_t crc32Of(const std::string &b, size_t from, size_t to) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = from; i < to; ++i) {
    c ^= uint8_t(b[i]);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// A 4 x 4 image of one colour as the SDK's image writer writes it in
// `format`.
std::string writtenImage(TempDir &tmp, int format, const char *name) {
  ImageTest::TestPixelSource src(4, 4);
  const int colour = src.addColor(0.5f, 0.25f, 1.0f, 0.5f);
  std::string file = tmp.file(name);
  EXPECT_EQ(writeImageFile(file.c_str(), &src, colour, -1, format), IMGERR_NONE) << name;
  return readAll(file);
}

// The width (256) and length (257) entries of a little-endian TIFF's first
// directory set to n.
void setTiffSize(std::string &tif, uint32_t n) {
  const uint32_t ifd = uint8_t(tif[4]) | uint8_t(tif[5]) << 8 | uint8_t(tif[6]) << 16 | uint32_t(uint8_t(tif[7])) << 24;
  const int entries = uint8_t(tif[ifd]) | uint8_t(tif[ifd + 1]) << 8;
  for (int i = 0; i < entries; ++i) {
    const size_t e = ifd + 2 + size_t(i) * 12;
    const int tag = uint8_t(tif[e]) | uint8_t(tif[e + 1]) << 8, type = uint8_t(tif[e + 2]);
    if (tag == 256 || tag == 257) setLE(tif, e + 8, n, type == 3 ? 2 : 4);
  }
}

// Small files (up to 1 KB) of every format whose headers declare 16384 x
// 16384 pixels:
// files the SDK's image writer wrote for 4 x 4 pixels with the size fields
// changed (and cut after the header where the format keeps its pixels
// after it).
std::vector<std::pair<std::string, std::string>> hugeHeaders(TempDir &tmp) {
  const uint32_t N = 16384;
  auto written = [&tmp](int format, const char *name) { return writtenImage(tmp, format, name); };
  std::vector<std::pair<std::string, std::string>> out;
  std::string png = written(IMAGE_FORMAT_PNG, "h.png");
  setBE(png, 16, N, 4);
  setBE(png, 20, N, 4);
  setBE(png, 29, crc32Of(png, 12, 29), 4);  // the header chunk's checksum
  out.emplace_back("huge.png", png);
  std::string bmp = written(IMAGE_FORMAT_BMP, "h.bmp");
  setLE(bmp, 18, N, 4);
  setLE(bmp, 22, N, 4);
  out.emplace_back("huge.bmp", bmp);
  std::string tga = written(IMAGE_FORMAT_TGA, "h.tga");
  setLE(tga, 12, N, 2);
  setLE(tga, 14, N, 2);
  out.emplace_back("huge.tga", tga);
  std::string sgi = written(IMAGE_FORMAT_SGI, "h.sgi");
  setBE(sgi, 6, N, 2);
  setBE(sgi, 8, N, 2);
  out.emplace_back("huge.sgi", sgi);
  std::string pic = written(IMAGE_FORMAT_PIC, "h.pic");
  setBE(pic, 92, N, 2);
  setBE(pic, 94, N, 2);
  out.emplace_back("huge.pic", pic);
  std::string exr = written(IMAGE_FORMAT_EXR, "h.exr");
  const std::string window("dataWindow\0box2i\0", 17);
  size_t at = exr.find(window);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) {
    setLE(exr, at + window.size() + 4 + 8, N - 1, 4);
    setLE(exr, at + window.size() + 4 + 12, N - 1, 4);
  }
  out.emplace_back("huge.exr", exr);
  std::string tif = written(IMAGE_FORMAT_TIFF, "h.tif");
  setTiffSize(tif, N);
  out.emplace_back("huge.tif", tif);
  std::string jpg = written(IMAGE_FORMAT_JPEG, "h.jpg");
  size_t sof = jpg.find("\xFF\xC0");
  size_t sos = jpg.find("\xFF\xDA");
  EXPECT_TRUE(sof != std::string::npos && sos != std::string::npos);
  if (sof != std::string::npos && sos != std::string::npos) {
    setBE(jpg, sof + 5, N, 2);
    setBE(jpg, sof + 7, N, 2);
    jpg.resize(sos + 2 + ((uint8_t(jpg[sos + 2]) << 8) | uint8_t(jpg[sos + 3])));  // up to the scan data
  }
  out.emplace_back("huge.jpg", jpg);
  out.emplace_back("huge.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16384 +X 16384\n" + std::string(40, '\x80'));
  for (const auto &f : out) EXPECT_LE(f.second.size(), 1024u) << f.first;
  return out;
}

struct Hostile {
  std::string name, bytes;
  const char *error;  // part of the message
};

// Files made to break image readers: Softimage PIC files of 119 bytes (cut
// inside the pixels, with an unknown packet, with runs past the end of a
// row), a 21-byte GIF declaring a canvas of 65535 x 65535, and OpenEXR files
// whose header holds a damaged attribute (a size past the end of the file,
// an attribute of an unknown type of 2 GB, previews of 20000 x 20000 and
// 2^31 x 2^31 pixels held in 8 bytes).
std::vector<Hostile> hostileFiles(TempDir &tmp) {
  ImageTest::TestPixelSource src(4, 4);
  const int colour = src.addColor(0.5f, 0.25f, 1.0f, 1.0f);
  const int alpha = src.addChannel("Alpha", PIXEL_CHANNEL_ALPHA_ELEMENT, [](int, int, int) { return 0.5f; });
  auto written = [&](int format, const char *name) {
    std::string file = tmp.file(name);
    EXPECT_EQ(writeImageFile(file.c_str(), &src, colour, alpha, format), IMGERR_NONE) << name;
    return readAll(file);
  };
  std::vector<Hostile> out;
  // PIC: the 104-byte header, two channel packets, then each row's colour
  // run (130 and three bytes) and alpha run (130 and a byte).
  const std::string pic = written(IMAGE_FORMAT_PIC, "w.pic");
  EXPECT_EQ(pic.size(), 112u + 4 * 6);
  EXPECT_EQ(uint8_t(pic[112]), 131);
  out.push_back({"cut.pic", pic.substr(0, 119), "PIC: the file ends in row 1"});
  std::string packet = pic.substr(0, 119);
  packet[110] = 7;  // the second packet's type
  out.push_back({"packet.pic", packet, "PIC: unknown channel packet"});
  std::string run = pic.substr(0, 119);
  run[112] = char(255);  // a run of 128 pixels in a row of 4
  out.push_back({"run.pic", run, "PIC: a run passes the end of row 0"});
  std::string wide = pic.substr(0, 119);
  wide[112] = char(128);  // a run with a 16-bit count of 65535
  wide[113] = char(255);
  wide[114] = char(255);
  out.push_back({"wide.pic", wide, "PIC: a run passes the end of row 0"});
  out.push_back({"canvas.gif", std::string("GIF89a\xFF\xFF\xFF\xFF\xF7\0\0,\0\0\0\0\xFF\xFF\xFF", 21),
                 "unknown image format"});
  const std::string exr = written(IMAGE_FORMAT_EXR, "w.exr");
  const std::string ratio("pixelAspectRatio\0float\0", 23);
  const size_t at = exr.find(ratio);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) {
    std::string past = exr;
    setLE(past, at + ratio.size(), 1700000000u, 4);
    out.push_back({"size.exr", past, "EXR: damaged header attribute \"pixelAspectRatio\""});
    std::string opaque = exr;
    opaque[at + 17 + 2] = '0';  // "fl0at": a type the reader does not know
    setLE(opaque, at + ratio.size(), 2000000000u, 4);
    out.push_back({"opaque.exr", opaque, "EXR: damaged header attribute \"pixelAspectRatio\""});
  }
  // Previews whose pixels the attribute's 8 bytes cannot hold: 20000 x
  // 20000, and 2^31 x 2^31 (whose byte count wraps to 0 in 64 bits).
  for (uint32_t side : {20000u, 0x80000000u}) {
    std::string preview = exr;
    std::string attribute("preview\0preview\0\x08\0\0\0", 20);
    attribute += std::string(8, '\0');
    setLE(attribute, 20, side, 4);
    setLE(attribute, 24, side, 4);
    preview.insert(8, attribute);
    out.push_back({"preview" + std::to_string(side) + ".exr", preview, "EXR: damaged header attribute \"preview\""});
  }
  return out;
}

// Loads every file where the memory the process may take is limited to
// `limit` above what it holds now, and expects each load to fail there (a
// crash fails too). A plain build loads them in a child process under an
// address-space limit; a sanitizer's shadow memory rules that out, so there
// the allocator's peak over the loads is measured through its hooks.
#if defined(LUMO_ASAN) || defined(LUMO_TSAN)
std::atomic<bool> gMeasuring{false};
std::atomic<size_t> gPeak{0};
void onAllocation(const volatile void *, size_t) {
  if (!gMeasuring.load(std::memory_order_relaxed)) return;
  const size_t now = __sanitizer_get_current_allocated_bytes();
  size_t peak = gPeak.load(std::memory_order_relaxed);
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}
void onFree(const volatile void *) {}
#endif

void expectEveryLoadFailsWithin(size_t limit, const std::vector<std::string> &paths) {
  auto loadAll = [&paths] {
    int loaded = 0;
    for (const std::string &p : paths) {
      BitmapImage img;
      std::string err;
      loaded += img.load(p.c_str(), err) ? 1 : 0;
    }
    return loaded;
  };
#if defined(LUMO_ASAN) || defined(LUMO_TSAN)
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(onAllocation, onFree) != 0;
  ASSERT_TRUE(installed);
  const size_t before = __sanitizer_get_current_allocated_bytes();
  gPeak = before;
  gMeasuring = true;
  const int loaded = loadAll();
  gMeasuring = false;
  EXPECT_EQ(loaded, 0);
  EXPECT_LT(gPeak.load() - before, limit) << "bytes allocated at the peak of the loads";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        long pages = 0;
        FILE *statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%ld", &pages) != 1) std::_Exit(3);
        std::fclose(statm);
        rlimit r;
        r.rlim_cur = r.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(limit);
        if (setrlimit(RLIMIT_AS, &r) != 0) std::_Exit(4);
        std::_Exit(loadAll() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace

TEST(BitmapBuffer, SmallFilesDeclaringHugeImagesAreRefusedBeforeAllocating) {
  TempDir tmp;
  std::vector<std::pair<std::string, std::string>> files = hugeHeaders(tmp);
  std::vector<std::string> paths;
  for (const auto &f : files) {
    paths.push_back(tmp.file(f.first.c_str()));
    writeBytes(paths.back(), f.second);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].first);
    BitmapImage img;
    std::string err;
    EXPECT_FALSE(img.load(paths[i].c_str(), err));
    EXPECT_TRUE(img.empty());
    // The OpenEXR library itself refuses a header whose chunk table runs
    // past the end of the file; a PNG's data is measured against its rows.
    if (files[i].first == "huge.exr")
      EXPECT_FALSE(err.empty());
    else if (files[i].first == "huge.png")
      EXPECT_NE(err.find("bytes of rows 16384 x 16384 pixels take"), std::string::npos) << err;
    else
      EXPECT_NE(err.find("too small for its declared size 16384 x 16384"), std::string::npos) << err;
  }
  // Again where the memory the process may take is limited to 512 MB above
  // what it holds now: a loader that allocates for the declared size fails
  // there.
  expectEveryLoadFailsWithin(size_t(512) << 20, paths);
}

TEST(BitmapBuffer, HostileFilesAreRefusedBeforeTheLibraryOpensThem) {
  TempDir tmp;
  const std::vector<Hostile> files = hostileFiles(tmp);
  std::vector<std::string> paths;
  for (const Hostile &f : files) {
    SCOPED_TRACE(f.name);
    paths.push_back(tmp.file(f.name.c_str()));
    writeBytes(paths.back(), f.bytes);
    BitmapImage img;
    std::string err;
    EXPECT_FALSE(img.load(paths.back().c_str(), err));
    EXPECT_TRUE(img.empty());
    EXPECT_NE(err.find(f.error), std::string::npos) << err;
  }
  // Each of them loads within 256 MB of memory.
  expectEveryLoadFailsWithin(size_t(256) << 20, paths);
}

namespace {

// Files of at most 64 KB whose headers declare 16000 x 16000 pixels (4 GB
// of floats) that their bytes cannot hold: the 4 x 4 images of the SDK's
// image writer with the size fields changed, their data made up to 16 KB
// (4 KB for one PIC), a PNG whose data inflates to 2000 of its rows, and a
// 51-byte PNG whose text chunk declares 2,000,000,000 bytes.
[[maybe_unused]] std::vector<std::pair<std::string, std::string>> lyingFiles(TempDir &tmp) {
  const uint32_t N = 16000;
  auto written = [&tmp](int format, const char *name) { return writtenImage(tmp, format, name); };
  auto padded = [](std::string bytes, size_t size, char fill) {
    if (bytes.size() < size) bytes.append(size - bytes.size(), fill);
    return bytes;
  };
  std::vector<std::pair<std::string, std::string>> out;
  std::string tga = written(IMAGE_FORMAT_TGA, "l.tga");
  setLE(tga, 12, N, 2);
  setLE(tga, 14, N, 2);
  out.emplace_back("lying.tga", padded(tga, 16384, '\0'));
  std::string bmp = written(IMAGE_FORMAT_BMP, "l.bmp");
  setLE(bmp, 18, N, 4);
  setLE(bmp, 22, N, 4);
  out.emplace_back("lying.bmp", padded(bmp, 16384, '\x40'));
  std::string sgi = written(IMAGE_FORMAT_SGI, "l.sgi");
  setBE(sgi, 6, N, 2);
  setBE(sgi, 8, N, 2);
  out.emplace_back("lying.sgi", padded(sgi, 16384, '\0'));
  std::string pic = written(IMAGE_FORMAT_PIC, "l.pic");
  setBE(pic, 92, N, 2);
  setBE(pic, 94, N, 2);
  out.emplace_back("lying.pic", padded(pic, 16384, '\0'));
  out.emplace_back("lying4k.pic", padded(pic, 4096, '\0'));
  out.emplace_back("lying.hdr", padded("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16000 +X 16000\n", 16384, '\x01'));
  std::string jpg = written(IMAGE_FORMAT_JPEG, "l.jpg");
  const size_t sof = jpg.find("\xFF\xC0");
  EXPECT_NE(sof, std::string::npos);
  if (sof != std::string::npos) {
    setBE(jpg, sof + 5, N, 2);
    setBE(jpg, sof + 7, N, 2);
  }
  out.emplace_back("lying.jpg", padded(jpg.substr(0, jpg.size() - 2), 16384, '\0'));
  std::string tif = written(IMAGE_FORMAT_TIFF, "l.tif");
  setTiffSize(tif, N);
  out.emplace_back("lying.tif", padded(tif, 16384, '\0'));
  // A flat 2000 x 2000 image deflates to a few KB; its header then says
  // 16000 x 16000.
  const std::string flat = tmp.file("flat.png");
  EXPECT_TRUE(writePng(flat, 2000, 2000, std::vector<unsigned char>(size_t(2000) * 2000 * 4, 128)));
  std::string png = readAll(flat);
  setBE(png, 16, N, 4);
  setBE(png, 20, N, 4);
  setBE(png, 29, crc32Of(png, 12, 29), 4);
  out.emplace_back("lying.png", png);
  // Noise deflates hardly at all: 64 x 64 pixels said to be 64 x 4096.
  std::vector<unsigned char> noise(size_t(64) * 64 * 4);
  uint32_t seed = 1;
  for (unsigned char &b : noise) b = (unsigned char)((seed = seed * 1103515245u + 12345u) >> 24);
  const std::string noisy = tmp.file("noise.png");
  EXPECT_TRUE(writePng(noisy, 64, 64, noise));
  std::string shortRows = readAll(noisy);
  setBE(shortRows, 20, 4096, 4);
  setBE(shortRows, 29, crc32Of(shortRows, 12, 29), 4);
  out.emplace_back("rows.png", shortRows);
  std::string text = written(IMAGE_FORMAT_PNG, "t.png").substr(0, 33);  // signature and header chunk
  text += std::string("\x77\x35\x94\x00tEXt", 8) + "Comment\0x\0"s;
  out.emplace_back("text.png", text);
  for (const auto &f : out) EXPECT_LE(f.second.size(), 65536u) << f.first;
  EXPECT_EQ(text.size(), 51u);
  return out;
}

// A line of /proc/self/status ("VmHWM:", "VmRSS:") in bytes; -1 without it.
[[maybe_unused]] long long statusBytes(const char *key) {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, std::strlen(key)) == 0) kb = std::atoll(line + std::strlen(key));
  std::fclose(f);
  return kb < 0 ? -1 : kb * 1024;
}

}  // namespace

TEST(BitmapBuffer, MemoryFollowsTheDataAFilesHoldsNotTheSizeItsHeaderDeclares) {
#if defined(LUMO_ASAN) || defined(LUMO_TSAN)
  GTEST_SKIP() << "the sanitizers' shadow memory hides the resident memory a load takes";
#else
  TempDir tmp;
  const std::vector<std::pair<std::string, std::string>> files = lyingFiles(tmp);
  // A good image first loads the image library (a hundred MB of code).
  const std::string good = tmp.file("good.png");
  ASSERT_TRUE(writePng(good, 4, 4, std::vector<unsigned char>(64, 200)));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto &[name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string path = tmp.file(name.c_str());
    writeBytes(path, bytes);
    // In a child process whose peak resident memory starts from what it
    // holds now: the load fails, and its peak stays within 64 MB of that.
    EXPECT_EXIT(
        {
          BitmapImage first;
          std::string firstError;
          if (!first.load(good.c_str(), firstError)) std::_Exit(5);
          FILE *reset = std::fopen("/proc/self/clear_refs", "w");
          if (!reset || std::fputs("5", reset) < 0 || std::fclose(reset) != 0) std::_Exit(3);
          const long long before = statusBytes("VmRSS:");
          BitmapImage img;
          std::string err;
          const bool loaded = img.load(path.c_str(), err);
          const long long peak = statusBytes("VmHWM:");
          std::fprintf(stderr, "%s: loaded %d, %lld MB above the start: %s\n", name.c_str(), int(loaded),
                       (peak - before) >> 20, err.c_str());
          std::_Exit(before < 0 || peak < 0 ? 4 : !loaded && peak - before < (64ll << 20) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  // The PNG files are refused before the library opens them.
  const struct {
    const char *name, *error;
  } refused[] = {{"text.png", "PNG: the chunk \"tEXt\" of 2000000000 bytes at byte 33 runs past the end of the file"},
                 {"rows.png", "of the 1052672 bytes of rows 64 x 4096 pixels take"},
                 {"lying.png", "of the 1024016000 bytes of rows 16000 x 16000 pixels take"}};
  for (const auto &r : refused) {
    BitmapImage img;
    std::string err;
    EXPECT_FALSE(img.load((tmp.path + "/" + r.name).c_str(), err));
    EXPECT_NE(err.find(r.error), std::string::npos) << r.name << ": " << err;
  }
#endif
}

TEST(BitmapBuffer, JpegDataEndingEarlyIsAFailure) {
  TempDir tmp;
  const std::string good = tmp.file("full.jpg"), cut = tmp.file("cut.jpg");
  ASSERT_TRUE(writeJpeg(good, 64, 64, 200, 100, 50));
  BitmapImage img;
  std::string err;
  ASSERT_TRUE(img.load(good.c_str(), err)) << err;
  const std::string bytes = readAll(good);
  const size_t sos = bytes.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  // Cut in the middle of the scan data, and right after the scan header
  // (a header and no pixels at all): the decoder would answer grey rows.
  for (size_t length : {sos + (bytes.size() - sos) / 2, sos + 2 + ((uint8_t(bytes[sos + 2]) << 8) | uint8_t(bytes[sos + 3]))}) {
    SCOPED_TRACE(length);
    writeBytes(cut, bytes.substr(0, length));
    EXPECT_FALSE(img.load(cut.c_str(), err));
    EXPECT_TRUE(img.empty());
    EXPECT_NE(err.find("Premature end"), std::string::npos) << err;
  }
}
