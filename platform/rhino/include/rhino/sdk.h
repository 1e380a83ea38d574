// The host SDK subset of the stand-in: application, document and its tables,
// objects and iterators, views, the event watcher, commands and prompts,
// plug-ins, the render framework and object-properties pages.
#pragma once

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "rhino/opennurbs.h"
#include "rhino/wintypes.h"

#define RHINO_SDK_VERSION 200612060
#define RHINO_SDK_SERVICE_RELEASE 200808074

class CRhinoApp;
class CRhinoDoc;
class CRhinoObject;
class CRhinoLight;
class CRhinoMaterial;
class CRhinoLayer;
class CRhinoView;
class CRhinoViewport;
class CRhinoCommand;
class CRhinoCommandContext;
class CRhinoPlugIn;
class CRhinoRenderPlugIn;
class CRhinoHistory;
class CRhinoEventWatcher;
class CRhinoObjectPropertiesDialogPage;
class CRhinoSdkRenderFrame;
class CRhinoInstanceDefinition;
class CRhinoFontTable;
class CRhinoDimStyleTable;
class CRhinoLinetypeTable;
class CRhinoInstanceDefinitionTable;
class CRhinoHatchPatternTable;
class ON_Font;
class ON_DimStyle;
class ON_Linetype;
class ON_InstanceDefinition;
class ON_HatchPattern;

struct ON_2iSize {
  int cx = 0;
  int cy = 0;
  ON_2iSize() = default;
  ON_2iSize(int w, int h) : cx(w), cy(h) {}
};

// ---------------------------------------------------------------------------
// Commands

class CRhinoCommandContext {
 public:
  enum COMMAND_STYLE { interactive_ui = 0, script_ui = 1, batch_ui = 2 };
  CRhinoCommandContext(CRhinoDoc& doc, COMMAND_STYLE style) : m_doc(doc), m_style(style) {}
  bool IsInteractive() const { return m_style == interactive_ui; }
  CRhinoDoc* Document() const { return &m_doc; }
  CRhinoDoc& m_doc;
  COMMAND_STYLE m_style;
};

// A command of the host's command line. Command objects register themselves
// when they are constructed; the host gives the commands constructed while a
// plug-in library loads to that plug-in.
class CRhinoCommand {
 public:
  enum result {
    success = 0,
    cancel = 1,
    nothing = 2,
    failure = 3,
    unknown_command = 4,
    cancel_and_repeat = 5,
    exit_rhino = 0x0FFFFFFF
  };
  CRhinoCommand(bool bTransparent = false, bool bDoNotRepeat = false, const CRhinoPlugIn* plugin = nullptr,
                bool bTestCommand = false);
  virtual ~CRhinoCommand();
  CRhinoCommand(const CRhinoCommand&) = delete;
  CRhinoCommand& operator=(const CRhinoCommand&) = delete;

  virtual ON_UUID CommandUUID() = 0;
  virtual const wchar_t* EnglishCommandName() = 0;
  const wchar_t* EnglishCommandName() const { return const_cast<CRhinoCommand*>(this)->EnglishCommandName(); }
  virtual const wchar_t* LocalCommandName() { return EnglishCommandName(); }
  virtual result RunCommand(const CRhinoCommandContext& context) = 0;
  virtual void LoadProfile(const wchar_t* section) {}
  virtual void SaveProfile(const wchar_t* section) {}
  virtual void DoHelp() {}
  virtual const wchar_t* ContextHelpURL() const { return nullptr; }
  // True for commands that may run scripts (see CRhinoApp::RunScript).
  virtual bool IsScriptCommand() const { return false; }

  bool IsTransparent() const { return m_bTransparent; }
  const CRhinoPlugIn* PlugIn() const { return m_plugin; }

 private:
  friend class CRhinoApp;
  friend struct RhinoHostState;
  bool m_bTransparent;
  bool m_bDoNotRepeat;
  const CRhinoPlugIn* m_plugin;
  bool m_bTestCommand;
};

// A command that runs host scripts (CRhinoApp::RunScript) while it runs.
class CRhinoScriptCommand : public CRhinoCommand {
 public:
  CRhinoScriptCommand(bool bTransparent = false, bool bDoNotRepeat = false, const CRhinoPlugIn* plugin = nullptr,
                      bool bTestCommand = false)
      : CRhinoCommand(bTransparent, bDoNotRepeat, plugin, bTestCommand) {}
  bool IsScriptCommand() const override { return true; }
};

// ---------------------------------------------------------------------------
// Objects

class CRhinoObjRef;

// An object of the document: its geometry and attributes.
class CRhinoObject {
 public:
  virtual ~CRhinoObject();
  CRhinoObject(const CRhinoObject&) = delete;
  CRhinoObject& operator=(const CRhinoObject&) = delete;

  virtual ON::object_type ObjectType() const = 0;
  virtual const ON_Geometry* Geometry() const = 0;
  const ON_3dmObjectAttributes& Attributes() const { return m_attributes; }
  ON_UUID ModelObjectId() const { return m_attributes.m_uuid; }
  unsigned int RuntimeSerialNumber() const { return m_runtime_serial_number; }
  CRhinoDoc* Document() const { return m_doc; }

  // Replaces the attributes (the identifier is kept) and tells the event
  // watchers; false for an object that is not in a document or is deleted.
  bool ModifyAttributes(const ON_3dmObjectAttributes& new_attributes, bool bEnableUndo = false, bool bQuiet = false);
  ON_UserData* GetAttributeUserData(const ON_UUID& userdata_uuid) const;
  ON_UserData* GetGeometryUserData(const ON_UUID& userdata_uuid) const;

  bool IsDeleted() const { return m_bDeleted; }
  bool IsNormal() const;
  bool IsHidden() const;
  bool IsLocked() const;
  // Visible: not hidden, attributes visible, on a visible layer.
  bool IsVisible() const;
  bool IsInstanceDefinitionGeometry() const { return m_bIdefGeometry; }
  bool IsReference() const { return m_bReference; }
  // 0 not selected, 1 selected, 2 selected persistently.
  int IsSelected(bool bCheckSubObjects = false) const;
  bool IsSelectable(bool bIgnoreSelectionState = false, bool bIgnoreGripsState = false,
                    bool bIgnoreLayerLocking = false, bool bIgnoreLayerVisibility = false) const;
  // Selects or deselects; answers 1 when the state is as asked, else 0.
  int Select(bool bSelect = true, bool bSynchHighlight = true, bool bPersistentSelect = true,
             bool bIgnoreGripsState = false) const;

  // Render material of the object by its material source.
  const CRhinoMaterial& ObjectMaterial() const;
  int ObjectMaterialIndex() const;

  // Meshes. Mesh objects are their own render mesh; surfaces and polysurfaces
  // make theirs on demand.
  virtual bool IsMeshable(ON::mesh_type mesh_type) const;
  virtual int MeshCount(ON::mesh_type mesh_type) const;
  virtual int CreateMeshes(ON::mesh_type mesh_type, int density = 32);
  virtual int GetMeshes(ON::mesh_type mesh_type, ON_SimpleArray<const ON_Mesh*>& meshes) const;
  virtual void DestroyMeshes(ON::mesh_type mesh_type, bool bDeleteMeshes = true);

