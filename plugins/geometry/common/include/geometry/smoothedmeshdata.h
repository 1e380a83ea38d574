// SmoothedMeshData: the plain record of a smoothed mesh's triangles in
// world space, with per-vertex and per-face normals and the edge table that
// the corner rings of the subdivision engine are gathered from.
#pragma once
#include <cstdint>

#include "lumo/types.h"

namespace LmUtils {

// One triangle: its vertices, its edges (edge k joins vertex k and vertex
// (k + 1) mod 3; filled by buildEdges) and one weight per edge (the
// primitives set 1.0; an edge is visible when a weight above 0 starts it).
struct TopoTriangle {
  int vertex[3];
  int edge[3];
  float weight[3];
};

// One edge of the table (52 bytes). The second face, position and opposite
// vertex are written only when a second face was met: test faceCount first.
struct TopoEdge {
  int vertex[2];        // as the first face lists them
  unsigned char visible;  // 1 when any face gives it a weight above 0
  Vector weights;       // mean of the weight triples of the faces that share it
  int faceCount;        // faces that share it (more than two are counted only)
  int face[2];
  int position[2];      // the edge's slot (0 to 2) in each face
  int opposite[2];      // each face's vertex not on the edge
};
static_assert(sizeof(TopoEdge) == 52, "an edge record is 52 bytes");

// The record owns every array it points to (each may be null); arrays come
// from geomAlloc. Sample 1 (the second position set) is not filled by the
// smoothed meshes but is counted and freed when present.
struct SmoothedMeshData {
  int faceCount = 0;
  TopoTriangle *triangles = nullptr;
  int vertexCount = 0;
  Vector *vertices = nullptr;             // positions of sample 0
  Vector *vertexNormals = nullptr;        // unit vertex normals of sample 0
  Vector *secondPositions = nullptr;      // positions of sample 1
  Vector *secondVertexNormals = nullptr;  // vertex normals of sample 1
  Vector *faceNormals = nullptr;          // unit face normals of sample 0
  float *faceWeights = nullptr;           // twice each face's area, sample 0
  Vector *secondFaceNormals = nullptr;
  float *secondFaceWeights = nullptr;
  int edgeCount = 0;
  TopoEdge *edges = nullptr;  // room for three edges per face
  int indexCount = 0;
  int *indices = nullptr;

  SmoothedMeshData() = default;
  ~SmoothedMeshData() { releaseArrays(); }
  SmoothedMeshData(const SmoothedMeshData &) = delete;
  SmoothedMeshData &operator=(const SmoothedMeshData &) = delete;

  // Face normals, face weights and vertex normals of sample 0 or 1 from that
  // sample's positions (nothing when they are absent). A face without area
  // has weight 0 and a zero normal; a vertex whose weighted sum is zero keeps
  // a zero normal.
  void computeNormals(int sample);
  // The edge table and the faces' edge indices, numbered in the order the
  // faces meet them; recomputes the sample-0 normals on the way. renew frees
  // and reallocates the edge array (an absent one is always allocated).
  // Frees the extra index array.
  void buildEdges(bool renew);
  // Bytes of the optional arrays present (the face records are not counted):
  // 12 per vertex for each position and vertex-normal array, 12 per face for
  // each face-normal array, 4 per face for each face-weight array, 52 per
  // edge and 4 per extra index.
  uint64_t getMemorySize() const;
  // Frees every array present and sets it to null; the extra index count
  // becomes 0, the other counts keep their values.
  void releaseArrays();
};

}  // namespace LmUtils
