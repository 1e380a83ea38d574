// The document, its events and iterators, the render framework driver and
// the document format, in process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rhino/host.h"

namespace {

// Records the events it receives.
class Recorder : public CRhinoEventWatcher {
 public:
  // A watcher has to be both registered and enabled before events reach it. The destructor
  // unregisters, so a Recorder may live on a test's stack without the host calling into it after
  // it is gone.
  Recorder() {
    Register();
    Enable(true);
  }
  ~Recorder() override { UnRegister(); }
  void OnAddObject(CRhinoDoc&, CRhinoObject& o) override { log.push_back("add " + Name(o)); }
  void OnDeleteObject(CRhinoDoc&, CRhinoObject& o) override { log.push_back("delete " + Name(o)); }
  // When this is called the object already carries its new attributes and `old` holds the previous
  // ones, so a rename from first to renamed is logged as "attributes first -> renamed".
  void OnModifyObjectAttributes(CRhinoDoc&, CRhinoObject& o, const ON_3dmObjectAttributes& old) override {
    log.push_back("attributes " + RhinoHost::ToUtf8(old.m_name.str()) + " -> " + Name(o));
  }
  void OnUpdateObjectMesh(CRhinoDoc&, CRhinoObject& o, ON::mesh_type t) override {
    log.push_back("mesh " + Name(o) + " " + std::to_string(t));
  }
  // The suffix " old" shows whether the table passed a previous value. An add passes null and logs
  // "light 0 0"; a modify passes the earlier light and logs "light 3 0 old". The material and
  // layer handlers below use the same form: event code, table index, suffix.
  void LightTableEvent(light_event e, CRhinoLightTable&, int i, const ON_Light* old) override {
    log.push_back("light " + std::to_string(e) + " " + std::to_string(i) + (old ? " old" : ""));
  }
  void MaterialTableEvent(material_event e, const CRhinoMaterialTable&, int i, const ON_Material* old) override {
    log.push_back("material " + std::to_string(e) + " " + std::to_string(i) + (old ? " old" : ""));
  }
  void LayerTableEvent(layer_event e, const CRhinoLayerTable&, int i, const ON_Layer* old) override {
    log.push_back("layer " + std::to_string(e) + " " + std::to_string(i) + (old ? " old" : ""));
  }
  void OnBeginCommand(const CRhinoCommand& c, const CRhinoCommandContext&) override {
    log.push_back("begin " + RhinoHost::ToUtf8(c.EnglishCommandName()));
  }
  void OnEndCommand(const CRhinoCommand& c, const CRhinoCommandContext&, CRhinoCommand::result rc) override {
    log.push_back("end " + RhinoHost::ToUtf8(c.EnglishCommandName()) + " " + std::to_string(rc));
  }
  // Static, so the iterator test and LocalRender can name objects without a Recorder. An object
  // without a name gives an empty string, which is why adding a default light logs "add " with
  // nothing after it.
  static std::string Name(const CRhinoObject& o) { return RhinoHost::ToUtf8(o.Attributes().m_name.str()); }
  // Lines in the order the events arrived; tests compare the whole vector, so an extra, lost or
  // reordered event fails them.
  std::vector<std::string> log;
};

// A right triangle with legs of length 1, parallel to the xy plane and counterclockwise seen from
// +z. The height z lets a later test recognise a mesh by its bounding box.
ON_Mesh Triangle(double z) {
  ON_Mesh m;
  m.SetVertex(0, ON_3dPoint(0, 0, z));
  m.SetVertex(1, ON_3dPoint(1, 0, z));
  m.SetVertex(2, ON_3dPoint(0, 1, z));
  m.SetTriangle(0, 0, 1, 2);
  return m;
}

// Attributes other than the name keep their defaults. The returned pointer is the document's
// object, which tests go on to modify, select or delete.
CRhinoMeshObject* AddMesh(CRhinoDoc& doc, const wchar_t* name, double z = 0) {
  ON_3dmObjectAttributes a;
  a.m_name = name;
  return doc.AddMeshObject(Triangle(z), &a);
}

// The host's sinks, answers, render frames and active document are shared by the whole process, so
// the fixture sets them up before a test and resets them after it. What the host prints ends up in
// `messages` and `printed`.
class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink ends every message with a newline; the warning test relies on this to find where a
    // message stops.
    RhinoHost::SetMessageSink([this](const std::string& s) { messages += s + "\n"; });
    RhinoHost::SetPrintSink([this](const std::string& s) { printed += s; });
    RhinoHost::NewDocument();
  }
  // The sinks capture `this`, so they must be removed before the fixture is destroyed, or a later
  // message would write into dead strings. Closing the frames and dropping unused answers keeps
  // one test from changing the next one's frame counts or prompts.
  void TearDown() override {
    RhinoHost::CloseRenderFrames();
    RhinoHost::ClearAnswers();
    RhinoHost::SetMessageSink(nullptr);
    RhinoHost::SetPrintSink(nullptr);
  }
  // Looks up the active document on each call. Tests that call NewDocument again go through this
  // afterwards and not through a reference they took earlier.
  CRhinoDoc& Doc() { return *RhinoApp().ActiveDoc(); }
  std::string messages, printed;
};

