// Scene changes while the engine renders: the host edits its scene through
// the core's scene interface, the edits reach the engine in its work blocks
// (the renderer's command queue), and the engine applies them to its own
// copy of the scene (the renderer's scene) at the barrier: the record kinds,
// the order of a batch, batches spread over several blocks, plug-ins started
// through their references, the colour-mapping tracking, refused buffers,
// and four render threads that are never inside their pipeline while a
// batch is applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumo/colormap.h"
#include "lumo/drtask.h"
#include "lumo/framedata.h"
#include "lumo/geom.h"
#include "lumo/light.h"
#include "lumo/lumoplugin.h"
#include "lumo/params.h"
#include "lumo/renderer.h"
#include "lumo/scene.h"
#include "lumo/sequencedata.h"
#include "lumo/threads.h"
#include "rtengine/rtrenderer.h"
#include "sdk/pluginmanager.h"
#include "sdk/workblock.h"

using namespace LmUtils;

namespace {

// Render threads inside their pipeline right now, and the most seen by any
// hook that runs while a batch is applied.
std::atomic<int> gInside{0};
std::atomic<int> gInsideDuringApply{0};
std::atomic<int> gHookCalls{0};

void probe() {
  gHookCalls++;
  const int now = gInside.load();
  int seen = gInsideDuringApply.load();
  while (now > seen && !gInsideDuringApply.compare_exchange_weak(seen, now)) {
  }
}

// What the plug-ins and the renderer were asked to do, in order.
struct EventLog {
  std::mutex lock;
  std::vector<std::string> events;
  void add(const std::string &e) {
    std::lock_guard<std::mutex> g(lock);
    events.push_back(e);
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }
};
EventLog gLog;

// The colour mapper that a settings plug-in installs when it is set up.
DefaultColorMapper gInstalledMapper;

enum class Role { Plain, Geometry, Light, Camera, Settings };

// An interface that is known by its id only.
class IdOnly : public PluginInterface {
 public:
  IdOnly(InterfaceID id, PluginBase *owner) : id_(id), owner_(owner) {}
  InterfaceID getInterfaceID() override { return id_; }
  PluginBase *getPlugin() override { return owner_; }

 private:
  InterfaceID id_;
  PluginBase *owner_;
};

// One plug-in class for every role: the role picks the interfaces it
// answers. Its hooks log "<hook> <id>" and probe the render threads.
class ProbePlugin : public LumoPlugin, public RenderViewExtension, public RenderSettingsInterface {
 public:
  ProbePlugin(LumoPluginDesc *desc, Role role)
      : LumoPlugin(desc), role_(role), geometry_(EXT_GEOM_GEN_ID, this), light_(EXT_LIGHT, this) {}
  PluginInterface *getInterface(InterfaceID id) override {
    if (role_ == Role::Geometry && sameInterfaceID(id, EXT_GEOM_GEN_ID)) return &geometry_;
    if (role_ == Role::Light && sameInterfaceID(id, EXT_LIGHT)) return &light_;
    if (role_ == Role::Camera && sameInterfaceID(id, EXT_RENDER_VIEW)) return static_cast<RenderViewExtension *>(this);
    if (role_ == Role::Settings && sameInterfaceID(id, EXT_RENDER_SETTINGS))
      return static_cast<RenderSettingsInterface *>(this);
    return LumoPlugin::getInterface(id);
  }
  PluginBase *getPlugin() override { return this; }
  void renderBegin(LumoRenderer *) override { hook("renderBegin"); }
  void frameBegin(LumoRenderer *) override { hook("frameBegin"); }
  void frameEnd(LumoRenderer *) override { hook("frameEnd"); }
  void renderEnd(LumoRenderer *) override { hook("renderEnd"); }
  void setupSequence(LumoSequenceData *sd) override {
    hook("setup");
    if (role_ == Role::Settings) sd->colorMapper = &gInstalledMapper;
  }

