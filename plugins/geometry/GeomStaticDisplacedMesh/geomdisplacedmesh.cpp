// lumo_GeomStaticDisplacedMesh: a mesh displaced by a texture ("GeomDisplacedMesh").
//
// Parameters of "GeomDisplacedMesh" (type, default, unit: meaning):
//   mesh                    plug-in        none    -  The triangle mesh that will be displaced
//   displacement_tex_color  texture        none    -  The displacement texture
//   displacement_tex_float  float texture  none    -  The displacement texture
//   displacement_amount     float          1       -  Determines the displacement amount for white areas in the
//                                                     displacement map; if use_globals is true this is multiplied by
//                                                     the global displacement amount option.
//   displacement_shift      float          0       -  This constant value is added to the displacement map
//   use_globals             bool           1       -  If true, the global displacement quality settings will be used.
//   view_dep                int            1       -  If use_globals is false, this determines if view-dependent
//                                                     tesselation is used
//   edge_length             float          4       -  If use_globals is false, this determines the approximate edge
//                                                     length for the sub-triangles
//   max_subdivs             int            256     -  If use_globals is false, this determines the maximum
//                                                     subdivisions for a triangle of the original mesh
//   keep_continuity         bool           0       -  If true, the plugin will attempt to keep the continuity of the
//                                                     displaced surface
//   water_level             float          -1e+30  -  Geometry below this displacement level will be clipped away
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
