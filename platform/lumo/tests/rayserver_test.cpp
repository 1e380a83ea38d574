// The ray server on its own: ids, the BVH against a brute-force reference
// (static and moving triangles, serial and parallel builds), the skip id,
// hit records, lazy primitives (first contact, memory limit, failures) and
// infinite primitives.
#include "lumo/rayserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "lumo/threads.h"
#include "raysoup_support.h"
#include "widebvh.h"

using namespace LmUtils;

namespace {

// Owner of the test triangles: face index = id - first id.
struct TestGen : GeometryGenerator {
  int firstId = 0;
  std::atomic<int> fills{0};
  void fillHit(const RayRecord &rr, IntersectionData *is) override {
    is->faceIndex = rr.hitPrimitive->id - firstId;
    is->extFlags = 7;
    fills.fetch_add(1);
  }
};

struct Scene {
  std::vector<float> verts;
  std::vector<StaticTriangle> tris;   // reference copies
  std::vector<MovingTriangle> mtris;  // reference copies
};

// Adds n random triangles, static or moving (the end corners shifted by a
// random offset per triangle), to the server and to the reference.
Scene addSoup(RayServer &rs, TestGen &gen, int n, bool moving, uint32_t seed, float size = 0.25f) {
  Scene s;
  s.verts = soup::randomSoup(n, seed, size);
  gen.firstId = rs.reserveIds(n);
  std::mt19937 rng(seed + 1);
  std::uniform_real_distribution<float> shift(-0.3f, 0.3f);
  for (int f = 0; f < n; ++f) {
    Vector a[3] = {soup::corner(s.verts, f, 0), soup::corner(s.verts, f, 1), soup::corner(s.verts, f, 2)};
    if (!moving) {
      rs.addStaticTriangle(&gen, gen.firstId + f, a[0], a[1], a[2]);
      s.tris.emplace_back(&gen, gen.firstId + f, a[0], a[1], a[2]);
    } else {
      Vector d(shift(rng), shift(rng), shift(rng));
      Vector b[3] = {a[0] + d, a[1] + d, a[2] + d};
      float t0 = f % 3 == 0 ? 0.25f : 0.0f, t1 = f % 5 == 0 ? 0.75f : 1.0f;
      rs.addMovingTriangle(&gen, gen.firstId + f, a, b, t0, t1);
      s.mtris.emplace_back();
      s.mtris.back().owner = &gen;
      s.mtris.back().id = gen.firstId + f;
      s.mtris.back().init(a, b, t0, t1);
    }
  }
  return s;
}

// Compares a traced ray with the reference; ties between triangles at the
// same distance may resolve to either.
void expectSameHit(Scene &s, RayServer &rs, RayRecord rr, int firstId, const char *what) {
  RayRecord ref = rr;
  soup::RefHit h = soup::bruteForce(s.tris, s.mtris, ref);
  int hit = rs.traceRay(rr);
  ASSERT_EQ(hit != 0, h.hit) << what;
  if (!h.hit) return;
  EXPECT_EQ(rr.t, h.t) << what;
  int index = rr.hitId - firstId;
  ASSERT_GE(index, 0) << what;
  if (index != h.index) {
    RayRecord again = ref;
    bool ok = index < int(s.tris.size()) ? s.tris[size_t(index)].testRay(again)
                                         : s.mtris[size_t(index) - s.tris.size()].testRay(again);
    EXPECT_TRUE(ok && again.t == h.t) << what << ": hit " << index << " instead of " << h.index;
  }
}

TEST(RayServerIds, ReserveZeroAnswersTheNextIdAndReservesNothing) {
  RayServer rs;
  rs.beginFrame();
  EXPECT_EQ(rs.newId(), 1);
  EXPECT_EQ(rs.reserveIds(0), 2);
  EXPECT_EQ(rs.reserveIds(0), 2);
  EXPECT_EQ(rs.reserveIds(5), 2);
  EXPECT_EQ(rs.newId(), 7);
  EXPECT_EQ(rs.reserveIds(0), 8);
  rs.beginFrame();
  EXPECT_EQ(rs.newId(), 1);
}

TEST(RayServerTrace, EmptyServerAndDegenerateTrianglesGiveNoHit) {
  RayServer rs;
  rs.beginFrame();
  TestGen gen;
  rs.addStaticTriangle(&gen, 1, Vector(0, 0, 0), Vector(1, 1, 1), Vector(2, 2, 2));  // collinear
  float nan = std::nanf("");
  rs.addStaticTriangle(&gen, 2, Vector(nan, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0));
  rs.build(1);
  RayRecord rr;
  rr.origin = Vector(0.5f, 0.5f, -1);
  rr.direction = Vector(0, 0, 1);
  EXPECT_EQ(rs.traceRay(rr), 0);
  EXPECT_EQ(rr.hitPrimitive, nullptr);
  RayServer empty;
  empty.build(1);
  EXPECT_EQ(empty.traceRay(rr), 0);
}

// Sets how the traversal runs (nodes in two halves, at once with 256-bit
// vectors, or that with the triangle filter fused, each where the processor
// has it) for one scope.
class NodeTestForm {
 public:
  explicit NodeTestForm(WideTraversal form) : saved_(wideTraversal()) { got_ = setWideTraversal(form); }
  ~NodeTestForm() { setWideTraversal(saved_); }
  // The form in use: the one asked for or the best below it the processor has.
  WideTraversal form() const { return got_; }

