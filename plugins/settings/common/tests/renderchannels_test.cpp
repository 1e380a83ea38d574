// The render channel library: its table of types, registration with the
// sequence data's output-channel table, the velocity mark, and what each
// channel callback does with a sample (conversion, weighting, defaults).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lumo/channels.h"
#include "lumo/colormap.h"
#include "lumo/hostinterfaces.h"
#include "testkit/testkit.h"

using namespace LmUtils;
using namespace TestKit;

namespace {

// Each test starts with empty sequence data and a kit that has loaded the channel library. A test
// creates a plug-in through the kit, sets its parameters, registers it with seq and then calls the
// callback that registration left in the table. Registration has to come after the parameters are
// set, so tests that change a parameter register the same plug-in again.
class RenderChannels : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a library
  // that did not load.
  void SetUp() override { ASSERT_TRUE(kit.load("RenderChannelColor")); }

  // A channel of `type`, registered with the kit's sequence data; its
  // callback (null when registration found no table).
  RegionChannelCallback *registered(LumoPluginInterface *p, LumoSequenceData *sd = nullptr) {
    // The index is read back after registration rather than assumed, since it depends on how many
    // channels the test has already put into seq. It is negative when no table was found, and that
    // must not reach getChannel.
    RenderChannelInterface *ch = channelOf(p);
    ch->registerChannel(sd ? sd : &seq);
    const int i = ch->getChannelIndex();
    return i < 0 ? nullptr : seq.getChannel(i);
  }
  // The interface comes back as a base pointer and is cast down without a check, so pass plug-ins
  // that offer EXT_RENDER_CHANNEL.
  static RenderChannelInterface *channelOf(LumoPluginInterface *p) {
    return static_cast<RenderChannelInterface *>(Kit::pluginOf(p)->getInterface(EXT_RENDER_CHANNEL));
  }
  // T has to be the channel's own value type, Vector for velocity and float for depth, because the
  // callback takes both through the same pair of pointers and cannot check them.
  template <class T>
  static T convert(RegionChannelCallback *cb, const T &raw) {
    T out{};
    cb->convertValue(&out, &raw);
    return out;
  }

  // The sequence data outlives the channels registered with it (a velocity
  // channel takes its mark off when it is deleted).
  TestSequenceData seq;
  // Members are destroyed in reverse order of declaration, so keeping this one last makes the kit
  // go first, while seq still exists.
  Kit kit;
};

// Checks the library through its enumeration callback: the names, IDs and order of the types, and
// that the callback's answer controls how far the enumeration goes.
TEST_F(RenderChannels, LibraryTable) {
  PluginLibDesc *lib = kit.library("RenderChannelColor");
  ASSERT_NE(lib, nullptr);
  EXPECT_STREQ(lib->getLibName(), "RenderChannels");
  EXPECT_STREQ(lib->getLibDescription(), "Render channels for Lumo");
  struct Collect : EnumPluginDescCallback {
    std::vector<std::pair<std::string, PluginID>> types;
    int answer = 1;
    int enumDesc(PluginDesc *d) override {
      types.push_back({d->getName(), d->getPluginID()});
      EXPECT_EQ(d->supportsInterface(EXT_RENDER_CHANNEL), 1);
      EXPECT_EQ(d->supportsInterface(EXT_LUMO_PLUGIN), 1);
      EXPECT_EQ(d->supportsInterface(EXT_RENDER_SETTINGS), 0);
      return answer;
    }
  } all, first;
  EXPECT_EQ(lib->enumPluginDescs(&all), 5);
  // The vectors are compared element by element, so the order counts: velocity comes first and
  // colour last, with the IDs descending.
  const std::vector<std::pair<std::string, PluginID>> expected = {{"RenderChannelVelocity", 2008250201},
                                                                  {"RenderChannelRenderID", 2005141005},
                                                                  {"RenderChannelZDepth", 2005141004},
                                                                  {"RenderChannelNormals", 2005141003},
                                                                  {"RenderChannelColor", 2005141002}};
  EXPECT_EQ(all.types, expected);
  // An answer of 0 stops after the current type, which is still counted: the return value is 1,
  // not 0.
  first.answer = 0;
  EXPECT_EQ(lib->enumPluginDescs(&first), 1);
  EXPECT_EQ(first.types.size(), 1u);
}

