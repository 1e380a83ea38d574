// The distributed-rendering wire format, the key proof and the allow-list.
#include "lumo/drprotocol.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "win32/byteorder.h"

namespace LmUtils {
namespace DRProtocol {

namespace {

// Turns the messages between the client and the render nodes into bytes and back, and refuses
// payloads that break their layout. A receiver passes the fixed-size header to decodeHeader, which
// checks it against one table of types, and then the payload to that type's decoder. Encoders
// append through Writer and decoders consume through Reader, so both sides of a message must list
// the same fields in the same order. String-returning checks answer with an empty string on
// success. The rest supports a connection: key proofs, the scene hash, the address list,
// environment settings, records of blocks handed out and the throttling of log lines.
struct TypeInfo {
  const char *name;
  uint64_t minLength, maxLength;
  Sender sender;
};

// The one table that typeLimits, typeName and decodeHeader consult, so a type without an entry
// here is refused on receipt. Equal lengths mean a fixed payload; otherwise the maximum is the
// fixed head plus the largest variable part. FrameReady, for example, takes 16 bytes plus 12 for
// each channel, so three channels make 52. An encoder whose layout grows needs its limits raised
// here too.
TypeInfo typeInfo(uint16_t type, bool &known) {
  known = true;
  switch (type) {
    case kHello: return {"Hello", kNonceSize, kNonceSize, kFromClient};
    case kChallenge: return {"Challenge", kNonceSize + 8, kNonceSize + 8, kFromNode};
    case kKeyProof: return {"KeyProof", kMacSize, kMacSize, kFromClient};
    case kWelcome: return {"Welcome", kMacSize, kMacSize, kFromNode};
    case kSceneBegin: return {"SceneBegin", 8, 8, kFromClient};
    case kSceneChunk: return {"SceneChunk", 1, kMaxChunkBytes, kFromClient};
    case kSceneEnd: return {"SceneEnd", kHashSize, kHashSize, kFromClient};
    case kSceneReady: return {"SceneReady", 0, 0, kFromNode};
    case kFrameStart: return {"FrameStart", 4, 4, kFromClient};
    case kFrameReady: return {"FrameReady", 16, 16 + uint64_t(kMaxChannels) * 12, kFromNode};
    case kRegionRequest: return {"RegionRequest", 20, 20, kFromClient};
    case kRegionResult: return {"RegionResult", 24, 24 + kMaxResultBytes, kFromNode};
    case kAbort: return {"Abort", 0, 0, kFromClient};
    case kHeartbeat: return {"Heartbeat", 0, 0, kFromBoth};
    case kEnd: return {"End", 0, 0, kFromBoth};
    case kError: return {"Error", 4, 4 + kMaxErrorText, kFromBoth};
    case kTaskStart: return {"TaskStart", 0, 0, kFromClient};
    case kTaskRequest: return {"TaskRequest", kTaskRequestSize, kTaskRequestSize, kFromNode};
    case kTaskBlock: return {"TaskBlock", kTaskBlockHeadSize, kTaskBlockHeadSize + kMaxTaskBlockBytes, kFromClient};
    // The count limit is widened to 64 bits before multiplying, so the product is not computed in
    // a narrower integer type.
    case kTaskResult:
      return {"TaskResult", kTaskResultHeadSize, kTaskResultHeadSize + uint64_t(kMaxTaskResults) * kTaskResultSize,
              kFromNode};
    case kFrameCaches:
      return {"FrameCaches", kFrameCachesHeadSize,
              kFrameCachesHeadSize + uint64_t(kMaxFrameCaches) * kFrameCacheHeadSize + kMaxFrameCacheBytes,
              kFromClient};
    case kPrepassRequest:
      return {"PrepassRequest", kPrepassRequestHeadSize, kPrepassRequestHeadSize + kMaxFrameCacheBytes, kFromClient};
    case kPrepassResult:
      return {"PrepassResult", kPrepassResultHeadSize,
              kPrepassResultHeadSize + 4 * uint64_t(kMaxPrepassRows) + kMaxFrameCacheBytes, kFromNode};
    default: break;
  }
  // An unknown type still gets a printable name and zero limits; callers must go by `known`, not
  // by the limits.
  known = false;
  return {"unknown", 0, 0, kFromBoth};
}

// Runs sodium_init once per process, even when several threads arrive together. sodium_init
// answers 1 when the library was already initialised, so just negative values count as failure.
// The result is kept, so after a failed start each later call throws as well.
void startSodium() {
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] { result = sodium_init(); });
  if (result < 0) throw std::runtime_error("the crypto library could not start");
}

// Appends `v` as `bytes` little-endian bytes.
void put(std::vector<uint8_t> &out, uint64_t v, int bytes) {
  out.resize(out.size() + size_t(bytes));
  ByteOrder::putLE(out.data() + out.size() - size_t(bytes), v, bytes);
}

// The counterpart of put: reads `bytes` little-endian bytes. It does no bounds check, so the
// caller must have made sure that they exist.
uint64_t get(const uint8_t *p, int bytes) { return ByteOrder::getLE(p, bytes); }

// Client and node sign different labels, so a proof made for one role does not verify for the
// other, even with the same key and nonces. Any role other than 'N' is taken as the client.
const char *roleLabel(char role) { return role == 'N' ? "lumo-dr node proof" : "lumo-dr client proof"; }

// What a key proof signs: the role's label and both nonces.
std::vector<uint8_t> proofText(char role, const uint8_t clientNonce[kNonceSize], const uint8_t nodeNonce[kNonceSize]) {
  // The label goes in without its terminating zero, and the client's nonce comes first whichever
  // side is signing. Both peers must build identical bytes, or their proofs will not match.
  std::vector<uint8_t> text;
  const char *label = roleLabel(role);
  text.insert(text.end(), label, label + std::strlen(label));
  text.insert(text.end(), clientNonce, clientNonce + kNonceSize);
  text.insert(text.end(), nodeNonce, nodeNonce + kNonceSize);
  return text;
}

}  // namespace

