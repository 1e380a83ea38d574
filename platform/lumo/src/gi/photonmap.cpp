// Photon maps: the photon pass, the kd-tree with its density estimates, the
// .lmpmap files and the engines of the global and the caustics map.
// docs/gi.md ("Photon maps") records the choices made here.
#include "lumo/photonmap.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

#include "lumo/bsdf.h"
#include "lumo/context.h"
#include "lumo/light.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "lumo/sequenceparams.h"
#include "lumo/shade.h"
#include "lumo/threads.h"
#include "sdk/pstream.h"
#include "win32/byteorder.h"
#include "gisampling.h"

namespace LmUtils {

namespace {

constexpr float kPi = 3.14159265358979f;
// Photon flux per unit of photon power (the lights' photon scale).
constexpr float kPhotonFlux = 2.0f * kPi * kPi;
// Photons of one work item of the photon pass.
constexpr int kPhotonChunk = 256;
// A photon's normal must lie within 60 degrees of the estimate's normal.
constexpr float kNormalAgreement = 0.5f;
// Photons merged by max density: normals within about 25 degrees.
constexpr float kMergeAgreement = 0.9f;

// ---------------------------------------------------------------------------
// Random numbers of a photon: one stream per photon, from its light, its
// index and the map, so the photons do not depend on the threads.
inline uint64_t splitMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

struct PhotonRandom {
  uint64_t state = 1;
  void seed(uint64_t s) { state = splitMix(s) | 1u; }
  float next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return float((state * 0x2545F4914F6CDD1Dull) >> 40) * (1.0f / 16777216.0f);
  }
};

// The root context of a photon: its random numbers, its power and where
// its hits are stored.
class PhotonPath final : public PhotonContext {
 public:
  float getRandom() override { return random.next(); }
  PhotonRandom random;
  Color power0;
  bool firstHitPending = false;
  PhotonPassSettings settings;
  std::vector<Photon> *out = nullptr;
};

void frameAround(const Vector &n, Vector &u, Vector &v) {
  const Vector a = std::fabs(n.x) < 0.6f ? Vector(1, 0, 0) : Vector(0, 1, 0);
  u = normalize(cross(a, n));
  v = cross(n, u);
}

constexpr uint8_t kMagic[4] = {'L', 'M', 'P', 'M'};
constexpr uint32_t kFileVersion = 0x00010000u;  // major 1, minor 0
constexpr uint32_t kHeaderBytes = 20;
constexpr uint32_t kRecordBytes = 52;

const char *mapName(int kind) { return kind == GI_CACHE_CAUSTICS ? "caustics map" : "photon map"; }

// Runs fn(thread index, abort word) on numThreads threads of the runner, or
// fn(0, null) on the calling thread without one; answers the runner's abort
// word.
template <class F>
int runThreads(ThreadManager *threads, int numThreads, ProgressCallback *progress, F &&fn) {
  if (!threads || numThreads <= 1) {
    fn(0, nullptr);
    return 0;
  }
  struct Run : MultiThreaded {
    F &f;
    explicit Run(F &f) : f(f) {}
    int threadProc(std::atomic<int> *abortWord, std::atomic<int> *, int t, int) override {
      f(t, abortWord);
      return 0;
    }
  } run(fn);
  return threads->run(numThreads, &run, progress);
}

}  // namespace

// ---------------------------------------------------------------------------
// The map

void PhotonMap::build(std::vector<Photon> &&photons, float maxDensity) {
  photons_ = std::move(photons);
  prefiltered_.clear();
  // Drop what cannot be estimated with, or saved in a file that reads back.
  photons_.erase(std::remove_if(photons_.begin(), photons_.end(),
                                [](const Photon &p) {
                                  return !within(p.position, kMaxMapCoordinate) || !within(p.power, kMaxMapValue) ||
                                         !finite(p.normal);
                                }),
                 photons_.end());
  if (maxDensity > 0.0f && photons_.size() > 1) {
    // Photons that share a cell of the max-density grid, have agreeing
    // normals and the same kind are merged into one that carries their
    // power, at their power-weighted centre.
    struct Cell {
      int64_t x, y, z;
      uint32_t flags;
      bool operator==(const Cell &o) const { return x == o.x && y == o.y && z == o.z && flags == o.flags; }
    };
    struct CellHash {
      size_t operator()(const Cell &c) const {
        return size_t(splitMix(uint64_t(c.x) * 73856093u ^ uint64_t(c.y) * 19349663u ^ uint64_t(c.z) * 83492791u ^
                               c.flags));
      }
    };
    std::unordered_map<Cell, std::vector<uint32_t>, CellHash> cells;
    std::vector<Photon> merged;
    std::vector<float> weights;
    merged.reserve(photons_.size());
    const double inv = 1.0 / double(maxDensity);
    // The cell of a coordinate (far-away coordinates share the outermost cells).
    auto cell = [inv](float v) { return int64_t(std::max(-1e17, std::min(1e17, std::floor(double(v) * inv)))); };
    for (const Photon &p : photons_) {
      const Cell c{cell(p.position.x), cell(p.position.y), cell(p.position.z), p.flags};
      std::vector<uint32_t> &in = cells[c];
      const float w = std::max(p.power.intensity(), 1e-30f);
      bool done = false;
      for (uint32_t m : in) {
        Photon &q = merged[m];
        if (dot(q.normal, p.normal) < kMergeAgreement) continue;
        // A sum beyond the bound stays two photons (it would not read back).
        if (!within(q.power + p.power, kMaxMapValue)) continue;
        const float wq = weights[m], t = w / (wq + w);
        q.position = q.position + (p.position - q.position) * t;
        // Weighted in double: huge (finite) directions and weights would
        // overflow in float and normalise to NaN.
        const double dx = double(q.direction.x) * wq + double(p.direction.x) * w;
        const double dy = double(q.direction.y) * wq + double(p.direction.y) * w;
        const double dz = double(q.direction.z) * wq + double(p.direction.z) * w;
        const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (length > 0.0 && std::isfinite(length))
          q.direction = Vector(float(dx / length), float(dy / length), float(dz / length));
        q.power += p.power;
        weights[m] = wq + w;
        done = true;
        break;
      }
      if (done) continue;
      in.push_back(uint32_t(merged.size()));
      merged.push_back(p);
      weights.push_back(w);
    }
    photons_ = std::move(merged);
  }
  photons_.shrink_to_fit();
  nodes_.assign(photons_.size(), Node{Vector(0.0f, 0.0f, 0.0f), 0});
  buildTree(0, photons_.size());
  normals_.resize(photons_.size());
  for (size_t i = 0; i < photons_.size(); ++i) {
    const Photon &ph = photons_[i];
    nodes_[i].position = ph.position;
    if (ph.flags & PHOTON_DIRECT) nodes_[i].bits |= kNodeDirect;
    normals_[i] = ph.normal;
  }
}

