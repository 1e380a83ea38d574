// The subdivision engine: refinement, limit positions and normals, the
// children of a patch and the walk over one face.
//
// Sums of ring points are accumulated in double and rounded once: the same
// vertex is reached through differently rotated rings from the faces around
// it, and rounding once keeps the shared points of neighbouring faces equal.
// Edge points are formed from commutative pairs ((v + p) and (a + b)) for the
// same reason, so both faces of an edge compute it bit for bit alike.
#include "geometry/subdivision.h"

#include <algorithm>
#include <cmath>

#include "geometry/alloc.h"
#include "geometry/smoothedmeshdata.h"

namespace LmUtils {

namespace {

const double kPi = 3.14159265358979323846;

// Per neighbour count n: Loop's weight alpha and the limit weight chi of a
// closed ring, the angular weights of its tangents, and the across-tangent
// weights of an open ring (theta = pi / (n - 1)). Built at load for the
// usual counts; larger rings compute theirs as they go.
constexpr int kTabled = 32;

struct ClosedWeights {
  double alpha, chi;
  double cosw[kTabled], sinw[kTabled];
};
struct OpenWeights {
  double sinTheta, cosTheta;
  double sinm[kTabled];  // sin(m theta), m = 0 .. n - 1
};

double loopAlpha(int n) {
  const double t = 3.0 + 2.0 * std::cos(2.0 * kPi / n);
  return (40.0 - t * t) / 64.0;
}
double loopChi(double alpha) { return 8.0 * alpha / (8.0 * alpha + 3.0); }

struct WeightTables {
  ClosedWeights closed[kTabled + 1];
  OpenWeights open[kTabled + 1];
  WeightTables() {
    for (int n = 1; n <= kTabled; ++n) {
      ClosedWeights &c = closed[n];
      c.alpha = loopAlpha(n);
      c.chi = loopChi(c.alpha);
      for (int j = 0; j < n; ++j) {
        c.cosw[j] = std::cos(2.0 * kPi * j / n);
        c.sinw[j] = std::sin(2.0 * kPi * j / n);
      }
      OpenWeights &o = open[n];
      const double theta = n > 1 ? kPi / (n - 1) : 0.0;
      o.sinTheta = std::sin(theta);
      o.cosTheta = std::cos(theta);
      for (int m = 0; m < n; ++m) o.sinm[m] = std::sin(m * theta);
    }
  }
};
const WeightTables gWeights;

// Six doubles: a point's start and end positions; `width` is 3 when only
// the start half is computed (a still face), else 6.
struct D6 {
  double a[6] = {0, 0, 0, 0, 0, 0};
  int width;
  explicit D6(bool still) : width(still ? 3 : 6) {}
  void add(const RingVertex &r, double w = 1.0) {
    for (int k = 0; k < width; ++k) a[k] += w * r.p[k];
  }
  void addPair(const RingVertex &x, const RingVertex &y, double w) {
    for (int k = 0; k < width; ++k) a[k] += w * (double(x.p[k]) + double(y.p[k]));
  }
  void store(float out[6]) const {
    for (int k = 0; k < width; ++k) out[k] = float(a[k]);
    for (int k = width; k < 6; ++k) out[k] = out[k - 3];
  }
};

inline int wrap(int j, int n) { return ((j % n) + n) % n; }

// Normal (start and end halves) from two tangents; scaled to unit length
// when longer than `minLength`, else left as it is.
void crossNormal(const D6 &ta, const D6 &tb, double minLength, float out[6]) {
  for (int h = 0; h < ta.width; h += 3) {
    const double *u = ta.a + h, *v = tb.a + h;
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double s = len > minLength && std::isfinite(len) ? 1.0 / len : 1.0;
    for (int k = 0; k < 3; ++k) out[h + k] = float(n[k] * s);
  }
  for (int k = ta.width; k < 6; ++k) out[k] = out[k - 3];
}

void copy6(const float in[6], float out[6]) { std::copy(in, in + 6, out); }
void mid6(const float a[6], const float b[6], float out[6]) {
  for (int k = 0; k < 6; ++k) out[k] = (a[k] + b[k]) * 0.5f;
}
void mid3(const float a[3], const float b[3], float out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = (a[k] + b[k]) * 0.5f;
}

}  // namespace

TriSubdivMesh::TriSubdivMesh() {
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) cornerParams[c][k] = c == k ? 1.0f : 0.0f;
}

