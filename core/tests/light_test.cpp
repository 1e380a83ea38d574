// The light family: factory, the current stored layouts, round trips, every
// older stored form, refused versions and damaged data, comparison, clone,
// the default sun and the unit table.
#include "core/light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/nametables.h"
#include "lighttest_support.h"

using namespace TavLumoCore;
using namespace lighttest;
using LmUtils::Color;
using LmUtils::Transform;
using LmUtils::Vector;

namespace {

// ---- Fixtures: every field away from its default ----

std::shared_ptr<MayaDirectLight> mayaFixture() {
  auto l = std::make_shared<MayaDirectLight>();
  // Two keys at different times, so that a stored form which keeps a single transform cannot
  // reproduce this light. The read tests also depend on them: any key left over from here after a
  // read shows up in the key count.
  l->transform.setKey(testTransform(1), 0.0);
  l->transform.setKey(testTransform(2), 2.5);
  l->color = Color(0.1f, 0.2f, 0.3f);
  l->shadowColor = Color(0.4f, 0.5f, 0.6f);
  l->shadowBias = 0.25f;
  l->shadowRadius = 1.5f;
  l->spareFloatA = 2.0f;
  l->spareFloatB = 3.0f;
  // The subdivision counts and the spare integer get four different values, 11 to 14, so a reader
  // or writer that mixes up neighbouring integers changes a visible number. The other fixtures
  // keep the same numbering for photon, caustic and shadow counts.
  l->photonSubdivs = 11;
  l->causticSubdivs = 12;
  l->shadowSubdivs = 13;
  l->spareInt = 14;
  l->enabled = false;
  l->shadows = false;
  return l;
}

// Returns a fresh light on each call, so a test may change or overwrite it without touching
// another test. The older-form test reads into this light, and its values must therefore differ
// from what an absent field resets to: units is 2 here and 0 by default.
std::shared_ptr<OmniLight> omniFixture() {
  auto l = std::make_shared<OmniLight>();
  l->transform = testTransform(3);
  l->color = Color(0.1f, 0.2f, 0.3f);
  l->shadowColor = Color(0.4f, 0.5f, 0.6f);
  l->cutoffThreshold = 0.01f;
  l->shadowBias = 0.25f;
  l->shadowRadius = 1.5f;
  l->decay = 2.0f;
  l->intensity = 45.0f;
  l->spareFloat = 7.0f;
  l->units = 2;
  l->photonSubdivs = 11;
  l->causticSubdivs = 12;
  l->shadowSubdivs = 13;
  l->spareInt = 14;
  l->enabled = false;
  l->shadows = false;
  l->affectDiffuse = false;
  l->affectSpecular = false;
  return l;
}

// The four barn door values 1 to 4 and the two angles differ from each other and from the defaults
// of 20 and 1.0 that the older-form checks expect, so a stale value, a default and a stored value
// can be told apart.
std::shared_ptr<SpotLight> spotFixture() {
  auto l = std::make_shared<SpotLight>();
  l->transform = testTransform(4);
  l->color = Color(0.1f, 0.2f, 0.3f);
  l->shadowColor = Color(0.4f, 0.5f, 0.6f);
  l->cutoffThreshold = 0.01f;
  l->barnDoorLeft = 1;
  l->barnDoorRight = 2;
  l->barnDoorTop = 3;
  l->barnDoorBottom = 4;
  l->intensity = 60.0f;
  l->decay = 2.0f;
  l->shadowBias = 0.25f;
  l->shadowRadius = 1.5f;
  l->coneAngle = 0.5f;
  l->penumbraAngle = 0.125f;
  l->spareFloat = 7.0f;
  l->units = 3;
  l->photonSubdivs = 11;
  l->causticSubdivs = 12;
  l->shadowSubdivs = 13;
  l->spareInt = 14;
  l->enabled = false;
  l->shadows = false;
  l->barnDoor = true;
  l->affectDiffuse = false;
  l->affectSpecular = false;
  return l;
}

// The flags are set against their defaults, which is why ignoreLightNormals is false while
// doubleSided is true: the first starts as true and the second as false.
std::shared_ptr<RectangleLight> rectangleFixture() {
  auto l = std::make_shared<RectangleLight>();
  l->transform = testTransform(5);
  l->color = Color(0.1f, 0.2f, 0.3f);
  l->shadowColor = Color(0.4f, 0.5f, 0.6f);
  l->cutoffThreshold = 0.01f;
  l->u_size = 2.0f;
  l->v_size = 3.0f;
  l->intensity = 40.0f;
  l->shadowBias = 0.25f;
  l->spareFloat = 7.0f;
  l->units = 4;
  l->subdivs = 16;
  l->causticSubdivs = 12;
  l->photonSubdivs = 11;
  l->spareInt = 14;
  l->storeWithIrradianceMap = true;
  l->doubleSided = true;
  l->invisible = true;
  l->lightPortal = true;
  l->noDecay = true;
  l->ignoreLightNormals = false;
  l->enabled = false;
  l->shadows = false;
  l->affectDiffuse = false;
  l->affectSpecular = false;
  l->affectReflections = false;
  return l;
}

std::shared_ptr<SunLight> sunFixture() {
  // The id is given explicitly and has the usual 36 characters, 32 hex digits and 4 hyphens. A
  // fixed id makes two separately built sun fixtures equal, which a generated one would not.
  auto l = std::make_shared<SunLight>(L"Noon", L"0f8fad5b-d9cb-469f-a165-70867728950e");
  l->transform.setKey(testTransform(6), 0.0);
  l->transform.setKey(testTransform(7), 10.0);
  l->up_vector = Vector(0, 1, 0);
  l->shadowBias = 0.25f;
  l->turbidity = 4.0f;
  l->water_vapour = 3.0f;
  l->intensity_multiplier = 0.5f;
  l->size_multiplier = 2.0f;
  l->photon_radius = 60.0f;
  l->photon_emit_distance = 170.0f;
  l->ozone = 0.4f;
  l->photonSubdivs = 11;
  l->causticSubdivs = 12;
  l->shadow_subdivs = 13;
  l->shadows = false;
  l->enabled = false;
  l->invisible = true;
  return l;
}

std::shared_ptr<IESLight> iesFixture() {
  auto l = std::make_shared<IESLight>();
  l->transform = testTransform(8);
  l->color = Color(0.1f, 0.2f, 0.3f);
  l->shadowColor = Color(0.4f, 0.5f, 0.6f);
  // This third colour differs from both colours above, so the three adjacent colours in the stored
  // form cannot be swapped unnoticed.
  l->spareColor = Color(0.7f, 0.8f, 0.9f);
  l->shadowBias = 0.25f;
  l->cutoffThreshold = 0.01f;
  l->power = 2.5f;
  l->photonSubdivs = 11;
  l->causticSubdivs = 12;
  l->shadowSubdivs = 13;
  l->enabled = false;
  l->shadows = false;
  l->soft_shadows = true;
  // The capitals matter to the comparison test, which changes just the letter case of this path
  // and expects the lights to differ.
  l->ies_file = L"C:\\Lights\\spot.ies";
  l->affectDiffuse = false;
  l->affectSpecular = false;
  return l;
}

// The three affect flags are turned off because version 1 of this kind does not store them; after
// reading that form into this light they must have gone back to true.
std::shared_ptr<SphereLight> sphereFixture() {
  auto l = std::make_shared<SphereLight>();
  l->transform = testTransform(9);
  l->color = Color(0.1f, 0.2f, 0.3f);
  l->shadowColor = Color(0.4f, 0.5f, 0.6f);
  l->shadowBias = 0.25f;
  l->cutoffThreshold = 0.01f;
  l->intensity = 5.0f;
  l->radius = 2.0f;
  l->photonSubdivs = 11;
  l->causticSubdivs = 12;
  l->units = 1;
  l->subdivs = 16;
  l->enabled = false;
  l->shadows = false;
  l->storeWithIrradianceMap = true;
  l->invisible = true;
  l->noDecay = true;
  l->affectDiffuse = false;
  l->affectSpecular = false;
  l->affectReflections = false;
  return l;
}

// One row per light kind, shared by the tests that loop over the family. The version is the major
// number the current writer must put out, and the fixture is a function rather than a light so
// that each use gets its own object.
struct KindCase {
  const char *name;
  int kind;
  uint32_t version;
  std::function<std::shared_ptr<BaseLight>()> fixture;
};

// The kind numbers run from 0 to 7 with 1 left out. A new kind, or a new major version of an old
// one, needs its row changed here, since the round trip, refusal and clone tests take their cases
// from this table.
const std::vector<KindCase> &kindCases() {
  static const std::vector<KindCase> cases = {
      {"maya direct", 0, 4, mayaFixture}, {"omni", 2, 4, omniFixture}, {"rectangle", 3, 4, rectangleFixture},
      {"spot", 4, 4, spotFixture},        {"sun", 5, 4, sunFixture},   {"ies", 6, 3, iesFixture},
      {"sphere", 7, 2, sphereFixture},
  };
  return cases;
}

// Short form for callers that do not need the success flag. The round trip test calls the
// texturetest function directly because it checks that flag.
Bytes payloadOf(const BaseLight &light) { return texturetest::payloadOf(light); }

}  // namespace

