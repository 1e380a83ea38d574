// The render node's server of distributed rendering.
//
// One asio thread accepts connections, checks peers and reads and writes
// messages; one worker thread runs everything that calls into the host
// (the distributed-renderer callbacks and the renderer), so the callbacks of
// a scene run one after another. One client is served at a time.
#include <asio.hpp>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lumo/channels.h"
#include "lumo/distributed.h"
#include "lumo/drprotocol.h"
#include "lumo/drtask.h"
#include "lumo/framedata.h"
#include "lumo/progress.h"
#include "lumo/regionoutput.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "sdk/pstream.h"
#include "sdk/sysinfo.h"
#include "../image/imagesize.h"

namespace LmUtils {

namespace {

using asio::ip::tcp;
namespace P = DRProtocol;

constexpr int kDefaultTimeoutMs = 30000;
// A peer has this long for its Hello and key proof.
constexpr int kDefaultHandshakeMs = 5000;
// Connections in the handshake at once; a new one closes the oldest.
constexpr size_t kMaxPendingPeers = 8;
// Scene bytes received and not yet written to the scene stream: past this
// the session stops reading until the worker caught up, so a peer streams
// the scene no faster than the disk takes it.
constexpr uint64_t kMaxQueuedSceneBytes = uint64_t(4) << 20;

// ---------------------------------------------------------------- settings

struct Settings {
  uint16_t port = 0;
  asio::ip::address_v4 listen = asio::ip::address_v4::loopback();
  P::AllowList allow;
  bool hasKey = false;
  uint8_t key[P::kKeySize] = {};
  std::chrono::milliseconds timeout{kDefaultTimeoutMs};
  std::chrono::milliseconds handshake{kDefaultHandshakeMs};

