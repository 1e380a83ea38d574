/*
 * Builds an option panel that edits the caustics settings held in a shared AllOptions object.
 * CreateControls ties most widgets directly to option fields, while the map mode and the two file
 * paths are carried across by hand in the two Transfer methods. Handlers for the check boxes and
 * mode buttons write their option at once and then call an Update method, which reads the options,
 * not the widgets, to decide what is enabled. So an option has to be written before its Update
 * method is called.
 */
#include "options/causticswindow.h"

#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cfloat>
#include <vector>

#include "boundcontrols.h"
#include "core/alloptions.h"
#include "gimapcontrols.h"
#include "lumo/globallight.h"
#include "options/gimapfile.h"

using namespace BoundControls;

namespace {

// Values of the caustics map's mode.
enum { kNewMap = 0, kFromFile = 1 };

// One table pairs each radio button's id with its stored mode value; building the group, showing
// the mode and reading it back all use it, so a new mode added here reaches all three.
const std::initializer_list<GIMapControls::Mode> kModes = {
    {CausticsWindow::ID_MODE_NEW_MAP, L"New Map", kNewMap},
    {CausticsWindow::ID_MODE_FROM_FILE, L"From File", kFromFile},
};
// Description and pattern alternate, separated by bars, as wxWidgets file dialogs expect.
constexpr wchar_t kWildcard[] = L"Lumo Photon Map Files (*.lmpmap)|*.lmpmap|All Files (*.*)|*.*";

using W = CausticsWindow;
// The ids are matched by position alone, so their order has to follow the fields of
// GIMapControls::Ids.
const GIMapControls::Ids kIds = {W::ID_MODE_BOX, W::ID_FROM_FILE, W::ID_BROWSE_FROM_FILE, W::ID_SAVE_MAP,
                                 W::ID_RESET_MAP, W::ID_SAMPLES, W::ID_BYTES, W::ID_POST_RENDER_BOX,
                                 W::ID_DONT_DELETE, W::ID_AUTO_SAVE, W::ID_SAVE_FILE, W::ID_BROWSE_SAVE_FILE};

}  // namespace

// Creation by class name goes through the default constructor, which leaves Create to be called
// separately. The methods that can run before then test m_options first.
wxIMPLEMENT_DYNAMIC_CLASS(CausticsWindow, wxSizedFoldPanelWindow);

wxBEGIN_EVENT_TABLE(CausticsWindow, wxSizedFoldPanelWindow)
  EVT_CHECKBOX(CausticsWindow::ID_ON, CausticsWindow::OnCausticsOn)
  EVT_CHECKBOX(CausticsWindow::ID_AUTO_SAVE, CausticsWindow::OnAutoSave)
  EVT_RADIOBUTTON(CausticsWindow::ID_MODE_NEW_MAP, CausticsWindow::OnModeNewMap)
  EVT_RADIOBUTTON(CausticsWindow::ID_MODE_FROM_FILE, CausticsWindow::OnModeFromFile)
  EVT_BUTTON(CausticsWindow::ID_BROWSE_FROM_FILE, CausticsWindow::OnBrowseFromFile)
  EVT_BUTTON(CausticsWindow::ID_BROWSE_SAVE_FILE, CausticsWindow::OnBrowseSaveFile)
  EVT_BUTTON(CausticsWindow::ID_SAVE_MAP, CausticsWindow::OnSaveMap)
  EVT_BUTTON(CausticsWindow::ID_RESET_MAP, CausticsWindow::OnResetMap)
wxEND_EVENT_TABLE()

CausticsWindow::CausticsWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                               const wxSize& size, long style, const wxString& name) {
  // The result of Create is dropped here; a caller that needs to know whether it succeeded has to
  // use the two-step form.
  Create(options, parent, id, pos, size, style, name);
}

bool CausticsWindow::Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                            const wxSize& size, long style, const wxString& name) {
  // Control building is passed as a callback because CreateControls dereferences m_options, which
  // has to be set before it runs.
  return createPanel(this, m_options, options, parent, id, pos, size, style, name, true, [this] { CreateControls(); });
}

