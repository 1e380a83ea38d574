// A distributed render through real render nodes: three Farmhand programs on
// 127.0.0.2 to 127.0.0.4 (the build's program over the scene's plug-in
// libraries) and a renderer host with distributed rendering on, which
// exports a lit square through the same libraries and sends it through the
// distributed-render scene file. The image equals the host's local render,
// also when one node is killed while it renders; a glossy, softly shadowed
// square renders bit for bit the same locally and on the same nodes render
// after render; with irradiance map and light cache the nodes write none of
// the auto-save files the scene names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/alloptions.h"
#include "core/brdf.h"
#include "core/dr/drclient.h"
#include "core/filefinder.h"
#include "core/material.h"
#include "core/texture.h"
#include "core/uvwgen.h"
#include "core/render/orvanerenderer.h"
#include "core/textutils.h"
#include "slavetest_support.h"
#include "lumo/framebuffer.h"
#include "lumo/progress.h"
#include "lumo/renderview.h"
#include "renderer_testhost.h"
#include "renderscene_support.h"

using namespace TavLumoCore;
using namespace farmhandtest;

namespace {

constexpr int kWidth = 64, kHeight = 48, kBucket = 8;  // 48 buckets
constexpr const char *kReady = "Successfully loaded the Orvane distributed rendering slave...Hit Ctrl-C to exit";

std::string pluginFolderOfNodes() { return std::string(FARMHAND_FIXTURE_DIR) + "/render/LumoPlugins"; }

using WarningProgress = RenderTest::LockedWarningProgress;

// The frame buffer's output, passed through; counts the buckets of each
// render thread (the nodes' come as numThreads + host index) and tells a
// listener about each.
class CountingOutput : public LmUtils::RegionDoneCallback {
 public:
  explicit CountingOutput(LmUtils::RegionDoneCallback *inner) : inner_(inner) {}
  PluginInterface *getInterface(InterfaceID id) override { return inner_->getInterface(id); }
  void sequenceBegin(LmUtils::LumoSequenceData *sd) override { inner_->sequenceBegin(sd); }
  void sequenceEnd(LmUtils::LumoSequenceData *sd) override { inner_->sequenceEnd(sd); }
  void imageBegin(const LmUtils::ImageOutputInfo *info) override { inner_->imageBegin(info); }
  void imageEnd(int aborted) override {
    if (onImageEnd) onImageEnd();
    inner_->imageEnd(aborted);
  }
  void regionStarted(const LmUtils::RegionInfo *info) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++started_[info->threadIndex];
    }
    if (onStart) onStart(info->threadIndex);
    inner_->regionStarted(info);
  }
  void passDone(int pass) override { inner_->passDone(pass); }
  LmUtils::OutputRegion *newOutputRegion() override {
    gate.wait();
    return inner_->newOutputRegion();
  }
  void deleteOutputRegion(LmUtils::OutputRegion *region) override { inner_->deleteOutputRegion(region); }
  void progress(int done, int total) override { inner_->progress(done, total); }
  void regionDone(LmUtils::OutputRegion *region, int thread) override { inner_->regionDone(region, thread); }
  void fillRect(const LmUtils::Color &c, int word, int x0, int y0, int x1, int y1) override {
    inner_->fillRect(c, word, x0, y0, x1, y1);
  }
  void refreshRect(int x0, int y0, int x1, int y1) override { inner_->refreshRect(x0, y0, x1, y1); }
  void notify2(int a, int b) override { inner_->notify2(a, b); }
  void notify1(int a) override { inner_->notify1(a); }
  int query() override { return inner_->query(); }

  int bucketsOf(int thread) {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_.count(thread) ? started_[thread] : 0;
  }
  // Called on the thread that starts the bucket.
  std::function<void(int thread)> onStart;
  // Called when the image is complete, before the render's end.
  std::function<void()> onImageEnd;
  RenderTest::NodeGate gate;

 private:
  LmUtils::RegionDoneCallback *inner_;
  std::mutex mutex_;
  std::map<int, int> started_;
};

