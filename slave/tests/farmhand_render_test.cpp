// A distributed render through real render nodes: three Farmhand programs on
// 127.0.0.2 to 127.0.0.4 (the build's program over the scene's plug-in
// libraries) and a renderer host with distributed rendering on, which
// exports a lit square through the same libraries and sends it through the
// distributed-render scene file. The image equals the host's local render,
// also when one node is killed while it renders.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/dr/drclient.h"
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
  void imageEnd(int aborted) override { inner_->imageEnd(aborted); }
  void regionStarted(const LmUtils::RegionInfo *info) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++started_[info->threadIndex];
    }
    if (onStart) onStart(info->threadIndex);
    inner_->regionStarted(info);
  }
  void passDone(int pass) override { inner_->passDone(pass); }
  LmUtils::OutputRegion *newOutputRegion() override { return inner_->newOutputRegion(); }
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

  // The scene: a diffuse square under a point light, seen by the camera.
  void exportScene() {
    LmUtils::registerBuiltinTypes(getPluginManager(), nullptr);
    renderscene::addDiffuseMaterial(*this, L"clay", LmUtils::Color(0.7f, 0.5f, 0.3f));
    renderscene::addQuad(*this, L"square", -3.0f, 0.7f, L"clay");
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
    reference = localRender();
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
      if (!nodes[i]->start(fixtureProgram("render"), {std::to_string(port)},
                           {{"LUMO_DR_LISTEN", address(i)}, {"LUMO_DR_TIMEOUT", "10000"}}))
        return false;
    }
    bool serving = true;
    for (int i = 0; i < kNodes; ++i)
      serving = nodes[i]->waitForOutput(kReady, 60) &&
                nodes[i]->output().find("Distributed rendering:") == std::string::npos && serving;
    return serving;
  }

  // The host of a distributed render of the scene, its client registered
  // with the core.
  Host &distributedHost() {
    renderOptions(distributedOptions, true);
    distributed.reset(new Host(&distributedOptions));
    EXPECT_TRUE(distributed->loadPlugins(utf8ToWide(pluginFolderOfNodes())));
    distributed->exportScene();
    client.reset(new OrvaneDRClient(distributed.get(), &distributed->progress, port));
    EXPECT_EQ(client->renderer, distributed.get());
    distributed->setDRClient(client.get());
    return *distributed;
  }

  // Colour and alpha of the scene rendered here alone.
  std::vector<std::vector<float>> localRender() {
    AllOptions options;
    renderOptions(options, false);
    Host host(&options);
    EXPECT_TRUE(host.loadPlugins(utf8ToWide(pluginFolderOfNodes())));
    host.exportScene();
    EXPECT_EQ(host.render(), 1);
    EXPECT_TRUE(host.progress.warnings().empty()) << host.progress.warnings().front();
    return {host.channel(0), host.channel(1)};
  }

  // Both channels equal the local render's within 1e-4, and the square is
  // there (lit pixels and background pixels).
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
    EXPECT_LE(worst, 1e-4);
    EXPECT_GT(lit, 100);
    EXPECT_GT(empty, 100);
  }

  int port = 0;
  std::unique_ptr<FarmhandProcess> nodes[kNodes];
  std::vector<std::vector<float>> reference;
  AllOptions distributedOptions;
  std::unique_ptr<Host> distributed;
  std::unique_ptr<OrvaneDRClient> client;
};

TEST_F(FarmhandRender, ThreeNodesRenderTheLocalImage) {
  Host &host = distributedHost();
  ASSERT_EQ(host.render(), 1);
  for (const std::string &w : host.progress.warnings()) ADD_FAILURE() << w;
  const int threads = host.getNumThreads();
  for (int i = 0; i < kNodes; ++i)
    EXPECT_GT(host.output.bucketsOf(threads + i), 0) << "node " << i << " rendered buckets";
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
  Host &host = distributedHost();
  std::atomic<bool> killed{false};
  host.output.onStart = [&](int thread) {
    if (thread == host.getNumThreads() + 1 && !killed.exchange(true)) nodes[1]->signal(SIGKILL);
  };
  ASSERT_EQ(host.render(), 1);
  EXPECT_TRUE(killed);
  EXPECT_TRUE(host.progress.warned("render node " + address(1) + ":")) << "the warning names the node";
  ASSERT_EQ(host.hostTable.size(), kNodes);
  EXPECT_EQ(host.hostTable[1].failed, 1);
  EXPECT_EQ(host.hostTable[0].failed, 0);
  expectLikeReference(host);
}

}  // namespace
