/*
 * Estimates how many pixels the point m strays from the line through a and b as the camera sees
 * it, so flatness can be judged by size on screen. The trim evaluator first lifts its three
 * homogeneous parameter points onto the surface, then hands them to the wrapped evaluator. Both
 * answer 0 for input they cannot measure.
 */
#include "nurbs/flatness.h"

#include <algorithm>
#include <cmath>

namespace LmUtils {

double ProjectedPixelLengthEvaluator::evaluate(const Vector *a, const Vector *b, const Vector *m) {
  using real = long double;
  const real d[3] = {real(b->x) - a->x, real(b->y) - a->y, real(b->z) - a->z};
  const real L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  real q[3];
  // A shorter chord gives no reliable direction, so its midpoint stands in for the foot of the
  // perpendicular.
  if (L >= real(1e-6f)) {
    const real Lf = real(float(L));
    const real e[3] = {d[0] / Lf, d[1] / Lf, d[2] / Lf};
    const real t = (real(m->x) - a->x) * e[0] + (real(m->y) - a->y) * e[1] + (real(m->z) - a->z) * e[2];
    q[0] = a->x + t * e[0];
    q[1] = a->y + t * e[1];
    q[2] = a->z + t * e[2];
  } else {
    q[0] = (real(a->x) + b->x) * 0.5L;
    q[1] = (real(a->y) + b->y) * 0.5L;
    q[2] = (real(a->z) + b->z) * 0.5L;
  }
  const Vector &c = view_->cameraPosition;
  const real D = std::sqrt((m->x - q[0]) * (m->x - q[0]) + (m->y - q[1]) * (m->y - q[1]) + (m->z - q[2]) * (m->z - q[2]));
  const real R = std::sqrt((q[0] - c.x) * (q[0] - c.x) + (q[1] - c.y) * (q[1] - c.y) + (q[2] - c.z) * (q[2] - c.z));
  // Treats D as perpendicular to the sight line R: D = R gives an angle of pi/4, which is 500
  // pixels for a width of 1000 and a field of view of pi/2.
  const real hyp = std::sqrt(R * R + D * D);
  // A camera on the foot point with no deviation is flat; rounding must not
  // push the cosine past 1.
  if (!(hyp > 0) || !(view_->fieldOfView > 0))
    return 0.0;
  const real angle = std::acos(std::min(real(1), std::max(real(-1), R / hyp)));
  const double result = double(real(view_->imageWidth) * (angle / real(view_->fieldOfView)));
  return std::isfinite(result) ? result : 0.0;
}

double TrimsFlatnessEvaluator::evaluate(const Vector *a, const Vector *b, const Vector *m) {
  if (!surface_.built())
    return 0.0;
  Vector onSurface[3];
  const Vector *in[3] = {a, b, m};
  for (int i = 0; i < 3; ++i) {
    const double w = in[i]->z;
    if (w == 0 || !std::isfinite(w) || !std::isfinite(in[i]->x) || !std::isfinite(in[i]->y))
      return 0.0;
    // Trim x runs along v and y along u, hence the swapped arguments.
    const HomogeneousPoint p = NurbsSurface::evalPoint(surface_, in[i]->y / w, in[i]->x / w);
    if (!(p.w != 0))
      return 0.0;
    onSurface[i] = homogeneousToPoint(p);
  }
  return double(float(wrapped_.evaluate(&onSurface[0], &onSurface[1], &onSurface[2])));
}

} // namespace LmUtils
