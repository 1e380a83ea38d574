// Displaced triangles, their pieces and the micro-triangle grid.
#include "geometry/displacedtriangles.h"

#include <cmath>

namespace LmUtils {

namespace {

// The larger of the two piece types sets the block size of both pools, so a block from either pool
// can hold either type.
constexpr size_t kPieceBytes = sizeof(StaticDisplacedSubTriangle) > sizeof(StaticDisplacedTriangle)
                                   ? sizeof(StaticDisplacedSubTriangle)
                                   : sizeof(StaticDisplacedTriangle);

// Cutting deeper than this is no longer halving a real edge (non-finite or
// degenerate corners keep asking for the cap): the region is taken as it is.
constexpr int kMaxCutDepth = 48;

// The largest grid: 16 segments per side, 153 points.
constexpr int kMaxGridPoints = (kMaxSubTriangleSegments + 1) * (kMaxSubTriangleSegments + 2) / 2;

// Numbers the points of a triangular grid row by row; row j holds n + 1 - j points. With n = 4,
// rows 0 and 1 take 5 and 4 points, so point (1, 2) gets 2 * 5 - 1 + 1 = 10.
inline int gridIndex(int n, int i, int j) { return j * (n + 1) - j * (j - 1) / 2 + i; }

// The dry run of a subdivision: it only counts pieces. It must answer edgeSubdivisions exactly as
// EmitTrisCb does, or the id block reserved from this count would not fit the pieces emitted
// later.
class CountTrisCb : public DisplacementSubdivCallback {
 public:
  explicit CountTrisCb(StaticDisplacementFunc *f) : func(f) {}
  void emit(int, int, int, const Vector &, const Vector &, const Vector &, int) override { ++count; }
  int edgeSubdivisions(const Vector &p, const Vector &q) override { return func->getEdgeSubdivs(p, q); }
  StaticDisplacementFunc *func;
  int count = 0;
};

// The second pass of a subdivision, which creates the pieces and links them into the lists of
// `tri`. Inserting them into the raycaster is left to expand.
class EmitTrisCb : public DisplacementSubdivCallback {
 public:
  EmitTrisCb(StaticDisplacedTriangle *t, int thread) : tri(t), threadIndex(thread) {}
  void emit(int c01, int c12, int c20, const Vector &C0, const Vector &C1, const Vector &C2, int final) override {
    const Vector C[3] = {C0, C1, C2};
    Vector P[3], N[3], B[3];
    for (int k = 0; k < 3; ++k) {
      // The corner weights are turned into weights of the whole mesh face, and positions and
      // normals are taken from that face. Rounding therefore does not build up through nested
      // pieces.
      B[k] = tri->faceCoords(C[k]);
      P[k] = tri->meshTriangle->worldAt(B[k]);
      N[k] = tri->meshTriangle->normalAt(B[k]);
    }
    // Ids follow the order of emission, so the same cuts give a piece the same id after a collapse
    // and a new expansion.
    const int id = tri->childIdBase + running++;
    if (final) {
      auto *sub = poolNew<StaticDisplacedSubTriangle>(displacedSubTrianglePool);
      // The piece is linked before setup runs. If setup throws while sampling the displacement,
      // freeChildren still finds it in the list.
      sub->next = tri->subHead;
      tri->subHead = sub;
      // New pieces go to the front, so the first one added stays the tail.
      if (!tri->subTail) tri->subTail = sub;
      const int counts[3] = {c01, c12, c20};
      sub->setup(tri->func, counts, P, N, B, threadIndex, tri, id);
    } else {
      // A region that still needs many segments becomes a piece that can be expanded in its own
      // turn. It keeps the mesh triangle of its parent, so its weights still refer to the original
      // face.
      auto *piece = poolNew<StaticDisplacedTriangle>(displacedPiecePool);
      piece->next = tri->pieceHead;
      tri->pieceHead = piece;
      if (!tri->pieceTail) tri->pieceTail = piece;
      piece->setupChild(tri->func, P, N, B, tri, id, tri->meshTriangle);
    }
  }
  int edgeSubdivisions(const Vector &p, const Vector &q) override { return tri->func->getEdgeSubdivs(p, q); }
  StaticDisplacedTriangle *tri;
  int threadIndex;
  int running = 0;
};

void growBox(StaticBox &b, const Vector &p) { b.add(p); }

// Gives every pool object of a list linked by `next` back; the count.
template <class T>
int freePoolList(T *&head, T *&tail) {
  int count = 0;
  while (T *t = head) {
    // The link has to be read before the object goes back to its pool.
    head = t->next;
    poolDelete(t);
    ++count;
  }
  tail = nullptr;
  return count;
}

// The sample of grid point (i, j) of n on a piece with edge levels
// `levels`: points on an edge of a coarser level blend the edge's own two
// neighbouring samples, so neighbours of different resolution meet.
// eval(s, t) samples local weights (s, t).
template <class Eval>
float sampleMatchedGrid(const unsigned char levels[3], int i, int j, int n, const Eval &eval) {
  const float s = float(i) / float(n), t = float(j) / float(n);
  auto mix = [](float a, float c, float f) { return a * (1.0f - f) + c * f; };
  // Edge 0 runs along j = 0. With n = 8 and level 1, h is 2; point i = 3 gives k = 0 and a blend
  // factor of 3/8 * 2 - 0 = 0.75, that is 0.25 A + 0.75 C, with A sampled at 0 and C at 0.5.
  if (j == 0) {
    const int h = 1 << levels[0];
    // The second test catches the far corner i = n, where k + 1 would step past the end of the
    // edge.
    if (n == h || i * h / n == h) return eval(s, t);
    const int k = i * h / n;
    const float A = eval(float(k) / float(h), 0.0f);
    const float C = eval(float(k + 1) / float(h), 0.0f);
    return mix(A, C, s * float(h) - float(k));
  }
  // The slanted edge, without its two corners: j = 0 has returned above and i = 0 is left to the
  // next case. So i stays below n and k + 1 cannot exceed h.
  if (i != 0 && i + j == n) {
    const int h = 1 << levels[1];
    if (n == h) return eval(s, t);
    const int k = i * h / n;
    const float a = float(k) / float(h), c = float(k + 1) / float(h);
    const float A = eval(a, 1.0f - a);
    const float C = eval(c, 1.0f - c);
    return mix(A, C, s * float(h) - float(k));
  }
  if (i == 0) {
    const int h = 1 << levels[2];
    if (n == h || j * h / n == h) return eval(s, t);
    const int k = j * h / n;
    const float A = eval(0.0f, float(k) / float(h));
    const float C = eval(0.0f, float(k + 1) / float(h));
    return mix(A, C, t * float(h) - float(k));
  }
  return eval(s, t);
}

// The smallest range that a presampled piece keeps: flat pieces need no
// subdivision (one rule for still and moving pieces), and the range is
// widened for the rounding of the grid's points.
void finishRange(float lo, float hi, unsigned char levels[3], float &dmin, float &dmax) {
  // The negated comparison also treats a NaN range as flat. An inverted range, from a piece that
  // was never sampled, lands here too and stays inverted after the widening, which the dmin > dmax
  // tests rely on. A range of 0 to 1 becomes -0.00001 to 1.00002.
  if (!(hi - lo >= 1e-6f)) levels[0] = levels[1] = levels[2] = 0;
  dmin = lo - (std::fabs(lo) + 1.0f) * 1e-5f;
  dmax = hi + (std::fabs(hi) + 1.0f) * 1e-5f;
}

}  // namespace

FixedSizePool displacedSubTrianglePool(unsigned(kPieceBytes), true);
FixedSizePool displacedPiecePool(unsigned(kPieceBytes), true);

// Turns a cell number back into grid corners. Line q of n numbers holds the n - q upright cells of
// row q, then the q inverted cells of row n - 1 - q, so n * n numbers are used without gaps. With
// n = 4, cell 7 has q = 1 and c = 3, which makes it the inverted cell i = 1 of row 2. It has to
// stay the inverse of microCellNumber.
void microCellCorners(int n, int k, int corners[3][2]) {
  const int q = k / n, c = k % n;
  if (c < n - q) {
    const int r = q, i = c;
    corners[0][0] = i, corners[0][1] = r;
    corners[1][0] = i + 1, corners[1][1] = r;
    corners[2][0] = i, corners[2][1] = r + 1;
  } else {
    const int r = n - 1 - q, i = c - r;
    // The corner order must equal the order in which the expand methods pass the vertices of an
    // inverted cell, because hit weights are applied corner by corner.
    corners[0][0] = i, corners[0][1] = r + 1;
    corners[1][0] = i - 1, corners[1][1] = r + 1;
    corners[2][0] = i, corners[2][1] = r;
  }
}

void padForRounding(StaticBox &box) {
  // An empty box must stay empty, so it gets no padding.
  if (box.isEmpty()) return;
  for (int a = 0; a < 3; ++a) {
    const float m = std::fabs(box.pmin[a]) > std::fabs(box.pmax[a]) ? std::fabs(box.pmin[a]) : std::fabs(box.pmax[a]);
    // The pad grows with the larger coordinate, as float rounding does: an axis from -2 to 10 is
    // widened by 11 * 1e-6 at both ends. The added 1 keeps a margin near the origin.
    const float pad = (m + 1.0f) * 1e-6f;
    box.pmin[a] -= pad;
    box.pmax[a] += pad;
  }
}

// A point of the piece displaced by a value between dmin and dmax is a weighted mean of these six
// corners, so their box contains it. This holds because interpolated normals are not renormalised.
void prismBounds(const Vector P[3], const Vector N[3], float dmin, float dmax, StaticBox &box) {
  box.init();
  for (int k = 0; k < 3; ++k) {
    growBox(box, P[k] + N[k] * dmin);
    growBox(box, P[k] + N[k] * dmax);
  }
}

void prismSplitBounds(const Vector P[3], const Vector N[3], float dmin, float dmax, int axis, float position,
                      StaticBox &lower, StaticBox &upper) {
  Vector Q[6];
  for (int k = 0; k < 3; ++k) {
    Q[k] = P[k] + N[k] * dmin;
    Q[k + 3] = P[k] + N[k] * dmax;
  }
  lower.init();
  upper.init();
  float d[6];
  for (int k = 0; k < 6; ++k) {
    d[k] = Q[k][axis] - position;
    // A corner exactly on the plane goes into both boxes.
    if (d[k] <= 0.0f) lower.add(Q[k]);
    if (d[k] >= 0.0f) upper.add(Q[k]);
  }
  // The corners 0 to 2 lie at dmin and 3 to 5 at dmax: three edges of each end, then the three
  // sides joining them.
  static const int edges[9][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}};
  for (const auto &e : edges) {
    const float da = d[e[0]], db = d[e[1]];
    // The strict test picks edges whose ends lie on opposite sides, so the division below cannot
    // be by zero. With da = -1 and db = 3, the crossing point lies a quarter of the way along.
    if (da * db < 0.0f) {
      const Vector x = Q[e[0]] + (Q[e[1]] - Q[e[0]]) * (-da / (db - da));
      lower.add(x);
      upper.add(x);
    }
  }
  // Both halves end exactly on the plane, whatever rounding the crossing points picked up.
  lower.pmax[axis] = position;
  upper.pmin[axis] = position;
}

