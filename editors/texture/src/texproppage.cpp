/*
 * Supplies the base panels for texture and transform pages and the page for a constant colour. The
 * bases switch on recursive validation, on which the derived pages depend because their controls
 * sit inside group boxes. The colour page keeps its texture by value: alpha is bound to a spin,
 * while the colour itself is shown as the background of a button and changed through a dialog. Its
 * handlers and transfer methods must keep these two paths in step.
 */
#include "texture/texproppage.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "core/colorutils.h"
#include "coregui/dialogs.h"
#include "coregui/spinctrl.h"
#include "coregui/validators.h"
#include "coregui/windowutils.h"
#include "pagekit.h"

using TavLumoCore::AColorTexture;

// ---- Bases

wxIMPLEMENT_ABSTRACT_CLASS(BaseTexPropPage, wxSizedFoldPanelWindow);
wxBEGIN_EVENT_TABLE(BaseTexPropPage, wxSizedFoldPanelWindow)
wxEND_EVENT_TABLE()

bool BaseTexPropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                             const wxString& name) {
  // Without this style, validation and transfer stop at direct children and would miss controls
  // nested in a static box.
  SetExtraStyle(GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);
  return wxSizedFoldPanelWindow::Create(parent, id, pos, size, style, name);
}

wxIMPLEMENT_ABSTRACT_CLASS(BaseTransformPropPage, wxSizedFoldPanelWindow);
wxBEGIN_EVENT_TABLE(BaseTransformPropPage, wxSizedFoldPanelWindow)
wxEND_EVENT_TABLE()

bool BaseTransformPropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                   long style, const wxString& name) {
  // A failed creation returns before the style and layout calls, which need an existing window.
  if (!wxSizedFoldPanelWindow::Create(parent, id, pos, size, style, name)) return false;
  SetExtraStyle(GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);
  Layout();
  return true;
}

// ---- The constant-colour page

wxIMPLEMENT_DYNAMIC_CLASS(AColorPropPage, BaseTexPropPage);
wxBEGIN_EVENT_TABLE(AColorPropPage, BaseTexPropPage)
  EVT_BUTTON(AColorPropPage::ID_COLOR, AColorPropPage::OnPickColor)
wxEND_EVENT_TABLE()

AColorPropPage::AColorPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                               const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

bool AColorPropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                            const wxString& name) {
  return texturepages::CreatePage(this, parent, id, pos, size, style, name, [this] { CreateControls(); });
}

// One row of four cells: colour label, colour button, alpha label, alpha spin. The controls are
// children of the static box, and the page is fitted to them at the end.
void AColorPropPage::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBox(this, wxID_ANY, wxGetTranslation("AColor"), wxDefaultPosition, wxDefaultSize, 0,
                              "groupBox");
  auto* group = new wxStaticBoxSizer(box, wxVERTICAL);
  top->Add(group, 0, wxEXPAND);
  auto* grid = new wxFlexGridSizer(1, 4, 5, 5);
  group->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL);

  grid->Add(new wxStaticText(box, wxID_ANY, wxGetTranslation("Color"), wxDefaultPosition, wxDefaultSize, 0,
                             "staticText"),
            0, wxALIGN_CENTER_VERTICAL);
  // It has no text, because its background will show the colour; the fixed width of 40 keeps it
  // visible without a label.
  auto* colour = new wxButton(box, ID_COLOR, wxEmptyString, wxDefaultPosition, wxSize(40, -1), 0,
                              wxDefaultValidator, "button");
  colour->SetToolTip(wxGetTranslation("Set the color value"));
  grid->Add(colour, 0, wxALIGN_CENTER_VERTICAL);
  auto* alphaLabel = new wxStaticText(box, wxID_ANY, wxGetTranslation("Alpha"), wxDefaultPosition, wxDefaultSize,
                                      0, "staticText");
  alphaLabel->SetToolTip(wxGetTranslation("Set alpha value"));
  grid->Add(alphaLabel, 0, wxALIGN_CENTER_VERTICAL);
  auto* alpha = new wxFloatSpinCtrl(box, ID_ALPHA, 0.0f, 1.0f, 0.0f, 0.05f, wxDefaultPosition, wxSize(60, -1),
                                    wxSP_ARROW_KEYS, "wxFloatSpinCtrl");
  // Binds alpha alone. The other part of the colour is written to the copy by OnPickColor.
  alpha->SetValidator(wxFloatSpinValidator(&texture.color.alpha));
  grid->Add(alpha, 0, wxALIGN_CENTER_VERTICAL);
  SetSizer(top);
  top->Fit(this);
}

// Paints the button from the copy before the base class moves alpha to its spin. A missing button
// means the controls are not built, and the answer is false.
bool AColorPropPage::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  wxWindow* button = FindWindow(ID_COLOR);
  if (!button) return false;
  wxColour colour;
  TavLumoCore::setWxColour(texture.color.color, colour);
  button->SetBackgroundColour(colour);
  return BaseTexPropPage::TransferDataToWindow();
}

// Returns null when a control does not validate or cannot be read, so callers have to test the
// result. The returned texture is separate from the working copy, and later edits do not reach it.
AColorPropPage::TexturePtr AColorPropPage::GetTexture() {
  wxScopedFreeze freeze(this);
  if (!Validate() || !TransferDataFromWindow()) return nullptr;
  return std::make_shared<AColorTexture>(texture);
}

bool AColorPropPage::SetTexture(TexturePtr source) {
  wxScopedFreeze freeze(this);
  const auto* colour = dynamic_cast<const AColorTexture*>(source.get());
  // Null and textures of another class end here, with the copy and the controls unchanged.
  if (!colour) return false;
  texture = *colour;
  return TransferDataToWindow() && Validate();
}

void AColorPropPage::ResetDefaults() {
  wxScopedFreeze freeze(this);
  texture.resetDefaults();
  TransferDataToWindow();
  Validate();
}

// The local colour serves as both the starting value and the result, so a cancelled dialog leaves
// the working copy as it was.
void AColorPropPage::OnPickColor(wxCommandEvent&) {
  LmUtils::Color colour = texture.color.color;
  if (!TavLumoCore::getColorDialog()->PickColor(this, colour, colour)) return;
  texture.color.color = colour;
  // Saves an alpha value still being typed before the transfer back repaints the button and
  // rewrites the spin.
  TransferDataFromWindow();
  TransferDataToWindow();
}
