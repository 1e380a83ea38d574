// The host materials' side of the plug-in's materials: a host material that
// carries a LumoForRhinoMaterial and the plug-in's id as its material plug-in
// id belongs to the plug-in, and its own display values (colours, shine,
// textures, renderer-library text) approximate the renderer material so that
// the host's viewports show something like it.
#pragma once
#include <memory>

#include "core/material.h"
#include "rhino/sdk.h"

namespace LumoForRhino {

// Sets the host material's look from the renderer material, by kind:
//   single BRDF      reset, name and id, the look of its layer (its answer)
//   layered          reset, name and id, the look of every layer in order
//   bump             the base material's look, a bump texture of its bitmap,
//                    name and id (the inner answer)
//   two-sided, linked               reset, name and id
//   two-sided (second kind)         the first inner material's look, name and id
//   environment override, displaced, alpha contribution, angle blend, toon:
//                    the base material's look, name and id (the inner answer)
//   object exclusion reset, the base material's look, name and id
//   reference        the look and name of the scene material it refers to
//   multi, instance  nothing (false)
// Reset: no textures, shine and transparency 0, diffuse, emission and
// reflection white, specular black, no renderer-library text. Name and id:
// the renderer-library text is the material's name, the material plug-in id
// the plug-in's. Layer looks: diffuse (its bitmap as a decal bitmap texture,
// then as light), light (diffuse and emission = the layer colour), Blinn and
// Phong (shine = the maximum times the mean of the two glossiness values),
// mirror (maximum shine), glass (nothing); any other layer answers false.
// Nested materials and references are followed at most kMaxHostMaterialDepth
// deep, so a loop ends (false). False for an empty material.
bool UpdateHostMaterial(const std::shared_ptr<TavLumoCore::BaseMaterial>& material, ON_Material& hostMaterial);
constexpr int kMaxHostMaterialDepth = 32;

// UpdateHostMaterial with the material of the host material's
// LumoForRhinoMaterial; false when it carries none or one without material.
bool UpdateHostMaterialFromUserData(ON_Material& hostMaterial);

// True when the scene material table is not empty.
bool HasSceneMaterials();

// True when the host material carries material user data, its entry in the
// active document's material table carries a LumoForRhinoMaterial with a
// material, and every selected object (normal or locked) takes its material
// from its layer or itself and that material carries a renderer material of
// the same name (case ignored). True with nothing selected; false as soon as
// an object takes its material from a parent.
bool IsMaterialSharedBySelection(const ON_Material& hostMaterial);

// The host's material dialogs (windowed host; all three answer false without
// the toolkit).
//
// OnAssignMaterial: the name chooser over the host window ("None" first,
// then the scene materials' names, the host material's renderer material
// selected). A chosen name links a new LumoForRhinoMaterial holding that
// scene material in place of the old one and sets the host material's look
// and plug-in id (a look that cannot be set is reported in a host message
// box, and the answer stays true); "None" drops the link and resets the
// host material to the host's default material. False when the user
// cancelled, or, after the message "No Lumo scene materials to choose
// from", when the table is empty.
bool OnAssignMaterial(ON_Material& hostMaterial);
// EditMaterial: with the material editor window and a host material that
// carries a renderer material: selects it in the editor, runs the host
// script "orvMatEd" and sets the plug-in id; true. Otherwise false.
bool EditMaterial(ON_Material& hostMaterial);
// CreateDefaultMaterial: with the material editor window, the old link is
// dropped and the editor makes a new scene material from "DefaultMaterial"
// (a unique name); the host material is linked to it, its look set, the
// host script "orvMatEd" run and the material selected in the editor. False
// without the editor or when it made no material.
bool CreateDefaultMaterial(ON_Material& hostMaterial);

}  // namespace LumoForRhino
