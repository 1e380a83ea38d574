/*
 * Builds the photon map option panel and keeps it in step with the photon map parameters and the
 * two map paths in the shared options. CreateControls ties controls to option fields and then
 * loads them through TransferDataToWindow. After that, the check box and mode handlers write
 * straight into the options, and the update methods read those values back to decide which
 * controls are enabled, so the write has to come first. Mode buttons, path boxes and map actions
 * go through GIMapControls, steered by kModes and kIds. The handlers need m_options to be set.
 */
#include "options/photonmapwindow.h"

#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cfloat>

#include "boundcontrols.h"
#include "core/alloptions.h"
#include "gimapcontrols.h"
#include "lumo/globallight.h"
#include "options/gimapfile.h"

using namespace BoundControls;

namespace {

// Values of the photon map's mode.
enum { kNewMap = 0, kFromFile = 1 };

// Ties each radio button to its label and to the mode value kept in the options. Building, showing
// and reading the mode all use this one table, so a new mode is added here.
const std::initializer_list<GIMapControls::Mode> kModes = {
    {PhotonMapWindow::ID_MODE_NEW_MAP, L"New Map", kNewMap},
    {PhotonMapWindow::ID_MODE_FROM_FILE, L"From File", kFromFile},
};
constexpr wchar_t kWildcard[] = L"Lumo Photon Map (*.lmpmap)|*.lmpmap|All Files (*.*)|*.*";

using W = PhotonMapWindow;
// Filled by position, so the order has to follow the members of GIMapControls::Ids. wxID_ANY
// stands in the places for which this window names no control.
const GIMapControls::Ids kIds = {wxID_ANY, W::ID_FROM_FILE, W::ID_BROWSE_FROM_FILE, W::ID_SAVE_MAP, W::ID_RESET_MAP,
                                 W::ID_SAMPLES, W::ID_BYTES, wxID_ANY, W::ID_DONT_DELETE, W::ID_AUTO_SAVE,
                                 W::ID_SAVE_FILE, W::ID_BROWSE_SAVE_FILE};

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(PhotonMapWindow, wxSizedFoldPanelWindow);

wxBEGIN_EVENT_TABLE(PhotonMapWindow, wxSizedFoldPanelWindow)
  EVT_CHECKBOX(PhotonMapWindow::ID_SEARCH_DISTANCE_ON, PhotonMapWindow::OnSearchDistance)
  EVT_CHECKBOX(PhotonMapWindow::ID_DONT_DELETE, PhotonMapWindow::OnDoNotDelete)
  EVT_CHECKBOX(PhotonMapWindow::ID_AUTO_SAVE, PhotonMapWindow::OnAutoSave)
  EVT_BUTTON(PhotonMapWindow::ID_BROWSE_SAVE_FILE, PhotonMapWindow::OnBrowseSaveFile)
  EVT_BUTTON(PhotonMapWindow::ID_BROWSE_FROM_FILE, PhotonMapWindow::OnBrowseFromFile)
  EVT_RADIOBUTTON(PhotonMapWindow::ID_MODE_NEW_MAP, PhotonMapWindow::OnModeNewMap)
  EVT_RADIOBUTTON(PhotonMapWindow::ID_MODE_FROM_FILE, PhotonMapWindow::OnModeFromFile)
  EVT_BUTTON(PhotonMapWindow::ID_SAVE_MAP, PhotonMapWindow::OnSaveMap)
  EVT_BUTTON(PhotonMapWindow::ID_RESET_MAP, PhotonMapWindow::OnResetMap)
wxEND_EVENT_TABLE()

PhotonMapWindow::PhotonMapWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                 const wxSize& size, long style, const wxString& name) {
  Create(options, parent, id, pos, size, style, name);
}

bool PhotonMapWindow::Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                             const wxSize& size, long style, const wxString& name) {
  return createPanel(this, m_options, options, parent, id, pos, size, style, name, true, [this] { CreateControls(); });
}

