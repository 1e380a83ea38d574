// lumo_MtlWrapper: a base material with per-object switches the core reads
// (GI and caustics generated and received, GI surface id) and with a matte
// mode. The switches travel in the wrapper's surface-properties record
// (WrapperParams, interface 0xFFFF0003), which newBSDF attaches to the
// context. A matte surface seen by the camera shows the background instead
// of its base material, plus the base material's reflections and
// refractions, and may catch the shadows (and GI shadows) other objects cast
// on it, tinted and optionally written into the alpha channel.
//
// The samplers (MatteBSDF) are pooled per render thread. A matte sampler
// collects the light itself (its eval sums the shadowed and unshadowed light
// per light); any other sampler forwards to the base material's sampler.
#include "lumo/channels.h"
#include "lumo/globallight.h"
#include "lumo/renderer.h"
#include "lumo/shade.h"
#include "materials/material.h"
#include "materials/plugindesc.h"
#include "materials/samplerpool.h"

using namespace LmUtils;

namespace {

// Ray flags that never see a matte surface as a matte.
constexpr int kNoMatteFlags = 0x40020;

// The record the core reads through the context's surface-properties
// pointer; its fields are bound to the parameters of the same names.
class WrapperParams : public LumoSurfaceProperties, public DefaultLumoSurfaceProperties {
 public:
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_SURFACE_PROPERTIES)) return static_cast<DefaultLumoSurfaceProperties *>(this);
    return PluginBase::getInterface(id);
  }
  PluginBase *getPlugin() override { return static_cast<LumoSurfaceProperties *>(this); }
};

// What a primary (camera) result gives the alpha channel: a >= 0 scales the
// coverage (what it leaves out becomes transparent to the alpha channel);
// a < 0 removes the coverage and cuts a hole of depth -a into what lies
// behind.
void applyAlphaContribution(ShadeResult &r, float a) {
  if (a >= 0.0f) {
    r.alpha *= a;
    r.alphaTransparency = r.alphaTransparency * a + Color(1.0f - a);
  } else {
    r.alpha = Color(0.0f);
    r.alphaTransparency = Color(1.0f + a) - r.alphaTransparency * a;
  }
}

// Camera-ray contexts: every spawned context has a parent.
inline bool isPrimary(const LumoContext &rc) { return rc.parentContext == nullptr; }

// The sampler of one hit. collect 0: it forwards to the base material's
// sampler (or, without one, shades black); collect 1: the matte pass's own
// BRDF, which sums the light arriving with and without shadows.
class MatteBSDF : public BSDFSampler, public BRDFSampler {
 public:
  BSDFSampler *base = nullptr;
  int traceMode = 0;
  int collect = 0;
  Color filter;
  Color currentLit, currentUnshadowed;
  int weighted = 0;
  Color totalLit, totalUnshadowed;

  BRDFSampler *getBRDF(BSDFSide side) override {
    if (base && !collect) return base->getBRDF(side);
    return this;
  }

  Color getDiffuseColor(Color &lightMult) override { return passLight(lightMult); }
  Color getLightMult(Color &lightMult) override { return passLight(lightMult); }
  Color eval(LumoContext &rc, const Vector &dir, Color &light, Color &lightUnshadowed, float lightDensity,
             int flags) override {
    if (!collect) return Color(0.0f);
    float c = dot(dir, getDiffuseNormal(rc));
    if (!(c > 0.0f)) c = 0.0f;
    // Weighted against the cosine sampling (density 2c) of the GI rays that
    // also see the light: c p^2 / ((2c)^2 + p^2). A certain light weighs 1.
    if (weighted && lightDensity < DENSITY_CERTAIN) c *= misWeight(lightDensity, 2.0f * c);
    const Color before = light;
    if (flags & BRDF_COMPONENT_DIFFUSE) {
      currentLit += before * c;
      currentUnshadowed += lightUnshadowed * c;
    }
    light *= filter;
    lightUnshadowed *= filter;
    return before * c;
  }
  void multiplyLight(float x) override {
    currentLit *= x;
    currentUnshadowed *= x;
  }
  void lightFinished(int) override {
    totalLit += currentLit;
    totalUnshadowed += currentUnshadowed;
    currentLit = Color(0.0f);
    currentUnshadowed = Color(0.0f);
  }
  void traceForward(LumoContext &rc, int) override {
    ShadeResult &r = rc.result;
    r.color = Color(0.0f);
    r.transparency = Color(0.0f);
    r.alphaTransparency = Color(0.0f);
    if (traceMode == 0) {
      r.alpha = Color(0.0f);
      if (r.channels) r.channels->clearValues();
    } else {
      r.alpha = Color(1.0f);
    }
  }
  Color getTransparency(LumoContext &) override { return collect ? filter : Color(0.0f); }
  Color getOpacity(LumoContext &rc, const Color &) override { return Color::whiteComplement(getTransparency(rc)); }
  LumoContext *getNewContext(LumoContext &, int &, int) override { return nullptr; }
  float setupContext(LumoContext &, LumoContext &, float, int) override { return 0.0f; }

