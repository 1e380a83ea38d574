// The plug-in types of lumo_GeomStaticNurbs:
//
//   NURBSCurvePlugin           "NURBSCurve": one trimming curve (degree,
//                              homogeneous parameter-plane control points,
//                              knots), read at every frame begin
//   NURBSTrimmingRegionPlugin  "TrimmingRegion": an outer boundary and holes,
//                              each a list of NURBSCurve references
//   GeomStaticNURBS            "GeomStaticNURBS": a rational surface with
//                              trimming regions; a static geometry source
//                              whose instances are StaticNurbsInstance
//                              (nurbsinstance.h)
//
// A curve's control point (a, b, c) of the "cvs" list is (u·w, v·w, w) in
// the surface's parameters; it is kept as (b, a, c), the (x, y, w) of the
// parameter plane (x on the second direction). The surface's "cvs" and
// "weights" are lists of lists, one inner list per row of the control grid
// (rows along the first direction u), the points in space coordinates and
// their weights given apart.
#pragma once
#include <vector>

#include "lumo/geom.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"

namespace LmUtils {

constexpr PluginID GEOM_STATIC_NURBS_ID = 2005020101ull;
constexpr PluginID NURBS_CURVE_ID = 2005022101ull;
constexpr PluginID NURBS_TRIMMING_REGION_ID = 2005022103ull;
// The interfaces that tie regions to the surface and curves to regions.
constexpr InterfaceID EXT_NURBS_CURVE = 0x00000000778235A2ull;
constexpr InterfaceID EXT_NURBS_TRIMMING_REGION = 0x000000007785146Aull;

class NURBSCurvePlugin : public LumoPlugin {
 public:
  explicit NURBSCurvePlugin(LumoPluginDesc *desc);
  static void addParams(LumoParameterListDesc &d);

  // 0x778235A2 and EXT_LUMO_PLUGIN give the plug-in interface part.
  PluginInterface *getInterface(InterfaceID id) override;
  // The plug-in interface part names the curve's own interface.
  InterfaceID getInterfaceID() override { return EXT_NURBS_CURVE; }
  // "degree" at time 0, "cvs" (first two components exchanged) and
  // "knotVector" at the frame's time.
  void frameBegin(LumoRenderer *renderer) override;
  void update(double time);

  std::vector<Vector> cvs;
  std::vector<double> knots;
  int degree = 0;
};

class NURBSTrimmingRegionPlugin : public LumoPlugin {
 public:
  explicit NURBSTrimmingRegionPlugin(LumoPluginDesc *desc);
  static void addParams(LumoParameterListDesc &d);

  PluginInterface *getInterface(InterfaceID id) override;
  InterfaceID getInterfaceID() override { return EXT_NURBS_TRIMMING_REGION; }
  // "innerCurves" (a list of lists: one list of curves per hole) and
  // "outerCurve" (read as a list of curves); elements that are not curves
  // are skipped. Without "innerCurves" the holes stay as they were.
  void frameBegin(LumoRenderer *renderer) override;
  void update(double time);

  std::vector<std::vector<NURBSCurvePlugin *>> innerLoops;
  std::vector<NURBSCurvePlugin *> outerCurves;
};

// A copy of one trimming curve, as the surface compiles it.
struct TrimCurveData {
  std::vector<Vector> cvs;  // (x·w, y·w, w)
  std::vector<double> knots;
  int degree = 0;
};

struct TrimRegionData {
  std::vector<TrimCurveData> outerCurves;
  std::vector<std::vector<TrimCurveData>> innerLoops;
};

class GeomStaticNURBS : public LumoPlugin, public StaticGeomSourceInterface {
 public:
  explicit GeomStaticNURBS(LumoPluginDesc *desc);
  static void addParams(LumoParameterListDesc &d);

  // EXT_STATIC_GEOM_SOURCE, EXT_LUMO_PLUGIN, then the attached list.
  PluginInterface *getInterface(InterfaceID id) override;
  PluginBase *getPlugin() override { return static_cast<LumoPlugin *>(this); }
  void renderBegin(LumoRenderer *renderer) override;

  LumoStaticGeometry *newInstance(MaterialInterface *material, BSDFInterface *bsdf, int objectID,
                                  PluginInterface *volume, LightList *lights, const Transform &baseTransform) override;
  void deleteInstance(LumoStaticGeometry *instance) override;

  // Reads the parameters into the fields below (instances call it at the
  // start of every compile). A control grid whose weight rows do not match
  // its rows prints "Mistake in NURBS.\n" and is emptied.
  void compile(double time);

  // The largest regular grid a side (its triangles are kept in memory and
  // in the ray tree: 512 x 512 steps give 524,288 triangles) and the deepest
  // adaptive subdivision (every level halves a piece: up to 65,536 pieces).
  static constexpr int kMaxRegularSteps = 512;
  static constexpr int kMaxSubdivDepth = 16;

  std::vector<std::vector<Vector>> cvs;
  std::vector<std::vector<double>> weights;
  std::vector<double> uKnots, vKnots;
  std::vector<TrimRegionData> trims;
  float flatnessCoef = 0.01f;
  int maxSubdivDepth = 5;
  bool regularSubdiv = false;
  int regularUSteps = 20;  // bound to the parameter
  int regularVSteps = 20;  // bound
  int uDirectionType = 0, vDirectionType = 0;
  int uDegree = 3, vDegree = 3;
  int renderThreadCount = 0;  // of the last render begin (0 before any)
  int flipNormals = 0;
  int generateStatic = 0;  // bound
};

}  // namespace LmUtils
