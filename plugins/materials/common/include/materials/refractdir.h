// The refracted direction of a ray crossing a surface, shared by the glass
// BRDFs and the Fresnel texture so that both bend rays the same way.
#pragma once
#include <cmath>

#include "lumo/types.h"

namespace LmUtils {

// The direction of the unit ray direction d after crossing the surface with
// the unit normal n, for the index of refraction eta of the side n points
// away from (relative to the side it points into). The ray leaves when
// d . n >= 0 (the sine of its new angle is s x eta), else it enters (s /
// eta). tir is set to 1 when a leaving ray is totally reflected (the result
// is then the mirror direction of d about n), else 0. A ray along the normal
// (|n x d|^2 below 1e-6) goes straight on; an entering ray whose sine would
// exceed 1 (possible only with eta below 1) bends to the sine 0.95.
inline void computeRefractDir(Vector &result, const Vector &d, const Vector &n, float eta, int &tir) {
  tir = 0;
  const Vector c = cross(n, d);
  const float s2 = c.lengthSqr();
  if (s2 < 1e-6f) {
    result = d;
    return;
  }
  const float s = std::sqrt(s2);
  const bool leaving = dot(d, n) >= 0.0f;
  float r = leaving ? s * eta : s / eta;
  const Vector t = cross(c, n) / s;
  if (r > 1.0f) {
    if (leaving) {
      tir = 1;
      result = d - n * (2.0f * dot(d, n));
      return;
    }
    r = 0.95f;
  }
  float k = std::sqrt(1.0f - r * r);
  if (!leaving) k = -k;
  result = normalize(t * r + n * k);
}

}  // namespace LmUtils
