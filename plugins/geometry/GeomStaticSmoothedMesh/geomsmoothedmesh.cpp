// lumo_GeomStaticSmoothedMesh: a mesh rendered as its smoothed, displaced
// limit surface ("GeomStaticSmoothedMesh").
#include "geometry/smoothedmesh.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

PluginDescList gDescs;
TypeDesc<GeomStaticSmoothedMesh> gDesc(gDescs, GEOM_STATIC_SMOOTHED_MESH_ID, "GeomStaticSmoothedMesh",
                                       EXT_STATIC_GEOM_SOURCE_ID, GeomStaticSmoothedMesh::addParams);
LibDesc gLib("GeomStaticSmoothedMesh", "Static smoothed mesh plugin for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
