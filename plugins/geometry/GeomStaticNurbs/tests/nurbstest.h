// What the NURBS plug-in tests share: parameter holders for lists and lists
// of lists, a renderer stand-in with a ray server of its own, the plug-ins
// made from descriptors of the test program, and the fixture surfaces as
// plug-in parameters.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "geomnurbs/nurbsinstance.h"
#include "lumo/framedata.h"
#include "lumo/rayserver.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "materials/plugindesc.h"
#include "nurbsfixture.h"
#include "testkit/testkit.h"

namespace NurbsTest {

using namespace LmUtils;

// A list (or, nested, a list of lists) of vectors, floats or plug-ins.
class ListParam : public LumoPluginParameter {
 public:
  ListParam(const char *n, bool isNested) : name(n), nested(isNested) {}
  const char *getName() override { return name.c_str(); }
  PluginBase *getPlugin() { return this; }
  int getCount(double) override {
    if (nested && cur < 0) return int(rows());
    return int(rowSize(nested ? size_t(cur) : 0));
  }
  int enterElement(int i) override {
    cur = i;
    return i + 1;
  }
  void leaveElement(int) override { cur = -1; }
  Vector getVector(int i, double) override { return at(vectors, i, Vector()); }
  float getFloat(int i, double) override { return at(floats, i, 0.0f); }
  PluginBase *getPluginValue(int i, double, int *) override { return at(plugins, i, (PluginBase *)nullptr); }

  std::string name;
  bool nested;
  int cur = -1;
  std::vector<std::vector<Vector>> vectors;
  std::vector<std::vector<float>> floats;
  std::vector<std::vector<PluginBase *>> plugins;

 private:
  size_t rows() const { return std::max(vectors.size(), std::max(floats.size(), plugins.size())); }
  size_t rowSize(size_t r) const {
    if (r < vectors.size()) return vectors[r].size();
    if (r < floats.size()) return floats[r].size();
    if (r < plugins.size()) return plugins[r].size();
    return 0;
  }
  template <class T>
  T at(const std::vector<std::vector<T>> &v, int i, T fallback) const {
    const size_t r = nested ? size_t(cur < 0 ? 0 : cur) : 0;
    return r < v.size() && i >= 0 && size_t(i) < v[r].size() ? v[r][size_t(i)] : fallback;
  }
};

// One integer, float or truth value; the integer getter answers every kind.
class ValueParam : public LumoPluginParameter {
 public:
  ValueParam(const char *n, double v) : name(n), value(v) {}
  const char *getName() override { return name.c_str(); }
  int getInt(int, double t) override {
    times.push_back(t);
    return int(value);
  }
  float getFloat(int, double) override { return float(value); }
  int getBool(int, double) override { return value != 0.0 ? 1 : 0; }
  std::string name;
  double value;
  std::vector<double> times;
};

// The renderer of the direct tests: frame data, a thread count and a ray
// server bound to it.
class StubRenderer : public LumoRenderer {
 public:
  explicit StubRenderer(int threads = 1) : numThreads(threads) {
    fd.camTransform = Transform(Matrix::identity(), Vector(0, 0, 20));
    fd.fov = 0.8f;
    fd.imgWidth = 640;
    fd.imgHeight = 480;
    rs.bindRenderer(this);
  }
  ~StubRenderer() override { rs.bindRenderer(nullptr); }
  PluginBase *getPlugin() { return this; }
  LumoSequenceData *getSequenceData() override { return &sd; }
  LumoFrameData *getFrameData() override { return &fd; }
  int getNumThreads() override { return numThreads; }
  ProgressCallback *getProgressCallback() override { return progress; }
  ThreadManager *getThreadManager() override { return nullptr; }
  double getFrameTime() override { return fd.frameTime; }
  LumoCore *getLumoCore() override { return nullptr; }

  ProgressCallback *progress = nullptr;  // none unless a test sets one
  LumoSequenceData sd;
  LumoFrameData fd;
  int numThreads;
  RayServer rs;
};

// The library's three types, made from descriptors of the test program.
struct Types {
  PluginDescList descs;
  TypeDesc<GeomStaticNURBS> surface{descs, GEOM_STATIC_NURBS_ID, "GeomStaticNURBS", EXT_STATIC_GEOM_SOURCE_ID,
                                    GeomStaticNURBS::addParams};
  TypeDesc<NURBSCurvePlugin> curve{descs, NURBS_CURVE_ID, "NURBSCurve", EXT_STATIC_GEOM_SOURCE_ID,
                                   NURBSCurvePlugin::addParams};
  TypeDesc<NURBSTrimmingRegionPlugin> region{descs, NURBS_TRIMMING_REGION_ID, "TrimmingRegion",
                                             EXT_STATIC_GEOM_SOURCE_ID, NURBSTrimmingRegionPlugin::addParams};
  ~Types() { descs.clear(); }
};

// Plug-ins and the holders of their parameters, freed together.
struct Scene {
  Types &types;
  std::vector<std::unique_ptr<LumoPluginParameter>> holders;
  std::vector<std::pair<LumoPluginDesc *, Plugin *>> plugins;
  explicit Scene(Types &t) : types(t) {}
  ~Scene() {
    for (auto it = plugins.rbegin(); it != plugins.rend(); ++it) it->first->deletePlugin(it->second);
  }
  template <class T>
  T *make(TypeDesc<T> &desc) {
    Plugin *p = desc.newPlugin(nullptr);
    plugins.emplace_back(&desc, p);
    return static_cast<T *>(p);
  }
  template <class H>
  H *set(LumoPluginInterface *p, H *holder) {
    holders.emplace_back(holder);
    EXPECT_EQ(p->setParameter(holder), 1) << holder->getName();
    return holder;
  }
  ValueParam *value(LumoPluginInterface *p, const char *name, double v) { return set(p, new ValueParam(name, v)); }
  ListParam *list(LumoPluginInterface *p, const char *name, bool nested) {
    return set(p, new ListParam(name, nested));
  }

