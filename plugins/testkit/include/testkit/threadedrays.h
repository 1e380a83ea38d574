// Rays traced straight through a ray server, on one thread index or on
// several threads that start together (so they reach lazy primitives while
// these are still collapsed).
#pragma once
#include <atomic>
#include <thread>
#include <vector>

#include "lumo/rayserver.h"

namespace TestKit {

// What one ray met: its distance (-1 for none), hit id and face index.
struct RayAnswer {
  double t = -1;
  int hitId = 0, faceIndex = -1;
};

// The rays traced on render-thread index `thread`.
inline std::vector<RayAnswer> traceRays(LmUtils::RayServer &rs, const std::vector<LmUtils::Ray> &rays, int thread) {
  std::vector<RayAnswer> out(rays.size());
  for (size_t i = 0; i < rays.size(); ++i) {
    LmUtils::RayRecord rr;
    rr.origin = rays[i].p;
    rr.direction = rays[i].dir;
    rr.threadIndex = thread;
    if (rs.traceRay(rr)) out[i] = {rr.t, rr.hitId, rr.faceIndex};
  }
  return out;
}

// The same rays traced by n threads at once (indices 0 .. n - 1); the
// answers of thread t are entry t.
inline std::vector<std::vector<RayAnswer>> traceRaysTogether(LmUtils::RayServer &rs,
                                                             const std::vector<LmUtils::Ray> &rays, int n) {
  std::vector<std::vector<RayAnswer>> got(size_t(n > 0 ? n : 0));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < n; ++t)
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < n) std::this_thread::yield();
      got[size_t(t)] = traceRays(rs, rays, t);
    });
  for (auto &th : threads) th.join();
  return got;
}

}  // namespace TestKit
