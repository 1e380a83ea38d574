// Renders through the engine's whole pipeline (image, queue, refill, trace
// and shading stages under the scheduler, no window) with the real diffuse
// BRDF, material and omni light, in two forms:
// - on meshes of the real geometry libraries (GeomStaticMesh placed by
//   Node), compiled by the core into the engine's ray server (RTRayserver)
//   and traced through it, as the engine renders;
// - on the plug-in test kit's analytic shapes, traced by a stand-in for the
//   engine's ray server that asks the core's ray server for each ray's
//   closest hit (the kit's shapes are no triangles, so the engine's ray
//   server never sees them).
//
// References: the white furnace (radiance 1), the direct light of a point
// light on a plane (computed here, and the core's own single-ray traces at
// the engine's sample positions), the closed sphere around a point light,
// whose bounces add the same light times the albedo each (so the means of
// two bounce limits are related exactly), and the core's own render of a
// small room.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lumo/context.h"
#include "lumo/shade.h"
#include "rtengine/imagestage.h"
#include "rtengine/packetqueue.h"
#include "rtengine/primaryrays.h"
#include "rtengine/rtrayserver.h"
#include "rtengine/scheduler.h"
#include "rtengine/shadestage.h"
#include "rtengine/tracestage.h"
#include "sdk/pinholecamera.h"
#include "sdk/workblock.h"
#include "testkit/testkit.h"
#include "enginescenes.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The hit object as a surface whose material is reached through its BSDF
// interface: shading forwards to the kit geometry's own shadeable, the BSDF
// is the material's. (The kit's shade data answer no BSDF interface, so
// without this the engine would shade every hit directly.)
class BSDFSurface : public Shadeable, public BSDFInterface {
 public:
  BSDFSurface(Shadeable *s, BSDFInterface *b) : inner(s), bsdf(b) {}
  void shade(LumoContext &rc) override { inner->shade(rc); }
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_BSDF)) return static_cast<BSDFInterface *>(this);
    return nullptr;
  }
  PluginBase *getPlugin() override { return static_cast<Shadeable *>(this); }
  BSDFSampler *newBSDF(LumoContext &rc, int flags) override { return bsdf->newBSDF(rc, flags); }
  void deleteBSDF(LumoContext &rc, BSDFSampler *s) override { bsdf->deleteBSDF(rc, s); }
  Shadeable *inner;
  BSDFInterface *bsdf;
};

// Each ray's closest hit from the core's ray server, recorded in the packet
// and its context as the engine's ray server records them; with a material,
// every hit object answers that material's BSDF.
class CoreTracer final : public PacketTracer {
 public:
  CoreTracer(LumoCore &c, BSDFInterface *m) : core(c), material(m) {}
  void tracePacket(int, RayPacket64 &p) override {
    for (int i = 0; i < p.count; ++i) {
      RTRay &r = p.rays[i];
      IntersectionData is;
      const int hit = core.findIntersection(r, &is);
      if (hit && material && is.shadeable) is.shadeable = surfaceOf(is.shadeable);
      p.hit[i] = hit ? 1 : 0;
      r.hitFlag = hit ? 1 : 0;
      p.hitDistance[i] = hit ? is.distance : r.tMax;
      r.setRayResult(hit ? HITKIND_SURFACE : HITKIND_NONE, hit ? &is : nullptr, 0);
    }
    ++packets;
  }
  Shadeable *surfaceOf(Shadeable *s) {
    for (const std::unique_ptr<BSDFSurface> &w : surfaces)
      if (w->inner == s) return w.get();
    surfaces.push_back(std::make_unique<BSDFSurface>(s, material));
    return surfaces.back().get();
  }
  LumoCore &core;
  BSDFInterface *material;
  std::vector<std::unique_ptr<BSDFSurface>> surfaces;
  int packets = 0;
};

