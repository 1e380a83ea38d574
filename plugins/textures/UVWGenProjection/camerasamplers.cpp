// The projection generator's camera samplers (see the header).
#include "camerasamplers.h"

#include <algorithm>
#include <cmath>

#include "lumo/filter.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"

namespace LmUtils {

namespace {
constexpr float kPi = 3.1415927f;
// Just below pi, so that tan(v / 2) in the cylindrical init stays positive and finite: at this
// limit it is about 1146.
constexpr float kMaxVerticalField = 3.139847f;
}  // namespace

// --- common -------------------------------------------------------------------

int CameraSampler::getScreenRay(double x, double y, double, float u1, float u2, Ray &ray, double &tNear, double &tFar,
                                RayDifferentials *derivs, Color *) {
  // Set before the early returns, so a caller has a defined interval even when the result is 0.
  tNear = 0.0;
  tFar = 1e18;
  if (!model_) return 0;
  Vector origin, dir;
  float diffs[12];
  if (!model_->generateRay(x, y, u1, u2, origin, dir, derivs ? diffs : nullptr)) return 0;
  moveOrigin(origin);
  ray = Ray(origin, dir);
  // The differentials need no correction for moveOrigin, which shifts neighbouring rays by the
  // same vector.
  if (derivs) {
    derivs->dOdx = Vector(diffs[0], diffs[1], diffs[2]);
    derivs->dOdy = Vector(diffs[3], diffs[4], diffs[5]);
    derivs->dDdx = Vector(diffs[6], diffs[7], diffs[8]);
    derivs->dDdy = Vector(diffs[9], diffs[10], diffs[11]);
  }
  const double along = dot(dir, model_->forward);
  if (model_->clipping() && std::fabs(along) >= 1e-12) {
    // Depth is taken from the moved origin, which keeps the clip planes fixed in the world: an
    // origin moved back by 3.46 has depth -3.46, so a near plane at 0.25 gives tNear 3.71 when
    // along is 1. Dividing by along turns depth into ray parameter; a ray nearly parallel to the
    // planes skips this and keeps 0 and 1e18.
    const double depth = model_->depth(origin);
    tNear = std::max(0.0, (model_->clipNear() - depth) / along);
    tFar = (model_->clipFar() - depth) / along;
  }
  return 1;
}

float *CameraSampler::mapToScreen(float *screen, const Vector &point) {
  if (model_)
    model_->projectToScreen(point, screen[0], screen[1]);
  else
    screen[0] = screen[1] = 0.0f;
  return screen;
}

// The frame data must not be null, since each init dereferences it; the inits that read the
// sequence data test that pointer first.
void CameraSampler::frameBegin(LumoRenderer *renderer) {
  if (renderer) init(renderer, renderer->getSequenceData(), renderer->getFrameData());
}

// The camera looks along the negative z axis of its transform, with y up and x to the right. The
// model pointer refers to a member of the sampler itself, so it is not to be deleted.
void CameraSampler::start(Camera *model, const LumoFrameData &fd) {
  model_ = model;
  const Matrix &m = fd.camTransform.m;
  model->setFrame(fd.camTransform.offs, -m.f[2], m.f[1], m.f[0]);
}

// Needs start to have run, because it works through model_.
void CameraSampler::finish(const LumoFrameData &fd) {
  if (fd.clipping)
    model_->setClipping(1, fd.clipNear, fd.clipFar);
  else
    model_->setClipping(0, 0.0f, 1e18f);
}

// --- the samplers ---------------------------------------------------------------

int PinholeCameraSampler::mapContextToScreen(LumoContext &context, float *screen, float &weight) {
  return camera.projectChecked(context.P, screen, weight);
}

void PinholeCameraSampler::init(LumoRenderer *, LumoSequenceData *sd, LumoFrameData *fd) {
  start(&camera, *fd);
  const float W = width(*fd), fov = fd->fov;
  camera.imageWidth = W;
  camera.imageHeight = height(*fd);
  camera.fov = fov;
  // Scales are view units per pixel at distance 1: a field of pi/2, 640 pixels and zoom 1 give 2 /
  // 640 = 0.003125, so a point at 45 degrees lands 320 pixels from the centre. scaleY is negative
  // because screen y grows downwards.
  camera.scaleX = 2.0f * std::tan(fov * 0.5f) * fd->orthoZoom / W;
  camera.scaleY = -camera.scaleX / aspect(*fd);
  if (sd && sd->params.dof.on) {
    camera.aperture = fd->aperture;
    camera.focusDistance = fd->targetDistance;
    camera.bladeRotation = fd->rotation;
    camera.bladesOn = sd->params.dof.sides_on;
    camera.bladeCount = sd->params.dof.sides_num;
    camera.anisotropy = sd->params.dof.anisotropy;
    camera.setCenterBias(sd->params.dof.center_bias);
  } else {
    camera.aperture = 0.0f;
    camera.focusDistance = 1.0f;
    camera.setCenterBias(0.0f);
  }
  // The field is in radians, so the limit is about 0.57 degrees. This only reports; the value is
  // used unchanged.
  if (fov < 0.01f && sd && sd->progress)
    sd->progress->printf(1, 10000, "%s", "Camera FOV is too small, possible round-off errors.\n");
  finish(*fd);
}

void OrthoCameraSampler::moveOrigin(Vector &origin) const {
  LumoFrameData *frame = renderer_ ? renderer_->getFrameData() : nullptr;
  if (!frame || !frame->orthoMoveBack) return;
  Vector lower, upper;
  if (!renderer_->getSceneBounds(lower, upper)) return;
  const Vector eye = camera.eye;
  // Including the eye makes the diagonal long enough to put the whole camera plane behind the
  // scene wherever the camera stands. Bounds of -1..1 on each axis and an eye at z = 5 give a 2 x
  // 2 x 6 box and a shift of sqrt(44), about 6.63.
  lower = componentMin(lower, eye);
  upper = componentMax(upper, eye);
  origin -= camera.forward * (upper - lower).length();
}

void OrthoCameraSampler::init(LumoRenderer *renderer, LumoSequenceData *, LumoFrameData *fd) {
  // Borrowed and read again at each ray, so it must outlive the use of this sampler; null turns
  // the move back off.
  renderer_ = renderer;
  start(&camera, *fd);
  const float W = width(*fd), H = height(*fd);
  // The width a perspective view would cover at the target distance: a field of pi/2 at distance 2
  // gives 4 units, and 640 x 480 square pixels then give a height of 3.
  const float span = 2.0f * std::tan(fd->fov * 0.5f) * fd->targetDistance * fd->orthoZoom;
  camera.imageWidth = W;
  camera.imageHeight = H;
  camera.viewWidth = span;
  camera.viewHeight = (H / W) * span / aspect(*fd);
  camera.invWidth = 1.0f / W;
  camera.invHeight = 1.0f / H;
  finish(*fd);
}

namespace {
void setupSphere(SphereCamera &camera, const LumoFrameData &fd, float W, float H, float asp) {
  camera.imageWidth = W;
  camera.imageHeight = H;
  camera.fov = fd.fov;
  camera.lonStep = fd.fov / W;
  // The cap keeps the image height within a half turn, so vertScale * H is at most 1. For a field
  // of pi at 640 x 480 the angle 3.70 is cut to pi and vertScale becomes 1 / 480.
  camera.vertScale = std::min((H / W) * kPi * (fd.fov / asp) * 0.5f, kPi) / (H * kPi);
}
}  // namespace

void SphericalCameraSampler::init(LumoRenderer *, LumoSequenceData *, LumoFrameData *fd) {
  start(&camera, *fd);
  setupSphere(camera, *fd, width(*fd), height(*fd), aspect(*fd));
  finish(*fd);
}

void WarpedSphericalCameraSampler::init(LumoRenderer *, LumoSequenceData *, LumoFrameData *fd) {
  start(&camera, *fd);
  setupSphere(camera, *fd, width(*fd), height(*fd), aspect(*fd));
  finish(*fd);
}

void CylindricalCameraSampler::init(LumoRenderer *, LumoSequenceData *, LumoFrameData *fd) {
  start(&camera, *fd);
  const float W = width(*fd), H = height(*fd);
  const float v = std::min(std::max(fd->fov / aspect(*fd), 0.0f), kMaxVerticalField);
  camera.imageWidth = W;
  camera.imageHeight = H;
  camera.invWidth = 1.0f / W;
  camera.invHeight = 1.0f / H;
  camera.fov = fd->fov;
  camera.vertScale = 2.0f * std::tan(v * 0.5f) * H / W;
  camera.orthographic = 0;
  camera.height = 100.0f;
  finish(*fd);
}

void CylindricalOrthoCameraSampler::init(LumoRenderer *renderer, LumoSequenceData *sd, LumoFrameData *fd) {
  // The base init must come first, since it writes its own values to both fields set below.
  CylindricalCameraSampler::init(renderer, sd, fd);
  camera.orthographic = 1;
  camera.height = fd->height;
}

void BoxCameraSampler::init(LumoRenderer *, LumoSequenceData *sd, LumoFrameData *fd) {
  start(&camera, *fd);
  const float W = width(*fd), H = height(*fd);
  camera.imageWidth = W;
  camera.imageHeight = H;
  // The image is a grid of 3 by 4 cells; at 640 x 480 each is 213.3 pixels wide and 120 high.
  camera.cellScaleX = 3.0f / W;
  camera.cellScaleY = 4.0f / H;
  camera.margin = sd && sd->params.filterOn && sd->imageFilter ? std::ceil(sd->imageFilter->getRadius()) : 0.0f;
  finish(*fd);
}

void FishEyeCameraSampler::init(LumoRenderer *, LumoSequenceData *, LumoFrameData *fd) {
  start(&camera, *fd);
  const float W = width(*fd), H = height(*fd), asp = aspect(*fd), fov = fd->fov;
  camera.imageWidth = W;
  camera.imageHeight = H;
  camera.fov = fov;
  camera.centerX = W * 0.5f;
  camera.centerY = H * 0.5f;
  camera.scaleX = 2.0f * std::tan(fov) / W;
  camera.scaleY = 2.0f * std::tan(fov / asp) / W;
  // Auto-fit sets the distance at which a unit sphere's outline lies at the smaller of the two
  // angles: 0.5 gives 1 / sin(0.5), about 2.09. The lower bound of 1 keeps the eye from lying
  // inside the sphere, where no ray would be found.
  camera.distance = fd->autoFit ? std::max(1.0f, 1.0f / std::sin(std::min(fov / asp, fov))) : std::max(1.0f, fd->dist);
  camera.curve = fd->curve;
  camera.lensRadius = 0.0f;
  finish(*fd);
}

// Until init has run the new sampler has no model: getScreenRay returns 0 and mapToScreen gives
// (0, 0).
CameraSampler *newCameraSampler(const LumoSequenceData &sd, const LumoFrameData &fd) {
  if (fd.orthographic) return new OrthoCameraSampler;
  switch (sd.params.cameraType) {
    case 1:
      return new SphericalCameraSampler;
    case 2:
      return new CylindricalCameraSampler;
    case 3:
      return new CylindricalOrthoCameraSampler;
    case 4:
      return new BoxCameraSampler;
    case 5:
      return new FishEyeCameraSampler;
    case 6:
      return new WarpedSphericalCameraSampler;
    default:
      return new PinholeCameraSampler;
  }
}

}  // namespace LmUtils
