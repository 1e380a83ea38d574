// The deterministic Monte Carlo (DMC) sampler: the sample values of every
// sampling loop of the core and its plug-ins, and the adaptive run that
// decides how many of a loop's samples are taken.
//
// Values. Every value belongs to a path, a sampler loop and a dimension:
//   - a path has a seed and an index: the image samples of one pixel share
//     the pixel's seed (dmcBeginPath) and a camera path's index is its
//     sample of the pixel; a camera context without dmcBeginPath takes its seed
//     from the image position and index 0; a spawned context's seed comes
//     from its parent's loop (or, outside a loop, the parent's path and the
//     spawn's number) and its index is the index of the parent's sample;
//   - a loop seed mixes a context's path seed with the id of the sampler
//     that runs the loop (a BRDF's sampler identifier, a light's sequence
//     id, the GI engine's id); a loop of at most n samples numbers them
//     from the path's index times n rounded up to a power of two, so the
//     loops of all paths that share a seed number their samples in one
//     sequence without overlap;
//   - the value of sample k, dimension d is a shuffled, Owen-scrambled Sobol
//     point of the loop seed at the sample's number (four Sobol dimensions
//     per padding group, each group independently shuffled and scrambled);
//     outside a loop, the point of the path seed at the path's index.
// The shuffle maps every aligned block of 2^m numbers onto such a block, so
// a loop's samples within a path, and the same loop of a pixel's first 2^m
// paths (the one-sample light and GI loops at every bounce), are well
// stratified low-discrepancy sets; different loops and pixels are
// decorrelated, and a render is the same on any number of threads. With
// "time dependent" on, the frame number is mixed into every path seed.
//
// Adaptive runs. A loop of budget n takes n' = n x (subdivs multiplier)^2
// samples at most (at least 1) and at least
//   m = max(min(adaptive min samples, n'), ceil(n' x (1 - adaptive amount))).
// With m = n' the run is the plain mean of the loop's first n' samples.
// Otherwise the first p = max(1, m / 2 rounded down) samples, the pilot,
// decide how many samples the run takes in all: the fewest N (m <= N <= n')
// for which the pilot's noise (the standard deviation of its intensities
// times the intensity of the owning context's path throughput) predicts a
// standard error at or below the adaptive threshold, n' when the pilot has
// no weight. The other N - p samples, the tail, come from an independent
// sequence of the loop and stand in for the n' - p samples after the pilot:
// the estimate is (sum of the pilot + (n' - p) x mean of the tail) / n'.
// The pilot's size is fixed and the tail is independent of it, so the
// estimate is unbiased however the pilot's samples fall: a run whose pilot
// misses a rare bright feature (a small lit patch seen by GI rays, a light
// mostly hidden behind an occluder) takes few samples, but its tail finds
// the feature as often as the samples not taken would have. (A stop that
// ends a run when its own first samples look certain is biased towards
// those samples: it ends the runs that miss such a feature and keeps
// sampling those that hit it.)
#pragma once
#include <cmath>
#include <cstdint>
#include <utility>

#include "lumo/context.h"
#include "lumo/types.h"

namespace LmUtils {

struct LumoParams;

// The DMC settings of a render (the sampler group of the parameter block).
struct DMCSettings {
  int timeDependent = 1;
  float adaptiveAmount = 0.85f;
  float adaptiveThreshold = 0.01f;
  int adaptiveMinSamples = 8;
  float subdivsMult = 1.0f;
  // The frame number mixed into path seeds when timeDependent is set.
  int frame = 0;

  void fromParams(const LumoParams &params);
  // The most samples a budget of n asks for: round(n x subdivsMult^2), at
  // least 1 (a budget of 0 or less takes one sample).
  int maxSamples(int budget) const;
  // The fewest samples of a run whose maximum is n.
  int minSamples(int maxSamplesOfRun) const;
};

// A sampler that the adaptive run drives: sampleOnce answers one colour
// sample for the sample value u (dimension 0 of the loop; further
// dimensions come from getDMCParam of the loop's context), scale receives
// the factor the run settles on (1 / the total weight of the samples; 1 /
// samples taken when every sample weighs 1). Objects live on the caller's
// stack.
//
// The run calls the weighted form `sample`: `weight` comes in as 1 and the
// sampler may lower it (0 rejects the sample: it counts towards the budget
// but not towards the mean or the noise estimate). The run answers the
// weighted mean sum(w c) / sum(w), black when every sample was rejected;
// negative and non-finite weights count as 0. The default forwards to
// sampleOnce with the weight left at 1, so a sampler that rejects samples
// overrides sample and answers its unweighted colour from sampleOnce.
class AdaptiveColorSampler {
 public:
  virtual Color sampleOnce(LumoContext &rc, LumoContext *sub, float u, int sampleIndex) = 0;
  virtual void scale(float k) {}
  virtual Color sample(LumoContext &rc, LumoContext *sub, float u, int sampleIndex, float & /*weight*/) {
    return sampleOnce(rc, sub, u, sampleIndex);
  }

