#include "lumome/materialeditor.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statbox.h>

#include <vector>

#include "core/brdf.h"
#include "core/materialcomposite.h"
#include "core/scenematerials.h"
#include "coregui/foldpanel.h"
#include "coregui/layoutcheck.h"
#include "coregui/renderwindow.h"
#include "coregui/windowutils.h"
#include "lumome/editorevents.h"
#include "lumome/editorfolders.h"
#include "lumome/materialpreviewwindow.h"
#include "lumome/scenematerialtree.h"
#include "freeze.h"

namespace LumoME {

using TavLumoCore::SceneMaterials;

namespace {

// Process-wide values of the editor (UI thread only).
wxString &dataFolderValue() {
  static wxString folder;
  return folder;
}

wxSize &lastSizeValue() {
  static wxSize size(-1, -1);
  return size;
}

// Decoded data images by full path, kept to the end of the process.
std::map<wxString, wxImage> &imageCache() {
  static std::map<wxString, wxImage> cache;
  return cache;
}

}  // namespace

wxBitmap loadDataBitmap(const wxString &fileName) {
  const wxString &folder = dataFolderValue();
  const wxString path = (folder.empty() ? wxString(".") : folder) + "/" + fileName;
  if (!wxFileName::FileExists(path)) return wxBitmap();
  auto &cache = imageCache();
  auto found = cache.find(path);
  if (found != cache.end()) return wxBitmap(found->second);

  wxImage image;
  {
    wxLogNull quiet;  // a file that does not decode only gives the empty bitmap
    const wxString mime = "image/" + wxFileName(path).GetExt();
    // "image/jpg" names no decoder: such a file is decoded by its content.
    if (wxImage::FindHandlerMime(mime))
      image.LoadFile(path, mime);
    else
      image.LoadFile(path, wxBITMAP_TYPE_ANY);
  }
  if (!image.IsOk()) return wxBitmap();
  cache.emplace(path, image);
  return wxBitmap(image);
}

wxIcon loadDataIcon(const wxString &fileName) {
  const wxBitmap bitmap = loadDataBitmap(fileName);
  wxIcon icon;
  if (bitmap.IsOk()) icon.CopyFromBitmap(bitmap);
  return icon;
}

wxIMPLEMENT_ABSTRACT_CLASS(MaterialEditor, wxFrame);

// clang-format off
wxBEGIN_EVENT_TABLE(MaterialEditor, wxFrame)
  EVT_CLOSE(MaterialEditor::OnClose)
  EVT_SIZE(MaterialEditor::OnSize)
  EVT_ICONIZE(MaterialEditor::OnIconize)
  EVT_MAXIMIZE(MaterialEditor::OnMaximize)
  EVT_KILL_FOCUS(MaterialEditor::OnKillFocus)
  EVT_ACTIVATE(MaterialEditor::OnActivate)
  EVT_BUTTON(MaterialEditor::ID_UPDATE_PREVIEW, MaterialEditor::OnUpdatePreview)
  EVT_COMMAND(MaterialEditor::ID_PREVIEW_WINDOW, EVT_PREVIEW_CONTEXT_MENU, MaterialEditor::OnPreviewContextMenu)
  EVT_MENU(ID_PREVIEW_INDIRECT_ILLUMINATION, MaterialEditor::OnPreviewOption)
  EVT_MENU(ID_PREVIEW_SHOW_PREPASS, MaterialEditor::OnPreviewOption)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_NEW_LAYERED_MATERIAL, MaterialEditor::OnNewLayeredMaterial)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_NEW_TWO_SIDED_MATERIAL, MaterialEditor::OnNewTwoSidedMaterial)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_NEW_QEL_TWO_SIDED_MATERIAL, MaterialEditor::OnNewQelTwoSidedMaterial)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_NEW_ANGLE_BLEND_MATERIAL, MaterialEditor::OnNewAngleBlendMaterial)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_NEW_TOON_MATERIAL, MaterialEditor::OnNewToonMaterial)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_NEW_LINKED_MATERIAL, MaterialEditor::OnNewLinkedMaterial)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_IMPORT_NEW_MATERIAL, MaterialEditor::OnImportNewMaterial)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_IMPORT_INTO_MATERIAL, MaterialEditor::OnImportIntoMaterial)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_EXPORT_MATERIAL, MaterialEditor::OnExportMaterial)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_PACK_MATERIAL, MaterialEditor::OnFilePack)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_PURGE_UNUSED_MATERIALS, MaterialEditor::OnPurgeUnusedMaterials)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_REMOVE_MATERIAL, MaterialEditor::OnRemoveMaterial)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_DUPLICATE_MATERIAL, MaterialEditor::OnDuplicateMaterial)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_RENAME_MATERIAL, MaterialEditor::OnRenameMaterial)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_MATERIAL_SELECTION_CHANGING, MaterialEditor::OnMaterialSelectionChanging)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_MATERIAL_SELECTED, MaterialEditor::OnMaterialSelectedEvent)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_SELECT_OBJECTS_BY_MATERIAL, MaterialEditor::OnSelectObjectsByMaterial)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_SELECT_OBJECTS_BY_FRONT_MATERIAL, MaterialEditor::OnSelectObjectsByFrontMaterial)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_SELECT_OBJECTS_BY_BACK_MATERIAL, MaterialEditor::OnSelectObjectsByBackMaterial)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_APPLY_MATERIAL_TO_OBJECTS, MaterialEditor::OnApplyMaterialToObjects)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_APPLY_MATERIAL_TO_LAYERS, MaterialEditor::OnApplyMaterialToLayers)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_APPLY_FRONT_MATERIAL_TO_OBJECTS, MaterialEditor::OnApplyFrontMaterialToObjects)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_APPLY_BACK_MATERIAL_TO_OBJECTS, MaterialEditor::OnApplyBackMaterialToObjects)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_LAYERS_CLEARED, MaterialEditor::OnLayerEvent)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_LAYER_ADDED, MaterialEditor::OnLayerEvent)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_LAYER_REMOVED, MaterialEditor::OnLayerEvent)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_LAYER_SELECTED, MaterialEditor::OnLayerEvent)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_RENAME_LAYER, MaterialEditor::OnRenameLayer)
  EVT_COMMAND(MaterialEditor::ID_MATERIAL_TREE, EVT_LAYER_MOVED, MaterialEditor::OnLayerMoved)
