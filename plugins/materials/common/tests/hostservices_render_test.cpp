// The materials that work through the host's sequence-data services: the
// environment override (the per-thread override stacks) and the object
// exclusion (the per-thread exclusion tables and the name lookup), traced
// and rendered through the real core. The sequence data of the kit gets the
// services from small test classes built on the core's interfaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/environment.h"
#include "lumo/hostinterfaces.h"
#include "materialscene.h"
#include "samplercounts.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

const Color kRed(1, 0, 0), kGreen(0, 1, 0), kBlue(0, 0, 1), kYellow(1, 1, 0), kGrey(0.3f);
constexpr int kMaxThreads = 16;

void expectColor(const Color &got, const Color &want, double tol, const std::string &what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " channel " << i;
}

// The override stacks of the host: one per render thread, counting what
// every thread pushed and popped (each thread writes only its own slot).
class TestStacks : public EnvironmentOverrideStack {
 public:
  TestStacks() : stacks(kMaxThreads), counts(kMaxThreads) {}
  PluginBase *getPlugin() override { return nullptr; }
  void renderBegin(LumoRenderer *) override {}
  void renderEnd(LumoRenderer *) override {}
  void frameBegin(LumoRenderer *) override {}
  void frameEnd(LumoRenderer *) override {}
  void push(LumoContext &rc, SequenceDataEnvironment *e) override {
    const int t = rc.getThreadIndex();
    stacks[size_t(t)].push_back(e);
    ++counts[size_t(t)].pushes;
  }
  void pop(LumoContext &rc) override {
    const int t = rc.getThreadIndex();
    if (stacks[size_t(t)].empty()) {
      ++counts[size_t(t)].emptyPops;
      return;
    }
    stacks[size_t(t)].pop_back();
    ++counts[size_t(t)].pops;
  }
  SequenceDataEnvironment *top(LumoContext &rc) override {
    const auto &s = stacks[size_t(rc.getThreadIndex())];
    return s.empty() ? nullptr : s.back();
  }

  struct Counts {
    long pushes = 0, pops = 0, emptyPops = 0;
    char pad[40];  // one cache line per thread
  };
  std::vector<std::vector<SequenceDataEnvironment *>> stacks;
  std::vector<Counts> counts;
};

// The exclusion tables of the host: one per render thread, made up front.
class TestExclusionTables : public ObjectExclusionHost {
 public:
  TestExclusionTables() {
    tables = new ObjectExclusionTable[kMaxThreads];
    numTables = kMaxThreads;
  }
  ~TestExclusionTables() override {
    for (int i = 0; i < numTables; ++i) freeExclusionTable(tables[i]);
    delete[] tables;
  }
  PluginBase *getPlugin() override { return nullptr; }
  void renderBegin(LumoRenderer *) override {}
  void renderEnd(LumoRenderer *) override {}
  void frameBegin(LumoRenderer *) override {}
  void frameEnd(LumoRenderer *) override {}
  // The entry of thread 0 at depth d (an empty one beyond the table).
  ObjectExclusionEntry entry(int d) const {
    const ObjectExclusionTable &t = tables[0];
    return d < t.count ? t.entries[d] : ObjectExclusionEntry();
  }
};

// A list parameter of names ("objects").
class NameList : public LumoPluginParameter {
 public:
  explicit NameList(std::vector<std::string> names) : names_(std::move(names)) {}
  const char *getName() override { return "objects"; }
  int getCount(double) override { return int(names_.size()); }
  const char *getString(int i, double) override {
    return i >= 0 && size_t(i) < names_.size() ? names_[size_t(i)].c_str() : nullptr;
  }
  int getType(int, double) override { return kParamTypeString; }

 private:
  std::vector<std::string> names_;
};

// An integer (and flag) parameter that is `early` before time 0.5 and
// `late` from then on.
class StepInt : public LumoPluginParameter {
 public:
  StepInt(const char *name, int early, int late) : name_(name), early_(early), late_(late) {}
  const char *getName() override { return name_; }
  int getInt(int, double t) override { return t < 0.5 ? early_ : late_; }
  int getBool(int i, double t) override { return getInt(i, t) != 0; }
  float getFloat(int i, double t) override { return float(getInt(i, t)); }
  int getType(int, double) override { return kParamTypeInt; }

