// The texture-space face tree and the map channels' inverse mapping: the
// layout, the tree's box and leaves, random layouts (overlapping and
// mirrored faces) against a search over every face, the nearest-corner and
// edge rule, a threaded build against a serial one, first queries from many
// threads, and the record of DefMeshInfo::invertMapping.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "geometry/meshinfo.h"
#include "geometry/texspacetree.h"
#include "geomtest.h"
#include "lumo/threads.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace GeomTest;

namespace {

// The answer of a search over every face, by the rules of the tree: a face
// that holds the point, nearest the ray start (mirrored faces first); else
// the face of the nearest corner or edge strictly within the tolerance.
struct Answer {
  int face = -1;
  Vector bary;
  double dist2 = 0;  // the nearest search's distance (0 for a holding face)
  double z = 0;      // the plane of a holding face
};

std::vector<Answer> holders(const std::vector<TexFace> &faces, float s, float t) {
  std::vector<Answer> out;
  const double o[3] = {double(128.0f * s), double(128.0f * t), -12.8};
  for (const TexFace &f : faces) {
    const double w[3] = {f.p.x - o[0], f.p.y - o[1], f.p.z - o[2]};
    const double nd = f.normal[2];
    const double c[3] = {w[1], -w[0], 0.0};
    const double u = (c[0] * f.e2.x + c[1] * f.e2.y + c[2] * f.e2.z) / nd;
    const double v = -(c[0] * f.e1.x + c[1] * f.e1.y + c[2] * f.e1.z) / nd;
    if (u >= 0 && u <= 1 && v >= 0 && u + v <= 1) {
      Answer a;
      a.face = f.faceIndex;
      a.bary = Vector(float(1 - u - v), float(u), float(v));
      a.z = f.p.z;
      out.push_back(a);
    }
  }
  return out;
}

// The nearest corner or edge of one face: squared distance and weights.
Answer nearestOf(const TexFace &f, float s, float t) {
  const double q[3] = {double(128.0f * s), double(128.0f * t), 0.0};
  const double c0[3] = {f.p.x, f.p.y, f.p.z};
  const double e[3][3] = {{f.e1.x, f.e1.y, f.e1.z}, {f.e2.x, f.e2.y, f.e2.z}, {0, 0, 0}};
  const double c[3][3] = {{c0[0], c0[1], c0[2]},
                          {c0[0] + e[0][0], c0[1] + e[0][1], c0[2] + e[0][2]},
                          {c0[0] + e[1][0], c0[1] + e[1][1], c0[2] + e[1][2]}};
  Answer best;
  best.dist2 = 1e300;
  auto d2 = [&](const double *p) {
    double r = 0;
    for (int k = 0; k < 3; ++k) r += (q[k] - p[k]) * (q[k] - p[k]);
    return r;
  };
  const float one = 0.999998f, almost = 0.999999f, tiny = 0.000001f, two = 0.000002f;
  auto take = [&](double d, Vector w) {
    if (d < best.dist2) {
      best.dist2 = d;
      best.bary = w;
      best.face = f.faceIndex;
    }
  };
  take(d2(c[0]), Vector(one, tiny, tiny));
  take(d2(c[1]), Vector(tiny, one, tiny));
  take(d2(c[2]), Vector(tiny, tiny, one));
  auto edge = [&](const double *from, const double *dir, int kind) {
    double l = 0, proj = 0, dd = 0;
    for (int k = 0; k < 3; ++k) {
      l += dir[k] * dir[k];
      proj += (q[k] - from[k]) * dir[k];
      dd += (q[k] - from[k]) * (q[k] - from[k]);
    }
    const double tt = proj / l;
    if (!(tt > 0 && tt < 1)) return;
    const float a = float(almost - tt), b = float(tt - tiny);
    take(dd - l * tt * tt, kind == 0 ? Vector(a, b, two) : kind == 1 ? Vector(a, two, b) : Vector(two, a, b));
  };
  edge(c[0], e[0], 0);
  edge(c[0], e[1], 1);
  const double e12[3] = {e[1][0] - e[0][0], e[1][1] - e[0][1], e[1][2] - e[0][2]};
  edge(c[1], e12, 2);
  return best;
}

// A random layout: `n` triangles in [0, 1]^2, about a third of them
// mirrored (clockwise), overlapping freely.
std::vector<Vector> randomLayout(std::mt19937 &rng, int n, std::vector<int> &faces) {
  std::uniform_real_distribution<float> pos(0.0f, 1.0f), size(0.02f, 0.2f);
  std::vector<Vector> uvw;
  for (int i = 0; i < n; ++i) {
    const Vector c(pos(rng), pos(rng), 0.3f);
    Vector a(size(rng), 0, 0), b(0, size(rng), 0);
    a.y = size(rng) * 0.3f;
    b.x = size(rng) * 0.3f;
    const bool mirrored = i % 3 == 0;
    uvw.push_back(c);
    uvw.push_back(mirrored ? c + b : c + a);
    uvw.push_back(mirrored ? c + a : c + b);
    faces.insert(faces.end(), {3 * i, 3 * i + 1, 3 * i + 2});
  }
  return uvw;
}

// A layout without overlaps: an n x n grid of jittered cells, two faces per
// cell, every third cell's faces turned over (the other plane).
std::vector<Vector> gridLayout(std::mt19937 &rng, int n, std::vector<int> &faces) {
  std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
  std::vector<Vector> uvw;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const bool inner = i > 0 && j > 0 && i < n && j < n;
      uvw.push_back(Vector((float(i) + (inner ? jitter(rng) : 0.0f)) / float(n),
                           (float(j) + (inner ? jitter(rng) : 0.0f)) / float(n), 0));
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
      if ((i + j) % 3 == 0)
        faces.insert(faces.end(), {a, c, b, a, d, c});
      else
        faces.insert(faces.end(), {a, b, c, a, c, d});
    }
  return uvw;
}

