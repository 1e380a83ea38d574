// The scene material tree panel and its natural-order tree control.
#include "lumome/scenematerialtree.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "core/fileutils.h"
#include "core/materialcomposite.h"
#include "core/materiallinked.h"
#include "core/materialwrappers.h"
#include "core/naturalcompare.h"
#include "core/scenematerials.h"
#include "lumome/editorevents.h"
#include "lumome/editorfolders.h"

namespace LumoME {

using TavLumoCore::BaseMaterial;
using TavLumoCore::SceneMaterials;
namespace MaterialKind = TavLumoCore::MaterialKind;

namespace {

// The source text is read as UTF-8 and looked up in the translation catalog at the moment of the
// call, so a text must pass through here while a menu or dialog is being built, not once at
// start-up.
wxString tr(const char *text) { return wxGetTranslation(wxString::FromUTF8(text)); }

// Names that differ only in case count as the same here: with "Steel" current, choosing "steel" is
// no change, and a layer called "diffuse" blocks "Diffuse".
bool sameNoCase(const wxString &a, const wxString &b) {
  return TavLumoCore::equalsNoCase(a.ToStdWstring(), b.ToStdWstring());
}

// wxWidgets file filter syntax: the part before the bar is what the dialog shows, the part after
// it is the pattern that files must match. withMaterialExtension adds the same extension, so the
// two must change together.
const wxString kMaterialFilter = wxT("Orvane Materials(*.orvmat)|*.orvmat");

// Kinds whose entry has the four layer groups: the layered material and the
// materials built on a base material, which show their base's layers.
bool hasLayerGroups(int kind) {
  // A kind added here also needs a line in baseMaterialOf, unless it holds its own layers like
  // LayeredBRDF. Without one, addMaterialEntry finds no base and refuses the material.
  switch (kind) {
    case MaterialKind::LayeredBRDF:
    case MaterialKind::Bump:
    case MaterialKind::Linked:
    case MaterialKind::OverrideEnvironment:
    case MaterialKind::Displaced:
    case MaterialKind::ObjectExclusion:
    case MaterialKind::AlphaContribution:
      return true;
    default:
      return false;
  }
}

// Kinds listed without groups.
bool isListedFlat(int kind) {
  return kind == MaterialKind::TwoSided || kind == MaterialKind::Qel2Sided || kind == MaterialKind::AngleBlend ||
         kind == MaterialKind::Toon;
}

// CreateMaterialNode asks this before it appends an item, so a kind in neither group never shows
// up in the tree, not even briefly.
bool hasTreeForm(int kind) { return hasLayerGroups(kind) || isListedFlat(kind); }

// The base (or inner) material of a material built on one; empty for other
// kinds and when it is missing.
std::shared_ptr<BaseMaterial> baseMaterialOf(const BaseMaterial &material) {
  // The result shares ownership with the material, so the base stays alive while its layers are
  // being listed. MaterialLinked keeps it in innerMaterial, where the others use baseMaterial.
  if (auto *m = dynamic_cast<const TavLumoCore::MaterialBump *>(&material)) return m->baseMaterial;
  if (auto *m = dynamic_cast<const TavLumoCore::MaterialLinked *>(&material)) return m->innerMaterial;
  if (auto *m = dynamic_cast<const TavLumoCore::MaterialOverrideEnvironment *>(&material)) return m->baseMaterial;
  if (auto *m = dynamic_cast<const TavLumoCore::MaterialDisplaced *>(&material)) return m->baseMaterial;
  if (auto *m = dynamic_cast<const TavLumoCore::MaterialObjectExclusion *>(&material)) return m->baseMaterial;
  if (auto *m = dynamic_cast<const TavLumoCore::MaterialAlphaContribution *>(&material)) return m->baseMaterial;
  return nullptr;
}

// The material CreateNewMaterial makes for a kind; empty for a kind it
// cannot make.
std::shared_ptr<BaseMaterial> makeInitialMaterial(int kind) {
  // Each kind with layer groups gets the same start: a plain layered material with one diffuse
  // layer. The kind of the result can therefore differ from the kind asked for, so callers should
  // read getKind() from the material rather than reuse their argument.
  if (hasLayerGroups(kind)) {
    auto layered = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
    auto diffuse = std::make_shared<TavLumoCore::Diffuse_BRDF>();
    diffuse->name = tr("Diffuse").ToStdWstring();
    layered->layers.push_back(diffuse);
    return layered;
  }
  switch (kind) {
    case MaterialKind::TwoSided:
      return std::make_shared<TavLumoCore::Material2Sided>();
    case MaterialKind::Qel2Sided:
      return std::make_shared<TavLumoCore::MaterialQel2Sided>();
    case MaterialKind::AngleBlend:
      return std::make_shared<TavLumoCore::MaterialAngleBlend>();
    case MaterialKind::Toon:
      return std::make_shared<TavLumoCore::MaterialToon>();
    default:
      return nullptr;
  }
}

// A save dialog's answer without extension gets the material files' one.
wxString withMaterialExtension(const wxString &path) {
  // "steel" becomes "steel.orvmat", while "steel.mat" keeps its own extension. An empty path must
  // be caught before the call, because it would come back as a bare extension.
  wxFileName name(path);
  if (!name.HasExt()) name.SetExt(wxT("orvmat"));
  return name.GetFullPath();
}

// The file a dialog answered with. GTK's dialog reads it from the native
// chooser; a path given to a dialog that was answered without being shown
// (a modal-dialog hook) is only in its folder and file name.
wxString chosenPath(const wxFileDialog &dialog) {
  const wxString path = dialog.GetPath();
  if (!path.empty() || dialog.GetFilename().empty()) return path;
  return wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
}

void showInvalidName(const wxString &message) { wxMessageBox(message, tr("Invalid name"), wxOK, nullptr); }

// The reason a receiver gave with a refusal: the answer string, unless it
// still holds the names the event was sent with.
wxString refusalReason(const wxCommandEvent &answer, const wxString &sent) {
  // Receivers answer through the event's string. If they leave it as it was sent, the result is
  // empty and the caller shows its own general text instead.
  return answer.GetString() == sent ? wxString() : answer.GetString();
}

}  // namespace

// ---- StrNatSortTreeCtrl ----------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(StrNatSortTreeCtrl, wxTreeCtrl);

StrNatSortTreeCtrl::StrNatSortTreeCtrl(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size,
                                       long style, const wxValidator &validator, const wxString &name)
    : wxTreeCtrl(parent, id, pos, size, style, validator, name) {}

// wxTreeCtrl::SortChildren calls this for pairs of siblings, so it sets the order that
// SortMaterials produces. On Windows the control finds the override through the class information,
// which is why the dynamic-class macro above must stay.
int StrNatSortTreeCtrl::OnCompareItems(const wxTreeItemId &item1, const wxTreeItemId &item2) {
  return TavLumoCore::natCaseCompare(GetItemText(item1).ToStdWstring(), GetItemText(item2).ToStdWstring());
}

// ---- SceneMaterialTree -----------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(SceneMaterialTree, wxPanel);

// The tree events are bound by the control's id, so CreateControls must create the control with
// kTreeCtrlId. The menu range covers the ids from ID_REMOVE_MATERIAL to ID_ADD_TOON_MATERIAL; a
// new command id must lie between these two to reach OnMenuCommand.
wxBEGIN_EVENT_TABLE(SceneMaterialTree, wxPanel)
  EVT_TREE_BEGIN_DRAG(SceneMaterialTree::kTreeCtrlId, SceneMaterialTree::OnBeginDrag)
  EVT_TREE_END_DRAG(SceneMaterialTree::kTreeCtrlId, SceneMaterialTree::OnEndDrag)
  EVT_TREE_BEGIN_LABEL_EDIT(SceneMaterialTree::kTreeCtrlId, SceneMaterialTree::OnBeginLabelEdit)
  EVT_TREE_END_LABEL_EDIT(SceneMaterialTree::kTreeCtrlId, SceneMaterialTree::OnEndLabelEdit)
  EVT_TREE_DELETE_ITEM(SceneMaterialTree::kTreeCtrlId, SceneMaterialTree::OnDeleteItem)
  EVT_TREE_ITEM_EXPANDING(SceneMaterialTree::kTreeCtrlId, SceneMaterialTree::OnItemExpanding)
  EVT_TREE_ITEM_COLLAPSING(SceneMaterialTree::kTreeCtrlId, SceneMaterialTree::OnItemExpanding)
  EVT_TREE_SEL_CHANGED(SceneMaterialTree::kTreeCtrlId, SceneMaterialTree::OnSelChanged)
  EVT_TREE_KEY_DOWN(SceneMaterialTree::kTreeCtrlId, SceneMaterialTree::OnKeyDown)
  EVT_TREE_ITEM_RIGHT_CLICK(SceneMaterialTree::kTreeCtrlId, SceneMaterialTree::OnItemRightClick)
  EVT_MENU_RANGE(SceneMaterialTree::ID_REMOVE_MATERIAL, SceneMaterialTree::ID_ADD_TOON_MATERIAL,
                 SceneMaterialTree::OnMenuCommand)
wxEND_EVENT_TABLE()

wxTreeItemId SceneMaterialTree::SceneMaterialTreeNode::groupOf(int layerKind) const {
  // Gives an invalid item for a kind outside the four, such as the -1 from GetLayerKind, and for a
  // material without groups. Callers test IsOk() before they use the result.
  switch (layerKind) {
    case kEmissiveLayer:
      return emissiveGroup;
    case kReflectionLayer:
      return reflectionGroup;
    case kDiffuseLayer:
      return diffuseGroup;
    case kRefractionLayer:
      return refractionGroup;
    default:
      return wxTreeItemId();
  }
}

// Serves two-step creation, which the dynamic-class support of wxWidgets needs: Create must follow
// to make the window and its tree.
SceneMaterialTree::SceneMaterialTree() = default;

SceneMaterialTree::SceneMaterialTree(wxWindow *parent, const wxString &dataFolder, int capabilityMask,
                                     wxWindowID id, const wxPoint &pos, const wxSize &size, long style,
                                     const wxString &name) {
  Create(parent, dataFolder, capabilityMask, id, pos, size, style, name);
}

SceneMaterialTree::~SceneMaterialTree() {
  // The tree control goes first, while the panel's state is whole: its last
  // events find a panel that ignores them.
  selectionSuppressed = true;
  // The member is cleared before the control is destroyed because the handlers test it: tree
  // events sent during DestroyChildren() then return early instead of using a control that is half
  // gone.
  treeCtrl = nullptr;
  DestroyChildren();
}

bool SceneMaterialTree::Create(wxWindow *parent, const wxString &folder, int mask, wxWindowID id,
                               const wxPoint &pos, const wxSize &size, long style, const wxString &name) {
  // The folder and the mask are stored before the controls are made because BuildImageList reads
  // dataFolder, and the materials are loaded last because their items need the tree and its root.
  // The result is false when the window cannot be made, but also when some material could not be
  // listed; in that second case the panel exists and shows the others.
  if (!wxPanel::Create(parent, id, pos, size, style, name)) return false;
  dataFolder = folder;
  capabilityMask = mask;
  CreateControls();
  const bool listed = LoadSceneMaterials();
  Layout();
  return listed;
}

void SceneMaterialTree::CreateControls() {
  // One column and one growable row and column, so the tree fills the whole panel and follows its
  // size.
  auto *sizer = new wxFlexGridSizer(1, 0, 0);
  sizer->AddGrowableCol(0);
  sizer->AddGrowableRow(0);
  treeCtrl = new StrNatSortTreeCtrl(this, kTreeCtrlId, wxDefaultPosition, wxDefaultSize,
                                    wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_EDIT_LABELS | wxCLIP_CHILDREN,
                                    wxDefaultValidator, wxT("treeCtrl"));
  // The root is made once and survives Clear(), which deletes just its children. The depth below
  // it gives an item its meaning: materials are its children, then come the layer groups, then the
  // layers.
  rootItem = treeCtrl->AddRoot(tr("Scene Materials"), kImageRoot);
  BuildImageList(16, 16);
  sizer->Add(treeCtrl, 0, wxEXPAND, 0);
  SetSizer(sizer);
  // A right click on empty space reaches the panel as a context-menu request
  // of the control, not as an item click.
  treeCtrl->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent &event) {
    if (!treeCtrl) return;
    wxPoint at = event.GetPosition();
    // A request made from the keyboard carries no position, so the mouse position stands in for
    // it. Either way the point ends up in the control's client coordinates, which HitTest expects.
    at = at == wxDefaultPosition ? treeCtrl->ScreenToClient(wxGetMousePosition()) : treeCtrl->ScreenToClient(at);
    int flags = 0;
    // On an item the request is passed on, and OnItemRightClick brings up the menu for it.
    if (treeCtrl->HitTest(at, flags).IsOk()) {
      event.Skip();
      return;
    }
    SelectMaterial(wxString());
    std::unique_ptr<wxMenu> menu = CreateContextMenu(wxTreeItemId());
    // The menu is opened on the panel, not on the tree, so that its commands arrive at the panel's
    // event table. PopupMenu returns after the menu has closed, so the menu can be released at the
    // end of the handler.
    PopupMenu(menu.get(), ScreenToClient(treeCtrl->ClientToScreen(at)));
  });
}

