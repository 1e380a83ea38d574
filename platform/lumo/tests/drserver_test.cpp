// The render node's server over loopback, in this process: the wire layout,
// the handshake and key proof, the allow-list, refused messages (after each
// the node serves a valid client), a scene the host does not take, the
// heartbeat timeout, and doneServer in the middle of a region.
#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "drfixture.h"

using namespace DRTest;

namespace {

// Sets environment variables for the life of the object.
class Env {
 public:
  void set(const char *name, const std::string &value) {
    names_.push_back(name);
    setenv(name, value.c_str(), 1);
  }
  ~Env() {
    for (const char *n : names_) unsetenv(n);
  }

 private:
  std::vector<const char *> names_;
};

std::string tempFolder() {
  const char *t = std::getenv("TMPDIR");
  std::string base = t && *t ? t : "/tmp";
  char name[] = "drserverXXXXXX";
  std::string pattern = base + "/" + name;
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  const char *made = mkdtemp(buf.data());
  return made ? made : base;
}

// A node server over the fixture host in this process.
class Server : public ::testing::Test {
 protected:
  void SetUp() override { env.set("LUMO_DR_CONTROLPORT", "0"); }
  void TearDown() override {
    stop();
    std::remove((folder + "/drnode_scene.tmp").c_str());
    rmdir(folder.c_str());
  }
  void start() {
    ASSERT_FALSE(initServer(&host.host, &node, 20211, &host.progress)) << "server start";
    port = getServerPort();
    ASSERT_GT(port, 0);
  }
  void stop() {
    if (port) doneServer();
    port = 0;
  }
  // A client that completes the handshake; the test fails otherwise.
  void serveValidClient(const uint8_t *key = nullptr) {
    Client c;
    ASSERT_TRUE(c.connect(port));
    EXPECT_EQ(c.handshake(key), P::kWelcome) << "the node serves a valid client";
    c.send(P::kEnd);
    P::Header h;
    std::vector<uint8_t> b;
    EXPECT_TRUE(c.receive(h, b));
    EXPECT_EQ(h.type, P::kEnd);
  }
  // Takes a connected client through the handshake, `scene` (sent in chunks
  // of `chunk` bytes) and the start of `frame`; the frame-ready payload
  // lands in `frameReady` when given.
  void toFrame(Client &c, const Scene &scene, int frame, size_t chunk = 7,
               std::vector<uint8_t> *frameReady = nullptr) {
    ASSERT_EQ(c.handshake(), P::kWelcome);
    ASSERT_TRUE(c.sendScene(scene.text(), chunk));
    P::Header h;
    std::vector<uint8_t> b;
    ASSERT_TRUE(c.receive(h, b));
    ASSERT_EQ(h.type, P::kSceneReady) << Client::errorText(b);
    ASSERT_TRUE(c.startFrame(frame));
    ASSERT_TRUE(c.receive(h, b));
    ASSERT_EQ(h.type, P::kFrameReady);
    if (frameReady) *frameReady = b;
  }
  // Waits for the session slot to be free again (the node closes a refused
  // session on its own threads).
  void expectRefused(Client &c, uint32_t code) {
    P::Header h;
    std::vector<uint8_t> b;
    ASSERT_TRUE(c.receive(h, b)) << "an error message before the close";
    ASSERT_EQ(h.type, P::kError);
    EXPECT_EQ(Client::errorCode(b), code) << Client::errorText(b);
    EXPECT_TRUE(c.closedByNode());
  }

  Env env;
  std::string folder = tempFolder();
  Host host{soupMask()};
  Node node{host, folder};
  int port = 0;
};

// A frame whose one whole-image region renders for many seconds.
Scene slowScene() {
  Scene scene = Scene::standard();
  scene.width = 400;
  scene.height = 300;
  scene.subdivs = 24;
  return scene;
}

std::vector<uint8_t> header(uint32_t magic, uint16_t version, uint16_t type, uint64_t length) {
  std::vector<uint8_t> b;
  P::Writer w(b);
  w.u32(magic);
  w.u16(version);
  w.u16(type);
  w.u64(length);
  return b;
}

}  // namespace

TEST(DRProtocol, HeaderBytesAndLimits) {
  uint8_t h[P::kHeaderSize];
  P::encodeHeader(h, P::kRegionRequest, 20);
  const uint8_t golden[16] = {'L', 'M', 'D', 'R', 1, 0, 11, 0, 20, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(h, golden, 16), 0);

  struct Case {
    std::vector<uint8_t> bytes;
    P::Sender from;
    bool ok;
  } cases[] = {
      {header(P::kMagic, 1, P::kHello, 32), P::kFromClient, true},
      {header(P::kMagic ^ 1, 1, P::kHello, 32), P::kFromClient, false},
      {header(P::kMagic, 2, P::kHello, 32), P::kFromClient, false},
      {header(P::kMagic, 1, 99, 0), P::kFromClient, false},
      {header(P::kMagic, 1, P::kHello, 31), P::kFromClient, false},
      {header(P::kMagic, 1, P::kSceneChunk, uint64_t(1) << 63), P::kFromClient, false},
      {header(P::kMagic, 1, P::kSceneChunk, P::kMaxChunkBytes), P::kFromClient, true},
      {header(P::kMagic, 1, P::kSceneChunk, 0), P::kFromClient, false},
      {header(P::kMagic, 1, P::kRegionResult, 24), P::kFromClient, false},
      {header(P::kMagic, 1, P::kRegionResult, 24), P::kFromNode, true},
      {header(P::kMagic, 1, P::kHeartbeat, 0), P::kFromNode, true},
      {header(P::kMagic, 1, P::kError, 4 + P::kMaxErrorText + 1), P::kFromNode, false},
  };
  for (const Case &c : cases) {
    P::Header out;
    EXPECT_EQ(P::decodeHeader(c.bytes.data(), c.from, out).empty(), c.ok)
        << "type " << out.type << " length " << out.length;
  }
}

