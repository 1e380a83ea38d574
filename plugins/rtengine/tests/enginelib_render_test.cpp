// The engine through the core: lumo_RTEngine.so loaded by the plug-in
// manager (its descriptors, interfaces and sequence-data slots, a headless
// frame that runs until it is aborted, and a headless render of a small
// scene of the real geometry, material and light libraries on four threads
// against the core's own render of it), and the frame driver as a render's
// global light manager on four threads with a stand-in pipeline whose
// colours are known, read back from the core's frame buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumo/framebuffer.h"
#include "lumo/progress.h"
#include "lumo/scene.h"
#include "rtengine/imagebuffer.h"
#include "rtengine/rtengineinterface.h"
#include "rtengine/rtrayserver.h"
#include "rtengine/rtrenderer.h"
#include "sdk/imagewriter.h"
#include "sdk/workblock.h"
#include "testkit/testkit.h"
#include "enginescenes.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

// The engine renders until it is stopped and answers an abort between
// blocks (a fraction of a second in these renders): the bound only has to
// tell an answered abort from a missed one on a loaded machine.
constexpr double kAbortBound = 30.0;

// Keeps every text of the render.
class TextProgress : public BasicProgressCallback {
 public:
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> g(lock_);
    return texts_;
  }
  bool has(const std::string &text) {
    for (const std::string &t : texts())
      if (t.find(text) != std::string::npos) return true;
    return false;
  }

 protected:
  void onText(int, const char *text) override {
    std::lock_guard<std::mutex> g(lock_);
    texts_.push_back(text ? text : "");
  }

 private:
  std::mutex lock_;
  std::vector<std::string> texts_;
};

// Aborts the render once `ready` answers true (or after a time limit) and
// records when.
class Aborter {
 public:
  Aborter(TextProgress &progress, std::function<bool()> ready) : thread_([this, &progress, ready] {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!ready() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      {
        std::lock_guard<std::mutex> g(lock_);
        at_ = std::chrono::steady_clock::now();
      }
      progress.setAborted(1);
    }) {}
  ~Aborter() { thread_.join(); }
  // Seconds from the abort to now.
  double secondsSinceAbort() {
    std::lock_guard<std::mutex> g(lock_);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - at_).count();
  }

 private:
  std::mutex lock_;
  std::chrono::steady_clock::time_point at_;
  std::thread thread_;
};

class CountDescs : public EnumPluginDescCallback {
 public:
  explicit CountDescs(int answer) : answer_(answer) {}
  int enumDesc(PluginDesc *d) override {
    seen.push_back(d);
    return answer_;
  }
  std::vector<PluginDesc *> seen;

 private:
  int answer_;
};

// An interface that the engine does not know, by id.
class ForeignInterface : public PluginInterface {
 public:
  explicit ForeignInterface(InterfaceID id) : id_(id) {}
  InterfaceID getInterfaceID() override { return id_; }
  PluginBase *getPlugin() override { return nullptr; }

 private:
  InterfaceID id_;
};

std::vector<float> readRGB(LumoLmFB *fb, int &w, int &h) {
  auto *pb = static_cast<PixelBufferInterface *>(fb->getInterface(EXT_PIXEL_BUFFER_INTERFACE));
  if (!pb) return {};
  w = pb->getWidth(), h = pb->getHeight();
  std::vector<float> out(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y) {
    PixelRegion r;
    r.left = 0, r.top = y, r.right = w, r.bottom = y + 1, r.width = w, r.height = 1;
    pb->getPixels(0, -1, &r, PIXEL_LAYOUT_RGBA_F32, w * 16, &out[size_t(y) * size_t(w) * 4], 0, 0, 0);
  }
  return out;
}

TEST(RTEngineLibrary, DescriptorsAndInterfaces) {
  Kit kit;
  ASSERT_TRUE(kit.load("RTEngine"));
  PluginLibDesc *lib = kit.library("RTEngine");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "Settings");
  EXPECT_EQ(lib->enumPluginDescs(nullptr), 1);
  CountDescs stop(0), go(1);
  EXPECT_EQ(lib->enumPluginDescs(&stop), 1);
  EXPECT_EQ(lib->enumPluginDescs(&go), 1);
  ASSERT_EQ(go.seen.size(), 1u);
  PluginDesc *desc = go.seen[0];
  EXPECT_EQ(desc->getPluginID(), 2007032001ull);
  EXPECT_STREQ(desc->getName(), "RTEngine");
  EXPECT_EQ(desc->supportsInterface(EXT_RENDER_SETTINGS), 1);
  EXPECT_EQ(desc->supportsInterface(EXT_LUMO_PLUGIN), 1);
  EXPECT_EQ(desc->supportsInterface(EXT_RTENGINE), 0);
  EXPECT_EQ(desc->supportsInterface(EXT_RENDER_SETTINGS | (0x20ull << 32)), 0);

  LumoPluginInterface *engine = kit.create("RTEngine");
  ASSERT_NE(engine, nullptr);
  Plugin *plugin = Kit::pluginOf(engine);
  auto *control = static_cast<RTEngineInterface *>(plugin->getInterface(EXT_RTENGINE));
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->getPlugin(), static_cast<PluginBase *>(plugin));
  EXPECT_NE(plugin->getInterface(EXT_RENDER_SETTINGS), nullptr);
  EXPECT_EQ(plugin->getInterface(EXT_LUMO_PLUGIN), static_cast<PluginInterface *>(engine));
  // Ids with another high word go to the attached interfaces.
  ForeignInterface foreign(EXT_RENDER_SETTINGS | (1ull << 32));
  ASSERT_EQ(plugin->attachInterface(&foreign, 0), 1);
  EXPECT_EQ(plugin->getInterface(EXT_RENDER_SETTINGS | (1ull << 32)), &foreign);
  EXPECT_EQ(plugin->getInterface(EXT_RTENGINE | (1ull << 32)), nullptr);
  EXPECT_EQ(plugin->detachInterface(&foreign), 1);
  EXPECT_EQ(kit.setBool(engine, "separate_window", false), 1);
}

