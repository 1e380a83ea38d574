// The camera models beside the pinhole (sdk/pinholecamera.h): orthographic,
// spherical, warped spherical, cylindrical (perspective or orthographic
// vertically), box (six cube faces laid out as a cross) and fish-eye (a
// mirror sphere seen from the camera). They share the frame, the image size
// and the clipping words of Camera; each adds its own scales. None of them
// maps points to the screen: projectToScreen answers (0, 0) for every point
// and project the point unchanged.
//
// generateRay answers 0 where a model has no ray (outside the box's cross,
// in its margin, a fish-eye ray that misses the sphere). The optional
// differentials (twelve floats, in the order of Camera::generateRay) are
// the change of the ray to the next pixel in x and in y (zero where that
// neighbour has no ray).
#pragma once
#include "sdk/pinholecamera.h"

namespace LmUtils {

// A model without a screen mapping: the shared part of the models below.
class UnmappedCamera : public Camera {
 public:
  void projectToScreen(const Vector &, float &x, float &y) override { x = y = 0.0f; }
  // The model's ray through rayAt, with differentials to the next pixels.
  int generateRay(double x, double y, float, float, Vector &origin, Vector &direction, float *diffs) final {
    return traceThrough(x, y, origin, direction, diffs);
  }

 protected:
  // The single ray of the model at image position (x, y); false for none.
  virtual bool rayAt(double x, double y, Vector &origin, Vector &direction) const = 0;
  // generateRay through rayAt, with differentials to the next pixels.
  int traceThrough(double x, double y, Vector &origin, Vector &direction, float *diffs) const;
};

// Parallel rays along the view direction through a view of viewWidth x
// viewHeight world units centred on the eye.
class OrthoCamera : public UnmappedCamera {
 public:
  float viewWidth = 1.0f, viewHeight = 1.0f;
  float invWidth = 1.0f, invHeight = 1.0f;  // 1 / image width and height

 protected:
  bool rayAt(double x, double y, Vector &origin, Vector &direction) const override;
};

// Longitude across the image (lonStep radians per pixel, `fov` over the
// width) and latitude down it: t = (H/2 - y) 2 vertScale folded into
// [-1, 1], latitude (pi/2) t.
class SphereCamera : public UnmappedCamera {
 public:
  float lonStep = 0.0f;
  float vertScale = 0.0f;

 protected:
  bool rayAt(double x, double y, Vector &origin, Vector &direction) const override;
  // The longitude and the folded vertical value t of an image position.
  void angles(double x, double y, float &lon, float &t) const;
};

// The spherical model whose t is the vertical component of the direction
// itself (equal-area rows).
class WarpedSphereCamera : public SphereCamera {
 protected:
  bool rayAt(double x, double y, Vector &origin, Vector &direction) const override;
};

// Angle a = (0.5 - x/W) fov about the up axis; vertically either a
// perspective (vertScale at unit distance over the height) or parallel rays
// over `height` world units.
class CylindricCamera : public UnmappedCamera {
 public:
  float invWidth = 1.0f, invHeight = 1.0f;
  float vertScale = 0.0f;
  int orthographic = 0;
  float height = 100.0f;

 protected:
  bool rayAt(double x, double y, Vector &origin, Vector &direction) const override;
};

// The image in cells of W/3 x H/4 pixels: the middle column holds, top to
// bottom, the up, front, down and back faces, the second row the left and
// right faces beside the front. Each face spans its cell less `margin`
// pixels at every border.
class BoxCamera : public UnmappedCamera {
 public:
  float cellScaleX = 0.0f, cellScaleY = 0.0f;  // cells per pixel: 3/W and 4/H
  float margin = 0.0f;

 protected:
  bool rayAt(double x, double y, Vector &origin, Vector &direction) const override;
};

// A mirror sphere of radius 1 centred `distance` ahead along the stored
// forward vector. The ray through an image position leaves the eye along
// (-(x - cx) scaleX, 1, -(y - cy) scaleY) in (right, forward, up) and is
// reflected at the sphere as c d - 2 (2 - c) (d . n) n, c = curve. The model
// stores the forward and right vectors negated (the sphere sits behind the
// view), so its reflected rays look where the camera looks.
class FishEyeCamera : public UnmappedCamera {
 public:
  // forward = normalise(eye - target), then right and up as for every model.
  void setView(const Vector &eye, const Vector &target, const Vector &up) override;
  // Stores the direction and the right vector negated.
  void setFrame(const Vector &eye, const Vector &fwd, const Vector &upDir, const Vector &rightDir) override;
  float centerX = 0.0f, centerY = 0.0f;
  float distance = 2.0f;
  float curve = 1.0f;
  float lensRadius = 0.0f;

 protected:
  bool rayAt(double x, double y, Vector &origin, Vector &direction) const override;
};

}  // namespace LmUtils
