// The render-node fixture of the distributed-rendering tests: a scene text
// (image size, samples, triangles), a host that loads it into the triangle
// soup fixture and renders it, the node's callbacks over that host, an image
// output that keeps whole images in the layout of a region result, and a
// small blocking protocol client over POSIX sockets.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "c2soup.h"
#include "drnodeprocess.h"
#include "lumo/distributed.h"
#include "lumo/drprotocol.h"
#include "lumo/drtask.h"
#include "lumo/globallight.h"
#include "renderer_testhost.h"
#include "sdk/pluginmanager.h"
#include "sdk/pstream.h"

namespace DRTest {

using namespace LmUtils;
using namespace RenderTest;
namespace P = DRProtocol;

// ---------------------------------------------------------------- scene

struct Scene {
  int width = 24, height = 16;
  int subdivs = 2;   // fixed-rate samples per axis
  bool refuse = false;  // the host does not init (a scene it cannot render)
  int task = 0;         // > 0: the frame is rendered by the task manager, blocks of this many samples
  int taskDelayMs = 0;  // time a thread spends on one task block
  std::vector<float> tris;  // 9 floats each

  std::string text() const {
    std::ostringstream o;
    o << "drfixture 1\nsize " << width << " " << height << "\nsubdivs " << subdivs << "\n";
    if (refuse) o << "refuse\n";
    if (task > 0) o << "task " << task << " " << taskDelayMs << "\n";
    for (size_t i = 0; i + 9 <= tris.size(); i += 9) {
      o << "tri";
      for (size_t k = 0; k < 9; ++k) o << " " << tris[i + k];
      o << "\n";
    }
    return o.str();
  }
  bool parse(const std::string &t) {
    std::istringstream in(t);
    std::string word;
    int version = 0;
    if (!(in >> word >> version) || word != "drfixture" || version != 1) return false;
    while (in >> word) {
      if (word == "size") {
        in >> width >> height;
      } else if (word == "subdivs") {
        in >> subdivs;
      } else if (word == "refuse") {
        refuse = true;
      } else if (word == "task") {
        in >> task >> taskDelayMs;
        if (task < 1 || task > 100000 || taskDelayMs < 0 || taskDelayMs > 1000) return false;
      } else if (word == "tri") {
        float v[9];
        for (float &f : v) in >> f;
        tris.insert(tris.end(), v, v + 9);
      } else {
        return false;
      }
      if (!in) return false;
    }
    return width > 0 && height > 0 && width <= 4096 && height <= 4096;
  }
  // Two squares at different depths in front of the camera.
  static Scene standard() {
    Scene s;
    const float v[] = {-1, -1, -5, 1, -1, -5, 1, 1, -5, -1, -1, -5, 1, 1, -5, -1, 1, -5,
                       0.2f, -1.5f, -3, 1.6f, -1.5f, -3, 1.6f, 0.1f, -3};
    s.tris.assign(v, v + sizeof v / sizeof v[0]);
    return s;
  }
};

// ---------------------------------------------------------------- tasks

// One result record of a task block: the sample index and three values that
// are a function of it.
inline void taskRecord(uint32_t index, uint8_t out[16]) {
  const float v[3] = {float(index) * 0.5f, float(index % 97), 1.0f / float(index + 1)};
  std::memcpy(out, &index, 4);
  std::memcpy(out + 4, v, 12);
}

// The task of a task render (on the client): blocks of `blockSamples`
// sample indices (two u32: first, count) until `samples` are handed out;
// it checks every record it is given and counts them per node.
class FixtureTask : public DRTask {
 public:
  FixtureTask(uint32_t samples, uint32_t blockSamples) : samples_(samples), block_(blockSamples), seen_(samples, 0) {}
  void activate(LumoRenderer *) override { active_ = true; }
  void deactivate(LumoRenderer *) override { active_ = false; }
  int produceBlock(uint64_t nodeId, int32_t, int32_t, int32_t, void **block, int64_t *size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_) return kNoDataYet;
    if (next_ >= samples_) return kNoDataYet;
    const uint32_t n = std::min(block_, samples_ - next_);
    auto *b = static_cast<uint32_t *>(std::malloc(8));
    b[0] = next_;
    b[1] = n;
    next_ += n;
    *block = b;
    *size = 8;
    ++blocksPerNode[nodeId];
    return kDone;
  }
  int consumeResults(uint64_t nodeId, int64_t count, int32_t epoch, const void *results, int64_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_) return kResultsDropped;
    if (epoch != 1 || size != count * 16) ++bad;
    const auto *p = static_cast<const uint8_t *>(results);
    for (int64_t i = 0; i < count; ++i) {
      uint32_t index = 0;
      std::memcpy(&index, p + i * 16, 4);
      uint8_t want[16];
      taskRecord(index, want);
      if (index >= samples_ || std::memcmp(want, p + i * 16, 16) != 0) {
        ++bad;
        continue;
      }
      ++seen_[index];
      ++done_;
    }
    resultsPerNode[nodeId] += uint64_t(count);
    return kDone;
  }
  // Every sample handed out and each one's record taken.
  bool complete() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_ >= samples_;
  }
  // Samples whose record came other than once.
  int notOnce() {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (int c : seen_) n += c != 1;
    return n;
  }
  uint64_t results(uint64_t nodeId) {
    std::lock_guard<std::mutex> lock(mutex_);
    return resultsPerNode[nodeId];
  }

  std::mutex mutex_;
  std::map<uint64_t, uint64_t> blocksPerNode, resultsPerNode;
  int bad = 0;

 private:
  std::atomic<bool> active_{false};
  uint32_t samples_, block_, next_ = 0;
  std::vector<int> seen_;
  uint32_t done_ = 0;
};

