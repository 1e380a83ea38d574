// lumo_UVWGenProjection: uvw coordinates by projecting the shading point
// from a shape (plane, sphere, cylinder, ball, cube, the three axis planes
// picked by the normal) or through a camera, with the exact derivative of
// the projection as the local transform. No wrap, crop or cache.
//
// Points where a projection has no value or no derivative answer like type
// 0 (the offset of tex_transform and a zero matrix):
//   spherical    on the y axis (x = z = 0: no azimuth; the poles and the
//                origin lie on it);
//   cylindrical  on the y axis (no azimuth) and on the z axis (x = y = 0,
//                where the distance w has no derivative);
//   ball         on the z axis (x = y = 0, the origin included);
//   cubic        where the chosen face's coordinate is 0 (the origin, an
//                x-y tie with z = 0);
// and so does a point so close to those sets that its uvw or matrix leaves
// the range of floats.
// In perspective mode a frame [dPdx, -dPdy, D] whose determinant is
// negligible beside the product of its column lengths (D in the plane of
// the differentials, or a context without differentials) gives a zero
// matrix; the uvw itself is still the screen position.
//
// Parameters of "UVWGenProjection" (type, default, unit: meaning):
//   uvw_transform    transform  identity  -        transform from world space into the projection's space
//   tex_transform    transform  identity  -        transform applied to the projected coordinates
//   type             int        1         -        Mapping type (0 - none; 1 - planar; 2 - spherical; 3 -
//                                                  cylindrical; 4 - ball; 5 - cubic; 6 - triplanar; 8 - perspective
//   u_angle          float      3.14159   radians  horizontal angle the spherical and cylindrical projections cover
//   v_angle          float      1.5708    radians  vertical angle the spherical projection covers
//   camera_settings  plug-in    none      -        the camera settings a perspective projection sets its camera up
//                                                  from
//   camera_view      plug-in    none      -        the render view a perspective projection sets its view up from
#include <cmath>

#include "camerasamplers.h"
#include "lumo/framedata.h"
#include "lumo/hostinterfaces.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "lumo/shadedata.h"
#include "lumo/uvwgen.h"
#include "materials/plugindesc.h"
#include "textures/uvwgenbase.h"

using namespace LmUtils;

namespace {

constexpr double kPi = double(3.1415927f);

enum MappingType { kNone = 0, kPlanar, kSpherical, kCylindrical, kBall, kCubic, kTriplanar, kPerspective = 8 };

// A projected point and its derivative: J[i][j] = d f_i / d p_j.
struct Projected {
  double f[3] = {0, 0, 0};
  double J[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};

