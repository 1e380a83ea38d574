// The Indirect Illumination, DMC GI and GI map option windows (light cache,
// photon map, caustics, irradiance map) inside the options frame: their
// bound fields, the engine panels, the enabling rules, and saving, resetting
// and measuring the maps through a recording global light manager.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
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
#include "options/causticswindow.h"
#include "options/gimapfile.h"
#include "options/gisettingswindow.h"
#include "options/irradiancemapwindow.h"
#include "options/lightcachewindow.h"
#include "options/optionseditor.h"
#include "options/photonmapwindow.h"
#include "options/qmcgiwindow.h"
#include "sdk/pstream.h"

namespace {

namespace fs = std::filesystem;
using TavLumoCore::AllOptions;

// Fold panel positions as the frame's GetFoldPanelWindow takes them. The four engine panels get
// theirs from GISettingsWindow, while 10 and 15 are written out here and must be changed by hand
// when panels are reordered. An index that leads to a window of another type makes the matching
// dynamic_cast in SetUp null, and the fixture then stops there.
constexpr int kGI = 10;
constexpr int kDMC = GISettingsWindow::PANEL_DMC_GI;
constexpr int kIrradiance = GISettingsWindow::PANEL_IRRADIANCE_MAP;
constexpr int kLightCache = GISettingsWindow::PANEL_LIGHT_CACHE;
constexpr int kPhoton = GISettingsWindow::PANEL_PHOTON_MAP;
constexpr int kCaustics = 15;

// A manager that records the calls of the windows.
class RecordingManager : public LmUtils::DefaultGlobalLightManager {
 public:
  // Notes the path and writes no file, so a test looks at `saved` instead of the disk. The entry
  // is made before the answer is given, so a save that is set to fail still counts in
  // saved.size().
  int saveLightCache(const char* path) override {
    saved.push_back(path);
    return saveResult;
  }
  int resetLightCache() override {
    ++resets;
    return 1;
  }
  int saveGlobalPhotonMap(const char* path) override {
    // The prefix tells the maps apart, because all the save methods append to the one `saved`
    // list. The light cache path is the one entry stored bare.
    saved.push_back(std::string("photon ") + path);
    return saveResult;
  }
  int saveCausticsPhotonMap(const char* path) override {
    saved.push_back(std::string("caustics ") + path);
    return saveResult;
  }
  // Writes `irradianceMap` into the stream, then answers saveResult.
  int saveIrradianceMap(LmUtils::PStream& stream, LmUtils::ProgressCallback* progress) override {
    // Records whether a progress callback was passed. The save test expects plain "irradiance",
    // which is the null case.
    saved.push_back(progress ? "irradiance with progress" : "irradiance");
    uint32_t written = 0;
    // The bytes go into the stream even when saveResult says failure. The failed save test needs
    // that: the caller has received part of a map before it learns that the save went wrong.
    stream.write(irradianceMap.data(), static_cast<uint32_t>(irradianceMap.size()), &written);
    return saveResult;
  }
  // One counter serves both photon maps, because the Reset buttons of the photon map window and of
  // the caustics window both end here. One click in each gives 2.
  int resetPhotonMaps() override {
    ++photonResets;
    return 1;
  }
  int resetIrradianceMap() override {
    ++irradianceResets;
    return 1;
  }
  void getGlobalPhotonMapInfo(int32_t& samples, uint32_t& bytes) override { info("photon", samples, bytes); }
  void getCausticsPhotonMapInfo(int32_t& samples, uint32_t& bytes) override { info("caustics", samples, bytes); }
  void getIrradianceMapInfo(int32_t& samples, uint32_t& bytes) override { info("irradiance", samples, bytes); }
  // Shared answer of the three size queries, looked up by map name. operator[] adds a zero pair
  // for a name that is not there, so after sizes.clear() the windows are told 0 samples and 0
  // bytes, which is how the tests stand in for an emptied map.
  void info(const std::string& map, int32_t& samples, uint32_t& bytes) {
    samples = sizes[map].first;
    bytes = sizes[map].second;
  }
  // Save calls of all maps in the order they came in.
  std::vector<std::string> saved;
  // What every save method answers. 0 is success; the tests put an errno value such as EACCES or
  // EIO here to make the save fail.
  int saveResult = 0;
  int resets = 0;
  int photonResets = 0;
  int irradianceResets = 0;
  std::string irradianceMap = "irradiance map";
  // Samples first, then bytes, under the keys "photon", "caustics" and "irradiance".
  std::map<std::string, std::pair<int32_t, uint32_t>> sizes;
};

// A frame whose host reports a render when asked to.
class HostFrame : public OptionsEditor {
 public:
  // Read afresh at each call, so a test can set `rendering` in the middle and the next Save or
  // Reset click sees it.
  bool IsRenderRunning() override { return rendering; }
  bool rendering = false;
};

// Answers the next file dialog with `path`, or cancels it when empty; the
// dialog's folder and style go to `seen`.
struct DialogSeen {
  wxString folder;
  long style = 0;
  // Filled from the dialog's GetMessage, which is where wxFileDialog keeps its caption text.
  wxString title;
};
// Has to be called before the click that opens the dialog, since the handler runs while the dialog
// is up. The path is copied into the handler but `seen` is kept as a pointer, so it must still
// exist when the dialog appears.
void answerFileDialog(const wxString& path, DialogSeen* seen = nullptr) {
  GuiTest::ExpectDialog(path.empty() ? wxID_CANCEL : wxID_OK, [path, seen](wxDialog& dialog) {
    auto* files = dynamic_cast<wxFileDialog*>(&dialog);
    ASSERT_NE(files, nullptr) << "not a file dialog";
    // Taken before SetPath, so `folder` is the one the dialog opened in and not the one the answer
    // moves it to. The tests on remembered folders depend on this order.
    if (seen) *seen = {files->GetDirectory(), files->GetWindowStyle(), files->GetMessage()};
    if (path.empty()) return;
    files->SetPath(path);
    // Runs the event loop until the dialog gives back some path, within a time limit. Returning
    // earlier could confirm the dialog while it has no path to hand over.
    GuiTest::PumpUntil([files] { return !files->GetPath().empty(); }, 2000);
  });
}

// The next message box; its text goes to `text`.
void answerMessage(wxString* text) {
  // Like the file dialog answer, this is queued ahead of the click, and `text` must outlive the
  // dialog. The ASSERT_NE leaves just the handler, so with a wrong kind of dialog `text` keeps its
  // old content and the test body goes on to compare that.
  GuiTest::ExpectDialog(wxID_OK, [text](wxDialog& dialog) {
    auto* box = dynamic_cast<wxMessageDialog*>(&dialog);
    ASSERT_NE(box, nullptr) << "not a message box";
    *text = box->GetMessage();
  });
}

// Fixture with a complete options frame over one AllOptions and one recording manager. Tests work
// in two directions: they set fields and call TransferDataToWindow to see what the controls show,
// or they operate controls and look at the fields. Google Test builds a new fixture for each test,
// so options, recorded calls and messages start fresh every time.
class GIWindows : public GuiTest::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/giwindows_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    TavLumoCore::setOptionsMessageHandler([this](const std::wstring& text) { messages.push_back(text); });
    // Set before the frame is created, so that size queries made while the windows are being built
    // would already reach the recorder.
    TavLumoCore::globalLightManager = &manager;
    frame = new HostFrame();
    ASSERT_TRUE(frame->Create(&options, nullptr, wxID_ANY, "Render Options", wxDefaultPosition, wxSize(400, 700)));
    // The windows belong to the frame; these are borrowed pointers of the concrete types. A cast
    // gives null when the index leads to another kind of window, and the assertion below then ends
    // the setup, which keeps the test body from running.
    gi = dynamic_cast<GISettingsWindow*>(frame->GetFoldPanelWindow(kGI));
    dmc = dynamic_cast<QMCGIWindow*>(frame->GetFoldPanelWindow(kDMC));
    lc = dynamic_cast<LightCacheWindow*>(frame->GetFoldPanelWindow(kLightCache));
    pm = dynamic_cast<PhotonMapWindow*>(frame->GetFoldPanelWindow(kPhoton));
    caustics = dynamic_cast<CausticsWindow*>(frame->GetFoldPanelWindow(kCaustics));
    im = dynamic_cast<IrradianceMapWindow*>(frame->GetFoldPanelWindow(kIrradiance));
    ASSERT_TRUE(gi && dmc && lc && pm && caustics && im);
  }
  void TearDown() override {
    GuiTest::Test::TearDown();
    // The manager pointer and the message handler are process-wide and refer to members of this
    // fixture, so both are cleared before the fixture goes away. Left in place, they would dangle
    // in the next test.
    TavLumoCore::globalLightManager = nullptr;
    TavLumoCore::setOptionsMessageHandler(nullptr);
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // disturb the result of the test.
    fs::remove_all(dir, ignored);
  }

  // Writes the GI switch and both engine indices, then refills the whole frame, which is when
  // panels and controls are shown, hidden or enabled anew. Control edits that were not transferred
  // are overwritten by this. The two indices share 1 for photon map, 2 for DMC and 3 for light
  // cache, but 0 means irradiance map as primary and no engine as secondary.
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
      // A panel counts as visible when it is expanded and its caption is shown too; one of the two
      // is not enough. Whether its content is folded open is a separate question, asked with
      // IsFoldPanelContentShown.
      if (panel->IsExpanded() && panel->IsCaptionShown()) shown.insert(index);
    }
    return shown;
  }
  void Select(wxWindow* window, int id, int index) {
    auto* combo = dynamic_cast<wxComboBox*>(window->FindWindow(id));
    ASSERT_NE(combo, nullptr);
    combo->SetSelection(index);
    // SetSelection changes a wxWidgets combo box without sending an event, so the command is
    // posted by hand to run the window's handler as a user's choice would. Check and Radio below
    // do the same for the same reason.
    GuiTest::PostCommand(combo, wxEVT_COMBOBOX, index);
  }
  void Check(wxWindow* window, int id, bool value) {
    auto* box = dynamic_cast<wxCheckBox*>(window->FindWindow(id));
    ASSERT_NE(box, nullptr);
    box->SetValue(value);
    GuiTest::PostCommand(box, wxEVT_CHECKBOX, value ? 1 : 0);
  }
  // Uses the light cache window unless another is named. Note that the window comes last here,
  // while Select and Check take it first.
  void Radio(int id, wxWindow* window = nullptr) {
    auto* button = dynamic_cast<wxRadioButton*>((window ? window : lc)->FindWindow(id));
    ASSERT_NE(button, nullptr);
    button->SetValue(true);
    GuiTest::PostCommand(button, wxEVT_RADIOBUTTON, 1);
  }
  // A missing control is reported as a failure and answered with false, so the caller does not run
  // into a null pointer. IsEnabled in wxWidgets also looks at the parents, so a control inside a
  // disabled option window counts as disabled even if it was not switched off itself.
  bool Enabled(wxWindow* window, int id) {
    wxWindow* control = window->FindWindow(id);
    EXPECT_NE(control, nullptr) << id;
    return control && control->IsEnabled();
  }
  // IsShown looks at the control's own flag and not at its parents, so row visibility can be
  // tested while the frame itself is not on screen.
  bool Shown(wxWindow* window, int id) {
    wxWindow* control = window->FindWindow(id);
    EXPECT_NE(control, nullptr) << id;
    return control && control->IsShown();
  }

  fs::path dir;
  // The frame gets the address of this object in SetUp, so tests see at once what the windows
  // store and can change fields behind the windows' back.
  AllOptions options;
  RecordingManager manager;
  // Texts sent to the options message handler, such as the refusal of a path that is too long.
  // These do not open a dialog and need no queued answer.
  std::vector<std::wstring> messages;
  HostFrame* frame = nullptr;
  GISettingsWindow* gi = nullptr;
  QMCGIWindow* dmc = nullptr;
  LightCacheWindow* lc = nullptr;
  PhotonMapWindow* pm = nullptr;
  CausticsWindow* caustics = nullptr;
  IrradianceMapWindow* im = nullptr;
};

