// Frames for preview cameras and lights, built from a viewing position or a
// direction. Both give right-handed frames of unit axes.
#pragma once
#include "lumo/types.h"

namespace TavLumoCore {

// The camera at `eye` looking at `target` with +z as the world's up
// direction (d = target - eye): first column normalise(d.y, -d.x, 0), second
// normalise(first x d), third normalise(eye - target); offset the eye. The
// camera looks along minus the third column. When d is vertical the first
// column is +x; when the eye is the target the matrix is the identity.
LmUtils::Transform makeLookAtTransform(const LmUtils::Vector &eye, const LmUtils::Vector &target);

// The light frame of a direction: third column the normalised direction,
// first normalise((0, 1, 0) x third), second normalise(third x first),
// offset zero. When the direction is along y the first column is +x; a zero
// direction gives the identity.
LmUtils::Transform makeDirectionTransform(const LmUtils::Vector &direction);

}  // namespace TavLumoCore
