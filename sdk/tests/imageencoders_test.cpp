// The SDK's own encoders: BMP, TGA, Radiance HDR, SGI and Softimage PIC,
// checked byte by byte against the layouts of the formats.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cmath>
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
using Bytes = std::vector<unsigned char>;

namespace {

using Encoder = ImgErrorCode (*)(const char *, PixelBufferInterface *, int, int);

struct NamedEncoder {
  const char *name;
  Encoder encode;
  const char *extension;
};
// The encoders share one signature (path, source, colour channel, alpha channel or -1 for none),
// so the failure tests can run the same steps over this table.
const NamedEncoder kOwnEncoders[] = {
    {"BMP", writeBMP, "bmp"}, {"TGA", writeTGA, "tga"}, {"HDR", writeHDR, "hdr"},
    {"SGI", writeSGI, "sgi"}, {"PIC", writePIC, "pic"},
};

Bytes slice(const Bytes &b, size_t from, size_t count) {
  // The end is cut to the file size, so a file that is too short gives a short slice and a failed
  // comparison. `from` itself must not lie past the end.
  return Bytes(b.begin() + long(from), b.begin() + long(std::min(b.size(), from + count)));
}

// Decodes RGBE bytes the way a Radiance reader does.
void decodeRGBE(const unsigned char *p, double out[3]) {
  // An exponent byte of 0 stands for black, whatever the mantissas hold.
  if (p[3] == 0) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  // The exponent is stored with a bias of 128, and 8 more is taken off because the mantissas are
  // whole numbers from 0 to 255. For 129 the factor is 2^-7.
  const double f = std::ldexp(1.0, int(p[3]) - (128 + 8));
  // Adding 0.5 takes the middle of the mantissa step: 128 with exponent byte 129 decodes to 128.5
  // / 128, about 1.004.
  for (int k = 0; k < 3; ++k) out[k] = (p[k] + 0.5) * f;
}

}  // namespace

// ---------------------------------------------------------------- BMP ----

TEST(OwnEncoders, BmpOnePixelIs58Bytes) {
  TempDir dir;
  TestPixelSource src(1, 1);
  src.addBytes("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT, {10, 20, 30, 255});
  const std::string path = dir.file("one.bmp");
  ASSERT_EQ(writeBMP(path.c_str(), &src, 0, -1), IMGERR_NONE);
  // 54 bytes of header plus one row of 3 bytes padded to 4 make 58, the value in the size field.
  const Bytes expected = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,         // file header
                          40,  0,   0,  0, 1, 0, 0, 0, 1, 0, 0,  0, 1, 0, 24, 0,  // size, width, height, planes, bits
                          0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0,  // compression, image size, x resolution
                          0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0,  // y resolution, colours, important
                          30,  20,  10, 0};                          // B, G, R and one padding byte
  EXPECT_EQ(ImageTest::readFile(path), expected);
  ASSERT_EQ(src.fetches.size(), 1u);
  EXPECT_EQ(src.fetches[0].layout, PIXEL_LAYOUT_RGB8);
  EXPECT_EQ(src.fetches[0].order, 1);
  EXPECT_EQ(src.fetches[0].alpha, -1);
  // The fetch asks for the bare 3 bytes; the padding byte belongs to the file row and not to the
  // pixel request.
  EXPECT_EQ(src.fetches[0].stride, 3);
}