 private:
  void hook(const char *what) {
    probe();
    gLog.add(std::string(what) + " " + std::to_string(getInstanceID()));
  }
  Role role_;
  IdOnly geometry_, light_;
};

class ProbeDesc : public LumoPluginDesc {
 public:
  ProbeDesc(PluginID id, const char *name, Role role) : LumoPluginDesc(&rows_), id_(id), name_(name), role_(role) {
    rows_.addParamPlugin("ref", 0);
    rows_.addParamPlugin("geometry", 0);
    rows_.addParamTransform("transform", Transform());
    rows_.addParamBool("visible", 1);
    rows_.addParamFloat("fov", 1.0f);
    rows_.addParamColor("color", Color(0.5f));
  }
  PluginID getPluginID() override { return id_; }
  Plugin *newPlugin(void *) override { return new ProbePlugin(this, role_); }
  void deletePlugin(Plugin *plugin) override { delete static_cast<ProbePlugin *>(plugin); }
  int supportsInterface(InterfaceID id) override { return sameInterfaceID(id, EXT_LUMO_PLUGIN) ? 1 : 0; }
  const char *getName() override { return name_; }

 private:
  LumoParameterListDesc rows_;
  PluginID id_;
  const char *name_;
  Role role_;
};

ProbeDesc gPlainDesc(0x00000C0FFEE10001ull, "ProbePlain", Role::Plain);
ProbeDesc gGeometryDesc(0x00000C0FFEE10002ull, "ProbeGeometry", Role::Geometry);
ProbeDesc gLightDesc(0x00000C0FFEE10003ull, "ProbeLight", Role::Light);
ProbeDesc gCameraDesc(0x00000C0FFEE10004ull, "ProbeCamera", Role::Camera);
ProbeDesc gSettingsDesc(0x00000C0FFEE10005ull, "ProbeSettings", Role::Settings);
ProbeDesc *const gDescs[] = {&gPlainDesc, &gGeometryDesc, &gLightDesc, &gCameraDesc, &gSettingsDesc};

void registerProbes(PluginManager &manager) {
  for (ProbeDesc *d : gDescs) manager.addSystemPluginDesc(d, nullptr);
}

// The engine's renderer: the core's renderer over its own plug-in manager
// (the engine's copy of the scene), whose command queue is the host's, its
// work exchange, and a log of the ray server and sequence calls.
class SceneRenderer : public LumoPluginRenderer {
 public:
  explicit SceneRenderer(CommandQueue *hostQueue) : hostQueue_(hostQueue) {
    registerProbes(manager);
    init(&manager);
  }
  LumoSequenceData *getSequenceData() override { return &sd; }
  LumoFrameData *getFrameData() override { return &fd; }
  ThreadManager *getThreadManager() override { return &runner; }
  PluginInterface *getInterface(InterfaceID id) override {
    if (sameInterfaceID(id, EXT_COMMAND_QUEUE)) return hostQueue_;
    return LumoPluginRenderer::getInterface(id);
  }
  int registerDistributedTask(DRTask *task) override { return exchange.registerTask(task); }
  int getRenderData(uint64_t node, int task, int32_t index, int32_t reserved, int32_t color, void **block,
                    int64_t *size) override {
    return exchange.getRenderData(node, task, index, reserved, color, block, size);
  }
  int setRenderData(uint64_t node, int task, int64_t count, int32_t batch, const void *data, int64_t size) override {
    return exchange.setRenderData(node, task, count, batch, data, size);
  }
  int rayserverEnd() override { return note("rayserverEnd"); }
  int rayserverStart() override { return note("rayserverStart"); }
  int endFrame() override { return note("endFrame"); }
  int endSequence() override { return note("endSequence"); }
  int beginSequence(LumoSequenceData *d) override { return note(d == &sd ? "beginSequence sd" : "beginSequence ?"); }
  int beginFrame(LumoFrameData *d) override { return note(d == &fd ? "beginFrame fd" : "beginFrame ?"); }

  DefaultPluginManager manager;
  LumoSequenceData sd;
  LumoFrameData fd;
  ThreadManager runner;
  DRTaskExchange exchange;

