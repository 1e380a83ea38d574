// The shading engine and the core that traces with it.
#include "lumo/shade.h"

#include <algorithm>
#include <cmath>

#include "lumo/camera.h"
#include "lumo/channels.h"
#include "lumo/framedata.h"
#include "lumo/photonmap.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "lumo/sequenceparams.h"
#include "lumo/shadedata.h"
#include "lumo/volume.h"
#include "shadechannels.h"

namespace LmUtils {

namespace {

const ShadeSettings kDefaultShadeSettings;

inline bool finiteColor(const Color &c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }

inline float maxOf(const Color &c) { return c.maxComponent(); }

// Shadow rays stop after this many hits whatever the transparency limit.
constexpr int kMaxShadowHits = 256;

// The light cut-off scale of a frame: the factor from render values to
// displayed values near black, that is the mean of the camera's colour
// multiplier (a physical camera's exposure and white balance) times the
// colour mapping's multiplier of dark colours. A light's cutoffThreshold is
// compared with its light times this scale, so the threshold means one
// displayed level whatever the light's units. 1 when the product is not a
// positive finite number (nothing would be lit, or nothing cut).
float displayScale(LumoSequenceData *sd, const LumoFrameData &fd) {
  Color mult(1.0f);
  if (sd && sd->camera && !sd->cameraSampler) sd->camera->getColorMultiplier(mult);
  const float scale = (mult.r + mult.g + mult.b) / 3.0f * fd.darkMult;
  return scale > 0.0f && std::isfinite(scale) ? scale : 1.0f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings

void ShadeSettings::fromParams(const LumoParams &p) {
  doLights = p.options.light_doLights;
  doShadows = p.options.light_doShadows;
  giOn = p.gi.on;
  giReflectCaustics = p.gi.reflect_caustics;
  giRefractCaustics = p.gi.refract_caustics;
  giSecondSwitch = 0;
  primaryEngine = p.gi.primary_engine;
  secondaryEngine = p.gi.secondary_engine;
  primaryMultiplier = p.gi.primary_multiplier;
  secondaryMultiplier = p.gi.secondary_multiplier;
  giSubdivs = p.dmcgi.subdivs > 0 ? p.dmcgi.subdivs : 1;
  giDepth = p.dmcgi.depth > 0 ? p.dmcgi.depth : 0;
  hideLights = 0;
  lightMode = 1;
  reflectionRefraction = p.options.mtl_reflectionRefraction;
  maxTraceDepth = p.options.mtl_limitDepth ? std::max(0, p.options.mtl_maxDepth) : 20;
  transpMaxLevels = std::max(1, p.options.mtl_transpMaxLevels);
  transpCutoff = p.options.mtl_transpCutoff > 0 ? p.options.mtl_transpCutoff : 0.0f;
  lightCutoffScale = 1.0f;
  doMaps = p.options.mtl_doMaps;
  filterMaps = p.options.mtl_filterMaps;
  glossy = p.options.mtl_glossy;
}

// ---------------------------------------------------------------------------
// Engine set-up

ShadeEngine::ShadeEngine() = default;
ShadeEngine::~ShadeEngine() = default;

void ShadeEngine::beginRender(LumoRenderer *renderer, LumoSequenceData *sd, int numThreads) {
  renderer_ = renderer;
  sequenceData_ = sd;
  settings_.numThreads = numThreads > 0 ? numThreads : 1;
  bgmap_ = nullptr;
  overrides_ = nullptr;
  exclusion_ = nullptr;
  lightsStored_ = 0;
  storedLightSource_ = nullptr;
  firstBounceLightsOff_ = 0;
  progress_ = nullptr;
  manager_ = nullptr;
  giEngines_[0] = giEngines_[1] = nullptr;
  causticsEngine_ = nullptr;
  // Identifiers start afresh: a render's pixels never depend on the renders
  // this engine made before.
  nextSamplerId_.store(0x5A000001, std::memory_order_relaxed);
  nextIdentifier_.store(1, std::memory_order_relaxed);
  if (!sd) return;
  int threads = settings_.numThreads;
  settings_.fromParams(sd->params);
  settings_.numThreads = threads;
  dmc_.fromParams(sd->params);
  progress_ = sd->progress;
  PluginInterface *i = sd->getInterface(EXT_SDATA_BGMAP);
  // A host's environment part may report its own id (EXT_ORV_SEQUENCE_ENV)
  // while it answers the background-map id.
  if (i && (sameInterfaceID(i->getInterfaceID(), EXT_SDATA_BGMAP) ||
            sameInterfaceID(i->getInterfaceID(), EXT_ORV_SEQUENCE_ENV)))
    bgmap_ = static_cast<SequenceDataBgMap *>(i);
  i = sd->getInterface(EXT_ENVIRONMENT_OVERRIDABLE);
  if (i && sameInterfaceID(i->getInterfaceID(), EXT_ENVIRONMENT_OVERRIDABLE))
    overrides_ = static_cast<EnvironmentOverrideStack *>(i);
  i = sd->getInterface(EXT_OBJECT_EXCLUSION_HOST);
  if (i && sameInterfaceID(i->getInterfaceID(), EXT_OBJECT_EXCLUSION_HOST))
    exclusion_ = static_cast<ObjectExclusionHost *>(i);
}

void ShadeEngine::beginFrame(const LumoFrameData *fd) {
  if (!fd) return;
  dmc_.frame = fd->currentFrame;
  settings_.cameraTransform = fd->camTransform;
  settings_.lightCutoffScale = displayScale(sequenceData_, *fd);
}

void ShadeEngine::endRender() {
  bgmap_ = nullptr;
  overrides_ = nullptr;
  exclusion_ = nullptr;
  sequenceData_ = nullptr;
  progress_ = nullptr;
  manager_ = nullptr;
  lightsStored_ = 0;
  storedLightSource_ = nullptr;
  firstBounceLightsOff_ = 0;
  giEngines_[0] = giEngines_[1] = nullptr;
  causticsEngine_ = nullptr;
}

int ShadeEngine::newSamplerId() {
  int id = nextSamplerId_.fetch_add(1, std::memory_order_relaxed);
  return id ? id : nextSamplerId_.fetch_add(1, std::memory_order_relaxed);
}

int ShadeEngine::newIdentifier() { return nextIdentifier_.fetch_add(1, std::memory_order_relaxed); }

ShadeEngine *getShadeEngine(LumoRenderer *renderer) {
  LumoCore *core = renderer ? renderer->getLumoCore() : nullptr;
  return core ? core->getShadeEngine() : nullptr;
}

const ShadeSettings &getShadeSettings(const LumoContext &rc) {
  ShadeEngine *e = getShadeEngine(rc);
  return e ? e->getSettings() : kDefaultShadeSettings;
}

int getLightWeighting(const LumoContext &rc) {
  ShadeEngine *e = getShadeEngine(rc);
  return e ? e->isLightWeighted(rc) : 0;
}

int newSamplerIdentifier(LumoRenderer *renderer) {
  ShadeEngine *e = getShadeEngine(renderer);
  return e ? e->newSamplerId() : 0x5A000000;
}

int newRenderIdentifier(LumoRenderer *renderer) {
  ShadeEngine *e = getShadeEngine(renderer);
  return e ? e->newIdentifier() : 0;
}

// ---------------------------------------------------------------------------
// Direct light

Color ShadeEngine::evalLight(LumoContext &rc, BRDFSampler *brdf) {
  // A photon of the photon pass: the hit stores and scatters it.
  if (rc.rayFlags & RAYFLAG_PHOTON) {
    photonHit(rc, brdf);
    return Color(0.0f);
  }
  if (!brdf || !settings_.doLights || !brdf->wantsLight()) return Color(0.0f);
  if (firstBounceLightsOff_ && rc.giDepth <= 0) return Color(0.0f);
  const bool giPath = rc.giSticky != 0 || (rc.rayFlags & RAYFLAG_GI) != 0;
  bool samplerRoad = false;
  if (lightRoad == LIGHT_ROAD_SAMPLER)
    samplerRoad = true;
  else if (lightRoad == LIGHT_ROAD_AUTO)
    samplerRoad = giPath;
  // An object with a light list is lit by its lights only.
  LightInterface *const *lights = lights_.data();
  int n = int(lights_.size());
  if (LightListInterface *ll = getShadeDataInterface<LightListInterface>(rc, EXT_LIGHT_LIST))
    if (LightList *list = ll->getLightList()) {
      lights = list->lights;
      n = list->lights ? list->count : 0;
    }
  // The camera hit of a render with direct-light channels: the lights see
  // the splitter in front of the BRDF.
  RenderChannelSet *channels = shadingChannels(rc);
  LightChannelSplitter splitter(brdf);
  if (channels && wantsLightChannels(*channels)) brdf = &splitter;
  else channels = nullptr;
  Color sum(0.0f);
  // Light that the irradiance map stores is computed here (the stored-light
  // flag set), except at GI depth 0 while the map holds it.
  const int storedLight = rc.storedLight;
  rc.storedLight = (lightsStored_ && rc.giDepth <= 0) ? 0 : 1;
  for (int i = 0; i < n; ++i) {
    LightInterface *light = lights[i];
    if (!light) continue;
    if (channels) splitter.beginLight();
    Color c(0.0f);
    LightSampler *ls = samplerRoad ? light->newLightSampler(rc) : nullptr;
    if (ls) {
      int budget = ls->getNumSamples(rc, i);
      if (budget <= 0) budget = giPath ? 1 : lightSamplerBudget;
      if (rc.rayKind == RAYMODE_ESTIMATE && !(rc.rayFlags & RAYFLAG_FULL_BUDGET)) budget = 1;
      c = ls->eval(rc, brdf, budget);
      light->deleteLightSampler(rc, ls);
    } else {
      light->getLight(c, rc, brdf, nullptr);
    }
    if (finiteColor(c)) sum += c;
    if (channels) splitter.endLight(finiteColor(c) ? c : Color(0.0f));
    brdf->lightFinished(i);
  }
  rc.storedLight = storedLight;
  if (channels) splitter.writeChannels(*channels);
  return sum;
}

int ShadeEngine::isLightWeighted(const LumoContext &rc) const {
  if (!settings_.giOn) return 0;
  if (rc.giDepth == 0) return 1;
  return settings_.secondaryEngine != 0 && rc.giDepth <= settings_.giDepth ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Secondary rays

namespace {

// The surface a GI path left from: the nearest ancestor that is not on a GI
// path (its shading is still running).
const LumoContext *giOrigin(const LumoContext &rc) {
  const LumoContext *c = &rc;
  while (c && (c->giSticky || (c->rayFlags & RAYFLAG_GI))) c = c->parentContext;
  return c;
}

}  // namespace

Color ShadeEngine::traceSecondary(LumoContext &rc, BRDFSampler &brdf, int doDiffuse) {
  // Photons go on from photonHit only.
  if (rc.rayFlags & (RAYFLAG_SHADOW | RAYFLAG_PHOTON)) return Color(0.0f);
  int samplerId = 0;
  LumoContext *nrc = brdf.getNewContext(rc, samplerId, doDiffuse);
  if (!nrc) return Color(0.0f);
  LumoCore *core = rc.core;
  if (core && nrc->rayDepth > core->maxRayDepth) {
    nrc->releaseContext();
    return Color(0.0f);
  }
  float mult = 1.0f;
  if (rc.giSticky || (rc.rayFlags & RAYFLAG_GI)) {
    // A specular ray on a GI path carries caustics.
    int added = nrc->rayFlags & ~(rc.rayFlags & RAYFLAG_SPAWN_KEEP_MASK);
    if (((added & RAYFLAG_REFLECT) && !settings_.giReflectCaustics) ||
        ((added & RAYFLAG_REFRACT) && !settings_.giRefractCaustics)) {
      nrc->releaseContext();
      return Color(0.0f);
    }
    if (added & (RAYFLAG_REFLECT | RAYFLAG_REFRACT)) {
      if (DefaultLumoSurfaceProperties *sp = getSurfaceProperties(rc)) mult *= sp->generate_caustics;
      const LumoContext *origin = giOrigin(rc);
      if (origin)
        if (DefaultLumoSurfaceProperties *sp = getSurfaceProperties(*origin)) mult *= sp->receive_caustics;
    }
  }
  const Color weight = nrc->rayWeight;
  int budget = brdf.getNumSamples(rc, doDiffuse);
  if (rc.rayKind == RAYMODE_ESTIMATE && !(rc.rayFlags & RAYFLAG_FULL_BUDGET)) budget = 1;
  Color mean(0.0f);
  if (mult != 0.0f) {
    LumoThreadData *td = rc.threadData;
    mean = dmcLoop(rc, rc, samplerId ? samplerId : DMC_ID_SECONDARY, budget, [&](int k, float u) {
      if (td) nrc->rayId = td->newRayId();
      dmcSpawnSeed(rc, *nrc);
      nrc->sampleWeight = Color(1.0f);
      if (brdf.setupContext(rc, *nrc, u, k) == 0.0f) return Color(0.0f);
      nrc->traceCurrentRay();
      Color c = nrc->traceResult.color * nrc->sampleWeight;
      return finiteColor(c) ? c : Color(0.0f);
    });
  }
  nrc->releaseContext();
  Color contribution = mean * weight * mult;
  if (RenderChannelsInfo *ch = brdf.getRenderChannels()) {
    if (rc.result.channels && !(rc.giSticky || (rc.rayFlags & RAYFLAG_GI)))
      for (int i = 0; i < ch->numChannels && i < 4; ++i) rc.result.channels->setColor(ch->aliases[i], contribution);
  }
  return contribution;
}

// ---------------------------------------------------------------------------
// Environment and exclusion

Color ShadeEngine::computeEnvironment(LumoContext &rc) {
  if (overrides_) {
    SequenceDataEnvironment *top = overrides_->top(rc);
    Color c;
    if (top && top->overrideEnvironment(rc, c)) return c;
  }
  if (!bgmap_) return Color(0.0f);
  return slotColor(bgmap_->slots[environmentSlot(rc.rayFlags)], rc);
}

ObjectExclusionInterface *ShadeEngine::findExclusion(const LumoContext &rc) const {
  if (!exclusion_ || !rc.parentContext) return nullptr;
  if (rc.rayFlags & RAYFLAG_NO_EXCLUSION) return nullptr;
  return exclusion_->findEntry(*rc.parentContext);
}

// ---------------------------------------------------------------------------
// ShadingCore

ShadingCore::ShadingCore() = default;
ShadingCore::~ShadingCore() = default;

void ShadingCore::shadeRayResult(LumoContext &rc) {
  rc.result.setOpaqueBlack();
  rc.surfaceProperties = nullptr;
  if (rc.hit.shadeable) rc.hit.shadeable->shade(rc);
}

void ShadingCore::rayMiss(LumoContext &rc) {
  rc.result.setInvisible();
  if (rc.result.channels) rc.result.channels->notify(1);
}

void ShadingCore::environment(LumoContext &rc) {
  Color c = engine_.computeEnvironment(rc);
  rc.result.setInvisible();
  rc.result.color = c;
  if (rc.result.channels) {
    rc.result.channels->notify(1);
    if (!(rc.rayFlags & RAYFLAG_GI) && !rc.giSticky) rc.result.channels->setColor(RENDER_ELEMENT_BACKGROUND, c);
  }
}

namespace {

void copyToTrace(LumoContext &rc) {
  rc.traceResult.color = rc.result.color;
  rc.traceResult.transparency = rc.result.transparency;
  rc.traceResult.alpha = rc.result.alpha;
  rc.traceResult.alphaTransparency = rc.result.alphaTransparency;
}

}  // namespace

// (Its steps in place: the environment, the rest of a transparent ray, the
// shadow trace.)
#if defined(__GNUC__)
__attribute__((flatten))
#endif
int ShadingCore::traceRay(LumoContext &rc) {
  if (rc.rayFlags & RAYFLAG_SHADOW) return traceShadow(rc);
  if (rc.rayDepth > maxRayDepth) {
    rc.setRayResult(HITKIND_NONE, nullptr, 0);
    rayMiss(rc);
    copyToTrace(rc);
    return 0;
  }
  ObjectExclusionInterface *excl = engine_.findExclusion(rc);
  if (excl && excl->shortCircuit(rc)) {
    rc.setRayResult(HITKIND_NONE, nullptr, 0);
    if (rc.rayFlags & RAYFLAG_EXCLUDED_ENV) {
      environment(rc);
    } else {
      rc.result.setInvisible();
    }
    copyToTrace(rc);
    return 0;
  }
  IntersectionData is;
  int hit = findIntersection(rc, &is);
  if (hit) {
    rc.setRayResult(HITKIND_SURFACE, &is, 0);
    if (excl && rc.hit.object && excl->isExcluded(rc, rc.hit.object)) {
      rc.result.setInvisible();
      excl->shadeExcluded(rc, rc.hit.object);
    } else {
      shadeRayResult(rc);
    }
    continueThrough(rc, excl);
  } else {
    rc.setRayResult(HITKIND_NONE, nullptr, 0);
    environment(rc);
  }
  // (Without a volume applyVolume does nothing: most rays are not in one.)
  if (rc.volume) applyVolume(rc);
  copyToTrace(rc);
  return hit;
}

void ShadingCore::continueThrough(LumoContext &rc, ObjectExclusionInterface *excl) {
  const Color t = rc.result.transparency;
  float weight = maxOf(t * rc.throughput);
  const ShadeSettings &s = engine_.getSettings();
  if (!(weight > s.transpCutoff)) return;
  if (rc.rayDepth + 1 >= s.transpMaxLevels || rc.rayDepth + 1 > maxRayDepth) return;
  LumoContext *child = rc.newSpawnContext(rc.rayKind, t, 0, rc.rayDir);
  if (!child) return;
  child->density = rc.density;
  // The rest of the ray is the same ray: it keeps the exclusion the ray's
  // parent registered (registered for rc while the rest is traced).
  ObjectExclusionHost *host = engine_.getExclusionHost();
  ObjectExclusionEntry saved;
  bool restore = false;
  const int thread = rc.getThreadIndex(), depth = rc.rayDepth;
  if (excl && host && host->tables && thread >= 0 && (host->numTables <= 0 || thread < host->numTables)) {
    const ObjectExclusionTable &table = host->tables[thread];
    if (depth >= 0 && depth < table.count) saved = table.entries[depth];
    restore = host->setEntry(rc, excl) && depth >= 0 && depth < host->tables[thread].count &&
              host->tables[thread].entries[depth].exclusion == excl;
  }
  child->traceCurrentRay();
  if (restore) host->tables[thread].entries[depth] = saved;
  const ShadeResult &b = child->traceResult;
  rc.result.color += t * b.color;
  rc.result.alpha += rc.result.alphaTransparency * b.alpha;
  rc.result.alphaTransparency *= b.alphaTransparency;
  rc.result.transparency *= b.transparency;
  child->releaseContext();
}

int ShadingCore::traceShadow(LumoContext &rc) {
  const Vector origin = rc.rayOrigin;
  const Vector dir = rc.rayDir;
  const Vector unitDir = rc.unitDir;
  const double tMin0 = rc.tMin, tMax0 = rc.tMax;
  const int skip0 = rc.skipFaceId;
  PluginInterface *volume0 = rc.volume;

  Color trans(1.0f), col(0.0f);
  int anyHit = 0;
  double t = tMin0;
  Vector segStart = origin + dir * float(tMin0);
  ObjectExclusionInterface *excl = engine_.findExclusion(rc);
  const ShadeSettings &s = engine_.getSettings();
  const int maxHits = std::min(kMaxShadowHits, std::max(1, s.transpMaxLevels));
  int hits = 0;
  for (;;) {
    rc.rayOrigin = origin;
    rc.rayDir = dir;
    rc.unitDir = unitDir;
    rc.tMin = t;
    rc.tMax = tMax0;
    IntersectionData is;
    int hit = rc.rayDepth <= maxRayDepth ? findIntersection(rc, &is) : 0;
    if (!hit) {
      if (rc.volume) {
        // The segment to the end of the ray.
        Vector end = origin + dir * float(tMax0);
        Vector keep = rc.rayOrigin;
        rc.rayOrigin = segStart;
        trans *= volumeTransmission(rc, end);
        rc.rayOrigin = keep;
      }
      break;
    }
    anyHit = 1;
    rc.setRayResult(HITKIND_SURFACE, &is, 0);
    if (rc.volume) {
      Vector keep = rc.rayOrigin;
      rc.rayOrigin = segStart;
      trans *= volumeTransmission(rc, rc.hit.point);
      rc.rayOrigin = keep;
    }
    bool excluded = excl && rc.hit.object && excl->isExcluded(rc, rc.hit.object);
    if (!excluded) {
      shadeRayResult(rc);
      const ShadeResult &r = rc.result;
      // A hit that neither covers nor lets through ends the ray where it
      // reached its target (a light's own surface).
      if (r.transparency == Color(0.0f) && r.alpha == Color(0.0f)) break;
      col += trans * r.color;
      trans *= r.transparency;
    }
    if (!(maxOf(trans) > 1e-6f) || ++hits >= maxHits) {
      if (!(maxOf(trans) > 1e-6f)) trans = Color(0.0f);
      break;
    }
    // Crossing the surface enters or leaves its object's volume.
    if (is.volume) {
      if (dot(unitDir, rc.hit.faceNormal) < 0.0f)
        rc.volume = is.volume;
      else if (rc.volume == is.volume)
        rc.volume = nullptr;
    }
    t = is.distance;
    rc.skipFaceId = is.faceId;
    segStart = rc.hit.point;
  }
  rc.rayOrigin = origin;
  rc.rayDir = dir;
  rc.unitDir = unitDir;
  rc.tMin = tMin0;
  rc.tMax = tMax0;
  rc.skipFaceId = skip0;
  rc.volume = volume0;
  for (int c = 0; c < 3; ++c)
    if (!(trans[c] >= 0.0f)) trans[c] = 0.0f;
  rc.traceResult.color = col;
  rc.traceResult.transparency = trans;
  rc.traceResult.alpha = Color::whiteComplement(trans);
  rc.traceResult.alphaTransparency = trans;
  rc.traceResult.visibility = 1.0f;
  return anyHit;
}

}  // namespace LmUtils
