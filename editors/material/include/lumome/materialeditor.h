// The material editor window: the scene material tree and the preview on the
// left, the fold bar with the page set of the current material's kind on the
// right. The frame is host-neutral: a host subclass registers the page sets
// (before Create), renders the preview and ties the scene material table to
// its document through the hooks below (a hook answering -1 is "not
// supported"). Edited pages reach the scene material table only when the
// frame commits: on focus loss, (de)activation, a selection change, before
// commands on the selected material and at the end of an update bracket.
#pragma once
#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/icon.h>

#include <deque>
#include <map>
#include <memory>

#include "core/material.h"
#include "coregui/eventconnector.h"
#include "lumome/basematerialproppage.h"

class GenericRenderWindow;
class wxPanel;
class wxSizedFoldPanelBar;

namespace LumoME {

class SceneMaterialTree;
class SceneObjectEnumerator;

// The subsystem's shared image loader: <data folder, or "." when it is
// empty>/<file name>, decoded once per path and kept for the process; the
// empty bitmap when the file is missing or cannot be decoded.
wxBitmap loadDataBitmap(const wxString &fileName);
// An icon of that bitmap; the empty icon when the bitmap is empty.
wxIcon loadDataIcon(const wxString &fileName);

class MaterialEditor : public wxFrame {
 public:
  using MaterialPtr = std::shared_ptr<TavLumoCore::BaseMaterial>;
  using PageSetPtr = std::shared_ptr<BaseMaterialPropPage>;
  using PageSetMap = std::map<int, PageSetPtr>;

  // Window ids inside the frame.
  enum {
    ID_OUTER_SPLITTER = 18745,
    ID_INNER_SPLITTER = 18746,
    ID_PREVIEW_PANEL = 18747,
    ID_PREVIEW_WINDOW = 18748,
    ID_UPDATE_PREVIEW = 18749,
    ID_WORKSPACE_GROUP = 18750,
    ID_MATERIAL_TREE = 18751,  // also the id the page sets register under
    ID_FOLD_BAR = 18752,
  };

  // No window; Create makes it.
  MaterialEditor();
  ~MaterialEditor() override;

  // Creates the frame and its children; answers the created flag. Page sets
  // registered before are asked to build their panels.
  bool Create(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos = wxDefaultPosition,
              const wxSize &size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE,
              const wxString &name = wxFrameNameStr);

  static void SetDataFolder(const wxString &path);
  static wxString GetDataFolder();
  // The tree's import dialogs and its export dialog start there.
  static void SetMaterialsFolder(const wxString &path);
  // The size of the last size event of any editor frame (-1, -1 before).
  static wxSize GetLastSize();
  // The host's scene object enumerator (replaces the one before; null
  // removes it).
  static void SetSceneObjectEnumerator(std::shared_ptr<SceneObjectEnumerator> enumerator);
  static std::shared_ptr<SceneObjectEnumerator> GetSceneObjectEnumerator();

