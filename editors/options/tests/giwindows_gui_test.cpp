// The Indirect Illumination, DMC GI and Light Cache option windows inside
// the options frame: their bound fields, the engine panels, the enabling
// rules, and saving and resetting the light cache through a recording
// global light manager.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/plugman.h"
#include "coregui/foldpanel.h"
#include "coregui/spinctrl.h"
#include "guitest.h"
#include "lumo/globallight.h"
#include "options/gimapfile.h"
#include "options/gisettingswindow.h"
#include "options/lightcachewindow.h"
#include "options/optionseditor.h"
#include "options/qmcgiwindow.h"

namespace {

namespace fs = std::filesystem;
using TavLumoCore::AllOptions;

constexpr int kGI = 10;
constexpr int kDMC = GISettingsWindow::PANEL_DMC_GI;
constexpr int kIrradiance = GISettingsWindow::PANEL_IRRADIANCE_MAP;
constexpr int kLightCache = GISettingsWindow::PANEL_LIGHT_CACHE;
constexpr int kPhoton = GISettingsWindow::PANEL_PHOTON_MAP;

// A manager that records the calls of the windows.
class RecordingManager : public LmUtils::DefaultGlobalLightManager {
 public:
  int saveLightCache(const char* path) override {
    saved.push_back(path);
    return saveResult;
  }
  int resetLightCache() override {
    ++resets;
    return 1;
  }
  std::vector<std::string> saved;
  int saveResult = 0;
  int resets = 0;
};

// A frame whose host reports a render when asked to.
class HostFrame : public OptionsEditor {
 public:
  bool IsRenderRunning() override { return rendering; }
  bool rendering = false;
};

// Answers the next file dialog with `path`, or cancels it when empty; the
// dialog's folder and style go to `seen`.
struct DialogSeen {
  wxString folder;
  long style = 0;
  wxString title;
};
void answerFileDialog(const wxString& path, DialogSeen* seen = nullptr) {
  GuiTest::ExpectDialog(path.empty() ? wxID_CANCEL : wxID_OK, [path, seen](wxDialog& dialog) {
    auto* files = dynamic_cast<wxFileDialog*>(&dialog);
    ASSERT_NE(files, nullptr) << "not a file dialog";
    if (seen) *seen = {files->GetDirectory(), files->GetWindowStyle(), files->GetMessage()};
    if (path.empty()) return;
    files->SetPath(path);
    GuiTest::PumpUntil([files] { return !files->GetPath().empty(); }, 2000);
  });
}

// The next message box; its text goes to `text`.
void answerMessage(wxString* text) {
  GuiTest::ExpectDialog(wxID_OK, [text](wxDialog& dialog) {
    auto* box = dynamic_cast<wxMessageDialog*>(&dialog);
    ASSERT_NE(box, nullptr) << "not a message box";
    *text = box->GetMessage();
  });
}

class GIWindows : public GuiTest::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/giwindows_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    TavLumoCore::setOptionsMessageHandler([this](const std::wstring& text) { messages.push_back(text); });
    TavLumoCore::globalLightManager = &manager;
    frame = new HostFrame();
    ASSERT_TRUE(frame->Create(&options, nullptr, wxID_ANY, "Render Options", wxDefaultPosition, wxSize(400, 700)));
    gi = dynamic_cast<GISettingsWindow*>(frame->GetFoldPanelWindow(kGI));
    dmc = dynamic_cast<QMCGIWindow*>(frame->GetFoldPanelWindow(kDMC));
    lc = dynamic_cast<LightCacheWindow*>(frame->GetFoldPanelWindow(kLightCache));
    ASSERT_TRUE(gi && dmc && lc);
  }
  void TearDown() override {
    GuiTest::Test::TearDown();
    TavLumoCore::globalLightManager = nullptr;
    TavLumoCore::setOptionsMessageHandler(nullptr);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  void SetEngines(int on, int primary, int secondary) {
    options.params.gi.on = on;
    options.params.gi.primary_engine = primary;
    options.params.gi.secondary_engine = secondary;
    frame->TransferDataToWindow();
  }
  std::set<int> VisibleEnginePanels() {
    std::set<int> shown;
    for (int index : {kDMC, kIrradiance, kLightCache, kPhoton}) {
      wxSizedFoldPanel* panel = frame->GetFoldPanelBar()->GetFoldPanel(index);
      if (panel->IsExpanded() && panel->IsCaptionShown()) shown.insert(index);
    }
    return shown;
  }
  void Select(wxWindow* window, int id, int index) {
    auto* combo = dynamic_cast<wxComboBox*>(window->FindWindow(id));
    ASSERT_NE(combo, nullptr);
    combo->SetSelection(index);
    GuiTest::PostCommand(combo, wxEVT_COMBOBOX, index);
  }
  void Check(wxWindow* window, int id, bool value) {
    auto* box = dynamic_cast<wxCheckBox*>(window->FindWindow(id));
    ASSERT_NE(box, nullptr);
    box->SetValue(value);
    GuiTest::PostCommand(box, wxEVT_CHECKBOX, value ? 1 : 0);
  }
  void Radio(int id) {
    auto* button = dynamic_cast<wxRadioButton*>(lc->FindWindow(id));
    ASSERT_NE(button, nullptr);
    button->SetValue(true);
    GuiTest::PostCommand(button, wxEVT_RADIOBUTTON, 1);
  }
  bool Enabled(wxWindow* window, int id) {
    wxWindow* control = window->FindWindow(id);
    EXPECT_NE(control, nullptr) << id;
    return control && control->IsEnabled();
  }
  bool Shown(wxWindow* window, int id) {
    wxWindow* control = window->FindWindow(id);
    EXPECT_NE(control, nullptr) << id;
    return control && control->IsShown();
  }

  fs::path dir;
  AllOptions options;
  RecordingManager manager;
  std::vector<std::wstring> messages;
  HostFrame* frame = nullptr;
  GISettingsWindow* gi = nullptr;
  QMCGIWindow* dmc = nullptr;
  LightCacheWindow* lc = nullptr;
};

