// Ray server throughput: the BVH build over a mesh of about a million
// triangles made in code (a bumpy sphere, 1024 x 512 quads), and rays per
// second for camera rays and for random-direction rays from inside the
// mesh's box, on one thread and on every processor.
//
//   rayserver_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "benchrays.h"
#include "lumo/rayserver.h"
#include "lumo/threads.h"
#include "sdk/sysinfo.h"

using namespace LmUtils;

namespace {

constexpr int kU = 1024, kV = 512;  // 2 x 1024 x 512 = 1,048,576 triangles

// Spherical coordinates with z as the axis: i runs round it, j from pole to pole, and the bumps
// keep the radius within 0.95 to 1.05. Column kU lands on column 0 up to rounding, which closes
// the seam. Rows 0 and kV each shrink to practically a point, so one triangle of every quad
// touching a pole has almost no area.
Vector spherePoint(int i, int j) {
  double u = 2 * M_PI * i / kU, v = M_PI * j / kV;
  double r = 1.0 + 0.05 * std::sin(12 * u) * std::sin(9 * v);
  return Vector(float(r * std::sin(v) * std::cos(u)), float(r * std::sin(v) * std::sin(u)), float(r * std::cos(v)));
}

struct Mesh {
  std::vector<Vector> tris;  // 3 corners each
  Mesh() {
    // Six corners per quad, 3,145,728 in all, reserved at once so that the vector never regrows.
    tris.reserve(size_t(kU) * kV * 6);
    for (int j = 0; j < kV; ++j)
      for (int i = 0; i < kU; ++i) {
        Vector a = spherePoint(i, j), b = spherePoint(i + 1, j), c = spherePoint(i + 1, j + 1),
               d = spherePoint(i, j + 1);
        // Both triangles share the diagonal a-c and keep the same winding.
        tris.insert(tris.end(), {a, b, c, a, c, d});
      }
  }
  int count() const { return int(tris.size() / 3); }
};

const Mesh &mesh() {
  static Mesh m;
  return m;
}

struct Owner : GeometryGenerator {};

// Runs between beginFrame() and build(). Triangle k gets id first + k from one reserved block.
void addMesh(RayServer &rs, Owner &owner) {
  const Mesh &m = mesh();
  int first = rs.reserveIds(m.count());
  for (int k = 0; k < m.count(); ++k)
    rs.addStaticTriangle(&owner, first + k, m.tris[size_t(k) * 3], m.tris[size_t(k) * 3 + 1],
                         m.tris[size_t(k) * 3 + 2]);
}

struct Scene {
  // Declared before rs, so it is destroyed after the server that holds a pointer to it.
  ThreadManager runner;
  RayServer rs;
  Owner owner;
  Scene() : runner(0) {
    rs.setThreadManager(&runner);
    rs.beginFrame();
    addMesh(rs, owner);
    rs.build(0);
  }
};

Scene &scene() {
  static Scene s;
  return s;
}

void runRays(benchmark::State &state, const std::vector<RayRecord> &rays) {
  // Builds the shared scene before the loop; otherwise the first timed iteration would include the
  // BVH build.
  scene();
  int threads = int(state.range(0));
  int64_t hits = 0;
  for (auto _ : state) BenchRays::traceOn(scene().rs, threads, rays, hits);
  state.SetItemsProcessed(state.iterations() * int64_t(rays.size()));
  state.counters["rays/s"] = benchmark::Counter(double(state.iterations()) * double(rays.size()),
                                                benchmark::Counter::kIsRate);
  state.counters["hit fraction"] = double(hits) / (double(state.iterations()) * double(rays.size()));
  state.counters["triangles"] = mesh().count();
}

void BM_PrimaryRays(benchmark::State &state) {
  // Static because the library calls this function repeatedly, for each thread count and while it
  // settles the iteration count.
  static const std::vector<RayRecord> rays = BenchRays::cameraRays();
  runRays(state, rays);
}

void BM_RandomRays(benchmark::State &state) {
  static const std::vector<RayRecord> rays = BenchRays::randomRays();
  runRays(state, rays);
}

void BM_Build(benchmark::State &state) {
  ThreadManager runner(0);
  RayServer rs;
  rs.setThreadManager(&runner);
  Owner owner;
  int threads = int(state.range(0));
  for (auto _ : state) {
    // Refilling the server with a million triangles stays off the clock; only build() is timed.
    state.PauseTiming();
    rs.beginFrame();
    addMesh(rs, owner);
    state.ResumeTiming();
    rs.build(threads);
  }
  state.counters["triangles"] = mesh().count();
  state.counters["nodes"] = double(rs.getStats().numBvhNodes);
}

void threadArgs(benchmark::internal::Benchmark *b) {
  b->Arg(1);
  // The processors this process may run on (taskset, CPU sets), not the machine's.
  const int n = LmUtils::getNumProcessors();
  // With a single processor this would only repeat the run above.
  if (n > 1) b->Arg(n);
}

}  // namespace

// Wall time, because the default CPU time covers the calling thread alone and would miss work done
// on other threads.
BENCHMARK(BM_Build)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrimaryRays)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RandomRays)->Apply(threadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
