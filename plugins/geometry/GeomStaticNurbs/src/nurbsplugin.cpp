// The curve, trimming-region and surface plug-ins: their rows, their frame
// updates and the surface's compile step.
#include "geomnurbs/nurbsplugin.h"

#include <cstdio>

#include "geomnurbs/nurbsinstance.h"
#include "lumo/framedata.h"
#include "lumo/renderer.h"
#include "sdk/sysinfo.h"

namespace LmUtils {

namespace {

// A list's count at a time: 0 for an absent parameter or a single value.
int countOf(LumoPluginParameter *p, double t) {
  // Negative counts also become 0, so the loops below do not run and the casts to size_t in
  // compile() cannot turn -1 into a huge size. Inside an enterElement() / leaveElement() pair the
  // same call counts the entered sublist, not the outer list.
  if (!p) return 0;
  const int n = p->getCount(t);
  return n > 0 ? n : 0;
}

// Without a renderer or frame data the time is 0.0, so an update outside a render reads the
// parameters at time 0.
double frameTime(LumoRenderer *renderer) {
  LumoFrameData *fd = renderer ? renderer->getFrameData() : nullptr;
  return fd ? fd->frameTime : 0.0;
}

// The plug-in of type P behind a plug-in value that has interface `id`, or
// null.
template <class P>
P *pluginOf(PluginBase *p, InterfaceID id) {
  // The interface query is the only type check here: the static_casts below verify nothing at run
  // time. P must therefore be the class that answers to `id`; a second class answering to the same
  // id would be cast to the wrong type.
  PluginInterface *i = p ? p->getInterface(id) : nullptr;
  PluginBase *owner = i ? i->getPlugin() : nullptr;
  return owner ? static_cast<P *>(static_cast<LumoPlugin *>(static_cast<Plugin *>(owner))) : nullptr;
}

// The curve plug-in behind a plug-in value, or null.
NURBSCurvePlugin *curveOf(PluginBase *p) { return pluginOf<NURBSCurvePlugin>(p, EXT_NURBS_CURVE); }

NURBSTrimmingRegionPlugin *regionOf(PluginBase *p) {
  return pluginOf<NURBSTrimmingRegionPlugin>(p, EXT_NURBS_TRIMMING_REGION);
}

// Copies by value, so the surface's trim records do not depend on the curve plug-in once compile()
// has returned. The vertices arrive with the coordinate order that NURBSCurvePlugin::update() gave
// them.
TrimCurveData copyOf(const NURBSCurvePlugin &c) {
  TrimCurveData d;
  d.cvs = c.cvs;
  d.knots = c.knots;
  d.degree = c.degree;
  return d;
}

}  // namespace

// ---------------------------------------------------------------------------
NURBSCurvePlugin::NURBSCurvePlugin(LumoPluginDesc *desc) : LumoPlugin(desc) {}

void NURBSCurvePlugin::addParams(LumoParameterListDesc &d) {
  // The default of 3 is repeated in update() as the fallback for an absent parameter; change both
  // together.
  d.addParamInt("degree", 3, kParamSingle, "Degree of the curve");
  d.addParamVector("cvs", Vector(0, 0, 0), kParamList, "The control vertices of the curve");
  d.addParamFloat("knotVector", 0.0f, kParamList, "The knots vector for the curve");
}

PluginInterface *NURBSCurvePlugin::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_NURBS_CURVE)) return static_cast<LumoPluginInterface *>(this);
  return LumoPlugin::getInterface(id);
}

void NURBSCurvePlugin::frameBegin(LumoRenderer *renderer) { update(frameTime(renderer)); }