void SceneMaterialTree::BuildImageList(int width, int height) {
  // The position in this list is the image index that the kImage constants refer to, so entries
  // must not be reordered or dropped. AddLayerItem also adds the layer kind to
  // kImageEmissiveLayer, which needs the four layer icons side by side in the order of the layer
  // kinds.
  static const char *const kFiles[] = {"rootmaterial.png",     "rootmaterial.png",   "layer_reflection.png",
                                       "layer_reflection.png", "layer_diffuse.png",  "layer_refraction.png",
                                       "reflectionlayer.png",  "reflectionlayer.png", "diffuselayer.png",
                                       "refractionlayer.png",  "readonlylayer.png"};
  // Handlers are global to wxImage, which takes ownership of the one added. The test keeps a
  // second panel, or an application that has set up PNG itself, from registering another.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  auto *images = new wxImageList(width, height, true);
  for (const char *file : kFiles) {
    const wxString path = wxFileName(dataFolder, wxString::FromUTF8(file)).GetFullPath();
    wxImage image;
    bool loaded = false;
    if (wxFileName::FileExists(path)) {
      wxLogNull quiet;  // a damaged file gives a blank image, not a message
      loaded = image.LoadFile(path, wxBITMAP_TYPE_PNG);
    }
    if (loaded) {
      image.Rescale(width, height, wxIMAGE_QUALITY_HIGH);
    } else {
      // A missing icon keeps its place in the list, so the indices hold.
      image.Create(width, height, true);
      // SetAlpha needs an existing alpha channel, so InitAlpha comes first. Setting every pixel to
      // 0 then makes the placeholder fully transparent.
      image.InitAlpha();
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.SetAlpha(x, y, 0);
    }
    images->Add(wxBitmap(image));
  }
  // Assigning, unlike setting, hands the list over to the tree control, which deletes it. It must
  // not be deleted here.
  treeCtrl->AssignImageList(images);
}

