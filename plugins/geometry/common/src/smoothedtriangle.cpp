// Smoothed triangles: set-up, boxes, expansion into pooled leaves, hit
// coordinates and the normal finder.
#include "geometry/smoothedtriangle.h"

#include <cmath>

#include "geometry/smoothedface.h"

namespace LmUtils {

namespace {

// Expands one subdivided face into leaf triangles on demand and answers hit queries on those
// leaves. Set-up gathers the face's rings and edge levels, then walks the subdivision once to find
// the bounds. Expansion repeats the walk to make pooled leaves and hands them to the ray caster;
// collapsing takes them out again. A leaf's id minus the face's base id is its path through the
// subdivision, so a hit can be traced back to its patch without stored normals or coordinates. The
// callbacks share one walk and differ in what they do with each final triangle.
inline Vector cornerStart(const float p[6]) { return Vector(p[0], p[1], p[2]); }
inline Vector cornerEnd(const float p[6]) { return Vector(p[3], p[4], p[5]); }

// The expansion's callback: makes one pooled leaf per triangle of the walk, at the front of the
// smoothed triangle's list, with the id base + leaf id.
template <class Tri, class Box>
class LeafMaker : public DisplacingCallback {
 public:
  using Owner = SmoothedTriangle<Tri, Box>;
  LeafMaker(Owner *t, int thread) : DisplacingCallback(t->displacement, t->faceIndex, thread), tri(t) {}

  void drawTriangle(const float positions[3][6], const float[3][6], const float[3][3], int leafId) override {
    typename Owner::Leaf *t;
    if constexpr (Owner::kMoving) {
      t = poolNew<LinkedMovingTriangle>(movingTrianglePool);
      const Vector start[3] = {cornerStart(positions[0]), cornerStart(positions[1]), cornerStart(positions[2])};
      const Vector end[3] = {cornerEnd(positions[0]), cornerEnd(positions[1]), cornerEnd(positions[2])};
      t->init(start, end, tri->timeStart, tri->timeEnd);
    } else {
      t = poolNew<StaticTriangle>(staticTrianglePool, nullptr, 0, cornerStart(positions[0]), cornerStart(positions[1]),
                                  cornerStart(positions[2]));
    }
    t->owner = tri;
    t->id = tri->baseId + leafId;
    // Pushing to the front needs no tail pointer, but the list runs in reverse order of the walk.
    // The leaves reach the ray caster later, in expand.
    t->next = tri->head;
    tri->head = t;
  }

