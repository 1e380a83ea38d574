// Hue, saturation and value of RGB colours, for the textures that remap or
// perturb them.
#pragma once
#include <cmath>

#include "lumo/types.h"

namespace LmUtils {

// HSV of an RGB colour: v the largest channel, s = (largest - smallest) /
// largest, h in degrees [0, 360) from the largest channel. Black has hue -1
// and saturation 0; a grey (all channels equal, not 0) has no hue and
// takes `greyHue`.
inline void rgbToHsv(const Color &c, float greyHue, float &h, float &s, float &v) {
  const float mx = std::fmax(c.r, std::fmax(c.g, c.b)), mn = std::fmin(c.r, std::fmin(c.g, c.b));
  const float d = mx - mn;
  v = mx;
  if (mx == 0.0f) {
    h = -1.0f;
    s = 0.0f;
    return;
  }
  s = d / mx;
  if (d == 0.0f) {
    h = greyHue;
    return;
  }
  if (c.r == mx)
    h = (c.g - c.b) / d;
  else if (c.g == mx)
    h = 2.0f + (c.b - c.r) / d;
  else
    h = 4.0f + (c.r - c.g) / d;
  h *= 60.0f;
  if (h < 0.0f) h += 360.0f;
}

// The RGB of saturation s and value v at the hue sector x6 = hue / 60:
// sector floor(x6) blended by x6 - floor(x6); a sector outside 0 .. 4
// (5, 6 and beyond, negative) takes the last one.
inline Color hsvToRgb(float x6, float s, float v) {
  if (s == 0.0f) return Color(v, v, v);
  const float sector = std::floor(x6);
  const float f = x6 - sector;
  const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  const int i = sector >= 0.0f && sector < 5.0f ? int(sector) : 5;
  switch (i) {
    case 0: return Color(v, t, p);
    case 1: return Color(q, v, p);
    case 2: return Color(p, v, t);
    case 3: return Color(p, q, v);
    case 4: return Color(t, p, v);
    default: return Color(v, p, q);
  }
}

}  // namespace LmUtils
