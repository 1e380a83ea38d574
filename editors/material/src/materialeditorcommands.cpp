// The editor's file and material commands: new, duplicate, rename, remove
// and purge scene materials, material files in and out (singly, into a
// material, by folder), the linked-material operations and the preview save.
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/intl.h>

#include <set>

#include "core/fileutils.h"
#include "core/materialcomposite.h"
#include "core/materialfile.h"
#include "core/materiallinked.h"
#include "core/materialtree.h"
#include "core/materialwrappers.h"
#include "core/plugman.h"
#include "core/scenematerials.h"
#include "coregui/foldpanel.h"
#include "coregui/renderwindow.h"
#include "lumome/materialcommands.h"
#include "lumome/materialeditor.h"
#include "lumome/scenematerialtree.h"
#include "texture/textureeditor.h"
#include "freeze.h"

namespace LumoME {

using TavLumoCore::BaseMaterial;
namespace MaterialKind = TavLumoCore::MaterialKind;
using TavLumoCore::SceneMaterials;

namespace {

using MaterialPtr = std::shared_ptr<BaseMaterial>;

void exclamation(const wxString &text, const wxString &caption) {
  wxMessageBox(text, caption, wxOK | wxICON_EXCLAMATION, nullptr);
}

void defaultBox(const wxString &text) { wxMessageBox(text, wxMessageBoxCaptionStr, wxOK | wxCENTRE, nullptr); }

// Covers only the two kinds that MakeLinkedMaterial turns away. Angle-blend materials also have
// two inner materials, see innerPair, but are not counted here.
bool isTwoSidedKind(int kind) { return kind == MaterialKind::TwoSided || kind == MaterialKind::Qel2Sided; }

// The first and second inner material of a two-sided, Qel two-sided or
// angle-blend material (as references to the fields); null otherwise.
std::pair<MaterialPtr *, MaterialPtr *> innerPair(const MaterialPtr &material) {
  // The returned pointers address fields inside the material, so the caller must keep the material
  // alive while using them. Writing through one replaces the inner material in place.
  if (auto *m = dynamic_cast<TavLumoCore::Material2Sided *>(material.get())) return {&m->front, &m->back};
  if (auto *m = dynamic_cast<TavLumoCore::MaterialQel2Sided *>(material.get())) return {&m->front, &m->back};
  if (auto *m = dynamic_cast<TavLumoCore::MaterialAngleBlend *>(material.get()))
    return {&m->firstMaterial, &m->secondMaterial};
  return {nullptr, nullptr};
}

// The inner material field of the wrappers that may hold the one link of an
// exported material (bump, environment override, displaced, object
// exclusion, alpha contribution); null for any other kind.
MaterialPtr *wrapperInner(BaseMaterial *material) {
  // Gives the address of the field rather than its value, because UnlinkForExport overwrites it to
  // splice a link out of the chain.
  if (auto *m = dynamic_cast<TavLumoCore::MaterialBump *>(material)) return &m->baseMaterial;
  if (auto *m = dynamic_cast<TavLumoCore::MaterialOverrideEnvironment *>(material)) return &m->baseMaterial;
  if (auto *m = dynamic_cast<TavLumoCore::MaterialDisplaced *>(material)) return &m->baseMaterial;
  if (auto *m = dynamic_cast<TavLumoCore::MaterialObjectExclusion *>(material)) return &m->baseMaterial;
  if (auto *m = dynamic_cast<TavLumoCore::MaterialAlphaContribution *>(material)) return &m->baseMaterial;
  return nullptr;
}

// A reference stands for the scene material whose id it holds (empty when
// that is missing); any other material for itself.
MaterialPtr resolveReference(const MaterialPtr &material) {
  // Follows one step only: a reference to another reference comes back as that second reference,
  // and the callers have to allow for it. Null stays null.
  if (!material || material->getKind() != MaterialKind::Reference) return material;
  const auto *reference = static_cast<const TavLumoCore::MaterialReference *>(material.get());
  return SceneMaterials::instance()->findById(reference->referenceId);
}

using NameSet = std::set<std::wstring, TavLumoCore::LessNoCase>;

// Records, to any depth, the names of the materials a used material keeps
// alive through the materials it holds; `visited` ends walks that come back.
void recordInnerNames(const MaterialPtr &material, NameSet &names, std::set<const BaseMaterial *> &visited) {
  // The starting material's own name is not recorded, only those below it. If A refers to B and B
  // holds C, a walk from A records B and C. The caller shares `visited` between walks, so a
  // material used by several others is descended into once.
  const MaterialPtr walked = resolveReference(material);
  // A reference met here names a missing material or another reference:
  // its cached copy is not what the scene uses.
  if (!walked || walked->getKind() == MaterialKind::Reference || !visited.insert(walked.get()).second) return;
  for (const MaterialPtr &nested : TavLumoCore::nestedMaterials(*walked)) {
    const MaterialPtr inner = resolveReference(nested);
    if (!inner) continue;
    // Recorded before the recursion, which returns at once for a material already visited. The
    // name therefore gets in even when the walk below it is cut short.
    names.insert(inner->name);
    recordInnerNames(inner, names, visited);
  }
}

}  // namespace

// ---- Names and layers

wxString stripTrailingSpaces(const wxString &text) {
  size_t end = text.length();
  while (end > 0 && wxIsspace(text[end - 1])) --end;
  return text.Left(end);
}

// Strips ASCII digits only, and a name made of nothing but digits becomes empty: "Brick012" gives
// "Brick", "42" gives "".
wxString stripTrailingDigits(const wxString &text) {
  size_t end = text.length();
  while (end > 0 && text[end - 1] >= '0' && text[end - 1] <= '9') --end;
  return text.Left(end);
}

// Returns the name untouched when it is free; otherwise replaces its trailing number with the
// first free one, counting from 1. The comparison ignores case. With "Layer 2" and "layer 1"
// taken, "Layer 2" is reduced to "Layer ", then "Layer 1" and "Layer 2" are rejected and "Layer 3"
// is returned.
wxString makeUniqueName(const wxString &name, const std::vector<wxString> &names) {
  auto taken = [&names](const wxString &candidate) {
    for (const wxString &n : names)
      if (n.IsSameAs(candidate, false)) return true;
    return false;
  };
  if (!taken(name)) return name;
  // Spaces go first so that digits hidden behind them are found: "Wood3 " becomes "Wood". A space
  // in front of the digits stays and separates the new number from the text.
  const wxString base = stripTrailingDigits(stripTrailingSpaces(name));
  for (unsigned long n = 1;; ++n) {
    const wxString candidate = base + wxString::Format("%lu", n);
    if (!taken(candidate)) return candidate;
  }
}

// A null material, or one that is not itself layered, gives an empty list; wrappers are not
// searched here. Callers find the layered material first with collectMaterialsOfKind.
std::vector<wxString> collectLayerNames(const MaterialPtr &material) {
  std::vector<wxString> names;
  if (auto *layered = dynamic_cast<TavLumoCore::MaterialLayeredBRDF *>(material.get()))
    for (const auto &layer : layered->layers)
      if (layer) names.emplace_back(layer->name);
  return names;
}

// Renames the layer object that is passed in, not a copy, comparing it with the layers of each
// layered material found within `material`.
void makeLayerNamesUnique(const std::shared_ptr<TavLumoCore::Base_BRDF> &layer, const MaterialPtr &material) {
  if (!layer) return;
  for (const MaterialPtr &layered : TavLumoCore::collectMaterialsOfKind(material, MaterialKind::LayeredBRDF))
    layer->name = makeUniqueName(layer->name, collectLayerNames(layered)).ToStdWstring();
}

// Does nothing unless exactly one layered material is found. markFlag is also what
// FindNativeDiffuseLayer searches for, so layers cleared here no longer match that search.
void clearReadOnlyLayerFlags(const MaterialPtr &material) {
  const auto found = TavLumoCore::collectMaterialsOfKind(material, MaterialKind::LayeredBRDF);
  if (found.size() != 1) return;
  for (const auto &layer : static_cast<TavLumoCore::MaterialLayeredBRDF &>(*found.front()).layers)
    if (layer) layer->markFlag = false;
}

// Turns a material name into a file name without folder or extension: "lib/Oak.v2" gives "Oak".
// The folder part must be cut before the dot is looked for, or a name such as "a.b/Oak" would be
// cut down to "a". A name that starts with its only dot gives an empty base.
wxString materialFileBase(const wxString &materialName) {
  wxString base = materialName;
  const size_t separator = base.find_last_of("/\\");
  if (separator != wxString::npos) base = base.Mid(separator + 1);
  const size_t dot = base.find_last_of('.');
  if (dot != wxString::npos) base = base.Left(dot);
  return TavLumoCore::removeForbiddenFileChars(base.ToStdWstring());
}

// ---- Folder walk

wxBasicDirTraverser::wxBasicDirTraverser(wxArrayString &files, const wxString &root, unsigned depthLimit)
    : files(files), root(wxFileName::DirName(root)), depthLimit(depthLimit) {
  // Made absolute in the same way as the folders in OnDir, because depth is the difference between
  // the two directory counts. A relative root would have too small a count and make its subfolders
  // seem too deep.
  this->root.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
}

// The extension is given without its dot, since OnFile compares it with wxFileName::GetExt, which
// returns none. Until this is called, OnFile accepts files of any extension.
void wxBasicDirTraverser::SetExtensionFilter(const wxString &ext) {
  filterByExtension = true;
  extension = ext;
}

wxDirTraverseResult wxBasicDirTraverser::OnFile(const wxString &filename) {
  if (!filterByExtension || wxFileName(filename).GetExt().IsSameAs(extension, false)) files.Add(filename);
  return wxDIR_CONTINUE;
}

// Depth is counted from the root: with root /lib, the folder /lib/wood has depth 1 and
// /lib/wood/oak depth 2. A limit of 0 therefore keeps the walk to files directly in the root.
// wxDIR_IGNORE skips just this folder, and the walk goes on with its siblings.
wxDirTraverseResult wxBasicDirTraverser::OnDir(const wxString &dirname) {
  wxFileName dir = wxFileName::DirName(dirname);
  dir.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
  const size_t count = dir.GetDirCount();
  const size_t rootCount = root.GetDirCount();
  const size_t depth = count > rootCount ? count - rootCount : 0;
  return depth <= depthLimit ? wxDIR_CONTINUE : wxDIR_IGNORE;
}

// ---- Creating, copying, renaming, removing

bool MaterialEditor::NewMaterial(wxString &name, const wxString &baseName, int kind) {
  // `name` is purely an output and is set before the entry is created. On failure it may hold a
  // name that has no material behind it, so callers must check the result or look the name up in
  // the table.
  auto freeze = freezeOf(foldBar);
  if (!CommitEdits(false) || !materialTree) return false;
  name = materialTree->MakeUniqueMaterialName(baseName);
  // NewLinkedMaterial calls back into this method with the layered kind, so the recursion ends
  // after one round. It takes the base name from the native link, so `baseName` plays no part for
  // linked materials.
  if (kind == MaterialKind::Linked) return NewLinkedMaterial(name);
  if (!materialTree->CreateNewMaterial(name, kind)) return false;
  return ShowMaterial(SceneMaterials::instance()->find(name.ToStdWstring()));
}

bool MaterialEditor::NewLinkedMaterial(wxString &name) {
  MaterialPtr link;
  GetNativeMaterialLink(link);
  if (!link || !materialTree) return false;
  // Creates an ordinary layered material as a placeholder. This settles a unique name and gives a
  // table entry and a current tree node, which the link then takes over.
  if (!NewMaterial(name, link->name, MaterialKind::LayeredBRDF)) return false;
  link->name = name.ToStdWstring();
  SetSceneMaterial(link, SceneMaterials::instance()->find(link->name));
  if (SceneMaterialTree::NodePtr node = materialTree->FindCurrentMaterialNode())
    materialTree->AddMaterialEntry(link, node, true);
  const bool shown = ShowMaterial(link);
  OnLinkedMaterialCreated(link);
  // Read back after the hook has run, so the caller gets the name the link carries at that point.
  name = link->name;
  return shown;
}

bool MaterialEditor::DuplicateMaterial(const wxString &name, wxString &newName, const wxString &baseName) {
  auto freeze = freezeOf(foldBar);
  if (!CommitEdits(false) || !materialTree || !SelectMaterial(name)) return false;
  const MaterialPtr stored = SceneMaterials::instance()->find(name.ToStdWstring());
  // Copied before NewMaterial runs, which creates an entry of the same kind. The copy then takes
  // the new name and replaces the content of that entry, and the last CommitEdits completes the
  // operation.
  const MaterialPtr copy = stored ? stored->copy() : nullptr;
  if (!copy) return false;
  if (!NewMaterial(newName, baseName.empty() ? name : baseName, copy->getKind())) return false;
  copy->name = newName.ToStdWstring();
  if (!materialTree->RefreshMaterialEntry(copy, newName) || !ShowMaterial(copy)) return false;
  return CommitEdits(false);
}

bool MaterialEditor::RenameMaterial(const wxString &oldName, const wxString &newName, bool showMessages,
                                    wxString &errorText) {
  if (oldName == newName) return true;
  auto refuse = [&](const wxString &text) {
    errorText = text;
    if (showMessages) exclamation(text, "Rename material");
    return false;
  };
  // A change of case alone, such as "wood" to "Wood", skips validateName but still has to pass the
  // CanRenameMaterial hook.
  if (!oldName.IsSameAs(newName, false)) {
    std::wstring message;
    if (!SceneMaterials::instance()->validateName(newName.ToStdWstring(), message)) return refuse(message);
  }
  wxString hookText;
  // Zero means the hook refuses, with its reason in hookText. Only refusals made through `refuse`
  // fill errorText; a false from RenameSceneMaterial below returns without a text.
  if (CanRenameMaterial(oldName, newName, hookText) == 0) return refuse(hookText);
  // The list follows the table only: a rename the table refused leaves both.
  if (!RenameSceneMaterial(newName, oldName)) return false;
  if (materialTree) materialTree->RenameMaterialEntry(oldName, newName);
  return true;
}

bool MaterialEditor::RemoveMaterial(const wxString &name, bool ask) {
  if (!materialTree) return false;
  if (ask) {
    // The result has three cases: zero removes the material without a question, a positive count
    // warns that objects use it, and a negative value asks the general question. With `ask` false,
    // use is not checked at all.
    const int users = SelectObjectsByMaterial(name, false);
    if (users != 0) {
      const wxString question =
          users > 0 ? _("This material is applied to objects in the scene - are you sure you wish to remove it?")
                    : _("Are you sure you wish to remove this material from the scene?");
      if (wxMessageBox(question, _("Remove material"), wxYES_NO | wxNO_DEFAULT, nullptr) != wxYES) return false;
    }
  }
  materialTree->RemoveMaterialEntry(name);
  RemoveSceneMaterial(name);
  return true;
}

void MaterialEditor::PurgeUnusedMaterials() {
  if (!materialTree) return;
  auto table = SceneMaterials::instance();
  std::vector<std::wstring> names;
  table->getNames(names);
  auto isDefault = [](const std::wstring &name) {
    return TavLumoCore::equalsNoCase(name, SceneMaterials::defaultMaterialName);
  };
  // Use is gathered over the whole table before anything is removed, because a material may be
  // held by one that comes later in the list. If Frame is applied to an object and refers to Oak,
  // Oak must survive although no object uses it directly.
  NameSet used;
  NameSet inner;
  std::set<const BaseMaterial *> visited;
  for (const std::wstring &name : names) {
    // Only a result of exactly zero counts as unused, so a negative one keeps the material.
    if (isDefault(name) || SelectObjectsByMaterial(name, false) == 0) continue;
    used.insert(name);
    recordInnerNames(table->find(name), inner, visited);
  }
  for (const std::wstring &name : names) {
    if (isDefault(name) || used.count(name) || inner.count(name)) continue;
    materialTree->RemoveMaterialEntry(name);
    table->remove(name);
  }
}

// ---- Material files out

bool MaterialEditor::ExportOrvmat(const wxString &name, const wxString &path, bool showErrors) {
  if (path.empty()) {
    if (showErrors) defaultBox(_("Failed acquiring current material"));
    return false;
  }
  const MaterialPtr material = SceneMaterials::instance()->find(name.ToStdWstring());
  if (!material) {
    if (showErrors) exclamation(wxString::Format("%s is not a valid scene material!", name), "Export Orvmat Error");
    return false;
  }
  MaterialPtr prepared;
  // Works on a copy because UnlinkForExport edits what it is given: it clears layer flags, renames
  // the inner material and rewires wrappers. A null result means that the material could not be
  // brought into a form without links.
  UnlinkForExport(prepared, material->copy());
  if (!prepared) {
    if (showErrors) exclamation(wxString::Format("Failed to add %s to a Orvmat file!", name), "Export Orvmat Error");
    return false;
  }
  TavLumoCore::OrvMatFile file;
  file.addMaterial(prepared);
  const bool saved = file.saveFile(path.ToStdWstring());
  if (!saved && showErrors)
    exclamation(wxString::Format("Exporting %s to %s failed!", name, path), "Export Orvmat Error");
  return saved;
}

bool MaterialEditor::ExportOrvmatDialog(const wxString &name, const wxString &path, bool showErrors) {
  if (!path.empty()) return ExportOrvmat(name, path, showErrors);
  wxFileDialog dialog(nullptr, "Choose a file", wxEmptyString, wxEmptyString, "Orvmat files (*.orvmat)|*.orvmat",
                      wxFD_SAVE);
  // Cancelling returns false without a message, even when showErrors is set. A confirmed but empty
  // path goes on to ExportOrvmat, which reports it.
  if (dialog.ShowModal() != wxID_OK) return false;
  wxString chosen = dialog.GetPath();
  if (chosen.empty() && !dialog.GetFilename().empty())
    chosen = wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
  return ExportOrvmat(name, chosen, showErrors);
}

// Leaves `out` null to signal refusal. A material without links passes through as the same object;
// a single link is dissolved when it is the material itself or sits directly in a wrapper known to
// wrapperInner. A bump over a link over a layered material becomes a bump over the layered
// material.
void MaterialEditor::UnlinkForExport(MaterialPtr &out, const MaterialPtr &material) {
  out.reset();
  if (!material) return;
  const auto links = TavLumoCore::collectMaterialsOfKind(material, MaterialKind::Linked);
  if (links.empty()) {
    out = material;
    return;
  }
  // Only a single link can be dissolved; two or more are refused alike.
  if (links.size() != 1) return;
  auto *link = static_cast<TavLumoCore::MaterialLinked *>(links.front().get());
  clearReadOnlyLayerFlags(material);
  if (material.get() == link) {
    if (!link->innerMaterial) return;
    // The link carries the name the scene knows, while MakeLinkedMaterial gives the inner one a
    // "Linked_inner_" name, so the link's name is handed down before the link is dropped.
    link->innerMaterial->name = link->name;
    out = link->innerMaterial;
    return;
  }
  const MaterialPtr holder = TavLumoCore::findParentWrapper(links.front(), material);
  MaterialPtr *inner = holder ? wrapperInner(holder.get()) : nullptr;
  if (!inner) return;
  *inner = link->innerMaterial;
  out = material;
}

// Wraps a material in a new link after adding a clone of the native link's marked diffuse layer to
// it. `out` stays null on refusal: for null or two-sided input, for more than one link, or for one
// link without allowRelink. The material passed in is changed in place, so a caller that needs the
// original must pass a copy.
void MaterialEditor::MakeLinkedMaterial(MaterialPtr &out, const MaterialPtr &material, bool allowRelink) {
  out.reset();
  if (!material || isTwoSidedKind(material->getKind())) return;
  MaterialPtr base = material;
  const size_t links = TavLumoCore::collectMaterialsOfKind(base, MaterialKind::Linked).size();
  if (links > 1 || (links == 1 && !allowRelink)) return;
  if (links == 1) {
    // The input is `material` rather than `base`, because UnlinkForExport resets its output first
    // and would empty its own input if both were the same variable.
    UnlinkForExport(base, material);
    if (!base) return;
  }
  MaterialPtr native;
  GetNativeMaterialLink(native);
  if (!native) return;
  std::shared_ptr<TavLumoCore::Base_BRDF> layer;
  FindNativeDiffuseLayer(layer, native);
  if (!layer) return;
  const auto layered = TavLumoCore::collectMaterialsOfKind(base, MaterialKind::LayeredBRDF);
  // Exactly one layered material is required, so that there is no doubt about which one receives
  // the layer.
  if (layered.size() != 1) return;
  // Must come before the clone below, which takes over the adjusted name. The rename falls on the
  // layer object held by `native`.
  makeLayerNamesUnique(layer, base);
  static_cast<TavLumoCore::MaterialLayeredBRDF &>(*layered.front()).layers.push_back(layer->clone());

  auto linked = std::make_shared<TavLumoCore::MaterialLinked>();
  linked->innerMaterial = base;
  linked->name = base->name;
  if (auto *nativeLink = dynamic_cast<TavLumoCore::MaterialLinked *>(native.get())) linked->idData = nativeLink->idData;
  // Only after the link has taken the original name: "Oak" gives a link "Oak" around
  // "Linked_inner_Oak".
  base->name = L"Linked_inner_" + linked->name;
  if (materialTree && materialTree->GetCurrentMaterialName() == wxString(linked->name))
    if (SceneMaterialTree::NodePtr node = materialTree->FindCurrentMaterialNode())
      materialTree->AddMaterialEntry(linked, node, true);
  out = linked;
}

// Yields the first diffuse layer with markFlag set, or null when there is none or the number of
// layered materials is not one. The layer is shared with the link, so MakeLinkedMaterial clones it
// before adding it elsewhere.
void MaterialEditor::FindNativeDiffuseLayer(std::shared_ptr<TavLumoCore::Base_BRDF> &layer, const MaterialPtr &link) {
  layer.reset();
  const auto layered = TavLumoCore::collectMaterialsOfKind(link, MaterialKind::LayeredBRDF);
  if (layered.size() != 1) return;
  for (const auto &candidate : static_cast<TavLumoCore::MaterialLayeredBRDF &>(*layered.front()).layers) {
    if (candidate && candidate->markFlag && candidate->getKind() == TavLumoCore::BRDFKind::Diffuse) {
      layer = candidate;
      return;
    }
  }
}

// ---- Material files in

namespace {

// Adds the material under a unique name made from its own, lists it and
// shows it. False when no entry could be made for it (a kind the editor
// cannot create).
bool addMaterialAsNew(MaterialEditor &editor, const MaterialPtr &material) {
  auto freeze = freezeOf(&editor);
  wxString newName;
  // The result is not used; success is judged by whether the table holds an entry under newName.
  // That also covers a name that was set although creation failed.
  editor.NewMaterial(newName, material->name, material->getKind());
  const MaterialPtr entry = newName.empty() ? nullptr : SceneMaterials::instance()->find(newName.ToStdWstring());
  if (!entry) return false;
  // The caller's material is renamed, and importFromFile relies on this when it looks up the new
  // id by name.
  material->name = newName.ToStdWstring();
  editor.SetSceneMaterial(material, entry);
  editor.ShowMaterial(material);
  SceneMaterialTree *tree = editor.GetMaterialTree();
  if (SceneMaterialTree::NodePtr node = tree ? tree->FindCurrentMaterialNode() : nullptr)
    tree->AddMaterialEntry(material, node, true);
  return true;
}

// Overwrites the stored material, or falls back to adding a new one when ClearMaterialLayers
// fails. In the fallback the material ends up under a fresh unique name instead of the stored one.
bool storeOrAddMaterial(MaterialEditor &editor, const MaterialPtr &material, const MaterialPtr &stored) {
  SceneMaterialTree *tree = editor.GetMaterialTree();
  if (!material || !stored || !tree) return false;
  const wxString storedName = stored->name;
  if (tree->GetCurrentMaterialName() != storedName) tree->SelectMaterial(storedName);
  if (!tree->ClearMaterialLayers(storedName)) return addMaterialAsNew(editor, material);
  editor.ShowMaterial(material);
  tree->ReplaceMaterialEntry(material, storedName);
  editor.SetSceneMaterial(material, stored);
  return true;
}

MaterialPtr importFromFile(MaterialEditor &editor, const TavLumoCore::OrvMatFile &file, const wxString &target) {
  auto freeze = freezeOf(&editor);
  MaterialPtr material;
  // Only the first material in the file is imported.
  if (!file.getMaterial(0, material) || !material) return nullptr;
  const auto inners = innerPair(material);
  // Inner materials become scene materials before the outer one is added. Both pointers are null
  // for kinds without an inner pair, and the loop then does nothing.
  for (MaterialPtr *inner : {inners.first, inners.second}) {
    if (!inner || !*inner) continue;
    if ((*inner)->getKind() == MaterialKind::Reference) {
      auto *reference = static_cast<TavLumoCore::MaterialReference *>(inner->get());
      const MaterialPtr held = reference->cachedMaterial;
      // The id read from the file is replaced by the one the newly added copy has in this scene.
      // held->name is already the unique name at this point.
      if (held && addMaterialAsNew(editor, held))
        reference->referenceId = SceneMaterials::instance()->getIdByName(held->name);
    } else {
      addMaterialAsNew(editor, *inner);
    }
  }
  bool added;
  if (!target.empty()) {
    material->name = target.ToStdWstring();
    added = storeOrAddMaterial(editor, material, SceneMaterials::instance()->find(material->name));
  } else {
    added = addMaterialAsNew(editor, material);
  }
  return added ? material : nullptr;
}

}  // namespace

// An empty targetName adds a new material; otherwise the named one must already exist. These
// checks come before the search paths are touched. `out` is null after any failure, and `quiet`
// suppresses only the messages.
void MaterialEditor::ImportOrvmat(MaterialPtr &out, const wxString &path, const wxString &targetName, bool quiet) {
  out.reset();
  if (!wxFileName::FileExists(path)) {
    if (!quiet) exclamation("Invalid orvmat file path", path);
    return;
  }
  if (!targetName.empty() && !SceneMaterials::instance()->find(targetName.ToStdWstring())) {
    if (!quiet) exclamation(_("Cannot overwrite material - it doesn't exist"), targetName);
    return;
  }
  if (!materialTree) return;
  // Bitmaps stored relative to the file resolve against its folder.
  const std::wstring folder = wxFileName(path).GetPath().ToStdWstring();
  TavLumoCore::addSearchPath(folder);
  TextureEditor::AddSearchPath(folder);
  TavLumoCore::OrvMatFile file;
  if (!file.loadFile(path.ToStdWstring())) {
    if (!quiet) defaultBox(_("Invalid Orvane material file"));
    return;
  }
  out = importFromFile(*this, file, targetName);
}

bool MaterialEditor::ImportOrvmatAsNew(const wxString &path, bool quiet) {
  auto freeze = freezeOf(foldBar);
  MaterialPtr material;
  ImportOrvmat(material, path, wxString(), quiet);
  return material && ShowMaterial(material);
}

bool MaterialEditor::ImportOrvmatInto(const wxString &path, const wxString &targetName, bool quiet) {
  auto freeze = freezeOf(foldBar);
  MaterialPtr material;
  ImportOrvmat(material, path, targetName, quiet);
  // Selects by the material's own name rather than targetName, since storeOrAddMaterial may have
  // added it under a different one.
  if (!material || !materialTree || !materialTree->SelectMaterial(material->name)) return false;
  return ShowMaterial(material);
}

int MaterialEditor::ImportOrvmatFolder(const wxString &folder, bool quiet, bool recurse, int depthLimit) {
  auto freeze = freezeOf(foldBar);
  if (!wxFileName::DirExists(folder)) return 0;
  wxArrayString paths;
  // Without `recurse` the limit is 0, so only files directly in the folder are taken. A negative
  // depthLimit turns into a very large unsigned value and in effect lifts the limit.
  wxBasicDirTraverser traverser(paths, folder, recurse ? static_cast<unsigned>(depthLimit) : 0u);
  traverser.SetExtensionFilter("orvmat");
  wxDir dir(folder);
  if (!dir.IsOpened()) return 0;
  // The file pattern is left empty because the traverser filters by extension itself, ignoring
  // case. wxDIR_DIRS is needed for the walk to enter subfolders.
  dir.Traverse(traverser, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
  int count = 0;
  for (const wxString &path : paths) {
    MaterialPtr material;
    ImportOrvmat(material, path, wxString(), quiet);
    if (!material) continue;
    ShowMaterial(material);
    // Counts the materials imported, whether or not ShowMaterial succeeded; files that fail are
    // skipped and the rest continue.
    ++count;
  }
  return count;
}

// ---- Preview

bool MaterialEditor::SavePreview(const wxString &folder) {
  if (!previewWindow || !materialTree) return false;
  if (!wxFileName::DirExists(folder)) {
    exclamation("Invalid directory provided to MaterialEditor::SavePreview", folder);
    return false;
  }
  // The picture holds an image only once a preview was started in it.
  if (!previewWindow->getRenderer()) return false;
  // The current material's name is reduced to a plain file name first, so "lib/Oak.v2" is saved as
  // "Oak.png" directly in the folder.
  const wxString path = folder + "/" + materialFileBase(materialTree->GetCurrentMaterialName()) + ".png";
  return previewWindow->saveImage(path.ToStdWstring(), wxBITMAP_TYPE_PNG);
}

}  // namespace LumoME
