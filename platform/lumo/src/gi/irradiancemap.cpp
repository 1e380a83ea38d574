// The irradiance-map GI engine and its interpolating map.
//
// Prepasses: the image is sampled at 2^rate of its size for every rate from
// min_rate to max_rate (one camera sample per prepass pixel, jittered inside
// it with randomize_samples). At each first diffuse bounce the map is asked
// whether its samples interpolate there (calc_interp_samples neighbours and
// the colour, normal and distance thresholds); where they do not, a new
// sample is computed from subdivs^2 cosine-weighted rays. The render threads
// take the prepass rows as they come free; new samples wait in per-thread
// lists and join the map after the pass in the order of their rows (so the
// shading path takes no lock, the searches run without the store's protocol
// and the map does not depend on the number of threads).
//
// The image: the first diffuse bounce interpolates interp_samples
// neighbours; a point no sample covers falls back to the brute-force rays.
// With detail enhancement, points with other surfaces within the detail
// radius take brute-force rays instead.
//
// Modes: a new map every frame, one map that each frame of a render adds to
// (keeping interp_frames frames), a map from a file, the current map added
// to (each frame's whole map, or only where it lacks samples), and bucket
// mode, where each render thread computes the map of each bucket it renders
// just before it, in a map of its own.
#include "lumo/irradiancemap.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "gisampling.h"
#include "lumo/girenderslots.h"
#include "lumo/light.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/threads.h"
#include "../shade/sampling.h"
#include "sdk/irrmap/irrmapfile.h"
#include "sdk/irrmap/mapstream.h"
#include "sdk/irrmap/sampleindex.h"
#include "sdk/irrmap/sampletree.h"

namespace LmUtils {

using Sampling::hash4;
using Sampling::toUnit;

namespace {

constexpr int kMaxNeighbours = 256;
// How far (in units of a sample's error) an image lookup reaches for samples
// when none covers the point.
constexpr float kImageReach = 2.0f;
static_assert(kMaxNeighbours >= kDelaunayNeighbours, "the triangulation takes its corners among the neighbours");

inline Vector toVector(const float v[3]) { return Vector(v[0], v[1], v[2]); }
inline Color decodeColor(uint32_t word) {
  float c[3];
  decodeColorWord(word, c);
  return Color(c[0], c[1], c[2]);
}
// The colour word of a sample (the store's encoding: three signed 8-bit
// mantissas sharing an exponent byte), rounded to the nearest mantissa
// rather than truncated, so that stored GI carries no bias.
uint32_t roundColorWord(const Color &c) {
  const float m = std::max(std::fabs(c.r), std::max(std::fabs(c.g), std::fabs(c.b)));
  if (!(m >= 1e-32f) || !std::isfinite(m)) return encodeColorWord(c.r, c.g, c.b);
  int e = 0;
  std::frexp(m, &e);
  if (e + 128 > 255 || e + 128 < 1) return encodeColorWord(c.r, c.g, c.b);
  float k = std::ldexp(1.0f, 7 - e);
  if (std::lround(m * k) > 127) {
    ++e;
    k *= 0.5f;
    if (e + 128 > 255) return encodeColorWord(c.r, c.g, c.b);
  }
  auto byte = [&](float v) { return uint32_t(int32_t(std::clamp(std::lround(v * k), -127L, 127L))) & 0xFFu; };
  return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | uint32_t(e + 128) << 24;
}

// Samples whose normal leans away from the query's more than the normal
// threshold allows, and (level not kAnyLevel) samples of other prepasses.
constexpr int kAnyLevel = INT_MIN;
class NormalFilter final : public CandidateFilter {
 public:
  NormalFilter(const Vector &n, float minDot, int level) : n_(n), minDot_(minDot), level_(level) {}
  bool accept(const IrradianceSample &s) const override {
    if (level_ != kAnyLevel && s.level != level_) return false;
    return n_.x * s.normal[0] + n_.y * s.normal[1] + n_.z * s.normal[2] >= minDot_;
  }

 private:
  Vector n_;
  float minDot_;
  int level_;
};

// Nothing of the scene lies between the query point (on the context's hit)
// and a sample: one ray of the ray server, shadow flagged, between points
// lifted off their surfaces by the core's ray offset. Without a render
// context every sample counts as seen.
bool sampleVisible(const LumoContext &rc, const Vector &p, const Vector &n, const IrradianceSample &s) {
  if (!rc.core || !rc.threadData) return true;
  const float lift = std::max(rc.core->rayOffset, 1e-6f);
  const Vector from = p + n * lift, to = toVector(s.position) + toVector(s.normal) * lift;
  const Vector d = to - from;
  if (!(d.lengthSqr() > 0.0f)) return true;
  LumoContext &self = const_cast<LumoContext &>(rc);
  LumoContext *sub = self.newSpawnContext(rc.rayKind, Color(1.0f), RAYFLAG_SHADOW, d);
  if (!sub) return true;
  sub->setRayFields(from, d, 0.0, 1.0 - 1e-4);
  IntersectionData is;
  const int hit = rc.core->findIntersection(*sub, &is);
  sub->releaseContext();
  return hit == 0;
}

// One neighbour of a lookup in the tangent frame of the query.
struct Neighbour {
  const IrradianceSample *s;
  float u, v;   // offset in the tangent plane
  float error;  // 0 at the sample, 1 at the edge of its validity
  float weight;
};

// The last nearest-k search of a render thread in a map and what it found.
// The GI and the stored light of a hit look up the same point with the same
// test one after the other; the second takes the first one's neighbours,
// heap order and reach, which a search repeated over the same copy of the
// tree finds again, and the neighbours made of them. Every build and reset
// of the map's copy drops every entry.
struct SearchKey {
  float position[3];
  float normal[3];
  float minNormalDot;
  int32_t count;
  int32_t level;
};
struct LastSearch {
  bool valid = false;
  SearchKey key;
  float limit;
  int32_t resultCount;
  NeighbourResult results[kMaxNeighbours];
  // The neighbours the lookup made of the results (their offsets, errors
  // and weights; the colours are the flags' own): for the prepass test
  // (1) or the image (0), -1 none yet.
  int32_t neighbourKind;
  int32_t neighbourCount;
  Neighbour neighbours[kMaxNeighbours];
};

// Solves the weighted least-squares plane c = a + b u + c v through the
// neighbours' values and answers a (the value at the query point); false
// when the fit is degenerate.
bool fitPlane(const Neighbour *nb, int m, const Color *values, const float *weights, Color &out) {
  if (m < 3) return false;
  // The sums of w x[r] x[k] and w x[r] c over x = (1, u, v), each product
  // taken as (w x[r]) x[k]. w x[r] of a float weight and a float offset is
  // exact in double, so (w u) v and (w v) u are the same rounding of the
  // same product: the lower half of the normal matrix is its upper half.
  double a00 = 0, a01 = 0, a02 = 0, a11 = 0, a12 = 0, a22 = 0;
  double b0[3] = {0, 0, 0}, b1[3] = {0, 0, 0}, b2[3] = {0, 0, 0};  // right sides per channel
  for (int i = 0; i < m; ++i) {
    const double u = nb[i].u, v = nb[i].v;
    const double w = weights[i];
    const double wu = w * u, wv = w * v;
    const double c[3] = {values[i].r, values[i].g, values[i].b};
    a00 += w;
    a01 += wu;
    a02 += wv;
    a11 += wu * u;
    a12 += wu * v;
    a22 += wv * v;
    for (int ch = 0; ch < 3; ++ch) {
      b0[ch] += w * c[ch];
      b1[ch] += wu * c[ch];
      b2[ch] += wv * c[ch];
    }
  }
  const double A[3][3] = {{a00, a01, a02}, {a01, a11, a12}, {a02, a12, a22}};
  const double B[3][3] = {{b0[0], b1[0], b2[0]}, {b0[1], b1[1], b2[1]}, {b0[2], b1[2], b2[2]}};
  // Cramer's rule for the constant term of each channel.
  auto det3 = [](const double m3[3][3]) {
    return m3[0][0] * (m3[1][1] * m3[2][2] - m3[1][2] * m3[2][1]) - m3[0][1] * (m3[1][0] * m3[2][2] - m3[1][2] * m3[2][0]) +
           m3[0][2] * (m3[1][0] * m3[2][1] - m3[1][1] * m3[2][0]);
  };
  const double d = det3(A);
  const double scale = A[0][0] * A[1][1] * A[2][2];
  if (!(std::fabs(d) > 1e-6 * std::fabs(scale)) || d == 0.0) return false;
  float res[3];
  for (int ch = 0; ch < 3; ++ch) {
    double M[3][3];
    std::memcpy(M, A, sizeof M);
    for (int r = 0; r < 3; ++r) M[r][0] = B[ch][r];
    res[ch] = float(det3(M) / d);
  }
  out = Color(res[0], res[1], res[2]);
  return finite(out);
}

}  // namespace

// The triangle of neighbours around the query point with the smallest
// circumradius; its barycentric blend. Only the kDelaunayNeighbours
// neighbours nearest to the point in the tangent plane make triangles (the
// small triangles around the point are made of them), so the cost stays
// fixed however many neighbours the lookup takes.
int delaunayBlend(const float *u, const float *v, const Color *values, int m, Color &out) {
  int order[kMaxNeighbours];
  m = std::clamp(m, 0, kMaxNeighbours);
  for (int i = 0; i < m; ++i) order[i] = i;
  const int near = std::min(m, kDelaunayNeighbours);
  std::partial_sort(order, order + near, order + m,
                    [&](int a, int b) { return u[a] * u[a] + v[a] * v[a] < u[b] * u[b] + v[b] * v[b]; });
  float best = 1e30f;
  int tested = 0;
  bool found = false;
  for (int ia = 0; ia < near; ++ia)
    for (int ib = ia + 1; ib < near; ++ib)
      for (int ic = ib + 1; ic < near; ++ic) {
        const int i = order[ia], j = order[ib], k = order[ic];
        ++tested;
        const float ax = u[i], ay = v[i], bx = u[j], by = v[j], cx = u[k], cy = v[k];
        const float den = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy);
        if (std::fabs(den) < 1e-12f) continue;
        const float l0 = ((by - cy) * (0 - cx) + (cx - bx) * (0 - cy)) / den;
        const float l1 = ((cy - ay) * (0 - cx) + (ax - cx) * (0 - cy)) / den;
        const float l2 = 1.0f - l0 - l1;
        if (l0 < -1e-5f || l1 < -1e-5f || l2 < -1e-5f) continue;
        const float a = std::hypot(bx - cx, by - cy), b = std::hypot(ax - cx, ay - cy), c = std::hypot(ax - bx, ay - by);
        const float r = a * b * c / (2.0f * std::fabs(den));
        if (r < best) {
          best = r;
          out = values[i] * l0 + values[j] * l1 + values[k] * l2;
          found = true;
        }
      }
  return found ? tested : -tested;
}

