// The camera of a render as the host's active view gives it. The render
// bridge makes a "RenderView" plug-in from it ("transform" as an animated
// transform holder, "fov" and "focalDistance" as animated float holders).
#pragma once
#include <cstdint>

#include "core/animated.h"
#include "core/imageregion.h"
#include "core/serializable.h"

namespace TavLumoCore {

// Stored form 3.0: firstRegion (x0, y0, x1, y1); secondRegion; imageWidth;
// imageHeight; fov payload; focalDistance payload; viewScale payload;
// orthographic payload; transform payload. Versions 1.0 and 2.0, which kept
// plain values (each becomes the key at time 0 of its animated value), are
// read too. Reading resets first.
class RenderView : public OrvaneSerializable {
 public:
  // The three floats interpolate, the integer does not; then resetDefaults.
  RenderView();
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  // Every animated value back to its one default key at time 0 (keys at
  // other times are removed too), every plain value to its default.
  virtual void resetDefaults();

  // The region whose four corners are -1 and whose other values are 0.
  static ImageRegion emptyRegion();

  AnimatedTransform transform;  // transform: identity at time 0
  ImageRegion firstRegion;      // the view's port
  ImageRegion secondRegion;     // the render request's region
  AnimatedReal fov;             // fov, radians: 0.7853982 at time 0
  AnimatedReal focalDistance;   // focalDistance: 1 at time 0
  AnimatedReal viewScale;       // 1 at time 0
  int32_t imageWidth = 320;
  int32_t imageHeight = 240;
  AnimatedInt orthographic;  // 1 when the projection is not a perspective one; 0 at time 0
};

}  // namespace TavLumoCore