  ~Settings() { std::memset(key, 0, sizeof key); }
};

const char *env(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// Reads the settings; empty on success, else why the server cannot start.
std::string readSettings(int portArgument, Settings &s) {
  std::string error = P::readControlPort(portArgument, s.port);
  if (!error.empty()) return error;
  if (const char *text = env("LUMO_DR_LISTEN")) {
    uint32_t a = 0;
    if (!P::parseIPv4(text, a)) return std::string("LUMO_DR_LISTEN is not an IPv4 address: \"") + text + "\"";
    s.listen = asio::ip::address_v4(a);
  }
  const char *allow = env("LUMO_DR_ALLOW");
  const std::string bad = s.allow.parse(allow ? allow : "127.0.0.0/8");
  if (!bad.empty()) return "LUMO_DR_ALLOW: \"" + bad + "\" is not an address or range";
  error = P::readKey(s.hasKey, s.key);
  if (!error.empty()) return error;
  error = P::readHandshakeTimeout(s.handshake);
  if (!error.empty()) return error;
  return P::readTimeout(s.timeout);
}

// ---------------------------------------------------------------- capture

// The image output of the node's renders: it keeps the pixels and channel
// values of the one region being rendered.
class RegionCapture : public RegionDoneCallback {
 public:
  void setup(int x, int y, int w, int h, const std::vector<uint32_t> &channelSizes) {
    x_ = x;
    y_ = y;
    w_ = w;
    h_ = h;
    const size_t n = size_t(w) * size_t(h);
    pixels.assign(n * 12, 0.0f);
    // Pixels that get no sample stay transparent.
    for (size_t i = 0; i < n; ++i) pixels[i * 12 + 6] = pixels[i * 12 + 7] = pixels[i * 12 + 8] = 1.0f;
    channels.resize(channelSizes.size());
    sizes = channelSizes;
    for (size_t c = 0; c < channels.size(); ++c) channels[c].assign(n * sizes[c], 0);
  }
  // Index of (x, y) in the region, or -1.
  long index(int x, int y) const {
    if (x < x_ || y < y_ || x >= x_ + w_ || y >= y_ + h_) return -1;
    return long(y - y_) * w_ + (x - x_);
  }

  void sequenceBegin(LumoSequenceData *) override {}
  void sequenceEnd(LumoSequenceData *) override {}
  void imageBegin(const ImageOutputInfo *) override {}
  void imageEnd(int) override {}
  void regionStarted(const RegionInfo *) override {}
  void passDone(int) override {}
  OutputRegion *newOutputRegion() override;
  void deleteOutputRegion(OutputRegion *region) override { delete region; }
  void progress(int, int) override {}
  void regionDone(OutputRegion *, int) override {}
  void fillRect(const Color &, int, int, int, int, int) override {}
  void refreshRect(int, int, int, int) override {}
  void notify2(int, int) override {}
  void notify1(int) override {}
  int query() override { return 0; }

  std::vector<float> pixels;  // colour, background, transparency, alpha
  std::vector<std::vector<uint8_t>> channels;
  std::vector<uint32_t> sizes;

 private:
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

class CaptureRegion : public OutputRegion {
 public:
  explicit CaptureRegion(RegionCapture *c) : capture_(c) {}
  ImageFragment *newFragment() override { return new DefaultFragment; }
  void deleteFragment(ImageFragment *f) override { delete f; }
  void getRegionInfo(RegionInfo *info) override {
    if (info) *info = info_;
  }
  void setRegionInfo(const RegionInfo *info) override {
    if (info) info_ = *info;
  }
  // Buckets write disjoint pixels, so render threads need no lock here.
  void writePixel(int x, int y, LayerFragmentList *fragments) override {
    const long i = capture_->index(x, y);
    ImageFragment *f = fragments ? fragments->findFragment(kMainFragmentLayer) : nullptr;
    if (i < 0 || !f) return;
    Color v[4];
    f->getValue(FRAGMENT_COLOR, v[0]);
    f->getValue(FRAGMENT_BACKGROUND, v[1]);
    f->getValue(FRAGMENT_TRANSPARENCY, v[2]);
    f->getValue(FRAGMENT_ALPHA, v[3]);
    float *p = &capture_->pixels[size_t(i) * 12];
    for (int k = 0; k < 4; ++k) {
      p[k * 3] = v[k].r;
      p[k * 3 + 1] = v[k].g;
      p[k * 3 + 2] = v[k].b;
    }
  }
  void writeChannelPixel(int x, int y, int channelIndex, const void *value) override {
    const long i = capture_->index(x, y);
    if (i < 0 || !value || channelIndex < 0 || size_t(channelIndex) >= capture_->channels.size()) return;
    const size_t size = capture_->sizes[size_t(channelIndex)];
    std::memcpy(&capture_->channels[size_t(channelIndex)][size_t(i) * size], value, size);
  }
  void regionStarted(int) override {}
  int compareSamples(LayerFragmentList *, int, LayerFragmentList *, int, float) override { return 0; }
  int queryRegion(int, int) override { return 0; }
  void notifyRegion(int, int) override {}

 private:
  RegionCapture *capture_;
  RegionInfo info_;
};

OutputRegion *RegionCapture::newOutputRegion() { return new CaptureRegion(this); }

// ---------------------------------------------------------------- server

class Server;

struct RegionRequest {
  uint32_t id = 0;
  int32_t x = 0, y = 0, w = 0, h = 0;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server &server, tcp::socket socket, const std::string &peer);
  void start();
  // Sends a message (asio thread).
  void send(std::vector<uint8_t> bytes);
  // Sends an error and closes once it is written (asio thread).
  void fail(uint32_t code, const std::string &text);
  // Closes at once, nothing more is sent (asio thread).
  void closeNow();
  // The worker finished a region (sent or dropped).
  void regionFinished() {
    if (pending_ > 0) --pending_;
  }
  void sendEndAndClose() {
    send(P::message(P::kEnd, {}));
    closeAfterWrite_ = true;
    if (!writing_) closeNow();
  }
  const std::string &peer() const { return peer_; }
  bool closed() const { return closed_; }
  bool saidHello() const { return phase_ != kAwaitHello; }
  // The worker wrote (or dropped) `bytes` of the scene; reading goes on
  // once few enough wait (any thread).
  void sceneWritten(uint64_t bytes);
  std::atomic<bool> dead{false};
  // The session holds the server's one slot (asio thread): set once the
  // peer proved itself and the slot was free.
  bool holdsSlot = false;

 private:
  enum Phase { kAwaitHello, kAwaitProof, kReady, kReceiving, kLoading, kLoaded, kEnding };
  void readHeader();
  void readBody();
  void handle();
  void armHandshake();
  void armIdle();
  void armBeat();
  void writeNext();

  Server &server_;
  tcp::socket socket_;
  asio::steady_timer handshake_, idle_, beat_;
  std::string peer_;
  uint8_t header_[P::kHeaderSize] = {};
  P::Header h_;
  std::vector<uint8_t> body_;
  std::deque<std::vector<uint8_t>> out_;
  bool writing_ = false, closeAfterWrite_ = false, closed_ = false;
  Phase phase_ = kAwaitHello;
  uint8_t clientNonce_[P::kNonceSize] = {}, nodeNonce_[P::kNonceSize] = {};
  uint64_t sceneSize_ = 0, sceneReceived_ = 0;
  std::atomic<uint64_t> sceneQueued_{0};
  bool readPaused_ = false;  // asio thread
  bool frameStarted_ = false;
  uint32_t pending_ = 0;
};

struct Job {
  enum Kind { kSceneBegin, kSceneChunk, kSceneEnd, kFrameStart, kCaches, kRegion, kPrepass, kTasks, kEnd, kClose, kStop } kind;
  std::shared_ptr<Session> session;
  std::vector<uint8_t> data;
  int32_t frame = 0;
  RegionRequest region;
  uint64_t generation = 0;
};

// The node's server. While it runs a client's tasks (TaskStart until
// Abort) it is the renderer's task remote: the render threads' exchange
// calls become TaskRequests and TaskResults of the session.
class Server : public DRTaskRemote {
 public:
  Server(LumoPluginRenderer *renderer, LumoDistributedRenderer *callbacks, ProgressCallback *log)
      : renderer_(renderer), callbacks_(callbacks), log_(log), acceptor_(io_), guard_(io_.get_executor()) {}

  // ---- render threads (DRTaskRemote)
  int getRenderData(int taskId, int32_t dataIndex, int32_t reserved, int32_t colorWord, void **block,
                    int64_t *size) override;
  int setRenderData(int taskId, int64_t count, int32_t batchIndex, const void *data, int64_t size) override;
  // ---- asio thread: the answer to a task request; false when no request
  // of the running tasks waits for it.
  bool taskBlockArrived(const P::TaskBlock &b);

  std::string start(int portArgument);
  void stop();
  int port() const { return boundPort_; }

  // ---- asio thread
  void sessionEnded(const std::shared_ptr<Session> &s);
  // Gives the slot to a session that proved itself; false when another
  // session holds it.
  bool claimSlot(const std::shared_ptr<Session> &s);
  void sessionFinished(const std::shared_ptr<Session> &s) {
    sessions_.erase(s);
    if (active_ == s) active_.reset();
  }
  // ---- both threads
  void enqueue(Job job);
  void abortRegions();
  void warn(const std::string &text) {
    if (log_) log_->logWarning("Distributed rendering: %s\n", text.c_str());
  }
  // A line a peer caused before it proved itself (asio thread): of each
  // kind at most one per interval, the others counted.
  void peerWarn(const char *kind, const std::string &text) {
    for (const std::string &line : peerLines_.line(kind, text, P::LineLimiter::Clock::now())) warn(line);
    armPeerFlush();
  }
  void armPeerFlush() {
    P::LineLimiter::Clock::time_point when;
    if (peerFlushArmed_ || !peerLines_.nextFlush(when)) return;
    peerFlushArmed_ = true;
    peerFlush_.expires_at(when);
    peerFlush_.async_wait([this](const std::error_code &ec) {
      peerFlushArmed_ = false;
      if (ec) return;
      for (const std::string &line : peerLines_.flush(P::LineLimiter::Clock::now(), false)) warn(line);
      armPeerFlush();
    });
  }
  // The peer to close for room in the handshake: the oldest that has not
  // sent its Hello, else the oldest.
  std::shared_ptr<Session> evictPending();

  asio::io_context io_;
  const Settings &settings() const { return settings_; }

 private:
  void accept();
  void refuse(tcp::socket socket, uint32_t code, const std::string &text);
  void workerLoop();
  // Worker: the jobs.
  void sceneBegin(Job &job);
  void sceneChunk(Job &job);
  void sceneEnd(Job &job);
  void frameStart(Job &job);
  void frameCaches(Job &job);
  void region(Job &job);
  void prepassRows(Job &job);
  void tasks(Job &job);
  // The running tasks end for the session: waiting requests fail.
  void closeTasks(const std::shared_ptr<Session> &s);
  void endSession(const std::shared_ptr<Session> &s, bool reply);
  void endFrameAndSequence();
  void fatal(const std::shared_ptr<Session> &s, uint32_t code, const std::string &text);
  template <typename F>
  bool call(const std::shared_ptr<Session> &s, uint32_t code, const char *what, F &&fn);

  LumoPluginRenderer *renderer_;
  LumoDistributedRenderer *callbacks_;
  ProgressCallback *log_;
  Settings settings_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_{io_};
  P::LineLimiter peerLines_{std::chrono::seconds(10)};
  asio::steady_timer peerFlush_{io_};
  bool peerFlushArmed_ = false;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread ioThread_, workerThread_;
  int boundPort_ = 0;

  // asio thread
  std::shared_ptr<Session> active_;
  std::set<std::shared_ptr<Session>> sessions_;
  std::deque<std::shared_ptr<Session>> pending_;  // in the handshake, oldest first

  // queue (guarded by mutex_)
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  uint64_t generation_ = 0;
  ProgressCallback *abortTarget_ = nullptr;

  // worker thread
  std::shared_ptr<Session> workerSession_;
  PStream *stream_ = nullptr;
  P::SceneHash *hash_ = nullptr;
  bool sceneSet_ = false, sequenceActive_ = false, frameActive_ = false, firstRegion_ = false;
  LumoSequenceData *sd_ = nullptr;
  LumoFrameData *fd_ = nullptr;
  int32_t savedRegion_[4] = {0, 0, 0, 0};
  int32_t frame_ = 0;  // the frame begun
  // The client's prepass map of the frame (the passes before the one whose
  // rows are asked), its serial changed with every new map.
  std::vector<uint8_t> prepassMap_;
  uint64_t prepassSerial_ = 0;
  int imageWidth_ = 0, imageHeight_ = 0;
  std::vector<uint32_t> channelSizes_;
  RegionCapture capture_;
  BasicProgressCallback ownProgress_;

  // The running tasks (guarded by taskMutex_).
  struct TaskAnswer {
    bool done = false;
    int status = DRTask::kFailed;
    uint32_t block = 0;
    std::vector<uint8_t> bytes;
  };
  std::mutex taskMutex_;
  std::condition_variable taskWake_;
  std::shared_ptr<Session> taskSession_;
  bool taskOpen_ = false;
  uint32_t nextTaskRequest_ = 1;
  std::map<uint32_t, TaskAnswer> taskAnswers_;  // requests sent, not answered yet
  // The block each render thread holds and has sent no results for.
  std::map<std::thread::id, uint32_t> threadBlocks_;
};

// ---------------------------------------------------------------- session

Session::Session(Server &server, tcp::socket socket, const std::string &peer)
    : server_(server), socket_(std::move(socket)), handshake_(server.io_), idle_(server.io_), beat_(server.io_),
      peer_(peer) {}

void Session::start() {
  // Small messages go out at once: a render thread's task request follows
  // its results, and waiting for their acknowledgement costs the thread
  // tens of milliseconds per block.
  std::error_code ignored;
  socket_.set_option(tcp::no_delay(true), ignored);
  // Until the key proof only the handshake deadline runs: no heartbeat is
  // sent, and nothing the peer sends extends it.
  armHandshake();
  readHeader();
}

void Session::armHandshake() {
  handshake_.expires_after(server_.settings().handshake);
  auto self = shared_from_this();
  handshake_.async_wait([self](const std::error_code &ec) {
    if (ec || self->closed_ || self->phase_ >= kReady) return;
    self->server_.peerWarn("peers without a handshake in time",
                           "the peer " + self->peer_ + " did not complete the handshake in time");
    self->fail(P::kErrTimeout, "no handshake within the deadline");
  });
}

void Session::armIdle() {
  idle_.expires_after(server_.settings().timeout);
  auto self = shared_from_this();
  idle_.async_wait([self](const std::error_code &ec) {
    if (ec || self->closed_) return;
    self->server_.warn("the client " + self->peer_ + " was silent past the heartbeat timeout");
    self->fail(P::kErrTimeout, "silent past the heartbeat timeout");
  });
}

void Session::armBeat() {
  beat_.expires_after(server_.settings().timeout / 3);
  auto self = shared_from_this();
  beat_.async_wait([self](const std::error_code &ec) {
    if (ec || self->closed_) return;
    self->send(P::message(P::kHeartbeat, {}));
    self->armBeat();
  });
}

void Session::readHeader() {
  auto self = shared_from_this();
  asio::async_read(socket_, asio::buffer(header_), [self](const std::error_code &ec, size_t) {
    if (self->closed_) return;
    if (ec) {
      self->closeNow();
      return;
    }
    const std::string error = P::decodeHeader(self->header_, P::kFromClient, self->h_);
    if (!error.empty()) {
      if (self->phase_ >= kReady)
        self->server_.warn("refused a message of " + self->peer_ + ": " + error);
      else
        self->server_.peerWarn("peers refused for a malformed message",
                               "refused a message of " + self->peer_ + ": " + error);
      self->fail(P::kErrProtocol, error);
      return;
    }
    self->readBody();
  });
}

void Session::readBody() {
  // The length is within the type's limit (decodeHeader).
  body_.resize(size_t(h_.length));
  auto self = shared_from_this();
  asio::async_read(socket_, asio::buffer(body_), [self](const std::error_code &ec, size_t) {
    if (self->closed_) return;
    if (ec) {
      // A message cut short by the end of the connection.
      if (ec == asio::error::eof && self->phase_ >= kReady)
        self->server_.warn("the message of " + self->peer_ + " was cut short");
      else if (ec == asio::error::eof)
        self->server_.peerWarn("peers whose message was cut short",
                               "the message of " + self->peer_ + " was cut short");
      self->closeNow();
      return;
    }
    if (self->phase_ >= kReady) self->armIdle();
    self->handle();
    if (self->closed_ || self->closeAfterWrite_) return;
    if (self->sceneQueued_.load() > kMaxQueuedSceneBytes)
      self->readPaused_ = true;  // sceneWritten reads on
    else
      self->readHeader();
  });
}

void Session::sceneWritten(uint64_t bytes) {
  if (sceneQueued_.fetch_sub(bytes) - bytes > kMaxQueuedSceneBytes) return;
  auto self = shared_from_this();
  asio::post(server_.io_, [self] {
    if (!self->readPaused_ || self->closed_) return;
    self->readPaused_ = false;
    self->readHeader();
  });
}

void Session::handle() {
  P::Reader r(body_.data(), body_.size());
  const uint16_t type = h_.type;
  auto unexpected = [&] { fail(P::kErrProtocol, std::string("unexpected ") + P::typeName(type)); };
  switch (type) {
    case P::kHeartbeat:
      if (phase_ == kAwaitHello) return unexpected();  // Hello comes first
      return;
    case P::kError: closeNow(); return;
    case P::kHello: {
      if (phase_ != kAwaitHello) return unexpected();
      r.bytes(clientNonce_, P::kNonceSize);
      P::randomBytes(nodeNonce_, P::kNonceSize);
      std::vector<uint8_t> payload;
      P::Writer w(payload);
      w.bytes(nodeNonce_, P::kNonceSize);
      w.u32(uint32_t(std::max(1, LmUtils::getNumProcessors())));
      w.u32(server_.settings().hasKey ? P::kChallengeKeyRequired : 0);
      send(P::message(P::kChallenge, payload));
      phase_ = kAwaitProof;
      return;
    }
    case P::kKeyProof: {
      if (phase_ != kAwaitProof) return unexpected();
      uint8_t mac[P::kMacSize];
      r.bytes(mac, P::kMacSize);
      std::vector<uint8_t> payload(P::kMacSize, 0);
      if (server_.settings().hasKey) {
        if (!P::checkKeyProof(server_.settings().key, 'C', clientNonce_, nodeNonce_, mac)) {
          server_.peerWarn("peers that did not prove the key", "the client " + peer_ + " did not prove the key");
          fail(P::kErrKeyRefused, "key proof refused");
          return;
        }
        P::keyProof(server_.settings().key, 'N', clientNonce_, nodeNonce_, payload.data());
      }
      handshake_.cancel();
      if (!server_.claimSlot(shared_from_this())) {
        fail(P::kErrBusy, "busy");
        return;
      }
      send(P::message(P::kWelcome, payload));
      phase_ = kReady;
      armIdle();
      armBeat();
      return;
    }
    case P::kSceneBegin: {
      if (phase_ != kReady) return unexpected();
      sceneSize_ = r.u64();
      if (sceneSize_ == 0 || sceneSize_ > P::kMaxSceneBytes) {
        fail(P::kErrSceneRefused, "a scene of " + std::to_string(sceneSize_) + " bytes (at most " +
                                      std::to_string(P::kMaxSceneBytes) + ")");
        return;
      }
      sceneReceived_ = 0;
      phase_ = kReceiving;
      Job job{Job::kSceneBegin, shared_from_this(), {}, 0, {}, 0};
      server_.enqueue(std::move(job));
      return;
    }
    case P::kSceneChunk: {
      if (phase_ != kReceiving) return unexpected();
      if (body_.size() > sceneSize_ - sceneReceived_) {
        fail(P::kErrSceneRefused, "more scene bytes than announced");
        return;
      }
      sceneReceived_ += body_.size();
      sceneQueued_ += body_.size();
      Job job{Job::kSceneChunk, shared_from_this(), std::move(body_), 0, {}, 0};
      body_.clear();
      server_.enqueue(std::move(job));
      return;
    }
    case P::kSceneEnd: {
      if (phase_ != kReceiving) return unexpected();
      if (sceneReceived_ != sceneSize_) {
        fail(P::kErrSceneRefused, "the scene ended after " + std::to_string(sceneReceived_) + " of " +
                                      std::to_string(sceneSize_) + " bytes");
        return;
      }
      phase_ = kLoading;
      Job job{Job::kSceneEnd, shared_from_this(), body_, 0, {}, 0};
      server_.enqueue(std::move(job));
      return;
    }
    case P::kFrameStart: {
      if (phase_ != kLoading && phase_ != kLoaded) return unexpected();
      phase_ = kLoaded;
      frameStarted_ = true;
      Job job{Job::kFrameStart, shared_from_this(), {}, r.i32(), {}, 0};
      server_.enqueue(std::move(job));
      return;
    }
    case P::kRegionRequest: {
      if (!frameStarted_) return unexpected();
      if (pending_ >= P::kMaxPendingRegions) {
        fail(P::kErrProtocol, "more than " + std::to_string(P::kMaxPendingRegions) + " regions asked at once");
        return;
      }
      RegionRequest q;
      q.id = r.u32();
      q.x = r.i32();
      q.y = r.i32();
      q.w = r.i32();
      q.h = r.i32();
      ++pending_;
      Job job{Job::kRegion, shared_from_this(), {}, 0, q, 0};
      server_.enqueue(std::move(job));
      return;
    }
    case P::kPrepassRequest: {
      if (!frameStarted_) return unexpected();
      P::PrepassRequest q;
      const std::string error = P::decodePrepassRequest(body_.data(), body_.size(), q);
      if (!error.empty()) return fail(P::kErrProtocol, "malformed prepass request: " + error);
      if (pending_ >= P::kMaxPendingRegions) {
        fail(P::kErrProtocol, "more than " + std::to_string(P::kMaxPendingRegions) + " regions asked at once");
        return;
      }
      ++pending_;
      Job job{Job::kPrepass, shared_from_this(), std::move(body_), 0, {}, 0};
      body_.clear();
      server_.enqueue(std::move(job));
      return;
    }
    case P::kFrameCaches: {
      if (!frameStarted_) return unexpected();
      Job job{Job::kCaches, shared_from_this(), std::move(body_), 0, {}, 0};
      body_.clear();
      server_.enqueue(std::move(job));
      return;
    }
    case P::kTaskStart: {
      if (!frameStarted_) return unexpected();
      Job job{Job::kTasks, shared_from_this(), {}, 0, {}, 0};
      server_.enqueue(std::move(job));
      return;
    }
    case P::kTaskBlock: {
      if (!frameStarted_) return unexpected();
      P::TaskBlock b;
      const std::string error = P::decodeTaskBlock(body_.data(), body_.size(), b);
      if (!error.empty()) return fail(P::kErrProtocol, error);
      if (!server_.taskBlockArrived(b)) return fail(P::kErrProtocol, "a task block for no request");
      return;
    }
    case P::kAbort:
      if (phase_ < kReady) return unexpected();
      server_.abortRegions();
      return;
    case P::kEnd: {
      if (phase_ < kReady || phase_ == kEnding) return unexpected();
      phase_ = kEnding;
      idle_.cancel();
      Job job{Job::kEnd, shared_from_this(), {}, 0, {}, 0};
      server_.enqueue(std::move(job));
      return;
    }
    default: return unexpected();
  }
}

void Session::send(std::vector<uint8_t> bytes) {
  if (closed_ || closeAfterWrite_) return;
  out_.push_back(std::move(bytes));
  if (!writing_) writeNext();
}

void Session::writeNext() {
  if (out_.empty() || closed_) {
    writing_ = false;
    if (closeAfterWrite_) closeNow();
    return;
  }
  writing_ = true;
  auto self = shared_from_this();
  asio::async_write(socket_, asio::buffer(out_.front()), [self](const std::error_code &ec, size_t) {
    if (self->closed_) return;
    self->out_.pop_front();
    if (ec) {
      self->closeNow();
      return;
    }
    self->writeNext();
  });
}

void Session::fail(uint32_t code, const std::string &text) {
  if (closed_ || closeAfterWrite_) return;
  out_.push_back(P::errorMessage(code, text));
  closeAfterWrite_ = true;
  // Nothing more is read; the session ends once the error is written.
  if (!writing_) writeNext();
  server_.sessionEnded(shared_from_this());
}

void Session::closeNow() {
  if (closed_) return;
  closed_ = true;
  std::error_code ignored;
  handshake_.cancel();
  idle_.cancel();
  beat_.cancel();
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  out_.clear();
  server_.sessionEnded(shared_from_this());
}

// ---------------------------------------------------------------- server

std::string Server::start(int portArgument) {
  std::string error = readSettings(portArgument, settings_);
  if (!error.empty()) return error;
  // Without a key only loopback peers are served, whatever the list says.
  if (!settings_.hasKey && settings_.allow.allowsBeyondLoopback())
    warn("LUMO_DR_ALLOW names peers beyond loopback; without LUMO_DR_KEYFILE only loopback peers are served");
  std::error_code ec;
  tcp::endpoint endpoint(settings_.listen, settings_.port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return "cannot listen on " + settings_.listen.to_string() + ":" + std::to_string(settings_.port) + ": " +
                  ec.message();
  boundPort_ = acceptor_.local_endpoint(ec).port();
  accept();
  workerThread_ = std::thread([this] { workerLoop(); });
  ioThread_ = std::thread([this] { io_.run(); });
  return std::string();
}

void Server::accept() {
  acceptor_.async_accept([this](const std::error_code &ec, tcp::socket socket) {
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
      // Out of descriptors or a similar passing failure: try again shortly.
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](const std::error_code &e) {
        if (!e && acceptor_.is_open()) accept();
      });
      return;
    }
    std::error_code e;
    const tcp::endpoint remote = socket.remote_endpoint(e);
    asio::ip::address address = remote.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
      address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    const std::string peer = e ? std::string("(unknown)") : address.to_string();
    if (e || !address.is_v4()) {
      refuse(std::move(socket), P::kErrNotAllowed, "not allowed");
    } else {
      const uint32_t a = address.to_v4().to_uint();
      if (!settings_.allow.allows(a)) {
        peerWarn("peers refused as not allowed", "refused the peer " + peer + ": not allowed");
        refuse(std::move(socket), P::kErrNotAllowed, "not allowed");
      } else if (!settings_.hasKey && !P::isLoopback(a)) {
        peerWarn("peers refused for want of a key file",
                 "refused the peer " + peer + ": peers beyond loopback need LUMO_DR_KEYFILE on this node");
        refuse(std::move(socket), P::kErrKeyRefused, "this node serves peers beyond loopback only with a key file");
      } else {
        // The slot is taken only after the key proof (claimSlot); until then
        // the peer is one of a few in the handshake.
        if (pending_.size() >= kMaxPendingPeers) {
          const std::shared_ptr<Session> oldest = evictPending();
          peerWarn("peers closed for room in the handshake",
                   "too many peers in the handshake: closed the one of " + oldest->peer());
          oldest->fail(P::kErrBusy, "too many peers in the handshake");
        }
        auto s = std::make_shared<Session>(*this, std::move(socket), peer);
        sessions_.insert(s);
        pending_.push_back(s);
        s->start();
      }
    }
    accept();
  });
}

std::shared_ptr<Session> Server::evictPending() {
  // A peer that is on its way through the handshake keeps its place before
  // connections that sent nothing yet.
  auto it = std::find_if(pending_.begin(), pending_.end(),
                         [](const std::shared_ptr<Session> &s) { return !s->saidHello(); });
  if (it == pending_.end()) it = pending_.begin();
  std::shared_ptr<Session> s = *it;
  pending_.erase(it);
  return s;
}

void Server::refuse(tcp::socket socket, uint32_t code, const std::string &text) {
  auto sock = std::make_shared<tcp::socket>(std::move(socket));
  auto bytes = std::make_shared<std::vector<uint8_t>>(P::errorMessage(code, text));
  asio::async_write(*sock, asio::buffer(*bytes), [sock, bytes](const std::error_code &, size_t) {
    std::error_code ignored;
    sock->shutdown(tcp::socket::shutdown_both, ignored);
    sock->close(ignored);
  });
}

bool Server::claimSlot(const std::shared_ptr<Session> &s) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it)
    if (*it == s) {
      pending_.erase(it);
      break;
    }
  if (active_) return false;
  active_ = s;
  s->holdsSlot = true;
  return true;
}

