// Type names that more than one plug-in library registers.
//
// The look-ups by name (the core's plug-in host and the plug-in manager)
// answer such a name with its owner's type wherever the libraries were
// loaded; the other types of the name stay reachable by their ids.
#pragma once
#include <cstring>

#include "sdk/pluginids.h"

namespace LmUtils {

// The type id that keeps a shared type name, or 0 when the name has no fixed
// owner (the most recent registration then answers it). "TexFalloff" stays
// the falloff library's type; the host-style falloff of the same name is
// reached by its id.
inline PluginID typeNameOwner(const char *name) {
  return name && std::strcmp(name, "TexFalloff") == 0 ? 200701111006ull : 0;
}

}  // namespace LmUtils