void PhotonMap::buildTree(size_t lo, size_t hi) {
  while (hi - lo > 1) {
    Vector a = photons_[lo].position, b = a;
    for (size_t i = lo + 1; i < hi; ++i) {
      a = componentMin(a, photons_[i].position);
      b = componentMax(b, photons_[i].position);
    }
    const Vector e = b - a;
    const int axis = e.x >= e.y && e.x >= e.z ? 0 : (e.y >= e.z ? 1 : 2);
    const size_t mid = (lo + hi) / 2;
    std::nth_element(photons_.begin() + std::ptrdiff_t(lo), photons_.begin() + std::ptrdiff_t(mid),
                     photons_.begin() + std::ptrdiff_t(hi),
                     [axis](const Photon &p, const Photon &q) { return p.position[axis] < q.position[axis]; });
    nodes_[mid].bits = uint32_t(axis);
    buildTree(lo, mid);
    lo = mid + 1;  // the upper half without recursion
  }
}

uint32_t PhotonMap::memoryBytes() const {
  const size_t b = photons_.size() * (sizeof(Photon) + sizeof(Node) + sizeof(Vector)) +
                   prefiltered_.size() * sizeof(Color);
  return b > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(b);
}

// Calls fn(index, squared distance) for the photons nearer to p than
// sqrt(maxDistSqr), in the tree's order: at every node the near side first,
// then the node, then the far side while it can still hold a photon that
// near. fn may shrink maxDistSqr (never grow it).
//
// A range's photons lie in a box bounded by the splitting planes of the
// nodes above it (a node's lower range is at or below its coordinate, the
// upper range at or above), so the walk keeps the distance from p to the
// box of every range along each axis and passes over a range whose box is
// already too far: none of its photons could be reported when it came up,
// since the distance only shrinks, and the photons found and their order
// are those of a walk that tests the splitting plane alone. A node whose
// far side's box is too far is passed over at once: it lies on that box.
// The nodes of the bucket [first, end) in the walk's order (the near side,
// the node, the far side), those nearer than sqrt(maxDistSqr) reported;
// `dist` holds their squared distances and `near` (bit i for node first + i)
// those that were in reach when the bucket was entered. Only ranges without
// such a node are passed over, so the order does not depend on the
// distance: the nodes the walk passes over are too far to be reported.
template <class Visit>
void PhotonMap::walkBucket(uint32_t first, uint32_t end, const float *dist, uint32_t near, const Vector &p,
                           float &maxDistSqr, Visit &fn) const {
  struct Pending {
    uint32_t node, lo, hi;
  };
  Pending stack[8];  // a bucket of up to 31 nodes is at most 5 levels deep
  int top = 0;
  uint32_t lo = 0, hi = end - first;  // within the bucket
  const Node *nodes = nodes_.data() + first;
  for (;;) {
    while (lo < hi && (near & ((2u << (hi - 1)) - 1u) & ~((1u << lo) - 1u))) {
      const uint32_t mid = lo + (hi - lo) / 2;
      const Node &node = nodes[mid];
      const uint32_t axis = node.bits & kNodeAxis;
      if (p[int(axis)] - node.position[int(axis)] < 0.0f) {
        stack[top++] = Pending{mid, mid + 1, hi};
        hi = mid;
      } else {
        stack[top++] = Pending{mid, lo, mid};
        lo = mid + 1;
      }
    }
    if (top == 0) return;
    const Pending &next = stack[--top];
    const float d2 = dist[next.node];
    if (d2 < maxDistSqr) fn(first + next.node, d2);
    lo = next.lo;
    hi = next.hi;
  }
}

