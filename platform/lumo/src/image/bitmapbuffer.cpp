// The core's bitmap plug-in: image loading through the installed image
// library, gamma, the mip-map and summed-area filter tables, tiling.
#include "lumo/bitmapbuffer.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "../../imageio/imageread.h"
#include "lumo/assetpath.h"
#include "lumo/params.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "sdk/pluginmanager.h"

namespace LmUtils {

namespace {

// The image reader module (lumo_imageio.so beside liblumo.so), opened on the
// first image load and kept for the life of the process.
struct ImageReader {
  // Stays null when the module or its entry point could not be found; error then holds the reason,
  // which readImage passes on for every load.
  LumoReadImageFileFn read = nullptr;
  std::string error;
};

// The static local runs the lambda once, on the first call, and keeps its result. A failure is
// kept too, so a missing module is not looked for again in the same process.
const ImageReader &imageReader() {
  static const ImageReader reader = [] {
    ImageReader r;
    std::string path = kImageReaderModule;
    Dl_info info;
    // Asking for the library that holds this very function gives the directory to look in,
    // whatever the working directory is. When no slash is found, the bare module name goes to
    // dlopen and its normal search rules apply.
    if (dladdr(reinterpret_cast<void *>(&imageReader), &info) && info.dli_fname) {
      std::string self = info.dli_fname;
      const size_t slash = self.rfind('/');
      if (slash != std::string::npos) path = self.substr(0, slash + 1) + kImageReaderModule;
    }
    // RTLD_NOW makes unresolved symbols fail here, where the error can be reported, rather than at
    // the first call. RTLD_LOCAL keeps the module's symbols out of the lookup of libraries loaded
    // later.
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char *e = dlerror();
      r.error = std::string("cannot load the image reader ") + path + ": " + (e ? e : "unknown error");
      return r;
    }
    r.read = reinterpret_cast<LumoReadImageFileFn>(dlsym(module, "lumoReadImageFile"));
    if (!r.read) r.error = std::string("the image reader ") + path + " has no lumoReadImageFile";
    return r;
  }();
  return reader;
}

// Reads the first image of the file as straight-alpha RGBA floats, top row
// first; false with the reason in `error`.
bool readImage(const char *path, int &w, int &h, std::vector<float> &out, std::string &error) {
  const ImageReader &reader = imageReader();
  if (!reader.read) {
    error = reader.error;
    out.clear();
    return false;
  }
  return reader.read(path, w, h, out, error);
}

// The C++ remainder takes the sign of the dividend, so negative indices need n added: for n = 4,
// -1 gives -1 and then 3. n must be positive.
inline int wrapIndex(int i, int n) {
  int r = i % n;
  return r < 0 ? r + n : r;
}

inline int clampIndex(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

}  // namespace

// ---------------------------------------------------------------------------
// BitmapImage

bool BitmapImage::load(const char *path, std::string &error) {
  // Clearing first means a failed load leaves an empty image, not the previous one. On success
  // only level 0 exists, with straight alpha; prepare() has to follow before filtered lookups can
  // use their tables.
  clear();
  if (!path || !*path) {
    error = "no file name";
    return false;
  }
  int w = 0, h = 0;
  std::vector<float> px;
  if (!readImage(path, w, h, px, error)) return false;
  width_ = w;
  height_ = h;
  levels_.resize(1);
  levels_[0].w = w;
  levels_[0].h = h;
  levels_[0].rgba = std::move(px);
  return true;
}

// Resetting premultiplied_ matters as much as dropping the pixels: left set, it would make
// applyGamma() and prepare() skip their work on the next image.
void BitmapImage::clear() {
  width_ = height_ = 0;
  premultiplied_ = false;
  levels_.clear();
  sat_.clear();
  lower_ = upper_ = AColor(0, 0, 0, 0);
}

// Copies w * h * 4 floats, top row first. The source must not point into this image's own levels,
// because they are released before the copy. A refused size or a null pointer leaves the image
// empty.
void BitmapImage::setPixels(int w, int h, const float *rgba) {
  clear();
  if (!sizeOk(w, h) || !rgba) return;
  width_ = w;
  height_ = h;
  levels_.resize(1);
  levels_[0].w = w;
  levels_[0].h = h;
  levels_[0].rgba.assign(rgba, rgba + size_t(w) * size_t(h) * 4);
}

// Has to run before prepare(), since it does nothing once the colours are multiplied by alpha. The
// negated test also turns away a NaN gamma. Alpha is left alone, and so are colours at or below
// zero, where a power could give NaN. With gamma 2, a value of 0.25 becomes 0.5.
void BitmapImage::applyGamma(float gamma) {
  if (!(gamma > 0.0f) || gamma == 1.0f || levels_.empty() || premultiplied_) return;
  float e = 1.0f / gamma;
  std::vector<float> &p = levels_[0].rgba;
  for (size_t i = 0; i < p.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (p[i + size_t(c)] > 0.0f) p[i + size_t(c)] = std::pow(p[i + size_t(c)], e);
}

// Rebuilds everything from level 0, so it can be called again with another filter type. The
// multiplication by alpha happens once per loaded image, guarded by premultiplied_; filtering
// needs it so that colours are weighted by their coverage.
void BitmapImage::prepare(int filterType) {
  filterType_ = filterType;
  levels_.resize(levels_.empty() ? 0 : 1);
  sat_.clear();
  if (empty()) return;
  if (!premultiplied_) {
    std::vector<float> &q = levels_[0].rgba;
    for (size_t i = 0; i < q.size(); i += 4) {
      float a = q[i + 3];
      // Pixels with alpha 0 keep their colour as stored instead of turning black; a NaN alpha is
      // passed over as well.
      if (a != 1.0f && (a > 0.0f || a < 0.0f))
        for (int c = 0; c < 3; ++c) q[i + size_t(c)] *= a;
    }
    premultiplied_ = true;
  }
  const std::vector<float> &p = levels_[0].rgba;
  // The bounds are taken after the multiplication by alpha, so they match what the lookups return.
  // A NaN pixel fails both comparisons and leaves them unchanged.
  float lo[4] = {1e30f, 1e30f, 1e30f, 1e30f}, hi[4] = {-1e30f, -1e30f, -1e30f, -1e30f};
  for (size_t i = 0; i < p.size(); i += 4)
    for (int c = 0; c < 4; ++c) {
      lo[c] = std::min(lo[c], p[i + size_t(c)]);
      hi[c] = std::max(hi[c], p[i + size_t(c)]);
    }
  lower_ = AColor(lo[0], lo[1], lo[2], lo[3]);
  upper_ = AColor(hi[0], hi[1], hi[2], hi[3]);
  if (filterType == 1) {
    // Each level halves the one before, rounding up, until a single pixel is left: 5 x 3 gives 3 x
    // 2, 2 x 1 and 1 x 1. The reference to the last level must not be used after push_back, which
    // may move the vector's storage.
    while (levels_.back().w > 1 || levels_.back().h > 1) {
      const Level &a = levels_.back();
      Level b;
      b.w = std::max(1, (a.w + 1) / 2);
      b.h = std::max(1, (a.h + 1) / 2);
      b.rgba.resize(size_t(b.w) * size_t(b.h) * 4);
      for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x)
          for (int c = 0; c < 4; ++c) {
            float s = 0;
            for (int dy = 0; dy < 2; ++dy)
              for (int dx = 0; dx < 2; ++dx) {
                // At an odd edge the last column or row is read twice, so the divisor can stay 4.
                // For a width of 5, x = 2 reads column 4 for both samples.
                int sx = std::min(a.w - 1, 2 * x + dx), sy = std::min(a.h - 1, 2 * y + dy);
                s += a.rgba[(size_t(sy) * size_t(a.w) + size_t(sx)) * 4 + size_t(c)];
              }
            b.rgba[(size_t(y) * size_t(b.w) + size_t(x)) * 4 + size_t(c)] = s * 0.25f;
          }
      levels_.push_back(std::move(b));
    }
  } else if (filterType == 2) {
    // The table has an extra row and column of zeros, so entry (x, y) is the sum of the pixels
    // left of x and above y and the first pixels need no special case. Doubles keep the
    // differences of large sums accurate.
    size_t W = size_t(width_) + 1;
    sat_.assign(W * (size_t(height_) + 1) * 4, 0.0);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        for (int c = 0; c < 4; ++c) {
          size_t i = ((size_t(y) + 1) * W + size_t(x) + 1) * 4 + size_t(c);
          // The pixel plus the sum above plus the sum to the left counts the upper-left block
          // twice, so that block is taken off once.
          sat_[i] = double(p[(size_t(y) * size_t(width_) + size_t(x)) * 4 + size_t(c)]) +
                    sat_[(size_t(y) * W + size_t(x) + 1) * 4 + size_t(c)] +
                    sat_[((size_t(y) + 1) * W + size_t(x)) * 4 + size_t(c)] -
                    sat_[(size_t(y) * W + size_t(x)) * 4 + size_t(c)];
        }
  }
}

AColor BitmapImage::pixel(int x, int y) const {
  if (empty() || x < 0 || y < 0 || x >= width_ || y >= height_) return AColor(0, 0, 0, 0);
  const float *q = &levels_[0].rgba[(size_t(y) * size_t(width_) + size_t(x)) * 4];
  return AColor(q[0], q[1], q[2], q[3]);
}

// v runs upwards while rows are stored from the top, hence 1 - v. Pixel centres lie at half steps:
// with width 4, u = 0.5 gives fx = 1.5, an even blend of columns 1 and 2. At u = 0 the left
// neighbour is -1, which becomes column 3 when tiling and column 0 otherwise.
AColor BitmapImage::bilinear(const Level &l, float u, float v, int tile) const {
  float fx = u * float(l.w) - 0.5f, fy = (1.0f - v) * float(l.h) - 0.5f;
  float x0f = std::floor(fx), y0f = std::floor(fy);
  float tx = fx - x0f, ty = fy - y0f;
  int x0 = int(x0f), y0 = int(y0f);
  int xs[2], ys[2];
  if (tile) {
    xs[0] = wrapIndex(x0, l.w);
    xs[1] = wrapIndex(x0 + 1, l.w);
    ys[0] = wrapIndex(y0, l.h);
    ys[1] = wrapIndex(y0 + 1, l.h);
  } else {
    xs[0] = clampIndex(x0, l.w);
    xs[1] = clampIndex(x0 + 1, l.w);
    ys[0] = clampIndex(y0, l.h);
    ys[1] = clampIndex(y0 + 1, l.h);
  }
  float r[4] = {0, 0, 0, 0};
  const float wx[2] = {1.0f - tx, tx}, wy[2] = {1.0f - ty, ty};
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      const float *q = &l.rgba[(size_t(ys[j]) * size_t(l.w) + size_t(xs[i])) * 4];
      float k = wx[i] * wy[j];
      for (int c = 0; c < 4; ++c) r[c] += k * q[c];
    }
  return AColor(r[0], r[1], r[2], r[3]);
}

