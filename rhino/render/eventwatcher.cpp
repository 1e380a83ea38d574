// The event watcher's dirty flags and the object and table events that set
// them (the document and command events: document/documentevents.cpp).
#include "lumoforrhino/eventwatcher.h"

namespace LumoForRhino {

namespace {

// Asks whether the object could have render meshes; HasRenderMeshes below asks whether it has some
// now. A new surface that was never shaded can pass the first test and fail the second.
bool CanMakeRenderMeshes(const CRhinoObject &object) { return object.IsMeshable(ON::render_mesh); }

bool HasRenderMeshes(const CRhinoObject &object) {
  ON_SimpleArray<const ON_Mesh *> meshes;
  return object.GetMeshes(ON::render_mesh, meshes) > 0;
}

// The cast yields null for an object of another class, so no separate type test is needed.
bool IsLight(const CRhinoObject &object) { return CRhinoLight::Cast(&object) != nullptr; }

}  // namespace

CLumoForRhinoEventWatcher::CLumoForRhinoEventWatcher() = default;
CLumoForRhinoEventWatcher::~CLumoForRhinoEventWatcher() = default;

// True if any material, object or mapping flag is set. Lights are left out and have their own
// query, so a change of lights alone doesn't count as a change of geometry.
bool CLumoForRhinoEventWatcher::IsGeometryDirty() const {
  return m_bMaterialsModified || m_bMaterialsAdded || m_bMaterialsDeleted || m_bObjectsModified || m_bObjectsAdded ||
         m_bObjectsDeleted || m_bMappingsChanged;
}

bool CLumoForRhinoEventWatcher::AreLightsDirty() const {
  return m_bLightsModified || m_bLightsAdded || m_bLightsDeleted;
}

// Must cover each flag that the two queries above read. One that is forgotten here would keep its
// query true for good.
void CLumoForRhinoEventWatcher::ClearDirtyFlags() {
  m_bMaterialsModified = m_bMaterialsAdded = m_bMaterialsDeleted = 0;
  m_bObjectsModified = m_bObjectsAdded = m_bObjectsDeleted = 0;
  m_bMappingsChanged = 0;
  m_bLightsModified = m_bLightsAdded = m_bLightsDeleted = 0;
}

// Sets just the flags that IsGeometryDirty reads; SetLightFlags does the same for AreLightsDirty.
void CLumoForRhinoEventWatcher::SetGeometryFlags() {
  m_bMaterialsModified = m_bMaterialsAdded = m_bMaterialsDeleted = 1;
  m_bObjectsModified = m_bObjectsAdded = m_bObjectsDeleted = 1;
  m_bMappingsChanged = 1;
}

void CLumoForRhinoEventWatcher::SetLightFlags() { m_bLightsModified = m_bLightsAdded = m_bLightsDeleted = 1; }

void CLumoForRhinoEventWatcher::SetAllFlags() {
  SetGeometryFlags();
  SetLightFlags();
}

// Marks objects and mappings but leaves the material flags alone, since a changed mapping affects
// the meshes and not the materials.
void CLumoForRhinoEventWatcher::SetMappingFlags() {
  m_bObjectsModified = m_bObjectsAdded = m_bObjectsDeleted = 1;
  m_bMappingsChanged = 1;
}

// Clears the flags both on enabling and on disabling, so changes noted before the switch are
// forgotten. Whoever still needs them has to read them first.
void CLumoForRhinoEventWatcher::OnEnableEventWatcher(bool) { ClearDirtyFlags(); }

// A changed document setting can alter how the meshes are built, so the objects are marked as a
// whole. The light flags stay as they are.
void CLumoForRhinoEventWatcher::OnDocumentPropertiesChanged(CRhinoDoc &) { SetMappingFlags(); }

void CLumoForRhinoEventWatcher::OnAddObject(CRhinoDoc &, CRhinoObject &object) {
  if (CanMakeRenderMeshes(object)) m_bObjectsAdded = 1;
  // Any event on a light sets all three light flags, without telling whether it was added, changed
  // or deleted.
  if (IsLight(object)) SetLightFlags();
}

// An object brought back looks the same to a scene as a new one.
void CLumoForRhinoEventWatcher::OnUnDeleteObject(CRhinoDoc &doc, CRhinoObject &object) { OnAddObject(doc, object); }

void CLumoForRhinoEventWatcher::OnDeleteObject(CRhinoDoc &, CRhinoObject &object) {
  if (CanMakeRenderMeshes(object)) m_bObjectsDeleted = 1;
  if (IsLight(object)) SetLightFlags();
}

void CLumoForRhinoEventWatcher::OnReplaceObject(CRhinoDoc &, CRhinoObject &old_object, CRhinoObject &new_object) {
  if (!HasRenderMeshes(old_object)) {
    if (CanMakeRenderMeshes(new_object) && !HasRenderMeshes(new_object))
      m_bObjectsModified = 1;
    else
      m_bObjectsDeleted = 1;
  } else if (!HasRenderMeshes(new_object) || CanMakeRenderMeshes(new_object)) {
    m_bObjectsAdded = 1;
  }
  if (IsLight(old_object) || IsLight(new_object)) SetLightFlags();
}

void CLumoForRhinoEventWatcher::OnModifyObjectAttributes(CRhinoDoc &, CRhinoObject &object,
                                                         const ON_3dmObjectAttributes &old_attributes) {
  // Comes before the mesh test, because that test returns early and would lose the change of a
  // light that can't be meshed.
  if (IsLight(object)) SetLightFlags();
  if (!CanMakeRenderMeshes(object)) return;
  const ON_3dmObjectAttributes &now = object.Attributes();
  const ON::object_material_source source = now.MaterialSource();
  // An index counts only if the object's material really comes from there. With the source set to
  // the layer, a change of m_material_index from 2 to 5 sets nothing, while a move to another
  // layer does. Other attributes, such as the name, are ignored.
  if (source != old_attributes.MaterialSource() ||
      (source == ON::material_from_object && now.m_material_index != old_attributes.m_material_index) ||
      (source == ON::material_from_layer && now.m_layer_index != old_attributes.m_layer_index) ||
      now.IsVisible() != old_attributes.IsVisible())
    m_bObjectsModified = 1;
}

void CLumoForRhinoEventWatcher::OnUpdateObjectMesh(CRhinoDoc &, CRhinoObject &, ON::mesh_type mesh_type) {
  // Meshes of other types, such as analysis meshes, are not rendered and set no flag.
  if (mesh_type == ON::render_mesh) m_bObjectsModified = 1;
}

void CLumoForRhinoEventWatcher::LayerTableEvent(layer_event event, const CRhinoLayerTable &layer_table, int layer_index,
                                                const ON_Layer *old_settings) {
  // Only a modification with the old settings at hand can be compared. The index is checked before
  // it is used on the table.
  if (event != layer_modified || !old_settings || layer_index < 0 || layer_index >= layer_table.LayerCount()) return;
  const CRhinoLayer &layer = layer_table[layer_index];
  const bool visibilityChanged = layer.IsVisible() != old_settings->IsVisible();
  // A layer's visibility or render material affects the objects on it. Other edits, such as a new
  // name or display colour, leave the flags alone.
  if (visibilityChanged || layer.RenderMaterialIndex() != old_settings->RenderMaterialIndex()) m_bObjectsModified = 1;
  // Lights on the layer appear or vanish with it, but a layer's render material has no bearing on
  // them.
  if (visibilityChanged) m_bLightsModified = 1;
}

void CLumoForRhinoEventWatcher::MaterialTableEvent(material_event event, const CRhinoMaterialTable &, int,
                                                   const ON_Material *) {
  switch (event) {
    case material_added:
    // An undeleted material counts as added, just as an undeleted object does.
    case material_undeleted:
      m_bMaterialsAdded = 1;
      break;
    case material_deleted:
      m_bMaterialsDeleted = 1;
      break;
    case material_modified:
      m_bMaterialsModified = 1;
      break;
    // Events that leave the materials' content alone, such as sorting the table, set no flag.
    default:
      break;
  }
}

void CLumoForRhinoEventWatcher::TextureMappingTableEvent(texture_mapping_event, const CRhinoTextureMappingTable &, int,
                                                         const ON_TextureMapping *) {
  // The kind of event and the mapping concerned are not examined: any change in the table marks
  // the mappings and all object flags.
  SetMappingFlags();
}

}  // namespace LumoForRhino
