// Static mesh throughput through the core: a bumpy sphere of 70,144
// triangles made in code, handed to a GeomStaticMesh as list parameters and
// placed by a Node. Measured: the frame's geometry compile (mesh read,
// instance, triangles, BVH build) in triangles per second, and camera and
// random-direction rays per second through the frame's ray server, on one
// thread and on every processor.
//
//   mesh_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "benchnode.h"
#include "benchrays.h"
#include "benchsphere.h"
#include "lumo/rayserver.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;
using BenchNode::threadArgs;

namespace {

// The scene: kit, mesh, node; begin() compiles a frame.
struct Scene {
  Kit kit;
  std::unique_ptr<TestRender> render;
  int triangles = 0;

  explicit Scene(int threads) {
    for (const char *lib : {"GeomStaticMesh", "Node", "BRDFDiffuse", "MtlSingleBRDF"}) kit.load(lib);
    std::vector<Vector> vertices;
    std::vector<int> indices;
    BenchSphere::build(vertices, indices);
    auto *verts = new DefVectorListParam("vertices");
    auto *faces = new DefIntListParam("faces");
    for (const Vector &v : vertices) verts->addElement(v);
    for (int k : indices) faces->addElement(k);
    triangles = faces->count() / 3;
    LumoPluginInterface *mesh = kit.create("GeomStaticMesh", "sphere");
    kit.setParam(mesh, verts);
    kit.setParam(mesh, faces);
    BenchNode::place(kit, mesh);
    render = std::make_unique<TestRender>(kit);
    render->setThreads(threads);
  }
  RayServer *server() { return static_cast<RayServer *>(getRayServer(&render->renderer)); }
};

Scene &traceScene() {
  static Scene s(0);
  static bool begun = (s.render->begin(), true);
  (void)begun;
  return s;
}

void traceRays(benchmark::State &state, const std::vector<RayRecord> &rays) {
  Scene &s = traceScene();
  BenchNode::traceRays(state, *s.server(), rays, s.triangles);
}

void BM_CameraRays(benchmark::State &state) {
  static const std::vector<RayRecord> rays = BenchRays::cameraRays();
  traceRays(state, rays);
}

void BM_RandomRays(benchmark::State &state) {
  static const std::vector<RayRecord> rays = BenchRays::randomRays();
  traceRays(state, rays);
}

// One frame's geometry: the node's compile (mesh read, instance,
// triangles) and the BVH build, with the render's begin and end around it.
void BM_CompileAndBuild(benchmark::State &state) {
  Scene s(int(state.range(0)));
  for (auto _ : state) {
    s.render->begin();
    state.PauseTiming();
    s.render->end();
    state.ResumeTiming();
  }
  state.counters["triangles/s"] =
      benchmark::Counter(double(state.iterations()) * s.triangles, benchmark::Counter::kIsRate);
  state.counters["triangles"] = s.triangles;
}

}  // namespace

BENCHMARK(BM_CompileAndBuild)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CameraRays)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RandomRays)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
