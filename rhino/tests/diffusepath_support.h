// The camera ray of the host tests' own path tracers: rooms of diffuse
// surfaces under one light, computed from the document's numbers and not by
// the renderer, as the references of the host's GI renders.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>

namespace diffusepath {

// The radiance (green) a camera ray from o along d brings back: the direct
// light at its first hit and, for bounces > 0, 4 x 4 stratified first
// bounces, each path followed up to `bounces` diffuse bounces (Russian
// roulette from the fourth keeps the sum unbiased). The scene answers
// cast(o, d), a hit with `surface` (`none` for a miss), `albedo`, point `p`
// and normal `n`, and irradiance(p, n, rng), the light's irradiance at p
// (lifted off its surface along n). `first` gets the surface the ray hit.
template <class Scene, class V3, class Surface>
double Radiance(const Scene &scene, const V3 &o, const V3 &d, int bounces, std::mt19937_64 &rng, Surface none,
                Surface &first) {
  constexpr double kPi = 3.14159265358979;
  const auto scaled = [](const V3 &v, double s) { return V3{v.x * s, v.y * s, v.z * s}; };
  std::uniform_real_distribution<double> U(0, 1);
  const auto h0 = scene.cast(o, d);
  first = h0.surface;
  if (h0.surface == none || h0.albedo <= 0) return 0;
  const V3 n0 = dot(h0.n, d) > 0 ? scaled(h0.n, -1) : h0.n, p0 = h0.p + scaled(n0, 1e-7);
  const double direct = h0.albedo * scene.irradiance(p0, n0, rng) / kPi;
  if (bounces <= 0) return direct;
  constexpr int kSplit = 4;
  double sum = 0;
  for (int s = 0; s < kSplit * kSplit; ++s) {
    double T = h0.albedo;
    V3 p = p0, n = n0;
    for (int bounce = 1; bounce <= bounces; ++bounce) {
      const double r1 = bounce == 1 ? (s % kSplit + U(rng)) / kSplit : U(rng);
      const double r2 = bounce == 1 ? (s / kSplit + U(rng)) / kSplit : U(rng);
      const V3 a = std::fabs(n.x) < 0.6 ? V3{1, 0, 0} : V3{0, 1, 0};
      const V3 tu = unit(cross(a, n)), tv = cross(n, tu);
      const double r = std::sqrt(r1), phi = 2 * kPi * r2;
      const V3 w = scaled(tu, r * std::cos(phi)) + scaled(tv, r * std::sin(phi)) +
                   scaled(n, std::sqrt(std::max(0.0, 1 - r1)));
      const auto h = scene.cast(p, w);
      if (h.surface == none || h.albedo <= 0) break;
      n = dot(h.n, w) > 0 ? scaled(h.n, -1) : h.n;
      p = h.p + scaled(n, 1e-7);
      T *= h.albedo;
      sum += T * scene.irradiance(p, n, rng) / kPi;
      if (bounce >= 4) {
        const double q = std::min(0.9, 4 * T);
        if (U(rng) >= q) break;
        T /= q;
      }
    }
  }
  return direct + sum / (kSplit * kSplit);
}

}  // namespace diffusepath
