// NURBS instances compiled into a ray server of their own and traced: the
// regular grid (800 triangles and ids of 20 x 20 steps, cell corners, no
// steps), the normal-sign table, the fixture surfaces in all three modes
// against their closed forms and areas, trimmed holes, the leaves' boxes and
// their id reservation, volume and light list in every mode, the BSDF
// fallback, a thread index past the caches, and eight threads expanding and
// collapsing leaves under a memory limit.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <thread>

#include "displacedtest.h"
#include "geometry/trianglepools.h"
#include "lumo/progress.h"
#include "nurbstest.h"

using namespace LmUtils;
using namespace NurbsTest;
using DisplacedTest::RecordingRaycaster;

namespace {

enum Mode { kGrid, kStatic, kLeaves };
const char *modeName(int m) { return m == kGrid ? "grid" : m == kStatic ? "static" : "leaves"; }

// A surface of the fixture (trimmed with its trim record when asked) set
// up for one mode.
GeomStaticNURBS *fixtureSurface(Scene &scene, const std::string &name, bool trimmed, int mode, int steps = 64) {
  const nurbsfixture::FixtureSurface &f = fixture().surfaces.at(name);
  GeomStaticNURBS *s = scene.surfaceOf(f.input);
  if (trimmed) {
    const nurbsfixture::FixtureTrim *t = nurbsfixture::findTrim(fixture(), name);
    EXPECT_NE(t, nullptr) << name;
    if (t) scene.list(s, "trims", false)->plugins = {{static_cast<Plugin *>(scene.regionOf(*t))}};
  }
  scene.value(s, "regularSubdiv", mode == kGrid ? 1 : 0);
  scene.value(s, "flatnessCoef", 0.1);
  scene.value(s, "maxSubdivDepth", 12);
  s->regularUSteps = s->regularVSteps = steps;
  s->generateStatic = mode == kStatic ? 1 : 0;
  return s;
}

// Every leaf expanded once into a recording raycaster: the total area and
// triangle count, then collapsed.
void leafTriangles(StaticNurbsInstance *inst, double &area, int &count) {
  RecordingRaycaster<StaticBox> rc;
  area = 0;
  count = 0;
  for (StaticNurbsPartitionPrimitive *p : inst->leaves) {
    p->expand(&rc, 0);
    for (StaticTriangle *t = p->triangles; t; t = t->next) {
      area += triangleArea(t->p0, t->p1, t->p2);
      ++count;
    }
    p->collapse(&rc, 0);
  }
}

TEST(NurbsGeometry, RegularGridOfTwentyByTwentySteps) {
  Types types;
  Scene scene(types);
  GeomStaticNURBS *s = fixtureSurface(scene, "bilinear", false, kGrid, 20);
  StubRenderer r;
  StaticNurbsInstance *inst = newInstance(s);
  compileInto(r, inst);
  EXPECT_EQ(r.rs.getStats().numStaticTriangles, 800);
  EXPECT_EQ(r.rs.getStats().numPrimitives, 0);
  ASSERT_EQ(inst->cornerParams.size(), 800u);
  EXPECT_EQ(r.rs.reserveIds(0), inst->firstFaceID + 800);  // the block was 800 ids
  // Cell (0, 0): triangle A below the diagonal, B above it.
  const double d = 0.05;
  const CornerParams &c = inst->cornerParams;
  EXPECT_EQ(c.corners[1][0].u, d);
  EXPECT_EQ(c.corners[1][0].v, 0.0);
  EXPECT_EQ(c.corners[2][0].u, d);
  EXPECT_EQ(c.corners[2][0].v, d);
  EXPECT_EQ(c.corners[1][1].u, d);
  EXPECT_EQ(c.corners[1][1].v, d);
  EXPECT_EQ(c.corners[2][1].u, 0.0);
  EXPECT_EQ(c.corners[2][1].v, d);
  // P(u, v) = (v, u, u v): (u, v) = (0.01, 0.03) lies in triangle B of cell
  // (0, 0); (0.51, 0.32) in triangle B of cell (10, 6).
  struct Probe {
    double u, v;
    int face;
  };
  for (const Probe &p : {Probe{0.01, 0.03, 1}, Probe{0.51, 0.32, 2 * (10 * 20 + 6) + 1}}) {
    IntersectionData is;
    ASSERT_TRUE(hit(r, Vector(float(p.v), float(p.u), 2.0f), Vector(0, 0, -1), is));
    EXPECT_EQ(is.faceIndex, p.face);
    EXPECT_EQ(is.faceId, inst->firstFaceID + p.face);
    EXPECT_NEAR(is.point.z, p.u * p.v, 1e-3);
    // The interpolated parameters give the exact tangents of the surface.
    EXPECT_NEAR(is.corners[1].z, p.v, 1e-4);  // dP/du = (0, 1, v)
    EXPECT_NEAR(is.corners[2].z, p.u, 1e-4);  // dP/dv = (1, 0, u)
  }
  // No steps in one direction: no triangle and no id.
  s->regularUSteps = 0;
  compileInto(r, inst);
  const int next = inst->firstFaceID;
  EXPECT_EQ(r.rs.getStats().numStaticTriangles, 0);
  EXPECT_EQ(inst->cornerParams.size(), 0u);
  EXPECT_EQ(r.rs.reserveIds(0), next);
  s->deleteInstance(inst);
}

// The texts a render's progress callback was handed.
struct RecordedTexts : BasicProgressCallback {
  void onText(int, const char *text) override { texts += text; }
  std::string texts;
};

TEST(NurbsGeometry, ExtremeStepsAndDepthsAreBoundedWithAWarning) {
  Types types;
  Scene scene(types);
  RecordedTexts log;
  StubRenderer r;
  r.progress = &log;
  // The surface's triangles and warnings, without the ray server's tree:
  // the count is of the triangles handed over, and the tree of half a
  // million of them would take most of the test's time.
  const auto compileTriangles = [&r](StaticNurbsInstance *instance) {
    r.rs.beginFrame();
    const double times[1] = {0.0};
    const Transform tm = Transform::identity();
    instance->compileGeometry(&r, &tm, times, 1);
  };
  // A grid of 40000 x 40000 steps (3.2e9 triangles, an int overflow) is
  // held to 512 x 512.
  GeomStaticNURBS *s = fixtureSurface(scene, "bilinear", false, kGrid, 40000);
  s->regularVSteps = INT32_MAX;
  StaticNurbsInstance *inst = newInstance(s);
  compileTriangles(inst);
  EXPECT_EQ(r.rs.getStats().numStaticTriangles, 2 * 512 * 512);
  EXPECT_NE(log.texts.find("regularUSteps 40000 is outside 1 .. 512; 512 is used"), std::string::npos) << log.texts;
  EXPECT_NE(log.texts.find("regularVSteps 2147483647 is outside 1 .. 512"), std::string::npos) << log.texts;
  s->deleteInstance(inst);
  // No flatness at all (0 or undefined) with the deepest depth asked for
  // refines every piece to 16 levels at most.
  for (float flatness : {0.0f, std::nanf("")}) {
    SCOPED_TRACE(flatness);
    log.texts.clear();
    GeomStaticNURBS *a = fixtureSurface(scene, "bilinear", false, kStatic);
    scene.value(a, "flatnessCoef", double(flatness));
    scene.value(a, "maxSubdivDepth", INT32_MAX);
    StaticNurbsInstance *adaptive = newInstance(a);
    compileTriangles(adaptive);
    EXPECT_GT(r.rs.getStats().numStaticTriangles, 0);
    EXPECT_LE(r.rs.getStats().numStaticTriangles, 2 << 16);
    EXPECT_NE(log.texts.find("maxSubdivDepth 2147483647 is outside 0 .. 16; 16 is used"), std::string::npos)
        << log.texts;
    a->deleteInstance(adaptive);
  }
}

TEST(NurbsGeometry, NormalSignFollowsFlipAndMirror) {
  struct Case {
    int flip;
    bool mirror;
    float sign;
  };
  for (const Case &k : {Case{0, false, 1}, Case{1, false, -1}, Case{0, true, -1}, Case{1, true, 1}}) {
    Types types;
    Scene scene(types);
    GeomStaticNURBS *s = fixtureSurface(scene, "bilinear", false, kGrid, 8);
    scene.value(s, "flipNormals", k.flip);
    StubRenderer r;
    StaticNurbsInstance *inst = newInstance(s);
    const Transform tm(Matrix(Vector(k.mirror ? -1.0f : 1.0f, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector());
    compileInto(r, inst, tm);
    EXPECT_EQ(inst->mirrored, k.mirror);
    IntersectionData is;
    const float x = k.mirror ? -0.4f : 0.4f;
    ASSERT_TRUE(hit(r, Vector(x, 0.3f, 2.0f), Vector(0, 0, -1), is));
    // The tangents are the placed surface's, never negated: dP/du = M (0, 1, v),
    // dP/dv = M (1, 0, u) at (u, v) = (0.3, 0.4).
    EXPECT_NEAR(is.corners[1].y, 1.0f, 1e-4);
    EXPECT_NEAR(is.corners[1].z, 0.4f, 1e-3);
    EXPECT_NEAR(is.corners[2].x, k.mirror ? -1.0f : 1.0f, 1e-4);
    const Vector n = normalize(cross(is.corners[1], is.corners[2]));
    EXPECT_NEAR(dot(is.normal, n), k.sign, 1e-4) << k.flip << k.mirror;
    EXPECT_NEAR(dot(is.corners[0], n), k.sign, 1e-4);
    EXPECT_GT(dot(is.faceNormal, n) * k.sign, 0.0f);
    s->deleteInstance(inst);
  }
}

// The rays of a fixture surface and where their hits must lie.
struct Shot {
  Vector o, d;
};
std::vector<Shot> shotsAt(const std::string &name) {
  std::vector<Shot> shots;
  if (name == "bilinear") {
    for (float x : {0.1f, 0.35f, 0.8f})
      for (float y : {0.15f, 0.6f, 0.9f}) shots.push_back({Vector(x, y, 3.0f), Vector(0, 0, -1)});
  } else if (name == "cylinder") {
    for (float a : {0.3f, 2.0f, 3.5f, 5.2f})
      for (float z : {0.4f, 2.6f}) shots.push_back({Vector(6 * std::cos(a), 6 * std::sin(a), z), Vector(-std::cos(a), -std::sin(a), 0)});
  } else {
    for (float a : {0.4f, 1.9f, 4.0f})
      for (float e : {0.3f, 1.0f}) {
        const Vector dir(std::cos(a) * std::cos(e), std::sin(a) * std::cos(e), std::sin(e));
        shots.push_back({dir * 5.0f, -dir});
      }
  }
  return shots;
}
// How far the tessellation of a surface may lie from it, in every mode. The
// bilinear patch has straight rows and columns but is twisted: the adaptive
// modes must refine it like the curved surfaces.
const double kOffSurface = 0.01;
// The distance of a point from the closed-form surface.
double offSurface(const std::string &name, const Vector &p) {
  if (name == "bilinear") return std::fabs(double(p.z) - double(p.x) * p.y);
  if (name == "cylinder") return std::fabs(std::hypot(double(p.x), double(p.y)) - 2.0);
  return std::fabs(double(p.length()) - 1.5);
}

// The area of the bilinear patch: |dP/du x dP/dv| = |(0, 1, v) x (1, 0, u)|
// = sqrt(1 + u^2 + v^2) integrated by Gauss-Legendre quadrature of order 8
// on 4 x 4 pieces of the unit square; with the hole, less the integral over
// the disc of radius 0.25 about (0.5, 0.5) in polar coordinates (4 pieces
// around).
double bilinearArea(bool withHole) {
  static const double x[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290, -0.1834346424956498,
                              0.1834346424956498,  0.5255324099163290,  0.7966664774136267,  0.9602898564975363};
  static const double w[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873, 0.3626837833783620,
                              0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
  const double pi = 3.14159265358979323846;
  const auto f = [](double u, double v) { return std::sqrt(1 + u * u + v * v); };
  const int n = 4;
  double a = 0;
  for (int pu = 0; pu < n; ++pu)
    for (int pv = 0; pv < n; ++pv)
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
          a += w[i] * w[j] / (4.0 * n * n) * f((pu + 0.5 * (1 + x[i])) / n, (pv + 0.5 * (1 + x[j])) / n);
  if (withHole)
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
          const double rho = 0.125 * (1 + x[i]), phi = (k + 0.5 * (1 + x[j])) * pi / 2;
          a -= w[i] * w[j] * 0.125 * (pi / 4) * rho * f(0.5 + rho * std::cos(phi), 0.5 + rho * std::sin(phi));
        }
  return a;
}

TEST(NurbsGeometry, FixtureSurfacesAgreeInEveryModeAndMatchTheirAreas) {
  const double pi = 3.14159265358979;
  struct Surface {
    const char *name;
    double area, trimmedArea;
  };
  for (const Surface &f : {Surface{"bilinear", bilinearArea(false), bilinearArea(true)},
                           Surface{"cylinder", 12 * pi, 10.5 * pi}, Surface{"sphere", 9 * pi, 4.5 * pi}}) {
    for (bool trimmed : {false, true}) {
      std::vector<std::vector<Vector>> points(3);
      int staticCount = -1;
      for (int mode : {kGrid, kStatic, kLeaves}) {
        Types types;
        Scene scene(types);
        GeomStaticNURBS *s = fixtureSurface(scene, f.name, trimmed, mode);
        StubRenderer r;
        StaticNurbsInstance *inst = newInstance(s);
        compileInto(r, inst);
        const char *what = modeName(mode);
        for (const Shot &shot : shotsAt(f.name)) {
          IntersectionData is;
          const bool got = hit(r, shot.o, shot.d, is);
          points[size_t(mode)].push_back(got ? is.point : Vector(1e9f, 1e9f, 1e9f));
          if (!trimmed) {
            ASSERT_TRUE(got) << f.name << " " << what;
            EXPECT_LT(offSurface(f.name, is.point), kOffSurface) << f.name << " " << what;
            EXPECT_GT(dot(is.normal, is.normal), 0.99f);
          }
        }
        if (mode == kStatic) staticCount = int(r.rs.getStats().numStaticTriangles);
        if (mode == kLeaves) {
          EXPECT_EQ(r.rs.getStats().numStaticTriangles, 0);
          EXPECT_EQ(r.rs.getStats().numPrimitives, int64_t(inst->leaves.size()));
          r.rs.collapseAll(0);
          double area = 0;
          int count = 0;
          leafTriangles(inst, area, count);
          EXPECT_EQ(count, staticCount) << f.name;
          const double ref = trimmed ? f.trimmedArea : f.area;
          EXPECT_NEAR(area, ref, 0.01 * ref) << f.name << (trimmed ? " trimmed" : "");
        }
        // Trimmed holes: the adaptive modes see through them, the grid does not.
        if (trimmed) {
          IntersectionData is;
          if (std::string(f.name) == "bilinear") {
            EXPECT_EQ(hit(r, Vector(0.5f, 0.5f, 2), Vector(0, 0, -1), is), mode == kGrid) << what;
          } else if (std::string(f.name) == "cylinder") {
            ASSERT_TRUE(hit(r, Vector(0, 6, 1.5f), Vector(0, -1, 0), is)) << what;
            EXPECT_NEAR(is.point.y, mode == kGrid ? 2.0f : -2.0f, 0.01f) << what;
          } else {
            ASSERT_TRUE(hit(r, Vector(0.1f, 0.05f, -5), Vector(0, 0, 1), is)) << what;
            EXPECT_GT(is.point.z * (mode == kGrid ? -1.0f : 1.0f), 1.4f) << what;
          }
        }
        s->deleteInstance(inst);
      }
      for (size_t i = 0; i < points[0].size(); ++i) {
        if (trimmed && points[1][i].x == 1e9f) continue;
        EXPECT_LT((points[1][i] - points[2][i]).length(), 0.01f) << f.name << " " << i;
        if (!trimmed) {
          EXPECT_LT((points[0][i] - points[2][i]).length(), 2 * kOffSurface) << f.name << " " << i;
        }
      }
    }
  }
}

TEST(NurbsGeometry, LeavesBoundTheirVerticesAndReserveTheirIdsOnce) {
  for (const char *name : {"cylinder", "sphere"}) {
    Types types;
    Scene scene(types);
    GeomStaticNURBS *s = fixtureSurface(scene, name, true, kLeaves);
    StubRenderer r;
    StaticNurbsInstance *inst = newInstance(s);
    compileInto(r, inst, Transform(Matrix(Vector(3, 0, 0), Vector(0, 0.5f, 0), Vector(0, 0, 2)), Vector(10, -4, 7)));
    ASSERT_GT(inst->leaves.size(), 3u);
    RecordingRaycaster<StaticBox> rc;
    for (StaticNurbsPartitionPrimitive *p : inst->leaves) {
      EXPECT_EQ(p->collapse(&rc, 0), 0);  // nothing expanded yet
      const int before = rc.reservations;
      const int bytes = p->expand(&rc, 0);
      EXPECT_EQ(rc.reservations, before + 1) << name;  // counted, then one reservation
      EXPECT_EQ(bytes, 52 * p->numTriangles);
      std::vector<std::pair<int, std::array<float, 9>>> first;
      std::set<int> ids;
      for (StaticTriangle *t = p->triangles; t; t = t->next) {
        for (const Vector &v : {t->p0, t->p1, t->p2})
          for (int a = 0; a < 3; ++a) {
            EXPECT_GE(v[a], p->box.pmin[a]) << name;
            EXPECT_LE(v[a], p->box.pmax[a]) << name;
          }
        EXPECT_GE(t->id, p->firstFaceID);
        EXPECT_LT(t->id, p->firstFaceID + p->numTriangles);
        ids.insert(t->id);
        first.push_back({t->id, {t->p0.x, t->p0.y, t->p0.z, t->p1.x, t->p1.y, t->p1.z, t->p2.x, t->p2.y, t->p2.z}});
      }
      EXPECT_EQ(int(ids.size()), p->numTriangles);
      EXPECT_EQ(p->collapse(&rc, 0), 52 * int(first.size()));
      EXPECT_EQ(p->triangles, nullptr);
      EXPECT_EQ(p->cornerParams.size(), 0u);
      // Again: no reservation, the same triangles with the same ids.
      p->expand(&rc, 0);
      EXPECT_EQ(rc.reservations, before + 1);
      size_t k = 0;
      for (StaticTriangle *t = p->triangles; t; t = t->next, ++k) {
        ASSERT_LT(k, first.size());
        EXPECT_EQ(t->id, first[k].first);
        EXPECT_EQ(t->p0.x, first[k].second[0]);
        EXPECT_EQ(t->p2.z, first[k].second[8]);
      }
      EXPECT_EQ(k, first.size());
      p->collapse(&rc, 0);
    }
    EXPECT_TRUE(rc.live.empty());
    // splitBounds cuts the box at the position, unclamped.
    StaticNurbsPartitionPrimitive *p = inst->leaves[0];
    StaticBox lo, hi;
    p->splitBounds(1, 1e6f, lo, hi);
    EXPECT_EQ(lo.pmax.y, 1e6f);
    EXPECT_EQ(hi.pmin.y, 1e6f);
    EXPECT_EQ(hi.pmax.y, p->box.pmax.y);
    s->deleteInstance(inst);
  }
}

// A volume interface and a light list to find in hit records.
struct TestVolume : PluginInterface {
  InterfaceID getInterfaceID() override { return 0x77FE0F01; }
  PluginBase *getPlugin() override { return nullptr; }
};

TEST(NurbsGeometry, EveryModeNamesTheVolumeAndTheLightList) {
  TestVolume volume;
  LightList lights;
  for (int mode : {kGrid, kStatic, kLeaves}) {
    Types types;
    Scene scene(types);
    GeomStaticNURBS *s = fixtureSurface(scene, "sphere", false, mode, 16);
    StubRenderer r;
    StaticNurbsInstance *inst = newInstance(s, &lights, &volume);
    compileInto(r, inst);
    IntersectionData is;
    ASSERT_TRUE(hit(r, Vector(0.2f, 0.1f, 5), Vector(0, 0, -1), is)) << modeName(mode);
    EXPECT_EQ(is.volume, &volume) << modeName(mode);
    ASSERT_NE(is.shadeData, nullptr);
    auto *ll = static_cast<LightListInterface *>(is.shadeData->getInterface(EXT_LIGHT_LIST));
    ASSERT_NE(ll, nullptr) << modeName(mode);
    EXPECT_EQ(ll->getLightList(), &lights);
    auto *d = static_cast<DefaultLumoShadeData *>(is.shadeData->getInterface(EXT_DEFAULT_SHADE_DATA));
    ASSERT_NE(d, nullptr);
    LumoContext rc;
    EXPECT_EQ(d->getInstanceID(rc), 7);
    EXPECT_NE(is.shadeData->getInterface(EXT_SURFACE_DERIVATIVES), nullptr);
    EXPECT_EQ(is.shadeData->getInterface(0x77780002), nullptr);
    s->deleteInstance(inst);
  }
}

// A BSDF interface that counts the samplers asked of it.
struct CountingBSDF : BSDFInterface {
  int asked = 0;
  PluginBase *getPlugin() override { return nullptr; }
  BSDFSampler *newBSDF(LumoContext &, int) override {
    ++asked;
    return nullptr;
  }
  void deleteBSDF(LumoContext &, BSDFSampler *) override {}
};

TEST(NurbsGeometry, WithoutAMaterialTheBSDFShades) {
  Types types;
  Scene scene(types);
  GeomStaticNURBS *s = fixtureSurface(scene, "bilinear", false, kGrid, 4);
  CountingBSDF bsdf;
  StaticNurbsInstance *inst = newInstance(s, nullptr, nullptr, nullptr, &bsdf);
  LumoContext rc;
  inst->shadeData.shade(rc);
  EXPECT_EQ(bsdf.asked, 1);
  EXPECT_EQ(inst->shadeData.queryMaterial(rc), 0);
  s->deleteInstance(inst);
  // Neither material nor BSDF: nothing is called.
  StaticNurbsInstance *bare = newInstance(s);
  bare->shadeData.shade(rc);
  s->deleteInstance(bare);
}

TEST(NurbsGeometry, CachesFollowTheRenderAndAThreadPastThemGetsItsOwn) {
  Types types;
  Scene scene(types);
  GeomStaticNURBS *s = fixtureSurface(scene, "sphere", false, kLeaves);
  StaticNurbsInstance *inst = newInstance(s);  // before any render begin
  EXPECT_TRUE(inst->evalCaches.empty());
  StubRenderer r(3);
  s->renderBegin(&r);
  EXPECT_EQ(s->renderThreadCount, 3);
  compileInto(r, inst);
  EXPECT_EQ(inst->evalCaches.size(), 3u);
  IntersectionData a, b;
  ASSERT_TRUE(hit(r, Vector(0.3f, 0.2f, 5), Vector(0, 0, -1), a, 0));
  ASSERT_TRUE(hit(r, Vector(0.3f, 0.2f, 5), Vector(0, 0, -1), b, 7));
  EXPECT_EQ(a.normal.x, b.normal.x);
  EXPECT_EQ(a.normal.z, b.normal.z);
  EXPECT_EQ(a.corners[1].y, b.corners[1].y);
  s->deleteInstance(inst);
}

// What a thread's rays met: distance, hit id and the filled normal.
struct Answer {
  double t = -1;
  int id = 0;
  Vector n;
};
std::vector<Answer> traceAndFill(RayServer &rs, const std::vector<Ray> &rays, int thread) {
  std::vector<Answer> out(rays.size());
  for (size_t i = 0; i < rays.size(); ++i) {
    RayRecord rr;
    rr.origin = rays[i].p;
    rr.direction = rays[i].dir;
    rr.threadIndex = thread;
    if (!rs.traceRay(rr)) continue;
    IntersectionData is;
    rs.fillIntersection(rr, &is);
    out[i] = {rr.t, rr.hitId, is.normal};
  }
  return out;
}

TEST(NurbsGeometry, EightThreadsExpandAndCollapseLeavesUnderAMemoryLimit) {
  constexpr int kThreads = 8;
  Types types;
  Scene scene(types);
  GeomStaticNURBS *s = fixtureSurface(scene, "sphere", true, kLeaves);
  StubRenderer r(kThreads);
  StaticNurbsInstance *inst = newInstance(s);
  compileInto(r, inst);
  std::vector<Ray> rays;
  for (int i = 0; i < 24; ++i)
    for (int j = 0; j < 24; ++j)
      rays.emplace_back(Vector(-1.6f + 3.2f * (i + 0.5f) / 24, -1.6f + 3.2f * (j + 0.5f) / 24, 5), Vector(0, 0, -1));
  for (int round = 0; round < 2; ++round) {
    std::vector<std::vector<Answer>> got(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        got[size_t(t)] = traceAndFill(r.rs, rays, t);
      });
    for (auto &th : threads) th.join();
    int hits = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
      hits += got[0][i].t >= 0;
      for (int t = 1; t < kThreads; ++t) {
        ASSERT_EQ(got[size_t(t)][i].t, got[0][i].t) << t << " " << i;
        ASSERT_EQ(got[size_t(t)][i].id, got[0][i].id);
        ASSERT_EQ(got[size_t(t)][i].n.z, got[0][i].n.z);
      }
    }
    EXPECT_GT(hits, 200);
    EXPECT_GT(r.rs.getStats().numExpanded, 0);
    // Collapsed under the limit: the next round expands again, alike.
    r.rs.setMemoryLimit(1);
    r.rs.quiescentPoint(0);
    EXPECT_EQ(r.rs.getStats().numExpanded, 0);
    EXPECT_EQ(r.rs.getStats().expandedBytes, 0);
    r.rs.setMemoryLimit(0);
    if (round == 0) {
      const std::vector<Answer> again = traceAndFill(r.rs, rays, 3);
      for (size_t i = 0; i < rays.size(); ++i) {
        EXPECT_EQ(again[i].t, got[0][i].t) << i;
        EXPECT_EQ(again[i].id, got[0][i].id) << i;
      }
      r.rs.setMemoryLimit(1);
      r.rs.quiescentPoint(0);
      r.rs.setMemoryLimit(0);
    }
  }
  EXPECT_EQ(r.rs.getStats().numErrors, 0);
  r.rs.collapseAll(0);
  s->deleteInstance(inst);
}

}  // namespace
