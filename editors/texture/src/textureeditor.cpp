/*
 * Implements the dialog that edits one texture slot: a texture of a chosen kind, its multiplier
 * and an optional inversion. SetTexture unpacks a slot into the dialog's fields, the page of its
 * kind and a shared mapping page; GetTexture validates and puts the parts together again in
 * reverse. Pages are made when their kind is first shown and live in a fold bar whose panel order
 * follows the list of allowed kinds. Create must succeed before textures are set or read. The
 * factory, data folder, search paths, picture cache and last window size are shared by the whole
 * process.
 */
#include "texture/textureeditor.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>

#include <algorithm>
#include <map>

#include "core/filefinder.h"
#include "core/light.h"
#include "core/nametables.h"
#include "coregui/dialogs.h"
#include "coregui/foldpanel.h"
#include "coregui/layoutcheck.h"
#include "coregui/renderwindow.h"
#include "coregui/spinctrl.h"
#include "coregui/staticboxgridsizer.h"
#include "coregui/validators.h"
#include "coregui/windowutils.h"
#include "texture/bitmapproppage.h"
#include "texture/clothbulgeproppages.h"
#include "texture/fresneluvwproppages.h"
#include "texture/noiseproppage.h"
#include "texture/skyproppage.h"
#include "texture/subtextureproppages.h"
#include "texture/texproppage.h"
#include "texture/uvwproppage.h"

using TavLumoCore::BaseTexture;
using TavLumoCore::InvertTexture;
using TavLumoCore::SunLight;
namespace TextureKind = TavLumoCore::TextureKind;

// The sky page sends these to ask for a sun. The sender passes the address of a light pointer as
// client data, and a handler reports success through a nonzero extra long.
wxDEFINE_EVENT(wxEVT_CHOOSE_SUN_LIGHT, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_DEFAULT_SUN_LIGHT, wxCommandEvent);

namespace {

// The factory is a plain pointer that is not owned. The untyped shared pointer beside it keeps the
// registering side's object alive for as long as the registration stands.
struct Registration {
  GenericFactory<TextureEditor>* factory = nullptr;
  std::shared_ptr<void> owner;
};

// The shared state sits in function-local statics, which are built at first use, so callers do not
// depend on the order in which globals are initialised.
Registration& registration() {
  static Registration r;
  return r;
}

std::wstring& dataFolder() {
  static std::wstring folder;
  return folder;
}

TavLumoCore::FileFinder& fileFinder() {
  static TavLumoCore::FileFinder finder;
  return finder;
}

// Keyed by full path, so after a change of the data folder a file of the same name gets its own
// entry.
std::map<wxString, wxImage>& bitmapCache() {
  static std::map<wxString, wxImage> cache;
  return cache;
}

// Set while SetTexture shows the texture inside an InvertTexture.
bool g_nested = false;

// The icon every editor gets: 16 x 16 and fully transparent.
const wxIcon& emptyIcon() {
  static wxIcon icon;
  // Built on the first call rather than at start-up, and kept for later editors.
  if (!icon.IsOk()) {
    wxImage image(16, 16, true);
    image.InitAlpha();
    // InitAlpha gives the image an alpha channel; the fill then clears its 16 * 16 = 256 bytes,
    // one per pixel, to make it transparent.
    std::fill_n(image.GetAlpha(), 16 * 16, static_cast<unsigned char>(0));
    icon.CopyFromBitmap(wxBitmap(image));
  }
  return icon;
}

// Makes the page of a kind in the fold panel, with the page's own defaults;
// null for kinds without one.
BaseTexPropPage* makePage(int kind, wxWindow* parent) {
  // Inversion has no case because the editor shows it as a check box, not a page. A new kind needs
  // a case here; without one its panel stays empty and SetTexture fails for it.
  switch (kind) {
    case TextureKind::AColor:
      return new AColorPropPage(parent, wxID_ANY);
    case TextureKind::Bitmap:
      return new BitmapPropPage(parent, wxID_ANY);
    case TextureKind::Cloth:
      return new ClothPropPage(parent, wxID_ANY);
    case TextureKind::Bulge:
      return new BulgePropPage(parent, wxID_ANY);
    case TextureKind::Sky:
      return new SkyPropPage(parent, wxID_ANY);
    case TextureKind::Blend:
      return new BlendPropPage(parent, wxID_ANY);
    case TextureKind::Grid:
      return new GridPropPage(parent, wxID_ANY);
    case TextureKind::Checker:
      return new CheckerPropPage(parent, wxID_ANY);
    case TextureKind::Noise:
      return new NoisePropPage(parent, wxID_ANY);
    case TextureKind::Fresnel:
      return new FresnelPropPage(parent, wxID_ANY);
    case TextureKind::UVW:
      return new TexUVWPropPage(parent, wxID_ANY);
    default:
      return nullptr;
  }
}

}  // namespace