 private:
  WideTraversal saved_, got_;
};

// Every form of the traversal, the lowest first.
const WideTraversal kAllForms[] = {WideTraversal::kHalves, WideTraversal::kAvx, WideTraversal::kAvx2Fma};

const char *formName(WideTraversal f) {
  return f == WideTraversal::kHalves ? "halves" : f == WideTraversal::kAvx ? "AVX" : "AVX2+FMA";
}

struct SoupCase {
  int numTris;
  bool moving;
  int buildThreads;
  bool halves = false;  // nodes tested in two halves of four
  bool avx = false;     // nodes at once, the triangle filter not fused
};

// Named by its fields (not its bytes, whose padding is undefined).
void PrintTo(const SoupCase &c, std::ostream *os) {
  *os << c.numTris << (c.moving ? " moving" : " static") << " triangles, built on " << c.buildThreads
      << (c.buildThreads == 1 ? " thread" : " threads") << (c.halves ? ", nodes in halves" : "")
      << (c.avx ? ", filter not fused" : "");
}

class RayServerSoup : public ::testing::TestWithParam<SoupCase> {};

TEST_P(RayServerSoup, HitsMatchBruteForce) {
  SoupCase c = GetParam();
  NodeTestForm form(c.halves ? WideTraversal::kHalves : c.avx ? WideTraversal::kAvx : WideTraversal::kAvx2Fma);
  ThreadManager runner(8);
  RayServer rs;
  rs.setThreadManager(&runner);
  rs.beginFrame();
  TestGen gen;
  Scene s = addSoup(rs, gen, c.numTris, c.moving, 1234u + uint32_t(c.numTris));
  rs.build(c.buildThreads);
  std::mt19937 rng(99);
  int hits = 0;
  for (int i = 0; i < 1500; ++i) {
    RayRecord rr = soup::randomRay(rng);
    if (i % 4 == 0) rr.tMax = 1.0 + 0.5 * (i % 3);  // a shorter window
    if (i % 11 == 5) rr.tMin = -0.75;                // a window reaching behind the origin
    rr.t = rr.tMax;
    if (i % 7 == 0) {  // reversed window
      std::swap(rr.tMin, rr.tMax);
      rr.t = rr.tMin;
    }
    expectSameHit(s, rs, rr, gen.firstId, "random ray");
    RayRecord probe = rr;
    hits += rs.traceRay(probe);
  }
  if (c.numTris >= 1000) {
    EXPECT_GT(hits, 100);  // the rays do reach the soup
  }
}

INSTANTIATE_TEST_SUITE_P(Soups, RayServerSoup,
                         ::testing::Values(SoupCase{1, false, 1}, SoupCase{7, false, 1}, SoupCase{3000, false, 1},
                                           SoupCase{30000, false, 8}, SoupCase{3000, true, 1},
                                           SoupCase{20000, true, 8}, SoupCase{30000, false, 8, true},
                                           SoupCase{3000, true, 1, true}, SoupCase{30000, false, 8, false, true},
                                           SoupCase{3000, true, 1, false, true}),
                         [](const ::testing::TestParamInfo<SoupCase> &info) {
                           const SoupCase &c = info.param;
                           return std::to_string(c.numTris) + (c.moving ? "Moving" : "Static") + "Build" +
                                  std::to_string(c.buildThreads) + (c.halves ? "NodeHalves" : "") +
                                  (c.avx ? "FilterNotFused" : "");
                         });

// The forms of the traversal (nodes in halves or at once, the triangle
// filter fused or not) must answer exactly alike, closest and any hit: the
// same hit or miss, distance, id and barycentrics. Random soups near the
// origin and far from it (the filter's bounds grow with the coordinates),
// and a grid whose shared corners the rays aim at, where triangles tie.
TEST(RayServerTrace, EveryTraversalFormGivesTheSameHits) {
  struct Case {
    float scale;
    Vector offset;
    const char *what;
  };
  const Case cases[] = {{1, Vector(0, 0, 0), "soup at the origin"},
                        {3000, Vector(2e5f, -7e4f, 1e5f), "large soup far from the origin"}};
  ThreadManager runner(4);
  for (const Case &c : cases) {
    RayServer rs;
    rs.setThreadManager(&runner);
    rs.beginFrame();
    TestGen gen;
    std::vector<float> v = soup::randomSoup(20000, 555u, 0.1f);
    gen.firstId = rs.reserveIds(20000);
    for (int f = 0; f < 20000; ++f)
      rs.addStaticTriangle(&gen, gen.firstId + f, soup::corner(v, f, 0) * c.scale + c.offset,
                           soup::corner(v, f, 1) * c.scale + c.offset, soup::corner(v, f, 2) * c.scale + c.offset);
    // A grid of shared corners and edges in the soup's middle.
    const int n = 16;
    const int gridId = rs.reserveIds(2 * n * n);
    auto vertex = [&](int i, int j) {
      return Vector(float(i) / n - 0.5f, float(j) / n - 0.5f, 0.01f * float((i * 5 + j * 3) % 4)) * c.scale + c.offset;
    };
    for (int j = 0, id = gridId; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        rs.addStaticTriangle(&gen, id++, vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1));
        rs.addStaticTriangle(&gen, id++, vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1));
      }
    rs.build(4);
    std::vector<RayRecord> rays;
    std::mt19937 rng(31);
    for (int i = 0; i < 3000; ++i) {
      RayRecord rr = soup::randomRay(rng);
      rr.origin = rr.origin * c.scale + c.offset;
      rr.direction = rr.direction * c.scale;
      if (i % 4 == 0) rr.tMax = rr.t = 0.5 + 0.25 * (i % 3);  // a shorter window
      if (i % 9 == 4) rr.tMin = -0.5;                         // one reaching behind the origin
      rays.push_back(rr);
    }
    for (int j = 1; j < n; ++j)
      for (int i = 1; i < n; ++i) {
        RayRecord rr = soup::randomRay(rng);
        rr.origin = Vector(0.1f * float(i % 3), -0.2f, 2) * c.scale + c.offset;
        rr.direction = vertex(i, j) - rr.origin;
        rays.push_back(rr);
      }
    // The answers of the lowest form, then every other form against them.
    std::vector<RayRecord> closest, any;
    std::vector<int> closestHit, anyHit;
    for (WideTraversal f : kAllForms) {
      NodeTestForm form(f);
      if (form.form() != f) {
        std::cout << "[ info ] the processor has no " << formName(f) << " traversal\n";
        continue;
      }
      int hits = 0;
      for (size_t r = 0; r < rays.size(); ++r) {
        RayRecord a = rays[r], b = rays[r];
        const int ha = rs.traceRay(a), hb = rs.traceAnyHit(b);
        hits += ha;
        if (f == WideTraversal::kHalves) {
          closest.push_back(a);
          any.push_back(b);
          closestHit.push_back(ha);
          anyHit.push_back(hb);
          continue;
        }
        const std::string what = std::string(c.what) + ", " + formName(f) + ", ray " + std::to_string(r);
        ASSERT_EQ(ha, closestHit[r]) << what;
        ASSERT_EQ(hb, anyHit[r]) << what;
        ASSERT_EQ(hb, ha) << what;
        for (const auto &pair : {std::make_pair(&a, &closest[r]), std::make_pair(&b, &any[r])}) {
          EXPECT_EQ(pair.first->t, pair.second->t) << what;
          EXPECT_EQ(pair.first->hitId, pair.second->hitId) << what;
          EXPECT_EQ(pair.first->hitPrimitive, pair.second->hitPrimitive) << what;
          for (int k = 0; k < 3; ++k) EXPECT_EQ(pair.first->weights[k], pair.second->weights[k]) << what;
        }
      }
      EXPECT_GT(hits, 500) << c.what;
    }
  }
}

// Of two hits at one distance the traversal keeps the first it meets, so
// the order in which it enters children at equal distances decides which:
// every form enters them alike. Stacks of coincident triangles (equal
// boxes, so every entered child of a node is at the same distance, and
// every hit at the same t) give nodes of three and more such children.
TEST(RayServerTrace, ChildrenAtEqualDistancesAreEnteredAlikeInEveryForm) {
  ThreadManager runner(2);
  RayServer rs;
  rs.setThreadManager(&runner);
  rs.beginFrame();
  TestGen gen;
  const int copies = 200, stacks = 3;
  gen.firstId = rs.reserveIds(copies * stacks);
  for (int k = 0; k < stacks; ++k)
    for (int c = 0; c < copies; ++c) {
      const Vector o(float(k) * 2, 0, 0);
      rs.addStaticTriangle(&gen, gen.firstId + k * copies + c, o + Vector(-1, -1, 0), o + Vector(1, -1, 0),
                           o + Vector(0, 1, 0));
    }
  rs.build(1);
  std::vector<int> ids;
  for (WideTraversal f : kAllForms) {
    NodeTestForm form(f);
    if (form.form() != f) continue;
    for (int r = 0; r < 3 * stacks; ++r) {
      RayRecord rr;
      rr.origin = Vector(float(r / 3) * 2 + 0.1f * float(r % 3 - 1), 0.05f * float(r % 3), 3);
      rr.direction = Vector(0, 0, -1);
      ASSERT_TRUE(rs.traceRay(rr)) << formName(f) << ", ray " << r;
      EXPECT_EQ(rr.t, 3.0) << formName(f) << ", ray " << r;
      if (f == WideTraversal::kHalves) {
        ids.push_back(rr.hitId);
      } else {
        EXPECT_EQ(rr.hitId, ids[size_t(r)]) << formName(f) << ", ray " << r;
      }
    }
  }
  EXPECT_EQ(ids.size(), size_t(3 * stacks));
}