TEST(DRProtocol, MessagesAndRecordsKeepTheirLayout) {
  // An error message: header, code, text.
  const auto e = P::errorMessage(P::kErrBusy, "busy");
  const uint8_t golden[] = {'L', 'M', 'D', 'R', 1, 0, 16, 0, 8, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'b', 'u', 's', 'y'};
  ASSERT_EQ(e.size(), sizeof golden);
  EXPECT_EQ(std::memcmp(e.data(), golden, sizeof golden), 0);

  // A reader never reads past its payload.
  const uint8_t three[3] = {1, 2, 3};
  P::Reader r(three, 3);
  EXPECT_EQ(r.u16(), 0x0201);
  EXPECT_EQ(r.u32(), 0u);
  EXPECT_FALSE(r.ok());

  // The host record starts with the four address integers; the table grows
  // in steps of 100.
  HostDesc d;
  EXPECT_EQ(reinterpret_cast<char *>(&d.ip[0]), reinterpret_cast<char *>(&d));
  HostTable t;
  for (int i = 0; i < 101; ++i) t.add().ip[0] = i;
  EXPECT_EQ(t.size(), 101);
  EXPECT_EQ(t.capacity, 200);
  EXPECT_EQ(t[100].ip[0], 100);
  t.clear();
  EXPECT_EQ(t.size(), 0);
  EXPECT_EQ(t.capacity, 200);
}

// The frame's GI caches: frame, count, then kind, size and bytes of each;
// a payload whose sizes do not add up, a kind twice or too many caches is
// refused, and the header refuses the message from a node.
TEST(DRProtocol, FrameCachesKeepTheirBytesAndRefuseBadPayloads) {
  const std::vector<P::FrameCache> caches = {{0, {1, 2, 3}}, {3, {}}};
  const auto m = P::frameCachesMessage(7, caches);
  const uint8_t golden[] = {'L', 'M', 'D', 'R', 1, 0, 21, 0, 35, 0, 0, 0, 0, 0, 0, 0,  // header
                            7, 0, 0, 0, 2, 0, 0, 0,                                     // frame, count
                            0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3,                // kind 0, 3 bytes
                            3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};                        // kind 3, empty
  ASSERT_EQ(m.size(), sizeof golden);
  EXPECT_EQ(std::memcmp(m.data(), golden, sizeof golden), 0);
  int32_t frame = 0;
  std::vector<P::FrameCache> back;
  ASSERT_EQ(P::decodeFrameCaches(m.data() + P::kHeaderSize, m.size() - P::kHeaderSize, frame, back), "");
  EXPECT_EQ(frame, 7);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].kind, 0);
  EXPECT_EQ(back[0].bytes, caches[0].bytes);
  EXPECT_EQ(back[1].kind, 3);
  EXPECT_TRUE(back[1].bytes.empty());

  std::vector<uint8_t> payload(m.begin() + P::kHeaderSize, m.end());
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> p = payload;
    p[at] = value;
    return p;
  };
  const struct {
    std::vector<uint8_t> bytes;
    const char *what;
  } refused[] = {
      {std::vector<uint8_t>(payload.begin(), payload.end() - 1), "a cache cut short"},
      {[&] { auto p = payload; p.push_back(0); return p; }(), "a byte after the caches"},
      {with(19, 1), "a size beyond the payload"},
      {with(23, 0), "the same kind twice"},
      {with(4, uint8_t(P::kMaxFrameCaches + 1)), "more caches than a frame has"},
      {std::vector<uint8_t>(payload.begin(), payload.begin() + 6), "a head cut short"},
  };
  for (const auto &c : refused) EXPECT_NE(P::decodeFrameCaches(c.bytes.data(), c.bytes.size(), frame, back), "") << c.what;
  P::Header h;
  EXPECT_EQ(P::decodeHeader(m.data(), P::kFromClient, h), "");
  EXPECT_NE(P::decodeHeader(m.data(), P::kFromNode, h), "") << "a node sends no caches";
}

