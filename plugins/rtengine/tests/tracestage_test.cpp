// The trace stage with a stand-in ray server, and one thread's whole
// pipeline (queue, refill, trace, image and a stand-in shading stage) under
// the scheduler.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "rtengine/imagestage.h"
#include "rtengine/scheduler.h"
#include "rtengine/tracestage.h"
#include "renderertestkit.h"

namespace {

using namespace LmUtils;

struct Triangle {
  Vector a, b, c;
};

// The nearest hit of a ray over a few triangles inside (tMin, tMax), by
// brute force; -1 for none.
double intersect(const std::vector<Triangle> &tris, const Vector &o, const Vector &d, double tMin, double tMax,
                 int *face) {
  double best = -1;
  for (size_t f = 0; f < tris.size(); ++f) {
    const Vector e1 = tris[f].b - tris[f].a, e2 = tris[f].c - tris[f].a;
    const Vector p = cross(d, e2);
    const float det = dot(e1, p);
    if (std::fabs(det) < 1e-12f) continue;
    const Vector s = o - tris[f].a;
    const float u = dot(s, p) / det;
    if (u < 0 || u > 1) continue;
    const Vector q = cross(s, e1);
    const float v = dot(d, q) / det;
    if (v < 0 || u + v > 1) continue;
    const double t = dot(e2, q) / det;
    if (t > tMin && t < tMax && (best < 0 || t < best)) {
      best = t;
      if (face) *face = int(f);
    }
  }
  return best;
}

// A ray server over a few triangles: fills the hit byte, the lowered far
// end and the hit face of every ray of the packet.
class BruteForceServer {
 public:
  std::vector<Triangle> triangles;
  int packets = 0;
  int lastThread = -1;
  void tracePacket(int threadIndex, RayPacket64 &p) {
    packets += 1;
    lastThread = threadIndex;
    for (int i = 0; i < p.count; ++i) {
      const int src = p.ownOrigins ? i : 0;
      const Vector o(p.orgX[src], p.orgY[src], p.orgZ[src]), d(p.dirX[i], p.dirY[i], p.dirZ[i]);
      int face = -1;
      const double t = intersect(triangles, o, d, p.rays[i].tMin, p.hitDistance[i], &face);
      p.hit[i] = t >= 0 ? 1 : 0;
      if (t >= 0) {
        p.hitDistance[i] = t;
        p.hitFaceId[i] = face;
        p.rays[i].hitFlag = 1;
      }
    }
  }
};

// Shades traced packets: a primary hit adds 1 to red and spawns a shadow
// ray towards the light; a shadow ray that reaches it adds 1 to green; a
// primary miss adds 1 to blue.
class StandInShader : public SimpleTask<PacketShaderTaskParam> {
 public:
  StandInShader(PacketRaysCacheTask<64> &c, const Vector &l) : cache(c), light(l) {}
  PacketRaysCacheTask<64> &cache;
  Vector light;
  std::vector<int> packetsPerLevel;

