// lumo_imageio.so: the core's image reading through the installed image
// library. The library and everything it pulls in (a few hundred shared
// objects) load only when a render first reads a bitmap: liblumo.so opens
// this module on demand, so programs and tests that never read an image do
// not pay for loading them.
#include <OpenImageIO/imageio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imageheader.h"
#include "imageread.h"
#include "sdk/sanitizers.h"

#ifdef LUMO_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// In address-sanitizer builds, what the image library allocates inside `f`
// is left out of the leak check: its PNG reader leaves its error text behind
// when it gives up on a broken row, and the library, built without frame
// pointers, hides from the check whose allocation that was.
template <class F>
auto libraryCall(F f) {
#ifdef LUMO_ASAN
  struct Untracked {
    Untracked() { __lsan_disable(); }
    ~Untracked() { __lsan_enable(); }
  } untracked;
#endif
  return f();
}

// Divides colours stored multiplied by alpha by their alpha (pixels of
// alpha 0 keep their colour).
void unpremultiply(std::vector<float> &px) {
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    float a = px[i + 3];
    if (a > 0.0f && a != 1.0f)
      for (int c = 0; c < 3; ++c) px[i + size_t(c)] /= a;
  }
}

struct FileCloser {
  void operator()(FILE *f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The library's pending message (of the reader, else the global one), and
// the global one cleared either way.
std::string takeError(OIIO::ImageInput *in) {
  std::string e = in ? in->geterror() : std::string();
  std::string global = OIIO::geterror();
  if (e.empty()) e = global;
  if (e.empty()) e = "cannot decode the image";
  while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
  return e;
}

// Turns a top-first image stored in TIFF orientation `o` (2 .. 8) into the
// top-left orientation: w and h are the stored size and are swapped for the
// transposed orientations.
void reorient(int o, int &w, int &h, std::vector<float> &px) {
  if (o < 2 || o > 8) return;
  const bool transpose = o >= 5;
  const int ow = transpose ? h : w, oh = transpose ? w : h;
  std::vector<float> out(px.size());
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      // The stored pixel shown at (x, y).
      int sx = x, sy = y;
      switch (o) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
      }
      std::memcpy(&out[(size_t(y) * size_t(ow) + size_t(x)) * 4], &px[(size_t(sy) * size_t(w) + size_t(sx)) * 4],
                  4 * sizeof(float));
    }
  px.swap(out);
  w = ow;
  h = oh;
}

