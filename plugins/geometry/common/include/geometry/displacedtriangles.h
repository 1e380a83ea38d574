// The lazy primitives of a still displaced mesh.
//
//   StaticDisplacedMeshPrimitive<I>  the whole displaced surface of one mesh:
//       expands into one StaticDisplacedTriangle per face with area (I: the
//       instance that owns the meshes and answers the displacement)
//   StaticDisplacedTriangle      a mesh face (or a deferred piece of one):
//       expands by longest-edge bisection into pieces whose edges need at
//       most 16 segments (sub-triangles), or, below the sixth cut, into
//       further deferred pieces while an edge asks for 512 or more
//   StaticDisplacedSubTriangle   a piece with at most 16 segments per edge:
//       expands into the micro-triangles of a regular grid of 2^L segments
//       per side, every vertex pushed along the interpolated normal
//
// Positions on a piece are computed from the mesh face's own corners and
// the point's barycentric weights on the face (exact binary fractions), so
// two faces place a point of their shared edge bit for bit alike; grid points
// on an edge of a coarser level interpolate the edge's own samples, so
// neighbours of different resolution meet without cracks.
//
// Micro-triangle ids are dense: a grid of n^2 cells uses exactly its block
// of n^2 ids (microCellNumber / microCellCorners).
//
// Threads: the raycaster expands and collapses one primitive on one thread
// at a time; the pools lock themselves; hit fills only read.
#pragma once
#include "geometry/displacement.h"
#include "geometry/fixedsizepool.h"
#include "geometry/trianglepools.h"
#include "lumo/primitive.h"

namespace LmUtils {

// Kind flags of the displaced pieces.
constexpr int PRIMKIND_DISPLACED_TRIANGLE = 0x1000;
constexpr int PRIMKIND_DISPLACED_SUBTRIANGLE = 0x1010;

// Regions cut from a triangle become sub-triangles when every edge needs
// at most this many segments.
constexpr int kMaxSubTriangleSegments = 16;

// Cell numbering of a grid of n segments per side. Row r (between grid
// rows r and r + 1) has the upright cells (i, r), (i + 1, r), (i, r + 1)
// for i = 0 .. n - r - 1, numbered r n + i, and the inverted cells
// (i, r + 1), (i - 1, r + 1), (i, r) for i = 1 .. n - r - 1, numbered
// (n - 1 - r) n + r + i: the inverted cells of row r fill the slots the
// upright cells of row n - 1 - r leave free, so the numbers are 0 .. n^2 - 1.
inline int microCellNumber(int n, int r, int i, bool inverted) {
  return inverted ? (n - 1 - r) * n + r + i : r * n + i;
}
// The grid corners (i, j) of cell k, in the cell's vertex order.
void microCellCorners(int n, int k, int corners[3][2]);

// What cutting a triangle produces.
class DisplacementSubdivCallback {
 public:
  // One region: the segments its edges need (C0-C1, C1-C2, C2-C0), its
  // corners as weights on the triangle being cut, and whether it becomes a
  // sub-triangle (1) or a deferred piece (0).
  virtual void emit(int count01, int count12, int count20, const Vector &C0, const Vector &C1, const Vector &C2,
                    int final) = 0;
  // The segments an edge between two world points needs.
  virtual int edgeSubdivisions(const Vector &P, const Vector &Q) = 0;
};

// Axis-aligned bounds of the prism P_k + d N_k, d in [dmin, dmax].
void prismBounds(const Vector P[3], const Vector N[3], float dmin, float dmax, StaticBox &box);
// The bounds of the parts of that prism below and above the plane
// coordinate[axis] = position.
void prismSplitBounds(const Vector P[3], const Vector N[3], float dmin, float dmax, int axis, float position,
                      StaticBox &lower, StaticBox &upper);

class StaticDisplacedSubTriangle;

// Mesh triangles live in their primitive's array (newTriangleArray), pieces
// in the piece pools.
class StaticDisplacedTriangle : public DynamicPrimitive<StaticBox> {
 public:
  StaticDisplacedTriangle() = default;
  // Frees the children still held (without telling the raycaster).
  ~StaticDisplacedTriangle() override;
  StaticDisplacedTriangle(const StaticDisplacedTriangle &) = delete;
  StaticDisplacedTriangle &operator=(const StaticDisplacedTriangle &) = delete;
  // A triangle of the mesh: world corners and unit normals; `owner` is the
  // primitive, which answers getLocalIndex(this) with the face index.
  void setupTop(StaticDisplacementFunc *f, const Vector P[3], const Vector N[3], GeometryGenerator *owner, int id);
  // A deferred piece: corners with their weights on the mesh face.
  void setupChild(StaticDisplacementFunc *f, const Vector P[3], const Vector N[3], const Vector B[3],
                  StaticDisplacedTriangle *parent, int id, StaticDisplacedTriangle *meshTriangle);

  int isExpandable() override { return 1; }
  int testRay(RayRecord &) override { return 0; }
  int getKindFlags() override { return PRIMKIND_DISPLACED_TRIANGLE; }
  void getBounds(StaticBox &box) override;
  void splitBounds(int dimension, float position, StaticBox &lower, StaticBox &upper) override;
  int expand(Raycaster *raycaster, int threadIndex) override;
  int collapse(Raycaster *raycaster, int threadIndex) override;