// A renderer host that renders the document order on the calling thread
// into a frame buffer of its own.
class Host : public OrvaneRenderer {
 public:
  explicit Host(AllOptions *options)
      : OrvaneRenderer(options), fb_(LmUtils::newDefaultLumoLmFB(nullptr, 0)), output(fb_->getOutput(1)) {
    setImageOutput(&output);
    setProgressCallback(&progress);
  }
  ~Host() override {
    clear();
    fb_->releaseOutput(fb_->getOutput(1));
    LmUtils::deleteDefaultLumoLmFB(fb_);
  }
  int startRender(int) override { return 0; }

  // The scene: a diffuse square under a point light, seen by the camera;
  // glossy: a glossy layer over the diffuse one, a square behind that it
  // reflects, and a light of some size (soft shadows, sampled light).
  void exportScene(bool glossy = false) {
    LmUtils::registerBuiltinTypes(getPluginManager(), nullptr);
    if (glossy) {
      auto material = std::make_shared<MaterialLayeredBRDF>();
      material->name = L"varnish";
      auto coat = std::make_shared<Blinn_BRDF>();
      coat->color = LmUtils::Color(0.9f, 0.9f, 0.9f);
      coat->transparency = LmUtils::Color(0.5f, 0.5f, 0.5f);
      coat->transparencyTex.reset();
      coat->reflectionGlossiness = 0.7f;
      coat->hilightGlossiness = 0.7f;
      coat->subdivs = 3;
      auto base = std::make_shared<Diffuse_BRDF>();
      base->color = LmUtils::Color(0.7f, 0.5f, 0.3f);
      material->layers = {coat, base};
      ASSERT_NE(exportMaterial(material), nullptr);
      renderscene::addDiffuseMaterial(*this, L"wall", LmUtils::Color(0.3f, 0.6f, 0.8f));
      renderscene::addQuad(*this, L"square", -3.0f, 0.7f, L"varnish");
      renderscene::addQuad(*this, L"wall", -2.0f, 0.4f, L"wall");
      auto light = std::make_shared<OmniLight>();
      light->transform = LmUtils::Transform(LmUtils::Matrix::identity(), LmUtils::Vector(0.5f, 0.8f, -1.0f));
      light->intensity = 4.0f;
      light->decay = 2.0f;
      light->units = 0;
      light->shadowRadius = 0.3f;
      ASSERT_NE(exportLight(light), nullptr);
    } else {
      renderscene::addDiffuseMaterial(*this, L"clay", LmUtils::Color(0.7f, 0.5f, 0.3f));
      renderscene::addQuad(*this, L"square", -3.0f, 0.7f, L"clay");
      renderscene::addOmniLight(*this, LmUtils::Vector(0.5f, 0.8f, -1.0f), 4.0f);
    }
    renderscene::exportView(*this, kWidth, kHeight);
  }
  // A diffuse square whose colour is the image file the scene names `file`
  // (the exporter looks the name up), under the point light.
  void exportTextured(const std::wstring &file) {
    LmUtils::registerBuiltinTypes(getPluginManager(), nullptr);
    auto bitmap = std::make_shared<BitmapTexture>();
    bitmap->uvwGen = createUVWGenerator(UVWKind::Channel);
    bitmap->bitmap = std::make_shared<BitmapBuffer>();
    bitmap->bitmap->filePath = file;
    auto diffuse = std::make_shared<Diffuse_BRDF>();
    diffuse->colorTex = bitmap;
    auto material = std::make_shared<MaterialLayeredBRDF>();
    material->name = L"board";
    material->layers = {diffuse};
    ASSERT_NE(exportMaterial(material), nullptr);
    renderscene::addQuad(*this, L"square", -3.0f, 0.7f, L"board", 1.0f);
    renderscene::addOmniLight(*this, LmUtils::Vector(0.5f, 0.8f, -1.0f), 4.0f);
    renderscene::exportView(*this, kWidth, kHeight);
  }
  // One frame on this thread; 1 when every step succeeded.
  int render() {
    init(getPluginManager());
    sequenceData.meters_scale = 1.0;
    if (!setupRenderChannels(1, 0)) return 0;
    setupFrame(0);
    setupSequenceData();
    return RenderTest::renderFrame(*this, sequenceData, frameData);
  }
  std::vector<float> channel(int index) { return RenderTest::readChannel(fb_, index); }

  WarningProgress progress;

 private:
  LmUtils::LumoLmFB *fb_;

 public:
  CountingOutput output;
};

