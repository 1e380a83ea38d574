// The voxel tree: every answer against a search over all faces, a threaded
// build against a serial one, the faces left out, the ray window, the skipped
// face, ties and an empty voxel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "lumo/threads.h"
#include "proxytest.h"

using namespace LmUtils;
using namespace ProxyTest;

namespace {

// A soup of n random triangles in the unit cube, some of them large, with
// degenerate faces mixed in (collinear, a point, a NaN corner).
TestMesh soup(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  TestMesh m;
  for (int i = 0; i < n; ++i) {
    const Vector c(u(rng), u(rng), u(rng));
    const float s = (i % 17 == 0) ? 0.5f : 0.05f;
    for (int k = 0; k < 3; ++k) {
      m.vertices.push_back(c + Vector(u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f) * s);
      m.faces.push_back(int(m.vertices.size()) - 1);
    }
  }
  const int base = int(m.vertices.size());
  m.vertices.push_back(Vector(0.2f, 0.2f, 0.2f));
  m.vertices.push_back(Vector(0.4f, 0.4f, 0.4f));
  m.vertices.push_back(Vector(0.8f, 0.8f, 0.8f));
  m.vertices.push_back(Vector(std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f));
  m.faces.insert(m.faces.end(), {base, base + 1, base + 2});  // collinear
  m.faces.insert(m.faces.end(), {base, base, base});          // a point
  m.faces.insert(m.faces.end(), {base + 3, base, base + 1});  // NaN corner
  return m;
}

std::vector<ChannelSpec> meshChannels(const TestMesh &m) {
  return {channelOf(MESH_CHANNEL_VERTICES, MESH_CHANNEL_FACES, 12, m.vertices),
          channelOf(MESH_CHANNEL_FACES, 0, 12, m.faces)};
}

VoxelRay rayFrom(const double o[3], const double d[3]) {
  VoxelRay r;
  for (int i = 0; i < 3; ++i) {
    r.origin[i] = o[i];
    r.direction[i] = d[i];
  }
  r.tMin = 0;
  r.tMax = 1e30;
  return r;
}

}  // namespace

TEST(VoxelTree, AnswersAsASearchOverAllFacesSerialAndThreaded) {
  const TestMesh m = soup(4000, 7);
  OwnedVoxel serialVoxel(meshChannels(m)), threadedVoxel(meshChannels(m));
  EXPECT_GT(MeshVoxelTree::buildTree(&serialVoxel.v, nullptr), 0);
  ThreadManager runner;
  EXPECT_GT(MeshVoxelTree::buildTree(&threadedVoxel.v, &runner), 0);
  const MeshVoxelTree *serial = MeshVoxelTree::of(&serialVoxel.v);
  const MeshVoxelTree *threaded = MeshVoxelTree::of(&threadedVoxel.v);
  ASSERT_TRUE(serial && threaded);
  EXPECT_EQ(serial->numFaces(), uint32_t(m.numFaces()));
  EXPECT_EQ(serial->numTreeFaces(), m.numFaces() - 3);  // the degenerate faces stay out
  EXPECT_EQ(threaded->numTreeFaces(), serial->numTreeFaces());
  // A second build keeps the tree and reports nothing.
  EXPECT_EQ(MeshVoxelTree::buildTree(&serialVoxel.v, nullptr), 0);
  EXPECT_EQ(MeshVoxelTree::of(&serialVoxel.v), serial);

  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-0.2, 1.2);
  int hits = 0;
  for (int i = 0; i < 3000; ++i) {
    const double o[3] = {u(rng), u(rng), u(rng)};
    double d[3] = {u(rng) - 0.5, u(rng) - 0.5, u(rng) - 0.5};
    if (i % 50 == 0) d[i % 3] = 0.0;  // axis-parallel planes: zero components
    double bt = 0;
    const int expected = bruteForceHit(m.vertices, m.faces, o, d, 1e30, &bt);
    for (const MeshVoxelTree *t : {serial, threaded}) {
      VoxelRay r = rayFrom(o, d);
      const int hit = t->intersect(r);
      ASSERT_EQ(hit != 0, expected >= 0) << i;
      if (!hit) continue;
      EXPECT_EQ(r.faceIndex, expected) << i;
      EXPECT_NEAR(r.t, bt, 1e-9 * std::max(1.0, bt)) << i;
      EXPECT_NEAR(r.weights[0] + r.weights[1] + r.weights[2], 1.0f, 1e-5f);
    }
    hits += expected >= 0;
  }
  EXPECT_GT(hits, 1000);
}