TEST(Light, FactoryMakesTheSevenKinds) {
  for (const KindCase &c : kindCases()) {
    auto light = createLight(c.kind);
    ASSERT_TRUE(light) << c.name;
    EXPECT_EQ(light->getKind(), c.kind) << c.name;
  }
  // The refused numbers are the gap inside the range, the first value past its end, a negative one
  // and one far outside. Each must give a null pointer.
  for (int kind : {1, 8, -1, 100}) EXPECT_FALSE(createLight(kind)) << kind;

  // Suns made by the factory get an id of their own without being asked, so two of them in a row
  // must differ in id, while the name stays empty.
  auto a = std::dynamic_pointer_cast<SunLight>(createLight(LightKind::Sun));
  auto b = std::dynamic_pointer_cast<SunLight>(createLight(LightKind::Sun));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id.size(), 36u);
  EXPECT_NE(a->id, b->id);
  EXPECT_TRUE(a->name.empty());
}

TEST(Light, DefaultsOfTheKinds) {
  MayaDirectLight maya;
  EXPECT_EQ(maya.transform.getKeyCount(), 1);
  // A new light already holds one key with the identity transform. Asking at 3.0, away from that
  // key's time of 0.0, shows that a single key holds for other times too.
  EXPECT_EQ(maya.transform.getValue(3.0), Transform());
  EXPECT_EQ(maya.spareFloatA, 1.0f);
  EXPECT_EQ(maya.spareInt, 3);

  IESLight ies;
  EXPECT_EQ(ies.photonSubdivs, 8);
  EXPECT_EQ(ies.spareColor, Color(1, 1, 1));
  EXPECT_EQ(ies.power, 1.0f);

  // With this constructor the name comes first and the id second, and both are taken as given; no
  // id is generated in place of the short one.
  SunLight sun(L"Named", L"some-id");
  EXPECT_EQ(sun.name, L"Named");
  EXPECT_EQ(sun.id, L"some-id");
  EXPECT_EQ(sun.up_vector, Vector(0, 0, 1));
  EXPECT_EQ(sun.ozone, 0.35f);

  RectangleLight rect;
  EXPECT_TRUE(rect.ignoreLightNormals);
  EXPECT_FALSE(rect.doubleSided);
}