// What a control shows: a check box "0"/"1", a combo box its selection, a
// spin its text.
wxString shownValue(wxWindow* control) {
  if (auto* box = dynamic_cast<wxCheckBox*>(control)) return box->GetValue() ? "1" : "0";
  if (auto* combo = dynamic_cast<wxComboBox*>(control)) return wxString::Format("%d", combo->GetSelection());
  if (auto* spin = dynamic_cast<wxSpinTextBase*>(control)) return spin->GetTextCtrl()->GetValue();
  // A null control or one of another class ends here too, since every cast above gives null. "?"
  // equals none of the expected texts, so the comparison fails with the control's id.
  return "?";
}

// Tests the binding of the controls in both directions. All fields are set to known values and the
// frame is filled, so each control must show its value. Then the fields are spoiled and the frame
// is read back, so each field must get its value again from the control.
TEST_F(GIWindows, EveryControlShowsAndWritesItsField) {
  auto& p = options.params;
  // The position in this array is the `field` number used in intCases. An entry put in the middle
  // shifts all later ones, so new fields are best added at the end or the numbers below changed
  // with them.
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
                     &p.lightCache.auto_save,
                     &p.photonMap.bounces,
                     &p.photonMap.max_photons,
                     &p.photonMap.retrace_bounces,
                     &p.photonMap.prefilter_samples,
                     &p.photonMap.convex_hull_estimate,
                     &p.photonMap.store_direct_light,
                     &p.photonMap.dont_delete,
                     &p.photonMap.auto_save,
                     &p.caustics.on,
                     &p.caustics.max_photons,
                     &p.caustics.dont_delete,
                     &p.caustics.auto_save,
                     &p.irradianceMap.min_rate,
                     &p.irradianceMap.max_rate,
                     &p.irradianceMap.subdivs,
                     &p.irradianceMap.interp_samples,
                     &p.irradianceMap.show_calc_phase,
                     &p.irradianceMap.show_samples,
                     &p.irradianceMap.show_direct_light,
                     &p.irradianceMap.interpolation_mode,
                     &p.irradianceMap.lookup_mode,
                     &p.irradianceMap.calc_interp_samples,
                     &p.irradianceMap.multipass,
                     &p.irradianceMap.randomize_samples,
                     &p.irradianceMap.check_sample_visibility,
                     &p.irradianceMap.detail_enhancement,
                     &p.irradianceMap.detail_scale,
                     &p.irradianceMap.dont_delete,
                     &p.irradianceMap.auto_save};
  // One row per control: its panel, its id, the index into `ints` and the value to use. Control
  // and field names do not always match. For example {kLightCache, ID_PHASES, 10, 7} sets
  // num_passes to 7 and expects the control to show "7". Values must lie within what the control
  // can hold, or the text would differ.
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
      {kPhoton, PhotonMapWindow::ID_BOUNCES, 21, 42},
      {kPhoton, PhotonMapWindow::ID_MAX_PHOTONS, 22, 1234},
      {kPhoton, PhotonMapWindow::ID_RETRACE_BOUNCES, 23, 77},
      {kPhoton, PhotonMapWindow::ID_INTERP_SAMPLES, 24, 55},
      {kPhoton, PhotonMapWindow::ID_CONVEX_HULL, 25, 1},
      {kPhoton, PhotonMapWindow::ID_STORE_DIRECT_LIGHT, 26, 0},
      {kPhoton, PhotonMapWindow::ID_DONT_DELETE, 27, 0},
      {kPhoton, PhotonMapWindow::ID_AUTO_SAVE, 28, 1},
      {kCaustics, CausticsWindow::ID_ON, 29, 1},
      {kCaustics, CausticsWindow::ID_MAX_PHOTONS, 30, 321},
      {kCaustics, CausticsWindow::ID_DONT_DELETE, 31, 0},
      {kCaustics, CausticsWindow::ID_AUTO_SAVE, 32, 1},
      {kIrradiance, IrradianceMapWindow::ID_MIN_RATE, 33, -4},
      {kIrradiance, IrradianceMapWindow::ID_MAX_RATE, 34, 2},
      {kIrradiance, IrradianceMapWindow::ID_HSUBDIVS, 35, 70},
      {kIrradiance, IrradianceMapWindow::ID_SAMPLES, 36, 35},
      {kIrradiance, IrradianceMapWindow::ID_SHOW_CALC, 37, 0},
      {kIrradiance, IrradianceMapWindow::ID_SHOW_SAMPLES, 38, 1},
      {kIrradiance, IrradianceMapWindow::ID_SHOW_DIRECT_LIGHT, 39, 1},
      {kIrradiance, IrradianceMapWindow::ID_INTERPOLATION, 40, 3},
      {kIrradiance, IrradianceMapWindow::ID_LOOKUP, 41, 2},
      {kIrradiance, IrradianceMapWindow::ID_CALC_SAMPLES, 42, 25},
      {kIrradiance, IrradianceMapWindow::ID_MULTIPASS, 43, 0},
      {kIrradiance, IrradianceMapWindow::ID_RANDOMIZE, 44, 0},
      {kIrradiance, IrradianceMapWindow::ID_CHECK_VISIBILITY, 45, 1},
      {kIrradiance, IrradianceMapWindow::ID_DETAIL_ON, 46, 1},
      {kIrradiance, IrradianceMapWindow::ID_DETAIL_SCALE, 47, 1},
      {kIrradiance, IrradianceMapWindow::ID_DONT_DELETE, 48, 0},
      {kIrradiance, IrradianceMapWindow::ID_AUTO_SAVE, 49, 1},
  };
  // Numbered like `ints`: the position here is the `field` of a row in floatCases.
  float* floats[] = {&p.gi.saturation,
                     &p.gi.contrast,
                     &p.gi.contrast_base,
                     &p.gi.primary_multiplier,
                     &p.gi.secondary_multiplier,
                     &p.lightCache.sample_size,
                     &p.lightCache.filter_size,
                     &p.photonMap.search_distance,
                     &p.photonMap.multiplier,
                     &p.photonMap.retrace_corners,
                     &p.photonMap.max_density,
                     &p.caustics.multiplier,
                     &p.caustics.max_density,
                     &p.caustics.search_distance,
                     &p.irradianceMap.color_threshold,
                     &p.irradianceMap.normal_threshold,
                     &p.irradianceMap.distance_threshold,
                     &p.irradianceMap.detail_radius,
                     &p.irradianceMap.detail_subdivs_mult};
  const struct {
    int panel, id, field;
    float value;
    // The exact text the spin shows, without trailing zeros: 9.0f must appear as "9" and 0.25f as
    // "0.25".
    const char* shown;
  } floatCases[] = {
      {kGI, GISettingsWindow::ID_SATURATION, 0, 0.7f, "0.7"},
      {kGI, GISettingsWindow::ID_CONTRAST, 1, 1.3f, "1.3"},
      {kGI, GISettingsWindow::ID_CONTRAST_BASE, 2, 0.25f, "0.25"},
      {kGI, GISettingsWindow::ID_PRIMARY_MULTIPLIER, 3, -2.5f, "-2.5"},
      {kGI, GISettingsWindow::ID_SECONDARY_MULTIPLIER, 4, 0.85f, "0.85"},
      {kLightCache, LightCacheWindow::ID_SAMPLE_SIZE, 5, 0.04f, "0.04"},
      {kLightCache, LightCacheWindow::ID_FILTER_SIZE, 6, 9.0f, "9"},
      {kPhoton, PhotonMapWindow::ID_SEARCH_DISTANCE, 7, 12.5f, "12.5"},
      {kPhoton, PhotonMapWindow::ID_MULTIPLIER, 8, 2.5f, "2.5"},
      {kPhoton, PhotonMapWindow::ID_RETRACE_THRESHOLD, 9, 0.35f, "0.35"},
      {kPhoton, PhotonMapWindow::ID_MAX_DENSITY, 10, 4.5f, "4.5"},
      {kCaustics, CausticsWindow::ID_MULTIPLIER, 11, 1.5f, "1.5"},
      {kCaustics, CausticsWindow::ID_MAX_DENSITY, 12, 0.25f, "0.25"},
      {kCaustics, CausticsWindow::ID_SEARCH_DISTANCE, 13, 33.0f, "33"},
      {kIrradiance, IrradianceMapWindow::ID_COLOR_THRESHOLD, 14, 0.4f, "0.4"},
      {kIrradiance, IrradianceMapWindow::ID_NORMAL_THRESHOLD, 15, 0.2f, "0.2"},
      {kIrradiance, IrradianceMapWindow::ID_DISTANCE_THRESHOLD, 16, 0.15f, "0.15"},
      {kIrradiance, IrradianceMapWindow::ID_DETAIL_RADIUS, 17, 45.0f, "45"},
      {kIrradiance, IrradianceMapWindow::ID_DETAIL_SUBDIVS, 18, 0.45f, "0.45"},
  };
  // All values are in place before the single fill below, because the frame transfers all its
  // windows together.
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
  // The fields hold -99 at this point, a value that no row expects. A field that the read-back
  // leaves out therefore still has it and fails below.
  EXPECT_TRUE(frame->TransferDataFromWindow());
  for (const auto& c : intCases) EXPECT_EQ(*ints[c.field], c.value) << "control " << c.id;
  for (const auto& c : floatCases) EXPECT_FLOAT_EQ(*floats[c.field], c.value) << "control " << c.id;
}

