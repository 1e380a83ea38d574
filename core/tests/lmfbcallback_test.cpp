// The frame buffer's notify callback: keywords and their values, the flags,
// the stop request, and the pixel source of the shown channel (saved through
// the image writer and decoded again).
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/render/lmfbcallback.h"
#include "core/render/progresscb.h"
#include "sdk/imageencoders.h"
#include "sdk/sysinfo.h"

using namespace TavLumoCore;
using LmUtils::LumoLmFBStampKeyword;

namespace {

// True when the bytes are well-formed UTF-8.
bool isUtf8(const char *s) {
  // The terminating zero is no continuation byte, so a character cut short by the end of the
  // string answers false in the inner loop before anything past the end is read.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p;) {
    // Number of continuation bytes the lead byte announces: 0xC3 >> 5 is 6 and gives 1, 0xE2 >> 4
    // is 14 and gives 2, 0xF0 >> 3 is 30 and gives 3. A continuation byte in lead position, such
    // as 0xA9, matches none of these and gives -1.
    int n = *p < 0x80 ? 0 : (*p >> 5) == 6 ? 1 : (*p >> 4) == 14 ? 2 : (*p >> 3) == 30 ? 3 : -1;
    if (n < 0) return false;
    ++p;
    for (; n > 0; --n, ++p)
      if ((*p & 0xC0) != 0x80) return false;
  }
  return true;
}

// A pixel source of float RGBA channels (RGBA8 and RGB8 rows only).
class Pixels : public LmUtils::PixelBufferInterface {
 public:
  struct Channel {
    std::string name;
    int type;
    // Four floats per pixel, row after row: pixel (x, y) starts at (y * width + x) * 4.
    std::vector<float> rgba;
  };
  Pixels(int w, int h) : width(w), height(h) {}
  PluginBase *getPlugin() override { return nullptr; }
  int getWidth() override { return width; }
  int getHeight() override { return height; }
  int getNumChannels() override { return int(channels.size()); }
  int getChannelInfo(int c, LmUtils::PixelChannelInfo *info) override {
    if (c < 0 || c >= int(channels.size()) || !info) return 0;
    // The name is lent out, not copied for the caller, so the pointer holds only while channels is
    // left unchanged; a later add() may move the strings.
    info->name = channels[size_t(c)].name.c_str();
    info->type = channels[size_t(c)].type;
    return 1;
  }
  int findChannel(int type) override {
    for (size_t i = 0; i < channels.size(); ++i)
      if (channels[i].type == type) return int(i);
    return -1;
  }
  // Fills one row, the one at region->top, over the full width; the other edges of the region are
  // not looked at.
  int getPixels(int color, int alpha, LmUtils::PixelRegion *region, int layout, int stride, void *dest, int order,
                int, int) override {
    // Recorded before the checks, so a test can see which indexes were asked for even when the
    // call then fails.
    lastColor = color;
    lastAlpha = alpha;
    if (color < 0 || color >= int(channels.size()) || !region) return 0;
    const int n = layout == LmUtils::PIXEL_LAYOUT_RGBA8 ? 4 : layout == LmUtils::PIXEL_LAYOUT_RGB8 ? 3 : 0;
    // The stride serves only as a check that a whole row fits: a 4 pixel wide RGBA8 row needs at
    // least 16. Other layouts leave n at 0 and fail here.
    if (!n || stride < n * width) return 0;
    auto *out = static_cast<unsigned char *>(dest);
    for (int x = 0; x < width; ++x) {
      const float *c = &channels[size_t(color)].rgba[size_t(region->top * width + x) * 4];
      // Alpha is the first component of the alpha channel's pixel; a negative index means fully
      // opaque.
      const float a = alpha >= 0 ? channels[size_t(alpha)].rgba[size_t(region->top * width + x) * 4] : 1.0f;
      // A nonzero order swaps red and blue, which gives B, G, R, A rows.
      const float v[4] = {order ? c[2] : c[0], c[1], order ? c[0] : c[2], a};
      for (int k = 0; k < n; ++k) out[x * n + k] = byteOf(v[k]);
    }
    return 1;
  }
  // Clamps to 0..1 and rounds to nearest: 0.25 becomes 63.75 and is stored as 64. The save test
  // uses the same function for its expected bytes.
  static unsigned char byteOf(float v) { return v <= 0 ? 0 : v >= 1 ? 255 : (unsigned char)std::lround(v * 255); }
  // Adds a channel whose pixel (x, y) is f(x, y, k).
  template <class F>
  void add(const std::string &name, int type, F f) {
    Channel c{name, type, std::vector<float>(size_t(width * height) * 4)};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int k = 0; k < 4; ++k) c.rgba[size_t(y * width + x) * 4 + size_t(k)] = f(x, y, k);
    channels.push_back(std::move(c));
  }
  int width, height;
  std::vector<Channel> channels;
  // -2 is neither a channel index nor the -1 that stands for no alpha, so it shows that getPixels
  // has not been called yet.
  int lastColor = -2, lastAlpha = -2;
};

