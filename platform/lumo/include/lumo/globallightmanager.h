// The global light manager: the owner of the render's GI caches (irradiance
// map, light cache, global and caustics photon maps) from render to render.
// The host makes one per process (newDefaultGlobalLightManager) and hands it
// to the sequence data of each render (LumoSequenceData::globalLightManager);
// the options editor saves and discards the caches through it.
//
// This core computes GI by brute force and keeps no caches, so the default
// manager holds no maps: every save answers 0 ("no map", nothing is written),
// every size query answers 0 samples and 0 bytes, and the resets do nothing.
#pragma once
#include <cstdint>

namespace LmUtils {

class PStream;
class ProgressCallback;

// Base of the objects the core accepts as a render's global light manager.
class LumoGlobalLightManager {
 public:
  LumoGlobalLightManager() = default;
  LumoGlobalLightManager(const LumoGlobalLightManager &) = delete;
  LumoGlobalLightManager &operator=(const LumoGlobalLightManager &) = delete;
  virtual ~LumoGlobalLightManager() = default;
};

// The core's own manager. Saves answer non-zero only when a map was written.
class DefaultGlobalLightManager : public LumoGlobalLightManager {
 public:
  // Path: UTF-8, zero-terminated.
  virtual int saveGlobalPhotonMap(const char *path);
  virtual int saveCausticsPhotonMap(const char *path);
  virtual int saveLightCache(const char *path);
  // Writes the irradiance map into an open stream; `progress` (may be null)
  // gets a warning when there is no map to save.
  virtual int saveIrradianceMap(PStream &stream, ProgressCallback *progress);
  virtual void resetPhotonMaps();
  virtual void resetLightCache();
  virtual void resetIrradianceMap();
  // Sample count and size in bytes of the current map (0 and 0 without one).
  virtual void getGlobalPhotonMapInfo(int32_t &samples, uint32_t &bytes);
  virtual void getCausticsPhotonMapInfo(int32_t &samples, uint32_t &bytes);
  virtual void getIrradianceMapInfo(int32_t &samples, uint32_t &bytes);
};

// A new default manager (null when memory runs out); free it only with
// deleteDefaultGlobalLightManager.
DefaultGlobalLightManager *newDefaultGlobalLightManager();
// Frees a manager that newDefaultGlobalLightManager made; nothing for null.
void deleteDefaultGlobalLightManager(DefaultGlobalLightManager *manager);

}  // namespace LmUtils