// ---------------------------------------------------------------------------
// The map

class RenderIrradianceMap final : public DefaultIrradianceMap {
 public:
  void setParameters(const IrradianceMapParams &params, int flag) override {
    DefaultIrradianceMap::setParameters(params, flag);
    const IrradianceMapParams &p = *getParameters();
    colorThreshold_ = p.word0;
    minNormalDot_ = p.word1;
    distanceFactor_ = p.word2;
    interpolationMode_ = p.word7;
    lookupMode_ = p.lookupMode;
    interpSamples_ = std::clamp(p.interpSamples, 1, kMaxNeighbours - 4);
    calcInterpSamples_ = std::clamp(p.calcInterpSamples, 1, kMaxNeighbours - 4);
    checkVisibility_ = p.word9 != 0;
  }
  // Every change of the tree is followed by a new copy for the lookups.
  void clear() override {
    DefaultIrradianceMap::clear();
    index_.reset();
    forgetLastSearches();
  }
  void finishPass(int pass) override {
    DefaultIrradianceMap::finishPass(pass);
    index_.build(store());
    forgetLastSearches();
  }
  int load(const char *fileName, int rebuild) override {
    const int result = DefaultIrradianceMap::load(fileName, rebuild);
    index_.build(store());
    forgetLastSearches();
    return result;
  }
  // The render threads that look up the map (a context's thread index below
  // the count keeps its last search; at least one). Control thread, between
  // passes.
  void setThreadCount(int count) {
    threadCount_ = std::max(1, count);
    forgetLastSearches();
  }
  // The prepass whose samples the prepass test (IRRMAP_LOOKUP_CALC) sees:
  // kAnyLevel for all of them. Control thread, between passes.
  void setCalcLevel(int level) { calcLevel_ = level; }
  Color lookupColor(const LumoContext &rc, const Vector &p, const Vector &n, int flags) override {
    return lookupColorEx(rc, p, n, flags, nullptr);
  }
  Color lookupColorEx(const LumoContext &rc, const Vector &p, const Vector &n, int flags, int *found) override {
    Color out(0.0f);
    const int m = interpolate(rc, p, n, flags, out);
    if (found) *found = m;
    return out;
  }

  // The validity radius of a new sample: the harmonic mean distance of its
  // rays scaled by the distance threshold, kept between the radius of one
  // pixel at max_rate and of one pixel at min_rate (pixel: the world size of
  // one image pixel at the sample).
  float validityRadius(float harmonic, float pixel) const {
    const IrradianceMapParams &p = paramsView();
    float r = distanceFactor_ > 0.0f ? 2.0f * harmonic * (1.0f - distanceFactor_) : 1e30f;
    if (pixel > 0.0f) r = std::clamp(r, pixel * p.maxRateScale, pixel * p.minRateScale);
    return std::isfinite(r) ? r : 1e30f;
  }

 private:
  const IrradianceMapParams &paramsView() const { return *const_cast<RenderIrradianceMap *>(this)->getParameters(); }