 private:
  Color passLight(Color &lightMult) {
    if (!collect) return Color(0.0f);
    const Color c = lightMult;
    lightMult *= filter;
    return c;
  }
};

using MatteObject = CachedBRDF<MatteBSDF>;

// The render channels of the matte pass: the reflection (102) and
// refraction (103) colours the base sampler's secondary rays write are
// summed here instead of going to the sample.
class MatteChannels : public RenderChannelSet {
 public:
  void setValue(int alias, const void *value) override {
    const Color &c = *static_cast<const Color *>(value);
    if (alias == RENDER_ELEMENT_REFLECTION) reflection += c;
    if (alias == RENDER_ELEMENT_REFRACTION) refraction += c;
  }
  Color reflection, refraction;
};

class MtlWrapper : public LumoMaterial {
 public:
  explicit MtlWrapper(LumoPluginDesc *desc) : LumoMaterial(desc) {
    if (!paramList_) return;
    WrapperParams &p = params;
    paramList_->setParamCache("base_material", &base_material);
    paramList_->setParamCache("generate_gi", &p.generate_gi);
    paramList_->setParamCache("receive_gi", &p.receive_gi);
    paramList_->setParamCache("generate_caustics", &p.generate_caustics);
    paramList_->setParamCache("receive_caustics", &p.receive_caustics);
    paramList_->setParamCache("matte_surface", &p.matte_surface);
    paramList_->setParamCache("alpha_contribution", &p.alpha_contribution);
    paramList_->setParamCache("shadows", &p.shadows);
    paramList_->setParamCache("affect_alpha", &p.affect_alpha);
    paramList_->setParamCache("shadow_tint_color", &p.shadow_tint_color);
    paramList_->setParamCache("shadow_brightness", &p.shadow_brightness);
    paramList_->setParamCache("reflection_amount", &p.reflection_amount);
    paramList_->setParamCache("refraction_amount", &p.refraction_amount);
    paramList_->setParamCache("gi_amount", &p.gi_amount);
    paramList_->setParamCache("no_gi_on_other_mattes", &p.no_gi_on_other_mattes);
    paramList_->setParamCache("gi_surface_id", &p.gi_surface_id);
  }
  static void addParams(LumoParameterListDesc &d) {
    d.addParamPlugin("base_material", EXT_MATERIAL, kParamSingle, "The base material");
    d.addParamFloat("generate_gi", 1.0f, kParamSingle, "Controls the GI generated by the material.");
    d.addParamFloat("receive_gi", 1.0f, kParamSingle, "Controls the GI received by the material.");
    d.addParamFloat("generate_caustics", 1.0f, kParamSingle, "Controls the caustics generated by the material.");
    d.addParamFloat("receive_caustics", 1.0f, kParamSingle, "Controls the caustics received by the material.");
    d.addParamBool("matte_surface", 0, kParamSingle,
                   "Makes the material appear as a matte material, which shows the background, instead of the base "
                   "material, when viewed directly.");
    d.addParamFloat("alpha_contribution", 1.0f, kParamSingle,
                    "The contribution of the resulting color to the alpha channel.");
    d.addParamBool("shadows", 0, kParamSingle, "Turn this on to make shadow visible on the matter surface.");
    d.addParamBool("affect_alpha", 0, kParamSingle,
                   "Turn this on to make shadows affect the alpha contribution of the matte surface.");
    d.addParamColor("shadow_tint_color", Color(0.0f), kParamSingle, "Tint for the shadows on the matte surface.");
    d.addParamFloat("shadow_brightness", 1.0f, kParamSingle,
                    "An optional brightness parameter for the shadows on the matte surface.A value of 0.0 will make "
                    "the shadows completely invisible, while a value of 1.0 will show the full shadows.");
    d.addParamFloat("reflection_amount", 1.0f, kParamSingle, "Shows the reflections of the base material.");
    d.addParamFloat("refraction_amount", 1.0f, kParamSingle, "Shows the refractions of the base material.");
    d.addParamFloat("gi_amount", 1.0f, kParamSingle, "Determines the amount of gi shadows.");
    d.addParamBool("no_gi_on_other_mattes", 1, kParamSingle,
                   "This will cause the material to appear as a matte object in reflections, refractions, GI etc "
                   "for other matte objects.");
    d.addParamInt("gi_surface_id", 0, kParamSingle,
                  "If two objects have different GI surface ids, the light cache samples of the two objects will not "
                  "be blended");
  }