// For an unknown type the outputs are still written, with limits of 0 and 0, so the return value
// has to be checked first.
bool typeLimits(uint16_t type, uint64_t &minLength, uint64_t &maxLength, Sender &sender) {
  bool known = false;
  const TypeInfo t = typeInfo(type, known);
  minLength = t.minLength;
  maxLength = t.maxLength;
  sender = t.sender;
  return known;
}

// Never null: a type outside the table gives "unknown", so the result can go straight into a
// message.
const char *typeName(uint16_t type) {
  bool known = false;
  return typeInfo(type, known).name;
}

// The fields take 4 + 2 + 2 + 8 = 16 bytes, and the copy takes kHeaderSize of them, so the
// constant and this list have to change together. decodeHeader reads the same offsets: 0, 4, 6 and
// 8.
void encodeHeader(uint8_t out[kHeaderSize], uint16_t type, uint64_t length) {
  std::vector<uint8_t> v;
  v.reserve(kHeaderSize);
  put(v, kMagic, 4);
  put(v, kVersion, 2);
  put(v, type, 2);
  put(v, length, 8);
  std::memcpy(out, v.data(), kHeaderSize);
}

// Fills `out` even when it refuses the header, so the fields are usable just when the returned
// text is empty. `from` is the peer that sent the bytes. Magic and version are tested first
// because the type and length have a meaning only within a known version of the format.
std::string decodeHeader(const uint8_t in[kHeaderSize], Sender from, Header &out) {
  out.magic = uint32_t(get(in, 4));
  out.version = uint16_t(get(in + 4, 2));
  out.type = uint16_t(get(in + 6, 2));
  out.length = get(in + 8, 8);
  if (out.magic != kMagic) return "bad magic";
  if (out.version != kVersion) return "unsupported protocol version " + std::to_string(out.version);
  bool known = false;
  const TypeInfo t = typeInfo(out.type, known);
  if (!known) return "unknown message type " + std::to_string(out.type);
  // Senders are bit flags, so a type marked for both sides passes whichever peer is sending.
  if ((t.sender & from) == 0) return std::string(t.name) + " may not be sent by this peer";
  // Both limits are inclusive. This needs nothing but the header, so an oversized length can be
  // refused before any payload is read or memory is set aside for it.
  if (out.length < t.minLength || out.length > t.maxLength)
    return std::string(t.name) + " with a payload of " + std::to_string(out.length) + " bytes";
  return std::string();
}

void Writer::u16(uint16_t v) { put(out_, v, 2); }
void Writer::u32(uint32_t v) { put(out_, v, 4); }
void Writer::u64(uint64_t v) { put(out_, v, 8); }
// Sends the float's bit pattern as a 32-bit integer, so the value arrives bit for bit and in the
// same byte order as the other fields.
void Writer::f32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  put(out_, bits, 4);
}
// Writes no length of its own: the reader must learn the size from the header's length or from a
// count written earlier.
void Writer::bytes(const void *data, size_t size) {
  const auto *p = static_cast<const uint8_t *>(data);
  out_.insert(out_.end(), p, p + size);
}

