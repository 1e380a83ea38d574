// The wire protocol of distributed rendering (docs/dr.md, "Distributed
// rendering", gives every message byte for byte). Every message is a
// 16-byte little-endian header (magic, version, type, payload length)
// followed by its payload; each type has a payload length range and a
// direction, checked before a payload byte is read. Both sides use these
// helpers: the render node's server, the client of the core and the tests.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace LmUtils {
namespace DRProtocol {

// "LMDR" in the byte order of the stream.
constexpr uint32_t kMagic = 0x52444D4Cu;
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 16;
constexpr size_t kNonceSize = 32;
constexpr size_t kMacSize = 32;
constexpr size_t kHashSize = 32;
constexpr size_t kKeySize = 32;

// Limits of what a peer may send.
constexpr uint64_t kMaxSceneBytes = uint64_t(1) << 31;  // a scene with its packed files
constexpr uint32_t kMaxChunkBytes = 1u << 20;           // one scene chunk
constexpr uint32_t kMaxChannels = 256;                  // render channels of a frame
constexpr uint32_t kMaxChannelElement = 64;             // bytes of one channel value
constexpr uint64_t kMaxResultBytes = uint64_t(1) << 30; // one region result
constexpr uint32_t kMaxErrorText = 1024;
constexpr uint32_t kMaxPendingRegions = 1024;           // region requests not answered yet
constexpr uint64_t kMaxTaskBlockBytes = uint64_t(1) << 30;  // one task block
constexpr uint32_t kMaxTaskResults = 1u << 20;          // results of one task block
constexpr uint32_t kMaxPendingTaskRequests = 1024;      // task requests of a node not answered yet
constexpr size_t kTaskResultSize = 16;                  // one result record of a task
constexpr uint64_t kMaxFrameCacheBytes = uint64_t(1) << 30;  // the GI caches of one frame together
constexpr uint32_t kMaxFrameCaches = 8;                 // caches of one frame
constexpr int32_t kMaxPrepassRows = 1 << 15;            // rows of one prepass request
constexpr uint32_t kPrepassSampleBytes = 84;            // one irradiance-map sample record
// Bytes per pixel of a region result's image part: colour, background,
// transparency and alpha, three floats each.
constexpr uint32_t kPixelBytes = 48;

enum MessageType : uint16_t {
  kHello = 1,          // client: nonce
  kChallenge = 2,      // node: nonce, render threads, flags
  kKeyProof = 3,       // client: MAC over both nonces
  kWelcome = 4,        // node: its MAC over both nonces
  kSceneBegin = 5,     // client: scene size
  kSceneChunk = 6,     // client: scene bytes
  kSceneEnd = 7,       // client: BLAKE2b-256 of the scene
  kSceneReady = 8,     // node: the scene is loaded
  kFrameStart = 9,     // client: frame number
  kFrameReady = 10,    // node: image size and render channels of the frame
  kRegionRequest = 11, // client: region id and rectangle
  kRegionResult = 12,  // node: the region's pixels and channels
  kAbort = 13,         // client: drop every region asked so far
  kHeartbeat = 14,     // both
  kEnd = 15,           // both: end of the session
  kError = 16,         // both: code and text; the sender closes
  kTaskStart = 17,     // client: run the frame's tasks until Abort
  kTaskRequest = 18,   // node: a render thread asks a task for a block
  kTaskBlock = 19,     // client: the answer to a task request
  kTaskResult = 20,    // node: the results of a block it holds
  kFrameCaches = 21,   // client: the GI caches of the frame, computed once by the client
  kPrepassRequest = 22,  // client: rows of a GI prepass pass for the node to compute
  kPrepassResult = 23,   // node: the samples of the rows it was asked for
};

// Who may send a message type.
enum Sender { kFromClient = 1, kFromNode = 2, kFromBoth = 3 };

// Error codes of kError.
enum ErrorCodeValue : uint32_t {
  kErrProtocol = 1,       // malformed or unexpected message
  kErrBusy = 2,           // the node serves another client
  kErrNotAllowed = 3,     // the peer's address is not allowed
  kErrKeyRefused = 4,     // wrong or missing key proof
  kErrSceneRefused = 5,   // the scene was not accepted
  kErrRegionRefused = 6,  // a region outside the image or too large
  kErrRenderFailed = 7,   // the render failed on the node
  kErrTimeout = 8,        // the peer was silent past the heartbeat timeout
  kErrShutdown = 9,       // the node stops
};

// Flags of kChallenge.
constexpr uint32_t kChallengeKeyRequired = 1;

struct Header {
  uint32_t magic = 0;
  uint16_t version = 0;
  uint16_t type = 0;
  uint64_t length = 0;
};

// The payload length range and sender of a type; false for an unknown type.
bool typeLimits(uint16_t type, uint64_t &minLength, uint64_t &maxLength, Sender &sender);
// A name for messages ("Hello", ...), "unknown" for others.
const char *typeName(uint16_t type);

// The 16 header bytes of a message.
void encodeHeader(uint8_t out[kHeaderSize], uint16_t type, uint64_t length);
// Decodes and checks a header received from `from`: magic, version, a known
// type that this sender may send, and a length inside the type's range.
// Empty on success, else why the header is refused.
std::string decodeHeader(const uint8_t in[kHeaderSize], Sender from, Header &out);

// Little-endian payload writer.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t> &out) : out_(out) {}
  void u16(uint16_t v);
  void u32(uint32_t v);
  void i32(int32_t v) { u32(uint32_t(v)); }
  void u64(uint64_t v);
  void f32(float v);
  void bytes(const void *data, size_t size);

