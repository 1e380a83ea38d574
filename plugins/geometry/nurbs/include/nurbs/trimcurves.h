// Trim curves: the pieces of a trimming region's boundaries, sampled
// adaptively into polylines of the parameter plane.
#pragma once
#include "nurbs/flatness.h"
#include "nurbs/nurbscurve2d.h"
#include "nurbs/predicates.h"

#include <vector>

namespace LmUtils {

// Most samples one piece may get, and the smallest parameter interval (as a
// part of the piece's domain) that is still divided: refinement stops there
// whatever the evaluator says.
constexpr int kTrimMaxSamples = 4096;
constexpr double kTrimSmallestInterval = 1e-9;

// One piece of a boundary: homogeneous control points (x·w, y·w, w), x on
// the surface's second parameter, y on its first; knots (may be empty:
// clamped uniform ones are used) and the degree.
struct TrimCurve {
  std::vector<TrimPoint> cvs;
  std::vector<double> knotVector;
  int degree = 0;

  // Whether the piece can be evaluated: degree 1 to kNurbsMaxDegree, at
  // least degree + 1 control points, no more than n + degree + 1 knots.
  bool isValid() const;
  // Samples the piece: 11 even samples, then passes adding one-third and
  // two-thirds points wherever the evaluator's deviation reaches the
  // tolerance, until a pass adds nothing (or the sample cap or the smallest
  // interval is reached). A straight two-point piece along an edge of the
  // domain becomes a detour one unit outside it. An invalid piece gives an
  // empty polyline (with a warning).
  PointLoop tessellate(double xMin, double yMin, double xMax, double yMax, FlatnessEvaluator &evaluator,
                       double tolerance) const;
};

using TrimCurveChain = std::vector<TrimCurve>;

struct TrimRegion {
  TrimCurveChain outerCurve;
  std::vector<TrimCurveChain> innerCurves;

  PointLoop tessellateOuterCurve(double xMin, double yMin, double xMax, double yMax, FlatnessEvaluator &evaluator,
                                 double tolerance) const;
  PointLoop tessellateInnerCurve(size_t j, double xMin, double yMin, double xMax, double yMax,
                                 FlatnessEvaluator &evaluator, double tolerance) const;
};

// The pieces one after another, each without its first point: a closed
// chain goes round once without repeating its start.
PointLoop tessellateCurveChain(const TrimCurveChain &pieces, double xMin, double yMin, double xMax, double yMax,
                               FlatnessEvaluator &evaluator, double tolerance);

} // namespace LmUtils
