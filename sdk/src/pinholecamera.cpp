// The engine's pinhole cameras (see the header).
#include "sdk/pinholecamera.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>

namespace LmUtils {

namespace {
Vector normalized(const Vector &v) { return v / v.length(); }
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

// Derives the three axes from a view target. upDir need only be roughly upward, because up is
// recomputed from right and forward to be perpendicular to both. It must not be parallel to the
// view direction, and target must differ from eyePos, or a zero-length vector would be normalised.
void Camera::setView(const Vector &eyePos, const Vector &target, const Vector &upDir) {
  eye = eyePos;
  forward = normalized(target - eyePos);
  right = normalized(cross(forward, upDir));
  up = normalized(cross(right, forward));
}

// Takes the axes as given, without normalising. The projections use plain dot products with them,
// so they must be perpendicular unit vectors.
void Camera::setFrame(const Vector &eyePos, const Vector &fwd, const Vector &upDir, const Vector &rightDir) {
  eye = eyePos;
  forward = fwd;
  up = upDir;
  right = rightDir;
}

void Camera::setup(int width, int height, float fovRadians, const Vector &eyePos, const Vector &target,
                   const Vector &upDir) {
  imageWidth = float(width);
  imageHeight = float(height);
  fov = fovRadians;
  // Size of one pixel on the plane one unit ahead, with fov spanning the image width. A width of
  // 100 and a fov of 90 degrees give 2 * 1 / 100 = 0.02, so x = 0 lies at -1. scaleY is negative
  // because image y grows downward while up points upward.
  scaleX = 2.0f * std::tan(fov * 0.5f) / imageWidth;
  scaleY = -scaleX;
  // A zero aperture collapses the lens to the eye point. These resets mean that lens settings have
  // to be made after setup().
  aperture = 0.0f;
  focusDistance = 1.0f;
  radialExponent = 1.0f;
  bladesOn = 0;
  bladeCount = 6;
  bladeRotation = 0.0f;
  anisotropy = 0.0f;
  setView(eyePos, target, upDir);
}

int PinholeCamera::generateRay(double x, double y, float u, float v, Vector &origin, Vector &direction,
                               float *diffs) {
  // With an exponent of 1 the square root spreads samples evenly over the disc: u = 0.25 gives
  // radius 0.5, which encloses a quarter of the area.
  const float rho = std::sqrt(std::pow(u, radialExponent));
  float lx, ly;
  if (!bladesOn) {
    lx = rho * float(std::cos(kTwoPi * v));
    ly = rho * float(std::sin(kTwoPi * v));
  } else {
    // The whole part of t picks a blade edge and the fraction a place along it. With 6 blades and
    // v = 0.25, t is 1.5: the midpoint between the corners at 60 and 120 degrees, before rotation.
    const float t = v * float(bladeCount);
    const float j = std::floor(t), f = t - j;
    const double a0 = bladeRotation + j * kTwoPi / bladeCount, a1 = bladeRotation + (j + 1) * kTwoPi / bladeCount;
    lx = rho * float((1 - f) * std::cos(a0) + f * std::cos(a1));
    ly = rho * float((1 - f) * std::sin(a0) + f * std::sin(a1));
  }
  const float a = anisotropy;
  // One axis is stretched by the factor that shrinks the other, so the lens area stays the same:
  // 0.5 doubles lx and halves ly. The value must stay strictly between -1 and 1 to keep the
  // divisors above zero.
  if (a > 0) {
    lx = lx * aperture / (1 - a);
    ly = ly * aperture * (1 - a);
  } else {
    lx = lx * aperture * (1 + a);
    ly = ly * aperture / (1 + a);
  }
  origin = eye + right * lx + up * ly;
  // Subtracting the lens offset aims each ray at the pixel's point on the focus plane, so rays
  // from different lens points meet there.
  const Vector d = right * (focusDistance * scaleX * float(x - imageWidth / 2) - lx) +
                   up * (focusDistance * scaleY * float(y - imageHeight / 2) - ly) + forward * focusDistance;
  const float len = d.length();
  direction = d / len;
  // The caller's array must hold 12 floats. The origin does not depend on x or y, so the first six
  // are zero; the rest are the change of the unit direction per pixel step, with the part along
  // the ray removed.
  if (diffs) {
    std::memset(diffs, 0, 6 * sizeof(float));
    const Vector rx = right * (focusDistance * scaleX), ry = up * (focusDistance * scaleY);
    const Vector ddx = (rx - direction * dot(direction, rx)) / len;
    const Vector ddy = (ry - direction * dot(direction, ry)) / len;
    diffs[6] = ddx.x, diffs[7] = ddx.y, diffs[8] = ddx.z;
    diffs[9] = ddy.x, diffs[10] = ddy.y, diffs[11] = ddy.z;
  }
  return 1;
}

void PinholeCamera::projectToScreen(const Vector &point, float &x, float &y) {
  const Vector p = point - eye;
  const float d = dot(p, forward);
  if (d >= 0) {
    x = dot(p, right) / d / scaleX + imageWidth / 2;
    y = dot(p, up) / d / scaleY + imageHeight / 2;
  } else {
    x = y = 0;
  }
}

// Puts the reciprocal depth in z: a point 4 units ahead gets 0.25, and one behind the eye gets a
// negative value.
Vector *PinholeCamera::project(Vector *out, const Vector &in) {
  const Vector p = in - eye;
  const float d = dot(p, forward);
  *out = Vector(imageWidth / 2 + dot(p, right) / (d * scaleX), imageHeight / 2 + dot(p, up) / (d * scaleY), 1 / d);
  return out;
}

int PinholeCamera::projectChecked(const Vector &point, float *xy, float &weight) {
  const Vector p = point - eye;
  const float d = dot(p, forward);
  // A point level with or behind the eye leaves xy and weight untouched.
  if (d <= 0) return 0;
  xy[0] = imageWidth / 2 + dot(p, right) / (d * scaleX);
  xy[1] = imageHeight / 2 + dot(p, up) / (d * scaleY);
  weight = 1.0f;
  return 1;
}

int PacketPinholeCamera::generateRays(int count, const float *xs, const float *ys, float *orgX, float *orgY,
                                      float *orgZ, float *dirX, float *dirY, float *dirZ,
                                      PacketDifferentials &diffs) const {
  const int n = count < 0 ? 0 : (count > 64 ? 64 : count);
  for (int k = 0; k < 6; ++k) std::memset(diffs.v[k], 0, sizeof diffs.v[k]);
  const float hw = imageWidth / 2, hh = imageHeight / 2;
  const float W[3] = {forward.x, forward.y, forward.z}, U[3] = {right.x, right.y, right.z}, V[3] = {up.x, up.y, up.z};
  float *dst[3] = {dirX, dirY, dirZ};
  // Eight rays per step in four-wide arithmetic: 1/|d| from the approximate
  // reciprocal square root refined by one Newton step.
  const int simd = n - n % 8;
  // Each pass handles four rays. For n = 21, simd is 16, so four passes run here and the last five
  // rays go through the scalar loop.
  for (int i = 0; i < simd; i += 4) {
    const __m128 sx = _mm_mul_ps(_mm_set1_ps(scaleX), _mm_sub_ps(_mm_loadu_ps(xs + i), _mm_set1_ps(hw)));
    const __m128 sy = _mm_mul_ps(_mm_set1_ps(scaleY), _mm_sub_ps(_mm_loadu_ps(ys + i), _mm_set1_ps(hh)));
    __m128 d[3];
    for (int c = 0; c < 3; ++c)
      d[c] = _mm_add_ps(_mm_set1_ps(W[c]),
                        _mm_add_ps(_mm_mul_ps(sx, _mm_set1_ps(U[c])), _mm_mul_ps(sy, _mm_set1_ps(V[c]))));
    const __m128 len2 =
        _mm_add_ps(_mm_mul_ps(d[0], d[0]), _mm_add_ps(_mm_mul_ps(d[1], d[1]), _mm_mul_ps(d[2], d[2])));
    __m128 r = _mm_rsqrt_ps(len2);
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    // For len2 = 4 and an estimate of 0.49, the step adds (1 - 0.9604) * 0.49 / 2 and reaches
    // about 0.4997, close to the exact 0.5.
    r = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(r, r), len2)), r), half));
    for (int c = 0; c < 3; ++c) {
      const __m128 D = _mm_mul_ps(d[c], r);
      _mm_storeu_ps(dst[c] + i, D);
      // The scalar loop below uses the same formula; change both together, or rays of one packet
      // will disagree.
      const __m128 fall = _mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(D, D)), r);
      _mm_storeu_ps(diffs.v[6 + c] + i, _mm_mul_ps(_mm_set1_ps(scaleX * U[c]), fall));
      _mm_storeu_ps(diffs.v[9 + c] + i, _mm_mul_ps(_mm_set1_ps(scaleY * V[c]), fall));
    }
  }
  for (int i = simd; i < n; ++i) {
    const float sx = scaleX * (xs[i] - hw), sy = scaleY * (ys[i] - hh);
    float d[3];
    for (int c = 0; c < 3; ++c) d[c] = W[c] + sx * U[c] + sy * V[c];
    const float r = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int c = 0; c < 3; ++c) {
      const float D = d[c] * r;
      dst[c][i] = D;
      diffs.v[6 + c][i] = scaleX * U[c] * (1 - D * D) * r;
      diffs.v[9 + c][i] = scaleY * V[c] * (1 - D * D) * r;
    }
  }
  // Rays of a packet all start at the eye; the lens settings play no part here.
  for (int i = 0; i < n; ++i) orgX[i] = eye.x, orgY[i] = eye.y, orgZ[i] = eye.z;
  return 1;
}

}  // namespace LmUtils
