// The host's material editor: the scene materials kept in step with the
// document's host materials, the preview, the material commands' host side.
#include "lumoforrhino/materialeditorbinding.h"

#include <wx/choicdlg.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <algorithm>

#include "core/previewutils.h"
#include "core/scenematerials.h"
#include "core/textutils.h"
#include "core/texture.h"
#include "core/uvwgen.h"
#include "coregui/dialogs.h"
#include "coregui/renderwindow.h"
#include "coregui/windowutils.h"
#include "lumoforrhino/commands.h"
#include "lumoforrhino/hostmaterial.h"
#include "lumoforrhino/hostwindows.h"
#include "lumoforrhino/materialdata.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/pluginobject.h"
#include "lumoforrhino/scriptobject.h"
#include "lumoforrhino/textutils.h"
#include "lumoforrhino/toolkit.h"
#include "lumome/layeredbrdfproppage.h"
#include "lumome/materialpreviewwindow.h"
#include "lumome/singlepageconnectors.h"

namespace LumoForRhino {

namespace {

using MaterialPtr = LumoME::MaterialEditor::MaterialPtr;

// The undeleted host materials of the document that carry a material of
// that name (case ignored), in table order.
std::vector<int> HostMaterialsOf(const CRhinoDoc& doc, const std::wstring& name) {
  // Gives indices rather than references because the callers go on to modify or delete entries of
  // this same table. Several hits are normal: AddHostMaterial adds a new entry on each call, even
  // for a scene material that already has one.
  std::vector<int> found;
  const CRhinoMaterialTable& table = doc.m_material_table;
  for (int i = 0; i < table.MaterialCount(); ++i) {
    if (table[i].IsDeleted()) continue;
    const LumoForRhinoMaterial* data = LumoForRhinoMaterial::FromHostMaterial(table[i]);
    if (data && data->material && TavLumoCore::equalsNoCase(data->material->name, name)) found.push_back(i);
  }
  return found;
}

// The host material an object renders with: its own or its layer's.
const CRhinoMaterial& MaterialOfObject(const CRhinoDoc& doc, const CRhinoObject& object) {
  // The object's own material index counts only when its source says so; with another source the
  // index may be stale, and the layer decides.
  const ON_3dmObjectAttributes& attributes = object.Attributes();
  if (attributes.MaterialSource() == ON::material_from_object)
    return doc.m_material_table[attributes.m_material_index];
  return doc.m_layer_table[attributes.m_layer_index].LayerMaterial();
}

std::wstring ToWide(const wxString& text) { return text.ToStdWstring(); }

}  // namespace

// ---------------------------------------------------------------------------
// The editor

wxIMPLEMENT_DYNAMIC_CLASS(LumoForRhinoMaterialEditor, LumoME::MaterialEditor);

// The table adds no events of its own and passes them on to the base editor's table.
wxBEGIN_EVENT_TABLE(LumoForRhinoMaterialEditor, LumoME::MaterialEditor)
wxEND_EVENT_TABLE()

LumoForRhinoMaterialEditor::LumoForRhinoMaterialEditor() = default;

LumoForRhinoMaterialEditor::LumoForRhinoMaterialEditor(const wxString& title, const wxString& name) {
  // The pages and the object enumerator are registered before Create, so they are in place while
  // the window is being built.
  RegisterHostPages();
  const EditorWindowSize& size = MaterialEditorSize();
  Create(GetHostWindowWrapper(), wxID_ANY, title, wxDefaultPosition, wxSize(size.cx, size.cy),
         wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR, name);
}

LumoForRhinoMaterialEditor::~LumoForRhinoMaterialEditor() = default;

void LumoForRhinoMaterialEditor::RegisterHostPages() {
  // The layered material's pages serve the kinds 1, 3, 6, 9, 8, 10 and 11.
  LumoME::RegisterLayeredConnector(*this);
  LumoME::RegisterSinglePageConnectors(*this);
  // The enumerator looks up the active document on each call, so it stays valid when the user
  // opens another one.
  SetSceneObjectEnumerator(std::make_shared<LfRSceneObjectEnumerator>());
}

bool LumoForRhinoMaterialEditor::RenderPreview(GenericRenderWindow* window) {
  if (!window) return false;
  // Stopped before the material is fetched, so an old preview ends even when there is nothing to
  // show in its place.
  window->stopRender();
  MaterialPtr edited;
  if (!GetEditedMaterial(edited) || !edited) return false;
  return RenderMaterialPreview(window, edited);
}

// Builds a complete renderer on the side and hands it to the window as the last step, so a failure
// on the way leaves the window with the renderer it had.
bool LumoForRhinoMaterialEditor::RenderMaterialPreview(GenericRenderWindow* window, const MaterialPtr& edited) {
  if (!window || !edited) return false;
  // The preview sphere carries map channel 1 only. The channels are set on a
  // copy: the edited material may share its textures with the scene's.
  MaterialPtr material = PreviewMaterialOf(edited);
  auto renderer = std::make_shared<LumoForRhinoMaterialRenderer>(&previewOptions);
  std::wstring folder;
  CLumoForRhinoPlugIn* plugIn = GetPlugIn();
  // The render plug-ins lie in a folder beneath the plug-in's own, so without that path there is
  // no preview.
  if (!plugIn || !plugIn->GetPlugInFolderPath(folder)) return false;
  renderer->loadPlugins(folder + L"/LumoPlugins");

  auto environment = std::make_shared<TavLumoCore::BitmapTexture>();
  auto generator = std::make_shared<TavLumoCore::GenEnvironmentUVW>();
  generator->mappingType = TavLumoCore::GenEnvironmentUVW::Cubic;
  environment->uvwGen = generator;
  environment->bitmap = std::make_shared<TavLumoCore::BitmapBuffer>();
  // The data folder is the one SetUpMaterialEditor set, the plug-in folder's Data. Only the path
  // is stored here.
  environment->bitmap->filePath = ToWide(GetDataFolder()) + L"/checker_env.jpg";
  renderer->setEnvironment(environment, 1.0f);
  // Indirect light takes an even grey of 0.35 instead of the checker image, which serves the other
  // environment alone.
  renderer->setGIEnvironment(
      std::make_shared<TavLumoCore::AColorTexture>(LmUtils::AColor(0.35f, 0.35f, 0.35f, 1.0f)), 1.0f);
  if (!renderer->setMaterial(material, &LumoME::GetMaterialPreviewOptions())) return false;
  window->setRenderer(renderer);
  return true;
}

// Replaces a material in the scene table and then in each host material of the active document
// that carried the old one. Without a document the table change alone counts as success.
bool LumoForRhinoMaterialEditor::SetSceneMaterial(const MaterialPtr& material, const MaterialPtr& replaced) {
  if (!material || !replaced) return false;
  // Taken before the base call, since the host materials are searched by the name they carried
  // until now.
  const std::wstring oldName = replaced->name;
  // The document follows the table only when the table took the material.
  if (!MaterialEditor::SetSceneMaterial(material, replaced)) return false;
  if (CRhinoDoc* doc = RhinoApp().ActiveDoc()) {
    CRhinoMaterialTable& table = doc->m_material_table;
    for (int i : HostMaterialsOf(*doc, oldName)) {
      // The change is made on a copy and put back under the same index, so objects and layers that
      // refer to this entry by number remain right.
      ON_Material copy = table[i];
      // The user data takes the new material before UpdateHostMaterial brings the host's own
      // fields into line with it.
      if (LumoForRhinoMaterial* data = LumoForRhinoMaterial::FromHostMaterial(copy)) data->material = material;
      UpdateHostMaterial(material, copy);
      table.ModifyMaterial(copy, i, true);
    }
    doc->Redraw();
  }
  return true;
}

bool LumoForRhinoMaterialEditor::RenameSceneMaterial(const wxString& newName, const wxString& oldName) {
  const std::wstring from = ToWide(oldName);
  if (!MaterialEditor::RenameSceneMaterial(newName, oldName)) return false;
  // The table holds a renamed copy; the host materials take it.
  const MaterialPtr renamed = TavLumoCore::SceneMaterials::instance()->find(ToWide(newName));
  if (CRhinoDoc* doc = RhinoApp().ActiveDoc()) {
    CRhinoMaterialTable& table = doc->m_material_table;
    // The host materials still hold the object with the old name, because the table renamed a
    // copy; that is why the old name finds them.
    for (int i : HostMaterialsOf(*doc, from)) {
      ON_Material copy = table[i];
      LumoForRhinoMaterial* data = LumoForRhinoMaterial::FromHostMaterial(copy);
      if (data && data->material) {
        // If the table does not give the new name back, the material held here is renamed in
        // place, so the document still follows.
        if (renamed)
          data->material = renamed;
        else
          data->material->name = ToWide(newName);
        UpdateHostMaterial(data->material, copy);
      }
      table.ModifyMaterial(copy, i, true);
    }
    doc->Redraw();
  }
  return true;
}

// Works from the outside in: layers and objects let go of the host materials first, and only then
// are these deleted. The other order would leave indices pointing at deleted entries.
bool LumoForRhinoMaterialEditor::RemoveSceneMaterial(const wxString& name) {
  const std::wstring removed = ToWide(name);
  if (!MaterialEditor::RemoveSceneMaterial(name)) return false;
  CRhinoDoc* doc = RhinoApp().ActiveDoc();
  // With no document open, the removal from the scene table is the whole job.
  if (!doc) return true;
  // Collected once, before any change, so that layers, objects and the deletion all work from the
  // same set.
  const std::vector<int> gone = HostMaterialsOf(*doc, removed);
  auto isGone = [&gone](int index) { return std::find(gone.begin(), gone.end(), index) != gone.end(); };
  if (!gone.empty()) {
    CRhinoLayerTable& layers = doc->m_layer_table;
    for (int i = 0; i < layers.LayerCount(); ++i) {
      if (!isGone(layers[i].RenderMaterialIndex())) continue;
      ON_Layer layer = layers[i];
      // In Rhino an index of -1 means that no material is assigned.
      layer.SetRenderMaterialIndex(-1);
      layers.ModifyLayer(layer, i, false);
    }
    // This walk asks for all objects, not just the undeleted ones that SelectObjectsByMaterial
    // visits.
    CRhinoObjectIterator it(*doc, CRhinoObjectIterator::all_objects, CRhinoObjectIterator::active_objects);
    for (CRhinoObject* object = it.First(); object; object = it.Next()) {
      // The index is compared whatever the material source is, so an object that renders by layer
      // but still remembers a removed index is reset too.
      if (!isGone(object->Attributes().m_material_index)) continue;
      ON_3dmObjectAttributes attributes = object->Attributes();
      attributes.m_material_index = -1;
      // Index and source change together; the object then takes its layer's material, which the
      // loop above has already cleared if it was a removed one.
      attributes.m_material_source = ON::material_from_layer;
      object->ModifyAttributes(attributes, false, true);
    }
    for (int i : gone) doc->m_material_table.DeleteMaterial(i);
  }
  doc->Redraw();
  return true;
}

// Counts the objects that render with the material, through their own assignment or their layer's.
// With `select` false it is a pure count and the user's selection stays.
int LumoForRhinoMaterialEditor::SelectObjectsByMaterial(const wxString& name, bool select) {
  if (name.empty()) return 0;
  CRhinoDoc* doc = RhinoApp().ActiveDoc();
  if (!doc) return 0;
  // Clearing the old selection first leaves exactly the matching objects selected.
  if (select) doc->UnselectAll(false);
  const std::wstring wanted = ToWide(name);
  int count = 0;
  CRhinoObjectIterator it(*doc, CRhinoObjectIterator::undeleted_objects, CRhinoObjectIterator::active_objects);
  for (CRhinoObject* object = it.First(); object; object = it.Next()) {
    const LumoForRhinoMaterial* data = LumoForRhinoMaterial::FromHostMaterial(MaterialOfObject(*doc, *object));
    if (!data || !data->material || !TavLumoCore::equalsNoCase(data->material->name, wanted)) continue;
    ++count;
    if (select) object->Select(true, true, true, false);
  }
  doc->Redraw();
  return count;
}

int LumoForRhinoMaterialEditor::ApplyMaterialToObjects(const wxString& name) {
  if (name.empty()) return 0;
  CRhinoDoc* doc = RhinoApp().ActiveDoc();
  if (!doc) return 0;
  // The selection is gathered in full before the loop below, since ModifyAttributes changes the
  // very objects the iterator walks over.
  std::vector<CRhinoObject*> selected;
  CRhinoObjectIterator it(*doc, CRhinoObjectIterator::undeleted_objects, CRhinoObjectIterator::active_objects);
  it.EnableSelectedFilter();
  for (CRhinoObject* object = it.First(); object; object = it.Next()) selected.push_back(object);
  if (selected.empty()) {
    RhinoMessageBox(wxGetTranslation(L"No objects are selected").wc_str(),
                    wxGetTranslation(L"Lumo for Rhino").wc_str(), MB_ICONEXCLAMATION);
    doc->Redraw();
    return 0;
  }
  for (CRhinoObject* object : selected) {
    // Each object gets a host material of its own: three selected objects add three table entries
    // that share one scene material. HostMaterialsOf later finds all three by name.
    const int index = AddHostMaterial(ToWide(name));
    if (index < 0) return 0;
    ON_3dmObjectAttributes attributes = object->Attributes();
    // The source has to change with the index, as an object set to render by layer would ignore
    // the index.
    attributes.m_material_source = ON::material_from_object;
    attributes.m_material_index = index;
    object->ModifyAttributes(attributes, true, false);
  }
  doc->Redraw();
  return 1;
}

int LumoForRhinoMaterialEditor::ApplyMaterialToLayers(const wxString& name) {
  if (name.empty()) return 0;
  CRhinoDoc* doc = RhinoApp().ActiveDoc();
  if (!doc) return 0;
  CRhinoLayerTable& layers = doc->m_layer_table;
  ON_SimpleArray<const CRhinoLayer*> sorted;
  layers.GetSortedList(sorted, true);
  // One host material serves all the chosen layers, unlike the one per object in
  // ApplyMaterialToObjects.
  const int index = AddHostMaterial(ToWide(name));
  if (index < 0) return 0;
  wxArrayString names;
  // The names go in the order of `sorted`, so a row number from the dialog is also an index into
  // that array.
  for (int i = 0; i < sorted.Count(); ++i) names.Add(wxString(sorted[i]->LayerName().Array()));
  wxMultiChoiceDialog dialog(GetHostWindowWrapper(), wxGetTranslation(L"Select layer(s) by name"),
                             wxGetTranslation(L"Apply material to selected layer(s)"), names);
  dialog.SetSize(200, 150);
  dialog.Centre();
  wxArrayInt chosen;
  // Cancelling leaves `chosen` empty: no layer is touched and the result is 0.
  if (dialog.ShowModal() == wxID_OK) chosen = dialog.GetSelections();
  for (int choice : chosen) {
    if (choice < 0 || choice >= sorted.Count()) continue;
    ON_Layer layer = *sorted[choice];
    layer.SetRenderMaterialIndex(index);
    // The table wants the layer's own index, not its row. Row 0 of the sorted list may well be
    // layer 4 of the table.
    layers.ModifyLayer(layer, sorted[choice]->LayerIndex(), false);
  }
  doc->Redraw();
  return chosen.empty() ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Preview renderer and object enumerator

LumoForRhinoMaterialRenderer::~LumoForRhinoMaterialRenderer() { thread.join(); }

// When the thread does not start, nothing else would report an end, so the progress is marked done
// here for those who wait on it.
bool LumoForRhinoMaterialRenderer::startRender() {
  if (thread.start(*this)) return true;
  if (getProgress()) getProgress()->setDone(1);
  return false;
}

// Appends to the caller's list without clearing it. Objects are given by their id as text, and
// only normal and locked ones are asked for, so hidden ones stay out.
void LfRSceneObjectEnumerator::EnumerateObjects(std::vector<std::wstring>& objects) {
  CRhinoDoc* doc = RhinoApp().ActiveDoc();
  if (!doc) return;
  CRhinoObjectIterator it(*doc, CRhinoObjectIterator::normal_or_locked_objects, CRhinoObjectIterator::active_objects);
  for (CRhinoObject* object = it.First(); object; object = it.Next()) {
    ON_wString id;
    ON_UuidToString(object->Attributes().m_uuid, id);
    objects.push_back(fromONwString(id));
  }
}

// Gives null for a null material and also when the copy fails.
MaterialPtr PreviewMaterialOf(const MaterialPtr& material) {
  if (!material) return nullptr;
  MaterialPtr copy = material->copy();
  if (copy) TavLumoCore::setMaterialMapChannel(copy, 1, -1);
  return copy;
}

// ---------------------------------------------------------------------------
// Host operations of the material commands

namespace {

// Gives a new host material the user data that carries `material`; false
// (nothing attached) when the host refuses it.
bool LinkHostMaterial(ON_Material& host, const MaterialPtr& material) {
  auto* data = new LumoForRhinoMaterial();
  data->material = material;
  // On success the host material owns the data and frees it later. On refusal it is still ours,
  // hence the delete.
  if (host.AttachUserData(data)) return true;
  delete data;
  return false;
}

}  // namespace

// Adds a fresh host material for a scene material and returns its table index, or -1 when the name
// is unknown, no document is open or the user data is refused. It does not look for an existing
// entry.
int AddHostMaterial(const std::wstring& name) {
  const MaterialPtr material = TavLumoCore::SceneMaterials::instance()->find(name);
  CRhinoDoc* doc = RhinoApp().ActiveDoc();
  if (!material || !doc) return -1;
  ON_Material host;
  if (!LinkHostMaterial(host, material)) return -1;
  // Needs the user data attached above, from which it fills the host's own fields.
  UpdateHostMaterialFromUserData(host);
  return doc->m_material_table.AddMaterial(host, false);
}

// Interactively the user picks from a list; in a script the name is typed at the prompt. `name` is
// written only on success.
CRhinoCommand::result AskSceneMaterialName(const CRhinoCommandContext& context, ON_wString& name) {
  if (context.IsInteractive()) {
    std::vector<std::wstring> names;
    TavLumoCore::SceneMaterials::instance()->getNames(names);
    if (names.empty()) {
      wxMessageBox(L"No Lumo scene materials to choose from", L"Message", wxOK | wxCENTRE);
      return CRhinoCommand::failure;
    }
    std::wstring chosen;
    bool confirmed = false;
    {
      // The host's window is disabled just while the list is open and is usable again before the
      // messages below.
      wxScopedWindowDisabler disabled(GetHostWindowWrapper());
      confirmed = TavLumoCore::chooseName(L"None", names, chosen, RhinoApp().MainWnd());
    }
    if (!confirmed) {
      RhinoApp().Print(L"User cancelled\n");
      return CRhinoCommand::cancel;
    }
    name = chosen.c_str();
    return CRhinoCommand::success;
  }
  ON_wString answer;
  if (RhinoGetString(L"What Lumo material would you like to apply?", nullptr, answer, false) !=
      CRhinoCommand::success) {
    RhinoApp().Print(L"Failed to obtain Lumo material name");
    return CRhinoCommand::failure;
  }
  // A typed name is passed on unchecked; CreateHostMaterial reports one that no scene material
  // has.
  name = answer;
  return CRhinoCommand::success;
}

// Both ways end with a layer that is neither locked nor deleted: the list offers no others, and
// the typed name is tested for each state with a message of its own.
CRhinoCommand::result AskLayerName(const CRhinoCommandContext& context, ON_wString& name) {
  CRhinoDoc& doc = context.m_doc;
  const CRhinoLayerTable& layers = doc.m_layer_table;
  if (context.IsInteractive()) {
    std::vector<std::wstring> names;
    for (int i = 0; i < layers.LayerCount(); ++i)
      if (!layers[i].IsLocked() && !layers[i].IsDeleted()) names.push_back(fromONwString(layers[i].LayerName()));
    if (names.empty()) return CRhinoCommand::failure;
    std::wstring chosen;
    int index = -1;
    // The index counts within `names`, not within the layer table, so it serves only as a sign
    // that something was picked.
    if (!TavLumoCore::chooseName(L"None", names, chosen, RhinoApp().MainWnd(), &index) || index < 0)
      return CRhinoCommand::cancel;
    name = chosen.c_str();
    return CRhinoCommand::success;
  }
  ON_wString answer;
  if (RhinoGetString(L"To which Rhino layer would you like to apply the material?", nullptr, answer, false) !=
      CRhinoCommand::success) {
    RhinoApp().Print(L"Failed to obtain a Rhino layer name\n");
    return CRhinoCommand::failure;
  }
  // A name that is found can still belong to a deleted or locked layer, which the two tests below
  // sort out.
  const int index = FindLayerByName(doc, answer.Array());
  if (index < 0) {
    RhinoApp().Print(L"Layer \"%s\" can not be located in the layer table\n", answer.Array());
    return CRhinoCommand::failure;
  }
  if (layers[index].IsDeleted()) {
    RhinoApp().Print(L"Layer \"%s\" can not be used - it is currently deleted!\n", answer.Array());
    return CRhinoCommand::failure;
  }
  if (layers[index].IsLocked()) {
    RhinoApp().Print(L"Layer \"%s\" can not be used - it is currently locked!\n", answer.Array());
    return CRhinoCommand::failure;
  }
  name = answer;
  return CRhinoCommand::success;
}

// Returns the first layer whose name matches with case ignored, or -1. Deleted and locked layers
// match as well, so the caller has to check the state.
int FindLayerByName(const CRhinoDoc& doc, const wchar_t* name) {
  if (!name) return -1;
  const CRhinoLayerTable& layers = doc.m_layer_table;
  for (int i = 0; i < layers.LayerCount(); ++i)
    if (TavLumoCore::equalsNoCase(fromONwString(layers[i].LayerName()), name)) return i;
  return -1;
}

// Does the work of AddHostMaterial for the commands: it prints the reason for each failure, and it
// writes `index` only on success.
CRhinoCommand::result CreateHostMaterial(const wchar_t* name, CRhinoDoc& doc, int& index) {
  // A null name becomes an empty one, so the lookup and the message can use it without a check.
  const std::wstring wanted = name ? name : L"";
  const MaterialPtr material = TavLumoCore::SceneMaterials::instance()->find(wanted);
  if (!material) {
    RhinoApp().Print(L"No Lumo material by the name \"%s\" exists in the current scene\n", wanted.c_str());
    return CRhinoCommand::failure;
  }
  ON_Material host;
  if (!LinkHostMaterial(host, material)) {
    RhinoApp().Print(L"Failed to attach user data to new ON_Material\n");
    return CRhinoCommand::failure;
  }
  // Marks the material as this plug-in's own by its id.
  host.SetMaterialPlugInUuid(LumoForRhinoPlugInId());
  UpdateHostMaterialFromUserData(host);
  const int added = doc.m_material_table.AddMaterial(host, false);
  if (added < 0) {
    RhinoApp().Print(L"Failed to add new material to active document material table\n");
    return CRhinoCommand::failure;
  }
  index = added;
  return CRhinoCommand::success;
}

bool ApplyHostMaterialToObject(const CRhinoObject* object, const CRhinoMaterial& material) {
  if (!object) return false;
  ON_3dmObjectAttributes attributes = object->Attributes();
  // Without this source the new index would have no effect on an object that renders by layer.
  attributes.m_material_source = ON::material_from_object;
  attributes.m_material_index = material.MaterialIndex();
  // The cast is needed because ModifyAttributes changes the object, while the commands hand it
  // over as const.
  return const_cast<CRhinoObject*>(object)->ModifyAttributes(attributes, true, false);
}

// The table's layer is const, so a copy is edited and put back under that layer's own index.
bool ApplyHostMaterialToLayer(const CRhinoMaterial& material, const CRhinoLayer& layer, CRhinoDoc& doc) {
  ON_Layer copy = layer;
  copy.SetRenderMaterialIndex(material.MaterialIndex());
  return doc.m_layer_table.ModifyLayer(copy, layer.LayerIndex(), false);
}

// ---------------------------------------------------------------------------
// Load and the host windows

namespace {

// Set while the editor exists, and the guard against making a second one.
LumoForRhinoMaterialEditor* g_editor = nullptr;

// What the material commands and the script object ask of the editor.
class EditorBinding final : public MaterialEditorBinding, public ScriptMaterialEditor {
 public:
  // Holds the editor by reference, so a binding must not outlive it; DestroyMaterialEditor deletes
  // the binding first.
  explicit EditorBinding(LumoForRhinoMaterialEditor& editor) : m_editor(editor) {}

  bool ShowEditor() override {
    m_editor.Show(true);
    // Showing a minimised frame does not restore it, so that is done before it is raised and given
    // the focus.
    if (m_editor.IsIconized()) m_editor.Iconize(false);
    m_editor.Raise();
    m_editor.SetFocus();
    return true;
  }
  bool ImportMaterialFile(const std::wstring& path, bool quiet) override {
    return m_editor.ImportOrvmatAsNew(path, quiet);
  }
  int ImportMaterialFolder(const std::wstring& folder, bool quiet, bool recurse, int depth) override {
    return m_editor.ImportOrvmatFolder(folder, quiet, recurse, depth);
  }
  bool SuppressTreeEvents(bool suppress) override { return m_editor.SetIgnoreSelectionEvents(suppress); }
  CRhinoCommand::result AskSceneMaterialName(const CRhinoCommandContext& context, ON_wString& name) override {
    // The namespace prefix matters: without it the name would mean this member, which would call
    // itself without end. The same goes for the forwarders below.
    return LumoForRhino::AskSceneMaterialName(context, name);
  }
  CRhinoCommand::result AskLayerName(const CRhinoCommandContext& context, ON_wString& name) override {
    return LumoForRhino::AskLayerName(context, name);
  }
  int FindLayerByName(CRhinoDoc& doc, const wchar_t* name) override {
    return LumoForRhino::FindLayerByName(doc, name);
  }
  CRhinoCommand::result CreateHostMaterial(const wchar_t* name, CRhinoDoc& doc, int& index) override {
    return LumoForRhino::CreateHostMaterial(name, doc, index);
  }
  bool ApplyHostMaterialToObject(const CRhinoObject* object, const CRhinoMaterial& material) override {
    return LumoForRhino::ApplyHostMaterialToObject(object, material);
  }
  bool ApplyHostMaterialToLayer(const CRhinoMaterial& material, const CRhinoLayer& layer, CRhinoDoc& doc) override {
    return LumoForRhino::ApplyHostMaterialToLayer(material, layer, doc);
  }

  // The script object's side.
  std::wstring GetCurrentMaterialName() override { return ToWide(m_editor.GetCurrentMaterialName()); }
  void SelectMaterial(const std::wstring& name) override { m_editor.SelectMaterial(name); }
  bool SetSceneMaterial(const std::wstring& name, const MaterialPtr& material) override {
    // An unknown name gives a null material, which the editor's SetSceneMaterial refuses with
    // false.
    return m_editor.SetSceneMaterial(material, TavLumoCore::SceneMaterials::instance()->find(name));
  }
  void PurgeUnusedMaterials() override { m_editor.PurgeUnusedMaterials(); }
  bool RemoveMaterial(const std::wstring& name, bool ask) override { return m_editor.RemoveMaterial(name, ask); }
  void RemoveAllMaterials(bool ask) override { m_editor.RemoveAllMaterials(ask); }
  bool ExportMaterial(const std::wstring& name, const std::wstring* file, bool showErrors) override {
    return m_editor.ExportOrvmatDialog(name, file ? wxString(*file) : wxString(), showErrors);
  }

 private:
  LumoForRhinoMaterialEditor& m_editor;
};

// One object serves both the commands and the script object, so both registrations point here.
EditorBinding* g_binding = nullptr;

}  // namespace

// The seam's create function. It gives back the existing editor on a second call and null under a
// host without windows.
LumoForRhinoMaterialEditor* MakeMaterialEditor(void*) {
  if (g_editor || !IsWindowedHost()) return g_editor;
  auto* editor = new LumoForRhinoMaterialEditor(wxGetTranslation(L"Lumo for Rhino -- Material Editor"),
                                                L"LumoForRhinoMaterialEditor");
  // The constructor cannot return a failure, so the outcome is asked for here. Nothing is
  // registered before this point, and a failed editor leaves no trace.
  if (!editor->IsCreated()) {
    delete editor;
    return nullptr;
  }
  g_editor = editor;
  g_binding = new EditorBinding(*editor);
  SetMaterialEditorWindow(editor);
  SetMaterialEditorBinding(g_binding);
  SetScriptMaterialEditor(g_binding);
  // The function keeps the bare editor pointer, so it has to be withdrawn before the editor goes.
  SetMaterialTreeRefresh([editor] { editor->ReloadMaterials(); });
  return editor;
}

// Runs MakeMaterialEditor backwards: the registrations go first, so nobody can reach the editor
// any more, then the binding, then the frame itself.
void DestroyMaterialEditor() {
  if (!g_editor) return;
  SetMaterialTreeRefresh(nullptr);
  // Each registration is cleared only if it is still ours, and the comparison needs g_binding
  // before it is deleted.
  if (GetScriptMaterialEditor() == g_binding) SetScriptMaterialEditor(nullptr);
  if (GetMaterialEditorBinding() == g_binding) SetMaterialEditorBinding(nullptr);
  if (GetMaterialEditorWindow() == g_editor) SetMaterialEditorWindow(nullptr);
  delete g_binding;
  g_binding = nullptr;
  // Pending edits reach the scene materials before the frame goes; its last
  // size goes to the registry at unload.
  g_editor->CommitEdits(false);
  const wxSize size = LumoME::MaterialEditor::GetLastSize();
  // A size with a zero or negative side is not taken over, so the stored one survives.
  if (size.x > 0 && size.y > 0) {
    MaterialEditorSize().cx = size.x;
    MaterialEditorSize().cy = size.y;
  }
  // A wxWidgets frame is not freed at once but at idle time; DestroyHostWindows runs an idle pass
  // at its end for this.
  g_editor->Destroy();
  g_editor = nullptr;
}

// Has to run before MakeHostWindows, which makes the editor through the seam set here; this call
// opens no window itself.
void SetUpMaterialEditor(const std::wstring& plugInFolder, const std::wstring& commonFolder) {
  LumoME::MaterialEditor::SetDataFolder(plugInFolder + L"/Data");
  // An empty common folder stays empty instead of turning into "/Materials" at the file system's
  // root.
  LumoME::MaterialEditor::SetMaterialsFolder(commonFolder.empty() ? std::wstring() : commonFolder + L"/Materials");
  // The sphere is kept by the renderer class rather than by one preview, and
  // ShutDownMaterialEditor releases it.
  LumoME::MaterialRenderer::BuildPreviewSphere(0.5f, 64);
  SetMaterialEditorSeam({MakeMaterialEditor, DestroyMaterialEditor});
}

// Belongs at the very end, when no preview is left that could still draw the sphere.
void ShutDownMaterialEditor() { LumoME::MaterialRenderer::ReleasePreviewSphere(); }

}  // namespace LumoForRhino
