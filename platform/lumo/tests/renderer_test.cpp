// The render driver: background of an empty scene, the call order of the
// plug-ins' hooks, exceptions from plug-ins, abort, the region order and the
// render-thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "c1fixture.h"
#include "c2soup.h"
#include "lumo/externalrayserver.h"
#include "lumo/lumoplugin.h"
#include "renderer_testhost.h"
#include "sdk/pluginmanager.h"
#include "sdk/sysinfo.h"

using namespace LmUtils;
using namespace RenderTest;

namespace {

// The call log the fixture plug-ins write into, with the thread of each call.
class CallLog : public C1CallLog {
 public:
  PluginBase *getPlugin() override { return nullptr; }
  void record(const char *operation, const char *instance) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back(std::string(operation) + " " + instance);
    threads.push_back(std::this_thread::get_id());
  }
  int indexOf(const std::string &call) const {
    auto it = std::find(calls.begin(), calls.end(), call);
    return it == calls.end() ? -1 : int(it - calls.begin());
  }
  std::vector<std::string> calls;
  std::vector<std::thread::id> threads;

 private:
  std::mutex mutex_;
};

// A camera that records its hooks into the call log, counts its samples and
// can raise the abort flag after a number of samples.
class TestCamera : public LumoCamera {
 public:
  explicit TestCamera(CallLog *log = nullptr) : log_(log) {}
  int getScreenRay(double x, double y, double t, float u1, float u2, Ray &ray, double &tNear, double &tFar,
                   RayDifferentials *d, Color *mult) override {
    const int n = samples.fetch_add(1) + 1;
    if (n == 1 && log_) log_->record("sample", "camera");
    if (abortAfter > 0 && n >= abortAfter && progress) progress->setAborted(1);
    if (progress && progress->isAborted()) samplesAfterAbort.fetch_add(1);
    return camera_.getScreenRay(x, y, t, u1, u2, ray, tNear, tFar, d, mult);
  }
  void renderBegin(LumoRenderer *) override { note("renderBegin"); }
  void renderEnd(LumoRenderer *) override { note("renderEnd"); }
  void frameBegin(LumoRenderer *r) override {
    note("frameBegin");
    const LumoFrameData *fd = r->getFrameData();
    camera_.setup(*fd, fd->imgWidth, fd->imgHeight);
  }
  void frameEnd(LumoRenderer *) override { note("frameEnd"); }

  std::atomic<int> samples{0};
  std::atomic<int> samplesAfterAbort{0};
  int abortAfter = 0;
  ProgressCallback *progress = nullptr;

 private:
  void note(const char *what) {
    if (log_) log_->record(what, "camera");
  }
  CallLog *log_;
  DefaultCamera camera_;
};

// An image output that records the regions in the order they start.
class RecordingOutput : public RegionDoneCallback {
 public:
  class Region : public OutputRegion {
   public:
    ImageFragment *newFragment() override { return manager.newFragment(); }
    void deleteFragment(ImageFragment *f) override { manager.deleteFragment(f); }
    void getRegionInfo(RegionInfo *i) override { *i = info; }
    void setRegionInfo(const RegionInfo *i) override { info = *i; }
    void writePixel(int, int, LayerFragmentList *) override { ++pixels; }
    void writeChannelPixel(int, int, int, const void *) override {}
    void regionStarted(int) override {}
    int compareSamples(LayerFragmentList *, int, LayerFragmentList *, int, float) override { return 0; }
    int queryRegion(int, int) override { return 0; }
    void notifyRegion(int, int) override {}
    DefaultFragmentManager manager;
    RegionInfo info;
    int pixels = 0;
  };
  void sequenceBegin(LumoSequenceData *) override {}
  void sequenceEnd(LumoSequenceData *) override {}
  void imageBegin(const ImageOutputInfo *) override { ++images; }
  void imageEnd(int a) override { aborted = a; }
  void regionStarted(const RegionInfo *info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    started.push_back({info->x0, info->y0});
  }
  void passDone(int) override {}
  OutputRegion *newOutputRegion() override { return new Region(); }
  void deleteOutputRegion(OutputRegion *r) override { delete r; }
  void progress(int, int) override {}
  void regionDone(OutputRegion *r, int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done;
    pixels += static_cast<Region *>(r)->pixels;
  }
  void fillRect(const Color &, int, int, int, int, int) override {}
  void refreshRect(int, int, int, int) override {}
  void notify2(int, int) override {}
  void notify1(int) override {}
  int query() override { return 0; }

  std::vector<std::pair<int, int>> started;
  int done = 0;
  int pixels = 0;
  int images = 0;
  int aborted = -1;

 private:
  std::mutex mutex_;
};

