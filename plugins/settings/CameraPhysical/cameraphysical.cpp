// lumo_CameraPhysical: a physically based camera. A thin lens over a film
// gate and a focal length, with zoom, radial distortion, vertical lens shift,
// depth of field through a round or bladed aperture, cos^4 vignetting,
// still, movie and video shutters that set the motion-blur interval, and an
// exposure and white-balance colour multiplier.
//
// Parameters of "CameraPhysical" (type, default, unit: meaning):
//   type                   int     0          -  0-still camera; 1-movie camera; 2- video camera
//   film_width             float   36         -  film gate in mm
//   focal_length           float   40         -  focal length in mm
//   zoom_factor            float   1          -  zoom factor
//   distortion             float   0          -  distortion
//   f_number               float   8          -  f-stop
//   lens_shift             float   0          -  lens shift
//   shutter_speed          float   300        -  the shutter speed
//   shutter_angle          float   180        -  shutter angle in degrees
//   shutter_offset         float   0          -  shutter offset in degrees
//   latency                float   0          -  video camera (type 2): the latency that, times the frame rate plus
//                                                1, gives the shutter's duration in frames
//   ISO                    float   200        -  film speed, for the exposure
//   specify_focus          bool    0          -  1: focus at focus_distance; 0: at target_distance
//   focus_distance         float   200        -  focus distance in mm
//   targeted               bool    1          -  1-specify a target distance; 0-target distance not specified
//   target_distance        float   200        -  target distance
//   dof_display_threshold  float   0.001      -  display threshold for depth-of-field
//   exposure               bool    1          -  1- exposure color correction; 0-disable exposure color correction
//   white_balance          colour  (1, 1, 1)  -  colour that comes out white: the exposure divides each channel by it
//   vignetting             bool    1          -  1 to enable vignetting effect - 0 to disable
//   blades_enable          bool    0          -  1- enable Bokeh effects; 0- disable Bokeh effects
//   blades_num             int     5          -  number of blades - 0 means its disabled
//   blades_rotation        float   0          -  blade rotation in radians
//   center_bias            float   0          -  center bias
//   anisotropy             float   0          -  Bokeh anisotropy
//   use_dof                bool    0          -  1: depth of field on
//   use_moblur             bool    0          -  1: motion blur on
//   subdivs                int     6          -  samples of depth of field and motion blur (subdivisions)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lumo/camera.h"
#include "lumo/framedata.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

constexpr double kPiF = double(3.1415927f);
constexpr float kMaxFov = 3.1101768f;

// The parameters, one field per row in registration order.
struct CameraParams {
  int32_t type;
  float film_width, focal_length, zoom_factor, distortion, f_number, lens_shift, shutter_speed, shutter_angle,
      shutter_offset, latency, ISO;
  int32_t specify_focus;
  float focus_distance;
  int32_t targeted;
  float target_distance, dof_display_threshold;
  int32_t exposure;
  Color white_balance;
  int32_t vignetting, blades_enable, blades_num;
  float blades_rotation, center_bias, anisotropy;
  int32_t use_dof, use_moblur, subdivs;
};

struct PhysicalCameraFrame {
  float filmWidth, apertureDiameter, imageDistance, focalLength, focusDistance, zoom, distortion,
      dofDisplayThreshold;
  Color colorMult;
  int32_t vignetting;
  float shutterDuration, shutterOffset, lensShift;
  int32_t bladeCount;
  float bladeRotation, centerBias, anisotropy;
};

struct LensRay {
  Vector origin, dir;
  bool valid = false;
};

