/*
 * Edits a sky texture that the page holds by value, with spins and check boxes bound to its fields
 * through validators. SetTexture copies a source in, the transfer methods move values between that
 * copy and the controls, and GetTexture hands out a new texture once the controls validate. The
 * sun has no validator: it is a shared light obtained by sending an event up the window tree and
 * reading the answer as soon as the event returns. Handlers that change the copy read the controls
 * first and write them back afterwards, so that typed values survive.
 */
#include "texture/skyproppage.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>

#include "coregui/spinctrl.h"
#include "coregui/validators.h"
#include "pagekit.h"
#include "texture/textureeditor.h"

using TavLumoCore::SkyTexture;
using TavLumoCore::SunLight;
using texturepages::Label;

namespace {
// The sun source button: at least as wide as a colour button, and a name
// shown up to this width.
constexpr int kSunButtonWidth = 40;
// Limits the text alone, in pixels. The button adds padding, so with a character width of 7 it can
// reach 200 + 4 * 7 = 228.
constexpr int kSunNameWidth = 200;
}  // namespace

namespace {

// Puts the grid in a captioned box that takes the page's full width. A border of 0 also drops the
// wxALL flag. Controls for the grid must be children of the box, which the add helpers below get
// from the returned sizer.
wxStaticBoxSizer* addGroup(wxWindow* page, wxSizer* top, const char* caption, wxFlexGridSizer* grid, int border) {
  auto* group = new wxStaticBoxSizer(wxVERTICAL, page, wxGetTranslation(caption));
  group->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | (border ? wxALL : 0), border);
  top->Add(group, 0, wxEXPAND);
  return group;
}

