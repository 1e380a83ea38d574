// The client of distributed rendering: the registered host client, the
// sessions with the render nodes of a sequence (connection, hello and key
// proof, scene, frames, buckets) and the bucket queue shared with the render
// threads. The wire format and the key proof are lumo/drprotocol.h's.
#include "drclient.h"

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "lumo/distributed.h"
#include "lumo/drprotocol.h"
#include "lumo/drtask.h"
#include "lumo/progress.h"
#include "lumo/renderer.h"
#include "lumo/sequencedata.h"
#include "sdk/pstream.h"

namespace LmUtils {

namespace {

using asio::ip::tcp;
namespace P = DRProtocol;

struct ClientSettings {
  uint16_t port = 0;
  bool hasKey = false;
  uint8_t key[P::kKeySize] = {};
  std::chrono::milliseconds timeout{30000};
  ~ClientSettings() { std::memset(key, 0, sizeof key); }
};

// The registered client (initClient / doneClient). The lock is held while
// the core calls the client, so doneClient waits for such a call to end.
struct Registration {
  std::mutex mutex;
  LumoRenderer *renderer = nullptr;
  LumoDistributedRenderer *client = nullptr;
  ProgressCallback *progress = nullptr;
  std::shared_ptr<const ClientSettings> settings;
};

Registration &registration() {
  static Registration r;
  return r;
}

// Marks what a node holds as cancelled (its results are ignored when they
// come) and forgets it; true when it held anything. Under m.
template <typename Held>
bool cancelHeld(std::map<uint32_t, Held> &held, std::set<uint32_t> &cancelled) {
  for (auto &h : held) cancelled.insert(h.first);
  const bool any = !held.empty();
  held.clear();
  return any;
}

// Most buckets one node holds at once (the node queues at most 1024).
constexpr uint32_t kMaxHeldPerNode = 256;
// Prepass bands one node holds at once (it computes one with all its
// threads; the second waits, so that the node never waits for the network).
constexpr size_t kPrepassHeldPerNode = 2;

}  // namespace

// ---------------------------------------------------------------- sessions

struct DRClientRender::Impl {
  class Link;

  Impl(LumoPluginRenderer *r, LumoSequenceData *s, ProgressCallback *p, std::shared_ptr<const ClientSettings> st)
      : renderer(r), sd(s), progress(p), settings(std::move(st)), guard(io.get_executor()) {}

  // ---- control thread
  void startNetwork() {
    thread = std::thread([this] { io.run(); });
  }
  int count(int state);
  bool connectAll();
  void closeAll(const char *why);
  void stopNetwork();
  void report();
  void sendAbort();

  // ---- network thread: the scene, opened when the first node proved
  // itself and read for each node at its own pace; given back once no node
  // can still need it.
  bool openScene();
  bool readScene(int64_t offset, std::vector<uint8_t> &chunk);
  void releaseScene(bool force);
  // A node closed: once every node is gone without any having taken the
  // scene, the render is local (said once, after the nodes' reasons).
  void linkClosed();
  void warn(const std::string &text) {
    if (progress) progress->logWarning("Distributed rendering: %s\n", text.c_str());
  }

  // ---- under m
  bool takeBucket(int thread, RegsGenRegion &region) {
    if (!returned.empty()) {
      region = returned.front();
      returned.pop_front();
    } else if (generatorDone || !setup.nextRegion || !setup.nextRegion(region)) {
      generatorDone = true;
      return false;
    }
    if (setup.announce) setup.announce(thread, region);
    return true;
  }

  LumoPluginRenderer *renderer;
  LumoSequenceData *sd;
  ProgressCallback *progress;
  std::shared_ptr<const ClientSettings> settings;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  std::thread thread;
  std::vector<std::shared_ptr<Link>> links;
  // Network thread: the client that gives the scene, its stream.
  LumoDistributedRenderer *client = nullptr;
  PStream *scene = nullptr;
  int64_t sceneSize = 0;
  bool sceneBroken = false, summarySaid = false;

  std::mutex m;
  std::condition_variable cv;
  // Under m: the frame the nodes are to render (nodes that become ready
  // join it), whether some node took the scene, and the image's queue.
  bool frameOpen = false;
  int currentFrame = 0;
  bool anyWelcomed = false, anyReady = false;
  bool imageActive = false;
  DRImageSetup setup;
  uint64_t perPixel = P::kPixelBytes;
  bool generatorDone = false;
  std::deque<RegsGenRegion> returned;
  std::deque<DRNodeResult> results;
  int heldTotal = 0;
  uint32_t nextId = 1;
  bool ended = false;
  // Under m: the frame's tasks run on the nodes, and the task blocks that
  // lost nodes held, for the next requester at the same data index.
  bool tasksActive = false;
  std::deque<P::HeldTaskBlocks::Block> returnedTasks;
  // Under m: the frame's GI caches computed here, as the message the nodes
  // get before their first bucket of the frame (null: none); a new frame
  // is a new generation.
  std::vector<P::FrameCache> caches;
  std::shared_ptr<const std::vector<uint8_t>> cacheMessage;
  uint64_t cacheGeneration = 1;
  // Under m: the prepass pass shared with the nodes: its bands (the next
  // one, those lost nodes gave back), the map the nodes test against (a
  // new pass is a new generation) and the rows the nodes computed.
  struct Prepass {
    bool active = false;
    int kind = 0, rate = 0, width = 0, height = 0, rows = 0, band = 1, next = 0, held = 0;
    std::deque<std::pair<int, int>> returned;
    std::shared_ptr<const std::vector<uint8_t>> map;
    uint64_t generation = 0;
    std::vector<std::vector<uint8_t>> results;
    std::vector<char> fromNode;
  } prepass;
  bool takePrepassBand(int &y0, int &y1) {
    if (!prepass.returned.empty()) {
      y0 = prepass.returned.front().first;
      y1 = prepass.returned.front().second;
      prepass.returned.pop_front();
      return true;
    }
    if (prepass.next >= prepass.rows) return false;
    y0 = prepass.next;
    y1 = std::min(prepass.rows, y0 + prepass.band);
    prepass.next = y1;
    return true;
  }
};

// One render node. Its socket and timers are the network thread's; the
// fields marked "under m" are shared with the control and render threads.
class DRClientRender::Impl::Link : public std::enable_shared_from_this<Link> {
 public:
  enum State { kConnecting, kHello, kProof, kWelcomed, kSending, kLoading, kReady, kFrameWait, kFrameReady, kClosed };

