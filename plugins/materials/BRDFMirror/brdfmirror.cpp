// lumo_BRDFMirror: a perfect specular reflection layer. It adds no direct
// light, spawns one reflection ray in the mirror direction and passes the
// light its transparency lets through.
#include "materials/bsdfbase.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

Vector reflect(const Vector &d, const Vector &n) { return d - n * (2.0f * dot(d, n)); }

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
    const Vector d = rc.unitDir;
    const Vector ng = rc.hit.faceNormal;
    Vector dir = reflect(d, rc.N);
    // A shading normal that would send the ray below the surface: reflect
    // about the geometric normal instead.
    if (-dot(d, ng) * dot(ng, dir) < 0.0f) dir = reflect(d, ng);
    Vector h = dir - d;
    const float len = h.length();
    if (len > 1e-6f) h = h / len;
    reflectDifferentials(rc, nrc, h);
    nrc.rayDir = dir;
    nrc.unitDir = dir;
    nrc.rayOrigin = rc.hit.point;
    nrc.tMin = 0;
    nrc.tMax = LUMO_RAY_FAR;
    nrc.density = DENSITY_CERTAIN;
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
