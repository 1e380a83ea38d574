// lumo_BRDFGlass: the refraction layers of materials. "BRDFGlass" is clear
// glass: one refracted ray, or the mirror ray on total internal reflection.
// "BRDFGlassGlossy" is frosted glass: rays refracted through normals
// scattered by a Blinn lobe (or, at an IOR of 1, a Blinn lobe around the ray
// itself). Glass adds no direct light; it passes the light its transparency
// lets through and, with affect_shadows, tints shadow rays by its colour.
#include <algorithm>
#include <cmath>

#include "lumo/renderer.h"
#include "lumo/shade.h"
#include "lumo/volume.h"
#include "materials/bsdfbase.h"
#include "materials/glossy.h"
#include "materials/plugindesc.h"
#include "materials/refractdir.h"

using namespace LmUtils;

namespace {

constexpr float kTwoPi = 6.2831855f;
// No refraction ray at or beyond this trace depth, whatever the renderer's
// limit.
constexpr int kGlassDepthLimit = 150;
// Rays whose alpha the glass does not pass on (GI, indirect and the
// renderer's own estimate rays).
constexpr int RAYFLAGS_NO_ALPHA = 0x41030;

// The glass parameters, bound to fields.
struct GlassParams : LayerColorParams {
  float ior = 1.55f;
  TextureFloatInterface *ior_tex = nullptr;
  float ior_tex_mult = 1.0f;
  float cutoff = 0.01f;
  int affect_shadows = 0;
  int affect_alpha = 0;
  int trace_refractions = 1;

  static void addRows(LumoParameterListDesc &d) {
    LayerColorParams::addRows(d);
    d.addParamFloat("ior", 1.55f, kParamSingle,
                    "IOR for the glass; this is ignored if the surface has a volume shader (the volume IOR is used).");
    d.addParamTexture("ior_tex");
    d.addParamFloat("ior_tex_mult", 1.0f);
    d.addParamFloat("cutoff", 0.01f);
    d.addParamBool("affect_shadows", 0);
    d.addParamBool("affect_alpha", 0);
    d.addParamBool("trace_refractions", 1);
  }
  void bind(LumoParameterList *list) {
    if (!list) return;
    LayerColorParams::bind(list);
    list->setParamCache("ior", &ior);
    list->setParamCache("ior_tex", &ior_tex);
    list->setParamCache("ior_tex_mult", &ior_tex_mult);
    list->setParamCache("cutoff", &cutoff);
    list->setParamCache("affect_shadows", &affect_shadows);
    list->setParamCache("affect_alpha", &affect_alpha);
    list->setParamCache("trace_refractions", &trace_refractions);
  }
};

// The refraction logic both glass samplers share.
class GlassBRDFBase : public BRDFSampler, public BSDFSampler {
 public:
  Color filter;
  Color transparency;
  float ior = 1.0f;
  float cutoff = 0.01f;
  Vector direction;      // refracted (or, on total internal reflection, reflected); set by getNewContext
  int shadowFilter = 0;  // a shadow ray sees the filter as the glass's transparency
  int affectAlpha = 0;
  float newRayDensity = DENSITY_CERTAIN;
  int backSideHit = 0;
  int traceRefractions = 1;
  unsigned char tir = 0;  // total internal reflection at this hit; set by getNewContext

  void setup(LumoContext &rc, const GlassParams &p) {
    const float texIor = evalTexFloat(rc, p.ior_tex, p.ior, p.ior_tex_mult, 1.0f);
    transparency = p.evalTransparency(rc);
    filter = p.evalColor(rc) * Color::whiteComplement(transparency);
    float volumeIor = 1.0f;
    ior = getVolumeIOR(rc, volumeIor) ? volumeIor : texIor;
    cutoff = p.cutoff;
    shadowFilter = (p.affect_shadows && (rc.rayFlags & RAYFLAG_SHADOW)) ? 1 : 0;
    affectAlpha = p.affect_alpha ? 1 : 0;
    newRayDensity = p.affect_shadows ? rc.density : DENSITY_CERTAIN;
    backSideHit = (rc.backSide ^ rc.secondSide) ? 1 : 0;
    traceRefractions = p.trace_refractions ? 1 : 0;
    direction = rc.unitDir;
    tir = 0;
  }

