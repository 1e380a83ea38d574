// The connector of the standard material: a layered material edited one fold
// panel per BRDF layer, with the "Options" and "Maps" pages and the wrapper
// materials (bump, linked, displaced, environment override, object exclusion,
// alpha contribution) that it builds around the layered material and reads
// back from it. One instance stands under every kind of that set.
//
// The fold bar of a shown material reads, top to bottom: the emissive marker
// and the emissive layer panels, then the reflection, diffuse and refraction
// groups likewise, the end marker, "Options" and "Maps". The markers stay
// hidden. Every panel is reached through the connector's own pointers, never
// by its caption, so a layer may bear any name (also "Options", or one name
// twice within a group) without hitting the wrong panel.
#pragma once
#include <wx/string.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/materiallinked.h"
#include "lumome/basematerialproppage.h"

class wxCommandEvent;
class wxSizedFoldPanel;
class wxWindow;

namespace LumoME {

class MaterialEditor;
class MapsPropPage;
class OptionsPropPage;
struct MaterialMaps;
struct MaterialOptions;

class MtlLayeredBRDFPropPage : public BaseMaterialPropPage {
 public:
  using MaterialPtr = std::shared_ptr<TavLumoCore::BaseMaterial>;
  using BRDFPtr = std::shared_ptr<TavLumoCore::Base_BRDF>;

  enum { ID_OPTIONS_PAGE = 23234, ID_MAPS_PAGE = 23235 };
  // Layer kind index: the group of a layer.
  enum { kEmissive = 0, kReflection = 1, kDiffuse = 2, kRefraction = 3, kLayerGroups = 4 };

  // One layer panel and the page inside it.
  struct LayerEntry {
    wxSizedFoldPanel *panel = nullptr;
    wxWindow *page = nullptr;
  };

  MtlLayeredBRDFPropPage() = default;
  ~MtlLayeredBRDFPropPage() override = default;

  // The first time only: keeps the bar and builds the (hidden) markers,
  // "Options" and "Maps". Answers the created flag.
  bool Create(wxSizedFoldPanelBar *bar) override;
  // A new layered material from the pages, named after the tree's current
  // material and wrapped as the Maps and Options records ask. False (`out`
  // untouched) when a page is missing, a layer page yields no BRDF or a
  // material cannot be made.
  bool StoreMaterial(MaterialPtr &out, SceneMaterialTree *tree) override;
  // Resets the pages and fills them from the one layered material inside
  // `material` and the wrappers around it. False, with the pages cleared,
  // when there is none or more than one.
  bool LoadMaterial(const MaterialPtr &material, SceneMaterialTree *tree) override;
  // The pages are shown by LoadMaterial and hidden when cleared: nothing.
  bool ShowPages(bool show) override;

  // ---- Layer operations (the tree's layer events end here) ----
  // Adds a panel for a layer at the end of its group. An empty name becomes
  // the group's default name made unique by the tree (and is written into
  // the BRDF). Without a BRDF of the group's kind the page shows the kind's
  // defaults and its content collapsed. True when a page was made.
  bool AddLayer(const wxString &name, int layerKind, const BRDFPtr &brdf, SceneMaterialTree *tree);
  // Each acts on the first panel of the group whose caption is the name
  // (Rename and Select look in every group for a kind outside 0..3); false
  // when none has it.
  bool RenameLayer(const wxString &oldName, const wxString &newName, int layerKind);
  bool RemoveLayer(const wxString &name, int layerKind);
  bool SelectLayer(const wxString &name, int layerKind);
  // Places the panel `moved` directly after `previous`, or first in its
  // group when `previous` is empty.
  bool MoveLayer(const wxString &moved, const wxString &previous, int layerKind);
  // Detaches every layer panel into the spare pool and hides Options and
  // Maps.
  void ClearLayerPages();

  // ---- Handlers of the tree's events ----
  void OnMaterialSelected(wxCommandEvent &event);
  void OnLayersCleared(wxCommandEvent &event);
  void OnLayerAdded(wxCommandEvent &event);
  void OnRenameLayer(wxCommandEvent &event);
  void OnLayerRemoved(wxCommandEvent &event);
  void OnLayerSelected(wxCommandEvent &event);
  void OnLayerMoved(wxCommandEvent &event);

  // ---- Queries ----
  bool IsCreated() const { return created; }
  OptionsPropPage *GetOptionsPage() const { return optionsPage; }
  MapsPropPage *GetMapsPage() const { return mapsPage; }
  wxSizedFoldPanel *GetOptionsPanel() const { return optionsPanel; }
  wxSizedFoldPanel *GetMapsPanel() const { return mapsPanel; }
  // Marker k (0..3 opens group k, 4 is the end marker); null otherwise.
  wxSizedFoldPanel *GetMarker(int index) const;
  // The recorded layers of a group in fold-bar order; empty for an index
  // outside 0..3.
  std::vector<LayerEntry> GetLayers(int layerKind) const;
  // Pages waiting in the spare pool for a layer of that group.
  size_t GetSparePageCount(int layerKind) const;
  // The wrapper kinds (and 1 for the layers) read at the last load.
  const std::set<int> &GetKindsRead() const { return kindsRead; }

 protected:
  // The tree's notices: material selected, layers cleared and the layer
  // events, each to its handler below.
  std::vector<EventRoute> TreeEventRoutes() const override;

 private:
  using Group = std::vector<LayerEntry>;

  // The panel's position in the bar; -1 when it is not in it.
  int IndexOf(const wxSizedFoldPanel *panel) const;
  // Orders the entries as their panels stand in the bar (stable).
  void SortInBarOrder(Group &group) const;
  // The first entry of group k whose panel is captioned `name`.
  Group::iterator FindEntry(int layerKind, const wxString &name);
  // Makes or reuses a page for the layer and records it; null when the
  // group's marker is missing or the panel cannot be placed.
  wxWindow *AddLayerPage(const wxString &caption, int layerKind, const TavLumoCore::Base_BRDF *brdf);
  wxWindow *MakeLayerPage(wxSizedFoldPanel *panel, int layerKind);
  void FillLayerPage(wxWindow *page, int layerKind, const TavLumoCore::Base_BRDF *brdf);
  // The layer's BRDF from its page; null when the page yields none.
  BRDFPtr ReadLayerPage(const LayerEntry &entry, int layerKind, const MaterialOptions &options);
  void ResetPages();
  bool LoadLayers(TavLumoCore::MaterialLayeredBRDF &layered, SceneMaterialTree *tree);
  void ReadWrappers(const MaterialPtr &material);
  bool BuildLayered(TavLumoCore::MaterialLayeredBRDF &layered);
  bool Wrap(MaterialPtr &current);
  void ShowPanel(wxSizedFoldPanel *panel, bool show, bool content);

  Group groups[kLayerGroups];
  std::multimap<int, LayerEntry> sparePages;
  wxSizedFoldPanel *markers[kLayerGroups + 1] = {};
  wxSizedFoldPanel *optionsPanel = nullptr;
  wxSizedFoldPanel *mapsPanel = nullptr;
  OptionsPropPage *optionsPage = nullptr;
  MapsPropPage *mapsPage = nullptr;
  TavLumoCore::MaterialLinked::IdData linkData;
  std::set<int> kindsRead;
  bool created = false;
  bool optionsExpanded = false;
  bool mapsExpanded = false;
};

// Registers one layered connector under kinds 1, 3, 6, 9, 8, 10 and 11 (in
// that order). Call before the editor's Create.
void RegisterLayeredConnector(MaterialEditor &editor);

}  // namespace LumoME