// The switch of the 256-bit test keeps its meaning beside the choice of
// form: off gives the halves, on the best form the processor has; a form
// asked for is never above that best.
TEST(RayServerTrace, TheWideVectorSwitchChoosesHalvesOrTheBestForm) {
  NodeTestForm restore(wideTraversal());
  const WideTraversal best = setWideTraversal(WideTraversal::kAvx2Fma);
  setWideVectorTraversal(false);
  EXPECT_EQ(wideTraversal(), WideTraversal::kHalves);
  EXPECT_FALSE(wideVectorTraversal());
  setWideVectorTraversal(true);
  EXPECT_EQ(wideTraversal(), best);
  EXPECT_EQ(wideVectorTraversal(), best != WideTraversal::kHalves);
  const WideTraversal avx = setWideTraversal(WideTraversal::kAvx);
  EXPECT_EQ(wideTraversal(), avx);
  EXPECT_LE(int(avx), int(best));
  EXPECT_EQ(avx == WideTraversal::kAvx, best != WideTraversal::kHalves);
}

// A ray server building on a runner of eight threads, its frame begun.
struct ServerOnRunner {
  ThreadManager runner{8};
  RayServer rs;
  ServerOnRunner() {
    rs.setThreadManager(&runner);
    rs.beginFrame();
  }
};

// A soup large enough that the parallel build splits several levels of its
// top with every thread before handing out subtrees: each level moves the
// items' order between two arrays, so a lost item would show. A short ray
// through the middle of every triangle must find it or something closer.
TEST(RayServerTrace, DeepParallelBuildKeepsEveryTriangle) {
  ServerOnRunner server;
  RayServer &rs = server.rs;
  TestGen gen;
  Scene s = addSoup(rs, gen, 70000, false, 4321u, 0.03f);
  rs.build(8);
  int missing = 0;
  for (size_t f = 0; f < s.tris.size(); ++f) {
    const StaticTriangle &tri = s.tris[f];
    Vector n = tri.normal();
    if (n.lengthSqr() < 1e-12f) continue;
    n = normalize(n);
    RayRecord rr;
    rr.origin = (tri.p0 + tri.p1 + tri.p2) * (1.0f / 3.0f) - n * 1e-4f;
    rr.direction = n;
    rr.tMin = 0;
    rr.tMax = 1e-3;
    rr.t = rr.tMax;
    RayRecord own = rr;
    if (!s.tris[f].testRay(own)) continue;
    if (!rs.traceRay(rr) || rr.t > own.t) ++missing;
  }
  EXPECT_EQ(missing, 0);
  std::mt19937 rng(7);
  for (int i = 0; i < 40; ++i) expectSameHit(s, rs, soup::randomRay(rng), gen.firstId, "random ray");
}

// Leaves that hold static triangles (in packets) and moving ones (as
// items) side by side, which the wide form makes into a node with one leaf
// of each: two soups in the same space, large enough for the team's build
// and collapse.
TEST(RayServerTrace, LeavesOfPacketsAndItemsTogetherHitLikeBruteForce) {
  ServerOnRunner server;
  RayServer &rs = server.rs;
  TestGen gen;
  Scene s = addSoup(rs, gen, 6000, false, 811u, 0.1f);
  const int firstId = gen.firstId;
  Scene moving = addSoup(rs, gen, 3000, true, 812u, 0.1f);
  ASSERT_EQ(gen.firstId, firstId + 6000);  // one run of ids: the moving ones after the static ones
  s.mtris = moving.mtris;
  rs.build(4);
  std::mt19937 rng(5);
  int hits = 0;
  for (int i = 0; i < 1500; ++i) {
    RayRecord rr = soup::randomRay(rng);
    expectSameHit(s, rs, rr, firstId, "random ray");
    RayRecord probe = rr;
    hits += rs.traceRay(probe);
  }
  EXPECT_GT(hits, 300);
}

TEST(RayServerTrace, SkipIdExcludesOnlyItsPrimitive) {
  RayServer rs;
  rs.beginFrame();
  TestGen gen;
  Scene s = addSoup(rs, gen, 2000, false, 77);
  rs.build(1);
  std::mt19937 rng(5);
  int checked = 0;
  for (int i = 0; i < 600; ++i) {
    RayRecord rr = soup::randomRay(rng);
    RayRecord first = rr;
    if (!rs.traceRay(first)) continue;
    // The same ray with the hit primitive skipped: the reference without it.
    RayRecord skipped = rr;
    skipped.skipId = first.hitId;
    std::vector<StaticTriangle> rest;
    for (auto &t : s.tris)
      if (t.id != first.hitId) rest.push_back(t);
    std::vector<MovingTriangle> none;
    soup::RefHit h = soup::bruteForce(rest, none, rr);
    int hit = rs.traceRay(skipped);
    ASSERT_EQ(hit != 0, h.hit);
    if (h.hit) {
      EXPECT_EQ(skipped.t, h.t);
      EXPECT_NE(skipped.hitId, first.hitId);
    }
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

// Rays aimed exactly at the shared corners and edges of a bumpy grid, from
// near and far origins (the single-precision filter's bounds grow with the
// distance), nearly in the grid's plane, and along grid lines with a zero
// direction component (the ray lies in the planes of box faces): edges and
// corners count, so the tree must answer what testing every triangle answers.
TEST(RayServerTrace, EdgeAndCornerRaysMatchBruteForce) {
  struct Case {
    Vector origin;
    float jitter;  // of the aim point, in grid cells
    const char *what;
  };
  const Case cases[] = {{Vector(0.3f, 0.2f, 3), 0, "near, exact corners"},
                        {Vector(-700, 900, 4000), 0, "far, exact corners"},
                        {Vector(0.1f, -0.2f, 2), 1e-6f, "near, just off corners"},
                        {Vector(40, 0.5f, 0.01f), 0, "grazing, along a grid line"}};
  RayServer rs;
  rs.beginFrame();
  TestGen gen;
  const int n = 24;
  Scene s;
  gen.firstId = rs.reserveIds(2 * n * n);
  auto vertex = [&](int i, int j) {
    return Vector(float(i) / n, float(j) / n, 0.02f * float((i * 7 + j * 3) % 5));
  };
  int id = gen.firstId;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      Vector a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i + 1, j + 1), d = vertex(i, j + 1);
      rs.addStaticTriangle(&gen, id, a, b, c);
      s.tris.emplace_back(&gen, id++, a, b, c);
      rs.addStaticTriangle(&gen, id, a, c, d);
      s.tris.emplace_back(&gen, id++, a, c, d);
    }
  rs.build(1);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> jit(-1, 1);
  // With every form of the traversal.
  for (WideTraversal f : kAllForms) {
    NodeTestForm form(f);
    for (const Case &c : cases) {
      int hits = 0;
      for (int j = 1; j < n; ++j)
        for (int i = 1; i < n; ++i)
          for (int half = 0; half < 2; ++half) {
            // A corner, or the middle of the diagonal edge of the cell.
            Vector aim = half ? (vertex(i, j) + vertex(i + 1, j + 1)) * 0.5f : vertex(i, j);
            aim += Vector(jit(rng), jit(rng), 0) * (c.jitter / n);
            RayRecord rr;
            rr.origin = c.origin;
            rr.direction = aim - c.origin;
            expectSameHit(s, rs, rr, gen.firstId, c.what);
            RayRecord probe = rr;
            hits += rs.traceRay(probe);
          }
      EXPECT_GT(hits, 0) << c.what;
    }
  }
}

