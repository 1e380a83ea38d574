// What the glossy reflection samplers (Blinn, Ward, Phong) share: the lobe
// exponent of a glossiness, the mirror ray of a perfectly smooth layer and
// the operations that only differ by the lobe's density.
//
// The glossy samplers are density-driven: a light direction is weighted by
// the density d with which the sampler itself would have drawn it (relative
// to uniform sampling of the hemisphere), eval answers
// filter x light x 0.5 x d x p^2 / (p^2 + d^2) against the light's density p,
// and the reflection rays carry their density for the lights they hit.
#pragma once
#include "lumo/bsdf.h"
#include "lumo/light.h"
#include "materials/bsdfbase.h"

namespace LmUtils {

// -1 (a perfect mirror) for a glossiness above 0.9999, else
// 1 / (1 - g)^3.5 - 1 (0 for g = 0, about 278.5 for g = 0.8).
float glossyExponent(float glossiness);

inline Vector reflectDir(const Vector &d, const Vector &n) { return d - n * (2.0f * dot(d, n)); }

// The new context's direction differentials reflected about the half vector
// of `dir` and the context's ray (dir - ray direction, normalised when it is
// not tiny).
void reflectAboutHalfVector(const LumoContext &rc, LumoContext &nrc, const Vector &dir);

// The mirror ray of a perfectly smooth layer: the ray direction reflected
// about the shading normal, or about the geometric normal when that would
// send it below the surface; from the hit point over [0, 1e18], a certain
// direction (density 1e18), with reflected differentials.
void setupMirrorRay(LumoContext &rc, LumoContext &nrc);

// The per-hit state and the common operations of a glossy reflective
// sampler. Derived supplies lobeDensity(rc, dir): the density of the light
// direction dir for the hilight lobe.
template <class Derived>
class GlossySampler : public BRDFSampler, public BSDFSampler {
 public:
  ReflectiveState s;
  float hilightShape = -1.0f;     // -1: no highlight (a perfect mirror)
  float reflectionShape = -1.0f;  // -1: mirror reflections
  int sampleCount = 0;            // subdivs^2; 0 for a layer switched off at this hit
  Vector normal, gnormal;         // shading and geometric normal, turned to the hit side
  int samplerId = 0;

  // The reflective set-up rule and the shapes; false when the layer is
  // switched off at this hit (no highlight, no rays, the light passes
  // untouched).
  bool setupCommon(LumoContext &rc, const ReflectiveParams &params, int flags, int id, float hilight, float reflection,
                   int subdivs) {
    params.setup(rc, flags, s);
    samplerId = id;
    normal = rc.N;
    gnormal = rc.hit.faceNormal;
    if (s.off) {
      hilightShape = reflectionShape = -1.0f;
      sampleCount = 0;
      return false;
    }
    hilightShape = hilight;
    reflectionShape = reflection;
    sampleCount = subdivs * subdivs;
    if (rc.backSide) {
      normal = -normal;
      gnormal = -gnormal;
    }
    return true;
  }

  Color getDiffuseColor(Color &lightMult) override {
    if (sampleCount > 0) lightMult *= s.transparency;
    return Color(0.0f);
  }
  Color getLightMult(Color &lightMult) override {
    const Color c = s.filter * lightMult;
    if (sampleCount > 0) lightMult *= s.transparency;
    return c;
  }
  Color eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed, float p, int flags) override {
    Color r(0.0f);
    if (!s.off && hilightShape >= 0.0f && (flags & BRDF_COMPONENT_SPECULAR)) {
      const float d = static_cast<Derived *>(this)->lobeDensity(rc, dir);
      if (d > 0.0f) r = s.filter * light * (0.5f * d * misWeight(p, d));
    }
    if (sampleCount > 0) {
      light *= s.transparency;
      lightUnshadowed *= s.transparency;
    }
    return r;
  }
  int getNumSamples(LumoContext &rc, int) override {
    if (reflectionShape < 0.0f || (rc.rayFlags & RAYFLAG_INDIRECT) || rc.rayKind == RAYMODE_ESTIMATE) return 0;
    return sampleCount;
  }
  Color getTransparency(LumoContext &) override { return s.transparency; }
  RenderChannelsInfo *getRenderChannels() override { return &RenderChannelsInfo::reflectChannels; }
  BRDFSampler *getBRDF(BSDFSide side) override { return s.answersSide(side) ? this : nullptr; }
  // A back-side hit that switched the layer off (`back_side` off) stays dark.
  int shadesOwnBackSide() override { return s.backSideHit && s.off; }

 protected:
  // The reflection context (kind 2, flags 0x9002, the filter as weight)
  // from the hit point over [0, 1e18] with cleared direction differentials,
  // or null when the layer traces nothing at this hit.
  LumoContext *newReflectionContext(LumoContext &rc, int &id, const Vector &spawnNormal) {
    if (!s.traceReflections || s.off || sampleCount <= 0) return nullptr;
    LumoContext *nrc = rc.newSpawnContext(2, s.filter, 0x9002, spawnNormal);
    if (!nrc) return nullptr;
    nrc->rayDiffs.dDdx = nrc->rayDiffs.dDdy = Vector();
    nrc->tMin = 0;
    nrc->tMax = LUMO_RAY_FAR;
    nrc->rayOrigin = rc.hit.point;
    id = samplerId;
    return nrc;
  }
  // A sampled reflection direction into nrc: refused (0) below the
  // geometric surface, else set with its reflected differentials (1).
  float acceptReflection(LumoContext &rc, LumoContext &nrc, const Vector &dir) {
    if (dot(dir, gnormal) < 0.0f) return 0.0f;
    reflectAboutHalfVector(rc, nrc, dir);
    nrc.rayDir = dir;
    nrc.unitDir = dir;
    return 1.0f;
  }
};

}  // namespace LmUtils
