// The picture of a preview and the adapter the preview's image output writes
// through. A preview render does not use the frame buffer: its finished
// pixels go straight into the picture of the preview panel, which is asked to
// repaint the finished areas.
//
// The picture and the repaint target are interfaces: PreviewRGBPicture keeps
// the pixels in memory (headless previews, tests); the toolkit's panel binds
// its own image and window.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lumo/types.h"

namespace TavLumoCore {

// A picture of packed RGB bytes (3 a pixel: red, green, blue), rows from top
// to bottom, width x 3 bytes a row.
class PreviewPicture {
 public:
  virtual ~PreviewPicture() = default;
  virtual int getWidth() const = 0;
  virtual int getHeight() const = 0;
  // The first byte of the top row; null for a picture without pixels.
  virtual unsigned char *getData() = 0;
  // Writes the picture under `path` in the image file type `type` (the
  // toolkit's image type codes); false when it cannot be written.
  virtual bool save(const std::wstring &path, int type) = 0;
};

// Receives the repaint requests of a preview. They come from the render
// threads: a window passes them on to its UI thread.
class PreviewRepaintTarget {
 public:
  virtual ~PreviewRepaintTarget() = default;
  // Repaints the whole picture, erasing the background.
  virtual void repaintAll() = 0;
  // Repaints the rectangle from (x, y), width x height, without erasing.
  virtual void repaintRect(int x, int y, int width, int height) = 0;
};

// A picture in memory, black at construction. It has no image encoder:
// save answers false (the toolkit's picture writes files).
class PreviewRGBPicture : public PreviewPicture {
 public:
  // A negative size is taken as 0.
  PreviewRGBPicture(int width, int height);
  int getWidth() const override { return width_; }
  int getHeight() const override { return height_; }
  unsigned char *getData() override { return pixels_.empty() ? nullptr : pixels_.data(); }
  bool save(const std::wstring &path, int type) override;

  // The bytes of pixel (x, y): red, green, blue. The pixel must lie inside.
  const unsigned char *pixel(int x, int y) const { return &pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 3]; }

 private:
  int width_;
  int height_;
  std::vector<unsigned char> pixels_;
};

// The adapter the preview's image output writes through: pixel writes into
// the bound picture and repaint requests to the bound target. Pixel writes
// take no lock (render threads write different pixels); binding takes the
// image's lock and happens before a render starts.
class GenericOutputImage {
 public:
  GenericOutputImage() = default;
  GenericOutputImage(const GenericOutputImage &) = delete;
  GenericOutputImage &operator=(const GenericOutputImage &) = delete;

  virtual ~GenericOutputImage();
  // A word for the image's owner; the preview classes neither set nor read it.
  virtual void setFlag(int32_t value);
  virtual int32_t getFlag();
  // setPixel with black.
  virtual void clearPixel(int x, int y);
  // Each component times 255, truncated towards zero and kept to 0..255; a
  // component that is not a number is written as 0. No gamma, no colour
  // mapping. Ignored without a picture or outside it.
  virtual void setPixel(int x, int y, const LmUtils::Color &color);
  // With a repaint target: repaints the whole picture, erasing the background.
  virtual void refreshAll();
  // With a repaint target: repaints, without erasing, the rectangle whose
  // opposite corners (both included) are (x0, y0) and (x1, y1), in either
  // order.
  virtual void refreshRect(int x0, int y0, int x1, int y1);
  // Binds the picture and the repaint target (neither owned; either may be
  // null) and takes the picture's size and pixel bytes.
  virtual void setImage(PreviewPicture *picture, PreviewRepaintTarget *window);
  // The bound size, or -1 without a picture.
  virtual int getWidth();
  virtual int getHeight();
  // False without a picture; otherwise the picture saved under the path
  // whose name part has every character that file names may not contain
  // replaced by '_'.
  virtual bool saveImage(const std::wstring &path, int type);

 private:
  unsigned char *pixels = nullptr;
  PreviewPicture *picture = nullptr;
  std::mutex lock;
  int width = -1;
  int height = -1;
  PreviewRepaintTarget *window = nullptr;
  int32_t flag = 0;
};

}  // namespace TavLumoCore
