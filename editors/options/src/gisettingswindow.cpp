/*
 * Builds the panel for the main GI switch, the post-processing values and the choice of primary
 * and secondary engine, and decides which engine panels the surrounding frame shows. Validators
 * tie the controls to fields of the shared options, while the switch and the two engine lists also
 * have handlers that write their field at once. After such a write, UpdateEnginePanels reads the
 * options again and shows or hides the frame's panels to match. That step needs the frame, which
 * Make hands over after the window has been created.
 */
#include "options/gisettingswindow.h"
#include "boundcontrols.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <array>

#include "core/alloptions.h"
#include "coregui/intvalidators.h"
#include "coregui/spinctrl.h"
#include "coregui/validators.h"
#include "coregui/windowutils.h"
#include "options/optionchoices.h"
#include "options/optionseditor.h"
#include "options/qmcgiwindow.h"

namespace {

// The position in this list is the number stored in primary_engine, so reordering the entries
// would change the meaning of stored options. The list is built on the first call and then reused.
const wxArrayString& primaryChoices() {
  static const wxArrayString choices =
      translatedChoices({L"Irradiance Map", L"Photon Map", L"Deterministic Monte-Carlo", L"Light Cache"});
  return choices;
}

// Position 0 means None here but Irradiance Map in the primary list; positions 1 to 3 name the
// same engines in both.
const wxArrayString& secondaryChoices() {
  static const wxArrayString choices =
      translatedChoices({L"None", L"Photon Map", L"Deterministic Monte-Carlo", L"Light Cache"});
  return choices;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(GISettingsWindow, wxSizedFoldPanelWindow);

wxBEGIN_EVENT_TABLE(GISettingsWindow, wxSizedFoldPanelWindow)
  EVT_CHECKBOX(GISettingsWindow::ID_ON, GISettingsWindow::OnGIOn)
  EVT_COMBOBOX(GISettingsWindow::ID_PRIMARY_ENGINE, GISettingsWindow::OnPrimaryEngine)
  EVT_COMBOBOX(GISettingsWindow::ID_SECONDARY_ENGINE, GISettingsWindow::OnSecondaryEngine)
wxEND_EVENT_TABLE()

GISettingsWindow::GISettingsWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id,
                                   const wxPoint& pos, const wxSize& size, long style, const wxString& name) {
  Create(options, parent, id, pos, size, style, name);
}

bool GISettingsWindow::Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                              const wxSize& size, long style, const wxString& name) {
  return BoundControls::createPanel(this, m_options, options, parent, id, pos, size, style, name, true,
                                    [this] { CreateControls(); });
}

// Creates the panel and connects it to the frame. The result is null when the created window is
// not a GISettingsWindow.
wxWindow* GISettingsWindow::Make(OptionsEditor* frame, TavLumoCore::AllOptions* options, wxWindow* panel,
                                 wxWindowID id, const wxString& name) {
  auto* window = dynamic_cast<GISettingsWindow*>(makeOptionWindow<GISettingsWindow>(frame, options, panel, id, name));
  if (window) {
    // The frame has to be set first, since UpdateEnginePanels returns at once without one.
    window->SetFrame(frame);
    window->UpdateEnginePanels();
  }
  return window;
}