template <class Visit>
void PhotonMap::visit(const Vector &p, float &maxDistSqr, Visit &&fn) const {
  // The box distance is taken a hair short so that rounding never passes
  // over a photon that counts.
  constexpr float kBoxShort = 0.99999f;
  struct Pending {
    uint32_t node;  // reported (or not) when its near side is done
    uint32_t lo, hi;  // the far side
    float gap[3];   // from p to the far side's box along each axis
    float boxSqr;   // squared distance to that box
  };
  // A balanced tree of up to 2^32 photons is at most 33 levels deep.
  Pending stack[40];
  int top = 0;
  const Node *nodes = nodes_.data();
  uint32_t lo = 0, hi = uint32_t(nodes_.size());
  float gap[3] = {0.0f, 0.0f, 0.0f};
  // A small range at the bottom of the tree: the distances of all its
  // photons at once (its nodes are next to each other), nothing more when
  // none is in reach, else its nodes in the walk's order.
  float dist[kBucket];
  auto bucket = [&](uint32_t first, uint32_t end) {
    uint32_t near = 0;
    for (uint32_t i = first; i < end; ++i) {
      dist[i - first] = (nodes[i].position - p).lengthSqr();
      near |= uint32_t(dist[i - first] < maxDistSqr) << (i - first);
    }
    if (near) walkBucket(first, end, dist, near, p, maxDistSqr, fn);
  };
  for (;;) {
    while (lo < hi) {
      if (hi - lo <= kBucket) {
        bucket(lo, hi);
        lo = hi;
        break;
      }
      const uint32_t mid = lo + (hi - lo) / 2;
      const Node &node = nodes[mid];
      const uint32_t axis = node.bits & kNodeAxis;
      const float d = p[int(axis)] - node.position[int(axis)];
      float far[3] = {gap[0], gap[1], gap[2]};
      far[axis] = d;
      const float boxSqr = (far[0] * far[0] + far[1] * far[1] + far[2] * far[2]) * kBoxShort;
      Pending &f = stack[top];
      if (d < 0.0f) {
        f.lo = mid + 1;
        f.hi = hi;
        hi = mid;
      } else {
        f.lo = lo;
        f.hi = mid;
        lo = mid + 1;
      }
      if (boxSqr < maxDistSqr) {
        f.node = mid;
        f.gap[0] = far[0];
        f.gap[1] = far[1];
        f.gap[2] = far[2];
        f.boxSqr = boxSqr;
        ++top;
      }
    }
    if (top == 0) return;
    const Pending &next = stack[--top];
    const float d2 = (nodes[next.node].position - p).lengthSqr();
    if (d2 < maxDistSqr) fn(next.node, d2);
    if (next.boxSqr < maxDistSqr) {
      lo = next.lo;
      hi = next.hi;
      gap[0] = next.gap[0];
      gap[1] = next.gap[1];
      gap[2] = next.gap[2];
    }
  }
}

int PhotonMap::gather(const Vector &p, const Vector &n, float maxDistSqr, int k, int excludeDirect,
                      PhotonNeighbor *heap) const {
  if (photons_.empty() || k < 1) return 0;
  int count = 0;
  auto less = [](const PhotonNeighbor &a, const PhotonNeighbor &b) { return a.distSqr < b.distSqr; };
  float radius = maxDistSqr;
  visit(p, radius, [&](uint32_t i, float d2) {
    if (excludeDirect && (nodes_[i].bits & kNodeDirect)) return;
    if (dot(normals_[i], n) <= kNormalAgreement) return;
    if (count < k) {
      heap[count++] = PhotonNeighbor{d2, {i}};
      std::push_heap(heap, heap + count, less);
      if (count == k) radius = heap[0].distSqr;
    } else if (d2 < heap[0].distSqr) {
      std::pop_heap(heap, heap + count, less);
      heap[count - 1] = PhotonNeighbor{d2, {i}};
      std::push_heap(heap, heap + count, less);
      radius = heap[0].distSqr;
    }
  });
  return count;
}

size_t PhotonMap::scratchSize(const PhotonEstimateSettings &s) {
  const size_t k = size_t(std::max(1, std::max(s.maxPhotons, s.prefilterSamples)));
  // The heap, then (convex hull) two hull arrays of 2D points.
  return s.convexHull ? 3 * k + 4 : k + 1;
}

namespace {

// The area of the convex hull of n 2D points (x in distSqr, y in y;
// monotone chain); hull holds n + 1 points.
float hullArea(PhotonNeighbor *pts, PhotonNeighbor *hull, int n) {
  std::sort(pts, pts + n, [](const PhotonNeighbor &a, const PhotonNeighbor &b) {
    return a.distSqr < b.distSqr || (a.distSqr == b.distSqr && a.y < b.y);
  });
  auto turn = [](const PhotonNeighbor &o, const PhotonNeighbor &a, const PhotonNeighbor &b) {
    return (a.distSqr - o.distSqr) * (b.y - o.y) - (a.y - o.y) * (b.distSqr - o.distSqr);
  };
  int m = 0;
  for (int i = 0; i < n; ++i) {
    while (m >= 2 && turn(hull[m - 2], hull[m - 1], pts[i]) <= 0.0f) --m;
    hull[m++] = pts[i];
  }
  for (int i = n - 2, lower = m + 1; i >= 0; --i) {
    while (m >= lower && turn(hull[m - 2], hull[m - 1], pts[i]) <= 0.0f) --m;
    hull[m++] = pts[i];
  }
  float area = 0.0f;
  for (int i = 0; i + 1 < m; ++i) area += hull[i].distSqr * hull[i + 1].y - hull[i + 1].distSqr * hull[i].y;
  return 0.5f * std::fabs(area);
}

}  // namespace

