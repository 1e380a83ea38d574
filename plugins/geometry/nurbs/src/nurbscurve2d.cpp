#include "nurbs/nurbscurve2d.h"

#include "nurbs/nurbssurface.h"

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

} // namespace LmUtils
