// Smoothed triangles without a renderer: the faces of small meshes set up
// from their edge tables, expanded into pooled leaves through a recording
// raycaster (ids, reservation, byte figures, collapse), their boxes against
// every leaf (still and moving, with and without displacement, random
// meshes), box splits, hit coordinates and the normal finder against the
// leaf it walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "displacedtest.h"
#include "geometry/smoothedtriangle.h"
#include "smoothedtest.h"

using namespace LmUtils;
using namespace SmoothTest;
using DisplacedTest::RecordingRaycaster;

namespace {

// A displacement of the face weights: a + b u + c v (records the threads it
// was asked on).
class LinearDisplacement : public StaticSmoothedDisplacementFunc {
 public:
  float a = 0.0f, b = 0.0f, c = 0.0f;
  std::set<int> threads;
  int calls = 0;
  Vector getDisplacement(int threadIndex, int, const Vector *bary, const void *) override {
    threads.insert(threadIndex);
    ++calls;
    return Vector(0, 0, a + b * bary->y + c * bary->z);
  }
};

// A jittered bipyramid: every vertex moved by up to `jitter` (the mesh
// stays closed and consistently oriented).
void jitteredBipyramid(SmoothedMeshData &m, int n, float jitter, std::mt19937 &rng) {
  bipyramidMesh(m, n, 1.2f);
  std::uniform_real_distribution<float> u(-jitter, jitter);
  for (int v = 0; v < m.vertexCount; ++v) m.vertices[v] = m.vertices[v] + Vector(u(rng), u(rng), u(rng));
  m.buildEdges(true);
}

bool inside(const StaticBox &b, const Vector &p) {
  for (int k = 0; k < 3; ++k)
    if (!(p[k] >= b.pmin[k] && p[k] <= b.pmax[k])) return false;
  return true;
}
bool inside(const StaticBox &outer, const StaticBox &inner) { return inside(outer, inner.pmin) && inside(outer, inner.pmax); }

RayRecord hitOn(GenericPrimitive *leaf, float w0, float w1, float w2, float time = 0.0f) {
  RayRecord rr;
  rr.hitPrimitive = leaf;
  rr.weights[0] = w0;
  rr.weights[1] = w1;
  rr.weights[2] = w2;
  rr.time = time;
  rr.threadIndex = 3;
  return rr;
}

}  // namespace

// Edge counts 3, 4 and 2 give levels 2, 2 and 1: 16 leaves. The first
// expansion reserves their 16 ids in one call and numbers them base + leaf
// id; a collapse gives every leaf back to its pool and keeps the ids, which
// the next expansion reuses; a second collapse changes nothing.
template <class T>
void expandCollapseCase(float t1) {
  SmoothedMeshData m;
  bipyramidMesh(m, 5);
  std::vector<Vector> ends(m.vertices, m.vertices + m.vertexCount);
  for (Vector &e : ends) e = e + Vector(0.5f, 0, 0);
  using Box = typename std::conditional<T::kMoving, MovingBox, StaticBox>::type;
  RecordingRaycaster<Box> rc;
  rc.nextId = 40;
  FixedSizePool &pool = T::kMoving ? movingTrianglePool : staticTrianglePool;
  const long before = pool.elementsInUse();
  DisplacedTest::FaceOwner owner;
  T tri;
  const int segments[3] = {3, 4, 2};
  LinearDisplacement disp;
  const int bytes = tri.init(segments, &m, 2, &disp, 5, &owner, 7, T::kMoving ? ends.data() : nullptr, 0.25f, t1);
  EXPECT_EQ(bytes, int(sizeof(int)) * (tri.cornerRings[0].capacity + tri.cornerRings[1].capacity +
                                       tri.cornerRings[2].capacity));
  EXPECT_GT(bytes, 0);
  EXPECT_EQ(tri.owner, &owner);
  EXPECT_EQ(tri.id, 7);
  EXPECT_EQ(tri.maxLevel, 2);
  EXPECT_EQ(tri.edgeLevels[2], 1);
  EXPECT_EQ(tri.baseId, -1);
  EXPECT_EQ(disp.threads, std::set<int>{5});  // the box was walked on the set-up's thread
  EXPECT_EQ(tri.getKindFlags(), T::kMoving ? 8193 : 8192);
  EXPECT_EQ(tri.isExpandable(), 1);
  EXPECT_EQ(tri.getFixedMemUsage(), 0);

  std::vector<int> firstIds;
  for (int pass = 0; pass < 2; ++pass) {
    rc.inserted.clear();
    disp.threads.clear();
    const int reservations = rc.reservations;
    EXPECT_EQ(tri.expand(&rc, 6), 16 * int(sizeof(typename T::Leaf)));
    EXPECT_EQ(disp.threads, std::set<int>{6});
    EXPECT_EQ(rc.reservations, reservations + (pass == 0 ? 1 : 0));
    EXPECT_EQ(tri.baseId, 40);
    EXPECT_EQ(rc.nextId, 56);
    ASSERT_EQ(rc.inserted.size(), 16u);
    std::vector<int> ids;
    for (auto *p : rc.inserted) {
      EXPECT_EQ(p->owner, &tri);
      EXPECT_EQ(p->getKindFlags(), T::kMoving ? PRIMKIND_MOVING_TRIANGLE : PRIMKIND_STATIC_TRIANGLE);
      ids.push_back(p->id);
    }
    std::sort(ids.begin(), ids.end());
    for (int k = 0; k < 16; ++k) EXPECT_EQ(ids[size_t(k)], 40 + k);
    if (pass == 0) firstIds = ids;
    EXPECT_EQ(ids, firstIds);
    EXPECT_EQ(pool.elementsInUse(), before + 16);
    EXPECT_EQ(tri.collapse(&rc, 6), 16 * int(sizeof(typename T::Leaf)));
    EXPECT_TRUE(rc.live.empty());
    EXPECT_EQ(pool.elementsInUse(), before);
    EXPECT_EQ(tri.collapse(&rc, 6), 0);
  }
  // Leaves still out when the triangle goes back to their pool with it.
  tri.expand(&rc, 0);
  EXPECT_EQ(tri.leafCount(), 16);
}