void Server::sessionEnded(const std::shared_ptr<Session> &s) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it)
    if (*it == s) {
      pending_.erase(it);
      break;
    }
  if (!s->holdsSlot) {
    // Never served: nothing of the host to end, and the render of the
    // session that holds the slot goes on.
    s->dead = true;
    if (s->closed()) sessions_.erase(s);
    return;
  }
  // The slot is free for the next client: its jobs queue behind this
  // session's clean-up on the worker.
  if (active_ == s) active_.reset();
  closeTasks(s);
  if (s->dead.exchange(true)) return;
  // Whatever the worker still holds for the session is dropped; its clean-up
  // runs on the worker.
  abortRegions();
  Job job{Job::kClose, s, {}, 0, {}, 0};
  enqueue(std::move(job));
}

void Server::enqueue(Job job) {
  std::lock_guard<std::mutex> lock(mutex_);
  job.generation = generation_;
  jobs_.push_back(std::move(job));
  wake_.notify_one();
}

void Server::abortRegions() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++generation_;
  if (abortTarget_) abortTarget_->setAborted(1);
}

void Server::stop() {
  // The asio thread closes the listener and the sessions; their clean-up
  // jobs go to the worker before the stop job.
  std::promise<void> closed;
  asio::post(io_, [this, &closed] {
    std::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
    for (auto s : std::set<std::shared_ptr<Session>>(sessions_)) s->closeNow();
    pending_.clear();
    // The counts of lines held back are written before the end.
    peerFlush_.cancel();
    for (const std::string &line : peerLines_.flush(P::LineLimiter::Clock::now(), true)) warn(line);
    closed.set_value();
  });
  closed.get_future().wait();
  abortRegions();
  enqueue(Job{Job::kStop, nullptr, {}, 0, {}, 0});
  workerThread_.join();
  guard_.reset();
  io_.stop();
  ioThread_.join();
  sessions_.clear();
  active_.reset();
}