// A new folder under /tmp, removed with its files at the end.
struct ScratchFolder {
  ScratchFolder() {
    char pattern[] = "/tmp/farmhand_files_XXXXXX";
    const char *made = ::mkdtemp(pattern);
    narrow = made ? made : "";
    path = utf8ToWide(narrow);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!narrow.empty()) std::filesystem::remove_all(narrow, ignored);
  }
  std::string narrow;
  std::wstring path;
};

// The GI of the prepass case: irradiance map for the first bounce, light
// cache for the rest, both saved automatically into `saves` when given.
void giOptions(AllOptions &o, const std::string &saves = std::string()) {
  o.params.gi.on = 1;
  o.params.gi.primary_engine = 0;    // irradiance map
  o.params.gi.secondary_engine = 3;  // light cache
  o.params.irradianceMap.subdivs = 20;
  o.params.irradianceMap.min_rate = -3;
  o.params.irradianceMap.max_rate = -1;
  o.params.lightCache.subdivs = 150;
  o.params.lightCache.depth = 3;
  if (saves.empty()) return;
  o.params.irradianceMap.auto_save = 1;
  o.irradianceMapAutoSaveFile = utf8ToWide(saves + "/scene.lmmap");
  o.params.lightCache.auto_save = 1;
  o.lightCacheAutoSaveFile = utf8ToWide(saves + "/scene.lmcache");
}

void renderOptions(AllOptions &o, bool distributed) {
  renderscene::plainOptions(o);
  o.renderElements = {126, 125};
  o.params.imageSampler.type = 0;
  o.params.imageSampler.fixed_subdivs = 2;
  o.params.regions.xc = kBucket;
  o.params.regions.yc = kBucket;
  o.params.regions.xymeans = 0;
  o.drEnabled = distributed ? 1 : 0;
  o.drAssetCollection = 0;
}

class FarmhandRender : public ::testing::Test {
 protected:
  static constexpr int kNodes = 3;

  void SetUp() override {
    // Another program may take the port between the look and the nodes'
    // start: a node whose server did not start says so before it is ready,
    // and the nodes start again on another port.
    bool serving = false;
    for (int attempt = 0; attempt < 3 && !serving; ++attempt) serving = startNodes();
    ASSERT_TRUE(serving) << "the nodes do not serve; the first says: " << (nodes[0] ? nodes[0]->output() : "");
    ::setenv("LUMO_DR_CONTROLPORT", std::to_string(port).c_str(), 1);
    ::setenv("LUMO_DR_TIMEOUT", "10000", 1);
    setDRHostList({{utf8ToWide(address(0)), true}, {utf8ToWide(address(1)), true}, {utf8ToWide(address(2)), true}});
  }
  void TearDown() override {
    client.reset();
    distributed.reset();
    setDRHostList({});
    ::unsetenv("LUMO_DR_CONTROLPORT");
    ::unsetenv("LUMO_DR_TIMEOUT");
  }
  static std::string address(int node) { return "127.0.0." + std::to_string(2 + node); }

  // Every node on its own loopback address, all on the one port; true when
  // all serve.
  bool startNodes() {
    std::vector<std::string> addresses;
    for (int i = 0; i < kNodes; ++i) addresses.push_back(address(i));
    port = freePort(addresses);
    if (port <= 0) return false;
    for (int i = 0; i < kNodes; ++i) {
      nodes[i].reset(new FarmhandProcess());
      // One processor each: the nodes hold few buckets, so each of them
      // finds some left when it joins the image.
      nodes[i]->cpu = int(i % std::max(1u, std::thread::hardware_concurrency()));
      if (!nodes[i]->start(fixtureProgram("render"), {std::to_string(port)},
                           {{"LUMO_DR_LISTEN", address(i)}, {"LUMO_DR_TIMEOUT", "10000"}}, nodeFolder.narrow))
        return false;
    }
    bool serving = true;
    for (int i = 0; i < kNodes; ++i)
      serving = nodes[i]->waitForOutput(kReady, 60) &&
                nodes[i]->output().find("Distributed rendering:") == std::string::npos && serving;
    return serving;
  }

