// The engine's ray server and its triangle tree, built on the calling
// thread: packets against a brute-force reference, the ray window, the
// further primitives, the build's structure, statistics and abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "rtengine/rtrayserver.h"
#include "sdtreetestkit.h"

namespace {

using namespace sdtreetestkit;
using LmUtils::RTRayserver;
using LmUtils::Vector;

struct Scene {
  std::string name;
  std::function<std::vector<Tri>()> make;
};

std::vector<Scene> scenes() {
  return {
      {"soup of 300", [] { return randomSoup(1, 300); }},
      {"soup of 3000", [] { return randomSoup(2, 3000); }},
      {"sphere 48 x 24", [] { return sphere(48, 24); }},
  };
}

// The traversal's forms: the leaf filter on or off, lists kept whole or
// short ones handed to the one-ray walk (the default), or every ray alone;
// 256-bit vectors where the processor has them, or the four-lane forms.
// The lists of rays from one origin take the packet cone in the filtered
// 256-bit forms (where the packet's directions are narrow enough).
struct TraversalForm {
  const char *what;
  int simdLeaf, soloRays, wideVectors;
};
const TraversalForm kForms[] = {{"filtered, lone rays", 1, 8, 1},
                                {"filtered, lists", 1, 0, 1},
                                {"unfiltered, lists", 0, 0, 1},
                                {"filtered, every ray alone", 1, 64, 1},
                                {"four lanes, lone rays", 1, 8, 0},
                                {"four lanes, every ray alone", 1, 64, 0}};

void useForm(SDTree &tree, const TraversalForm &form) {
  tree.simdLeaf = form.simdLeaf;
  tree.soloRays = form.soloRays;
  tree.wideVectors = form.wideVectors;
}

// Every packet size from 1 to 64 (a selection), coherent and incoherent,
// against the reference over every face, in every traversal form.
TEST(SDTreeTrace, PacketsEqualBruteForce) {
  for (const Scene &sc : scenes()) {
    RTRayserver rs;
    CountingOwner owner;
    const std::vector<Tri> tris = sc.make();
    addAll(rs, tris, &owner);
    ASSERT_EQ(rs.build(1, nullptr, nullptr), 1);
    ASSERT_FALSE(rs.tree().empty());
    auto p = newPacket();
    for (const TraversalForm &form : kForms) {
      useForm(rs.tree(), form);
      std::mt19937 rng(7);
      for (bool shared : {true, false})
        for (int n : {1, 2, 3, 4, 5, 7, 8, 13, 31, 63, 64}) {
          std::vector<RaySpec> rays = randomRays(rng, n, shared, int(tris.size()));
          loadPacket(*p, rays, shared);
          rs.tracePacket(0, *p);
          for (int k = 0; k < n; ++k)
            expectSameHit(rs.tree(), *p, k, rays[k],
                          sc.name + " " + form.what + (shared ? " coherent " : " incoherent ") + std::to_string(n));
        }
    }
  }
}

// Rays from outside the sphere towards its centre all hit it; camera-like
// packets through the tessellation's edges and vertices stay exact.
TEST(SDTreeTrace, SphereFromOutsideAlwaysHits) {
  RTRayserver rs;
  addAll(rs, sphere(32, 16), nullptr);
  rs.build(1, nullptr, nullptr);
  auto p = newPacket();
  std::vector<RaySpec> rays;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) rays.push_back({Vector(0, 0, 3), Vector((x - 3.5f) * 0.04f, (y - 3.5f) * 0.04f, -1)});
  loadPacket(*p, rays, true);
  rs.tracePacket(0, *p);
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(p->hit[k], 1) << k;
    expectSameHit(rs.tree(), *p, k, rays[k], "sphere");
  }
}

