// The default global light manager. The core keeps no GI caches (GI is
// computed by brute force), so there is never a map to save or discard.
#include "lumo/globallightmanager.h"

#include <new>

#include "lumo/progress.h"

namespace LmUtils {

int DefaultGlobalLightManager::saveGlobalPhotonMap(const char *) { return 0; }
int DefaultGlobalLightManager::saveCausticsPhotonMap(const char *) { return 0; }
int DefaultGlobalLightManager::saveLightCache(const char *) { return 0; }

int DefaultGlobalLightManager::saveIrradianceMap(PStream &, ProgressCallback *progress) {
  if (progress) progress->warning("[DefaultGlobalLightManager] No irradiance map to save");
  return 0;
}

void DefaultGlobalLightManager::resetPhotonMaps() {}
void DefaultGlobalLightManager::resetLightCache() {}
void DefaultGlobalLightManager::resetIrradianceMap() {}

namespace {

void noMap(int32_t &samples, uint32_t &bytes) {
  samples = 0;
  bytes = 0;
}

}  // namespace

void DefaultGlobalLightManager::getGlobalPhotonMapInfo(int32_t &samples, uint32_t &bytes) { noMap(samples, bytes); }
void DefaultGlobalLightManager::getCausticsPhotonMapInfo(int32_t &samples, uint32_t &bytes) { noMap(samples, bytes); }
void DefaultGlobalLightManager::getIrradianceMapInfo(int32_t &samples, uint32_t &bytes) { noMap(samples, bytes); }

DefaultGlobalLightManager *newDefaultGlobalLightManager() { return new (std::nothrow) DefaultGlobalLightManager(); }

void deleteDefaultGlobalLightManager(DefaultGlobalLightManager *manager) { delete manager; }

}  // namespace LmUtils
