// lumo_imageio.so: the core's image reading through the installed image
// library. The library and everything it pulls in (a few hundred shared
// objects) load only when a render first reads a bitmap: liblumo.so opens
// this module on demand, so programs and tests that never read an image do
// not pay for loading them.
#include <OpenImageIO/imageio.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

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

// The image formats read, recognised by their content (Targa, which has no
// signature, by its extension or its trailer), with the most pixels one byte
// of the file can hold: a file whose header declares more pixels than its
// size can hold is refused before anything is allocated for them. The
// figures are well above what the formats' best compression reaches (deflate
// about 1000:1 on one-bit pixels, run-length codes of 64K pixels in a few
// bytes; a JPEG spends at least a bit on every 8 x 8 block).
struct ImageFormat {
  const char *name;     // the library's format name
  const char *display;  // for messages
  int64_t pixelsPerByte;
  size_t signatureLength;      // 0: none (Targa)
  const char *signatures[4];   // the file starts with one of them
};

const ImageFormat kFormats[] = {
    {"png", "PNG", 1 << 14, 8, {"\x89PNG\r\n\x1a\n"}},
    {"jpeg", "JPEG", 1 << 12, 3, {"\xFF\xD8\xFF"}},
    {"tiff", "TIFF", 1 << 14, 4, {"II*\0", "MM\0*", "II+\0", "MM\0+"}},
    {"openexr", "EXR", 1 << 14, 4, {"\x76\x2F\x31\x01"}},
    {"hdr", "HDR", 1 << 14, 2, {"#?"}},
    {"bmp", "BMP", 1 << 14, 2, {"BM"}},
    {"sgi", "SGI", 1 << 14, 2, {"\x01\xDA"}},
    {"softimage", "PIC", 1 << 14, 4, {"\x53\x80\xF6\x34"}},
    {"psd", "PSD", 1 << 14, 4, {"8BPS"}},
    {"gif", "GIF", 1 << 14, 4, {"GIF8"}},
    {"dds", "DDS", 1 << 14, 4, {"DDS "}},
    {"targa", "TGA", 1 << 14, 0, {}},
};
const ImageFormat &kTarga = kFormats[sizeof kFormats / sizeof kFormats[0] - 1];

bool hasExtension(const char *path, const char *const *extensions) {
  const char *dot = std::strrchr(path, '.');
  const char *slash = std::strrchr(path, '/');
  if (!dot || (slash && dot < slash)) return false;
  for (const char *const *e = extensions; *e; ++e)
    if (strcasecmp(dot + 1, *e) == 0) return true;
  return false;
}

// The format of the file at `path` of `size` bytes, or null.
const ImageFormat *sniff(FILE *f, const char *path, int64_t size) {
  unsigned char m[16] = {0};
  size_t n = std::fread(m, 1, sizeof m, f);
  for (const ImageFormat &format : kFormats)
    for (const char *signature : format.signatures)
      if (signature && format.signatureLength && n >= format.signatureLength &&
          std::memcmp(m, signature, format.signatureLength) == 0)
        return &format;
  static const char *const kTgaExtensions[] = {"tga", "targa", "icb", "vda", "vst", nullptr};
  if (hasExtension(path, kTgaExtensions)) return &kTarga;
  // A Targa file of the second version ends with its signature.
  char trailer[18];
  if (size >= 44 && std::fseek(f, -18, SEEK_END) == 0 && std::fread(trailer, 1, 18, f) == 18 &&
      std::memcmp(trailer, "TRUEVISION-XFILE.", 18) == 0)
    return &kTarga;
  return nullptr;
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
  const ImageFormat *format = sniff(f.get(), path, fileSize);
  f.reset();
  if (!format) {
    error = "unknown image format";
    return false;
  }
  const std::string tag = std::string(format->display) + ": ";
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
  if (!sizeOk(iw, ih)) {
    error = tag + "unsupported image size " + std::to_string(iw) + " x " + std::to_string(ih);
    return false;
  }
  if (iw * ih > fileSize * format->pixelsPerByte) {
    error = tag + "the file (" + std::to_string(fileSize) + " bytes) is too small for its declared size " +
            std::to_string(iw) + " x " + std::to_string(ih);
    return false;
  }
  const size_t n = size_t(iw) * size_t(ih);
  const int alpha = spec.alpha_channel >= 0 && spec.alpha_channel < nch ? spec.alpha_channel : nch == 2 ? 1 : -1;
  // Red, green, blue and alpha in channels 0 .. 3 are read straight into
  // place; other layouts (grey, grey and alpha) go through a copy.
  const bool direct = nch >= 3 && (alpha < 0 || alpha == 3);
  std::vector<float> raw;
  out.assign(n * 4, 1.0f);
  if (!direct) raw.resize(n * size_t(nch));
  // A reader that reaches the end of the data too early reports it as an
  // error and may still answer true: both count.
  bool ok = libraryCall([&] {
    return direct ? in->read_image(0, 0, 0, alpha == 3 ? 4 : 3, OIIO::TypeDesc::FLOAT, out.data(), 4 * sizeof(float))
                  : in->read_image(0, 0, 0, nch, OIIO::TypeDesc::FLOAT, raw.data());
  });
  if (!ok || in->has_error()) {
    error = tag + takeError(in.get());
    return false;
  }
  const bool straight = spec.get_int_attribute("oiio:UnassociatedAlpha", 0) != 0;
  const int orientation = std::strcmp(format->name, "tiff") == 0 ? spec.get_int_attribute("Orientation", 1) : 1;
  in->close();
  if (!direct) {
    const bool grey = nch < 3;
    for (size_t i = 0; i < n; ++i) {
      const float *p = &raw[i * size_t(nch)];
      float *q = &out[i * 4];
      q[0] = p[0];
      q[1] = grey ? p[0] : p[1];
      q[2] = grey ? p[0] : p[2];
      if (alpha >= 0) q[3] = p[alpha];
    }
  }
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
