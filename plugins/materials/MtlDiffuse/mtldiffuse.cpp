// lumo_MtlDiffuse: a self-contained material: a Lambertian diffuse colour
// (optionally textured), a perfect mirror reflection with its colour, a
// transparency colour, and the material's colour and alpha written into two
// render channels. It shades directly (the lights, the GI of the hit and one
// traced mirror ray) and hands out a pooled sampler, DiffuseBRDF, to
// materials that wrap it.
//
// Parameters of "MtlDiffuse" (type, default, unit: meaning):
//   diffuse               colour   (0.5, 0.5, 0.5)  -  diffuse colour
//   diffuse_tex           texture  none             -  texture of the diffuse colour: base x (1 - alpha) + texture x
//                                                      diffuse_tex_mult
//   diffuse_tex_mult      float    1                -  factor on diffuse_tex
//   reflection            colour   (0, 0, 0)        -  colour of a perfect mirror reflection over the diffuse part
//                                                      (black: none)
//   transparency          colour   (0, 0, 0)        -  how much light passes the surface (white: all)
//   render_channel_color  plug-in  none             -  render channel that also receives the shaded colour
//   render_channel_alpha  plug-in  none             -  render channel that also receives the alpha
#include <algorithm>
#include <cmath>

#include "lumo/channels.h"
#include "lumo/shade.h"
#include "materials/bsdfbase.h"
#include "materials/glossy.h"
#include "materials/material.h"
#include "materials/plugindesc.h"
#include "materials/samplerpool.h"

using namespace LmUtils;

namespace {

float average(const Color &c) { return (c.r + c.g + c.b) / 3.0f; }

// The mirror direction of the context's ray about the shading normal, or
// about the geometric normal when the shading normal would send it below the
// surface.
Vector mirrorDirection(const LumoContext &rc) {
  const Vector d = rc.unitDir;
  const Vector g = rc.hit.faceNormal;
  Vector r = d - rc.N * (2.0f * dot(d, rc.N));
  if (dot(r, g) * -dot(d, g) < 0.0f) r = d - g * (2.0f * dot(d, g));
  return r;
}

// The sampler: a diffuse colour and a mirror colour. Its GI rays (asked
// for with doDiffuse) are cosine-weighted; without doDiffuse its secondary
// ray is the mirror ray.
class DiffuseBRDF : public BRDFSampler, public BSDFSampler {
 public:
  Color diffuse;
  Color reflection;
  int weighted = 0;
  // What the context of getNewContext is for: 1 GI rays, 0 the mirror ray.
  int giRays = 0;
  Vector U, V, N;

  void setup(LumoContext &rc, const Color &d, const Color &r) {
    diffuse = d;
    reflection = r;
    weighted = getLightWeighting(rc);
    giRays = 0;
    N = rc.N;
    U = V = Vector();
  }

  Color getDiffuseColor(Color &lightMult) override {
    const Color c = diffuse * lightMult;
    lightMult = Color(0.0f);
    return c;
  }
  Color getLightMult(Color &lightMult) override { return getDiffuseColor(lightMult); }
  Color eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed, float p, int flags) override {
    Color r(0.0f);
    if (flags & BRDF_COMPONENT_DIFFUSE) {
      float c = std::max(0.0f, dot(dir, rc.N));
      if (weighted) c *= misWeight(p, 2.0f * c);
      r = light * diffuse * c;
    }
    light = Color(0.0f);
    lightUnshadowed = Color(0.0f);
    return r;
  }
  void traceForward(LumoContext &rc, int doDiffuse) override {
    if (!doDiffuse) {
      rc.result.setOpaqueBlack();
      return;
    }
    rc.result.color = diffuse * rc.evalDiffuse(this);
    rc.result.transparency = Color(0.0f);
    rc.result.alpha = Color(1.0f);
    rc.result.alphaTransparency = Color(0.0f);
  }
  Color getTransparency(LumoContext &) override { return Color(0.0f); }
  LumoContext *getNewContext(LumoContext &rc, int &samplerId, int doDiffuse) override {
    if (doDiffuse) {
      // The GI rays of the diffuse part, from the side the ray came from.
      if (rc.backSide) return nullptr;
      N = rc.N;
      LumoContext *nrc = newCosineContext(rc, diffuse, N, U, V);
      if (!nrc) return nullptr;
      giRays = 1;
      samplerId = int(0x894032AD);
      return nrc;
    }
    if (average(reflection) < 1e-10f) return nullptr;
    giRays = 0;
    return rc.newSpawnContext(1, reflection, 0x8002, -rc.unitDir);
  }
  float setupContext(LumoContext &rc, LumoContext &nrc, float u, int) override {
    if (giRays) return setupCosineRay(rc, nrc, u, U, V, N);
    setupMirrorRay(rc, nrc);
    return 1.0f;
  }
  BRDFSampler *getBRDF(BSDFSide side) override { return side == BSDF_SIDE_FRONT ? this : nullptr; }
};

