/*
 * Holds the mapping channels of a mesh, each with a number, an integer list and a vector list, and
 * presents them as one nested list parameter. A caller walks it with enterElement and
 * leaveElement: the depth of elementStack tells getCount and getType which level is meant, and
 * currentChannel selects the channel that the getters read. Lists that a channel creates itself
 * are registered with its tracker. Storage nests the same way, with a version word for the whole
 * list and another for each channel.
 */
#include "core/geommapchannel.h"

namespace TavLumoCore {

namespace {

// Smallest stored channel: version, channel number, two presence bytes.
constexpr uint64_t kMinStoredChannelSize = 4 + 4 + 1 + 1;

// Copies the name and each element into storage of the target's own. A null source leaves the
// target as it was, so cloning a channel whose faces are null gives an empty list rather than a
// null one.
template <class List>
void copyList(List &to, const List *from) {
  if (!from) return;
  to.setName(from->name);
  to.setCount(from->count(), true);
  for (int i = 0; i < from->count(); ++i) to.getElements()[i] = from->getElements()[i];
}

}  // namespace

// ---------------------------------------------------------------------------
// GeomMapChannel

GeomMapChannel::GeomMapChannel(int channel, DefSerialIntListParam *faces, DefSerialVectorListParam *tverts)
    : channel(channel) {
  // A null argument makes the channel create and track its own list. A list passed in is not
  // tracked here, so something else has to keep it alive.
  this->faces = faces ? faces : tracker.trackIntList(new DefSerialIntListParam("faces"));
  this->tverts = tverts ? tverts : tracker.trackVectorList(new DefSerialVectorListParam("tverts"));
}

bool GeomMapChannel::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 1);
  archive.writeInt(int32_t(channel));
  writePresence(archive, faces != nullptr);
  if (faces && !faces->Serialize(archive)) return false;
  writePresence(archive, tverts != nullptr);
  if (tverts && !tverts->Serialize(archive)) return false;
  return true;
}

bool GeomMapChannel::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readVersion(archive, major) || major != 1) return false;
  // The pointers are dropped before the tracker lets go of its lists, so neither member can be
  // left pointing at a released one.
  faces = nullptr;
  tverts = nullptr;
  tracker.clear();
  int32_t number = 0;
  if (!archive.readInt(number)) return false;
  channel = number;
  bool present = false;
  if (!readPresence(archive, present)) return false;
  // An absent list stays null after a read, although the constructor never leaves one null. That
  // is why the getters test for it.
  if (present) {
    faces = tracker.trackIntList(new DefSerialIntListParam("faces"));
    if (!faces->Deserialize(archive)) return false;
  }
  if (!readPresence(archive, present)) return false;
  if (present) {
    tverts = tracker.trackVectorList(new DefSerialVectorListParam("tverts"));
    if (!tverts->Deserialize(archive)) return false;
  }
  return true;
}

std::shared_ptr<GeomMapChannel> GeomMapChannel::clone() const {
  // The two nulls make the copy create its own lists, so it does not depend on this channel's
  // tracker.
  auto copy = std::make_shared<GeomMapChannel>(channel, nullptr, nullptr);
  copyList(*copy->faces, faces);
  copyList(*copy->tverts, tverts);
  return copy;
}

// ---------------------------------------------------------------------------
// DefGeomMapChannel

GeomMapChannel *DefGeomMapChannel::current() const {
  // Checked on each call because currentChannel is -1 after a reset and nothing else ties it to
  // the size of the list.
  if (currentChannel < 0 || size_t(currentChannel) >= channels.size()) return nullptr;
  return channels[size_t(currentChannel)].get();
}

// Depth 0 counts channels, depth 1 gives the three parts of a channel, and deeper levels count the
// list chosen by the last index. After enterElement(4) and enterElement(1) the stack is {0, 1}, so
// the result is the number of tverts in channel 4.
int DefGeomMapChannel::getCount(double) {
  if (elementStack.empty()) return int(channels.size());
  const GeomMapChannel *c = current();
  if (!c) return 0;
  if (elementStack.size() == 1) return 3;
  switch (elementStack.back()) {
    case 1:
      return c->tverts ? c->tverts->count() : 0;
    case 2:
      return c->faces ? c->faces->count() : 0;
    default:
      return 0;
  }
}

