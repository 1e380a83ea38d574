// Distributed renders through the core's client: render-node processes on
// 127.0.0.2 .. 127.0.0.4 and fake nodes in threads of this process share the
// buckets with the local render threads. Every image (colour, background,
// transparency, alpha and each channel) equals a local render bit for bit,
// also when a node is killed, falls silent, misbehaves or refuses the key.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "drfixture.h"
#include "drfakeconnection.h"

using namespace DRTest;

namespace {

using Ms = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A progress callback that keeps the warnings and can abort the render
// once a number of buckets is written.
class RecordingProgress : public LockedWarningProgress {
 public:
  void setCurrent(int current) override {
    LockedWarningProgress::setCurrent(current);
    const int at = abortAt.load();
    if (at > 0 && current >= at && !isAborted()) {
      abortedAt = Clock::now();
      setAborted(1);
    }
  }
  std::atomic<int> abortAt{0};
  Clock::time_point abortedAt;
};

// The whole image, and which render thread or node each bucket went to.
class RecordingKeeper : public ImageKeeper {
 public:
  RecordingKeeper(int w, int h) : ImageKeeper(w, h, {sizeof(Color), sizeof(float)}) {}
  void regionStarted(const RegionInfo *info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++started_[info->threadIndex];
    if (onStart) onStart(info->threadIndex);
  }
  void imageEnd(int aborted) override { lastImageEnd = aborted; }
  OutputRegion *newOutputRegion() override {
    gate.wait();
    return ImageKeeper::newOutputRegion();
  }
  void hold(std::function<bool()> until) { gate.hold(std::move(until)); }
  int bucketsOf(int thread) {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_.count(thread) ? started_[thread] : 0;
  }
  void clearCounts() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_.clear();
  }
  std::function<void(int)> onStart;  // under the keeper's lock
  std::atomic<int> lastImageEnd{-1};

 private:
  std::mutex mutex_;
  std::map<int, int> started_;
  NodeGate gate;
};

// The host's client: the scene file of the render, read through a stream.
class ClientCallbacks : public LumoDistributedRenderer {
 public:
  explicit ClientCallbacks(std::string path) : path_(std::move(path)) {}
  PStream *newSceneStream(int client) override {
    if (!client) return nullptr;
    ++streams;
    auto *s = new PFileStream();
    s->setFileName(path_.c_str(), Win32::kGenericRead, 1, PFileStream::kOpenExisting);
    return s;
  }
  void deleteSceneStream(PStream *stream, int client, int) override {
    if (client) ++deleted;
    delete stream;
  }
  void setScene(PStream *) override {}
  void doneScene() override {}
  LumoSequenceData *getSequenceData(int, int) override { return nullptr; }
  LumoFrameData *getFrameData(int *, int) override { return nullptr; }
  void *getImageData() override { return nullptr; }
  int getStatusValue(int *value, int) override {
    if (!value) return kDRStatusInvalidArgument;
    *value = 1;
    return kDRStatusOk;
  }
  int checkStatusValue(int *value, int) override { return value ? kDRStatusOk : kDRStatusInvalidArgument; }
  void statusHook() override { ++ended; }
  std::atomic<int> streams{0}, deleted{0}, ended{0};

 private:
  std::string path_;
};

// A fake render node in a thread: it speaks the protocol up to the point
// where it misbehaves as its mode says.
class FakeNode : public drtest::FakeNodeConnection {
 public:
  enum Mode { kRefuseKey, kSilent, kUnaskedBucket, kWrongSize, kGarbage };

