// The cosine of the falloff angle shared by the falloff textures: the angle
// between the shading normal and the direction back towards the viewer.
#pragma once
#include "lumo/context.h"

namespace LmUtils {

// N . V in single precision, V = -(the ray's unit direction): 1 where the
// surface faces the viewer, 0 at a silhouette, negative where the surface
// is seen from behind its normal.
inline float falloffCosine(const LumoContext &rc) { return -dot(rc.N, rc.unitDir); }

}  // namespace LmUtils
