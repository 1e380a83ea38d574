// The sky texture (texture kind 12, renderer type "TexSky"): a physical sky
// derived from a linked sun light. Every new sky links the process-wide
// default sun (getDefaultSun, core/light.h) and has its own id, a GUID text
// by which the render bridge makes one renderer sky per id.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/animated.h"
#include "core/light.h"
#include "core/texture.h"
#include "lumo/types.h"

namespace TavLumoCore {

// Stored form 3.0: has-sun byte; the sun's payload (no kind id) when it is 1;
// upVector; shadowBias, turbidity, waterVapour, intensityMultiplier,
// sizeMultiplier, photonRadius, photonEmitDistance, ozone; photonSubdivs,
// causticSubdivs, shadowSubdivs; shadows; overrideSun; id; sunTransform
// payload; the default sun's payload; uses-default byte (1 when the linked
// sun is the default sun object itself; a sun of the sky's own is 0 even when
// it carries the default sun's id). Versions 1.0 and 2.0 are read too.
//
// Reading links the default sun again when the uses-default byte is 1, and
// only then do the default sun's stored settings (everything but its id and
// name) become the process-wide default sun's settings; a sky that links
// another sun leaves the default sun untouched. A read that fails changes the
// default sun in no case.
class SkyTexture : public BaseTexture {
 public:
  static constexpr int kKind = TextureKind::Sky;
  // Links the default sun and takes a new id.
  SkyTexture();
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  // The defaults, the default sun linked and a new id.
  void resetDefaults() override;
  int getKind() const override { return kKind; }
  // A copy whose sun is the sun's own clone and whose id is new, so the clone
  // is another sky for the render bridge. (Copy construction and assignment
  // keep the id and share the sun.)
  std::shared_ptr<BaseTexture> clone() const override;
  // Ids equal without case; suns equal by the sun's isEqual (or both empty);
  // upVector, the twelve values, overrideSun and sunTransform exactly equal.
  bool isEqual(const std::shared_ptr<BaseTexture> &other) const override;

  std::shared_ptr<SunLight> sun;               // the linked sun; may be empty
  AnimatedTransform sunTransform;              // stored, copied and compared only
  LmUtils::Vector upVector{0.0f, 0.0f, 1.0f};  // stored, copied and compared only
  // With overrideSun set, the exported sun takes these twelve values in place
  // of the linked sun's (the renderer parameter each feeds is noted).
  float shadowBias = 0.0f;            // shadowBias
  float turbidity = 3.0f;             // turbidity
  float waterVapour = 2.0f;           // water_vapour
  float intensityMultiplier = 1.0f;   // intensity_multiplier
  float sizeMultiplier = 1.0f;        // size_multiplier
  float photonRadius = 50.0f;         // photon_radius
  float photonEmitDistance = 150.0f;  // photon_emit_distance
  float ozone = 0.35f;                // ozone
  int32_t photonSubdivs = 500;        // photonSubdivs
  int32_t causticSubdivs = 1000;      // causticSubdivs
  int32_t shadowSubdivs = 8;          // shadow_subdivs
  bool shadows = true;                // shadows
  bool overrideSun = false;
  std::wstring id;  // GUID text
};

}  // namespace TavLumoCore
