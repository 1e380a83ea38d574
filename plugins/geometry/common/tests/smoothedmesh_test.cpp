// The smoothed mesh record (normals, edge table, memory figure) and the
// face set-up (edge levels and the corner rings gathered by the fan walk).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "smoothedtest.h"

using namespace SmoothTest;

namespace {

TEST(SmoothedMeshData, EdgeTableOfTwoTrianglesSharingAnEdge) {
  SmoothedMeshData m;
  fillMesh(m, {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0)}, {{0, 1, 2}, {2, 1, 3}});
  // Different weights per face: the shared edge averages them and is
  // visible because the second face starts it with a weight above 0.
  const float w0[3] = {1.0f, 0.0f, 0.5f}, w1[3] = {0.25f, 2.0f, 0.0f};
  for (int k = 0; k < 3; ++k) m.triangles[0].weight[k] = w0[k], m.triangles[1].weight[k] = w1[k];
  m.buildEdges(true);

  ASSERT_EQ(m.edgeCount, 5);
  // Edges are numbered as the faces meet them; the pair (2, 1) of the second
  // face is the edge (1, 2) of the first.
  const int e0[3] = {0, 1, 2}, e1[3] = {1, 3, 4};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(m.triangles[0].edge[k], e0[k]);
    EXPECT_EQ(m.triangles[1].edge[k], e1[k]);
  }
  const TopoEdge &s = m.edges[1];
  EXPECT_EQ(s.vertex[0], 1);
  EXPECT_EQ(s.vertex[1], 2);
  EXPECT_EQ(s.faceCount, 2);
  EXPECT_EQ(s.face[0], 0);
  EXPECT_EQ(s.face[1], 1);
  EXPECT_EQ(s.position[0], 1);
  EXPECT_EQ(s.position[1], 0);
  EXPECT_EQ(s.opposite[0], 0);
  EXPECT_EQ(s.opposite[1], 3);
  EXPECT_EQ(s.visible, 1);
  EXPECT_FLOAT_EQ(s.weights.x, 0.625f);
  EXPECT_FLOAT_EQ(s.weights.y, 1.0f);
  EXPECT_FLOAT_EQ(s.weights.z, 0.25f);
  // Boundary edges: one face each, visible by their own weight.
  const int boundary[4] = {0, 2, 3, 4};
  const unsigned char visible[4] = {1, 1, 1, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m.edges[boundary[i]].faceCount, 1);
    EXPECT_EQ(m.edges[boundary[i]].visible, visible[i]) << "edge " << boundary[i];
  }
  EXPECT_EQ(m.edges[4].vertex[0], 3);
  EXPECT_EQ(m.edges[4].vertex[1], 2);
  EXPECT_EQ(m.edges[4].opposite[0], 1);
}

TEST(SmoothedMeshData, SingleTriangleAndItsNormals) {
  SmoothedMeshData m;
  fillMesh(m, {Vector(0, 0, 0), Vector(2, 0, 0), Vector(0, 0, 3)}, {{0, 1, 2}});
  ASSERT_EQ(m.edgeCount, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(m.triangles[0].edge[k], k);
    EXPECT_EQ(m.edges[k].vertex[0], k);
    EXPECT_EQ(m.edges[k].vertex[1], (k + 1) % 3);
    EXPECT_EQ(m.edges[k].faceCount, 1);
    EXPECT_EQ(m.edges[k].position[0], k);
    EXPECT_EQ(m.edges[k].opposite[0], (k + 2) % 3);
  }
  EXPECT_FLOAT_EQ(m.faceWeights[0], 6.0f);
  // (2, 0, 0) x (0, 0, 3) = (0, -6, 0): every vertex takes the face's unit normal.
  for (const Vector &n : {m.faceNormals[0], m.vertexNormals[0], m.vertexNormals[1], m.vertexNormals[2]}) {
    EXPECT_FLOAT_EQ(n.x, 0.0f);
    EXPECT_FLOAT_EQ(n.y, -1.0f);
    EXPECT_FLOAT_EQ(n.z, 0.0f);
  }
}

