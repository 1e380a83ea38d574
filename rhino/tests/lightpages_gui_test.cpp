// The light pages' panels: the controls and ids of the omni dialog, edits
// typed into them reaching the lights, the swatches painted solid or
// hatched, the several-kinds panel, and the windowed host's properties
// window holding the page of a selected light.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "coregui/capture.h"
#include "coregui/dialogs.h"
#include "guitest.h"  // core/gui/testkit
#include "hostrun.h"
#include "lightpage_support.h"
#include "lightpanel_gui_support.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/lightpages.h"
#include "lumoforrhino/lightpanel.h"
#include "lumoforrhino/plugin.h"
#include "rhino/host.h"

namespace fs = std::filesystem;
using namespace LumoForRhino;

namespace {

// Answers each request with pure red, whatever colour the page starts from, and notes the parent
// window so that the test can tell over what the dialog would have opened.
class ColorAnswer final : public TavLumoCore::BaseColorDialog {
 public:
  bool PickColor(wxWindow* parent, LmUtils::Color& out, const LmUtils::Color&) override {
    parentSeen = parent;
    out = LmUtils::Color(1.0f, 0.0f, 0.0f);
    return true;
  }
  wxWindow* parentSeen = nullptr;
};

class LightPanels : public LightPageSupport::PanelFrameTest {
 protected:
  // The base fixture is set up first. The test keeps its own share of the dialog, so it can read
  // the noted parent after the page has used it.
  void SetUp() override {
    PanelFrameTest::SetUp();
    colors = std::make_shared<ColorAnswer>();
    TavLumoCore::setColorDialog(colors);
  }
  // Clears the dialog set in SetUp, so that a later test does not get this one's red answer.
  void TearDown() override {
    PanelFrameTest::TearDown();
    TavLumoCore::setColorDialog(nullptr);
  }

  // Adds a selected point light carrying an omni record. The record must come from the heap
  // because the light it is attached to takes ownership. Read it back through Omni with the
  // returned index rather than through the pointer made here.
  int AddOmni(const LmUtils::Color& color, const LmUtils::Color& shadow, int32_t photons) {
    ON_Light light;
    light.SetStyle(ON::world_point_light);
    auto* record = new LumoForRhinoOmniLight();
    record->color = color;
    record->shadowColor = shadow;
    record->photonSubdivs = photons;
    return LightPageSupport::AddSelectedLight(light, record);
  }
  LumoForRhinoOmniLight* Omni(int index) { return LightPageSupport::RecordOn<LumoForRhinoOmniLight>(index); }
  // Null both when the id is missing and when the control is of another class, so a non-null
  // answer checks presence and kind at once.
  template <class Control>
  Control* Find(wxWindow* panel, int id) {
    return dynamic_cast<Control*>(panel->FindWindow(id));
  }
  // Waits until the swatch is painted: `solid` one colour, else hatch grey
  // over white.
  bool Painted(wxWindow* swatch, bool solid, const wxColour& colour = *wxWHITE) {
    // Painting happens while events are pumped, so the capture is repeated until the swatch looks
    // right or the wait runs out.
    return GuiTest::PumpUntil([&] {
      const wxImage image = wxCaptureWindow(swatch);
      // A capture that failed counts as not painted yet and is tried again.
      if (!image.IsOk()) return false;
      std::set<unsigned long> seen;
      const int w = image.GetWidth(), h = image.GetHeight();
      // The inner area, clear of the frame.
      for (int y = h / 4; y < h * 3 / 4; ++y)
        for (int x = w / 4; x < w * 3 / 4; ++x)
          seen.insert((static_cast<unsigned long>(image.GetRed(x, y)) << 16) |
                      (static_cast<unsigned long>(image.GetGreen(x, y)) << 8) | image.GetBlue(x, y));
      // Colours are packed as red, green, blue from the high byte down, so blue (0, 0, 255)
      // becomes 0x0000FF. One stray pixel in the inner area makes a solid swatch fail.
      if (solid)
        return seen.size() == 1 && *seen.begin() == ((static_cast<unsigned long>(colour.Red()) << 16) |
                                                     (static_cast<unsigned long>(colour.Green()) << 8) | colour.Blue());
      // For a hatch it is enough that grey and white both occur; further colours do not matter.
      return seen.count(0x808080) == 1 && seen.count(0xFFFFFF) == 1;
    }, 5000);
  }