// What a control shows: a check box "0"/"1", a combo box its selection, a
// spin its text.
wxString shownValue(wxWindow* control) {
  if (auto* box = dynamic_cast<wxCheckBox*>(control)) return box->GetValue() ? "1" : "0";
  if (auto* combo = dynamic_cast<wxComboBox*>(control)) return wxString::Format("%d", combo->GetSelection());
  if (auto* spin = dynamic_cast<wxSpinTextBase*>(control)) return spin->GetTextCtrl()->GetValue();
  return "?";
}

TEST_F(GIWindows, EveryControlShowsAndWritesItsField) {
  auto& p = options.params;
  int32_t* ints[] = {&p.gi.on,
                     &p.gi.reflect_caustics,
                     &p.gi.refract_caustics,
                     &p.saveMapsPerFrame,
                     &p.gi.primary_engine,
                     &p.gi.secondary_engine,
                     &p.dmcgi.subdivs,
                     &p.dmcgi.depth,
                     &p.lightCache.subdivs,
                     &p.lightCache.world_scale,
                     &p.lightCache.num_passes,
                     &p.lightCache.store_direct_light,
                     &p.lightCache.show_calc_phase,
                     &p.lightCache.adaptive_sampling,
                     &p.lightCache.prefilter,
                     &p.lightCache.prefilter_samples,
                     &p.lightCache.use_for_glossy_rays,
                     &p.lightCache.filter_type,
                     &p.lightCache.filter_samples,
                     &p.lightCache.dont_delete,
                     &p.lightCache.auto_save};
  const struct {
    int panel, id, field, value;
  } intCases[] = {
      {kGI, GISettingsWindow::ID_ON, 0, 1},
      {kGI, GISettingsWindow::ID_REFLECT_CAUSTICS, 1, 1},
      {kGI, GISettingsWindow::ID_REFRACT_CAUSTICS, 2, 0},
      {kGI, GISettingsWindow::ID_SAVE_MAPS_PER_FRAME, 3, 1},
      {kGI, GISettingsWindow::ID_PRIMARY_ENGINE, 4, 3},
      {kGI, GISettingsWindow::ID_SECONDARY_ENGINE, 5, 2},
      {kDMC, QMCGIWindow::ID_SUBDIVS, 6, 17},
      {kDMC, QMCGIWindow::ID_BOUNCES, 7, 4},
      {kLightCache, LightCacheWindow::ID_SUBDIVS, 8, 1234},
      {kLightCache, LightCacheWindow::ID_SCALE, 9, 1},
      {kLightCache, LightCacheWindow::ID_PHASES, 10, 7},
      {kLightCache, LightCacheWindow::ID_STORE_DIRECT_LIGHT, 11, 0},
      {kLightCache, LightCacheWindow::ID_SHOW_CALC, 12, 1},
      {kLightCache, LightCacheWindow::ID_ADAPTIVE, 13, 1},
      {kLightCache, LightCacheWindow::ID_PREFILTER, 14, 1},
      {kLightCache, LightCacheWindow::ID_PREFILTER_SAMPLES, 15, 33},
      {kLightCache, LightCacheWindow::ID_USE_FOR_GLOSSY, 16, 0},
      {kLightCache, LightCacheWindow::ID_FILTER, 17, 2},
      {kLightCache, LightCacheWindow::ID_INTERP_SAMPLES, 18, 21},
      {kLightCache, LightCacheWindow::ID_DONT_DELETE, 19, 1},
      {kLightCache, LightCacheWindow::ID_AUTO_SAVE, 20, 1},
  };
  float* floats[] = {&p.gi.saturation,         &p.gi.contrast,          &p.gi.contrast_base,
                     &p.gi.primary_multiplier, &p.gi.secondary_multiplier, &p.lightCache.sample_size,
                     &p.lightCache.filter_size};
  const struct {
    int panel, id, field;
    float value;
    const char* shown;
  } floatCases[] = {
      {kGI, GISettingsWindow::ID_SATURATION, 0, 0.7f, "0.7"},
      {kGI, GISettingsWindow::ID_CONTRAST, 1, 1.3f, "1.3"},
      {kGI, GISettingsWindow::ID_CONTRAST_BASE, 2, 0.25f, "0.25"},
      {kGI, GISettingsWindow::ID_PRIMARY_MULTIPLIER, 3, -2.5f, "-2.5"},
      {kGI, GISettingsWindow::ID_SECONDARY_MULTIPLIER, 4, 0.85f, "0.85"},
      {kLightCache, LightCacheWindow::ID_SAMPLE_SIZE, 5, 0.04f, "0.04"},
      {kLightCache, LightCacheWindow::ID_FILTER_SIZE, 6, 9.0f, "9"},
  };
  for (const auto& c : intCases) *ints[c.field] = c.value;
  for (const auto& c : floatCases) *floats[c.field] = c.value;
  frame->TransferDataToWindow();
  for (const auto& c : intCases)
    EXPECT_EQ(shownValue(frame->GetFoldPanelWindow(c.panel)->FindWindow(c.id)), wxString::Format("%d", c.value))
        << "control " << c.id << " of panel " << c.panel;
  for (const auto& c : floatCases)
    EXPECT_EQ(shownValue(frame->GetFoldPanelWindow(c.panel)->FindWindow(c.id)), c.shown)
        << "control " << c.id << " of panel " << c.panel;

  // Back: every field is written from its own control.
  for (int32_t* field : ints) *field = -99;
  for (float* field : floats) *field = -99.0f;
  EXPECT_TRUE(frame->TransferDataFromWindow());
  for (const auto& c : intCases) EXPECT_EQ(*ints[c.field], c.value) << "control " << c.id;
  for (const auto& c : floatCases) EXPECT_FLOAT_EQ(*floats[c.field], c.value) << "control " << c.id;
}

