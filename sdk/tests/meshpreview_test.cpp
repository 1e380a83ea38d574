// Preview meshes: sphere, plane, edges and the convex hull.
#include "sdk/meshpreview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

using LmUtils::PreviewEdge;
using LmUtils::PreviewFace;
using LmUtils::PreviewMesh;
using LmUtils::Vector;

namespace {

double faceArea(const PreviewMesh &m, const PreviewFace &f) {
  Vector a = m.positions[size_t(f.v[0])], b = m.positions[size_t(f.v[1])], c = m.positions[size_t(f.v[2])];
  Vector n = LmUtils::cross(b - a, c - a);
  return 0.5 * std::sqrt(double(n.lengthSqr()));
}

// The edge list agrees with the faces: every face corner pair is one edge
// listing that face, and no edge has more than two faces.
void expectConsistentEdges(const PreviewMesh &m) {
  std::map<std::pair<int, int>, int> count;
  for (const PreviewFace &f : m.faces)
    for (int k = 0; k < 3; ++k) {
      int a = f.v[k], b = f.v[(k + 1) % 3];
      ++count[{std::min(a, b), std::max(a, b)}];
    }
  ASSERT_EQ(m.edges.size(), count.size());
  for (size_t j = 0; j < m.faces.size(); ++j) {
    const PreviewFace &f = m.faces[j];
    for (int k = 0; k < 3; ++k) {
      const PreviewEdge &e = m.edges[size_t(f.e[k])];
      std::set<int> ends = {e.v[0], e.v[1]};
      EXPECT_EQ(ends, (std::set<int>{f.v[k], f.v[(k + 1) % 3]}));
      std::pair<int, int> key(std::min(f.v[k], f.v[(k + 1) % 3]), std::max(f.v[k], f.v[(k + 1) % 3]));
      EXPECT_EQ(e.numFaces, count[key]);
      EXPECT_LE(e.numFaces, 2);
      bool listed = e.face[0] == int(j) || (e.numFaces == 2 && e.face[1] == int(j));
      EXPECT_TRUE(listed);
    }
  }
}

TEST(PreviewMeshTest, MaterialEditorSphere) {
  PreviewMesh m;
  m.makeSphere(0.5f, 64);
  EXPECT_EQ(m.numVertices(), 4225);
  EXPECT_EQ(m.numFaces(), 8192);  // the thin pole faces stay
  // Vertex normals point outward, except at the two seam vertices of the
  // poles: the float pi turns the pole rows half a turn, so the thin faces
  // there (about 5e-11 in weight) face inward, and these two vertices belong
  // to nothing else.
  std::vector<int> inThickFace(m.positions.size(), 0);
  for (size_t f = 0; f < m.faces.size(); ++f)
    if (m.faceWeights[f] > 1e-6f)
      for (int v : m.faces[f].v) inThickFace[size_t(v)] = 1;
  int thinOnly = 0;
  for (size_t i = 0; i < m.positions.size(); ++i) {
    const Vector &p = m.positions[i];
    EXPECT_NEAR(p.length(), 0.5f, 1e-6f);
    EXPECT_NEAR(m.normals[i].length(), 1.0f, 1e-5f);
    if (inThickFace[i]) {
      EXPECT_GT(LmUtils::dot(m.normals[i], p), 0.0f) << i;
    } else {
      ++thinOnly;
    }
  }
  EXPECT_EQ(thinOnly, 2);
  double area = 0;
  for (size_t f = 0; f < m.faces.size(); ++f) {
    const PreviewFace &face = m.faces[f];
    Vector centre = (m.positions[size_t(face.v[0])] + m.positions[size_t(face.v[1])] +
                     m.positions[size_t(face.v[2])]) / 3.0f;
    if (m.faceWeights[f] > 1e-6f) {
      EXPECT_GT(LmUtils::dot(m.faceNormals[f], centre), 0.0f) << f;
    }
    area += 0.5 * m.faceWeights[f];
  }
  EXPECT_NEAR(area, 4 * M_PI * 0.25, 0.01);  // the sphere's area, less the facets' shortfall
  expectConsistentEdges(m);

  m.makeSphere(1.0f, 1);
  EXPECT_EQ(m.numVertices(), 4);
  EXPECT_EQ(m.numFaces(), 0);
  m.makeSphere(1.0f, 0);
  EXPECT_EQ(m.numVertices(), 0);
}

TEST(PreviewMeshTest, TextureEditorPlane) {
  for (bool alternate : {true, false}) {
    PreviewMesh m;
    m.makePlane(3, 3, 8, 8, 0, alternate);
    ASSERT_EQ(m.numVertices(), 81);
    ASSERT_EQ(m.numFaces(), 128);
    for (int i = 0; i <= 8; ++i)
      for (int j = 0; j <= 8; ++j) {
        const Vector &p = m.positions[size_t(9 * i + j)];
        EXPECT_EQ(p.x, -1.5f + 0.375f * float(j));
        EXPECT_EQ(p.y, 1.5f - 0.375f * float(i));
        EXPECT_EQ(p.z, 0.0f);
      }
    for (const Vector &n : m.faceNormals) EXPECT_EQ(n, Vector(0, 0, 1));
    double area = 0;
    for (const PreviewFace &f : m.faces) area += faceArea(m, f);
    EXPECT_NEAR(area, 9.0, 1e-4);
    // The diagonal each cell is split along: the vertices its two faces share.
    auto diagonal = [&m](int i, int j) {
      const PreviewFace &a = m.faces[size_t(2 * (8 * i + j))], &b = m.faces[size_t(2 * (8 * i + j) + 1)];
      std::set<int> sa(a.v, a.v + 3), sb(b.v, b.v + 3), shared;
      for (int v : sa)
        if (sb.count(v)) shared.insert(v);
      return shared;
    };
    int p00 = 0, p01 = 1;
    EXPECT_EQ(diagonal(0, 0), (std::set<int>{p00 + 1, p00 + 9}));  // top right to bottom left
    // Alternating: top left to bottom right; else like every cell.
    std::set<int> second = alternate ? std::set<int>{p01, p01 + 10} : std::set<int>{p01 + 1, p01 + 9};
    EXPECT_EQ(diagonal(0, 1), second);
    EXPECT_EQ(m.numEdges(), 81 + 128 - 1);
    int border = 0;
    for (const PreviewEdge &e : m.edges) border += e.numFaces == 1;
    EXPECT_EQ(border, 32);
    expectConsistentEdges(m);
  }
}

TEST(PreviewMeshTest, JitteredPlaneIsARepeatableDelaunayTriangulation) {
  PreviewMesh m, again;
  m.makePlane(3, 3, 8, 8, 0.2f, true);
  again.makePlane(3, 3, 8, 8, 0.2f, true);
  ASSERT_EQ(m.numVertices(), 81);
  EXPECT_EQ(m.positions.size(), again.positions.size());
  for (size_t i = 0; i < m.positions.size(); ++i) EXPECT_EQ(m.positions[i], again.positions[i]);

  // Every grid point is found once: border points in place, inner ones within
  // a tenth of a cell.
  std::vector<int> used(81, 0);
  for (const Vector &p : m.positions) {
    double fj = (p.x + 1.5) / 0.375, fi = (1.5 - p.y) / 0.375;
    int j = int(std::lround(fj)), i = int(std::lround(fi));
    ASSERT_TRUE(i >= 0 && i <= 8 && j >= 0 && j <= 8);
    ++used[size_t(9 * i + j)];
    bool inner = i > 0 && i < 8 && j > 0 && j < 8;
    EXPECT_LE(std::fabs(fj - j), inner ? 0.1 + 1e-5 : 1e-6);
    EXPECT_LE(std::fabs(fi - i), inner ? 0.1 + 1e-5 : 1e-6);
    EXPECT_EQ(p.z, 0.0f);
  }
  for (int u : used) EXPECT_EQ(u, 1);

  // 2n - 2 - h triangles (h = 32 points on the border), covering the square,
  // all facing -z, with no point inside any triangle's circumcircle.
  EXPECT_EQ(m.numFaces(), 2 * 81 - 2 - 32);
  double area = 0;
  for (size_t f = 0; f < m.faces.size(); ++f) {
    area += faceArea(m, m.faces[f]);
    EXPECT_NEAR(m.faceNormals[f].z, -1.0f, 1e-6f);
    const Vector &a = m.positions[size_t(m.faces[f].v[0])], &b = m.positions[size_t(m.faces[f].v[1])],
                 &c = m.positions[size_t(m.faces[f].v[2])];
    double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
    double ux = (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d;
    double uy = (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d;
    double r2 = (a.x - ux) * (a.x - ux) + (a.y - uy) * (a.y - uy);
    for (const Vector &p : m.positions) EXPECT_GE((p.x - ux) * (p.x - ux) + (p.y - uy) * (p.y - uy), r2 - 1e-4);
  }
  EXPECT_NEAR(area, 9.0, 1e-4);
  expectConsistentEdges(m);
}

TEST(PreviewMeshTest, LargeJitteredPlanesTriangulateTheSquare) {
  for (int cells : {16, 32}) {
    PreviewMesh m;
    m.makePlane(3, 3, cells, cells, 0.2f, false);
    int n = (cells + 1) * (cells + 1);
    EXPECT_EQ(m.numFaces(), 2 * n - 2 - 4 * cells) << cells;
    double area = 0;
    for (const PreviewFace &f : m.faces) area += faceArea(m, f);
    EXPECT_NEAR(area, 9.0, 1e-3) << cells;
    for (const PreviewEdge &e : m.edges) EXPECT_LE(e.numFaces, 2);
  }
}

TEST(PreviewMeshTest, ConvexHullOfManyPoints) {
  PreviewMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.convexHull();
  EXPECT_EQ(m.numFaces(), 0);

  // Points in a cube: the hull is closed, outward, holds every point, and its
  // arrays grow far beyond their first size.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1, 1);
  m.positions.clear();
  for (int i = 0; i < 3000; ++i) m.positions.push_back(Vector(u(rng), u(rng), u(rng)));
  m.convexHull();
  std::set<int> hullVertices;
  for (const PreviewFace &f : m.faces) hullVertices.insert(f.v, f.v + 3);
  EXPECT_GT(hullVertices.size(), 50u);
  EXPECT_EQ(m.numFaces(), 2 * int(hullVertices.size()) - 4);
  for (const PreviewEdge &e : m.edges) EXPECT_EQ(e.numFaces, 2);
  for (size_t f = 0; f < m.faces.size(); ++f) {
    const Vector &n = m.faceNormals[f];
    const Vector &a = m.positions[size_t(m.faces[f].v[0])];
    EXPECT_GT(LmUtils::dot(n, a), 0.0f);  // outward: the origin is inside
    for (const Vector &p : m.positions) ASSERT_LE(LmUtils::dot(n, p - a), 1e-4f) << f;
  }
  for (const PreviewFace &f : m.faces) {
    EXPECT_FLOAT_EQ(f.edgeValue[0], 0.4f);
    EXPECT_FLOAT_EQ(f.edgeValue[1], 0.3f);
    EXPECT_FLOAT_EQ(f.edgeValue[2], 0.0f);
  }
  m.clear();
  EXPECT_EQ(m.numFaces(), 0);
  EXPECT_EQ(m.numVertices(), 0);
  EXPECT_EQ(m.numEdges(), 0);
}

TEST(PreviewMeshTest, RandomNumbersRepeatAndStayInRange) {
  LmUtils::PreviewRandom a(1), b(1);
  double sum = 0;
  for (int i = 0; i < 10000; ++i) {
    double x = a.next();
    EXPECT_EQ(x, b.next());
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
    EXPECT_LT(a.state(), uint64_t(1) << 48);
    sum += x;
  }
  EXPECT_NEAR(sum / 10000, 0.5, 0.02);
}

}  // namespace
