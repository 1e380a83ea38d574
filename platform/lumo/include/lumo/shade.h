// The shading core: how a traced ray becomes a colour.
//
// ShadeEngine holds what shading needs for a render (the switches of the
// parameter block, the DMC settings, the lights, the environment and the
// host's override and exclusion interfaces) and runs the core's shading
// loops: direct light (evalLight), brute-force GI (evalDiffuse) and the
// secondary rays of a BRDF sampler (traceSecondary, the body of the default
// BRDFSampler::traceForward). Plug-ins reach it from a context
// (getShadeEngine(rc)) or from the renderer (getShadeEngine(renderer)).
//
// ShadingCore is the LumoCore that traces with it: closest hit, object
// exclusion, shading of the hit (the result block preset to opaque black,
// then the hit's shadeable), transparency continuation, volumes in front of
// the hit, the environment for rays that leave the scene, and shadow rays
// that collect the transmission of everything between their ends. A render
// driver derives from ShadingCore (or forwards its LumoCore operations to
// the engine the same way).
//
// Threads: the set-up operations run on the control thread while no ray is
// traced; everything else runs on the render threads at once, takes no
// lock and allocates nothing once the context pools are warm.
#pragma once
#include <atomic>
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/context.h"
#include "lumo/dmc.h"
#include "lumo/environment.h"
#include "lumo/light.h"
#include "lumo/types.h"

namespace LmUtils {

class GIEngine;
class LumoGlobalLightManager;
class LumoSequenceData;
class LumoFrameData;
class LumoRenderer;
class ProgressCallback;
struct LumoParams;

// The switches shading reads (from the parameter block; docs/shade.md "Shading
// switches" gives each word's source).
struct ShadeSettings {
  int numThreads = 1;
  int doLights = 1;            // options: lights on
  int doShadows = 1;           // the global shadows switch
  int giOn = 0;
  int giReflectCaustics = 0;   // the GI reflective-caustics switch
  int giRefractCaustics = 1;   // the GI refractive-caustics switch
  int giSecondSwitch = 0;      // set while a caustics map gives the caustics (GI paths then leave them out)
  int primaryEngine = 2;       // every engine is computed by brute force
  int secondaryEngine = 2;     // 0: no secondary bounces
  float primaryMultiplier = 1.0f;
  float secondaryMultiplier = 1.0f;
  int giSubdivs = 8;           // primary GI samples: subdivs^2
  int giDepth = 3;             // secondary bounces
  int hideLights = 0;          // the hide-lights setting
  int lightMode = 1;           // the light-mode word (2: disabled lights shine)
  int reflectionRefraction = 1;
  int maxTraceDepth = 20;      // the renderer's maximum trace depth
  int transpMaxLevels = 50;    // the transparency depth limit
  float transpCutoff = 0.001f;
  float lightCutoffScale = 1.0f;  // render values to displayed values, set per frame (docs/shade.md "Light cut-off scale")
  int doMaps = 1;
  int filterMaps = 1;
  int glossy = 1;
  Transform cameraTransform;   // camera to world of the frame

  void fromParams(const LumoParams &params);
};

// How evalLight chooses between getLight and the light-sampler road.
enum LightRoad {
  LIGHT_ROAD_AUTO = 0,     // light samplers on GI paths (one sample), getLight elsewhere
  LIGHT_ROAD_GETLIGHT = 1, // always getLight
  LIGHT_ROAD_SAMPLER = 2,  // light samplers wherever a light offers one
};

class ShadeEngine {
 public:
  ShadeEngine();
  ShadeEngine(const ShadeEngine &) = delete;
  ShadeEngine &operator=(const ShadeEngine &) = delete;
  virtual ~ShadeEngine();