TEST_F(GIWindows, ChoiceIndicesOutsideTheChoicesSurviveFillingAndReading) {
  options.params.gi.primary_engine = 7;
  options.params.lightCache.filter_type = -3;
  EXPECT_TRUE(frame->TransferDataToWindow());
  EXPECT_EQ(dynamic_cast<wxComboBox*>(gi->FindWindow(GISettingsWindow::ID_PRIMARY_ENGINE))->GetSelection(), wxNOT_FOUND);
  EXPECT_TRUE(frame->TransferDataFromWindow());
  EXPECT_EQ(options.params.gi.primary_engine, 7);
  EXPECT_EQ(options.params.lightCache.filter_type, -3);
}

TEST_F(GIWindows, EnginePanelsFollowGIAndTheChosenEngines) {
  const struct {
    int on, primary, secondary;
    std::set<int> shown;
  } cases[] = {
      {0, 0, 3, {}},
      {0, 2, 1, {}},
      {1, 0, 3, {kIrradiance, kLightCache}},
      {1, 3, 3, {kLightCache}},
      {1, 1, 2, {kPhoton, kDMC}},
      {1, 2, 0, {kDMC}},
      {1, 0, 0, {kIrradiance}},
  };
  for (const auto& c : cases) {
    SetEngines(c.on, c.primary, c.secondary);
    EXPECT_EQ(VisibleEnginePanels(), c.shown) << c.on << " " << c.primary << " " << c.secondary;
    // The choices are kept, whether GI is on or not.
    EXPECT_EQ(options.params.gi.primary_engine, c.primary);
    EXPECT_EQ(options.params.gi.secondary_engine, c.secondary);
    EXPECT_TRUE(Enabled(gi, GISettingsWindow::ID_ON));
    for (int id = GISettingsWindow::ID_PRIMARY_MULTIPLIER; id <= GISettingsWindow::ID_SECONDARY_BOX; ++id)
      EXPECT_EQ(Enabled(gi, id), c.on != 0) << "control " << id;
  }
  auto* secondary = dynamic_cast<wxComboBox*>(gi->FindWindow(GISettingsWindow::ID_SECONDARY_ENGINE));
  auto* primary = dynamic_cast<wxComboBox*>(gi->FindWindow(GISettingsWindow::ID_PRIMARY_ENGINE));
  ASSERT_TRUE(secondary && primary);
  EXPECT_EQ(secondary->GetString(0), "None");
  EXPECT_EQ(primary->GetString(0), "Irradiance Map");
}