// Rebuilds the curve from its parameters. Both lists are cleared before they are filled, because
// this runs at every frame begin and would otherwise append the new frame's points to the old
// ones.
void NURBSCurvePlugin::update(double t) {
  LumoParameterList *list = getParamList();
  LumoPluginParameter *p = list ? list->getParam("degree") : nullptr;
  // The degree is read at time 0.0 whatever the frame, while the vertices and knots follow t.
  degree = p ? p->getInt(0, 0.0) : 3;
  cvs.clear();
  p = list ? list->getParam("cvs") : nullptr;
  for (int i = 0; i < countOf(p, t); ++i) {
    const Vector v = p->getVector(i, t);
    // The first two coordinates change places: a control point given as (u w, v w, w) is kept as
    // (v w, u w, w). For example (2.85, 1.5, 1) becomes (1.5, 2.85, 1). The deviation test reads
    // tessellated parameter points in the same order, u from y and v from x, so both sides of the
    // convention have to change together.
    cvs.push_back(Vector(v.y, v.x, v.z));
  }
  knots.clear();
  p = list ? list->getParam("knotVector") : nullptr;
  for (int i = 0; i < countOf(p, t); ++i) knots.push_back(double(p->getFloat(i, t)));
}

// ---------------------------------------------------------------------------
NURBSTrimmingRegionPlugin::NURBSTrimmingRegionPlugin(LumoPluginDesc *desc) : LumoPlugin(desc) {}

void NURBSTrimmingRegionPlugin::addParams(LumoParameterListDesc &d) {
  d.addParamPlugin("innerCurves", 0, kParamList,
                   "List of NURBSCurve objects - the inner curves for the trimming region");
  d.addParamPlugin("outerCurve", 0, kParamSingle, "A NURBSCurve object - the outer curve for the trimming region");
}

PluginInterface *NURBSTrimmingRegionPlugin::getInterface(InterfaceID id) {
  if (sameInterfaceID(id, EXT_NURBS_TRIMMING_REGION)) return static_cast<LumoPluginInterface *>(this);
  return LumoPlugin::getInterface(id);
}

// Only pointers to the curves are gathered here, not their vertices, so it does not matter whether
// a curve or its region gets its frame begin first. Both must have had it before the surface's
// compile().
void NURBSTrimmingRegionPlugin::frameBegin(LumoRenderer *renderer) { update(frameTime(renderer)); }

void NURBSTrimmingRegionPlugin::update(double t) {
  LumoParameterList *list = getParamList();
  if (LumoPluginParameter *p = list ? list->getParam("innerCurves") : nullptr) {
    const int n = countOf(p, t);
    // One entry per hole, each a list of curves: {{a, b}, {c}} gives two loops, of two curves and
    // one. An element that is no curve is left out of its loop, but the loop keeps its index.
    innerLoops.assign(size_t(n), {});
    for (int i = 0; i < n; ++i) {
      // Entering element i makes the count and the value reads below refer to that hole's own
      // list. The token has to be given back before the next hole is entered, since i indexes the
      // outer list.
      const int token = p->enterElement(i);
      for (int j = 0; j < countOf(p, t); ++j)
        if (NURBSCurvePlugin *c = curveOf(p->getPluginValue(j, t, nullptr))) innerLoops[size_t(i)].push_back(c);
      p->leaveElement(token);
    }
  }
  outerCurves.clear();
  if (LumoPluginParameter *p = list ? list->getParam("outerCurve") : nullptr) {
    // Read as a list, so several curves can be given, and they are kept in list order.
    for (int i = 0; i < countOf(p, t); ++i)
      if (NURBSCurvePlugin *c = curveOf(p->getPluginValue(i, t, nullptr))) outerCurves.push_back(c);
  }
}

// ---------------------------------------------------------------------------
GeomStaticNURBS::GeomStaticNURBS(LumoPluginDesc *desc) : LumoPlugin(desc) {
  if (LumoParameterList *list = getParamList()) {
    // The parameter list is handed the addresses of these three members; compile() does not read
    // them by name as it does the other parameters.
    list->setParamCache("regularUSteps", &regularUSteps);
    list->setParamCache("regularVSteps", &regularVSteps);
    list->setParamCache("generateStatic", &generateStatic);
  }
}

