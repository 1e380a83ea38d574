// The tree built on the core's thread runner (subtrees handed to workers)
// and traced from several render threads at once.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lumo/threads.h"
#include "rtengine/rtrayserver.h"
#include "sdtreetestkit.h"

namespace {

using namespace sdtreetestkit;
using LmUtils::RTRayserver;

// Packets of every kind against the reference, for a threaded build of a
// scene large enough to hand subtrees off, twice (the workers are reused).
TEST(SDTreeThreads, ThreadedBuildIsExact) {
  LmUtils::ThreadManager runner(0);
  for (const auto &tris : {randomSoup(11, 4000), sphere(48, 24)}) {
    RTRayserver rs;
    addAll(rs, tris, nullptr);
    for (int round = 0; round < 2; ++round) {
      RecordingProgress progress;
      ASSERT_EQ(rs.build(4, &progress, &runner), 1);
      EXPECT_TRUE(progress.hasLine("Starting first thread.\n"));
      EXPECT_EQ(rs.tree().traversalThreads(), 4);
      EXPECT_GE(rs.tree().stats().maxBuildLevel, 1);
      std::mt19937 rng(unsigned(round + 1));
      auto p = newPacket();
      for (bool shared : {true, false})
        for (int n : {1, 6, 64}) {
          const std::vector<RaySpec> rays = randomRays(rng, n, shared, int(tris.size()));
          loadPacket(*p, rays, shared);
          rs.tracePacket(3, *p);
          for (int k = 0; k < n; ++k) expectSameHit(rs.tree(), *p, k, rays[k], "threaded " + std::to_string(round));
        }
    }
  }
  EXPECT_EQ(runner.getNumErrors(), 0);
}

// Render threads trace at once, each on its own stack; every ray is counted.
TEST(SDTreeThreads, ConcurrentPacketsAndRayCount) {
  LmUtils::ThreadManager runner(0);
  RTRayserver rs;
  const std::vector<Tri> tris = randomSoup(12, 3000);
  addAll(rs, tris, nullptr);
  const int threads = 4, packets = 6;
  rs.build(threads, nullptr, &runner);
  std::vector<std::vector<RaySpec>> rays(threads * packets);
  std::mt19937 rng(5);
  for (auto &r : rays) r = randomRays(rng, 64, false, int(tris.size()));
  std::vector<std::unique_ptr<LmUtils::RayPacket64>> results(rays.size());
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (int k = 0; k < packets; ++k) {
        const size_t i = size_t(t * packets + k);
        results[i] = newPacket();
        loadPacket(*results[i], rays[i], false);
        rs.tracePacket(t, *results[i]);
      }
    });
  for (auto &th : pool) th.join();
  EXPECT_EQ(rs.getRaysTraced(), uint64_t(threads * packets * 64));
  // The same packets traced again one after the other give the same hits.
  auto again = newPacket();
  for (size_t i = 0; i < rays.size(); ++i) {
    EXPECT_EQ(results[i]->traceThread, int(i) / packets);
    loadPacket(*again, rays[i], false);
    rs.tracePacket(0, *again);
    for (int k = 0; k < 64; ++k) {
      EXPECT_EQ(results[i]->hit[k], again->hit[k]) << i << " " << k;
      EXPECT_EQ(results[i]->hitDistance[k], again->hitDistance[k]) << i << " " << k;
      EXPECT_EQ(results[i]->hitFaceId[k], again->hitFaceId[k]) << i << " " << k;
      EXPECT_EQ(results[i]->baryW1[k], again->baryW1[k]) << i << " " << k;
    }
  }
}

// An abort while the workers build leaves a tree that traces; the next
// build is complete.
TEST(SDTreeThreads, AbortDuringThreadedBuild) {
  LmUtils::ThreadManager runner(0);
  RTRayserver rs;
  const std::vector<Tri> tris = randomSoup(13, 6000);
  addAll(rs, tris, nullptr);
  RecordingProgress progress;
  progress.abortAfter = 4000;
  rs.build(4, &progress, &runner);
  EXPECT_TRUE(progress.hasLine("SDTree statistics:\n"));
  std::mt19937 rng(6);
  auto p = newPacket();
  const std::vector<RaySpec> rays = randomRays(rng, 64, false, int(tris.size()));
  loadPacket(*p, rays, false);
  rs.tracePacket(0, *p);
  for (int k = 0; k < 64; ++k)
    if (p->hit[k]) {
      RefHit h;
      ASSERT_TRUE(faceTest(*static_cast<const LmUtils::SDFace *>(p->hitObject[k]), rays[size_t(k)],
                           rays[size_t(k)].tMin, rays[size_t(k)].tMax, h));
      EXPECT_EQ(h.t, p->hitDistance[k]);
    }
  rs.build(4, nullptr, &runner);
  loadPacket(*p, rays, false);
  rs.tracePacket(1, *p);
  for (int k = 0; k < 64; ++k) expectSameHit(rs.tree(), *p, k, rays[size_t(k)], "rebuilt");
}

}  // namespace
