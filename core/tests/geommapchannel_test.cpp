/*
 * Checks how mesh texture channels are owned, walked, stored and refused. A channel pairs a list
 * of texture vertices with a list of face indices, and a map of channels is read as a nested list:
 * enterElement steps down into a channel and then into one of its parts, leaveElement steps back
 * up, and the getters answer for the level reached. Enters and leaves therefore have to be paired.
 * Storage runs through Serialize and Deserialize, and the refusal cases feed hand-built bytes to
 * the same reader. Lists belong either to the channel's own tracker or to the caller.
 */
#include "core/geommapchannel.h"

#include <gtest/gtest.h>

#include "archivebytes_support.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace TavLumoCore;
using LmUtils::Vector;

namespace {

using namespace archivebytes;

// A channel with `verts` texture vertices and `faces` face indices.
std::shared_ptr<GeomMapChannel> makeChannel(int number, int verts, int faces) {
  // Passing null for both lists makes the channel create its own, which the loops below fill.
  auto c = std::make_shared<GeomMapChannel>(number, nullptr, nullptr);
  // Each vertex carries its index and its channel number, so vertex 1 of channel 7 is (1, 7, 0)
  // and a mix-up of channels or positions is visible.
  for (int i = 0; i < verts; ++i) c->tverts->addElement(Vector(float(i), float(number), 0));
  // Indices wrap around the vertex count: 4 vertices and 6 indices give 0, 1, 2, 3, 0, 1. The
  // inner test keeps the divisor from being zero when there are no vertices.
  for (int i = 0; i < faces; ++i) c->faces->addElement(i % (verts > 0 ? verts : 1));
  return c;
}

}  // namespace

TEST(GeomMapChannel, MakesItsOwnListsAndClonesThem) {
  GeomMapChannel c(3, nullptr, nullptr);
  ASSERT_NE(c.faces, nullptr);
  ASSERT_NE(c.tverts, nullptr);
  EXPECT_STREQ(c.faces->getName(), "faces");
  EXPECT_STREQ(c.tverts->getName(), "tverts");
  // The two lists the channel made are held by its tracker; with the caller's lists further down
  // the count is 0.
  EXPECT_EQ(c.tracker.size(), 2);
  c.faces->addElement(2);
  c.tverts->addElement(Vector(0.5f, 0.25f, 0));

  std::shared_ptr<GeomMapChannel> copy = c.clone();
  EXPECT_EQ(copy->channel, 3);
  ASSERT_NE(copy->faces, c.faces);
  ASSERT_EQ(copy->faces->count(), 1);
  EXPECT_EQ(copy->faces->getInt(0, 0), 2);
  EXPECT_EQ(copy->tverts->getVector(0, 0), Vector(0.5f, 0.25f, 0));
  // Writes straight into the original's storage. The copy still answers 2, so the clone has
  // elements of its own.
  c.faces->getElements()[0] = 9;
  EXPECT_EQ(copy->faces->getInt(0, 0), 2);

  // Lists given by the caller stay the caller's.
  DefSerialIntListParam faces("my faces");
  DefSerialVectorListParam tverts("my tverts");
  // The lists are local variables, so the channel must not take ownership of them. They are
  // declared before it and so outlive it.
  GeomMapChannel given(1, &faces, &tverts);
  EXPECT_EQ(given.faces, &faces);
  EXPECT_EQ(given.tracker.size(), 0);
}