// Takes each fixture through write, read, compare and write again. The round trip alone cannot
// notice a layout change made in writer and reader together; the golden tests below cover that for
// three of the kinds.
TEST(Light, EveryKindRoundTripsAndRewritesTheSameBytes) {
  for (const KindCase &c : kindCases()) {
    auto source = c.fixture();
    // Without a difference from the defaults, a reader that stored nothing could still pass the
    // comparison further down.
    EXPECT_FALSE(source->isEqual(createLight(c.kind))) << c.name << ": the fixture differs from the defaults";
    bool ok = false;
    const Bytes stored = texturetest::payloadOf(*source, &ok);
    ASSERT_TRUE(ok) << c.name;
    // Guards the index in the next check: the version word takes four bytes, and reading past a
    // shorter buffer would be undefined behaviour.
    ASSERT_GE(stored.size(), 4u);
    // The major number sits in the upper half of a 32-bit word stored low byte first. For version
    // 4 the word is 0x00040000, its bytes are 00 00 04 00, and index 2 holds the 4.
    EXPECT_EQ(stored[2], c.version) << c.name;  // major in the third byte

    auto back = createLight(c.kind);
    // Success alone would not show bytes left unread at the end, so the reader must also have used
    // up the whole payload.
    bool consumed = false;
    ASSERT_TRUE(readFrom(*back, stored, &consumed)) << c.name;
    EXPECT_TRUE(consumed) << c.name;
    // Compared in both directions, because isEqual is called on a different object each time and a
    // one-sided check in it would show in just one of the two calls.
    EXPECT_TRUE(back->isEqual(source)) << c.name;
    EXPECT_TRUE(source->isEqual(back)) << c.name;
    // Writing the light again and comparing bytes also catches a stored field that the reader
    // drops and isEqual fails to compare.
    EXPECT_EQ(payloadOf(*back), stored) << c.name;
  }
}

// Pins the layout byte for byte against a hand-built payload. If this fails after an intended
// change, data already stored needs the old layout kept as an older form under its own version,
// not just a new expectation here.
TEST(Light, GoldenLayoutOfTheOmniLight) {
  OmniLight l;
  // The one field moved off its default, so that the transform's place in the payload is checked
  // with recognisable content.
  l.transform = testTransform(1);
  Stored s;
  // The unlabelled 500 and 1000 are photonSubdivs and causticSubdivs, in that order. The last two
  // bytes are affectDiffuse and affectSpecular, which version 3 did not have; up to them the two
  // layouts agree.
  s.version(4)
      .color(Color(1, 1, 1))
      .color(Color(0, 0, 0))
      .f32(0.005f)  // cutoffThreshold
      .f32(0)       // shadowBias
      .f32(0)       // decay
      .f32(30)      // intensity
      .f32(1)       // spareFloat
      .i32(0)       // units
      .i32(500)
      .i32(1000)
      .i32(3)  // spareInt
      .u8(1)   // enabled
      .u8(1)   // shadows
      .i32(8)  // shadowSubdivs
      .f32(0)  // shadowRadius
      .transform(testTransform(1))
      .u8(1)
      .u8(1);
  EXPECT_EQ(payloadOf(l), s.b);
}

// Covers the two kinds whose transform is a list of keys with times. In both current layouts that
// list is the last item.
TEST(Light, GoldenLayoutOfTheAnimatedKinds) {
  MayaDirectLight maya;
  // Adds to the key the light was built with, so the expected list has two entries: the identity
  // at 0.0 and this one at 1.0.
  maya.transform.setKey(testTransform(2), 1.0);
  Stored m;
  // This kind stores the caustic count ahead of the photon count, the reverse of the omni light,
  // so the 1000 comes before the 500. Putting the two kinds on a common order would break the
  // reading of stored data.
  m.version(4)
      .color(Color(1, 1, 1))
      .color(Color(0, 0, 0))
      .f32(0)     // shadowBias
      .f32(1)     // spareFloatA
      .f32(1)     // spareFloatB
      .i32(1000)  // causticSubdivs before photonSubdivs
      .i32(500)
      .i32(3)
      .u8(1)
      .u8(1)
      .i32(8)
      .f32(0)
      .animTransform({{0.0, Transform()}, {1.0, testTransform(2)}});
  EXPECT_EQ(payloadOf(maya), m.b);

  // A sun made without an id would get a new one each time, and its bytes could not be compared
  // with a fixed expectation.
  SunLight sun(L"Default", L"abc");
  Stored s;
  // The id is written before the name, though the constructor takes them the other way round. The
  // transform comes last here, whereas versions 1 to 3 of the sun begin with it.
  s.version(4)
      .vec(0, 0, 1)
      .f32(0)
      .f32(3)
      .f32(2)
      .f32(1)
      .f32(1)
      .f32(50)
      .f32(150)
      .f32(0.35f)
      .i32(500)
      .i32(1000)
      .i32(8)
      .u8(1)
      .wstr(L"abc")
      .wstr(L"Default")
      .u8(1)
      .u8(0)
      .animTransform({{0.0, Transform()}});
  EXPECT_EQ(payloadOf(sun), s.b);
}

// ---- Older stored forms ----