TEST(RTEngineLibrary, SetupSequenceFillsTheSlotsAndTheRenderGivesThemBack) {
  Kit kit;
  ASSERT_TRUE(kit.load("RTEngine"));
  LumoPluginInterface *engine = kit.create("RTEngine");
  ASSERT_NE(engine, nullptr);
  auto *settings = static_cast<RenderSettingsInterface *>(Kit::pluginOf(engine)->getInterface(EXT_RENDER_SETTINGS));
  ASSERT_NE(settings, nullptr);
  LumoSequenceData sd;
  sd.renderNode = 0;
  settings->setupSequence(&sd);
  EXPECT_EQ(sd.showFrameBuffer, 0);  // separate_window is on
  EXPECT_NE(sd.globalLightManager, nullptr);
  engine->renderEnd(nullptr);
  EXPECT_EQ(sd.globalLightManager, nullptr);

  kit.setBool(engine, "separate_window", false);
  LumoSequenceData sd2;
  settings->setupSequence(&sd2);
  EXPECT_EQ(sd2.showFrameBuffer, 1);
  engine->renderEnd(nullptr);
}

// A headless frame with the library's engine: it runs until it is
// aborted, says so, and gives the manager slot back.
TEST(RTEngineLibrary, HeadlessFrameRunsUntilAborted) {
  for (bool separate : {true, false}) {
    Kit kit;
    ASSERT_TRUE(kit.load("RTEngine"));
    LumoPluginInterface *engine = kit.create("RTEngine");
    ASSERT_NE(engine, nullptr);
    kit.setBool(engine, "separate_window", separate);
    TestRender r(kit);
    TextProgress progress;
    r.renderer.setProgressCallback(&progress);
    LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
    r.sd.frameBuffer = fb;
    r.setThreads(4);
    int ok = 1;
    double stopSeconds = 0;
    {
      Aborter aborter(progress, [&] { return progress.has("Running RTEngine\n"); });
      ok = r.render(24, 16);
      stopSeconds = aborter.secondsSinceAbort();
    }
    EXPECT_EQ(ok, 0);
    EXPECT_LT(stopSeconds, kAbortBound);
    const std::vector<std::string> texts = progress.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Closing RTEngine (cancelled)\n"), texts.end());
    // Without a GUI the wanted window falls back to the frame buffer, and
    // says so.
    EXPECT_EQ(progress.has("the image goes to the frame buffer"), separate) << separate;
    EXPECT_EQ(r.sd.globalLightManager, nullptr);
    int w = 0, h = 0;
    readRGB(fb, w, h);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 16);
    deleteDefaultLumoLmFB(fb);
  }
}

// The display curve at exposure 1.
float shown(float v) { return v * (1.0f + 0.5625f * v) / (1.0f + v); }

