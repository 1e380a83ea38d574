// The host's side of the material editor: the editor frame tied to the
// document's material table (host materials carry scene materials as
// LumoForRhinoMaterial user data), its preview renderer with a render thread
// of its own, the document's object enumerator, and the host operations of
// the material commands. The plug-in sets the editor's folders, remembered
// size and preview sphere at load; in the windowed host the editor is made
// with the host windows and destroyed with them.
//
// The host materials of a name are those, in table order, whose
// LumoForRhinoMaterial holds a material of that name (case ignored).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/preview/previewthread.h"
#include "lumome/materialeditor.h"
#include "lumome/materialrenderer.h"
#include "lumome/sceneobjectenumerator.h"
#include "rhino/sdk.h"

namespace LumoForRhino {

class LumoForRhinoMaterialEditor : public LumoME::MaterialEditor {
 public:
  // No window (the toolkit's class information makes one this way).
  LumoForRhinoMaterialEditor();
  // Registers the page connectors, installs the document's object
  // enumerator and creates the frame below the host window wrapper with the
  // remembered size.
  LumoForRhinoMaterialEditor(const wxString& title, const wxString& name);
  ~LumoForRhinoMaterialEditor() override;

  // The editor's page connectors by material kind and the document's object
  // enumerator; what the constructor does before it creates the frame.
  void RegisterHostPages();

  // Stops the preview that runs, then renders a copy of the edited material
  // (its explicit map channels set to 1) with the plug-in's renderer
  // libraries under the checker environment of the data folder. False when
  // nothing is edited, the plug-in's folder is unknown or the material does
  // not export.
  bool RenderPreview(GenericRenderWindow* window) override;
  // The preview of that material, as RenderPreview renders the edited one
  // once the running preview stopped.
  bool RenderMaterialPreview(GenericRenderWindow* window, const MaterialPtr& material);
  // The table takes the material first; when it did, every host material of
  // the replaced name carries the new material and shows its look.
  bool SetSceneMaterial(const MaterialPtr& material, const MaterialPtr& replaced) override;
  // The table renames first; when it did, the host materials of the old name
  // carry the renamed material and show its name.
  bool RenameSceneMaterial(const wxString& newName, const wxString& oldName) override;
  // Layers and objects that used a host material of the name lose it
  // (objects take their layer's material) and those host materials are
  // deleted; then the table removes the material.
  bool RemoveSceneMaterial(const wxString& name) override;
  // The number of undeleted objects whose material (their own or their
  // layer's) carries the material; selects exactly those when `select`.
  // 0 for an empty name.
  int SelectObjectsByMaterial(const wxString& name, bool select) override;
  // Each selected object gets a new host material of its own carrying the
  // material. Without a selection a message box says so and nothing
  // changes. 1 when applied, 0 otherwise (and for an empty name).
  int ApplyMaterialToObjects(const wxString& name) override;
  // One new host material carrying the material for the layers the user
  // chooses from the sorted layer list. 1 when a layer was chosen, 0
  // otherwise (and for an empty name or one the table does not hold).
  int ApplyMaterialToLayers(const wxString& name) override;

  TavLumoCore::AllOptions& GetPreviewOptions() { return previewOptions; }

 private:
  // The options of every preview renderer this editor makes (defaults).
  TavLumoCore::AllOptions previewOptions;

  wxDECLARE_DYNAMIC_CLASS(LumoForRhinoMaterialEditor);
  wxDECLARE_EVENT_TABLE();
};

// The preview renderer: each render runs on a thread of its own.
class LumoForRhinoMaterialRenderer : public LumoME::MaterialRenderer {
 public:
  using MaterialRenderer::MaterialRenderer;
  // Waits for the render thread, which refers to the renderer.
  ~LumoForRhinoMaterialRenderer() override;
  // Starts the thread and returns at once; when none starts the progress
  // callback is marked done and the answer is false.
  bool startRender() override;
  // Waits for the render thread (tests).
  void join() { thread.join(); }

 private:
  TavLumoCore::PreviewRenderThread thread;
};

// The identifiers of the active document's undeleted normal and locked
// objects, in the document's order.
class LfRSceneObjectEnumerator : public LumoME::SceneObjectEnumerator {
 public:
  void EnumerateObjects(std::vector<std::wstring>& objects) override;
};

// What the preview renders of the edited material: a copy whose explicit
// map channels are all 1 (the preview sphere has no other); null for null.
LumoME::MaterialEditor::MaterialPtr PreviewMaterialOf(const LumoME::MaterialEditor::MaterialPtr& material);

// ---- Host operations of the material commands

// A new host material of the active document carrying the scene material;
// its index, or -1 when the table has no such material.
int AddHostMaterial(const std::wstring& name);
// Interactive: the scene material names in the name-choice dialog (none: a
// message and failure). Scripted: the name typed. 0 success, 1 cancel, 3
// failure.
CRhinoCommand::result AskSceneMaterialName(const CRhinoCommandContext& context, ON_wString& name);
// Interactive: the names of the layers neither locked nor deleted in the
// name-choice dialog. Scripted: a layer name typed, which must name a layer
// neither deleted nor locked. 0 success, 1 cancel, 3 failure.
CRhinoCommand::result AskLayerName(const CRhinoCommandContext& context, ON_wString& name);
// The first layer of that name (case ignored), deleted or not; -1 if none.
int FindLayerByName(const CRhinoDoc& doc, const wchar_t* name);
// A new host material of the document carrying the scene material and the
// plug-in's id; its index in `index`. 0 success, 3 failure (with a message).
CRhinoCommand::result CreateHostMaterial(const wchar_t* name, CRhinoDoc& doc, int& index);
// The object takes its material from itself, the given host material.
bool ApplyHostMaterialToObject(const CRhinoObject* object, const CRhinoMaterial& material);
// The layer's render material becomes the given host material.
bool ApplyHostMaterialToLayer(const CRhinoMaterial& material, const CRhinoLayer& layer, CRhinoDoc& doc);

// ---- Load and the host windows

// At load: the editor's data folder (the plug-in folder's "Data"), its
// materials folder (the common folder's "Materials", none without a common
// folder), its remembered size (MaterialEditorSize), the shared preview
// sphere, and the windowed host's editor maker.
void SetUpMaterialEditor(const std::wstring& plugInFolder, const std::wstring& commonFolder);
// At unload: the shared preview sphere goes.
void ShutDownMaterialEditor();
// The windowed host's editor: made below `parent`, its tree refresh, the
// material commands' binding and the script object's side installed; and
// taken down again (its edits committed, its last size kept for the
// registry). Null or nothing when there is no editor.
LumoForRhinoMaterialEditor* MakeMaterialEditor(void* parent);
void DestroyMaterialEditor();

}  // namespace LumoForRhino
