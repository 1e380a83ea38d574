/*
 * Converts colour channels between floats and bytes; the byte is clamped and halves round up, so
 * 0.5 gives 127.5, then 128.
 */
#include "core/colorutils.h"

#include <cmath>

namespace TavLumoCore {

uint8_t colorChannelToByte(float channel) {
  const float v = channel * 255.0f;
  if (!(v > 0.0f)) return 0;  // negative, zero and NaN
  float whole = std::floor(v);
  if (v - whole >= 0.5f) whole += 1.0f;
  return whole >= 255.0f ? uint8_t(255) : uint8_t(whole);
}

float byteToColorChannel(uint8_t value) { return float(value) / 255.0f; }

}  // namespace TavLumoCore
