// Cameras. A camera plug-in installs a LumoCamera into the sequence data's
// camera slot; the core then asks it for the ray of every image sample. A
// camera sampler (LumoCameraSampler, in the cameraSampler slot) takes over
// the whole camera sample instead: it fills and shades the shading context
// itself. Without either the core uses its own pinhole or orthographic
// camera over the frame data (docs/image.md, "Cameras").
#pragma once

#include "lumo/context.h"
#include "lumo/types.h"

namespace LmUtils {

class LumoRenderer;
class LumoSequenceData;
class LumoFrameData;

class LumoCamera {
 public:
  LumoCamera() = default;
  LumoCamera(const LumoCamera &) = delete;
  LumoCamera &operator=(const LumoCamera &) = delete;

  // The ray through image position (x, y) in pixels (y grows downwards) at
  // the sample time `time` (0..1 across the motion-blur interval) with the
  // lens samples u1, u2 in [0, 1). The ray's direction need not have unit
  // length. tNear and tFar bound the ray (the core starts them at 0 and
  // 1e18). `derivs` (may be null) receives the ray differentials (origin by
  // x, origin by y, direction by x, direction by y); `colorMult` (may be null) enters as the camera's colour
  // multiplier and the camera may scale it (vignetting). Non-zero when the
  // camera gave a ray; the core skips the sample otherwise.
  virtual int getScreenRay(double x, double y, double time, float u1, float u2, Ray &ray, double &tNear, double &tFar,
                           RayDifferentials *derivs, Color *colorMult) = 0;
  // Non-zero when mapContextToScreen works (base: 0).
  virtual int canMapToScreen() { return 0; }
  // The image position of the context's shading point and its weight;
  // non-zero on success (base: 0).
  virtual int mapContextToScreen(LumoContext &context, float *screen, float &weight) { return 0; }
  // The image position of a world point into screen[0..1]; answers `screen`
  // (base: copies the point's x and y).
  virtual float *mapToScreen(float *screen, const Vector &point) {
    screen[0] = point.x;
    screen[1] = point.y;
    return screen;
  }
  // Called by the core on its control thread: after every plug-in's
  // renderBegin, once per frame after the settings' setupFrame, at frame end
  // and render end. The base does nothing.
  virtual void renderBegin(LumoRenderer *renderer) {}
  virtual void renderEnd(LumoRenderer *renderer) {}
  virtual void frameBegin(LumoRenderer *renderer) {}
  virtual void frameEnd(LumoRenderer *renderer) {}
  // The colour every camera sample is multiplied by (exposure); the core
  // passes it into getScreenRay as the start of the sample's multiplier.
  // Base: (1, 1, 1).
  virtual void getColorMultiplier(Color &mult) { mult = Color(1, 1, 1); }
  virtual ~LumoCamera() = default;
};

// A camera sampler: replaces the core's camera sample. traceCamera fills the
// shading context for image position (x, y) and shades it (or leaves it
// empty); the core then takes the context's result as the sample.
class LumoCameraSampler {
 public:
  LumoCameraSampler() = default;
  LumoCameraSampler(const LumoCameraSampler &) = delete;
  LumoCameraSampler &operator=(const LumoCameraSampler &) = delete;

  // (x, y): image position in pixels; a, b: the sample's lens values
  // (not used by the core's callers).
  virtual void traceCamera(double x, double y, double a, double b, LumoContext &context) = 0;
  // Copies a three-component value (base: plain copies).
  virtual Vector *mapPoint(Vector *out, const Vector &in) {
    *out = in;
    return out;
  }
  virtual Vector *mapDirection(Vector *out, const Vector &in) {
    *out = in;
    return out;
  }
  virtual void mapRay(float *six, const Vector &a, const Vector &b) {
    six[0] = a.x, six[1] = a.y, six[2] = a.z, six[3] = b.x, six[4] = b.y, six[5] = b.z;
  }
  // Prepares the context for a camera sample at (x, y) (the core's; does
  // nothing here: the core prepares every context before traceCamera).
  virtual void initRayContext(LumoContext &context, double x, double y) {}
  virtual void renderBegin(LumoRenderer *renderer) {}
  virtual void renderEnd(LumoRenderer *renderer) {}
  virtual void frameBegin(LumoRenderer *renderer) {}
  virtual void frameEnd(LumoRenderer *renderer) {}
  virtual ~LumoCameraSampler() = default;
};

// The core's own camera over a frame: pinhole (with the frame's vertical
// lens shift) or orthographic (when the frame's orthographic flag is set).
class DefaultCamera : public LumoCamera {
 public:
  // Takes the camera transform, field of view, view scale, image size and
  // pixel aspect of the frame (image size from the frame, else the given
  // one).
  void setup(const LumoFrameData &frame, int imageWidth, int imageHeight);

  int getScreenRay(double x, double y, double time, float u1, float u2, Ray &ray, double &tNear, double &tFar,
                   RayDifferentials *derivs, Color *colorMult) override;
  int canMapToScreen() override { return 1; }
  float *mapToScreen(float *screen, const Vector &point) override;

  Transform toWorld;      // camera to world
  Vector right, up, dir;  // world axes of the camera (dir: view direction)
  Vector pos;
  int ortho = 0;
  float width = 640, height = 480;
  float sx = 0, sy = 0;        // pinhole: world units per pixel at distance 1
  float viewW = 1, viewH = 1;  // orthographic: size of the view in world units
  float shift = 0;             // vertical lens shift
  int clipping = 0;
  float clipNear = 0, clipFar = 1e18f;
  // A camera that moves over the motion-blur interval (the frame's
  // camTransformEnd is not zero): rays of time t take the transform blended
  // linearly from toWorld (t = 0) to toWorldEnd (t = 1); mapToScreen uses
  // toWorld.
  int moving = 0;
  Transform toWorldEnd;
};

}  // namespace LmUtils