  // The host of a distributed render of the scene, its client registered
  // with the core (a host made before is given up first).
  Host &distributedHost(bool glossy = false, const std::function<void(AllOptions &)> &setOptions = nullptr,
                        const std::function<void(Host &)> &scene = nullptr) {
    client.reset();
    distributed.reset();
    distributedOptions = AllOptions();
    renderOptions(distributedOptions, true);
    if (setOptions) setOptions(distributedOptions);
    distributed.reset(new Host(&distributedOptions));
    EXPECT_TRUE(distributed->loadPlugins(utf8ToWide(pluginFolderOfNodes())));
    if (scene)
      scene(*distributed);
    else
      distributed->exportScene(glossy);
    client.reset(new OrvaneDRClient(distributed.get(), &distributed->progress, port));
    EXPECT_EQ(client->renderer, distributed.get());
    distributed->setDRClient(client.get());
    return *distributed;
  }

  // The buckets the first `count` nodes took together.
  static int nodeBuckets(Host &host, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += host.output.bucketsOf(host.getNumThreads() + i);
    return n;
  }
  // The render does not wait for the nodes, and the first nodes ready may
  // take every bucket before the last one is: the render's threads wait (a
  // bounded time) until the nodes took a bucket, and the tests ask that
  // the nodes rendered buckets together, each having served the render.
  static void holdForNodes(Host &host, int count) {
    host.output.gate.hold([&host, count] { return nodeBuckets(host, count) > 0; });
  }
  // The irradiance map's first prepass pass waits (a bounded time) until
  // the first `count` nodes took the scene, and then a second for their
  // answer to the frame (a node prints nothing then), so that they are
  // ready to share the passes on a loaded or instrumented machine too.
  void holdPrepassForNodes(Host &host, int count) {
    host.progress.onInfo = [this, count](const std::string &line) {
      if (line.find("[IrradianceMap] Prepass 1 of") == std::string::npos) return;
      for (int i = 0; i < count; ++i) nodes[i]->waitForOutput("successfully set DR scene", 10);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    };
  }
  // The prepass bands the nodes computed, from the host's line per node.
  static int prepassBands(Host &host) {
    int n = 0;
    for (const std::string &line : host.progress.infos()) {
      const size_t at = line.find(" prepass band");
      if (at == std::string::npos) continue;
      const size_t start = line.rfind(' ', at - 1);
      n += std::atoi(line.c_str() + start + 1);
    }
    return n;
  }
  // A node still in its handshake when the render ends is dropped with a
  // warning: a small render may end before a node on a loaded machine is
  // ready. Every other warning fails the test.
  static bool lateWarning(const std::string &w) {
    return w.find("it was not ready before the render ended") != std::string::npos;
  }
  static void expectNoWarnings(Host &host) {
    for (const std::string &w : host.progress.warnings())
      if (!lateWarning(w)) ADD_FAILURE() << w;
  }
  static bool wasLate(Host &host, int node) {
    for (const std::string &w : host.progress.warnings())
      if (lateWarning(w) && w.find("render node " + address(node) + ":") != std::string::npos) return true;
    return false;
  }

  // Colour and alpha of the scene rendered here alone; `renders` renders
  // of the one host, the last one's image.
  std::vector<std::vector<float>> localRender(bool glossy = false,
                                              const std::function<void(AllOptions &)> &setOptions = nullptr,
                                              int renders = 1, const std::function<void(Host &)> &scene = nullptr,
                                              std::vector<std::string> *warnings = nullptr) {
    AllOptions options;
    renderOptions(options, false);
    if (setOptions) setOptions(options);
    Host host(&options);
    EXPECT_TRUE(host.loadPlugins(utf8ToWide(pluginFolderOfNodes())));
    for (int i = 0; i < renders; ++i) {
      host.clear();
      if (scene)
        scene(host);
      else
        host.exportScene(glossy);
      EXPECT_EQ(host.render(), 1);
    }
    if (warnings)
      *warnings = host.progress.warnings();
    else
      EXPECT_TRUE(host.progress.warnings().empty()) << host.progress.warnings().front();
    return {host.channel(0), host.channel(1)};
  }

