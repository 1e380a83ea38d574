// The global light manager and the GI engines behind it.
//
// The manager owns the GI caches of the renders (irradiance map, photon map,
// light cache, caustics map) from plug-in load to unload; the host saves,
// resets and measures them through it (DefaultGlobalLightManager). A render
// reaches it through its sequence data (LumoSequenceData::globalLightManager,
// set by the host, replaceable by a settings plug-in in setupSequence); the
// render driver uses its own default manager when the slot is empty.
//
// The render driver, on its control thread (the thread that runs the
// sequence; never a thread of its own):
//   beginSequence: settings setupSequence, shading set-up,
//                  attachRenderer, ... plug-ins' renderBegin, renderBegin
//   beginFrame:    ... geometry compile, frameBegin
//   renderImage:   renderFrame (once per frame)
//   endFrame:      frameEnd, geometry clear, ...
//   endSequence:   renderEnd, plug-ins' renderEnd, ...
// renderFrame does the frame's work: the default manager runs the prepasses
// of the GI engines in use, then the image (LumoRenderer::renderFrameImage);
// a manager that renders frames itself (the real-time engine) takes the
// whole frame over.
//
// GI dispatch: at a hit of GI depth 0 (the first diffuse bounce of a path)
// the primary engine answers the GI, deeper bounces the secondary engine.
// Engine numbers are the settings' (GIEngineKind); a secondary engine of 0
// means no secondary bounces. An engine the core has not built yet falls
// back to brute force with one warning per render and engine.
//
// Threads: the light queries (getDirectLight ... getGIFilter, evalMatte) and
// GIEngine::evalDiffuse run on the render threads at once and take no lock;
// everything else runs on the control thread or the host's UI thread.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "lumo/types.h"
#include "sdk/plugin.h"

namespace LmUtils {

class BRDFSampler;
class LumoContext;
class LumoRenderer;
class PStream;
class ProgressCallback;

// Engine numbers of the GI settings (primary_engine, secondary_engine), and
// the caustics map, which is a cache of the manager but no GI engine.
enum GIEngineKind {
  GI_ENGINE_IRRADIANCE_MAP = 0,
  GI_ENGINE_PHOTON_MAP = 1,
  GI_ENGINE_BRUTE_FORCE = 2,
  GI_ENGINE_LIGHT_CACHE = 3,
  GI_CACHE_CAUSTICS = 4,
  GI_NUM_CACHES = 5
};

// One GI bounce as the dispatch hands it to an engine.
struct GIBounce {
  int depth = 0;           // the hit's GI depth (0: first diffuse bounce)
  int primary = 1;         // 1: the primary engine answers, 0: the secondary
  int budget = 1;          // brute-force samples of this bounce
  float multiplier = 1.0f; // engine multiplier x the surface's receive_gi
};

// The answer of the dispatch for a context: 0 when no engine answers (GI
// off, a shadow ray, no secondary engine, beyond the depth or a multiplier
// of 0), else 1 with `bounce` filled. The multiplier is not applied here.
int getGIBounce(const LumoContext &rc, GIBounce &bounce);

// A GI engine: computes the GI of a hit, and may keep a cache that lasts
// from render to render (the manager owns the engine). The engines of the
// later caches derive from it; GI_ENGINE_BRUTE_FORCE is the core's
// bruteForceGIEngine().
class GIEngine {
 public:
  GIEngine() = default;
  GIEngine(const GIEngine &) = delete;
  GIEngine &operator=(const GIEngine &) = delete;
  virtual ~GIEngine();

  // The engine's name in messages ("brute force").
  virtual const char *getName() const = 0;

  // ---- A render (control thread; `uses` bit 0: primary, bit 1: secondary)
  // `uses` bit 2: the caustics map of the render.
  virtual void renderBegin(LumoRenderer *renderer, int uses);
  virtual void frameBegin(LumoRenderer *renderer);
  // The frame's prepasses, before the image: 1 to go on, 0 to stop the
  // frame (aborted or failed; the reason is on the progress callback).
  virtual int prepass(LumoRenderer *renderer);
  virtual void frameEnd(LumoRenderer *renderer);
  virtual void renderEnd(LumoRenderer *renderer);