  FakeNode(Mode mode, int width, int height, std::vector<int32_t> channels)
      : mode_(mode), width_(width), height_(height), channels_(std::move(channels)) {}
  bool start(const char *address) {
    if (!listenOn(address)) return false;
    thread_ = std::thread([this] { serve(); });
    return true;
  }
  ~FakeNode() {
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<bool> sceneBytes{false};
  std::atomic<int> regionsAsked{0};

 private:
  // It beats as a live node does until it falls silent.
  void serve() {
    serveMessages([this](const P::Header &h, const std::vector<uint8_t> &b) { return handle(h, b); },
                  [this] { return !silent_; });
  }
  bool handle(const P::Header &h, const std::vector<uint8_t> &b) {
    switch (h.type) {
      case P::kHello: {
        std::vector<uint8_t> c(P::kNonceSize, 7);
        P::Writer w(c);
        w.u32(2);  // two render threads: it holds two buckets
        w.u32(0);
        send(P::kChallenge, c);
        break;
      }
      case P::kKeyProof:
        if (mode_ == kRefuseKey) {
          const auto e = P::errorMessage(P::kErrKeyRefused, "key proof refused");
          sendRaw(e);
        } else {
          send(P::kWelcome, std::vector<uint8_t>(P::kMacSize, 0));
        }
        break;
      case P::kSceneBegin:
      case P::kSceneChunk: sceneBytes = true; break;
      case P::kSceneEnd: send(P::kSceneReady, {}); break;
      case P::kFrameStart: {
        std::vector<uint8_t> f;
        P::Writer w(f);
        w.i32(P::Reader(b.data(), b.size()).i32());
        w.i32(width_);
        w.i32(height_);
        w.u32(uint32_t(channels_.size() / 3));
        for (int32_t v : channels_) w.i32(v);
        send(P::kFrameReady, f);
        break;
      }
      case P::kRegionRequest: {
        ++regionsAsked;
        if (silent_) break;
        P::Reader r(b.data(), b.size());
        uint32_t id = r.u32();
        const int x = r.i32(), y = r.i32();
        int w = r.i32(), ht = r.i32();
        if (mode_ == kSilent) {
          silent_ = true;  // no answer and no heartbeat from now on
          break;
        }
        if (mode_ == kGarbage) {
          std::mt19937 rng(5);
          std::vector<uint8_t> junk(64);
          for (uint8_t &v : junk) v = uint8_t(rng());
          sendRaw(junk);
          break;
        }
        if (mode_ == kUnaskedBucket) id += 1000;
        if (mode_ == kWrongSize) w = w > 1 ? w - 1 : w + 1;
        std::vector<uint8_t> res;
        P::Writer out(res);
        out.u32(id);
        out.i32(x);
        out.i32(y);
        out.i32(w);
        out.i32(ht);
        out.u32(uint32_t(channels_.size() / 3));
        uint64_t perPixel = P::kPixelBytes;
        for (size_t i = 2; i < channels_.size(); i += 3) perPixel += uint64_t(channels_[i]);
        res.resize(res.size() + size_t(uint64_t(w) * uint64_t(ht) * perPixel), 0);
        send(P::kRegionResult, res);
        break;
      }
      default: break;
    }
    return true;
  }

  Mode mode_;
  int width_, height_;
  std::vector<int32_t> channels_;
  bool silent_ = false;  // the serving thread's
  std::thread thread_;
};

// The client's render: the fixture host with the scene, the registered
// client, a host table and an image output that keeps the whole image.
class DistributedRender : public ::testing::Test {
 protected:
  static constexpr int kLocalThreads = 3;

