// The sky texture and the default sun: identity, comparison, clone and copy,
// the stored layout, the older forms, and when reading a sky may change the
// process-wide default sun.
#include "core/sky.h"

#include <gtest/gtest.h>

#include <cctype>

#include "core/nametables.h"
#include "lighttest_support.h"

using namespace TavLumoCore;
using namespace lighttest;
using LmUtils::Transform;
using LmUtils::Vector;

namespace {

// Restores the process-wide default sun after each test.
class Sky : public ::testing::Test {
 protected:
  // The sun is saved and put back by value into the same object, so pointers to the default sun
  // stay valid and the tests can compare them by identity.
  void SetUp() override { saved_ = *getDefaultSun(); }
  void TearDown() override { *getDefaultSun() = saved_; }

 private:
  // The constructor needs a name and an id; SetUp overwrites both before a test runs.
  SunLight saved_{L"", L""};
};

// The sun is not set here, so the sky links the default sun and a test that needs another one
// replaces it. The values checked against a new sky's defaults differ from them, for example
// turbidity 5 against 3.
std::shared_ptr<SkyTexture> skyFixture() {
  auto sky = std::make_shared<SkyTexture>();
  // A new sky already has one key. Setting time 0 replaces it, so the fixture ends up with two
  // keys, not three.
  sky->sunTransform.setKey(testTransform(1), 0.0);
  sky->sunTransform.setKey(testTransform(2), 4.0);
  sky->upVector = Vector(0, 1, 0);
  sky->shadowBias = 0.1f;
  sky->turbidity = 5.0f;
  sky->waterVapour = 1.0f;
  sky->intensityMultiplier = 0.5f;
  sky->sizeMultiplier = 3.0f;
  sky->photonRadius = 40.0f;
  sky->photonEmitDistance = 100.0f;
  sky->ozone = 0.3f;
  sky->photonSubdivs = 11;
  sky->causticSubdivs = 12;
  sky->shadowSubdivs = 13;
  sky->shadows = false;
  sky->overrideSun = true;
  return sky;
}

// The id is fixed, so two suns made here share it.
std::shared_ptr<SunLight> otherSun() {
  auto sun = std::make_shared<SunLight>(L"Other", L"11111111-2222-3333-4444-555555555555");
  sun->turbidity = 7.0f;
  sun->transform.setKey(testTransform(5), 1.0);
  return sun;
}

Bytes payloadOf(const BaseTexture &t) { return texturetest::payloadOf(t); }

// The settings from the up vector to the id as the fixture stores them.
void fixtureSettings(Stored &s, const std::wstring &id) {
  // The values must stay in step with skyFixture, in this stored order. Layouts 2.0 and 3.0 both
  // contain this block, which is why the transform is left to the caller: 2.0 puts it before the
  // block and 3.0 after it.
  s.vec(0, 1, 0)
      .f32(0.1f)
      .f32(5)
      .f32(1)
      .f32(0.5f)
      .f32(3)
      .f32(40)
      .f32(100)
      .f32(0.3f)
      .i32(11)
      .i32(12)
      .i32(13)
      .u8(0)
      .u8(1)
      .wstr(id);
}

}  // namespace

TEST_F(Sky, NewSkiesLinkTheDefaultSunAndHaveTheirOwnIds) {
  auto a = createTexture(TextureKind::Sky);
  auto b = createTexture(TextureKind::Sky);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->getKind(), 12);
  auto skyA = std::dynamic_pointer_cast<SkyTexture>(a);
  auto skyB = std::dynamic_pointer_cast<SkyTexture>(b);
  EXPECT_EQ(skyA->sun.get(), getDefaultSun().get());
  EXPECT_EQ(skyA->id.size(), 36u);
  EXPECT_NE(skyA->id, skyB->id);
  EXPECT_FALSE(a->isEqual(b));  // the ids differ; every other field is equal
  // Once the ids match the skies compare equal, which proves that the id was the one difference.
  skyB->id = skyA->id;
  EXPECT_TRUE(a->isEqual(b));
  skyB->id = L"";
  for (wchar_t c : skyA->id) skyB->id += wchar_t(std::toupper(c));
  EXPECT_TRUE(a->isEqual(b)) << "ids compare without case";

  EXPECT_EQ(skyA->sunTransform.getKeyCount(), 1);
  EXPECT_EQ(skyA->turbidity, 3.0f);
  EXPECT_EQ(skyA->ozone, 0.35f);
  EXPECT_EQ(skyA->photonSubdivs, 500);
  EXPECT_TRUE(skyA->shadows);
  EXPECT_FALSE(skyA->overrideSun);
}

