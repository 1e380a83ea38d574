// Displaced triangles, their pieces and the micro-triangle grid.
#include "geometry/displacedtriangles.h"

#include <cmath>

namespace LmUtils {

namespace {

constexpr size_t kPieceBytes = sizeof(StaticDisplacedSubTriangle) > sizeof(StaticDisplacedTriangle)
                                   ? sizeof(StaticDisplacedSubTriangle)
                                   : sizeof(StaticDisplacedTriangle);

// Cutting deeper than this is no longer halving a real edge (non-finite or
// degenerate corners keep asking for the cap): the region is taken as it is.
constexpr int kMaxCutDepth = 48;

// The largest grid: 16 segments per side, 153 points.
constexpr int kMaxGridPoints = (kMaxSubTriangleSegments + 1) * (kMaxSubTriangleSegments + 2) / 2;

inline int gridIndex(int n, int i, int j) { return j * (n + 1) - j * (j - 1) / 2 + i; }

class CountTrisCb : public DisplacementSubdivCallback {
 public:
  explicit CountTrisCb(StaticDisplacementFunc *f) : func(f) {}
  void emit(int, int, int, const Vector &, const Vector &, const Vector &, int) override { ++count; }
  int edgeSubdivisions(const Vector &p, const Vector &q) override { return func->getEdgeSubdivs(p, q); }
  StaticDisplacementFunc *func;
  int count = 0;
};

class EmitTrisCb : public DisplacementSubdivCallback {
 public:
  EmitTrisCb(StaticDisplacedTriangle *t, int thread) : tri(t), threadIndex(thread) {}
  void emit(int c01, int c12, int c20, const Vector &C0, const Vector &C1, const Vector &C2, int final) override {
    const Vector C[3] = {C0, C1, C2};
    Vector P[3], N[3], B[3];
    for (int k = 0; k < 3; ++k) {
      B[k] = tri->faceCoords(C[k]);
      P[k] = tri->meshTriangle->worldAt(B[k]);
      N[k] = tri->meshTriangle->normalAt(B[k]);
    }
    const int id = tri->childIdBase + running++;
    if (final) {
      auto *sub = poolNew<StaticDisplacedSubTriangle>(displacedSubTrianglePool);
      sub->next = tri->subHead;
      tri->subHead = sub;
      if (!tri->subTail) tri->subTail = sub;
      const int counts[3] = {c01, c12, c20};
      sub->setup(tri->func, counts, P, N, B, threadIndex, tri, id);
    } else {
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

}  // namespace

FixedSizePool displacedSubTrianglePool(unsigned(kPieceBytes), true);
FixedSizePool displacedPiecePool(unsigned(kPieceBytes), true);

StaticDisplacedTriangle *newTriangleArray(int n) {
  auto *a = static_cast<StaticDisplacedTriangle *>(geomAlloc(size_t(n) * sizeof(StaticDisplacedTriangle)));
  for (int i = 0; i < n; ++i) new (&a[i]) StaticDisplacedTriangle();
  return a;
}

void deleteTriangleArray(StaticDisplacedTriangle *a, int n) {
  if (!a) return;
  for (int i = 0; i < n; ++i) a[i].~StaticDisplacedTriangle();
  geomFree(a);
}

void microCellCorners(int n, int k, int corners[3][2]) {
  const int q = k / n, c = k % n;
  if (c < n - q) {
    const int r = q, i = c;
    corners[0][0] = i, corners[0][1] = r;
    corners[1][0] = i + 1, corners[1][1] = r;
    corners[2][0] = i, corners[2][1] = r + 1;
  } else {
    const int r = n - 1 - q, i = c - r;
    corners[0][0] = i, corners[0][1] = r + 1;
    corners[1][0] = i - 1, corners[1][1] = r + 1;
    corners[2][0] = i, corners[2][1] = r;
  }
}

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
    if (d[k] <= 0.0f) lower.add(Q[k]);
    if (d[k] >= 0.0f) upper.add(Q[k]);
  }
  static const int edges[9][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}};
  for (const auto &e : edges) {
    const float da = d[e[0]], db = d[e[1]];
    if (da * db < 0.0f) {
      const Vector x = Q[e[0]] + (Q[e[1]] - Q[e[0]]) * (-da / (db - da));
      lower.add(x);
      upper.add(x);
    }
  }
  lower.pmax[axis] = position;
  upper.pmin[axis] = position;
}

// ---------------------------------------------------------------------------
// StaticDisplacedTriangle

void StaticDisplacedTriangle::setupTop(StaticDisplacementFunc *f, const Vector Ps[3], const Vector Ns[3],
                                       GeometryGenerator *own, int id_) {
  owner = own;
  id = id_;
  childIdBase = -1;
  for (int k = 0; k < 3; ++k) {
    P[k] = Ps[k];
    N[k] = Ns[k];
  }
  B[0] = Vector(1, 0, 0);
  B[1] = Vector(0, 1, 0);
  B[2] = Vector(0, 0, 1);
  func = f;
  meshTriangle = this;
}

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

Vector StaticDisplacedTriangle::normalAt(const Vector &w) const { return N[0] * w.x + N[1] * w.y + N[2] * w.z; }

int StaticDisplacedTriangle::faceIndex() const {
  const StaticDisplacedTriangle *m = meshTriangle ? meshTriangle : this;
  return m->owner ? m->owner->getLocalIndex(const_cast<StaticDisplacedTriangle *>(m)) : -1;
}

void StaticDisplacedTriangle::getBounds(StaticBox &box) {
  prismBounds(P, N, func->getMinDisplacement(), func->getMaxDisplacement(), box);
}

void StaticDisplacedTriangle::splitBounds(int dimension, float position, StaticBox &lower, StaticBox &upper) {
  prismSplitBounds(P, N, func->getMinDisplacement(), func->getMaxDisplacement(), dimension, position, lower, upper);
}

void StaticDisplacedTriangle::subdivide(DisplacementSubdivCallback &cb) {
  subdivideRegion(cb, Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), 0);
}

