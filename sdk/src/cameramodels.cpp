// The camera models beside the pinhole (see the header).
#include "sdk/cameramodels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace LmUtils {

namespace {

// Single precision suffices here, as the longitude and latitude it scales are floats too.
constexpr float kPi = 3.14159265f;

void store(float *at, const Vector &v) { at[0] = v.x, at[1] = v.y, at[2] = v.z; }

// t folded back into [-1, 1] as a triangle wave (1.5 gives 0.5, 2.5 gives
// -0.5).
float fold(float t) {
  // Values already in range return unchanged, without rounding from the remainder below.
  if (t >= -1.0f && t <= 1.0f) return t;
  // The wave has period 4. For 1.5, s is 2.5 and the result 0.5; for -1.5, fmod gives -0.5, which
  // the next line lifts to 3.5, so the result is -0.5.
  float s = std::fmod(t + 1.0f, 4.0f);
  if (s < 0.0f) s += 4.0f;
  return s <= 2.0f ? s - 1.0f : 3.0f - s;
}

}  // namespace

// Differentials come from tracing the neighbours one pixel to the right and one down and
// subtracting this ray. The order in diffs is origin by x, origin by y, direction by x, direction
// by y, three floats each.
int UnmappedCamera::traceThrough(double x, double y, Vector &origin, Vector &direction, float *diffs) const {
  if (!rayAt(x, y, origin, direction)) return 0;
  if (diffs) {
    // A neighbour without a ray, as beside a box face, leaves its differences at zero.
    std::memset(diffs, 0, 12 * sizeof(float));
    Vector o, d;
    if (rayAt(x + 1.0, y, o, d)) store(diffs + 0, o - origin), store(diffs + 6, d - direction);
    if (rayAt(x, y + 1.0, o, d)) store(diffs + 3, o - origin), store(diffs + 9, d - direction);
  }
  return 1;
}

// --- orthographic -----------------------------------------------------------

bool OrthoCamera::rayAt(double x, double y, Vector &origin, Vector &direction) const {
  origin = eye + right * ((float(x) * invWidth - 0.5f) * viewWidth) + up * ((0.5f - float(y) * invHeight) * viewHeight);
  direction = forward;
  return true;
}

// --- spherical ----------------------------------------------------------------

void SphereCamera::angles(double x, double y, float &lon, float &t) const {
  lon = float(x - imageWidth * 0.5) * lonStep;
  // Rows beyond a pole fold back on the same longitude.
  t = fold(float(imageHeight * 0.5 - y) * 2.0f * vertScale);
}

bool SphereCamera::rayAt(double x, double y, Vector &origin, Vector &direction) const {
  float a, t;
  angles(x, y, a, t);
  // t of 1 or -1 is a quarter turn, straight up or down.
  const float b = 0.5f * kPi * t;
  origin = eye;
  direction = normalize((right * std::sin(a) + forward * std::cos(a)) * std::cos(b) + up * std::sin(b));
  return true;
}

bool WarpedSphereCamera::rayAt(double x, double y, Vector &origin, Vector &direction) const {
  float a, t;
  angles(x, y, a, t);
  origin = eye;
  // Here t is the sine of the elevation, not a share of the angle: 0.5 gives 30 degrees, where
  // SphereCamera gives 45.
  direction =
      normalize((right * std::sin(a) + forward * std::cos(a)) * std::sqrt(std::max(0.0f, 1.0f - t * t)) + up * t);
  return true;
}

// --- cylindrical --------------------------------------------------------------

bool CylindricCamera::rayAt(double x, double y, Vector &origin, Vector &direction) const {
  const float a = (0.5f - float(x) * invWidth) * fov;
  const float h = 0.5f - float(y) * invHeight;
  const Vector around = right * -std::sin(a) + forward * std::cos(a);
  // Orthographic moves the origin along the axis and keeps rays level; otherwise all rays leave
  // the eye and tilt.
  if (orthographic) {
    origin = eye + up * (h * height);
    direction = normalize(around);
  } else {
    origin = eye;
    direction = normalize(around + up * (h * vertScale));
  }
  return true;
}