  Link(Impl &owner, int index, const tcp::endpoint &endpoint)
      : index(index), owner_(owner), endpoint_(endpoint), socket_(owner.io), connectTimer_(owner.io),
        idle_(owner.io), quiet_(owner.io), beat_(owner.io) {
    name = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
  }

  // ---- network thread
  void start() {
    auto self = shared_from_this();
    connectTimer_.expires_after(owner_.settings->timeout);
    connectTimer_.async_wait([self](const std::error_code &ec) {
      if (!ec && self->stateIs(kConnecting)) self->fail("cannot be reached: the connection timed out");
    });
    socket_.async_connect(endpoint_, [self](const std::error_code &ec) {
      self->connectTimer_.cancel();
      if (self->closed_) return;
      if (ec) return self->fail("cannot be reached: " + ec.message());
      std::error_code ignored;
      self->socket_.set_option(tcp::no_delay(true), ignored);
      P::randomBytes(self->clientNonce_, P::kNonceSize);
      self->setState(kHello);
      self->send(P::message(P::kHello, std::vector<uint8_t>(self->clientNonce_, self->clientNonce_ + P::kNonceSize)));
      self->armIdle();
      self->armBeat();
      self->readHeader();
    });
  }
  void send(std::vector<uint8_t> bytes) { send(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))); }
  // `done` runs once the bytes are written or dropped.
  void send(std::shared_ptr<const std::vector<uint8_t>> bytes, std::function<void()> done = {}) {
    if (closed_ || closeAfterWrite_) {
      if (done) done();
      return;
    }
    out_.push_back(Out{std::move(bytes), std::move(done)});
    if (!writing_) writeNext();
  }
  // Drops the node: its buckets go back to the queue; a warning names it,
  // the host table marks it failed and the renderer hears of it.
  void fail(const std::string &why) {
    if (closed_) return;
    // Said before the close: the control thread's summary ("rendering
    // locally") follows the reason.
    owner_.warn("render node " + name + " dropped: " + why);
    {
      std::lock_guard<std::mutex> lock(owner_.m);
      dropReason = why;
    }
    close();
    if (owner_.sd && owner_.sd->hostTable && index < owner_.sd->hostTable->size())
      (*owner_.sd->hostTable)[index].failed = 1;
    owner_.renderer->guarded(0, "hostFailed of the renderer", [&] { owner_.renderer->hostFailed(index); });
  }
  // Closes without a warning; held buckets go back to the queue.
  void close() {
    if (closed_) return;
    closed_ = true;
    std::error_code ignored;
    connectTimer_.cancel();
    idle_.cancel();
    quiet_.cancel();
    beat_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    std::deque<Out> dropped;
    dropped.swap(out_);
    for (Out &o : dropped)
      if (o.done) o.done();
    {
      std::lock_guard<std::mutex> lock(owner_.m);
      state = kClosed;
      for (auto &h : held) owner_.returned.push_back(h.second);
      owner_.heldTotal -= int(held.size());
      held.clear();
      for (auto &h : heldPrepass) owner_.prepass.returned.push_back(h.second);
      owner_.prepass.held -= int(heldPrepass.size());
      heldPrepass.clear();
      for (auto &b : heldTasks.takeAll())
        if (owner_.tasksActive) owner_.returnedTasks.push_back(std::move(b));
      cancelledTasks.clear();
      owner_.cv.notify_all();
    }
    owner_.linkClosed();
  }
  // Sends End and closes once it is written.
  void end() {
    if (closed_) return;
    if (!stateIs(kConnecting) && !stateIs(kHello) && !stateIs(kProof)) {
      send(P::message(P::kEnd, {}));
      closeAfterWrite_ = true;
      if (!writing_) close();
    } else {
      close();
    }
  }
  // Asks for the buckets the node has room for (network thread).
  void fill() {
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> requests;
    {
      std::lock_guard<std::mutex> lock(owner_.m);
      requests = takeBuckets();
    }
    for (auto &r : requests) send(std::move(r));
  }
  using Messages = std::vector<std::shared_ptr<const std::vector<uint8_t>>>;
  // Takes the buckets the node has room for from the queue (under m): the
  // messages to send, the frame's GI caches before the node's first bucket
  // of the frame.
  Messages takeBuckets() {
    Messages requests;
    {
      if (!owner_.imageActive || state != kFrameReady || !frameMatches) return requests;
      while (held.size() < capacity) {
        RegsGenRegion region{};
        if (!owner_.takeBucket(owner_.setup.numThreads + index, region)) break;
        const uint32_t id = owner_.nextId++;
        held[id] = region;
        ++owner_.heldTotal;
        maxArea = std::max<uint64_t>(maxArea, uint64_t(region.x1 - region.x0) * uint64_t(region.y1 - region.y0));
        if (requests.empty() && cachesSent != owner_.cacheGeneration && owner_.cacheMessage) {
          requests.push_back(owner_.cacheMessage);
          cachesSent = owner_.cacheGeneration;
          cachesTaken = true;
        }
        requests.push_back(std::make_shared<const std::vector<uint8_t>>(
            P::regionRequestMessage(id, region.x0, region.y0, region.x1 - region.x0, region.y1 - region.y0)));
      }
    }
    return requests;
  }
  // Takes the prepass bands the node has room for (under m): the frame's
  // GI caches so far before the node's first band, the pass's map with its
  // first band of the pass.
  Messages takePrepassBands() {
    Messages requests;
    Prepass &p = owner_.prepass;
    if (!p.active || state != kFrameReady || frameWidth != p.width || frameHeight != p.height) return requests;
    while (heldPrepass.size() < kPrepassHeldPerNode) {
      int y0 = 0, y1 = 0;
      if (!owner_.takePrepassBand(y0, y1)) break;
      const uint32_t id = owner_.nextId++;
      heldPrepass[id] = {y0, y1};
      ++p.held;
      if (cachesSent != owner_.cacheGeneration && owner_.cacheMessage) {
        requests.push_back(owner_.cacheMessage);
        cachesSent = owner_.cacheGeneration;
        cachesTaken = true;
      }
      const bool withMap = prepassMapSent != p.generation;
      prepassMapSent = p.generation;
      requests.push_back(std::make_shared<const std::vector<uint8_t>>(P::prepassRequestMessage(
          id, owner_.currentFrame, p.kind, p.rate, y0, y1, withMap ? p.map.get() : nullptr)));
    }
    return requests;
  }
  void fillPrepass() {
    Messages requests;
    {
      std::lock_guard<std::mutex> lock(owner_.m);
      requests = takePrepassBands();
    }
    for (auto &r : requests) send(std::move(r));
  }
  void prepassResult();
  // The scene for this node, one chunk in flight (network thread): the
  // next chunk is read when the last one is written.
  void startScene() {
    if (!owner_.openScene()) return close();
    setState(kSending);
    std::vector<uint8_t> begin;
    P::Writer(begin).u64(uint64_t(owner_.sceneSize));
    send(P::message(P::kSceneBegin, begin));
    sendSceneNext();
  }
  void sendSceneNext() {
    if (closed_) return;
    if (sceneSent < owner_.sceneSize) {
      std::vector<uint8_t> chunk;
      if (!owner_.readScene(sceneSent, chunk)) return close();
      sceneHash_.update(chunk.data(), chunk.size());
      sceneSent += int64_t(chunk.size());
      auto self = shared_from_this();
      send(std::make_shared<const std::vector<uint8_t>>(P::message(P::kSceneChunk, chunk)),
           [self] { self->sendSceneNext(); });
      return;
    }
    std::vector<uint8_t> digest(P::kHashSize);
    sceneHash_.final(digest.data());
    send(P::message(P::kSceneEnd, digest));
    setState(kLoading);
    owner_.releaseScene(false);
  }
  // The node took the scene: it starts the frame the render is in (under m:
  // the FrameStart to send, empty when there is none).
  std::vector<uint8_t> askFrame() {
    if (!owner_.frameOpen) {
      state = kReady;
      return {};
    }
    state = kFrameWait;
    frameAsked = owner_.currentFrame;
    frameMatches = false;
    std::vector<uint8_t> payload;
    P::Writer(payload).i32(frameAsked);
    return P::message(P::kFrameStart, payload);
  }
  // Whether the node's frame is the image's (under m, during an image).
  bool matchesImage() const {
    const DRImageSetup &setup = owner_.setup;
    bool same = frameWidth == setup.width && frameHeight == setup.height &&
                frameChannels.size() == setup.sizes.size() * 3;
    for (size_t i = 0; same && i < setup.sizes.size(); ++i)
      same = frameChannels[i * 3] == setup.aliases[i] && frameChannels[i * 3 + 1] == setup.types[i] &&
             frameChannels[i * 3 + 2] == int32_t(setup.sizes[i]);
    return same;
  }
  State currentState() {
    std::lock_guard<std::mutex> lock(owner_.m);
    return state;
  }
  bool stateIs(State s) {
    std::lock_guard<std::mutex> lock(owner_.m);
    return state == s;
  }
  void setState(State s) {
    std::lock_guard<std::mutex> lock(owner_.m);
    state = s;
    owner_.cv.notify_all();
  }

  const int index;
  std::string name;
  // Under owner.m:
  State state = kConnecting;
  uint32_t capacity = 1;
  std::map<uint32_t, RegsGenRegion> held;
  std::set<uint32_t> cancelled;  // buckets of an aborted image
  int frameAsked = 0;
  int frameWidth = 0, frameHeight = 0;
  std::vector<int32_t> frameChannels;  // alias, type, size per channel
  bool frameMatches = false;
  uint64_t maxArea = 0;
  P::HeldTaskBlocks heldTasks;       // task blocks the node holds
  std::set<uint32_t> cancelledTasks;  // task blocks held when the tasks ended
  uint64_t taskResults = 0;           // task results taken
  uint64_t bucketsDone = 0;           // results taken over the sequence
  std::map<uint32_t, std::pair<int, int>> heldPrepass;  // prepass bands the node computes
  std::set<uint32_t> cancelledPrepass;                   // bands of a pass that ended
  uint64_t prepassMapSent = 0;        // the prepass map's generation the node has
  uint64_t prepassBands = 0;          // prepass bands taken over the sequence
  uint64_t cachesSent = 0;            // the frame caches' generation the node has
  bool cachesTaken = false;           // the node was sent GI caches in the sequence
  std::string dropReason;             // why it was dropped, when it was

  // The node's id in the task exchange (0 is this machine).
  uint64_t nodeId() const { return uint64_t(index) + 1; }

 private:
  struct Out {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    std::function<void()> done;
  };

  void armIdle() {
    idle_.expires_after(owner_.settings->timeout);
    auto self = shared_from_this();
    idle_.async_wait([self](const std::error_code &ec) {
      if (!ec && !self->closed_) self->fail("silent past the heartbeat timeout");
    });
    // A node beats every third of the timeout: silent for half of it, it
    // missed one, and the host says that it waits.
    const auto quiet = owner_.settings->timeout / 2;
    quiet_.expires_after(quiet);
    quiet_.async_wait([self, quiet](const std::error_code &ec) {
      if (ec || self->closed_) return;
      const auto ms = [](std::chrono::milliseconds t) {
        return std::to_string(t.count() / 1000) + "." + std::to_string(t.count() % 1000 / 100) + " s";
      };
      self->owner_.warn("waiting for render node " + self->name + ": silent for " + ms(quiet) +
                        "; it is dropped when silent for " + ms(self->owner_.settings->timeout));
    });
  }
  void armBeat() {
    beat_.expires_after(std::min<std::chrono::milliseconds>(owner_.settings->timeout / 3, std::chrono::seconds(2)));
    auto self = shared_from_this();
    beat_.async_wait([self](const std::error_code &ec) {
      if (ec || self->closed_) return;
      self->send(P::message(P::kHeartbeat, {}));
      // A node that holds a task block past the timeout has stalled: its
      // blocks go to the others.
      bool stalled = false;
      {
        std::lock_guard<std::mutex> lock(self->owner_.m);
        stalled = self->heldTasks.size() > 0 &&
                  std::chrono::steady_clock::now() - self->heldTasks.oldest() > self->owner_.settings->timeout;
      }
      if (stalled) return self->fail("held a task block past the heartbeat timeout");
      self->armBeat();
    });
  }
  void writeNext() {
    if (out_.empty() || closed_) {
      writing_ = false;
      if (closeAfterWrite_) close();
      return;
    }
    writing_ = true;
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(*out_.front().bytes), [self](const std::error_code &ec, size_t) {
      if (self->closed_) return;
      Out done = std::move(self->out_.front());
      self->out_.pop_front();
      if (done.done) done.done();
      if (ec) return self->fail("the connection broke: " + ec.message());
      self->writeNext();
    });
  }
  void readHeader() {
    auto self = shared_from_this();
    asio::async_read(socket_, asio::buffer(header_), [self](const std::error_code &ec, size_t) {
      if (self->closed_) return;
      if (ec) return self->fail(ec == asio::error::eof ? "the node closed the connection" : ec.message());
      const std::string error = P::decodeHeader(self->header_, P::kFromNode, self->h_);
      if (!error.empty()) return self->fail("sent a malformed message: " + error);
      if (self->h_.type == P::kRegionResult) {
        // No result is larger than the largest bucket asked of the node.
        uint64_t limit = 0;
        {
          std::lock_guard<std::mutex> lock(self->owner_.m);
          limit = 24 + self->maxArea * self->owner_.perPixel;
        }
        if (self->h_.length > limit) return self->fail("sent a result larger than any bucket it was given");
      }
      self->readBody();
    });
  }
  void readBody() {
    body_.resize(size_t(h_.length));
    auto self = shared_from_this();
    asio::async_read(socket_, asio::buffer(body_), [self](const std::error_code &ec, size_t) {
      if (self->closed_) return;
      if (ec) return self->fail("a message was cut short: " + ec.message());
      self->armIdle();
      self->handle();
      if (!self->closed_ && !self->closeAfterWrite_) self->readHeader();
    });
  }
  void handle();
  void result();
  void taskRequest();
  void taskResult();

  Impl &owner_;
  tcp::endpoint endpoint_;
  tcp::socket socket_;
  asio::steady_timer connectTimer_, idle_, quiet_, beat_;
  uint8_t header_[P::kHeaderSize] = {};
  P::Header h_;
  std::vector<uint8_t> body_;
  std::deque<Out> out_;
  bool writing_ = false, closeAfterWrite_ = false, closed_ = false;
  uint8_t clientNonce_[P::kNonceSize] = {}, nodeNonce_[P::kNonceSize] = {};
  int64_t sceneSent = 0;
  P::SceneHash sceneHash_;
};

