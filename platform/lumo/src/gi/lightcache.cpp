// The light cache: the map of cached GI points (merge, k-d tree, filtered
// lookups, the .lmlmap file) and the GI engine that computes it from camera
// paths. docs/gi.md ("Light cache") records the choices made here.
#include "lumo/lightcache.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

#include "lumo/bsdf.h"
#include "lumo/context.h"
#include "lumo/framedata.h"
#include "lumo/progress.h"
#include "lumo/progressstage.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "lumo/shade.h"
#include "lumo/threads.h"
#include "../shade/sampling.h"
#include "sdk/pstream.h"
#include "win32/byteorder.h"
#include "gisampling.h"

namespace LmUtils {

namespace {

inline float component(const Vector &v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

}  // namespace

// ---------------------------------------------------------------------------
// The map

size_t LightCacheMap::CellHash::operator()(const CellKey &k) const {
  uint64_t h = 0xcbf29ce484222325ull;
  for (int32_t v : {k.level, k.x, k.y, k.z, k.axis, k.id}) {
    h ^= uint32_t(v);
    h *= 0x100000001b3ull;
    h ^= h >> 29;
  }
  return size_t(h);
}

LightCacheMap::CellKey LightCacheMap::cellOf(const Vector &p, const Vector &n, int id, float radius) {
  CellKey k;
  // The level in double, clamped before it becomes an int: a radius near
  // the float range doubles to infinity.
  const double level = std::ceil(std::log2(2.0 * double(radius)));
  k.level = level > 60.0 ? 60 : level >= -60.0 ? int(level) : -60;  // NaN: -60
  const double cell = std::ldexp(1.0, k.level);
  auto index = [&](float v) {
    const double i = std::floor(double(v) / cell);
    return int32_t(std::max(double(INT_MIN), std::min(double(INT_MAX), i)));
  };
  k.x = index(p.x);
  k.y = index(p.y);
  k.z = index(p.z);
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  const int axis = ax >= ay && ax >= az ? 0 : (ay >= az ? 1 : 2);
  k.axis = axis * 2 + (component(n, axis) < 0.0f ? 1 : 0);
  k.id = id;
  return k;
}

void LightCacheMap::clear() {
  points_.clear();
  normalSums_.clear();
  cells_.clear();
  nodes_.clear();
  axis_.clear();
}

void LightCacheMap::add(const Vector &p, const Vector &n, int surfaceId, float radius, const Color &c) {
  if (!finite(p) || !finite(n) || !finite(c) || !(radius > 0.0f) || !finite(radius)) return;
  const float i2 = c.intensity() * c.intensity();
  const CellKey key = cellOf(p, n, surfaceId, radius);
  auto found = cells_.find(key);
  if (found == cells_.end()) {
    LightCachePoint q;
    q.position = p;
    q.normal = n;
    q.radius = radius;
    q.surfaceId = surfaceId;
    q.mean = c;
    q.count = 1;
    q.meanSquare = i2;
    cells_.emplace(key, int(points_.size()));
    points_.push_back(q);
    normalSums_.push_back(n);
    return;
  }
  LightCachePoint &q = points_[size_t(found->second)];
  ++q.count;
  const float w = 1.0f / float(q.count);
  q.position += (p - q.position) * w;
  q.mean += (c - q.mean) * w;
  q.meanSquare += (i2 - q.meanSquare) * w;
  Vector &sum = normalSums_[size_t(found->second)];
  sum += n;
  if (sum.lengthSqr() > 1e-12f) q.normal = normalize(sum);
}

void LightCacheMap::merge(const LightCacheMap &other) {
  for (const auto &cell : other.cells_) {
    const LightCachePoint &o = other.points_[size_t(cell.second)];
    const Vector &oSum = other.normalSums_[size_t(cell.second)];
    auto found = cells_.find(cell.first);
    if (found == cells_.end()) {
      cells_.emplace(cell.first, int(points_.size()));
      points_.push_back(o);
      normalSums_.push_back(oSum);
      continue;
    }
    LightCachePoint &q = points_[size_t(found->second)];
    q.count += o.count;
    const float w = float(o.count) / float(q.count);
    q.position += (o.position - q.position) * w;
    q.mean += (o.mean - q.mean) * w;
    q.meanSquare += (o.meanSquare - q.meanSquare) * w;
    Vector &sum = normalSums_[size_t(found->second)];
    sum += oSum;
    if (sum.lengthSqr() > 1e-12f) q.normal = normalize(sum);
  }
}

void LightCacheMap::build() {
  const int n = int(points_.size());
  std::vector<int> tree(static_cast<size_t>(n));
  axis_.assign(size_t(n), 0);
  for (int i = 0; i < n; ++i) tree[size_t(i)] = i;
  struct Range {
    int lo, hi;
  };
  std::vector<Range> todo;
  todo.push_back({0, n});
  while (!todo.empty()) {
    const Range r = todo.back();
    todo.pop_back();
    if (r.hi - r.lo <= 0) continue;
    Vector lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    for (int i = r.lo; i < r.hi; ++i) {
      const Vector &p = points_[size_t(tree[size_t(i)])].position;
      lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
      hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    const Vector ext = hi - lo;
    const int axis = ext.x >= ext.y && ext.x >= ext.z ? 0 : (ext.y >= ext.z ? 1 : 2);
    const int mid = (r.lo + r.hi) / 2;
    std::nth_element(tree.begin() + r.lo, tree.begin() + mid, tree.begin() + r.hi, [&](int a, int b) {
      return component(points_[size_t(a)].position, axis) < component(points_[size_t(b)].position, axis);
    });
    axis_[size_t(mid)] = uint8_t(axis);
    todo.push_back({r.lo, mid});
    todo.push_back({mid + 1, r.hi});
  }
  nodes_.resize(size_t(n));
  for (int i = 0; i < n; ++i) {
    const LightCachePoint &q = points_[size_t(tree[size_t(i)])];
    Node &o = nodes_[size_t(i)];
    o.p[0] = q.position.x;
    o.p[1] = q.position.y;
    o.p[2] = q.position.z;
    o.surfaceId = q.surfaceId;
    o.n[0] = q.normal.x;
    o.n[1] = q.normal.y;
    o.n[2] = q.normal.z;
    o.index = tree[size_t(i)];
  }
}

// The neighbours found so far, nearest first.
struct LightCacheMap::KnnState {
  int k = 1, n = 0;
  // The squared distance a point must be within: the limit (not included)
  // until k points are found, then the k-th one's.
  float worst = 0.0f;
  int idx[kMaxFilterSamples];  // tree positions while searching, then point indices
  float d2[kMaxFilterSamples];
};

namespace {

// A range of the tree a traversal comes back to (at most one per level):
// the distances from p to the range's box along each axis, and the squared
// distance to the box.
struct TreeRange {
  int lo, hi;
  float off[3];
  float d2;
};
// A range of the tree without bounds.
struct TreeSpan {
  int lo, hi;
};
constexpr int kMaxTreeDepth = 64;
// Ranges of at most this many nodes are tested node by node, without
// their splitting planes.
constexpr int kLeafNodes = 12;

// The squared distance to a box from its distances along the axes, summed
// as a point's squared distance is: as each of a point's offsets is at
// least the box's (float rounding keeps that order), no point in the box
// is nearer than this.
inline float boxDistance2(const float off[3]) { return off[0] * off[0] + off[1] * off[1] + off[2] * off[2]; }

}  // namespace

// Whether tree position a comes before b in the reference order of a
// lookup at q (see knn).
bool LightCacheMap::visitedBefore(int a, int b, const float q[3]) const {
  int lo = 0, hi = int(nodes_.size());
  for (;;) {
    const int mid = (lo + hi) / 2;
    if (a == mid) return true;
    if (b == mid) return false;
    const bool aUp = a > mid;
    if (aUp != (b > mid)) {
      const int axis = axis_[size_t(mid)];
      // The far side first: the upper one when q is below the plane.
      return aUp == (q[axis] - nodes_[size_t(mid)].p[axis] < 0.0f);
    }
    if (aUp) lo = mid + 1;
    else hi = mid;
  }
}

// The k nearest compatible points within the limit, nearest first. Of
// points at equal distances the one first in the tree's reference order
// comes first (and stays when only one of them fits): each node, then the
// side of its splitting plane away from p, then the side of p. That order
// is part of the answer (images depend on it), so it must not change. The
// search itself goes the other way, the side of p first, so that the
// bound shrinks early and far ranges are mostly skipped; the reference
// order is only worked out for exact ties.
void LightCacheMap::knn(const Vector &p, const Vector &n, int id, KnnState &s) const {
  const Node *nodes = nodes_.data();
  const uint8_t *axes = axis_.data();
  const float q[3] = {p.x, p.y, p.z};
  const int k = s.k;
  int found = s.n;
  float worst = s.worst;
  int *idx = s.idx;
  float *dist = s.d2;
  // A compatible node within the bound: in when it is nearer than the
  // k-th, or as near and first in the reference order.
  auto offer = [&](int pos, float d) {
    const bool full = found == k;
    if (!(d < worst) && !(full && d == worst && visitedBefore(pos, idx[found - 1], q))) return;
    int j = full ? found - 1 : found++;
    while (j > 0 && (dist[j - 1] > d || (dist[j - 1] == d && visitedBefore(pos, idx[j - 1], q)))) {
      idx[j] = idx[j - 1];
      dist[j] = dist[j - 1];
      --j;
    }
    idx[j] = pos;
    dist[j] = d;
    if (found == k) worst = dist[found - 1];
  };
  auto test = [&](int pos) {
    const Node &o = nodes[pos];
    const float dx = o.p[0] - q[0], dy = o.p[1] - q[1], dz = o.p[2] - q[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (d2 <= worst && compatible(o, n, id)) offer(pos, d2);
  };
  TreeRange stack[kMaxTreeDepth];
  int top = 0;
  TreeRange r{0, int(nodes_.size()), {0.0f, 0.0f, 0.0f}, 0.0f};
  for (;;) {
    // A range's box holds no answer beyond the bound; one at the bound may
    // hold a tie that wins.
    while (r.hi - r.lo > kLeafNodes && r.d2 <= worst) {
      const int mid = (r.lo + r.hi) / 2;
      test(mid);
      const int axis = axes[mid];
      const float d = q[axis] - nodes[mid].p[axis];
      TreeRange &far = stack[top];
      far.off[0] = r.off[0];
      far.off[1] = r.off[1];
      far.off[2] = r.off[2];
      far.off[axis] = std::fabs(d);
      far.d2 = boxDistance2(far.off);
      if (d < 0.0f) {
        far.lo = mid + 1;
        far.hi = r.hi;
        r.hi = mid;
      } else {
        far.lo = r.lo;
        far.hi = mid;
        r.lo = mid + 1;
      }
      if (far.d2 <= worst) ++top;
    }
    if (r.d2 <= worst)
      for (int pos = r.lo; pos < r.hi; ++pos) test(pos);
    while (top > 0 && !(stack[top - 1].d2 <= worst)) --top;
    if (!top) break;
    r = stack[--top];
  }
  s.n = found;
  s.worst = worst;
  for (int j = 0; j < found; ++j) idx[j] = nodes[idx[j]].index;
}

// Every node within the radius, in the tree's reference order (the sums
// of the fixed filter depend on it).
template <class F>
void LightCacheMap::visitRadius(const Vector &p, float r2, F &fn) const {
  const Node *nodes = nodes_.data();
  const uint8_t *axes = axis_.data();
  const float q[3] = {p.x, p.y, p.z};
  TreeSpan stack[kMaxTreeDepth];
  int top = 0;
  int lo = 0, hi = int(nodes_.size());
  for (;;) {
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      const Node &o = nodes[mid];
      const float dx = o.p[0] - q[0], dy = o.p[1] - q[1], dz = o.p[2] - q[2];
      const float d2 = dx * dx + dy * dy + dz * dz;
      if (d2 < r2) fn(o, d2);
      const int axis = axes[mid];
      const float d = q[axis] - o.p[axis];
      if (d < 0.0f) {
        if (d * d < r2) {
          stack[top++] = {lo, mid};
          lo = mid + 1;
        } else {
          hi = mid;
        }
      } else {
        if (d * d < r2) {
          stack[top++] = {mid + 1, hi};
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
    }
    if (!top) return;
    --top;
    lo = stack[top].lo;
    hi = stack[top].hi;
  }
}

int LightCacheMap::nearest(const Vector &p, const Vector &n, int surfaceId, float maxDistance) const {
  if (nodes_.size() != points_.size() || points_.empty() || !(maxDistance > 0.0f)) return -1;
  KnnState s;
  s.k = 1;
  s.worst = maxDistance * maxDistance;
  knn(p, n, surfaceId, s);
  return s.n ? s.idx[0] : -1;
}

bool LightCacheMap::lookup(const Vector &p, const Vector &n, int surfaceId, int filter, int samples, float filterRadius,
                           float maxDistance, Color &out) const {
  if (nodes_.size() != points_.size() || points_.empty()) return false;
  if (filter == LC_FILTER_FIXED && filterRadius > 0.0f && finite(filterRadius)) {
    Color sum(0.0f);
    float weights = 0.0f;
    auto fn = [&](const Node &o, float d2) {
      if (!compatible(o, n, surfaceId)) return;
      const LightCachePoint &q = points_[size_t(o.index)];
      const float w = float(q.count) * std::max(0.0f, 1.0f - std::sqrt(d2) / filterRadius);
      sum += q.mean * w;
      weights += w;
    };
    visitRadius(p, filterRadius * filterRadius, fn);
    if (!(weights > 0.0f)) return false;
    out = sum * (1.0f / weights);
    return true;
  }
  if (!(maxDistance > 0.0f) || !finite(maxDistance)) return false;
  KnnState s;
  s.k = filter == LC_FILTER_NEAREST ? std::max(1, std::min(samples, int(kMaxFilterSamples))) : 1;
  s.worst = maxDistance * maxDistance;
  knn(p, n, surfaceId, s);
  if (!s.n) return false;
  if (s.k == 1) {
    out = points_[size_t(s.idx[0])].mean;
    return true;
  }
  // A linear falloff that reaches 0 a little beyond the farthest neighbour.
  const float reach = 1.5f * std::sqrt(s.d2[s.n - 1]) + 1e-12f;
  Color sum(0.0f);
  float weights = 0.0f;
  for (int j = 0; j < s.n; ++j) {
    const LightCachePoint &q = points_[size_t(s.idx[j])];
    const float w = float(q.count) * (1.0f - std::sqrt(s.d2[j]) / reach);
    sum += q.mean * w;
    weights += w;
  }
  if (!(weights > 0.0f)) return false;
  out = sum * (1.0f / weights);
  return true;
}

void LightCacheMap::prefilter(int samples) {
  build();
  const int k = std::max(1, std::min(samples, int(kMaxFilterSamples)));
  std::vector<Color> means(points_.size());
  for (size_t i = 0; i < points_.size(); ++i) {
    const LightCachePoint &q = points_[i];
    KnnState s;
    s.k = k;
    s.worst = 64.0f * q.radius * q.radius;
    knn(q.position, q.normal, q.surfaceId, s);
    Color sum(0.0f);
    float weights = 0.0f;
    for (int j = 0; j < s.n; ++j) {
      const LightCachePoint &o = points_[size_t(s.idx[j])];
      sum += o.mean * float(o.count);
      weights += float(o.count);
    }
    means[i] = weights > 0.0f ? sum * (1.0f / weights) : q.mean;
  }
  for (size_t i = 0; i < points_.size(); ++i) points_[i].mean = means[i];
}

uint32_t LightCacheMap::memoryBytes() const {
  const size_t bytes = points_.size() * (sizeof(LightCachePoint) + sizeof(Vector) + sizeof(Node) + 1) +
                       cells_.size() * (sizeof(CellKey) + sizeof(int) + 2 * sizeof(void *));
  return uint32_t(std::min(bytes, size_t(UINT32_MAX)));
}

void LightCacheMap::write(std::vector<uint8_t> &b) const {
  b.assign(kHeaderBytes + points_.size() * kPointBytes, 0);
  uint8_t *o = b.data();
  ByteOrder::putU32(o, kMagic);
  ByteOrder::putU32(o + 4, kVersion);
  ByteOrder::putU32(o + 8, uint32_t(points_.size()));
  o += kHeaderBytes;
  for (const LightCachePoint &q : points_) {
    int at = 0;
    for (float v : {q.position.x, q.position.y, q.position.z, q.normal.x, q.normal.y, q.normal.z, q.radius}) {
      ByteOrder::putF32(o + at, v);
      at += 4;
    }
    ByteOrder::putU32(o + 28, uint32_t(q.surfaceId));
    ByteOrder::putF32(o + 32, q.mean.r);
    ByteOrder::putF32(o + 36, q.mean.g);
    ByteOrder::putF32(o + 40, q.mean.b);
    ByteOrder::putU32(o + 44, q.count);
    ByteOrder::putF32(o + 48, q.meanSquare);
    o += kPointBytes;
  }
}

bool LightCacheMap::read(const uint8_t *bytes, size_t size, std::string &error, bool exact) {
  clear();
  if (size < kHeaderBytes) {
    error = "the file is truncated";
    return false;
  }
  if (ByteOrder::getU32(bytes) != kMagic) {
    error = "not a light cache file";
    return false;
  }
  const uint32_t version = ByteOrder::getU32(bytes + 4);
  if ((version >> 16) != (kVersion >> 16)) {
    error = "unsupported version " + std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFFu);
    return false;
  }
  const uint64_t count = ByteOrder::getU32(bytes + 8);
  const uint64_t left = size - kHeaderBytes;
  if (count * kPointBytes != left) {
    error = count * kPointBytes > left ? "the file is truncated" : "the file has bytes beyond its points";
    return false;
  }
  std::vector<LightCachePoint> pts(count);
  const uint8_t *p = bytes + kHeaderBytes;
  for (LightCachePoint &q : pts) {
    q.position = Vector(ByteOrder::getF32(p), ByteOrder::getF32(p + 4), ByteOrder::getF32(p + 8));
    q.normal = Vector(ByteOrder::getF32(p + 12), ByteOrder::getF32(p + 16), ByteOrder::getF32(p + 20));
    q.radius = ByteOrder::getF32(p + 24);
    q.surfaceId = int32_t(ByteOrder::getU32(p + 28));
    q.mean = Color(ByteOrder::getF32(p + 32), ByteOrder::getF32(p + 36), ByteOrder::getF32(p + 40));
    q.count = ByteOrder::getU32(p + 44);
    q.meanSquare = ByteOrder::getF32(p + 48);
    p += kPointBytes;
    const float nl = q.normal.lengthSqr();
    if (!within(q.position, kMaxMapCoordinate) || !finite(q.normal) || !within(q.mean, kMaxMapValue) ||
        !(std::fabs(q.meanSquare) <= kMaxMapValue) || !(q.radius > 0.0f && q.radius <= kMaxMapCoordinate) ||
        !(nl > 0.5f && nl < 1.5f) || q.count == 0) {
      error = "the file holds a damaged point";
      return false;
    }
    if (!exact) q.normal = normalize(q.normal);
  }
  points_ = std::move(pts);
  normalSums_.resize(points_.size());
  for (size_t i = 0; i < points_.size(); ++i) {
    const LightCachePoint &q = points_[i];
    normalSums_[i] = q.normal * float(q.count);
    cells_.emplace(cellOf(q.position, q.normal, q.surfaceId, q.radius), int(i));
  }
  build();
  return true;
}

// ---------------------------------------------------------------------------
// The engine

namespace {

constexpr int kSkipNone = 0, kSkipCovered = 1, kSkipConverged = 2;

// The normal a GI sample is taken around: the shading normal turned to the
// side the ray arrives from.
inline Vector facingNormal(const LumoContext &rc) {
  Vector n = rc.N;
  if (dot(n, rc.unitDir) > 0.0f) n = -n;
  return n.lengthSqr() > 0.5f ? normalize(n) : Vector(0, 0, 1);
}

inline int surfaceIdOf(const LumoContext &rc) {
  const DefaultLumoSurfaceProperties *sp = getSurfaceProperties(rc);
  return sp ? sp->gi_surface_id : 0;
}

// A point whose mean is known to 5 % (standard error of the intensity).
inline bool converged(const LightCachePoint &q) {
  if (q.count < 8) return false;
  const float m = q.mean.intensity();
  const float var = std::max(0.0f, q.meanSquare - m * m);
  return m > 0.0f && std::sqrt(var / float(q.count)) <= 0.05f * m;
}

}  // namespace

// The camera paths of one pass: every thread takes chunks of paths from a
// shared counter and follows each from a pixel drawn by hashing its index.
// The samples of each chunk are added to the pass's points in the order of
// the chunks, whichever thread followed them and whenever it ended, so the
// points (and every image made from them) do not depend on the number of
// threads or on their timing. One thread at a time adds the chunks that
// are next in order while the others follow paths; the memory of a pass
// grows with its points and the chunks not yet in order, not with its paths.
class LightCacheEngine::Prepass final : public MultiThreaded {
 public:
  static constexpr int64_t kChunk = 16;
  LumoPluginRenderer *renderer = nullptr;
  std::vector<ThreadSlot> *slots = nullptr;
  int width = 1, height = 1, frame = 0;
  int64_t first = 0, count = 0;
  std::atomic<int64_t> next{0};
  LightCacheMap points;  // the pass's samples, in order of chunks

  int threadProc(std::atomic<int> *abortWord, std::atomic<int> *, int threadIndex, int) override {
    for (;;) {
      if (abortWord && abortWord->load(std::memory_order_relaxed)) return 0;
      const int64_t begin = next.fetch_add(kChunk);
      if (begin >= count) return 1;
      followChunk(begin, threadIndex);
    }
  }

  // At the end of the pass: the chunks still waiting (after an abort, those
  // behind a chunk that was never followed), in order.
  void foldRest() {
    std::lock_guard<std::mutex> lock(foldLock_);
    for (auto &chunk : waiting_) add(chunk.second);
    waiting_.clear();
  }

 private:
  void followChunk(int64_t begin, int threadIndex) {
    const int64_t end = std::min(count, begin + kChunk);
    for (int64_t j = begin; j < end; ++j) {
      const uint32_t g = uint32_t(first + j);
      const uint32_t h = Sampling::hash4(g, uint32_t(frame), 0x1C7A5E, 0);
      ImageSample s;
      s.threadIndex = threadIndex;
      s.pixelX = int(uint64_t(h) * uint64_t(width) >> 32);
      s.pixelY = int(uint64_t(Sampling::hash4(g, uint32_t(frame), 0x1C7A5E, 1)) * uint64_t(height) >> 32);
      s.sampleIndex = int((g & 0x3FFFFFFFu) | 0x40000000u);
      s.x = s.pixelX + Sampling::toUnit(Sampling::hash4(g, 2, 0x1C7A5E, 2));
      s.y = s.pixelY + Sampling::toUnit(Sampling::hash4(g, 3, 0x1C7A5E, 3));
      SampleValue v;
      renderer->sampleImage(s, v);
    }
    // Every chunk is handed over, an empty one too: the chunks behind it
    // wait for it.
    std::vector<Sample> taken;
    if (slots && threadIndex >= 0 && size_t(threadIndex) < slots->size())
      taken.swap((*slots)[size_t(threadIndex)].samples);
    deposit(begin / kChunk, std::move(taken));
  }

  void add(const std::vector<Sample> &samples) {
    for (const Sample &smp : samples) points.add(smp.p, smp.n, smp.id, smp.radius, smp.c);
  }

  // Hands a followed chunk over; the thread that finds no other adding
  // adds every chunk next in order, outside the lock, until none is ready.
  void deposit(int64_t chunk, std::vector<Sample> &&samples) {
    std::unique_lock<std::mutex> lock(foldLock_);
    waiting_.emplace(chunk, std::move(samples));
    if (adding_) return;
    adding_ = true;
    for (auto it = waiting_.begin(); it != waiting_.end() && it->first == nextChunk_; it = waiting_.begin()) {
      const std::vector<Sample> run = std::move(it->second);
      waiting_.erase(it);
      ++nextChunk_;
      lock.unlock();
      add(run);
      lock.lock();
    }
    adding_ = false;
  }

  std::mutex foldLock_;
  std::map<int64_t, std::vector<Sample>> waiting_;  // followed, not yet in order
  int64_t nextChunk_ = 0;
  bool adding_ = false;
};

LightCacheEngine::LightCacheEngine() = default;
LightCacheEngine::~LightCacheEngine() = default;

float LightCacheEngine::worldSize(const Render &r, const Vector &p, float size) {
  if (r.s.worldScale) return size;
  return size * std::max((p - r.eye).length(), 1e-6f) * r.widthPerDistance;
}

bool LightCacheEngine::loadFile(LightCacheMap &map, const char *path, std::string &error) {
  if (!path || !*path) {
    error = "no file name";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string("cannot open it (") + std::strerror(errno) + ")";
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read it";
    return false;
  }
  return map.read(bytes.data(), bytes.size(), error);
}

void LightCacheEngine::renderBegin(LumoRenderer *renderer, int uses) {
  LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
  if (!sd) return;
  ProgressCallback *progress = renderer->getProgressCallback();
  const int slot = slots_.claim(renderer);
  if (slot < 0) {
    if (progress)
      progress->logWarning("[LightCache] Too many renders use the light cache at once; this render computes its GI by brute force");
    return;
  }
  Render &r = slots_[slot];
  r.map = std::make_shared<LightCacheMap>();
  Settings &s = r.s;
  const LumoParams::LightCache &lc = sd->params.lightCache;
  s.subdivs = std::max(1, lc.subdivs);
  s.sampleSize = lc.sample_size > 0.0f && finite(lc.sample_size) ? lc.sample_size : 0.02f;
  s.filter = lc.filter_type;
  s.filterSize = lc.filter_size;
  s.filterSamples = std::max(1, lc.filter_samples);
  s.depth = std::max(0, lc.depth);
  s.worldScale = lc.world_scale;
  s.mode = lc.mode;
  s.dontDelete = lc.dont_delete;
  s.autoSave = lc.auto_save;
  s.prefilter = lc.prefilter;
  s.prefilterSamples = lc.prefilter_samples;
  s.passes = std::max(1, std::min(lc.num_passes, 64));
  s.adaptive = lc.adaptive_sampling;
  s.glossy = lc.use_for_glossy_rays;
  s.file = lc.file.get() ? lc.file.get() : "";
  s.autoSaveFile = lc.auto_save_file.get() ? lc.auto_save_file.get() : "";
  ShadeEngine *shade = getShadeEngine(renderer);

  if (s.mode == 3) {
    // Progressive path tracing: every bounce beyond the first is followed
    // by this engine with one ray, up to the light cache's depth.
    if (shade && shade->getSettings().secondaryEngine != 0) {
      shade->settings().secondaryEngine = GI_ENGINE_LIGHT_CACHE;
      shade->settings().giDepth = s.depth;
      shade->setGIEngines((uses & 1) ? this : shade->getGIEngine(0), this);
    }
    slots_.publish(slot);
    return;
  }
  // Glossy rays: their hits at GI depth 0 belong to the primary engine;
  // when the cache is only the secondary one it answers them instead.
  if (s.glossy && (uses & 2) && !(uses & 1) && shade) {
    GlossyRouter &router = routers_[slot];
    router.cache = this;
    router.primary = shade->getGIEngine(0);
    shade->setGIEngines(&router, shade->getGIEngine(1));
  }
  if (s.mode == 2) {
    std::string error;
    if (loadFile(*r.map, s.file.c_str(), error)) {
      r.fromFile = 1;
      if (progress) progress->logInfo("[LightCache] Loaded %d points from \"%s\"", r.map->size(), s.file.c_str());
    } else {
      r.map->clear();
      if (progress)
        progress->logWarning(
            "[LightCache] Cannot load the light cache from \"%s\": %s; the light cache is computed anew",
            s.file.c_str(), error.c_str());
    }
  }
  slots_.publish(slot);
}

int LightCacheEngine::prepass(LumoRenderer *renderer) {
  Render *rp = slots_.get(renderer);
  if (!rp) return 1;
  Render &r = *rp;
  const Settings &s = r.s;
  LightCacheMap &map = *r.map;
  LumoFrameData *fd = renderer->getFrameData();
  // The screen scale of this frame (the image width at unit distance),
  // which the lookups use whether the cache is computed or loaded.
  if (fd) {
    r.eye = fd->camTransform.offs;
    const float t = std::tan(0.5f * fd->fov);
    r.widthPerDistance = finite(t) && t > 0.0f ? 2.0f * t : 1.0f;
  }
  if (s.mode == 3) return 1;
  auto *pr = dynamic_cast<LumoPluginRenderer *>(renderer);
  ProgressCallback *log = renderer->getProgressCallback();
  // A render node takes the cache the host of the distributed render
  // computed for the frame, in place of its own prepass.
  if (const std::vector<uint8_t> *host = pr ? pr->hostFrameCache(GI_ENGINE_LIGHT_CACHE) : nullptr) {
    std::string error;
    if (map.read(host->data(), host->size(), error, true)) {
      ++r.frames;
      if (log) log->logInfo("[LightCache] Took the host's light cache of %d points", map.size());
      return 1;
    }
    if (log) log->logWarning("[LightCache] The host's light cache cannot be used (%s); it is computed here", error.c_str());
  }
  // The host of a distributed render gives the nodes its cache.
  const auto share = [&] {
    if (!pr || !pr->sharesFrameCaches() || map.empty()) return;
    std::vector<uint8_t> bytes;
    map.write(bytes);
    pr->offerFrameCache(GI_ENGINE_LIGHT_CACHE, std::move(bytes));
  };
  if (r.fromFile) {
    share();
    return 1;
  }
  ShadeEngine *shade = getShadeEngine(renderer);
  if (!pr || !shade || !fd) return 1;
  const int flyOn = s.mode == 1 && r.frames > 0;
  if (!flyOn) map.clear();
  ++r.frames;
  map.build();

  const int threads = std::max(1, renderer->getNumThreads());
  r.threads.assign(size_t(threads), ThreadSlot());
  const int64_t total = int64_t(s.subdivs) * int64_t(s.subdivs);
  const int passes = int(std::max<int64_t>(1, std::min<int64_t>(s.passes, total)));

  // The paths go through this engine at every bounce, one ray each, up to
  // the cache's depth (none beyond the first when the render has no
  // secondary bounces); the multipliers are the image's business. Whatever
  // ends the prepass, the shading engine gets its settings back and no
  // sample of it is left waiting.
  struct Restore {
    ShadeEngine *shade;
    ShadeSettings settings;
    GIEngine *engines[2];
    Render &r;
    ~Restore() {
      r.collecting = 0;
      r.threads.clear();
      r.threads.shrink_to_fit();
      shade->settings() = settings;
      shade->setGIEngines(engines[0], engines[1]);
    }
  } restore{shade, shade->getSettings(), {shade->getGIEngine(0), shade->getGIEngine(1)}, r};
  ShadeSettings &ss = shade->settings();
  ss.giSubdivs = 1;
  ss.primaryMultiplier = 1.0f;
  ss.secondaryMultiplier = 1.0f;
  if (ss.secondaryEngine != 0) {
    ss.secondaryEngine = GI_ENGINE_LIGHT_CACHE;
    ss.giDepth = s.depth;
  }
  shade->setGIEngines(this, this);
  r.collecting = 1;

  ProgressCallback *progress = renderer->getProgressCallback();
  ThreadManager *tm = renderer->getThreadManager();
  int aborted = 0;
  int64_t done = 0;
  if (progress) {
    progress->setStage(kStageLightCache);
    progress->reset();
    progress->setTotal(passes);
    progress->setCurrent(0);
  }
  for (int pass = 0; pass < passes && !aborted; ++pass) {
    Prepass work;
    work.renderer = pr;
    work.slots = &r.threads;
    work.width = std::max(1, pr->getImageWidth());
    work.height = std::max(1, pr->getImageHeight());
    work.frame = fd->currentFrame;
    work.first = done;
    work.count = total / passes + (pass == passes - 1 ? total % passes : 0);
    r.skipMode = flyOn ? kSkipCovered : (s.adaptive && pass > 0 ? kSkipConverged : kSkipNone);
    if (tm) {
      aborted = tm->run(threads, &work, progress);
    } else {
      std::atomic<int> abortWord{0}, startWord{0};
      work.threadProc(&abortWord, &startWord, 0, 1);
    }
    if (progress && progress->isAborted()) aborted = 1;
    done += work.count;
    work.foldRest();
    map.merge(work.points);
    map.build();
    if (progress) progress->setCurrent(pass + 1);
  }
  if (s.prefilter) map.prefilter(s.prefilterSamples);
  int64_t paths = 0;
  for (const ThreadSlot &slot : r.threads) paths += slot.paths;
  lastPaths_.store(paths);
  if (progress)
    progress->logInfo("[LightCache] %lld paths followed, %d points", static_cast<long long>(paths), map.size());
  if (aborted) return 0;
  share();
  return 1;
}

void LightCacheEngine::renderEnd(LumoRenderer *renderer) {
  const int slot = slots_.find(renderer);
  if (slot < 0) return;
  Render &r = slots_[slot];
  ProgressCallback *progress = renderer->getProgressCallback();
  if (r.s.mode != 3 && r.s.autoSave && !r.s.autoSaveFile.empty() && !r.map->empty()) {
    const std::shared_ptr<LightCacheMap> map = r.map;
    const int e = saveGICacheFile(r.s.autoSaveFile.c_str(), [&map](PStream &stream) {
      std::vector<uint8_t> bytes;
      map->write(bytes);
      return writeGICacheBytes(stream, bytes);
    });
    if (e != 0 && progress)
      progress->logWarning("[LightCache] Cannot save the light cache to \"%s\": %s", r.s.autoSaveFile.c_str(),
                           std::strerror(e));
  }
  slots_.release(slot, [this](Render &ended) {
    // Progressive path tracing keeps no cache, and leaves the last one alone.
    if (!ended.s.dontDelete) cache_.reset();
    else if (ended.s.mode != 3) cache_ = ended.map;
  });
}

Color LightCacheEngine::evalDiffuse(LumoContext &rc, BRDFSampler *brdf, const GIBounce &bounce) {
  if (!brdf) return Color(0.0f);
  Render *rp = slots_.get(rc.getRenderer());
  if (!rp) return bruteForceGIEngine()->evalDiffuse(rc, brdf, bounce);
  Render &r = *rp;
  const Settings &s = r.s;
  if (s.mode == 3) {
    GIBounce b = bounce;
    b.budget = bounce.depth == 0 && bounce.primary ? s.passes : 1;
    return bruteForceGIEngine()->evalDiffuse(rc, brdf, b);
  }
  const LightCacheMap &map = *r.map;
  const Vector p = rc.hit.point;
  const Vector n = facingNormal(rc);
  const int id = surfaceIdOf(rc);
  if (r.collecting) {
    const int t = rc.getThreadIndex();
    if (bounce.depth == 0) {
      if (r.skipMode != kSkipNone) {
        const int i = map.nearest(p, n, id, 4.0f * worldSize(r, p, s.sampleSize));
        if (i >= 0 && (r.skipMode == kSkipCovered || converged(map.points()[size_t(i)])))
          return map.points()[size_t(i)].mean;
      }
      if (t >= 0 && size_t(t) < r.threads.size()) ++r.threads[size_t(t)].paths;
    }
    // The end of a path (its last bounce, or the trace-depth limit): what
    // the earlier passes cached here stands for the rest of the path.
    if (bounce.depth >= s.depth || (rc.core && rc.rayDepth + 1 > rc.core->maxRayDepth)) {
      Color c;
      if (map.lookup(p, n, id, LC_FILTER_NEAREST, s.filterSamples, 0.0f, 8.0f * worldSize(r, p, s.sampleSize), c))
        return c;
    }
    GIBounce b = bounce;
    b.budget = 1;
    const Color c = bruteForceGIEngine()->evalDiffuse(rc, brdf, b);
    if (t >= 0 && size_t(t) < r.threads.size()) {
      r.threads[size_t(t)].samples.push_back({p, n, id, worldSize(r, p, s.sampleSize), c});
    }
    return c;
  }
  return lookup(r, rc, brdf, bounce);
}

Color LightCacheEngine::lookup(Render &r, LumoContext &rc, BRDFSampler *brdf, const GIBounce &bounce) {
  const Vector p = rc.hit.point;
  Color out;
  const float size = worldSize(r, p, r.s.sampleSize);
  if (r.map->lookup(p, facingNormal(rc), surfaceIdOf(rc), r.s.filter, r.s.filterSamples, worldSize(r, p, r.s.filterSize),
                    8.0f * size, out))
    return out;
  // Where no camera path came: brute force (its deeper bounces come back here).
  return bruteForceGIEngine()->evalDiffuse(rc, brdf, bounce);
}

Color LightCacheEngine::GlossyRouter::evalDiffuse(LumoContext &rc, BRDFSampler *brdf, const GIBounce &bounce) {
  // A glossy ray: a reflection or refraction ray drawn from a spread of
  // directions (not a mirror's one certain direction), not on a GI path.
  const bool glossy = rc.rayDepth > 0 && !rc.giSticky && (rc.rayFlags & (RAYFLAG_REFLECT | RAYFLAG_REFRACT)) &&
                      rc.density < DENSITY_CERTAIN;
  if (glossy && cache && brdf)
    if (Render *r = cache->slots_.get(rc.getRenderer())) return cache->lookup(*r, rc, brdf, bounce);
  return (primary ? primary : bruteForceGIEngine())->evalDiffuse(rc, brdf, bounce);
}

int LightCacheEngine::hasCache() {
  std::lock_guard<std::mutex> hold(slots_.mutex());
  return cache_ && !cache_->empty() ? 1 : 0;
}

int LightCacheEngine::writeCache(PStream &stream) {
  std::shared_ptr<LightCacheMap> map;
  {
    std::lock_guard<std::mutex> hold(slots_.mutex());
    map = cache_;
  }
  if (!map) return EINVAL;
  std::vector<uint8_t> bytes;
  map->write(bytes);
  return writeGICacheBytes(stream, bytes);
}

std::shared_ptr<const LightCacheMap> LightCacheEngine::keptCache() {
  std::lock_guard<std::mutex> hold(slots_.mutex());
  return cache_;
}

void LightCacheEngine::resetCache() {
  std::lock_guard<std::mutex> hold(slots_.mutex());
  cache_.reset();
}

void LightCacheEngine::getCacheInfo(int32_t &samples, uint32_t &bytes) {
  std::lock_guard<std::mutex> hold(slots_.mutex());
  samples = cache_ ? cache_->size() : 0;
  bytes = cache_ ? cache_->memoryBytes() : 0;
}

}  // namespace LmUtils
