// What the smoothed-mesh tests share: a SmoothedMeshData built from
// vertex and face lists, a few small meshes, and a DrawCallback that keeps
// what a walk hands over.
#pragma once
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "geometry/alloc.h"
#include "geometry/smoothedface.h"
#include "geometry/smoothedmeshdata.h"
#include "geometry/subdivision.h"

namespace SmoothTest {

using namespace LmUtils;
using Face = std::array<int, 3>;

// The record of a mesh with every weight 1.0 and its edge table built.
inline void fillMesh(SmoothedMeshData &m, const std::vector<Vector> &verts, const std::vector<Face> &faces) {
  m.vertexCount = int(verts.size());
  m.vertices = geomAllocArray<Vector>(m.vertexCount);
  for (int v = 0; v < m.vertexCount; ++v) m.vertices[v] = verts[v];
  m.faceCount = int(faces.size());
  m.triangles = geomAllocArray<TopoTriangle>(m.faceCount);
  for (int f = 0; f < m.faceCount; ++f)
    for (int k = 0; k < 3; ++k) {
      m.triangles[f].vertex[k] = faces[f][k];
      m.triangles[f].edge[k] = -1;
      m.triangles[f].weight[k] = 1.0f;
    }
  m.buildEdges(true);
}

// A fan of `count` triangles around vertex 0 (its neighbours on a circle of
// radius 1 in the z = 0 plane, counter-clockwise: 1 .. count around the
// whole circle when `closed`, else 1 .. count + 1 over three quarters). Lifting the centre makes it non-planar.
inline void fanMesh(SmoothedMeshData &m, int count, bool closed, float lift = 0.0f) {
  std::vector<Vector> v{Vector(0, 0, lift)};
  const int spokes = closed ? count : count + 1;
  const double span = closed ? 2.0 * M_PI : 1.5 * M_PI;
  for (int j = 0; j < spokes; ++j) {
    const double a = span * j / (closed ? spokes : spokes - 1);
    v.emplace_back(float(std::cos(a)), float(std::sin(a)), 0.0f);
  }
  std::vector<Face> f;
  for (int j = 0; j < count; ++j) f.push_back({0, 1 + j, 1 + (j + 1) % spokes});
  fillMesh(m, v, f);
}

// A closed bipyramid: an n-gon equator (vertices 2 .. n + 1, radius 1) with
// apexes 0 (z = h) and 1 (z = -h). The apexes have valence n, the equator
// vertices 4.
inline void bipyramidMesh(SmoothedMeshData &m, int n, float h = 1.0f) {
  std::vector<Vector> v{Vector(0, 0, h), Vector(0, 0, -h)};
  for (int j = 0; j < n; ++j) {
    const double a = 2.0 * M_PI * j / n;
    v.emplace_back(float(std::cos(a)), float(std::sin(a)), 0.0f);
  }
  std::vector<Face> f;
  for (int j = 0; j < n; ++j) {
    const int a = 2 + j, b = 2 + (j + 1) % n;
    f.push_back({0, a, b});
    f.push_back({1, b, a});
  }
  fillMesh(m, v, f);
}

// One emitted triangle.
struct Leaf {
  float pos[3][6];
  float nrm[3][6];
  float params[3][3];
  int id;
};

// Keeps every triangle; the displacement is an optional function of a
// vertex's params (0 without one). Counts the displacement requests.
class Collector : public DrawCallback {
 public:
  std::vector<Leaf> leaves;
  std::function<float(const float *params)> displace;
  int requests = 0;

  void drawTriangle(const float positions[3][6], const float normals[3][6], const float params[3][3],
                    int leafId) override {
    Leaf l;
    std::copy(&positions[0][0], &positions[0][0] + 18, &l.pos[0][0]);
    std::copy(&normals[0][0], &normals[0][0] + 18, &l.nrm[0][0]);
    std::copy(&params[0][0], &params[0][0] + 9, &l.params[0][0]);
    l.id = leafId;
    leaves.push_back(l);
  }
  void displaceVertices(int count, const float (*positions)[6], const float (*normals)[6], const float (*params)[3],
                        float *amounts) override {
    for (int i = 0; i < count; ++i) {
      ++requests;
      if (displace) amounts[i] = displace(params[i]);
    }
  }
};

// The rings of one face of a mesh and a walk over it.
struct FaceRings {
  DynamicArray<int> lists[3];
  int boundary[3] = {-1, -1, -1};
  FaceRings(const SmoothedMeshData &m, int t) { gatherCornerRings(m, t, lists, boundary); }
  void walk(const SmoothedMeshData &m, const int levels[3], DrawCallback &cb, int leafId = -1,
            const Vector *end = nullptr) const {
    drawSmoothedTriFace(m, levels, cb, lists, boundary, end, leafId);
  }
};

inline std::vector<int> items(const DynamicArray<int> &a) { return std::vector<int>(a.items, a.items + a.count); }

inline Vector startOf(const float p[6]) { return Vector(p[0], p[1], p[2]); }
inline Vector endOf(const float p[6]) { return Vector(p[3], p[4], p[5]); }

}  // namespace SmoothTest