void DRClientRender::Impl::Link::handle() {
  P::Reader r(body_.data(), body_.size());
  const uint16_t type = h_.type;
  State s;
  {
    std::lock_guard<std::mutex> lock(owner_.m);
    s = state;
  }
  auto unexpected = [&] { fail(std::string("sent an unexpected ") + P::typeName(type)); };
  switch (type) {
    case P::kHeartbeat: return;
    case P::kError: {
      const uint32_t code = r.u32();
      std::string text(reinterpret_cast<const char *>(body_.data()) + 4, body_.size() - 4);
      // Only printable characters of the peer's text reach the log.
      for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
      return fail("refused (" + std::to_string(code) + "): " + text);
    }
    case P::kEnd: return fail("the node ended the session");
    case P::kChallenge: {
      if (s != kHello) return unexpected();
      uint8_t nodeNonce[P::kNonceSize];
      r.bytes(nodeNonce, P::kNonceSize);
      const uint32_t threads = r.u32();
      const uint32_t flags = r.u32();
      const ClientSettings &st = *owner_.settings;
      if ((flags & P::kChallengeKeyRequired) && !st.hasKey)
        return fail("it asks for the key and LUMO_DR_KEYFILE is not set");
      if (st.hasKey && !(flags & P::kChallengeKeyRequired)) return fail("it does not prove the key");
      std::memcpy(nodeNonce_, nodeNonce, P::kNonceSize);
      std::vector<uint8_t> mac(P::kMacSize, 0);
      if (st.hasKey) P::keyProof(st.key, 'C', clientNonce_, nodeNonce_, mac.data());
      {
        std::lock_guard<std::mutex> lock(owner_.m);
        capacity = std::max(1u, std::min(threads, kMaxHeldPerNode));
        state = kProof;
      }
      send(P::message(P::kKeyProof, mac));
      return;
    }
    case P::kWelcome: {
      if (s != kProof) return unexpected();
      const ClientSettings &st = *owner_.settings;
      if (st.hasKey && !P::checkKeyProof(st.key, 'N', clientNonce_, nodeNonce_, body_.data()))
        return fail("it did not prove the key");
      {
        std::lock_guard<std::mutex> lock(owner_.m);
        owner_.anyWelcomed = true;
      }
      setState(kWelcomed);
      return startScene();
    }
    case P::kSceneReady: {
      if (s != kLoading) return unexpected();
      std::vector<uint8_t> start;
      {
        std::lock_guard<std::mutex> lock(owner_.m);
        owner_.anyReady = true;
        start = askFrame();
        owner_.cv.notify_all();
      }
      if (!start.empty()) send(std::move(start));
      return;
    }
    case P::kFrameReady: {
      if (s != kFrameWait) return unexpected();
      const int frame = r.i32();
      const int w = r.i32(), h = r.i32();
      const uint32_t n = r.u32();
      std::vector<int32_t> channels;
      for (uint32_t i = 0; i < n && r.ok(); ++i) {
        channels.push_back(r.i32());
        channels.push_back(r.i32());
        channels.push_back(r.i32());
      }
      if (!r.atEnd()) return fail("sent a malformed FrameReady");
      std::unique_lock<std::mutex> lock(owner_.m);
      if (frame != frameAsked) {
        const int asked = frameAsked;
        lock.unlock();
        return fail("answered frame " + std::to_string(frame) + " for frame " + std::to_string(asked));
      }
      // Results of an aborted image come before this answer; none after.
      cancelled.clear();
      cancelledTasks.clear();
      cancelledPrepass.clear();
      maxArea = 0;
      if (frameAsked != owner_.currentFrame) {
        // The render went on to another frame meanwhile: that one.
        std::vector<uint8_t> again = askFrame();
        lock.unlock();
        if (!again.empty()) send(std::move(again));
        return;
      }
      frameWidth = w;
      frameHeight = h;
      frameChannels = std::move(channels);
      frameMatches = false;
      state = kFrameReady;
      owner_.cv.notify_all();
      // A node that becomes ready during the image joins it (or the
      // prepass pass running).
      const bool tasks = owner_.tasksActive;
      if (!owner_.imageActive) {
        Messages bands = takePrepassBands();
        lock.unlock();
        if (tasks) send(P::message(P::kTaskStart, {}));
        for (auto &q : bands) send(std::move(q));
        return;
      }
      frameMatches = matchesImage();
      if (!frameMatches) {
        lock.unlock();
        return fail("its frame has another image size or channel table than the render");
      }
      Messages requests = takeBuckets();
      lock.unlock();
      if (tasks) send(P::message(P::kTaskStart, {}));
      for (auto &q : requests) send(std::move(q));
      return;
    }
    case P::kRegionResult:
      // Results of an aborted image may still come while the next frame
      // starts; result() accepts only those and the buckets held.
      if (s != kFrameReady && s != kFrameWait) return unexpected();
      return result();
    case P::kPrepassResult:
      if (s != kFrameReady && s != kFrameWait) return unexpected();
      return prepassResult();
    case P::kTaskRequest:
      if (s != kFrameReady && s != kFrameWait) return unexpected();
      return taskRequest();
    case P::kTaskResult:
      if (s != kFrameReady && s != kFrameWait) return unexpected();
      return taskResult();
    default: return unexpected();
  }
}