// Shadow rays: traceAnyHit answers whether the window holds a hit, and the
// hit it reports is one of the soup's within the window.
TEST(RayServerTrace, AnyHitAnswersWhetherTheWindowHoldsAHit) {
  for (bool moving : {false, true}) {
    RayServer rs;
    rs.beginFrame();
    TestGen gen;
    Scene s = addSoup(rs, gen, 4000, moving, 21);
    rs.build(1);
    std::mt19937 rng(8);
    int hits = 0;
    for (int i = 0; i < 1000; ++i) {
      RayRecord rr = soup::randomRay(rng);
      if (i % 2) rr.tMax = rr.t = 0.2 + 0.1 * (i % 7);
      if (i % 5 == 0) rr.skipId = gen.firstId + i;
      RayRecord ref = rr;
      soup::RefHit h = soup::bruteForce(s.tris, s.mtris, ref);
      RayRecord any = rr;
      ASSERT_EQ(rs.traceAnyHit(any) != 0, h.hit) << "ray " << i;
      if (!h.hit) continue;
      ++hits;
      int index = any.hitId - gen.firstId;
      ASSERT_GE(index, 0);
      RayRecord again = rr;
      bool ok = index < int(s.tris.size()) ? s.tris[size_t(index)].testRay(again)
                                           : s.mtris[size_t(index) - s.tris.size()].testRay(again);
      EXPECT_TRUE(ok && again.t == any.t) << "ray " << i;
    }
    EXPECT_GT(hits, 100);
  }
}

TEST(RayServerTrace, FillIntersectionGivesGenericFieldsThenTheOwner) {
  RayServer rs;
  rs.beginFrame();
  TestGen gen;
  gen.firstId = rs.reserveIds(2);
  rs.addStaticTriangle(&gen, gen.firstId, Vector(0, 0, 0), Vector(2, 0, 0), Vector(0, 2, 0));
  Vector a[3] = {Vector(0, 0, 5), Vector(2, 0, 5), Vector(0, 2, 5)};
  Vector b[3] = {Vector(1, 0, 5), Vector(3, 0, 5), Vector(1, 2, 5)};
  rs.addMovingTriangle(&gen, gen.firstId + 1, a, b, 0, 1);
  rs.build(1);

  RayRecord rr;
  rr.origin = Vector(0.5f, 0.5f, -1);
  rr.direction = Vector(0, 0, 2);
  ASSERT_EQ(rs.traceRay(rr), 1);
  IntersectionData is;
  rs.fillIntersection(rr, &is);
  EXPECT_DOUBLE_EQ(is.distance, 0.5);
  EXPECT_EQ(is.point, Vector(0.5f, 0.5f, 0));
  EXPECT_EQ(is.faceId, gen.firstId);
  EXPECT_EQ(is.faceIndex, 0);  // the owner's answer
  EXPECT_EQ(is.extFlags, 7);
  EXPECT_EQ(is.faceNormal, Vector(0, 0, 4));
  EXPECT_EQ(is.corners[1], Vector(2, 0, 0));
  EXPECT_FLOAT_EQ(is.bary.y, 0.25f);
  EXPECT_FLOAT_EQ(is.bary.z, 0.25f);

  // The moving triangle at time 0.5 stands shifted by 0.5 in x.
  RayRecord mr;
  mr.origin = Vector(0.6f, 0.5f, 10);
  mr.direction = Vector(0, 0, -1);
  mr.time = 0.5f;
  ASSERT_EQ(rs.traceRay(mr), 1);
  rs.fillIntersection(mr, &is);
  EXPECT_EQ(is.faceIndex, 1);
  EXPECT_EQ(is.corners[0], Vector(0.5f, 0, 5));
  mr.tMax = mr.t = 7;  // not as far as the static triangle below
  mr.hitPrimitive = nullptr;
  mr.origin = Vector(0.3f, 0.5f, 10);  // left of the moving triangle at time 0.5
  EXPECT_EQ(rs.traceRay(mr), 0);
  mr.time = 0;
  EXPECT_EQ(rs.traceRay(mr), 1);
  EXPECT_EQ(gen.fills.load(), 2);
}

// Expansions in flight at once: the first expansion waits (at most 5 s)
// for a second one to start.
struct ExpansionMeter {
  std::atomic<int> now{0}, most{0};
  std::atomic<bool> waited{false};
  void enter() {
    const int n = now.fetch_add(1) + 1;
    for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
    }
    if (waited.exchange(true)) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (most.load() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  }
  void leave() { now.fetch_sub(1); }
};

// A lazy primitive over a set of triangles.
class LazyGroup : public DynamicPrimitive<StaticBox> {
 public:
  LazyGroup(std::vector<StaticTriangle> tris, bool fail, ExpansionMeter *meter = nullptr)
      : src_(std::move(tris)), fail_(fail), meter_(meter) {}
  int isExpandable() override { return 1; }
  void getBounds(StaticBox &box) override {
    box.init();
    for (auto &t : src_) {
      box.add(t.p0);
      box.add(t.p1);
      box.add(t.p2);
    }
  }
  int expand(Raycaster *rc, int threadIndex) override {
    ++expands;
    if (fail_) throw std::runtime_error("no memory for you");
    if (meter_) meter_->enter();
    if (base_ < 0) base_ = rc->reserveIds(0);
    kids_ = src_;
    for (size_t k = 0; k < kids_.size(); ++k) rc->insertPrimitive(threadIndex, &kids_[k], this, base_ + int(k));
    if (!reserved_) {
      reservedAt_ = rc->reserveIds(int(kids_.size()));
      reserved_ = true;
    }
    if (meter_) meter_->leave();
    return int(kids_.size()) * 52;
  }
  int collapse(Raycaster *rc, int threadIndex) override {
    ++collapses;
    for (auto &k : kids_) rc->removePrimitive(threadIndex, &k);
    int bytes = int(kids_.size()) * 52;
    kids_.clear();
    return bytes;
  }
  void fillHit(const RayRecord &rr, IntersectionData *is) override { is->faceIndex = rr.hitPrimitive->id - base_; }
  // The ids the first expansion took, and what its reserveIds(n) answered.
  int base() const { return base_; }
  int reservedAt() const { return reservedAt_; }
  int expands = 0, collapses = 0;