// --- box ------------------------------------------------------------------------

bool BoxCamera::rayAt(double x, double y, Vector &origin, Vector &direction) const {
  // Written negated so that NaN is refused along with zero, before the divisions below.
  if (!(cellScaleX > 0.0f) || !(cellScaleY > 0.0f)) return false;
  const double cx = x * cellScaleX, cy = y * cellScaleY;
  // floor, because a plain cast would turn -0.5 into cell 0.
  const int col = int(std::floor(cx)), row = int(std::floor(cy));
  if (col < 0 || col > 2 || row < 0 || row > 3) return false;
  // Only the middle column and row 1 hold faces, six cells of the twelve.
  if (col != 1 && row != 1) return false;
  // Position inside the face without the margin, in [-1, 1] (t upwards).
  const double cellW = 1.0 / cellScaleX, cellH = 1.0 / cellScaleY;
  // In pixels: with 100-pixel cells and margin 2, x = 150 gives px 48 of w 96, so s is 0.
  const double px = (cx - col) * cellW - margin, py = (cy - row) * cellH - margin;
  const double w = cellW - 2.0 * margin, h = cellH - 2.0 * margin;
  if (!(w > 0.0) || !(h > 0.0) || px < 0.0 || py < 0.0 || px > w || py > h) return false;
  const float s = float(2.0 * px / w - 1.0), t = float(1.0 - 2.0 * py / h);
  // Face normal n with its s and t axes, the cube unfolded around the front.
  Vector n, a, b;
  if (row == 1 && col == 0) {
    n = -right, a = forward, b = up;
  } else if (row == 1 && col == 2) {
    n = right, a = -forward, b = up;
  } else if (row == 0) {
    n = up, a = right, b = -forward;
  } else if (row == 1) {
    n = forward, a = right, b = up;
  } else if (row == 2) {
    n = -up, a = right, b = forward;
  } else {
    // The back face hangs below the bottom one, so its top edge points down to share that edge.
    n = -forward, a = right, b = -up;
  }
  origin = eye;
  direction = normalize(n + a * s + b * t);
  return true;
}

// --- fish-eye -------------------------------------------------------------------

void FishEyeCamera::setView(const Vector &eyePos, const Vector &target, const Vector &upDir) {
  // The view of the target mirrored through the eye.
  Camera::setView(eyePos, eyePos + (eyePos - target), upDir);
}

// Negating both axes is a half turn about up, matching the mirrored target in setView and keeping
// the handedness.
void FishEyeCamera::setFrame(const Vector &eyePos, const Vector &fwd, const Vector &upDir, const Vector &rightDir) {
  eye = eyePos;
  forward = -fwd;
  up = upDir;
  right = -rightDir;
}

bool FishEyeCamera::rayAt(double x, double y, Vector &origin, Vector &direction) const {
  // Camera space: (right, forward, up); the sphere's centre at (0, distance, 0).
  const Vector d = normalize(Vector(-float(x - centerX) * scaleX, 1.0f, -float(y - centerY) * scaleY));
  const Vector o(0, 0, 0), c(0, distance, 0);
  const Vector oc = o - c;
  const float cc = oc.lengthSqr() - 1.0f;
  if (cc < 0.0f) return false;  // the eye inside the sphere
  const float b = dot(oc, d);
  // d has unit length, so the quadratic needs no leading coefficient. With distance 3 and a
  // central ray, b is -3, cc 8, disc 1 and t 2.
  const float disc = b * b - cc;
  if (disc < 0.0f) return false;
  const float t = -b - std::sqrt(disc);
  if (t < 0.0f) return false;
  const Vector hit = o + d * t;
  const Vector n = hit - c;
  // curve 1 is a plain mirror reflection; 2 lets the ray go straight on, and 0 sends it along the
  // normal.
  const Vector r = d * curve - n * (2.0f * (2.0f - curve) * dot(d, n));
  const auto toWorld = [&](const Vector &v) { return right * v.x + forward * v.y + up * v.z; };
  origin = eye + toWorld(hit);
  direction = normalize(toWorld(r));
  return true;
}

}  // namespace LmUtils
