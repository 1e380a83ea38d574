// Lights as the core sees them: the light interface (EXT_LIGHT), the light
// sampler whose sampling loop the core drives, the records a light sample
// fills, the irradiance sample, the photon context and the light list of an
// object.
//
// For every light of a shading point the core takes one of two roads
// (docs/shade.md "Direct light"):
//   - getLight: the light integrates itself (usually through the core's
//     adaptive sampler, dmc.h) and calls the BRDF's getLightMult, eval and
//     multiplyLight;
//   - the light-sampler road: newLightSampler hands out a LightSampler whose
//     eval (the core's) calls init once, then sample and combine per sample,
//     evaluates the BRDF for every sample and gives the sub-context back;
//     deleteLightSampler takes the sampler back.
// After each light the core calls the BRDF's lightFinished.
#pragma once
#include <cstdint>

#include "lumo/bsdf.h"
#include "lumo/context.h"
#include "lumo/types.h"

namespace LmUtils {

constexpr InterfaceID EXT_LIGHT = 0x0000000077780005ull;
constexpr InterfaceID EXT_LIGHT_LIST = 0x000000007792B1E4ull;

// The ray mode word (LumoContext::rayKind, the kind a context was spawned
// with) of contexts whose samplers take a single sample (volume scattering
// contexts are spawned with it).
constexpr int RAYMODE_ESTIMATE = 3;
// A ray flag: the full sample budget even in RAYMODE_ESTIMATE.
constexpr int RAYFLAG_FULL_BUDGET = 0x100;

// The occlusion of a shadow sub-context after its trace: 1 - the traced
// transparency per channel (0 unoccluded, 1 fully occluded), kept in
// rc.traceResult.transparency.
inline Color getOcclusion(const LumoContext &sub) {
  return Color::whiteComplement(sub.traceResult.transparency);
}
// Sets the traced colour and the occlusion of a sub-context without a trace
// (a light whose shadows are off sets both to 0).
inline void setTraced(LumoContext &sub, const Color &color, const Color &occlusion) {
  sub.traceResult.color = color;
  sub.traceResult.transparency = Color(1.0f) - occlusion;
  sub.traceResult.visibility = 1.0f;
}
// The visibility factor of a shadow sub-context after its trace (1 unless
// the trace lowered it).
inline float getVisibility(const LumoContext &sub) { return sub.traceResult.visibility; }

// One light sample: the vector from the shading point (origin) to the
// sampled point on the light, the unit direction, the sample colour, the
// cosine of the direction with the diffuse normal and the density p of the
// direction (relative to a uniform hemisphere; DENSITY_CERTAIN for a
// direction that is certain).
struct LightSample {
  Vector toLight;
  Vector dir;
  Color color;
  float cosine = 0.0f;
  float density = 0.0f;
};

// What combine hands the core for one sample.
struct LightSampleResult {
  Color shadowed;     // the light colour after shadows
  Color unshadowed;   // the same without shadows
  float density = DENSITY_CERTAIN;  // the light's density of the direction
  int mask = BRDF_COMPONENT_DIFFUSE | BRDF_COMPONENT_SPECULAR;  // component bits for eval
};

// A light's per-shading-point sampler on the light-sampler road. Pooled by
// the light; the core holds it between newLightSampler and
// deleteLightSampler of the same light, on one thread.
//
// The core's eval loop (docs/shade.md "Light samplers"):
//   1. mask = 3; sub = init(rc, brdf, sequenceId, mask); none: no light.
//   2. Per sample k of the adaptive run of `numSamples` on sub with
//      sequenceId (u = dimension 0; getDMCParam(sub, 1) and on for more):
//      the core clears sub's ray direction and marks its occlusion as
//      unset, then calls sample(rc, *sub, u):
//        non-zero: the core traces sub's ray (rayOrigin, rayDir, tMin,
//                  tMax) as a shadow ray; traced colour and occlusion follow;
//        0:        no ray; the sample is used only when the sampler set the
//                  occlusion itself (setTraced), else it counts as black.
//      The result record starts as (0, 0, DENSITY_CERTAIN, the mask that
//      init left) and combine(sub, out) fills it; the core evaluates
//      brdf->eval(rc, dir, shadowed, unshadowed, density, mask) with dir =
//      sub's unit ray direction, or lightSample.dir when sub has none.
//   3. brdf->multiplyLight(1 / samples); sub->releaseContext().
class LightSampler {
 public:
  // The core's loop above; answers the mean of the evaluations.
  virtual Color eval(LumoContext &rc, BRDFSampler *brdf, int numSamples);
  // A sample budget the sampler asks for (0: the core's own).
  virtual int getNumSamples(LumoContext &rc, int lightIndex) { return 0; }
  // The sub-context of the samples (a lent context of rc's thread, usually
  // rc.newSpawnContext(..., RAYFLAG_SHADOW, ...)), or null for no light.
  // Writes the sequence id of the samples; may change the component mask.
  virtual LumoContext *init(LumoContext &rc, BRDFSampler *brdf, int &sequenceId, int &mask) = 0;
  // One sample (see above).
  virtual int sample(LumoContext &rc, LumoContext &sub, float u) = 0;
  // The colours and density of the sample just taken.
  virtual void combine(LumoContext &sub, LightSampleResult &out) = 0;
  virtual ~LightSampler() = default;