// Failure is sticky: after one short read, later reads fail too, even if they would fit. A decoder
// can therefore read a whole head and test ok() once. Comparing with size_ - pos_ instead of
// adding n to pos_ keeps a huge n from overflowing the sum.
bool Reader::need(size_t n) {
  if (!ok_ || size_ - pos_ < n) {
    ok_ = false;
    return false;
  }
  return true;
}
// Gives 0 when the bytes are missing, which looks like a real 0; ok() tells the two apart. The
// same holds for the other number readers.
uint16_t Reader::u16() {
  if (!need(2)) return 0;
  pos_ += 2;
  return uint16_t(get(data_ + pos_ - 2, 2));
}
uint32_t Reader::u32() {
  if (!need(4)) return 0;
  pos_ += 4;
  return uint32_t(get(data_ + pos_ - 4, 4));
}
uint64_t Reader::u64() {
  if (!need(8)) return 0;
  pos_ += 8;
  return get(data_ + pos_ - 8, 8);
}
float Reader::f32() {
  const uint32_t bits = u32();
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}
// On failure `dest` is left untouched.
bool Reader::bytes(void *dest, size_t size) {
  const uint8_t *p = take(size);
  if (!p) return false;
  if (size) std::memcpy(dest, p, size);
  return true;
}
// Returns a pointer into the payload, not a copy, so it is valid just as long as the buffer the
// Reader was built on. Null means that fewer than `size` bytes were left.
const uint8_t *Reader::take(size_t size) {
  if (!need(size)) return nullptr;
  pos_ += size;
  return data_ + pos_ - size;
}

// A message's header for a payload of `payload` bytes, with room for them.
static std::vector<uint8_t> headedMessage(uint16_t type, size_t payload) {
  std::vector<uint8_t> out(kHeaderSize);
  out.reserve(kHeaderSize + payload);
  encodeHeader(out.data(), type, payload);
  return out;
}

