/*
 * Tests values animated by time keys, and the plugin parameters that hold such values. A new value
 * starts with one key at time 0; the tests add keys and then ask for values before, between and
 * after them. For the stored forms, the expected bytes are put together by hand and compared with
 * what the writer gives, then read back. Damaged bytes and unknown versions must make the read
 * fail. Each test builds its own objects, so their order doesn't matter.
 */
#include "core/animated.h"

#include <gtest/gtest.h>

#include "archivebytes_support.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace TavLumoCore;
using LmUtils::Matrix;
using LmUtils::Transform;
using LmUtils::Vector;

namespace {

using namespace archivebytes;

Transform translation(float x) { return Transform(Matrix(), Vector(x, 0, 0)); }

}  // namespace

TEST(AnimatedReal, InterpolatesOrStepsBetweenKeys) {
  // Interpolation is on by default; false makes a value that holds each key until the next one.
  AnimatedReal smooth, stepped(false);
  for (AnimatedReal *a : {&smooth, &stepped}) {
    EXPECT_EQ(a->getKeyCount(), 1);  // the default key
    EXPECT_EQ(a->getValue(-100), 0.0f);
    EXPECT_EQ(a->getValue(100), 0.0f);
    a->setKey(5.0f, 10.0);
  }
  struct Case {
    double t;
    float smooth, stepped;
  };
  // Between the keys (0, 0) and (10, 5), time 5 gives 2.5, while the stepped value stays 0 until
  // exactly 10. Before the first key and after the last, the nearest key's value holds.
  const Case cases[] = {{-1, 0, 0}, {0, 0, 0}, {5, 2.5f, 0}, {9.999, 4.9995f, 0}, {10, 5, 5}, {20, 5, 5}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.t);
    // The interpolated value may be off by rounding, so it gets a tolerance; the stepped one is a
    // key's own value and must match exactly.
    EXPECT_FLOAT_EQ(smooth.getValue(k.t), k.smooth);
    EXPECT_EQ(stepped.getValue(k.t), k.stepped);
  }
  // Within the tolerance of a key its own value answers.
  EXPECT_EQ(smooth.getValue(10.0 - 5e-13), 5.0f);
}

TEST(AnimatedInt, TruncatesTheInterpolatedValue) {
  AnimatedInt a;
  a.setKey(3, 10.0);
  EXPECT_EQ(a.getValue(5), 1);  // 1.5
  a.setKey(-3, 20.0);
  EXPECT_EQ(a.getValue(15), 0);     // 0
  // From 3 at 10 to -3 at 20, time 17.5 is three quarters of the way: 3 - 4.5 = -1.5. Truncation
  // goes toward zero and gives -1, where rounding down would give -2.
  EXPECT_EQ(a.getValue(17.5), -1);  // -1.5
  AnimatedInt stepped(false);
  stepped.setKey(3, 10.0);
  EXPECT_EQ(stepped.getValue(9.9), 0);
  AnimatedInt extremes;
  // Time 0 is the default key's time, so this changes that key instead of adding one.
  extremes.setKey(INT32_MAX, 0.0);
  extremes.setKey(INT32_MAX, 1.0);
  // As a float, INT32_MAX rounds up to 2^31, which does not fit back into an int32_t. Both keys
  // are equal, so the value between them must be the same number.
  EXPECT_EQ(extremes.getValue(0.5), INT32_MAX);
}

TEST(AnimatedTransform, InterpolatesEachComponent) {
  AnimatedTransform a;
  EXPECT_EQ(a.getValue(3), Transform::identity());
  const Matrix rot(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1));
  a.setKey(Transform(rot, Vector(10, 20, 30)), 10.0);
  // Time 5 is halfway to 10, so m[0] is the average of (1, 0, 0) and (0, 1, 0). Its length is
  // about 0.71, which shows that nothing was normalised.
  const Transform half = a.getValue(5);
  // No re-orthogonalisation: the halfway matrix is the plain average.
  EXPECT_EQ(half.m[0], Vector(0.5f, 0.5f, 0));
  EXPECT_EQ(half.m[1], Vector(-0.5f, 0.5f, 0));
  EXPECT_EQ(half.m[2], Vector(0, 0, 1));
  EXPECT_EQ(half.offs, Vector(5, 10, 15));
  EXPECT_EQ(a.getValue(50), Transform(rot, Vector(10, 20, 30)));
  // Removes the default key as well, unlike reset, which leaves one key at time 0.
  a.removeAllKeys();
  EXPECT_EQ(a.getKeyCount(), 0);
  EXPECT_EQ(a.getValue(1), Transform::identity());
}

