// Reading list parameters at frame begin: how many elements a list has and
// the colour texture an element names.
#pragma once
#include <cstring>

#include "lumo/params.h"

namespace LmUtils {

// A list parameter's element count at a time: a single value is a list of
// one, a missing parameter has none.
inline int listElementCount(LumoPluginParameter *p, double time) {
  if (!p) return 0;
  const int n = p->getCount(time);
  return n < 0 ? 1 : n;
}

// The colour-texture interface of a list element's plug-in, or null (a UVW
// generator answers the same id under another name and is no colour).
inline TextureInterface *listElementTexture(PluginBase *p) {
  PluginInterface *i = p ? p->getInterface(EXT_TEXTURE) : nullptr;
  const char *name = i ? i->getInterfaceName() : nullptr;
  return name && std::strcmp(name, "EXT_TEXTURE") == 0 ? static_cast<TextureInterface *>(i) : nullptr;
}

}  // namespace LmUtils