// A headless render of the small room (meshes, a light, an occluder) with
// the library's engine on four threads: aborted after enough passes, its
// per-pixel means agree with the core's own render of the scene in every
// 16 x 16 block within the engine's noise (both under a colour mapping that
// scales by 0.7), the core's frame buffer shows them, and the abort ends the
// frame within a second.
TEST(RTEngineLibrary, HeadlessRenderOfARoomMatchesTheCoreRender) {
  Kit kit;
  ASSERT_TRUE(kit.load("RTEngine"));
  for (const char *lib : EngineScenes::kSceneLibraries) ASSERT_TRUE(kit.load(lib)) << lib;
  EngineScenes::buildRoom(kit);
  const int W = 32, H = 32, kPasses = 48;
  const float fovDegrees = float(EngineScenes::kRoomFov * 180.0 / 3.14159265358979323846);

  // The core's render, before the scene holds the engine. Both map their
  // colours linearly by 0.7: the core's image through its colour mapping,
  // the engine's results by the mapping's multiplier.
  constexpr float kMapping = 0.7f;
  TestRender core(kit);
  core.fd.darkMult = core.fd.brightMult = kMapping;
  core.setEnvironment(Color(0.0f));
  core.setGI(4, 3);
  core.setSampling(1);
  core.setThreads(2);
  core.lookAt(EngineScenes::roomEye, EngineScenes::roomTarget, Vector(0, 0, 1), fovDegrees);
  const auto coreStart = std::chrono::steady_clock::now();
  ASSERT_EQ(core.render(W, H), 1);
  RecordProperty("core_render_seconds",
                 std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - coreStart).count()));

  LumoPluginInterface *engine = kit.create("RTEngine");
  ASSERT_NE(engine, nullptr);
  kit.setBool(engine, "separate_window", false);
  auto *control = static_cast<RTEngineInterface *>(Kit::pluginOf(engine)->getInterface(EXT_RTENGINE));
  ASSERT_NE(control, nullptr);
  control->setPacketsPerBlock(4);  // blocks of 256 samples: an abort is answered soon
  TestRender r(kit);
  TextProgress progress;
  r.renderer.setProgressCallback(&progress);
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  r.sd.frameBuffer = fb;
  r.setThreads(4);
  r.fd.darkMult = r.fd.brightMult = kMapping;
  r.setEnvironment(Color(0.0f));
  r.lookAt(EngineScenes::roomEye, EngineScenes::roomTarget, Vector(0, 0, 1), fovDegrees);
  // The engine's frame driver, the render's global light manager once the
  // frame runs (the engine's library is linked into this program too, so its
  // image can be read here).
  std::atomic<RTRenderer *> driver{nullptr};
  double stopSeconds = 0;
  {
    Aborter aborter(progress, [&] {
      // "Running RTEngine" comes after the plug-in filled the sequence data.
      if (!driver.load() && progress.has("Running RTEngine\n"))
        driver.store(static_cast<RTRenderer *>(r.sd.globalLightManager));
      RTRenderer *d = driver.load();
      return d && d->data->image.getEpochSampleCount() >= kPasses * W * H;
    });
    EXPECT_EQ(r.render(W, H), 0);
    stopSeconds = aborter.secondsSinceAbort();
  }
  EXPECT_LT(stopSeconds, kAbortBound);
  const std::vector<std::string> texts = progress.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Closing RTEngine (cancelled)\n"), texts.end());
  EXPECT_EQ(r.sd.globalLightManager, nullptr);
  RTRenderer *d = driver.load();
  ASSERT_NE(d, nullptr);
  RTImageBuffer &image = d->data->image;
  ASSERT_GE(image.getEpochSampleCount(), kPasses * W * H);
  ASSERT_EQ(image.width(), W);
  ASSERT_EQ(image.height(), H);

  // Per-pixel means (green), and their noise from neighbouring pixels: half
  // the mean squared difference of horizontal neighbours over-estimates a
  // pixel mean's variance by the image's own gradient only.
  std::vector<double> mean(size_t(W) * H, 0.0);
  {
    CriticalSectionLock guard(image.lock);
    const PixelAccumulator *acc = image.accumulators();
    ASSERT_NE(acc, nullptr);
    for (int i = 0; i < W * H; ++i) {
      ASSERT_GT(acc[i].sampleCount, 0) << i;
      mean[size_t(i)] = acc[i].sumGreen / acc[i].sampleCount;
    }
  }
  // The core's frame buffer shows that image through the display curve.
  int fw = 0, fh = 0;
  const std::vector<float> rgba = readRGB(fb, fw, fh);
  ASSERT_EQ(fw, W);
  ASSERT_EQ(fh, H);
  for (int i = 0; i < W * H; ++i) ASSERT_NEAR(rgba[size_t(i) * 4 + 1], shown(float(mean[size_t(i)])), 1e-4f) << i;
  double total = 0;
  for (double m : mean) total += m;
  const double coreMean = core.meanPixel(0, 0, W - 1, H - 1).g;
  ASSERT_GT(coreMean, 0.0);
  for (int by = 0; by < H; by += 16)
    for (int bx = 0; bx < W; bx += 16) {
      double sum = 0, diff2 = 0;
      int pairs = 0;
      for (int y = by; y < by + 16; ++y)
        for (int x = bx; x < bx + 16; ++x) {
          sum += mean[size_t(y) * W + x];
          if (x + 1 < bx + 16) {
            const double dm = mean[size_t(y) * W + x + 1] - mean[size_t(y) * W + x];
            diff2 += dm * dm;
            ++pairs;
          }
        }
      const double m = sum / 256.0, err = std::sqrt(diff2 / pairs / 2.0 / 256.0);
      const double c = core.meanPixel(bx, by, bx + 15, by + 15).g;
      RecordProperty("block_" + std::to_string(bx) + "_" + std::to_string(by),
                     std::to_string(m) + " +- " + std::to_string(err) + " core " + std::to_string(c));
      EXPECT_NEAR(m, c, 4 * err + 0.02 * coreMean) << "block " << bx << ", " << by;
    }
  RecordProperty("engine_mean", std::to_string(total / (W * H)));
  RecordProperty("core_mean", std::to_string(coreMean));
  RecordProperty("stop_seconds", std::to_string(stopSeconds));
  EXPECT_NEAR(total / (W * H), coreMean, 0.02 * coreMean);
  deleteDefaultLumoLmFB(fb);
}