TEST(AnimatedKeys, NearbyTimesAreOneKeyAndTheOrderHolds) {
  AnimatedReal a;
  a.setKey(7.0f, 10.0);
  a.setKey(8.0f, 10.0 + 1e-13);  // the same key: its value changes, its time stays
  EXPECT_EQ(a.getKeyCount(), 2);
  EXPECT_EQ(a.getKeyTime(1), 10.0);
  EXPECT_EQ(a.getValue(10.0), 8.0f);
  // An index outside the list answers NaN, not the nearest key's time.
  EXPECT_TRUE(std::isnan(a.getKeyTime(-1)));
  EXPECT_TRUE(std::isnan(a.getKeyTime(2)));

  // Two keys 1.2e-12 apart are distinct; a time between them joins the
  // nearer one and the keys stay in ascending order.
  AnimatedReal b;
  b.setKey(1.0f, 1.0);
  b.setKey(2.0f, 1.0 + 1.2e-12);
  // The default key at 0 and the two just set.
  ASSERT_EQ(b.getKeyCount(), 3);
  // This time is 0.8e-12 from the first of the two keys and 0.4e-12 from the second, so the second
  // takes the new value and the first keeps 1.
  b.setKey(3.0f, 1.0 + 0.8e-12);
  ASSERT_EQ(b.getKeyCount(), 3);
  EXPECT_EQ(b.getValue(1.0 + 1.2e-12), 3.0f);
  EXPECT_EQ(b.getValue(1.0), 1.0f);
  for (int i = 1; i < b.getKeyCount(); ++i) EXPECT_LT(b.getKeyTime(i - 1), b.getKeyTime(i));

  // A NaN time is no key.
  b.setKey(9.0f, std::nan(""));
  EXPECT_EQ(b.getKeyCount(), 3);

  // Keys set in any order come out sorted.
  AnimatedInt c;
  for (double t : {5.0, -2.0, 3.0, 8.0, -7.0}) c.setKey(int(t), t);
  // Five keys and the default one at 0, which ends up between -2 and 3.
  ASSERT_EQ(c.getKeyCount(), 6);
  for (int i = 1; i < c.getKeyCount(); ++i) EXPECT_LT(c.getKeyTime(i - 1), c.getKeyTime(i));
  c.reset();
  EXPECT_EQ(c.getKeyCount(), 1);
  EXPECT_EQ(c.getKeyTime(0), 0.0);
}

TEST(AnimatedStoredForms, MatchTheByteLayout) {
  AnimatedReal r(false);
  r.setKey(2.5f, 1.0);
  QuickArchive ar;
  ASSERT_TRUE(r.Serialize(ar));
  std::vector<uint8_t> want;
  putU32(want, 0x00010000);  // version 1.0
  putU32(want, 2);           // keys
  // The word 8 is the same for reals, transforms and ints, although a real key here takes 12 bytes
  // and a transform key 56. It must not be taken as the stride from key to key.
  putU32(want, 8);           // key size
  want.push_back(0);         // interpolate off
  putF64(want, 0.0);
  putF32(want, 0.0f);
  putF64(want, 1.0);
  putF32(want, 2.5f);
  EXPECT_EQ(bytesOf(ar), want);

  AnimatedTransform t;
  t.setKey(translation(3), 2.0);
  QuickArchive at;
  ASSERT_TRUE(t.Serialize(at));
  want.clear();
  putU32(want, 0x00010000);
  putU32(want, 2);
  putU32(want, 8);
  // Unlike reals and ints, a transform stores no interpolation byte after the key size.
  putF64(want, 0.0);
  putTransform(want, Transform::identity());
  putF64(want, 2.0);
  putTransform(want, translation(3));
  EXPECT_EQ(bytesOf(at), want);
  // Three header words make 12 bytes; each key is an 8-byte time and 48 bytes of transform.
  EXPECT_EQ(want.size(), 12u + 2 * 56);

  AnimatedInt i;
  i.setKey(-4, 3.0);
  QuickArchive ai;
  ASSERT_TRUE(i.Serialize(ai));
  want.clear();
  putU32(want, 0x00010000);
  putU32(want, 2);
  putU32(want, 8);
  want.push_back(1);
  putF64(want, 0.0);
  putU32(want, 0);
  putF64(want, 3.0);
  putU32(want, uint32_t(-4));
  EXPECT_EQ(bytesOf(ai), want);
}