class PhysicalCamera : public LumoCamera {
 public:
  // The frame record of the parameters; `sd` may be null (no units, 30 fps).
  PhysicalCameraFrame computeFrameRecord(LumoSequenceData *sd) const {
    const CameraParams &p = *params;
    auto *units = sd ? static_cast<SequenceDataUnitsInfo *>(sd->getInterface(EXT_SDATA_UNITSINFO)) : nullptr;
    auto *opts = sd ? static_cast<SequenceDataOutputOptions *>(sd->getInterface(EXT_SDATA_OUTPUT_OPTIONS)) : nullptr;
    const double a = units ? 1.0 / (units->meters_scale * 1000.0) : 1.0;
    PhysicalCameraFrame r{};
    r.filmWidth = float(p.film_width * a);
    r.focalLength = float(p.focal_length * a);
    r.zoom = p.zoom_factor;
    r.distortion = p.distortion;
    r.dofDisplayThreshold = p.dof_display_threshold;
    r.focusDistance = p.specify_focus ? p.focus_distance : p.target_distance;
    const double F = r.focalLength, D = r.focusDistance;
    // A non-positive f-number stands for a pinhole: no aperture, and the
    // exposure does not depend on it.
    const bool pinhole = !(p.f_number > 0.0f);
    r.apertureDiameter = pinhole ? 0.0f : float(F / p.f_number);
    // Focus at or inside the focal length has no real image: the image
    // distance and the effective f-number are then those of a far focus.
    const double inv = 1.0 / F - 1.0 / D;
    const double v = 1.0 / inv;
    const double e = D / v;
    const bool realImage = std::isfinite(v) && e > 1e-6;
    r.imageDistance = float(realImage ? v : F);
    r.lensShift = p.lens_shift;
    r.vignetting = p.vignetting;
    r.shutterOffset = 0.0f;
    r.bladeCount = p.blades_enable ? p.blades_num : 0;
    r.bladeRotation = float(double(p.blades_rotation) * kPiF / 180.0);
    r.centerBias = p.center_bias;
    r.anisotropy = p.anisotropy;
    const double N = pinhole ? 1.0 : (realImage ? double(p.f_number) * (e + 1.0) / e : double(p.f_number));
    const double fps = opts ? double(opts->framesPerSecond) : 30.0;
    switch (p.type) {
      case 0: r.shutterDuration = float(fps / p.shutter_speed); break;
      case 1:
        r.shutterDuration = p.shutter_angle / 360.0f;
        r.shutterOffset = p.shutter_offset / 360.0f;
        break;
      case 2: r.shutterDuration = float(double(p.latency) * fps + 1.0); break;
      default: r.shutterDuration = 1.0f; break;  // an unknown type: a one-frame shutter
    }
    double E = (double(r.shutterDuration) / fps) * double(0.0083333338f) / (N * N) * double(p.ISO);
    if (units) E /= units->photometric_scale;
    const double w[3] = {1.0 / p.white_balance.r, 1.0 / p.white_balance.g, 1.0 / p.white_balance.b};
    const double m = (w[0] + w[1] + w[2]) / 3.0;
    const double k = p.exposure ? E : 1.0;
    r.colorMult = Color(float(w[0] / m * k), float(w[1] / m * k), float(w[2] / m * k));
    return r;
  }

  PhysicalCameraFrame interpolateFrame(double tau) const {
    const int n = int(table.size());
    if (n == 1) return table[0];
    const double c = (n - 1) * tau;
    int i = int(std::floor(c));
    i = std::clamp(i, 0, n - 1);
    if (i == n - 1) return table[size_t(n - 1)];
    const float f = float(c - i), g = 1.0f - f;
    const PhysicalCameraFrame &a = table[size_t(i)], &b = table[size_t(i + 1)];
    PhysicalCameraFrame r = a;
    auto mix = [&](float x, float y) { return g * x + f * y; };
    r.filmWidth = mix(a.filmWidth, b.filmWidth);
    r.apertureDiameter = mix(a.apertureDiameter, b.apertureDiameter);
    r.imageDistance = mix(a.imageDistance, b.imageDistance);
    r.focalLength = mix(a.focalLength, b.focalLength);
    r.focusDistance = mix(a.focusDistance, b.focusDistance);
    r.zoom = mix(a.zoom, b.zoom);
    r.distortion = mix(a.distortion, b.distortion);
    r.colorMult = Color(mix(a.colorMult.r, b.colorMult.r), mix(a.colorMult.g, b.colorMult.g),
                        mix(a.colorMult.b, b.colorMult.b));
    r.shutterDuration = mix(a.shutterDuration, b.shutterDuration);
    r.shutterOffset = mix(a.shutterOffset, b.shutterOffset);
    r.lensShift = mix(a.lensShift, b.lensShift);
    r.bladeRotation = mix(a.bladeRotation, b.bladeRotation);
    r.centerBias = mix(a.centerBias, b.centerBias);
    r.anisotropy = mix(a.anisotropy, b.anisotropy);
    return r;
  }

