// The geometry life cycle with a fixture geometry library: triangle soups
// placed by instancing transforms (static and moving) against a brute-force
// reference, lazy primitives (one level, nested, moving) hit exactly like the
// same triangles given directly while many threads trace at once, balanced
// expansion and collapse, unique ids across concurrent expansions, failing
// expansions, and the built-in GeomInfinitePlane.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "c2soup.h"
#include "lumo/bsdf.h"
#include "lumo/externalrayserver.h"
#include "lumo/geommanager.h"
#include "lumo/light.h"
#include "lumo/lumoplugin.h"
#include "lumo/progress.h"
#include "lumo/shadedata.h"
#include "lumo/threads.h"
#include "sdk/pluginmanager.h"
#include "raysoup_support.h"

using namespace LmUtils;
using c2fixture::C2SoupInterface;
using c2fixture::SoupCounters;

namespace {

// The directory is fixed when the test is compiled. SetUp() asserts that this mask loads, so a
// build without the fixture libraries fails in every test of the fixture rather than skipping it.
const std::string kFixtureMask = std::string(LUMO_BUILD_DIR) + "/fixtures/lumo/c2/lumo_*.so";

// Keeps the text of each reported exception in arrival order and drops the numeric code. The same
// object goes to compileGeometry, clearGeometry and reportErrors, so one vector shows what any of
// those steps reported.
class Errors : public BasicProgressCallback {
 public:
  std::vector<std::string> exceptions;
  void setException(int, const char *description) override { exceptions.push_back(description); }
};

// A stand-in for the renderer: only its address is used (the ray server is
// bound to it).
struct FakeRenderer {
  int unused = 0;
  LumoRenderer *get() { return reinterpret_cast<LumoRenderer *>(this); }
};

// The values of one intersection, copied out so that they outlive the render context they came
// from. A miss keeps the defaults below.
struct Hit {
  int hit = 0;
  double t = 0;
  int faceId = 0;
  int faceIndex = -1;
  int fillTag = 0;
  // Two misses are equal whatever the other fields hold. For hits the distance must match exactly.
  // faceId is left out on purpose: children of lazy primitives get their ids in the order of
  // expansion, which varies with thread timing.
  bool operator==(const Hit &o) const {
    return hit == o.hit && (!hit || (t == o.t && faceIndex == o.faceIndex && fillTag == o.fillTag));
  }
};

class GeomFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(manager_.loadLibraries(kFixtureMask.c_str(), &host_, nullptr), nullptr) << kFixtureMask;
    // trace() asks the core for thread data 0 to kThreads - 1, so the core needs at least that
    // many threads before any ray is traced.
    core_.setNumThreads(kThreads);
    geometry_.setThreadManager(&runner_);
  }
  // Plug-ins are deleted before the libraries are unloaded, because their code, destructors
  // included, lives in those libraries.
  void TearDown() override {
    for (Plugin *p : plugins_) manager_.deletePlugin(p);
    manager_.unloadAll(&host_);
  }

  // Creates a soup and appends it to plugins_. Its position there, counted from 0 in order of
  // creation, is the number that compile() takes. The default is a single identity transform;
  // moving soups are given two, for the start and the end of the frame.
  C2SoupInterface *newSoup(const std::vector<float> &verts, int mode, int groupSize,
                           std::vector<Transform> tms = {Transform()}) {
    Plugin *p = manager_.createPluginByName("C2Soup", nullptr, 0);
    EXPECT_NE(p, nullptr);
    plugins_.push_back(p);
    auto *soup = static_cast<C2SoupInterface *>(p->getInterface(c2fixture::EXT_C2_SOUP));
    // A triangle is nine floats, three corners of x, y and z, so 2304 floats make 256 triangles.
    soup->setSoup(verts.data(), int(verts.size() / 9), mode, groupSize);
    soup->setTransforms(tms.data(), int(tms.size()));
    return soup;
  }

  // Compiles the given soups (by their position in plugins_) as one frame.
  int compile(std::vector<int> which) {
    std::vector<PluginBase *> list;
    for (int i : which) list.push_back(plugins_[size_t(i)]);
    // The literal 4 is the thread count for the build, separate from kThreads, which sets how many
    // threads trace. The tests see 1 for success and 0 when a generator throws or an installed
    // server's build fails.
    return geometry_.compileGeometry(renderer_.get(), &core_, list.data(), int(list.size()), 4, &errors_);
  }

  // Traces one ray on a render thread's context.
  Hit trace(int thread, const RayRecord &r) {
    // The context comes from the data of the given thread index, so two threads must not pass the
    // same index at the same time. It is handed back with releaseContext() on hits and misses
    // alike.
    LumoContext *rc = core_.getThreadData(thread)->newContext();
    // The ray's time matters for moving triangles. The distance window from 0 to 1e18 is repeated
    // by hand in the ray server test, and the two must agree for its exact comparison to hold.
    rc->setRay(0, 0, Ray(r.origin, r.direction), RAYFLAG_COLOR, r.time, 0.0, 1e18, nullptr, Color(1.0f));
    IntersectionData is;
    Hit h;
    h.hit = core_.findIntersection(*rc, &is);
    if (h.hit) {
      h.t = is.distance;
      h.faceId = is.faceId;
      h.faceIndex = is.faceIndex;
      h.fillTag = is.extFlags;
    }
    rc->releaseContext();
    return h;
  }

  // Traces the rays on kThreads threads at once.
  std::vector<Hit> traceAll(const std::vector<RayRecord> &rays) {
    // Sized before the threads start, so each thread writes its own elements and the vector never
    // reallocates under them; no lock is needed.
    std::vector<Hit> out(rays.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Thread t takes every kThreads-th ray: thread 3 traces rays 3, 11, 19 and so on.
        // Neighbouring rays therefore run on different threads, and results still land at the
        // index of their ray.
        for (size_t i = size_t(t); i < rays.size(); i += kThreads) out[i] = trace(t, rays[i]);
      });
    // The threads hold references to out and rays, so all of them must finish before this function
    // returns.
    for (auto &th : threads) th.join();
    return out;
  }

  // The generator is seeded explicitly, so a test can trace one set of rays against several frames
  // and a failing ray number can be found again.
  static std::vector<RayRecord> rays(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<RayRecord> out;
    for (int i = 0; i < n; ++i) out.push_back(soup::randomRay(rng));
    return out;
  }

  // Used as the core's thread count, the number of tracing threads and the stride in traceAll().
  // runner_ below has its own literal 8, which does not follow a change here.
  static constexpr int kThreads = 8;
  DefaultPluginManager manager_;
  LumoPluginHost host_;
  ThreadManager runner_{8};
  LumoCore core_;
  GeometryManager geometry_;
  FakeRenderer renderer_;
  Errors errors_;
  // Owned by the fixture until TearDown(). The order matters, since compile() and the check of the
  // hit object both index into it.
  std::vector<Plugin *> plugins_;
};

