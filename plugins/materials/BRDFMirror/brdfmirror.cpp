// lumo_BRDFMirror: a perfect specular reflection layer. It adds no direct
// light, spawns one reflection ray in the mirror direction and passes the
// light its transparency lets through.
#include "materials/bsdfbase.h"
#include "materials/glossy.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

class MirrorBRDF : public BRDFSampler, public BSDFSampler {
 public:
  ReflectiveState s;

  Color getDiffuseColor(Color &lightMult) override {
    lightMult *= s.transparency;
    return Color(0.0f);
  }
  Color getLightMult(Color &lightMult) override { return getDiffuseColor(lightMult); }
  Color eval(LumoContext &, const Vector &, Color &light, Color &lightUnshadowed, float, int) override {
    light *= s.transparency;
    lightUnshadowed *= s.transparency;
    return Color(0.0f);
  }
  Color getTransparency(LumoContext &) override { return s.transparency; }
  LumoContext *getNewContext(LumoContext &rc, int &, int) override {
    if (!s.traceReflections || s.off) return nullptr;
    return rc.newSpawnContext(1, s.filter, 0x8002, -rc.unitDir);
  }
  float setupContext(LumoContext &rc, LumoContext &nrc, float, int) override {
    setupMirrorRay(rc, nrc);
    return 1.0f;
  }
  RenderChannelsInfo *getRenderChannels() override { return &RenderChannelsInfo::reflectChannels; }
  BRDFSampler *getBRDF(BSDFSide side) override { return s.answersSide(side) ? this : nullptr; }
};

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
