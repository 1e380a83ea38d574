// lumo_GeomStaticDisplacedMesh: a mesh displaced by a texture ("GeomDisplacedMesh").
#include "geometry/displacedmesh.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

PluginDescList gDescs;
TypeDesc<GeomDisplacedMesh> gDesc(gDescs, GEOM_DISPLACED_MESH_ID, "GeomDisplacedMesh", EXT_STATIC_GEOM_SOURCE_ID,
                                  GeomDisplacedMesh::addParams);
LibDesc gLib("GeomDisplacedMesh", "Displaced mesh plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
