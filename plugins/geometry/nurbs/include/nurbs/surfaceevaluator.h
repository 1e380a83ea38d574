// Evaluation record of a NURBS surface: the rows as curves in the second
// direction, the derivative curves of rows and columns and the outer knot
// vectors, built once from the final surface. Evaluation allocates nothing;
// it writes the inner parameter into the record, so one record serves one
// thread at a time.
#pragma once
#include "nurbs/nurbssurface.h"

namespace LmUtils {

struct SurfaceEvaluator;

// A net of curves blended in the outer direction.
struct NetEvaluator {
  SurfaceEvaluator *owner = nullptr;
  double innerParameter = 0;
  int lastIndex = 0;
  int lastKnot = 0;
  int degree = 0;
  std::vector<double> knots;
  enum class Curves { Rows, ColumnDerivatives, RowDerivatives } curves = Curves::Rows;

  // Curve i of the net at innerParameter.
  HomogeneousPoint evalCurve(int i) const;
  // The net at outer parameter t (innerParameter already stored).
  HomogeneousPoint evalOuter(double t) const;
};

struct SurfaceEvaluator {
  std::vector<NurbsCurve3D> rowCurves;
  NetEvaluator pointNet;
  std::vector<NurbsCurve3D> rowDerivativeCurves;
  std::vector<NurbsCurve3D> columnDerivativeCurves;
  NetEvaluator uDerivativeNet;
  NetEvaluator vDerivativeNet;

  SurfaceEvaluator();
  SurfaceEvaluator(const SurfaceEvaluator &other);
  SurfaceEvaluator &operator=(const SurfaceEvaluator &other);
  bool built() const { return !rowCurves.empty(); }

private:
  void linkNets();
};

// A curve at t with the end rules of the evaluation: below the first knot
// the first control point, above the last knot the last one.
HomogeneousPoint evalCurvePoint(const NurbsCurve3D &curve, double t);
// The derivative curve of a curve (degree p - 1, knots without the first
// and last). A control point over a zero knot span is 0.
void derivativeCurve(const NurbsCurve3D &curve, NurbsCurve3D &out);

} // namespace LmUtils