 protected:
  CRhinoObject();
  CRhinoObject(const ON_3dmObjectAttributes& attributes);
  std::vector<std::unique_ptr<ON_Mesh>> m_render_meshes;

 private:
  friend class CRhinoDoc;
  friend class CRhinoLightTable;
  friend class CRhinoGroupTable;
  friend struct RhinoHostState;
  friend class CRhinoInstanceDefinitionTable;
  ON_3dmObjectAttributes m_attributes;
  CRhinoDoc* m_doc = nullptr;
  unsigned int m_runtime_serial_number = 0;
  bool m_bDeleted = false;
  bool m_bIdefGeometry = false;
  bool m_bReference = false;
  mutable int m_selected = 0;
};

class CRhinoMeshObject : public CRhinoObject {
 public:
  CRhinoMeshObject(const ON_3dmObjectAttributes& attributes, const ON_Mesh& mesh);
  static const CRhinoMeshObject* Cast(const CRhinoObject* p);
  ON::object_type ObjectType() const override { return ON::mesh_object; }
  const ON_Geometry* Geometry() const override { return &m_mesh; }
  const ON_Mesh* Mesh() const { return &m_mesh; }
  bool IsMeshable(ON::mesh_type) const override { return true; }
  int MeshCount(ON::mesh_type) const override { return 1; }
  int CreateMeshes(ON::mesh_type, int) override { return 1; }
  int GetMeshes(ON::mesh_type mesh_type, ON_SimpleArray<const ON_Mesh*>& meshes) const override;
  void DestroyMeshes(ON::mesh_type, bool) override {}
  ON_wString m_source_file;  // the file the mesh came from, when it was read from one

 private:
  ON_Mesh m_mesh;
};

class CRhinoSurfaceObject : public CRhinoObject {
 public:
  CRhinoSurfaceObject(const ON_3dmObjectAttributes& attributes, const ON_Surface& surface);
  static const CRhinoSurfaceObject* Cast(const CRhinoObject* p);
  ON::object_type ObjectType() const override { return ON::surface_object; }
  const ON_Geometry* Geometry() const override { return m_surface.get(); }
  const ON_Surface* Surface() const { return m_surface.get(); }
  int CreateMeshes(ON::mesh_type mesh_type, int density = 32) override;

 private:
  std::unique_ptr<ON_Surface> m_surface;
};

class CRhinoBrepObject : public CRhinoObject {
 public:
  CRhinoBrepObject(const ON_3dmObjectAttributes& attributes, const ON_Brep& brep);
  static const CRhinoBrepObject* Cast(const CRhinoObject* p);
  ON::object_type ObjectType() const override { return ON::brep_object; }
  const ON_Geometry* Geometry() const override { return &m_brep; }
  const ON_Brep* Brep() const { return &m_brep; }
  int CreateMeshes(ON::mesh_type mesh_type, int density = 32) override;

 private:
  ON_Brep m_brep;
};

// A light of the document's light table.
class CRhinoLight : public CRhinoObject {
 public:
  CRhinoLight(const ON_3dmObjectAttributes& attributes, const ON_Light& light);
  static const CRhinoLight* Cast(const CRhinoObject* p);
  static CRhinoLight* Cast(CRhinoObject* p);
  ON::object_type ObjectType() const override { return ON::light_object; }
  const ON_Geometry* Geometry() const override { return &m_light; }
  const ON_Light& Light() const { return m_light; }
  int LightIndex() const { return m_light.LightIndex(); }
  bool IsMeshable(ON::mesh_type) const override { return false; }

 private:
  friend class CRhinoLightTable;
  friend struct RhinoHostState;
  ON_Light m_light;
};

// A placed copy of an instance definition's objects.
class CRhinoInstanceObject : public CRhinoObject {
 public:
  CRhinoInstanceObject(const ON_3dmObjectAttributes& attributes, int idef_index, const ON_Xform& xform);
  static const CRhinoInstanceObject* Cast(const CRhinoObject* p);
  ON::object_type ObjectType() const override { return ON::instance_reference; }
  const ON_Geometry* Geometry() const override { return nullptr; }
  const CRhinoInstanceDefinition* InstanceDefinition() const;
  int InstanceDefinitionIndex() const { return m_idef_index; }
  const ON_Xform& InstanceXform() const { return m_xform; }
  bool IsMeshable(ON::mesh_type) const override { return false; }

 private:
  int m_idef_index;
  ON_Xform m_xform;
};

// A reference to an object of the active document by object or identifier.
class CRhinoObjRef {
 public:
  CRhinoObjRef() = default;
  explicit CRhinoObjRef(const CRhinoObject* object);
  explicit CRhinoObjRef(const ON_UUID& object_uuid);
  const CRhinoObject* Object() const;
  ON_UUID ObjectUuid() const { return m_uuid; }
  const ON_Geometry* Geometry() const;
  const ON_Surface* Surface() const;
  const ON_Mesh* Mesh() const;
  const ON_Light* Light() const;

 private:
  ON_UUID m_uuid = ON_nil_uuid;
  unsigned int m_serial = 0;
};

// ---------------------------------------------------------------------------
// Tables

class CRhinoLayer : public ON_Layer {
 public:
  bool IsDeleted() const { return m_bDeleted; }
  bool IsReference() const { return m_bReference; }
  // The layer's render material (the default material when it has none).
  const CRhinoMaterial& LayerMaterial() const;

 private:
  friend class CRhinoLayerTable;
  friend struct RhinoHostState;
  CRhinoDoc* m_doc = nullptr;
  bool m_bDeleted = false;
  bool m_bReference = false;
};

class CRhinoMaterial : public ON_Material {
 public:
  bool IsDeleted() const { return m_bDeleted; }
  bool IsReference() const { return m_bReference; }
  bool IsDefaultMaterial() const { return m_material_index < 0; }

 private:
  friend class CRhinoMaterialTable;
  friend struct RhinoHostState;
  bool m_bDeleted = false;
  bool m_bReference = false;
};

class CRhinoGroup : public ON_Group {
 public:
  bool IsDeleted() const { return m_bDeleted; }

 private:
  friend class CRhinoGroupTable;
  bool m_bDeleted = false;
};

class CRhinoTextureMapping : public ON_TextureMapping {
 public:
  bool IsDeleted() const { return m_bDeleted; }

 private:
  friend class CRhinoTextureMappingTable;
  bool m_bDeleted = false;
};

