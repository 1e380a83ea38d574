/*
 * Builds the light cache page of the render options and keeps its controls in step with the shared
 * options record. Most controls are bound to fields of params.lightCache by validators, while the
 * mode buttons and the two path boxes have none and are copied by hand in the two transfer
 * methods. Handlers of controls that others depend on write their field at once and then call an
 * Update method, which reads the record and not the control. Browsing and resetting first pull the
 * controls into the record and afterwards push the record back, so that pending edits survive.
 */
#include "options/lightcachewindow.h"
#include "boundcontrols.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/alloptions.h"
#include "core/plugman.h"
#include "coregui/spinctrl.h"
#include "coregui/intvalidators.h"
#include "coregui/validators.h"
#include "coregui/windowutils.h"
#include "lumo/globallight.h"
#include "options/gimapfile.h"
#include "options/optionchoices.h"

namespace {

// Values of lightMapMode.
enum { kSingleFrame = 0, kFlyThrough = 1, kFromFile = 2, kPathTracing = 3 };
// Compared with both gi.primary_engine and gi.secondary_engine; the row for the map file is usable
// only if one of them holds this value.
constexpr int kLightCacheEngine = 3;
// wxWidgets reads this as pairs of description and pattern split by bars. The whole string goes
// through wxGetTranslation, so a translation has to keep the bars.
constexpr wchar_t kWildcard[] = L"Lumo Light Cache File (*.lmlmap)|*.lmlmap|All Files (*.*)|*.*";

// Built on the first call and then kept, so the texts stay in the language active at that moment.
// A position in the list is the value held in world_scale: 0 is Screen, 1 is World.
const wxArrayString& scaleChoices() {
  static const wxArrayString choices = translatedChoices({L"Screen", L"World"});
  return choices;
}

// The order is tied to UpdateFilterRows, which tests the stored index: 1 (Nearest) shows the
// sample count and 2 (Fixed) shows the filter size.
const wxArrayString& filterChoices() {
  static const wxArrayString choices = translatedChoices({L"None", L"Nearest", L"Fixed"});
  return choices;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(LightCacheWindow, wxSizedFoldPanelWindow);

// The filter, pre-filter, auto save and mode controls need handlers because the state of other
// controls hangs on them.
wxBEGIN_EVENT_TABLE(LightCacheWindow, wxSizedFoldPanelWindow)
  EVT_COMBOBOX(LightCacheWindow::ID_FILTER, LightCacheWindow::OnFilterType)
  EVT_CHECKBOX(LightCacheWindow::ID_PREFILTER, LightCacheWindow::OnPrefilter)
  EVT_CHECKBOX(LightCacheWindow::ID_AUTO_SAVE, LightCacheWindow::OnAutoSave)
  EVT_RADIOBUTTON(LightCacheWindow::ID_MODE_SINGLE_FRAME, LightCacheWindow::OnModeSingleFrame)
  EVT_RADIOBUTTON(LightCacheWindow::ID_MODE_FLY_THROUGH, LightCacheWindow::OnModeFlyThrough)
  EVT_RADIOBUTTON(LightCacheWindow::ID_MODE_PATH_TRACING, LightCacheWindow::OnModePathTracing)
  EVT_RADIOBUTTON(LightCacheWindow::ID_MODE_FROM_FILE, LightCacheWindow::OnModeFromFile)
  EVT_BUTTON(LightCacheWindow::ID_BROWSE_FROM_FILE, LightCacheWindow::OnBrowseFromFile)
  EVT_BUTTON(LightCacheWindow::ID_BROWSE_SAVE_FILE, LightCacheWindow::OnBrowseSaveFile)
  EVT_BUTTON(LightCacheWindow::ID_SAVE_MAP, LightCacheWindow::OnSaveMap)
  EVT_BUTTON(LightCacheWindow::ID_RESET_MAP, LightCacheWindow::OnResetMap)
wxEND_EVENT_TABLE()

LightCacheWindow::LightCacheWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id,
                                   const wxPoint& pos, const wxSize& size, long style, const wxString& name) {
  // The result of Create is dropped here; a caller that must know of a failure has to construct
  // the window empty and call Create itself.
  Create(options, parent, id, pos, size, style, name);
}

bool LightCacheWindow::Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                              const wxSize& size, long style, const wxString& name) {
  // CreateControls dereferences m_options, so the pointer has to be set before this callback runs.
  // Fit comes second because it measures the finished sizers.
  return BoundControls::createPanel(this, m_options, options, parent, id, pos, size, style, name, true,
                                    [this] { CreateControls(); Fit(); });
}

