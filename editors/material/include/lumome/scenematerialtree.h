// The scene material tree: the left-hand panel of the material editor. It
// lists the scene material table (TavLumoCore::SceneMaterials) under one root
// item, shows the BRDF layers of layered materials in four layer groups below
// each material, keeps the name of the material being edited (the current
// material) and turns every user action on the list into one of the editor's
// command events (lumome/editorevents.h). Apart from CreateNewMaterial it
// never changes the table: the frame and the page sets handle the events and
// call back into the operations below to bring the list in step.
#pragma once
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/treectrl.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/material.h"
#include "core/textutils.h"

namespace LumoME {

// A tree control that orders item labels in natural order
// (TavLumoCore::natCaseCompare): digit runs by value, case and white space
// ignored.
class StrNatSortTreeCtrl : public wxTreeCtrl {
 public:
  StrNatSortTreeCtrl() = default;
  StrNatSortTreeCtrl(wxWindow *parent, wxWindowID id = wxID_ANY, const wxPoint &pos = wxDefaultPosition,
                     const wxSize &size = wxDefaultSize, long style = wxTR_DEFAULT_STYLE,
                     const wxValidator &validator = wxDefaultValidator, const wxString &name = wxTreeCtrlNameStr);

  int OnCompareItems(const wxTreeItemId &item1, const wxTreeItemId &item2) override;

 private:
  wxDECLARE_DYNAMIC_CLASS(StrNatSortTreeCtrl);
};

class SceneMaterialTree : public wxPanel {
 public:
  // One per listed material.
  struct SceneMaterialTreeNode {
    wxString name;  // material name, also the item's label
    wxTreeItemId item;
    wxTreeItemId emissiveGroup;  // the four group items; empty when the kind has none
    wxTreeItemId reflectionGroup;
    wxTreeItemId diffuseGroup;
    wxTreeItemId refractionGroup;
    int kind = -1;  // material kind id

    // The group item of a layer kind (0..3); empty for any other value.
    wxTreeItemId groupOf(int layerKind) const;
  };
  using NodePtr = std::shared_ptr<SceneMaterialTreeNode>;

  enum { kTreeCtrlId = 8955 };

  // Layer kinds: the four groups.
  enum LayerKind { kEmissiveLayer = 0, kReflectionLayer = 1, kDiffuseLayer = 2, kRefractionLayer = 3 };

  // Fixed indices of the image list.
  enum Image {
    kImageRoot = 0,
    kImageMaterial = 1,
    kImageEmissiveGroup = 2,
    kImageReflectionGroup = 3,
    kImageDiffuseGroup = 4,
    kImageRefractionGroup = 5,
    kImageEmissiveLayer = 6,
    kImageReflectionLayer = 7,
    kImageDiffuseLayer = 8,
    kImageRefractionLayer = 9,
    kImageReadOnlyLayer = 10,
  };

  // Bits of the capability mask: which context-menu entries exist.
  enum Capability {
    kSelectObjectsByMaterial = 0x01,  // also "Purge unused materials"
    kApplyMaterialToObjects = 0x02,
    kApplyMaterialToLayers = 0x04,
    kApplyFrontMaterialToObjects = 0x08,
    kApplyBackMaterialToObjects = 0x10,
    kSelectObjectsByFrontMaterial = 0x20,
    kSelectObjectsByBackMaterial = 0x40,
    kAddLinkedMaterial = 0x80,
    kAddTwoSidedMaterial = 0x100,
    kAddQelTwoSidedMaterial = 0x200,
    kAddAngleBlendMaterial = 0x400,
    kAddToonMaterial = 0x800,
  };