// The value is just what the spin shows at creation; the validator replaces it with the field's
// content at the first transfer to the window. Label and spin take two neighbouring grid cells, so
// the order of calls decides the layout.
void addFloat(wxFlexGridSizer* grid, wxStaticBoxSizer* group, int id, const char* text, float* field, float minimum,
              float maximum, float increment, float value, const char* tooltip = nullptr) {
  wxWindow* box = group->GetStaticBox();
  grid->Add(Label(box, text, tooltip), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(texturepages::FloatSpin(box, id, minimum, maximum, increment, field, value), 0, wxALIGN_CENTER_VERTICAL);
}

// Integer counterpart of addFloat with a fixed range of 0 to 1000000 in steps of 1. The field must
// outlive the spin, since the validator keeps a pointer to it.
void addInteger(wxFlexGridSizer* grid, wxStaticBoxSizer* group, int id, const char* text, int32_t* field, int value,
                const char* tooltip = nullptr) {
  wxWindow* box = group->GetStaticBox();
  grid->Add(Label(box, text, tooltip), 0, wxALIGN_CENTER_VERTICAL);
  auto* spin = new wxSpinCtrlEx(box, id, wxEmptyString, wxDefaultPosition, wxSize(60, -1), wxSP_ARROW_KEYS, 0,
                                1000000, value, 1, "wxSpinCtrlEx");
  spin->SetValidator(wxSpinCtrlExValidator(field));
  grid->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
}

// Takes a single grid cell, as the box carries its own text. That text is shown as passed, while
// the tooltip is translated here.
wxCheckBox* addCheck(wxFlexGridSizer* grid, wxStaticBoxSizer* group, int id, const wxString& text, bool* field,
                     const char* tooltip) {
  auto* check = new wxCheckBox(group->GetStaticBox(), id, text, wxDefaultPosition, wxDefaultSize, 0,
                               wxBoolValidator(field), "check");
  check->SetToolTip(wxGetTranslation(tooltip));
  grid->Add(check, 0, wxALIGN_CENTER_VERTICAL);
  return check;
}

// Fails for a null light as well as for an object whose kind is not that of a sun, so callers may
// read the light's members after it succeeds.
bool isSunLight(const std::shared_ptr<SunLight>& light) {
  return light && light->getKind() == SunLight::kKind;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(SkyPropPage, BaseTexPropPage);
wxBEGIN_EVENT_TABLE(SkyPropPage, BaseTexPropPage)
  EVT_BUTTON(SkyPropPage::ID_SUN, SkyPropPage::OnChooseSun)
  EVT_CHECKBOX(SkyPropPage::ID_OVERRIDE, SkyPropPage::OnOverrideToggled)
wxEND_EVENT_TABLE()

SkyPropPage::SkyPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                         const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

// The last argument centres the page on its parent after the controls are built.
bool SkyPropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                         const wxString& name) {
  return texturepages::CreatePage(this, parent, id, pos, size, style, name, [this] { CreateControls(); }, true);
}

void SkyPropPage::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);

  auto* sunGrid = new wxFlexGridSizer(1, 4, 5, 5);
  sunGroup = addGroup(this, top, "Sun", sunGrid, 5);
  wxWindow* sunBox = sunGroup->GetStaticBox();
  sunGrid->Add(Label(sunBox, "Sun-light source", "Choose the source of the sun-light in the sky"), 0,
               wxALIGN_CENTER_VERTICAL);
  sunGrid->Add(new wxButton(sunBox, ID_SUN, wxEmptyString, wxDefaultPosition, wxSize(kSunButtonWidth, -1),
                            wxBU_EXACTFIT, wxDefaultValidator, "button"),
               0, wxALIGN_CENTER_VERTICAL);
  // The box sits in the Sun group, which stays enabled, because it is the switch that enables the
  // other groups.
  addCheck(sunGrid, sunGroup, ID_OVERRIDE, "Override Sun's parameters", &texture.overrideSun,
           "Enable this if you would like to override the parameters of the sun-light source - this must be "
           "enabled if you are using the default light as your sun-light source");

  // Four columns hold two label and spin pairs per row, so the six pairs below fill three rows.
  auto* general = new wxFlexGridSizer(4, 4, 5, 5);
  generalGroup = addGroup(this, top, "General", general, 5);
  addFloat(general, generalGroup, ID_TURBIDITY, "Turbidity", &texture.turbidity, 2.0f, 20.0f, 1.0f, 3.0f,
           "Turbidity determines the amount of dust in the air and affects the color of the sun and sky. Smaller "
           "values produce a clear and blue sky and sun as you get in the country, while larger values make them "
           "yellow and orange as, for example, in a big city");
  addFloat(general, generalGroup, ID_EMIT_DISTANCE, "Photon emit distance", &texture.photonEmitDistance, 0.000001f,
           1000000.0f, 25.0f, 150.0f);
  addFloat(general, generalGroup, ID_PHOTON_RADIUS, "Photon radius", &texture.photonRadius, 0.000001f, 1000000.0f,
           1.0f, 20.0f);
  addFloat(general, generalGroup, ID_INTENSITY, "Intensity multiplier", &texture.intensityMultiplier, 0.0f,
           1000000.0f, 1.0f, 1.0f, "Since the sun is very bright by default, you can use this parameter to reduce its effect");
  addFloat(general, generalGroup, ID_OZONE, "Ozone", &texture.ozone, 0.0f, 1.0f, 0.05f, 0.35f,
           "Ozone affects the color of the sun light. Available in the range between 0.0 and 1.0. Smaller values "
           "make the sunlight more yellow, larger values make it blue");
  addFloat(general, generalGroup, ID_SIZE, "Size multiplier", &texture.sizeMultiplier, 0.0f, 1000000.0f, 1.0f, 1.0f,
           "This parameter controls the visible size of the sun. This affects the appearance of the sun disc as seen "
           "by the camera and reflections, as well as the blurriness of the sun shadows");

  auto* sampling = new wxFlexGridSizer(1, 4, 5, 5);
  samplingGroup = addGroup(this, top, "Sampling", sampling, 0);
  addInteger(sampling, samplingGroup, ID_PHOTON_SUBDIVS, "Photon subdivs", &texture.photonSubdivs, 500);
  addInteger(sampling, samplingGroup, ID_CAUSTIC_SUBDIVS, "Caustic subdivs", &texture.causticSubdivs, 1000);

  // Two columns here: each label and spin pair fills a row, and the check box starts the third row
  // alone.
  auto* shadows = new wxFlexGridSizer(3, 2, 5, 5);
  shadowsGroup = addGroup(this, top, "Shadows", shadows, 0);
  addFloat(shadows, shadowsGroup, ID_SHADOW_BIAS, "Shadow bias", &texture.shadowBias, -1000000.0f, 1000000.0f, 0.05f,
           0.0f,
           "This moves the shadow toward or away from the shadow-casting object (or objects). If the bias value is "
           "too low, shadows can \"leak\" through places they shouldn't, produce moire patterns or making "
           "out-of-place dark areas on meshes. If bias is too high, shadows can \"detach\" from an object. If the "
           "bias value is too extreme in either direction, shadows might not be rendered at all");
  addInteger(shadows, shadowsGroup, ID_SHADOW_SUBDIVS, "Shadow subdivs", &texture.shadowSubdivs, 8,
             "This controls the number of samples for the area shadow of the sun. More subdivs produce area shadows "
             "with better quality but render slower.");
  addCheck(shadows, shadowsGroup, ID_SHADOWS, wxGetTranslation("Shadows enabled"), &texture.shadows,
           "Enable/disable shadows produced by the sun");

  SetSizer(top);
  top->Fit(this);
}

