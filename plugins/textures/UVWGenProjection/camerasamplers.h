// The cameras of the projection generator's perspective mode: one camera
// per frame, made from the generator's own sequence and frame data (which
// the camera settings and the render view fill), used to map shading points
// to the screen and never handed to the renderer. Each sampler embeds one
// camera model of the SDK (sdk/pinholecamera.h, sdk/cameramodels.h).
//
// Camera types (the sequence data's camera type): 0 and any value outside
// 0..6 pinhole, 1 spherical, 2 cylindrical, 3 cylindrical with orthographic
// height, 4 box, 5 fish-eye, 6 warped spherical; the frame data's
// orthographic flag makes the orthographic camera whatever the type.
//
// Only the pinhole maps points to the screen; every other model answers
// (0, 0). Samplers are made and deleted on the thread of the frame hooks;
// the render threads only call mapToScreen, which reads the model.
#pragma once
#include "lumo/camera.h"
#include "lumo/framedata.h"
#include "lumo/sequencedata.h"
#include "sdk/cameramodels.h"
#include "sdk/pinholecamera.h"

namespace LmUtils {

class CameraSampler : public LumoCamera {
 public:
  // The model's ray through image position (x, y) with the lens samples u1,
  // u2; tNear and tFar start at 0 and 1e18 and follow the model's clipping
  // planes when its clipping is on. 0 where the model has no ray.
  int getScreenRay(double x, double y, double time, float u1, float u2, Ray &ray, double &tNear, double &tFar,
                   RayDifferentials *derivs, Color *colorMult) override;
  int canMapToScreen() override { return 0; }
  int mapContextToScreen(LumoContext &, float *, float &) override { return 0; }
  // The model's screen position of a world point.
  float *mapToScreen(float *screen, const Vector &point) override;
  // init with the renderer's own sequence and frame data.
  void frameBegin(LumoRenderer *renderer) override;
  void getColorMultiplier(Color &mult) override { mult = Color(1, 1, 1); }
  // Configures the model: the frame from the camera transform, the model's
  // own values, the clipping. The generator calls it once after making the
  // sampler.
  virtual void init(LumoRenderer *renderer, LumoSequenceData *sequenceData, LumoFrameData *frameData) = 0;

  Camera *model() const { return model_; }

 protected:
  // Moves a ray's origin before the clipping interval is taken from it
  // (base: leaves it).
  virtual void moveOrigin(Vector &origin) const {}
  // Steps shared by every init: the model pointer and the frame, then (in
  // finish) the clipping.
  void start(Camera *model, const LumoFrameData &fd);
  void finish(const LumoFrameData &fd);
  // Image size and pixel aspect of the frame data (at least 1 pixel; an
  // aspect of 0 or less counts as 1).
  static float width(const LumoFrameData &fd) { return float(fd.imgWidth > 0 ? fd.imgWidth : 1); }
  static float height(const LumoFrameData &fd) { return float(fd.imgHeight > 0 ? fd.imgHeight : 1); }
  static float aspect(const LumoFrameData &fd) { return fd.pixelAspect > 0.0f ? fd.pixelAspect : 1.0f; }

  Camera *model_ = nullptr;
};

class PinholeCameraSampler : public CameraSampler {
 public:
  int canMapToScreen() override { return 1; }
  // The shading point's screen position and weight 1; 0 for a point not in
  // front of the camera.
  int mapContextToScreen(LumoContext &context, float *screen, float &weight) override;
  void init(LumoRenderer *renderer, LumoSequenceData *sequenceData, LumoFrameData *frameData) override;
  PinholeCamera camera;
};

// When the renderer's frame data asks for it (orthoMoveBack), every ray's
// origin moves back against the view direction by the diagonal of the box
// that holds the scene's bounds and the camera position, so that rays start
// outside the scene; a scene without bounded geometry leaves origins on the
// camera plane. The bounds are asked for at each ray (the geometry is
// compiled after the sampler is made).
class OrthoCameraSampler : public CameraSampler {
 public:
  void init(LumoRenderer *renderer, LumoSequenceData *sequenceData, LumoFrameData *frameData) override;
  OrthoCamera camera;

 protected:
  void moveOrigin(Vector &origin) const override;

 private:
  LumoRenderer *renderer_ = nullptr;
};

class SphericalCameraSampler : public CameraSampler {
 public:
  void init(LumoRenderer *renderer, LumoSequenceData *sequenceData, LumoFrameData *frameData) override;
  SphereCamera camera;
};

class WarpedSphericalCameraSampler : public CameraSampler {
 public:
  void init(LumoRenderer *renderer, LumoSequenceData *sequenceData, LumoFrameData *frameData) override;
  WarpedSphereCamera camera;
};

class CylindricalCameraSampler : public CameraSampler {
 public:
  void init(LumoRenderer *renderer, LumoSequenceData *sequenceData, LumoFrameData *frameData) override;
  CylindricCamera camera;
};

class CylindricalOrthoCameraSampler : public CylindricalCameraSampler {
 public:
  void init(LumoRenderer *renderer, LumoSequenceData *sequenceData, LumoFrameData *frameData) override;
};

class BoxCameraSampler : public CameraSampler {
 public:
  void init(LumoRenderer *renderer, LumoSequenceData *sequenceData, LumoFrameData *frameData) override;
  BoxCamera camera;
};

class FishEyeCameraSampler : public CameraSampler {
 public:
  void init(LumoRenderer *renderer, LumoSequenceData *sequenceData, LumoFrameData *frameData) override;
  FishEyeCamera camera;
};

// A new sampler of the class the data ask for (orthographic flag first,
// then the camera type), not yet initialised; the caller deletes it.
CameraSampler *newCameraSampler(const LumoSequenceData &sequenceData, const LumoFrameData &frameData);

}  // namespace LmUtils
