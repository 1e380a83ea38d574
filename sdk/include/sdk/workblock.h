// The records of the real-time engine's work exchange: a work block (an
// 84-byte header `PacketImageTaskParams` followed by a change buffer of scene
// changes), and the 16-byte `SampleResult` records that come back. Blocks go
// to render nodes and results come back over the network, so every reader
// checks each field against the bytes that remain before it reads it.
//
// Block header (little-endian, floats IEEE single precision):
//   0  eye (3 floats)          12 target (3 floats)       24 up (3 floats)
//   36 epoch (i64)             44 first sample (u32, high word 0)
//   52 sample count (i64)      60 epoch start (u32, high word 0)
//   68 maxBounces (i32)        72 samplesPerPass (i32)
//   76 giEnabled (i32)         80 fixedPixelSequence (i32)
// Change buffer: record count (i32), data index (i32), then the records.
// A change buffer of 8 bytes or less holds no record.
// Change record: 0 tag (u32, not read), 4 kind (i32), 8 value (u64),
//   16 plug-in id (u64), 24 payload size (u32), 28 reserved (12 bytes, not
//   read), 40 payload; the next record starts right after the payload.
// Result: 0 x (u16), 2 y (u16), 4 red, 8 green, 12 blue (floats).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace LmUtils {

namespace WorkBlock {
constexpr size_t kHeaderSize = 84;
constexpr size_t kChangeBufferHeaderSize = 8;
constexpr size_t kChangeRecordHeaderSize = 40;
constexpr size_t kResultSize = 16;
// A parameter name is at most this long; a longer one is cut here and the
// byte after it is taken for its terminator.
constexpr size_t kNameLimit = 512;
// The most samples one block may ask for: 64 rays times 65536 packets. A
// larger count (or a negative one) in a received header is refused.
constexpr int64_t kMaxBlockSamples = int64_t(64) * 65536;
}  // namespace WorkBlock

struct PacketImageTaskParams {
  float eye[3] = {0, 0, 0};
  float target[3] = {0, 0, 0};
  float up[3] = {0, 0, 0};
  int64_t epoch = 0;
  uint32_t firstSample = 0;
  int64_t sampleCount = 0;
  uint32_t epochStart = 0;
  int32_t maxBounces = 0;
  int32_t samplesPerPass = 0;
  int32_t giEnabled = 0;
  int32_t fixedPixelSequence = 0;
};

enum class ChangeKind : int32_t {
  DeletePlugin = 0,
  StartPlugin = 1,
  CreatePlugin = 2,
  ParameterChange = 3,
  RecompileGeometry = 4,
  SceneClearBegin = 5,
  SceneClearEnd = 6,
  ReplacePlugin = 7,
  BatchComplete = 8,
};

// One change record as read from a buffer. The pointers point into the
// buffer, which must outlive the record.
struct ChangeRecord {
  int32_t kind = 0;
  uint64_t value = 0;     // the create operation's value (kind 2)
  uint64_t pluginId = 0;
  const unsigned char *payload = nullptr;
  uint32_t payloadSize = 0;
  // Kind 2: the NUL-terminated text of the create operation.
  const char *createText = nullptr;
  // Kind 3: the parameter name (not terminated when it was cut at the name
  // limit), its type and the value bytes that follow.
  std::string paramName;
  int32_t paramType = 0;
  const unsigned char *paramValue = nullptr;
  size_t paramValueSize = 0;
  // Kind 7: the value handed to the replace operation.
  uint64_t replaceValue = 0;

  // Kinds 0 to 8 are applied; every other kind is stepped over.
  bool known() const { return kind >= 0 && kind <= 8; }
};

struct ChangeBuffer {
  bool present = false;  // more than the 8 bytes of its own header
  int32_t count = 0;     // the count the buffer gives
  int32_t dataIndex = 0;
  std::vector<ChangeRecord> records;  // the records that passed every check
  // Set when a record failed a check: that record and the rest of the
  // buffer were dropped.
  std::string warning;
};

struct DecodedBlock {
  PacketImageTaskParams params;
  ChangeBuffer changes;
};

struct SampleResult {
  uint16_t x = 0;
  uint16_t y = 0;
  float r = 0, g = 0, b = 0;
};

// Header.
void encodeTaskParams(const PacketImageTaskParams &params, unsigned char out[WorkBlock::kHeaderSize]);
// False with a message in `error` for fewer than 84 bytes or a sample
// count outside 0..kMaxBlockSamples.
bool decodeTaskParams(const void *data, size_t size, PacketImageTaskParams &out, std::string *error);

// Change buffer. Records that fail a check end the parse: the records before
// them are kept and `warning` says which failed and why.
void parseChangeBuffer(const void *data, size_t size, ChangeBuffer &out);

// A whole block: the header, then the change buffer behind it.
bool decodeWorkBlock(const void *data, size_t size, DecodedBlock &out, std::string *error);
std::vector<unsigned char> encodeWorkBlock(const PacketImageTaskParams &params,
                                           const std::vector<unsigned char> &changeBuffer);

// Writes change buffers: records are appended, and the buffer's header
// carries their count and the data index given at the start.
class ChangeBufferWriter {
 public:
  explicit ChangeBufferWriter(int32_t dataIndex = 0);
  // A record with the given kind and payload (the tag and the reserved
  // words are written as zeros).
  void add(int32_t kind, uint64_t value, uint64_t pluginId, const void *payload, uint32_t payloadSize);
  void add(ChangeKind kind, uint64_t pluginId) { add(int32_t(kind), 0, pluginId, nullptr, 0); }
  // Kind 2: `text` with its terminator.
  void addCreate(uint64_t value, uint64_t pluginId, const std::string &text);
  // Kind 3: false (and nothing written) for a name longer than the name
  // limit or holding a NUL, which a reader could not give back.
  bool addParameterChange(uint64_t pluginId, const std::string &name, int32_t type, const void *valueBytes,
                          size_t valueSize);
  // Kind 7.
  void addReplace(uint64_t pluginId, uint64_t replaceValue);

  int32_t count() const { return count_; }
  const std::vector<unsigned char> &bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
  int32_t count_ = 0;
};

// Results, packed back to back.
std::vector<unsigned char> encodeResults(const std::vector<SampleResult> &results);
// The same into `out`, which holds count x 16 bytes.
void encodeResults(const SampleResult *results, size_t count, unsigned char *out);
// Reads min(count, size / 16) records; a negative count reads none.
std::vector<SampleResult> decodeResults(const void *data, size_t size, int64_t count);

}  // namespace LmUtils
