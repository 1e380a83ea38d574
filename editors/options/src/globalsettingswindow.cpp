// The "Global Switches" option window.
#include "options/globalsettingswindow.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/tglbtn.h>

#include <algorithm>
#include <memory>

#include "boundcontrols.h"
#include "core/alloptions.h"
#include "core/colorutils.h"
#include "coregui/dialogs.h"
#include "coregui/validators.h"
#include "coregui/windowutils.h"

using TavLumoCore::AllOptions;
using namespace BoundControls;

wxIMPLEMENT_DYNAMIC_CLASS(GlobalSettingsWindow, wxSizedFoldPanelWindow);

// clang-format off
wxBEGIN_EVENT_TABLE(GlobalSettingsWindow, wxSizedFoldPanelWindow)
  EVT_CHECKBOX(ID_DEFAULT_LIGHTS, GlobalSettingsWindow::OnDefaultLights)
  EVT_CHECKBOX(ID_HIDDEN_LIGHTS, GlobalSettingsWindow::OnHiddenLights)
  EVT_CHECKBOX(ID_SHADOWS, GlobalSettingsWindow::OnShadows)
  EVT_CHECKBOX(ID_REFLECTION, GlobalSettingsWindow::OnReflection)
  EVT_CHECKBOX(ID_MAX_DEPTH_ON, GlobalSettingsWindow::OnMaxDepthOn)
  EVT_CHECKBOX(ID_OVERRIDE_ON, GlobalSettingsWindow::OnOverrideOn)
  EVT_BUTTON(ID_OVERRIDE_COLOR, GlobalSettingsWindow::OnOverrideColor)
  EVT_FLOATSPIN_UPDATED(ID_GAMMA_OUTPUT, GlobalSettingsWindow::OnGammaOutputChanged)
  EVT_TOGGLEBUTTON(ID_GAMMA_LOCK, GlobalSettingsWindow::OnGammaLock)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {
  // The caller must add the returned sizer to a layout; the static box itself is a child of
  // parent.
  wxStaticBoxSizer *group(wxWindow * parent, const wxString &caption) {
    return new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, caption), wxVERTICAL);
  }

}  // namespace

GlobalSettingsWindow::GlobalSettingsWindow(AllOptions *options, wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                           const wxSize &size, long style, const wxString &name) {
  Create(options, parent, id, pos, size, style, name);
}

// CreateControls is passed as a callback and dereferences m_options without a check, so the
// options pointer must be in place before the callback runs.
bool GlobalSettingsWindow::Create(AllOptions *options, wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                  const wxSize &size, long style, const wxString &name) {
  return createPanel(this, m_options, options, parent, id, pos, size, style, name, false, [this] { CreateControls(); });
}