namespace {

// One payload in an older layout with the check for the light read from it. The check looks at
// stored values and also at defaults for fields which that version lacks.
struct OldCase {
  const char *name;
  int kind;
  Bytes stored;
  std::function<void(const BaseLight &)> check;
};

template <class L>
const L &as(const BaseLight &l) {
  // Casting to a reference throws std::bad_cast if the light is of another kind, so a check cannot
  // go on with the wrong type.
  return dynamic_cast<const L &>(l);
}

// Builds the older payloads by hand, because the current writer puts out just the newest version.
// These bytes stand for data already stored: when a layout changes, add a case for the form being
// replaced and leave the existing ones alone.
std::vector<OldCase> oldCases() {
  // The checks run after this function has returned, so they capture these colours by copy; a
  // reference would dangle.
  const Color c1(0.1f, 0.2f, 0.3f);
  const Color c2(0.4f, 0.5f, 0.6f);
  std::vector<OldCase> cases;

  // Directional light: 1.0 without transform and shadows; 2.0 a plain
  // transform; 3.0 the transform payload without the shadow colour.
  cases.push_back({"maya 1.0", 0,
                   Stored().version(1).color(c1).f32(0.25f).f32(2).f32(3).i32(12).i32(11).i32(14).u8(0).b,
                   [=](const BaseLight &b) {
                     // After the colour the payload holds shadowBias 0.25, the spare floats 2 and
                     // 3, then caustic 12, photon 11, spareInt 14 and the enabled byte.
                     const auto &l = as<MayaDirectLight>(b);
                     EXPECT_EQ(l.color, c1);
                     EXPECT_EQ(l.shadowColor, Color(0, 0, 0));
                     EXPECT_EQ(l.shadowBias, 0.25f);
                     EXPECT_EQ(l.spareFloatB, 3.0f);
                     EXPECT_EQ(l.causticSubdivs, 12);
                     EXPECT_EQ(l.photonSubdivs, 11);
                     EXPECT_EQ(l.spareInt, 14);
                     EXPECT_FALSE(l.enabled);
                     // Version 1 has a single flag byte, and it belongs to enabled. Had the reader
                     // applied its 0 to shadows as well, this would be false.
                     EXPECT_TRUE(l.shadows);
                     EXPECT_EQ(l.shadowSubdivs, 8);
                     // The target light came in with two keys; a form without a transform must
                     // leave just the default one.
                     EXPECT_EQ(l.transform.getKeyCount(), 1);
                   }});
  cases.push_back({"maya 2.0", 0,
                   Stored()
                       .version(2)
                       .color(c1)
                       .f32(0.25f)
                       .f32(2)
                       .f32(3)
                       .i32(12)
                       .i32(11)
                       .i32(14)
                       .u8(1)
                       .u8(0)
                       .i32(13)
                       .f32(1.5f)
                       .transform(testTransform(1))
                       .b,
                   [=](const BaseLight &b) {
                     // Of the two flag bytes 1 and 0, the first is enabled and the second shadows.
                     const auto &l = as<MayaDirectLight>(b);
                     EXPECT_FALSE(l.shadows);
                     EXPECT_EQ(l.shadowSubdivs, 13);
                     EXPECT_EQ(l.shadowRadius, 1.5f);
                     // A plain transform turns into one key at time 0.0 that replaces the existing
                     // keys. The assertion stops the check before it asks for the time of a key
                     // that may not exist.
                     ASSERT_EQ(l.transform.getKeyCount(), 1);
                     EXPECT_EQ(l.transform.getKeyTime(0), 0.0);
                     EXPECT_EQ(l.transform.getValue(0.0), testTransform(1));
                   }});
  cases.push_back({"maya 3.0", 0,
                   Stored()
                       .version(3)
                       .color(c1)
                       .f32(0.25f)
                       .f32(2)
                       .f32(3)
                       .i32(12)
                       .i32(11)
                       .i32(14)
                       .u8(1)
                       .u8(0)
                       .i32(13)
                       .f32(1.5f)
                       .animTransform({{1.0, testTransform(1)}, {2.0, testTransform(2)}})
                       .b,
                   [=](const BaseLight &b) {
                     const auto &l = as<MayaDirectLight>(b);
                     EXPECT_EQ(l.shadowColor, Color(0, 0, 0));
                     // The stored keys are at 1.0 and 2.0. The default key at 0.0 must not survive
                     // beside them, which would make the count 3, and neither may the fixture's
                     // key at 2.5.
                     ASSERT_EQ(l.transform.getKeyCount(), 2);
                     EXPECT_EQ(l.transform.getValue(2.0), testTransform(2));
                   }});

  // Point light.
  cases.push_back({"omni 1.0", 2,
                   Stored().version(1).color(c1).f32(0.25f).f32(2).f32(45).f32(7).i32(11).i32(12).i32(14).u8(1).b,
                   [=](const BaseLight &b) {
                     // The floats after the colour are shadowBias, decay, intensity and
                     // spareFloat. The integers start with photon 11 and then caustic 12, opposite
                     // to the directional light.
                     const auto &l = as<OmniLight>(b);
                     EXPECT_EQ(l.color, c1);
                     EXPECT_EQ(l.shadowBias, 0.25f);
                     EXPECT_EQ(l.decay, 2.0f);
                     EXPECT_EQ(l.intensity, 45.0f);
                     EXPECT_EQ(l.spareFloat, 7.0f);
                     EXPECT_EQ(l.photonSubdivs, 11);
                     EXPECT_EQ(l.causticSubdivs, 12);
                     EXPECT_EQ(l.spareInt, 14);
                     // From here on the fields are absent from version 1. The light held other
                     // values before the read, units 2 for example, so the defaults prove that the
                     // reader cleared them.
                     EXPECT_EQ(l.shadowColor, Color(0, 0, 0));
                     EXPECT_EQ(l.cutoffThreshold, 0.005f);
                     EXPECT_EQ(l.units, 0);
                     EXPECT_TRUE(l.shadows);
                     EXPECT_EQ(l.transform, Transform());
                     EXPECT_TRUE(l.affectDiffuse);
                     EXPECT_TRUE(l.affectSpecular);
                   }});
  cases.push_back({"omni 2.0", 2,
                   Stored()
                       .version(2)
                       .color(c1)
                       .f32(0.25f)
                       .f32(2)
                       .f32(45)
                       .f32(7)
                       .i32(11)
                       .i32(12)
                       .i32(14)
                       .u8(1)
                       .u8(0)
                       .i32(13)
                       .f32(1.5f)
                       .transform(testTransform(3))
                       .b,
                   [=](const BaseLight &b) {
                     // Version 2 appends shadows, shadowSubdivs, shadowRadius and the transform to
                     // the version 1 fields. Units is still missing and falls back to 0.
                     const auto &l = as<OmniLight>(b);
                     EXPECT_FALSE(l.shadows);
                     EXPECT_EQ(l.shadowSubdivs, 13);
                     EXPECT_EQ(l.shadowRadius, 1.5f);
                     EXPECT_EQ(l.transform, testTransform(3));
                     EXPECT_EQ(l.units, 0);
                   }});
  cases.push_back({"omni 3.0", 2,
                   Stored()
                       .version(3)
                       .color(c1)
                       .color(c2)
                       .f32(0.01f)
                       .f32(0.25f)
                       .f32(2)
                       .f32(45)
                       .f32(7)
                       .i32(2)
                       .i32(11)
                       .i32(12)
                       .i32(14)
                       .u8(1)
                       .u8(0)
                       .i32(13)
                       .f32(1.5f)
                       .transform(testTransform(3))
                       .b,
                   [=](const BaseLight &b) {
                     // Version 3 inserts shadow colour and cutoff before shadowBias, and units
                     // before the photon count. The affect flags are not stored yet, so
                     // affectDiffuse returns to true from the fixture's false.
                     const auto &l = as<OmniLight>(b);
                     EXPECT_EQ(l.shadowColor, c2);
                     EXPECT_EQ(l.cutoffThreshold, 0.01f);
                     EXPECT_EQ(l.units, 2);
                     EXPECT_EQ(l.transform, testTransform(3));
                     EXPECT_TRUE(l.affectDiffuse);
                   }});

  // Spot light.
  cases.push_back({"spot 1.0", 4,
                   Stored().version(1).color(c1).f32(0.25f).f32(2).f32(60).f32(7).i32(11).i32(12).i32(14).u8(0).b,
                   [=](const BaseLight &b) {
                     // The same sequence of fields as the first omni layout. The cone angle and
                     // barn doors are not in it, so they take 1.0 and 20 in place of the fixture's
                     // 0.5 and 1.
                     const auto &l = as<SpotLight>(b);
                     EXPECT_EQ(l.intensity, 60.0f);
                     EXPECT_FALSE(l.enabled);
                     EXPECT_EQ(l.barnDoorLeft, 20.0f);
                     EXPECT_EQ(l.coneAngle, 1.0f);
                     EXPECT_FALSE(l.barnDoor);
                   }});
  cases.push_back({"spot 2.0", 4,
                   Stored()
                       .version(2)
                       .color(c1)
                       .f32(0.25f)
                       .f32(2)
                       .f32(60)
                       .f32(7)
                       .i32(11)
                       .i32(12)
                       .i32(14)
                       .u8(1)
                       .u8(0)
                       .i32(13)
                       .f32(1.5f)
                       .transform(testTransform(4))
                       .f32(0.5f)
                       .f32(0.125f)
                       .b,
                   [=](const BaseLight &b) {
                     // The cone and penumbra angles follow the transform at the very end. Barn
                     // doors and cutoff are absent and must be back at their defaults.
                     const auto &l = as<SpotLight>(b);
                     EXPECT_EQ(l.transform, testTransform(4));
                     EXPECT_EQ(l.coneAngle, 0.5f);
                     EXPECT_EQ(l.penumbraAngle, 0.125f);
                     EXPECT_EQ(l.barnDoorTop, 20.0f);
                     EXPECT_EQ(l.cutoffThreshold, 0.005f);
                   }});
  cases.push_back({"spot 3.0", 4,
                   Stored()
                       .version(3)
                       .color(c1)
                       .color(c2)
                       .f32(0.01f)
                       .f32(1)
                       .f32(2)
                       .f32(3)
                       .f32(4)
                       .f32(0.25f)
                       .f32(2)
                       .f32(60)
                       .f32(7)
                       .i32(3)
                       .i32(11)
                       .i32(12)
                       .i32(14)
                       .u8(1)
                       .u8(1)
                       .u8(0)
                       .i32(13)
                       .f32(1.5f)
                       .transform(testTransform(4))
                       .f32(0.5f)
                       .f32(0.125f)
                       .b,
                   [=](const BaseLight &b) {
                     // The four barn door floats 1 to 4 sit between the cutoff and shadowBias.
                     // There are three flag bytes instead of two, and the third, 0, is shadows.
                     const auto &l = as<SpotLight>(b);
                     EXPECT_EQ(l.shadowColor, c2);
                     EXPECT_EQ(l.barnDoorLeft, 1.0f);
                     EXPECT_EQ(l.barnDoorBottom, 4.0f);
                     EXPECT_EQ(l.units, 3);
                     EXPECT_TRUE(l.barnDoor);
                     EXPECT_FALSE(l.shadows);
                     EXPECT_EQ(l.penumbraAngle, 0.125f);
                     EXPECT_TRUE(l.affectSpecular);
                   }});

  // Rectangle light.
  const auto rectFlags = [](Stored &s) {
    // subdivs .. ignoreLightNormals, as 1.0 stores them
    s.i32(16).i32(12).i32(11).i32(14).u8(1).u8(1).u8(1).u8(1).u8(0).u8(1).u8(0);
  };
  {
    // The shared run added by rectFlags holds the integers 16, 12, 11 and 14 and then seven flag
    // bytes. Two of those are 0: enabled, and ignoreLightNormals as the last one.
    Stored s;
    s.version(1).color(c1).f32(0.25f).f32(40).f32(7);
    rectFlags(s);
    cases.push_back({"rectangle 1.0", 3, s.b, [=](const BaseLight &b) {
                       const auto &l = as<RectangleLight>(b);
                       EXPECT_EQ(l.intensity, 40.0f);
                       EXPECT_EQ(l.subdivs, 16);
                       EXPECT_EQ(l.causticSubdivs, 12);
                       EXPECT_EQ(l.photonSubdivs, 11);
                       EXPECT_TRUE(l.doubleSided);
                       EXPECT_TRUE(l.noDecay);
                       EXPECT_FALSE(l.enabled);
                       EXPECT_TRUE(l.storeWithIrradianceMap);
                       // This flag is true by default, so false can come just from the stored byte
                       // or the old light, not from a reset.
                       EXPECT_FALSE(l.ignoreLightNormals);
                       EXPECT_EQ(l.u_size, 1.0f);
                       EXPECT_EQ(l.transform, Transform());
                     }});
  }
  {
    // Version 2 continues after the shared run with the shadows byte, the transform, and the two
    // sizes in the order u, v.
    Stored s;
    s.version(2).color(c1).f32(0.25f).f32(40).f32(7);
    rectFlags(s);
    s.u8(0).transform(testTransform(5)).f32(2).f32(3);
    cases.push_back({"rectangle 2.0", 3, s.b, [=](const BaseLight &b) {
                       const auto &l = as<RectangleLight>(b);
                       EXPECT_FALSE(l.shadows);
                       EXPECT_EQ(l.transform, testTransform(5));
                       EXPECT_EQ(l.u_size, 2.0f);
                       EXPECT_EQ(l.v_size, 3.0f);
                       EXPECT_EQ(l.units, 0);
                       EXPECT_TRUE(l.affectReflections);
                     }});
  }
  {
    // The additions of version 3 all come before the shared run: shadow colour, cutoff, and units
    // as an integer after the floats. The tail is the same as in version 2.
    Stored s;
    s.version(3).color(c1).color(c2).f32(0.01f).f32(0.25f).f32(40).f32(7).i32(4);
    rectFlags(s);
    s.u8(0).transform(testTransform(5)).f32(2).f32(3);
    cases.push_back({"rectangle 3.0", 3, s.b, [=](const BaseLight &b) {
                       const auto &l = as<RectangleLight>(b);
                       EXPECT_EQ(l.shadowColor, c2);
                       EXPECT_EQ(l.cutoffThreshold, 0.01f);
                       EXPECT_EQ(l.units, 4);
                       EXPECT_EQ(l.v_size, 3.0f);
                       EXPECT_TRUE(l.affectDiffuse);
                     }});
  }

  // Sun: 1.0 plain transform first and no id; 2.0 adds id and name; 3.0
  // enabled and invisible.
  const auto sunValues = [](Stored &s) {
    // The run of values that versions 1 to 3 have in common, from the up vector to the shadows
    // byte. The current layout keeps the same run but starts with it, the transform having moved
    // to the end.
    s.vec(0, 1, 0).f32(0.25f).f32(4).f32(3).f32(0.5f).f32(2).f32(60).f32(170).f32(0.4f).i32(11).i32(12).i32(13).u8(0);
  };
  {
    Stored s;
    s.version(1).transform(testTransform(6));
    sunValues(s);
    cases.push_back({"sun 1.0", 5, s.b, [=](const BaseLight &b) {
                       const auto &l = as<SunLight>(b);
                       // As with the directional light, the plain transform must become a single
                       // key; the fixture's second key at 10.0 has to go.
                       ASSERT_EQ(l.transform.getKeyCount(), 1);
                       EXPECT_EQ(l.transform.getValue(0.0), testTransform(6));
                       EXPECT_EQ(l.up_vector, Vector(0, 1, 0));
                       EXPECT_EQ(l.ozone, 0.4f);
                       EXPECT_EQ(l.shadow_subdivs, 13);
                       EXPECT_FALSE(l.shadows);
                       EXPECT_EQ(l.id.size(), 36u);  // a fresh id
                       EXPECT_TRUE(l.name.empty());
                       EXPECT_TRUE(l.enabled);
                     }});
  }
  {
    // Here the payload goes on after the shadows byte with two strings, id first. A stored id has
    // to be kept as it is, even a short one like this, and not be replaced by a generated one.
    Stored s;
    s.version(2).transform(testTransform(6));
    sunValues(s);
    s.wstr(L"ID-2").wstr(L"Evening");
    cases.push_back({"sun 2.0", 5, s.b, [=](const BaseLight &b) {
                       const auto &l = as<SunLight>(b);
                       EXPECT_EQ(l.id, L"ID-2");
                       EXPECT_EQ(l.name, L"Evening");
                       EXPECT_TRUE(l.enabled);
                       EXPECT_FALSE(l.invisible);
                     }});
  }
  {
    // The two closing bytes are enabled 0 and invisible 1, each the opposite of its default, so a
    // reader that skipped them would be noticed.
    Stored s;
    s.version(3).transform(testTransform(6));
    sunValues(s);
    s.wstr(L"ID-3").wstr(L"Night").u8(0).u8(1);
    cases.push_back({"sun 3.0", 5, s.b, [=](const BaseLight &b) {
                       const auto &l = as<SunLight>(b);
                       EXPECT_EQ(l.id, L"ID-3");
                       EXPECT_FALSE(l.enabled);
                       EXPECT_TRUE(l.invisible);
                       EXPECT_EQ(l.transform.getValue(0.0), testTransform(6));
                     }});
  }

  // Photometric light.
  const auto iesFields = [=](Stored &s) {
    // Unlike the omni, spot and rectangle forms, this layout begins with the transform. Versions 1
    // and 2 share these fields; the three flag bytes are enabled, shadows and soft_shadows,
    // followed by the file name.
    s.transform(testTransform(8))
        .color(c1)
        .color(c2)
        .color(Color(0.7f, 0.8f, 0.9f))
        .f32(0.25f)
        .f32(0.01f)
        .i32(11)
        .i32(12)
        .i32(13)
        .u8(0)
        .u8(0)
        .u8(1)
        .wstr(L"a.ies");
  };
  {
    Stored s;
    s.version(1);
    iesFields(s);
    cases.push_back({"ies 1.0", 6, s.b, [=](const BaseLight &b) {
                       const auto &l = as<IESLight>(b);
                       EXPECT_EQ(l.transform, testTransform(8));
                       EXPECT_EQ(l.spareColor, Color(0.7f, 0.8f, 0.9f));
                       EXPECT_EQ(l.photonSubdivs, 11);
                       EXPECT_TRUE(l.soft_shadows);
                       EXPECT_EQ(l.ies_file, L"a.ies");
                       EXPECT_TRUE(l.affectDiffuse);
                       // Power is stored in neither older version, so the fixture's 2.5 must give
                       // way to the default of 1.0.
                       EXPECT_EQ(l.power, 1.0f);
                     }});
  }
  {
    Stored s;
    s.version(2);
    iesFields(s);
    // Two unequal bytes on purpose: if the reader took the diffuse and specular flags in the wrong
    // order, both checks below would fail.
    s.u8(0).u8(1);
    cases.push_back({"ies 2.0", 6, s.b, [=](const BaseLight &b) {
                       const auto &l = as<IESLight>(b);
                       EXPECT_FALSE(l.affectDiffuse);
                       EXPECT_TRUE(l.affectSpecular);
                       EXPECT_EQ(l.power, 1.0f);
                     }});
  }

  // Sphere light.
  cases.push_back({"sphere 1.0", 7,
                   Stored()
                       .version(1)
                       .transform(testTransform(9))
                       .color(c1)
                       .color(c2)
                       .f32(0.25f)
                       .f32(0.01f)
                       .f32(5)
                       .f32(2)
                       .i32(11)
                       .i32(12)
                       .i32(1)
                       .i32(16)
                       .u8(0)
                       .u8(0)
                       .u8(1)
                       .u8(1)
                       .u8(1)
                       .b,
                   [=](const BaseLight &b) {
                     // The integers are photon 11, caustic 12, units 1 and subdivs 16. The affect
                     // flags are not in this form and return to true.
                     const auto &l = as<SphereLight>(b);
                     EXPECT_EQ(l.radius, 2.0f);
                     EXPECT_EQ(l.units, 1);
                     EXPECT_EQ(l.subdivs, 16);
                     EXPECT_FALSE(l.enabled);
                     EXPECT_TRUE(l.invisible);
                     EXPECT_TRUE(l.noDecay);
                     EXPECT_TRUE(l.affectDiffuse);
                     EXPECT_TRUE(l.affectReflections);
                   }});
  return cases;
}

}  // namespace

