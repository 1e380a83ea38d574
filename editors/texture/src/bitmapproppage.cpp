/*
 * Lets the user edit a bitmap texture: its image file, tiling, filter, blur and gamma. The page
 * keeps a working copy of the texture, while the settings of the bitmap buffer live in separate
 * page fields. SetTexture copies a texture in and unpacks its buffer into those fields, and
 * TransferDataToWindow shows them. GetTexture goes the other way: it reads the controls, builds a
 * new buffer from the fields and returns a copy of the texture. Event handlers that refresh the
 * whole page first read the controls back, so that pending input survives.
 */
#include "texture/bitmapproppage.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "core/nametables.h"
#include "coregui/dialogs.h"
#include "coregui/intvalidators.h"
#include "coregui/spinctrl.h"
#include "coregui/validators.h"
#include "coregui/windowutils.h"
#include "pagekit.h"
#include "texture/subtextureslot.h"
#include "texture/textureeditor.h"

using TavLumoCore::BitmapBuffer;
using TavLumoCore::BitmapTexture;
using texturepages::Label;

wxIMPLEMENT_DYNAMIC_CLASS(BitmapPropPage, BaseTexPropPage);
wxBEGIN_EVENT_TABLE(BitmapPropPage, BaseTexPropPage)
  EVT_RADIOBUTTON(BitmapPropPage::ID_GAMMA_FROM_IMAGE, BitmapPropPage::OnGammaMode)
  EVT_RADIOBUTTON(BitmapPropPage::ID_GAMMA_OVERRIDE, BitmapPropPage::OnGammaMode)
  EVT_BUTTON(BitmapPropPage::ID_FILE, BitmapPropPage::OnFile)
  EVT_BUTTON(BitmapPropPage::ID_CLEAR, BitmapPropPage::OnClear)
  EVT_COMBOBOX(BitmapPropPage::ID_FILTER, BitmapPropPage::OnFilter)
wxEND_EVENT_TABLE()

BitmapPropPage::BitmapPropPage() = default;

// Creates the window at once. After the default constructor, which the dynamic class macro relies
// on, Create must be called separately. A failure of Create is not reported here.
BitmapPropPage::BitmapPropPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                               const wxString& name) {
  Create(parent, id, pos, size, style, name);
}

// One folder shared by all bitmap pages for the life of the program, empty until a file has been
// picked. It is returned by reference so that OnFile can update it in place.
wxString& BitmapPropPage::LastBitmapFolder() {
  static wxString folder;
  return folder;
}

bool BitmapPropPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                            const wxString& name) {
  return texturepages::CreatePage(this, parent, id, pos, size, style, name, [this] { CreateControls(); }, true);
}