void PhotonMapWindow::CreateControls() {
  // A reference into the options, not a copy: the controls below receive addresses of its fields,
  // so the options must outlive the window.
  auto& pm = m_options->params.photonMap;
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* basic =
      new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, wxGetTranslation(L"Basic Parameters")), wxVERTICAL);
  top->Add(basic, 0, wxEXPAND | wxALL, 5);
  auto* grid = new wxFlexGridSizer(4, 4, 0, 0);
  basic->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  const int labelCell = wxALIGN_CENTER_VERTICAL | wxALL;
  const int controlCell = wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL | wxALL;
  // A width given to a label is its least: a large font widens it.
  const auto text = [&](const wchar_t* caption, const wxSize& size = wxDefaultSize) {
    auto* label = new wxStaticText(this, wxID_STATIC, wxGetTranslation(caption));
    // For Bounces, which asks for 75, a text 90 wide gives 90 and a text 60 wide gives 75. The
    // other captions pass the default size of -1 and so get their own width.
    label->SetMinSize(wxSize(std::max(size.x, label->GetBestSize().x), -1));
    grid->Add(label, 0, labelCell, 5);
  };
  const auto intCell = [&](wxWindowID id, int32_t* field, int maximum) {
    grid->Add(intSpin(this, id, field, 0, maximum, 1), 0, controlCell, 5);
  };
  const auto floatCell = [&](wxWindowID id, float* field, float maximum, float increment) {
    // The current value of the field is also passed as the last argument, so the field must hold
    // its value before the control is made.
    grid->Add(floatSpin(this, id, field, 0.0f, maximum, increment, *field), 0, controlCell, 5);
  };

  text(L"Bounces", wxSize(75, -1));
  intCell(ID_BOUNCES, &pm.bounces, 100);
  text(L"Max Photons");
  intCell(ID_MAX_PHOTONS, &pm.max_photons, 10000);
  // Shows the inverse of the automatic search distance; its handler writes
  // the flag.
  grid->Add(new wxCheckBox(this, ID_SEARCH_DISTANCE_ON, wxGetTranslation(L"Search Distance")), 0, labelCell, 5);
  floatCell(ID_SEARCH_DISTANCE, &pm.search_distance, FLT_MAX, 1.0f);
  text(L"Multiplier");
  floatCell(ID_MULTIPLIER, &pm.multiplier, 1000000.0f, 0.1f);
  text(L"Retrace Threshold");
  floatCell(ID_RETRACE_THRESHOLD, &pm.retrace_corners, 10000.0f, 0.05f);
  text(L"Max Density");
  floatCell(ID_MAX_DENSITY, &pm.max_density, FLT_MAX, 0.5f);
  text(L"Retrace Bounces");
  intCell(ID_RETRACE_BOUNCES, &pm.retrace_bounces, 1000);
  text(L"Interp. Samples");
  intCell(ID_INTERP_SAMPLES, &pm.prefilter_samples, 100);

  auto* checks = new wxBoxSizer(wxHORIZONTAL);
  basic->Add(checks, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
  checks->Add(check(this, ID_CONVEX_HULL, wxGetTranslation(L"Convex Hull Estimate"), &pm.convex_hull_estimate), 0,
              wxALIGN_CENTER_VERTICAL | wxALL, 5);
  checks->Add(check(this, ID_STORE_DIRECT_LIGHT, wxGetTranslation(L"Store Direct Light"), &pm.store_direct_light), 0,
              wxALIGN_CENTER_VERTICAL | wxALL, 5);

  GIMapControls::AddGroups(this, top, kModes,
                           kIds,
                           &pm.dont_delete, &pm.auto_save, m_options->photonMapFile, m_options->photonMapAutoSaveFile);
  // Comes after AddGroups because the transfer gives up unless the mode buttons and path boxes
  // already exist.
  TransferDataToWindow();
  SetSizer(top);
}

// ---- Transfers

bool PhotonMapWindow::HasTransferControls() {
  // The null test comes first and ends the check early. Both transfers ask this before they touch
  // an option, so a partly built window changes nothing.
  return m_options && GIMapControls::HasControls(this, {ID_MODE_NEW_MAP, ID_MODE_FROM_FILE, ID_FROM_FILE, ID_SAVE_FILE});
}

// Loads the mode, paths, map size and search check box by hand, then the enabled states, and
// leaves the bound fields to the base class at the end.
bool PhotonMapWindow::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  if (!HasTransferControls()) return false;
  GIMapControls::ShowMode(this, kModes, m_options->params.photonMap.mode);
  GIMapControls::ShowPaths(this, kIds, m_options->photonMapFile, m_options->photonMapAutoSaveFile);
  GIMapControls::ShowMapSize(this, ID_SAMPLES, ID_BYTES,
                             &LmUtils::DefaultGlobalLightManager::getGlobalPhotonMapInfo);
  if (auto* box = dynamic_cast<wxCheckBox*>(FindWindow(ID_SEARCH_DISTANCE_ON)))
    box->SetValue(m_options->params.photonMap.auto_search_distance == 0);
  UpdateSearchDistance();
  UpdateAutoSaveControls();
  UpdateFromFileControls();
  // With global illumination off the whole panel is disabled, whatever the update methods above
  // decided for single controls.
  Enable(m_options->params.gi.on != 0);
  return wxSizedFoldPanelWindow::TransferDataToWindow();
}