TEST_F(Driver, TableEditsAndCommandsReachTheWatchers) {
  // Must exist before the first edit, since the expected log starts with the very first add.
  Recorder rec;
  CRhinoDoc& doc = Doc();
  CRhinoMeshObject* m = AddMesh(doc, L"first");
  // Attributes are edited as a copy and handed back whole. The copy also carries the object's id,
  // and the check on m_uuid below makes sure that the change kept the object's identity.
  ON_3dmObjectAttributes a = m->Attributes();
  a.m_name = L"renamed";
  ASSERT_TRUE(m->ModifyAttributes(a));
  EXPECT_EQ(m->ModelObjectId(), a.m_uuid);
  ON_Light light;
  int li = doc.m_light_table.AddLight(light);
  // Tables are changed the same way as attributes: copy the entry, edit the copy, pass it back
  // with its index. The table then has the earlier value to send as `old`.
  ON_Light changed = doc.m_light_table[li].Light();
  changed.Enable(false);
  ASSERT_TRUE(doc.m_light_table.ModifyLight(changed, li, false, true));
  EXPECT_FALSE(doc.m_light_table[li].Light().IsEnabled());
  int mi = doc.m_material_table.AddMaterial(ON_Material());
  ASSERT_TRUE(doc.m_material_table.ModifyMaterial(doc.m_material_table[mi], mi, true));
  // Layer 0 is there in a new document, so the log has a modify line for it and no add line.
  ON_Layer layer = doc.m_layer_table[0];
  layer.SetVisible(false);
  ASSERT_TRUE(doc.m_layer_table.ModifyLayer(layer, 0));
  // The delete comes after the rename, so the log shows the name "renamed".
  ASSERT_TRUE(doc.DeleteObject(CRhinoObjRef(m)));
  EXPECT_EQ(RhinoHost::RunCommandLine(L"SelNone"), CRhinoCommand::success);
  // Adding a light is reported twice: first as an object ("add " with an empty name), then as a
  // table event ("light 0 0"). Modifying it gives the table event alone. The final 0 in "end
  // SelNone 0" is the command result, success.
  const std::vector<std::string> expect = {"add first",       "attributes first -> renamed",
                                           "add ",            "light 0 0",
                                           "light 3 0 old",   "material 0 0",
                                           "material 3 0 old", "layer 3 0 old",
                                           "delete renamed",  "begin SelNone",
                                           "end SelNone 0"};
  EXPECT_EQ(rec.log, expect);
  // a disabled watcher hears nothing
  rec.Enable(false);
  AddMesh(doc, L"quiet");
  EXPECT_EQ(rec.log.size(), expect.size());
}