// ---------------------------------------------------------------- worker

void Server::workerLoop() {
  for (;;) {
    Job job{Job::kStop, nullptr, {}, 0, {}, 0};
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
      if (job.kind == Job::kFrameStart && abortTarget_) abortTarget_->setAborted(0);
      if (job.kind == Job::kRegion || job.kind == Job::kPrepass || job.kind == Job::kTasks) {
        if (job.generation != generation_ || job.session->dead) {
          auto s = job.session;
          asio::post(io_, [s] { s->regionFinished(); });
          continue;
        }
        // Cleared under the lock: an abort after this point reaches the
        // render that follows.
        if (abortTarget_) abortTarget_->setAborted(0);
      }
    }
    if (job.kind == Job::kStop) return;
    if (job.kind == Job::kClose) {
      endSession(job.session, false);
      continue;
    }
    if (job.session->dead) continue;
    switch (job.kind) {
      case Job::kSceneBegin: sceneBegin(job); break;
      case Job::kSceneChunk: sceneChunk(job); break;
      case Job::kSceneEnd: sceneEnd(job); break;
      case Job::kFrameStart: frameStart(job); break;
      case Job::kCaches: frameCaches(job); break;
      case Job::kRegion: region(job); break;
      case Job::kPrepass: prepassRows(job); break;
      case Job::kTasks: tasks(job); break;
      case Job::kEnd: endSession(job.session, true); break;
      default: break;
    }
  }
}