// A region order of its own: the cells sorted by a scrambled key.
class ScrambledRegsGen : public RegsGen {
 public:
  int getName(char *buffer, int size) override {
    copyName("Scrambled", buffer, size);
    return 0;
  }
  int build() override {
    std::vector<int> order(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) order[size_t(k)] = k;
    std::sort(order.begin(), order.end(), [](int a, int b) { return (a * 7919 + 13) % 101 < (b * 7919 + 13) % 101; });
    for (int k = 0; k < count; ++k) makeCell(order[size_t(k)] % nx, order[size_t(k)] / nx, regions[k]);
    return 0;
  }
  int getType() override { return 77; }
};

struct Scene {
  TestSequenceData sd;
  LumoFrameData fd;
  TestProgress progress;
  TestHost host;
  Scene(int w, int h, int threads) {
    sd.maxThreads = threads;
    sd.width = w;
    sd.height = h;
    sd.params.regions.xc = 8;
    sd.params.regions.yc = 8;
    host.setProgressCallback(&progress);
  }
};

// The fixture library, loaded once into a manager of each test.
class FixturePlugins {
 public:
  FixturePlugins() { manager_.loadLibraries(C1_FIXTURE_DIR "/lumo_*.so", &host_, nullptr); }
  ~FixturePlugins() { manager_.deleteAllPlugins(); }
  void load(const std::string &mask) { manager_.loadLibraries(mask.c_str(), &host_, nullptr); }
  Plugin *make(const char *type, const char *name) {
    Plugin *p = manager_.createPluginByName(type, nullptr, 0);
    if (p) p->setName(name);
    return p;
  }
  DefaultPluginManager &manager() { return manager_; }

 private:
  LumoPluginHost host_;
  DefaultPluginManager manager_;
};

}  // namespace

namespace {

// A ray server that a settings plug-in installs: records what the frame's
// compile hands it.
class SettingsRayServer : public ExternalRayServer {
 public:
  std::vector<Vector> corners;
  std::vector<int> faceIds;
  int builds = 0, clears = 0;
  int addTriangle(GeometryGenerator *, int faceId, const Vector &v0, const Vector &v1, const Vector &v2) override {
    faceIds.push_back(faceId);
    corners.insert(corners.end(), {v0, v1, v2});
    return 1;
  }
  int build(int, ProgressCallback *, ThreadManager *) override {
    ++builds;
    return 1;
  }
  void clear() override { ++clears; }
};

class InstallingLog : public CallLog {
 public:
  ExternalRayServer *server = nullptr;
  int hide = 0;
  ExternalRayServer *rayServerToInstall() override { return server; }
  int hidesFrameBuffer() override { return hide; }
};

}  // namespace

TEST(Renderer, ARayServerInstalledByASettingsPluginGetsTheStaticTrianglesAndABuildPerCompile) {
  FixturePlugins plugins;
  plugins.load(std::string(LUMO_BUILD_DIR) + "/fixtures/lumo/c2/lumo_*.so");
  ASSERT_NE(plugins.make("C1Settings", "S"), nullptr) << "fixture library not loaded";
  Plugin *soup = plugins.make("C2Soup", "soup");
  ASSERT_NE(soup, nullptr) << "soup library not loaded";
  auto *si = static_cast<c2fixture::C2SoupInterface *>(soup->getInterface(c2fixture::EXT_C2_SOUP));
  const std::vector<float> verts = {0, 0, 0, 1, 0, 0, 0, 1, 0,  //
                                    0, 0, 1, 2, 0, 1, 0, 2, 1,  //
                                    5, 5, 5, 6, 5, 5, 5, 7, 5};
  si->setSoup(verts.data(), 3, c2fixture::SOUP_STATIC, 1);
  const Transform identity;
  si->setTransforms(&identity, 1);
  SettingsRayServer server;
  InstallingLog log;
  log.server = &server;
  Scene s(8, 8, 2);
  s.sd.attachInterface(&log, 0);
  s.host.init(&plugins.manager());
  EXPECT_EQ(s.host.rayserverStart(), 0) << "outside a frame";
  ASSERT_EQ(s.host.beginSequence(&s.sd), 1);
  ASSERT_EQ(s.host.beginFrame(&s.fd), 1);
  EXPECT_EQ(server.builds, 1);
  // The plug-in's stop and start of the ray server recompile the scene.
  EXPECT_EQ(s.host.rayserverEnd(), 1);
  EXPECT_EQ(server.clears, 1);
  EXPECT_EQ(s.host.rayserverStart(), 1);
  EXPECT_EQ(server.builds, 2);
  server.corners.clear();
  server.faceIds.clear();
  ASSERT_EQ(s.host.rayserverStart(), 1) << "a start without an end drops the old geometry first";
  EXPECT_EQ(server.clears, 2);
  EXPECT_EQ(server.builds, 3);
  EXPECT_EQ(s.host.renderImage(), 1);
  EXPECT_EQ(s.host.endFrame(), 1);
  EXPECT_EQ(s.host.endSequence(), 1);
  s.sd.detachInterface(&log);
  EXPECT_TRUE(s.progress.exceptions.empty());

  EXPECT_EQ(server.builds, 3);
  EXPECT_EQ(server.clears, 3);
  ASSERT_EQ(server.corners.size(), 9u) << "the last compile's triangles, each once";
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(server.corners[i].x, verts[3 * i]) << "corner " << i;
    EXPECT_EQ(server.corners[i].y, verts[3 * i + 1]) << "corner " << i;
    EXPECT_EQ(server.corners[i].z, verts[3 * i + 2]) << "corner " << i;
  }
  EXPECT_EQ(server.faceIds[1], server.faceIds[0] + 1);
  EXPECT_EQ(server.faceIds[2], server.faceIds[0] + 2);
}

