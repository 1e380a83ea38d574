// NURBS surface record, build and the cut by knot insertion.
#include "nurbs/nurbssurface.h"

#include <sdk/sysinfo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace LmUtils {

// Divides without a check: the caller must make sure that w is not zero.
Vector homogeneousToPoint(const HomogeneousPoint &p) {
  return Vector(float(p.x / p.w), float(p.y / p.w), float(p.z / p.w));
}

Vector toVector(double x, double y, double z) { return Vector(float(x), float(y), float(z)); }

// Reports and carries on. The returned 0 lets the caller skip the failed item, as
// buildNurbsSurface does with surplus first-direction knots.
int checkOrFail(bool condition, const char *text) {
  if (condition)
    return 1;
  std::printf("FAIL: %s\n", text ? text : "");
  return 0;
}

// n is a count, not a last index. The n + p + 1 knots stay zero until the caller fills them.
void NurbsCurve3D::size(int n, int p) {
  release();
  lastControlPoint = n - 1;
  lastKnot = n + p;
  degree = p;
  controlPoints.assign(size_t(std::max(n, 0)), HomogeneousPoint{});
  knots.assign(size_t(std::max(n + p + 1, 0)), 0.0);
}

// Leaves the degree and the two last indices as they were; size sets them again.
void NurbsCurve3D::release() {
  controlPoints.clear();
  controlPoints.shrink_to_fit();
  knots.clear();
  knots.shrink_to_fit();
}

// Needs non-decreasing knots. The two end knots are not tested, so t beyond them still gives an
// index from 0 to lastKnot - 1. In 0, 0, 0, 1, 2, 2, 2 (lastKnot 6), t = 1 gives 3 and t = 2 gives
// 5.
int findKnotSpan(const double *knots, int lastKnot, double t) {
  int lo = 0, hi = lastKnot;
  // Bisection: lo ends on the last knot not above t + tolerance.
  while (lo + 1 < hi) {
    int mid = (lo + hi) / 2;
    if (knots[mid] > t + kNurbsKnotTolerance)
      hi = mid;
    else
      lo = mid;
  }
  return lo;
}

// Finds the span k for evaluation and sets s to 1 when t sits on knot k, which saves one blending
// round. The result is moved so that control points k - p to k - s exist.
void evalKnotSpan(const double *K, int m, int p, int n, double t, int &k, int &s) {
  k = findKnotSpan(K, m, t);
  s = (p >= 1 && std::fabs(K[k] - t) < kNurbsKnotTolerance) ? 1 : 0;
  if (k < p) {
    k = p;
    s = 0;
  }
  // For degree 2, n = 3 and knots 0, 0, 0, 1, 2, 2, 2, t = 2 arrives with k = 5 and s = 1, which
  // asks for point 4. Falling back to k = 3 and s = 0 uses points 1 to 3.
  if (k - s > n) {
    k = n;
    s = 0;
  }
}

namespace {

HomogeneousPoint blend(const HomogeneousPoint &a, const HomogeneousPoint &b, double alpha) {
  return {(1 - alpha) * a.x + alpha * b.x, (1 - alpha) * a.y + alpha * b.y, (1 - alpha) * a.z + alpha * b.z,
          (1 - alpha) * a.w + alpha * b.w};
}

} // namespace

