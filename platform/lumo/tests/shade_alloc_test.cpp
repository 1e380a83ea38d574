// The shading path allocates nothing once the context pools and sampler
// pools are warm: a lit layered scene with GI, both light roads, shadows,
// transparency and a mirror traced twice on one thread; the second pass
// counts every operator new of the program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "c3fixture.h"

namespace {
std::atomic<long> gNews{0};
}

// The replacements below pair malloc with free; the compiler cannot see
// that every new of the program is one of them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(std::size_t n) {
  gNews.fetch_add(1, std::memory_order_relaxed);
  if (void *p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t n) {
  gNews.fetch_add(1, std::memory_order_relaxed);
  if (void *p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

using namespace LmUtils;
using namespace C3Fix;

TEST(ShadingPath, WarmShadingAllocatesNothing) {
  Scene scene(1);
  BgMap bg;
  for (auto &s : bg.slots) s.color = Color(0.3f);
  EmitBSDF emit(Color(0.1f), Color(1.0f), nullptr, 1);
  DiffuseBSDF diffuse(Color(0.6f), nullptr, 1);
  MirrorBSDF mirror(Color(0.5f), nullptr, 1);
  LayeredFixBSDF layered(nullptr, 1);
  layered.addLayer(&emit, Color(0.0f));
  layered.addLayer(&mirror, Color(0.5f));
  layered.addLayer(&diffuse, Color(0.0f));
  layered.transparency = Color(0.2f);
  Material m(&layered), floor(&diffuse);
  scene.addPlane(Vector(0, 0, 0), Vector(0, 0, 1), &floor);
  scene.addRect(Vector(0, 0.5f, 0.6f), Vector(0.5f, 0, 0), Vector(0, 0.3f, 0.3f), &m);
  SphereLight sphere(Vector(0.5f, 0.5f, 2.0f), 0.3f, Color(5.0f), 1);
  sphere.subdivs = 2;
  scene.addSphere(sphere.center, sphere.radius, sphere.surface());
  PointLight point(Vector(-1, 0, 2), Color(3.0f), nullptr, 1);
  ShadeEngine &e = scene.engine();
  e.setBgMap(&bg);
  e.addLight(&sphere);
  e.addLight(&point);
  e.settings().giOn = 1;
  e.settings().giSubdivs = 2;
  e.settings().giDepth = 2;
  Camera cam{Vector(0, -2, 1.5f), Vector(0, 0.3f, 0.3f)};
  LumoThreadData *td = scene.getThreadData(0);
  auto pass = [&]() {
    double sum = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        LumoContext *rc = td->newContext();
        rc->setRay(x, y, Ray(cam.eye, cameraRay(cam, 8, 8, x + 0.5, y + 0.5)), RAYFLAG_COLOR, 0, 0, 1e18, nullptr,
                   Color(1.0f));
        dmcBeginPath(*rc, x, y, 0);
        rc->traceCurrentRay();
        sum += rc->traceResult.color.intensity();
        rc->releaseContext();
      }
    return sum;
  };
  for (int road : {LIGHT_ROAD_AUTO, LIGHT_ROAD_SAMPLER}) {
    e.lightRoad = road;
    e.lightSamplerBudget = 4;
    long cold = gNews.load();
    double warm = pass();
    if (road == LIGHT_ROAD_AUTO) {
      EXPECT_GT(gNews.load() - cold, 0);  // the pools fill on the first pass
    }
    long before = gNews.load();
    double again = pass();
    long allocations = gNews.load() - before;
    EXPECT_EQ(allocations, 0) << "road " << road;
    EXPECT_GT(warm, 0.0);
    EXPECT_EQ(warm, again);  // deterministic
  }
}