TEST(Renderer, EverySequenceStartsWithTheFrameBufferShownAndASettingsPluginMayHideIt) {
  FixturePlugins plugins;
  plugins.load(std::string(LUMO_BUILD_DIR) + "/fixtures/lumo/c1/lumo_*.so");
  ASSERT_NE(plugins.make("C1Settings", "S"), nullptr) << "fixture library not loaded";
  for (int hide : {1, 0}) {
    InstallingLog log;
    log.hide = hide;
    Scene s(4, 4, 1);
    s.sd.attachInterface(&log, 0);
    s.sd.showFrameBuffer = 0;  // left over from an earlier render
    s.host.init(&plugins.manager());
    ASSERT_EQ(s.host.beginSequence(&s.sd), 1);
    EXPECT_EQ(s.sd.showFrameBuffer, hide ? 0 : 1) << "hide " << hide;
    EXPECT_EQ(s.host.endSequence(), 1);
    s.sd.detachInterface(&log);
  }
}

TEST(Renderer, EmptySceneShowsTheBackgroundOverrideInEveryPixelAndTheBackgroundChannel) {
  Scene s(37, 23, 3);  // partial buckets at the right and bottom edges
  s.sd.params.imageSampler.fixed_subdivs = 2;
  TestColorChannel background(RENDER_ELEMENT_BACKGROUND, "Background");
  s.sd.append(&background);
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  ASSERT_NE(fb, nullptr);
  s.host.setImageOutput(fb->getOutput(1));
  s.host.background = Color(0.2f, 0.4f, 0.8f);

  ASSERT_EQ(renderFrame(s.host, s.sd, s.fd), 1);
  EXPECT_TRUE(s.progress.exceptions.empty());
  EXPECT_EQ(s.host.getLastSampleCount(), int64_t(37) * 23 * 4);

  auto *pb = static_cast<PixelBufferInterface *>(fb->getInterface(EXT_PIXEL_BUFFER_INTERFACE));
  ASSERT_EQ(pb->getWidth(), 37);
  ASSERT_EQ(pb->getHeight(), 23);
  const int rgb = pb->findChannel(RENDER_ELEMENT_RGB), alpha = pb->findChannel(RENDER_ELEMENT_ALPHA);
  const int bg = pb->findChannel(RENDER_ELEMENT_BACKGROUND);
  ASSERT_GE(rgb, 0);
  ASSERT_GE(alpha, 0);
  ASSERT_GE(bg, 0);
  const std::vector<float> colour = readChannel(fb, rgb, alpha), back = readChannel(fb, bg);
  for (size_t i = 0; i < colour.size(); i += 4) {
    ASSERT_NEAR(colour[i], 0.2f, 1e-6f) << "pixel " << i / 4;
    ASSERT_NEAR(colour[i + 1], 0.4f, 1e-6f);
    ASSERT_NEAR(colour[i + 2], 0.8f, 1e-6f);
    ASSERT_NEAR(colour[i + 3], 0.0f, 1e-6f) << "the background is transparent";
    ASSERT_NEAR(back[i], 0.2f, 1e-6f);
    ASSERT_NEAR(back[i + 1], 0.4f, 1e-6f);
    ASSERT_NEAR(back[i + 2], 0.8f, 1e-6f);
  }
  deleteDefaultLumoLmFB(fb);
}

TEST(Renderer, SequenceBackgroundMapGivesTheBackgroundWithoutAHost) {
  // The core's own environment answers the background slot of the map.
  TestSequenceData sd;
  sd.width = 8;
  sd.height = 4;
  sd.maxThreads = 2;
  sd.slots[SequenceDataBgMap::kBackground].color = Color(0.5f, 0.25f, 1.0f);
  sd.slots[SequenceDataBgMap::kGI].color = Color(9, 9, 9);
  LumoFrameData fd;
  LumoPluginRenderer renderer;
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  renderer.setImageOutput(fb->getOutput(1));
  ASSERT_EQ(renderFrame(renderer, sd, fd), 1);
  const std::vector<float> c = readChannel(fb, 0);
  for (size_t i = 0; i < c.size(); i += 4) {
    ASSERT_FLOAT_EQ(c[i], 0.5f);
    ASSERT_FLOAT_EQ(c[i + 1], 0.25f);
    ASSERT_FLOAT_EQ(c[i + 2], 1.0f);
  }
  deleteDefaultLumoLmFB(fb);
}

