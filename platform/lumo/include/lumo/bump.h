// Bump vectors: the vector b that tilts a normal N into N' = N + N x b
// (rescaled to the length of N), as the bump samplers and bumped materials
// apply it.
#pragma once
#include "lumo/context.h"
#include "lumo/types.h"

namespace LmUtils {

class TextureInterface;
class TextureFloatInterface;

// The bump vector between a normal n and a target direction t:
// (n x t) / |n . t| for the unit vectors of n and t (|n . t| at least
// 1e-3). Tilting n by -getBumpVector(n, t) turns it onto t (for n . t > 0);
// getBumpVector(-n, t) = -getBumpVector(n, t). Zero for a zero n or t.
Vector getBumpVector(const Vector &n, const Vector &t);

// The bump vector of a height texture at the context's hit: N x grad h,
// with grad h the gradient of the height in the tangent plane, found by
// evaluating the texture at the shading point moved by the pixel's
// footprint (dPdx, dPdy; a small tangent frame when they are degenerate).
// Tilting the shading normal N by m x getAutoBump(rc, tex) gives the normal
// of the surface displaced by m x height. The height of a colour texture is
// the mean of its red, green and blue. The context is as before on return.
Vector getAutoBump(LumoContext &rc, TextureInterface *texture);
Vector getAutoBump(LumoContext &rc, TextureFloatInterface *texture);

// Tilts the normal n by b: n + n x b rescaled to |n| (n unchanged when the
// result is shorter than 1e-6).
Vector perturbNormal(const Vector &n, const Vector &b);

}  // namespace LmUtils