// ---------------------------------------------------------------------------
// StaticDisplacedTriangle

void StaticDisplacedTriangle::setupTop(StaticDisplacementFunc *f, const Vector Ps[3], const Vector Ns[3],
                                       GeometryGenerator *own, int id_) {
  owner = own;
  id = id_;
  // -1 marks that no ids have been reserved; the first expand replaces it.
  childIdBase = -1;
  for (int k = 0; k < 3; ++k) {
    P[k] = Ps[k];
    N[k] = Ns[k];
  }
  B[0] = Vector(1, 0, 0);
  B[1] = Vector(0, 1, 0);
  B[2] = Vector(0, 0, 1);
  func = f;
  // A top triangle is its own mesh triangle, which is why its corner weights above are the unit
  // vectors.
  meshTriangle = this;
}

// Sets up a nested piece. Its owner is the piece it was cut from, while meshTri remains the
// original face, and Bs gives its corners as weights of that face.
void StaticDisplacedTriangle::setupChild(StaticDisplacementFunc *f, const Vector Ps[3], const Vector Ns[3],
                                         const Vector Bs[3], StaticDisplacedTriangle *parent, int id_,
                                         StaticDisplacedTriangle *meshTri) {
  owner = parent;
  id = id_;
  childIdBase = -1;
  for (int k = 0; k < 3; ++k) {
    P[k] = Ps[k];
    N[k] = Ns[k];
    B[k] = Bs[k];
  }
  func = f;
  meshTriangle = meshTri;
}