// An index with no matching choice must not be lost by opening and reading the options. The engine
// combo box then has no selection, and the read-back keeps the stored number instead of writing
// wxNOT_FOUND. So primary engine 7 shows nothing selected and is still 7 afterwards.
TEST_F(GIWindows, ChoiceIndicesOutsideTheChoicesSurviveFillingAndReading) {
  options.params.gi.primary_engine = 7;
  options.params.lightCache.filter_type = -3;
  options.params.irradianceMap.lookup_mode = 9;
  EXPECT_TRUE(frame->TransferDataToWindow());
  EXPECT_EQ(dynamic_cast<wxComboBox*>(gi->FindWindow(GISettingsWindow::ID_PRIMARY_ENGINE))->GetSelection(), wxNOT_FOUND);
  EXPECT_TRUE(frame->TransferDataFromWindow());
  EXPECT_EQ(options.params.gi.primary_engine, 7);
  EXPECT_EQ(options.params.lightCache.filter_type, -3);
  EXPECT_EQ(options.params.irradianceMap.lookup_mode, 9);
}

// With GI on, the visible engine panels are those of the two chosen engines; with GI off there are
// none, although the indices stay stored. Light cache in both places, {1, 3, 3}, gives one panel.
// {1, 2, 0} gives the DMC panel alone, because secondary index 0 has no panel.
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
    // Walks the ids as numbers, so the enum must keep these controls in one run. An id added
    // between the two ends is expected to follow the GI switch as well.
    for (int id = GISettingsWindow::ID_PRIMARY_MULTIPLIER; id <= GISettingsWindow::ID_SECONDARY_BOX; ++id)
      EXPECT_EQ(Enabled(gi, id), c.on != 0) << "control " << id;
  }
  auto* secondary = dynamic_cast<wxComboBox*>(gi->FindWindow(GISettingsWindow::ID_SECONDARY_ENGINE));
  auto* primary = dynamic_cast<wxComboBox*>(gi->FindWindow(GISettingsWindow::ID_PRIMARY_ENGINE));
  ASSERT_TRUE(secondary && primary);
  // Both lists start at index 0 with a different entry, which is why the same number means
  // different things for the two engines.
  EXPECT_EQ(secondary->GetString(0), "None");
  EXPECT_EQ(primary->GetString(0), "Irradiance Map");
}

