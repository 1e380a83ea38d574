/*
 * Provides the pages for textures built from two nested textures: blend, grid and checker. Each
 * page keeps its texture by value and shows every nested texture as a button whose picture tells
 * whether the slot is filled. Pressing a button opens a nested editor that writes its result
 * straight into the slot and the multiplier that belongs to it. The numeric fields travel through
 * validators instead, while the copying in and out is left to the shared page templates. A page's
 * TransferDataToWindow must therefore refresh both slot buttons before the bound controls.
 */
#include "texture/subtextureproppages.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <cfloat>

#include "coregui/windowutils.h"
#include "pagekit.h"
#include "texture/subtextureslot.h"

using TavLumoCore::AColorTexture;
using TavLumoCore::CheckerTexture;
using TavLumoCore::GridTexture;

namespace {

// A group box holding one flexible grid, the page's only item.
wxFlexGridSizer* groupGrid(wxWindow* page, wxStaticBoxSizer* group, int rows, int cols, int flags, int border) {
  // The sizer is installed on the page here while the grid is still empty. Callers fill the grid
  // and then call Fit on the page's sizer, which needs the finished content to compute its size.
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(group, 0, wxEXPAND);
  auto* grid = new wxFlexGridSizer(rows, cols, 5, 5);
  group->Add(grid, 0, flags | wxALIGN_CENTER_HORIZONTAL, border);
  page->SetSizer(top);
  return grid;
}

// Creates the static box itself because the sizer's own constructor offers no way to give the box
// a window name. The sizer takes over the box, and controls of the group become its children.
wxStaticBoxSizer* namedGroup(wxWindow* page, const char* caption) {
  auto* box =
      new wxStaticBox(page, wxID_ANY, wxGetTranslation(caption), wxDefaultPosition, wxDefaultSize, 0, "groupBox");
  return new wxStaticBoxSizer(box, wxVERTICAL);
}

// Both slot buttons of a page, then every control bound to the copy.
bool showSlots(BaseTexPropPage& page, int first, bool firstSet, int second, bool secondSet) {
  wxScopedFreeze freeze(&page);
  // Both buttons are looked up before either is changed, so a page without its controls fails with
  // nothing half updated.
  if (!page.FindWindow(first) || !page.FindWindow(second)) return false;
  if (!ShowSubTextureSlot(&page, first, firstSet) || !ShowSubTextureSlot(&page, second, secondSet)) return false;
  // The qualified name calls the base version directly. A plain virtual call would enter the
  // page's override, which calls this function, and recurse without end.
  return page.BaseTexPropPage::TransferDataToWindow();
}

// The kind's defaults with a new opaque white first and black second
// colour, shown and validated.
template <class Texture>
void resetWithColours(BaseTexPropPage& page, Texture& copy, BaseTexPropPage::TexturePtr Texture::*first,
                      BaseTexPropPage::TexturePtr Texture::*second) {
  // The two member pointers choose which slots get the colours, so one body serves textures whose
  // slots have different names.
  wxScopedFreeze freeze(&page);
  copy.resetDefaults();
  // Assigned after resetDefaults so that the reset cannot replace them. New objects are made on
  // each reset because textures handed out earlier share their nested objects with the copy.
  copy.*first = std::make_shared<AColorTexture>(LmUtils::AColor(1.0f, 1.0f, 1.0f, 1.0f));
  copy.*second = std::make_shared<AColorTexture>(LmUtils::AColor(0.0f, 0.0f, 0.0f, 1.0f));
  // A virtual call: the page's own override also refreshes the slot buttons, which now have
  // something to show.
  page.TransferDataToWindow();
  page.Validate();
}

}  // namespace

// ---- Blend

wxIMPLEMENT_DYNAMIC_CLASS(BlendPropPage, BaseTexPropPage);
wxBEGIN_EVENT_TABLE(BlendPropPage, BaseTexPropPage)
  EVT_BUTTON(BlendPropPage::ID_TEXTURE_A, BlendPropPage::OnEditTextureA)
  EVT_BUTTON(BlendPropPage::ID_TEXTURE_B, BlendPropPage::OnEditTextureB)