// A shared vertex weights each face's unit normal by the face's cross
// product length.
TEST(SmoothedMeshData, VertexNormalsWeightFacesByArea) {
  SmoothedMeshData m;
  // Face 0 in z = 0 (weight 1), face 1 in x = 0 (weight 4), sharing edge 0-1.
  fillMesh(m, {Vector(0, 0, 0), Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 4)}, {{0, 1, 2}, {0, 1, 3}});
  EXPECT_FLOAT_EQ(m.faceWeights[0], 1.0f);
  EXPECT_FLOAT_EQ(m.faceWeights[1], 4.0f);
  const Vector expect = normalize(Vector(0, 0, 1) * 1.0f + Vector(1, 0, 0) * 4.0f);
  for (int v : {0, 1}) {
    EXPECT_NEAR(m.vertexNormals[v].x, expect.x, 1e-6);
    EXPECT_NEAR(m.vertexNormals[v].z, expect.z, 1e-6);
  }
  EXPECT_NEAR(m.vertexNormals[3].x, 1.0f, 1e-6);
}

// A face without area adds nothing and gets a zero normal; a vertex used
// only by such faces keeps a zero normal. Nothing is NaN.
TEST(SmoothedMeshData, ZeroAreaFacesGiveNoNaN) {
  SmoothedMeshData m;
  fillMesh(m, {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(2, 0, 0), Vector(5, 5, 5)},
           {{0, 1, 2}, {0, 3, 1}, {4, 4, 4}});
  EXPECT_EQ(m.faceWeights[1], 0.0f);
  EXPECT_EQ(m.faceWeights[2], 0.0f);
  for (int f = 1; f < 3; ++f) EXPECT_EQ(m.faceNormals[f], Vector());
  EXPECT_EQ(m.vertexNormals[4], Vector());
  EXPECT_EQ(m.vertexNormals[3], Vector());
  EXPECT_FLOAT_EQ(m.vertexNormals[0].z, 1.0f);
  EXPECT_FLOAT_EQ(m.vertexNormals[1].z, 1.0f);
}

TEST(SmoothedMeshData, EdgesOfMoreThanTwoFacesAndRebuilds) {
  SmoothedMeshData m;
  fillMesh(m, {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, -1, 0), Vector(0, 0, 1)},
           {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
  ASSERT_EQ(m.edgeCount, 7);
  const TopoEdge &e = m.edges[0];
  EXPECT_EQ(e.faceCount, 3);
  EXPECT_EQ(e.face[0], 0);
  EXPECT_EQ(e.face[1], 1);
  EXPECT_EQ(e.opposite[1], 3);
  EXPECT_EQ(m.triangles[2].edge[0], 0);

  // Without renew the edge array is reused; the extra index array is freed.
  TopoEdge *edges = m.edges;
  m.indexCount = 4;
  m.indices = geomAllocArray<int>(4);
  m.buildEdges(false);
  EXPECT_EQ(m.edges, edges);
  EXPECT_EQ(m.edgeCount, 7);
  EXPECT_EQ(m.indices, nullptr);
  EXPECT_EQ(m.indexCount, 0);
  EXPECT_EQ(m.edges[0].faceCount, 3);
}

TEST(SmoothedMeshData, MemorySizeCountsThePresentArrays) {
  SmoothedMeshData m;
  m.vertexCount = 10;
  m.faceCount = 7;
  EXPECT_EQ(m.getMemorySize(), 0u);
  m.vertices = geomAllocArray<Vector>(10);
  m.vertexNormals = geomAllocArray<Vector>(10);
  m.triangles = geomAllocArray<TopoTriangle>(7);
  EXPECT_EQ(m.getMemorySize(), 240u);  // 24 bytes per vertex, faces not counted

  SmoothedMeshData full;
  bipyramidMesh(full, 5);  // 7 vertices, 10 faces, 15 edges
  EXPECT_EQ(full.getMemorySize(), 7u * 24 + 10u * 16 + 15u * 52);
  full.secondPositions = geomAllocArray<Vector>(7);
  std::copy(full.vertices, full.vertices + 7, full.secondPositions);
  full.computeNormals(1);
  full.indexCount = 3;
  full.indices = geomAllocArray<int>(3);
  EXPECT_EQ(full.getMemorySize(), 7u * 48 + 10u * 32 + 15u * 52 + 12);

  // Releasing keeps the counts but the integer array's.
  full.releaseArrays();
  EXPECT_EQ(full.getMemorySize(), 0u);
  EXPECT_EQ(full.vertexCount, 7);
  EXPECT_EQ(full.edgeCount, 15);
  EXPECT_EQ(full.indexCount, 0);
  EXPECT_EQ(full.triangles, nullptr);
}

TEST(SmoothedMeshData, SecondSampleNeedsItsPositions) {
  SmoothedMeshData m;
  fillMesh(m, {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)}, {{0, 1, 2}});
  m.computeNormals(1);
  EXPECT_EQ(m.secondFaceNormals, nullptr);
  EXPECT_EQ(m.secondVertexNormals, nullptr);
  m.secondPositions = geomAllocArray<Vector>(3);
  for (int v = 0; v < 3; ++v) m.secondPositions[v] = Vector(m.vertices[v].x, m.vertices[v].z, m.vertices[v].y);
  m.computeNormals(1);
  EXPECT_FLOAT_EQ(m.secondFaceNormals[0].y, -1.0f);
  EXPECT_FLOAT_EQ(m.faceNormals[0].z, 1.0f);
}

