// The directional, rectangle and spot pages' panels: the controls and ids
// of their dialogs, and edits made in them reaching the lights.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "guitest.h"  // core/gui/testkit
#include "lightpage_support.h"
#include "lightpanel_gui_support.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/lightkindpages.h"
#include "lumoforrhino/plugin.h"
#include "rhino/host.h"

using namespace LumoForRhino;

namespace kindpanels {

// Each test adds selected host lights, opens one page's panel in the frame, drives its controls
// with typed text and posted events, and then reads the outcome from the record on the light or
// from the host's light table. Lights must be added before Open, because the page decides from the
// current selection whether it is shown.
class KindPanels : public LightPageSupport::PanelFrameTest {
 protected:
  // The hot spot matters to the spot test, which needs two lights that differ in it. The returned
  // table index is how tests find the light again after an edit.
  int AddLight(ON::light_style style, double hotSpot = 0.5) {
    ON_Light light;
    light.SetStyle(style);
    light.SetHotSpot(hotSpot);
    return LightPageSupport::AddSelectedLight(light);
  }
  // The page's panel in the frame, shown.
  template <class Page>
  wxWindow* Open(Page& page) {
    // A null answer covers both a page that refuses the selection and a window that could not be
    // made, so callers assert on it before touching any control.
    if (!page.ShowPageForSelection()) return nullptr;
    auto* panel = static_cast<wxWindow*>(page.CreatePageWindow(frame));
    if (!panel) return nullptr;
    // The controls can be filled only once the window holding them exists.
    page.InitControls();
    frame->SetClientSize(panel->GetSize());
    frame->Show();
    return panel;
  }
  template <class Control>
  static Control* Find(wxWindow* panel, int id) {
    // The cast gives null for a missing id and also for a control of another type, so a single
    // null check covers both.
    return dynamic_cast<Control*>(panel->FindWindow(id));
  }
  // The panel's controls of each kind by id, three-state boxes apart.
  struct Ids {
    // Tests fill this by position, so the order of the members must match the order of the brace
    // lists passed to ExpectControls.
    std::vector<int> edits, spins, boxes, boxes3, lists, labels;
  };
  static void ExpectControls(wxWindow* panel, const Ids& ids) {
    for (int id : ids.edits) EXPECT_NE(Find<wxTextCtrl>(panel, id), nullptr) << id;
    for (int id : ids.spins) EXPECT_NE(Find<wxSpinButton>(panel, id), nullptr) << id;
    for (int id : ids.lists) EXPECT_NE(Find<wxChoice>(panel, id), nullptr) << id;
    for (int id : ids.labels) EXPECT_NE(Find<wxStaticText>(panel, id), nullptr) << id;
    // Two-state and three-state boxes share the class wxCheckBox, so the lookup by type cannot
    // tell them apart and Is3State has to be asked. The null test comes first to keep a missing
    // box a plain failure instead of a crash.
    for (int id : ids.boxes) {
      auto* box = Find<wxCheckBox>(panel, id);
      EXPECT_TRUE(box && !box->Is3State()) << id;
    }
    for (int id : ids.boxes3) {
      auto* box = Find<wxCheckBox>(panel, id);
      EXPECT_TRUE(box && box->Is3State()) << id;
    }
  }
  // Sends the edit a loss of focus, which is what makes the page store the text; typing alone only
  // changes the control. The real keyboard focus need not move.
  static void Leave(wxWindow* edit) {
    wxFocusEvent leave(wxEVT_KILL_FOCUS, edit->GetId());
    leave.SetEventObject(edit);
    GuiTest::PostEvent(edit, leave);
  }
};

TEST_F(KindPanels, DirectionalPanel) {
  const int index = AddLight(ON::world_directional_light);
  LumoForRhinoMayaDirectLightPropPage page;
  wxWindow* panel = Open(page);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetId(), 6034);
  ExpectControls(panel, {{6293, 6294, 6295, 6296, 6306, 6308},
                         {6298, 6300, 6301, 6302, 6307, 6309},
                         {6413},
                         {6379},
                         {},
                         {6292, 6297, 6299, 6303, 6304, 6311}});
  wxTextCtrl* radius = Find<wxTextCtrl>(panel, 6306);
  GuiTest::Type(radius, "20000");
  // 20000 is above the field's maximum of 10000, and the text is already cut back while typing,
  // before the field is left.
  EXPECT_EQ(radius->GetValue(), "10000");
  Leave(radius);
  // AddLight attaches no record itself, so finding one here also shows that the page gave the
  // light its record.
  auto* record = LightPageSupport::RecordOn<LumoForRhinoMayaDirectLight>(index);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->shadowRadius, 10000.0f);
}