// Requires m_options to be set. The validators receive addresses of fields inside it, so the
// options object must outlive the controls and stay where it is.
void GISettingsWindow::CreateControls() {
  auto& gi = m_options->params.gi;
  auto* top = new wxBoxSizer(wxVERTICAL);
  const auto group = [&](wxWindowID boxId, const wchar_t* caption) {
    auto* box = new wxStaticBoxSizer(new wxStaticBox(this, boxId, wxGetTranslation(caption)), wxVERTICAL);
    top->Add(box, 0, wxEXPAND | wxALL, 5);
    return box;
  };
  const auto check = [&](wxWindowID id, const wchar_t* text, int32_t* field) {
    auto* box = new wxCheckBox(this, id, wxGetTranslation(text));
    box->SetValidator(wxBoolValidator(field, wxBoolValidator::Int32));
    return box;
  };
  const auto spin = [&](wxWindowID id, float minimum, float maximum, float increment, float* field) {
    auto* control = new wxFloatSpinCtrl(this, id, minimum, maximum, *field, increment, wxDefaultPosition,
                                        wxSize(75, -1), wxSP_ARROW_KEYS);
    control->SetValidator(wxFloatSpinValidator(field));
    return control;
  };
  const auto label = [&](wxWindowID id, const wchar_t* text) {
    return new wxStaticText(this, id, wxGetTranslation(text));
  };
  const auto combo = [&](wxWindowID id, const wxArrayString& choices, int32_t* field) {
    auto* control = new wxComboBox(this, id, choiceText(choices, *field), wxDefaultPosition, wxDefaultSize, choices,
                                   wxCB_DROPDOWN | wxCB_READONLY);
    control->SetValidator(wxChoiceIndexValidator(field));
    return control;
  };
  const int centred = wxALIGN_CENTER_VERTICAL | wxALL;

  wxStaticBoxSizer* giBox = group(wxID_STATIC, L"GI");
  auto* giRow = new wxBoxSizer(wxHORIZONTAL);
  giBox->Add(giRow, 0, wxALL, 0);
  giRow->Add(check(ID_ON, L"On", &gi.on), 0, centred, 5);
  giRow->Add(30, 1);
  giRow->Add(30, 1);
  giRow->Add(check(ID_REFLECT_CAUSTICS, L"Reflect Caustics", &gi.reflect_caustics), 0, centred, 5);
  giRow->Add(check(ID_REFRACT_CAUSTICS, L"Refract Caustics", &gi.refract_caustics), 0, centred, 5);

  wxStaticBoxSizer* postBox = group(ID_POST_PROCESSING_BOX, L"Post-Processing");
  auto* postRow = new wxBoxSizer(wxHORIZONTAL);
  postBox->Add(postRow, 0, wxALL, 0);
  auto* left = new wxFlexGridSizer(2, 2, 0, 0);
  postRow->Add(left, 0, wxALL, 0);
  left->Add(label(10011, L"Saturation"), 0, centred | wxALIGN_RIGHT, 5);
  left->Add(spin(ID_SATURATION, 0.0f, 10000.0f, 0.1f, &gi.saturation), 0, centred, 5);
  left->Add(label(10013, L"Contrast"), 0, centred | wxALIGN_RIGHT, 5);
  left->Add(spin(ID_CONTRAST, 0.0f, 10000.0f, 0.1f, &gi.contrast), 0, centred, 5);
  auto* right = new wxFlexGridSizer(2, 1, 0, 0);
  postRow->Add(right, 0, wxALL, 0);
  auto* baseRow = new wxBoxSizer(wxHORIZONTAL);
  right->Add(baseRow, 0, wxALL, 0);
  baseRow->Add(label(10015, L"Contrast Base"), 0, centred, 5);
  baseRow->Add(spin(ID_CONTRAST_BASE, 0.0f, 10000.0f, 0.1f, &gi.contrast_base), 0, centred, 5);
  right->Add(check(ID_SAVE_MAPS_PER_FRAME, L"Save maps per frame", &m_options->params.saveMapsPerFrame), 0, centred,
             5);

  // Both engine groups have the same layout and differ in ids, bound fields and choices. The
  // multiplier may be negative, down to -1000.
  const auto engineGroup = [&](wxWindowID boxId, const wchar_t* caption, wxWindowID labelId, wxWindowID spinId,
                               float* multiplier, wxWindowID comboId, const wxArrayString& choices, int32_t* engine) {
    wxStaticBoxSizer* box = group(boxId, caption);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    box->Add(row, 0, wxALL, 0);
    row->Add(label(labelId, L"Multiplier"), 0, centred, 5);
    row->Add(spin(spinId, -1000.0f, 1000.0f, 0.01f, multiplier), 0, centred, 5);
    row->Add(combo(comboId, choices, engine), 0, centred, 5);
  };
  engineGroup(ID_PRIMARY_BOX, L"Primary Engine", 10003, ID_PRIMARY_MULTIPLIER, &gi.primary_multiplier,
              ID_PRIMARY_ENGINE, primaryChoices(), &gi.primary_engine);
  engineGroup(ID_SECONDARY_BOX, L"Secondary Engine", 10006, ID_SECONDARY_MULTIPLIER, &gi.secondary_multiplier,
              ID_SECONDARY_ENGINE, secondaryChoices(), &gi.secondary_engine);

  SetSizer(top);
}

// The controls are filled first; then the panels and enabled states are derived from the options,
// so a change of options made elsewhere shows up here too.
bool GISettingsWindow::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  const bool result = wxSizedFoldPanelWindow::TransferDataToWindow();
  UpdateEnginePanels();
  EnableControls();
  return result;
}