TEST(SmoothedFace, EdgeLevelsFromSegmentCounts) {
  const struct {
    int segments, level;
  } cases[] = {{INT_MIN, 0}, {-3, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3},
               {9, 4}, {512, 9}, {513, 10}, {1024, 10}, {1025, 10}, {1 << 20, 10}, {INT_MAX, 10}};
  for (const auto &c : cases) EXPECT_EQ(smoothedEdgeLevel(c.segments), c.level) << c.segments;
}

TEST(SmoothedFace, SetupTakesLevelsAndRings) {
  SmoothedMeshData m;
  fanMesh(m, 6, true);
  DynamicArray<int> lists[3];
  int boundary[3], levels[3], top = -1;
  const int seg[3] = {1, 2, 5};
  const int bytes = setupSmoothedFace(seg, m, 0, levels, top, lists, boundary);
  EXPECT_EQ(levels[0], 0);
  EXPECT_EQ(levels[1], 1);
  EXPECT_EQ(levels[2], 3);
  EXPECT_EQ(top, 3);
  EXPECT_EQ(bytes, int(sizeof(int)) * (lists[0].capacity + lists[1].capacity + lists[2].capacity));
  EXPECT_GE(bytes, int(sizeof(int)) * (lists[0].count + lists[1].count + lists[2].count));

  const int none[3] = {0, 0, 0};
  setupSmoothedFace(none, m, 0, levels, top, lists, boundary);
  EXPECT_EQ(top, 0);
  // A level above the engine's limit is clamped.
  const int many[3] = {1 << 24, 3, INT_MAX};
  setupSmoothedFace(many, m, 0, levels, top, lists, boundary);
  EXPECT_EQ(levels[0], kMaxSubdivLevel);
  EXPECT_EQ(levels[1], 2);
  EXPECT_EQ(levels[2], kMaxSubdivLevel);
  EXPECT_EQ(top, kMaxSubdivLevel);
}