  int interpolate(const LumoContext &rc, const Vector &p, const Vector &n, int flags, Color &out) {
    out = Color(0.0f);
    const bool calc = flags & IRRMAP_LOOKUP_CALC;
    NeighbourResult results[kMaxNeighbours];
    NeighbourQuery q;
    q.position[0] = p.x, q.position[1] = p.y, q.position[2] = p.z;
    q.normal[0] = n.x, q.normal[1] = n.y, q.normal[2] = n.z;
    q.count = calc ? calcInterpSamples_ : interpSamples_;
    q.normalWeight = 1.0f;
    q.limit = SampleTree::kNoLimit;
    q.results = results;
    q.resultCount = 0;
    // The normal test keeps walls apart at corners.
    const float minDot = std::min(minNormalDot_, 0.999f);
    const int level = calc ? calcLevel_ : kAnyLevel;
    // This thread's last search (none for a thread index the map was not
    // sized for) and whether the results are held there (taken from it, or
    // just stored in it), so that the neighbours made of them can be too.
    const int thread = rc.getThreadIndex();
    LastSearch *last = thread >= 0 && size_t(thread) < lastSearches_.size() ? &lastSearches_[size_t(thread)] : nullptr;
    bool inLast = false;
    if (lookupMode_ == 1) {
      const NormalFilter filter(n, minDot, level);
      SampleTree::findNearestByQuadrant(store(), q, &filter);
    } else {
      // The filter's test, applied inside the search; a repeat of this
      // thread's last search over the same copy takes its outcome.
      const NormalLevelTest test{{n.x, n.y, n.z}, minDot, level, level == kAnyLevel};
      SearchKey key;
      std::memset(&key, 0, sizeof key);
      std::copy(q.position, q.position + 3, key.position);
      std::copy(q.normal, q.normal + 3, key.normal);
      key.minNormalDot = minDot;
      key.count = q.count;
      key.level = level;
      const bool copied = index_.covers(store()) && last;
      if (copied && last->valid && std::memcmp(&last->key, &key, sizeof key) == 0) {
        q.limit = last->limit;
        q.resultCount = last->resultCount;
        std::copy(last->results, last->results + last->resultCount, results);
        inLast = true;
      } else {
        index_.findNearest(store(), q, test);
        if (copied) last->valid = false;
        if (copied && q.resultCount >= 0 && q.resultCount <= kMaxNeighbours) {
          last->key = key;
          last->limit = q.limit;
          last->resultCount = q.resultCount;
          std::copy(results, results + q.resultCount, last->results);
          last->neighbourKind = -1;
          last->valid = true;
          inLast = true;
        }
      }
    }
    if (q.resultCount <= 0) return 0;

    // The tangent frame of the query.
    const Vector a = std::fabs(n.x) < 0.6f ? Vector(1, 0, 0) : Vector(0, 1, 0);
    const Vector U = normalize(cross(a, n)), V = cross(n, U);
    Neighbour nb[kMaxNeighbours];
    // Filled only as far as the neighbours go (a Color starts at zero, which
    // all the slots would cost every lookup).
    union ColorSlots {
      Color at[kMaxNeighbours];
      ColorSlots() {}
    } slots;
    Color *values = slots.at;
    float weights[kMaxNeighbours];
    float us[kMaxNeighbours], vs[kMaxNeighbours];
    int m = 0;
    const float normalSpan = std::sqrt(std::max(1e-6f, 1.0f - minDot));
    const bool stored = flags & IRRMAP_LOOKUP_STORED_LIGHT;
    // The neighbours of the last search, when it made them for the same
    // kind of lookup (the visibility rays are not repeated).
    const int kind = calc ? 1 : 0;
    const bool keep = inLast && !checkVisibility_;
    if (keep && last->neighbourKind == kind) {
      m = last->neighbourCount;
      std::copy(last->neighbours, last->neighbours + m, nb);
      for (int i = 0; i < m; ++i) values[i] = decodeColor(stored ? nb[i].s->color2 : nb[i].s->color);
    } else {
      for (int i = 0; i < q.resultCount; ++i) {
        const IrradianceSample *s = results[i].sample;
        const Vector d = toVector(s->position) - p;
        const float dist = d.length();
        const float r = s->range > 0.0f ? s->range : 1e30f;
        const Vector ni = toVector(s->normal);
        const float nd = std::min(1.0f, dot(n, ni));
        // Off the sample's tangent plane (contacts, steps) counts as distance.
        const float h = std::fabs(dot(d, ni));
        const float e = dist / r + std::sqrt(std::max(0.0f, 1.0f - nd)) / normalSpan + 4.0f * h / r;
        // Samples that cover the point count (the prepass test); in the
        // image, where none covers it, samples within twice their reach
        // (below); a point none of those reach takes the brute-force rays.
        if (!(e < (calc ? 1.0f : kImageReach))) continue;
        if (checkVisibility_ && !sampleVisible(rc, p, n, *s)) continue;
        Neighbour &k = nb[m];
        k.s = s;
        k.u = dot(d, U);
        k.v = dot(d, V);
        k.error = e;
        k.weight = e < 1.0f ? 1.0f - e : 0.0f;
        values[m] = decodeColor(stored ? s->color2 : s->color);
        ++m;
      }
      if (keep) {
        std::copy(nb, nb + m, last->neighbours);
        last->neighbourCount = m;
        last->neighbourKind = kind;
      }
    }
    if (m == 0) return 0;
    // Covered: only the covering samples count. Else the nearly covering
    // ones, by how far inside twice their reach the point lies.
    bool covered = false;
    for (int i = 0; i < m; ++i) covered = covered || nb[i].error < 1.0f;
    if (!covered)
      for (int i = 0; i < m; ++i) nb[i].weight = kImageReach - nb[i].error;
    // The neighbours must agree within the colour threshold.
    auto disagree = [&](const Color &avg) {
      for (int i = 0; i < m; ++i) {
        if (!(weights[i] > 0.0f)) continue;
        const Color dc = values[i] - avg;
        const float ref = std::max(1e-3f, std::max(avg.r, std::max(avg.g, avg.b)));
        const float dev = std::max(std::fabs(dc.r), std::max(std::fabs(dc.g), std::fabs(dc.b))) / ref;
        if (dev * dev > colorThreshold_) return true;
      }
      return false;
    };
    int valid = 0;
    Color avg(0.0f), lo(1e30f), hi(-1e30f);
    auto blend = [&]() {
      valid = 0;
      avg = Color(0.0f), lo = Color(1e30f), hi = Color(-1e30f);
      double ws = 0;
      for (int i = 0; i < m; ++i) {
        weights[i] = nb[i].weight;
        if (interpolationMode_ == 3) weights[i] *= std::max(1e-12f, nb[i].s->range * nb[i].s->range);
        if (!(weights[i] > 0.0f)) continue;
        ++valid;
        avg += values[i] * weights[i];
        ws += weights[i];
        lo = Color(std::min(lo.r, values[i].r), std::min(lo.g, values[i].g), std::min(lo.b, values[i].b));
        hi = Color(std::max(hi.r, values[i].r), std::max(hi.g, values[i].g), std::max(hi.b, values[i].b));
      }
      if (!(ws > 0.0)) return false;
      avg = avg * float(1.0 / ws);
      return true;
    };
    if (!blend()) return 0;
    if (calc && !stored) {
      if (disagree(avg)) return 0;
    } else if (!calc && !checkVisibility_ && disagree(avg)) {
      // Neighbours of the image that disagree may lie behind a wall (a lit
      // room's samples beside a dark one's): only those the point sees
      // count, and with none left the point takes the brute-force rays.
      int kept = 0;
      for (int i = 0; i < m; ++i) {
        if (!sampleVisible(rc, p, n, *nb[i].s)) continue;
        nb[kept] = nb[i];
        values[kept] = values[i];
        ++kept;
      }
      m = kept;
      if (m == 0 || !blend()) return 0;
    }
    Color v = avg;
    if (interpolationMode_ == 2) {
      for (int i = 0; i < m; ++i) us[i] = nb[i].u, vs[i] = nb[i].v;
      if (delaunayBlend(us, vs, values, m, v) <= 0 && !fitPlane(nb, m, values, weights, v)) v = avg;
    } else if (interpolationMode_ == 1 || interpolationMode_ == 3) {
      if (!fitPlane(nb, m, values, weights, v)) v = avg;
    }
    // A fit never leaves the range of its samples.
    out = Color(std::clamp(v.r, lo.r, hi.r), std::clamp(v.g, lo.g, hi.g), std::clamp(v.b, lo.b, hi.b));
    return valid;
  }

  float colorThreshold_ = 0.0f;
  float minNormalDot_ = 0.5f;
  float distanceFactor_ = 0.0f;
  int interpolationMode_ = 1;
  int lookupMode_ = 3;
  int interpSamples_ = 20;
  int calcInterpSamples_ = 15;
  bool checkVisibility_ = false;
  int calcLevel_ = kAnyLevel;
  // The compact copy of the tree the lookups search (built on the control
  // thread with the tree, read by every render thread).
  SampleTreeIndex index_;
  // The render threads' last searches, by thread index: sized with every
  // new copy of the tree (one thread unless setThreadCount said more), left
  // empty when memory runs out.
  int threadCount_ = 1;
  std::vector<LastSearch> lastSearches_;
  void forgetLastSearches() {
    try {
      lastSearches_.resize(size_t(threadCount_));
    } catch (const std::bad_alloc &) {
      std::vector<LastSearch>().swap(lastSearches_);
    }
    for (LastSearch &l : lastSearches_) l.valid = false;
  }
};

IrradianceMap *newRenderIrradianceMap() { return new (std::nothrow) RenderIrradianceMap(); }
void deleteRenderIrradianceMap(IrradianceMap *map) { deleteDefaultIrradianceMap(map); }

// ---------------------------------------------------------------------------
// The engine

namespace {

// The parameter record of the map from the settings (README: the words).
IrradianceMapParams paramsFromSettings(const LumoParams::IrradianceMap &s) {
  IrradianceMapParams p;
  p.word0 = s.color_threshold;
  p.word1 = s.normal_threshold;
  p.word2 = s.distance_threshold;
  p.word4 = s.mode;
  p.interpSamples = s.interp_samples;
  p.calcInterpSamples = s.calc_interp_samples;
  p.word7 = s.interpolation_mode;
  // Samples join the map only on the control thread, between passes.
  p.lockingOn = 0;
  p.word9 = s.check_sample_visibility;
  p.lookupMode = s.lookup_mode;
  p.word11 = s.randomize_samples;
  p.word12 = s.show_samples;
  p.word13 = s.multipass;
  p.minRate = std::clamp(s.min_rate, -30, 30);
  p.maxRate = std::clamp(s.max_rate, p.minRate, 30);
  p.word16 = s.detail_enhancement;
  return p;
}

// The finest prepass: 2^kMaxPrepassRate prepass pixels per image pixel and
// side (16 camera samples a pixel), and never more than kMaxPrepassSide
// pixels a side.
constexpr int kMaxPrepassRate = 2;
constexpr int kMaxPrepassSide = 1 << 15;

// The prepass rates of an image of width x height: the settings' rates,
// the highest lowered to what the image allows (kMaxPrepassRate, and its
// prepass images within kMaxPrepassSide pixels a side; rate 0 is always
// allowed), the lowest at most the highest.
struct PrepassRates {
  int min, max;
};
PrepassRates prepassRates(const IrradianceMapParams &p, int width, int height) {
  int limit = 0;
  const int side = std::max(width, height);
  while (limit < kMaxPrepassRate && side > 0 &&
         double(side) * std::ldexp(1.0, limit + 1) <= double(kMaxPrepassSide))
    ++limit;
  const int max = std::min(p.maxRate, limit);
  return {std::min(p.minRate, max), max};
}

// The map modes (`mode` of the settings).
enum MapMode {
  kSingleFrame = 0,     // a new map every frame
  kMultiframe = 1,      // one map over the render's frames, each adds what it lacks
  kFromFile = 2,        // the map of a file, no prepass
  kAddToMap = 3,        // every frame's own map added to the current map
  kIncrementalAdd = 4,  // the current map, each frame adds what it lacks
  kBucketMode = 5,      // no prepass: each bucket computes the map it needs
};

// The engine. Each render that uses it has its own map and state in a slot
// from renderBegin to renderEnd (several renders may run at once on one
// manager); the map of the last render that keeps it ("Don't delete") is
// the engine's cache, which no render changes once it is kept.
class IrradianceMapEngine final : public GIEngine, public BucketListener {
 public:
  const char *getName() const override { return "irradiance map"; }