// A node's render thread asks a task for a block: the task answers as for a
// local thread, with the node's id; a block given is held by the node until
// its result (or the node's next request that says it is done with it).
void DRClientRender::Impl::Link::taskRequest() {
  P::TaskRequest q;
  if (!P::decodeTaskRequest(body_.data(), body_.size(), q)) return fail("sent a malformed TaskRequest");
  bool active = false, known = true, again = false;
  P::HeldTaskBlocks::Block returned;
  {
    std::lock_guard<std::mutex> lock(owner_.m);
    if (q.finished != 0) known = heldTasks.release(q.finished) || cancelledTasks.erase(q.finished) > 0;
    active = owner_.tasksActive;
    for (auto it = owner_.returnedTasks.begin(); active && it != owner_.returnedTasks.end(); ++it) {
      if (it->taskId != q.taskId || it->dataIndex != q.dataIndex) continue;
      returned = std::move(*it);
      owner_.returnedTasks.erase(it);
      again = true;
      break;
    }
  }
  if (!known) return fail("named a task block it does not hold");
  if (!active) return send(P::taskBlockMessage(q.request, DRTask::kNoDataYet, 0, nullptr, 0));
  if (again) {
    uint32_t id = 0;
    {
      std::lock_guard<std::mutex> lock(owner_.m);
      id = heldTasks.add(returned.taskId, returned.dataIndex, returned.bytes.data(), returned.bytes.size(),
                         std::chrono::steady_clock::now());
    }
    return send(P::taskBlockMessage(q.request, DRTask::kDone, id, returned.bytes.data(), returned.bytes.size()));
  }
  void *block = nullptr;
  int64_t size = 0;
  int status = DRTask::kFailed;
  owner_.renderer->guarded(0, "the task exchange", [&] {
    status = owner_.renderer->getRenderData(nodeId(), q.taskId, q.dataIndex, q.reserved, q.colorWord, &block, &size);
  });
  if (status == DRTask::kDone && uint64_t(size) > P::kMaxTaskBlockBytes) {
    owner_.warn("a task block of " + std::to_string(size) + " bytes cannot be sent to render node " + name);
    std::free(block);
    block = nullptr;
    status = DRTask::kFailed;
  }
  if (status != DRTask::kDone) {
    std::free(block);
    return send(P::taskBlockMessage(q.request, status, 0, nullptr, 0));
  }
  uint32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(owner_.m);
    id = heldTasks.add(q.taskId, q.dataIndex, block, size_t(size), std::chrono::steady_clock::now());
  }
  std::vector<uint8_t> message = P::taskBlockMessage(q.request, DRTask::kDone, id, block, size_t(size));
  std::free(block);
  send(std::move(message));
}