TEST(Renderer, HooksRunInTheOrderThePluginsRelyOnOnTheControlThread) {
  FixturePlugins plugins;
  ASSERT_NE(plugins.make("C1Settings", "S"), nullptr) << "fixture library not loaded";
  plugins.make("C1Recorder", "R1");
  plugins.make("C1Channel", "C");
  plugins.make("C1Recorder", "R2");
  CallLog log;
  Scene s(16, 16, 4);
  s.sd.attachInterface(&log, 0);
  TestCamera camera(&log);
  s.sd.camera = &camera;
  s.host.init(&plugins.manager());
  ASSERT_EQ(renderFrame(s.host, s.sd, s.fd), 1);
  s.sd.detachInterface(&log);

  auto at = [&](const char *call) {
    const int i = log.indexOf(call);
    EXPECT_GE(i, 0) << call << " missing";
    return i;
  };
  // Sequence: settings, every plug-in's renderBegin, the camera, channels.
  EXPECT_LT(at("setupSequence S"), at("renderBegin R1"));
  for (const char *p : {"renderBegin R1", "renderBegin R2", "renderBegin S", "renderBegin C"}) {
    EXPECT_LT(at(p), at("renderBegin camera")) << p;
    EXPECT_LT(at(p), at("registerChannel C")) << p;
  }
  // Frame: parameter refresh, settings setupFrame, camera, rendering, ends.
  EXPECT_LT(at("registerChannel C"), at("frameBegin R1"));
  EXPECT_LT(at("frameBegin R2"), at("setupFrame S"));
  EXPECT_LT(at("frameBegin S"), at("setupFrame S"));
  EXPECT_LT(at("setupFrame S"), at("frameBegin camera"));
  EXPECT_LT(at("frameBegin camera"), at("sample camera"));
  EXPECT_LT(at("sample camera"), at("frameEnd camera"));
  EXPECT_LT(at("frameEnd camera"), at("frameEnd R1"));
  EXPECT_LT(at("frameEnd R2"), at("renderEnd camera"));
  EXPECT_LT(at("renderEnd camera"), at("renderEnd R1"));
  // Each hook exactly once per render.
  EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "frameBegin R1"), 1);
  EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "registerChannel C"), 1);
  // The host's notifications frame the plug-ins' in the same order.
  const std::vector<std::string> hooks = {"host renderBegin", "host frameBegin", "host frameEnd", "host renderEnd"};
  EXPECT_EQ(s.host.hooks, hooks);
  // Everything but the samples ran on the control thread.
  const std::thread::id me = std::this_thread::get_id();
  for (size_t i = 0; i < log.calls.size(); ++i) {
    if (log.calls[i] != "sample camera") {
      EXPECT_EQ(log.threads[i], me) << log.calls[i];
    }
  }
  for (const std::thread::id &t : s.host.hookThreads) EXPECT_EQ(t, me);
}

class RendererThrows : public ::testing::TestWithParam<std::pair<const char *, const char *>> {};

TEST_P(RendererThrows, APluginExceptionReachesSetExceptionAndTheRenderEndsCleanly) {
  FixturePlugins plugins;
  ASSERT_NE(plugins.make("C1Recorder", "R1"), nullptr) << "fixture library not loaded";
  Plugin *bad = plugins.make("C1Recorder", GetParam().first);
  plugins.make("C1Recorder", "R2");
  CallLog log;
  Scene s(16, 16, 2);
  s.sd.attachInterface(&log, 0);
  TestCamera camera(&log);
  s.sd.camera = &camera;
  s.host.init(&plugins.manager());
  EXPECT_EQ(renderFrame(s.host, s.sd, s.fd), 0);
  EXPECT_TRUE(s.host.hasFailed());
  ASSERT_EQ(s.progress.exceptions.size(), 1u);
  EXPECT_NE(s.progress.exceptions[0].find(GetParam().second), std::string::npos) << s.progress.exceptions[0];
  EXPECT_NE(s.progress.exceptions[0].find("C1Recorder"), std::string::npos) << s.progress.exceptions[0];
  EXPECT_EQ(s.progress.getExceptionCount(), 1);
  EXPECT_EQ(camera.samples.load(), 0) << "nothing is rendered after the failure";
  // The end operations still ran, for every plug-in.
  EXPECT_GE(log.indexOf("renderEnd R1"), 0);
  EXPECT_GE(log.indexOf("renderEnd R2"), 0);
  EXPECT_GE(log.indexOf("renderEnd camera"), 0);
  EXPECT_EQ(s.host.hooks.back(), "host renderEnd");

  // Without the failing plug-in the same renderer renders again.
  plugins.manager().deletePlugin(bad);
  s.progress.exceptions.clear();
  EXPECT_EQ(renderFrame(s.host, s.sd, s.fd), 1);
  EXPECT_FALSE(s.host.hasFailed());
  EXPECT_GT(camera.samples.load(), 0);
  s.sd.detachInterface(&log);
}

