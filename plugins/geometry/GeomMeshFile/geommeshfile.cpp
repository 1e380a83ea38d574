// lumo_GeomMeshFile: mesh proxy geometry read from .lmmesh files ("GeomMeshFile").
//
// Parameters of "GeomMeshFile" (type, default, unit: meaning):
//   file  text  ""  -  path of the mesh file (.lmmesh) loaded voxel by voxel as rays reach them; resolved through the
//                      asset path
#include "geommeshfile/meshproxy.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

PluginDescList gDescs;
TypeDesc<GeomMeshFile> gDesc(gDescs, GEOM_MESH_FILE_ID, "GeomMeshFile", EXT_STATIC_GEOM_SOURCE_ID,
                             GeomMeshFile::addParams);
LibDesc gLib("GeomMeshFile", "Static .lmmesh geometry plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
