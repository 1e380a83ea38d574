// lumo_Mtl2Sided: a front material and a back material blended by a
// translucency colour. The material of the side that was hit is the top
// layer of a two-layer layered sampler, with the translucency as its layer
// transparency; under it lies the other side's material, made on the
// context turned over and marked as a layer of the other side, so the light
// that passes the top layer reaches it from behind the surface.
//
// Parameters of "Mtl2Sided" (type, default, unit: meaning):
//   front         plug-in  none       -  the material for the surface on the same side as the normal
//   back          plug-in  none       -  the material for the side that is opposite the surface normal
//   translucency  colour   (0, 0, 0)  -  translucency between front and back
//   force_1sided  bool     0          -  1 to make the sub-materials one-sided
#include "lumo/renderer.h"
#include "lumo/shade.h"
#include "materials/layered.h"
#include "materials/material.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

// The layered sampler of one hit; swapped: the hit was on the back side, so
// the front material lies in layer 1.
class Mtl2SidedLayeredBSDF : public MakerLayeredBSDF {
 public:
  unsigned char swapped = 0;
};

class Mtl2Sided : public LumoMaterial {
 public:
  explicit Mtl2Sided(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("translucency", &translucency);
    paramList_->setParamCache("force_1sided", &force_1sided);
  }
  ~Mtl2Sided() override { pool.freeAll(); }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("front", EXT_MATERIAL, kParamSingle,
                     "the material for the surface on the same side as the normal");
    d.addParamPlugin("back", EXT_MATERIAL, kParamSingle,
                     "the material for the side that is opposite the surface normal");
    d.addParamColor("translucency", Color(0.0f), kParamSingle, "translucency between front and back");
    d.addParamBool("force_1sided", 0, kParamSingle, "1 to make the sub-materials one-sided");
  }

  // Everything at the frame's time: the bound fields and the two sides.
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    const double t = renderer ? renderer->getFrameTime() : 0.0;
    frontBSDF = paramInterface<BSDFInterface>(paramList_, "front", t, EXT_BSDF);
    backBSDF = paramInterface<BSDFInterface>(paramList_, "back", t, EXT_BSDF);
    surfaceTag = newRenderIdentifier(renderer);
    pool.setThreadCount(renderer ? renderer->getNumThreads() : 0);
  }
  void frameEnd(LumoRenderer *) override { pool.freeAll(); }

  // Bit 0 of the flags (one-sided sub-materials) is force_1sided.
  void shade(LumoContext &rc) override { shadeStandard(rc, force_1sided ? 1 : 0); }
  int getSurfaceTag(LumoContext &) override { return surfaceTag; }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    CachedBRDF<Mtl2SidedLayeredBSDF> *s = pool.acquire(rc);
    if (!s) return nullptr;
    // The stack answers the context as it arrived; a context that arrives
    // turned over is worked on unturned, and the layers' side flags are
    // taken relative to the arriving context, so it shades like the
    // unturned one.
    const int arrivedTurned = rc.secondSide ? 1 : 0;
    s->beginLayers(rc, 2, Color(0.0f));
    BSDFSampler *s1 = nullptr, *s2 = nullptr;
    int swapped;
    {
      SavedSide keep(rc);
      if (arrivedTurned) flipContextSide(rc);
      swapped = rc.backSide ? 1 : 0;
      s1 = frontBSDF ? frontBSDF->newBSDF(rc, flags) : nullptr;
      // The back material sees its own side as a hit that was not turned.
      flipContextSide(rc);
      rc.secondSide = 0;
      s2 = backBSDF ? backBSDF->newBSDF(rc, flags) : nullptr;
    }
    const int frontSide = arrivedTurned ? LayeredBSDF::LAYER_OTHER_SIDE : 0;
    const int backSide = arrivedTurned ? 0 : LayeredBSDF::LAYER_OTHER_SIDE;
    // Layer 0 is the material of the side that was hit, with the
    // translucency as its layer transparency.
    if (!swapped) {
      s->setLayer(0, frontBSDF, s1, translucency, frontSide);
      s->setLayer(1, backBSDF, s2, Color(0.0f), backSide);
    } else {
      s->setLayer(0, backBSDF, s2, translucency, backSide);
      s->setLayer(1, frontBSDF, s1, Color(0.0f), frontSide);
    }
    s->swapped = static_cast<unsigned char>(swapped);
    return static_cast<BSDFSampler *>(s);
  }
  // Each layer goes back to the side's material that made it.
  void deleteBSDF(LumoContext &rc, BSDFSampler *sampler) override {
    if (!sampler) return;
    auto *s = static_cast<CachedBRDF<Mtl2SidedLayeredBSDF> *>(sampler);
    s->releaseLayers(rc);
    pool.release(rc, s);
  }

  Color translucency{0.0f};
  int force_1sided = 0;
  BSDFInterface *frontBSDF = nullptr, *backBSDF = nullptr;
  SamplerPool<Mtl2SidedLayeredBSDF> pool;
  int surfaceTag = 0;
};

PluginDescList gDescs;
TypeDesc<Mtl2Sided> gDesc(gDescs, 0x779347CD, "Mtl2Sided", EXT_MATERIAL, Mtl2Sided::addParams);
LibDesc gLib("Mtl2Sided", "Material with individual front and back sides", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
