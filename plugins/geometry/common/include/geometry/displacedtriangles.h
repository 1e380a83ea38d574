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
#include <cmath>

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

// Widens a non-empty box by a millionth of its largest coordinate (plus
// one) per axis: room for the rounding of points computed from weighted
// corners.
void padForRounding(StaticBox &box);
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
template <class T>
T *newTriangleArray(int n) {
  T *a = geomAllocArray<T>(n);
  for (int i = 0; i < n; ++i) new (&a[i]) T();
  return a;
}
template <class T>
void deleteTriangleArray(T *a, int n) {
  if (!a) return;
  for (int i = 0; i < n; ++i) a[i].~T();
  geomFree(a);
}

// Bounds of a moving prism: corner k at time tau lies at (A_k + tau V_k) +
// d (NA_k + tau NV_k), d in [dmin, dmax]; the base box holds A_k + d NA_k,
// the velocity box V_k + d NV_k, and the times [t0, t1] are added. The box
// is grown, not reset.
void growMovingPrism(const Vector A[3], const Vector NA[3], const Vector V[3], const Vector NV[3], float dmin,
                     float dmax, float t0, float t1, MovingBox &box);

// The edges of a triangle mesh and, per face, the edges of its corners
// 0-1, 1-2 and 2-0. Faces are walked from the last to the first; an edge
// is keyed by its vertex pair and joins at most two faces (a third face
// starts a second record).
class MeshEdgeTable {
 public:
  struct Edge {
    int v[2];          // the first face's order
    int face[2];       // second -1 until it joins
    int corner[2];     // the corner the edge starts at in each face
    int opposite[2];   // the vertex opposite the edge in each face
    int faces;         // 1 or 2
  };
  MeshEdgeTable() = default;
  ~MeshEdgeTable() { release(); }
  MeshEdgeTable(const MeshEdgeTable &) = delete;
  MeshEdgeTable &operator=(const MeshEdgeTable &) = delete;

  // Builds the table of `numFaces` faces (three vertex indices each, below
  // `numVertices`); a face with a vertex outside the mesh gets edge -1.
  void build(int numFaces, const int *faces, int numVertices);
  void release();

  int numEdges = 0;
  Edge *edges = nullptr;
  int *faceEdges = nullptr;  // 3 per face
};

// The segments every edge of a mesh needs when all faces that share it
// agree: each face's value is the largest of its own edges' counts, and an
// edge takes the largest value of the faces using it. `edgeCounts` holds one
// count per edge on entry and the agreed counts on return; `faceMax` is
// scratch of one int per face.
void agreeEdgeCounts(const MeshEdgeTable &table, int numFaces, int *edgeCounts, int *faceMax);

// A mesh face over one motion interval: its whole grid of 2^L segments per
// side is made at once, each cell a moving micro-triangle whose corners are
// the displaced points at t0 and at t1.
class MovingDisplacedTriangle : public DynamicPrimitive<MovingBox> {
 public:
  MovingDisplacedTriangle() = default;
  // Frees the micro-triangles still held (without telling the raycaster).
  ~MovingDisplacedTriangle() override;
  MovingDisplacedTriangle(const MovingDisplacedTriangle &) = delete;
  MovingDisplacedTriangle &operator=(const MovingDisplacedTriangle &) = delete;

  // Corners and normals at the interval's start (t0) and end (t1); `face`
  // is the mesh face index. Presamples the grid at both times (polling the
  // render's abort through `abortFunc` when given).
  void setup(MovingDisplacementFunc *f, const int counts[3], const Vector startP[3], const Vector startN[3],
             const Vector endP[3], const Vector endN[3], float t0, float t1, int threadIndex, GeometryGenerator *own,
             int id, int face, StaticDisplacementFunc *abortFunc = nullptr);

  int isExpandable() override { return 1; }
  int testRay(RayRecord &) override { return 0; }
  int getKindFlags() override { return PRIMKIND_DISPLACED_TRIANGLE; }
  Vector getFaceNormal(const RayRecord &rr) override;
  Vector getFaceNormalInPacket(const RayPacketRecord &rp) override { return getFaceNormal(rp.currentRay()); }
  Vector getShadingNormal(const RayRecord &rr) override;
  Vector getShadingNormalInPacket(const RayPacketRecord &rp) override { return getShadingNormal(rp.currentRay()); }
  void getBounds(MovingBox &box) override;
  void splitBounds(int dimension, float position, MovingBox &lower, MovingBox &upper) override;
  int expand(Raycaster *raycaster, int threadIndex) override;
  int collapse(Raycaster *raycaster, int threadIndex) override;