// ---- Queries ----

wxString SceneMaterialTree::GetCurrentMaterialName() const { return treeCtrl ? currentMaterialName : wxString(); }

// An unknown name gives null rather than an exception, and the lookup adds nothing to the map as
// operator[] would.
SceneMaterialTree::NodePtr SceneMaterialTree::FindMaterialNode(const wxString &name) const {
  const auto it = nodes.find(name.ToStdWstring());
  return it == nodes.end() ? nullptr : it->second;
}

SceneMaterialTree::NodePtr SceneMaterialTree::FindCurrentMaterialNode() const {
  return FindMaterialNode(GetCurrentMaterialName());
}

bool SceneMaterialTree::IsRootItem(const wxTreeItemId &item) const {
  return treeCtrl && item.IsOk() && item == rootItem;
}

bool SceneMaterialTree::IsMaterialItem(const wxTreeItemId &item) const {
  // The test is purely one of position: an item is a material when its parent is the root. The
  // root has no valid parent, so it fails the test itself.
  return treeCtrl && item.IsOk() && rootItem.IsOk() && treeCtrl->GetItemParent(item) == rootItem;
}

bool SceneMaterialTree::IsLayerGroupItem(const wxTreeItemId &item) const {
  if (!treeCtrl || !item.IsOk()) return false;
  const wxTreeItemId parent = treeCtrl->GetItemParent(item);
  // The material is the parent and the root the grandparent. Materials of the flat kinds get no
  // children, so what is found at this depth is one of the four groups.
  return parent.IsOk() && IsMaterialItem(parent);
}

bool SceneMaterialTree::IsLayerItem(const wxTreeItemId &item) const {
  if (!treeCtrl || !item.IsOk()) return false;
  const wxTreeItemId parent = treeCtrl->GetItemParent(item);
  return parent.IsOk() && IsLayerGroupItem(parent);
}

// Climbs from a material, group or layer to its material: no step, one step or two. The root and
// invalid items give an invalid item.
wxTreeItemId SceneMaterialTree::materialItemOf(const wxTreeItemId &item) const {
  if (IsMaterialItem(item)) return item;
  if (IsLayerGroupItem(item)) return treeCtrl->GetItemParent(item);
  if (IsLayerItem(item)) return treeCtrl->GetItemParent(treeCtrl->GetItemParent(item));
  return wxTreeItemId();
}

// First finds the group, which is the item itself or the parent of a layer, and then compares it
// with the four handles in the material's node. The node is found by the item's text, so the text
// and the key in the map must stay equal; moveNode and ReplaceMaterialEntry change both. Anything
// without a group, and a material without an entry, gives -1.
int SceneMaterialTree::GetLayerKind(const wxTreeItemId &item) const {
  wxTreeItemId group;
  if (IsLayerGroupItem(item))
    group = item;
  else if (IsLayerItem(item))
    group = treeCtrl->GetItemParent(item);
  else
    return -1;
  const NodePtr node = FindMaterialNode(treeCtrl->GetItemText(treeCtrl->GetItemParent(group)));
  if (!node) return -1;
  for (int kind = kEmissiveLayer; kind <= kRefractionLayer; ++kind)
    if (node->groupOf(kind) == group) return kind;
  return -1;
}

// Asks the scene's material table, not this tree, so a material that is in the scene but could not
// be listed here still counts.
bool SceneMaterialTree::IsMaterialNameFree(const wxString &name) const {
  return SceneMaterials::instance()->isNameFree(name.ToStdWstring());
}

// Tries the name itself, then the name without its trailing digits, then that base with 1, 2 and
// so on. With "Steel" taken the result is "Steel1", or "Steel2" if that is taken too. A base that
// comes out empty is not offered by itself, so the candidates are then "1", "2" and on.
wxString SceneMaterialTree::MakeUniqueMaterialName(const wxString &name) const {
  if (!treeCtrl) return wxString();
  if (IsMaterialNameFree(name)) return name;
  const wxString base = SceneMaterials::stripTrailingDigits(name.ToStdWstring());
  if (!base.empty() && IsMaterialNameFree(base)) return base;
  for (int n = 1;; ++n) {
    const wxString candidate = wxString::Format(wxT("%s%d"), base, n);
    if (IsMaterialNameFree(candidate)) return candidate;
  }
}

// Looks through all four groups, so a layer name is unique within its material and not just within
// its group. It reads the texts in the tree, not the material's layers. Without a node nothing can
// clash, so the answer is true.
bool SceneMaterialTree::IsLayerNameFree(const NodePtr &node, const wxString &name) const {
  if (!treeCtrl || !node) return true;
  for (int kind = kEmissiveLayer; kind <= kRefractionLayer; ++kind) {
    const wxTreeItemId group = node->groupOf(kind);
    if (!group.IsOk()) continue;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId layer = treeCtrl->GetFirstChild(group, cookie); layer.IsOk();
         layer = treeCtrl->GetNextChild(group, cookie))
      if (sameNoCase(treeCtrl->GetItemText(layer), name)) return false;
  }
  return true;
}

wxString SceneMaterialTree::MakeUniqueLayerName(const NodePtr &node, const wxString &name) const {
  if (!treeCtrl || !node) return wxString();
  // Unlike MakeUniqueMaterialName, this does not try the name as given but starts from the base
  // without digits. With "Diffuse" in use by one layer, asking for "Diffuse" gives "Diffuse1".
  const wxString base = SceneMaterials::stripTrailingDigits(name.ToStdWstring());
  if (!base.empty() && IsLayerNameFree(node, base)) return base;
  for (int n = 1;; ++n) {
    const wxString candidate = wxString::Format(wxT("%s%d"), base, n);
    if (IsLayerNameFree(node, candidate)) return candidate;
  }
}