template <typename F>
bool Server::call(const std::shared_ptr<Session> &s, uint32_t code, const char *what, F &&fn) {
  try {
    fn();
    return true;
  } catch (...) {
    char text[512];
    describeCurrentException(text, int(sizeof text));
    fatal(s, code, std::string(what) + " failed: " + text);
    return false;
  }
}

void Server::fatal(const std::shared_ptr<Session> &s, uint32_t code, const std::string &text) {
  warn(text);
  s->dead = true;
  abortRegions();
  asio::post(io_, [s, code, text] { s->fail(code, text); });
  // The session's clean-up follows as its close job; mark it as this one's.
  Job job{Job::kClose, s, {}, 0, {}, 0};
  enqueue(std::move(job));
}

void Server::sceneBegin(Job &job) {
  workerSession_ = job.session;
  PStream *stream = nullptr;
  if (!call(job.session, P::kErrSceneRefused, "newSceneStream", [&] { stream = callbacks_->newSceneStream(0); }))
    return;
  if (!stream) return fatal(job.session, P::kErrSceneRefused, "scene refused: the node has no scene stream");
  stream_ = stream;
  int opened = -1;
  if (!call(job.session, P::kErrSceneRefused, "opening the scene stream", [&] { opened = stream_->open(); })) return;
  if (opened != 0) return fatal(job.session, P::kErrSceneRefused, "scene refused: the scene stream cannot be opened");
  delete hash_;
  hash_ = new P::SceneHash;
}