std::unique_ptr<TexFaceTree> treeOf(const std::vector<Vector> &uvw, const std::vector<int> &faces) {
  auto tree = std::make_unique<TexFaceTree>();
  for (int f = int(faces.size()) / 3 - 1; f >= 0; --f) {
    const Vector c[3] = {uvw[size_t(faces[3 * f])], uvw[size_t(faces[3 * f + 1])], uvw[size_t(faces[3 * f + 2])]};
    TexFace face;
    if (TexFaceTree::makeFace(c, f, face)) tree->faces.push_back(face);
  }
  return tree;
}

// Checks one query against the search over every face.
void expectLikeBruteForce(const TexFaceTree &tree, float s, float t, float tolerance) {
  Vector w(-1, -1, -1);
  const int face = tree.findFace(s, t, tolerance, w);
  const std::vector<Answer> hold = holders(tree.faces, s, t);
  if (!hold.empty()) {
    double lowest = 1e9;
    for (const Answer &a : hold) lowest = std::min(lowest, a.z);
    bool ok = false;
    for (const Answer &a : hold)
      if (a.face == face && a.z == lowest) {
        ok = true;
        EXPECT_NEAR((a.bary - w).length(), 0.0f, 1e-5f);
      }
    EXPECT_TRUE(ok) << "query " << s << ", " << t << " answered " << face;
    return;
  }
  const double r = 128.0 * double(tolerance);
  double best = r * r;
  int bestFace = -1;
  for (const TexFace &f : tree.faces) {
    const Answer a = nearestOf(f, s, t);
    if (a.dist2 < best) {
      best = a.dist2;
      bestFace = a.face;
    }
  }
  if (bestFace < 0) {
    EXPECT_EQ(face, -1) << "query " << s << ", " << t;
    EXPECT_EQ(w, Vector(-1, -1, -1));
    return;
  }
  ASSERT_GE(face, 0) << "query " << s << ", " << t;
  // Ties between faces may go either way: the distance decides.
  for (const TexFace &f : tree.faces) {
    if (f.faceIndex != face) continue;
    const Answer a = nearestOf(f, s, t);
    EXPECT_NEAR(a.dist2, best, 1e-9 * (1 + best));
    if (face == bestFace) {
      EXPECT_EQ(a.bary, w);
    }
  }
}

}  // namespace