TEST_F(GeomFixture, InstancedSoupsMatchBruteForce) {
  std::vector<float> verts = soup::randomSoup(1500, 11, 0.2f);
  Transform a = soup::makeTransform(0.7f, Vector(1, 2, 3), 0.8f, Vector(0.3f, -0.2f, 0.1f));
  Transform b = soup::makeTransform(-1.9f, Vector(-2, 1, 0.5f), 0.6f, Vector(-0.4f, 0.5f, 0.2f));
  Transform b1 = soup::makeTransform(-1.5f, Vector(-2, 1, 0.5f), 0.7f, Vector(-0.1f, 0.4f, -0.3f));
  C2SoupInterface *sa = newSoup(verts, c2fixture::SOUP_STATIC, 1, {a});
  C2SoupInterface *sb = newSoup(verts, c2fixture::SOUP_MOVING, 1, {b, b1});
  ASSERT_EQ(compile({0, 1}), 1);

  // The reference in world space: instance a as static triangles, b moving.
  std::vector<StaticTriangle> tris;
  std::vector<MovingTriangle> mtris;
  // Each block is a pair of first id and count: blocks[0] and [1] belong to the static soup,
  // blocks[2] and [3] to the moving one.
  int blocks[4];
  ASSERT_EQ(sa->getIdBlocks(blocks, 1), 1);
  ASSERT_EQ(sb->getIdBlocks(blocks + 2, 1), 1);
  int n = int(verts.size() / 9);
  for (int f = 0; f < n; ++f) {
    Vector p[3], q[3];
    for (int k = 0; k < 3; ++k) {
      // The corners go through the same transforms that the soups were given, so that the
      // reference distances can be compared with EXPECT_EQ instead of a tolerance.
      p[k] = a.transformPoint(soup::corner(verts, f, k));
      q[k] = b.transformPoint(soup::corner(verts, f, k));
    }
    tris.emplace_back(nullptr, blocks[0] + f, p[0], p[1], p[2]);
    Vector e[3];
    for (int k = 0; k < 3; ++k) e[k] = b1.transformPoint(soup::corner(verts, f, k));
    mtris.emplace_back();
    mtris.back().id = blocks[2] + f;
    // q holds the corners at time 0 and e those at time 1.
    mtris.back().init(q, e, 0, 1);
  }
  std::vector<RayRecord> rs = rays(3000, 21);
  std::vector<Hit> got = traceAll(rs);
  int hits = 0;
  for (size_t i = 0; i < rs.size(); ++i) {
    // The reference index counts the static triangles first and the moving ones after them, so
    // moving triangle f has index n + f.
    soup::RefHit ref = soup::bruteForce(tris, mtris, rs[i]);
    ASSERT_EQ(got[i].hit != 0, ref.hit) << "ray " << i;
    if (!ref.hit) continue;
    ++hits;
    EXPECT_EQ(got[i].t, ref.t) << "ray " << i;
    // Turns that index into an id: with n = 1500, index 1507 is face 7 of the moving soup, so
    // blocks[2] + 7.
    int refId = ref.index < n ? blocks[0] + ref.index : blocks[2] + ref.index - n;
    // Two triangles can lie at the same distance, and then the core and the reference may name
    // different ones. The core's choice is accepted if its triangle, tested alone, gives the same
    // distance.
    if (got[i].faceId != refId) {  // a tie at the same distance
      // A fresh copy is needed because testRay() writes the hit distance into the record.
      RayRecord again = rs[i];
      // The inverse of the mapping above. Comparing with blocks[2] tells the instances apart only
      // because soup 1, compiled second, has its ids above those of soup 0.
      int idx = got[i].faceId >= blocks[2] ? n + got[i].faceId - blocks[2] : got[i].faceId - blocks[0];
      bool ok = idx < n ? tris[size_t(idx)].testRay(again) : mtris[size_t(idx - n)].testRay(again);
      EXPECT_TRUE(ok && again.t == ref.t) << "ray " << i;
    }
    // The generator's fill: the face index within its instance.
    int faceIndex = got[i].faceId >= blocks[2] ? got[i].faceId - blocks[2] : got[i].faceId - blocks[0];
    EXPECT_EQ(got[i].faceIndex, faceIndex);
    EXPECT_EQ(got[i].fillTag, 0xC2);
  }
  // Keeps the loop from passing emptily if nearly all rays missed.
  EXPECT_GT(hits, 300);
  EXPECT_EQ(geometry_.clearGeometry(renderer_.get(), &errors_), 1);
  EXPECT_TRUE(errors_.exceptions.empty());
}

