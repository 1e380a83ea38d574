// Conversions between the renderer's float colours and 8-bit colours of the
// toolkit (colour swatches, the colour picker).
//
// setWxColour and getColorFromWx take any toolkit colour type with
// Set(r, g, b, alpha) and Red(), Green(), Blue() (the toolkit's wxColour), so
// this header needs no toolkit.
#pragma once
#include <cstdint>

#include "lumo/types.h"

namespace TavLumoCore {

// One channel as an 8-bit value: channel x 255 in single precision, rounded
// half up (0.5 gives 128), clamped to 0..255; NaN gives 0.
uint8_t colorChannelToByte(float channel);
// An 8-bit value as a channel: value / 255.
float byteToColorChannel(uint8_t value);

template <class ToolkitColour>
void setWxColour(const LmUtils::Color &color, ToolkitColour &out) {
  out.Set(colorChannelToByte(color.r), colorChannelToByte(color.g), colorChannelToByte(color.b), 255);
}

template <class ToolkitColour>
void getColorFromWx(const ToolkitColour &in, LmUtils::Color &color) {
  color.r = byteToColorChannel(uint8_t(in.Red()));
  color.g = byteToColorChannel(uint8_t(in.Green()));
  color.b = byteToColorChannel(uint8_t(in.Blue()));
}

}  // namespace TavLumoCore
