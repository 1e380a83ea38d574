// The global light managers: the core's base (no caches) and the default
// manager that keeps the GI engines and their caches between renders.
// docs/gi.md ("Global light manager") records the choices made here.
#include "lumo/globallight.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <new>

#include "lumo/irradiancemap.h"
#include "lumo/lightcache.h"
#include "lumo/photonmap.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "lumo/shade.h"
#include "sdk/pstream.h"
#include "win32/atomicfile.h"

namespace LmUtils {

// ---------------------------------------------------------------------------
// GIEngine defaults: no frame work, no cache.

GIEngine::~GIEngine() = default;
void GIEngine::renderBegin(LumoRenderer *, int) {}
void GIEngine::frameBegin(LumoRenderer *) {}
int GIEngine::prepass(LumoRenderer *) { return 1; }
void GIEngine::frameEnd(LumoRenderer *) {}
void GIEngine::renderEnd(LumoRenderer *) {}
int GIEngine::hasCache() { return 0; }
int GIEngine::writeCache(PStream &) { return EINVAL; }
void GIEngine::resetCache() {}
void GIEngine::getCacheInfo(int32_t &samples, uint32_t &bytes) {
  samples = 0;
  bytes = 0;
}
Color GIEngine::evalStoredLight(LumoContext &) { return Color(0.0f); }

namespace {

// The engine of a cache kind that the core builds, made the first time a
// render or a host asks for it. The caches of the later engines are made
// here, one case each; a kind without a case is not built yet (its renders
// fall back to brute force).
GIEngine *newGIEngine(int kind) {
  switch (kind) {
    case GI_ENGINE_IRRADIANCE_MAP:
      return newIrradianceMapEngine();
    case GI_ENGINE_LIGHT_CACHE:
      return new (std::nothrow) LightCacheEngine();
    case GI_ENGINE_PHOTON_MAP:
    case GI_CACHE_CAUSTICS:
      return newPhotonMapEngine(kind);
    default:
      return nullptr;
  }
}

const char *engineName(int kind) {
  switch (kind) {
    case GI_ENGINE_IRRADIANCE_MAP: return "irradiance map";
    case GI_ENGINE_PHOTON_MAP: return "photon map";
    case GI_ENGINE_BRUTE_FORCE: return "brute force";
    case GI_ENGINE_LIGHT_CACHE: return "light cache";
    case GI_CACHE_CAUSTICS: return "caustics map";
    default: return "unknown";
  }
}

inline int kindBit(int kind) { return 1 << kind; }

// A primary photon map answers every bounce in its estimate, so the
// secondary engine is asked only by the brute-force rays the map traces at
// corners (`retrace_corners`) and, for the light cache as secondary engine,
// by its glossy lookups. Without either it is left out of the render: its
// prepass (the light cache's paths) would be computed for nothing. What
// else reaches a deeper bounce then (a matte surface's rays, a render that
// got no map) takes brute force.
bool retracesCorners(const LumoParams &p) { return p.photonMap.retrace_corners > 0.0f && p.photonMap.retrace_bounces > 0; }

bool secondaryIsAsked(const LumoParams &p, bool primaryIsPhotonMap) {
  if (!primaryIsPhotonMap || p.gi.secondary_engine == GI_ENGINE_PHOTON_MAP || retracesCorners(p)) return true;
  return p.gi.secondary_engine == GI_ENGINE_LIGHT_CACHE && p.lightCache.use_for_glossy_rays;
}

LumoGlobalLightManager *coreManager() {
  static LumoGlobalLightManager manager;
  return &manager;
}

}  // namespace

// ---------------------------------------------------------------------------
// The core's base manager

LumoGlobalLightManager::LumoGlobalLightManager() = default;
LumoGlobalLightManager::~LumoGlobalLightManager() = default;

int LumoGlobalLightManager::attachRenderer(LumoRenderer *) { return 1; }
void LumoGlobalLightManager::renderBegin(LumoRenderer *) {}
void LumoGlobalLightManager::frameBegin(LumoRenderer *) {}
void LumoGlobalLightManager::frameEnd(LumoRenderer *) {}
int LumoGlobalLightManager::renderFrame(LumoRenderer *renderer) { return renderer ? renderer->renderFrameImage() : 0; }
void LumoGlobalLightManager::renderEnd(LumoRenderer *) {}

LumoGlobalLightManager *getGlobalLightManager(const LumoContext &rc) {
  ShadeEngine *e = getShadeEngine(rc);
  LumoGlobalLightManager *m = e ? e->getGlobalLightManager() : nullptr;
  return m ? m : coreManager();
}

LumoGlobalLightManager *getGlobalLightManager(LumoRenderer *renderer) {
  ShadeEngine *e = getShadeEngine(renderer);
  LumoGlobalLightManager *m = e ? e->getGlobalLightManager() : nullptr;
  return m ? m : coreManager();
}

// ---------------------------------------------------------------------------
// The default manager

DefaultGlobalLightManager::DefaultGlobalLightManager() = default;
DefaultGlobalLightManager::~DefaultGlobalLightManager() = default;

GIEngine *DefaultGlobalLightManager::getEngine(int kind) {
  if (kind < 0 || kind >= GI_NUM_CACHES) return nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  if (!engines_[kind]) engines_[kind].reset(newGIEngine(kind));
  if (engines_[kind]) return engines_[kind].get();
  return kind == GI_ENGINE_BRUTE_FORCE ? bruteForceGIEngine() : nullptr;
}

int DefaultGlobalLightManager::installEngine(int kind, GIEngine *engine) {
  std::unique_ptr<GIEngine> owned(engine);
  if (kind < 0 || kind >= GI_NUM_CACHES) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  if (!attached_.empty()) return 0;
  engines_[kind] = std::move(owned);
  return 1;
}

GIEngine *DefaultGlobalLightManager::engineForRender(Attached &render, int kind) {
  const bool known = kind >= GI_ENGINE_IRRADIANCE_MAP && kind <= GI_ENGINE_LIGHT_CACHE;
  GIEngine *e = nullptr;
  if (known) {
    if (!engines_[kind]) engines_[kind].reset(newGIEngine(kind));
    e = engines_[kind] ? engines_[kind].get() : (kind == GI_ENGINE_BRUTE_FORCE ? bruteForceGIEngine() : nullptr);
  }
  if (e) return e;
  // One warning per render and engine (unknown numbers share one).
  const int bit = known ? kindBit(kind) : kindBit(GI_NUM_CACHES);
  if (!(render.warned & bit)) {
    render.warned |= bit;
    ProgressCallback *p = render.renderer ? render.renderer->getProgressCallback() : nullptr;
    if (p) {
      if (known)
        p->logWarning("[DefaultGlobalLightManager] The %s GI engine is not available; brute force is used instead",
                      engineName(kind));
      else
        p->logWarning("[DefaultGlobalLightManager] Unknown GI engine %d; brute force is used instead", kind);
    }
  }
  return bruteForceGIEngine();
}

DefaultGlobalLightManager::Attached DefaultGlobalLightManager::findAttached(LumoRenderer *renderer) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const Attached &a : attached_)
    if (a.renderer == renderer) return a;
  return Attached();
}

