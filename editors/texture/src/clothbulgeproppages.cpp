/*
 * Provides the editing pages for the cloth and bulge textures, each a single captioned group of
 * controls. Each page edits its own copy of a texture, and the shared page helpers handle copying
 * in, copying out and resetting. Widths are tied to fields of that copy through their spin
 * controls. Cloth colours take another path: the colour dialog writes them straight into the copy,
 * and TransferDataToWindow paints them as button backgrounds.
 */
#include "texture/clothbulgeproppages.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <limits>

#include "core/colorutils.h"
#include "coregui/dialogs.h"
#include "coregui/spinctrl.h"
#include "coregui/validators.h"
#include "pagekit.h"

using TavLumoCore::BulgeTexture;
using TavLumoCore::ClothTexture;
using texturepages::Label;

namespace {

// The page's one group box with its grid, centred in the box.
wxFlexGridSizer* makeGroup(wxWindow* page, const char* caption, int rows, wxStaticBox*& box) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  box = new wxStaticBox(page, wxID_ANY, wxGetTranslation(caption), wxDefaultPosition, wxDefaultSize, 0, "groupBox");
  auto* group = new wxStaticBoxSizer(box, wxVERTICAL);
  top->Add(group, 0, wxEXPAND);
  // The grid has four columns, so rows times four must cover what the caller adds. Cloth adds 10
  // items to 3 rows (12 cells), and bulge adds 4 items to 1 row.
  auto* grid = new wxFlexGridSizer(rows, 4, 5, 5);
  group->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL);
  // The page now owns the sizer, although the grid is still empty. Callers fill the returned grid
  // and only then call Fit, since a size computed here would not include their controls. They also
  // use the box handed back through the reference as the parent of those controls.
  page->SetSizer(top);
  return grid;
}

// A width: any float from 0 up to the largest finite one.
void addWidth(wxFlexGridSizer* grid, wxWindow* box, int id, float* field) {
  grid->Add(texturepages::FloatSpin(box, id, 0.0f, std::numeric_limits<float>::max(), 0.05f, field), 0,
            wxALIGN_CENTER_VERTICAL);
}

void addColourButton(wxFlexGridSizer* grid, wxWindow* box, int id, const char* tooltip) {
  // The button has no text because its background will show the colour. The width is fixed at 40
  // pixels, and -1 leaves the height to the platform default.
  auto* button = new wxButton(box, id, wxEmptyString, wxDefaultPosition, wxSize(40, -1), 0, wxDefaultValidator,
                              "button");
  if (tooltip) button->SetToolTip(wxGetTranslation(tooltip));
  grid->Add(button, 0, wxALIGN_CENTER_VERTICAL);
}

}  // namespace

// ---- Cloth

wxIMPLEMENT_DYNAMIC_CLASS(ClothPropPage, BaseTexPropPage);
wxBEGIN_EVENT_TABLE(ClothPropPage, BaseTexPropPage)
  EVT_BUTTON(ClothPropPage::ID_U_COLOR, ClothPropPage::OnPickUColor)
  EVT_BUTTON(ClothPropPage::ID_V_COLOR, ClothPropPage::OnPickVColor)
  EVT_BUTTON(ClothPropPage::ID_GAP_COLOR, ClothPropPage::OnPickGapColor)
wxEND_EVENT_TABLE()

ClothPropPage::ClothPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                             const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

bool ClothPropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                           const wxString& name) {
  return texturepages::CreatePage(this, parent, id, pos, size, style, name, [this] { CreateControls(); });
}

void ClothPropPage::CreateControls() {
  wxStaticBox* box = nullptr;
  wxFlexGridSizer* grid = makeGroup(this, "Cloth", 3, box);
  grid->Add(Label(box, "U Color"), 0, wxALIGN_CENTER_VERTICAL);
  addColourButton(grid, box, ID_U_COLOR, "Set the color in the u direction");
  grid->Add(Label(box, "U Width"), 0, wxALIGN_CENTER_VERTICAL);
  // The control receives the address of the field, so the page's texture must be changed by
  // assignment and never replaced by another object while the control exists.
  addWidth(grid, box, ID_U_WIDTH, &texture.uWidth);
  grid->Add(Label(box, "V Color"), 0, wxALIGN_CENTER_VERTICAL);
  addColourButton(grid, box, ID_V_COLOR, "Set the color in the v direction");
  grid->Add(Label(box, "V Width"), 0, wxALIGN_CENTER_VERTICAL);
  addWidth(grid, box, ID_V_WIDTH, &texture.vWidth);
  grid->Add(Label(box, "Gap Color"), 0, wxALIGN_CENTER_VERTICAL);
  addColourButton(grid, box, ID_GAP_COLOR, nullptr);
  GetSizer()->Fit(this);
}