// The lambdas below make one control each and bind it to a field. The validators are given
// addresses inside m_options, so the record must stay in place for as long as this window lives.
void LightCacheWindow::CreateControls() {
  auto& lc = m_options->params.lightCache;
  auto* top = new wxBoxSizer(wxVERTICAL);
  const int centred = wxALIGN_CENTER_VERTICAL | wxALL;
  const auto group = [&](const wchar_t* caption) {
    // The box is a sibling of the controls it frames, since they too have this window as parent.
    // wxWidgets wants such a box created before them, which is why each group is opened first.
    auto* box = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, wxGetTranslation(caption)), wxVERTICAL);
    top->Add(box, 0, wxEXPAND | wxALL, 5);
    return box;
  };
  const auto label = [&](wxWindowID id, const wchar_t* text) {
    return new wxStaticText(this, id, wxGetTranslation(text));
  };
  const auto check = [&](wxWindowID id, const wchar_t* text, int32_t* field) {
    auto* box = new wxCheckBox(this, id, wxGetTranslation(text));
    box->SetValidator(wxBoolValidator(field, wxBoolValidator::Int32));
    return box;
  };
  const auto intSpin = [&](wxWindowID id, int minimum, int maximum, int step, int32_t* field) {
    auto* spin = new wxSpinCtrlEx(this, id, wxEmptyString, wxDefaultPosition, wxSize(75, -1), wxSP_ARROW_KEYS,
                                  minimum, maximum, *field, step);
    spin->SetValidator(wxSpinCtrlExValidator(field));
    return spin;
  };
  // The lower limit is fixed at 0, so callers pass only the width, the upper limit and the
  // increment.
  const auto floatSpin = [&](wxWindowID id, int width, float maximum, float increment, float* field) {
    auto* spin = new wxFloatSpinCtrl(this, id, 0.0f, maximum, *field, increment, wxDefaultPosition,
                                     wxSize(width, -1), wxSP_ARROW_KEYS);
    spin->SetValidator(wxFloatSpinValidator(field));
    return spin;
  };
  const auto combo = [&](wxWindowID id, const wxArrayString& choices, int32_t* field) {
    // A stored index outside the list starts the combo with empty text, because choiceText returns
    // an empty string for it.
    auto* control = new wxComboBox(this, id, choiceText(choices, *field), wxDefaultPosition, wxDefaultSize, choices,
                                   wxCB_DROPDOWN | wxCB_READONLY);
    control->SetValidator(wxChoiceIndexValidator(field));
    return control;
  };
  // The text box gets no validator: the transfer methods find it by its id and store its text
  // through GIMapFile::StorePath, whose result counts towards theirs.
  const auto pathRow = [&](wxWindowID fieldId, const std::wstring& path, wxWindowID browseId) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxTextCtrl(this, fieldId, path, wxDefaultPosition, wxSize(285, -1)), 0, centred, 5);
    row->Add(new wxButton(this, browseId, wxGetTranslation(L"Browse")), 0, centred, 5);
    return row;
  };

  // Calculation parameters.
  wxStaticBoxSizer* calc = group(L"Calculation Parameters");
  // Two rows of two label and control pairs. The grid fills row by row, so the order of the Add
  // calls decides the places: Subdivs and Scale above, Sample Size and Num. Phases below.
  auto* grid = new wxFlexGridSizer(2, 4, 0, 0);
  calc->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  grid->Add(label(wxID_STATIC, L"Subdivs"), 0, centred | wxALIGN_RIGHT, 5);
  grid->Add(intSpin(ID_SUBDIVS, 1, 65000, 100, &lc.subdivs), 0, centred, 5);
  grid->Add(label(wxID_STATIC, L"Scale"), 0, centred | wxALIGN_RIGHT, 5);
  grid->Add(combo(ID_SCALE, scaleChoices(), &lc.world_scale), 0, centred, 5);
  grid->Add(label(wxID_STATIC, L"Sample Size"), 0, centred | wxALIGN_RIGHT, 5);
  grid->Add(floatSpin(ID_SAMPLE_SIZE, 75, 10000.0f, 0.01f, &lc.sample_size), 0, centred, 5);
  grid->Add(label(wxID_STATIC, L"Num. Phases"), 0, centred | wxALIGN_RIGHT, 5);
  grid->Add(intSpin(ID_PHASES, 1, 64, 1, &lc.num_passes), 0, centred, 5);
  auto* checks = new wxBoxSizer(wxHORIZONTAL);
  calc->Add(checks, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
  checks->Add(check(ID_STORE_DIRECT_LIGHT, L"Store Direct Light", &lc.store_direct_light), 0, centred, 5);
  checks->Add(check(ID_SHOW_CALC, L"Show Calc. Phase", &lc.show_calc_phase), 0, centred, 5);
  checks->Add(check(ID_ADAPTIVE, L"Adaptive", &lc.adaptive_sampling), 0, centred, 5);

  // Reconstruction parameters.
  wxStaticBoxSizer* recon = group(L"Reconstruction Parameters");
  auto* first = new wxBoxSizer(wxHORIZONTAL);
  recon->Add(first, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
  first->Add(check(ID_PREFILTER, L"Pre-filter", &lc.prefilter), 0, centred, 5);
  first->Add(intSpin(ID_PREFILTER_SAMPLES, 2, 1000, 1, &lc.prefilter_samples), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
             20);
  first->Add(check(ID_USE_FOR_GLOSSY, L"Use For Glossy Rays", &lc.use_for_glossy_rays), 0, centred, 5);
  auto* second = new wxBoxSizer(wxHORIZONTAL);
  recon->Add(second, 0, wxALL, 0);
  second->Add(label(wxID_STATIC, L"Filter"), 0, centred, 5);
  second->Add(combo(ID_FILTER, filterChoices(), &lc.filter_type), 0, centred, 5);
  auto* rows = new wxBoxSizer(wxVERTICAL);
  second->Add(rows, 0, wxALIGN_CENTER_VERTICAL | wxALL, 0);
  // This row and the filter size row are kept as members because UpdateFilterRows shows one or the
  // other later.
  m_interpRow = new wxBoxSizer(wxHORIZONTAL);
  m_interpRow->Add(label(ID_INTERP_SAMPLES_LABEL, L"Interp. Samples"), 0, centred, 5);
  m_interpRow->Add(intSpin(ID_INTERP_SAMPLES, 1, 10000, 1, &lc.filter_samples), 0, centred, 5);
  rows->Add(m_interpRow, 0, wxALL, 0);
  m_filterSizeRow = new wxBoxSizer(wxHORIZONTAL);
  m_filterSizeRow->Add(label(ID_FILTER_SIZE_LABEL, L"Filter Size"), 0, centred, 5);
  m_filterSizeRow->Add(floatSpin(ID_FILTER_SIZE, 60, 10000.0f, 1.0f, &lc.filter_size), 0, centred, 5);
  rows->Add(m_filterSizeRow, 0, wxALL, 0);
  // Only a starting state, whatever the stored filter type is; UpdateFilterRows picks the right
  // row on the first transfer to the window.
  rows->Hide(m_filterSizeRow);

  // Mode: the buttons stand in the order single frame, fly through, path
  // tracing, from file.
  wxStaticBoxSizer* mode = group(L"Mode");
  // Each entry carries its own value because position and value differ: Path Tracing stands third
  // with value 3, From File stands last with value 2.
  const struct {
    wxWindowID id;
    const wchar_t* text;
    int value;
  } modes[] = {{ID_MODE_SINGLE_FRAME, L"Single Frame", kSingleFrame},
               {ID_MODE_FLY_THROUGH, L"Fly Through", kFlyThrough},
               {ID_MODE_PATH_TRACING, L"Path Tracing", kPathTracing},
               {ID_MODE_FROM_FILE, L"From File", kFromFile}};
  for (const auto& entry : modes) {
    // Only the first button has wxRB_GROUP. The ones created after it join its group, so that
    // choosing one clears the others.
    auto* button = new wxRadioButton(this, entry.id, wxGetTranslation(entry.text), wxDefaultPosition, wxDefaultSize,
                                     entry.id == ID_MODE_SINGLE_FRAME ? wxRB_GROUP : 0);
    button->SetValue(lc.mode == entry.value);
    mode->Add(button, 0, wxALL, 5);
  }
  mode->Add(pathRow(ID_FROM_FILE, m_options->lightCacheFile, ID_BROWSE_FROM_FILE), 0, wxALL, 0);

  // Current map.
  wxStaticBoxSizer* current = group(L"Current Map");
  auto* currentGrid = new wxFlexGridSizer(1, 2, 0, 0);
  current->Add(currentGrid, 0, wxALL, 0);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  currentGrid->Add(buttons, 0, wxALL, 5);
  buttons->Add(new wxButton(this, ID_SAVE_MAP, wxGetTranslation(L"Save")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  buttons->Add(new wxButton(this, ID_RESET_MAP, wxGetTranslation(L"Reset")), 0, wxALIGN_CENTER_VERTICAL);

  // Post render.
  wxStaticBoxSizer* post = group(L"Post Render");
  post->Add(check(ID_DONT_DELETE, L"Don't Delete", &lc.dont_delete), 0, wxALL, 5);
  post->Add(check(ID_AUTO_SAVE, L"Auto Save", &lc.auto_save), 0, wxALL, 5);
  post->Add(pathRow(ID_SAVE_FILE, m_options->lightCacheAutoSaveFile, ID_BROWSE_SAVE_FILE), 0, wxALL, 0);

  // The window now owns the whole sizer tree and deletes it; m_interpRow and m_filterSizeRow are
  // only borrowed pointers into it.
  SetSizer(top);
}

// ---- Transfers

bool LightCacheWindow::FindModeControls(ModeControls& c) {
  // The dynamic_cast gives null both for an id that is not found and for a control of another
  // type, so the single test at the end covers both cases.
  c.single = dynamic_cast<wxRadioButton*>(FindWindow(ID_MODE_SINGLE_FRAME));
  c.fly = dynamic_cast<wxRadioButton*>(FindWindow(ID_MODE_FLY_THROUGH));
  c.path = dynamic_cast<wxRadioButton*>(FindWindow(ID_MODE_PATH_TRACING));
  c.file = dynamic_cast<wxRadioButton*>(FindWindow(ID_MODE_FROM_FILE));
  c.fromFile = dynamic_cast<wxTextCtrl*>(FindWindow(ID_FROM_FILE));
  c.saveFile = dynamic_cast<wxTextCtrl*>(FindWindow(ID_SAVE_FILE));
  // m_options is part of the test, so a caller that gets true may use the record without a check
  // of its own.
  return m_options && c.single && c.fly && c.path && c.file && c.fromFile && c.saveFile;
}

bool LightCacheWindow::TransferDataToWindow() {
  // Painting is held back until the method returns, so the many small changes appear in one step.
  wxScopedFreeze freeze(this);
  ModeControls c;
  if (!FindModeControls(c)) return false;
  const int mode = m_options->params.lightCache.mode;
  c.single->SetValue(mode == kSingleFrame);
  c.fly->SetValue(mode == kFlyThrough);
  c.file->SetValue(mode == kFromFile);
  c.path->SetValue(mode == kPathTracing);
  // ChangeValue, unlike SetValue, sends no text event, so filling the box does not look like
  // typing.
  c.fromFile->ChangeValue(m_options->lightCacheFile);
  c.saveFile->ChangeValue(m_options->lightCacheAutoSaveFile);

  // These can run before the base class fills the controls with validators, because they look at
  // the record alone.
  UpdateFilterRows();
  UpdatePrefilter();
  UpdateAutoSaveControls();
  UpdateFromFileControls();
  // Greys the whole page while global illumination is off. The children keep their own enabled
  // state, so it shows again once the page is enabled.
  Enable(m_options->params.gi.on != 0);
  return wxSizedFoldPanelWindow::TransferDataToWindow();
}

bool LightCacheWindow::TransferDataFromWindow() {
  wxScopedFreeze freeze(this);
  ModeControls c;
  if (!FindModeControls(c)) return false;
  // From File is the fallback: it is stored whenever none of the other three buttons is on.
  m_options->params.lightCache.mode = c.single->GetValue() ? kSingleFrame
                                      : c.fly->GetValue()  ? kFlyThrough
                                      : c.path->GetValue() ? kPathTracing
                                                           : kFromFile;
  bool stored = GIMapFile::StorePath(m_options->lightCacheFile, c.fromFile->GetValue(), L"light cache file");
  // The call stands in front of "&& stored" on purpose. The other way round, a failure of the
  // first path would skip storing the second.
  stored = GIMapFile::StorePath(m_options->lightCacheAutoSaveFile, c.saveFile->GetValue(),
                                L"light cache auto-save file") &&
           stored;
  // Again the call comes first, so the validators write their fields even if a path was not
  // stored; the result is then still false.
  return wxSizedFoldPanelWindow::TransferDataFromWindow() && stored;
}

// ---- Update rules

void LightCacheWindow::UpdateFilterRows() {
  if (!m_interpRow || !m_filterSizeRow || !m_options) return;
  wxScopedFreeze freeze(this);
  const int type = m_options->params.lightCache.filter_type;
  // Type 0 hides both rows, 1 shows only the sample count, 2 only the filter size. Layout then
  // closes the gap that a hidden row leaves.
  m_interpRow->ShowItems(type == 1);
  m_filterSizeRow->ShowItems(type == 2);
  Layout();
}

void LightCacheWindow::UpdatePrefilter() {
  wxWindow* samples = FindWindow(ID_PREFILTER_SAMPLES);
  if (!samples || !m_options) return;
  wxScopedFreeze freeze(this);
  // Only the access changes; the sample count keeps its value while the box is unticked.
  samples->Enable(m_options->params.lightCache.prefilter != 0);
}

void LightCacheWindow::UpdateAutoSaveControls() {
  wxWindow* path = FindWindow(ID_SAVE_FILE);
  wxWindow* browse = FindWindow(ID_BROWSE_SAVE_FILE);
  if (!path || !browse || !m_options) return;
  wxScopedFreeze freeze(this);
  const bool enable = m_options->params.lightCache.auto_save != 0;
  path->Enable(enable);
  browse->Enable(enable);
}

void LightCacheWindow::UpdateFromFileControls() {
  wxWindow* path = FindWindow(ID_FROM_FILE);
  wxWindow* browse = FindWindow(ID_BROWSE_FROM_FILE);
  if (!path || !browse || !m_options) return;
  wxScopedFreeze freeze(this);
  const auto& gi = m_options->params.gi;
  // Both conditions are needed. With mode 2 and engines 0 and 3 the row is enabled; with mode 2
  // and engines 0 and 1 it stays grey although From File is chosen. The engines are not set in
  // this window, so a change of them shows only when this method runs again.
  const bool enable = m_options->params.lightCache.mode == kFromFile &&
                      (gi.primary_engine == kLightCacheEngine || gi.secondary_engine == kLightCacheEngine);
  path->Enable(enable);
  browse->Enable(enable);
}

// ---- Handlers

void LightCacheWindow::OnFilterType(wxCommandEvent& event) {
  wxScopedFreeze freeze(this);
  // Written at once, not left to the validator, because UpdateFilterRows reads the record.
  m_options->params.lightCache.filter_type = event.GetSelection();
  UpdateFilterRows();
}

void LightCacheWindow::OnPrefilter(wxCommandEvent& event) {
  wxScopedFreeze freeze(this);
  m_options->params.lightCache.prefilter = event.IsChecked() ? 1 : 0;
  UpdatePrefilter();
}

void LightCacheWindow::OnAutoSave(wxCommandEvent& event) {
  wxScopedFreeze freeze(this);
  m_options->params.lightCache.auto_save = event.IsChecked() ? 1 : 0;
  UpdateAutoSaveControls();
}

// Shared by the four mode handlers. The button has already switched itself, so only the record and
// the file row need to follow, in that order.
void LightCacheWindow::SetMode(int mode) {
  wxScopedFreeze freeze(this);
  m_options->params.lightCache.mode = mode;
  UpdateFromFileControls();
}

void LightCacheWindow::OnModeSingleFrame(wxCommandEvent&) { SetMode(kSingleFrame); }
void LightCacheWindow::OnModeFlyThrough(wxCommandEvent&) { SetMode(kFlyThrough); }
void LightCacheWindow::OnModePathTracing(wxCommandEvent&) { SetMode(kPathTracing); }
void LightCacheWindow::OnModeFromFile(wxCommandEvent&) { SetMode(kFromFile); }

// The field must be one of the path strings in m_options, since the transfers around StorePath
// work on that record.
void LightCacheWindow::BrowseInto(std::wstring& field, const wchar_t* title, bool save, const wchar_t* what) {
  const wxString chosen = GIMapFile::ChooseFile(this, wxGetTranslation(title), wxGetTranslation(kWildcard), save, &m_folder);
  // An empty name means the dialog was cancelled, and the options stay as they are.
  if (chosen.empty()) return;
  // Has to come before StorePath: it copies the old text of the path boxes into the record and
  // would otherwise overwrite the chosen name.
  TransferDataFromWindow();
  GIMapFile::StorePath(field, chosen, what);
  TransferDataToWindow();
}

void LightCacheWindow::OnBrowseFromFile(wxCommandEvent&) {
  BrowseInto(m_options->lightCacheFile, L"Load Light Cache From File", false, L"light cache file");
}

// Only picks the path for later; no map is written here.
void LightCacheWindow::OnBrowseSaveFile(wxCommandEvent&) {
  BrowseInto(m_options->lightCacheAutoSaveFile, L"Save Light Cache To File", true, L"light cache auto-save file");
}

void LightCacheWindow::OnSaveMap(wxCommandEvent&) {
  // Asked before the dialog opens, so the user does not choose a name for a save that is then
  // refused.
  if (!GIMapFile::MapsChangeable(this)) return;
  const wxString chosen =
      GIMapFile::ChooseFile(this, wxGetTranslation(L"Save current Light Cache"),
                            wxGetTranslation(L"Lumo Light Cache Files (*.lmlmap)|*.lmlmap|All Files (*.*)|*.*"), true,
                            &m_folder);
  // Read after the dialog has closed, so the pointer is the one current at the time of saving.
  LmUtils::DefaultGlobalLightManager* manager = TavLumoCore::globalLightManager;
  if (chosen.empty() || !manager) return;
  // SaveMap takes the wide name and calls back with a narrow one, the form saveLightCache accepts.
  GIMapFile::SaveMap(chosen, [manager](const char* path) { return manager->saveLightCache(path); });
}

void LightCacheWindow::OnResetMap(wxCommandEvent&) {
  LmUtils::DefaultGlobalLightManager* manager = TavLumoCore::globalLightManager;
  if (!manager || !GIMapFile::MapsChangeable(this)) return;
  wxScopedFreeze freeze(this);
  // Keeps edits not yet in the record; without it the transfer after the reset would put the older
  // values back into the controls.
  TransferDataFromWindow();
  manager->resetLightCache();
  TransferDataToWindow();
}