  void SetUp() override {
    folder = makeScratchFolder("drclient");
    ASSERT_FALSE(folder.empty());
    scene = Scene::standard();
    scene.width = 48;
    scene.height = 48;
    scene.subdivs = 3;
  }
  void TearDown() override {
    doneClient();
    for (const char *name : {"LUMO_DR_TIMEOUT", "LUMO_DR_KEYFILE"}) unsetenv(name);
    for (const std::string &f : nodeFolders) removeScratchFolder(f);
    removeScratchFolder(folder);
  }
  // Writes the scene file, loads the host and registers the client.
  void prepare(int timeoutMs, const std::string &keyFile = "") {
    const std::string path = folder + "/scene.txt";
    std::ofstream(path, std::ios::binary) << scene.text();
    callbacks.reset(new ClientCallbacks(path));
    host.reset(new Host(soupMask()));
    ASSERT_TRUE(host->load(scene));
    host->sd.maxThreads = kLocalThreads;
    host->sd.params.regions.xc = 6;
    host->sd.params.regions.yc = 6;
    host->sd.params.regions.xymeans = 0;
    host->sd.progress = &progress;
    host->sd.distributedRenderer = callbacks.get();
    host->sd.hostTable = &table;
    keeper.reset(new RecordingKeeper(scene.width, scene.height));
    host->host.setImageOutput(keeper.get());
    setenv("LUMO_DR_TIMEOUT", std::to_string(timeoutMs).c_str(), 1);
    if (keyFile.empty())
      unsetenv("LUMO_DR_KEYFILE");
    else
      setenv("LUMO_DR_KEYFILE", keyFile.c_str(), 1);
    ASSERT_FALSE(initClient(&host->host, callbacks.get(), 20211, &progress));
  }
  void addHost(int a, int b, int c, int d, int port) {
    HostDesc &h = table.add();
    h.ip[0] = a;
    h.ip[1] = b;
    h.ip[2] = c;
    h.ip[3] = d;
    h.port = port;
  }
  // Starts a node process on 127.0.0.<last> and puts it into the table.
  void startNode(NodeProcess &node, int last, int timeoutMs, const std::string &keyFile = "") {
    nodeFolders.push_back(makeScratchFolder("drclient"));
    std::vector<std::pair<std::string, std::string>> settings{{"LUMO_DR_TIMEOUT", std::to_string(timeoutMs)}};
    if (!keyFile.empty()) settings.emplace_back("LUMO_DR_KEYFILE", keyFile);
    const std::string address = "127.0.0." + std::to_string(last);
    ASSERT_TRUE(node.start(nodeFolders.back(), address.c_str(), settings));
    addHost(127, 0, 0, last, node.port);
  }
  // The channel table of the fixture host: alias, type, element size.
  std::vector<int32_t> channelTable() {
    std::vector<int32_t> t;
    for (RegionChannelCallback *c : {static_cast<RegionChannelCallback *>(&host->background),
                                     static_cast<RegionChannelCallback *>(&host->depth)}) {
      t.push_back(c->getAlias());
      t.push_back(c->getDataType());
      t.push_back(getChannelElementSize(c->getDataType()));
    }
    return t;
  }
  // Renders `frame` of the open sequence; the image is checked against the
  // local render of the frame and the progress against the bucket count.
  void renderAndCompare(int frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    keeper->clearCounts();
    ASSERT_TRUE(host->host.beginFrame(host->frame(frame)));
    ASSERT_TRUE(host->host.renderImage());
    ASSERT_TRUE(host->host.endFrame());
    EXPECT_TRUE(sameBits(keeper->image, reference(frame))) << "the image equals the local render";
    EXPECT_EQ(progress.getTotal(), 64);
    EXPECT_EQ(progress.getCurrent(), progress.getTotal());
  }
  // The local render of a frame of the scene (made once per test).
  const Image &reference(int frame) {
    auto it = references.find(frame);
    if (it == references.end()) it = references.emplace(frame, renderLocal(scene, frame)).first;
    return it->second;
  }
  // One frame, start to end.
  void renderOneFrame() {
    ASSERT_TRUE(host->host.beginSequence(&host->sd));
    renderAndCompare(0);
    host->host.endSequence();
  }
  int nodeThread(int host) const { return kLocalThreads + host; }
  // Whether each of the first `count` nodes took a bucket of the image.
  bool nodesServed(int count) {
    for (int i = 0; i < count; ++i)
      if (keeper->bucketsOf(nodeThread(i)) == 0) return false;
    return true;
  }
  // The render does not wait for the nodes, and the first one ready may
  // take every bucket: the next image's render threads are held until each
  // of the first `count` nodes took a bucket or every bucket is taken (a
  // node still loading the scene takes none).
  void holdForNodes(int count) {
    keeper->clearCounts();
    keeper->hold([this, count] {
      int started = 0;
      for (int t = 0; t < nodeThread(count); ++t) started += keeper->bucketsOf(t);
      return nodesServed(count) || started >= 64;
    });
  }

  std::string folder;
  std::vector<std::string> nodeFolders;
  Scene scene;
  RecordingProgress progress;
  HostTable table;
  std::unique_ptr<ClientCallbacks> callbacks;
  std::unique_ptr<Host> host;
  std::unique_ptr<RecordingKeeper> keeper;
  std::map<int, Image> references;
};

}  // namespace

