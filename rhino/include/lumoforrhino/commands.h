// The plug-in's commands on the host's command line (plugin/commands.cpp),
// the render export switches they set, and what the commands need of the
// material editor.
//
// Commands (English names): orvOptions, orvMatEd, orvLmFB, orvLoadOrvmat,
// orvLoadDirectoryOrvmats, orvLoadOrvopt, orvApplyMaterial,
// orvApplyMaterialToLayer, orvExportSceneOn, orvExportSceneOff,
// orvExportOrvaneSceneOn, orvExportOrvaneSceneOff, orvMeshHexOn,
// orvMeshHexOff, orvExportMeshFile, orvIESLight, orvSphereLight,
// orvInfinitePlane, orvMakeSunLight, orvToolbar and LumoForRhino. Results:
// 0 success, 1 cancel, 3 failure.
#pragma once
#include <cstddef>
#include <string>

#include "rhino/sdk.h"

namespace LumoForRhino {

// What the reference page (docs/reference.md) tells of a command: the
// answers it takes from a script-mode line ("-name answers"), and what it
// does and where it works.
struct CommandReference {
  const wchar_t* name;
  const char* answers;
  const char* summary;
};
const CommandReference* PlugInCommandReferences(size_t& count);

// Render export switches, read when a render starts (renderer.h); not
// stored with the document. The .lmscene export of every render (initially
// off), the .orvanescene export (off) and the .lmscene export's meshes in
// hex form (on).
bool ExportSceneOnRender();
void SetExportSceneOnRender(bool on);
bool ExportOrvaneSceneOnRender();
void SetExportOrvaneSceneOnRender(bool on);
bool WriteMeshesInHex();
void SetWriteMeshesInHex(bool on);

// The material editor and its host binding as the commands use them. The
// binding installs itself (SetMaterialEditorBinding) while its editor
// exists; without one the material commands answer as with no editor.
class MaterialEditorBinding {
 public:
  // Shows the editor, restores it when minimised and gives it the focus;
  // false when it has no window.
  virtual bool ShowEditor() = 0;
  // Reads a material file into the scene material table and the tree; the
  // quiet flag suppresses the editor's dialogs.
  virtual bool ImportMaterialFile(const std::wstring& path, bool quiet) = 0;
  // Imports every material file of the folder (of its subfolders down to
  // the depth, -1 for no limit, when recursing); answers how many.
  virtual int ImportMaterialFolder(const std::wstring& folder, bool quiet, bool recurse, int depth) = 0;
  // While set, the tree's event handlers return at once; answers the
  // previous value.
  virtual bool SuppressTreeEvents(bool suppress) = 0;
  // The helpers of the material commands: 0 success, 1 cancel, 3 failure.
  virtual CRhinoCommand::result AskSceneMaterialName(const CRhinoCommandContext& context, ON_wString& name) = 0;
  virtual CRhinoCommand::result AskLayerName(const CRhinoCommandContext& context, ON_wString& name) = 0;
  // The first layer of that name (case ignored), or -1.
  virtual int FindLayerByName(CRhinoDoc& doc, const wchar_t* name) = 0;
  // A new host material carrying the scene material; its index in `index`.
  virtual CRhinoCommand::result CreateHostMaterial(const wchar_t* name, CRhinoDoc& doc, int& index) = 0;
  virtual bool ApplyHostMaterialToObject(const CRhinoObject* object, const CRhinoMaterial& material) = 0;
  virtual bool ApplyHostMaterialToLayer(const CRhinoMaterial& material, const CRhinoLayer& layer, CRhinoDoc& doc) = 0;

 protected:
  ~MaterialEditorBinding() = default;
};
// Not owned; null removes it.
void SetMaterialEditorBinding(MaterialEditorBinding* binding);
MaterialEditorBinding* GetMaterialEditorBinding();

}  // namespace LumoForRhino