wxEND_EVENT_TABLE()

BlendPropPage::BlendPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                             const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

// Builds its controls directly after the base panel exists, without the shared CreatePage, so
// there is no freeze and no extra Layout call here; CreateControls sizes the page itself.
bool BlendPropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                           const wxString& name) {
  if (!BaseTexPropPage::Create(parent, id, pos, size, style, name)) return false;
  CreateControls();
  return true;
}

// Three rows of label and control. The slot buttons have no validator, so their state reaches the
// screen through TransferDataToWindow alone.
void BlendPropPage::CreateControls() {
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation("Blend"));
  wxFlexGridSizer* grid = groupGrid(this, group, 3, 2, wxALL, 5);
  wxWindow* box = group->GetStaticBox();
  texturepages::AddRow(grid, box, "Texture A", new SubTextureButton(box, ID_TEXTURE_A), "The first texture");
  texturepages::AddRow(grid, box, "Texture B", new SubTextureButton(box, ID_TEXTURE_B), "The second texture");
  // The 0.5 is shown until the first transfer, which puts the copy's blendAmount in its place.
  texturepages::AddRow(grid, box, "Blend Ratio",
             texturepages::FloatSpin(box, ID_BLEND_AMOUNT, 0.0f, 1.0f, 0.05f, &texture.blendAmount, 0.5f),
             "0.0 = Texture A, 1.0= Texture B,  0.5 = Even blend of Texture A and Texture B");
  GetSizer()->Fit(this);
}

// Converts each slot pointer to a flag: a non-null texture counts as filled, whatever its kind.
bool BlendPropPage::TransferDataToWindow() {
  return showSlots(*this, ID_TEXTURE_A, bool(texture.textureA), ID_TEXTURE_B, bool(texture.textureB));
}

BlendPropPage::TexturePtr BlendPropPage::GetTexture() { return texturepages::CopyOut(this, texture); }
bool BlendPropPage::SetTexture(TexturePtr source) { return texturepages::CopyIn(this, texture, source); }
// The reset relies on the virtual transfer to bring the slot buttons in line with whatever nested
// textures the defaults have.
void BlendPropPage::ResetDefaults() { texturepages::ResetCopy(this, texture); }

// Slot and multiplier go by reference, so an accepted edit changes the working copy at once. Each
// slot must be passed with its own multiplier, or the edit would change the other texture's
// weight.
void BlendPropPage::OnEditTextureA(wxCommandEvent&) { EditSubTexture(this, texture.textureA, texture.textureAValue); }
void BlendPropPage::OnEditTextureB(wxCommandEvent&) { EditSubTexture(this, texture.textureB, texture.textureBValue); }

// ---- Grid

wxIMPLEMENT_DYNAMIC_CLASS(GridPropPage, BaseTexPropPage);
wxBEGIN_EVENT_TABLE(GridPropPage, BaseTexPropPage)
  EVT_BUTTON(GridPropPage::ID_LINE_COLOR, GridPropPage::OnEditLineColor)
  EVT_BUTTON(GridPropPage::ID_FILL_COLOR, GridPropPage::OnEditFillColor)
wxEND_EVENT_TABLE()

GridPropPage::GridPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                           const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

bool GridPropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                          const wxString& name) {
  return texturepages::CreatePage(this, parent, id, pos, size, style, name, [this] { CreateControls(); });
}

// Four columns make two rows: line colour beside U width, then fill colour beside V width. The
// order of the AddRow calls produces this pairing.
void GridPropPage::CreateControls() {
  wxStaticBoxSizer* group = namedGroup(this, "Grid");
  wxFlexGridSizer* grid = groupGrid(this, group, 2, 4, 0, 0);
  wxWindow* box = group->GetStaticBox();
  texturepages::AddRow(grid, box, "Line Color", new SubTextureButton(box, ID_LINE_COLOR));
  // Widths cannot be negative, and the upper end is the largest finite float, so there is
  // practically no upper limit.
  texturepages::AddRow(grid, box, "U Width",
                       texturepages::FloatSpin(box, ID_U_WIDTH, 0.0f, FLT_MAX, 0.05f, &texture.uWidth));
  texturepages::AddRow(grid, box, "Fill Color", new SubTextureButton(box, ID_FILL_COLOR));
  texturepages::AddRow(grid, box, "V Width",
                       texturepages::FloatSpin(box, ID_V_WIDTH, 0.0f, FLT_MAX, 0.05f, &texture.vWidth));
  GetSizer()->Fit(this);
}