TEST_F(GIWindows, EngineSelectionsMovePanelsKeepingOpenContent) {
  SetEngines(1, 3, 0);
  frame->ShowFoldPanelContent(kLightCache, true);
  // The light cache moves from primary to secondary: its panel stays open.
  Select(gi, GISettingsWindow::ID_SECONDARY_ENGINE, 3);
  // The order of the two selections matters. Secondary is set first, so the light cache is in use
  // at every moment: 3 and 0, then 3 and 3, then 0 and 3. Changing primary first would pass
  // through 0 and 0, take the panel out of use and fold its content, as the second half of the
  // test shows.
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

// Clicking the GI switch must do a whole round trip of the frame at once: first read all windows
// into the options, then fill them again. Filling first would wipe the light cache check box that
// was set but not transferred.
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
  // The light cache is neither engine here, yet its window is enabled. Enabling follows the GI
  // switch, while the visible panels follow the chosen engines, so just the DMC panel appears.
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
  // The spin control is made of a text field and a separate arrow button, so the event goes to the
  // button, with the button's id, as a press on the upper arrow would send it.
  wxSpinEvent up(wxEVT_SPIN_UP, saturation->GetSpinButton()->GetId());
  GuiTest::PostEvent(saturation->GetSpinButton(), up);
  // The step from 1.0 to 1.1 is in the model without any read-back call from the test, so the
  // arrow stores its value at once. The tolerance allows for rounding when 0.1f is added.
  EXPECT_NEAR(options.params.gi.saturation, 1.1f, 1e-5f);
}

// The bounces field and its label need two things: GI on and DMC as the secondary engine. With {1,
// 2, 0} DMC is primary only, so the window and its subdivs are enabled but the bounces are not.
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
    // Depends on the stored secondary index alone. In the last row GI is off and the window
    // disabled, and the answer is still true.
    EXPECT_EQ(dmc->IsSecondaryEngine(), c.secondary == 2);
  }
}