// Non-finite coordinates are rejected before they can reach an integer conversion. Tiling reduces
// u and v to their fractions, so u = 1 reads the same place as u = 0; without tiling 1 is still
// inside and anything beyond it is transparent black.
AColor BitmapImage::lookup(float u, float v, int tile) const {
  if (empty() || !std::isfinite(u) || !std::isfinite(v)) return AColor(0, 0, 0, 0);
  if (!tile && (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f)) return AColor(0, 0, 0, 0);
  if (tile) {
    u -= std::floor(u);
    v -= std::floor(v);
  }
  return bilinear(levels_[0], u, v, tile);
}

double BitmapImage::tableSum(int x, int y, int c, int tile) const {
  // The sum of the pixels with column < x and row < y (of the tiled image
  // when tiling).
  size_t W = size_t(width_) + 1;
  auto S = [&](int a, int b) { return sat_[(size_t(b) * W + size_t(a)) * 4 + size_t(c)]; };
  if (!tile) {
    x = std::max(0, std::min(width_, x));
    y = std::max(0, std::min(height_, y));
    return S(x, y);
  }
  // Division rounded down, since C++ rounds towards zero. With width 4, x = -1 gives qx = -1 and
  // rx = 3, and x = -4 gives qx = -1 and rx = 0, so the remainder stays within 0 to width - 1.
  int qx = x >= 0 ? x / width_ : -((-x + width_ - 1) / width_);
  int qy = y >= 0 ? y / height_ : -((-y + height_ - 1) / height_);
  int rx = x - qx * width_, ry = y - qy * height_;
  // Whole tiles, then the partial row of tiles, the partial column and the corner. With width 4
  // and height 4, (6, 2) has qx = 1 and qy = 0, leaving S(4, 2) + S(2, 2).
  return double(qx) * double(qy) * S(width_, height_) + double(qx) * S(width_, ry) + double(qy) * S(rx, height_) +
         S(rx, ry);
}

