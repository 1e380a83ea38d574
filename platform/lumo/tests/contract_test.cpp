// The core's plug-in contract across libraries: one fixture library offers
// every interface of the contract, another reads them through getInterface
// alone; the core's own readers of the hit's shade data and instance (render
// id, velocity); the plug-in lookup table; the built-in types a host creates
// by name before the renderer starts; the hit object the core tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "k1contract.h"
#include "lumo/camera.h"
#include "lumo/channels.h"
#include "lumo/geom.h"
#include "lumo/geommanager.h"
#include "lumo/hostinterfaces.h"
#include "lumo/lumoplugin.h"
#include "lumo/renderer.h"
#include "lumo/renderview.h"
#include "lumo/sequencedata.h"
#include "lumo/shadedata.h"
#include "sdk/defparams.h"
#include "sdk/pluginmanager.h"

using namespace LmUtils;
using namespace K1Fix;

namespace {

void expectVec(const Vector &a, const Vector &b, const char *what) {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

struct Libraries {
  Libraries() { manager.loadLibraries(K1_CONTRACT_DIR "/lumo_K1*.so", &host, nullptr); }
  ~Libraries() { manager.deleteAllPlugins(); }
  LumoPluginHost host;
  DefaultPluginManager manager;
};

// A plug-in manager with the core's built-in types.
struct Builtins {
  Builtins() { registerBuiltinTypes(&manager, &host); }
  ~Builtins() { manager.deleteAllPlugins(); }
  LumoPluginHost host;
  DefaultPluginManager manager;
};

// A hit at P = (12, 3, 0) seen along -z.
void setHit(LumoContext &rc) {
  rc.P = rc.hit.point = Vector(12, 3, 0);
  rc.N = rc.hit.normal = rc.hit.faceNormal = Vector(0, 0, 1);
  rc.rayDir = rc.unitDir = Vector(0, 0, -1);
}

}  // namespace

TEST(Contract, EveryInterfaceIsFoundAndAnsweredAcrossLibraries) {
  Libraries libs;
  Plugin *surface = libs.manager.createPluginByName("K1Surface", nullptr, 0);
  Plugin *probePlugin = libs.manager.createPluginByName("K1Probe", nullptr, 0);
  ASSERT_NE(surface, nullptr) << "contract fixture not loaded";
  ASSERT_NE(probePlugin, nullptr);
  auto *probe = static_cast<ProbeInterface *>(probePlugin->getInterface(K1_PROBE));
  ASSERT_NE(probe, nullptr);

  LumoContext rc;
  setHit(rc);
  ProbeReport r;
  probe->probe(surface, rc, r);

  EXPECT_EQ(r.renderID, kRenderID);
  EXPECT_EQ(r.queryMaterial, 3);
  EXPECT_EQ(r.defaultFlag, 1);
  expectVec(r.channelTransform.offs, Vector(12, 3, 2), "map channel 2 at the hit");
  EXPECT_EQ(r.materialID, kMaterialID);
  EXPECT_EQ(r.secondaryID, kSecondaryID);
  expectVec(r.rounded, normalize(Vector(1, 0, 1)), "rounded normal");
  expectVec(r.objectPoint, Vector(2, 3, 0), "object point");
  expectVec(r.worldToObject, Vector(1, 2, 3), "world to object");
  expectVec(r.objectToWorld, Vector(11, 2, 3), "object to world");
  expectVec(r.velocity, surfaceVelocity(), "velocity");
  expectVec(r.worldPoint, Vector(12, 3, 0), "world point");
  expectVec(r.basePoint, Vector(2, 3, 0), "base point");
  expectVec(r.baseNormal, Vector(0, 0, 1), "base normal");
  expectVec(r.reference, Vector(24, 6, 0), "reference point");
  EXPECT_EQ(r.particle.r, particleColor().r);
  EXPECT_EQ(r.particle.b, particleColor().b);
  expectVec(r.uvw, Vector(12, 3, 1), "uvw");
  EXPECT_EQ(r.uvwValid, 1);
  expectVec(r.uvwFilter, Vector(0.01f, 0.01f, 0), "uvw footprint");
  expectVec(r.uvwTransform.m * Vector(1, 0, 0), Vector(1, 0, 0), "uvw transform");
  EXPECT_EQ(r.queryChannel, 1);
  expectVec(r.invertPoint, Vector(0.25f, 0.75f, 0), "inverse mapping through the generator");
  EXPECT_EQ(r.invertFound, 0);
  EXPECT_EQ(r.looked, static_cast<PluginBase *>(surface));
  EXPECT_EQ(r.lookedMissing, nullptr);
  EXPECT_FLOAT_EQ(r.projectedFov, 0.5f);
  EXPECT_EQ(r.velocityMark, 1);
  EXPECT_EQ(r.missingAnswersNull, 1);

  // The core's own readers: without shade data -1 and a zero velocity.
  EXPECT_EQ(getHitRenderID(rc), kRenderID);
  expectVec(getHitVelocity(rc), surfaceVelocity(), "core velocity reader");
  LumoContext bare;
  EXPECT_EQ(getHitRenderID(bare), -1);
  expectVec(getHitVelocity(bare), Vector(0, 0, 0), "no shade instance");
}

TEST(Contract, RenderIDAndVelocityChannelsComeFromTheHitsShadeDataAndInstance) {
  Libraries libs;
  Plugin *surface = libs.manager.createPluginByName("K1Surface", nullptr, 0);
  ASSERT_NE(surface, nullptr) << "contract fixture not loaded";
  LumoContext rc;
  setHit(rc);
  static_cast<HitSourceInterface *>(surface->getInterface(K1_HIT_SOURCE))->fillHit(&rc.hit);
  RenderChannelSet set;
  set.setLayout({RENDER_ELEMENT_VELOCITY, RENDER_ELEMENT_RENDER_ID}, {12, 4});
  rc.result.channels = &set;
  LumoPluginRenderer renderer;
  renderer.setDefaultRenderChannels(rc);
  EXPECT_EQ(set.renderID, kRenderID);
  Vector v;
  ASSERT_EQ(set.getValue(0, &v), 1);
  expectVec(v, surfaceVelocity(), "velocity channel");
  // A hit without shade data or instance: no id, no velocity value.
  LumoContext plain;
  setHit(plain);
  set.clearValues();
  plain.result.channels = &set;
  renderer.setDefaultRenderChannels(plain);
  EXPECT_EQ(set.renderID, -1);
  ASSERT_EQ(set.getValue(0, &v), 1);
  expectVec(v, Vector(0, 0, 0), "still object");
}

// The depth of a hit goes to every z-depth channel of the render: minus
// the ray's length to the hit (the direction's length times the distance);
// a render without one stores nothing for the hit but its id and velocity.
TEST(Contract, DepthChannelsTakeTheHitsDistanceAlongTheRay) {
  LumoContext rc;
  setHit(rc);
  rc.rayDir = Vector(0, 0, -2);
  rc.hit.distance = 3.0;
  LumoPluginRenderer renderer;
  struct Case {
    std::vector<int> aliases, sizes;
    std::vector<int> depthAt;  // the channels that take the depth
  } cases[] = {
      {{RENDER_ELEMENT_ZDEPTH}, {4}, {0}},
      {{RENDER_ELEMENT_BACKGROUND, RENDER_ELEMENT_ZDEPTH, RENDER_ELEMENT_ZDEPTH}, {12, 4, 4}, {1, 2}},
      {{RENDER_ELEMENT_BACKGROUND, RENDER_ELEMENT_RENDER_ID}, {12, 4}, {}},
      {{}, {}, {}},
  };
  for (const Case &c : cases) {
    RenderChannelSet set;
    set.setLayout(c.aliases, c.sizes);
    rc.result.channels = &set;
    renderer.setDefaultRenderChannels(rc);
    for (int i = 0; i < set.getNumChannels(); ++i) {
      float v = 0.0f;
      const bool depth = std::find(c.depthAt.begin(), c.depthAt.end(), i) != c.depthAt.end();
      if (c.aliases[size_t(i)] == RENDER_ELEMENT_RENDER_ID) continue;  // the render id is the hit's own
      ASSERT_EQ(set.getValue(i, &v), depth ? 1 : 0) << "channel " << i;
      if (depth) {
        EXPECT_EQ(v, -6.0f) << "channel " << i;
      }
    }
    expectVec(set.normal, Vector(0, 0, 1), "normal");
  }
}

TEST(Contract, PluginLookupTableFindsByNameWithoutRegardToCase) {
  TavLumoCore::PluginLookupTable table;
  PluginBase a, b;
  struct Case {
    const char *set;
    PluginBase *value;
    const char *find;
    PluginBase *expected;
    int count;
  } cases[] = {
      {"Sphere", &a, "SPHERE", &a, 1},
      {"sphere", &b, "Sphere", &b, 1},      // an entry of the same name takes the new value
      {"Box", nullptr, "box", nullptr, 2},  // null is stored like any other value
      {"Cone", &a, "cone", &a, 3},
  };
  for (const Case &c : cases) {
    table.setPluginPair(c.set, c.value);
    EXPECT_EQ(table.findPlugin(c.find), c.expected) << c.find;
    EXPECT_EQ(table.getCount(), c.count) << c.set;
  }
  EXPECT_EQ(table.findPlugin("missing"), nullptr);
  EXPECT_EQ(table.findPlugin(nullptr), nullptr);
  table.setPluginPair(nullptr, &a);  // ignored
  EXPECT_EQ(table.getCount(), 3);
  EXPECT_EQ(table.getInterfaceID(), EXT_PLUGIN_LOOKUP_HOST);
  EXPECT_STREQ(table.getInterfaceName(), "EXT_PLUGIN_LOOKUP_HOST");
}

TEST(Contract, BuiltinTypesAreCreatedByNameBeforeInitAndRegisteredOnce) {
  LumoPluginHost host;
  DefaultPluginManager manager;
  EXPECT_EQ(registerBuiltinTypes(&manager, &host), 3);
  EXPECT_EQ(registerBuiltinTypes(&manager, &host), 0);
  for (const char *name : {"GeomInfinitePlane", "BitmapBuffer", "RenderView"})
    EXPECT_NE(manager.createPluginByName(name, nullptr, 0), nullptr) << name;
  // init finds them there and adds nothing twice.
  LumoPluginRenderer renderer;
  EXPECT_EQ(renderer.init(&manager), 1);
  EXPECT_EQ(registerBuiltinTypes(&manager, &host), 0);
  EXPECT_EQ(registerBuiltinTypes(nullptr, &host), 0);
  manager.deleteAllPlugins();
}

TEST(Contract, RenderViewWritesTheCameraOfTheFrame) {
  Builtins builtins;
  Plugin *view = builtins.manager.createPluginByName("RenderView", nullptr, 0);
  ASSERT_NE(view, nullptr);
  auto *lumo = static_cast<LumoPluginInterface *>(view->getInterface(EXT_LUMO_PLUGIN));
  auto *ext = static_cast<RenderViewExtension *>(view->getInterface(EXT_RENDER_VIEW));
  auto *projection = static_cast<LumoSetupForProjectionInterface *>(view->getInterface(EXT_LUMO_SETUP_FOR_PROJECTION));
  ASSERT_NE(ext, nullptr);
  ASSERT_NE(projection, nullptr);
  EXPECT_EQ(projection->getPlugin(), static_cast<PluginBase *>(view));
  const Transform tm(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)), Vector(3, 4, 5));
  DefTransformParam transform("transform", tm);
  DefFloatParam fov("fov", 0.3f), focal("focalDistance", 7.0f);
  ASSERT_EQ(lumo->setParameter(&transform), 1);
  ASSERT_EQ(lumo->setParameter(&fov), 1);
  ASSERT_EQ(lumo->setParameter(&focal), 1);

  LumoSequenceData sd;
  LumoFrameData fd;
  fd.orthographic = 1;  // not given: the host's value stays
  ext->setupSequence(&sd);
  ext->setupFrame(&fd);
  expectVec(fd.camTransform.offs, Vector(3, 4, 5), "camera position");
  expectVec(fd.camTransform.m[0], Vector(0, 1, 0), "camera x axis");
  EXPECT_EQ(fd.camTransformEnd.m[0].x, 0.0f);  // no motion blur: the camera does not move
  EXPECT_FLOAT_EQ(fd.fov, 0.3f);
  EXPECT_FLOAT_EQ(fd.targetDistance, 7.0f);
  EXPECT_EQ(fd.orthographic, 1);

  // With motion blur both ends of the interval; the projection part fills
  // a private frame data alike.
  sd.params.motionBlur.on = 1;
  LumoFrameData own;
  projection->setupSequence(&sd);
  projection->setupFrame(&own);
  expectVec(own.camTransform.offs, Vector(3, 4, 5), "start");
  expectVec(own.camTransformEnd.offs, Vector(3, 4, 5), "end");
  DefIntParam ortho("orthographic", 1);
  ASSERT_EQ(lumo->setParameter(&ortho), 1);
  own.orthographic = 0;
  projection->setupFrame(&own);
  EXPECT_EQ(own.orthographic, 1);
  EXPECT_EQ(own.orthographic2, 1);
}

