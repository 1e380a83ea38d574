// Colour mapping: how the rendered (linear) colours become the colours of the
// output image. The core makes one ColorMapper per render from the colour
// mapping words of the parameter block and the frame's dark and bright
// multipliers and hands it to fragments and colour channels.
#pragma once

#include "lumo/types.h"

namespace LmUtils {

struct LumoParams;
class LumoFrameData;

class ColorMapper {
 public:
  virtual ~ColorMapper() = default;
  // Maps `color` (a pixel at image position x, y) into `result` and answers
  // &result; `flag` is 0.
  virtual Color *map(Color &result, const Color &color, double x, double y, int flag) = 0;
  // Non-zero when the background seen through transparent samples is mapped
  // too.
  virtual int affectsBackground() = 0;
};

// Colour-mapping types (the type word of the parameter block).
enum ColorMappingType {
  COLOR_MAPPING_LINEAR = 0,
  COLOR_MAPPING_EXPONENTIAL = 1,
  COLOR_MAPPING_HSV_EXPONENTIAL = 2,
  COLOR_MAPPING_INTENSITY_EXPONENTIAL = 3,
  COLOR_MAPPING_GAMMA = 4,
  COLOR_MAPPING_INTENSITY_GAMMA = 5,
  COLOR_MAPPING_REINHARD = 6,
};

// The core's colour mapper (docs/image.md, "Colour mapping", gives the formulas).
class DefaultColorMapper : public ColorMapper {
 public:
  DefaultColorMapper() = default;
  // Takes type, gamma, clamp, sub-pixel and background switches from the
  // parameter block and the multipliers from the frame data.
  void configure(const LumoParams &params, const LumoFrameData &frame);

  Color *map(Color &result, const Color &color, double x, double y, int flag) override;
  int affectsBackground() override { return affectBackground; }

  // The mapping of one colour (no clamp).
  Color mapColor(const Color &c) const;

  int type = COLOR_MAPPING_LINEAR;
  float darkMult = 1.0f;
  float brightMult = 1.0f;
  float gamma = 1.0f;  // output gamma; values <= 0 count as 1
  int clampOutput = 0;
  float clampLevel = 1.0f;
  int subpixel = 0;  // map every sample before filtering
  int affectBackground = 1;
};

}  // namespace LmUtils
