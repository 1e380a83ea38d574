// The event watcher's dirty flags: which document changes set which flags.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/textutils.h"
#include "lumoforrhino/eventwatcher.h"
#include "rhino/host.h"
#include "watcher_support.h"

using namespace LumoForRhino;
using watcher_support::NamedCommand;

namespace {

// The ten flags as text in field order: M materials (modified, added,
// deleted), O objects (modified, added, deleted), P mappings, L lights
// (modified, added, deleted); a set flag shows its letter, a clear one "-".
std::string Flags(const CLumoForRhinoEventWatcher &w) {
  // The order here must match the letters below, position by position, because the expected
  // strings of the tests are read by index. Index 4 is the objects-added flag, for example, so
  // "----O-----" means that flag alone.
  const int32_t flags[] = {w.m_bMaterialsModified, w.m_bMaterialsAdded, w.m_bMaterialsDeleted, w.m_bObjectsModified,
                           w.m_bObjectsAdded,      w.m_bObjectsDeleted, w.m_bMappingsChanged,  w.m_bLightsModified,
                           w.m_bLightsAdded,       w.m_bLightsDeleted};
  const char letters[] = "MMMOOOPLLL";
  std::string s;
  // Any nonzero value counts as set, so the text doesn't depend on the exact number the watcher
  // stores.
  for (int i = 0; i < 10; ++i) s += flags[i] ? letters[i] : '-';
  return s;
}

// Keeps one watcher registered around a small document with a mesh M, a surface P and a light L.
// Cases address the tables by index: layer 1 is "Other", material 0 is "Red" and light 0 is L, so
// reordering the document text changes what they touch.
class Watcher : public ::testing::Test {
 protected:
  void SetUp() override {
    watcher.Register();
    // Enabling comes before the document is made and read, so loading itself raises flags.
    // DirtyQueriesAndClearing starts from that dirty state, and tests that need a clear start must
    // call ClearDirtyFlags first.
    watcher.Enable(true);
    ASSERT_TRUE(RhinoHost::NewDocument());
    std::string error;
    ASSERT_TRUE(RhinoHost::ReadDocumentText(Doc(), R"({"format": "rhinohost-document", "version": 1,
      "layers": [{"name": "Default", "visible": true}, {"name": "Other", "visible": true}],
      "materials": [{"name": "Red", "diffuse": [200, 0, 0]}],
      "objects": [
        {"type": "mesh", "name": "M", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]},
        {"type": "plane_surface", "name": "P", "origin": [0,0,0], "x_axis": [1,0,0], "y_axis": [0,1,0],
         "x_extents": [0,1], "y_extents": [0,1]},
        {"type": "light", "name": "L", "style": "point", "on": true, "location": [0,0,5]}]})",
                                            false, L".", error))
        << error;
  }
  // Also called in the middle of a test, so it has to leave the watcher ready for SetUp to
  // register it again.
  void TearDown() override {
    watcher.Enable(false);
    watcher.UnRegister();
  }
  // Asks for the active document on each call, so it follows the document that the latest SetUp
  // made.
  CRhinoDoc &Doc() { return *RhinoApp().ActiveDoc(); }
  // Finds the first object with this name, or null if there is none. The result belongs to the
  // current document and shouldn't be kept across a SetUp.
  CRhinoObject *Object(const wchar_t *name) {
    for (const auto &object : Doc().Objects())
      if (object->Attributes().m_name == name) return object.get();
    return nullptr;
  }

  CLumoForRhinoEventWatcher watcher;
};

}  // namespace

