/*
 * Checks the parameters that hold lists: their stored bytes, their answers by position, and their
 * ownership. Vector and int lists are written to a QuickArchive, compared with bytes built by
 * hand, and read back into lists that hold other data. Lists of pairs work with a position:
 * enterElement steps into one pair, the getters then answer for its members, and leaveElement
 * steps back out, so the two calls must be balanced. The tracker at the end takes over lists made
 * with new and frees them on clear or destruction.
 */
#include "core/paramlist.h"

#include <gtest/gtest.h>

#include "archivebytes_support.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace TavLumoCore;
using LmUtils::Vector;

namespace {

using namespace archivebytes;

// A plug-in stand-in for the lists of plug-ins.
class Dummy : public PluginBase {};

}  // namespace

// The layout is four words (version, element count, element size, byte count), then the raw
// elements, then the name. For three vectors of 12 bytes the byte count is 3 * 12 = 36; for four
// ints it is 4 * 4 = 16.
TEST(DefSerialListParams, StoreTheirByteLayout) {
  DefSerialVectorListParam verts("vertices");
  verts.addElement(Vector(1, 2, 3));
  verts.addElement(Vector(-1, 0.5f, 0));
  verts.addElement(Vector(0, 0, 7));
  QuickArchive a;
  ASSERT_TRUE(verts.Serialize(a));
  std::vector<uint8_t> want;
  putU32(want, 0x00010000);
  putU32(want, 3);
  putU32(want, 12);
  putU32(want, 36);  // the byte block of three vectors
  for (float f : {1.0f, 2.0f, 3.0f, -1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 7.0f}) putF32(want, f);
  putString(want, "vertices");
  EXPECT_EQ(bytesOf(a), want);

  DefSerialIntListParam faces("faces");
  for (int i : {0, 1, 2, -5}) faces.addElement(i);
  QuickArchive b;
  ASSERT_TRUE(faces.Serialize(b));
  want.clear();
  putU32(want, 0x00010000);
  putU32(want, 4);
  putU32(want, 4);
  putU32(want, 16);
  // The cast keeps the bit pattern of negative values, so -5 is expected as 0xFFFFFFFB.
  for (int i : {0, 1, 2, -5}) putU32(want, uint32_t(i));
  putString(want, "faces");
  EXPECT_EQ(bytesOf(b), want);

  // Read back into lists of other names and contents.
  DefSerialVectorListParam v2("other");
  // The target starts with an element and a name of its own. Reading must replace both, so the
  // count becomes 3 and not 4.
  v2.addElement(Vector(9, 9, 9));
  ASSERT_TRUE(v2.Deserialize(a));
  EXPECT_STREQ(v2.getName(), "vertices");
  ASSERT_EQ(v2.getCount(0), 3);
  EXPECT_EQ(v2.getVector(1, 0), Vector(-1, 0.5f, 0));
  // The first archive has already been read by v2, so the list is stored again for the second
  // reader.
  QuickArchive again;
  ASSERT_TRUE(verts.Serialize(again));
  DefSerialVectorListParam fresh("fresh");
  ASSERT_TRUE(fresh.Deserialize(again));
  EXPECT_EQ(fresh.elements.capacity, 3);  // the table is sized exactly
  DefSerialIntListParam f2("x");
  ASSERT_TRUE(f2.Deserialize(b));
  EXPECT_STREQ(f2.getName(), "faces");
  ASSERT_EQ(f2.getCount(0), 4);
  EXPECT_EQ(f2.getInt(3, 0), -5);
  LmUtils::RefBufferInt view = f2.getIntList(0);
  EXPECT_EQ(view.count, 4);
  EXPECT_EQ(view.data[2], 2);

  // An empty list round-trips too.
  DefSerialIntListParam empty("e");
  QuickArchive c;
  ASSERT_TRUE(empty.Serialize(c));
  DefSerialIntListParam e2("z");
  // The element put in beforehand shows that reading an empty list clears the target.
  e2.addElement(1);
  ASSERT_TRUE(e2.Deserialize(c));
  EXPECT_EQ(e2.getCount(0), 0);
  EXPECT_STREQ(e2.getName(), "e");
}