TEST_F(GIWindows, LightCacheFilterRowsAndPrefilter) {
  SetEngines(1, 3, 0);
  const struct {
    // Filter 0 shows neither row, 1 shows the interpolation samples and 2 the filter size. The
    // table goes back to 0 at the end, so that hiding a row that was shown is covered and not just
    // the starting state.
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
  // From here on there is no fill between click and check: the handlers must store the flag and
  // enable or disable the dependent controls themselves.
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

// The path for loading is enabled under two conditions together: the mode is "from file" and the
// light cache is one of the two engines. In the row with engines 0 and 2 the mode is stored as 2,
// but the path stays disabled because no engine would use it.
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
    // Filling with a different mode first moves the radio buttons away from the one just clicked.
    // The second fill must then select the right button by itself; without this step the button
    // left over from the click would be read back and hide a mode that is not shown.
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
  // Sends a press of the given arrow to the button part of the spin control; the result is read
  // from the model after a transfer.
  const auto arrow = [spin](wxEventType type) {
    wxSpinEvent event(type, spin->GetSpinButton()->GetId());
    GuiTest::PostEvent(spin->GetSpinButton(), event);
  };
  // The last two rows hit the ends of the range: 64950 + 100 would be 65050 and stops at 65000,
  // and 50 - 100 would be -50 and stops at 1. The step is not dropped when it does not fit; the
  // value goes to the limit.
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
  // Mode 2 together with the light cache as primary engine enables the load path and its Browse
  // button, which is clicked further down.
  options.params.lightCache.mode = 2;
  frame->TransferDataToWindow();
  const fs::path file = dir / "sub" / "cache.lmlmap";
  fs::create_directories(file.parent_path());
  { std::ofstream(file) << "x"; }
  dynamic_cast<wxCheckBox*>(lc->FindWindow(LightCacheWindow::ID_DONT_DELETE))->SetValue(true);
  // ChangeValue sends no text event, unlike SetValue, so the window cannot have stored this path
  // yet. It reaches the options only if the confirmed Browse reads the whole window before
  // refilling it.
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
  // The folder of the chosen file is remembered, not the file itself, and the next dialog of this
  // window starts from it.
  EXPECT_EQ(lc->GetRememberedFolder(), file.parent_path().wstring());

  // The auto-save dialog opens in that folder and asks before overwriting.
  options.params.lightCache.auto_save = 1;
  // The fill with auto_save at 1 is what enables the button for the auto-save path.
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
  // The folder moved from "sub" to `dir` with the confirmed auto-save choice. The cancelled dialog
  // after it must leave both the path and the folder alone.
  EXPECT_EQ(lc->GetRememberedFolder(), dir.wstring());
}

TEST_F(GIWindows, TooLongPathsAreRefusedAndTheFieldKept) {
  SetEngines(1, 3, 0);
  options.lightCacheFile = L"/kept.lmlmap";
  frame->TransferDataToWindow();
  // One character more than fits: the slash plus kMaxOptionPathLength letters. `longest` below has
  // one letter less and so is exactly at the limit, which must still be accepted.
  const std::wstring tooLong = L"/" + std::wstring(TavLumoCore::kMaxOptionPathLength, L'a');
  dynamic_cast<wxTextCtrl*>(lc->FindWindow(LightCacheWindow::ID_FROM_FILE))->ChangeValue(tooLong);
  // The path is refused as a whole, not cut: the transfer answers false, the old field stays, and
  // a single message naming the limit goes to the options message handler.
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
  // The answer is queued before the click, and the dialog must ask before overwriting, since the
  // manager is handed the chosen path directly.
  answerFileDialog(target, &seen);
  GuiTest::Click(lc->FindWindow(LightCacheWindow::ID_SAVE_MAP));
  EXPECT_EQ(seen.title, "Save current Light Cache");
  EXPECT_TRUE(seen.style & wxFD_SAVE);
  EXPECT_TRUE(seen.style & wxFD_OVERWRITE_PROMPT);
  ASSERT_EQ(manager.saved.size(), 1u);
  // The recorder gets bytes, so the two bytes c3 a9 of the accented letter must arrive unchanged
  // whatever the wide string type of the dialog is.
  EXPECT_EQ(manager.saved[0], dir.string() + "/cach\xc3\xa9.lmlmap");
  EXPECT_EQ(lc->GetRememberedFolder(), dir.wstring());

  // A save the manager answers as failed is reported.
  manager.saveResult = EACCES;
  wxString text;
  // One click brings up two dialogs, so two answers are queued in the order of their appearance:
  // the file dialog, then the message about the failure.
  answerFileDialog(target);
  answerMessage(&text);
  GuiTest::Click(lc->FindWindow(LightCacheWindow::ID_SAVE_MAP));
  // The failed attempt is recorded as well, which proves that the message comes from the manager's
  // answer and not from a refusal beforehand.
  EXPECT_EQ(manager.saved.size(), 2u);
  EXPECT_TRUE(text.StartsWith("Failed to save the map to \"" + target + "\"")) << text;

  // Reset keeps the window's unsaved edits and refills it.
  dynamic_cast<wxCheckBox*>(lc->FindWindow(LightCacheWindow::ID_SHOW_CALC))->SetValue(true);
  // The window has to store its edits before it refills itself after the reset. In the other order
  // the check box set above would fall back to the stored 0.
  GuiTest::Click(lc->FindWindow(LightCacheWindow::ID_RESET_MAP));
  EXPECT_EQ(manager.resets, 1);
  EXPECT_EQ(options.params.lightCache.show_calc_phase, 1);

  // While a render runs both are refused with a message and no dialog.
  frame->rendering = true;
  for (int id : {LightCacheWindow::ID_SAVE_MAP, LightCacheWindow::ID_RESET_MAP}) {
    // Just a message box is queued. If Save opened its file dialog during a render, the handler
    // would find the wrong kind of dialog and fail.
    answerMessage(&text);
    GuiTest::Click(lc->FindWindow(id));
    EXPECT_EQ(text, "Please wait for the current render to finish");
  }
  // Both counts are those from before the render started, so neither refused click reached the
  // manager.
  EXPECT_EQ(manager.saved.size(), 2u);
  EXPECT_EQ(manager.resets, 1);
}

// With no global manager the windows must still work. Save goes through its dialog and remembers
// the folder but creates no file, and Reset calls nothing. The recorder still exists in the
// fixture, so its empty list and zero count show that it was not reached.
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
  // The one queued file answer was used, so the dialog did appear although there was nothing to
  // save.
  EXPECT_EQ(GuiTest::PendingDialogs(), 0);
}

wxString labelOf(wxWindow* window, int id) {
  wxWindow* label = window->FindWindow(id);
  return label ? label->GetLabel() : wxString("<none>");
}

// Reads the whole file in binary mode, without newline conversion. A file that cannot be opened
// gives an empty string.
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(GIWindows, PhotonMapSearchDistanceLoadPathAndGI) {
  SetEngines(1, 1, 0);
  Check(pm, PhotonMapWindow::ID_SEARCH_DISTANCE_ON, false);
  // The check box means "use this distance" and the field means "find it automatically", so
  // unchecking stores 1 and disables the distance.
  EXPECT_EQ(options.params.photonMap.auto_search_distance, 1);
  EXPECT_FALSE(Enabled(pm, PhotonMapWindow::ID_SEARCH_DISTANCE));
  Check(pm, PhotonMapWindow::ID_SEARCH_DISTANCE_ON, true);
  EXPECT_EQ(options.params.photonMap.auto_search_distance, 0);
  EXPECT_TRUE(Enabled(pm, PhotonMapWindow::ID_SEARCH_DISTANCE));
  // The box shows the stored flag inverted; a read-back leaves the flag alone.
  options.params.photonMap.auto_search_distance = 1;
  frame->TransferDataToWindow();
  EXPECT_FALSE(dynamic_cast<wxCheckBox*>(pm->FindWindow(PhotonMapWindow::ID_SEARCH_DISTANCE_ON))->GetValue());
  EXPECT_FALSE(Enabled(pm, PhotonMapWindow::ID_SEARCH_DISTANCE));
  EXPECT_TRUE(frame->TransferDataFromWindow());
  EXPECT_EQ(options.params.photonMap.auto_search_distance, 1);

  // The load path needs "From File" and the photon map as an engine.
  const struct {
    int radio, primary, secondary, stored;
    bool loadPath;
  } cases[] = {
      {PhotonMapWindow::ID_MODE_FROM_FILE, 1, 0, 1, true},  {PhotonMapWindow::ID_MODE_FROM_FILE, 0, 1, 1, true},
      {PhotonMapWindow::ID_MODE_FROM_FILE, 0, 3, 1, false}, {PhotonMapWindow::ID_MODE_NEW_MAP, 1, 1, 0, false},
  };
  // As with the light cache, the load path needs the mode and the engine: with engines 0 and 3 the
  // mode is stored as 1, yet path and Browse stay disabled.
  for (const auto& c : cases) {
    SetEngines(1, c.primary, c.secondary);
    Radio(c.radio, pm);
    EXPECT_EQ(options.params.photonMap.mode, c.stored) << c.primary << " " << c.secondary;
    EXPECT_EQ(Enabled(pm, PhotonMapWindow::ID_FROM_FILE), c.loadPath) << c.primary << " " << c.secondary;
    EXPECT_EQ(Enabled(pm, PhotonMapWindow::ID_BROWSE_FROM_FILE), c.loadPath) << c.primary << " " << c.secondary;
    // The stored modes in this table are 0 and 1, so 1 - stored is the other one. Filling with it
    // first forces the next fill to move the radio buttons itself.
    options.params.photonMap.mode = 1 - c.stored;
    pm->TransferDataToWindow();
    options.params.photonMap.mode = c.stored;
    pm->TransferDataToWindow();
    EXPECT_TRUE(pm->TransferDataFromWindow());
    EXPECT_EQ(options.params.photonMap.mode, c.stored);
  }
  Check(pm, PhotonMapWindow::ID_AUTO_SAVE, true);
  EXPECT_EQ(options.params.photonMap.auto_save, 1);
  EXPECT_TRUE(Enabled(pm, PhotonMapWindow::ID_SAVE_FILE));
  EXPECT_TRUE(Enabled(pm, PhotonMapWindow::ID_BROWSE_SAVE_FILE));

  // Without GI the whole window is disabled at the next fill.
  SetEngines(0, 1, 0);
  // Here the window as a whole is disabled, not its controls one by one, and the fill after GI is
  // switched on again brings it back.
  EXPECT_FALSE(pm->IsEnabled());
  SetEngines(1, 1, 0);
  EXPECT_TRUE(pm->IsEnabled());
}

