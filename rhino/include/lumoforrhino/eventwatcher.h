// The plug-in's event watcher: it keeps the dirty flags that tell a render
// whether the meshes and lights cached from the last render are still good.
#pragma once
#include <cstdint>

#include "rhino/sdk.h"

namespace LumoForRhino {

class CLumoForRhinoEventWatcher : public CRhinoEventWatcher {
 public:
  // All flags clear.
  CLumoForRhinoEventWatcher();
  ~CLumoForRhinoEventWatcher() override;

  // Clears the ten flags, whatever the new state.
  void OnEnableEventWatcher(bool bEnable) override;
  void OnNewDocument(CRhinoDoc &doc) override;
  void OnBeginOpenDocument(CRhinoDoc &doc, const wchar_t *filename, bool bMerge, bool bReference) override;
  void OnEndOpenDocument(CRhinoDoc &doc, const wchar_t *filename, bool bMerge, bool bReference) override;
  void OnDocumentPropertiesChanged(CRhinoDoc &doc) override;
  void OnBeginCommand(const CRhinoCommand &command, const CRhinoCommandContext &context) override;
  void OnAddObject(CRhinoDoc &doc, CRhinoObject &object) override;
  void OnDeleteObject(CRhinoDoc &doc, CRhinoObject &object) override;
  void OnReplaceObject(CRhinoDoc &doc, CRhinoObject &old_object, CRhinoObject &new_object) override;
  void OnUnDeleteObject(CRhinoDoc &doc, CRhinoObject &object) override;
  void OnModifyObjectAttributes(CRhinoDoc &doc, CRhinoObject &object,
                                const ON_3dmObjectAttributes &old_attributes) override;
  void OnUpdateObjectMesh(CRhinoDoc &doc, CRhinoObject &object, ON::mesh_type mesh_type) override;
  void LayerTableEvent(layer_event event, const CRhinoLayerTable &layer_table, int layer_index,
                       const ON_Layer *old_settings) override;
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

 private:
  void SetAllFlags();
  void SetGeometryFlags();
  void SetLightFlags();
  // Objects modified, added and deleted, and mappings changed.
  void SetMappingFlags();
};

}  // namespace LumoForRhino