// Shows the sun's name on its button, enables the groups to match the override flag, and leaves
// the bound fields to the base class. It answers false when the sun button does not exist, as
// before the controls are built.
bool SkyPropPage::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  wxWindow* sunButton = FindWindow(ID_SUN);
  if (!sunButton) return false;
  // The source's name whole where it is short, else ending in an ellipsis
  // with the whole name as the tooltip; the button as wide as it shows.
  const wxString name = isSunLight(texture.sun) ? wxString(texture.sun->name) : wxString();
  wxClientDC dc(sunButton);
  // The text is measured with the button's font; a different font in the device context would cut
  // the name at the wrong place.
  dc.SetFont(sunButton->GetFont());
  const wxString shown = wxControl::Ellipsize(name, dc, wxELLIPSIZE_END, kSunNameWidth);
  // The layout work is skipped while the visible text stays the same, since this method runs on
  // each toggle and reset too.
  if (sunButton->GetLabel() != shown) {
    sunButton->SetLabel(shown);
    sunButton->SetToolTip(shown != name ? name : wxString());
    const int pad = 4 * sunButton->GetCharWidth();
    // With a character width of 7, a text 60 wide gives 60 + 28 = 88, while an empty one gives 28
    // and is raised to the minimum of 40.
    sunButton->SetMinSize(wxSize(std::max(kSunButtonWidth, dc.GetTextExtent(shown).x + pad), -1));
    Layout();
    // The page may need a different width now, so its parent has to place it again.
    if (wxWindow* parent = GetParent()) parent->Layout();
  }
  for (wxStaticBoxSizer* group : {generalGroup, samplingGroup, shadowsGroup})
    wxEnableStaticBoxSizer(group, texture.overrideSun);
  return BaseTexPropPage::TransferDataToWindow();
}

SkyPropPage::TexturePtr SkyPropPage::GetTexture() { return texturepages::CopyOut(this, texture); }

// Does the work of the shared CopyIn by hand because the sun has to be settled between the copy
// and the transfer. A source of another kind is refused before the working copy is touched.
bool SkyPropPage::SetTexture(TexturePtr source) {
  wxScopedFreeze freeze(this);
  const auto* sky = dynamic_cast<const SkyTexture*>(source.get());
  if (!sky || sky->getKind() != SkyTexture::kKind) return false;
  texture = *sky;
  // A sky must show and hand back some sun: without a usable one it takes
  // the built-in default sun and keeps every value of its own.
  if (!isSunLight(texture.sun)) texture.sun = TavLumoCore::getDefaultSun();
  return TransferDataToWindow() && Validate();
}

// Asks for a default sun after the reset, so the answer is not overwritten by it. If nobody
// answers, the sun and override flag stay as resetDefaults left them.
void SkyPropPage::ResetDefaults() {
  wxScopedFreeze freeze(this);
  texture.resetDefaults();
  SunLightPtr light;
  if (RequestSun(wxEVT_DEFAULT_SUN_LIGHT, light)) {
    texture.overrideSun = true;
    texture.sun = light;
  }
  TransferDataToWindow();
}

// Sends the request from this page and lets it travel up to a handler. The answer comes back
// through the event: client data points to a local pointer to fill, and a nonzero extra long means
// it was filled. ProcessEvent returns after the handler has run, so the address of the local stays
// valid.
bool SkyPropPage::RequestSun(const wxEventType& type, SunLightPtr& light) {
  SunLightPtr answer;
  wxCommandEvent request(type, GetId());
  request.SetEventObject(this);
  if (type == wxEVT_CHOOSE_SUN_LIGHT && texture.sun) request.SetString(texture.sun->id);
  request.SetClientData(&answer);
  request.SetExtraLong(0);
  // Both tests are needed: there may be no handler, or one may take the event and decline, as when
  // the user cancels. The caller's light is then unchanged.
  if (!GetEventHandler()->ProcessEvent(request) || request.GetExtraLong() == 0) return false;
  light = answer;
  return true;
}

void SkyPropPage::OnChooseSun(wxCommandEvent&) {
  SunLightPtr light;
  if (!RequestSun(wxEVT_CHOOSE_SUN_LIGHT, light)) return;
  texture.sun = light;
  TransferDataFromWindow();  // values typed into the groups stay
  TransferDataToWindow();
}

// Reading the controls first stores the new flag and any typed values in the copy; writing them
// back then enables or disables the groups from that flag.
void SkyPropPage::OnOverrideToggled(wxCommandEvent&) {
  TransferDataFromWindow();
  TransferDataToWindow();
}