// Five objects differ in mode, layer and kind: a normal, a locked and a hidden mesh, a normal mesh
// on a hidden layer, and a light. Each iterator below must leave out exactly those its filter
// excludes and keep the rest in the order they were added.
TEST_F(Driver, IteratorFilters) {
  CRhinoDoc& doc = Doc();
  ON_Layer hidden_layer;
  hidden_layer.SetLayerName(L"Hidden");
  hidden_layer.SetVisible(false);
  const int hl = doc.m_layer_table.AddLayer(hidden_layer);
  CRhinoMeshObject* normal = AddMesh(doc, L"normal");
  ON_3dmObjectAttributes a;
  a.m_name = L"locked";
  a.m_mode = ON::locked_object;
  doc.AddMeshObject(Triangle(0), &a);
  a.m_name = L"hidden";
  a.m_mode = ON::hidden_object;
  doc.AddMeshObject(Triangle(0), &a);
  a.m_name = L"on hidden layer";
  // `a` is reused from the hidden mesh, so its mode must go back to normal. Otherwise this object
  // would be hidden by its own mode and the filters could not show the effect of the layer.
  a.m_mode = ON::normal_object;
  a.m_layer_index = hl;
  doc.AddMeshObject(Triangle(0), &a);
  doc.m_light_table.AddLight(ON_Light());
  // First starts the walk and Next returns null at its end. The iterator is taken by reference
  // because walking it changes its state.
  auto names = [&](CRhinoObjectIterator& it) {
    std::vector<std::string> v;
    for (CRhinoObject* o = it.First(); o; o = it.Next()) v.push_back(Recorder::Name(*o));
    return v;
  };
  // Nothing is left out here: the hidden mesh is listed, and so is the light, last and with an
  // empty name.
  CRhinoObjectIterator all(doc, CRhinoObjectIterator::undeleted_objects, CRhinoObjectIterator::active_objects);
  EXPECT_EQ(names(all), (std::vector<std::string>{"normal", "locked", "hidden", "on hidden layer", ""}));
  // State value 3 passes normal and locked objects but not the one in hidden mode. The mesh on the
  // hidden layer still passes, as its own mode is normal. The light is dropped by the geometry
  // filter.
  CRhinoObjectIterator nl(doc, 3u, 1u);
  nl.SetGeometryFilter(ON::mesh_object);
  EXPECT_EQ(names(nl), (std::vector<std::string>{"normal", "locked", "on hidden layer"}));
  // The visible filter also looks at the layer, so "on hidden layer" disappears here, while a
  // locked object still counts as visible. Lights have to be excluded separately.
  CRhinoObjectIterator visible(doc, 3u, 1u);
  visible.EnableVisibleFilter();
  visible.IncludeLights(false);
  EXPECT_EQ(names(visible), (std::vector<std::string>{"normal", "locked"}));
  CRhinoObjectIterator layer(doc, 3u, 1u);
  layer.SetLayerIndexFilter(hl);
  EXPECT_EQ(names(layer), (std::vector<std::string>{"on hidden layer"}));
  // The selection must be made before the walk, as the filter reads the selection state of the
  // objects. UnselectAll at the end returns 1, for this one object.
  EXPECT_EQ(normal->Select(true), 1);
  CRhinoObjectIterator sel(doc, 3u, 1u);
  sel.EnableSelectedFilter();
  EXPECT_EQ(names(sel), (std::vector<std::string>{"normal"}));
  EXPECT_EQ(doc.UnselectAll(), 1);
}

