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