// Reads each older payload twice, whole and shortened. The whole one must succeed, use all its
// bytes and pass its own check; the shortened one must be refused.
TEST(Light, OlderStoredFormsReadWithDefaultsForWhatTheyLack) {
  for (const OldCase &c : oldCases()) {
    SCOPED_TRACE(c.name);
    // Read into a light that holds other values: the reader resets first.
    std::shared_ptr<BaseLight> light;
    // Looks up the fixture with the same kind number. An older form whose kind has no row in
    // kindCases leaves the pointer null and ends the test at the assertion.
    for (const KindCase &k : kindCases())
      if (k.kind == c.kind) light = k.fixture();
    ASSERT_TRUE(light);
    bool consumed = false;
    ASSERT_TRUE(readFrom(*light, c.stored, &consumed));
    EXPECT_TRUE(consumed) << "the reader read another number of bytes than the old form holds";
    c.check(*light);
    // One byte less is a damaged payload.
    auto again = createLight(c.kind);
    // The missing byte belongs to the last field of the form, so the reader has to notice the
    // failure of its very last read as well, not just of the early ones.
    EXPECT_FALSE(readFrom(*again, cut(c.stored, 1)));
  }
}

// A refused read is not without effect: the light is reset to its defaults even though the call
// returns false. Callers that want to keep the old values must read into another object.
TEST(Light, RefusedVersionsLeaveTheDefaults) {
  for (const KindCase &c : kindCases()) {
    // For a kind at version 4 the words are 0x00050000, the next major; 0x00040001, the right
    // major with a minor of 1; and 0. The minor must match too, not just the major.
    for (uint32_t word : {(c.version + 1) << 16, (c.version << 16) | 1u, 0u}) {
      auto light = c.fixture();
      // The rest of the payload is a valid current one, so the version word is the sole reason for
      // the refusal.
      Bytes stored = payloadOf(*c.fixture());
      // Overwrites the first four bytes, low byte first: 0x00050000 becomes 00 00 05 00.
      for (int i = 0; i < 4; ++i) stored[size_t(i)] = uint8_t(word >> (8 * i));
      EXPECT_FALSE(readFrom(*light, stored)) << c.name << " " << std::hex << word;
      auto defaults = createLight(c.kind);
      if (c.kind == LightKind::Sun) {
        // A reset sun has a fresh id; everything else is the default.
        std::dynamic_pointer_cast<SunLight>(defaults)->id = std::dynamic_pointer_cast<SunLight>(light)->id;
      }
      EXPECT_TRUE(light->isEqual(defaults)) << c.name << " " << std::hex << word;
    }
  }
  // An empty archive has no version word.
  OmniLight omni;
  EXPECT_FALSE(readFrom(omni, Bytes()));
}

