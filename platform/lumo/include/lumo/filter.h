// The image filter: the reconstruction kernel with which the core weights
// image samples into pixels. A filter plug-in installs one into the sequence
// data's imageFilter slot in setupSequence; the kernel stays valid until the
// plug-in is deleted and is called from every render thread at once.
#pragma once

namespace LmUtils {

class ImageFilter {
 public:
  explicit ImageFilter(float r = 0.5f) : radius(r) {}
  virtual ~ImageFilter() = default;
  // Pixels: no sample farther than this from a pixel centre is weighted.
  virtual float getRadius() { return radius; }
  // The weight of a sample at offset (x, y) pixels from the centre of the
  // pixel being filtered; may be negative; 0 outside the kernel's support.
  virtual double getWeight(double x, double y) = 0;

  float radius;
};

// The core's kernel when the filter is off or none is installed: weight 1
// inside the pixel's own square (-0.5 <= x, y < 0.5), 0 elsewhere.
class PixelBoxFilter : public ImageFilter {
 public:
  PixelBoxFilter() : ImageFilter(0.5f) {}
  double getWeight(double x, double y) override { return (x >= -0.5 && x < 0.5 && y >= -0.5 && y < 0.5) ? 1.0 : 0.0; }
};

}  // namespace LmUtils
