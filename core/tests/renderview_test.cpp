// The render view and the physical camera: defaults, stored layouts, round
// trips, the older stored forms, refused versions and the reset of animated
// values.
#include "core/renderview.h"

#include <gtest/gtest.h>

#include "core/camera.h"
#include "lighttest_support.h"

using namespace TavLumoCore;
using namespace lighttest;
using LmUtils::Color;
using LmUtils::Transform;

namespace {

// Builds a region from its corners and derives the size by subtraction, so region(10, 20, 110,
// 220) is 100 wide and 200 high. The reserved fields are left as ImageRegion sets them.
ImageRegion region(int x0, int y0, int x1, int y1) {
  ImageRegion r;
  r.x0 = x0;
  r.y0 = y0;
  r.x1 = x1;
  r.y1 = y1;
  r.width = x1 - x0;
  r.height = y1 - y0;
  return r;
}

// Shared check for a fresh, a reset and a refused view. The floats are compared exactly, so a
// default that is recomputed with other rounding fails here. Key counts are checked as well as
// values, because a leftover key at another time would not show in a reading at time 0.
void expectDefaultView(const RenderView &v) {
  EXPECT_EQ(v.fov.getValue(0.0), 0.7853982f);
  EXPECT_EQ(v.fov.getKeyCount(), 1);
  // Read away from the key at time 0 on purpose: a single key has to answer for times before and
  // after it.
  EXPECT_EQ(v.focalDistance.getValue(5.0), 1.0f);
  EXPECT_EQ(v.viewScale.getValue(-5.0), 1.0f);
  EXPECT_EQ(v.imageWidth, 320);
  EXPECT_EQ(v.imageHeight, 240);
  EXPECT_EQ(v.orthographic.getValue(0.0), 0);
  EXPECT_EQ(v.orthographic.getKeyCount(), 1);
  EXPECT_EQ(v.transform.getKeyCount(), 1);
  for (double t : {-10.0, 0.0, 3.5}) EXPECT_EQ(v.transform.getValue(t), Transform()) << t;
  EXPECT_EQ(v.firstRegion, RenderView::emptyRegion());
  EXPECT_EQ(v.secondRegion, RenderView::emptyRegion());
  EXPECT_TRUE(v.fov.interpolate);
  EXPECT_FALSE(v.orthographic.interpolate);
}

// Moves the fields away from their defaults, so a read or reset that skips one is noticed. setKey
// at 0.0 replaces the default key and the key at 2.0 adds one, which leaves fov with two keys.
RenderView viewFixture() {
  RenderView v;
  v.transform.setKey(testTransform(1), 0.0);
  v.transform.setKey(testTransform(2), 1.0);
  v.firstRegion = region(0, 0, 640, 480);
  v.secondRegion = region(10, 20, 110, 220);
  v.fov.setKey(0.5f, 0.0);
  v.fov.setKey(0.25f, 2.0);
  v.focalDistance.setKey(12.0f, 0.0);
  v.viewScale.setKey(3.0f, 0.0);
  v.imageWidth = 640;
  v.imageHeight = 480;
  v.orthographic.setKey(1, 0.0);
  return v;
}

}  // namespace

TEST(RenderView, Defaults) {
  RenderView v;
  expectDefaultView(v);
  // Pins the empty region itself, since expectDefaultView compares against whatever emptyRegion()
  // returns and would not notice a change in it.
  const ImageRegion empty = RenderView::emptyRegion();
  EXPECT_EQ(empty.x0, -1);
  EXPECT_EQ(empty.y1, -1);
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(empty.reserved1, 0);
}

// Compares against hand-written bytes first and makes the round trip second. The round trip alone
// would still pass if writer and reader changed together, while files stored earlier would no
// longer load.
TEST(RenderView, CurrentLayoutAndRoundTrip) {
  RenderView v;
  Stored s;
  // The eight -1 values are the corners of the two regions; their width and height are not stored.
  // The image size, the three animated floats, the orthographic switch and the transform follow,
  // in that order.
  s.version(3)
      .i32(-1)
      .i32(-1)
      .i32(-1)
      .i32(-1)
      .i32(-1)
      .i32(-1)
      .i32(-1)
      .i32(-1)
      .i32(320)
      .i32(240)
      .animReal(true, {{0.0, 0.7853982f}})
      .animReal(true, {{0.0, 1.0f}})
      .animReal(true, {{0.0, 1.0f}})
      .animInt(false, {{0.0, 0}})
      .animTransform({{0.0, Transform()}});
  EXPECT_EQ(texturetest::payloadOf(v), s.b);

  RenderView source = viewFixture();
  RenderView back;
  bool consumed = false;
  ASSERT_TRUE(readFrom(back, texturetest::payloadOf(source), &consumed));
  EXPECT_TRUE(consumed);
  EXPECT_TRUE(back.transform == source.transform);
  EXPECT_TRUE(back.fov == source.fov);
  EXPECT_TRUE(back.focalDistance == source.focalDistance);
  EXPECT_TRUE(back.viewScale == source.viewScale);
  EXPECT_TRUE(back.orthographic == source.orthographic);
  EXPECT_EQ(back.firstRegion, source.firstRegion);
  EXPECT_EQ(back.secondRegion, source.secondRegion);
  EXPECT_EQ(back.imageWidth, 640);
  EXPECT_EQ(back.imageHeight, 480);
  // Storing the copy again also compares what the field checks above do not name one by one.
  EXPECT_EQ(texturetest::payloadOf(back), texturetest::payloadOf(source));
}

