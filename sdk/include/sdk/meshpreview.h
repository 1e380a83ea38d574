// Built-in preview geometry of the editors: a sphere and a flat, optionally
// jittered grid, as triangle meshes with vertex normals, and the mesh
// utilities they use (normals, an edge list with face adjacency, an
// incremental convex hull).
#pragma once
#include <cstdint>
#include <vector>

#include "lumo/types.h"

namespace LmUtils {

// A triangle: corners counter-clockwise seen from where its normal points.
struct PreviewFace {
  int v[3] = {0, 0, 0};
  int e[3] = {0, 0, 0};  // edge k joins corner k and corner (k+1) mod 3 (filled by buildEdges)
  float edgeValue[3] = {0, 0, 0};
};

// An edge with its (at most two) adjacent faces. The second face's fields are
// set only when a second face exists.
struct PreviewEdge {
  int v[2] = {0, 0};       // corner k and corner k+1 of the first face
  uint8_t flag = 0;        // some adjacent face's value for the edge is above 0
  float value[3] = {0, 0, 0};  // average of the adjacent faces' edge values
  int numFaces = 0;
  int face[2] = {0, 0};
  int corner[2] = {0, 0};  // the edge's corner position in the first and the second face
  int opposite[2] = {0, 0};  // the vertex opposite the edge in the first and the second face
};

class PreviewMesh {
 public:
  // Element counts are the sizes of the arrays.
  std::vector<PreviewFace> faces;
  std::vector<Vector> positions;
  std::vector<Vector> normals;       // one per vertex
  std::vector<Vector> positions2;    // a second vertex set (nothing fills it)
  std::vector<Vector> normals2;
  std::vector<Vector> faceNormals;
  std::vector<float> faceWeights;    // |edge cross product|: twice the face's area
  std::vector<Vector> faceNormals2;
  std::vector<float> faceWeights2;
  std::vector<PreviewEdge> edges;

  int numFaces() const { return int(faces.size()); }
  int numVertices() const { return int(positions.size()); }
  int numEdges() const { return int(edges.size()); }

  // A sphere of radius r around the origin with n segments; collapsed faces are dropped.
  void makeSphere(float radius, int segments);
  // A width x height grid in the z = 0 plane, centred on the origin, of
  // columns x rows cells. Jitter moves the inner vertices by up to half that
  // many cells (same positions on every call); the jittered grid is
  // triangulated by Delaunay. Without jitter the cells are split along one
  // diagonal, or along alternating diagonals.
  void makePlane(float width, float height, int columns, int rows, float jitter, bool alternate);
  // Face normals, face weights and vertex normals of vertex set 0 or (non-zero) set 2.
  void computeNormals(int set);
  // Rebuilds the edge list (and first the normals of set 0).
  void buildEdges(int reallocate);
  // Replaces the faces by the convex hull of the positions (no faces with fewer than 4 vertices).
  void convexHull();
  // The first tetrahedron of the hull (reorders the positions).
  void initHull(float a, float b, float c);
  // Frees every array; every count is 0 afterwards.
  void clear();
};

// The preview generators' random numbers: a 48-bit linear congruential state
// stirred with the sine of its upper bits.
class PreviewRandom {
 public:
  explicit PreviewRandom(uint64_t seed = 1) : state_(seed & kMask) {}
  // One step; the uniform number in [0, 1) it gives.
  double next();
  uint64_t state() const { return state_; }

 private:
  static constexpr uint64_t kMask = (uint64_t(1) << 48) - 1;
  uint64_t state_;
};

}  // namespace LmUtils