// Cuts by inserting t until it has full multiplicity. The rounds of blending form a triangle in T:
// its one edge ends the lower piece, its other edge starts the upper. The outputs must be other
// objects than curve, whose arrays are still read while they are filled; on failure they are left
// untouched.
bool splitCurveAt(const NurbsCurve3D &curve, double t, NurbsCurve3D &lower, NurbsCurve3D &upper) {
  const int p = curve.degree, n = curve.lastControlPoint, m = curve.lastKnot;
  const std::vector<double> &U = curve.knots;
  const std::vector<HomogeneousPoint> &P = curve.controlPoints;
  if (p < 0 || n < p || m != n + p + 1 || U.size() != size_t(m) + 1 || P.size() != size_t(n) + 1)
    return false;
  const int k = findKnotSpan(U.data(), m, t);
  const int s = (std::fabs(U[size_t(k)] - t) < kNurbsKnotTolerance) ? 1 : 0;
  // The span must have its degree + 1 - s control points: t outside the
  // domain, or at a domain end whose knot repeats, has none to cut.
  if (k < p || k - s > n)
    return false;
  // T[j][r], j = 0..p, r = 0..p.
  std::vector<HomogeneousPoint> T(size_t((p + 1) * (p + 1)));
  auto at = [&](int j, int r) -> HomogeneousPoint & { return T[size_t(j * (p + 1) + r)]; };
  for (int j = s; j <= p; ++j)
    at(j, 0) = P[size_t(k - j)];
  for (int r = 1; r <= p - s; ++r)
    for (int i = k - p + r; i <= k - s; ++i) {
      double den = U[size_t(i + p - r + 1)] - U[size_t(i)];
      // Equal knots make an empty span; alpha 0 then avoids a division by zero.
      double alpha = den != 0 ? (t - U[size_t(i)]) / den : 0.0;
      at(k - i, r) = blend(at(k - i + 1, r - 1), at(k - i, r - 1), alpha);
    }
  // k - p + 1 old points plus p - s new ones. Degree 2 with knots 0, 0, 0, 1, 1, 1 and t = 0.25
  // has k = 2 and s = 0, so 1 + 2 = 3 points.
  const int lowerCount = k - s + 1;
  lower.size(lowerCount, p);
  int c = 0;
  for (int i = 0; i <= k - p; ++i)
    lower.controlPoints[size_t(c++)] = P[size_t(i)];
  for (int r = 1; r <= p - s; ++r)
    lower.controlPoints[size_t(c++)] = at(p - r, r);
  c = 0;
  // With s = 1 the old knot k is left out, because the p + 1 copies of t that follow replace it.
  for (int i = 0; i <= k - s; ++i)
    lower.knots[size_t(c++)] = U[size_t(i)];
  for (int i = 0; i <= p; ++i)
    lower.knots[size_t(c++)] = t;

  const int upperCount = n - k + p + 1;
  upper.size(upperCount, p);
  c = 0;
  // Runs backwards so that the point of the last round comes first. The lower piece ends on that
  // same point, so the two pieces meet exactly.
  for (int r = p - s; r >= 1; --r)
    upper.controlPoints[size_t(c++)] = at(s, r);
  for (int i = k - s; i <= n; ++i)
    upper.controlPoints[size_t(c++)] = P[size_t(i)];
  c = 0;
  for (int i = 0; i <= p; ++i)
    upper.knots[size_t(c++)] = t;
  for (int i = k + 1; i <= m; ++i)
    upper.knots[size_t(c++)] = U[size_t(i)];
  return true;
}

// Frees the arrays but keeps degrees and last indices, so those alone do not tell whether the
// surface holds data.
void NurbsSurface::freeData() {
  rows.clear();
  rows.shrink_to_fit();
  uKnots.clear();
  uKnots.shrink_to_fit();
  vKnots.clear();
  vKnots.shrink_to_fit();
}

// Indexes the knots unchecked, so the surface must be built. The domain leaves out the first and
// last degree knots.
void NurbsSurface::getDomain(double &u0, double &u1, double &v0, double &v1) const {
  u0 = uKnots[size_t(uDegree)];
  u1 = uKnots[size_t(uKnotLast - uDegree)];
  v0 = vKnots[size_t(vDegree)];
  v1 = vKnots[size_t(vKnotLast - vDegree)];
}

namespace {

bool knotsValid(const std::vector<double> &knots, int degree, int last, int knotLast) {
  if (degree < 1 || degree > kNurbsMaxDegree || last < degree || knotLast != last + degree + 1 ||
      knots.size() != size_t(knotLast) + 1)
    return false;
  for (size_t i = 0; i < knots.size(); ++i) {
    if (!std::isfinite(knots[i]) || (i > 0 && knots[i] < knots[i - 1]))
      return false;
  }
  // A non-empty domain.
  return knots[size_t(knotLast - degree)] - knots[size_t(degree)] > kNurbsKnotTolerance;
}

} // namespace

bool NurbsSurface::isConsistent() const {
  // With uLast = -1 the sum wraps to 0 and matches an empty net, so the sign test is what refuses
  // it.
  if (rows.size() != size_t(uLast) + 1 || uLast < 0 || vLast < 0)
    return false;
  for (const std::vector<HomogeneousPoint> &row : rows)
    if (row.size() != size_t(vLast) + 1)
      return false;
  return knotsValid(uKnots, uDegree, uLast, uKnotLast) && knotsValid(vKnots, vDegree, vLast, vKnotLast);
}