TEST_F(KindPanels, RectanglePanel) {
  const int index = AddLight(ON::world_rectangular_light);
  LumoForRhinoRectangleLightPropPage page;
  wxWindow* panel = Open(page);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetId(), 6039);
  ExpectControls(panel, {{6353, 6332, 6334, 6336, 6338, 6484},
                         {6354, 6333, 6335, 6337, 6339, 6351},
                         {6410},
                         {6375, 6340, 6341, 6342, 6343, 6344, 6345, 6346, 6355, 6356},
                         {6481},
                         {6325, 6352, 6357, 6347, 6349, 6350, 6483, 6348, 6328}});
  // Choosing a unit stores it.
  wxChoice* units = Find<wxChoice>(panel, 6481);
  // The list starts at 0, so the 3 found in the record later can only come from the choice made
  // below.
  EXPECT_EQ(units->GetSelection(), 0);
  // SetSelection moves the list without sending an event, so the choice event is built and posted
  // by hand.
  units->SetSelection(3);
  wxCommandEvent chosen(wxEVT_CHOICE, 6481);
  chosen.SetEventObject(units);
  chosen.SetInt(3);
  GuiTest::PostEvent(units, chosen);
  auto* record = LightPageSupport::RecordOn<LumoForRhinoRectangleLight>(index);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->units, 3);
  GuiTest::Screenshot(frame, "rectangle_light_page");
}

TEST_F(KindPanels, SpotPanel) {
  const int a = AddLight(ON::world_spot_light, 0.25);
  const int b = AddLight(ON::world_spot_light, 0.5);
  LumoForRhinoSpotLightPropPage page;
  wxWindow* panel = Open(page);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetId(), 6041);
  ExpectControls(panel, {{6353, 6355, 6359, 6364, 6366, 6371, 6487, 6494, 6340, 6342, 6344, 6356},
                         {6352, 6370, 6363, 6358, 6488, 6354, 6369, 6357, 6375, 6376, 6377, 6504},
                         {6420, 6423},
                         {6374, 6571, 6572},
                         {6424, 6485},
                         {6373, 6360, 6362, 6386, 6385, 6372, 6368, 6367, 6486, 6365, 6421, 6422, 6379, 6492, 6351,
                          6493, 6505}});
  // Hardness: kept to 0..1 while typing, written to the host lights.
  wxTextCtrl* hardness = Find<wxTextCtrl>(panel, 6371);
  // The two lights have hot spots 0.25 and 0.5, and a field whose lights disagree shows this word
  // instead of a number.
  EXPECT_EQ(hardness->GetValue(), "Varies");
  GuiTest::Type(hardness, "2");
  EXPECT_EQ(hardness->GetValue(), "1");
  GuiTest::Type(hardness, "0.4");
  Leave(hardness);
  // The lights are read from the table again after the edit, and both must have changed, not just
  // the first.
  for (int index : {a, b}) EXPECT_FLOAT_EQ(Table()[index].Light().HotSpot(), 0.4) << index;
  EXPECT_TRUE(watcher.AreLightsDirty());
}

}  // namespace kindpanels