// ---- Changes ----

bool SceneMaterialTree::LoadSceneMaterials() {
  // Rebuilds the whole tree from the scene's table. Clear() comes first, so a repeated call does
  // not list materials twice, but it also drops the current material and tells the receivers so
  // with a layers-cleared event.
  if (!treeCtrl) return false;
  Clear();
  const std::shared_ptr<SceneMaterials> table = SceneMaterials::instance();
  std::vector<std::wstring> names;
  table->getNames(names);
  // A material that cannot be listed is left out; the ones after it are
  // listed all the same.
  bool all = true;
  for (const std::wstring &name : names)
    if (!AddMaterialEntry(table->find(name), nullptr, true)) all = false;
  treeCtrl->Expand(rootItem);
  return all;
}

void SceneMaterialTree::Clear() {
  if (!treeCtrl) return;
  // Deleting the selected item can make the control report a new selection. The flag keeps
  // OnSelChanged from acting on items that are about to go as well.
  selectionSuppressed = true;
  treeCtrl->DeleteChildren(rootItem);
  selectionSuppressed = false;
  nodes.clear();
  currentMaterialName.clear();
  renameAllowed = false;
  // Sent last, so a receiver that queries the panel finds it already empty.
  sendEvent(EVT_LAYERS_CLEARED);
}

// Without a node a new entry is made; with one, that entry is filled again in place. The set made
// here lasts for this one call and collects the materials met on the way down through base
// materials.
bool SceneMaterialTree::AddMaterialEntry(const std::shared_ptr<BaseMaterial> &material, NodePtr node, bool rebuild) {
  std::set<const BaseMaterial *> inside;
  return addMaterialEntry(material, std::move(node), rebuild, inside);
}

bool SceneMaterialTree::addMaterialEntry(const std::shared_ptr<BaseMaterial> &material, NodePtr node, bool rebuild,
                                         std::set<const BaseMaterial *> &inside) {
  if (!treeCtrl || !material) return false;
  // A material that holds itself has no tree form.
  if (!inside.insert(material.get()).second) return false;
  const int kind = material->getKind();
  const bool made = !node;
  if (node) {
    // The entry leaves the map while it is being filled and returns under node->name at the end.
    // Comparing the node as well keeps an entry of another material under the same name from being
    // dropped.
    const auto it = nodes.find(node->name.ToStdWstring());
    if (it != nodes.end() && it->second == node) nodes.erase(it);
    // Old layers go just for a layered material, because a material built on another reaches this
    // point again with its base and the same node. Without rebuild the layers are added after
    // those already shown.
    if (kind == MaterialKind::LayeredBRDF && rebuild)
      for (int layerKind = kEmissiveLayer; layerKind <= kRefractionLayer; ++layerKind)
        if (node->groupOf(layerKind).IsOk()) treeCtrl->DeleteChildren(node->groupOf(layerKind));
  } else {
    node = CreateMaterialNode(material->name, kind, nullptr);
    if (!node) return false;
  }
  // An entry made here that cannot be completed goes again, so that no item
  // without entry stays in the list.
  const auto fail = [&] {
    // Nested calls are handed a node, so made is false for them and they leave the item alone.
    // Just the call that created the item takes it away, and with it any groups and layers added
    // so far.
    if (made && node->item.IsOk()) treeCtrl->Delete(node->item);
    return false;
  };

  if (kind == MaterialKind::LayeredBRDF) {
    const auto *layered = dynamic_cast<const TavLumoCore::MaterialLayeredBRDF *>(material.get());
    if (!layered) return fail();
    for (const auto &layer : layered->layers) {
      if (!layer) return fail();
      // The core's index is used directly as the layer kind. One that matches no group makes
      // AddLayerItem fail, and the whole entry is given up rather than shown with a layer missing.
      const int layerKind = TavLumoCore::brdfLayerMarkerIndex(layer->getKind());
      if (!AddLayerItem(node, layerKind, layer->name, layer->markFlag)) return fail();
    }
  } else if (hasLayerGroups(kind)) {
    // The entry shows the layers of the base material in its own groups.
    const std::shared_ptr<BaseMaterial> base = baseMaterialOf(*material);
    // The same node is passed down, so the base's layers land under the outer material's name, and
    // the innermost call puts the node into the map. For a bump material "Wall" on a base "Brick",
    // the tree shows "Wall" with the layers of "Brick". A base of a flat kind leaves the groups
    // empty.
    if (!base || !addMaterialEntry(base, node, rebuild, inside)) return fail();
    return true;
  } else if (!isListedFlat(kind)) {
    return fail();
  }
  nodes[node->name.ToStdWstring()] = node;
  SortMaterials();
  return true;
}

// Makes a node with its item, or brings an existing one up to date with a new name and kind. An
// existing item keeps its text; ReplaceMaterialEntry changes that itself. The node does not go
// into the map here: that is left to the caller, once the entry is complete.
SceneMaterialTree::NodePtr SceneMaterialTree::CreateMaterialNode(const wxString &name, int kind, NodePtr node) {
  if (!treeCtrl) return nullptr;
  if (!node) {
    // No item is made for a kind without tree form.
    if (!hasTreeForm(kind)) return nullptr;
    node = std::make_shared<SceneMaterialTreeNode>();
  }
  node->name = name;
  node->kind = kind;
  // The item data belongs to the tree control, which deletes it with the item.
  if (!node->item.IsOk()) node->item = treeCtrl->AppendItem(rootItem, name, kImageMaterial, -1, new wxTreeItemData);
  // The emissive group stands for all four: they are created together here and unset together in
  // ClearMaterialLayers. A node whose groups still exist does not get a second set.
  if (hasLayerGroups(kind) && !node->emissiveGroup.IsOk()) {
    node->emissiveGroup = treeCtrl->AppendItem(node->item, tr("Emissive Layers"), kImageEmissiveGroup);
    node->reflectionGroup = treeCtrl->AppendItem(node->item, tr("Reflection Layers"), kImageReflectionGroup);
    node->diffuseGroup = treeCtrl->AppendItem(node->item, tr("Diffuse Layers"), kImageDiffuseGroup);
    node->refractionGroup = treeCtrl->AppendItem(node->item, tr("Refraction Layers"), kImageRefractionGroup);
  }
  if (!hasTreeForm(kind)) return nullptr;
  return node;
}

bool SceneMaterialTree::AddLayerItem(const NodePtr &node, int layerKind, const wxString &name, bool readOnly) {
  if (!treeCtrl || !node) return false;
  const wxTreeItemId group = node->groupOf(layerKind);
  if (!group.IsOk()) return false;
  // Read-only layers share one icon whatever their kind; the others take the icon at their kind's
  // offset from the emissive one.
  const int image = readOnly ? kImageReadOnlyLayer : kImageEmissiveLayer + layerKind;
  const wxTreeItemId item = treeCtrl->AppendItem(group, name, image);
  treeCtrl->Refresh();
  return item.IsOk();
}

