// Geometric optics of a clear sphere, for the tests of caustics.
#pragma once
#include <cmath>

namespace SphereOptics {

// The part of a parallel beam through a sphere of index n (no reflection)
// whose refracted rays leave it turned by less than 90 degrees, so that
// they reach a floor below it: the impact parameters b (in radii) with
// 2 (asin b - asin (b / n)) < pi / 2, as the share b^2 of the cross-section.
inline double shareTurnedLessThanARightAngle(double n) {
  const double halfPi = 1.5707963267948966;
  double lo = 0, hi = 1;
  for (int i = 0; i < 60; ++i) {
    const double b = 0.5 * (lo + hi);
    (2 * (std::asin(b) - std::asin(b / n)) < halfPi ? lo : hi) = b;
  }
  return lo * lo;
}

}  // namespace SphereOptics