StaticDisplacedTriangle::~StaticDisplacedTriangle() { freeChildren(); }

// Empties both lists but leaves childIdBase alone, so a later expansion reuses the reserved ids.
void StaticDisplacedTriangle::freeChildren() {
  while (StaticDisplacedSubTriangle *s = subHead) {
    subHead = s->next;
    poolDelete(s);
  }
  while (StaticDisplacedTriangle *t = pieceHead) {
    pieceHead = t->next;
    poolDelete(t);
  }
  subTail = nullptr;
  pieceTail = nullptr;
}

Vector StaticDisplacedTriangle::worldAt(const Vector &w) const { return P[0] * w.x + P[1] * w.y + P[2] * w.z; }

// The result is deliberately left unnormalised: displaced points scale with its length, and the
// prism bounds depend on it being linear in the weights.
Vector StaticDisplacedTriangle::normalAt(const Vector &w) const { return N[0] * w.x + N[1] * w.y + N[2] * w.z; }

// The index belongs to the mesh triangle, so nested pieces report the face they were cut from.
// Without an owner the result is -1.
int StaticDisplacedTriangle::faceIndex() const {
  const StaticDisplacedTriangle *m = meshTriangle ? meshTriangle : this;
  return m->owner ? m->owner->getLocalIndex(const_cast<StaticDisplacedTriangle *>(m)) : -1;
}

// Nothing has been sampled at this level, so the bounds use the displacement function's full
// range.
void StaticDisplacedTriangle::getBounds(StaticBox &box) {
  prismBounds(P, N, func->getMinDisplacement(), func->getMaxDisplacement(), box);
}

void StaticDisplacedTriangle::splitBounds(int dimension, float position, StaticBox &lower, StaticBox &upper) {
  prismSplitBounds(P, N, func->getMinDisplacement(), func->getMaxDisplacement(), dimension, position, lower, upper);
}

void StaticDisplacedTriangle::subdivide(DisplacementSubdivCallback &cb) {
  subdivideRegion(cb, Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), 0);
}

// Cuts a region in two until its edges need few enough segments, and passes each finished region
// to the callback. C0 to C2 are weights within this piece; lengths and segment counts are taken
// from the undisplaced positions on the mesh face.
void StaticDisplacedTriangle::subdivideRegion(DisplacementSubdivCallback &cb, const Vector &C0, const Vector &C1,
                                              const Vector &C2, int depth) {
  const Vector W0 = meshTriangle->worldAt(faceCoords(C0));
  const Vector W1 = meshTriangle->worldAt(faceCoords(C1));
  const Vector W2 = meshTriangle->worldAt(faceCoords(C2));
  const float e0 = (W1 - W0).length(), e1 = (W2 - W1).length(), e2 = (W0 - W2).length();
  const int s01 = cb.edgeSubdivisions(W0, W1), s12 = cb.edgeSubdivisions(W1, W2), s20 = cb.edgeSubdivisions(W2, W0);
  int longest;
  // Ties go to the lower edge number, so the counting and emitting passes choose the same cut.
  if (e1 > e0)
    longest = e2 > e1 ? 2 : 1;
  else
    longest = e2 > e0 ? 2 : 0;
  int m = s01 > s12 ? s01 : s12;
  if (s20 > m) m = s20;
  // All three edges have to fit the grid before a region is final. At the depth limit the counts
  // may still be too large, and cap() then keeps them within the fixed arrays of the
  // sub-triangle's expand.
  if (m <= kMaxSubTriangleSegments || depth >= kMaxCutDepth) {
    auto cap = [](int c) { return c > kMaxSubTriangleSegments ? kMaxSubTriangleSegments : c; };
    cb.emit(cap(s01), cap(s12), cap(s20), C0, C1, C2, 1);
    return;
  }
  // Deep regions that still need 512 segments or more are handed over as unfinished pieces. They
  // are cut further only when they are expanded themselves, with the depth starting at 0 again.
  if (depth >= 6 && m >= 512) {
    cb.emit(s01, s12, s20, C0, C1, C2, 0);
    return;
  }
  // The edge to cut is the longest by length, which need not be the one with the highest count.
  // Both halves keep the winding of the parent, so their normals do not flip.
  switch (longest) {
    case 0: {
      const Vector M = (C0 + C1) * 0.5f;
      subdivideRegion(cb, C0, M, C2, depth + 1);
      subdivideRegion(cb, M, C1, C2, depth + 1);
      break;
    }
    case 1: {
      const Vector M = (C1 + C2) * 0.5f;
      subdivideRegion(cb, C1, M, C0, depth + 1);
      subdivideRegion(cb, M, C2, C0, depth + 1);
      break;
    }
    default: {
      const Vector M = (C2 + C0) * 0.5f;
      subdivideRegion(cb, C2, M, C1, depth + 1);
      subdivideRegion(cb, M, C0, C1, depth + 1);
      break;
    }
  }
}