// Versions 1 and 2 store fov, focal distance and view scale as plain floats and a perspective byte
// in place of the orthographic switch. Reading has to turn each of them into a single key at time
// 0.
TEST(RenderView, OlderFormsBecomeKeysAtTimeZero) {
  struct Case {
    const char *name;
    Bytes stored;
    int orthographic;
  };
  // Version 1 keeps one plain transform directly after the version word. The parameter is the last
  // byte, the perspective flag.
  const auto v1 = [](uint8_t perspective) {
    return Stored()
        .version(1)
        .transform(testTransform(3))
        .i32(0)
        .i32(0)
        .i32(640)
        .i32(480)
        .i32(5)
        .i32(6)
        .i32(7)
        .i32(8)
        .f32(0.5f)
        .f32(12.0f)
        .f32(2.0f)
        .i32(640)
        .i32(480)
        .u8(perspective)
        .b;
  };
  // Version 2 differs from version 1 in the transform, which moves to the end and is stored with
  // keys.
  const auto v2 = [](uint8_t perspective) {
    return Stored()
        .version(2)
        .i32(0)
        .i32(0)
        .i32(640)
        .i32(480)
        .i32(5)
        .i32(6)
        .i32(7)
        .i32(8)
        .f32(0.5f)
        .f32(12.0f)
        .f32(2.0f)
        .i32(640)
        .i32(480)
        .u8(perspective)
        .animTransform({{0.0, testTransform(3)}})
        .b;
  };
  // The stored flag has the opposite sense of the field: byte 0 must read as orthographic 1, and
  // byte 1 as orthographic 0.
  const std::vector<Case> cases = {
      {"1.0 orthographic", v1(0), 1},
      {"1.0 perspective", v1(1), 0},
      {"2.0 orthographic", v2(0), 1},
      {"2.0 perspective", v2(1), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RenderView v = viewFixture();  // keys at other times go with the reset
    bool consumed = false;
    ASSERT_TRUE(readFrom(v, c.stored, &consumed));
    EXPECT_TRUE(consumed);
    EXPECT_EQ(v.orthographic.getValue(0.0), c.orthographic);
    EXPECT_EQ(v.orthographic.getKeyCount(), 1);
    ASSERT_EQ(v.fov.getKeyCount(), 1);
    EXPECT_EQ(v.fov.getValue(0.0), 0.5f);
    EXPECT_EQ(v.focalDistance.getValue(0.0), 12.0f);
    EXPECT_EQ(v.viewScale.getValue(0.0), 2.0f);
    ASSERT_EQ(v.transform.getKeyCount(), 1);
    EXPECT_EQ(v.transform.getValue(0.0), testTransform(3));
    EXPECT_EQ(v.firstRegion, region(0, 0, 640, 480));
    // The stored corners come as x0, y0, x1, y1, so 5, 6, 7, 8 give a region 2 wide and 2 high.
    EXPECT_EQ(v.secondRegion, region(5, 6, 7, 8));
    EXPECT_EQ(v.imageWidth, 640);
    EXPECT_FALSE(readFrom(v, cut(c.stored, 1)));
  }
}

// Starts from a filled view, which shows that a refused read puts the defaults back and does not
// leave the former values standing.
TEST(RenderView, RefusedVersionsKeepTheDefaults) {
  for (uint32_t major : {4u, 0u}) {
    RenderView v = viewFixture();
    EXPECT_FALSE(readFrom(v, Stored().version(major).b)) << major;
    expectDefaultView(v);
  }
  RenderView v = viewFixture();
  // Here the whole payload is valid except for its version. The word is stored low byte first with
  // the major number in its upper half, so setting byte 0 to 1 turns 3.0 into 3.1.
  Bytes stored = texturetest::payloadOf(v);
  stored[0] = 1;  // 3.1
  EXPECT_FALSE(readFrom(v, stored));
  expectDefaultView(v);
}

TEST(RenderView, ResetRemovesKeysAtOtherTimes) {
  RenderView v = viewFixture();
  // Adds keys at times the fixture does not use; the readings at 4.0 and 9.0 below would show them
  // if the reset left them in place.
  v.focalDistance.setKey(30.0f, 4.0);
  v.orthographic.setKey(1, 7.0);
  v.resetDefaults();
  expectDefaultView(v);
  EXPECT_EQ(v.focalDistance.getValue(4.0), 1.0f);
  EXPECT_EQ(v.orthographic.getValue(9.0), 0);

  // Assignment has to carry the keys over, not just the value at one time: fov arrives with both
  // of its keys.
  RenderView assigned;
  assigned = viewFixture();
  EXPECT_TRUE(assigned.fov == viewFixture().fov);
  EXPECT_EQ(assigned.fov.getKeyCount(), 2);
}

// ---- Physical camera ----

namespace {

// Gives the camera values that cameraMiddle, cameraTail and expectFixtureValues repeat as
// literals, so a change here has to be made there too. The second focal length key at 3.0 tests
// storing several keys and, in the reset tests, removing them.
PhysicalCamera cameraFixture() {
  PhysicalCamera c;
  c.type = 2;
  c.film_width = 24.0f;
  c.focal_length.setKey(50.0f, 0.0);
  c.focal_length.setKey(85.0f, 3.0);
  c.zoom_factor = 2.0f;
  c.distortion = 0.1f;
  c.f_number = 2.8f;
  c.lens_shift = 0.2f;
  c.shutter_speed = 60.0f;
  c.shutter_angle = 90.0f;
  c.shutter_offset = 10.0f;
  c.latency = 0.5f;
  c.ISO = 400.0f;
  c.specify_focus = 1;
  c.focus_distance.setKey(150.0f, 0.0);
  c.targeted = 1;
  c.target_distance = 120.0f;
  c.dof_display_threshold = 0.01f;
  c.exposure = 0;
  c.white_balance = Color(1.0f, 0.9f, 0.8f);
  c.vignetting = 0;
  c.blades_enable = 1;
  c.blades_num = 7;
  c.blades_rotation = 0.3f;
  c.center_bias = 0.4f;
  c.anisotropy = 0.6f;
  c.use_dof = 1;
  c.use_moblur = 1;
  c.subdivs = 12;
  return c;
}

// The fields after focus_distance, as both versions store them.
void cameraTail(Stored &s) {
  s.i32(1)
      .f32(120.0f)
      .f32(0.01f)
      .i32(0)
      .color(Color(1.0f, 0.9f, 0.8f))
      .i32(0)
      .i32(1)
      .i32(7)
      .f32(0.3f)
      .f32(0.4f)
      .f32(0.6f)
      .i32(1)
      .i32(1)
      .i32(12);
}

// The ten values from zoom_factor to specify_focus, which lie between focal_length and
// focus_distance in both versions. Those two are left to the caller because their stored form
// depends on the version.
void cameraMiddle(Stored &s) {
  s.f32(2.0f).f32(0.1f).f32(2.8f).f32(0.2f).f32(60.0f).f32(90.0f).f32(10.0f).f32(0.5f).f32(400.0f).i32(1);
}

// Leaves out focal_length and focus_distance, whose keys differ between the versions; the callers
// check them.
void expectFixtureValues(const PhysicalCamera &c) {
  EXPECT_EQ(c.type, 2);
  EXPECT_EQ(c.film_width, 24.0f);
  EXPECT_EQ(c.zoom_factor, 2.0f);
  EXPECT_EQ(c.ISO, 400.0f);
  EXPECT_EQ(c.specify_focus, 1);
  EXPECT_EQ(c.targeted, 1);
  EXPECT_EQ(c.target_distance, 120.0f);
  EXPECT_EQ(c.dof_display_threshold, 0.01f);
  EXPECT_EQ(c.exposure, 0);
  EXPECT_EQ(c.white_balance, Color(1.0f, 0.9f, 0.8f));
  EXPECT_EQ(c.blades_num, 7);
  EXPECT_EQ(c.anisotropy, 0.6f);
  EXPECT_EQ(c.use_moblur, 1);
  EXPECT_EQ(c.subdivs, 12);
}

}  // namespace

// Kind 0 yields the physical camera, while the neighbouring kinds 1 and -1 must yield a null
// pointer.
TEST(PhysicalCamera, FactoryAndDefaults) {
  auto camera = std::dynamic_pointer_cast<PhysicalCamera>(createCamera(0));
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->getKind(), 0);
  EXPECT_FALSE(createCamera(1));
  EXPECT_FALSE(createCamera(-1));
  EXPECT_EQ(camera->film_width, 36.0f);
  EXPECT_EQ(camera->focal_length.getValue(0.0), 40.0f);
  EXPECT_EQ(camera->focus_distance.getValue(0.0), 200.0f);
  EXPECT_TRUE(camera->focal_length.interpolate);
  EXPECT_EQ(camera->shutter_angle, 180.0f);
  EXPECT_EQ(camera->white_balance, Color(1, 1, 1));
  EXPECT_EQ(camera->blades_num, 5);
  EXPECT_EQ(camera->subdivs, 6);
}

