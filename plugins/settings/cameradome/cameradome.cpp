// lumo_cameradome: a fisheye camera for dome projection. The distance of an
// image point from the image centre maps linearly to the angle of its ray
// from the view axis: the image edges (left, right, top, bottom; a
// non-square image gives an elliptical dome) lie at half the field of view.
//
// Parameters of "CameraDome" (type, default, unit: meaning):
//   flip_x  bool   0         -  Flip in the horizontal image direction
//   flip_y  bool   0         -  Flip in the vertical image direction
//   fov     float  0.785398  -  Field of view (radians)
#include <cmath>

#include "lumo/camera.h"
#include "lumo/framedata.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class DomeCameraImpl : public LumoCamera {
 public:
  int getScreenRay(double x, double y, double, float, float, Ray &ray, double &tNear, double &tFar,
                   RayDifferentials *derivs, Color *) override {
    ray.p = toWorld.offs;
    ray.dir = direction(x, y);
    if (derivs) {
      derivs->dOdx = derivs->dOdy = Vector();
      derivs->dDdx = (direction(x + 0.01, y) - direction(x - 0.01, y)) / 0.02f;
      derivs->dDdy = (direction(x, y + 0.01) - direction(x, y - 0.01)) / 0.02f;
    }
    tNear = 0.0;
    tFar = double(1e18f);
    return 1;
  }
  void frameBegin(LumoRenderer *r) override {
    renderer = r;
    LumoFrameData *fd = r ? r->getFrameData() : nullptr;
    LumoSequenceData *sd = r ? r->getSequenceData() : nullptr;
    if (!fd) return;
    auto *out = sd ? static_cast<SequenceDataOutputOptions *>(sd->getInterface(EXT_SDATA_OUTPUT_OPTIONS)) : nullptr;
    width = fd->getImageWidth(out ? out->width : 640);
    height = fd->getImageHeight(out ? out->height : 480);
    fov = fd->fov;
    toWorld = fd->camTransform.m == Matrix::zero() ? Transform() : fd->camTransform;
  }

  // The world direction of image position (x, y); not normalised again.
  Vector direction(double x, double y) const {
    const double hw = width * 0.5, hh = height * 0.5;
    const double d = (x - hw) / hw, e = (hh - y) / hh;
    const double rho = std::sqrt(d * d + e * e);
    const double theta = rho * double(fov) * 0.5;
    // The exact centre has no radial direction: it looks straight ahead,
    // where the neighbouring positions tend to.
    double sx = 0.0, sy = 0.0;
    if (rho > 0.0) {
      sx = d / rho;
      sy = e / rho;
    }
    if (flipX && *flipX) sx = -sx;
    if (flipY && *flipY) sy = -sy;
    const double s = std::sin(theta);
    const Vector c(float(sx * s), float(sy * s), float(-std::cos(theta)));
    const Matrix &M = toWorld.m;
    return M[0] * c.x + M[1] * c.y + M[2] * c.z;
  }

  const int *flipX = nullptr;
  const int *flipY = nullptr;
  LumoRenderer *renderer = nullptr;
  int width = 640, height = 480;
  float fov = 0.7853982f;
  Transform toWorld;
};

class DomeCamera : public LumoRenderSettings {
 public:
  explicit DomeCamera(LumoPluginDesc *desc) : LumoRenderSettings(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("flip_x", &flip_x);
    paramList_->setParamCache("flip_y", &flip_y);
    paramList_->setParamCache("fov", &fov);
  }
  ~DomeCamera() override { releaseSlot(); }

  static void addParams(LumoParameterListDesc &d) {
    d.addParamBool("flip_x", 0, kParamSingle, "Flip in the horizontal image direction");
    d.addParamBool("flip_y", 0, kParamSingle, "Flip in the vertical image direction");
    d.addParamFloat("fov", 0.7853982f, kParamSingle, "Field of view (radians)");
  }

  void renderEnd(LumoRenderer *) override { releaseSlot(); }
  void setupSequence(LumoSequenceData *sd) override {
    if (paramList_) paramList_->cacheParams(0.0);
    camera.flipX = &flip_x;
    camera.flipY = &flip_y;
    sd->camera = &camera;
    filled_ = sd;
  }
  void setupFrame(LumoFrameData *fd) override {
    if (!paramList_) return;
    paramList_->cacheParams(fd->frameTime);
    if (paramList_->getParam("fov")) fd->fov = fov;
  }

  DomeCameraImpl camera;
  int flip_x = 0;
  int flip_y = 0;
  float fov = 0.7853982f;

 private:
  // The camera slot is cleared when it still holds this camera.
  void releaseSlot() {
    if (filled_ && filled_->camera == &camera) filled_->camera = nullptr;
    filled_ = nullptr;
  }
  LumoSequenceData *filled_ = nullptr;
};

PluginDescList gDescs;
TypeDesc<DomeCamera> gDesc(gDescs, 2005070800, "CameraDome", EXT_RENDER_SETTINGS, DomeCamera::addParams);
LibDesc gLib("CameraDome", "Dome camera plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