 protected:
  ~AdaptiveColorSampler() = default;
};

// ---------------------------------------------------------------------------
// The sequence.

// A 32-bit hash of two words (used to derive seeds).
uint32_t dmcHash(uint32_t a, uint32_t b);
// The value of sample `index` in `dimension` of the sequence of `seed`, in [0, 1).
float dmcSample(uint32_t seed, uint32_t index, uint32_t dimension);

// ---------------------------------------------------------------------------
// Path and loop state of contexts (the dmc* fields of LumoContext).

// Starts the path of an image sample: the seed of pixel (x, y) and the frame
// (when time dependent), the index `sampleIndex` (the sample of the pixel).
// Indices from 2^30 up are paths of a cache's pass through the image: each
// takes a seed of its own (with the index hashed in) and index 0, so that a
// cache shares no sequence with the image samples that read it.
void dmcBeginPath(LumoContext &rc, int pixelX, int pixelY, uint32_t sampleIndex);
// The context's path seed, derived when it was not set for its current ray:
// from the parent's loop state, or from the image position for a context
// without a parent.
uint32_t dmcPathSeed(LumoContext &rc);
// Sets a spawned context's path seed from its parent's current loop sample
// (the core's loops call it for every sample; other spawns derive it lazily).
void dmcSpawnSeed(LumoContext &parent, LumoContext &child);
// The loop state of a context: the loop seed, the number of its first
// sample, the current sample and the context that runs the loop (and what is
// kept beside them for the loop's values). A loop runs on its context until
// dmcRestoreLoop, whatever new rays the context is set up for meanwhile.
struct DMCLoopState {
  uint32_t seed = 0;
  uint32_t base = 0;
  uint32_t groupSeed = 0;
  uint32_t shuffled = 0;
  int sampleIndex = 0;
  const LumoContext *context = nullptr;
};
DMCLoopState dmcSaveLoop(const LumoContext &rc);
void dmcRestoreLoop(LumoContext &rc, const DMCLoopState &state);
// Starts a loop of sampler `samplerId` at `loopContext`, owned by the
// context `owner` (often the same context), of at most `loopSamples`
// samples: its samples are numbered after those of the same loop of the
// owner's earlier path indices. Without the size (the three-argument form)
// the loop's seed is the path's own and its samples are numbered from 0.
void dmcBeginLoop(LumoContext &loopContext, LumoContext &owner, int samplerId, int loopSamples);
void dmcBeginLoop(LumoContext &loopContext, LumoContext &owner, int samplerId);
void dmcSetSample(LumoContext &loopContext, int sampleIndex);
// The value of the context's current loop sample in `dimension`. A context
// that runs no loop answers values of its path.
float getDMCParam(LumoContext &rc, int dimension);
// The next value of the context's path outside any loop (each call a new
// dimension).
float dmcNextValue(LumoContext &rc);

// ---------------------------------------------------------------------------
// Adaptive runs.

// The bookkeeping of one adaptive run: feed the samples with add(); it
// answers true when the run is over. After the pilot a run that may stop
// early asks for its tail (inTail() turns true; feed the tail samples,
// taken from the independent sequence, with add() too). A sample may carry
// a weight (1 by default; negative and non-finite weights count as 0):
// every sample counts towards the budget, the mean and the noise estimate
// are weighted, and a run whose pilot has no weight takes every sample.
class DMCRun {
 public:
  DMCRun(const DMCSettings &settings, int budget, float weight);
  bool add(const Color &sample, float sampleWeight = 1.0f);
  int getMaxSamples() const { return max_; }
  int getMinSamples() const { return min_; }
  // Every sample taken (pilot and tail samples).
  int count() const { return k_ + tn_; }
  // The samples of the loop's own sequence (the pilot, or every sample of a
  // run without a tail); the tail's size (0 without a tail) and the tail
  // samples taken so far.
  int pilotCount() const { return k_; }
  bool inTail() const { return tail_ > 0; }
  int tailSize() const { return tail_; }
  int tailCount() const { return tn_; }
  // The weight of the tail's samples relative to the pilot's ((n' - p) /
  // tail size; 1 without a tail).
  double tailFactor() const { return tail_ > 0 ? double(max_ - k_) / double(tail_) : 1.0; }
  // The total weight of the samples, the tail's counted with its factor
  // (count() when every sample weighs 1 and there is no tail).
  double totalWeight() const { return w_ + tailFactor() * tw_; }
  // The weighted sum of the samples, the tail's with its factor.
  Color sum() const { return tail_ > 0 ? sum_ + tsum_ * float(tailFactor()) : sum_; }
  // The run's estimate: sum() / totalWeight(), black without weight.
  Color mean() const {
    const double w = totalWeight();
    return w > 0 ? sum() / float(w) : Color(0.0f);
  }
  // The run of at most one sample that took `sample` with its weight, as
  // add leaves it (such a run has no noise estimate and no tail): in place
  // for the loops of one sample, most of a render's.
  static DMCRun ofOneSample(const Color &sample, float sampleWeight) {
    DMCRun r;
    r.k_ = 1;
    if (std::isfinite(sampleWeight) && sampleWeight > 0.0f) {
      const double w = double(sampleWeight);
      r.sum_ += w == 1.0 ? sample : sample * float(w);
      r.w_ += w;
    }
    return r;
  }