// A frame may render on more threads than the build made stacks for: the
// reserved threads trace as thread 0 does, reserving fewer changes nothing,
// and a later build (a scene change rebuilds during the render) keeps the
// reserved count. Stacks reserved before the first build are made by it.
TEST(SDTreeTrace, ReservedRenderThreadsTraceLikeTheBuildsOwn) {
  std::vector<RaySpec> rays;
  for (int k = 0; k < 64; ++k)
    rays.push_back({Vector(0, 0, 3), Vector((k % 8 - 3.5f) * 0.05f, (k / 8 - 3.5f) * 0.05f, -1)});
  for (bool beforeBuild : {false, true}) {
    SCOPED_TRACE(beforeBuild ? "reserved before the build" : "reserved after the build");
    RTRayserver rs;
    addAll(rs, sphere(32, 16), nullptr);
    if (beforeBuild) rs.reserveRenderThreads(4);
    rs.build(1, nullptr, nullptr);
    if (!beforeBuild) {
      EXPECT_EQ(rs.tree().traversalThreads(), 1);
      rs.reserveRenderThreads(4);
      rs.reserveRenderThreads(2);
      EXPECT_EQ(rs.tree().traversalThreads(), 4);
      rs.build(1, nullptr, nullptr);
    }
    EXPECT_EQ(rs.tree().traversalThreads(), 4);
    auto ref = newPacket();
    loadPacket(*ref, rays, true);
    rs.tracePacket(0, *ref);
    for (int thread = 1; thread < 4; ++thread) {
      auto p = newPacket();
      loadPacket(*p, rays, true);
      rs.tracePacket(thread, *p);
      for (int k = 0; k < 64; ++k) {
        ASSERT_EQ(p->hit[k], 1) << thread << " " << k;
        EXPECT_EQ(p->hitDistance[k], ref->hitDistance[k]) << thread << " " << k;
        EXPECT_EQ(p->hitFaceId[k], ref->hitFaceId[k]) << thread << " " << k;
      }
    }
  }
}

// Camera tiles of 8 x 8 rays from one eye over a sphere on a large ground:
// full coherent packets whose rays often all stay on one side of a split.
TEST(SDTreeTrace, CameraTilesEqualBruteForce) {
  RTRayserver rs;
  std::vector<Tri> tris = sphere(40, 20);
  tris.push_back({Vector(-20, -1, -20), Vector(20, -1, 20), Vector(20, -1, -20)});
  tris.push_back({Vector(-20, -1, -20), Vector(-20, -1, 20), Vector(20, -1, 20)});
  addAll(rs, tris, nullptr);
  rs.build(1, nullptr, nullptr);
  const Vector eye(0.3f, 0.8f, 4.5f);
  auto p = newPacket();
  for (int tile = 0; tile < 24; ++tile) {
    const int tx = tile % 6, ty = tile / 6;
    std::vector<RaySpec> rays;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const float px = (tx * 8 + x) / 48.0f - 0.5f, py = 0.3f - (ty * 8 + y) / 32.0f;
        rays.push_back({eye, LmUtils::normalize(Vector(px, py, -1))});
      }
    loadPacket(*p, rays, true);
    rs.tracePacket(0, *p);
    for (int k = 0; k < 64; ++k) expectSameHit(rs.tree(), *p, k, rays[size_t(k)], "tile " + std::to_string(tile));
  }
}

// A ray through an edge or a corner that faces share meets them at the
// same distance up to rounding: the one the traversal keeps is the first it
// finds along the ray (the ray ends in the leaf where it found a hit), the
// reference's the nearest by the last bit. Either is right: the packet's
// face must be hit by the ray at the reference's distance within 1e-12 of
// it (`tolerance`, relative), with the weights of that face.
void expectHitAtSharedEdge(const SDTree &tree, const RayPacket64 &p, int k, const RaySpec &r, const std::string &what,
                           double tolerance = 1e-12) {
  const RefHit ref = bruteForce(tree, r);
  SCOPED_TRACE(what + " ray " + std::to_string(k));
  ASSERT_EQ(p.hit[k] != 0, ref.hit);
  if (!ref.hit) return;
  if (p.hitFaceId[k] == ref.faceId && p.hitDistance[k] == ref.t) {
    EXPECT_EQ(p.baryW1[k], ref.w1);
    EXPECT_EQ(p.baryW2[k], ref.w2);
    return;
  }
  const auto *f = static_cast<const LmUtils::SDFace *>(p.hitObject[k]);
  RefHit alt;
  ASSERT_TRUE(f && faceTest(*f, r, r.tMin, r.tMax, alt)) << "face " << p.hitFaceId[k] << " vs " << ref.faceId;
  EXPECT_EQ(alt.t, p.hitDistance[k]);
  EXPECT_NEAR(alt.t, ref.t, tolerance * ref.t);
  EXPECT_EQ(alt.w1, p.baryW1[k]);
  EXPECT_EQ(alt.w2, p.baryW2[k]);
}