// A surface object starts without a render mesh and gets one when a caller of RhinoGetRenderMeshes
// permits it. The two calls below differ in both flags: whether missing meshes may be made, and
// whether objects without a mesh still get an entry.
TEST_F(Driver, RenderMeshesOnDemand) {
  CRhinoDoc& doc = Doc();
  Recorder rec;
  ON_PlaneSurface ps(ON_Plane::World_xy);
  ps.SetExtents(0, ON_Interval(0, 2), true);
  ps.SetExtents(1, ON_Interval(0, 3), true);
  ON_3dmObjectAttributes a;
  a.m_name = L"plane";
  CRhinoSurfaceObject* s = doc.AddSurfaceObject(ps, &a);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->MeshCount(ON::render_mesh), 0);
  int li = doc.m_light_table.AddLight(ON_Light());
  ON_SimpleArray<const CRhinoObject*> objs;
  objs.Append(s);
  objs.Append(&doc.m_light_table[li]);
  ON_SimpleArray<const ON_Mesh*> meshes;
  // Making meshes is not permitted, so the result is 0. The return value counts meshes, not
  // entries: the array still gets two, for the surface and the light.
  EXPECT_EQ(RhinoGetRenderMeshes(objs, meshes, false, true), 0);
  EXPECT_EQ(meshes.Count(), 2);  // a null entry per object without meshes
  // Drops the two null entries, so that the count below speaks of the second call alone.
  meshes.Empty();
  // Now the surface is meshed and objects without meshes are left out. The light has none, so one
  // mesh remains.
  EXPECT_EQ(RhinoGetRenderMeshes(objs, meshes, true, false), 1);
  ASSERT_EQ(meshes.Count(), 1);
  // The flat 2 x 3 plane needs no more than its four corners.
  EXPECT_EQ(meshes[0]->VertexCount(), 4);
  EXPECT_TRUE(meshes[0]->HasTextureCoordinates());
  // Making the mesh is reported to watchers with mesh type 1, the render mesh. The log is searched
  // and not compared whole, because it also holds the lines for the objects added above.
  EXPECT_NE(std::find(rec.log.begin(), rec.log.end(), "mesh plane 1"), rec.log.end());
}

// A render plug-in made inside the test.
class LocalPlugIn : public CRhinoRenderPlugIn {
 public:
  GUID PlugInGuid() const override { return ON_UuidFromString("9F8E7D6C-5B4A-4938-8271-605F4E3D2C1B"); }
  const wchar_t* PlugInTitle() const override { return L"Local"; }
  const wchar_t* PlugInVersionText() const override { return L"0"; }
  // Does no rendering. The tests make a LocalRender themselves and call its Render, so the plug-in
  // merely has to exist for the constructor.
  CRhinoCommand::result RenderScene(const CRhinoCommandContext&, bool) override { return CRhinoCommand::success; }
};

// A renderer that draws nothing and writes down what the framework gives it. Render calls back
// into the overrides: the collect methods fill `meshes` and `lights`, and the steps of the run
// append to `order`, so a test can check both the content and the sequence.
class LocalRender : public CRhinoSdkRender {
 public:
  LocalRender(CRhinoDoc& doc, CRhinoRenderPlugIn& p, bool geometry) : CRhinoSdkRender(doc, p), m_geometry(geometry) {}
  // With false the framework skips collectRenderMesh but still hands over the lights.
  bool geometryChanged() override { return m_geometry; }
  // Packs into one string what the tests compare: object name, " idef" for geometry from a block
  // definition, the lowest z, and the material's name. The z shows whether a block's placement was
  // applied to the mesh, as in "part idef z=10 Default". The cast to int drops fractions, so
  // meshes should sit at whole heights.
  int collectRenderMesh(const CRhinoObject* o, const CRhinoMaterial& m, const ON_Mesh* mesh) override {
    std::string name = Recorder::Name(*o);
    ON_BoundingBox b = mesh->BoundingBox();
    meshes.push_back(name + (o->IsInstanceDefinitionGeometry() ? " idef" : "") + " z=" + std::to_string(int(b.m_min.z)) +
                     " " + RhinoHost::ToUtf8(m.m_material_name.str()));
    return 1;
  }
  // Records "1" or "0" for the switch, which shows that lights that are off arrive as well.
  int collectLight(const CRhinoLight& l) override {
    lights.push_back(std::to_string(l.Light().IsEnabled()));
    return 1;
  }
  int resetRenderState() override {
    order.push_back("reset");
    return 1;
  }
  int launchRender() override {
    order.push_back("launch");
    return 1;
  }
  // `polls` goes 3, 2, 1, 0: the first two calls return true and the third returns false. Render
  // keeps asking until it gets false, so a run logs three polls before "finish".
  bool isRenderRunning() override {
    order.push_back("poll");
    return --polls > 0;
  }
  int finishRender() override {
    order.push_back("finish");
    return 1;
  }
  bool m_geometry;
  int polls = 3;
  std::vector<std::string> meshes, lights, order;
};