TEST_F(GIWindows, PhotonMapFlagsAndMultiplierLimit) {
  SetEngines(1, 1, 0);
  auto& pmap = options.params.photonMap;
  // All three start at 0, so a flag that turns to 1 shows exactly when it was written: at the
  // click or at the later transfer.
  pmap.dont_delete = pmap.convex_hull_estimate = pmap.store_direct_light = 0;
  frame->TransferDataToWindow();
  // "Don't Delete" is written at the click, the other two at the read-back.
  Check(pm, PhotonMapWindow::ID_DONT_DELETE, true);
  Check(pm, PhotonMapWindow::ID_CONVEX_HULL, true);
  Check(pm, PhotonMapWindow::ID_STORE_DIRECT_LIGHT, true);
  EXPECT_EQ(pmap.dont_delete, 1);
  EXPECT_EQ(pmap.convex_hull_estimate, 0);
  EXPECT_EQ(pmap.store_direct_light, 0);
  EXPECT_TRUE(pm->TransferDataFromWindow());
  EXPECT_EQ(pmap.convex_hull_estimate, 1);
  EXPECT_EQ(pmap.store_direct_light, 1);

  // A multiplier beyond the spin's range is shown and stored at its limit.
  pmap.multiplier = 5.0e6f;
  pm->TransferDataToWindow();
  EXPECT_FLOAT_EQ(dynamic_cast<wxFloatSpinCtrl*>(pm->FindWindow(PhotonMapWindow::ID_MULTIPLIER))->GetValue(), 1.0e6f);
  // The control holds the limit and not the stored number, so filling and reading without any user
  // edit changes the multiplier from 5.0e6 to 1.0e6.
  EXPECT_TRUE(pm->TransferDataFromWindow());
  EXPECT_FLOAT_EQ(pmap.multiplier, 1.0e6f);
}

// Caustics have a switch of their own. GI is off throughout this test, and still the window is
// enabled and its controls change with the caustics switch.
TEST_F(GIWindows, CausticsControlsFollowTheirOwnSwitchNotGI) {
  auto& c = options.params.caustics;
  c.on = 0;
  // Mode 1 and auto save are preset while the switch is off, so that turning it on has to enable
  // the load path and the auto-save path in one step.
  c.mode = 1;
  c.auto_save = 1;
  c.dont_delete = 0;
  SetEngines(0, 0, 0);
  EXPECT_TRUE(caustics->IsEnabled());
  std::vector<int> followOn = {CausticsWindow::ID_MODE_BOX, CausticsWindow::ID_POST_RENDER_BOX};
  // The controls are taken as a run of ids, so the enum must keep them together between these two.
  // The two group boxes are added by name. An id placed inside the run is expected to be disabled
  // while caustics are off.
  for (int id = CausticsWindow::ID_MAX_PHOTONS; id <= CausticsWindow::ID_BROWSE_SAVE_FILE; ++id) followOn.push_back(id);
  // These stay usable with caustics off: the switch itself, Save, Reset and the two size lines.
  const int always[] = {CausticsWindow::ID_ON, CausticsWindow::ID_SAVE_MAP, CausticsWindow::ID_RESET_MAP,
                        CausticsWindow::ID_SAMPLES, CausticsWindow::ID_BYTES};
  for (int id : followOn) EXPECT_FALSE(Enabled(caustics, id)) << "control " << id;
  for (int id : always) EXPECT_TRUE(Enabled(caustics, id)) << "control " << id;

  // Checking "On" with mode 1 and auto save on enables both paths at once.
  Check(caustics, CausticsWindow::ID_ON, true);
  EXPECT_EQ(c.on, 1);
  for (int id : followOn) EXPECT_TRUE(Enabled(caustics, id)) << "control " << id;
  // Each path follows its own switch while on.
  Radio(CausticsWindow::ID_MODE_NEW_MAP, caustics);
  Check(caustics, CausticsWindow::ID_AUTO_SAVE, false);
  EXPECT_EQ(c.mode, 0);
  EXPECT_EQ(c.auto_save, 0);
  // Mode and auto save were changed by their own buttons while caustics stayed on, so the two
  // paths and their Browse buttons must go grey without a fill.
  for (int id : {CausticsWindow::ID_FROM_FILE, CausticsWindow::ID_BROWSE_FROM_FILE, CausticsWindow::ID_SAVE_FILE,
                 CausticsWindow::ID_BROWSE_SAVE_FILE})
    EXPECT_FALSE(Enabled(caustics, id)) << "control " << id;

  // "Don't Delete" reaches the model only with a read-back.
  Check(caustics, CausticsWindow::ID_DONT_DELETE, true);
  EXPECT_EQ(c.dont_delete, 0);
  EXPECT_TRUE(caustics->TransferDataFromWindow());
  EXPECT_EQ(c.dont_delete, 1);
}

TEST_F(GIWindows, PhotonMapWindowsShowTheirSizesAndShareTheirReset) {
  SetEngines(1, 1, 0);
  manager.sizes["photon"] = {7, 512};
  manager.sizes["caustics"] = {3, 1572864};
  // The size lines are text taken from the manager at fill time; changing `sizes` alone does not
  // alter what is shown.
  frame->TransferDataToWindow();
  EXPECT_EQ(labelOf(pm, PhotonMapWindow::ID_SAMPLES), "7 samples");
  EXPECT_EQ(labelOf(pm, PhotonMapWindow::ID_BYTES), "512 bytes (0.0 MB)");
  EXPECT_EQ(labelOf(caustics, CausticsWindow::ID_SAMPLES), "3 samples");
  // The megabytes are bytes divided by 1048576 with one decimal: 1572864 gives 1.5, while 512 is
  // far below 0.05 and shows as 0.0.
  EXPECT_EQ(labelOf(caustics, CausticsWindow::ID_BYTES), "1572864 bytes (1.5 MB)");
  // Either Reset empties both photon maps and shows its own map emptied.
  manager.sizes.clear();
  // The recorder's sizes were cleared just before, so the label turns to "0 samples" if the window
  // asks the manager again after the reset. The recorder itself does not zero anything on a reset.
  GuiTest::Click(pm->FindWindow(PhotonMapWindow::ID_RESET_MAP));
  EXPECT_EQ(manager.photonResets, 1);
  EXPECT_EQ(labelOf(pm, PhotonMapWindow::ID_SAMPLES), "0 samples");
  GuiTest::Click(caustics->FindWindow(CausticsWindow::ID_RESET_MAP));
  EXPECT_EQ(manager.photonResets, 2);
  EXPECT_EQ(labelOf(caustics, CausticsWindow::ID_BYTES), "0 bytes (0.0 MB)");
  // Neither button may touch the light cache or the irradiance map.
  EXPECT_EQ(manager.resets + manager.irradianceResets, 0);
}