// The engine's image while it renders: the per-pixel means (green) of the
// current epoch once it holds `samples` samples and began after epoch
// `after`; empty when that does not happen within the time limit.
std::vector<double> epochMeans(RTImageBuffer &image, int after, int samples, int &epoch) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < limit) {
    if (image.epoch() > after && image.getEpochSampleCount() >= samples) {
      CriticalSectionLock guard(image.lock);
      const PixelAccumulator *acc = image.accumulators();
      const int n = image.width() * image.height();
      std::vector<double> mean(size_t(n), 0.0);
      bool whole = acc != nullptr;
      for (int i = 0; whole && i < n; ++i) {
        whole = acc[i].epoch == image.epoch() && acc[i].sampleCount > 0;
        if (whole) mean[size_t(i)] = acc[i].sumGreen / acc[i].sampleCount;
      }
      if (whole) {
        epoch = image.epoch();
        return mean;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {};
}

// The core's render in 16 x 16 blocks (green means, row by row) and its
// image mean last.
std::vector<double> coreBlocks(const TestRender &core, int W, int H) {
  std::vector<double> out;
  for (int by = 0; by < H; by += 16)
    for (int bx = 0; bx < W; bx += 16) out.push_back(core.meanPixel(bx, by, bx + 15, by + 15).g);
  out.push_back(core.meanPixel(0, 0, W - 1, H - 1).g);
  return out;
}

// Every 16 x 16 block mean of the engine's `mean` (W x H) against the
// core's blocks within the block's noise (estimated from neighbouring
// pixels, as in the test above) and 2 % of the core's image mean.
void expectBlocksMatch(const std::vector<double> &mean, int W, int H, const std::vector<double> &core,
                       const std::string &step) {
  ASSERT_EQ(mean.size(), size_t(W) * H) << step;
  const double coreMean = core.back();
  ASSERT_GT(coreMean, 0.0) << step;
  size_t k = 0;
  for (int by = 0; by < H; by += 16)
    for (int bx = 0; bx < W; bx += 16, ++k) {
      double sum = 0, diff2 = 0;
      int pairs = 0;
      for (int y = by; y < by + 16; ++y)
        for (int x = bx; x < bx + 16; ++x) {
          sum += mean[size_t(y) * W + x];
          if (x + 1 < bx + 16) {
            const double dm = mean[size_t(y) * W + x + 1] - mean[size_t(y) * W + x];
            diff2 += dm * dm;
            ++pairs;
          }
        }
      const double m = sum / 256.0, err = std::sqrt(diff2 / pairs / 2.0 / 256.0);
      testing::Test::RecordProperty(step + " block " + std::to_string(bx) + "_" + std::to_string(by),
                                    std::to_string(m) + " +- " + std::to_string(err) + " core " +
                                        std::to_string(core[k]));
      EXPECT_NEAR(m, core[k], 4 * err + 0.02 * coreMean) << step << ": block " << bx << ", " << by;
    }
}

uint64_t idOf(LumoPluginInterface *p) { return Kit::pluginOf(p)->getInstanceID(); }

// The edits of the scene-change render, made through a scene: step 0 moves
// the camera, 1 moves the ball, 2 sets the ball's transform to the same
// values again, 3 changes the walls' colour, 4 creates a second ball node
// (with the first's mesh and material) and deletes the first, in one batch;
// then the lights: 5 recolours the omni light, 6 creates a second omni
// light, 7 deletes the first.
struct RoomEdits {
  EngineScenes::Room room;
  LumoPluginInterface *view = nullptr;
  Transform camera;
  void edit(LumoScene &scene, int step) {
    const Transform ball(Matrix::identity(), Vector(-0.6f, -0.2f, 0.1f));
    switch (step) {
      case 0: {
        Transform moved = camera;
        moved.offs = moved.offs + Vector(0.5f, 0.3f, -0.2f);
        ASSERT_EQ(scene.indirectParamValueChange(idOf(view), "transform", &moved, kParamTypeTransform), 1);
        break;
      }
      case 1:
      case 2:
        ASSERT_EQ(scene.indirectParamValueChange(idOf(room.ball), "transform", &ball, kParamTypeTransform), 1);
        break;
      case 3: {
        auto *brdf = static_cast<Plugin *>(room.wall->getParameter("brdf")->getPluginValue(0, 0.0, nullptr));
        ASSERT_NE(brdf, nullptr);
        const Color c(0.55f);
        ASSERT_EQ(scene.indirectParamValueChange(brdf->getInstanceID(), "color", &c, kParamTypeColor), 1);
        break;
      }
      case 4: {
        Plugin *node = scene.createPlugin(0, "Node", 0);
        ASSERT_NE(node, nullptr);
        const uint64_t id = node->getInstanceID();
        auto *geometry = static_cast<Plugin *>(room.ball->getParameter("geometry")->getPluginValue(0, 0.0, nullptr));
        ASSERT_NE(geometry, nullptr);
        const uint64_t geometryId = geometry->getInstanceID(), materialId = idOf(room.wall);
        const Transform at(Matrix::identity(), Vector(0.9f, 0.4f, 0.0f));
        ASSERT_EQ(scene.indirectParamValueChange(id, "geometry", &geometryId, kParamTypePlugin), 1);
        ASSERT_EQ(scene.indirectParamValueChange(id, "material", &materialId, kParamTypePlugin), 1);
        ASSERT_EQ(scene.indirectParamValueChange(id, "transform", &at, kParamTypeTransform), 1);
        ASSERT_EQ(scene.deletePlugin(Kit::pluginOf(room.ball), 0), 1);
        break;
      }
      case 5: {
        const Color c(1.0f, 0.4f, 0.8f);
        ASSERT_EQ(scene.indirectParamValueChange(idOf(room.light), "color", &c, kParamTypeColor), 1);
        break;
      }
      case 6: {
        Plugin *light = scene.createPlugin(0, "LightOmni", 0);
        ASSERT_NE(light, nullptr);
        const uint64_t id = light->getInstanceID();
        const Transform at(Matrix::identity(), Vector(-1.3f, -0.6f, 2.2f));
        const float decay = 2.0f, intensity = 8.0f;
        ASSERT_EQ(scene.indirectParamValueChange(id, "transform", &at, kParamTypeTransform), 1);
        ASSERT_EQ(scene.indirectParamValueChange(id, "decay", &decay, kParamTypeFloat), 1);
        ASSERT_EQ(scene.indirectParamValueChange(id, "intensity", &intensity, kParamTypeFloat), 1);
        break;
      }
      case 7:
        ASSERT_EQ(scene.deletePlugin(Kit::pluginOf(room.light), 0), 1);
        break;
    }
  }
};

LumoScene *sceneOf(TestRender &r) { return static_cast<LumoScene *>(r.renderer.getInterface(EXT_LUMO_SCENE)); }

// A new epoch begins at the image's next refresh: refresh often while it
// lives.
struct FastRefresh {
  int was = refreshInterval.exchange(10);
  ~FastRefresh() { refreshInterval.store(was); }
};

// The frame driver of a render that `progress` reports on, once the engine
// runs (null when it does not within 20 s).
RTRenderer *waitForDriver(TextProgress &progress, TestRender &r) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < limit) {
    if (progress.has("Running RTEngine\n")) return static_cast<RTRenderer *>(r.sd.globalLightManager);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return nullptr;
}

// The core's own render of the kit's scene as the comparisons make it
// (EngineScenes::setUpCoreRoomRender), in 16 x 16 blocks as coreBlocks gives
// them.
std::vector<double> coreRoomBlocks(Kit &kit, int W, int H) {
  TestRender core(kit);
  EngineScenes::setUpCoreRoomRender(core);
  EXPECT_EQ(core.render(W, H), 1);
  return coreBlocks(core, W, H);
}

// A headless render of the kit's scene with the library's engine (its
// plug-in made here: no window of its own, `packets` packets a block) on
// `threads` threads, seen from the room's view in a black environment, into
// a frame buffer of its own.
struct EngineRender {
  EngineRender(Kit &kit, int threads, int packets) : r(kit) {
    engine = kit.create("RTEngine");
    if (!engine) return;
    kit.setBool(engine, "separate_window", false);
    static_cast<RTEngineInterface *>(Kit::pluginOf(engine)->getInterface(EXT_RTENGINE))->setPacketsPerBlock(packets);
    r.renderer.setProgressCallback(&progress);
    r.sd.frameBuffer = fb;
    r.setThreads(threads);
    r.setEnvironment(Color(0.0f));
    r.lookAt(EngineScenes::roomEye, EngineScenes::roomTarget, Vector(0, 0, 1),
             float(EngineScenes::kRoomFov * 180.0 / 3.14159265358979323846));
  }
  ~EngineRender() { deleteDefaultLumoLmFB(fb); }
  TextProgress progress;
  TestRender r;
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  LumoPluginInterface *engine = nullptr;
};

// The room again, rendered with the library's engine on four threads while
// the scene is edited through the renderer's scene: each edit (a batch of
// its own; the geometry, the camera, a material and the lights) shows in the
// next epoch, whose block means agree with the core's own render of a room
// edited the same way. Edits made while the engine
// renders wait for the barrier; a batch applied is not recorded again; the
// same transform values again do not recompile the geometry.
TEST(RTEngineLibrary, SceneEditsDuringARenderShowInTheNextEpoch) {
  const int W = 32, H = 32, kPasses = 16, kSteps = 8;
  const float fov = EngineScenes::kRoomFov;
  auto setUp = [&](Kit &kit, TestRender &r, RoomEdits &edits) {
    edits.room = EngineScenes::buildRoom(kit);
    r.setEnvironment(Color(0.0f));
    r.lookAt(EngineScenes::roomEye, EngineScenes::roomTarget, Vector(0, 0, 1), float(fov * 180.0 / 3.14159265358979));
    edits.camera = r.fd.camTransform;
    edits.view = kit.create("RenderView");
    ASSERT_NE(edits.view, nullptr);
    kit.setTransform(edits.view, "transform", edits.camera);
    kit.setFloat(edits.view, "fov", fov);
  };

  // The core's renders of the room after each step, edited at once (no
  // render holds that scene).
  Kit refKit;
  for (const char *lib : EngineScenes::kSceneLibraries) ASSERT_TRUE(refKit.load(lib)) << lib;
  TestRender core(refKit);
  RoomEdits refEdits;
  setUp(refKit, core, refEdits);
  core.setGI(4, 3);
  core.setSampling(1);
  core.setThreads(2);
  const auto coreStart = std::chrono::steady_clock::now();
  ASSERT_EQ(core.render(W, H), 1);
  std::vector<double> previous = coreBlocks(core, W, H);
  std::vector<std::vector<double>> wanted;
  for (int step = 0; step < kSteps; ++step) {
    refEdits.edit(*sceneOf(core), step);
    ASSERT_EQ(core.render(W, H), 1) << step;
    wanted.push_back(coreBlocks(core, W, H));
    std::string line;
    for (double v : wanted.back()) line += std::to_string(v) + " ";
    RecordProperty("core_step_" + std::to_string(step), line);
    // Each edit but the repeated transform changes some block well beyond
    // the comparison's tolerance, so an edit that did not reach the
    // engine's image would be seen.
    double change = 0;
    for (size_t k = 0; k + 1 < previous.size(); ++k) change = std::max(change, std::fabs(wanted.back()[k] - previous[k]));
    if (step == 2)
      EXPECT_EQ(change, 0.0);
    else
      EXPECT_GT(change, 0.08 * previous.back()) << "step " << step;
    previous = wanted.back();
  }
  const auto coreEnd = std::chrono::steady_clock::now();

  Kit kit;
  ASSERT_TRUE(kit.load("RTEngine"));
  for (const char *lib : EngineScenes::kSceneLibraries) ASSERT_TRUE(kit.load(lib)) << lib;
  TestRender r(kit);
  RoomEdits edits;
  setUp(kit, r, edits);
  LumoPluginInterface *engine = kit.create("RTEngine");
  ASSERT_NE(engine, nullptr);
  kit.setBool(engine, "separate_window", false);
  static_cast<RTEngineInterface *>(Kit::pluginOf(engine)->getInterface(EXT_RTENGINE))->setPacketsPerBlock(4);
  TextProgress progress;
  r.renderer.setProgressCallback(&progress);
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  r.sd.frameBuffer = fb;
  r.setThreads(4);
  LumoScene *scene = sceneOf(r);
  ASSERT_NE(scene, nullptr);
  CommandQueue *queue = scene->getCommandQueue();

  FastRefresh refresh;
  std::vector<std::vector<double>> shown(kSteps);
  std::atomic<bool> done{false};
  bool heldWhileRendering = false, valueWaited = false;
  int lastEdit = 0;
  testing::internal::CaptureStdout();
  {
    std::thread host([&] {
      RTRenderer *d = waitForDriver(progress, r);
      int epoch = -1;
      if (d && !epochMeans(d->data->image, -1, kPasses * W * H, epoch).empty()) {
        heldWhileRendering = scene->editsHeld();
        for (int step = 0; step < kSteps; ++step) {
          edits.edit(*scene, step);
          if (step == 3) {
            // Recorded, not yet set: the walls keep their colour until the
            // engine applies the batch with its threads parked.
            auto *brdf = static_cast<LumoPluginInterface *>(
                edits.room.wall->getParameter("brdf")->getPluginValue(0, 0.0, nullptr)->getInterface(EXT_LUMO_PLUGIN));
            valueWaited = brdf->getParameter("color")->getColor(0, 0.0).g == 0.3f;
          }
          queue->endBatch();
          // The repeated transform shows nothing new: the next edit follows
          // at once, and its epoch holds both.
          if (step == 2) continue;
          shown[size_t(step)] = epochMeans(d->data->image, epoch, kPasses * W * H, epoch);
          if (shown[size_t(step)].empty()) break;
        }
      }
      // A last batch as the render is aborted: applied at a barrier or,
      // once the threads have ended, before the scene is given back;
      // either way it is not lost.
      const float fov = 0.9f;
      lastEdit = scene->indirectParamValueChange(idOf(edits.view), "fov", &fov, kParamTypeFloat);
      queue->endBatch();
      done.store(true);
      progress.setAborted(1);
    });
    EXPECT_EQ(r.render(W, H), 0);
    host.join();
  }
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(done.load());
  EXPECT_TRUE(heldWhileRendering);
  EXPECT_TRUE(valueWaited);
  EXPECT_FALSE(scene->editsHeld()) << "the render gives the scene back";
  EXPECT_EQ(lastEdit, 1);
  EXPECT_EQ(edits.view->getParameter("fov")->getFloat(0, 0.0), 0.9f);

  RecordProperty("core_seconds", std::to_string(std::chrono::duration<double>(coreEnd - coreStart).count()));
  RecordProperty("engine_seconds",
                 std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - coreEnd).count()));
  for (int step = 0; step < kSteps; ++step)
    if (step != 2) expectBlocksMatch(shown[size_t(step)], W, H, wanted[size_t(step)], "step " + std::to_string(step));
  // The ball's move and the new node recompile; the camera, the same
  // transform again and the colour do not.
  size_t recompiles = 0;
  for (size_t at = out.find("Recompiling geometry\n"); at != std::string::npos;
       at = out.find("Recompiling geometry\n", at + 1))
    ++recompiles;
  EXPECT_EQ(recompiles, 2u) << out;
  // No echo: the queue holds the host's batches and nothing more.
  EXPECT_EQ(queue->getDataIndex(), kSteps + 1);
  const int32_t next = queue->endBatch();
  int32_t upTo = next;
  std::vector<unsigned char> last(queue->copySceneChangesToBuffer(nullptr, next - 1, &upTo));
  queue->copySceneChangesToBuffer(last.data(), next - 1, &upTo);
  ChangeBuffer parsed;
  parseChangeBuffer(last.data(), last.size(), parsed);
  ASSERT_EQ(parsed.records.size(), 1u) << "the batch after the render holds nothing but its end";
  EXPECT_EQ(parsed.records[0].kind, int32_t(ChangeKind::BatchComplete));
  // The plug-ins the scenes changed go before the scenes that own their
  // new values.
  kit.manager.deleteAllPlugins();
  refKit.manager.deleteAllPlugins();
  deleteDefaultLumoLmFB(fb);
}

