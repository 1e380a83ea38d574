// The intersection shader of a render (LumoSequenceData::intersectionShader):
// the step that finds the hit of a context's ray and records it in the
// context. A host may install its own subclass.
//
// Object exclusion and the environment are the tracer's: ShadingCore::traceRay
// looks the parent context's exclusion entry up, skips excluded hits through
// the exclusion's shadeExcluded and answers misses with the environment (see
// lumo/environment.h). An intersection shader therefore never excludes a hit
// itself, so no hit is excluded twice.
#pragma once

namespace LmUtils {

class LumoContext;

class LumoIntersectionShader {
 public:
  LumoIntersectionShader() = default;
  LumoIntersectionShader(const LumoIntersectionShader &) = delete;
  LumoIntersectionShader &operator=(const LumoIntersectionShader &) = delete;
  virtual ~LumoIntersectionShader() = default;
  // Finds the closest hit of rc's current ray through rc's core and records
  // it (setRayResult: a surface hit, or a miss). Nothing without a core.
  virtual void shade(LumoContext &rc);
};

}  // namespace LmUtils
