// Rounded edges of a compiled mesh: the edge table (shared, border,
// non-manifold and collapsed edges, smooth marks) and the rounded normal
// against the blend worked out here (on the edge, half the radius away,
// beyond the radius, beyond an edge's end, smooth and border edges), and
// degenerate input that must give defined normals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "geometry/meshinfo.h"
#include "geomtest.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace GeomTest;

namespace {

bool finite(const Vector &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The face holding p and its weights (face -1 when none does).
int locate(const DefMeshInfo &m, const Vector &p, Vector &bary) {
  for (int f = 0; f < m.getNumFaces(); ++f) {
    const int *fv = m.getFaces() + 3 * f;
    const Vector *v = m.getVertices();
    const Vector n = cross(v[fv[1]] - v[fv[0]], v[fv[2]] - v[fv[0]]);
    const float a = n.length();
    if (a <= 0 || std::fabs(dot(n / a, p - v[fv[0]])) > 1e-5f) continue;
    const float w0 = dot(cross(v[fv[1]] - p, v[fv[2]] - p), n) / (a * a);
    const float w1 = dot(cross(v[fv[2]] - p, v[fv[0]] - p), n) / (a * a);
    const float w2 = 1.0f - w0 - w1;
    if (w0 >= -1e-6f && w1 >= -1e-6f && w2 >= -1e-6f) {
      bary = Vector(w0, w1, w2);
      return f;
    }
  }
  return -1;
}

Vector rounded(DefMeshInfo &m, const Vector &p, float radius, int include) {
  Vector bary;
  const int f = locate(m, p, bary);
  EXPECT_GE(f, 0) << p.x << ", " << p.y << ", " << p.z;
  Vector out;
  m.getRoundedNormal(out, f < 0 ? 0 : f, bary, radius, include);
  return out;
}

void expectVec(const Vector &got, const Vector &want, float tol = 1e-5f) {
  EXPECT_NEAR((got - want).length(), 0.0f, tol) << "got (" << got.x << ", " << got.y << ", " << got.z << ") want ("
                                                << want.x << ", " << want.y << ", " << want.z << ")";
}

}  // namespace

TEST(MeshEdges, TableListsAndMarks) {
  // Faces 0, 1 and 2 all use the vertex pair (0, 1); face 3 repeats vertex 5.
  MeshLists m;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}, {3, 0, 0}};
  m.faces = {0, 1, 2, 1, 0, 3, 0, 1, 4, 5, 5, 2};
  Compiled c(m);
  const MeshEdges *e = c.mesh->buildEdges();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(c.mesh->buildEdges(), e);  // built once
  // Faces are visited last to first: face 2 and face 1 share the pair, the
  // first face gets a border edge of its own.
  const MeshEdge &shared = e->edges[size_t(e->faceEdges[3 * 2 + 0])];
  EXPECT_EQ(shared.faceCount, 2);
  EXPECT_EQ(shared.face0, 2);
  EXPECT_EQ(shared.face1, 1);
  EXPECT_EQ(shared.side1, 0);
  EXPECT_EQ(shared.opposite0, 4);
  EXPECT_EQ(shared.opposite1, 3);
  EXPECT_EQ(e->faceEdges[3 * 1 + 0], e->faceEdges[3 * 2 + 0]);
  const MeshEdge &own = e->edges[size_t(e->faceEdges[0])];
  EXPECT_NE(e->faceEdges[0], e->faceEdges[3 * 2]);
  EXPECT_EQ(own.faceCount, 1);
  EXPECT_EQ(own.face0, 0);
  EXPECT_EQ(own.face1, -1);
  // The collapsed edge (5, 5) is closed but has no second face.
  const MeshEdge &collapsed = e->edges[size_t(e->faceEdges[3 * 3 + 0])];
  EXPECT_EQ(collapsed.vertex0, 5);
  EXPECT_EQ(collapsed.vertex1, 5);
  EXPECT_EQ(collapsed.faceCount, 2);
  EXPECT_EQ(collapsed.face1, -1);
  // Vertex lists: every edge twice, in increasing order per vertex.
  size_t total = 0;
  for (int v = 0; v < 6; ++v) {
    total += size_t(e->vertexCount[size_t(v)]);
    for (int k = 1; k < e->vertexCount[size_t(v)]; ++k)
      EXPECT_LE(e->vertexList[size_t(e->vertexStart[size_t(v)] + k - 1)],
                e->vertexList[size_t(e->vertexStart[size_t(v)] + k)]);
  }
  EXPECT_EQ(total, 2 * e->edges.size());
  EXPECT_EQ(e->smoothEdges.size(), size_t(4 * 3 / 8 + 1));
  // Faces 2 (vertical) and 1 (flat) meet at a right angle: not smooth.
  EXPECT_FALSE(e->isSmooth(e->faceEdges[3 * 2]));

  // The flat quad's diagonal is smooth; a second compile drops the table.
  Compiled q(unitQuad());
  const MeshEdges *qe = q.mesh->buildEdges();
  EXPECT_TRUE(qe->isSmooth(qe->faceEdges[0 * 3 + 2]));  // edge 2 -> 0 of face 0
  q.mesh->compile(&q.progress);
  EXPECT_EQ(q.mesh->edgeData.load(), nullptr);
}