bool PhotonMapWindow::TransferDataFromWindow() {
  wxScopedFreeze freeze(this);
  if (!HasTransferControls()) return false;
  m_options->params.photonMap.mode = GIMapControls::ReadMode(this, kModes, kFromFile);
  const bool stored = GIMapControls::StorePaths(this, kIds, m_options->photonMapFile, L"photon map file",
                                                m_options->photonMapAutoSaveFile, L"photon map auto-save file");
  // The base class call stands on the left of the && so that it runs even when a path could not be
  // stored. With the operands swapped, one refused path would keep the bound fields from being
  // saved.
  return wxSizedFoldPanelWindow::TransferDataFromWindow() && stored;
}

// ---- Update rules

void PhotonMapWindow::UpdateSearchDistance() {
  wxWindow* spin = FindWindow(ID_SEARCH_DISTANCE);
  if (!spin || !m_options) return;
  wxScopedFreeze freeze(this);
  // The distance can be edited only while the automatic search is off.
  spin->Enable(m_options->params.photonMap.auto_search_distance == 0);
}

void PhotonMapWindow::UpdateAutoSaveControls() {
  if (!m_options) return;
  wxScopedFreeze freeze(this);
  GIMapControls::EnablePair(this, ID_SAVE_FILE, ID_BROWSE_SAVE_FILE, m_options->params.photonMap.auto_save != 0);
}

void PhotonMapWindow::UpdateFromFileControls() {
  if (!m_options) return;
  wxScopedFreeze freeze(this);
  const auto& gi = m_options->params.gi;
  // Either bounce engine being the photon map is enough. The engines lie outside this window's own
  // parameters, so after a change to them this method has to run again, which TransferDataToWindow
  // does.
  const bool engine =
      gi.primary_engine == LmUtils::GI_ENGINE_PHOTON_MAP || gi.secondary_engine == LmUtils::GI_ENGINE_PHOTON_MAP;
  GIMapControls::EnablePair(this, ID_FROM_FILE, ID_BROWSE_FROM_FILE,
                            m_options->params.photonMap.mode == kFromFile && engine);
}

// ---- Handlers

void PhotonMapWindow::OnSearchDistance(wxCommandEvent& event) {
  // Inverse of the load in TransferDataToWindow: checked stores 0, unchecked stores 1. The box has
  // no validator, so this is where its state reaches the options.
  m_options->params.photonMap.auto_search_distance = event.IsChecked() ? 0 : 1;
  UpdateSearchDistance();
}

void PhotonMapWindow::OnDoNotDelete(wxCommandEvent& event) {
  m_options->params.photonMap.dont_delete = event.IsChecked() ? 1 : 0;
}

void PhotonMapWindow::OnAutoSave(wxCommandEvent& event) {
  wxScopedFreeze freeze(this);
  m_options->params.photonMap.auto_save = event.IsChecked() ? 1 : 0;
  UpdateAutoSaveControls();
}

// Stores the mode before the update, which reads it to decide whether the map file path and its
// browse button are enabled.
void PhotonMapWindow::SetMode(int mode) {
  wxScopedFreeze freeze(this);
  m_options->params.photonMap.mode = mode;
  UpdateFromFileControls();
}

void PhotonMapWindow::OnModeNewMap(wxCommandEvent&) { SetMode(kNewMap); }
void PhotonMapWindow::OnModeFromFile(wxCommandEvent&) { SetMode(kFromFile); }

void PhotonMapWindow::OnBrowseFromFile(wxCommandEvent&) {
  // m_folder is handed over by address here, in OnBrowseSaveFile and in OnSaveMap, so the three
  // dialogs share one folder.
  GIMapControls::BrowseInto(this, m_options->photonMapFile, wxGetTranslation(L"Load Photon Map From File"),
                            wxGetTranslation(kWildcard), false, &m_folder, L"photon map file");
}

void PhotonMapWindow::OnBrowseSaveFile(wxCommandEvent&) {
  GIMapControls::BrowseInto(this, m_options->photonMapAutoSaveFile, wxGetTranslation(L"Auto Save Photon Map To File"),
                            wxGetTranslation(kWildcard), true, &m_folder, L"photon map auto-save file");
}

void PhotonMapWindow::OnSaveMap(wxCommandEvent&) {
  // The saving function is passed along, not called here; GIMapControls::SaveMap receives it
  // together with the dialog texts.
  GIMapControls::SaveMap(this, wxGetTranslation(L"Save current Photon Map"),
                         wxGetTranslation(L"Lumo Photon Map Files (*.lmpmap)|*.lmpmap|All Files (*.*)|*.*"), &m_folder,
                         &LmUtils::DefaultGlobalLightManager::saveGlobalPhotonMap);
}

void PhotonMapWindow::OnResetMap(wxCommandEvent&) {
  GIMapControls::ResetMap(this, &LmUtils::DefaultGlobalLightManager::resetPhotonMaps);
}
