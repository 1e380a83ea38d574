/*
 * Provides the editing pages for the Fresnel and UVW textures. The Fresnel page works on a copy of
 * its texture with two colours and two IOR values, each with a sub-texture slot. Its colours are
 * stored as white complements of what the user sees, so they are converted both when shown and
 * when picked. The UVW page adds no controls in its Create: it only holds a texture copy that can
 * be set, reset and duplicated.
 */
#include "texture/fresneluvwproppages.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <cfloat>

#include "core/colorutils.h"
#include "coregui/dialogs.h"
#include "coregui/windowutils.h"
#include "pagekit.h"
#include "texture/subtextureslot.h"

using LmUtils::Color;

// ---- Fresnel

wxIMPLEMENT_DYNAMIC_CLASS(FresnelPropPage, BaseTexPropPage);
wxBEGIN_EVENT_TABLE(FresnelPropPage, BaseTexPropPage)
  EVT_BUTTON(FresnelPropPage::ID_BLACK_COLOR, FresnelPropPage::OnPickBlackColor)
  EVT_BUTTON(FresnelPropPage::ID_WHITE_COLOR, FresnelPropPage::OnPickWhiteColor)
  EVT_BUTTON(FresnelPropPage::ID_BLACK_COLOR_TEX, FresnelPropPage::OnEditBlackColorTex)
  EVT_BUTTON(FresnelPropPage::ID_WHITE_COLOR_TEX, FresnelPropPage::OnEditWhiteColorTex)
  EVT_BUTTON(FresnelPropPage::ID_FRESNEL_IOR_TEX, FresnelPropPage::OnEditFresnelIorTex)
  EVT_BUTTON(FresnelPropPage::ID_REFRACT_IOR_TEX, FresnelPropPage::OnEditRefractIorTex)
wxEND_EVENT_TABLE()

FresnelPropPage::FresnelPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                                 const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

bool FresnelPropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                             const wxString& name) {
  return texturepages::CreatePage(this, parent, id, pos, size, style, name, [this] { CreateControls(); }, true);
}