// Reads the first image of the file as straight-alpha RGBA floats, top row
// first.
bool readImageFile(const char *path, int &w, int &h, std::vector<float> &out, std::string &error) {
  FilePtr f(std::fopen(path, "rb"));
  struct stat st;
  if (!f || fstat(fileno(f.get()), &st) != 0) {
    error = "cannot open the file";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a file";
    return false;
  }
  const int64_t fileSize = int64_t(st.st_size);
  // The format and the declared size come from the file's own bytes: the
  // library sees only the formats read here, and only files whose size
  // their bytes and the memory limit allow (its readers allocate for the
  // declared size when they open a file).
  const ImageHeader::Source source(f.get(), fileSize);
  const ImageHeader::Format *format = ImageHeader::sniff(source, path);
  if (!format) {
    error = "unknown image format (" + ImageHeader::formatList() + " files are read)";
    return false;
  }
  const std::string tag = std::string(format->display) + ": ";
  ImageHeader::Declared declared;
  if (!ImageHeader::check(source, *format, declared, error)) {
    error = tag + error;
    return false;
  }
  if (!format->name) {
    // Decoded here (PIC).
    bool alpha = false;
    if (!ImageHeader::readPic(source, declared, out, alpha, error)) {
      error = tag + error;
      return false;
    }
    if (alpha) unpremultiply(out);
    w = int(declared.width);
    h = int(declared.height);
    return true;
  }
  f.reset();
  std::unique_ptr<OIIO::ImageInput> in = libraryCall([&] { return OIIO::ImageInput::create(format->name); });
  if (!in) {
    error = tag + "no reader for this format (" + takeError(nullptr) + ")";
    return false;
  }
  in->threads(1);
  // Straight alpha is kept as stored; gamma acts on the straight colour.
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  OIIO::ImageSpec spec;
  if (!libraryCall([&] { return in->open(path, spec, config); })) {
    error = tag + takeError(in.get());
    return false;
  }
  const int64_t iw = spec.width, ih = spec.height;
  const int nch = spec.nchannels;
  if (spec.deep || spec.depth > 1 || nch < 1) {
    error = tag + "unsupported image layout";
    return false;
  }
  // What the library found must agree with the header.
  if (!sizeOk(iw, ih) || iw * ih > declared.width * declared.height ||
      ImageHeader::loadBytes(iw, ih, nch) > ImageHeader::kMaxLoadBytes) {
    error = tag + "the image of " + std::to_string(iw) + " x " + std::to_string(ih) + " pixels and " +
            std::to_string(nch) + " channels does not agree with its header (" + std::to_string(declared.width) +
            " x " + std::to_string(declared.height) + ")";
    return false;
  }
  const size_t n = size_t(iw) * size_t(ih);
  const int alpha = spec.alpha_channel >= 0 && spec.alpha_channel < nch ? spec.alpha_channel : nch == 2 ? 1 : -1;
  // Red, green, blue and alpha in channels 0 .. 3 are read straight into
  // place; other layouts (grey, grey and alpha) go through a copy.
  const bool direct = nch >= 3 && (alpha < 0 || alpha == 3);
  // Read in bands of rows, each laid out as it arrives: the memory taken
  // follows the rows the file really holds (the room for the whole image is
  // only reserved), and a file whose data ends early fails at that band.
  // Tiled files are read in whole rows of tiles.
  const size_t width = size_t(iw);
  const int64_t tile = spec.tile_width > 0 && spec.tile_height > 0 ? spec.tile_height : 1;
  const int64_t band = std::max<int64_t>(1, int64_t((size_t(1) << 20) / width) / tile) * tile;
  std::vector<float> raw;
  out.clear();
  out.reserve(n * 4);
  for (int64_t y = 0; y < ih; y += band) {
    const int64_t rows = std::min(band, ih - y);
    const size_t first = out.size(), count = size_t(rows) * width;
    out.resize(first + count * 4, 1.0f);
    if (!direct) raw.resize(count * size_t(nch));
    // A reader that reaches the end of the data too early reports it as an
    // error and may still answer true: both count.
    const int chend = direct ? (alpha == 3 ? 4 : 3) : nch;
    float *to = direct ? &out[first] : raw.data();
    const OIIO::stride_t stride = direct ? OIIO::stride_t(4 * sizeof(float)) : OIIO::AutoStride;
    const int y0 = spec.y + int(y), y1 = spec.y + int(y + rows);
    const bool ok = libraryCall([&] {
      return tile > 1 || spec.tile_width > 0
                 ? in->read_tiles(0, 0, spec.x, spec.x + spec.width, y0, y1, spec.z, spec.z + std::max(spec.depth, 1),
                                  0, chend, OIIO::TypeDesc::FLOAT, to, stride)
                 : in->read_scanlines(0, 0, y0, y1, spec.z, 0, chend, OIIO::TypeDesc::FLOAT, to, stride);
    });
    if (!ok || in->has_error()) {
      error = tag + takeError(in.get());
      std::vector<float>().swap(out);
      return false;
    }
    if (!direct) {
      const bool grey = nch < 3;
      for (size_t i = 0; i < count; ++i) {
        const float *p = &raw[i * size_t(nch)];
        float *q = &out[first + i * 4];
        q[0] = p[0];
        q[1] = grey ? p[0] : p[1];
        q[2] = grey ? p[0] : p[2];
        if (alpha >= 0) q[3] = p[alpha];
      }
    }
  }
  const bool straight = spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0;
  const int orientation = std::strcmp(format->name, "tiff") == 0 ? spec.get_int_attribute("Orientation", 1) : 1;
  in->close();
  // Colours stored multiplied by alpha are divided by it here; prepare()
  // multiplies once for every file.
  if (alpha >= 0 && !straight) unpremultiply(out);
  w = int(iw);
  h = int(ih);
  reorient(orientation, w, h, out);
  return true;
}

// The same; an exception out of a decoder is a failure with its message.
bool readImage(const char *path, int &w, int &h, std::vector<float> &out, std::string &error) {
  try {
    return readImageFile(path, w, h, out, error);
  } catch (const std::bad_alloc &) {
    error = "out of memory for the image";
  } catch (const std::exception &e) {
    error = std::string("cannot decode the image: ") + e.what();
  }
  out.clear();
  OIIO::geterror();  // nothing left pending for the next load
  return false;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool lumoReadImageFile(const char *path, int &w, int &h,
                                                                          std::vector<float> &out,
                                                                          std::string &error) {
  return readImage(path, w, h, out, error);
}