wxEND_EVENT_TABLE()
    // clang-format on

    MaterialEditor::MaterialEditor() = default;

MaterialEditor::~MaterialEditor() {
  // The children go first, while the page sets and the event host still
  // exist; events they send on the way find no tree and do nothing.
  materialTree = nullptr;
  previewWindow = nullptr;
  foldBar = nullptr;
  DestroyChildren();
  updateStack.clear();
  pageSets.clear();
  MaterialRenderer::ReleasePreviewSphere();
}

bool MaterialEditor::Create(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                            const wxSize &size, long style, const wxString &name) {
  created = false;
  if (!wxFrame::Create(parent, id, title, pos, size, style, name)) return false;
  const wxIcon icon = loadDataIcon("logo32_32.png");
  if (icon.IsOk()) SetIcon(icon);
  SetExtraStyle(GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);
  MaterialRenderer::BuildPreviewSphere(0.5f, 64);
  CreateControls();
  // The remembered size, else the size that shows every control, within
  // the screen's work area.
  wxPlaceOnWorkArea(this, size);
  // The preview shows the selected material as the editor opens.
  Bind(wxEVT_SHOW, [this](wxShowEvent &event) {
    event.Skip();
    if (event.IsShown()) RefreshPreview();
  });
  // A window manager gives the window its size later than asked for: the
  // pages fit the bar once it has its size.
  if (foldBar)
    foldBar->Bind(wxEVT_SIZE, [this](wxSizeEvent &event) {
      event.Skip();
      CallAfter([this] {
        if (IsShown()) FitPagesToBar();
      });
    });
  created = true;
  return true;
}