TEST(RoundedNormal, CubeEdgeBlend) {
  // The cube [-1, 1]^3 without normals: every edge between two sides is
  // sharp, the sides' diagonals are smooth. Points on the top side at
  // distance d from the edge y = 1, z = 1 (and far from every other edge).
  Compiled c(cube());
  const float r = 0.4f;
  const Vector up(0, 0, 1), edgeMean = normalize(Vector(0, 1, 1));
  struct Case {
    const char *what;
    float d;
    int include;
    Vector want;
  };
  const Case cases[] = {
      {"on the edge", 0.0f, 1, edgeMean},
      {"on the edge, surface left out", 0.0f, 0, edgeMean},
      {"half the radius", 0.5f * r, 1, normalize(edgeMean * 0.5f + up * 0.5f)},
      {"half the radius, surface left out", 0.5f * r, 0, edgeMean},
      {"a quarter of the radius", 0.25f * r, 1, normalize(edgeMean * 0.75f + up * 0.25f)},
      {"beyond the radius", 1.5f * r, 1, up},
      {"beyond the radius, surface left out", 1.5f * r, 0, up},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    for (float x : {-0.3f, 0.05f, 0.4f}) expectVec(rounded(*c.mesh, Vector(x, 1.0f - k.d, 1), r, k.include), k.want);
  }
  // Near a corner every result is still a unit vector.
  for (float x : {-0.99f, -0.9f, 0.7f, 0.95f})
    for (float y : {-0.95f, 0.8f, 0.99f}) {
      const Vector n = rounded(*c.mesh, Vector(x, y, 1), r, 1);
      EXPECT_TRUE(finite(n));
      EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
      EXPECT_GT(n.z, 0.0f);
    }
}

TEST(RoundedNormal, EdgesThatDoNotBend) {
  // A flat face A and a vertical face B meet at the sharp edge a-b; C is
  // flat, touches only b and continues the edge's line beyond b.
  MeshLists m;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}, {2, 0, 0}, {1.5f, -1, 0}};
  m.faces = {0, 2, 1, 1, 3, 0, 1, 5, 4};
  Compiled c(m);
  const Vector up(0, 0, 1);
  // Beyond b on the edge's line, inside the radius of the line: nothing.
  expectVec(rounded(*c.mesh, Vector(1.4f, -0.05f, 0), 0.2f, 1), up);
  // Next to the sharp edge inside A, the edge bends the normal.
  const Vector bent = rounded(*c.mesh, Vector(0.5f, -0.05f, 0), 0.2f, 1);
  EXPECT_GT(std::fabs(bent.y), 0.1f);
  // Near C's border edge b-(2, 0, 0): border edges never bend.
  expectVec(rounded(*c.mesh, Vector(1.6f, -0.01f, 0), 0.2f, 1), up);

  // The same fold with normals that agree across it: a smooth edge.
  MeshLists s = m;
  s.hasNormals = true;
  s.normals.assign(6, Vector(0, 0, 1));
  Compiled cs(s);
  expectVec(rounded(*cs.mesh, Vector(0.5f, -0.01f, 0), 0.2f, 1), up);
}

TEST(RoundedNormal, DegenerateInputGivesDefinedNormals) {
  // Zero normals, a face without area, a collapsed edge, radius 0 and a
  // negative radius: finite answers, never NaN.
  MeshLists m = unitQuad();
  m.vertices.push_back(Vector(1, 0, 0));  // 4 duplicates vertex 1
  m.faces.insert(m.faces.end(), {1, 4, 2, 2, 2, 3});
  m.hasNormals = true;
  m.normals = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}};
  Compiled c(m);
  const Vector bary(0.3f, 0.3f, 0.4f);
  for (int f = 0; f < c.mesh->getNumFaces(); ++f)
    for (float radius : {0.0f, -1.0f, 0.3f, 5.0f})
      for (int include : {0, 1}) {
        Vector out;
        c.mesh->getRoundedNormal(out, f, bary, radius, include);
        EXPECT_TRUE(finite(out)) << f << " " << radius;
      }
  // Radius 0 leaves the surface normal as it is.
  Compiled cube1(cube());
  expectVec(rounded(*cube1.mesh, Vector(0, 1, 1), 0.0f, 1), Vector(0, 0, 1));
}

TEST(RoundedNormal, FirstCallsFromManyThreadsAgree) {
  Compiled c(cube());
  Vector bary;
  const int f = locate(*c.mesh, Vector(0.2f, 0.9f, 1), bary);
  ASSERT_GE(f, 0);
  std::vector<Vector> out(8);
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&, k] { c.mesh->getRoundedNormal(out[size_t(k)], f, bary, 0.3f, 1); });
  for (auto &t : threads) t.join();
  for (int k = 1; k < 8; ++k) EXPECT_EQ(out[size_t(k)], out[0]);
}
