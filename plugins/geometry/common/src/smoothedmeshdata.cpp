// SmoothedMeshData: normals, the edge table and the memory figure.
#include "geometry/smoothedmeshdata.h"

#include <algorithm>
#include <cmath>

#include "geometry/alloc.h"

namespace LmUtils {

namespace {

// Derives the connectivity and normals that the smoothed faces need from plain triangle and vertex
// arrays. Building the edge table also computes the first sample's normals; it gives each
// undirected edge one record and writes the record's index back into the triangles, which lets a
// walk cross from face to face. The derived arrays are allocated on first use and kept for later
// calls, so the counts must still fit them until the arrays are released. The second sample has
// its own positions, normals and weights but shares the triangles.
template <class T>
void freeArray(T *&p) {
  geomFree(p);
  p = nullptr;
}

// Frees the temporary arrays of an edge-table build on every way out.
struct EdgeChains {
  int *head = nullptr;  // per vertex: the newest edge of its chain, -1 ends
  int *link = nullptr;  // per edge: the next edge of the same chain
  int *key = nullptr;   // per edge: its larger vertex
  ~EdgeChains() {
    geomFree(head);
    geomFree(link);
    geomFree(key);
  }
};

}  // namespace

void SmoothedMeshData::computeNormals(int sample) {
  const Vector *pos = sample == 0 ? vertices : secondPositions;
  if (!pos || faceCount < 0 || vertexCount < 0) return;
  Vector *&fn = sample == 0 ? faceNormals : secondFaceNormals;
  float *&fw = sample == 0 ? faceWeights : secondFaceWeights;
  Vector *&vn = sample == 0 ? vertexNormals : secondVertexNormals;
  if (!fn) fn = geomAllocArray<Vector>(faceCount);
  if (!fw) fw = geomAllocArray<float>(faceCount);
  if (!vn) vn = geomAllocArray<Vector>(vertexCount);

  // The sums start from zero because the array may still hold the result of an earlier call.
  for (int v = 0; v < vertexCount; ++v) vn[v] = Vector();
  for (int f = 0; f < faceCount; ++f) {
    const int *tv = triangles[f].vertex;
    const Vector &a = pos[tv[0]];
    const Vector c = cross(pos[tv[1]] - a, pos[tv[2]] - a);
    // The length of the cross product is twice the face's area, so large faces pull harder on the
    // vertex normals: legs of length 1 at a right angle give a weight of 1.
    const float w = c.length();
    // A face without area (or with a non-finite cross product) has no
    // direction: it adds nothing to its vertices.
    const bool usable = w > 0.0f && std::isfinite(w);
    fw[f] = usable ? w : 0.0f;
    fn[f] = usable ? c / w : Vector();
    if (!usable) continue;
    // weight times unit normal is the cross product itself
    for (int k = 0; k < 3; ++k) vn[tv[k]] += c;
  }
  for (int v = 0; v < vertexCount; ++v) {
    const float l = vn[v].length();
    // A vertex without usable faces, or whose contributions cancel, keeps a zero normal instead of
    // being divided by zero.
    if (l > 0.0f) vn[v] = vn[v] / l;
  }
}

void SmoothedMeshData::buildEdges(bool renew) {
  edgeCount = 0;
  if (renew) freeArray(edges);
  freeArray(indices);
  indexCount = 0;
  // Three edges per face is the most there can be, reached when no edge is shared. Without renew
  // an existing table is reused, so it must already have room for the current faceCount.
  if (!edges) edges = geomAllocArray<TopoEdge>(3L * faceCount);

  EdgeChains chains;
  chains.head = geomAllocArray<int>(vertexCount);
  chains.link = geomAllocArray<int>(3L * faceCount);
  chains.key = geomAllocArray<int>(3L * faceCount);
  std::fill(chains.head, chains.head + std::max(vertexCount, 0), -1);

  computeNormals(0);

  for (int j = 0; j < faceCount; ++j) {
    TopoTriangle &t = triangles[j];
    for (int k = 0; k < 3; ++k) {
      const int v = t.vertex[k], w = t.vertex[(k + 1) % 3];
      // Ordering the two ends makes both directions of an edge meet in one chain. After face (0,
      // 1, 2), face (2, 1, 3) looks in the chain of vertex 1 for key 2 and finds edge 1.
      const int lo = std::min(v, w), hi = std::max(v, w);
      int e = chains.head[lo];
      while (e >= 0 && chains.key[e] != hi) e = chains.link[e];
      if (e >= 0) {
        TopoEdge &edge = edges[e];
        t.edge[k] = e;
        edge.weights += Vector(t.weight[0], t.weight[1], t.weight[2]);
        edge.faceCount += 1;
        if (t.weight[k] > 0.0f) edge.visible = 1;
        // Only the first two faces are recorded. A third still raises faceCount and adds its
        // weights, and walkFan treats such an edge as the end of a fan.
        if (edge.faceCount == 2) {
          edge.face[1] = j;
          edge.position[1] = k;
          edge.opposite[1] = t.vertex[(k + 2) % 3];
        }
        continue;
      }
      e = edgeCount++;
      t.edge[k] = e;
      TopoEdge &edge = edges[e];
      edge.vertex[0] = v;
      edge.vertex[1] = w;
      edge.visible = t.weight[k] > 0.0f ? 1 : 0;
      edge.weights = Vector(t.weight[0], t.weight[1], t.weight[2]);
      edge.faceCount = 1;
      edge.face[0] = j;
      edge.position[0] = k;
      edge.opposite[0] = t.vertex[(k + 2) % 3];
      chains.key[e] = hi;
      chains.link[e] = chains.head[lo];
      chains.head[lo] = e;
    }
  }
  // The weights were summed over all faces of the edge, including those beyond the second, so
  // faceCount is the divisor for their mean.
  for (int e = 0; e < edgeCount; ++e) edges[e].weights = edges[e].weights / float(edges[e].faceCount);
}

uint64_t SmoothedMeshData::getMemorySize() const {
  // Clamping first keeps a negative count from turning into a huge unsigned one.
  const uint64_t v = uint64_t(std::max(vertexCount, 0));
  const uint64_t f = uint64_t(std::max(faceCount, 0));
  uint64_t bytes = 0;
  for (const Vector *a : {vertices, vertexNormals, secondPositions, secondVertexNormals})
    if (a) bytes += 12 * v;
  for (const Vector *a : {faceNormals, secondFaceNormals})
    if (a) bytes += 12 * f;
  for (const float *a : {faceWeights, secondFaceWeights})
    if (a) bytes += 4 * f;
  // Counts the edges in use, not the three per face that were allocated.
  if (edges) bytes += uint64_t(sizeof(TopoEdge)) * uint64_t(std::max(edgeCount, 0));
  if (indices) bytes += 4 * uint64_t(std::max(indexCount, 0));
  return bytes;
}

void SmoothedMeshData::releaseArrays() {
  freeArray(triangles);
  freeArray(vertices);
  freeArray(vertexNormals);
  freeArray(secondPositions);
  freeArray(secondVertexNormals);
  freeArray(faceNormals);
  freeArray(faceWeights);
  freeArray(secondFaceNormals);
  freeArray(secondFaceWeights);
  freeArray(edges);
  freeArray(indices);
  indexCount = 0;
}

}  // namespace LmUtils
