// The BRDF plug-in bases: the BSDF plug-in (LumoBSDF), the pooled BSDF
// plug-in (SimpleBSDF), the reflective, glossy and anisotropic parameter
// bases, the reading of textured parameters (evalTexColor, evalTexFloat) and
// the set-up rule that every reflective sampler shares.
#pragma once
#include "lumo/bsdf.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/renderer.h"
#include "lumo/shade.h"
#include "lumo/uvwgen.h"
#include "materials/samplerpool.h"

namespace LmUtils {

// ---------------------------------------------------------------------------
// Textured parameters.

// evalTexColor and evalTexFloat with a texture and a weight of at least
// 1e-12.
Color blendTexColor(LumoContext &rc, TextureInterface *tex, const Color &base, float multiplier, float weight);
float blendTexFloat(LumoContext &rc, TextureFloatInterface *tex, float base, float multiplier, float weight);

// base x (1 - weight x alpha) + weight x texture x multiplier, the texture
// evaluated with the context's ray weight scaled by `weight` (its alpha
// clamped to [0, 1]); the base alone without a texture or for a weight below
// 1e-12.
// Inline for the untextured parameter (every sampler reads its colours
// for each hit).
inline Color evalTexColor(LumoContext &rc, TextureInterface *tex, const Color &base, float multiplier, float weight) {
  if (!tex || weight < 1e-12f) return base;
  return blendTexColor(rc, tex, base, multiplier, weight);
}
// (1 - weight) x base + weight x texture x multiplier, likewise.
inline float evalTexFloat(LumoContext &rc, TextureFloatInterface *tex, float base, float multiplier, float weight) {
  if (!tex || weight < 1e-12f) return base;
  return blendTexFloat(rc, tex, base, multiplier, weight);
}

// Two unit tangents of a unit normal.
void buildNormalFrame(const Vector &n, Vector &u, Vector &v);
// The context of cosine-weighted GI rays about the normal n (kind 2, flags
// 0x8010, the weight as its ray weight), from the hit point over [0, 1e18]
// with cleared differentials, or null; u and v get n's tangents.
LumoContext *newCosineContext(LumoContext &rc, const Color &weight, const Vector &n, Vector &u, Vector &v);
// Sample `sample` (dimension 0, the context's dimension 1 for the angle) of
// the cosine-weighted lobe about n into nrc, with its density 2 cos; 0 for
// a direction below the geometric surface.
float setupCosineRay(LumoContext &rc, LumoContext &nrc, float sample, const Vector &u, const Vector &v,
                     const Vector &n);
// The context's direction differentials reflected about the unit vector h
// into nrc (v - 2 (v . h) h); the origin differentials are copied.
void reflectDifferentials(const LumoContext &rc, LumoContext &nrc, const Vector &h);

// ---------------------------------------------------------------------------
// A BRDF plug-in: the renderer plug-in with a BSDF interface part.
class LumoBSDF : public LumoPlugin, public BSDFInterface {
 public:
  explicit LumoBSDF(LumoPluginDesc *desc) : LumoPlugin(desc) {}
  // EXT_BSDF answers the BSDF part, EXT_LUMO_PLUGIN the plug-in part; other
  // ids the attached-interface list.
  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return this; }
};

// A BRDF plug-in whose samplers (class T) come from a per-render-thread pool
// that lives from renderBegin to renderEnd.
template <class T>
class SimpleBSDF : public LumoBSDF {
 public:
  using Sampler = CachedBRDF<T>;
  explicit SimpleBSDF(LumoPluginDesc *desc) : LumoBSDF(desc) {}
  ~SimpleBSDF() override { pool_.freeAll(); }

  // Fills a pooled sampler for the context's hit; it must write every field
  // the sampler's operations read. Bit 0 of flags asks for one side.
  virtual void initSampler(LumoContext &rc, T &sampler, int flags) = 0;

  void renderBegin(LumoRenderer *renderer) override { pool_.setThreadCount(renderer ? renderer->getNumThreads() : 0); }
  void renderEnd(LumoRenderer *) override { pool_.freeAll(); }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    Sampler *s = pool_.acquire(rc);
    if (!s) return nullptr;
    initSampler(rc, *s, flags);
    return static_cast<BSDFSampler *>(s);
  }
  void deleteBSDF(LumoContext &rc, BSDFSampler *bsdf) override {
    if (bsdf) pool_.release(rc, static_cast<Sampler *>(bsdf));
  }

  const SamplerPool<T> &pool() const { return pool_; }

 protected:
  SamplerPool<T> pool_;
};

// The side rule of the samplers: with side selection on, the sampler answers
// for the side that was hit; with it off (a single-sided request), for every
// side but the back.
inline bool samplerAnswersSide(int sideSelection, int backSideHit, BSDFSide side) {
  if (sideSelection) return int(side) == (backSideHit ? 1 : 0);
  return side != BSDF_SIDE_BACK;
}