  // Cuts the triangle into regions (both passes cut alike).
  void subdivide(DisplacementSubdivCallback &cb);
  // The world point and the face weights of weights C on this triangle.
  Vector faceCoords(const Vector &C) const { return B[0] * C.x + B[1] * C.y + B[2] * C.z; }
  Vector worldAt(const Vector &faceWeights) const;
  Vector normalAt(const Vector &faceWeights) const;
  // The face index of the mesh face (from the primitive), -1 when unknown.
  int faceIndex() const;

  int childIdBase = -1;
  Vector P[3], N[3];
  Vector B[3]{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  StaticDisplacementFunc *func = nullptr;
  StaticDisplacedSubTriangle *subHead = nullptr, *subTail = nullptr;
  StaticDisplacedTriangle *pieceHead = nullptr, *pieceTail = nullptr;
  StaticDisplacedTriangle *meshTriangle = nullptr;
  StaticDisplacedTriangle *next = nullptr;  // the parent's list
  int numChildren = 0;                      // registered by the last expand

 private:
  void freeChildren();
  void subdivideRegion(DisplacementSubdivCallback &cb, const Vector &C0, const Vector &C1, const Vector &C2,
                       int depth);
};

class StaticDisplacedSubTriangle : public DynamicPrimitive<StaticBox> {
 public:
  StaticDisplacedSubTriangle() = default;
  // Frees the micro-triangles still held (without telling the raycaster).
  ~StaticDisplacedSubTriangle() override;
  StaticDisplacedSubTriangle(const StaticDisplacedSubTriangle &) = delete;
  StaticDisplacedSubTriangle &operator=(const StaticDisplacedSubTriangle &) = delete;
  // Sets the piece up and presamples its grid for its displacement range
  // (with the function's presampling; its global bounds otherwise).
  void setup(StaticDisplacementFunc *f, const int counts[3], const Vector P[3], const Vector N[3],
             const Vector B[3], int threadIndex, StaticDisplacedTriangle *parent, int id);

  int isExpandable() override { return 1; }
  int testRay(RayRecord &) override { return 0; }
  int getKindFlags() override { return PRIMKIND_DISPLACED_SUBTRIANGLE; }
  Vector getFaceNormal(const RayRecord &rr) override;
  Vector getFaceNormalInPacket(const RayPacketRecord &rp) override { return getFaceNormal(rp.currentRay()); }
  Vector getShadingNormal(const RayRecord &rr) override;
  Vector getShadingNormalInPacket(const RayPacketRecord &rp) override { return getShadingNormal(rp.currentRay()); }
  int getLocalIndex(GenericPrimitive *child) override { return child->id - microIdBase; }
  void getBounds(StaticBox &box) override;
  void splitBounds(int dimension, float position, StaticBox &lower, StaticBox &upper) override;
  int expand(Raycaster *raycaster, int threadIndex) override;
  int collapse(Raycaster *raycaster, int threadIndex) override;

  int gridSize() const;
  // The displacement at local weights (s, t) of the piece.
  float evalDisplacement(int threadIndex, float s, float t) const;
  // The sample of grid point (i, j) of n, matched to the edge's own level.
  float sampleGrid(int threadIndex, int i, int j, int n) const;
  // The face weights of local (s, t), and the displaced world point.
  Vector faceCoordsAt(float s, float t) const { return B[0] * (1.0f - s - t) + B[1] * s + B[2] * t; }
  Vector displacedPoint(const Vector &faceWeights, float d) const;
  // The face weights of a hit on one of its micro-triangles.
  Vector hitFaceCoords(const RayRecord &rr) const;

  StaticTriangle *microHead = nullptr, *microTail = nullptr;
  int microIdBase = -1;
  float dmin = 0.0f, dmax = 0.0f;
  Vector P[3], N[3], B[3];
  StaticDisplacementFunc *func = nullptr;
  unsigned char levels[3] = {0, 0, 0};
  StaticDisplacedTriangle *meshTriangle = nullptr;
  int face = -1;
  StaticDisplacedSubTriangle *next = nullptr;  // the parent's list

 private:
  int freeMicroTriangles();
  void emitMicroTriangle(int k, const Vector *v[3], const float *d[3], float water);
};

// An array of n constructed triangles from geomAlloc, and its release.
StaticDisplacedTriangle *newTriangleArray(int n);
void deleteTriangleArray(StaticDisplacedTriangle *array, int n);

// The pools of the pieces (shared, locked; created at library load).
extern FixedSizePool displacedSubTrianglePool;
extern FixedSizePool displacedPiecePool;

// The still primitive of a displaced mesh instance I (BaseDisplacedMeshInstance
// or a class derived from it with staticShadingNormal).
template <class I>
class StaticDisplacedMeshPrimitive : public DynamicPrimitive<StaticBox>, public GeomAllocated {
 public:
  StaticDisplacedMeshPrimitive(I *inst, MeshInfo *source, MeshInfo *nextMesh, const StaticBox &bounds)
      : instance(inst), box(bounds), mesh(source), next(nextMesh) {
    shadeData.init(inst, 0);
    shadeInstance.init(inst, 0);
  }
  ~StaticDisplacedMeshPrimitive() override { deleteTriangleArray(triangles, arraySize); }