std::vector<uint8_t> message(uint16_t type, const std::vector<uint8_t> &payload) {
  std::vector<uint8_t> out = headedMessage(type, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The text is cut to kMaxErrorText because the type table allows 4 bytes of code plus that much
// text; a longer message would be refused by the receiver's header check.
std::vector<uint8_t> errorMessage(uint32_t code, const std::string &text) {
  std::vector<uint8_t> payload;
  Writer w(payload);
  w.u32(code);
  w.bytes(text.data(), std::min<size_t>(text.size(), kMaxErrorText));
  return message(kError, payload);
}

// Five fields of 4 bytes make the fixed 20 bytes that the type table demands.
std::vector<uint8_t> regionRequestMessage(uint32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
  std::vector<uint8_t> payload;
  Writer w(payload);
  w.u32(id);
  w.i32(x);
  w.i32(y);
  w.i32(width);
  w.i32(height);
  return message(kRegionRequest, payload);
}

std::vector<uint8_t> taskRequestMessage(const TaskRequest &q) {
  std::vector<uint8_t> payload;
  Writer w(payload);
  w.u32(q.request);
  w.i32(q.taskId);
  w.i32(q.dataIndex);
  w.i32(q.reserved);
  w.i32(q.colorWord);
  w.u32(q.finished);
  return message(kTaskRequest, payload);
}

// Reads the fields without checking each one, since a short read yields 0 and does not leave the
// buffer. The verdict comes from atEnd, so `out` must not be used when this returns false.
bool decodeTaskRequest(const uint8_t *payload, size_t size, TaskRequest &out) {
  Reader r(payload, size);
  out.request = r.u32();
  out.taskId = r.i32();
  out.dataIndex = r.i32();
  out.reserved = r.i32();
  out.colorWord = r.i32();
  out.finished = r.u32();
  return r.atEnd();
}

// Writes behind the header in the same vector, which spares a second copy of the block. The
// header's length is fixed beforehand, so the fields written here must add up to
// kTaskBlockHeadSize. `data` may be null when `size` is 0.
std::vector<uint8_t> taskBlockMessage(uint32_t request, int32_t status, uint32_t block, const void *data,
                                      size_t size) {
  std::vector<uint8_t> out = headedMessage(kTaskBlock, kTaskBlockHeadSize + size);
  Writer w(out);
  w.u32(request);
  w.i32(status);
  w.u32(block);
  if (size) w.bytes(data, size);
  return out;
}

// `out.data` points into `payload` and must not outlive it. Whatever follows the head is the
// block, so its size is not sent separately.
std::string decodeTaskBlock(const uint8_t *payload, size_t size, TaskBlock &out) {
  Reader r(payload, size);
  out.request = r.u32();
  out.status = r.i32();
  out.block = r.u32();
  if (!r.ok()) return "a task block shorter than its head";
  out.size = r.remaining();
  out.data = out.size ? r.take(out.size) : nullptr;
  // Id 0 stands for "no block", which is why HeldTaskBlocks::add never gives it out. Status 0
  // needs a real id, though the block may be empty; any other status must come with neither id nor
  // bytes.
  if (out.status == 0 && out.block == 0) return "a task block without an id";
  if (out.status != 0 && (out.block != 0 || out.size != 0)) return "a block with a status other than 0";
  return std::string();
}

// `data` must hold `count` records of kTaskResultSize bytes each. The count is not limited here;
// the receiver refuses more than kMaxTaskResults.
std::vector<uint8_t> taskResultMessage(uint32_t block, int32_t taskId, int32_t epoch, uint32_t count,
                                       const void *data) {
  const size_t bytes = size_t(count) * kTaskResultSize;
  std::vector<uint8_t> out = headedMessage(kTaskResult, kTaskResultHeadSize + bytes);
  Writer w(out);
  w.u32(block);
  w.i32(taskId);
  w.i32(epoch);
  w.u32(count);
  if (bytes) w.bytes(data, bytes);
  return out;
}

std::string decodeTaskResult(const uint8_t *payload, size_t size, TaskResult &out) {
  Reader r(payload, size);
  out.block = r.u32();
  out.taskId = r.i32();
  out.epoch = r.i32();
  out.count = r.u32();
  if (!r.ok()) return "a task result shorter than its head";
  // The count comes from the peer, so it is limited before it is used to work out a size. The next
  // check wants an exact fit: neither missing records nor bytes left over.
  if (out.count > kMaxTaskResults) return "a task result of " + std::to_string(out.count) + " records";
  if (r.remaining() != uint64_t(out.count) * kTaskResultSize)
    return "a task result of " + std::to_string(out.count) + " records in " + std::to_string(r.remaining()) +
           " bytes";
  out.data = out.count ? r.take(r.remaining()) : nullptr;
  return std::string();
}

std::vector<uint8_t> frameCachesMessage(int32_t frame, const std::vector<FrameCache> &caches) {
  // The sizes are summed in a first pass because the header, with the total length, is written
  // before the caches. This sum and the writes below must stay in step.
  size_t bytes = kFrameCachesHeadSize;
  for (const FrameCache &c : caches) bytes += kFrameCacheHeadSize + c.bytes.size();
  std::vector<uint8_t> out = headedMessage(kFrameCaches, bytes);
  Writer w(out);
  w.i32(frame);
  w.u32(uint32_t(caches.size()));
  for (const FrameCache &c : caches) {
    w.i32(c.kind);
    w.u64(c.bytes.size());
    if (!c.bytes.empty()) w.bytes(c.bytes.data(), c.bytes.size());
  }
  return out;
}

// Copies each cache into `out`, so unlike the task and prepass decoders the result does not depend
// on `payload`. After an error `out` may still hold the caches decoded before it.
std::string decodeFrameCaches(const uint8_t *payload, size_t size, int32_t &frame, std::vector<FrameCache> &out) {
  out.clear();
  Reader r(payload, size);
  frame = r.i32();
  const uint32_t count = r.u32();
  if (!r.ok()) return "frame caches shorter than their head";
  if (count > kMaxFrameCaches) return std::to_string(count) + " frame caches";
  for (uint32_t i = 0; i < count; ++i) {
    FrameCache c;
    c.kind = r.i32();
    const uint64_t bytes = r.u64();
    if (!r.ok()) return "a frame cache shorter than its head";
    // Compared in 64 bits before the cast to size_t below. It also guarantees that take succeeds,
    // so its result is not tested.
    if (bytes > r.remaining()) return "a frame cache of " + std::to_string(bytes) + " bytes in " +
                                      std::to_string(r.remaining());
    // An engine may have one cache per frame. The scan over earlier entries stays short because
    // the count is limited above.
    for (const FrameCache &seen : out)
      if (seen.kind == c.kind) return "the cache of engine " + std::to_string(c.kind) + " twice";
    const uint8_t *data = r.take(size_t(bytes));
    c.bytes.assign(data, data + bytes);
    out.push_back(std::move(c));
  }
  if (!r.atEnd()) return "bytes after the frame caches";
  return std::string();
}

std::vector<uint8_t> prepassRequestMessage(uint32_t id, int32_t frame, int32_t kind, int32_t rate, int32_t y0,
                                           int32_t y1, const std::vector<uint8_t> *map) {
  std::vector<uint8_t> out = headedMessage(kPrepassRequest, kPrepassRequestHeadSize + (map ? map->size() : 0));
  Writer w(out);
  w.u32(id);
  w.i32(frame);
  w.i32(kind);
  w.i32(rate);
  w.i32(y0);
  w.i32(y1);
  // The flag separates a null `map` (0, none sent with this request) from an empty one (1, sent
  // but without samples); the byte count alone would be 0 in both cases.
  w.u32(map ? 1 : 0);
  if (map && !map->empty()) w.bytes(map->data(), map->size());
  return out;
}

// `out.map` points into `payload`, and is null both for an absent map and for an empty one;
// `out.hasMap` tells which.
std::string decodePrepassRequest(const uint8_t *payload, size_t size, PrepassRequest &out) {
  Reader r(payload, size);
  out.id = r.u32();
  out.frame = r.i32();
  out.kind = r.i32();
  out.rate = r.i32();
  out.y0 = r.i32();
  out.y1 = r.i32();
  const uint32_t flag = r.u32();
  if (!r.ok()) return "a prepass request shorter than its head";
  // Engine 0 is the one kind accepted here, although the encoder writes any kind it is given.
  if (out.kind != 0) return "a prepass of engine " + std::to_string(out.kind);
  // Rows form the half-open band [y0, y1), which must not be empty: 16 to 32 means 16 rows, 16 to
  // 16 is refused. The subtraction is done in 64 bits.
  if (out.y0 < 0 || out.y1 <= out.y0 || int64_t(out.y1) - out.y0 > kMaxPrepassRows)
    return "prepass rows " + std::to_string(out.y0) + " to " + std::to_string(out.y1);
  if (flag > 1) return "a map flag of " + std::to_string(flag);
  out.hasMap = flag == 1;
  out.mapBytes = size_t(r.remaining());
  if (!out.hasMap && out.mapBytes) return "bytes after a prepass request without a map";
  // The map has to be a whole number of sample records; a remainder means that it was cut or laid
  // out differently.
  if (out.mapBytes % kPrepassSampleBytes) return "a map of " + std::to_string(out.mapBytes) + " bytes";
  out.map = out.mapBytes ? r.take(out.mapBytes) : nullptr;
  return std::string();
}

// Row i of `rows` is image row y0 + i. The per-row counts all go before the samples, so four rows
// from y0 = 8 give y1 = 12 and 16 bytes of counts, followed by the samples in row order.
std::vector<uint8_t> prepassResultMessage(uint32_t id, int32_t y0, const std::vector<std::vector<uint8_t>> &rows) {
  size_t bytes = kPrepassResultHeadSize + 4 * rows.size();
  for (const auto &row : rows) bytes += row.size();
  std::vector<uint8_t> out = headedMessage(kPrepassResult, bytes);
  Writer w(out);
  w.u32(id);
  w.i32(y0);
  w.i32(int32_t(y0 + int64_t(rows.size())));
  // The division drops a remainder, so each row must hold whole records; otherwise the bytes sent
  // would exceed the counts and the decoder would refuse the message.
  for (const auto &row : rows) w.u32(uint32_t(row.size() / kPrepassSampleBytes));
  for (const auto &row : rows)
    if (!row.empty()) w.bytes(row.data(), row.size());
  return out;
}

std::string decodePrepassResult(const uint8_t *payload, size_t size, PrepassResult &out) {
  Reader r(payload, size);
  out.id = r.u32();
  out.y0 = r.i32();
  out.y1 = r.i32();
  out.counts.clear();
  if (!r.ok()) return "a prepass result shorter than its head";
  // Also bounds the loop below, which runs once for each row the peer claims, to kMaxPrepassRows
  // steps.
  if (out.y0 < 0 || out.y1 <= out.y0 || int64_t(out.y1) - out.y0 > kMaxPrepassRows)
    return "prepass rows " + std::to_string(out.y0) + " to " + std::to_string(out.y1);
  // Summed in 64 bits, since several 32-bit counts can exceed 32 bits. If the counts run out
  // early, u32 returns 0 for the rest, and the ok() test after the loop reports it.
  uint64_t samples = 0;
  for (int32_t y = out.y0; y < out.y1; ++y) {
    out.counts.push_back(r.u32());
    samples += out.counts.back();
  }
  if (!r.ok()) return "a prepass result cut in its row counts";
  if (r.remaining() != samples * kPrepassSampleBytes)
    return std::to_string(samples) + " prepass samples in " + std::to_string(r.remaining()) + " bytes";
  // Splitting `samples` into rows is left to the caller: row y0 + i starts after the records of
  // counts[0] to counts[i - 1].
  out.sampleBytes = size_t(r.remaining());
  out.samples = out.sampleBytes ? r.take(out.sampleBytes) : nullptr;
  return std::string();
}

// Keeps its own copy of the block, so that it can be handed out again if the holder is lost.
// Entries are appended in the order given, which oldest() relies on.
uint32_t HeldTaskBlocks::add(int32_t taskId, int32_t dataIndex, const void *data, size_t size,
                             std::chrono::steady_clock::time_point now) {
  Block b;
  b.taskId = taskId;
  b.dataIndex = dataIndex;
  const auto *p = static_cast<const uint8_t *>(data);
  b.bytes.assign(p, p + size);
  b.given = now;
  uint32_t id = nextId_++;
  if (id == 0) id = nextId_++;  // after wrapping around
  blocks_.emplace_back(id, std::move(b));
  return id;
}

// Ends the holding of a block when its result arrives. With the wrong task the entry stays held,
// so takeAll can still recover the block. A second result for the same id is refused, because the
// first one erased it.
std::string HeldTaskBlocks::takeForResult(uint32_t id, int32_t taskId) {
  for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
    if (it->first != id) continue;
    if (it->second.taskId != taskId) return "sent a result of another task than its block";
    blocks_.erase(it);
    return std::string();
  }
  return "sent a result for a block it does not hold";
}

// Drops a block without a result. An unknown id is reported with false and changes nothing.
bool HeldTaskBlocks::release(uint32_t id) {
  for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
    if (it->first != id) continue;
    blocks_.erase(it);
    return true;
  }
  return false;
}

