// Points and loops of the parameter plane and the predicates on them. All
// share one tolerance, 1e-12, applied to raw cross products and squared
// lengths. x is the surface's second parameter (v), y its first (u); loops
// are closed implicitly (the last point joins the first) and kept clockwise
// (negative polygonArea2).
#pragma once
#include <cstddef>
#include <vector>

namespace LmUtils {

struct ParamPoint {
  double x = 0, y = 0;
};

using PointLoop = std::vector<ParamPoint>;

constexpr double kPlaneTolerance = 1e-12;

// 0 inside the open band (-1e-12, 1e-12), else the sign of c.
int toleranceSign(double c);
// Sign of (q - p) x (r - p): +1 left turn, -1 right turn, 0 collinear.
int orientation2D(const ParamPoint &p, const ParamPoint &q, const ParamPoint &r);
// r strictly between p and q on the segment (ends excluded).
bool pointOnSegment(const ParamPoint &p, const ParamPoint &q, const ParamPoint &r);
// At a vertex A shared by two outlines (neighbours B, C on one, D, E on the
// other): whether exactly one of D and E lies in the corner B-A-C.
bool vertexCrossingTest(const ParamPoint &A, const ParamPoint &B, const ParamPoint &C, const ParamPoint &D,
                        const ParamPoint &E);
// Intersection of the lines AB and CD; false (out untouched) when parallel.
bool lineIntersection2D(const ParamPoint &A, const ParamPoint &B, const ParamPoint &C, const ParamPoint &D,
                        ParamPoint &out);
// A proper crossing of the segments AB and CD.
bool segmentsCross(const ParamPoint &A, const ParamPoint &B, const ParamPoint &C, const ParamPoint &D);
// P inside the loop or on it.
bool pointInLoop(const PointLoop &loop, const ParamPoint &P);
// Twice the signed area: positive counter-clockwise.
double polygonArea2(const PointLoop &loop);
bool pointsCoincide(const ParamPoint &a, const ParamPoint &b);

} // namespace LmUtils