struct EngineImage {
  int width = 0, height = 0, spp = 0;
  std::vector<RTSampleRecord> samples;
  // Mean green of a pixel block (inclusive) and the standard error of that
  // mean from the samples' spread.
  void blockMean(int x0, int y0, int x1, int y1, double &mean, double &error) const {
    double s = 0, s2 = 0;
    int n = 0;
    for (const RTSampleRecord &r : samples) {
      const int x = int(r.x), y = int(r.y);
      if (x < x0 || x > x1 || y < y0 || y > y1) continue;
      s += r.green;
      s2 += double(r.green) * r.green;
      ++n;
    }
    mean = n ? s / n : 0;
    error = n > 1 ? std::sqrt(std::max(0.0, s2 / n - mean * mean) / (n - 1)) : 0;
  }
  double mean() const {
    double m, e;
    blockMean(0, 0, width - 1, height - 1, m, e);
    return m;
  }
};

// Renders one block of width x height pixels with spp samples each through
// the pipeline traced by `tracer`, with the render's lights, on render
// thread 0 of a render that TestRender::begin has started.
EngineImage renderBlock(TestRender &r, PacketTracer &tracer, int width, int height, int spp, int maxBounces, int gi,
                        const Vector &eye, const Vector &target, float fovRadians) {
  EngineImage out;
  out.width = width, out.height = height, out.spp = spp;
  std::vector<PixelPoint> order;
  EXPECT_TRUE(makePixelOrder(width, height, order, nullptr));
  PrimaryRayGenerator image;
  EXPECT_TRUE(image.setImage(width, height, order, nullptr));
  PacketPinholeCamera camera;
  camera.setup(width, height, fovRadians, eye, target, Vector(0, 0, 1));
  image.setCamera(&camera, fovRadians);
  ShadeEngine *engine = getShadeEngine(&r.renderer);
  std::vector<LightInterface *> lights = engine ? engine->getLights() : std::vector<LightInterface *>();

  // The stages in the render thread's order.
  TaskScheduler scheduler;
  EnvironmentTask environment(&scheduler);
  PacketPool pool;
  PacketRaysQueueTask<64> queue;
  scheduler.addTask(&queue);
  PacketRaysCacheTask<64> cache(pool, queue);
  DataPullerTask refill(&scheduler, queue, cache);
  PacketShaderTask shader(nullptr, &cache, &lights, &r.renderer);
  PacketRaysTraceTask trace(&scheduler, &tracer, 0, &shader, &queue, &refill);
  PacketImageTask imageStage(&scheduler, &image, &queue, 0, pool, &r.renderer, 0, 1);
  scheduler.addTask(&shader);

  PacketImageTaskParams h;
  h.sampleCount = int64_t(width) * height * spp;
  h.samplesPerPass = spp;
  h.maxBounces = maxBounces;
  h.giEnabled = gi;
  imageStage.appendNext(h);
  std::atomic<int> abortWord{0};
  EXPECT_EQ(scheduler.run(&abortWord, 0), 0);
  EXPECT_TRUE(queue.empty());
  EXPECT_TRUE(cache.isIdle());
  out.samples.assign(imageStage.samples(), imageStage.samples() + h.sampleCount);
  return out;
}

// The same through the stand-in tracer on the kit's shapes, every hit object
// answering the material's BSDF.
EngineImage renderEngine(TestRender &r, LumoPluginInterface *material, int width, int height, int spp, int maxBounces,
                         int gi, const Vector &eye, const Vector &target, float fovRadians) {
  Plugin *m = Kit::pluginOf(material);
  CoreTracer tracer(r.renderer, m ? static_cast<BSDFInterface *>(m->getInterface(EXT_BSDF)) : nullptr);
  return renderBlock(r, tracer, width, height, spp, maxBounces, gi, eye, target, fovRadians);
}

LumoPluginInterface *diffuseMaterial(Kit &kit, const Color &albedo) {
  LumoPluginInterface *b = kit.create("BRDFDiffuse");
  kit.setColor(b, "color", albedo);
  LumoPluginInterface *m = kit.create("MtlSingleBRDF");
  kit.setPlugin(m, "brdf", b);
  return m;
}

// The host's kind of material: a double-sided layered material of one
// diffuse layer.
LumoPluginInterface *layeredMaterial(Kit &kit, const Color &albedo) {
  LumoPluginInterface *b = kit.create("BRDFDiffuse");
  kit.setColor(b, "color", albedo);
  LumoPluginInterface *m = kit.create("MtlLayeredBRDF");
  kit.setPluginList(m, "brdfs", {b});
  return m;
}