class CRhinoLayerTable {
 public:
  explicit CRhinoLayerTable(CRhinoDoc& doc) : m_doc(doc) {}
  CRhinoDoc& Document() const { return m_doc; }
  int LayerCount() const { return static_cast<int>(m_layers.size()); }
  const CRhinoLayer& operator[](int layer_index) const;
  int AddLayer(const ON_Layer& layer, bool bReference = false);
  bool ModifyLayer(const ON_Layer& layer, int layer_index, bool bQuiet = false);
  bool DeleteLayer(int layer_index, bool bQuiet = false);
  bool UndeleteLayer(int layer_index);
  // Index of the layer of that name (case-insensitive), or -1.
  int FindLayer(const wchar_t* layer_name, bool bIgnoreDeletedLayers = true) const;
  int CurrentLayerIndex() const { return m_current; }
  bool SetCurrentLayerIndex(int layer_index, bool bQuiet = false);
  // The layers by name; answers their count.
  int GetSortedList(ON_SimpleArray<const CRhinoLayer*>& sorted_list, bool bIgnoreDeletedLayers = false) const;
  void Reset();

 private:
  CRhinoDoc& m_doc;
  std::vector<std::unique_ptr<CRhinoLayer>> m_layers;
  int m_current = 0;
  CRhinoLayer m_invalid;
};

class CRhinoMaterialTable {
 public:
  explicit CRhinoMaterialTable(CRhinoDoc& doc);
  CRhinoDoc& Document() const { return m_doc; }
  int MaterialCount() const { return static_cast<int>(m_materials.size()); }
  // Index -1 (or any index out of range) gives the default material.
  const CRhinoMaterial& operator[](int material_index) const;
  const CRhinoMaterial& DefaultMaterial() const { return m_default; }
  int AddMaterial(const ON_Material& material, bool bReference = false);
  bool ModifyMaterial(const ON_Material& material, int material_index, bool bQuiet = false);
  bool DeleteMaterial(int material_index, bool bQuiet = false);
  bool UndeleteMaterial(int material_index);
  int FindMaterial(const wchar_t* material_name, bool bIgnoreDeletedMaterials = true) const;
  void Reset();

 private:
  CRhinoDoc& m_doc;
  std::vector<std::unique_ptr<CRhinoMaterial>> m_materials;
  CRhinoMaterial m_default;
};

class CRhinoLightTable {
 public:
  explicit CRhinoLightTable(CRhinoDoc& doc) : m_doc(doc) {}
  CRhinoDoc& Document() const { return m_doc; }
  int LightCount() const { return static_cast<int>(m_lights.size()); }
  const CRhinoLight& operator[](int light_index) const;
  int AddLight(const ON_Light& light, const ON_3dmObjectAttributes* attributes = nullptr);
  // Stores a copy of the light (and its user data) at the index.
  bool ModifyLight(const ON_Light& light, int light_index, bool bQuiet = false, bool bEnableUndo = false);
  bool DeleteLight(int light_index, bool bQuiet = false);
  bool UndeleteLight(int light_index);
  int FindLight(const ON_UUID& light_id) const;
  void Reset();

 private:
  friend class CRhinoDoc;
  friend class CRhinoObjectIterator;
  friend struct RhinoHostState;
  CRhinoDoc& m_doc;
  std::vector<std::unique_ptr<CRhinoLight>> m_lights;
};

class CRhinoGroupTable {
 public:
  explicit CRhinoGroupTable(CRhinoDoc& doc) : m_doc(doc) {}
  CRhinoDoc& Document() const { return m_doc; }
  int GroupCount() const { return static_cast<int>(m_groups.size()); }
  const CRhinoGroup& operator[](int group_index) const;
  // Adds a group and puts the objects into it; answers its index or -1.
  int AddGroup(const ON_Group& group, const ON_SimpleArray<const CRhinoObject*>& objects, bool bQuiet = false);
  int AddGroup(const ON_Group& group);
  bool AddToGroup(int group_index, const CRhinoObject* object);
  int GroupMembers(int group_index, ON_SimpleArray<const CRhinoObject*>& members) const;
  int FindGroup(const wchar_t* group_name) const;
  void Reset();

 private:
  CRhinoDoc& m_doc;
  std::vector<std::unique_ptr<CRhinoGroup>> m_groups;
  CRhinoGroup m_invalid;
};

class CRhinoTextureMappingTable {
 public:
  explicit CRhinoTextureMappingTable(CRhinoDoc& doc) : m_doc(doc) {}
  CRhinoDoc& Document() const { return m_doc; }
  int TextureMappingCount() const { return static_cast<int>(m_mappings.size()); }
  const CRhinoTextureMapping& operator[](int mapping_index) const;
  int AddTextureMapping(const ON_TextureMapping& mapping);
  bool ModifyTextureMapping(const ON_TextureMapping& mapping, int mapping_index);
  bool DeleteTextureMapping(int mapping_index);
  // The mapping of that identifier; false when none or deleted.
  bool GetTextureMapping(const ON_UUID& mapping_id, ON_TextureMapping& mapping) const;
  int FindTextureMapping(const ON_UUID& mapping_id) const;
  void Reset();

 private:
  CRhinoDoc& m_doc;
  std::vector<std::unique_ptr<CRhinoTextureMapping>> m_mappings;
  CRhinoTextureMapping m_invalid;
};

// A named block of objects that instance objects place.
class CRhinoInstanceDefinition {
 public:
  const ON_wString& Name() const { return m_name; }
  ON_UUID Uuid() const { return m_uuid; }
  int Index() const { return m_index; }
  int ObjectCount() const { return static_cast<int>(m_objects.size()); }
  const CRhinoObject* Object(int i) const;

 private:
  friend class CRhinoInstanceDefinitionTable;
  friend struct RhinoHostState;
  ON_wString m_name;
  ON_UUID m_uuid = ON_nil_uuid;
  int m_index = -1;
  std::vector<std::unique_ptr<CRhinoObject>> m_objects;
};

class CRhinoInstanceDefinitionTable {
 public:
  explicit CRhinoInstanceDefinitionTable(CRhinoDoc& doc) : m_doc(doc) {}
  int InstanceDefinitionCount() const { return static_cast<int>(m_idefs.size()); }
  const CRhinoInstanceDefinition* operator[](int index) const;
  // Takes the objects; answers the new definition's index or -1.
  int AddInstanceDefinition(const wchar_t* name, const ON_UUID& id, std::vector<std::unique_ptr<CRhinoObject>> objects);
  int FindInstanceDefinition(const wchar_t* name) const;
  void Reset();

 private:
  CRhinoDoc& m_doc;
  std::vector<std::unique_ptr<CRhinoInstanceDefinition>> m_idefs;
};

class CRhinoDocProperties {
 public:
  explicit CRhinoDocProperties(CRhinoDoc& doc) : m_doc(doc) {}
  const ON_3dmSettings& Settings() const { return m_settings; }
  bool GetCurrentSettings(ON_3dmSettings& settings) const {
    settings = m_settings;
    return true;
  }
  const ON_3dmUnitsAndTolerances& ModelUnitsAndTolerances() const { return m_settings.m_ModelUnitsAndTolerances; }
  const ON_3dmRenderSettings& RenderSettings() const { return m_settings.m_RenderSettings; }
  // Each setter tells the event watchers that the properties changed.
  void SetModelUnitsAndTolerances(const ON_3dmUnitsAndTolerances& units);
  void SetRenderSettings(const ON_3dmRenderSettings& render_settings);
  void SetSettings(const ON_3dmSettings& settings);

