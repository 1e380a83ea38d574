// Lookups of the bitmap textures through a bitmap buffer that may be
// missing (no bitmap connected): transparent black then, in the colours
// and in the bounds alike.
#pragma once
#include "lumo/bitmapbuffer.h"
#include "lumo/types.h"

namespace LmUtils {

inline AColor bitmapColor(BitmapBufferInterface *buffer, float u, float v, int tile) {
  AColor result(0, 0, 0, 0);
  if (!buffer) return result;
  const float uv[2] = {u, v};
  return buffer->getColor(result, uv, tile);
}

// Averaged over the footprint (du, dv) of the first two filter components.
inline AColor bitmapFilteredColor(BitmapBufferInterface *buffer, float u, float v, const Vector &filter, int tile) {
  AColor result(0, 0, 0, 0);
  if (!buffer) return result;
  const float uv[2] = {u, v}, size[2] = {filter.x, filter.y};
  return buffer->getFilteredColor(result, uv, size, tile);
}

inline void bitmapBounds(BitmapBufferInterface *buffer, AColor &lower, AColor &upper) {
  lower = upper = AColor(0, 0, 0, 0);
  if (buffer) buffer->getColorBounds(lower, upper);
}

}  // namespace LmUtils
