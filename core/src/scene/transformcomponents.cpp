/*
 * Holds a placement as separate rotation, scale, offset and mirror values for three axes, and
 * builds a matrix or transform from them on request. The stored form is a version word, nine
 * floats and three integers; Serialize and Deserialize must agree on that order. Nothing is
 * cached, so each getMatrix call works from the current values.
 */
#include "core/transformcomponents.h"

#include <cmath>

namespace TavLumoCore {

namespace {
constexpr uint32_t kComponentsVersion = 1;
constexpr float kDegreesToRadians = float(3.14159265358979323846 / 180.0);
}  // namespace

void TransformComponents::reset() {
  for (int i = 0; i < 3; ++i) {
    rotation[i] = 0.0f;
    scale[i] = 1.0f;
    offset[i] = 0.0f;
    mirror[i] = 0;
  }
}

bool TransformComponents::Serialize(QuickArchive &archive) const {
  writeVersion(archive, kComponentsVersion);
  for (float v : rotation) archive.writeFloat(v);
  for (float v : scale) archive.writeFloat(v);
  for (float v : offset) archive.writeFloat(v);
  for (int32_t v : mirror) archive.writeInt(v);
  return true;
}

bool TransformComponents::Deserialize(QuickArchive &archive) {
  reset();
  uint32_t major = 0;
  // The reset has already run, so a refused version leaves the defaults.
  if (!readVersion(archive, major) || major != kComponentsVersion) return false;
  float values[9];
  int32_t flags[3];
  bool ok = true;
  // The read stands before "&& ok" so that it runs even after an earlier failure. Reading into
  // locals keeps a partial payload out of the members.
  for (float &v : values) ok = archive.readFloat(v) && ok;
  for (int32_t &v : flags) ok = archive.readInt(v) && ok;
  if (!ok) return false;  // a cut payload leaves the defaults
  for (int i = 0; i < 3; ++i) {
    rotation[i] = values[i];
    scale[i] = values[3 + i];
    offset[i] = values[6 + i];
    mirror[i] = flags[i];
  }
  return true;
}

// Multiplies the three axis matrices in the order 0, 1, 2, with angles given in degrees. The
// product relies on a default Matrix being the identity.
LmUtils::Matrix TransformComponents::getMatrix() const {
  LmUtils::Matrix result;
  for (int axis = 0; axis < 3; ++axis) {
    const float angle = rotation[axis] * kDegreesToRadians;
    const float c = std::cos(angle), s = std::sin(angle);
    LmUtils::Matrix m;
    switch (axis) {
      case 0:
        m = LmUtils::Matrix({1, 0, 0}, {0, c, s}, {0, -s, c});
        break;
      case 1:
        m = LmUtils::Matrix({c, 0, -s}, {0, 1, 0}, {s, 0, c});
        break;
      default:
        m = LmUtils::Matrix({c, s, 0}, {-s, c, 0}, {0, 0, 1});
        break;
    }
    // The vector of the rotation axis is a unit vector, so scaling it affects that axis alone. For
    // axis 0, scale 2 with a non-zero mirror gives {-2, 0, 0}.
    m[axis] *= mirror[axis] ? -scale[axis] : scale[axis];
    result = result * m;
  }
  return result;
}

LmUtils::Transform TransformComponents::getTransform() const {
  return LmUtils::Transform(getMatrix(), LmUtils::Vector(offset[0], offset[1], offset[2]));
}

// Compares exactly, without tolerance, so a NaN makes an object unequal even to itself.
bool TransformComponents::operator==(const TransformComponents &other) const {
  for (int i = 0; i < 3; ++i) {
    if (rotation[i] != other.rotation[i] || scale[i] != other.scale[i] || offset[i] != other.offset[i] ||
        mirror[i] != other.mirror[i])
      return false;
  }
  return true;
}

}  // namespace TavLumoCore