void BitmapPropPage::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBox(this, wxID_ANY, wxGetTranslation("Bitmap"), wxDefaultPosition, wxDefaultSize, 0,
                              "groupBox");
  auto* group = new wxStaticBoxSizer(box, wxVERTICAL);
  top->Add(group, 0, wxEXPAND);

  auto* grid = new wxFlexGridSizer(2, 4, 5, 5);
  group->Add(grid, 0, wxALL, 5);
  grid->Add(Label(box, "File"), 0, wxALIGN_CENTER_VERTICAL);
  auto* fileButtons = new wxBoxSizer(wxHORIZONTAL);
  fileButtons->Add(new SubTextureButton(box, ID_FILE, "t2-off.png"), 0, wxALIGN_CENTER_VERTICAL);
  auto* clear = new wxButton(box, ID_CLEAR, wxGetTranslation("Clear"), wxDefaultPosition, wxDefaultSize,
                             wxBU_EXACTFIT, wxDefaultValidator, "button");
  clear->SetToolTip(wxGetTranslation("Clear the current image file"));
  fileButtons->Add(clear, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(fileButtons, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxCheckBox(box, ID_TILE, wxGetTranslation("Tile"), wxDefaultPosition, wxDefaultSize, 0,
                           wxBoolValidator(&texture.tile), "check"),
            0, wxALIGN_CENTER_VERTICAL);
  // Fills the fourth cell of the first row, which has only three items. Without it the Filter
  // label would move up into that row and shift the second one.
  grid->Add(1, 1);

  grid->Add(Label(box, "Filter", "Choose filter to apply to bitmap"), 0, wxALIGN_CENTER_VERTICAL);
  wxArrayString filterNames;
  for (int i = 0; i < TavLumoCore::kBitmapFilterNameCount; ++i) filterNames.Add(TavLumoCore::bitmapFilterName(i));
  grid->Add(new wxComboBox(box, ID_FILTER, wxEmptyString, wxDefaultPosition, wxDefaultSize, filterNames,
                           wxCB_READONLY, wxChoiceIndexValidator(&filterType), "comboBox"),
            0, wxALIGN_CENTER_VERTICAL);
  grid->Add(Label(box, "Blur", "Choose filter blur amount"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(texturepages::FloatSpin(box, ID_BLUR, 0.0f, 100.0f, 0.05f, &filterBlur, filterBlur), 0,
            wxALIGN_CENTER_VERTICAL);

  auto* gammaPanel = new wxPanel(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
                                 "panel");
  auto* gammaRows = new wxBoxSizer(wxVERTICAL);
  auto* own = new wxRadioButton(gammaPanel, ID_GAMMA_FROM_IMAGE, wxGetTranslation("Use image's own gamma"),
                                wxDefaultPosition, wxDefaultSize, wxRB_GROUP, wxDefaultValidator, "radioButton");
  // The choice stays disabled because BuildBitmapBuffer writes the page's gamma in every case, so
  // selecting it would have no effect.
  own->Disable();
  gammaRows->Add(own, 0, wxBOTTOM, 5);
  auto* overrideRow = new wxBoxSizer(wxHORIZONTAL);
  overrideRow->Add(new wxRadioButton(gammaPanel, ID_GAMMA_OVERRIDE, wxGetTranslation("Override"), wxDefaultPosition,
                                     wxDefaultSize, 0, wxDefaultValidator, "radioButton"),
                   0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  overrideRow->Add(texturepages::FloatSpin(gammaPanel, ID_GAMMA, 0.2f, 5.0f, 0.01f, &gamma, gamma), 0,
                   wxALIGN_CENTER_VERTICAL);
  gammaRows->Add(overrideRow);
  gammaPanel->SetSizer(gammaRows);
  group->Add(gammaPanel, 0, wxALL, 5);

  SetSizer(top);
  top->Fit(this);
}

// Looks up the controls before changing anything, so a false from this check leaves the page as it
// was. The radio buttons carry no validator and are set by hand from gammaMode.
bool BitmapPropPage::TransferDataToWindow() {
  auto* own = dynamic_cast<wxRadioButton*>(FindWindow(ID_GAMMA_FROM_IMAGE));
  auto* overrideGamma = dynamic_cast<wxRadioButton*>(FindWindow(ID_GAMMA_OVERRIDE));
  wxWindow* blur = FindWindow(ID_BLUR);
  if (!own || !overrideGamma || !FindWindow(ID_FILE) || !FindWindow(ID_FILTER) || !blur) return false;
  wxScopedFreeze freeze(this);
  if (gammaMode == 0) own->SetValue(true);
  if (gammaMode == 1) overrideGamma->SetValue(true);
  const bool result = BaseTexPropPage::TransferDataToWindow();
  blur->Enable(filterType != BitmapBuffer::NoFilter);
  ShowSubTextureSlot(this, ID_FILE, !fileName.empty());
  return result;
}

// Returns null when validation or transfer fails or when no file is named. The new buffer is also
// stored in the page's own copy, before that copy is duplicated for the caller.
BitmapPropPage::TexturePtr BitmapPropPage::GetTexture() {
  if (!Validate() || !TransferDataFromWindow()) return nullptr;
  texture.bitmap = BuildBitmapBuffer();
  if (!texture.bitmap) return nullptr;
  return std::make_shared<BitmapTexture>(texture);
}

// A null source fails the cast and is refused. The kind is compared as well, because the cast
// alone would also accept a derived class that reports another kind.
bool BitmapPropPage::SetTexture(TexturePtr source) {
  auto* bitmap = dynamic_cast<const BitmapTexture*>(source.get());
  if (!bitmap || bitmap->getKind() != BitmapTexture::kKind) return false;
  wxScopedFreeze freeze(this);
  // Assigned in place: the Tile validator was given the address of a member of this object.
  texture = *bitmap;
  LoadFromBitmap();
  // LoadFromBitmap drops the results of its own transfer and validation, so both run again here to
  // give the return value. A false does not bring the former texture back.
  return TransferDataToWindow() && Validate();
}

void BitmapPropPage::ResetDefaults() {
  wxScopedFreeze freeze(this);
  texture.resetDefaults();
  // The buffer settings are page fields outside the texture, so they need their own defaults;
  // GetTexture builds the next buffer from them.
  gamma = 1.0f;
  filterBlur = 0.15f;
  filterType = BitmapBuffer::MipMap;
  gammaMode = 1;
  TransferDataToWindow();
}

void BitmapPropPage::LoadFromBitmap() {
  if (const BitmapBuffer* buffer = texture.bitmap.get(); buffer && buffer->getKind() == BitmapBuffer::kKind) {
    gamma = buffer->gamma;
    filterBlur = buffer->blur;
    filterType = buffer->filterType;
    fileName = buffer->filePath;
    gammaMode = 1;
    // The stored path is already in fileName, so it stays in place if the lookup finds nothing on
    // disk.
    ResolveFile(fileName);
  }
  TransferDataToWindow();
  Validate();
}

// Takes over the path found by the editor's search, or the name itself if the search gives
// nothing, but only if it exists as a file or folder. The argument may be fileName itself, as in
// LoadFromBitmap, so it must not be read after the assignment.
void BitmapPropPage::ResolveFile(const wxString& name) {
  wxString found = TextureEditor::FindFile(name.ToStdWstring());
  if (found.empty()) found = name;
  if (wxFileName::DirExists(found) || wxFileName::FileExists(found)) fileName = found;
}

std::shared_ptr<BitmapBuffer> BitmapPropPage::BuildBitmapBuffer() const {
  if (fileName.empty()) return nullptr;
  auto buffer = std::make_shared<BitmapBuffer>();
  buffer->filePath = fileName.ToStdWstring();
  buffer->filterType = filterType;
  buffer->blur = filterBlur;
  buffer->gamma = gamma;  // always: the image's own gamma cannot be chosen
  return buffer;
}

void BitmapPropPage::OnFile(wxCommandEvent&) {
  // Saves pending input into the fields first, since the transfer at the end rewrites the controls
  // from them. The dialog works on a copy of the name, so cancelling keeps the current file.
  TransferDataFromWindow();
  wxString name = fileName;
  if (!TavLumoCore::getBitmapBrowseDialog()->BrowseBitmap(this, name, LastBitmapFolder())) return;
  if (!name.empty()) LastBitmapFolder() = wxFileName(name).GetPath(wxPATH_GET_VOLUME);
  fileName = name;
  TransferDataToWindow();
}

void BitmapPropPage::OnClear(wxCommandEvent&) {
  wxScopedFreeze freeze(this);
  TransferDataFromWindow();
  fileName.clear();
  TransferDataToWindow();
}

void BitmapPropPage::OnFilter(wxCommandEvent& event) {
  {
    wxScopedFreeze freeze(this);
    // Reads the selection from the event because filterType still holds the old value until the
    // next transfer. Index 0 disables the blur, and any higher index enables it.
    if (wxWindow* blur = FindWindow(ID_BLUR)) blur->Enable(event.GetSelection() > 0);
  }
  event.Skip();
}

// The gamma always comes from the page: a click on either mode changes
// nothing.
void BitmapPropPage::OnGammaMode(wxCommandEvent&) {}