TEST_F(GIWindows, WhichPhotonMapDialogsRememberTheirFolder) {
  SetEngines(1, 1, 0);
  options.params.caustics.on = 1;
  frame->TransferDataToWindow();
  const fs::path saved = dir / "saved" / "caustics.lmpmap";
  const fs::path loaded = dir / "loaded" / "map.lmpmap";
  // Both folders exist before the dialogs are answered, so that each dialog can be pointed into a
  // different one and the folder it opens in tells which was remembered.
  fs::create_directories(saved.parent_path());
  fs::create_directories(loaded.parent_path());
  { std::ofstream(loaded) << "x"; }

  DialogSeen seen;
  answerFileDialog(saved.wstring(), &seen);
  GuiTest::Click(caustics->FindWindow(CausticsWindow::ID_SAVE_MAP));
  EXPECT_EQ(seen.title, "Save current Caustics Photon Map");
  ASSERT_EQ(manager.saved.size(), 1u);
  EXPECT_EQ(manager.saved[0], "caustics " + saved.string());
  EXPECT_EQ(caustics->GetRememberedFolder(), saved.parent_path().wstring());
  // The caustics "Browse" dialogs open in the default folder, not the one
  // Save remembered, and leave it as it is.
  for (int id : {CausticsWindow::ID_BROWSE_FROM_FILE, CausticsWindow::ID_BROWSE_SAVE_FILE}) {
    answerFileDialog(loaded.wstring(), &seen);
    GuiTest::Click(caustics->FindWindow(id));
    // The folder seen is the one at opening, because answerFileDialog notes it before it sets the
    // path.
    EXPECT_NE(seen.folder, saved.parent_path().wstring()) << id;
  }
  EXPECT_EQ(options.causticsMapFile, loaded.wstring());
  EXPECT_EQ(options.causticsMapAutoSaveFile, loaded.wstring());
  EXPECT_EQ(caustics->GetRememberedFolder(), saved.parent_path().wstring());

  // In the photon map window a confirmed "Browse" moves the folder of Save.
  answerFileDialog(loaded.wstring(), &seen);
  GuiTest::Click(pm->FindWindow(PhotonMapWindow::ID_BROWSE_FROM_FILE));
  EXPECT_EQ(seen.title, "Load Photon Map From File");
  EXPECT_EQ(options.photonMapFile, loaded.wstring());
  answerFileDialog((dir / "photon.lmpmap").wstring(), &seen);
  GuiTest::Click(pm->FindWindow(PhotonMapWindow::ID_SAVE_MAP));
  EXPECT_EQ(seen.title, "Save current Photon Map");
  EXPECT_EQ(seen.folder, loaded.parent_path().wstring());
  // The count grows by the one Save of the photon map window; choosing paths with Browse does not
  // ask the manager for a save.
  ASSERT_EQ(manager.saved.size(), 2u);
  EXPECT_EQ(manager.saved[1], "photon " + (dir / "photon.lmpmap").string());
}

TEST_F(GIWindows, IrradianceMapModesAndPaths) {
  auto& irr = options.params.irradianceMap;
  const int radios[] = {IrradianceMapWindow::ID_MODE_SINGLE_FRAME, IrradianceMapWindow::ID_MODE_INCREMENTAL,
                        IrradianceMapWindow::ID_MODE_BUCKET, IrradianceMapWindow::ID_MODE_FROM_FILE};
  // `radio` is the button that must be selected, 0 for none. `fromFile` needs mode 2 and the
  // irradiance map as primary engine, so {2, 1, 0} leaves it off. `autoSavePath` needs auto save
  // and a mode other than 2. Modes 7 and 1 have no button here, and reading the window back then
  // stores 2 instead of keeping them.
  const struct {
    int mode, primary, autoSave, radio;
    bool fromFile, autoSavePath;
    int readBack;
  } cases[] = {
      {0, 0, 1, IrradianceMapWindow::ID_MODE_SINGLE_FRAME, false, true, 0},
      {4, 0, 1, IrradianceMapWindow::ID_MODE_INCREMENTAL, false, true, 4},
      {5, 0, 0, IrradianceMapWindow::ID_MODE_BUCKET, false, false, 5},
      {2, 0, 1, IrradianceMapWindow::ID_MODE_FROM_FILE, true, false, 2},
      {2, 1, 0, IrradianceMapWindow::ID_MODE_FROM_FILE, false, false, 2},
      {7, 0, 1, 0, false, true, 2},
      {1, 0, 0, 0, false, false, 2},
  };
  for (const auto& c : cases) {
    irr.mode = c.mode;
    irr.auto_save = c.autoSave;
    SetEngines(1, c.primary, 0);
    for (int id : radios)
      EXPECT_EQ(dynamic_cast<wxRadioButton*>(im->FindWindow(id))->GetValue(), id == c.radio)
          << "mode " << c.mode << " button " << id;
    EXPECT_EQ(Enabled(im, IrradianceMapWindow::ID_FROM_FILE), c.fromFile) << "mode " << c.mode;
    EXPECT_EQ(Enabled(im, IrradianceMapWindow::ID_BROWSE_FROM_FILE), c.fromFile) << "mode " << c.mode;
    EXPECT_EQ(Enabled(im, IrradianceMapWindow::ID_SAVE_FILE), c.autoSavePath) << "mode " << c.mode;
    EXPECT_EQ(Enabled(im, IrradianceMapWindow::ID_BROWSE_SAVE_FILE), c.autoSavePath) << "mode " << c.mode;
    EXPECT_TRUE(im->TransferDataFromWindow());
    EXPECT_EQ(irr.mode, c.readBack);
  }

  // A mode button stores its mode and sets the load path at once; the
  // auto-save path follows the mode only at the next fill.
  irr.mode = 0;
  irr.auto_save = 1;
  SetEngines(1, 0, 0);
  Radio(IrradianceMapWindow::ID_MODE_FROM_FILE, im);
  EXPECT_EQ(irr.mode, 2);
  EXPECT_TRUE(Enabled(im, IrradianceMapWindow::ID_FROM_FILE));
  // Still enabled after the click on "from file": the click handler sets the load path but not
  // this one. The fill that follows disables it, because mode 2 has no auto-save path.
  EXPECT_TRUE(Enabled(im, IrradianceMapWindow::ID_SAVE_FILE));
  frame->TransferDataToWindow();
  EXPECT_FALSE(Enabled(im, IrradianceMapWindow::ID_SAVE_FILE));
  Radio(IrradianceMapWindow::ID_MODE_BUCKET, im);
  EXPECT_EQ(irr.mode, 5);
  EXPECT_FALSE(Enabled(im, IrradianceMapWindow::ID_FROM_FILE));
  // The auto save check box, unlike the mode buttons, updates its path at the click.
  Check(im, IrradianceMapWindow::ID_AUTO_SAVE, false);
  EXPECT_EQ(irr.auto_save, 0);
  EXPECT_FALSE(Enabled(im, IrradianceMapWindow::ID_SAVE_FILE));

  // The rates are not compared with each other.
  irr.min_rate = 5;
  irr.max_rate = -2;
  frame->TransferDataToWindow();
  EXPECT_TRUE(frame->TransferDataFromWindow());
  EXPECT_EQ(irr.min_rate, 5);
  EXPECT_EQ(irr.max_rate, -2);

  SetEngines(0, 0, 0);
  EXPECT_FALSE(im->IsEnabled());
}