int DefaultGlobalLightManager::attachRenderer(LumoRenderer *renderer) {
  std::lock_guard<std::mutex> hold(lock_);
  // A renderer attached again (its last sequence never ended) starts over.
  Attached *render = nullptr;
  for (Attached &a : attached_)
    if (a.renderer == renderer) render = &a;
  if (!render) {
    attached_.emplace_back();
    render = &attached_.back();
  }
  *render = Attached();
  render->renderer = renderer;
  LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
  if (!sd) return 1;
  ShadeEngine *shade = getShadeEngine(renderer);
  // The caustics map follows its own switch, not GI's.
  if (sd->params.caustics.on) {
    if (!engines_[GI_CACHE_CAUSTICS]) engines_[GI_CACHE_CAUSTICS].reset(newGIEngine(GI_CACHE_CAUSTICS));
    render->caustics = engines_[GI_CACHE_CAUSTICS].get();
    if (shade) shade->setCausticsEngine(render->caustics);
  }
  if (!sd->params.gi.on) return 1;
  render->engines[0] = engineForRender(*render, sd->params.gi.primary_engine);
  const bool photonMap = render->engines[0] && render->engines[0] == engines_[GI_ENGINE_PHOTON_MAP].get();
  // Secondary engine 0: no bounces beyond the first.
  if (sd->params.gi.secondary_engine != 0 && secondaryIsAsked(sd->params, photonMap)) {
    render->engines[1] = engineForRender(*render, sd->params.gi.secondary_engine);
  } else if (photonMap && sd->params.gi.secondary_engine == 0 && retracesCorners(sd->params) && shade) {
    // A primary photon map gives every bounce with secondary none as well:
    // the hits of its corner retrace's rays take the map's own estimate
    // (unscaled, as the map's answer elsewhere), down to every depth the
    // retrace reaches.
    render->engines[1] = render->engines[0];
    ShadeSettings &s = shade->settings();
    s.secondaryEngine = GI_ENGINE_PHOTON_MAP;
    s.secondaryMultiplier = 1.0f;
    s.giDepth = std::max(s.giDepth, sd->params.photonMap.retrace_bounces);
  }
  if (shade) shade->setGIEngines(render->engines[0], render->engines[1]);
  return 1;
}

