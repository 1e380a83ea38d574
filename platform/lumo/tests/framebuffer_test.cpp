// The frame buffer: channels of a render, saving PNG and EXR through the
// image writer (decoded again here), the pixel source's layouts, the stamp
// keywords and the notify callback.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pngread.h"
#include "lumo/guihandler.h"
#include "renderer_testhost.h"
#include "sdk/imagewriter.h"

using namespace LmUtils;
using namespace RenderTest;

namespace {

// Owns a fresh directory for one test and removes it with its contents at the end of the scope,
// also when an ASSERT leaves the test early.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal. If it fails, `path_` stays empty.
    char pattern[] = "/tmp/lmfbtest.XXXXXX";
    if (::mkdtemp(pattern)) path_ = pattern;
  }
  ~TempDir() {
    // An empty path means no directory was made, so there is nothing to remove.
    if (!path_.empty()) {
      const int rc = std::system(("rm -rf '" + path_ + "'").c_str());
      (void)rc;
    }
  }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  static bool exists(const std::string &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
  }

 private:
  std::string path_;
};

using pngread::Png;
using pngread::readPng;

uint8_t byteOf(float v) { return v <= 0 ? 0 : (v >= 1 ? 255 : uint8_t(std::lround(v * 255.0f))); }

// A frame buffer holding a rendered gradient, its Background channel and a
// render-id channel that no sample writes.
class RenderIdChannel : public TestColorChannel {
 public:
  RenderIdChannel() : TestColorChannel(RENDER_ELEMENT_RENDER_ID, "RenderID") {}
  // Bytes of 0xFF make every 4-byte integer -1, the same id that getSampleValue gives when there
  // is no object.
  void initBuffer(void *buffer, int count) override { std::memset(buffer, 0xFF, size_t(count) * 4); }
  void getDefaultValue(void *, int) override {}
  void convertValue(void *d, const void *s) override { std::memcpy(d, s, 4); }
  void getSampleValue(int, int, void *out, const ChannelObjectInfo *object, RenderChannelSet *, int, int) override {
    const int32_t id = object ? object->renderID : -1;
    std::memcpy(out, &id, 4);
  }
  int getDataType() override { return CHANNEL_TYPE_INT; }
  int getChannelFlag() override { return 1; }
};

// Renders one 12 x 8 frame in its constructor, so a test only has to check `ok` before looking at
// the results. The frame buffer is deleted in the destructor's body, while the host, the sequence
// data and the channels still exist.
struct Rendered {
  TestHost host;
  TestSequenceData sd;
  LumoFrameData fd;
  TestColorChannel background{RENDER_ELEMENT_BACKGROUND, "Background"};
  RenderIdChannel ids;
  LumoLmFB *fb = nullptr;

  // The callback is not owned. It has to outlive this object, so declare it first in the test.
  explicit Rendered(LumoLmFBNotifyCallback *cb = nullptr) {
    fb = newDefaultLumoLmFB(cb, 0);
    sd.width = 12;
    sd.height = 8;
    sd.maxThreads = 2;
    // The order of appending fixes the channel indices: Background becomes 2 and RenderID 3, after
    // RGB and alpha.
    sd.append(&background);
    sd.append(&ids);
    // Red follows the ray's x and green its y, with blue fixed at 0.3. Neighbouring pixels
    // therefore differ, and swapped axes or colour components show up in the comparisons.
    host.env = [](const Vector &d) { return Color(0.5f + 0.5f * d.x, 0.5f + 0.5f * d.y, 0.3f); };
    // The output must be connected before renderFrame, which delivers the image to it.
    host.setImageOutput(fb->getOutput(1));
    ok = renderFrame(host, sd, fd);
  }
  ~Rendered() { deleteDefaultLumoLmFB(fb); }
  PixelBufferInterface *pixels() {
    return static_cast<PixelBufferInterface *>(fb->getInterface(EXT_PIXEL_BUFFER_INTERFACE));
  }
  int ok = 0;
};

}  // namespace