 private:
  int note(const char *what) {
    probe();
    gLog.add(what);
    return 1;
  }
  CommandQueue *hostQueue_;
};

// The host's scene and the engine's, with the same plug-ins under the same
// ids, and the frame driver attached to the engine's renderer.
struct SceneRig {
  DefaultPluginManager hostManager;
  LumoScene host{&hostManager};
  SceneRenderer renderer{host.getCommandQueue()};
  RTRenderer driver;

  SceneRig() {
    registerProbes(hostManager);
    driver.attachRenderer(&renderer);
    std::string error;
    driver.data->image.setupFrame(8, 8, nullptr, &renderer.runner, &driver, &error);
    driver.data->activate(&renderer);
    gLog.take();
  }
  ~SceneRig() {
    driver.data->deactivate(&renderer);
    driver.data->image.stopRefresh();
    // The scenes own the parameters they set: their plug-ins go first.
    renderer.manager.deleteAllPlugins();
    hostManager.deleteAllPlugins();
  }
  // The same plug-in in both scenes, made without a change record.
  void both(const char *type, uint64_t id) {
    ASSERT_NE(hostManager.createPluginByName(type, nullptr, id), nullptr);
    ASSERT_NE(renderer.manager.createPluginByName(type, nullptr, id), nullptr);
  }
  Plugin *engineSide(uint64_t id) { return renderer.manager.findPlugin(id); }
  int setRef(uint64_t id, const char *name, uint64_t target) {
    return host.indirectParamValueChange(id, name, &target, kParamTypePlugin);
  }
  int setTransform(uint64_t id, const Transform &tm) {
    return host.indirectParamValueChange(id, "transform", &tm, kParamTypeTransform);
  }
  // One block for this machine, its changes applied as the barrier would:
  // what applyChanges answered (-1: the block carried no changes).
  int pump(int64_t *blockSize = nullptr) {
    void *block = nullptr;
    int64_t size = 0;
    EXPECT_EQ(renderer.getRenderData(0, driver.data->taskId, driver.data->dataIndex.load(), 0, 0, &block, &size), 0);
    if (blockSize) *blockSize = size;
    int applied = -1;
    if (size > 92) applied = driver.applyChanges(static_cast<unsigned char *>(block) + 84, size - 84);
    std::free(block);
    return applied;
  }
  // applyChanges of a hand-made buffer, with what it printed.
  int apply(const ChangeBufferWriter &w, std::string *out = nullptr) {
    testing::internal::CaptureStdout();
    const int r = driver.applyChanges(w.bytes().data(), int64_t(w.bytes().size()));
    const std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return r;
  }
};

using Events = std::vector<std::string>;

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(SceneChanges, BlocksCarryTheChangesAfterTheRequestersIndex) {
  SceneRig rig;
  rig.both("ProbePlain", 5);
  const Color c(0.25f, 0.5f, 1.0f);
  ASSERT_EQ(rig.host.indirectParamValueChange(5, "color", &c, kParamTypeColor), 1);
  // An open batch is not handed out.
  int64_t size = 0;
  EXPECT_EQ(rig.pump(&size), -1);
  EXPECT_LE(size, 92);
  ASSERT_EQ(rig.host.getCommandQueue()->endBatch(), 1);

  void *block = nullptr;
  ASSERT_EQ(rig.renderer.getRenderData(0, rig.driver.data->taskId, 0, 0, 0, &block, &size), 0);
  DecodedBlock decoded;
  std::string error;
  ASSERT_TRUE(decodeWorkBlock(block, size_t(size), decoded, &error)) << error;
  std::free(block);
  EXPECT_EQ(decoded.params.sampleCount, 64 * rig.driver.packetsPerBlock.load());
  EXPECT_EQ(decoded.changes.dataIndex, 1);
  ASSERT_EQ(decoded.changes.records.size(), 2u);
  EXPECT_EQ(decoded.changes.records[0].kind, 3);
  EXPECT_EQ(decoded.changes.records[1].kind, 8);
  // A requester that has applied batch 1 gets none.
  ASSERT_EQ(rig.renderer.getRenderData(0, rig.driver.data->taskId, 1, 0, 0, &block, &size), 0);
  std::free(block);
  EXPECT_LE(size, 92);
}

TEST(SceneChanges, ABatchIsAppliedInItsOrder) {
  SceneRig rig;
  rig.both("ProbePlain", 5);
  rig.both("ProbeLight", 6);
  ASSERT_NE(rig.host.createPlugin(0, "ProbeGeometry", 50), nullptr);
  const Color c(1, 0, 0);
  ASSERT_EQ(rig.host.indirectParamValueChange(5, "color", &c, kParamTypeColor), 1);
  ASSERT_EQ(rig.host.deletePlugin(rig.hostManager.findPlugin(6), 0), 1);
  rig.host.getCommandQueue()->endBatch();

  testing::internal::CaptureStdout();
  EXPECT_EQ(rig.pump(), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(gLog.take(), (Events{"rayserverEnd", "renderBegin 50", "frameBegin 50", "frameEnd 5", "frameBegin 5",
                                 "frameEnd 6", "renderEnd 6", "rayserverStart"}));
  EXPECT_NE(rig.engineSide(50), nullptr);
  EXPECT_EQ(rig.engineSide(6), nullptr);
  EXPECT_EQ(out,
            "New data index is 1\nCreating plugin 50 (ProbeGeometry)\nDeleting plugin 6 (ProbeLight)\n"
            "Clearing direct light manager\nRecompiling geometry\nRebuilding direct light manager\n");
  EXPECT_EQ(rig.driver.data->dataIndex.load(), 1);
  // The state is cleared: an empty batch applies nothing.
  rig.host.getCommandQueue()->endBatch();
  testing::internal::CaptureStdout();
  EXPECT_EQ(rig.pump(), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(gLog.take(), Events{});
}

TEST(SceneChanges, ABatchWithoutItsClosingRecordWaitsForALaterBlock) {
  SceneRig rig;
  ChangeBufferWriter first(1);
  first.addCreate(0, 40, "ProbePlain");
  const Color c(0.1f, 0.2f, 0.3f);
  ASSERT_TRUE(first.addParameterChange(40, "color", kParamTypeColor, &c, 12));
  EXPECT_EQ(rig.apply(first), 0);
  // The scene holds the creation and the value; nothing is started yet.
  ASSERT_NE(rig.engineSide(40), nullptr);
  auto *lp = static_cast<LumoPluginInterface *>(rig.engineSide(40)->getInterface(EXT_LUMO_PLUGIN));
  ASSERT_NE(lp->getParameter("color"), nullptr);
  EXPECT_EQ(lp->getParameter("color")->getColor(0, 0).g, 0.2f);
  EXPECT_EQ(gLog.take(), Events{});
  EXPECT_EQ(rig.driver.data->dataIndex.load(), 1);

  ChangeBufferWriter second(2);
  second.add(ChangeKind::BatchComplete, 0);
  EXPECT_EQ(rig.apply(second), 1);
  // Created and changed in one batch: started once, no extra frame end.
  EXPECT_EQ(gLog.take(), (Events{"renderBegin 40", "frameBegin 40"}));
}

// Which parameter changes of a geometry generator recompile the geometry.
TEST(SceneChanges, OnlyAChangedGeometryRecompiles) {
  SceneRig rig;
  rig.both("ProbeGeometry", 9);
  rig.both("ProbePlain", 10);
  const Transform moved(Matrix(), Vector(1, 2, 3));
  const Transform turned(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)), Vector(1, 2, 3));
  const int hidden = 0;
  const uint64_t other = 10;
  const Color grey(0.3f);
  struct Case {
    const char *what;
    std::function<int()> edit;
    bool recompiles;
  } cases[] = {
      {"a new offset", [&] { return rig.setTransform(9, moved); }, true},
      {"the same transform again", [&] { return rig.setTransform(9, moved); }, false},
      {"a new axis", [&] { return rig.setTransform(9, turned); }, true},
      {"hidden", [&] { return rig.host.indirectParamValueChange(9, "visible", &hidden, kParamTypeInt); }, true},
      {"another geometry", [&] { return rig.host.indirectParamValueChange(9, "geometry", &other, kParamTypePlugin); },
       true},
      {"a colour", [&] { return rig.host.indirectParamValueChange(9, "color", &grey, kParamTypeColor); }, false},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(c.edit(), 1) << c.what;
    rig.host.getCommandQueue()->endBatch();
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.pump(), 1) << c.what;
    const std::string out = testing::internal::GetCapturedStdout();
    const Events events = gLog.take();
    const bool recompiled = std::find(events.begin(), events.end(), "rayserverEnd") != events.end();
    EXPECT_EQ(recompiled, c.recompiles) << c.what;
    EXPECT_EQ(has(out, "Recompiling geometry\n"), c.recompiles) << c.what;
    // The generator re-reads its parameters in every case.
    EXPECT_NE(std::find(events.begin(), events.end(), "frameBegin 9"), events.end()) << c.what;
  }
}

