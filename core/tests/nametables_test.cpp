// The name tables of the scene model's enumerations.
#include "core/nametables.h"

#include <gtest/gtest.h>

using namespace TavLumoCore;

// Pins the lookups that turn an enumeration's number into its display text. Inside a table each
// index has one fixed name, and an index on either side of the table gives an empty string.
TEST(NameTables, TextureKindNames) {
  const wchar_t *expected[] = {L"Bitmap", L"Fresnel", L"UVW",   L"Noise", L"Checker", L"AColor", L"Grid",
                               L"Cloth",  L"Bulge",   L"Invert", L"Blend", L"Ramp",   L"Sky"};
  for (int kind = 0; kind < 13; ++kind) EXPECT_EQ(textureTypeName(kind), expected[kind]) << kind;
  EXPECT_EQ(textureTypeName(12), L"Sky");
  // Thirteen names fill 0 to 12, so 13 is the first index past the end.
  EXPECT_EQ(textureTypeName(13), L"");
  EXPECT_EQ(textureTypeName(-1), L"");
}

TEST(NameTables, OtherTablesInOrderAndCheckedLookups) {
  EXPECT_EQ(environmentMappingName(3), L"mirror_ball");  // the renderer's "mapping_type" value
  EXPECT_EQ(environmentMappingName(0), L"angular");
  EXPECT_EQ(environmentMappingName(4), L"");
  EXPECT_EQ(bitmapFilterName(0), L"No filter");
  EXPECT_EQ(bitmapFilterName(2), L"Summed-area");
  EXPECT_EQ(lightTypeName(5), L"Sun Light");
  // Index 8 is an entry with a text of its own; the empty string starts at 9.
  EXPECT_EQ(lightTypeName(8), L"Invalid Light");
  EXPECT_EQ(lightTypeName(9), L"");
  EXPECT_EQ(lightUnitName(2), L"lm/m/m/sr");
  EXPECT_EQ(lightUnitName(4), L"w/m/m/sr");
  EXPECT_EQ(lightUnitName(-1), L"");
  EXPECT_EQ(lightDecayName(2), L"Inverse Square");
  EXPECT_EQ(lightDecayName(3), L"");
  // Compares the characters, not pointers.
  EXPECT_STREQ(kDefaultSunId, L"{D3BE9766-E4AA-418b-81A9-23414A2BA98D}");
  EXPECT_STREQ(kDefaultSunName, L"Default");
}