void TriSubdivMesh::limitPosition(int c, float out[6]) const {
  const RingVertex *r = ring[c];
  const int n = neighbourCount[c], l = boundaryIndex[c];
  D6 s(still);
  if (l >= 0) {
    s.add(r[n], 4.0 / 6.0);
    s.addPair(r[l - 1], r[l], 1.0 / 6.0);
  } else {
    const double chi = n <= kTabled ? gWeights.closed[n].chi : loopChi(loopAlpha(n));
    D6 sum(still);
    for (int j = 0; j < n; ++j) sum.add(r[j]);
    for (int k = 0; k < s.width; ++k) s.a[k] = (1.0 - chi) * r[n].p[k] + chi / n * sum.a[k];
  }
  s.store(out);
}

void TriSubdivMesh::limitNormal(int c, float out[6]) const {
  const RingVertex *r = ring[c];
  const int n = neighbourCount[c], l = boundaryIndex[c];
  D6 ta(still), tb(still);
  if (l < 0) {
    const bool tabled = n <= kTabled;
    for (int j = 0; j < n; ++j) {
      const double cw = tabled ? gWeights.closed[n].cosw[j] : std::cos(2.0 * kPi * j / n);
      const double sw = tabled ? gWeights.closed[n].sinw[j] : std::sin(2.0 * kPi * j / n);
      ta.add(r[j], cw);
      tb.add(r[j], sw);
    }
    // Like an open ring's, a normal of no length (a ring without a tangent
    // plane) is left as it is rather than divided by zero.
    crossNormal(ta, tb, 1e-12, out);
    return;
  }
  ta.add(r[l]);
  ta.add(r[l - 1], -1.0);
  if (n == 2) {
    tb.addPair(r[0], r[1], 1.0);
    tb.add(r[n], -2.0);
  } else if (n == 3) {
    tb.add(r[wrap(l + 1, 3)]);
    tb.add(r[n], -1.0);
  } else {
    // The interior neighbours q_1 .. q_(n-2) in angular order from the
    // boundary neighbour l to the boundary neighbour l - 1.
    const bool tabled = n <= kTabled;
    const double theta = kPi / (n - 1);
    const double sinTheta = tabled ? gWeights.open[n].sinTheta : std::sin(theta);
    const double cosTheta = tabled ? gWeights.open[n].cosTheta : std::cos(theta);
    D6 q(still);
    for (int m = 1; m <= n - 2; ++m)
      q.add(r[wrap(l + m, n)], tabled ? gWeights.open[n].sinm[m] : std::sin(m * theta));
    D6 b(still);
    b.addPair(r[l - 1], r[l], sinTheta);
    for (int k = 0; k < tb.width; ++k) tb.a[k] = -(b.a[k] + (2.0 * cosTheta - 2.0) * q.a[k]);
  }
  crossNormal(ta, tb, 1e-12, out);
}

void TriSubdivMesh::updateCorners() {
  for (int c = 0; c < 3; ++c) {
    if (cornerInterpolated[c]) continue;
    float *pos = cornerPosition[c];
    float *nrm = cornerNormal[c];
    limitNormal(c, nrm);
    limitPosition(c, pos);
    float amount = 0.0f;
    callback->displaceVertices(1, &cornerPosition[c], &cornerNormal[c], &cornerParams[c], &amount);
    for (int k = 0; k < 6; ++k) pos[k] += amount * nrm[k];
  }
}

void TriSubdivMesh::refine(TriSubdivMesh &out) const {
  out.depth = depth;
  out.still = still;
  out.bindCorners(ringStorage, depth + kRefinedRowOffset);
  for (int c = 0; c < 3; ++c) {
    const RingVertex *r = ring[c];
    RingVertex *o = out.ring[c];
    const int n = neighbourCount[c], l = boundaryIndex[c];
    out.neighbourCount[c] = n;
    out.boundaryIndex[c] = l;
    D6 v(still);
    if (l >= 0) {
      v.add(r[n], 6.0 / 8.0);
      v.addPair(r[l - 1], r[l], 1.0 / 8.0);
    } else {
      const double alpha = n <= kTabled ? gWeights.closed[n].alpha : loopAlpha(n);
      D6 sum(still);
      for (int j = 0; j < n; ++j) sum.add(r[j]);
      for (int k = 0; k < v.width; ++k) v.a[k] = (1.0 - alpha) * r[n].p[k] + alpha / n * sum.a[k];
    }
    for (int j = 0; j < n; ++j) {
      D6 e(still);
      if (l >= 0 && (j == l - 1 || j == l)) {
        e.addPair(r[n], r[j], 0.5);
      } else {
        e.addPair(r[n], r[j], 3.0 / 8.0);
        e.addPair(r[wrap(j - 1, n)], r[wrap(j + 1, n)], 1.0 / 8.0);
      }
      e.store(o[j].p);
    }
    v.store(o[n].p);
  }
}

