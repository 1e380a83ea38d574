// The render meshes of a document as a mesh proxy file: layer meshes and
// their voxels.
#include "lumoforrhino/meshproxy.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/textutils.h"
#include "lumoforrhino/textutils.h"

namespace LumoForRhino {

using LmUtils::MeshBox;
using LmUtils::MeshChannel;
using LmUtils::MeshVoxel;
using LmUtils::Vector;
using TavLumoCore::LumoMeshData;

namespace {

// A voxel whose channel array and data the entry owns.
std::shared_ptr<MeshVoxel> NewVoxel(int index, int numChannels) {
  // The shared pointer takes the voxel over before the channel array is allocated, so the
  // exception below, or one thrown later while a channel is filled, still releases everything
  // through the deleter.
  auto* voxel = new MeshVoxel();
  voxel->init();
  voxel->index = index;
  std::shared_ptr<MeshVoxel> owned(voxel, [](MeshVoxel* v) {
    v->freeData();
    delete v;
  });
  // Zeroed memory leaves the channels that aren't set up yet in an empty state, in case the voxel
  // is freed half built.
  voxel->channels = static_cast<MeshChannel*>(std::calloc(static_cast<size_t>(numChannels), sizeof(MeshChannel)));
  if (!voxel->channels) throw std::bad_alloc();
  voxel->numChannels = numChannels;
  return owned;
}

// Sets a channel's fields and allocates its data block.
void *InitChannel(MeshChannel& channel, uint32_t elementSize, uint32_t count, uint16_t id, uint16_t dependent,
                  uint32_t flags) {
  if (!channel.init(elementSize, count, id, dependent, flags, 1)) throw std::bad_alloc();
  return channel.data;
}

uint32_t Count32(int64_t n) { return static_cast<uint32_t>(n); }

}  // namespace

// ---------------------------------------------------------------------------
// The mesh source

MeshBox LmMeshInterface::getVoxelBBox(int index) {
  if (index < 0) return MeshBox();
  // Each mesh adds two voxels, geometry and then preview, but only one box. Voxels 2 and 3 both
  // belong to the second mesh and give box 1.
  const size_t box = static_cast<size_t>(index) / 2;
  return box < boxes.size() ? boxes[box] : MeshBox();
}

uint32_t LmMeshInterface::getVoxelFlags(int index) {
  // An index out of range yields 0 and not an error.
  return index >= 0 && static_cast<size_t>(index) < voxels.size() ? voxels[static_cast<size_t>(index)].flags : 0;
}

MeshVoxel* LmMeshInterface::getVoxel(int index, uint64_t* memUsage) {
  if (index < 0 || static_cast<size_t>(index) >= voxels.size()) return nullptr;
  // The list keeps ownership; the caller gets a plain pointer. For a bad index memUsage is left
  // untouched.
  MeshVoxel* voxel = voxels[static_cast<size_t>(index)].voxel.get();
  if (memUsage && voxel) *memUsage = voxel->getMemUsage();
  return voxel;
}

// Only reports the size. The voxel stays in the list and can be fetched again with getVoxel.
void LmMeshInterface::releaseVoxel(MeshVoxel* voxel, uint64_t* memFreed) {
  if (memFreed && voxel) *memFreed = voxel->getMemUsage();
}

bool LmMeshInterface::buildVoxelFromMesh(const LumoMeshData& mesh) {
  const int64_t V = mesh.vertices ? mesh.vertices->count() : 0;
  const int64_t F = mesh.faces ? mesh.faces->count() / 3 : 0;
  const Vector* points = mesh.vertices ? mesh.vertices->getElements() : nullptr;
  const Vector* normals = mesh.normals ? mesh.normals->getElements() : nullptr;
  const int64_t N = mesh.normals ? mesh.normals->count() : 0;
  const int* faces = mesh.faces ? mesh.faces->getElements() : nullptr;
  const int* mtlIds = mesh.face_mtlIDs ? mesh.face_mtlIDs->getElements() : nullptr;
  const int64_t M = mesh.face_mtlIDs ? mesh.face_mtlIDs->count() : 0;

  // The voxel's index is its position in the list, so it must be taken before the push_back at the
  // end.
  std::shared_ptr<MeshVoxel> voxel = NewVoxel(static_cast<int>(voxels.size()), 5);
  MeshChannel* ch = voxel->channels;
  MeshBox box;
  // An element takes 12 bytes, three 4-byte floats for a point or normal and three 4-byte integers
  // for a face.
  auto* vout = static_cast<Vector*>(InitChannel(ch[0], 12, Count32(V), LmUtils::MESH_CHANNEL_VERTICES, 1, 1));
  auto* nout = static_cast<Vector*>(InitChannel(ch[1], 12, Count32(V), LmUtils::MESH_CHANNEL_NORMALS, 0, 1));
  for (int64_t j = 0; j < V; ++j) {
    vout[j] = points[j];
    // The normal channel is as long as the vertex channel, so missing normals are filled with zero
    // vectors instead of being read past the end.
    nout[j] = j < N ? normals[j] : Vector(0.0f, 0.0f, 0.0f);
    box.pmin = LmUtils::componentMin(box.pmin, points[j]);
    box.pmax = LmUtils::componentMax(box.pmax, points[j]);
  }
  auto* fout = static_cast<int32_t*>(InitChannel(ch[2], 12, Count32(F), LmUtils::MESH_CHANNEL_FACES, 0, 2));
  auto* iout = static_cast<uint32_t*>(InitChannel(ch[3], 12, Count32(F), LmUtils::MESH_CHANNEL_FACE_INFO, 1, 8));
  for (int64_t f = 0; f < F; ++f) {
    for (int k = 0; k < 3; ++k) fout[3 * f + k] = faces[3 * f + k];
    // Faces without a material id, because the list is missing or too short, get id 0.
    const uint32_t id = mtlIds && f < M ? static_cast<uint32_t>(mtlIds[f]) : 0u;
    iout[3 * f] = 0;
    // The id is stored twice, in the upper half of this word and plainly in the next. Id 3 gives
    // 196608 here and 3 there. Only the low 16 bits of an id survive the shift.
    iout[3 * f + 1] = id << 16;
    iout[3 * f + 2] = id;
  }
  const std::string& name = mesh.name;
  // The size includes the terminating zero, which the memcpy below copies too, so an empty name
  // still has one byte.
  auto* name_out = static_cast<char*>(InitChannel(ch[4], 1, Count32(static_cast<int64_t>(name.size()) + 1),
                                                  LmUtils::MESH_CHANNEL_NAME, LmUtils::kMeshNoDependentChannel, 4));
  std::memcpy(name_out, name.c_str(), name.size() + 1);

  voxels.push_back({voxel, LmUtils::MESH_VOXEL_GEOMETRY});
  boxes.push_back(box);
  return true;
}

// Thins large meshes by roughly the cube root of their face count, and keeps up to 1000 faces as
// they are. For 10000 faces the divisor is 21.54, cut to 21, which gives 476 triangles. The step
// at the limit is sharp: 1001 faces give a divisor of 10 and only 100 triangles.
int64_t PreviewTriangleTarget(int64_t faceCount) {
  if (faceCount <= 0) return 0;
  const double decades = std::log10(static_cast<double>(faceCount));
  if (decades <= 3.0) return faceCount;
  const int64_t d = static_cast<int64_t>(std::pow(10.0, decades * 0.333333));
  return d > 0 ? faceCount / d : faceCount;
}

bool IsPreviewTrianglePicked(int64_t j, int64_t target, int64_t faceCount) {
  if (faceCount <= 0) return false;
  // Picks a face when the running share j * target / faceCount passes a whole number, which
  // spreads the picks evenly. With 10 faces and a target of 3, faces 3, 6 and 9 are picked. For a
  // target no larger than faceCount this gives exactly target picks.
  return (j * target) / faceCount != (j * target + target) / faceCount;
}

bool LmMeshInterface::buildPreviewVoxel(const LumoMeshData& mesh) {
  const int64_t F = mesh.faces ? mesh.faces->count() / 3 : 0;
  const int64_t V = mesh.vertices ? mesh.vertices->count() : 0;
  const int64_t T = PreviewTriangleTarget(F);
  const int* faces = mesh.faces ? mesh.faces->getElements() : nullptr;
  const Vector* points = mesh.vertices ? mesh.vertices->getElements() : nullptr;

  std::vector<Vector> picked;
  picked.reserve(static_cast<size_t>(3 * T));
  int64_t count = 0;
  for (int64_t j = 0; j < F && count < T; ++j) {
    if (!IsPreviewTrianglePicked(j, T, F)) continue;
    for (int k = 0; k < 3; ++k) {
      const int64_t v = faces[3 * j + k];
      // A face index outside the vertex list is replaced by the origin instead of being read.
      picked.push_back(v >= 0 && v < V ? points[v] : Vector(0.0f, 0.0f, 0.0f));
    }
    ++count;
  }

  std::shared_ptr<MeshVoxel> voxel = NewVoxel(static_cast<int>(voxels.size()), 2);
  MeshChannel* ch = voxel->channels;
  auto* vout =
      static_cast<Vector*>(InitChannel(ch[0], 12, Count32(3 * count), LmUtils::MESH_CHANNEL_VERTICES, 1, 1));
  if (!picked.empty()) std::memcpy(vout, picked.data(), picked.size() * sizeof(Vector));
  auto* fout = static_cast<int32_t*>(InitChannel(ch[1], 12, Count32(count), LmUtils::MESH_CHANNEL_FACES, 0, 2));
  // The picked corners were copied out one by one and share no vertices, so the faces simply count
  // up: 0 1 2, 3 4 5 and so on.
  for (int64_t k = 0; k < 3 * count; ++k) fout[k] = static_cast<int32_t>(k);
  // No box is stored here; getVoxelBBox uses the one that the geometry voxel of the same mesh
  // added.
  voxels.push_back({voxel, LmUtils::MESH_VOXEL_PREVIEW});
  return true;
}

// ---------------------------------------------------------------------------
// Layer meshes

std::shared_ptr<LumoMeshData> NewLayerMesh(const ON_wString& layerName) {
  auto mesh = std::make_shared<LumoMeshData>();
  mesh->createParams(false, false, false, true);
  mesh->name = TavLumoCore::wideToUtf8(fromONwString(layerName));
  return mesh;
}

// Takes the mesh by value, because splitting quads and computing normals change it, and the host's
// own mesh must stay as it is.
void AppendRenderMesh(ON_Mesh mesh, LumoMeshData& layerMesh) {
  if (mesh.QuadCount() > 0) mesh.ConvertQuadsToTriangles();
  if (!mesh.HasVertexNormals()) mesh.ComputeVertexNormals();
  const int V = mesh.VertexCount();
  const int N = mesh.m_N.Count();
  const int F = mesh.FaceCount();
  // Checked before anything is added, so an unusable mesh leaves the layer mesh unchanged. Each
  // vertex needs its normal, as the loop below reads both with one index.
  if (F < 1 || V < 1 || N < 1 || N < V) return;
  // Read before the new vertices are added. If the layer mesh already has 100, a face 0 1 2
  // becomes 100 101 102.
  const int base = layerMesh.getNumVertices();
  for (int f = 0; f < F; ++f) {
    const ON_MeshFace& face = mesh.m_F[f];
    // Three corners are enough, as the quads were split above.
    layerMesh.addFace(face.vi[0] + base, face.vi[1] + base, face.vi[2] + base);
  }
  for (int j = 0; j < V; ++j) {
    const ON_3fPoint& p = mesh.m_V[j];
    const ON_3fVector& n = mesh.m_N[j];
    layerMesh.addVertex(Vector(p.x, p.y, p.z));
    layerMesh.addNormal(Vector(n.x, n.y, n.z));
  }
}

namespace {
// The render meshes of one object (made when missing).
void RenderMeshesOf(const CRhinoObject* object, ON_SimpleArray<const ON_Mesh*>& meshes) {
  ON_SimpleArray<const CRhinoObject*> objects;
  objects.Append(object);
  RhinoGetRenderMeshes(objects, meshes, true, false);
}
}  // namespace

void CollectLayerMesh(CRhinoDoc& doc, int layerIndex, LayerMeshList& list) {
  std::shared_ptr<LumoMeshData> layerMesh = NewLayerMesh(doc.m_layer_table[layerIndex].LayerName());
  CRhinoObjectIterator it(doc, CRhinoObjectIterator::normal_or_locked_objects, CRhinoObjectIterator::active_objects);
  // Restricts the walk to this layer; hidden and deleted objects are already left out by the
  // iterator's filters.
  it.SetLayerIndexFilter(layerIndex);
  for (CRhinoObject* object = it.First(); object; object = it.Next()) {
    ON_SimpleArray<const ON_Mesh*> meshes;
    RenderMeshesOf(object, meshes);
    for (int i = 0; i < meshes.Count(); ++i)
      if (meshes[i]) AppendRenderMesh(*meshes[i], *layerMesh);
  }
  // A layer without triangles is dropped, so the list can be shorter than the layer table and its
  // positions are not layer indexes.
  if (layerMesh->faces && layerMesh->faces->count() > 0) list.push_back(layerMesh);
}

bool HasRenderMeshes(CRhinoDoc& doc) {
  ON_SimpleArray<const CRhinoObject*> objects;
  CRhinoObjectIterator it(doc, CRhinoObjectIterator::normal_or_locked_objects, CRhinoObjectIterator::active_objects);
  for (CRhinoObject* object = it.First(); object; object = it.Next()) objects.Append(object);
  ON_SimpleArray<const ON_Mesh*> meshes;
  // Uses the same object filters and mesh call as CollectLayerMesh, but for all layers at once.
  // Missing meshes are made on the way, so the question can take long on a large document.
  return RhinoGetRenderMeshes(objects, meshes, true, false) != 0;
}

bool AddLayerMeshVoxels(const LayerMeshList& list, LmMeshInterface& source) {
  for (const auto& mesh : list) {
    // Geometry first, then preview, for each mesh in turn: getVoxelBBox halves the voxel index and
    // relies on this pairing.
    source.buildVoxelFromMesh(*mesh);
    source.buildPreviewVoxel(*mesh);
  }
  return true;
}

}  // namespace LumoForRhino
