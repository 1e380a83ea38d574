// Pixel sizes of render-channel data types and the region channel list.
#include "sdk/meshfile/regionchannels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using LmUtils::RegionChannelBuffer;
using LmUtils::RegionChannelList;

namespace {

TEST(PixelElementSizeTest, BytesPerPixelByDataType) {
  // The index is the data type, so type 0 has no pixel size. The two calls after the loop step
  // just outside 0 to 5 on either side and must also give 0.
  const int expect[6] = {0, 4, 12, 8, 4, 12};
  for (int type = 0; type < 6; ++type) EXPECT_EQ(LmUtils::pixelElementSize(type), expect[type]) << type;
  EXPECT_EQ(LmUtils::pixelElementSize(-1), 0);
  EXPECT_EQ(LmUtils::pixelElementSize(6), 0);
  // Clearing 10 pixels of a colour channel clears 120 bytes.
  std::vector<unsigned char> row(200, 0xFF);
  // Type 2 takes 12 bytes a pixel, so bytes 0 to 119 are cleared and byte 120 keeps its 0xFF.
  std::memset(row.data(), 0, size_t(10 * LmUtils::pixelElementSize(2)));
  EXPECT_EQ(row[119], 0);
  EXPECT_EQ(row[120], 0xFF);
}

// Counts live buffers through a pointer to a counter that it does not own, so a deletion made by
// the list can still be seen once the buffer is gone. The counter must outlive the buffer.
class TestBuffer : public RegionChannelBuffer {
 public:
  explicit TestBuffer(int *alive) : alive_(alive) { ++*alive_; }
  ~TestBuffer() override { --*alive_; }
  int getChannelId() const override { return id_; }
  void init(int channelId) override { id_ = channelId; }

 private:
  // An id that no test asks for, so a buffer whose init was not called cannot match by chance.
  int id_ = 12345;
  int *alive_;
};

class TestFactory : public LmUtils::RegionChannelFactory {
 public:
  RegionChannelBuffer *newChannelBuffer() override {
    ++created;
    auto *b = new TestBuffer(&alive);
    b->next = reinterpret_cast<RegionChannelBuffer *>(0x1);  // uninitialised: the list clears it
    return b;
  }
  int created = 0, alive = 0;
};

TEST(RegionChannelListTest, CreatesEachChannelOnce) {
  TestFactory factory;
  {
    // The inner scope destroys the list while the factory, whose counter the buffers decrement,
    // still exists.
    RegionChannelList list(&factory);
    RegionChannelBuffer *colour = list.findOrCreate(-2);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->getChannelId(), -2);
    EXPECT_EQ(colour->next, nullptr);
    EXPECT_EQ(list.findOrCreate(-2), colour);
    EXPECT_EQ(factory.created, 1);
    RegionChannelBuffer *z = list.findOrCreate(5);
    EXPECT_EQ(factory.created, 2);
    EXPECT_EQ(list.first, colour);  // appended at the tail
    EXPECT_EQ(colour->next, z);
    EXPECT_EQ(list.findOrCreate(5), z);
    EXPECT_EQ(factory.alive, 2);
  }
  EXPECT_EQ(factory.alive, 0);  // the list deletes what it created
}

TEST(RegionChannelListTest, WithoutFactoryOnlyFinds) {
  int alive = 0;
  RegionChannelList list;
  EXPECT_EQ(list.findOrCreate(-2), nullptr);
  auto *b = new TestBuffer(&alive);
  b->init(3);
  // Linked in by hand, since a list without a factory creates nothing. clear must delete it all
  // the same.
  list.first = b;
  EXPECT_EQ(list.findOrCreate(3), b);
  EXPECT_EQ(list.findOrCreate(4), nullptr);
  list.clear();
  EXPECT_EQ(alive, 0);
}

}  // namespace
