// The sphere, IES and sun pages' panels: their dialogs' controls, the
// sphere's "Visible" box, the IES multiplier that moves by its spin button
// only and its file browser, and the sun's "Modify" with and without the
// sun-position dialog.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "guitest.h"  // core/gui/testkit
#include "lightpage_support.h"
#include "lightpanel_gui_support.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/lightpages_kinds2.h"
#include "lumoforrhino/plugin.h"
#include "rhino/host.h"

namespace fs = std::filesystem;
using namespace LumoForRhino;

namespace {

// Runs the pages as real panels in a frame: a test adds selected lights that carry records, Open
// gathers them and builds the panel, Spin and Check send the controls' events, and the outcome is
// read back from the controls, the records and the host's light table.
class RecordLightPanels : public LightPageSupport::PanelFrameTest {
 protected:
  void TearDown() override {
    // The dialog is set globally, not per page, so one left behind would still be in force for the
    // next test.
    SetSunPositionDialog(nullptr);
    PanelFrameTest::TearDown();
  }

  // Sets the host light's on/off state apart from the record's own values, which lets a test tell
  // the two apart. The answer is the light's index in the table.
  template <class Record>
  int Add(ON::light_style style, Record* record, bool on = true) {
    ON_Light light;
    light.SetStyle(style);
    light.Enable(on);
    return LightPageSupport::AddSelectedLight(light, record);
  }
  template <class Record>
  Record* Rec(int index) {
    return LightPageSupport::RecordOn<Record>(index);
  }
  // The page's panel in the frame, shown.
  template <class Page>
  wxWindow* Open(Page& page) {
    // The order matters: the question gathers the selected lights, the filling reads them, and the
    // panel is created last. The tests don't fill again, so the controls must hold the values when
    // Open returns.
    EXPECT_TRUE(page.ShowPageForSelection());
    page.InitControls();
    auto* panel = static_cast<wxWindow*>(page.CreatePageWindow(frame));
    EXPECT_NE(panel, nullptr);
    // The expectation above records a failure but goes on, so this return keeps the lines below
    // off a null panel.
    if (!panel) return nullptr;
    EXPECT_EQ(panel->GetId(), static_cast<int>(Page::kDialog));
    frame->SetClientSize(panel->GetSize());
    frame->Show();
    return panel;
  }
  template <class Control>
  Control* Find(wxWindow* panel, int id) {
    // A missing control and one of another class both end as null, so this single check covers
    // presence and type. It doesn't stop the test, hence the ASSERT_NE in callers that use the
    // pointer.
    auto* control = dynamic_cast<Control*>(panel->FindWindow(id));
    EXPECT_NE(control, nullptr) << id;
    return control;
  }
  void Spin(wxWindow* panel, int id, bool up) {
    // The event goes straight to the button's handlers, so no mouse position or native press is
    // involved.
    wxSpinEvent event(up ? wxEVT_SPIN_UP : wxEVT_SPIN_DOWN, id);
    event.SetEventObject(panel->FindWindow(id));
    GuiTest::PostEvent(panel->FindWindow(id), event);
  }
  void Check(wxCheckBox* box, bool on) {
    // SetValue sends no event in wxWidgets, so the click has to be posted as well, after the box
    // has its new state.
    box->SetValue(on);
    GuiTest::PostCommand(box, wxEVT_CHECKBOX, on ? 1 : 0);
  }
};

TEST_F(RecordLightPanels, SpherePanelsVisibleBoxStoresInvisible) {
  // Both intensities are 0.5, so the field starts with a number to spin from and not with
  // "Varies". The lights differ in being on and off, which shows if the box below switches them.
  auto* first = new LumoForRhinoSphereLight();
  first->intensity = 0.5f;
  const int a = Add(ON::world_point_light, first, true);
  auto* second = new LumoForRhinoSphereLight();
  second->intensity = 0.5f;
  const int b = Add(ON::world_point_light, second, false);
  LumoForRhinoSphereLightPropPage page;
  wxWindow* panel = Open(page);
  ASSERT_NE(panel, nullptr);

  for (int id : {6368, 6369, 6548, 6551, 6554, 6560}) Find<wxTextCtrl>(panel, id);
  for (int id : {6538, 6545, 6549, 6552, 6555, 6561}) Find<wxSpinButton>(panel, id);
  for (int id : {6535, 6539, 6540, 6542, 6546, 6547, 6550, 6553, 6559, 6563}) Find<wxStaticText>(panel, id);
  // Three states are needed so that a box can show lights whose settings differ.
  for (int id : {6573, 6574, 6575}) EXPECT_TRUE(Find<wxCheckBox>(panel, id)->Is3State()) << id;
  wxChoice* units = Find<wxChoice>(panel, 6541);
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(units->GetCount(), 5u);
  EXPECT_EQ(units->GetSelection(), 0);

  wxCheckBox* visible = Find<wxCheckBox>(panel, 6536);
  ASSERT_NE(visible, nullptr);
  EXPECT_EQ(visible->GetLabel(), "Visible");
  EXPECT_FALSE(visible->GetValue());
  Check(visible, true);
  EXPECT_TRUE(Rec<LumoForRhinoSphereLight>(a)->invisible);
  EXPECT_TRUE(Rec<LumoForRhinoSphereLight>(b)->invisible);
  // The host lights keep their on/off states.
  EXPECT_TRUE(Table()[a].Light().IsEnabled());
  EXPECT_FALSE(Table()[b].Light().IsEnabled());
  Check(visible, false);
  EXPECT_FALSE(Rec<LumoForRhinoSphereLight>(b)->invisible);

  wxTextCtrl* intensity = Find<wxTextCtrl>(panel, 6368);
  // One press moves 0.5 to 0.6 and stores it at once, with no need to leave the field.
  Spin(panel, 6538, true);
  EXPECT_EQ(intensity->GetValue(), "0.6");
  EXPECT_FLOAT_EQ(Rec<LumoForRhinoSphereLight>(b)->intensity, 0.6f);
  GuiTest::Screenshot(frame, "sphere_light_page");
}

TEST_F(RecordLightPanels, IESPanelsMultiplierSpinsAndBrowseChoosesAFile) {
  // The process id keeps test runs at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("lightkindpages2_gui_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path lamp = dir / "downlight.ies";
  // The unnamed stream is destroyed at the end of this statement, so the file is written and
  // closed before the dialog looks for it. It must exist, as the dialog asks for existing files.
  std::ofstream(lamp) << "IESNA:LM-63-2002\n";

  auto* first = new LumoForRhinoIESLight();
  first->ies_file = L"a.ies";
  const int a = Add(ON::world_spot_light, first);
  auto* second = new LumoForRhinoIESLight();
  second->ies_file = L"b.ies";
  const int b = Add(ON::world_spot_light, second);
  LumoForRhinoIESLightPropPage page;
  wxWindow* panel = Open(page);
  ASSERT_NE(panel, nullptr);

  // The multiplier and its label are greyed out; its spin button works.
  wxTextCtrl* multiplier = Find<wxTextCtrl>(panel, 6577);
  ASSERT_NE(multiplier, nullptr);
  EXPECT_FALSE(multiplier->IsEnabled());
  // The label is found by its text. It stays false if there is no such label, so a missing label
  // fails the expectation too.
  bool labelDisabled = false;
  for (wxWindow* child : panel->GetChildren())
    if (auto* label = dynamic_cast<wxStaticText*>(child); label && label->GetLabel() == "Multiplier")
      labelDisabled = !label->IsEnabled();
  EXPECT_TRUE(labelDisabled);
  EXPECT_EQ(multiplier->GetValue(), "1");
  Spin(panel, 6578, true);
  EXPECT_EQ(multiplier->GetValue(), "2");
  EXPECT_EQ(Rec<LumoForRhinoIESLight>(a)->power, 2.0f);
  EXPECT_EQ(Rec<LumoForRhinoIESLight>(b)->power, 2.0f);

  wxTextCtrl* file = Find<wxTextCtrl>(panel, 6512);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetValue(), "Varies");
  wxString wildcard, title;
  long style = 0;
  // This must come before the click that opens the dialog. The locals are captured by reference
  // and checked after the dialog has closed.
  GuiTest::ExpectDialog(
      wxID_OK,
      [&](wxDialog& dialog) {
        auto* files = dynamic_cast<wxFileDialog*>(&dialog);
        // An ASSERT in here leaves the lambda and not the test, so the checks after the click
        // still run.
        ASSERT_NE(files, nullptr) << "not a file dialog";
        wildcard = files->GetWildcard();
        title = files->GetMessage();
        style = files->GetWindowStyle();
        files->SetPath(lamp.string());
        // The native chooser may take up the path later than SetPath returns, so events are pumped
        // until it reports one.
        GuiTest::PumpUntil([files] { return !files->GetPath().empty(); }, 2000);
      });
  GuiTest::Click(Find<wxButton>(panel, 6514));
  // Zero shows that the dialog did appear. Otherwise the title and wildcard below would just be
  // empty.
  EXPECT_EQ(GuiTest::PendingDialogs(), 0);
  EXPECT_EQ(title, "Choose an IES file");
  EXPECT_EQ(wildcard, "IES files (*.ies)|*.ies|All Files (*.*)|*.*");
  // The mask lets the platform or the page set other style bits.
  EXPECT_EQ(style & (wxFD_OPEN | wxFD_FILE_MUST_EXIST), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  EXPECT_EQ(file->GetValue(), lamp.string());
  EXPECT_EQ(Rec<LumoForRhinoIESLight>(a)->ies_file, lamp.wstring());
  EXPECT_EQ(Rec<LumoForRhinoIESLight>(b)->ies_file, lamp.wstring());
  EXPECT_TRUE(watcher.AreLightsDirty());
  GuiTest::Screenshot(frame, "ies_light_page");
  fs::remove_all(dir);
}

// Plays the sun-position dialog: it turns the light straight down and answers true, as if
// confirmed.
bool SunFromAbove(ON_Light& light, HWND) {
  light.SetDirection(ON_3dVector(0, 0, -1));
  return true;
}

TEST_F(RecordLightPanels, SunPanelsModifyWorksOnlyWithTheSunDialog) {
  // Two different directions, neither of them the one SunFromAbove sets, show which sun was
  // turned.
  ON_3dVector before[2] = {{1, 0, 0}, {0, 1, 0}};
  int index[2];
  for (int i = 0; i < 2; ++i) {
    index[i] = Add(ON::world_directional_light, new LumoForRhinoSunLight());
    // Light() is copied, changed and handed back, so the change reaches the table through
    // ModifyLight.
    ON_Light light = Table()[index[i]].Light();
    light.SetDirection(before[i]);
    ASSERT_TRUE(Table().ModifyLight(light, index[i]));
  }
  LumoForRhinoSunLightPropPage page;
  wxWindow* panel = Open(page);
  ASSERT_NE(panel, nullptr);

  wxTextCtrl* turbidity = Find<wxTextCtrl>(panel, 6432);
  ASSERT_NE(turbidity, nullptr);
  // Turbidity ends at 20, and the field is corrected while typing, before it is left.
  GuiTest::Type(turbidity, "25");
  EXPECT_EQ(turbidity->GetValue(), "20");

  // Without the sun-position dialog: no window, no change (a dialog that
  // no test expects fails the test).
  wxButton* modify = Find<wxButton>(panel, 6471);
  ASSERT_NE(modify, nullptr);
  EXPECT_EQ(modify->GetLabel(), "Modify");
  const size_t windows = wxTopLevelWindows.GetCount();
  GuiTest::Click(modify);
  EXPECT_EQ(wxTopLevelWindows.GetCount(), windows);
  EXPECT_EQ(Table()[index[0]].Light().Direction(), before[0]);

  // The panel stays open here, so the button must look up the dialog when clicked and not when the
  // panel was made.
  SetSunPositionDialog(&SunFromAbove);
  GuiTest::Click(modify);
  EXPECT_EQ(Table()[index[0]].Light().Direction(), ON_3dVector(0, 0, -1));
  EXPECT_EQ(Table()[index[1]].Light().Direction(), before[1]);
  GuiTest::Screenshot(frame, "sun_light_page");
}

}  // namespace