TEST_F(Driver, TheFrameworkHandsMeshesAndLightsThenWaits) {
  LocalPlugIn plugin;
  CRhinoDoc& doc = Doc();
  CRhinoCommandContext ctx(doc, CRhinoCommandContext::script_ui);
  {
    // A document with nothing to render is refused before resetRenderState is called, hence the
    // empty `order`.
    LocalRender empty(doc, plugin, true);
    EXPECT_EQ(empty.Render(ctx, ON_2iSize(), nullptr, 0), CRhinoSdkRender::render_empty_scene);
    EXPECT_TRUE(empty.order.empty());
  }
  ON_Material red;
  red.SetMaterialName(L"Red");
  const int ri = doc.m_material_table.AddMaterial(red);
  CRhinoMeshObject* m = AddMesh(doc, L"a", 1);
  ON_3dmObjectAttributes a = m->Attributes();
  // The index takes effect because the source is set to the object. The block part further down
  // leaves both at their defaults and is handed over with the material "Default".
  a.m_material_source = ON::material_from_object;
  a.m_material_index = ri;
  m->ModifyAttributes(a);
  ON_3dmObjectAttributes h;
  h.m_name = L"hidden";
  // Must not show up in r.meshes.
  h.m_mode = ON::hidden_object;
  doc.AddMeshObject(Triangle(0), &h);
  ON_Light off;
  // Added before the lit one, so r.lights reads "0", "1".
  off.Enable(false);
  doc.m_light_table.AddLight(off);
  doc.m_light_table.AddLight(ON_Light());
  // a block placed twice
  std::vector<std::unique_ptr<CRhinoObject>> block;
  ON_3dmObjectAttributes ba;
  ba.m_name = L"part";
  // This mesh goes into the definition and not into the document's own objects. It must reach the
  // renderer through the placements alone, so no "part" at z=0 is expected.
  block.push_back(std::make_unique<CRhinoMeshObject>(ba, Triangle(0)));
  // Moving the vector hands the block's geometry over to the table; `block` is not used
  // afterwards.
  const int bi = doc.m_instance_definition_table.AddInstanceDefinition(L"Block", ON_nil_uuid, std::move(block));
  ASSERT_GE(bi, 0);
  for (int k = 1; k <= 2; ++k) {
    ON_Xform x;
    // The placements lie at z = 10 and z = 20, and the part itself at 0, so the two meshes
    // collected for the block must have just these heights.
    x.Translation(0, 0, 10 * k);
    ON_3dmObjectAttributes ia;
    ia.m_name = L"inst";
    ASSERT_TRUE(doc.AddObject(new CRhinoInstanceObject(ia, bi, x)));
  }
  ON_3dmRenderSettings rs = doc.Properties().RenderSettings();
  // Render is called with a default ON_2iSize, so the image size has to come from the document: 64
  // x 48, used because the custom size flag is set. The settings are edited as a copy and take
  // effect with SetRenderSettings.
  rs.m_bCustomImageSize = true;
  rs.m_image_width = 64;
  rs.m_image_height = 48;
  doc.Properties().SetRenderSettings(rs);

  LocalRender r(doc, plugin, true);
  ASSERT_EQ(r.Render(ctx, ON_2iSize(), L"Caption", 7), CRhinoSdkRender::render_ok);
  EXPECT_EQ(r.meshes, (std::vector<std::string>{"a z=1 Red", "part idef z=10 Default", "part idef z=20 Default"}));
  EXPECT_EQ(r.lights, (std::vector<std::string>{"0", "1"}));  // switched-off lights too
  EXPECT_EQ(r.order, (std::vector<std::string>{"reset", "launch", "poll", "poll", "poll", "finish"}));
  EXPECT_EQ(r.RenderSize().cx, 64);
  // The frame stays open after Render has returned, until CloseRenderFrames. That is why the
  // second render below brings the count to 2.
  ASSERT_TRUE(r.RenderFrame());
  EXPECT_TRUE(r.RenderFrame()->IsCreated());
  EXPECT_EQ(r.RenderFrame()->Caption(), ON_wString(L"Caption"));
  EXPECT_EQ(RhinoHost::OpenRenderFrameCount(), 1);

  // geometry unchanged: the renderer keeps its meshes
  LocalRender again(doc, plugin, false);
  ASSERT_EQ(again.Render(ctx, ON_2iSize(), nullptr, 0), CRhinoSdkRender::render_ok);
  EXPECT_TRUE(again.meshes.empty());
  // Lights are collected again even though the meshes were not.
  EXPECT_EQ(again.lights.size(), 2u);
  EXPECT_EQ(RhinoHost::OpenRenderFrameCount(), 2);
  RhinoHost::CloseRenderFrames();
  EXPECT_EQ(RhinoHost::OpenRenderFrameCount(), 0);
}