  // Context-menu command ids.
  enum MenuId {
    ID_REMOVE_MATERIAL = 15201,
    ID_RENAME_MATERIAL = 15202,
    ID_DUPLICATE_MATERIAL = 15203,
    ID_IMPORT_INTO_MATERIAL = 15204,
    ID_EXPORT_MATERIAL = 15205,
    ID_SELECT_OBJECTS_BY_MATERIAL = 15206,
    ID_APPLY_MATERIAL_TO_OBJECTS = 15207,
    ID_APPLY_MATERIAL_TO_LAYERS = 15208,
    ID_APPLY_FRONT_MATERIAL_TO_OBJECTS = 15209,
    ID_APPLY_BACK_MATERIAL_TO_OBJECTS = 15210,
    ID_SELECT_OBJECTS_BY_FRONT_MATERIAL = 15211,
    ID_SELECT_OBJECTS_BY_BACK_MATERIAL = 15212,
    ID_PACK_MATERIAL = 15213,
    ID_ADD_LAYER = 15214,
    ID_RENAME_LAYER = 15215,
    ID_REMOVE_LAYER = 15216,
    ID_ADD_LAYERED_MATERIAL = 15217,
    ID_IMPORT_NEW_MATERIAL = 15218,
    ID_PURGE_UNUSED_MATERIALS = 15219,
    ID_ADD_LINKED_MATERIAL = 15220,
    ID_ADD_TWO_SIDED_MATERIAL = 15221,
    ID_ADD_QEL_TWO_SIDED_MATERIAL = 15222,
    ID_ADD_ANGLE_BLEND_MATERIAL = 15223,
    ID_ADD_TOON_MATERIAL = 15224,
  };

  // No window; Create makes it.
  SceneMaterialTree();
  // Creates the panel (see Create).
  SceneMaterialTree(wxWindow *parent, const wxString &dataFolder, int capabilityMask, wxWindowID id = wxID_ANY,
                    const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                    long style = wxTAB_TRAVERSAL, const wxString &name = wxPanelNameStr);
  ~SceneMaterialTree() override;

  // Creates the panel window, keeps the icons' folder and the mask, builds
  // the controls and lists the scene material table. The result is that of
  // the listing; false as well when the window could not be made.
  bool Create(wxWindow *parent, const wxString &dataFolder, int capabilityMask, wxWindowID id = wxID_ANY,
              const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize, long style = wxTAB_TRAVERSAL,
              const wxString &name = wxPanelNameStr);

  // ---- Queries ----
  wxString GetCurrentMaterialName() const;
  // The entry of that name (case ignored, as in the scene table); empty when
  // there is none.
  NodePtr FindMaterialNode(const wxString &name) const;
  NodePtr FindCurrentMaterialNode() const;
  bool IsRootItem(const wxTreeItemId &item) const;
  bool IsMaterialItem(const wxTreeItemId &item) const;
  bool IsLayerGroupItem(const wxTreeItemId &item) const;
  bool IsLayerItem(const wxTreeItemId &item) const;
  // The layer kind of a group or layer item's group; -1 for any other item.
  int GetLayerKind(const wxTreeItemId &item) const;
  bool IsMaterialNameFree(const wxString &name) const;
  // The name when it is free; else the name without trailing digits when
  // that is free; else the first free of that followed by 1, 2, ...
  wxString MakeUniqueMaterialName(const wxString &name) const;
  // False when a layer of any of the node's groups has the name (case
  // ignored).
  bool IsLayerNameFree(const NodePtr &node, const wxString &name) const;
  // The first free of the name without trailing digits, then that followed
  // by 1, 2, ...
  wxString MakeUniqueLayerName(const NodePtr &node, const wxString &name) const;

  StrNatSortTreeCtrl *GetTreeCtrl() const { return treeCtrl; }
  wxTreeItemId GetRootItem() const { return rootItem; }
  int GetCapabilityMask() const { return capabilityMask; }