  // ---- Set-up (control thread) ----
  // Render begin: switches and DMC settings from the parameter block, the
  // sequence data's environment, override stacks and exclusion host, the
  // progress callback, the render-thread count.
  void beginRender(LumoRenderer *renderer, LumoSequenceData *sequenceData, int numThreads);
  // Frame begin: the frame number (DMC time dependence) and the camera.
  void beginFrame(const LumoFrameData *frameData);
  void endFrame() {}
  void endRender();
  // The scene's lights (not owned; null entries are skipped).
  void setLights(const std::vector<LightInterface *> &lights) { lights_ = lights; }
  void addLight(LightInterface *light) { lights_.push_back(light); }
  void clearLights() { lights_.clear(); }
  int getNumLights() const { return int(lights_.size()); }
  LightInterface *getLight(int i) const { return i >= 0 && i < int(lights_.size()) ? lights_[size_t(i)] : nullptr; }
  const std::vector<LightInterface *> &getLights() const { return lights_; }
  // The engine that holds the light of the lights that store theirs with
  // the irradiance map (null: none). While one is set, direct light at GI
  // depth 0 leaves those lights out (the stored-light flag is 0 there) and
  // evalDiffuse adds the engine's evalStoredLight at every diffuse hit of GI
  // depth 0, unscaled by the GI multipliers. Control thread.
  void setLightsStored(GIEngine *source) {
    storedLightSource_ = source;
    lightsStored_ = source ? 1 : 0;
  }
  int getLightsStored() const { return lightsStored_; }
  // Direct light at the hits of GI depth 0 (on by default). A GI prepass
  // whose image nobody sees without it turns it off while it runs. Control
  // thread, while no render thread shades.
  void setFirstBounceLights(int on) { firstBounceLightsOff_ = on ? 0 : 1; }
  // Settings may also be set directly (tests, previews).
  ShadeSettings &settings() { return settings_; }
  const ShadeSettings &getSettings() const { return settings_; }
  DMCSettings &dmcSettings() { return dmc_; }
  const DMCSettings &getDMCSettings() const { return dmc_; }
  void setBgMap(SequenceDataBgMap *bgmap) { bgmap_ = bgmap; }
  void setOverrideStack(EnvironmentOverrideStack *stack) { overrides_ = stack; }
  void setExclusionHost(ObjectExclusionHost *host) { exclusion_ = host; }
  ObjectExclusionHost *getExclusionHost() const { return exclusion_; }
  LumoRenderer *getRenderer() const { return renderer_; }
  LumoSequenceData *getSequenceData() const { return sequenceData_; }
  ProgressCallback *getProgressCallback() const { return progress_; }
  // The render's global light manager (set by the render driver after
  // attaching it; null outside a driver's render) and the GI engines it
  // chose: index 0 answers GI depth 0, index 1 the deeper bounces; null is
  // the core's brute force. Set on the control thread; render begin and end
  // clear them.
  void setGlobalLightManager(LumoGlobalLightManager *manager) { manager_ = manager; }
  LumoGlobalLightManager *getGlobalLightManager() const { return manager_; }
  void setGIEngines(GIEngine *primary, GIEngine *secondary) {
    giEngines_[0] = primary;
    giEngines_[1] = secondary;
  }
  GIEngine *getGIEngine(int index) const { return index >= 0 && index < 2 ? giEngines_[index] : nullptr; }
  // The caustics map's engine while caustics are on (null: off): its answer
  // is added to the GI of every diffuse hit, and the second GI switch is
  // set so that GI paths leave caustics to it. Render begin and end clear it.
  void setCausticsEngine(GIEngine *caustics) {
    causticsEngine_ = caustics;
    settings_.giSecondSwitch = caustics ? 1 : 0;
  }
  GIEngine *getCausticsEngine() const { return causticsEngine_; }
  // A new sampler identifier for a plug-in's DMC sequences (never 0).
  int newSamplerId();
  // A new identifier from the render's identifier source (surface tags).
  // Both sources restart at render begin (beginRender), so the identifiers
  // of a render do not depend on the renders before it.
  int newIdentifier();

  // Light road and the budget of light samplers off GI paths.
  int lightRoad = LIGHT_ROAD_AUTO;
  int lightSamplerBudget = 64;

  // ---- Shading (render threads) ----
  // The direct light at the context's hit for the BRDF, over every light.
  Color evalLight(LumoContext &rc, BRDFSampler *brdf);
  // The GI arriving at the hit for the BRDF: what the engine of the hit's
  // GI depth answers (brute force: the mean of the traced colours of the
  // BRDF's GI rays; docs/gi.md "GI"), times the engine multiplier and the
  // surface's receive_gi (getGIBounce, lumo/globallight.h).
  Color evalDiffuse(LumoContext &rc, BRDFSampler *brdf);
  // The traced colour of the BRDF's secondary rays, weighted (docs/shade.md
  // "Secondary rays").
  Color traceSecondary(LumoContext &rc, BRDFSampler &brdf, int doDiffuse);
  // The environment colour of a ray that leaves the scene.
  Color computeEnvironment(LumoContext &rc);
  // Non-zero when light samples at this context are weighted (MIS) against
  // the BRDF's own sampling: the GI rays of the context's hit will see the
  // lights.
  int isLightWeighted(const LumoContext &rc) const;
  // The exclusion a spawned context's parent registered, or null.
  ObjectExclusionInterface *findExclusion(const LumoContext &rc) const;