// Works in two passes, first counting and then creating the pieces, since the ids are reserved as
// one block. The return value is the size in bytes of the created pieces.
int StaticDisplacedTriangle::expand(Raycaster *rc, int threadIndex) {
  // The block is reserved once and kept through collapse, so a later expansion must produce the
  // same number of pieces.
  if (childIdBase == -1) {
    CountTrisCb count(func);
    subdivide(count);
    childIdBase = rc->reserveIds(count.count);
  }
  EmitTrisCb emitter(this, threadIndex);
  try {
    subdivide(emitter);
  } catch (...) {
    // Nothing has been inserted into the raycaster at this stage, so freeing the partly built
    // lists is enough.
    freeChildren();
    throw;
  }
  int subs = 0, pieces = 0;
  for (StaticDisplacedSubTriangle *s = subHead; s; s = s->next, ++subs) rc->insertPrimitive(threadIndex, s, this, s->id);
  for (StaticDisplacedTriangle *t = pieceHead; t; t = t->next, ++pieces)
    rc->insertPrimitive(threadIndex, t, this, t->id);
  numChildren = subs + pieces;
  return subs * int(sizeof(StaticDisplacedSubTriangle)) + pieces * int(sizeof(StaticDisplacedTriangle));
}

// Each child leaves the raycaster before its memory is released. The returned size equals what
// expand reported for the same lists.
int StaticDisplacedTriangle::collapse(Raycaster *rc, int threadIndex) {
  int subs = 0, pieces = 0;
  for (StaticDisplacedSubTriangle *s = subHead; s; s = s->next, ++subs) rc->removePrimitive(threadIndex, s);
  for (StaticDisplacedTriangle *t = pieceHead; t; t = t->next, ++pieces) rc->removePrimitive(threadIndex, t);
  freeChildren();
  numChildren = 0;
  return subs * int(sizeof(StaticDisplacedSubTriangle)) + pieces * int(sizeof(StaticDisplacedTriangle));
}

// ---------------------------------------------------------------------------
// StaticDisplacedSubTriangle

StaticDisplacedSubTriangle::~StaticDisplacedSubTriangle() { freeMicroTriangles(); }

int StaticDisplacedSubTriangle::freeMicroTriangles() { return freePoolList(microHead, microTail); }

// Stores the corners, turns segment counts into power-of-two levels, and finds the displacement
// range that the bounds will use. That range is sampled on the grid that expand uses later, so it
// covers the vertices built there.
void StaticDisplacedSubTriangle::setup(StaticDisplacementFunc *f, const int counts[3], const Vector Ps[3],
                                       const Vector Ns[3], const Vector Bs[3], int threadIndex,
                                       StaticDisplacedTriangle *parent, int id_) {
  owner = parent;
  id = id_;
  microIdBase = -1;
  func = f;
  for (int k = 0; k < 3; ++k) {
    P[k] = Ps[k];
    N[k] = Ns[k];
    B[k] = Bs[k];
    levels[k] = static_cast<unsigned char>(edgeLevel(counts[k]));
  }
  meshTriangle = parent->meshTriangle;
  face = parent->faceIndex();
  // The range starts inverted. If an abort comes before the first row it stays so, and the bounds
  // methods read this as an empty piece.
  float lo = 1e20f, hi = -1e20f;
  if (func->needsPresampling()) {
    func->beginProgress("Presampling displacement...");
    const int n = gridSize();
    for (int j = 0; j <= n; ++j) {
      if (func->isAborted()) break;
      for (int i = 0; i <= n - j; ++i) {
        const float d = sampleGrid(threadIndex, i, j, n);
        if (d < lo) lo = d;
        if (d > hi) hi = d;
      }
    }
    func->endProgress();
  } else {
    lo = func->getMinDisplacement();
    hi = func->getMaxDisplacement();
  }
  finishRange(lo, hi, levels, dmin, dmax);
}

// The finest edge sets the resolution of the whole piece: levels 1, 3 and 2 give 8 segments per
// side. sampleGrid then blends the samples along the coarser edges.
int StaticDisplacedSubTriangle::gridSize() const {
  int L = levels[0] > levels[1] ? levels[0] : levels[1];
  if (levels[2] > L) L = levels[2];
  return 1 << L;
}

// The local weights are converted to face weights first, because the displacement function is
// addressed by mesh face. The point passed along is the undisplaced one, and only the z component
// of the result is used.
float StaticDisplacedSubTriangle::evalDisplacement(int threadIndex, float s, float t) const {
  const Vector fw = faceCoordsAt(s, t);
  const Vector p = meshTriangle->worldAt(fw);
  return func->getDisplacement(threadIndex, face, fw.y, fw.z, &p).z;
}

float StaticDisplacedSubTriangle::sampleGrid(int threadIndex, int i, int j, int n) const {
  return sampleMatchedGrid(levels, i, j, n, [&](float s, float t) { return evalDisplacement(threadIndex, s, t); });
}

// Built from the mesh face and not from this piece's corners, so pieces of one face place a shared
// grid point by the same formula.
Vector StaticDisplacedSubTriangle::displacedPoint(const Vector &fw, float d) const {
  return meshTriangle->worldAt(fw) + meshTriangle->normalAt(fw) * d;
}

void StaticDisplacedSubTriangle::getBounds(StaticBox &box) {
  // A piece whose presampling was aborted before any sample bounds nothing.
  if (dmin > dmax) {
    box.init();
    return;
  }
  prismBounds(P, N, dmin, dmax, box);
  // Grid vertices are computed from the mesh face, not from these corners:
  // leave room for their rounding.
  padForRounding(box);
}

void StaticDisplacedSubTriangle::splitBounds(int dimension, float position, StaticBox &lower, StaticBox &upper) {
  if (dmin > dmax) {
    lower.init();
    upper.init();
    return;
  }
  prismSplitBounds(P, N, dmin, dmax, dimension, position, lower, upper);
}

void StaticDisplacedSubTriangle::emitMicroTriangle(int k, const Vector *v[3], const float *d[3], float water) {
  // A triangle is dropped only when all three corners lie below the water level; one that crosses
  // it is kept whole. With water at 0, displacements of -0.2, -0.1 and 0.3 keep the triangle.
  if (*d[0] < water && *d[1] < water && *d[2] < water) return;
  auto *t = poolNew<StaticTriangle>(staticTrianglePool, this, microIdBase + k, *v[0], *v[1], *v[2]);
  t->next = microHead;
  microHead = t;
  if (!microTail) microTail = t;
}