  // ---- Changes, made after the table changed ----
  // Relists the whole table. Materials that cannot be listed (kinds without
  // tree form, a built-on material without base) are left out and make the
  // result false; the others are listed all the same.
  bool LoadSceneMaterials();
  // Removes every material item.
  void Clear();
  // Lists a material (a new entry when `node` is empty) or rebuilds the
  // existing entry `node`.
  bool AddMaterialEntry(const std::shared_ptr<TavLumoCore::BaseMaterial> &material, NodePtr node, bool rebuild);
  bool RefreshMaterialEntry(const std::shared_ptr<TavLumoCore::BaseMaterial> &material, const wxString &name);
  // The entry of oldName is rebuilt for the material (its name and kind).
  bool ReplaceMaterialEntry(const std::shared_ptr<TavLumoCore::BaseMaterial> &material, const wxString &oldName);
  bool RemoveMaterialEntry(const wxString &name);
  bool RenameMaterialEntry(const wxString &oldName, const wxString &newName);
  // Removes the material's groups with their layers.
  bool ClearMaterialLayers(const wxString &name);
  // Makes the material current by selecting its item.
  bool SelectMaterial(const wxString &name);
  // Makes a default material of the kind under `name`, enters it into the
  // scene table, lists and selects it. `name` holds the listed name after
  // success and is emptied when the table or the listing refused it.
  bool CreateNewMaterial(wxString &name, int kind);

  // The context menu of an item (the root's for an empty item).
  std::unique_ptr<wxMenu> CreateContextMenu(const wxTreeItemId &item) const;

 protected:
  void CreateControls();
  void BuildImageList(int width, int height);
  // Fills in the node (a new one when empty) and makes the material item
  // and its groups; empty for a kind without tree form.
  NodePtr CreateMaterialNode(const wxString &name, int kind, NodePtr node);
  bool AddLayerItem(const NodePtr &node, int layerKind, const wxString &name, bool readOnly);
  void SortMaterials();

  // Event handlers.
  void OnBeginDrag(wxTreeEvent &event);
  void OnEndDrag(wxTreeEvent &event);
  void OnBeginLabelEdit(wxTreeEvent &event);
  void OnEndLabelEdit(wxTreeEvent &event);
  void OnDeleteItem(wxTreeEvent &event);
  void OnItemExpanding(wxTreeEvent &event);
  void OnSelChanged(wxTreeEvent &event);
  void OnKeyDown(wxTreeEvent &event);
  void OnItemRightClick(wxTreeEvent &event);
  void OnMenuCommand(wxCommandEvent &event);

 private:
  using NodeIndex = std::map<std::wstring, NodePtr, TavLumoCore::LessNoCase>;

  bool addMaterialEntry(const std::shared_ptr<TavLumoCore::BaseMaterial> &material, NodePtr node, bool rebuild,
                        std::set<const TavLumoCore::BaseMaterial *> &inside);
  // Moves the node of oldName to newName (label too); false when another
  // entry has newName.
  bool moveNode(const wxString &oldName, const wxString &newName);
  wxTreeItemId materialItemOf(const wxTreeItemId &item) const;
  // Sends one of the editor's command events and answers it after the
  // receivers had it.
  wxCommandEvent sendEvent(wxEventType type, const wxString &text = wxString(), int intValue = 0,
                           long extraLong = 0, bool withObject = true);
  void changeCurrent(const wxString &name);
  void chooseImportFile(wxEventType type);
  void chooseExportFile();
  void addLayerFromMenu();
  void removeSelectedLayer();

  NodeIndex nodes;
  int capabilityMask = 0;
  wxString dataFolder;
  wxString currentMaterialName;
  wxString labelBeforeEdit;
  bool renameAllowed = false;
  bool selectionSuppressed = false;
  StrNatSortTreeCtrl *treeCtrl = nullptr;
  wxTreeItemId rootItem;
  wxTreeItemId draggedItem;

  wxDECLARE_DYNAMIC_CLASS(SceneMaterialTree);
  wxDECLARE_EVENT_TABLE();
};

}  // namespace LumoME