 private:
  const char *name_;
  int early_, late_;
};

class HostServices : public MaterialScene {
 protected:
  void SetUp() override {
    loadLibraries({"BRDFDiffuse", "BRDFMirror", "BRDFLight", "MtlSingleBRDF", "MtlOverrideEnvironment",
                   "MtlObjectExclusion", "MtlWrapper"});
  }
  // A render whose sequence data offers the test services.
  void attachServices(TestRender &r) {
    r.sd.attachInterface(&stacks, 0);
    r.sd.attachInterface(&exclusion, 0);
    r.sd.attachInterface(&lookup, 0);
  }
  // What `probe` sees in a blue world in a frame at `time`, with the services.
  template <class F>
  Color seenAt(double time, F probe) {
    TestRender r(kit);
    attachServices(r);
    r.setEnvironment(kBlue);
    r.fd.frameTime = time;
    EXPECT_EQ(r.begin(), 1);
    const Color c = probe(r);
    r.end();
    return c;
  }
  template <class I>
  static I *part(LumoPluginInterface *p, InterfaceID id) {
    return static_cast<I *>(Kit::pluginOf(p)->getInterface(id));
  }

  TestStacks stacks;
  TestExclusionTables exclusion;
  TavLumoCore::PluginLookupTable lookup;
};

// ---------------------------------------------------------------------------
// Environment override

class EnvironmentOverride : public HostServices {
 protected:
  // An override material around a mirror.
  LumoPluginInterface *overrideMirror() {
    LumoPluginInterface *m = kit.create("MtlOverrideEnvironment");
    kit.setPlugin(m, "base_mtl", mirror());
    return m;
  }
};

TEST_F(HostServices, MaterialsWithoutABaseShadeOpaqueBlackOverWhateverWasThere) {
  // Called by another material, a shade without a base must still write its
  // result, not leave the caller's.
  const char *const kinds[] = {"MtlOverrideEnvironment", "MtlObjectExclusion", "MtlWrapper"};
  std::vector<LumoPluginInterface *> materials;
  for (const char *kind : kinds) materials.push_back(kit.create(kind));
  sphere(single(diffuseBRDF(Color(0.5f))), Vector(0, 0, 0), 1.0f);
  TestRender r(kit);
  attachServices(r);
  ASSERT_EQ(r.begin(), 1);
  LumoContext *rc = r.hitContext(Vector(0, -6, 0), Vector(0, 1, 0));
  for (size_t i = 0; i < materials.size(); ++i) {
    SCOPED_TRACE(kinds[i]);
    LumoPluginInterface *m = materials[i];
    rc->result.setInvisible();
    rc->result.color = Color(5.0f);
    static_cast<MaterialInterface *>(Kit::pluginOf(m)->getInterface(EXT_MATERIAL))->shade(*rc);
    expectColor(rc->result.color, Color(0.0f), 0.0, "colour");
    expectColor(rc->result.alpha, Color(1.0f), 0.0, "alpha");
    expectColor(rc->result.transparency, Color(0.0f), 0.0, "transparency");
  }
  rc->releaseContext();
  r.end();
}