TEST(TexFaceTree, LayoutBoxAndLeaves) {
  // Empty: an empty-leaf root, an empty box, no answer.
  TexFaceTree empty;
  empty.build(nullptr);
  ASSERT_NE(empty.tree.root, nullptr);
  EXPECT_TRUE(empty.tree.root->isLeaf());
  EXPECT_EQ(empty.tree.root->getNumFaces(), 0u);
  EXPECT_TRUE(empty.getBox().isEmpty());
  Vector w(7, 7, 7);
  EXPECT_EQ(empty.findFace(0.5f, 0.5f, 1.0f, w), -1);
  EXPECT_EQ(w, Vector(7, 7, 7));

  // One face turning clockwise in uv, which the downward v of the layout
  // turns counter-clockwise: the plane z = 0. Corners at 128 u, 128 - 128 v;
  // the box padded by 2^-13 at 0 and 2^-5 at 128.
  const Vector uvw[3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
  TexFaceTree one;
  TexFace f;
  ASSERT_TRUE(TexFaceTree::makeFace(uvw, 4, f));
  EXPECT_EQ(f.p, Vector(0, 128, 0));
  EXPECT_EQ(f.e1, Vector(0, -128, 0));
  EXPECT_EQ(f.e2, Vector(128, 0, 0));
  EXPECT_EQ(f.faceIndex, 4);
  one.faces.push_back(f);
  one.build(nullptr);
  EXPECT_TRUE(one.tree.root->isLeaf());
  EXPECT_EQ(one.tree.root->getNumFaces(), 1u);
  const MeshBox &b = one.getBox();
  EXPECT_EQ(b.pmin.x, -std::ldexp(1.0f, -13));
  EXPECT_EQ(b.pmax.x, 128.0f + std::ldexp(1.0f, -5));
  EXPECT_EQ(b.pmin.z, -std::ldexp(1.0f, -13));
  EXPECT_EQ(b.pmax.z, std::ldexp(1.0f, -13));
  Vector w1;
  EXPECT_EQ(one.findFace(0.2f, 0.3f, 0.0f, w1), 4);  // uv (0.2, 0.7)
  EXPECT_NEAR((w1 - Vector(0.1f, 0.7f, 0.2f)).length(), 0.0f, 1e-5f);

  // The other turn lies on the lower plane. No area: left out.
  const Vector turned[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  ASSERT_TRUE(TexFaceTree::makeFace(turned, 0, f));
  EXPECT_EQ(f.p.z, -1.0f / 256.0f);
  const Vector line[3] = {{0, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, 0}};
  EXPECT_FALSE(TexFaceTree::makeFace(line, 0, f));
}

TEST(TexFaceTree, FindFaceCases) {
  // Faces 0 and 1 split the unit square along its diagonal (both on the
  // lower plane of the layout, whose v runs downwards); face 2 is face 0
  // turned over (plane z = 0); face 3 has no area in texture space.
  const std::vector<Vector> uvw = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 0}};
  const std::vector<int> faces = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 4, 2};
  struct Case {
    const char *what;
    float s, t, tolerance;
    int face;      // -1: none
    Vector bary;   // checked when a face is found
  };
  const float one = 0.999998f, tiny = 0.000001f;
  const Case cases[] = {
      // (s, t) finds the face holding (s, 1 - t): (0.9, 0.8) holds uv (0.9, 0.2).
      {"below the diagonal: the lower plane wins", 0.9f, 0.8f, 0.0f, 0, Vector(0.1f, 0.7f, 0.2f)},
      {"above the diagonal", 0.2f, 0.3f, 0.0f, 1, Vector(0.3f, 0.2f, 0.5f)},
      {"outside, tolerance 0", 1.1f, 0.5f, 0.0f, -1, Vector()},
      {"outside, beyond the tolerance", 1.1f, 0.5f, 0.05f, -1, Vector()},
      // Three faces share the corner uv (1, 1); face 2 lies in the query's plane.
      {"near corner uv (1, 1)", 1.05f, -0.05f, 0.1f, 2, Vector(tiny, one, tiny)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto tree = treeOf(uvw, faces);
    tree->build(nullptr);
    Vector w(-1, -1, -1);
    const int face = tree->findFace(c.s, c.t, c.tolerance, w);
    EXPECT_EQ(face, c.face);
    if (c.face >= 0) {
      EXPECT_NEAR((w - c.bary).length(), 0.0f, 1e-5f);
    } else {
      EXPECT_EQ(w, Vector(-1, -1, -1));
    }
  }

  // Just outside an edge: the edge's weights.
  const std::vector<Vector> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  auto tree = treeOf(tri, {0, 1, 2});
  tree->build(nullptr);
  Vector w;
  ASSERT_EQ(tree->findFace(0.25f, 1.01f, 0.02f, w), 0);  // uv (0.25, -0.01): below edge c0-c1
  EXPECT_NEAR(w.x, 0.999999f - 0.25f, 1e-5f);
  EXPECT_NEAR(w.y, 0.25f - 0.000001f, 1e-5f);
  EXPECT_EQ(w.z, 0.000002f);
  EXPECT_NEAR(w.x + w.y + w.z, 1.0f, 1e-6f);

  // All faces degenerate: nothing, whatever the tolerance.
  auto flat = treeOf({{0, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, 0}}, {0, 1, 2});
  flat->build(nullptr);
  EXPECT_EQ(flat->findFace(0.5f, 0.5f, 10.0f, w), -1);
}

