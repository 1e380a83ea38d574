/*
 * Turns trim curves into loops of points in the parameter plane. A piece is checked first, then
 * either replaced by a short detour or sampled and refined until the evaluator finds no point at
 * or above the tolerance, or a limit is reached. The pieces of a chain are joined into one loop,
 * in the same way for outer and inner curves.
 */
#include "nurbs/trimcurves.h"

#include "nurbs/nurbssurface.h"

#include <sdk/sysinfo.h>

#include <cmath>

namespace LmUtils {

bool TrimCurve::isValid() const {
  const size_t n = cvs.size();
  // More knots than n + degree + 1 are refused because tessellate copies them by index into the
  // curve's knots. Fewer are accepted; the remaining knots then keep what setup gave them.
  return degree >= 1 && degree <= kNurbsMaxDegree && n >= size_t(degree) + 1 &&
         knotVector.size() <= n + size_t(degree) + 1;
}

namespace {

struct Sample {
  double t;
  TrimPoint point;
};

Vector asVector(const TrimPoint &p) { return Vector(p.x, p.y, p.w); }

} // namespace

PointLoop TrimCurve::tessellate(double xMin, double yMin, double xMax, double yMax, FlatnessEvaluator &evaluator,
                                double tolerance) const {
  PointLoop out;
  if (!isValid()) {
    debugPrintf("[TrimCurve::tessellate] - warning: trim curve piece dropped (degree %d, %zu points, %zu knots)\n",
                degree, cvs.size(), knotVector.size());
    return out;
  }
  // A straight piece along an edge of the domain: a detour outside it.
  if (degree == 1 && cvs.size() == 2) {
    const TrimPoint &a = cvs[0], &b = cvs[1];
    double dx = 0, dy = 0;
    if (nearlyEqual(a.x, xMin) && nearlyEqual(b.x, xMin))
      dx = -1;
    if (nearlyEqual(a.x, xMax) && nearlyEqual(b.x, xMax))
      dx = 1;
    if (nearlyEqual(a.y, yMin) && nearlyEqual(b.y, yMin))
      dy = -1;
    if (nearlyEqual(a.y, yMax) && nearlyEqual(b.y, yMax))
      dy = 1;
    if (dx != 0 || dy != 0) {
      // The detour steps one unit outwards and back. With xMin = 0, a piece from (0, 0.2) to (0,
      // 0.8) becomes (0, 0.2), (-1, 0.2), (-1, 0.8), (0, 0.8), so the loop does not run along the
      // border of the domain.
      out.push_back({a.x, a.y});
      out.push_back({a.x + dx, a.y + dy});
      out.push_back({b.x + dx, b.y + dy});
      out.push_back({b.x, b.y});
      return out;
    }
  }
  NurbsCurve2D curve;
  curve.setup(degree, int(cvs.size()), false);
  curve.controlPoints = cvs;
  for (size_t i = 0; i < knotVector.size(); ++i)
    curve.knots[i] = knotVector[i];
  double t0, t1;
  curve.getDomain(t0, t1);
  std::vector<Sample> samples, next;
  // Eleven even samples come first, so that a bend between the two ends is not missed when they
  // happen to lie close together.
  for (int i = 0; i <= 10; ++i) {
    const double t = t0 + (i / 10.0) * (t1 - t0);
    samples.push_back({t, curve.evalPoint(t)});
  }
  const double smallest = std::fabs(t1 - t0) * kTrimSmallestInterval;
  bool done = false;
  while (!done) {
    done = true;
    next.clear();
    next.push_back(samples[0]);
    for (size_t i = 0; i + 1 < samples.size(); ++i) {
      // next holds the i + 1 samples carried over plus those added in this pass. With 11 samples,
      // i = 3 and 5 entries in next, one was added, and room for two more makes 14 to compare with
      // the cap.
      const Sample &A = samples[i], &B = samples[i + 1];
      // Refinement ends at the cap and below the smallest interval.
      if (samples.size() + (next.size() - i - 1) + 2 <= size_t(kTrimMaxSamples) && B.t - A.t > smallest) {
        const double ta = (B.t - A.t) * 0.3333333333333333 + A.t;
        const double tb = B.t - (B.t - A.t) * 0.3333333333333333;
        const Sample m1{ta, curve.evalPoint(ta)}, m2{tb, curve.evalPoint(tb)};
        const Vector a = asVector(A.point), b = asVector(B.point), v1 = asVector(m1.point), v2 = asVector(m2.point);
        const double d1 = evaluator.evaluate(&a, &b, &v1);
        const double d2 = evaluator.evaluate(&a, &b, &v2);
        // Each third point is judged and kept on its own. Any addition forces another pass, which
        // tests the new, shorter intervals.
        if (d1 >= tolerance) {
          next.push_back(m1);
          done = false;
        }
        if (d2 >= tolerance) {
          next.push_back(m2);
          done = false;
        }
      }
      next.push_back(B);
    }
    samples.swap(next);
  }
  out.reserve(samples.size());
  for (const Sample &s : samples)
    out.push_back({double(s.point.x) / double(s.point.w), double(s.point.y) / double(s.point.w)});
  return out;
}

PointLoop tessellateCurveChain(const TrimCurveChain &pieces, double xMin, double yMin, double xMax, double yMax,
                               FlatnessEvaluator &evaluator, double tolerance) {
  PointLoop result;
  for (const TrimCurve &piece : pieces) {
    const PointLoop q = piece.tessellate(xMin, yMin, xMax, yMax, evaluator, tolerance);
    // The first point is skipped because it repeats the end of the piece before, and for the first
    // piece the end of the last. Four straight pieces of two points each give four corners. The
    // chain must therefore be closed and in order; a dropped piece adds nothing.
    if (q.size() >= 2)
      result.insert(result.end(), q.begin() + 1, q.end());
  }
  return result;
}

PointLoop TrimRegion::tessellateOuterCurve(double xMin, double yMin, double xMax, double yMax,
                                           FlatnessEvaluator &evaluator, double tolerance) const {
  return tessellateCurveChain(outerCurve, xMin, yMin, xMax, yMax, evaluator, tolerance);
}

PointLoop TrimRegion::tessellateInnerCurve(size_t j, double xMin, double yMin, double xMax, double yMax,
                                           FlatnessEvaluator &evaluator, double tolerance) const {
  if (j >= innerCurves.size())
    return PointLoop();
  return tessellateCurveChain(innerCurves[j], xMin, yMin, xMax, yMax, evaluator, tolerance);
}

} // namespace LmUtils
