// A fixture plug-in library describes a parameter of every kind and binds a
// field to each; the host side sets holders, runs frames at several times and
// reads what the core wrote into the instance's fields.
#include <gtest/gtest.h>

#include <string>

#include "core/animated.h"
#include "fixtures/paramfixture.h"
#include "lumo/renderer.h"
#include "sdk/defparams.h"
#include "sdk/pluginmanager.h"

using namespace LmUtils;
using TavLumoCore::AnimatedReal;
using TavLumoCore::AnimatedTransform;
using TavLumoCore::DefAnimRealParam;
using TavLumoCore::DefAnimTransformParam;

namespace {

// LUMO_BUILD_DIR comes from the build, and the library has to exist there before the tests run, or
// SetUp fails at loading.
const std::string kFixture = std::string(LUMO_BUILD_DIR) + "/fixtures/lumo/lumo_paramfixture.so";

// Usable only with textures that ignore their context argument, because no LumoContext is
// constructed in these zeroed bytes.
LumoContext &anyContext() {
  alignas(64) static unsigned char storage[64];
  return *reinterpret_cast<LumoContext *>(storage);
}

// A renderer that reports a frame time and nothing else.
class TestFrame : public LumoRenderer {
 public:
  LumoSequenceData *getSequenceData() override { return nullptr; }
  LumoFrameData *getFrameData() override { return nullptr; }
  int getNumThreads() override { return 1; }
  ProgressCallback *getProgressCallback() override { return nullptr; }
  ThreadManager *getThreadManager() override { return nullptr; }
  double getFrameTime() override { return time; }
  LumoCore *getLumoCore() override { return nullptr; }
  LumoRenderer *renderer() { return this; }
  // Set by a test before frameBegin, which evaluates the parameters at this time.
  double time = 0;
};

// Used in two roles: the default expected for the fixture's "m" and "t" rows, and the transform
// key set at time 10. Changing it means changing the defaults in the fixture library too.
const Matrix kScale2(Vector(2, 0, 0), Vector(0, 2, 0), Vector(0, 0, 2));

// GoogleTest builds a new object of this class for each test, so every test loads the library into
// its own manager and host.
class ParamFixtureTest : public ::testing::Test {
 protected:
  // Loading registers the library's descriptors with the host, which is why the search by name
  // comes second. If an assertion fails here, the test body is skipped but TearDown still runs.
  void SetUp() override {
    ASSERT_NE(manager.loadLibraries(kFixture.c_str(), &host, nullptr), nullptr);
    desc = host.findPluginDescByName("ParamFixture");
    ASSERT_NE(desc, nullptr);
  }
  void TearDown() override {
    // Instances go before the library is unloaded, because their code, destructors included, lives
    // in it.
    manager.deleteAllPlugins();
    manager.unloadAll(&host);
  }

  // Three views of one plug-in, none of them owned here; the manager deletes the plug-in in
  // TearDown.
  struct Instance {
    Plugin *plugin;
    LumoPluginInterface *lumo;
    ParamFixtureFields *fields;
  };
  // Uses EXPECT because the ASSERT macros return without a value and do not fit a function that
  // returns one. After a failure some members stay null, so callers check fields before they go
  // on.
  Instance create() {
    Instance in{};
    in.plugin = manager.createPlugin(kParamFixtureID, nullptr, 0);
    EXPECT_NE(in.plugin, nullptr);
    if (!in.plugin) return in;
    in.lumo = static_cast<LumoPluginInterface *>(in.plugin->getInterface(EXT_LUMO_PLUGIN));
    auto *fx = static_cast<ParamFixtureInterface *>(in.plugin->getInterface(EXT_PARAM_FIXTURE));
    in.fields = fx ? fx->getFields() : nullptr;
    EXPECT_TRUE(in.lumo && in.fields);
    return in;
  }

  DefaultPluginManager manager;
  LumoPluginHost host;
  // Describes a type in the loaded library, so it must not be used after unloadAll.
  LumoPluginDesc *desc = nullptr;
};

}  // namespace