  void renderBegin(LumoRenderer *renderer, int uses) override {
    if (!(uses & 1) || !renderer || !renderer->getSequenceData()) return;
    ProgressCallback *progress = renderer->getProgressCallback();
    const int slot = slots_.claim(renderer);
    if (slot < 0) {
      if (progress)
        progress->logWarning("[IrradianceMap] Too many renders use the irradiance map at once; this render computes its GI by brute force");
      return;
    }
    Render &r = slots_[slot];
    r.map = makeMap();
    if (!r.map) {
      slots_.release(slot);
      return;
    }
    const LumoParams::IrradianceMap &s = renderer->getSequenceData()->params.irradianceMap;
    r.settings = s;
    r.mode = s.mode >= kSingleFrame && s.mode <= kBucketMode ? s.mode : kSingleFrame;
    r.map->setParameters(paramsFromSettings(s), 0);
    r.calc = r.map.get();
    renderer->registerIrradianceMap(r.map.get());
    if (r.mode == kFromFile && !loadFile(renderer, r)) r.mode = kSingleFrame;
    if (r.mode == kAddToMap || r.mode == kIncrementalAdd) startFromKeptMap(renderer, r);
    if (r.mode == kBucketMode)
      if (LumoPluginRenderer *driver = dynamic_cast<LumoPluginRenderer *>(renderer)) driver->setBucketListener(this);
    slots_.publish(slot);
  }

  void frameBegin(LumoRenderer *renderer) override {
    Render *r = slots_.get(renderer);
    if (!r) return;
    const int frame = r->frames++;
    switch (r->mode) {
      case kSingleFrame:
        r->map->clear();
        break;
      case kMultiframe:
        dropOldSamples(*r, frame - std::max(0, r->settings.interp_frames));
        break;
      default:
        // From file, and the modes that add to a map, keep it; bucket mode
        // has none.
        break;
    }
  }

  int prepass(LumoRenderer *renderer) override {
    Render *rp = slots_.get(renderer);
    if (!rp) return 1;
    Render &r = *rp;
    const int threads = std::max(1, renderer->getNumThreads());
    r.threads.assign(size_t(threads), ThreadState());
    if (r.map) r.map->setThreadCount(threads);
    LumoPluginRenderer *driver = dynamic_cast<LumoPluginRenderer *>(renderer);
    // A render node asked for rows of a pass of the host's prepass computes
    // them (and nothing else of the frame).
    if (LumoPluginRenderer::PrepassWork *work =
            driver && r.mode != kBucketMode && r.mode != kFromFile ? driver->prepassWork() : nullptr) {
      if (work->kind == GI_ENGINE_IRRADIANCE_MAP) computeHostRows(driver, r, *work);
      return finishPrepasses(renderer, r, work->done ? 1 : 0);
    }
    // A render node takes the map the host of the distributed render
    // computed for the frame, in place of its own prepasses.
    if (const std::vector<uint8_t> *host =
            driver && r.mode != kBucketMode ? driver->hostFrameCache(GI_ENGINE_IRRADIANCE_MAP) : nullptr) {
      if (takeMap(*r.map, *host)) {
        if (ProgressCallback *log = renderer->getProgressCallback())
          log->logInfo("[IrradianceMap] Took the host's map of %d samples", r.map->sampleCount());
        return finishPrepasses(renderer, r, 1);
      }
      r.map->clear();
      if (ProgressCallback *log = renderer->getProgressCallback())
        log->logWarning("[IrradianceMap] The host's map cannot be used; it is computed here");
    }
    if (r.mode == kFromFile) {
      shareMap(driver, *r.map);
      return finishPrepasses(renderer, r, 1);
    }
    if (r.mode == kBucketMode) {
      // Each render thread computes its buckets' maps in a map of its own.
      for (ThreadState &t : r.threads) {
        t.bucketMap = makeMap();
        if (!t.bucketMap) throw std::bad_alloc();
        t.bucketMap->setParameters(paramsFromSettings(r.settings), 0);
        t.bucketMap->setThreadCount(threads);
      }
      return finishPrepasses(renderer, r, 1);
    }
    LumoPluginRenderer *image = dynamic_cast<LumoPluginRenderer *>(renderer);
    const int width = image ? image->getImageWidth() : 0, height = image ? image->getImageHeight() : 0;
    if (!image || width <= 0 || height <= 0) return finishPrepasses(renderer, r, 1);
    const IrradianceMapParams &p = *r.map->getParameters();
    ProgressCallback *progress = renderer->getProgressCallback();
    ShadeEngine *shade = getShadeEngine(renderer);
    // Add to current map: the frame computes a map of its own (its prepass
    // tests against its own samples only), added to the render's map at
    // the end.
    std::shared_ptr<RenderIrradianceMap> own;
    if (r.mode == kAddToMap) {
      own = makeMap();
      if (!own) throw std::bad_alloc();
      own->setParameters(paramsFromSettings(r.settings), 0);
      own->setThreadCount(threads);
    }
    RenderIrradianceMap &calc = own ? *own : *r.map;
    const int before = r.map->sampleCount();
    // The calculation phase goes to the image output as it is computed.
    RegionDoneCallback *show = nullptr;
    if (r.settings.show_calc_phase && renderer->getSequenceData()) show = renderer->getSequenceData()->imageOutput;
    PrepassCleanup cleanup{renderer, shade, r, calc};
    r.calc = &calc;
    // Direct light at the camera's hits goes into no sample: it is computed
    // only when the calculation phase shows it.
    if (shade) shade->setFirstBounceLights(show && r.settings.show_direct_light);
    if (show) beginShow(show, renderer->getFrameData(), width, height);
    // A node runs the frame's other prepasses with every band it computes:
    // the photon maps and caustics would be computed again each time, so
    // with them the passes are not shared.
    const LumoSequenceData *sd = renderer->getSequenceData();
    const bool shareable =
        sd && !sd->params.caustics.on && sd->params.gi.secondary_engine != GI_ENGINE_PHOTON_MAP;
    int ok = 1;
    try {
      const PrepassRates rates = prepassRates(p, width, height);
      for (int rate = rates.min; rate <= rates.max && ok; ++rate) {
        const double scale = std::ldexp(1.0, rate);
        const int w = std::max(1, int(std::ceil(width * scale))), h = std::max(1, int(std::ceil(height * scale)));
        Pass pass(r, image, show, w, h, 1.0 / scale, rate);
        if (progress) progress->logInfo("[IrradianceMap] Prepass %d of %d", rate - rates.min + 1, rates.max - rates.min + 1);
        renderer->setPrepassRate(rate);
        for (ThreadState &t : r.threads) t.rate = rate;
        // Multipass: a prepass tests against the samples of every pass
        // before it; without, against those of the pass just before it.
        calc.setCalcLevel(r.settings.multipass ? kAnyLevel : rate - 1);
        const int frame = r.frames - 1;
        auto add = [&](const IrradianceSample &s) {
          calc.addSample(s);
          if (r.mode == kMultiframe) r.sampleFrames.push_back(frame);
        };
        int aborted = 0;
        // With render nodes the pass's rows are shared with them: they
        // compute bands of rows against the map so far, this machine's
        // threads the others.
        if (shareable && image->beginSharedPrepass(GI_ENGINE_IRRADIANCE_MAP, rate, h, storeBytes(calc))) {
          SharedPass shared(r, image, show, w, h, 1.0 / scale, rate);
          r.prepassRunning = 1;
          aborted = renderer->getThreadManager()->run(threads, &shared, progress);
          r.prepassRunning = 0;
          std::vector<std::vector<uint8_t>> nodeRows;
          std::vector<char> fromNode;
          image->endSharedPrepass(nodeRows, fromNode);
          // The samples join the map in the order of a local pass: row
          // by row.
          for (int y = 0; y < h; ++y) {
            if (size_t(y) < fromNode.size() && fromNode[size_t(y)]) {
              const std::vector<uint8_t> &row = nodeRows[size_t(y)];
              for (size_t at = 0; at + kIrradianceSampleBytes <= row.size(); at += kIrradianceSampleBytes)
                add(unpackIrradianceSample(row.data() + at));
            } else {
              for (const IrradianceSample &s : shared.rows[size_t(y)]) add(s);
            }
          }
        } else {
          r.prepassRunning = 1;
          aborted = renderer->getThreadManager()->run(threads, &pass, progress);
          r.prepassRunning = 0;
          pass.forEachNewSample(add);
          for (ThreadState &t : r.threads) t.pending.clear();
        }
        calc.finishPass(rate == rates.max ? IrradianceMap::kFinalPass : rate);
        if (aborted) ok = 0;
      }
      if (own) {
        r.map->merge(*own);
        r.map->finishPass(IrradianceMap::kFinalPass);
      }
    } catch (...) {
      // The samples of a failed prepass are not kept, and the render keeps
      // no map (the current one stays as it was).
      r.map->clear();
      r.sampleFrames.clear();
      r.failed = 1;
      if (show) show->imageEnd(1);
      throw;
    }
    if (show) show->imageEnd(ok ? 0 : 1);
    if (progress && ok)
      progress->logInfo("[IrradianceMap] %d samples, %d new", r.map->sampleCount(), r.map->sampleCount() - before);
    if (ok) shareMap(image, *r.map);
    return finishPrepasses(renderer, r, ok);
  }