// A global light manager that renders its frames itself through the task
// exchange, as a plug-in with its own renderer does: its task is registered
// on the client (a node registers the stand-in); each of its threads, here
// and on the nodes, asks for blocks and sends one record per sample back,
// until the task is complete (client) or the render is aborted.
class TaskManager : public LumoGlobalLightManager {
 public:
  int attachRenderer(LumoRenderer *r) override {
    auto *pr = dynamic_cast<LumoPluginRenderer *>(r);
    node_ = pr && pr->isServingPeer();
    taskId = r->registerDistributedTask(node_ ? nullptr : task.get());
    return 1;
  }
  int renderFrame(LumoRenderer *r) override {
    auto *pr = dynamic_cast<LumoPluginRenderer *>(r);
    if (!pr) return 0;
    // Without a task of its own only a render node's threads take work.
    LumoSequenceData *sd = r->getSequenceData();
    if (!task && !(sd && sd->renderNode)) return 1;
    if (task) task->activate(r);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
      threads.emplace_back([&] {
        while (!stop.load() && !pr->isAbortRequested()) {
          void *block = nullptr;
          int64_t size = 0;
          const int status = r->getRenderData(0, taskId, 0, 0, 0, &block, &size);
          if (status == DRTask::kNoDataYet) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
          }
          if (status != DRTask::kDone) {
            stop.store(true);
            break;
          }
          if (size == 8) {
            uint32_t first = 0, count = 0;
            std::memcpy(&first, block, 4);
            std::memcpy(&count, static_cast<uint8_t *>(block) + 4, 4);
            if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            std::vector<uint8_t> out(size_t(count) * 16);
            for (uint32_t i = 0; i < count; ++i) taskRecord(first + i, out.data() + size_t(i) * 16);
            r->setRenderData(0, taskId, count, 1, out.data(), int64_t(out.size()));
          }
          std::free(block);
        }
      });
    // The client's frame is done when every sample came back.
    while (!stop.load() && !pr->isAbortRequested() && !(task && task->complete()))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.store(true);
    for (auto &t : threads) t.join();
    if (task) task->deactivate(r);
    return task ? (task->complete() ? 1 : 0) : 1;
  }

  std::unique_ptr<FixtureTask> task;  // null on a node
  int taskId = 0;
  int threadCount = 2;
  int delayMs = 0;

 private:
  bool node_ = false;
};