// A tilted grid of 12 x 12 quads (two triangles each, every inner edge and
// corner shared), a fan of 16 triangles about one corner, and slivers (long
// needles, tiny and large triangles). Rays aimed at the grid's corners and
// edge midpoints from one eye and from points of their own, and grazing
// rays that meet the grid at angles of 1e-2 down to 1e-6 radians: in every
// traversal form each ray gets the reference's hit (distance, face and
// weights), and no ray aimed inside the grid slips through between its faces.
TEST(SDTreeTrace, SharedEdgesSliversAndGrazingRaysEqualBruteForce) {
  // The grid's plane: z = 0.3 x + 0.2 y, over [-1, 1]^2.
  auto onGrid = [](double x, double y) { return Vector(float(x), float(y), float(0.3 * x + 0.2 * y)); };
  std::vector<Tri> tris;
  const int n = 12;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double x0 = -1 + 2.0 * i / n, x1 = -1 + 2.0 * (i + 1) / n;
      const double y0 = -1 + 2.0 * j / n, y1 = -1 + 2.0 * (j + 1) / n;
      tris.push_back({onGrid(x0, y0), onGrid(x1, y0), onGrid(x1, y1)});
      tris.push_back({onGrid(x0, y0), onGrid(x1, y1), onGrid(x0, y1)});
    }
  const Vector hub(0.2f, -0.1f, 2.0f);
  for (int k = 0; k < 16; ++k) {
    const double a0 = 2 * M_PI * k / 16, a1 = 2 * M_PI * (k + 1) / 16;
    tris.push_back({hub, hub + Vector(float(0.5 * std::cos(a0)), float(0.5 * std::sin(a0)), 0.1f),
                    hub + Vector(float(0.5 * std::cos(a1)), float(0.5 * std::sin(a1)), 0.1f)});
  }
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int k = 0; k < 60; ++k) {
    const Vector c(u(rng), u(rng), 1.0f + u(rng) * 0.5f);
    const float size = k % 3 == 0 ? 1e-4f : (k % 3 == 1 ? 2.0f : 0.3f);
    tris.push_back({c, c + Vector(u(rng), u(rng), u(rng)) * size, c + Vector(u(rng), u(rng), u(rng)) * (size * 1e-3f)});
  }
  RTRayserver rs;
  addAll(rs, tris, nullptr);
  ASSERT_EQ(rs.build(1, nullptr, nullptr), 1);

  // Targets: the grid's inner corners and the midpoints of its inner edges.
  std::vector<Vector> targets;
  for (int j = 1; j < 2 * n; ++j)
    for (int i = 1; i < 2 * n; ++i) targets.push_back(onGrid(-1 + double(i) / n, -1 + double(j) / n));
  const Vector eye(0.1f, -0.2f, 4.0f);
  std::vector<RaySpec> aimed, own, grazing;
  // A grazing ray's distance to a face rounds 1 / angle times worse than
  // a steep one's: two faces on the ray's path that share an edge may be
  // hit that much apart.
  std::vector<double> grazingTolerance;
  for (const Vector &t : targets) {
    aimed.push_back({eye, t - eye});
    const Vector from = t + Vector(u(rng) * 0.5f, u(rng) * 0.5f, 1.5f);
    own.push_back({from, t - from});
  }
  // Along the grid, slightly down onto it: the normal component of the
  // direction is the angle, the ray starts a little above the plane.
  const Vector normal = LmUtils::normalize(Vector(-0.3f, -0.2f, 1.0f));
  const Vector along = LmUtils::normalize(Vector(1.0f, 0.0f, 0.3f));
  for (size_t k = 0; k < targets.size(); ++k) {
    const double angle = std::pow(10.0, -2.0 - double(k % 5));
    const Vector d = along * float(std::cos(angle)) - normal * float(std::sin(angle));
    grazing.push_back({targets[k] - d * 0.5f, d});
    grazingTolerance.push_back(std::max(1e-12, 1e-14 / angle));
  }
  auto p = newPacket();
  for (const TraversalForm &form : kForms) {
    useForm(rs.tree(), form);
    for (const auto &set : {std::make_pair("aimed from the eye", &aimed), std::make_pair("aimed from their own points", &own),
                            std::make_pair("grazing", &grazing)}) {
      const std::vector<RaySpec> &rays = *set.second;
      const bool shared = set.second == &aimed;
      for (size_t first = 0; first < rays.size(); first += 64) {
        const std::vector<RaySpec> part(rays.begin() + long(first),
                                        rays.begin() + long(std::min(rays.size(), first + 64)));
        loadPacket(*p, part, shared);
        rs.tracePacket(0, *p);
        for (size_t k = 0; k < part.size(); ++k) {
          const std::string what = std::string(form.what) + ", " + set.first;
          expectHitAtSharedEdge(rs.tree(), *p, int(k), part[k], what,
                                set.second == &grazing ? grazingTolerance[first + k] : 1e-12);
          if (set.second != &grazing) {
            EXPECT_EQ(p->hit[k], 1) << what << " ray " << first + k;
          }
        }
      }
    }
  }
}

