// Render element names and ids.
#include "core/renderelements.h"

#include <gtest/gtest.h>

using namespace TavLumoCore;

// An element's ID is 100 plus its index in the name table. Names match without regard to case but
// otherwise exactly: "Z Depth" without the hyphen and "Diffuse " with a trailing space give -1.
TEST(RenderElements, NamesIdsAndIndices) {
  const auto &names = renderElementNames();
  ASSERT_EQ(names.size(), 33u);
  EXPECT_EQ(names[0], L"Atmosphere");
  EXPECT_EQ(names[17], L"Z-Depth");
  EXPECT_EQ(names[32], L"Sample Rate");

  struct Case {
    const wchar_t *name;
    int id;
  } cases[] = {{L"z-depth", 117}, {L"Z Depth", -1}, {L"ATMOSPHERE", 100}, {L"sample rate", 132}, {L"Color", 126},
               {L"Alpha", 125},   {L"", -1},        {L"Diffuse ", -1}};
  for (const auto &c : cases) EXPECT_EQ(renderElementIdFromName(c.name), c.id) << c.name;
  for (int i = 0; i < kRenderElementCount; ++i) {
    EXPECT_EQ(renderElementIdFromName(names[i]), 100 + i);
    EXPECT_EQ(renderElementIndexFromId(100 + i), i);
  }
  EXPECT_EQ(renderElementIndexFromId(132), 32);
  // The index is a plain subtraction, 99 - 100 = -1, so a caller has to check the ID's range
  // itself.
  EXPECT_EQ(renderElementIndexFromId(99), -1);  // no range check
  EXPECT_TRUE(isInvalidRenderElementId(-1));
  EXPECT_FALSE(isInvalidRenderElementId(99));
  EXPECT_FALSE(isInvalidRenderElementId(117));
}

TEST(RenderElements, TranslatedNamesStillMatchInEnglish) {
  // The name table is shared by the whole program. A translation comes in beside the English name,
  // which goes on matching, and an empty translation leaves the English one in place.
  initRenderElementNames([](const wchar_t *english) {
    const std::wstring text = english;
    return text == L"Z-Depth" ? std::wstring(L"Profondeur Z") : text == L"Shadow" ? std::wstring() : text;
  });
  EXPECT_EQ(renderElementNames()[17], L"Profondeur Z");
  EXPECT_EQ(renderElementNames()[5], L"Shadow");  // no translation: English
  EXPECT_EQ(renderElementIdFromName(L"profondeur z"), 117);
  EXPECT_EQ(renderElementIdFromName(L"Z-DEPTH"), 117);
  // Puts the English names back, so that tests run later do not see the translation.
  initRenderElementNames(nullptr);
  EXPECT_EQ(renderElementNames()[17], L"Z-Depth");
}