TEST(SceneChanges, NewPluginsStartTheirNewReferencesFirstAndACycleOnce) {
  SceneRig rig;
  rig.both("ProbePlain", 3);  // already running: not started again
  ASSERT_NE(rig.host.createPlugin(0, "ProbePlain", 30), nullptr);
  ASSERT_NE(rig.host.createPlugin(0, "ProbePlain", 31), nullptr);
  ASSERT_NE(rig.host.createPlugin(0, "ProbePlain", 32), nullptr);
  ASSERT_EQ(rig.setRef(30, "ref", 31), 1);
  ASSERT_EQ(rig.setRef(31, "ref", 32), 1);
  ASSERT_EQ(rig.setRef(32, "ref", 31), 1);  // 31 and 32 reference each other
  ASSERT_EQ(rig.setRef(32, "geometry", 3), 1);
  rig.host.getCommandQueue()->endBatch();
  testing::internal::CaptureStdout();
  EXPECT_EQ(rig.pump(), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(gLog.take(), (Events{"renderBegin 32", "frameBegin 32", "renderBegin 31", "frameBegin 31", "renderBegin 30",
                                 "frameBegin 30"}));
}

TEST(SceneChanges, ChangedThenDeletedIsOnlyStoppedAndDeletedOnce) {
  SceneRig rig;
  rig.both("ProbePlain", 4);
  const Color c(0.9f);
  ASSERT_EQ(rig.host.indirectParamValueChange(4, "color", &c, kParamTypeColor), 1);
  ChangeBufferWriter w(1);
  ASSERT_TRUE(w.addParameterChange(4, "color", kParamTypeColor, &c, 12));
  w.add(ChangeKind::DeletePlugin, 4);
  w.add(ChangeKind::DeletePlugin, 4);  // twice: still deleted once
  w.add(ChangeKind::BatchComplete, 0);
  std::string out;
  EXPECT_EQ(rig.apply(w, &out), 1);
  EXPECT_EQ(gLog.take(), (Events{"frameEnd 4", "renderEnd 4"}));
  EXPECT_EQ(rig.engineSide(4), nullptr);
}

TEST(SceneChanges, TheEnginesOwnIdAndUnknownPluginsAreSkipped) {
  SceneRig rig;
  Plugin *engine = rig.hostManager.createPluginByName("ProbeSettings", nullptr, 77);
  ASSERT_NE(engine, nullptr);
  rig.driver.engine = engine;
  ChangeBufferWriter w(1);
  w.addCreate(0, 77, "ProbeSettings");
  w.addCreate(0, 78, "NoSuchType");
  w.add(ChangeKind::DeletePlugin, 79);
  w.addReplace(80, 81);
  w.add(42, 0, 0, "abc", 3);  // an unknown kind is stepped over
  w.add(ChangeKind::BatchComplete, 0);
  std::string out;
  EXPECT_EQ(rig.apply(w, &out), 1);
  EXPECT_EQ(out, "New data index is 1\nFailed to create plugin 78 (NoSuchType)");
  EXPECT_EQ(rig.engineSide(77), nullptr);
  EXPECT_EQ(gLog.take(), Events{});
}

TEST(SceneChanges, ReplaceAndStartRecords) {
  SceneRig rig;
  rig.both("ProbePlain", 11);
  rig.both("ProbeLight", 12);
  ASSERT_EQ(rig.host.replacePlugin(12, 11), 1);
  rig.host.getCommandQueue()->endBatch();
  testing::internal::CaptureStdout();
  EXPECT_EQ(rig.pump(), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(has(out, "Replacing plugin 11 (ProbeLight)\n")) << out;
  EXPECT_STREQ(rig.engineSide(11)->getTypeName(), "ProbeLight");
  // A start record starts the scene's current plug-in (the one replaced in).
  ASSERT_EQ(rig.host.startPlugin(11), 1);
  rig.host.getCommandQueue()->endBatch();
  testing::internal::CaptureStdout();
  EXPECT_EQ(rig.pump(), 1);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(gLog.take(), (Events{"renderBegin 11", "frameBegin 11"}));
  EXPECT_TRUE(has(out, "Rebuilding direct light manager\n")) << out;
}

TEST(SceneChanges, ASceneClearEndsAndBeginsTheSequenceAndCollectsNothing) {
  SceneRig rig;
  rig.both("ProbeGeometry", 2);
  ChangeBufferWriter w(1);
  w.add(ChangeKind::SceneClearBegin, 0);
  w.addCreate(0, 60, "ProbeGeometry");
  w.add(ChangeKind::DeletePlugin, 2);
  w.add(ChangeKind::SceneClearEnd, 0);
  w.add(ChangeKind::BatchComplete, 0);
  std::string out;
  EXPECT_EQ(rig.apply(w, &out), 1);
  EXPECT_EQ(gLog.take(), (Events{"endFrame", "endSequence", "beginSequence sd", "beginFrame fd"}));
  EXPECT_NE(rig.engineSide(60), nullptr);  // in the scene, not started
  EXPECT_NE(rig.engineSide(2), nullptr);   // not collected for deletion
  EXPECT_FALSE(has(out, "Creating plugin")) << out;
  EXPECT_FALSE(has(out, "Recompiling")) << out;
}

TEST(SceneChanges, AColourMappingOfAStartedPluginIsRestoredWhenItIsDeleted) {
  for (bool changedInBetween : {false, true}) {
    SceneRig rig;
    DefaultColorMapper core, other;
    rig.renderer.sd.colorMapper = &core;
    ASSERT_NE(rig.host.createPlugin(0, "ProbeSettings", 20), nullptr);
    rig.host.getCommandQueue()->endBatch();
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.pump(), 1);
    EXPECT_EQ(rig.renderer.sd.colorMapper, &gInstalledMapper);
    if (changedInBetween) rig.renderer.sd.colorMapper = &other;
    ASSERT_EQ(rig.host.deletePlugin(rig.hostManager.findPlugin(20), 0), 1);
    rig.host.getCommandQueue()->endBatch();
    EXPECT_EQ(rig.pump(), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rig.renderer.sd.colorMapper, changedInBetween ? &other : &core) << changedInBetween;
    EXPECT_EQ(rig.driver.data->colorMappingSetter, nullptr);
  }
}

TEST(SceneChanges, ACameraChangeMovesTheView) {
  SceneRig rig;
  rig.both("ProbeCamera", 8);
  // Looking along +y from (1, -5, 2), up +z.
  const Transform view(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)), Vector(1, -5, 2));
  ASSERT_EQ(rig.setTransform(8, view), 1);
  const float fov = 0.75f;
  ASSERT_EQ(rig.host.indirectParamValueChange(8, "fov", &fov, kParamTypeFloat), 1);
  rig.host.getCommandQueue()->endBatch();
  testing::internal::CaptureStdout();
  EXPECT_EQ(rig.pump(), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(viewEye.load().x, 1.0f);
  EXPECT_EQ(viewEye.load().y, -5.0f);
  EXPECT_EQ(viewTarget.load().y, -4.0f);
  EXPECT_EQ(viewUp.load().z, 1.0f);
  EXPECT_EQ(viewFov.load(), 0.75f);
  PacketPinholeCamera camera;
  rig.driver.data->image.copyCamera(camera);
  EXPECT_EQ(camera.eye.y, -5.0f);
  viewEye.store(Vector(0, 0, 0));
  viewTarget.store(Vector(0, 0, 0));
  viewUp.store(Vector(0, 0, 0));
}