void MaterialEditor::SetDataFolder(const wxString &path) { dataFolderValue() = path; }
wxString MaterialEditor::GetDataFolder() { return dataFolderValue(); }
void MaterialEditor::SetMaterialsFolder(const wxString &path) { LumoME::SetMaterialsFolder(path); }
wxSize MaterialEditor::GetLastSize() { return lastSizeValue(); }

// ---- Layout

void MaterialEditor::CreateControls() {
  auto *sizer = new wxFlexGridSizer(1);
  sizer->AddGrowableCol(0);
  sizer->AddGrowableRow(0);
  auto *outer =
      new wxSplitterWindow(this, ID_OUTER_SPLITTER, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN, "splitter");
  outer->SetSashInvisible(true);
  sizer->Add(outer, 1, wxEXPAND);
  auto *inner = new wxSplitterWindow(outer, ID_INNER_SPLITTER, wxDefaultPosition, wxDefaultSize, 0, "splitter");
  inner->SetSashInvisible(true);

  CreateFoldBar(outer);
  CreatePreviewPanel(inner, wxSize(128, 128));
  CreateWorkspace(inner);

  if (previewPanel && workspacePanel) inner->SplitHorizontally(previewPanel, workspacePanel, previewPanel->GetSize().y);
  if (foldBar) {
    outer->SplitVertically(inner, foldBar, -foldBar->GetEffectiveMinSize().x);
    outer->SetSashGravity(1.0);
  }
  if (workspacePanel) outer->SetMinimumPaneSize(static_cast<int>(1.5 * workspacePanel->GetEffectiveMinSize().x));

  SetSizer(sizer);
  SetSize(GetSize());
  Layout();
}

void MaterialEditor::CreateFoldBar(wxWindow *parent) {
  foldBar = new wxSizedFoldPanelBar(parent, ID_FOLD_BAR, wxDefaultPosition, wxDefaultSize,
                                    wxTAB_TRAVERSAL | wxNO_BORDER | wxCLIP_CHILDREN);
  for (auto &entry : pageSets)
    if (entry.second) entry.second->Create(foldBar);
  foldBar->RecalcLayout();
}

void MaterialEditor::CreatePreviewPanel(wxWindow *parent, const wxSize &size) {
  previewPanel = new wxPanel(parent, ID_PREVIEW_PANEL, wxDefaultPosition, wxDefaultSize,
                             wxTAB_TRAVERSAL | wxNO_BORDER | wxCLIP_CHILDREN, "panel");
  auto *group = new wxStaticBoxSizer(wxVERTICAL, previewPanel, "Material Preview");
  auto *box = new wxBoxSizer(wxVERTICAL);
  previewWindow = new MaterialRenderPreviewWindow(previewPanel, size, ID_PREVIEW_WINDOW);
  auto *button = new wxButton(previewPanel, ID_UPDATE_PREVIEW, "Update Preview", wxDefaultPosition, wxDefaultSize,
                              wxBU_EXACTFIT, wxDefaultValidator, "button");
  button->SetToolTip("Update the preview image to reflect changes made to the material");
  box->Add(previewWindow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  box->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  group->Add(box, 1, wxEXPAND);
  previewPanel->SetSizerAndFit(group);
}

void MaterialEditor::CreateWorkspace(wxWindow *parent) {
  workspacePanel = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxTAB_TRAVERSAL | wxNO_BORDER | wxCLIP_CHILDREN, "panel");
  auto *box = new wxStaticBox(workspacePanel, ID_WORKSPACE_GROUP, "Material Workspace", wxDefaultPosition,
                              wxDefaultSize, 0, "groupBox");
  auto *group = new wxStaticBoxSizer(box, wxVERTICAL);
  const int mask = ComputeCapabilityMask();
  auto *tree =
      new SceneMaterialTree(workspacePanel, GetDataFolder(), mask, ID_MATERIAL_TREE, wxDefaultPosition, wxDefaultSize,
                            wxTAB_TRAVERSAL | wxNO_BORDER | wxCLIP_CHILDREN, "SceneMaterialTree");
  tree->SetMinSize(wxSize(20 * parent->GetCharWidth(), 10 * parent->GetCharHeight()));
  group->Add(tree, 1, wxEXPAND);
  workspacePanel->SetSizer(group);
  workspacePanel->Layout();
  materialTree = tree;
}

