// TransformComponents: an editable placement held as separate components
// (rotation angles in degrees, scales, offsets and per-axis mirror flags),
// turned into a matrix or a transform on demand. Every UVW generator keeps
// one or two of them; the texture editor's mapping page edits them.
#pragma once
#include <cstdint>

#include "core/serializable.h"
#include "lumo/types.h"

namespace TavLumoCore {

class TransformComponents : public OrvaneSerializable {
 public:
  TransformComponents() { reset(); }

  // Stored form 1.0: the version word, then the twelve fields in order
  // (rotations, scales, offsets as floats, mirror flags as 32-bit integers);
  // 52 bytes in all. Writing always succeeds.
  bool Serialize(QuickArchive &archive) const override;
  // Resets first; then reads only version 1.0 (anything else is false and
  // leaves the defaults).
  bool Deserialize(QuickArchive &archive) override;

  // Rotations 0, scales 1, offsets 0, flags 0.
  void reset();

  // The rotation about each axis (degrees), mirrored and scaled along the
  // axis itself: M_x * M_y * M_z, so a point turns about z first. The
  // offsets take no part.
  LmUtils::Matrix getMatrix() const;
  // getMatrix with the offsets as the translation.
  LmUtils::Transform getTransform() const;

  // All twelve fields, floats by exact comparison.
  bool operator==(const TransformComponents &other) const;
  bool operator!=(const TransformComponents &other) const { return !(*this == other); }

  float rotation[3];  // degrees about x, y, z
  float scale[3];     // along x, y, z (the editor's "Repeat")
  float offset[3];    // the editor's "Offset"
  int32_t mirror[3];  // per-axis flags (the editor's "Mirror"), 0 or not 0
};

}  // namespace TavLumoCore