void GeomStaticNURBS::addParams(LumoParameterListDesc &d) {
  d.addParamVector("cvs", Vector(0, 0, 0), kParamList, "List of lists with the CVs of the NURBS.");
  d.addParamFloat("weights", 0.0f, kParamList, "List of lists with the weights for the NURBS's CVs.");
  d.addParamPlugin("trims", 0, kParamList,
                   "List of TrimmingRegion objects. The orientation is used to determine whether the trim will "
                   "generate geometry inside of it or outside of it");
  d.addParamFloat("uKnots", 0.0f, kParamList, "U direction knot values");
  d.addParamFloat("vKnots", 0.0f, kParamList, "V direction knot values");
  d.addParamInt("maxSubdivDepth", 5, kParamSingle,
                "Deepest adaptive subdivision, 0 to 16: every level halves a piece, so a surface has at most "
                "2^depth pieces whatever the flatness (5: 32, faceted on a curved surface); 16 leaves the "
                "decision to flatnessCoef");
  d.addParamFloat("flatnessCoef", 0.01f, kParamSingle,
                  "How far, in pixels of the image, a piece's control net may bend from its chords before the "
                  "piece is halved; the facets come within a few times this (with maxSubdivDepth 16: 0.1 for "
                  "about half a pixel). 0, a negative or an undefined value refines to maxSubdivDepth everywhere");
  d.addParamBool("regularSubdiv", 0);
  d.addParamInt("regularUSteps", 20, kParamSingle,
                "Steps of the regular grid along u, 1 to 512 (its triangles are kept in memory and in the ray tree)");
  d.addParamInt("regularVSteps", 20, kParamSingle,
                "Steps of the regular grid along v, 1 to 512 (its triangles are kept in memory and in the ray tree)");
  d.addParamInt("uDirectionType", 0);
  d.addParamInt("vDirectionType", 0);
  d.addParamInt("uDegree", 3);
  d.addParamInt("vDegree", 3);
  d.addParamBool("flipNormals", 0);
  d.addParamBool("generateStatic", 0);
}

PluginInterface *GeomStaticNURBS::getInterface(InterfaceID id) {
  // The cast to this base matters: the caller gets a plain PluginInterface pointer and has to be
  // able to cast it back to StaticGeomSourceInterface.
  if (sameInterfaceID(id, EXT_STATIC_GEOM_SOURCE_ID)) return static_cast<StaticGeomSourceInterface *>(this);
  return LumoPlugin::getInterface(id);
}

void GeomStaticNURBS::renderBegin(LumoRenderer *renderer) {
  // Instances size their per-thread evaluation caches by this count when they are compiled, so it
  // has to be set before that; three render threads give three caches.
  renderThreadCount = renderer ? renderer->getNumThreads() : 0;
}

// The transform is ignored here; an instance receives its placement when its geometry is compiled.
LumoStaticGeometry *GeomStaticNURBS::newInstance(MaterialInterface *material, BSDFInterface *bsdf, int objectID,
                                                 PluginInterface *volume, LightList *lights, const Transform &) {
  return new StaticNurbsInstance(this, material, bsdf, objectID, volume, lights);
}

void GeomStaticNURBS::deleteInstance(LumoStaticGeometry *instance) {
  // The cast restores the type newInstance() created, so only instances made there may be passed
  // in.
  delete static_cast<StaticNurbsInstance *>(instance);
}