TEST_F(RenderChannels, EachTypeDescribesItsChannel) {
  struct Case {
    const char *type, *name;
    int dataType, alias, flag;
  };
  // Columns are type, default channel name, value type, default alias and channel flag. The flag
  // is 1 for normals and render IDs and 0 for the other three.
  const Case cases[] = {{"RenderChannelColor", "ColorChannel", CHANNEL_TYPE_COLOR, 1000, 0},
                        {"RenderChannelVelocity", "Velocity", CHANNEL_TYPE_VECTOR, 113, 0},
                        {"RenderChannelZDepth", "ZDepth", CHANNEL_TYPE_FLOAT, 117, 0},
                        {"RenderChannelNormals", "Normals", CHANNEL_TYPE_VECTOR, 123, 1},
                        {"RenderChannelRenderID", "RenderID", CHANNEL_TYPE_INT, 114, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    // The five channels share seq, so each pass adds one more entry and the callback is found by
    // its own index.
    RegionChannelCallback *cb = registered(kit.create(c.type));
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(cb->getDataType(), c.dataType);
    EXPECT_EQ(cb->getAlias(), c.alias);
    EXPECT_STREQ(cb->getChannelName(), c.name);
    EXPECT_EQ(cb->getChannelFlag(), c.flag);
    // Starts from non-zero components, so a callback that left the colour or the alpha alone would
    // fail the checks below. The call must also return the very pointer it was given.
    AColor a(1, 2, 3, 4);
    EXPECT_EQ(cb->clearAColor(&a, 0), &a);
    EXPECT_EQ(a.color, Color(0.0f));
    EXPECT_EQ(a.alpha, 0.0f);
  }
  // Parameters reach the callback at registration.
  LumoPluginInterface *color = kit.create("RenderChannelColor");
  // Both values differ from the defaults in the table above, ColorChannel and 1000, and are set
  // before registration.
  kit.setString(color, "name", "Diffuse");
  kit.setInt(color, "alias", 101);
  RegionChannelCallback *cb = registered(color);
  EXPECT_STREQ(cb->getChannelName(), "Diffuse");
  EXPECT_EQ(cb->getAlias(), 101);
}

TEST_F(RenderChannels, RegistrationAppendsOncePerRender) {
  RenderChannelInterface *a = channelOf(kit.create("RenderChannelZDepth"));
  RenderChannelInterface *b = channelOf(kit.create("RenderChannelNormals"));
  RenderChannelInterface *c = channelOf(kit.create("RenderChannelColor"));
  for (RenderChannelInterface *ch : {a, b, c}) ch->registerChannel(&seq);
  EXPECT_EQ(a->getChannelIndex(), 0);
  EXPECT_EQ(b->getChannelIndex(), 1);
  EXPECT_EQ(c->getChannelIndex(), 2);
  EXPECT_EQ(seq.getCount(), 3);
  // The table reserves more room than it uses: capacity is 100 while the count is 3.
  EXPECT_EQ(seq.capacity, 100);
  // A second registration keeps the channel where it is.
  b->registerChannel(&seq);
  EXPECT_EQ(b->getChannelIndex(), 1);
  EXPECT_EQ(seq.getCount(), 3);

  // Without an output-channel table: index -1, one warning per call when
  // the sequence data has a progress callback, none without.
  LumoSequenceData bare;
  TestProgress progress;
  // Channel a still holds index 0 from seq here, so the -1 below shows that a failed registration
  // resets the index instead of keeping the old one.
  a->registerChannel(&bare);
  EXPECT_EQ(a->getChannelIndex(), -1);
  bare.progress = &progress;
  a->registerChannel(&bare);
  a->registerChannel(&bare);
  // Three calls were made on bare, but the first came before progress was attached, which leaves
  // two warnings.
  EXPECT_EQ(progress.countWarnings("SequenceData does not support EXT_SDATA_OUTPUT_CHANNELS interface."), 2);
}

// The mark is an interface attached to the sequence data itself, so its presence can be asked for
// without walking the channel table. Two velocity channels must share one mark, and the channel
// that attached it must be the one to remove it.
TEST_F(RenderChannels, VelocityMarksTheSequenceDataOnce) {
  LumoPluginInterface *v1 = kit.create("RenderChannelVelocity");
  LumoPluginInterface *v2 = kit.create("RenderChannelVelocity");
  EXPECT_EQ(seq.getInterface(EXT_LUMO_VELOCITY_CHANNEL_PRESENT), nullptr);
  channelOf(v1)->registerChannel(&seq);
  PluginInterface *mark = seq.getInterface(EXT_LUMO_VELOCITY_CHANNEL_PRESENT);
  ASSERT_NE(mark, nullptr);
  // The mark names the sequence data as its owner, not the channel that attached it.
  EXPECT_EQ(mark->getPlugin(), static_cast<PluginBase *>(&seq));
  EXPECT_STREQ(mark->getInterfaceName(), "EXT_LUMO_VELOCITY_CHANNEL_PRESENT");
  channelOf(v2)->registerChannel(&seq);
  EXPECT_EQ(seq.getInterface(EXT_LUMO_VELOCITY_CHANNEL_PRESENT), mark);
  EXPECT_EQ(seq.getCount(), 2);
  // The second channel attached nothing; the mark goes with the first.
  kit.manager.deletePlugin(Kit::pluginOf(v2));
  EXPECT_EQ(seq.getInterface(EXT_LUMO_VELOCITY_CHANNEL_PRESENT), mark);
  kit.manager.deletePlugin(Kit::pluginOf(v1));
  EXPECT_EQ(seq.getInterface(EXT_LUMO_VELOCITY_CHANNEL_PRESENT), nullptr);
}

TEST_F(RenderChannels, VelocityConversionAndRunningMaximum) {
  LumoPluginInterface *p = kit.create("RenderChannelVelocity");
  kit.setFloat(p, "max_velocity", 2.0f);
  RegionChannelCallback *cb = registered(p);
  ASSERT_NE(cb, nullptr);
  // Clamped, z ignored before the maximum is taken.
  EXPECT_EQ(convert(cb, Vector(3, -1, 5)), Vector(1, -0.5f, 0));
  // Frame end writes the maximum into the parameter (when it is set).
  p->frameEnd(nullptr);
  kit.setFloat(p, "max_velocity_last_frame", 0.0f);
  LumoPluginParameter *last = p->getParameter("max_velocity_last_frame");
  ASSERT_NE(last, nullptr);
  p->frameEnd(nullptr);
  // The maximum comes from the raw sample, 3, not from the scaled 1.5 or the clamped 1. The
  // dropped z of 5 does not count.
  EXPECT_EQ(last->getFloat(0, 0.0), 3.0f);
  // The maximum never falls.
  convert(cb, Vector(0.5f, 0, 0));
  p->frameEnd(nullptr);
  EXPECT_EQ(last->getFloat(0, 0.0), 3.0f);

  // Unclamped, z kept; a zero scale stores zero instead of dividing by it.
  LumoPluginInterface *q = kit.create("RenderChannelVelocity");
  kit.setBool(q, "clamp_velocity", false);
  kit.setBool(q, "ignore_z", false);
  RegionChannelCallback *free = registered(q);
  // The sample comes back unchanged, so the default max_velocity is 1.
  EXPECT_EQ(convert(free, Vector(3, -1, 0.5f)), Vector(3, -1, 0.5f));
  kit.setFloat(q, "max_velocity", 0.0f);
  // Registering again hands the new scale to the callback; the channel keeps its place in the
  // table.
  free = registered(q);
  EXPECT_EQ(convert(free, Vector(3, -1, 0.5f)), Vector(0, 0, 0));

  // Weighting by the weight's mean; mode 1 copies only with flag 0.
  Vector d(1, 1, 1);
  const Vector s(2, 4, 6);
  // The mean of the weight is (0.25 + 0.5 + 0.75) / 3 = 0.5, so d becomes (1, 1, 1) + 0.5 * (2, 4,
  // 6) = (2, 3, 4).
  free->accumulateValue(&d, &s, Color(0.25f, 0.5f, 0.75f), 0, 0);
  EXPECT_EQ(d, Vector(2, 3, 4));
  // The last argument is the mode and the one before it the flag. Mode 1 with flag 1 and mode 2
  // with flag 0 both leave d as it was.
  free->accumulateValue(&d, &s, Color(1.0f), 1, 1);
  free->accumulateValue(&d, &s, Color(1.0f), 0, 2);
  EXPECT_EQ(d, Vector(2, 3, 4));
  free->accumulateValue(&d, &s, Color(1.0f), 0, 1);
  EXPECT_EQ(d, s);
  // The mean is 0.5 again, which halves (2, 4, 6).
  free->scaleValue(&d, Color(0.0f, 0.5f, 1.0f), 0);
  EXPECT_EQ(d, Vector(1, 2, 3));
}

// The stored z is negative in front of the viewer, so the distance is -z. By default it maps
// linearly from 0 at distance 0 to 1 at distance 1000: z = -250 gives 0.25 and z = -2000 gives 2,
// or 1 when clamped.
TEST_F(RenderChannels, ZDepthMapsDistanceBetweenBlackAndWhite) {
  LumoPluginInterface *p = kit.create("RenderChannelZDepth");
  RegionChannelCallback *cb = registered(p);
  struct Case {
    float z, clamped, unclamped;
  };
  // The last case lies behind the viewer: distance -10 gives -0.01, which clamping lifts to 0.
  for (const Case &c : {Case{-250, 0.25f, 0.25f}, Case{-2000, 1, 2}, Case{10, 0, -0.01f}}) {
    EXPECT_FLOAT_EQ(convert(cb, c.z), c.clamped) << c.z;
  }
  kit.setBool(p, "depth_clamp", false);
  cb = registered(p);
  for (const Case &c : {Case{-250, 0.25f, 0.25f}, Case{-2000, 1, 2}, Case{10, 0, -0.01f}}) {
    EXPECT_FLOAT_EQ(convert(cb, c.z), c.unclamped) << c.z;
  }
  float v = -5;
  cb->getDefaultValue(&v, 1);
  EXPECT_EQ(v, 1.0f);
  cb->getDefaultValue(&v, 0);
  EXPECT_EQ(v, 0.0f);
  // An empty range stores zero.
  kit.setFloat(p, "depth_black", 10.0f);
  kit.setFloat(p, "depth_white", 10.0f);
  cb = registered(p);
  // Black and white are both 10 here, so the mapping would divide by zero without a special case.
  EXPECT_EQ(convert(cb, -20.0f), 0.0f);

  // A sample without a stored depth reads depth_black; with one, that.
  RenderChannelSet set;
  set.setLayout({RENDER_ELEMENT_ZDEPTH}, {4});
  const int index = channelOf(p)->getChannelIndex();
  float out = 0;
  cb->getSampleValue(0, 0, &out, nullptr, &set, 0, index);
  // The sample is the raw depth and not the mapped shade, which would be 0 for this empty range.
  EXPECT_EQ(out, 10.0f);
  cb->getSampleValue(0, 0, &out, nullptr, nullptr, 0, index);
  EXPECT_EQ(out, 10.0f);
  set.setLayout({RENDER_ELEMENT_ZDEPTH, RENDER_ELEMENT_ZDEPTH}, {4, 4});
  set.setFloat(RENDER_ELEMENT_ZDEPTH, -7.0f);
  cb->getSampleValue(0, 0, &out, nullptr, &set, 0, 1);
  // The stored -7 keeps its sign: mapping to a shade is left to convertValue.
  EXPECT_EQ(out, -7.0f);
}

TEST_F(RenderChannels, BuffersAndSampleValues) {
  RegionChannelCallback *id = registered(kit.create("RenderChannelRenderID"));
  RegionChannelCallback *normals = registered(kit.create("RenderChannelNormals"));
  RegionChannelCallback *color = registered(kit.create("RenderChannelColor"));
  // Fresh buffers: render IDs -1, everything else zero.
  int32_t ids[3] = {5, 5, 5};
  id->initBuffer(ids, 3);
  for (int32_t v : ids) EXPECT_EQ(v, -1);
  Vector ns[2] = {Vector(1, 1, 1), Vector(1, 1, 1)};
  normals->initBuffer(ns, 2);
  EXPECT_EQ(ns[1], Vector());
  Color cs[2] = {Color(1.0f), Color(1.0f)};
  color->initBuffer(cs, 2);
  EXPECT_EQ(cs[1], Color(0.0f));

  // Render ID from the object record, -1 without one.
  ChannelObjectInfo object;
  object.renderID = 42;
  int32_t v = 0;
  id->getSampleValue(0, 0, &v, &object, nullptr, 0, 0);
  EXPECT_EQ(v, 42);
  id->getSampleValue(0, 0, &v, nullptr, nullptr, 0, 0);
  EXPECT_EQ(v, -1);
  // Normals from the sample's shading normal.
  RenderChannelSet set;
  // Element 0 holds the normals and element 1 the colour, whose key 1000 is the colour channel's
  // default alias. The last argument of getSampleValue picks the element. Each takes 12 bytes,
  // three floats.
  set.setLayout({RENDER_ELEMENT_NORMALS, 1000}, {12, 12});
  set.normal = Vector(0, 0.6f, 0.8f);
  Vector n;
  normals->getSampleValue(0, 0, &n, nullptr, &set, 0, 0);
  EXPECT_EQ(n, Vector(0, 0.6f, 0.8f));
  // Colour elements: the stored colour, weighted per component.
  set.setColor(1000, Color(0.1f, 0.2f, 0.3f));
  Color c;
  color->getSampleValue(0, 0, &c, nullptr, &set, 0, 1);
  EXPECT_EQ(c, Color(0.1f, 0.2f, 0.3f));
  Color acc(0.0f);
  const Color one(1.0f);
  // Unlike velocity, which weights by the mean, colour uses each component of the weight: the mean
  // here is 0.5 and would have given (0.5, 0.5, 0.5).
  color->accumulateValue(&acc, &one, Color(0.5f, 0.0f, 1.0f), 1, 3);
  EXPECT_EQ(acc, Color(0.5f, 0.0f, 1.0f));
  // (0.5 * 2, 0 * 1, 1 * 0.5) = (1, 0, 0.5).
  color->scaleValue(&acc, Color(2.0f, 1.0f, 0.5f), 0);
  EXPECT_EQ(acc, Color(1.0f, 0.0f, 0.5f));
}

TEST_F(RenderChannels, ColorMappingFollowsTheSwitch) {
  DefaultColorMapper mapper;
  mapper.type = COLOR_MAPPING_LINEAR;
  mapper.gamma = 2.0f;
  LumoPluginInterface *p = kit.create("RenderChannelColor");
  RegionChannelCallback *cb = registered(p);
  Color c(0.25f, 0.25f, 0.25f);
  // The switch is off by default, so the mapper is passed in but must not be applied.
  cb->applyColorMapping(c, 0, &mapper, 0, 0.5, 0.5);
  EXPECT_EQ(c, Color(0.25f));
  kit.setBool(p, "color_mapping", true);
  cb = registered(p);
  // With the switch on, a null mapper leaves the colour alone.
  cb->applyColorMapping(c, 0, nullptr, 0, 0.5, 0.5);
  EXPECT_EQ(c, Color(0.25f));
  cb->applyColorMapping(c, 0, &mapper, 0, 0.5, 0.5);
  // Gamma 2 raises 0.25 to the power 1/2, which is 0.5.
  EXPECT_NEAR(c.r, 0.5f, 1e-6f);
}

}  // namespace
