// The core's colour mapping.
#include "lumo/colormap.h"

#include <algorithm>
#include <cmath>

#include "lumo/framedata.h"
#include "lumo/sequenceparams.h"

namespace LmUtils {

namespace {

// The multiplier of a value: the dark multiplier at 0, the bright one from 1
// on, linear in between.
inline float multiplier(float v, float dark, float bright) {
  // With dark 1 and bright 3, a value of 0.5 gives 2, and a value of 4 is held at 3.
  const float s = v <= 0.0f ? 0.0f : (v >= 1.0f ? 1.0f : v);
  return dark + (bright - dark) * s;
}

// Zero and negative values pass unchanged, since pow of a negative base with a fractional exponent
// is not a number.
inline float powSafe(float v, float e) { return v > 0.0f ? std::pow(v, e) : v; }

// Compresses positive values towards 1, for example 1 to about 0.632, and passes the others
// through.
inline float expMap(float v) { return v > 0.0f ? 1.0f - std::exp(-v) : v; }

}  // namespace

void DefaultColorMapper::configure(const LumoParams &params, const LumoFrameData &frame,
                                   const Color &cameraMultiplier) {
  type = params.colorMapping.type;
  gamma = params.colorMapping.gamma;
  clampOutput = params.colorMapping.clamp_output;
  clampLevel = params.colorMapping.clamp_level;
  subpixel = params.colorMapping.subpixel_mapping;
  affectBackground = params.colorMapping.affect_background;
  darkMult = frame.darkMult;
  brightMult = frame.brightMult;
  // Uses the darkMult copied from the frame just above, so it has to come after that assignment.
  colorMultiplier = cameraMultiplier * darkMult;
}

Color DefaultColorMapper::mapColor(const Color &c) const {
  // A gamma of zero or less counts as 1, which keeps the division below valid.
  const float g = gamma > 0.0f ? gamma : 1.0f;
  const float invGamma = 1.0f / g;
  Color r = c;
  // Set by the modes that apply gamma themselves, so that the common step at the end does not
  // apply it twice.
  bool gammaDone = false;
  switch (type) {
    // An unknown type is mapped linearly.
    default:
    case COLOR_MAPPING_LINEAR:
      for (int i = 0; i < 3; ++i) r[i] = c[i] * multiplier(c[i], darkMult, brightMult);
      break;
    case COLOR_MAPPING_EXPONENTIAL:
      for (int i = 0; i < 3; ++i) r[i] = expMap(c[i] * multiplier(c[i], darkMult, brightMult));
      break;
    // Scales the whole colour by one factor, which keeps the ratios of its components. With both
    // multipliers 1, (2, 1, 0) has v = 2 and a factor of about 0.432, giving (0.865, 0.432, 0). A
    // v of zero or less would break the division, so the colour then stays as it is.
    case COLOR_MAPPING_HSV_EXPONENTIAL: {
      const float v = c.maxComponent();
      if (v > 0.0f) r = c * (expMap(v * multiplier(v, darkMult, brightMult)) / v);
      break;
    }
    case COLOR_MAPPING_INTENSITY_EXPONENTIAL: {
      const float v = c.intensity();
      if (v > 0.0f) r = c * (expMap(v * multiplier(v, darkMult, brightMult)) / v);
      break;
    }
    case COLOR_MAPPING_GAMMA:
      for (int i = 0; i < 3; ++i) r[i] = powSafe(c[i] * multiplier(c[i], darkMult, brightMult), invGamma);
      gammaDone = true;
      break;
    // With both multipliers 1 and gamma 2, an intensity of 0.25 maps to 0.5, so each component is
    // doubled.
    case COLOR_MAPPING_INTENSITY_GAMMA: {
      const float v = c.intensity();
      if (v > 0.0f) r = c * (powSafe(v * multiplier(v, darkMult, brightMult), invGamma) / v);
      gammaDone = true;
      break;
    }
    // Here brightMult serves as the burn value, held to 0..1, and not as a multiplier. Burn 1
    // leaves plain scaling by darkMult; burn 0 with darkMult 1 halves a colour of intensity 1.
    case COLOR_MAPPING_REINHARD: {
      const float burn = std::min(std::max(brightMult, 0.0f), 1.0f);
      const float l = c.intensity() * darkMult;
      const float s = darkMult * (burn + (1.0f - burn) / (1.0f + (l > 0.0f ? l : 0.0f)));
      r = c * s;
      break;
    }
  }
  if (!gammaDone && g != 1.0f)
    for (int i = 0; i < 3; ++i) r[i] = powSafe(r[i], invGamma);
  return r;
}

// The mapped colour is complete before result is assigned, so both arguments may be the same
// object. Clamping limits each component from above only; negative values stay.
Color *DefaultColorMapper::map(Color &result, const Color &color, double, double, int) {
  result = mapColor(color);
  if (clampOutput)
    for (int i = 0; i < 3; ++i)
      if (result[i] > clampLevel) result[i] = clampLevel;
  return &result;
}

}  // namespace LmUtils