LumoPluginInterface *omni(Kit &kit, const Vector &at, float intensity) {
  LumoPluginInterface *l = kit.create("LightOmni");
  kit.setTransform(l, "transform", Transform(Matrix(), at));
  kit.setFloat(l, "decay", 2.0f);
  kit.setFloat(l, "intensity", intensity);
  return l;
}

class EngineShading : public ::testing::Test {
 protected:
  void SetUp() override {
    buildSamplingTables();
    for (const char *lib : {"BRDFDiffuse", "MtlSingleBRDF", "MtlLayeredBRDF", "LightOmni"})
      ASSERT_TRUE(kit.load(lib)) << lib;
    ASSERT_TRUE(kit.loadTestPlugins());
  }
  // A diffuse sphere of radius 2 about the origin, seen from inside; its
  // material, whose BRDF is the diffuse one or `wrapper` (a BRDF with a
  // "brdf" parameter) over it.
  LumoPluginInterface *closedSphere(float rho, LumoPluginInterface *wrapper = nullptr) {
    LumoPluginInterface *s = kit.create("TestSphere");
    kit.setVector(s, "center", Vector(0, 0, 0));
    kit.setFloat(s, "radius", 2.0f);
    LumoPluginInterface *b = kit.create("BRDFDiffuse");
    kit.setColor(b, "color", Color(rho));
    if (wrapper) kit.setPlugin(wrapper, "brdf", b);
    LumoPluginInterface *mtl = kit.create("MtlSingleBRDF");
    kit.setPlugin(mtl, "brdf", wrapper ? wrapper : b);
    kit.setPlugin(s, "material", mtl);
    return mtl;
  }
  Kit kit;
};

// A white diffuse sphere in a white environment: every path ends in the
// environment with weight 1.
TEST_F(EngineShading, WhiteFurnace) {
  LumoPluginInterface *s = kit.create("TestSphere");
  kit.setVector(s, "center", Vector(0, 0, 0));
  kit.setFloat(s, "radius", 1.0f);
  LumoPluginInterface *white = diffuseMaterial(kit, Color(1.0f));
  kit.setPlugin(s, "material", white);
  TestRender r(kit);
  r.setEnvironment(Color(1.0f));
  ASSERT_EQ(r.begin(16, 16), 1);
  const EngineImage img = renderEngine(r, white, 16, 16, 4, 4, 1, Vector(0, -4, 0), Vector(0, 0, 0), 0.6f);
  int onSphere = 0;
  for (const RTSampleRecord &s : img.samples) {
    EXPECT_NEAR(s.red, 1.0f, 1e-3f);
    EXPECT_NEAR(s.green, 1.0f, 1e-3f);
    EXPECT_NEAR(s.blue, 1.0f, 1e-3f);
    Vector o, d;
    PacketPinholeCamera cam;
    cam.setup(16, 16, 0.6f, Vector(0, -4, 0), Vector(0, 0, 0), Vector(0, 0, 1));
    cam.generateRay(s.x, s.y, 0, 0, o, d, nullptr);
    // Rays that meet the sphere (distance of the line from the centre < 1).
    const Vector c = Vector(0, 0, 0) - o;
    const float along = dot(c, d) / dot(d, d);
    if ((c - d * along).length() < 0.99f) ++onSphere;
  }
  EXPECT_GT(onSphere, int(img.samples.size()) / 4);
  r.end();
}