// A frame buffer that shows one channel of an optional pixel source.
class FakeFrameBuffer : public LmUtils::LumoLmFB {
 public:
  PluginInterface *getInterface(InterfaceID id) override {
    // Without a pixel source the request goes on to the base class, which lets a test play a frame
    // buffer that offers no pixels.
    if (pixels && sameInterfaceID(id, EXT_PIXEL_BUFFER_INTERFACE)) return pixels;
    return LumoLmFB::getInterface(id);
  }
  LmUtils::RegionDoneCallback *getOutput(int) override { return nullptr; }
  void releaseOutput(LmUtils::RegionDoneCallback *) override {}
  void *getWindowHandle() override { return nullptr; }
  void showWindow(int) override {}
  void close() override {}
  LmUtils::ImgErrorCode save(const char *) override { return LmUtils::IMGERR_NONE; }
  LmUtils::ImgErrorCode saveAll(const char *, LmUtils::ImageWriterInterface *, int, int) override {
    return LmUtils::IMGERR_NONE;
  }
  int getCurrentChannel() override { return current; }
  void setCurrentChannel(int c) override { current = c; }
  void getStamp(LmUtils::LumoLmFBStampInfo &) override {}
  void setStamp(const LmUtils::LumoLmFBStampInfo &) override {}
  int expandStamp(char *, int) override { return 0; }
  LmUtils::LumoLmFBNotifyCallback *getNotifyCallback() override { return nullptr; }
  void pressStop() override {}
  double getRenderTime() override { return 0; }

  Pixels *pixels = nullptr;
  int current = -1;
};

}  // namespace

TEST(LumoLmFBCallback, OffersSevenKeywordsAndIgnoresOtherIndexes) {
  std::vector<std::wstring> asked;
  // Stands in for the translation: the prefix marks each text that went through it, and the list
  // records how often it was asked.
  LumoLmFBCallback cb([&](const wchar_t *e) {
    asked.push_back(e);
    return std::wstring(L"T:") + e;
  });
  ASSERT_EQ(cb.getStampKeywordCount(), 7);
  const char *names[7] = {"numProcessors", "RAM", "virtualRAM", "processorSpeed", "dateAndTime", "osDescription",
                          "versionInfo"};
  for (int i = 0; i < 7; ++i) {
    LumoLmFBStampKeyword k;
    cb.getStampKeyword(i, &k);
    EXPECT_STREQ(k.name, names[i]);
    // Every description but the processor speed's is translated.
    EXPECT_EQ(std::strncmp(k.description, "T:", 2) == 0, i != 3) << k.description;
  }
  // Seven keywords, six requests: the description at index 3 was not sent for translation, and
  // neither were the names.
  EXPECT_EQ(asked.size(), 6u);
  for (int bad : {-1, 7, 1000}) {
    LumoLmFBStampKeyword k;
    // The fill pattern makes any write visible, since an index out of range must leave both
    // outputs as they were.
    std::memset(&k, 0x5A, sizeof k);
    cb.getStampKeyword(bad, &k);
    char text[LmUtils::kStampValueSize];
    std::memset(text, 0x5A, sizeof text);
    cb.computeStampKeyword(bad, text);
    EXPECT_EQ(k.name[0], 0x5A);
    EXPECT_EQ(text[0], 0x5A);
  }
}

TEST(LumoLmFBCallback, KeywordValuesFitTheirBufferAndDescribeThisSystem) {
  LumoLmFBCallback cb;
  std::vector<std::string> values;
  for (int i = 0; i < cb.getStampKeywordCount(); ++i) {
    // Larger than a stamp value on purpose: the bytes from kStampValueSize on keep their 0x7F
    // unless a value is written past its end.
    char buffer[256];
    std::memset(buffer, 0x7F, sizeof buffer);
    cb.computeStampKeyword(i, buffer);
    const size_t n = strnlen(buffer, sizeof buffer);
    EXPECT_LE(n, 127u) << i;
    for (size_t k = LmUtils::kStampValueSize; k < sizeof buffer; ++k) ASSERT_EQ(buffer[k], 0x7F) << i;
    values.emplace_back(buffer, n);
  }
  EXPECT_EQ(values[0], std::to_string(LmUtils::getNumProcessors()));
  EXPECT_GT(std::atol(values[1].c_str()), 0);
  EXPECT_GT(std::atol(values[2].c_str()), 0);
  EXPECT_GT(std::atof(values[3].c_str()), 1.0);  // MHz
  EXPECT_FALSE(values[4].empty());
  struct utsname name;
  ASSERT_EQ(uname(&name), 0);
  // Searching backwards from position 0 can only match at the start, so this checks that the
  // description begins with the system name uname reports.
  EXPECT_EQ(values[5].rfind(name.sysname, 0), 0u) << values[5];
  EXPECT_EQ(values[6], "0");
}