namespace {

// The cut of one direction; `alongU` picks columns (true) or rows.
bool splitSurface(const NurbsSurface &src, NurbsSurface &lower, NurbsSurface &upper, double t, bool alongU) {
  // The outputs are freed and resized while src is still being read, so all three must be
  // different objects.
  if (!src.isConsistent() || &src == &lower || &src == &upper || &lower == &upper)
    return false;
  double u0, u1, v0, v1;
  src.getDomain(u0, u1, v0, v1);
  const double lo = alongU ? u0 : v0, hi = alongU ? u1 : v1;
  // Written as a negated range test so that a NaN t is refused as well.
  if (!(t >= lo && t <= hi))
    return false;
  const int lines = alongU ? src.vLast + 1 : src.uLast + 1;
  NurbsCurve3D curve, a, b;
  curve.size(alongU ? src.uLast + 1 : src.vLast + 1, alongU ? src.uDegree : src.vDegree);
  curve.knots = alongU ? src.uKnots : src.vKnots;
  for (int j = 0; j < lines; ++j) {
    for (int i = 0; i <= curve.lastControlPoint; ++i)
      curve.controlPoints[size_t(i)] = alongU ? src.rows[size_t(i)][size_t(j)] : src.rows[size_t(j)][size_t(i)];
    // Success depends on knots, counts and t, which are the same for each line, so a failure shows
    // on the first line, before the outputs are touched.
    if (!splitCurveAt(curve, t, a, b))
      return false;
    // Each line is cut into pieces of the same size with the same knots, so the first one settles
    // the layout of both outputs.
    if (j == 0) {
      for (int side = 0; side < 2; ++side) {
        NurbsSurface &out = side == 0 ? lower : upper;
        const NurbsCurve3D &piece = side == 0 ? a : b;
        out.freeData();
        out.uDegree = src.uDegree;
        out.vDegree = src.vDegree;
        out.uLast = alongU ? piece.lastControlPoint : src.uLast;
        out.vLast = alongU ? src.vLast : piece.lastControlPoint;
        out.uKnotLast = out.uLast + out.uDegree + 1;
        out.vKnotLast = out.vLast + out.vDegree + 1;
        out.rows.assign(size_t(out.uLast) + 1, std::vector<HomogeneousPoint>(size_t(out.vLast) + 1));
        (alongU ? out.uKnots : out.vKnots) = piece.knots;
      }
    }
    for (int side = 0; side < 2; ++side) {
      NurbsSurface &out = side == 0 ? lower : upper;
      const NurbsCurve3D &piece = side == 0 ? a : b;
      for (int i = 0; i <= piece.lastControlPoint; ++i)
        (alongU ? out.rows[size_t(i)][size_t(j)] : out.rows[size_t(j)][size_t(i)]) = piece.controlPoints[size_t(i)];
    }
  }
  (alongU ? lower.vKnots : lower.uKnots) = alongU ? src.vKnots : src.uKnots;
  (alongU ? upper.vKnots : upper.uKnots) = alongU ? src.vKnots : src.uKnots;
  return true;
}

// Cuts off what lies outside the domain, so that each end has degree + 1 equal knots. Degree 2
// with knots 0 to 7 has the domain 2 to 5 and becomes 2, 2, 2, 3, 4, 5, 5, 5.
bool clampSurface(const NurbsSurface &source, NurbsSurface &target, bool alongU) {
  if (!source.isConsistent())
    return false;
  const std::vector<double> &K = alongU ? source.uKnots : source.vKnots;
  const int p = alongU ? source.uDegree : source.vDegree;
  const int last = alongU ? source.uKnotLast : source.vKnotLast;
  const double a = K[size_t(p)], b = K[size_t(last - p)];
  // An end whose degree + 1 knots are already equal needs no cut (a cut
  // there would index past the control points).
  const bool clampedStart = K[0] == a;
  const bool clampedEnd = K[size_t(last)] == b;
  // Working on a copy lets source and target be the same object, as in buildNurbsSurface.
  NurbsSurface work = source, lower, upper;
  if (!clampedStart) {
    if (!splitSurface(work, lower, upper, a, alongU))
      return false;
    work = std::move(upper);
  }
  if (!clampedEnd) {
    if (!splitSurface(work, lower, upper, b, alongU))
      return false;
    work = std::move(lower);
  }
  target = std::move(work);
  return true;
}

} // namespace

bool NurbsSurface::splitU(NurbsSurface &lower, NurbsSurface &upper, double t) const {
  return splitSurface(*this, lower, upper, t, true);
}

bool NurbsSurface::splitV(NurbsSurface &lower, NurbsSurface &upper, double t) const {
  return splitSurface(*this, lower, upper, t, false);
}

bool NurbsSurface::clampU(const NurbsSurface &source, NurbsSurface &target) {
  return clampSurface(source, target, true);
}

bool NurbsSurface::clampV(const NurbsSurface &source, NurbsSurface &target) {
  return clampSurface(source, target, false);
}

// The non-uniform form repeats its end knots: count 5 and degree 2 give 0, 0, 0, 1, 2, 3, 3, 3,
// while uniform gives 0 to 7.
std::vector<double> defaultKnots(int count, int degree, bool uniform) {
  std::vector<double> k(size_t(std::max(count + degree + 1, 0)));
  for (int i = 0; i < int(k.size()); ++i) {
    if (uniform)
      k[size_t(i)] = i;
    else
      k[size_t(i)] = i <= degree ? 0.0 : (i < count ? double(i - degree) : double(count - degree));
  }
  return k;
}

