// Conversions between host and core values.
#pragma once
#include "lumo/types.h"
#include "rhino/opennurbs.h"

namespace LumoForRhino {

// The core transform of a host transform: axis j is rows 0 to 2 of column j,
// the offset rows 0 to 2 of column 3; the projective row is not used.
void OnXformToTransform(LmUtils::Transform& transform, const ON_Xform& xform);

}  // namespace LumoForRhino