TEST_F(Sky, CloneIsAnotherSkyAndAssignmentIsTheSame) {
  auto sky = skyFixture();
  auto clone = std::dynamic_pointer_cast<SkyTexture>(sky->clone());
  ASSERT_TRUE(clone);
  // A clone gets a new id and a sun of its own, also with a new id, so it does not equal its
  // source. Assignment and copy construction keep the id, and the assigned sky shares the sun
  // object.
  EXPECT_NE(clone->id, sky->id);
  EXPECT_FALSE(clone->isEqual(sky));
  ASSERT_TRUE(clone->sun);
  EXPECT_NE(clone->sun.get(), sky->sun.get());
  EXPECT_NE(clone->sun->id, sky->sun->id);

  auto assigned = std::make_shared<SkyTexture>();
  *assigned = *sky;
  EXPECT_TRUE(assigned->isEqual(sky));
  EXPECT_EQ(assigned->sun.get(), sky->sun.get());
  SkyTexture copied(*sky);
  EXPECT_EQ(copied.id, sky->id);

  // Every compared value matters.
  assigned->sunTransform.setKey(testTransform(9), 4.0);
  // The key at time 4 is replaced, so the key count still matches and the difference lies in the
  // transform. The sky is assigned afresh between these checks so that one change is tested at a
  // time.
  EXPECT_FALSE(assigned->isEqual(sky));
  *assigned = *sky;
  assigned->overrideSun = false;
  EXPECT_FALSE(assigned->isEqual(sky));
  *assigned = *sky;
  assigned->sun = otherSun();
  EXPECT_FALSE(assigned->isEqual(sky));
  assigned->sun.reset();
  // A missing sun is checked from both sides, since either operand may be the one without it.
  EXPECT_FALSE(assigned->isEqual(sky));
  EXPECT_FALSE(sky->isEqual(assigned));
}

TEST_F(Sky, StoredLayoutOfASkyThatLinksTheDefaultSun) {
  auto sky = skyFixture();
  Stored s;
  // The byte 1 says that a sun follows. Because the linked sun is the default one, its payload
  // appears twice: here, and again after the transform keys.
  s.version(3).u8(1).bytes(texturetest::payloadOf(*getDefaultSun()));
  fixtureSettings(s, sky->id);
  s.animTransform({{0.0, testTransform(1)}, {4.0, testTransform(2)}});
  s.bytes(texturetest::payloadOf(*getDefaultSun()));
  // The uses-default byte comes last; 1 tells the reader to link the process-wide object and not a
  // separate sun with equal values.
  s.u8(1);
  bool ok = false;
  EXPECT_EQ(texturetest::payloadOf(*sky, &ok), s.b);
  EXPECT_TRUE(ok);

  // Read back, it links the default sun object itself.
  auto back = std::make_shared<SkyTexture>();
  // Starting from another sun shows that the read replaces the link.
  back->sun = otherSun();
  bool consumed = false;
  ASSERT_TRUE(readFrom(*back, s.b, &consumed));
  EXPECT_TRUE(consumed);
  EXPECT_EQ(back->sun.get(), getDefaultSun().get());
  EXPECT_TRUE(back->isEqual(sky));
  EXPECT_EQ(payloadOf(*back), s.b);
}

TEST_F(Sky, ASkyWithoutSunStoresNoSunAndReadsBackLinkingTheDefault) {
  auto sky = skyFixture();
  sky->sun.reset();
  const Bytes stored = payloadOf(*sky);
  // Bytes 0 to 3 are the version word, so index 4 is the first byte after it.
  EXPECT_EQ(stored[4], 0);      // has-sun
  EXPECT_EQ(stored.back(), 0);  // uses-default
  auto back = std::make_shared<SkyTexture>();
  ASSERT_TRUE(readFrom(*back, stored));
  EXPECT_EQ(back->sun.get(), getDefaultSun().get());
  EXPECT_EQ(back->id, sky->id);
}