  std::shared_ptr<ColorAnswer> colors;
};

TEST_F(LightPanels, OmniPanelHasTheDialogsControlsAndEditsTheLights) {
  // The two lights share their colour but differ in shadow colour and photon count. That gives one
  // solid swatch, one hatched swatch and a "Varies" field on the same panel.
  const int a = AddOmni({0, 0, 1}, {0, 0, 0}, 8);
  const int b = AddOmni({0, 0, 1}, {1, 1, 1}, 16);
  LumoForRhinoOmniLightPropPage page;
  ASSERT_TRUE(page.ShowPageForSelection());
  // The controls are initialised before the panel exists, so the values checked below also show
  // that a panel created afterwards comes up filled.
  page.InitControls();
  auto* panel = static_cast<wxWindow*>(page.CreatePageWindow(frame));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetId(), 6037);
  frame->SetClientSize(panel->GetSize());
  frame->Show();

  for (int id : {6310, 6312, 6314, 6316, 6318, 6321, 6479}) EXPECT_NE(Find<wxTextCtrl>(panel, id), nullptr) << id;
  for (int id : {6311, 6313, 6315, 6317, 6319, 6324, 6326}) EXPECT_NE(Find<wxSpinButton>(panel, id), nullptr) << id;
  for (int id : {6377, 6416, 6567, 6568}) EXPECT_NE(Find<wxCheckBox>(panel, id), nullptr) << id;
  for (int id : {6306, 6307, 6309, 6320, 6322, 6323, 6400, 6402, 6417, 6418, 6480})
    EXPECT_NE(Find<wxStaticText>(panel, id), nullptr) << id;
  // The first box can show lights that disagree through its third state; the second has just on
  // and off.
  EXPECT_TRUE(Find<wxCheckBox>(panel, 6567)->Is3State());
  EXPECT_FALSE(Find<wxCheckBox>(panel, 6416)->Is3State());
  wxChoice* units = Find<wxChoice>(panel, 6428);
  wxChoice* decay = Find<wxChoice>(panel, 6429);
  ASSERT_TRUE(units && decay);
  auto items = [](wxChoice* list) {
    std::vector<std::string> all;
    for (const wxString& item : list->GetStrings()) all.push_back(item.utf8_string());
    return all;
  };
  EXPECT_EQ(items(units), (std::vector<std::string>{"Scalar", "Lumens", "lm/m/m/sr", "Watts", "w/m/m/sr"}));
  EXPECT_EQ(items(decay), (std::vector<std::string>{"Linear", "Inverse", "Inverse Square"}));
  EXPECT_EQ(units->GetSelection(), 0);

  // Typed text is clamped at once and stored on leaving the field.
  wxTextCtrl* photons = Find<wxTextCtrl>(panel, 6316);
  // The records hold 8 and 16, so there is no shared number to show.
  EXPECT_EQ(photons->GetValue(), "Varies");
  wxTextCtrl* multiplier = Find<wxTextCtrl>(panel, 6310);
  GuiTest::Type(multiplier, "5e18");
  EXPECT_EQ(multiplier->GetValue(), "1e+18");
  GuiTest::Type(photons, "20");
  // The kill-focus event is posted by hand, so storing the typed 20 does not depend on the window
  // system really moving the focus.
  wxFocusEvent leave(wxEVT_KILL_FOCUS, photons->GetId());
  leave.SetEventObject(photons);
  GuiTest::PostEvent(photons, leave);
  EXPECT_EQ(Omni(a)->photonSubdivs, 20);
  EXPECT_EQ(Omni(b)->photonSubdivs, 20);
  EXPECT_TRUE(watcher.AreLightsDirty());

  // One press down takes the photon field from 20 to 0: the step is 50, and the result of -30 is
  // raised to the floor. The new value is stored without leaving the field.
  wxSpinEvent down(wxEVT_SPIN_DOWN, 6317);
  down.SetEventObject(panel->FindWindow(6317));
  GuiTest::PostEvent(panel->FindWindow(6317), down);
  EXPECT_EQ(photons->GetValue(), "0");
  EXPECT_EQ(Omni(b)->photonSubdivs, 0);

  // A shared colour is painted solid, differing ones hatched.
  wxWindow* color = panel->FindWindow(6308);
  wxWindow* shadow = panel->FindWindow(6325);
  ASSERT_TRUE(color && shadow);
  // The shared {0, 0, 1} is blue at full strength. The shadow colours, black and white, differ and
  // so give the hatch.
  EXPECT_TRUE(Painted(color, true, wxColour(0, 0, 255)));
  EXPECT_TRUE(Painted(shadow, false));
  GuiTest::Screenshot(frame, "omni_light_page");