TEST(DefSerialListParams, RefuseBadStoredForms) {
  struct Case {
    const char *what;
    uint32_t version, count, elementSize, byteCount;
    bool vectors;
  };
  // Each row breaks a header rule. With element size 8 the product 3 * 8 = 24 fits the byte count,
  // but vectors take 12 bytes. The short and long rows disagree with count times size: 3 * 12 is
  // 36, not 24, and 1 * 12 is 12, not 24. A count of 0xFFFFFFFF would turn into -1 as an int.
  const Case cases[] = {
      {"version 2.0", 0x00020000, 1, 12, 12, true},
      {"minor 1", 0x00010001, 1, 12, 12, true},
      {"element size 8", 0x00010000, 3, 8, 24, true},
      {"byte count short", 0x00010000, 3, 12, 24, true},
      {"byte count long", 0x00010000, 1, 12, 24, true},
      {"count past the data", 0x00010000, 0x7FFFFFFFu, 12, 12, true},
      {"count past int", 0x00010000, 0xFFFFFFFFu, 4, 4, false},
      {"int element size 12", 0x00010000, 1, 12, 12, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> b;
    putU32(b, k.version);
    putU32(b, k.count);
    putU32(b, k.elementSize);
    putU32(b, k.byteCount);
    // The body is as long as the byte count says and a name follows, so the archive does not
    // simply end early after the header.
    for (uint32_t i = 0; i < k.byteCount; ++i) b.push_back(0);
    putString(b, "name");
    QuickArchive a(b.data(), int64_t(b.size()));
    if (k.vectors) {
      DefSerialVectorListParam v("v");
      EXPECT_FALSE(v.Deserialize(a));
    } else {
      DefSerialIntListParam i("i");
      EXPECT_FALSE(i.Deserialize(a));
    }
  }
}

TEST(DefMultiMtlParam, WalksIdAndMaterialPairs) {
  Dummy m0, m1, m2;
  DefMultiMtlParam mtls("mtls");
  EXPECT_EQ(mtls.addMaterial(&m0, 0), 1);
  // A null material or a negative id is refused with 0 and adds nothing, which is why the count
  // below is 3 after five calls.
  EXPECT_EQ(mtls.addMaterial(nullptr, 1), 0);
  EXPECT_EQ(mtls.addMaterial(&m1, -1), 0);
  EXPECT_EQ(mtls.addMaterial(&m1, 1), 1);
  EXPECT_EQ(mtls.addMaterial(&m2, 2), 1);
  EXPECT_STREQ(mtls.getName(), "mtls");
  EXPECT_EQ(mtls.getCount(0), 3);
  EXPECT_EQ(mtls.getType(0, 0), LmUtils::kParamTypeList);
  EXPECT_EQ(mtls.getInt(0, 0), -1);  // nothing entered
  EXPECT_EQ(mtls.getPluginValue(1, 0, nullptr), nullptr);

  const int token = mtls.enterElement(1);
  EXPECT_EQ(token, int(0xDEADBEEFu));
  // Inside an element the count is that of the pair, 2, with the id at index 0 and the material at
  // index 1. Outside, it was the number of materials.
  EXPECT_EQ(mtls.getCount(0), 2);
  EXPECT_EQ(mtls.getType(0, 0), LmUtils::kParamTypeInt);
  EXPECT_EQ(mtls.getType(1, 0), LmUtils::kParamTypePlugin);
  EXPECT_EQ(mtls.getInt(0, 0), 1);
  EXPECT_EQ(mtls.getInt(1, 0), -1);
  int out = 33;
  EXPECT_EQ(mtls.getPluginValue(1, 0, &out), &m1);
  // The value passed in by pointer is left as it was; the plug-in comes back only as the return
  // value.
  EXPECT_EQ(out, 33);
  EXPECT_EQ(mtls.getPluginValue(0, 0, nullptr), nullptr);
  // A pair holds no further lists, so this step answers 0 and the count becomes -1. It still
  // counts as a level and needs its own leave before the id can be read again.
  EXPECT_EQ(mtls.enterElement(0), 0);  // deeper
  EXPECT_EQ(mtls.getCount(0), -1);
  mtls.leaveElement(0);
  EXPECT_EQ(mtls.getInt(0, 0), 1);
  mtls.leaveElement(token);
  EXPECT_EQ(mtls.getInt(0, 0), -1);
  EXPECT_EQ(mtls.getCount(0), 3);

  // An element past the list answers nothing.
  const int t2 = mtls.enterElement(7);
  EXPECT_EQ(mtls.getInt(0, 0), -1);
  EXPECT_EQ(mtls.getPluginValue(1, 0, nullptr), nullptr);
  mtls.leaveElement(t2);
  mtls.leaveElement(t2);  // an extra leave changes nothing
  EXPECT_EQ(mtls.getCount(0), 3);
}

TEST(DefStringListParam, HoldsUtf8Texts) {
  DefStringListParam objects("objects", {L"node0", L"caf\u00e9", L""});
  EXPECT_STREQ(objects.getName(), "objects");
  EXPECT_EQ(objects.getType(0, 0), LmUtils::kParamTypeString);
  ASSERT_EQ(objects.getCount(0), 3);
  EXPECT_STREQ(objects.getString(0, 0), "node0");
  // Texts go in wide and come out as UTF-8, so the single letter U+00E9 becomes the two bytes C3
  // A9.
  EXPECT_STREQ(objects.getString(1, 0), "caf\xC3\xA9");
  EXPECT_STREQ(objects.getString(2, 0), "");
  // An index outside the list gives null, which keeps it apart from the empty text stored at index
  // 2.
  EXPECT_EQ(objects.getString(3, 0), nullptr);
  EXPECT_EQ(objects.getString(-1, 0), nullptr);
  EXPECT_EQ(objects.enterElement(0), 0);
  EXPECT_EQ(objects.getCount(0), -1);
  objects.leaveElement(0);
  EXPECT_EQ(objects.getCount(0), 3);
}

TEST(DefPluginPairListParam, WalksNamePluginPairs) {
  Dummy a, b;
  DefPluginPairListParam pairs("lookup_pair_list");
  pairs.addPair("first", &a);
  pairs.addPair("second", &b);
  EXPECT_EQ(pairs.getCount(0), 2);
  EXPECT_EQ(pairs.getType(0, 0), LmUtils::kParamTypeList);
  // Until a pair is entered, the index selects a whole pair, so there is no text to return.
  EXPECT_EQ(pairs.getString(0, 0), nullptr);  // only inside a pair

  struct Step {
    int index;
    const char *text;
    PluginBase *plugin;
  };
  const Step steps[] = {{0, "first", &a}, {1, "second", &b}};
  for (const Step &s : steps) {
    const int token = pairs.enterElement(s.index);
    EXPECT_EQ(token, 1);
    EXPECT_EQ(pairs.getCount(0), 2);
    EXPECT_EQ(pairs.getType(0, 0), LmUtils::kParamTypeString);
    EXPECT_EQ(pairs.getType(1, 0), LmUtils::kParamTypePlugin);
    EXPECT_EQ(pairs.getType(2, 0), LmUtils::kParamTypeNone);
    EXPECT_STREQ(pairs.getString(0, 0), s.text);
    EXPECT_EQ(pairs.getString(1, 0), nullptr);
    EXPECT_EQ(pairs.getPluginValue(1, 0, nullptr), s.plugin);
    EXPECT_EQ(pairs.getPluginValue(0, 0, nullptr), nullptr);
    EXPECT_EQ(pairs.enterElement(0), 0);  // deeper
    EXPECT_EQ(pairs.getCount(0), -1);
    EXPECT_EQ(pairs.getType(0, 0), LmUtils::kParamTypeNone);
    pairs.leaveElement(0);
    pairs.leaveElement(token);
  }
  EXPECT_EQ(pairs.getCount(0), 2);
  // The step is paired with a leave even though the index is past the list.
  pairs.enterElement(5);  // no such pair
  EXPECT_EQ(pairs.getString(0, 0), nullptr);
  EXPECT_EQ(pairs.getPluginValue(1, 0, nullptr), nullptr);
  pairs.leaveElement(1);
}

TEST(LumoPluginParamTracker, OwnsWhatItIsHandedOnce) {
  auto tracker = std::make_unique<LumoPluginParamTracker>();
  // Ownership passes to the tracker with this call, and the returned pointer is the same object,
  // usable until clear.
  auto *ints = tracker->trackIntList(new DefSerialIntListParam("faces"));
  auto *vectors = tracker->trackVectorList(new DefSerialVectorListParam("tverts"));
  ASSERT_NE(ints, nullptr);
  ASSERT_NE(vectors, nullptr);
  EXPECT_EQ(tracker->trackIntList(ints), ints);  // already owned: not added twice
  EXPECT_EQ(tracker->trackIntList(nullptr), nullptr);
  EXPECT_EQ(tracker->size(), 2);
  ints->addElement(4);
  tracker->clear();  // frees both; the sanitizer sees any double free or leak
  EXPECT_EQ(tracker->size(), 0);
  // A cleared tracker can be filled again.
  tracker->trackIntList(new DefSerialIntListParam("again"));
  tracker.reset();  // destruction frees what is left
}