// A Lambertian plane under a point light, no GI: each sample against the
// core's own trace of the same camera ray (rho E / pi by the core's
// conventions), pixel by pixel within 1 %.
TEST_F(EngineShading, LambertianPlaneUnderAPointLight) {
  LumoPluginInterface *p = kit.create("TestPlane");
  kit.setVector(p, "point", Vector(0, 0, 0));
  kit.setVector(p, "normal", Vector(0, 0, 1));
  LumoPluginInterface *mtl = diffuseMaterial(kit, Color(0.7f, 0.5f, 0.3f));
  kit.setPlugin(p, "material", mtl);
  omni(kit, Vector(0.3f, 0.2f, 2.0f), 3.0f);
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  ASSERT_EQ(r.begin(12, 12), 1);
  const Vector eye(0, -3, 3), target(0, 0, 0);
  const EngineImage img = renderEngine(r, mtl, 12, 12, 2, 4, 0, eye, target, 0.8f);
  PacketPinholeCamera cam;
  cam.setup(12, 12, 0.8f, eye, target, Vector(0, 0, 1));
  double maxRel = 0;
  for (const RTSampleRecord &s : img.samples) {
    Vector o, d;
    cam.generateRay(s.x, s.y, 0, 0, o, d, nullptr);
    const ShadeResult ref = r.trace(o, d);
    ASSERT_GT(ref.color.g, 0.0f);
    maxRel = std::max(maxRel, std::fabs(double(s.red) / ref.color.r - 1.0));
    maxRel = std::max(maxRel, std::fabs(double(s.green) / ref.color.g - 1.0));
    maxRel = std::max(maxRel, std::fabs(double(s.blue) / ref.color.b - 1.0));
  }
  EXPECT_LT(maxRel, 0.01);
  r.end();
}

// Inside a closed diffuse sphere of albedo rho with a point light at its
// centre, the direct light L1 is the same everywhere and so is the radiance
// after each bounce: with bounce limit m the image is L1 (1 + rho + ... +
// rho^m). The roulette must keep that: the means of limits 1, 2 and 4 keep
// these ratios; GI off leaves L1 alone. Every context the core lends while
// the engine shades goes back, and every BSDF sampler (counted by the kit's
// counting BRDF).
TEST_F(EngineShading, BouncesAddTheirLightOnly) {
  const float rho = 0.5f;
  LumoPluginInterface *counting = kit.create("TestCountingBRDF");
  LumoPluginInterface *mtl = closedSphere(rho, counting);
  auto *counter = static_cast<TestCounterInterface *>(Kit::pluginOf(counting)->getInterface(EXT_TEST_COUNTER));
  ASSERT_NE(counter, nullptr);
  omni(kit, Vector(0, 0, 0), 4.0f);
  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  ASSERT_EQ(r.begin(8, 8), 1);
  const Vector eye(0, -0.5f, 0), target(0, 1, 0);
  auto mean = [&](int bounces, int gi) {
    const EngineImage img = renderEngine(r, mtl, 8, 8, 32, bounces, gi, eye, target, 1.2f);
    return img.mean();
  };
  const double direct = mean(1, 0);
  ASSERT_GT(direct, 0.0);
  const double one = mean(1, 1), two = mean(2, 1), four = mean(4, 1);
  EXPECT_NEAR(one / direct, 1.0 + rho, 0.02);
  EXPECT_NEAR(two / direct, 1.0 + rho + rho * rho, 0.03);
  EXPECT_NEAR(four / direct, (1.0 - std::pow(rho, 5.0)) / (1.0 - rho), 0.04);
  LumoThreadData *td = r.renderer.getThreadData(0);
  ASSERT_NE(td, nullptr);
  EXPECT_EQ(td->getNumLent(), 0);
  EXPECT_GT(counter->taken(), 0);
  EXPECT_EQ(counter->returned(), counter->taken());
  EXPECT_EQ(counter->strayReturns(), 0);
  r.end();
  EXPECT_EQ(counter->outAtFrameEnd(), 0);
}

// What a bounce counts against the core: in the same closed sphere the
// engine's bounce limit n takes n diffuse bounces after the camera hit, the
// core's primary bounce and n - 1 secondary ones (dmcgi.depth n - 1): both
// show L1 (1 + rho + ... + rho^n), the core's dmcgi.depth n one term more.
// (The core's GI rays all meet walls of the same light, so its images are
// exact.)
TEST_F(EngineShading, BounceLimitsCountAsTheCoresPrimaryAndSecondaryBounces) {
  const float rho = 0.5f;
  const int n = 3;
  LumoPluginInterface *mtl = closedSphere(rho);
  omni(kit, Vector(0, 0, 0), 4.0f);
  const Vector eye(0, -0.5f, 0), target(0, 1, 0);
  auto series = [rho](int terms) { return (1.0 - std::pow(double(rho), terms + 1)) / (1.0 - rho); };

  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  ASSERT_EQ(r.begin(8, 8), 1);
  const double engineDirect = renderEngine(r, mtl, 8, 8, 32, n, 0, eye, target, 1.2f).mean();
  const double engine = renderEngine(r, mtl, 8, 8, 32, n, 1, eye, target, 1.2f).mean();
  r.end();
  ASSERT_GT(engineDirect, 0.0);

  auto core = [&](int depth) {
    TestRender c(kit);
    c.setEnvironment(Color(0.0f));
    c.setSampling(1);
    c.setGI(depth < 0 ? 0 : 4, std::max(0, depth));
    c.lookAt(eye, target, Vector(0, 0, 1), float(1.2 * 180.0 / kPi));
    EXPECT_EQ(c.render(8, 8), 1);
    return c.meanPixel(0, 0, 7, 7).g;
  };
  const double coreDirect = core(-1);
  ASSERT_GT(coreDirect, 0.0);
  EXPECT_NEAR(core(n - 1) / coreDirect, series(n), 1e-3);
  EXPECT_NEAR(core(n) / coreDirect, series(n + 1), 1e-3);
  EXPECT_NEAR(engine / engineDirect, series(n), 0.03);
}