AColor BitmapImage::boxAverage(float u, float v, float du, float dv, int tile) const {
  float cx = u * float(width_), cy = (1.0f - v) * float(height_);
  // du and dv are full widths in texture units, halved here and scaled to pixels. The minimum of
  // 0.5 keeps the box at about one pixel, and the upper cap bounds it before the conversion to
  // int.
  float hx = std::max(0.5f, 0.5f * du * float(width_)), hy = std::max(0.5f, 0.5f * dv * float(height_));
  hx = std::min(hx, float(4 * kMaxSide));
  hy = std::min(hy, float(4 * kMaxSide));
  int x0 = int(std::floor(cx - hx + 0.5f)), x1 = int(std::floor(cx + hx + 0.5f));
  int y0 = int(std::floor(cy - hy + 0.5f)), y1 = int(std::floor(cy + hy + 0.5f));
  if (x1 <= x0) x1 = x0 + 1;
  if (y1 <= y0) y1 = y0 + 1;
  // The box is cut to the image before the area is computed, so the average covers real pixels
  // only and does not darken at the borders. If nothing is left, a plain bilinear sample is used.
  if (!tile) {
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(width_, x1);
    y1 = std::min(height_, y1);
    if (x1 <= x0 || y1 <= y0) return bilinear(levels_[0], u, v, 0);
  }
  double area = double(x1 - x0) * double(y1 - y0);
  float r[4];
  for (int c = 0; c < 4; ++c) {
    // The sum over the box comes from its four corners, so the cost does not depend on its size.
    // Both strips taken off include the upper-left block, which is therefore added back.
    double s = tableSum(x1, y1, c, tile) - tableSum(x0, y1, c, tile) - tableSum(x1, y0, c, tile) +
               tableSum(x0, y0, c, tile);
    r[c] = float(s / area);
  }
  return AColor(r[0], r[1], r[2], r[3]);
}