INSTANTIATE_TEST_SUITE_P(Failures, RendererThrows,
                         ::testing::Values(std::make_pair("throw-frame-text", "fixture frame text"),
                                           std::make_pair("throw-frame-std", "fixture frame error"),
                                           std::make_pair("throw-render", "fixture render text")));

TEST(Renderer, AbortStopsTheRenderWithinOneBucket) {
  for (int threads : {1, 2}) {
    Scene s(64, 64, threads);  // 64 buckets of 8 x 8 pixels, one sample each
    RecordingOutput output;
    s.host.setImageOutput(&output);
    TestCamera camera;
    camera.abortAfter = 10;
    camera.progress = &s.progress;
    s.sd.camera = &camera;
    EXPECT_EQ(s.host.beginSequence(&s.sd), 1);
    EXPECT_EQ(s.host.beginFrame(&s.fd), 1);
    EXPECT_EQ(s.host.renderImage(), 0) << "an aborted image reports failure";
    s.host.endFrame();
    s.host.endSequence();
    EXPECT_LE(int(output.started.size()), threads) << "no bucket starts after the abort";
    EXPECT_EQ(output.done, 0) << "the buckets in flight are dropped";
    EXPECT_LE(camera.samplesAfterAbort.load(), threads) << "at most one sample per thread after the abort";
    EXPECT_EQ(output.aborted, 1);
    EXPECT_TRUE(s.progress.exceptions.empty());
  }
}

TEST(Renderer, BucketsStartInTheOrderOfTheRegionGenerator) {
  for (int threads : {1, 4}) {
    for (int reverse : {0, 1}) {
      Scene s(50, 30, threads);
      s.sd.params.regions.xc = 10;
      s.sd.params.regions.yc = 7;
      s.sd.params.regions.reverse = reverse;
      ScrambledRegsGen gen;
      s.sd.regionGenerator = &gen;
      RecordingOutput output;
      s.host.setImageOutput(&output);
      ASSERT_EQ(renderFrame(s.host, s.sd, s.fd), 1);
      // The generator was set up over the image with the words of the block.
      ASSERT_EQ(gen.getCount(), 5 * 5);
      std::vector<std::pair<int, int>> expected;
      for (int k = 0; k < gen.getCount(); ++k) {
        const RegsGenRegion *r = gen.getRegion(reverse ? gen.getCount() - 1 - k : k);
        expected.push_back({r->x0, r->y0});
      }
      EXPECT_EQ(output.started, expected) << threads << " threads, reverse " << reverse;
      EXPECT_EQ(output.done, 25);
      EXPECT_EQ(output.pixels, 50 * 30);
    }
  }
}

TEST(Renderer, WithoutAGeneratorBucketsGoTopToBottom) {
  Scene s(20, 20, 2);
  s.sd.params.regions.xc = 10;
  s.sd.params.regions.yc = 10;
  RecordingOutput output;
  s.host.setImageOutput(&output);
  ASSERT_EQ(renderFrame(s.host, s.sd, s.fd), 1);
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
  EXPECT_EQ(output.started, expected);
}

TEST(Renderer, OneRenderThreadPerProcessorUnlessTheSequenceDataSaysOtherwise) {
  for (int asked : {0, 3}) {
    Scene s(24, 24, asked);
    std::mutex m;
    std::set<int> indexes;
    // The environment override sees the shading context's thread index.
    class Probe : public TestHost {
     public:
      std::mutex *m;
      std::set<int> *indexes;
      void environment(LumoContext &rc) override {
        std::lock_guard<std::mutex> lock(*m);
        indexes->insert(rc.getThreadIndex());
        TestHost::environment(rc);
      }
    } probe;
    probe.m = &m;
    probe.indexes = &indexes;
    probe.setProgressCallback(&s.progress);
    ASSERT_EQ(renderFrame(probe, s.sd, s.fd), 1);
    const int expected = asked > 0 ? asked : getNumProcessors();
    EXPECT_EQ(s.sd.numThreads, expected);
    EXPECT_EQ(probe.getNumThreads(), expected);
    ASSERT_FALSE(indexes.empty());
    EXPECT_LT(*indexes.rbegin(), expected);
    EXPECT_GE(*indexes.begin(), 0);
  }
}