TEST(PhysicalCamera, CurrentLayoutAndRoundTrip) {
  PhysicalCamera c = cameraFixture();
  Stored s;
  // Version 2 stores focal_length with its keys, so both the one at 0 and the one at 3 are in the
  // bytes.
  s.version(2).i32(2).f32(24.0f).animReal(true, {{0.0, 50.0f}, {3.0, 85.0f}});
  cameraMiddle(s);
  s.animReal(true, {{0.0, 150.0f}});
  cameraTail(s);
  EXPECT_EQ(texturetest::payloadOf(c), s.b);

  PhysicalCamera back;
  bool consumed = false;
  ASSERT_TRUE(readFrom(back, s.b, &consumed));
  EXPECT_TRUE(consumed);
  expectFixtureValues(back);
  EXPECT_TRUE(back.focal_length == c.focal_length);
  EXPECT_TRUE(back.focus_distance == c.focus_distance);
  EXPECT_EQ(texturetest::payloadOf(back), s.b);

  // Comparing the clone by its stored bytes covers the stored fields and keys, and the cast shows
  // that it is still a PhysicalCamera.
  auto clone = std::dynamic_pointer_cast<PhysicalCamera>(c.clone());
  ASSERT_TRUE(clone);
  EXPECT_EQ(texturetest::payloadOf(*clone), s.b);
}