  // ---- Operations in slot order
  virtual bool GetEditedMaterial(MaterialPtr &out);
  virtual bool ShowMaterial(const MaterialPtr &material);
  virtual void ReloadMaterials();
  virtual wxString GetCurrentMaterialName();
  virtual bool SelectMaterial(const wxString &name);
  virtual bool NewMaterial(wxString &name, const wxString &baseName, int kind);
  // An empty path asks for one.
  virtual bool ExportOrvmatDialog(const wxString &name, const wxString &path, bool showErrors);
  virtual bool ImportOrvmatAsNew(const wxString &path, bool quiet);
  virtual bool ImportOrvmatInto(const wxString &path, const wxString &targetName, bool quiet);
  virtual int ImportOrvmatFolder(const wxString &folder, bool quiet, bool recurse, int depthLimit);
  // A default material of kind 1, 3, 6 (layered, one "Diffuse" layer), 5 or
  // 7 under a unique name, not entered into the table; empty otherwise.
  virtual void CreateDefaultMaterial(MaterialPtr &out, const wxString &name, int kind);
  virtual bool DuplicateMaterial(const wxString &name, wxString &newName, const wxString &baseName);
  virtual bool RenameMaterial(const wxString &oldName, const wxString &newName, bool showMessages,
                              wxString &errorText);
  virtual void UnlinkForExport(MaterialPtr &out, const MaterialPtr &material);
  virtual void MakeLinkedMaterial(MaterialPtr &out, const MaterialPtr &material, bool allowRelink);
  virtual void FindNativeDiffuseLayer(std::shared_ptr<TavLumoCore::Base_BRDF> &layer, const MaterialPtr &link);
  // Answers the previous value.
  virtual bool SetIgnoreSelectionEvents(bool ignore);
  virtual bool CommitEdits(bool activating);
  virtual bool RenderPreview(GenericRenderWindow *window) = 0;
  virtual void BeginUpdate();
  // Commits the current material when asked, closes one bracket and answers
  // the brackets still open.
  virtual int EndUpdate(bool commit);
  // The material takes the replaced entry's place under its own name.
  virtual bool SetSceneMaterial(const MaterialPtr &material, const MaterialPtr &replaced);
  virtual bool RenameSceneMaterial(const wxString &newName, const wxString &oldName);
  virtual bool RemoveSceneMaterial(const wxString &name);
  // Host hooks: -1 is "not supported".
  virtual int SelectObjectsByMaterial(const wxString &name, bool select);
  virtual int ApplyMaterialToObjects(const wxString &name);
  virtual int ApplyMaterialToLayers(const wxString &name);
  virtual int ApplyFrontMaterialToObjects(const wxString &name);
  virtual int ApplyBackMaterialToObjects(const wxString &name);
  virtual int SelectObjectsByFrontMaterial(const wxString &name, bool select);
  virtual int SelectObjectsByBackMaterial(const wxString &name, bool select);
  virtual void OnMaterialSelected(const wxString &oldName, const wxString &newName);
  // 0 refuses the material.
  virtual int ValidateEditedMaterial(const MaterialPtr &material);
  virtual int GetNativeMaterialLink(MaterialPtr &link);
  virtual void OnLinkedMaterialCreated(const MaterialPtr &material);
  // 0 refuses with the error text.
  virtual int CanRenameMaterial(const wxString &oldName, const wxString &newName, wxString &errorText);
  virtual void PurgeUnusedMaterials();
  virtual bool RemoveMaterial(const wxString &name, bool ask);
  virtual void RemoveAllMaterials(bool ask);
  virtual void ExpandFoldPanel(int index, bool expand);
  virtual bool NewLinkedMaterial(wxString &name);
  // Replaces the kind's entry.
  virtual bool RegisterPageSet(int kind, const PageSetPtr &connector);
  virtual bool ExportOrvmat(const wxString &name, const wxString &path, bool showErrors);
  virtual void ImportOrvmat(MaterialPtr &out, const wxString &path, const wxString &targetName, bool quiet);
  // Stores the edited material when `name` is the current one (case
  // ignored), changed or not.
  virtual void CommitIfCurrent(const wxString &name);
  virtual void CreateFoldBar(wxWindow *parent);
  virtual void CreateWorkspace(wxWindow *parent);
  virtual void CreatePreviewPanel(wxWindow *parent, const wxSize &size);
  virtual bool SavePreview(const wxString &folder);
  virtual void CreateControls();

  // Offers a tree event to the handler that the current kind's page set
  // registered for its type; true when that handler took it (did not skip).
  bool DispatchToPageSet(wxCommandEvent &event);

  // The capability mask as handed to the tree.
  int ComputeCapabilityMask();

  int GetCurrentKind() const { return currentKind; }
  bool IsCreated() const { return created; }
  bool GetIgnoreSelectionEvents() const { return ignoreSelectionEvents; }
  const PageSetMap &GetPageSets() const { return pageSets; }
  wxEventHost &GetEventHost() { return eventHost; }
  SceneMaterialTree *GetMaterialTree() const { return materialTree; }
  wxSizedFoldPanelBar *GetFoldBar() const { return foldBar; }
  GenericRenderWindow *GetPreviewWindow() const { return previewWindow; }
  int GetUpdateDepth() const { return static_cast<int>(updateStack.size()); }