  // Bucket mode: the map of the bucket's pixels (and of a margin around
  // them as wide as the largest sample reaches), computed on the bucket's
  // thread by the prepasses restricted to that area, into the thread's own
  // map. The prepass pixels are those of the whole image's prepasses, so
  // neighbouring buckets place their samples alike.
  void bucketBegin(LumoRenderer *renderer, int threadIndex, int x0, int y0, int x1, int y1) override {
    Render *rp = slots_.get(renderer);
    if (!rp || rp->mode != kBucketMode || threadIndex < 0 || threadIndex >= int(rp->threads.size())) return;
    Render &r = *rp;
    ThreadState &t = r.threads[size_t(threadIndex)];
    LumoPluginRenderer *image = dynamic_cast<LumoPluginRenderer *>(renderer);
    if (!t.bucketMap || !image) return;
    RenderIrradianceMap &map = *t.bucketMap;
    map.clear();
    const IrradianceMapParams &p = *map.getParameters();
    const int width = image->getImageWidth(), height = image->getImageHeight();
    const int margin = int(std::ceil(p.minRateScale));
    x0 = std::max(0, x0 - margin), y0 = std::max(0, y0 - margin);
    x1 = std::min(width, x1 + margin), y1 = std::min(height, y1 + margin);
    if (x1 <= x0 || y1 <= y0) return;
    struct Cleanup {
      ThreadState &t;
      ~Cleanup() {
        t.bucketPrepass = 0;
        t.pending.clear();
        t.bucketMap->setCalcLevel(kAnyLevel);
      }
    } cleanup{t};
    Sampling::SamplePathVertex vertex;
    const PrepassRates rates = prepassRates(p, width, height);
    for (int rate = rates.min; rate <= rates.max; ++rate) {
      const double scale = std::ldexp(1.0, rate), step = 1.0 / scale;
      const int w = std::max(1, int(std::ceil(width * scale))), h = std::max(1, int(std::ceil(height * scale)));
      const int px0 = std::clamp(int(std::floor(x0 * scale)), 0, w - 1), px1 = std::clamp(int(std::ceil(x1 * scale)), 1, w);
      const int py0 = std::clamp(int(std::floor(y0 * scale)), 0, h - 1), py1 = std::clamp(int(std::ceil(y1 * scale)), 1, h);
      map.setCalcLevel(r.settings.multipass ? kAnyLevel : rate - 1);
      t.rate = rate;
      t.bucketPrepass = 1;
      for (int y = py0; y < py1; ++y)
        for (int x = px0; x < px1; ++x) {
          if (image->isAbortRequested()) return;
          SampleValue v;
          prepassPixel(*image, r, threadIndex, x, y, rate, step, vertex, v);
        }
      t.bucketPrepass = 0;
      for (const IrradianceSample &s : t.pending) map.addSample(s);
      t.pending.clear();
      map.finishPass(rate == rates.max ? IrradianceMap::kFinalPass : rate);
    }
  }

  void renderEnd(LumoRenderer *renderer) override {
    const int slot = slots_.find(renderer);
    if (slot < 0) return;
    Render &r = slots_[slot];
    if (ShadeEngine *e = getShadeEngine(renderer))
      if (r.lightsStored) e->setLightsStored(nullptr);
    if (LumoPluginRenderer *driver = dynamic_cast<LumoPluginRenderer *>(renderer))
      if (driver->getBucketListener() == this) driver->setBucketListener(nullptr);
    const LumoParams::IrradianceMap &s = r.settings;
    ProgressCallback *progress = renderer->getProgressCallback();
    // Bucket mode and a render whose prepass failed leave no map: the file
    // and the current map stay as they were.
    const bool keeps = r.mode != kBucketMode && !r.failed;
    if (s.auto_save && !s.auto_save_file.isNull() && s.auto_save_file.get()[0]) {
      if (!keeps) {
        if (progress && r.mode == kBucketMode)
          progress->logWarning("[IrradianceMap] Bucket mode makes no map to save to \"%s\"", s.auto_save_file.get());
      } else {
        const int e = IrradianceMapFile::save(s.auto_save_file.get(), r.map->store());
        if (e != kIrrMapOk && progress)
          progress->logWarning("[IrradianceMap] Could not save the irradiance map to \"%s\": %s", s.auto_save_file.get(),
                               IrradianceMapFile::errorText(e));
      }
    }
    renderer->registerIrradianceMap(nullptr);
    slots_.release(slot, [this, keeps](Render &ended) {
      if (!keeps) return;
      if (!ended.settings.dont_delete) cache_.reset();
      else cache_ = ended.map;
    });
  }

  Color evalDiffuse(LumoContext &rc, BRDFSampler *brdf, const GIBounce &bounce) override {
    Render *r = bounce.primary ? slots_.get(rc.getRenderer()) : nullptr;
    const int ti = rc.getThreadIndex();
    if (!r || ti < 0 || ti >= int(r->threads.size())) return bruteForceGIEngine()->evalDiffuse(rc, brdf, bounce);
    ThreadState &t = r->threads[size_t(ti)];
    RenderIrradianceMap *map = r->map.get();
    bool computing = r->prepassRunning != 0;
    if (r->mode == kBucketMode) {
      map = t.bucketMap.get();
      computing = t.bucketPrepass != 0;
      if (!map) return bruteForceGIEngine()->evalDiffuse(rc, brdf, bounce);
    } else if (computing) {
      map = r->calc;
    }
    const Vector n = normalize(rc.N);
    const Vector p = rc.hit.point;
    int found = 0;
    if (computing) {
      const Color c = map->lookupColorEx(rc, p, n, IRRMAP_LOOKUP_CALC, &found);
      if (found > 0) return c;
      return computeSample(*r, t, *map, rc, bounce, p, n);
    }
    if (r->settings.show_samples && nearSample(*map, rc, p, n)) return Color(1.0f, 0.0f, 0.0f);
    if (r->settings.detail_enhancement && detailNear(*r, *map, rc, p, n)) return detailGI(*r, rc, bounce);
    Color c = map->lookupColorEx(rc, p, n, 0, &found);
    if (found <= 0) c = whiteLambertGI(rc, bounce, nullptr);
    return c;
  }

  Color evalStoredLight(LumoContext &rc) override {
    Render *r = slots_.get(rc.getRenderer());
    if (!r || !r->lightsStored) return Color(0.0f);
    RenderIrradianceMap *map = r->map.get();
    if (r->mode == kBucketMode) {
      const int ti = rc.getThreadIndex();
      map = ti >= 0 && ti < int(r->threads.size()) ? r->threads[size_t(ti)].bucketMap.get() : nullptr;
    }
    IrradianceSample unused;
    if (!map) return storedLight(rc, unused);
    const Vector n = normalize(rc.N);
    int found = 0;
    const Color c = map->lookupColorEx(rc, rc.hit.point, n, IRRMAP_LOOKUP_STORED_LIGHT, &found);
    if (found > 0) return c;
    // No sample near: the storing lights' light computed here.
    return storedLight(rc, unused);
  }

  int hasCache() override {
    std::lock_guard<std::mutex> hold(slots_.mutex());
    return cache_ && cache_->sampleCount() > 0;
  }
  int writeCache(PStream &stream) override {
    std::shared_ptr<RenderIrradianceMap> map;
    {
      std::lock_guard<std::mutex> hold(slots_.mutex());
      map = cache_;
    }
    if (!map) return EINVAL;
    return IrradianceMapFile::saveToStream(stream, map->store()) == kIrrMapOk ? 0 : EIO;
  }
  void resetCache() override {
    std::lock_guard<std::mutex> hold(slots_.mutex());
    cache_.reset();
  }
  void getCacheInfo(int32_t &samples, uint32_t &bytes) override {
    std::lock_guard<std::mutex> hold(slots_.mutex());
    samples = cache_ ? cache_->sampleCount() : 0;
    bytes = uint32_t(samples) * uint32_t(kIrradianceSampleBytes);
  }