TEST(DefGeomMapChannel, WalksChannelsAsListsOfLists) {
  DefGeomMapChannel map("map_channels");
  EXPECT_EQ(map.addChannel(makeChannel(7, 4, 6)), 0);
  EXPECT_EQ(map.addChannel(makeChannel(9, 2, 3)), 1);
  EXPECT_EQ(map.addChannel(nullptr), -1);
  EXPECT_STREQ(map.getName(), "map_channels");
  EXPECT_EQ(map.getCount(0), 2);
  EXPECT_EQ(map.getType(0, 0), LmUtils::kParamTypeList);

  // The walk a mesh reader makes.
  struct Expect {
    int number, verts, faces;
  };
  const Expect expect[] = {{7, 4, 6}, {9, 2, 3}};
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const int h = map.enterElement(c);
    // Entering succeeds with the same fixed value for both channels, while 0 means that nothing
    // was entered. The cast is needed because the constant is larger than a positive int can hold.
    ASSERT_EQ(h, int(0xDEAFBABEu));
    EXPECT_EQ(map.getInt(0, 0), expect[c].number);
    // In a channel: its number, its coordinates and its faces.
    EXPECT_EQ(map.getCount(0), 3);
    const int types[3] = {LmUtils::kParamTypeInt, LmUtils::kParamTypeList, LmUtils::kParamTypeList};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(map.getType(i, 0), types[i]);
    // Goes down a second level: element 1 is the texture vertices and element 2 the faces, while
    // element 0 is the plain channel number.
    const int h1 = map.enterElement(1);
    EXPECT_EQ(map.getCount(0), expect[c].verts);
    EXPECT_EQ(map.getType(0, 0), LmUtils::kParamTypeVector);
    LmUtils::RefBufferVector verts = map.getVectorList(0);
    ASSERT_EQ(verts.count, expect[c].verts);
    EXPECT_EQ(verts.data[1], Vector(1, float(expect[c].number), 0));
    // The view has no reference counter, so keeping it doesn't keep the elements alive; they last
    // only as long as the list.
    EXPECT_EQ(verts.counter, nullptr);
    map.leaveElement(h1);
    const int h2 = map.enterElement(2);
    EXPECT_EQ(map.getCount(0), expect[c].faces);
    EXPECT_EQ(map.getType(0, 0), LmUtils::kParamTypeInt);
    LmUtils::RefBufferInt faces = map.getIntList(0);
    EXPECT_EQ(faces.count, expect[c].faces);
    map.leaveElement(h2);
    // Inside a channel an index past its three parts is still entered, as an empty level with
    // count 0, and it owes a leave. At the top level, by contrast, a missing channel isn't entered
    // at all.
    const int h3 = map.enterElement(5);
    EXPECT_EQ(map.getCount(0), 0);
    map.leaveElement(h3);
    map.leaveElement(h);
    EXPECT_EQ(map.getCount(0), 2);
  }
  // No channel 2: nothing is entered, and no leave is owed.
  EXPECT_EQ(map.enterElement(2), 0);
  EXPECT_EQ(map.enterElement(-1), 0);
  EXPECT_EQ(map.getCount(0), 2);
  map.leaveElement(0);  // an extra leave changes nothing
  EXPECT_EQ(map.getCount(0), 2);

  EXPECT_EQ(map.getChannel(1)->channel, 9);
  EXPECT_EQ(map.getChannel(2), nullptr);
  EXPECT_EQ(map.getChannel(-1), nullptr);
  // Clears the name as well as the channels. The getters then answer with empty values and zero.
  map.reset();
  EXPECT_EQ(map.getCount(0), 0);
  EXPECT_STREQ(map.getName(), "");
  EXPECT_TRUE(map.getIntList(0).empty());
  EXPECT_EQ(map.getInt(0, 0), 0);
}