// ---------------------------------------------------------------------------
// The per-hit values of a reflective layer, as its sampler keeps them.
struct ReflectiveState {
  Color filter;        // colour x (1 - transparency); black when switched off
  Color transparency;  // the kept transparency (white when reflections are not traced)
  int off = 0;         // the layer does nothing for this hit
  int backSideHit = 0;
  int sideSelection = 1;  // 1: the hit side only; 0: every side but the back
  int traceReflections = 1;

  bool answersSide(BSDFSide side) const { return samplerAnswersSide(sideSelection, backSideHit, side); }
};

// A layer's colour and transparency with their textures (color, color_tex,
// color_tex_mult, transparency, transparency_tex, transparency_tex_mult),
// bound to fields.
struct LayerColorParams {
  Color color{1.0f};
  TextureInterface *color_tex = nullptr;
  float color_tex_mult = 1.0f;
  Color transparency{0.0f};
  TextureInterface *transparency_tex = nullptr;
  float transparency_tex_mult = 1.0f;

  // Adds the six rows in their order.
  static void addRows(LumoParameterListDesc &desc);
  void bind(LumoParameterList *list);
  // The textured colour and transparency at the context.
  Color evalColor(LumoContext &rc) const { return evalTexColor(rc, color_tex, color, color_tex_mult, 1.0f); }
  Color evalTransparency(LumoContext &rc) const {
    return evalTexColor(rc, transparency_tex, transparency, transparency_tex_mult, 1.0f);
  }
};

// The reflective parameters: the layer colours, then cutoff, back_side and
// trace_reflections.
struct ReflectiveParams : LayerColorParams {
  float cutoff = 0.01f;
  int back_side = 0;
  int trace_reflections = 1;

  // Adds the nine rows in their order.
  static void addRows(LumoParameterListDesc &desc);
  void bind(LumoParameterList *list);
  // The set-up rule for a hit (flags: the caller's newBSDF flags).
  void setup(LumoContext &rc, int flags, ReflectiveState &s) const;
};

struct GlossyParams {
  float hilightGlossiness = 0.8f;
  TextureFloatInterface *hilightGlossiness_tex = nullptr;
  float hilightGlossiness_tex_mult = 1.0f;
  float reflectionGlossiness = 0.8f;
  TextureFloatInterface *reflectionGlossiness_tex = nullptr;
  float reflectionGlossiness_tex_mult = 1.0f;
  int subdivs = 8;

  static void addRows(LumoParameterListDesc &desc);
  void bind(LumoParameterList *list);
};

struct AnisotropyParams {
  TextureFloatInterface *anisotropy = nullptr;
  PluginBase *anisotropy_uvwgen = nullptr;
  TextureFloatInterface *anisotropy_rotation = nullptr;

  static void addRows(LumoParameterListDesc &desc);
  void bind(LumoParameterList *list);
};

template <class T>
class BRDFReflectiveBase : public SimpleBSDF<T> {
 public:
  explicit BRDFReflectiveBase(LumoPluginDesc *desc) : SimpleBSDF<T>(desc) { reflective.bind(this->paramList_); }
  static void addParams(LumoParameterListDesc &desc) { ReflectiveParams::addRows(desc); }
  ReflectiveParams reflective;
};

template <class T>
class BRDFGlossyReflectiveBase : public BRDFReflectiveBase<T> {
 public:
  explicit BRDFGlossyReflectiveBase(LumoPluginDesc *desc) : BRDFReflectiveBase<T>(desc) {
    glossy.bind(this->paramList_);
  }
  static void addParams(LumoParameterListDesc &desc) {
    ReflectiveParams::addRows(desc);
    GlossyParams::addRows(desc);
  }
  // The pool, then a sampler identifier for the render's DMC sequences.
  void renderBegin(LumoRenderer *renderer) override {
    SimpleBSDF<T>::renderBegin(renderer);
    samplerId = newSamplerIdentifier(renderer);
  }
  GlossyParams glossy;
  int samplerId = 0;
};

template <class T>
class BRDFAnisoGlossyReflectiveBase : public BRDFGlossyReflectiveBase<T> {
 public:
  explicit BRDFAnisoGlossyReflectiveBase(LumoPluginDesc *desc) : BRDFGlossyReflectiveBase<T>(desc) {
    aniso.bind(this->paramList_);
  }
  static void addParams(LumoParameterListDesc &desc) {
    BRDFGlossyReflectiveBase<T>::addParams(desc);
    AnisotropyParams::addRows(desc);
  }
  // The bound fields, then the UVW generator's interface (null without one).
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    uvwgen = aniso.anisotropy_uvwgen ? static_cast<UVWGenInterface *>(aniso.anisotropy_uvwgen->getInterface(EXT_UVWGEN))
                                     : nullptr;
  }
  AnisotropyParams aniso;
  UVWGenInterface *uvwgen = nullptr;
};

}  // namespace LmUtils