TEST_F(EnvironmentOverride, ReflectionsOfTheWrappedMirrorSeeItsEnvironment) {
  // Two mirror spheres in a blue world; the left one's material overrides.
  // The camera ray at a sphere's centre reflects straight back into the
  // environment.
  // Every colour is set (background green, reflection red, refraction
  // yellow); the switches decide which count.
  struct Case {
    const char *what;
    std::vector<const char *> switches;
    float textureMult;  // < 0: no reflection texture
    Color left;
  };
  const std::vector<Case> cases = {
      {"reflection override", {"override_reflect"}, -1.0f, kRed},
      {"the background override alone also colours reflections", {"override_bg"}, -1.0f, kGreen},
      {"background and reflection: the reflection's", {"override_bg", "override_reflect"}, -1.0f, kRed},
      {"a refraction override leaves reflections alone", {"override_refract"}, -1.0f, kBlue},
      {"switches off override nothing", {}, -1.0f, kBlue},
      {"a texture times its multiplier, not the colour", {"override_reflect"}, 0.5f, kYellow * 0.5f},
      {"a texture of multiplier 0 gives black", {"override_reflect"}, 0.0f, Color(0.0f)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    LumoPluginInterface *m = overrideMirror();
    kit.setColor(m, "bg_color", kGreen);
    kit.setColor(m, "reflect_color", kRed);
    kit.setColor(m, "refract_color", kYellow);
    for (const char *name : c.switches) kit.setBool(m, name, true);
    if (c.textureMult >= 0.0f) {
      LumoPluginInterface *tex = kit.create("TestTexture");
      kit.setAColor(tex, "color", AColor(kYellow, 1.0f));
      kit.setPlugin(m, "reflect_tex", tex);
      kit.setFloat(m, "reflect_tex_mult", c.textureMult);
    }
    sphere(m, Vector(-1.5f, 0, 0), 1.0f);
    sphere(mirror(), Vector(1.5f, 0, 0), 1.0f);
    TestRender r(kit);
    attachServices(r);
    r.setEnvironment(kBlue);
    ASSERT_EQ(r.begin(), 1);
    expectColor(r.trace(Vector(-1.5f, -6, 0), Vector(0, 1, 0)).color, c.left, 1e-4, "override mirror");
    expectColor(r.trace(Vector(1.5f, -6, 0), Vector(0, 1, 0)).color, kBlue, 1e-4, "plain mirror");
    // The camera's own environment is the scene's.
    expectColor(r.trace(Vector(0, -6, 3), Vector(0, 1, 0)).color, kBlue, 1e-6, "background");
    r.end();
    for (const auto &s : stacks.stacks) EXPECT_TRUE(s.empty());
    EXPECT_EQ(r.progress.countWarnings("MtlOverrideEnvironments"), 0);
  }
}

TEST_F(EnvironmentOverride, TheSlotFollowsTheRayKindWithGIFirst) {
  LumoPluginInterface *m = overrideMirror();
  kit.setBool(m, "override_gi", true);
  kit.setColor(m, "gi_color", kGreen);
  kit.setBool(m, "override_reflect", true);
  kit.setColor(m, "reflect_color", kRed);
  kit.setBool(m, "override_refract", true);
  kit.setColor(m, "refract_color", kYellow);
  sphere(m, Vector(0, 0, 0), 1.0f);
  TestRender r(kit);
  attachServices(r);
  r.setEnvironment(kBlue);
  ASSERT_EQ(r.begin(), 1);
  auto *env = part<SequenceDataEnvironment>(m, EXT_ENVIRONMENT_OVERRIDE);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->getInterfaceID(), EXT_ENVIRONMENT_OVERRIDE);
  EXPECT_STREQ(env->getInterfaceName(), "EXT_ENVIRONMENT_OVERRIDE");
  EXPECT_EQ(env->getPlugin(), Kit::pluginOf(m));
  struct Case {
    int flags;
    int answers;
    Color color;
  } cases[] = {{RAYFLAG_GI | RAYFLAG_REFLECT, 1, kGreen},  {RAYFLAG_GI, 1, kGreen},
               {RAYFLAG_REFLECT | RAYFLAG_REFRACT, 1, kRed}, {RAYFLAG_REFRACT, 1, kYellow},
               {RAYFLAG_COLOR, 0, Color(0.0f)}};
  LumoContext *rc = r.hitContext(Vector(0, -5, 0), Vector(0, 1, 0));
  for (const Case &c : cases) {
    rc->rayFlags = c.flags;
    Color out(0.0f);
    EXPECT_EQ(env->overrideEnvironment(*rc, out), c.answers) << c.flags;
    expectColor(out, c.color, 1e-6, "flags " + std::to_string(c.flags));
  }
  rc->releaseContext();
  r.end();
}

TEST_F(EnvironmentOverride, SwitchesAreReadAtTheFrameTime) {
  LumoPluginInterface *m = overrideMirror();
  kit.setParam(m, new StepInt("override_reflect", 0, 1));
  kit.setColor(m, "reflect_color", kRed);
  sphere(m, Vector(0, 0, 0), 1.0f);
  for (double time : {0.0, 1.0})
    expectColor(seenAt(time, [](TestRender &r) { return r.trace(Vector(0, -6, 0), Vector(0, 1, 0)).color; }),
                time < 0.5 ? kBlue : kRed, 1e-4, "time " + std::to_string(time));
}

