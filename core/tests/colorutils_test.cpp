// Float colours to 8-bit toolkit colours and back.
#include "core/colorutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace TavLumoCore;

namespace {

// The toolkit colour's interface as the helpers use it.
struct FakeColour {
  unsigned char r = 1, g = 2, b = 3, a = 4;
  void Set(unsigned char r_, unsigned char g_, unsigned char b_, unsigned char a_) { r = r_, g = g_, b = b_, a = a_; }
  unsigned char Red() const { return r; }
  unsigned char Green() const { return g; }
  unsigned char Blue() const { return b; }
};

}  // namespace

TEST(ColorUtils, ChannelToByteRoundsHalfUpAndClamps) {
  struct Case {
    float channel;
    int byte;
  };
  const Case cases[] = {
      {0.0f, 0},   {0.5f, 128},  // 127.5 goes up
      {1.0f, 255}, {0.2f, 51},   {0.998f, 254}, {0.999f, 255},
      {2.0f, 255},  // above 1: clamped, not wrapped
      {1000.0f, 255}, {-0.5f, 0}, {std::numeric_limits<float>::infinity(), 255},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case &c : cases) EXPECT_EQ(int(colorChannelToByte(c.channel)), c.byte) << c.channel;
  // Every byte survives the trip to a channel and back.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(int(colorChannelToByte(byteToColorChannel(uint8_t(v)))), v);
}

TEST(ColorUtils, ToolkitColourBothWays) {
  FakeColour colour;
  setWxColour(LmUtils::Color(0.5f, 1.0f, 2.0f), colour);
  EXPECT_EQ(colour.r, 128);
  EXPECT_EQ(colour.g, 255);
  EXPECT_EQ(colour.b, 255);
  EXPECT_EQ(colour.a, 255);

  colour.Set(0, 51, 255, 7);
  LmUtils::Color c(9, 9, 9);
  getColorFromWx(colour, c);
  EXPECT_EQ(c, LmUtils::Color(0.0f, 0.2f, 1.0f));
}
