// The render channels: the channel list a host builds from the options'
// render elements, the frames of the render, and what each channel callback
// does with the values the core hands it.
#include "core/render/renderchannels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/render/orvanerenderer.h"

using namespace TavLumoCore;
using namespace LmUtils;

namespace {

// Stubs the start of a render, so the fixture can build a renderer and look at its channel set-up
// without rendering.
class Host : public OrvaneRenderer {
 public:
  using OrvaneRenderer::OrvaneRenderer;
  int startRender(int) override { return 0; }
};

// A renderer host without plug-in libraries: the render settings at the end
// of the set-up fail, the channel list and frames are set all the same.
struct ChannelSetup : ::testing::Test {
  // Must stay above host: members are built in order and destroyed in reverse, so the options
  // exist for as long as the host that gets their address.
  AllOptions options;
  Host host{&options};

  // Aliases are collected in table order, so comparing the whole vector checks order and repeats
  // as well as membership.
  std::vector<int> aliases() {
    std::vector<int> out;
    const SequenceDataOutputChannels &table = host.sequenceData;
    for (int i = 0; i < table.getCount(); ++i) out.push_back(table.getChannel(i)->getAlias());
    return out;
  }
  std::vector<std::string> names() {
    // The names are copied into std::string so that the comparison is by text and not by pointer.
    std::vector<std::string> out;
    const SequenceDataOutputChannels &table = host.sequenceData;
    for (int i = 0; i < table.getCount(); ++i) out.push_back(table.getChannel(i)->getChannelName());
    return out;
  }
};

TEST_F(ChannelSetup, ChannelListFollowsTheRenderElements) {
  // One host runs through the cases in turn, so each set-up has to replace the list of the one
  // before. ID 126 moves to the front and the others keep their order: {125, 126} becomes {126,
  // 125}.
  struct Case {
    const char *what;
    std::vector<int32_t> elements;
    std::vector<int> expected;
  } cases[] = {
      {"the defaults", {126, 125}, {126, 125}},
      {"colour listed after alpha still comes first", {125, 126}, {126, 125}},
      {"only empty entries", {-1, -1}, {}},
      {"no entries", {}, {}},
      {"an id twice gives its channel twice", {101, 117, 101}, {101, 117, 101}},
      {"ids outside the element table are skipped", {99, 133, 1000, 124}, {124}},
      {"every special kind", {113, 114, 123, 125, 126, 117}, {126, 113, 114, 123, 125, 117}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    options.renderElements = c.elements;
    host.setupRenderChannels(1, 0);
    EXPECT_EQ(aliases(), c.expected);
  }
}

TEST_F(ChannelSetup, ChannelsCarryTheirNamesAndTypes) {
  // ID 126 is already first, so the channels come out in the order listed here and the arrays
  // below can be read by position.
  options.renderElements = {126, 125, 117, 123, 113, 114, 101, 124};
  host.setupRenderChannels(1, 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"RGB color", "Alpha", "ZDepth", "Normals", "velocity", "RenderID",
                                               "Diffuse", "Background"}));
  const SequenceDataOutputChannels &table = host.sequenceData;
  const int types[] = {CHANNEL_TYPE_COLOR, CHANNEL_TYPE_COLOR, CHANNEL_TYPE_FLOAT, CHANNEL_TYPE_VECTOR,
                       CHANNEL_TYPE_VECTOR, CHANNEL_TYPE_INT, CHANNEL_TYPE_COLOR, CHANNEL_TYPE_COLOR};
  // The expected channel flags, by position: the flag is 1 for colour, alpha, normals and render
  // ID. Velocity, depth, diffuse and background have 0.
  const int unweighted[] = {1, 1, 0, 1, 0, 1, 0, 0};
  for (int i = 0; i < table.getCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table.getChannel(i)->getDataType(), types[i]);
    EXPECT_EQ(table.getChannel(i)->getChannelFlag(), unweighted[i]);
  }
  // Names of the element table, narrow.
  EXPECT_STREQ(renderElementNarrowName(100), "Atmosphere");
  EXPECT_STREQ(renderElementNarrowName(104), "Self-Illumination");
  EXPECT_STREQ(renderElementNarrowName(132), "Sample Rate");
  // The IDs next to both ends of the range 100 to 132 give null, not a neighbour's name.
  EXPECT_EQ(renderElementNarrowName(99), nullptr);
  EXPECT_EQ(renderElementNarrowName(133), nullptr);
}