// Samples the grid, builds the micro-triangles, and inserts them once all have been created.
int StaticDisplacedSubTriangle::expand(Raycaster *rc, int threadIndex) {
  if (func->isAborted()) return 0;
  const float water = func->getWaterLevel(0);
  const int n = gridSize();
  // One id is reserved per cell, including cells dropped below water, so that the id of a hit
  // always leads back to its cell number.
  if (microIdBase == -1) microIdBase = rc->reserveIds(n * n);
  // These arrays have room for 16 segments per side at most. The counts given to setup must
  // respect that, which the capping in subdivideRegion ensures.
  Vector verts[kMaxGridPoints];
  float ds[kMaxGridPoints];
  int rows = 0;  // grid rows sampled
  try {
    for (int j = 0; j <= n; ++j) {
      // After an abort sampling stops between rows. `rows` counts the complete ones, and the loops
      // below use only strips whose two rows were both filled.
      if (j > 0 && func->isAborted()) break;
      for (int i = 0; i <= n - j; ++i) {
        const float d = sampleGrid(threadIndex, i, j, n);
        const int g = gridIndex(n, i, j);
        ds[g] = d;
        verts[g] = displacedPoint(faceCoordsAt(float(i) / float(n), float(j) / float(n)), d);
      }
      rows = j + 1;
    }
    for (int r = 0; r + 1 < rows; ++r) {
      // A strip has n - r upright cells and n - r - 1 inverted ones. For n = 4 the strips hold 7,
      // 5, 3 and 1 cells, 16 in total, which matches the n * n ids.
      for (int i = 0; i < n - r; ++i) {
        const int g[3] = {gridIndex(n, i, r), gridIndex(n, i + 1, r), gridIndex(n, i, r + 1)};
        const Vector *v[3] = {&verts[g[0]], &verts[g[1]], &verts[g[2]]};
        const float *d[3] = {&ds[g[0]], &ds[g[1]], &ds[g[2]]};
        emitMicroTriangle(microCellNumber(n, r, i, false), v, d, water);
      }
      for (int i = 1; i < n - r; ++i) {
        const int g[3] = {gridIndex(n, i, r + 1), gridIndex(n, i - 1, r + 1), gridIndex(n, i, r)};
        const Vector *v[3] = {&verts[g[0]], &verts[g[1]], &verts[g[2]]};
        const float *d[3] = {&ds[g[0]], &ds[g[1]], &ds[g[2]]};
        emitMicroTriangle(microCellNumber(n, r, i, true), v, d, water);
      }
    }
  } catch (...) {
    freeMicroTriangles();
    throw;
  }
  int count = 0;
  for (StaticTriangle *t = microHead; t; t = t->next, ++count) rc->insertPrimitive(threadIndex, t, this, t->id);
  return count * int(sizeof(StaticTriangle));
}

int StaticDisplacedSubTriangle::collapse(Raycaster *rc, int threadIndex) {
  for (StaticTriangle *t = microHead; t; t = t->next) rc->removePrimitive(threadIndex, t);
  return freeMicroTriangles() * int(sizeof(StaticTriangle));
}

// The flat normal belongs to the micro-triangle that was hit, so the call is passed on to it;
// without one the result is the zero vector.
Vector StaticDisplacedSubTriangle::getFaceNormal(const RayRecord &rr) {
  return rr.hitPrimitive ? rr.hitPrimitive->getFaceNormal(rr) : Vector(0, 0, 0);
}

namespace {

// The local weights (1 - s - t, s, t) of a hit on cell k of a grid of n.
Vector localWeights(int n, int k, const float w[3]) {
  int c[3][2];
  microCellCorners(n, k, c);
  Vector r(0, 0, 0);
  for (int m = 0; m < 3; ++m) {
    const float s = float(c[m][0]) / float(n), t = float(c[m][1]) / float(n);
    // Blends the weights of the cell's corners by the hit's weights. In cell 0 of a grid of 2, the
    // corners (0,0), (1,0) and (0,1) hit at their centre give s = t = 1/6, so the result is (2/3,
    // 1/6, 1/6).
    r = r + Vector(1.0f - s - t, s, t) * w[m];
  }
  return r;
}

// The normal of the displaced surface at local (S, T): steps of 0.01 along
// the piece's edges e1 and e2, made tangent to the unit normal `nrm`, and the
// displacement's central differences over them (eval(s, t) at local
// weights). Not normalised.
template <class Eval>
Vector bumpedNormal(const Vector &nrm, const Vector &e1, const Vector &e2, const Eval &eval, float S, float T) {
  auto step = [&](const Vector &e) {
    Vector t = e - nrm * dot(e, nrm);
    const float tl = t.length();
    // Restores the edge length that the projection shortened. An edge parallel to the normal
    // leaves a zero vector, which must not be divided by its length.
    if (tl > 0.0f) t = t * (e.length() / tl);
    return t * 0.01f;
  };
  const Vector E1 = step(e1), E2 = step(e2);
  // Near an edge of the piece these samples fall slightly outside it, so eval has to accept
  // weights below 0 or above 1.
  const float d1p = eval(S + 0.01f, T), d1m = eval(S - 0.01f, T);
  const float d2p = eval(S, T + 0.01f), d2m = eval(S, T - 0.01f);
  // The two samples lie two steps apart, hence the factor 2. For an edge of length 1 the base is
  // 0.02, so a difference of 0.02 in displacement tilts the tangent by 45 degrees.
  const Vector T1 = E1 * 2.0f + nrm * (d1p - d1m);
  const Vector T2 = E2 * 2.0f + nrm * (d2p - d2m);
  return cross(T1, T2);
}

}  // namespace

