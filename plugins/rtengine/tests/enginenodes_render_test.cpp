// The engine over render nodes: a headless render of the small room with
// an RTEngine settings plug-in on this machine's threads and two engine
// render nodes (rtengine_drnode processes over the test kit's renderer on
// 127.0.0.2 and 127.0.0.3, the real engine and scene libraries). Both
// nodes' results reach the image, counted per node id, and the 16 x 16
// block means agree with the same render made here alone within the noise;
// a node killed with SIGKILL mid-render is dropped and the render goes on
// with the other and ends as usual; a node that sends results for a block it
// does not hold or of the wrong length is dropped and nothing of it reaches
// the image; a camera move and a material change during the render reach
// the nodes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumo/distributed.h"
#include "lumo/drprotocol.h"
#include "lumo/drtask.h"
#include "lumo/params.h"
#include "lumo/progress.h"
#include "lumo/scene.h"
#include "rtengine/imagebuffer.h"
#include "rtengine/rtengineinterface.h"
#include "rtengine/rtrenderer.h"
#include "sdk/pstream.h"
#include "testkit/testkit.h"
#include "enginescenes.h"
#include "drfakeconnection.h"
#include "drnodeprocess.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

constexpr int W = 32, H = 32, kPasses = 48, kThreads = 2;
constexpr int kTimeoutMs = 10000;

// Every text of the render, warnings apart.
class TextProgress : public BasicProgressCallback {
 public:
  bool has(const std::string &text) {
    std::lock_guard<std::mutex> g(lock_);
    for (const std::string &t : texts_)
      if (t.find(text) != std::string::npos) return true;
    return false;
  }
  bool warned(const std::string &text) {
    std::lock_guard<std::mutex> g(lock_);
    for (const std::string &t : warnings_)
      if (t.find(text) != std::string::npos) return true;
    return false;
  }

 protected:
  void onText(int level, const char *text) override {
    std::lock_guard<std::mutex> g(lock_);
    texts_.push_back(text ? text : "");
    if (level == kLevelWarning) warnings_.push_back(text ? text : "");
  }

 private:
  std::mutex lock_;
  std::vector<std::string> texts_, warnings_;
};

// An engine render node in a child process (rtengine_drnode), listening at
// a loopback address on a port of its choice, with a scratch folder of its
// own that outlives the process.
class EngineNodeProcess {
 public:
  bool start(const std::string &listen) {
    folder_.path = DRTest::makeScratchFolder("rtenginenode");
    return !folder_.path.empty() &&
           process_.startProgram(std::string(LUMO_BUILD_DIR) + "/fixtures/rtengine/rtengine_drnode", folder_.path,
                                 listen.c_str(), {{"LUMO_DR_TIMEOUT", std::to_string(kTimeoutMs)}}) &&
           (port = process_.port) > 0;
  }
  // Ends the node through its standard input; its exit code (-1 when it
  // had to be killed after 10 s or was killed before).
  int stop() { return process_.stop(); }
  void kill() { process_.kill(); }
  int port = 0;

 private:
  struct Folder {
    ~Folder() { DRTest::removeScratchFolder(path); }
    std::string path;
  } folder_;
  DRTest::NodeProcess process_;  // ends before its folder goes
};

// The client's callbacks: the scene for the nodes is the node program's
// line of text, read from a file.
struct SceneFile {
  SceneFile() {
    char pattern[] = "/tmp/rtenginesceneXXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) ::close(fd);
    path = pattern;
    std::ofstream(path, std::ios::binary) << "engineroom 1 " << W << " " << H << " " << kThreads << "\n";
  }
  ~SceneFile() { std::remove(path.c_str()); }
  std::string path;
};
class SceneText : private SceneFile, public DRTest::SceneFileCallbacks {
 public:
  SceneText() : SceneFileCallbacks(SceneFile::path) {}
};

namespace P = DRProtocol;