 protected:
  // Frame events.
  void OnClose(wxCloseEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnIconize(wxIconizeEvent &event);
  void OnMaximize(wxMaximizeEvent &event);
  void OnKillFocus(wxFocusEvent &event);
  void OnActivate(wxActivateEvent &event);
  void OnUpdatePreview(wxCommandEvent &event);
  // The preview panel's right click: the preview options popup menu, and
  // its two items (materialpreviewwindow.cpp).
  void OnPreviewContextMenu(wxCommandEvent &event);
  void OnPreviewOption(wxCommandEvent &event);

  // The tree's command events.
  void OnNewLayeredMaterial(wxCommandEvent &event);
  void OnNewTwoSidedMaterial(wxCommandEvent &event);
  void OnNewQelTwoSidedMaterial(wxCommandEvent &event);
  void OnNewAngleBlendMaterial(wxCommandEvent &event);
  void OnNewToonMaterial(wxCommandEvent &event);
  void OnNewLinkedMaterial(wxCommandEvent &event);
  void OnFilePack(wxCommandEvent &event);
  void OnImportNewMaterial(wxCommandEvent &event);
  void OnImportIntoMaterial(wxCommandEvent &event);
  void OnExportMaterial(wxCommandEvent &event);
  void OnPurgeUnusedMaterials(wxCommandEvent &event);
  void OnRemoveMaterial(wxCommandEvent &event);
  void OnDuplicateMaterial(wxCommandEvent &event);
  void OnRenameMaterial(wxCommandEvent &event);
  void OnMaterialSelectionChanging(wxCommandEvent &event);
  void OnMaterialSelectedEvent(wxCommandEvent &event);
  void OnSelectObjectsByMaterial(wxCommandEvent &event);
  void OnSelectObjectsByFrontMaterial(wxCommandEvent &event);
  void OnSelectObjectsByBackMaterial(wxCommandEvent &event);
  void OnApplyMaterialToObjects(wxCommandEvent &event);
  void OnApplyMaterialToLayers(wxCommandEvent &event);
  void OnApplyFrontMaterialToObjects(wxCommandEvent &event);
  void OnApplyBackMaterialToObjects(wxCommandEvent &event);
  void OnLayerEvent(wxCommandEvent &event);
  void OnRenameLayer(wxCommandEvent &event);
  void OnLayerMoved(wxCommandEvent &event);

 private:
  // The four apply events: store the edited material in place of the named
  // one, then apply it.
  void commitAndApply(const wxString &name, int (MaterialEditor::*apply)(const wxString &));
  void newMaterialOfKind(wxCommandEvent &event, int kind);
  PageSetPtr pageSetOf(int kind) const;
  void stopPreview();
  // Renders the preview of the edited material once the events being
  // handled are done, while the editor is shown (a selection, the opening).
  void RefreshPreview();
  // Grows the window to show the material's pages whole where the screen has
  // the room, then FitPagesToBar.
  void FitFoldBar();
  // In a window as wide as the screen's work area whose pages are wider than
  // the fold bar: narrows the tree's side towards its least width, then puts
  // the widest pages' longest labels on two lines.
  void FitPagesToBar();

  wxSizedFoldPanelBar *foldBar = nullptr;
  SceneMaterialTree *materialTree = nullptr;
  wxPanel *workspacePanel = nullptr;
  GenericRenderWindow *previewWindow = nullptr;
  wxPanel *previewPanel = nullptr;
  int currentKind = -1;
  bool created = false;
  PageSetMap pageSets;
  wxEventHost eventHost;
  bool ignoreSelectionEvents = false;
  std::deque<int> updateStack;

  wxDECLARE_ABSTRACT_CLASS(MaterialEditor);
  wxDECLARE_EVENT_TABLE();
};

}  // namespace LumoME