// Finds the cell from the hit id, the position inside it from the hit weights, and then converts
// the result to weights of the mesh face through B.
Vector StaticDisplacedSubTriangle::hitFaceCoords(const RayRecord &rr) const {
  const int n = gridSize();
  int k = rr.hitId - microIdBase;
  // An id outside this piece's block falls back to cell 0, which keeps the corner lookup within
  // the grid.
  if (k < 0 || k >= n * n) k = 0;
  const Vector l = localWeights(n, k, rr.weights);
  return B[0] * l.x + B[1] * l.y + B[2] * l.z;
}

// Takes the mesh normal at the hit and tilts it by the slope of the displacement. The slope is
// evaluated anew from the function, so shading can show detail finer than the micro-triangles.
Vector StaticDisplacedSubTriangle::getShadingNormal(const RayRecord &rr) {
  const int n = gridSize();
  int k = rr.hitId - microIdBase;
  if (k < 0 || k >= n * n) k = 0;
  const Vector l = localWeights(n, k, rr.weights);
  const float S = l.y, T = l.z;
  const Vector fw = B[0] * l.x + B[1] * S + B[2] * T;
  Vector nrm = func->getNormal(rr.threadIndex, face, fw.y, fw.z);
  const float len = nrm.length();
  // A normal of almost zero length is left as it is, to avoid dividing by it.
  if (len > 1e-12f) nrm = nrm / len;
  return bumpedNormal(nrm, P[1] - P[0], P[2] - P[0],
                      [&](float s, float t) { return evalDisplacement(rr.threadIndex, s, t); }, S, T);
}

// ---------------------------------------------------------------------------
// Moving prisms, the edge table and the agreed edge counts

void growMovingPrism(const Vector A[3], const Vector NA[3], const Vector V[3], const Vector NV[3], float dmin,
                     float dmax, float t0, float t1, MovingBox &box) {
  box.addTimes(t0, t1);
  for (int k = 0; k < 3; ++k)
    for (float d : {dmin, dmax}) {
      // Corners move in straight lines, as start + velocity * time. `pos` therefore bounds the
      // places extrapolated to time 0, not those at t0, and `vel` bounds the velocities.
      box.pos.add(A[k] + NA[k] * d);
      box.vel.add(V[k] + NV[k] * d);
    }
}

void MeshEdgeTable::release() {
  geomFree(edges);
  geomFree(faceEdges);
  edges = nullptr;
  faceEdges = nullptr;
  numEdges = 0;
}

// Finds the edges shared between faces. faceEdges gives, for corner k of face f, the number of the
// edge from that corner to the next one. An earlier table is released first, so an empty mesh
// leaves the table empty.
void MeshEdgeTable::build(int numFaces, const int *faces, int numVertices) {
  release();
  if (numFaces <= 0 || !faces) return;
  faceEdges = geomAllocArray<int>(3L * numFaces);
  // At most three edges per face; chains per smaller vertex.
  Edge *all = geomAllocArray<Edge>(3L * numFaces);
  // Together with `head` this forms linked chains: head[v] is the newest edge whose smaller vertex
  // is v, and link[e] the next edge in the same chain, with -1 as the end.
  int *link = geomAllocArray<int>(3L * numFaces);
  int *head = geomAllocArray<int>(numVertices > 0 ? numVertices : 1);
  struct Free {
    void *a, *b, *c;
    ~Free() {
      geomFree(a);
      geomFree(b);
      geomFree(c);
    }
  } scratch{all, link, head};
  for (int v = 0; v < numVertices; ++v) head[v] = -1;
  int count = 0;
  // Faces are visited from last to first, so face[0] of a shared edge never has a lower index than
  // face[1].
  for (int f = numFaces - 1; f >= 0; --f) {
    const int *fv = faces + 3 * f;
    for (int k = 0; k < 3; ++k) {
      const int a = fv[k], b = fv[(k + 1) % 3], o = fv[(k + 2) % 3];
      // One vertex index out of range fails this test at each corner, so the whole face gets -1
      // for its edges and takes no part in the sharing.
      if (a < 0 || b < 0 || o < 0 || a >= numVertices || b >= numVertices || o >= numVertices) {
        faceEdges[3 * f + k] = -1;
        continue;
      }
      const int lo = a < b ? a : b, hi = a < b ? b : a;
      int e = head[lo];
      while (e >= 0) {
        const Edge &g = all[e];
        const int glo = g.v[0] < g.v[1] ? g.v[0] : g.v[1], ghi = g.v[0] < g.v[1] ? g.v[1] : g.v[0];
        // The direction of the edge does not matter: faces (0,1,2) and (2,1,3) share the pair 1
        // and 2. A record that already has two faces is passed over, so a third face on the same
        // pair starts a record of its own.
        if (glo == lo && ghi == hi && g.faces < 2) break;
        e = link[e];
      }
      if (e >= 0) {
        Edge &g = all[e];
        g.face[1] = f;
        g.corner[1] = k;
        g.opposite[1] = o;
        g.faces = 2;
      } else {
        e = count++;
        // The first face found fixes the direction of v; a second face only fills the slots with
        // index 1.
        all[e] = Edge{{a, b}, {f, -1}, {k, -1}, {o, -1}, 1};
        link[e] = head[lo];
        head[lo] = e;
      }
      faceEdges[3 * f + k] = e;
    }
  }
  edges = geomAllocArray<Edge>(count);
  for (int e = 0; e < count; ++e) edges[e] = all[e];
  numEdges = count;
}

// Raises each edge to the highest count found among its faces. A face with counts 4, 8 and 2 gets
// a faceMax of 8, and all its edges rise to 8. This is a single sweep: faceMax comes from the
// counts as passed in and is not updated when a neighbour raises an edge.
void agreeEdgeCounts(const MeshEdgeTable &table, int numFaces, int *counts, int *faceMax) {
  for (int f = 0; f < numFaces; ++f) {
    int m = 0;
    for (int k = 0; k < 3; ++k) {
      const int e = table.faceEdges[3 * f + k];
      if (e >= 0 && counts[e] > m) m = counts[e];
    }
    faceMax[f] = m;
  }
  for (int e = 0; e < table.numEdges; ++e)
    for (int side = 0; side < table.edges[e].faces; ++side) {
      const int f = table.edges[e].face[side];
      if (f >= 0 && faceMax[f] > counts[e]) counts[e] = faceMax[f];
    }
}

