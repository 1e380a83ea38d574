// The smooth surface behind a hit on a mesh with corner normals, and where
// the lights start their shadow rays from it.
//
// On a coarse mesh of a curved surface the shading normal is interpolated
// between the corners, but the hit lies on the flat triangle. A light that
// grazes the smooth surface then lies below the triangle's own plane, and a
// shadow ray from the hit runs into the mesh and is stopped by the
// neighbouring triangles from inside: the shading ended in a black band
// short of its terminator. Started from the smooth surface instead, the
// shadow ray leaves the mesh, and the light follows the cosine law up to
// the terminator.
#pragma once
#include <cmath>

#include "lumo/bsdf.h"
#include "lumo/context.h"
#include "lumo/shadedata.h"
#include "sdk/plugin.h"

namespace LmUtils {

constexpr InterfaceID EXT_SMOOTH_SURFACE = 0x0000000077780012ull;  // "EXT_SMOOTH_SURFACE"

// The smooth surface of a hit (0x77780012, of the shade data of meshes).
class SmoothSurfaceInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_SMOOTH_SURFACE; }
  const char *getInterfaceName() override { return "EXT_SMOOTH_SURFACE"; }
  // From the hit point to the smooth surface that the hit triangle's corner
  // normals describe, where that surface lies above the triangle (on the
  // side the normals point to); zero on flat faces, where the surface
  // curves away from its normals and on hits that are not the mesh's own
  // triangles.
  virtual Vector getShadowLift(const IntersectionData &hit) = 0;
};

// The hit's lift onto its smooth surface in the form of getShadowLift, for
// a triangle of corners p[3] and corner normals n[3] (any length) hit at
// `point` with barycentric weights `bary`: the point is moved out along
// each corner's normal by its depth below that corner's tangent plane,
// weighted by the corner's weight.
inline Vector smoothSurfaceLift(const Vector p[3], const Vector n[3], const Vector &point, const Vector &bary) {
  Vector lift;
  for (int i = 0; i < 3; ++i) {
    const float l = n[i].length();
    if (!(l > 0.0f) || !std::isfinite(l)) return Vector();
    const Vector u = n[i] / l;
    const float below = dot(p[i] - point, u);
    if (below > 0.0f) lift = lift + u * (below * bary[i]);
  }
  return std::isfinite(lift.x) && std::isfinite(lift.y) && std::isfinite(lift.z) ? lift : Vector();
}

// Whether a hit lies on the triangle of corners p[3]: its record's corners
// (corner 0 and the two edges from it) are the triangle's, to the bit (the
// ray server stores a still mesh's triangles as their instance places them)
// or within a small tolerance.
inline bool hitOnCorners(const Vector p[3], const IntersectionData &hit) {
  const Vector e1 = p[1] - p[0], e2 = p[2] - p[0];
  if (p[0] == hit.corners[0] && e1 == hit.corners[1] && e2 == hit.corners[2]) return true;
  const float tol = 1e-5f * (1.0f + p[0].length() + e1.length() + e2.length());
  return !((p[0] - hit.corners[0]).length() > tol || (e1 - hit.corners[1]).length() > tol ||
           (e2 - hit.corners[2]).length() > tol);
}

// Where a light's shadow rays start at a hit: the hit point, moved onto the
// smooth surface when the hit's shade data knows one on the side of the
// normal `n` the light works with, then `bias` along `n`.
inline Vector shadowRayOrigin(const LumoContext &rc, const Vector &n, float bias) {
  Vector p = rc.hit.point;
  if (rc.hit.shadeData)
    if (auto *s = static_cast<SmoothSurfaceInterface *>(rc.hit.shadeData->getInterface(EXT_SMOOTH_SURFACE))) {
      const Vector lift = s->getShadowLift(rc.hit);
      if (dot(lift, n) > 0.0f) p = p + lift;
    }
  if (bias != 0.0f) p = p + n * bias;
  return p;
}

}  // namespace LmUtils