  void renderBegin(LumoRenderer *renderer) override { pool.setThreadCount(renderer ? renderer->getNumThreads() : 0); }
  void renderEnd(LumoRenderer *) override { pool.freeAll(); }
  void frameBegin(LumoRenderer *renderer) override {
    LumoPluginInterface::frameBegin(renderer);
    baseMaterial = base_material ? static_cast<MaterialInterface *>(base_material->getInterface(EXT_MATERIAL)) : nullptr;
    baseBSDF = base_material ? static_cast<BSDFInterface *>(base_material->getInterface(EXT_BSDF)) : nullptr;
    params.ready = 1;
  }

  BSDFSampler *newBSDF(LumoContext &rc, int flags) override {
    rc.surfaceProperties = &params;
    if (!baseBSDF) return nullptr;
    const WrapperParams &p = params;
    bool fromMatte = false;
    if (p.matte_surface && p.no_gi_on_other_mattes && rc.parentContext)
      if (const DefaultLumoSurfaceProperties *parent = getSurfaceProperties(*rc.parentContext))
        fromMatte = parent->matte_surface != 0;
    MatteObject *s = pool.acquire(rc);
    if (!s) return nullptr;
    s->base = nullptr;
    s->traceMode = 0;
    s->collect = 0;
    s->filter = Color(0.0f);
    s->weighted = 0;
    if (fromMatte) return s;  // seen from another matte: black, no alpha, opaque
    const int rf = rc.rayFlags;
    const bool matte = (rf & RAYFLAG_COLOR) && rc.rayDepth == 0 && p.matte_surface && !(rf & RAYFLAG_SHADOW) &&
                       !(rf & kNoMatteFlags);
    s->base = baseBSDF->newBSDF(rc, flags);
    if (matte) {
      s->traceMode = 1;
      s->collect = 1;
      s->currentLit = s->currentUnshadowed = Color(0.0f);
      s->totalLit = s->totalUnshadowed = Color(0.0f);
      s->weighted = getGlobalLightManager(rc)->giEnabledFor(rc);
    }
    return s;
  }
  void deleteBSDF(LumoContext &rc, BSDFSampler *sampler) override {
    if (!sampler) return;
    auto *s = static_cast<MatteObject *>(static_cast<MatteBSDF *>(sampler));
    if (baseBSDF && s->base) baseBSDF->deleteBSDF(rc, s->base);
    s->base = nullptr;
    pool.release(rc, s);
  }

  void shade(LumoContext &rc) override {
    LumoSurfaceProperties *const before = rc.surfaceProperties;
    BSDFSampler *sampler = newBSDF(rc, 0);
    if (!sampler) {
      // No base sampler (no base material, or none to be had): shaded as a
      // material without a base, never with a stale result.
      rc.surfaceProperties = before;
      setOpaqueBlackResult(rc);
      return;
    }
    auto *s = static_cast<MatteBSDF *>(sampler);
    ShadeResult &r = rc.result;
    if (rc.rayFlags & RAYFLAG_SHADOW) {
      if (s->base || s->traceMode) {
        setShadowResult(rc, sampler->getBSDFTransparency(rc));
      } else {
        // Blocked. The coverage is 1: the core reads a shadow hit with
        // neither transparency nor coverage as a light's own surface, which
        // ends the ray unshadowed.
        r.color = r.transparency = r.alphaTransparency = Color(0.0f);
        r.alpha = Color(1.0f);
        if (r.channels) r.channels->clearValues();
      }
    } else if (s->collect) {
      mattePass(rc, *s);
    } else {
      const Color direct = evalLightBSDF(rc, sampler);
      sampler->traceBSDFForward(rc, 1);
      r.color += direct;
      if (rc.rayFlags & RAYFLAG_GI) r.color *= params.generate_gi;
      if (isPrimary(rc)) applyAlphaContribution(r, params.alpha_contribution);
    }
    deleteBSDF(rc, sampler);
    rc.surfaceProperties = before;
  }

