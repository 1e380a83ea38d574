// What the plug-in's parts ask of the plug-in as a whole: its identifier and
// its renderer. The plug-in object sets the renderer when it loads and
// clears it when it unloads; tests set their own.
#pragma once
#include "rhino/opennurbs.h"

namespace TavLumoCore {
class LumoPlugman;
}

namespace LumoForRhino {

// The plug-in's identifier: the application identifier of every user data
// and document data the plug-in stores.
const ON_UUID& LumoForRhinoPlugInId();

// The plug-in's renderer, made at load; null when there is none (before load,
// after unload, or when it failed). Not owned here.
TavLumoCore::LumoPlugman* GetPlugInRenderer();
void SetPlugInRenderer(TavLumoCore::LumoPlugman* renderer);

}  // namespace LumoForRhino