TEST_F(Sky, ReadingASkyThatLinksTheDefaultSunCarriesItsSettings) {
  // A sky stored while the default sun had turbidity 6.
  getDefaultSun()->turbidity = 6.0f;
  const Bytes first = payloadOf(*skyFixture());
  getDefaultSun()->turbidity = 9.0f;
  const Bytes second = payloadOf(*skyFixture());
  getDefaultSun()->turbidity = 3.0f;

  // One sky object takes both reads, and the default sun follows each payload in turn: 6, then 9.
  SkyTexture sky;
  ASSERT_TRUE(readFrom(sky, first));
  EXPECT_EQ(getDefaultSun()->turbidity, 6.0f);
  EXPECT_EQ(sky.sun.get(), getDefaultSun().get());
  ASSERT_TRUE(readFrom(sky, second));
  EXPECT_EQ(getDefaultSun()->turbidity, 9.0f);

  // The default sun keeps its own name and id whatever the stored ones are.
  getDefaultSun()->id = L"foreign-id";
  getDefaultSun()->name = L"Foreign";
  // The foreign id and name go into the payload; the real ones are put back before the read, so
  // any takeover of the stored ones would show.
  const Bytes foreign = payloadOf(*skyFixture());
  getDefaultSun()->id = kDefaultSunId;
  getDefaultSun()->name = kDefaultSunName;
  ASSERT_TRUE(readFrom(sky, foreign));
  EXPECT_EQ(getDefaultSun()->id, std::wstring(kDefaultSunId));
  EXPECT_EQ(getDefaultSun()->name, std::wstring(kDefaultSunName));
  EXPECT_EQ(sky.sun.get(), getDefaultSun().get());
}

TEST_F(Sky, ReadingASkyWithItsOwnSunLeavesTheDefaultSunAlone) {
  auto sky = skyFixture();
  sky->sun = otherSun();
  // Gives the trailing default-sun payload a turbidity of 6, which the read has to pass over: the
  // default sun must still have 3 afterwards.
  getDefaultSun()->turbidity = 6.0f;
  const Bytes stored = payloadOf(*sky);
  EXPECT_EQ(stored.back(), 0);  // uses-default
  getDefaultSun()->turbidity = 3.0f;

  auto back = std::make_shared<SkyTexture>();
  bool consumed = false;
  ASSERT_TRUE(readFrom(*back, stored, &consumed));
  EXPECT_TRUE(consumed);
  EXPECT_EQ(getDefaultSun()->turbidity, 3.0f);
  ASSERT_TRUE(back->sun);
  EXPECT_NE(back->sun.get(), getDefaultSun().get());
  EXPECT_TRUE(back->sun->isEqual(sky->sun));
  EXPECT_TRUE(back->isEqual(sky));
}

TEST_F(Sky, AnOwnSunWithTheDefaultSunsIdRoundTrips) {
  // A copy of the default sun (same id, other settings) linked as the sky's own.
  auto own = std::make_shared<SunLight>(*getDefaultSun());
  // The settings must differ from the default sun's, or a reader that linked by id would go
  // unnoticed. What decides the link is the uses-default byte, not the id.
  own->turbidity = 7.5f;
  own->transform.setKey(testTransform(5), 1.0);
  auto sky = skyFixture();
  sky->sun = own;
  getDefaultSun()->turbidity = 3.0f;
  const Bytes stored = payloadOf(*sky);
  EXPECT_EQ(stored.back(), 0);  // uses-default: not the default sun object

  auto back = std::make_shared<SkyTexture>();
  bool consumed = false;
  ASSERT_TRUE(readFrom(*back, stored, &consumed));
  EXPECT_TRUE(consumed);
  ASSERT_TRUE(back->sun);
  EXPECT_NE(back->sun.get(), getDefaultSun().get());
  EXPECT_EQ(back->sun->id, std::wstring(kDefaultSunId));
  EXPECT_EQ(back->sun->turbidity, 7.5f);
  EXPECT_TRUE(back->sun->isEqual(own));
  EXPECT_TRUE(back->isEqual(sky));
  EXPECT_EQ(getDefaultSun()->turbidity, 3.0f);
  // Stored again, it gives the same bytes.
  EXPECT_EQ(payloadOf(*back), stored);
}

