// Evaluation of NURBS surfaces through their evaluation record.
#include "nurbs/surfaceevaluator.h"

#include <algorithm>
#include <cmath>

namespace LmUtils {

namespace {

// de Boor in place on T[s..p] (T[j] = P[k - j] on entry); answers T[s] at
// level p - s.
HomogeneousPoint deBoor(HomogeneousPoint *T, const double *K, int p, int k, int s, double t) {
  for (int r = 1; r <= p - s; ++r)
    for (int i = k - s; i >= k - p + r; --i) {
      // As i falls, j rises, so T[j + 1] still holds the previous level when T[j] is overwritten.
      // With p = 2 and s = 0, round 1 updates T[0] and T[1], and round 2 only T[0]. With s equal
      // to p no round runs and T[s] is returned as loaded.
      const int j = k - i;
      const double den = K[i + p - r + 1] - K[i];
      // Over an empty knot span the weight is 0, which keeps the point hi and avoids a division by
      // zero.
      const double a = den != 0 ? (t - K[i]) / den : 0.0;
      const HomogeneousPoint &hi = T[j + 1], &lo = T[j];
      T[j] = {(1 - a) * hi.x + a * lo.x, (1 - a) * hi.y + a * lo.y, (1 - a) * hi.z + a * lo.z,
              (1 - a) * hi.w + a * lo.w};
    }
  return T[s];
}

} // namespace

HomogeneousPoint evalCurvePoint(const NurbsCurve3D &c, double t) {
  const double *K = c.knots.data();
  const int m = c.lastKnot, p = c.degree, n = c.lastControlPoint;
  // At or beyond either end the end control point is the answer, which matches a curve whose end
  // knots repeat degree + 1 times. It also keeps such parameters out of the span search. The
  // result stays homogeneous; the caller divides by w.
  if (t - kNurbsKnotTolerance < K[0])
    return c.controlPoints[0];
  if (K[m] - kNurbsKnotTolerance < t)
    return c.controlPoints[size_t(n)];
  int k, s;
  evalKnotSpan(K, m, p, n, t, k, s);
  // The buffer has a fixed size, so the degree must not exceed kNurbsMaxDegree.
  HomogeneousPoint T[kNurbsMaxDegree + 1];
  for (int j = s; j <= p; ++j)
    T[j] = c.controlPoints[size_t(k - j)];
  return deBoor(T, K, p, k, s, t);
}

void derivativeCurve(const NurbsCurve3D &c, NurbsCurve3D &out) {
  const int p = c.degree, n = c.lastControlPoint;
  // The derivative has one control point and one degree less. Four points of degree 3 with 8 knots
  // become three points of degree 2 with 6 knots, which is why the first and last knots are
  // dropped below.
  out.size(n, p - 1);
  for (int i = 0; i < n; ++i) {
    const double den = c.knots[size_t(i + p + 1)] - c.knots[size_t(i + 1)];
    // Over a zero knot span the derivative point has no support: 0.
    const double f = den != 0 ? p / den : 0.0;
    // The differences include w, so this is the derivative of the homogeneous curve; tangentsAt
    // turns it into a derivative in space.
    const HomogeneousPoint &a = c.controlPoints[size_t(i)], &b = c.controlPoints[size_t(i + 1)];
    out.controlPoints[size_t(i)] = {f * (b.x - a.x), f * (b.y - a.y), f * (b.z - a.z), f * (b.w - a.w)};
  }
  for (int i = 1; i < c.lastKnot; ++i)
    out.knots[size_t(i - 1)] = c.knots[size_t(i)];
}

HomogeneousPoint NetEvaluator::evalCurve(int i) const {
  const std::vector<NurbsCurve3D> &array = curves == Curves::Rows                ? owner->rowCurves
                                           : curves == Curves::ColumnDerivatives ? owner->columnDerivativeCurves
                                                                                 : owner->rowDerivativeCurves;
  // innerParameter must be set before the call, as the static eval functions of NurbsSurface do.
  return evalCurvePoint(array[size_t(i)], innerParameter);
}

HomogeneousPoint NetEvaluator::evalOuter(double t) const {
  const double *K = knots.data();
  if (t - kNurbsKnotTolerance < K[0])
    return evalCurve(0);
  if (K[lastKnot] - kNurbsKnotTolerance < t)
    return evalCurve(lastIndex);
  int k, s;
  evalKnotSpan(K, lastKnot, degree, lastIndex, t, k, s);
  HomogeneousPoint T[kNurbsMaxDegree + 1];
  // The same scheme as evalCurvePoint, except that each control point is itself a curve evaluated
  // at innerParameter. Only the degree + 1 - s curves that influence t are evaluated.
  for (int j = s; j <= degree; ++j)
    T[j] = evalCurve(k - j);
  return deBoor(T, K, degree, k, s, t);
}

SurfaceEvaluator::SurfaceEvaluator() { linkNets(); }

SurfaceEvaluator::SurfaceEvaluator(const SurfaceEvaluator &o)
    : rowCurves(o.rowCurves), pointNet(o.pointNet), rowDerivativeCurves(o.rowDerivativeCurves),
      columnDerivativeCurves(o.columnDerivativeCurves), uDerivativeNet(o.uDerivativeNet),
      vDerivativeNet(o.vDerivativeNet) {
  // The copied nets still carry the owner pointer of o. Without relinking they would read the
  // curves of the other record, and dangle once it is gone.
  linkNets();
}

SurfaceEvaluator &SurfaceEvaluator::operator=(const SurfaceEvaluator &o) {
  if (this != &o) {
    rowCurves = o.rowCurves;
    pointNet = o.pointNet;
    rowDerivativeCurves = o.rowDerivativeCurves;
    columnDerivativeCurves = o.columnDerivativeCurves;
    uDerivativeNet = o.uDerivativeNet;
    vDerivativeNet = o.vDerivativeNet;
    linkNets();
  }
  return *this;
}

void SurfaceEvaluator::linkNets() {
  pointNet.owner = uDerivativeNet.owner = vDerivativeNet.owner = this;
  pointNet.curves = NetEvaluator::Curves::Rows;
  uDerivativeNet.curves = NetEvaluator::Curves::ColumnDerivatives;
  vDerivativeNet.curves = NetEvaluator::Curves::RowDerivatives;
}

namespace {

void setNet(NetEvaluator &net, int degree, int last, const std::vector<double> &knots) {
  net.degree = degree;
  net.lastIndex = last;
  // Degree 3 with last index 3 gives last knot index 7, that is 8 knots.
  net.lastKnot = degree + last + 1;
  net.knots = knots;
}

} // namespace

void NurbsSurface::buildEvaluator(SurfaceEvaluator &e) const {
  e.rowCurves.clear();
  e.rowDerivativeCurves.clear();
  e.columnDerivativeCurves.clear();
  // Only a consistent surface gets an evaluator; an empty record evaluates
  // nothing (built() is false).
  if (!isConsistent())
    return;
  // Points are blended over u from the row curves, each of which runs in v.
  setNet(e.pointNet, uDegree, uLast, uKnots);
  e.rowCurves.resize(size_t(uLast) + 1);
  e.rowDerivativeCurves.resize(size_t(uLast) + 1);
  for (int i = 0; i <= uLast; ++i) {
    NurbsCurve3D &c = e.rowCurves[size_t(i)];
    c.size(vLast + 1, vDegree);
    c.controlPoints = rows[size_t(i)];
    c.knots = vKnots;
    derivativeCurve(c, e.rowDerivativeCurves[size_t(i)]);
  }
  e.columnDerivativeCurves.resize(size_t(vLast) + 1);
  // One column curve is reused for every j: its knots stay the same and only the control points
  // are replaced before each derivative is taken.
  NurbsCurve3D column;
  column.size(uLast + 1, uDegree);
  column.knots = uKnots;
  for (int j = 0; j <= vLast; ++j) {
    for (int i = 0; i <= uLast; ++i)
      column.controlPoints[size_t(i)] = rows[size_t(i)][size_t(j)];
    derivativeCurve(column, e.columnDerivativeCurves[size_t(j)]);
  }
  // The net for the u derivative runs the other way round: its curves are columns already
  // differentiated in u, so the outer blend goes over v and needs the v knots.
  setNet(e.uDerivativeNet, vDegree, vLast, vKnots);
  setNet(e.vDerivativeNet, uDegree, uLast, uKnots);
}

HomogeneousPoint NurbsSurface::evalPoint(SurfaceEvaluator &e, double u, double v) {
  // The inner parameter is stored in the record, so even a plain evaluation changes e, and one
  // record must not serve two threads at once.
  e.pointNet.innerParameter = v;
  return e.pointNet.evalOuter(u);
}

HomogeneousPoint NurbsSurface::evalDerivativeU(SurfaceEvaluator &e, double u, double v) {
  // u and v swap roles here, because the column derivative curves take u as their own parameter.
  e.uDerivativeNet.innerParameter = u;
  return e.uDerivativeNet.evalOuter(v);
}

HomogeneousPoint NurbsSurface::evalDerivativeV(SurfaceEvaluator &e, double u, double v) {
  e.vDerivativeNet.innerParameter = v;
  return e.vDerivativeNet.evalOuter(u);
}

namespace {

struct Tangents {
  double su[3], sv[3], n[3], len;
  // Whether the cross product is too small against the tangents to give a
  // direction (a pole, a collapsed edge, parallel tangents).
  bool degenerate() const {
    const double scale = su[0] * su[0] + su[1] * su[1] + su[2] * su[2] + sv[0] * sv[0] + sv[1] * sv[1] + sv[2] * sv[2];
    // len and scale both grow with the square of the tangent lengths, so the test does not depend
    // on the size of the model. Tangents (1,0,0) and (0,2,0) give len 2 against scale 5 and pass;
    // a zero tangent gives len 0 and fails. The negated comparison also catches NaN.
    return !(len > 1e-9 * scale) || !std::isfinite(len);
  }
};

Tangents tangentsAt(SurfaceEvaluator &e, double u, double v) {
  const HomogeneousPoint du = NurbsSurface::evalDerivativeU(e, u, v);
  const HomogeneousPoint q = NurbsSurface::evalPoint(e, u, v);
  const HomogeneousPoint dv = NurbsSurface::evalDerivativeV(e, u, v);
  const double w = q.w;
  const double S[3] = {q.x / w, q.y / w, q.z / w};
  Tangents t;
  const double dU[4] = {du.x, du.y, du.z, du.w}, dV[4] = {dv.x, dv.y, dv.z, dv.w};
  for (int c = 0; c < 3; ++c) {
    // Quotient rule for S = Q / w. With Q.x = 2, w = 2, a derivative of 3 in x and of 1 in w, S.x
    // is 1 and the tangent is (3 - 1 * 1) / 2 = 1.
    t.su[c] = (dU[c] - S[c] * dU[3]) / w;
    t.sv[c] = (dV[c] - S[c] * dV[3]) / w;
  }
  t.n[0] = t.su[1] * t.sv[2] - t.su[2] * t.sv[1];
  t.n[1] = t.su[2] * t.sv[0] - t.su[0] * t.sv[2];
  t.n[2] = t.su[0] * t.sv[1] - t.su[1] * t.sv[0];
  t.len = std::sqrt(t.n[0] * t.n[0] + t.n[1] * t.n[1] + t.n[2] * t.n[2]);
  return t;
}

} // namespace

void NurbsSurface::evalPointNormal(SurfaceEvaluator &e, double u, double v, Vector &normal, Vector &dPdu,
                                   Vector &dPdv) {
  Tangents t = tangentsAt(e, u, v);
  // The tangents handed out are those of the requested point, even when the normal is taken from a
  // moved one.
  dPdu = toVector(t.su[0], t.su[1], t.su[2]);
  dPdv = toVector(t.sv[0], t.sv[1], t.sv[2]);
  double len = t.len;
  const double *n = t.n;
  // Declared outside the branch because n may point into it until the normal is written.
  Tangents moved;
  if (t.degenerate()) {
    // A pole or collapsed edge: the normal of a point a little way towards
    // the middle of the domain.
    const double u0 = e.pointNet.knots[size_t(e.pointNet.degree)];
    const double u1 = e.pointNet.knots[size_t(e.pointNet.lastKnot - e.pointNet.degree)];
    // The v knots come from uDerivativeNet, the net whose outer direction is v. The domain runs
    // from the knot at index degree to the one at lastKnot - degree.
    const double v0 = e.uDerivativeNet.knots[size_t(e.uDerivativeNet.degree)];
    const double v1 = e.uDerivativeNet.knots[size_t(e.uDerivativeNet.lastKnot - e.uDerivativeNet.degree)];
    const double f = 1e-6;
    // The step is a millionth of the way to the middle: on the domain 0..1, u = 0 moves to 5e-7. A
    // parameter already in the middle does not move.
    moved = tangentsAt(e, u + f * ((u0 + u1) / 2 - u), v + f * ((v0 + v1) / 2 - v));
    len = moved.len;
    n = moved.n;
    // If the moved point is degenerate too, the zero length selects the zero normal below, which
    // callers must expect.
    if (moved.degenerate())
      len = 0;
  }
  if (len > 0)
    normal = toVector(n[0] / len, n[1] / len, n[2] / len);
  else
    normal = Vector(0, 0, 0);
}

} // namespace LmUtils