 private:
  friend struct RhinoHostState;
  friend class CRhinoDoc;
  CRhinoDoc& m_doc;
  ON_3dmSettings m_settings;
};

class CRhinoFileReadOptions {
 public:
  // Read modes: 1 opens a document in place of the current one, 2 starts a
  // new document from a template; 3 imports (merges) and 4 imports as a
  // reference.
  enum ModeFlag { OpenMode = 1, NewMode = 2, ImportMode = 3, ImportReferenceMode = 4 };
  explicit CRhinoFileReadOptions(ModeFlag mode = OpenMode) : m_mode(mode) {}
  bool Mode(ModeFlag mode) const { return m_mode == mode; }
  bool Mode(int mode) const { return static_cast<int>(m_mode) == mode; }
  void SetMode(ModeFlag mode) { m_mode = mode; }
  ModeFlag m_mode;
};

class CRhinoFileWriteOptions {
 public:
  bool m_bSelectedObjectsFilter = false;
  bool m_bSaveUserData = true;
};

// ---------------------------------------------------------------------------
// Views

class CRhinoViewport {
 public:
  CRhinoViewport();
  const ON_Viewport& VP() const { return m_vp; }
  bool SetVP(const ON_Viewport& vp, bool bMaintainFrustum = false);
  bool CopyFrom(const CRhinoViewport& src, bool bCopyName = false);
  // Sets the screen port to width x height pixels and the frustum aspect to
  // width / height; a zero height leaves a frustum that is not valid.
  bool SetScreenSize(int width, int height);
  ON_3dPoint Target() const { return m_vp.TargetPoint(); }
  void SetTarget(const ON_3dPoint& target) { m_vp.SetTargetPoint(target); }
  const ON_wString& Name() const { return m_name; }
  void SetName(const wchar_t* name) { m_name = name; }

 private:
  ON_Viewport m_vp;
  ON_wString m_name;
};

class CRhinoView {
 public:
  explicit CRhinoView(CRhinoDoc& doc) : m_doc(doc) {}
  CRhinoViewport& Viewport() { return m_viewport; }
  const CRhinoViewport& Viewport() const { return m_viewport; }
  CRhinoViewport& ActiveViewport() { return m_viewport; }
  CRhinoDoc* Document() const { return &m_doc; }
  HWND GetSafeHwnd() const { return nullptr; }
  void Redraw() {}

 private:
  CRhinoDoc& m_doc;
  CRhinoViewport m_viewport;
};

// ---------------------------------------------------------------------------
// The document

class CRhinoDoc {
 public:
  CRhinoDoc();
  ~CRhinoDoc();
  CRhinoDoc(const CRhinoDoc&) = delete;
  CRhinoDoc& operator=(const CRhinoDoc&) = delete;

  unsigned int RuntimeSerialNumber() const { return m_serial; }
  CRhinoDocProperties& Properties() { return m_properties; }
  const CRhinoDocProperties& Properties() const { return m_properties; }

  // Objects. The document takes a copy of the geometry; the attributes'
  // identifier is kept when it is not nil and not in use, else made new.
  CRhinoMeshObject* AddMeshObject(const ON_Mesh& mesh, const ON_3dmObjectAttributes* attributes = nullptr,
                                  CRhinoHistory* history = nullptr, bool bReference = false);
  CRhinoSurfaceObject* AddSurfaceObject(const ON_Surface& surface, const ON_3dmObjectAttributes* attributes = nullptr,
                                        CRhinoHistory* history = nullptr, bool bReference = false);
  CRhinoBrepObject* AddBrepObject(const ON_Brep& brep, const ON_3dmObjectAttributes* attributes = nullptr,
                                  CRhinoHistory* history = nullptr, bool bReference = false);
  // Takes ownership of an object made by the caller.
  bool AddObject(CRhinoObject* object, bool bReference = false);
  bool DeleteObject(const CRhinoObjRef& object_ref, bool bQuiet = true);
  bool UndeleteObject(const CRhinoObject* object);
  // Replaces an object by a new one (ownership taken) at the same place.
  bool ReplaceObject(const CRhinoObjRef& object_ref, CRhinoObject* new_object);
  const CRhinoObject* LookupObject(const ON_UUID& object_uuid) const;
  int UnselectAll(bool bIgnorePersistentSelections = false);
  void Redraw() {}

  // The file the document was read from or saved to (empty for a new one).
  ON_wString GetPathName() const { return m_path; }
  // The file name without folder and extension, or "Untitled".
  ON_wString GetTitle() const;
  void SetPathName(const wchar_t* path) { m_path = path; }

  // Views.
  int ViewCount() const { return static_cast<int>(m_views.size()); }
  CRhinoView* View(int i) const;
  CRhinoView* ActiveView() const;
  bool SetActiveView(CRhinoView* view);
  CRhinoView* NewView(const wchar_t* name);
  CRhinoView* FindView(const wchar_t* name) const;

  CRhinoLayerTable m_layer_table;
  CRhinoMaterialTable m_material_table;
  CRhinoLightTable m_light_table;
  CRhinoGroupTable m_group_table;
  CRhinoTextureMappingTable m_texture_mapping_table;
  CRhinoInstanceDefinitionTable m_instance_definition_table;

  // Every object of the document, in order of addition (lights excluded).
  const std::vector<std::unique_ptr<CRhinoObject>>& Objects() const { return m_objects; }
  // Empties the document: objects, tables, views, settings and path.
  void Clear();

 private:
  friend class CRhinoObject;
  friend class CRhinoLightTable;
  friend struct RhinoHostState;
  bool Insert(CRhinoObject* object, bool bReference);
  // Document data of plug-ins that are not loaded, kept as it was read.
  struct RetainedPlugInData {
    ON_UUID plugin_id;
    std::string name;
    std::vector<unsigned char> bytes;
  };
  std::vector<RetainedPlugInData> m_retained_plugin_data;
  unsigned int m_serial;
  CRhinoDocProperties m_properties;
  std::vector<std::unique_ptr<CRhinoObject>> m_objects;
  std::vector<std::unique_ptr<CRhinoView>> m_views;
  int m_active_view = -1;
  ON_wString m_path;
};

// Walks the objects of a document (geometry first, then lights) by state,
// category and filters.
class CRhinoObjectIterator {
 public:
  enum object_state {
    normal_objects = 1,
    locked_objects = 2,
    normal_or_locked_objects = 3,
    hidden_objects = 4,
    idef_objects = 8,
    deleted_objects = 16,
    undeleted_objects = 7,
    all_objects = 0xFFFFFFFF
  };
  enum object_category { active_objects = 1, reference_objects = 2, active_and_reference_objects = 3 };