// A settings plug-in's ray server: records what the compile hands it.
class HandOffRayServer : public ExternalRayServer {
 public:
  // The corners are kept by value, so a test can examine them after the compile has returned.
  struct Tri {
    GeometryGenerator *owner;
    int faceId;
    Vector v[3];
  };
  std::vector<Tri> tris;
  // buildAnswer is what build() returns. Setting it to 0 before a compile plays a server whose
  // build fails.
  int builds = 0, clears = 0, buildThreads = 0, buildAnswer = 1;
  // Taken inside build(), so a triangle that arrived later would show as a difference from the
  // final size of tris.
  size_t trianglesAtBuild = 0;
  ThreadManager *buildRunner = nullptr;
  ProgressCallback *buildProgress = nullptr;

  int addTriangle(GeometryGenerator *owner, int faceId, const Vector &v0, const Vector &v1,
                  const Vector &v2) override {
    tris.push_back({owner, faceId, {v0, v1, v2}});
    return 1;
  }
  int build(int numThreads, ProgressCallback *progress, ThreadManager *runner) override {
    ++builds;
    buildThreads = numThreads;
    buildRunner = runner;
    buildProgress = progress;
    trianglesAtBuild = tris.size();
    return buildAnswer;
  }
  // The server fills in the owner and the id on the primitive itself. The pointer is only
  // borrowed: clear() forgets it without deleting it.
  int addPrimitive(GenericPrimitive *prim, GeometryGenerator *owner, int id) override {
    prim->owner = owner;
    prim->id = id;
    primitives.push_back(prim);
    return 1;
  }
  // The counters survive a clear, so a test can still read how often each call came after the
  // frame is gone.
  void clear() override {
    ++clears;
    tris.clear();
    primitives.clear();
  }
  std::vector<GenericPrimitive *> primitives;
};