// A row list of vectors or floats (the NURBS surface's control net and
// weights).
class NetParam : public LumoPluginParameter {
 public:
  explicit NetParam(const char *n) : name(n) {}
  const char *getName() override { return name.c_str(); }
  int getCount(double) override {
    const size_t rows = std::max(vectors.size(), floats.size());
    if (cur < 0) return int(rows);
    return int(size_t(cur) < vectors.size() ? vectors[size_t(cur)].size() : floats[size_t(cur)].size());
  }
  int enterElement(int i) override {
    cur = i;
    return i + 1;
  }
  void leaveElement(int) override { cur = -1; }
  Vector getVector(int i, double) override { return vectors[size_t(cur)][size_t(i)]; }
  float getFloat(int i, double) override { return floats[size_t(cur)][size_t(i)]; }
  std::string name;
  int cur = -1;
  std::vector<std::vector<Vector>> vectors;
  std::vector<std::vector<float>> floats;
};

// The room with two things the core keeps as primitives of its own: a
// curved NURBS panel on the left, made of lazily refined leaf
// primitives, and the ball as a moving mesh (two transform samples over the
// frame's interval, so its triangles are moving ones that stand still).
// `panel` and `ball` leave either out.
void buildPrimitiveRoom(Kit &kit, bool panel, bool ball) {
  const EngineScenes::Room room = EngineScenes::buildRoom(kit);
  if (ball)
    kit.setInt(room.ball, "nsamples", 2);
  else
    kit.manager.deletePlugin(Kit::pluginOf(room.ball));
  if (!panel) return;
  LumoPluginInterface *s = kit.create("GeomStaticNURBS");
  ASSERT_NE(s, nullptr);
  auto *cvs = new NetParam("cvs");
  auto *w = new NetParam("weights");
  for (int i = 0; i < 3; ++i) {
    cvs->vectors.emplace_back();
    w->floats.emplace_back();
    for (int j = 0; j < 3; ++j) {
      const float y = (i == 1 || j == 1) ? -0.4f : 0.0f;
      cvs->vectors.back().push_back(Vector(-1.8f + 0.6f * float(i), y, 0.3f + 1.0f * float(j)));
      w->floats.back().push_back(1.0f);
    }
  }
  kit.setParam(s, cvs);
  kit.setParam(s, w);
  kit.setInt(s, "uDegree", 2);
  kit.setInt(s, "vDegree", 2);
  kit.setBool(s, "regularSubdiv", false);
  kit.setBool(s, "generateStatic", false);
  kit.setFloat(s, "flatnessCoef", 0.1f);
  kit.setInt(s, "maxSubdivDepth", 12);
  LumoPluginInterface *n = kit.create("Node");
  kit.setPlugin(n, "geometry", s);
  kit.setPlugin(n, "material", room.wall);
  kit.setTransform(n, "transform", Transform::identity());
}