wxIMPLEMENT_ABSTRACT_CLASS(TextureEditor, wxDialog);

// The handlers for OK and Cancel do their own work and then skip the event, so that the dialog's
// standard handling still closes the window.
wxBEGIN_EVENT_TABLE(TextureEditor, wxDialog)
  EVT_COMBOBOX(TextureEditor::ID_TYPE, TextureEditor::OnTypeChoice)
  EVT_CHECKBOX(TextureEditor::ID_INVERT, TextureEditor::OnInvert)
  EVT_BUTTON(TextureEditor::ID_UPDATE, TextureEditor::OnUpdate)
  EVT_BUTTON(wxID_OK, TextureEditor::OnApply)
  EVT_BUTTON(wxID_CANCEL, TextureEditor::OnCancel)
  EVT_SIZE(TextureEditor::OnSize)
wxEND_EVENT_TABLE()

TextureEditor::TextureEditor() = default;
TextureEditor::~TextureEditor() = default;

// ---- Process-wide state

void TextureEditor::SetFactory(GenericFactory<TextureEditor>* factory, std::shared_ptr<void> owner) {
  // The pointer is replaced before the old owner is released, so it does not refer to a factory
  // that the old owner takes down with it.
  registration().factory = factory;
  registration().owner = std::move(owner);
}

// Yields null while no factory is registered, so callers must check before they create the dialog.
TextureEditor* TextureEditor::CreateInstance() {
  GenericFactory<TextureEditor>* factory = registration().factory;
  return factory ? factory->create() : nullptr;
}

// Goes back through the factory, since that is where instances come from. With no factory
// registered the pointer is left as it is.
void TextureEditor::DestroyInstance(TextureEditor** editor) {
  if (GenericFactory<TextureEditor>* factory = registration().factory) factory->destroy(editor);
}

void TextureEditor::SetDataFolder(const std::wstring& folder) { dataFolder() = folder; }
const std::wstring& TextureEditor::GetDataFolder() { return dataFolder(); }
void TextureEditor::AddSearchPath(const std::wstring& folder) { fileFinder().addSearchPath(folder); }
void TextureEditor::RemoveSearchPath(const std::wstring& folder) { fileFinder().removeSearchPath(folder); }
std::wstring TextureEditor::FindFile(const std::wstring& name) { return fileFinder().findFile(name); }

// Returned by reference because OnSize writes to it. The initial -1 by -1 is the toolkit's default
// size, used until an editor has been sized once.
wxSize& TextureEditor::LastSize() {
  static wxSize size(-1, -1);
  return size;
}

const wxString& TextureEditor::NoneText() {
  // Translated once, at first use, and then kept, so the language must be set up before the first
  // call.
  static const wxString text = wxGetTranslation("None");
  return text;
}

// Returns a null bitmap when the file is absent or unreadable. Failures are not cached, so a later
// call tries again.
wxBitmap TextureEditor::LoadDataBitmap(const wxString& fileName) {
  // An empty data folder means the current directory, giving for example "./t.png".
  const wxString folder = dataFolder().empty() ? wxString(".") : wxString(dataFolder());
  const wxString path = folder + "/" + fileName;
  if (!wxFileName::FileExists(path)) return wxNullBitmap;
  auto& cache = bitmapCache();
  auto found = cache.find(path);
  if (found == cache.end()) {
    wxImage image;
    // The image type is taken from the extension in lower case: "t.png" is loaded as "image/png".
    if (!image.LoadFile(path, "image/" + wxFileName(path).GetExt().Lower()) || !image.IsOk()) return wxNullBitmap;
    found = cache.emplace(path, image).first;
  }
  return wxBitmap(found->second);
}

// ---- Creation