// Moves the blocks out, oldest first, and leaves nothing held, so a result arriving later for one
// of them is refused. The ids are not passed on; handing a block out again through add gives it a
// new one.
std::vector<HeldTaskBlocks::Block> HeldTaskBlocks::takeAll() {
  std::vector<Block> out;
  for (auto &b : blocks_) out.push_back(std::move(b.second));
  blocks_.clear();
  return out;
}

std::vector<uint32_t> HeldTaskBlocks::ids() const {
  std::vector<uint32_t> out;
  for (const auto &b : blocks_) out.push_back(b.first);
  return out;
}

// The front entry is the oldest because add appends and erasing keeps the order, provided that
// callers pass a `now` that does not go back. With nothing held the result is the clock's epoch,
// which must not be taken for a real time.
std::chrono::steady_clock::time_point HeldTaskBlocks::oldest() const {
  return blocks_.empty() ? std::chrono::steady_clock::time_point() : blocks_.front().second.given;
}

void randomBytes(uint8_t *out, size_t size) {
  startSodium();
  randombytes_buf(out, size);
}

// The key is a hash of the file's entire content, so a file of any length gives kKeySize bytes.
// Every byte counts, including a final line break: both machines need identical files. If the file
// cannot be opened, `key` is not written.
std::string loadKeyFile(const char *path, uint8_t key[kKeySize]) {
  startSodium();
  FILE *f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return std::string("the key file \"") + (path ? path : "") + "\" cannot be read";
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kKeySize);
  unsigned char buffer[4096];
  size_t total = 0;
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    crypto_generichash_update(&state, buffer, n);
    total += n;
  }
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  // The buffer and then the hash state are wiped because they held key material that would
  // otherwise stay on the stack.
  sodium_memzero(buffer, sizeof buffer);
  crypto_generichash_final(&state, key, kKeySize);
  sodium_memzero(&state, sizeof state);
  // A read error ends the loop just as the end of the file does, so it has to be asked for
  // separately. The key by then covers part of the file and is wiped.
  if (readError) {
    sodium_memzero(key, kKeySize);
    return std::string("the key file \"") + path + "\" cannot be read";
  }
  // Counts the raw bytes of the file: 15 are refused, 16 accepted.
  if (total < 16) {
    sodium_memzero(key, kKeySize);
    return std::string("the key file \"") + path + "\" holds fewer than 16 bytes";
  }
  return std::string();
}