int DefGeomMapChannel::getType(int index, double) {
  if (elementStack.empty()) return LmUtils::kParamTypeList;
  if (elementStack.size() == 1) {
    if (index == 0) return LmUtils::kParamTypeInt;
    return index == 1 || index == 2 ? LmUtils::kParamTypeList : LmUtils::kParamTypeNone;
  }
  switch (elementStack.back()) {
    case 1:
      return LmUtils::kParamTypeVector;
    case 2:
      return LmUtils::kParamTypeInt;
    default:
      return LmUtils::kParamTypeNone;
  }
}

int DefGeomMapChannel::enterElement(int index) {
  if (elementStack.empty()) {
    // There is nothing to enter outside the list.
    if (index < 0 || size_t(index) >= channels.size()) return 0;
    currentChannel = index;
    // The 0 only marks the depth. The channel's index is kept in currentChannel, and back() is not
    // consulted at depth 1.
    elementStack.push_back(0);
  } else {
    // The index is stored unchecked. Only 1 and 2 name lists; with another index on top, getCount
    // gives 0 and getType gives none.
    elementStack.push_back(index);
  }
  return kEnterToken;
}

void DefGeomMapChannel::leaveElement(int) {
  // currentChannel is kept, so the getters still answer for the channel entered last.
  if (!elementStack.empty()) elementStack.pop_back();
}

int DefGeomMapChannel::getInt(int, double) {
  const GeomMapChannel *c = current();
  return c ? c->channel : 0;
}

LmUtils::RefBufferInt DefGeomMapChannel::getIntList(double) {
  const GeomMapChannel *c = current();
  if (!c || !c->faces) return LmUtils::RefBufferInt();
  return LmUtils::RefBufferInt(c->faces->getElements(), c->faces->count());
}

LmUtils::RefBufferVector DefGeomMapChannel::getVectorList(double) {
  const GeomMapChannel *c = current();
  if (!c || !c->tverts) return LmUtils::RefBufferVector();
  return LmUtils::RefBufferVector(c->tverts->getElements(), c->tverts->count());
}

void DefGeomMapChannel::reset() {
  channels.clear();
  elementStack.clear();
  name.clear();
  currentChannel = -1;
}

bool DefGeomMapChannel::Serialize(QuickArchive &archive) const {
  writeVersion(archive, 1);
  archive.writeString(name);
  archive.writeInt(uint32_t(channels.size()));
  // The count is already in the archive when a null or failing channel stops the loop, so after
  // false the output is incomplete.
  for (const auto &c : channels)
    if (!c || !c->Serialize(archive)) return false;
  return true;
}

bool DefGeomMapChannel::Deserialize(QuickArchive &archive) {
  uint32_t major = 0;
  if (!readVersion(archive, major) || major != 1) return false;
  reset();
  if (!archive.readString(name)) return false;
  uint32_t count = 0;
  // The minimum is 4 + 4 + 1 + 1 = 10 bytes, the size of a channel with both lists absent.
  if (!archive.readCount(count, kMinStoredChannelSize)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // The number 1 and the empty lists are placeholders that the channel's Deserialize replaces.
    auto c = std::make_shared<GeomMapChannel>(1, nullptr, nullptr);
    if (!c->Deserialize(archive)) return false;
    addChannel(c);
  }
  return true;
}

int DefGeomMapChannel::addChannel(const std::shared_ptr<GeomMapChannel> &channel) {
  if (!channel) return -1;
  channels.push_back(channel);
  return int(channels.size()) - 1;
}

std::shared_ptr<GeomMapChannel> DefGeomMapChannel::getChannel(int index) const {
  if (index < 0 || size_t(index) >= channels.size()) return nullptr;
  return channels[size_t(index)];
}

// ---------------------------------------------------------------------------

DefGeomMapChannel *LumoPluginParamTracker::trackMapChannels(DefGeomMapChannel *list) {
  // Takes ownership of a raw pointer. The owns test matters because a second shared_ptr made from
  // the same pointer would delete the list twice.
  if (list && !owns(list)) params_.push_back(std::shared_ptr<LmUtils::LumoPluginParameter>(list));
  return list;
}

}  // namespace TavLumoCore