// Reads the surface's parameters for time t into plain members. The trimming regions are read
// through their plug-ins' current contents and are not updated from here, so the regions and
// curves must already be up to date for the frame.
void GeomStaticNURBS::compile(double t) {
  debugPrintf("Compiling geometry\n");
  LumoParameterList *list = getParamList();
  auto param = [&](const char *name) { return list ? list->getParam(name) : nullptr; };

  cvs.clear();
  if (LumoPluginParameter *p = param("cvs")) {
    // The control net is a list of rows: the outer count gives the rows, and each row is sized by
    // its own count once entered, so rows of unequal length survive until the check below.
    cvs.resize(size_t(countOf(p, t)));
    for (size_t r = 0; r < cvs.size(); ++r) {
      const int token = p->enterElement(int(r));
      const int n = countOf(p, t);
      cvs[r].resize(size_t(n));
      for (int i = 0; i < n; ++i) cvs[r][size_t(i)] = p->getVector(i, t);
      p->leaveElement(token);
    }
  }
  weights.clear();
  if (LumoPluginParameter *p = param("weights")) {
    weights.resize(size_t(countOf(p, t)));
    for (size_t r = 0; r < weights.size(); ++r) {
      const int token = p->enterElement(int(r));
      const int n = countOf(p, t);
      weights[r].resize(size_t(n));
      for (int i = 0; i < n; ++i) weights[r][size_t(i)] = double(p->getFloat(i, t));
      p->leaveElement(token);
    }
  }
  // The net must be rectangular and the weights must match it point for point. Rows of 4, 4 and 3
  // points fail at the third row, as do 4 rows of points with 3 rows of weights. Two empty lists
  // pass without a message.
  bool ok = weights.size() == cvs.size();
  for (size_t r = 0; ok && r < cvs.size(); ++r)
    ok = cvs[r].size() == cvs[0].size() && weights[r].size() == cvs[0].size();
  if (!ok) {
    std::printf("Mistake in NURBS.\n");
    std::fflush(stdout);
    // Both are emptied together, so a rejected net leaves an empty surface rather than half of a
    // mismatched pair. Reading goes on with the remaining parameters.
    cvs.clear();
    weights.clear();
  }

  uKnots.clear();
  // The knots are taken as given, widened to double. The bump patch of the tests, with 6 points at
  // degree 3, supplies 6 + 3 + 1 = 10 per direction.
  if (LumoPluginParameter *p = param("uKnots"))
    for (int i = 0; i < countOf(p, t); ++i) uKnots.push_back(double(p->getFloat(i, t)));
  vKnots.clear();
  if (LumoPluginParameter *p = param("vKnots"))
    for (int i = 0; i < countOf(p, t); ++i) vKnots.push_back(double(p->getFloat(i, t)));

  if (LumoPluginParameter *p = param("trims")) {
    trims.resize(size_t(countOf(p, t)));
    for (int l = 0; l < countOf(p, t) && size_t(l) < trims.size(); ++l) {
      NURBSTrimmingRegionPlugin *region = regionOf(p->getPluginValue(l, t, nullptr));
      if (!region) continue;
      TrimRegionData &rec = trims[size_t(l)];
      rec.outerCurves.clear();
      for (NURBSCurvePlugin *c : region->outerCurves) rec.outerCurves.push_back(copyOf(*c));
      // The hole structure of the region is kept, one inner list per loop, and the old curves are
      // dropped before the copies are added.
      rec.innerLoops.assign(region->innerLoops.size(), {});
      for (size_t h = 0; h < region->innerLoops.size(); ++h)
        for (NURBSCurvePlugin *c : region->innerLoops[h]) rec.innerLoops[h].push_back(copyOf(*c));
    }
  }

  // Stored unclamped; the range 0 to 16 is applied, with a warning, when an instance compiles its
  // geometry. These scalar settings are all read at time 0.0, so they do not animate with t.
  if (LumoPluginParameter *p = param("maxSubdivDepth")) maxSubdivDepth = p->getInt(0, 0.0);
  if (LumoPluginParameter *p = param("flatnessCoef")) flatnessCoef = p->getFloat(0, 0.0);
  LumoPluginParameter *p = param("regularSubdiv");
  regularSubdiv = p && p->getBool(0, 0.0) != 0;
  p = param("uDirectionType");
  uDirectionType = p ? p->getInt(0, 0.0) : 0;
  p = param("vDirectionType");
  vDirectionType = p ? p->getInt(0, 0.0) : 0;
  p = param("uDegree");
  uDegree = p ? p->getInt(0, 0.0) : 3;
  p = param("vDegree");
  vDegree = p ? p->getInt(0, 0.0) : 3;
  p = param("flipNormals");
  // Flipping combines with the placement: a mirroring transform also reverses the normal's sign,
  // so flipNormals 1 on a mirrored instance gives the unflipped sign again.
  flipNormals = p ? p->getInt(0, 0.0) : 0;
}

}  // namespace LmUtils
