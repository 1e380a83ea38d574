// lumo_GeomStaticMesh: the static triangle mesh ("GeomStaticMesh").
//
// Parameters of "GeomStaticMesh" (type, default, unit: meaning):
//   vertices             vector list         -         scene units  vertex positions in object space
//   faces                int list            -         -            three vertex indices per triangle
//   normals              vector list         -         -            normals for smooth shading (unset: none, the face
//                                                                   normal is used)
//   faceNormals          int list            -         -            three indices into normals per triangle
//   map_channels         list of lists list  -         -            A list of mapping channels; each channel itself
//                                                                   is a list of 3 elements - the channel index, the
//                                                                   channel vertices and the channel faces.
//   face_mtlIDs          int list            -         -            Material IDs for each face
//   smooth_derivs        list of lists list  -         -            A list of mapping channels with smooth derivs;
//                                                                   this can also be a single boolean value to
//                                                                   specify whether all channels are smooth.
//   weld_threshold       float               -         -            If this parameter is present, the vertices of the
//                                                                   mesh which are within the given threshold of one
//                                                                   another will be welded
//   reference_mesh       plug-in             none      -            The reference mesh which is used to calculate the
//                                                                   uvw coordinates when a 3d placement is used.
//   reference_transform  transform           identity  -            The transform of the reference mesh.
#include "geometry/staticmesh.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

PluginDescList gDescs;
TypeDesc<GeomStaticMesh> gDesc(gDescs, GEOM_STATIC_MESH_ID, "GeomStaticMesh", EXT_STATIC_GEOM_SOURCE_ID,
                               GeomStaticMesh::addParams);
LibDesc gLib("GeomStaticMesh", "Static mesh plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