// ---------------------------------------------------------------------------
// MovingDisplacedTriangle

namespace {

// 1024 segments per side at most: the cell numbers and id blocks stay far
// inside 32 bits.
constexpr int kMaxMovingLevel = 10;

// A grid point of a moving triangle: the displaced points at t0 and t1 and
// the displacement at t0 (for the water level).
struct MovingGridPoint {
  Vector x0, x1;
  float d0;
};

}  // namespace

MovingDisplacedTriangle::~MovingDisplacedTriangle() { freeMicroTriangles(); }

int MovingDisplacedTriangle::freeMicroTriangles() { return freePoolList(microHead, microTail); }

// Describes the motion as lines in time and then samples the displacement range at both ends of
// the interval. Unlike the still version it covers a whole mesh face, so its local weights are
// also the face weights.
void MovingDisplacedTriangle::setup(MovingDisplacementFunc *f, const int counts[3], const Vector startP[3],
                                    const Vector startN[3], const Vector endP[3], const Vector endN[3], float ta,
                                    float tb, int threadIndex, GeometryGenerator *own, int id_, int faceIndex,
                                    StaticDisplacementFunc *abort) {
  owner = own;
  id = id_;
  microIdBase = -1;
  func = f;
  abortFunc = abort;
  face = faceIndex;
  t0 = ta;
  t1 = tb;
  const float dt = t1 - t0;
  for (int k = 0; k < 3; ++k) {
    // An interval without length gives zero velocity instead of a division by zero.
    V[k] = dt > 0.0f ? (endP[k] - startP[k]) / dt : Vector(0, 0, 0);
    NV[k] = dt > 0.0f ? (endN[k] - startN[k]) / dt : Vector(0, 0, 0);
    // Moves the start back to time 0. A corner at 2 when t0 = 1 and at 6 when t1 = 3 has velocity
    // 2 and base 0, and positionAt then yields 4 at time 2.
    A[k] = startP[k] - V[k] * t0;
    NA[k] = startN[k] - NV[k] * t0;
    const int L = edgeLevel(counts[k]);
    // The cap depends on the edge's own count alone, so two faces with the same count on a shared
    // edge still agree.
    levels[k] = static_cast<unsigned char>(L > kMaxMovingLevel ? kMaxMovingLevel : L);
  }
  float lo = 1e20f, hi = -1e20f;
  const int n = gridSize();
  for (int j = 0; j <= n; ++j) {
    // The abort source may be null, in which case sampling runs to the end.
    if (abortFunc && abortFunc->isAborted()) break;
    for (int i = 0; i <= n - j; ++i)
      for (float tau : {t0, t1}) {
        const float d = sampleGrid(threadIndex, i, j, n, tau);
        if (d < lo) lo = d;
        if (d > hi) hi = d;
      }
  }
  finishRange(lo, hi, levels, dmin, dmax);
}

int MovingDisplacedTriangle::gridSize() const {
  int L = levels[0] > levels[1] ? levels[0] : levels[1];
  if (levels[2] > L) L = levels[2];
  return 1 << L;
}

Vector MovingDisplacedTriangle::positionAt(const Vector &w, float tau) const {
  return (A[0] + V[0] * tau) * w.x + (A[1] + V[1] * tau) * w.y + (A[2] + V[2] * tau) * w.z;
}

Vector MovingDisplacedTriangle::normalAt(const Vector &w, float tau) const {
  return (NA[0] + NV[0] * tau) * w.x + (NA[1] + NV[1] * tau) * w.y + (NA[2] + NV[2] * tau) * w.z;
}

float MovingDisplacedTriangle::evalDisplacement(int threadIndex, float s, float t, float tau) const {
  const Vector p = positionAt(Vector(1.0f - s - t, s, t), tau);
  return func->getDisplacement(threadIndex, face, s, t, &p, tau).z;
}

float MovingDisplacedTriangle::sampleGrid(int threadIndex, int i, int j, int n, float tau) const {
  return sampleMatchedGrid(levels, i, j, n,
                           [&](float s, float t) { return evalDisplacement(threadIndex, s, t, tau); });
}

void MovingDisplacedTriangle::getBounds(MovingBox &box) {
  box.init();
  // A triangle whose presampling was aborted before any sample bounds nothing.
  if (dmin > dmax) return;
  growMovingPrism(A, NA, V, NV, dmin, dmax, t0, t1, box);
  // Grid points are weighted sums of the corners: leave room for their
  // rounding in both boxes.
  padForRounding(box.pos);
  padForRounding(box.vel);
}

// Splits either by position or by velocity. The low two bits of `dimension` select the axis and
// the rest the part, so 2 is the z position and 5 the y velocity.
void MovingDisplacedTriangle::splitBounds(int dimension, float position, MovingBox &lower, MovingBox &upper) {
  lower.init();
  upper.init();
  if (dmin > dmax) return;
  const int axis = dimension & 3, part = dimension >> 2;
  Vector base[6], vel[6];
  for (int k = 0; k < 3; ++k) {
    base[k] = A[k] + NA[k] * dmin;
    vel[k] = V[k] + NV[k] * dmin;
    base[k + 3] = A[k] + NA[k] * dmax;
    vel[k + 3] = V[k] + NV[k] * dmax;
  }
  auto grow = [&](MovingBox &b, const Vector &p, const Vector &v) {
    b.addTimes(t0, t1);
    b.pos.add(p);
    b.vel.add(v);
  };
  float d[6];
  for (int k = 0; k < 6; ++k) {
    // Corners are sorted by the chosen coordinate alone, but a box always receives both the
    // position and the velocity of a corner.
    d[k] = (part ? vel[k] : base[k])[axis] - position;
    if (d[k] <= 0.0f) grow(lower, base[k], vel[k]);
    if (d[k] >= 0.0f) grow(upper, base[k], vel[k]);
  }
  static const int edges[9][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}};
  for (const auto &e : edges) {
    const float da = d[e[0]], db = d[e[1]];
    if (da * db < 0.0f) {
      // Position and velocity are interpolated with the same factor, so the new point is a
      // consistent moving point on the edge.
      const float u = -da / (db - da);
      const Vector p = base[e[0]] + (base[e[1]] - base[e[0]]) * u;
      const Vector v = vel[e[0]] + (vel[e[1]] - vel[e[0]]) * u;
      grow(lower, p, v);
      grow(upper, p, v);
    }
  }
  StaticBox &lo = part ? lower.vel : lower.pos;
  StaticBox &hi = part ? upper.vel : upper.pos;
  // Writing the plane into an empty box would disturb its empty state, so only filled boxes are
  // trimmed.
  if (!lo.isEmpty()) lo.pmax[axis] = position;
  if (!hi.isEmpty()) hi.pmin[axis] = position;
}

