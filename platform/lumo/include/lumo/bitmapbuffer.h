// Bitmaps: the bitmap-buffer interface (EXT_BITMAP_BUFFER) that bitmap
// textures and the measured BRDF read, and the core's plug-in type
// "BitmapBuffer" that loads an image file for them.
//
// Coordinates: u runs from the left edge (0) to the right edge (1) of the
// image, v from the bottom edge (0) to the top edge (1); pixel centres sit at
// half-pixel positions and lookups interpolate bilinearly between them.
// With the tile flag the image repeats in both directions; without it a
// point outside [0, 1] x [0, 1] answers transparent black (0, 0, 0, 0) and
// points inside clamp at the border pixels.
//
// Filtered lookups average the image over the footprint (du, dv) (the
// texture's extent in u and v) widened by the blur: the footprint in pixels
// is max(|du| width, |dv| height) x (1 + 2 blur). Filter type 0 takes a
// plain bilinear lookup, 1 a mip-map lookup (trilinear between the two
// levels of the footprint), 2 the box average over the footprint's
// rectangle from a summed-area table.
//
// Colours: the file's values (integer files scaled to [0, 1], float files
// as stored; grey files give red = green = blue); red, green and blue are
// raised to 1 / gamma at load, so gamma 1 keeps them and 1 / 2.2 linearises
// an sRGB-like file; alpha is kept (1 for files without alpha). Lookups
// answer red, green and blue multiplied by alpha (the textures lay a colour
// over a base as base x (1 - alpha) + colour): straight-alpha files (PNG,
// Targa, TIFF with unassociated alpha, ...) are multiplied at load, gamma
// acting on the straight colour; files that store the product (OpenEXR, SGI,
// Softimage PIC, TIFF with associated alpha) are divided by alpha before the
// gamma and multiplied again. TIFF files are turned to their stated
// orientation.
//
// Files: PNG, JPEG, TIFF, OpenEXR, Radiance HDR, BMP, SGI, Softimage PIC,
// PSD, GIF and DDS, recognised by their content, and Targa by its extension
// (or trailer); the first image of a file is read. A file is refused with a
// message when it is truncated or corrupt (a decoder's report of data ending
// early counts), larger than 65536 pixels a side or 2^28 pixels, or smaller
// than its declared size can be in its format.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lumo/lumoplugin.h"
#include "lumo/types.h"

class PluginManager;

namespace LmUtils {

constexpr InterfaceID EXT_BITMAP_BUFFER = 0x0000000077780003ull;
// Type id of the core's "BitmapBuffer" plug-in type.
constexpr PluginID BITMAP_BUFFER_ID = 0x00000000777472EDull;

class BitmapBufferInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_BITMAP_BUFFER; }
  const char *getInterfaceName() override { return "EXT_BITMAP_BUFFER"; }
  // The image size in pixels (0, 0 without an image).
  virtual void getSize(int &width, int &height) = 0;
  // The colour at (uv[0], uv[1]); answers `result`.
  virtual AColor &getColor(AColor &result, const float *uv, int tile) = 0;
  // The colour averaged over the footprint (filterSize[0], filterSize[1]).
  virtual AColor &getFilteredColor(AColor &result, const float *uv, const float *filterSize, int tile) = 0;
  // The lowest and highest value of each channel over the image.
  virtual void getColorBounds(AColor &lower, AColor &upper) = 0;
};

// A loaded image with its filter tables. Read-only once prepared, so any
// number of threads may look it up.
class BitmapImage {
 public:
  // Loads an image file; false with a message when it cannot.
  bool load(const char *path, std::string &error);
  // Takes width x height pixels of RGBA floats (straight alpha), top row
  // first.
  void setPixels(int width, int height, const float *rgba);
  // Raises red, green and blue to 1 / gamma (nothing for gamma 1 or a
  // gamma that is not positive, or after prepare).
  void applyGamma(float gamma);
  // Multiplies the colours by alpha (once), then builds the tables of the
  // filter type (0, 1 or 2) and the colour bounds.
  void prepare(int filterType);
  void clear();

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  AColor lookup(float u, float v, int tile) const;
  AColor lookupFiltered(float u, float v, float du, float dv, float blur, int tile) const;
  AColor lower() const { return lower_; }
  AColor upper() const { return upper_; }
  // The stored pixel (x from the left, y from the top).
  AColor pixel(int x, int y) const;

 private:
  struct Level {
    int w = 0, h = 0;
    std::vector<float> rgba;
  };
  AColor bilinear(const Level &l, float u, float v, int tile) const;
  AColor boxAverage(float u, float v, float du, float dv, int tile) const;
  double tableSum(int x, int y, int c, int tile) const;

  int width_ = 0, height_ = 0;
  int filterType_ = 0;
  bool premultiplied_ = false;
  std::vector<Level> levels_;   // levels_[0]: the image
  std::vector<double> sat_;     // (w + 1) x (h + 1) x 4 sums of type 2
  AColor lower_, upper_;
};

// The core's bitmap plug-in: parameters "file" (string), "filter_type"
// (int, 1), "filter_blur" (float, 0.15), "gamma" (float, 1). The file is
// (re)loaded at frameBegin when a parameter changed; a file that cannot be
// loaded is reported as a warning and leaves an empty image (every lookup
// transparent black).
class BitmapBuffer : public LumoPlugin, public BitmapBufferInterface {
 public:
  explicit BitmapBuffer(LumoPluginDesc *desc);
  ~BitmapBuffer() override;

  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }

  void frameBegin(LumoRenderer *renderer) override;

  void getSize(int &width, int &height) override;
  AColor &getColor(AColor &result, const float *uv, int tile) override;
  AColor &getFilteredColor(AColor &result, const float *uv, const float *filterSize, int tile) override;
  void getColorBounds(AColor &lower, AColor &upper) override;

  const BitmapImage &image() const { return image_; }

 private:
  const char *file_ = nullptr;
  int filterType_ = 1;
  float filterBlur_ = 0.15f;
  float gamma_ = 1.0f;
  BitmapImage image_;
  std::string loadedParamFile_;
  int loadedFilter_ = -1;
  float loadedGamma_ = 0.0f;
  bool loadedOnce_ = false;
};

// The descriptor of "BitmapBuffer", and its registration as a system type
// of a plug-in manager (the render driver does it with the built-in types).
LumoPluginDesc *getBitmapBufferDesc();
int registerBitmapBufferType(PluginManager *manager, LumoPluginHost *host);

}  // namespace LmUtils