// ---------------------------------------------------------------- host

// The renderer host of a fixture scene: the soup library, a sequence data
// with a background channel and a depth channel, a direction-dependent
// environment.
class Host {
 public:
  explicit Host(const std::string &pluginMask) : mask_(pluginMask) {
    host.env = [](const Vector &d) { return Color(0.5f + 0.5f * d.x, 0.5f + 0.5f * d.y, 0.25f); };
    sd.maxThreads = 3;
    sd.append(&background);
    sd.append(&depth);
  }
  ~Host() { manager.deleteAllPlugins(); }

  // Builds the scene's plug-ins; init on the renderer unless the scene asks
  // to be refused. False when the scene is not usable.
  bool load(const Scene &scene) {
    manager.deleteAllPlugins();
    if (!loaded_) {
      if (!manager.loadLibraries(mask_.c_str(), &pluginHost, nullptr)) return false;
      loaded_ = true;
    }
    Plugin *p = manager.createPluginByName("C2Soup", nullptr, 0);
    if (!p) return false;
    auto *soup = static_cast<c2fixture::C2SoupInterface *>(p->getInterface(c2fixture::EXT_C2_SOUP));
    soup->setSoup(scene.tris.data(), int(scene.tris.size() / 9), c2fixture::SOUP_STATIC, 1);
    Transform identity;
    soup->setTransforms(&identity, 1);
    sd.width = scene.width;
    sd.height = scene.height;
    sd.params.imageSampler.type = 0;
    sd.params.imageSampler.fixed_subdivs = scene.subdivs;
    taskManager.delayMs = scene.taskDelayMs;
    sd.globalLightManager = scene.task > 0 ? &taskManager : nullptr;
    if (scene.refuse) return true;
    host.init(&manager);
    return true;
  }
  LumoFrameData *frame(int number) {
    fd = LumoFrameData();
    fd.currentFrame = number;
    fd.frameTime = number;
    return &fd;
  }

  TestHost host;
  TestSequenceData sd;
  LumoFrameData fd;
  TestColorChannel background{RENDER_ELEMENT_BACKGROUND, "Background"};
  DepthChannel depth;
  LumoPluginHost pluginHost;
  DefaultPluginManager manager;
  TestProgress progress;
  TaskManager taskManager;

 private:
  std::string mask_;
  bool loaded_ = false;
};

inline std::string soupMask() { return std::string(LUMO_BUILD_DIR) + "/fixtures/lumo/c2/lumo_*.so"; }

// The node's callbacks over a Host: the scene goes through a file in the
// given folder.
class Node : public LumoDistributedRenderer {
 public:
  Node(Host &h, const std::string &folder) : host_(h), path_(folder + "/drnode_scene.tmp") {}
  PStream *newSceneStream(int client) override {
    note("newSceneStream");
    if (client) return nullptr;
    auto *s = new PFileStream();
    s->setFileName(path_.c_str(), 0x40000000u, 1, PFileStream::kCreateAlways);
    return s;
  }
  void deleteSceneStream(PStream *stream, int client, int) override {
    note("deleteSceneStream");
    if (!client) delete stream;
  }
  void setScene(PStream *stream) override {
    note("setScene");
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    received = text.str();
    Scene scene;
    if (stream && scene.parse(received)) host_.load(scene);
  }
  void doneScene() override {
    note("doneScene");
    std::remove(path_.c_str());
  }
  LumoSequenceData *getSequenceData(int, int) override {
    note("getSequenceData");
    host_.sd.progress = &host_.progress;
    return &host_.sd;
  }
  LumoFrameData *getFrameData(int *frame, int) override {
    note("getFrameData");
    return host_.frame(frame ? *frame : 0);
  }
  void *getImageData() override { return &imageData_; }
  int getStatusValue(int *value, int) override {
    if (!value) return kDRStatusInvalidArgument;
    *value = 1;
    return kDRStatusOk;
  }
  int checkStatusValue(int *value, int) override { return value ? kDRStatusOk : kDRStatusInvalidArgument; }
  void statusHook() override { note("statusHook"); }
  const std::string &path() const { return path_; }