TEST_F(Sky, AFailedReadNeverChangesTheDefaultSun) {
  getDefaultSun()->turbidity = 6.0f;
  const Bytes stored = payloadOf(*skyFixture());
  getDefaultSun()->turbidity = 3.0f;
  // Without the uses-default byte, and cut inside the default sun's payload.
  for (size_t n : {size_t(1), size_t(20)}) {
    SkyTexture sky;
    EXPECT_FALSE(readFrom(sky, cut(stored, n))) << n;
    // The cut of 1 loses just the final byte, so even a fully read default-sun payload may not be
    // applied until the whole sky has been read.
    EXPECT_EQ(getDefaultSun()->turbidity, 3.0f) << n;
  }
}

TEST_F(Sky, ALinkedSunThatCannotBeReadFailsTheRead) {
  Stored s;
  s.version(3).u8(1).version(5);  // a sun payload of an unknown version
  // The rest of the sky is complete, so the failure is not due to missing data.
  fixtureSettings(s, L"id");
  s.animTransform({{0.0, Transform()}}).bytes(texturetest::payloadOf(*getDefaultSun())).u8(0);
  SkyTexture sky;
  EXPECT_FALSE(readFrom(sky, s.b));
}

TEST_F(Sky, OlderForms) {
  // 1.0: the sun only; everything else, the id included, is new.
  auto sun = otherSun();
  // A 1.0 payload ends after the sun. It is read into a filled fixture, so the old settings have
  // to be reset: turbidity goes from 5 back to 3, and two keys become one.
  const Bytes v1 = Stored().version(1).u8(1).bytes(texturetest::payloadOf(*sun)).b;
  auto sky = skyFixture();
  const std::wstring oldId = sky->id;
  bool consumed = false;
  ASSERT_TRUE(readFrom(*sky, v1, &consumed));
  EXPECT_TRUE(consumed);
  ASSERT_TRUE(sky->sun);
  EXPECT_TRUE(sky->sun->isEqual(sun));
  EXPECT_EQ(sky->turbidity, 3.0f);
  EXPECT_EQ(sky->sunTransform.getKeyCount(), 1);
  EXPECT_NE(sky->id, oldId);
  EXPECT_EQ(sky->id.size(), 36u);

  // 1.0 without a sun keeps the default sun.
  ASSERT_TRUE(readFrom(*sky, Stored().version(1).u8(0).b));
  // The sky held the other sun from the read above, so this link is set by the read and not left
  // over.
  EXPECT_EQ(sky->sun.get(), getDefaultSun().get());

  // 2.0: a plain transform becomes the key at time 0.
  Stored s;
  // Version 2.0 has no default-sun payload and no uses-default byte, so the id is the last field
  // and the cut by one byte below falls inside it.
  s.version(2).u8(0).transform(testTransform(3));
  fixtureSettings(s, L"sky-2");
  sky = std::make_shared<SkyTexture>();
  ASSERT_TRUE(readFrom(*sky, s.b, &consumed));
  EXPECT_TRUE(consumed);
  ASSERT_EQ(sky->sunTransform.getKeyCount(), 1);
  EXPECT_EQ(sky->sunTransform.getValue(0.0), testTransform(3));
  EXPECT_EQ(sky->upVector, Vector(0, 1, 0));
  EXPECT_EQ(sky->turbidity, 5.0f);
  EXPECT_EQ(sky->shadowSubdivs, 13);
  EXPECT_TRUE(sky->overrideSun);
  EXPECT_EQ(sky->id, L"sky-2");
  EXPECT_EQ(sky->sun.get(), getDefaultSun().get());
  EXPECT_FALSE(readFrom(*sky, cut(s.b, 1)));

  // Refused versions.
  for (uint32_t word : {0x00040000u, 0x00030001u, 0u}) {
    // A newer major version, a minor version other than 0, and a zero word.
    Stored bad;
    bad.u32(word).u8(0);
    EXPECT_FALSE(readFrom(*sky, bad.b)) << std::hex << word;
  }
}