TEST_F(ParamFixtureTest, RegistersEveryKindInCallOrder) {
  LumoParameterListDesc *params = desc->getParamListDesc();
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->getOwner(), desc);
  struct Row {
    const char *name;
    int kind, count;
  };
  // A count of -1 marks a row with a single value, 0 a row that takes a list. The table order is
  // the order in which the fixture adds its rows.
  const Row rows[] = {
      {"i", kParamKindInt, -1},
      {"f", kParamKindFloat, -1},
      {"b", kParamKindBool, -1},
      {"v", kParamKindVector, -1},
      {"c", kParamKindColor, -1},
      {"ac", kParamKindAColor, -1},
      {"m", kParamKindMatrix, -1},
      {"t", kParamKindTransform, -1},
      {"s", kParamKindString, -1},
      {"p", kParamKindPlugin, -1},
      {"tex", kParamKindTexture, -1},
      {"tex_def", kParamKindTexture, -1},
      {"tex_float", kParamKindTextureFloat, -1},
      {"tex_float_def", kParamKindTextureFloat, -1},
      {"tex_int", kParamKindTextureInt, -1},
      {"tex_int_def", kParamKindTextureInt, -1},
      {"tex_vector", kParamKindTextureVector, -1},
      {"plugins", kParamKindPlugin, 0},
      {"ints", kParamKindInt, 0},
      {"vectors", kParamKindVector, 0},
      {"map_channels", kParamKindList, 0},
      {"out_color", kParamKindOutputTexture, -1},
      {"out_float", kParamKindOutputTextureFloat, -1},
  };
  // Has to be fatal: the loop runs to getNumRows, and a longer description would index past the
  // end of the table.
  ASSERT_EQ(params->getNumRows(), int(sizeof rows / sizeof rows[0]));
  for (int i = 0; i < params->getNumRows(); ++i) {
    LumoParamRowInfo info;
    ASSERT_EQ(params->getRowInfo(i, info), 1);
    EXPECT_STREQ(info.name, rows[i].name);
    EXPECT_EQ(info.kind, rows[i].kind) << rows[i].name;
    EXPECT_EQ(info.count, rows[i].count) << rows[i].name;
  }
  LumoParamRowInfo p;
  // Row 9 is "p", a plug-in row that names the interface its value should offer.
  params->getRowInfo(9, p);
  EXPECT_EQ(p.interfaceID, EXT_TEXTURE);
}