// One triangle in the plane z = 0, hit at distance 5.
struct WallCase {
  const char *what;
  double tMin, tMax;
  int skip;
  bool hit;
};

TEST(SDTreeTrace, WindowAndSkippedFaceAreHonoured) {
  RTRayserver rs;
  rs.addTriangle(nullptr, 7, Vector(-1, -1, 0), Vector(1, -1, 0), Vector(0, 1, 0));
  rs.build(1, nullptr, nullptr);
  const WallCase cases[] = {
      {"open window", 0, 1e18, 0, true},       {"far end before the hit", 0, 4.9, 0, false},
      {"far end just past", 0, 5.01, 0, true}, {"near end after the hit", 5.1, 1e18, 0, false},
      {"skipped face", 0, 1e18, 7, false},     {"another face skipped", 0, 1e18, 8, true},
  };
  auto p = newPacket();
  for (const WallCase &c : cases) {
    RaySpec r{Vector(0, 0, 5), Vector(0, 0, -1), c.tMin, c.tMax, c.skip};
    loadPacket(*p, {r}, false);
    rs.tracePacket(0, *p);
    EXPECT_EQ(p->hit[0] != 0, c.hit) << c.what;
    EXPECT_EQ(p->rays[0].hitFlag, c.hit ? 1 : 0) << c.what;
    if (c.hit) {
      EXPECT_EQ(p->hitDistance[0], 5.0) << c.what;
      EXPECT_EQ(p->hitFaceId[0], 7) << c.what;
      EXPECT_EQ(p->rays[0].hit.faceId, 7) << c.what;
      EXPECT_EQ(p->rays[0].hitKind, LmUtils::HITKIND_SURFACE) << c.what;
    } else {
      EXPECT_EQ(p->rays[0].hitKind, LmUtils::HITKIND_NONE) << c.what;
      EXPECT_EQ(p->rays[0].hit.primitive, nullptr) << c.what;
    }
  }
}

// Rays that miss the scene box, an empty or cleared tree, and a thread index
// without a traversal stack leave the packet's hits alone.
TEST(SDTreeTrace, NothingToTraceLeavesThePacket) {
  RTRayserver rs;
  auto p = newPacket();
  const std::vector<RaySpec> wall = {{Vector(0, 0, 5), Vector(0, 0, -1)}};
  auto untouched = [&](const char *what) {
    EXPECT_EQ(p->hit[0], 0) << what;
    EXPECT_EQ(p->hitDistance[0], 1e18) << what;
    EXPECT_EQ(p->hitObject[0], nullptr) << what;
  };
  loadPacket(*p, wall, false);
  rs.tree().intersectPacket(*p, 0);
  untouched("never built");
  rs.build(1, nullptr, nullptr);
  rs.tree().intersectPacket(*p, 0);
  untouched("built without faces");
  EXPECT_TRUE(rs.tree().empty());

  rs.addTriangle(nullptr, 1, Vector(-1, -1, 0), Vector(1, -1, 0), Vector(0, 1, 0));
  rs.build(2, nullptr, nullptr);
  for (int t : {2, 3, -1, 1000}) {
    loadPacket(*p, wall, false);
    rs.tree().intersectPacket(*p, t);
    untouched(("thread " + std::to_string(t)).c_str());
  }
  loadPacket(*p, {{Vector(5, 5, 5), Vector(1, 0, 0)}, {Vector(0, 0, 5), Vector(0, 0, 1)}}, false);
  rs.tree().intersectPacket(*p, 1);
  untouched("missing the box");
  EXPECT_EQ(p->hit[1], 0);

  loadPacket(*p, wall, false);
  rs.tree().intersectPacket(*p, 1);
  EXPECT_EQ(p->hit[0], 1);
  rs.clear();
  loadPacket(*p, wall, false);
  rs.tree().intersectPacket(*p, 0);
  untouched("cleared");
  EXPECT_EQ(rs.tree().faceCount(), 0);
}

