// The subdivision engine of the smoothed meshes: one triangle of a mesh,
// with the one-ring of each of its corners, subdivided recursively with
// Loop's scheme (boundary edges and corners by the rules of Hoppe et al.
// 1994), a level of its own for every edge; every generated vertex is moved
// onto the limit surface, displaced along its limit normal, and every final
// triangle is handed to a DrawCallback. Nothing is stored: each walk
// regenerates all leaves, or only the one a leaf id names, in automatic
// storage. See common/README.md for the ring convention.
#pragma once
#include "geometry/dynamicarray.h"
#include "lumo/types.h"

namespace LmUtils {

struct SmoothedMeshData;

// The deepest level a walk subdivides to (4^10 triangles per face). Levels
// above it are clamped, by the face set-up and by every entry point here.
constexpr int kMaxSubdivLevel = 10;
// Rows of the ring storage table: the corner rings of the patch at depth d
// sit in row d, the refined rings it computes in row d + kRefinedRowOffset.
constexpr int kRefinedRowOffset = 20;
constexpr int kRingStorageRows = 2 * kRefinedRowOffset;

// One control point: p[0..2] its position at the start of the motion
// interval, p[3..5] at its end (a still face has the two equal).
struct RingVertex {
  float p[6];
};

// Receives a walk's output. Corner records hold 6 floats (start xyz, end
// xyz); params are the barycentric weights of a point on the face's three
// corners.
class DrawCallback {
 public:
  // One final triangle, its corners in the rotational order of the face's.
  virtual void drawTriangle(const float positions[3][6], const float normals[3][6], const float params[3][3],
                            int leafId) = 0;
  // The displacement amount of count vertices (the engine asks for one at a
  // time and pre-sets the amount to 0); the engine then moves each vertex
  // along its normal by the amount, at both ends of the interval.
  virtual void displaceVertices(int count, const float (*positions)[6], const float (*normals)[6],
                                const float (*params)[3], float *amounts) = 0;

 protected:
  ~DrawCallback() = default;
};

// The two bits of a leaf id that name the child taken at the step from
// remaining level `level` + 1 to `level` (0 to 3), and the id with them
// replaced. The first split of a face sits in the highest digit.
inline int pathDigit(int id, int level) { return int((unsigned(id) >> (2 * level)) & 3u); }
inline int withPathDigit(int id, int level, int child) {
  const unsigned mask = 3u << (2 * level);
  return int((unsigned(id) & ~mask) | ((unsigned(child) & 3u) << (2 * level)));
}

// A patch of N corners. Rings: corner c's ring holds its neighbours in
// angular order (entry 0 the patch's previous corner, entry n - 1 its next
// corner) and the corner itself in entry n; boundaryIndex is -1 for a
// closed ring, else the l with entries l - 1 and l the neighbours along the
// two boundary edges. Edge i runs from corner i to corner i + 1.
template <int N>
class SubdivMesh {
 public:
  using RingRow = RingVertex *[N];

  virtual void subdivideAll(int levels, int id) = 0;
  virtual void subdividePath(int levels, int id) = 0;

  // Points the corner rings at a row of the table: the given one, or the
  // row of the patch's own depth when the row is -1.
  void bindCorners(RingRow *table, int row) {
    ringStorage = table;
    const int r = row == -1 ? depth : row;
    for (int c = 0; c < N; ++c) ring[c] = table[r][c];
  }
  // Start a walk on a patch whose rings are loaded: every leaf, or the one
  // leaf named by the id. Levels are clamped to 0 .. kMaxSubdivLevel.
  void drawAll(const int edgeLevels[N]) { subdivideAll(startWalk(edgeLevels), 0); }
  void drawLeaf(const int edgeLevels[N], int leafId) { subdividePath(startWalk(edgeLevels), leafId); }

  RingRow *ringStorage = nullptr;
  RingVertex *ring[N] = {};
  int neighbourCount[N] = {};
  int boundaryIndex[N] = {};
  DrawCallback *callback = nullptr;
  int edgeLevel[N] = {};
  int depth = 0;
  float cornerPosition[N][6] = {};
  float cornerNormal[N][6] = {};
  unsigned char cornerInterpolated[N] = {};
  float cornerParams[N][3] = {};
  // 1 when the face does not move (every end position equals its start):
  // only the start halves are computed, and copied to the end halves.
  unsigned char still = 0;

 protected:
  SubdivMesh() = default;
  ~SubdivMesh() = default;

 private:
  int startWalk(const int levels[N]) {
    int top = 0;
    for (int i = 0; i < N; ++i) {
      const int l = levels[i] < 0 ? 0 : (levels[i] > kMaxSubdivLevel ? kMaxSubdivLevel : levels[i]);
      edgeLevel[i] = l;
      cornerInterpolated[i] = 0;
      if (l > top) top = l;
    }
    return top;
  }
};

// The triangle patch.
class TriSubdivMesh : public SubdivMesh<3> {
 public:
  // Identity corner params, depth 0.
  TriSubdivMesh();

  void subdivideAll(int levels, int id) override;
  void subdividePath(int levels, int id) override;

  // The parts of a visit, public for the engine's tests.
  // Limit normal and position, then the displacement, of every corner not
  // interpolated.
  void updateCorners();
  // The refined ring of every corner into `out`'s rings (row depth + 20).
  void refine(TriSubdivMesh &out) const;
  // Child i (0 to 2 the corner children, 3 the centre) from the refined
  // rings, its rings in row depth + 1.
  void extractChild(const TriSubdivMesh &refined, int i, TriSubdivMesh &child) const;
  // Limit position and unit limit normal (start and end) of corner c's ring.
  void limitPosition(int c, float out[6]) const;
  void limitNormal(int c, float out[6]) const;

 private:
  // One visit: update the corners, then draw (a leaf) or refine and visit
  // every child or the one on the id's path.
  void visit(int levels, int id, bool all);
};

// The quad patch. It shares the corner binding and the walk's entry points
// with the triangle patch; the smoothed meshes subdivide triangles only, so
// it carries no refinement of its own and a user supplies the two walks.
class QuadSubdivMesh : public SubdivMesh<4> {
 protected:
  QuadSubdivMesh() = default;
  ~QuadSubdivMesh() = default;
};

// The corner params of child i of a patch with params `parent`.
void childParamsTri(const float parent[3][3], int i, float out[3][3]);
// The corner params of one leaf triangle of a face with top level `levels`
// (clamped like a walk's), without building geometry.
void leafCornerParamsTri(int levels, int leafId, float out[3][3]);

// Subdivides one face. Only the vertex positions of the mesh are read. List
// k and boundary index k describe patch corner (k + 1) mod 3 (a ring of
// vertex indices, the corner itself last); edge level i belongs to edge i.
// endPositions gives the vertices at the end of the motion interval (null
// for a still face). Leaf id -1 walks every leaf, another value the path of
// that leaf. A face whose rings do not fit the convention (fewer than two
// neighbours, a boundary index outside 1 .. n - 1, a vertex index outside
// the mesh) draws nothing.
void drawSmoothedTriFace(const SmoothedMeshData &mesh, const int edgeLevels[3], DrawCallback &callback,
                         const DynamicArray<int> cornerRings[3], const int boundaryIndices[3],
                         const Vector *endPositions, int leafId);

}  // namespace LmUtils
