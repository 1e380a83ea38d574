// lumo_BRDFMirror: a perfect specular reflection layer. It adds no direct
// light, spawns one reflection ray in the mirror direction and passes the
// light its transparency lets through.
#include "materials/bsdfbase.h"
#include "materials/layersamplers.h"
#include "materials/glossy.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class BRDFMirror : public BRDFReflectiveBase<MirrorBRDF> {
 public:
  explicit BRDFMirror(LumoPluginDesc *desc) : BRDFReflectiveBase(desc) {}
  void initSampler(LumoContext &rc, MirrorBRDF &sampler, int flags) override { reflective.setup(rc, flags, sampler.s); }
};

PluginDescList gDescs;
TypeDesc<BRDFMirror> gDesc(gDescs, 0x77742B0E, "BRDFMirror", EXT_BSDF, BRDFMirror::addParams);
LibDesc gLib("BRDFMirror", "Mirror BRDF plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