  LensRay computeLensRay(float fx, float fy, float u1, float u2, const PhysicalCameraFrame &r, Color *mult) const {
    LensRay out;
    const float F = r.focalLength, D = r.focusDistance;
    if (std::fabs(F) < 1e-6f) return out;
    out.valid = true;
    const float k = -D / F;
    float px = r.filmWidth * fx * k / r.zoom;
    float py = r.filmWidth * fy * k / r.zoom;
    const float D2 = D * D;
    const float q = D2 - r.distortion * (px * px + py * py);
    float dz = 0.0f;
    if (q > 1e-6f)
      dz = std::sqrt(q);
    else
      out.valid = false;
    const float S = std::sqrt(1.0f + r.lensShift * r.lensShift);
    if (lensShiftOn) {
      py /= S;
      dz += r.lensShift * py;
    }
    const Vector P(px, py, -dz);
    const float pexp = r.centerBias > 0.0f ? 1.0f / (r.centerBias + 1.0f) : 1.0f - r.centerBias;
    const float e = std::pow(u1, pexp);
    const float se = std::sqrt(e);
    float lx, ly;
    if (r.bladeCount <= 0) {
      const float ang = float(2.0 * kPiF) * u2;
      lx = se * std::cos(ang);
      ly = se * std::sin(ang);
    } else {
      const float n = float(r.bladeCount);
      const float m = n * u2;
      const float g = std::floor(m), f = m - g;
      const float a0 = g * float(2.0 * kPiF) / n + r.bladeRotation;
      const float a1 = (g + 1.0f) * float(2.0 * kPiF) / n + r.bladeRotation;
      lx = se * ((1.0f - f) * std::cos(a0) + f * std::cos(a1));
      ly = se * ((1.0f - f) * std::sin(a0) + f * std::sin(a1));
    }
    const float b = r.anisotropy;
    if (b > 0.0f) {
      const float s = 1.0f / (1.0f - b);
      lx *= s;
      ly /= s;
    } else {
      const float s = 1.0f / (1.0f + b);
      lx /= s;
      ly *= s;
    }
    const float R = r.apertureDiameter * 0.5f;
    const Vector L(R * lx, R * ly, 0.0f);
    if (mult && r.vignetting) {
      const float sy = r.filmWidth * fy / S;
      const Vector Q(r.filmWidth * fx, sy, F + r.lensShift * sy);
      const Vector d = L - Q;
      const float len2 = dot(d, d);
      const float c = len2 > 0.0f ? F * d.z / len2 : 1.0f;
      *mult *= c * c;
    }
    out.origin = L;
    out.dir = P - L;
    return out;
  }

  LensRay computeCameraRay(double x, double y, float u1, float u2, double tau, Color *mult) const {
    const PhysicalCameraFrame r = interpolateFrame(tau);
    const double W = imageWidth, H = imageHeight;
    const float fx = float((W * 0.5 - x) / W);
    const float fy = float((y - H * 0.5) / (double(frame.pixelAspect) * W));
    LensRay ray = computeLensRay(fx, fy, u1, u2, r, mult);
    const float len = ray.dir.length();
    if (len > 0.0f) ray.dir = ray.dir / len;
    const Matrix &M = toWorld.m;
    ray.origin = toWorld.offs + M * ray.origin;
    ray.dir = M * ray.dir;
    return ray;
  }

  int getScreenRay(double x, double y, double time, float u1, float u2, Ray &ray, double &tNear, double &tFar,
                   RayDifferentials *derivs, Color *colorMult) override {
    if (table.empty()) return 0;
    Color mult = colorMult ? *colorMult : Color(1, 1, 1);
    const LensRay main = computeCameraRay(x, y, u1, u2, time, colorMult ? &mult : nullptr);
    const LensRay xm = computeCameraRay(x - 0.01, y, u1, u2, time, nullptr);
    const LensRay xp = computeCameraRay(x + 0.01, y, u1, u2, time, nullptr);
    const LensRay ym = computeCameraRay(x, y - 0.01, u1, u2, time, nullptr);
    const LensRay yp = computeCameraRay(x, y + 0.01, u1, u2, time, nullptr);
    if (!(main.valid && xm.valid && xp.valid && ym.valid && yp.valid)) return 0;
    ray.p = main.origin;
    ray.dir = main.dir;
    if (derivs) {
      derivs->dOdx = (xp.origin - xm.origin) / 0.02f;
      derivs->dOdy = (yp.origin - ym.origin) / 0.02f;
      derivs->dDdx = (xp.dir - xm.dir) / 0.02f;
      derivs->dDdy = (yp.dir - ym.dir) / 0.02f;
    }
    if (colorMult) *colorMult = mult;
    tNear = 0.0;
    tFar = double(1e18f);
    return 1;
  }
  int canMapToScreen() override { return 1; }

