// The clear-sky formulas written out again in double precision, for the sun
// and sky tests to check the model against: zenith luminance and
// chromaticity, Perez coefficients and distribution, CIE XYZ to RGB.
#pragma once
#include <algorithm>
#include <cmath>

#include "lumo/types.h"

namespace SkyReference {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  double r, g, b;
};

inline Rgb xyzToRgb(double X, double Y, double Z) {
  return {2.3706727 * X - 0.9000386 * Y - 0.4706343 * Z, -0.5138832 * X + 1.4253021 * Y + 0.0885812 * Z,
          0.0052981 * X - 0.0146949 * Y + 1.0093969 * Z};
}

// The inverse of the rows above, by Cramer's rule.
inline void rgbToXyz(double r, double g, double b, double &X, double &Y, double &Z) {
  const double m[3][3] = {{2.3706727, -0.9000386, -0.4706343},
                          {-0.5138832, 1.4253021, 0.0885812},
                          {0.0052981, -0.0146949, 1.0093969}};
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m), rhs[3] = {r, g, b};
  double out[3];
  for (int col = 0; col < 3; ++col) {
    double a[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) a[i][j] = j == col ? rhs[i] : m[i][j];
    out[col] = det(a) / d;
  }
  X = out[0];
  Y = out[1];
  Z = out[2];
}

// The sky of a turbidity and sun zenith angle.
struct Sky {
  double T, thetaS;
  double Yz, xz, yz;
  double coef[3][5];

  Sky(double turbidity, double sunZenith) : T(turbidity), thetaS(sunZenith) {
    const double t = thetaS, t2 = t * t, t3 = t2 * t, T2 = T * T;
    const double chi = (4.0 / 9.0 - T / 120.0) * (kPi - 2.0 * t);
    Yz = ((4.0453 * T - 4.9710) * std::tan(chi) - 0.2155 * T + 2.4192) * 1000.0;
    xz = T2 * (0.00165 * t3 - 0.00374 * t2 + 0.00208 * t) + T * (-0.02902 * t3 + 0.06377 * t2 - 0.03202 * t + 0.00394) +
         (0.11693 * t3 - 0.21196 * t2 + 0.06052 * t + 0.25885);
    yz = T2 * (0.00275 * t3 - 0.0061 * t2 + 0.00316 * t) + T * (-0.04214 * t3 + 0.0897 * t2 - 0.04153 * t + 0.00515) +
         (0.15346 * t3 - 0.26756 * t2 + 0.06669 * t + 0.26688);
    const double table[3][5][2] = {
        {{0.17872, -1.46303}, {-0.3554, 0.42749}, {-0.02266, 5.32505}, {0.12064, -2.57705}, {-0.06696, 0.37027}},
        {{-0.01925, -0.25922}, {-0.06651, 0.00081}, {-0.00041, 0.21247}, {-0.06409, -0.89887}, {-0.00325, 0.04517}},
        {{-0.01669, -0.26078}, {-0.09495, 0.00921}, {-0.00792, 0.21023}, {-0.04405, -1.65369}, {-0.01092, 0.05291}}};
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 5; ++j) coef[k][j] = table[k][j][0] * T + table[k][j][1];
  }

  double perez(int k, double cosTheta, double gamma) const {
    const double *p = coef[k];
    return (1.0 + p[0] * std::exp(p[1] / cosTheta)) * (1.0 + p[2] * std::exp(p[3] * gamma) + p[4] * std::cos(gamma) * std::cos(gamma));
  }
  // Y, x, y at the cosine of the view zenith angle and the angle to the sun.
  void at(double cosTheta, double gamma, double &Y, double &x, double &y) const {
    const double zen[3] = {Yz, xz, yz};
    double K[3];
    for (int k = 0; k < 3; ++k) K[k] = zen[k] * perez(k, cosTheta, gamma) / perez(k, 1.0, thetaS);
    Y = K[0];
    x = K[1];
    y = K[2];
  }
  // The RGB of luminance Y and chromaticity (x, y), with mean Y.
  static Rgb colour(double Y, double x, double y) {
    Rgb c = xyzToRgb(x / y, 1.0, (1.0 - x - y) / y);
    const double m = (c.r + c.g + c.b) / 3.0;
    return {c.r / m * Y, c.g / m * Y, c.b / m * Y};
  }
  // The sky colour (no sun disc) along the unit direction d for the sun
  // direction s and up direction up; directions below the horizon take the
  // Perez term of a cosine of 0.001.
  Rgb sky(const LmUtils::Vector &d, const LmUtils::Vector &s, const LmUtils::Vector &up) const {
    const double c = std::max(0.001, std::min(1.0, double(d.x) * up.x + double(d.y) * up.y + double(d.z) * up.z));
    const double cg = double(d.x) * s.x + double(d.y) * s.y + double(d.z) * s.z;
    const double gamma = std::acos(std::max(-1.0, std::min(1.0, cg)));
    double Y, x, y;
    at(c, gamma, Y, x, y);
    return colour(Y, x, y);
  }
};

}  // namespace SkyReference
