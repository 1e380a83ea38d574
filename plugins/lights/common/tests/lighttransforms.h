// Placements of the lights' render tests: a plain translation and a frame
// aimed along a direction.
#pragma once

#include "lumo/types.h"

namespace lighttest {

inline LmUtils::Transform translate(const LmUtils::Vector &o) { return LmUtils::Transform(LmUtils::Matrix(), o); }

// A frame whose local -z points along `dir`.
inline LmUtils::Transform aimedAt(const LmUtils::Vector &o, const LmUtils::Vector &dir) {
  using namespace LmUtils;
  const Vector z = -normalize(dir);
  Vector x = cross(Vector(0, 1, 0), z);
  if (x.lengthSqr() < 1e-6f) x = cross(Vector(1, 0, 0), z);
  x = normalize(x);
  return Transform(Matrix(x, cross(z, x), z), o);
}

}  // namespace lighttest