  int gridSize() const;
  // Corner-weighted position and normal (not normalised) at time tau.
  Vector positionAt(const Vector &w, float tau) const;
  Vector normalAt(const Vector &w, float tau) const;
  float evalDisplacement(int threadIndex, float s, float t, float tau) const;
  float sampleGrid(int threadIndex, int i, int j, int n, float tau) const;
  // The face weights of a hit on one of its micro-triangles.
  Vector hitFaceCoords(const RayRecord &rr) const;

  LinkedMovingTriangle *microHead = nullptr, *microTail = nullptr;
  int microIdBase = -1;
  float dmin = 0.0f, dmax = 0.0f;
  float t0 = 0.0f, t1 = 1.0f;
  Vector A[3], NA[3], V[3], NV[3];
  MovingDisplacementFunc *func = nullptr;
  unsigned char levels[3] = {0, 0, 0};
  int face = -1;
  StaticDisplacementFunc *abortFunc = nullptr;

 private:
  int freeMicroTriangles();
};

// The pools of the pieces (shared, locked; created at library load).
extern FixedSizePool displacedSubTrianglePool;
extern FixedSizePool displacedPiecePool;

// What the still and the moving primitive share: the hit micro-triangle's
// geometric normal (negated under a mirror), the release of the triangle
// array, and the record of a hit on the base face with corners c0, c1, c2.
inline Vector displacedHitNormal(const RayRecord &rr, int flipped) {
  const Vector n = rr.hitPrimitive ? rr.hitPrimitive->getFaceNormal(rr) : Vector(0, 0, 0);
  return flipped ? -n : n;
}
template <class Box, class T>
int collapseTriangleArray(DynamicRaycaster<Box> *rc, int threadIndex, T *&triangles, int &arraySize,
                          int numTriangles) {
  for (int i = 0; i < numTriangles; ++i) rc->removePrimitive(threadIndex, &triangles[i]);
  deleteTriangleArray(triangles, arraySize);
  triangles = nullptr;
  arraySize = 0;
  return numTriangles * int(sizeof(T));
}
template <class ShadeData, class ShadeInstance>
void fillDisplacedHit(IntersectionData *is, int face, const Vector &bary, const Vector &c0, const Vector &c1,
                      const Vector &c2, ShadeData &shadeData, ShadeInstance &shadeInstance, PluginInterface *volume,
                      const Vector &faceNormal, const Vector &shadingNormal) {
  is->faceIndex = face;
  is->bary = bary;
  is->corners[0] = c0;
  is->corners[1] = c1 - c0;
  is->corners[2] = c2 - c0;
  is->shadeable = static_cast<BSDFShadeable *>(&shadeData);
  is->shadeData = static_cast<LumoShadeData *>(&shadeData);
  is->shadeInstance = &shadeInstance;
  is->volume = volume;
  is->extFlags = 0;
  is->faceNormal = faceNormal;
  is->normal = shadingNormal.lengthSqr() > 0.0f ? shadingNormal : faceNormal;
}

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
  Vector getFaceNormal(const RayRecord &rr) override { return displacedHitNormal(rr, instance->flipped); }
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
  triangles = newTriangleArray<StaticDisplacedTriangle>(numFaces);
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
  return collapseTriangleArray(rc, threadIndex, triangles, arraySize, numTriangles);
}

template <class I>
void StaticDisplacedMeshPrimitive<I>::fillHit(const RayRecord &rr, IntersectionData *is) {
  GenericPrimitive *micro = rr.hitPrimitive;
  auto *owner = micro ? static_cast<GenericPrimitive *>(micro->owner) : nullptr;
  if (!owner || owner->getKindFlags() != PRIMKIND_DISPLACED_SUBTRIANGLE) return;
  const auto *sub = static_cast<const StaticDisplacedSubTriangle *>(owner);
  const StaticDisplacedTriangle *top = sub->meshTriangle;
  const Vector bary = sub->hitFaceCoords(rr);
  const int face = top->id - firstFaceId;
  fillDisplacedHit(is, face, bary, top->P[0], top->P[1], top->P[2], shadeData, shadeInstance, instance->volume,
                   getFaceNormal(rr), instance->staticShadingNormal(rr.threadIndex, face, bary));
}