TEST_F(GIWindows, EngineSelectionsMovePanelsKeepingOpenContent) {
  SetEngines(1, 3, 0);
  frame->ShowFoldPanelContent(kLightCache, true);
  // The light cache moves from primary to secondary: its panel stays open.
  Select(gi, GISettingsWindow::ID_SECONDARY_ENGINE, 3);
  Select(gi, GISettingsWindow::ID_PRIMARY_ENGINE, 0);
  EXPECT_EQ(options.params.gi.primary_engine, 0);
  EXPECT_EQ(options.params.gi.secondary_engine, 3);
  EXPECT_EQ(VisibleEnginePanels(), (std::set<int>{kIrradiance, kLightCache}));
  EXPECT_TRUE(frame->IsFoldPanelContentShown(kLightCache));
  // Out of use and back: only its caption comes back.
  Select(gi, GISettingsWindow::ID_SECONDARY_ENGINE, 0);
  EXPECT_EQ(VisibleEnginePanels(), (std::set<int>{kIrradiance}));
  Select(gi, GISettingsWindow::ID_SECONDARY_ENGINE, 3);
  EXPECT_EQ(VisibleEnginePanels(), (std::set<int>{kIrradiance, kLightCache}));
  EXPECT_FALSE(frame->IsFoldPanelContentShown(kLightCache));
}