void Server::sceneChunk(Job &job) {
  struct Written {
    Job &job;
    ~Written() {
      if (job.session) job.session->sceneWritten(job.data.size());
    }
  } written_{job};
  if (!stream_ || !hash_) return;
  hash_->update(job.data.data(), job.data.size());
  uint32_t written = 0;
  int r = -1;
  if (!call(job.session, P::kErrSceneRefused, "writing the scene",
            [&] { r = stream_->write(job.data.data(), uint32_t(job.data.size()), &written); }))
    return;
  if (r != 0 || written != job.data.size())
    fatal(job.session, P::kErrSceneRefused, "scene refused: the scene cannot be written on the node");
}

void Server::sceneEnd(Job &job) {
  if (!stream_ || !hash_) return;
  uint8_t digest[P::kHashSize];
  hash_->final(digest);
  delete hash_;
  hash_ = nullptr;
  if (!P::sameHash(digest, job.data.data()))
    return fatal(job.session, P::kErrSceneRefused, "scene refused: the checksum does not match");
  if (!call(job.session, P::kErrSceneRefused, "closing the scene stream", [&] {
        stream_->flush();
        stream_->close();
      }))
    return;
  const int before = renderer_->getInitCount();
  if (!call(job.session, P::kErrSceneRefused, "setScene", [&] { callbacks_->setScene(stream_); })) return;
  sceneSet_ = true;
  if (renderer_->getInitCount() == before)
    return fatal(job.session, P::kErrSceneRefused, "scene refused");
  auto s = job.session;
  asio::post(io_, [s] { s->send(P::message(P::kSceneReady, {})); });
}

void Server::frameStart(Job &job) {
  auto s = job.session;
  if (!sceneSet_) return;  // a scene refused: the session is closing
  if (!sequenceActive_) {
    LumoSequenceData *sd = nullptr;
    if (!call(s, P::kErrRenderFailed, "getSequenceData", [&] { sd = callbacks_->getSequenceData(0, 0); })) return;
    if (!sd) return fatal(s, P::kErrRenderFailed, "the node has no sequence data");
    sd_ = sd;
    // The abort of a region reaches the render through the progress
    // callback; without one the server lends its own.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      abortTarget_ = sd->progress ? sd->progress : &ownProgress_;
      renderer_->setProgressCallback(sd->progress ? nullptr : &ownProgress_);
    }
    renderer_->setImageOutput(&capture_);
    renderer_->setServingPeer(true);
    // The plug-ins of the sequence see that this machine renders for a
    // peer (a plug-in with its own renderer takes its work from the peer).
    sd->renderNode = 1;
    sequenceActive_ = true;
    if (!renderer_->beginSequence(sd)) return fatal(s, P::kErrRenderFailed, "the render failed to begin");
  } else if (frameActive_) {
    endFrameAndSequence();
    if (!sequenceActive_) return fatal(s, P::kErrRenderFailed, "the render failed");
  }
  int frame = job.frame;
  LumoFrameData *fd = nullptr;
  if (!call(s, P::kErrRenderFailed, "getFrameData", [&] { fd = callbacks_->getFrameData(&frame, 0); })) return;
  if (!fd) return fatal(s, P::kErrRenderFailed, "the node has no frame data");
  fd_ = fd;
  frame_ = frame;
  prepassMap_.clear();
  ++prepassSerial_;
  renderer_->setHostFrameCaches({});
  savedRegion_[0] = fd->regionLeft;
  savedRegion_[1] = fd->regionTop;
  savedRegion_[2] = fd->regionWidth;
  savedRegion_[3] = fd->regionHeight;
  frameActive_ = true;
  if (!renderer_->beginFrame(fd)) return fatal(s, P::kErrRenderFailed, "the frame failed to begin");
  firstRegion_ = true;

  frameImageSize(sd_, *fd, imageWidth_, imageHeight_);

  std::vector<uint8_t> payload;
  P::Writer out(payload);
  channelSizes_.clear();
  std::vector<int32_t> aliases, types;
  auto *table = static_cast<SequenceDataOutputChannels *>(sd_->getInterface(EXT_SDATA_OUTPUT_CHANNELS));
  const int count = table ? table->getCount() : 0;
  if (count < 0 || uint32_t(count) > P::kMaxChannels)
    return fatal(s, P::kErrRenderFailed, "the render has more render channels than the protocol carries");
  for (int i = 0; i < count; ++i) {
    RegionChannelCallback *ch = table->getChannel(i);
    int alias = 0, type = 0;
    if (!ch) return fatal(s, P::kErrRenderFailed, "the output-channel table holds an empty entry");
    if (!call(s, P::kErrRenderFailed, "render channel", [&] {
          alias = ch->getAlias();
          type = ch->getDataType();
        }))
      return;
    const int size = getChannelElementSize(type);
    if (size <= 0 || uint32_t(size) > P::kMaxChannelElement)
      return fatal(s, P::kErrRenderFailed, "a render channel of unknown data type " + std::to_string(type));
    aliases.push_back(alias);
    types.push_back(type);
    channelSizes_.push_back(uint32_t(size));
  }
  out.i32(frame);
  out.i32(imageWidth_);
  out.i32(imageHeight_);
  out.u32(uint32_t(count));
  for (size_t i = 0; i < channelSizes_.size(); ++i) {
    out.i32(aliases[i]);
    out.i32(types[i]);
    out.u32(channelSizes_[i]);
  }
  asio::post(io_, [s, payload] { s->send(P::message(P::kFrameReady, payload)); });
}