TEST(FrameBuffer, KeepsRgbAlphaAndOneBufferPerRenderChannel) {
  Rendered r;
  ASSERT_EQ(r.ok, 1);
  PixelBufferInterface *pb = r.pixels();
  ASSERT_NE(pb, nullptr);
  ASSERT_EQ(pb->getNumChannels(), 4);
  const int types[4] = {RENDER_ELEMENT_RGB, RENDER_ELEMENT_ALPHA, RENDER_ELEMENT_BACKGROUND, RENDER_ELEMENT_RENDER_ID};
  const char *names[4] = {"RGB color", "Alpha", "Background", "RenderID"};
  for (int i = 0; i < 4; ++i) {
    PixelChannelInfo info;
    ASSERT_EQ(pb->getChannelInfo(i, &info), 1);
    EXPECT_EQ(info.type, types[i]);
    EXPECT_STREQ(info.name, names[i]);
    EXPECT_EQ(pb->findChannel(types[i]), i);
  }
  EXPECT_EQ(pb->getChannelInfo(4, nullptr), 0);
  EXPECT_EQ(pb->findChannel(117), -1);
  EXPECT_EQ(r.fb->getCurrentChannel(), 0);
  // The render id of background samples is -1: the pixel source shows black.
  const std::vector<float> ids = readChannel(r.fb, 3);
  // readChannel gives 4 floats per pixel, so a step of 4 looks at the first component of each.
  for (size_t i = 0; i < ids.size(); i += 4) EXPECT_EQ(ids[i], 0.0f);
  // The background channel equals the image (nothing in front of it).
  const std::vector<float> rgb = readChannel(r.fb, 0), bg = readChannel(r.fb, 2);
  for (size_t i = 0; i < rgb.size(); ++i) {
    // Every fourth float is alpha and is left out; only the colours are expected to match.
    if (i % 4 != 3) {
      ASSERT_NEAR(rgb[i], bg[i], 1e-6f);
    }
  }
}

TEST(FrameBuffer, PixelSourceConvertsLayoutsAndRefusesBadRequests) {
  Rendered r;
  ASSERT_EQ(r.ok, 1);
  PixelBufferInterface *pb = r.pixels();
  const std::vector<float> f = readChannel(r.fb, 0, 1);
  // Selects row 3 alone. `right` and `bottom` are exclusive, so 0..12 by 3..4 is 12 pixels wide
  // and 1 high.
  PixelRegion row;
  row.left = 0;
  row.top = 3;
  row.right = 12;
  row.bottom = 4;
  row.width = 12;
  row.height = 1;
  std::vector<unsigned char> rgb(12 * 3), bgr(12 * 3);
  // The stride is in bytes: 12 pixels of 3 bytes make 36.
  ASSERT_EQ(pb->getPixels(0, -1, &row, PIXEL_LAYOUT_RGB8, 36, rgb.data(), 0, 0, 0), 1);
  ASSERT_EQ(pb->getPixels(0, -1, &row, PIXEL_LAYOUT_RGB8, 36, bgr.data(), 1, 0, 0), 1);
  for (int x = 0; x < 12; ++x) {
    // The float image is indexed by pixel, then by component: for x = 5 this is (36 + 5) * 4 =
    // 164.
    const float *p = &f[(3 * 12 + size_t(x)) * 4];
    EXPECT_EQ(rgb[size_t(x) * 3], byteOf(p[0]));
    EXPECT_EQ(rgb[size_t(x) * 3 + 2], byteOf(p[2]));
    EXPECT_EQ(bgr[size_t(x) * 3], rgb[size_t(x) * 3 + 2]) << "byte order 1 puts blue first";
  }
  std::vector<uint16_t> words(12 * 4);
  // Four 16-bit components for 12 pixels make a stride of 96 bytes; `words[3]` is the fourth
  // component of the first pixel.
  ASSERT_EQ(pb->getPixels(0, 1, &row, PIXEL_LAYOUT_RGBA16, 96, words.data(), 0, 0, 0), 1);
  EXPECT_EQ(words[3], 0) << "the background's alpha is 0";
  // Too small for a row of any size asked for below, so a refusal has to come before the first
  // pixel is written.
  std::vector<unsigned char> small(10);
  EXPECT_EQ(pb->getPixels(0, -1, &row, PIXEL_LAYOUT_RGB8, 10, small.data(), 0, 0, 0), 0) << "stride too small";
  EXPECT_EQ(pb->getPixels(0, -1, &row, 999, 1000, small.data(), 0, 0, 0), 0) << "unknown layout";
  EXPECT_EQ(pb->getPixels(9, -1, &row, PIXEL_LAYOUT_RGB8, 36, rgb.data(), 0, 0, 0), 0) << "unknown channel";
  row.bottom = 9;
  EXPECT_EQ(pb->getPixels(0, -1, &row, PIXEL_LAYOUT_RGB8, 36, rgb.data(), 0, 0, 0), 0) << "rows beyond the image";
}