 private:
  std::vector<StaticTriangle> src_, kids_;
  bool fail_;
  ExpansionMeter *meter_;
  int base_ = -1, reservedAt_ = -1;
  bool reserved_ = false;
};

std::vector<StaticTriangle> quad(float x, float z) {
  return {StaticTriangle(nullptr, 0, Vector(x, 0, z), Vector(x + 1, 0, z), Vector(x, 1, z)),
          StaticTriangle(nullptr, 0, Vector(x + 1, 0, z), Vector(x + 1, 1, z), Vector(x, 1, z))};
}

TEST(RayServerLazy, ExpandsOnFirstContactAndCollapsesUnderTheMemoryLimit) {
  RayServer rs;
  rs.beginFrame();
  LazyGroup left(quad(0, 0), false), right(quad(5, 0), false);
  rs.addStaticPrimitive(&left, nullptr, rs.newId());
  rs.addStaticPrimitive(&right, nullptr, rs.newId());
  rs.build(1);
  EXPECT_EQ(left.expands + right.expands, 0);

  RayRecord rr;
  rr.origin = Vector(0.25f, 0.25f, -1);
  rr.direction = Vector(0, 0, 1);
  RayRecord r1 = rr;
  ASSERT_EQ(rs.traceRay(r1), 1);
  EXPECT_EQ(left.expands, 1);
  EXPECT_EQ(right.expands, 0);  // its box was not reached
  IntersectionData is;
  rs.fillIntersection(r1, &is);
  EXPECT_EQ(is.faceIndex, 0);
  RayRecord r2 = rr;
  ASSERT_EQ(rs.traceRay(r2), 1);
  EXPECT_EQ(left.expands, 1);  // expanded once
  EXPECT_EQ(rs.getStats().expandedBytes, 104);

  rs.setMemoryLimit(50);
  rs.quiescentPoint(0);
  EXPECT_EQ(left.collapses, 1);
  EXPECT_EQ(rs.getStats().numExpanded, 0);
  RayRecord r3 = rr;
  ASSERT_EQ(rs.traceRay(r3), 1);  // expands again, same answer
  EXPECT_EQ(left.expands, 2);
  EXPECT_EQ(r3.hitId, r1.hitId);
  EXPECT_EQ(r3.t, r1.t);

  rs.setMemoryLimit(0);
  rs.collapseAll(0);
  RayServerStats st = rs.getStats();
  EXPECT_EQ(st.numExpansions, st.numCollapses);
  EXPECT_EQ(st.expandedBytes, 0);
  EXPECT_EQ(st.numErrors, 0);
  rs.clear();
}

TEST(RayServerLazy, FailingExpansionIsReportedAndNeverRetried) {
  RayServer rs;
  rs.beginFrame();
  LazyGroup bad(quad(0, 0), true), good(quad(0, 3), false);
  rs.addStaticPrimitive(&bad, nullptr, rs.newId());
  rs.addStaticPrimitive(&good, nullptr, rs.newId());
  rs.build(1);
  RayRecord rr;
  rr.origin = Vector(0.25f, 0.25f, -1);
  rr.direction = Vector(0, 0, 1);
  RayRecord r1 = rr;
  ASSERT_EQ(rs.traceRay(r1), 1);  // through the failed group to the good one
  EXPECT_FLOAT_EQ(float(r1.t), 4.0f);
  RayRecord r2 = rr;
  rs.traceRay(r2);
  EXPECT_EQ(bad.expands, 1);
  std::vector<std::string> errors = rs.takeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("no memory for you"), std::string::npos);
  rs.collapseAll(0);
  rs.clear();
}

TEST(RayServerLazy, InsertOutsideAnExpansionAfterTheBuildIsRefused) {
  RayServer rs;
  rs.beginFrame();
  rs.build(1);
  StaticTriangle t(nullptr, 0, Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0));
  static_cast<DynamicRaycaster<StaticBox> &>(rs).insertPrimitive(0, &t, nullptr, 5);
  RayRecord rr;
  rr.origin = Vector(0.2f, 0.2f, -1);
  rr.direction = Vector(0, 0, 1);
  EXPECT_EQ(rs.traceRay(rr), 0);
  EXPECT_EQ(rs.takeErrors().size(), 1u);
}

// Eight threads trace rays into 64 lazy groups (a row of quads each), each
// thread through the groups in its own order: different groups expand at
// the same time, each exactly once, every ray sees the whole group, and the
// ids each expansion reserved (reserveIds(0), then reserveIds(n)) are its
// own.
TEST(RayServerLazy, DifferentPrimitivesExpandInParallel) {
  RayServer rs;
  rs.beginFrame();
  ExpansionMeter meter;
  constexpr int kGroups = 64, kThreads = 8;
  std::vector<std::unique_ptr<LazyGroup>> groups;
  for (int g = 0; g < kGroups; ++g) {
    std::vector<StaticTriangle> tris;
    for (int q = 0; q < 8; ++q)
      for (const StaticTriangle &t : quad(float(q), float(g))) tris.push_back(t);
    groups.push_back(std::make_unique<LazyGroup>(std::move(tris), false, &meter));
    rs.addStaticPrimitive(groups.back().get(), nullptr, rs.newId());
  }
  rs.build(1);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kGroups; ++i) {
        const int g = (i + t * kGroups / kThreads) % kGroups;
        for (int q = 0; q < 8; ++q) {
          // Into the first triangle of quad q of group g, from below.
          RayRecord rr;
          rr.origin = Vector(float(q) + 0.25f, 0.25f, float(g) - 0.5f);
          rr.direction = Vector(0, 0, 1);
          rr.threadIndex = t;
          IntersectionData is;
          if (rs.traceRay(rr) != 1 || rr.hitPrimitive->owner != groups[size_t(g)].get()) {
            wrong.fetch_add(1);
            continue;
          }
          rs.fillIntersection(rr, &is);
          if (is.faceIndex != 2 * q) wrong.fetch_add(1);
        }
      }
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(meter.most.load(), 2);  // expansions overlapped
  std::set<int> ids;
  for (auto &g : groups) {
    EXPECT_EQ(g->expands, 1);
    EXPECT_EQ(g->reservedAt(), g->base());
    for (int k = 0; k < 16; ++k) ids.insert(g->base() + k);
  }
  EXPECT_EQ(ids.size(), size_t(kGroups) * 16);  // no two groups share an id
  RayServerStats st = rs.getStats();
  EXPECT_EQ(st.numExpansions, kGroups);
  EXPECT_EQ(st.numExpanded, kGroups);
  EXPECT_EQ(st.expandedBytes, int64_t(kGroups) * 16 * 52);
  EXPECT_EQ(st.numErrors, 0);
  rs.collapseAll(0);
  EXPECT_EQ(rs.getStats().numExpanded, 0);
  rs.clear();
}

