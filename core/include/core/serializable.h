// The stored-object protocol: OrvaneSerializable, the version word and the
// framing of nested objects and object lists that every payload shares.
//
// A payload begins with its 32-bit version word (major in the high 16 bits,
// minor in the low 16 bits; every class writes minor 0). A nested object that
// may be absent is a presence byte (1 or 0), then, when present, its 32-bit
// kind id and its own payload. A list of objects that are never absent is a
// 32-bit count, then (kind id, payload) per element.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/quickarchive.h"

namespace TavLumoCore {

constexpr uint32_t makeVersion(uint32_t major, uint32_t minor) { return (major << 16) | (minor & 0xFFFFu); }
constexpr uint32_t versionMajor(uint32_t version) { return version >> 16; }
constexpr uint32_t versionMinor(uint32_t version) { return version & 0xFFFFu; }

// Base of every stored object.
class OrvaneSerializable {
 public:
  virtual ~OrvaneSerializable() = default;
  // Appends the object's payload at the archive's write position; false when
  // the object or a nested object could not be written (what was appended
  // before stays in the archive).
  virtual bool Serialize(QuickArchive &archive) const = 0;
  // Reads one payload at the archive's read position; false on a version the
  // class does not know, an unknown kind or a nested payload that fails.
  virtual bool Deserialize(QuickArchive &archive) = 0;
};

// Writes makeVersion(major, 0).
inline void writeVersion(QuickArchive &archive, uint32_t major) { archive.writeInt(makeVersion(major, 0)); }

// Reads a version word. True, with its major, when the word was there, its
// minor is 0 and its major is not 0; the caller then switches on the major and
// fails on one it does not know.
inline bool readVersion(QuickArchive &archive, uint32_t &major) {
  uint32_t word = 0;
  major = 0;
  if (!archive.readInt(word)) return false;
  if (versionMinor(word) != 0 || versionMajor(word) == 0) return false;
  major = versionMajor(word);
  return true;
}

// ---- Nested objects ----
// T is a family base with `getKind()` and the OrvaneSerializable pair; a
// factory is any callable taking the 32-bit kind id and returning a
// std::shared_ptr<T> (empty for a kind it does not make).

inline void writePresence(QuickArchive &archive, bool present) { archive.writeByte(present ? 1 : 0); }
// False when the byte is missing; any non-zero byte means present.
inline bool readPresence(QuickArchive &archive, bool &present) {
  uint8_t b = 0;
  present = false;
  if (!archive.readByte(b)) return false;
  present = b != 0;
  return true;
}

// ---- Nesting depth ----
// Stored objects nest (a texture holds textures, a material materials), and
// each level of a read is a few stack frames deeper. A read follows at most
// kMaxNestedDepth levels on one thread, so damaged or hostile data cannot
// exhaust the stack: a level past the limit fails the read instead.
constexpr int kMaxNestedDepth = 64;

// Counts one level of nesting while it lives; entered() is false (and
// nothing is counted) when the level would pass kMaxNestedDepth.
class NestedReadScope {
 public:
  NestedReadScope() : entered_(depth() < kMaxNestedDepth) {
    if (entered_) ++depth();
  }
  ~NestedReadScope() {
    if (entered_) --depth();
  }
  NestedReadScope(const NestedReadScope &) = delete;
  NestedReadScope &operator=(const NestedReadScope &) = delete;
  bool entered() const { return entered_; }

 private:
  static int &depth() {
    static thread_local int current = 0;
    return current;
  }
  bool entered_;
};

// A nested object that is always there: kind id, then payload.
template <class T>
bool writeKindAndPayload(QuickArchive &archive, const T &object) {
  archive.writeInt(static_cast<int32_t>(object.getKind()));
  return object.Serialize(archive);
}

// Reads a kind id, makes the object with the factory, stores it in `member`
// and reads its payload. False when the id is missing, the factory makes
// nothing, the payload fails or the nesting is deeper than kMaxNestedDepth.
template <class T, class Factory>
bool readKindAndPayload(QuickArchive &archive, std::shared_ptr<T> &member, Factory &&create) {
  NestedReadScope level;
  if (!level.entered()) return false;
  int32_t kind = 0;
  if (!archive.readInt(kind)) return false;
  std::shared_ptr<T> object = create(kind);
  if (!object) return false;
  member = object;
  return object->Deserialize(archive);
}

// A nested object that may be absent: presence byte, then kind id and payload.
template <class T>
bool writeNested(QuickArchive &archive, const std::shared_ptr<T> &member) {
  writePresence(archive, member != nullptr);
  return member ? writeKindAndPayload(archive, *member) : true;
}

// Reads what writeNested wrote. An absent object leaves `member` empty.
template <class T, class Factory>
bool readNested(QuickArchive &archive, std::shared_ptr<T> &member, Factory &&create) {
  bool present = false;
  if (!readPresence(archive, present)) return false;
  if (!present) {
    member.reset();
    return true;
  }
  return readKindAndPayload(archive, member, std::forward<Factory>(create));
}

// ---- Lists of objects that are never empty pointers ----

// Smallest stored element: a kind id and a version word.
constexpr uint64_t kMinStoredElementSize = 8;

// A 32-bit count, then kind id and payload per element. False at the first
// element that is empty or fails to write.
template <class T>
bool writeObjectList(QuickArchive &archive, const std::vector<std::shared_ptr<T>> &list) {
  if (list.size() > UINT32_MAX) return false;
  archive.writeInt(static_cast<uint32_t>(list.size()));
  for (const auto &element : list) {
    if (!element || !writeKindAndPayload(archive, *element)) return false;
  }
  return true;
}

// Empties `list`, then reads what writeObjectList wrote. A count that the
// remaining bytes cannot hold fails before anything is allocated. On failure
// the list keeps the elements read so far.
template <class T, class Factory>
bool readObjectList(QuickArchive &archive, std::vector<std::shared_ptr<T>> &list, Factory &&create) {
  list.clear();
  uint32_t count = 0;
  if (!archive.readCount(count, kMinStoredElementSize)) return false;
  list.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    std::shared_ptr<T> element;
    if (!readKindAndPayload(archive, element, create)) {
      if (element) list.push_back(std::move(element));
      return false;
    }
    list.push_back(std::move(element));
  }
  return true;
}

}  // namespace TavLumoCore