TEST(AnimatedStoredForms, RoundTripAndReadBackTheirKeys) {
  AnimatedReal r(false);
  r.setKey(1.5f, -2.0);
  r.setKey(4.0f, 7.25);
  QuickArchive a1;
  ASSERT_TRUE(r.Serialize(a1));
  // Starts with the opposite mode and a key that isn't stored, so anything left over from before
  // the read would break the equality below.
  AnimatedReal r2(true);
  r2.setKey(99.0f, 50.0);
  ASSERT_TRUE(r2.Deserialize(a1));
  EXPECT_TRUE(r2 == r);
  EXPECT_FALSE(r2.interpolate);

  AnimatedInt i;
  i.setKey(-9, 1e6);
  QuickArchive a2;
  ASSERT_TRUE(i.Serialize(a2));
  AnimatedInt i2;
  ASSERT_TRUE(i2.Deserialize(a2));
  EXPECT_TRUE(i2 == i);

  AnimatedTransform t;
  t.setKey(translation(5), 1.0);
  t.setKey(Transform(Matrix(Vector(0, 1, 0), Vector(1, 0, 0), Vector(0, 0, -1)), Vector(1, 2, 3)), 4.0);
  QuickArchive a3;
  ASSERT_TRUE(t.Serialize(a3));
  AnimatedTransform t2;
  t2.setKey(translation(1), 9.0);
  ASSERT_TRUE(t2.Deserialize(a3));
  EXPECT_TRUE(t2 == t);

  // Stored keys at 1 and 2 only: a real keeps its default key beside them,
  // a transform takes the stored keys as its whole value.
  std::vector<uint8_t> real;
  putU32(real, 0x00010000);
  putU32(real, 2);
  putU32(real, 8);
  real.push_back(1);
  putF64(real, 1.0);
  putF32(real, 10.0f);
  putF64(real, 2.0);
  putF32(real, 20.0f);
  QuickArchive ar(real.data(), int64_t(real.size()));
  AnimatedReal fromReal;
  ASSERT_TRUE(fromReal.Deserialize(ar));
  EXPECT_EQ(fromReal.getKeyCount(), 3);
  // Halfway between the default key, 0 at time 0, and the stored 10 at time 1.
  EXPECT_EQ(fromReal.getValue(0.5), 5.0f);

  std::vector<uint8_t> tr;
  putU32(tr, 0x00010000);
  putU32(tr, 2);
  putU32(tr, 8);
  putF64(tr, 1.0);
  putTransform(tr, translation(10));
  putF64(tr, 2.0);
  putTransform(tr, translation(20));
  QuickArchive at(tr.data(), int64_t(tr.size()));
  AnimatedTransform fromTr;
  ASSERT_TRUE(fromTr.Deserialize(at));
  EXPECT_EQ(fromTr.getKeyCount(), 2);
  // No key at 0 was added, so time 0 lies before the first key and takes its value.
  EXPECT_EQ(fromTr.getValue(0), translation(10));

  // A stored transform without keys answers the identity.
  std::vector<uint8_t> none;
  putU32(none, 0x00010000);
  putU32(none, 0);
  putU32(none, 8);
  QuickArchive an(none.data(), int64_t(none.size()));
  // Reads into the object that has just received two keys, so the empty list must also replace
  // what was there.
  ASSERT_TRUE(fromTr.Deserialize(an));
  EXPECT_EQ(fromTr.getKeyCount(), 0);
  EXPECT_EQ(fromTr.getValue(3), Transform::identity());
}

TEST(AnimatedStoredForms, RefuseWhatTheyCannotRead) {
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    bool transform;  // else a real
  };
  // The flag adds the interpolation byte, which reals and ints store and transforms do not.
  auto header = [](uint32_t version, uint32_t count, uint32_t keySize, bool flag) {
    std::vector<uint8_t> b;
    putU32(b, version);
    putU32(b, count);
    putU32(b, keySize);
    if (flag) b.push_back(1);
    return b;
  };
  // The key is complete apart from its time, so the NaN is the one reason to refuse it.
  std::vector<uint8_t> nanKey = header(0x00010000, 1, 8, false);
  putF64(nanKey, std::nan(""));
  putTransform(nanKey, Transform::identity());
  std::vector<uint8_t> nanReal = header(0x00010000, 1, 8, true);
  putF64(nanReal, std::nan(""));
  putF32(nanReal, 1.0f);
  // The count 0x40000000 is chosen with care: at 12 bytes per key it makes 3 * 2^32, which is 0 in
  // 32 bits, so a size check done in 32-bit arithmetic would let it through.
  const Case cases[] = {
      {"major 2", header(0x00020000, 0, 8, false), true},
      {"minor 1", header(0x00010001, 0, 8, false), true},
      {"version 0", header(0, 0, 8, false), true},
      {"key size 4", header(0x00010000, 1, 4, false), true},
      {"count past the data", header(0x00010000, 0xFFFFFFFFu, 8, false), true},
      {"NaN key time", nanKey, true},
      {"empty", {}, true},
      {"real major 2", header(0x00020000, 0, 8, true), false},
      {"real key size 16", header(0x00010000, 1, 16, true), false},
      {"real count past the data", header(0x00010000, 0x40000000u, 8, true), false},
      {"real NaN key time", nanReal, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    QuickArchive ar(k.bytes.data(), int64_t(k.bytes.size()));
    if (k.transform) {
      AnimatedTransform t;
      EXPECT_FALSE(t.Deserialize(ar));
    } else {
      AnimatedReal r;
      EXPECT_FALSE(r.Deserialize(ar));
      AnimatedInt i;
      // Ints share the layout of reals, so the same bytes must fail for both. The first read has
      // moved its archive's position, hence a second archive.
      QuickArchive again(k.bytes.data(), int64_t(k.bytes.size()));
      EXPECT_FALSE(i.Deserialize(again));
    }
  }
}