// A prepass request: id, frame, kind, rate, rows, map flag, then the map's
// records; a result: id, rows, per row a count, then the records. Payloads
// that do not add up, rows out of order, another engine or a record cut
// are refused, and each message only from its own sender.
TEST(DRProtocol, PrepassMessagesKeepTheirBytesAndRefuseBadPayloads) {
  const std::vector<uint8_t> map(P::kPrepassSampleBytes, 0xAB);
  const auto q = P::prepassRequestMessage(5, 2, 0, -1, 8, 12, &map);
  const uint8_t head[] = {'L', 'M', 'D', 'R', 1, 0, 22, 0, 112, 0, 0, 0, 0, 0, 0, 0,  // header, 28 + 84
                          5, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,                          // id, frame, kind
                          0xFF, 0xFF, 0xFF, 0xFF, 8, 0, 0, 0, 12, 0, 0, 0, 1, 0, 0, 0};  // rate -1, rows, map
  ASSERT_EQ(q.size(), sizeof head + map.size());
  EXPECT_EQ(std::memcmp(q.data(), head, sizeof head), 0);
  EXPECT_EQ(std::memcmp(q.data() + sizeof head, map.data(), map.size()), 0);
  P::PrepassRequest req;
  ASSERT_EQ(P::decodePrepassRequest(q.data() + P::kHeaderSize, q.size() - P::kHeaderSize, req), "");
  EXPECT_EQ(req.id, 5u);
  EXPECT_EQ(req.frame, 2);
  EXPECT_EQ(req.rate, -1);
  EXPECT_EQ(req.y0, 8);
  EXPECT_EQ(req.y1, 12);
  EXPECT_TRUE(req.hasMap);
  ASSERT_EQ(req.mapBytes, map.size());
  EXPECT_EQ(req.map[0], 0xAB);
  const auto noMap = P::prepassRequestMessage(6, 2, 0, 0, 0, 1, nullptr);
  ASSERT_EQ(noMap.size(), P::kHeaderSize + P::kPrepassRequestHeadSize);
  ASSERT_EQ(P::decodePrepassRequest(noMap.data() + P::kHeaderSize, P::kPrepassRequestHeadSize, req), "");
  EXPECT_FALSE(req.hasMap);

  const std::vector<std::vector<uint8_t>> rows = {std::vector<uint8_t>(P::kPrepassSampleBytes, 7), {}};
  const auto res = P::prepassResultMessage(9, 3, rows);
  const uint8_t resHead[] = {'L', 'M', 'D', 'R', 1, 0, 23, 0, 104, 0, 0, 0, 0, 0, 0, 0,  // header, 12 + 8 + 84
                             9, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0,                          // id, rows 3 to 5
                             1, 0, 0, 0, 0, 0, 0, 0};                                     // counts
  ASSERT_EQ(res.size(), sizeof resHead + P::kPrepassSampleBytes);
  EXPECT_EQ(std::memcmp(res.data(), resHead, sizeof resHead), 0);
  P::PrepassResult back;
  ASSERT_EQ(P::decodePrepassResult(res.data() + P::kHeaderSize, res.size() - P::kHeaderSize, back), "");
  EXPECT_EQ(back.id, 9u);
  EXPECT_EQ(back.y0, 3);
  EXPECT_EQ(back.y1, 5);
  EXPECT_EQ(back.counts, (std::vector<uint32_t>{1, 0}));
  ASSERT_EQ(back.sampleBytes, P::kPrepassSampleBytes);
  EXPECT_EQ(back.samples[0], 7);

  const std::vector<uint8_t> request(q.begin() + P::kHeaderSize, q.end()), result(res.begin() + P::kHeaderSize, res.end());
  auto with = [](std::vector<uint8_t> p, size_t at, uint8_t value) {
    p[at] = value;
    return p;
  };
  auto cut = [](const std::vector<uint8_t> &p, size_t n) { return std::vector<uint8_t>(p.begin(), p.end() - n); };
  const struct {
    std::vector<uint8_t> bytes;
    bool isRequest;
    const char *what;
  } refused[] = {
      {cut(request, 1), true, "a record cut short"},
      {with(request, 8, 3), true, "another engine than the irradiance map"},
      {with(request, 16, 12), true, "no rows"},
      {with(request, 16, 0xFF), true, "a negative first row"},
      {with(request, 24, 2), true, "a map flag of 2"},
      {with(request, 24, 0), true, "a map without its flag"},
      {cut(request, P::kPrepassSampleBytes + 2), true, "a head cut short"},
      {cut(result, 1), false, "a sample cut short"},
      {with(result, 12, 2), false, "a count beyond the payload"},
      {[&] { auto p = result; p.push_back(0); return p; }(), false, "a byte after the samples"},
      {with(result, 8, 3), false, "rows out of order"},
      {cut(result, P::kPrepassSampleBytes + 1), false, "counts cut short"},
  };
  for (const auto &c : refused) {
    const std::string why = c.isRequest ? P::decodePrepassRequest(c.bytes.data(), c.bytes.size(), req)
                                        : P::decodePrepassResult(c.bytes.data(), c.bytes.size(), back);
    EXPECT_NE(why, "") << c.what;
  }
  P::Header h;
  EXPECT_EQ(P::decodeHeader(q.data(), P::kFromClient, h), "");
  EXPECT_NE(P::decodeHeader(q.data(), P::kFromNode, h), "") << "a node asks for no prepass rows";
  EXPECT_EQ(P::decodeHeader(res.data(), P::kFromNode, h), "");
  EXPECT_NE(P::decodeHeader(res.data(), P::kFromClient, h), "") << "a client sends no prepass samples";
}