// A node's results: taken only for a task block the node holds, of that
// block's task, at exactly the length of its count; anything else drops
// the node and nothing of it reaches the task.
void DRClientRender::Impl::Link::taskResult() {
  P::TaskResult r;
  std::string error = P::decodeTaskResult(body_.data(), body_.size(), r);
  if (!error.empty()) return fail("sent a malformed task result: " + error);
  {
    std::lock_guard<std::mutex> lock(owner_.m);
    error = heldTasks.takeForResult(r.block, r.taskId);
    if (!error.empty() && cancelledTasks.erase(r.block)) return;  // a block of tasks that ended
    if (error.empty()) ++taskResults;
  }
  if (!error.empty()) return fail(error);
  owner_.renderer->guarded(0, "the task exchange", [&] {
    owner_.renderer->setRenderData(nodeId(), r.taskId, int64_t(r.count), r.epoch, r.data,
                                   int64_t(r.count) * int64_t(P::kTaskResultSize));
  });
}

// A node's result: accepted only for a bucket the node holds, with the
// bucket's rectangle and the render's channel table, at the exact length.
void DRClientRender::Impl::Link::result() {
  P::Reader r(body_.data(), body_.size());
  const uint32_t id = r.u32();
  const int x = r.i32(), y = r.i32(), w = r.i32(), h = r.i32();
  const uint32_t n = r.u32();
  std::string error;
  {
    std::lock_guard<std::mutex> lock(owner_.m);
    auto it = held.find(id);
    if (it == held.end()) {
      if (cancelled.erase(id)) return;  // a bucket of an aborted image
      error = "sent a result for a bucket it does not hold";
    } else {
      const RegsGenRegion &g = it->second;
      if (x != g.x0 || y != g.y0 || w != g.x1 - g.x0 || h != g.y1 - g.y0) {
        error = "sent a result of another size than its bucket";
      } else if (n != owner_.setup.sizes.size()) {
        error = "sent a result with another channel table";
      } else if (body_.size() != 24 + uint64_t(w) * uint64_t(h) * owner_.perPixel) {
        error = "sent a result of the wrong length";
      } else {
        DRNodeResult done;
        done.region = g;
        done.payload = std::move(body_);
        body_.clear();
        owner_.results.push_back(std::move(done));
        ++bucketsDone;
        held.erase(it);
        --owner_.heldTotal;
        owner_.cv.notify_all();
      }
    }
  }
  if (!error.empty()) return fail(error);
  fill();
}

// A node's prepass samples: accepted only for a band the node holds, of
// that band's rows, every record whole.
void DRClientRender::Impl::Link::prepassResult() {
  P::PrepassResult r;
  std::string error = P::decodePrepassResult(body_.data(), body_.size(), r);
  if (!error.empty()) return fail("sent a malformed prepass result: " + error);
  {
    std::lock_guard<std::mutex> lock(owner_.m);
    auto it = heldPrepass.find(r.id);
    if (it == heldPrepass.end()) {
      if (cancelledPrepass.erase(r.id)) return;  // a band of a pass that ended
      error = "sent a prepass result for a band it does not hold";
    } else if (it->second.first != r.y0 || it->second.second != r.y1) {
      error = "sent a prepass result of other rows than its band";
    } else {
      Prepass &p = owner_.prepass;
      const uint8_t *at = r.samples;
      for (int32_t y = r.y0; y < r.y1; ++y) {
        const size_t bytes = size_t(r.counts[size_t(y - r.y0)]) * P::kPrepassSampleBytes;
        p.results[size_t(y)].assign(at, at + bytes);
        p.fromNode[size_t(y)] = 1;
        at += bytes;
      }
      heldPrepass.erase(it);
      --p.held;
      ++prepassBands;
      owner_.cv.notify_all();
    }
  }
  if (!error.empty()) return fail(error);
  fillPrepass();
}