  float computeFieldOfView(LumoSequenceData *sd) {
    current = computeFrameRecord(sd);
    const LensRay a = computeLensRay(-0.5f, 0.0f, 0.0f, 0.0f, current, nullptr);
    const LensRay b = computeLensRay(0.5f, 0.0f, 0.0f, 0.0f, current, nullptr);
    float c = dot(a.dir, b.dir) / (a.dir.length() * b.dir.length());
    if (c > 1.0f) c = 1.0f;
    if (!(c > -1.0f)) c = -1.0f;
    return std::min(std::acos(c), kMaxFov);
  }

  void renderBegin(LumoRenderer *r) override {
    renderer = r;
    lensShiftOn = 1;
    LumoSequenceData *sd = r ? r->getSequenceData() : nullptr;
    if (!sd) return;
    sd->params.dof.on = params->use_dof;
    sd->params.motionBlur.on = params->use_moblur;
    sd->params.dof.subdivs = params->subdivs;
    sd->params.motionBlur.subdivs = params->subdivs;
    sd->params.motionBlur.subdivs2 = params->subdivs;
  }
  void renderEnd(LumoRenderer *) override { lensShiftOn = 0; }

  void frameBegin(LumoRenderer *r) override {
    renderer = r;
    LumoSequenceData *sd = r ? r->getSequenceData() : nullptr;
    LumoFrameData *fd = r ? r->getFrameData() : nullptr;
    if (!sd || !fd) return;
    setupFrame(sd, fd);
  }

  // The record table, the frame's field of view and its motion-blur interval.
  void setupFrame(LumoSequenceData *sd, LumoFrameData *fd) {
    frame = *fd;
    auto *out = static_cast<SequenceDataOutputOptions *>(sd->getInterface(EXT_SDATA_OUTPUT_OPTIONS));
    imageWidth = fd->getImageWidth(out ? out->width : 640);
    imageHeight = fd->getImageHeight(out ? out->height : 480);
    toWorld = fd->camTransform.m == Matrix::zero() ? Transform() : fd->camTransform;
    auto &mb = sd->params.motionBlur;
    const int n = mb.on && mb.geom_samples > 1 ? mb.geom_samples : 1;
    table.resize(size_t(n));
    for (int i = 0; i < n; ++i) table[size_t(i)] = computeFrameRecord(sd);
    fd->fov = computeFieldOfView(sd);
    frame.fov = fd->fov;
    if (!mb.on) return;
    const double scale = out ? double(mb.duration) / double(out->framesPerSecond) : 1.0;
    const double d = table[0].shutterDuration;
    mb.duration = float(d);
    const double t = fd->frameTime;
    switch (params->type) {
      case 2:
        mb.interval_center = 1.0f;
        fd->intervalEnd = t;
        fd->intervalStart = t - d * scale;
        break;
      case 0:
        mb.interval_center = 0.0f;
        fd->intervalStart = t;
        fd->intervalEnd = t + d * scale;
        break;
      case 1:
        mb.interval_center = 0.0f;
        fd->intervalStart = t + scale * table[0].shutterOffset;
        fd->intervalEnd = fd->intervalStart + d * scale;
        break;
      default: break;
    }
    frame.intervalStart = fd->intervalStart;
    frame.intervalEnd = fd->intervalEnd;
  }

  void getColorMultiplier(Color &mult) override {
    mult = table.empty() ? Color(1, 1, 1) : interpolateFrame(0.0).colorMult;
  }

  PhysicalCameraFrame current{};
  std::vector<PhysicalCameraFrame> table;
  LumoRenderer *renderer = nullptr;
  const CameraParams *params = nullptr;
  uint8_t lensShiftOn = 0;
  LumoFrameData frame;
  int imageWidth = 640, imageHeight = 480;
  Transform toWorld;
};