 private:
  // What a render thread of a render keeps: written by that thread alone
  // while the render threads run.
  struct alignas(64) ThreadState {
    std::vector<IrradianceSample> pending;  // new samples of the pass running
    std::shared_ptr<RenderIrradianceMap> bucketMap;  // bucket mode: the map of the thread's bucket
    int bucketPrepass = 0;  // bucket mode: the thread computes its bucket's map
    int rate = 0;           // the rate of the prepass running
  };
  // A render's map and state. Its control thread writes it only while no
  // render thread of the render runs.
  struct Render {
    std::shared_ptr<RenderIrradianceMap> map;
    RenderIrradianceMap *calc = nullptr;  // the map the prepass tests and fills
    LumoParams::IrradianceMap settings{};
    int mode = kSingleFrame;  // the mode in effect (a file that failed to load: single frame)
    int frames = 0;           // frames begun
    int failed = 0;           // a prepass threw: the render keeps no map
    int lightsStored = 0;     // the map holds the storing lights' light
    int prepassRunning = 0;   // the render threads run a prepass
    std::vector<int> sampleFrames;      // multiframe: the frame of each sample, in store order
    std::vector<ThreadState> threads;   // one per render thread
    // A render node: the host's map of the prepass passes before the one
    // whose rows it computes, and the serial of the work it came with.
    std::shared_ptr<RenderIrradianceMap> hostCalc;
    uint64_t hostCalcSerial = 0;
  };

  // Whatever ends the prepasses (an abort, a failure, an exception), the
  // render and the map leave them clean: no samples wait, no prepass rate
  // is set and the shading engine lights the camera's hits again.
  struct PrepassCleanup {
    LumoRenderer *renderer;
    ShadeEngine *shade;
    Render &r;
    RenderIrradianceMap &calc;
    ~PrepassCleanup() {
      r.prepassRunning = 0;
      for (ThreadState &t : r.threads) t.pending.clear();
      calc.setCalcLevel(kAnyLevel);
      r.calc = r.map.get();
      renderer->setPrepassRate(LumoRenderer::kNoPrepass);
      if (shade) shade->setFirstBounceLights(1);
    }
  };

  static std::shared_ptr<RenderIrradianceMap> makeMap() {
    auto *map = static_cast<RenderIrradianceMap *>(newRenderIrradianceMap());
    if (!map) return nullptr;
    return std::shared_ptr<RenderIrradianceMap>(map, [](RenderIrradianceMap *m) { deleteRenderIrradianceMap(m); });
  }

  // The modes that add to the current map start from a copy of the kept
  // map (empty without one); the kept map itself is never changed.
  void startFromKeptMap(LumoRenderer *renderer, Render &r) {
    std::shared_ptr<RenderIrradianceMap> kept;
    {
      std::lock_guard<std::mutex> hold(slots_.mutex());
      kept = cache_;
    }
    if (!kept || kept->sampleCount() <= 0) return;
    r.map->merge(*kept);
    r.map->finishPass(IrradianceMap::kFinalPass);
    if (ProgressCallback *progress = renderer->getProgressCallback())
      progress->logInfo("[IrradianceMap] Adding to the current map of %d samples", r.map->sampleCount());
  }

  // Multiframe: the samples made before frame `first` leave the map (they
  // are in store order, so they come first).
  static void dropOldSamples(Render &r, int first) {
    size_t k = 0;
    while (k < r.sampleFrames.size() && r.sampleFrames[k] < first) ++k;
    if (k == 0) return;
    struct Collect final : SampleCallback {
      std::vector<IrradianceSample> kept;
      int visit(const IrradianceSample &s) override {
        kept.push_back(s);
        return 1;
      }
    } collect;
    r.map->enumerate(int(k), &collect);
    r.map->clear();
    for (const IrradianceSample &s : collect.kept) r.map->addSample(s);
    r.map->finishPass(IrradianceMap::kFinalPass);
    r.sampleFrames.erase(r.sampleFrames.begin(), r.sampleFrames.begin() + std::ptrdiff_t(k));
  }

  // Announces the calculation phase to the image output as an image of the
  // frame's size, so that its pixels can be shown before the image proper.
  static void beginShow(RegionDoneCallback *show, const LumoFrameData *fd, int width, int height) {
    ImageOutputInfo info;
    info.width = width;
    info.height = height;
    info.regionWidth = width;
    info.regionHeight = height;
    if (fd && fd->regionWidth > 0 && fd->regionHeight > 0) {
      info.regionLeft = std::max(0, fd->regionLeft);
      info.regionTop = std::max(0, fd->regionTop);
      info.regionWidth = std::min(fd->regionWidth, width - info.regionLeft);
      info.regionHeight = std::min(fd->regionHeight, height - info.regionTop);
    }
    info.frame = fd ? fd->currentFrame : 0;
    show->imageBegin(&info);
  }

  // One camera sample of prepass pixel (x, y) at `rate` (a prepass pixel is
  // `step` image pixels wide): its centre, or with randomize_samples a point
  // inside it drawn by a hash of the pixel, so whichever pass or bucket
  // takes the pixel takes the same sample.
  static void prepassPixel(ImageFunction &image, const Render &r, int ti, int x, int y, int rate, double step,
                           Sampling::SamplePathVertex &vertex, SampleValue &v) {
    const bool jitter = r.settings.randomize_samples != 0;
    const uint32_t seed = hash4(uint32_t(x), uint32_t(y), uint32_t(rate + 64), 0x1AAD5EEDu);
    const double jx = jitter ? toUnit(hash4(seed, 1, 0, 0)) : 0.5, jy = jitter ? toUnit(hash4(seed, 2, 0, 0)) : 0.5;
    ImageSample s;
    s.threadIndex = ti;
    s.pixelX = int((x + jx) * step);
    s.pixelY = int((y + jy) * step);
    s.x = (x + jx) * step;
    s.y = (y + jy) * step;
    s.lensU = toUnit(hash4(seed, 3, 0, 0));
    s.lensV = toUnit(hash4(seed, 4, 0, 0));
    vertex.start(seed);
    s.pathVertex = &vertex;
    image.sampleImage(s, v);
  }

  // Prepass row y of a pass w prepass pixels wide on thread ti; with the
  // calculation phase shown, each prepass pixel fills the image pixels it
  // stands for. False when the render is aborted.
  static bool prepassRow(ImageFunction &image, const Render &r, RegionDoneCallback *show, int ti, int y, int w,
                         int rate, double step, Sampling::SamplePathVertex &vertex, std::atomic<int> *abortWord) {
    const int y0 = int(std::floor(y * step)), y1 = int(std::floor((y + 1) * step));
    for (int x = 0; x < w; ++x) {
      if (abortWord && abortWord->load(std::memory_order_relaxed)) return false;
      SampleValue v;
      prepassPixel(image, r, ti, x, y, rate, step, vertex, v);
      if (show) {
        const int x0 = int(std::floor(x * step)), x1 = int(std::floor((x + 1) * step));
        if (x1 > x0 && y1 > y0) show->fillRect(v.color + v.background, 0, x0, y0, x1, y1);
      }
    }
    return true;
  }

  // One prepass: the prepass image's pixels. The threads take its rows one
  // at a time as they come free (rows differ widely in cost: those where new
  // samples are computed take many times longer than those the map already
  // covers), and each row's new samples are told apart in its thread's list,
  // so that they join the map in row order after the pass: the map is the
  // same whatever the number of threads and whichever thread took a row.
  // With the calculation phase shown, each prepass pixel fills the image
  // pixels it stands for (at rates above 0, the image pixel takes its first
  // prepass pixel), so every image pixel has one writer.
  class Pass final : public MultiThreaded {
   public:
    Pass(Render &r, ImageFunction *image, RegionDoneCallback *show, int w, int h, double step, int rate)
        : r_(r), image_(image), show_(show), w_(w), h_(h), step_(step), rate_(rate), rows_(size_t(h)) {}
    int threadProc(std::atomic<int> *abortWord, std::atomic<int> *, int ti, int) override {
      Sampling::SamplePathVertex vertex;
      std::vector<IrradianceSample> &pending = r_.threads[size_t(ti)].pending;
      for (int y = next_.fetch_add(1, std::memory_order_relaxed); y < h_; y = next_.fetch_add(1, std::memory_order_relaxed)) {
        Row &row = rows_[size_t(y)];
        row.thread = ti;
        row.begin = pending.size();
        const bool done = prepassRow(*image_, r_, show_, ti, y, w_, rate_, step_, vertex, abortWord);
        row.end = pending.size();
        if (!done) return 1;
      }
      return 0;
    }
    // The new samples of the pass in row order (control thread, after the
    // pass; a row an abort left unfinished gives the samples it made).
    template <class Visit>
    void forEachNewSample(Visit visit) const {
      for (const Row &row : rows_) {
        if (row.thread < 0) continue;
        const std::vector<IrradianceSample> &pending = r_.threads[size_t(row.thread)].pending;
        for (size_t i = row.begin; i < row.end && i < pending.size(); ++i) visit(pending[i]);
      }
    }