// A node in a thread of this process that takes one block of the engine's
// task and answers it with forged results (values of 1000 in a far newer
// epoch, which would replace every pixel they name): for another block than
// the one it holds, or with a head that announces one record more than
// follow.
class ForgingNode : public drtest::FakeNodeConnection {
 public:
  enum Mode { kForeignBlock, kWrongLength };
  explicit ForgingNode(Mode mode) : mode_(mode) {}
  bool start(const char *address) {
    if (!listenOn(address)) return false;
    thread_ = std::thread([this] { serve(); });
    return true;
  }
  ~ForgingNode() {
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<int> forged{0};

 private:
  void serve() {
    serveMessages([this](const P::Header &h, const std::vector<uint8_t> &b) { return handle(h, b); });
  }
  bool handle(const P::Header &h, const std::vector<uint8_t> &b) {
    if (answerSetup(h, b, W, H)) return true;
    switch (h.type) {
      case P::kTaskStart: request(1); return true;
      case P::kTaskBlock: {
        P::TaskBlock block;
        if (!P::decodeTaskBlock(b.data(), b.size(), block).empty()) return false;
        if (block.status == DRTask::kNoDataYet) {
          request(block.request + 1);
          return true;
        }
        if (block.status != DRTask::kDone || forged.load()) return true;
        const uint32_t count = 256;
        std::vector<SampleResult> records(count);
        for (uint32_t i = 0; i < count; ++i) 
          records[i] = SampleResult{uint16_t(i % W), uint16_t(i / W), 1000.0f, 1000.0f, 1000.0f};
        const uint32_t id = mode_ == kForeignBlock ? block.block + 100 : block.block;
        std::vector<uint8_t> m;
        if (mode_ == kWrongLength) {
          m = P::taskResultMessage(id, 1, 1 << 20, count - 1, records.data());
          std::memcpy(m.data() + P::kHeaderSize + 12, &count, 4);
        } else {
          m = P::taskResultMessage(id, 1, 1 << 20, count, records.data());
        }
        sendRaw(m);
        ++forged;
        return true;
      }
      default: return true;
    }
  }
  void request(uint32_t id) {
    P::TaskRequest q;
    q.request = id;
    q.taskId = 1;
    sendRaw(P::taskRequestMessage(q));
  }

  Mode mode_;
  std::thread thread_;
};

// What a render gave: per-pixel means (green) and the results per node id.
struct EngineImage {
  std::vector<double> mean;
  uint64_t results[3] = {0, 0, 0};
  uint64_t samples = 0;
  bool cancelled = false;
  double seconds = 0;
};

// The room rendered with the engine on this machine's threads and, with a
// host table, the nodes; aborted once the image holds kPasses passes and
// `enough` answers true (both checked every 10 ms, at most 60 s).
// `watch` runs on the aborter's thread at every check, with the render's
// scene and the ids of the walls' BRDF and the camera. The walls have
// albedo `albedo`, the camera is at `eye`.
struct RoomIds {
  uint64_t brdf = 0, camera = 0;
};
using Watch = std::function<void(RTRendererData &, LumoScene &, const RoomIds &)>;
EngineImage renderRoom(HostTable *table, TextProgress &progress, const std::function<bool(RTRendererData &)> &enough,
                       const Watch &watch = nullptr, float albedo = 0.3f, const Vector &eye = EngineScenes::roomEye) {
  EngineImage out;
  Kit kit;
  EXPECT_TRUE(kit.load("RTEngine"));
  EXPECT_TRUE(kit.loadTestPlugins());
  for (const char *lib : EngineScenes::kSceneLibraries) EXPECT_TRUE(kit.load(lib)) << lib;
  RoomIds ids;
  ids.brdf = EngineScenes::buildRoom(kit, albedo).brdfId;
  ids.camera = EngineScenes::roomCamera(kit, eye);
  EXPECT_NE(ids.camera, 0u);
  LumoPluginInterface *engine = kit.create("RTEngine");
  if (!engine) {
    ADD_FAILURE() << "no RTEngine";
    return out;
  }
  kit.setBool(engine, "separate_window", false);
  auto *control = static_cast<RTEngineInterface *>(Kit::pluginOf(engine)->getInterface(EXT_RTENGINE));
  control->setPacketsPerBlock(4);  // blocks of 256 samples: an abort is answered soon
  TestRender r(kit);
  r.renderer.setProgressCallback(&progress);
  LumoLmFB *fb = newDefaultLumoLmFB(nullptr, 0);
  r.sd.frameBuffer = fb;
  r.setThreads(kThreads);
  r.setEnvironment(Color(0.0f));
  SceneText scene;
  if (table) {
    setenv("LUMO_DR_TIMEOUT", std::to_string(kTimeoutMs).c_str(), 1);
    EXPECT_FALSE(initClient(&r.renderer, &scene, 20211, &progress));
    r.sd.distributedRenderer = &scene;
    r.sd.hostTable = table;
  }
  auto *edits = static_cast<LumoScene *>(r.renderer.getInterface(EXT_LUMO_SCENE));
  EXPECT_NE(edits, nullptr);
  std::atomic<RTRenderer *> driver{nullptr};
  std::atomic<bool> rendering{true};
  const auto t0 = std::chrono::steady_clock::now();
  std::thread aborter([&] {
    const auto limit = t0 + std::chrono::seconds(60);
    while (rendering && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!driver.load() && progress.has("Running RTEngine\n"))
        driver.store(static_cast<RTRenderer *>(r.sd.globalLightManager));
      RTRenderer *d = driver.load();
      if (!d) continue;
      if (watch && edits) watch(*d->data, *edits, ids);
      if (d->data->image.getEpochSampleCount() >= kPasses * W * H && enough(*d->data)) break;
    }
    progress.setAborted(1);
  });
  EXPECT_EQ(r.render(W, H), 0);
  rendering = false;
  aborter.join();
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (table) {
    doneClient();
    unsetenv("LUMO_DR_TIMEOUT");
  }
  out.cancelled = progress.has("Closing RTEngine (cancelled)\n");
  RTRenderer *d = driver.load();
  if (!d) {
    ADD_FAILURE() << "the engine did not run";
    deleteDefaultLumoLmFB(fb);
    return out;
  }
  for (uint64_t n = 0; n < 3; ++n) out.results[n] = d->data->resultsFrom(n);
  RTImageBuffer &image = d->data->image;
  out.samples = uint64_t(image.getEpochSampleCount());
  EXPECT_EQ(image.width(), W);
  EXPECT_EQ(image.height(), H);
  {
    CriticalSectionLock guard(image.lock);
    const PixelAccumulator *acc = image.accumulators();
    if (acc)
      for (int i = 0; i < W * H; ++i) out.mean.push_back(acc[i].sampleCount > 0 ? acc[i].sumGreen / acc[i].sampleCount : -1.0);
  }
  deleteDefaultLumoLmFB(fb);
  return out;
}

