// Conversions between host and core values.
#pragma once
#include "lumo/types.h"
#include "rhino/opennurbs.h"

namespace LumoForRhino {

// The core transform of a host transform: axis j is rows 0 to 2 of column j,
// the offset rows 0 to 2 of column 3; the projective row is not used.
void OnXformToTransform(LmUtils::Transform& transform, const ON_Xform& xform);

// Sets the host colour from the core colour's fractions (0 to 1 per channel).
void ColorToOnColor(const LmUtils::Color& color, ON_Color& onColor);

// The longest text ON_wStringToON_String converts, in characters and in
// bytes of its narrow form.
constexpr int kMaxNarrowTextLength = 2047;

// The narrow form (UTF-8) of a wide host text. An empty source answers true
// and leaves the target unchanged. A source above kMaxNarrowTextLength
// characters, a character without a narrow form or a narrow form above
// kMaxNarrowTextLength bytes answers false and leaves the target unchanged.
bool ON_wStringToON_String(const ON_wString& source, ON_String& target);

}  // namespace LumoForRhino