  WrapperParams params;
  PluginBase *base_material = nullptr;
  MaterialInterface *baseMaterial = nullptr;
  BSDFInterface *baseBSDF = nullptr;
  SamplerPool<MatteBSDF> pool;

 private:
  // The matte surface seen by the camera: background, the base material's
  // reflections and refractions, shadows and GI shadows.
  void mattePass(LumoContext &rc, MatteBSDF &s) {
    const WrapperParams &p = params;
    ShadeResult &r = rc.result;
    ShadeEngine *engine = getShadeEngine(rc);
    Color background = engine ? engine->computeEnvironment(rc) : Color(0.0f);
    r.setInvisible();
    RenderChannelSet *const channels = r.channels;
    if (channels) channels->clearValues();

    // Reflections and refractions: what the base sampler's secondary rays
    // write to the reflection and refraction channels.
    MatteChannels traced;
    r.channels = &traced;
    if (s.base) s.base->traceBSDFForward(rc, 0);
    r.channels = channels;
    r.color = traced.reflection * p.reflection_amount + traced.refraction * p.refraction_amount;

    if (isPrimary(rc)) applyAlphaContribution(r, p.alpha_contribution);

    Color shadow(1.0f);
    if (p.shadows) {
      s.filter = r.transparency;
      // The lights see this sampler alone (no render-channel split, which
      // would evaluate it more than once per light sample).
      r.channels = nullptr;
      Color unused;
      getGlobalLightManager(rc)->getDirectLight(unused, rc, &s);
      r.channels = channels;
      Color lit = s.totalLit, unshadowed = s.totalUnshadowed;
      if (channels) {
        channels->addColor(RENDER_ELEMENT_RAW_LIGHT, lit);
        channels->addColor(RENDER_ELEMENT_RAW_SHADOW, unshadowed - lit);
        Color matte;
        for (int i = 0; i < 3; ++i) matte[i] = unshadowed[i] > 1e-6f ? 1.0f - lit[i] / unshadowed[i] : 0.0f;
        channels->addColor(RENDER_ELEMENT_MATTE_SHADOW, matte);
      }
      if (p.gi_amount > 1e-6f) {
        Color giUnshadowed, giLit;
        DefaultGlobalLightManager::evalMatte(rc, giUnshadowed, giLit);
        unshadowed += giUnshadowed * p.gi_amount;
        lit += giLit * p.gi_amount;
      }
      for (int i = 0; i < 3; ++i) {
        const float d = lit[i] - unshadowed[i];
        if (d < 1e-6f && d > -1e-6f) {
          shadow[i] = 1.0f;
        } else if (d <= 0.0f) {
          shadow[i] = unshadowed[i] >= 1e-6f ? lit[i] / unshadowed[i] : 1.0f;
        } else {
          r.color[i] += d;  // a light that adds light casts no shadow there
          shadow[i] = 1.0f;
        }
      }
    }
    Color alphaShadow = p.affect_alpha ? shadow : Color(1.0f);
    const float b = p.shadow_brightness;
    shadow = shadow * b + Color(1.0f - b);
    alphaShadow = alphaShadow * b + Color(1.0f - b);

    const Color opacity = Color::whiteComplement(r.transparency);
    background *= opacity * shadow;
    r.color += p.shadow_tint_color * Color::whiteComplement(shadow) * opacity;
    r.alpha += Color::whiteComplement(alphaShadow) * Color::whiteComplement(r.alphaTransparency);
    for (int i = 0; i < 3; ++i) r.alpha[i] = r.alpha[i] < 0.0f ? 0.0f : (r.alpha[i] > 1.0f ? 1.0f : r.alpha[i]);
    // The beauty is the result's colour: the background goes there, and to
    // the sample's background channel.
    r.color += background;
    if (channels) channels->addColor(RENDER_ELEMENT_BACKGROUND, background);
  }
};

PluginDescList gDescs;
TypeDesc<MtlWrapper> gDesc(gDescs, 0x77B266B0, "MtlWrapper", EXT_MATERIAL, MtlWrapper::addParams);
LibDesc gLib("MtlWrapper", "Material wrapper", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
