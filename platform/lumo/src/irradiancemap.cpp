// The irradiance-map GI engine and its interpolating map.
//
// Prepasses: the image is sampled at 2^rate of its size for every rate from
// min_rate to max_rate (one camera sample per prepass pixel, jittered inside
// it with randomize_samples). At each first diffuse bounce the map is asked
// whether its samples interpolate there (calc_interp_samples neighbours and
// the colour, normal and distance thresholds); where they do not, a new
// sample is computed from subdivs^2 cosine-weighted rays. New samples wait in
// per-thread lists and join the map after the pass (so the shading path
// takes no lock and the searches run without the store's protocol).
//
// The image: the first diffuse bounce interpolates interp_samples
// neighbours; a point no sample covers falls back to the brute-force rays.
#include "lumo/irradiancemap.h"

#include <algorithm>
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
#include "sampling.h"
#include "sdk/irrmap/irrmapfile.h"
#include "sdk/irrmap/sampletree.h"

namespace LmUtils {

using Sampling::hash4;
using Sampling::toUnit;

namespace {

constexpr int kMaxNeighbours = 256;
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

// Solves the weighted least-squares plane c = a + b u + c v through the
// neighbours' values and answers a (the value at the query point); false
// when the fit is degenerate.
bool fitPlane(const Neighbour *nb, int m, const Color *values, const float *weights, Color &out) {
  if (m < 3) return false;
  double A[3][3] = {{0}}, B[3][3] = {{0}};  // normal matrix; right sides per channel
  for (int i = 0; i < m; ++i) {
    const double x[3] = {1.0, nb[i].u, nb[i].v};
    const double w = weights[i];
    const double c[3] = {values[i].r, values[i].g, values[i].b};
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) A[r][k] += w * x[r] * x[k];
      for (int ch = 0; ch < 3; ++ch) B[ch][r] += w * x[r] * c[ch];
    }
  }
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
    NormalFilter filter(n, minDot, calc ? calcLevel_ : kAnyLevel);
    if (lookupMode_ == 1) SampleTree::findNearestByQuadrant(store(), q, &filter);
    else SampleTree::findNearest(store(), q, &filter);
    if (q.resultCount <= 0) return 0;