TEST(Light, ComparisonCoversEveryStoredField) {
  // Sun names differ only in case: not equal.
  auto a = sunFixture();
  // Uses the copy constructor and not clone, since clone gives a sun a new id and the two would
  // then already differ before the name is changed.
  auto b = std::make_shared<SunLight>(*a);
  EXPECT_TRUE(a->isEqual(b));
  b->name = L"NOON";
  EXPECT_FALSE(a->isEqual(b));

  // Directional lights that differ only in their transforms are not equal:
  // the transform is a stored field like every other.
  auto m1 = mayaFixture();
  auto m2 = std::make_shared<MayaDirectLight>(*m1);
  EXPECT_TRUE(m1->isEqual(m2));
  // The fixture has testTransform(2) at this same time, so the lights now differ in their
  // animation and in nothing else. Both directions are checked again below.
  m2->transform.setKey(testTransform(20), 2.5);
  EXPECT_FALSE(m1->isEqual(m2));
  EXPECT_FALSE(m2->isEqual(m1));

  // A plain transform, a flag, a wide string.
  auto o = omniFixture();
  // The static cast relies on clone returning the same kind of light as its source.
  auto o2 = std::static_pointer_cast<OmniLight>(o->clone());
  o2->transform.offs.z += 1;
  EXPECT_FALSE(o->isEqual(o2));
  auto i1 = iesFixture();
  auto i2 = std::static_pointer_cast<IESLight>(i1->clone());
  // The path differs in letter case alone. Windows would usually open the same file for both, but
  // the comparison works on the stored text.
  i2->ies_file = L"c:\\lights\\spot.ies";
  EXPECT_FALSE(i1->isEqual(i2));
  auto s1 = sphereFixture();
  auto s2 = std::static_pointer_cast<SphereLight>(s1->clone());
  s2->affectReflections = true;
  EXPECT_FALSE(s1->isEqual(s2));

  // Another kind or nothing.
  EXPECT_FALSE(omniFixture()->isEqual(spotFixture()));
  // A null pointer counts as unequal and must not be dereferenced.
  EXPECT_FALSE(omniFixture()->isEqual(nullptr));
}