class CameraPhysical : public LumoRenderSettings {
 public:
  explicit CameraPhysical(LumoPluginDesc *desc) : LumoRenderSettings(desc) {
    camera.params = &params;
    if (paramList_) paramList_->_setParamCacheStruct(&params, sizeof params);
  }
  ~CameraPhysical() override { releaseSlot(); }

  static void addParams(LumoParameterListDesc &d) {
    d.addParamInt("type", 0, -1, "0-still camera; 1-movie camera; 2- video camera");
    d.addParamFloat("film_width", 36.0f, -1, "film gate in mm");
    d.addParamFloat("focal_length", 40.0f, -1, "focal length in mm");
    d.addParamFloat("zoom_factor", 1.0f, -1, "zoom factor");
    d.addParamFloat("distortion", 0.0f, -1, "distortion");
    d.addParamFloat("f_number", 8.0f, -1, "f-stop");
    d.addParamFloat("lens_shift", 0.0f, -1, "lens shift");
    d.addParamFloat("shutter_speed", 300.0f, -1, "the shutter speed");
    d.addParamFloat("shutter_angle", 180.0f, -1, "shutter angle in degrees");
    d.addParamFloat("shutter_offset", 0.0f, -1, "shutter offset in degrees");
    d.addParamFloat("latency", 0.0f);
    d.addParamFloat("ISO", 200.0f);
    d.addParamBool("specify_focus", 0);
    d.addParamFloat("focus_distance", 200.0f, -1, "focus distance in mm");
    d.addParamBool("targeted", 1, -1, "1-specify a target distance; 0-target distance not specified");
    d.addParamFloat("target_distance", 200.0f, -1, "target distance");
    d.addParamFloat("dof_display_threshold", 0.001f, -1, "display threshold for depth-of-field");
    d.addParamBool("exposure", 1, -1, "1- exposure color correction; 0-disable exposure color correction");
    d.addParamColor("white_balance", Color(1, 1, 1));
    d.addParamBool("vignetting", 1, -1, "1 to enable vignetting effect - 0 to disable");
    d.addParamBool("blades_enable", 0, -1, "1- enable Bokeh effects; 0- disable Bokeh effects");
    d.addParamInt("blades_num", 5, -1, "number of blades - 0 means its disabled");
    d.addParamFloat("blades_rotation", 0.0f, -1, "blade rotation in radians");
    d.addParamFloat("center_bias", 0.0f, -1, "center bias");
    d.addParamFloat("anisotropy", 0.0f, -1, "Bokeh anisotropy");
    d.addParamBool("use_dof", 0);
    d.addParamBool("use_moblur", 0);
    d.addParamInt("subdivs", 6);
  }

  void renderBegin(LumoRenderer *r) override { renderer_ = r; }
  void renderEnd(LumoRenderer *) override { releaseSlot(); }
  void setupSequence(LumoSequenceData *sd) override {
    if (paramList_) paramList_->cacheParams(0.0);
    camera.lensShiftOn = 0;
    sd->camera = &camera;
    filled_ = sd;
  }
  void setupFrame(LumoFrameData *fd) override {
    if (paramList_) paramList_->cacheParams(fd->frameTime);
    // The sequence data of the render, or the one this camera was installed
    // into when the render has not begun yet.
    LumoSequenceData *sd = renderer_ ? renderer_->getSequenceData() : filled_;
    fd->fov = sd ? camera.computeFieldOfView(sd) : camera.computeFieldOfView(nullptr);
  }

  CameraParams params{0,    36.0f, 40.0f, 1.0f, 0.0f, 8.0f, 0.0f, 300.0f, 180.0f, 0.0f, 0.0f, 200.0f, 0, 200.0f,
                      1,    200.0f, 0.001f, 1,   Color(1, 1, 1), 1, 0, 5, 0.0f, 0.0f, 0.0f, 0, 0, 6};
  PhysicalCamera camera;

 private:
  void releaseSlot() {
    if (filled_ && filled_->camera == &camera) filled_->camera = nullptr;
    filled_ = nullptr;
  }
  LumoRenderer *renderer_ = nullptr;
  LumoSequenceData *filled_ = nullptr;
};

PluginDescList gDescs;
TypeDesc<CameraPhysical> gDesc(gDescs, 2007012401, "CameraPhysical", EXT_RENDER_SETTINGS, CameraPhysical::addParams);
LibDesc gLib("CameraPhysical", "Lumo physical camera", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