TEST(DefAnimParams, AnswerTheValueAtAnyTimeAndTheirKeys) {
  AnimatedTransform move;
  move.setKey(translation(10), 10.0);
  DefAnimTransformParam t("transform", move);
  EXPECT_STREQ(t.getName(), "transform");
  EXPECT_EQ(t.getCount(0), -1);
  EXPECT_EQ(t.getType(0, 0), LmUtils::kParamTypeNone);
  // Halfway from the identity to a shift of 10. This holds only if Matrix() in translation is the
  // identity, as the matrix would otherwise change on the way.
  EXPECT_EQ(t.getTransform(0, 5.0), translation(5));
  // The index plays no part: 3 answers just as 0 would, here with the last key's value.
  EXPECT_EQ(t.getTransform(3, 20.0), translation(10));
  auto *keys = static_cast<LmUtils::MyInterpolatingInterface *>(t.getInterface(EXT_INTERPOLATING));
  ASSERT_NE(keys, nullptr);
  EXPECT_STREQ(keys->getInterfaceName(), "EXT_INTERPOLATING");
  EXPECT_EQ(keys->getPlugin(), static_cast<PluginBase *>(&t));
  EXPECT_EQ(keys->getKeyCount(), 2);
  EXPECT_EQ(keys->getKeyTime(1), 10.0);
  EXPECT_EQ(keys->isStepped(), 0);
  // Set through the parameter and seen through the interface, which therefore reads the live keys
  // and not a copy made when it was fetched.
  t.setKey(translation(30), 20.0);
  EXPECT_EQ(keys->getKeyCount(), 3);
  EXPECT_EQ(t.getInterface(EXT_SETTABLE_PARAM), nullptr);
  EXPECT_EQ(move.getKeyCount(), 2);  // the holder keeps its own copy

  AnimatedReal ramp, steps(false);
  ramp.setKey(5.0f, 10.0);
  steps.setKey(5.0f, 10.0);
  DefAnimRealParam r("f", ramp), s("f", steps);
  EXPECT_EQ(r.getFloat(0, 5.0), 2.5f);
  EXPECT_EQ(r.getDouble(0, 5.0), 2.5);
  EXPECT_EQ(s.getFloat(0, 5.0), 0.0f);
  auto interpolating = [](LmUtils::LumoPluginParameter &p) {
    return static_cast<LmUtils::MyInterpolatingInterface *>(p.getInterface(EXT_INTERPOLATING));
  };
  EXPECT_EQ(interpolating(r)->isStepped(), 0);
  EXPECT_EQ(interpolating(s)->isStepped(), 1);
  // Replaces the default key at time 0, so the ramp now starts at 1.
  r.setKey(1.0f, 0.0);
  EXPECT_EQ(r.getFloat(0, 0.0), 1.0f);
}