namespace {

// Where a new edge point's ring starts (see extractChild).
enum class RingStart { Centre, CornerFirst, CornerSecond };

// The ring of the new point E = e(V, W) on the parent edge between corners
// V and W (W in entry 0 of V's ring), from the refined rings; E itself last.
void edgePointRing(const TriSubdivMesh &refined, int V, int W, RingStart start, RingVertex *out, int &count,
                   int &boundary) {
  const RingVertex *rv = refined.ring[V], *rw = refined.ring[W];
  const int nv = refined.neighbourCount[V], nw = refined.neighbourCount[W];
  const bool open = start == RingStart::CornerFirst ? refined.boundaryIndex[W] == nw - 1
                                                    : refined.boundaryIndex[V] == 1;
  // The cyclic order around E, in the turning sense of the rings: e(W, X),
  // W', the points towards the far vertex from W and from V, V', e(V, X).
  const RingVertex *cyc[6] = {&rw[0], &rw[nw], &rw[nw - 2], &rv[1], &rv[nv], &rv[nv - 1]};
  int order[6];
  if (open) {
    // Nothing lies between W' and V': the far points drop out.
    static const int kOpen[3][4] = {{0, 1, 4, 5}, {1, 4, 5, 0}, {5, 0, 1, 4}};
    static const int kOpenIndex[3] = {2, 1, 3};
    const int s = int(start);
    std::copy(kOpen[s], kOpen[s] + 4, order);
    count = 4;
    boundary = kOpenIndex[s];
  } else {
    static const int kClosed[3][6] = {{0, 1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 0}, {5, 0, 1, 2, 3, 4}};
    std::copy(kClosed[int(start)], kClosed[int(start)] + 6, order);
    count = 6;
    boundary = -1;
  }
  for (int j = 0; j < count; ++j) out[j] = *cyc[order[j]];
  out[count] = rv[0];
}

}  // namespace

void TriSubdivMesh::extractChild(const TriSubdivMesh &refined, int i, TriSubdivMesh &child) const {
  child.depth = depth + 1;
  child.callback = callback;
  child.still = still;
  child.bindCorners(ringStorage, depth + 1);
  const int top = std::max({edgeLevel[0], edgeLevel[1], edgeLevel[2]});

  // A new point on parent edge k (corner k to corner k + 1): interpolated
  // between the parent's final corners once that edge has stopped.
  auto newPoint = [&](int c, int V, int W, int k, RingStart start) {
    edgePointRing(refined, V, W, start, child.ring[c], child.neighbourCount[c], child.boundaryIndex[c]);
    const bool stopped = depth >= edgeLevel[k];
    child.cornerInterpolated[c] = stopped ? 1 : 0;
    if (stopped) {
      mid6(cornerPosition[k], cornerPosition[(k + 1) % 3], child.cornerPosition[c]);
      mid6(cornerNormal[k], cornerNormal[(k + 1) % 3], child.cornerNormal[c]);
    }
  };

  if (i == 3) {
    for (int j = 0; j < 3; ++j) {
      const int w = (j + 2) % 3;
      newPoint(j, j, w, w, RingStart::Centre);
      child.edgeLevel[j] = top;
      mid3(cornerParams[j], cornerParams[w], child.cornerParams[j]);
    }
    return;
  }
  const int next = (i + 1) % 3, prev = (i + 2) % 3;
  newPoint(0, next, i, i, RingStart::CornerFirst);
  newPoint(1, i, prev, prev, RingStart::CornerSecond);
  // The old corner keeps its refined ring, its flag and, when interpolated,
  // its final position and normal.
  const int n = refined.neighbourCount[i];
  std::copy(refined.ring[i], refined.ring[i] + n + 1, child.ring[2]);
  child.neighbourCount[2] = n;
  child.boundaryIndex[2] = refined.boundaryIndex[i];
  child.cornerInterpolated[2] = cornerInterpolated[i];
  if (cornerInterpolated[i]) {
    copy6(cornerPosition[i], child.cornerPosition[2]);
    copy6(cornerNormal[i], child.cornerNormal[2]);
  }
  child.edgeLevel[0] = top;
  child.edgeLevel[1] = edgeLevel[prev];
  child.edgeLevel[2] = edgeLevel[i];
  mid3(cornerParams[i], cornerParams[next], child.cornerParams[0]);
  mid3(cornerParams[i], cornerParams[prev], child.cornerParams[1]);
  std::copy(cornerParams[i], cornerParams[i] + 3, child.cornerParams[2]);
}

void TriSubdivMesh::subdivideAll(int levels, int id) { visit(levels, id, true); }

