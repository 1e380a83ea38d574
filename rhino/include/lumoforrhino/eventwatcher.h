// The plug-in's event watcher: it keeps the dirty flags that tell a render
// whether the meshes and lights cached from the last render are still good,
// keeps the process-wide state in step with the document (options, scene
// materials, material import, the document's folder as a resource folder),
// and gives renderer light data to the lights made by the sun and IES
// commands.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "rhino/sdk.h"

namespace LumoForRhino {

// The texture editor's search folders, which follow the document folders;
// the texture editor installs its side when it exists.
class TextureEditorSearchPaths {
 public:
  virtual ~TextureEditorSearchPaths() = default;
  virtual void AddSearchPath(const std::wstring &folder) = 0;
  virtual void RemoveSearchPath(const std::wstring &folder) = 0;
};
// Installs it (not owned; null removes it).
void SetTextureEditorSearchPaths(TextureEditorSearchPaths *paths);
TextureEditorSearchPaths *GetTextureEditorSearchPaths();

class CLumoForRhinoEventWatcher : public CRhinoEventWatcher {
 public:
  // All flags clear.
  CLumoForRhinoEventWatcher();
  ~CLumoForRhinoEventWatcher() override;

  // Clears the ten flags, whatever the new state.
  void OnEnableEventWatcher(bool bEnable) override;
  // Clears the paste flag.
  void OnInitRhino(CRhinoApp &app) override;
  // All flags; a new document id; the scene material table emptied but for
  // its default material; the options window restores the defaults and
  // shows them; the material tree is refreshed.
  void OnNewDocument(CRhinoDoc &doc) override;
  // All flags; an import starts for a merge, unless it is a paste of
  // objects copied from this same document. A plain open takes a new
  // document id, restores the default options and empties the scene
  // material table.
  void OnBeginOpenDocument(CRhinoDoc &doc, const wchar_t *filename, bool bMerge, bool bReference) override;
  // All flags; the import ends. A plain open makes sure of the default
  // material, refreshes the editors and removes the folders added for
  // earlier documents from the search paths. Every read: the host materials
  // with renderer materials take their look again, and the file's folder
  // becomes a search folder (never the file-system root).
  void OnEndOpenDocument(CRhinoDoc &doc, const wchar_t *filename, bool bMerge, bool bReference) override;
  void OnDocumentPropertiesChanged(CRhinoDoc &doc) override;
  // By the command's English name, case ignored: the mapping commands set
  // the geometry flags, "CopyToClipboard" remembers the document id,
  // "Paste", "orvIESLight" and "SunLight" set their running flag (cleared by
  // OnEndCommand), "CloseRenderWindow" hides the frame buffer.
  void OnBeginCommand(const CRhinoCommand &command, const CRhinoCommandContext &context) override;
  void OnEndCommand(const CRhinoCommand &command, const CRhinoCommandContext &context,
                    CRhinoCommand::result rc) override;
  void OnAddObject(CRhinoDoc &doc, CRhinoObject &object) override;
  void OnDeleteObject(CRhinoDoc &doc, CRhinoObject &object) override;
  void OnReplaceObject(CRhinoDoc &doc, CRhinoObject &old_object, CRhinoObject &new_object) override;
  void OnUnDeleteObject(CRhinoDoc &doc, CRhinoObject &object) override;
  void OnModifyObjectAttributes(CRhinoDoc &doc, CRhinoObject &object,
                                const ON_3dmObjectAttributes &old_attributes) override;
  void OnUpdateObjectMesh(CRhinoDoc &doc, CRhinoObject &object, ON::mesh_type mesh_type) override;
  void LayerTableEvent(layer_event event, const CRhinoLayerTable &layer_table, int layer_index,
                       const ON_Layer *old_settings) override;
  // The light flags; a directional light added while "SunLight" runs gets
  // sun data, a spot light added while "orvIESLight" runs IES data; a
  // modified light's sun data takes the light's name.
  void LightTableEvent(light_event event, CRhinoLightTable &light_table, int light_index,
                       const ON_Light *old_settings) override;
  void MaterialTableEvent(material_event event, const CRhinoMaterialTable &material_table, int material_index,
                          const ON_Material *old_settings) override;
  void TextureMappingTableEvent(texture_mapping_event event, const CRhinoTextureMappingTable &table, int mapping_index,
                                const ON_TextureMapping *old_settings) override;

  // Any of the seven geometry flags (materials, objects, mappings).
  bool IsGeometryDirty() const;
  // Any of the three light flags.
  bool AreLightsDirty() const;
  // Clears the ten flags (a render has taken the scene).
  void ClearDirtyFlags();

  int32_t m_bMaterialsModified = 0;  // a host material was modified
  int32_t m_bMaterialsAdded = 0;     // a host material was added or undeleted
  int32_t m_bMaterialsDeleted = 0;   // a host material was deleted
  int32_t m_bObjectsModified = 0;    // an object's render mesh, material, visibility or layer changed
  int32_t m_bObjectsAdded = 0;       // a meshable object was added or undeleted
  int32_t m_bObjectsDeleted = 0;     // a meshable object was deleted
  int32_t m_bMappingsChanged = 0;    // texture mappings or the whole document changed
  int32_t m_bLightsModified = 0;     // a light was modified (also: a layer's visibility changed)
  int32_t m_bLightsAdded = 0;        // a light was added or undeleted
  int32_t m_bLightsDeleted = 0;      // a light was deleted
  int32_t m_bPasteRunning = 0;       // the host's "Paste" command is running
  // m_documentId as it was when "CopyToClipboard" last started.
  ON_UUID m_clipboardDocumentId{};
  // A new random id for every new document and every plain open.
  ON_UUID m_documentId{};
  // Folders this watcher added to the search paths.
  std::vector<std::wstring> m_documentFolders;
  bool m_bSunLightRunning = false;  // the host's "SunLight" command is running
  bool m_bIESLightRunning = false;  // the plug-in's "orvIESLight" command is running

 private:
  void SetAllFlags();
  void SetGeometryFlags();
  void SetLightFlags();
  // Objects modified, added and deleted, and mappings changed.
  void SetMappingFlags();
};

}  // namespace LumoForRhino