// The moving primitive of a displaced mesh instance I over the motion
// interval from sample i to i + 1 (I: BaseDisplacedMeshInstance or a class
// derived from it with movingShadingNormal).
template <class I>
class MovingDisplacedMeshPrimitive : public DynamicPrimitive<MovingBox>, public GeomAllocated {
 public:
  MovingDisplacedMeshPrimitive(I *inst, int sample, MeshInfo *source, MeshInfo *nextMesh)
      : instance(inst), mesh(source), next(nextMesh), timeIndex(sample) {
    shadeData.init(inst, sample);
    shadeInstance.init(inst, sample);
    const int n = inst->sampleCount;
    t0 = float(sample) / float(n - 1);
    t1 = float(sample + 1) / float(n - 1);
    computeBox();
  }
  ~MovingDisplacedMeshPrimitive() override { deleteTriangleArray(triangles, arraySize); }

  int isExpandable() override { return 1; }
  int getFixedMemUsage() override { return int(sizeof(*this)); }
  Vector getFaceNormal(const RayRecord &rr) override { return displacedHitNormal(rr, instance->flipped); }
  Vector getFaceNormalInPacket(const RayPacketRecord &rp) override { return getFaceNormal(rp.currentRay()); }
  void fillHit(const RayRecord &rr, IntersectionData *is) override;
  void fillHitInPacket(const RayPacketRecord &rp, IntersectionData *is) override { fillHit(rp.currentRay(), is); }
  int getLocalIndex(GenericPrimitive *child) override { return child->id - firstFaceId; }
  void getBounds(MovingBox &b) override { b = box; }
  int expand(Raycaster *raycaster, int threadIndex) override;
  int collapse(Raycaster *raycaster, int threadIndex) override;

  // Corner k of face f at the interval's two ends, normals normalised when
  // not shorter than 1e-6; false for a face without area.
  bool faceCorners(int f, Vector P0[3], Vector N0[3], Vector P1[3], Vector N1[3]) const;

  I *instance;
  MovingBox box;
  MeshInfo *mesh;
  MeshInfo *next;
  BaseMeshShadeData<1> shadeData;
  BaseMeshShadeInstance<1> shadeInstance;
  MovingDisplacedTriangle *triangles = nullptr;
  int arraySize = 0;
  int numTriangles = 0;
  int timeIndex = 0;
  int firstFaceId = -1;
  float t0 = 0.0f, t1 = 1.0f;

 private:
  // The union of every face's prism over the instance's displacement range
  // (widened as the presampled ranges are).
  void computeBox();
};

template <class I>
bool MovingDisplacedMeshPrimitive<I>::faceCorners(int f, Vector P0[3], Vector N0[3], Vector P1[3],
                                                  Vector N1[3]) const {
  Vector fn;
  if (!(mesh->getFaceNormal(fn, f).length() > 1e-12f)) return false;
  const int i = timeIndex;
  const int smooth = instance->displacementParams.keepContinuity;
  const int *faces = mesh->getFaces();
  const Vector *va = mesh->getVertices(), *vb = next->getVertices();
  auto unit = [](Vector n) {
    const float l = n.length();
    return l >= 1e-6f ? n / l : n;
  };
  for (int k = 0; k < 3; ++k) {
    const int v = faces[3 * f + k];
    P0[k] = instance->tms[i].transformPoint(va[v]);
    P1[k] = instance->tms[i + 1].transformPoint(vb[v]);
    Vector n;
    N0[k] = unit(instance->normalTms[i] * mesh->getVertexNormal(n, f, k, smooth));
    N1[k] = unit(instance->normalTms[i + 1] * next->getVertexNormal(n, f, k, smooth));
  }
  return true;
}

