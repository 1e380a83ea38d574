// The plug-in's identifier and its renderer.
#include "lumoforrhino/plugin.h"

namespace LumoForRhino {

namespace {
TavLumoCore::LumoPlugman* g_renderer = nullptr;
}

const ON_UUID& LumoForRhinoPlugInId() {
  static const ON_UUID id = ON_UuidFromString("6F1C93D2-4A7B-4E58-9B2D-13C8E0A5F7B4");
  return id;
}

TavLumoCore::LumoPlugman* GetPlugInRenderer() { return g_renderer; }
void SetPlugInRenderer(TavLumoCore::LumoPlugman* renderer) { g_renderer = renderer; }

}  // namespace LumoForRhino
