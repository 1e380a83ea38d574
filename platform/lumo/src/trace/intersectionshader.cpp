// The core's intersection shader: find and record the hit of a ray.
#include "lumo/intersectionshader.h"

#include "lumo/context.h"

namespace LmUtils {

void LumoIntersectionShader::shade(LumoContext &rc) {
  if (!rc.core) return;
  IntersectionData is;
  if (rc.core->findIntersection(rc, &is))
    rc.setRayResult(HITKIND_SURFACE, &is, 0);
  else
    rc.setRayResult(HITKIND_NONE, nullptr, 0);
}

}  // namespace LmUtils