  // Both channels equal the local render's bit for bit, and the square is
  // there (lit pixels and background pixels). The tests that compare with
  // it render the reference first (the others make a local render of their
  // own).
  void expectLikeReference(Host &host) {
    const std::vector<float> rgb = host.channel(0), alpha = host.channel(1);
    ASSERT_EQ(rgb.size(), size_t(kWidth * kHeight * 4));
    ASSERT_EQ(rgb.size(), reference[0].size());
    ASSERT_EQ(alpha.size(), reference[1].size());
    int lit = 0, empty = 0;
    double worst = 0.0;
    for (size_t i = 0; i < rgb.size(); ++i) {
      worst = std::max(worst, double(std::fabs(rgb[i] - reference[0][i])));
      worst = std::max(worst, double(std::fabs(alpha[i] - reference[1][i])));
    }
    for (size_t p = 0; p < rgb.size() / 4; ++p) (alpha[p * 4] > 0.5f && rgb[p * 4] > 0.01f ? lit : empty)++;
    EXPECT_EQ(worst, 0.0);
    EXPECT_GT(lit, 100);
    EXPECT_GT(empty, 100);
  }

  // The same bits in colour and alpha.
  static void expectSameBits(const std::vector<std::vector<float>> &a, const std::vector<std::vector<float>> &b,
                             const char *what) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t c = 0; c < a.size(); ++c) {
      ASSERT_EQ(a[c].size(), b[c].size()) << what;
      size_t differ = 0;
      for (size_t i = 0; i < a[c].size(); ++i) differ += std::memcmp(&a[c][i], &b[c][i], sizeof(float)) != 0;
      EXPECT_EQ(differ, 0u) << what << ": values that differ in channel " << c;
    }
  }

  int port = 0;
  // The nodes' working folder: files of the nodes' own that a scene may
  // name by a relative path.
  ScratchFolder nodeFolder;
  std::unique_ptr<FarmhandProcess> nodes[kNodes];
  std::vector<std::vector<float>> reference;
  AllOptions distributedOptions;
  std::unique_ptr<Host> distributed;
  std::unique_ptr<OrvaneDRClient> client;
};

TEST_F(FarmhandRender, ThreeNodesRenderTheLocalImage) {
  reference = localRender();
  Host &host = distributedHost();
  holdForNodes(host, kNodes);
  ASSERT_EQ(host.render(), 1);
  expectNoWarnings(host);
  EXPECT_GT(nodeBuckets(host, kNodes), 0) << "the nodes rendered buckets";
  expectLikeReference(host);
  // Each node loaded the scene and served the render.
  for (int i = 0; i < kNodes; ++i) {
    EXPECT_TRUE(nodes[i]->waitForOutput("successfully set DR scene", 10)) << nodes[i]->output();
    EXPECT_EQ(nodes[i]->output().find("exception"), std::string::npos) << nodes[i]->output();
  }
  // A node that served a render still ends in order.
  nodes[0]->signal(SIGINT);
  EXPECT_EQ(nodes[0]->waitForExit(10), 0) << nodes[0]->output();
}

TEST_F(FarmhandRender, ANodeKilledMidRenderStillGivesTheImage) {
  reference = localRender();
  Host &host = distributedHost();
  // The first node that takes a bucket is killed.
  std::atomic<int> killed{-1};
  host.output.onStart = [&](int thread) {
    const int node = thread - host.getNumThreads();
    int none = -1;
    if (node >= 0 && node < kNodes && killed.compare_exchange_strong(none, node)) nodes[node]->signal(SIGKILL);
  };
  host.output.gate.hold([&] { return killed.load() >= 0; });
  ASSERT_EQ(host.render(), 1);
  const int node = killed.load();
  ASSERT_GE(node, 0) << "a node took a bucket";
  EXPECT_TRUE(host.progress.warned("render node " + address(node) + ":")) << "the warning names the node";
  ASSERT_EQ(host.hostTable.size(), kNodes);
  for (int i = 0; i < kNodes; ++i) EXPECT_EQ(host.hostTable[i].failed, i == node || wasLate(host, i) ? 1 : 0) << i;
  expectLikeReference(host);
}

// Renders depend on nothing but the scene: the same host renders twice,
// and the nodes serve two renders one after the other, all bit for bit the
// host's local render of a glossy, softly shadowed scene.
TEST_F(FarmhandRender, RendersAreTheSameBitsOnTheSameNodesAndLocally) {
  const auto local = localRender(true);
  expectSameBits(localRender(true, nullptr, 2), local, "the second render of one host");
  for (const char *round : {"the nodes' first render", "the nodes' second render"}) {
    SCOPED_TRACE(round);
    Host &host = distributedHost(true);
    holdForNodes(host, kNodes);
    ASSERT_EQ(host.render(), 1);
    expectNoWarnings(host);
    EXPECT_GT(nodeBuckets(host, kNodes), 0) << "the nodes rendered buckets";
    expectSameBits({host.channel(0), host.channel(1)}, local, round);
  }
}