void CausticsWindow::CreateControls() {
  // The widgets below receive the addresses of these fields, so the options object has to outlive
  // the panel.
  auto& caustics = m_options->params.caustics;
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* group = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, wxGetTranslation(L"Caustics")), wxVERTICAL);
  top->Add(group, 0, wxEXPAND | wxALL, 5);
  group->Add(check(this, ID_ON, wxGetTranslation(L"On"), &caustics.on), 0, wxALL, 5);
  // Two rows of four cells, filled in the order of the Add calls: Max Photons and Multiplier with
  // their captions on the first row, Max Density and Search Distance on the second.
  auto* grid = new wxFlexGridSizer(2, 4, 0, 0);
  group->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  const int cell = wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT | wxALL;
  const auto text = [&](wxWindowID id, const wchar_t* caption) {
    grid->Add(new wxStaticText(this, id, wxGetTranslation(caption)), 0, cell, 5);
  };
  // The minimum is fixed at 0, so none of the float parameters can be set negative through these
  // fields; only the upper limit and the step differ.
  const auto floatCell = [&](wxWindowID id, float* field, float maximum, float increment) {
    grid->Add(floatSpin(this, id, field, 0.0f, maximum, increment, *field), 0, cell, 5);
  };

  text(ID_MAX_PHOTONS_LABEL, L"Max Photons");
  grid->Add(intSpin(this, ID_MAX_PHOTONS, &caustics.max_photons, 1, 10000, 1), 0, cell, 5);
  text(ID_MULTIPLIER_LABEL, L"Multiplier");
  floatCell(ID_MULTIPLIER, &caustics.multiplier, 1000000.0f, 0.1f);
  text(ID_MAX_DENSITY_LABEL, L"Max Density");
  floatCell(ID_MAX_DENSITY, &caustics.max_density, 1000000.0f, 0.01f);
  text(ID_SEARCH_DISTANCE_LABEL, L"Search Distance");
  // FLT_MAX leaves the distance with no practical upper limit.
  floatCell(ID_SEARCH_DISTANCE, &caustics.search_distance, FLT_MAX, 1.0f);

  GIMapControls::AddGroups(this, top, kModes,
                           kIds,
                           &caustics.dont_delete, &caustics.auto_save, m_options->causticsMapFile,
                           m_options->causticsMapAutoSaveFile);
  SetSizer(top);
}

// ---- Transfers

bool CausticsWindow::HasTransferControls() {
  // The null test comes first and short-circuits, so a panel without options never gets as far as
  // looking up its controls.
  return m_options && GIMapControls::HasControls(this, {ID_MODE_NEW_MAP, ID_MODE_FROM_FILE, ID_SAVE_FILE, ID_FROM_FILE});
}

bool CausticsWindow::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  if (!HasTransferControls()) return false;
  GIMapControls::ShowMode(this, kModes, m_options->params.caustics.mode);
  GIMapControls::ShowPaths(this, kIds, m_options->causticsMapFile, m_options->causticsMapAutoSaveFile);
  // The sample and byte figures come from the light manager's current photon map, not from the
  // options, so they are refreshed on each transfer to the window.
  GIMapControls::ShowMapSize(this, ID_SAMPLES, ID_BYTES,
                             &LmUtils::DefaultGlobalLightManager::getCausticsPhotonMapInfo);
  // This can run before the base class transfer because the enabled states depend on m_options
  // alone, not on what the widgets show.
  UpdateCausticsControls();
  return wxSizedFoldPanelWindow::TransferDataToWindow();
}

bool CausticsWindow::TransferDataFromWindow() {
  wxScopedFreeze freeze(this);
  if (!HasTransferControls()) return false;
  m_options->params.caustics.mode = GIMapControls::ReadMode(this, kModes, kFromFile);
  const bool stored = GIMapControls::StorePaths(this, kIds, m_options->causticsMapFile, L"caustics map file",
                                                m_options->causticsMapAutoSaveFile, L"caustics map auto-save file");
  // The base transfer stands on the left of && so that it runs even when storing a path failed;
  // the other fields are still saved, and the caller still gets false.
  return wxSizedFoldPanelWindow::TransferDataFromWindow() && stored;
}

// ---- Update rules