// Block means of 16 x 16 pixels and their noise: half the mean squared
// difference of horizontal neighbours over-estimates a pixel mean's
// variance by the image's own gradient only.
struct BlockMean {
  double mean, err;
};
std::vector<BlockMean> blockMeans(const std::vector<double> &mean) {
  std::vector<BlockMean> out;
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
      out.push_back({sum / 256.0, std::sqrt(diff2 / pairs / 2.0 / 256.0)});
    }
  return out;
}

class EngineOverNodes : public ::testing::Test {
 protected:
  void startNodes() {
    for (int i = 0; i < 2; ++i) {
      const std::string address = "127.0.0." + std::to_string(2 + i);
      ASSERT_TRUE(nodes[i].start(address)) << address;
      HostDesc &h = table.add();
      h.ip[0] = 127, h.ip[1] = 0, h.ip[2] = 0, h.ip[3] = 2 + i;
      h.port = nodes[i].port;
    }
  }
  // The room rendered here alone.
  void renderReference(float albedo = 0.3f, const Vector &eye = EngineScenes::roomEye) {
    TextProgress progress;
    reference = renderRoom(nullptr, progress, [](RTRendererData &) { return true; }, nullptr, albedo, eye);
    ASSERT_EQ(reference.mean.size(), size_t(W * H));
    for (double m : reference.mean) ASSERT_GE(m, 0.0) << "every pixel has samples";
    EXPECT_EQ(reference.results[1] + reference.results[2], 0u);
    RecordProperty("local_seconds", std::to_string(reference.seconds));
  }
  // Every 16 x 16 block of the image within the noise of both renders of
  // the local one.
  void expectLikeReference(const EngineImage &image) {
    ASSERT_EQ(image.mean.size(), size_t(W * H));
    for (double m : image.mean) ASSERT_GE(m, 0.0) << "every pixel has samples";
    const std::vector<BlockMean> a = blockMeans(image.mean), b = blockMeans(reference.mean);
    double total = 0;
    for (const BlockMean &m : b) total += m.mean;
    const double overall = total / double(b.size());
    ASSERT_GT(overall, 0.0);
    for (size_t i = 0; i < a.size(); ++i) {
      const double err = std::sqrt(a[i].err * a[i].err + b[i].err * b[i].err);
      RecordProperty("block_" + std::to_string(i),
                     std::to_string(a[i].mean) + " local " + std::to_string(b[i].mean) + " +- " + std::to_string(err));
      EXPECT_NEAR(a[i].mean, b[i].mean, 4 * err + 0.02 * overall) << "block " << i;
    }
  }