  Color getDiffuseColor(Color &lightMult) override {
    lightMult *= transparency;
    return Color(0.0f);
  }
  Color getLightMult(Color &lightMult) override {
    lightMult *= shadowFilter ? filter : transparency;
    return Color(0.0f);
  }
  Color eval(LumoContext &, const Vector &, Color &light, Color &lightUnshadowed, float, int) override {
    light *= transparency;
    lightUnshadowed *= transparency;
    return Color(0.0f);
  }
  Color getTransparency(LumoContext &) override { return shadowFilter ? filter : transparency; }
  Color getOpacity(LumoContext &rc, const Color &offered) override {
    if (shadowFilter) return Color::whiteComplement(filter);
    // This core keeps no alpha-blocking word: only the ray flags stop alpha.
    if (affectAlpha && (rc.rayFlags & RAYFLAGS_NO_ALPHA) == 0) return offered;
    return Color::whiteComplement(transparency);
  }
  LumoContext *getNewContext(LumoContext &rc, int &, int) override {
    if (!traceRefractions) return nullptr;
    const ShadeSettings &set = getShadeSettings(rc);
    if (cutoff >= (filter * rc.rayWeight).intensity() || ((rc.rayFlags & RAYFLAG_GI) && !set.giRefractCaustics) ||
        !set.reflectionRefraction || rc.rayDepth >= kGlassDepthLimit)
      return nullptr;
    tir = 0;
    if (rc.rayDepth < set.maxTraceDepth) {
      int t = 0;
      computeRefractDir(direction, rc.unitDir, rc.secondSide ? -rc.N : rc.N, ior, t);
      if (t) {
        tir = 1;
        direction = reflectDir(rc.unitDir, rc.N);
      }
    } else {
      direction = rc.unitDir;
    }
    LumoContext *nrc = rc.newSpawnContext(rayKind(), filter, 0x8004, direction);
    if (nrc) nrc->density = newRayDensity;
    return nrc;
  }
  RenderChannelsInfo *getRenderChannels() override { return &RenderChannelsInfo::refractChannels; }
  // Glass works from both sides (the refraction reads the hit's side from
  // the context), so it answers whichever side the ray arrives from.
  BRDFSampler *getBRDF(BSDFSide) override { return this; }

  // The ray kind of the refraction rays.
  virtual int rayKind() = 0;

 protected:
  // The new ray along dir from the hit point over [0, 1e18], without
  // direction differentials.
  static void setRay(LumoContext &rc, LumoContext &nrc, const Vector &dir) {
    nrc.rayDiffs.dDdx = nrc.rayDiffs.dDdy = Vector();
    nrc.rayDir = dir;
    nrc.unitDir = dir;
    nrc.rayOrigin = rc.hit.point;
    nrc.tMin = 0;
    nrc.tMax = LUMO_RAY_FAR;
  }
};

class GlassBRDF : public GlassBRDFBase {
 public:
  float setupContext(LumoContext &rc, LumoContext &nrc, float, int) override {
    setRay(rc, nrc, direction);
    return 1.0f;
  }
  int rayKind() override { return 1; }
};

class GlossyGlassBRDF : public GlassBRDFBase {
 public:
  int sampleCount = 0;
  float exponent = -1.0f;
  Vector U, V, N;     // around the shading normal (built by getNewContext)
  Vector U2, V2, D;   // around the ray direction

  void setupGlossy(float glossiness, int subdivs) {
    sampleCount = subdivs * subdivs;
    exponent = glossyExponent(glossiness);
  }