TEST(SmoothedTriangle, ExpansionReservesOneBlockAndKeepsItsIds) {
  {
    SCOPED_TRACE("static");
    expandCollapseCase<StaticSmoothedTriangle>(0.0f);
  }
  {
    SCOPED_TRACE("moving");
    expandCollapseCase<MovingSmoothedTriangle>(0.75f);
  }
  EXPECT_EQ(staticTrianglePool.elementsInUse(), 0);
  EXPECT_EQ(movingTrianglePool.elementsInUse(), 0);
}

// Every leaf lies in its smoothed triangle's box: random jittered meshes,
// levels and displacements (none, constant, varying with the face
// weights), still at the walk's positions, moving at both ends of the
// interval and in between.
TEST(SmoothedTriangle, BoxesHoldEveryLeaf) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> seg(1, 9);
  std::uniform_real_distribution<float> coef(-0.3f, 0.3f);
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE(trial);
    SmoothedMeshData m;
    jitteredBipyramid(m, 4 + trial % 4, 0.2f, rng);
    std::vector<Vector> ends(m.vertices, m.vertices + m.vertexCount);
    for (Vector &e : ends) e = e + Vector(coef(rng), coef(rng), coef(rng)) * 2.0f;
    LinearDisplacement disp;
    disp.a = trial % 3 == 0 ? 0.0f : coef(rng);
    disp.b = trial % 3 == 2 ? coef(rng) : 0.0f;
    disp.c = trial % 3 == 2 ? coef(rng) : 0.0f;
    StaticSmoothedDisplacementFunc *f = trial % 3 == 0 ? nullptr : &disp;
    RecordingRaycaster<StaticBox> rs;
    RecordingRaycaster<MovingBox> rm;
    DisplacedTest::FaceOwner owner;
    for (int face = 0; face < m.faceCount; face += 3) {
      const int segments[3] = {seg(rng), seg(rng), seg(rng)};
      StaticSmoothedTriangle st;
      st.init(segments, &m, face, f, 0, &owner, face, nullptr, 0, 0);
      st.expand(&rs, 0);
      ASSERT_GT(st.leafCount(), 0);
      for (StaticTriangle *t = st.head; t; t = t->next)
        for (const Vector &p : {t->p0, t->p1, t->p2}) ASSERT_TRUE(inside(st.box, p)) << face;
      MovingSmoothedTriangle mt;
      mt.init(segments, &m, face, f, 0, &owner, face, ends.data(), 0.2f, 0.7f);
      EXPECT_EQ(mt.box.tStart, 0.2f);
      EXPECT_EQ(mt.box.tEnd, 0.7f);
      mt.expand(&rm, 0);
      ASSERT_EQ(mt.leafCount(), st.leafCount());
      for (LinkedMovingTriangle *t = mt.head; t; t = t->next) {
        MovingBox b;
        t->getBounds(b);
        ASSERT_TRUE(inside(mt.box.pos, b.pos)) << face;
        ASSERT_TRUE(inside(mt.box.vel, b.vel)) << face;
        for (float time : {0.2f, 0.45f, 0.7f}) {
          const StaticBox at = mt.box.boundsOver(time, time);
          for (int k = 0; k < 3; ++k) ASSERT_TRUE(inside(at, t->cornerAt(k, time))) << face << " " << time;
        }
      }
      st.collapse(&rs, 0);
      mt.collapse(&rm, 0);
    }
  }
}