// The nodes in a frame drop what they were asked so far (only nodes that
// took the scene are in a frame).
void DRClientRender::Impl::sendAbort() {
  auto abort = std::make_shared<const std::vector<uint8_t>>(P::message(P::kAbort, {}));
  asio::post(io, [this, abort] {
    for (auto &l : links) {
      const Link::State s = [&] {
        std::lock_guard<std::mutex> lock(m);
        return l->state;
      }();
      if (s == Link::kReady || s == Link::kFrameWait || s == Link::kFrameReady) l->send(abort);
    }
  });
}

int DRClientRender::Impl::count(int state) {
  int n = 0;
  for (auto &l : links)
    if (l->state == state) ++n;
  return n;
}

bool DRClientRender::Impl::connectAll() {
  HostTable &table = *sd->hostTable;
  for (int i = 0; i < table.size(); ++i) {
    const HostDesc &d = table[i];
    bool valid = true;
    for (int b : d.ip) valid = valid && b >= 0 && b <= 255;
    const int port = d.port > 0 ? d.port : settings->port;
    if (!valid || port <= 0 || port > 65535) {
      warn("host " + std::to_string(i) + " of the host table has no usable address or port; left out");
      table[i].failed = 1;
      continue;
    }
    const asio::ip::address_v4 address((uint32_t(d.ip[0]) << 24) | (uint32_t(d.ip[1]) << 16) |
                                       (uint32_t(d.ip[2]) << 8) | uint32_t(d.ip[3]));
    // The scene goes beyond this machine only to nodes that prove the key.
    if (!settings->hasKey && !P::isLoopback(address.to_uint())) {
      warn("render node " + address.to_string() + " left out: a node beyond loopback needs LUMO_DR_KEYFILE");
      table[i].failed = 1;
      continue;
    }
    table[i].failed = 0;
    links.push_back(std::make_shared<Link>(*this, i, tcp::endpoint(address, uint16_t(port))));
  }
  if (links.empty()) return false;
  // The render does not wait for the nodes: each one goes through the key
  // proof, the scene and the frame at its own pace and takes buckets once
  // it is ready.
  startNetwork();
  asio::post(io, [this] {
    for (auto &l : links) l->start();
  });
  return true;
}

bool DRClientRender::Impl::openScene() {
  if (scene) return true;
  if (sceneBroken) return false;
  std::string error;
  {
    // The registration's lock is held while the client is called.
    Registration &reg = registration();
    std::lock_guard<std::mutex> lock(reg.mutex);
    if (!client || reg.client != client) {
      error = "the distributed-rendering client is gone";
    } else {
      try {
        scene = client->newSceneStream(1);
        if (!scene) error = "the host gave no scene stream";
        else if (scene->open() != 0) error = "the scene stream cannot be opened";
      } catch (...) {
        char text[512];
        describeCurrentException(text, int(sizeof text));
        error = std::string("the scene stream failed: ") + text;
      }
    }
  }
  sceneSize = error.empty() ? scene->getSize() : 0;
  if (error.empty() && (sceneSize <= 0 || uint64_t(sceneSize) > P::kMaxSceneBytes))
    error = "a scene of " + std::to_string(sceneSize) + " bytes cannot be sent";
  if (error.empty()) return true;
  sceneBroken = true;
  releaseScene(true);
  warn(error + "; rendering locally");
  return false;
}

bool DRClientRender::Impl::readScene(int64_t offset, std::vector<uint8_t> &chunk) {
  const uint32_t want = uint32_t(std::min<int64_t>(P::kMaxChunkBytes, sceneSize - offset));
  chunk.resize(want);
  uint32_t have = 0;
  bool ok = false;
  try {
    ok = scene && scene->seekSet(offset) == 0;
    while (ok && have < want) {
      uint32_t got = 0;
      ok = scene->read(chunk.data() + have, want - have, &got) == 0 && got > 0 && got <= want - have;
      have += got;
    }
  } catch (...) {
    ok = false;
  }
  if (ok) return true;
  if (!sceneBroken) {
    sceneBroken = true;
    warn("the scene stream ended after " + std::to_string(offset + have) + " of " + std::to_string(sceneSize) +
         " bytes; rendering locally");
  }
  return false;
}

void DRClientRender::Impl::releaseScene(bool force) {
  if (!scene && !(force && sceneBroken)) return;
  if (!force) {
    std::lock_guard<std::mutex> lock(m);
    for (auto &l : links)
      if (l->state < Link::kLoading) return;  // a node may still need it
  }
  PStream *stream = scene;
  scene = nullptr;
  if (!stream) return;
  Registration &reg = registration();
  std::lock_guard<std::mutex> lock(reg.mutex);
  try {
    stream->close();
    if (client && reg.client == client)
      client->deleteSceneStream(stream, 1, 0);
    else
      delete stream;
  } catch (...) {
    char text[512];
    describeCurrentException(text, int(sizeof text));
    warn(std::string("giving back the scene stream failed: ") + text);
  }
}

void DRClientRender::Impl::linkClosed() {
  releaseScene(false);
  bool welcomed = false;
  {
    std::lock_guard<std::mutex> lock(m);
    if (summarySaid || anyReady) return;
    for (auto &l : links)
      if (l->state != Link::kClosed) return;
    summarySaid = true;
    welcomed = anyWelcomed;
  }
  if (progress && progress->isAborted()) return;
  warn(welcomed ? "no render node took the scene; rendering locally"
                : "no render node could be reached; rendering locally");
}

void DRClientRender::Impl::closeAll(const char *why) {
  asio::post(io, [this] {
    for (auto &l : links) l->close();
  });
  if (why) warn(why);
}

void DRClientRender::Impl::stopNetwork() {
  if (!thread.joinable()) return;
  // End every session; a node that does not take the End in time is closed,
  // one that was never ready is dropped with a warning.
  asio::post(io, [this] {
    for (auto &l : links) {
      const Link::State s = l->currentState();
      if (s == Link::kClosed) continue;
      if (s < Link::kReady)
        l->fail("it was not ready before the render ended");
      else
        l->end();
    }
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(1), [this] { return count(Link::kClosed) == int(links.size()); });
  }
  asio::post(io, [this] {
    for (auto &l : links) l->close();
    releaseScene(true);
  });
  guard.reset();
  thread.join();
}