  // ---- Shading (render threads)
  // The GI arriving at the context's hit for the BRDF, before the bounce's
  // multiplier: the mean colour of the BRDF's GI rays for brute force.
  virtual Color evalDiffuse(LumoContext &rc, BRDFSampler *brdf, const GIBounce &bounce) = 0;

  // ---- The cache (control or UI thread, never while a render uses it)
  // Non-zero when there is a cache to save.
  virtual int hasCache();
  // Writes the cache into the stream: 0 on success, else an error number.
  virtual int writeCache(PStream &stream);
  virtual void resetCache();
  // Sample count and bytes of the cache (0 and 0 without one).
  virtual void getCacheInfo(int32_t &samples, uint32_t &bytes);

  // ---- Stored light (render threads)
  // The light of the lights that store theirs with this engine at the
  // context's hit, for a white Lambert surface along N, for an engine the
  // render's shading engine names as their source (setLightsStored). The
  // default: black.
  virtual Color evalStoredLight(LumoContext &rc);
};

// Writes the engine's cache to a file (UTF-8 path) the way the manager's
// saves do: into a temporary file beside it, renamed over it when complete.
// 0 on success, else an error number (EINVAL for no path); on failure the
// file that was there stays as it was. For engines that save their own
// cache during a render (auto-save).
int saveGICacheFile(GIEngine &engine, const char *path);
// The same with the file's contents from `write` (0 or an error number).
int saveGICacheFile(const char *path, const std::function<int(PStream &)> &write);
// Writes a cache's whole file to a stream: 0, EFBIG past 4 GB, EIO when
// the stream takes fewer bytes, or the stream's error. The engines'
// writeCache go through it.
int writeGICacheBytes(PStream &stream, const std::vector<uint8_t> &bytes);

// The core's brute-force engine (no cache, no state; shared).
GIEngine *bruteForceGIEngine();

// Base of the objects the core accepts as a render's global light manager.
// Its operations give the core's own behaviour: the image without caches,
// and light queries on the shading core with brute-force GI.
class LumoGlobalLightManager : public Plugin {
 public:
  LumoGlobalLightManager();
  LumoGlobalLightManager(const LumoGlobalLightManager &) = delete;
  LumoGlobalLightManager &operator=(const LumoGlobalLightManager &) = delete;
  ~LumoGlobalLightManager() override;

  // ---- The render (control thread), in slot order.
  // The renderer is about to render a sequence (after the settings'
  // setupSequence). The answer is the manager's own (the default: 1).
  virtual int attachRenderer(LumoRenderer *renderer);
  // After every plug-in's renderBegin.
  virtual void renderBegin(LumoRenderer *renderer);
  // After the frame's set-up (parameters, camera, geometry).
  virtual void frameBegin(LumoRenderer *renderer);
  // After the frame's image, before its geometry is cleared.
  virtual void frameEnd(LumoRenderer *renderer);
  // The frame: 1 when it was rendered, 0 when it failed or was aborted.
  // The default renders the image (renderer->renderFrameImage()).
  virtual int renderFrame(LumoRenderer *renderer);
  // The end of the sequence, before the plug-ins' renderEnd.
  virtual void renderEnd(LumoRenderer *renderer);

  // ---- Light queries (render threads), in slot order.
  // The direct light at the context's hit for the BRDF (the shading core's
  // evalLight).
  virtual Color &getDirectLight(Color &out, LumoContext &rc, BRDFSampler *brdf);
  // The indirect (GI) light at the context's hit: what a white Lambert
  // surface facing along the context's normal N receives, before its
  // albedo (radiance 1 all around answers 1).
  virtual Color &getIndirectLight(Color &out, LumoContext &rc);
  // Non-zero when the core will trace GI rays at this context, so that
  // light samples there are weighted against BRDF samples (the weighting
  // query).
  virtual int giEnabledFor(LumoContext &rc);
  // The factor GI at this context is scaled by: the engine multiplier of its
  // GI depth times the surface's receive_gi; black when no engine answers.
  virtual Color &getGIFilter(Color &out, LumoContext &rc);
};

// The core's manager: the GI engines and their caches, kept between
// renders. Save, reset and information are for the host's UI thread.
class DefaultGlobalLightManager : public LumoGlobalLightManager {
 public:
  DefaultGlobalLightManager();
  ~DefaultGlobalLightManager() override;