TEST(LumoLmFBCallback, KeywordTextsAreCutAtCharacterBoundaries) {
  struct Case {
    std::wstring text;
    // Expected lengths follow from limits of 31 and 127 bytes, rounded down to whole characters.
    // For the four-byte case, 160 bytes are cut to 7 * 4 = 28 for the name and 31 * 4 = 124 for
    // the description.
    size_t nameBytes, descriptionBytes;
  };
  const Case cases[] = {
      {std::wstring(40, L'a'), 31, 40},
      {std::wstring(16, L'\u00e9'), 30, 32},     // two-byte characters: 31 would split one
      {std::wstring(11, L'\u20ac'), 30, 33},     // three bytes each
      {std::wstring(70, L'\u00e9'), 30, 126},    // 140 bytes for 127
      {std::wstring(40, L'\U0001F600'), 28, 124},  // four bytes each
  };
  for (const Case &c : cases) {
    LumoLmFBCallback cb;
    cb.addStampKeyword(c.text, c.text, StampValues::versionInfo);
    LumoLmFBStampKeyword k;
    // Added keywords are numbered after the seven built-in ones, so the first one is at index 7.
    cb.getStampKeyword(7, &k);
    EXPECT_EQ(std::strlen(k.name), c.nameBytes);
    EXPECT_EQ(std::strlen(k.description), c.descriptionBytes);
    EXPECT_TRUE(isUtf8(k.name));
    EXPECT_TRUE(isUtf8(k.description));
  }
}

TEST(LumoLmFBCallback, FlagsAndParentWindow) {
  LumoLmFBCallback cb;
  // Starts with all bits set, so a getFlags that only added bits to the argument would be noticed.
  int32_t flags = -1;
  cb.getFlags(flags);
  // Keeping channels (2) and the stamp (4) are on by default, and showing the window (1) is off.
  // The setters below change one bit each and must leave the others alone.
  EXPECT_EQ(flags, 2 | 4);
  EXPECT_EQ(cb.getParentWindow(), 0);
  cb.setShowWindowFlag(true);
  cb.setStampFlag(false);
  cb.getFlags(flags);
  EXPECT_EQ(flags, 1 | 2);
  cb.setKeepChannelsFlag(false);
  cb.setShowWindowFlag(false);
  cb.getFlags(flags);
  EXPECT_EQ(flags, 0);
  // The value needs 33 bits, so a handle squeezed through a 32-bit integer would come back
  // changed.
  cb.setParentWindow(intptr_t(0x123456789));
  EXPECT_EQ(cb.getParentWindow(), intptr_t(0x123456789));
}

TEST(LumoLmFBCallback, StopAbortsOnlyWhileARenderRuns) {
  LumoLmFBCallback cb;
  cb.stop();  // no progress callback: nothing
  ProgressCB progress;
  cb.setProgressCallback(&progress);
  cb.stop();  // idle
  EXPECT_EQ(progress.isAborted(), 0);
  // As used here, 0 puts the progress callback into the running state and 1 ends it. The abort
  // mark is cleared after each change, so the check that follows sees only what stop() did.
  progress.renderDone(0);
  progress.setAborted(0);
  cb.stop();
  EXPECT_EQ(progress.isAborted(), 1);
  progress.renderDone(1);
  progress.setAborted(0);
  cb.stop();
  EXPECT_EQ(progress.isAborted(), 0);
}