TEST(Contract, TheCoreCameraMovesOverTheIntervalTheRenderViewGives) {
  Builtins builtins;
  Plugin *view = builtins.manager.createPluginByName("RenderView", nullptr, 0);
  ASSERT_NE(view, nullptr);
  // The view moves from x = 0 at time 1 to x = 2 at time 2.
  struct Moving : DefTransformParam {
    Moving() : DefTransformParam("transform", Transform()) {}
    Transform getTransform(int, double time) override { return Transform(Matrix(), Vector(float(time - 1) * 2, 0, 5)); }
  } transform;
  ASSERT_EQ(static_cast<LumoPluginInterface *>(view->getInterface(EXT_LUMO_PLUGIN))->setParameter(&transform), 1);
  auto *ext = static_cast<RenderViewExtension *>(view->getInterface(EXT_RENDER_VIEW));
  LumoSequenceData sd;
  sd.params.motionBlur.on = 1;
  LumoFrameData fd;
  fd.frameTime = 1.5;
  fd.intervalStart = 1.0;
  fd.intervalEnd = 2.0;
  ext->setupSequence(&sd);
  ext->setupFrame(&fd);
  DefaultCamera cam;
  cam.setup(fd, 10, 10);
  for (double t : {0.0, 0.5, 1.0}) {
    Ray ray;
    double tn, tf;
    ASSERT_EQ(cam.getScreenRay(5, 5, t, 0.5f, 0.5f, ray, tn, tf, nullptr, nullptr), 1);
    EXPECT_NEAR(ray.p.x, 2 * t, 1e-5) << t;
    EXPECT_NEAR(ray.dir.z, -1.0f, 1e-5f) << t;
  }
  // Without motion blur: the frame time, a still camera.
  sd.params.motionBlur.on = 0;
  ext->setupSequence(&sd);
  ext->setupFrame(&fd);
  cam.setup(fd, 10, 10);
  EXPECT_EQ(cam.moving, 0);
  EXPECT_NEAR(cam.pos.x, 1.0f, 1e-6f);
}