TEST(TexFaceTree, RandomLayoutsAnswerAsASearchOverEveryFace) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> q(-0.1f, 1.1f);
  for (int n : {1, 7, 60, 700}) {
    SCOPED_TRACE(n);
    std::vector<int> faces;
    const std::vector<Vector> uvw = randomLayout(rng, n, faces);
    auto tree = treeOf(uvw, faces);
    tree->build(nullptr);
    EXPECT_GT(tree->maxDepthReached(), 0);
    for (int i = 0; i < 1500; ++i) expectLikeBruteForce(*tree, q(rng), q(rng), i % 3 == 0 ? 0.0f : 0.02f);
  }
}

TEST(TexFaceTree, ThreadedBuildAnswersAsSerial) {
  // Overlapping faces may be met in another order by another tree: the
  // layout has none, so both trees must answer alike but for ties.
  std::mt19937 rng(99);
  std::vector<int> faces;
  const std::vector<Vector> uvw = gridLayout(rng, 55, faces);
  auto serial = treeOf(uvw, faces);
  serial->build(nullptr);
  auto threaded = treeOf(uvw, faces);
  ThreadManager runner;
  threaded->build(&runner);
  EXPECT_FALSE(threaded->tree.workers.empty());
  EXPECT_EQ(threaded->getBox(), serial->getBox());
  std::uniform_real_distribution<float> q(-0.05f, 1.05f);
  for (int i = 0; i < 5000; ++i) {
    const float s = q(rng), t = q(rng);
    Vector a(-1, -1, -1), b(-1, -1, -1);
    const int fromThreaded = threaded->findFace(s, t, 0.01f, a);
    const int fromSerial = serial->findFace(s, t, 0.01f, b);
    if (fromThreaded != fromSerial) {
      // Outside the layout a point can be as near to two faces (their
      // shared corner); then each tree may pick either, as the distance says.
      SCOPED_TRACE(testing::Message() << s << ", " << t);
      expectLikeBruteForce(*threaded, s, t, 0.01f);
      expectLikeBruteForce(*serial, s, t, 0.01f);
      continue;
    }
    ASSERT_EQ(a, b) << s << ", " << t;
  }
}

TEST(TexFaceTree, DeepSplitsStayWithinTheStack) {
  // Many thin faces stacked on one spot drive splits as deep as the limit.
  TexFaceTree tree;
  for (int i = 0; i < 4000; ++i) {
    const float d = 1e-4f * float(i);
    const Vector c[3] = {{0.5f + d, 0.5f, 0}, {0.5f + d + 1e-3f, 0.5f, 0}, {0.5f + d, 0.5f + 0.3f, 0}};
    TexFace f;
    ASSERT_TRUE(TexFaceTree::makeFace(c, i, f));
    tree.faces.push_back(f);
  }
  tree.build(nullptr);
  Vector w;
  for (int i = 0; i < 200; ++i) {
    const float s = 0.5f + 0.002f * float(i);
    const int face = tree.findFace(s, 0.4f, 0.0f, w);
    if (face >= 0) {
      EXPECT_NEAR(w.x + w.y + w.z, 1.0f, 1e-4f);
    }
  }
}

