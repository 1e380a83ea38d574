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
  // The colour the mapping scales linear render values by (a renderer that
  // shows its own image, like the real-time engine, multiplies its results
  // by it). Base: (1, 1, 1).
  virtual void getColorMultiplier(Color &mult) { mult = Color(1.0f, 1.0f, 1.0f); }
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
  // `cameraMultiplier` is the colour the render's camera multiplies every
  // sample by (exposure, white balance).
  void configure(const LumoParams &params, const LumoFrameData &frame,
                 const Color &cameraMultiplier = Color(1.0f, 1.0f, 1.0f));

  Color *map(Color &result, const Color &color, double x, double y, int flag) override;
  int affectsBackground() override { return affectBackground; }
  // The camera's multiplier times the mapping's multiplier of dark colours:
  // what the core's image is of a linear value near black (exactly so for
  // the linear mapping with equal dark and bright multipliers, gamma 1).
  void getColorMultiplier(Color &mult) override { mult = colorMultiplier; }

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
  Color colorMultiplier{1.0f, 1.0f, 1.0f};
};

}  // namespace LmUtils