TEST(Light, CloneCopiesEveryFieldAndGivesTheSunANewId) {
  for (const KindCase &c : kindCases()) {
    auto source = c.fixture();
    auto copy = source->clone();
    ASSERT_TRUE(copy) << c.name;
    EXPECT_NE(copy.get(), source.get()) << c.name;
    // For the other six kinds a clone equals its source in full; the sun needs the separate steps
    // below.
    if (c.kind != LightKind::Sun) {
      EXPECT_TRUE(copy->isEqual(source)) << c.name;
      continue;
    }
    auto sun = std::dynamic_pointer_cast<SunLight>(copy);
    auto original = std::dynamic_pointer_cast<SunLight>(source);
    EXPECT_NE(sun->id, original->id);
    EXPECT_EQ(sun->id.size(), 36u);
    // The new id is enough to make the suns unequal. Putting the original id back then shows that
    // nothing else was lost or changed by the clone.
    EXPECT_FALSE(sun->isEqual(source));
    sun->id = original->id;
    EXPECT_TRUE(sun->isEqual(source));  // equal in every field but the id
  }
}

// The directional light can be compared with a new one after the reset. The sun cannot, because
// its reset also generates an id, so its parts are checked one by one.
TEST(Light, ResetKeepsOnlyTheDefaultTransformKey) {
  auto maya = mayaFixture();
  maya->resetDefaults();
  EXPECT_TRUE(maya->isEqual(std::make_shared<MayaDirectLight>()));
  EXPECT_EQ(maya->transform.getKeyCount(), 1);

  auto sun = sunFixture();
  // Has to be a copy: the reset replaces the string inside the light, and a reference would show
  // the new id.
  const std::wstring oldId = sun->id;
  sun->resetDefaults();
  EXPECT_EQ(sun->transform.getKeyCount(), 1);
  EXPECT_NE(sun->id, oldId);
  EXPECT_TRUE(sun->name.empty());
}