bool TextureEditor::Create(wxWindow* parent, const wxString& title, wxWindowID id, const wxPoint& pos,
                           const wxSize& size, long style, const wxString& name) {
  // Stays false until the last step, so that IsTextureTypeAllowed does not rely on the stored list
  // while creation is under way or after it failed.
  created = false;
  allowedTypes = GetAllowedTypes();
  typeNames = GetTypeNames();
  // Both lists are read by the same index, so different lengths would give kinds the wrong names.
  if (allowedTypes.empty() || allowedTypes.size() != typeNames.size()) return false;

  wxPoint position = pos;
  // An editor opened from another editor's page is shifted so the outer one remains visible. With
  // characters 7 wide and 15 high the shift is 28 to the right and 30 down.
  if (parent && pos == wxDefaultPosition) {
    if (auto* outer = dynamic_cast<TextureEditor*>(wxGetTopLevelParent(parent))) {
      position = outer->GetPosition() + wxPoint(4 * outer->GetCharWidth(), 2 * outer->GetCharHeight());
    }
  }
  if (!wxDialog::Create(parent, id, title, position, size, style, name)) return false;
  SetExtraStyle(GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);
  SetIcon(emptyIcon());
  CreateControls();
  // Has to follow CreateControls: showing a kind returns early, without storing it, while the
  // chooser, the fold bar or the mapping page is missing.
  Reset();
  // The controls show the reset state even before the first SetTexture.
  TransferDataToWindow();
  // The remembered size, else the size that shows every control, within
  // the screen's work area.
  wxPlaceOnWorkArea(this, size);
  // The preview shows the texture as the editor opens.
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown()) return;
    fitAfterShow = true;
    // Deferred until the pending events are handled, when the window has a better chance of its
    // real size. The dialog may be hidden again by then, hence the fresh IsShown tests.
    CallAfter([this] {
      if (IsShown()) FitToContent();
      auto* preview = dynamic_cast<GenericRenderWindow*>(FindWindow(ID_PREVIEW));
      if (!preview || !IsShown()) return;
      // Any render still running is stopped before a new one is started in the same window.
      preview->stopRender();
      RenderPreview(preview);
    });
  });
  created = true;
  return true;
}

