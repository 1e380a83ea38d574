// Neighbour searches and the finishing pass of an irradiance map over a
// cloud of samples on a few walls, as a renderer's map holds them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "sdk/irrmap/irradiancemap.h"
#include "sdk/irrmap/sampleindex.h"
#include "sdk/irrmap/sampletree.h"

using namespace LmUtils;

namespace {

// n samples on the six faces of a 10-unit box, normals pointing inwards.
void fillBoxWalls(IrradianceMap &map, int n) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(0, 10);
  for (int i = 0; i < n; ++i) {
    IrradianceSample s{};
    const int face = i % 6, axis = face / 2;
    const float side = (face & 1) ? 10.0f : 0.0f;
    for (int a = 0; a < 3; ++a) s.position[a] = a == axis ? side : u(rng);
    s.normal[axis] = (face & 1) ? -1.0f : 1.0f;
    s.range = 1;
    s.minDist = 1e18f;
    map.addSample(s);
  }
}

struct BenchMap {
  DefaultIrradianceMap map;
  explicit BenchMap(int n) {
    fillBoxWalls(map, n);
    map.finishPass(1);
  }
};

// A query for 20 neighbours at (x, y) of the floor, facing up, unlimited.
NeighbourQuery floorQuery(float x, float y, std::vector<NeighbourResult> &buffer) {
  NeighbourQuery q{};
  q.position[0] = x;
  q.position[1] = y;
  q.normal[2] = 1;
  q.count = 20;
  q.normalWeight = 1;
  q.limit = 1e18f;
  q.results = buffer.data();
  return q;
}

// Searches for 20 neighbours at random points of the floor.
template <void (*Search)(SampleStore &, NeighbourQuery &, const CandidateFilter *)>
void searchFloor(benchmark::State &state) {
  BenchMap m(int(state.range(0)));
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> u(0, 10);
  std::vector<NeighbourResult> buffer(20);
  for (auto _ : state) {
    const float x = u(rng), y = u(rng);
    NeighbourQuery q = floorQuery(x, y, buffer);
    Search(m.map.store(), q, nullptr);
    benchmark::DoNotOptimize(q.resultCount);
  }
}

void BM_FindNearest(benchmark::State &state) { searchFloor<SampleTree::findNearest>(state); }
BENCHMARK(BM_FindNearest)->Arg(200000);

void BM_FindNearestByQuadrant(benchmark::State &state) { searchFloor<SampleTree::findNearestByQuadrant>(state); }
BENCHMARK(BM_FindNearestByQuadrant)->Arg(200000);

// The irradiance map's lookup: 20 neighbours at random points near a corner
// of the box (the floor and two walls), facing up, with the map's normal
// test (dot product 0.5 or more), over the tree or over its compact copy.
template <bool kIndex>
void searchCornerWithTest(benchmark::State &state) {
  BenchMap m(int(state.range(0)));
  SampleTreeIndex index;
  if (kIndex) index.build(m.map.store());
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<NeighbourResult> buffer(20);
  const NormalLevelTest test{{0, 0, 1}, 0.5f, 0, true};
  for (auto _ : state) {
    const float x = u(rng), y = u(rng);
    NeighbourQuery q = floorQuery(x, y, buffer);
    if (kIndex)
      index.findNearest(m.map.store(), q, test);
    else
      SampleTree::findNearest(m.map.store(), q, test);
    benchmark::DoNotOptimize(q.resultCount);
  }
}

void BM_FindNearestWithTest(benchmark::State &state) { searchCornerWithTest<false>(state); }
BENCHMARK(BM_FindNearestWithTest)->Arg(2000)->Arg(200000);

void BM_IndexFindNearestWithTest(benchmark::State &state) { searchCornerWithTest<true>(state); }
BENCHMARK(BM_IndexFindNearestWithTest)->Arg(2000)->Arg(200000);

// The final pass: tree, radius of every sample, tree for the estimate.
void BM_FinishPass(benchmark::State &state) {
  DefaultIrradianceMap map;
  IrradianceMapParams p;
  p.lookupMode = int(state.range(1));
  map.setParameters(p, 0);
  fillBoxWalls(map, int(state.range(0)));
  for (auto _ : state) map.finishPass(IrradianceMap::kFinalPass);
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FinishPass)->Args({100000, 3})->Args({100000, 2})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
