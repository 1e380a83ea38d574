/*
 * Turns a generator's raw transform into final texture coordinates, with wrapping, cropping,
 * coverage and mirroring, and guards chained generators against loops. UVWGenBase binds its
 * parameters straight into its UVWTex member, whose computeTransform calls back to the owner's
 * generateTransform and caches the result for the shading context. Coordinates, filter sizes and
 * the output texture all go through that one function. renderBegin must set the owner and build
 * the cache first, frameBegin prepares the cache for each frame, and renderEnd releases it.
 */
#include "textures/uvwgenbase.h"

#include <cmath>

#include "lumo/renderer.h"
#include "textures/commontexture.h"

namespace LmUtils {

namespace {

inline float frac(float x) { return x - std::floor(x); }

}  // namespace

// Wraps one coordinate, over 0..1 when wrapMode is nonzero and over -0.5..0.5 otherwise. valid is
// only cleared, never set, so one flag can collect the result of three axes. A number is returned
// even for an invalid coordinate.
float UVWTex::wrapCoordinate(float v, float c, int crop, int wrap, uint8_t &valid, int wrapMode) {
  const bool unitCoverage = std::fabs(c - 1.0f) < 1e-6f;
  if (wrapMode != 0) {
    if (crop && (v < 0.0f || v > 1.0f)) valid = 0;
    if (unitCoverage) {
      if (wrap == 2) {
        // Fits the texture and its mirror image into one tile: 0.25 gives 0.5, and 0.75 gives 1.5,
        // which folds back to 0.5.
        const float r = 2.0f * frac(v);
        return r > 1.0f ? 2.0f - r : r;
      }
      if (wrap == 1) return frac(v);
      return v;
    }
    // With a coverage other than 1 the coordinate repeats whatever wrap says, and the texture
    // fills only part of the tile. For c = 0.5, 0.3 becomes 0.6, while 0.7 becomes 1.4 and is
    // invalid.
    const float r = frac(v) / c;
    if (r < 0.0f || r > 1.0f) valid = 0;
    return r;
  }
  if (crop && (v < -0.5f || v > 0.5f)) valid = 0;
  // The shift by 0.5 puts the seam on the half boundary: 0.7 wraps to -0.3. Mirroring gets a plain
  // wrap here, because computeTransform folds it later.
  if (unitCoverage) return wrap != 0 ? frac(v + 0.5f) - 0.5f : v;
  const float r = frac(v + 0.5f) / c - 0.5f;
  if (r < -0.5f || r > 0.5f) valid = 0;
  return r;
}

// The order matters: uvw_transform acts before wrapping and cropping, tex_transform after them.
// Only the offset is wrapped; the matrix keeps describing how the coordinates change around the
// hit point.
Transform UVWTex::computeTransform(LumoContext &rc, uint8_t &valid) {
  if (const CachedTransform *hit = cache.lookup(rc)) {
    valid = hit->valid;
    return hit->transform;
  }
  valid = 1;
  if (!owner) {
    // No owner is set until renderBegin has run; this result is not cached, so a later call can
    // still succeed.
    valid = 0;
    return Transform();
  }
  Transform t;
  owner->generateTransform(t, rc, valid);
  if (valid) {
    t = uvw_transform * t;
    const int crops[3] = {crop_u, crop_v, crop_w}, wraps[3] = {wrap_u, wrap_v, wrap_w};
    for (int k = 0; k < 3; ++k) t.offs[k] = wrapCoordinate(t.offs[k], coverage[k], crops[k], wraps[k], valid, wrap_mode);
    t = tex_transform * t;
    if (wrap_mode == 0) {
      for (int k = 0; k < 3; ++k) {
        if (wraps[k] != 2) continue;
        const float x = t.offs[k];
        // Folds with period 2, after tex_transform has been applied: 1.25 becomes 0.75, and -0.25
        // becomes 0.25.
        const float r = 2.0f * (x / 2.0f - std::floor(x / 2.0f));
        t.offs[k] = r > 1.0f ? 2.0f - r : r;
      }
    }
  }
  // Failures are stored with their flag too, so a repeated query for an invalid point does not run
  // the generator again.
  cache.store(rc, CachedTransform{t, valid});
  return t;
}

Vector UVWTex::getTexVector(LumoContext &rc) {
  uint8_t valid = 1;
  const Transform t = computeTransform(rc, valid);
  // offs holds the coordinates at the hit point, and the matrix adds the effect of rc.P having
  // moved away from it, as when a bump sample shifts the point.
  return t.m * (rc.P - rc.hit.point) + t.offs;
}

void UVWTex::getTexVectorBounds(Vector *lower, Vector *upper) {
  if (lower) *lower = Vector(-kUnboundedVector, -kUnboundedVector, -kUnboundedVector);
  if (upper) *upper = Vector(kUnboundedVector, kUnboundedVector, kUnboundedVector);
}

// ---------------------------------------------------------------------------

bool uvwgenChainLeadsBack(UVWGenInterface *self, PluginBase *start, double time) {
  PluginBase *p = start;
  // The step limit ends the walk when the chain runs into a loop that does not contain self, such
  // as A to B to C to B. Such a chain gives false.
  for (int step = 0; p && step < 1024; ++step) {
    if (p->getInterface(EXT_UVWGEN) == self) return true;
    LumoPluginInterface *lp = static_cast<LumoPluginInterface *>(p->getInterface(EXT_LUMO_PLUGIN));
    LumoPluginParameter *next = lp ? lp->getParameter("uvwgen") : nullptr;
    p = next ? next->getPluginValue(0, time, nullptr) : nullptr;
  }
  return false;
}

// Returns the input generator, or null when there is none or when following it would recurse into
// self. Links are read at the current frame time, or at time 0 without a renderer.
UVWGenInterface *resolveChainedUVWGen(UVWGenInterface *self, PluginBase *uvwgen, LumoRenderer *renderer,
                                      const char *typeName, const char *name) {
  UVWGenInterface *input = resolveUVWGen(uvwgen);
  if (!input || !uvwgenChainLeadsBack(self, uvwgen, renderer ? renderer->getFrameTime() : 0.0)) return input;
  textureWarning(renderer, "[%s] The uvwgen chain of \"%s\" leads back to it; the chain is ignored.\n", typeName,
                 name ? name : "");
  return nullptr;
}

// ---------------------------------------------------------------------------

UVWGenBase::UVWGenBase(LumoPluginDesc *desc) : LumoUVWGen(desc) {
  if (!paramList_) return;
  paramList_->setParamCache("uvw_transform", &uvwTex_.uvw_transform);
  paramList_->setParamCache("tex_transform", &uvwTex_.tex_transform);
  paramList_->setParamCache("wrap_u", &uvwTex_.wrap_u);
  paramList_->setParamCache("wrap_v", &uvwTex_.wrap_v);
  paramList_->setParamCache("wrap_w", &uvwTex_.wrap_w);
  paramList_->setParamCache("crop_u", &uvwTex_.crop_u);
  paramList_->setParamCache("crop_v", &uvwTex_.crop_v);
  paramList_->setParamCache("crop_w", &uvwTex_.crop_w);
  paramList_->setParamCache("coverage", &uvwTex_.coverage);
  // The output parameter is the UVWTex itself, so a reader of "uvw_coords" shares the cache and
  // settings used by getUVW.
  paramList_->setOutputParamCache("uvw_coords", &uvwTex_);
  paramList_->setParamCache("wrap_mode", &uvwTex_.wrap_mode);
}

UVWGenBase::~UVWGenBase() = default;

void UVWGenBase::addBaseParams(LumoParameterListDesc &d) {
  d.addParamTransform("uvw_transform", Transform(), kParamSingle,
                      "Initial transformation on the uvw coordinates, before mirror, crop etc");
  d.addParamTransform("tex_transform", Transform(), kParamSingle,
                      "Final transformation on the resulting uvw coordinates, after mirror, crop etc");
  d.addParamInt("wrap_u", 0, kParamSingle, "0 - no wrapping, 1 - wrap, 2 - mirror tile");
  d.addParamInt("wrap_v", 0, kParamSingle, "0 - no wrapping, 1 - wrap, 2 - mirror tile");
  d.addParamInt("wrap_w", 0, kParamSingle, "0 - no wrapping, 1 - wrap, 2 - mirror tile");
  d.addParamInt("crop_u", 0, kParamSingle, "1 to crop in the u-direction");
  d.addParamInt("crop_v", 0, kParamSingle, "1 to crop in the v-direction");
  d.addParamInt("crop_w", 0, kParamSingle, "1 to crop in the w-direction");
  d.addParamVector("coverage", Vector(1, 1, 1), kParamSingle, "Coverage");
  d.addOutputParamTextureVector("uvw_coords",
                                "The uvw coordinates for the specified channel at the current shading point");
  d.addParamInt("wrap_mode", 0, kParamSingle,
                "Wrap mode (0 - wrap on 0.5 boundary; 1 - wrap on integer boundary");
}

void UVWGenBase::renderBegin(LumoRenderer *renderer) {
  uvwTex_.owner = this;
  uvwTex_.cache.build(renderThreadCount(renderer));
}

void UVWGenBase::renderEnd(LumoRenderer *) { uvwTex_.cache.release(); }

void UVWGenBase::frameBegin(LumoRenderer *renderer) {
  LumoPluginInterface::frameBegin(renderer);
  uvwTex_.cache.prepareFrame(renderThreadCount(renderer));
}

Vector UVWGenBase::getUVW(LumoContext &rc, uint8_t &valid) {
  const Transform t = uvwTex_.computeTransform(rc, valid);
  return t.m * (rc.P - rc.hit.point) + t.offs;
}

Vector UVWGenBase::getUVWFilterSize(LumoContext &rc, uint8_t &valid) {
  const Transform t = uvwTex_.computeTransform(rc, valid);
  // Only the matrix is applied, since a screen derivative is a direction and the offset has no
  // effect on it.
  return footprint(t.m * rc.dPdx, t.m * rc.dPdy);
}

Transform UVWGenBase::getUVWTransform(LumoContext &rc, uint8_t &valid) { return uvwTex_.computeTransform(rc, valid); }

}  // namespace LmUtils