  Vector value() const { return Vector(float(f[0]), float(f[1]), float(f[2])); }
  Matrix matrix() const {
    return Matrix(Vector(float(J[0][0]), float(J[1][0]), float(J[2][0])),
                  Vector(float(J[0][1]), float(J[1][1]), float(J[2][1])),
                  Vector(float(J[0][2]), float(J[1][2]), float(J[2][2])));
  }
};

// The face of the cubic and triplanar types: 0 x, 1 y, 2 z; every tie goes
// to z.
int dominantAxis(double x, double y, double z) {
  const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  if (ax > ay && ax > az) return 0;
  if (ay > ax && ay > az) return 1;
  return 2;
}

// The derivatives of atan2(x, z) along x and z, dividing by the larger of
// |x| and |z|. Not for x = z = 0.
void azimuthDerivative(double x, double z, double &dx, double &dz) {
  if (std::fabs(z) > std::fabs(x)) {
    const double q = x / z, k = 1.0 / (z * (1.0 + q * q));
    dx = k;
    dz = -q * k;
  } else {
    const double q = z / x, k = 1.0 / (x * (1.0 + q * q));
    dx = q * k;
    dz = -k;
  }
}

void spherical(Projected &r, double x, double y, double z, double uAngle, double vAngle) {
  const double h2 = x * x + z * z;
  if (h2 == 0.0) return;
  const double r2 = h2 + y * y, len = std::sqrt(r2), h = std::sqrt(h2);
  const double c = std::fmax(-1.0, std::fmin(1.0, y / len));
  r.f[0] = std::atan2(x, z) / (2.0 * uAngle) + 0.5;
  r.f[1] = (kPi * 0.5 - std::acos(c)) / (2.0 * vAngle) + 0.5;
  r.f[2] = len;
  double ax, az;
  azimuthDerivative(x, z, ax, az);
  r.J[0][0] = ax / (2.0 * uAngle);
  r.J[0][2] = az / (2.0 * uAngle);
  // 1 / sqrt(1 - (y/r)^2) is r / h exactly.
  const double k = (len / h) / (2.0 * vAngle), r3 = r2 * len;
  r.J[1][0] = k * (-x * y / r3);
  r.J[1][1] = k * (h2 / r3);
  r.J[1][2] = k * (-y * z / r3);
  r.J[2][0] = x / len, r.J[2][1] = y / len, r.J[2][2] = z / len;
}

void cylindrical(Projected &r, double x, double y, double z, double uAngle) {
  if (x == 0.0 && (z == 0.0 || y == 0.0)) return;
  const double w = std::sqrt(x * x + y * y);
  r.f[0] = std::atan2(x, z) / uAngle + 0.5;
  r.f[1] = 0.5 * y + 0.5;
  r.f[2] = w;
  double ax, az;
  azimuthDerivative(x, z, ax, az);
  r.J[0][0] = ax / uAngle;
  r.J[0][2] = az / uAngle;
  r.J[1][1] = 0.5;
  r.J[2][0] = x / w, r.J[2][1] = y / w;
}

void ball(Projected &r, double x, double y, double z) {
  const double rho2 = x * x + y * y;
  if (rho2 == 0.0) return;
  const double rho = std::sqrt(rho2), r2 = rho2 + z * z, len = std::sqrt(r2);
  const double a = std::acos(std::fmax(-1.0, std::fmin(1.0, z / len))) / kPi;
  const double cx = x / rho, cy = y / rho;  // n / s
  r.f[0] = cx * a * 0.5 + 0.5;
  r.f[1] = cy * a * 0.5 + 0.5;
  const double rho3 = rho2 * rho;
  const double dcx[3] = {y * y / rho3, -x * y / rho3, 0.0};
  const double dcy[3] = {-x * y / rho3, x * x / rho3, 0.0};
  const double da[3] = {x * z / (rho * r2 * kPi), y * z / (rho * r2 * kPi), -rho / (r2 * kPi)};
  for (int j = 0; j < 3; ++j) {
    r.J[0][j] = 0.5 * (dcx[j] * a + cx * da[j]);
    r.J[1][j] = 0.5 * (dcy[j] * a + cy * da[j]);
  }
}

void cubic(Projected &r, double x, double y, double z) {
  const double p[3] = {x, y, z};
  const int face = dominantAxis(x, y, z);
  const double c = p[face];
  if (c == 0.0) return;
  const double s = c > 0.0 ? 1.0 : -1.0;
  // The face's two in-plane axes: x face (z, y), y face (x, z), z face (x, y).
  static const int axes[3][2] = {{2, 1}, {0, 2}, {0, 1}};
  const double len = std::sqrt(x * x + y * y + z * z);
  for (int k = 0; k < 2; ++k) {
    const int a = axes[face][k];
    r.f[k] = s * p[a] / (2.0 * c) + 0.5;
    r.J[k][a] = s / (2.0 * c);
    r.J[k][face] = -s * p[a] / (2.0 * c * c);
  }
  r.f[2] = s * len;
  if (len > 0.0)
    for (int j = 0; j < 3; ++j) r.J[2][j] = s * p[j] / len;
}

void triplanar(Projected &r, double x, double y, double z, const Vector &normal) {
  const double p[3] = {x, y, z};
  const int face = dominantAxis(normal.x, normal.y, normal.z);
  static const int axes[3][2] = {{2, 1}, {0, 2}, {0, 1}};
  for (int k = 0; k < 2; ++k) {
    const int a = axes[face][k];
    r.f[k] = 0.5 * p[a] + 0.5;
    r.J[k][a] = 0.5;
  }
  r.f[2] = 0.5 * p[face];
  r.J[2][face] = 0.5;
}

bool finite(const Vector &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(const Transform &t) { return finite(t.offs) && finite(t.m.f[0]) && finite(t.m.f[1]) && finite(t.m.f[2]); }

class UVWGenProjection : public LumoUVWGen {
 public:
  explicit UVWGenProjection(LumoPluginDesc *desc) : LumoUVWGen(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("uvw_transform", &uvw_transform_);
    paramList_->setParamCache("tex_transform", &tex_transform_);
    paramList_->setParamCache("type", &type_);
    paramList_->setParamCache("u_angle", &u_angle_);
    paramList_->setParamCache("v_angle", &v_angle_);
    paramList_->setParamCache("camera_settings", &camera_settings_);
    paramList_->setParamCache("camera_view", &camera_view_);
  }
  ~UVWGenProjection() override { dropSampler(); }

  static void addParams(LumoParameterListDesc &d) {
    d.addParamTransform("uvw_transform", Transform(), kParamSingle, nullptr);
    d.addParamTransform("tex_transform", Transform(), kParamSingle, nullptr);
    d.addParamInt("type", 1, kParamSingle,
                  "Mapping type (0 - none; 1 - planar; 2 - spherical; 3 - cylindrical; 4 - ball; 5 - cubic; 6 - "
                  "triplanar; 8 - perspective");
    d.addParamFloat("u_angle", 3.1415927f, kParamSingle, nullptr);
    d.addParamFloat("v_angle", 1.5707964f, kParamSingle, nullptr);
    d.addParamPlugin("camera_settings", EXT_RENDER_SETTINGS, kParamSingle, nullptr);
    d.addParamPlugin("camera_view", EXT_RENDER_VIEW, kParamSingle, nullptr);
  }

  void renderBegin(LumoRenderer *renderer) override {
    if (paramList_) paramList_->cacheParams(0.0);
    if (type_ != kPerspective) return;
    sequence_.reset();
    LumoSequenceData *rendererData = renderer ? renderer->getSequenceData() : nullptr;
    ProgressCallback *progress = rendererData ? rendererData->progress : nullptr;
    const struct {
      PluginBase *plugin;
      const char *name;
    } cameras[] = {{camera_settings_, "camera_settings"}, {camera_view_, "camera_view"}};
    for (const auto &c : cameras) {
      if (LumoSetupForProjectionInterface *setup = projectionSetup(c.plugin))
        setup->setupSequence(&sequence_);
      else if (progress)
        progress->logWarning(
            "UVWGenProjection %s is in perspective mode and is missing or has an incorrect %s parameter ! Using "
            "screen mapping.\n",
            getName() ? getName() : "", c.name);
    }
  }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    if (type_ != kPerspective) return;
    LumoSetupForProjectionInterface *settings = projectionSetup(camera_settings_);
    if (!settings) return;
    frame_.reset();
    settings->setupFrame(&frame_);
    LumoSetupForProjectionInterface *view = projectionSetup(camera_view_);
    if (!view) return;
    view->setupFrame(&frame_);
    if (sampler_) return;
    CameraSampler *sampler = newCameraSampler(sequence_, frame_);
    if (LumoFrameData *current = renderer ? renderer->getFrameData() : nullptr) {
      frame_.imgWidth = current->imgWidth;
      frame_.imgHeight = current->imgHeight;
      frame_.pixelAspect = current->pixelAspect;
    }
    sampler->init(renderer, &sequence_, &frame_);
    sampler_ = owned_ = sampler;
  }

  void frameEnd(LumoRenderer *) override { dropSampler(); }

  Vector getUVW(LumoContext &rc, uint8_t &valid) override {
    valid = 1;
    return computeTransform(rc).offs;
  }
  Vector getUVWFilterSize(LumoContext &rc, uint8_t &valid) override {
    valid = 1;
    const Matrix m = computeTransform(rc).m;
    return footprint(m * rc.dPdx, m * rc.dPdy);
  }
  Transform getUVWTransform(LumoContext &rc, uint8_t &valid) override {
    valid = 1;
    return computeTransform(rc);
  }

  // The projection at the context's point: matrix tex_transform J
  // uvw_transform, offset tex_transform f.
  Transform computeTransform(LumoContext &rc) const {
    Vector P = rc.P;
    if (auto *ref = getShadeInstanceInterface<ReferencedSurface>(rc, EXT_REFERENCED_SURFACE))
      P = ref->getReferencePoint(rc);
    const Vector p = uvw_transform_ * P;
    const double x = p.x, y = p.y, z = p.z;
    Projected r;
    switch (type_) {
      case kPlanar:
        for (int i = 0; i < 3; ++i) {
          r.f[i] = 0.5 * p[i] + 0.5;
          r.J[i][i] = 0.5;
        }
        break;
      case kSpherical:
        spherical(r, x, y, z, u_angle_, v_angle_);
        break;
      case kCylindrical:
        cylindrical(r, x, y, z, u_angle_);
        break;
      case kBall:
        ball(r, x, y, z);
        break;
      case kCubic:
        cubic(r, x, y, z);
        break;
      case kTriplanar:
        triplanar(r, x, y, z, uvw_transform_.m * rc.N);
        break;
      case kPerspective:
        perspective(r, rc, p);
        break;
      default:
        break;
    }
    const Transform result(tex_transform_.m * r.matrix() * uvw_transform_.m, tex_transform_ * r.value());
    if (finite(result)) return result;
    return Transform(Matrix::zero(), tex_transform_.offs);
  }

 private:
  static LumoSetupForProjectionInterface *projectionSetup(PluginBase *plugin) {
    return plugin ? static_cast<LumoSetupForProjectionInterface *>(plugin->getInterface(EXT_LUMO_SETUP_FOR_PROJECTION))
                  : nullptr;
  }

  void dropSampler() {
    delete owned_;
    owned_ = sampler_ = nullptr;
  }

  // The screen position through the camera (or the sample's own image
  // position) over the image size; the matrix maps the differentials to
  // one pixel step.
  void perspective(Projected &r, LumoContext &rc, const Vector &p) const {
    LumoRenderer *renderer = rc.getRenderer();
    LumoFrameData *fd = renderer ? renderer->getFrameData() : nullptr;
    const double W = fd && fd->imgWidth > 0 ? fd->imgWidth : 1, H = fd && fd->imgHeight > 0 ? fd->imgHeight : 1;
    double sx = rc.imageX, sy = rc.imageY;
    if (sampler_) {
      float screen[2] = {0, 0};
      sampler_->mapToScreen(screen, p);
      sx = screen[0], sy = screen[1];
    }
    r.f[0] = sx / W;
    r.f[1] = 1.0 - sy / H;
    r.f[2] = 0.0;
    const Vector D = normalize(rc.rayDir), a = rc.dPdx, b = -rc.dPdy;
    const double c0[3] = {a.x, a.y, a.z}, c1[3] = {b.x, b.y, b.z}, c2[3] = {D.x, D.y, D.z};
    double rows[3][3];
    const auto crossInto = [](double *out, const double *u, const double *v) {
      out[0] = u[1] * v[2] - u[2] * v[1];
      out[1] = u[2] * v[0] - u[0] * v[2];
      out[2] = u[0] * v[1] - u[1] * v[0];
    };
    crossInto(rows[0], c1, c2);
    crossInto(rows[1], c2, c0);
    crossInto(rows[2], c0, c1);
    const double det = c0[0] * rows[0][0] + c0[1] * rows[0][1] + c0[2] * rows[0][2];
    const double scale = double(a.length()) * double(b.length()) * double(D.length());
    if (!(std::fabs(det) > 1e-6 * scale)) return;
    const double k[3] = {1.0 / (det * W), 1.0 / (det * H), rc.hit.distance / det};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.J[i][j] = rows[i][j] * k[i];
  }

  Transform uvw_transform_, tex_transform_;
  int type_ = kPlanar;
  float u_angle_ = 3.1415927f, v_angle_ = 1.5707964f;
  PluginBase *camera_settings_ = nullptr;
  PluginBase *camera_view_ = nullptr;
  LumoSequenceData sequence_;
  LumoFrameData frame_;
  CameraSampler *sampler_ = nullptr;
  CameraSampler *owned_ = nullptr;
};

PluginDescList gDescs;
TypeDesc<UVWGenProjection> gDesc(gDescs, 2007020102ull, "UVWGenProjection", EXT_UVWGEN, UVWGenProjection::addParams);
LibDesc gLib("UVWGenProjection", "Projection UVWGen plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