TEST(DRProtocol, AllowListEntries) {
  struct Case {
    const char *list;
    const char *address;
    bool allowed;
  } cases[] = {
      {"127.0.0.0/8", "127.0.0.1", true},   {"127.0.0.0/8", "127.255.0.9", true},
      {"127.0.0.0/8", "128.0.0.1", false},  {"10.0.0.7", "10.0.0.7", true},
      {"10.0.0.7", "10.0.0.8", false},      {"10.0.0.1-10.0.0.9, 192.168.1.0/24", "192.168.1.77", true},
      {"10.0.0.1-10.0.0.9 192.168.1.0/24", "10.0.0.5", true}, {"0.0.0.0/0", "8.8.8.8", true},
  };
  for (const Case &c : cases) {
    P::AllowList list;
    ASSERT_EQ(list.parse(c.list), "");
    uint32_t a = 0;
    ASSERT_TRUE(P::parseIPv4(c.address, a));
    EXPECT_EQ(list.allows(a), c.allowed) << c.list << " " << c.address;
  }
  for (const char *bad : {"10.0.0", "10.0.0.256", "10.0.0.1/33", "10.0.0.9-10.0.0.1", "host.example"}) {
    P::AllowList list;
    EXPECT_EQ(list.parse(bad), bad);
  }
  // Whether a list names any peer beyond loopback (the start-up warning of
  // a node without a key), whatever address that is.
  const struct {
    const char *list;
    bool beyond;
  } reach[] = {{"127.0.0.0/8", false},     {"127.0.0.2, 127.0.0.9-127.0.0.20", false},
               {"126.255.255.255", true}, {"128.0.0.1", true},
               {"127.0.0.1 172.16.5.0/24", true}, {"127.255.255.255-128.0.0.0", true},
               {"0.0.0.0/0", true}};
  for (const auto &c : reach) {
    P::AllowList list;
    ASSERT_EQ(list.parse(c.list), "");
    EXPECT_EQ(list.allowsBeyondLoopback(), c.beyond) << c.list;
  }
}

TEST_F(Server, RendersTheRegionsOfAFrameLikeALocalRender) {
  start();
  const Scene scene = Scene::standard();
  Client c;
  ASSERT_TRUE(c.connect(port));
  P::Header h;
  std::vector<uint8_t> b;
  ASSERT_NO_FATAL_FAILURE(toFrame(c, scene, 0, 7, &b));
  EXPECT_EQ(node.received, scene.text());
  P::Reader r(b.data(), b.size());
  EXPECT_EQ(r.i32(), 0);
  EXPECT_EQ(r.i32(), scene.width);
  EXPECT_EQ(r.i32(), scene.height);
  ASSERT_EQ(r.u32(), 2u);
  std::vector<uint32_t> sizes;
  for (int i = 0; i < 2; ++i) {
    r.i32();
    r.i32();
    sizes.push_back(r.u32());
  }
  EXPECT_EQ(sizes, (std::vector<uint32_t>{sizeof(Color), sizeof(float)}));
  ASSERT_TRUE(c.askRegion(7, 5, 3, 11, 9));
  ASSERT_TRUE(c.receive(h, b));
  ASSERT_EQ(h.type, P::kRegionResult) << Client::errorText(b);
  uint32_t id = 0;
  Image region;
  ASSERT_TRUE(Client::decodeRegion(b, sizes, id, region));
  EXPECT_EQ(id, 7u);
  const Image local = renderLocal(scene, 0);
  EXPECT_TRUE(sameBits(region, cut(local, 5, 3, 11, 9, sizes)));
  c.send(P::kEnd);
  ASSERT_TRUE(c.receive(h, b));
  EXPECT_EQ(h.type, P::kEnd);
  EXPECT_TRUE(c.closedByNode());
  stop();
  EXPECT_FALSE(std::ifstream(folder + "/drnode_scene.tmp").good()) << "doneScene removed the scene file";
}

// Each bad client is refused with an error and closed; the node then serves
// a valid client.
TEST_F(Server, RefusesBadMessagesAndKeepsServing) {
  env.set("LUMO_DR_TIMEOUT", "2000");
  start();
  const Scene scene = Scene::standard();
  struct Case {
    const char *name;
    std::function<void(Client &)> act;
    uint32_t code;  // 0: closed without an error message
  } cases[] = {
      {"bad magic", [](Client &c) { c.sendRaw(header(0x12345678, 1, P::kHello, 32).data(), 16); }, P::kErrProtocol},
      {"unknown version", [](Client &c) { c.sendRaw(header(P::kMagic, 9, P::kHello, 32).data(), 16); },
       P::kErrProtocol},
      {"length 2^63",
       [](Client &c) {
         ASSERT_EQ(c.handshake(), P::kWelcome);
         c.sendRaw(header(P::kMagic, 1, P::kSceneChunk, uint64_t(1) << 63).data(), 16);
       },
       P::kErrProtocol},
      {"scene over the cap",
       [](Client &c) {
         ASSERT_EQ(c.handshake(), P::kWelcome);
         std::vector<uint8_t> b;
         P::Writer(b).u64(P::kMaxSceneBytes + 1);
         c.send(P::kSceneBegin, b);
       },
       P::kErrSceneRefused},
      {"scene longer than announced",
       [](Client &c) {
         ASSERT_EQ(c.handshake(), P::kWelcome);
         std::vector<uint8_t> b;
         P::Writer(b).u64(3);
         c.send(P::kSceneBegin, b);
         c.send(P::kSceneChunk, {1, 2, 3, 4});
       },
       P::kErrSceneRefused},
      {"scene with a wrong checksum",
       [](Client &c) {
         ASSERT_EQ(c.handshake(), P::kWelcome);
         std::vector<uint8_t> b;
         P::Writer(b).u64(3);
         c.send(P::kSceneBegin, b);
         c.send(P::kSceneChunk, {1, 2, 3});
         c.send(P::kSceneEnd, std::vector<uint8_t>(P::kHashSize, 0));
       },
       P::kErrSceneRefused},
      {"scene before the key proof",
       [](Client &c) {
         std::vector<uint8_t> b;
         P::Writer(b).u64(3);
         c.send(P::kSceneBegin, b);
       },
       P::kErrProtocol},
      {"cut frame",
       [&](Client &c) {
         toFrame(c, scene, 1);
         const auto m = P::message(P::kFrameStart, {2, 0, 0, 0});
         c.sendRaw(m.data(), m.size() - 2);
         c.shutdownSend();
       },
       0},
      {"region outside the image",
       [&](Client &c) {
         toFrame(c, scene, 1);
         c.askRegion(1, scene.width - 4, 0, 5, 2);
       },
       P::kErrRegionRefused},
      {"region of negative size",
       [&](Client &c) {
         toFrame(c, scene, 1);
         c.askRegion(1, 0, 0, -1, 2);
       },
       P::kErrRegionRefused},
      {"result sent by the client",
       [&](Client &c) {
         toFrame(c, scene, 1);
         c.send(P::kRegionResult, std::vector<uint8_t>(24, 0));
       },
       P::kErrProtocol},
      {"prepass rows of another frame",
       [&](Client &c) {
         toFrame(c, scene, 1);
         const auto m = P::prepassRequestMessage(1, 9, 0, 0, 0, 2, nullptr);
         c.sendRaw(m.data(), m.size());
       },
       P::kErrProtocol},
      {"prepass rows of another engine",
       [&](Client &c) {
         toFrame(c, scene, 1);
         const auto m = P::prepassRequestMessage(1, 1, 3, 0, 0, 2, nullptr);
         c.sendRaw(m.data(), m.size());
       },
       P::kErrProtocol},
      {"prepass rows before a frame",
       [&](Client &c) {
         ASSERT_EQ(c.handshake(), P::kWelcome);
         const auto m = P::prepassRequestMessage(1, 0, 0, 0, 0, 2, nullptr);
         c.sendRaw(m.data(), m.size());
       },
       P::kErrProtocol},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Client c;
    ASSERT_TRUE(c.connect(port));
    k.act(c);
    if (k.code)
      expectRefused(c, k.code);
    else
      EXPECT_TRUE(c.closedByNode());
    serveValidClient();
  }
}

