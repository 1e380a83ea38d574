/*
 * Holds a rational curve in the parameter plane and evaluates it by repeated blending of
 * neighbouring control points. setup must succeed before getDomain or evalPoint, which index the
 * arrays unchecked; a refused setup leaves the curve empty. Evaluated points keep their weight, so
 * x and y still have to be divided by w.
 */
#include "nurbs/nurbscurve2d.h"

#include "nurbs/nurbssurface.h"

#include <algorithm>
#include <cmath>

namespace LmUtils {

void NurbsCurve2D::release() {
  controlPoints.clear();
  controlPoints.shrink_to_fit();
  knots.clear();
  knots.shrink_to_fit();
  lastControlPoint = lastKnot = degree = 0;
}

bool NurbsCurve2D::setup(int p, int n, bool uniform) {
  release();
  if (p < 1 || p > kNurbsMaxDegree || n < p + 1)
    return false;
  degree = p;
  lastControlPoint = n - 1;
  lastKnot = n + p;
  controlPoints.assign(size_t(n), TrimPoint{});
  knots = defaultKnots(n, p, uniform);
  return true;
}

void NurbsCurve2D::getDomain(double &t0, double &t1) const {
  t0 = knots[size_t(degree)];
  t1 = knots[size_t(lastKnot - degree)];
}

bool nearlyEqual(double a, double b) {
  const double d = a - b;
  return d > -kNurbsKnotTolerance && d < kNurbsKnotTolerance;
}

TrimPoint NurbsCurve2D::evalPoint(double t) const {
  const double eps = kNurbsKnotTolerance;
  const int p = degree, last = lastControlPoint;
  // A NaN t fails this comparison too and gives the first control point.
  if (!(t - eps >= knots[0]))
    return controlPoints[0];
  if (knots[size_t(lastKnot)] - eps < t)
    return controlPoints[size_t(last)];
  int k, s;
  evalKnotSpan(knots.data(), lastKnot, p, last, t, k, s);
  TrimPoint T[kNurbsMaxDegree + 1];
  for (int j = s; j <= p; ++j)
    T[j] = controlPoints[size_t(k - j)];
  // j rises as i falls, so T[j + 1] still holds the previous round's point when T[j] is
  // overwritten. Degree 1 with knots 0, 0, 1, 1 and t = 0.25 gives 0.75 P0 + 0.25 P1.
  for (int r = 1; r <= p - s; ++r)
    for (int i = k - s; i >= k - p + r; --i) {
      const int j = k - i;
      const double den = knots[size_t(i + p + 1 - r)] - knots[size_t(i)];
      const double a = den != 0 ? (t - knots[size_t(i)]) / den : 0.0;
      const TrimPoint &hi = T[j + 1], &lo = T[j];
      T[j] = {float((1 - a) * hi.x + a * lo.x), float((1 - a) * hi.y + a * lo.y), float((1 - a) * hi.w + a * lo.w)};
    }
  return T[s];
}

} // namespace LmUtils
