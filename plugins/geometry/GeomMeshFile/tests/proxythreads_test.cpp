// Eight threads expanding and collapsing the voxels of eight placements of
// one proxy at once (no lock of the core around them): every voxel's tree is
// built once per load, traced rays agree with a serial answer, and the
// reader's use counts are back at zero afterwards (ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lumo/threads.h"
#include "proxytest.h"

using namespace LmUtils;
using namespace ProxyTest;

TEST(ProxyThreads, ExpandCollapseCyclesOnEightThreadsBalanceUseCounts) {
  TempDir dir;
  const TestMesh sphere = bumpySphere(40, 60);
  SpecSource src;
  for (int o = 0; o < 8; ++o) src.add(octant(sphere, o));
  const std::string file = dir.path("sphere.lmmesh");
  ASSERT_EQ(src.saveFile(file.c_str()), 1);
  DefMeshFile reader;
  ASSERT_EQ(reader.open(file.c_str()), 1);
  VoxelLocks locks;
  locks.reset(reader.getNumVoxels());
  ThreadManager runner;

  // The serial answers: each voxel's hit of a ray from outside towards the centre.
  auto rayFor = [](int o, int k) {
    RayRecord rr;
    const Vector d((o & 1) ? 1.f : -1.f, (o & 2) ? 1.f : -1.f, (o & 4) ? 1.f : -1.f);
    rr.origin = d * 3.0f + Vector(0.01f * float(k), 0.013f * float(k), 0);
    rr.direction = -d;
    return rr;
  };
  std::vector<std::vector<double>> expected(8, std::vector<double>(4, -1));
  {
    RecordingRaycaster rc;
    StaticMeshInterfacePrimitive ip;
    ip.init(&reader, &locks, Transform(), nullptr, nullptr);
    ip.expand(&rc, 0);
    for (int o = 0; o < ip.numVoxelPrimitives; ++o) {
      StaticMeshVoxelPrimitive &vp = ip.voxelPrimitives[o];
      vp.expand(&rc, 0);
      for (int k = 0; k < 4; ++k) {
        RayRecord rr = rayFor(vp.voxelIndex, k);
        if (vp.treePrimitive.testRay(rr)) expected[size_t(vp.voxelIndex)][size_t(k)] = rr.t;
      }
      vp.collapse(&rc, 0);
    }
    ip.collapse(&rc, 0);
  }

  constexpr int kThreads = 8, kCycles = 12;
  std::atomic<int> mismatches{0}, traced{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      RecordingRaycaster rc;
      StaticMeshInterfacePrimitive ip;  // one placement per thread
      ip.init(&reader, &locks, Transform(), t % 2 ? &runner : nullptr, nullptr);
      for (int c = 0; c < kCycles; ++c) {
        ip.expand(&rc, 0);
        for (int n = 0; n < ip.numVoxelPrimitives; ++n) {
          StaticMeshVoxelPrimitive &vp = ip.voxelPrimitives[(n + t) % ip.numVoxelPrimitives];
          vp.expand(&rc, 0);
          for (int k = 0; k < 4; ++k) {
            RayRecord rr = rayFor(vp.voxelIndex, k);
            const double want = expected[size_t(vp.voxelIndex)][size_t(k)];
            const int hit = vp.treePrimitive.testRay(rr);
            if ((hit != 0) != (want >= 0) || (hit && rr.t != want)) ++mismatches;
            ++traced;
          }
          if ((c + n) % 3) vp.collapse(&rc, 0);  // some stay expanded until the interface collapses
        }
        for (int n = 0; n < ip.numVoxelPrimitives; ++n)
          if (ip.voxelPrimitives[n].voxel) ip.voxelPrimitives[n].collapse(&rc, 0);
        ip.collapse(&rc, 0);
      }
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(traced.load(), kThreads * kCycles * 8 * 4);
  EXPECT_EQ(reader.getErrorText(), "");  // nothing released once too often

  // Every use count is back at zero: the next use loads the voxel again and
  // its release frees it.
  for (int i = 0; i < reader.getNumVoxels(); ++i) {
    uint64_t loaded = 0, freed = 0;
    MeshVoxel *v = reader.getVoxel(i, &loaded);
    ASSERT_NE(v, nullptr);
    EXPECT_GT(loaded, 0u) << i;
    EXPECT_EQ(v->accel, nullptr) << i;  // the tree went with the data
    reader.releaseVoxel(v, &freed);
    EXPECT_EQ(freed, loaded) << i;
  }
}