// Rays with NaN coordinates hit nothing and leave the others alone; a count
// beyond the packet's size is taken as the whole packet, a negative one as
// none.
TEST(SDTreeTrace, BadRaysAndCounts) {
  RTRayserver rs;
  addAll(rs, sphere(16, 8), nullptr);
  rs.build(1, nullptr, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto p = newPacket();
  std::vector<RaySpec> rays(64, RaySpec{Vector(0, 0, 3), Vector(0.01f, 0.02f, -1)});
  rays[1].d.y = nan;
  rays[2].o.x = nan;
  loadPacket(*p, rays, false);
  rs.tracePacket(0, *p);
  EXPECT_EQ(p->hit[0], 1);
  EXPECT_EQ(p->hit[1], 0);
  EXPECT_EQ(p->hit[2], 0);
  EXPECT_EQ(p->hit[63], 1);
  loadPacket(*p, rays, false);
  p->count = 1000;
  rs.tracePacket(0, *p);
  EXPECT_EQ(p->hit[63], 1);
  EXPECT_EQ(rs.getRaysTraced(), 128u);
  loadPacket(*p, rays, false);
  p->count = -3;
  rs.tracePacket(0, *p);
  EXPECT_EQ(p->hit[0], 0);
  EXPECT_EQ(rs.getRaysTraced(), 128u);
}

// Degenerate and non-finite triangles are dropped and the call answers 1.
TEST(SDTreeTrace, DegenerateAndNaNFacesAreDropped) {
  RTRayserver rs;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const Vector a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
  EXPECT_EQ(rs.addTriangle(nullptr, 1, a, a, c), 1);                                      // two equal corners
  EXPECT_EQ(rs.addTriangle(nullptr, 2, a, b, Vector(2, 0, 0)), 1);                        // collinear
  EXPECT_EQ(rs.addTriangle(nullptr, 3, a, b, Vector(nan, 1, 0)), 1);                      // NaN
  EXPECT_EQ(rs.addTriangle(nullptr, 4, a, b, Vector(0, inf, 0)), 1);                      // infinite
  EXPECT_EQ(rs.addTriangle(nullptr, 5, a, Vector(1e-7f, 0, 0), Vector(0, 1e-7f, 0)), 1);  // area 5e-15
  EXPECT_EQ(rs.tree().faceCount(), 0);
  EXPECT_EQ(rs.addTriangle(nullptr, 6, a, b, c), 1);
  EXPECT_EQ(rs.tree().faceCount(), 1);
  // A soup with such faces mixed in traces like the reference.
  std::vector<Tri> tris = randomSoup(5, 400);
  for (size_t i = 0; i < tris.size(); i += 9) tris[i].b = (i % 2) ? tris[i].a : Vector(nan, 0, 0);
  RTRayserver soup;
  addAll(soup, tris, nullptr);
  EXPECT_EQ(soup.tree().faceCount(), 400 - 45);
  soup.build(1, nullptr, nullptr);
  std::mt19937 rng(3);
  auto p = newPacket();
  const std::vector<RaySpec> rays = randomRays(rng, 64, false, 400);
  loadPacket(*p, rays, false);
  soup.tracePacket(0, *p);
  for (int k = 0; k < 64; ++k) expectSameHit(soup.tree(), *p, k, rays[k], "mixed soup");
}

// A further primitive nearer than the tree's hit replaces it; a farther one
// does not; the hit object's owner fills the record.
TEST(RTRayserver, FurtherPrimitivesAndHitRecords) {
  RTRayserver rs;
  CountingOwner owner;
  rs.addTriangle(&owner, 7, Vector(-1, -1, 0), Vector(1, -1, 0), Vector(0, 1, 0));
  rs.build(1, nullptr, nullptr);
  LmUtils::InfinitePlanePrimitive nearPlane, farPlane;
  nearPlane.point = Vector(0, 0, 2);
  nearPlane.normal = Vector(0, 0, 1);
  farPlane.point = Vector(0, 0, -2);
  farPlane.normal = Vector(0, 0, 1);
  EXPECT_EQ(rs.addPrimitive(&farPlane, nullptr, 50), 1);
  EXPECT_EQ(farPlane.id, 50);
  auto p = newPacket();
  const std::vector<RaySpec> rays = {{Vector(0, 0, 5), Vector(0, 0, -1)}, {Vector(5, 5, 5), Vector(0, 0, -1)}};
  loadPacket(*p, rays, false);
  rs.tracePacket(0, *p);
  // Ray 0: the tree's face (the far plane lies behind it); ray 1: the plane.
  EXPECT_EQ(p->hitFaceId[0], 7);
  EXPECT_EQ(p->hitDistance[0], 5.0);
  EXPECT_EQ(p->rays[0].hit.faceIndex, 1007);  // the owner's fill
  EXPECT_EQ(owner.fills, 1);
  EXPECT_EQ(p->rays[0].hit.corners[1].x, 2.0f);
  EXPECT_FLOAT_EQ(p->rays[0].hit.faceNormal.z, 1.0f);
  EXPECT_EQ(p->hitFaceId[1], 50);
  EXPECT_EQ(p->hitDistance[1], 7.0);
  EXPECT_EQ(p->rays[1].hitKind, LmUtils::HITKIND_SURFACE);
  EXPECT_EQ(p->rays[1].hit.primitive, &farPlane);

  EXPECT_EQ(rs.addPrimitive(&nearPlane, nullptr, 51), 1);
  loadPacket(*p, rays, false);
  rs.tracePacket(0, *p);
  EXPECT_EQ(p->hitFaceId[0], 51);
  EXPECT_EQ(p->hitDistance[0], 3.0);
  EXPECT_EQ(p->hitObject[0], &nearPlane);
  EXPECT_EQ(p->hitFaceId[1], 51);
  EXPECT_EQ(owner.fills, 1);
  EXPECT_EQ(rs.getRaysTraced(), 4u);
  EXPECT_EQ(p->traceThread, 0);
  EXPECT_EQ(rs.addPrimitive(nullptr, nullptr, 1), 0);
  rs.clear();
  EXPECT_TRUE(rs.primitives().empty());
}

TEST(RTRayserver, IdsAndBox) {
  RTRayserver rs;
  EXPECT_EQ(rs.newPrimitiveIds(10), 1);
  EXPECT_EQ(rs.newPrimitiveId(), 11);
  EXPECT_EQ(rs.newPrimitiveIds(0), 12);
  EXPECT_EQ(rs.newPrimitiveId(), 12);
  LmUtils::StaticBox box;
  rs.getBox(box);
  EXPECT_TRUE(box.isEmpty());
  rs.addTriangle(nullptr, 1, Vector(-1, -2, 0), Vector(1, -1, 3), Vector(0, 1, 0));
  rs.build(1, nullptr, nullptr);
  rs.getBox(box);
  EXPECT_EQ(box.pmin, Vector(-1, -2, 0));
  EXPECT_EQ(box.pmax, Vector(1, 1, 3));
  rs.clear();
  EXPECT_EQ(rs.newPrimitiveId(), 1);
  rs.getBox(box);
  EXPECT_TRUE(box.isEmpty());
}

// ---- The build ----

// Walks the tree: calls f(node index, node words, split depth seen so far).
void walk(const SDTree &t, uint32_t n, const std::function<void(uint32_t, const uint32_t *)> &f) {
  const uint32_t *w = t.node(n);
  f(n, w);
  if ((w[1] & 3) != 3) {
    walk(t, w[1] >> 2, f);
    walk(t, (w[1] >> 2) + 1, f);
  }
}

TEST(SDTreeBuild, LeafThreshold) {
  SDTree t;
  t.k = 1;
  t.depthLimit = 100;
  const int cases[][2] = {{0, 1}, {1, 2}, {49, 50}, {50, 51}, {51, 103}, {60, 661}};
  for (const auto &c : cases) EXPECT_EQ(t.leafThreshold(c[0]), c[1]) << c[0];
}

TEST(SDTreeBuild, SingleTriangleIsARootLeaf) {
  RTRayserver rs;
  rs.addTriangle(nullptr, 1, Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0));
  rs.build(1, nullptr, nullptr);
  const uint32_t *root = rs.tree().node(rs.tree().root());
  EXPECT_EQ(root[1], 3u);  // leaf at face reference 0
  EXPECT_EQ(root[0], 1u);
  EXPECT_EQ(rs.tree().faceRefs().size(), 1u);
  // The face is in vertex-and-edges form.
  LmUtils::SDFace *f = rs.tree().face(0);
  EXPECT_EQ(f->edge1, Vector(1, 0, 0));
  EXPECT_EQ(f->normal, Vector(0, 0, 1));
  EXPECT_EQ(f->getFixedMemUsage(), 52);
  EXPECT_EQ(f->getLocalIndex(nullptr), -1);
}