// The driver hands each pixel to the output as a fragment list. Outputs may
// take the fragment out of the list and keep it, or add fragments of their
// own; every pixel must still arrive with its own values.
TEST(Renderer, EveryPixelGetsItsOwnFragmentWhateverTheOutputDoesWithTheList) {
  enum Mode { kReads, kKeepsTheFragment, kAddsAFragment };
  class PixelOutput : public RecordingOutput {
   public:
    class Region : public RecordingOutput::Region {
     public:
      Mode mode = kReads;
      std::map<std::pair<int, int>, Color> colours;
      std::map<std::pair<int, int>, ImageFragment *> kept;
      void writePixel(int x, int y, LayerFragmentList *list) override {
        ++pixels;
        ImageFragment *f = list->findFragment(kMainFragmentLayer);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->next, nullptr) << "the list holds the pixel's fragment alone";
        if (mode == kKeepsTheFragment) {
          list->first = nullptr;  // the output owns it from here on
          kept[{x, y}] = f;
          return;
        }
        f->getValue(FRAGMENT_BACKGROUND, colours[{x, y}]);
        if (mode == kAddsAFragment) {
          ImageFragment *extra = manager.newFragment();
          extra->next = nullptr;
          extra->reset(1);
          extra->setLayer(kMainFragmentLayer + 1);
          f->next = extra;
        }
      }
    };
    Mode mode = kReads;
    std::map<std::pair<int, int>, Color> colours;
    OutputRegion *newOutputRegion() override {
      auto *r = new Region();
      r->mode = mode;
      return r;
    }
    void regionDone(OutputRegion *out, int thread) override {
      auto *r = static_cast<Region *>(out);
      for (auto &k : r->kept) {
        k.second->getValue(FRAGMENT_BACKGROUND, r->colours[k.first]);
        r->manager.deleteFragment(k.second);
      }
      colours.insert(r->colours.begin(), r->colours.end());
      RecordingOutput::regionDone(out, thread);
    }
  };
  auto render = [](Mode mode) {
    Scene s(19, 13, 1);
    s.host.env = [](const Vector &d) { return Color(0.5f + 0.5f * d.x, 0.5f + 0.5f * d.y, 0.25f); };
    PixelOutput output;
    output.mode = mode;
    s.host.setImageOutput(&output);
    EXPECT_EQ(renderFrame(s.host, s.sd, s.fd), 1);
    EXPECT_EQ(output.pixels, 19 * 13);
    return output.colours;
  };
  const std::map<std::pair<int, int>, Color> reference = render(kReads);
  ASSERT_EQ(reference.size(), size_t(19 * 13));
  // Neighbouring pixels differ (the empty scene shows the environment as
  // background), so a fragment shared between pixels shows.
  EXPECT_NE(reference.at({0, 0}).r, reference.at({1, 0}).r);
  for (Mode mode : {kKeepsTheFragment, kAddsAFragment}) {
    const std::map<std::pair<int, int>, Color> got = render(mode);
    ASSERT_EQ(got.size(), reference.size()) << "mode " << mode;
    for (const auto &p : reference) {
      const Color &c = got.at(p.first);
      ASSERT_EQ(c.r, p.second.r) << "mode " << mode << " pixel " << p.first.first << "," << p.first.second;
      ASSERT_EQ(c.g, p.second.g);
      ASSERT_EQ(c.b, p.second.b);
    }
  }
}

namespace {

// An environment that differs from pixel to pixel, takes a while per ray
// (so that every render thread has started before a bucket is done) and
// records which threads traced rays, and for each pixel which thread.
class SlowProbeHost : public TestHost {
 public:
  std::mutex m;
  std::set<int> threads;
  std::map<std::pair<int, int>, std::set<int>> pixelThreads;
  void environment(LumoContext &rc) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (std::chrono::steady_clock::now() < until) {
    }
    {
      std::lock_guard<std::mutex> lock(m);
      threads.insert(rc.getThreadIndex());
      pixelThreads[{int(rc.imageX), int(rc.imageY)}].insert(rc.getThreadIndex());
    }
    TestHost::environment(rc);
  }
};

// A tent of radius 1.5 pixels: each bucket samples a margin row around
// its rows.
class WideTent : public ImageFilter {
 public:
  WideTent() : ImageFilter(1.5f) {}
  double getWeight(double x, double y) override {
    return std::max(0.0, 1.5 - std::fabs(x)) * std::max(0.0, 1.5 - std::fabs(y));
  }
};

}  // namespace