  CRhinoObjectIterator(object_state s = normal_or_locked_objects, object_category c = active_and_reference_objects);
  CRhinoObjectIterator(CRhinoDoc& doc, object_state s = normal_or_locked_objects,
                       object_category c = active_and_reference_objects);
  CRhinoObjectIterator(unsigned int s, unsigned int c);
  CRhinoObjectIterator(CRhinoDoc& doc, unsigned int s, unsigned int c);

  CRhinoObject* First();
  CRhinoObject* Next();
  void EnableSelectedFilter(bool bEnable = true, bool bCheckSubObjects = false);
  void EnableVisibleFilter(bool bEnable = true);
  void SetGeometryFilter(unsigned int geometry_filter);
  void SetLayerIndexFilter(int layer_index);
  void IncludeLights(bool bInclude = true) { m_bIncludeLights = bInclude; }

 private:
  bool Accept(const CRhinoObject* object) const;
  CRhinoDoc* m_doc;
  unsigned int m_state;
  unsigned int m_category;
  bool m_bSelectedFilter = false;
  bool m_bVisibleFilter = false;
  unsigned int m_geometry_filter = 0;
  int m_layer_filter = -1;
  bool m_bIncludeLights = true;
  size_t m_next = 0;
};

// ---------------------------------------------------------------------------
// Events

class CRhinoEventWatcher {
 public:
  enum layer_event { layer_added = 0, layer_deleted = 1, layer_undeleted = 2, layer_modified = 3, layer_sorted = 4, layer_current = 5 };
  enum light_event { light_added = 0, light_deleted = 1, light_undeleted = 2, light_modified = 3, light_sorted = 4 };
  enum material_event { material_added = 0, material_deleted = 1, material_undeleted = 2, material_modified = 3, material_sorted = 4, material_current = 5 };
  enum group_event { group_added = 0, group_deleted = 1, group_undeleted = 2, group_modified = 3, group_sorted = 4 };
  enum texture_mapping_event { tm_added = 0, tm_deleted = 1, tm_undeleted = 2, tm_modified = 3 };
  enum font_event { font_added = 0, font_deleted = 1, font_undeleted = 2, font_modified = 3 };
  enum dimstyle_event { dimstyle_added = 0, dimstyle_deleted = 1, dimstyle_undeleted = 2, dimstyle_modified = 3 };
  enum linetype_event { linetype_added = 0, linetype_deleted = 1, linetype_undeleted = 2, linetype_modified = 3 };
  enum idef_event { idef_added = 0, idef_deleted = 1, idef_undeleted = 2, idef_modified = 3 };
  enum hatchpattern_event { hatchpattern_added = 0, hatchpattern_deleted = 1, hatchpattern_undeleted = 2, hatchpattern_modified = 3 };
  enum undo_event { begin_recording = 0, end_recording = 1, begin_undo = 2, end_undo = 3, begin_redo = 4, end_redo = 5 };

  CRhinoEventWatcher();
  virtual ~CRhinoEventWatcher();
  CRhinoEventWatcher(const CRhinoEventWatcher&) = delete;
  CRhinoEventWatcher& operator=(const CRhinoEventWatcher&) = delete;

  void Register();
  void UnRegister();
  bool IsRegistered() const { return m_bRegistered; }
  // Calls OnEnableEventWatcher with the new state; events reach only enabled
  // and registered watchers.
  void Enable(bool bEnable);
  bool IsEnabled() const { return m_bEnabled; }

  virtual void OnEnableEventWatcher(bool bEnable) {}
  virtual void OnInitRhino(CRhinoApp& app) {}
  virtual void OnCloseRhino(CRhinoApp& app) {}
  virtual void OnCloseDocument(CRhinoDoc& doc) {}
  virtual void OnNewDocument(CRhinoDoc& doc) {}
  virtual void OnBeginOpenDocument(CRhinoDoc& doc, const wchar_t* filename, bool bMerge, bool bReference) {}
  virtual void OnEndOpenDocument(CRhinoDoc& doc, const wchar_t* filename, bool bMerge, bool bReference) {}
  virtual void OnBeginSaveDocument(CRhinoDoc& doc, const wchar_t* filename, bool bExportSelected) {}
  virtual void OnEndSaveDocument(CRhinoDoc& doc, const wchar_t* filename, bool bExportSelected) {}
  virtual void OnDocumentPropertiesChanged(CRhinoDoc& doc) {}
  virtual void OnNewView(CRhinoView* view) {}
  virtual void OnDestroyView(CRhinoView* view) {}
  virtual void OnSetActiveView(CRhinoView* view) {}
  virtual void OnRenameView(CRhinoView* view) {}
  virtual void OnBeginCommand(const CRhinoCommand& command, const CRhinoCommandContext& context) {}
  virtual void OnEndCommand(const CRhinoCommand& command, const CRhinoCommandContext& context,
                            CRhinoCommand::result rc) {}
  virtual bool DeleteLayerCheck(CRhinoDoc& doc, int layer_index) { return true; }
  virtual void OnAddObject(CRhinoDoc& doc, CRhinoObject& object) {}
  virtual void OnDeleteObject(CRhinoDoc& doc, CRhinoObject& object) {}
  virtual void OnReplaceObject(CRhinoDoc& doc, CRhinoObject& old_object, CRhinoObject& new_object) {}
  virtual void OnUnDeleteObject(CRhinoDoc& doc, CRhinoObject& object) {}
  virtual void OnPurgeObject(CRhinoDoc& doc, CRhinoObject& object) {}
  virtual void OnSelectObject(CRhinoDoc& doc, const CRhinoObject& object) {}
  virtual void OnSelectObjects(CRhinoDoc& doc, const ON_SimpleArray<const CRhinoObject*>& objects) {}
  virtual void OnDeselectObject(CRhinoDoc& doc, const CRhinoObject& object) {}
  virtual void OnDeselectObjects(CRhinoDoc& doc, const ON_SimpleArray<const CRhinoObject*>& objects) {}
  virtual void OnDeselectAllObjects(CRhinoDoc& doc, int count) {}
  virtual void OnModifyObjectAttributes(CRhinoDoc& doc, CRhinoObject& object,
                                        const ON_3dmObjectAttributes& old_attributes) {}
  virtual void OnUpdateObjectMesh(CRhinoDoc& doc, CRhinoObject& object, ON::mesh_type mesh_type) {}
  virtual void LayerTableEvent(layer_event event, const CRhinoLayerTable& layer_table, int layer_index,
                               const ON_Layer* old_settings) {}
  virtual void LinetypeTableEvent(linetype_event event, const CRhinoLinetypeTable& table, int index,
                                  const ON_Linetype* old_settings) {}
  virtual void InstanceDefinitionTableEvent(idef_event event, const CRhinoInstanceDefinitionTable& table, int index,
                                            const ON_InstanceDefinition* old_settings) {}
  virtual void LightTableEvent(light_event event, CRhinoLightTable& light_table, int light_index,
                               const ON_Light* old_settings) {}
  virtual void MaterialTableEvent(material_event event, const CRhinoMaterialTable& material_table,
                                  int material_index, const ON_Material* old_settings) {}
  virtual void TextureMappingTableEvent(texture_mapping_event event, const CRhinoTextureMappingTable& table,
                                        int mapping_index, const ON_TextureMapping* old_settings) {}
  virtual void GroupTableEvent(group_event event, const CRhinoGroupTable& group_table, int group_index,
                               const ON_Group* old_settings) {}
  virtual void FontTableEvent(font_event event, const CRhinoFontTable& table, int index, const ON_Font* old_settings) {}
  virtual void DimStyleTableEvent(dimstyle_event event, const CRhinoDimStyleTable& table, int index,
                                  const ON_DimStyle* old_settings) {}
  virtual void HatchPatternTableEvent(hatchpattern_event event, const CRhinoHatchPatternTable& table, int index,
                                      const ON_HatchPattern* old_settings) {}
  virtual void UndoEvent(undo_event event, unsigned int undo_record_serialnumber, const CRhinoCommand* cmd) {}
  virtual void Event(const ON_UUID& event_id, int event_code, const wchar_t* event_text) {}