TEST(Contract, TheCoreTagsPrimitivesWithTheCompilingPluginAsTheHitObject) {
  // A generator that adds one triangle; the hit names the generator.
  struct Gen : public Plugin, public GeomGenInterface {
    PluginInterface *getInterface(InterfaceID id) override {
      if (sameInterfaceID(id, EXT_GEOM_GEN_ID)) return static_cast<GeomGenInterface *>(this);
      return Plugin::getInterface(id);
    }
    PluginBase *getPlugin() override { return this; }
    // A row of small triangles along x at height z (enough for the tree
    // to reorder them).
    void compileGeometry(LumoRenderer *renderer) override {
      RayServerInterface *rs = getRayServer(renderer);
      for (int i = 0; i < 40; ++i) {
        const float x = float(i);
        rs->addStaticTriangle(&owner, rs->newId(), Vector(x - 0.5f, -1, z), Vector(x + 0.5f, -1, z), Vector(x, 1, z));
      }
    }
    void clearGeometry(LumoRenderer *) override {}
    GeometryGenerator owner;
    float z = 0;
  } near, far;
  far.z = -1;
  LumoPluginRenderer renderer;
  GeometryManager gm;
  PluginBase *list[] = {&far, &near};
  ASSERT_EQ(gm.compileGeometry(&renderer, nullptr, list, 2, 1, nullptr), 1);
  for (int i = 0; i < 40; i += 3) {
    for (float startZ : {5.0f, -0.5f}) {
      RayRecord rr;
      rr.origin = Vector(float(i), 0, startZ);
      rr.direction = Vector(0, 0, -1);
      ASSERT_EQ(gm.getRayServer().traceRay(rr), 1);
      IntersectionData is;
      gm.getRayServer().fillIntersection(rr, &is);
      EXPECT_EQ(is.object, static_cast<PluginBase *>(startZ > 0 ? &near : &far)) << i << " " << startZ;
    }
  }
  gm.clearGeometry(&renderer, nullptr);
}