TEST_F(GIWindows, OnRefreshesTheEngineWindowsAtOnce) {
  SetEngines(0, 2, 2);
  frame->Show();
  EXPECT_FALSE(dmc->IsEnabled());
  EXPECT_FALSE(lc->IsEnabled());
  // An edit not transferred yet survives the frame's round trip.
  dynamic_cast<wxCheckBox*>(lc->FindWindow(LightCacheWindow::ID_ADAPTIVE))->SetValue(true);
  Check(gi, GISettingsWindow::ID_ON, true);
  EXPECT_EQ(options.params.gi.on, 1);
  EXPECT_EQ(options.params.lightCache.adaptive_sampling, 1);
  EXPECT_TRUE(dmc->IsEnabled());
  EXPECT_TRUE(lc->IsEnabled());
  EXPECT_TRUE(Enabled(gi, GISettingsWindow::ID_SECONDARY_ENGINE));
  EXPECT_EQ(VisibleEnginePanels(), (std::set<int>{kDMC}));
  Check(gi, GISettingsWindow::ID_ON, false);
  EXPECT_EQ(options.params.gi.on, 0);
  EXPECT_FALSE(dmc->IsEnabled());
  EXPECT_TRUE(VisibleEnginePanels().empty());
}

TEST_F(GIWindows, PostProcessingSpinsStepByATenth) {
  options.params.gi.on = 1;
  options.params.gi.saturation = 1.0f;
  frame->TransferDataToWindow();
  for (int id : {GISettingsWindow::ID_SATURATION, GISettingsWindow::ID_CONTRAST, GISettingsWindow::ID_CONTRAST_BASE}) {
    auto* spin = dynamic_cast<wxFloatSpinCtrl*>(gi->FindWindow(id));
    ASSERT_NE(spin, nullptr);
    EXPECT_FLOAT_EQ(spin->GetIncrement(), 0.1f);
    EXPECT_FLOAT_EQ(spin->GetMin(), 0.0f);
    EXPECT_FLOAT_EQ(spin->GetMax(), 10000.0f);
  }
  auto* saturation = dynamic_cast<wxFloatSpinCtrl*>(gi->FindWindow(GISettingsWindow::ID_SATURATION));
  wxSpinEvent up(wxEVT_SPIN_UP, saturation->GetSpinButton()->GetId());
  GuiTest::PostEvent(saturation->GetSpinButton(), up);
  EXPECT_NEAR(options.params.gi.saturation, 1.1f, 1e-5f);
}

TEST_F(GIWindows, DMCBouncesAreEditableOnlyAsSecondaryEngine) {
  const struct {
    int on, primary, secondary;
    bool window, bounces;
  } cases[] = {
      {1, 2, 0, true, false}, {1, 2, 2, true, true}, {1, 0, 2, true, true}, {0, 2, 2, false, false},
  };
  for (const auto& c : cases) {
    SetEngines(c.on, c.primary, c.secondary);
    EXPECT_EQ(dmc->IsEnabled(), c.window) << c.primary << " " << c.secondary;
    EXPECT_EQ(Enabled(dmc, QMCGIWindow::ID_SUBDIVS), c.window);
    EXPECT_EQ(Enabled(dmc, QMCGIWindow::ID_BOUNCES), c.bounces);
    EXPECT_EQ(Enabled(dmc, QMCGIWindow::ID_BOUNCES_LABEL), c.bounces);
    EXPECT_EQ(dmc->IsSecondaryEngine(), c.secondary == 2);
  }
}