// Without a displacement function the box is that of the undisplaced
// subdivided surface; a face whose vertices do not move gets a zero
// velocity box and the still box as its position box.
TEST(SmoothedTriangle, BoxesOfPlainAndUnmovingFaces) {
  SmoothedMeshData m;
  bipyramidMesh(m, 6);
  const int segments[3] = {4, 4, 4};
  StaticSmoothedTriangle st;
  st.init(segments, &m, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0);
  Collector all;
  FaceRings(m, 1).walk(m, st.edgeLevels, all);
  StaticBox expected;
  for (const Leaf &l : all.leaves)
    for (int k = 0; k < 3; ++k) expected.add(startOf(l.pos[k]));
  EXPECT_EQ(st.box.pmin, expected.pmin);
  EXPECT_EQ(st.box.pmax, expected.pmax);

  MovingSmoothedTriangle mt;
  mt.init(segments, &m, 1, nullptr, 0, nullptr, 0, m.vertices, 0.0f, 1.0f);
  EXPECT_EQ(mt.box.vel.pmin, Vector(0, 0, 0));
  EXPECT_EQ(mt.box.vel.pmax, Vector(0, 0, 0));
  EXPECT_EQ(mt.box.pos.pmin, expected.pmin);
  EXPECT_EQ(mt.box.pos.pmax, expected.pmax);
  // An interval without length does not divide by zero.
  MovingSmoothedTriangle flat;
  flat.init(segments, &m, 1, nullptr, 0, nullptr, 0, m.vertices, 0.5f, 0.5f);
  EXPECT_EQ(flat.box.vel.pmax, Vector(0, 0, 0));
  EXPECT_EQ(flat.box.pos.pmax, expected.pmax);
}

// Splits copy the box and cut it at the plane only on the named axis
// (moving: dimension 5 is the velocity box's y).
TEST(SmoothedTriangle, SplitsCutOneAxisOfTheBox) {
  SmoothedMeshData m;
  bipyramidMesh(m, 4);
  std::vector<Vector> ends(m.vertices, m.vertices + m.vertexCount);
  for (Vector &e : ends) e = e + Vector(0.1f, 0.4f, -0.2f);
  const int segments[3] = {2, 2, 2};
  StaticSmoothedTriangle st;
  st.init(segments, &m, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0);
  StaticBox lo, hi;
  st.splitBounds(2, 0.5f, lo, hi);
  EXPECT_EQ(lo.pmax.z, 0.5f);
  EXPECT_EQ(hi.pmin.z, 0.5f);
  EXPECT_EQ(lo.pmin, st.box.pmin);
  EXPECT_EQ(hi.pmax, st.box.pmax);
  EXPECT_EQ(lo.pmax.x, st.box.pmax.x);

  MovingSmoothedTriangle mt;
  mt.init(segments, &m, 0, nullptr, 0, nullptr, 0, ends.data(), 0.0f, 1.0f);
  MovingBox mlo, mhi;
  mt.splitBounds(5, 0.3f, mlo, mhi);
  EXPECT_EQ(mlo.vel.pmax.y, 0.3f);
  EXPECT_EQ(mhi.vel.pmin.y, 0.3f);
  EXPECT_EQ(mlo.vel.pmin, mt.box.vel.pmin);
  EXPECT_EQ(mhi.vel.pmax, mt.box.vel.pmax);
  EXPECT_EQ(mlo.pos.pmax, mt.box.pos.pmax);
  EXPECT_EQ(mhi.pos.pmin, mt.box.pos.pmin);
  EXPECT_EQ(mlo.tStart, mt.box.tStart);
  EXPECT_EQ(mhi.tEnd, mt.box.tEnd);
}

