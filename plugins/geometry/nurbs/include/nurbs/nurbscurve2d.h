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
  // The parameter domain: knots[degree] to knots[lastKnot - degree].
  void getDomain(double &t0, double &t1) const;
  // The homogeneous curve point at t (de Boor on X, Y, W; each step in
  // double precision, stored in single). Below the first knot (or t not a
  // number) the first control point, past the last knot the last one.
  // Needs a set-up curve.
  TrimPoint evalPoint(double t) const;
};

// a - b strictly within (-1e-12, 1e-12); false for a difference that is
// not a number.
bool nearlyEqual(double a, double b);

} // namespace LmUtils
