// lumo_GeomStaticMesh: the static triangle mesh ("GeomStaticMesh").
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
