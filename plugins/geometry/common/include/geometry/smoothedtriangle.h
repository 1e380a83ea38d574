// One triangle of a smoothed mesh as the raycaster sees it: a box until a
// ray reaches it, then the leaves of its subdivided, displaced limit surface
// as flat triangles from the shared triangle pools.
//
//   SmoothedTriangle<Tri, Box>  the lazy primitive; two forms:
//       StaticSmoothedTriangle  (StaticTriangle leaves, StaticBox, kind 8192)
//       MovingSmoothedTriangle  (MovingTriangle leaves, MovingBox, kind 8193)
//   NormalFinder<Tri, Box>      the shading normal of a hit: walks the hit's
//                               leaf and differentiates the displacement
//   StaticBBoxCallback, MovingBBoxCallback  grow the box over every leaf
//
// Leaf k of a face with top level M gets the id base + k; the block of 4^M
// ids is reserved once, at the first expansion, and kept across collapses.
// Every walk runs on the calling render thread with its own stack state and
// hands that thread's index to the displacement function.
#pragma once
#include <type_traits>

#include "geometry/displacement.h"
#include "geometry/dynamicarray.h"
#include "geometry/smoothedmeshdata.h"
#include "geometry/subdivision.h"
#include "geometry/trianglepools.h"
#include "lumo/primitive.h"

namespace LmUtils {

template <class Tri, class Box>
class SmoothedTriangle : public DynamicPrimitive<Box> {
 public:
  using Raycaster = DynamicRaycaster<Box>;
  static constexpr bool kMoving = std::is_same<Box, MovingBox>::value;
  // The pooled object of a leaf (a moving triangle carries the list link
  // behind it).
  using Leaf = typename std::conditional<kMoving, LinkedMovingTriangle, StaticTriangle>::type;

  SmoothedTriangle() = default;
  // Gives the leaves still held back to their pool (without telling the
  // raycaster) and frees the rings.
  ~SmoothedTriangle() override { freeLeaves(); }
  SmoothedTriangle(const SmoothedTriangle &) = delete;
  SmoothedTriangle &operator=(const SmoothedTriangle &) = delete;

  // Sets the face up: levels from the segment counts (count i belongs to
  // edge i), corner rings from the mesh's edge table, then the box over the
  // displaced surface (walked on thread `threadIndex`). endPositions, t0 and
  // t1 are the moving form's (null and zeros for the static one). Answers the
  // bytes the rings hold.
  int init(const int segments[3], const SmoothedMeshData *mesh, int face, StaticSmoothedDisplacementFunc *disp,
           int threadIndex, GeometryGenerator *owner, int id, const Vector *endPositions, float t0, float t1);
  // The box of every displaced leaf.
  void computeBounds(int threadIndex);

  int isExpandable() override { return 1; }
  int getFixedMemUsage() override { return 0; }
  // The hit leaf's geometric normal.
  Vector getFaceNormal(const RayRecord &rr) override;
  Vector getFaceNormalInPacket(const RayPacketRecord &rp) override { return getFaceNormal(rp.currentRay()); }
  // The normal of the displaced limit surface at the hit (not normalised).
  Vector getShadingNormal(const RayRecord &rr) override;
  Vector getShadingNormalInPacket(const RayPacketRecord &rp) override { return getShadingNormal(rp.currentRay()); }
  int getKindFlags() override { return kMoving ? PRIMKIND_MOVING_SMOOTHED : PRIMKIND_STATIC_SMOOTHED; }
  void getBounds(Box &b) override { b = box; }
  // splitBounds: the base's (copies of the box cut at the plane; the
  // surface itself is not clipped).
  int expand(Raycaster *raycaster, int threadIndex) override;
  int collapse(Raycaster *raycaster, int threadIndex) override;

  // The barycentric weights on the mesh face of a hit on one of the leaves;
  // `face` receives the face index.
  Vector faceCoordinates(const RayRecord &rr, int &face) const;
  Vector faceCoordinatesInPacket(const RayPacketRecord &rp, int &face) const {
    return faceCoordinates(rp.currentRay(), face);
  }

  // Walks every leaf (-1) or one leaf of the face through the engine.
  void walk(DrawCallback &cb, int leafId) const;
  // Leaves held (0 while collapsed).
  int leafCount() const;