   private:
    // Where a row's new samples lie: in its thread's list, from begin to end.
    struct Row {
      int thread = -1;
      size_t begin = 0, end = 0;
    };
    Render &r_;
    ImageFunction *image_;
    RegionDoneCallback *show_;
    int w_, h_;
    double step_;
    int rate_;
    std::vector<Row> rows_;
    std::atomic<int> next_{0};
  };

  // A prepass shared with render nodes: the threads take bands of rows
  // from the distributed render, each row's new samples kept apart so that
  // they join the map in a local pass's order.
  class SharedPass final : public MultiThreaded {
   public:
    SharedPass(Render &r, LumoPluginRenderer *image, RegionDoneCallback *show, int w, int h, double step, int rate)
        : rows(size_t(h)), r_(r), image_(image), show_(show), w_(w), step_(step), rate_(rate) {}
    int threadProc(std::atomic<int> *abortWord, std::atomic<int> *, int ti, int) override {
      Sampling::SamplePathVertex vertex;
      std::vector<IrradianceSample> &pending = r_.threads[size_t(ti)].pending;
      int y0 = 0, y1 = 0;
      while (image_->nextPrepassRows(y0, y1)) {
        for (int y = y0; y < y1; ++y) {
          pending.clear();
          if (!prepassRow(*image_, r_, show_, ti, y, w_, rate_, step_, vertex, abortWord)) return 1;
          rows[size_t(y)].swap(pending);
        }
      }
      pending.clear();
      return 0;
    }
    std::vector<std::vector<IrradianceSample>> rows;  // each written by the thread that computed it

   private:
    Render &r_;
    LumoPluginRenderer *image_;
    RegionDoneCallback *show_;
    int w_;
    double step_;
    int rate_;
  };

  // A render node: rows [y0, y1) of the host's prepass pass, spread over
  // the threads, each row's new samples as records.
  class NodeRows final : public MultiThreaded {
   public:
    NodeRows(Render &r, ImageFunction *image, LumoPluginRenderer::PrepassWork &work, int w, double step)
        : r_(r), image_(image), work_(work), w_(w), step_(step) {}
    int threadProc(std::atomic<int> *abortWord, std::atomic<int> *, int ti, int tc) override {
      Sampling::SamplePathVertex vertex;
      std::vector<IrradianceSample> &pending = r_.threads[size_t(ti)].pending;
      for (int y = work_.y0 + ti; y < work_.y1; y += tc) {
        pending.clear();
        if (!prepassRow(*image_, r_, nullptr, ti, y, w_, work_.rate, step_, vertex, abortWord)) return 1;
        std::vector<uint8_t> &out = work_.rows[size_t(y - work_.y0)];
        out.resize(pending.size() * kIrradianceSampleBytes);
        for (size_t i = 0; i < pending.size(); ++i) packIrradianceSample(pending[i], out.data() + i * kIrradianceSampleBytes);
      }
      pending.clear();
      return 0;
    }

   private:
    Render &r_;
    ImageFunction *image_;
    LumoPluginRenderer::PrepassWork &work_;
    int w_;
    double step_;
  };

  // A render node computes the rows of the host's prepass pass that the
  // work names, against the host's map of the passes before (rebuilt only
  // when the host sent a new one).
  void computeHostRows(LumoPluginRenderer *image, Render &r, LumoPluginRenderer::PrepassWork &work) {
    const int threads = int(r.threads.size());
    if (!r.hostCalc || r.hostCalcSerial != work.mapSerial) {
      r.hostCalc.reset();
      std::shared_ptr<RenderIrradianceMap> map = makeMap();
      if (!map) throw std::bad_alloc();
      map->setParameters(paramsFromSettings(r.settings), 0);
      map->setThreadCount(threads);
      // The passes before the last one are finished as the host finished
      // them (the position tree; only the last pass is final).
      if (work.map && !work.map->empty() && !takeMap(*map, *work.map, 0)) {
        if (ProgressCallback *log = image->getProgressCallback())
          log->logWarning("[IrradianceMap] The host's prepass map cannot be used");
        return;
      }
      r.hostCalc = map;
      r.hostCalcSerial = work.mapSerial;
    }
    RenderIrradianceMap &calc = *r.hostCalc;
    const int width = image->getImageWidth(), height = image->getImageHeight();
    const double scale = std::ldexp(1.0, work.rate);
    const int w = std::max(1, int(std::ceil(width * scale))), h = std::max(1, int(std::ceil(height * scale)));
    if (width <= 0 || height <= 0 || work.y1 > h) return;
    ShadeEngine *shade = getShadeEngine(image);
    PrepassCleanup cleanup{image, shade, r, calc};
    r.calc = &calc;
    if (shade) shade->setFirstBounceLights(0);
    calc.setCalcLevel(r.settings.multipass ? kAnyLevel : work.rate - 1);
    image->setPrepassRate(work.rate);
    for (ThreadState &t : r.threads) t.rate = work.rate;
    work.rows.assign(size_t(work.y1 - work.y0), {});
    NodeRows rows(r, image, work, w, 1.0 / scale);
    r.prepassRunning = 1;
    const int aborted = image->getThreadManager()->run(threads, &rows, image->getProgressCallback());
    r.prepassRunning = 0;
    work.done = !aborted;
  }

  // The map's samples in store order, as records.
  static std::vector<uint8_t> storeBytes(RenderIrradianceMap &map) {
    struct Collect final : SampleCallback {
      std::vector<uint8_t> bytes;
      int visit(const IrradianceSample &s) override {
        bytes.resize(bytes.size() + kIrradianceSampleBytes);
        packIrradianceSample(s, bytes.data() + bytes.size() - kIrradianceSampleBytes);
        return 1;
      }
    } collect;
    map.enumerate(0, &collect);
    return std::move(collect.bytes);
  }

  // The detail radius at the context's hit in world units: detail_radius
  // image pixels (screen scale, the pixel's size at the hit) or world units;
  // 0 where the hit has no pixel size.
  static float detailRadius(const Render &r, const LumoContext &rc) {
    const float radius = std::max(0.0f, r.settings.detail_radius);
    if (r.settings.detail_scale == 1) return radius;
    return radius * std::max(rc.dPdx.length(), rc.dPdy.length());
  }

  // Collects the hit distances of a sample's rays.
  struct Distances final : GIRayVisitor {
    double inverseSum = 0;
    int count = 0;
    float nearest = 1e18f;
    void visit(LumoContext &nrc) override {
      ++count;
      if (nrc.hitKind == HITKIND_NONE) return;
      const float d = float(nrc.hit.distance * nrc.rayDir.length());
      if (!(d > 0.0f) || !std::isfinite(d)) return;
      inverseSum += 1.0 / d;
      nearest = std::min(nearest, d);
    }
  };