// One line per node: the buckets it rendered over the sequence.
void DRClientRender::Impl::report() {
  if (!progress) return;
  std::lock_guard<std::mutex> lock(m);
  for (auto &l : links) {
    const std::string text = "render node " + l->name + " rendered " + std::to_string(l->bucketsDone) +
                             (l->bucketsDone == 1 ? " bucket" : " buckets") +
                             (l->prepassBands ? " and " + std::to_string(l->prepassBands) +
                                                    (l->prepassBands == 1 ? " prepass band" : " prepass bands")
                                              : std::string()) +
                             (l->cachesTaken ? std::string(" with the GI caches computed here") : std::string()) +
                             (l->dropReason.empty() ? std::string() : " (dropped: " + l->dropReason + ")");
    progress->logInfo("Distributed rendering: %s\n", text.c_str());
  }
}

// ---------------------------------------------------------------- the render's side

DRClientRender::DRClientRender(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DRClientRender::~DRClientRender() {
  Impl &im = *impl_;
  im.stopNetwork();
  im.report();
  // The session with the nodes is over.
  Registration &reg = registration();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (reg.client && im.sd && reg.client == im.sd->distributedRenderer) {
    try {
      reg.client->statusHook();
    } catch (...) {
    }
  }
}

std::unique_ptr<DRClientRender> DRClientRender::begin(LumoPluginRenderer *renderer, LumoSequenceData *sd,
                                                      ProgressCallback *progress) {
  if (!sd || !sd->distributedRenderer || !sd->hostTable || sd->hostTable->size() <= 0) return nullptr;
  Registration &reg = registration();
  std::unique_lock<std::mutex> lock(reg.mutex);
  // Only the registered client's renders are shared (a render node's own
  // renders, with its own callbacks, are not).
  if (!reg.client || reg.client != sd->distributedRenderer) return nullptr;
  auto impl = std::make_unique<Impl>(renderer, sd, progress, reg.settings);
  Impl &im = *impl;
  im.client = reg.client;
  // Released before the network starts: its thread calls the client.
  lock.unlock();
  std::unique_ptr<DRClientRender> d(new DRClientRender(std::move(impl)));
  if (!im.connectAll()) {
    im.warn("no render node could be reached; rendering locally");
    return nullptr;
  }
  return d;
}

void DRClientRender::beginFrame(int frame) {
  Impl &im = *impl_;
  std::vector<std::pair<std::shared_ptr<Impl::Link>, std::vector<uint8_t>>> asked;
  {
    // Nodes that are ready start the frame now; the others when they are
    // (a node still in the previous frame is asked again at its answer).
    std::lock_guard<std::mutex> lock(im.m);
    im.frameOpen = true;
    im.currentFrame = frame;
    im.caches.clear();
    im.cacheMessage.reset();
    ++im.cacheGeneration;
    for (auto &l : im.links) {
      if (l->state != Impl::Link::kReady && l->state != Impl::Link::kFrameReady) continue;
      asked.emplace_back(l, l->askFrame());
    }
  }
  asio::post(im.io, [asked]() mutable {
    for (auto &a : asked) a.first->send(std::move(a.second));
  });
}

void DRClientRender::offerCache(int kind, std::vector<uint8_t> bytes) {
  Impl &im = *impl_;
  std::lock_guard<std::mutex> lock(im.m);
  size_t total = 0;
  for (auto it = im.caches.begin(); it != im.caches.end();)
    it = it->kind == kind ? im.caches.erase(it) : it + 1;
  for (const P::FrameCache &c : im.caches) total += c.bytes.size();
  if (total + bytes.size() > P::kMaxFrameCacheBytes || im.caches.size() >= P::kMaxFrameCaches) {
    // The nodes compute this cache themselves.
    im.warn("the GI cache of engine " + std::to_string(kind) + " (" + std::to_string(bytes.size()) +
            " bytes) is too large to send; the render nodes compute it themselves");
    return;
  }
  im.caches.push_back(P::FrameCache{int32_t(kind), std::move(bytes)});
  im.cacheMessage = std::make_shared<const std::vector<uint8_t>>(P::frameCachesMessage(im.currentFrame, im.caches));
  // A node that was sent the caches so far (before its prepass bands) gets
  // them again with this one.
  ++im.cacheGeneration;
}

bool DRClientRender::beginPrepass(int kind, int rate, int width, int height, int rows, std::vector<uint8_t> map) {
  Impl &im = *impl_;
  if (rows <= 0) return false;
  std::vector<std::pair<std::shared_ptr<Impl::Link>, std::shared_ptr<const std::vector<uint8_t>>>> first;
  {
    std::lock_guard<std::mutex> lock(im.m);
    int live = 0;
    for (auto &l : im.links)
      if (l->state != Impl::Link::kClosed) ++live;
    if (live == 0) return false;
    Impl::Prepass &p = im.prepass;
    p.active = true;
    p.kind = kind;
    p.rate = rate;
    p.width = width;
    p.height = height;
    p.rows = rows;
    // About four bands per machine: a node's band is one request, and the
    // last bands are small enough that nobody waits long for them.
    const int machines = live + std::max(1, im.renderer->getNumThreads());
    p.band = std::max(1, (rows + 4 * machines - 1) / (4 * machines));
    p.next = 0;
    p.held = 0;
    p.returned.clear();
    p.map = std::make_shared<const std::vector<uint8_t>>(std::move(map));
    ++p.generation;
    p.results.assign(size_t(rows), {});
    p.fromNode.assign(size_t(rows), 0);
    for (auto &l : im.links)
      for (auto &m : l->takePrepassBands()) first.emplace_back(l, std::move(m));
  }
  asio::post(im.io, [first]() mutable {
    for (auto &f : first) f.first->send(std::move(f.second));
  });
  return true;
}

bool DRClientRender::nextPrepassRows(int &y0, int &y1, const std::function<bool()> &stop) {
  Impl &im = *impl_;
  std::unique_lock<std::mutex> lock(im.m);
  for (;;) {
    if (!im.prepass.active || stop()) return false;
    if (im.takePrepassBand(y0, y1)) return true;
    if (im.prepass.held <= 0) return false;
    // Nodes hold the rest: wait for their samples or a band given back.
    im.cv.wait_for(lock, std::chrono::milliseconds(10));
  }
}

void DRClientRender::endPrepass(bool complete, std::vector<std::vector<uint8_t>> &rows, std::vector<char> &fromNode) {
  Impl &im = *impl_;
  bool held = false;
  {
    std::lock_guard<std::mutex> lock(im.m);
    Impl::Prepass &p = im.prepass;
    p.active = false;
    for (auto &l : im.links) held = cancelHeld(l->heldPrepass, l->cancelledPrepass) || held;
    p.held = 0;
    p.returned.clear();
    rows = std::move(p.results);
    fromNode = std::move(p.fromNode);
    p.results.clear();
    p.fromNode.clear();
    p.map.reset();
  }
  if (!complete || held) im.sendAbort();
}

void DRClientRender::waitFrame() {
  // Nothing to wait for: a node takes buckets from its FrameReady on.
}

bool DRClientRender::beginImage(const DRImageSetup &setup) {
  Impl &im = *impl_;
  std::vector<std::shared_ptr<Impl::Link>> mismatched;
  std::vector<std::pair<std::shared_ptr<Impl::Link>, std::shared_ptr<const std::vector<uint8_t>>>> first;
  int live = 0;
  {
    std::lock_guard<std::mutex> lock(im.m);
    im.setup = setup;
    im.perPixel = P::kPixelBytes;
    for (uint32_t s : setup.sizes) im.perPixel += s;
    im.generatorDone = false;
    im.returned.clear();
    im.results.clear();
    im.heldTotal = 0;
    for (auto &l : im.links) {
      if (l->state == Impl::Link::kClosed) continue;
      if (l->state != Impl::Link::kFrameReady) {
        ++live;  // it joins when it is ready
        continue;
      }
      l->frameMatches = l->matchesImage();
      if (l->frameMatches)
        ++live;
      else
        mismatched.push_back(l);
    }
    im.imageActive = live > 0;
    // The ready nodes take their first buckets before the render threads
    // start.
    for (auto &l : im.links) {
      auto r = l->takeBuckets();
      for (auto &m : r) first.emplace_back(l, std::move(m));
    }
  }
  asio::post(im.io, [mismatched, first]() mutable {
    for (auto &l : mismatched) l->fail("its frame has another image size or channel table than the render");
    for (auto &f : first) f.first->send(std::move(f.second));
  });
  return live > 0;
}

DRClientRender::Work DRClientRender::next(int thread, RegsGenRegion &region, DRNodeResult &result,
                                          const std::function<bool()> &stop) {
  Impl &im = *impl_;
  std::unique_lock<std::mutex> lock(im.m);
  for (;;) {
    if (stop()) return kDone;
    if (!im.results.empty()) {
      result = std::move(im.results.front());
      im.results.pop_front();
      return kWrite;
    }
    if (im.takeBucket(thread, region)) return kRender;
    if (im.heldTotal <= 0) return kDone;
    // Nodes hold the rest: wait for a result or a bucket given back.
    im.cv.wait_for(lock, std::chrono::milliseconds(10));
  }
}

void DRClientRender::endImage(bool complete) {
  Impl &im = *impl_;
  bool held = false;
  {
    std::lock_guard<std::mutex> lock(im.m);
    im.imageActive = false;
    for (auto &l : im.links) held = cancelHeld(l->held, l->cancelled) || held;
    im.heldTotal = 0;
    im.returned.clear();
    im.results.clear();
    im.setup.nextRegion = nullptr;
    im.setup.announce = nullptr;
  }
  if (!complete || held) im.sendAbort();
}

void DRClientRender::beginTasks() {
  Impl &im = *impl_;
  std::vector<std::shared_ptr<Impl::Link>> asked;
  {
    std::lock_guard<std::mutex> lock(im.m);
    im.tasksActive = true;
    im.returnedTasks.clear();
    for (auto &l : im.links)
      if (l->state == Impl::Link::kFrameReady) asked.push_back(l);
  }
  auto start = std::make_shared<const std::vector<uint8_t>>(P::message(P::kTaskStart, {}));
  asio::post(im.io, [asked, start] {
    for (auto &l : asked) l->send(start);
  });
}

void DRClientRender::endTasks() {
  Impl &im = *impl_;
  std::vector<std::shared_ptr<Impl::Link>> asked;
  {
    std::lock_guard<std::mutex> lock(im.m);
    im.tasksActive = false;
    im.returnedTasks.clear();
    for (auto &l : im.links) {
      for (uint32_t id : l->heldTasks.ids()) l->cancelledTasks.insert(id);
      l->heldTasks.takeAll();
      if (l->state == Impl::Link::kFrameReady) asked.push_back(l);
    }
  }
  auto abort = std::make_shared<const std::vector<uint8_t>>(P::message(P::kAbort, {}));
  asio::post(im.io, [asked, abort] {
    for (auto &l : asked) l->send(abort);
  });
}

bool DRClientRender::takeReturnedBlock(int taskId, int32_t dataIndex, void **block, int64_t *size) {
  Impl &im = *impl_;
  std::lock_guard<std::mutex> lock(im.m);
  if (!im.tasksActive) return false;
  for (auto it = im.returnedTasks.begin(); it != im.returnedTasks.end(); ++it) {
    if (it->taskId != taskId || it->dataIndex != dataIndex) continue;
    void *copy = std::malloc(std::max<size_t>(1, it->bytes.size()));
    if (!copy) return false;
    if (!it->bytes.empty()) std::memcpy(copy, it->bytes.data(), it->bytes.size());
    *block = copy;
    *size = int64_t(it->bytes.size());
    im.returnedTasks.erase(it);
    return true;
  }
  return false;
}

int DRClientRender::liveNodes() {
  Impl &im = *impl_;
  std::lock_guard<std::mutex> lock(im.m);
  return int(im.links.size()) - im.count(Impl::Link::kClosed);
}

// ---------------------------------------------------------------- registration

ErrorCode initClient(LumoRenderer *renderer, LumoDistributedRenderer *client, int port, ProgressCallback *progress) {
  if (!renderer || !client)
    return ErrorCode::make("lumo", "the distributed-rendering client needs a renderer and its callbacks");
  auto settings = std::make_shared<ClientSettings>();
  std::string error = P::readControlPort(port, settings->port);
  if (error.empty()) error = P::readTimeout(settings->timeout);
  if (error.empty()) error = P::readKey(settings->hasKey, settings->key);
  Registration &reg = registration();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (error.empty() && reg.client && reg.client != client) error = "another distributed-rendering client is registered";
  if (!error.empty()) {
    if (progress) progress->logError("Distributed rendering: %s\n", error.c_str());
    return ErrorCode::make("lumo", error.c_str());
  }
  reg.renderer = renderer;
  reg.client = client;
  reg.progress = progress;
  reg.settings = settings;
  return ErrorCode();
}

ErrorCode doneClient() {
  Registration &reg = registration();
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.renderer = nullptr;
  reg.client = nullptr;
  reg.progress = nullptr;
  reg.settings.reset();
  return ErrorCode();
}

}  // namespace LmUtils