void SceneMaterialTree::SortMaterials() {
  // The count does not include deeper levels, and the sort touches the root's children alone:
  // groups and layers keep the order in which they were added, since the order of layers can be
  // changed by dragging.
  if (treeCtrl && treeCtrl->GetChildrenCount(rootItem, false) > 0) treeCtrl->SortChildren(rootItem);
}

bool SceneMaterialTree::RefreshMaterialEntry(const std::shared_ptr<BaseMaterial> &material, const wxString &name) {
  if (!treeCtrl) return false;
  const NodePtr node = FindMaterialNode(name);
  if (!node) return false;
  return AddMaterialEntry(material, node, true);
}

// Keeps the tree item while name, kind and layers change, so the material is not deleted and added
// anew. The old layers and the old key go first; then the groups are made if the new kind has
// them, the text is brought in line, and the layers are filled in.
bool SceneMaterialTree::ReplaceMaterialEntry(const std::shared_ptr<BaseMaterial> &material, const wxString &oldName) {
  if (!treeCtrl || !material) return false;
  const NodePtr node = FindMaterialNode(oldName);
  if (!node) return false;
  ClearMaterialLayers(oldName);
  nodes.erase(oldName.ToStdWstring());
  CreateMaterialNode(material->name, material->getKind(), node);
  // The item shows the name the entry now has.
  if (treeCtrl->GetItemText(node->item) != node->name) {
    treeCtrl->SetItemText(node->item, node->name);
    SortMaterials();
  }
  // The node must be in the map under its new name before the layers are added: GetLayerKind and
  // FindMaterialNode reach it by name if a handler asks meanwhile.
  nodes[node->name.ToStdWstring()] = node;
  AddMaterialEntry(material, node, true);
  return true;
}

bool SceneMaterialTree::RemoveMaterialEntry(const wxString &name) {
  if (!treeCtrl) return false;
  const auto it = nodes.find(name.ToStdWstring());
  if (it == nodes.end()) return false;
  // The copy keeps the node alive, because erasing destroys the map's own reference. The entry
  // goes before the item, so handlers that run while the control deletes the item no longer find
  // it.
  const NodePtr node = it->second;
  nodes.erase(it);
  if (node->item.IsOk()) treeCtrl->Delete(node->item);
  return true;
}

bool SceneMaterialTree::moveNode(const wxString &oldName, const wxString &newName) {
  const auto it = nodes.find(oldName.ToStdWstring());
  if (it == nodes.end()) return false;
  const NodePtr node = it->second;
  // The entry of another material keeps its name: nothing moves.
  const auto other = nodes.find(newName.ToStdWstring());
  // Finding the same node under the new name is no clash, so renaming an entry to the name it
  // already has goes through.
  if (other != nodes.end() && other->second != node) return false;
  nodes.erase(it);
  // Key, node->name and item text change together, since lookups from an item go through its text.
  // Sorting follows because the new name can belong elsewhere in the list.
  node->name = newName;
  nodes[newName.ToStdWstring()] = node;
  treeCtrl->SetItemText(node->item, newName);
  SortMaterials();
  return true;
}

bool SceneMaterialTree::RenameMaterialEntry(const wxString &oldName, const wxString &newName) {
  if (!treeCtrl) return false;
  return moveNode(oldName, newName);
}

bool SceneMaterialTree::ClearMaterialLayers(const wxString &name) {
  if (!treeCtrl) return false;
  const NodePtr node = FindMaterialNode(name);
  if (!node) return false;
  // Receivers hear of this while the layers are still in the tree. Unlike the event from Clear(),
  // this one carries no event object, so receivers must not count on finding the panel there.
  sendEvent(EVT_LAYERS_CLEARED, wxString(), 0, 0, false);
  if (node->item.IsOk()) treeCtrl->DeleteChildren(node->item);
  // Deleting the children removed the groups too, so the handles no longer refer to anything. They
  // must be unset, or CreateMaterialNode would take the groups as present and not make new ones.
  node->emissiveGroup.Unset();
  node->reflectionGroup.Unset();
  node->diffuseGroup.Unset();
  node->refractionGroup.Unset();
  return true;
}

bool SceneMaterialTree::SelectMaterial(const wxString &name) {
  if (!treeCtrl) return false;
  // Asking for the material that is already current changes nothing in the tree, so a layer
  // selected within it stays selected.
  if (sameNoCase(name, currentMaterialName)) return true;
  const NodePtr node = FindMaterialNode(name);
  if (!node || !node->item.IsOk()) return false;
  // The current name is not set here: selecting the item makes the control call OnSelChanged,
  // which sets it and sends the events. A handler can veto the change, so the result is read back
  // from the control.
  treeCtrl->SelectItem(node->item);
  const bool selected = treeCtrl->IsSelected(node->item);
  treeCtrl->SetFocus();
  return selected;
}

// The name goes both ways: it is the wish on entry and the material's actual name on success. It
// is cleared when the material cannot be added or listed, but left untouched for a kind that
// makeInitialMaterial does not know.
bool SceneMaterialTree::CreateNewMaterial(wxString &name, int kind) {
  if (!treeCtrl) return false;
  const std::shared_ptr<BaseMaterial> material = makeInitialMaterial(kind);
  if (!material) return false;
  material->name = name.ToStdWstring();
  if (!SceneMaterials::instance()->add(material) || !AddMaterialEntry(material, nullptr, true)) {
    name.clear();
    return false;
  }
  // Read back from the material rather than assumed, so the entry is selected under the name that
  // the material really has after joining the table.
  name = material->name;
  SelectMaterial(name);
  return true;
}

// ---- Events ----

wxCommandEvent SceneMaterialTree::sendEvent(wxEventType type, const wxString &text, int intValue, long extraLong,
                                            bool withObject) {
  // The event is handled before this returns, and the copy handed back holds whatever receivers
  // wrote into it. The label handlers read the answer to a rename from it. As a command event it
  // also travels up to the parent windows when it is not handled here.
  wxCommandEvent event(type, GetId());
  if (withObject) event.SetEventObject(this);
  event.SetString(text);
  event.SetInt(intValue);
  event.SetExtraLong(extraLong);
  GetEventHandler()->ProcessEvent(event);
  return event;
}

void SceneMaterialTree::changeCurrent(const wxString &name) {
  // Moving between the layers and groups of one material ends here, so receivers hear of a
  // material just when it really changes.
  if (sameNoCase(name, currentMaterialName)) return;
  const wxString names = joinNamePair(currentMaterialName, name);
  // The first event goes out while the old material is still current, so receivers can store its
  // state; the second goes out when the new one is in place. Going from "Steel" to "Glass", both
  // carry the pair of "Steel" and "Glass".
  sendEvent(EVT_MATERIAL_SELECTION_CHANGING, names);
  currentMaterialName = name;
  sendEvent(EVT_MATERIAL_SELECTED, names);
}