void TriSubdivMesh::subdividePath(int levels, int id) { visit(levels, id, false); }

void TriSubdivMesh::visit(int levels, int id, bool all) {
  updateCorners();
  if (levels <= 0) {
    callback->drawTriangle(cornerPosition, cornerNormal, cornerParams, id);
    return;
  }
  TriSubdivMesh refined;
  refine(refined);
  TriSubdivMesh child;
  if (!all) {
    extractChild(refined, pathDigit(id, levels - 1), child);
    child.subdividePath(levels - 1, id);
    return;
  }
  for (int i = 0; i < 4; ++i) {
    extractChild(refined, i, child);
    child.subdivideAll(levels - 1, withPathDigit(id, levels - 1, i));
  }
}

void childParamsTri(const float parent[3][3], int i, float out[3][3]) {
  float p[3][3];
  std::copy(&parent[0][0], &parent[0][0] + 9, &p[0][0]);
  if (i == 3) {
    mid3(p[0], p[2], out[0]);
    mid3(p[0], p[1], out[1]);
    mid3(p[1], p[2], out[2]);
    return;
  }
  mid3(p[i], p[(i + 1) % 3], out[0]);
  mid3(p[i], p[(i + 2) % 3], out[1]);
  std::copy(p[i], p[i] + 3, out[2]);
}

void leafCornerParamsTri(int levels, int leafId, float out[3][3]) {
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) out[c][k] = c == k ? 1.0f : 0.0f;
  const int top = std::min(std::max(levels, 0), kMaxSubdivLevel);
  for (int L = top; L >= 1; --L) childParamsTri(out, pathDigit(leafId, L - 1), out);
}

namespace {

// Ring records kept on the stack of a walk; a face with longer rings (or
// more of them, at deep levels) takes its storage from the heap.
constexpr int kStackRecords = 2048;

struct HeapRecords {
  RingVertex *p = nullptr;
  ~HeapRecords() { geomFree(p); }
};

}  // namespace

void drawSmoothedTriFace(const SmoothedMeshData &mesh, const int edgeLevels[3], DrawCallback &callback,
                         const DynamicArray<int> cornerRings[3], const int boundaryIndices[3],
                         const Vector *endPositions, int leafId) {
  if (!mesh.vertices) return;
  int longest = 0;
  for (int k = 0; k < 3; ++k) {
    const DynamicArray<int> &list = cornerRings[k];
    const int n = list.count - 1;
    if (n < 2 || !(boundaryIndices[k] == -1 || (boundaryIndices[k] >= 1 && boundaryIndices[k] <= n - 1))) return;
    for (int j = 0; j < list.count; ++j)
      if (list.items[j] < 0 || list.items[j] >= mesh.vertexCount) return;
    longest = std::max(longest, list.count);
  }
  int top = 0;
  for (int k = 0; k < 3; ++k) top = std::max(top, std::min(std::max(edgeLevels[k], 0), kMaxSubdivLevel));

  // Rows 0 .. top hold the patches' rings, rows 20 .. 20 + top the refined
  // ones; the other rows of the table stay unused.
  const int capacity = std::max(8, longest);
  const long records = 2L * (top + 1) * 3 * capacity;
  RingVertex stackRecords[kStackRecords];
  HeapRecords heap;
  RingVertex *store = stackRecords;
  if (records > kStackRecords) store = heap.p = geomAllocArray<RingVertex>(records);
  RingVertex *table[kRingStorageRows][3] = {};
  RingVertex *next = store;
  for (int d = 0; d <= top; ++d)
    for (int row : {d, d + kRefinedRowOffset})
      for (int c = 0; c < 3; ++c, next += capacity) table[row][c] = next;

  TriSubdivMesh patch;
  patch.bindCorners(table, 0);
  for (int k = 0; k < 3; ++k) {
    const int c = (k + 1) % 3;
    const DynamicArray<int> &list = cornerRings[k];
    for (int j = 0; j < list.count; ++j) {
      const Vector &a = mesh.vertices[list.items[j]];
      const Vector &b = endPositions ? endPositions[list.items[j]] : a;
      float *p = patch.ring[c][j].p;
      p[0] = a.x, p[1] = a.y, p[2] = a.z, p[3] = b.x, p[4] = b.y, p[5] = b.z;
    }
    patch.neighbourCount[c] = list.count - 1;
    patch.boundaryIndex[c] = boundaryIndices[k];
  }
  patch.callback = &callback;
  patch.still = endPositions == nullptr || endPositions == mesh.vertices;
  if (leafId == -1)
    patch.drawAll(edgeLevels);
  else
    patch.drawLeaf(edgeLevels, leafId);
}

}  // namespace LmUtils
