// lumo_GeomStaticNurbs loaded from the plug-in folder and rendered through
// the core: the library's descriptor (enumeration order and count, the
// interfaces every type announces, the registered defaults), a placed
// sphere hit in all three modes, and bump mapping on a NURBS plane against
// the same bump on a mesh plane with the same mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geomtest.h"
#include "lumo/bump.h"
#include "nurbstest.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;
using namespace GeomTest;
using NurbsTest::ListParam;
using NurbsTest::ValueParam;

namespace {

class NurbsKit : public testing::Test {
 protected:
  void SetUp() override {
    for (const char *lib : {"GeomStaticNurbs", "GeomStaticMesh", "Node", "BRDFDiffuse", "MtlSingleBRDF"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
  }
  // A GeomStaticNURBS through the kit with the grid of `in`.
  LumoPluginInterface *surface(const NurbsSurfaceInput &in, int mode) {
    LumoPluginInterface *s = NurbsTest::kitSurface(kit, in);
    kit.setBool(s, "regularSubdiv", mode == 0);
    kit.setInt(s, "regularUSteps", 64);
    kit.setInt(s, "regularVSteps", 64);
    kit.setBool(s, "generateStatic", mode == 1);
    kit.setFloat(s, "flatnessCoef", 0.1f);
    kit.setInt(s, "maxSubdivDepth", 12);
    return s;
  }
  Kit kit;
};

struct Names : EnumPluginDescCallback {
  std::vector<std::string> names;
  int stopAfter = 100;
  int enumDesc(PluginDesc *d) override {
    names.push_back(d->getName());
    return int(names.size()) < stopAfter;
  }
};

TEST_F(NurbsKit, LibraryDescriptor) {
  PluginLibDesc *lib = kit.library("GeomStaticNurbs");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "GeomStaticNURBS");
  EXPECT_STREQ(lib->getLibDescription(), "NURBS geometry for Lumo");
  EXPECT_EQ(lib->enumPluginDescs(nullptr), 3);
  Names all;
  EXPECT_EQ(lib->enumPluginDescs(&all), 3);
  EXPECT_EQ(all.names, (std::vector<std::string>{"TrimmingRegion", "NURBSCurve", "GeomStaticNURBS"}));
  Names first;
  first.stopAfter = 1;
  EXPECT_EQ(lib->enumPluginDescs(&first), 1);
  struct Check : EnumPluginDescCallback {
    int enumDesc(PluginDesc *d) override {
      EXPECT_TRUE(d->supportsInterface(0x77770003)) << d->getName();
      EXPECT_TRUE(d->supportsInterface(0x7776FFFF)) << d->getName();
      EXPECT_FALSE(d->supportsInterface(0x778235A2)) << d->getName();
      EXPECT_FALSE(d->supportsInterface(0x7785146A)) << d->getName();
      EXPECT_FALSE(d->supportsInterface(0x0000000177770003ull)) << d->getName();
      const PluginID id = d->getPluginID();
      EXPECT_TRUE(id == 2005020101ull || id == 2005022101ull || id == 2005022103ull) << id;
      return 1;
    }
  } check;
  lib->enumPluginDescs(&check);
  // The rows as registered: counts, and the single-precision default of
  // "flatnessCoef".
  struct Rows : EnumPluginDescCallback {
    int enumDesc(PluginDesc *d) override {
      LumoParameterListDesc *rows = static_cast<LumoPluginDesc *>(d)->paramListDesc;
      EXPECT_NE(rows, nullptr);
      if (!rows) return 1;
      const std::string name = d->getName();
      LumoParamRowInfo info;
      if (name == "GeomStaticNURBS") {
        EXPECT_EQ(rows->getNumRows(), 16);
        const int flat = rows->findRow("flatnessCoef");
        LumoPluginParameter *def = rows->getDefaultParam(flat);
        EXPECT_NE(def, nullptr);
        if (def) {
          EXPECT_EQ(def->getFloat(0, 0.0), 0.01f);
        }
        rows->getRowInfo(rows->findRow("cvs"), info);
        EXPECT_EQ(info.count, 0);
        rows->getRowInfo(rows->findRow("maxSubdivDepth"), info);
        EXPECT_EQ(info.count, -1);
      } else if (name == "NURBSCurve") {
        EXPECT_EQ(rows->getNumRows(), 3);
        rows->getRowInfo(rows->findRow("degree"), info);
        EXPECT_STREQ(info.description, "Degree of the curve");
      } else {
        EXPECT_EQ(rows->getNumRows(), 2);
        rows->getRowInfo(rows->findRow("outerCurve"), info);
        EXPECT_EQ(info.count, -1);
        rows->getRowInfo(rows->findRow("innerCurves"), info);
        EXPECT_EQ(info.count, 0);
      }
      return 1;
    }
  } rowCheck;
  lib->enumPluginDescs(&rowCheck);
  // Curves and regions answer their own ids; the kit sets their rows.
  LumoPluginInterface *c = kit.create("NURBSCurve");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getInterfaceID(), 0x778235A2u);
  EXPECT_EQ(kit.setInt(c, "degree", 2), 1);
  LumoPluginInterface *r = kit.create("TrimmingRegion");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(kit.setPlugin(r, "outerCurve", c), 1);
}

// Three spheres placed by nodes, one per mode (grid, static, leaves): their
// hits through the core lie on the moved spheres and agree between modes.
TEST_F(NurbsKit, PlacedSpheresInEveryMode) {
  const nurbsfixture::FixtureSurface &f = NurbsTest::fixture().surfaces.at("sphere");
  const Vector centres[3] = {Vector(-4.0f, -2.0f, 0.5f), Vector(0.0f, -2.0f, 0.5f), Vector(4.0f, -2.0f, 0.5f)};
  LumoPluginInterface *mtl = diffuseMaterial(kit, 0.5f);
  for (int mode = 0; mode < 3; ++mode)
    placeNode(kit, surface(f.input, mode), mtl, Transform(Matrix::identity(), centres[mode]),
              mode == 0 ? "grid" : mode == 1 ? "static" : "leaves");
  TestRender r(kit);
  r.lookAt(Vector(0.0f, -2.0f, 30.0f), Vector(0.0f, -2.0f, 0.5f), Vector(0, 1, 0));
  ASSERT_EQ(r.begin(64, 64), 1);
  std::vector<std::vector<Vector>> points(3);
  for (int mode = 0; mode < 3; ++mode)
    for (float a : {0.2f, 1.7f, 3.9f})
      for (float e : {0.4f, 1.1f}) {
        const Vector dir(std::cos(a) * std::cos(e), std::sin(a) * std::cos(e), std::sin(e));
        IntersectionData is;
        ASSERT_TRUE(hitAt(r, centres[mode] + dir * 1.9f, -dir, 0.0, is)) << mode;
        EXPECT_NEAR((is.point - centres[mode]).length(), 1.5f, 0.01f) << mode;
        EXPECT_GT(dot(normalize(is.normal), dir), 0.99f) << mode;
        points[size_t(mode)].push_back(is.point - centres[mode]);
      }
  EXPECT_TRUE(r.progress.errors.empty());
  r.end();
  for (size_t i = 0; i < points[0].size(); ++i) {
    EXPECT_LT((points[1][i] - points[2][i]).length(), 0.005f) << i;
    EXPECT_LT((points[0][i] - points[2][i]).length(), 0.015f) << i;
  }
}

// A height of map channel 1: A sin(k u) + B cos(l v) at the shading point's
// uvw (the surface's mapping transform at the hit).
struct WaveHeight : TextureFloatInterface {
  PluginBase *getPlugin() override { return nullptr; }
  float getTexFloat(LumoContext &rc) override {
    auto *m = getShadeDataInterface<MappedSurface>(rc, EXT_MAPPED_SURFACE);
    if (!m) return 0.0f;
    const Transform t = m->getMapChannelTransform(rc, 1);
    const Vector uvw = t.m * (rc.P - rc.hit.point) + t.offs;
    return 0.05f * std::sin(7.0f * uvw.x) + 0.03f * std::cos(5.0f * uvw.y);
  }
  void getTexFloatBounds(float *lo, float *hi) override {
    *lo = -0.08f;
    *hi = 0.08f;
  }
};

// The bump vector of the height at q on a plane (NURBS or mesh) lying alone
// at z = 0 under the same camera: the same footprint on both.
Vector bumpAt(Kit &kit, LumoPluginInterface *geometry, const Vector &q, bool parametric) {
  placeNode(kit, geometry, diffuseMaterial(kit, 0.5f), Transform::identity(), "plane");
  TestRender r(kit);
  r.lookAt(Vector(1, 0.5f, 10), Vector(1, 0.5f, 0), Vector(0, 1, 0));
  EXPECT_EQ(r.begin(32, 32), 1);
  WaveHeight height;
  LumoContext *rc = r.hitContext(q + Vector(0, 0, 3), Vector(0, 0, -1));
  Vector b;
  EXPECT_NE(rc->hit.shadeData, nullptr);
  if (rc->hit.shadeData) {
    EXPECT_EQ(rc->hit.shadeData->getInterface(EXT_SURFACE_DERIVATIVES) != nullptr, parametric);
    EXPECT_NEAR(rc->hit.point.z, 0.0f, 1e-5f);
    const Vector P = rc->P, point = rc->hit.point;
    // One pixel's footprint, the same on both planes.
    rc->dPdx = Vector(2e-3f, 1e-4f, 0);
    rc->dPdy = Vector(-1e-4f, 2e-3f, 0);
    b = getAutoBump(*rc, &height);
    EXPECT_EQ(rc->P.x, P.x);  // the context is as before
    EXPECT_EQ(rc->hit.point.y, point.y);
  }
  rc->releaseContext();
  r.end();
  return b;
}

// P(u, v) = (2u, v, 0) as a NURBS plane and as a mesh with the same uvw in
// map channel 1: the bump of one height gives the same vector on both, and
// the vector of the analytic gradient.
TEST_F(NurbsKit, BumpOnANurbsPlaneMatchesTheMeshPlane) {
  NurbsSurfaceInput in;
  in.uDegree = in.vDegree = 1;
  in.cvs = {{Vector(0, 0, 0), Vector(0, 1, 0)}, {Vector(2, 0, 0), Vector(2, 1, 0)}};
  in.weights = {{1, 1}, {1, 1}};
  in.uKnots = in.vKnots = {0, 0, 1, 1};
  MeshLists m;
  m.vertices = {Vector(0, 0, 0), Vector(2, 0, 0), Vector(2, 1, 0), Vector(0, 1, 0)};
  m.faces = {0, 1, 2, 0, 2, 3};
  MapChannelsParam::Channel ch;
  ch.index = 1;
  ch.uvw = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0)};
  ch.faces = m.faces;
  m.channels = {ch};
  for (const Vector &q : {Vector(0.3f, 0.2f, 0), Vector(1.1f, 0.55f, 0), Vector(1.7f, 0.8f, 0)}) {
    Kit meshKit;
    for (const char *lib : {"GeomStaticMesh", "Node", "BRDFDiffuse", "MtlSingleBRDF"}) ASSERT_TRUE(meshKit.load(lib));
    Kit nurbsKit;
    for (const char *lib : {"GeomStaticNurbs", "Node", "BRDFDiffuse", "MtlSingleBRDF"}) ASSERT_TRUE(nurbsKit.load(lib));
    const Vector mesh = bumpAt(meshKit, meshPlugin(meshKit, m), q, false);
    Kit &k = nurbsKit;
    LumoPluginInterface *s = k.create("GeomStaticNURBS");
    auto *cvs = new ListParam("cvs", true);
    auto *w = new ListParam("weights", true);
    cvs->vectors = in.cvs;
    w->floats = {{1, 1}, {1, 1}};
    k.setParam(s, cvs);
    k.setParam(s, w);
    auto *u = new ListParam("uKnots", false);
    u->floats = {{0, 0, 1, 1}};
    k.setParam(s, u);
    auto *v = new ListParam("vKnots", false);
    v->floats = {{0, 0, 1, 1}};
    k.setParam(s, v);
    k.setInt(s, "uDegree", 1);
    k.setInt(s, "vDegree", 1);
    const Vector nurbs = bumpAt(k, s, q, true);
    // grad h = (0.35 cos(7 u) / 2, -0.15 sin(5 v), 0) at u = x / 2, v = y.
    const float uu = q.x / 2, vv = q.y;
    const Vector g(0.35f * std::cos(7 * uu) * 0.5f, -0.15f * std::sin(5 * vv), 0);
    const Vector expected = cross(Vector(0, 0, 1), g);
    const float scale = expected.length();
    EXPECT_LT((nurbs - mesh).length(), 1e-3f * scale) << q.x;
    EXPECT_LT((nurbs - expected).length(), 0.03f * scale) << q.x;
  }
}

}  // namespace