  Leaf *head = nullptr;
  int baseId = -1;
  Box box;
  const SmoothedMeshData *mesh = nullptr;
  int faceIndex = -1;
  int edgeLevels[3] = {0, 0, 0};
  DynamicArray<int> cornerRings[3];
  int boundaryIndices[3] = {-1, -1, -1};
  const Vector *endPositions = nullptr;
  float timeStart = 0.0f, timeEnd = 0.0f;
  StaticSmoothedDisplacementFunc *displacement = nullptr;
  int maxLevel = 0;

 private:
  int freeLeaves();
};

using StaticSmoothedTriangle = SmoothedTriangle<StaticTriangle, StaticBox>;
using MovingSmoothedTriangle = SmoothedTriangle<MovingTriangle, MovingBox>;
extern template class SmoothedTriangle<StaticTriangle, StaticBox>;
extern template class SmoothedTriangle<MovingTriangle, MovingBox>;

// The displacement amount of a walk's vertices with parameters (p0, u, v):
// the function's value at (1 - u - v, u, v) of the face (0 without one).
void smoothedDisplacements(StaticSmoothedDisplacementFunc *disp, int threadIndex, int face, int count,
                           const float (*positions)[6], const float (*params)[3], float *amounts);

// A walk that displaces its vertices by a face's displacement function,
// asked on one thread.
class DisplacingCallback : public DrawCallback {
 public:
  DisplacingCallback(StaticSmoothedDisplacementFunc *f, int face, int thread)
      : disp(f), faceIndex(face), threadIndex(thread) {}
  void displaceVertices(int count, const float (*positions)[6], const float (*)[6], const float (*params)[3],
                        float *amounts) override {
    smoothedDisplacements(disp, threadIndex, faceIndex, count, positions, params, amounts);
  }
  StaticSmoothedDisplacementFunc *disp;
  int faceIndex;
  int threadIndex;
};

// Grows a box by every leaf a walk hands over (the start positions).
class StaticBBoxCallback : public DisplacingCallback {
 public:
  StaticBBoxCallback(StaticBox *b, int thread, StaticSmoothedTriangle *t)
      : DisplacingCallback(t->displacement, t->faceIndex, thread), box(b), tri(t) {}
  void drawTriangle(const float positions[3][6], const float normals[3][6], const float params[3][3],
                    int leafId) override;
  StaticBox *box;
  StaticSmoothedTriangle *tri;
};

// Grows a moving box by every leaf: each corner's position extrapolated to
// time 0 and its velocity over the triangle's interval.
class MovingBBoxCallback : public DisplacingCallback {
 public:
  MovingBBoxCallback(MovingBox *b, int thread, MovingSmoothedTriangle *t)
      : DisplacingCallback(t->displacement, t->faceIndex, thread), box(b), tri(t) {}
  void drawTriangle(const float positions[3][6], const float normals[3][6], const float params[3][3],
                    int leafId) override;
  MovingBox *box;
  MovingSmoothedTriangle *tri;
};

// The shading normal at a hit: the undisplaced leaf of the limit surface
// (at the ray's time for the moving form) gives the point, the interpolated
// normal and two tangents; central differences of the displacement along
// them (steps of 0.01 of a leaf edge) tilt the normal.
template <class Tri, class Box>
class NormalFinder : public DrawCallback {
 public:
  NormalFinder(const SmoothedTriangle<Tri, Box> *t, const float w[3], int leaf, int thread, float timeFraction)
      : tri(t), w0(w[0]), w1(w[1]), w2(w[2]), leafId(leaf), threadIndex(thread), fraction(timeFraction) {}
  void drawTriangle(const float positions[3][6], const float normals[3][6], const float params[3][3],
                    int leafId) override;
  void displaceVertices(int count, const float (*)[6], const float (*)[6], const float (*)[3],
                        float *amounts) override {
    for (int i = 0; i < count; ++i) amounts[i] = 0.0f;
  }

  Vector normal{0.0f, 0.0f, 0.0f};
  const SmoothedTriangle<Tri, Box> *tri;
  float w0, w1, w2;
  int leafId;
  int threadIndex;
  float fraction;  // of the way from the interval's start to its end (0 still)
};

}  // namespace LmUtils