TEST_F(Server, RandomBytesNeverStopTheNode) {
  start();
  std::mt19937 rng(1234);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < end || rounds < 20) {
    Client c;
    ASSERT_TRUE(c.connect(port, "127.0.0.1", 2000));
    std::vector<uint8_t> junk(1 + rng() % 200);
    for (auto &v : junk) v = uint8_t(rng());
    // Every second round starts with a valid header of a random type.
    if (rounds % 2) {
      const auto h = header(P::kMagic, 1, uint16_t(1 + rng() % 16), rng() % 64);
      junk.insert(junk.begin(), h.begin(), h.end());
    }
    c.sendRaw(junk.data(), junk.size());
    c.shutdownSend();
    EXPECT_TRUE(c.closedByNode());
    ++rounds;
  }
  serveValidClient();
}

TEST_F(Server, OneClientAtATime) {
  start();
  Client first;
  ASSERT_TRUE(first.connect(port));
  ASSERT_EQ(first.handshake(), P::kWelcome);
  // The slot goes to a peer only after its key proof: the second is told
  // it is busy instead of Welcome.
  Client second;
  ASSERT_TRUE(second.connect(port));
  ASSERT_EQ(second.handshake(), P::kError);
  EXPECT_EQ(Client::errorCode(second.answer), P::kErrBusy);
  EXPECT_TRUE(second.closedByNode());
  first.send(P::kEnd);
  EXPECT_TRUE(first.closedByNode());
  // The slot frees once the first session's clean-up ran.
  for (int i = 0; i < 50; ++i) {
    Client third;
    ASSERT_TRUE(third.connect(port));
    const uint16_t answer = third.handshake();
    if (answer == P::kWelcome) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FAIL() << "the node stayed busy";
}

// The lines peers cause before they prove themselves: the first of each
// kind in an interval, then the count of the others.
TEST(DRProtocol, LineLimiterWritesTheFirstLineAndCountsTheOthers) {
  using Clock = P::LineLimiter::Clock;
  P::LineLimiter limiter(std::chrono::seconds(10));
  const Clock::time_point t0 = Clock::now();
  using Lines = std::vector<std::string>;
  EXPECT_EQ(limiter.line("closed", "closed peer 1", t0), Lines{"closed peer 1"});
  for (int i = 2; i <= 1000; ++i)
    EXPECT_TRUE(limiter.line("closed", "closed peer " + std::to_string(i), t0 + std::chrono::milliseconds(i)).empty());
  EXPECT_EQ(limiter.line("refused", "refused peer 1", t0 + std::chrono::seconds(1)), Lines{"refused peer 1"})
      << "another kind has its own interval";
  Clock::time_point when;
  ASSERT_TRUE(limiter.nextFlush(when));
  EXPECT_TRUE(when == t0 + std::chrono::seconds(10));
  EXPECT_TRUE(limiter.flush(t0 + std::chrono::seconds(9), false).empty()) << "the interval lasts";
  EXPECT_EQ(limiter.flush(t0 + std::chrono::seconds(10), false), Lines{"closed: 999 more in the last 10.0 s"});
  EXPECT_FALSE(limiter.nextFlush(when)) << "nothing held";
  // A line after the interval is written, the held count before it.
  limiter.line("refused", "refused peer 2", t0 + std::chrono::seconds(2));
  EXPECT_EQ(limiter.line("refused", "refused peer 3", t0 + std::chrono::seconds(12)),
            (Lines{"refused: 1 more in the last 10.0 s", "refused peer 3"}));
  limiter.line("refused", "refused peer 4", t0 + std::chrono::seconds(13));
  EXPECT_EQ(limiter.flush(t0 + std::chrono::seconds(14), true), Lines{"refused: 1 more in the last 10.0 s"})
      << "everything at the end";
}

// A flood of connections that never speak: the node's log stays a few
// lines (the first closed peer and the count of the others), and a peer
// that said Hello keeps its place in the handshake and is served.
TEST_F(Server, AConnectionFloodGivesAFewLinesAndAPeerInTheHandshakeIsServed) {
  LockedWarningProgress log;
  ASSERT_FALSE(initServer(&host.host, &node, 20211, &log));
  port = getServerPort();
  ASSERT_GT(port, 0);
  Client real;
  ASSERT_TRUE(real.connect(port));
  uint8_t nonce[P::kNonceSize];
  P::randomBytes(nonce, sizeof nonce);
  ASSERT_TRUE(real.send(P::kHello, std::vector<uint8_t>(nonce, nonce + sizeof nonce)));
  P::Header h;
  std::vector<uint8_t> b;
  ASSERT_TRUE(real.receive(h, b));
  ASSERT_EQ(h.type, P::kChallenge);
  constexpr int kFlood = 300;
  std::vector<std::unique_ptr<Client>> flood;
  for (int i = 0; i < kFlood; ++i) {
    flood.emplace_back(new Client);
    ASSERT_TRUE(flood.back()->connect(port)) << i;
  }
  // The oldest silent ones made room: all but the last seven.
  constexpr int kClosed = kFlood - 7;
  for (int i = 0; i < kClosed; ++i) {
    SCOPED_TRACE(i);
    expectRefused(*flood[size_t(i)], P::kErrBusy);
  }
  ASSERT_TRUE(real.send(P::kKeyProof, std::vector<uint8_t>(P::kMacSize, 0)));
  ASSERT_TRUE(real.receive(h, b));
  EXPECT_EQ(h.type, P::kWelcome) << "the peer in the handshake is served";
  real.send(P::kEnd);
  flood.clear();
  stop();
  int lines = 0, counted = 0;
  for (const std::string &w : log.warnings()) {
    if (w.find("too many peers in the handshake: closed the one of 127.0.0.1") != std::string::npos) {
      ++lines;
      ++counted;
    }
    const std::string kind = "peers closed for room in the handshake: ";
    const size_t at = w.find(kind);
    if (at != std::string::npos) {
      ++lines;
      counted += std::atoi(w.c_str() + at + kind.size());
    }
  }
  EXPECT_EQ(counted, kClosed) << "every closed peer counted";
  EXPECT_LE(lines, 4) << "a few lines, not one per peer";
  EXPECT_LE(log.warnings().size(), 8u);
}

// A scene stream that takes 20 ms per MiB, counting what it wrote.
class SlowSceneNode : public Node {
 public:
  using Node::Node;
  PStream *newSceneStream(int client) override {
    if (client) return nullptr;
    auto *s = new SlowStream(written);
    s->setFileName(path().c_str(), 0x40000000u, 1, PFileStream::kCreateAlways);
    return s;
  }
  std::atomic<uint64_t> written{0};

 private:
  class SlowStream : public PFileStream {
   public:
    explicit SlowStream(std::atomic<uint64_t> &w) : w_(w) {}
    int write(const void *buffer, uint32_t count, uint32_t *done) override {
      std::this_thread::sleep_for(std::chrono::microseconds(20 * 1000 * uint64_t(count) / (1u << 20) + 100));
      const int r = PFileStream::write(buffer, count, done);
      w_ += *done;
      return r;
    }

   private:
    std::atomic<uint64_t> &w_;
  };
};

// The node's end of a client's connection (the node runs in this process):
// the socket whose peer is the client's socket; -1 when there is none.
int nodeEndOf(int client) {
  sockaddr_in own{};
  socklen_t len = sizeof own;
  if (getsockname(client, reinterpret_cast<sockaddr *>(&own), &len) != 0) return -1;
  int found = -1;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (dirent *e = readdir(d)) {
      const int fd = std::atoi(e->d_name);
      sockaddr_in peer{};
      len = sizeof peer;
      if (fd != client && e->d_name[0] != '.' && getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) == 0 &&
          peer.sin_family == AF_INET && peer.sin_port == own.sin_port && peer.sin_addr.s_addr == own.sin_addr.s_addr)
        found = fd;
    }
    closedir(d);
  }
  return found;
}

