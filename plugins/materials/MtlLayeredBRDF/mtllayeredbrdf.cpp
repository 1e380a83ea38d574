// lumo_MtlLayeredBRDF: the material of a stack of BRDF plug-ins ("brdfs",
// layer 0 on top, every layer opaque), single- or double-sided. It shades
// through the stack, answers shadow rays with the stack's transparency and
// replaces invalid colours by black (warning once per frame). Double-sided,
// an opaque stack shades a hit on its back as a hit on its front seen from
// that side; single-sided, the back is opaque black.
//
// Parameters of "MtlLayeredBRDF" (type, default, unit: meaning):
//   brdfs         plug-in list  none  -  the BRDF layers, top first
//   double_sided  bool          1     -  1 to make the material double-sided
#include <cmath>
#include <optional>

#include "lumo/renderer.h"
#include "lumo/shade.h"
#include "materials/layered.h"
#include "materials/material.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class MtlLayeredBRDF : public LumoMaterial {
 public:
  explicit MtlLayeredBRDF(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("brdfs", &brdfs);
    paramList_->setParamCache("double_sided", &double_sided);
  }
  ~MtlLayeredBRDF() override {
    layers.clear();
    pool.freeAll();
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("brdfs", EXT_BSDF, kParamList);
    d.addParamBool("double_sided", 1, kParamSingle, "1 to make the material double-sided");
  }

  // The bound fields at the frame's time, a new surface tag, the layer
  // table and one free list per render thread.
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    surfaceTag = newRenderIdentifier(renderer);
    layers.build(brdfs, EXT_BSDF);
    pool.setThreadCount(renderer ? renderer->getNumThreads() : 0);
    guard.reset();
    inPlace = brdfs.count() == 1 && shadesAsOneLayer(brdfs.getPlugin(0)) ? layers.get(0) : nullptr;
  }
  void frameEnd(LumoRenderer *) override {
    inPlace = nullptr;
    pool.freeAll();
    layers.clear();
  }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    CachedBRDF<MakerLayeredBSDF> *s = pool.acquire(rc);
    if (!s) return nullptr;
    const int n = brdfs.count();
    s->beginLayers(rc, n, Color(0.0f));
    // Every layer present is opaque.
    s->fillLayers(rc, layers, n, nullptr, flags);
    return static_cast<BSDFSampler *>(s);
  }
  void deleteBSDF(LumoContext &rc, BSDFSampler *bsdf) override { releaseLayeredSampler(rc, pool, bsdf); }

  // (The stack's set-up and give-back in place: once a shading point.)
#if defined(__GNUC__)
  __attribute__((flatten))
#endif
  void shade(LumoContext &rc) override {
    if (inPlace && shadeWith(rc, *inPlace, true)) return;
    if (brdfs.count() == 0) {
      // Opaque black, and the current fragment is cleared.
      rc.result.color = rc.result.transparency = rc.result.alpha = rc.result.alphaTransparency = Color(0.0f);
      if (Fragment *f = rc.getGBufferFragment()) f->reset(1);
      rc.result.setOpaqueBlack();
      return;
    }
    shadeWith(rc, *this, false);
  }
  int getSurfaceTag(LumoContext &) override { return surfaceTag; }

  // Whether a layer plug-in's samplers shade as the one layer of a stack
  // would (the interface the core's own diffuse BRDF answers).
  static bool shadesAsOneLayer(PluginBase *p) {
    PluginInterface *i = p ? p->getInterface(EXT_BSDF_IN_PLACE) : nullptr;
    return i && sameInterfaceID(i->getInterfaceID(), EXT_BSDF_IN_PLACE) &&
           static_cast<InPlaceLayerInterface *>(i)->shadesAsOneLayer();
  }

  // Shades with the samplers `source` hands out (the stack, or the one
  // layer in its place: an opaque stack of one layer whose sampler shades as
  // that layer would). False, with nothing done, when it hands out none:
  // the layer's road then falls back to the stack's (an empty layer lets
  // everything through). The stack drops a traced colour that is not
  // finite itself; the layer's road does so with `dropNonFinite`.
  template <class Source>
  bool shadeWith(LumoContext &rc, Source &source, bool dropNonFinite) {
    BSDFSampler *sampler = source.newBSDF(rc, double_sided ? 0 : 1);
    if (!sampler) return false;
    // Double-sided, an opaque stack shades a hit on its back as a hit on
    // its front seen from that side.
    std::optional<ContextTurn> side;
    if (double_sided && shadesBackAsFront(rc, sampler)) {
      source.deleteBSDF(rc, sampler);
      side.emplace(rc, 1);
      sampler = source.newBSDF(rc, 0);
      if (!sampler) return false;
    }
    if (rc.rayFlags & RAYFLAG_SHADOW) {
      setShadowResult(rc, sampler->getBSDFTransparency(rc));
    } else {
      const Color light = evalLightBSDF(rc, sampler);
      sampler->traceBSDFForward(rc, 1);
      const Color &c = rc.result.color;
      if (dropNonFinite && !(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b)))
        rc.result.color = Color(0.0f);
      rc.result.color += light;
    }
    source.deleteBSDF(rc, sampler);
    guard.check(rc, getName(), rc.result.color);
    return true;
  }

  LumoPluginList brdfs;
  int double_sided = 1;
  InterfaceTable<BSDFInterface> layers;
  // The one layer shaded in place of the stack (this frame), or null.
  BSDFInterface *inPlace = nullptr;
  LayeredSamplerPool pool;
  InvalidColorGuard guard;
  int surfaceTag = 0;
};

PluginDescList gDescs;
TypeDesc<MtlLayeredBRDF> gDesc(gDescs, 0x77742BF2, "MtlLayeredBRDF", EXT_MATERIAL, MtlLayeredBRDF::addParams);
LibDesc gLib("MtlLayeredBRDF", "Layered BRDFs material plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
