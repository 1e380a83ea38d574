// The shading core's tracing rules: shadow rays, transparency, the
// environment and its overrides, object exclusion, the depth limit, the
// per-object multipliers and the caustics switches.
#include "lumo/shade.h"

#include <gtest/gtest.h>

#include <vector>

#include "c3fixture.h"
#include "lumo/params.h"
#include "lumo/sequenceparams.h"

using namespace LmUtils;
using namespace C3Fix;

namespace {

// A surface with a fixed answer: `shadow` for shadow rays, `lit` for
// others.
class Fixed : public Shadeable {
 public:
  ShadeResult shadow, lit;
  int calls = 0;
  Fixed() {
    shadow.setOpaqueBlack();
    lit.setOpaqueBlack();
  }
  void shade(LumoContext &rc) override {
    ++calls;
    EXPECT_EQ(rc.surfaceProperties, nullptr);  // cleared before every shade
    const ShadeResult &r = (rc.rayFlags & RAYFLAG_SHADOW) ? shadow : lit;
    rc.result.color = r.color;
    rc.result.transparency = r.transparency;
    rc.result.alpha = r.alpha;
    rc.result.alphaTransparency = r.alphaTransparency;
  }
};

ShadeResult result(const Color &c, const Color &t, const Color &a, const Color &at) {
  ShadeResult r;
  r.color = c;
  r.transparency = t;
  r.alpha = a;
  r.alphaTransparency = at;
  return r;
}

struct Rig {
  Scene scene{1};
  BgMap bg;
  LumoContext *rc = nullptr;
  Rig() {
    scene.engine().setBgMap(&bg);
    rc = scene.getThreadData(0)->newContext();
  }
  ~Rig() { rc->releaseContext(); }
  // A camera ray from (0, 0, 10) down the z axis.
  LumoContext &down() {
    rc->setRay(0, 0, Ray(Vector(0, 0, 10), Vector(0, 0, -1)), RAYFLAG_COLOR, 0, 0, 1e18, nullptr, Color(1.0f));
    return *rc;
  }
  // A shadow sub-context of a camera context, tracing from (0, 0, 10) to
  // (0, 0, 0).
  int shadow(LumoContext &parent, LumoContext *&sub) {
    sub = parent.newSpawnContext(1, Color(1.0f), RAYFLAG_SHADOW, Vector(0, 0, -1));
    return sub->traceRay(Vector(0, 0, 10), Vector(0, 0, -10), 0.0, 1.0);
  }
};

void expectColor(const Color &c, float r, float g, float b, float tol = 1e-5f) {
  EXPECT_NEAR(c.r, r, tol);
  EXPECT_NEAR(c.g, g, tol);
  EXPECT_NEAR(c.b, b, tol);
}

}  // namespace

TEST(ShadowRays, TransmissionOfTransparentHitsAndOpaqueBlockers) {
  Rig rig;
  Fixed glass1, glass2, wall;
  glass1.shadow = result(Color(0.1f), Color(0.5f, 0.8f, 1.0f), Color(0.5f), Color(0.5f));
  glass2.shadow = result(Color(0.0f), Color(0.5f), Color(0.5f), Color(0.5f));
  rig.scene.addRect(Vector(0, 0, 7), Vector(1, 0, 0), Vector(0, 1, 0), &glass1);
  rig.scene.addRect(Vector(0, 0, 4), Vector(1, 0, 0), Vector(0, 1, 0), &glass2);
  int wallId = rig.scene.addRect(Vector(0, 0, -1), Vector(1, 0, 0), Vector(0, 1, 0), &wall);  // beyond the end
  LumoContext &rc = rig.down();
  LumoContext *sub;
  EXPECT_EQ(rig.shadow(rc, sub), 1);
  expectColor(sub->traceResult.transparency, 0.25f, 0.4f, 0.5f);
  expectColor(getOcclusion(*sub), 0.75f, 0.6f, 0.5f);
  expectColor(sub->traceResult.color, 0.1f, 0.1f, 0.1f);
  EXPECT_EQ(wall.calls, 0);  // the segment ends before the wall
  // The ray is as it was.
  EXPECT_EQ(sub->rayDir, Vector(0, 0, -10));
  EXPECT_EQ(sub->tMax, 1.0);
  sub->releaseContext();
  // An opaque surface inside the segment blocks it.
  rig.scene.prims[size_t(wallId - 1)].point = Vector(0, 0, 2);
  rig.shadow(rc, sub);
  expectColor(sub->traceResult.transparency, 0, 0, 0);
  expectColor(sub->traceResult.alpha, 1, 1, 1);
  sub->releaseContext();
}