int MaterialEditor::ComputeCapabilityMask() {
  int mask = 0;
  if (SelectObjectsByMaterial(wxString(), true) != -1) mask |= SceneMaterialTree::kSelectObjectsByMaterial;
  if (ApplyMaterialToObjects(wxString()) != -1) mask |= SceneMaterialTree::kApplyMaterialToObjects;
  if (ApplyMaterialToLayers(wxString()) != -1) mask |= SceneMaterialTree::kApplyMaterialToLayers;
  MaterialPtr link;
  if (GetNativeMaterialLink(link) != -1 && ValidateEditedMaterial(MaterialPtr()) != -1)
    mask |= SceneMaterialTree::kAddLinkedMaterial;
  const std::pair<int, int> kindBits[] = {{5, SceneMaterialTree::kAddTwoSidedMaterial},
                                          {7, SceneMaterialTree::kAddQelTwoSidedMaterial},
                                          {12, SceneMaterialTree::kAddAngleBlendMaterial},
                                          {14, SceneMaterialTree::kAddToonMaterial}};
  for (const auto &kb : kindBits)
    if (pageSets.count(kb.first)) mask |= kb.second;
  return mask;
}

// ---- Showing and committing

MaterialEditor::PageSetPtr MaterialEditor::pageSetOf(int kind) const {
  auto found = pageSets.find(kind);
  return found == pageSets.end() ? PageSetPtr() : found->second;
}

bool MaterialEditor::ShowMaterial(const MaterialPtr &material) {
  auto freeze = freezeOf(foldBar);
  const int previous = currentKind;
  currentKind = -1;
  if (!materialTree) return false;
  const int kind = material ? material->getKind() : -1;
  if (kind != previous) {
    if (PageSetPtr old = pageSetOf(previous)) {
      old->DisconnectEvents(&eventHost, ID_MATERIAL_TREE);
      old->ShowPages(false);
    }
    if (PageSetPtr shown = pageSetOf(kind)) {
      shown->ConnectEvents(&eventHost, ID_MATERIAL_TREE);
      shown->ShowPages(true);
    }
  }
  PageSetPtr pages = pageSetOf(kind);
  if (!pages) return true;
  if (!pages->LoadMaterial(material, materialTree)) return false;
  currentKind = kind;
  // The material's pages fit the window: it grows, once they are laid out,
  // where the screen has the room.
  if (IsShown())
    CallAfter([this] {
      if (foldBar && IsShown()) FitFoldBar();
    });
  return true;
}

void MaterialEditor::FitFoldBar() {
  wxGrowToFit(this, foldBar);
  FitPagesToBar();
}