// Nests three splitters: the main one has the preview and common boxes on its left, one above the
// other, and the fold bar above the buttons on its right. Other methods find these windows by id,
// so the ids must stay unique within the dialog.
void TextureEditor::CreateControls() {
  wxScopedFreeze freeze(this);
  auto* mainSplitter = new wxSplitterWindow(this, ID_MAIN_SPLITTER, wxDefaultPosition, wxDefaultSize,
                                            wxSP_3D | wxSP_LIVE_UPDATE, "splitter");
  auto* leftSplitter = new wxSplitterWindow(mainSplitter, ID_LEFT_SPLITTER, wxDefaultPosition, wxDefaultSize,
                                            wxSP_3D | wxSP_LIVE_UPDATE, "splitter");
  auto* previewPanel = new wxPanel(leftSplitter, ID_PREVIEW_PANEL, wxDefaultPosition, wxDefaultSize,
                                   wxTAB_TRAVERSAL, "panel");
  auto* commonPanel = new wxPanel(leftSplitter, ID_COMMON_PANEL, wxDefaultPosition, wxDefaultSize,
                                  wxTAB_TRAVERSAL, "panel");

  // "Preview"
  auto* previewBox = new wxStaticBoxGridSizer(previewPanel, wxGetTranslation("Preview"));
  auto* previewColumn = new wxBoxSizer(wxVERTICAL);
  auto* preview = new GenericRenderWindow(previewPanel, wxSize(128, 128), ID_PREVIEW);
  previewColumn->Add(preview, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  auto* update = new wxButton(previewPanel, ID_UPDATE, wxGetTranslation("Update"), wxDefaultPosition,
                              wxDefaultSize, 0, wxDefaultValidator, "button");
  previewColumn->Add(update, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  previewBox->Add(previewColumn, 0, wxALIGN_CENTER);
  previewPanel->SetSizerAndFit(previewBox);

  // "Common"
  auto* commonBox = new wxStaticBoxSizer(wxVERTICAL, commonPanel, wxGetTranslation("Common"));
  auto* grid = new wxFlexGridSizer(2, 5, 5);
  grid->Add(new wxStaticText(commonBox->GetStaticBox(), wxID_ANY, wxGetTranslation("Type")), 0,
            wxALIGN_CENTER_VERTICAL);
  wxArrayString entries = typeNames;
  // "None" takes entry 0, which moves each kind up by one; GetTypeIndex and GetTypeAtIndex depend
  // on this shift.
  entries.Insert(NoneText(), 0);
  auto* chooser = new wxComboBox(commonBox->GetStaticBox(), ID_TYPE, wxEmptyString, wxDefaultPosition,
                                 wxDefaultSize, entries, wxCB_READONLY, wxDefaultValidator, "comboBox");
  grid->Add(chooser, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(commonBox->GetStaticBox(), ID_MULTIPLIER_LABEL, wxGetTranslation("Multiplier")), 0,
            wxALIGN_CENTER_VERTICAL);
  // The limits are the largest finite float values, so negative multipliers are accepted too.
  auto* spin = new wxFloatSpinCtrl(commonBox->GetStaticBox(), ID_MULTIPLIER, -3.4028235e38f, 3.4028235e38f, 0.0f,
                                   0.05f, wxDefaultPosition, wxSize(60, -1), wxSP_ARROW_KEYS);
  spin->SetValidator(wxFloatSpinValidator(&multiplier));
  grid->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* invertBox = new wxCheckBox(commonBox->GetStaticBox(), ID_INVERT, wxGetTranslation("Invert"),
                                   wxDefaultPosition, wxDefaultSize, 0, wxBoolValidator(&invert), "check");
  invertBox->SetToolTip(wxGetTranslation("Choose this to invert the texture"));
  column->Add(invertBox, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 5);
  auto* alphaBox = new wxCheckBox(commonBox->GetStaticBox(), ID_INVERT_ALPHA, wxGetTranslation("Invert Alpha"),
                                  wxDefaultPosition, wxDefaultSize, 0, wxBoolValidator(&invertAlpha), "check");
  alphaBox->SetToolTip(wxGetTranslation("Choose this to invert the alpha channel as well"));
  column->Add(alphaBox, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT, 3 * GetCharWidth());
  commonBox->Add(grid, 0, wxEXPAND | wxALL, 5);
  commonBox->Add(column, 0, wxEXPAND | wxALL, 5);
  commonPanel->SetSizerAndFit(commonBox);

  // The fold bar: panel 0 holds the mapping page, then one per kind.
  auto* rightSplitter = new wxSplitterWindow(mainSplitter, ID_RIGHT_SPLITTER, wxDefaultPosition, wxDefaultSize,
                                             wxSP_3D | wxSP_LIVE_UPDATE, "splitter");
  auto* bar = new wxSizedFoldPanelBar(rightSplitter, ID_FOLDBAR, wxDefaultPosition, wxDefaultSize,
                                      wxTAB_TRAVERSAL | wxNO_BORDER | wxCLIP_CHILDREN, "wxSizedFoldPanelBar");
  // Must be the first panel added, because the kinds are expected from index 1 on, matching the
  // chooser's entries.
  wxSizedFoldPanel* mappingPanel = bar->AddFoldPanel(NoneText());
  if (mappingPanel) mappingPanel->Expand(false);
  bool sky = false;
  // The panels start collapsed and empty. ShowTextureType creates a page when its kind is first
  // needed, which keeps opening the dialog cheap.
  for (int kind : allowedTypes) {
    if (wxSizedFoldPanel* panel = bar->AddFoldPanel(wxGetTranslation(TavLumoCore::textureTypeName(kind))))
      panel->Expand(false);
    sky = sky || kind == TextureKind::Sky;
  }
  // Without a sky page nobody sends these events, so the handlers are bound only when that kind is
  // allowed.
  if (sky) {
    Bind(wxEVT_CHOOSE_SUN_LIGHT, &TextureEditor::OnChooseSunLight, this);
    Bind(wxEVT_DEFAULT_SUN_LIGHT, &TextureEditor::OnDefaultSunLight, this);
  }
  if (mappingPanel) {
    auto* mapping = new UVWPropPage(mappingPanel, ID_MAPPING_PAGE, wxDefaultPosition, wxDefaultSize,
                                    wxTAB_TRAVERSAL | wxNO_BORDER, "UVWPropPage");
    mappingPanel->SetContent(mapping);
  }
  bar->RecalcLayout();

  auto* buttonPanel = new wxPanel(rightSplitter, ID_BUTTON_PANEL, wxDefaultPosition, wxDefaultSize,
                                  wxTAB_TRAVERSAL, "panel");
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* apply = new wxButton(buttonPanel, wxID_OK, wxGetTranslation("Apply"), wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "button");
  buttons->Add(apply, 0, wxALL, 5);
  buttons->Add(new wxButton(buttonPanel, wxID_CANCEL, wxGetTranslation("Cancel"), wxDefaultPosition,
                            wxDefaultSize, 0, wxDefaultValidator, "button"),
               0, wxALL, 5);
  auto* buttonRow = new wxBoxSizer(wxVERTICAL);
  buttonRow->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
  buttonPanel->SetSizerAndFit(buttonRow);

  // Measured before splitting: a split sizes the panes to the splitter.
  const wxSize previewSize = previewPanel->GetBestSize();
  // The wider of the two left boxes decides the column: 150 and 190 give 190.
  const int leftWidth = std::max(previewSize.x, commonPanel->GetBestSize().x);
  const int buttonHeight = buttonPanel->GetBestSize().y;
  leftSplitter->SplitHorizontally(previewPanel, commonPanel, previewSize.y);
  // A negative position counts from the bottom edge, so the button panel gets just the height it
  // needs.
  rightSplitter->SplitHorizontally(bar, buttonPanel, -buttonHeight);
  // A gravity of 1.0 gives all extra height to the fold bar, while the 0.0 below gives all extra
  // width to the right side. The buttons and the left column keep their size.
  rightSplitter->SetSashGravity(1.0);
  mainSplitter->SplitVertically(leftSplitter, rightSplitter, leftWidth);
  mainSplitter->SetSashGravity(0.0);

  auto* top = new wxFlexGridSizer(1, 0, 0);
  top->AddGrowableCol(0);
  top->AddGrowableRow(0);
  top->Add(mainSplitter, 1, wxEXPAND);
  SetSizer(top);
  SetSize(GetSize());
  Layout();
}

// ---- Kind, pages and fold panels

wxSizedFoldPanelBar* TextureEditor::GetFoldBar() const {
  return dynamic_cast<wxSizedFoldPanelBar*>(FindWindow(ID_FOLDBAR));
}

UVWPropPage* TextureEditor::GetMappingPage() const { return dynamic_cast<UVWPropPage*>(FindWindow(ID_MAPPING_PAGE)); }

// With allowed kinds A, B, C, kind B is found at position 1 and gives 2. A kind that is not in the
// list gives 0, the index of "None".
int TextureEditor::GetTypeIndex(int kind) const {
  auto found = std::find(allowedTypes.begin(), allowedTypes.end(), kind);
  return found == allowedTypes.end() ? 0 : int(found - allowedTypes.begin()) + 1;
}

// The inverse of GetTypeIndex. Zero, negative values such as a missing selection, and indexes past
// the end all become the kind None.
int TextureEditor::GetTypeAtIndex(int index) const {
  if (index <= 0 || index > int(allowedTypes.size())) return TextureKind::None;
  return allowedTypes[size_t(index - 1)];
}

wxString TextureEditor::GetTypeName(int kind) const {
  const int index = GetTypeIndex(kind);
  return index > 0 && size_t(index - 1) < typeNames.size() ? typeNames[size_t(index - 1)] : NoneText();
}

// Null for None, before the controls exist, and for a kind whose page has not been made, so
// callers have to test it.
BaseTexPropPage* TextureEditor::GetCurrentPage() const {
  wxSizedFoldPanelBar* bar = GetFoldBar();
  if (textureType == TextureKind::None || !bar) return nullptr;
  return dynamic_cast<BaseTexPropPage*>(bar->GetFoldPanelWindow(size_t(GetTypeIndex(textureType)), 0));
}

// Selects a kind, makes its page if needed and resets that page to its defaults. Values from an
// earlier visit to the same kind are lost, so a texture must be loaded after this call. The panels
// are opened and closed separately by UpdateFoldPanels.
void TextureEditor::ShowTextureType(int kind) {
  wxScopedFreeze freeze(this);
  auto* chooser = dynamic_cast<wxComboBox*>(FindWindow(ID_TYPE));
  wxSizedFoldPanelBar* bar = GetFoldBar();
  if (!chooser || !bar || !GetMappingPage()) return;
  // Stored before the page is looked up, since GetCurrentPage works from this member.
  textureType = kind;
  const int index = GetTypeIndex(kind);
  chooser->SetSelection(index);
  wxSizedFoldPanel* panel = bar->GetFoldPanel(size_t(index));
  // The page is made once per dialog; an existing one is found as the panel's first window and
  // used again.
  if (index > 0 && panel && !panel->GetWindow(0)) {
    if (BaseTexPropPage* page = makePage(kind, panel)) panel->SetContent(page);
  }
  if (BaseTexPropPage* page = GetCurrentPage()) page->ResetDefaults();
}

// Opens the panel of the current kind and collapses the others. The mapping panel is open only if
// the current page uses texture coordinates.
void TextureEditor::UpdateFoldPanels() {
  wxScopedFreeze freeze(this);
  wxSizedFoldPanelBar* bar = GetFoldBar();
  if (!bar) return;
  BaseTexPropPage* page = GetCurrentPage();
  const bool mapping = page && page->UsesUVW();
  if (wxSizedFoldPanel* panel = bar->GetFoldPanel(0)) {
    panel->Expand(mapping);
    panel->ShowContent(mapping);
    panel->ShowCaption(false);
  }
  for (size_t i = 0; i < allowedTypes.size(); ++i) {
    wxSizedFoldPanel* panel = bar->GetFoldPanel(i + 1);
    if (!panel) return;
    if (allowedTypes[i] == textureType) {
      panel->Expand(true);
      panel->ShowContent(true);
      panel->ShowCaption(false);
    } else {
      panel->Expand(false);
    }
  }
  bar->RecalcLayout();
  // The page fits the window: it grows where the screen has the room.
  if (IsShown()) wxGrowToFit(this, bar);
}

// Sets the fields and the kind, but the multiplier and the check boxes show the new values only
// after a transfer to the window.
void TextureEditor::Reset() {
  wxScopedFreeze freeze(this);
  multiplier = 1.0f;
  invert = false;
  invertAlpha = false;
  foreignTexture.reset();
  ShowTextureType(TextureKind::None);
}

// Visits every allowed kind so that each page gets made, then returns to None.
void TextureEditor::CreateAllPages() {
  for (int kind : allowedTypes) ShowTextureType(kind);
  ShowTextureType(TextureKind::None);
}

void TextureEditor::EnableInvertAlpha(bool on) {
  if (wxWindow* box = FindWindow(ID_INVERT_ALPHA)) box->Enable(on);
}

// None and Invert are permitted whatever the list says, as they stand for an empty slot and a
// check box. Before creation is complete the list is asked for directly, since the stored one may
// be empty.
bool TextureEditor::IsTextureTypeAllowed(int kind) {
  if (kind == TextureKind::None || kind == TextureKind::Invert) return true;
  const std::vector<int> kinds = created ? allowedTypes : GetAllowedTypes();
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// ---- Slot values

bool TextureEditor::SetTexture(TexturePtr texture, const float& value) {
  // The mapping page serves as the sign that the controls were built.
  if (!GetMappingPage()) return false;
  wxScopedFreeze freeze(this);
  // The call for the texture inside an inversion skips this part: Reset would clear the invert
  // flags that the outer call has just set.
  if (!g_nested) {
    // A result of 0 from the hook ends the call as a success with the dialog unchanged; the
    // default hook returns -1 and lets it go on.
    if (BeforeSetTexture(texture) == 0) return true;
    Reset();
  }
  if (texture) {
    const int kind = texture->getKind();
    if (!IsTextureTypeAllowed(kind)) {
      // Shown as no texture; OK hands back a copy of it and its multiplier
      // unless another kind is chosen, so that confirming the dialog never
      // drops the slot's texture.
      foreignTexture = texture;
      multiplier = value;
      return TransferDataToWindow() && Validate();
    }
    if (kind == TextureKind::Invert) {
      // The cast relies on the kind tested just above.
      const auto* wrapper = static_cast<const InvertTexture*>(texture.get());
      invert = true;
      invertAlpha = wrapper->invertAlpha;
      // The old flag is saved and put back instead of being set to false, so the call returns with
      // the state it found.
      const bool nested = g_nested;
      g_nested = true;
      const bool result = SetTexture(wrapper->texture, value);
      g_nested = nested;
      return result;
    }
    // Comes before the page's SetTexture because it resets the page to its defaults.
    ShowTextureType(kind);
    multiplier = value;
    BaseTexPropPage* page = GetCurrentPage();
    if (!page || !page->SetTexture(texture)) return false;
    // The mapping is edited on the shared page, so it has to be copied there separately from the
    // kind's own values.
    if (page->UsesUVW()) GetMappingPage()->SetUVWFromTexture(texture);
  }
  // An empty slot arrives here with the state that Reset left: kind None and a multiplier of 1.0,
  // whatever value was passed.
  return TransferDataToWindow() && Validate();
}

// Rebuilds the slot's texture in the reverse order of SetTexture: the page's texture, then the
// mapping, then the inversion around both. Null stands for an empty slot as well as for a failed
// validation.
TextureEditor::TexturePtr TextureEditor::GetTexture() {
  if (!GetMappingPage()) return nullptr;
  TexturePtr result;
  if (Validate() && TransferDataFromWindow()) {
    if (textureType == TextureKind::None) {
      // A kind without permission inside an inversion makes the round trip too: SetTexture keeps
      // the inner texture and the flags, and the wrapper is built again below.
      if (foreignTexture) result = foreignTexture->clone();
    } else if (BaseTexPropPage* page = GetCurrentPage()) {
      result = page->GetTexture();
      if (result && page->UsesUVW()) GetMappingPage()->ApplyUVWToTexture(result);
    }
    if (result && invert) {
      auto wrapper = std::make_shared<InvertTexture>();
      wrapper->texture = result;
      wrapper->invertAlpha = invertAlpha;
      result = wrapper;
    }
  }
  // The hook gets a complete texture, which it may replace because it is passed by reference;
  // returning 0 drops the result.
  if (result && AcceptTexture(result) == 0) result.reset();
  return result;
}

// While the dialog is open the member may be older than the spin, so the controls are read first,
// and 1.0 is returned if that fails. After the dialog has closed, the stored value is returned
// directly.
float TextureEditor::GetMultiplier() {
  if (IsModal() && !(Validate() && TransferDataFromWindow())) return 1.0f;
  return multiplier;
}

void TextureEditor::SetSlotColor(const LmUtils::Color& color) { slotColor = color; }

// The -1 means that there is no list to choose from, and OnChooseSunLight then leaves the request
// unanswered.
int TextureEditor::GetSceneSunLights(std::vector<SunLightPtr>&) { return -1; }

// An override may return -1 to decline. The 1 given here becomes the nonzero answer that the sky
// page looks for.
int TextureEditor::GetDefaultSunLight(SunLightPtr& light) {
  light = TavLumoCore::getDefaultSun();
  return 1;
}

// Hooks for derived editors. Their callers test only for 0, so the -1 means to carry on.
int TextureEditor::AcceptTexture(TexturePtr&) { return -1; }
int TextureEditor::BeforeSetTexture(TexturePtr&) { return -1; }

bool TextureEditor::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  // The panels are arranged first, from the current kind, and the validators then fill the
  // controls, including those of the page just opened.
  UpdateFoldPanels();
  EnableInvertAlpha(invert);
  return wxDialog::TransferDataToWindow();
}

bool TextureEditor::TransferDataFromWindow() {
  wxScopedFreeze freeze(this);
  return wxDialog::TransferDataFromWindow();
}

// ---- Handlers

void TextureEditor::OnTypeChoice(wxCommandEvent& event) {
  const int kind = GetTypeAtIndex(event.GetSelection());
  // Choosing the same entry again must not reset the page. It also keeps a foreign texture when
  // "None" is picked while "None" is already shown.
  if (kind == textureType) return;
  // Choosing another kind is the point at which the kept foreign texture is given up.
  foreignTexture.reset();
  ShowTextureType(kind);
  UpdateFoldPanels();
}

// Follows the click at once, while the invert member itself changes at the next transfer from the
// window.
void TextureEditor::OnInvert(wxCommandEvent& event) {
  EnableInvertAlpha(event.IsChecked());
  event.Skip();
}

void TextureEditor::OnUpdate(wxCommandEvent&) {
  auto* preview = dynamic_cast<GenericRenderWindow*>(FindWindow(ID_PREVIEW));
  if (!preview) return;
  preview->stopRender();
  RenderPreview(preview);
}

// Stops the preview and stores the current values while the controls are still open. The results
// are not tested here, because the skipped event leads to the dialog's own validation, which
// decides whether it closes.
void TextureEditor::OnApply(wxCommandEvent& event) {
  if (auto* preview = dynamic_cast<GenericRenderWindow*>(FindWindow(ID_PREVIEW))) {
    preview->stopRender();
    Validate();
    TransferDataFromWindow();
  }
  event.Skip();
}

// Only the preview has to be stopped; nothing is read from the controls, so a cancelled edit does
// not reach the caller.
void TextureEditor::OnCancel(wxCommandEvent& event) {
  if (auto* preview = dynamic_cast<GenericRenderWindow*>(FindWindow(ID_PREVIEW))) preview->stopRender();
  event.Skip();
}

// Grows the window for its content after it was shown, then corrects the two sashes of the left
// column. It does nothing until both splitters are split.
void TextureEditor::FitToContent() {
  auto* main = dynamic_cast<wxSplitterWindow*>(FindWindow(ID_MAIN_SPLITTER));
  auto* left = dynamic_cast<wxSplitterWindow*>(FindWindow(ID_LEFT_SPLITTER));
  wxWindow* preview = FindWindow(ID_PREVIEW_PANEL);
  wxWindow* common = FindWindow(ID_COMMON_PANEL);
  if (!main || !left || !preview || !common || !main->IsSplit() || !left->IsSplit()) return;
  // Not laid out yet (a window manager sizes a new window a while after it
  // is shown): the next size event comes back here.
  if (!wxGrowToFit(this, GetFoldBar())) return;
  // Cleared only after the growth succeeded, so until then each size event brings another attempt.
  fitAfterShow = false;
  // The left column's boxes whole: a frame that a window manager took out
  // of the size asked for is given back, within the work area.
  const wxSize previewNeed = preview->GetBestSize(), commonNeed = common->GetBestSize();
  // With boxes 180 and 160 high and a sash of 5 the column needs 345; if the splitter has 325, the
  // window is made 20 higher.
  const int height = previewNeed.y + left->GetSashSize() + commonNeed.y;
  const int width = std::max(previewNeed.x, commonNeed.x);
  if (left->GetClientSize().y < height) {
    wxPlaceOnWorkArea(this, GetSize() + wxSize(0, height - left->GetClientSize().y));
    Layout();
  }
  // A splitter that was smaller than its panes moved its sash: the preview
  // and common boxes take back what they need where there is the room.
  if (main->GetSashPosition() < width && main->GetClientSize().x > width + main->GetSashSize())
    main->SetSashPosition(width);
  // The sash moves down only if the whole column fits, since otherwise the common box would lose
  // the height that the preview gains.
  if (left->GetSashPosition() < previewNeed.y && left->GetClientSize().y >= height)
    left->SetSashPosition(previewNeed.y);
}

void TextureEditor::OnSize(wxSizeEvent& event) {
  // Remembered for the whole process, so the next nested editor opens at this size.
  LastSize() = event.GetSize();
  event.Skip();
  if (fitAfterShow)
    CallAfter([this] {
      // Several calls can be queued before the first one runs, so the flag is tested again here.
      if (fitAfterShow && IsShown()) FitToContent();
    });
}

// Lets the user pick a sun from the scene's lights or the default one, and writes the choice
// through the pointer in the event. The event's string carries the id of the current sun, used to
// preselect its name.
void TextureEditor::OnChooseSunLight(wxCommandEvent& event) {
  std::vector<SunLightPtr> lights;
  if (GetSceneSunLights(lights) == -1) return;
  std::vector<std::wstring> names;
  std::wstring initial;
  const wxString current = event.GetString();
  for (const SunLightPtr& light : lights) {
    // A null light still adds an empty name, so that an index into the names is also an index into
    // the lights.
    names.push_back(light ? light->name : std::wstring());
    // The match is made by id, ignoring case, because names may repeat; the dialog is then given
    // the light's name.
    if (light && current.CmpNoCase(light->id) == 0) initial = light->name;
  }
  std::wstring chosen;
  int index = -1;
  if (!TavLumoCore::chooseName(initial, names, chosen, GetHandle(), &index,
                               wxGetTranslation("Default").ToStdWstring())) {
    event.SetExtraLong(0);
    return;
  }
  auto* target = static_cast<SunLightPtr*>(event.GetClientData());
  // An index outside the list stands for the "Default" entry: with three lights, 0 to 2 pick a
  // light and -1 takes the default sun.
  if (index >= 0 && size_t(index) < lights.size()) {
    if (target) *target = lights[size_t(index)];
  } else {
    SunLightPtr light;
    // Returning here leaves the extra long at the 0 the sender set, so the request counts as
    // declined.
    if (GetDefaultSunLight(light) == -1) return;
    if (target) *target = light;
  }
  event.SetExtraLong(1);
}

// Answers without asking the user. A result of -1 leaves the event untouched, and a result of 0
// also reads as no answer on the sending side.
void TextureEditor::OnDefaultSunLight(wxCommandEvent& event) {
  SunLightPtr light;
  const int result = GetDefaultSunLight(light);
  if (result == -1) return;
  if (auto* target = static_cast<SunLightPtr*>(event.GetClientData())) *target = light;
  event.SetExtraLong(result);
}
