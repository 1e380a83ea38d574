// lumo_MtlAngleBlend: two materials blended by the angle between the ray and
// the surface normal. Below the start angle the hit is the first material's,
// above the stop angle the second's; between the two both materials' samplers
// stack in a two-layer layered sampler whose top layer (the first material)
// fades out linearly with the angle.
//
// Parameters of "MtlAngleBlend" (type, default, unit: meaning):
//   mtl_one      plug-in  none  -  the first material to be blended
//   mtl_two      plug-in  none  -  the second material to be blended
//   start_angle  float    25    -  angle where blending begins ( degrees ) - anything before this will be material
//                                  one only
//   stop_angle   float    75    -  angle where blending ends ( degrees ) - anything after this will be material two
//                                  only
#include <cmath>

#include "lumo/renderer.h"
#include "lumo/shade.h"
#include "materials/layered.h"
#include "materials/material.h"
#include "materials/plugindesc.h"
#include "materials/samplermakers.h"

using namespace LmUtils;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kHalfPi = 1.5707964f;

// The angle between the ray and the line of the shading normal, in [0, pi/2]:
// 0 when the ray meets the surface head-on (from either side), pi/2 when it
// grazes it.
float blendAngle(const LumoContext &rc) {
  const Vector &d = rc.rayDir;
  const Vector &n = rc.N;
  const float s = dot(n, d);
  if (std::fabs(s) < 1e-6f) return kHalfPi;
  float c = std::fabs(s) / (std::sqrt(dot(d, d)) * std::sqrt(dot(n, n)));
  if (!(c < 1.0f)) c = 1.0f;
  return std::acos(c);
}

class MtlAngleBlend : public LumoMaterial {
 public:
  explicit MtlAngleBlend(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("start_angle", &start_angle);
    paramList_->setParamCache("stop_angle", &stop_angle);
  }
  ~MtlAngleBlend() override { pool.freeAll(); }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("mtl_one", EXT_MATERIAL, kParamSingle, "the first material to be blended");
    d.addParamPlugin("mtl_two", EXT_MATERIAL, kParamSingle, "the second material to be blended");
    d.addParamFloat("start_angle", 25.0f, kParamSingle,
                    "angle where blending begins ( degrees ) - anything before this will be material one only");
    d.addParamFloat("stop_angle", 75.0f, kParamSingle,
                    "angle where blending ends ( degrees ) - anything after this will be material two only");
  }

  // The bound angles at the frame's time (degrees) give the frame's radians;
  // the sub-materials are read at the same time.
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    surfaceTag = newRenderIdentifier(renderer);
    const double t = renderer ? renderer->getFrameTime() : 0.0;
    one = paramInterface<BSDFInterface>(paramList_, "mtl_one", t, EXT_BSDF);
    two = paramInterface<BSDFInterface>(paramList_, "mtl_two", t, EXT_BSDF);
    startRad = start_angle * kDegToRad;
    stopRad = stop_angle * kDegToRad;
    const int n = renderer ? renderer->getNumThreads() : 0;
    pool.setThreadCount(n);
    makers.setThreadCount(n);
  }
  void frameEnd(LumoRenderer *) override {
    pool.freeAll();
    makers.clear();
  }

  void shade(LumoContext &rc) override { shadeStandard(rc); }
  int getSurfaceTag(LumoContext &) override { return surfaceTag; }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    if (!one || !two) return nullptr;
    const float theta = blendAngle(rc);
    if (theta < startRad) return makers.newFrom(rc, one, flags);
    if (theta > stopRad) return makers.newFrom(rc, two, flags);
    CachedBRDF<MakerLayeredBSDF> *s = pool.acquire(rc);
    if (!s) return nullptr;
    s->beginLayers(rc, 2, Color(0.0f));
    BSDFSampler *s1 = one->newBSDF(rc, flags);
    BSDFSampler *s2 = two->newBSDF(rc, flags);
    const float hi = stopRad < startRad ? startRad : stopRad;
    const float lo = stopRad > startRad ? startRad : stopRad;
    const float t = lo == hi ? 0.5f : (theta - lo) / (hi - lo);
    // The first material on top, fading out; the second under it, opaque.
    s->setLayer(0, one, s1, Color(t));
    s->setLayer(1, two, s2, Color(0.0f));
    BSDFSampler *out = static_cast<BSDFSampler *>(s);
    makers.add(rc, out, self());
    return out;
  }

  // Every sampler goes back to the material that made it, whatever angle
  // the context shows by now (a wrapper in between may have turned it).
  void deleteBSDF(LumoContext &rc, BSDFSampler *sampler) override {
    if (!sampler) return;
    BSDFInterface *maker = makers.take(rc, sampler);
    if (!maker) maker = makerByAngle(rc);
    if (maker == self())
      releaseLayeredSampler(rc, pool, sampler);
    else if (maker)
      maker->deleteBSDF(rc, sampler);
  }

  float start_angle = 25.0f, stop_angle = 75.0f;  // degrees, as bound
  float startRad = 0.0f, stopRad = 0.0f;          // the frame's radians
  BSDFInterface *one = nullptr, *two = nullptr;
  LayeredSamplerPool pool;
  SamplerMakers makers;
  int surfaceTag = 0;

 private:
  BSDFInterface *self() { return static_cast<BSDFInterface *>(this); }
  // The maker the context's angle points to (for a sampler not recorded:
  // a thread outside the lists).
  BSDFInterface *makerByAngle(const LumoContext &rc) {
    if (!one || !two) return nullptr;
    const float theta = blendAngle(rc);
    return theta < startRad ? one : theta > stopRad ? two : self();
  }
};

PluginDescList gDescs;
TypeDesc<MtlAngleBlend> gDesc(gDescs, 0x77A211E2, "MtlAngleBlend", EXT_MATERIAL, MtlAngleBlend::addParams);
LibDesc gLib("MtlAngleBlend", "A material that blends between two other materials based on angles", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