TEST_F(EnvironmentOverride, WithoutTheHostServicesItShadesLikeItsBaseAndWarns) {
  LumoPluginInterface *m = overrideMirror();
  kit.setBool(m, "override_reflect", true);
  kit.setColor(m, "reflect_color", kRed);
  sphere(m, Vector(0, 0, 0), 1.0f);
  // No base material: the result stays as the core preset it.
  sphere(kit.create("MtlOverrideEnvironment"), Vector(3, 0, 0), 1.0f);
  TestRender r(kit);
  r.setEnvironment(kBlue);
  ASSERT_EQ(r.begin(), 1);
  expectColor(r.trace(Vector(0, -6, 0), Vector(0, 1, 0)).color, kBlue, 1e-4, "no stack");
  const ShadeResult none = r.trace(Vector(3, -6, 0), Vector(0, 1, 0));
  expectColor(none.color, Color(0.0f), 1e-6, "no base: colour");
  expectColor(none.alpha, Color(1.0f), 1e-6, "no base: alpha");
  r.end();
  EXPECT_EQ(r.progress.countWarnings(
                "No overridable environment interface is present in sequence data - MtlOverrideEnvironments will not "
                "function as expected"),
            2);
  // The kit's sequence data has the core's background map.
  EXPECT_EQ(r.progress.countWarnings("No sequence environment is present"), 0);
}

TEST_F(EnvironmentOverride, EveryShadeAndSamplerLeavesTheStackAsItFoundIt) {
  // A floor whose wrapper takes its samplers through the override material
  // (push at newBSDF, removal at deleteBSDF) and a mirror sphere that shades
  // through it (push and pop around the base shade), on 8 threads with GI.
  LumoPluginInterface *counting = kit.create("TestCountingBRDF");
  kit.setPlugin(counting, "brdf", diffuseBRDF(Color(0.6f)));
  LumoPluginInterface *floorOverride = kit.create("MtlOverrideEnvironment");
  kit.setPlugin(floorOverride, "base_mtl", single(counting));
  kit.setBool(floorOverride, "override_gi", true);
  kit.setColor(floorOverride, "gi_color", kGreen);
  LumoPluginInterface *wrapper = kit.create("MtlWrapper");
  kit.setPlugin(wrapper, "base_material", floorOverride);
  plane(wrapper);
  LumoPluginInterface *m = overrideMirror();
  kit.setBool(m, "override_reflect", true);
  kit.setColor(m, "reflect_color", kRed);
  sphere(m, Vector(0, 0, 1), 0.8f);
  pointLight(Vector(2, -2, 4), 20.0f);
  TestRender r(kit);
  attachServices(r);
  renderOnEightThreads(r);
  long pushes = 0, pops = 0;
  for (int t = 0; t < kMaxThreads; ++t) {
    EXPECT_TRUE(stacks.stacks[size_t(t)].empty()) << t;
    EXPECT_EQ(stacks.counts[size_t(t)].emptyPops, 0) << t;
    pushes += stacks.counts[size_t(t)].pushes;
    pops += stacks.counts[size_t(t)].pops;
  }
  EXPECT_GT(pushes, 1000);
  EXPECT_EQ(pops, pushes);
  // Every floor sampler went back through the override (the counts are
  // those of the last render; how the buckets spread over the threads is
  // up to the scheduler in so small a scene).
  auto *count = static_cast<TestCounterInterface *>(Kit::pluginOf(counting)->getInterface(EXT_TEST_COUNTER));
  EXPECT_GT(count->taken(), 300);
  EXPECT_EQ(count->returned(), count->taken());
  EXPECT_EQ(count->strayReturns(), 0);
  EXPECT_EQ(count->outAtFrameEnd(), 0);
  // The floor's GI sees green: it is greener than it is red.
  const Color floor = r.meanPixel(0, 28, 31, 31);
  EXPECT_GT(floor.g, floor.r * 1.2f);
}