// The GI caches the client computed for the frame: the frame's first
// region renders with them in place of the engines' prepasses.
void Server::frameCaches(Job &job) {
  int32_t frame = 0;
  std::vector<P::FrameCache> caches;
  const std::string error = P::decodeFrameCaches(job.data.data(), job.data.size(), frame, caches);
  if (!error.empty()) return fatal(job.session, P::kErrProtocol, "malformed frame caches: " + error);
  // Caches of another frame than the one begun (the client went on) are
  // not this frame's.
  if (!frameActive_ || frame != frame_ || !firstRegion_) return;
  std::vector<std::pair<int, std::vector<uint8_t>>> taken;
  for (P::FrameCache &c : caches) taken.emplace_back(int(c.kind), std::move(c.bytes));
  renderer_->setHostFrameCaches(std::move(taken));
}

void Server::region(Job &job) {
  auto s = job.session;
  const RegionRequest &q = job.region;
  auto done = [this, s] { asio::post(io_, [s] { s->regionFinished(); }); };
  if (!frameActive_) {
    done();
    return;
  }
  const int64_t x1 = int64_t(q.x) + q.w, y1 = int64_t(q.y) + q.h;
  if (q.x < 0 || q.y < 0 || q.w <= 0 || q.h <= 0 || x1 > imageWidth_ || y1 > imageHeight_) {
    done();
    return fatal(s, P::kErrRegionRefused,
                 "region outside the image (" + std::to_string(q.x) + ", " + std::to_string(q.y) + ", " +
                     std::to_string(q.w) + " x " + std::to_string(q.h) + " in " + std::to_string(imageWidth_) +
                     " x " + std::to_string(imageHeight_) + ")");
  }
  uint64_t perPixel = P::kPixelBytes;
  for (uint32_t size : channelSizes_) perPixel += size;
  const uint64_t bytes = 24 + uint64_t(q.w) * uint64_t(q.h) * perPixel;
  if (bytes > 24 + P::kMaxResultBytes) {
    done();
    return fatal(s, P::kErrRegionRefused, "region too large for one result");
  }
  capture_.setup(q.x, q.y, q.w, q.h, channelSizes_);
  fd_->regionLeft = q.x;
  fd_->regionTop = q.y;
  fd_->regionWidth = q.w;
  fd_->regionHeight = q.h;
  // The region is cut into one band of rows per render thread (the scene's
  // own bucket order would make it one bucket for one thread); pixels do not
  // depend on the buckets. The first region of a frame runs the frame's
  // prepasses.
  RegsGen *const order = sd_->regionGenerator;
  const LumoParams::RegionsGenerator words = sd_->params.regions;
  const int threads = std::max(1, renderer_->getNumThreads());
  sd_->regionGenerator = nullptr;
  sd_->params.regions.xc = q.w;
  sd_->params.regions.yc = std::max(1, (q.h + threads - 1) / threads);
  sd_->params.regions.xymeans = 0;
  sd_->params.regions.reverse = 0;
  const int ok = firstRegion_ ? renderer_->renderImage() : renderer_->renderFrameImage();
  sd_->regionGenerator = order;
  sd_->params.regions = words;
  if (ok) firstRegion_ = false;
  bool aborted = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted = job.generation != generation_;
  }
  if (!ok || renderer_->hasFailed()) {
    done();
    if (aborted || s->dead) return;
    return fatal(s, P::kErrRenderFailed, "the region could not be rendered");
  }
  if (aborted) {
    done();
    return;
  }
  std::vector<uint8_t> msg(P::kHeaderSize);
  msg.reserve(P::kHeaderSize + size_t(bytes));
  P::encodeHeader(msg.data(), P::kRegionResult, bytes);
  P::Writer out(msg);
  out.u32(q.id);
  out.i32(q.x);
  out.i32(q.y);
  out.i32(q.w);
  out.i32(q.h);
  out.u32(uint32_t(channelSizes_.size()));
  for (float v : capture_.pixels) out.f32(v);
  for (const auto &c : capture_.channels) out.bytes(c.data(), c.size());
  asio::post(io_, [s, m = std::move(msg)]() mutable {
    s->regionFinished();
    s->send(std::move(m));
  });
}

// Rows of a pass of the client's prepass: the frame's prepasses run with
// the request's rows as their work (the engine computes them against the
// client's map of the passes before) and no image; the rows' samples go
// back in one result.
void Server::prepassRows(Job &job) {
  auto s = job.session;
  auto done = [this, s] { asio::post(io_, [s] { s->regionFinished(); }); };
  P::PrepassRequest q;
  const std::string error = P::decodePrepassRequest(job.data.data(), job.data.size(), q);
  if (!error.empty() || !frameActive_ || q.frame != frame_ || !firstRegion_) {
    done();
    if (!frameActive_) return;
    return fatal(s, P::kErrProtocol, "a prepass request for frame " + std::to_string(q.frame) +
                                         (firstRegion_ ? "" : " after its image began"));
  }
  if (q.hasMap) {
    prepassMap_.assign(q.map, q.map + q.mapBytes);
    ++prepassSerial_;
  }
  LumoPluginRenderer::PrepassWork work;
  work.kind = q.kind;
  work.rate = q.rate;
  work.y0 = q.y0;
  work.y1 = q.y1;
  work.map = &prepassMap_;
  work.mapSerial = prepassSerial_;
  renderer_->setPrepassWork(&work);
  const int ok = renderer_->renderImage();
  renderer_->setPrepassWork(nullptr);
  bool aborted = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted = job.generation != generation_;
  }
  if (!ok || !work.done || work.rows.size() != size_t(q.y1 - q.y0)) {
    done();
    if (aborted || s->dead) return;
    return fatal(s, P::kErrRenderFailed, "the prepass rows could not be computed");
  }
  if (aborted) {
    done();
    return;
  }
  asio::post(io_, [s, m = P::prepassResultMessage(q.id, q.y0, work.rows)]() mutable {
    s->regionFinished();
    s->send(std::move(m));
  });
}

// The client's tasks of the frame: the node renders the frame's image, its
// render threads asking through the session, until Abort (or the end of the
// session) stops the render.
void Server::tasks(Job &job) {
  auto s = job.session;
  if (!frameActive_) return;
  {
    std::lock_guard<std::mutex> lock(taskMutex_);
    taskSession_ = s;
    taskOpen_ = !s->dead;
    threadBlocks_.clear();
    taskAnswers_.clear();
  }
  renderer_->setTaskRemote(this);
  const int ok = renderer_->renderImage();
  renderer_->setTaskRemote(nullptr);
  {
    std::lock_guard<std::mutex> lock(taskMutex_);
    taskOpen_ = false;
    taskSession_.reset();
    threadBlocks_.clear();
    taskAnswers_.clear();
  }
  firstRegion_ = false;
  bool aborted = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted = job.generation != generation_;
  }
  if (!ok && renderer_->hasFailed() && !aborted && !s->dead)
    fatal(s, P::kErrRenderFailed, "the tasks of the frame could not be rendered");
}

void Server::closeTasks(const std::shared_ptr<Session> &s) {
  std::lock_guard<std::mutex> lock(taskMutex_);
  if (taskSession_ != s) return;
  taskOpen_ = false;
  taskWake_.notify_all();
}

