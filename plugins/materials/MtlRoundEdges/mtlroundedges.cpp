// lumo_MtlRoundEdges: shades a base material ("base_mtl") as if the sharp
// edges of the geometry were rounded with a radius ("radius"). The geometry
// that was hit answers the normal of the rounded surface at the hit through
// its chamfered-edges interface; the material tilts the shading normal onto
// it, for the base material's own shading or through a bump sampler around
// the base material's sampler. Geometry without the interface shades as the
// base material.
//
// Parameters of "MtlRoundEdges" (type, default, unit: meaning):
//   base_mtl  plug-in        none  -  Base material
//   radius    float texture  none  -  Rounding radius
#include "lumo/bump.h"
#include "lumo/renderer.h"
#include "lumo/shadedata.h"
#include "materials/bump.h"
#include "materials/material.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class MtlRoundEdges : public LumoMaterial {
 public:
  explicit MtlRoundEdges(LumoPluginDesc *desc) : LumoMaterial(desc), samplers(static_cast<BSDFInterface *>(this)) {
    if (!paramList_) return;
    paramList_->setParamCache("base_mtl", &base_mtl);
    paramList_->setParamCache("radius", &radius);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("base_mtl", EXT_MATERIAL, kParamSingle, "Base material");
    d.addParamTextureFloat("radius", kParamSingle, "Rounding radius");
  }

  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    material = base_mtl ? static_cast<MaterialInterface *>(base_mtl->getInterface(EXT_MATERIAL)) : nullptr;
    bsdf = base_mtl ? static_cast<BSDFInterface *>(base_mtl->getInterface(EXT_BSDF)) : nullptr;
    samplers.setThreadCount(renderer ? renderer->getNumThreads() : 0);
  }
  void frameEnd(LumoRenderer *) override { samplers.freeAll(); }
  int getSurfaceTag(LumoContext &) override { return 0; }

  // The vector that tilts the context's shading normal onto the rounded
  // normal for radius r; false when the geometry does not round its edges.
  // The geometry turns the rounded normal towards the ray on a back-side
  // hit, the shading normal is not turned: it is turned back to match.
  static bool roundingVector(LumoContext &rc, float r, Vector &b) {
    auto *edges = getShadeDataInterface<ChamferedEdgesInterface>(rc, EXT_CHAMFERED_EDGES);
    if (!edges) return false;
    const Vector rounded = edges->getRoundedNormal(rc, r);
    b = getBumpVector(-getDiffuseNormal(rc), rc.backSide ? -rounded : rounded);
    return true;
  }

  // The rounding vector for this context; false when the radius is off or
  // below the cut-off, or the geometry does not round its edges.
  bool rounding(LumoContext &rc, Vector &b) const {
    if (!radius) return false;
    const float r = radius->getTexFloat(rc);
    return r >= 1e-6f && roundingVector(rc, r, b);
  }

  void shade(LumoContext &rc) override {
    if (!material) {
      setOpaqueBlackResult(rc);
      return;
    }
    Vector b;
    if (!rounding(rc, b)) {
      material->shade(rc);
      return;
    }
    SavedSurface saved(rc);
    rc.N = perturbNormal(rc.N, b);
    material->shade(rc);
  }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    if (!bsdf) return nullptr;
    Vector b;
    if (!rounding(rc, b)) return samplers.passOn(rc, bsdf->newBSDF(rc, flags), bsdf);
    // The bump sampler turns its vector for back-side hits; it is stored so
    // that the normal tilts onto the rounded one on either side.
    const Vector stored = rc.backSide ? -b : b;
    SavedSurface saved(rc);
    rc.N = perturbNormal(rc.N, b);
    return samplers.wrap(rc, bsdf->newBSDF(rc, flags), bsdf, stored, Vector(0, 0, 0), false);
  }
  void deleteBSDF(LumoContext &rc, BSDFSampler *s) override { samplers.deleteBSDF(rc, s); }

  PluginBase *base_mtl = nullptr;
  TextureFloatInterface *radius = nullptr;
  MaterialInterface *material = nullptr;
  BSDFInterface *bsdf = nullptr;
  BumpSamplers samplers;
};

PluginDescList gDescs;
TypeDesc<MtlRoundEdges> gDesc(gDescs, 0x77A104BA, "MtlRoundEdges", EXT_MATERIAL, MtlRoundEdges::addParams);
LibDesc gLib("MtlRoundEdges", "Round edges material plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