void DefaultGlobalLightManager::renderBegin(LumoRenderer *renderer) {
  const Attached a = findAttached(renderer);
  if (a.engines[0]) a.engines[0]->renderBegin(renderer, a.engines[0] == a.engines[1] ? 3 : 1);
  if (a.engines[1] && a.engines[1] != a.engines[0]) a.engines[1]->renderBegin(renderer, 2);
  if (a.caustics) a.caustics->renderBegin(renderer, 4);
}

void DefaultGlobalLightManager::frameBegin(LumoRenderer *renderer) {
  const Attached a = findAttached(renderer);
  if (a.engines[0]) a.engines[0]->frameBegin(renderer);
  if (a.engines[1] && a.engines[1] != a.engines[0]) a.engines[1]->frameBegin(renderer);
  if (a.caustics) a.caustics->frameBegin(renderer);
}

int DefaultGlobalLightManager::renderFrame(LumoRenderer *renderer) {
  if (!renderer) return 0;
  const Attached a = findAttached(renderer);
  // The engines a prepass may trace through come first: the caustics map,
  // then the secondary engine, then the primary one (whose samples follow
  // their deeper bounces into the other two).
  if (a.caustics && !a.caustics->prepass(renderer)) return 0;
  if (a.engines[1] && a.engines[1] != a.engines[0] && !a.engines[1]->prepass(renderer)) return 0;
  if (a.engines[0] && !a.engines[0]->prepass(renderer)) return 0;
  return renderer->renderFrameImage();
}

void DefaultGlobalLightManager::frameEnd(LumoRenderer *renderer) {
  const Attached a = findAttached(renderer);
  if (a.engines[0]) a.engines[0]->frameEnd(renderer);
  if (a.engines[1] && a.engines[1] != a.engines[0]) a.engines[1]->frameEnd(renderer);
  if (a.caustics) a.caustics->frameEnd(renderer);
}

void DefaultGlobalLightManager::renderEnd(LumoRenderer *renderer) {
  const Attached a = findAttached(renderer);
  if (a.engines[0]) a.engines[0]->renderEnd(renderer);
  if (a.engines[1] && a.engines[1] != a.engines[0]) a.engines[1]->renderEnd(renderer);
  if (a.caustics) a.caustics->renderEnd(renderer);
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t i = 0; i < attached_.size(); ++i)
    if (attached_[i].renderer == renderer) {
      attached_.erase(attached_.begin() + std::ptrdiff_t(i));
      break;
    }
  if (!attached_.empty()) return;
  const int pending = pendingResets_;
  pendingResets_ = 0;
  for (int k = 0; k < GI_NUM_CACHES; ++k)
    if ((pending & kindBit(k)) && engines_[k]) engines_[k]->resetCache();
}

// ---- Saves, resets and information (the host's UI thread)

int DefaultGlobalLightManager::saveToFile(int kind, const char *path) {
  std::lock_guard<std::mutex> hold(lock_);
  // A render may be filling the cache: nothing is written meanwhile.
  if (!attached_.empty()) return EBUSY;
  GIEngine *e = engines_[kind].get();
  if (!e || !e->hasCache()) return 0;
  return saveGICacheFile(*e, path);
}