// Keys the render does not use: one warning line a render for visible
// objects that set them away from their defaults; none for a document that
// leaves them alone or sets them only on hidden objects.
TEST_F(Driver, EachRenderWarnsOfKeysItDoesNotUse) {
  const std::string warning = "rhinohost: warning: the render does not use these document keys: ";
  struct Case {
    // The JSON stops inside its last mesh, with no closing brace. The loop below appends the
    // vertices and faces shared by the cases and closes the object.
    const char* objects;
    // A key is listed with the number of visible objects that set it and the name of the first. In
    // the second case intensities 100 and 0.5 both differ from 1, giving 2 lights with "Lamp"
    // first. The hidden mesh is not counted although it comes before "t", so the shadow keys name
    // "t" and count 1.
    std::string expected;  // the warning's list, empty for none
  } const cases[] = {
      {R"({"type": "light", "name": "Lamp", "style": "point", "location": [0,0,5], "intensity": 1},
          {"type": "mesh", "name": "t", "casts_shadows": true, "receives_shadows": true)",
       ""},
      {R"({"type": "light", "name": "Lamp", "style": "point", "location": [0,0,5], "intensity": 100},
          {"type": "light", "name": "Fill", "style": "point", "location": [0,0,5], "intensity": 0.5},
          {"type": "mesh", "name": "Hidden", "mode": "hidden", "casts_shadows": false,
           "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]},
          {"type": "mesh", "name": "t", "casts_shadows": false, "receives_shadows": false)",
       R"("intensity" of 2 lights (first "Lamp"), "casts_shadows" of 1 object (first "t"), )"
       R"("receives_shadows" of 1 object (first "t"))"},
      {R"({"type": "mesh", "name": "Hidden", "mode": "hidden", "receives_shadows": false,
           "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]},
          {"type": "mesh", "name": "t", "receives_shadows": false)",
       R"("receives_shadows" of 1 object (first "t"))"},
  };
  LocalPlugIn plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objects);
    // Each case starts from a new document. The context is made after this call because it refers
    // to the active document.
    RhinoHost::NewDocument();
    CRhinoCommandContext ctx(Doc(), CRhinoCommandContext::script_ui);
    std::string error;
    ASSERT_TRUE(RhinoHost::ReadDocumentText(Doc(), std::string(R"({"format": "rhinohost-document", "version": 1, "objects": [)") +
                                                c.objects + R"(, "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}],
      "views": [{"name": "Top", "projection": "parallel", "camera_location": [0,0,10], "target": [0,0,0],
                 "camera_up": [0,1,0], "width": 20, "screen": [40, 20]}], "active_view": "Top"})",
                                            false, L"", error))
        << error;
    // Drops what was printed while reading, so the search below covers the two renders alone.
    messages.clear();
    // Renders the same document twice: the warning belongs to the render, not to the document, so
    // it is expected once for each.
    for (int render = 0; render < 2; ++render) {
      LocalRender r(Doc(), plugin, true);
      ASSERT_EQ(r.Render(ctx, ON_2iSize(), nullptr, 0), CRhinoSdkRender::render_ok);
    }
    std::vector<std::string> warnings;
    // Takes the text from the end of the prefix to the end of its line. Searching on from at + 1
    // finds the next occurrence, so a render that warned twice would add an extra entry and fail
    // the comparison.
    for (size_t at = messages.find(warning); at != std::string::npos; at = messages.find(warning, at + 1))
      warnings.push_back(messages.substr(at + warning.size(), messages.find('\n', at) - at - warning.size()));
    if (c.expected.empty())
      EXPECT_TRUE(warnings.empty()) << messages;
    else
      EXPECT_EQ(warnings, (std::vector<std::string>{c.expected, c.expected})) << messages;
  }
}

