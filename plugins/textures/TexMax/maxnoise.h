// The noise sums of the host-style set, written over any noise function
// (the shared gradient noise in the textures, fixed functions in the tests):
// the gradients' distortion noise with its thresholds, and the phase-animated
// octave sum of the noise texture.
#pragma once
#include <cmath>

#include "lumo/types.h"
#include "textures/noise.h"

namespace LmUtils {

// Octave loops stop after this many octaves: the frequency is then beyond
// any meaning and a huge level count would otherwise never end.
constexpr int kMaxNoiseOctaves = 64;

inline float smoothCubic(float d) { return d * d * (3.0f - 2.0f * d); }

// The working values of a distortion noise: noise type (0 regular, 1
// fractal, 2 turbulence), levels, thresholds (low <= high) and the half-width
// of their smooth transitions.
struct DistortionParams {
  int type = 0;
  float levels = 4.0f;
  float low = 0.0f, high = 1.0f, smooth = 0.0f;
};

// The thresholds in order and the smoothing width of a texture's parameters.
inline DistortionParams distortionParams(int type, float levels, float low, float high, float smooth) {
  DistortionParams d;
  d.type = type;
  d.levels = levels;
  d.low = low > high ? high : low;
  d.high = low > high ? low : high;
  d.smooth = (d.high - d.low) * 0.5f * smooth;
  return d;
}

// sum over octaves of value(p f) / f, f = 1, 2, 4 ..., the last octave
// weighted by the fraction of `levels` left; 0 for levels of 0 or below.
template <class Value>
float octaveSum(const Value &value, const Vector &p, float levels) {
  float sum = 0.0f, f = 1.0f, left = levels;
  for (int k = 0; left >= 1.0f && k < kMaxNoiseOctaves; ++k) {
    sum += value(p * f) / f;
    f *= 2.0f;
    left -= 1.0f;
  }
  if (left > 0.0f && left < 1.0f) sum += value(p * f) * left / f;
  return sum;
}

// The distortion noise at p; noise(Vector) is the gradient noise.
template <class Noise>
float distortionNoise(const Noise &noise, const DistortionParams &d, const Vector &p) {
  float N = 0.0f;
  if (d.type == 0 || (d.type == 1 && d.levels == 1.0f))
    N = noise(p);
  else if (d.type == 1)
    N = octaveSum(noise, p, d.levels);
  else if (d.type == 2)
    N = octaveSum([&](const Vector &q) { return std::fabs(noise(q)); }, p, d.levels);
  if (!(d.low < d.high)) return N;
  const float x = (N + 1.0f) * 0.5f, lo = d.low, hi = d.high, S = d.smooth;
  float w;
  if (x < lo - S) {
    w = 0.0f;
  } else if (x > hi + S) {
    w = 1.0f;
  } else if (x < lo + S) {
    const float e = (x - (lo - S)) / ((lo + S) - (lo - S));
    w = smoothCubic(e) * (x - lo) / (hi - lo);
  } else if (x >= hi - S) {
    const float e = smoothCubic((x - (hi - S)) / ((hi + S) - (hi - S)));
    w = e + (x - lo) * (1.0f - e) / (hi - lo);
  } else {
    w = (x - lo) / (hi - lo);
  }
  return 2.0f * (lo * (1.0f - w) + hi * w) - 1.0f;
}

// The noise texture's amount. noise(Vector) is the phase-animated noise;
// meanAbs the mean absolute noise; average the texture's mean amount.
struct NoiseAmountParams {
  int type = 0;  // 0 regular, 1 fractal, 2 turbulence, else 0 before the thresholds
  float size = 1.0f;
  float iterations = 3.0f;
  float low = 0.0f, high = 1.0f;
};

template <class Noise>
float noiseAmount(const Noise &noise, const NoiseAmountParams &np, float meanAbs, float average, const Vector &P,
                  const Vector &W) {
  const Vector p = P / np.size;
  const float E = std::fabs(W.x) + std::fabs(W.y) + std::fabs(W.z);
  float sm = 0.0f, lev = np.iterations;
  if (E > 0.0f) {
    const float fw = E / 3.0f / np.size;
    sm = std::fmin(0.2f * fw, 0.4f);
    lev = std::fmin(std::log(1.0f / fw) / std::log(2.0f), np.iterations);
  }
  if (lev < -3.0f) return average;
  float n = lev < 1.0f ? 1.0f : lev;
  float r = 0.0f;
  if (np.type == 0) {
    r = 0.5f * noise(p) + 0.5f;
  } else if (np.type == 1 || np.type == 2) {
    const bool turbulence = np.type == 2;
    float s = 0.0f, f = 1.0f, k = np.iterations;
    for (int o = 0; n >= 1.0f && o < kMaxNoiseOctaves; ++o) {
      const float v = noise(p * f);
      s += (turbulence ? std::fabs(v) : v) / f;
      f *= 2.0f;
      n -= 1.0f;
      k -= 1.0f;
    }
    if (n > 0.0f && n < 1.0f) {
      const float v = noise(p * f);
      s += n * (turbulence ? std::fabs(v) : v) / f;
    }
    if (!turbulence) {
      r = (s + 1.0f) * 0.5f;
    } else {
      // The octaves the filter cut off, at the mean absolute noise.
      if (E > 0.0f && k > 1.0f) {
        float D = (1.0f - n) / f, C = 2.0f * f;
        k -= 1.0f;
        for (int o = 0; k >= 1.0f && o < kMaxNoiseOctaves; ++o) {
          D += 1.0f / C;
          C *= 2.0f;
          k -= 1.0f;
        }
        if (k > 0.0f && k < 1.0f) D += k / C;
        s += meanAbs * D;
      }
      r = s;
    }
  }
  const float lo = np.low, hi = np.high;
  if (hi > lo) {
    if (E > 0.0f) {
      if (r < lo - sm) {
        r = 0.0f;
      } else if (r > hi + sm) {
        r = 1.0f;
      } else if (r < lo + sm) {
        const float s = smoothCubic((r - (lo - sm)) / ((lo + sm) - (lo - sm)));
        r = (r - lo) * s / (hi - lo);
      } else if (r < hi - sm) {
        r = (r - lo) / (hi - lo);
      } else {
        const float s = smoothCubic((r - (hi - sm)) / ((hi + sm) - (hi - sm)));
        r = s + (r - lo) * (1.0f - s) / (hi - lo);
      }
    } else {
      r = r < lo ? 0.0f : r > hi ? 1.0f : (r - lo) / (hi - lo);
    }
  }
  r = r < 0.0f ? 0.0f : r > 1.0f ? 1.0f : r;
  if (E > 0.0f && lev < 1.0f) {
    const float c = (lev + 3.0f) * 0.25f;
    r = r * c + (1.0f - c) * average;
  }
  return r;
}

// The gradient noise of a texture's noise record at q (the record's
// frequency scales q); 0 without noise tables.
struct RecordNoise {
  const PerlinNoise *pn;
  const NoiseParams &params;
  float operator()(const Vector &q) const { return pn ? pn->noise(params, q.x, q.y, q.z) : 0.0f; }
};

// The marble amount at P: veins across x of the width `veinWidth`, from the
// remainder of the truncated vein coordinate by 17 (taken in floating point,
// so no coordinate overflows an integer).
template <class Noise>
float marbleAmount(const Noise &noise, float size, float veinWidth, const Vector &P) {
  const float s = 500.0f / size;
  const float X = P.x * s, Y = P.y * s, Z = P.z * s;
  const float t = 7.0f * noise(Vector(X / 100.0f, Y / 200.0f, Z / 200.0f)) + (10000.0f + X) * veinWidth;
  const float i = std::trunc(t);
  const float r = std::fmod(i, 17.0f);
  if (r < 4.0f) return 0.7f + 0.2f * noise(Vector(X / 70.0f, Y / 50.0f, Z / 50.0f));
  if (r >= 9.0f && r < 12.0f) return 0.2f * (noise(Vector(X / 100.0f, Y / 100.0f, X / 100.0f)) + 1.0f);
  const float d = std::fabs(t - 10.5f - 17.0f * (i / 17.0f));
  return 0.4f + 0.3f * 0.1538462f * d + 0.2f * noise(Vector(X / 100.0f, Y / 100.0f, X / 100.0f));
}

// The speckle amount: six octaves of the clamped, stretched noise, at most 1.
template <class Noise>
float speckleAmount(const Noise &noise, float size, const Vector &P) {
  Vector q = P * 10.0f / size;
  float s = 0.0f, f = 1.0f;
  for (int k = 0; k < 6; ++k) {
    float t = 1.65f * noise(q);
    t = t < -1.0f ? -1.0f : t > 1.0f ? 1.0f : t;
    s += (0.5f * t + 0.5f) / f;
    q = q * 2.0f;
    f *= 2.0f;
  }
  return s > 1.0f ? 1.0f : s;
}

// The smoke's drift directions: `count` (at most 19) vectors of three draws
// 2r - 1 of a generator seeded with 1, the same everywhere.
void smokeDirections(int count, Vector *out);

// The smoke amount: octaves of the absolute noise, each drifting by
// phase 2.4^k along its direction; a sum above 1 gives 1.
template <class Noise>
float smokeAmount(const Noise &noise, float size, int iterations, float phase, float exponent,
                  const Vector *directions, const Vector &P) {
  Vector q = P / size;
  if (iterations < 1) return std::pow(0.0f, exponent);
  float s = 0.0f, g = 1.0f, f = 1.0f;
  for (int k = 0; k < iterations; ++k) {
    const float a = g * phase;
    s += std::fabs(noise(q + directions[k] * a)) / f;
    q = q * 2.0f;
    g *= 2.4f;
    f *= 2.0f;
  }
  return s > 1.0f ? 1.0f : std::pow(s, exponent);
}

// The stucco amount; W is the footprint, of which the component of the
// greatest magnitude widens the transition. A zero divisor (no thickness,
// no footprint) at the threshold answers as above it: 1.
template <class Noise>
float stuccoAmount(const Noise &noise, float size, float threshold, float thickness, const Vector &P,
                   const Vector &W) {
  float m = std::fabs(W.y) > std::fabs(W.x) ? W.y : W.x;
  if (std::fabs(W.z) > std::fabs(m)) m = W.z;
  const float v = 0.4f * noise(P) + 0.5f;
  if (threshold > v) return 0.0f;
  const float divisor = thickness + 0.5f * std::fabs(m) / size;
  if (divisor == 0.0f) return 1.0f;
  const float t = (v - threshold) / divisor;
  if (t >= 1.0f) return 1.0f;
  if (t < 0.2f) return 3.125f * t * t;
  if (t >= 0.8f) return 1.0f - 3.125f * (1.0f - t) * (1.0f - t);
  return 0.625f * (2.0f * t - 0.2f);
}

// Past this many octaves the doubled point has no fraction left in single
// precision (and soon overflows): further octaves only repeat one value.
constexpr int kMaxSplatIterations = 24;

// The splat amount: 1 minus the product of the octaves' smoothed steps at
// the threshold (at most kMaxSplatIterations of them). A step of no width
// (smoothing 0) at the threshold answers as above it.
template <class Noise>
float splatAmount(const Noise &noise, float threshold, float smoothing, int iterations, const Vector &P) {
  if (iterations < 1) return 0.0f;
  if (iterations > kMaxSplatIterations) iterations = kMaxSplatIterations;
  float a = 1.0f;
  Vector q = P;
  const float lo = threshold - smoothing, hi = threshold + smoothing;
  for (int k = 0; k < iterations; ++k) {
    float t = 1.65f * noise(q);
    t = t < -1.0f ? -1.0f : t > 1.0f ? 1.0f : t;
    const float h = 0.5f * t + 0.5f;
    float o;
    if (h < lo) {
      o = 0.0f;
    } else if (h > hi || !(hi > lo)) {
      o = 1.0f;
    } else {
      o = smoothCubic((h - lo) / (hi - lo));
    }
    a *= o;
    if (a == 0.0f) break;  // the product stays 0
    q = q * 2.0f;
  }
  return 1.0f - a;
}

// The noise of the noise texture at q, animated by a phase: the noise at two
// offsets of q mixed by the phase's fraction (the pattern jumps at whole
// phases). No noise tables: 0.
struct PhaseNoise {
  const PerlinNoise *pn;
  const NoiseParams &params;
  float phase;
  float operator()(const Vector &q) const;
};

// The mean absolute phase noise over 10,000 points and phases of a fixed
// sequence, computed once in the process.
float meanAbsPhaseNoise();

}  // namespace LmUtils
