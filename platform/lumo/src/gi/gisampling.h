// Shared pieces of the core's GI engines: the white Lambert surface that the
// manager's GI queries and the cache engines shade, and its brute-force rays.
#pragma once
#include <cmath>

#include "lumo/globallight.h"
#include "lumo/shade.h"

namespace LmUtils {

// A white Lambert surface along the context's normal N: cosine-weighted GI
// rays of density 2 cos; the manager's GI queries shade it.
class WhiteLambert final : public BRDFSampler {
 public:
  Color getDiffuseColor(Color &) override { return Color(1.0f); }
  Color getLightMult(Color &) override { return Color(1.0f); }
  Color eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed, float, int flags) override {
    Color r(0.0f);
    if (flags & BRDF_COMPONENT_DIFFUSE) r = light * std::max(0.0f, dot(rc.N, dir));
    light = Color(0.0f);
    lightUnshadowed = Color(0.0f);
    return r;
  }
  Color getTransparency(LumoContext &) override { return Color(0.0f); }
  LumoContext *getNewContext(LumoContext &rc, int &samplerId, int doDiffuse) override {
    if (!doDiffuse) return nullptr;
    N_ = normalize(rc.N);
    if (!(N_.lengthSqr() > 0.5f)) return nullptr;
    // A frame around N.
    const Vector a = std::fabs(N_.x) < 0.6f ? Vector(1, 0, 0) : Vector(0, 1, 0);
    U_ = normalize(cross(a, N_));
    V_ = cross(N_, U_);
    faceSide_ = dot(N_, rc.hit.faceNormal) >= 0.0f ? 1.0f : -1.0f;
    LumoContext *nrc = rc.newSpawnContext(2, Color(1.0f), RAYFLAG_GI | RAYFLAG_EXCLUDED_ENV, N_);
    if (!nrc) return nullptr;
    nrc->rayDiffs = RayDifferentials();
    nrc->rayOrigin = rc.hit.point;
    nrc->tMin = 0;
    nrc->tMax = LUMO_RAY_FAR;
    samplerId = DMC_ID_GI;
    return nrc;
  }
  float setupContext(LumoContext &rc, LumoContext &nrc, float u, int) override {
    const float v = getDMCParam(rc, 1);
    const float ct = std::sqrt(u), st = std::sqrt(1.0f - u), phi = 6.2831853f * v;
    const Vector dir = U_ * (std::cos(phi) * st) + V_ * (std::sin(phi) * st) + N_ * ct;
    // Not below the geometric surface on the side N faces.
    if (rc.hitKind == HITKIND_SURFACE && dot(dir, rc.hit.faceNormal) * faceSide_ < 0.0f) return 0.0f;
    nrc.density = 2.0f * ct;
    nrc.rayOrigin = rc.hit.point;
    nrc.rayDir = dir;
    nrc.unitDir = dir;
    nrc.tMin = 0;
    nrc.tMax = LUMO_RAY_FAR;
    return 1.0f;
  }

 private:
  Vector N_, U_, V_;
  float faceSide_ = 1.0f;
};


// Sees every traced ray of whiteLambertGI after its trace.
class GIRayVisitor {
 public:
  virtual void visit(LumoContext &nrc) = 0;

 protected:
  ~GIRayVisitor() = default;
};

// The bounce's budget of cosine-weighted brute-force rays of a white Lambert
// surface along rc.N: the mean traced colour (radiance 1 all around answers
// 1). `taken` gets the number of samples, refused directions included.
Color whiteLambertGI(LumoContext &rc, const GIBounce &bounce, GIRayVisitor *visitor, int *taken = nullptr);

// Whether every component is a finite number (the caches keep no sample that
// is not).
inline bool finite(float v) { return std::isfinite(v); }
inline bool finite(const Vector &v) { return finite(v.x) && finite(v.y) && finite(v.z); }
inline bool finite(const Color &c) { return finite(c.r) && finite(c.g) && finite(c.b); }

// The bounds the GI cache files are read within: coordinates and radii up to
// 1e18 (squared distances between points stay finite), stored light (sample
// means, photon powers) up to 1e20 in size (sums of a million values, and
// estimates over areas down to 1e-12, stay finite). A file with a value
// beyond them, or not a number, is refused.
constexpr float kMaxMapCoordinate = 1e18f;
constexpr float kMaxMapValue = 1e20f;
inline bool within(float v, float bound) { return std::fabs(v) <= bound; }  // false for NaN
inline bool within(const Vector &v, float bound) { return within(v.x, bound) && within(v.y, bound) && within(v.z, bound); }
inline bool within(const Color &c, float bound) { return within(c.r, bound) && within(c.g, bound) && within(c.b, bound); }

}  // namespace LmUtils