bool GISettingsWindow::TransferDataFromWindow() {
  wxScopedFreeze freeze(this);
  return wxSizedFoldPanelWindow::TransferDataFromWindow();
}

// Brings the frame's engine panels in line with the options. With GI on, primary 0 and secondary
// 3, the irradiance map and light cache panels are shown and the other two hidden; with GI off all
// four are hidden.
void GISettingsWindow::UpdateEnginePanels() {
  if (!m_frame || !m_options) return;
  wxScopedFreeze freeze(this);
  const auto& gi = m_options->params.gi;
  const bool on = gi.on != 0;
  // A panel is needed if either engine uses it. The irradiance map is tested against the primary
  // engine alone, because it is not offered as a secondary one.
  const auto uses = [&](int engine) { return on && (gi.primary_engine == engine || gi.secondary_engine == engine); };
  // In the order the panels are updated: irradiance map, DMC GI, photon map,
  // light cache.
  const std::array<std::pair<int, bool>, 4> panels = {{
      {PANEL_IRRADIANCE_MAP, on && gi.primary_engine == ENGINE_IRRADIANCE_MAP},
      {PANEL_DMC_GI, uses(ENGINE_DMC)},
      {PANEL_PHOTON_MAP, uses(ENGINE_PHOTON_MAP)},
      {PANEL_LIGHT_CACHE, uses(ENGINE_LIGHT_CACHE)},
  }};
  // The open or folded states are all read before the first panel is changed, so the changes below
  // cannot affect what is restored.
  std::array<bool, 4> contentShown{};
  for (size_t i = 0; i < panels.size(); ++i) contentShown[i] = m_frame->IsFoldPanelContentShown(panels[i].first);
  for (size_t i = 0; i < panels.size(); ++i) {
    m_frame->ShowFoldPanel(panels[i].first, panels[i].second);
    // A panel that stays visible keeps its content open or folded as it was; a hidden one has its
    // content folded too.
    m_frame->ShowFoldPanelContent(panels[i].first, panels[i].second && contentShown[i]);
  }
  // The cast gives null if that panel is absent or of another type, and the step is then skipped.
  if (auto* dmc = dynamic_cast<QMCGIWindow*>(m_frame->GetFoldPanelWindow(PANEL_DMC_GI)))
    dmc->SetSecondaryEngine(gi.secondary_engine == ENGINE_DMC);
}

// Greys the controls while GI is off. It walks the id range from ID_PRIMARY_MULTIPLIER to
// ID_SECONDARY_BOX, so each id in between must belong to an existing control: one gap makes it
// return before any control is changed.
void GISettingsWindow::EnableControls() {
  if (!m_options) return;
  std::array<wxWindow*, ID_SECONDARY_BOX - ID_PRIMARY_MULTIPLIER + 1> controls{};
  for (int id = ID_PRIMARY_MULTIPLIER; id <= ID_SECONDARY_BOX; ++id) {
    controls[id - ID_PRIMARY_MULTIPLIER] = FindWindow(id);
    if (!controls[id - ID_PRIMARY_MULTIPLIER]) return;
  }
  const bool on = m_options->params.gi.on != 0;
  for (wxWindow* control : controls) control->Enable(on);
}

void GISettingsWindow::OnGIOn(wxCommandEvent& event) {
  wxScopedFreeze freeze(this);
  // Pending edits are collected before the switch is written, because the transfer back to the
  // windows at the end would otherwise replace them with the old option values.
  if (m_frame) m_frame->TransferDataFromWindow();
  m_options->params.gi.on = event.IsChecked() ? 1 : 0;
  UpdateEnginePanels();
  EnableControls();
  if (m_frame) m_frame->TransferDataToWindow();
}

// The list position is stored directly as the engine number. No transfer takes place, so unsaved
// edits in other controls stay as typed.
void GISettingsWindow::OnPrimaryEngine(wxCommandEvent& event) {
  wxScopedFreeze freeze(this);
  m_options->params.gi.primary_engine = event.GetSelection();
  UpdateEnginePanels();
}

// Besides the panels, the update tells the DMC window whether it now serves as the secondary
// engine.
void GISettingsWindow::OnSecondaryEngine(wxCommandEvent& event) {
  wxScopedFreeze freeze(this);
  m_options->params.gi.secondary_engine = event.GetSelection();
  UpdateEnginePanels();
}