// The order of the slots does not matter here, provided that each button id is followed by the
// flag of its own texture.
bool GridPropPage::TransferDataToWindow() {
  return showSlots(*this, ID_FILL_COLOR, bool(texture.fillColorTex), ID_LINE_COLOR, bool(texture.lineColorTex));
}

GridPropPage::TexturePtr GridPropPage::GetTexture() { return texturepages::CopyOut(this, texture); }
bool GridPropPage::SetTexture(TexturePtr source) { return texturepages::CopyIn(this, texture, source); }

// The first member pointer receives white and the second black, so a reset grid has white lines on
// a black fill.
void GridPropPage::ResetDefaults() {
  resetWithColours(*this, texture, &GridTexture::lineColorTex, &GridTexture::fillColorTex);
}

// The line colour is weighted by valueA and the fill colour by valueB; the field names do not show
// this pairing.
void GridPropPage::OnEditLineColor(wxCommandEvent&) { EditSubTexture(this, texture.lineColorTex, texture.valueA); }
void GridPropPage::OnEditFillColor(wxCommandEvent&) { EditSubTexture(this, texture.fillColorTex, texture.valueB); }

// ---- Checker

wxIMPLEMENT_DYNAMIC_CLASS(CheckerPropPage, BaseTexPropPage);
wxBEGIN_EVENT_TABLE(CheckerPropPage, BaseTexPropPage)
  EVT_BUTTON(CheckerPropPage::ID_WHITE_COLOR, CheckerPropPage::OnEditWhiteColor)
  EVT_BUTTON(CheckerPropPage::ID_BLACK_COLOR, CheckerPropPage::OnEditBlackColor)
wxEND_EVENT_TABLE()

CheckerPropPage::CheckerPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                                 const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

bool CheckerPropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                             const wxString& name) {
  return texturepages::CreatePage(this, parent, id, pos, size, style, name, [this] { CreateControls(); });
}

// The two label and button pairs take the four cells of the first row; the second row stays empty.
void CheckerPropPage::CreateControls() {
  wxStaticBoxSizer* group = namedGroup(this, "Checker");
  wxFlexGridSizer* grid = groupGrid(this, group, 2, 4, 0, 0);
  wxWindow* box = group->GetStaticBox();
  texturepages::AddRow(grid, box, "White Color", new SubTextureButton(box, ID_WHITE_COLOR));
  texturepages::AddRow(grid, box, "Black Color", new SubTextureButton(box, ID_BLACK_COLOR));
  GetSizer()->Fit(this);
}

bool CheckerPropPage::TransferDataToWindow() {
  return showSlots(*this, ID_WHITE_COLOR, bool(texture.whiteColorTex), ID_BLACK_COLOR, bool(texture.blackColorTex));
}

CheckerPropPage::TexturePtr CheckerPropPage::GetTexture() { return texturepages::CopyOut(this, texture); }
bool CheckerPropPage::SetTexture(TexturePtr source) { return texturepages::CopyIn(this, texture, source); }

// Passing the white slot first matters, because the helper gives white to its first slot and black
// to its second.
void CheckerPropPage::ResetDefaults() {
  resetWithColours(*this, texture, &CheckerTexture::whiteColorTex, &CheckerTexture::blackColorTex);
}

// The white colour is paired with valueA and the black one with valueB.
void CheckerPropPage::OnEditWhiteColor(wxCommandEvent&) { EditSubTexture(this, texture.whiteColorTex, texture.valueA); }
void CheckerPropPage::OnEditBlackColor(wxCommandEvent&) { EditSubTexture(this, texture.blackColorTex, texture.valueB); }