TEST(ShadowRays, AHitThatNeitherCoversNorPassesEndsTheRayUnoccluded) {
  // A light's own surface answers colour, transparency, alpha and alpha
  // transparency 0 to its own shadow rays: the ray has reached the light.
  Rig rig;
  Fixed lightSurface, behind;
  lightSurface.shadow = result(Color(0.0f), Color(0.0f), Color(0.0f), Color(0.0f));
  rig.scene.addRect(Vector(0, 0, 3), Vector(1, 0, 0), Vector(0, 1, 0), &lightSurface);
  rig.scene.addRect(Vector(0, 0, 1), Vector(1, 0, 0), Vector(0, 1, 0), &behind);
  LumoContext &rc = rig.down();
  LumoContext *sub;
  rig.shadow(rc, sub);
  expectColor(sub->traceResult.transparency, 1, 1, 1);
  EXPECT_EQ(behind.calls, 0);
  sub->releaseContext();
  // A portal answers the light seen through it with transparency 0 and
  // alpha 1: the colour comes back, the ray ends occluded.
  lightSurface.shadow = result(Color(0.3f, 0.2f, 0.1f), Color(0.0f), Color(1.0f), Color(0.0f));
  rig.shadow(rc, sub);
  expectColor(sub->traceResult.color, 0.3f, 0.2f, 0.1f);
  expectColor(getOcclusion(*sub), 1, 1, 1);
  sub->releaseContext();
}

TEST(ShadowRays, SphereLightNeverShadowsItself) {
  // The fixture's sphere light marks the shading context while it samples;
  // its own shadow rays end at its surface unoccluded, another light's
  // shadow rays are blocked by it.
  Rig rig;
  DiffuseBSDF white{Color(1.0f)};
  Material m(&white);
  rig.scene.addPlane(Vector(0, 0, 0), Vector(0, 0, 1), &m);
  SphereLight sphere(Vector(0, 0, 2), 0.5f, Color(1.0f), 1);
  sphere.mode = SPHERE_LIGHT_ONLY;
  rig.scene.addSphere(sphere.center, sphere.radius, sphere.surface());
  rig.scene.engine().addLight(&sphere);
  rig.scene.engine().dmcSettings().adaptiveAmount = 0.0f;
  Camera cam{Vector(0, -1, 0.5f), Vector(0, 0, 0)};
  Image lit = render(rig.scene, cam, 4, 4, 1, 1);
  EXPECT_GT(lit.meanIntensity(), 0.05);
  // A point light right above the sphere: the sphere shadows the plane's
  // centre from it.
  PointLight point(Vector(0, 0, 4), Color(10.0f));
  rig.scene.engine().clearLights();
  rig.scene.engine().addLight(&point);
  LumoContext &rc = rig.down();
  rc.traceCurrentRay();
  EXPECT_EQ(rc.hitKind, HITKIND_SURFACE);
  expectColor(rc.traceResult.color, 1, 1, 1);  // the sphere's radiance, seen from above
  rc.setRay(0, 0, Ray(Vector(0.2f, 0, 1.0f), Vector(0, 0, -1)), RAYFLAG_COLOR, 0, 0, 1e18, nullptr, Color(1.0f));
  rc.traceCurrentRay();
  expectColor(rc.traceResult.color, 0, 0, 0);  // in the sphere's shadow
}