TEST_F(ParamFixtureTest, UnsetParametersGiveDefaultsAndUnconnectedTexturesStayNull) {
  Instance in = create();
  ASSERT_TRUE(in.fields);
  // No parameter has been set, so what arrives in the fields comes from the rows' defaults. The
  // fixture counts its frames, hence the 1 below.
  in.lumo->frameBegin(nullptr);
  const ParamFixtureFields &f = *in.fields;
  EXPECT_EQ(f.frames, 1);
  EXPECT_EQ(f.i, 7);
  EXPECT_EQ(f.f, 1.5f);
  EXPECT_EQ(f.b, 1);
  EXPECT_EQ(f.v, Vector(1, 2, 3));
  EXPECT_EQ(f.c, Color(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(f.ac, AColor(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_EQ(f.m, kScale2);
  EXPECT_EQ(f.t, Transform(kScale2, Vector(1, 1, 1)));
  ASSERT_NE(f.s, nullptr);
  EXPECT_STREQ(f.s, "default text");
  EXPECT_EQ(f.p, nullptr);
  // A texture row without a default gives null, so a plug-in must test the pointer before using
  // it. The matching row with a default gives a constant texture instead.
  EXPECT_EQ(f.tex, nullptr);
  EXPECT_EQ(f.texFloat, nullptr);
  EXPECT_EQ(f.texInt, nullptr);
  EXPECT_EQ(f.texVector, nullptr);
  ASSERT_NE(f.texDef, nullptr);
  EXPECT_EQ(f.texDef->getTexColor(anyContext()), AColor(0.25f, 0.5f, 0.75f, 1.0f));
  ASSERT_NE(f.texFloatDef, nullptr);
  EXPECT_EQ(f.texFloatDef->getTexFloat(anyContext()), 0.25f);
  ASSERT_NE(f.texIntDef, nullptr);
  EXPECT_EQ(f.texIntDef->getTexInt(anyContext()), 3);
  EXPECT_EQ(f.plugins.count(), 0);
  // A default fills the field but does not count as a set parameter, so the lookup still finds
  // nothing.
  EXPECT_EQ(in.lumo->getParameter("i"), nullptr);
}

// Every kind set on two instances: one with an interpolating animated float,
// one with a stepped one; frames run at several times.
TEST_F(ParamFixtureTest, FramesWriteTheValuesAtTheirTimeIntoEveryField) {
  // The third instance gets no parameters; it serves as a plug-in value and as the producer of the
  // output textures.
  Instance smooth = create(), stepped = create(), other = create();
  ASSERT_TRUE(smooth.fields && stepped.fields && other.fields);

  // The flag chooses interpolation (true) or steps (false). Each curve already has a key of value
  // 0 at time 0, and setKey takes the value first and then the time, so this adds value 10 at time
  // 10.
  AnimatedReal ramp(true);
  ramp.setKey(10.0f, 10.0);
  AnimatedReal steps(false);
  steps.setKey(10.0f, 10.0);
  AnimatedTransform move;
  move.setKey(Transform(kScale2, Vector(10, 0, 0)), 10.0);
  DefAnimRealParam fSmooth("f", ramp), fStepped("f", steps);
  DefAnimTransformParam t("t", move);

  // The instances refer to these holders and do not copy their values, as the change through the
  // settable interface shows later. They must live until the last frameBegin of the test.
  DefIntParam i("i", 42), b("b", 0);
  DefVectorParam v("v", Vector(4, 5, 6));
  DefColorParam c("c", Color(0.9f, 0.8f, 0.7f));
  DefAColorParam ac("ac", AColor(0.6f, 0.5f, 0.4f, 0.3f));
  DefMatrixParam m("m", Matrix());
  DefStringParam s("s", "hello");
  DefPluginParam p("p", other.plugin);
  DefPluginParam tex("tex", other.plugin, 1);             // output 1: the other's colour output
  DefPluginParam texFloat("tex_float", other.plugin, 2);  // output 2: its float output
  DefFloatParam texFloatDef("tex_float_def", 0.6f);       // a constant as a float texture
  DefIntParam texInt("tex_int", 8);
  DefColorParam texVector("tex_vector", Color(1, 1, 1));  // no vector texture: null
  DefPluginListParam plugins("plugins");
  plugins.addPlugin(other.plugin);
  // A null entry is not dropped: it keeps its place, so the list has three entries with the middle
  // one null.
  plugins.addPlugin(nullptr);
  plugins.addPlugin(smooth.plugin);
  // Both get refused: the first name is not a row, and the second is a row, but an output.
  DefIntParam unknown("no_such_parameter", 1), output("out_color", 1);

  // The same holder objects are set on both instances; only "f" differs between them.
  LumoPluginParameter *common[] = {&t, &i,   &b,        &v,           &c,      &ac,        &m,      &s,
                                   &p, &tex, &texFloat, &texFloatDef, &texInt, &texVector, &plugins};
  for (Instance *in : {&smooth, &stepped}) {
    for (LumoPluginParameter *param : common) ASSERT_EQ(in->lumo->setParameter(param), 1) << param->getName();
    EXPECT_EQ(in->lumo->setParameter(&unknown), 0);
    EXPECT_EQ(in->lumo->setParameter(&output), 0);
  }
  ASSERT_EQ(smooth.lumo->setParameter(&fSmooth), 1);
  ASSERT_EQ(stepped.lumo->setParameter(&fStepped), 1);
  EXPECT_EQ(smooth.lumo->getParameter("f"), &fSmooth);

  struct Frame {
    double time;
    float smooth, stepped, offsetX;
  };
  // Outside the keys the end values hold: 0 at -5 and 10 at 20. At 2.5 the ramp gives 10 * 2.5 /
  // 10 = 2.5, while the stepped curve stays at 0 until time 10 is reached. The x offset follows
  // the ramp because its keys span the same times and values.
  const Frame frames[] = {
      {-5, 0, 0, 0}, {0, 0, 0, 0}, {2.5, 2.5f, 0, 2.5f}, {5, 5, 0, 5}, {10, 10, 10, 10}, {20, 10, 10, 10},
  };
  TestFrame frame;
  int n = 0;
  for (const Frame &k : frames) {
    SCOPED_TRACE(k.time);
    frame.time = k.time;
    smooth.lumo->frameBegin(frame.renderer());
    stepped.lumo->frameBegin(frame.renderer());
    ++n;
    EXPECT_FLOAT_EQ(smooth.fields->f, k.smooth);
    EXPECT_FLOAT_EQ(stepped.fields->f, k.stepped);
    for (Instance *in : {&smooth, &stepped}) {
      const ParamFixtureFields &f = *in->fields;
      EXPECT_EQ(f.frames, n);
      EXPECT_FLOAT_EQ(f.t.offs.x, k.offsetX);
      EXPECT_EQ(f.i, 42);
      EXPECT_EQ(f.b, 0);
      EXPECT_EQ(f.v, Vector(4, 5, 6));
      EXPECT_EQ(f.c, Color(0.9f, 0.8f, 0.7f));
      EXPECT_EQ(f.ac, AColor(0.6f, 0.5f, 0.4f, 0.3f));
      EXPECT_EQ(f.m, Matrix());
      EXPECT_STREQ(f.s, "hello");
      EXPECT_EQ(f.p, static_cast<PluginBase *>(other.plugin));
      ASSERT_NE(f.tex, nullptr);
      // Outputs are numbered from 1 and input rows do not count: output 1 is "out_color", although
      // that is row 21 of the description.
      EXPECT_EQ(f.tex->getTexColor(anyContext()),
                AColor(kFixtureOutColor[0], kFixtureOutColor[1], kFixtureOutColor[2], kFixtureOutColor[3]));
      ASSERT_NE(f.texFloat, nullptr);
      EXPECT_EQ(f.texFloat->getTexFloat(anyContext()), kFixtureOutFloat);
      ASSERT_NE(f.texFloatDef, nullptr);
      EXPECT_EQ(f.texFloatDef->getTexFloat(anyContext()), 0.6f);
      ASSERT_NE(f.texInt, nullptr);
      EXPECT_EQ(f.texInt->getTexInt(anyContext()), 8);
      EXPECT_EQ(f.texIntDef->getTexInt(anyContext()), 3);  // still the default
      EXPECT_EQ(f.texVector, nullptr);
      ASSERT_EQ(f.plugins.count(), 3);
      EXPECT_EQ(f.plugins[0], static_cast<PluginBase *>(other.plugin));
      EXPECT_EQ(f.plugins[1], nullptr);
      // For the smooth instance this entry is the instance itself; a list may contain its own
      // plug-in.
      EXPECT_EQ(f.plugins[2], static_cast<PluginBase *>(smooth.plugin));
    }
  }
  // The transform interpolates all twelve components: halfway between the
  // identity key at 0 and the scale-2 key at 10 the scale is 1.5.
  frame.time = 5;
  smooth.lumo->frameBegin(frame.renderer());
  EXPECT_EQ(smooth.fields->t.m, Matrix(Vector(1.5f, 0, 0), Vector(0, 1.5f, 0), Vector(0, 0, 1.5f)));

  // The key times reach the renderer through the interpolating interface.
  auto *keys = static_cast<MyInterpolatingInterface *>(fStepped.getInterface(EXT_INTERPOLATING));
  ASSERT_NE(keys, nullptr);
  // Two keys after a single setKey call, because the key at time 0 counts. Index 1 is therefore
  // the one set at 10.
  EXPECT_EQ(keys->getKeyCount(), 2);
  EXPECT_EQ(keys->getKeyTime(1), 10.0);
  EXPECT_EQ(keys->isStepped(), 1);

  // A holder changed through its settable interface shows at the next frame
  // and not before.
  auto *settable = static_cast<LumoSettableParamInterface *>(i.getInterface(EXT_SETTABLE_PARAM));
  settable->setInt(-3, 0, 0);
  EXPECT_EQ(smooth.fields->i, 42);
  // Both instances hold the changed parameter, but only this one runs a frame, so only its field
  // picks up -3.
  smooth.lumo->frameBegin(frame.renderer());
  EXPECT_EQ(smooth.fields->i, -3);
  // Replacing a parameter on one instance leaves the other alone.
  DefIntParam i2("i", 1000);
  // Swaps the pointer in this instance alone. The smooth one keeps the shared holder, whose value
  // is now -3.
  ASSERT_EQ(stepped.lumo->setParameter(&i2), 1);
  stepped.lumo->frameBegin(frame.renderer());
  smooth.lumo->frameBegin(frame.renderer());
  EXPECT_EQ(stepped.fields->i, 1000);
  EXPECT_EQ(smooth.fields->i, -3);
}
