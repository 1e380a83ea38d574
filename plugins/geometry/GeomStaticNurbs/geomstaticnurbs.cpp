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
//   maxSubdivDepth  int           5          -            deepest subdivision of the adaptive tessellation, 0 to
//                                                         16; every level halves a piece, so a surface has at
//                                                         most 2^depth pieces whatever the flatness
//   flatnessCoef    float         0.01       pixels       how far a piece's control net may bend from its chords
//                                                         before adaptive subdivision stops (smaller: finer)
//   regularSubdiv   bool          0          -            1: tessellate on a regular grid of regularUSteps x
//                                                         regularVSteps instead of adaptively
//   regularUSteps   int           20         -            grid steps in u for the regular tessellation, 1 to 512
//   regularVSteps   int           20         -            grid steps in v for the regular tessellation, 1 to 512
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
//
// The defaults leave a curved surface faceted: depth 5 stops at 32 pieces
// long before a flatness of 0.01 pixels is reached, so the depth alone
// decides. Pick maxSubdivDepth 16, which leaves the decision to the
// flatness, and the flatness for the deviation the facets may have (the
// bump patch of the tests, 256 pixels wide; the facets bend from the
// surface by a few times the flatness):
//
//   maxSubdivDepth  flatnessCoef   facets within   triangles
//   5 (default)     any            13.5 pixels            64
//   16              1              4 pixels              382
//   16              0.25           1 pixel             1,292
//   16              0.1            0.6 pixels          3,028   smooth
//   16              0.01           0.12 pixels        27,472
//
// The smooth setting (0.1, 16) renders the bump patch and its trimmed
// variant within 0.2 % of the exact surface in the mean and 1.5 % at the
// first percentile of the pixels (tests/nurbsflatness_render_test.cpp;
// tests/nurbsdeviation_test.cpp checks the table's deviations).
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
