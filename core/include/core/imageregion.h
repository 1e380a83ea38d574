// Integer rectangle of an image: the view and render regions of a render view.
#pragma once
#include <cstdint>

namespace TavLumoCore {

// x0, y0, x1, y1 with the width and height they span and two further
// integers. A stored region keeps only its first four values; reading one
// back sets width = x1 - x0, height = y1 - y0 and the further two to 0.
struct ImageRegion {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t reserved0 = 0;
  int32_t reserved1 = 0;

  bool operator==(const ImageRegion &o) const {
    return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1 && width == o.width && height == o.height &&
           reserved0 == o.reserved0 && reserved1 == o.reserved1;
  }
  bool operator!=(const ImageRegion &o) const { return !(*this == o); }
};

}  // namespace TavLumoCore