  // A surface plug-in with the control grid, weights and knots of `in`.
  GeomStaticNURBS *surfaceOf(const NurbsSurfaceInput &in) {
    GeomStaticNURBS *s = make(types.surface);
    ListParam *cvs = list(s, "cvs", true);
    ListParam *w = list(s, "weights", true);
    for (size_t r = 0; r < in.cvs.size(); ++r) {
      cvs->vectors.push_back(in.cvs[r]);
      w->floats.emplace_back();
      for (double x : in.weights[r]) w->floats.back().push_back(float(x));
    }
    ListParam *u = list(s, "uKnots", false);
    u->floats.emplace_back(in.uKnots.begin(), in.uKnots.end());
    ListParam *v = list(s, "vKnots", false);
    v->floats.emplace_back(in.vKnots.begin(), in.vKnots.end());
    value(s, "uDegree", in.uDegree);
    value(s, "vDegree", in.vDegree);
    return s;
  }
  // A curve plug-in of a fixture curve: "cvs" as (u·w, v·w, w).
  NURBSCurvePlugin *curveOf(const nurbsfixture::FixtureCurve &c) {
    NURBSCurvePlugin *p = make(types.curve);
    value(p, "degree", c.degree);
    ListParam *cvs = list(p, "cvs", false);
    cvs->vectors.emplace_back();
    for (size_t i = 0; i + 2 < c.cps.size(); i += 3) {
      const double w = c.cps[i + 2];
      cvs->vectors[0].push_back(Vector(float(c.cps[i + 1] * w), float(c.cps[i] * w), float(w)));
    }
    ListParam *k = list(p, "knotVector", false);
    k->floats.emplace_back(c.knots.begin(), c.knots.end());
    p->update(0.0);
    return p;
  }
  NURBSTrimmingRegionPlugin *regionOf(const nurbsfixture::FixtureTrim &t) {
    NURBSTrimmingRegionPlugin *r = make(types.region);
    ListParam *outer = list(r, "outerCurve", false);
    outer->plugins.emplace_back();
    for (const auto &c : t.outer) outer->plugins[0].push_back(static_cast<Plugin *>(curveOf(c)));
    ListParam *inner = list(r, "innerCurves", true);
    for (const auto &hole : t.holes) {
      inner->plugins.emplace_back();
      for (const auto &c : hole) inner->plugins.back().push_back(static_cast<Plugin *>(curveOf(c)));
    }
    r->update(0.0);
    return r;
  }
};

// A GeomStaticNURBS made by the kit with the grid, weights, knots and
// degrees of `in` (the kit keeps the holders).
inline LumoPluginInterface *kitSurface(TestKit::Kit &kit, const NurbsSurfaceInput &in) {
  LumoPluginInterface *s = kit.create("GeomStaticNURBS");
  auto *cvs = new ListParam("cvs", true);
  auto *w = new ListParam("weights", true);
  for (size_t r = 0; r < in.cvs.size(); ++r) {
    cvs->vectors.push_back(in.cvs[r]);
    w->floats.emplace_back();
    for (double x : in.weights[r]) w->floats.back().push_back(float(x));
  }
  kit.setParam(s, cvs);
  kit.setParam(s, w);
  auto *u = new ListParam("uKnots", false);
  u->floats.emplace_back(in.uKnots.begin(), in.uKnots.end());
  kit.setParam(s, u);
  auto *v = new ListParam("vKnots", false);
  v->floats.emplace_back(in.vKnots.begin(), in.vKnots.end());
  kit.setParam(s, v);
  kit.setInt(s, "uDegree", in.uDegree);
  kit.setInt(s, "vDegree", in.vDegree);
  return s;
}

inline const nurbsfixture::Fixture &fixture() {
  static const nurbsfixture::Fixture f = nurbsfixture::loadFixture(std::string(NURBS_FIXTURE_DIR) + "/surfaces.txt");
  return f;
}

// The compile of an instance into the stub's ray server, built.
inline void compileInto(StubRenderer &r, StaticNurbsInstance *inst, const Transform &tm = Transform::identity()) {
  r.rs.beginFrame();
  const double times[1] = {0.0};
  inst->compileGeometry(&r, &tm, times, 1);
  r.rs.build(1);
}

inline StaticNurbsInstance *newInstance(GeomStaticNURBS *s, LightList *lights = nullptr,
                                        PluginInterface *volume = nullptr, MaterialInterface *mtl = nullptr,
                                        BSDFInterface *bsdf = nullptr) {
  return static_cast<StaticNurbsInstance *>(s->newInstance(mtl, bsdf, 7, volume, lights, Transform::identity()));
}

// The hit of one ray through the stub's ray server (thread index given).
inline bool hit(StubRenderer &r, const Vector &o, const Vector &d, IntersectionData &is, int thread = 0) {
  RayRecord rr;
  rr.origin = o;
  rr.direction = d;
  rr.threadIndex = thread;
  if (!r.rs.traceRay(rr)) return false;
  r.rs.fillIntersection(rr, &is);
  return true;
}

inline float triangleArea(const Vector &a, const Vector &b, const Vector &c) {
  return 0.5f * cross(b - a, c - a).length();
}

}  // namespace NurbsTest
