/*
 * Implements list parameters that plugins query, and the tracker that keeps such parameters alive.
 * The serialisable lists share one block writer and reader, and each type supplies just its
 * element size and byte conversion. The two lists of pairs are read through a cursor: enterElement
 * selects an outer element, the getters answer for its two slots, and leaveElement steps back.
 * Their answers depend on that state, so enter and leave calls have to be paired.
 */
#include "core/paramlist.h"

#include <algorithm>
#include <climits>

#include "core/textutils.h"

namespace TavLumoCore {

namespace {

// readListBlock decodes inside the list's own memory, which works only if a stored element is as
// large as one in memory.
static_assert(sizeof(LmUtils::Vector) == 12, "a stored vector is three packed floats");

// The block of a serialisable list: u32 count, u32 element size, the bytes
// (u32 byte count first), the name. `encode` writes element i's bytes.
template <class T, class Encode>
bool writeListBlock(QuickArchive &archive, const LmUtils::DefListParamBaseTyped<T> &list, uint32_t elementSize,
                    Encode encode) {
  // Computed in 64 bits so the product cannot wrap: 400,000,000 vectors of 12 bytes need
  // 4,800,000,000, above the u32 limit of 4,294,967,295, and are refused before anything is
  // written.
  const uint64_t bytes = uint64_t(list.count()) * elementSize;
  if (bytes > UINT32_MAX) return false;
  writeVersion(archive, 1);
  archive.writeInt(uint32_t(list.count()));
  archive.writeInt(elementSize);
  // Elements are encoded into one buffer first, because the bytes go out as a single block with
  // its length in front.
  std::vector<uint8_t> block(static_cast<size_t>(bytes));
  for (int i = 0; i < list.count(); ++i) encode(block.data() + size_t(i) * elementSize, list.getElements()[i]);
  archive.writeBytes(block.data(), uint32_t(bytes));
  archive.writeString(list.name ? list.name : "");
  return !archive.writeFailed();
}

// Reads what writeListBlock wrote into `list`; `decode` turns element i's
// bytes (in place) into its value.
template <class T, class Decode>
bool readListBlock(QuickArchive &archive, LmUtils::DefListParamBaseTyped<T> &list, uint32_t elementSize,
                   Decode decode) {
  uint32_t major = 0;
  if (!readVersion(archive, major) || major != 1) return false;
  uint32_t count = 0;
  if (!archive.readCount(count, elementSize)) return false;
  // setCount takes an int, and a larger count would not fit in it.
  if (count > uint32_t(INT_MAX)) return false;
  uint32_t storedSize = 0;
  if (!archive.readInt(storedSize) || storedSize != elementSize) return false;
  // Sizes the storage first, since the raw bytes are read straight into it. From here on the old
  // elements are lost, even if a later step fails.
  list.setCount(int(count), true);
  const uint32_t bytes = count * elementSize;
  auto *data = reinterpret_cast<uint8_t *>(list.getElements());
  if (archive.readBytes(data, bytes, false) != bytes || archive.readFailed()) return false;
  // Each element's value is decoded in full before the assignment overwrites the bytes it came
  // from.
  for (uint32_t i = 0; i < count; ++i) list.getElements()[i] = decode(data + size_t(i) * elementSize);
  std::string name;
  if (!archive.readString(name)) return false;
  list.setName(name.c_str());
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Serialisable lists

bool DefSerialIntListParam::Serialize(QuickArchive &archive) const {
  // The cast keeps the bits, so -1 is stored as 0xFFFFFFFF and reads back as -1.
  return writeListBlock(archive, *this, 4, [](uint8_t *p, int v) { ByteOrder::putU32(p, uint32_t(v)); });
}

bool DefSerialIntListParam::Deserialize(QuickArchive &archive) {
  return readListBlock(archive, *this, 4, [](const uint8_t *p) { return int(ByteOrder::getU32(p)); });
}

bool DefSerialVectorListParam::Serialize(QuickArchive &archive) const {
  return writeListBlock(archive, *this, 12, [](uint8_t *p, const LmUtils::Vector &v) {
    ByteOrder::putF32(p, v.x);
    ByteOrder::putF32(p + 4, v.y);
    ByteOrder::putF32(p + 8, v.z);
  });
}

bool DefSerialVectorListParam::Deserialize(QuickArchive &archive) {
  return readListBlock(archive, *this, 12, [](const uint8_t *p) {
    return LmUtils::Vector(ByteOrder::getF32(p), ByteOrder::getF32(p + 4), ByteOrder::getF32(p + 8));
  });
}

// ---------------------------------------------------------------------------
// DefMultiMtlParam

int DefMultiMtlParam::getCount(double) {
  // At the top this is the number of entries; inside an entry it is 2, for id and material; deeper
  // levels have no count and give -1.
  if (elementStack.empty()) return int(elements.size());
  return elementStack.size() == 1 ? 2 : -1;
}

// Only the outermost call selects an entry and returns the token. After enterElement(3), a nested
// enterElement(1) returns 0 and currentElement stays 3.
int DefMultiMtlParam::enterElement(int index) {
  int token = 0;
  if (elementStack.empty()) {
    currentElement = index;
    token = kEnterToken;
  }
  elementStack.push_back(index);
  return token;
}

void DefMultiMtlParam::leaveElement(int token) {
  if (!elementStack.empty()) elementStack.pop_back();
  // The caller must hand back the token it got, so that leaving a nested level does not drop the
  // selected entry.
  if (token == kEnterToken) currentElement = -1;
}

// Slot 0 is the id and slot 1, read by getPluginValue, the material. enterElement stores its index
// unchecked, so hasCurrent() is tested before indexing.
int DefMultiMtlParam::getInt(int index, double) {
  return index == 0 && hasCurrent() ? elements[size_t(currentElement)].first : -1;
}

PluginBase *DefMultiMtlParam::getPluginValue(int index, double, int *) {
  return index == 1 && hasCurrent() ? elements[size_t(currentElement)].second : nullptr;
}

int DefMultiMtlParam::getType(int index, double) {
  if (elementStack.empty()) return LmUtils::kParamTypeList;
  if (elementStack.size() == 1) {
    if (index == 0) return LmUtils::kParamTypeInt;
    if (index == 1) return LmUtils::kParamTypePlugin;
  }
  return LmUtils::kParamTypeNone;
}

// Negative ids are refused; getInt returns -1 for no value, so the two could not be told apart.
// Repeated ids are kept as separate entries. Returns 1 when added, otherwise 0.
int DefMultiMtlParam::addMaterial(PluginBase *material, int id) {
  if (!material || id < 0) return 0;
  elements.emplace_back(id, material);
  return 1;
}

// ---------------------------------------------------------------------------
// DefStringListParam

DefStringListParam::DefStringListParam(const char *name, const std::vector<std::wstring> &wideTexts)
    : name(name ? name : "") {
  texts.reserve(wideTexts.size());
  // The UTF-8 texts are kept as members because getString returns pointers into them.
  for (const std::wstring &text : wideTexts) texts.push_back(wideToUtf8(text));
}

const char *DefStringListParam::getString(int index, double) {
  return index >= 0 && size_t(index) < texts.size() ? texts[size_t(index)].c_str() : nullptr;
}

// ---------------------------------------------------------------------------
// DefPluginPairListParam

int DefPluginPairListParam::getCount(double) {
  if (elementLevel == 0) return int(pairs.size());
  return elementLevel == 1 ? 2 : -1;
}

// Counts levels without remembering inner indices. leaveElement ignores the returned value and
// does not clear currentElement, so the getters also require elementLevel to be 1.
int DefPluginPairListParam::enterElement(int index) {
  const bool top = elementLevel == 0;
  ++elementLevel;
  if (!top) return 0;
  currentElement = index;
  return 1;
}

void DefPluginPairListParam::leaveElement(int) {
  // An extra leave is ignored, which keeps the level from going negative.
  if (elementLevel > 0) --elementLevel;
}

const char *DefPluginPairListParam::getString(int index, double) {
  return elementLevel == 1 && index == 0 && hasCurrent() ? pairs[size_t(currentElement)].first.c_str() : nullptr;
}

PluginBase *DefPluginPairListParam::getPluginValue(int index, double, int *) {
  return elementLevel == 1 && index == 1 && hasCurrent() ? pairs[size_t(currentElement)].second : nullptr;
}

int DefPluginPairListParam::getType(int index, double) {
  if (elementLevel == 0) return LmUtils::kParamTypeList;
  if (elementLevel == 1) {
    if (index == 0) return LmUtils::kParamTypeString;
    if (index == 1) return LmUtils::kParamTypePlugin;
  }
  return LmUtils::kParamTypeNone;
}

// A null text becomes an empty string, since std::string cannot be built from null.
void DefPluginPairListParam::addPair(const char *text, PluginBase *plugin) {
  pairs.emplace_back(text ? text : "", plugin);
}

// ---------------------------------------------------------------------------
// LumoPluginParamTracker

bool LumoPluginParamTracker::owns(const LmUtils::LumoPluginParameter *param) const {
  return std::any_of(params_.begin(), params_.end(), [param](const auto &p) { return p.get() == param; });
}

// The tracker takes ownership. The owns() test matters because a second shared_ptr made from the
// same raw pointer would delete the list twice. The pointer is returned so that a list can be
// created and tracked in one expression.
DefSerialIntListParam *LumoPluginParamTracker::trackIntList(DefSerialIntListParam *list) {
  if (list && !owns(list)) params_.push_back(std::shared_ptr<LmUtils::LumoPluginParameter>(list));
  return list;
}

DefSerialVectorListParam *LumoPluginParamTracker::trackVectorList(DefSerialVectorListParam *list) {
  if (list && !owns(list)) params_.push_back(std::shared_ptr<LmUtils::LumoPluginParameter>(list));
  return list;
}

}  // namespace TavLumoCore