TEST(Transparency, ContinuesBehindTransparentHitsUpToTheLimit) {
  Rig rig;
  for (auto &s : rig.bg.slots) s.color = Color(1.0f);
  Fixed veil;
  veil.lit = result(Color(0.2f), Color(0.5f), Color(0.5f), Color(0.5f));
  rig.scene.addRect(Vector(0, 0, 5), Vector(1, 0, 0), Vector(0, 1, 0), &veil);
  rig.scene.addRect(Vector(0, 0, 3), Vector(1, 0, 0), Vector(0, 1, 0), &veil);
  LumoContext &rc = rig.down();
  EXPECT_EQ(rc.traceCurrentRay(), 1);
  // 0.2 + 0.5 (0.2 + 0.5 x 1): the environment behind both veils.
  expectColor(rc.traceResult.color, 0.2f + 0.5f * (0.2f + 0.5f), 0.2f + 0.5f * 0.7f, 0.2f + 0.5f * 0.7f);
  expectColor(rc.traceResult.alpha, 0.75f, 0.75f, 0.75f);
  expectColor(rc.traceResult.alphaTransparency, 0.25f, 0.25f, 0.25f);
  expectColor(rc.traceResult.transparency, 0.25f, 0.25f, 0.25f);
  EXPECT_EQ(rig.scene.getThreadData(0)->getNumLent(), 1);
  // One transparency level: nothing is traced behind the first veil.
  rig.scene.engine().settings().transpMaxLevels = 1;
  rc = rig.down();
  rc.traceCurrentRay();
  expectColor(rc.traceResult.color, 0.2f, 0.2f, 0.2f);
  expectColor(rc.traceResult.transparency, 0.5f, 0.5f, 0.5f);
}

namespace {

class ColorTexture : public TextureInterface {
 public:
  AColor value;
  PluginBase *getPlugin() override { return nullptr; }
  AColor getTexColor(LumoContext &) override { return value; }
  void getTexColorBounds(AColor *l, AColor *u) override { *l = *u = value; }
};

class Override : public SequenceDataEnvironment {
 public:
  int active = 1;
  PluginBase *getPlugin() override { return nullptr; }
  int overrideEnvironment(LumoContext &rc, Color &out) override {
    if (!active) return 0;
    out = computeEnvironment(rc);
    return 1;
  }
};

class Stack : public EnvironmentOverrideStack {
 public:
  std::vector<SequenceDataEnvironment *> items;
  PluginBase *getPlugin() override { return nullptr; }
  void renderBegin(LumoRenderer *) override {}
  void renderEnd(LumoRenderer *) override {}
  void frameBegin(LumoRenderer *) override {}
  void frameEnd(LumoRenderer *) override {}
  void push(LumoContext &, SequenceDataEnvironment *e) override { items.push_back(e); }
  void pop(LumoContext &) override {
    if (!items.empty()) items.pop_back();
  }
  SequenceDataEnvironment *top(LumoContext &) override { return items.empty() ? nullptr : items.back(); }
};

}  // namespace

TEST(Environment, SlotsByRayKindTexturesAndTheOverrideStack) {
  Rig rig;
  rig.bg.slots[SequenceDataBgMap::kBackground].color = Color(1, 0, 0);
  rig.bg.slots[SequenceDataBgMap::kGI].color = Color(0, 1, 0);
  rig.bg.slots[SequenceDataBgMap::kReflection].color = Color(0, 0, 1);
  ColorTexture tex;
  tex.value = AColor(0.5f, 0.25f, 1.0f, 0.0f);
  rig.bg.slots[SequenceDataBgMap::kRefraction].texture = &tex;
  rig.bg.slots[SequenceDataBgMap::kRefraction].multiplier = 2.0f;
  rig.bg.slots[SequenceDataBgMap::kRefraction].color = Color(9.0f);
  LumoContext &rc = rig.down();
  struct Case {
    int flags;
    Color expected;
  } cases[] = {
      {RAYFLAG_COLOR, Color(1, 0, 0)},
      {RAYFLAG_GI | RAYFLAG_REFLECT, Color(0, 1, 0)},  // GI wins
      {RAYFLAG_REFLECT | RAYFLAG_REFRACT, Color(0, 0, 1)},
      {RAYFLAG_REFRACT, Color(1.0f, 0.5f, 2.0f)},  // texture x multiplier
  };
  for (const Case &c : cases) {
    rc.setRay(0, 0, Ray(Vector(0, 0, 0), Vector(0, 0, 1)), 0, 0, 0, 1e18, nullptr, Color(1.0f));
    rc.rayFlags = c.flags;  // setRay ors flags in
    EXPECT_EQ(rc.traceCurrentRay(), 0);
    EXPECT_EQ(rc.traceResult.color, c.expected) << c.flags;
    expectColor(rc.traceResult.transparency, 1, 1, 1);
    expectColor(rc.traceResult.alpha, 0, 0, 0);
  }
  // The top of the thread's override stack wins; an override that imposes
  // nothing leaves the slots.
  Stack stack;
  Override over;
  over.resetSlots();
  over.slots[SequenceDataBgMap::kBackground].color = Color(0.5f);
  rig.scene.engine().setOverrideStack(&stack);
  stack.push(rc, &over);
  rc.rayFlags = RAYFLAG_COLOR;
  rc.traceCurrentRay();
  EXPECT_EQ(rc.traceResult.color, Color(0.5f));
  over.active = 0;
  rc.traceCurrentRay();
  EXPECT_EQ(rc.traceResult.color, Color(1, 0, 0));
  stack.pop(rc);
}