  // The DMC value of the sub-context's current sample in `dimension`.
  static float getDMCParam(LumoContext &sub, int dimension);

  // The light sample of the current sample (filled by samplers that draw
  // a direction on the light).
  LightSample lightSample;
};

// The packed light of an irradiance-map sample (filled by lights that store
// their light with the irradiance map): colour and three gradient rows, each
// packed into one 32-bit word.
struct IrradSample {
  Vector point;
  Vector normal;
  uint32_t packedLight = 0;
  uint32_t packedGradient[3] = {0, 0, 0};
  // The shadow sub-context of the light that is filling the sample: set by
  // the light's getLight for as long as the sub-context lives (its BRDF
  // calls may read it), null again before getLight returns.
  LumoContext *shadowContext = nullptr;
};

// What a light's direct light is at a photon's first hit relative to what
// the photons' density shows there. Photons leave a light in proportion to
// its flux, so their density falls off as the inverse square of the
// distance: a light that falls off otherwise (no decay, another decay
// exponent, a penumbra within its emission cone, an area light without
// decay) answers the factor its own direct light has over that at the
// context's hit, and the photon pass multiplies the photon's power by it
// there, once.
class PhotonFirstHit {
 public:
  virtual float photonFirstHitScale(LumoContext &hit) = 0;

 protected:
  ~PhotonFirstHit() = default;
};

// The context of a photon a light emits: random numbers, the photon's ray
// and its power.
class PhotonContext : public LumoContext {
 public:
  // The next random number in [0, 1) (the DMC values of the photon's path).
  virtual float getRandom();
  // Starts the photon's ray.
  virtual void setupPhoton(const Vector &origin, const Vector &dir, double time, double maxLength,
                           const Color &weight) {
    rayTime = time;
    rayWeight = weight;
    setRayFields(origin, dir, 0.0, maxLength);
  }
  Color power;
  // Set by the light in emitPhoton when its direct light does not fall off
  // as the photons' density does (null on entry).
  PhotonFirstHit *firstHit = nullptr;
};

// The light interface (EXT_LIGHT).
class LightInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_LIGHT; }
  const char *getInterfaceName() override { return "EXT_LIGHT"; }
  // The light's contribution at the context's hit for the BRDF (the sum of
  // the BRDF's eval answers), into `out`; answers out. With an irradiance
  // sample the light packs its stored light into it.
  virtual Color &getLight(Color &out, LumoContext &rc, BRDFSampler *brdf, IrradSample *irradSample) = 0;
  virtual int getNumPhotons() { return 0; }
  virtual int getNumCausticPhotons() { return 0; }
  virtual void emitPhoton(PhotonContext &photon, float powerScale) {}
  // A light sampler for the context, or null (the core then calls getLight).
  virtual LightSampler *newLightSampler(LumoContext &rc) { return nullptr; }
  virtual void deleteLightSampler(LumoContext &rc, LightSampler *sampler) {}
};

// The light list of an object (the record a node hands to its instance):
// count, growth step (100), capacity and the light interfaces (entries may
// be null).
struct LightList {
  int32_t count = 0;
  int32_t step = 100;
  int32_t capacity = 0;
  LightInterface **lights = nullptr;
};

class LightListInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_LIGHT_LIST; }
  const char *getInterfaceName() override { return "EXT_LIGHT_LIST"; }
  virtual LightList *getLightList() = 0;
};

}  // namespace LmUtils