  int isExpandable() override { return 1; }
  int getFixedMemUsage() override { return int(sizeof(*this)); }
  Vector getFaceNormal(const RayRecord &rr) override {
    Vector n = rr.hitPrimitive ? rr.hitPrimitive->getFaceNormal(rr) : Vector(0, 0, 0);
    return instance->flipped ? -n : n;
  }
  Vector getFaceNormalInPacket(const RayPacketRecord &rp) override { return getFaceNormal(rp.currentRay()); }
  void fillHit(const RayRecord &rr, IntersectionData *is) override;
  void fillHitInPacket(const RayPacketRecord &rp, IntersectionData *is) override { fillHit(rp.currentRay(), is); }
  int getLocalIndex(GenericPrimitive *child) override { return child->id - firstFaceId; }
  void getBounds(StaticBox &b) override { b = box; }
  int expand(Raycaster *raycaster, int threadIndex) override;
  int collapse(Raycaster *raycaster, int threadIndex) override;

  I *instance;
  StaticBox box;
  MeshInfo *mesh;
  MeshInfo *next;
  BaseMeshShadeData<0> shadeData;
  BaseMeshShadeInstance<0> shadeInstance;
  StaticDisplacedTriangle *triangles = nullptr;
  int arraySize = 0;  // triangles constructed in the array
  int numTriangles = 0;
  int timeIndex = 0;
  int firstFaceId = -1;
};

template <class I>
int StaticDisplacedMeshPrimitive<I>::expand(Raycaster *rc, int threadIndex) {
  const int numFaces = mesh ? mesh->getNumFaces() : 0;
  if (firstFaceId == -1) firstFaceId = rc->reserveIds(numFaces);
  deleteTriangleArray(triangles, arraySize);
  triangles = nullptr;
  arraySize = numTriangles = 0;
  if (numFaces <= 0) return 0;
  triangles = newTriangleArray(numFaces);
  arraySize = numFaces;
  const Vector *verts = mesh->getVertices();
  const int *faces = mesh->getFaces();
  const Transform &tm = instance->tms[timeIndex];
  const Matrix &nm = instance->normalTms[timeIndex];
  const int smooth = instance->displacementParams.keepContinuity;
  for (int f = 0; f < numFaces; ++f) {
    Vector fn;
    if (!(mesh->getFaceNormal(fn, f).length() > 1e-12f)) continue;
    Vector P[3], N[3];
    for (int k = 0; k < 3; ++k) {
      P[k] = tm.transformPoint(verts[faces[3 * f + k]]);
      Vector n;
      N[k] = nm * mesh->getVertexNormal(n, f, k, smooth);
      const float l = N[k].length();
      if (l >= 1e-6f) N[k] = N[k] / l;
    }
    StaticDisplacedTriangle &t = triangles[numTriangles++];
    t.setupTop(instance->staticFunc(), P, N, this, firstFaceId + f);
    rc->insertPrimitive(threadIndex, &t, this, t.id);
  }
  return numTriangles * int(sizeof(StaticDisplacedTriangle));
}

template <class I>
int StaticDisplacedMeshPrimitive<I>::collapse(Raycaster *rc, int threadIndex) {
  for (int i = 0; i < numTriangles; ++i) rc->removePrimitive(threadIndex, &triangles[i]);
  deleteTriangleArray(triangles, arraySize);
  triangles = nullptr;
  arraySize = 0;
  return numTriangles * int(sizeof(StaticDisplacedTriangle));
}

template <class I>
void StaticDisplacedMeshPrimitive<I>::fillHit(const RayRecord &rr, IntersectionData *is) {
  GenericPrimitive *micro = rr.hitPrimitive;
  auto *owner = micro ? static_cast<GenericPrimitive *>(micro->owner) : nullptr;
  if (!owner || owner->getKindFlags() != PRIMKIND_DISPLACED_SUBTRIANGLE) return;
  const auto *sub = static_cast<const StaticDisplacedSubTriangle *>(owner);
  const StaticDisplacedTriangle *top = sub->meshTriangle;
  const Vector bary = sub->hitFaceCoords(rr);
  is->faceIndex = top->id - firstFaceId;
  is->bary = bary;
  is->corners[0] = top->P[0];
  is->corners[1] = top->P[1] - top->P[0];
  is->corners[2] = top->P[2] - top->P[0];
  is->shadeable = static_cast<BSDFShadeable *>(&shadeData);
  is->shadeData = static_cast<LumoShadeData *>(&shadeData);
  is->shadeInstance = &shadeInstance;
  is->volume = instance->volume;
  is->extFlags = 0;
  is->faceNormal = getFaceNormal(rr);
  const Vector n = instance->staticShadingNormal(rr.threadIndex, is->faceIndex, bary);
  is->normal = n.lengthSqr() > 0.0f ? n : is->faceNormal;
}

}  // namespace LmUtils