// A small room (diffuse walls, a light, an occluder above the floor): the
// engine's image against the core's own render in mean and per 16 x 16
// block, within the engine's noise. GI on in both with enough bounces that
// the bounce limits do not matter at this albedo. The material is the
// host's kind (double-sided layered); the occluder is a closed ball, or a
// thin tile whose front faces the floor, so that the camera sees its back
// lit by the light above it.
TEST_F(EngineShading, RoomAgreesWithTheCoreRender) {
  struct Quad {
    Vector center, u, v;
  };
  const Quad quads[] = {
      {Vector(0, 0, 0), Vector(2, 0, 0), Vector(0, 2, 0)},      // floor
      {Vector(0, 0, 3), Vector(0, 2, 0), Vector(2, 0, 0)},      // ceiling
      {Vector(0, 2, 1.5f), Vector(2, 0, 0), Vector(0, 0, 1.5f)},  // back
      {Vector(-2, 0, 1.5f), Vector(0, 2, 0), Vector(0, 0, 1.5f)},  // left
      {Vector(2, 0, 1.5f), Vector(0, 0, 1.5f), Vector(0, 2, 0)},   // right
  };
  for (const bool tile : {false, true}) {
    SCOPED_TRACE(tile ? "floating tile" : "ball");
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *wall = layeredMaterial(kit, Color(0.3f));
    for (const Quad &q : quads) {
      LumoPluginInterface *w = kit.create("TestQuad");
      kit.setVector(w, "center", q.center);
      kit.setVector(w, "u", q.u);
      kit.setVector(w, "v", q.v);
      kit.setPlugin(w, "material", wall);
    }
    if (tile) {
      LumoPluginInterface *t = kit.create("TestQuad");
      kit.setVector(t, "center", Vector(0.3f, 0.4f, 0.8f));
      kit.setVector(t, "u", Vector(0, 0.45f, 0));
      kit.setVector(t, "v", Vector(0.45f, 0, 0));  // u x v = -z
      kit.setPlugin(t, "material", wall);
    } else {
      LumoPluginInterface *ball = kit.create("TestSphere");
      kit.setVector(ball, "center", Vector(0.3f, 0.4f, 0.8f));
      kit.setFloat(ball, "radius", 0.35f);
      kit.setPlugin(ball, "material", wall);
    }
    omni(kit, Vector(0.2f, 0.3f, 2.4f), 6.0f);
    const int W = 32, H = 32;
    const Vector eye(0, -1.9f, 1.5f), target(0, 2, 1.0f);
    const float fov = 1.4f;

    TestRender core(kit);
    core.setEnvironment(Color(0.0f));
    core.setGI(6, 3);
    core.setSampling(2);
    core.lookAt(eye, target, Vector(0, 0, 1), float(fov * 180.0 / kPi));
    ASSERT_EQ(core.render(W, H), 1);

    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    ASSERT_EQ(r.begin(W, H), 1);
    const EngineImage img = renderEngine(r, wall, W, H, 32, 8, 1, eye, target, fov);
    r.end();

    double mean, err;
    img.blockMean(0, 0, W - 1, H - 1, mean, err);
    const double coreMean = core.meanPixel(0, 0, W - 1, H - 1).g;
    ASSERT_GT(coreMean, 0.0);
    EXPECT_NEAR(mean, coreMean, 4 * err + 0.01 * coreMean);
    for (int by = 0; by < H; by += 16)
      for (int bx = 0; bx < W; bx += 16) {
        double m, e;
        img.blockMean(bx, by, bx + 15, by + 15, m, e);
        const double c = core.meanPixel(bx, by, bx + 15, by + 15).g;
        EXPECT_NEAR(m, c, 4 * e + 0.02 * coreMean) << "block " << bx << ", " << by;
      }
  }
}