TEST(VoxelTree, WindowSkippedFaceTiesAndEmptyVoxels) {
  // Three parallel unit quads (two faces each) at z = 1, 2, 3; faces 6 and 7
  // repeat faces 0 and 1 exactly.
  TestMesh m;
  for (float z : {1.0f, 2.0f, 3.0f}) {
    const int b = int(m.vertices.size());
    m.vertices.insert(m.vertices.end(), {Vector(0, 0, z), Vector(1, 0, z), Vector(0, 1, z), Vector(1, 1, z)});
    m.faces.insert(m.faces.end(), {b, b + 1, b + 2, b + 1, b + 3, b + 2});
  }
  m.faces.insert(m.faces.end(), {0, 1, 2, 1, 3, 2});
  OwnedVoxel voxel(meshChannels(m));
  MeshVoxelTree::buildTree(&voxel.v, nullptr);
  const MeshVoxelTree *tree = MeshVoxelTree::of(&voxel.v);
  ASSERT_TRUE(tree);
  const double o[3] = {0.25, 0.25, 0.0}, d[3] = {0, 0, 1};

  // The closest face is one of the two equal faces; skipping it reports the
  // other at the same distance, and skipping a face elsewhere changes nothing.
  VoxelRay first = rayFrom(o, d);
  ASSERT_EQ(tree->intersect(first), 1);
  ASSERT_TRUE(first.faceIndex == 0 || first.faceIndex == 6) << first.faceIndex;
  const int twin = first.faceIndex == 0 ? 6 : 0;

  struct Case {
    const char *what;
    double tMin, tMax;
    int skipFace;
    int face;  // -1: no hit
    double t;
  };
  const Case cases[] = {
      {"skipping the face hit first", 0, 1e30, first.faceIndex, twin, 1},
      {"skipping a face elsewhere", 0, 1e30, 2, first.faceIndex, 1},
      {"window starts beyond the first quad", 1.5, 1e30, -1, 2, 2},
      {"hit exactly at tMax is not reported", 0, 1.0, -1, -1, 0},
      {"hit exactly at tMin is not reported", 3.0, 1e30, -1, -1, 0},
      {"window between the quads", 2.2, 2.8, -1, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VoxelRay r = rayFrom(o, d);
    r.tMin = c.tMin;
    r.tMax = c.tMax;
    r.skipFace = c.skipFace;
    r.t = -7;
    const int hit = tree->intersect(r);
    EXPECT_EQ(hit != 0, c.face >= 0);
    if (c.face < 0) {
      EXPECT_EQ(r.t, -7);  // untouched
      continue;
    }
    EXPECT_EQ(r.faceIndex, c.face);
    EXPECT_DOUBLE_EQ(r.t, c.t);
    EXPECT_NEAR(r.weights[0], 0.5f, 1e-6f);
    EXPECT_NEAR(r.weights[1], 0.25f, 1e-6f);
    EXPECT_NEAR(r.weights[2], 0.25f, 1e-6f);
  }
  // A direction of -0 and +0 components still finds the quads.
  const double dz[3] = {-0.0, 0.0, 1.0};
  VoxelRay r = rayFrom(o, dz);
  EXPECT_EQ(tree->intersect(r), 1);
  // Non-finite rays find nothing.
  const double bad[3] = {std::numeric_limits<double>::quiet_NaN(), 0, 1};
  VoxelRay nanRay = rayFrom(o, bad);
  EXPECT_EQ(tree->intersect(nanRay), 0);

  // Voxels without faces, without vertices, or with only degenerate faces:
  // an empty tree that is never hit.
  const std::vector<std::vector<ChannelSpec>> empties = {
      {channelOf(MESH_CHANNEL_VERTICES, MESH_CHANNEL_FACES, 12, m.vertices)},
      {channelOf(MESH_CHANNEL_FACES, 0, 12, m.faces)},
      {channelOf(MESH_CHANNEL_VERTICES, MESH_CHANNEL_FACES, 12, m.vertices),
       channelOf(MESH_CHANNEL_FACES, 0, 12, std::vector<int>{0, 0, 0, 1, 1, 2})},
      {channelOf(MESH_CHANNEL_VERTICES, MESH_CHANNEL_FACES, 12, m.vertices),
       channelOf(MESH_CHANNEL_FACES, 0, 12, std::vector<int>{0, 1, 99, -1, 1, 2})},
  };
  for (const auto &specs : empties) {
    OwnedVoxel e(specs);
    EXPECT_GT(MeshVoxelTree::buildTree(&e.v, nullptr), 0);  // the root's block
    const MeshVoxelTree *t = MeshVoxelTree::of(&e.v);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->numTreeFaces(), 0);
    VoxelRay er = rayFrom(o, d);
    EXPECT_EQ(t->intersect(er), 0);
  }
}