 private:
  bool m_bRegistered = false;
  bool m_bEnabled = false;
};

// ---------------------------------------------------------------------------
// Plug-ins

class CRhinoPlugIn {
 public:
  enum plugin_type {
    unknown_plugin_type = 0,
    render_plugin = 1,
    file_import_plugin = 2,
    file_export_plugin = 4,
    digitizer_plugin = 8,
    utility_plugin = 16
  };
  enum plugin_load_time { load_plugin_when_needed = 0, load_plugin_at_startup = 1 };

  // The plug-in registers itself with the host; one plug-in object lives in
  // each plug-in library.
  CRhinoPlugIn();
  virtual ~CRhinoPlugIn();
  CRhinoPlugIn(const CRhinoPlugIn&) = delete;
  CRhinoPlugIn& operator=(const CRhinoPlugIn&) = delete;

  virtual GUID PlugInGuid() const = 0;
  virtual const wchar_t* PlugInTitle() const = 0;
  virtual const wchar_t* LocalPlugInName() const { return PlugInTitle(); }
  virtual const wchar_t* PlugInVersionText() const = 0;
  virtual plugin_type PlugInType() const { return utility_plugin; }
  virtual plugin_load_time PlugInLoadTime() { return load_plugin_when_needed; }
  // 1 success, 0 failure with a message, -1 failure without one.
  virtual int OnLoadPlugIn() { return 1; }
  virtual void OnLoadPlugInErrorString(ON_wString& error) {}
  virtual void OnSaveAllSettings() {}
  virtual void OnUnloadPlugIn() {}
  virtual bool AddToPlugInHelpMenu() const { return false; }
  virtual bool OnDisplayPlugInHelp(HWND hWnd) const { return false; }
  virtual ON_wString GetMenuMessageString(HMENU hmenu, UINT id) const { return ON_wString(); }
  virtual bool OnPlugInMenuCommand(WPARAM wParam) { return false; }
  // Asked before a document is written: true to get WriteDocument called.
  virtual bool CallWriteDocument(const CRhinoFileWriteOptions& options) { return false; }
  virtual bool WriteDocument(CRhinoDoc& doc, ON_BinaryArchive& archive, const CRhinoFileWriteOptions& options) {
    return true;
  }
  virtual bool ReadDocument(CRhinoDoc& doc, ON_BinaryArchive& archive, const CRhinoFileReadOptions& options) {
    return true;
  }
  // The plug-in's automation interface of that id, or null.
  virtual void* GetPlugInObjectInterface(const ON_UUID& iid) { return nullptr; }

  // The folder of the plug-in library (no trailing separator); false when
  // unknown.
  bool GetPlugInFolder(ON_wString& folder) const;
  bool GetPlugInFileName(ON_wString& path) const;
  // The key of the plug-in's settings in the registry.
  bool GetPlugInRegistryKey(ON_wString& key) const;
  // Menus of the host's menu bar.
  bool InsertPlugInMenuToRhinoMenu(HMENU hmenu, const wchar_t* title);
  bool RemovePlugInMenuFromRhino(HMENU hmenu);

 private:
  friend struct RhinoHostState;
  ON_wString m_file_name;
};

class CRhinoRenderPlugIn : public CRhinoPlugIn {
 public:
  plugin_type PlugInType() const override { return render_plugin; }
  // The host's render and render-window commands.
  virtual CRhinoCommand::result RenderScene(const CRhinoCommandContext& context, bool bPreview) = 0;
  virtual CRhinoCommand::result RenderViewRegion(const CRhinoCommandContext& context, bool bPreview,
                                                 CRhinoView* view, const RECT& rect, bool bInWindow) {
    return CRhinoCommand::nothing;
  }
  // Material hooks of the host's material dialogs.
  virtual bool OnAssignMaterial(HWND parent, ON_Material& material) { return false; }
  virtual bool HasSceneMaterials() { return false; }
  virtual bool EditMaterial(HWND parent, ON_Material& material) { return false; }
  virtual bool IsMaterialSharedBySelection(const ON_Material& material) { return false; }
  virtual bool CreateDefaultMaterial(HWND parent, ON_Material& material) { return false; }
  // Whether the host may offer default-material creation for this renderer.
  virtual bool AllowsDefaultMaterialCreation() { return false; }
  // Whether a material's renderer-library text names one of this renderer's
  // libraries.
  virtual bool OwnsRendererLibrary(ON_wString library_name) { return false; }
  // Closes the renderer's own image window (the host's CloseRenderWindow).
  virtual void CloseFrameBuffer() {}
  virtual void OnRendererSwitched(bool bIsCurrentRenderer) {}
  // Appends the plug-in's light property pages.
  virtual void AddLightPropertyPages(ON_SimpleArray<CRhinoObjectPropertiesDialogPage*>& pages) {}
};

// ---------------------------------------------------------------------------
// The application

class CRhinoAppSettings {
 public:
  CRhinoAppSettings();
  // The light the host renders with when a document has no lights: a camera
  // directional light from behind the viewer's left shoulder.
  const ON_Light& DefaultLight() const { return m_default_light; }
  void SetDefaultLight(const ON_Light& light) { m_default_light = light; }

 private:
  ON_Light m_default_light;
};

// Toolbar collections read from toolbar files.
class CRhinoUiToolBarCollection {
 public:
  const ON_wString& FileName() const { return m_file; }
  int ToolBarCount() const { return static_cast<int>(m_names.size()); }
  const wchar_t* ToolBarName(int i) const;
  bool IsVisible(int i) const;

 private:
  friend class CRhinoUiToolBarManager;
  ON_wString m_file;
  std::vector<ON_wString> m_names;
  std::vector<bool> m_visible;
};

