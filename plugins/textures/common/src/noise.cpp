/*
 * Provides gradient noise over a 256-cell lattice, a small random generator, and a noise object
 * shared through the renderer. The noise tables are built once from a fixed seed, so each
 * PerlinNoise gives the same pattern, and noise() only reads them. Users pair acquireSharedNoise
 * with releaseSharedNoise, which count references and destroy the object with the last one.
 */
#include "textures/noise.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "lumo/renderer.h"
#include "sdk/rand15.h"

namespace LmUtils {

PerlinNoise::PerlinNoise() {
  Rand15 rng(3);
  for (int i = 0; i < 256; ++i) permutation_[i] = i;
  for (int i = 1; i < 256; ++i) {
    // Shuffles in place, swapping entry i with one at or below it, so the table stays a
    // permutation of 0..255. The gradients continue the same random sequence, so the order of
    // draws fixes both tables.
    const int j = (rng.next() & 0x7FFF) % (i + 1);
    std::swap(permutation_[i], permutation_[j]);
  }
  int n = 0;
  while (n < 256) {
    const double x = (16383.0 - rng.next()) / 16383.0;
    const double y = (16383.0 - rng.next()) / 16383.0;
    const double z = (16383.0 - rng.next()) / 16383.0;
    const float xf = float(x), yf = float(y), zf = float(z);
    // Keeps only triples inside the unit ball before normalising; using the whole cube would
    // favour directions towards its corners.
    const double s = double(xf) * xf + double(yf) * yf + z * z;
    // A zero triple has no direction; draw again like a triple outside.
    if (!(s < 1.0) || !(s > 0.0)) continue;
    const double l = std::sqrt(s);
    gradients_[n++] = Vector(float(xf / l), float(yf / l), float(zf / l));
  }
}

namespace {

// Rounds down for negative values as well: -0.3 gives -1. The 1e-9 keeps whole numbers in place,
// so -2 gives -2 and not -3.
inline int latticeCell(float v) { return v >= 0.0f ? int(std::trunc(v)) : int(std::trunc(double(v) - 1.0 + 1e-9)); }
// Rises from 0 to 1 with zero first and second derivatives at both ends, so neighbouring cells
// join smoothly.
inline float fade(float t) { return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f); }
inline float lerp(float t, float p, float q) { return p + t * (q - p); }

}  // namespace

float PerlinNoise::noise(const NoiseParams &params, double x, double y, double z) const {
  const double f = params.frequency;
  const float X = float(x * f), Y = float(y * f), Z = float(z * f);
  // A coordinate beyond the int range (or not a number) has no cell.
  if (!(std::fabs(X) < 2e9f) || !(std::fabs(Y) < 2e9f) || !(std::fabs(Z) < 2e9f)) return 0.0f;
  const int ix = latticeCell(X), iy = latticeCell(Y), iz = latticeCell(Z);
  const float fx = float(double(X) - ix), fy = float(double(Y) - iy), fz = float(double(Z) - iz);
  const float u = fade(fx), v = fade(fy), w = fade(fz);
  auto corner = [&](int a, int b, int c) {
    // The mask also wraps negative cells (-1 becomes 255), so the pattern repeats every 256 cells.
    const int i = (ix + a) & 255, j = (iy + b) & 255, k = (iz + c) & 255;
    const Vector &g = gradients_[(i + permutation_[(j + permutation_[k]) & 255]) & 255];
    return g.x * (fx - float(a)) + g.y * (fy - float(b)) + g.z * (fz - float(c));
  };
  const float e00 = lerp(u, corner(0, 0, 0), corner(1, 0, 0));
  const float e10 = lerp(u, corner(0, 1, 0), corner(1, 1, 0));
  const float e01 = lerp(u, corner(0, 0, 1), corner(1, 0, 1));
  const float e11 = lerp(u, corner(0, 1, 1), corner(1, 1, 1));
  const float g0 = lerp(v, e00, e10), g1 = lerp(v, e01, e11);
  return lerp(w, g0, g1);
}

// A linear congruential step disturbed by the high 32 bits of a sine's bit pattern, then cut to 48
// bits. The sequence therefore depends on the exact result of std::sin.
void SinPerturbedRandom::step() {
  const uint64_t t = state_ * 0x5DEECE66Dull + 11u;
  const int64_t q = int64_t(t) >> 16;
  const double s = std::sin(double(q));
  uint64_t bits;
  std::memcpy(&bits, &s, sizeof bits);
  const uint64_t h = bits >> 32;
  state_ = (t + h) & ((uint64_t(1) << 48) - 1);
}

void SinPerturbedRandom::seed(uint64_t s) {
  state_ = s;
  step();
}

double SinPerturbedRandom::draw() {
  step();
  // The upper 30 of the 48 state bits divided by 2^30 give a value from 0 up to, but not
  // including, 1.
  return double(state_ >> 18) * (1.0 / 1073741824.0);
}

NoiseInterface *acquireSharedNoise(LumoRenderer *renderer) {
  if (PluginInterface *found = renderer ? renderer->getInterface(EXT_COMMON_TEXTURE_NOISE) : nullptr) {
    NoiseInterface *noise = static_cast<NoiseInterface *>(found);
    ++noise->refCount;
    return noise;
  }
  NoiseInterface *noise = new NoiseInterface();
  noise->refCount = 1;
  if (renderer) renderer->attachInterface(noise, 0);
  return noise;
}

// Pass the renderer used to acquire the object, since the last release detaches it there before
// destroying it. The caller's pointer is cleared, so a second call does nothing.
void releaseSharedNoise(LumoRenderer *renderer, NoiseInterface *&noise) {
  if (noise && --noise->refCount <= 0) {
    if (renderer) renderer->detachInterface(noise);
    noise->destroy();
  }
  noise = nullptr;
}

}  // namespace LmUtils
