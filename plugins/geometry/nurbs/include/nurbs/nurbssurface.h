// Tensor-product NURBS surfaces: the record, its build from plug-in
// parameters, the cut by knot insertion (split and clamp) and the working
// curves the cut and the evaluation use.
//
// Control points are homogeneous throughout: a point of space (x, y, z) with
// weight w is held as (x·w, y·w, z·w, w). Every blend, knot insertion and
// derivative acts on the four components alike; a position is obtained by
// dividing by w at the end (homogeneousToPoint). With w = 1 this is the
// polynomial surface.
#pragma once
#include <lumo/types.h>

#include <vector>

namespace LmUtils {

struct SurfaceEvaluator;

// Highest degree a surface or curve may have: evaluation keeps its de Boor
// table on the stack.
constexpr int kNurbsMaxDegree = 31;
// Tolerance of the knot searches and parameter comparisons.
constexpr double kNurbsKnotTolerance = 1e-12;

struct HomogeneousPoint {
  double x = 0, y = 0, z = 0, w = 0;
};

// (x/w, y/w, z/w) in single precision.
Vector homogeneousToPoint(const HomogeneousPoint &p);
// Three doubles as a single-precision vector, no division.
Vector toVector(double x, double y, double z);

// A working curve of homogeneous points.
struct NurbsCurve3D {
  std::vector<HomogeneousPoint> controlPoints;
  int lastControlPoint = 0;
  int lastKnot = 0;
  int degree = 0;
  std::vector<double> knots;

  // Sizes the curve for n points of degree p (n + p + 1 knots, zeroed).
  void size(int n, int p);
  void release();
};

// The two pieces of a curve cut at t by inserting t until it has full
// multiplicity. Answers false (outputs unspecified) when the curve is
// inconsistent or t has no span to cut (outside the domain, or at a domain
// end whose knot repeats).
bool splitCurveAt(const NurbsCurve3D &curve, double t, NurbsCurve3D &lower, NurbsCurve3D &upper);

// Index of the knot span of t: the last knot below lastKnot not above
// t + tolerance (0 when none is).
int findKnotSpan(const double *knots, int lastKnot, double t);
// The span k and existing-knot count s (1 when knot k lies within the
// tolerance of t and the degree is at least 1) that evaluation uses for a
// curve of degree p and last control index n, kept within the spans that
// have control points (outside the domain of an unclamped or disordered
// knot vector the nearest span serves).
void evalKnotSpan(const double *knots, int lastKnot, int p, int n, double t, int &k, int &s);

struct NurbsSurface {
  // rows[i][j] is control point (i, j): i runs along the first direction
  // (u), j along the second (v).
  std::vector<std::vector<HomogeneousPoint>> rows;
  int uDegree = 0;
  int vDegree = 0;
  int uLast = 0;
  int vLast = 0;
  int uKnotLast = 0;
  int vKnotLast = 0;
  std::vector<double> uKnots;
  std::vector<double> vKnots;

  bool empty() const { return rows.empty(); }
  // Releases rows and knots; the counts stay.
  void freeData();
  // The valid parameter ranges: u from uKnots[uDegree] to
  // uKnots[uKnotLast - uDegree], v likewise.
  void getDomain(double &u0, double &u1, double &v0, double &v1) const;
  // Whether the counts, knots and degrees agree with each other.
  bool isConsistent() const;

  // Cuts at t in the first (splitU) or second (splitV) direction: lower
  // receives the part up to t, upper the part from t. The source is not
  // changed and must be neither output. Answers false (outputs untouched)
  // when the source is inconsistent or t lies outside its domain.
  bool splitU(NurbsSurface &lower, NurbsSurface &upper, double t) const;
  bool splitV(NurbsSurface &lower, NurbsSurface &upper, double t) const;
  // Cuts the source to its valid domain of one direction and leaves the
  // middle piece in target (source and target may be the same surface).
  // An end that already has degree + 1 equal knots is not cut.
  static bool clampU(const NurbsSurface &source, NurbsSurface &target);
  static bool clampV(const NurbsSurface &source, NurbsSurface &target);

  // Evaluation (surfaceevaluator.h): fills the evaluator from this surface;
  // the evaluating operations read only the evaluator.
  void buildEvaluator(struct SurfaceEvaluator &evaluator) const;
  static HomogeneousPoint evalPoint(SurfaceEvaluator &evaluator, double u, double v);
  static HomogeneousPoint evalDerivativeU(SurfaceEvaluator &evaluator, double u, double v);
  static HomogeneousPoint evalDerivativeV(SurfaceEvaluator &evaluator, double u, double v);
  // Unit normal (dPdu × dPdv normalised) and the two tangents of the
  // rational surface. Where the cross product vanishes (a pole or a collapsed
  // edge) the normal is taken a little way into the domain.
  static void evalPointNormal(SurfaceEvaluator &evaluator, double u, double v, Vector &normal, Vector &dPdu,
                              Vector &dPdv);
};

// Prints "FAIL: <text>" on standard output when the condition is false and
// answers 0; answers 1 otherwise.
int checkOrFail(bool condition, const char *text);

// The compiled parameters of a NURBS geometry: rows of control points with
// their weights, optional knot lists, degrees and direction types
// (0: clamped default knots; 1: uniform knots, then cut to the domain;
// other: uniform knots, not cut), and the instance transform.
struct NurbsSurfaceInput {
  std::vector<std::vector<Vector>> cvs;
  std::vector<std::vector<double>> weights;
  std::vector<double> uKnots;
  std::vector<double> vKnots;
  int uDirectionType = 0;
  int vDirectionType = 0;
  int uDegree = 0;
  int vDegree = 0;
  // Columns of the transform matrix and its offset.
  Vector c0{1, 0, 0}, c1{0, 1, 0}, c2{0, 0, 1}, offset{0, 0, 0};
};

// Fills the surface from the input. Bad input (empty or ragged net, a
// missing or non-positive weight, a degree below 1 or above
// kNurbsMaxDegree, fewer points than degree + 1, decreasing knots, an empty
// domain, values that are not finite) is refused with a warning: the answer
// is false and the surface is left empty. Knot values past the end of the
// knot array are reported and ignored.
bool buildNurbsSurface(const NurbsSurfaceInput &input, NurbsSurface &surface);

// The default knot vectors of the build: uniform (knot i = i) or clamped
// uniform (degree + 1 zeros, steps of 1, degree + 1 copies of n - degree).
std::vector<double> defaultKnots(int count, int degree, bool uniform);

} // namespace LmUtils
