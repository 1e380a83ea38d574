// The curves of the remap texture: a list of knots sorted by position, each
// with a value (or a texture giving the value at the shading point) and the
// interpolation towards the next knot. A curve is rebuilt from three list
// parameters (positions, values, types) at every frame begin and read by all
// render threads until the next one.
#pragma once
#include <vector>

#include "lumo/context.h"
#include "lumo/params.h"
#include "lumo/types.h"

namespace LmUtils {

struct RemapKnot {
  float position = 0;
  TextureFloatInterface *floatTex = nullptr;  // float curves; null: floatValue
  float floatValue = 0;
  TextureInterface *colorTex = nullptr;  // the colour curve; null: colorValue
  AColor colorValue;
  // The segment from this knot to the next: 0 holds the value, 2 and 3
  // blend by a cosine, any other value linearly.
  int type = 0;
};

class RemapCurve {
 public:
  enum Kind { kFloat, kColor };

  // Rebuilds the knots from the three parameters at `time` (any may be
  // null). The curve takes the shortest of the three lists; a parameter
  // holding a single value, not a list, gives no knots. A values entry that
  // refers to a plug-in takes that plug-in's texture of the curve's kind
  // (none when it offers none); a plain entry keeps its value.
  void build(Kind kind, LumoPluginParameter *positions, LumoPluginParameter *values, LumoPluginParameter *types,
             double time);

  // The curve at x: the first knot's value at or below the first position,
  // the last knot's above the last, else the segment's interpolation. An
  // empty float curve gives 0, an empty colour curve (0, 0, 0, 1).
  float evalFloat(float x, LumoContext &rc) const;
  AColor evalColor(float x, LumoContext &rc) const;

  // Widens [lower, upper] by the bounds of every knot texture (knots with
  // stored values take no part).
  void widenFloatBounds(float &lower, float &upper) const;
  void widenColorBounds(AColor &lower, AColor &upper) const;

  const std::vector<RemapKnot> &knots() const { return knots_; }

 private:
  // The index of the first knot whose position is not below x (the knot
  // count when x lies above every position; 0 for a NaN x).
  int segmentEnd(float x) const;
  std::vector<RemapKnot> knots_;
};

}  // namespace LmUtils