// Lays the groups out in two rows of two columns: Materials beside Render and Lighting, then
// Indirect Illumination and Raytracing beside Gamma Correction. The ids given here are the ones
// that the event table and the Update methods look up, so a control created with another id would
// lose its handler or its enabled state.
void GlobalSettingsWindow::CreateControls() {
  auto &params = m_options->params.options;
  const wxSize intSize(75, -1);

  auto *top = new wxBoxSizer(wxVERTICAL);
  auto *firstRow = new wxFlexGridSizer(1, 2, 0, 0);
  auto *secondRow = new wxFlexGridSizer(1, 2, 0, 0);
  top->Add(firstRow, 0, wxEXPAND);
  top->Add(secondRow, 0, wxEXPAND);

  // Materials.
  wxStaticBoxSizer *materials = group(this, wxGetTranslation(L"Materials"));
  firstRow->Add(materials, 0, wxEXPAND | wxALL, 5);
  materials->Add(
      check(this, ID_REFLECTION, wxGetTranslation(L"Reflection/Refraction"), &params.mtl_reflectionRefraction), 0,
      wxALL, 3);
  // Three rows of two cells: the depth limit's check box sits in the label column next to its
  // value, and the two transparency values follow with plain labels.
  auto *depths = new wxFlexGridSizer(3, 2, 5, 5);
  materials->Add(depths, 0, wxLEFT, 10);
  depths->Add(check(this, ID_MAX_DEPTH_ON, wxGetTranslation(L"Max Depth"), &params.mtl_limitDepth), 0,
              wxALIGN_CENTER_VERTICAL);
  depths->Add(intSpin(this, ID_MAX_DEPTH, &params.mtl_maxDepth, 1, 1000, 1, intSize));
  depths->Add(label(this, ID_TRANSP_LEVELS_LABEL, wxGetTranslation(L"Max Transp. Level")), 0, wxALIGN_CENTER_VERTICAL);
  depths->Add(intSpin(this, ID_TRANSP_LEVELS, &params.mtl_transpMaxLevels, 1, 1000, 1, intSize));
  depths->Add(label(this, ID_TRANSP_CUTOFF_LABEL, wxGetTranslation(L"Transp. Cutoff")), 0, wxALIGN_CENTER_VERTICAL);
  depths->Add(floatSpin(this, ID_TRANSP_CUTOFF, &params.mtl_transpCutoff, 0.0f, 1000.0f, 0.001f,
                        params.mtl_transpCutoff, intSize));
  auto *maps = new wxBoxSizer(wxHORIZONTAL);
  materials->Add(maps, 0, wxALL, 3);
  maps->Add(check(this, ID_MAPS, wxGetTranslation(L"Maps"), &params.mtl_doMaps), 0, wxRIGHT, 5);
  maps->Add(check(this, ID_FILTER_MAPS, wxGetTranslation(L"Filter Maps"), &params.mtl_filterMaps));
  materials->Add(check(this, ID_GLOSSY, wxGetTranslation(L"Glossy Effects"), &params.mtl_glossy), 0, wxALL, 3);
  auto *override = new wxBoxSizer(wxHORIZONTAL);
  materials->Add(override, 0, wxALL, 3);
  // The override switch has no validator: its handler writes it.
  override->Add(new wxCheckBox(this, ID_OVERRIDE_ON, wxGetTranslation(L"Override materials")), 0,
                wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  // The button has no text because its background serves as the colour sample;
  // UpdateOverrideMaterial paints it.
  override->Add(new wxButton(this, ID_OVERRIDE_COLOR, wxEmptyString, wxDefaultPosition, wxSize(40, 20)));

  // Render above Lighting.
  auto *right = new wxBoxSizer(wxVERTICAL);
  firstRow->Add(right, 0, wxEXPAND);
  wxStaticBoxSizer *render = group(this, wxGetTranslation(L"Render"));
  right->Add(render, 0, wxEXPAND | wxALL, 5);
  // This switch and the progress window one are fields of AllOptions itself, unlike the
  // neighbouring thread priority, which belongs to params.options.
  render->Add(check(this, ID_BATCH_RENDER, wxGetTranslation(L"Batch render"), &m_options->batchRender,
                    wxGetTranslation(L"This must be enabled for rendering animations")),
              0, wxALL, 3);
  render->Add(check(this, ID_LOW_PRIORITY, wxGetTranslation(L"Low thread priority"), &params.lowThreadPriority,
                    wxGetTranslation(L"When not batch rendering you can give the render threads low priority to use "
                                     L"less of your cpu")),
              0, wxALL, 3);
  render->Add(check(this, ID_PROGRESS_WINDOW, wxGetTranslation(L"Show progress window"), &m_options->showProgressWindow,
                    wxGetTranslation(L"Enable / disable the render progress window")),
              0, wxALL, 3);
  wxStaticBoxSizer *lighting = group(this, wxGetTranslation(L"Lighting"));
  right->Add(lighting, 0, wxEXPAND | wxALL, 5);
  auto *lights = new wxFlexGridSizer(3, 2, 5, 5);
  lighting->Add(lights, 0, wxALL, 3);
  lights->Add(check(this, ID_LIGHTS, wxGetTranslation(L"Lights"), &params.light_doLights));
  lights->Add(check(this, ID_HIDDEN_LIGHTS, wxGetTranslation(L"Hidden Lights"), &params.light_doHiddenLights));
  lights->Add(check(this, ID_DEFAULT_LIGHTS, wxGetTranslation(L"Default Lights"), &params.light_doDefaultLights));
  lights->Add(check(this, ID_SHADOWS, wxGetTranslation(L"Shadows"), &params.light_doShadows));
  lights->Add(check(this, ID_ONLY_GI, wxGetTranslation(L"Show GI Only"), &params.light_onlyGI));

  // Indirect Illumination above Raytracing.
  auto *left = new wxBoxSizer(wxVERTICAL);
  secondRow->Add(left, 0, wxEXPAND);
  wxStaticBoxSizer *gi = group(this, wxGetTranslation(L"Indirect Illumination"));
  left->Add(gi, 0, wxEXPAND | wxALL, 5);
  gi->Add(check(this, ID_DONT_RENDER_IMAGE, wxGetTranslation(L"Don't render final image"), &params.gi_dontRenderImage,
                wxGetTranslation(L"Don't render (just builds GI maps)")),
          0, wxALL, 3);
  wxStaticBoxSizer *raytracing = group(this, wxGetTranslation(L"Raytracing"));
  left->Add(raytracing, 0, wxEXPAND | wxALL, 5);
  auto *bias = new wxBoxSizer(wxHORIZONTAL);
  raytracing->Add(bias, 0, wxALL, 3);
  bias->Add(label(this, wxID_STATIC, wxGetTranslation(L"Secondary ray bias")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  wxFloatSpinCtrl *biasSpin =
      floatSpin(this, ID_RAY_BIAS, &params.ray_bias, 0.0f, 1000.0f, 0.001f, params.ray_bias, intSize);
  biasSpin->SetToolTip(wxGetTranslation(L"Secondary ray bias"));
  bias->Add(biasSpin);

  // Gamma Correction (its texts are not translated).
  wxStaticBoxSizer *gamma = group(this, L"Gamma Correction");
  secondRow->Add(gamma, 0, wxEXPAND | wxALL, 5);
  auto *gammaRow = new wxFlexGridSizer(1, 5, 5, 5);
  gamma->Add(gammaRow, 0, wxALL, 3);
  gammaRow->Add(label(this, ID_GAMMA_OUTPUT_LABEL, L"Output", wxGetTranslation(L"Output Gamma Correction Value")), 0,
                wxALIGN_CENTER_VERTICAL);
  // Output gamma is kept with the colour mapping parameters, input gamma directly in AllOptions.
  // While the lock is on, the output value is the one copied to the other.
  gammaRow->Add(
      floatSpin(this, ID_GAMMA_OUTPUT, &m_options->params.colorMapping.gamma, 0.2f, 5.0f, 0.01f, 0.0f, wxSize(60, -1)));
  gammaRow->Add(label(this, ID_GAMMA_INPUT_LABEL, L"Input", wxGetTranslation(L"Input Gamma Correction Value")), 0,
                wxALIGN_CENTER_VERTICAL);
  gammaRow->Add(floatSpin(this, ID_GAMMA_INPUT, &m_options->inputGamma, 0.2f, 5.0f, 0.01f, 0.0f, wxSize(60, -1)));
  // The validator ties the pressed state to lockGamma, and OnGammaLock writes the same field on a
  // click.
  auto *lock = new wxToggleButton(this, ID_GAMMA_LOCK, L"L", wxDefaultPosition, wxSize(24, 24), wxBU_EXACTFIT,
                                  wxBoolValidator(&m_options->lockGamma, wxBoolValidator::Int32));
  // Never smaller than the theme's button around its letter.
  lock->SetInitialSize(wxSize(std::max(24, lock->GetBestSize().x), std::max(24, lock->GetBestSize().y)));
  lock->SetToolTip(wxGetTranslation(L"Lock the input and output gamma to be the same value"));
  gammaRow->Add(lock, 0, wxALIGN_CENTER_VERTICAL);
  gamma->Add(check(this, ID_CORRECT_RGB, L"Correct RGB", &m_options->correctRgb,
                   wxGetTranslation(L"Globally applies gamma correction to all RGB colors")),
             0, wxALL, 3);
  gamma->Add(check(this, ID_CORRECT_LDR, L"Correct LDR Textures", &m_options->correctLdr,
                   wxGetTranslation(L"Globally applies gamma correction to all low dynamic range texture maps. HDR "
                                    L"textures will not be affected")),
             0, wxALL, 3);

  SetSizer(top);
}

// The base class fills the controls that have validators. The three updates then set what
// validators do not cover: enabled states, the colour sample and the override check box.
bool GlobalSettingsWindow::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  const bool result = wxSizedFoldPanelWindow::TransferDataToWindow();
  UpdateReflectionControls();
  UpdateOverrideMaterial();
  UpdateGammaLock();
  return result;
}

// Derives enabled states from the options and not from the check boxes, so a handler must store
// its new value before calling this.
void GlobalSettingsWindow::UpdateReflectionControls() {
  wxWindow *maxDepthOn = FindWindow(ID_MAX_DEPTH_ON);
  wxWindow *maxDepth = FindWindow(ID_MAX_DEPTH);
  wxWindow *levels = FindWindow(ID_TRANSP_LEVELS);
  wxWindow *cutoff = FindWindow(ID_TRANSP_CUTOFF);
  wxWindow *levelsLabel = FindWindow(ID_TRANSP_LEVELS_LABEL);
  wxWindow *cutoffLabel = FindWindow(ID_TRANSP_CUTOFF_LABEL);
  // All the controls are looked up before the first one is changed; if one is absent, none is
  // touched.
  if (!m_options || !maxDepthOn || !maxDepth || !levels || !cutoff || !levelsLabel || !cutoffLabel) return;
  const auto &params = m_options->params.options;
  const bool reflection = params.mtl_reflectionRefraction != 0;
  maxDepthOn->Enable(reflection);
  // The depth value needs both switches. With reflection on and the limit off, the limit's check
  // box and the transparency values are enabled but the depth value is not.
  maxDepth->Enable(reflection && params.mtl_limitDepth != 0);
  for (wxWindow *window : {levelsLabel, levels, cutoffLabel, cutoff}) window->Enable(reflection);
}

// Shows the override state in the check box and on the colour button. Setting the box with
// SetValue sends no event, so OnOverrideOn is not triggered from here.
void GlobalSettingsWindow::UpdateOverrideMaterial() {
  auto *box = dynamic_cast<wxCheckBox *>(FindWindow(ID_OVERRIDE_ON));
  wxWindow *button = FindWindow(ID_OVERRIDE_COLOR);
  if (!m_options || !box || !button) return;
  const bool on = m_options->params.options.mtl_override_on != 0;
  box->SetValue(on);
  button->Enable(on);
  // With the override off, the button takes the system's window colour. overrideMtlColor is left
  // alone, so the chosen colour returns when the override is switched on again.
  wxColour colour = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  if (on) TavLumoCore::setWxColour(m_options->overrideMtlColor, colour);
  button->SetBackgroundColour(colour);
  // Requests a repaint so that the new background becomes visible.
  button->Refresh();
}

// Locking greys the input value and its label alone; the output value stays editable because it
// drives both.
void GlobalSettingsWindow::UpdateGammaLock() {
  wxWindow *label = FindWindow(ID_GAMMA_INPUT_LABEL);
  wxWindow *spin = FindWindow(ID_GAMMA_INPUT);
  if (!m_options || !label || !spin) return;
  const bool unlocked = m_options->lockGamma == 0;
  label->Enable(unlocked);
  spin->Enable(unlocked);
}

// Stores the click at once, so the options are current before the next transfer from the window.
// The two handlers below work the same way.
void GlobalSettingsWindow::OnDefaultLights(wxCommandEvent &event) {
  if (m_options) m_options->params.options.light_doDefaultLights = event.IsChecked() ? 1 : 0;
}

void GlobalSettingsWindow::OnHiddenLights(wxCommandEvent &event) {
  if (m_options) m_options->params.options.light_doHiddenLights = event.IsChecked() ? 1 : 0;
}

void GlobalSettingsWindow::OnShadows(wxCommandEvent &event) {
  if (m_options) m_options->params.options.light_doShadows = event.IsChecked() ? 1 : 0;
}

void GlobalSettingsWindow::OnReflection(wxCommandEvent &event) {
  if (!m_options) return;
  wxScopedFreeze freeze(this);
  // The switch is stored first because UpdateReflectionControls reads it back from the options.
  m_options->params.options.mtl_reflectionRefraction = event.IsChecked() ? 1 : 0;
  UpdateReflectionControls();
}

// Changes whether the depth limit applies; the depth number itself is kept while its control is
// greyed.
void GlobalSettingsWindow::OnMaxDepthOn(wxCommandEvent &event) {
  if (!m_options) return;
  wxScopedFreeze freeze(this);
  m_options->params.options.mtl_limitDepth = event.IsChecked() ? 1 : 0;
  UpdateReflectionControls();
}

// This handler is the one place in the window that writes the override switch, as the check box is
// not bound to a field. If the colour button does not exist, the option stays unchanged.
void GlobalSettingsWindow::OnOverrideOn(wxCommandEvent &event) {
  if (m_options && FindWindow(ID_OVERRIDE_COLOR)) {
    wxScopedFreeze freeze(this);
    m_options->params.options.mtl_override_on = event.IsChecked() ? 1 : 0;
    UpdateOverrideMaterial();
  }
  // Skipping the event in every case lets further handlers, such as those of parent windows,
  // receive the click as well.
  event.Skip();
}

// Without a colour dialog nothing happens. The local shared pointer keeps the dialog alive during
// the call, and the same field is passed for both colour arguments. The sample is repainted when
// PickColor returns true.
void GlobalSettingsWindow::OnOverrideColor(wxCommandEvent &) {
  if (!m_options) return;
  std::shared_ptr<TavLumoCore::BaseColorDialog> dialog = TavLumoCore::getColorDialog();
  if (dialog && dialog->PickColor(this, m_options->overrideMtlColor, m_options->overrideMtlColor))
    UpdateOverrideMaterial();
}

void GlobalSettingsWindow::OnGammaOutputChanged(wxCommandEvent &) {
  if (!m_options || !m_options->lockGamma) return;
  wxScopedFreeze freeze(this);
  // This reads the new output value into the options. It also saves pending edits in the window's
  // other bound controls, which the transfer back below would overwrite.
  TransferDataFromWindow();
  m_options->inputGamma = m_options->params.colorMapping.gamma;
  TransferDataToWindow();
}

void GlobalSettingsWindow::OnGammaLock(wxCommandEvent &event) {
  if (!m_options) return;
  wxScopedFreeze freeze(this);
  // The lock has to be stored before the call below, which tests it. When locking, the input takes
  // over the output's value at once; when unlocking, the call does nothing and both values stay as
  // they are.
  m_options->lockGamma = event.IsChecked() ? 1 : 0;
  // OnGammaOutputChanged ignores its argument, so a default event is enough.
  wxCommandEvent empty;
  OnGammaOutputChanged(empty);
  // Needed for unlocking, where the early return above means no transfer has refreshed the enabled
  // state.
  UpdateGammaLock();
}