// Triangles in the plane y = 0.5 are never split on y; splits that cut
// through triangles add face references; every leaf's run lies inside the
// face reference array.
TEST(SDTreeBuild, PlanarSceneAndClippedFaces) {
  RTRayserver rs;
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int i = 0; i < 500; ++i) {
    float x = u(rng), z = u(rng);
    rs.addTriangle(nullptr, i + 1, Vector(x, 0.5f, z), Vector(x + 0.3f, 0.5f, z), Vector(x, 0.5f, z + 0.3f));
  }
  rs.build(1, nullptr, nullptr);
  const SDTree &t = rs.tree();
  int interior = 0;
  size_t refs = 0;
  walk(t, t.root(), [&](uint32_t, const uint32_t *w) {
    if ((w[1] & 3) == 3) {
      EXPECT_LE(size_t(w[1] >> 2) + w[0], t.faceRefs().size());
      refs += w[0];
      return;
    }
    ++interior;
    EXPECT_NE(w[1] & 3, 1u);
  });
  EXPECT_GT(interior, 10);
  EXPECT_EQ(refs, t.faceRefs().size());
  EXPECT_GT(t.faceRefs().size(), 500u);  // split faces are referenced twice
  EXPECT_EQ(t.stats().faceRefs, int(t.faceRefs().size()));
  EXPECT_EQ(size_t(t.stats().nodes), t.nodeCount());
}