namespace {

// An exclusion that skips one object, or short-circuits.
class Exclusion : public ObjectExclusionInterface {
 public:
  PluginBase *excluded = nullptr, *excluded2 = nullptr;
  int shortCircuitAnswer = 0;
  int shaded = 0;
  PluginBase *getPlugin() override { return nullptr; }
  int isExcluded(LumoContext &, PluginBase *object) override { return object == excluded || object == excluded2; }
  void shadeExcluded(LumoContext &rc, PluginBase *) override {
    ++shaded;
    rc.result.setInvisible();
  }
  int shortCircuit(LumoContext &) override { return shortCircuitAnswer; }
};

class Host : public ObjectExclusionHost {
 public:
  ObjectExclusionTable table;
  Host() {
    tables = &table;
    numTables = 1;
  }
  ~Host() override { freeExclusionTable(table); }
  PluginBase *getPlugin() override { return nullptr; }
  void renderBegin(LumoRenderer *) override {}
  void renderEnd(LumoRenderer *) override {}
  void frameBegin(LumoRenderer *) override {}
  void frameEnd(LumoRenderer *) override {}
};

}  // namespace

TEST(ObjectExclusion, SpawnedRaysSkipExcludedObjectsOrAreNotTraced) {
  Rig rig;
  for (auto &s : rig.bg.slots) s.color = Color(0.25f);
  Fixed front, back;
  front.lit = result(Color(1.0f), Color(0.0f), Color(1.0f), Color(0.0f));
  back.lit = result(Color(0.5f), Color(0.0f), Color(1.0f), Color(0.0f));
  PluginBase frontObject, backObject;
  int f = rig.scene.addRect(Vector(0, 0, 5), Vector(1, 0, 0), Vector(0, 1, 0), &front);
  int b = rig.scene.addRect(Vector(0, 0, 3), Vector(1, 0, 0), Vector(0, 1, 0), &back);
  rig.scene.prims[size_t(f - 1)].object = &frontObject;
  rig.scene.prims[size_t(b - 1)].object = &backObject;
  Host host;
  rig.scene.engine().setExclusionHost(&host);
  Exclusion ex;
  ex.excluded = &frontObject;
  LumoContext &parent = rig.down();
  ASSERT_TRUE(host.setEntry(parent, &ex));
  EXPECT_EQ(host.findEntry(parent), &ex);
  auto spawn = [&](int flags) {
    LumoContext *c = parent.newSpawnContext(1, Color(1.0f), flags, Vector(0, 0, -1));
    c->traceRay(Vector(0, 0, 10), Vector(0, 0, -1), 0.0, 1e18);
    return c;
  };
  LumoContext *c = spawn(RAYFLAG_REFLECT);
  EXPECT_EQ(c->traceResult.color, Color(0.5f));  // the front object is skipped
  EXPECT_EQ(ex.shaded, 1);
  c->releaseContext();
  // Two excluded objects in a row: the rest of the ray behind the first
  // keeps the exclusion, and the table is as before afterwards.
  Fixed last;
  last.lit = result(Color(0.125f), Color(0.0f), Color(1.0f), Color(0.0f));
  rig.scene.addRect(Vector(0, 0, 1), Vector(1, 0, 0), Vector(0, 1, 0), &last);
  ex.excluded2 = &backObject;
  c = spawn(RAYFLAG_REFLECT);
  EXPECT_EQ(c->traceResult.color, Color(0.125f));
  EXPECT_EQ(ex.shaded, 3);
  EXPECT_EQ(host.findEntry(*c), nullptr);
  c->releaseContext();
  EXPECT_EQ(host.findEntry(parent), &ex);
  ex.excluded2 = nullptr;
  // A context that takes no part in exclusion sees the front object.
  c = spawn(RAYFLAG_REFLECT | RAYFLAG_NO_EXCLUSION);
  EXPECT_EQ(c->traceResult.color, Color(1.0f));
  c->releaseContext();
  // Short circuit: nothing is traced; 0x8000 asks for the environment.
  ex.shortCircuitAnswer = 1;
  c = spawn(RAYFLAG_REFLECT | RAYFLAG_EXCLUDED_ENV);
  EXPECT_EQ(c->traceResult.color, Color(0.25f));
  c->releaseContext();
  c = spawn(RAYFLAG_REFLECT);
  EXPECT_EQ(c->traceResult.color, Color(0.0f));
  expectColor(c->traceResult.transparency, 1, 1, 1);
  c->releaseContext();
  // The entry of another ray (a new ray id at the same depth) is not found.
  rig.down();
  EXPECT_EQ(host.findEntry(parent), nullptr);
}