// Both nonces go into the signed text, so a proof from one exchange does not fit another with
// different nonces. The assertion ties the protocol's sizes to those of crypto_auth, which writes
// and reads exactly that many bytes.
void keyProof(const uint8_t key[kKeySize], char role, const uint8_t clientNonce[kNonceSize],
              const uint8_t nodeNonce[kNonceSize], uint8_t mac[kMacSize]) {
  static_assert(crypto_auth_BYTES == kMacSize && crypto_auth_KEYBYTES == kKeySize, "HMAC-SHA-512-256 sizes");
  startSodium();
  const std::vector<uint8_t> text = proofText(role, clientNonce, nodeNonce);
  crypto_auth(mac, text.data(), text.size(), key);
}

// `role` is the role of the peer that made the proof, not of the one checking it.
// crypto_auth_verify recomputes the code and compares in constant time.
bool checkKeyProof(const uint8_t key[kKeySize], char role, const uint8_t clientNonce[kNonceSize],
                   const uint8_t nodeNonce[kNonceSize], const uint8_t mac[kMacSize]) {
  startSodium();
  const std::vector<uint8_t> text = proofText(role, clientNonce, nodeNonce);
  return crypto_auth_verify(mac, text.data(), text.size(), key) == 0;
}

// `state_` is plain storage that the methods reinterpret as the library's state; the assertion
// catches a library whose state has outgrown it.
SceneHash::SceneHash() {
  static_assert(sizeof(crypto_generichash_state) <= sizeof(state_), "hash state fits");
  startSodium();
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state *>(state_), nullptr, 0, kHashSize);
}
// May be called for each chunk as it passes: the hash depends on the bytes and their order, not on
// where the chunks are divided.
void SceneHash::update(const uint8_t *data, size_t size) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state *>(state_), data, size);
}
// Ends the hash. No update may follow, and another scene needs a new object.
void SceneHash::final(uint8_t out[kHashSize]) {
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state *>(state_), out, kHashSize);
}
bool sameHash(const uint8_t a[kHashSize], const uint8_t b[kHashSize]) { return sodium_memcmp(a, b, kHashSize) == 0; }