TEST(PhysicalCamera, VersionOneKeepsPlainFloatsAsKeys) {
  Stored s;
  // Version 1 has a bare float where version 2 has a list of keys; the 50.0f here must become the
  // key at time 0.
  s.version(1).i32(2).f32(24.0f).f32(50.0f);
  cameraMiddle(s);
  s.f32(150.0f);
  cameraTail(s);
  PhysicalCamera c = cameraFixture();
  bool consumed = false;
  ASSERT_TRUE(readFrom(c, s.b, &consumed));
  EXPECT_TRUE(consumed);
  expectFixtureValues(c);
  ASSERT_EQ(c.focal_length.getKeyCount(), 1);  // the fixture's key at 3 went with the reset
  EXPECT_EQ(c.focal_length.getKeyTime(0), 0.0);
  EXPECT_EQ(c.focal_length.getValue(0.0), 50.0f);
  EXPECT_EQ(c.focus_distance.getValue(0.0), 150.0f);
  EXPECT_FALSE(readFrom(c, cut(s.b, 1)));
}

TEST(PhysicalCamera, RefusedVersionsKeepTheDefaults) {
  for (uint32_t word : {0x00030000u, 0x00020001u, 0u}) {
    PhysicalCamera c = cameraFixture();
    Bytes stored = texturetest::payloadOf(c);
    // Overwrites the version word low byte first: 0x00020001 becomes 1, 0, 2, 0, which is version
    // 2.1. The rest of the payload stays valid version 2 data, so the version is the sole reason
    // to refuse it.
    for (int i = 0; i < 4; ++i) stored[size_t(i)] = uint8_t(word >> (8 * i));
    EXPECT_FALSE(readFrom(c, stored)) << std::hex << word;
    EXPECT_EQ(texturetest::payloadOf(c), texturetest::payloadOf(PhysicalCamera())) << std::hex << word;
  }
}

TEST(PhysicalCamera, ResetRemovesKeysAtOtherTimes) {
  PhysicalCamera c = cameraFixture();
  c.resetDefaults();
  EXPECT_EQ(c.focal_length.getKeyCount(), 1);
  // Time 3 is where the fixture had its second key, so 40 here shows that the key is gone.
  EXPECT_EQ(c.focal_length.getValue(3.0), 40.0f);
  EXPECT_EQ(texturetest::payloadOf(c), texturetest::payloadOf(PhysicalCamera()));
}