// Reads a scene, checks values that need converting on the way in, then writes, reads and writes
// again. After that, broken inputs must fail with a message that names the problem.
TEST_F(Driver, DocumentTextRoundTripsAndRefusesBadInput) {
  CRhinoDoc& doc = Doc();
  std::string error;
  const std::string scene = std::string(R"({"format": "rhinohost-document", "version": 1,
    "units": {"system": "custom", "custom_scale": 0.25, "custom_name": "quarter"},
    "materials": [{"name": "M", "shine": 100, "textures": [{"file": "wood.png", "type": "bump", "bump_scale": [0, 0.5]}]}],
    "texture_mappings": [{"type": "plane"}],
    "objects": [
      {"type": "mesh", "name": "t", "material_source": "object", "material": 0,
       "vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0]], "faces": [[0,1,2,3]], "uv": [[0,0],[1,0],[1,1],[0,1]]},
      {"type": "light", "name": "r", "style": "rectangular", "location": [1,2,3], "length": [4,0,0], "width": [0,2,0]}],
    "views": [{"name": "Top", "projection": "parallel", "camera_location": [0,0,10], "target": [0,0,0],
               "camera_up": [0,1,0], "width": 20, "screen": [400, 200]}],
    "active_view": "Top"})");
  ASSERT_TRUE(RhinoHost::ReadDocumentText(doc, scene, false, L"", error)) << error;
  // One custom unit is 0.25 metres, so custom_scale is taken as metres per unit.
  EXPECT_EQ(doc.Properties().ModelUnitsAndTolerances().MetersPerUnit(), 0.25);
  const CRhinoMaterial& m = doc.m_material_table[0];
  // The result is the index of the texture found, here the first; the null file name leaves the
  // type as the sole criterion.
  ASSERT_EQ(m.FindTexture(nullptr, ON_Texture::bump_texture), 0);
  EXPECT_EQ(m.m_textures[0].m_bump_scale.ParameterAt(1) - m.m_textures[0].m_bump_scale.ParameterAt(0), 0.5);
  const CRhinoLight& l = doc.m_light_table[0];
  EXPECT_TRUE(l.Light().IsRectangularLight());
  EXPECT_EQ(l.Light().Width(), ON_3dVector(0, 2, 0));
  const ON_Viewport& vp = doc.ActiveView()->Viewport().VP();
  EXPECT_TRUE(vp.IsParallelProjection());
  // "width" sets the frustum's width to 20. The height follows from the screen: 400 x 200 has an
  // aspect of 2, so it is 20 / 2 = 10.
  EXPECT_DOUBLE_EQ(vp.FrustumRight() - vp.FrustumLeft(), 20.0);
  EXPECT_DOUBLE_EQ(vp.FrustumTop() - vp.FrustumBottom(), 10.0);
  std::string text = RhinoHost::WriteDocumentText(doc, false, error);
  ASSERT_FALSE(text.empty()) << error;
  RhinoHost::NewDocument();
  ASSERT_TRUE(RhinoHost::ReadDocumentText(Doc(), text, false, L"", error)) << error;
  // Compared with the first written text and not with `scene`, whose layout and omitted defaults
  // need not match what the writer produces.
  EXPECT_EQ(RhinoHost::WriteDocumentText(Doc(), false, error), text);

  struct Bad {
    const char* json;
    // A fragment that must occur in the message; the wording around it may change.
    const char* error;
  } bad[] = {
      {"{", "not a JSON document"},
      {R"({"format": "rhinohost-document", "version": 2})", "version 2 is not supported"},
      {R"({"format": "something else", "version": 1})", "not a rhinohost document"},
      {R"({"format": "rhinohost-document", "version": 1, "objects": [{"type": "mesh", "vertices": [[0,0,0]], "faces": [[0,0]]}]})",
       "three or four"},
      {R"({"format": "rhinohost-document", "version": 1, "objects": [{"type": "box", "min": [0,0,0], "max": [1,1,0]}]})",
       "no volume"},
      {R"({"format": "rhinohost-document", "version": 1, "materials": [{"name": "x", "user_data": [{"class": "X", "data": "@@@@"}]}]})",
       "not base64"},
      {R"({"format": "rhinohost-document", "version": 1, "objects": [{"type": "sphere", "center": [0, 0, 0], "radius": "big"}]})",
       "radius must be a number"},
  };
  for (const Bad& b : bad) {
    // A fresh document and an empty `error` for each case, so nothing left by the previous input
    // can satisfy the checks.
    RhinoHost::NewDocument();
    error.clear();
    EXPECT_FALSE(RhinoHost::ReadDocumentText(Doc(), b.json, false, L"", error)) << b.json;
    EXPECT_NE(error.find(b.error), std::string::npos) << error;
  }
}

