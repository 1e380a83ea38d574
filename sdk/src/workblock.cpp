/*
 * Converts work blocks and sample results between structures and bytes. A block is a fixed header
 * of task parameters, optionally followed by a change buffer with its own small header and
 * variable-length records. The encoder and decoder of each part repeat the same offsets by hand,
 * so a layout change must be made on both sides. A bad task header rejects the block, whereas a
 * bad change record costs just itself and those behind it. Decoded records point into the input
 * bytes, which must therefore outlive them.
 */
#include "sdk/workblock.h"

#include <cstring>

#include "win32/byteorder.h"

namespace LmUtils {

using namespace WorkBlock;

void encodeTaskParams(const PacketImageTaskParams &p, unsigned char out[kHeaderSize]) {
  for (int i = 0; i < 3; ++i) {
    // Three vectors of three floats, 12 bytes each, fill bytes 0 to 35; target[1], for example,
    // lands at 16.
    ByteOrder::putF32(out + 4 * i, p.eye[i]);
    ByteOrder::putF32(out + 12 + 4 * i, p.target[i]);
    ByteOrder::putF32(out + 24 + 4 * i, p.up[i]);
  }
  // Signed fields travel as their unsigned bit pattern, and the decoder casts them back, so
  // negative values survive.
  ByteOrder::putU64(out + 36, uint64_t(p.epoch));
  ByteOrder::putU64(out + 44, p.firstSample);
  ByteOrder::putU64(out + 52, uint64_t(p.sampleCount));
  ByteOrder::putU64(out + 60, p.epochStart);
  ByteOrder::putU32(out + 68, uint32_t(p.maxBounces));
  ByteOrder::putU32(out + 72, uint32_t(p.samplesPerPass));
  ByteOrder::putU32(out + 76, uint32_t(p.giEnabled));
  ByteOrder::putU32(out + 80, uint32_t(p.fixedPixelSequence));
}

bool decodeTaskParams(const void *data, size_t size, PacketImageTaskParams &out, std::string *error) {
  if (data == nullptr || size < kHeaderSize) {
    if (error) *error = "work block of " + std::to_string(size) + " bytes is shorter than its 84-byte header";
    return false;
  }
  const auto *in = static_cast<const unsigned char *>(data);
  // Fills a local copy, so a rejected block leaves the caller's parameters untouched.
  PacketImageTaskParams p;
  for (int i = 0; i < 3; ++i) {
    p.eye[i] = ByteOrder::getF32(in + 4 * i);
    p.target[i] = ByteOrder::getF32(in + 12 + 4 * i);
    p.up[i] = ByteOrder::getF32(in + 24 + 4 * i);
  }
  p.epoch = int64_t(ByteOrder::getU64(in + 36));
  p.firstSample = ByteOrder::getU32(in + 44);  // the high word is written as 0
  p.sampleCount = int64_t(ByteOrder::getU64(in + 52));
  p.epochStart = ByteOrder::getU32(in + 60);
  p.maxBounces = int32_t(ByteOrder::getU32(in + 68));
  p.samplesPerPass = int32_t(ByteOrder::getU32(in + 72));
  p.giEnabled = int32_t(ByteOrder::getU32(in + 76));
  p.fixedPixelSequence = int32_t(ByteOrder::getU32(in + 80));
  // A count of 0 is accepted. The count comes from the input, so it is bounded before a caller can
  // use it.
  if (p.sampleCount < 0 || p.sampleCount > kMaxBlockSamples) {
    if (error)
      *error = "work block asks for " + std::to_string(p.sampleCount) + " samples (at most " +
               std::to_string(kMaxBlockSamples) + ")";
    return false;
  }
  out = p;
  return true;
}

namespace {

// Checks one record's payload by its kind; an empty result means it is good.
std::string readPayload(ChangeRecord &rec) {
  const unsigned char *p = rec.payload;
  const size_t n = rec.payloadSize;
  switch (rec.kind) {
    case int32_t(ChangeKind::CreatePlugin):
      // createText points straight into the payload, so the terminator must lie within it or
      // reading the text would run past the record.
      if (n == 0 || std::memchr(p, 0, n) == nullptr) return "create text without a terminator";
      rec.createText = reinterpret_cast<const char *>(p);
      return {};
    case int32_t(ChangeKind::ParameterChange): {
      // The search for the name's end stops at kNameLimit, even when the payload is longer.
      const size_t window = n < kNameLimit ? n : kNameLimit;
      const void *nul = window ? std::memchr(p, 0, window) : nullptr;
      size_t nameLength;
      if (nul != nullptr) {
        nameLength = size_t(static_cast<const unsigned char *>(nul) - p);
      } else if (n > kNameLimit) {
        // This branch also takes a name of exactly kNameLimit characters, whose real terminator is
        // that next byte.
        nameLength = kNameLimit;  // cut; the next byte stands for the terminator
      } else {
        return "parameter name without a terminator";
      }
      const size_t typeAt = nameLength + 1;
      // The first test keeps the unsigned subtraction from wrapping when the name fills the
      // payload.
      if (typeAt > n || n - typeAt < 4) return "parameter change without its type";
      rec.paramName.assign(reinterpret_cast<const char *>(p), nameLength);
      rec.paramType = int32_t(ByteOrder::getU32(p + typeAt));
      rec.paramValue = p + typeAt + 4;
      rec.paramValueSize = n - typeAt - 4;
      return {};
    }
    case int32_t(ChangeKind::ReplacePlugin):
      // Bytes beyond the first eight are ignored.
      if (n < 8) return "replace record without its 8-byte value";
      rec.replaceValue = ByteOrder::getU64(p);
      return {};
    default:
      return {};  // nothing of the payload is read
  }
}

}  // namespace

// Keeps the records read before a fault and explains the fault in out.warning. A buffer no longer
// than its header counts as absent, without a warning.
void parseChangeBuffer(const void *data, size_t size, ChangeBuffer &out) {
  out = ChangeBuffer();
  if (data == nullptr || size <= kChangeBufferHeaderSize) return;
  const auto *in = static_cast<const unsigned char *>(data);
  out.present = true;
  out.count = int32_t(ByteOrder::getU32(in));
  out.dataIndex = int32_t(ByteOrder::getU32(in + 4));
  if (out.count < 0) {
    out.warning = "change buffer gives a negative record count (" + std::to_string(out.count) + "); dropped";
    return;
  }
  size_t at = kChangeBufferHeaderSize;
  for (int32_t i = 0; i < out.count; ++i) {
    // at never passes size, since each payload is checked against the bytes left before at
    // advances, so this cannot wrap.
    const size_t left = size - at;
    std::string fault;
    ChangeRecord rec;
    if (left < kChangeRecordHeaderSize) {
      fault = "truncated record header (" + std::to_string(left) + " bytes left)";
    } else {
      const unsigned char *r = in + at;
      // Bytes 0 to 3 of the record are not read; the writer leaves them 0.
      rec.kind = int32_t(ByteOrder::getU32(r + 4));
      rec.value = ByteOrder::getU64(r + 8);
      rec.pluginId = ByteOrder::getU64(r + 16);
      rec.payloadSize = ByteOrder::getU32(r + 24);
      // Compares with what is left rather than adding the size to the offset, so a huge size
      // cannot overflow the check.
      if (rec.payloadSize > left - kChangeRecordHeaderSize) {
        fault = "payload of " + std::to_string(rec.payloadSize) + " bytes exceeds the " +
                std::to_string(left - kChangeRecordHeaderSize) + " bytes left";
      } else {
        rec.payload = r + kChangeRecordHeaderSize;
        // A record of an unknown kind is kept with its raw payload, and reading goes on behind it.
        if (rec.known()) fault = readPayload(rec);
      }
    }
    if (!fault.empty()) {
      out.warning = "change record " + std::to_string(i) + " of " + std::to_string(out.count) + ": " + fault +
                    "; the rest of the buffer is dropped";
      return;
    }
    // Records follow each other without padding, so one may start at an unaligned address.
    at += kChangeRecordHeaderSize + rec.payloadSize;
    out.records.push_back(std::move(rec));
  }
}

bool decodeWorkBlock(const void *data, size_t size, DecodedBlock &out, std::string *error) {
  DecodedBlock block;
  if (!decodeTaskParams(data, size, block.params, error)) return false;
  // The subtraction is in range because decodeTaskParams has refused shorter input. A damaged
  // change buffer does not fail the block; callers find it in changes.warning.
  parseChangeBuffer(static_cast<const unsigned char *>(data) + kHeaderSize, size - kHeaderSize, block.changes);
  out = std::move(block);
  return true;
}

std::vector<unsigned char> encodeWorkBlock(const PacketImageTaskParams &params,
                                           const std::vector<unsigned char> &changeBuffer) {
  // With no changes the block is the bare header, which decodes to a change buffer that is not
  // present.
  std::vector<unsigned char> out(kHeaderSize + changeBuffer.size());
  encodeTaskParams(params, out.data());
  if (!changeBuffer.empty()) std::memcpy(out.data() + kHeaderSize, changeBuffer.data(), changeBuffer.size());
  return out;
}

// Starts as a valid buffer of no records; add keeps it valid after each record.
ChangeBufferWriter::ChangeBufferWriter(int32_t dataIndex) : bytes_(kChangeBufferHeaderSize) {
  ByteOrder::putU32(bytes_.data(), 0);
  ByteOrder::putU32(bytes_.data() + 4, uint32_t(dataIndex));
}

void ChangeBufferWriter::add(int32_t kind, uint64_t value, uint64_t pluginId, const void *payload,
                             uint32_t payloadSize) {
  const size_t at = bytes_.size();
  bytes_.resize(at + kChangeRecordHeaderSize + payloadSize, 0);
  // Taken after the resize, which may move the storage.
  unsigned char *r = bytes_.data() + at;
  ByteOrder::putU32(r + 4, uint32_t(kind));
  ByteOrder::putU64(r + 8, value);
  ByteOrder::putU64(r + 16, pluginId);
  ByteOrder::putU32(r + 24, payloadSize);
  if (payloadSize) std::memcpy(r + kChangeRecordHeaderSize, payload, payloadSize);
  ++count_;
  // The stored count is refreshed on each add, so the bytes can be used at any point without a
  // closing step.
  ByteOrder::putU32(bytes_.data(), uint32_t(count_));
}

void ChangeBufferWriter::addCreate(uint64_t value, uint64_t pluginId, const std::string &text) {
  // The extra byte copies the terminator that readPayload insists on.
  add(int32_t(ChangeKind::CreatePlugin), value, pluginId, text.c_str(), uint32_t(text.size() + 1));
}

bool ChangeBufferWriter::addParameterChange(uint64_t pluginId, const std::string &name, int32_t type,
                                            const void *valueBytes, size_t valueSize) {
  // Such names would come back cut or split, with the type read from the wrong place.
  if (name.size() > kNameLimit || name.find('\0') != std::string::npos) return false;
  // Name, terminator, four-byte type, value. For "fov" with a four-byte value that is 12 bytes,
  // with the type at 4 and the value at 8, where readPayload looks for them.
  std::vector<unsigned char> payload(name.size() + 1 + 4 + valueSize, 0);
  std::memcpy(payload.data(), name.data(), name.size());
  ByteOrder::putU32(payload.data() + name.size() + 1, uint32_t(type));
  if (valueSize) std::memcpy(payload.data() + name.size() + 5, valueBytes, valueSize);
  add(int32_t(ChangeKind::ParameterChange), 0, pluginId, payload.data(), uint32_t(payload.size()));
  return true;
}

void ChangeBufferWriter::addReplace(uint64_t pluginId, uint64_t replaceValue) {
  unsigned char payload[8];
  ByteOrder::putU64(payload, replaceValue);
  // The replacement travels in the payload; the record's own value field stays 0.
  add(int32_t(ChangeKind::ReplacePlugin), 0, pluginId, payload, 8);
}

std::vector<unsigned char> encodeResults(const std::vector<SampleResult> &results) {
  std::vector<unsigned char> out(results.size() * kResultSize);
  encodeResults(results.data(), results.size(), out.data());
  return out;
}

// The caller provides count * kResultSize bytes at out; nothing here checks it.
void encodeResults(const SampleResult *results, size_t count, unsigned char *out) {
  unsigned char *p = out;
  for (size_t i = 0; i < count; ++i) {
    const SampleResult &s = results[i];
    ByteOrder::putU16(p, s.x);
    ByteOrder::putU16(p + 2, s.y);
    ByteOrder::putF32(p + 4, s.r);
    ByteOrder::putF32(p + 8, s.g);
    ByteOrder::putF32(p + 12, s.b);
    p += kResultSize;
  }
}

std::vector<SampleResult> decodeResults(const void *data, size_t size, int64_t count) {
  std::vector<SampleResult> out;
  if (data == nullptr || count <= 0) return out;
  const uint64_t fit = size / kResultSize;
  // Takes the smaller of the count asked for and the whole records present, so a partial record at
  // the end is dropped. Comparing in 64 bits first keeps a large count from being truncated before
  // the limit applies.
  const size_t n = size_t(uint64_t(count) < fit ? uint64_t(count) : fit);
  out.resize(n);
  const auto *p = static_cast<const unsigned char *>(data);
  for (size_t i = 0; i < n; ++i, p += kResultSize) {
    out[i].x = ByteOrder::getU16(p);
    out[i].y = ByteOrder::getU16(p + 2);
    out[i].r = ByteOrder::getF32(p + 4);
    out[i].g = ByteOrder::getF32(p + 8);
    out[i].b = ByteOrder::getF32(p + 12);
  }
  return out;
}

}  // namespace LmUtils
