// The document: objects, tables, iterator, properties and views.
#include <algorithm>
#include <filesystem>

#include "host_internal.h"

using Watcher = CRhinoEventWatcher;

static RhinoHostState& St() { return RhinoHostState::Get(); }

// The index of the first entry of a table's `items` that `match` accepts;
// -1 when none does.
template <class Item, class Match>
static int FindFirst(const std::vector<std::unique_ptr<Item>>& items, Match match) {
  for (size_t i = 0; i < items.size(); ++i)
    if (match(*items[i])) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------------------
// Objects

CRhinoObject::CRhinoObject() = default;
CRhinoObject::CRhinoObject(const ON_3dmObjectAttributes& a) : m_attributes(a) {}
CRhinoObject::~CRhinoObject() = default;

// Replaces all attributes except the identifier. Objects outside a document and deleted ones are
// refused. Watchers are told afterwards and get the previous attributes for comparison, which is
// why they are copied before the assignment.
bool CRhinoObject::ModifyAttributes(const ON_3dmObjectAttributes& new_attributes, bool, bool) {
  if (!m_doc || m_bDeleted) return false;
  ON_3dmObjectAttributes old = m_attributes;
  ON_UUID id = m_attributes.m_uuid;
  m_attributes = new_attributes;
  // The identifier must survive, because LookupObject and each CRhinoObjRef find the object by it.
  m_attributes.m_uuid = id;
  CRhinoDoc& doc = *m_doc;
  St().Fire([&](Watcher& w) { w.OnModifyObjectAttributes(doc, *this, old); });
  return true;
}
ON_UserData* CRhinoObject::GetAttributeUserData(const ON_UUID& id) const { return m_attributes.GetUserData(id); }
ON_UserData* CRhinoObject::GetGeometryUserData(const ON_UUID& id) const {
  const ON_Geometry* g = Geometry();
  return g ? g->GetUserData(id) : nullptr;
}
bool CRhinoObject::IsNormal() const { return !m_bIdefGeometry && m_attributes.m_mode == ON::normal_object; }
bool CRhinoObject::IsHidden() const { return m_attributes.m_mode == ON::hidden_object; }
bool CRhinoObject::IsLocked() const { return m_attributes.m_mode == ON::locked_object; }
// Combines the object's own state with that of its layer. A layer index outside the table skips
// the layer test, as does definition geometry, which is judged by its own attributes alone.
bool CRhinoObject::IsVisible() const {
  if (m_bDeleted || IsHidden() || !m_attributes.IsVisible()) return false;
  if (m_doc && !m_bIdefGeometry) {
    const int li = m_attributes.m_layer_index;
    if (li >= 0 && li < m_doc->m_layer_table.LayerCount() && !m_doc->m_layer_table[li].IsVisible()) return false;
  }
  return true;
}
int CRhinoObject::IsSelected(bool) const { return m_selected; }
// bIgnoreLayerLocking lifts the test of the object's own locked mode, and bIgnoreLayerVisibility
// skips the whole IsVisible test, including the object's hidden mode.
bool CRhinoObject::IsSelectable(bool bIgnoreSelectionState, bool, bool bIgnoreLayerLocking,
                                bool bIgnoreLayerVisibility) const {
  if (m_bDeleted || !m_doc || m_bIdefGeometry) return false;
  if (!bIgnoreSelectionState && m_selected) return false;
  if (IsLocked() && !bIgnoreLayerLocking) return false;
  if (!bIgnoreLayerVisibility && !IsVisible()) return false;
  return true;
}
// m_selected is 0 for unselected, 1 for selected and 2 for a persistent selection, which
// UnselectAll can be told to spare. The return value says whether the request was acceptable: it
// is 1 even if nothing changed, while events fire only on a real change.
int CRhinoObject::Select(bool bSelect, bool, bool bPersistentSelect, bool) const {
  if (!m_doc || m_bDeleted) return 0;
  CRhinoDoc& doc = *m_doc;
  if (bSelect) {
    if (IsHidden() || !IsVisible()) return 0;
    // An object that is already selected keeps its kind: asking for a persistent selection doesn't
    // turn 1 into 2.
    if (!m_selected) {
      m_selected = bPersistentSelect ? 2 : 1;
      St().Fire([&](Watcher& w) { w.OnSelectObject(doc, *this); });
    }
  } else if (m_selected) {
    m_selected = 0;
    St().Fire([&](Watcher& w) { w.OnDeselectObject(doc, *this); });
  }
  return 1;
}

// Picks the index from the object or from its layer, depending on the material source. A result of
// -1 makes the material table return its default material.
int CRhinoObject::ObjectMaterialIndex() const {
  if (!m_doc) return -1;
  if (m_attributes.m_material_source == ON::material_from_object) return m_attributes.m_material_index;
  const int li = m_attributes.m_layer_index;
  if (li >= 0 && li < m_doc->m_layer_table.LayerCount()) return m_doc->m_layer_table[li].RenderMaterialIndex();
  return -1;
}
// Returns a reference in every case. An object outside a document gets a shared static material,
// one without a valid index the table's default.
const CRhinoMaterial& CRhinoObject::ObjectMaterial() const {
  static const CRhinoMaterial none;
  if (!m_doc) return none;
  return m_doc->m_material_table[ObjectMaterialIndex()];
}

bool CRhinoObject::IsMeshable(ON::mesh_type) const { return Geometry() != nullptr; }
int CRhinoObject::MeshCount(ON::mesh_type) const { return static_cast<int>(m_render_meshes.size()); }
// The base class can't mesh anything itself and just reports what is already stored. Surface and
// brep objects override this with real meshing.
int CRhinoObject::CreateMeshes(ON::mesh_type, int) { return MeshCount(ON::render_mesh); }
// Appends pointers to meshes that the object goes on owning. They become invalid once
// DestroyMeshes clears the list.
int CRhinoObject::GetMeshes(ON::mesh_type, ON_SimpleArray<const ON_Mesh*>& meshes) const {
  for (const auto& m : m_render_meshes) meshes.Append(m.get());
  return static_cast<int>(m_render_meshes.size());
}
void CRhinoObject::DestroyMeshes(ON::mesh_type, bool) { m_render_meshes.clear(); }

CRhinoMeshObject::CRhinoMeshObject(const ON_3dmObjectAttributes& a, const ON_Mesh& mesh)
    : CRhinoObject(a), m_mesh(mesh) {}
const CRhinoMeshObject* CRhinoMeshObject::Cast(const CRhinoObject* p) { return dynamic_cast<const CRhinoMeshObject*>(p); }
// A mesh object serves as its own render mesh, so the stored render meshes aren't consulted and
// the count is 1.
int CRhinoMeshObject::GetMeshes(ON::mesh_type, ON_SimpleArray<const ON_Mesh*>& meshes) const {
  meshes.Append(&m_mesh);
  return 1;
}

CRhinoSurfaceObject::CRhinoSurfaceObject(const ON_3dmObjectAttributes& a, const ON_Surface& s)
    : CRhinoObject(a), m_surface(dynamic_cast<ON_Surface*>(s.DuplicateObject())) {}
const CRhinoSurfaceObject* CRhinoSurfaceObject::Cast(const CRhinoObject* p) {
  return dynamic_cast<const CRhinoSurfaceObject*>(p);
}
// Meshes once and keeps the result. While a mesh is stored, a call with another density returns
// the count without rebuilding, so DestroyMeshes has to come first. A result of 0 means there is
// no surface or meshing failed.
int CRhinoSurfaceObject::CreateMeshes(ON::mesh_type mesh_type, int density) {
  if (!m_render_meshes.empty()) return MeshCount(mesh_type);
  if (!m_surface) return 0;
  // CreateMesh hands over a new mesh, which the unique_ptr owns from here on.
  std::unique_ptr<ON_Mesh> m(m_surface->CreateMesh(density));
  if (!m) return 0;
  m_render_meshes.push_back(std::move(m));
  // Objects without a document, such as one not yet inserted, are meshed silently, since the event
  // needs a document to pass.
  if (Document()) {
    CRhinoDoc& doc = *Document();
    St().Fire([&](Watcher& w) { w.OnUpdateObjectMesh(doc, *this, mesh_type); });
  }
  return 1;
}

CRhinoBrepObject::CRhinoBrepObject(const ON_3dmObjectAttributes& a, const ON_Brep& b) : CRhinoObject(a), m_brep(b) {}
const CRhinoBrepObject* CRhinoBrepObject::Cast(const CRhinoObject* p) { return dynamic_cast<const CRhinoBrepObject*>(p); }
// Follows the surface version, except that the density has no effect on a brep.
int CRhinoBrepObject::CreateMeshes(ON::mesh_type mesh_type, int) {
  if (!m_render_meshes.empty()) return MeshCount(mesh_type);
  std::unique_ptr<ON_Mesh> m(m_brep.CreateMesh());
  if (!m) return 0;
  m_render_meshes.push_back(std::move(m));
  if (Document()) {
    CRhinoDoc& doc = *Document();
    St().Fire([&](Watcher& w) { w.OnUpdateObjectMesh(doc, *this, mesh_type); });
  }
  return 1;
}

CRhinoLight::CRhinoLight(const ON_3dmObjectAttributes& a, const ON_Light& light) : CRhinoObject(a), m_light(light) {}
const CRhinoLight* CRhinoLight::Cast(const CRhinoObject* p) { return dynamic_cast<const CRhinoLight*>(p); }
CRhinoLight* CRhinoLight::Cast(CRhinoObject* p) { return dynamic_cast<CRhinoLight*>(p); }
ON_Light& RhinoHostState::MutableLight(CRhinoLight& light) { return light.m_light; }

CRhinoInstanceObject::CRhinoInstanceObject(const ON_3dmObjectAttributes& a, int idef_index, const ON_Xform& xform)
    : CRhinoObject(a), m_idef_index(idef_index), m_xform(xform) {}
const CRhinoInstanceObject* CRhinoInstanceObject::Cast(const CRhinoObject* p) {
  return dynamic_cast<const CRhinoInstanceObject*>(p);
}
// Looks the definition up by index at each call. The result is null outside a document or for an
// index the table doesn't hold.
const CRhinoInstanceDefinition* CRhinoInstanceObject::InstanceDefinition() const {
  return Document() ? Document()->m_instance_definition_table[m_idef_index] : nullptr;
}

// A reference stores the identifier and not the pointer, so it can outlive the object. A null
// object leaves the members at their defaults.
CRhinoObjRef::CRhinoObjRef(const CRhinoObject* o) {
  if (o) {
    m_uuid = o->ModelObjectId();
    m_serial = o->RuntimeSerialNumber();
  }
}
CRhinoObjRef::CRhinoObjRef(const ON_UUID& id) : m_uuid(id) {}
// Searches the current document anew at each call. After ReplaceObject the same reference
// therefore yields the replacement, which has taken over the identifier. A deleted object is still
// returned, so callers check IsDeleted themselves.
const CRhinoObject* CRhinoObjRef::Object() const {
  if (ON_UuidIsNil(m_uuid)) return nullptr;
  return St().Doc().LookupObject(m_uuid);
}
const ON_Geometry* CRhinoObjRef::Geometry() const {
  const CRhinoObject* o = Object();
  return o ? o->Geometry() : nullptr;
}
// The cast of a null pointer gives null, so a missing object and one of another kind look the same
// to the caller.
const ON_Surface* CRhinoObjRef::Surface() const { return dynamic_cast<const ON_Surface*>(Geometry()); }
const ON_Mesh* CRhinoObjRef::Mesh() const { return dynamic_cast<const ON_Mesh*>(Geometry()); }
const ON_Light* CRhinoObjRef::Light() const { return dynamic_cast<const ON_Light*>(Geometry()); }

// ---------------------------------------------------------------------------
// Layers

const CRhinoMaterial& CRhinoLayer::LayerMaterial() const {
  static const CRhinoMaterial none;
  return m_doc ? m_doc->m_material_table[m_rendering_material_index] : none;
}

// An index out of range yields the table's placeholder layer, so the reference is usable either
// way.
const CRhinoLayer& CRhinoLayerTable::operator[](int i) const {
  return (i >= 0 && i < LayerCount()) ? *m_layers[static_cast<size_t>(i)] : m_invalid;
}
// Appends a copy of the layer and returns its index, which is also its position. Deleting only
// marks a layer, so indexes stored in objects stay right until Reset.
int CRhinoLayerTable::AddLayer(const ON_Layer& layer, bool bReference) {
  auto l = std::make_unique<CRhinoLayer>();
  // Assigns just the ON_Layer part and leaves the CRhinoLayer fields, such as the deleted mark, at
  // their defaults.
  static_cast<ON_Layer&>(*l) = layer;
  // Names count from one: the first unnamed layer in an empty table is "Layer 01", one added after
  // three others "Layer 04".
  if (l->m_name.IsEmpty()) l->m_name.Format(L"Layer %02d", LayerCount() + 1);
  if (ON_UuidIsNil(l->m_layer_id)) ON_CreateUuid(l->m_layer_id);
  l->m_doc = &m_doc;
  l->m_bReference = bReference;
  const int index = LayerCount();
  l->m_layer_index = index;
  m_layers.push_back(std::move(l));
  // Fired after the layer is in the table, so a watcher can already read it through the index.
  St().Fire([&](Watcher& w) { w.LayerTableEvent(Watcher::layer_added, *this, index, nullptr); });
  return index;
}
bool CRhinoLayerTable::ModifyLayer(const ON_Layer& layer, int i, bool) {
  if (i < 0 || i >= LayerCount()) return false;
  CRhinoLayer& l = *m_layers[static_cast<size_t>(i)];
  ON_Layer old = l;
  ON_UUID id = l.m_layer_id;
  // Overwrites the index and the identifier as well, so both are put back below. An empty incoming
  // name keeps the old one.
  static_cast<ON_Layer&>(l) = layer;
  l.m_layer_index = i;
  l.m_layer_id = id;
  if (l.m_name.IsEmpty()) l.m_name = old.m_name;
  St().Fire([&](Watcher& w) { w.LayerTableEvent(Watcher::layer_modified, *this, i, &old); });
  return true;
}
// Refuses the current layer, one already deleted, one that a watcher objects to and one that an
// undeleted object in the object list still uses.
bool CRhinoLayerTable::DeleteLayer(int i, bool) {
  if (i < 0 || i >= LayerCount() || i == m_current || m_layers[static_cast<size_t>(i)]->m_bDeleted) return false;
  bool ok = true;
  // The check stands to the left of &&, so each watcher is asked even after another one has
  // refused.
  St().Fire([&](Watcher& w) { ok = w.DeleteLayerCheck(m_doc, i) && ok; });
  if (!ok) return false;
  for (const auto& o : m_doc.Objects())
    if (!o->IsDeleted() && o->Attributes().m_layer_index == i) return false;  // layer in use
  m_layers[static_cast<size_t>(i)]->m_bDeleted = true;
  St().Fire([&](Watcher& w) { w.LayerTableEvent(Watcher::layer_deleted, *this, i, nullptr); });
  return true;
}
bool CRhinoLayerTable::UndeleteLayer(int i) {
  if (i < 0 || i >= LayerCount() || !m_layers[static_cast<size_t>(i)]->m_bDeleted) return false;
  m_layers[static_cast<size_t>(i)]->m_bDeleted = false;
  St().Fire([&](Watcher& w) { w.LayerTableEvent(Watcher::layer_undeleted, *this, i, nullptr); });
  return true;
}
// Returns the first match in table order, ignoring case, or -1. With bIgnoreDeleted false a
// deleted layer can be found too.
int CRhinoLayerTable::FindLayer(const wchar_t* name, bool bIgnoreDeleted) const {
  if (!name) return -1;
  return FindFirst(m_layers, [&](const CRhinoLayer& l) {
    return !(bIgnoreDeleted && l.m_bDeleted) && l.m_name.CompareNoCase(name) == 0;
  });
}
bool CRhinoLayerTable::SetCurrentLayerIndex(int i, bool) {
  // A deleted layer can't become current. Together with the test in DeleteLayer this keeps the
  // current layer an undeleted one.
  if (i < 0 || i >= LayerCount() || m_layers[static_cast<size_t>(i)]->m_bDeleted) return false;
  m_current = i;
  St().Fire([&](Watcher& w) { w.LayerTableEvent(Watcher::layer_current, *this, i, nullptr); });
  return true;
}
int CRhinoLayerTable::GetSortedList(ON_SimpleArray<const CRhinoLayer*>& list, bool bIgnoreDeleted) const {
  std::vector<const CRhinoLayer*> v;
  for (const auto& l : m_layers)
    if (!bIgnoreDeleted || !l->m_bDeleted) v.push_back(l.get());
  // A stable sort, so layers with the same name keep their table order.
  std::stable_sort(v.begin(), v.end(),
                   [](const CRhinoLayer* a, const CRhinoLayer* b) { return a->m_name.CompareNoCase(b->m_name) < 0; });
  list.Empty();
  for (auto* l : v) list.Append(l);
  return list.Count();
}
// Drops the layers without any event. Index 0 becomes current again, so a layer has to be added
// before the table is used; Clear does that straight away.
void CRhinoLayerTable::Reset() {
  m_layers.clear();
  m_current = 0;
}

// ---------------------------------------------------------------------------
// Materials

CRhinoMaterialTable::CRhinoMaterialTable(CRhinoDoc& doc) : m_doc(doc) {
  // The default material stands outside the list. Its index of -1 fits the lookup below, where -1
  // leads back to it.
  m_default.m_material_index = -1;
  m_default.m_material_name = L"Default";
}
const CRhinoMaterial& CRhinoMaterialTable::operator[](int i) const {
  return (i >= 0 && i < MaterialCount()) ? *m_materials[static_cast<size_t>(i)] : m_default;
}
int CRhinoMaterialTable::AddMaterial(const ON_Material& material, bool bReference) {
  auto m = std::make_unique<CRhinoMaterial>();
  static_cast<ON_Material&>(*m) = material;
  if (ON_UuidIsNil(m->m_material_id)) ON_CreateUuid(m->m_material_id);
  // Identifiers stay distinct in the table: if the incoming one is taken, even by a deleted
  // material, a new one is made.
  for (const auto& x : m_materials)
    if (x->m_material_id == m->m_material_id) ON_CreateUuid(m->m_material_id);
  m->m_bReference = bReference;
  const int index = MaterialCount();
  m->m_material_index = index;
  m_materials.push_back(std::move(m));
  St().Fire([&](Watcher& w) { w.MaterialTableEvent(Watcher::material_added, *this, index, nullptr); });
  return index;
}
// Keeps the slot's index and identifier and replaces everything else. A deleted material has to be
// restored before it can be changed.
bool CRhinoMaterialTable::ModifyMaterial(const ON_Material& material, int i, bool) {
  if (i < 0 || i >= MaterialCount()) return false;
  CRhinoMaterial& m = *m_materials[static_cast<size_t>(i)];
  if (m.m_bDeleted) return false;
  ON_Material old = m;
  ON_UUID id = m.m_material_id;
  static_cast<ON_Material&>(m) = material;
  m.m_material_index = i;
  m.m_material_id = id;
  St().Fire([&](Watcher& w) { w.MaterialTableEvent(Watcher::material_modified, *this, i, &old); });
  return true;
}
// Marks the entry and leaves it in its slot, since objects and layers refer to materials by
// position. The index operator still returns a deleted material.
bool CRhinoMaterialTable::DeleteMaterial(int i, bool) {
  if (i < 0 || i >= MaterialCount() || m_materials[static_cast<size_t>(i)]->m_bDeleted) return false;
  m_materials[static_cast<size_t>(i)]->m_bDeleted = true;
  St().Fire([&](Watcher& w) { w.MaterialTableEvent(Watcher::material_deleted, *this, i, nullptr); });
  return true;
}
bool CRhinoMaterialTable::UndeleteMaterial(int i) {
  if (i < 0 || i >= MaterialCount() || !m_materials[static_cast<size_t>(i)]->m_bDeleted) return false;
  m_materials[static_cast<size_t>(i)]->m_bDeleted = false;
  St().Fire([&](Watcher& w) { w.MaterialTableEvent(Watcher::material_undeleted, *this, i, nullptr); });
  return true;
}
int CRhinoMaterialTable::FindMaterial(const wchar_t* name, bool bIgnoreDeleted) const {
  if (!name) return -1;
  return FindFirst(m_materials, [&](const CRhinoMaterial& m) {
    return !(bIgnoreDeleted && m.m_bDeleted) && m.m_material_name.CompareNoCase(name) == 0;
  });
}
void CRhinoMaterialTable::Reset() { m_materials.clear(); }

// ---------------------------------------------------------------------------
// Lights

const CRhinoLight& CRhinoLightTable::operator[](int i) const {
  // Handed out for a bad index, so that callers always get a reference. It belongs to no document.
  static const CRhinoLight invalid{ON_3dmObjectAttributes(), ON_Light()};
  return (i >= 0 && i < LightCount()) ? *m_lights[static_cast<size_t>(i)] : invalid;
}
// Wraps the light in an object of its own and appends it. Without attributes it goes on the
// current layer; attributes that are given keep the layer they name.
int CRhinoLightTable::AddLight(const ON_Light& light, const ON_3dmObjectAttributes* attributes) {
  ON_3dmObjectAttributes a = attributes ? *attributes : ON_3dmObjectAttributes();
  if (!attributes) a.m_layer_index = m_doc.m_layer_table.CurrentLayerIndex();
  // The object's identifier is the one in the attributes if that is set and free, else the light's
  // own if set and free, else a new one. Adding the same light twice with no attributes thus keeps
  // its identifier the first time and makes a new one the second time.
  if (ON_UuidIsNil(a.m_uuid) || m_doc.LookupObject(a.m_uuid)) {
    a.m_uuid = ON_UuidIsNotNil(light.m_light_id) && !m_doc.LookupObject(light.m_light_id) ? light.m_light_id
                                                                                          : ON_CreateUuid();
  }
  if (a.m_name.IsEmpty()) a.m_name = light.m_light_name;
  auto l = std::make_unique<CRhinoLight>(a, light);
  const int index = LightCount();
  // The light data repeats the index, identifier and name of the object around it. They are
  // written back here so that both sides agree.
  l->m_light.m_light_index = index;
  l->m_light.m_light_id = a.m_uuid;
  l->m_light.m_light_name = a.m_name;
  RhinoHostState::SetObjectDoc(*l, &m_doc, St().next_serial++);
  // l is empty after the move below, so the event needs this plain pointer.
  CRhinoLight* raw = l.get();
  m_lights.push_back(std::move(l));
  // A light is both an object and a table entry, so two events are fired, the object event first.
  // Delete and undelete keep the same order.
  St().Fire([&](Watcher& w) { w.OnAddObject(m_doc, *raw); });
  St().Fire([&](Watcher& w) { w.LightTableEvent(Watcher::light_added, *this, index, nullptr); });
  return index;
}
bool CRhinoLightTable::ModifyLight(const ON_Light& light, int i, bool, bool) {
  if (i < 0 || i >= LightCount()) return false;
  CRhinoLight& l = *m_lights[static_cast<size_t>(i)];
  if (l.IsDeleted()) return false;
  ON_Light old = l.m_light;
  // Brings in the index and identifier of the incoming light, which are then reset to those of the
  // slot. The name is taken over and copied to the object's attributes.
  l.m_light = light;  // copies the light's user data too
  l.m_light.m_light_index = i;
  l.m_light.m_light_id = l.ModelObjectId();
  RhinoHostState::MutableAttributes(l).m_name = l.m_light.m_light_name;
  St().Fire([&](Watcher& w) { w.LightTableEvent(Watcher::light_modified, *this, i, &old); });
  return true;
}
bool CRhinoLightTable::DeleteLight(int i, bool) {
  if (i < 0 || i >= LightCount()) return false;
  CRhinoLight& l = *m_lights[static_cast<size_t>(i)];
  if (l.m_bDeleted) return false;
  l.m_bDeleted = true;
  // A deleted light is no longer selected. This happens without a deselect event, and undeleting
  // doesn't bring the selection back.
  l.m_selected = 0;
  St().Fire([&](Watcher& w) { w.OnDeleteObject(m_doc, l); });
  St().Fire([&](Watcher& w) { w.LightTableEvent(Watcher::light_deleted, *this, i, nullptr); });
  return true;
}
bool CRhinoLightTable::UndeleteLight(int i) {
  if (i < 0 || i >= LightCount()) return false;
  CRhinoLight& l = *m_lights[static_cast<size_t>(i)];
  if (!l.m_bDeleted) return false;
  l.m_bDeleted = false;
  St().Fire([&](Watcher& w) { w.OnUnDeleteObject(m_doc, l); });
  St().Fire([&](Watcher& w) { w.LightTableEvent(Watcher::light_undeleted, *this, i, nullptr); });
  return true;
}
// Deleted lights are found as well.
int CRhinoLightTable::FindLight(const ON_UUID& id) const {
  for (int i = 0; i < LightCount(); ++i)
    if (m_lights[static_cast<size_t>(i)]->ModelObjectId() == id) return i;
  return -1;
}
void CRhinoLightTable::Reset() { m_lights.clear(); }

// ---------------------------------------------------------------------------
// Groups, texture mappings, instance definitions

const CRhinoGroup& CRhinoGroupTable::operator[](int i) const {
  return (i >= 0 && i < GroupCount()) ? *m_groups[static_cast<size_t>(i)] : m_invalid;
}
int CRhinoGroupTable::AddGroup(const ON_Group& group) {
  auto g = std::make_unique<CRhinoGroup>();
  static_cast<ON_Group&>(*g) = group;
  const int index = GroupCount();
  g->m_group_index = index;
  if (ON_UuidIsNil(g->m_group_id)) ON_CreateUuid(g->m_group_id);
  // The first group in an empty table is called "Group01" if it comes without a name.
  if (g->m_group_name.IsEmpty()) g->m_group_name.Format(L"Group%02d", index + 1);
  m_groups.push_back(std::move(g));
  St().Fire([&](Watcher& w) { w.GroupTableEvent(Watcher::group_added, *this, index, nullptr); });
  return index;
}
int CRhinoGroupTable::AddGroup(const ON_Group& group, const ON_SimpleArray<const CRhinoObject*>& objects, bool) {
  // All objects are checked before the group is made, so a refused call with -1 leaves no empty or
  // half-filled group behind.
  for (int i = 0; i < objects.Count(); ++i)
    if (!objects[i] || objects[i]->Document() != &m_doc || objects[i]->IsDeleted()) return -1;
  const int index = AddGroup(group);
  for (int i = 0; i < objects.Count(); ++i) AddToGroup(index, objects[i]);
  return index;
}
// Membership is kept in the object's attributes. The change goes through ModifyAttributes, so
// watchers hear of it and deleted objects are refused.
bool CRhinoGroupTable::AddToGroup(int group_index, const CRhinoObject* object) {
  if (group_index < 0 || group_index >= GroupCount() || !object || object->Document() != &m_doc) return false;
  ON_3dmObjectAttributes a = object->Attributes();
  a.AddToGroup(group_index);
  return const_cast<CRhinoObject*>(object)->ModifyAttributes(a, false, true);
}
// Finds members by walking the undeleted objects, reference objects included. It appends to the
// list without emptying it and returns the number added by this call.
int CRhinoGroupTable::GroupMembers(int group_index, ON_SimpleArray<const CRhinoObject*>& members) const {
  CRhinoObjectIterator it(m_doc, CRhinoObjectIterator::undeleted_objects,
                          CRhinoObjectIterator::active_and_reference_objects);
  int n = 0;
  for (CRhinoObject* o = it.First(); o; o = it.Next())
    if (o->Attributes().IsInGroup(group_index)) {
      members.Append(o);
      ++n;
    }
  return n;
}
int CRhinoGroupTable::FindGroup(const wchar_t* name) const {
  if (!name) return -1;
  return FindFirst(m_groups, [&](const CRhinoGroup& g) { return !g.IsDeleted() && g.m_group_name.CompareNoCase(name) == 0; });
}
void CRhinoGroupTable::Reset() { m_groups.clear(); }

const CRhinoTextureMapping& CRhinoTextureMappingTable::operator[](int i) const {
  return (i >= 0 && i < TextureMappingCount()) ? *m_mappings[static_cast<size_t>(i)] : m_invalid;
}
int CRhinoTextureMappingTable::AddTextureMapping(const ON_TextureMapping& mapping) {
  auto m = std::make_unique<CRhinoTextureMapping>();
  static_cast<ON_TextureMapping&>(*m) = mapping;
  // A nil identifier, or one that an undeleted mapping already uses, is replaced by a new one.
  // Callers that need the final identifier read it back through the returned index.
  if (ON_UuidIsNil(m->m_mapping_id) || FindTextureMapping(m->m_mapping_id) >= 0) ON_CreateUuid(m->m_mapping_id);
  const int index = TextureMappingCount();
  m->m_mapping_index = index;
  m_mappings.push_back(std::move(m));
  St().Fire([&](Watcher& w) { w.TextureMappingTableEvent(Watcher::tm_added, *this, index, nullptr); });
  return index;
}
bool CRhinoTextureMappingTable::ModifyTextureMapping(const ON_TextureMapping& mapping, int i) {
  if (i < 0 || i >= TextureMappingCount()) return false;
  CRhinoTextureMapping& m = *m_mappings[static_cast<size_t>(i)];
  ON_TextureMapping old = m;
  // Saved because the assignment below overwrites it, and GetTextureMapping finds mappings by this
  // identifier.
  ON_UUID id = m.m_mapping_id;
  static_cast<ON_TextureMapping&>(m) = mapping;
  m.m_mapping_id = id;
  m.m_mapping_index = i;
  St().Fire([&](Watcher& w) { w.TextureMappingTableEvent(Watcher::tm_modified, *this, i, &old); });
  return true;
}
bool CRhinoTextureMappingTable::DeleteTextureMapping(int i) {
  if (i < 0 || i >= TextureMappingCount() || m_mappings[static_cast<size_t>(i)]->m_bDeleted) return false;
  m_mappings[static_cast<size_t>(i)]->m_bDeleted = true;
  St().Fire([&](Watcher& w) { w.TextureMappingTableEvent(Watcher::tm_deleted, *this, i, nullptr); });
  return true;
}
// Hands out a copy, so later changes to the table don't reach it. When no undeleted mapping has
// the identifier, mapping is left untouched.
bool CRhinoTextureMappingTable::GetTextureMapping(const ON_UUID& id, ON_TextureMapping& mapping) const {
  int i = FindTextureMapping(id);
  if (i < 0) return false;
  mapping = *m_mappings[static_cast<size_t>(i)];
  return true;
}
int CRhinoTextureMappingTable::FindTextureMapping(const ON_UUID& id) const {
  return FindFirst(m_mappings, [&](const CRhinoTextureMapping& m) { return !m.m_bDeleted && m.m_mapping_id == id; });
}
void CRhinoTextureMappingTable::Reset() { m_mappings.clear(); }

const CRhinoObject* CRhinoInstanceDefinition::Object(int i) const {
  return (i >= 0 && i < ObjectCount()) ? m_objects[static_cast<size_t>(i)].get() : nullptr;
}
const CRhinoInstanceDefinition* CRhinoInstanceDefinitionTable::operator[](int i) const {
  return (i >= 0 && i < InstanceDefinitionCount()) ? m_idefs[static_cast<size_t>(i)].get() : nullptr;
}
// Takes over the objects and returns the new index. An empty name or one already in use, ignoring
// case, gives -1, and the objects passed in are then destroyed along with the parameter. No event
// is fired.
int CRhinoInstanceDefinitionTable::AddInstanceDefinition(const wchar_t* name, const ON_UUID& id,
                                                         std::vector<std::unique_ptr<CRhinoObject>> objects) {
  if (!name || !*name || FindInstanceDefinition(name) >= 0) return -1;
  auto d = std::make_unique<CRhinoInstanceDefinition>();
  d->m_name = name;
  d->m_uuid = ON_UuidIsNil(id) ? ON_CreateUuid() : id;
  d->m_index = InstanceDefinitionCount();
  for (auto& o : objects) {
    if (!o) continue;
    // The mark separates definition geometry from ordinary objects: it isn't selectable and its
    // layer isn't consulted. These objects stay in the definition and not in the document's list,
    // so LookupObject doesn't find them.
    o->m_bIdefGeometry = true;
    RhinoHostState::SetObjectDoc(*o, &m_doc, St().next_serial++);
    if (ON_UuidIsNil(o->m_attributes.m_uuid)) ON_CreateUuid(o->m_attributes.m_uuid);
    d->m_objects.push_back(std::move(o));
  }
  m_idefs.push_back(std::move(d));
  return InstanceDefinitionCount() - 1;
}
int CRhinoInstanceDefinitionTable::FindInstanceDefinition(const wchar_t* name) const {
  if (!name) return -1;
  return FindFirst(m_idefs, [&](const CRhinoInstanceDefinition& d) { return d.m_name.CompareNoCase(name) == 0; });
}
void CRhinoInstanceDefinitionTable::Reset() { m_idefs.clear(); }

// ---------------------------------------------------------------------------
// Properties

void CRhinoDocProperties::SetModelUnitsAndTolerances(const ON_3dmUnitsAndTolerances& units) {
  // The setters here replace a block of settings and then fire one event that doesn't say which
  // block changed.
  m_settings.m_ModelUnitsAndTolerances = units;
  St().Fire([&](Watcher& w) { w.OnDocumentPropertiesChanged(m_doc); });
}
void CRhinoDocProperties::SetRenderSettings(const ON_3dmRenderSettings& rs) {
  m_settings.m_RenderSettings = rs;
  St().Fire([&](Watcher& w) { w.OnDocumentPropertiesChanged(m_doc); });
}
void CRhinoDocProperties::SetSettings(const ON_3dmSettings& s) {
  m_settings = s;
  St().Fire([&](Watcher& w) { w.OnDocumentPropertiesChanged(m_doc); });
}

// ---------------------------------------------------------------------------
// Views

CRhinoViewport::CRhinoViewport() {
  // The camera starts ten units in front of the origin on the negative y axis, looking along
  // positive y with z up, on an 800 by 600 screen.
  m_vp.SetCameraLocation(ON_3dPoint(0, -10, 0));
  m_vp.SetCameraDirection(ON_3dVector(0, 1, 0));
  m_vp.SetCameraUp(ON_3dVector(0, 0, 1));
  m_vp.SetScreenPort(0, 800, 600, 0);
  m_vp.SetFrustumAspect(800.0 / 600.0);
}
bool CRhinoViewport::SetVP(const ON_Viewport& vp, bool bMaintainFrustum) {
  ON_Viewport v = vp;
  // Keeps the present frustum and takes the rest, such as the camera, from vp. The work is done on
  // a copy, so m_vp is replaced in a single step.
  if (bMaintainFrustum) {
    double l, r, b, t, n, f;
    m_vp.GetFrustum(&l, &r, &b, &t, &n, &f);
    v.SetFrustum(l, r, b, t, n, f);
  }
  m_vp = v;
  return true;
}
bool CRhinoViewport::CopyFrom(const CRhinoViewport& src, bool bCopyName) {
  m_vp = src.m_vp;
  if (bCopyName) m_name = src.m_name;
  return true;
}
bool CRhinoViewport::SetScreenSize(int width, int height) {
  if (width < 0 || height < 0) return false;
  // Bottom is the height and top is 0, because screen coordinates grow downwards.
  m_vp.SetScreenPort(0, width, height, 0);
  // The cast forces a floating-point division: 800 by 600 gives about 1.333, where integers would
  // give 1.
  if (width > 0 && height > 0) return m_vp.SetFrustumAspect(static_cast<double>(width) / height);
  // no aspect: leave a frustum that is not valid
  double l, r, b, t, n, f;
  m_vp.GetFrustum(&l, &r, &b, &t, &n, &f);
  // The side without size is collapsed to its middle: with height 0, a bottom of -3 and a top of 5
  // both become 1. If both sizes are 0, the height is the one handled.
  double cy = 0.5 * (b + t), cx = 0.5 * (l + r);
  if (height == 0) m_vp.SetFrustum(l, r, cy, cy, n, f);
  else m_vp.SetFrustum(cx, cx, b, t, n, f);
  return true;
}

// ---------------------------------------------------------------------------
// The document

static unsigned int g_doc_serial = 1;

// The tables and properties only receive a reference to the document here. Clear then brings it
// into its usable starting state, the same one a reused document gets.
CRhinoDoc::CRhinoDoc()
    : m_layer_table(*this),
      m_material_table(*this),
      m_light_table(*this),
      m_group_table(*this),
      m_texture_mapping_table(*this),
      m_instance_definition_table(*this),
      m_serial(g_doc_serial++),
      m_properties(*this) {
  Clear();
}
CRhinoDoc::~CRhinoDoc() {
  // objects first: their user data may refer to table entries
  m_objects.clear();
  m_light_table.Reset();
  m_instance_definition_table.Reset();
}

// Returns the document to its starting state. Objects, lights and definitions go before the layers
// and materials, because their user data may refer to entries in those tables.
void CRhinoDoc::Clear() {
  m_objects.clear();
  m_light_table.Reset();
  m_instance_definition_table.Reset();
  m_layer_table.Reset();
  m_material_table.Reset();
  m_group_table.Reset();
  m_texture_mapping_table.Reset();
  m_views.clear();
  // Has to be negative before NewView below, which makes a view active only when there is none.
  m_active_view = -1;
  m_path.Empty();
  m_retained_plugin_data.clear();
  // Written directly instead of through SetSettings, so no properties event is fired.
  m_properties.m_settings = ON_3dmSettings();
  // a document always has a layer and a view
  ON_Layer layer;
  layer.SetLayerName(L"Default");
  // Lands at index 0, which Reset has just made the current layer.
  m_layer_table.AddLayer(layer);
  NewView(L"Perspective");
}

// The title is the file name without folder and extension: "/tmp/house.json" gives "house".
ON_wString CRhinoDoc::GetTitle() const {
  if (m_path.IsEmpty()) return ON_wString(L"Untitled");
  std::filesystem::path p(RhinoHost::ToUtf8(m_path.Array()));
  return ON_wString(p.stem().string().c_str());
}

// The common path for adding objects other than lights. On success the document owns the object.
// An object that already belongs to a document is refused and left to its present owner.
bool CRhinoDoc::Insert(CRhinoObject* object, bool bReference) {
  if (!object) return false;
  std::unique_ptr<CRhinoObject> owned(object);
  if (object->m_doc) {
    // Without the release, owned would destroy an object that something else still holds.
    owned.release();
    return false;
  }
  ON_3dmObjectAttributes& a = object->m_attributes;
  // An identifier that is nil or already in use, even by a deleted object, is replaced, so
  // LookupObject stays unambiguous.
  if (ON_UuidIsNil(a.m_uuid) || LookupObject(a.m_uuid)) ON_CreateUuid(a.m_uuid);
  // A layer index outside the table is moved to the current layer.
  if (a.m_layer_index < 0 || a.m_layer_index >= m_layer_table.LayerCount()) a.m_layer_index = m_layer_table.CurrentLayerIndex();
  object->m_bReference = bReference;
  // Set before the event, so watchers see the document and the serial number. Each insertion uses
  // up one number from a counter shared with lights and definition geometry.
  RhinoHostState::SetObjectDoc(*object, this, St().next_serial++);
  m_objects.push_back(std::move(owned));
  St().Fire([&](Watcher& w) { w.OnAddObject(*this, *object); });
  return true;
}

// Attributes that are given are used as they are. The current layer is filled in only when there
// are none.
static ON_3dmObjectAttributes AttributesOrDefault(const CRhinoDoc& doc, const ON_3dmObjectAttributes* a) {
  if (a) return *a;
  ON_3dmObjectAttributes d;
  d.m_layer_index = doc.m_layer_table.CurrentLayerIndex();
  return d;
}

CRhinoMeshObject* CRhinoDoc::AddMeshObject(const ON_Mesh& mesh, const ON_3dmObjectAttributes* a, CRhinoHistory*,
                                           bool bReference) {
  auto* o = new CRhinoMeshObject(AttributesOrDefault(*this, a), mesh);
  return Insert(o, bReference) ? o : nullptr;
}
CRhinoSurfaceObject* CRhinoDoc::AddSurfaceObject(const ON_Surface& s, const ON_3dmObjectAttributes* a, CRhinoHistory*,
                                                 bool bReference) {
  if (!s.IsValid()) return nullptr;
  auto* o = new CRhinoSurfaceObject(AttributesOrDefault(*this, a), s);
  // The surface could not be copied. The object isn't in the document yet, so nothing else would
  // free it.
  if (!o->Surface()) {
    delete o;
    return nullptr;
  }
  return Insert(o, bReference) ? o : nullptr;
}
CRhinoBrepObject* CRhinoDoc::AddBrepObject(const ON_Brep& b, const ON_3dmObjectAttributes* a, CRhinoHistory*,
                                           bool bReference) {
  if (!b.IsValid()) return nullptr;
  auto* o = new CRhinoBrepObject(AttributesOrDefault(*this, a), b);
  return Insert(o, bReference) ? o : nullptr;
}
bool CRhinoDoc::AddObject(CRhinoObject* object, bool bReference) {
  // Refused before Insert is reached, so the caller still owns the object.
  if (!object || CRhinoLight::Cast(object)) return false;  // lights go through the light table
  return Insert(object, bReference);
}
// Only marks the object, which stays in the list so that UndeleteObject can restore it. Lights are
// passed to their table, which fires the additional table event. The selection is cleared without
// a deselect event.
bool CRhinoDoc::DeleteObject(const CRhinoObjRef& ref, bool bQuiet) {
  const CRhinoObject* o = ref.Object();
  if (!o || o->IsDeleted() || o->Document() != this) return false;
  if (const CRhinoLight* l = CRhinoLight::Cast(o)) return m_light_table.DeleteLight(l->LightIndex(), bQuiet);
  auto* m = const_cast<CRhinoObject*>(o);
  m->m_bDeleted = true;
  m->m_selected = 0;
  St().Fire([&](Watcher& w) { w.OnDeleteObject(*this, *m); });
  return true;
}
bool CRhinoDoc::UndeleteObject(const CRhinoObject* o) {
  if (!o || !o->IsDeleted() || o->Document() != this) return false;
  if (const CRhinoLight* l = CRhinoLight::Cast(o)) return m_light_table.UndeleteLight(l->LightIndex());
  auto* m = const_cast<CRhinoObject*>(o);
  m->m_bDeleted = false;
  St().Fire([&](Watcher& w) { w.OnUnDeleteObject(*this, *m); });
  return true;
}
bool CRhinoDoc::ReplaceObject(const CRhinoObjRef& ref, CRhinoObject* new_object) {
  std::unique_ptr<CRhinoObject> owned(new_object);
  const CRhinoObject* old = ref.Object();
  if (!new_object || !old || old->IsDeleted() || CRhinoLight::Cast(old) || CRhinoLight::Cast(new_object) ||
      new_object->m_doc)
    return false;
  for (auto& slot : m_objects) {
    if (slot.get() != old) continue;
    // The newcomer takes over the identifier, so existing references lead to it from now on.
    new_object->m_attributes.m_uuid = old->ModelObjectId();
    RhinoHostState::SetObjectDoc(*new_object, this, St().next_serial++);
    // Moved out before the slot is filled, so the old object is still alive for the event. The
    // replacement gets the same place in the list.
    std::unique_ptr<CRhinoObject> previous = std::move(slot);
    slot = std::move(owned);
    previous->m_bDeleted = true;
    // Watchers see the old object already marked as deleted but still carrying the shared
    // identifier; it is cleared only afterwards.
    St().Fire([&](Watcher& w) { w.OnReplaceObject(*this, *previous, *slot); });
    // the replaced object stays reachable for undo as a deleted object
    previous->m_attributes.m_uuid = ON_nil_uuid;
    // This can move the storage of m_objects, which invalidates slot and the running loop. The
    // return directly after it is therefore essential.
    m_objects.push_back(std::move(previous));
    return true;
  }
  return false;
}
// Searches objects first and then lights, deleted ones included. A nil identifier is refused up
// front, because replaced objects stay in the list with exactly that.
const CRhinoObject* CRhinoDoc::LookupObject(const ON_UUID& id) const {
  if (ON_UuidIsNil(id)) return nullptr;
  for (const auto& o : m_objects)
    if (o->ModelObjectId() == id) return o.get();
  for (const auto& l : m_light_table.m_lights)
    if (l->ModelObjectId() == id) return l.get();
  return nullptr;
}
int CRhinoDoc::UnselectAll(bool bIgnorePersistentSelections) {
  int n = 0;
  auto unselect = [&](CRhinoObject& o) {
    // Level 2 is the persistent selection set by Select. It is spared only when the caller asks
    // for that.
    if (o.m_selected && !(bIgnorePersistentSelections && o.m_selected == 2)) {
      o.m_selected = 0;
      ++n;
    }
  };
  for (auto& o : m_objects) unselect(*o);
  for (auto& l : m_light_table.m_lights) unselect(*l);
  // One event covers the whole call and carries the count, even when it is 0. No separate deselect
  // events are fired.
  St().Fire([&](Watcher& w) { w.OnDeselectAllObjects(*this, n); });
  return n;
}
CRhinoView* CRhinoDoc::View(int i) const { return (i >= 0 && i < ViewCount()) ? m_views[static_cast<size_t>(i)].get() : nullptr; }
// Null while no view is active, since View refuses the index -1.
CRhinoView* CRhinoDoc::ActiveView() const { return View(m_active_view); }
// False for a view that isn't in this document. The event also fires when the view was already
// active.
bool CRhinoDoc::SetActiveView(CRhinoView* view) {
  for (int i = 0; i < ViewCount(); ++i)
    if (m_views[static_cast<size_t>(i)].get() == view) {
      m_active_view = i;
      St().Fire([&](Watcher& w) { w.OnSetActiveView(view); });
      return true;
    }
  return false;
}
CRhinoView* CRhinoDoc::NewView(const wchar_t* name) {
  auto v = std::make_unique<CRhinoView>(*this);
  v->Viewport().SetName(name);
  // The views are held by pointer, so this address stays valid when the list grows later.
  CRhinoView* raw = v.get();
  m_views.push_back(std::move(v));
  // Only the first view becomes active by itself; later ones need SetActiveView.
  if (m_active_view < 0) m_active_view = 0;
  St().Fire([&](Watcher& w) { w.OnNewView(raw); });
  return raw;
}
CRhinoView* CRhinoDoc::FindView(const wchar_t* name) const {
  if (!name) return nullptr;
  for (const auto& v : m_views)
    if (v->Viewport().Name().CompareNoCase(name) == 0) return v.get();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Iterator

CRhinoObjectIterator::CRhinoObjectIterator(object_state s, object_category c)
    : CRhinoObjectIterator(St().Doc(), static_cast<unsigned int>(s), static_cast<unsigned int>(c)) {}
CRhinoObjectIterator::CRhinoObjectIterator(CRhinoDoc& doc, object_state s, object_category c)
    : CRhinoObjectIterator(doc, static_cast<unsigned int>(s), static_cast<unsigned int>(c)) {}
CRhinoObjectIterator::CRhinoObjectIterator(unsigned int s, unsigned int c) : CRhinoObjectIterator(St().Doc(), s, c) {}
CRhinoObjectIterator::CRhinoObjectIterator(CRhinoDoc& doc, unsigned int s, unsigned int c)
    : m_doc(&doc), m_state(s), m_category(c) {}

void CRhinoObjectIterator::EnableSelectedFilter(bool bEnable, bool) { m_bSelectedFilter = bEnable; }
void CRhinoObjectIterator::EnableVisibleFilter(bool bEnable) { m_bVisibleFilter = bEnable; }
void CRhinoObjectIterator::SetGeometryFilter(unsigned int f) { m_geometry_filter = f; }
void CRhinoObjectIterator::SetLayerIndexFilter(int i) { m_layer_filter = i; }

// Puts the object through each filter in turn. An object has exactly one state, tested in the
// order deleted, hidden, locked, normal, so a deleted hidden object is found only by asking for
// deleted ones. A geometry filter of 0 and a negative layer index switch those filters off.
bool CRhinoObjectIterator::Accept(const CRhinoObject* o) const {
  if (!o) return false;
  unsigned int state;
  if (o->IsDeleted()) state = deleted_objects;
  else if (o->IsHidden()) state = hidden_objects;
  else if (o->IsLocked()) state = locked_objects;
  else state = normal_objects;
  if (!(m_state & state)) return false;
  const unsigned int cat = o->IsReference() ? reference_objects : active_objects;
  if (!(m_category & cat)) return false;
  if (m_bSelectedFilter && !o->IsSelected()) return false;
  if (m_bVisibleFilter && !o->IsVisible()) return false;
  if (m_geometry_filter && !(static_cast<unsigned int>(o->ObjectType()) & m_geometry_filter)) return false;
  if (m_layer_filter >= 0 && o->Attributes().m_layer_index != m_layer_filter) return false;
  return true;
}
// Starts over with the filters in force at this moment.
CRhinoObject* CRhinoObjectIterator::First() {
  m_next = 0;
  return Next();
}
CRhinoObject* CRhinoObjectIterator::Next() {
  const auto& objs = m_doc->Objects();
  const auto& lights = m_doc->m_light_table.m_lights;
  // The sizes are read again on each pass, so objects appended during a walk are visited too.
  while (m_next < objs.size() + (m_bIncludeLights ? lights.size() : 0)) {
    size_t i = m_next++;
    // One position runs over both lists. With three objects and two lights, position 2 is the last
    // object and position 3 is the first light.
    CRhinoObject* o = i < objs.size() ? objs[i].get() : lights[i - objs.size()].get();
    if (Accept(o)) return o;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------

void ForEachDocumentObject(CRhinoDoc& doc, const std::function<void(ON_Object&)>& f) {
  // Each object is visited twice, first its attributes and then its light or geometry. An object
  // without geometry gets the first visit only.
  auto visit_object = [&](CRhinoObject& o) {
    f(RhinoHostState::MutableAttributes(o));
    if (auto* l = CRhinoLight::Cast(&o)) {
      f(RhinoHostState::MutableLight(*l));
    } else if (const ON_Geometry* g = o.Geometry()) {
      f(const_cast<ON_Geometry&>(*g));
    }
  };
  // This loop runs over the live list, so f must not add objects to the document. Deleted objects
  // are visited as well.
  for (const auto& o : doc.Objects()) visit_object(*o);
  for (int i = 0; i < doc.m_light_table.LightCount(); ++i) visit_object(const_cast<CRhinoLight&>(doc.m_light_table[i]));
  for (int i = 0; i < doc.m_instance_definition_table.InstanceDefinitionCount(); ++i) {
    auto* d = const_cast<CRhinoInstanceDefinition*>(doc.m_instance_definition_table[i]);
    // Definition geometry is in none of the lists walked above, so it has to be reached through
    // its definition.
    for (auto& o : RhinoHostState::IdefObjects(*d)) visit_object(*o);
  }
  for (int i = 0; i < doc.m_layer_table.LayerCount(); ++i) f(const_cast<CRhinoLayer&>(doc.m_layer_table[i]));
  for (int i = 0; i < doc.m_material_table.MaterialCount(); ++i) f(const_cast<CRhinoMaterial&>(doc.m_material_table[i]));
  // The default material has no slot in the table, so the loop before doesn't reach it.
  f(const_cast<CRhinoMaterial&>(doc.m_material_table.DefaultMaterial()));
  for (int i = 0; i < doc.m_group_table.GroupCount(); ++i) f(const_cast<CRhinoGroup&>(doc.m_group_table[i]));
  for (int i = 0; i < doc.m_texture_mapping_table.TextureMappingCount(); ++i)
    f(const_cast<CRhinoTextureMapping&>(doc.m_texture_mapping_table[i]));
}