void MaterialEditor::FitPagesToBar() {
  if (!foldBar || foldBar->GetVirtualSize().x <= foldBar->GetClientSize().x) return;
  // Only a window with no more room to grow into gives way inside.
  if (GetSize().x < wxWorkAreaOf(this).width) return;
  // The material tree's side first, down to its least width.
  auto *outer = dynamic_cast<wxSplitterWindow *>(FindWindow(ID_OUTER_SPLITTER));
  if (outer && outer->IsSplit()) {
    const int missing = foldBar->GetVirtualSize().x - foldBar->GetClientSize().x;
    const int sash = std::max(outer->GetMinimumPaneSize(), outer->GetSashPosition() - missing);
    if (sash < outer->GetSashPosition()) {
      outer->SetSashPosition(sash);
      outer->UpdateSize();
    }
  }
  // Still too narrow (a large font): the widest pages put their longest
  // labels on two lines rather than scroll sideways.
  const int room = foldBar->GetClientSize().x;
  if (foldBar->GetVirtualSize().x <= room) return;
  for (int i = 0; i < foldBar->GetFoldPanelCount(); ++i) {
    wxSizedFoldPanel *panel = foldBar->GetFoldPanel(static_cast<size_t>(i));
    if (!panel || panel->GetMinSize().x <= room) continue;
    const int excess = panel->GetMinSize().x - room;
    bool wrapped = false;
    for (size_t w = 0; wxWindow *page = panel->GetWindow(w); ++w)
      wrapped = wxWrapLabelsToWidth(page, page->GetEffectiveMinSize().x - excess) || wrapped;
    if (wrapped) panel->FitContentWidth();
  }
  foldBar->RecalcLayout();
  Layout();
}

bool MaterialEditor::GetEditedMaterial(MaterialPtr &out) {
  auto freeze = freezeOf(foldBar);
  if (!materialTree || materialTree->GetCurrentMaterialName().empty()) return false;
  PageSetPtr pages = pageSetOf(currentKind);
  return pages && pages->StoreMaterial(out, materialTree);
}

bool MaterialEditor::CommitEdits(bool activating) {
  auto freeze = freezeOf(foldBar);
  if (!materialTree) return false;
  const wxString name = materialTree->GetCurrentMaterialName();
  // A material whose kind shows no pages has no edits to commit.
  if (name.empty() || !pageSetOf(currentKind)) return true;
  const MaterialPtr stored = SceneMaterials::instance()->find(name.ToStdWstring());
  MaterialPtr edited;
  if (!GetEditedMaterial(edited)) return false;
  if (activating && ValidateEditedMaterial(edited) == 0) return false;
  if (stored && edited && !edited->isEqual(stored)) return SetSceneMaterial(edited, stored);
  return true;
}

void MaterialEditor::CommitIfCurrent(const wxString &name) {
  if (!materialTree || !name.IsSameAs(materialTree->GetCurrentMaterialName(), false)) return;
  MaterialPtr edited;
  if (GetEditedMaterial(edited)) SetSceneMaterial(edited, SceneMaterials::instance()->find(name.ToStdWstring()));
}

void MaterialEditor::BeginUpdate() { updateStack.push_back(1); }

int MaterialEditor::EndUpdate(bool commit) {
  if (commit && materialTree) CommitIfCurrent(materialTree->GetCurrentMaterialName());
  if (!updateStack.empty()) updateStack.pop_back();
  return static_cast<int>(updateStack.size());
}

void MaterialEditor::ReloadMaterials() {
  if (!materialTree) return;
  materialTree->LoadSceneMaterials();
  ShowMaterial(MaterialPtr());
}

wxString MaterialEditor::GetCurrentMaterialName() {
  return materialTree ? materialTree->GetCurrentMaterialName() : wxString();
}

bool MaterialEditor::SelectMaterial(const wxString &name) {
  auto freeze = freezeOf(foldBar);
  if (!materialTree) return false;
  if (name.empty()) return ShowMaterial(MaterialPtr());
  if (!SceneMaterials::instance()->find(name.ToStdWstring())) return false;
  return materialTree->SelectMaterial(name);
}