// The rings of every corner of one face of each mesh: contents, order and
// boundary index.
TEST(SmoothedFace, CornerRings) {
  struct Case {
    const char *what;
    std::function<void(SmoothedMeshData &)> make;
    int face;
    std::vector<int> rings[3];
    int boundary[3];
  };
  const Case cases[] = {
      // Vertex 0 is interior (valence 6): list 2 is its ring, closed.
      {"closed fan", [](SmoothedMeshData &m) { fanMesh(m, 6, true); }, 0,
       {{0, 6, 2, 1}, {1, 3, 0, 2}, {2, 3, 4, 5, 6, 1, 0}}, {2, 1, -1}},
      {"lone triangle", [](SmoothedMeshData &m) { fanMesh(m, 1, false); }, 0,
       {{0, 2, 1}, {1, 0, 2}, {2, 1, 0}}, {1, 1, 1}},
      // Vertex 0 on the boundary, face in the middle of its fan: open on
      // both sides of the face.
      {"open fan, middle face", [](SmoothedMeshData &m) { fanMesh(m, 5, false); }, 2,
       {{0, 2, 4, 3}, {3, 5, 0, 4}, {4, 5, 6, 1, 2, 3, 0}}, {2, 1, 3}},
      // The face at one end: the second walk adds nothing.
      {"open fan, first face", [](SmoothedMeshData &m) { fanMesh(m, 5, false); }, 0,
       {{0, 2, 1}, {1, 3, 0, 2}, {2, 3, 4, 5, 6, 1, 0}}, {1, 1, 5}},
      {"open fan, last face", [](SmoothedMeshData &m) { fanMesh(m, 5, false); }, 4,
       {{0, 4, 6, 5}, {5, 0, 6}, {6, 1, 2, 3, 4, 5, 0}}, {2, 1, 1}},
      // Closed mesh: apex 0 of valence 4 and equator vertices of valence 4.
      {"bipyramid", [](SmoothedMeshData &m) { bipyramidMesh(m, 4); }, 0,
       {{0, 5, 1, 3, 2}, {2, 1, 4, 0, 3}, {3, 4, 5, 2, 0}}, {-1, -1, -1}},
      // Edge 0-1 is shared by three faces: the fans stop there.
      {"non-manifold edge",
       [](SmoothedMeshData &m) {
         fillMesh(m, {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, -1, 0), Vector(0, 0, 1)},
                  {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
       },
       0, {{0, 2, 1}, {1, 0, 2}, {2, 1, 0}}, {1, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SmoothedMeshData m;
    c.make(m);
    FaceRings r(m, c.face);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(items(r.lists[k]), c.rings[k]) << "list " << k;
      EXPECT_EQ(r.boundary[k], c.boundary[k]) << "list " << k;
    }
  }
}

// Faces of a mesh that is not consistently oriented: every walk ends, and
// the rings it gives keep within the engine's convention.
TEST(SmoothedFace, InconsistentOrientationEnds) {
  SmoothedMeshData m;
  bipyramidMesh(m, 6);
  for (int f : {1, 4}) std::swap(m.triangles[f].vertex[1], m.triangles[f].vertex[2]);
  m.buildEdges(true);
  for (int f = 0; f < m.faceCount; ++f) {
    FaceRings r(m, f);
    for (int k = 0; k < 3; ++k) {
      const int n = r.lists[k].count - 1;
      EXPECT_LE(n, 2 * m.faceCount + 4);
      EXPECT_TRUE(r.boundary[k] == -1 || (r.boundary[k] >= 1 && r.boundary[k] <= n - 1));
    }
    Collector cb;
    const int levels[3] = {1, 1, 1};
    r.walk(m, levels, cb);
    EXPECT_EQ(cb.leaves.size(), 4u);
  }
}

TEST(SmoothedFace, BindCornersTakesTheRowOfTheLevel) {
  RingVertex records[4][3][1];
  TriSubdivMesh::RingRow table[4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) table[r][c] = records[r][c];
  TriSubdivMesh mesh;
  mesh.depth = 2;
  mesh.bindCorners(table, -1);
  EXPECT_EQ(mesh.ringStorage, table);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(mesh.ring[c], records[2][c]);
  mesh.bindCorners(table, 3);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(mesh.ring[c], records[3][c]);
}

// The quad form binds its four corners by the same rule: the row given, or
// the patch's own depth for -1.
struct BoundQuad : QuadSubdivMesh {
  void subdivideAll(int, int) override {}
  void subdividePath(int, int) override {}
};

TEST(SmoothedFace, QuadBindCornersTakesTheRowOfTheLevel) {
  struct Case {
    int depth, row, expectedRow;
  };
  const Case cases[] = {{2, -1, 2}, {0, -1, 0}, {4, -1, 4}, {2, 3, 3}, {3, 0, 0}, {0, 4, 4}};
  RingVertex records[5][4][1];
  QuadSubdivMesh::RingRow table[5];
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 4; ++c) table[r][c] = records[r][c];
  for (const Case &k : cases) {
    BoundQuad mesh;
    mesh.depth = k.depth;
    mesh.bindCorners(table, k.row);
    EXPECT_EQ(mesh.ringStorage, table);
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(mesh.ring[c], records[k.expectedRow][c]) << "depth " << k.depth << " row " << k.row << " corner " << c;
    EXPECT_EQ(mesh.depth, k.depth);
  }
}

}  // namespace
