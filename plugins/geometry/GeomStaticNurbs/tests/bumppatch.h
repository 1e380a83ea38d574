// The bicubic bump patch of the NURBS render test and benchmark, with an
// evaluation of its own (Cox-de Boor basis functions and their
// derivatives, written here, not the plug-in's), a fine mesh of the exact
// surface with exact normals, and the annulus its trimmed variant keeps.
//
// The patch: 6 x 6 control points over x, y in [-1, 1] (row i at
// x = -1 + 0.4 i, point j at y = -1 + 0.4 j), degree 3 both ways, clamped
// uniform knots 0 0 0 0 1 2 3 3 3 3 (domain [0, 3]^2); the border is at
// z = 0, the next ring at 0.3 and the middle four at 0.9: a round bump
// whose normal dP/du x dP/dv points up (+z).
#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

#include "lumo/types.h"
#include "nurbs/nurbssurface.h"

namespace BumpPatch {

using LmUtils::Vector;

constexpr int kCount = 6;
constexpr int kDegree = 3;
constexpr double kDomain = 3.0;

inline std::vector<double> knots() { return {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}; }

inline Vector controlPoint(int i, int j) {
  const auto ring = [](int k) { return k == 0 || k == kCount - 1 ? 0 : k == 1 || k == kCount - 2 ? 1 : 2; };
  const int r = std::min(ring(i), ring(j));
  const float z = r == 0 ? 0.0f : r == 1 ? 0.3f : 0.9f;
  return Vector(-1.0f + 0.4f * float(i), -1.0f + 0.4f * float(j), z);
}

// The patch as the surface's parameters (weights 1).
inline LmUtils::NurbsSurfaceInput input() {
  LmUtils::NurbsSurfaceInput in;
  in.uDegree = in.vDegree = kDegree;
  in.uKnots = in.vKnots = knots();
  for (int i = 0; i < kCount; ++i) {
    in.cvs.emplace_back();
    in.weights.emplace_back(size_t(kCount), 1.0);
    for (int j = 0; j < kCount; ++j) in.cvs.back().push_back(controlPoint(i, j));
  }
  return in;
}

// The values N[k] and derivatives dN[k] of the kCount cubic basis
// functions at t (the last span is closed at the domain's end).
inline void basis(double t, double N[kCount], double dN[kCount]) {
  constexpr int m = kCount + kDegree;  // the last knot's index
  static const double U[m + 1] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
  double prev[m] = {}, below[m] = {};
  for (int i = 0; i < m; ++i) {
    const bool last = t >= kDomain && U[i + 1] >= kDomain && U[i] < U[i + 1];
    prev[i] = U[i] <= t && (t < U[i + 1] || last) ? 1.0 : 0.0;
  }
  for (int p = 1; p <= kDegree; ++p) {
    std::copy(prev, prev + m, below);  // degree p - 1 when the loop ends
    for (int i = 0; i < m - p; ++i) {
      const double a = U[i + p] - U[i], b = U[i + p + 1] - U[i + 1];
      double v = 0;
      if (a > 0) v += (t - U[i]) / a * below[i];
      if (b > 0) v += (U[i + p + 1] - t) / b * below[i + 1];
      prev[i] = v;
    }
  }
  for (int i = 0; i < kCount; ++i) {
    N[i] = prev[i];
    const double a = U[i + kDegree] - U[i], b = U[i + kDegree + 1] - U[i + 1];
    dN[i] = (a > 0 ? kDegree / a * below[i] : 0.0) - (b > 0 ? kDegree / b * below[i + 1] : 0.0);
  }
}

// The point and the unit normal dP/du x dP/dv at (u, v).
inline void evaluate(double u, double v, Vector &P, Vector &normal) {
  double Nu[kCount], dNu[kCount], Nv[kCount], dNv[kCount];
  basis(u, Nu, dNu);
  basis(v, Nv, dNv);
  double p[3] = {0, 0, 0}, du[3] = {0, 0, 0}, dv[3] = {0, 0, 0};
  for (int i = 0; i < kCount; ++i)
    for (int j = 0; j < kCount; ++j) {
      const Vector c = controlPoint(i, j);
      const double xyz[3] = {c.x, c.y, c.z};
      for (int k = 0; k < 3; ++k) {
        p[k] += Nu[i] * Nv[j] * xyz[k];
        du[k] += dNu[i] * Nv[j] * xyz[k];
        dv[k] += Nu[i] * dNv[j] * xyz[k];
      }
    }
  const double n[3] = {du[1] * dv[2] - du[2] * dv[1], du[2] * dv[0] - du[0] * dv[2], du[0] * dv[1] - du[1] * dv[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  P = Vector(float(p[0]), float(p[1]), float(p[2]));
  normal = len > 0 ? Vector(float(n[0] / len), float(n[1] / len), float(n[2] / len)) : Vector(0, 0, 1);
}

// The trimmed variant keeps the annulus of the parameter plane about the
// domain's middle between these radii (both exact circles: rational
// quadratic trim curves).
constexpr double kOuterRadius = 1.35, kHoleRadius = 0.6;
inline bool inAnnulus(double u, double v) {
  const double r = std::hypot(u - 0.5 * kDomain, v - 0.5 * kDomain);
  return r < kOuterRadius && r > kHoleRadius;
}

// The control points (u w, v w, w) of a whole circle of radius r about
// the domain's middle, as a rational quadratic curve of 9 points with the
// knots of circleKnots().
inline std::vector<Vector> circle(double r) {
  const double c = 0.5 * kDomain, s = std::sqrt(0.5);
  const double du[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, dv[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
  std::vector<Vector> cvs;
  for (int k = 0; k < 9; ++k) {
    const double w = k % 2 ? s : 1.0;
    cvs.push_back(Vector(float((c + r * du[k]) * w), float((c + r * dv[k]) * w), float(w)));
  }
  return cvs;
}
inline std::vector<double> circleKnots() { return {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}; }

// A mesh of n x n cells of the exact surface: vertices with their exact
// unit normals, faces counter-clockwise seen from the normal's side; with
// `trimmed` only the cells whose middle lies in the annulus.
struct Mesh {
  std::vector<Vector> vertices, normals;
  std::vector<int> faces;
};
inline Mesh exactMesh(int n, bool trimmed) {
  Mesh m;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) {
      Vector P, N;
      evaluate(kDomain * i / n, kDomain * j / n, P, N);
      m.vertices.push_back(P);
      m.normals.push_back(N);
    }
  const auto at = [n](int i, int j) { return i * (n + 1) + j; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      if (trimmed && !inAnnulus(kDomain * (i + 0.5) / n, kDomain * (j + 0.5) / n)) continue;
      m.faces.insert(m.faces.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return m;
}

}  // namespace BumpPatch
