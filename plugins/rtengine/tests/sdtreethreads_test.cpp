// The tree built on the core's thread runner (subtrees handed to workers)
// and traced from several render threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stdexcept>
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

// A progress callback whose abort poll throws after some polls.
class ThrowingProgress : public RecordingProgress {
 public:
  explicit ThrowingProgress(int after) : after_(after) {}
  int isAborted2() override {
    if (polls_.fetch_add(1) >= after_) throw std::runtime_error("progress failed");
    return 0;
  }

 private:
  int after_;
  std::atomic<int> polls_{0};
};

// A failure on a worker or on the building thread ends the build with the
// exception once every worker has ended, and leaves an empty tree that the
// next build fills.
TEST(SDTreeThreads, FailureEndsTheBuildAndEmptiesTheTree) {
  LmUtils::ThreadManager runner(0);
  RTRayserver rs;
  const std::vector<Tri> tris = randomSoup(14, 4000);
  addAll(rs, tris, nullptr);
  for (int threads : {4, 1})
    for (int after : {0, 50, 3000}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, failure after " + std::to_string(after));
      ThrowingProgress progress(after);
      EXPECT_THROW(rs.build(threads, &progress, &runner), std::runtime_error);
      EXPECT_TRUE(rs.tree().empty());
      auto p = newPacket();
      std::mt19937 rng{unsigned(after)};
      const std::vector<RaySpec> rays = randomRays(rng, 16, false, int(tris.size()));
      loadPacket(*p, rays, false);
      rs.tracePacket(0, *p);
      for (int k = 0; k < 16; ++k) EXPECT_EQ(p->hit[k], 0);
      rs.build(threads, nullptr, &runner);
      loadPacket(*p, rays, false);
      rs.tracePacket(0, *p);
      for (int k = 0; k < 16; ++k) expectSameHit(rs.tree(), *p, k, rays[size_t(k)], "rebuilt");
    }
  EXPECT_EQ(runner.getNumErrors(), 0);
}

// A runner that takes no procedure: the handed-off subtrees are built on
// the thread that hands them off.
class RefusingRunner : public LmUtils::ThreadManager {
 public:
  using LmUtils::ThreadManager::run;
  int run(LmUtils::ThreadProcedure *, int) override {
    ++refused;
    return 0;
  }
  int refused = 0;
};

TEST(SDTreeThreads, RefusedWorkersBuildInPlace) {
  RefusingRunner runner;
  RTRayserver rs;
  const std::vector<Tri> tris = randomSoup(15, 4000);
  addAll(rs, tris, nullptr);
  rs.build(4, nullptr, &runner);
  EXPECT_GT(runner.refused, 1);
  std::mt19937 rng(8);
  auto p = newPacket();
  const std::vector<RaySpec> rays = randomRays(rng, 64, false, int(tris.size()));
  loadPacket(*p, rays, false);
  rs.tracePacket(2, *p);
  for (int k = 0; k < 64; ++k) expectSameHit(rs.tree(), *p, k, rays[size_t(k)], "refused");
}

}  // namespace