  int getNumSamples(LumoContext &rc, int) override {
    if (tir || exponent < 0.0f || (rc.rayFlags & RAYFLAG_INDIRECT) || rc.rayKind == RAYMODE_ESTIMATE) return 0;
    return sampleCount;
  }
  LumoContext *getNewContext(LumoContext &rc, int &id, int doDiffuse) override {
    LumoContext *nrc = GlassBRDFBase::getNewContext(rc, id, doDiffuse);
    if (nrc) {
      N = rc.secondSide ? -rc.N : rc.N;
      buildNormalFrame(N, U, V);
      D = rc.unitDir;
      buildNormalFrame(D, U2, V2);
    }
    return nrc;
  }
  float setupContext(LumoContext &rc, LumoContext &nrc, float u, int) override {
    if (exponent < 0.0f || tir) {
      setRay(rc, nrc, direction);
      return 1.0f;
    }
    const float n = exponent;
    const float v = BRDFSampler::getDMCParam(rc, 1);
    const float cosT = std::pow(u, 1.0f / (n + 1.0f));
    const float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
    const float phi = kTwoPi * v;
    const float hx = std::cos(phi) * sinT, hy = std::sin(phi) * sinT;
    Vector dir;
    if (std::fabs(ior - 1.0f) > 0.001f) {
      if (rc.rayDepth < getShadeSettings(rc).maxTraceDepth) {
        int t = 0;
        computeRefractDir(dir, rc.unitDir, U * hx + V * hy + N * cosT, ior, t);
        if (t) return 0.0f;
      } else {
        dir = rc.unitDir;
      }
    } else {
      dir = U2 * hx + V2 * hy + D * cosT;
    }
    // A scattered normal may bend the ray back to the side it came from:
    // such a direction is no transmitted ray.
    const Vector ng = rc.hit.faceNormal;
    if (!(dot(dir, ng) * dot(rc.unitDir, ng) > 0.0f)) return 0.0f;
    setRay(rc, nrc, dir);
    return 1.0f;
  }
  int rayKind() override { return 2; }
};

template <class T>
class BRDFGlassBase : public SimpleBSDF<T> {
 public:
  explicit BRDFGlassBase(LumoPluginDesc *desc) : SimpleBSDF<T>(desc) { params.bind(this->paramList_); }
  static void addParams(LumoParameterListDesc &d) { GlassParams::addRows(d); }
  GlassParams params;
};

class BRDFGlass : public BRDFGlassBase<GlassBRDF> {
 public:
  using BRDFGlassBase::BRDFGlassBase;
  void initSampler(LumoContext &rc, GlassBRDF &s, int) override { s.setup(rc, params); }
};

class BRDFGlassGlossy : public BRDFGlassBase<GlossyGlassBRDF> {
 public:
  explicit BRDFGlassGlossy(LumoPluginDesc *desc) : BRDFGlassBase(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("glossiness", &glossiness);
    paramList_->setParamCache("glossiness_tex", &glossiness_tex);
    paramList_->setParamCache("glossiness_tex_mult", &glossiness_tex_mult);
    paramList_->setParamCache("subdivs", &subdivs);
  }
  static void addParams(LumoParameterListDesc &d) {
    GlassParams::addRows(d);
    d.addParamFloat("glossiness", 0.8f);
    d.addParamTextureFloat("glossiness_tex");
    d.addParamFloat("glossiness_tex_mult", 1.0f);
    d.addParamInt("subdivs", 8);
  }
  void initSampler(LumoContext &rc, GlossyGlassBRDF &s, int) override {
    const float g = evalTexFloat(rc, glossiness_tex, glossiness, glossiness_tex_mult, 1.0f);
    s.setup(rc, params);
    s.setupGlossy(g, subdivs);
  }
  float glossiness = 0.8f;
  TextureFloatInterface *glossiness_tex = nullptr;
  float glossiness_tex_mult = 1.0f;
  int subdivs = 8;
};

PluginDescList gDescs;
TypeDesc<BRDFGlass> gGlassDesc(gDescs, 0x77744B79, "BRDFGlass", EXT_BSDF, BRDFGlass::addParams);
TypeDesc<BRDFGlassGlossy> gGlossyDesc(gDescs, 0x77931DB5, "BRDFGlassGlossy", EXT_BSDF, BRDFGlassGlossy::addParams);
LibDesc gLib("BRDFGlass", "Clear and frosted glass BRDFs for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
