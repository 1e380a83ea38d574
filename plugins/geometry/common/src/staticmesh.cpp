// GeomStaticMesh: its parameters, the mesh cache and its instances.
#include "geometry/staticmesh.h"

#include <cmath>

#include "lumo/params.h"

namespace LmUtils {

// Offers a mesh described by plug-in parameters both as a geometry source and as a provider of
// mesh data for a given time. Requests for mesh data go through a small cache keyed by time: a
// match is shared by counting references, a miss creates an entry from the current parameters.
// Each successful request has to be paired with one release, and the last release deletes the
// entry. Entries also receive the address of a frame counter that advances at every frame begin.
void GeomStaticMesh::addParams(LumoParameterListDesc &d) {
  d.addParam("vertices", kParamTypeVector, kParamList);
  d.addParam("faces", kParamTypeInt, kParamList);
  d.addParam("normals", kParamTypeVector, kParamList);
  d.addParam("faceNormals", kParamTypeInt, kParamList);
  d.addParam("map_channels", kParamTypeList, kParamList,
             "A list of mapping channels; each channel itself is a list of 3 elements - the channel index, the "
             "channel vertices and the channel faces.");
  d.addParam("face_mtlIDs", kParamTypeInt, kParamList, "Material IDs for each face");
  d.addParam("smooth_derivs", kParamTypeList, kParamList,
             "A list of mapping channels with smooth derivs; this can also be a single boolean value to specify "
             "whether all channels are smooth.");
  d.addParam("weld_threshold", kParamTypeFloat, kParamSingle,
             "If this parameter is present, the vertices of the mesh which are within the given threshold of one "
             "another will be welded");
  d.addParamPlugin("reference_mesh", EXT_STATIC_GEOM_SOURCE_ID, kParamSingle,
                   "The reference mesh which is used to calculate the uvw coordinates when a 3d placement is used.");
  d.addParamTransform("reference_transform", Transform::identity(), kParamSingle, "The transform of the reference mesh.");
}

PluginInterface *GeomStaticMesh::getInterface(InterfaceID id) {
  // Each cast selects the base class that the id stands for. With several bases their addresses
  // can differ, so returning this without the cast could hand out the wrong one.
  if (sameInterfaceID(id, EXT_MESH_INFO)) return static_cast<MeshInfoInterface *>(this);
  if (sameInterfaceID(id, EXT_STATIC_GEOM_SOURCE_ID)) return static_cast<StaticGeomSourceInterface *>(this);
  return LumoPlugin::getInterface(id);
}

void GeomStaticMesh::frameBegin(LumoRenderer *renderer) {
  LumoPlugin::frameBegin(renderer);
  ++frameStamp;
}

LumoStaticGeometry *GeomStaticMesh::newInstance(MaterialInterface *material, BSDFInterface *bsdf, int objectID,
                                                PluginInterface *volume, LightList *lights,
                                                const Transform &baseTransform) {
  return new MeshInstance(material, bsdf, objectID, volume, lights, baseTransform, this);
}

void GeomStaticMesh::deleteInstance(LumoStaticGeometry *instance) {
  // The cast is valid only for instances made by newInstance above.
  delete static_cast<MeshInstance *>(instance);
}

MeshInfo *GeomStaticMesh::getMeshInfo(double time) {
  for (int i = 0; i < cache.count; ++i) {
    MeshInfoTime *e = cache[i];
    // Times closer than 1e-6 count as equal: 1.0 and 1.0000005 share an entry, 1.0 and 1.00001 do
    // not. Emptied slots are null and skipped.
    if (e && std::fabs(time - e->time) < 1e-6) {
      ++e->refCount;
      return e;
    }
  }
  MeshParams p;
  // Without a parameter list the entry is built from a default MeshParams.
  if (LumoParameterList *list = paramList_) {
    p.vertices = list->getParam("vertices");
    p.faces = list->getParam("faces");
    p.normals = list->getParam("normals");
    p.faceNormals = list->getParam("faceNormals");
    p.mapChannels = list->getParam("map_channels");
    p.faceMtlIDs = list->getParam("face_mtlIDs");
    p.smoothDerivs = list->getParam("smooth_derivs");
    p.weldThreshold = list->getParam("weld_threshold");
    p.referenceMesh = list->getParam("reference_mesh");
    p.referenceTransform = list->getParam("reference_transform");
  }
  MeshInfoTime *e = new MeshInfoTime(p, getName(), time, &frameStamp);
  // Slots emptied by releaseMeshInfo are filled first, so the array grows only when all are taken.
  for (int i = 0; i < cache.count; ++i)
    if (!cache[i]) {
      cache[i] = e;
      return e;
    }
  cache.append(e);
  return e;
}

void GeomStaticMesh::releaseMeshInfo(MeshInfo *info) {
  if (!info) return;
  for (int i = 0; i < cache.count; ++i)
    if (cache[i] == info) {
      if (--cache[i]->refCount <= 0) {
        delete cache[i];
        // The slot is cleared rather than removed, which leaves the other entries in place and
        // marks it for reuse.
        cache[i] = nullptr;
      }
      return;
    }
  // Mesh data that is not in the cache has no count kept here and is deleted at once.
  delete info;
}

}  // namespace LmUtils
