// A spherical triangle of three unit directions, set up for sampling
// directions uniformly over its solid angle (Arvo's method). The rectangle
// light covers its rectangle with two of them.
#pragma once
#include <algorithm>
#include <cmath>

#include "lights/lightbase.h"

namespace LmUtils {

// One spherical triangle of unit directions A, B, C.
struct SphericalTriangle {
  Vector A, B, C;
  float cosAlpha = 0, cosC = 0, sinAlpha = 0, sinAlphaCosC = 0;
  Vector Chat;
  float area = 0;

  // False for a degenerate triangle (an edge or the part of C across A
  // shorter than 1e-6).
  bool setup(const Vector &a, const Vector &b, const Vector &c) {
    // The work is done on copies of the corners (the stores to the members
    // below could otherwise be taken to change them).
    const Vector a0 = a, b0 = b, c0 = c;
    A = a0;
    B = b0;
    C = c0;
    const float ab = dot(a0, b0);
    const float cc = std::max(-1.0f, std::min(1.0f, ab));
    cosC = cc;
    const Vector xAB = cross(a0, b0), xBC = cross(b0, c0), xCA = cross(c0, a0);
    const float lAB = xAB.length(), lBC = xBC.length(), lCA = xCA.length();
    if (!(lAB > 1e-6f) || !(lBC > 1e-6f) || !(lCA > 1e-6f)) return false;
    // The triple product A . (B x C): its size is the sine of the angle at A
    // times the lengths of the edge planes' normals A x B and C x A, and it
    // gives the solid angle through
    // tan(area / 2) = |A . (B x C)| / (1 + A.B + B.C + C.A),
    // which, unlike the sum of the three angles less pi, keeps its precision
    // for small triangles. No inverse cosine is needed.
    const float triple = std::fabs(dot(a0, xBC));
    const float k = 1.0f / (lAB * lCA);
    cosAlpha = std::max(-1.0f, std::min(1.0f, -dot(xAB, xCA) * k));
    const float sinA = std::min(1.0f, triple * k);
    sinAlpha = sinA;
    const float ca = dot(c0, a0);
    const float den = 1.0f + ab + dot(b0, c0) + ca;
    // The part of C across A, and what the sampler keeps of it, before the
    // arc tangent: nothing but the outcome then lives across its call.
    const Vector cp = c0 - a0 * ca;
    const float lc = cp.length();
    const bool ok = lc >= 1e-6f;
    if (ok) {
      Chat = cp / lc;
      sinAlphaCosC = sinA * cc;
    }
    // The usual case (a triangle under a hemisphere, den > 0) by the arc
    // tangent of the ratio, which costs less than the two-argument one.
    area = 2.0f * (den > 0.0f ? std::atan(triple / den) : std::atan2(triple, den));
    // A degenerate part of C across A refuses the triangle (Chat and
    // sinAlphaCosC are then left as they were).
    return ok;
  }

  // A direction uniform over the triangle's solid angle.
  Vector sample(float u1, float u2) const {
    // The sine and cosine of Ahat - alpha, Ahat the part of the area the
    // sample takes.
    const float Ahat = u1 * area;
    const float sa = std::sin(Ahat), ca = std::cos(Ahat);
    const float s = sa * cosAlpha - ca * sinAlpha, t = ca * cosAlpha + sa * sinAlpha;
    const float p = t - cosAlpha;
    const float q = s + sinAlphaCosC;
    const float den = (q * s + p * t) * sinAlpha;
    float w = den != 0.0f ? ((q * t - p * s) * cosAlpha - q) / den : 1.0f;
    w = std::max(-1.0f, std::min(1.0f, w));
    const Vector Cp = A * w + Chat * std::sqrt(std::max(0.0f, 1.0f - w * w));
    const float z = 1.0f - u2 * (1.0f - dot(Cp, B));
    const Vector perp = Cp - B * dot(Cp, B);
    const float lp = perp.length();
    Vector d = B * z + (lp > 0.0f ? perp / lp : Vector(0, 0, 0)) * std::sqrt(std::max(0.0f, 1.0f - z * z));
    const float l = d.length();
    if (l > 1e-12f) d = d / l;
    return d;
  }
};

}  // namespace LmUtils
