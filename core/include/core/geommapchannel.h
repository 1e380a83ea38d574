// Texture-mapping channels of a mesh: GeomMapChannel (a channel number, the
// texture coordinates "tverts" and three texture-vertex indices per mesh face
// "faces") and DefGeomMapChannel, the parameter "map_channels" that hands
// the channels of a mesh to a geometry plug-in as a list of lists.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/paramlist.h"

namespace TavLumoCore {

class GeomMapChannel : public OrvaneSerializable {
 public:
  // A null list is replaced by a new empty list ("faces", "tverts") that the
  // channel's tracker owns; lists given here stay owned by the caller.
  GeomMapChannel(int channel, DefSerialIntListParam *faces, DefSerialVectorListParam *tverts);
  GeomMapChannel(const GeomMapChannel &) = delete;
  GeomMapChannel &operator=(const GeomMapChannel &) = delete;

  // Version 1.0: i32 channel; for faces, then tverts: a presence byte and,
  // when 1, the list's stored form.
  bool Serialize(QuickArchive &archive) const override;
  // Drops the lists it held, then reads; a list read here is new and owned
  // by the tracker. False on another version or a list that fails.
  bool Deserialize(QuickArchive &archive) override;
  // 3. A new channel with the same number and copies of both lists.
  virtual std::shared_ptr<GeomMapChannel> clone() const;

  DefSerialIntListParam *faces = nullptr;
  DefSerialVectorListParam *tverts = nullptr;
  LumoPluginParamTracker tracker;
  int channel = 0;
};

// The parameter "map_channels". Walk (one caller at a time):
//   getCount                 the number of channels
//   h = enterElement (c)     enters channel c (token kEnterToken; 0 and
//                            nothing entered when there is no channel c)
//     getCount               3: the number, the coordinates and the faces
//     getInt (any index)     the channel number
//     enterElement (1)       the texture coordinates: getCount, getVectorList
//     enterElement (2)       the faces: getCount, getIntList
//     leaveElement           back out (each enter is matched by one leave)
//   leaveElement (h)
class DefGeomMapChannel : public LmUtils::LumoPluginParameter, public OrvaneSerializable {
 public:
  static constexpr int kEnterToken = int(0xDEAFBABEu);

  explicit DefGeomMapChannel(const char *name) : name(name ? name : "") {}

  const char *getName() override { return name.c_str(); }
  int getCount(double time) override;
  // The walk's types: the channels a list (12); in a channel index 0 an int
  // and indexes 1 and 2 lists; in the coordinates vectors, in the faces ints.
  int getType(int index, double time) override;
  int enterElement(int index) override;
  void leaveElement(int token) override;
  // The current channel's number; 0 without one.
  int getInt(int index, double time) override;
  // Borrowed views of the current channel's faces and texture coordinates
  // (empty without a current channel or list).
  LmUtils::RefBufferInt getIntList(double time) override;
  LmUtils::RefBufferVector getVectorList(double time) override;

  // 25. No channels, no walk, no name.
  virtual void reset();

  // Version 1.0: name, u32 channel count, each channel's stored form.
  bool Serialize(QuickArchive &archive) const override;
  // Resets, then reads; false on another version or a channel that fails.
  bool Deserialize(QuickArchive &archive) override;

  // Appends a channel; answers its index.
  int addChannel(const std::shared_ptr<GeomMapChannel> &channel);
  // The channel at `index`, or an empty pointer outside 0..count-1.
  std::shared_ptr<GeomMapChannel> getChannel(int index) const;
  int getNumChannels() const { return int(channels.size()); }

  std::vector<std::shared_ptr<GeomMapChannel>> channels;
  std::vector<int> elementStack;
  int currentChannel = -1;
  std::string name;

 private:
  GeomMapChannel *current() const;
};

}  // namespace TavLumoCore