// Shadow rays through expanded primitives: lazy groups of random triangles
// (each a tree of its own once expanded) among loose ones. traceAnyHit
// answers a hit exactly when traceRay finds one in the window, and the hit
// it holds lies in the window.
TEST(RayServerLazy, AnyHitAgreesWithTheClosestHitThroughExpandedGroups) {
  for (uint32_t seed : {3u, 17u}) {
    RayServer rs;
    rs.beginFrame();
    TestGen gen;
    Scene loose = addSoup(rs, gen, 500, false, seed);
    std::vector<std::unique_ptr<LazyGroup>> groups;
    for (int g = 0; g < 6; ++g) {
      const std::vector<float> v = soup::randomSoup(400, seed * 31 + uint32_t(g), 0.1f);
      std::vector<StaticTriangle> tris;
      const Vector at(-0.6f + 0.25f * float(g), 0.15f * float(g % 3), 0);
      for (int f = 0; f < 400; ++f)
        tris.emplace_back(nullptr, 0, soup::corner(v, f, 0) * 0.5f + at, soup::corner(v, f, 1) * 0.5f + at,
                          soup::corner(v, f, 2) * 0.5f + at);
      groups.push_back(std::make_unique<LazyGroup>(std::move(tris), false));
      rs.addStaticPrimitive(groups.back().get(), nullptr, rs.newId());
    }
    rs.build(1);
    std::mt19937 rng(seed);
    int hits = 0, misses = 0;
    for (int i = 0; i < 3000; ++i) {
      RayRecord rr = soup::randomRay(rng);
      if (i % 3) rr.tMax = rr.t = 0.1 + 0.15 * (i % 5);
      if (i % 4 == 1) rr.tMin = 0.05 * (i % 3);
      RayRecord closest = rr, any = rr;
      const int hit = rs.traceRay(closest);
      ASSERT_EQ(rs.traceAnyHit(any) != 0, hit != 0) << "seed " << seed << ", ray " << i;
      if (!hit) {
        ++misses;
        continue;
      }
      ++hits;
      EXPECT_GE(any.t, closest.t) << "seed " << seed << ", ray " << i;
      EXPECT_LE(any.t, std::max(rr.tMin, rr.tMax)) << "seed " << seed << ", ray " << i;
    }
    EXPECT_GT(hits, 300);
    EXPECT_GT(misses, 300);
    EXPECT_EQ(rs.getStats().numErrors, 0);
    rs.collapseAll(0);
    rs.clear();
  }
}

// A bounded primitive answered through testRay: a sphere.
struct Sphere : DynamicPrimitive<StaticBox> {
  Vector c;
  float r = 1;
  void getBounds(StaticBox &b) override {
    b.pmin = c - Vector(r, r, r);
    b.pmax = c + Vector(r, r, r);
  }
  int testRay(RayRecord &rr) override {
    if (id == rr.skipId) return 0;
    Vector oc = rr.origin - c;
    double a = dot(rr.direction, rr.direction), b = dot(oc, rr.direction), cc = dot(oc, oc) - r * r;
    double disc = b * b - a * cc;
    if (disc < 0) return 0;
    double t = (-b - std::sqrt(disc)) / a;
    if ((t - rr.tMin) * (t - rr.tMax) >= 0 || !(t < rr.t)) return 0;
    rr.t = t;
    rr.hitPrimitive = this;
    rr.hitId = id;
    return 1;
  }
};

// An infinite plane z = h.
struct PlaneZ : GenericPrimitive {
  float h = 0;
  int testRay(RayRecord &rr) override {
    if (id == rr.skipId || rr.direction.z == 0) return 0;
    double t = (h - rr.origin.z) / double(rr.direction.z);
    if ((t - rr.tMin) * (t - rr.tMax) >= 0 || !(t < rr.t)) return 0;
    rr.t = t;
    rr.hitPrimitive = this;
    rr.hitId = id;
    return 1;
  }
};

TEST(RayServerTrace, PluginAndInfinitePrimitivesCompeteForTheClosestHit) {
  RayServer rs;
  rs.beginFrame();
  Sphere s;
  s.c = Vector(0, 0, 5);
  PlaneZ p;
  p.h = 8;
  rs.addStaticPrimitive(&s, nullptr, rs.newId());
  rs.addInfinitePrimitive(&p, nullptr, rs.newId());
  rs.build(1);
  RayRecord rr;
  rr.origin = Vector(0, 0, 0);
  rr.direction = Vector(0, 0, 1);
  ASSERT_EQ(rs.traceRay(rr), 1);
  EXPECT_EQ(rr.hitPrimitive, &s);
  EXPECT_DOUBLE_EQ(rr.t, 4.0);
  RayRecord miss;
  miss.origin = Vector(3, 0, 0);
  miss.direction = Vector(0, 0, 1);
  ASSERT_EQ(rs.traceRay(miss), 1);
  EXPECT_EQ(miss.hitPrimitive, &p);
  RayRecord skip = rr;
  skip.t = 1e18;
  skip.skipId = s.id;
  ASSERT_EQ(rs.traceRay(skip), 1);
  EXPECT_EQ(skip.hitPrimitive, &p);
}