// Each change is a lambda that looks up its objects only when it runs, because the loop replaces
// the document after the table is built. The strings also pin down asymmetries: adding or deleting
// a light raises the three light flags, while modifying one raises only the first.
TEST_F(Watcher, EventsSetTheirFlags) {
  struct Case {
    const char *what;
    std::function<void()> change;
    const char *flags;
  } const cases[] = {
      {"new document", [] { RhinoHost::NewDocument(); }, "MMMOOOPLLL"},
      {"mesh added", [&] { Doc().AddMeshObject(*CRhinoMeshObject::Cast(Object(L"M"))->Mesh()); }, "----O-----"},
      {"object deleted", [&] { Doc().DeleteObject(CRhinoObjRef(Object(L"M"))); }, "-----O----"},
      {"light added", [&] { Doc().m_light_table.AddLight(ON_Light()); }, "-------LLL"},
      {"light modified", [&] { Doc().m_light_table.ModifyLight(ON_Light(), 0); }, "-------L--"},
      {"light deleted", [&] { Doc().m_light_table.DeleteLight(0); }, "-------LLL"},
      {"material added", [&] { Doc().m_material_table.AddMaterial(ON_Material()); }, "-M--------"},
      {"material modified", [&] { Doc().m_material_table.ModifyMaterial(ON_Material(), 0); }, "M---------"},
      {"material deleted", [&] { Doc().m_material_table.DeleteMaterial(0); }, "--M-------"},
      {"layer renamed",
       [&] {
         // The edit is made on a copy; the table learns of it through ModifyLayer. A name doesn't
         // affect the picture, so no flag is expected.
         ON_Layer layer = Doc().m_layer_table[1];
         layer.SetLayerName(L"Renamed");
         Doc().m_layer_table.ModifyLayer(layer, 1);
       },
       "----------"},
      {"layer hidden",
       [&] {
         // Hiding a layer marks both objects and lights as modified, unlike the layer material
         // case below, which marks objects only.
         ON_Layer layer = Doc().m_layer_table[1];
         layer.SetVisible(false);
         Doc().m_layer_table.ModifyLayer(layer, 1);
       },
       "---O---L--"},
      {"layer material",
       [&] {
         ON_Layer layer = Doc().m_layer_table[1];
         layer.SetRenderMaterialIndex(0);
         Doc().m_layer_table.ModifyLayer(layer, 1);
       },
       "---O------"},
      {"object hidden",
       [&] {
         ON_3dmObjectAttributes a = Object(L"M")->Attributes();
         a.SetVisible(false);
         Object(L"M")->ModifyAttributes(a);
       },
       "---O------"},
      {"object material",
       [&] {
         ON_3dmObjectAttributes a = Object(L"M")->Attributes();
         a.SetMaterialSource(ON::material_from_object);
         Object(L"M")->ModifyAttributes(a);
       },
       "---O------"},
      {"object renamed",
       [&] {
         ON_3dmObjectAttributes a = Object(L"M")->Attributes();
         a.m_name = L"N";
         Object(L"M")->ModifyAttributes(a);
       },
       "----------"},
      {"document properties", [&] { Doc().Properties().SetRenderSettings(ON_3dmRenderSettings()); }, "---OOOP---"},
      {"texture mapping", [&] { Doc().m_texture_mapping_table.AddTextureMapping(ON_TextureMapping()); }, "---OOOP---"},
      // A surface without render meshes replaced by an object that cannot make any.
      {"replaced by nothing meshable",
       [&] {
         Doc().ReplaceObject(CRhinoObjRef(Object(L"P")),
                             new CRhinoInstanceObject(Object(L"P")->Attributes(), 0, ON_Xform()));
       },
       "-----O----"},
      // A mesh replaced by a mesh.
      {"mesh replaced",
       [&] {
         // Expects only the added flag, where the replacement above expects only the deleted one.
         const CRhinoMeshObject *old = CRhinoMeshObject::Cast(Object(L"M"));
         Doc().ReplaceObject(CRhinoObjRef(old), new CRhinoMeshObject(old->Attributes(), *old->Mesh()));
       },
       "----O-----"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh document for each change.
    TearDown();
    // The pairs stay balanced: the first TearDown undoes the framework's own SetUp, and the
    // framework's final TearDown undoes the last SetUp made here.
    SetUp();
    // Drops the flags raised by loading, so that only the change under test shows.
    watcher.ClearDirtyFlags();
    c.change();
    EXPECT_EQ(Flags(watcher), c.flags);
  }
}

TEST_F(Watcher, DirtyQueriesAndClearing) {
  EXPECT_TRUE(watcher.IsGeometryDirty());
  EXPECT_TRUE(watcher.AreLightsDirty());
  watcher.Enable(true);  // enabling clears
  EXPECT_EQ(Flags(watcher), "----------");
  EXPECT_FALSE(watcher.IsGeometryDirty());
  EXPECT_FALSE(watcher.AreLightsDirty());

  // One flag from each geometry group is set by itself, which shows that a single flag is enough
  // and that the light query ignores it.
  for (int32_t CLumoForRhinoEventWatcher::*flag :
       {&CLumoForRhinoEventWatcher::m_bMaterialsModified, &CLumoForRhinoEventWatcher::m_bMappingsChanged,
        &CLumoForRhinoEventWatcher::m_bObjectsDeleted}) {
    watcher.ClearDirtyFlags();
    watcher.*flag = 1;
    EXPECT_TRUE(watcher.IsGeometryDirty());
    EXPECT_FALSE(watcher.AreLightsDirty());
  }
  watcher.ClearDirtyFlags();
  watcher.m_bLightsDeleted = 1;
  EXPECT_FALSE(watcher.IsGeometryDirty());
  EXPECT_TRUE(watcher.AreLightsDirty());
}

// The mapping commands mark every geometry flag when they start (names
// without regard to case); other commands, and render-mesh updates of other
// mesh kinds, mark nothing.
TEST_F(Watcher, MappingCommandsAndMeshUpdates) {
  const CRhinoCommandContext context(Doc(), CRhinoCommandContext::interactive_ui);
  struct Case {
    const wchar_t *command;
    const char *flags;
  } const cases[] = {{L"ApplySurfaceMapping", "MMMOOOP---"},
                     {L"editmappingchannel", "MMMOOOP---"},
                     {L"RemoveMappingChannel", "MMMOOOP---"},
                     {L"Move", "----------"}};
  for (const Case &c : cases) {
    watcher.ClearDirtyFlags();
    NamedCommand command(c.command);
    // The handler is called directly and no command runs, so the flags come from the command's
    // name and not from a document change.
    watcher.OnBeginCommand(command, context);
    EXPECT_EQ(Flags(watcher), c.flags) << TavLumoCore::wideToUtf8(c.command);
  }
  CRhinoObject &mesh = *Object(L"M");
  watcher.ClearDirtyFlags();
  watcher.OnUpdateObjectMesh(Doc(), mesh, ON::analysis_mesh);
  EXPECT_EQ(Flags(watcher), "----------");
  // No clearing is needed before this call, since the check above expects the flags to be still
  // clear.
  watcher.OnUpdateObjectMesh(Doc(), mesh, ON::render_mesh);
  EXPECT_EQ(Flags(watcher), "---O------");
}
