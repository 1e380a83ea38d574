// A spherical triangle of three unit directions, set up for sampling
// directions uniformly over its solid angle (Arvo's method). The rectangle
// light covers its rectangle with two of them.
//
// The work is done in double precision: a rectangle seen nearly edge-on
// makes two long thin triangles, and in single precision the sampler's
// inner quantities cancel so badly there that a few per cent of the
// directions fall outside the triangle (the light then came out that much
// too dark).
#pragma once
#include <algorithm>
#include <cmath>

#include "lights/lightbase.h"

namespace LmUtils {

// A direction in double precision.
struct DVector {
  double x = 0, y = 0, z = 0;
  DVector() = default;
  DVector(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  explicit DVector(const Vector &v) : x(v.x), y(v.y), z(v.z) {}
  DVector operator+(const DVector &o) const { return DVector(x + o.x, y + o.y, z + o.z); }
  DVector operator-(const DVector &o) const { return DVector(x - o.x, y - o.y, z - o.z); }
  DVector operator*(double s) const { return DVector(x * s, y * s, z * s); }
  DVector operator/(double s) const { return DVector(x / s, y / s, z / s); }
  double length() const { return std::sqrt(x * x + y * y + z * z); }
  Vector toVector() const { return Vector(float(x), float(y), float(z)); }
};
inline double dot(const DVector &a, const DVector &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline DVector cross(const DVector &a, const DVector &b) {
  return DVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// The unit direction from p to q, worked out in double precision.
inline DVector unitFromTo(const Vector &p, const Vector &q) {
  const DVector d = DVector(q) - DVector(p);
  const double l = d.length();
  return l > 0.0 ? d / l : d;
}

// One spherical triangle of unit directions A, B, C.
struct SphericalTriangle {
  DVector A, B, C;
  double cosAlpha = 0, cosC = 0, sinAlpha = 0, sinAlphaCosC = 0;
  DVector Chat;
  double area = 0;

  // False for a degenerate triangle (an edge or the part of C across A
  // shorter than 1e-6).
  bool setup(const DVector &a, const DVector &b, const DVector &c) {
    double triple = 0, den = 0;
    bool ok = false;
    if (!setupShape(a, b, c, triple, den, ok)) return false;
    area = areaOf(triple, den);
    // A degenerate part of C across A refuses the triangle (Chat and
    // sinAlphaCosC are then left as they were).
    return ok;
  }

  // Every field but the area (the rectangle light measures both its
  // triangles' areas at a shading point and sets up for sampling only the
  // one a sample falls in). False (and nothing past the corners and cosC
  // set) when an edge is degenerate; else true, with ok false when the part
  // of C across A is (Chat and sinAlphaCosC then left as they were), and the
  // triple product and the denominator of the area's half-angle tangent.
  bool setupShape(const DVector &a, const DVector &b, const DVector &c, double &triple, double &den, bool &ok) {
    // The work is done on copies of the corners (the stores to the members
    // below could otherwise be taken to change them).
    const DVector a0 = a, b0 = b, c0 = c;
    A = a0;
    B = b0;
    C = c0;
    const double ab = dot(a0, b0);
    const double cc = std::max(-1.0, std::min(1.0, ab));
    cosC = cc;
    const DVector xAB = cross(a0, b0), xBC = cross(b0, c0), xCA = cross(c0, a0);
    const double lAB = xAB.length(), lBC = xBC.length(), lCA = xCA.length();
    if (!(lAB > 1e-6) || !(lBC > 1e-6) || !(lCA > 1e-6)) return false;
    // The triple product A . (B x C): its size is the sine of the angle at A
    // times the lengths of the edge planes' normals A x B and C x A, and it
    // gives the solid angle through
    // tan(area / 2) = |A . (B x C)| / (1 + A.B + B.C + C.A),
    // which, unlike the sum of the three angles less pi, keeps its precision
    // for small triangles. No inverse cosine is needed.
    triple = std::fabs(dot(a0, xBC));
    const double k = 1.0 / (lAB * lCA);
    cosAlpha = std::max(-1.0, std::min(1.0, -dot(xAB, xCA) * k));
    const double sinA = std::min(1.0, triple * k);
    sinAlpha = sinA;
    const double ca = dot(c0, a0);
    den = 1.0 + ab + dot(b0, c0) + ca;
    // The part of C across A, and what the sampler keeps of it.
    const DVector cp = c0 - a0 * ca;
    const double lc = cp.length();
    ok = lc >= 1e-6;
    if (ok) {
      Chat = cp / lc;
      sinAlphaCosC = sinA * cc;
    }
    return true;
  }

  // The solid angle from the half-angle tangent's parts: the usual case (a
  // triangle under a hemisphere, den > 0) by the arc tangent of the ratio,
  // which costs less than the two-argument one.
  static double areaOf(double triple, double den) {
    return 2.0 * (den > 0.0 ? std::atan(triple / den) : std::atan2(triple, den));
  }

  // A direction uniform over the triangle's solid angle.
  DVector sample(double u1, double u2) const {
    // The sine and cosine of Ahat - alpha, Ahat the part of the area the
    // sample takes.
    const double Ahat = u1 * area;
    const double sa = std::sin(Ahat), ca = std::cos(Ahat);
    const double s = sa * cosAlpha - ca * sinAlpha, t = ca * cosAlpha + sa * sinAlpha;
    const double p = t - cosAlpha;
    const double q = s + sinAlphaCosC;
    const double den = (q * s + p * t) * sinAlpha;
    double w = den != 0.0 ? ((q * t - p * s) * cosAlpha - q) / den : 1.0;
    w = std::max(-1.0, std::min(1.0, w));
    const DVector Cp = A * w + Chat * std::sqrt(std::max(0.0, 1.0 - w * w));
    const double z = 1.0 - u2 * (1.0 - dot(Cp, B));
    const DVector perp = Cp - B * dot(Cp, B);
    const double lp = perp.length();
    DVector d = B * z + (lp > 0.0 ? perp / lp : DVector()) * std::sqrt(std::max(0.0, 1.0 - z * z));
    const double l = d.length();
    if (l > 1e-12) d = d / l;
    return d;
  }
};

}  // namespace LmUtils
