// A fog volume of a scene; the render bridge makes a "VolumeFog" plug-in from
// it ("color", "color_mult", "ior"). Held by value.
#pragma once
#include <string>

#include "core/serializable.h"
#include "lumo/types.h"

namespace TavLumoCore {

// Stored form 1.0: ior; colorMult; color; name. Reading resets first.
class VolumeFog : public OrvaneSerializable {
 public:
  VolumeFog() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  virtual void resetDefaults();

  float ior = 1.55f;                       // ior
  float colorMult = 1.0f;                  // color_mult
  LmUtils::Color color{1.0f, 1.0f, 1.0f};  // color
  std::wstring name;
};

}  // namespace TavLumoCore