TEST_F(GIWindows, LightCacheFilterRowsAndPrefilter) {
  SetEngines(1, 3, 0);
  const struct {
    int filter;
    bool interp, size;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {0, false, false}};
  for (const auto& c : cases) {
    Select(lc, LightCacheWindow::ID_FILTER, c.filter);
    EXPECT_EQ(options.params.lightCache.filter_type, c.filter);
    EXPECT_EQ(Shown(lc, LightCacheWindow::ID_INTERP_SAMPLES_LABEL), c.interp) << c.filter;
    EXPECT_EQ(Shown(lc, LightCacheWindow::ID_INTERP_SAMPLES), c.interp) << c.filter;
    EXPECT_EQ(Shown(lc, LightCacheWindow::ID_FILTER_SIZE_LABEL), c.size) << c.filter;
    EXPECT_EQ(Shown(lc, LightCacheWindow::ID_FILTER_SIZE), c.size) << c.filter;
  }
  Check(lc, LightCacheWindow::ID_PREFILTER, false);
  EXPECT_EQ(options.params.lightCache.prefilter, 0);
  EXPECT_FALSE(Enabled(lc, LightCacheWindow::ID_PREFILTER_SAMPLES));
  Check(lc, LightCacheWindow::ID_PREFILTER, true);
  EXPECT_TRUE(Enabled(lc, LightCacheWindow::ID_PREFILTER_SAMPLES));
  Check(lc, LightCacheWindow::ID_AUTO_SAVE, true);
  EXPECT_EQ(options.params.lightCache.auto_save, 1);
  EXPECT_TRUE(Enabled(lc, LightCacheWindow::ID_SAVE_FILE));
  EXPECT_TRUE(Enabled(lc, LightCacheWindow::ID_BROWSE_SAVE_FILE));
  Check(lc, LightCacheWindow::ID_AUTO_SAVE, false);
  EXPECT_FALSE(Enabled(lc, LightCacheWindow::ID_SAVE_FILE));
  EXPECT_FALSE(Enabled(lc, LightCacheWindow::ID_BROWSE_SAVE_FILE));
}

TEST_F(GIWindows, LightCacheModesAndTheLoadPath) {
  const struct {
    int radio, primary, secondary, stored;
    bool loadPath;
  } cases[] = {
      {LightCacheWindow::ID_MODE_PATH_TRACING, 3, 0, 3, false},
      {LightCacheWindow::ID_MODE_FROM_FILE, 3, 0, 2, true},
      {LightCacheWindow::ID_MODE_FROM_FILE, 0, 3, 2, true},
      {LightCacheWindow::ID_MODE_FROM_FILE, 0, 2, 2, false},
      {LightCacheWindow::ID_MODE_FLY_THROUGH, 0, 3, 1, false},
      {LightCacheWindow::ID_MODE_SINGLE_FRAME, 3, 3, 0, false},
  };
  for (const auto& c : cases) {
    SetEngines(1, c.primary, c.secondary);
    Radio(c.radio);
    EXPECT_EQ(options.params.lightCache.mode, c.stored) << c.radio;
    EXPECT_EQ(Enabled(lc, LightCacheWindow::ID_FROM_FILE), c.loadPath) << c.radio;
    EXPECT_EQ(Enabled(lc, LightCacheWindow::ID_BROWSE_FROM_FILE), c.loadPath) << c.radio;
    // The buttons show the mode back, and a transfer from the window keeps it.
    options.params.lightCache.mode = c.stored == 0 ? 1 : 0;
    lc->TransferDataToWindow();
    options.params.lightCache.mode = c.stored;
    lc->TransferDataToWindow();
    EXPECT_TRUE(lc->TransferDataFromWindow());
    EXPECT_EQ(options.params.lightCache.mode, c.stored);
  }
}

TEST_F(GIWindows, LightCacheSubdivsStepByAHundredWithinTheirRange) {
  SetEngines(1, 3, 0);
  auto* spin = dynamic_cast<wxSpinCtrlEx*>(lc->FindWindow(LightCacheWindow::ID_SUBDIVS));
  ASSERT_NE(spin, nullptr);
  const auto arrow = [spin](wxEventType type) {
    wxSpinEvent event(type, spin->GetSpinButton()->GetId());
    GuiTest::PostEvent(spin->GetSpinButton(), event);
  };
  const struct {
    int start;
    wxEventType arrow;
    int result;
  } cases[] = {{1000, wxEVT_SPIN_UP, 1100}, {1000, wxEVT_SPIN_DOWN, 900}, {64950, wxEVT_SPIN_UP, 65000},
               {50, wxEVT_SPIN_DOWN, 1}};
  for (const auto& c : cases) {
    options.params.lightCache.subdivs = c.start;
    lc->TransferDataToWindow();
    arrow(c.arrow);
    lc->TransferDataFromWindow();
    EXPECT_EQ(options.params.lightCache.subdivs, c.result) << c.start;
  }
}

