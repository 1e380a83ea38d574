// Density estimates of a photon map on one thread: estimates per second
// (estimates/s) of a map of 400000 photons on the inside of a closed room
// (the room's six walls, photons of first hits among them), read the way
// the photon map engine reads it: the nearest 60 (or 1, as for prefiltered
// values, or 500) photons within the automatic search distance, first hits
// left out. The points and the photons are the same on every run. Run it
// on a quiet machine, or count instructions under callgrind.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "lumo/photonmap.h"

using namespace LmUtils;

namespace {

// Photons spread over the walls of the box [-2, 2] x [-1.5, 1.5] x [0, 3]
// facing into the room: denser towards the box's middle, a third of them
// first hits.
void roomPoint(std::mt19937 &g, Vector &p, Vector &n) {
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const Vector lo(-2.0f, -1.5f, 0.0f), hi(2.0f, 1.5f, 3.0f);
  const int face = int(g() % 6), axis = face / 2;
  for (int a = 0; a < 3; ++a) {
    const float t = u(g), s = 0.5f + (t - 0.5f) * (0.4f + 0.6f * t);
    p[a] = lo[a] + (hi[a] - lo[a]) * s;
  }
  n = Vector(0.0f, 0.0f, 0.0f);
  if (face & 1) {
    p[axis] = hi[axis];
    n[axis] = -1.0f;
  } else {
    p[axis] = lo[axis];
    n[axis] = 1.0f;
  }
}

const PhotonMap &roomMap() {
  static PhotonMap map;
  if (map.size() == 0) {
    std::mt19937 g(1);
    std::vector<Photon> photons(400000);
    for (size_t i = 0; i < photons.size(); ++i) {
      Photon &ph = photons[i];
      roomPoint(g, ph.position, ph.normal);
      ph.direction = -ph.normal;
      ph.power = Color(1e-6f);
      ph.flags = i % 3 == 0 ? PHOTON_DIRECT : 0;
    }
    map.build(std::move(photons), 0.0f);
  }
  return map;
}

void estimates(benchmark::State &state) {
  const PhotonMap &map = roomMap();
  PhotonEstimateSettings s;
  s.maxPhotons = int(state.range(0));
  s.excludeDirect = 1;
  const float searchDistance = map.autoSearchDistance(s.maxPhotons);
  std::vector<PhotonNeighbor> scratch(PhotonMap::scratchSize(s));
  std::vector<Vector> points(4096), normals(4096);
  std::mt19937 g(2);
  for (size_t i = 0; i < points.size(); ++i) roomPoint(g, points[i], normals[i]);
  size_t i = 0;
  float sum = 0.0f;
  for (auto _ : state) {
    sum += map.estimate(points[i], normals[i], s, searchDistance, scratch.data()).g;
    i = (i + 1) % points.size();
  }
  benchmark::DoNotOptimize(sum);
  state.counters["estimates/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(estimates)->Arg(1)->Arg(60)->Arg(500);

BENCHMARK_MAIN();