// The frame of static, moving and lazily expanded soups with a ray server
// installed: the server gets the static triangles and one primitive, and a
// ray traced as the engine does it (its triangles, then the primitive with
// the window the triangles left, the hit filled by fillPrimitiveHit) finds
// what the core finds in the same frame without a server: the same distance
// and, for the core's primitives, the same fill.
TEST_F(GeomFixture, AnInstalledRayServerGetsTheMovingAndLazyGeometryAsOnePrimitive) {
  const std::vector<float> verts = soup::randomSoup(300, 7, 0.2f);
  const Transform a = soup::makeTransform(0.3f, Vector(0, 0, 1), 0.9f, Vector(0.2f, 0, 0));
  const Transform b = soup::makeTransform(0.6f, Vector(0, 1, 0), 1.0f, Vector(-0.1f, 0.2f, 0));
  newSoup(verts, c2fixture::SOUP_STATIC, 1);
  newSoup(verts, c2fixture::SOUP_MOVING, 1, {a, b});
  newSoup(verts, c2fixture::SOUP_LAZY, 16, {soup::makeTransform(0.9f, Vector(1, 0, 0), 1.1f, Vector(0, -0.2f, 0.1f))});
  const std::vector<RayRecord> rs = rays(2000, 29);
  ASSERT_EQ(compile({0, 1, 2}), 1);
  // The reference comes from the core alone, and its frame is cleared before the server is
  // installed for the same three soups.
  const std::vector<Hit> whole = traceAll(rs);
  EXPECT_EQ(geometry_.clearGeometry(renderer_.get(), &errors_), 1);

  HandOffRayServer server;
  geometry_.setExternalRayServer(&server);
  ASSERT_EQ(compile({0, 1, 2}), 1);
  ASSERT_EQ(server.tris.size(), verts.size() / 9) << "the static soup's triangles only";
  ASSERT_EQ(server.primitives.size(), 1u);
  GenericPrimitive *rest = server.primitives[0];
  std::vector<StaticTriangle> tris;
  // The test plays the engine here and turns the recorded corners back into triangles it can trace
  // itself.
  for (const HandOffRayServer::Tri &t : server.tris) tris.emplace_back(t.owner, t.faceId, t.v[0], t.v[1], t.v[2]);
  int fromRest = 0, fromTris = 0;
  for (size_t i = 0; i < rs.size(); ++i) {
    RayRecord rr = rs[i];
    rr.tMin = 0.0;  // the window of the core's trace above
    // t is the current nearest distance and shrinks with each accepted hit. It must start at tMax,
    // or the first tests would run against a stale bound.
    rr.tMax = rr.t = 1e18;
    for (StaticTriangle &t : tris) t.testRay(rr);
    // Read before the remaining primitive is tested, since a closer hit there replaces
    // hitPrimitive.
    const bool triangleHit = rr.hitPrimitive != nullptr;
    // True only when the primitive is hit nearer than the closest triangle, because rr.t already
    // holds that triangle's distance.
    const bool restHit = rest->testRay(rr) != 0;
    ASSERT_EQ(triangleHit || restHit, whole[i].hit != 0) << "ray " << i;
    if (!whole[i].hit) continue;
    EXPECT_EQ(rr.t, whole[i].t) << "ray " << i;
    if (!restHit) {
      ++fromTris;
      continue;
    }
    ++fromRest;
    EXPECT_NE(rr.hitPrimitive, rest) << "the hit is the core primitive's own";
    IntersectionData is;
    fillPrimitiveHit(rr, &is);
    // (The ids of lazily expanded children follow the order of expansion,
    // which differs between the two traces.)
    EXPECT_EQ(is.faceIndex, whole[i].faceIndex) << "ray " << i;
    EXPECT_EQ(is.extFlags, whole[i].fillTag) << "ray " << i;
  }
  // Both kinds of hit must occur often, or one half of the hand-off would go unchecked.
  EXPECT_GT(fromRest, 100);
  EXPECT_GT(fromTris, 100);
  EXPECT_EQ(geometry_.clearGeometry(renderer_.get(), &errors_), 1);
  EXPECT_TRUE(server.primitives.empty());
  geometry_.setExternalRayServer(nullptr);
  EXPECT_TRUE(errors_.exceptions.empty());
}

TEST_F(GeomFixture, AnInstalledRayServerGetsEveryStaticTriangleAndOneBuildInsteadOfTheCoresTree) {
  std::vector<float> verts = soup::randomSoup(200, 5, 0.2f);
  Transform a = soup::makeTransform(0.7f, Vector(1, 2, 3), 0.8f, Vector(0.3f, -0.2f, 0.1f));
  C2SoupInterface *sa = newSoup(verts, c2fixture::SOUP_STATIC, 1, {a});
  newSoup(verts, c2fixture::SOUP_STATIC, 1, {Transform()});
  HandOffRayServer server;
  geometry_.setExternalRayServer(&server);
  ASSERT_EQ(compile({0, 1}), 1);

  const int n = int(verts.size() / 9);
  // Two static soups of 200 triangles each give 400, with nothing merged or dropped.
  ASSERT_EQ(server.tris.size(), size_t(2 * n));
  EXPECT_EQ(server.builds, 1);
  EXPECT_EQ(server.trianglesAtBuild, size_t(2 * n)) << "every triangle arrives before the build";
  EXPECT_EQ(server.buildThreads, 4);
  EXPECT_EQ(server.buildRunner, &runner_);
  EXPECT_EQ(server.buildProgress, &errors_);
  int block[2];
  ASSERT_EQ(sa->getIdBlocks(block, 1), 1);
  for (int f = 0; f < n; ++f) {
    // The first n entries belong to soup 0, because the triangles arrive in the order of the list
    // given to compile().
    const HandOffRayServer::Tri &t = server.tris[size_t(f)];
    EXPECT_EQ(t.faceId, block[0] + f);
    EXPECT_NE(t.owner, nullptr);
    for (int k = 0; k < 3; ++k) {
      // The server receives world-space corners with the instance transform already applied, equal
      // to the last bit.
      Vector w = a.transformPoint(soup::corner(verts, f, k));
      EXPECT_EQ(t.v[k].x, w.x);
      EXPECT_EQ(t.v[k].y, w.y);
      EXPECT_EQ(t.v[k].z, w.z);
    }
  }
  // The core's own structure was not built: its tracing finds nothing.
  for (const Hit &h : traceAll(rays(200, 3))) EXPECT_EQ(h.hit, 0);
  EXPECT_EQ(geometry_.clearGeometry(renderer_.get(), &errors_), 1);
  EXPECT_EQ(server.clears, 1);

  // Uninstalled: the next frame is the core's own again.
  geometry_.setExternalRayServer(nullptr);
  ASSERT_EQ(compile({0, 1}), 1);
  EXPECT_EQ(server.builds, 1);
  int hits = 0;
  for (const Hit &h : traceAll(rays(400, 3))) hits += h.hit;
  EXPECT_GT(hits, 0);
  EXPECT_EQ(geometry_.clearGeometry(renderer_.get(), &errors_), 1);
  // Still 1: a server that has been taken out hears nothing of the later frame, neither its build
  // nor its clear.
  EXPECT_EQ(server.clears, 1);
  EXPECT_TRUE(errors_.exceptions.empty());
}