Color PhotonMap::estimate(const Vector &p, const Vector &n, const PhotonEstimateSettings &s, float searchDistance,
                          PhotonNeighbor *scratch, int *corner) const {
  const float r = std::min(searchDistance, 1e18f);
  const float maxDistSqr = r * r;
  if (s.prefilter && !prefiltered_.empty()) {
    // The prefiltered value of the nearest photon of this surface.
    if (gather(p, n, maxDistSqr, 1, 0, scratch) < 1) return Color(0.0f);
    return prefiltered_[scratch[0].index] * s.multiplier;
  }
  const int k = std::max(1, s.maxPhotons);
  if (corner && s.retraceCorners > 0.0f) {
    // A photon of another surface near the point: a corner.
    float cornerSqr = s.retraceCorners * s.retraceCorners;
    const float reach = cornerSqr;
    visit(p, cornerSqr, [&](uint32_t i, float d2) {
      if (d2 < reach && dot(normals_[i], n) <= kNormalAgreement) {
        *corner = 1;
        cornerSqr = 0.0f;  // nothing more to find
      }
    });
    if (*corner) return Color(0.0f);
  }
  const int found = gather(p, n, maxDistSqr, k, s.excludeDirect, scratch);
  if (found == 0) return Color(0.0f);
  Color sum(0.0f);
  float area = 0.0f;
  if (s.convexHull && found >= 3) {
    // The photons' convex hull in the tangent plane.
    Vector u, v;
    frameAround(n, u, v);
    PhotonNeighbor *pts = scratch + found, *hull = scratch + 2 * found + 1;
    for (int i = 0; i < found; ++i) {
      const Photon &ph = photons_[scratch[i].index];
      const Vector d = ph.position - p;
      pts[i].distSqr = dot(d, u);
      pts[i].y = dot(d, v);
      sum += ph.power;
    }
    area = hullArea(pts, hull, found);
  }
  if (!(area > 0.0f)) {
    // The disc out to the farthest photon when k were found (that photon
    // itself not counted: the estimate is then unbiased where the density
    // is even), else the disc of the search distance.
    sum = Color(0.0f);
    float r2 = maxDistSqr;
    int skip = -1;
    if (found == k) {
      r2 = scratch[0].distSqr;  // the heap's top: the farthest
      if (k > 1) skip = 0;
    }
    for (int i = 0; i < found; ++i)
      if (i != skip) sum += photons_[scratch[i].index].power;
    area = kPi * r2;
  }
  // A disc of a denormal area (a photon within 1e-20 of the point) is no
  // disc: its inverse is infinite.
  if (!(area >= std::numeric_limits<float>::min()) || !std::isfinite(area)) return Color(0.0f);
  // E = flux / area; the GI answer is E / pi.
  const float scale = kPhotonFlux / (kPi * area) * s.multiplier;
  if (!std::isfinite(scale)) return Color(0.0f);
  return sum * scale;
}

float PhotonMap::autoSearchDistance(int k) const {
  if (photons_.empty()) return 1e18f;
  k = std::max(1, k);
  const size_t samples = std::min<size_t>(64, photons_.size());
  std::vector<PhotonNeighbor> heap(size_t(k) + 1);
  std::vector<float> d;
  for (size_t s = 0; s < samples; ++s) {
    const Photon &ph = photons_[s * photons_.size() / samples];
    const int n = gather(ph.position, ph.normal, std::numeric_limits<float>::max(), k, 0, heap.data());
    if (n > 0) d.push_back(std::sqrt(heap[0].distSqr));
  }
  if (d.empty()) return 1e18f;
  std::nth_element(d.begin(), d.begin() + std::ptrdiff_t(d.size() / 2), d.end());
  const float r = 2.0f * d[d.size() / 2];
  return r > 0.0f ? r : 1e18f;
}

void PhotonMap::prefilter(const PhotonEstimateSettings &s, ThreadManager *threads, int numThreads) {
  prefiltered_.clear();
  if (photons_.empty()) return;
  std::vector<Color> values(photons_.size());
  PhotonEstimateSettings each = s;
  each.prefilter = 0;
  each.maxPhotons = std::max(1, s.prefilterSamples);
  each.multiplier = 1.0f;
  each.retraceCorners = 0.0f;
  const size_t per = scratchSize(each);
  numThreads = std::max(1, numThreads);
  std::vector<PhotonNeighbor> scratch(per * size_t(numThreads));
  std::atomic<size_t> next{0};
  const float reach = s.searchDistance;
  auto work = [&](int t, std::atomic<int> *) {
    for (;;) {
      const size_t start = next.fetch_add(4096);
      if (start >= photons_.size()) return;
      const size_t end = std::min(photons_.size(), start + 4096);
      for (size_t i = start; i < end; ++i)
        values[i] = estimate(photons_[i].position, photons_[i].normal, each, reach, &scratch[per * size_t(t)]);
    }
  };
  runThreads(threads, numThreads, nullptr, work);
  prefiltered_ = std::move(values);
}