TEST(InvertMapping, RecordInWorldSpace) {
  MeshLists q = unitQuad();
  Compiled c(q);
  // World = 2 x object + (1, 0, 5); normals scaled by the cofactors (4).
  const Transform tm(Matrix(Vector(2, 0, 0), Vector(0, 2, 0), Vector(0, 0, 2)), Vector(1, 0, 5));
  const Matrix nm(Vector(4, 0, 0), Vector(0, 4, 0), Vector(0, 0, 4));
  IntersectionData rec;
  rec.faceId = 77;
  rec.shadeData = reinterpret_cast<LumoShadeData *>(&rec);
  // (0.75, 0.75) finds uv (0.75, 0.25): face 0 (0, 1, 2), weights (0.25, 0.5, 0.25).
  ASSERT_EQ(c.mesh->invertMapping(Vector(0.75f, 0.75f, 0), 1, &rec, &tm, &nm, 0.0f), 1);
  EXPECT_EQ(rec.faceIndex, 0);
  EXPECT_NEAR((rec.bary - Vector(0.25f, 0.5f, 0.25f)).length(), 0.0f, 1e-5f);
  EXPECT_NEAR((rec.point - Vector(2.5f, 0.5f, 5)).length(), 0.0f, 1e-5f);
  EXPECT_EQ(rec.faceNormal, Vector(0, 0, 4));
  EXPECT_EQ(rec.corners[0], Vector(1, 0, 5));
  EXPECT_EQ(rec.corners[1], Vector(2, 0, 0));
  EXPECT_EQ(rec.corners[2], Vector(2, 2, 0));
  EXPECT_EQ(rec.distance, 0.0);
  EXPECT_EQ(rec.faceId, 0);
  EXPECT_EQ(rec.shadeData, nullptr);

  // No such channel, or nothing there: 0 with the object part cleared.
  for (int channel : {1, 5}) {
    rec.faceId = 77;
    rec.shadeInstance = reinterpret_cast<LumoShadeInstance *>(&rec);
    EXPECT_EQ(c.mesh->invertMapping(Vector(channel == 1 ? 3.0f : 0.5f, 0.5f, 0), channel, &rec, &tm, &nm, 0.1f), 0);
    EXPECT_EQ(rec.faceId, 0);
    EXPECT_EQ(rec.shadeInstance, nullptr);
  }

  // A second compile drops the tree with the channels and builds a new one.
  const MapChannel *ch = c.mesh->findChannel(1);
  ASSERT_NE(ch->tree.load(), nullptr);
  c.mesh->compile(&c.progress);
  EXPECT_EQ(c.mesh->findChannel(1)->tree.load(), nullptr);
  EXPECT_EQ(c.mesh->invertMapping(Vector(0.25f, 0.75f, 0), 1, &rec, &tm, &nm, 0.0f), 1);
}

TEST(InvertMapping, FirstQueriesFromManyThreadsShareOneTree) {
  std::mt19937 rng(7);
  MeshLists m;
  std::vector<int> faces;
  const std::vector<Vector> uvw = randomLayout(rng, 3000, faces);
  m.vertices = uvw;
  m.faces = faces;
  MapChannelsParam::Channel ch;
  ch.index = 2;
  ch.uvw = uvw;
  ch.faces = faces;
  m.channels.push_back(ch);
  Compiled c(m);
  const Transform tm = Transform::identity();
  const Matrix nm = Matrix::identity();

  std::vector<Vector> queries;
  std::uniform_real_distribution<float> q(0.0f, 1.0f);
  for (int i = 0; i < 400; ++i) queries.push_back(Vector(q(rng), q(rng), 0));
  std::vector<std::vector<int>> answers(8);
  std::vector<const TexFaceTree *> seen(8);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&, k] {
      ++ready;
      while (ready.load() < 8) {
      }
      for (const Vector &x : queries) {
        IntersectionData rec;
        answers[size_t(k)].push_back(c.mesh->invertMapping(x, 2, &rec, &tm, &nm, 0.01f) ? rec.faceIndex : -1);
        if (!seen[size_t(k)]) seen[size_t(k)] = c.mesh->findChannel(2)->tree.load();
      }
    });
  for (auto &t : threads) t.join();
  for (int k = 1; k < 8; ++k) {
    EXPECT_EQ(answers[size_t(k)], answers[0]);
    EXPECT_EQ(seen[size_t(k)], seen[0]);
  }
  EXPECT_NE(seen[0], nullptr);
}
