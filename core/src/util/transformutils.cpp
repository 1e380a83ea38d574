/*
 * Builds right-angled axes from a view or a direction, with substitutes where the input leaves an
 * axis open.
 */
#include "core/transformutils.h"

namespace TavLumoCore {

using LmUtils::Matrix;
using LmUtils::Transform;
using LmUtils::Vector;

namespace {

// normalise(v), or `fallback` when v has no direction.
Vector unitOr(const Vector &v, const Vector &fallback) {
  const float length = v.length();
  return length > 0.0f ? v / length : fallback;
}

}  // namespace

Transform makeLookAtTransform(const Vector &eye, const Vector &target) {
  const Vector d = target - eye;
  // Written as a negation so that a NaN length also ends here.
  if (!(d.length() > 0.0f)) return Transform(Matrix::identity(), eye);
  // At right angles to d and level in z: d = (0, 2, 0) gives (1, 0, 0). A view straight along z
  // leaves nothing, hence the fallback.
  const Vector first = unitOr(Vector(d.y, -d.x, 0.0f), Vector(1.0f, 0.0f, 0.0f));
  const Vector second = LmUtils::normalize(LmUtils::cross(first, d));
  const Vector third = LmUtils::normalize(eye - target);
  return Transform(Matrix(first, second, third), eye);
}

Transform makeDirectionTransform(const Vector &direction) {
  if (!(direction.length() > 0.0f)) return Transform();
  const Vector third = LmUtils::normalize(direction);
  // A direction along y has no x or z part, so the x axis stands in.
  const Vector first = unitOr(Vector(third.z, 0.0f, -third.x), Vector(1.0f, 0.0f, 0.0f));
  const Vector second = LmUtils::normalize(LmUtils::cross(third, first));
  return Transform(Matrix(first, second, third), Vector());
}

}  // namespace TavLumoCore
