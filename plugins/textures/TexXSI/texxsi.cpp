// lumo_TexXSI ("XSITex"): textures after the shading nodes of another 3D
// package: cell, colour mix, rock, surface incidence, scalar to colour,
// wood, gradient, bitmap, layered, scalar math, linear remap and falloff.
#include "texxsi.h"

namespace TexXSI {

namespace {

PluginDescList gDescs;

// The types in registration order; each goes to the head of the list, so
// the library enumerates them from the last to the first.
struct Registration {
  Registration() {
    addCellType(gDescs);
    addColorMixType(gDescs);
    addRockType(gDescs);
    addIncidenceTypes(gDescs);
    addWoodType(gDescs);
    addGradientType(gDescs);
    addBitmapType(gDescs);
    addLayeredType(gDescs);
    addScalarMathType(gDescs);
    addInterpLinearType(gDescs);
    addFalloffType(gDescs);
  }
} gRegistration;

LibDesc gLib("XSITex", "Softimage XSI - specific shaders", gDescs);

}  // namespace

}  // namespace TexXSI

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &TexXSI::gLib; }
