// The editor's command event types and the name pairs they carry.
#include <gtest/gtest.h>

#include <set>

#include "lumome/editorevents.h"

namespace {

// wxWidgets hands out event type numbers from a rising counter, so comparing neighbours in this
// list checks the order in which the types were made. It also checks that no two are equal,
// because a strictly rising row has no duplicates.
TEST(EditorEvents, TwentyNineTypesMadeInOrder) {
  const wxEventType types[] = {
      LumoME::EVT_NEW_LAYERED_MATERIAL,           LumoME::EVT_IMPORT_NEW_MATERIAL,
      LumoME::EVT_PURGE_UNUSED_MATERIALS,         LumoME::EVT_NEW_LINKED_MATERIAL,
      LumoME::EVT_NEW_TWO_SIDED_MATERIAL,         LumoME::EVT_NEW_QEL_TWO_SIDED_MATERIAL,
      LumoME::EVT_NEW_ANGLE_BLEND_MATERIAL,       LumoME::EVT_NEW_TOON_MATERIAL,
      LumoME::EVT_RENAME_MATERIAL,                LumoME::EVT_REMOVE_MATERIAL,
      LumoME::EVT_DUPLICATE_MATERIAL,             LumoME::EVT_IMPORT_INTO_MATERIAL,
      LumoME::EVT_EXPORT_MATERIAL,                LumoME::EVT_MATERIAL_SELECTED,
      LumoME::EVT_LAYERS_CLEARED,                 LumoME::EVT_SELECT_OBJECTS_BY_MATERIAL,
      LumoME::EVT_APPLY_MATERIAL_TO_LAYERS,       LumoME::EVT_APPLY_MATERIAL_TO_OBJECTS,
      LumoME::EVT_SELECT_OBJECTS_BY_FRONT_MATERIAL, LumoME::EVT_SELECT_OBJECTS_BY_BACK_MATERIAL,
      LumoME::EVT_APPLY_FRONT_MATERIAL_TO_OBJECTS, LumoME::EVT_APPLY_BACK_MATERIAL_TO_OBJECTS,
      LumoME::EVT_PACK_MATERIAL,                  LumoME::EVT_MATERIAL_SELECTION_CHANGING,
      LumoME::EVT_LAYER_ADDED,                    LumoME::EVT_RENAME_LAYER,
      LumoME::EVT_LAYER_REMOVED,                  LumoME::EVT_LAYER_SELECTED,
      LumoME::EVT_LAYER_MOVED,
  };
  ASSERT_EQ(sizeof(types) / sizeof(types[0]), 29u);
  for (size_t i = 1; i < 29; ++i) EXPECT_GT(types[i], types[i - 1]) << i;
  // With the lowest value above wxEVT_NULL and the row rising, the other types lie above it too.
  EXPECT_GT(types[0], wxEVT_NULL);
}

TEST(EditorEvents, NamePairs) {
  struct Case {
    const char *text;
    const char *first;
    const char *second;
  };
  // The split is at the first newline, so "a\nb\nc" gives "a" and "b\nc". Text without a newline
  // becomes both names, as "Alone" does.
  const Case cases[] = {
      {"Old\nNew", "Old", "New"}, {"Old\n", "Old", ""},        {"\nNew", "", "New"},
      {"Alone", "Alone", "Alone"}, {"", "", ""},               {"a\nb\nc", "a", "b\nc"},
  };
  for (const Case &c : cases) {
    // Both start non-empty, so a case that expects "" passes if the split overwrites the old value
    // and fails if it leaves it alone.
    wxString first = "x", second = "y";
    LumoME::splitNamePair(wxString::FromUTF8(c.text), first, second);
    EXPECT_EQ(first.utf8_string(), c.first) << c.text;
    EXPECT_EQ(second.utf8_string(), c.second) << c.text;
  }
  EXPECT_EQ(LumoME::joinNamePair("Old", "New"), "Old\nNew");
  // An empty first name must keep its newline: joined as plain "New", the pair would split into
  // "New" and "New".
  wxString first, second;
  LumoME::splitNamePair(LumoME::joinNamePair("", "New"), first, second);
  EXPECT_EQ(first, "");
  EXPECT_EQ(second, "New");
}

}  // namespace
