// An in-memory pixel source for the image writer tests: channels of float
// RGBA pixels, converted to the layouts the encoders ask for, with a log of
// every fetch and switches to make fetches fail.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sdk/imagewriter.h"

namespace ImageTest {

// One logged getPixels call, holding its arguments as they were passed; `top` is the requested row
// and `stride` the row size in bytes.
struct Fetch {
  int color, alpha, top, layout, stride, order;
};

// Tests add channels, hand the source to an encoder and then inspect `fetches`. The index returned
// by an add method is what the encoder receives as its colour or alpha channel. Both the log and
// the failure switches persist across several encoder calls on one source.
class TestPixelSource : public LmUtils::PixelBufferInterface {
 public:
  struct Channel {
    std::string name;
    int type;
    std::vector<float> rgba;  // width x height x 4, top row first
  };

  TestPixelSource(int width, int height) : width_(width), height_(height) {}

  PluginBase *getPlugin() override { return nullptr; }

  // Adds a channel filled by f(x, y, component).
  template <typename F>
  int addChannel(const std::string &name, int type, F f) {
    // Negative sizes count as 0 here, so a 4 x -1 source can be built with empty pixel data, while
    // getHeight still reports -1 to the encoder.
    Channel c{name, type, std::vector<float>(size_t(std::max(width_, 0)) * size_t(std::max(height_, 0)) * 4)};
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        for (int k = 0; k < 4; ++k) c.rgba[(size_t(y) * size_t(width_) + size_t(x)) * 4 + size_t(k)] = f(x, y, k);
    channels_.push_back(std::move(c));
    return int(channels_.size()) - 1;
  }
  // A channel whose pixels are given as 8-bit R, G, B, A values (4 per pixel).
  int addBytes(const std::string &name, int type, const std::vector<int> &rgba) {
    return addChannel(name, type, [&](int x, int y, int k) {
      // toByte undoes this division: 10 becomes 10/255 and rounds back to 10, so tests can state
      // the expected file bytes directly.
      return float(rgba[(size_t(y) * size_t(width_) + size_t(x)) * 4 + size_t(k)]) / 255.0f;
    });
  }
  int addColor(float r, float g, float b, float a = 1.0f) {
    return addChannel("RGB color", LmUtils::PIXEL_CHANNEL_COLOR_ELEMENT, [=](int, int, int k) {
      const float v[4] = {r, g, b, a};
      return v[k];
    });
  }

  float value(int channel, int x, int y, int k) const {
    return channels_[size_t(channel)].rgba[(size_t(y) * size_t(width_) + size_t(x)) * 4 + size_t(k)];
  }
  static uint8_t toByte(float v) {
    // Written as a negated comparison so that NaN, for which every comparison is false, gives 0
    // just as negative values do.
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    // Rounds to nearest, with halves going up: 0.5 * 255 = 127.5 gives 128.
    return uint8_t(std::lround(v * 255.0f));
  }
  static uint16_t toWord(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 65535;
    // Same rounding as toByte: 0.5 * 65535 = 32767.5 gives 32768.
    return uint16_t(std::lround(v * 65535.0f));
  }

  int getWidth() override { return width_; }
  int getHeight() override { return height_; }
  int getNumChannels() override { return int(channels_.size()); }
  int getChannelInfo(int channel, LmUtils::PixelChannelInfo *info) override {
    if (channel < 0 || channel >= int(channels_.size()) || channel == undescribed) return 0;
    // The pointer refers to the string stored in the channel, so adding another channel may
    // invalidate it.
    info->name = channels_[size_t(channel)].name.c_str();
    info->type = channels_[size_t(channel)].type;
    return 1;
  }
  int findChannel(int type) override {
    // When several channels share a type, the one added first wins.
    for (size_t i = 0; i < channels_.size(); ++i)
      if (channels_[i].type == type) return int(i);
    return -1;
  }

