// The working trim curve: a NURBS curve of homogeneous parameter-space
// points (x·w, y·w, w), x on the surface's second direction, y on its first.
#pragma once
#include <vector>

namespace LmUtils {

struct TrimPoint {
  float x = 0, y = 0, w = 0;
};

struct NurbsCurve2D {
  std::vector<TrimPoint> controlPoints;
  int lastControlPoint = 0;
  int lastKnot = 0;
  int degree = 0;
  std::vector<double> knots;

  // Sizes the curve for `count` control points (left zero) of `degree` and
  // fills a default knot vector of count + degree + 1 knots: uniform
  // (knot i = i) or clamped (degree + 1 zeros, steps of 1, degree + 1 copies
  // of count - degree). A degree below 1 or fewer than degree + 1 points
  // make no curve: the answer is false and the curve is left empty.
  bool setup(int degree, int count, bool uniform);
  void release();
};

} // namespace LmUtils