TEST(CurrentLmFBChannelPixelBuffer, AnswersForTheCapturedChannelOnly) {
  FakeFrameBuffer fb;
  fb.current = 0;
  {
    CurrentLmFBChannelPixelBuffer adapter(&fb);  // no pixel source
    // With no source the size is unknown and answers -1, yet the channel count stays 1 because a
    // channel was captured.
    EXPECT_EQ(adapter.getWidth(), -1);
    EXPECT_EQ(adapter.getHeight(), -1);
    EXPECT_EQ(adapter.getNumChannels(), 1);
    EXPECT_EQ(adapter.findChannel(126), -1);
    LmUtils::PixelRegion region;
    unsigned char row[64];
    EXPECT_EQ(adapter.getPixels(0, -1, &region, LmUtils::PIXEL_LAYOUT_RGBA8, 64, row, 0, 0, 0), 0);
  }
  Pixels pixels(4, 2);
  // The inner function captures v by value because it outlives the call of flat that made it.
  auto flat = [](float v) { return [v](int, int, int) { return v; }; };
  pixels.add("RGB color", 126, flat(0.5f));
  pixels.add("Alpha", 125, flat(1.0f));
  pixels.add("Background", 127, flat(0.25f));
  fb.pixels = &pixels;
  fb.current = 2;
  CurrentLmFBChannelPixelBuffer adapter(&fb);
  fb.current = 0;  // the adapter keeps the channel it captured
  EXPECT_EQ(adapter.getCapturedChannel(), 2);
  EXPECT_EQ(adapter.getInterfaceID(), EXT_PIXEL_BUFFER_INTERFACE);
  EXPECT_STREQ(adapter.getInterfaceName(), "EXT_PIXEL_BUFFER_INTERFACE");
  EXPECT_EQ(adapter.getWidth(), 4);
  EXPECT_EQ(adapter.getHeight(), 2);
  EXPECT_EQ(adapter.getNumChannels(), 1);
  // The captured channel is known to the outside as index 0, whatever its index in the source.
  // Type 126 exists in the source too, but on another channel, so it is not found.
  EXPECT_EQ(adapter.findChannel(127), 0);
  EXPECT_EQ(adapter.findChannel(126), -1);
  EXPECT_EQ(adapter.findChannel(5), -1);
  LmUtils::PixelChannelInfo info;
  ASSERT_EQ(adapter.getChannelInfo(0, &info), 1);
  // The source gives this channel type 127, but its info reports 126, the type of the color
  // channel here; findChannel above still goes by 127.
  EXPECT_EQ(info.type, 126);
  EXPECT_EQ(adapter.getChannelInfo(1, &info), 0);
  LmUtils::PixelRegion region;
  region.right = region.width = 4;
  region.bottom = region.height = 1;
  unsigned char row[16];
  // Index 1 exists in the source, but the adapter offers only index 0.
  EXPECT_EQ(adapter.getPixels(1, -1, &region, LmUtils::PIXEL_LAYOUT_RGBA8, 16, row, 0, 0, 0), 0);
  ASSERT_EQ(adapter.getPixels(0, -1, &region, LmUtils::PIXEL_LAYOUT_RGBA8, 16, row, 0, 0, 0), 1);
  // Index 0 was turned into the captured index 2, and the alpha of -1 was replaced by the source's
  // alpha channel at index 1.
  EXPECT_EQ(pixels.lastColor, 2);
  EXPECT_EQ(pixels.lastAlpha, 1);

  fb.current = -1;
  CurrentLmFBChannelPixelBuffer none(&fb);
  EXPECT_EQ(none.getNumChannels(), 0);
  EXPECT_EQ(none.findChannel(127), -1);
}

TEST(CurrentLmFBChannelPixelBuffer, SaveWritesTheShownChannel) {
  const int w = 5, h = 3;
  Pixels pixels(w, h);
  pixels.add("RGB color", 126, [](int x, int, int k) { return k == 0 ? 0.9f : 0.1f * float(x); });
  pixels.add("Alpha", 125, [](int x, int y, int) { return float(x + y) / 8.0f; });
  // The three components differ in scale, so a swapped or wrong channel shows. The largest value,
  // 3 * 0.05 * 8 = 1.2 at the last pixel, also covers clamping to 255.
  pixels.add("Normals", 123, [](int x, int y, int k) { return float(k + 1) * 0.05f * float(x + 2 * y); });
  FakeFrameBuffer fb;
  fb.pixels = &pixels;
  fb.current = 2;
  CurrentLmFBChannelPixelBuffer adapter(&fb);

  char dir[] = "/tmp/lmfbcb.XXXXXX";
  // mkdtemp writes the final name into dir itself, so it has to be a writable array and not a
  // pointer to a literal.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/shown.tga";
  ASSERT_EQ(LmUtils::writeImageFile(path.c_str(), &adapter, 0, -1, -1), LmUtils::IMGERR_NONE);
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An 18-byte header and four uncompressed bytes per pixel: 18 + 15 * 4 = 78.
  ASSERT_EQ(bytes.size(), 18u + size_t(w * h) * 4);
  EXPECT_EQ(bytes[12] | bytes[13] << 8, w);
  EXPECT_EQ(bytes[14] | bytes[15] << 8, h);
  ASSERT_EQ(bytes[17] & 0x20, 0x20);  // rows from the top
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char *p = &bytes[18 + size_t(y * w + x) * 4];  // B, G, R, A
      const float *normal = &pixels.channels[2].rgba[size_t(y * w + x) * 4];
      EXPECT_EQ(p[2], Pixels::byteOf(normal[0]));
      EXPECT_EQ(p[1], Pixels::byteOf(normal[1]));
      EXPECT_EQ(p[0], Pixels::byteOf(normal[2]));
      EXPECT_EQ(p[3], Pixels::byteOf(float(x + y) / 8.0f));
    }
  // The file goes first, because rmdir removes only an empty directory.
  std::remove(path.c_str());
  rmdir(dir);
}