// ---------------------------------------------------------------------------
// Meshes through the engine's ray server: the core compiles the scene's
// triangles into the RTRayserver installed in the sequence data, and the
// pipeline traces through it. The mesh's shade data answer the BSDF
// interface, so every hit takes the engine's own shading.

class RayServerShading : public ::testing::Test {
 protected:
  void SetUp() override {
    buildSamplingTables();
    for (const char *lib : EngineScenes::kSceneLibraries) ASSERT_TRUE(kit.load(lib)) << lib;
  }
  // Starts the render with the engine's ray server installed.
  void begin(TestRender &r, int width, int height) {
    r.sd.externalRayServer = &server;
    ASSERT_EQ(r.begin(width, height), 1);
    ASSERT_GT(server.tree().faceCount(), 0);
  }
  Kit kit;
  RTRayserver server;
};

TEST_F(RayServerShading, WhiteFurnaceOnASphereMesh) {
  EngineScenes::placeMesh(kit, EngineScenes::sphereMesh(Vector(0, 0, 0), 1.0f, 12, 24),
                          EngineScenes::diffuseMaterial(kit, Color(1.0f)));
  TestRender r(kit);
  r.setEnvironment(Color(1.0f));
  begin(r, 16, 16);
  RayServerTracer<RTRayserver> tracer(server);
  const EngineImage img = renderBlock(r, tracer, 16, 16, 4, 4, 1, Vector(0, -4, 0), Vector(0, 0, 0), 0.6f);
  PacketPinholeCamera cam;
  cam.setup(16, 16, 0.6f, Vector(0, -4, 0), Vector(0, 0, 0), Vector(0, 0, 1));
  int onSphere = 0;
  for (const RTSampleRecord &s : img.samples) {
    EXPECT_NEAR(s.red, 1.0f, 1e-3f);
    EXPECT_NEAR(s.green, 1.0f, 1e-3f);
    EXPECT_NEAR(s.blue, 1.0f, 1e-3f);
    Vector o, d;
    cam.generateRay(s.x, s.y, 0, 0, o, d, nullptr);
    const Vector c = Vector(0, 0, 0) - o;
    if ((c - d * (dot(c, d) / dot(d, d))).length() < 0.95f) ++onSphere;
  }
  EXPECT_GT(onSphere, int(img.samples.size()) / 4);
  // Camera rays, one bounce each for the sphere's samples.
  EXPECT_GT(server.getRaysTraced(), img.samples.size() + size_t(onSphere) - 1);
  r.end();
}