void SceneMaterialTree::OnSelChanged(wxTreeEvent &event) {
  event.Skip();
  if (selectionSuppressed || !treeCtrl) return;
  const wxTreeItemId item = event.GetItem();
  if (!item.IsOk()) return;
  // The root stands for no material: the same two events are sent, with an empty new name.
  // renameAllowed follows the selection, since OnBeginLabelEdit relies on it to turn down edits of
  // the root and the groups.
  if (IsRootItem(item)) {
    const wxString names = joinNamePair(currentMaterialName, wxString());
    sendEvent(EVT_MATERIAL_SELECTION_CHANGING, names);
    renameAllowed = false;
    currentMaterialName.clear();
    sendEvent(EVT_MATERIAL_SELECTED, names);
  } else if (IsMaterialItem(item)) {
    changeCurrent(treeCtrl->GetItemText(item));
    renameAllowed = true;
  } else if (IsLayerItem(item)) {
    renameAllowed = true;
    // The material comes before the layer, so a receiver of EVT_LAYER_SELECTED already has the
    // material that the layer belongs to.
    changeCurrent(treeCtrl->GetItemText(materialItemOf(item)));
    sendEvent(EVT_LAYER_SELECTED, treeCtrl->GetItemText(item), GetLayerKind(item));
  } else if (IsLayerGroupItem(item)) {
    renameAllowed = false;
    changeCurrent(treeCtrl->GetItemText(materialItemOf(item)));
  }
}

void SceneMaterialTree::OnItemExpanding(wxTreeEvent &event) {
  event.Skip();
  const wxTreeItemId item = event.GetItem();
  // Serves collapsing as well as expanding, as the event table shows. Opening or closing a branch
  // makes its material current; the root is left out because it has no material.
  if (IsMaterialItem(item) || IsLayerGroupItem(item)) SelectMaterial(treeCtrl->GetItemText(materialItemOf(item)));
}

void SceneMaterialTree::OnDeleteItem(wxTreeEvent &event) { event.Skip(); }

void SceneMaterialTree::OnBeginLabelEdit(wxTreeEvent &event) {
  if (!renameAllowed || !treeCtrl) {
    event.Veto();
    return;
  }
  // The old name is kept here because OnEndLabelEdit needs it for the pair it sends and for
  // putting back the current name. Where the event brings no label, the item's text is used.
  labelBeforeEdit = event.GetLabel();
  if (labelBeforeEdit.empty() && event.GetItem().IsOk()) labelBeforeEdit = treeCtrl->GetItemText(event.GetItem());
}

void SceneMaterialTree::OnEndLabelEdit(wxTreeEvent &event) {
  const wxString newLabel = event.GetLabel();
  // An empty label is treated like a cancelled edit: the old text stays and no message is shown.
  if (!treeCtrl || event.IsEditCancelled() || newLabel.empty()) {
    event.Veto();
    return;
  }
  std::wstring message;
  // A name the table rejects still passes if it equals the old one apart from case. Changing
  // "steel" to "Steel" is thus not stopped just because the material's own name is taken.
  if (!SceneMaterials::instance()->validateName(newLabel.ToStdWstring(), message) &&
      !sameNoCase(newLabel, labelBeforeEdit)) {
    showInvalidName(message);
    event.Veto();
    return;
  }
  const wxTreeItemId item = event.GetItem();
  const wxString oldLabel = labelBeforeEdit;
  const wxString names = joinNamePair(oldLabel, newLabel);
  if (IsMaterialItem(item)) {
    // Set before the request goes out, so a receiver that asks for the current material during the
    // rename gets the new name. A refusal must put the old one back, as is done below.
    currentMaterialName = newLabel;
    const wxCommandEvent answer = sendEvent(EVT_RENAME_MATERIAL, names);
    // The request is sent with 0, so a receiver must set 1 to agree; if nobody answers, the rename
    // is refused. Layers work the other way round further down: theirs is sent with 1 and stands
    // unless a receiver sets 0.
    if (answer.GetInt() == 1) {
      // A receiver may already have moved the entry through RenameMaterialEntry while handling the
      // request. Then the old name is gone and just the item's text and place need care; otherwise
      // the entry is moved here.
      if (!FindMaterialNode(oldLabel)) {
        treeCtrl->SetItemText(item, newLabel);
        SortMaterials();
      } else {
        moveNode(oldLabel, newLabel);
      }
      return;
    }
    currentMaterialName = oldLabel;
    const wxString reason = refusalReason(answer, names);
    showInvalidName(reason.empty() ? tr("You have provided an invalid material name") : reason);
    event.Veto();
  } else if (IsLayerItem(item)) {
    const wxCommandEvent answer = sendEvent(EVT_RENAME_LAYER, names, 1, GetLayerKind(item));
    if (answer.GetInt() == 0) {
      const wxString reason = refusalReason(answer, names);
      showInvalidName(reason.empty() ? tr("You have provided an invalid layer name") : reason);
      event.Veto();
    }
  }
}

void SceneMaterialTree::OnKeyDown(wxTreeEvent &event) {
  const int code = event.GetKeyCode();
  if (!treeCtrl || (code != WXK_DELETE && code != WXK_NUMPAD_DELETE)) {
    event.Skip();
    return;
  }
  const wxTreeItemId selected = treeCtrl->GetSelection();
  // For a material this is just a request: the entry stays until RemoveMaterialEntry is called. A
  // layer is taken out of the tree at once and reported afterwards. The key is not passed on in
  // either case.
  if (IsMaterialItem(selected))
    sendEvent(EVT_REMOVE_MATERIAL, currentMaterialName);
  else if (IsLayerItem(selected))
    removeSelectedLayer();
}

void SceneMaterialTree::OnItemRightClick(wxTreeEvent &event) {
  if (!treeCtrl) return;
  const wxTreeItemId item = event.GetItem();
  if (IsMaterialItem(item) || IsLayerGroupItem(item) || IsLayerItem(item)) {
    // The material is made current first and then the clicked item is selected, so the menu
    // commands, which act on the selection and the current name, refer to what was clicked.
    SelectMaterial(treeCtrl->GetItemText(materialItemOf(item)));
    treeCtrl->SelectItem(item);
    treeCtrl->SetFocus();
  } else {
    SelectMaterial(wxString());
  }
  std::unique_ptr<wxMenu> menu = CreateContextMenu(item);
  // The click position is relative to the tree, while PopupMenu expects one relative to the panel,
  // so it goes by way of screen coordinates.
  PopupMenu(menu.get(), ScreenToClient(treeCtrl->ClientToScreen(event.GetPoint())));
}