void MaterialEditor::CreateDefaultMaterial(MaterialPtr &out, const wxString &name, int kind) {
  out.reset();
  if (!materialTree) return;
  MaterialPtr material;
  switch (kind) {
    case 1:
    case 3:
    case 6: {
      auto layered = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
      auto diffuse = std::make_shared<TavLumoCore::Diffuse_BRDF>();
      diffuse->name = L"Diffuse";
      layered->layers.push_back(diffuse);
      material = layered;
      break;
    }
    case 5:
      material = std::make_shared<TavLumoCore::Material2Sided>();
      break;
    case 7:
      material = std::make_shared<TavLumoCore::MaterialQel2Sided>();
      break;
    default:
      return;
  }
  material->name = materialTree->MakeUniqueMaterialName(name).ToStdWstring();
  out = material;
}

bool MaterialEditor::SetIgnoreSelectionEvents(bool ignore) {
  const bool previous = ignoreSelectionEvents;
  ignoreSelectionEvents = ignore;
  return previous;
}

// ---- The scene material table

bool MaterialEditor::SetSceneMaterial(const MaterialPtr &material, const MaterialPtr &replaced) {
  if (!material || !replaced) return false;
  return SceneMaterials::instance()->rename(replaced->name, material);
}

bool MaterialEditor::RenameSceneMaterial(const wxString &newName, const wxString &oldName) {
  auto table = SceneMaterials::instance();
  MaterialPtr clone = table->cloneByName(oldName.ToStdWstring());
  if (!clone) return false;
  clone->name = newName.ToStdWstring();
  return table->rename(oldName.ToStdWstring(), clone);
}

bool MaterialEditor::RemoveSceneMaterial(const wxString &name) {
  return SceneMaterials::instance()->remove(name.ToStdWstring());
}

void MaterialEditor::RemoveAllMaterials(bool ask) {
  std::vector<std::wstring> names;
  SceneMaterials::instance()->getNames(names);
  for (const std::wstring &name : names) RemoveMaterial(name, ask);
}

bool MaterialEditor::RegisterPageSet(int kind, const PageSetPtr &connector) {
  pageSets.erase(kind);
  return pageSets.emplace(kind, connector).second;
}

void MaterialEditor::ExpandFoldPanel(int index, bool expand) {
  if (!foldBar || index < 0) return;
  wxScopedFreeze freeze(foldBar);
  foldBar->ExpandFoldPanel(static_cast<size_t>(index), expand);
}

// ---- Host hooks

int MaterialEditor::SelectObjectsByMaterial(const wxString &, bool) { return -1; }
int MaterialEditor::ApplyMaterialToObjects(const wxString &) { return -1; }
int MaterialEditor::ApplyMaterialToLayers(const wxString &) { return -1; }
int MaterialEditor::ApplyFrontMaterialToObjects(const wxString &) { return -1; }
int MaterialEditor::ApplyBackMaterialToObjects(const wxString &) { return -1; }
int MaterialEditor::SelectObjectsByFrontMaterial(const wxString &, bool) { return -1; }
int MaterialEditor::SelectObjectsByBackMaterial(const wxString &, bool) { return -1; }
void MaterialEditor::OnMaterialSelected(const wxString &, const wxString &) {}
int MaterialEditor::ValidateEditedMaterial(const MaterialPtr &) { return -1; }
int MaterialEditor::GetNativeMaterialLink(MaterialPtr &) { return -1; }
void MaterialEditor::OnLinkedMaterialCreated(const MaterialPtr &) {}
int MaterialEditor::CanRenameMaterial(const wxString &, const wxString &, wxString &) { return -1; }

// ---- Frame events

void MaterialEditor::stopPreview() {
  if (previewWindow) previewWindow->stopRender();
}

void MaterialEditor::OnClose(wxCloseEvent &) {
  // Closing only hides: the tree, the pages and the table keep their state.
  stopPreview();
  Hide();
}

void MaterialEditor::OnSize(wxSizeEvent &event) {
  lastSizeValue() = event.GetSize();
  event.Skip();
}

void MaterialEditor::OnIconize(wxIconizeEvent &) {}

void MaterialEditor::OnMaximize(wxMaximizeEvent &) {}

