/*
 * Puts the editor pages for the toon, angle blend and two kinds of two-sided material into the
 * material editor's fold bar. A connector derived from SinglePagePropPage makes one fold panel
 * holding one page, hides it until a material is loaded, and passes materials between the editor
 * and that page. The page keeps its own copy of the material in working, while the materials it
 * refers to are held as names, which become references again when the material is stored. Handlers
 * that change a value outside the bound controls first read the controls into working and then
 * refresh them, so that pending edits survive. The connector must be created before anything is
 * loaded or stored.
 */
#include "lumome/singlepageconnectors.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include <cfloat>
#include <string>

#include "core/materiallinked.h"
#include "core/scenematerials.h"
#include "coregui/dialogs.h"
#include "coregui/spinctrl.h"
#include "coregui/windowutils.h"
#include "freeze.h"
#include "lumome/editorevents.h"
#include "lumome/materialeditor.h"
#include "lumome/scenematerialtree.h"

namespace LumoME {

using TavLumoCore::SceneMaterials;
using TavLumoCore::MaterialKind::AngleBlend;
using TavLumoCore::MaterialKind::Qel2Sided;
using TavLumoCore::MaterialKind::Reference;
using TavLumoCore::MaterialKind::Toon;
using TavLumoCore::MaterialKind::TwoSided;

namespace {

// The text is translated here but the caption is shown as passed, so a caller that wants a
// translated caption translates it first, as OnBaseMaterialButton does.
void showSinglePageMessage(const char *text, const wxString &caption = "Message") {
  wxMessageBox(wxGetTranslation(text), caption, wxOK | wxCENTRE);
}

// A reference to the scene material of that name; its id is empty when
// there is none (also for an empty name).
MaterialPtr referenceTo(const wxString &name) {
  return SceneMaterials::instance()->createMaterialReference(name.ToStdWstring());
}

// A button that shows a material name as its label and tooltip; without a
// material it reads "None" (as the chooser names that choice) and says that
// a click chooses one.
bool showNameOnButton(wxWindow *button, const wxString &name) {
  // Callers may pass the result of FindWindow directly; a button that does not exist is reported
  // with false.
  if (!button) return false;
  button->SetLabel(name.empty() ? wxGetTranslation("None") : name);
  button->SetToolTip(name.empty() ? wxGetTranslation("Click to choose a material") : name);
  return true;
}

// The label starts empty, because showNameOnButton sets it when the page first transfers its data
// to the window.
wxButton *newNameButton(wxWindow *parent, int id, const wxSize &size) {
  return new wxButton(parent, id, wxEmptyString, wxDefaultPosition, size, 0, wxDefaultValidator, "button");
}

}  // namespace

// Gives the name to show for a material held by another one. A reference carries an id, so its
// target is looked up in the scene table and the name is the one the table holds at that moment.
// No material, or a reference whose target is not found, gives an empty name, which the buttons
// show as "None".
wxString heldMaterialName(const MaterialPtr &material) {
  if (!material) return wxString();
  if (material->getKind() != Reference) return wxString(material->name);
  const auto *reference = static_cast<const TavLumoCore::MaterialReference *>(material.get());
  const MaterialPtr found = SceneMaterials::instance()->findById(reference->referenceId);
  return found ? wxString(found->name) : wxString();
}

// Lets the user choose a scene material by name and returns true if name now differs from what it
// was. Cancelling, a failed lookup or a refused kind leaves name untouched and returns false. With
// refuseTwoSided, materials that themselves consist of two materials are turned down after the
// choice, not left out of the list.
bool chooseSceneMaterial(wxWindow *page, wxString &name, bool refuseTwoSided) {
  auto table = SceneMaterials::instance();
  std::vector<std::wstring> names;
  table->getNames(names);
  if (names.empty()) {
    showSinglePageMessage("No Lumo scene materials to choose from");
    return false;
  }
  std::wstring chosen;
  if (!TavLumoCore::chooseName(name.ToStdWstring(), names, chosen, page ? page->GetHandle() : nullptr, nullptr,
                               L"None"))
    return false;
  const wxString before = name;
  // An accepted but empty choice is the "None" entry. It clears the name, which counts as a change
  // if a material was named before: "Wood" to none returns true, none to none returns false.
  if (chosen.empty()) {
    name.clear();
    return !before.empty();
  }
  const MaterialPtr found = table->find(chosen);
  if (!found) {
    showSinglePageMessage("Invalid material selection");
    return false;
  }
  const int kind = found->getKind();
  // Angle blend belongs to the refused kinds because it too combines two sub-materials.
  if (refuseTwoSided && (kind == TwoSided || kind == Qel2Sided || kind == AngleBlend)) {
    showSinglePageMessage("Can not apply a 2-sided material as a side for a 2-sided material");
    return false;
  }
  name = chosen;
  return name != before;
}

// ---------------------------------------------------------------------------
// Single pages and their connector

wxIMPLEMENT_ABSTRACT_CLASS(SingleMaterialPage, TextureSlotPage);

// Shared second half of construction for the concrete pages. CreateControls is virtual, so this
// has to run from the constructor or Create of the class that overrides it; called from a base
// class constructor, the override would not be reached yet.
bool SingleMaterialPage::CreatePage(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style,
                                    const wxString &name) {
  if (!TextureSlotPage::Create(parent, id, pos, size, style, name)) return false;
  {
    wxScopedFreeze freeze(this);
    CreateControls();
  }
  Layout();
  // Searches upwards from the parent, so the page may sit at any depth below the editor. Without
  // an editor above it, frame is null.
  frame = dynamic_cast<MaterialEditor *>(wxFindParentOfClass(parent, wxCLASSINFO(MaterialEditor)));
  return true;
}

// Runs choose, which may change name, between the two ends of an UpdateBracket whose predicate
// tells whether the name really changed. Case is ignored there, so going from "Wood" to "wood" is
// no change.
void SingleMaterialPage::EditNameBracketed(wxString &name, const std::function<void()> &choose) {
  const wxString before = name;
  // The predicate refers to before and name. The bracket is declared after before and so is
  // destroyed first, which keeps the reference valid for the bracket's whole life.
  UpdateBracket bracket(frame, [&] { return !name.IsSameAs(before, false); });
  choose();
  // Read the controls before writing them: the refresh fills them from working, so values typed
  // but not yet transferred would otherwise be overwritten by old ones.
  TransferDataFromWindow();
  TransferDataToWindow();
}

// Calling this again after a success does nothing, so there is one panel per connector. If the
// base class fails, created stays false and a later call tries again. The page is a child window
// of the panel, which destroys it along with itself.
bool SinglePagePropPage::Create(wxSizedFoldPanelBar *bar) {
  if (created) return true;
  auto freeze = freezeOf(bar);
  if (!BaseMaterialPropPage::Create(bar)) return false;
  // The kind name serves as the panel's caption and also as the key by which ShowPages finds the
  // panel again.
  wxSizedFoldPanel *panel = bar->AddFoldPanel(GetKindName());
  page = MakePage(panel);
  panel->SetContent(page);
  created = true;
  // The panel stays hidden until LoadMaterial has filled the page.
  ShowPages(false);
  return true;
}

// Fails if Create has not made the page. Otherwise the panel is shown even when the page rejects
// the material, and the return value tells whether it was accepted.
bool SinglePagePropPage::LoadMaterial(const MaterialPtr &material, SceneMaterialTree *tree) {
  if (!page) return false;
  page->SetTree(tree);
  const bool loaded = page->SetMaterial(material);
  ShowPages(true);
  return loaded;
}

// Asks the page for a new material and, when a tree is given, names it after the tree's current
// material. On failure out is left as it was.
bool SinglePagePropPage::StoreMaterial(MaterialPtr &out, SceneMaterialTree *tree) {
  if (!page) return false;
  // This comes before GetMaterial because the toon page compares its base material with the tree's
  // current name while storing.
  page->SetTree(tree);
  MaterialPtr made;
  if (!page->GetMaterial(made)) return false;
  if (tree) made->name = tree->GetCurrentMaterialName().ToStdWstring();
  out = made;
  return true;
}

// Expands or folds the panel and shows or hides its content together. Returns false before Create
// has run or when the bar has no panel with this kind's name.
bool SinglePagePropPage::ShowPages(bool show) {
  if (!foldBar) return false;
  wxScopedFreeze freeze(foldBar);
  const int index = foldBar->FindFoldPanelIndex(GetKindName());
  if (index < 0 || !foldBar->GetFoldPanel(size_t(index))) return false;
  foldBar->ExpandFoldPanel(size_t(index), show);
  foldBar->ShowFoldPanelContent(size_t(index), show);
  return true;
}

std::vector<BaseMaterialPropPage::EventRoute> SinglePagePropPage::TreeEventRoutes() const {
  return {{EVT_MATERIAL_SELECTED, wxCommandEventHandler(SinglePagePropPage::OnMaterialSelected)},
          {EVT_LAYERS_CLEARED, wxCommandEventHandler(SinglePagePropPage::OnLayersCleared)}};
}

// Hides this connector's panel whichever material was selected, so the panel of the previous kind
// does not remain next to the new one.
void SinglePagePropPage::OnMaterialSelected(wxCommandEvent &event) {
  ShowPages(false);
  event.Skip();  // the frame loads the new material, which shows the page again
}

// The event is not skipped here, unlike in OnMaterialSelected, since no loading has to follow.
void SinglePagePropPage::OnLayersCleared(wxCommandEvent &) {
  if (created) ShowPages(false);
}

// ---------------------------------------------------------------------------
// Toon material

wxIMPLEMENT_DYNAMIC_CLASS(InternalMtlToonPropPage, SingleMaterialPage);

// clang-format off
wxBEGIN_EVENT_TABLE(InternalMtlToonPropPage, SingleMaterialPage)
  EVT_BUTTON(InternalMtlToonPropPage::ID_BASE_MATERIAL, InternalMtlToonPropPage::OnBaseMaterialButton)
  EVT_BUTTON(InternalMtlToonPropPage::ID_LINE_COLOR, InternalMtlToonPropPage::OnLineColorButton)
  EVT_BUTTON(InternalMtlToonPropPage::ID_LINE_COLOR_TEXTURE, InternalMtlToonPropPage::OnTextureButton)
  EVT_BUTTON(InternalMtlToonPropPage::ID_LINE_WIDTH_TEXTURE, InternalMtlToonPropPage::OnTextureButton)
  EVT_BUTTON(InternalMtlToonPropPage::ID_DISTORTION_TEXTURE, InternalMtlToonPropPage::OnTextureButton)
  EVT_BUTTON(InternalMtlToonPropPage::ID_OPACITY_TEXTURE, InternalMtlToonPropPage::OnTextureButton)
  EVT_COMBOBOX(InternalMtlToonPropPage::ID_LINE_WIDTH_MODE, InternalMtlToonPropPage::OnLineWidthModeSelected)
  EVT_CHECKBOX(InternalMtlToonPropPage::ID_SILHOUETTE_ON, InternalMtlToonPropPage::TransferDataBothWays)
wxEND_EVENT_TABLE()
    // clang-format on