// That room rendered with the library's engine: the panel and the ball
// reach the engine's ray server as the core's one primitive beside the
// walls' triangles, and every block agrees with the core's render of the
// room, which each of the two visibly changes.
TEST(RTEngineLibrary, NurbsLeavesAndAMovingMeshReachTheEngine) {
  const int W = 32, H = 32, kPasses = 24;
  auto coreRender = [&](bool panel, bool ball) {
    Kit k;
    for (const char *lib : EngineScenes::kSceneLibraries) EXPECT_TRUE(k.load(lib)) << lib;
    EXPECT_TRUE(k.load("GeomStaticNurbs"));
    buildPrimitiveRoom(k, panel, ball);
    std::vector<double> blocks = coreRoomBlocks(k, W, H);
    k.manager.deleteAllPlugins();
    return blocks;
  };
  const std::vector<double> wanted = coreRender(true, true);
  for (int without = 0; without < 2; ++without) {
    const std::vector<double> other = coreRender(without != 0, without == 0);
    double change = 0;
    for (size_t b = 0; b + 1 < wanted.size(); ++b) change = std::max(change, std::fabs(other[b] - wanted[b]));
    EXPECT_GT(change, 0.08 * wanted.back()) << (without == 0 ? "the panel" : "the ball") << " shows in the core's render";
  }

  Kit kit;
  ASSERT_TRUE(kit.load("RTEngine"));
  for (const char *lib : EngineScenes::kSceneLibraries) ASSERT_TRUE(kit.load(lib)) << lib;
  ASSERT_TRUE(kit.load("GeomStaticNurbs"));
  buildPrimitiveRoom(kit, true, true);
  EngineRender e(kit, 4, 4);
  ASSERT_NE(e.engine, nullptr);
  std::vector<double> shown;
  size_t primitives = 0;
  {
    std::thread host([&] {
      int epoch = -1;
      if (RTRenderer *d = waitForDriver(e.progress, e.r)) {
        primitives = static_cast<RTRayserver *>(e.r.sd.externalRayServer)->primitives().size();
        shown = epochMeans(d->data->image, -1, kPasses * W * H, epoch);
      }
      e.progress.setAborted(1);
    });
    EXPECT_EQ(e.r.render(W, H), 0);
    host.join();
  }
  EXPECT_EQ(primitives, 1u);
  expectBlocksMatch(shown, W, H, wanted, "primitives");
  kit.manager.deleteAllPlugins();
}