 private:
  ShadeSettings settings_;
  DMCSettings dmc_;
  std::vector<LightInterface *> lights_;
  LumoRenderer *renderer_ = nullptr;
  LumoSequenceData *sequenceData_ = nullptr;
  ProgressCallback *progress_ = nullptr;
  SequenceDataBgMap *bgmap_ = nullptr;
  EnvironmentOverrideStack *overrides_ = nullptr;
  ObjectExclusionHost *exclusion_ = nullptr;
  LumoGlobalLightManager *manager_ = nullptr;
  GIEngine *giEngines_[2] = {nullptr, nullptr};
  int lightsStored_ = 0;
  GIEngine *storedLightSource_ = nullptr;
  int firstBounceLightsOff_ = 0;
  GIEngine *causticsEngine_ = nullptr;
  std::atomic<int> nextSamplerId_{0x5A000001};
  std::atomic<int> nextIdentifier_{1};
};

// The engine of a context's render, or null.
inline ShadeEngine *getShadeEngine(const LumoContext &rc) { return rc.core ? rc.core->getShadeEngine() : nullptr; }
// The engine of a renderer, or null.
ShadeEngine *getShadeEngine(LumoRenderer *renderer);
// The switches of a context's render (defaults without an engine).
const ShadeSettings &getShadeSettings(const LumoContext &rc);
// The weighting answer for a context (0 without an engine).
int getLightWeighting(const LumoContext &rc);
// A new sampler identifier of the renderer (a fixed one without an engine).
int newSamplerIdentifier(LumoRenderer *renderer);
// A new identifier from the renderer's identifier source (surface tags; 0
// without an engine).
int newRenderIdentifier(LumoRenderer *renderer);

// ---------------------------------------------------------------------------
// The core that traces with an engine.
class ShadingCore : public LumoCore {
 public:
  ShadingCore();
  ~ShadingCore() override;

  ShadeEngine &engine() { return engine_; }
  ShadeEngine *getShadeEngine() override { return &engine_; }

  // Preset opaque black (colour 0, transparency 0, alpha 1, alpha
  // transparency 0), no surface properties, then the hit's shadeable.
  void shadeRayResult(LumoContext &rc) override;
  // Shadow rays: traceShadow. Other rays: exclusion, closest hit, shading,
  // transparency continuation, the volume segment in front; the environment
  // on a miss; rayMiss beyond maxRayDepth. The result also goes to
  // rc.traceResult.
  int traceRay(LumoContext &rc) override;
  // Beyond the depth limit: colour black, transparency white, alpha black,
  // alpha transparency white.
  void rayMiss(LumoContext &rc) override;
  // A ray that leaves the scene: the engine's environment colour,
  // transparency white, alpha black, alpha transparency white; a ray that is
  // not a GI ray stores the colour under the Background channel.
  virtual void environment(LumoContext &rc);
  // The transmission of everything between the ends of a shadow ray
  // (docs/shade.md "Shadow rays") into rc.traceResult: colour the light the hits
  // add, transparency the transmission, alpha 1 - transmission. The ray
  // fields of rc are as before on return. 1 when anything was hit.
  virtual int traceShadow(LumoContext &rc);
  Color evalLight(LumoContext &rc, BRDFSampler *sampler) override { return engine_.evalLight(rc, sampler); }
  Color evalDiffuse(LumoContext &rc, BRDFSampler *sampler) override { return engine_.evalDiffuse(rc, sampler); }

 protected:
  // Traces the rest of a ray behind a transparent hit and puts it behind
  // rc.result. The rest keeps the exclusion of the ray (`exclusion`).
  void continueThrough(LumoContext &rc, ObjectExclusionInterface *exclusion);

 private:
  ShadeEngine engine_;
};

}  // namespace LmUtils