// Accepts exactly four decimal parts of one to three digits, with nothing before or after. The
// first part lands in the top byte, so parts 1, 2, 3, 4 give 0x01020304 and ranges compare as
// plain integers. `address` is written on success only.
bool parseIPv4(const std::string &text, uint32_t &address) {
  uint32_t parts[4];
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    size_t digits = 0;
    uint32_t v = 0;
    // Stops after three digits, so `v` stays at or below 999; a fourth digit then fails as a
    // missing dot or as trailing text.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 3) {
      v = v * 10 + uint32_t(text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || v > 255) return false;
    parts[i] = v;
  }
  if (pos != text.size()) return false;
  address = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
  return true;
}

// Replaces the list and returns the first entry it cannot read, or an empty string. Ranges before
// a bad entry remain in the list, so the caller must heed the result. Neighbouring separators,
// such as a comma and a space, yield empty entries that are skipped.
std::string AllowList::parse(const std::string &text) {
  ranges_.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find_first_of(", \t", pos);
    const std::string entry = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (entry.empty()) continue;
    Range r{};
    const size_t slash = entry.find('/');
    const size_t dash = entry.find('-');
    if (slash != std::string::npos) {
      uint32_t a = 0;
      const std::string bitsText = entry.substr(slash + 1);
      if (!parseIPv4(entry.substr(0, slash), a) || bitsText.empty() || bitsText.size() > 2 ||
          bitsText.find_first_not_of("0123456789") != std::string::npos)
        return entry;
      // Cannot throw: the text was checked to be one or two digits.
      const int bits = std::stoi(bitsText);
      if (bits > 32) return entry;
      // Shifting a 32-bit value by 32 is undefined, so a prefix of 0 gets its mask separately.
      // With 24 bits the mask is 0xFFFFFF00, and 0x01020304 becomes the range 0x01020300 to
      // 0x010203FF.
      const uint32_t mask = bits == 0 ? 0u : ~uint32_t(0) << (32 - bits);
      r.first = a & mask;
      r.last = r.first | ~mask;
    } else if (dash != std::string::npos) {
      if (!parseIPv4(entry.substr(0, dash), r.first) || !parseIPv4(entry.substr(dash + 1), r.last) ||
          r.last < r.first)
        return entry;
    } else {
      if (!parseIPv4(entry, r.first)) return entry;
      r.last = r.first;
    }
    ranges_.push_back(r);
  }
  return std::string();
}

namespace {
// A variable set to nothing counts as not set.
const char *setting(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? v : nullptr;
}
}  // namespace

// `fallback` goes through the same range check as the variable, and `port` is written only on
// success. Text beyond the range of long long is clamped by strtoll and so fails that check too.
std::string readControlPort(int fallback, uint16_t &port) {
  long long value = fallback;
  if (const char *text = setting("LUMO_DR_CONTROLPORT")) {
    char *end = nullptr;
    value = std::strtoll(text, &end, 10);
    if (!end || *end != 0) return std::string("LUMO_DR_CONTROLPORT is not a port number: \"") + text + "\"";
  }
  if (value < 0 || value > 65535) return "the control port " + std::to_string(value) + " is outside 0..65535";
  port = uint16_t(value);
  return std::string();
}