  // Callbacks seen, and callbacks seen after `closed` was set.
  std::atomic<int> calls{0}, callsAfterClose{0};
  std::atomic<bool> closed{false};
  std::string received;

 private:
  void note(const char *) {
    ++calls;
    if (closed) ++callsAfterClose;
  }
  Host &host_;
  std::string path_;
  void *imageData_ = nullptr;
};

// ---------------------------------------------------------------- images

// Pixels in the layout of a region result: 12 floats per pixel (colour,
// background, transparency, alpha), then each channel's values.
struct Image {
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<float> pixels;
  std::vector<std::vector<uint8_t>> channels;
};

// An image output that keeps the whole image (for the local reference).
class ImageKeeper : public RegionDoneCallback {
 public:
  ImageKeeper(int w, int h, std::vector<uint32_t> sizes) : sizes_(sizes) {
    image.w = w;
    image.h = h;
    image.pixels.assign(size_t(w) * size_t(h) * 12, 0.0f);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
      image.pixels[i * 12 + 6] = image.pixels[i * 12 + 7] = image.pixels[i * 12 + 8] = 1.0f;
    for (uint32_t s : sizes) image.channels.emplace_back(size_t(w) * size_t(h) * s, 0);
  }
  void sequenceBegin(LumoSequenceData *) override {}
  void sequenceEnd(LumoSequenceData *) override {}
  void imageBegin(const ImageOutputInfo *) override {}
  void imageEnd(int) override {}
  void regionStarted(const RegionInfo *) override {}
  void passDone(int) override {}
  OutputRegion *newOutputRegion() override { return new Region(this); }
  void deleteOutputRegion(OutputRegion *r) override { delete r; }
  void progress(int, int) override {}
  void regionDone(OutputRegion *, int) override {}
  void fillRect(const Color &, int, int, int, int, int) override {}
  void refreshRect(int, int, int, int) override {}
  void notify2(int, int) override {}
  void notify1(int) override {}
  int query() override { return 0; }
  Image image;

 private:
  class Region : public OutputRegion {
   public:
    explicit Region(ImageKeeper *k) : k_(k) {}
    ImageFragment *newFragment() override { return new DefaultFragment; }
    void deleteFragment(ImageFragment *f) override { delete f; }
    void getRegionInfo(RegionInfo *i) override { *i = info_; }
    void setRegionInfo(const RegionInfo *i) override { info_ = *i; }
    void writePixel(int x, int y, LayerFragmentList *fragments) override {
      ImageFragment *f = fragments ? fragments->findFragment(kMainFragmentLayer) : nullptr;
      if (!f) return;
      const int kinds[4] = {FRAGMENT_COLOR, FRAGMENT_BACKGROUND, FRAGMENT_TRANSPARENCY, FRAGMENT_ALPHA};
      float *p = &k_->image.pixels[(size_t(y) * size_t(k_->image.w) + size_t(x)) * 12];
      for (int k = 0; k < 4; ++k) {
        Color c;
        f->getValue(kinds[k], c);
        p[k * 3] = c.r;
        p[k * 3 + 1] = c.g;
        p[k * 3 + 2] = c.b;
      }
    }
    void writeChannelPixel(int x, int y, int ci, const void *value) override {
      const size_t s = k_->sizes_[size_t(ci)];
      std::memcpy(&k_->image.channels[size_t(ci)][(size_t(y) * size_t(k_->image.w) + size_t(x)) * s], value, s);
    }
    void regionStarted(int) override {}
    int compareSamples(LayerFragmentList *, int, LayerFragmentList *, int, float) override { return 0; }
    int queryRegion(int, int) override { return 0; }
    void notifyRegion(int, int) override {}

