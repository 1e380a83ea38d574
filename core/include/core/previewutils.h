// Helpers of the preview renderers: copying a generated preview mesh into
// mesh lists, the preview sphere's map channel, and the walk that points the
// explicit-channel mappings of a material or texture tree at the map channel
// the preview meshes carry (channel 1).
#pragma once
#include <memory>
#include <vector>

#include "lumo/types.h"
#include "sdk/meshpreview.h"

namespace TavLumoCore {

class BaseMaterial;
class BaseTexture;

// The vertex list gets the mesh's positions, the face list three vertex
// indices per face (the corners of each face record), the normal list one
// normal per vertex (a vertex without a generated normal gets (0, 0, 0)).
// The three lists are replaced.
void fillMeshData(const LmUtils::PreviewMesh &mesh, std::vector<LmUtils::Vector> &vertices,
                  std::vector<int> &faces, std::vector<LmUtils::Vector> &normals);

// The channel gets one entry per normal: (asin(n.x) / pi + 0.5,
// asin(n.z) / pi + 0.5, 0), so the preview sphere, seen along +y with +z up,
// is mapped once across its visible half. Components outside [-1, 1] count
// as -1 or 1.
void makeSphericalUVs(const std::vector<LmUtils::Vector> &normals, std::vector<LmUtils::Vector> &channel);

// Gives every explicit-channel mapping (GenChannelUVW) of the texture tree the
// map channel `channel`, when `onlyIf` is negative or equals its current
// channel. Visits: bitmap, UVW, cloth and bulge textures their own mapping;
// noise, checker and grid textures both sub-textures, then their own mapping;
// invert its sub-texture; blend its first, then its second texture; Fresnel,
// colour, ramp and sky textures nothing. Empty slots are skipped.
void setTextureMapChannel(const std::shared_ptr<BaseTexture> &texture, int channel, int onlyIf);

// The same for a material tree, through setTextureMapChannel. Visits by kind:
// layered BRDF every layer's texture slots (diffuse, mirror and light two;
// Blinn and Phong four; glass five); bump, displaced and alpha-contribution
// their base material, then their own texture; linked, environment-override
// and object-exclusion their base material; angle blend its first, then its
// second material; every other kind nothing. A material is visited once per
// call, so a graph that contains itself ends; the walk stops at the depth the
// material tree queries stop at.
void setMaterialMapChannel(const std::shared_ptr<BaseMaterial> &material, int channel, int onlyIf);

}  // namespace TavLumoCore