TEST_F(GIWindows, IrradianceDetailEnhancementKeepsItsBoxAndSwitch) {
  SetEngines(1, 0, 0);
  wxWindow* box = nullptr;
  // The group box is looked up by class and label among the direct children of the window, so it
  // must stay a child of the window and keep this text.
  for (wxWindow* child : im->GetChildren())
    if (dynamic_cast<wxStaticBox*>(child) && child->GetLabel() == "Detail enhancement") box = child;
  ASSERT_NE(box, nullptr);
  const int follow[] = {IrradianceMapWindow::ID_DETAIL_SCALE, IrradianceMapWindow::ID_DETAIL_RADIUS,
                        IrradianceMapWindow::ID_DETAIL_SUBDIVS};
  for (bool on : {false, true}) {
    Check(im, IrradianceMapWindow::ID_DETAIL_ON, on);
    EXPECT_EQ(options.params.irradianceMap.detail_enhancement, on ? 1 : 0);
    // Turning detail enhancement off must not disable the box or the switch in it, or the user
    // could not turn it on again. Just the three controls and their labels follow.
    EXPECT_TRUE(box->IsEnabled());
    EXPECT_TRUE(Enabled(im, IrradianceMapWindow::ID_DETAIL_ON));
    for (int id : follow) EXPECT_EQ(Enabled(im, id), on) << "control " << id;
    // The labels of the group follow too.
    for (wxWindow* child : im->GetChildren()) {
      // The labels are recognised by their text, so new wording in the window has to be repeated
      // here.
      if (child->GetLabel() == "Radius" || child->GetLabel() == "Subdiv mult") {
        EXPECT_EQ(child->IsEnabled(), on) << child->GetLabel();
      }
    }
  }
}

TEST_F(GIWindows, IrradianceMapSaveResetAndSizes) {
  SetEngines(1, 0, 0);
  // 1048576 bytes are exactly one megabyte in the display, hence "1.0 MB". The size is changed
  // again further down so that an old label and a refreshed one can be told apart.
  manager.sizes["irradiance"] = {12, 1048576};
  frame->TransferDataToWindow();
  EXPECT_EQ(labelOf(im, IrradianceMapWindow::ID_MAP_SAMPLES), "12 samples");
  EXPECT_EQ(labelOf(im, IrradianceMapWindow::ID_MAP_BYTES), "1048576 bytes (1.0 MB)");

  // Save streams the map into the file, without a progress callback, and
  // does not refresh the size lines.
  manager.sizes["irradiance"] = {20, 2048};
  const fs::path target = dir / "map.lmmap";
  DialogSeen seen;
  answerFileDialog(target.wstring(), &seen);
  GuiTest::Click(im->FindWindow(IrradianceMapWindow::ID_SAVE_MAP));
  EXPECT_EQ(seen.title, "Save current Irradiance Map");
  EXPECT_EQ(manager.saved, std::vector<std::string>{"irradiance"});
  // The recorder wrote this text into the stream it was given, so finding it in the file shows
  // that the window connects the stream to the chosen path.
  EXPECT_EQ(fileText(target), "irradiance map");
  EXPECT_EQ(im->GetRememberedFolder(), dir.wstring());
  EXPECT_EQ(labelOf(im, IrradianceMapWindow::ID_MAP_SAMPLES), "12 samples");

  // A save that fails is reported and leaves the existing file as it was,
  // with nothing else left in the folder.
  manager.irradianceMap = "half a m";
  // The recorder now writes 8 bytes of a map and then answers with an error, which is a save that
  // breaks off halfway.
  manager.saveResult = EIO;
  wxString text;
  answerFileDialog(target.wstring());
  answerMessage(&text);
  GuiTest::Click(im->FindWindow(IrradianceMapWindow::ID_SAVE_MAP));
  EXPECT_EQ(manager.saved.size(), 2u);
  EXPECT_TRUE(text.StartsWith("Failed to save the map to")) << text;
  // The old content survives although new bytes were streamed, so the data may not go straight
  // over the target: the target may change only once the manager has answered with success.
  EXPECT_EQ(fileText(target), "irradiance map");
  // The folder holds one entry, the map itself, so whatever the failed save wrote on the way has
  // been removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // Reset refreshes them.
  GuiTest::Click(im->FindWindow(IrradianceMapWindow::ID_RESET_MAP));
  EXPECT_EQ(manager.irradianceResets, 1);
  // The manager has reported 20 samples since before the first Save, but the label kept 12 until
  // now, so it is the reset that asks again.
  EXPECT_EQ(labelOf(im, IrradianceMapWindow::ID_MAP_SAMPLES), "20 samples");
  EXPECT_EQ(labelOf(im, IrradianceMapWindow::ID_MAP_BYTES), "2048 bytes (0.0 MB)");

  // While a render runs, Save and Reset of every map window are refused.
  frame->rendering = true;
  const std::pair<wxWindow*, int> buttons[] = {
      {pm, PhotonMapWindow::ID_SAVE_MAP},       {pm, PhotonMapWindow::ID_RESET_MAP},
      {caustics, CausticsWindow::ID_SAVE_MAP},  {caustics, CausticsWindow::ID_RESET_MAP},
      {im, IrradianceMapWindow::ID_SAVE_MAP},   {im, IrradianceMapWindow::ID_RESET_MAP},
  };
  for (const auto& [window, id] : buttons) {
    text.clear();
    // One message is queued for each button, and `text` is emptied first, so a click that shows
    // nothing cannot pass with the text of the button before.
    answerMessage(&text);
    GuiTest::Click(window->FindWindow(id));
    EXPECT_EQ(text, "Please wait for the current render to finish") << id;
  }
  EXPECT_EQ(manager.saved.size(), 2u);
  // The 1 is the irradiance reset made earlier in this test; the refused clicks add nothing.
  EXPECT_EQ(manager.photonResets + manager.irradianceResets, 1);
}

// Checks the two text functions directly, with no window. 4000000000 is above the signed 32-bit
// range, so it must be treated as unsigned, and 4000000000 / 1048576 is 3814.697, shown as 3814.7.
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
  // Filter type 1 is the one with the interpolation samples row, so that row belongs in the
  // picture.
  options.params.lightCache.filter_type = 1;
  frame->Show();
  frame->ShowFoldPanelContent(kGI, true);
  frame->ShowFoldPanelContent(kLightCache, true);
  // Lets the opened panels be laid out and painted before the picture is taken.
  GuiTest::Pump();
  GuiTest::Screenshot(frame, "options_gi_windows");
}

}  // namespace
