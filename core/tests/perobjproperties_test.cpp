// Per-object properties: stored layout, flag order, identity of the material.
#include "core/perobjproperties.h"

#include <gtest/gtest.h>

#include "core/materialcomposite.h"
#include "materialtest_support.h"

using namespace TavLumoCore;
using namespace materialtest;

TEST_F(MaterialTest, PerObjectDefaultLayout) {
  PerObjProperties p;
  const Bytes expected = {0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00,
                          0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00,
                          0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(payloadOf(p), expected);
  EXPECT_EQ(expected.size(), 34u);

  // Flags are stored as 2, 3, 4, 1, 5.
  p.flag1 = false;
  Bytes bytes = payloadOf(p);
  EXPECT_EQ(bytes[8], 0);
  EXPECT_EQ(bytes[5] + bytes[6] + bytes[7] + bytes[9], 4);
  p.flag1 = true;
  p.flag5 = false;
  EXPECT_EQ(payloadOf(p)[9], 0);
}

TEST_F(MaterialTest, PerObjectRoundTripAndIdentity) {
  PerObjProperties p;
  auto material = std::make_shared<MaterialQel2Sided>();
  material->name = L"Q";
  p.material = material;
  p.value3 = 0.5f;
  p.number = -7;
  p.flag4 = false;
  const Bytes bytes = payloadOf(p);
  EXPECT_EQ(bytes[4], 1);

  PerObjProperties read;
  QuickArchive ar = archiveOf(bytes);
  ASSERT_TRUE(read.Deserialize(ar));
  EXPECT_EQ(payloadOf(read), bytes);
  EXPECT_FALSE(read.isEqual(p));  // equal contents, another material object
  read.material = material;
  EXPECT_TRUE(read.isEqual(p));
  read.value3 = 0.25f;
  EXPECT_FALSE(read.isEqual(p));

  PerObjProperties copy;
  copy.copy(p);
  EXPECT_TRUE(copy.isEqual(p));
  EXPECT_EQ(copy.material, material);
  copy.copy(copy);
  EXPECT_TRUE(copy.isEqual(p));

  // Another version is refused and leaves the defaults.
  Bytes v2 = bytes;
  v2[2] = 2;
  ar = archiveOf(v2);
  EXPECT_FALSE(read.Deserialize(ar));
  EXPECT_TRUE(read.isEqual(PerObjProperties()));

  // An unknown material kind fails to read; a material that fails to write
  // fails the record, whose fields then stay unwritten.
  Bytes unknown = bytes;
  unknown[5] = 99;
  ar = archiveOf(unknown);
  EXPECT_FALSE(read.Deserialize(ar));
  p.material = std::make_shared<MaterialSingleBRDF>();
  bool ok = true;
  EXPECT_EQ(payloadOf(p, &ok).size(), 9u);  // version, presence, kind id
  EXPECT_FALSE(ok);
}