TEST(ShadingCore, DepthLimitAndPresetOfTheResultBlock) {
  Rig rig;
  Fixed wall;
  wall.lit = result(Color(0.5f), Color(0.0f), Color(1.0f), Color(0.0f));
  rig.scene.addRect(Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), &wall);
  LumoContext &rc = rig.down();
  rc.rayDepth = rig.scene.maxRayDepth + 1;
  EXPECT_EQ(rig.scene.traceRay(rc), 0);
  EXPECT_EQ(wall.calls, 0);
  expectColor(rc.traceResult.transparency, 1, 1, 1);
  // A shadeable that writes nothing leaves opaque black.
  struct Nothing : public Shadeable {
    void shade(LumoContext &) override {}
  } nothing;
  rig.scene.prims[0].shadeable = &nothing;
  rc = rig.down();
  rc.surfaceProperties = reinterpret_cast<LumoSurfaceProperties *>(&rig);  // must be cleared
  rig.scene.traceRay(rc);
  EXPECT_EQ(rc.surfaceProperties, nullptr);
  expectColor(rc.traceResult.alpha, 1, 1, 1);
  expectColor(rc.traceResult.transparency, 0, 0, 0);
}

namespace {

// A per-object record as a wrapper material attaches it.
using Props = SurfaceProps;

// A diffuse material that attaches the record in its newBSDF.
class WrappedDiffuse : public DiffuseBSDF {
 public:
  Props *props;
  WrappedDiffuse(const Color &c, Props *p) : DiffuseBSDF(c), props(p) {}
  void init(LumoContext &rc, DiffuseSampler &s, int flags) override {
    rc.surfaceProperties = props;
    DiffuseBSDF::init(rc, s, flags);
  }
};

}  // namespace

TEST(PerObjectMultipliers, ReceiveGIScalesTheGIAHitReceives) {
  Props props;
  props.receive_gi = 0.25f;
  for (float receive : {1.0f, 0.25f}) {
    props.receive_gi = receive;
    Scene scene(1);
    BgMap bg;
    for (auto &s : bg.slots) s.color = Color(1.0f);
    WrappedDiffuse white(Color(1.0f), &props);
    Material m(&white);
    scene.addPlane(Vector(0, 0, 0), Vector(0, 0, 1), &m);
    scene.engine().setBgMap(&bg);
    scene.engine().settings().giOn = 1;
    scene.engine().settings().giSubdivs = 2;
    Camera cam{Vector(0, -2, 2), Vector(0, 0, 0)};
    Image img = render(scene, cam, 4, 4, 1, 1);
    EXPECT_NEAR(img.meanIntensity(), receive, 1e-5);
  }
}