bool ClothPropPage::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  // The table refers to the colours instead of copying them. Only the inner colour of each is
  // shown on its button.
  const struct {
    int id;
    const LmUtils::AColor& color;
  } buttons[] = {{ID_U_COLOR, texture.uColor}, {ID_V_COLOR, texture.vColor}, {ID_GAP_COLOR, texture.gapColor}};
  // All buttons are checked before the first is painted. A false here therefore leaves every
  // background unchanged, and the next loop can use FindWindow without testing its result.
  for (const auto& b : buttons)
    if (!FindWindow(b.id)) return false;
  for (const auto& b : buttons) {
    wxColour colour;
    TavLumoCore::setWxColour(b.color.color, colour);
    FindWindow(b.id)->SetBackgroundColour(colour);
  }
  return BaseTexPropPage::TransferDataToWindow();
}

ClothPropPage::TexturePtr ClothPropPage::GetTexture() { return texturepages::CopyOut(this, texture); }
bool ClothPropPage::SetTexture(TexturePtr source) { return texturepages::CopyIn(this, texture, source); }
void ClothPropPage::ResetDefaults() { texturepages::ResetCopy(this, texture); }

// Passes the same colour as result and as starting value; only the inner colour is handed to the
// dialog. When the dialog returns false, the page is not refreshed. Otherwise the full transfer
// repaints all three buttons, which is why no button id is needed.
void ClothPropPage::PickColor(LmUtils::AColor& color) {
  if (!TavLumoCore::getColorDialog()->PickColor(this, color.color, color.color)) return;
  wxScopedFreeze freeze(this);
  TransferDataFromWindow();  // widths typed meanwhile go into the copy first
  TransferDataToWindow();
}

void ClothPropPage::OnPickUColor(wxCommandEvent&) { PickColor(texture.uColor); }
void ClothPropPage::OnPickVColor(wxCommandEvent&) { PickColor(texture.vColor); }
void ClothPropPage::OnPickGapColor(wxCommandEvent&) { PickColor(texture.gapColor); }

// ---- Bulge

wxIMPLEMENT_DYNAMIC_CLASS(BulgePropPage, BaseTexPropPage);

BulgePropPage::BulgePropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                             const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

bool BulgePropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                           const wxString& name) {
  return texturepages::CreatePage(this, parent, id, pos, size, style, name, [this] { CreateControls(); });
}

void BulgePropPage::CreateControls() {
  wxStaticBox* box = nullptr;
  // One row is enough here: two label and width pairs fill its four cells.
  wxFlexGridSizer* grid = makeGroup(this, "Bulge", 1, box);
  grid->Add(Label(box, "U Width", "Set the bulge width in the u direction"), 0, wxALIGN_CENTER_VERTICAL);
  addWidth(grid, box, ID_U_WIDTH, &texture.uWidth);
  grid->Add(Label(box, "V Width", "Set the bulge width in the v direction"), 0, wxALIGN_CENTER_VERTICAL);
  addWidth(grid, box, ID_V_WIDTH, &texture.vWidth);
  GetSizer()->Fit(this);
}

// Needs no lookups of its own, since both fields are bound to their spin controls. It adds only
// the freeze, which holds back repainting until the base transfer has finished.
bool BulgePropPage::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  return BaseTexPropPage::TransferDataToWindow();
}

BulgePropPage::TexturePtr BulgePropPage::GetTexture() { return texturepages::CopyOut(this, texture); }
bool BulgePropPage::SetTexture(TexturePtr source) { return texturepages::CopyIn(this, texture, source); }
void BulgePropPage::ResetDefaults() { texturepages::ResetCopy(this, texture); }