// The build's team: a long run of loops, of one item to many, each item run
// exactly once and every item of a loop ended before the next loop starts,
// with pauses between some loops long enough for the helpers to go to sleep
// (and be woken); an item's exception comes back from its loop once the
// others have run, and the team goes on; a team closed while its helpers
// sleep lets them go.
TEST(WorkTeam, EveryItemOfEveryLoopRunsOnceBeforeTheNextLoop) {
  ThreadManager runner(8);
  {
    WorkTeam team(&runner, 8);
    ASSERT_EQ(team.size(), 8);
    std::vector<std::atomic<int>> runs(64);
    std::atomic<int> current{-1};
    int faults = 0;
    for (int l = 0; l < 3000; ++l) {
      if (l % 500 == 499) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const int n = 1 + (l * 7) % 64;
      for (int i = 0; i < n; ++i) runs[size_t(i)].store(0);
      current.store(l);
      std::atomic<int> strays{0};
      team.parallelFor(n, [&](int i) {
        runs[size_t(i)].fetch_add(1);
        if (current.load() != l) strays.fetch_add(1);
      });
      for (int i = 0; i < n; ++i) faults += runs[size_t(i)].load() != 1;
      faults += strays.load();
    }
    EXPECT_EQ(faults, 0);

    std::atomic<int> ran{0};
    EXPECT_THROW(team.parallelFor(40,
                                  [&](int i) {
                                    ran.fetch_add(1);
                                    if (i == 3) throw std::runtime_error("item 3");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 40);
    ran.store(0);
    team.parallelFor(40, [&](int) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 40);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The runner's destructor waits for every helper to have returned.
}

// The build's tree and its wide form are the same whatever the number of
// threads: the items' order, every node, packet and item, byte for byte.
// A random soup large enough to split several top levels with the whole team
// and to queue subtrees; triangles that all coincide, which are split by
// position down to leaves of the largest size and so need every node the
// tree can have; a clustered soup; and a small one built on one thread.
TEST(BvhBuild, TreeDoesNotDependOnTheThreadCount) {
  struct Case {
    const char *name;
    int n;
    float size;
    bool coincide;
  } cases[] = {{"random", 70000, 0.03f, false},
               {"coincident", 20000, 0.03f, true},
               {"clustered", 40000, 0.002f, false},
               {"small", 3000, 0.1f, false}};
  ThreadManager runner(8);
  TestGen gen;
  for (const Case &c : cases) {
    std::vector<float> verts = soup::randomSoup(c.n, 99u, c.size);
    std::vector<StaticTriangle> tris;
    std::vector<StaticBox> boxes(size_t(c.n));
    std::vector<uint32_t> refs(size_t(c.n));
    std::vector<uint8_t> packable(size_t(c.n));
    for (int f = 0; f < c.n; ++f) {
      const int g = c.coincide ? 0 : f;
      tris.emplace_back(&gen, f + 1, soup::corner(verts, g, 0), soup::corner(verts, g, 1), soup::corner(verts, g, 2));
    }
    for (int f = 0; f < c.n; ++f) {
      tris[size_t(f)].StaticTriangle::getBounds(boxes[size_t(f)]);
      refs[size_t(f)] = uint32_t(f);
      packable[size_t(f)] = packableTriangle(tris[size_t(f)]);
    }
    BvhBuildOptions options;
    options.leafBlock = 4;
    Bvh first;
    WideBvh firstWide;
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(threads) + " threads");
      Bvh bin;
      bin.build(boxes.data(), c.n, &runner, threads, options);
      ASSERT_LE(bin.nodes.size(), size_t(2 * c.n));
      WideBvh wide;
      collapseToWide(bin, boxes.data(), refs.data(), tris.data(), packable.data(), wide, &runner, threads);
      if (threads == 1) {
        first = bin;
        firstWide = wide;
        continue;
      }
      EXPECT_TRUE(bin.order == first.order);
      ASSERT_EQ(wide.nodes.size(), firstWide.nodes.size());
      ASSERT_EQ(wide.packets.size(), firstWide.packets.size());
      EXPECT_EQ(std::memcmp(wide.nodes.data(), firstWide.nodes.data(), wide.nodes.size() * sizeof(WideNode)), 0);
      EXPECT_EQ(std::memcmp(wide.packets.data(), firstWide.packets.data(), wide.packets.size() * sizeof(TriPacket)),
                0);
      EXPECT_TRUE(wide.items == firstWide.items);
    }
  }
}

// What every tree must be, whatever the split chose: the items' order holds
// every box once, a leaf's box is exactly the union of its items' boxes and
// an inner node's the union of its two children's, and the two sides of a
// split are apart on some axis (no centroid of the first child beyond one of
// the second: the split cuts the centroids' bins, or their median, on one
// axis). Random and clustered soups large enough for the top levels shared
// by the team and the queued subtrees, on one thread and on eight, and the
// leaf sizes of both kinds of items.
TEST(BvhBuild, NodesBoundTheirItemsExactlyAndSplitThemApart) {
  struct Case {
    const char *name;
    int n;
    float size;
    int leafBlock;
  } cases[] = {{"random", 60000, 0.03f, 4}, {"clustered", 30000, 0.002f, 1}, {"large", 5000, 0.5f, 4}};
  ThreadManager runner(8);
  for (const Case &c : cases) {
    std::vector<float> verts = soup::randomSoup(c.n, 7u, c.size);
    std::vector<StaticBox> boxes(size_t(c.n));
    for (int f = 0; f < c.n; ++f)
      for (int k = 0; k < 3; ++k) boxes[size_t(f)].add(soup::corner(verts, f, k));
    for (int threads : {1, 8}) {
      SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(threads) + " threads");
      BvhBuildOptions options;
      options.leafBlock = c.leafBlock;
      Bvh bvh;
      bvh.build(boxes.data(), c.n, &runner, threads, options);
      std::vector<int> seen(size_t(c.n), 0);
      for (uint32_t i : bvh.order) ++seen[i];
      ASSERT_EQ(std::count(seen.begin(), seen.end(), 1), c.n);
      // The box and the centroids' box of node n, checked on the way up.
      struct Bounds {
        StaticBox box, centroids;
      };
      int faults = 0;
      std::function<Bounds(uint32_t)> check = [&](uint32_t n) {
        const BvhNode &node = bvh.nodes[n];
        Bounds b;
        if (node.count) {
          EXPECT_LE(node.count, uint32_t(options.maxLeafSize));
          for (uint32_t i = node.first; i < node.first + node.count; ++i) {
            const StaticBox &x = boxes[bvh.order[i]];
            b.box.add(x);
            b.centroids.add((x.pmin + x.pmax) * 0.5f);
          }
        } else {
          const Bounds l = check(node.first), r = check(node.first + 1);
          bool apart = false;
          for (int k = 0; k < 3; ++k) apart = apart || l.centroids.pmax[k] <= r.centroids.pmin[k];
          faults += !apart;
          b = l;
          b.box.add(r.box);
          b.centroids.add(r.centroids.pmin);
          b.centroids.add(r.centroids.pmax);
        }
        for (int k = 0; k < 3; ++k)
          faults += node.bmin[k] != b.box.pmin[k] || node.bmax[k] != b.box.pmax[k];
        return b;
      };
      check(0);
      EXPECT_EQ(faults, 0);
    }
  }
}

