// Volumes: the interface of volume plug-ins (EXT_VOLUMETRIC) and how the
// core hands them the parts of rays that run inside them.
//
// A ray travels in the volume of its context (rc.volume): a spawned ray
// that crosses a surface whose object has a volume (hit.volume) enters or
// leaves it (LumoContext::initSpawnContext). When a ray that travels in a
// volume reaches its hit (or leaves the scene), the core asks the volume for
// the segment from the ray's origin to the hit point (sampleVolume writes
// colour c, transparency t, alpha a and alpha transparency u into
// rc.result) and puts it in front of what lies behind (the surface's result
// S): colour c + t S.colour, transparency t S.transparency, alpha
// a + u S.alpha, alpha transparency u S.alphaTransparency. Shadow rays
// multiply their transmission by t.
#pragma once
#include "lumo/context.h"
#include "lumo/types.h"
#include "sdk/plugin.h"

namespace LmUtils {

constexpr InterfaceID EXT_VOLUMETRIC = 0x0000002005072410ull;

// The core's volume operations.
class LumoVolume {
 public:
  // Writes the segment's result into rc.result (see above). The segment runs
  // from rc.rayOrigin to rc.hit.point along rc.unitDir.
  virtual void sampleVolume(LumoContext &rc) = 0;
  // The index of refraction of the medium.
  virtual float getIOR(LumoContext &rc) = 0;
  // The largest fraction of light one unit of distance lets through.
  virtual float getMaxTransmission(LumoContext &rc) = 0;

 protected:
  ~LumoVolume() = default;
};

// The volumetric interface of volume plug-ins: a PluginInterface that is at
// the same time the core's LumoVolume.
class VolumetricInterface : public PluginInterface, public LumoVolume {
 public:
  InterfaceID getInterfaceID() override { return EXT_VOLUMETRIC; }
  const char *getInterfaceName() override { return "EXT_VOLUMETRIC"; }
};

// The volumetric interface behind an interface pointer (a context's volume
// or a hit's volume), or null when it is none or not EXT_VOLUMETRIC.
VolumetricInterface *asVolume(PluginInterface *iface);

// The index of refraction of the hit object's volume, when it has one.
// Answers 1 and writes the IOR when the hit has a volume, else 0.
int getVolumeIOR(LumoContext &rc, float &ior);

// Puts the volume segment of the context's ray in front of its result (see
// above): the context's volume samples the segment ending at rc.hit.point.
// Nothing without a volume. The core calls it after shading a hit or the
// environment; shadow traces use volumeTransmission.
void applyVolume(LumoContext &rc);
// The transmission of the context's volume over the segment from
// rc.rayOrigin to `end` ((1, 1, 1) without a volume). Leaves rc.result as
// it found it.
Color volumeTransmission(LumoContext &rc, const Vector &end);

}  // namespace LmUtils