  int attachRenderer(LumoRenderer *renderer) override;
  void renderBegin(LumoRenderer *renderer) override;
  void frameBegin(LumoRenderer *renderer) override;
  void frameEnd(LumoRenderer *renderer) override;
  // The prepasses of the engines in use (primary first), then the image.
  int renderFrame(LumoRenderer *renderer) override;
  void renderEnd(LumoRenderer *renderer) override;

  // Saves of a cache. Path: UTF-8, zero-terminated. The file is written to
  // a temporary file beside it and renamed over it. 0 when the map was
  // saved or there is none (nothing is written); otherwise an error number,
  // and the file that was there stays as it was.
  virtual int saveGlobalPhotonMap(const char *path);
  virtual int saveCausticsPhotonMap(const char *path);
  virtual int saveLightCache(const char *path);
  // Writes the irradiance map into an open stream; `progress` (may be null)
  // gets a warning when there is no map to save. 0 or an error number.
  virtual int saveIrradianceMap(PStream &stream, ProgressCallback *progress);
  // Discard the caches (both photon maps together). A reset asked for while
  // renders use the caches is done when the last of them ends. 1.
  virtual int resetPhotonMaps();
  virtual int resetLightCache();
  virtual int resetIrradianceMap();
  // Sample count and size in bytes of the current map (0 and 0 without one).
  virtual void getGlobalPhotonMapInfo(int32_t &samples, uint32_t &bytes);
  virtual void getCausticsPhotonMapInfo(int32_t &samples, uint32_t &bytes);
  virtual void getIrradianceMapInfo(int32_t &samples, uint32_t &bytes);

  // The GI of a matte surface at the context's hit (GI depth 0: the primary
  // budget of brute-force rays): `giLit` what arrives, `giUnshadowed` what
  // would arrive if nothing of the scene stood in the way (the environment
  // in every direction), both for a white Lambert surface along N and scaled
  // by getGIFilter. Black without a shading engine or with GI off.
  static void evalMatte(LumoContext &rc, Color &giUnshadowed, Color &giLit);

  // The engine of a kind, made on first use (null for a kind the core does
  // not build yet). The manager owns it.
  GIEngine *getEngine(int kind);
  // Puts an engine in for a kind (owned; replaces and deletes the one there).
  // Engines of later caches are made by the manager itself; this is for
  // hosts and tests that bring their own. Refused (deleted, 0) while any
  // render is attached or for a kind out of range; 1 otherwise.
  int installEngine(int kind, GIEngine *engine);

 private:
  // A render that is attached, with the engines it uses (primary,
  // secondary, the caustics map's) and the engines reported missing in it
  // (bits).
  struct Attached {
    LumoRenderer *renderer = nullptr;
    GIEngine *engines[2] = {nullptr, nullptr};
    GIEngine *caustics = nullptr;
    int warned = 0;
  };
  int saveToFile(int kind, const char *path);
  int resetCaches(int kinds);
  void cacheInfo(int kind, int32_t &samples, uint32_t &bytes);
  GIEngine *engineForRender(Attached &render, int kind);
  // The engines of an attached render (copied under the lock; the hooks
  // call them without it, so a long prepass never holds the UI thread).
  Attached findAttached(LumoRenderer *renderer);

  std::mutex lock_;  // engines, caches and renders between the UI and the control threads
  std::unique_ptr<GIEngine> engines_[GI_NUM_CACHES];
  std::vector<Attached> attached_;  // renders between attachRenderer and renderEnd
  int pendingResets_ = 0;           // cache kinds (bits) to reset when no render is attached
};

// A new default manager (null when memory runs out); free it only with
// deleteDefaultGlobalLightManager.
DefaultGlobalLightManager *newDefaultGlobalLightManager();
// Frees a manager that newDefaultGlobalLightManager made; nothing for null.
void deleteDefaultGlobalLightManager(DefaultGlobalLightManager *manager);

// The global light manager of the context's render: the one its renderer
// attached, else the core's own (stateless) base manager. Never null.
LumoGlobalLightManager *getGlobalLightManager(const LumoContext &rc);
LumoGlobalLightManager *getGlobalLightManager(LumoRenderer *renderer);

}  // namespace LmUtils