    // The tangent frame of the query.
    const Vector a = std::fabs(n.x) < 0.6f ? Vector(1, 0, 0) : Vector(0, 1, 0);
    const Vector U = normalize(cross(a, n)), V = cross(n, U);
    Neighbour nb[kMaxNeighbours];
    Color values[kMaxNeighbours];
    float weights[kMaxNeighbours];
    float us[kMaxNeighbours], vs[kMaxNeighbours];
    int m = 0;
    const float normalSpan = std::sqrt(std::max(1e-6f, 1.0f - minDot));
    const bool stored = flags & IRRMAP_LOOKUP_STORED_LIGHT;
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
      if (e >= 1.0f && calc) continue;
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
    if (m == 0) return 0;
    // In the image, a point no sample covers takes its neighbours by
    // inverse error.
    float wsum = 0;
    for (int i = 0; i < m; ++i) wsum += nb[i].weight;
    if (!(wsum > 0.0f))
      for (int i = 0; i < m; ++i) nb[i].weight = 1.0f / (nb[i].error + 1e-3f);
    int valid = 0;
    for (int i = 0; i < m; ++i) {
      weights[i] = nb[i].weight;
      if (interpolationMode_ == 3) weights[i] *= std::max(1e-12f, nb[i].s->range * nb[i].s->range);
      if (weights[i] > 0.0f) ++valid;
    }
    Color avg(0.0f), lo(1e30f), hi(-1e30f);
    double ws = 0;
    for (int i = 0; i < m; ++i) {
      if (!(weights[i] > 0.0f)) continue;
      avg += values[i] * weights[i];
      ws += weights[i];
      lo = Color(std::min(lo.r, values[i].r), std::min(lo.g, values[i].g), std::min(lo.b, values[i].b));
      hi = Color(std::max(hi.r, values[i].r), std::max(hi.g, values[i].g), std::max(hi.b, values[i].b));
    }
    if (!(ws > 0.0)) return 0;
    avg = avg * float(1.0 / ws);
    if (calc && !stored) {
      // The colour threshold: the neighbours must agree.
      for (int i = 0; i < m; ++i) {
        if (!(weights[i] > 0.0f)) continue;
        const Color dc = values[i] - avg;
        const float ref = std::max(1e-3f, std::max(avg.r, std::max(avg.g, avg.b)));
        const float dev = std::max(std::fabs(dc.r), std::max(std::fabs(dc.g), std::fabs(dc.b))) / ref;
        if (dev * dev > colorThreshold_) return 0;
      }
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

// The engine. Each render that uses it has its own map and state in a slot
// from renderBegin to renderEnd (several renders may run at once on one
// manager); the map of the last render that keeps it ("Don't delete") is
// the engine's cache, which no render changes once it is kept.
class IrradianceMapEngine final : public GIEngine {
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
    r.map->setParameters(paramsFromSettings(s), 0);
    renderer->registerIrradianceMap(r.map.get());
    if (s.mode == 2) loadFile(renderer, r);
    slots_.publish(slot);
  }

  void frameBegin(LumoRenderer *renderer) override {
    // A single-frame map is computed anew for every frame.
    Render *r = slots_.get(renderer);
    if (r && !r->loaded) r->map->clear();
  }

  int prepass(LumoRenderer *renderer) override {
    Render *rp = slots_.get(renderer);
    if (!rp) return 1;
    Render &r = *rp;
    if (r.loaded) return finishPrepasses(renderer, r, 1);
    LumoPluginRenderer *image = dynamic_cast<LumoPluginRenderer *>(renderer);
    const int width = image ? image->getImageWidth() : 0, height = image ? image->getImageHeight() : 0;
    if (!image || width <= 0 || height <= 0) return finishPrepasses(renderer, r, 1);
    const int threads = std::max(1, renderer->getNumThreads());
    const IrradianceMapParams &p = *r.map->getParameters();
    ProgressCallback *progress = renderer->getProgressCallback();
    ShadeEngine *shade = getShadeEngine(renderer);
    // The calculation phase goes to the image output as it is computed.
    RegionDoneCallback *show = nullptr;
    if (r.settings.show_calc_phase && renderer->getSequenceData()) show = renderer->getSequenceData()->imageOutput;
    // Whatever ends the prepasses (an abort, a failure, an exception), the
    // render and the map leave them clean: no samples wait, no prepass rate
    // is set and the shading engine lights the camera's hits again.
    struct Cleanup {
      LumoRenderer *renderer;
      ShadeEngine *shade;
      Render &r;
      ~Cleanup() {
        r.prepassRunning = 0;
        for (std::vector<IrradianceSample> &list : r.pending) list.clear();
        r.map->setCalcLevel(kAnyLevel);
        renderer->setPrepassRate(LumoRenderer::kNoPrepass);
        if (shade) shade->setFirstBounceLights(1);
      }
    } cleanup{renderer, shade, r};
    r.pending.assign(size_t(threads), std::vector<IrradianceSample>());
    // Direct light at the camera's hits goes into no sample: it is computed
    // only when the calculation phase shows it.
    if (shade) shade->setFirstBounceLights(show && r.settings.show_direct_light);
    if (show) beginShow(show, renderer->getFrameData(), width, height);
    int ok = 1;
    try {
      for (int rate = p.minRate; rate <= p.maxRate && ok; ++rate) {
        const double scale = std::ldexp(1.0, rate);
        Pass pass(r, image, show, std::max(1, int(std::ceil(width * scale))), std::max(1, int(std::ceil(height * scale))),
                  1.0 / scale, rate);
        if (progress) progress->logInfo("[IrradianceMap] Prepass %d of %d", rate - p.minRate + 1, p.maxRate - p.minRate + 1);
        renderer->setPrepassRate(rate);
        r.rate = rate;
        // Multipass: a prepass tests against the samples of every pass
        // before it; without, against those of the pass just before it.
        r.map->setCalcLevel(r.settings.multipass ? kAnyLevel : rate - 1);
        r.prepassRunning = 1;
        const int aborted = renderer->getThreadManager()->run(threads, &pass, progress);
        r.prepassRunning = 0;
        for (std::vector<IrradianceSample> &list : r.pending) {
          for (const IrradianceSample &s : list) r.map->addSample(s);
          list.clear();
        }
        r.map->finishPass(rate == p.maxRate ? IrradianceMap::kFinalPass : rate);
        if (aborted) ok = 0;
      }
    } catch (...) {
      // The samples of a failed prepass are not kept.
      r.map->clear();
      if (show) show->imageEnd(1);
      throw;
    }
    if (show) show->imageEnd(ok ? 0 : 1);
    if (progress && ok) progress->logInfo("[IrradianceMap] %d samples", r.map->sampleCount());
    return finishPrepasses(renderer, r, ok);
  }

  void renderEnd(LumoRenderer *renderer) override {
    const int slot = slots_.find(renderer);
    if (slot < 0) return;
    Render &r = slots_[slot];
    if (ShadeEngine *e = getShadeEngine(renderer))
      if (r.lightsStored) e->setLightsStored(nullptr);
    const LumoParams::IrradianceMap &s = r.settings;
    if (s.auto_save && !s.auto_save_file.isNull() && s.auto_save_file.get()[0]) {
      const int e = IrradianceMapFile::save(s.auto_save_file.get(), r.map->store());
      ProgressCallback *progress = renderer->getProgressCallback();
      if (e != kIrrMapOk && progress)
        progress->logWarning("[IrradianceMap] Could not save the irradiance map to \"%s\": %s", s.auto_save_file.get(),
                             IrradianceMapFile::errorText(e));
    }
    renderer->registerIrradianceMap(nullptr);
    slots_.release(slot, [this](Render &ended) {
      if (!ended.settings.dont_delete) cache_.reset();
      else cache_ = ended.map;
    });
  }

  Color evalDiffuse(LumoContext &rc, BRDFSampler *brdf, const GIBounce &bounce) override {
    Render *r = bounce.primary ? slots_.get(rc.getRenderer()) : nullptr;
    if (!r) return bruteForceGIEngine()->evalDiffuse(rc, brdf, bounce);
    const Vector n = normalize(rc.N);
    const Vector p = rc.hit.point;
    if (r->prepassRunning) {
      int found = 0;
      const Color c = r->map->lookupColorEx(rc, p, n, IRRMAP_LOOKUP_CALC, &found);
      if (found > 0) return c;
      return computeSample(*r, rc, bounce, p, n);
    }
    int found = 0;
    Color c = r->map->lookupColorEx(rc, p, n, 0, &found);
    if (found <= 0) c = whiteLambertGI(rc, bounce, nullptr);
    if (r->settings.show_samples && nearSample(*r, rc, p, n)) return Color(1.0f, 0.0f, 0.0f);
    return c;
  }

  Color evalStoredLight(LumoContext &rc) override {
    Render *r = slots_.get(rc.getRenderer());
    if (!r || !r->lightsStored) return Color(0.0f);
    const Vector n = normalize(rc.N);
    int found = 0;
    const Color c = r->map->lookupColorEx(rc, rc.hit.point, n, IRRMAP_LOOKUP_STORED_LIGHT, &found);
    if (found > 0) return c;
    // No sample near: the storing lights' light computed here.
    IrradianceSample unused;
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
  // A render's map and state. Its control thread writes it only while no
  // render thread of the render runs.
  struct Render {
    std::shared_ptr<RenderIrradianceMap> map;
    LumoParams::IrradianceMap settings{};
    int loaded = 0;          // the map came from its file
    int lightsStored = 0;    // the map holds the storing lights' light
    int prepassRunning = 0;  // the render threads run a prepass
    int rate = 0;            // the rate of the prepass running
    std::vector<std::vector<IrradianceSample>> pending;  // new samples per render thread
  };

  static std::shared_ptr<RenderIrradianceMap> makeMap() {
    auto *map = static_cast<RenderIrradianceMap *>(newRenderIrradianceMap());
    if (!map) return nullptr;
    return std::shared_ptr<RenderIrradianceMap>(map, [](RenderIrradianceMap *m) { deleteRenderIrradianceMap(m); });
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

  // One prepass: the prepass image's pixels, rows spread over the threads.
  // With the calculation phase shown, each prepass pixel fills the image
  // pixels it stands for (at rates above 0, the image pixel takes its first
  // prepass pixel), so every image pixel has one writer.
  class Pass final : public MultiThreaded {
   public:
    Pass(Render &r, ImageFunction *image, RegionDoneCallback *show, int w, int h, double step, int rate)
        : r_(r), image_(image), show_(show), w_(w), h_(h), step_(step), rate_(rate) {}
    int threadProc(std::atomic<int> *abortWord, std::atomic<int> *, int ti, int tc) override {
      Sampling::SamplePathVertex vertex;
      const bool jitter = r_.settings.randomize_samples != 0;
      for (int y = ti; y < h_; y += tc) {
        const int y0 = int(std::floor(y * step_)), y1 = int(std::floor((y + 1) * step_));
        for (int x = 0; x < w_; ++x) {
          if (abortWord && abortWord->load(std::memory_order_relaxed)) return 1;
          const uint32_t seed = hash4(uint32_t(x), uint32_t(y), uint32_t(rate_ + 64), 0x1AAD5EEDu);
          const double jx = jitter ? toUnit(hash4(seed, 1, 0, 0)) : 0.5, jy = jitter ? toUnit(hash4(seed, 2, 0, 0)) : 0.5;
          ImageSample s;
          s.threadIndex = ti;
          s.pixelX = int((x + jx) * step_);
          s.pixelY = int((y + jy) * step_);
          s.x = (x + jx) * step_;
          s.y = (y + jy) * step_;
          s.lensU = toUnit(hash4(seed, 3, 0, 0));
          s.lensV = toUnit(hash4(seed, 4, 0, 0));
          vertex.start(seed);
          s.pathVertex = &vertex;
          SampleValue v;
          image_->sampleImage(s, v);
          if (show_) {
            const int x0 = int(std::floor(x * step_)), x1 = int(std::floor((x + 1) * step_));
            if (x1 > x0 && y1 > y0) show_->fillRect(v.color + v.background, 0, x0, y0, x1, y1);
          }
        }
      }
      return 0;
    }

   private:
    Render &r_;
    ImageFunction *image_;
    RegionDoneCallback *show_;
    int w_, h_;
    double step_;
    int rate_;
  };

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

  Color computeSample(Render &r, LumoContext &rc, const GIBounce &bounce, const Vector &p, const Vector &n) {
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
    s.range = r.map->validityRadius(harmonic, pixel);
    s.level = r.rate;
    s.minDist = dist.nearest;
    const int ti = rc.getThreadIndex();
    if (ti >= 0 && ti < int(r.pending.size())) r.pending[size_t(ti)].push_back(s);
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
  static bool nearSample(Render &r, LumoContext &rc, const Vector &p, const Vector &n) {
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
    SampleTree::findNearest(r.map->store(), q, nullptr);
    return q.resultCount > 0;
  }

  // After the prepasses: the map holds the stored light from here on.
  int finishPrepasses(LumoRenderer *renderer, Render &r, int ok) {
    if (ShadeEngine *e = getShadeEngine(renderer)) {
      e->setLightsStored(this);
      r.lightsStored = 1;
    }
    return ok;
  }

  static void loadFile(LumoRenderer *renderer, Render &r) {
    const char *file = r.settings.file.isNull() ? "" : r.settings.file.get();
    const int e = file[0] ? r.map->load(file, 1) : kIrrMapNoFileName;
    if (e == kIrrMapOk) {
      r.loaded = 1;
      return;
    }
    // Never a half-read map: it is computed anew.
    r.map->clear();
    if (ProgressCallback *progress = renderer->getProgressCallback())
      progress->logWarning("[IrradianceMap] Could not load the irradiance map \"%s\" (%s); the map is computed anew", file,
                           r.map->errorText(e));
  }

  GIRenderSlots<Render> slots_;
  std::shared_ptr<RenderIrradianceMap> cache_;  // the kept map (under the slots' mutex)
};

}  // namespace

GIEngine *newIrradianceMapEngine() { return new (std::nothrow) IrradianceMapEngine(); }

}  // namespace LmUtils