 private:
  std::vector<uint8_t> &out_;
};

// Bounded little-endian payload reader: a read past the end fails (answers
// zero and marks the reader failed) instead of reading beyond the payload.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  uint16_t u16();
  uint32_t u32();
  int32_t i32() { return int32_t(u32()); }
  uint64_t u64();
  float f32();
  // Copies `size` bytes; false (nothing copied) when fewer remain.
  bool bytes(void *dest, size_t size);
  // The next `size` bytes in place, or null when fewer remain.
  const uint8_t *take(size_t size);
  size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && pos_ == size_; }

 private:
  bool need(size_t n);
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// A whole message: header and payload.
std::vector<uint8_t> message(uint16_t type, const std::vector<uint8_t> &payload);
std::vector<uint8_t> errorMessage(uint32_t code, const std::string &text);
// A RegionRequest for the region of `width` x `height` pixels at (x, y).
std::vector<uint8_t> regionRequestMessage(uint32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

// The task exchange over the connection (lumo/drtask.h): a node's render
// thread asks for a block of a task, the client answers with the task's
// status and block, and the node sends the block's results back.
struct TaskRequest {
  uint32_t request = 0;    // the node's id of the request (answered in order of arrival)
  int32_t taskId = 0;
  int32_t dataIndex = 0;
  int32_t reserved = 0;
  int32_t colorWord = 0;
  uint32_t finished = 0;   // a block this thread is done with, without results; 0: none
};
constexpr size_t kTaskRequestSize = 24;
std::vector<uint8_t> taskRequestMessage(const TaskRequest &q);
bool decodeTaskRequest(const uint8_t *payload, size_t size, TaskRequest &out);

struct TaskBlock {
  uint32_t request = 0;    // the request answered
  int32_t status = 0;      // the task's status (DRTask)
  uint32_t block = 0;      // the block's id when status is 0, else 0
  const uint8_t *data = nullptr;  // the block's bytes, inside the payload
  size_t size = 0;
};
constexpr size_t kTaskBlockHeadSize = 12;
std::vector<uint8_t> taskBlockMessage(uint32_t request, int32_t status, uint32_t block, const void *data,
                                      size_t size);
// Empty on success, else why the payload is refused: a block id with a
// status other than 0, bytes without a block, or a block without an id.
std::string decodeTaskBlock(const uint8_t *payload, size_t size, TaskBlock &out);

struct TaskResult {
  uint32_t block = 0;
  int32_t taskId = 0;
  int32_t epoch = 0;
  uint32_t count = 0;
  const uint8_t *data = nullptr;  // count records of 16 bytes, inside the payload
};
constexpr size_t kTaskResultHeadSize = 16;
std::vector<uint8_t> taskResultMessage(uint32_t block, int32_t taskId, int32_t epoch, uint32_t count,
                                       const void *data);
// Empty on success, else why: a count above kMaxTaskResults or a payload
// that is not exactly the head and count records.
std::string decodeTaskResult(const uint8_t *payload, size_t size, TaskResult &out);

// The GI caches of a frame that the client computed (engine kind of
// lumo/globallight.h, the cache's file form).
struct FrameCache {
  int32_t kind = 0;
  std::vector<uint8_t> bytes;
};
constexpr size_t kFrameCachesHeadSize = 8;  // frame i32, count u32
constexpr size_t kFrameCacheHeadSize = 12;  // kind i32, size u64
std::vector<uint8_t> frameCachesMessage(int32_t frame, const std::vector<FrameCache> &caches);
// Empty on success, else why the payload is refused: more than
// kMaxFrameCaches caches, a kind given twice, sizes that do not add up to
// the payload.
std::string decodeFrameCaches(const uint8_t *payload, size_t size, int32_t &frame, std::vector<FrameCache> &out);

// Rows [y0, y1) of the prepass pass at `rate` of engine `kind` (the
// irradiance map, 0) of frame `frame`, asked of a node. With `hasMap` the
// map of the passes before follows (whole sample records to the end of the
// payload; none for the first pass); without, the node tests against the
// map of its last request.
struct PrepassRequest {
  uint32_t id = 0;
  int32_t frame = 0, kind = 0, rate = 0, y0 = 0, y1 = 0;
  bool hasMap = false;
  const uint8_t *map = nullptr;  // inside the payload
  size_t mapBytes = 0;
};
constexpr size_t kPrepassRequestHeadSize = 28;  // id, frame, kind, rate, y0, y1, map flag
std::vector<uint8_t> prepassRequestMessage(uint32_t id, int32_t frame, int32_t kind, int32_t rate, int32_t y0,
                                           int32_t y1, const std::vector<uint8_t> *map);
// Empty on success, else why: a kind other than the irradiance map, rows
// out of order or more than kMaxPrepassRows, a map flag other than 0 or 1,
// bytes after a head without a map, a map of no whole records.
std::string decodePrepassRequest(const uint8_t *payload, size_t size, PrepassRequest &out);

// The node's samples of a prepass request: per row of [y0, y1) its sample
// count, then the rows' samples in row order (records of
// kPrepassSampleBytes, in the order the node computed them).
struct PrepassResult {
  uint32_t id = 0;
  int32_t y0 = 0, y1 = 0;
  std::vector<uint32_t> counts;  // per row
  const uint8_t *samples = nullptr;  // inside the payload
  size_t sampleBytes = 0;
};
constexpr size_t kPrepassResultHeadSize = 12;  // id, y0, y1
// `rows` holds each row's records.
std::vector<uint8_t> prepassResultMessage(uint32_t id, int32_t y0, const std::vector<std::vector<uint8_t>> &rows);
// Empty on success, else why: rows out of order or too many, counts that
// do not add up to exactly the payload.
std::string decodePrepassResult(const uint8_t *payload, size_t size, PrepassResult &out);

// The task blocks one node holds, on the client: a block is given out with
// an id, and a result or a later request of the node gives it back. A node
// that is dropped loses its blocks to the others.
class HeldTaskBlocks {
 public:
  struct Block {
    int32_t taskId = 0;
    int32_t dataIndex = 0;
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point given;
  };
  // Keeps a copy of a block handed to the node; its id (never 0).
  uint32_t add(int32_t taskId, int32_t dataIndex, const void *data, size_t size,
               std::chrono::steady_clock::time_point now);
  // A result of the node: empty when it names a block the node holds, of
  // the same task (the block is then no longer held), else why not.
  std::string takeForResult(uint32_t id, int32_t taskId);
  // The node is done with a block without results; false when it holds no
  // such block.
  bool release(uint32_t id);
  // Every block held, oldest first; none is held afterwards.
  std::vector<Block> takeAll();
  size_t size() const { return blocks_.size(); }
  std::vector<uint32_t> ids() const;
  // When the oldest block was given (only with size() > 0).
  std::chrono::steady_clock::time_point oldest() const;

 private:
  uint32_t nextId_ = 1;
  std::vector<std::pair<uint32_t, Block>> blocks_;  // in the order given
};

// Crypto: libsodium, started once by these helpers.
// Fills `out` with random bytes.
void randomBytes(uint8_t *out, size_t size);
// The shared key of a key file: BLAKE2b-256 of the file's bytes, so any
// file of at least 16 bytes (random bytes, a long pass phrase) serves.
// Empty on success, else why the file is refused (the key is never part of
// the text).
std::string loadKeyFile(const char *path, uint8_t key[kKeySize]);
// The proof of a peer: crypto_auth (HMAC-SHA-512-256) under the key of the
// role's label followed by the client nonce and the node nonce. Roles:
// 'C' the client proves, 'N' the node proves.
void keyProof(const uint8_t key[kKeySize], char role, const uint8_t clientNonce[kNonceSize],
              const uint8_t nodeNonce[kNonceSize], uint8_t mac[kMacSize]);
// Checks a proof in constant time.
bool checkKeyProof(const uint8_t key[kKeySize], char role, const uint8_t clientNonce[kNonceSize],
                   const uint8_t nodeNonce[kNonceSize], const uint8_t mac[kMacSize]);

// BLAKE2b-256 of a scene, chunk by chunk.
class SceneHash {
 public:
  SceneHash();
  void update(const uint8_t *data, size_t size);
  void final(uint8_t out[kHashSize]);

 private:
  alignas(64) unsigned char state_[384];
};
// Compares two hashes in constant time.
bool sameHash(const uint8_t a[kHashSize], const uint8_t b[kHashSize]);

// IPv4 allow-list of LUMO_DR_ALLOW: addresses and ranges separated by
// commas or blanks, each "a.b.c.d", "a.b.c.d/bits" or "a.b.c.d-e.f.g.h".
class AllowList {
 public:
  // Empty on success, else the first entry that is not understood.
  std::string parse(const std::string &text);
  bool allows(uint32_t address) const;  // host order
  bool empty() const { return ranges_.empty(); }
  // True when some allowed address lies outside 127.0.0.0/8.
  bool allowsBeyondLoopback() const;

 private:
  struct Range {
    uint32_t first, last;
  };
  std::vector<Range> ranges_;
};
// "a.b.c.d" to a host-order address; false when it is not one.
bool parseIPv4(const std::string &text, uint32_t &address);
// 127.0.0.0/8.
inline bool isLoopback(uint32_t address) { return (address >> 24) == 127; }

// Lines that peers cause before they proved themselves, kept to a bounded
// rate: of each kind the first line of an interval is written, the others
// are counted and the count is written when the interval is over ("<kind>:
// N more in the last T s"), so a flood of connections gives a few lines
// per interval whatever its rate.
class LineLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LineLimiter(std::chrono::milliseconds interval) : interval_(interval) {}
  // The lines to write now for one line of `kind` (the count of the
  // kind's last interval when that one is over, then the line), or none.
  std::vector<std::string> line(const std::string &kind, const std::string &text, Clock::time_point now);
  // The counts of the intervals over by `now` (every count with `all`).
  std::vector<std::string> flush(Clock::time_point now, bool all);
  // The end of the earliest interval that holds a count (false when none).
  bool nextFlush(Clock::time_point &when) const;
  std::chrono::milliseconds interval() const { return interval_; }

 private:
  struct Kind {
    Clock::time_point start;
    uint64_t held = 0;
  };
  std::string count(const std::string &kind, const Kind &k) const;
  std::chrono::milliseconds interval_;
  std::map<std::string, Kind> kinds_;
};

// The settings both sides read from the environment. Each answers empty on
// success (the value set; an unset variable keeps the given default), else
// why the setting cannot be used.
// LUMO_DR_CONTROLPORT, else `fallback`; 0 .. 65535.
std::string readControlPort(int fallback, uint16_t &port);
// LUMO_DR_TIMEOUT: the heartbeat timeout, 50 .. 3600000 ms.
std::string readTimeout(std::chrono::milliseconds &timeout);
// LUMO_DR_HANDSHAKE_TIMEOUT: the node's deadline for a peer's Hello and key
// proof, 50 to 600000 ms (the default stays when the variable is unset).
std::string readHandshakeTimeout(std::chrono::milliseconds &timeout);
// LUMO_DR_KEYFILE: hasKey is set when the variable names a usable key file.
std::string readKey(bool &hasKey, uint8_t key[kKeySize]);

}  // namespace DRProtocol
}  // namespace LmUtils