bool Server::taskBlockArrived(const P::TaskBlock &b) {
  std::lock_guard<std::mutex> lock(taskMutex_);
  auto it = taskAnswers_.find(b.request);
  if (it == taskAnswers_.end() || it->second.done) return false;
  it->second.done = true;
  it->second.status = b.status;
  it->second.block = b.block;
  if (b.size) it->second.bytes.assign(b.data, b.data + b.size);
  taskWake_.notify_all();
  return true;
}

int Server::getRenderData(int taskId, int32_t dataIndex, int32_t reserved, int32_t colorWord, void **block,
                          int64_t *size) {
  if (!block || !size) return DRTask::kFailed;
  *block = nullptr;
  *size = 0;
  std::unique_lock<std::mutex> lock(taskMutex_);
  if (!taskOpen_ || !taskSession_) return DRTask::kFailed;
  if (taskAnswers_.size() >= P::kMaxPendingTaskRequests) return DRTask::kNoDataYet;
  P::TaskRequest q;
  q.request = nextTaskRequest_++;
  if (q.request == 0) q.request = nextTaskRequest_++;
  q.taskId = taskId;
  q.dataIndex = dataIndex;
  q.reserved = reserved;
  q.colorWord = colorWord;
  // A block this thread got and sent no results for (one that carried
  // scene changes, or one the thread dropped) is given back with the ask.
  const std::thread::id me = std::this_thread::get_id();
  auto held = threadBlocks_.find(me);
  if (held != threadBlocks_.end()) {
    q.finished = held->second;
    threadBlocks_.erase(held);
  }
  taskAnswers_[q.request] = TaskAnswer();
  asio::post(io_, [s = taskSession_, m = P::taskRequestMessage(q)]() mutable { s->send(std::move(m)); });
  const auto deadline = std::chrono::steady_clock::now() + settings_.timeout;
  taskWake_.wait_until(lock, deadline, [&] { return !taskOpen_ || taskAnswers_[q.request].done; });
  TaskAnswer a = std::move(taskAnswers_[q.request]);
  taskAnswers_.erase(q.request);
  if (!a.done) return DRTask::kFailed;  // the session ended, or the client did not answer in time
  if (a.status != DRTask::kDone) return a.status;
  void *copy = std::malloc(std::max<size_t>(1, a.bytes.size()));
  if (!copy) return DRTask::kFailed;
  if (!a.bytes.empty()) std::memcpy(copy, a.bytes.data(), a.bytes.size());
  *block = copy;
  *size = int64_t(a.bytes.size());
  threadBlocks_[me] = a.block;
  return DRTask::kDone;
}

int Server::setRenderData(int taskId, int64_t count, int32_t batchIndex, const void *data, int64_t size) {
  std::lock_guard<std::mutex> lock(taskMutex_);
  if (!taskOpen_ || !taskSession_) return DRTask::kResultsDropped;
  if (count < 0 || count > int64_t(P::kMaxTaskResults) || size < count * int64_t(P::kTaskResultSize) ||
      (count > 0 && !data))
    return DRTask::kFailed;
  // The results belong to the block this thread holds.
  auto held = threadBlocks_.find(std::this_thread::get_id());
  if (held == threadBlocks_.end()) return DRTask::kResultsDropped;
  const uint32_t id = held->second;
  threadBlocks_.erase(held);
  asio::post(io_, [s = taskSession_, m = P::taskResultMessage(id, taskId, batchIndex, uint32_t(count), data)]() mutable {
    s->send(std::move(m));
  });
  return DRTask::kDone;
}

void Server::endFrameAndSequence() {
  if (frameActive_) {
    if (fd_) {
      fd_->regionLeft = savedRegion_[0];
      fd_->regionTop = savedRegion_[1];
      fd_->regionWidth = savedRegion_[2];
      fd_->regionHeight = savedRegion_[3];
    }
    frameActive_ = false;
    renderer_->setHostFrameCaches({});
    if (!renderer_->endFrame()) {
      renderer_->endSequence();
      sequenceActive_ = false;
    }
  }
}

void Server::endSession(const std::shared_ptr<Session> &s, bool reply) {
  // Ended here: its socket's close later does not abort anything.
  s->dead = true;
  if (workerSession_ != s) {
    // A session that never sent a scene: nothing of the host to end.
    if (reply) asio::post(io_, [s] { s->sendEndAndClose(); });
    asio::post(io_, [this, s] { sessionFinished(s); });
    return;
  }
  endFrameAndSequence();
  if (sequenceActive_) {
    renderer_->endSequence();
    sequenceActive_ = false;
  }
  renderer_->setImageOutput(nullptr);
  renderer_->setProgressCallback(nullptr);
  renderer_->setServingPeer(false);
  if (sd_) sd_->renderNode = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    abortTarget_ = nullptr;
  }
  delete hash_;
  hash_ = nullptr;
  try {
    if (stream_) callbacks_->deleteSceneStream(stream_, 0, 0);
    stream_ = nullptr;
    if (sceneSet_) callbacks_->doneScene();
    callbacks_->statusHook();
  } catch (...) {
    char text[512];
    describeCurrentException(text, int(sizeof text));
    warn(std::string("ending the session failed: ") + text);
  }
  stream_ = nullptr;
  sceneSet_ = false;
  sd_ = nullptr;
  fd_ = nullptr;
  workerSession_.reset();
  if (reply) asio::post(io_, [s] { s->sendEndAndClose(); });
  asio::post(io_, [this, s] { sessionFinished(s); });
}

// ---------------------------------------------------------------- API

std::mutex serverMutex;
std::unique_ptr<Server> server;

}  // namespace

ErrorCode initServer(LumoRenderer *renderer, LumoDistributedRenderer *callbacks, int port, ProgressCallback *log) {
  std::lock_guard<std::mutex> lock(serverMutex);
  if (server) return ErrorCode::make("lumo", "the distributed-rendering server runs already");
  auto *pluginRenderer = dynamic_cast<LumoPluginRenderer *>(renderer);
  if (!pluginRenderer || !callbacks)
    return ErrorCode::make("lumo", "the distributed-rendering server needs a plug-in renderer and its callbacks");
  auto s = std::make_unique<Server>(pluginRenderer, callbacks, log);
  std::string error;
  try {
    error = s->start(port);
  } catch (const std::exception &e) {
    error = e.what();
  }
  if (!error.empty()) {
    if (log) log->logError("Distributed rendering: %s\n", error.c_str());
    return ErrorCode::make("lumo", error.c_str());
  }
  server = std::move(s);
  return ErrorCode();
}

ErrorCode doneServer() {
  std::unique_ptr<Server> s;
  {
    std::lock_guard<std::mutex> lock(serverMutex);
    s = std::move(server);
  }
  if (s) s->stop();
  return ErrorCode();
}

int getServerPort() {
  std::lock_guard<std::mutex> lock(serverMutex);
  return server ? server->port() : 0;
}

}  // namespace LmUtils
