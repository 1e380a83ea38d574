// lumo_GeomStaticNurbs: trimmed NURBS surfaces ("GeomStaticNURBS") and the
// trimming curves and regions that shape them ("NURBSCurve",
// "TrimmingRegion").
//
// GeomStaticNURBS parameters (registered by GeomStaticNURBS::addParams):
//
//   cvs, weights      lists of lists: one list per row of the control grid
//   uKnots, vKnots    knot lists (clamped uniform defaults when empty)
//   uDegree, vDegree  3, 3
//   uDirectionType,   0 clamped uniform default knots, 1 uniform knots cut
//   vDirectionType    to the valid domain, other values uniform knots
//   trims             TrimmingRegion list
//   flipNormals       false
//   regularSubdiv     false: the adaptive tessellation below; true: a grid
//   regularUSteps,    of 20 x 20 steps over the whole domain (trims
//   regularVSteps     ignored), 1 to 512 each
//   generateStatic    false: every piece is tessellated when a ray first
//                     reaches it; true: all of them at the compile
//   maxSubdivDepth    5: the deepest subdivision, 0 to 16. Every level
//                     halves a piece, so a surface has at most 2^depth
//                     pieces whatever the flatness
//   flatnessCoef      0.01: how far, in pixels of the image, a piece's
//                     control net may bend from its chords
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
