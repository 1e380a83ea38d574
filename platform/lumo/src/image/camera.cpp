// The core's own camera: pinhole or orthographic over the frame data.
#include "lumo/camera.h"

#include <algorithm>
#include <cmath>

#include "lumo/framedata.h"

namespace LmUtils {

namespace {

bool isZero(const Matrix &m) {
  for (int i = 0; i < 3; ++i)
    if (m.f[i] != Vector(0, 0, 0)) return false;
  return true;
}

// d(unit(d)) for a change dd of d, given l2 = |d|^2 and l = |d| (in place in
// the camera ray's set-up, which asks it twice a ray).
inline Vector unitDerivative(const Vector &d, const Vector &dd, float l2, float l) {
  if (l2 <= 0.0f) return Vector();
  return (dd * l2 - d * dot(d, dd)) / (l2 * l);
}

// The largest field of view of an orthographic view: the float below pi.
constexpr float kMaxOrthoFov = 3.1415925f;

}  // namespace

void DefaultCamera::setup(const LumoFrameData &frame, int imageWidth, int imageHeight) {
  toWorld = frame.camTransform;
  if (isZero(toWorld.m)) toWorld.m = Matrix::identity();
  pos = toWorld.offs;
  right = normalize(toWorld.m.f[0]);
  up = normalize(toWorld.m.f[1]);
  dir = -normalize(toWorld.m.f[2]);
  ortho = (frame.orthographic || frame.orthographic2) ? 1 : 0;
  width = float(imageWidth > 0 ? imageWidth : 1);
  height = float(imageHeight > 0 ? imageHeight : 1);
  float fov = frame.fov;
  if (!(fov > 1e-6f)) fov = 1e-6f;
  // A pinhole keeps its field of view below 3.1 rad. An orthographic view is
  // 2 tan(fov / 2) x view scale x target distance wide, and the view scale
  // was made for the field of view as given (a parallel view may come with
  // one close to pi): clamping it would shrink the view, so it is only kept
  // where its tangent is finite.
  if (fov > (ortho ? kMaxOrthoFov : 3.1f)) fov = ortho ? kMaxOrthoFov : 3.1f;
  const float k = frame.orthoZoom > 0.0f ? frame.orthoZoom : 1.0f;
  const float aspect = frame.pixelAspect > 0.0f ? frame.pixelAspect : 1.0f;
  const float t = 2.0f * std::tan(fov * 0.5f) * k;
  sx = t / width;
  sy = sx / aspect;
  const float f = frame.targetDistance > 0.0f ? frame.targetDistance : 1.0f;
  viewW = t * f;
  viewH = (height / width) * t * f / aspect;
  shift = frame.lensShift;
  moving = isZero(frame.camTransformEnd.m) ? 0 : 1;
  toWorldEnd = frame.camTransformEnd;
  clipping = frame.clipping;
  clipNear = frame.clipNear;
  clipFar = frame.clipFar;
}

int DefaultCamera::getScreenRay(double x, double y, double time, float, float, Ray &ray, double &tNear,
                                double &tFar, RayDifferentials *derivs, Color *) {
  const float px = float(x), py = float(y);
  // The camera's axes at the ray's time (locals over the members of the
  // same name).
  Vector pos = this->pos, right = this->right, up = this->up, dir = this->dir;
  if (moving) {
    const float t = float(time), s = 1.0f - t;
    const Matrix &a = toWorld.m, &b = toWorldEnd.m;
    pos = toWorld.offs * s + toWorldEnd.offs * t;
    right = normalize(a.f[0] * s + b.f[0] * t);
    up = normalize(a.f[1] * s + b.f[1] * t);
    dir = -normalize(a.f[2] * s + b.f[2] * t);
  }
  if (ortho) {
    ray.p = pos + right * ((px / width - 0.5f) * viewW) + up * ((0.5f - py / height) * viewH);
    ray.dir = dir;
    if (derivs) {
      derivs->dOdx = right * (viewW / width);
      derivs->dOdy = up * (-viewH / height);
      derivs->dDdx = derivs->dDdy = Vector();
    }
  } else {
    const Vector d = right * ((px - width * 0.5f) * sx) + up * ((height * 0.5f - py) * sy + shift) + dir;
    ray.p = pos;
    // One length for the direction and both derivatives (normalize's own
    // length and test).
    const float l2 = d.lengthSqr(), l = std::sqrt(l2);
    ray.dir = l > 0 ? d / l : d;
    if (derivs) {
      derivs->dOdx = derivs->dOdy = Vector();
      derivs->dDdx = unitDerivative(d, right * sx, l2, l);
      derivs->dDdy = unitDerivative(d, up * -sy, l2, l);
    }
  }
  tNear = 0.0;
  tFar = 1e18;
  if (clipping) {
    const float c = dot(ray.dir, dir);
    if (c > 1e-12f) {
      const float depth = dot(ray.p - pos, dir);
      tNear = std::max(0.0, double((clipNear - depth) / c));
      tFar = double((clipFar - depth) / c);
      if (tFar <= tNear) return 0;
    }
  }
  return 1;
}

float *DefaultCamera::mapToScreen(float *screen, const Vector &point) {
  const Vector d = point - pos;
  const float z = dot(d, dir);
  if (ortho) {
    screen[0] = (dot(d, right) / viewW + 0.5f) * width;
    screen[1] = (0.5f - dot(d, up) / viewH) * height;
    return screen;
  }
  if (z <= 0.0f) {
    screen[0] = screen[1] = 0.0f;
    return screen;
  }
  screen[0] = dot(d, right) / z / sx + width * 0.5f;
  screen[1] = height * 0.5f - (dot(d, up) / z - shift) / sy;
  return screen;
}

}  // namespace LmUtils
