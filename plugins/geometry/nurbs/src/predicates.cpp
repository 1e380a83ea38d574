/*
 * Tests how points, segments and loops lie in the parameter plane, with near-zero results judged
 * against kPlaneTolerance. The side tests take a cross product and reduce it through toleranceSign
 * to -1, 0 or 1, so nearly collinear points count as collinear. pointInLoop combines the other
 * tests: it looks for the point on the outline first, then counts the edges that a long ray
 * crosses.
 */
#include "nurbs/predicates.h"

#include <cmath>

namespace LmUtils {

namespace {

double crossOf(const ParamPoint &o, const ParamPoint &a, const ParamPoint &b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

double dist2(const ParamPoint &a, const ParamPoint &b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

} // namespace

int toleranceSign(double c) {
  if (c > -kPlaneTolerance && c < kPlaneTolerance)
    return 0;
  return c < 0 ? -1 : 1;
}

int orientation2D(const ParamPoint &p, const ParamPoint &q, const ParamPoint &r) {
  return toleranceSign(crossOf(p, q, r));
}

bool pointOnSegment(const ParamPoint &p, const ParamPoint &q, const ParamPoint &r) {
  if (!(std::fabs(crossOf(p, q, r)) < kPlaneTolerance))
    return false;
  const double len2 = dist2(p, q);
  // Both distances must fall short of the full length by the tolerance, so the end points
  // themselves do not count; pointInLoop tests corners separately for that reason.
  return dist2(p, r) + kPlaneTolerance < len2 && dist2(q, r) + kPlaneTolerance < len2;
}

bool vertexCrossingTest(const ParamPoint &A, const ParamPoint &B, const ParamPoint &C, const ParamPoint &D,
                        const ParamPoint &E) {
  // cross(A - B, X - B) and cross(C - A, X - A).
  const int s = toleranceSign(crossOf(B, A, C));
  const int sD = toleranceSign(crossOf(B, A, D)), sE = toleranceSign(crossOf(B, A, E));
  const int tD = toleranceSign(crossOf(A, C, D)), tE = toleranceSign(crossOf(A, C, E));
  // A point is inside the corner at A when it lies on C's side of line AB and on B's side of line
  // AC.
  const bool inD = sD == s && tD == s, inE = sE == s && tE == s;
  return inD != inE;
}

bool lineIntersection2D(const ParamPoint &A, const ParamPoint &B, const ParamPoint &C, const ParamPoint &D,
                        ParamPoint &out) {
  const double den = (B.y - A.y) * (D.x - C.x) - (D.y - C.y) * (B.x - A.x);
  if (den > -kPlaneTolerance && den < kPlaneTolerance)
    return false;
  const double num = (D.x - C.x) * (C.y - A.y) - (C.x - A.x) * (D.y - C.y);
  // num / den is the position along AB and is not limited to 0..1, so the crossing may lie beyond
  // either segment.
  out.x = A.x + ((B.x - A.x) * num) / den;
  out.y = A.y + ((B.y - A.y) * num) / den;
  return true;
}

bool segmentsCross(const ParamPoint &A, const ParamPoint &B, const ParamPoint &C, const ParamPoint &D) {
  const int s1 = orientation2D(A, B, C), s2 = orientation2D(A, B, D);
  const int s3 = orientation2D(C, D, A), s4 = orientation2D(C, D, B);
  // Both products must be negative, so segments that merely touch or are collinear give 0 and do
  // not cross.
  return s1 * s2 < 0 && s3 * s4 < 0;
}

bool pointInLoop(const PointLoop &loop, const ParamPoint &P) {
  const size_t n = loop.size();
  if (n == 0)
    return false;
  const ParamPoint F{P.x + 12341341.12345, P.y + 13343434.14541};
  int count = 0;
  for (size_t i = 0; i < n; ++i) {
    const ParamPoint &V = loop[i], &W = loop[(i + 1) % n];
    if (pointsCoincide(P, V) || pointOnSegment(V, W, P))
      return true;
    if (segmentsCross(V, W, P, F))
      ++count;
  }
  return count % 2 == 1;
}

double polygonArea2(const PointLoop &loop) {
  const size_t n = loop.size();
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const ParamPoint &a = loop[i], &b = loop[(i + 1) % n];
    // Counter-clockwise loops come out positive: the unit square from (0,0) over (1,0) sums to 2,
    // twice its area.
    sum += (b.x + a.x) * (b.y - a.y);
  }
  return sum;
}

bool pointsCoincide(const ParamPoint &a, const ParamPoint &b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx > -kPlaneTolerance && dx < kPlaneTolerance && dy > -kPlaneTolerance && dy < kPlaneTolerance;
}

} // namespace LmUtils
