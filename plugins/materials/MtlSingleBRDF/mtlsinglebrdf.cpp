// lumo_MtlSingleBRDF: a material of one BRDF plug-in ("brdf"), its result
// scaled by "filter". On indirect rays a partly transparent BRDF is passed
// through stochastically (invisible with the probability of its mean
// transparency, else lit and scaled up), which keeps the mean and ends the
// ray at the surface. Invalid colours become black (warning once per frame).
// Double-sided, an opaque BRDF shades a hit on its back as a hit on its
// front seen from that side, unless the BRDF shades its back itself (the
// subsurface layer's translucency, a reflective layer whose `back_side` is
// off); single-sided, the back is opaque black.
//
// Parameters of "MtlSingleBRDF" (type, default, unit: meaning):
//   filter        colour   (1, 1, 1)  -  colour the BRDF's result is multiplied by
//   brdf          plug-in  none       -  the BRDF that shades the surface
//   double_sided  bool     1          -  1 to make the material double-sided
#include <algorithm>
#include <optional>

#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/shade.h"
#include "materials/material.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

// The ray flag under which samplers report their transparency for the
// pass-through decision.
constexpr int RAYFLAG_TRANSPARENCY_QUERY = 0x1000000;
// Indirect rays that pass partly transparent BRDFs stochastically.
constexpr int RAYFLAGS_STOCHASTIC = RAYFLAG_GI | RAYFLAG_INDIRECT | 0x40000;

class MtlSingleBRDF : public LumoMaterial {
 public:
  explicit MtlSingleBRDF(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("filter", &filter);
    paramList_->setParamCache("brdf", &brdf);
    paramList_->setParamCache("double_sided", &double_sided);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamColor("filter", Color(1.0f));
    d.addParamPlugin("brdf", EXT_BSDF);
    d.addParamBool("double_sided", 1, kParamSingle, "1 to make the material double-sided");
  }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    bsdf = brdf ? static_cast<BSDFInterface *>(brdf->getInterface(EXT_BSDF)) : nullptr;
    if (!bsdf && renderer)
      if (ProgressCallback *progress = renderer->getProgressCallback())
        progress->logWarning("[MtlSingleBRDF] No BSDF parameter specified to material \"%s\"\n",
                             getName() ? getName() : "");
    guard.reset();
  }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    return bsdf ? bsdf->newBSDF(rc, flags | (double_sided ? 0 : 1)) : nullptr;
  }
  void deleteBSDF(LumoContext &rc, BSDFSampler *sampler) override {
    if (bsdf && sampler) bsdf->deleteBSDF(rc, sampler);
  }

  void shade(LumoContext &rc) override {
    if (!brdf) {
      rc.result.setOpaqueBlack();
      return;
    }
    const Color savedWeight = rc.rayWeight, savedThroughput = rc.throughput;
    rc.rayWeight *= filter;
    rc.throughput *= filter;
    BSDFSampler *sampler = bsdf ? bsdf->newBSDF(rc, double_sided ? 0 : 1) : nullptr;
    // Double-sided, the back of an opaque BRDF is its front seen from that
    // side: each side is lit by the light that reaches it. (A shadow ray
    // takes the opaque answer of either side.)
    std::optional<ContextTurn> side;
    if (double_sided && !(rc.rayFlags & RAYFLAG_SHADOW) && shadesBackAsFront(rc, sampler)) {
      bsdf->deleteBSDF(rc, sampler);
      side.emplace(rc, 1);
      sampler = bsdf->newBSDF(rc, 0);
    }
    if (!sampler) {
      rc.result.setInvisible();
    } else {
      if (rc.rayFlags & RAYFLAG_SHADOW) {
        setShadowResult(rc, sampler->getBSDFTransparency(rc));
      } else {
        shadeLit(rc, sampler);
      }
      bsdf->deleteBSDF(rc, sampler);
    }
    rc.rayWeight = savedWeight;
    rc.throughput = savedThroughput;
    guard.check(rc, getName(), rc.result.color);
  }

  Color filter{1.0f};
  PluginBase *brdf = nullptr;
  int double_sided = 1;
  BSDFInterface *bsdf = nullptr;
  InvalidColorGuard guard;

 private:
  void shadeLit(LumoContext &rc, BSDFSampler *sampler) {
    const int flags = rc.rayFlags;
    rc.rayFlags |= RAYFLAG_TRANSPARENCY_QUERY;
    const Color t = sampler->getBSDFTransparency(rc);
    rc.rayFlags = flags;
    const float c = std::min(1.0f, std::max(0.0f, t.intensity()));
    if (c > 0.999999f) {
      rc.result.setInvisible();
      return;
    }
    if (!(flags & RAYFLAGS_STOCHASTIC) || c < 1e-6f) {
      const Color light = evalLightBSDF(rc, sampler);
      sampler->traceBSDFForward(rc, 1);
      rc.result.color = (rc.result.color + light) * filter;
      return;
    }
    if (rc.getDMCValue() < c) {
      rc.result.setInvisible();
      return;
    }
    const float m = 1.0f / (1.0f - c);
    rc.rayWeight *= m;
    rc.throughput *= m;
    const Color light = evalLightBSDF(rc, sampler);
    sampler->traceBSDFForward(rc, 1);
    rc.result.color = (rc.result.color + light) * filter * m;
    rc.result.transparency = Color(0.0f);
    rc.result.alpha = Color(1.0f);
    rc.result.alphaTransparency = Color(0.0f);
  }
};

PluginDescList gDescs;
TypeDesc<MtlSingleBRDF> gDesc(gDescs, 0x77742AB2, "MtlSingleBRDF", EXT_MATERIAL, MtlSingleBRDF::addParams);
LibDesc gLib("MtlSingleBRDF", "BRDF material plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