TEST(SDTreeBuild, ClipFaceBounds) {
  SDTree t;
  LmUtils::SDFace f;
  f.vertex0 = Vector(0, 0, 0);
  f.edge1 = Vector(2, 0, 0);
  f.edge2 = Vector(0, 2, 1);
  float lo[6], hi[6];
  t.clipFaceBounds(f, 0, 1.0f, lo, hi);
  // Below x = 1: the corners (0,0,0), (0,2,1) and the crossings (1,0,0), (1,1,0.5).
  const float wantLo[6] = {0, 0, 0, 1, 2, 1}, wantHi[6] = {1, 0, 0, 2, 1, 0.5f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(lo[i], wantLo[i]) << i;
    EXPECT_FLOAT_EQ(hi[i], wantHi[i]) << i;
  }
  // A plane through a corner only: that corner is on both sides.
  t.clipFaceBounds(f, 0, 0.0f, lo, hi);
  EXPECT_EQ(lo[3], 0.0f);
  EXPECT_EQ(hi[0], 0.0f);
  EXPECT_EQ(hi[3], 2.0f);
}

// A triangle lying in a split plane is found from both sides.
TEST(SDTreeBuild, FaceInTheSplitPlaneSeenFromBothSides) {
  RTRayserver rs;
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(0, 1);
  int id = 1;
  for (int side = -1; side <= 1; side += 2)
    for (int i = 0; i < 40; ++i) {
      Vector c(side * (0.9f + 0.1f * u(rng)), 2 + u(rng), u(rng));
      rs.addTriangle(nullptr, id++, c, c + Vector(0.05f, 0, 0), c + Vector(0, 0.05f, 0.05f));
    }
  rs.addTriangle(nullptr, 999, Vector(0, -1, -1), Vector(0, 1, -1), Vector(0, 0, 1));
  rs.build(1, nullptr, nullptr);
  const uint32_t *root = rs.tree().node(rs.tree().root());
  ASSERT_NE(root[1] & 3, 3u);
  auto p = newPacket();
  loadPacket(*p,
             {{Vector(-3, 0, 0), Vector(1, 0, 0)},
              {Vector(3, 0, 0), Vector(-1, 0, 0)},
              {Vector(-3, 0.2f, -0.3f), Vector(1, 0, 0)},
              {Vector(3, -0.2f, 0.1f), Vector(-1, 0, 0)}},
             false);
  rs.tracePacket(0, *p);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(p->hitFaceId[k], 999) << k;
    EXPECT_EQ(p->hitDistance[k], 3.0) << k;
  }
}