namespace {

bool refuse(const char *why) {
  debugPrintf("[buildNurbsSurface] - warning: NURBS surface refused: %s\n", why);
  return false;
}

bool finiteVector(const Vector &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

// Empties surface first and assembles the new one in a local, moved out at the very end, so a
// refusal leaves surface empty rather than half built.
bool buildNurbsSurface(const NurbsSurfaceInput &in, NurbsSurface &surface) {
  surface.freeData();
  surface.uLast = surface.vLast = surface.uKnotLast = surface.vKnotLast = 0;
  surface.uDegree = surface.vDegree = 0;
  const size_t nU = in.cvs.size();
  if (nU == 0 || in.cvs[0].empty())
    return refuse("empty control net");
  const size_t nV = in.cvs[0].size();
  if (in.weights.size() != nU)
    return refuse("weight rows do not match control point rows");
  for (size_t i = 0; i < nU; ++i) {
    if (in.cvs[i].size() != nV || in.weights[i].size() != nV)
      return refuse("rows of different lengths");
    for (size_t j = 0; j < nV; ++j) {
      if (!finiteVector(in.cvs[i][j]) || !std::isfinite(in.weights[i][j]))
        return refuse("control point or weight not finite");
      if (!(in.weights[i][j] > 0))
        return refuse("weight not positive");
    }
  }
  if (in.uDegree < 1 || in.vDegree < 1 || in.uDegree > kNurbsMaxDegree || in.vDegree > kNurbsMaxDegree)
    return refuse("degree out of range");
  if (nU < size_t(in.uDegree) + 1 || nV < size_t(in.vDegree) + 1)
    return refuse("fewer control points than degree + 1");
  // Keeps the later conversions to int, and the sums with the degree, in range.
  if (nU > 1000000 || nV > 1000000)
    return refuse("control net too large");
  for (const std::vector<double> *list : {&in.uKnots, &in.vKnots})
    for (double k : *list)
      if (!std::isfinite(k))
        return refuse("knot not finite");

  NurbsSurface s;
  s.uDegree = in.uDegree;
  s.vDegree = in.vDegree;
  s.uLast = int(nU) - 1;
  s.vLast = int(nV) - 1;
  s.uKnotLast = int(nU) + s.uDegree;
  s.vKnotLast = int(nV) + s.vDegree;
  // Direction type 0 gets repeated end knots. Other types start uniform, and type 1 is clamped
  // further down.
  s.uKnots = defaultKnots(int(nU), s.uDegree, in.uDirectionType != 0);
  s.vKnots = defaultKnots(int(nV), s.vDegree, in.vDirectionType != 0);
  // Given knots replace the defaults; values past the array are reported
  // and ignored.
  for (size_t i = 0; i < in.uKnots.size(); ++i)
    if (checkOrFail(i <= size_t(s.uKnotLast), ""))
      s.uKnots[i] = in.uKnots[i];
  if (in.vKnots.size() > size_t(s.vKnotLast) + 1)
    debugPrintf("[buildNurbsSurface] - warning: %zu second-direction knots ignored\n",
                in.vKnots.size() - size_t(s.vKnotLast) - 1);
  // A list that is too short replaces just the leading defaults. If the mix then decreases,
  // isConsistent refuses it below.
  for (size_t i = 0; i < in.vKnots.size() && i <= size_t(s.vKnotLast); ++i)
    s.vKnots[i] = in.vKnots[i];

  s.rows.assign(nU, std::vector<HomogeneousPoint>(nV));
  for (size_t i = 0; i < nU; ++i)
    for (size_t j = 0; j < nV; ++j) {
      const Vector &P = in.cvs[i][j];
      long double x = (long double)in.c0.x * P.x + (long double)in.c1.x * P.y + (long double)in.c2.x * P.z + in.offset.x;
      long double y = (long double)in.c0.y * P.x + (long double)in.c1.y * P.y + (long double)in.c2.y * P.z + in.offset.y;
      long double z = (long double)in.c0.z * P.x + (long double)in.c1.z * P.y + (long double)in.c2.z * P.z + in.offset.z;
      const double w = in.weights[i][j];
      // Coordinates are stored multiplied by their weight, the form that blend needs: (2, 4, 6)
      // with weight 0.5 becomes (1, 2, 3, 0.5).
      s.rows[i][j] = {double(x * w), double(y * w), double(z * w), w};
    }
  if (!s.isConsistent())
    return refuse("knots decrease or leave an empty domain");
  // Must follow the consistency check, since clamping changes the knots and control points of s in
  // place.
  if (in.uDirectionType == 1 && !NurbsSurface::clampU(s, s))
    return refuse("first direction cannot be clamped");
  if (in.vDirectionType == 1 && !NurbsSurface::clampV(s, s))
    return refuse("second direction cannot be clamped");
  surface = std::move(s);
  return true;
}

} // namespace LmUtils