  int getPixels(int color, int alpha, LmUtils::PixelRegion *region, int layout, int stride, void *dest, int order,
                int r1, int r2) override {
    // Logged before any check, so refused fetches count too. With failAfter = 1 the first call
    // passes (1 > 1 is false) and the second fails (2 > 1). The count covers the whole life of the
    // source, so a test that reuses one adds to fetches.size().
    fetches.push_back({color, alpha, region->top, layout, stride, order});
    if (failAfter >= 0 && int(fetches.size()) > failAfter) return 0;
    if (color == failChannel) return 0;
    if (color < 0 || color >= int(channels_.size()) || r1 != 0 || r2 != 0) return 0;
    // Just one full-width row per call is accepted; a region of several rows or a part of a row
    // fails.
    if (region->left != 0 || region->right != width_ || region->bottom != region->top + 1 || region->width != width_ ||
        region->height != 1 || region->top < 0 || region->top >= height_)
      return 0;
    const int y = region->top;
    // Alpha is component 0 of the separate alpha channel, not component 3 of the colour channel.
    // Without an alpha channel each pixel is opaque.
    auto alphaOf = [&](int x) { return alpha >= 0 ? value(alpha, x, y, 0) : 1.0f; };
    unsigned char *out = static_cast<unsigned char *>(dest);
    size_t need = 0;
    switch (layout) {
      case LmUtils::PIXEL_LAYOUT_RGB8:
        need = 3;
        break;
      case LmUtils::PIXEL_LAYOUT_RGBA8:
        need = 4;
        break;
      case LmUtils::PIXEL_LAYOUT_RGBA16:
        need = 8;
        break;
      case LmUtils::PIXEL_LAYOUT_RGB_F32:
        need = 12;
        break;
      case LmUtils::PIXEL_LAYOUT_RGBA_F32:
        need = 16;
        break;
      default:
        return 0;
    }
    // The stride may be larger than a row but not smaller: three RGB8 pixels need at least 9
    // bytes.
    if (size_t(stride) < need * size_t(width_)) return 0;
    for (int x = 0; x < width_; ++x) {
      float c[4] = {value(color, x, y, 0), value(color, x, y, 1), value(color, x, y, 2), alphaOf(x)};
      if (layout == LmUtils::PIXEL_LAYOUT_RGB8 || layout == LmUtils::PIXEL_LAYOUT_RGBA8) {
        const int n = layout == LmUtils::PIXEL_LAYOUT_RGB8 ? 3 : 4;
        unsigned char *p = out + size_t(x) * size_t(n);
        // A nonzero order puts blue first and red third. It affects the 8-bit and 16-bit layouts;
        // the float layouts below stay R, G, B.
        p[0] = toByte(order ? c[2] : c[0]);
        p[1] = toByte(c[1]);
        p[2] = toByte(order ? c[0] : c[2]);
        if (n == 4) p[3] = toByte(c[3]);
      } else if (layout == LmUtils::PIXEL_LAYOUT_RGBA16) {
        const uint16_t w[4] = {toWord(order ? c[2] : c[0]), toWord(c[1]), toWord(order ? c[0] : c[2]), toWord(c[3])};
        // memcpy works for a destination of any alignment; the words keep the byte order of the
        // machine.
        std::memcpy(out + size_t(x) * 8, w, 8);
      } else if (layout == LmUtils::PIXEL_LAYOUT_RGB_F32) {
        // Copies the first three floats of c and drops alpha. Float layouts are not clamped, so
        // negative values, values above 1 and NaN reach the encoder.
        std::memcpy(out + size_t(x) * 12, c, 12);
      } else {
        std::memcpy(out + size_t(x) * 16, c, 16);
      }
    }
    return 1;
  }

  std::vector<Fetch> fetches;
  int failAfter = -1;    // fetches after this many fail (-1: never)
  int undescribed = -1;  // a channel whose getChannelInfo fails
  int failChannel = -1;  // a channel whose pixels cannot be fetched

 private:
  int width_, height_;
  std::vector<Channel> channels_;
};

inline std::vector<unsigned char> readFile(const std::string &path) {
  // A file that cannot be opened gives an empty vector, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool fileExists(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

}  // namespace ImageTest