TEST(SDTreeBuild, StatisticsLines) {
  RTRayserver rs;
  addAll(rs, randomSoup(6, 200), nullptr);
  RecordingProgress progress;
  rs.build(1, &progress, nullptr);
  EXPECT_TRUE(progress.hasLine("SDTree statistics:\n"));
  EXPECT_TRUE(progress.hasLine("Total number of faces stored: 200\n"));
  EXPECT_TRUE(progress.hasLine("Number of tree faces: " + std::to_string(rs.tree().faceRefs().size()) + "\n"));
  EXPECT_TRUE(progress.hasLine("Number of tree leafs: " + std::to_string(rs.tree().stats().leafCount) + "\n"));
  EXPECT_TRUE(progress.hasLine("Initializing face build data.\n"));

  // An empty scene prints nothing.
  RTRayserver none;
  RecordingProgress quiet;
  none.build(1, &quiet, nullptr);
  EXPECT_TRUE(quiet.lines().empty());
}

// An abort during the build leaves a tree that traces: the leaves made
// before stay, and every hit it reports is a hit of that face. An abort
// before the first leaf prints averages of 0.
TEST(SDTreeBuild, AbortLeavesAUsableTree) {
  const std::vector<Tri> tris = randomSoup(8, 2000);
  for (int after : {0, 1, 30, 300, 3000}) {
    RTRayserver rs;
    addAll(rs, tris, nullptr);
    RecordingProgress progress;
    progress.abortAfter = after;
    rs.build(1, &progress, nullptr);
    SCOPED_TRACE("abort after " + std::to_string(after) + " polls");
    EXPECT_TRUE(progress.hasLine("SDTree statistics:\n"));
    if (after == 0) {
      EXPECT_EQ(rs.tree().stats().leafCount, 0);
    }
    if (rs.tree().stats().leafCount == 0) {
      EXPECT_TRUE(progress.hasLine("Average tree depth: 0\n"));
      EXPECT_TRUE(progress.hasLine("Average faces/leaf: 0\n"));
    }
    std::mt19937 rng(2);
    auto p = newPacket();
    const std::vector<RaySpec> rays = randomRays(rng, 64, false, 2000);
    loadPacket(*p, rays, false);
    rs.tracePacket(0, *p);
    for (int k = 0; k < 64; ++k) {
      if (!p->hit[k]) continue;
      RefHit h;
      const auto *f = static_cast<const LmUtils::SDFace *>(p->hitObject[k]);
      ASSERT_TRUE(faceTest(*f, rays[k], rays[k].tMin, rays[k].tMax, h));
      EXPECT_EQ(h.t, p->hitDistance[k]);
      EXPECT_GE(p->hitDistance[k], bruteForce(rs.tree(), rays[k]).t);
    }
    // Built again without the abort, it is complete.
    rs.build(1, nullptr, nullptr);
    loadPacket(*p, rays, false);
    rs.tracePacket(0, *p);
    for (int k = 0; k < 64; ++k) expectSameHit(rs.tree(), *p, k, rays[k], "rebuilt");
  }
}

}  // namespace