// Prompts take the queued answers in order: "text" for a, "Enter" for b, "12" for c, "oops" and
// "7" for d, and the last two for the sphere. Adding or removing a prompt shifts all later
// answers.
TEST_F(Driver, PromptsTakeAnswersAndCancelWithout) {
  RhinoHost::PushAnswers({L"text", L"Enter", L"12", L"oops", L"7", L"1,2,3", L"4"});
  ON_wString s;
  EXPECT_EQ(RhinoGetString(L"a", nullptr, s), CRhinoCommand::success);
  EXPECT_EQ(s, ON_wString(L"text"));
  // The answer "Enter" accepts the default offered by the prompt.
  EXPECT_EQ(RhinoGetString(L"b", L"default", s), CRhinoCommand::success);
  EXPECT_EQ(s, ON_wString(L"default"));
  int v = 0;
  EXPECT_EQ(RhinoGetInteger(L"c", true, v, 0, 100), CRhinoCommand::success);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(RhinoGetInteger(L"d", true, v), CRhinoCommand::success);  // "oops" is asked again
  EXPECT_EQ(v, 7);
  ON_Sphere sphere;
  // Uses two answers, "1,2,3" for the centre and "4" for the radius.
  EXPECT_EQ(RhinoGetSphere(sphere), CRhinoCommand::success);
  EXPECT_EQ(sphere.Center(), ON_3dPoint(1, 2, 3));
  EXPECT_EQ(sphere.Radius(), 4.0);
  // The queue is empty now, so the prompt cancels and does not wait for input.
  EXPECT_EQ(RhinoGetString(L"e", nullptr, s), CRhinoCommand::cancel);
  // Without an answer a yes/no box returns IDNO; with "yes" queued it returns IDYES. The MB_OK box
  // after them gets IDOK although the queue is empty again.
  EXPECT_EQ(RhinoMessageBox(L"Sure?", L"Question", MB_YESNO), IDNO);
  RhinoHost::PushAnswers({L"yes"});
  EXPECT_EQ(RhinoMessageBox(L"Sure?", L"Question", MB_YESNO), IDYES);
  EXPECT_EQ(RhinoMessageBox(L"Done", L"Info", MB_OK), IDOK);
  // The text of a box goes to the message sink together with its title, so it can be found in
  // `messages`.
  EXPECT_NE(messages.find("message box [Info]: Done"), std::string::npos);
  // scripts may run when no command runs
  EXPECT_TRUE(RhinoApp().RunScript(L"SelNone"));
}

}  // namespace