// Three node processes and the local threads render three frames of one
// sequence; the nodes prove the shared key, keep their sessions across the
// frames and every one of them renders buckets.
TEST_F(DistributedRender, ThreeNodesAndLocalThreadsEqualTheLocalRender) {
  const std::string key = folder + "/key";
  std::ofstream(key) << "a shared key of the render farm, long enough";
  NodeProcess nodes[3];
  for (int i = 0; i < 3; ++i) startNode(nodes[i], 2 + i, 5000, key);
  prepare(5000, key);
  ASSERT_TRUE(host->host.beginSequence(&host->sd));
  // Each frame is held until every node took a bucket; three frames, and
  // more while a node that was still loading the scene rendered none.
  int served[3] = {0, 0, 0};
  const auto readyBy = Clock::now() + std::chrono::seconds(60);
  for (int frame = 0; frame < 3 || !(served[0] && served[1] && served[2]); ++frame) {
    ASSERT_LT(Clock::now(), readyBy) << "every node rendered buckets within a minute";
    holdForNodes(3);
    renderAndCompare(frame);
    for (int i = 0; i < 3; ++i) served[i] += keeper->bucketsOf(nodeThread(i));
    EXPECT_GT(served[0] + served[1] + served[2], 0);
    for (auto &w : progress.warnings()) ADD_FAILURE() << w;
  }
  ASSERT_TRUE(host->host.endSequence());
  EXPECT_TRUE(progress.warnings().empty()) << progress.warnings().front();
  EXPECT_EQ(callbacks->streams, 1) << "one scene for the sequence";
  EXPECT_EQ(callbacks->deleted, 1);
  EXPECT_EQ(callbacks->ended, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(table[i].failed, 0);
    EXPECT_EQ(nodes[i].stop(), 0);
  }
}

// A node killed while it holds buckets: the render completes without it.
TEST_F(DistributedRender, AKilledNodesBucketsAreRenderedAgain) {
  NodeProcess nodes[2];
  for (int i = 0; i < 2; ++i) startNode(nodes[i], 2 + i, 5000);
  prepare(5000);
  std::atomic<bool> killed{false};
  keeper->onStart = [&](int thread) {
    if (thread == nodeThread(1) && !killed) {
      nodes[1].kill();
      killed = true;
    }
  };
  keeper->hold([&] { return killed.load() && keeper->bucketsOf(nodeThread(0)) > 0; });
  renderOneFrame();
  EXPECT_TRUE(killed);
  EXPECT_TRUE(progress.warned("render node 127.0.0.3:")) << "the warning names the node";
  EXPECT_EQ(table[0].failed, 0);
  EXPECT_EQ(table[1].failed, 1);
  char ip[32] = {0};
  EXPECT_EQ(host->host.getHostIP(1, ip, int(sizeof ip)), 1);
  EXPECT_STREQ(ip, "127.0.0.3");
  EXPECT_EQ(host->host.getHostIP(2, ip, int(sizeof ip)), 0);
  EXPECT_GT(keeper->bucketsOf(nodeThread(0)), 0);
  EXPECT_EQ(nodes[0].stop(), 0);
}