TEST_F(GIWindows, ConfirmedBrowseKeepsTheWindowsOtherEdits) {
  SetEngines(1, 3, 0);
  options.params.lightCache.mode = 2;
  frame->TransferDataToWindow();
  const fs::path file = dir / "sub" / "cache.lmlmap";
  fs::create_directories(file.parent_path());
  { std::ofstream(file) << "x"; }
  dynamic_cast<wxCheckBox*>(lc->FindWindow(LightCacheWindow::ID_DONT_DELETE))->SetValue(true);
  dynamic_cast<wxTextCtrl*>(lc->FindWindow(LightCacheWindow::ID_SAVE_FILE))->ChangeValue("/typed/auto.lmlmap");
  DialogSeen seen;
  answerFileDialog(file.wstring(), &seen);
  GuiTest::Click(lc->FindWindow(LightCacheWindow::ID_BROWSE_FROM_FILE));
  EXPECT_EQ(seen.title, "Load Light Cache From File");
  EXPECT_TRUE(seen.style & wxFD_OPEN);
  EXPECT_EQ(options.lightCacheFile, file.wstring());
  EXPECT_EQ(options.params.lightCache.dont_delete, 1);
  EXPECT_EQ(options.lightCacheAutoSaveFile, L"/typed/auto.lmlmap");
  EXPECT_EQ(dynamic_cast<wxTextCtrl*>(lc->FindWindow(LightCacheWindow::ID_FROM_FILE))->GetValue(), file.wstring());
  EXPECT_EQ(lc->GetRememberedFolder(), file.parent_path().wstring());

  // The auto-save dialog opens in that folder and asks before overwriting.
  options.params.lightCache.auto_save = 1;
  frame->TransferDataToWindow();
  answerFileDialog((dir / "auto.lmlmap").wstring(), &seen);
  GuiTest::Click(lc->FindWindow(LightCacheWindow::ID_BROWSE_SAVE_FILE));
  EXPECT_EQ(seen.folder, file.parent_path().wstring());
  EXPECT_TRUE(seen.style & wxFD_OVERWRITE_PROMPT);
  EXPECT_EQ(options.lightCacheAutoSaveFile, (dir / "auto.lmlmap").wstring());

  // Cancelled: nothing changes.
  answerFileDialog(wxString());
  GuiTest::Click(lc->FindWindow(LightCacheWindow::ID_BROWSE_SAVE_FILE));
  EXPECT_EQ(options.lightCacheAutoSaveFile, (dir / "auto.lmlmap").wstring());
  EXPECT_EQ(lc->GetRememberedFolder(), dir.wstring());
}

TEST_F(GIWindows, TooLongPathsAreRefusedAndTheFieldKept) {
  SetEngines(1, 3, 0);
  options.lightCacheFile = L"/kept.lmlmap";
  frame->TransferDataToWindow();
  const std::wstring tooLong = L"/" + std::wstring(TavLumoCore::kMaxOptionPathLength, L'a');
  dynamic_cast<wxTextCtrl*>(lc->FindWindow(LightCacheWindow::ID_FROM_FILE))->ChangeValue(tooLong);
  EXPECT_FALSE(lc->TransferDataFromWindow());
  EXPECT_EQ(options.lightCacheFile, L"/kept.lmlmap");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(L"2047"), std::wstring::npos);
  // The longest path that fits is stored whole.
  const std::wstring longest = L"/" + std::wstring(TavLumoCore::kMaxOptionPathLength - 1, L'b');
  dynamic_cast<wxTextCtrl*>(lc->FindWindow(LightCacheWindow::ID_FROM_FILE))->ChangeValue(longest);
  EXPECT_TRUE(lc->TransferDataFromWindow());
  EXPECT_EQ(options.lightCacheFile, longest);
}