AColor BitmapImage::lookupFiltered(float u, float v, float du, float dv, float blur, int tile) const {
  if (empty() || !std::isfinite(u) || !std::isfinite(v)) return AColor(0, 0, 0, 0);
  if (!tile && (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f)) return AColor(0, 0, 0, 0);
  if (tile) {
    u -= std::floor(u);
    v -= std::floor(v);
  }
  if (!std::isfinite(du)) du = 0;
  if (!std::isfinite(dv)) dv = 0;
  // A blur of 0.15 widens the footprint by a factor of 1.3; a negative blur counts as none.
  float widen = 1.0f + 2.0f * std::max(0.0f, blur);
  du = std::fabs(du) * widen;
  dv = std::fabs(dv) * widen;
  if (filterType_ == 2 && !sat_.empty()) return boxAverage(u, v, du, dv, tile);
  if (filterType_ == 1 && levels_.size() > 1) {
    // The wider axis picks the level, which favours blur over aliasing. A footprint of 6 pixels
    // gives log2(6), about 2.58, so levels 2 and 3 are mixed with a weight of about 0.58 on level
    // 3. The return at maxLevel guarantees that level l0 + 1 exists.
    float footprint = std::max(du * float(width_), dv * float(height_));
    if (!(footprint > 1.0f)) return bilinear(levels_[0], u, v, tile);
    float level = std::log2(footprint);
    float maxLevel = float(levels_.size() - 1);
    if (level >= maxLevel) return bilinear(levels_.back(), u, v, tile);
    int l0 = int(level);
    float t = level - float(l0);
    AColor a = bilinear(levels_[size_t(l0)], u, v, tile), b = bilinear(levels_[size_t(l0) + 1], u, v, tile);
    return a * (1.0f - t) + b * t;
  }
  return bilinear(levels_[0], u, v, tile);
}

// ---------------------------------------------------------------------------
// The plug-in

namespace {

class BitmapBufferDesc : public LumoPluginDesc {
 public:
  // The base class is built before params_, so at that point its address may be kept but the list
  // not yet used.
  BitmapBufferDesc() : LumoPluginDesc(&params_) {
    params_.addParamString("file", "", kParamSingle, "The image file");
    params_.addParamInt("filter_type", 1, kParamSingle, "0 - no filtering; 1 - mip-map; 2 - summed-area table");
    params_.addParamFloat("filter_blur", 0.15f, kParamSingle, "Widening of the filter footprint");
    params_.addParamFloat("gamma", 1.0f, kParamSingle, "The colours are raised to 1/gamma at load");
  }
  PluginID getPluginID() override { return BITMAP_BUFFER_ID; }
  Plugin *newPlugin(void *) override { return new (std::nothrow) BitmapBuffer(this); }
  void deletePlugin(Plugin *plugin) override { delete static_cast<BitmapBuffer *>(plugin); }
  int supportsInterface(InterfaceID id) override {
    return sameInterfaceID(id, EXT_BITMAP_BUFFER) || sameInterfaceID(id, EXT_LUMO_PLUGIN) ? 1 : 0;
  }
  const char *getName() override { return "BitmapBuffer"; }

