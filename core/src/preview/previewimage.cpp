// The preview picture in memory and the image adapter of a preview.
#include "core/preview/previewimage.h"

#include <algorithm>

#include "core/fileutils.h"

namespace TavLumoCore {

// ---------------------------------------------------------------------------
// PreviewRGBPicture

PreviewRGBPicture::PreviewRGBPicture(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), pixels_(size_t(width_) * size_t(height_) * 3, 0) {}

bool PreviewRGBPicture::save(const std::wstring &, int) { return false; }

// ---------------------------------------------------------------------------
// GenericOutputImage

namespace {

// Times 255, truncated towards zero, kept to 0..255; not a number gives 0.
unsigned char toPictureByte(float v) {
  const float scaled = v * 255.0f;
  // Negated on purpose: NaN fails each comparison, so it lands here and not in the cast below.
  if (!(scaled > 0.0f)) return 0;
  // Must precede the cast, as converting a float beyond the range of unsigned char is undefined.
  // Below it the fraction is dropped: 0.5 becomes 127.5 and then 127.
  if (scaled >= 255.0f) return 255;
  return static_cast<unsigned char>(scaled);
}

}  // namespace

GenericOutputImage::~GenericOutputImage() = default;

void GenericOutputImage::setFlag(int32_t value) { flag = value; }

int32_t GenericOutputImage::getFlag() { return flag; }

void GenericOutputImage::clearPixel(int x, int y) { setPixel(x, y, LmUtils::Color(0.0f)); }

void GenericOutputImage::setPixel(int x, int y, const LmUtils::Color &color) {
  if (!pixels || x < 0 || y < 0 || x >= width || y >= height) return;
  // Rows follow each other without padding, three bytes to a pixel: with width 4, pixel (1, 2)
  // starts at byte (2 * 4 + 1) * 3 = 27. The casts make the product size_t, so it cannot overflow
  // int.
  unsigned char *p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 3;
  p[0] = toPictureByte(color.r);
  p[1] = toPictureByte(color.g);
  p[2] = toPictureByte(color.b);
}

void GenericOutputImage::refreshAll() {
  if (window) window->repaintAll();
}

void GenericOutputImage::refreshRect(int x0, int y0, int x1, int y1) {
  if (!window) return;
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  // Both corners belong to the rectangle, hence the + 1: x from 2 to 5 is 4 pixels wide. After the
  // swaps above each size is at least 1.
  window->repaintRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// Both pointers are borrowed, and size and pixel address are copied from the picture. Bind again
// if the picture's buffer changes, and bind null before it goes away.
void GenericOutputImage::setImage(PreviewPicture *bound, PreviewRepaintTarget *target) {
  std::lock_guard<std::mutex> guard(lock);
  picture = bound;
  window = target;
  if (picture) {
    width = picture->getWidth();
    height = picture->getHeight();
    pixels = picture->getData();
  } else {
    // With no picture, setPixel drops each write and a fill loop bounded by this size visits
    // nothing.
    width = height = -1;
    pixels = nullptr;
  }
}

int GenericOutputImage::getWidth() { return width; }

int GenericOutputImage::getHeight() { return height; }

bool GenericOutputImage::saveImage(const std::wstring &path, int type) {
  if (!picture) return false;
  return picture->save(replaceForbiddenFileChars(path), type);
}

}  // namespace TavLumoCore