// Buffers that fail a check are refused whole; the next good one applies.
TEST(SceneChanges, AMalformedBufferIsRefusedWhole) {
  struct Case {
    const char *what;
    std::function<std::vector<unsigned char>()> make;
    const char *message;
  } cases[] = {
      {"a payload beyond the end",
       [] {
         ChangeBufferWriter w(1);
         w.addCreate(0, 70, "ProbePlain");
         w.add(ChangeKind::BatchComplete, 0);
         std::vector<unsigned char> b = w.bytes();
         b[8 + 40 + 11 + 24] = 0xFF;  // the second record's payload size
         return b;
       },
       "exceeds"},
      {"a transform value of four bytes",
       [] {
         ChangeBufferWriter w(1);
         w.addCreate(0, 70, "ProbePlain");
         const float f = 1.0f;
         w.addParameterChange(70, "transform", kParamTypeTransform, &f, 4);
         w.add(ChangeKind::BatchComplete, 0);
         return w.bytes();
       },
       "its type needs 48"},
      {"a text value without its end",
       [] {
         ChangeBufferWriter w(1);
         w.addCreate(0, 70, "ProbePlain");
         w.addParameterChange(70, "color", kParamTypeString, "abc", 3);
         w.add(ChangeKind::BatchComplete, 0);
         return w.bytes();
       },
       "without a terminator"},
  };
  for (const Case &c : cases) {
    SceneRig rig;
    const std::vector<unsigned char> bytes = c.make();
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.driver.applyChanges(bytes.data(), int64_t(bytes.size())), 0) << c.what;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, "RTEngine: a change buffer was refused: ")) << out;
    EXPECT_TRUE(has(out, c.message)) << c.what << ": " << out;
    EXPECT_EQ(rig.engineSide(70), nullptr) << c.what;
    EXPECT_EQ(gLog.take(), Events{}) << c.what;
    // Its data index counts, so it is not handed out again; the next
    // batch applies.
    EXPECT_EQ(rig.driver.data->dataIndex.load(), 1) << c.what;
    ChangeBufferWriter next(2);
    next.addCreate(0, 71, "ProbePlain");
    next.add(ChangeKind::BatchComplete, 0);
    EXPECT_EQ(rig.apply(next), 1) << c.what;
    EXPECT_EQ(gLog.take(), (Events{"renderBegin 71", "frameBegin 71"})) << c.what;
  }
}

