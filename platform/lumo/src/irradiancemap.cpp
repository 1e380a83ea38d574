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
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "gisampling.h"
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

inline bool finite(const Color &c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b); }

// Samples whose normal leans away from the query's more than the normal
// threshold allows.
class NormalFilter final : public CandidateFilter {
 public:
  NormalFilter(const Vector &n, float minDot) : n_(n), minDot_(minDot) {}
  bool accept(const IrradianceSample &s) const override {
    return n_.x * s.normal[0] + n_.y * s.normal[1] + n_.z * s.normal[2] >= minDot_;
  }

 private:
  Vector n_;
  float minDot_;
};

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

// The triangle of neighbours around the query point with the smallest
// circumradius; its barycentric blend. False when no triangle holds it.
bool delaunayBlend(const Neighbour *nb, int m, const Color *values, Color &out) {
  float best = 1e30f;
  bool found = false;
  for (int i = 0; i < m; ++i)
    for (int j = i + 1; j < m; ++j)
      for (int k = j + 1; k < m; ++k) {
        const float ax = nb[i].u, ay = nb[i].v, bx = nb[j].u, by = nb[j].v, cx = nb[k].u, cy = nb[k].v;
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
  return found;
}

}  // namespace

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
  }
  Color lookupColor(const LumoContext &rc, const Vector &p, const Vector &n, int flags) override {
    return lookupColorEx(rc, p, n, flags, nullptr);
  }
  Color lookupColorEx(const LumoContext &, const Vector &p, const Vector &n, int flags, int *found) override {
    Color out(0.0f);
    const int m = interpolate(p, n, flags, out);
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

  int interpolate(const Vector &p, const Vector &n, int flags, Color &out) {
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
    NormalFilter filter(n, minDot);
    if (lookupMode_ == 1) SampleTree::findNearestByQuadrant(store(), q, &filter);
    else SampleTree::findNearest(store(), q, &filter);
    if (q.resultCount <= 0) return 0;

    // The tangent frame of the query.
    const Vector a = std::fabs(n.x) < 0.6f ? Vector(1, 0, 0) : Vector(0, 1, 0);
    const Vector U = normalize(cross(a, n)), V = cross(n, U);
    Neighbour nb[kMaxNeighbours];
    Color values[kMaxNeighbours];
    float weights[kMaxNeighbours];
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
      if (!delaunayBlend(nb, m, values, v) && !fitPlane(nb, m, values, weights, v)) v = avg;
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

class IrradianceMapEngine final : public GIEngine {
 public:
  ~IrradianceMapEngine() override { deleteRenderIrradianceMap(map_); }
  const char *getName() const override { return "irradiance map"; }

  void renderBegin(LumoRenderer *renderer, int uses) override {
    active_ = (uses & 1) && renderer && renderer->getSequenceData();
    if (!active_) return;
    if (!map_) map_ = static_cast<RenderIrradianceMap *>(newRenderIrradianceMap());
    if (!map_) {
      active_ = 0;
      return;
    }
    const LumoParams::IrradianceMap &s = renderer->getSequenceData()->params.irradianceMap;
    settings_ = s;
    map_->setParameters(paramsFromSettings(s), 0);
    renderer->registerIrradianceMap(map_);
    loaded_ = 0;
    if (s.mode == 2) loadFile(renderer);
  }

  void frameBegin(LumoRenderer *) override {
    // A single-frame map is computed anew for every frame.
    if (active_ && !loaded_) map_->clear();
  }

  int prepass(LumoRenderer *renderer) override {
    if (!active_ || loaded_) return finishPrepasses(renderer, 1);
    LumoPluginRenderer *image = dynamic_cast<LumoPluginRenderer *>(renderer);
    const int width = image ? image->getImageWidth() : 0, height = image ? image->getImageHeight() : 0;
    if (!image || width <= 0 || height <= 0) return finishPrepasses(renderer, 1);
    const int threads = std::max(1, renderer->getNumThreads());
    pending_.resize(size_t(threads));
    const IrradianceMapParams &p = *map_->getParameters();
    ProgressCallback *progress = renderer->getProgressCallback();
    int ok = 1;
    for (int rate = p.minRate; rate <= p.maxRate && ok; ++rate) {
      const double scale = std::ldexp(1.0, rate);
      Pass pass(*this, image, std::max(1, int(std::ceil(width * scale))), std::max(1, int(std::ceil(height * scale))),
                1.0 / scale, rate);
      if (progress) progress->logInfo("[IrradianceMap] Prepass %d of %d", rate - p.minRate + 1, p.maxRate - p.minRate + 1);
      renderer->setPrepassRate(rate);
      rate_ = rate;
      prepassRunning_ = 1;
      int aborted = 0;
      try {
        aborted = renderer->getThreadManager()->run(threads, &pass, progress);
      } catch (...) {
        prepassRunning_ = 0;
        renderer->setPrepassRate(LumoRenderer::kNoPrepass);
        throw;
      }
      prepassRunning_ = 0;
      for (std::vector<IrradianceSample> &list : pending_) {
        for (const IrradianceSample &s : list) map_->addSample(s);
        list.clear();
      }
      map_->finishPass(rate == p.maxRate ? IrradianceMap::kFinalPass : rate);
      if (aborted) ok = 0;
    }
    renderer->setPrepassRate(LumoRenderer::kNoPrepass);
    if (progress && ok) progress->logInfo("[IrradianceMap] %d samples", map_->sampleCount());
    return finishPrepasses(renderer, ok);
  }

  void renderEnd(LumoRenderer *renderer) override {
    if (!active_) return;
    active_ = 0;
    lightsStored_ = 0;
    if (ShadeEngine *e = getShadeEngine(renderer)) e->setLightsStored(0);
    if (settings_.auto_save && !settings_.auto_save_file.isNull() && settings_.auto_save_file.get()[0]) {
      const int r = IrradianceMapFile::save(settings_.auto_save_file.get(), map_->store());
      ProgressCallback *progress = renderer->getProgressCallback();
      if (r != kIrrMapOk && progress)
        progress->logWarning("[IrradianceMap] Could not save the irradiance map to \"%s\": %s", settings_.auto_save_file.get(),
             IrradianceMapFile::errorText(r));
    }
    if (!settings_.dont_delete) map_->clear();
    renderer->registerIrradianceMap(nullptr);
  }

  Color evalDiffuse(LumoContext &rc, BRDFSampler *brdf, const GIBounce &bounce) override {
    if (!active_ || !bounce.primary) return bruteForceGIEngine()->evalDiffuse(rc, brdf, bounce);
    const Vector n = normalize(rc.N);
    const Vector p = rc.hit.point;
    if (prepassRunning_) {
      int found = 0;
      const Color c = map_->lookupColorEx(rc, p, n, IRRMAP_LOOKUP_CALC, &found);
      if (found > 0) return c;
      return computeSample(rc, bounce, p, n);
    }
    int found = 0;
    Color c = map_->lookupColorEx(rc, p, n, 0, &found);
    if (found <= 0) c = whiteLambertGI(rc, bounce, nullptr);
    if (lightsStored_) c += map_->lookupColorEx(rc, p, n, IRRMAP_LOOKUP_STORED_LIGHT, nullptr);
    if (settings_.show_samples && nearSample(rc, p, n)) return Color(1.0f, 0.0f, 0.0f);
    return c;
  }

  int hasCache() override { return map_ && map_->sampleCount() > 0; }
  int writeCache(PStream &stream) override {
    if (!map_) return 0;
    return IrradianceMapFile::saveToStream(stream, map_->store()) == kIrrMapOk ? 0 : EIO;
  }
  void resetCache() override {
    if (map_) map_->clear();
  }
  void getCacheInfo(int32_t &samples, uint32_t &bytes) override {
    samples = map_ ? map_->sampleCount() : 0;
    bytes = uint32_t(samples) * uint32_t(kIrradianceSampleBytes);
  }

 private:
  // One prepass: the prepass image's pixels, rows spread over the threads.
  class Pass final : public MultiThreaded {
   public:
    Pass(IrradianceMapEngine &engine, ImageFunction *image, int w, int h, double step, int rate)
        : engine_(engine), image_(image), w_(w), h_(h), step_(step), rate_(rate) {}
    int threadProc(std::atomic<int> *abortWord, std::atomic<int> *, int ti, int tc) override {
      Sampling::SamplePathVertex vertex;
      const bool jitter = engine_.settings_.randomize_samples != 0;
      for (int y = ti; y < h_; y += tc)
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
        }
      return 0;
    }

   private:
    IrradianceMapEngine &engine_;
    ImageFunction *image_;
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

  Color computeSample(LumoContext &rc, const GIBounce &bounce, const Vector &p, const Vector &n) {
    GIBounce b = bounce;
    b.budget = std::max(1, settings_.subdivs * settings_.subdivs);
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
    s.range = map_->validityRadius(harmonic, pixel);
    s.level = renderRate();
    s.minDist = dist.nearest;
    const int ti = rc.getThreadIndex();
    if (ti >= 0 && ti < int(pending_.size())) pending_[size_t(ti)].push_back(s);
    return gi;
  }

  // The light of the lights that store theirs with the map, for a white
  // Lambert surface along N; packed by the lights into the sample's record.
  Color storedLight(LumoContext &rc, IrradianceSample &s) {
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
  bool nearSample(LumoContext &rc, const Vector &p, const Vector &n) {
    NeighbourResult r[1];
    NeighbourQuery q;
    q.position[0] = p.x, q.position[1] = p.y, q.position[2] = p.z;
    q.normal[0] = n.x, q.normal[1] = n.y, q.normal[2] = n.z;
    q.count = 1;
    q.normalWeight = 0;
    const float pixel = std::max(rc.dPdx.length(), rc.dPdy.length());
    q.limit = pixel > 0.0f ? pixel * pixel : 0.0f;
    q.results = r;
    q.resultCount = 0;
    if (!(q.limit > 0.0f)) return false;
    SampleTree::findNearest(map_->store(), q, nullptr);
    return q.resultCount > 0;
  }

  int renderRate() const { return rate_; }

  // After the prepasses: the map holds the stored light from here on.
  int finishPrepasses(LumoRenderer *renderer, int ok) {
    if (active_)
      if (ShadeEngine *e = getShadeEngine(renderer)) {
        e->setLightsStored(1);
        lightsStored_ = 1;
      }
    return ok;
  }

  void loadFile(LumoRenderer *renderer) {
    const char *file = settings_.file.isNull() ? "" : settings_.file.get();
    const int r = file[0] ? map_->load(file, 1) : kIrrMapNoFileName;
    if (r == kIrrMapOk) {
      loaded_ = 1;
      return;
    }
    // Never a half-read map: it is computed anew.
    map_->clear();
    if (ProgressCallback *progress = renderer->getProgressCallback())
      progress->logWarning("[IrradianceMap] Could not load the irradiance map \"%s\" (%s); the map is computed anew", file,
         map_->errorText(r));
  }

  RenderIrradianceMap *map_ = nullptr;
  LumoParams::IrradianceMap settings_{};
  int active_ = 0;
  int loaded_ = 0;
  int lightsStored_ = 0;
  int prepassRunning_ = 0;
  int rate_ = 0;
  std::vector<std::vector<IrradianceSample>> pending_;
};

}  // namespace

GIEngine *newIrradianceMapEngine() { return new (std::nothrow) IrradianceMapEngine(); }

}  // namespace LmUtils