TEST_F(GIWindows, SaveAndResetGoThroughTheManager) {
  SetEngines(1, 3, 0);
  // A name outside ASCII reaches the manager in UTF-8.
  const wxString target = wxString(dir.wstring()) + wxString::FromUTF8("/cach\xc3\xa9.lmlmap");
  DialogSeen seen;
  answerFileDialog(target, &seen);
  GuiTest::Click(lc->FindWindow(LightCacheWindow::ID_SAVE_MAP));
  EXPECT_EQ(seen.title, "Save current Light Cache");
  EXPECT_TRUE(seen.style & wxFD_SAVE);
  EXPECT_TRUE(seen.style & wxFD_OVERWRITE_PROMPT);
  ASSERT_EQ(manager.saved.size(), 1u);
  EXPECT_EQ(manager.saved[0], dir.string() + "/cach\xc3\xa9.lmlmap");
  EXPECT_EQ(lc->GetRememberedFolder(), dir.wstring());

  // A save the manager answers as failed is reported.
  manager.saveResult = EACCES;
  wxString text;
  answerFileDialog(target);
  answerMessage(&text);
  GuiTest::Click(lc->FindWindow(LightCacheWindow::ID_SAVE_MAP));
  EXPECT_EQ(manager.saved.size(), 2u);
  EXPECT_TRUE(text.StartsWith("Failed to save the map to \"" + target + "\"")) << text;

  // Reset keeps the window's unsaved edits and refills it.
  dynamic_cast<wxCheckBox*>(lc->FindWindow(LightCacheWindow::ID_SHOW_CALC))->SetValue(true);
  GuiTest::Click(lc->FindWindow(LightCacheWindow::ID_RESET_MAP));
  EXPECT_EQ(manager.resets, 1);
  EXPECT_EQ(options.params.lightCache.show_calc_phase, 1);

  // While a render runs both are refused with a message and no dialog.
  frame->rendering = true;
  for (int id : {LightCacheWindow::ID_SAVE_MAP, LightCacheWindow::ID_RESET_MAP}) {
    answerMessage(&text);
    GuiTest::Click(lc->FindWindow(id));
    EXPECT_EQ(text, "Please wait for the current render to finish");
  }
  EXPECT_EQ(manager.saved.size(), 2u);
  EXPECT_EQ(manager.resets, 1);
}

TEST_F(GIWindows, WithoutAManagerSaveOnlyRemembersTheFolder) {
  TavLumoCore::globalLightManager = nullptr;
  SetEngines(1, 3, 0);
  const fs::path target = dir / "nothing.lmlmap";
  answerFileDialog(target.wstring());
  GuiTest::Click(lc->FindWindow(LightCacheWindow::ID_SAVE_MAP));
  EXPECT_EQ(lc->GetRememberedFolder(), dir.wstring());
  EXPECT_FALSE(fs::exists(target));
  GuiTest::Click(lc->FindWindow(LightCacheWindow::ID_RESET_MAP));
  EXPECT_TRUE(manager.saved.empty());
  EXPECT_EQ(manager.resets, 0);
  EXPECT_EQ(GuiTest::PendingDialogs(), 0);
}

TEST(GIMapFileTexts, SamplesAndBytes) {
  EXPECT_EQ(GIMapFile::FormatSamples(7), "7 samples");
  EXPECT_EQ(GIMapFile::FormatSamples(0), "0 samples");
  const struct {
    uint32_t bytes;
    const char* text;
  } cases[] = {{512, "512 bytes (0.0 MB)"},
               {1572864, "1572864 bytes (1.5 MB)"},
               {4000000000u, "4000000000 bytes (3814.7 MB)"}};
  for (const auto& c : cases) EXPECT_EQ(GIMapFile::FormatBytes(c.bytes), c.text);
}

TEST_F(GIWindows, Screenshot) {
  options.params.gi.on = 1;
  options.params.gi.primary_engine = 0;
  options.params.gi.secondary_engine = 3;
  options.params.lightCache.filter_type = 1;
  frame->Show();
  frame->ShowFoldPanelContent(kGI, true);
  frame->ShowFoldPanelContent(kLightCache, true);
  GuiTest::Pump();
  GuiTest::Screenshot(frame, "options_gi_windows");
}

}  // namespace