 private:
  DMCRun() : max_(1), min_(1), threshold_(0.0f), weight_(0.0f) {}
  int max_, min_, k_ = 0, tail_ = 0, tn_ = 0;
  float threshold_, weight_;
  double w_ = 0, mean_ = 0, m2_ = 0, tw_ = 0;
  Color sum_, tsum_;
};

// The sampler id of the tail of a loop of sampler `samplerId`.
inline int dmcTailSampler(int samplerId) { return int(uint32_t(samplerId) * 0x9E3779B1u ^ 0x7A11u); }

// The DMC settings of the context's render (defaults without a shading engine).
const DMCSettings &getDMCSettings(const LumoContext &rc);

// Runs the adaptive sampler `s` with a budget of n samples (the frame's
// adaptive sampler): the loop runs on `sub` (or on rc when sub is null) with
// the sequence id, each sample's u is dimension 0 (s.sample with the weight
// 1). What the sampler accumulated is scaled so that it becomes the run's
// estimate: s.scale(1 / tail factor) when a tail starts (the pilot's
// share), then s.scale(tail factor / total weight) at the end
// (1 / total weight without a tail), or s.scale(0) when it is 0. Answers
// the run's estimate; `taken` receives the count of samples taken (rejected
// ones included).
Color sampleAdaptive(AdaptiveColorSampler &s, LumoContext &rc, LumoContext *sub, int n, int sequenceId,
                     int *taken = nullptr);
// The adaptive sampler's value for `ctx` in `dimension` (ctx: the context
// the run runs on).
inline float getAdaptiveValue(LumoContext &ctx, int dimension) { return getDMCParam(ctx, dimension); }

// A loop of the core over the samples of a budget with weighted samples:
// fn(k, u, weight) answers sample k (the running count, tail samples
// included) for the value u (dimension 0) and may lower its weight (1 on
// entry). When the run starts its tail, onTail(1 / tail factor) is called
// before the tail's first sample and the loop goes on with the tail's own
// sequence. Answers the finished run.
template <class F, class T>
DMCRun dmcWeightedLoop(LumoContext &loopContext, LumoContext &owner, int samplerId, int budget, F &&fn,
                       T &&onTail) {
  const DMCSettings &settings = getDMCSettings(owner);
  if (settings.maxSamples(budget) == 1) {
    // One sample: the loop stands at it once begun, and it ends the run.
    const DMCLoopState saved = dmcSaveLoop(loopContext);
    dmcBeginLoop(loopContext, owner, samplerId, 1);
    float weight = 1.0f;
    const Color c = fn(0, getDMCParam(loopContext, 0), weight);
    dmcRestoreLoop(loopContext, saved);
    return DMCRun::ofOneSample(c, weight);
  }
  DMCRun run(settings, budget, owner.throughput.intensity());
  DMCLoopState saved = dmcSaveLoop(loopContext);
  dmcBeginLoop(loopContext, owner, samplerId, run.getMaxSamples());
  for (int k = 0;; ++k) {
    dmcSetSample(loopContext, run.inTail() ? run.tailCount() : k);
    float u = getDMCParam(loopContext, 0);
    float weight = 1.0f;
    Color c = fn(k, u, weight);
    const bool wasTail = run.inTail();
    if (run.add(c, weight)) break;
    if (!wasTail && run.inTail()) {
      onTail(float(1.0 / run.tailFactor()));
      dmcBeginLoop(loopContext, owner, dmcTailSampler(samplerId), run.getMaxSamples());
    }
  }
  dmcRestoreLoop(loopContext, saved);
  return run;
}

template <class F>
DMCRun dmcWeightedLoop(LumoContext &loopContext, LumoContext &owner, int samplerId, int budget, F &&fn) {
  return dmcWeightedLoop(loopContext, owner, samplerId, budget, std::forward<F>(fn), [](float) {});
}

// A loop of the core over the samples of a budget: fn(k, u) answers sample
// k for the value u (dimension 0). Answers the run's estimate.
template <class F>
Color dmcLoop(LumoContext &loopContext, LumoContext &owner, int samplerId, int budget, F &&fn,
              int *taken = nullptr) {
  DMCRun run = dmcWeightedLoop(loopContext, owner, samplerId, budget, [&](int k, float u, float &) { return fn(k, u); });
  if (taken) *taken = run.count();
  return run.mean();
}

// Sampler ids of the core's own loops.
constexpr int DMC_ID_GI = 0x2C1B3F51;
constexpr int DMC_ID_LIGHTS = 0x4A6D2E93;
constexpr int DMC_ID_SECONDARY = 0x1F0A7C35;

}  // namespace LmUtils
