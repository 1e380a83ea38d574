// OrvaneOptionsBase: the stored option groups (the render options and the
// renderer's parameter records inside them) are stored objects that can also
// go back to their defaults.
#pragma once
#include "core/serializable.h"

namespace TavLumoCore {

class OrvaneOptionsBase : public OrvaneSerializable {
 public:
  ~OrvaneOptionsBase() override = default;
  // Every value back to the group's defaults.
  virtual void reset() = 0;
};

}  // namespace TavLumoCore
