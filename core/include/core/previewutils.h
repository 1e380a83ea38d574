// Helpers of the preview renderers: copying a generated preview mesh into
// mesh lists, the preview sphere's map channel, and the walk that points the
// explicit-channel mappings of a texture tree at the map channel the preview
// meshes carry (channel 1).
#pragma once
#include <memory>
#include <vector>

#include "lumo/types.h"
#include "sdk/meshpreview.h"

namespace TavLumoCore {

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

}  // namespace TavLumoCore