// A scene clear made through the renderer's scene while the engine renders
// the room: the core records the clear around the new scene (the room with
// walls of albedo 0.6), the engine ends and begins the renderer's sequence
// around it, the old scene's plug-ins go and the engine stays, and the next
// epoch agrees with the core's own render of the new scene.
TEST(RTEngineLibrary, ASceneClearDuringARenderShowsTheNewSceneInTheNextEpoch) {
  const int W = 32, H = 32, kPasses = 16;
  Kit refKit;
  for (const char *lib : EngineScenes::kSceneLibraries) ASSERT_TRUE(refKit.load(lib)) << lib;
  EngineScenes::buildRoom(refKit, 0.6f);
  const std::vector<double> wanted = coreRoomBlocks(refKit, W, H);

  Kit kit;
  ASSERT_TRUE(kit.load("RTEngine"));
  for (const char *lib : EngineScenes::kSceneLibraries) ASSERT_TRUE(kit.load(lib)) << lib;
  const EngineScenes::Room old = EngineScenes::buildRoom(kit);
  const uint64_t oldBall = idOf(old.ball);
  EngineRender e(kit, 4, 4);
  ASSERT_NE(e.engine, nullptr);
  const uint64_t engineId = idOf(e.engine);
  LumoScene *scene = sceneOf(e.r);
  ASSERT_NE(scene, nullptr);
  FastRefresh refresh;
  std::vector<double> before, after;
  int cleared = 0;
  testing::internal::CaptureStdout();
  {
    std::thread host([&] {
      RTRenderer *d = waitForDriver(e.progress, e.r);
      int epoch = -1;
      if (d) before = epochMeans(d->data->image, -1, kPasses * W * H, epoch);
      if (!before.empty()) {
        cleared = scene->beginSceneClear();
        EngineScenes::buildRoom(kit, 0.6f);
        scene->endSceneClear();
        scene->getCommandQueue()->endBatch();
        after = epochMeans(d->data->image, epoch, kPasses * W * H, epoch);
      }
      e.progress.setAborted(1);
    });
    EXPECT_EQ(e.r.render(W, H), 0);
    host.join();
  }
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(before.empty());
  EXPECT_GT(cleared, 0);
  EXPECT_EQ(kit.manager.findPlugin(oldBall), nullptr) << "the old scene went";
  EXPECT_NE(kit.manager.findPlugin(engineId), nullptr) << "the engine stayed";
  EXPECT_EQ(out.find("Deleting plugin"), std::string::npos) << out;
  expectBlocksMatch(after, W, H, wanted, "after the clear");
  kit.manager.deleteAllPlugins();
  refKit.manager.deleteAllPlugins();
}