TEST(FrameBuffer, SavesPngAndExrThroughTheImageWriter) {
  Rendered r;
  ASSERT_EQ(r.ok, 1);
  TempDir dir;
  // Read from the frame buffer as the reference values for the files decoded below.
  const std::vector<float> f = readChannel(r.fb, 0, 1), bg = readChannel(r.fb, 2);

  // Every channel through the SDK writer: the image and one file per channel.
  ImageWriterInterface *writer = createDefaultImageWriter();
  ASSERT_EQ(r.fb->saveAll(dir.file("out.png").c_str(), writer, IMAGE_WRITE_SKIP_ALPHA, 0), IMGERR_NONE);
  // The writer belongs to the test, not to the frame buffer, and is destroyed after saveAll has
  // returned.
  destroyDefaultImageWriter(writer);
  Png png;
  ASSERT_TRUE(readPng(dir.file("out.png"), png));
  // Size, depth and colour type are asserted first, because the loops below index the rows as 12
  // pixels of 4 bytes. Pixel 5 of row 2 has its green at byte 21, and in `f` at (24 + 5) * 4 + 1 =
  // 117.
  ASSERT_EQ(png.width, 12u);
  ASSERT_EQ(png.height, 8u);
  ASSERT_EQ(png.bitDepth, 8);
  ASSERT_EQ(png.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x)
      for (int k = 0; k < 4; ++k)
        ASSERT_EQ(png.rows[size_t(y)][size_t(x) * 4 + size_t(k)],
                  byteOf(f[(size_t(y) * 12 + size_t(x)) * 4 + size_t(k)]))
            << x << "," << y << " component " << k;
  Png back;
  ASSERT_TRUE(readPng(dir.file("out.Background.png"), back));
  EXPECT_EQ(back.rows[2][5 * 4], byteOf(bg[(2 * 12 + 5) * 4]));
  EXPECT_TRUE(TempDir::exists(dir.file("out.RenderID.png")));
  // The skip flag suppresses the separate alpha file only; the main image still carries alpha as
  // its fourth component, as checked above.
  EXPECT_FALSE(TempDir::exists(dir.file("out.Alpha.png")));

  // EXR through the frame buffer's own writer: float values kept (16-bit
  // half floats by default).
  ASSERT_EQ(r.fb->saveAll(dir.file("out.exr").c_str(), nullptr, IMAGE_WRITE_SKIP_ALPHA, 0), IMGERR_NONE);
  Imf::InputFile file(dir.file("out.exr").c_str());
  // An EXR data window includes its maximum, hence the + 1 in both sizes.
  const Imath::Box2i dw = file.header().dataWindow();
  ASSERT_EQ(dw.max.x - dw.min.x + 1, 12);
  ASSERT_EQ(dw.max.y - dw.min.y + 1, 8);
  std::vector<float> exr(12 * 8 * 4);
  Imf::FrameBuffer buf;
  const char *names[4] = {"R", "G", "B", "A"};
  // OpenEXR expects the address where pixel (0, 0) would lie, even if the data window starts
  // elsewhere, so the window's origin is subtracted: 16 bytes per pixel, 12 pixels per row.
  char *base = reinterpret_cast<char *>(exr.data()) - (dw.min.x + dw.min.y * 12) * 16;
  // The four slices interleave in one array: each starts 4 bytes after the one before, steps 16
  // bytes per pixel and 192 per row.
  for (int c = 0; c < 4; ++c) buf.insert(names[c], Imf::Slice(Imf::FLOAT, base + 4 * c, 16, 12 * 16));
  file.setFrameBuffer(buf);
  file.readPixels(dw.min.y, dw.max.y);
  // A half float keeps about 11 significant bits, so stored values differ slightly. The tolerance
  // is absolute up to 1 and grows with the value above that.
  for (size_t i = 0; i < exr.size(); ++i) ASSERT_NEAR(exr[i], f[i], 2e-3f * std::max(1.0f, std::fabs(f[i]))) << i;

  // save: the current channel alone (with its alpha).
  ASSERT_EQ(r.fb->save(dir.file("current.png").c_str()), IMGERR_NONE);
  EXPECT_TRUE(TempDir::exists(dir.file("current.png")));
  EXPECT_FALSE(TempDir::exists(dir.file("current.Background.png")));
  // The extension picks the format, and an unknown one gives an error code.
  EXPECT_EQ(r.fb->save(dir.file("current.xyz").c_str()), IMGERR_UNSUPPORTED);
}