// The heuristic's split where most bins are empty: clusters of small boxes
// along x with empty bins between them (in the last case one bin beside the
// first cluster's holds a single box). The far cluster at x = 100 must be
// split off alone: joining it to anything nearer makes a box a hundred
// times longer.
TEST(BvhBuild, SplitsOffTheFarClusterAcrossEmptyBins) {
  struct Case {
    const char *name;
    std::vector<std::pair<float, int>> clusters;  // centre on x, boxes; the last is the far one
  } cases[] = {{"two", {{0, 6}, {100, 6}}},
               {"three", {{0, 8}, {10, 8}, {100, 8}}},
               {"a lone box near the first", {{0, 12}, {7, 1}, {100, 12}}},
               {"four, the far one small", {{0, 9}, {6, 9}, {14, 9}, {100, 3}}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StaticBox> boxes;
    for (const auto &cl : c.clusters)
      for (int i = 0; i < cl.second; ++i) {
        const float x = cl.first + 0.01f * float(i), y = 0.1f * float(i % 3), z = 0.1f * float(i % 2);
        StaticBox b;
        b.pmin = Vector(x - 0.5f, y - 0.5f, z - 0.5f);
        b.pmax = Vector(x + 0.5f, y + 0.5f, z + 0.5f);
        boxes.push_back(b);
      }
    const uint32_t far = uint32_t(boxes.size()) - uint32_t(c.clusters.back().second);
    BvhBuildOptions options;
    options.maxLeafSize = 2;
    Bvh bvh;
    bvh.build(boxes.data(), int(boxes.size()), nullptr, 1, options);
    ASSERT_EQ(bvh.nodes[0].count, 0u);
    // The items under a node.
    std::function<void(uint32_t, std::vector<uint32_t> &)> under = [&](uint32_t n, std::vector<uint32_t> &out) {
      const BvhNode &node = bvh.nodes[n];
      if (node.count) {
        for (uint32_t i = node.first; i < node.first + node.count; ++i) out.push_back(bvh.order[i]);
        return;
      }
      under(node.first, out);
      under(node.first + 1, out);
    };
    for (uint32_t child : {bvh.nodes[0].first, bvh.nodes[0].first + 1}) {
      std::vector<uint32_t> items;
      under(child, items);
      const bool holdsFar = std::any_of(items.begin(), items.end(), [&](uint32_t i) { return i >= far; });
      if (holdsFar) {
        EXPECT_EQ(items.size(), size_t(c.clusters.back().second));
        EXPECT_TRUE(std::all_of(items.begin(), items.end(), [&](uint32_t i) { return i >= far; }));
      } else {
        EXPECT_EQ(items.size(), size_t(far));
      }
    }
  }
}

// Storage of the tree's arrays: small and large blocks aligned for the
// vector loads, large ones on 2 MB boundaries, and an array that grows past
// the large size keeps what it held.
TEST(BvhBuild, LargeBlocksAreAlignedAndKeepTheirContents) {
  for (size_t bytes : {size_t(64), size_t(4096), kLargeBlock - 64, kLargeBlock, 3 * kLargeBlock + 100}) {
    SCOPED_TRACE(bytes);
    char *p = static_cast<char *>(allocateLargeBlock(bytes, 64));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    if (bytes >= kLargeBlock) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kLargeBlock, 0u);
    }
    std::memset(p, 0x5a, bytes);
    EXPECT_EQ(p[bytes - 1], 0x5a);
    freeLargeBlock(p, bytes, 64);
  }
  std::vector<uint32_t, LargeAllocator<uint32_t>> v;
  const uint32_t n = uint32_t(3 * kLargeBlock / sizeof(uint32_t));
  for (uint32_t i = 0; i < n; ++i) v.push_back(i * 2654435761u);
  bool same = true;
  for (uint32_t i = 0; i < n; ++i) same = same && v[i] == i * 2654435761u;
  EXPECT_TRUE(same);
}

// Freed large blocks are kept for the next build's arrays of the same size
// (mapped, so no page is faulted in again), up to a bound: the oldest go
// first, a block larger than the bound is never kept, and small blocks come
// from the heap as before.
TEST(BvhBuild, FreedLargeBlocksAreReusedWithinABound) {
  // More than the bound freed: the newest stay, within it (and fill it, so
  // what is left from earlier tests is gone).
  std::vector<char *> blocks;
  for (size_t i = 0; i < kLargeBlockCache / kLargeBlock + 4; ++i)
    blocks.push_back(static_cast<char *>(allocateLargeBlock(kLargeBlock, 64)));
  for (char *b : blocks) {
    b[0] = 1;
    freeLargeBlock(b, kLargeBlock, 64);
  }
  EXPECT_EQ(cachedLargeBlockBytes(), kLargeBlockCache);
  char *newest = static_cast<char *>(allocateLargeBlock(kLargeBlock, 64));
  EXPECT_EQ(newest, blocks.back());
  EXPECT_EQ(cachedLargeBlockBytes(), kLargeBlockCache - kLargeBlock);
  freeLargeBlock(newest, kLargeBlock, 64);

  // A block of another size pushes out the oldest; the same mapped size
  // (4 MB) takes it back, contents and all.
  const size_t bytes = 3 * kLargeBlock + 100;
  char *p = static_cast<char *>(allocateLargeBlock(bytes, 64));
  std::memset(p, 0x5a, bytes);
  freeLargeBlock(p, bytes, 64);
  EXPECT_EQ(cachedLargeBlockBytes(), kLargeBlockCache);
  char *q = static_cast<char *>(allocateLargeBlock(4 * kLargeBlock - 64, 64));
  EXPECT_EQ(q, p);
  EXPECT_EQ(q[bytes - 1], 0x5a);
  EXPECT_EQ(cachedLargeBlockBytes(), kLargeBlockCache - 4 * kLargeBlock);
  freeLargeBlock(q, 4 * kLargeBlock - 64, 64);

  // Beyond the bound a block is unmapped at once; the cache keeps its own.
  char *huge = static_cast<char *>(allocateLargeBlock(kLargeBlockCache + 1, 64));
  huge[kLargeBlockCache] = 1;
  freeLargeBlock(huge, kLargeBlockCache + 1, 64);
  EXPECT_EQ(cachedLargeBlockBytes(), kLargeBlockCache);
}

// The scene's bounds: the box of everything bounded that the build took in
// (moving triangles at both ends of their motion), infinite primitives left
// out; empty before a build, after clear and without bounded geometry.
TEST(RayServerBounds, BoxOfTheBuiltGeometry) {
  RayServer rs;
  StaticBox box;
  EXPECT_EQ(rs.getSceneBounds(box), 0);
  EXPECT_TRUE(box.isEmpty());

  rs.beginFrame();
  TestGen gen;
  rs.addStaticTriangle(&gen, rs.newId(), Vector(-1, 0, 0), Vector(2, 0, 0), Vector(0, 3, 0));
  const Vector start[3] = {Vector(0, 0, 1), Vector(1, 0, 1), Vector(0, 1, 1)};
  const Vector end[3] = {Vector(0, 0, 6), Vector(1, 0, 6), Vector(0, 1, 6)};
  rs.addMovingTriangle(&gen, rs.newId(), start, end, 0.0f, 1.0f);
  Sphere sphere;
  sphere.c = Vector(0, -4, 2);
  PlaneZ plane;
  plane.h = -50;
  rs.addStaticPrimitive(&sphere, nullptr, rs.newId());
  rs.addInfinitePrimitive(&plane, nullptr, rs.newId());
  EXPECT_EQ(rs.getSceneBounds(box), 0) << "not built yet";
  rs.build(1);
  ASSERT_EQ(rs.getSceneBounds(box), 1);
  // Box bounds may be padded by the box builders; allow a relative margin.
  const float tol = 1e-4f * 8.0f;
  EXPECT_NEAR(box.pmin.x, -1.0f, tol);
  EXPECT_NEAR(box.pmin.y, -5.0f, tol);
  EXPECT_NEAR(box.pmin.z, 0.0f, tol);
  EXPECT_NEAR(box.pmax.x, 2.0f, tol);
  EXPECT_NEAR(box.pmax.y, 3.0f, tol);
  EXPECT_NEAR(box.pmax.z, 6.0f, tol);

  rs.clear();
  EXPECT_EQ(rs.getSceneBounds(box), 0);
  EXPECT_TRUE(box.isEmpty());

  rs.beginFrame();
  rs.addInfinitePrimitive(&plane, nullptr, rs.newId());
  rs.build(1);
  EXPECT_EQ(rs.getSceneBounds(box), 0) << "an infinite primitive has no bounds";
  rs.clear();
}

}  // namespace