// Fake nodes that misbehave are dropped and their buckets rendered here: a
// node silent past the heartbeat timeout while it holds buckets, a result
// for a bucket never asked, a result of the wrong size, bytes that are no
// message, and a node refusing the key proof (before any scene byte).
TEST_F(DistributedRender, MisbehavingNodesAreDropped) {
  struct Case {
    FakeNode::Mode mode;
    const char *name;
    const char *warning;
    bool getsScene;
  } cases[] = {
      {FakeNode::kSilent, "silent", "heartbeat", true},
      {FakeNode::kUnaskedBucket, "unasked bucket", "does not hold", true},
      {FakeNode::kWrongSize, "wrong size", "another size", true},
      {FakeNode::kGarbage, "garbage", "malformed", true},
      {FakeNode::kRefuseKey, "key refused", "key proof refused", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    doneClient();
    table.clear();
    progress.clearWarnings();
    prepare(c.mode == FakeNode::kSilent ? 400 : 5000);
    FakeNode fake(c.mode, scene.width, scene.height, channelTable());
    ASSERT_TRUE(fake.start("127.0.0.6"));
    addHost(127, 0, 0, 6, fake.port);
    keeper->hold([&] { return fake.regionsAsked.load() > 0 || progress.warned("render node 127.0.0.6:"); });
    renderOneFrame();
    EXPECT_TRUE(progress.warned("render node 127.0.0.6:")) << "dropped with a warning";
    EXPECT_TRUE(progress.warned(c.warning));
    if (c.mode == FakeNode::kSilent) {
      EXPECT_TRUE(progress.warned("waiting for render node 127.0.0.6:")) << "the host says that it waits first";
    }
    EXPECT_EQ(table[0].failed, 1);
    EXPECT_EQ(fake.sceneBytes.load(), c.getsScene);
    if (c.getsScene) {
      EXPECT_GT(fake.regionsAsked.load(), 0) << "it held buckets";
    }
  }
}

// No node answers (or none may be asked): the render is local, with
// warnings.
TEST_F(DistributedRender, NoReachableNodeRendersLocally) {
  // Ports nothing listens on any more.
  int ports[2];
  for (int &p : ports) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.7", &a.sin_addr);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    p = ntohs(a.sin_port);
    ::close(s);
  }
  prepare(2000);
  addHost(127, 0, 0, 7, ports[0]);
  addHost(127, 0, 0, 7, ports[1]);
  addHost(300, 0, 0, 1, 1);  // not an address
  addHost(10, 0, 0, 1, 1);   // beyond loopback, and no key: never contacted
  renderOneFrame();
  EXPECT_TRUE(progress.warned("cannot be reached"));
  EXPECT_TRUE(progress.warned("render node 10.0.0.1 left out: a node beyond loopback needs LUMO_DR_KEYFILE"));
  EXPECT_TRUE(progress.warned("no render node could be reached"));
  const std::vector<std::string> said = progress.warnings();
  ASSERT_FALSE(said.empty());
  EXPECT_NE(said.back().find("no render node could be reached"), std::string::npos)
      << "the summary comes after the reasons: " << said.back();
  EXPECT_EQ(callbacks->streams, 0) << "no scene is read without a node";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(table[i].failed, 1);
}

// An abort reaches the nodes: the image ends as a local abort soon after,
// the nodes are idle for the next frame at once, and that frame renders
// with them, equal to its local render. The nodes are ready first (a node
// still loading the scene would miss the abort, and one never ready is
// dropped with a warning at the sequence's end): frames render until both
// nodes took buckets in one.
TEST_F(DistributedRender, AbortReachesTheNodes) {
  scene.subdivs = 5;
  NodeProcess nodes[2];
  for (int i = 0; i < 2; ++i) startNode(nodes[i], 2 + i, 5000);
  prepare(5000);
  ASSERT_TRUE(host->host.beginSequence(&host->sd));
  int frame = 0;
  const auto readyBy = Clock::now() + std::chrono::seconds(60);
  do {
    ASSERT_LT(Clock::now(), readyBy) << "both nodes took buckets within a minute";
    holdForNodes(2);
    ASSERT_TRUE(host->host.beginFrame(host->frame(frame++)));
    ASSERT_TRUE(host->host.renderImage());
    ASSERT_TRUE(host->host.endFrame());
  } while (!nodesServed(2));

  holdForNodes(2);
  progress.abortAt = 3;
  ASSERT_TRUE(host->host.beginFrame(host->frame(frame++)));
  EXPECT_FALSE(host->host.renderImage());
  const auto stopped = Clock::now();
  ASSERT_EQ(progress.isAborted(), 1);
  EXPECT_LT(std::chrono::duration_cast<Ms>(stopped - progress.abortedAt).count(), 1000);
  EXPECT_EQ(keeper->lastImageEnd, 1) << "the image ends as aborted";
  EXPECT_LT(progress.getCurrent(), 64);
  host->host.endFrame();

  progress.abortAt = 0;
  progress.setAborted(0);
  const auto start = Clock::now();
  holdForNodes(2);
  ASSERT_TRUE(host->host.beginFrame(host->frame(frame)));
  EXPECT_LT(std::chrono::duration_cast<Ms>(Clock::now() - start).count(), 1000) << "the nodes stopped";
  ASSERT_TRUE(host->host.renderImage());
  host->host.endFrame();
  EXPECT_TRUE(sameBits(keeper->image, reference(frame)));
  EXPECT_GT(keeper->bucketsOf(nodeThread(0)) + keeper->bucketsOf(nodeThread(1)), 0);
  host->host.endSequence();
  EXPECT_TRUE(progress.warnings().empty()) << progress.warnings().front();
  for (auto &n : nodes) EXPECT_EQ(n.stop(), 0);
}