  EngineNodeProcess nodes[2];
  HostTable table;
  EngineImage reference;
};

// Both nodes take blocks beside this machine's threads: each one's results
// are counted under its id, none is dropped, and the image is the local
// render's within the noise.
TEST_F(EngineOverNodes, TwoNodesAndTheLocalThreadsRenderTheLocalImage) {
  renderReference();
  startNodes();
  TextProgress progress;
  const EngineImage image = renderRoom(&table, progress, [](RTRendererData &d) {
    return d.resultsFrom(1) > 0 && d.resultsFrom(2) > 0;
  });
  EXPECT_TRUE(image.cancelled);
  EXPECT_GT(image.results[0], 0u) << "this machine's threads";
  EXPECT_GT(image.results[1], 0u) << "the node on 127.0.0.2";
  EXPECT_GT(image.results[2], 0u) << "the node on 127.0.0.3";
  EXPECT_FALSE(progress.warned("dropped")) << "no node was dropped";
  RecordProperty("results", std::to_string(image.results[0]) + " " + std::to_string(image.results[1]) + " " +
                                std::to_string(image.results[2]));
  RecordProperty("seconds", std::to_string(image.seconds));
  expectLikeReference(image);
  EXPECT_EQ(nodes[0].stop(), 0);
  EXPECT_EQ(nodes[1].stop(), 0);
}

// A node killed with SIGKILL once it returned results: it is dropped with a
// warning that names it, the other node and this machine's threads go on,
// the render ends as usual when it is aborted, and the image is still the
// local one's.
TEST_F(EngineOverNodes, ANodeKilledMidRenderIsDroppedAndTheRenderGoesOn) {
  renderReference();
  startNodes();
  TextProgress progress;
  std::atomic<bool> killed{false};
  std::atomic<uint64_t> atKill{0};
  const EngineImage image = renderRoom(
      &table, progress,
      [&](RTRendererData &d) {
        // Enough passes after the kill that the render went on without it.
        return killed && progress.warned("render node 127.0.0.3:") &&
               uint64_t(d.image.getEpochSampleCount()) >= atKill + uint64_t(kPasses / 2) * W * H &&
               d.resultsFrom(1) > 0;
      },
      [&](RTRendererData &d, LumoScene &, const RoomIds &) {
        if (!killed && d.resultsFrom(2) >= 2000) {
          atKill = uint64_t(d.image.getEpochSampleCount());
          nodes[1].kill();
          killed = true;
        }
      });
  EXPECT_TRUE(killed);
  EXPECT_TRUE(image.cancelled) << "the render ended as an aborted one does";
  EXPECT_TRUE(progress.warned("render node 127.0.0.3:")) << "the warning names the node";
  EXPECT_FALSE(progress.warned("render node 127.0.0.2:")) << "the other node stayed";
  EXPECT_GT(image.results[1], 0u);
  EXPECT_GT(image.results[2], 0u);
  RecordProperty("results", std::to_string(image.results[0]) + " " + std::to_string(image.results[1]) + " " +
                                std::to_string(image.results[2]));
  RecordProperty("samples_at_kill", std::to_string(atKill.load()));
  RecordProperty("seconds", std::to_string(image.seconds));
  expectLikeReference(image);
  EXPECT_EQ(nodes[0].stop(), 0);
}

