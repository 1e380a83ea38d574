// The data of one frame that a renderer host hands to the core's beginFrame:
// frame time and motion-blur interval, the camera (transform, field of view,
// lens and special-camera values), the image size and render region, and the
// colour-mapping multipliers. Settings and camera plug-ins write parts of it
// in setupFrame. It is a PluginBase, so a host can attach interfaces to it.
#pragma once
#include <cstdint>

#include "lumo/types.h"
#include "sdk/plugin.h"

namespace LmUtils {

class LumoFrameData : public PluginBase {
 public:
  LumoFrameData();
  ~LumoFrameData() override = default;
  LumoFrameData(const LumoFrameData &) = default;
  LumoFrameData &operator=(const LumoFrameData &) = default;

  // The core's defaults (those of the constructor).
  void reset();

  // Image width and height of the frame: imgWidth/imgHeight when positive,
  // else the given fallback (the output options' size).
  int getImageWidth(int fallback) const { return imgWidth > 0 ? imgWidth : fallback; }
  int getImageHeight(int fallback) const { return imgHeight > 0 ? imgHeight : fallback; }

  double frameTime = 0.0;
  double intervalStart = 0.0;  // motion-blur interval
  double intervalEnd = 1.0;
  int32_t currentFrame = 0;
  // Camera to world at the frame time; the camera looks down -z with x to
  // the right and y up. A zero matrix counts as the identity.
  Transform camTransform;
  // Camera to world at the end of the motion-blur interval (zero matrix: the
  // camera does not move).
  Transform camTransformEnd{Matrix::zero(), Vector()};
  float fov = 0.7853982f;  // horizontal field of view, radians
  float clipNear = 0.0f;   // clipping distances, used when `clipping` is set
  float clipFar = 1e18f;
  float targetDistance = 200.0f;  // focus distance
  float aperture = 0.1f;          // depth-of-field aperture
  float rotation = 0.0f;          // depth-of-field blade rotation
  int32_t clipping = 0;
  float lensShift = 0.0f;  // vertical lens shift of the built-in pinhole camera
  float lensValue = 0.0f;  // reserved lens value
  int32_t orthographic = 0;
  float orthoZoom = 1.0f;     // view scale: multiplies the tangent of the half field of view
  int32_t orthographic2 = 0;  // second place of the orthographic flag
  float height = 400.0f;      // cylinder height of the orthographic cylindrical camera
  int32_t autoFit = 1;        // fish-eye auto fit
  float dist = 2.0f;          // fish-eye distance
  float curve = 1.0f;         // fish-eye curve
  int32_t orthoMoveBack = 0;  // orthographic rays start outside the scene
  Vector cameraValues[6];     // reserved camera vectors
  // Float form of the render region: left, width, top, height.
  float regionF[4] = {0, 0, 0, 0};
  // Image size and render region. A region of zero width or height means the
  // whole image.
  int32_t imgWidth = 0;
  int32_t imgHeight = 0;
  int32_t regionLeft = 0;
  int32_t regionWidth = 0;
  int32_t regionTop = 0;
  int32_t regionHeight = 0;
  int32_t bufWidth = 0;  // second place of the image size
  int32_t bufHeight = 0;
  float pixelAspect = 1.0f;
  int32_t frameValues[3] = {3, 0, 0};  // reserved frame words
  float darkMult = 1.0f;               // colour mapping: multiplier of dark colours
  float brightMult = 1.0f;             // colour mapping: multiplier of bright colours
  // The time-sampling flag: non-zero when rays (and photons) draw a time
  // over the motion-blur interval. The core sets it at beginFrame from the
  // motion-blur switch of the render parameters.
  int32_t timeSampling = 0;
};

}  // namespace LmUtils