// ---------------------------------------------------------------------------
// Object exclusion

// A mirror wall at y = 0 facing -y, with two glowing spheres in front of it,
// red A at x = -0.8 and green B at x = 0.8, and a floor at z = -2 lit by a
// point light above A. The reflection rays of `reflected(x)` leave the
// mirror at (x, 0, 0) towards the sphere at that x; the camera ray there
// passes below the spheres.
class ObjectExclusion : public HostServices {
 protected:
  void build(LumoPluginInterface *mirrorMaterial) {
    wall = kit.create("TestQuad");
    kit.setVector(wall, "center", Vector(0, 0, 0));
    kit.setVector(wall, "u", Vector(2, 0, 0));
    kit.setVector(wall, "v", Vector(0, 0, 2));
    kit.setPlugin(wall, "material", mirrorMaterial);
    a = sphere(glowing(kRed), Vector(-0.8f, -3, 0.6f), 0.3f);
    b = sphere(glowing(kGreen), Vector(0.8f, -3, 0.6f), 0.3f);
    LumoPluginInterface *floor = kit.create("TestPlane");
    kit.setVector(floor, "point", Vector(0, 0, -2));
    kit.setVector(floor, "normal", Vector(0, 0, 1));
    kit.setPlugin(floor, "material", single(diffuseBRDF(Color(1.0f))));
    pointLight(Vector(-0.8f, -3, 3), 10.0f);
    lookup.setPluginPair("A", Kit::pluginOf(a));
    lookup.setPluginPair("B", Kit::pluginOf(b));
  }
  LumoPluginInterface *exclusionMirror(int mode) {
    LumoPluginInterface *m = kit.create("MtlObjectExclusion");
    kit.setPlugin(m, "base_mtl", mirror());
    kit.setInt(m, "mode", mode);
    return m;
  }
  static Color reflected(TestRender &r, float x) { return r.trace(Vector(x, -5, -1), Vector(0, 5, 1)).color; }

  LumoPluginInterface *wall = nullptr, *a = nullptr, *b = nullptr;
};

TEST_F(ObjectExclusion, TheListDecidesWhatReflectionsSee) {
  struct Case {
    const char *what;
    int mode;
    std::vector<int> objects;         // 0 for A, 1 for B
    std::vector<std::string> names;  // used when not empty
    int shortCircuit;
    Color seenA, seenB;  // in the reflections at A's and B's place
  };
  const std::vector<Case> cases = {
      {"mode 0 ignores A", 0, {0}, {}, 1, kBlue, kGreen},
      {"mode 1 sees only A", 1, {0}, {}, 1, kRed, kBlue},
      {"mode 2 excludes nothing", 2, {0}, {}, 1, kRed, kGreen},
      // Reflection rays of the mirror take the environment when they are
      // not traced (the short circuit; answered below).
      {"an empty include list short-circuits reflection rays", 1, {}, {}, 1, kBlue, kBlue},
      {"without the short circuit they pass everything", 1, {}, {}, 0, kBlue, kBlue},
      {"names: mode 0 ignores A, an unknown name is skipped", 0, {}, {"nowhere", "A"}, 1, kBlue, kGreen},
      {"names: only unknown ones exclude nothing", 0, {}, {"nowhere"}, 1, kRed, kGreen},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kit.manager.deleteAllPlugins();
    lookup = TavLumoCore::PluginLookupTable();
    LumoPluginInterface *m = exclusionMirror(c.mode);
    kit.setInt(m, "short_circuit", c.shortCircuit);
    build(m);
    if (!c.names.empty()) {
      kit.setParam(m, new NameList(c.names));
    } else if (!c.objects.empty()) {
      std::vector<LumoPluginInterface *> list;
      for (int k : c.objects) list.push_back(k == 0 ? a : b);
      kit.setPluginList(m, "objects", list);
    }
    TestRender r(kit);
    attachServices(r);
    r.setEnvironment(kBlue);
    ASSERT_EQ(r.begin(), 1);
    expectColor(reflected(r, -0.8f), c.seenA, 1e-4, "at A");
    expectColor(reflected(r, 0.8f), c.seenB, 1e-4, "at B");
    // What the mirror reflects changes; what the camera sees does not.
    expectColor(r.trace(Vector(-0.8f, -5, 0.6f), Vector(0, 1, 0)).color, kRed, 1e-5, "A to the camera");
    // A still shadows the floor below it.
    const Color shadowed = r.trace(Vector(-0.8f, -4, -1.5f), Vector(0, 1, -0.5f)).color;
    const Color lit = r.trace(Vector(-0.8f, -5, -1.5f), Vector(0, 0.5f, -0.5f)).color;
    EXPECT_LT(shadowed.r, 1e-5f);
    EXPECT_GT(lit.r, 0.05f);
    r.end();
    EXPECT_EQ(exclusion.entry(0).exclusion, nullptr);
    EXPECT_EQ(r.progress.countWarnings("MtlObjectExclusion"), 0);
  }
}