class CRhinoUiToolBarManager {
 public:
  // The collection of a toolbar file that was read, or null.
  CRhinoUiToolBarCollection* GetToolBarCollection(const wchar_t* file_name);
  // Reads a toolbar file: one toolbar name a line. False when it cannot be read.
  bool ReadFile(const wchar_t* file_name, bool bOpenHidden = true, bool bLoadCommands = true, bool bCheckVersion = true);
  bool ShowToolBar(CRhinoUiToolBarCollection& collection, int toolbar_index, bool bShow, bool bRecalcLayout = false);

 private:
  std::vector<std::unique_ptr<CRhinoUiToolBarCollection>> m_collections;
};

class CRhinoApp {
 public:
  CRhinoDoc* ActiveDoc() const;
  CRhinoView* ActiveView() const;
  // The host's main window: the native widget of the windowed host's main
  // frame; null in a headless run, which makes no windows.
  HWND MainWnd() const;
  // Text on the host's command line (standard output). Wide formats follow
  // the host's conventions: %s and %c take wide arguments, %S and %C narrow.
  void Print(const wchar_t* format, ...) const;
  void Print(const char* format, ...) const;
  void PrintText(const wchar_t* text) const;
  // Runs a command script: command names and the answers to their prompts,
  // as on the host's command line. From inside a command only script
  // commands may run scripts. False when the script could not run or a
  // command of it failed.
  bool RunScript(const wchar_t* script, int echo_mode = 1);
  CRhinoAppSettings& AppSettings() { return m_settings; }
  CRhinoUiToolBarManager& RhinoUiToolBarManager() { return m_toolbars; }
  CRhinoRenderPlugIn* CurrentRenderPlugIn() const;
  int SdkVersion() const { return RHINO_SDK_VERSION; }
  int SdkServiceRelease() const { return RHINO_SDK_SERVICE_RELEASE; }
  // The command that is running, or null.
  const CRhinoCommand* ActiveCommand() const;

 private:
  CRhinoAppSettings m_settings;
  CRhinoUiToolBarManager m_toolbars;
};

CRhinoApp& RhinoApp();

// ---------------------------------------------------------------------------
// Prompts and dialogs. In the stand-in host every answer comes from the
// script that is running; an unanswered prompt cancels.

class CRhinoGet {
 public:
  enum result {
    no_result = 0,
    cancel = 1,
    nothing = 2,
    option = 3,
    number = 4,
    color = 5,
    undo = 6,
    miss = 7,
    point = 8,
    object = 12,
    string = 13,
    sphere = 19
  };
};

class CRhinoGetObject : public CRhinoGet {
 public:
  void SetCommandPrompt(const wchar_t* prompt) { m_prompt = prompt; }
  void SetGeometryFilter(unsigned int filter) { m_filter = filter; }
  void EnablePreSelect(bool bEnable = true) { m_bPreSelect = bEnable; }
  // Pre-selected objects that pass the filter count first; otherwise each
  // answer names one object (identifier or name) and "Enter" ends the list.
  result GetObjects(int minimum_number = 1, int maximum_number = 1);
  int ObjectCount() const { return m_objects.Count(); }
  const CRhinoObjRef& Object(int i) const { return m_objects[i]; }
  CRhinoCommand::result CommandResult() const { return m_result; }

 private:
  ON_wString m_prompt;
  unsigned int m_filter = 0;
  bool m_bPreSelect = true;
  ON_ClassArray<CRhinoObjRef> m_objects;
  CRhinoCommand::result m_result = CRhinoCommand::cancel;
};

class CRhinoGetFileDialog {
 public:
  enum file_dialog_type {
    open_rhino_3dm_file_dialog = 0,
    save_rhino_3dm_file_dialog = 1,
    import_dialog = 2,
    export_dialog = 3,
    open_bitmap_dialog = 4,
    save_bitmap_dialog = 5,
    open_text_file_dialog = 8,
    save_text_file_dialog = 9,
    open_file_dialog = 11,
    save_file_dialog = 12,
    save_render_image_dialog = 13,
    // A folder: the answer is the folder's path.
    browse_for_folder_dialog = 14
  };
  // The next answer is the file name; false when there is none.
  bool DisplayFileDialog(int dialog_type, const wchar_t* default_file_name = nullptr, HWND parent = nullptr);
  ON_wString FileName() const { return m_file_name; }

 private:
  ON_wString m_file_name;
};

// A text; "Enter" (or an empty answer) takes the default when nothing is not
// accepted, and gives CRhinoCommand::nothing when it is.
CRhinoCommand::result RhinoGetString(const wchar_t* prompt, const wchar_t* default_string, ON_wString& result,
                                     bool bAcceptNothing = false);
// An integer; the value passed in is the default.
CRhinoCommand::result RhinoGetInteger(const wchar_t* prompt, bool bAcceptNothing, int& value, int lower_limit = INT_MIN,
                                      int upper_limit = INT_MAX);
CRhinoCommand::result RhinoGetNumber(const wchar_t* prompt, bool bAcceptNothing, double& value);
// A point "x,y,z".
CRhinoCommand::result RhinoGetPoint(const wchar_t* prompt, ON_3dPoint& point);
// A sphere: its centre "x,y,z", then its radius.
CRhinoCommand::result RhinoGetSphere(ON_Sphere& sphere, const wchar_t* prompt = nullptr);
// A message box: written to the host's error stream. OK boxes answer IDOK;
// boxes with a choice take the next answer (ok, cancel, yes, no, ...) and
// answer IDCANCEL (or IDNO) when there is none.
int RhinoMessageBox(const wchar_t* text, const wchar_t* caption, UINT type);
// A colour "r,g,b" (0 to 255); false when there is no answer.
bool RhinoColorDialog(HWND parent, ON_Color& color, bool bIncludeButtonColors = false, const wchar_t* title = nullptr);

class CRhinoFileUtilities {
 public:
  // The folder of the active document's file; false for an unsaved document.
  static bool ModelFolder(ON_wString& folder);
  // $HOME/Documents when it exists, else $HOME.
  static bool GetMyDocumentsFolder(ON_wString& folder);
};

// ---------------------------------------------------------------------------
// The render framework

class CRhinoSdkRenderViewWnd;

// The host's window of one render. The stand-in makes no window: the frame
// receives the messages of its life (creation, close) through WindowProc.
class CRhinoSdkRenderFrame {
 public:
  explicit CRhinoSdkRenderFrame(CRhinoDoc& doc);
  virtual ~CRhinoSdkRenderFrame();
  CRhinoSdkRenderFrame(const CRhinoSdkRenderFrame&) = delete;
  CRhinoSdkRenderFrame& operator=(const CRhinoSdkRenderFrame&) = delete;

  // Messages: WM_CREATE calls OnCreate, WM_CLOSE calls OnClose.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual CRhinoSdkRenderViewWnd* CreateViewWnd();
  // True: the frame stays open after the render.
  virtual bool KeepFrameOpen() { return true; }
  virtual bool isBusy() { return false; }
  virtual void StopRendering() {}
  virtual bool copyToClipboard() { return false; }
  virtual int saveImageFile(const wchar_t* file_name) { return 0; }

