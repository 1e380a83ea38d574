// The ray sets of the ray benchmarks and their multi-threaded trace: camera
// rays looking down -z from (0, 0, 3) over a square image, and random
// directions from random points of the box [-1.05, 1.05]^3.
#pragma once
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "lumo/rayserver.h"

namespace BenchRays {

using namespace LmUtils;

inline std::vector<RayRecord> cameraRays(int w = 1024, int h = 1024) {
  std::vector<RayRecord> rays;
  rays.reserve(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      RayRecord rr;
      rr.origin = Vector(0, 0, 3);
      rr.direction = normalize(Vector((x + 0.5f) / w - 0.5f, (y + 0.5f) / h - 0.5f, -1.0f));
      rays.push_back(rr);
    }
  return rays;
}

inline std::vector<RayRecord> randomRays(int n = 1 << 20) {
  std::vector<RayRecord> rays;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> p(-1.05f, 1.05f), d(-1, 1);
  for (int i = 0; i < n; ++i) {
    RayRecord rr;
    rr.origin = Vector(p(rng), p(rng), p(rng));
    Vector v;
    do v = Vector(d(rng), d(rng), d(rng));
    while (v.lengthSqr() > 1 || v.lengthSqr() < 1e-4f);
    rr.direction = normalize(v);
    rays.push_back(rr);
  }
  return rays;
}

// Traces every ray once, ray i on thread i mod threads; adds the hits.
inline void traceOn(RayServer &rs, int threads, const std::vector<RayRecord> &rays, int64_t &hits) {
  std::vector<int64_t> perThread(size_t(threads), 0);
  auto work = [&](int t) {
    int64_t h = 0;
    for (size_t i = size_t(t); i < rays.size(); i += size_t(threads)) {
      RayRecord rr = rays[i];
      rr.threadIndex = t;
      h += rs.traceRay(rr);
    }
    perThread[size_t(t)] = h;
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (auto &th : pool) th.join();
  for (int64_t h : perThread) hits += h;
}

}  // namespace BenchRays