TEST_F(ObjectExclusion, TheModeIsReadAtTheFrameTime) {
  LumoPluginInterface *m = exclusionMirror(0);
  kit.setParam(m, new StepInt("mode", 2, 0));
  build(m);
  kit.setPluginList(m, "objects", {a});
  for (double time : {0.0, 1.0})
    expectColor(seenAt(time, [](TestRender &r) { return reflected(r, -0.8f); }), time < 0.5 ? kRed : kBlue, 1e-4,
                "time " + std::to_string(time));
}

TEST_F(ObjectExclusion, SamplersRestoreTheEntryTheyFoundInAnyOrder) {
  LumoPluginInterface *m1 = exclusionMirror(0);
  LumoPluginInterface *m2 = exclusionMirror(1);
  build(m1);
  kit.setPluginList(m1, "objects", {a, wall});
  TestRender r(kit);
  attachServices(r);
  ASSERT_EQ(r.begin(), 1);
  auto *bsdf1 = part<BSDFInterface>(m1, EXT_BSDF);
  auto *bsdf2 = part<BSDFInterface>(m2, EXT_BSDF);
  auto *x1 = part<ObjectExclusionInterface>(m1, EXT_OBJECT_EXCLUSION);
  auto *x2 = part<ObjectExclusionInterface>(m2, EXT_OBJECT_EXCLUSION);
  ASSERT_TRUE(bsdf1 && bsdf2 && x1 && x2);
  EXPECT_STREQ(x1->getInterfaceName(), "EXT_OBJECT_EXCLUSION");
  EXPECT_EQ(x1->getPlugin(), Kit::pluginOf(m1));
  LumoContext *rc = r.hitContext(Vector(0, -5, 0), Vector(0, 1, 0));
  ASSERT_NE(rc->hitKind, HITKIND_NONE);

  // A sampler registers its exclusion for the context's rays until it is back.
  BSDFSampler *s1 = bsdf1->newBSDF(*rc, 0);
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(exclusion.entry(0).exclusion, x1);
  EXPECT_EQ(exclusion.entry(0).key, rc->rayId);
  EXPECT_GE(exclusion.tables[0].count, 2);
  // Two samplers at one depth: giving back the first leaves the second's.
  BSDFSampler *s2 = bsdf2->newBSDF(*rc, 0);
  EXPECT_EQ(exclusion.entry(0).exclusion, x2);
  bsdf1->deleteBSDF(*rc, s1);
  EXPECT_EQ(exclusion.entry(0).exclusion, x2);
  bsdf2->deleteBSDF(*rc, s2);
  // Nested in order: each puts back what it found.
  s1 = bsdf1->newBSDF(*rc, 0);
  const ObjectExclusionEntry before = exclusion.entry(0);
  s2 = bsdf2->newBSDF(*rc, 0);
  bsdf2->deleteBSDF(*rc, s2);
  EXPECT_EQ(exclusion.entry(0).exclusion, before.exclusion);
  EXPECT_EQ(exclusion.entry(0).key, before.key);
  bsdf1->deleteBSDF(*rc, s1);

  // A context flagged to take no exclusion leaves the table as it is.
  const ObjectExclusionEntry untouched = exclusion.entry(0);
  rc->rayFlags |= RAYFLAG_NO_EXCLUSION;
  s1 = bsdf1->newBSDF(*rc, 0);
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(exclusion.entry(0).exclusion, untouched.exclusion);
  EXPECT_EQ(exclusion.entry(0).key, untouched.key);
  bsdf1->deleteBSDF(*rc, s1);
  EXPECT_EQ(exclusion.entry(0).exclusion, untouched.exclusion);

  // The answers: only reflection and refraction rays of a spawned context
  // are excluded, and a surface never excludes itself; an empty include list
  // short-circuits reflection rays only.
  rc->rayFlags = RAYFLAG_COLOR;
  EXPECT_EQ(rc->hit.object, Kit::pluginOf(wall));
  LumoContext *child = rc->newSpawnContext(rc->rayKind, Color(1.0f), RAYFLAG_REFLECT, Vector(0, -1, 0));
  ASSERT_EQ(child->parentContext, rc);
  struct Case {
    int flags;
    int a, b, self, circuit1, circuit2;
  } cases[] = {{RAYFLAG_COLOR | RAYFLAG_REFLECT, 1, 0, 0, 0, 1},
               {RAYFLAG_COLOR | RAYFLAG_REFRACT, 1, 0, 0, 0, 0},
               {RAYFLAG_SHADOW, 0, 0, 0, 0, 0},
               {RAYFLAG_COLOR | RAYFLAG_GI, 0, 0, 0, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    child->rayFlags = c.flags;
    EXPECT_EQ(x1->isExcluded(*child, Kit::pluginOf(a)), c.a);
    EXPECT_EQ(x1->isExcluded(*child, Kit::pluginOf(b)), c.b);
    EXPECT_EQ(x1->isExcluded(*child, Kit::pluginOf(wall)), c.self);
    EXPECT_EQ(x1->shortCircuit(*child), c.circuit1);
    EXPECT_EQ(x2->shortCircuit(*child), c.circuit2);
  }
  rc->rayFlags = RAYFLAG_COLOR | RAYFLAG_REFLECT;
  EXPECT_EQ(x1->isExcluded(*rc, Kit::pluginOf(a)), 0);  // a camera ray has no parent
  EXPECT_EQ(x2->shortCircuit(*rc), 0);
  child->result.setOpaqueBlack();
  x1->shadeExcluded(*child, Kit::pluginOf(a));
  expectColor(child->result.transparency, Color(1.0f), 0.0, "excluded: transparency");
  expectColor(child->result.alpha, Color(0.0f), 0.0, "excluded: alpha");
  child->releaseContext();
  rc->releaseContext();
  r.end();
}

TEST_F(ObjectExclusion, MissingServicesAreReportedAndTheBaseShadesAlone) {
  LumoPluginInterface *m = exclusionMirror(0);
  build(m);
  kit.setParam(m, new NameList({"A"}));
  {
    // Neither the tables nor the lookup: two warnings, reflections as before.
    TestRender r(kit);
    r.setEnvironment(kBlue);
    ASSERT_EQ(r.begin(), 1);
    expectColor(reflected(r, -0.8f), kRed, 1e-4, "no host");
    r.end();
    EXPECT_EQ(r.progress.countWarnings("[MtlObjectExclusion::frameBegin] - Unable to acquire "
                                       "EXT_OBJECT_EXCLUSION_HOST - per-object reflection/refraction ignoring will "
                                       "not be available"),
              1);
    EXPECT_EQ(r.progress.countWarnings("[MtlObjectExclusion::frameBegin] - Unable to acquire EXT_PLUGIN_PAIR_HOST - "
                                       "can not resolve which objects need to be ignored"),
              1);
  }
  {
    // Tables without the lookup: a name list resolves to nothing.
    TestRender r(kit);
    r.sd.attachInterface(&exclusion, 0);
    r.setEnvironment(kBlue);
    ASSERT_EQ(r.begin(), 1);
    expectColor(reflected(r, -0.8f), kRed, 1e-4, "no lookup");
    r.end();
    EXPECT_EQ(r.progress.countWarnings("EXT_OBJECT_EXCLUSION_HOST"), 0);
    EXPECT_EQ(r.progress.countWarnings("EXT_PLUGIN_PAIR_HOST"), 1);
  }
}

}  // namespace