TEST_F(GeomFixture, AFailedBuildOfTheInstalledRayServerFailsTheCompile) {
  newSoup(soup::randomSoup(20, 6, 0.2f), c2fixture::SOUP_STATIC, 1);
  HandOffRayServer server;
  server.buildAnswer = 0;
  geometry_.setExternalRayServer(&server);
  // The failure comes back as the result of the compile, yet the frame must still be cleared, and
  // the server gets its clear() as after a good build.
  EXPECT_EQ(compile({0}), 0);
  EXPECT_EQ(geometry_.clearGeometry(renderer_.get(), &errors_), 1);
  EXPECT_EQ(server.clears, 1);
}

// One form of lazy soup with the direct mode that serves as its reference. Moving lazy triangles
// need a moving reference; the other forms use the static one.
struct LazyCase {
  int mode;
  int groupSize;
  int directMode;
  const char *name;
};

class GeomLazy : public GeomFixture, public ::testing::WithParamInterface<LazyCase> {};

// Both soups share vertices and transforms and are compiled in separate frames, so the direct
// trace is the expected answer for the lazy one ray by ray.
TEST_P(GeomLazy, LazyPrimitivesHitLikeTheTrianglesGivenDirectly) {
  LazyCase c = GetParam();
  std::vector<float> verts = soup::randomSoup(4096, 31, 0.15f);
  Transform tm = soup::makeTransform(0.4f, Vector(0, 1, 1), 1.1f, Vector(0.05f, 0, 0));
  Transform tm1 = soup::makeTransform(0.5f, Vector(0, 1, 1), 1.0f, Vector(0.15f, 0.1f, 0));
  std::vector<Transform> tms = {tm, tm1};
  newSoup(verts, c.directMode, 1, tms);
  C2SoupInterface *lazy = newSoup(verts, c.mode, c.groupSize, tms);
  std::vector<RayRecord> rs = rays(6000, 41);

  ASSERT_EQ(compile({0}), 1);
  std::vector<Hit> direct = traceAll(rs);
  ASSERT_EQ(geometry_.clearGeometry(renderer_.get(), &errors_), 1);

  // Two frames of the lazy form: ids are reserved afresh each frame.
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(compile({1}), 1);
    std::vector<Hit> got = traceAll(rs);
    int hits = 0;
    for (size_t i = 0; i < rs.size(); ++i) {
      // The ids are not compared, since they depend on which thread expands first. Hit, distance
      // and face index must agree exactly.
      ASSERT_EQ(got[i].hit, direct[i].hit) << c.name << " ray " << i;
      if (!got[i].hit) continue;
      ++hits;
      EXPECT_EQ(got[i].t, direct[i].t) << c.name << " ray " << i;
      EXPECT_EQ(got[i].faceIndex, direct[i].faceIndex) << c.name << " ray " << i;
    }
    EXPECT_GT(hits, 1000);
    // Read while the frame is alive, as clearing it brings the expanded count and bytes back to 0.
    // It proves that the rays really went through expansions.
    RayServerStats st = geometry_.getRayServer().getStats();
    EXPECT_GT(st.numExpansions, 0);
    EXPECT_GT(st.expandedBytes, 0);

    ASSERT_EQ(geometry_.clearGeometry(renderer_.get(), &errors_), 1);
    // Taken after the clear, when everything still expanded has been collapsed, so calls and bytes
    // must balance.
    SoupCounters cnt = lazy->getCounters();
    EXPECT_EQ(cnt.expands, cnt.collapses) << c.name;
    EXPECT_EQ(cnt.bytesExpanded, cnt.bytesCollapsed) << c.name;
    EXPECT_EQ(cnt.reserveViolations, 0) << c.name;
    EXPECT_EQ(cnt.badCollapses, 0) << c.name;
    if (c.mode == c2fixture::SOUP_LAZY_NESTED) {
      EXPECT_GE(cnt.maxLevel, 3) << c.name;
    }
    st = geometry_.getRayServer().getStats();
    EXPECT_EQ(st.numExpanded, 0);
    EXPECT_EQ(st.expandedBytes, 0);
  }
  // The message is evaluated only if the check fails, so front() is never called on an empty
  // vector.
  EXPECT_TRUE(errors_.exceptions.empty()) << errors_.exceptions.front();
}

INSTANTIATE_TEST_SUITE_P(Forms, GeomLazy,
                         ::testing::Values(LazyCase{c2fixture::SOUP_LAZY, 16, c2fixture::SOUP_STATIC, "lazy"},
                                           LazyCase{c2fixture::SOUP_LAZY_NESTED, 16, c2fixture::SOUP_STATIC,
                                                    "nested"},
                                           LazyCase{c2fixture::SOUP_LAZY_MOVING, 32, c2fixture::SOUP_MOVING,
                                                    "moving"}));

