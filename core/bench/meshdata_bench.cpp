// Filling the renderer's mesh data as the render bridge fills it from a host
// mesh: faces, vertices and normals appended one by one. The time must grow
// linearly with the face count (a million triangles in well under a second).
#include <benchmark/benchmark.h>

#include "core/meshdata.h"

using TavLumoCore::LumoMeshData;

static void BM_FillMesh(benchmark::State &state) {
  const int faces = int(state.range(0));
  // A strip: two triangles for every two vertices past the first two.
  const int vertices = faces + 2;
  for (auto _ : state) {
    LumoMeshData data;
    data.createParams(false, false, false, true);
    for (int i = 0; i < faces; ++i) data.addFace(i, i + 1, i + 2);
    for (int i = 0; i < vertices; ++i) {
      data.addVertex(LmUtils::Vector(float(i / 2), float(i % 2), 0.0f));
      data.addNormal(LmUtils::Vector(0.0f, 0.0f, 1.0f));
    }
    benchmark::DoNotOptimize(data.getNumFaces());
  }
  state.SetComplexityN(faces);
  state.SetItemsProcessed(int64_t(state.iterations()) * faces);
}
BENCHMARK(BM_FillMesh)->Arg(250000)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