    InternalMtlToonPropPage::InternalMtlToonPropPage(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                                     const wxSize &size, long style, const wxString &name) {
  // Create is called from this class's own constructor so that the virtual CreateControls resolves
  // to the toon version.
  Create(parent, id, pos, size, style, name);
}

bool InternalMtlToonPropPage::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size,
                                     long style, const wxString &name) {
  return CreatePage(parent, id, pos, size, style, name);
}

// Builds the controls from top to bottom. Most are given the address of a field in working, which
// is why that object is assigned to in place and never replaced. The base material, line colour,
// width mode and texture buttons have no such binding and are filled by hand in
// TransferDataToWindow.
void InternalMtlToonPropPage::CreateControls() {
  using Row = SlotControl;
  auto *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);

  auto *baseRow = new wxBoxSizer(wxHORIZONTAL);
  baseRow->Add(createSlotControl(this, Row::MakeLabel("Base material")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  wxButton *base = newNameButton(this, ID_BASE_MATERIAL, wxDefaultSize);
  base->SetToolTip(wxGetTranslation("An underlying Lumo material to which you wish to apply a toon effect"));
  baseRow->Add(base, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  top->Add(baseRow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  // Six columns hold two groups of label, value and texture button. A group without a texture
  // needs a spacer in its third cell, or all later controls would move one column to the left.
  auto *grid = new wxFlexGridSizer(0, 6, 5, 5);
  auto cell = [&](wxWindow *control) { grid->Add(control, 0, wxALIGN_CENTER_VERTICAL); };
  auto row = [&](const Row &control) { cell(createSlotControl(this, control)); };
  auto spacer = [&] { grid->Add(1, 1, 0, wxALIGN_CENTER_VERTICAL); };

  row(Row::MakeLabel(
      "Normal Threshold",
      "This determines when lines will be created for parts of the same object with varying surface normals (for "
      "example, at the inside edges of a box). A value of 0.0 means that only 90 degrees or larger angles will "
      "generate internal lines. Higher values mean that more smooth normals can also generate an edge. Don't set "
      "this value to pure 1.0 as this will fill curved objects completely."));
  row(Row::MakeFloatSpin(ID_NORMAL_THRESHOLD, &working.normalThreshold, 0.0f, 1.0f, 0.01f, 0.05f));
  spacer();
  row(Row::MakeLabel("Line Color"));
  row(Row::MakeSwatch(ID_LINE_COLOR));
  row(Row::MakeTextureButton(ID_LINE_COLOR_TEXTURE));

  row(Row::MakeLabel("Overlap Threshold",
                     "This determines when outlines will be created for overlapping parts of one and the same "
                     "object. Lower values will reduce the internal overlapping lines, while higher values will "
                     "produce more overlap lines. Don't set this value to pure 1.0 as this will fill curved "
                     "objects completely."));
  row(Row::MakeFloatSpin(ID_OVERLAP_THRESHOLD, &working.zThreshold, 0.0f, 1.0f, 0.01f, 0.01f));
  spacer();
  row(Row::MakeLabel("Distortion"));
  row(Row::MakeFloatSpin(ID_DISTORTION, &working.distort, 0.0f, FLT_MAX, 0.0f, 0.05f));
  row(Row::MakeTextureButton(ID_DISTORTION_TEXTURE));

  row(Row::MakeLabel("Trace Bias",
                     "This parameter depends on the scale of your scene, it determines the ray bias when the "
                     "outlines are traced in reflections/refractions."));
  row(Row::MakeFloatSpin(ID_TRACE_BIAS, &working.traceBias, 0.0f, 0.99999f, 0.01f, 0.01f));
  spacer();
  row(Row::MakeLabel("Opacity"));
  row(Row::MakeFloatSpin(ID_OPACITY, &working.opacity, 0.0f, 1.0f, 1.0f, 0.05f));
  row(Row::MakeTextureButton(ID_OPACITY_TEXTURE));

  row(Row::MakeLabel("Line width mode", "Determines whether you want the line width specified in scene units or pixels",
                     wxID_STATIC));
  // The order matters: TransferDataToWindow and OnLineWidthModeSelected both take index 1,
  // "World", to mean that divideByDist is set.
  const wxString modes[] = {"Pixel", "World"};
  cell(new wxComboBox(this, ID_LINE_WIDTH_MODE, wxEmptyString, wxDefaultPosition, wxDefaultSize, 2, modes,
                      wxCB_READONLY, wxDefaultValidator, "comboBox"));
  spacer();
  row(Row::MakeLabel("Line Width"));
  row(Row::MakeFloatSpin(ID_LINE_WIDTH, &working.lineWidth, 0.0f, FLT_MAX, 1.0f, 0.5f));
  row(Row::MakeTextureButton(ID_LINE_WIDTH_TEXTURE));

  row(Row::MakeCheck(ID_SILHOUETTE_ON, "Silhouette Line Mult", &working.doSilhouetteMult,
                     "Silhouette Line Width = Line Width * Silhouette Line Mult. If you wish to have silhouette "
                     "lines thicker or thinner than detail lines then you should enable this multiplier and set it "
                     "accordingly."));
  row(Row::MakeFloatSpin(ID_SILHOUETTE_MULT, &working.silhouetteMult, 0.0f, FLT_MAX, 0.0f, 0.5f));
  // The check box and its multiplier take two of the six cells; four spacers complete the row.
  for (int i = 0; i < 4; ++i) spacer();
  top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL);

  auto *secondaryRow = new wxBoxSizer(wxHORIZONTAL);
  secondaryRow->Add(createSlotControl(this, Row::MakeCheck(ID_SECONDARY_RAYS, "Do secondary rays", &working.doSecondary,
                                                           "This will cause the outlines to appear in "
                                                           "reflections/refractions as well. Note that this may "
                                                           "increase render times.")),
                    0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  top->Add(secondaryRow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  top->SetSizeHints(this);
}

// Without a tree there is no edited name, and the check for a material based on itself finds
// nothing.
wxString InternalMtlToonPropPage::EditedName() const { return tree ? tree->GetCurrentMaterialName() : wxString(); }

// Compares names without regard to case. The test for an empty base is needed because EditedName
// is empty too when there is no tree, and "no base" would then count as the material itself.
bool InternalMtlToonPropPage::BaseIsEditedMaterial() const {
  return !baseMaterialName.empty() && baseMaterialName.IsSameAs(EditedName(), false);
}

// Copies a toon material into working and resolves the name of its base. With no material, or one
// of another kind, working keeps its values, the base name is cleared and the controls are still
// refreshed; LoadSubMaterials returns false in that case instead.
bool InternalMtlToonPropPage::SetMaterial(const MaterialPtr &material) {
  baseMaterialName.clear();
  if (material && material->getKind() == Toon) {
    working = *static_cast<const TavLumoCore::MaterialToon *>(material.get());
    // The id is set explicitly, so the edited copy keeps it however assignment of the material
    // type treats it.
    working.id = material->id;
    baseMaterialName = heldMaterialName(working.baseMaterial);
  }
  return TransferDataToWindow() && Validate();
}

// Fills the unbound controls by hand and leaves the bound ones to the base class, whose result is
// returned.
bool InternalMtlToonPropPage::TransferDataToWindow() {
  showNameOnButton(FindWindow(ID_BASE_MATERIAL), baseMaterialName);
  paintColourSwatch(FindWindow(ID_LINE_COLOR), working.lineColor);
  if (auto *mode = dynamic_cast<wxComboBox *>(FindWindow(ID_LINE_WIDTH_MODE)))
    mode->SetSelection(working.divideByDist ? 1 : 0);
  UpdateTextureButtons();
  const bool shown = wxSizedFoldPanelWindow::TransferDataToWindow();
  // The multiplier's state depends on the check box value, so this has to follow the base class
  // transfer, which has just set that box from working.
  auto *silhouette = dynamic_cast<wxCheckBox *>(FindWindow(ID_SILHOUETTE_ON));
  if (wxWindow *multiplier = FindWindow(ID_SILHOUETTE_MULT); multiplier && silhouette)
    multiplier->Enable(silhouette->GetValue());
  return shown;
}

bool InternalMtlToonPropPage::TransferDataFromWindow() { return wxSizedFoldPanelWindow::TransferDataFromWindow(); }

// Updates the four icons together or not at all: if one button is missing, none is touched.
void InternalMtlToonPropPage::UpdateTextureButtons() {
  const std::pair<int, const TexturePtr *> buttons[] = {{ID_LINE_COLOR_TEXTURE, &working.lineColorTex},
                                                        {ID_LINE_WIDTH_TEXTURE, &working.lineWidthTex},
                                                        {ID_DISTORTION_TEXTURE, &working.distortTex},
                                                        {ID_OPACITY_TEXTURE, &working.opacityTex}};
  for (const auto &b : buttons)
    if (!FindWindow(b.first)) return;
  for (const auto &b : buttons) setTextureSlotIcon(FindWindow(b.first), bool(*b.second));
}

// Validates the controls, reads them into working and builds a new material from it, so out does
// not share the page's working object. If validation or transfer fails, out is unchanged.
bool InternalMtlToonPropPage::GetMaterial(MaterialPtr &out) {
  if (!Validate() || !TransferDataFromWindow()) return false;
  // A toon material never stores itself as its base.
  if (BaseIsEditedMaterial()) baseMaterialName.clear();
  auto made = std::make_shared<TavLumoCore::MaterialToon>(working);
  made->id = working.id;
  // An empty name is stored as a null base. The pages with two sub-materials differ here: they
  // store a reference even for an empty name.
  made->baseMaterial = baseMaterialName.empty() ? nullptr : referenceTo(baseMaterialName);
  out = made;
  return true;
}

// Two-sided and angle blend materials are accepted as a base, hence the false.
bool InternalMtlToonPropPage::ChooseBaseMaterial(wxString &name) { return chooseSceneMaterial(this, name, false); }

void InternalMtlToonPropPage::OnBaseMaterialButton(wxCommandEvent &) {
  // The check for the material itself runs inside the bracket, so the bracket compares the final
  // name. While editing "Ink" with base "Wood", choosing "Ink" shows the message and clears the
  // base, which counts as a change from "Wood"; had the base been empty, nothing would have
  // changed.
  EditNameBracketed(baseMaterialName, [this] {
    ChooseBaseMaterial(baseMaterialName);
    if (BaseIsEditedMaterial()) {
      showSinglePageMessage("You can not use this material as its own base material!",
                            wxGetTranslation("Invalid material"));
      baseMaterialName.clear();
    }
  });
}

void InternalMtlToonPropPage::OnLineColorButton(wxCommandEvent &) {
  PickAndPaintColour(ID_LINE_COLOR, working.lineColor);
}

// Serves the four texture buttons and tells them apart by id. A case must pass a texture together
// with the multiplier that belongs to it, and a new texture button needs an entry here, in the
// event table and in UpdateTextureButtons.
void InternalMtlToonPropPage::OnTextureButton(wxCommandEvent &event) {
  switch (event.GetId()) {
    case ID_LINE_COLOR_TEXTURE:
      EditSlotTexture(working.lineColorTex, working.colorTexMult, nullptr);
      break;
    case ID_LINE_WIDTH_TEXTURE:
      EditSlotTexture(working.lineWidthTex, working.lineWidthTexMult, nullptr);
      break;
    case ID_DISTORTION_TEXTURE:
      EditSlotTexture(working.distortTex, working.distortTexMult, nullptr);
      break;
    case ID_OPACITY_TEXTURE:
      EditSlotTexture(working.opacityTex, working.opacityTexMult, nullptr);
      break;
    default:
      break;
  }
}

void InternalMtlToonPropPage::OnLineWidthModeSelected(wxCommandEvent &event) {
  // Set this before the refresh, because TransferDataToWindow selects the list entry from
  // divideByDist and would otherwise bring back the old choice.
  working.divideByDist = event.GetSelection() == 1;
  TransferDataFromWindow();
  TransferDataToWindow();
}

wxString MtlToonPropPage::GetKindName() const {
  // Translated once, on the first call. Create and ShowPages therefore use the same text even if
  // the language changes in between, and the panel can still be found.
  static const wxString name = wxGetTranslation("LumoToonMtl");
  return name;
}

SingleMaterialPage *MtlToonPropPage::MakePage(wxWindow *panel) {
  return new InternalMtlToonPropPage(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
                                     "InternalMtlToonPropPage");
}

// ---------------------------------------------------------------------------
// Pages of two sub-materials

wxIMPLEMENT_ABSTRACT_CLASS(SubMaterialPage, SingleMaterialPage);

// clang-format off
wxBEGIN_EVENT_TABLE(SubMaterialPage, SingleMaterialPage)
  EVT_BUTTON(SubMaterialPage::ID_FIRST, SubMaterialPage::OnMaterialButton)
  EVT_BUTTON(SubMaterialPage::ID_SECOND, SubMaterialPage::OnMaterialButton)
wxEND_EVENT_TABLE()
    // clang-format on

    bool SubMaterialPage::ChooseSubMaterial(wxString &name) {
  // The pages built on this class edit exactly the kinds that are refused here, so a material
  // cannot be chosen as its own side and no check like BaseIsEditedMaterial is needed.
  return chooseSceneMaterial(this, name, true);
}

// Adds two cells, a label and a name button, so the grid must have two columns for the rows to
// line up. The button is 100 pixels wide with the default height.
void SubMaterialPage::AddSubMaterialRow(wxSizer *grid, int id, const char *label) {
  grid->Add(createSlotControl(this, SlotControl::MakeLabel(label, "", wxID_STATIC)), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(newNameButton(this, id, wxSize(100, -1)), 0, wxALIGN_CENTER_VERTICAL);
}

// Needs both buttons and returns false before changing anything if one is missing. The names are
// shown by hand; bound controls are left to the base class.
bool SubMaterialPage::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  wxWindow *first = FindWindow(ID_FIRST);
  wxWindow *second = FindWindow(ID_SECOND);
  if (!first || !second) return false;
  showNameOnButton(first, firstName);
  showNameOnButton(second, secondName);
  return wxSizedFoldPanelWindow::TransferDataToWindow();
}

// Common loading for materials made of two others. The member pointers say which fields hold them:
// for Material2Sided, front goes to firstName and back to secondName. The kind is compared with
// Kind::kKind before the cast, and a null or different material leaves working and both names as
// they were.
template <class Kind>
bool SubMaterialPage::LoadSubMaterials(Kind &working, const MaterialPtr &material, MaterialPtr Kind::*first,
                                       MaterialPtr Kind::*second) {
  wxScopedFreeze freeze(this);
  if (!material || material->getKind() != Kind::kKind) return false;
  working = *static_cast<const Kind *>(material.get());
  working.id = material->id;
  firstName = heldMaterialName(working.*first);
  secondName = heldMaterialName(working.*second);
  // The names must be set by now, since the transfer puts them on the buttons. The call is
  // virtual, so the two-sided page paints its colour swatch here as well.
  return TransferDataToWindow() && Validate();
}

// The reverse of LoadSubMaterials: validates, reads the controls into working, copies it and turns
// both names back into references. A side without a material is stored as a reference with an
// empty id rather than as null.
template <class Kind>
bool SubMaterialPage::StoreSubMaterials(MaterialPtr &out, const Kind &working, MaterialPtr Kind::*first,
                                        MaterialPtr Kind::*second) {
  wxScopedFreeze freeze(this);
  if (!Validate() || !TransferDataFromWindow()) return false;
  auto made = std::make_shared<Kind>(working);
  made->id = working.id;
  (*made).*first = referenceTo(firstName);
  (*made).*second = referenceTo(secondName);
  out = made;
  return true;
}

void SubMaterialPage::OnMaterialButton(wxCommandEvent &event) {
  // The event table sends just two ids here, so whatever is not ID_FIRST is the second button. The
  // reference lets the chooser write straight into the right name.
  wxString &name = event.GetId() == ID_FIRST ? firstName : secondName;
  EditNameBracketed(name, [this, &name] { ChooseSubMaterial(name); });
}

namespace {

// The page's sizer: the grid of rows centred with a 5-pixel border.
wxFlexGridSizer *makeSubMaterialGrid(wxWindow *page, wxBoxSizer *&top) {
  // The page owns the sizer once it is set. It is handed back through top so that the caller can
  // add more below the grid and apply the size hints when all controls are in place.
  top = new wxBoxSizer(wxVERTICAL);
  page->SetSizer(top);
  auto *grid = new wxFlexGridSizer(0, 2, 5, 5);
  top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  return grid;
}

}  // namespace

// ---- Angle blend

wxIMPLEMENT_DYNAMIC_CLASS(InternalMtlAngleBlendPropPage, SubMaterialPage);

InternalMtlAngleBlendPropPage::InternalMtlAngleBlendPropPage(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                                             const wxSize &size, long style, const wxString &name) {
  Create(parent, id, pos, size, style, name);
}

bool InternalMtlAngleBlendPropPage::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size,
                                           long style, const wxString &name) {
  return CreatePage(parent, id, pos, size, style, name);
}

void InternalMtlAngleBlendPropPage::CreateControls() {
  wxBoxSizer *top = nullptr;
  wxFlexGridSizer *grid = makeSubMaterialGrid(this, top);
  AddSubMaterialRow(grid, ID_FIRST, "Material 1");
  AddSubMaterialRow(grid, ID_SECOND, "Material 2");
  using Row = SlotControl;
  // Labels and values alternate to fill the two columns. The spin controls can do without ids of
  // their own, as no handler or FindWindow call looks for them; their values travel through the
  // bound fields.
  for (const Row &row : {Row::MakeLabel("Start Angle", "", wxID_STATIC),
                         Row::MakeFloatSpin(wxID_ANY, &working.startAngle, 0.0f, 360.0f, 75.0f, 1.0f),
                         Row::MakeLabel("Stop Angle", "", wxID_STATIC),
                         Row::MakeFloatSpin(wxID_ANY, &working.stopAngle, 0.0f, 360.0f, 75.0f, 1.0f)})
    grid->Add(createSlotControl(this, row), 0, wxALIGN_CENTER_VERTICAL);
  top->SetSizeHints(this);
}

bool InternalMtlAngleBlendPropPage::SetMaterial(const MaterialPtr &material) {
  using Kind = TavLumoCore::MaterialAngleBlend;
  return LoadSubMaterials(working, material, &Kind::firstMaterial, &Kind::secondMaterial);
}

bool InternalMtlAngleBlendPropPage::GetMaterial(MaterialPtr &out) {
  using Kind = TavLumoCore::MaterialAngleBlend;
  return StoreSubMaterials(out, working, &Kind::firstMaterial, &Kind::secondMaterial);
}

wxString MtlAngleBlendPropPage::GetKindName() const {
  static const wxString name = wxGetTranslation("LumoAngleBlendMtl");
  return name;
}

SingleMaterialPage *MtlAngleBlendPropPage::MakePage(wxWindow *panel) {
  return new InternalMtlAngleBlendPropPage(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                           wxTAB_TRAVERSAL | wxNO_BORDER, "InternalMtlAngleBlendPropPage");
}

// ---- Two-sided

wxIMPLEMENT_DYNAMIC_CLASS(InternalMtl2SidedPropPage, SubMaterialPage);

// clang-format off
wxBEGIN_EVENT_TABLE(InternalMtl2SidedPropPage, SubMaterialPage)
  EVT_BUTTON(InternalMtl2SidedPropPage::ID_COLOR, InternalMtl2SidedPropPage::OnColorButton)
wxEND_EVENT_TABLE()
    // clang-format on

    InternalMtl2SidedPropPage::InternalMtl2SidedPropPage(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                                         const wxSize &size, long style, const wxString &name) {
  Create(parent, id, pos, size, style, name);
}

bool InternalMtl2SidedPropPage::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size,
                                       long style, const wxString &name) {
  return CreatePage(parent, id, pos, size, style, name);
}

void InternalMtl2SidedPropPage::CreateControls() {
  wxBoxSizer *top = nullptr;
  wxFlexGridSizer *grid = makeSubMaterialGrid(this, top);
  AddSubMaterialRow(grid, ID_FIRST, "Front");
  AddSubMaterialRow(grid, ID_SECOND, "Back");
  grid->Add(createSlotControl(this, SlotControl::MakeLabel("Color", "", wxID_STATIC)), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(createSlotControl(this, SlotControl::MakeSwatch(ID_COLOR)), 0, wxALIGN_CENTER_VERTICAL);
  // Added to the outer sizer, not to the grid, so that the check box stands centred below both
  // columns.
  top->Add(createSlotControl(
               this, SlotControl::MakeCheck(ID_FORCE_ONE_SIDED, "Force 1-sided sub-materials", &working.forceOneSided,
                                            "Enabling this flag will make the front/back materials "
                                            "act like single-sided materials")),
           0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
  top->SetSizeHints(this);
}

bool InternalMtl2SidedPropPage::SetMaterial(const MaterialPtr &material) {
  using Kind = TavLumoCore::Material2Sided;
  return LoadSubMaterials(working, material, &Kind::front, &Kind::back);
}

// Adds the colour swatch to what the base class shows. The buttons are tested here as well,
// although the base class tests them again, so that the swatch is not repainted when the rest
// would fail. The nested freezes are counted, and the window is redrawn when the outermost one
// ends.
bool InternalMtl2SidedPropPage::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  wxWindow *swatch = FindWindow(ID_COLOR);
  if (!swatch || !FindWindow(ID_FIRST) || !FindWindow(ID_SECOND)) return false;
  paintColourSwatch(swatch, working.translucency);
  return SubMaterialPage::TransferDataToWindow();
}

bool InternalMtl2SidedPropPage::GetMaterial(MaterialPtr &out) {
  using Kind = TavLumoCore::Material2Sided;
  return StoreSubMaterials(out, working, &Kind::front, &Kind::back);
}

void InternalMtl2SidedPropPage::OnColorButton(wxCommandEvent &) {
  // Nothing is transferred when no colour was picked. Otherwise the refresh is what repaints the
  // swatch, which is not bound to working.
  if (!PickSlotColour(working.translucency)) return;
  TransferDataFromWindow();
  TransferDataToWindow();
}

wxString Mtl2SidedPropPage::GetKindName() const {
  static const wxString name = wxGetTranslation("Lumo2SidedMtl");
  return name;
}

SingleMaterialPage *Mtl2SidedPropPage::MakePage(wxWindow *panel) {
  return new InternalMtl2SidedPropPage(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
                                       "InternalMtl2SidedPropPage");
}

// ---- Qel two-sided

wxIMPLEMENT_DYNAMIC_CLASS(InternalMtlQel2SidedPropPage, SubMaterialPage);

InternalMtlQel2SidedPropPage::InternalMtlQel2SidedPropPage(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                                           const wxSize &size, long style, const wxString &name) {
  Create(parent, id, pos, size, style, name);
}

bool InternalMtlQel2SidedPropPage::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size,
                                          long style, const wxString &name) {
  return CreatePage(parent, id, pos, size, style, name);
}

// This kind has no settings besides its two sides, so the base class's transfer is enough and the
// page needs no handlers of its own.
void InternalMtlQel2SidedPropPage::CreateControls() {
  wxBoxSizer *top = nullptr;
  wxFlexGridSizer *grid = makeSubMaterialGrid(this, top);
  AddSubMaterialRow(grid, ID_FIRST, "Front");
  AddSubMaterialRow(grid, ID_SECOND, "Back");
  top->SetSizeHints(this);
}

bool InternalMtlQel2SidedPropPage::SetMaterial(const MaterialPtr &material) {
  using Kind = TavLumoCore::MaterialQel2Sided;
  return LoadSubMaterials(working, material, &Kind::front, &Kind::back);
}

bool InternalMtlQel2SidedPropPage::GetMaterial(MaterialPtr &out) {
  using Kind = TavLumoCore::MaterialQel2Sided;
  return StoreSubMaterials(out, working, &Kind::front, &Kind::back);
}

wxString MtlQel2SidedPropPage::GetKindName() const {
  static const wxString name = wxGetTranslation("LumoQel2SidedMtl");
  return name;
}

SingleMaterialPage *MtlQel2SidedPropPage::MakePage(wxWindow *panel) {
  return new InternalMtlQel2SidedPropPage(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                          wxTAB_TRAVERSAL | wxNO_BORDER, "InternalMtlQel2SidedPropPage");
}

// ---------------------------------------------------------------------------

void RegisterSinglePageConnectors(MaterialEditor &editor) {
  // Pair a kind with the set whose page accepts it: LoadSubMaterials rejects materials of another
  // kind, and the toon page would not take over their values. The pages' windows are made later,
  // when SinglePagePropPage::Create receives the fold bar.
  editor.RegisterPageSet(Toon, std::make_shared<MtlToonPropPage>());
  editor.RegisterPageSet(AngleBlend, std::make_shared<MtlAngleBlendPropPage>());
  editor.RegisterPageSet(TwoSided, std::make_shared<Mtl2SidedPropPage>());
  editor.RegisterPageSet(Qel2Sided, std::make_shared<MtlQel2SidedPropPage>());
}

}  // namespace LumoME