TEST_F(GeomFixture, IdsStayUniqueAcrossConcurrentExpansions) {
  std::vector<float> verts = soup::randomSoup(4096, 51, 0.15f);
  C2SoupInterface *direct = newSoup(verts, c2fixture::SOUP_STATIC, 1);
  C2SoupInterface *lazy = newSoup(verts, c2fixture::SOUP_LAZY_NESTED, 8);
  C2SoupInterface *lazy2 = newSoup(verts, c2fixture::SOUP_LAZY, 4);
  ASSERT_EQ(compile({0, 1, 2}), 1);
  // The hits are ignored. The trace is here to make many threads expand primitives, and so reserve
  // ids, at the same time.
  traceAll(rays(8000, 61));

  std::vector<std::pair<int, int>> ranges;
  for (C2SoupInterface *s : {direct, lazy, lazy2}) {
    // Room for 8192 pairs of first id and count. The assertion on n below makes sure that the
    // pairs read all lie inside the buffer.
    std::vector<int> b(2 * 8192);
    int n = s->getIdBlocks(b.data(), 8192);
    ASSERT_LE(n, 8192);
    for (int k = 0; k < n; ++k)
      if (b[size_t(2 * k + 1)] > 0) ranges.emplace_back(b[size_t(2 * k)], b[size_t(2 * k + 1)]);
  }
  // Three soups alone would give only a few blocks; more than 50 shows that expansions added their
  // own.
  ASSERT_GT(ranges.size(), 50u);
  std::sort(ranges.begin(), ranges.end());
  // Once sorted by first id, comparing neighbours is enough to find any overlap. Blocks 100+8 and
  // 108+4 pass, since 108 >= 108; 100+8 and 107+4 would share id 107 and fail.
  for (size_t k = 1; k < ranges.size(); ++k)
    EXPECT_GE(ranges[k].first, ranges[k - 1].first + ranges[k - 1].second)
        << "blocks " << ranges[k - 1].first << "+" << ranges[k - 1].second << " and " << ranges[k].first;
  EXPECT_EQ(lazy->getCounters().reserveViolations, 0);
  EXPECT_EQ(lazy2->getCounters().reserveViolations, 0);
  ASSERT_EQ(geometry_.clearGeometry(renderer_.get(), &errors_), 1);
}

TEST_F(GeomFixture, MemoryLimitCollapsesAtQuiescentPointsAndResultsStay) {
  std::vector<float> verts = soup::randomSoup(2048, 71, 0.15f);
  C2SoupInterface *lazy = newSoup(verts, c2fixture::SOUP_LAZY_NESTED, 8);
  geometry_.setMemoryLimit(20000);
  ASSERT_EQ(compile({0}), 1);
  std::vector<RayRecord> rs = rays(3000, 81);
  std::vector<Hit> first = traceAll(rs);
  // The limit may be exceeded while rays are being traced; memory is only brought down at the
  // quiescent point that follows.
  EXPECT_GT(geometry_.getRayServer().getStats().expandedBytes, 20000);
  // Must be called when no thread is tracing, because it collapses primitives that a ray could be
  // inside. traceAll() has joined its threads by now.
  geometry_.quiescentPoint();
  EXPECT_LE(geometry_.getRayServer().getStats().expandedBytes, 20000);
  SoupCounters mid = lazy->getCounters();
  EXPECT_GT(mid.collapses, 0);
  EXPECT_EQ(mid.badCollapses, 0);
  std::vector<Hit> second = traceAll(rs);
  // The second trace has to expand the collapsed primitives again. Hit's comparison ignores ids,
  // which may differ after that.
  for (size_t i = 0; i < rs.size(); ++i) ASSERT_TRUE(first[i] == second[i]) << "ray " << i;
  ASSERT_EQ(geometry_.clearGeometry(renderer_.get(), &errors_), 1);
  SoupCounters end = lazy->getCounters();
  EXPECT_EQ(end.expands, end.collapses);
  EXPECT_EQ(end.bytesExpanded, end.bytesCollapsed);
  EXPECT_EQ(end.badCollapses, 0);
}

TEST_F(GeomFixture, FailingExpansionsAreReportedAndTheRestRenders) {
  std::vector<float> verts = soup::randomSoup(512, 91, 0.2f);
  newSoup(verts, c2fixture::SOUP_LAZY_THROW, 16);
  // The compile succeeds, because the fixture throws only when a ray makes a primitive expand.
  ASSERT_EQ(compile({0}), 1);
  std::vector<Hit> got = traceAll(rays(2000, 93));
  int hits = 0;
  for (const Hit &h : got) hits += h.hit;
  EXPECT_GT(hits, 0);
  // Failures on the tracing threads are held by the geometry manager until this call passes them
  // to the callback on the calling thread.
  EXPECT_GT(geometry_.reportErrors(&errors_), 0);
  ASSERT_FALSE(errors_.exceptions.empty());
  EXPECT_NE(errors_.exceptions[0].find("fixture expansion failure"), std::string::npos);
  geometry_.clearGeometry(renderer_.get(), &errors_);
}