// Builds the menu for the item's depth in the tree; the root and an invalid item get the commands
// for adding materials. The caller owns the menu and must keep it until it has closed.
std::unique_ptr<wxMenu> SceneMaterialTree::CreateContextMenu(const wxTreeItemId &item) const {
  auto menu = std::make_unique<wxMenu>();
  if (IsMaterialItem(item)) {
    menu->Append(ID_RENAME_MATERIAL, tr("Rename"));
    menu->Append(ID_REMOVE_MATERIAL, tr("Remove"));
    menu->Append(ID_DUPLICATE_MATERIAL, tr("Duplicate"));
    menu->AppendSeparator();
    menu->Append(ID_IMPORT_INTO_MATERIAL, tr("Import"));
    menu->Append(ID_EXPORT_MATERIAL, tr("Export"));
    menu->Append(ID_PACK_MATERIAL, tr("Pack"));
    // Without this test a host that offers none of these commands would get a separator with
    // nothing below it.
    if (capabilityMask & 0x7F) {
      struct Entry {
        int bit;
        int id;
        wxString text;
      };
      const Entry entries[] = {
          {kSelectObjectsByMaterial, ID_SELECT_OBJECTS_BY_MATERIAL, tr("Select objects by material")},
          {kSelectObjectsByFrontMaterial, ID_SELECT_OBJECTS_BY_FRONT_MATERIAL, tr("Select objects by front material")},
          {kSelectObjectsByBackMaterial, ID_SELECT_OBJECTS_BY_BACK_MATERIAL, tr("Select objects by back material")},
          {kApplyMaterialToObjects, ID_APPLY_MATERIAL_TO_OBJECTS, tr("Apply material to object(s)")},
          {kApplyFrontMaterialToObjects, ID_APPLY_FRONT_MATERIAL_TO_OBJECTS, wxT("Apply front material to object(s)")},
          {kApplyBackMaterialToObjects, ID_APPLY_BACK_MATERIAL_TO_OBJECTS, tr("Apply back material to object(s)")},
          {kApplyMaterialToLayers, ID_APPLY_MATERIAL_TO_LAYERS, tr("Apply material to layer(s)")},
      };
      menu->AppendSeparator();
      for (const Entry &entry : entries)
        if (capabilityMask & entry.bit) menu->Append(entry.id, entry.text);
    }
  } else if (IsLayerGroupItem(item)) {
    menu->Append(ID_ADD_LAYER, tr("Add new layer"));
  } else if (IsLayerItem(item)) {
    menu->Append(ID_RENAME_LAYER, tr("Rename"));
    menu->Append(ID_REMOVE_LAYER, tr("Remove"));
  } else {
    struct Kind {
      int bit;
      int id;
      const char *text;
      const char *help;
    };
    // The table is built once, so it holds the untranslated texts, and tr() is applied when the
    // items are appended. A bit of 0 marks the kind that needs no capability.
    static const Kind kinds[] = {
        {0, ID_ADD_LAYERED_MATERIAL, "Add LumoMtl", "Create a standard layered Lumo material"},
        {kAddLinkedMaterial, ID_ADD_LINKED_MATERIAL, "Add LumoLinkedMtl",
         "Create a material that grabs some material information from a native application material"},
        {kAddTwoSidedMaterial, ID_ADD_TWO_SIDED_MATERIAL, "Add Lumo2SidedMtl",
         "Create a 2-sided material. This is good for faking translucency for thin objects, i.e, paper, "
         "curtains, etc."},
        {kAddQelTwoSidedMaterial, ID_ADD_QEL_TWO_SIDED_MATERIAL, "Add LumoQel2SidedMtl",
         "Create a 2-sided material. This material acts similar to the way QelModeler handles 2-sidedness. "
         "Each side is completely independent of the other."},
        {kAddAngleBlendMaterial, ID_ADD_ANGLE_BLEND_MATERIAL, "Add LumoAngleBlendMtl",
         "Create a shader that blends between two sub-materials based on viewing angle"},
        {kAddToonMaterial, ID_ADD_TOON_MATERIAL, "Add LumoToonMtl",
         "Create a shader that applies toon effects to another existing material"},
    };
    const int kindBits = kAddLinkedMaterial | kAddTwoSidedMaterial | kAddQelTwoSidedMaterial |
                         kAddAngleBlendMaterial | kAddToonMaterial;
    // A submenu is worth having when there is something to choose from. Otherwise the layered
    // material is offered directly through kinds[0], so that entry must stay first.
    if (capabilityMask & kindBits) {
      auto *submenu = new wxMenu;
      for (const Kind &kind : kinds)
        if (kind.bit == 0 || (capabilityMask & kind.bit)) submenu->Append(kind.id, tr(kind.text), tr(kind.help));
      // The parent menu takes ownership of the submenu, hence the plain new.
      menu->AppendSubMenu(submenu, tr("Add material"));
    } else {
      menu->Append(kinds[0].id, tr(kinds[0].text), tr(kinds[0].help));
    }
    menu->Append(ID_IMPORT_NEW_MATERIAL, tr("Import new material"));
    if (capabilityMask & kSelectObjectsByMaterial) {
      menu->AppendSeparator();
      menu->Append(ID_PURGE_UNUSED_MATERIALS, tr("Purge unused materials"));
    }
  }
  return menu;
}

// Most commands just become events for the host, carrying the current material's name where one is
// needed; the tree changes when the host calls back. Label edits, file choices and adding or
// removing layers start here.
void SceneMaterialTree::OnMenuCommand(wxCommandEvent &event) {
  if (!treeCtrl) return;
  switch (event.GetId()) {
    case ID_RENAME_MATERIAL:
    case ID_RENAME_LAYER: {
      const wxTreeItemId selected = treeCtrl->GetSelection();
      // The edit runs through the same begin and end handlers as one started in the tree, so
      // renameAllowed and the name checks apply here too.
      if (selected.IsOk()) treeCtrl->EditLabel(selected);
      break;
    }
    case ID_REMOVE_MATERIAL:
      sendEvent(EVT_REMOVE_MATERIAL, currentMaterialName);
      break;
    case ID_DUPLICATE_MATERIAL:
      sendEvent(EVT_DUPLICATE_MATERIAL, currentMaterialName);
      break;
    case ID_PACK_MATERIAL:
      sendEvent(EVT_PACK_MATERIAL, currentMaterialName);
      break;
    case ID_SELECT_OBJECTS_BY_MATERIAL:
      sendEvent(EVT_SELECT_OBJECTS_BY_MATERIAL, currentMaterialName);
      break;
    case ID_SELECT_OBJECTS_BY_FRONT_MATERIAL:
      sendEvent(EVT_SELECT_OBJECTS_BY_FRONT_MATERIAL, currentMaterialName);
      break;
    case ID_SELECT_OBJECTS_BY_BACK_MATERIAL:
      sendEvent(EVT_SELECT_OBJECTS_BY_BACK_MATERIAL, currentMaterialName);
      break;
    case ID_APPLY_MATERIAL_TO_OBJECTS:
      sendEvent(EVT_APPLY_MATERIAL_TO_OBJECTS, currentMaterialName);
      break;
    case ID_APPLY_FRONT_MATERIAL_TO_OBJECTS:
      sendEvent(EVT_APPLY_FRONT_MATERIAL_TO_OBJECTS, currentMaterialName);
      break;
    case ID_APPLY_BACK_MATERIAL_TO_OBJECTS:
      sendEvent(EVT_APPLY_BACK_MATERIAL_TO_OBJECTS, currentMaterialName);
      break;
    case ID_APPLY_MATERIAL_TO_LAYERS:
      sendEvent(EVT_APPLY_MATERIAL_TO_LAYERS, currentMaterialName);
      break;
    case ID_ADD_LAYERED_MATERIAL:
      sendEvent(EVT_NEW_LAYERED_MATERIAL);
      break;
    case ID_ADD_LINKED_MATERIAL:
      sendEvent(EVT_NEW_LINKED_MATERIAL);
      break;
    case ID_ADD_TWO_SIDED_MATERIAL:
      sendEvent(EVT_NEW_TWO_SIDED_MATERIAL);
      break;
    case ID_ADD_QEL_TWO_SIDED_MATERIAL:
      sendEvent(EVT_NEW_QEL_TWO_SIDED_MATERIAL);
      break;
    case ID_ADD_ANGLE_BLEND_MATERIAL:
      sendEvent(EVT_NEW_ANGLE_BLEND_MATERIAL);
      break;
    case ID_ADD_TOON_MATERIAL:
      sendEvent(EVT_NEW_TOON_MATERIAL);
      break;
    case ID_PURGE_UNUSED_MATERIALS:
      sendEvent(EVT_PURGE_UNUSED_MATERIALS);
      break;
    case ID_IMPORT_NEW_MATERIAL:
      chooseImportFile(EVT_IMPORT_NEW_MATERIAL);
      break;
    case ID_IMPORT_INTO_MATERIAL:
      chooseImportFile(EVT_IMPORT_INTO_MATERIAL);
      break;
    case ID_EXPORT_MATERIAL:
      chooseExportFile();
      break;
    case ID_ADD_LAYER:
      addLayerFromMenu();
      break;
    case ID_REMOVE_LAYER:
      removeSelectedLayer();
      break;
    default:
      event.Skip();
      break;
  }
}