template <class I>
void MovingDisplacedMeshPrimitive<I>::computeBox() {
  box.init();
  const int numFaces = mesh && next ? mesh->getNumFaces() : 0;
  const float lo = instance->displacementParams.minDisp, hi = instance->displacementParams.maxDisp;
  const float dmin = lo - (std::fabs(lo) + 1.0f) * 1e-5f, dmax = hi + (std::fabs(hi) + 1.0f) * 1e-5f;
  const float dt = t1 - t0;
  for (int f = 0; f < numFaces; ++f) {
    Vector P0[3], N0[3], P1[3], N1[3];
    if (!faceCorners(f, P0, N0, P1, N1)) continue;
    Vector A[3], NA[3], V[3], NV[3];
    for (int k = 0; k < 3; ++k) {
      V[k] = dt > 0.0f ? (P1[k] - P0[k]) / dt : Vector(0, 0, 0);
      NV[k] = dt > 0.0f ? (N1[k] - N0[k]) / dt : Vector(0, 0, 0);
      A[k] = P0[k] - V[k] * t0;
      NA[k] = N0[k] - NV[k] * t0;
    }
    growMovingPrism(A, NA, V, NV, dmin, dmax, t0, t1, box);
  }
  padForRounding(box.pos);
  padForRounding(box.vel);
}

template <class I>
int MovingDisplacedMeshPrimitive<I>::expand(Raycaster *rc, int threadIndex) {
  const int numFaces = mesh && next ? mesh->getNumFaces() : 0;
  if (firstFaceId == -1) firstFaceId = rc->reserveIds(numFaces);
  deleteTriangleArray(triangles, arraySize);
  triangles = nullptr;
  arraySize = numTriangles = 0;
  if (numFaces <= 0) return 0;
  // Every edge gets one count, the same for both faces that share it.
  MeshEdgeTable table;
  table.build(numFaces, mesh->getFaces(), mesh->getNumVertices());
  int *counts = geomAllocArray<int>(table.numEdges + numFaces + 1);
  struct Free {
    int *p;
    ~Free() { geomFree(p); }
  } freeCounts{counts};
  const Transform &tm = instance->tms[timeIndex];
  const Vector *verts = mesh->getVertices();
  for (int e = 0; e < table.numEdges; ++e) {
    const MeshEdgeTable::Edge &edge = table.edges[e];
    counts[e] = instance->getEdgeSubdivs(tm.transformPoint(verts[edge.v[0]]), tm.transformPoint(verts[edge.v[1]]));
  }
  agreeEdgeCounts(table, numFaces, counts, counts + table.numEdges);
  triangles = newTriangleArray<MovingDisplacedTriangle>(numFaces);
  arraySize = numFaces;
  for (int f = 0; f < numFaces; ++f) {
    Vector P0[3], N0[3], P1[3], N1[3];
    if (!faceCorners(f, P0, N0, P1, N1)) continue;
    int c[3];
    for (int k = 0; k < 3; ++k) {
      const int e = table.faceEdges[3 * f + k];
      c[k] = e >= 0 ? counts[e] : 1;
    }
    MovingDisplacedTriangle &t = triangles[numTriangles++];
    t.setup(instance->movingFunc(), c, P0, N0, P1, N1, t0, t1, threadIndex, this, firstFaceId + f, f,
            instance->staticFunc());
    rc->insertPrimitive(threadIndex, &t, this, t.id);
  }
  return numTriangles * int(sizeof(MovingDisplacedTriangle));
}

template <class I>
int MovingDisplacedMeshPrimitive<I>::collapse(Raycaster *rc, int threadIndex) {
  return collapseTriangleArray(rc, threadIndex, triangles, arraySize, numTriangles);
}

template <class I>
void MovingDisplacedMeshPrimitive<I>::fillHit(const RayRecord &rr, IntersectionData *is) {
  GenericPrimitive *micro = rr.hitPrimitive;
  auto *owner = micro ? static_cast<GenericPrimitive *>(micro->owner) : nullptr;
  if (!owner || owner->getKindFlags() != PRIMKIND_DISPLACED_TRIANGLE) return;
  const auto *tri = static_cast<const MovingDisplacedTriangle *>(owner);
  const Vector bary = tri->hitFaceCoords(rr);
  const int face = tri->id - firstFaceId;
  // The undisplaced face where it stands at the ray's time.
  Vector c[3];
  for (int k = 0; k < 3; ++k) c[k] = tri->A[k] + tri->V[k] * rr.time;
  fillDisplacedHit(is, face, bary, c[0], c[1], c[2], shadeData, shadeInstance, instance->volume, getFaceNormal(rr),
                   instance->movingShadingNormal(rr.threadIndex, face, bary, rr.time));
}

}  // namespace LmUtils