TEST(OwnEncoders, BmpRowsArePaddedAndStoredBottomUp) {
  TempDir dir;
  TestPixelSource src(2, 2);
  // Top row: (1,2,3) (4,5,6); bottom row: (7,8,9) (10,11,12).
  src.addBytes("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255});
  const std::string path = dir.file("two.bmp");
  // Alpha channel 3 does not exist in this source. The encoder must ignore the argument, which the
  // last check confirms by finding -1 in the fetch.
  ASSERT_EQ(writeBMP(path.c_str(), &src, 0, 3), IMGERR_NONE);
  const Bytes file = ImageTest::readFile(path);
  // Each row of 6 bytes is padded to 8, so the file has 54 + 2 * 8 = 70 bytes.
  ASSERT_EQ(file.size(), 70u);
  EXPECT_EQ(slice(file, 2, 4), (Bytes{70, 0, 0, 0}));
  EXPECT_EQ(slice(file, 18, 8), (Bytes{2, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(slice(file, 54, 16), (Bytes{9, 8, 7, 12, 11, 10, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0}));
  ASSERT_EQ(src.fetches.size(), 2u);
  // Rows are fetched in file order, so the bottom row, number 1, comes first.
  EXPECT_EQ(src.fetches[0].top, 1);
  EXPECT_EQ(src.fetches[1].top, 0);
  EXPECT_EQ(src.fetches[0].alpha, -1) << "BMP has no alpha";
}

// ---------------------------------------------------------------- TGA ----

TEST(OwnEncoders, TgaTwoByTwoIs34Bytes) {
  TempDir dir;
  TestPixelSource src(2, 2);
  // The fourth component is 0 here while the alpha channel holds 100 to 103; finding those in the
  // file shows that alpha comes from the separate channel.
  src.addBytes("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0});
  src.addBytes("Alpha", PIXEL_CHANNEL_ALPHA_ELEMENT, {100, 0, 0, 0, 101, 0, 0, 0, 102, 0, 0, 0, 103, 0, 0, 0});
  const std::string path = dir.file("t.tga");
  ASSERT_EQ(writeTGA(path.c_str(), &src, 0, 1), IMGERR_NONE);
  // 18 header bytes and 4 pixels of 4 bytes make 34. The last header byte, 0x28, joins 8 alpha
  // bits with the flag 0x20 for a top row stored first.
  const Bytes expected = {0, 0, 2, 0,   0,  0,  0,  0,   0, 0, 0, 0, 2, 0, 2, 0, 32, 0x28,  // header
                          3, 2, 1, 100, 6,  5,  4,  101,                                    // top row first, B G R A
                          9, 8, 7, 102, 12, 11, 10, 103};
  EXPECT_EQ(ImageTest::readFile(path), expected);
  ASSERT_EQ(src.fetches.size(), 2u);
  EXPECT_EQ(src.fetches[0].top, 0);
  EXPECT_EQ(src.fetches[0].alpha, 1);
  EXPECT_EQ(src.fetches[0].layout, PIXEL_LAYOUT_RGBA8);
  EXPECT_EQ(src.fetches[0].order, 1);
  EXPECT_EQ(src.fetches[0].stride, 8);
}

// ---------------------------------------------------------------- HDR ----

TEST(OwnEncoders, HdrHeaderAndPixels) {
  TempDir dir;
  TestPixelSource src(2, 1);
  src.addChannel("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT, [](int x, int, int k) {
    const float first[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    return x == 0 ? first[k] : 0.0f;
  });
  const std::string path = dir.file("h.hdr");
  ASSERT_EQ(writeHDR(path.c_str(), &src, 0, -1), IMGERR_NONE);
  const Bytes file = ImageTest::readFile(path);
  // The resolution line gives the height before the width, and the empty line before it ends the
  // list of header fields.
  const std::string header = "#?RGBE\nGAMMA=1\nEXPOSURE=1\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2\n";
  // 8 bytes for 2 pixels means that the pixels are stored as plain groups of four, without
  // run-length coding.
  ASSERT_EQ(file.size(), header.size() + 8);
  EXPECT_EQ(std::string(file.begin(), file.begin() + long(header.size())), header);
  // The largest component, 1.0, is 0.5 * 2^1, so the exponent byte is 128 + 1 = 0x81 and the
  // components are scaled by 128: 1.0 gives 0x80, 0.5 gives 0x40 and 0.25 gives 0x20.
  EXPECT_EQ(slice(file, header.size(), 8), (Bytes{0x80, 0x40, 0x20, 0x81, 0, 0, 0, 0}));
  ASSERT_EQ(src.fetches.size(), 1u);
  EXPECT_EQ(src.fetches[0].layout, PIXEL_LAYOUT_RGB_F32);
  EXPECT_EQ(src.fetches[0].stride, 24);
  EXPECT_EQ(src.fetches[0].alpha, -1);
}

// The exponent comes from the largest component left after negatives and NaN are set to 0. For
// (-1, 0.5, 0.25) that is 0.5 = 0.5 * 2^0, so the exponent byte is 128 and the scale 256, which
// gives 0, 128, 64.
TEST(OwnEncoders, RgbeEncodingOfSpecialValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct {
    float r, g, b;
    Bytes out;
  } cases[] = {
      {1.0f, 0.5f, 0.25f, {128, 64, 32, 129}}, {0, 0, 0, {0, 0, 0, 0}},
      {1e-33f, 5e-33f, 0, {0, 0, 0, 0}},        // largest below 1e-32
      {-1.0f, 0.5f, 0.25f, {0, 128, 64, 128}},  // negative counts as 0
      {nan, 0.5f, 0.25f, {0, 128, 64, 128}},    // NaN counts as 0
      {-5.0f, nan, -0.0f, {0, 0, 0, 0}},
  };
  for (auto &c : cases) {
    unsigned char rgbe[4];
    encodeRGBE(c.r, c.g, c.b, rgbe);
    EXPECT_EQ(Bytes(rgbe, rgbe + 4), c.out) << c.r << " " << c.g << " " << c.b;
  }
  // Too large for the exponent byte: clamped to the largest value it holds.
  unsigned char rgbe[4];
  encodeRGBE(inf, 1.0f, 0.0f, rgbe);
  EXPECT_EQ(rgbe[3], 255);
  EXPECT_EQ(rgbe[0], 255);
  // 3e38 is about 0.88 * 2^128; its exponent byte would be 256, one more than fits, so it has to
  // be clamped.
  encodeRGBE(3e38f, 0.0f, 0.0f, rgbe);
  EXPECT_EQ(rgbe[3], 255);
}

TEST(OwnEncoders, RgbeRoundTripStaysWithinMantissaPrecision) {
  // Decoded the independent way, every component is within one mantissa step
  // of the largest component.
  const float values[] = {1e-30f, 3e-5f, 0.001f, 0.18f, 0.5f, 0.999f, 1.0f, 1.5f, 7.25f, 1000.0f, 65504.0f, 1e20f};
  for (float a : values) {
    for (float b : values) {
      // c is at most 0.4 times the larger of a and b, so it exercises a component that does not
      // set the shared exponent.
      const float c = 0.3f * a + 0.1f * b;
      unsigned char rgbe[4];
      encodeRGBE(a, b, c, rgbe);
      double back[3];
      decodeRGBE(rgbe, back);
      const double m = std::max({double(a), double(b), double(c)});
      const double in[3] = {a, b, c};
      // The largest component m has a mantissa of at least 0.5, so one step, 2^e / 256, is at most
      // m / 128. Small components share that step, which is why the tolerance follows m and not
      // the component itself.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], in[k], m / 128.0) << a << " " << b << " " << k;
    }
  }
}

// ---------------------------------------------------------------- SGI ----

TEST(OwnEncoders, SgiTwoByOneIs520Bytes) {
  TempDir dir;
  TestPixelSource src(2, 1);
  src.addBytes("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT, {1, 2, 3, 0, 4, 5, 6, 0});
  src.addBytes("Alpha", PIXEL_CHANNEL_ALPHA_ELEMENT, {200, 0, 0, 0, 201, 0, 0, 0});
  const std::string path = dir.file("s.sgi");
  ASSERT_EQ(writeSGI(path.c_str(), &src, 0, 1), IMGERR_NONE);
  const Bytes file = ImageTest::readFile(path);
  // A 512-byte header and 4 planes of 2 samples make 520.
  ASSERT_EQ(file.size(), 520u);
  // Fields are big-endian. After the magic 01 DA come storage 0 (no run-length coding), 1 byte per
  // sample and 3 dimensions, then width 2, height 1 and 4 channels.
  EXPECT_EQ(slice(file, 0, 24), (Bytes{0x01, 0xDA, 0, 1, 0, 3, 0, 2,   0, 1, 0, 4,     // magic .. channels
                                       0,    0,    0, 0, 0, 0, 0, 255, 0, 0, 0, 0}));  // min, max, 0
  // The name field holds the file name, zero-padded.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(file.data()) + 24), path);
  // The name field is 80 bytes long, from 24 to 103. Comparing the whole path above works only
  // while the temporary path is shorter than that.
  for (size_t i = 24 + path.size(); i < 104; ++i) EXPECT_EQ(file[i], 0) << i;
  // ASSERT stops at the first wrong byte, where EXPECT could report up to 408 of them.
  for (size_t i = 104; i < 512; ++i) ASSERT_EQ(file[i], 0) << i;
  // Planes red, green, blue, alpha.
  EXPECT_EQ(slice(file, 512, 8), (Bytes{1, 4, 2, 5, 3, 6, 200, 201}));
  // Every row is fetched once per plane.
  ASSERT_EQ(src.fetches.size(), 4u);
  for (auto &f : src.fetches) {
    EXPECT_EQ(f.layout, PIXEL_LAYOUT_RGBA8);
    // Pixels arrive as B, G, R, A, so the encoder has to take byte 2 of each pixel for the first
    // plane to store red there.
    EXPECT_EQ(f.order, 1);
    EXPECT_EQ(f.alpha, 1);
  }
}

TEST(OwnEncoders, SgiPlanesStoreTheBottomRowFirstAndCutLongNames) {
  TempDir dir;
  TestPixelSource src(1, 2);
  // 13 and 23 are fourth components of the colour channel. They must not reach the file: no alpha
  // channel is passed, so the alpha plane is 255.
  src.addBytes("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT, {10, 11, 12, 13, 20, 21, 22, 23});
  // The file name alone has 104 characters, more than the 80-byte field holds, yet still within
  // the usual limit of 255 for one name.
  const std::string path = dir.file(std::string(100, 'n') + ".rgb");
  ASSERT_EQ(writeSGI(path.c_str(), &src, 0, -1), IMGERR_NONE);
  const Bytes file = ImageTest::readFile(path);
  ASSERT_EQ(file.size(), 520u);
  // Each plane lists row 1 before row 0: red 20, 10, then green 21, 11, then blue 22, 12.
  EXPECT_EQ(slice(file, 512, 8), (Bytes{20, 10, 21, 11, 22, 12, 255, 255}));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(file.data()) + 24, 79), path.substr(0, 79));
  // The last byte of the field stays 0, so the stored name is cut to 79 characters and remains
  // terminated.
  EXPECT_EQ(file[103], 0);
}

// ---------------------------------------------------------------- PIC ----

namespace {

// Writes one PIC row of the given R, G, B, A bytes and returns the data after
// the 112 bytes of header and channel packets.
Bytes picRow(const std::vector<int> &rgba) {
  TempDir dir;
  TestPixelSource src(int(rgba.size() / 4), 1);
  src.addBytes("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT, rgba);
  src.addBytes("Alpha", PIXEL_CHANNEL_ALPHA_ELEMENT, [&] {
    std::vector<int> a(rgba.size(), 0);
    // The source reads alpha from component 0, so each fourth value moves to the start of its
    // pixel: index 3 goes to 0 and index 7 to 4.
    for (size_t i = 3; i < rgba.size(); i += 4) a[i - 3] = rgba[i];
    return a;
  }());
  const std::string path = dir.file("p.pic");
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns Bytes.
  EXPECT_EQ(writePIC(path.c_str(), &src, 0, 1), IMGERR_NONE);
  const Bytes file = ImageTest::readFile(path);
  // A file shorter than its header gives an empty result, which fails the caller's comparison
  // instead of forming an iterator past the end.
  return file.size() >= 112 ? Bytes(file.begin() + 112, file.end()) : Bytes();
}

// Flattens the pixels into the R, G, B, A list that picRow and addBytes take.
std::vector<int> pixels(std::initializer_list<std::array<int, 4>> list) {
  std::vector<int> out;
  for (auto &p : list) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(OwnEncoders, PicHeader) {
  TempDir dir;
  TestPixelSource src(3, 2);
  src.addColor(0.5f, 0.5f, 0.5f);
  const std::string path = dir.file("h.pic");
  ASSERT_EQ(writePIC(path.c_str(), &src, 0, -1), IMGERR_NONE);
  const Bytes file = ImageTest::readFile(path);
  // This has to stop the test, because the fixed offsets below read up to byte 111.
  ASSERT_GE(file.size(), 112u);
  EXPECT_EQ(slice(file, 0, 8), (Bytes{0x53, 0x80, 0xF6, 0x34, 0, 0, 0, 0}));
  const std::string comment = "File written by quorvex/Lumo 1.5";
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(file.data()) + 8), comment);
  // The comment field runs from byte 8 to 87 and is filled up with zeros.
  for (size_t i = 8 + comment.size(); i < 88; ++i) EXPECT_EQ(file[i], 0) << i;
  // Numbers are big-endian; 3F 80 00 00 is the float 1.0. In each channel packet the first byte
  // tells whether another packet follows, 8 is the bits per channel, 2 selects mixed run-length
  // coding, and the mask is 0xE0 for red, green and blue or 0x10 for alpha. Each row therefore
  // holds an RGB section followed by an alpha section.
  EXPECT_EQ(slice(file, 88, 24), (Bytes{'P', 'I', 'C', 'T',  0, 3, 0, 2,   0x3F, 0x80, 0, 0,  // size, aspect 1.0
                                        0,   3,   0,   0,                                     // full frame, padding
                                        1,   8,   2,   0xE0, 0, 8, 2, 0x10}));                // channel packets
  for (auto &f : src.fetches) {
    EXPECT_EQ(f.layout, PIXEL_LAYOUT_RGBA8);
    EXPECT_EQ(f.order, 0) << "PIC asks for R, G, B, A";
  }
}

TEST(OwnEncoders, PicRunLengthCases) {
  const std::array<int, 4> A{1, 2, 3, 4}, B{9, 8, 7, 6};
  struct Case {
    const char *what;
    std::vector<int> row;
    Bytes data;
  };
  // A count byte n below 128 is followed by n + 1 literal pixels; above 128 it is followed by one
  // pixel repeated n - 127 times, so 130 means three. Two equal pixels stay literal, as in "A A B
  // B B", where 1 introduces both copies of A. RGB and alpha are packed independently, so pixels
  // that differ only in alpha still form an RGB run.
  const Case cases[] = {
      {"one pixel", pixels({A}), {0, 1, 2, 3, 0, 4}},
      {"three equal", pixels({A, A, A}), {130, 1, 2, 3, 130, 4}},
      {"A B B B", pixels({A, B, B, B}), {0, 1, 2, 3, 130, 9, 8, 7, 0, 4, 130, 6}},
      {"A A B B B", pixels({A, A, B, B, B}), {1, 1, 2, 3, 1, 2, 3, 130, 9, 8, 7, 1, 4, 4, 130, 6}},
      {"two equal", pixels({B, B}), {1, 9, 8, 7, 9, 8, 7, 1, 6, 6}},
      {"differ only in alpha", pixels({{5, 5, 5, 1}, {5, 5, 5, 2}, {5, 5, 5, 3}}), {130, 5, 5, 5, 2, 1, 2, 3}},
  };
  for (const Case &c : cases) EXPECT_EQ(picRow(c.row), c.data) << c.what;
}

TEST(OwnEncoders, PicLongRunsAndLongLiterals) {
  // 200 equal pixels: 128, a 16-bit count, one pixel.
  std::vector<int> same;
  for (int i = 0; i < 200; ++i) same.insert(same.end(), {7, 8, 9, 10});
  // One count byte reaches 255 - 127 = 128 repeats at most, so 200 needs the long form, with its
  // count stored high byte first.
  EXPECT_EQ(picRow(same), (Bytes{128, 0, 200, 7, 8, 9, 128, 0, 200, 10}));

  // 300 different pixels: literal sections of 128, 128 and 44.
  std::vector<int> diff;
  // Neighbours differ in red and in alpha at every step, also where 255 wraps to 0, so neither
  // section contains a run.
  for (int i = 0; i < 300; ++i) diff.insert(diff.end(), {i % 256, i / 256, 0, i % 256});
  const Bytes data = picRow(diff);
  // Each section needs three count bytes: 3 + 900 bytes for RGB and 3 + 300 for alpha.
  ASSERT_EQ(data.size(), 3 + 300 * 3 + 3 + 300u);
  EXPECT_EQ(data[0], 127);
  // The second count byte follows the first one and 128 pixels of 3 bytes, at 385; the third is at
  // 2 + 768 = 770 and holds 44 - 1 = 43.
  EXPECT_EQ(data[1 + 128 * 3], 127);
  EXPECT_EQ(data[2 + 256 * 3], 43);
  for (int i = 0; i < 300; ++i) {
    // Skips the first count byte and one more for each full section passed: pixel 128 starts at
    // 384 + 1 + 1 = 386.
    const size_t at = size_t(i) * 3 + 1 + size_t(i / 128);
    ASSERT_EQ(data[at], i % 256) << i;
    ASSERT_EQ(data[at + 1], i / 256) << i;
  }
  // The alpha section repeats the pattern with one byte per pixel, starting at 903.
  const size_t alphaStart = 3 + 300 * 3;
  EXPECT_EQ(data[alphaStart], 127);
  EXPECT_EQ(data[alphaStart + 1 + 128], 127);
  EXPECT_EQ(data[alphaStart + 2 + 256], 43);
}

// --------------------------------------------------------- failures ----

TEST(OwnEncoders, MissingFolderGivesCannotOpenAndNoFile) {
  TempDir dir;
  TestPixelSource src(2, 2);
  src.addColor(1, 0, 0);
  for (const NamedEncoder &e : kOwnEncoders) {
    const std::string path = dir.file(std::string("missing/out.") + e.extension);
    EXPECT_EQ(e.encode(path.c_str(), &src, 0, -1), IMGERR_CANNOT_OPEN) << e.name;
  }
  // Also shows that the encoders neither create the missing folder nor leave a temporary file next
  // to it.
  EXPECT_TRUE(dir.list().empty());
}

TEST(OwnEncoders, FailedFetchLeavesNoFileAndKeepsTheOldOne) {
  TempDir dir;
  for (const NamedEncoder &e : kOwnEncoders) {
    TestPixelSource src(4, 3);
    src.addColor(0.2f, 0.4f, 0.6f);
    const std::string fresh = dir.file(std::string("fresh.") + e.extension);
    // The first fetch succeeds and the second fails, so the error comes after pixel data has
    // already been delivered.
    src.failAfter = 1;
    EXPECT_EQ(e.encode(fresh.c_str(), &src, 0, -1), IMGERR_WRITE) << e.name;
    EXPECT_FALSE(ImageTest::fileExists(fresh)) << e.name;

    const std::string old = dir.file(std::string("old.") + e.extension);
    src.failAfter = -1;
    ASSERT_EQ(e.encode(old.c_str(), &src, 0, -1), IMGERR_NONE) << e.name;
    const Bytes before = ImageTest::readFile(old);
    // The log still holds the fetches of the successful write, so the limit is counted from there:
    // the third fetch of the new attempt fails.
    src.failAfter = int(src.fetches.size()) + 2;
    EXPECT_EQ(e.encode(old.c_str(), &src, 0, -1), IMGERR_WRITE) << e.name;
    EXPECT_EQ(ImageTest::readFile(old), before) << e.name;
  }
  // Nothing but the complete older files is left in the folder.
  std::vector<std::string> expected;
  for (const NamedEncoder &e : kOwnEncoders) expected.push_back(std::string("old.") + e.extension);
  std::sort(expected.begin(), expected.end());
  // Comparing the whole listing also catches temporary files under names this test does not know.
  EXPECT_EQ(dir.list(), expected);
}

TEST(OwnEncoders, AFullDiskIsReportedAndKeepsTheOldFile) {
  TempDir dir;
  for (const NamedEncoder &e : kOwnEncoders) {
    // The pattern changes from pixel to pixel, so run-length coding cannot shrink the colour data.
    // Even at one byte per pixel, 64 x 64 gives 4096 bytes, well over the limit of 2000.
    TestPixelSource src(64, 64);
    src.addChannel("RGB color", PIXEL_CHANNEL_COLOR_ELEMENT,
                   [](int x, int y, int k) { return float((x * 37 + y * 11 + k * 5) % 256) / 255.0f; });
    const std::string path = dir.file(std::string("full.") + e.extension);
    ASSERT_EQ(e.encode(path.c_str(), &src, 0, -1), IMGERR_NONE) << e.name;
    const Bytes before = ImageTest::readFile(path);
    ImgErrorCode code;
    {
      // The inner block ends the limit before the next encoder writes its first complete file.
      ImageTest::FileSizeLimit limit(2000);
      ASSERT_TRUE(limit.ok());
      code = e.encode(path.c_str(), &src, 0, -1);
    }
    EXPECT_EQ(code, IMGERR_WRITE) << e.name;
    EXPECT_EQ(ImageTest::readFile(path), before) << e.name;
  }
  // One file for each of the five encoders, so the failed attempts left nothing extra.
  EXPECT_EQ(dir.list().size(), 5u);
}

TEST(OwnEncoders, ReplacingKeepsTheOldFilesPermissions) {
  TempDir dir;
  TestPixelSource src(1, 1);
  src.addColor(1, 1, 1);
  const std::string path = dir.file("perm.tga");
  ASSERT_EQ(writeTGA(path.c_str(), &src, 0, -1), IMGERR_NONE);
  // 0640 differs from the 0644 that the common umask 022 gives a new file, so a replacement that
  // lost the old mode would show.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(writeTGA(path.c_str(), &src, 0, -1), IMGERR_NONE);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // st_mode also contains the file type; the mask leaves the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(OwnEncoders, SizesTheHeaderCannotHoldAreRefused) {
  TempDir dir;
  // TGA, SGI and PIC store width and height in 16 bits, so 65535 is the largest size that fits and
  // 65536 the first to be refused. The BMP and HDR cases cover zero and negative sizes.
  struct {
    const char *what;
    Encoder encode;
    int width, height;
    ImgErrorCode result;
  } cases[] = {
      {"TGA 65536 wide", writeTGA, 65536, 1, IMGERR_IMAGE_SIZE},
      {"TGA 65536 tall", writeTGA, 1, 65536, IMGERR_IMAGE_SIZE},
      {"SGI 65536 wide", writeSGI, 65536, 1, IMGERR_IMAGE_SIZE},
      {"PIC 65536 tall", writePIC, 1, 65536, IMGERR_IMAGE_SIZE},
      {"TGA 65535 wide", writeTGA, 65535, 1, IMGERR_NONE},
      {"PIC 65535 wide", writePIC, 65535, 1, IMGERR_NONE},
      {"BMP empty", writeBMP, 0, 5, IMGERR_IMAGE_SIZE},
      {"HDR negative", writeHDR, 4, -1, IMGERR_IMAGE_SIZE},
  };
  for (auto &c : cases) {
    TestPixelSource src(c.width, c.height);
    // Refused sources get no channel at all, so the size has to be rejected before the encoder
    // needs one.
    if (c.result == IMGERR_NONE) src.addColor(0.5f, 0.5f, 0.5f);
    const std::string path = dir.file("big.img");
    EXPECT_EQ(c.encode(path.c_str(), &src, 0, -1), c.result) << c.what;
    if (c.result != IMGERR_NONE) {
      EXPECT_FALSE(ImageTest::fileExists(path)) << c.what;
      // An empty log shows that the refusal came before the first fetch.
      EXPECT_TRUE(src.fetches.empty()) << c.what;
    }
    ::unlink(path.c_str());
  }
}

// The path is usable here, so the empty folder at the end shows that the source is checked before
// a file is left behind.
TEST(OwnEncoders, NullPixelSourceIsAnInternalError) {
  TempDir dir;
  for (const NamedEncoder &e : kOwnEncoders)
    EXPECT_EQ(e.encode(dir.file("x").c_str(), nullptr, 0, -1), IMGERR_INTERNAL) << e.name;
  EXPECT_TRUE(dir.list().empty());
}