TEST(DefGeomMapChannel, StoresChannelsAndReadsThemBack) {
  DefGeomMapChannel map("map_channels");
  map.addChannel(makeChannel(1, 3, 3));
  auto bare = std::make_shared<GeomMapChannel>(4, nullptr, nullptr);
  // Only the pointer is cleared; the list itself stays with the channel's tracker.
  bare->faces = nullptr;  // a channel without a faces list
  map.addChannel(bare);
  QuickArchive a;
  ASSERT_TRUE(map.Serialize(a));

  // The start of the layout: version, name, count, then the first channel.
  std::vector<uint8_t> head;
  putU32(head, 0x00010000);
  putString(head, "map_channels");
  putU32(head, 2);
  putU32(head, 0x00010000);  // the channel's version
  putU32(head, 1);           // its number
  head.push_back(1);         // a faces list follows
  putU32(head, 0x00010000);  // the faces list's version
  std::vector<uint8_t> bytes = bytesOf(a);
  // std::equal reads as many bytes as the expected head has without checking where the stored
  // bytes end, so the length must be asserted first.
  ASSERT_GE(bytes.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));

  // Starts with another name and one channel already in it. Ending with 2 channels and not 3 shows
  // that reading replaces the content and doesn't append to it.
  DefGeomMapChannel back("other");
  back.addChannel(makeChannel(8, 1, 1));
  ASSERT_TRUE(back.Deserialize(a));
  EXPECT_STREQ(back.getName(), "map_channels");
  ASSERT_EQ(back.getNumChannels(), 2);
  EXPECT_EQ(back.getChannel(0)->channel, 1);
  EXPECT_EQ(back.getChannel(0)->faces->count(), 3);
  EXPECT_EQ(back.getChannel(0)->tverts->getVector(2, 0), Vector(2, 1, 0));
  EXPECT_EQ(back.getChannel(1)->channel, 4);
  // Null and empty stay distinct in storage: the missing faces list comes back as null, the vertex
  // list without elements as a list of count 0.
  EXPECT_EQ(back.getChannel(1)->faces, nullptr);
  ASSERT_NE(back.getChannel(1)->tverts, nullptr);
  EXPECT_EQ(back.getChannel(1)->tverts->count(), 0);
  // A channel without faces answers an empty faces view.
  back.enterElement(1);
  EXPECT_TRUE(back.getIntList(0).empty());
  back.leaveElement(0);
}

TEST(DefGeomMapChannel, RefusesBadStoredForms) {
  // Builds the smallest stored map: one channel, number 0, whose two closing bytes say that
  // neither a faces list nor a vertex list follows.
  auto stored = [](uint32_t version, uint32_t count, uint32_t channelVersion) {
    std::vector<uint8_t> b;
    putU32(b, version);
    putString(b, "m");
    putU32(b, count);
    putU32(b, channelVersion);
    putU32(b, 0);
    b.push_back(0);
    b.push_back(0);
    return b;
  };
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    bool ok;
  };
  std::vector<uint8_t> badList = stored(0x00010000, 1, 0x00010000);
  // The byte before the last is the faces flag. The vertex flag behind it is then removed, because
  // the list's data has to come directly after the flag that announces it.
  badList[badList.size() - 2] = 1;  // faces present ...
  badList.pop_back();
  for (uint32_t v : {0x00010000u, 2u, 4u}) putU32(badList, v);  // ... with element size 4 and a bad block
  // Only the first row is well formed. The count 0x20000000 claims 536,870,912 channels where the
  // data holds one, so the read has to fail, not run on.
  const Case cases[] = {
      {"good", stored(0x00010000, 1, 0x00010000), true},
      {"version 2.0", stored(0x00020000, 1, 0x00010000), false},
      {"channel version 2.0", stored(0x00010000, 1, 0x00020000), false},
      {"count past the data", stored(0x00010000, 0x20000000u, 0x00010000), false},
      {"bad faces list", badList, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    QuickArchive a(k.bytes.data(), int64_t(k.bytes.size()));
    DefGeomMapChannel map("x");
    EXPECT_EQ(map.Deserialize(a), k.ok);
  }
  // A channel refuses a version it does not know before dropping its lists.
  std::vector<uint8_t> v2;
  putU32(v2, 0x00020000);
  QuickArchive a(v2.data(), int64_t(v2.size()));
  GeomMapChannel c(2, nullptr, nullptr);
  EXPECT_FALSE(c.Deserialize(a));
  EXPECT_NE(c.faces, nullptr);
}

TEST(LumoPluginParamTracker, OwnsMapChannelLists) {
  LumoPluginParamTracker tracker;
  // The tracker takes over the new map and hands back the same pointer, so the test never deletes
  // it.
  DefGeomMapChannel *map = tracker.trackMapChannels(new DefGeomMapChannel("map_channels"));
  map->addChannel(makeChannel(0, 1, 1));
  // Tracking the same map again must not add a second entry, or the tracker would own one object
  // twice.
  EXPECT_EQ(tracker.trackMapChannels(map), map);
  EXPECT_EQ(tracker.size(), 1);
  EXPECT_EQ(tracker.trackMapChannels(nullptr), nullptr);
}