  Owner *tri;
};

}  // namespace

void smoothedDisplacements(StaticSmoothedDisplacementFunc *disp, int threadIndex, int face, int count,
                           const float (*positions)[6], const float (*params)[3], float *amounts) {
  // Without a displacement function the amounts are not written, so whatever the caller put there
  // stands.
  if (!disp || count <= 0) return;
  for (int i = 0; i < count; ++i) {
    // The first coordinate is derived from the other two, which makes the three add up to 1;
    // params[i][0] is not read.
    const Vector bary(1.0f - params[i][1] - params[i][2], params[i][1], params[i][2]);
    const Vector p = cornerStart(positions[i]);
    amounts[i] = disp->getDisplacement(threadIndex, face, &bary, &p).z;
  }
}

void StaticBBoxCallback::drawTriangle(const float positions[3][6], const float[3][6], const float[3][3], int) {
  // Leaves are flat, so the corners of all of them bound the whole expanded face.
  for (int k = 0; k < 3; ++k) box->add(cornerStart(positions[k]));
}

void MovingBBoxCallback::drawTriangle(const float positions[3][6], const float[3][6], const float[3][3], int) {
  // The same arithmetic as MovingTriangle::init, so the box holds the
  // leaves bit for bit.
  const float t0 = tri->timeStart, span = tri->timeEnd - tri->timeStart;
  for (int k = 0; k < 3; ++k) {
    const Vector p0 = cornerStart(positions[k]), p1 = cornerEnd(positions[k]);
    Vector v(0, 0, 0), b = p0;
    // The base position is the point extrapolated to time 0. Moving from x = 2 at time 0.5 to x =
    // 3 at time 1 gives velocity 2 and base 1. With no time span the velocity stays 0 and the
    // start position is the base.
    if (span != 0) {
      v = (p1 - p0) / span;
      b = p0 - v * t0;
    }
    box->pos.add(b);
    box->vel.add(v);
  }
}

template <class Tri, class Box>
void NormalFinder<Tri, Box>::drawTriangle(const float positions[3][6], const float normals[3][6],
                                          const float params[3][3], int) {
  // A leaf's parameter edges shrink by 2^maxLevel, and S undoes this: at level 3 a difference of
  // 1/8 becomes 1. The step h below is therefore a fraction of the whole face, whatever the depth.
  const float S = float(1 << tri->maxLevel);
  const float f = fraction;
  Vector p[3], n[3];
  for (int k = 0; k < 3; ++k) {
    p[k] = f > 0.0f ? cornerStart(positions[k]) * (1.0f - f) + cornerEnd(positions[k]) * f : cornerStart(positions[k]);
    n[k] = f > 0.0f ? cornerStart(normals[k]) * (1.0f - f) + cornerEnd(normals[k]) * f : cornerStart(normals[k]);
  }
  const Vector P = p[0] * w0 + p[1] * w1 + p[2] * w2;
  const Vector N = n[0] * w0 + n[1] * w1 + n[2] * w2;
  const Vector E1 = (p[1] - p[0]) * S, E2 = (p[2] - p[0]) * S;
  const float D1u = S * (params[1][1] - params[0][1]), D1v = S * (params[1][2] - params[0][2]);
  const float D2u = S * (params[2][1] - params[0][1]), D2v = S * (params[2][2] - params[0][2]);
  // The edge projected into the tangent plane, at the edge's length (the
  // edge itself when it runs along the normal).
  auto tangent = [&](const Vector &E) {
    const Vector T = E - N * dot(E, N);
    const float l = T.length();
    // Projection shortens a slanted edge; rescaling restores its length so that position and
    // parameter steps keep matching.
    return l > 1e-20f ? T * (E.length() / l) : E;
  };
  const Vector T1 = tangent(E1), T2 = tangent(E2);
  const float u = w0 * params[0][1] + w1 * params[1][1] + w2 * params[2][1];
  const float v = w0 * params[0][2] + w1 * params[1][2] + w2 * params[2][2];
  const float h = 0.01f;
  float d[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (tri->displacement) {
    // Steps both ways along each edge for central differences. At the rim of the face a coordinate
    // can leave 0 to 1 slightly, for instance u = 0 with D1u = 1 gives -0.01.
    const float su[4] = {u + h * D1u, u - h * D1u, u + h * D2u, u - h * D2u};
    const float sv[4] = {v + h * D1v, v - h * D1v, v + h * D2v, v - h * D2v};
    const Vector sp[4] = {P + T1 * h, P - T1 * h, P + T2 * h, P - T2 * h};
    for (int i = 0; i < 4; ++i) {
      const Vector bary(1.0f - su[i] - sv[i], su[i], sv[i]);
      d[i] = tri->displacement->getDisplacement(threadIndex, tri->faceIndex, &bary, &sp[i]).z;
    }
  }
  // Change of the displaced point over a step of 2h: the tangent part plus the difference in
  // displacement along the normal. The cross product of the two is not scaled to unit length.
  const Vector G1 = T1 * (2.0f * h) + N * (d[0] - d[1]);
  const Vector G2 = T2 * (2.0f * h) + N * (d[2] - d[3]);
  normal = cross(G1, G2);
  // A leaf without area: the interpolated normal of the limit surface.
  const float l2 = normal.lengthSqr();
  if (!(l2 > 0.0f) || !std::isfinite(l2)) normal = N;
}

// ---------------------------------------------------------------------------
// SmoothedTriangle

template <class Tri, class Box>
int SmoothedTriangle<Tri, Box>::init(const int segments[3], const SmoothedMeshData *topology, int face,
                                     StaticSmoothedDisplacementFunc *disp, int threadIndex, GeometryGenerator *own,
                                     int ownId, const Vector *ends, float t0, float t1) {
  this->owner = own;
  this->id = ownId;
  // Only returns leaves to the pool. Leaves that are still in the ray caster must be taken out
  // with collapse before init runs again.
  freeLeaves();
  displacement = disp;
  endPositions = ends;
  timeStart = t0;
  timeEnd = t1;
  // The new maxLevel may need a different number of ids, so the next expand reserves a fresh
  // block.
  baseId = -1;
  mesh = topology;
  faceIndex = face;
  const int bytes = setupSmoothedFace(segments, *mesh, face, edgeLevels, maxLevel, cornerRings, boundaryIndices);
  // Comes last because the walk reads the rings, levels, displacement and times set above. The
  // topology's edge table must exist before init is called.
  computeBounds(threadIndex);
  return bytes;
}

template <class Tri, class Box>
void SmoothedTriangle<Tri, Box>::walk(DrawCallback &cb, int leafId) const {
  if (!mesh) return;
  // A leafId of -1 visits every leaf, any other value just the path to that leaf. A static face
  // passes no end positions, so only the start half is computed.
  drawSmoothedTriFace(*mesh, edgeLevels, cb, cornerRings, boundaryIndices, kMoving ? endPositions : nullptr, leafId);
}

template <class Tri, class Box>
void SmoothedTriangle<Tri, Box>::computeBounds(int threadIndex) {
  box.init();
  if constexpr (kMoving) {
    box.tStart = timeStart;
    box.tEnd = timeEnd;
    MovingBBoxCallback cb(&box, threadIndex, this);
    walk(cb, -1);
  } else {
    StaticBBoxCallback cb(&box, threadIndex, this);
    walk(cb, -1);
  }
}

template <class Tri, class Box>
int SmoothedTriangle<Tri, Box>::expand(Raycaster *rc, int threadIndex) {
  // A repeated expand replaces the old list. The id block of 4^maxLevel entries (64 at level 3) is
  // kept across collapse, so a re-expanded face gets the same ids.
  freeLeaves();
  // Every leaf id of the face, reserved in one block.
  if (baseId == -1) baseId = rc->reserveIds(1 << (2 * maxLevel));
  LeafMaker<Tri, Box> cb(this, threadIndex);
  walk(cb, -1);
  int count = 0;
  for (Leaf *t = head; t; t = t->next, ++count) rc->insertPrimitive(threadIndex, t, this, t->id);
  return count * int(sizeof(Leaf));
}

template <class Tri, class Box>
int SmoothedTriangle<Tri, Box>::collapse(Raycaster *rc, int threadIndex) {
  // Each leaf leaves the ray caster while it still exists; only then does freeLeaves give its
  // memory back to the pool.
  for (Leaf *t = head; t; t = t->next) rc->removePrimitive(threadIndex, t);
  return freeLeaves() * int(sizeof(Leaf));
}

template <class Tri, class Box>
int SmoothedTriangle<Tri, Box>::freeLeaves() {
  int count = 0;
  while (head) {
    Leaf *t = head;
    // The next pointer is read before the leaf is deleted.
    head = static_cast<Leaf *>(t->next);
    poolDelete(t);
    ++count;
  }
  return count;
}

template <class Tri, class Box>
int SmoothedTriangle<Tri, Box>::leafCount() const {
  int count = 0;
  for (const Leaf *t = head; t; t = t->next) ++count;
  return count;
}

template <class Tri, class Box>
Vector SmoothedTriangle<Tri, Box>::getFaceNormal(const RayRecord &rr) {
  GenericPrimitive *hit = rr.hitPrimitive;
  // The flat normal comes from the leaf that was hit. Forwarding to this object itself would
  // recurse without end.
  return hit && hit != this ? hit->getFaceNormal(rr) : Vector(0, 0, 0);
}

template <class Tri, class Box>
Vector SmoothedTriangle<Tri, Box>::getShadingNormal(const RayRecord &rr) {
  const GenericPrimitive *hit = rr.hitPrimitive;
  const int leaf = hit ? hit->id - baseId : -1;
  // Rejects hits on primitives outside the reserved block. With base id 100 and maxLevel 2 the
  // valid ids are 100 to 115, and id 107 is leaf 7.
  if (baseId < 0 || leaf < 0 || leaf >= (1 << (2 * maxLevel))) return Vector(0, 0, 0);
  float f = 0.0f;
  // Needs a positive time span to divide by; the clamp keeps ray times outside it from
  // extrapolating the motion.
  if (kMoving && timeEnd > timeStart) {
    f = (rr.time - timeStart) / (timeEnd - timeStart);
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
  }
  NormalFinder<Tri, Box> finder(this, rr.weights, leaf, rr.threadIndex, f);
  walk(finder, leaf);
  return finder.normal;
}

template <class Tri, class Box>
Vector SmoothedTriangle<Tri, Box>::faceCoordinates(const RayRecord &rr, int &face) const {
  face = faceIndex;
  const GenericPrimitive *hit = rr.hitPrimitive;
  // Without a hit primitive or an id block, leaf 0 stands in.
  const int leaf = hit && baseId >= 0 ? hit->id - baseId : 0;
  float c[3][3];
  // Follows the leaf's path through the parameters alone, with no geometry involved. At level 0
  // the corners are unit vectors and the result is just the hit weights.
  leafCornerParamsTri(maxLevel, leaf, c);
  const float *w = rr.weights;
  return Vector(w[0] * c[0][0] + w[1] * c[1][0] + w[2] * c[2][0], w[0] * c[0][1] + w[1] * c[1][1] + w[2] * c[2][1],
                w[0] * c[0][2] + w[1] * c[1][2] + w[2] * c[2][2]);
}

// The member templates are defined in this source file, so other sources can link only against the
// combinations instantiated here.
template class SmoothedTriangle<StaticTriangle, StaticBox>;
template class SmoothedTriangle<MovingTriangle, MovingBox>;
template class NormalFinder<StaticTriangle, StaticBox>;
template class NormalFinder<MovingTriangle, MovingBox>;

}  // namespace LmUtils
