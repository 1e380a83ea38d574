// The engine's shading context: one for every ray slot of every ray packet,
// built once with its packet and reused. It is the core's shading context,
// so that materials, textures and lights shade the engine's hits with their
// ordinary code, and the core's sampler interface, whose sample values come
// from the engine's own sequence keyed by the image sample the ray belongs
// to.
//
// The fields below are the ones the packet pipeline and the ray server use
// (the packet copies them when a spawned ray is committed; the traversal
// reads the window and the skipped face and sets the hit flag). The
// context's own operations (set-up, hit record, spawn) live with the
// shading stage.
#pragma once

#include <cstdint>

#include "lumo/context.h"
#include "rtengine/samplingtables.h"

namespace LmUtils {

struct PacketImageTaskParams;  // a work block's header, as the image stage keeps it
class RTRayCallback;           // gives new contexts for spawned rays

// One image sample of a work block (the image stage owns them): its image
// position, the colour the shading stages accumulate, its index among the
// samples of its pixel, the per-pixel scramble of its sequence, its block's
// header and the block's epoch.
struct RTSampleRecord {
  double x = 0, y = 0;
  float red = 0, green = 0, blue = 0;
  int32_t sampleNumber = 0;
  int32_t patternKey = 0;
  const PacketImageTaskParams *header = nullptr;
  int32_t reserved[2] = {0, 0};
  int64_t epoch = 0;
};

class RTRay : public LumoContext, public PathVertex {
 public:
  RTRay() = default;

  // PathVertex: the engine's sample values, keyed by the ray's image sample
  // (pattern key, sample number) at the ray's depth offset.
  float nextValue() override {
    sequenceDepth += 1;
    return sampleAt(0);
  }
  float getValue(int dimension) override { return sampleAt(dimension); }

  // ---- The engine's own fields, in order ----
  RTSampleRecord *sampleRecord = nullptr;  // sample whose colour receives the ray's contribution
  RTRayCallback *rayCallback = nullptr;    // gives contexts for spawned rays
  Color lightColour{0.0f};                 // colour a shadow ray carries
  Color weight{1.0f};                      // path weight of the ray
  int sequenceDepth = 0;                   // depth offset of the ray's sample values
  int spawnKind = 2;                       // kind given at spawn; 2 for primary rays
  int hitFlag = 0;                         // set by the traversal on a triangle hit
  int committed = 0;                       // set while a spawned ray waits for its commit

 private:
  float sampleAt(int dimension) const {
    if (!sampleRecord) return 0.5f;
    return static_cast<float>(sampleValue(static_cast<uint32_t>(sampleRecord->patternKey),
                                          static_cast<uint32_t>(sampleRecord->sampleNumber),
                                          static_cast<uint32_t>(sequenceDepth), static_cast<uint32_t>(dimension)));
  }
};

}  // namespace LmUtils