TEST(DefAnimParams, StoredFormsOfBothVersions) {
  AnimatedTransform move;
  move.setKey(translation(4), 2.0);
  DefAnimTransformParam t("tm", move);
  QuickArchive a;
  ASSERT_TRUE(t.Serialize(a));
  std::vector<uint8_t> v2;
  // Version 2.0 holds the name and then the complete stored form of the value, with that value's
  // own version word 1.0.
  putU32(v2, 0x00020000);
  putString(v2, "tm");
  putU32(v2, 0x00010000);
  putU32(v2, 2);
  putU32(v2, 8);
  putF64(v2, 0.0);
  putTransform(v2, Transform::identity());
  putF64(v2, 2.0);
  putTransform(v2, translation(4));
  EXPECT_EQ(bytesOf(a), v2);

  // The older form: name and keys inline; it reads to the same value.
  std::vector<uint8_t> v1;
  putU32(v1, 0x00010000);
  putString(v1, "tm");
  putU32(v1, 2);
  putU32(v1, 8);
  putF64(v1, 0.0);
  putTransform(v1, Transform::identity());
  putF64(v1, 2.0);
  putTransform(v1, translation(4));
  for (const auto *bytes : {&v1, &v2}) {
    QuickArchive ar(bytes->data(), int64_t(bytes->size()));
    // Starts with another name and no matching keys, so both must come from the bytes.
    DefAnimTransformParam back("other", AnimatedTransform());
    ASSERT_TRUE(back.Deserialize(ar));
    EXPECT_STREQ(back.getName(), "tm");
    EXPECT_TRUE(back.value == move);
  }
  // Keys at 1 and 2 only, in either version: no key appears at 0.
  std::vector<uint8_t> v1late;
  putU32(v1late, 0x00010000);
  putString(v1late, "tm");
  putU32(v1late, 2);
  putU32(v1late, 8);
  putF64(v1late, 1.0);
  putTransform(v1late, translation(1));
  putF64(v1late, 2.0);
  putTransform(v1late, translation(2));
  QuickArchive late(v1late.data(), int64_t(v1late.size()));
  DefAnimTransformParam fromV1("x", AnimatedTransform());
  ASSERT_TRUE(fromV1.Deserialize(late));
  EXPECT_EQ(fromV1.getKeyCount(), 2);
  // Time 0 lies before the first stored key, so it takes that key's shift of 1 and not the
  // identity.
  EXPECT_EQ(fromV1.getTransform(0, 0.0), translation(1));

  AnimatedReal ramp;
  ramp.setKey(3.0f, 1.0);
  DefAnimRealParam r("f", ramp);
  QuickArchive ra;
  ASSERT_TRUE(r.Serialize(ra));
  std::vector<uint8_t> rv;
  // For a real parameter, version 1.0 already nests the complete value with its own version word.
  // The same number means a different layout than in the transform parameter above.
  putU32(rv, 0x00010000);
  putString(rv, "f");
  putU32(rv, 0x00010000);
  putU32(rv, 2);
  putU32(rv, 8);
  rv.push_back(1);
  putF64(rv, 0.0);
  putF32(rv, 0.0f);
  putF64(rv, 1.0);
  putF32(rv, 3.0f);
  EXPECT_EQ(bytesOf(ra), rv);
  // Stepped at first, so the comparison below also covers the stored interpolation flag.
  DefAnimRealParam back("g", AnimatedReal(false));
  ASSERT_TRUE(back.Deserialize(ra));
  EXPECT_STREQ(back.getName(), "f");
  EXPECT_TRUE(back.value == ramp);
}

TEST(DefAnimParams, UnknownVersionsAndBadCountsFail) {
  // The first unknown major, an unknown minor of a known major, and zero.
  const uint32_t versions[] = {0x00030000, 0x00020001, 0x00000000};
  for (uint32_t version : versions) {
    SCOPED_TRACE(version);
    std::vector<uint8_t> b;
    putU32(b, version);
    putString(b, "x");
    QuickArchive a1(b.data(), int64_t(b.size()));
    DefAnimTransformParam t("t", AnimatedTransform());
    EXPECT_FALSE(t.Deserialize(a1));
    QuickArchive a2(b.data(), int64_t(b.size()));
    DefAnimRealParam r("r", AnimatedReal());
    EXPECT_FALSE(r.Deserialize(a2));
  }
  std::vector<uint8_t> real2;
  // Version 2.0 exists for the transform parameter; a real one has to refuse it.
  putU32(real2, 0x00020000);
  QuickArchive a3(real2.data(), int64_t(real2.size()));
  DefAnimRealParam r("r", AnimatedReal());
  EXPECT_FALSE(r.Deserialize(a3));

  std::vector<uint8_t> huge;
  putU32(huge, 0x00010000);
  putString(huge, "t");
  // Announces 268435456 keys with no key data behind them.
  putU32(huge, 0x10000000);
  putU32(huge, 8);
  QuickArchive a4(huge.data(), int64_t(huge.size()));
  DefAnimTransformParam t("t", AnimatedTransform());
  EXPECT_FALSE(t.Deserialize(a4));
  std::vector<uint8_t> badSize;
  putU32(badSize, 0x00010000);
  putString(badSize, "t");
  putU32(badSize, 1);
  // A key size other than the 8 that the readable forms carry.
  putU32(badSize, 12);
  QuickArchive a5(badSize.data(), int64_t(badSize.size()));
  EXPECT_FALSE(t.Deserialize(a5));
}