 protected:
  int step(int firstPass, PacketShaderTaskParam *records, int count) override {
    if (!firstPass) return 0;
    // A level whose next level holds work is processed too, with nothing.
    if (count > 0) packetsPerLevel.push_back(count * 100 + top());
    for (int k = 0; k < count; ++k) {
      RayPacket64 &p = *records[k].packet;
      for (int i = 0; i < p.count; ++i) {
        RTRay &r = p.rays[i];
        RTSampleRecord *s = r.sampleRecord;
        if (p.rayFlags[i] & 0x8) {
          if (!p.hit[i]) s->green += 1;
          continue;
        }
        if (!p.hit[i]) {
          s->blue += 1;
          continue;
        }
        s->red += 1;
        const int src = p.ownOrigins ? i : 0;
        const Vector o(p.orgX[src], p.orgY[src], p.orgZ[src]), d(p.dirX[i], p.dirY[i], p.dirZ[i]);
        const Vector hitPoint = o + d * float(p.hitDistance[i]);
        cache.spawnFlags = 0x8;
        cache.spawnDepth = 1;
        RTRay *n = cache.getRay();
        n->sampleRecord = s;
        n->rayOrigin = hitPoint;
        n->rayDir = light - hitPoint;
        n->rayFlags = 0x8;
        n->tMin = 1e-3;
        n->tMax = 1.0;
        cache.commitRay();
      }
    }
    return 0;
  }
};

class TraceStage : public ::testing::Test {
 protected:
  TraceStage() {
    server.triangles = {{Vector(-1, 5, -1), Vector(1, 5, -1), Vector(0, 5, 1)}};
  }
  PacketPool pool;
  PacketRaysQueueTask<64> queue;
  PacketRaysCacheTask<64> cache{pool, queue};
  PacketAllocator alloc{&pool};
  BruteForceServer server;
  RayServerTracer<BruteForceServer> tracer{server};
  StandInShader shader{cache, Vector(0, 0, 10)};
  DataPullerTask refill{nullptr, queue, cache};
  PacketRaysTraceTask trace{nullptr, &tracer, 3, &shader, &queue, &refill};
};

TEST_F(TraceStage, TracesTheQueueThenTheFlushedCache) {
  std::vector<RayPacket64 *> order;
  for (int k = 0; k < 3; ++k) {
    PacketHandle p = acquirePacket(alloc);
    p->count = 2;
    for (int i = 0; i < 2; ++i) {
      p->orgX[i] = p->orgY[i] = p->orgZ[i] = 0;
      p->dirX[i] = 0, p->dirY[i] = 1, p->dirZ[i] = float(i) * 2;  // the second ray misses
      p->hitDistance[i] = 1e18;
      p->rays[i].tMin = 0;
    }
    order.push_back(p.get());
    queue.push(p);
  }
  cache.spawnFlags = 0x10;
  cache.spawnDepth = 2;
  RTRay *r = cache.getRay();
  r->rayOrigin = Vector(0, 0, 0);
  r->rayDir = Vector(0, 1, 0);
  r->tMax = 1e18;
  cache.commitRay();
  order.push_back(cache.bins[0].get());

  EXPECT_FALSE(trace.isIdle());
  trace.pushLevel();
  shader.pushLevel();
  trace.process(1);
  EXPECT_EQ(server.packets, 4);
  EXPECT_EQ(server.lastThread, 3);
  EXPECT_TRUE(queue.empty());
  EXPECT_TRUE(cache.isIdle());
  ASSERT_EQ(shader.nextLevel().pending, 4);
  for (int k = 0; k < 4; ++k) {
    RayPacket64 *p = shader.nextLevel().records[k].packet.get();
    EXPECT_EQ(p, order[size_t(k)]) << k;
    EXPECT_EQ(p->traceThread, 3);
    EXPECT_EQ(p->hit[0], 1);
    EXPECT_NEAR(p->hitDistance[0], 5.0, 1e-5);
  }
  EXPECT_EQ(order[0]->hit[1], 0);
  EXPECT_TRUE(trace.isIdle());

  // Nothing queued and nothing in the bins: nothing traced, nothing handed on.
  trace.process(1);
  EXPECT_EQ(server.packets, 4);
  EXPECT_EQ(shader.nextLevel().pending, 4);
}

// A ray server whose trace takes the packet by pointer fits as well.
struct PointerServer {
  int calls = 0;
  void tracePacket(int, RayPacket64 *p) { calls += p->count; }
};

TEST(RayServerTracer, TakesAServerWithAPointerTrace) {
  PointerServer s;
  RayServerTracer<PointerServer> tracer(s);
  RayPacket64 p;
  p.count = 3;
  static_cast<PacketTracer &>(tracer).tracePacket(0, p);
  EXPECT_EQ(s.calls, 3);
}

class NoRenderer : public renderertestkit::NullRenderer {
 public:
  int setRenderData(uint64_t, int, int64_t count, int32_t, const void *data, int64_t size) override {
    results = decodeResults(data, size_t(size), count);
    return 0;
  }
  std::vector<SampleResult> results;
};

TEST(Pipeline, ABlockThroughEveryStageMatchesSingleRays) {
  constexpr int kW = 4, kH = 4, kSpp = 8;
  std::vector<PixelPoint> order;
  ASSERT_TRUE(makePixelOrder(kW, kH, order, nullptr));
  PrimaryRayGenerator image;
  ASSERT_TRUE(image.setImage(kW, kH, order, nullptr));
  PacketPinholeCamera camera;
  camera.setup(kW, kH, 0.9f, Vector(0, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1));
  image.setCamera(&camera, 0.9f);
  NoRenderer renderer;

  // A triangle over part of the view, lit from above, with a smaller
  // occluder between part of it and the light.
  BruteForceServer server;
  server.triangles = {{Vector(-2, 4, -2), Vector(2, 4, -2), Vector(0, 4, 1.5f)},
                      {Vector(-1, 3.5f, 2), Vector(0.5f, 3.5f, 2), Vector(-0.3f, 5, 2)}};
  const Vector light(0, 4, 6);
  RayServerTracer<BruteForceServer> tracer(server);

  // The stages in the render thread's order (no environment stage here).
  TaskScheduler scheduler;
  PacketPool pool;
  PacketRaysQueueTask<64> queue;
  scheduler.addTask(&queue);
  PacketRaysCacheTask<64> cache(pool, queue);
  DataPullerTask refill(&scheduler, queue, cache);
  StandInShader shader(cache, light);
  PacketRaysTraceTask trace(&scheduler, &tracer, 0, &shader, &queue, &refill);
  PacketImageTask imageStage(&scheduler, &image, &queue, 0, pool, &renderer, 0, 1);
  scheduler.addTask(&shader);
  ASSERT_EQ(scheduler.taskCount(), 5);

  PacketImageTaskParams h;
  h.sampleCount = kW * kH * kSpp;  // two packets
  h.samplesPerPass = kSpp;
  imageStage.appendNext(h);
  std::atomic<int> abortWord{0};
  EXPECT_EQ(scheduler.run(&abortWord, 0), 0);

  // Each packet of primary rays was shaded (at level 3) just before its
  // shadow rays (level 5), before the next primary packet.
  EXPECT_EQ(shader.packetsPerLevel, std::vector<int>({103, 105, 103, 105}));
  ASSERT_EQ(renderer.results.size(), size_t(kW * kH));
  for (int g = 0; g < kW * kH; ++g) {
    float red = 0, green = 0, blue = 0;
    for (int k = 0; k < kSpp; ++k) {
      const RTSampleRecord &s = imageStage.samples()[g * kSpp + k];
      Vector o, d;
      camera.generateRay(s.x, s.y, 0, 0, o, d, nullptr);
      const double t = intersect(server.triangles, o, d, 0, 1e18, nullptr);
      if (t < 0) {
        blue += 1;
        continue;
      }
      red += 1;
      const Vector p = o + d * float(t);
      if (intersect(server.triangles, p, light - p, 1e-3, 1.0, nullptr) < 0) green += 1;
    }
    const SampleResult &r = renderer.results[size_t(g)];
    EXPECT_EQ(r.x, uint16_t(imageStage.samples()[g * kSpp].x));
    EXPECT_FLOAT_EQ(r.r, red / kSpp) << g;
    EXPECT_FLOAT_EQ(r.g, green / kSpp) << g;
    EXPECT_FLOAT_EQ(r.b, blue / kSpp) << g;
  }
  // The scene gives every kind of sample somewhere.
  float red = 0, green = 0, blue = 0;
  for (const SampleResult &r : renderer.results) red += r.r, green += r.g, blue += r.b;
  EXPECT_GT(blue, 0);
  EXPECT_GT(green, 0);
  EXPECT_LT(green, red);
  EXPECT_TRUE(queue.empty());
  EXPECT_TRUE(cache.isIdle());
}

}  // namespace
