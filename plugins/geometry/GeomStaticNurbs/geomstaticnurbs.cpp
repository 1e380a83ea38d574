// lumo_GeomStaticNurbs: trimmed NURBS surfaces ("GeomStaticNURBS") and the
// trimming curves and regions that shape them ("NURBSCurve",
// "TrimmingRegion").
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