// Two threads may be handed the same batches before the first applies
// them: what was applied is not applied again.
TEST(SceneChanges, BatchesAlreadyAppliedAreSkipped) {
  SceneRig rig;
  ASSERT_NE(rig.host.createPlugin(0, "ProbePlain", 90), nullptr);
  CommandQueue *queue = rig.host.getCommandQueue();
  queue->endBatch();
  auto bufferFrom = [&](int32_t index) {
    int32_t upTo = index;
    std::vector<unsigned char> b(queue->copySceneChangesToBuffer(nullptr, index, &upTo));
    queue->copySceneChangesToBuffer(b.data(), index, &upTo);
    return b;
  };
  const std::vector<unsigned char> one = bufferFrom(0);
  ASSERT_NE(rig.host.createPlugin(0, "ProbePlain", 91), nullptr);
  queue->endBatch();
  const std::vector<unsigned char> both = bufferFrom(0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(rig.driver.applyChanges(one.data(), int64_t(one.size())), 1);
  EXPECT_EQ(rig.driver.applyChanges(one.data(), int64_t(one.size())), 0);
  EXPECT_EQ(rig.driver.applyChanges(both.data(), int64_t(both.size())), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(gLog.take(), (Events{"renderBegin 90", "frameBegin 90", "renderBegin 91", "frameBegin 91"}));
  EXPECT_EQ(rig.driver.data->dataIndex.load(), 2);
}

// The stand-in pipeline: counts itself in and out of its "shading".
class ProbePipeline : public RTThreadPipeline {
 public:
  explicit ProbePipeline(std::atomic<int> &blocks) : blocks_(blocks) {}
  void renderBlock(PacketImageTaskParams &, const PacketPinholeCamera &) override {
    gInside++;
    volatile double x = 0;
    for (int i = 0; i < 2000; ++i) x = x + 1.0;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    gInside--;
    blocks_++;
  }

 private:
  std::atomic<int> &blocks_;
};

TEST(SceneChanges, FourThreadsAreAllParkedWhileABatchIsApplied) {
  SceneRig rig;
  rig.both("ProbeCamera", 1);
  rig.both("ProbeGeometry", 2);
  rig.both("ProbePlain", 3);
  std::atomic<int> blocks{0};
  rig.driver.packetsPerBlock.store(1);
  rig.driver.pipelineFactory = [&](RTRenderThread &, int) {
    return std::unique_ptr<RTThreadPipeline>(new ProbePipeline(blocks));
  };
  gInsideDuringApply.store(0);
  gHookCalls.store(0);
  RTRenderThread thread(&rig.driver.data->image, nullptr, &rig.renderer, &rig.driver);
  std::atomic<int> abortWord{0};
  std::atomic<int> start{1};
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { thread.threadProc(&abortWord, &start, i, 4); });

  // The host edits while the threads render, one batch after another: a
  // camera move, a transform, a material value, a create and a delete.
  CommandQueue *queue = rig.host.getCommandQueue();
  auto waitFor = [&](auto done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  const int rounds = 4;
  for (int round = 0; round < rounds; ++round) {
    const int before = blocks.load();
    EXPECT_TRUE(waitFor([&] { return blocks.load() > before + 4; })) << round;  // rendering goes on
    const Transform tm(Matrix(), Vector(float(round + 1), 0, 0));
    ASSERT_EQ(rig.setTransform(1, tm), 1);
    queue->endBatch();
    ASSERT_EQ(rig.setTransform(2, tm), 1);
    queue->endBatch();
    const Color c(0.1f * float(round));
    ASSERT_EQ(rig.host.indirectParamValueChange(3, "color", &c, kParamTypeColor), 1);
    queue->endBatch();
    const uint64_t id = 100 + uint64_t(round);
    ASSERT_NE(rig.host.createPlugin(0, "ProbePlain", id), nullptr);
    if (round > 0) {
      ASSERT_EQ(rig.host.deletePlugin(rig.hostManager.findPlugin(id - 1), 0), 1);
    }
    const int32_t last = queue->endBatch();
    EXPECT_TRUE(waitFor([&] { return rig.driver.data->dataIndex.load() == last; })) << round;
  }
  const int before = blocks.load();
  EXPECT_TRUE(waitFor([&] { return blocks.load() > before + 4; }));
  abortWord.store(1);
  for (auto &t : threads) t.join();
  testing::internal::GetCapturedStdout();

  EXPECT_GT(gHookCalls.load(), 4 * rounds);
  EXPECT_EQ(gInsideDuringApply.load(), 0);
  EXPECT_EQ(thread.waitingThreads.load(), 0);
  EXPECT_EQ(thread.changePending.load(), 0);
  // Every batch reached the engine's scene once: the newest plug-in lives,
  // each created one was started once, the camera sits where it was moved.
  const Events events = gLog.take();
  for (int round = 0; round < rounds; ++round) {
    const std::string begin = "renderBegin " + std::to_string(100 + round);
    EXPECT_EQ(std::count(events.begin(), events.end(), begin), 1) << begin;
  }
  EXPECT_NE(rig.engineSide(100 + rounds - 1), nullptr);
  EXPECT_EQ(rig.engineSide(100 + rounds - 2), nullptr);
  EXPECT_EQ(viewEye.load().x, float(rounds));
  viewEye.store(Vector(0, 0, 0));
  viewTarget.store(Vector(0, 0, 0));
  viewUp.store(Vector(0, 0, 0));
}

}  // namespace
