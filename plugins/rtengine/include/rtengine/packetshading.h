// Shading of traced ray packets through the core's materials and lights.
//
// For every ray of a packet the kernel either adds a colour to the ray's
// image sample (environment, emission, unblocked light) or spawns further
// rays into the spawn cache: a shadow ray towards one light chosen at
// random, one cosine-distributed diffuse bounce (Russian roulette on the
// diffuse colour), reflection rays through the layers of the hit's BRDF and
// continuation shadow rays through transparent occluders. Spawned rays are
// only filed into packet slots; they are traced with their packets later.
//
// The kernel reaches the spawn cache and the block settings through
// PacketShadingHost, which the shading stage of the pipeline implements;
// everything else it asks of the core: the hit's shadeable and its BSDF
// interface, the BSDF and BRDF samplers, the lights' samplers and the
// environment of the core's ShadingCore.
//
// All of it runs on one render thread, takes no lock and allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "lumo/bsdf.h"
#include "lumo/context.h"
#include "lumo/light.h"
#include "lumo/shade.h"
#include "rtengine/raypacket.h"
#include "rtengine/rtray.h"

namespace LmUtils {

// Ray-kind bits of the engine's rays and spawn keys.
constexpr int RT_RAY_REFLECTION = 0x2;
constexpr int RT_RAY_SHADOW = 0x8;
constexpr int RT_RAY_DIFFUSE = 0x10;
constexpr int RT_RAY_LIGHT_SAMPLE = 0x20;

// Shadow rays through transparent occluders go on up to this depth.
constexpr int RT_MAX_SHADOW_DEPTH = 50;

// What the kernel needs of its stage: the spawn cache (the key, then a slot;
// the commit or the undo of the last slot taken) and the block settings of
// a sample.
class PacketShadingHost {
 public:
  // The next free slot for a ray with this spawn key (ray-kind flags,
  // depth); the caller commits it or gives it back before the next call.
  virtual RTRay *getRay(int flags, int depth) = 0;
  virtual void commitRay() = 0;
  virtual void giveBack() = 0;
  // The block's bounce limit and GI switch for the sample.
  virtual int maxBounces(const RTSampleRecord &sample) = 0;
  virtual int giEnabled(const RTSampleRecord &sample) = 0;

 protected:
  ~PacketShadingHost() = default;
};

// The spawn record of one shading step, shared by all its rays: the key of
// the next spawned ray and whether a slot is outstanding. The core's
// samplers spawn through RTRay::newSpawnContext, which asks it for the slot.
class ReflectionPacketRayCallback : public RTRayCallback {
 public:
  explicit ReflectionPacketRayCallback(PacketShadingHost *stage) : task(stage) {}
  ReflectionPacketRayCallback(const ReflectionPacketRayCallback &) = delete;
  ReflectionPacketRayCallback &operator=(const ReflectionPacketRayCallback &) = delete;
  ~ReflectionPacketRayCallback() { giveBack(); }

  RTRay *newRay() override {
    last = task->getRay(flags, depth);
    idle = last == nullptr;
    return last;
  }
  // Gives an outstanding slot back.
  void giveBack() {
    if (!idle) {
      task->giveBack();
      idle = true;
    }
    last = nullptr;
  }
  // The outstanding slot is committed.
  void committed() {
    idle = true;
    last = nullptr;
  }
  // True when `rc` is the slot this record handed out and still holds.
  bool holds(const LumoContext *rc) const { return !idle && rc && rc == last; }

  PacketShadingHost *task;
  int flags = -1;
  int depth = -1;
  bool idle = true;
  RTRay *last = nullptr;
};

// The packet kernel. One per shading stage; `lights` and `shading` are the
// render's and outlive it.
class PacketShadingKernel {
 public:
  PacketShadingKernel(PacketShadingHost *host, const std::vector<LightInterface *> *lights, ShadingCore *shading)
      : host_(host), lights_(lights), shading_(shading) {}

  // Shades the packet's `count` rays; spawns go through `record`.
  void shadePacket(RayPacket64 &packet, ReflectionPacketRayCallback &record);

  // The light of the light step for the sequence value u among n lights:
  // min(floor(u n), n - 1); its contribution is scaled by n.
  static int chooseLight(float u, int n);
  // The direction of the diffuse bounce about the unit normal `n` for the
  // sequence values u1, u2 (cosine distributed); false when it does not
  // leave the surface.
  static bool diffuseDirection(const Vector &n, float u1, float u2, Vector &dir);

 private:
  // The sides of one hit with a BSDF sampler: `brdf` is the hit side's BRDF
  // (may be null).
  void shadeSides(RTRay &ctx, BSDFSampler *bsdf, BRDFSampler *brdf, ReflectionPacketRayCallback &record,
                  const Color &w);
  void lightStep(RTRay &ctx, BRDFSampler *brdf, ReflectionPacketRayCallback &record, const Color &w);
  void diffuseBounce(RTRay &ctx, BRDFSampler *brdf, float u);
  void reflectionStep(RTRay &ctx, BRDFSampler *b, ReflectionPacketRayCallback &record, float u, Color weight);
  void environment(RTRay &ctx);

  PacketShadingHost *host_;
  const std::vector<LightInterface *> *lights_;
  ShadingCore *shading_;
};

// The environment stage's records: a sample and the weight of the colour it
// receives.
struct EnvironmentTaskParams {
  RTSampleRecord *sample = nullptr;
  float red = 0, green = 0, blue = 0;
};

// Adds colour x weight to the sample of every record.
void addEnvironmentColour(const Color &colour, const EnvironmentTaskParams *records, int count);

}  // namespace LmUtils