int saveGICacheFile(GIEngine &e, const char *path) {
  return saveGICacheFile(path, [&e](PStream &stream) { return e.writeCache(stream); });
}

int writeGICacheBytes(PStream &stream, const std::vector<uint8_t> &bytes) {
  if (bytes.size() > 0xFFFFFFFFu) return EFBIG;
  uint32_t written = 0;
  const int r = stream.write(bytes.data(), uint32_t(bytes.size()), &written);
  if (r != 0) return r;
  return written == bytes.size() ? 0 : EIO;
}

int saveGICacheFile(const char *path, const std::function<int(PStream &)> &write) {
  if (!path || !*path) return EINVAL;
  Win32::AtomicFile file;
  int r = file.create(path);
  if (r == 0) r = file.closeFile();
  if (r != 0) return r;
  PFileStream stream;
  r = stream.openForWrite(file.tempPath().c_str(), 0);
  if (r == 0) {
    r = write(stream);
    const int c = stream.close();
    if (r == 0) r = c;
  }
  if (r != 0) {
    file.discard();
    return r;
  }
  return file.commit();
}

int DefaultGlobalLightManager::saveGlobalPhotonMap(const char *path) { return saveToFile(GI_ENGINE_PHOTON_MAP, path); }
int DefaultGlobalLightManager::saveCausticsPhotonMap(const char *path) { return saveToFile(GI_CACHE_CAUSTICS, path); }
int DefaultGlobalLightManager::saveLightCache(const char *path) { return saveToFile(GI_ENGINE_LIGHT_CACHE, path); }

int DefaultGlobalLightManager::saveIrradianceMap(PStream &stream, ProgressCallback *progress) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!attached_.empty()) return EBUSY;
  GIEngine *e = engines_[GI_ENGINE_IRRADIANCE_MAP].get();
  if (!e || !e->hasCache()) {
    if (progress) progress->warning("[DefaultGlobalLightManager] No irradiance map to save");
    return 0;
  }
  return e->writeCache(stream);
}

int DefaultGlobalLightManager::resetCaches(int kinds) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!attached_.empty()) {
    pendingResets_ |= kinds;
    return 1;
  }
  for (int k = 0; k < GI_NUM_CACHES; ++k)
    if ((kinds & kindBit(k)) && engines_[k]) engines_[k]->resetCache();
  return 1;
}

int DefaultGlobalLightManager::resetPhotonMaps() {
  return resetCaches(kindBit(GI_ENGINE_PHOTON_MAP) | kindBit(GI_CACHE_CAUSTICS));
}
int DefaultGlobalLightManager::resetLightCache() { return resetCaches(kindBit(GI_ENGINE_LIGHT_CACHE)); }
int DefaultGlobalLightManager::resetIrradianceMap() { return resetCaches(kindBit(GI_ENGINE_IRRADIANCE_MAP)); }

void DefaultGlobalLightManager::cacheInfo(int kind, int32_t &samples, uint32_t &bytes) {
  samples = 0;
  bytes = 0;
  std::lock_guard<std::mutex> hold(lock_);
  if (engines_[kind]) engines_[kind]->getCacheInfo(samples, bytes);
}

void DefaultGlobalLightManager::getGlobalPhotonMapInfo(int32_t &samples, uint32_t &bytes) {
  cacheInfo(GI_ENGINE_PHOTON_MAP, samples, bytes);
}
void DefaultGlobalLightManager::getCausticsPhotonMapInfo(int32_t &samples, uint32_t &bytes) {
  cacheInfo(GI_CACHE_CAUSTICS, samples, bytes);
}
void DefaultGlobalLightManager::getIrradianceMapInfo(int32_t &samples, uint32_t &bytes) {
  cacheInfo(GI_ENGINE_IRRADIANCE_MAP, samples, bytes);
}

DefaultGlobalLightManager *newDefaultGlobalLightManager() { return new (std::nothrow) DefaultGlobalLightManager(); }

void deleteDefaultGlobalLightManager(DefaultGlobalLightManager *manager) { delete manager; }

}  // namespace LmUtils