// Builds the moving micro-triangles strip by strip and inserts them once the grid is complete.
int MovingDisplacedTriangle::expand(Raycaster *rc, int threadIndex) {
  if (dmin > dmax) return 0;
  const float water = func->getWaterLevel(threadIndex);
  const int n = gridSize();
  if (microIdBase == -1) microIdBase = rc->reserveIds(n * n);
  // Only two rows are held at a time. A side can have 1024 segments, so the full grid would be far
  // larger than the fixed arrays of the still version.
  MovingGridPoint *rows = geomAllocArray<MovingGridPoint>(2L * (n + 1));
  struct Free {
    void *p;
    ~Free() { geomFree(p); }
  } freeRows{rows};
  MovingGridPoint *prev = rows, *cur = rows + n + 1;
  auto sampleRow = [&](int j, MovingGridPoint *row) {
    for (int i = 0; i <= n - j; ++i) {
      const float s = float(i) / float(n), t = float(j) / float(n);
      const Vector w(1.0f - s - t, s, t);
      MovingGridPoint &g = row[i];
      g.d0 = sampleGrid(threadIndex, i, j, n, t0);
      const float d1 = sampleGrid(threadIndex, i, j, n, t1);
      // The exact displaced points at both ends of the interval.
      g.x0 = positionAt(w, t0) + normalAt(w, t0) * g.d0;
      g.x1 = positionAt(w, t1) + normalAt(w, t1) * d1;
    }
  };
  auto emit = [&](int k, const MovingGridPoint &a, const MovingGridPoint &b, const MovingGridPoint &c) {
    // Only the displacement at t0 decides about clipping, so a triangle is kept or dropped for the
    // whole interval.
    if (a.d0 < water && b.d0 < water && c.d0 < water) return;
    auto *m = poolNew<LinkedMovingTriangle>(movingTrianglePool);
    const Vector start[3] = {a.x0, b.x0, c.x0}, end[3] = {a.x1, b.x1, c.x1};
    m->init(start, end, t0, t1);
    m->owner = this;
    m->id = microIdBase + k;
    m->next = microHead;
    microHead = m;
    if (!microTail) microTail = m;
  };
  try {
    sampleRow(0, prev);
    // The lower row of one strip is the upper row of the next, so each row is sampled once and the
    // two buffers trade places.
    for (int r = 0; r < n; ++r) {
      sampleRow(r + 1, cur);
      for (int i = 0; i < n - r; ++i) emit(microCellNumber(n, r, i, false), prev[i], prev[i + 1], cur[i]);
      for (int i = 1; i < n - r; ++i) emit(microCellNumber(n, r, i, true), cur[i], cur[i - 1], prev[i]);
      MovingGridPoint *swap = prev;
      prev = cur;
      cur = swap;
    }
  } catch (...) {
    freeMicroTriangles();
    throw;
  }
  for (LinkedMovingTriangle *t = microHead; t; t = t->next) rc->insertPrimitive(threadIndex, t, this, t->id);
  // Counts the full grid, including cells dropped below water. collapse returns the same figure,
  // so the two amounts cancel out.
  return n * n * int(sizeof(LinkedMovingTriangle));
}

int MovingDisplacedTriangle::collapse(Raycaster *rc, int threadIndex) {
  for (LinkedMovingTriangle *t = microHead; t; t = t->next) rc->removePrimitive(threadIndex, t);
  // The grid size survives this call, because it comes from the levels and not from the freed
  // list.
  freeMicroTriangles();
  // An expansion without a range (aborted presampling) made nothing.
  if (dmin > dmax) return 0;
  const int n = gridSize();
  return n * n * int(sizeof(LinkedMovingTriangle));
}

Vector MovingDisplacedTriangle::getFaceNormal(const RayRecord &rr) {
  return rr.hitPrimitive ? rr.hitPrimitive->getFaceNormal(rr) : Vector(0, 0, 0);
}

// No conversion through corner weights is needed here, as the triangle is a whole mesh face.
Vector MovingDisplacedTriangle::hitFaceCoords(const RayRecord &rr) const {
  const int n = gridSize();
  int k = rr.hitId - microIdBase;
  if (k < 0 || k >= n * n) k = 0;
  return localWeights(n, k, rr.weights);
}

Vector MovingDisplacedTriangle::getShadingNormal(const RayRecord &rr) {
  const Vector l = hitFaceCoords(rr);
  const float S = l.y, T = l.z, tau = rr.time;
  // Both the normal and the displacement slope are evaluated at the time of the ray.
  Vector nrm = func->getNormal(rr.threadIndex, face, S, T, tau);
  const float len = nrm.length();
  if (len > 1e-12f) nrm = nrm / len;
  return bumpedNormal(nrm, A[1] - A[0], A[2] - A[0], [&](float s, float t) {
    return evalDisplacement(rr.threadIndex, s, t, tau);
  }, S, T);
}

}  // namespace LmUtils
