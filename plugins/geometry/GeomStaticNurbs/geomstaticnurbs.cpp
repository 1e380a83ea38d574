// lumo_GeomStaticNurbs: trimmed NURBS surfaces ("GeomStaticNURBS") and the
// trimming curves and regions that shape them ("NURBSCurve",
// "TrimmingRegion").
//
// Parameters of "TrimmingRegion" (type, default, unit: meaning):
//   innerCurves  plug-in list  none  -  curves cutting holes out of the region (NURBSCurve)
//   outerCurve   plug-in       none  -  curve bounding the region (NURBSCurve), in the surface's parameter space
//
// Parameters of "NURBSCurve" (type, default, unit: meaning):
//   degree      int          3          -  degree of the curve
//   cvs         vector list  (0, 0, 0)  -  control points in the surface's parameter space (x, y used)
//   knotVector  float list   0          -  knot vector of the curve
//
// Parameters of "GeomStaticNURBS" (type, default, unit: meaning):
//   cvs             vector list   (0, 0, 0)  scene units  control points, one inner list per row of the grid
//   weights         float list    0          -            rational weights, laid out like cvs
//   trims           plug-in list  none       -            trimming regions (TrimmingRegion) of the surface
//   uKnots          float list    0          -            knot vector in u
//   vKnots          float list    0          -            knot vector in v
//   maxSubdivDepth  int           5          -            deepest subdivision of the adaptive tessellation
//   flatnessCoef    float         0.01       -            flatness a patch must reach before adaptive subdivision
//                                                         stops (smaller: finer)
//   regularSubdiv   bool          0          -            1: tessellate on a regular grid of regularUSteps x
//                                                         regularVSteps instead of adaptively
//   regularUSteps   int           20         -            grid steps in u for the regular tessellation
//   regularVSteps   int           20         -            grid steps in v for the regular tessellation
//   uDirectionType  int           0          -            knots in u when uKnots is empty: 0 clamped default knots; 1
//                                                         uniform knots cut to the domain; other uniform knots, not
//                                                         cut
//   vDirectionType  int           0          -            knots in v when vKnots is empty, as uDirectionType
//   uDegree         int           3          -            degree in u
//   vDegree         int           3          -            degree in v
//   flipNormals     bool          0          -            1: the surface's normals point the other way
//   generateStatic  bool          0          -            1: the whole tessellation becomes static triangles when the
//                                                         geometry compiles; 0: pieces are expanded as rays reach
//                                                         them and collapsed under the memory limit
#include "geomnurbs/nurbsplugin.h"
#include "materials/plugindesc.h"

using namespace LmUtils;

namespace {

// Each descriptor goes to the head of the list: the library enumerates
// TrimmingRegion, NURBSCurve, GeomStaticNURBS.
PluginDescList gDescs;
TypeDesc<GeomStaticNURBS> gSurfaceDesc(gDescs, GEOM_STATIC_NURBS_ID, "GeomStaticNURBS", EXT_STATIC_GEOM_SOURCE_ID,
                                       GeomStaticNURBS::addParams);
TypeDesc<NURBSCurvePlugin> gCurveDesc(gDescs, NURBS_CURVE_ID, "NURBSCurve", EXT_STATIC_GEOM_SOURCE_ID,
                                      NURBSCurvePlugin::addParams);
TypeDesc<NURBSTrimmingRegionPlugin> gRegionDesc(gDescs, NURBS_TRIMMING_REGION_ID, "TrimmingRegion",
                                                EXT_STATIC_GEOM_SOURCE_ID, NURBSTrimmingRegionPlugin::addParams);
LibDesc gLib("GeomStaticNURBS", "NURBS geometry for Lumo", gDescs);

}  // namespace

PLUGIN_EXPORT PluginLibDesc *getLibDesc() { return &gLib; }