TEST(Light, TheDefaultSunIsOneObjectWithAFixedId) {
  const std::shared_ptr<SunLight> &sun = getDefaultSun();
  ASSERT_TRUE(sun);
  // Two calls must give the same object, not equal ones. A change made through the returned
  // pointer is therefore seen by all users of the default sun.
  EXPECT_EQ(sun.get(), getDefaultSun().get());
  EXPECT_EQ(sun->name, std::wstring(kDefaultSunName));
  EXPECT_EQ(sun->id, std::wstring(kDefaultSunId));
  EXPECT_EQ(sun->getKind(), LightKind::Sun);
}

TEST(Light, UnitScaleToMeters) {
  // The position in this table is the unit number, so entry 4 is the scale 1000.0 for unit 4. The
  // comparison is exact, without a tolerance, so the function has to return these very float
  // values.
  const float expected[] = {1e-6f, 0.001f, 0.01f, 1.0f, 1000.0f, 2.54e-8f, 2.54e-5f, 0.0254f, 0.3048f, 1609.344f};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(unitScaleToMeters(i), expected[i]) << i;
  EXPECT_EQ(unitScaleToMeters(4), 1000.0f);
  // Numbers just outside 0 to 9 give a scale of 0 instead of an error, so a length multiplied by
  // it collapses to 0; callers have to check for that themselves.
  EXPECT_EQ(unitScaleToMeters(10), 0.0f);
  EXPECT_EQ(unitScaleToMeters(-1), 0.0f);
}
