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
  float alpha = 0, beta = 0, gamma = 0;
  float cosAlpha = 0, cosC = 0, sinAlpha = 0, sinAlphaCosC = 0;
  Vector Chat;
  float area = 0;

  // False for a degenerate triangle (an edge or the part of C across A
  // shorter than 1e-6).
  bool setup(const Vector &a, const Vector &b, const Vector &c) {
    A = a;
    B = b;
    C = c;
    cosC = std::max(-1.0f, std::min(1.0f, dot(A, B)));
    Vector nAB = cross(A, B), nBC = cross(B, C), nCA = cross(C, A);
    const float lAB = nAB.length(), lBC = nBC.length(), lCA = nCA.length();
    if (!(lAB > 1e-6f) || !(lBC > 1e-6f) || !(lCA > 1e-6f)) return false;
    nAB = nAB / lAB;
    nBC = nBC / lBC;
    nCA = nCA / lCA;
    auto clamp1 = [](float v) { return std::max(-1.0f, std::min(1.0f, v)); };
    cosAlpha = clamp1(-dot(nAB, nCA));
    const float cosBeta = clamp1(-dot(nAB, nBC));
    const float cosGamma = clamp1(-dot(nBC, nCA));
    alpha = std::acos(cosAlpha);
    beta = std::acos(cosBeta);
    gamma = std::acos(cosGamma);
    area = alpha + beta + gamma - kLightPi;
    const Vector cp = C - A * dot(C, A);
    const float lc = cp.length();
    if (!(lc >= 1e-6f)) return false;
    Chat = cp / lc;
    sinAlpha = std::sin(alpha);
    sinAlphaCosC = sinAlpha * cosC;
    return true;
  }

  // A direction uniform over the triangle's solid angle.
  Vector sample(float u1, float u2) const {
    const float Ahat = u1 * area;
    const float s = std::sin(Ahat - alpha), t = std::cos(Ahat - alpha);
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
