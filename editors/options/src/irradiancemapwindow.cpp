/*
 * Builds the panel that edits the irradiance map settings and keeps its controls in step with the
 * render options. Plain values are bound to their fields by validators, whereas the mode buttons
 * and the two file paths pass through GIMapControls, so both transfer methods handle them apart
 * from the base class call. Click handlers store the changed option first and then run an update
 * rule that reads the options, not the controls. The tables kModes and kIds tell the shared
 * helpers which controls of this window to work on.
 */
#include "options/irradiancemapwindow.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cfloat>

#include "boundcontrols.h"
#include "core/alloptions.h"
#include "core/plugman.h"
#include "coregui/intvalidators.h"
#include "gimapcontrols.h"
#include "lumo/globallight.h"
#include "options/gimapfile.h"
#include "options/optionchoices.h"

using namespace BoundControls;

namespace {

// Values of the irradiance map's mode that the window offers.
enum { kSingleFrame = 0, kFromFile = 2, kIncremental = 4, kBucket = 5 };

// Ties each radio button to its label, stored mode value and help text. The stored value is not
// the position in the table: Bucket Mode comes third but is stored as 5. Building, showing,
// reading and clicking the buttons all use this table, but a new mode also needs an entry in the
// event table.
const std::initializer_list<GIMapControls::Mode> kModes = {
    {IrradianceMapWindow::ID_MODE_SINGLE_FRAME, L"Single Frame", kSingleFrame,
     L"A new map is created for each frame. Good for : still images and animations with moving objects"},
    {IrradianceMapWindow::ID_MODE_INCREMENTAL, L"Incremental add to current map", kIncremental,
     L"On each frame samples are added to existing map only where required. Good for : fly-through animations"},
    {IrradianceMapWindow::ID_MODE_BUCKET, L"Bucket Mode", kBucket,
     L"A separate map is generated for each bucket - no global map created. Not recommended for regular use. Good "
     L"for: region renders"},
    {IrradianceMapWindow::ID_MODE_FROM_FILE, L"From File", kFromFile,
     L"Map is loaded at render start - no new samples are added. Good for: fly-through animations with "
     L"pre-calculated maps"},
};
// Descriptions and patterns alternate between the bars. The whole string is passed to
// wxGetTranslation, so a translation must keep the bars and patterns intact.
constexpr wchar_t kWildcard[] = L"Lumo Irradiance Map Files (*.lmmap)|*.lmmap|All Files (*.*)|*.*";

// The position in the list is the stored value, here 0 for Screen and 1 for World, so the order
// must not change. The same holds for the two lists below.
const wxArrayString& scaleChoices() {
  static const wxArrayString choices = translatedChoices({L"Screen", L"World"});
  return choices;
}

const wxArrayString& interpolationChoices() {
  static const wxArrayString choices = translatedChoices(
      {L"Weighted Average", L"Least Squares Fit", L"Delone Triangulation", L"Least Squares w/Voronoi Weights"});
  return choices;
}

const wxArrayString& lookupChoices() {
  static const wxArrayString choices =
      translatedChoices({L"Quad Balanced", L"Nearest", L"Overlapping", L"Density Based"});
  return choices;
}

using W = IrradianceMapWindow;
// The entries are matched by position and are all plain window ids, so swapping two of them would
// still compile but connect the helpers to the wrong controls. The two wxID_ANY entries cannot be
// looked up by id later.
const GIMapControls::Ids kIds = {wxID_ANY, W::ID_FROM_FILE, W::ID_BROWSE_FROM_FILE, W::ID_SAVE_MAP, W::ID_RESET_MAP,
                                 W::ID_MAP_SAMPLES, W::ID_MAP_BYTES, wxID_ANY, W::ID_DONT_DELETE, W::ID_AUTO_SAVE,
                                 W::ID_SAVE_FILE, W::ID_BROWSE_SAVE_FILE};

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(IrradianceMapWindow, wxSizedFoldPanelWindow);

wxBEGIN_EVENT_TABLE(IrradianceMapWindow, wxSizedFoldPanelWindow)
  EVT_RADIOBUTTON(IrradianceMapWindow::ID_MODE_SINGLE_FRAME, IrradianceMapWindow::OnModeSelected)
  EVT_RADIOBUTTON(IrradianceMapWindow::ID_MODE_INCREMENTAL, IrradianceMapWindow::OnModeSelected)
  EVT_RADIOBUTTON(IrradianceMapWindow::ID_MODE_BUCKET, IrradianceMapWindow::OnModeSelected)
  EVT_RADIOBUTTON(IrradianceMapWindow::ID_MODE_FROM_FILE, IrradianceMapWindow::OnModeSelected)
  EVT_CHECKBOX(IrradianceMapWindow::ID_AUTO_SAVE, IrradianceMapWindow::OnAutoSaveClicked)
  EVT_CHECKBOX(IrradianceMapWindow::ID_DETAIL_ON, IrradianceMapWindow::OnDetailEnhancementClicked)
  EVT_BUTTON(IrradianceMapWindow::ID_BROWSE_FROM_FILE, IrradianceMapWindow::OnBrowseFromFile)
  EVT_BUTTON(IrradianceMapWindow::ID_BROWSE_SAVE_FILE, IrradianceMapWindow::OnBrowseAutoSaveFile)
  EVT_BUTTON(IrradianceMapWindow::ID_SAVE_MAP, IrradianceMapWindow::OnSaveCurrentMap)
  EVT_BUTTON(IrradianceMapWindow::ID_RESET_MAP, IrradianceMapWindow::OnResetCurrentMap)
wxEND_EVENT_TABLE()

IrradianceMapWindow::IrradianceMapWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id,
                                         const wxPoint& pos, const wxSize& size, long style, const wxString& name) {
  Create(options, parent, id, pos, size, style, name);
}