  // Base handlers: creation answers 0 (success); close marks the frame closed.
  int OnCreate();
  void OnClose();
  bool IsCreated() const { return m_bCreated; }
  bool IsClosed() const { return m_bClosed; }
  CRhinoDoc& Document() const { return m_doc; }
  CRhinoSdkRenderViewWnd* ViewWnd() const { return m_view.get(); }
  const ON_wString& Caption() const { return m_caption; }
  UINT MenuId() const { return m_menu_id; }
  ON_2iSize Size() const { return m_size; }

 private:
  friend class CRhinoSdkRender;
  CRhinoDoc& m_doc;
  std::unique_ptr<CRhinoSdkRenderViewWnd> m_view;
  ON_wString m_caption;
  UINT m_menu_id = 0;
  ON_2iSize m_size;
  bool m_bCreated = false;
  bool m_bClosed = false;
};

class CRhinoSdkRenderViewWnd {
 public:
  explicit CRhinoSdkRenderViewWnd(CRhinoSdkRenderFrame& frame) : m_frame(frame) {}
  virtual ~CRhinoSdkRenderViewWnd() = default;
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) { return 0; }
  CRhinoSdkRenderFrame& Frame() const { return m_frame; }

 private:
  CRhinoSdkRenderFrame& m_frame;
};

// One render request. The host drives it:
//  1. geometryChanged(): when true, every visible meshable object's render
//     meshes go to collectRenderMesh (instance objects give their definition
//     objects' meshes, placed); when false the renderer keeps its own.
//  2. wantsLights() and lightsChanged(): when both are true, every visible
//     light goes to collectLight.
//  3. An empty document (nothing to render) ends with render_empty_scene
//     unless acceptsEmptyScene() says otherwise.
//  4. resetRenderState(); createRenderFrame() (the frame gets WM_CREATE);
//     setRenderRegion(); launchRender().
//  5. While isRenderRunning() the host waits (polling every millisecond);
//     then finishRender().
class CRhinoSdkRender {
 public:
  enum RenderReturnCodes {
    render_ok = 0,
    render_empty_scene = 1,
    render_cancelled = 2,
    render_no_active_view = 3,
    render_error_creating_frame = 4,
    render_error_starting_render = 5,
    render_collect_failed = 6
  };

  CRhinoSdkRender(CRhinoDoc& doc, CRhinoRenderPlugIn& plugin, bool bPreview = false);
  virtual ~CRhinoSdkRender();
  CRhinoSdkRender(const CRhinoSdkRender&) = delete;
  CRhinoSdkRender& operator=(const CRhinoSdkRender&) = delete;

  // Callbacks, in the host's order.
  virtual bool geometryChanged() { return true; }
  virtual bool lightsChanged() { return true; }
  virtual bool acceptsEmptyScene() { return false; }
  virtual bool wantsLights() { return true; }
  // Answer 0: the mesh was not taken.
  virtual int collectRenderMesh(const CRhinoObject* object, const CRhinoMaterial& material, const ON_Mesh* mesh) {
    return 1;
  }
  virtual int collectLight(const CRhinoLight& light) { return 1; }
  virtual void stopRender() {}
  virtual int setRenderRegion(int bRegion, const RECT* rect) { return 0; }
  virtual int resetRenderState() { return 1; }
  // A new frame for the render; the host owns it.
  virtual CRhinoSdkRenderFrame* createRenderFrame(CRhinoDoc& doc) { return new CRhinoSdkRenderFrame(doc); }
  virtual int launchRender() = 0;
  virtual bool isRenderRunning() { return false; }
  virtual int finishRender() { return 1; }

  // Renders the document's active view; a size of 0 by 0 takes the
  // document's custom image size or else the view's size.
  RenderReturnCodes Render(const CRhinoCommandContext& context, const ON_2iSize& size, const wchar_t* frame_caption,
                           UINT frame_menu_id);
  // Renders a rectangle of a view.
  RenderReturnCodes RenderWindow(const CRhinoCommandContext& context, CRhinoView* view, const RECT& rect,
                                 bool bInWindow);
  static ON_wString RenderReturnCodesToString(RenderReturnCodes rc);

  CRhinoDoc& Document() const { return m_doc; }
  CRhinoRenderPlugIn& PlugIn() const { return m_plugin; }
  bool IsPreview() const { return m_bPreview; }
  CRhinoSdkRenderFrame* RenderFrame() const { return m_frame; }
  ON_2iSize RenderSize() const { return m_size; }
  // Meshes and lights handed to the callbacks by the last Render call.
  int CollectedMeshCount() const { return m_mesh_count; }
  int CollectedLightCount() const { return m_light_count; }

 private:
  RenderReturnCodes Drive(const CRhinoCommandContext& context, CRhinoView* view, const ON_2iSize& size,
                          const wchar_t* caption, UINT menu_id, const RECT* region);
  CRhinoDoc& m_doc;
  CRhinoRenderPlugIn& m_plugin;
  bool m_bPreview;
  CRhinoSdkRenderFrame* m_frame = nullptr;
  ON_2iSize m_size;
  int m_mesh_count = 0;
  int m_light_count = 0;
};

// The render meshes of objects. With bOkToCreate missing meshes are made;
// with bReturnAllObjects an object without meshes adds a null entry. The
// meshes belong to their objects. Answers the number of meshes added.
int RhinoGetRenderMeshes(const ON_SimpleArray<const CRhinoObject*>& objects, ON_SimpleArray<const ON_Mesh*>& meshes,
                         bool bOkToCreate, bool bReturnAllObjects);

// ---------------------------------------------------------------------------
// Object-properties pages

// A page of the host's object-properties dialog. The host asks each page
// whether it belongs to the current selection (ShowPageForSelection) and
// then lets the shown pages fill their controls (InitControls).
class CRhinoObjectPropertiesDialogPage {
 public:
  CRhinoObjectPropertiesDialogPage(UINT dialog_id, HWND parent = nullptr);
  virtual ~CRhinoObjectPropertiesDialogPage();
  virtual const wchar_t* EnglishPageTitle() = 0;
  virtual const wchar_t* LocalPageTitle() { return EnglishPageTitle(); }
  virtual int PageType() const { return 0; }
  virtual int PageFlags() const { return 0; }
  virtual bool ShowPageForSelection() { return false; }
  virtual void InitControls(const CRhinoObject* new_object = nullptr) {}
  // Windowed host: makes the page's window as a child of the host's
  // properties window (`parent`, a window of the host's toolkit) and answers
  // it; null when the page has none. The page window goes with its parent or
  // with the page, whichever goes first.
  virtual void* CreatePageWindow(void* parent) { return nullptr; }

  int SelectedObjectCount() const;
  const CRhinoObject* GetSelectedObject(int i) const;
  UINT DialogId() const { return m_dialog_id; }
  HWND Parent() const { return m_parent; }

 private:
  UINT m_dialog_id;
  HWND m_parent;
};