// A hit on leaf k at weights w: its face coordinates are w's blend of the
// leaf's corner params (the hit record stays as it was); its geometric
// normal is the leaf's; without displacement its shading normal is
// (0.02 T1) x (0.02 T2) of the leaf's tangents (the leaf's edges, scaled to
// the face, projected off the interpolated normal).
TEST(SmoothedTriangle, HitCoordinatesAndTheNormalFinder) {
  SmoothedMeshData m;
  bipyramidMesh(m, 5, 0.8f);
  const int segments[3] = {4, 3, 2};
  StaticSmoothedTriangle tri;
  tri.init(segments, &m, 3, nullptr, 0, nullptr, 0, nullptr, 0, 0);
  RecordingRaycaster<StaticBox> rc;
  tri.expand(&rc, 0);
  Collector all;
  FaceRings(m, 3).walk(m, tri.edgeLevels, all);
  ASSERT_EQ(all.leaves.size(), 16u);
  const float S = 4.0f;
  for (StaticTriangle *t = tri.head; t; t = t->next) {
    const int k = t->id - tri.baseId;
    const Leaf *leaf = nullptr;
    for (const Leaf &l : all.leaves)
      if (l.id == k) leaf = &l;
    ASSERT_NE(leaf, nullptr);
    int face = -1;
    RayRecord first = hitOn(t, 1, 0, 0);
    const Vector c0 = tri.faceCoordinates(first, face);
    EXPECT_EQ(face, 3);
    EXPECT_EQ(c0, Vector(leaf->params[0][0], leaf->params[0][1], leaf->params[0][2]));
    EXPECT_EQ(first.weights[0], 1.0f);
    EXPECT_EQ(first.hitPrimitive, t);

    const float w[3] = {0.2f, 0.5f, 0.3f};
    RayRecord rr = hitOn(t, w[0], w[1], w[2]);
    const Vector c = tri.faceCoordinates(rr, face);
    for (int a = 0; a < 3; ++a)
      EXPECT_NEAR(c[a], w[0] * leaf->params[0][a] + w[1] * leaf->params[1][a] + w[2] * leaf->params[2][a], 1e-6f);
    EXPECT_EQ(tri.getFaceNormal(rr), t->normal());

    Vector p[3], n[3];
    for (int i = 0; i < 3; ++i) {
      p[i] = startOf(leaf->pos[i]);
      n[i] = startOf(leaf->nrm[i]);
    }
    const Vector N = n[0] * w[0] + n[1] * w[1] + n[2] * w[2];
    auto T = [&](const Vector &E) {
      const Vector t0 = E - N * dot(E, N);
      return t0 * (E.length() / t0.length());
    };
    const Vector expected = cross(T((p[1] - p[0]) * S) * 0.02f, T((p[2] - p[0]) * S) * 0.02f);
    const Vector got = tri.getShadingNormal(rr);
    EXPECT_NEAR((got - expected).length(), 0.0f, 1e-5f * expected.length()) << k;
    EXPECT_GT(dot(normalize(got), normalize(N)), 0.999f);
  }
  tri.collapse(&rc, 0);
  // Not expanded, or a hit outside the face's leaves: no normal.
  EXPECT_EQ(tri.getShadingNormal(hitOn(nullptr, 1, 0, 0)), Vector(0, 0, 0));
}

// With a displacement that grows along the face's u, the finder tilts the
// normal against the gradient: on a flat fan (the limit surface is the
// plane) d = b u turns the normal towards -grad(d), and the finder asks the
// displacement on the hit's thread.
TEST(SmoothedTriangle, NormalFinderTiltsAgainstTheDisplacementGradient) {
  SmoothedMeshData m;
  fanMesh(m, 6, true);
  const int segments[3] = {2, 2, 2};
  LinearDisplacement disp;
  disp.b = 0.5f;
  StaticSmoothedTriangle tri;
  tri.init(segments, &m, 0, &disp, 0, nullptr, 0, nullptr, 0, 0);
  RecordingRaycaster<StaticBox> rc;
  tri.expand(&rc, 0);
  // Face 0 = (0, 1, 2): u grows towards vertex 1 at (1, 0, 0).
  const Vector gradU = Vector(1, 0, 0) - Vector(0, 0, 0);
  for (StaticTriangle *t = tri.head; t; t = t->next) {
    disp.threads.clear();
    const Vector n = normalize(tri.getShadingNormal(hitOn(t, 0.3f, 0.3f, 0.4f)));
    EXPECT_EQ(disp.threads, std::set<int>{3});
    EXPECT_GT(n.z, 0.0f);
    // Against the gradient of d in the plane, not along it.
    EXPECT_LT(dot(n, gradU) * n.z, 0.0f);
  }
  tri.collapse(&rc, 0);
}