void PhotonMap::write(std::vector<uint8_t> &out, uint32_t kind) const {
  const size_t start = out.size();
  out.resize(start + kHeaderBytes + photons_.size() * kRecordBytes);
  uint8_t *o = out.data() + start;
  std::memcpy(o, kMagic, 4);
  ByteOrder::putU32(o + 4, kFileVersion);
  ByteOrder::putU32(o + 8, kind);
  ByteOrder::putU32(o + 12, uint32_t(photons_.size()));
  ByteOrder::putU32(o + 16, kRecordBytes);
  o += kHeaderBytes;
  for (const Photon &p : photons_) {
    for (int i = 0; i < 3; ++i) {
      ByteOrder::putF32(o + 4 * i, p.position[i]);
      ByteOrder::putF32(o + 24 + 4 * i, p.direction[i]);
      ByteOrder::putF32(o + 36 + 4 * i, p.normal[i]);
    }
    ByteOrder::putF32(o + 12, p.power.r);
    ByteOrder::putF32(o + 16, p.power.g);
    ByteOrder::putF32(o + 20, p.power.b);
    ByteOrder::putU32(o + 48, p.flags);
    o += kRecordBytes;
  }
}

bool PhotonMap::read(const uint8_t *data, size_t size, uint32_t kind, std::vector<Photon> &photons,
                     std::string &error) {
  photons.clear();
  if (size < kHeaderBytes || std::memcmp(data, kMagic, 4) != 0) {
    error = "not a photon map file";
    return false;
  }
  const uint32_t version = ByteOrder::getU32(data + 4);
  if ((version >> 16) != (kFileVersion >> 16)) {
    error = "unknown version " + std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
    return false;
  }
  const uint32_t fileKind = ByteOrder::getU32(data + 8);
  if (fileKind != kind) {
    error = std::string("the file holds a ") + mapName(int(fileKind)) + ", not a " + mapName(int(kind));
    return false;
  }
  const uint32_t count = ByteOrder::getU32(data + 12), record = ByteOrder::getU32(data + 16);
  if (record != kRecordBytes) {
    error = "unknown photon record size " + std::to_string(record);
    return false;
  }
  const uint64_t left = uint64_t(size) - kHeaderBytes;
  if (uint64_t(count) * kRecordBytes != left) {
    error = std::to_string(count) + " photons do not match the " + std::to_string(left) + " bytes left";
    return false;
  }
  photons.resize(count);
  const uint8_t *p = data + kHeaderBytes;
  for (uint32_t i = 0; i < count; ++i, p += kRecordBytes) {
    Photon &ph = photons[i];
    for (int a = 0; a < 3; ++a) ph.position[a] = ByteOrder::getF32(p + 4 * a);
    ph.power = Color(ByteOrder::getF32(p + 12), ByteOrder::getF32(p + 16), ByteOrder::getF32(p + 20));
    for (int a = 0; a < 3; ++a) ph.direction[a] = ByteOrder::getF32(p + 24 + 4 * a);
    for (int a = 0; a < 3; ++a) ph.normal[a] = ByteOrder::getF32(p + 36 + 4 * a);
    ph.flags = ByteOrder::getU32(p + 48);
    if (!within(ph.position, kMaxMapCoordinate) || !within(ph.power, kMaxMapValue) || !finite(ph.direction) ||
        !finite(ph.normal) ||
        !(ph.normal.lengthSqr() > 0.5f && ph.normal.lengthSqr() < 1.5f)) {
      error = "photon " + std::to_string(i) + " is damaged";
      photons.clear();
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The photon pass

void photonHit(LumoContext &rc, BRDFSampler *brdf) {
  if (!brdf || !rc.rootContext || !(rc.rootContext->rayFlags & RAYFLAG_PHOTON)) return;
  PhotonPath &path = *static_cast<PhotonPath *>(rc.rootContext);
  const PhotonPassSettings &s = path.settings;
  if (path.firstHitPending) {
    // The light's own falloff takes over from the photons' density here.
    path.firstHitPending = false;
    if (path.firstHit) {
      const float f = path.firstHit->photonFirstHitScale(rc);
      path.power0 *= std::isfinite(f) && f > 0.0f ? f : 0.0f;
    }
  }
  const Color power = path.power0 * rc.throughput;
  if (!(power.maxComponent() > 0.0f) || !finite(power)) return;
  Color mult(1.0f);
  Color rho = brdf->getDiffuseColor(mult);
  if (!finite(rho)) rho = Color(0.0f);
  const bool diffuse = rho.maxComponent() > 1e-6f;
  const int bounces = rc.giDepth;
  const Vector n = rc.backSide ? -rc.N : rc.N;
  if (diffuse && path.out) {
    const bool store = s.caustics ? (rc.rayFlags & (RAYFLAG_REFLECT | RAYFLAG_REFRACT)) != 0
                                  : (bounces > 0 || s.storeDirect);
    if (store) {
      Photon ph;
      ph.position = rc.P;
      ph.power = power;
      ph.direction = rc.unitDir;
      ph.normal = n;
      ph.flags = bounces == 0 ? PHOTON_DIRECT : 0;
      path.out->push_back(ph);
    }
  }
  // What goes on: a diffuse bounce (global photons within the bounces), or
  // the sampler's specular ray, chosen by Russian roulette on their
  // largest components.
  const float a = (!s.caustics && diffuse && bounces < s.bounces) ? rho.maxComponent() : 0.0f;
  LumoCore *core = rc.core;
  LumoContext *spec = nullptr;
  Color specWeight(0.0f);
  if (!core || rc.rayDepth < core->maxRayDepth) {
    int samplerId = 0;
    spec = brdf->getNewContext(rc, samplerId, 0);
    if (spec && !s.caustics) {
      // Global photons follow the GI caustics switches, as GI rays do.
      const ShadeSettings &set = getShadeSettings(rc);
      const int added = spec->rayFlags & ~(rc.rayFlags & RAYFLAG_SPAWN_KEEP_MASK);
      if (((added & RAYFLAG_REFLECT) && !set.giReflectCaustics) ||
          ((added & RAYFLAG_REFRACT) && !set.giRefractCaustics)) {
        spec->releaseContext();
        spec = nullptr;
      }
    }
    if (spec) {
      float generate = 1.0f;
      if (DefaultLumoSurfaceProperties *sp = getSurfaceProperties(rc)) generate = sp->generate_caustics;
      specWeight = spec->rayWeight * generate;
      if (!(specWeight.maxComponent() > 0.0f) || !finite(specWeight)) {
        spec->releaseContext();
        spec = nullptr;
      }
    }
  }
  const float b = spec ? specWeight.maxComponent() : 0.0f;
  if (!(a + b > 0.0f)) return;
  LumoThreadData *td = rc.threadData;
  if (a > 0.0f) {
    const float scale = std::max(1.0f, a + b);
    const float u = path.random.next() * scale;
    if (u >= a) {
      if (u >= a + b && spec) {
        spec->releaseContext();
        spec = nullptr;
      }
      if (spec) specWeight *= scale / b;
    } else {
      if (spec) spec->releaseContext();
      spec = nullptr;
      // A cosine-weighted direction on the side the photon came from.
      Vector U, V;
      frameAround(n, U, V);
      const float u1 = path.random.next(), u2 = path.random.next();
      const float ct = std::sqrt(u1), st = std::sqrt(1.0f - u1), phi = 2.0f * kPi * u2;
      const Vector dir = U * (std::cos(phi) * st) + V * (std::sin(phi) * st) + n * ct;
      const float side = dot(n, rc.hit.faceNormal) >= 0.0f ? 1.0f : -1.0f;
      if (dot(dir, rc.hit.faceNormal) * side <= 0.0f) return;
      LumoContext *nrc = rc.newSpawnContext(2, rho * (scale / a), 0, dir);
      if (!nrc) return;
      nrc->giDepth = bounces + 1;
      nrc->rayDiffs = RayDifferentials();
      nrc->rayOrigin = rc.hit.point;
      nrc->rayDir = dir;
      nrc->unitDir = dir;
      nrc->tMin = 0;
      nrc->tMax = LUMO_RAY_FAR;
      if (td) nrc->rayId = td->newRayId();
      nrc->traceCurrentRay();
      nrc->releaseContext();
      return;
    }
  }
  if (!spec) return;
  // The specular ray carries the photon with the sampler's weight.
  spec->throughput = rc.throughput * specWeight;
  if (td) spec->rayId = td->newRayId();
  if (brdf->setupContext(rc, *spec, path.random.next(), 0) != 0.0f) spec->traceCurrentRay();
  spec->releaseContext();
}

int tracePhotons(LumoCore &core, const std::vector<LightInterface *> &lights, const PhotonPassSettings &settings,
                 ThreadManager *threads, int numThreads, ProgressCallback *progress, std::vector<Photon> &out) {
  out.clear();
  struct Chunk {
    int light;
    int first, end;
  };
  std::vector<Chunk> chunks;
  std::vector<int> counts(lights.size(), 0);
  for (size_t l = 0; l < lights.size(); ++l) {
    if (!lights[l]) continue;
    const int n = settings.caustics ? lights[l]->getNumCausticPhotons() : lights[l]->getNumPhotons();
    counts[l] = std::max(0, n);
    for (int i = 0; i < counts[l]; i += kPhotonChunk) chunks.push_back(Chunk{int(l), i, std::min(counts[l], i + kPhotonChunk)});
  }
  if (chunks.empty()) return 1;
  numThreads = std::max(1, std::min(numThreads, core.getNumThreads()));
  if (core.getNumThreads() < 1) return 1;
  std::vector<std::vector<Photon>> stored(chunks.size());
  std::atomic<size_t> next{0};
  std::atomic<int> stopped{0};
  auto work = [&](int t, std::atomic<int> *abortWord) {
    LumoThreadData *td = core.getThreadData(t);
    PhotonPath path;
    for (;;) {
      if ((abortWord && abortWord->load()) || stopped.load(std::memory_order_relaxed)) return;
      const size_t c = next.fetch_add(1);
      if (c >= chunks.size()) return;
      if (!abortWord && progress && progress->isAborted()) {
        stopped = 1;
        return;
      }
      const Chunk &ch = chunks[c];
      LightInterface *light = lights[size_t(ch.light)];
      const float scale = 1.0f / float(counts[size_t(ch.light)]);
      for (int i = ch.first; i < ch.end; ++i) {
        path.init(td, &core);
        path.random.seed((uint64_t(ch.light) << 40) ^ (uint64_t(uint32_t(i)) << 1) ^ uint64_t(settings.caustics));
        path.rayFlags = RAYFLAG_PHOTON;
        path.rayId = td->newRayId();
        path.power = Color(0.0f);
        path.firstHit = nullptr;
        light->emitPhoton(path, scale);
        if (!(path.power.maxComponent() > 0.0f) || !finite(path.power)) continue;
        path.rayFlags |= RAYFLAG_PHOTON;
        path.power0 = path.power;
        path.firstHitPending = true;
        path.throughput = Color(1.0f);
        path.startOrigin = path.rayOrigin;
        path.settings = settings;
        path.out = &stored[c];
        path.traceCurrentRay();
      }
    }
  };
  const int aborted = runThreads(threads, numThreads, progress, work);
  if (aborted || stopped.load()) return 0;
  size_t total = 0;
  for (const auto &s : stored) total += s.size();
  out.reserve(total);
  for (auto &s : stored) out.insert(out.end(), s.begin(), s.end());
  return 1;
}

// ---------------------------------------------------------------------------
// Settings

namespace {

// What the photon map and the caustics groups share.
template <class Group>
void fromGroup(PhotonMapSettings &s, const Group &g) {
  auto text = [](const ParamText &t) { return std::string(t.get() ? t.get() : ""); };
  s.mode = g.mode;
  s.file = text(g.file);
  s.dontDelete = g.dont_delete;
  s.autoSave = g.auto_save;
  s.autoSaveFile = text(g.auto_save_file);
  s.maxDensity = g.max_density;
  s.estimate.maxPhotons = g.max_photons;
  s.estimate.searchDistance = g.search_distance;
  s.estimate.multiplier = g.multiplier;
}

}  // namespace

PhotonMapSettings PhotonMapSettings::fromParams(const LumoParams &p, int kind) {
  PhotonMapSettings s;
  if (kind == GI_CACHE_CAUSTICS) {
    fromGroup(s, p.caustics);
    s.pass.caustics = 1;
    return s;
  }
  const auto &m = p.photonMap;
  fromGroup(s, m);
  s.pass.caustics = 0;
  s.pass.bounces = std::max(0, m.bounces);
  s.pass.storeDirect = m.store_direct_light;
  s.estimate.autoSearchDistance = m.auto_search_distance;
  s.estimate.convexHull = m.convex_hull_estimate;
  s.estimate.excludeDirect = 1;
  s.estimate.prefilter = m.prefilter;
  s.estimate.prefilterSamples = m.prefilter_samples;
  s.estimate.retraceCorners = m.retrace_corners;
  s.estimate.retraceBounces = m.retrace_bounces;
  return s;
}

// ---------------------------------------------------------------------------
// The engines

PhotonMapEngine::PhotonMapEngine(int kind) : kind_(kind) {}

PhotonMapEngine::~PhotonMapEngine() = default;

const char *PhotonMapEngine::getName() const { return mapName(kind_); }

const PhotonMap *PhotonMapEngine::renderMap(LumoRenderer *key) const {
  const Render *r = slots_.get(key);
  return r ? r->map.get() : nullptr;
}

namespace {

bool readFile(const std::string &path, std::vector<uint8_t> &data, std::string &error) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  data.clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) error = "read error";
  return !failed;
}

int saveMap(const PhotonMap &map, int kind, const std::string &path) {
  return saveGICacheFile(path.c_str(), [&](PStream &stream) {
    std::vector<uint8_t> bytes;
    map.write(bytes, uint32_t(kind));
    return writeGICacheBytes(stream, bytes);
  });
}

}  // namespace

void PhotonMapEngine::begin(LumoRenderer *key, const PhotonMapSettings &settings, ProgressCallback *progress) {
  const int slot = slots_.claim(key);
  if (slot < 0) {
    if (progress)
      progress->logWarning("[PhotonMap] Too many renders use the %s at once; this render goes without it",
                           mapName(kind_));
    return;
  }
  Render &r = slots_[slot];
  r.settings = settings;
  if (settings.mode == 1) {
    std::string error;
    std::vector<uint8_t> data;
    std::vector<Photon> photons;
    if (settings.file.empty()) {
      error = "no file given";
    } else if (readFile(settings.file, data, error) &&
               PhotonMap::read(data.data(), data.size(), uint32_t(kind_), photons, error)) {
      r.map = std::make_shared<PhotonMap>();
      r.map->build(std::move(photons), 0.0f);
      r.loaded = 1;
    }
    if (!r.loaded && progress)
      progress->logWarning("[PhotonMap] Cannot load the %s \"%s\": %s; a new map is computed", mapName(kind_),
                           settings.file.c_str(), error.c_str());
  }
  slots_.publish(slot);
}

int PhotonMapEngine::compute(LumoRenderer *key, LumoCore &core, const std::vector<LightInterface *> &lights,
                             ThreadManager *threads, int numThreads, ProgressCallback *progress) {
  const int slot = slots_.find(key);
  if (slot < 0) return 1;
  Render &r = slots_[slot];
  const PhotonMapSettings &s = r.settings;
  if (!r.loaded) {
    std::vector<Photon> photons;
    if (!tracePhotons(core, lights, s.pass, threads, numThreads, progress, photons)) return 0;
    auto map = std::make_shared<PhotonMap>();
    map->build(std::move(photons), s.maxDensity);
    r.map = map;
  }
  r.searchDistance = s.estimate.searchDistance > 0.0f ? s.estimate.searchDistance : 1e18f;
  if (s.estimate.autoSearchDistance) r.searchDistance = r.map->autoSearchDistance(s.estimate.maxPhotons);
  r.numThreads = std::max(1, std::max(numThreads, core.getNumThreads()));
  if (s.estimate.prefilter && !r.map->hasPrefilter()) {
    // The prefilter gathers within the distance the render uses (a search
    // distance of 0 means the automatic or unlimited one).
    PhotonEstimateSettings p = s.estimate;
    p.searchDistance = r.searchDistance;
    r.map->prefilter(p, threads, std::min(r.numThreads, core.getNumThreads()));
  }
  r.scratchPerThread = PhotonMap::scratchSize(s.estimate);
  r.scratch.assign(r.scratchPerThread * size_t(r.numThreads), PhotonNeighbor{0.0f, {0}});
  if (progress)
    progress->logInfo("[PhotonMap] The %s holds %d photons (%.1f MB)", mapName(kind_), int(r.map->size()),
                      double(r.map->memoryBytes()) / (1024.0 * 1024.0));
  return 1;
}

void PhotonMapEngine::end(LumoRenderer *key, ProgressCallback *progress) {
  const int slot = slots_.find(key);
  if (slot < 0) return;
  Render &r = slots_[slot];
  if (r.map && r.settings.autoSave && !r.settings.autoSaveFile.empty()) {
    const int e = saveMap(*r.map, kind_, r.settings.autoSaveFile);
    if (e != 0 && progress)
      progress->logWarning("[PhotonMap] Cannot save the %s to \"%s\": %s", mapName(kind_),
                           r.settings.autoSaveFile.c_str(), std::strerror(e));
  }
  slots_.release(slot, [this](Render &ended) {
    if (!ended.settings.dontDelete) {
      cache_.reset();
    } else if (ended.map) {
      cache_ = ended.map;
    }
  });
}

void PhotonMapEngine::renderBegin(LumoRenderer *renderer, int) {
  LumoSequenceData *sd = renderer ? renderer->getSequenceData() : nullptr;
  if (!sd) return;
  begin(renderer, PhotonMapSettings::fromParams(sd->params, kind_), renderer->getProgressCallback());
}

int PhotonMapEngine::prepass(LumoRenderer *renderer) {
  ShadeEngine *shade = getShadeEngine(renderer);
  LumoCore *core = renderer ? renderer->getLumoCore() : nullptr;
  if (!shade || !core) return 1;
  return compute(renderer, *core, shade->getLights(), renderer->getThreadManager(), renderer->getNumThreads(),
                 renderer->getProgressCallback());
}

void PhotonMapEngine::renderEnd(LumoRenderer *renderer) {
  end(renderer, renderer ? renderer->getProgressCallback() : nullptr);
}

Color PhotonMapEngine::evalDiffuse(LumoContext &rc, BRDFSampler *brdf, const GIBounce &bounce) {
  Render *r = slots_.get(rc.getRenderer());
  const int thread = rc.getThreadIndex();
  if (!r || !r->map || thread < 0 || thread >= r->numThreads) {
    // No map for this render: the GI of the bounce by brute force.
    return kind_ == GI_ENGINE_PHOTON_MAP ? bruteForceGIEngine()->evalDiffuse(rc, brdf, bounce) : Color(0.0f);
  }
  PhotonNeighbor *scratch = r->scratch.data() + r->scratchPerThread * size_t(thread);
  const Vector n = rc.backSide ? -rc.N : rc.N;
  const PhotonEstimateSettings &s = r->settings.estimate;
  int corner = 0;
  const bool retrace = kind_ == GI_ENGINE_PHOTON_MAP && s.retraceCorners > 0.0f && bounce.depth < s.retraceBounces;
  Color c = r->map->estimate(rc.P, n, s, r->searchDistance, scratch, retrace ? &corner : nullptr);
  if (corner) return bruteForceGIEngine()->evalDiffuse(rc, brdf, bounce);
  if (kind_ == GI_CACHE_CAUSTICS)
    if (DefaultLumoSurfaceProperties *sp = getSurfaceProperties(rc)) c *= sp->receive_caustics;
  return c;
}

int PhotonMapEngine::hasCache() {
  std::lock_guard<std::mutex> hold(slots_.mutex());
  return cache_ ? 1 : 0;
}

int PhotonMapEngine::writeCache(PStream &stream) {
  std::shared_ptr<PhotonMap> map;
  {
    std::lock_guard<std::mutex> hold(slots_.mutex());
    map = cache_;
  }
  if (!map) return EINVAL;
  std::vector<uint8_t> bytes;
  map->write(bytes, uint32_t(kind_));
  return writeGICacheBytes(stream, bytes);
}

void PhotonMapEngine::resetCache() {
  std::lock_guard<std::mutex> hold(slots_.mutex());
  cache_.reset();
}

void PhotonMapEngine::getCacheInfo(int32_t &samples, uint32_t &bytes) {
  std::lock_guard<std::mutex> hold(slots_.mutex());
  samples = cache_ ? int32_t(std::min<size_t>(cache_->size(), 0x7FFFFFFF)) : 0;
  bytes = cache_ ? cache_->memoryBytes() : 0;
}

GIEngine *newPhotonMapEngine(int kind) {
  if (kind != GI_ENGINE_PHOTON_MAP && kind != GI_CACHE_CAUSTICS) return nullptr;
  return new (std::nothrow) PhotonMapEngine(kind);
}

}  // namespace LmUtils
