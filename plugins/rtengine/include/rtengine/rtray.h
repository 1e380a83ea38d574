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
// operations (set-up, hit record, spawn) are in src/rtray.cpp.
//
// Spawns: while a shading step has set `rayCallback`, the context's
// newSpawnContext takes its child from the callback (a slot of a packet of
// the spawn cache) and fills it with initSpawnContext; the child is traced
// later, with its packet. Without a callback the child is a context lent by
// the render thread's data, as for any core context: the core traces it at
// once and gives it back with its releaseContext.
#pragma once

#include <cstdint>

#include "lumo/context.h"
#include "rtengine/samplingtables.h"

namespace LmUtils {

struct PacketImageTaskParams;  // a work block's header, as the image stage keeps it
class RTRay;

// The fields of a hit record its owner fills (shadeable, shade instance and
// data, volume, flags), as a cleared record has them.
inline void clearHitOwnerFields(IntersectionData &is) {
  is.shadeable = nullptr;
  is.shadeInstance = nullptr;
  is.shadeData = nullptr;
  is.volume = nullptr;
  is.extFlags = 0;
  is.reserved = 0;
}

// Gives new contexts for spawned rays (the shading stage's spawn record).
class RTRayCallback {
 public:
  // A context for the ray being spawned, or null when none is to be had.
  virtual RTRay *newRay() = 0;

 protected:
  ~RTRayCallback() = default;
};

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

class RTRay final : public LumoContext, public PathVertex {
 public:
  RTRay() { pathVertex = this; }

  // Resets the result and path state for a new ray with the weight colour
  // (the core's reset, then the miss result for the current ray).
  void resetResult(const Color &weight);

  // A camera ray of the image stage, every field written once: the state the
  // core's clear leaves (its reset of the result with the weight 1, a cleared
  // hit record), then the ray from `origin` along `dir` (unit length; a
  // direction of length below 1e-6 gives unitDir (0, 0, 0)), window
  // 0 .. tMax, flags 0x18001, the image position of `sample`, the
  // differentials, and the miss result of the new ray.
  void setCameraRay(LumoThreadData *td, LumoCore *c, RTSampleRecord *sample, const Vector &origin, const Vector &dir,
                    double tMax, const RayDifferentials &diffs);
  // The miss of the current ray, every field written once: the hit record
  // cleared (IntersectionData()), then the core's miss result
  // (setRayResult(HITKIND_NONE, nullptr, 0)).
  void takeMiss();

  // ---- LumoContext ----
  // Records the current ray's hit (kind 0: a miss at tMax, both normals
  // against the ray; kind 2: differentials moved along the ray only; other
  // kinds: projected onto the tangent plane). `is`, when given, is copied
  // into the hit record first.
  void setRayResult(int hitKind, const IntersectionData *is, int flags) override {
    LumoContext::setRayResult(hitKind, is, flags);
  }
  // The packet owns the context: nothing to give back.
  void releaseContext() override;
  // A primary ray: resetResult(weight), then the image position, flags
  // (or-ed in), ray, time and window, differentials (null clears them).
  void setRay(double imageX, double imageY, const Ray &ray, int flags, double time, double tMin, double tMax,
              const RayDifferentials *diffs, const Color &weight) override;
  // A child for a new ray from this context's hit: from `rayCallback` when
  // set (null when it has no slot), else lent by the thread data.
  LumoContext *newSpawnContext(int kind, const Color &weight, int flags, const Vector &dir) override;
  // Fills `child` from this context's hit. A child that is not an RTRay gets
  // the core's spawn.
  void initSpawnContext(LumoContext *child, int kind, const Color &weight, int flags, const Vector &dir) override;
  // The same for a child known to be an engine context (a packet slot): no
  // type check on the way.
  void initSpawnRay(RTRay &child, int kind, const Color &weight, int flags, const Vector &dir);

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