TEST_F(GeomFixture, HitsNameTheCompilingPluginAlsoInsideNestedExpansions) {
  // Two soups in separate halves of space: a nested lazy one and a static one.
  std::vector<float> verts = soup::randomSoup(400, 21, 0.2f);
  newSoup(verts, c2fixture::SOUP_LAZY_NESTED, 8, {Transform(Matrix(), Vector(-3, 0, 0))});
  newSoup(verts, c2fixture::SOUP_STATIC, 1, {Transform(Matrix(), Vector(3, 0, 0))});
  ASSERT_EQ(compile({0, 1}), 1);
  int seen[2] = {0, 0};
  for (const RayRecord &r : rays(400, 23)) {
    for (int side = 0; side < 2; ++side) {
      RayRecord moved = r;
      // Shifted by the same offset as the soup, so the ray meets that soup as the unshifted ray
      // would meet it at the origin.
      moved.origin = r.origin + Vector(side ? 3.0f : -3.0f, 0, 0);
      LumoContext *rc = core_.getThreadData(0)->newContext();
      rc->setRay(0, 0, Ray(moved.origin, moved.direction), RAYFLAG_COLOR, 0, 0.0, 1e18, nullptr, Color(1.0f));
      IntersectionData is;
      // A ray can also reach the other soup, so only hits in this side's half count: side 0 needs
      // x < 0 and side 1 needs x > 0.
      if (core_.findIntersection(*rc, &is) && is.point.x * (side ? 1 : -1) > 0) {
        // The object is the plug-in that was compiled, even when the triangle came from a nested
        // expansion.
        EXPECT_EQ(is.object, static_cast<PluginBase *>(plugins_[size_t(side)]));
        ++seen[side];
      }
      rc->releaseContext();
    }
  }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  geometry_.clearGeometry(renderer_.get(), &errors_);
}

TEST_F(GeomFixture, AThrowingCompileIsReportedAndTheOtherGeneratorsCompile) {
  std::vector<float> verts = soup::randomSoup(256, 95, 0.2f);
  newSoup(verts, c2fixture::SOUP_COMPILE_THROW, 1);
  newSoup(verts, c2fixture::SOUP_STATIC, 1);
  // The result is 0 although the second soup was compiled. The 256 static triangles counted below
  // are all from that soup.
  EXPECT_EQ(compile({0, 1}), 0);
  ASSERT_EQ(errors_.exceptions.size(), 1u);
  EXPECT_NE(errors_.exceptions[0].find("fixture compile failure"), std::string::npos);
  EXPECT_EQ(geometry_.getNumGenerators(), 2);
  EXPECT_EQ(geometry_.getRayServer().getStats().numStaticTriangles, 256);
  EXPECT_EQ(geometry_.clearGeometry(renderer_.get(), &errors_), 1);
}

// The built-in plane type's instance for a node (object id, light list,
// transform), compiled alone into a ray server.
struct PlacedPlane {
  // Any step that fails leaves inst null, so a test must assert inst before using the rest. The
  // order matters: the ray server is bound and its frame begun before the instance adds geometry,
  // and build() comes last.
  PlacedPlane(const Transform &tm, int objectID, LightList *lights) {
    registerBuiltinGeomTypes(&manager, &host);
    plane = manager.createPluginByName("GeomInfinitePlane", nullptr, 0);
    source = plane ? static_cast<StaticGeomSourceInterface *>(plane->getInterface(EXT_STATIC_GEOM_SOURCE_ID)) : nullptr;
    if (!source) return;
    inst = source->newInstance(nullptr, nullptr, objectID, nullptr, lights, tm);
    rs.bindRenderer(renderer.get());
    rs.beginFrame();
    // A single transform at time 0 makes the plane static.
    double time = 0;
    if (inst) inst->compileGeometry(renderer.get(), &tm, &time, 1);
    rs.build(1);
  }
  // Undoes the constructor in reverse: the instance leaves the ray server before it is deleted,
  // the instance goes before the plug-in that made it, and the plug-in before its description.
  ~PlacedPlane() {
    if (inst) inst->clearGeometry(renderer.get());
    rs.clear();
    // A non-null inst implies a non-null source, since the constructor returns early without one.
    if (inst) source->deleteInstance(inst);
    if (plane) manager.deletePlugin(plane);
    manager.removeAllSystemPluginDescs(&host);
  }
  DefaultPluginManager manager;
  LumoPluginHost host;
  Plugin *plane = nullptr;
  StaticGeomSourceInterface *source = nullptr;
  LumoStaticGeometry *inst = nullptr;
  RayServer rs;
  FakeRenderer renderer;
};

