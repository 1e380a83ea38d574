/*
 * Shows a layered material in the fold panel bar and builds a material back from what the panels
 * hold. Marker panels divide the bar into one stretch per layer group, and each layer is a panel
 * between two markers, so the bar decides the layer order while the groups only record which
 * panels belong together. LoadMaterial resets the pages, adds the layers and then reads maps and
 * options from the wrapper materials; StoreMaterial reads the layers first and then puts the
 * wrappers around them. Layer events from the tree change the panels in between. Panels taken off
 * the bar are kept as spares for later layers.
 */
#include "lumome/layeredbrdfproppage.h"

#include <wx/intl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "core/brdf.h"
#include "core/material.h"
#include "core/materialcomposite.h"
#include "core/materiallinked.h"
#include "core/materialtree.h"
#include "core/materialwrappers.h"
#include "core/scenematerials.h"
#include "coregui/foldpanel.h"
#include "coregui/windowutils.h"
#include "freeze.h"
#include "lumome/editorevents.h"
#include "lumome/layerproppages.h"
#include "lumome/mapsproppage.h"
#include "lumome/materialeditor.h"
#include "lumome/optionsproppage.h"
#include "lumome/reflectionproppages.h"
#include "lumome/scenematerialtree.h"

namespace LumoME {

using TavLumoCore::Base_BRDF;
using TavLumoCore::Diffuse_BRDF;
using TavLumoCore::Glass_BRDF;
using TavLumoCore::GlossyBRDF;
using TavLumoCore::Light_BRDF;
using TavLumoCore::MaterialLayeredBRDF;
using TavLumoCore::Mirror_BRDF;
namespace BRDFKind = TavLumoCore::BRDFKind;
namespace MaterialKind = TavLumoCore::MaterialKind;

namespace {

// Captions of the group markers; fixed texts, never shown.
const char *const kMarkerCaptions[] = {"Emissive\nMarker", "Reflection\nMarker", "Diffuse\nMarker",
                                       "Refraction\nMarker", "LayerEnd\nMarker"};

constexpr long kPageStyle = wxNO_BORDER | wxTAB_TRAVERSAL;
constexpr long kClippedPageStyle = wxNO_BORDER | wxTAB_TRAVERSAL | wxCLIP_CHILDREN;

// Groups run from 0 to kLayerGroups - 1; index kLayerGroups is valid for the end marker but is no
// group. Code that indexes groups[layerKind] or markers[layerKind + 1] relies on this check.
bool isLayerGroup(int layerKind) { return layerKind >= 0 && layerKind < MtlLayeredBRDFPropPage::kLayerGroups; }

// The first of `base`, base1, base2, ... that `taken` does not claim.
wxString firstFreeName(const wxString &base, const std::function<bool(const wxString &)> &taken) {
  // With base "Glow", and "Glow" and "Glow1" both taken, the answer is "Glow2". The loop ends only
  // when `taken` lets a name through, so it must not refuse every name.
  wxString name = base;
  for (int n = 1; taken(name); ++n) name = base + wxString::Format("%d", n);
  return name;
}

// The group's default name, free among the current material's layers in the
// tree and among `others` (compared without case).
wxString defaultLayerName(int layerKind, SceneMaterialTree *tree, const std::vector<wxString> &others) {
  const wxString base(TavLumoCore::brdfLayerMarkerName(layerKind));
  // Without a tree or a current material node, only `others` limits the choice.
  const SceneMaterialTree::NodePtr node = tree ? tree->FindCurrentMaterialNode() : nullptr;
  return firstFreeName(base, [&](const wxString &name) {
    if (node && !tree->IsLayerNameFree(node, name)) return true;
    return std::any_of(others.begin(), others.end(), [&](const wxString &o) { return o.IsSameAs(name, false); });
  });
}

template <class Kind>
std::shared_ptr<Kind> makeMaterial() {
  // Null both when the factory yields nothing and when it yields another class, so callers test
  // the result before filling it in.
  return std::dynamic_pointer_cast<Kind>(TavLumoCore::createMaterial(Kind::kKind));
}

// A page of that class in its panel; null when the toolkit refuses it.
template <class Page>
Page *CreatePanelPage(wxSizedFoldPanel *panel, wxWindowID id, long style, const char *name) {
  // The page is built in two steps. Until Create succeeds no parent owns it, so a refused page has
  // to be deleted here; afterwards the panel, as its parent window, destroys it.
  auto *page = new Page;
  if (page->Create(panel, id, wxDefaultPosition, wxDefaultSize, style, name)) return page;
  delete page;
  return nullptr;
}

// The one material of the kind in the tree of `material`; empty when there
// is none or more than one.
TavLumoCore::MaterialPtr onlyMaterialOfKind(const TavLumoCore::MaterialPtr &material, int kind) {
  const auto found = TavLumoCore::collectMaterialsOfKind(material, kind);
  return found.size() == 1 ? found.front() : nullptr;
}

// The one wrapper of the kind, as its class, recorded in `kindsRead` when
// there is one.
template <class T>
std::shared_ptr<T> readWrapper(const TavLumoCore::MaterialPtr &material, int kind, std::set<int> &kindsRead) {
  auto wrapper = std::dynamic_pointer_cast<T>(onlyMaterialOfKind(material, kind));
  if (wrapper) kindsRead.insert(kind);
  return wrapper;
}

}  // namespace

// ---- Panels

bool MtlLayeredBRDFPropPage::Create(wxSizedFoldPanelBar *bar) {
  // A second call finds the panels in place and must not add another set to the bar.
  if (created) return true;
  if (!BaseMaterialPropPage::Create(bar)) return false;
  auto freeze = freezeOf(bar);
  // There is one marker more than there are groups: group k lies between markers k and k + 1, so
  // the last group needs an end marker too. The markers must be added in ascending order, because
  // BuildLayered checks each layer's position against them.
  for (int i = 0; i <= kLayerGroups; ++i) {
    markers[i] = bar->AddFoldPanel(kMarkerCaptions[i]);
    if (!markers[i]) return false;
  }
  optionsPanel = bar->AddFoldPanel(wxGetTranslation("Options"));
  mapsPanel = bar->AddFoldPanel(wxGetTranslation("Maps"));
  if (!optionsPanel || !mapsPanel) return false;
  for (wxSizedFoldPanel *panel : markers) ShowPanel(panel, false, false);
  ShowPanel(optionsPanel, false, false);
  ShowPanel(mapsPanel, false, false);

  optionsPage = CreatePanelPage<OptionsPropPage>(optionsPanel, ID_OPTIONS_PAGE, kClippedPageStyle, "OptionsPropPage");
  if (!optionsPage) return false;
  optionsPanel->SetContent(optionsPage);
  mapsPage = CreatePanelPage<MapsPropPage>(mapsPanel, ID_MAPS_PAGE, kClippedPageStyle, "MapsPropPage");
  if (!mapsPage) return false;
  mapsPanel->SetContent(mapsPage);
  // Set last, so that OnLayersCleared does nothing until all panels and both fixed pages exist.
  created = true;
  return created;
}

bool MtlLayeredBRDFPropPage::ShowPages(bool) { return true; }

// `content` counts only together with `show`: a panel that is not shown has its content closed as
// well.
void MtlLayeredBRDFPropPage::ShowPanel(wxSizedFoldPanel *panel, bool show, bool content) {
  if (!panel) return;
  panel->Expand(show);
  panel->ShowContent(show && content);
}

wxSizedFoldPanel *MtlLayeredBRDFPropPage::GetMarker(int index) const {
  return index >= 0 && index <= kLayerGroups ? markers[index] : nullptr;
}

// Looks the panel up afresh on each call, because inserting, detaching and moving panels shifts
// the positions and a kept index would go stale. A spare panel, being off the bar, gives -1.
int MtlLayeredBRDFPropPage::IndexOf(const wxSizedFoldPanel *panel) const {
  if (!foldBar || !panel) return -1;
  const int count = foldBar->GetFoldPanelCount();
  for (int i = 0; i < count; ++i)
    if (foldBar->GetFoldPanel(size_t(i)) == panel) return i;
  return -1;
}

std::vector<MtlLayeredBRDFPropPage::LayerEntry> MtlLayeredBRDFPropPage::GetLayers(int layerKind) const {
  if (!isLayerGroup(layerKind)) return {};
  // Sorts a copy, which keeps this method const and leaves the stored group as it is.
  Group sorted = groups[layerKind];
  SortInBarOrder(sorted);
  return sorted;
}

// MoveLayer shifts only the panel on the bar and not the entry in the group, so the group's own
// order can lag behind; sorting by bar position brings it up to date.
void MtlLayeredBRDFPropPage::SortInBarOrder(Group &group) const {
  std::stable_sort(group.begin(), group.end(),
                   [this](const LayerEntry &a, const LayerEntry &b) { return IndexOf(a.panel) < IndexOf(b.panel); });
}

size_t MtlLayeredBRDFPropPage::GetSparePageCount(int layerKind) const { return sparePages.count(layerKind); }

// Sorts the stored group itself, so an iterator kept from before a change on the bar may
// afterwards point to another layer. Captions are compared exactly, including case, and of two
// equal ones the upper is found. The caller must pass a valid group, as `groups` is indexed
// unchecked.
MtlLayeredBRDFPropPage::Group::iterator MtlLayeredBRDFPropPage::FindEntry(int layerKind, const wxString &name) {
  Group &group = groups[layerKind];
  // The first in fold-bar order: the order the tree lists the group in.
  SortInBarOrder(group);
  return std::find_if(group.begin(), group.end(),
                      [&name](const LayerEntry &e) { return e.panel && e.panel->GetCaption() == name; });
}

// ---- Layer pages

wxWindow *MtlLayeredBRDFPropPage::MakeLayerPage(wxSizedFoldPanel *panel, int layerKind) {
  // FillLayerPage and ReadLayerPage cast the page without a check to the class chosen here for the
  // same group, so the three switches must be changed together.
  switch (layerKind) {
    case kEmissive:
      return CreatePanelPage<LightPropPage>(panel, wxID_ANY, kClippedPageStyle, "LightPropPage");
    case kReflection:
      return CreatePanelPage<ReflectionPropPage>(panel, wxID_ANY, kPageStyle, "ReflectionPropPage");
    case kDiffuse:
      return CreatePanelPage<DiffusePropPage>(panel, wxID_ANY, kClippedPageStyle, "DiffusePropPage");
    case kRefraction:
      return CreatePanelPage<RefractionPropPage>(panel, wxID_ANY, kPageStyle, "RefractionPropPage");
    default:
      return nullptr;
  }
}

namespace {

// Loads the layer into the page when it is of a kind the page takes, else
// resets the page to its kind's defaults.
template <class Page, class Layer>
void FillOrReset(wxWindow *page, const Base_BRDF *brdf, bool taken) {
  auto *target = static_cast<Page *>(page);
  // Two tests guard the load: `taken` says whether the page accepts this kind, and the cast
  // supplies the class. If either fails, the page goes back to its defaults.
  const auto *layer = taken ? dynamic_cast<const Layer *>(brdf) : nullptr;
  if (layer)
    target->SetBRDF(*layer);
  else
    target->ResetBRDF();
}

}  // namespace

// A null layer ends in a reset for each of the four groups, since the cast of a null pointer is
// null whatever kind 0 stands for.
void MtlLayeredBRDFPropPage::FillLayerPage(wxWindow *page, int layerKind, const Base_BRDF *brdf) {
  const int kind = brdf ? brdf->getKind() : 0;
  switch (layerKind) {
    case kEmissive:
      FillOrReset<LightPropPage, Light_BRDF>(page, brdf, kind == BRDFKind::Light);
      break;
    case kReflection:
      // One page serves three kinds, so the layer is passed on as Base_BRDF and the kind test does
      // the narrowing that the cast does for the other pages.
      FillOrReset<ReflectionPropPage, Base_BRDF>(
          page, brdf, kind == BRDFKind::Blinn || kind == BRDFKind::Phong || kind == BRDFKind::Mirror);
      break;
    case kDiffuse:
      FillOrReset<DiffusePropPage, Diffuse_BRDF>(page, brdf, kind == BRDFKind::Diffuse);
      break;
    case kRefraction:
      FillOrReset<RefractionPropPage, Glass_BRDF>(page, brdf, kind == BRDFKind::Glass);
      break;
    default:
      break;
  }
}

// With only the markers on the bar, at 0 to 4, the first layer of group 1 goes in at 2, where
// marker 2 stood. That marker moves to 3, and a second layer of the group goes in there. Layers of
// a group thus stand in the order in which they were added.
wxWindow *MtlLayeredBRDFPropPage::AddLayerPage(const wxString &caption, int layerKind, const Base_BRDF *brdf) {
  if (!foldBar || !isLayerGroup(layerKind)) return nullptr;
  // A new panel ends its group: it goes where the next group's marker is.
  const int index = IndexOf(markers[layerKind + 1]);
  if (index < 0) return nullptr;
  // Without a BRDF there is no remembered state, so a newly added layer starts with its content
  // closed.
  const bool expanded = brdf && brdf->contentShown;
  LayerEntry entry;
  const auto spare = sparePages.find(layerKind);
  if (spare != sparePages.end()) {
    entry = spare->second;
    if (!foldBar->AttachFoldPanel(entry.panel, size_t(index))) return nullptr;
    // The spare leaves the pool only after the bar has taken its panel; when attaching fails it
    // stays available.
    sparePages.erase(spare);
    entry.panel->SetCaption(caption);
  } else {
    entry.panel = foldBar->InsertFoldPanel(caption, size_t(index));
    if (!entry.panel) return nullptr;
    entry.page = MakeLayerPage(entry.panel, layerKind);
    if (!entry.page) {
      // Takes the panel just inserted off again, so a page that cannot be made leaves no empty
      // panel inside the group.
      foldBar->RemoveFoldPanel(size_t(index));
      return nullptr;
    }
    entry.panel->SetContent(entry.page);
  }
  ShowPanel(entry.panel, true, expanded);
  // Needed for spares as well, because their page still holds the values of the layer it last
  // showed.
  FillLayerPage(entry.page, layerKind, brdf);
  // Two layers of one name are two entries: each keeps its own panel.
  groups[layerKind].push_back(entry);
  return entry.page;
}

bool MtlLayeredBRDFPropPage::AddLayer(const wxString &name, int layerKind, const BRDFPtr &brdf,
                                      SceneMaterialTree *tree) {
  if (!foldBar || !tree || !isLayerGroup(layerKind)) return false;
  auto freeze = freezeOf(foldBar);
  wxString caption = name;
  if (caption.empty()) {
    caption = defaultLayerName(layerKind, tree, {});
    // The chosen name goes back into the layer, so that the BRDF and the panel caption agree.
    if (brdf) brdf->name = caption.ToStdWstring();
  }
  return AddLayerPage(caption, layerKind, brdf.get()) != nullptr;
}

void MtlLayeredBRDFPropPage::ClearLayerPages() {
  if (!foldBar) return;
  auto freeze = freezeOf(foldBar);
  for (int k = 0; k < kLayerGroups; ++k) {
    for (const LayerEntry &entry : groups[k]) {
      // Detaching instead of removing keeps panel and page together for reuse: AddLayerPage looks
      // among the spares of the same group before it makes anything new.
      const int index = IndexOf(entry.panel);
      if (index >= 0) foldBar->DetachFoldPanel(size_t(index));
      sparePages.emplace(k, entry);
    }
    groups[k].clear();
  }
  ShowPanel(mapsPanel, false, false);
  ShowPanel(optionsPanel, false, false);
}

// ---- Layer commands

bool MtlLayeredBRDFPropPage::RenameLayer(const wxString &oldName, const wxString &newName, int layerKind) {
  if (!foldBar) return false;
  for (int k = 0; k < kLayerGroups; ++k) {
    // A `layerKind` outside the group range means any group. The groups are then searched in
    // order, and only the first layer found is renamed.
    if (isLayerGroup(layerKind) && k != layerKind) continue;
    const auto it = FindEntry(k, oldName);
    if (it == groups[k].end()) continue;
    it->panel->SetCaption(newName);
    it->panel->Refresh();
    return true;
  }
  return false;
}

bool MtlLayeredBRDFPropPage::RemoveLayer(const wxString &name, int layerKind) {
  if (!foldBar || !isLayerGroup(layerKind)) return false;
  const auto it = FindEntry(layerKind, name);
  if (it == groups[layerKind].end()) return false;
  auto freeze = freezeOf(foldBar);
  // Copied before the erase, which ends the life of the entry the iterator points to.
  const LayerEntry entry = *it;
  sparePages.emplace(layerKind, entry);
  groups[layerKind].erase(it);
  const int index = IndexOf(entry.panel);
  if (index >= 0) foldBar->DetachFoldPanel(size_t(index));
  return true;
}

// Opens the layer's content and leaves the other open layers as they are. As in RenameLayer, a
// `layerKind` outside the range searches the groups in order.
bool MtlLayeredBRDFPropPage::SelectLayer(const wxString &name, int layerKind) {
  if (!foldBar) return false;
  for (int k = 0; k < kLayerGroups; ++k) {
    if (isLayerGroup(layerKind) && k != layerKind) continue;
    const auto it = FindEntry(k, name);
    if (it == groups[k].end()) continue;
    auto freeze = freezeOf(foldBar);
    it->panel->ShowContent(true);
    return true;
  }
  return false;
}

bool MtlLayeredBRDFPropPage::MoveLayer(const wxString &moved, const wxString &previous, int layerKind) {
  if (!foldBar || moved.empty() || !isLayerGroup(layerKind)) return false;
  const auto it = FindEntry(layerKind, moved);
  if (it == groups[layerKind].end()) return false;
  wxSizedFoldPanel *panel = it->panel;
  // An empty `previous` means the top of the group, directly behind its marker.
  wxSizedFoldPanel *after = markers[layerKind];
  if (!previous.empty()) {
    const auto prev = FindEntry(layerKind, previous);
    if (prev == groups[layerKind].end()) return false;
    after = prev->panel;
  }
  const int from = IndexOf(panel);
  const int target = IndexOf(after);
  // The last test covers a layer given as its own predecessor, which stays where it is.
  if (from < 0 || target < 0 || after == panel) return false;
  // `to` is the final index: moving down, the panels in between shift up.
  const int to = from < target ? target : target + 1;
  auto freeze = freezeOf(foldBar);
  return foldBar->MoveFoldPanel(size_t(from), size_t(to));
}

// ---- Loading

void MtlLayeredBRDFPropPage::ResetPages() {
  if (!mapsPage) return;
  mapsPage->SetMaps(MaterialMaps());
  if (optionsPage) optionsPage->SetOptions(MaterialOptions());
  // Forgetting the kinds keeps a linked wrapper of the previous material from being put around the
  // next one.
  kindsRead.clear();
  ClearLayerPages();
}

bool MtlLayeredBRDFPropPage::LoadLayers(MaterialLayeredBRDF &layered, SceneMaterialTree *tree) {
  if (!optionsPage || !mapsPage || !tree) return false;
  MaterialOptions options;
  options.doubleSided = layered.doubleSided;
  options.traceReflections = layered.traceReflections;
  options.traceRefractions = layered.traceRefractions;
  options.disableVolumeFog = layered.disableVolumeFog;
  std::vector<wxString> names;
  // The names of all layers are gathered first, so that a nameless layer does not take the name of
  // one that comes after it.
  for (const BRDFPtr &layer : layered.layers)
    if (layer) names.push_back(wxString(layer->name));
  for (const BRDFPtr &layer : layered.layers) {
    if (!layer) continue;
    const int layerKind = TavLumoCore::brdfLayerMarkerIndex(layer->getKind());
    if (layer->name.empty() && isLayerGroup(layerKind)) {
      // Free also among this material's own layers: two nameless layers
      // must not end up with one name.
      const wxString name = defaultLayerName(layerKind, tree, names);
      layer->name = name.ToStdWstring();
      // If two nameless layers share the default "Glow" and nothing else claims it, the first
      // becomes "Glow" and the second, finding that name in the list, "Glow1".
      names.push_back(name);
    }
    AddLayer(wxString(layer->name), layerKind, layer, tree);
    // The options record has one cutoff and one backside setting for the whole material, so with
    // several such layers the last one read decides.
    if (const auto *glossy = dynamic_cast<const GlossyBRDF *>(layer.get())) {
      options.cutoff = glossy->cutoff;
      options.reflectOnBackside = glossy->backSide;
    } else if (const auto *mirror = dynamic_cast<const Mirror_BRDF *>(layer.get())) {
      options.cutoff = mirror->cutoff;
      options.reflectOnBackside = mirror->backSide;
    }
  }
  optionsPage->SetOptions(options);
  if (!optionsPanel || !mapsPanel) return false;
  // BuildLayered notes both flags, so a panel left open at the last store comes up open again.
  ShowPanel(mapsPanel, true, mapsExpanded);
  ShowPanel(optionsPanel, true, optionsExpanded);
  return true;
}

void MtlLayeredBRDFPropPage::ReadWrappers(const MaterialPtr &material) {
  if (!optionsPage || !mapsPage) return;
  // Starts from the records that ResetPages and LoadLayers have set, so a value whose wrapper is
  // absent keeps what they gave it. This has to run after LoadLayers, which sets a fresh options
  // record and would overwrite what is read here.
  MaterialMaps maps = mapsPage->GetRecord();
  MaterialOptions options = optionsPage->GetRecord();
  // Cleared first, so that the link of an earlier material does not stay behind when this one has
  // none.
  linkData.reset();
  // A map slot as a wrapper has it: on exactly when it has a texture.
  const auto readSlot = [](bool &on, TexturePtr &texture, float &multiplier, const auto &from, float fromMultiplier) {
    on = bool(from);
    texture = from;
    multiplier = fromMultiplier;
  };
  if (const auto bump = readWrapper<TavLumoCore::MaterialBump>(material, MaterialKind::Bump, kindsRead)) {
    readSlot(maps.bumpOn, maps.bumpTexture, maps.bumpMultiplier, bump->bumpTex, bump->bumpTexMult);
  }
  if (const auto linked = readWrapper<TavLumoCore::MaterialLinked>(material, MaterialKind::Linked, kindsRead)) {
    linkData = linked->idData;
    // The table's linked material of that name has the link that counts.
    const auto stored = std::dynamic_pointer_cast<TavLumoCore::MaterialLinked>(
        TavLumoCore::SceneMaterials::instance()->find(linked->name));
    if (stored) linkData = stored->idData;
  }
  if (const auto displaced =
          readWrapper<TavLumoCore::MaterialDisplaced>(material, MaterialKind::Displaced, kindsRead)) {
    readSlot(maps.displacementOn, maps.displacementTexture, maps.displacementMultiplier, displaced->displacementTex,
             displaced->amount);
    maps.keepContinuity = displaced->keepContinuity != 0;
  }
  if (const auto env = readWrapper<TavLumoCore::MaterialOverrideEnvironment>(
          material, MaterialKind::OverrideEnvironment, kindsRead)) {
    readSlot(maps.backgroundOn, maps.backgroundTexture, maps.backgroundMultiplier, env->bgTex, env->bgTexMult);
    readSlot(maps.giOn, maps.giTexture, maps.giMultiplier, env->giTex, env->giTexMult);
    readSlot(maps.reflectionOn, maps.reflectionTexture, maps.reflectionMultiplier, env->reflectTex,
             env->reflectTexMult);
    readSlot(maps.refractionOn, maps.refractionTexture, maps.refractionMultiplier, env->refractTex,
             env->refractTexMult);
  }
  if (const auto exclusion =
          readWrapper<TavLumoCore::MaterialObjectExclusion>(material, MaterialKind::ObjectExclusion, kindsRead)) {
    options.excludeAll = exclusion->mode;
    options.excludedObjects = exclusion->objects;
    options.optimizeObjectExclusion = exclusion->shortCircuit ? 1 : 0;
  }
  if (const auto alpha =
          readWrapper<TavLumoCore::MaterialAlphaContribution>(material, MaterialKind::AlphaContribution, kindsRead)) {
    options.alphaContribution = alpha->alpha;
  }
  mapsPage->SetMaps(maps);
  optionsPage->SetOptions(options);
}

bool MtlLayeredBRDFPropPage::LoadMaterial(const MaterialPtr &material, SceneMaterialTree *tree) {
  if (!foldBar || !tree) return false;
  auto freeze = freezeOf(foldBar);
  // The reset comes before the material is examined, so one that cannot be shown leaves default
  // pages and no layers instead of those of the previous material.
  ResetPages();
  const auto layered =
      std::dynamic_pointer_cast<MaterialLayeredBRDF>(onlyMaterialOfKind(material, MaterialKind::LayeredBRDF));
  if (!layered) return false;
  if (LoadLayers(*layered, tree)) kindsRead.insert(MaterialKind::LayeredBRDF);
  ReadWrappers(material);
  return true;
}

// ---- Storing

MtlLayeredBRDFPropPage::BRDFPtr MtlLayeredBRDFPropPage::ReadLayerPage(const LayerEntry &entry, int layerKind,
                                                                      const MaterialOptions &options) {
  // Each call makes a new BRDF from the page. Settings that belong to the whole material are then
  // copied in from `options`, such as the two-sided flag for a light or the cutoff for a
  // reflection; a null result means the page could not be read.
  BRDFPtr made;
  switch (layerKind) {
    case kEmissive: {
      auto light = std::make_shared<Light_BRDF>();
      if (!static_cast<LightPropPage *>(entry.page)->GetBRDF(*light)) return nullptr;
      light->doubleSided = options.doubleSided;
      made = light;
      break;
    }
    case kReflection: {
      auto *page = static_cast<ReflectionPropPage *>(entry.page);
      const int kind = page->ChooseBRDFKind();
      // Lets through only the three kinds that FillLayerPage loads into this page, so a stored
      // reflection can be shown again.
      if (kind != BRDFKind::Blinn && kind != BRDFKind::Phong && kind != BRDFKind::Mirror) return nullptr;
      made = TavLumoCore::createBRDF(kind);
      if (!made || !page->GetBRDF(*made)) return nullptr;
      if (auto *glossy = dynamic_cast<GlossyBRDF *>(made.get())) {
        glossy->cutoff = options.cutoff;
        glossy->backSide = options.reflectOnBackside;
      } else if (auto *mirror = dynamic_cast<Mirror_BRDF *>(made.get())) {
        mirror->cutoff = options.cutoff;
        mirror->backSide = options.reflectOnBackside;
      }
      break;
    }
    case kDiffuse: {
      auto diffuse = std::make_shared<Diffuse_BRDF>();
      if (!static_cast<DiffusePropPage *>(entry.page)->GetBRDF(*diffuse)) return nullptr;
      made = diffuse;
      break;
    }
    case kRefraction: {
      auto glass = std::make_shared<Glass_BRDF>();
      if (!static_cast<RefractionPropPage *>(entry.page)->GetBRDF(*glass)) return nullptr;
      glass->cutoff = options.cutoff;
      made = glass;
      break;
    }
    default:
      return nullptr;
  }
  // The caption is where a layer's name is kept while it is edited: RenameLayer changes only the
  // panel, and the new name reaches the material here.
  made->name = entry.panel->GetCaption().ToStdWstring();
  // AddLayerPage reads this flag when the layer is loaded again and opens or closes the content
  // accordingly.
  made->contentShown = entry.panel->IsContentShown();
  return made;
}

bool MtlLayeredBRDFPropPage::BuildLayered(MaterialLayeredBRDF &layered) {
  if (!foldBar || !optionsPage || !mapsPage || !optionsPanel || !mapsPanel) return false;
  optionsExpanded = optionsPanel->IsContentShown();
  mapsExpanded = mapsPanel->IsContentShown();
  MaterialOptions options = optionsPage->GetRecord();
  optionsPage->GetOptions(options);
  layered.doubleSided = options.doubleSided;
  layered.traceReflections = options.traceReflections;
  layered.traceRefractions = options.traceRefractions;
  layered.disableVolumeFog = options.disableVolumeFog;

  // Grouped emissive, reflection, diffuse, refraction, each in fold-bar
  // order. A layer that yields no BRDF fails the whole build: a material
  // never gets an empty layer entry, nor silently loses a layer.
  std::vector<BRDFPtr> layers;
  for (int k = 0; k < kLayerGroups; ++k) {
    const int first = IndexOf(markers[k]);
    const int end = IndexOf(markers[k + 1]);
    if (first < 0 || end < 0) return false;
    for (const LayerEntry &entry : GetLayers(k)) {
      const int index = IndexOf(entry.panel);
      // A panel must stand strictly between its group's markers: with markers at 2 and 5,
      // positions 3 and 4 pass. A panel that is off the bar has index -1 and fails too.
      if (index <= first || index >= end) return false;
      BRDFPtr made = ReadLayerPage(entry, k, options);
      if (!made) return false;
      layers.push_back(made);
    }
  }
  // Assigned only after every layer has been read, so a failed build leaves no partial list in
  // `layered`.
  layered.layers = layers;
  // Derived from the layers and not from an option: 1 as soon as there is a refraction layer, 0
  // without one.
  layered.volumeFog = groups[kRefraction].empty() ? 0 : 1;
  return true;
}

// Each block puts one more wrapper around `current`, so the order of the blocks is the nesting,
// bump innermost and alpha contribution outermost. "Steel" with a bump texture and alpha 0.5 ends
// as an alpha wrapper "Steel" around the bump "Steel_alpha_contribution_inner_mtl", which holds
// the layered "Steel_bumped_inner_mtl". After a failure `current` may be partly wrapped, so the
// caller must drop it. Both pages must exist; they are not tested here.
bool MtlLayeredBRDFPropPage::Wrap(MaterialPtr &current) {
  MaterialMaps maps = mapsPage->GetRecord();
  mapsPage->GetMaps(maps);
  const MaterialOptions &options = optionsPage->GetRecord();
  // The new wrapper takes the name; the material inside it gets the suffix.
  auto wrap = [&current](const MaterialPtr &wrapper, MaterialPtr &inner, const wchar_t *suffix) {
    wrapper->name = current->name;
    current->name += suffix;
    // `inner` must be set before `current` moves on to the wrapper; the other way round the
    // wrapper would hold itself.
    inner = current;
    current = wrapper;
  };

  // A slot needs both its switch and a texture; either one alone gives no wrapper.
  if (maps.bumpOn && maps.bumpTexture) {
    auto bump = makeMaterial<TavLumoCore::MaterialBump>();
    if (!bump) return false;
    bump->bumpTex = maps.bumpTexture;
    bump->bumpTexMult = maps.bumpMultiplier;
    wrap(bump, bump->baseMaterial, L"_bumped_inner_mtl");
  }
  // The link is not part of the maps or options record, so this goes by the wrapper found at
  // loading and hands on the data that ReadWrappers kept in linkData.
  if (kindsRead.count(MaterialKind::Linked)) {
    auto linked = makeMaterial<TavLumoCore::MaterialLinked>();
    if (!linked) return false;
    linked->idData = linkData;
    wrap(linked, linked->innerMaterial, L"_linked_inner_mtl");
  }
  if (maps.displacementOn && maps.displacementTexture) {
    auto displaced = makeMaterial<TavLumoCore::MaterialDisplaced>();
    if (!displaced) return false;
    displaced->displacementTex = maps.displacementTexture;
    displaced->amount = maps.displacementMultiplier;
    displaced->keepContinuity = maps.keepContinuity ? 1 : 0;
    wrap(displaced, displaced->baseMaterial, L"_displaced_inner_mtl");
  }
  // One wrapper holds all four slots, so a single active slot is enough to make it. The other
  // slots are then copied too, each with its own switch.
  if ((maps.backgroundOn && maps.backgroundTexture) || (maps.giOn && maps.giTexture) ||
      (maps.reflectionOn && maps.reflectionTexture) || (maps.refractionOn && maps.refractionTexture)) {
    auto env = makeMaterial<TavLumoCore::MaterialOverrideEnvironment>();
    if (!env) return false;
    env->bgTex = maps.backgroundTexture;
    env->bgTexMult = maps.backgroundMultiplier;
    env->overrideBg = maps.backgroundOn;
    env->giTex = maps.giTexture;
    env->giTexMult = maps.giMultiplier;
    env->overrideGi = maps.giOn;
    env->reflectTex = maps.reflectionTexture;
    env->reflectTexMult = maps.reflectionMultiplier;
    env->overrideReflect = maps.reflectionOn;
    env->refractTex = maps.refractionTexture;
    env->refractTexMult = maps.refractionMultiplier;
    env->overrideRefract = maps.refractionOn;
    wrap(env, env->baseMaterial, L"_override_env_inner_mtl");
  }
  // Either condition is enough: a mode other than 0 with an empty list, or a list with mode 0.
  if (options.excludeAll != 0 || !options.excludedObjects.empty()) {
    auto exclusion = makeMaterial<TavLumoCore::MaterialObjectExclusion>();
    if (!exclusion) return false;
    exclusion->mode = options.excludeAll;
    exclusion->objects = options.excludedObjects;
    exclusion->shortCircuit = options.optimizeObjectExclusion != 0;
    wrap(exclusion, exclusion->baseMaterial, L"_object_exclusion_inner_mtl");
  }
  // An alpha contribution of exactly 1 needs no wrapper. The comparison has no tolerance, so 0.999
  // makes one.
  if (options.alphaContribution != 1.0f) {
    auto alpha = makeMaterial<TavLumoCore::MaterialAlphaContribution>();
    if (!alpha) return false;
    alpha->alpha = options.alphaContribution;
    wrap(alpha, alpha->baseMaterial, L"_alpha_contribution_inner_mtl");
  }
  return true;
}

bool MtlLayeredBRDFPropPage::StoreMaterial(MaterialPtr &out, SceneMaterialTree *tree) {
  if (!foldBar || !tree || !optionsPage || !mapsPage) return false;
  auto freeze = freezeOf(foldBar);
  auto layered = makeMaterial<MaterialLayeredBRDF>();
  if (!layered || !BuildLayered(*layered)) return false;
  // The name must be in place before Wrap, which derives the names of the wrappers and the inner
  // materials from it.
  layered->name = tree->GetCurrentMaterialName().ToStdWstring();
  MaterialPtr current = layered;
  if (!Wrap(current)) return false;
  // `out` is written only now, so a failed store leaves the caller's pointer as it was.
  out = current;
  return true;
}

// ---- Events

std::vector<BaseMaterialPropPage::EventRoute> MtlLayeredBRDFPropPage::TreeEventRoutes() const {
  // Of these handlers only OnMaterialSelected passes its event on; the others end its processing
  // by not calling Skip.
  return {{EVT_MATERIAL_SELECTED, wxCommandEventHandler(MtlLayeredBRDFPropPage::OnMaterialSelected)},
          {EVT_LAYERS_CLEARED, wxCommandEventHandler(MtlLayeredBRDFPropPage::OnLayersCleared)},
          {EVT_LAYER_ADDED, wxCommandEventHandler(MtlLayeredBRDFPropPage::OnLayerAdded)},
          {EVT_RENAME_LAYER, wxCommandEventHandler(MtlLayeredBRDFPropPage::OnRenameLayer)},
          {EVT_LAYER_REMOVED, wxCommandEventHandler(MtlLayeredBRDFPropPage::OnLayerRemoved)},
          {EVT_LAYER_SELECTED, wxCommandEventHandler(MtlLayeredBRDFPropPage::OnLayerSelected)},
          {EVT_LAYER_MOVED, wxCommandEventHandler(MtlLayeredBRDFPropPage::OnLayerMoved)}};
}

void MtlLayeredBRDFPropPage::OnMaterialSelected(wxCommandEvent &event) {
  ClearLayerPages();
  event.Skip();  // the frame goes on to show the new material
}

void MtlLayeredBRDFPropPage::OnLayersCleared(wxCommandEvent &) {
  if (created) ClearLayerPages();
}

// The string is the layer name, the int its group and the event object the tree. An empty name is
// replaced by a default one, and an event object of another class gives a null tree, which
// AddLayer refuses. With no BRDF given, the page starts from its defaults.
void MtlLayeredBRDFPropPage::OnLayerAdded(wxCommandEvent &event) {
  AddLayer(event.GetString(), event.GetInt(), nullptr, dynamic_cast<SceneMaterialTree *>(event.GetEventObject()));
}

void MtlLayeredBRDFPropPage::OnRenameLayer(wxCommandEvent &event) {
  wxString oldName, newName;
  splitNamePair(event.GetString(), oldName, newName);
  // The group travels in the extra long here, while the added, removed, selected and moved events
  // carry it in the int.
  RenameLayer(oldName, newName, int(event.GetExtraLong()));
}

void MtlLayeredBRDFPropPage::OnLayerRemoved(wxCommandEvent &event) { RemoveLayer(event.GetString(), event.GetInt()); }

void MtlLayeredBRDFPropPage::OnLayerSelected(wxCommandEvent &event) { SelectLayer(event.GetString(), event.GetInt()); }

void MtlLayeredBRDFPropPage::OnLayerMoved(wxCommandEvent &event) {
  wxString moved, previous;
  // "a\nb" puts a directly behind b, and "a\n" puts a at the top of its group. Text without a
  // newline names the layer as its own predecessor, and MoveLayer then leaves it in place.
  splitNamePair(event.GetString(), moved, previous);
  MoveLayer(moved, previous, event.GetInt());
}

// ---------------------------------------------------------------------------

void RegisterLayeredConnector(MaterialEditor &editor) {
  // One object serves all seven kinds, because a wrapper and the layered material inside it are
  // shown by the same panels. Separate objects would each add their own markers and pages to the
  // bar and keep their own link data.
  const auto connector = std::make_shared<MtlLayeredBRDFPropPage>();
  for (int kind : {MaterialKind::LayeredBRDF, MaterialKind::Bump, MaterialKind::Linked, MaterialKind::Displaced,
                   MaterialKind::OverrideEnvironment, MaterialKind::ObjectExclusion, MaterialKind::AlphaContribution})
    editor.RegisterPageSet(kind, connector);
}

}  // namespace LumoME