bool IrradianceMapWindow::Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id,
                                 const wxPoint& pos, const wxSize& size, long style, const wxString& name) {
  // The controls are made in the callback, which needs m_options to be set already.
  return createPanel(this, m_options, options, parent, id, pos, size, style, name, false, [this] { CreateControls(); });
}

// Adds the groups from top to bottom in the order in which they appear. Each bound control keeps
// the address of a field in m_options, so that object has to outlive the window's controls.
void IrradianceMapWindow::CreateControls() {
  auto& im = m_options->params.irradianceMap;
  auto* top = new wxBoxSizer(wxVERTICAL);
  const auto group = [&](const wchar_t* caption) {
    auto* box = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, wxGetTranslation(caption)), wxVERTICAL);
    top->Add(box, 0, wxEXPAND | wxALL, 5);
    return box;
  };
  const int cell = wxALIGN_CENTER_VERTICAL;
  // Fills two grid cells per call, label then control, so a grid with six columns takes three
  // calls per row.
  const auto labelled = [&](wxSizer* grid, const wchar_t* caption, wxWindow* control) {
    grid->Add(new wxStaticText(this, wxID_STATIC, wxGetTranslation(caption)), 0, cell | wxALIGN_RIGHT);
    grid->Add(control, 0, cell);
  };
  const auto combo = [&](wxWindowID id, const wxArrayString& names, int32_t* field) {
    wxComboBox* control = choice(this, id, names, field);
    // Keeps an index outside the choices as it is.
    control->SetValidator(wxChoiceIndexValidator(field));
    return control;
  };
  // Starts the control at the field's present value instead of a fixed default.
  const auto threshold = [&](wxWindowID id, float* field) {
    return floatSpin(this, id, field, 0.0f, 1000.0f, 0.01f, *field);
  };

  wxStaticBoxSizer* basic = group(L"Basic Parameters");
  auto* rates = new wxFlexGridSizer(3, 6, 10, 5);
  basic->Add(rates, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  labelled(rates, L"Min Rate", intSpin(this, ID_MIN_RATE, &im.min_rate, -100, 100, 1));
  labelled(rates, L"Max Rate", intSpin(this, ID_MAX_RATE, &im.max_rate, -100, 100, 1));
  labelled(rates, L"Color Threshold", threshold(ID_COLOR_THRESHOLD, &im.color_threshold));
  labelled(rates, L"HSph. Subdivs", intSpin(this, ID_HSUBDIVS, &im.subdivs, 1, 1000, 1));
  labelled(rates, L"Samples", intSpin(this, ID_SAMPLES, &im.interp_samples, 1, 10000, 1));
  labelled(rates, L"Normal Threshold", threshold(ID_NORMAL_THRESHOLD, &im.normal_threshold));
  // The first six pairs fill two rows of six cells. Four empty cells then move Distance Threshold
  // to the last two columns, below the other two thresholds.
  for (int i = 0; i < 4; ++i) rates->AddSpacer(0);
  labelled(rates, L"Distance Threshold", threshold(ID_DISTANCE_THRESHOLD, &im.distance_threshold));

  wxStaticBoxSizer* basicOptions = group(L"Basic Options");
  auto* shows = new wxFlexGridSizer(1, 3, 5, 5);
  basicOptions->Add(shows, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  shows->Add(check(this, ID_SHOW_CALC, wxGetTranslation(L"Show Calculation Phase"), &im.show_calc_phase));
  shows->Add(check(this, ID_SHOW_SAMPLES, wxGetTranslation(L"Show Samples"), &im.show_samples));
  shows->Add(check(this, ID_SHOW_DIRECT_LIGHT, wxGetTranslation(L"Show Direct Light"), &im.show_direct_light));

  // Kept in a member because UpdateDetailEnhancementControls later enables or greys the group as a
  // whole.
  m_detailSizer = group(L"Detail enhancement");
  // The ten columns are one check box, three spacers and three pairs of label and control, so
  // everything fits on one row.
  auto* detail = new wxFlexGridSizer(1, 10, 5, 5);
  m_detailSizer->Add(detail, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  detail->Add(check(this, ID_DETAIL_ON, wxGetTranslation(L"On"), &im.detail_enhancement), 0, cell);
  detail->AddSpacer(10);
  labelled(detail, L"Scale", combo(ID_DETAIL_SCALE, scaleChoices(), &im.detail_scale));
  detail->AddSpacer(10);
  // The minimum of 0.001 keeps the radius above zero, while FLT_MAX leaves it practically without
  // an upper limit.
  labelled(detail, L"Radius",
           floatSpin(this, ID_DETAIL_RADIUS, &im.detail_radius, 0.001f, FLT_MAX, 1.0f, 60.0f, wxSize(60, -1)));
  detail->AddSpacer(10);
  labelled(detail, L"Subdiv mult",
           floatSpin(this, ID_DETAIL_SUBDIVS, &im.detail_subdivs_mult, 0.0f, FLT_MAX, 0.05f, 0.3f, wxSize(60, -1)));

  wxStaticBoxSizer* advanced = group(L"Advanced Options");
  auto* lookups = new wxFlexGridSizer(3, 2, 0, 0);
  advanced->Add(lookups, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  labelled(lookups, L"Interpolation Type", combo(ID_INTERPOLATION, interpolationChoices(), &im.interpolation_mode));
  labelled(lookups, L"Sample Lookup Type", combo(ID_LOOKUP, lookupChoices(), &im.lookup_mode));
  labelled(lookups, L"Calc Samples",
           intSpin(this, ID_CALC_SAMPLES, &im.calc_interp_samples, 1, 1000, 1, wxSize(60, -1)));
  auto* passes = new wxBoxSizer(wxHORIZONTAL);
  advanced->Add(passes, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
  passes->Add(check(this, ID_MULTIPASS, wxGetTranslation(L"Multipass"), &im.multipass), 0, wxALL, 5);
  passes->Add(check(this, ID_RANDOMIZE, wxGetTranslation(L"Randomize Samples"), &im.randomize_samples), 0, wxALL, 5);
  passes->Add(check(this, ID_CHECK_VISIBILITY, wxGetTranslation(L"Check Sample Visibility"),
                    &im.check_sample_visibility),
              0, wxALL, 5);

  // The mode and map file groups come from the shared helper. The two flags are passed by address,
  // and the paths are transferred separately by ShowPaths and StorePaths.
  GIMapControls::AddGroups(this, top, kModes,
                           kIds,
                           &im.dont_delete, &im.auto_save, m_options->irradianceMapFile,
                           m_options->irradianceMapAutoSaveFile);
  SetSizer(top);
}

// ---- Transfers

bool IrradianceMapWindow::HasTransferControls() {
  // Both transfers depend on this check: if the options or one of these controls is absent, they
  // return false before reading or writing a value.
  return m_options && GIMapControls::HasControls(this, {ID_MODE_SINGLE_FRAME, ID_MODE_INCREMENTAL, ID_MODE_BUCKET,
                                                        ID_MODE_FROM_FILE, ID_FROM_FILE, ID_SAVE_FILE});
}

// Fills the window in two steps, first the mode, map size and paths, then the controls with
// validators. The enabled states come last because they depend on the options and not on what the
// controls show.
bool IrradianceMapWindow::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  if (!HasTransferControls()) return false;
  GIMapControls::ShowMode(this, kModes, m_options->params.irradianceMap.mode);
  GIMapControls::ShowMapSize(this, ID_MAP_SAMPLES, ID_MAP_BYTES,
                             &LmUtils::DefaultGlobalLightManager::getIrradianceMapInfo);
  GIMapControls::ShowPaths(this, kIds, m_options->irradianceMapFile, m_options->irradianceMapAutoSaveFile);
  const bool result = wxSizedFoldPanelWindow::TransferDataToWindow();
  // With GI off the whole panel is disabled, whatever the rules below decide for single controls.
  Enable(m_options->params.gi.on != 0);
  UpdateAutoSaveControls();
  UpdateFromFileControls();
  UpdateDetailEnhancementControls();
  return result;
}

// Reads the mode and paths itself and leaves the bound fields to the base class.
bool IrradianceMapWindow::TransferDataFromWindow() {
  wxScopedFreeze freeze(this);
  if (!HasTransferControls()) return false;
  m_options->params.irradianceMap.mode = GIMapControls::ReadMode(this, kModes, kFromFile);
  // The result is kept instead of returned at once, so a path that could not be stored does not
  // stop the other values from being transferred.
  const bool stored = GIMapControls::StorePaths(this, kIds, m_options->irradianceMapFile, L"irradiance map file",
                                                m_options->irradianceMapAutoSaveFile, L"irradiance map auto-save file");
  // The base call stands first in the condition so that it runs even when stored is false; the
  // method still reports that failure.
  return wxSizedFoldPanelWindow::TransferDataFromWindow() && stored;
}

// ---- Update rules

void IrradianceMapWindow::UpdateAutoSaveControls() {
  if (!m_options) return;
  wxScopedFreeze freeze(this);
  const auto& im = m_options->params.irradianceMap;
  // The auto-save path is of use only when the map is calculated. With auto_save at 1 and the mode
  // at 2, From File, the path and its button are greyed.
  GIMapControls::EnablePair(this, ID_SAVE_FILE, ID_BROWSE_SAVE_FILE, im.auto_save != 0 && im.mode != kFromFile);
}

void IrradianceMapWindow::UpdateFromFileControls() {
  if (!m_options) return;
  wxScopedFreeze freeze(this);
  // Both conditions must hold: the mode is From File and the irradiance map is the primary engine.
  // The engine is chosen in another window, so this rule has to run again on each transfer to this
  // one.
  GIMapControls::EnablePair(this, ID_BROWSE_FROM_FILE, ID_FROM_FILE,
                            m_options->params.irradianceMap.mode == kFromFile &&
                                m_options->params.gi.primary_engine == LmUtils::GI_ENGINE_IRRADIANCE_MAP);
}

// Greys the detail settings while the enhancement is off. It does nothing until the group and its
// check box exist.
void IrradianceMapWindow::UpdateDetailEnhancementControls() {
  wxWindow* on = FindWindow(ID_DETAIL_ON);
  if (!m_detailSizer || !on || !m_options) return;
  wxScopedFreeze freeze(this);
  // This covers the whole group, including the On check box. The box and the check box are
  // therefore enabled again afterwards, or the user could not switch the enhancement back on.
  wxEnableStaticBoxSizer(m_detailSizer, m_options->params.irradianceMap.detail_enhancement != 0);
  m_detailSizer->GetStaticBox()->Enable();
  on->Enable();
}

// ---- Handlers

void IrradianceMapWindow::OnModeSelected(wxCommandEvent& event) {
  // Translates the clicked button's id into its mode value, for example ID_MODE_BUCKET into 5. An
  // id that is not in the table changes nothing.
  for (const auto& mode : kModes) {
    if (mode.id != event.GetId()) continue;
    wxScopedFreeze freeze(this);
    m_options->params.irradianceMap.mode = mode.value;
    UpdateFromFileControls();
  }
}

void IrradianceMapWindow::OnAutoSaveClicked(wxCommandEvent& event) {
  wxScopedFreeze freeze(this);
  // Must be stored before the update, which takes the flag from the options.
  m_options->params.irradianceMap.auto_save = event.IsChecked() ? 1 : 0;
  UpdateAutoSaveControls();
}

// Stores the switch and then updates the group; the scale, radius and subdivision values are kept
// while greyed.
void IrradianceMapWindow::OnDetailEnhancementClicked(wxCommandEvent& event) {
  m_options->params.irradianceMap.detail_enhancement = event.IsChecked() ? 1 : 0;
  UpdateDetailEnhancementControls();
}

void IrradianceMapWindow::OnBrowseFromFile(wxCommandEvent&) {
  // The false asks for an existing file to open. The same m_folder is passed by the load,
  // auto-save and save commands, so they share one remembered folder.
  GIMapControls::BrowseInto(this, m_options->irradianceMapFile, wxGetTranslation(L"Load Irradiance Map From File"),
                            wxGetTranslation(kWildcard), false, &m_folder, L"irradiance map file");
}

void IrradianceMapWindow::OnBrowseAutoSaveFile(wxCommandEvent&) {
  // The true selects a save dialog, as the file need not exist yet. Choosing it here writes no
  // map; it just sets the path used for auto-saving.
  GIMapControls::BrowseInto(this, m_options->irradianceMapAutoSaveFile,
                            wxGetTranslation(L"Auto Save Irradiance Map To File"), wxGetTranslation(kWildcard), true,
                            &m_folder, L"irradiance map auto-save file");
}

// The map goes into a temporary file beside the chosen one, which replaces
// it only when the whole map was written: a failed save leaves an existing
// file as it was.
void IrradianceMapWindow::OnSaveCurrentMap(wxCommandEvent&) {
  // The shared helper receives the dialog texts and a function that does the writing, so only the
  // choice of map is specific to this window.
  GIMapControls::SaveMap(this, wxGetTranslation(L"Save current Irradiance Map"), wxGetTranslation(kWildcard), &m_folder,
                         [](LmUtils::DefaultGlobalLightManager& manager, const char* path) {
                           // The inner function writes the map to the stream that saveGICacheFile
                           // gives it, and the result goes back to the helper. It holds the
                           // manager by reference, so it must not be kept beyond this call.
                           return LmUtils::saveGICacheFile(path, [&manager](LmUtils::PStream& stream) {
                             return manager.saveIrradianceMap(stream, nullptr);
                           });
                         });
}

// Passes the manager's reset method as a member pointer and leaves it to the shared helper to call
// it on a manager.
void IrradianceMapWindow::OnResetCurrentMap(wxCommandEvent&) {
  GIMapControls::ResetMap(this, &LmUtils::DefaultGlobalLightManager::resetIrradianceMap);
}
