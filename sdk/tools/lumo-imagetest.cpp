// lumo-imagetest: writes a synthetic gradient in every format of the image
// writer, one file per format, so that the files can be opened in a viewer.
//
//   lumo-imagetest [-w WIDTH] [-h HEIGHT] [-n NAME] FOLDER
//
// The image has a colour channel (red across, green down, blue falling
// across) and an alpha channel that fades from the centre. Exit status 0
// when every format was written.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdk/imageencoders.h"
#include "sdk/imagewriter.h"

using namespace LmUtils;

namespace {

// Feeds a computed picture to the image writer. GradientSource poses as a two-channel pixel buffer
// but stores no pixels: getPixels checks a request, calls pixel for the colour and for the falloff
// at each position, and packs the result through toByte, toWord or a plain copy of the floats.
// main parses the options, builds one source on the stack and hands it to writeImage for one
// format after another. A format that fails is printed and counted, and the loop goes on to the
// next.
class GradientSource : public PixelBufferInterface {
 public:
  GradientSource(int width, int height) : width_(width), height_(height) {}

  PluginBase *getPlugin() override { return nullptr; }
  int getWidth() override { return width_; }
  int getHeight() override { return height_; }
  int getNumChannels() override { return 2; }
  int getChannelInfo(int channel, PixelChannelInfo *info) override {
    if (!info || channel < 0 || channel > 1) return 0;
    info->name = channel == 0 ? "RGB color" : "Alpha";
    info->type = channel == 0 ? PIXEL_CHANNEL_COLOR_ELEMENT : PIXEL_CHANNEL_ALPHA_ELEMENT;
    return 1;
  }
  int findChannel(int type) override {
    if (isColorChannelType(type)) return 0;
    if (isAlphaChannelType(type)) return 1;
    return -1;
  }

  int getPixels(int color, int alpha, PixelRegion *region, int layout, int stride, void *dest, int order, int,
                int) override {
    // The colour index may also be 1, which delivers the falloff as a grey picture. The region's
    // right and bottom are exclusive, so they may equal the width and height. A refused request
    // returns 0 before anything is written.
    if (!region || !dest || color < 0 || color > 1) return 0;
    if (region->top < 0 || region->bottom > height_ || region->left < 0 || region->right > width_) return 0;
    int bytesPerPixel = 0;
    switch (layout) {
      case PIXEL_LAYOUT_RGB8:
        bytesPerPixel = 3;
        break;
      case PIXEL_LAYOUT_RGBA8:
        bytesPerPixel = 4;
        break;
      case PIXEL_LAYOUT_RGBA16:
        bytesPerPixel = 8;
        break;
      case PIXEL_LAYOUT_RGB_F32:
        bytesPerPixel = 12;
        break;
      case PIXEL_LAYOUT_RGBA_F32:
        bytesPerPixel = 16;
        break;
      default:
        return 0;
    }
    const int w = region->right - region->left;
    // Computed in 64 bits so that the product cannot overflow an int. A row of 256 pixels in
    // RGBA16 needs 2048 bytes, and a smaller stride is refused because the rows would overlap.
    if (int64_t(w) * bytesPerPixel > stride) return 0;
    for (int y = region->top; y < region->bottom; ++y) {
      // dest holds just the region: its first row is region->top and its first pixel region->left,
      // so both are subtracted from the image coordinates.
      unsigned char *row = static_cast<unsigned char *>(dest) + size_t(y - region->top) * size_t(stride);
      for (int x = region->left; x < region->right; ++x) {
        float c[4];
        pixel(color, x, y, c);
        float a[4];
        pixel(1, x, y, a);
        // Any alpha index from 0 up selects the falloff, a negative one gives opaque pixels. The
        // three-channel layouts compute this value but never store it.
        c[3] = alpha >= 0 ? a[0] : 1.0f;
        unsigned char *p = row + size_t(x - region->left) * size_t(bytesPerPixel);
        // The integer layouts put blue first when asked; floats are always red first.
        const bool blueFirst = order && layout != PIXEL_LAYOUT_RGB_F32 && layout != PIXEL_LAYOUT_RGBA_F32;
        const float v[4] = {blueFirst ? c[2] : c[0], c[1], blueFirst ? c[0] : c[2], c[3]};
        switch (layout) {
          case PIXEL_LAYOUT_RGB8:
          case PIXEL_LAYOUT_RGBA8:
            for (int k = 0; k < (layout == PIXEL_LAYOUT_RGB8 ? 3 : 4); ++k) p[k] = toByte(v[k]);
            break;
          case PIXEL_LAYOUT_RGBA16:
            for (int k = 0; k < 4; ++k) {
              // Copied with memcpy because dest need not be aligned for 16-bit values; the bytes
              // are in the machine's own order.
              const uint16_t s = toWord(v[k]);
              std::memcpy(p + 2 * k, &s, 2);
            }
            break;
          case PIXEL_LAYOUT_RGB_F32:
            // Takes the first three floats of c and leaves out the alpha in c[3]. The floats are
            // stored as they are, without clamping.
            std::memcpy(p, c, 12);
            break;
          default:
            std::memcpy(p, c, 16);
            break;
        }
      }
    }
    return 1;
  }