void CausticsWindow::UpdateCausticsControls() {
  if (!m_options) return;
  // The parameters, the mode buttons, "Don't Delete", "Auto Save" and the
  // two group boxes; "On", its group box and "Current Map" stay enabled.
  std::vector<wxWindow*> controls;
  // This relies on the ids from ID_MAX_PHOTONS to ID_MODE_FROM_FILE being consecutive and each
  // belonging to a control. An id inserted in that range without a window would make the null test
  // below end the method early.
  for (int id = ID_MAX_PHOTONS; id <= ID_MODE_FROM_FILE; ++id) controls.push_back(FindWindow(id));
  for (int id : {ID_DONT_DELETE, ID_AUTO_SAVE, ID_MODE_BOX, ID_POST_RENDER_BOX}) controls.push_back(FindWindow(id));
  // All lookups are checked before anything is changed, so the panel is never left half enabled.
  for (wxWindow* control : controls)
    if (!control) return;
  wxScopedFreeze freeze(this);
  const bool on = m_options->params.caustics.on != 0;
  for (wxWindow* control : controls) control->Enable(on);
  // The path fields are not in the list above because they depend on a second option as well as on
  // "On"; these two calls settle them.
  UpdateAutoSaveControls();
  UpdateFromFileControls();
}

void CausticsWindow::UpdateAutoSaveControls() {
  if (!m_options) return;
  wxScopedFreeze freeze(this);
  const auto& caustics = m_options->params.caustics;
  // Both options have to be set: with auto_save 1 and on 0 the pair is disabled, and turning "On"
  // back on enables it again without auto_save having changed.
  GIMapControls::EnablePair(this, ID_SAVE_FILE, ID_BROWSE_SAVE_FILE, caustics.auto_save != 0 && caustics.on != 0);
}

void CausticsWindow::UpdateFromFileControls() {
  if (!m_options) return;
  wxScopedFreeze freeze(this);
  const auto& caustics = m_options->params.caustics;
  GIMapControls::EnablePair(this, ID_FROM_FILE, ID_BROWSE_FROM_FILE, caustics.mode == kFromFile && caustics.on != 0);
}

// ---- Handlers

void CausticsWindow::OnCausticsOn(wxCommandEvent& event) {
  // Stored immediately, because the update that follows reads the option and would otherwise act
  // on the old state.
  m_options->params.caustics.on = event.IsChecked() ? 1 : 0;
  UpdateCausticsControls();
}

void CausticsWindow::OnAutoSave(wxCommandEvent& event) {
  wxScopedFreeze freeze(this);
  m_options->params.caustics.auto_save = event.IsChecked() ? 1 : 0;
  UpdateAutoSaveControls();
}

// Shared by both radio button handlers. Only the "From File" path pair depends on the mode, so the
// rest of the panel needs no update.
void CausticsWindow::SetMode(int mode) {
  wxScopedFreeze freeze(this);
  m_options->params.caustics.mode = mode;
  UpdateFromFileControls();
}

void CausticsWindow::OnModeNewMap(wxCommandEvent&) { SetMode(kNewMap); }
void CausticsWindow::OnModeFromFile(wxCommandEvent&) { SetMode(kFromFile); }

// The two "Browse" dialogs open in the dialog's default folder and leave
// the remembered folder alone.
void CausticsWindow::OnBrowseFromFile(wxCommandEvent&) {
  GIMapControls::BrowseInto(this, m_options->causticsMapFile, wxGetTranslation(L"Load Photon Map From File"),
                            wxGetTranslation(kWildcard), false, nullptr, L"caustics map file");
}

void CausticsWindow::OnBrowseSaveFile(wxCommandEvent&) {
  GIMapControls::BrowseInto(this, m_options->causticsMapAutoSaveFile,
                            wxGetTranslation(L"Auto Save Photon Map To File"), wxGetTranslation(kWildcard), true,
                            nullptr, L"caustics map auto-save file");
}

void CausticsWindow::OnSaveMap(wxCommandEvent&) {
  // Unlike the two browse handlers, which pass nullptr, this one hands over m_folder, the folder
  // remembered by the panel.
  GIMapControls::SaveMap(this, wxGetTranslation(L"Save current Caustics Photon Map"),
                         wxGetTranslation(L"Lumo Caustic Map Files (*.lmpmap)|*.lmpmap|All Files (*.*)|*.*"),
                         &m_folder, &LmUtils::DefaultGlobalLightManager::saveCausticsPhotonMap);
}

void CausticsWindow::OnResetMap(wxCommandEvent&) {
  GIMapControls::ResetMap(this, &LmUtils::DefaultGlobalLightManager::resetPhotonMaps);
}