// Threads without a bucket left take rows of the buckets still rendered; the
// image and the channels are those of one thread, to the bit, with the
// core's pixel box and with a filter whose margin rows are sampled by both.
TEST(Renderer, RowsTakenByIdleThreadsGiveTheImageOfOneThread) {
  for (bool wide : {false, true}) {
    std::vector<float> colour[2], background[2];
    for (int run = 0; run < 2; ++run) {
      Scene s(40, 36, run == 0 ? 1 : 4);
      s.sd.params.regions.xc = 40;  // one bucket for the whole image
      s.sd.params.regions.yc = 36;
      s.sd.params.imageSampler.fixed_subdivs = 2;
      WideTent tent;
      if (wide) {
        s.sd.params.filterOn = 1;
        s.sd.imageFilter = &tent;
      }
      TestColorChannel bgChannel(RENDER_ELEMENT_BACKGROUND, "Background");
      s.sd.append(&bgChannel);
      SlowProbeHost host;
      host.setProgressCallback(&s.progress);
      host.env = [](const Vector &d) { return Color(0.5f + 0.5f * d.x, 0.5f + 0.5f * d.y, 0.25f - 0.1f * d.x); };
      LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
      host.setImageOutput(fb->getOutput(1));
      ASSERT_EQ(renderFrame(host, s.sd, s.fd), 1);
      EXPECT_TRUE(s.progress.exceptions.empty());
      if (run == 1) {
        EXPECT_GT(host.threads.size(), size_t(1)) << "other threads rendered rows of the one bucket";
      }
      auto *pb = static_cast<PixelBufferInterface *>(fb->getInterface(EXT_PIXEL_BUFFER_INTERFACE));
      colour[run] = readChannel(fb, pb->findChannel(RENDER_ELEMENT_RGB), pb->findChannel(RENDER_ELEMENT_ALPHA));
      background[run] = readChannel(fb, pb->findChannel(RENDER_ELEMENT_BACKGROUND));
      deleteDefaultLumoLmFB(fb);
    }
    ASSERT_EQ(colour[0].size(), colour[1].size());
    for (size_t i = 0; i < colour[0].size(); ++i) {
      ASSERT_EQ(colour[0][i], colour[1][i]) << (wide ? "tent" : "box") << ", value " << i;
      ASSERT_EQ(background[0][i], background[1][i]) << (wide ? "tent" : "box") << ", value " << i;
    }
  }
}

namespace {

// A region of an image 2^18 pixels across, far from its origin: image
// positions in float lie 1/64 of a pixel apart there, so some of a pixel's
// samples sit on the edge of the next pixel or on their pixel's own edge.
constexpr int kFarImage = 1 << 18, kFarX = 150001, kFarY = 140003, kFarW = 40, kFarH = 36;

// The environment of every sample a colour of its image position, so that a
// sample weighted into another pixel, or into none, shows; slow (as
// SlowProbeHost) when asked, and recording the threads that traced rays.
class PositionHost : public TestHost {
 public:
  bool slow = false;
  std::mutex m;
  std::set<int> threads;
  void environment(LumoContext &rc) override {
    if (slow) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
      while (std::chrono::steady_clock::now() < until) {
      }
      std::lock_guard<std::mutex> lock(m);
      threads.insert(rc.getThreadIndex());
    }
    auto unit = [](double v, uint32_t salt) {
      uint64_t h = uint64_t(std::llround(v * 1024.0)) * 0x9E3779B97F4A7C15ull + salt;
      h ^= h >> 29;
      h *= 0xBF58476D1CE4E5B9ull;
      h ^= h >> 32;
      return float(h & 0xFFFFFF) / 16777216.0f;
    };
    const Color c(unit(rc.imageX, 1) + unit(rc.imageY, 2), unit(rc.imageX, 3), unit(rc.imageY, 4));
    rc.result.setInvisible();
    rc.result.color = c;
    if (rc.result.channels) rc.result.channels->setColor(RENDER_ELEMENT_BACKGROUND, c);
  }
};

// The background of every pixel the output gets.
class BackgroundOutput : public RecordingOutput {
 public:
  class Region : public RecordingOutput::Region {
   public:
    std::map<std::pair<int, int>, Color> colours;
    void writePixel(int x, int y, LayerFragmentList *list) override {
      ++pixels;
      if (ImageFragment *f = list->findFragment(kMainFragmentLayer)) f->getValue(FRAGMENT_BACKGROUND, colours[{x, y}]);
    }
  };
  std::map<std::pair<int, int>, Color> colours;
  OutputRegion *newOutputRegion() override { return new Region(); }
  void regionDone(OutputRegion *out, int thread) override {
    {
      std::lock_guard<std::mutex> lock(m_);
      const auto &c = static_cast<Region *>(out)->colours;
      colours.insert(c.begin(), c.end());
    }
    RecordingOutput::regionDone(out, thread);
  }

 private:
  std::mutex m_;
};

// A Gaussian that does not end at its radius (like the filter plug-in's):
// it weights a sample on its pixel's edge into a pixel one beyond the
// margin.
class UnboundedGaussian : public ImageFilter {
 public:
  UnboundedGaussian() : ImageFilter(1.5f) {}
  double getWeight(double x, double y) override { return std::exp(-(x * x + y * y)); }
};

struct FarRender {
  std::map<std::pair<int, int>, Color> colours;
  std::set<int> threads;
};