  // A click on a swatch picks a colour over the panel for every light.
  wxMouseEvent click(wxEVT_LEFT_UP);
  click.SetEventObject(shadow);
  GuiTest::PostEvent(shadow, click);
  EXPECT_EQ(colors->parentSeen, panel);
  EXPECT_EQ(Omni(a)->shadowColor, LmUtils::Color(1, 0, 0));
  // A swatch turns solid once the lights agree, so this also covers the second light, whose record
  // is not read here.
  EXPECT_TRUE(Painted(shadow, true, wxColour(255, 0, 0)));

  // The panel goes with its parent; the page no longer refers to it.
  panel->Destroy();
  GuiTest::Pump();
  EXPECT_EQ(page.Model().View(), nullptr);
}

TEST_F(LightPanels, SeveralKindsPanelSaysSo) {
  // The panel is created without gathering a selection first; its message does not depend on
  // lights.
  LumoForRhinoCommonLightPropPage page;
  auto* panel = static_cast<wxWindow*>(page.CreatePageWindow(frame));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetId(), 6056);
  bool found = false;
  for (wxWindow* child : panel->GetChildren())
    if (auto* text = dynamic_cast<wxStaticText*>(child)) found = found || text->GetLabel() == "Multiple Light Types Selected";
  EXPECT_TRUE(found);
}

// The windowed host with the plug-in: "Properties" shows the page of the
// selection in its properties window: the omni page for a point light, the
// several-kinds page once a spot light is selected too.
TEST_F(LightPanels, HostPropertiesWindowShowsThePages) {
  // The process id keeps parallel runs apart, and the directory is emptied first in case an
  // earlier process had the same id.
  const fs::path dir = fs::temp_directory_path() / ("lightpages_gui_test_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string document = (dir / "lights.json").string();
  {
    // The stream lives in its own block so that the file is flushed and closed before the host
    // opens it.
    std::ofstream out(document);
    out << R"({"format": "rhinohost-document", "version": 1, "objects": [
      {"type": "light", "name": "Lamp", "style": "point", "on": true, "location": [0, 0, 5],
       "intensity": 1, "diffuse": [255, 255, 255]},
      {"type": "light", "name": "Key", "style": "spot", "on": true, "location": [4, -6, 7],
       "direction": [-4, 6, -7], "spot_angle": 35, "hotspot": 0.8, "intensity": 1, "diffuse": [255, 255, 255]}]})";
  }
  const std::string shot = (dir / "properties.png").string();
  // The commands run in order: the picture is saved while Lamp alone is selected, so it shows the
  // omni page, and SelAll then adds the spot light before Properties is asked for again.
  const std::vector<std::string> args = {"--gui", "-p", LUMOFORRHINO_FIXTURE, document,
                                         "-c", "SelName Lamp", "-c", "Properties", "-c", "ListWindows",
                                         "-c", "SaveWindowImage Properties " + shot, "-c", "SelAll",
                                         "-c", "Properties"};
  // The host is stopped after 120 seconds, and killed 5 seconds later if it still runs, so a hang
  // ends as a failed status.
  const hostrun::Outcome r = hostrun::Run(RHINOHOST_PROGRAM, args, dir, "timeout -k 5 120");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string omni = "properties page \"Light\" (dialog 6037) shown";
  const std::string several = "properties page \"Light\" (dialog 6056) shown";
  const size_t first = r.err.find(omni);
  EXPECT_NE(first, std::string::npos) << r.err;
  // The search starts at the omni message, so the several-kinds page has to be reported after it.
  EXPECT_NE(r.err.find(several, first), std::string::npos) << r.err;
  // Starting one character further on skips the first omni message; a second one would mean the
  // page was shown again for the mixed selection.
  EXPECT_EQ(r.err.find(omni, first + 1), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("window \"Properties\" shown parent \"rhinohost\""), std::string::npos) << r.out;
  // Silences the library's own message if the picture cannot be loaded; the expectation below
  // reports that case.
  wxLogNull quiet;
  wxImage image;
  EXPECT_TRUE(image.LoadFile(shot, wxBITMAP_TYPE_PNG) && !wxIsImageBlank(image));
  fs::remove_all(dir);
}

}  // namespace