// What a save does to a file: made, written and closed, or put in place.
constexpr uint32_t kWrites = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO;

// The events of saves that a watch made before saw, per file name; the
// watch is read to its end.
std::map<std::string, int> writesSeen(int watch) {
  std::map<std::string, int> count;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    if (n <= 0) return count;
    for (ssize_t at = 0; at < n;) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
      if (event->len && (event->mask & kWrites)) ++count[event->name];
      at += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
}

// With irradiance map and light cache, two nodes render their buckets of a
// frame whose GI equals the local render's bit for bit, with the caches the
// host computed (no node runs a prepass of its own), and the auto-save
// files the scene names are written by the host alone: as often as by a
// local render.
TEST_F(FarmhandRender, GIPrepassesOnTwoNodesWriteNoFileOfTheScene) {
  char made[] = "/tmp/farmhand_giXXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string root = made, localSaves = root + "/local", drSaves = root + "/dr";
  std::filesystem::create_directories(localSaves);
  std::filesystem::create_directories(drSaves);
  const int localWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC), drWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(localWatch, 0);
  ASSERT_GE(drWatch, 0);
  ASSERT_GE(::inotify_add_watch(localWatch, localSaves.c_str(), kWrites), 0);
  ASSERT_GE(::inotify_add_watch(drWatch, drSaves.c_str(), kWrites), 0);

  const auto local = localRender(true, [&](AllOptions &o) { giOptions(o, localSaves); });
  const std::map<std::string, int> localWrites = writesSeen(localWatch);
  EXPECT_GT(localWrites.count("scene.lmmap"), 0u);
  EXPECT_GT(localWrites.count("scene.lmcache"), 0u);

  setDRHostList({{utf8ToWide(address(0)), true}, {utf8ToWide(address(1)), true}});
  Host &host = distributedHost(true, [&](AllOptions &o) { giOptions(o, drSaves); });
  holdForNodes(host, 2);
  holdPrepassForNodes(host, 2);
  ASSERT_EQ(host.render(), 1);
  expectNoWarnings(host);
  EXPECT_GT(nodeBuckets(host, 2), 0) << "the nodes rendered buckets";
  EXPECT_GT(prepassBands(host), 0) << "the nodes computed rows of the irradiance map's prepass";
  const std::vector<float> rgb = host.channel(0), alpha = host.channel(1);
  // The nodes end their sessions (and would save) before they stop.
  for (int i = 0; i < kNodes; ++i) {
    nodes[i]->signal(SIGINT);
    EXPECT_EQ(nodes[i]->waitForExit(30), 0) << nodes[i]->output();
  }
  // Each save is a temporary file put in place under the name: the host's
  // alone give the same events as the local render's.
  const std::map<std::string, int> drWrites = writesSeen(drWatch);
  for (const char *file : {"scene.lmmap", "scene.lmcache"}) {
    auto seen = [file](const std::map<std::string, int> &writes) {
      auto it = writes.find(file);
      return it == writes.end() ? 0 : it->second;
    };
    EXPECT_EQ(seen(drWrites), seen(localWrites)) << file << " saved by the host alone";
  }
  EXPECT_TRUE(std::filesystem::exists(drSaves + "/scene.lmmap"));
  EXPECT_TRUE(std::filesystem::exists(drSaves + "/scene.lmcache"));
  // The map whose passes the nodes shared is the local render's, sample for
  // sample in store order.
  auto bytesOf = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::vector<char> localMap = bytesOf(localSaves + "/scene.lmmap");
  EXPECT_FALSE(localMap.empty());
  EXPECT_TRUE(bytesOf(drSaves + "/scene.lmmap") == localMap) << "the saved maps differ";

  // The host computed the prepasses once; a node that rendered buckets took
  // its irradiance map and light cache, and no node computed either.
  for (int i = 0; i < 2; ++i) {
    const std::string log = nodes[i]->output();
    SCOPED_TRACE(address(i) + " said: " + log);
    EXPECT_EQ(log.find("[IrradianceMap] Prepass"), std::string::npos);
    EXPECT_EQ(log.find("paths followed"), std::string::npos);
    if (host.output.bucketsOf(host.getNumThreads() + i) == 0) continue;
    EXPECT_NE(log.find("[IrradianceMap] Took the host's map of"), std::string::npos);
    EXPECT_NE(log.find("[LightCache] Took the host's light cache of"), std::string::npos);
  }
  // Each node renders with the host's caches: the GI adds no noise between
  // the machines, and the tolerance is 0.
  expectSameBits({rgb, alpha}, local, "the GI render on two nodes");
  ::close(localWatch);
  ::close(drWatch);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