void FresnelPropPage::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation("Fresnel"));
  top->Add(group, 0, wxEXPAND);
  wxWindow* box = group->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, 6, 5, 5);
  // Each entry describes one grid row of six cells: colour label, colour button and its slot, then
  // IOR label, value and its slot. Note the pairing: the black colour belongs to the Fresnel row
  // and the white colour to the Refract row.
  const struct {
    const char* colourLabel;
    int colour;
    int colourTex;
    const char* iorLabel;
    int ior;
    float* iorField;
    int iorTex;
  } rows[] = {
      {"Fresnel Color", ID_BLACK_COLOR, ID_BLACK_COLOR_TEX, "Fresnel IOR", ID_FRESNEL_IOR, &texture.fresnelIor,
       ID_FRESNEL_IOR_TEX},
      {"Refract Color", ID_WHITE_COLOR, ID_WHITE_COLOR_TEX, "Refract IOR", ID_REFRACT_IOR, &texture.refractIor,
       ID_REFRACT_IOR_TEX},
  };
  for (const auto& row : rows) {
    grid->Add(texturepages::Label(box, row.colourLabel), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxButton(box, row.colour, wxEmptyString, wxDefaultPosition, wxSize(40, -1), 0, wxDefaultValidator,
                           "button"),
              0, wxALIGN_CENTER_VERTICAL);
    grid->Add(new SubTextureButton(box, row.colourTex, "t2-off.png"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(texturepages::Label(box, row.iorLabel), 0, wxALIGN_CENTER_VERTICAL);
    // Each spin control gets the address of its IOR field in the page's texture, with a range that
    // starts at zero.
    grid->Add(texturepages::FloatSpin(box, row.ior, 0.0f, FLT_MAX, 0.05f, row.iorField), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(new SubTextureButton(box, row.iorTex, "t2-off.png"), 0, wxALIGN_CENTER_VERTICAL);
  }
  group->Add(grid, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  SetSizer(top);
  top->Fit(this);
}

bool FresnelPropPage::TransferDataToWindow() {
  wxWindow* black = FindWindow(ID_BLACK_COLOR);
  wxWindow* white = FindWindow(ID_WHITE_COLOR);
  // Without both colour buttons nothing is touched. The pointers are used further down without
  // another test.
  if (!black || !white) return false;
  wxScopedFreeze freeze(this);
  const struct {
    int id;
    bool set;
  } slots[] = {{ID_BLACK_COLOR_TEX, bool(texture.blackColorTex)},
               {ID_WHITE_COLOR_TEX, bool(texture.whiteColorTex)},
               {ID_FRESNEL_IOR_TEX, bool(texture.fresnelIorTex)},
               {ID_REFRACT_IOR_TEX, bool(texture.refractIorTex)}};
  // The first slot that cannot be shown ends the transfer. Slots before it are already updated by
  // then, while the colours and the bound values are not.
  for (const auto& slot : slots)
    if (!ShowSubTextureSlot(this, slot.id, slot.set)) return false;
  wxColour shown;
  // The complement is what the user sees; the stored colour itself never appears on the button.
  // PickComplement applies the same conversion before storing, so the two places must change
  // together.
  TavLumoCore::setWxColour(Color::whiteComplement(texture.blackColor), shown);
  black->SetBackgroundColour(shown);
  TavLumoCore::setWxColour(Color::whiteComplement(texture.whiteColor), shown);
  white->SetBackgroundColour(shown);
  return BaseTexPropPage::TransferDataToWindow();
}

FresnelPropPage::TexturePtr FresnelPropPage::GetTexture() { return texturepages::CopyOut(this, texture); }
bool FresnelPropPage::SetTexture(TexturePtr source) { return texturepages::CopyIn(this, texture, source); }

void FresnelPropPage::ResetDefaults() {
  wxScopedFreeze freeze(this);
  texture.resetDefaults();
  // Resetting changes only the page's copy, so a transfer must follow to bring the controls,
  // colours and slots into line.
  TransferDataToWindow();
}

// Lets the user pick a colour as displayed and stores its complement. The button is looked up
// first, so no dialog opens without it. The dialog writes to a local colour, so cancelling leaves
// the stored one unchanged.
void FresnelPropPage::PickComplement(int id, Color& stored) {
  wxWindow* button = FindWindow(id);
  if (!button) return;
  Color picked;
  if (!TavLumoCore::getColorDialog()->PickColor(this, picked, Color::whiteComplement(stored))) return;
  wxScopedFreeze freeze(this);
  stored = Color::whiteComplement(picked);
  wxColour shown;
  TavLumoCore::setWxColour(picked, shown);
  // The picked colour is already in displayed form and goes to the button unconverted. Only this
  // button is refreshed, so IOR values typed but not yet transferred stay in their controls.
  button->SetBackgroundColour(shown);
}

void FresnelPropPage::OnPickBlackColor(wxCommandEvent&) { PickComplement(ID_BLACK_COLOR, texture.blackColor); }
void FresnelPropPage::OnPickWhiteColor(wxCommandEvent&) { PickComplement(ID_WHITE_COLOR, texture.whiteColor); }

// This handler and the three after it pass a sub-texture together with its own multiplier. Both
// are members of the page's copy, so a slot must always be paired with the multiplier of the same
// name.
void FresnelPropPage::OnEditBlackColorTex(wxCommandEvent&) {
  EditSubTexture(this, texture.blackColorTex, texture.blackColorTexMult);
}
void FresnelPropPage::OnEditWhiteColorTex(wxCommandEvent&) {
  EditSubTexture(this, texture.whiteColorTex, texture.whiteColorTexMult);
}
void FresnelPropPage::OnEditFresnelIorTex(wxCommandEvent&) {
  EditSubTexture(this, texture.fresnelIorTex, texture.fresnelIorTexMult);
}
void FresnelPropPage::OnEditRefractIorTex(wxCommandEvent&) {
  EditSubTexture(this, texture.refractIorTex, texture.refractIorTexMult);
}

// ---- UVW

wxIMPLEMENT_DYNAMIC_CLASS(TexUVWPropPage, BaseTexPropPage);

TexUVWPropPage::TexUVWPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                               const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

bool TexUVWPropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                            const wxString& name) {
  // The base creation must succeed before centring, which needs an existing window.
  if (!BaseTexPropPage::Create(parent, id, pos, size, style, name)) return false;
  CentreOnParent(wxBOTH);
  return true;
}

// Hands out a new object on each call, so the caller never gets the page's own copy. It neither
// validates nor reads controls, and so never returns null.
TexUVWPropPage::TexturePtr TexUVWPropPage::GetTexture() { return std::make_shared<TavLumoCore::UVWTexture>(texture); }

// A null source or another texture type fails the cast, and the current copy is kept. On success
// only the copy changes; no transfer to the window is made here.
bool TexUVWPropPage::SetTexture(TexturePtr source) {
  const auto* uvw = dynamic_cast<const TavLumoCore::UVWTexture*>(source.get());
  if (!uvw) return false;
  texture = *uvw;
  return true;
}

void TexUVWPropPage::ResetDefaults() {
  texture.resetDefaults();
  TransferDataToWindow();
}
