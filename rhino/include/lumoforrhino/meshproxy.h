// The render meshes of a document as a mesh proxy file (.lmmesh), one merged
// mesh per layer: the layer meshes are collected from the host, and
// LmMeshInterface, the writer's mesh source, turns each of them into two
// voxels, the full geometry and a reduced preview.
//
// Geometry voxel of a layer mesh (V vertices, F triangles), channels in order:
//   id 0    vertices,  12 x V, dependent 1, flags 1
//   id 4    normals,   12 x V, dependent 0, flags 1
//   id 1    faces,     12 x F, dependent 0, flags 2
//   id 6    face info, 12 x F, dependent 1, flags 8: 0, id << 16, id per
//           triangle (all 0 without face material ids)
//   id 5000 the name,  1 x (length + 1), dependent 0xFFFF, flags 4: the
//           layer's name in UTF-8 and a zero
// Preview voxel: id 0 three vertices per picked triangle (12 x 3P) and id 1
// the triangles 3k, 3k+1, 3k+2 (12 x P). F at most 1000 keeps every
// triangle; above that about F / 10^(log10(F) x 0.333333) are picked evenly.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/meshdata.h"
#include "rhino/sdk.h"
#include "sdk/meshfile.h"

namespace LumoForRhino {

using LayerMeshList = std::vector<std::shared_ptr<TavLumoCore::LumoMeshData>>;

class LmMeshInterface final : public LmUtils::MeshInterface {
 public:
  struct VoxelEntry {
    std::shared_ptr<LmUtils::MeshVoxel> voxel;
    uint32_t flags = 0;  // 1 geometry, 2 preview
  };

  LmMeshInterface() = default;
  ~LmMeshInterface() = default;
  LmMeshInterface(const LmMeshInterface&) = delete;
  LmMeshInterface& operator=(const LmMeshInterface&) = delete;

  int getNumFrames() override { return 1; }
  void setCurrentFrame(float) override {}
  int getNumVoxels() override { return static_cast<int>(voxels.size()); }
  // The box of the voxel's layer mesh (box index / 2); the empty box for an
  // index outside the list.
  LmUtils::MeshBox getVoxelBBox(int index) override;
  // 0 for an index outside the list.
  uint32_t getVoxelFlags(int index) override;
  // The entry's voxel (the entries keep owning it); null for an index
  // outside the list, leaving *memUsage alone.
  LmUtils::MeshVoxel* getVoxel(int index, uint64_t* memUsage = nullptr) override;
  // Frees nothing; reports the voxel's size.
  void releaseVoxel(LmUtils::MeshVoxel* voxel, uint64_t* memFreed = nullptr) override;

  // Appends the geometry voxel (flags 1) and the mesh's box.
  bool buildVoxelFromMesh(const TavLumoCore::LumoMeshData& mesh);
  // Appends the preview voxel (flags 2); no box.
  bool buildPreviewVoxel(const TavLumoCore::LumoMeshData& mesh);

  std::vector<VoxelEntry> voxels;
  std::vector<LmUtils::MeshBox> boxes;
};

// How many triangles of F the preview keeps, and whether triangle j is one
// of them (products in 64 bits, so layers of any size pick evenly).
int64_t PreviewTriangleTarget(int64_t faceCount);
bool IsPreviewTrianglePicked(int64_t j, int64_t target, int64_t faceCount);

// A layer mesh: "vertices", "faces" and "normals", named by the layer name
// in UTF-8.
std::shared_ptr<TavLumoCore::LumoMeshData> NewLayerMesh(const ON_wString& layerName);
// Appends the mesh's triangles (quads split), vertices and normals (computed
// when missing); a mesh without faces, vertices or normals, or with fewer
// normals than vertices, adds nothing.
void AppendRenderMesh(ON_Mesh mesh, TavLumoCore::LumoMeshData& layerMesh);
// The layer's mesh from the render meshes of its normal and locked active
// objects; appended to the list when it has a face.
void CollectLayerMesh(CRhinoDoc& doc, int layerIndex, LayerMeshList& list);
// Whether the host gives any render mesh for the document's normal or locked
// active objects.
bool HasRenderMeshes(CRhinoDoc& doc);
// For each layer mesh in order its geometry voxel, then its preview voxel.
bool AddLayerMeshVoxels(const LayerMeshList& list, LmMeshInterface& source);

}  // namespace LumoForRhino
