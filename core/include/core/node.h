// A placed object of a scene: which geometry (by name), with which scene
// material (by name), where. The render bridge makes a "Node" plug-in from it
// ("geometry", "material", "transform"). Held by value.
#pragma once
#include <string>

#include "core/serializable.h"
#include "lumo/types.h"

namespace TavLumoCore {

// Stored form 1.0: name; geometry; material; transform (48 bytes). Reading
// resets first, so a refused version leaves the defaults.
class Node : public OrvaneSerializable {
 public:
  Node() = default;
  bool Serialize(QuickArchive &archive) const override;
  bool Deserialize(QuickArchive &archive) override;
  virtual void resetDefaults();

  std::wstring name;
  std::wstring geometry;  // name of the geometry object the node places
  std::wstring material;  // name of the node's scene material
  LmUtils::Transform transform;
};

}  // namespace TavLumoCore