// Two engines, each in a render of its own, render the room at once in this
// process (their images set up together, their threads run side by side)
// and both images agree with each other.
TEST(RTEngineLibrary, TwoEnginesRenderAtOnceInOneProcess) {
  const int W = 16, H = 16, kPasses = 12;
  struct Side {
    Kit kit;
    std::unique_ptr<EngineRender> e;
    std::atomic<RTRenderer *> driver{nullptr};
    int answer = -1;
    double mean = 0;
    int64_t samples = 0;
  };
  Side sides[2];
  for (Side &s : sides) {
    ASSERT_TRUE(s.kit.load("RTEngine"));
    for (const char *lib : EngineScenes::kSceneLibraries) ASSERT_TRUE(s.kit.load(lib)) << lib;
    EngineScenes::buildRoom(s.kit);
    s.e.reset(new EngineRender(s.kit, 2, 2));
    ASSERT_NE(s.e->engine, nullptr);
  }
  {
    std::vector<std::thread> renders;
    for (Side &s : sides)
      renders.emplace_back([&s] {
        Aborter aborter(s.e->progress, [&] {
          if (!s.driver.load() && s.e->progress.has("Running RTEngine\n"))
            s.driver.store(static_cast<RTRenderer *>(s.e->r.sd.globalLightManager));
          RTRenderer *d = s.driver.load();
          return d && d->data->image.getEpochSampleCount() >= kPasses * W * H;
        });
        s.answer = s.e->r.render(W, H);
      });
    for (std::thread &t : renders) t.join();
  }
  for (Side &s : sides) {
    EXPECT_EQ(s.answer, 0);
    const std::vector<std::string> texts = s.e->progress.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Closing RTEngine (cancelled)\n"), texts.end());
    RTRenderer *d = s.driver.load();
    ASSERT_NE(d, nullptr);
    RTImageBuffer &image = d->data->image;
    CriticalSectionLock guard(image.lock);
    const PixelAccumulator *acc = image.accumulators();
    ASSERT_NE(acc, nullptr);
    double sum = 0;
    for (int i = 0; i < W * H; ++i) {
      ASSERT_GT(acc[i].sampleCount, 0) << i;
      sum += acc[i].sumGreen;
      s.samples += acc[i].sampleCount;
    }
    s.mean = sum / double(s.samples);
  }
  RecordProperty("means", std::to_string(sides[0].mean) + " " + std::to_string(sides[1].mean));
  EXPECT_GE(sides[0].samples, int64_t(kPasses) * W * H);
  EXPECT_GE(sides[1].samples, int64_t(kPasses) * W * H);
  EXPECT_GT(sides[0].mean, 0.0);
  EXPECT_NEAR(sides[0].mean, sides[1].mean, 0.05 * sides[0].mean);
  for (Side &s : sides) {
    s.e.reset();
    s.kit.manager.deleteAllPlugins();
  }
}

// The stand-in pipeline: every sample gets the colour of its 16 x 16 block
// plus a ripple that alternates from pass to pass.
Color blockColour(int x, int y) { return Color(0.1f + 0.2f * float(x / 16), 0.15f + 0.3f * float(y / 16), 0.4f); }

class KnownColourPipeline : public RTThreadPipeline {
 public:
  KnownColourPipeline(RTRenderThread &thread) : thread_(thread) {}
  void renderBlock(PacketImageTaskParams &params, const PacketPinholeCamera &) override {
    const RTImageBuffer &image = *thread_.image;
    const auto &order = image.pixelOrder();
    results_.resize(size_t(params.sampleCount));
    for (int64_t k = 0; k < params.sampleCount; ++k) {
      const uint32_t s = params.firstSample + uint32_t(k);
      const PixelPoint p = order[s % order.size()];
      const float ripple = (s / order.size()) % 2 ? 0.05f : -0.05f;  // by pass
      const Color c = blockColour(p.x, p.y);
      results_[size_t(k)] = SampleResult{p.x, p.y, c.r + ripple, c.g + ripple, c.b + ripple};
    }
    RTRendererData *rd = thread_.frameDriver->data;
    thread_.renderer->setRenderData(0, rd->taskId, params.sampleCount, int32_t(params.epoch), results_.data(),
                                    params.sampleCount * 16);
  }

 private:
  RTRenderThread &thread_;
  std::vector<SampleResult> results_;
};

TEST(RTEngineFrameDriver, FourThreadsThroughTheCoreGiveTheBlockMeans) {
  Kit kit;
  TestRender r(kit);
  TextProgress progress;
  r.renderer.setProgressCallback(&progress);
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  r.sd.frameBuffer = fb;
  r.setThreads(4);
  RTRenderer driver;
  driver.separateWindow = 0;
  driver.packetsPerBlock.store(16);
  std::atomic<int> pipelines{0};
  driver.pipelineFactory = [&](RTRenderThread &thread, int) {
    pipelines++;
    return std::unique_ptr<RTThreadPipeline>(new KnownColourPipeline(thread));
  };
  r.sd.globalLightManager = &driver;
  const int W = 48, H = 32;
  {
    Aborter aborter(progress, [&] { return driver.data->image.getEpochSampleCount() >= 30 * W * H; });
    r.render(W, H);
    EXPECT_LT(aborter.secondsSinceAbort(), 1.0);
  }
  EXPECT_EQ(pipelines.load(), 4);
  EXPECT_TRUE(progress.has("Running RTEngine\n"));
  EXPECT_TRUE(progress.has("Closing RTEngine (cancelled)\n"));
  int w = 0, h = 0;
  const std::vector<float> rgba = readRGB(fb, w, h);
  ASSERT_EQ(w, W);
  ASSERT_EQ(h, H);
  for (int by = 0; by < H / 16; ++by)
    for (int bx = 0; bx < W / 16; ++bx) {
      double sum[3] = {0, 0, 0};
      for (int y = by * 16; y < by * 16 + 16; ++y)
        for (int x = bx * 16; x < bx * 16 + 16; ++x)
          for (int c = 0; c < 3; ++c) sum[c] += rgba[(size_t(y) * W + x) * 4 + c];
      const Color want = blockColour(bx * 16, by * 16);
      const float wanted[3] = {shown(want.r), shown(want.g), shown(want.b)};
      // Each pixel's mean holds a ripple of at most 0.05 / 30 after 30
      // passes, well inside the tolerance.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(sum[c] / 256.0, wanted[c], 0.01) << bx << " " << by << " " << c;
    }
  deleteDefaultLumoLmFB(fb);
}

TEST(RTEngineFrameDriver, AnImageThatCannotBeSetUpEndsTheFrame) {
  Kit kit;
  TestRender r(kit);
  TextProgress progress;
  r.renderer.setProgressCallback(&progress);
  RTRenderer driver;
  driver.separateWindow = 0;
  r.sd.globalLightManager = &driver;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(r.render(16385, 1), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_TRUE(progress.has("RTEngine: the image cannot be set up"));
  EXPECT_FALSE(progress.has("Running RTEngine"));
}

}  // namespace
