// The core's sequence data and the interface classes of sequence data.
#include "lumo/sequencedata.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace LmUtils {

namespace {

// Duplicates text with malloc, so the owner must release it with free. Null stays null rather than
// becoming an empty string, and a failed allocation throws.
char *mallocCopy(const char *text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text);
  char *copy = static_cast<char *>(std::malloc(n + 1));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, text, n + 1);
  return copy;
}

}  // namespace

void SequenceDataBgMap::resetSlots() {
  for (BgMapSlot &slot : slots) slot = BgMapSlot();
}

SequenceDataOutputChannels::~SequenceDataOutputChannels() { std::free(channels); }

// Adds the pointer at the end and returns its index. A full array grows to the next multiple of
// the step above n: with a step of 8 and n = 9, 9 + 8 - 1 gives 16 slots.
int SequenceDataOutputChannels::append(RegionChannelCallback *callback) {
  const int n = count + 1;
  if (n > capacity) {
    const int s = step > 0 ? step : kGrowthStep;
    const int newCapacity = n + s - (n % s);
    auto *grown =
        static_cast<RegionChannelCallback **>(std::malloc(sizeof(RegionChannelCallback *) * size_t(newCapacity)));
    if (!grown) throw std::bad_alloc();
    // The guard keeps memcpy away from a possibly null array on the first append, where even a
    // zero-length copy is undefined.
    if (count > 0) std::memcpy(grown, channels, sizeof(RegionChannelCallback *) * size_t(count));
    std::free(channels);
    channels = grown;
    capacity = newCapacity;
  }
  channels[count] = callback;
  count = n;
  return n - 1;
}

SequenceDataOutputOptions::SequenceDataOutputOptions() { setFrames(0, nullptr); }

SequenceDataOutputOptions::~SequenceDataOutputOptions() {
  std::free(frames);
  std::free(imageFile);
  std::free(imageDir);
}

void SequenceDataOutputOptions::setImageFile(const char *name) {
  // Copying before freeing lets name be the currently held string, and leaves the old value in
  // place if the allocation throws.
  char *copy = mallocCopy(name);
  std::free(imageFile);
  imageFile = copy;
}

void SequenceDataOutputOptions::setImageDir(const char *name) {
  char *copy = mallocCopy(name);
  std::free(imageDir);
  imageDir = copy;
}

// Replaces the frame list, which never becomes empty: a count below 1 or a null array gives the
// single entry 0 with frameCount 1, while n = 3 copies three numbers.
void SequenceDataOutputOptions::setFrames(int n, const int32_t *numbers) {
  const int keep = (n >= 1 && numbers) ? n : 1;
  auto *list = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * size_t(keep)));
  if (!list) throw std::bad_alloc();
  if (n >= 1 && numbers)
    std::memcpy(list, numbers, sizeof(int32_t) * size_t(n));
  else
    list[0] = 0;
  // Released after the new list is filled, so numbers may point into the old one.
  std::free(frames);
  frames = list;
  frameCount = keep;
}

LumoSequenceData::LumoSequenceData() = default;
LumoSequenceData::~LumoSequenceData() = default;

void LumoSequenceData::reset() {
  params.reset();
  animStart = animEnd = 0.0;
  progress = nullptr;
  imageOutput = nullptr;
  imageFilter = nullptr;
  camera = nullptr;
  cameraSampler = nullptr;
  regionGenerator = nullptr;
  exrHalfFloat = 0;
  maxThreads = 0;
  numThreads = 0;
  renderNode = 0;
  frameBuffer = nullptr;
  showFrameBuffer = 1;
  compileMode = 0;
  colorMapper = nullptr;
  threadManager = nullptr;
  intersectionShader = nullptr;
  globalLightManager = nullptr;
  directLightManager = nullptr;
  externalRayServer = nullptr;
  outputWord = 0;
  outputMode = 0;
  distributedRenderer = nullptr;
  hostTable = nullptr;
}

// Hands out a reference into params, so writing to the result changes the stored setting itself.
ParamText &LumoSequenceData::giMapFile(int which) {
  switch (which) {
    case kIrradianceMapFile: return params.irradianceMap.file;
    case kLightCacheSaveFile: return params.lightCache.auto_save_file;
    case kLightCacheFile: return params.lightCache.file;
    case kPhotonMapSaveFile: return params.photonMap.auto_save_file;
    case kPhotonMapFile: return params.photonMap.file;
    case kCausticsMapSaveFile: return params.caustics.auto_save_file;
    case kCausticsMapFile: return params.caustics.file;
    // Unlisted values are not rejected; they land on the irradiance map's auto-save name.
    default: return params.irradianceMap.auto_save_file;
  }
}

}  // namespace LmUtils