// The bytes the node has read from the connection and not yet written:
// what the client sent, less what waits in the client's send queue and in
// the node's receive queue, less what the node wrote. Measured while
// neither the client's queue nor the writes change, so the three are of
// one moment; false when they did not hold still.
bool nodeHeld(uint64_t sent, int client, int node, const std::atomic<uint64_t> &written, uint64_t &held) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    int unsent = 0, unread = 0, unsentAfter = 0;
    const uint64_t wrote = written.load();
    if (ioctl(client, SIOCOUTQ, &unsent) != 0 || ioctl(node, SIOCINQ, &unread) != 0 ||
        ioctl(client, SIOCOUTQ, &unsentAfter) != 0)
      return false;
    const int64_t read = int64_t(sent) - unsent - unread;
    if (unsent != unsentAfter || written.load() != wrote || read < int64_t(wrote)) continue;
    held = uint64_t(read) - wrote;
    return true;
  }
  return false;
}

// A peer that streams the scene faster than the node's disk takes it is
// held back: the node reads no more than its queue of 4 MiB and the chunk in
// hand ahead of its writes (the rest waits in the sockets, whose buffers the
// kernel may grow to tens of MiB, and at the peer), instead of buffering the
// scene in memory.
TEST_F(Server, TheSceneIsReadNoFasterThanItIsWritten) {
  SlowSceneNode slow(host, folder);
  ASSERT_FALSE(initServer(&host.host, &slow, 20211, &host.progress));
  port = getServerPort();
  Client c;
  ASSERT_TRUE(c.connect(port, "127.0.0.1", 20000));
  ASSERT_EQ(c.handshake(), P::kWelcome);
  constexpr uint64_t kMiB = uint64_t(1) << 20, kScene = 48 * kMiB;
  std::vector<uint8_t> begin;
  P::Writer(begin).u64(kScene);
  ASSERT_TRUE(c.send(P::kSceneBegin, begin));
  const int node = nodeEndOf(c.socket());
  ASSERT_GE(node, 0);
  const std::vector<uint8_t> chunk(kMiB, 0x5A);
  const uint64_t messageBytes = P::kHeaderSize + kMiB;
  // The bytes sent after the handshake, whose messages the node had read.
  uint64_t sent = P::kHeaderSize + 8, held = 0, most = 0;
  int measured = 0;
  for (uint64_t scene = 0; scene < kScene; scene += kMiB) {
    ASSERT_TRUE(c.send(P::kSceneChunk, chunk)) << scene;
    sent += messageBytes;
    if (nodeHeld(sent, c.socket(), node, slow.written, held)) {
      ++measured;
      most = std::max(most, held);
    }
  }
  // Its queue, the chunk that took it past 4 MiB and the one it reads.
  EXPECT_LT(most, 7 * kMiB) << "bytes the node read ahead of the disk";
  EXPECT_GE(measured, 8) << "the node's bytes in hand were measured";
  c.close();
  stop();
  std::remove((folder + "/drnode_scene.tmp").c_str());
}

