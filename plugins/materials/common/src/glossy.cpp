// The glossy samplers' shared helpers.
#include "materials/glossy.h"

#include <cmath>

namespace LmUtils {

float glossyExponent(float glossiness) {
  if (glossiness > 0.9999f) return -1.0f;
  return 1.0f / std::pow(1.0f - glossiness, 3.5f) - 1.0f;
}

void reflectAboutHalfVector(const LumoContext &rc, LumoContext &nrc, const Vector &dir) {
  Vector h = dir - rc.unitDir;
  const float len = h.length();
  if (len >= 1e-6f) h = h / len;
  reflectDifferentials(rc, nrc, h);
}

void setupMirrorRay(LumoContext &rc, LumoContext &nrc) {
  const Vector d = rc.unitDir;
  const Vector ng = rc.hit.faceNormal;
  Vector dir = reflectDir(d, rc.N);
  // A shading normal that would send the ray below the surface: reflect
  // about the geometric normal instead.
  if (-dot(d, ng) * dot(ng, dir) < 0.0f) dir = reflectDir(d, ng);
  reflectAboutHalfVector(rc, nrc, dir);
  nrc.rayDir = dir;
  nrc.unitDir = dir;
  nrc.rayOrigin = rc.hit.point;
  nrc.tMin = 0;
  nrc.tMax = LUMO_RAY_FAR;
  nrc.density = DENSITY_CERTAIN;
}

}  // namespace LmUtils