 private:
  // Channel 0: the colour gradient; channel 1: the alpha falloff (grey).
  void pixel(int channel, int x, int y, float out[4]) const {
    // Dividing by width - 1 makes the last column exactly 1: with width 256, x = 255 gives 1.0. A
    // single column or row would divide by zero, so it is given 0.
    const float u = width_ > 1 ? float(x) / float(width_ - 1) : 0.0f;
    const float v = height_ > 1 ? float(y) / float(height_ - 1) : 0.0f;
    if (channel == 0) {
      out[0] = u;
      out[1] = v;
      out[2] = 1.0f - u;
    } else {
      // The farthest corner lies sqrt(0.5), about 0.707, from the centre, and the factor sqrt(2)
      // scales that to 1. Alpha is thus 1.0 at the centre, about 0.47 at the middle of an edge and
      // 0.25 in the corners.
      const float d = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 1.41421356f;
      out[0] = out[1] = out[2] = d < 1.0f ? 1.0f - 0.75f * d : 0.25f;
    }
    out[3] = 1.0f;
  }
  // Clamps to 0..1 first, so the cast cannot wrap, then rounds to nearest: 0.5 becomes 127.5 and
  // is stored as 128.
  static uint8_t toByte(float v) { return uint8_t(std::lround((v < 0 ? 0 : v > 1 ? 1 : v) * 255.0f)); }
  static uint16_t toWord(float v) { return uint16_t(std::lround((v < 0 ? 0 : v > 1 ? 1 : v) * 65535.0f)); }

  int width_, height_;
};

void usage() { std::fprintf(stderr, "usage: lumo-imagetest [-w WIDTH] [-h HEIGHT] [-n NAME] FOLDER\n"); }

bool parseSize(const char *text, int *out) {
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // Text after the number leaves *end non-zero, an empty text yields 0, and a number too big for
  // long comes back as the largest long, so each of these is refused. On false, *out keeps its old
  // value.
  if (!end || *end || v < 1 || v > 65535) return false;
  *out = int(v);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  int width = 256, height = 128;
  std::string name = "gradient", folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last, without a value, fails this test, and its leading dash then sends it
    // to the usage error.
    if ((arg == "-w" || arg == "-h" || arg == "-n") && i + 1 < argc) {
      const char *value = argv[++i];
      if (arg == "-n") {
        name = value;
      } else if (!parseSize(value, arg == "-w" ? &width : &height)) {
        std::fprintf(stderr, "lumo-imagetest: bad size %s\n", value);
        return 2;
      }
    } else if (arg == "--help") {
      usage();
      return 0;
    } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
      // The first bare argument is the folder; a second one finds it already set and ends in the
      // usage error.
      folder = arg;
    } else {
      usage();
      return 2;
    }
  }
  if (folder.empty()) {
    usage();
    return 2;
  }

  GradientSource source(width, height);
  ImageWriterInterface *writer = createDefaultImageWriter();
  if (!writer) return 1;
  int failures = 0;
  for (int i = 0; i < writer->getNumFormats(); ++i) {
    ImageFormatInfo info;
    if (!writer->getFormatInfo(i, &info)) continue;
    // Takes the first of the extensions separated by semicolons: "jpg;jpeg" would give "jpg".
    // Without a semicolon the whole text is used.
    const std::string key = std::string(info.extensions).substr(0, std::strcspn(info.extensions, ";"));
    const std::string path = folder + "/" + name + "." + key;
    const ImgErrorCode code = writer->writeImage(path.c_str(), -1, &source, IMAGE_WRITE_SKIP_ALPHA, 0);
    std::printf("%-40s %s\n", path.c_str(), code == IMGERR_NONE ? "ok" : getImageErrorText(code));
    if (code != IMGERR_NONE) ++failures;
  }
  destroyDefaultImageWriter(writer);
  return failures == 0 ? 0 : 1;
}