// The far region on `threads` render threads with buckets of bw x bh pixels,
// 4 x 4 samples a pixel, through `filter` (null: the core's pixel box).
FarRender renderFarRegion(int threads, int bw, int bh, ImageFilter *filter, bool slow) {
  Scene s(kFarImage, kFarImage, threads);
  s.sd.params.regions.xc = bw;
  s.sd.params.regions.yc = bh;
  s.sd.params.imageSampler.type = 0;
  s.sd.params.imageSampler.fixed_subdivs = 4;
  if (filter) {
    s.sd.params.filterOn = 1;
    s.sd.imageFilter = filter;
  }
  s.fd.regionLeft = kFarX;
  s.fd.regionTop = kFarY;
  s.fd.regionWidth = kFarW;
  s.fd.regionHeight = kFarH;
  PositionHost host;
  host.slow = slow;
  host.setProgressCallback(&s.progress);
  BackgroundOutput output;
  host.setImageOutput(&output);
  FarRender r;
  EXPECT_EQ(renderFrame(host, s.sd, s.fd), 1);
  EXPECT_TRUE(s.progress.exceptions.empty());
  EXPECT_EQ(output.colours.size(), size_t(kFarW * kFarH));
  r.colours = output.colours;
  r.threads = host.threads;
  return r;
}

// The first pixel whose colour differs between two renders ("" when none).
std::string firstDifference(const FarRender &a, const FarRender &b) {
  if (a.colours.size() != b.colours.size()) return "pixel counts differ";
  for (const auto &p : a.colours) {
    const auto it = b.colours.find(p.first);
    if (it == b.colours.end()) return "a pixel is missing";
    const Color &x = p.second, &y = it->second;
    if (x.r != y.r || x.g != y.g || x.b != y.b)
      return "pixel " + std::to_string(p.first.first) + "," + std::to_string(p.first.second);
  }
  return "";
}

// The kernels of the far-region tests: the pixel box (null), a tent wider
// than a pixel and a Gaussian that never reaches zero.
struct FarFilters {
  WideTent tent;
  UnboundedGaussian gaussian;
  const std::vector<std::pair<const char *, ImageFilter *>> cases{{"box", nullptr}, {"tent", &tent},
                                                                  {"gaussian", &gaussian}};
};

}  // namespace

// Where the rows and columns of the image are cut into buckets does not
// change a pixel, even where float image positions are coarse: each sample
// stays in its own pixel and reaches no farther than the margin around it.
TEST(Renderer, BucketSizeDoesNotChangeTheImageFarFromTheOrigin) {
  FarFilters filters;
  for (const auto &[name, filter] : filters.cases) {
    const FarRender whole = renderFarRegion(1, kFarW, kFarH, filter, false);
    for (const auto &b : std::vector<std::pair<int, int>>{{1, 1}, {kFarW, 1}, {7, 5}}) {
      const FarRender cut = renderFarRegion(1, b.first, b.second, filter, false);
      EXPECT_EQ(firstDifference(whole, cut), "") << name << ", buckets of " << b.first << " x " << b.second;
    }
  }
}

// Rows taken by idle threads where float image positions are coarse: a row
// cut between two threads leaves every pixel as one thread renders it.
TEST(Renderer, RowsTakenByIdleThreadsFarFromTheOriginGiveTheImageOfOneThread) {
  FarFilters filters;
  for (const auto &[name, filter] : filters.cases) {
    const FarRender one = renderFarRegion(1, kFarW, kFarH, filter, false);
    const FarRender shared = renderFarRegion(4, kFarW, kFarH, filter, true);
    EXPECT_GT(shared.threads.size(), size_t(1)) << name << ": other threads rendered rows of the one bucket";
    EXPECT_EQ(firstDifference(one, shared), "") << name;
  }
}

// A bucket listener prepares a thread for a whole bucket, so with one
// installed every pixel is sampled only by the thread its bucket was
// announced to.
TEST(Renderer, WithABucketListenerABucketIsSampledOnlyByItsThread) {
  class Listener : public BucketListener {
   public:
    std::mutex m;
    std::vector<std::pair<int, std::array<int, 4>>> begun;
    void bucketBegin(LumoRenderer *, int thread, int x0, int y0, int x1, int y1) override {
      std::lock_guard<std::mutex> lock(m);
      begun.push_back({thread, {x0, y0, x1, y1}});
    }
  } listener;
  Scene s(32, 24, 4);
  s.sd.params.regions.xc = 32;
  s.sd.params.regions.yc = 12;  // two buckets for four threads
  SlowProbeHost host;
  host.setProgressCallback(&s.progress);
  RecordingOutput output;
  host.setImageOutput(&output);
  // Installed once the sequence has begun, as the irradiance map does.
  ASSERT_EQ(host.beginSequence(&s.sd), 1);
  host.setBucketListener(&listener);
  ASSERT_EQ(host.beginFrame(&s.fd), 1);
  ASSERT_EQ(host.renderImage(), 1);
  host.endFrame();
  host.endSequence();
  ASSERT_EQ(listener.begun.size(), size_t(2));
  for (const auto &p : host.pixelThreads) {
    const int x = p.first.first, y = p.first.second;
    for (int thread : p.second) {
      bool announced = false;
      for (const auto &b : listener.begun)
        announced |= b.first == thread && x >= b.second[0] && x < b.second[2] && y >= b.second[1] && y < b.second[3];
      ASSERT_TRUE(announced) << "pixel " << x << "," << y << " sampled by thread " << thread;
    }
  }
}