// The irradiance map's prepass shared with three nodes, one of them killed
// when the last pass begins: the bands it held are computed here, and the
// image still equals the local render bit for bit.
TEST_F(FarmhandRender, ANodeLostInTheSharedPrepassLosesNothing) {
  const auto local = localRender(true, [](AllOptions &o) { giOptions(o); });
  Host &host = distributedHost(true, [](AllOptions &o) { giOptions(o); });
  holdPrepassForNodes(host, kNodes);
  const auto hold = host.progress.onInfo;
  host.progress.onInfo = [&](const std::string &line) {
    hold(line);
    if (line.find("[IrradianceMap] Prepass 3 of 3") != std::string::npos) nodes[0]->signal(SIGKILL);
  };
  ASSERT_EQ(host.render(), 1);
  EXPECT_TRUE(host.progress.warned("render node " + address(0) + ":")) << "the warning names the lost node";
  EXPECT_GT(prepassBands(host), 0) << "the nodes computed rows of the irradiance map's prepass";
  expectSameBits({host.channel(0), host.channel(1)}, local, "the GI render with a node lost");
}

// A 1 x 1 uncompressed 24-bit image file of one colour (bytes b, g, r).
void writeTga(const std::string &path, unsigned char b, unsigned char g, unsigned char r) {
  const unsigned char file[21] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, b, g, r};
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file), sizeof file);
}

// With asset collection on ("send to each node"), a texture the scene names
// by a relative path is the host's file on every node, also where a node
// has a file of that name of its own (in its working folder); a texture
// only the nodes have (the host found none) is missing on the nodes as on
// the host. Each distributed image equals the host's local one bit for bit.
TEST_F(FarmhandRender, TheHostsPackedTextureWinsOverANodesOwnFile) {
  ScratchFolder hostFolder;
  writeTga(hostFolder.narrow + "/board.tga", 20, 30, 220);   // red on the host
  writeTga(nodeFolder.narrow + "/board.tga", 30, 220, 20);   // green on the nodes
  writeTga(nodeFolder.narrow + "/only-node.tga", 220, 30, 20);  // blue, the nodes only
  getFileFinder().addSearchPath(hostFolder.path);
  const auto collect = [](AllOptions &o) {
    o.drAssetCollection = 1;
    o.drAssetMode = 0;
  };
  struct Case {
    const wchar_t *file;
    bool hostHasIt;
  } cases[] = {{L"board.tga", true}, {L"only-node.tga", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(wideToUtf8(c.file));
    const auto scene = [&c](Host &h) { h.exportTextured(c.file); };
    std::vector<std::string> warnings;
    const auto local = localRender(false, collect, 1, scene, &warnings);
    // The local image shows the host's texture (red), or none.
    double red = 0, green = 0;
    for (size_t p = 0; p < local[0].size() / 4; ++p) {
      red += local[0][p * 4];
      green += local[0][p * 4 + 1];
    }
    if (c.hostHasIt) {
      EXPECT_GT(red, 4 * green) << "the host's red board";
      EXPECT_TRUE(warnings.empty()) << warnings.front();
    } else {
      EXPECT_LT(std::fabs(red - green), 0.05 * (red + green)) << "no texture on the host: the layer's grey";
    }
    Host &host = distributedHost(false, collect, scene);
    holdForNodes(host, kNodes);
    ASSERT_EQ(host.render(), 1);
    EXPECT_GT(nodeBuckets(host, kNodes), 0) << "the nodes rendered buckets";
    expectSameBits({host.channel(0), host.channel(1)}, local, "the distributed image");
  }
  getFileFinder().removeSearchPath(hostFolder.path);
}

}  // namespace