// Peers that do not complete the handshake never keep a client from the
// node, with and without a key: a silent peer holds no slot, a peer whose
// first message is not Hello is refused at once, heartbeats do not extend
// the handshake deadline, and at most eight peers wait in the handshake.
TEST_F(Server, PeersInTheHandshakeNeverLockTheNode) {
  const std::string keyFile = folder + "/key";
  std::ofstream(keyFile) << "a shared secret of the render farm";
  uint8_t key[P::kKeySize];
  ASSERT_EQ(P::loadKeyFile(keyFile.c_str(), key), "");
  const Scene scene = Scene::standard();
  for (bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "keyed node" : "node without a key");
    Env e;
    if (keyed) e.set("LUMO_DR_KEYFILE", keyFile);
    // A deadline far beyond the clients' waits: a client served in time was
    // not kept waiting by the peers.
    e.set("LUMO_DR_HANDSHAKE_TIMEOUT", "60000");
    start();
    Client silent;
    ASSERT_TRUE(silent.connect(port));
    Client beating;
    ASSERT_TRUE(beating.connect(port));
    ASSERT_TRUE(beating.send(P::kHeartbeat));
    expectRefused(beating, P::kErrProtocol);
    {
      Client c;
      ASSERT_TRUE(c.connect(port));
      ASSERT_EQ(c.handshake(keyed ? key : nullptr), P::kWelcome);
      ASSERT_TRUE(c.sendScene(scene.text(), 1000));
      P::Header h;
      std::vector<uint8_t> b;
      ASSERT_TRUE(c.receive(h, b));
      ASSERT_EQ(h.type, P::kSceneReady) << Client::errorText(b);
      ASSERT_TRUE(c.startFrame(1));
      ASSERT_TRUE(c.receive(h, b));
      ASSERT_EQ(h.type, P::kFrameReady);
      ASSERT_TRUE(c.askRegion(7, 0, 0, 4, 4));
      ASSERT_TRUE(c.receive(h, b));
      EXPECT_EQ(h.type, P::kRegionResult) << "the node rendered for the client";
      c.send(P::kEnd);
      EXPECT_TRUE(c.closedByNode());
    }
    // Eight silent peers: the ninth closes the oldest, and a client that
    // proves itself is still served.
    std::vector<std::unique_ptr<Client>> waiting;
    for (int i = 0; i < 8; ++i) {
      waiting.emplace_back(new Client);
      ASSERT_TRUE(waiting.back()->connect(port));
    }
    expectRefused(silent, P::kErrBusy);
    serveValidClient(keyed ? key : nullptr);
    expectRefused(*waiting[0], P::kErrBusy);
    stop();
  }
  std::remove(keyFile.c_str());
}