void MaterialEditor::OnKillFocus(wxFocusEvent &event) {
  CommitEdits(false);
  event.Skip();
}

void MaterialEditor::OnActivate(wxActivateEvent &event) {
  CommitEdits(event.GetActive());
  event.Skip();
}

void MaterialEditor::OnUpdatePreview(wxCommandEvent &) {
  if (!previewWindow) return;
  stopPreview();
  RenderPreview(previewWindow);
}

// ---- The tree's command events

bool MaterialEditor::DispatchToPageSet(wxCommandEvent &event) {
  PageSetPtr pages = pageSetOf(currentKind);
  if (!pages) return false;
  const wxEventConnector *connector = pages.get();
  auto range = eventHost.GetRegistry().equal_range(event.GetEventType());
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.connector != connector) continue;
    const wxObjectEventFunction handler = it->second.handler;
    event.Skip(false);
    (static_cast<wxEvtHandler *>(pages.get())->*handler)(event);
    const bool taken = !event.GetSkipped();
    event.Skip(false);
    return taken;
  }
  return false;
}

void MaterialEditor::newMaterialOfKind(wxCommandEvent &event, int kind) {
  if (DispatchToPageSet(event)) return;
  wxString name;
  NewMaterial(name, "DefaultMaterial", kind);
}

void MaterialEditor::OnNewLayeredMaterial(wxCommandEvent &event) { newMaterialOfKind(event, 1); }
void MaterialEditor::OnNewTwoSidedMaterial(wxCommandEvent &event) { newMaterialOfKind(event, 5); }
void MaterialEditor::OnNewQelTwoSidedMaterial(wxCommandEvent &event) { newMaterialOfKind(event, 7); }
void MaterialEditor::OnNewAngleBlendMaterial(wxCommandEvent &event) { newMaterialOfKind(event, 12); }
void MaterialEditor::OnNewToonMaterial(wxCommandEvent &event) { newMaterialOfKind(event, 14); }

void MaterialEditor::OnNewLinkedMaterial(wxCommandEvent &event) {
  if (DispatchToPageSet(event)) return;
  wxString name;
  NewLinkedMaterial(name);
}

void MaterialEditor::OnImportNewMaterial(wxCommandEvent &event) {
  if (DispatchToPageSet(event)) return;
  ImportOrvmatAsNew(event.GetString(), false);
}

void MaterialEditor::OnImportIntoMaterial(wxCommandEvent &event) {
  if (DispatchToPageSet(event)) return;
  if (materialTree) ImportOrvmatInto(event.GetString(), materialTree->GetCurrentMaterialName(), false);
}

void MaterialEditor::OnExportMaterial(wxCommandEvent &event) {
  if (DispatchToPageSet(event)) return;
  // Pending edits that cannot be built must not be lost silently in a file.
  if (CommitEdits(false) && materialTree) ExportOrvmat(materialTree->GetCurrentMaterialName(), event.GetString(), true);
}

void MaterialEditor::OnPurgeUnusedMaterials(wxCommandEvent &event) {
  if (DispatchToPageSet(event)) return;
  PurgeUnusedMaterials();
}

void MaterialEditor::OnRemoveMaterial(wxCommandEvent &event) {
  if (DispatchToPageSet(event)) return;
  RemoveMaterial(event.GetString(), true);
}

void MaterialEditor::OnDuplicateMaterial(wxCommandEvent &event) {
  if (DispatchToPageSet(event)) return;
  wxString newName;
  DuplicateMaterial(event.GetString(), newName, wxString());
}

void MaterialEditor::OnRenameMaterial(wxCommandEvent &event) {
  if (DispatchToPageSet(event)) return;
  wxString oldName, newName, errorText;
  splitNamePair(event.GetString(), oldName, newName);
  if (RenameMaterial(oldName, newName, false, errorText)) {
    event.SetInt(1);
  } else {
    event.SetInt(0);
    event.SetString(errorText);
  }
}

