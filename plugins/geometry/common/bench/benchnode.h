// What the geometry benchmarks share around their geometry: a diffuse
// material and a node that place a geometry plug-in in the scene, the ray
// counters of a trace through a frame's ray server, and the thread counts
// of the benchmarks (one thread and every processor).
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "benchrays.h"
#include "lumo/rayserver.h"
#include "testkit/testkit.h"

namespace BenchNode {

using namespace LmUtils;

// Places `geometry` by a node "node" with a diffuse material and the
// identity transform (the kit has Node, BRDFDiffuse and MtlSingleBRDF
// loaded).
inline void place(TestKit::Kit &kit, LumoPluginInterface *geometry) {
  LumoPluginInterface *brdf = kit.create("BRDFDiffuse");
  LumoPluginInterface *mtl = kit.create("MtlSingleBRDF");
  kit.setPlugin(mtl, "brdf", brdf);
  LumoPluginInterface *node = kit.create("Node", "node");
  kit.setPlugin(node, "geometry", geometry);
  kit.setPlugin(node, "material", mtl);
  kit.setTransform(node, "transform", Transform::identity());
}

// Traces `rays` on range(0) threads every iteration: rays per second, the
// fraction that hits and the scene's triangle count.
inline void traceRays(benchmark::State &state, RayServer &rs, const std::vector<RayRecord> &rays, int triangles) {
  const int threads = int(state.range(0));
  int64_t hits = 0;
  for (auto _ : state) BenchRays::traceOn(rs, threads, rays, hits);
  const double n = double(state.iterations()) * double(rays.size());
  state.counters["rays/s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["hit fraction"] = double(hits) / n;
  state.counters["triangles"] = triangles;
}

inline void threadArgs(benchmark::internal::Benchmark *b) {
  b->Arg(1);
  const int n = int(std::thread::hardware_concurrency());
  if (n > 1) b->Arg(n);
}

}  // namespace BenchNode