TEST_F(Server, TheHandshakeHasADeadlineThatHeartbeatsDoNotExtend) {
  env.set("LUMO_DR_HANDSHAKE_TIMEOUT", "300");
  start();
  Client silent;
  ASSERT_TRUE(silent.connect(port));
  Client beating;
  ASSERT_TRUE(beating.connect(port));
  uint8_t nonce[P::kNonceSize] = {};
  ASSERT_TRUE(beating.send(P::kHello, std::vector<uint8_t>(nonce, nonce + sizeof nonce)));
  P::Header h;
  std::vector<uint8_t> b;
  ASSERT_TRUE(beating.receive(h, b));
  ASSERT_EQ(h.type, P::kChallenge);
  // Heartbeats after Hello are taken, but the deadline stays.
  for (int i = 0; i < 8; ++i) {
    beating.send(P::kHeartbeat);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  expectRefused(beating, P::kErrTimeout);
  expectRefused(silent, P::kErrTimeout);
  serveValidClient();
}

TEST_F(Server, PeersOutsideTheAllowListAreRefused) {
  env.set("LUMO_DR_ALLOW", "127.0.0.2");
  start();
  Client outside;
  ASSERT_TRUE(outside.connect(port, "127.0.0.1"));
  expectRefused(outside, P::kErrNotAllowed);
  Client inside;
  ASSERT_TRUE(inside.connect(port, "127.0.0.2"));
  EXPECT_EQ(inside.handshake(), P::kWelcome);
}

TEST_F(Server, KeyProofWithTheSharedKey) {
  const std::string keyFile = folder + "/key";
  std::ofstream(keyFile) << "a shared secret of the render farm";
  env.set("LUMO_DR_KEYFILE", keyFile);
  start();
  uint8_t key[P::kKeySize];
  ASSERT_EQ(P::loadKeyFile(keyFile.c_str(), key), "");
  uint8_t wrong[P::kKeySize];
  std::memcpy(wrong, key, sizeof key);
  wrong[0] ^= 1;
  {
    Client c;
    ASSERT_TRUE(c.connect(port));
    ASSERT_EQ(c.handshake(wrong), P::kError);
    EXPECT_TRUE(c.closedByNode());
  }
  {
    Client c;
    ASSERT_TRUE(c.connect(port));
    ASSERT_EQ(c.handshake(nullptr), P::kError) << "a client without the key";
  }
  {
    Client c;
    ASSERT_TRUE(c.connect(port));
    ASSERT_EQ(c.handshake(key), P::kWelcome);
    EXPECT_TRUE(c.nodeProved) << "the node proves the key too";
  }
  stop();
  std::remove(keyFile.c_str());
}

TEST_F(Server, StartRefusesBadSettings) {
  for (auto setting : {std::make_pair("LUMO_DR_KEYFILE", std::string("/nonexistent/key")),
                       std::make_pair("LUMO_DR_ALLOW", std::string("everyone")),
                       std::make_pair("LUMO_DR_CONTROLPORT", std::string("70000")),
                       std::make_pair("LUMO_DR_LISTEN", std::string("localhost")),
                       std::make_pair("LUMO_DR_HANDSHAKE_TIMEOUT", std::string("5 s"))}) {
    Env e;
    e.set(setting.first, setting.second);
    EXPECT_TRUE(initServer(&host.host, &node, 20211, nullptr)) << setting.first;
    EXPECT_EQ(getServerPort(), 0);
  }
}

TEST_F(Server, SceneTheHostDoesNotInitIsRefused) {
  start();
  Scene scene = Scene::standard();
  scene.refuse = true;
  Client c;
  ASSERT_TRUE(c.connect(port));
  ASSERT_EQ(c.handshake(), P::kWelcome);
  ASSERT_TRUE(c.sendScene(scene.text(), 1000));
  P::Header h;
  std::vector<uint8_t> b;
  ASSERT_TRUE(c.receive(h, b));
  ASSERT_EQ(h.type, P::kError);
  EXPECT_EQ(Client::errorText(b), "scene refused");
  EXPECT_TRUE(c.closedByNode());
  serveValidClient();
}

TEST_F(Server, SilentClientIsDroppedAtTheHeartbeatTimeout) {
  env.set("LUMO_DR_TIMEOUT", "300");
  start();
  Client c;
  ASSERT_TRUE(c.connect(port));
  ASSERT_EQ(c.handshake(), P::kWelcome);
  const auto t0 = std::chrono::steady_clock::now();
  P::Header h;
  std::vector<uint8_t> b;
  ASSERT_TRUE(c.receive(h, b));  // heartbeats are skipped
  EXPECT_EQ(h.type, P::kError);
  EXPECT_EQ(Client::errorCode(b), P::kErrTimeout);
  EXPECT_TRUE(c.closedByNode());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
  serveValidClient();
}

TEST_F(Server, DoneServerInTheMiddleOfARegion) {
  start();
  const Scene scene = slowScene();  // a region of many seconds
  Client c;
  ASSERT_TRUE(c.connect(port));
  ASSERT_NO_FATAL_FAILURE(toFrame(c, scene, 0, 4096));
  ASSERT_TRUE(c.askRegion(1, 0, 0, scene.width, scene.height));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto t0 = std::chrono::steady_clock::now();
  doneServer();
  node.closed = true;
  port = 0;
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_TRUE(c.closedByNode());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(node.callsAfterClose.load(), 0);
}

TEST_F(Server, AbortDropsTheRegionsAskedSoFar) {
  start();
  const Scene scene = slowScene();
  Client c;
  ASSERT_TRUE(c.connect(port));
  ASSERT_NO_FATAL_FAILURE(toFrame(c, scene, 0, 4096));
  ASSERT_TRUE(c.askRegion(1, 0, 0, scene.width, scene.height));
  ASSERT_TRUE(c.askRegion(2, 0, 0, scene.width, scene.height));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  P::Header h;
  std::vector<uint8_t> b;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(c.send(P::kAbort));
  ASSERT_TRUE(c.askRegion(3, 10, 10, 2, 2));
  ASSERT_TRUE(c.receive(h, b));
  ASSERT_EQ(h.type, P::kRegionResult) << Client::errorText(b);
  uint32_t id = 0;
  Image region;
  ASSERT_TRUE(Client::decodeRegion(b, {sizeof(Color), sizeof(float)}, id, region));
  EXPECT_EQ(id, 3u) << "the aborted regions send nothing";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}