class MtlDiffuse : public LumoMaterial {
 public:
  explicit MtlDiffuse(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (!paramList_) return;
    paramList_->setParamCache("diffuse", &diffuse);
    paramList_->setParamCache("diffuse_tex", &diffuse_tex);
    paramList_->setParamCache("diffuse_tex_mult", &diffuse_tex_mult);
    paramList_->setParamCache("reflection", &reflection);
    paramList_->setParamCache("transparency", &transparency);
    paramList_->setParamCache("render_channel_color", &render_channel_color);
    paramList_->setParamCache("render_channel_alpha", &render_channel_alpha);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamColor("diffuse", Color(0.5f));
    d.addParamTexture("diffuse_tex");
    d.addParamFloat("diffuse_tex_mult", 1.0f);
    d.addParamColor("reflection", Color(0.0f));
    d.addParamColor("transparency", Color(0.0f));
    d.addParamPlugin("render_channel_color", EXT_RENDER_CHANNEL);
    d.addParamPlugin("render_channel_alpha", EXT_RENDER_CHANNEL);
  }

  void renderBegin(LumoRenderer *renderer) override { pool.setThreadCount(renderer ? renderer->getNumThreads() : 0); }
  void renderEnd(LumoRenderer *) override { pool.freeAll(); }
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    colorChannel = channelIndex(render_channel_color);
    alphaChannel = channelIndex(render_channel_alpha);
  }

  void shade(LumoContext &rc) override {
    const Color alpha = Color::whiteComplement(transparency);
    if ((rc.rayFlags & RAYFLAG_SHADOW) || rc.backSide) {
      setShadowResult(rc, transparency);
      writeChannels(rc);
      return;
    }
    const Color mirror = alpha * reflection;
    const float u = std::max(0.0f, 1.0f - average(mirror));
    DiffuseBRDF brdf;
    brdf.setup(rc, alpha * diffuseColor(rc) * u, reflection);
    const Color L = rc.evalLight(&brdf);
    const Color G = rc.evalDiffuse(&brdf);
    rc.result.color = brdf.diffuse * G + L;
    rc.result.transparency = transparency;
    rc.result.alpha = alpha;
    rc.result.alphaTransparency = transparency;
    if (tracesMirror(rc, mirror)) {
      const Vector r = mirrorDirection(rc);
      if (LumoContext *nrc = rc.newSpawnContext(0, mirror, 0x8002, r)) {
        nrc->density = DENSITY_CERTAIN;
        nrc->traceUnitDir(r, 0.0, LUMO_RAY_FAR);
        rc.result.color += mirror * nrc->traceResult.color;
        nrc->releaseContext();
      }
    }
    writeChannels(rc);
  }

  BSDFSampler *newBSDF(LumoContext &rc, int) override {
    PooledBRDF *s = pool.acquire(rc);
    if (!s) return nullptr;
    s->setup(rc, diffuseColor(rc) * std::max(0.0f, 1.0f - average(reflection)), reflection);
    return s;
  }
  void deleteBSDF(LumoContext &rc, BSDFSampler *sampler) override {
    if (sampler) pool.release(rc, static_cast<PooledBRDF *>(sampler));
  }

  Color diffuse{0.5f};
  TextureInterface *diffuse_tex = nullptr;
  float diffuse_tex_mult = 1.0f;
  Color reflection{0.0f};
  Color transparency{0.0f};
  PluginBase *render_channel_color = nullptr;
  PluginBase *render_channel_alpha = nullptr;
  int colorChannel = -1, alphaChannel = -1;

 private:
  using PooledBRDF = CachedBRDF<DiffuseBRDF>;

  static int channelIndex(PluginBase *p) {
    auto *ch = p ? static_cast<RenderChannelInterface *>(p->getInterface(EXT_RENDER_CHANNEL)) : nullptr;
    return ch ? ch->getChannelIndex() : -1;
  }
  // The diffuse colour at the hit: the texture blended over the colour by
  // its alpha, weighted by the multiplier.
  Color diffuseColor(LumoContext &rc) const { return evalTexColor(rc, diffuse_tex, diffuse, 1.0f, diffuse_tex_mult); }
  // The mirror ray is traced below the trace-depth limit, off GI paths
  // (unless reflective caustics are on for them), and only when it would
  // add something.
  static bool tracesMirror(const LumoContext &rc, const Color &mirror) {
    const ShadeSettings &s = getShadeSettings(rc);
    if (rc.rayDepth >= s.maxTraceDepth) return false;
    if ((rc.rayFlags & RAYFLAG_GI) && !s.giReflectCaustics) return false;
    const Color w = mirror * rc.rayWeight;
    return w.r * w.r + w.g * w.g + w.b * w.b >= 1e-6f;
  }
  // The colour and alpha into their channels; a parameter without a
  // channel plug-in writes nothing.
  void writeChannels(LumoContext &rc) const {
    RenderChannelSet *set = rc.result.channels;
    if (!set) return;
    if (colorChannel >= 0) set->setValueAt(colorChannel, &rc.result.color);
    if (alphaChannel >= 0) set->setValueAt(alphaChannel, &rc.result.alpha);
  }

  SamplerPool<DiffuseBRDF> pool;
};

PluginDescList gDescs;
TypeDesc<MtlDiffuse> gDesc(gDescs, 0x7774297E, "MtlDiffuse", EXT_MATERIAL, MtlDiffuse::addParams);
LibDesc gLib("MtlDiffuse", "Diffuse Material plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