  // Detail enhancement in the image: where other surfaces lie within the
  // detail radius of the point, its GI is traced by brute force
  // (detail_subdivs_mult x subdivs squared rays) instead of interpolated.
  // Either the samples tell (the nearest hit of a sample's rays lies at
  // most the sample's distance plus that hit's distance from the point) or
  // one of kDetailProbes short rays from the point meets a surface within
  // the radius.
  static constexpr int kDetailProbes = 12;
  static bool detailNear(const Render &r, RenderIrradianceMap &map, LumoContext &rc, const Vector &p, const Vector &n) {
    const float reach = detailRadius(r, rc);
    if (!(reach > 0.0f) || !std::isfinite(reach)) return false;
    NeighbourResult res[kMaxNeighbours];
    NeighbourQuery q;
    q.position[0] = p.x, q.position[1] = p.y, q.position[2] = p.z;
    q.normal[0] = n.x, q.normal[1] = n.y, q.normal[2] = n.z;
    q.count = std::clamp(r.settings.interp_samples, 1, kMaxNeighbours);
    q.normalWeight = 0;
    q.limit = reach * reach;
    q.results = res;
    q.resultCount = 0;
    SampleTree::findNearest(map.store(), q, nullptr);
    for (int i = 0; i < q.resultCount; ++i) {
      const IrradianceSample &s = *res[i].sample;
      if ((toVector(s.position) - p).length() + s.minDist < reach) return true;
    }
    // The probes: two rings of directions, 15 and 45 degrees above the
    // surface, turned by a hash of the point.
    if (!rc.core || !rc.threadData) return false;
    const Vector a = std::fabs(n.x) < 0.6f ? Vector(1, 0, 0) : Vector(0, 1, 0);
    const Vector U = normalize(cross(a, n)), V = cross(n, U);
    uint32_t bits[3];
    std::memcpy(&bits[0], &p.x, 4);
    std::memcpy(&bits[1], &p.y, 4);
    std::memcpy(&bits[2], &p.z, 4);
    const float turn = float(toUnit(hash4(bits[0], bits[1], bits[2], 0xDE7A11u)));
    const Vector from = p + n * std::max(rc.core->rayOffset, 1e-6f);
    for (int k = 0; k < kDetailProbes; ++k) {
      const float phi = 6.2831853f * (float(k) + turn) / float(kDetailProbes);
      const float elevation = (k & 1) ? 0.7853982f : 0.2617994f;
      const Vector d = (U * std::cos(phi) + V * std::sin(phi)) * std::cos(elevation) + n * std::sin(elevation);
      LumoContext *probe = rc.newSpawnContext(rc.rayKind, Color(1.0f), RAYFLAG_SHADOW, d);
      if (!probe) return false;
      probe->setRayFields(from, d, 0.0, double(reach));
      IntersectionData is;
      const int hit = rc.core->findIntersection(*probe, &is);
      probe->releaseContext();
      if (hit) return true;
    }
    return false;
  }
  static Color detailGI(const Render &r, LumoContext &rc, const GIBounce &bounce) {
    const double subdivs = double(r.settings.subdivs) * double(r.settings.detail_subdivs_mult);
    GIBounce b = bounce;
    // Rays that take one GI sample per bounce (ray mode 3) keep theirs.
    if (!(rc.rayKind == RAYMODE_ESTIMATE && !(rc.rayFlags & RAYFLAG_FULL_BUDGET)))
      b.budget = int(std::clamp(std::lround(subdivs * subdivs), 1L, long(INT_MAX)));
    return whiteLambertGI(rc, b, nullptr);
  }

  Color computeSample(Render &r, ThreadState &t, RenderIrradianceMap &map, LumoContext &rc, const GIBounce &bounce,
                      const Vector &p, const Vector &n) {
    GIBounce b = bounce;
    b.budget = std::max(1, r.settings.subdivs * r.settings.subdivs);
    Distances dist;
    const Color gi = whiteLambertGI(rc, b, &dist);
    IrradianceSample s;
    std::memset(&s, 0, sizeof s);
    s.position[0] = p.x, s.position[1] = p.y, s.position[2] = p.z;
    s.normal[0] = n.x, s.normal[1] = n.y, s.normal[2] = n.z;
    s.color = roundColorWord(gi);
    const Color stored = storedLight(rc, s);
    s.color2 = roundColorWord(stored);
    encodeDirection(n.x, n.y, n.z, s.normalCode);
    std::memcpy(s.dirCode, s.normalCode, sizeof s.dirCode);
    // The harmonic mean distance of the rays, but never far beyond the
    // nearest surface, so that samples in the open do not reach into corners.
    float harmonic = dist.inverseSum > 0.0 ? float(dist.count / dist.inverseSum) : 1e30f;
    harmonic = std::min(harmonic, 2.0f * dist.nearest);
    const float pixel = std::max(rc.dPdx.length(), rc.dPdy.length());
    s.range = map.validityRadius(harmonic, pixel);
    s.level = t.rate;
    s.minDist = dist.nearest;
    t.pending.push_back(s);
    return gi;
  }

  // The light of the lights that store theirs with the map, for a white
  // Lambert surface along N; packed by the lights into the sample's record.
  static Color storedLight(LumoContext &rc, IrradianceSample &s) {
    ShadeEngine *e = getShadeEngine(rc);
    if (!e) return Color(0.0f);
    WhiteLambert white;
    Color sum(0.0f);
    uint32_t gradient[3] = {0, 0, 0};
    const Vector saveN = rc.N;
    // The lights give their stored light only with the flag set.
    const int saveStored = rc.storedLight;
    rc.storedLight = 1;
    for (int i = 0; i < e->getNumLights(); ++i) {
      LightInterface *light = e->getLight(i);
      if (!light) continue;
      IrradSample irr;
      irr.point = rc.hit.point;
      irr.normal = rc.N;
      Color c(0.0f);
      light->getLight(c, rc, &white, &irr);
      if (irr.packedLight) {
        sum += decodeColor(irr.packedLight);
        for (int k = 0; k < 3; ++k) gradient[k] = irr.packedGradient[k];
      }
    }
    rc.N = saveN;
    rc.storedLight = saveStored;
    std::memcpy(s.colorsB, gradient, sizeof gradient);
    return sum;
  }

  // A sample lies within about a pixel of the point (show_samples).
  static bool nearSample(RenderIrradianceMap &map, LumoContext &rc, const Vector &p, const Vector &n) {
    NeighbourResult res[1];
    NeighbourQuery q;
    q.position[0] = p.x, q.position[1] = p.y, q.position[2] = p.z;
    q.normal[0] = n.x, q.normal[1] = n.y, q.normal[2] = n.z;
    q.count = 1;
    q.normalWeight = 0;
    const float pixel = std::max(rc.dPdx.length(), rc.dPdy.length());
    q.limit = pixel > 0.0f ? pixel * pixel : 0.0f;
    q.results = res;
    q.resultCount = 0;
    if (!(q.limit > 0.0f)) return false;
    SampleTree::findNearest(map.store(), q, nullptr);
    return q.resultCount > 0;
  }

  // The host of a distributed render gives the nodes the frame's map: its
  // samples in store order, as the records of its file.
  static void shareMap(LumoPluginRenderer *driver, RenderIrradianceMap &map) {
    if (!driver || !driver->sharesFrameCaches() || map.sampleCount() <= 0) return;
    MapReadStream *in = map.newReadStream();
    if (!in) return;
    std::vector<uint8_t> bytes;
    bool ok = in->open() == 0;
    if (ok) {
      bytes.resize(size_t(in->getSize()));
      uint32_t got = 0;
      ok = bytes.size() <= UINT32_MAX && in->read(bytes.data(), uint32_t(bytes.size()), &got) == 0 &&
           got == bytes.size();
      in->close();
    }
    map.deleteReadStream(in);
    if (ok) driver->offerFrameCache(GI_ENGINE_IRRADIANCE_MAP, std::move(bytes));
  }
  // A node: the host's map in place of this render's; false when the bytes
  // are no whole records.
  static bool takeMap(RenderIrradianceMap &map, const std::vector<uint8_t> &bytes,
                      int pass = IrradianceMap::kFinalPass) {
    if (bytes.empty() || bytes.size() % kIrradianceSampleBytes != 0 || bytes.size() > UINT32_MAX) return false;
    MapWriteStream *out = map.newWriteStream();
    if (!out) return false;
    uint32_t written = 0;
    bool ok = out->open() == 0 && out->write(bytes.data(), uint32_t(bytes.size()), &written) == 0 &&
              written == bytes.size();
    ok = out->close() == 0 && ok;
    map.deleteWriteStream(out);
    if (!ok || map.sampleCount() != int(bytes.size() / kIrradianceSampleBytes)) return false;
    map.finishPass(pass);
    return true;
  }

  // After the prepasses: the map holds the stored light from here on.
  int finishPrepasses(LumoRenderer *renderer, Render &r, int ok) {
    if (ShadeEngine *e = getShadeEngine(renderer)) {
      e->setLightsStored(this);
      r.lightsStored = 1;
    }
    return ok;
  }

  // From file: false when the file could not be read (the map is then
  // empty and computed anew).
  static bool loadFile(LumoRenderer *renderer, Render &r) {
    const char *file = r.settings.file.isNull() ? "" : r.settings.file.get();
    const int e = file[0] ? r.map->load(file, 1) : kIrrMapNoFileName;
    if (e == kIrrMapOk) return true;
    // Never a half-read map: it is computed anew.
    r.map->clear();
    if (ProgressCallback *progress = renderer->getProgressCallback())
      progress->logWarning("[IrradianceMap] Could not load the irradiance map \"%s\" (%s); the map is computed anew", file,
                           r.map->errorText(e));
    return false;
  }

  GIRenderSlots<Render> slots_;
  std::shared_ptr<RenderIrradianceMap> cache_;  // the kept map (under the slots' mutex)
};

}  // namespace

GIEngine *newIrradianceMapEngine() { return new (std::nothrow) IrradianceMapEngine(); }

}  // namespace LmUtils