namespace {

// Plays the owner of the frame buffer: supplies the stamp and two keywords of its own, and records
// what is passed back to it.
class TestNotify : public LumoLmFBNotifyCallback {
 public:
  void stop() override { ++stops; }
  void getStamp(LumoLmFBStampInfo &info) override {
    info.enabled = 1;
    // RAM is a prefix of RAMx, so matching the shorter name first would leave a stray x. The
    // unknown keyword and the lone percent sign at the end test what must stay as written.
    info.text = "%lumocore|%RAM|%RAMx|%width x %height|%nope|100%";
  }
  void setStamp(const LumoLmFBStampInfo &info) override { stored = info.text ? info.text : ""; }
  int getStampKeywordCount() override { return 2; }
  void getStampKeyword(int index, LumoLmFBStampKeyword *kw) override {
    // An index out of range leaves the keyword struct untouched.
    if (index < 0 || index > 1) return;
    std::snprintf(kw->name, sizeof kw->name, "%s", index == 0 ? "RAM" : "RAMx");
    std::snprintf(kw->description, sizeof kw->description, "test keyword");
  }
  void computeStampKeyword(int index, char *text) override {
    std::snprintf(text, kStampValueSize, "%s", index == 0 ? "512" : "long");
  }
  int stops = 0;
  std::string stored;
};

}  // namespace

TEST(FrameBuffer, StampExpandsItsKeywordsAndTheStopButtonReachesTheOwner) {
  TestNotify notify;
  // `notify` is declared before `r`, so it is destroyed after the frame buffer that calls it.
  Rendered r(&notify);
  ASSERT_EQ(r.ok, 1);
  char text[256];
  const int n = r.fb->expandStamp(text, sizeof text);
  EXPECT_EQ(std::string(text), std::string(getLumoCoreVersion()) + "|512|long|12 x 8|%nope|100%");
  EXPECT_EQ(n, int(std::strlen(text)));
  // Room for 4 characters and the terminator. The return value is the length actually written,
  // unlike snprintf, which would return the full length.
  char tiny[5];
  EXPECT_EQ(r.fb->expandStamp(tiny, sizeof tiny), 4);
  EXPECT_EQ(std::strlen(tiny), 4u);

  LumoLmFBStampInfo info;
  r.fb->getStamp(info);
  EXPECT_EQ(info.enabled, 1);
  ASSERT_NE(info.text, nullptr);
  std::string edited = "%rendertime";
  info.text = edited.c_str();
  r.fb->setStamp(info);
  edited = "changed";  // the frame buffer keeps its own copy
  // setStamp also hands the new text to the owner.
  EXPECT_EQ(notify.stored, "%rendertime");
  LumoLmFBStampInfo again;
  r.fb->getStamp(again);
  // The callback's getStamp would supply the original text again, so this shows that the text set
  // last takes precedence over it.
  EXPECT_STREQ(again.text, "%rendertime");
  r.fb->expandStamp(text, sizeof text);
  // The keyword itself contains no "h ", so finding it means that the render time was really
  // filled in.
  EXPECT_NE(std::strstr(text, "h "), nullptr) << text;

  r.fb->pressStop();
  EXPECT_EQ(notify.stops, 1);
  EXPECT_EQ(r.fb->getWindowHandle(), nullptr) << "headless";
  // Without a GUI library there is no handler, and show and close do nothing.
  EXPECT_EQ(lumoGetGUIHandler(), nullptr);
  // Called without a window, these only have to return and leave the handle null.
  r.fb->showWindow(1);
  r.fb->close();
  EXPECT_EQ(r.fb->getWindowHandle(), nullptr);
}
