// The live render options of the plug-in: one instance from load to unload,
// whose AllOptions every render, the options window and the frame-buffer
// stamp use. Its storage in the host document is added with the document
// data.
#pragma once
#include <memory>

#include "core/alloptions.h"

namespace LumoForRhino {

class LumoForRhinoOptions {
 public:
  // New options with the option model's defaults.
  LumoForRhinoOptions() : m_options(std::make_shared<TavLumoCore::AllOptions>()) {}
  LumoForRhinoOptions(const LumoForRhinoOptions&) = delete;
  LumoForRhinoOptions& operator=(const LumoForRhinoOptions&) = delete;
  virtual ~LumoForRhinoOptions() = default;

  TavLumoCore::AllOptions& GetOptions() const { return *m_options; }

  std::shared_ptr<TavLumoCore::AllOptions> m_options;
};

}  // namespace LumoForRhino
