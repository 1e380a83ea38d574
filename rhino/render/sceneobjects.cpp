// Host render meshes into the renderer's mesh data, and the special objects.
#include <memory>
#include <string>

#include "core/geometry.h"
#include "core/plugman.h"
#include "core/textutils.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/render.h"

namespace LumoForRhino {

namespace {

// Every placed instance of a block gets its own mesh name: the definition
// object's identifier followed by the next value of this counter.
int g_instanceMeshCounter = 0;

// A map channel of `channel` holding (u, v, 0) per vertex over the mesh's
// faces.
std::shared_ptr<TavLumoCore::GeomMapChannel> MakeChannel(int channel, const ON_SimpleArray<ON_3fPoint> *uvw,
                                                         const ON_SimpleArray<ON_2fPoint> *uv,
                                                         const TavLumoCore::LumoMeshData &data) {
  // One of uvw and uv has to be given, as uv is read unchecked when uvw is null. A third
  // coordinate in uvw is dropped.
  auto map = std::make_shared<TavLumoCore::GeomMapChannel>(channel, nullptr, nullptr);
  const int count = uvw ? uvw->Count() : uv->Count();
  for (int i = 0; i < count; ++i) {
    const float u = uvw ? (*uvw)[i].x : (*uv)[i].x;
    const float v = uvw ? (*uvw)[i].y : (*uv)[i].y;
    map->tverts->addElement(LmUtils::Vector(u, v, 0.0f));
  }
  // The channel reuses the mesh's vertex indices, so the faces must already be in data and the
  // coordinates must stand in vertex order, one per vertex.
  const int faceValues = data.faces->count();
  for (int i = 0; i < faceValues; ++i) map->faces->addElement(data.faces->element(i));
  return map;
}

}  // namespace

// Converts one host render mesh and hands it back through out, which is set only at the very end.
// A light object returns true with out untouched, so true alone does not mean there is a mesh.
bool exportMesh(const CRhinoObject *object, const ON_Mesh *mesh, std::shared_ptr<TavLumoCore::LumoMeshData> &out) {
  if (!object || !mesh) return false;
  if (object->ObjectType() == ON::light_object) return true;

  // Splitting quads, computing normals and caching texture coordinates all change the mesh, so
  // they are done on a copy.
  ON_Mesh copy(*mesh);
  copy.ConvertQuadsToTriangles();
  if (copy.m_N.Count() == 0) copy.ComputeVertexNormals();
  const int V = copy.VertexCount(), N = copy.m_N.Count(), F = copy.FaceCount();
  // The vertex loop below reads m_N with the vertex index; 8 vertices with 6 normals would run
  // past the end.
  if (F < 1 || V < 1 || N < 1 || N < V) return false;

  const ON_MappingRef *mappings = object->Attributes().m_rendering_attributes.MappingRef(LumoForRhinoPlugInId());
  const bool ownCoordinates = copy.HasTextureCoordinates();
  const bool withChannels = ownCoordinates || mappings;

  auto data = std::make_shared<TavLumoCore::LumoMeshData>();
  data->createParams(withChannels, false, false, true);
  for (int i = 0; i < F; ++i) data->addFace(copy.m_F[i].vi[0], copy.m_F[i].vi[1], copy.m_F[i].vi[2]);
  for (int i = 0; i < V; ++i) {
    data->addVertex(LmUtils::Vector(copy.m_V[i].x, copy.m_V[i].y, copy.m_V[i].z));
    data->addNormal(LmUtils::Vector(copy.m_N[i].x, copy.m_N[i].y, copy.m_N[i].z));
  }

  if (withChannels) {
    bool hasChannel1 = false;
    // An object without a document uses the active one. With neither, the mappings are skipped and
    // only the mesh's own coordinates can fill a channel.
    CRhinoDoc *doc = object->Document() ? object->Document() : RhinoApp().ActiveDoc();
    if (mappings && doc) {
      for (int i = 0; i < mappings->m_mapping_channels.Count(); ++i) {
        const ON_MappingChannel &channel = mappings->m_mapping_channels[i];
        ON_TextureMapping mapping;
        if (!doc->m_texture_mapping_table.GetTextureMapping(channel.m_mapping_id, mapping)) continue;
        const ON_TextureCoordinates *coordinates = copy.SetCachedTextureCoordinates(mapping, &channel.m_object_xform);
        // MakeChannel indexes the coordinates by mesh vertex, so a set of another size cannot be
        // used and its channel is left out.
        if (!coordinates || coordinates->m_T.Count() != V) continue;
        data->map_channels->addChannel(MakeChannel(channel.m_mapping_channel_id, &coordinates->m_T, nullptr, *data));
        if (channel.m_mapping_channel_id == 1) hasChannel1 = true;
      }
    }
    // A mapping on channel 1 takes precedence over the mesh's own coordinates. With mappings on
    // channels 2 and 3 only, the own coordinates are added as channel 1.
    if (!hasChannel1 && ownCoordinates) data->map_channels->addChannel(MakeChannel(1, nullptr, &copy.m_T, *data));
  }

  ON_String id;
  ON_UuidToString(object->ModelObjectId(), id);
  data->name = id.Array();
  if (object->IsInstanceDefinitionGeometry()) data->name += std::to_string(++g_instanceMeshCounter);
  out = data;
  return true;
}

// Exports an infinite plane from the first triangle of the object's render mesh, which gives
// origin and normal; the mesh's extent is dropped. A sphere light object returns true without any
// export here, and an object with neither kind of user data returns false.
bool exportSpecialObject(const CRhinoObject *object, const std::wstring &geometryName) {
  if (!object) return false;
  if (!object->GetAttributeUserData(InfinitePlaneUserDataId()))
    return object->GetAttributeUserData(SphereLightObjectUserDataId()) != nullptr;

  ON_SimpleArray<const CRhinoObject *> objects;
  objects.Append(object);
  ON_SimpleArray<const ON_Mesh *> meshes;
  if (RhinoGetRenderMeshes(objects, meshes, true, false) != 1 || !meshes[0]) return false;

  ON_Mesh mesh(*meshes[0]);
  mesh.ConvertQuadsToTriangles();
  if (mesh.FaceCount() < 1) return false;
  const ON_MeshFace &face = mesh.m_F[0];
  // The corners are used as indices into m_V just below, so each is checked against the vertex
  // count first.
  for (int k = 0; k < 3; ++k)
    if (face.vi[k] < 0 || face.vi[k] >= mesh.VertexCount()) return false;
  ON_Plane plane;
  // Fails when the corners lie on one line and so define no plane. The normal follows their order:
  // (0,0,0), (1,0,0), (0,1,0) gives +z.
  if (!plane.CreateFromPoints(ON_3dPoint(mesh.m_V[face.vi[0]]), ON_3dPoint(mesh.m_V[face.vi[1]]),
                              ON_3dPoint(mesh.m_V[face.vi[2]])))
    return false;

  TavLumoCore::LumoPlugman *renderer = GetPlugInRenderer();
  if (!renderer) return false;
  auto geometry = std::make_shared<TavLumoCore::GeomInfinitePlane>();
  geometry->name = geometryName;
  geometry->origin = LmUtils::Vector(float(plane.origin.x), float(plane.origin.y), float(plane.origin.z));
  geometry->normal = LmUtils::Vector(float(plane.zaxis.x), float(plane.zaxis.y), float(plane.zaxis.z));
  return renderer->exportGeometry(geometry, false) != nullptr;
}

}  // namespace LumoForRhino