TEST(GeomInfinitePlane, BuiltinTypeCompilesIntoAnInfinitePlane) {
  {
    DefaultPluginManager manager;
    LumoPluginHost host;
    EXPECT_EQ(registerBuiltinGeomTypes(&manager, &host), 1);
    manager.removeAllSystemPluginDescs(&host);
  }
  // Defaults: through the origin with normal +z, placed by the node at z = 2
  // and tilted about x.
  Transform tm = soup::makeTransform(0.3f, Vector(1, 0, 0), 1.0f, Vector(0, 0, 2));
  PlacedPlane placed(tm, 3, nullptr);
  ASSERT_NE(placed.inst, nullptr);
  RayServer &rs = placed.rs;
  EXPECT_EQ(rs.getStats().numInfinite, 1);
  RayRecord rr;
  rr.origin = Vector(0, 0, 10);
  rr.direction = Vector(0, 0, -1);
  ASSERT_EQ(rs.traceRay(rr), 1);
  // The tilt is about an axis through (0, 0, 2), so the plane still passes through that point. A
  // ray straight down from z = 10 therefore travels 10 - 2 = 8.
  EXPECT_NEAR(rr.t, 8.0, 1e-5);
  IntersectionData is;
  rs.fillIntersection(rr, &is);
  Vector n = tm.m * Vector(0, 0, 1);
  EXPECT_NEAR(is.faceNormal.y, n.y, 1e-6);
  EXPECT_NEAR(is.faceNormal.z, n.z, 1e-6);
  EXPECT_NE(is.shadeable, nullptr);
  RayRecord away;
  away.origin = Vector(0, 5, 10);
  away.direction = Vector(0, 1, 0);  // reaches the tilted plane only far beyond tMax
  away.tMax = 1.0;
  // t is lowered with tMax, because it is the bound that hits are compared with.
  away.t = 1.0;
  EXPECT_EQ(rs.traceRay(away), 0);
}

TEST(GeomInfinitePlane, ShadeDataAndInstanceAnswerTheNodesValuesAndThePlanesSpace) {
  // Placed turned about x, scaled by 2 and moved to z = 2; a light list.
  Transform tm = soup::makeTransform(0.3f, Vector(1, 0, 0), 2.0f, Vector(0, 0, 2));
  LightList lights;
  PlacedPlane placed(tm, 42, &lights);
  ASSERT_NE(placed.inst, nullptr);
  RayServer &rs = placed.rs;
  RayRecord rr;
  // Off the axis in both x and y, so that the plane's own coordinates checked below are not
  // trivially zero.
  rr.origin = Vector(0.5f, 0.25f, 10);
  rr.direction = Vector(0, 0, -1);
  ASSERT_EQ(rs.traceRay(rr), 1);
  LumoContext rc;
  rs.fillIntersection(rr, &rc.hit);
  // The context is built by hand, outside the core's tracing, so the point, normal and ray
  // direction that the queries may use are copied in here.
  rc.P = rc.hit.point;
  rc.N = rc.hit.normal;
  rc.rayDir = rr.direction;
  ASSERT_NE(rc.hit.shadeData, nullptr);
  ASSERT_NE(rc.hit.shadeInstance, nullptr);
  EXPECT_EQ(getHitRenderID(rc), 42);
  auto *ll = getShadeDataInterface<LightListInterface>(rc, EXT_LIGHT_LIST);
  ASSERT_NE(ll, nullptr);
  EXPECT_EQ(ll->getLightList(), &lights);
  // The plane's own space: the hit point is on z = 0 there, and map
  // channels give its (x, y) with w 0; the transform's matrix maps a world
  // step to the uvw step.
  auto *obj = getShadeInstanceInterface<ObjectShadeInstance>(rc, EXT_OBJECT_SHADE_INSTANCE);
  ASSERT_NE(obj, nullptr);
  Vector local = obj->getObjectPoint(rc);
  EXPECT_NEAR(local.z, 0.0f, 1e-5f);
  // Going to the plane's space and back must return the hit point, scale and offset included.
  Vector back = obj->objectToWorldPoint(rc, local);
  EXPECT_NEAR((back - rc.hit.point).length(), 0.0f, 1e-5f);
  auto *mapped = getShadeDataInterface<MappedSurface>(rc, EXT_MAPPED_SURFACE);
  ASSERT_NE(mapped, nullptr);
  Transform uvw = mapped->getMapChannelTransform(rc, 1);
  EXPECT_NEAR(uvw.offs.x, local.x, 1e-5f);
  EXPECT_NEAR(uvw.offs.y, local.y, 1e-5f);
  EXPECT_NEAR(uvw.offs.z, 0.0f, 1e-5f);
  // With the scale of 2 this world step is 2 long, yet it is one unit in the plane's space, so the
  // mapped step must be (1, 0).
  Vector step = tm.m * Vector(1, 0, 0);  // one unit along the plane's own x
  Vector du = uvw.m * step;
  EXPECT_NEAR(du.x, 1.0f, 1e-5f);
  EXPECT_NEAR(du.y, 0.0f, 1e-5f);
  auto *base = getShadeInstanceInterface<DefaultLumoShadeInstance>(rc, EXT_DEFAULT_SHADE_INSTANCE);
  ASSERT_NE(base, nullptr);
  Vector bn = base->getBaseNormal(rc, 1);
  // Normalized because the matrix carries the scale: the transformed axis has length 2, and the
  // dot product would not be 1.
  Vector n = normalize(tm.m * Vector(0, 0, 1));
  EXPECT_NEAR(dot(bn, n), 1.0f, 1e-5f);
  // Without a material or BSDF nothing shades: the result stays as it was.
  rc.result.setOpaqueBlack();
  rc.hit.shadeable->shade(rc);
  EXPECT_EQ(rc.result.color.r, 0.0f);
}

}  // namespace