TEST(Caustics, SpecularRaysOnGIPathsFollowTheCausticsSwitchesAndMultipliers) {
  // A white diffuse floor beside an upright mirror under a white sky: the
  // floor's GI rays see the sky directly or through the mirror (a reflective
  // caustic path); the caustic part scales with the multipliers.
  struct Case {
    int reflectCaustics;
    float generate, receive;
  } cases[] = {{0, 1, 1}, {1, 1, 1}, {1, 0.5f, 1}, {1, 1, 0.5f}};
  double results[4];
  int i = 0;
  for (const Case &c : cases) {
    Props mirrorProps, floorProps;
    mirrorProps.generate_caustics = c.generate;
    floorProps.receive_caustics = c.receive;
    Scene scene(1);
    BgMap bg;
    for (auto &s : bg.slots) s.color = Color(1.0f);
    WrappedDiffuse white(Color(1.0f), &floorProps);
    Material floor(&white);
    MirrorBSDF mirrorBsdf{Color(1.0f)};
    struct MirrorMaterial : public Shadeable {
      MirrorBSDF *bsdf;
      Props *props;
      void shade(LumoContext &rc) override {
        rc.surfaceProperties = props;
        shadeBSDF(rc, bsdf, 0);
      }
    } mirror;
    mirror.bsdf = &mirrorBsdf;
    mirror.props = &mirrorProps;
    scene.addPlane(Vector(0, 0, 0), Vector(0, 0, 1), &floor);
    scene.addRect(Vector(1, 0, 2.5f), Vector(0, 0, 2.5f), Vector(0, 5, 0), &mirror);  // facing -x
    scene.engine().setBgMap(&bg);
    scene.engine().settings().giOn = 1;
    scene.engine().settings().giSubdivs = 8;
    scene.engine().settings().giReflectCaustics = c.reflectCaustics;
    scene.engine().settings().secondaryEngine = 0;
    scene.engine().dmcSettings().adaptiveAmount = 0.0f;
    Camera cam{Vector(0, -0.5f, 0.5f), Vector(0, 0, 0)};
    results[i++] = render(scene, cam, 4, 4, 1, 1).meanIntensity();
  }
  EXPECT_NEAR(results[1], 1.0, 1e-4);                    // the mirror shows the sky
  EXPECT_LT(results[0], results[1] - 0.05);              // caustics off: darker
  EXPECT_NEAR(results[2], 0.5 * (results[0] + results[1]), 1e-3);  // half the caustic
  EXPECT_NEAR(results[3], 0.5 * (results[0] + results[1]), 1e-3);
}

TEST(ShadeEngine, WeightingQuerySettingsFromTheParameterBlockAndIdentifiers) {
  Scene scene(1);
  ShadeEngine &e = scene.engine();
  LumoContext *rc = scene.getThreadData(0)->newContext();
  // Light samples are weighted exactly where the GI rays will see the lights.
  struct Case {
    int giOn, secondary, depth, giDepth, weighted;
  } cases[] = {{0, 2, 3, 0, 0}, {1, 2, 3, 0, 1}, {1, 0, 3, 0, 1}, {1, 0, 3, 1, 0},
               {1, 2, 3, 3, 1}, {1, 2, 3, 4, 0}};
  for (const Case &c : cases) {
    e.settings().giOn = c.giOn;
    e.settings().secondaryEngine = c.secondary;
    e.settings().giDepth = c.depth;
    rc->giDepth = c.giDepth;
    EXPECT_EQ(getLightWeighting(*rc), c.weighted) << c.giOn << c.secondary << c.depth << c.giDepth;
  }
  rc->releaseContext();
  // Without an engine: defaults, no weighting.
  LumoCore plain;
  plain.setNumThreads(1);
  LumoContext *pc = plain.getThreadData(0)->newContext();
  EXPECT_EQ(getLightWeighting(*pc), 0);
  EXPECT_EQ(getShadeSettings(*pc).maxTraceDepth, ShadeSettings().maxTraceDepth);
  pc->releaseContext();
  // The parameter block.
  LumoParams p;
  p.options.mtl_limitDepth = 1;
  p.options.mtl_maxDepth = 4;
  p.options.light_doShadows = 0;
  p.options.mtl_transpMaxLevels = 0;
  p.gi.on = 1;
  p.gi.reflect_caustics = 1;
  p.dmcgi.subdivs = 0;
  ShadeSettings s;
  s.fromParams(p);
  EXPECT_EQ(s.maxTraceDepth, 4);
  EXPECT_EQ(s.doShadows, 0);
  EXPECT_EQ(s.transpMaxLevels, 1);
  EXPECT_EQ(s.giOn, 1);
  EXPECT_EQ(s.giReflectCaustics, 1);
  EXPECT_EQ(s.giSubdivs, 1);
  p.options.mtl_limitDepth = 0;
  s.fromParams(p);
  EXPECT_EQ(s.maxTraceDepth, 20);
  // Identifiers are distinct and never 0.
  int a = e.newSamplerId(), b = e.newSamplerId();
  EXPECT_NE(a, b);
  EXPECT_NE(a, 0);
  EXPECT_NE(e.newIdentifier(), e.newIdentifier());
}