void MaterialEditor::OnMaterialSelectionChanging(wxCommandEvent &event) {
  if (ignoreSelectionEvents) return;
  auto freeze = freezeOf(foldBar);
  // The old material's pages are still shown: keep what was edited in them.
  CommitEdits(false);
  wxString oldName, newName;
  splitNamePair(event.GetString(), oldName, newName);
  if (!oldName.IsSameAs(newName, false)) stopPreview();
}

void MaterialEditor::OnMaterialSelectedEvent(wxCommandEvent &event) {
  if (ignoreSelectionEvents) return;
  auto freeze = freezeOf(foldBar);
  wxString oldName, newName;
  splitNamePair(event.GetString(), oldName, newName);
  if (DispatchToPageSet(event)) {
    OnMaterialSelected(oldName, newName);
    return;
  }
  if (ShowMaterial(SceneMaterials::instance()->find(newName.ToStdWstring()))) {
    OnMaterialSelected(oldName, newName);
    RefreshPreview();
  }
}

void MaterialEditor::RefreshPreview() {
  // After the selection's events: the pages hold the material by then.
  if (!created || !previewWindow || !IsShown()) return;
  CallAfter([this] {
    if (!previewWindow || !IsShown()) return;
    stopPreview();
    RenderPreview(previewWindow);
  });
}

void MaterialEditor::OnSelectObjectsByMaterial(wxCommandEvent &event) {
  if (DispatchToPageSet(event)) return;
  SelectObjectsByMaterial(event.GetString(), true);
}

void MaterialEditor::OnSelectObjectsByFrontMaterial(wxCommandEvent &event) {
  if (DispatchToPageSet(event)) return;
  SelectObjectsByFrontMaterial(event.GetString(), true);
}

void MaterialEditor::OnSelectObjectsByBackMaterial(wxCommandEvent &event) {
  if (DispatchToPageSet(event)) return;
  SelectObjectsByBackMaterial(event.GetString(), true);
}

void MaterialEditor::commitAndApply(const wxString &name, int (MaterialEditor::*apply)(const wxString &)) {
  const MaterialPtr stored = SceneMaterials::instance()->find(name.ToStdWstring());
  MaterialPtr edited;
  GetEditedMaterial(edited);
  if (!edited) return;
  if (stored) SetSceneMaterial(edited, stored);
  (this->*apply)(name);
}

void MaterialEditor::OnApplyMaterialToObjects(wxCommandEvent &event) {
  if (DispatchToPageSet(event)) return;
  commitAndApply(event.GetString(), &MaterialEditor::ApplyMaterialToObjects);
}

void MaterialEditor::OnApplyMaterialToLayers(wxCommandEvent &event) {
  if (DispatchToPageSet(event)) return;
  commitAndApply(event.GetString(), &MaterialEditor::ApplyMaterialToLayers);
}

void MaterialEditor::OnApplyFrontMaterialToObjects(wxCommandEvent &event) {
  if (DispatchToPageSet(event)) return;
  commitAndApply(event.GetString(), &MaterialEditor::ApplyFrontMaterialToObjects);
}

void MaterialEditor::OnApplyBackMaterialToObjects(wxCommandEvent &event) {
  if (DispatchToPageSet(event)) return;
  commitAndApply(event.GetString(), &MaterialEditor::ApplyBackMaterialToObjects);
}

void MaterialEditor::OnLayerEvent(wxCommandEvent &event) { DispatchToPageSet(event); }

void MaterialEditor::OnRenameLayer(wxCommandEvent &event) {
  event.SetInt(1);  // a page set refuses by setting 0
  DispatchToPageSet(event);
}

void MaterialEditor::OnLayerMoved(wxCommandEvent &event) {
  DispatchToPageSet(event);
  CommitIfCurrent(GetCurrentMaterialName());
}

}  // namespace LumoME