TEST_F(ChannelSetup, DepthChannelTakesTheOptionsRange) {
  options.renderElements = {117};
  options.zDepthBlack = 10.0f;
  options.zDepthWhite = 20.0f;
  options.zDepthClamp = 0;
  host.setupRenderChannels(1, 0);
  // This is a reference to the one shared callback that the set-up writes to, so the second set-up
  // below shows through it without fetching it again. The DepthChannel tests build callbacks of
  // their own and do not depend on the range left here.
  ZDepthChannelCallback &z = zDepthChannel();
  EXPECT_EQ(z.black, 10.0f);
  EXPECT_EQ(z.white, 20.0f);
  EXPECT_EQ(z.clamp, 0);
  options.zDepthBlack = 0.0f;
  options.zDepthWhite = 1000.0f;
  options.zDepthClamp = 1;
  host.setupRenderChannels(1, 0);
  EXPECT_EQ(z.white, 1000.0f);
}

TEST_F(ChannelSetup, FramesOfTheRender) {
  options.framesPerSecond = 30.0f;
  // Three frames starting at 7: the frames array counts from 0, while the frame range runs from 7
  // to 7 + 3 - 1 = 9. The animation ends at the start of the last frame, (3 - 1) / 30 seconds.
  host.setupRenderChannels(3, 7);
  const SequenceDataOutputOptions &out = host.sequenceData;
  // An assertion and not an expectation, because the next line reads three entries through the raw
  // pointer.
  ASSERT_EQ(out.frameCount, 3);
  EXPECT_EQ(std::vector<int32_t>(out.frames, out.frames + 3), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(out.frameStart, 7);
  EXPECT_EQ(out.framesPerSecond, 30.0f);
  EXPECT_EQ(host.sequenceData.animStart, 0.0);
  EXPECT_DOUBLE_EQ(host.sequenceData.animEnd, 2.0 / 30.0);
  EXPECT_EQ(host.getFrameRange().first, 7);
  EXPECT_EQ(host.getFrameRange().last, 9);

  // A single frame spans no time, so the end falls back to 0. `out` refers to the same
  // sequenceData and shows the new values.
  host.setupRenderChannels(1, 0);
  EXPECT_EQ(out.frameCount, 1);
  EXPECT_EQ(out.frames[0], 0);
  EXPECT_EQ(host.sequenceData.animEnd, 0.0);
  EXPECT_EQ(host.getFrameRange().first, 0);
  EXPECT_EQ(host.getFrameRange().last, 0);
}

// ---------------------------------------------------------------------------
// The callbacks

float storeDepth(ZDepthChannelCallback &z, float value) {
  // No case expects -7, so a callback that writes nothing is noticed.
  float out = -7.0f;
  z.convertValue(&out, &value);
  return out;
}

TEST(DepthChannel, StoresTheDistanceWithinBlackAndWhite) {
  // A new callback has black 0, white 1000 and clamping on. The stored value is (-value - black) /
  // (white - black), since points in front of the camera have negative z: -250 gives 250 / 1000 =
  // 0.25.
  ZDepthChannelCallback z;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Clamping limits the result to 0..1: -2000 gives 2, cut to 1, and 10 gives -0.01, raised to 0.
  // A NaN also ends as 0 with clamping on.
  struct Case {
    float value;
    int clamp;
    float expected;
  } cases[] = {
      {-250.0f, 1, 0.25f}, {-2000.0f, 1, 1.0f}, {10.0f, 1, 0.0f}, {nan, 1, 0.0f},
      {-2000.0f, 0, 2.0f}, {10.0f, 0, -0.01f}, {0.0f, 1, 0.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " clamp " + std::to_string(c.clamp));
    z.clamp = c.clamp;
    EXPECT_FLOAT_EQ(storeDepth(z, c.value), c.expected);
  }
  z.clamp = 1;
  z.black = 100.0f;
  z.white = 300.0f;
  // With the range moved to 100..300, a distance of 200 lies halfway: (200 - 100) / 200 = 0.5.
  EXPECT_FLOAT_EQ(storeDepth(z, -200.0f), 0.5f);
}

TEST(DepthChannel, WeightsSamplesAndReadsTheStoredValue) {
  ZDepthChannelCallback z;
  float pixel = 0.0f;
  const float a = 0.2f, b = 0.6f;
  // A depth has one component, so the weight is the mean of the colour's three: (1 + 2 + 3) / 3 =
  // 2.
  z.accumulateValue(&pixel, &a, Color(1.0f, 2.0f, 3.0f), 0, 0);  // weight 2
  z.accumulateValue(&pixel, &b, Color(2.0f), 0, 0);
  // The sum is 0.2 * 2 + 0.6 * 2 = 1.6, and scaling by 0.25 gives 0.4.
  z.scaleValue(&pixel, Color(0.25f), 0);
  EXPECT_FLOAT_EQ(pixel, (0.4f + 1.2f) / 4.0f);
  z.accumulateValue(&pixel, &a, Color(5.0f), 0, 1);  // mode 1: a copy
  EXPECT_FLOAT_EQ(pixel, a);
  z.accumulateValue(&pixel, &b, Color(5.0f), 1, 1);  // any other: nothing
  z.accumulateValue(&pixel, &b, Color(5.0f), 0, 2);
  EXPECT_FLOAT_EQ(pixel, a);

  // Starts at a value that neither call returns, so both writes are seen.
  float d = 5.0f;
  z.getDefaultValue(&d, 1);
  EXPECT_EQ(d, 1.0f);
  z.getDefaultValue(&d, 0);
  EXPECT_EQ(d, 0.0f);

  // The value stored under the channel's index, else black.
  RenderChannelSet set;
  // Pairs channel IDs with their sizes: 12 for three floats, 4 for one. Depth, 117, is at index 1,
  // the last argument of the getSampleValue calls below.
  set.setLayout({124, 117}, {12, 4});
  // Black differs from the starting value of `got`, so the fallback cannot be mistaken for an
  // output left alone.
  z.black = 3.0f;
  float got = 0.0f;
  z.getSampleValue(0, 0, &got, nullptr, &set, 0, 1);
  EXPECT_EQ(got, 3.0f);
  // The sample comes back as stored, sign included; mapping it to the range is the work of
  // convertValue.
  set.setFloat(117, -42.0f);
  z.getSampleValue(0, 0, &got, nullptr, &set, 0, 1);
  EXPECT_EQ(got, -42.0f);
  z.getSampleValue(0, 0, &got, nullptr, nullptr, 0, 1);
  EXPECT_EQ(got, 3.0f);
  z.getSampleValue(0, 0, nullptr, nullptr, &set, 0, 1);  // no output: nothing written
}

TEST(VelocityChannel, ScalesDropsZAndClamps) {
  VelocityChannelCallback v;
  const Vector in(0.5f, -3.0f, 7.0f);
  Vector out;
  v.convertValue(&out, &in);
  // A new callback divides by a maximum of 1, drops z and clamps to -1..1, so -3 becomes -1 and 7
  // becomes 0.
  EXPECT_EQ(out, Vector(0.5f, -1.0f, 0.0f));
  v.maximum = 10.0f;
  v.ignoreZ = 0;
  v.clamp = 0;
  v.convertValue(&out, &in);
  // With maximum 10 and both switches off, the components are just divided by 10: -3 gives -0.3,
  // and z is kept.
  EXPECT_FLOAT_EQ(out.x, 0.05f);
  EXPECT_FLOAT_EQ(out.y, -0.3f);
  EXPECT_FLOAT_EQ(out.z, 0.7f);

  Vector pixel(0, 0, 0);
  v.accumulateValue(&pixel, &in, Color(0.0f, 1.5f, 1.5f), 0, 0);  // weight 1
  // The weight is (0 + 1.5 + 1.5) / 3 = 1, so the pixel holds the input itself before it is
  // doubled.
  v.scaleValue(&pixel, Color(2.0f), 0);
  EXPECT_EQ(pixel, Vector(1.0f, -6.0f, 14.0f));
  Vector d(1, 1, 1);
  v.getDefaultValue(&d, 0);
  EXPECT_EQ(d, Vector(0, 0, 0));

  // The stored vector, nothing without a sample.
  RenderChannelSet set;
  set.setLayout({113}, {12});
  set.setVector(113, Vector(1, 2, 3));
  // Without a sample set the output keeps its 9s, unlike the depth channel, which writes black.
  Vector got(9, 9, 9);
  v.getSampleValue(0, 0, &got, nullptr, nullptr, 0, 0);
  EXPECT_EQ(got, Vector(9, 9, 9));
  v.getSampleValue(0, 0, &got, nullptr, &set, 0, 0);
  EXPECT_EQ(got, Vector(1, 2, 3));
}

TEST(RenderIDChannel, ClearsToMinusOneAndReadsTheSample) {
  RenderIDChannelCallback r;
  // One element more than is cleared, as a guard against writing past `count`.
  int32_t buffer[5];
  std::memset(buffer, 0, sizeof buffer);
  r.initBuffer(buffer, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(buffer[i], -1);
  EXPECT_EQ(buffer[4], 0) << "only `count` elements";
  int32_t id = 7;
  r.getSampleValue(0, 0, &id, nullptr, nullptr, 0, 0);
  EXPECT_EQ(id, -1);
  RenderChannelSet set;
  set.setLayout({114}, {4});
  // The ID is read from the set's own field, so no value has to be stored under 114 first.
  set.renderID = 12;
  r.getSampleValue(0, 0, &id, nullptr, &set, 0, 0);
  EXPECT_EQ(id, 12);
}

TEST(ColorChannels, SampleValuesAndWeights) {
  RenderChannelSet set;
  set.setLayout({101, 124}, {12, 12});
  set.color = Color(0.25f, 0.5f, 0.75f);
  set.background = Color(0.5f);
  set.alpha = Color(0.75f);
  set.normal = Vector(0, 1, 0);
  set.setColor(124, Color(0.25f, 0.5f, 1.0f));

  Color c;
  rgbChannel().getSampleValue(0, 0, &c, nullptr, &set, 0, 0);
  // The colour channel adds the background to the colour, 0.25 + 0.5 = 0.75 for red, and leaves
  // the alpha of 0.75 out of it.
  EXPECT_EQ(c, Color(0.75f, 1.0f, 1.25f));
  alphaChannel().getSampleValue(0, 0, &c, nullptr, &set, 0, 0);
  EXPECT_EQ(c, Color(0.75f));
  Vector n;
  normalChannel().getSampleValue(0, 0, &n, nullptr, &set, 0, 0);
  EXPECT_EQ(n, Vector(0, 1, 0));

  ColorElementChannelCallback e;
  EXPECT_STREQ(e.getChannelName(), "Color element");
  EXPECT_EQ(e.getAlias(), 1000);
  // Index 1 is element 124, which has a stored colour; index 0 is 101, which has none.
  e.getSampleValue(0, 0, &c, nullptr, &set, 0, 1);
  EXPECT_EQ(c, Color(0.25f, 0.5f, 1.0f));
  e.getSampleValue(0, 0, &c, nullptr, &set, 0, 0);  // nothing stored: black
  EXPECT_EQ(c, Color(0.0f));

  Color pixel(0.0f);
  const Color v(1.0f, 2.0f, 4.0f);
  e.accumulateValue(&pixel, &v, Color(0.5f, 1.0f, 2.0f), 0, 0);
  e.accumulateValue(&pixel, &v, Color(0.5f, 1.0f, 2.0f), 1, 1);  // every mode adds
  // Here each component has its own weight. One call adds (0.5, 2, 8), so two calls give (1, 4,
  // 16).
  EXPECT_EQ(pixel, Color(1.0f, 4.0f, 16.0f));
  e.scaleValue(&pixel, Color(1.0f, 0.5f, 0.25f), 0);
  EXPECT_EQ(pixel, Color(1.0f, 2.0f, 4.0f));

  // The unweighted colour channels leave a pixel alone.
  Color keep(0.3f);
  // A weight of 1 would add to the pixel and a scale of 0 would clear it, so an unchanged 0.3
  // shows that both calls are ignored.
  rgbChannel().accumulateValue(&keep, &v, Color(1.0f), 0, 0);
  alphaChannel().scaleValue(&keep, Color(0.0f), 0);
  EXPECT_EQ(keep, Color(0.3f));

  // Every callback's reset record is (0, 0, 0, 0).
  AColor record(1, 2, 3, 4);
  EXPECT_EQ(e.clearAColor(&record, 0), &record);
  EXPECT_EQ(record.alpha, 0.0f);
  EXPECT_EQ(record.color, Color(0.0f));
}

}  // namespace