// A camera move and a material change made while the nodes render (one
// batch of the scene's edits): they reach the nodes in their blocks, and the
// next epoch's image, to which both nodes return results, is the local
// render of the changed room from the moved camera within the noise.
TEST_F(EngineOverNodes, ACameraMoveAndAMaterialChangeReachTheNodesInTheNextEpoch) {
  const Vector moved = EngineScenes::roomEye + Vector(0.5f, 0.4f, -0.3f);
  renderReference(0.6f, moved);
  startNodes();
  TextProgress progress;
  std::atomic<int> changedEpoch{-1};
  std::atomic<int> phase{0};  // 0 before the change, 1 changed, 2 the new epoch seen
  uint64_t atEpoch[3] = {0, 0, 0};
  const EngineImage image = renderRoom(
      &table, progress,
      [&](RTRendererData &d) {
        // Each node's results since the new epoch began exceed what its
        // threads can hold of the old one (two blocks of 256 samples).
        return phase == 2 && d.resultsFrom(1) > atEpoch[1] + 2048 && d.resultsFrom(2) > atEpoch[2] + 2048;
      },
      [&](RTRendererData &d, LumoScene &scene, const RoomIds &ids) {
        if (phase == 0 && d.image.getEpochSampleCount() >= kPasses * W * H && d.resultsFrom(1) > 0 &&
            d.resultsFrom(2) > 0) {
          changedEpoch = d.image.epoch();
          const Color wall(0.6f);
          ASSERT_EQ(scene.indirectParamValueChange(ids.brdf, "color", &wall, kParamTypeColor), 1);
          const Transform view = EngineScenes::lookAtTransform(moved, EngineScenes::roomTarget);
          ASSERT_EQ(scene.indirectParamValueChange(ids.camera, "transform", &view, kParamTypeTransform), 1);
          scene.getCommandQueue()->endBatch();
          phase = 1;
        } else if (phase == 1 && d.image.epoch() > changedEpoch) {
          for (uint64_t n = 0; n < 3; ++n) atEpoch[n] = d.resultsFrom(n);
          phase = 2;
        }
      });
  EXPECT_EQ(phase.load(), 2) << "the change started a new epoch";
  EXPECT_TRUE(image.cancelled);
  EXPECT_FALSE(progress.warned("dropped")) << "no node was dropped";
  RecordProperty("results", std::to_string(image.results[0]) + " " + std::to_string(image.results[1]) + " " +
                                std::to_string(image.results[2]));
  RecordProperty("seconds", std::to_string(image.seconds));
  expectLikeReference(image);
  EXPECT_EQ(nodes[0].stop(), 0);
  EXPECT_EQ(nodes[1].stop(), 0);
}

// Nodes that send results for a block they do not hold, or of the wrong
// length, are dropped with a message naming them and why; none of their
// results is taken (their id counts none) and the image is still the local
// render's, with the real node and this machine's threads.
TEST_F(EngineOverNodes, ANodeThatForgesResultsIsDroppedAndNothingOfItReachesTheImage) {
  renderReference();
  struct Case {
    ForgingNode::Mode mode;
    const char *why;
  } cases[] = {
      {ForgingNode::kForeignBlock, "sent a result for a block it does not hold"},
      {ForgingNode::kWrongLength, "sent a malformed task result"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    table.clear();
    EngineNodeProcess node;
    ASSERT_TRUE(node.start("127.0.0.2"));
    HostDesc &real = table.add();
    real.ip[0] = 127, real.ip[1] = 0, real.ip[2] = 0, real.ip[3] = 2;
    real.port = node.port;
    ForgingNode forger(c.mode);
    ASSERT_TRUE(forger.start("127.0.0.6"));
    HostDesc &fake = table.add();
    fake.ip[0] = 127, fake.ip[1] = 0, fake.ip[2] = 0, fake.ip[3] = 6;
    fake.port = forger.port;
    TextProgress progress;
    const EngineImage image = renderRoom(&table, progress, [&](RTRendererData &d) {
      return progress.warned("render node 127.0.0.6:") && d.resultsFrom(1) > 0;
    });
    EXPECT_EQ(forger.forged.load(), 1);
    EXPECT_TRUE(progress.warned("render node 127.0.0.6:"));
    EXPECT_TRUE(progress.warned(c.why));
    EXPECT_FALSE(progress.warned("render node 127.0.0.2:")) << "the real node stayed";
    EXPECT_EQ(image.results[2], 0u) << "nothing of the forging node was taken";
    EXPECT_GT(image.results[1], 0u);
    EXPECT_TRUE(image.cancelled);
    expectLikeReference(image);
    EXPECT_EQ(node.stop(), 0);
  }
}

}  // namespace