void SceneMaterialTree::chooseImportFile(wxEventType type) {
  wxFileDialog dialog(this, tr("Choose a file"), GetMaterialsFolder(), wxEmptyString, kMaterialFilter,
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return;
  const wxString path = chosenPath(dialog);
  if (path.empty()) return;
  // The folder is remembered before the event goes out, whatever comes of the import. Cancelling
  // the dialog leaves it unchanged.
  SetLastImportFolder(wxFileName(path).GetPath());
  sendEvent(type, path);
}

void SceneMaterialTree::chooseExportFile() {
  // A material's name may hold characters that a file name cannot, so they are taken out before it
  // is offered.
  const wxString offered = TavLumoCore::removeForbiddenFileChars(currentMaterialName.ToStdWstring());
  wxFileDialog dialog(this, tr("Choose a file"), GetExportFolder(), offered, kMaterialFilter,
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return;
  // Tested before the extension is added, since afterwards an empty answer would no longer look
  // empty.
  if (chosenPath(dialog).empty()) return;
  const wxString path = withMaterialExtension(chosenPath(dialog));
  SetLastExportFolder(wxFileName(path).GetPath());
  sendEvent(EVT_EXPORT_MATERIAL, path);
}

void SceneMaterialTree::addLayerFromMenu() {
  // The kind comes from the selected group, or from the group of a selected layer. If neither is
  // selected it is -1, for which AddLayerItem finds no group, so nothing is added and no event is
  // sent.
  const int kind = GetLayerKind(treeCtrl->GetSelection());
  const NodePtr node = FindCurrentMaterialNode();
  const wxString name = MakeUniqueLayerName(node, TavLumoCore::brdfLayerMarkerName(kind));
  if (AddLayerItem(node, kind, name, false)) sendEvent(EVT_LAYER_ADDED, name, kind);
}

void SceneMaterialTree::removeSelectedLayer() {
  const wxTreeItemId selected = treeCtrl->GetSelection();
  if (!IsLayerItem(selected)) return;
  // Kind and name are read before the item is deleted, because both come from the item. The event
  // follows the deletion, so receivers see the tree without the layer.
  const int kind = GetLayerKind(selected);
  const wxString name = treeCtrl->GetItemText(selected);
  treeCtrl->Delete(selected);
  sendEvent(EVT_LAYER_REMOVED, name, kind);
}

void SceneMaterialTree::OnBeginDrag(wxTreeEvent &event) {
  if (!IsLayerItem(event.GetItem())) return;
  draggedItem = event.GetItem();
  // wxWidgets does not start a tree drag unless the handler allows it, so returning without this
  // call keeps materials and groups in place.
  event.Allow();
}

void SceneMaterialTree::OnEndDrag(wxTreeEvent &event) {
  if (!treeCtrl || !draggedItem.IsOk()) return;
  const wxTreeItemId dragged = draggedItem;
  // Forgotten at once, so each way out below leaves no old item behind for the next drag.
  draggedItem.Unset();
  const wxTreeItemId target = event.GetItem();
  if (target == dragged) {
    treeCtrl->SelectItem(dragged);
    return;
  }
  // Only a layer of the same group takes the drop.
  const wxTreeItemId group = treeCtrl->GetItemParent(dragged);
  if (!target.IsOk() || treeCtrl->GetItemParent(target) != group) return;
  bool targetFirst = false;  // the target comes before the dragged layer
  wxTreeItemIdValue cookie;
  // Walks the group until it meets either of the two layers; whichever comes first tells the
  // direction of the drag.
  for (wxTreeItemId child = treeCtrl->GetFirstChild(group, cookie); child.IsOk();
       child = treeCtrl->GetNextChild(group, cookie)) {
    if (child == target) {
      targetFirst = true;
      break;
    }
    if (child == dragged) break;
  }
  // The layer takes the target's place. In A, B, C, D, dragging B onto D puts it after D, giving
  // A, C, D, B; dragging D onto B puts it after A, giving A, D, B, C. Dropped on the first layer
  // from below there is nothing to follow, so it is put in front. The item found here is never the
  // dragged one.
  const wxTreeItemId after = targetFirst ? treeCtrl->GetPrevSibling(target) : target;
  const wxString label = treeCtrl->GetItemText(dragged);
  const int image = treeCtrl->GetItemImage(dragged);
  // The tree control has no move, so a copy with the same text and icon is inserted and the
  // original deleted. The old item handle is invalid after that, and the new one is used for the
  // selection and the event.
  const wxTreeItemId moved =
      after.IsOk() ? treeCtrl->InsertItem(group, after, label, image) : treeCtrl->PrependItem(group, label, image);
  treeCtrl->Delete(dragged);
  treeCtrl->SelectItem(moved);
  // Reports the layer and the one it now follows, with an empty second name when it has become the
  // first of its group. In the example of B dragged onto D, the pair is B and D.
  sendEvent(EVT_LAYER_MOVED, joinNamePair(label, after.IsOk() ? treeCtrl->GetItemText(after) : wxString()),
            GetLayerKind(moved));
}

}  // namespace LumoME