// Leaves `timeout` as it was when the variable is unset or refused, so the caller puts its default
// there first. Text after the number, such as a unit, is refused.
std::string readTimeout(std::chrono::milliseconds &timeout) {
  if (const char *text = setting("LUMO_DR_TIMEOUT")) {
    char *end = nullptr;
    const long long ms = std::strtoll(text, &end, 10);
    if (!end || *end != 0 || ms < 50 || ms > 3600000)
      return std::string("LUMO_DR_TIMEOUT is not a time of 50 to 3600000 ms: \"") + text + "\"";
    timeout = std::chrono::milliseconds(ms);
  }
  return std::string();
}

std::string readHandshakeTimeout(std::chrono::milliseconds &timeout) {
  if (const char *text = setting("LUMO_DR_HANDSHAKE_TIMEOUT")) {
    char *end = nullptr;
    const long long ms = std::strtoll(text, &end, 10);
    if (!end || *end != 0 || ms < 50 || ms > 600000)
      return std::string("LUMO_DR_HANDSHAKE_TIMEOUT is not a time of 50 to 600000 ms: \"") + text + "\"";
    timeout = std::chrono::milliseconds(ms);
  }
  return std::string();
}

// Without a configured file the result is an empty string with `hasKey` false, so the string alone
// does not show that `key` was filled.
std::string readKey(bool &hasKey, uint8_t key[kKeySize]) {
  hasKey = false;
  const char *path = setting("LUMO_DR_KEYFILE");
  if (!path) return std::string();
  std::string error = loadKeyFile(path, key);
  hasKey = error.empty();
  return error;
}

// Takes the address in parseIPv4's byte order. Both ends of a range belong to it, and an empty
// list allows nothing.
bool AllowList::allows(uint32_t address) const {
  for (const Range &r : ranges_)
    if (address >= r.first && address <= r.last) return true;
  return false;
}

// True as soon as one range reaches outside 0x7F000000 to 0x7FFFFFFF, the loopback block, even if
// it also covers part of it.
bool AllowList::allowsBeyondLoopback() const {
  for (const Range &r : ranges_)
    if (r.first < 0x7F000000u || r.last > 0x7FFFFFFFu) return true;
  return false;
}

// ---------------------------------------------------------------- log lines

std::string LineLimiter::count(const std::string &kind, const Kind &k) const {
  // Rounds an interval in milliseconds to tenths of a second: 1250 becomes 13 tenths, printed as
  // 1.3. The interval is the configured one, not the time that really passed.
  const long long tenths = (interval_.count() + 50) / 100;
  return kind + ": " + std::to_string(k.held) + " more in the last " + std::to_string(tenths / 10) + "." +
         std::to_string(tenths % 10) + " s";
}

// The first line of a kind passes and opens a window of interval_; lines inside it are counted and
// their text is dropped. With 10 s and lines at 0, 3, 7 and 12 s, those at 3 and 7 return nothing,
// and the one at 12 returns "2 more" followed by its own text and opens a new window.
std::vector<std::string> LineLimiter::line(const std::string &kind, const std::string &text, Clock::time_point now) {
  std::vector<std::string> out;
  auto it = kinds_.find(kind);
  if (it != kinds_.end() && now - it->second.start < interval_) {
    ++it->second.held;
    return out;
  }
  if (it != kinds_.end() && it->second.held > 0) out.push_back(count(kind, it->second));
  Kind &k = kinds_[kind];
  k.start = now;
  k.held = 0;
  out.push_back(text);
  return out;
}

// Reports held counts whose window has ended, for kinds that get no further line to trigger it;
// `all` reports the open windows too. The window's start is kept, so after such an early report
// further lines are still held until it ends.
std::vector<std::string> LineLimiter::flush(Clock::time_point now, bool all) {
  std::vector<std::string> out;
  for (auto &entry : kinds_) {
    Kind &k = entry.second;
    if (k.held == 0 || (!all && now - k.start < interval_)) continue;
    out.push_back(count(entry.first, k));
    k.held = 0;
  }
  return out;
}

// The earliest end of a window with held lines, the moment from which flush has something to
// report. It may already have passed. When nothing is held, `when` is left unchanged.
bool LineLimiter::nextFlush(Clock::time_point &when) const {
  bool any = false;
  for (const auto &entry : kinds_) {
    if (entry.second.held == 0) continue;
    const Clock::time_point end = entry.second.start + interval_;
    if (!any || end < when) when = end;
    any = true;
  }
  return any;
}

}  // namespace DRProtocol
}  // namespace LmUtils
