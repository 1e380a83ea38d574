// Shading throughput of the shading core on one render thread: camera
// samples per second (samples/s) for a diffuse plane lit by a point light,
// by a sphere light with its light samples, and by the sphere light with MIS
// and brute-force GI (16 primary GI rays). Scenes and BRDFs are the shading
// fixtures of the tests. Run it on a quiet machine.
#include <benchmark/benchmark.h>

#include "../tests/fixtures/c3/c3fixture.cpp"

using namespace LmUtils;
using namespace C3Fix;

namespace {

void run(benchmark::State &state, int kind) {
  Scene scene(1);
  DiffuseBSDF diffuse(Color(0.7f), nullptr, 1);
  Material m(&diffuse);
  scene.addPlane(Vector(0, 0, 0), Vector(0, 0, 1), &m);
  PointLight point(Vector(0, 0, 2), Color(5.0f), nullptr, 1);
  SphereLight sphere(Vector(0, 0, 2.5f), 1.0f, Color(3.0f), 1);
  ShadeEngine &e = scene.engine();
  e.dmcSettings().adaptiveAmount = 0.0f;
  if (kind == 0) {
    e.addLight(&point);
  } else {
    scene.addSphere(sphere.center, sphere.radius, sphere.surface());
    sphere.subdivs = 4;
    sphere.mode = kind == 1 ? SPHERE_LIGHT_ONLY : SPHERE_MIS;
    e.addLight(&sphere);
    e.settings().giOn = kind == 2;
    e.settings().giSubdivs = 4;
    e.settings().secondaryEngine = 0;
  }
  Camera cam{Vector(0, 0, 1), Vector(0, 0, 0), Vector(0, 1, 0), 70.0f};
  LumoThreadData *td = scene.getThreadData(0);
  int64_t n = 0;
  uint32_t k = 0;
  for (auto _ : state) {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        LumoContext *rc = td->newContext();
        rc->setRay(x, y, Ray(cam.eye, cameraRay(cam, 16, 16, x + 0.5, y + 0.5)), RAYFLAG_COLOR, 0, 0, 1e18, nullptr,
                   Color(1.0f));
        dmcBeginPath(*rc, x, y, k);
        rc->traceCurrentRay();
        benchmark::DoNotOptimize(rc->traceResult.color);
        rc->releaseContext();
        ++n;
      }
    ++k;
  }
  state.counters["samples/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}

void BM_PointLight(benchmark::State &s) { run(s, 0); }
void BM_SphereLight16(benchmark::State &s) { run(s, 1); }
void BM_SphereLightMisGI16(benchmark::State &s) { run(s, 2); }

}  // namespace

BENCHMARK(BM_PointLight);
BENCHMARK(BM_SphereLight16);
BENCHMARK(BM_SphereLightMisGI16);
BENCHMARK_MAIN();