void StaticDisplacedTriangle::subdivideRegion(DisplacementSubdivCallback &cb, const Vector &C0, const Vector &C1,
                                              const Vector &C2, int depth) {
  const Vector W0 = meshTriangle->worldAt(faceCoords(C0));
  const Vector W1 = meshTriangle->worldAt(faceCoords(C1));
  const Vector W2 = meshTriangle->worldAt(faceCoords(C2));
  const float e0 = (W1 - W0).length(), e1 = (W2 - W1).length(), e2 = (W0 - W2).length();
  const int s01 = cb.edgeSubdivisions(W0, W1), s12 = cb.edgeSubdivisions(W1, W2), s20 = cb.edgeSubdivisions(W2, W0);
  int longest;
  if (e1 > e0)
    longest = e2 > e1 ? 2 : 1;
  else
    longest = e2 > e0 ? 2 : 0;
  int m = s01 > s12 ? s01 : s12;
  if (s20 > m) m = s20;
  if (m <= kMaxSubTriangleSegments || depth >= kMaxCutDepth) {
    auto cap = [](int c) { return c > kMaxSubTriangleSegments ? kMaxSubTriangleSegments : c; };
    cb.emit(cap(s01), cap(s12), cap(s20), C0, C1, C2, 1);
    return;
  }
  if (depth >= 6 && m >= 512) {
    cb.emit(s01, s12, s20, C0, C1, C2, 0);
    return;
  }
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

int StaticDisplacedTriangle::expand(Raycaster *rc, int threadIndex) {
  if (childIdBase == -1) {
    CountTrisCb count(func);
    subdivide(count);
    childIdBase = rc->reserveIds(count.count);
  }
  EmitTrisCb emitter(this, threadIndex);
  try {
    subdivide(emitter);
  } catch (...) {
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

int StaticDisplacedSubTriangle::freeMicroTriangles() {
  int count = 0;
  while (StaticTriangle *t = microHead) {
    microHead = t->next;
    poolDelete(t);
    ++count;
  }
  microTail = nullptr;
  return count;
}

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
  if (!(hi - lo >= 1e-6f)) levels[0] = levels[1] = levels[2] = 0;
  dmin = lo - (std::fabs(lo) + 1.0f) * 1e-5f;
  dmax = hi + (std::fabs(hi) + 1.0f) * 1e-5f;
}

int StaticDisplacedSubTriangle::gridSize() const {
  int L = levels[0] > levels[1] ? levels[0] : levels[1];
  if (levels[2] > L) L = levels[2];
  return 1 << L;
}

float StaticDisplacedSubTriangle::evalDisplacement(int threadIndex, float s, float t) const {
  const Vector fw = faceCoordsAt(s, t);
  const Vector p = meshTriangle->worldAt(fw);
  return func->getDisplacement(threadIndex, face, fw.y, fw.z, &p).z;
}

float StaticDisplacedSubTriangle::sampleGrid(int threadIndex, int i, int j, int n) const {
  const float s = float(i) / float(n), t = float(j) / float(n);
  auto mix = [](float a, float c, float f) { return a * (1.0f - f) + c * f; };
  if (j == 0) {
    const int h = 1 << levels[0];
    if (n == h || i * h / n == h) return evalDisplacement(threadIndex, s, t);
    const int k = i * h / n;
    const float A = evalDisplacement(threadIndex, float(k) / float(h), 0.0f);
    const float C = evalDisplacement(threadIndex, float(k + 1) / float(h), 0.0f);
    return mix(A, C, s * float(h) - float(k));
  }
  if (i != 0 && i + j == n) {
    const int h = 1 << levels[1];
    if (n == h) return evalDisplacement(threadIndex, s, t);
    const int k = i * h / n;
    const float a = float(k) / float(h), c = float(k + 1) / float(h);
    const float A = evalDisplacement(threadIndex, a, 1.0f - a);
    const float C = evalDisplacement(threadIndex, c, 1.0f - c);
    return mix(A, C, s * float(h) - float(k));
  }
  if (i == 0) {
    const int h = 1 << levels[2];
    if (n == h || j * h / n == h) return evalDisplacement(threadIndex, s, t);
    const int k = j * h / n;
    const float A = evalDisplacement(threadIndex, 0.0f, float(k) / float(h));
    const float C = evalDisplacement(threadIndex, 0.0f, float(k + 1) / float(h));
    return mix(A, C, t * float(h) - float(k));
  }
  return evalDisplacement(threadIndex, s, t);
}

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
  if (box.isEmpty()) return;
  // Grid vertices are computed from the mesh face, not from these corners:
  // leave room for their rounding.
  for (int a = 0; a < 3; ++a) {
    const float m = std::fabs(box.pmin[a]) > std::fabs(box.pmax[a]) ? std::fabs(box.pmin[a]) : std::fabs(box.pmax[a]);
    const float pad = (m + 1.0f) * 1e-6f;
    box.pmin[a] -= pad;
    box.pmax[a] += pad;
  }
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
  if (*d[0] < water && *d[1] < water && *d[2] < water) return;
  auto *t = poolNew<StaticTriangle>(staticTrianglePool, this, microIdBase + k, *v[0], *v[1], *v[2]);
  t->next = microHead;
  microHead = t;
  if (!microTail) microTail = t;
}

int StaticDisplacedSubTriangle::expand(Raycaster *rc, int threadIndex) {
  if (func->isAborted()) return 0;
  const float water = func->getWaterLevel(0);
  const int n = gridSize();
  if (microIdBase == -1) microIdBase = rc->reserveIds(n * n);
  Vector verts[kMaxGridPoints];
  float ds[kMaxGridPoints];
  int rows = 0;  // grid rows sampled
  try {
    for (int j = 0; j <= n; ++j) {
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
    r = r + Vector(1.0f - s - t, s, t) * w[m];
  }
  return r;
}

}  // namespace

Vector StaticDisplacedSubTriangle::hitFaceCoords(const RayRecord &rr) const {
  const int n = gridSize();
  int k = rr.hitId - microIdBase;
  if (k < 0 || k >= n * n) k = 0;
  const Vector l = localWeights(n, k, rr.weights);
  return B[0] * l.x + B[1] * l.y + B[2] * l.z;
}

Vector StaticDisplacedSubTriangle::getShadingNormal(const RayRecord &rr) {
  const int n = gridSize();
  int k = rr.hitId - microIdBase;
  if (k < 0 || k >= n * n) k = 0;
  const Vector l = localWeights(n, k, rr.weights);
  const float S = l.y, T = l.z;
  const Vector fw = B[0] * l.x + B[1] * S + B[2] * T;
  Vector nrm = func->getNormal(rr.threadIndex, face, fw.y, fw.z);
  const float len = nrm.length();
  if (len > 1e-12f) nrm = nrm / len;
  auto step = [&](const Vector &e) {
    Vector t = e - nrm * dot(e, nrm);
    const float tl = t.length();
    if (tl > 0.0f) t = t * (e.length() / tl);
    return t * 0.01f;
  };
  const Vector E1 = step(P[1] - P[0]), E2 = step(P[2] - P[0]);
  const float d1p = evalDisplacement(rr.threadIndex, S + 0.01f, T);
  const float d1m = evalDisplacement(rr.threadIndex, S - 0.01f, T);
  const float d2p = evalDisplacement(rr.threadIndex, S, T + 0.01f);
  const float d2m = evalDisplacement(rr.threadIndex, S, T - 0.01f);
  const Vector T1 = E1 * 2.0f + nrm * (d1p - d1m);
  const Vector T2 = E2 * 2.0f + nrm * (d2p - d2m);
  return cross(T1, T2);
}

}  // namespace LmUtils