// A Lambertian quad (front +z, a double-sided diffuse material, or the same
// single-sided) under an omni light above or below it, seen from
// above or below, no GI: every sample within 1 % of rho E / pi, E = pi I
// cos(theta) / d^2 at the point the sample's camera ray meets the plane, on
// the side the camera sees when the light is on that side; 0 when the light
// is on the other side (nothing else is there to light the seen side) and
// on the back of the single-sided quad.
TEST_F(RayServerShading, LambertianPlaneUnderAPointLightGivesIrradianceTimesAlbedoOverPi) {
  struct Case {
    const char *what;
    float lightZ, eyeZ;
    bool doubleSided, lit;
  };
  const Case cases[] = {
      {"front, the light above", 2, 3, true, true},
      {"underside, the light above: nothing below", 2, -3, true, false},
      {"underside, the light below", -2, -3, true, true},
      {"front, the light below", -2, 3, true, false},
      {"single-sided: front, the light above", 2, 3, false, true},
      {"single-sided: underside, the light below, black", -2, -3, false, false},
  };
  const Color rho(0.7f, 0.5f, 0.3f);
  const float intensity = 3.0f;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    const Vector light(0.3f, 0.2f, c.lightZ);
    LumoPluginInterface *material = EngineScenes::diffuseMaterial(kit, rho);
    kit.setBool(material, "double_sided", c.doubleSided);
    EngineScenes::placeMesh(kit, EngineScenes::quadMesh(Vector(-20, -20, 0), Vector(40, 0, 0), Vector(0, 40, 0)),
                            material);
    EngineScenes::omniLight(kit, light, intensity);
    TestRender r(kit);
    r.setEnvironment(Color(0.0f));
    const int W = 12, H = 12;
    begin(r, W, H);
    const Vector eye(0, -3, c.eyeZ), target(0, 0, 0);
    RayServerTracer<RTRayserver> tracer(server);
    const EngineImage img = renderBlock(r, tracer, W, H, 2, 4, 0, eye, target, 0.8f);
    PacketPinholeCamera cam;
    cam.setup(W, H, 0.8f, eye, target, Vector(0, 0, 1));
    double maxRel = 0, maxDark = 0;
    for (const RTSampleRecord &s : img.samples) {
      Vector o, d;
      cam.generateRay(s.x, s.y, 0, 0, o, d, nullptr);
      ASSERT_LT(d.z * c.eyeZ, 0.0f);
      const double t = -double(o.z) / d.z;
      const double px = o.x + d.x * t, py = o.y + d.y * t;
      const double lx = light.x - px, ly = light.y - py, lz = std::fabs(light.z);
      const double d2 = lx * lx + ly * ly + lz * lz;
      const double E = kPi * intensity * (lz / std::sqrt(d2)) / d2;
      const double want[3] = {rho.r * E / kPi, rho.g * E / kPi, rho.b * E / kPi};
      const double got[3] = {s.red, s.green, s.blue};
      for (int k = 0; k < 3; ++k) {
        if (c.lit)
          maxRel = std::max(maxRel, std::fabs(got[k] / want[k] - 1.0));
        else
          maxDark = std::max(maxDark, std::fabs(got[k]));
      }
    }
    if (c.lit && c.doubleSided && c.eyeZ > 0) RecordProperty("max_relative_error", std::to_string(maxRel));
    EXPECT_LT(maxRel, 0.01);
    EXPECT_EQ(maxDark, 0.0);
    r.end();
  }
}

// The small room of meshes: the engine's image through its ray server
// against the core's own render (no engine ray server) in mean and per
// 16 x 16 block, within the engine's noise.
TEST_F(RayServerShading, RoomOfMeshesAgreesWithTheCoreRender) {
  EngineScenes::buildRoom(kit);
  const int W = 32, H = 32;
  TestRender core(kit);
  EngineScenes::setUpCoreRoomRender(core);
  ASSERT_EQ(core.render(W, H), 1);

  TestRender r(kit);
  r.setEnvironment(Color(0.0f));
  begin(r, W, H);
  RayServerTracer<RTRayserver> tracer(server);
  const EngineImage img =
      renderBlock(r, tracer, W, H, 32, 8, 1, EngineScenes::roomEye, EngineScenes::roomTarget, EngineScenes::kRoomFov);
  r.end();

  double mean, err;
  img.blockMean(0, 0, W - 1, H - 1, mean, err);
  const double coreMean = core.meanPixel(0, 0, W - 1, H - 1).g;
  ASSERT_GT(coreMean, 0.0);
  RecordProperty("engine_mean", std::to_string(mean) + " +- " + std::to_string(err));
  RecordProperty("core_mean", std::to_string(coreMean));
  EXPECT_NEAR(mean, coreMean, 4 * err + 0.01 * coreMean);
  for (int by = 0; by < H; by += 16)
    for (int bx = 0; bx < W; bx += 16) {
      double m, e;
      img.blockMean(bx, by, bx + 15, by + 15, m, e);
      const double c = core.meanPixel(bx, by, bx + 15, by + 15).g;
      RecordProperty("block_" + std::to_string(bx) + "_" + std::to_string(by),
                     std::to_string(m) + " +- " + std::to_string(e) + " core " + std::to_string(c));
      EXPECT_NEAR(m, c, 4 * e + 0.02 * coreMean) << "block " << bx << ", " << by;
    }
}

}  // namespace