   private:
    ImageKeeper *k_;
    RegionInfo info_;
  };
  std::vector<uint32_t> sizes_;
};

// The frame rendered locally by the fixture host, whole.
inline Image renderLocal(const Scene &scene, int frameNumber) {
  Host h(soupMask());
  h.load(scene);
  ImageKeeper keeper(scene.width, scene.height, {sizeof(Color), sizeof(float)});
  h.host.setImageOutput(&keeper);
  h.sd.progress = &h.progress;
  renderFrame(h.host, h.sd, *h.frame(frameNumber));
  return keeper.image;
}

// ---------------------------------------------------------------- client

// A blocking protocol client; every receive waits at most `timeoutMs`.
class Client {
 public:
  // Connects from `source` (an address of 127/8) to 127.0.0.1:port.
  bool connect(int port, const char *source = "127.0.0.1", int timeoutMs = 5000) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    timeout_ = timeoutMs;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, source, &a.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return false;
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &b.sin_addr);
    return ::connect(fd_, reinterpret_cast<sockaddr *>(&b), sizeof b) == 0;
  }
  ~Client() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void shutdownSend() { ::shutdown(fd_, SHUT_WR); }
  int socket() const { return fd_; }
  bool sendRaw(const void *data, size_t size) {
    const auto *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
      const ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      p += n;
      size -= size_t(n);
    }
    return true;
  }
  bool send(uint16_t type, const std::vector<uint8_t> &payload = {}) {
    const auto m = P::message(type, payload);
    return sendRaw(m.data(), m.size());
  }
  // The next message that is not a heartbeat; false on close or timeout.
  bool receive(P::Header &h, std::vector<uint8_t> &payload) {
    for (;;) {
      uint8_t head[P::kHeaderSize];
      if (!readAll(head, sizeof head)) return false;
      if (!P::decodeHeader(head, P::kFromNode, h).empty()) return false;
      payload.resize(size_t(h.length));
      if (!readAll(payload.data(), payload.size())) return false;
      if (h.type != P::kHeartbeat) return true;
    }
  }
  // True when the node closes the connection within the timeout (after
  // any messages it still sends).
  bool closedByNode() {
    uint8_t b[4096];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeout_) <= 0) return false;
      const ssize_t n = ::recv(fd_, b, sizeof b, 0);
      if (n <= 0) return true;
    }
  }
  // Hello and key proof; the node's answer to the proof (Welcome or Error).
  uint16_t handshake(const uint8_t *key = nullptr) {
    uint8_t nonce[P::kNonceSize];
    P::randomBytes(nonce, sizeof nonce);
    if (!send(P::kHello, std::vector<uint8_t>(nonce, nonce + sizeof nonce))) return 0;
    P::Header h;
    std::vector<uint8_t> b;
    if (!receive(h, b) || h.type != P::kChallenge) return h.type;
    const std::vector<uint8_t> nodeNonce(b.begin(), b.begin() + P::kNonceSize);
    std::vector<uint8_t> mac(P::kMacSize, 0);
    if (key) P::keyProof(key, 'C', nonce, b.data(), mac.data());
    if (!send(P::kKeyProof, mac)) return 0;
    if (!receive(h, b)) return 0;
    if (h.type == P::kWelcome && key) nodeProved = P::checkKeyProof(key, 'N', nonce, nodeNonce.data(), b.data());
    answer = b;
    return h.type;
  }
  // Sends a scene in chunks of at most `chunk` bytes with its hash.
  bool sendScene(const std::string &text, size_t chunk = 7) {
    std::vector<uint8_t> begin;
    P::Writer(begin).u64(text.size());
    if (!send(P::kSceneBegin, begin)) return false;
    P::SceneHash hash;
    for (size_t i = 0; i < text.size(); i += chunk) {
      const size_t n = std::min(chunk, text.size() - i);
      const auto *p = reinterpret_cast<const uint8_t *>(text.data() + i);
      hash.update(p, n);
      if (!send(P::kSceneChunk, std::vector<uint8_t>(p, p + n))) return false;
    }
    std::vector<uint8_t> digest(P::kHashSize);
    hash.final(digest.data());
    return send(P::kSceneEnd, digest);
  }
  bool startFrame(int frame) {
    std::vector<uint8_t> b;
    P::Writer(b).i32(frame);
    return send(P::kFrameStart, b);
  }
  bool askRegion(uint32_t id, int x, int y, int w, int h) {
    const auto m = P::regionRequestMessage(id, x, y, w, h);
    return sendRaw(m.data(), m.size());
  }
  // Decodes a region result (channel sizes from the frame).
  static bool decodeRegion(const std::vector<uint8_t> &b, const std::vector<uint32_t> &sizes, uint32_t &id,
                           Image &out) {
    P::Reader r(b.data(), b.size());
    id = r.u32();
    out.x = r.i32();
    out.y = r.i32();
    out.w = r.i32();
    out.h = r.i32();
    if (r.u32() != sizes.size() || out.w <= 0 || out.h <= 0) return false;
    const size_t n = size_t(out.w) * size_t(out.h);
    out.pixels.resize(n * 12);
    for (float &f : out.pixels) f = r.f32();
    out.channels.clear();
    for (uint32_t s : sizes) {
      out.channels.emplace_back(n * s);
      if (!r.bytes(out.channels.back().data(), n * s)) return false;
    }
    return r.atEnd();
  }
  static std::string errorText(const std::vector<uint8_t> &b) {
    return b.size() > 4 ? std::string(b.begin() + 4, b.end()) : std::string();
  }
  static uint32_t errorCode(const std::vector<uint8_t> &b) {
    P::Reader r(b.data(), b.size());
    return r.u32();
  }

  bool nodeProved = false;
  std::vector<uint8_t> answer;  // the payload of the answer to the key proof

 private:
  bool readAll(void *dest, size_t size) {
    auto *p = static_cast<uint8_t *>(dest);
    while (size > 0) {
      pollfd pf{fd_, POLLIN, 0};
      if (::poll(&pf, 1, timeout_) <= 0) return false;
      const ssize_t n = ::recv(fd_, p, size, 0);
      if (n <= 0) return false;
      p += n;
      size -= size_t(n);
    }
    return true;
  }
  int fd_ = -1;
  int timeout_ = 5000;
};

// The pixels of `region` cut out of a whole image.
inline Image cut(const Image &whole, int x, int y, int w, int h, const std::vector<uint32_t> &sizes) {
  Image out;
  out.x = x;
  out.y = y;
  out.w = w;
  out.h = h;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const size_t src = size_t(y + j) * size_t(whole.w) + size_t(x + i);
      out.pixels.insert(out.pixels.end(), &whole.pixels[src * 12], &whole.pixels[src * 12 + 12]);
    }
  for (size_t c = 0; c < sizes.size(); ++c) {
    out.channels.emplace_back();
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) {
        const size_t src = (size_t(y + j) * size_t(whole.w) + size_t(x + i)) * sizes[c];
        out.channels[c].insert(out.channels[c].end(), &whole.channels[c][src], &whole.channels[c][src + sizes[c]]);
      }
  }
  return out;
}

// ---------------------------------------------------------------- node process

// Bitwise equality of pixels and channels.
inline bool sameBits(const Image &a, const Image &b) {
  return a.pixels.size() == b.pixels.size() &&
         std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(float)) == 0 &&
         a.channels == b.channels;
}

}  // namespace DRTest
