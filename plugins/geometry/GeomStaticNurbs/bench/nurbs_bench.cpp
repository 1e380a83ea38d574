// The first frame of 64 NURBS surfaces through the core: 8 x 8 copies of
// the bump patch of tests/bumppatch.h (each its own GeomStaticNURBS placed
// by its own node, on-demand leaves), one point light, a 256 x 256 image
// with one sample at every pixel's centre. One iteration is a whole render
// from the sequence begin (the compile makes the leaves anew, so every
// leaf the camera sees is expanded within the frame), on one thread and on
// eight, at the registered defaults and at the smooth setting of the
// plug-in's parameter table.
//
// The leaves of one such surface (smooth setting, seen whole from the
// camera of the frame) expanded straight into raycasters of the
// benchmark's own, which take no lock: every leaf once per iteration,
// shared out over one thread or eight (what the plug-in does, without the
// core's expansion bookkeeping).
//
//   nurbs_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "bumppatch.h"
#include "lumo/rayserver.h"
#include "nurbstest.h"
#include "sdk/defparams.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

struct Scene {
  Kit kit;
  std::unique_ptr<TestRender> render;

  Scene(int threads, int depth, float flatness) {
    for (const char *lib : {"GeomStaticNurbs", "Node", "BRDFDiffuse", "MtlSingleBRDF"}) kit.load(lib);
    kit.loadTestPlugins();
    LumoPluginInterface *brdf = kit.create("BRDFDiffuse");
    kit.setColor(brdf, "color", Color(0.8f));
    LumoPluginInterface *mtl = kit.create("MtlSingleBRDF");
    kit.setPlugin(mtl, "brdf", brdf);
    const NurbsSurfaceInput patch = BumpPatch::input();
    for (int k = 0; k < 64; ++k) {
      LumoPluginInterface *s = NurbsTest::kitSurface(kit, patch);
      if (depth >= 0) kit.setInt(s, "maxSubdivDepth", depth);
      if (flatness > 0) kit.setFloat(s, "flatnessCoef", flatness);
      LumoPluginInterface *node = kit.create("Node");
      kit.setPlugin(node, "geometry", s);
      kit.setPlugin(node, "material", mtl);
      kit.setTransform(node, "transform",
                       Transform(Matrix::identity(), Vector(2.2f * float(k % 8 - 3.5), 2.2f * float(k / 8 - 3.5), 0)));
    }
    LumoPluginInterface *light = kit.create("TestPointLight");
    kit.setVector(light, "position", Vector(2.0f, -3.0f, 12.0f));
    kit.setFloat(light, "intensity", 150.0f);
    render = std::make_unique<TestRender>(kit);
    render->setThreads(threads);
    render->setEnvironment(Color(0.0f));
    render->setCentreSampling();
    render->lookAt(Vector(0, -13, 15), Vector(0, 0, 0), Vector(0, 0, 1), 60.0f);
  }
};

// range(0): threads; range(1): 0 for the registered defaults, 1 for the
// smooth setting (flatness 0.1, depth 16).
void BM_FirstFrame(benchmark::State &state) {
  const bool smooth = state.range(1) != 0;
  Scene s(int(state.range(0)), smooth ? 16 : -1, smooth ? 0.1f : 0.0f);
  int64_t expansions = 0;
  for (auto _ : state) {
    s.render->render(256, 256);
    state.PauseTiming();
    if (RayServer *rs = s.render->renderer.getRayServer()) expansions = rs->getStats().numExpansions;
    state.ResumeTiming();
  }
  state.counters["leaves expanded"] = double(expansions);
}

// A raycaster that keeps nothing: ids from an atomic counter.
class NullRaycaster : public DynamicRaycaster<StaticBox> {
 public:
  void primitiveCollapsing(int, DynamicPrimitive<StaticBox> *) override {}
  void insertPrimitive(int, DynamicPrimitive<StaticBox> *prim, GeometryGenerator *owner, int id) override {
    prim->owner = owner;
    prim->id = id;
  }
  void removePrimitive(int, DynamicPrimitive<StaticBox> *) override {}
  int reserveIds(int n) override { return next.fetch_add(n > 0 ? n : 0); }
  int newId() override { return next.fetch_add(1); }
  std::atomic<int> next{1};
};

void BM_ExpandLeaves(benchmark::State &state) {
  const int threads = int(state.range(0));
  NurbsTest::Types types;
  NurbsTest::Scene scene(types);
  GeomStaticNURBS *s = scene.surfaceOf(BumpPatch::input());
  scene.value(s, "maxSubdivDepth", 16);
  scene.value(s, "flatnessCoef", 0.1);
  NurbsTest::StubRenderer r(threads);
  r.fd.camTransform = Transform(Matrix::identity(), Vector(0, -2.7f, 2.3f));
  r.fd.fov = 0.77f;
  r.fd.imgWidth = 256;
  s->renderBegin(&r);
  auto *inst = static_cast<StaticNurbsInstance *>(s->newInstance(nullptr, nullptr, 1, nullptr, nullptr,
                                                                 Transform::identity()));
  NurbsTest::compileInto(r, inst);
  std::vector<NullRaycaster> casters(static_cast<size_t>(threads));
  int64_t triangles = 0;
  for (auto _ : state) {
    std::atomic<size_t> next{0};
    std::atomic<int64_t> made{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        for (size_t k; (k = next.fetch_add(1)) < inst->leaves.size();) {
          StaticNurbsPartitionPrimitive *leaf = inst->leaves[k];
          made += leaf->expand(&casters[size_t(t)], t) / 52;
          leaf->collapse(&casters[size_t(t)], t);
        }
      });
    for (std::thread &th : pool) th.join();
    triangles = made.load();
  }
  state.counters["leaves"] = double(inst->leaves.size());
  state.counters["triangles"] = double(triangles);
  state.counters["triangles/s"] =
      benchmark::Counter(double(state.iterations()) * double(triangles), benchmark::Counter::kIsRate);
  s->deleteInstance(inst);
}

}  // namespace

BENCHMARK(BM_ExpandLeaves)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstFrame)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