 private:
  LumoParameterListDesc params_;
};

// Built on first use, so it does not depend on the order in which static objects of different
// source files are initialised.
BitmapBufferDesc &bitmapBufferDesc() {
  static BitmapBufferDesc desc;
  return desc;
}

}  // namespace

LumoPluginDesc *getBitmapBufferDesc() { return &bitmapBufferDesc(); }

int registerBitmapBufferType(PluginManager *manager, LumoPluginHost *host) {
  if (!manager) return 0;
  return manager->addSystemPluginDesc(getBitmapBufferDesc(), host) ? 1 : 0;
}

BitmapBuffer::BitmapBuffer(LumoPluginDesc *desc) : LumoPlugin(desc) {
  // The list is given the addresses of these members, and frameBegin() and the filtered lookup
  // read the settings straight from them.
  if (LumoParameterList *list = getParamList()) {
    list->setParamCache("file", &file_);
    list->setParamCache("filter_type", &filterType_);
    list->setParamCache("filter_blur", &filterBlur_);
    list->setParamCache("gamma", &gamma_);
  }
}

BitmapBuffer::~BitmapBuffer() = default;

PluginInterface *BitmapBuffer::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_BITMAP_BUFFER)) return static_cast<BitmapBufferInterface *>(this);
  return LumoPlugin::getInterface(id);
}

// Reloads only when the file name, filter type or gamma differs from the last attempt. A failed
// load counts as an attempt, so it is not retried or warned about each frame, and a file changed
// on disk under the same name is not noticed. The blur is not compared because it is read at each
// lookup.
void BitmapBuffer::frameBegin(LumoRenderer *renderer) {
  LumoPluginInterface::frameBegin(renderer);
  std::string file = file_ ? file_ : "";
  int filter = filterType_ >= 0 && filterType_ <= 2 ? filterType_ : 1;
  if (loadedOnce_ && file == loadedParamFile_ && filter == loadedFilter_ && gamma_ == loadedGamma_) return;
  loadedOnce_ = true;
  loadedParamFile_ = file;
  loadedFilter_ = filter;
  loadedGamma_ = gamma_;
  ProgressCallback *progress = renderer ? renderer->getProgressCallback() : nullptr;
  char path[512];
  // checkAssetPath gets a writable copy, while loadedParamFile_ keeps the name as the parameter
  // gave it, so the comparison on the next frame still holds.
  std::snprintf(path, sizeof path, "%s", file.c_str());
  checkAssetPath(path, int(sizeof path), nullptr);
  std::string error;
  if (!image_.load(path, error)) {
    if (progress) progress->logWarning("[BitmapBuffer] Cannot load bitmap \"%s\": %s\n", path, error.c_str());
    image_.clear();
    return;
  }
  // Gamma comes first because it works on straight colours, and prepare() then multiplies them by
  // alpha and builds the tables from the result.
  image_.applyGamma(gamma_);
  image_.prepare(filter);
}

void BitmapBuffer::getSize(int &width, int &height) {
  width = image_.width();
  height = image_.height();
}

AColor &BitmapBuffer::getColor(AColor &result, const float *uv, int tile) {
  result = uv ? image_.lookup(uv[0], uv[1], tile) : AColor(0, 0, 0, 0);
  return result;
}

AColor &BitmapBuffer::getFilteredColor(AColor &result, const float *uv, const float *filterSize, int tile) {
  if (!uv) {
    result = AColor(0, 0, 0, 0);
    return result;
  }
  // Without a filter size the footprint is zero: the mip-map then reads its full-size level, and
  // the summed-area table averages its smallest box.
  float du = filterSize ? filterSize[0] : 0.0f, dv = filterSize ? filterSize[1] : 0.0f;
  result = image_.lookupFiltered(uv[0], uv[1], du, dv, filterBlur_, tile);
  return result;
}

void BitmapBuffer::getColorBounds(AColor &lower, AColor &upper) {
  lower = image_.lower();
  upper = image_.upper();
}

}  // namespace LmUtils
