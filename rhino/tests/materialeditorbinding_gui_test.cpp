// The host's material editor without its window: scene materials kept in
// step with the document's host materials (store, rename, remove), selecting
// and applying by material, the material commands' host operations, the
// preview's copy of the material and the object enumerator.
#include "lumoforrhino/materialeditorbinding.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/image.h>
#include <wx/log.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/brdf.h"
#include "core/material.h"
#include "core/materialfile.h"
#include "core/scenematerials.h"
#include "core/texture.h"
#include "core/uvwgen.h"
#include "hostrun.h"
#include "lumoforrhino/materialdata.h"
#include "lumoforrhino/plugin.h"
#include "rhino/host.h"

using namespace LumoForRhino;
using MaterialPtr = std::shared_ptr<TavLumoCore::BaseMaterial>;

namespace {

// Builds a material with a single diffuse layer. Each call returns a new object that is not in the
// scene table, so two calls with one name give materials that are equal by name but differ by
// pointer. The red value is the mark that tests read back from the host.
MaterialPtr BindingLayered(const std::wstring& name, float red) {
  auto diffuse = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  diffuse->color = LmUtils::Color(red, 0.5f, 0.0f);
  auto material = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
  material->name = name;
  material->layers.push_back(diffuse);
  return material;
}

// Gives each test an empty scene table and a new host document. The helpers return table indices
// or raw object pointers into that document, so they are valid only within the test that made
// them.
class MaterialBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RhinoHost::NewDocument());
    RhinoHost::ClearAnswers();
    // Both sinks append and capture this fixture, so TearDown has to unset them before the object
    // goes away. Print text is stored as it arrives, while messages get a newline added. A test
    // that compares printed exactly must clear it first.
    RhinoHost::SetPrintSink([this](const std::string& text) { printed += text; });
    RhinoHost::SetMessageSink([this](const std::string& line) { messages += line + "\n"; });
    // The table is reached through a static instance and does not belong to the document, so a new
    // document alone would leave the entries of an earlier test in it.
    Table().clear();
  }
  void TearDown() override {
    RhinoHost::ClearAnswers();
    RhinoHost::SetPrintSink(nullptr);
    RhinoHost::SetMessageSink(nullptr);
    Table().clear();
  }

  static TavLumoCore::SceneMaterials& Table() { return *TavLumoCore::SceneMaterials::instance(); }
  static CRhinoDoc& Doc() { return *RhinoApp().ActiveDoc(); }
  static CRhinoMaterialTable& Materials() { return Doc().m_material_table; }

  // A scene material that the table holds.
  MaterialPtr Scene(const std::wstring& name, float red = 0.5f) {
    MaterialPtr material = BindingLayered(name, red);
    // EXPECT and not ASSERT, because the fatal macro returns without a value and can't be used in
    // a function that returns one.
    EXPECT_TRUE(Table().add(material));
    return material;
  }
  // A host material carrying the material.
  int Carrying(const MaterialPtr& material) {
    ON_Material host;
    // Allocated with new because the host material takes ownership once AttachUserData succeeds.
    // Deleting it here as well would free it twice.
    auto* data = new LumoForRhinoMaterial();
    data->material = material;
    EXPECT_TRUE(host.AttachUserData(data));
    // The local host material ends here, so callers work with the index of the table's entry. That
    // entry shares the scene material's pointer, which is what CarriedBy hands back.
    return Materials().AddMaterial(host);
  }
  // Returns the shared pointer itself, so a comparison tests identity and not just an equal name
  // or colour. The result is null when the host material has no Lumo data.
  static MaterialPtr CarriedBy(int index) {
    const LumoForRhinoMaterial* data = LumoForRhinoMaterial::FromHostMaterial(Materials()[index]);
    return data ? data->material : nullptr;
  }
  // Returns the new layer's index. A new document already has layer 0, so the first layer added by
  // a test gets index 1. With material -1 the layer has no render material.
  int Layer(const wchar_t* name, int material = -1, bool locked = false) {
    ON_Layer layer;
    layer.SetLayerName(name);
    layer.SetRenderMaterialIndex(material);
    layer.SetLocked(locked);
    return Doc().m_layer_table.AddLayer(layer);
  }
  // A one-triangle mesh object; material -1 takes the layer's.
  CRhinoObject* Object(int layer, int material = -1, ON::object_mode mode = ON::normal_object) {
    ON_Mesh mesh;
    mesh.m_V.Append(ON_3fPoint(0, 0, 0));
    mesh.m_V.Append(ON_3fPoint(1, 0, 0));
    mesh.m_V.Append(ON_3fPoint(0, 1, 0));
    mesh.SetTriangle(0, 0, 1, 2);
    ON_3dmObjectAttributes attributes;
    attributes.m_layer_index = layer;
    attributes.m_material_index = material;
    // Index and source have to agree: an index is ignored as long as the source says the layer
    // decides. Index 0 is a valid material, hence >= 0; only -1 falls back to the layer.
    attributes.m_material_source = material >= 0 ? ON::material_from_object : ON::material_from_layer;
    attributes.m_mode = mode;
    return Doc().AddMeshObject(mesh, &attributes);
  }

  std::string printed, messages;
};

TEST_F(MaterialBinding, StoringAMaterialUpdatesEveryHostMaterialOfItsNameInAnyCase) {
  LumoForRhinoMaterialEditor editor;
  const MaterialPtr steel = Scene(L"Steel", 0.2f);
  const MaterialPtr brass = Scene(L"Brass");
  const int first = Carrying(steel);
  // This material is not in the table and is a different object from steel, so the store can reach
  // its host material only through the name, and only when case is ignored.
  const int other = Carrying(BindingLayered(L"STEEL", 0.3f));  // an older object of the name
  const int unrelated = Carrying(brass);

  const MaterialPtr changed = BindingLayered(L"Steel", 0.9f);
  // The new material comes first, the entry it replaces second. The table then holds the new
  // pointer itself, not a copy, as the next check shows.
  ASSERT_TRUE(editor.SetSceneMaterial(changed, steel));
  EXPECT_EQ(Table().find(L"Steel"), changed);
  EXPECT_EQ(CarriedBy(first), changed);
  EXPECT_EQ(CarriedBy(other), changed);
  EXPECT_EQ(CarriedBy(unrelated), brass);
  // The host material shows the new look.
  EXPECT_NEAR(Materials()[first].Diffuse().FractionRed(), 0.9, 0.01);
  EXPECT_NEAR(Materials()[other].Diffuse().FractionRed(), 0.9, 0.01);

  // Refusals change nothing: an empty pointer, and a material that would take
  // the name of another entry.
  EXPECT_FALSE(editor.SetSceneMaterial(nullptr, changed));
  EXPECT_FALSE(editor.SetSceneMaterial(changed, nullptr));
  // The entry to replace is Steel, but the new material is called Brass, which another entry
  // holds. Accepting it would leave two entries with one name.
  EXPECT_FALSE(editor.SetSceneMaterial(BindingLayered(L"Brass", 0.1f), changed));
  EXPECT_EQ(CarriedBy(first), changed);
  EXPECT_EQ(Table().find(L"Brass"), brass);
}

TEST_F(MaterialBinding, RenamingFollowsIntoTheHostMaterials) {
  LumoForRhinoMaterialEditor editor;
  const int first = Carrying(Scene(L"Steel"));
  const int unrelated = Carrying(Scene(L"Brass"));
  // The new name comes first, the current one second. The current name is typed in lower case to
  // show that the lookup ignores case.
  ASSERT_TRUE(editor.RenameSceneMaterial(L"Chrome", L"steel"));
  const MaterialPtr renamed = Table().find(L"Chrome");
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(Table().find(L"Steel"), nullptr);
  // Compares with what the table holds after the rename, so the test leaves open whether renaming
  // changes the material in place or swaps in another object. Host and table must share it either
  // way.
  EXPECT_EQ(CarriedBy(first), renamed);
  EXPECT_EQ(CarriedBy(unrelated)->name, L"Brass");

  // A name in use is refused and the document keeps its materials.
  EXPECT_FALSE(editor.RenameSceneMaterial(L"Brass", L"Chrome"));
  EXPECT_EQ(CarriedBy(first), renamed);
}

TEST_F(MaterialBinding, RemovingLeavesObjectsOnTheirLayerAndDeletesTheHostMaterials) {
  LumoForRhinoMaterialEditor editor;
  const int steelA = Carrying(Scene(L"Steel"));
  const int brass = Carrying(Scene(L"Brass"));
  // A second host material for the same scene material, as happens when it is applied more than
  // once. Removal has to find both, not stop at the first.
  const int steelB = Carrying(Table().find(L"Steel"));
  const int steelLayer = Layer(L"SteelLayer", steelB);
  const int brassLayer = Layer(L"BrassLayer", brass);
  // The assignments are crossed on purpose: steel objects lie on the brass layer and the brass
  // object on the steel layer. Resetting objects and resetting layers are thus checked apart from
  // each other.
  CRhinoObject* usesSteel = Object(brassLayer, steelA);
  CRhinoObject* hidden = Object(brassLayer, steelB, ON::hidden_object);
  CRhinoObject* usesBrass = Object(steelLayer, brass);

  ASSERT_TRUE(editor.RemoveSceneMaterial(L"STEEL"));
  EXPECT_EQ(Table().find(L"Steel"), nullptr);
  EXPECT_EQ(Doc().m_layer_table[steelLayer].RenderMaterialIndex(), -1);
  // The brass layer keeps its material, so the two objects reset below now take brass from it.
  EXPECT_EQ(Doc().m_layer_table[brassLayer].RenderMaterialIndex(), brass);
  for (CRhinoObject* object : {usesSteel, hidden}) {
    // Both attributes must change. With the index cleared but the source still set to the object,
    // the object would not follow its layer.
    EXPECT_EQ(object->Attributes().m_material_index, -1);
    EXPECT_EQ(object->Attributes().m_material_source, ON::material_from_layer);
  }
  EXPECT_EQ(usesBrass->Attributes().m_material_index, brass);
  // Deleted host materials stay in the table with a flag, so they can still be read by index and
  // the index of brass stays valid for its layer and object.
  EXPECT_TRUE(Materials()[steelA].IsDeleted());
  EXPECT_TRUE(Materials()[steelB].IsDeleted());
  EXPECT_FALSE(Materials()[brass].IsDeleted());

  // A name the table does not hold: nothing changes.
  EXPECT_FALSE(editor.RemoveSceneMaterial(L"Brass2"));
  EXPECT_FALSE(Materials()[brass].IsDeleted());
}

TEST_F(MaterialBinding, SelectingCountsObjectsThroughTheirOwnOrTheirLayersMaterial) {
  LumoForRhinoMaterialEditor editor;
  const int steel = Carrying(Scene(L"Steel"));
  const int brass = Carrying(Scene(L"Brass"));
  const int steelLayer = Layer(L"SteelLayer", steel);
  CRhinoObject* own = Object(0, steel);
  CRhinoObject* fromLayer = Object(steelLayer);
  CRhinoObject* hidden = Object(steelLayer, -1, ON::hidden_object);
  // Its own material overrides that of the layer, so it must not count as steel although it lies
  // on the steel layer.
  CRhinoObject* ownBrassOnSteelLayer = Object(steelLayer, brass);
  // Selected beforehand so the later checks can tell the two modes apart: counting leaves this
  // selection alone, selecting replaces it.
  ownBrassOnSteelLayer->Select(true);

  // The editor asks with an empty name whether the feature exists.
  EXPECT_EQ(editor.SelectObjectsByMaterial(L"", true), 0);
  EXPECT_EQ(editor.ApplyMaterialToObjects(L""), 0);
  EXPECT_EQ(editor.ApplyMaterialToLayers(L""), 0);
  EXPECT_TRUE(ownBrassOnSteelLayer->IsSelected()) << "an empty name selects nothing";

  // The three are own, fromLayer and hidden: hidden objects count too. The fourth object is left
  // out because it carries brass.
  EXPECT_EQ(editor.SelectObjectsByMaterial(L"steel", false), 3);
  EXPECT_TRUE(ownBrassOnSteelLayer->IsSelected()) << "counting alone keeps the selection";
  EXPECT_EQ(editor.SelectObjectsByMaterial(L"steel", true), 3);
  EXPECT_TRUE(own->IsSelected());
  EXPECT_TRUE(fromLayer->IsSelected());
  (void)hidden;
  EXPECT_FALSE(ownBrassOnSteelLayer->IsSelected());
  // An unknown name gives 0, the same answer as the empty name above, so the return value does not
  // tell the two apart.
  EXPECT_EQ(editor.SelectObjectsByMaterial(L"Copper", true), 0);
}

TEST_F(MaterialBinding, ApplyingToTheSelectionGivesEachObjectAHostMaterialOfItsOwn) {
  LumoForRhinoMaterialEditor editor;
  const MaterialPtr steel = Scene(L"Steel");
  std::vector<CRhinoObject*> objects = {Object(0), Object(0), Object(0)};
  CRhinoObject* unselected = Object(0);

  // Nothing selected: the message, no host material.
  EXPECT_EQ(editor.ApplyMaterialToObjects(L"Steel"), 0);
  EXPECT_NE(messages.find("No objects are selected"), std::string::npos) << messages;
  // The selection is checked before a host material is made, so a refused call leaves no unused
  // entry in the document.
  EXPECT_EQ(Materials().MaterialCount(), 0);

  for (CRhinoObject* object : objects) object->Select(true);
  // A name the table does not hold adds nothing.
  EXPECT_EQ(editor.ApplyMaterialToObjects(L"Copper"), 0);
  EXPECT_EQ(Materials().MaterialCount(), 0);

  // The result is 1 although three objects were selected, so it reports success and is not a count
  // of objects.
  EXPECT_EQ(editor.ApplyMaterialToObjects(L"Steel"), 1);
  ASSERT_EQ(Materials().MaterialCount(), 3);
  std::vector<int> used;
  for (CRhinoObject* object : objects) {
    EXPECT_EQ(object->Attributes().m_material_source, ON::material_from_object);
    used.push_back(object->Attributes().m_material_index);
    // The host materials are separate entries, but they carry the same scene material pointer. A
    // later store by name therefore reaches each of them.
    EXPECT_EQ(CarriedBy(used.back()), steel);
  }
  EXPECT_NE(used[0], used[1]);
  EXPECT_NE(used[1], used[2]);
  EXPECT_EQ(unselected->Attributes().m_material_index, -1);
}

TEST_F(MaterialBinding, ScriptedMaterialAndLayerNames) {
  Layer(L"Props");
  const int locked = Layer(L"Frozen", -1, true);
  const int deleted = Layer(L"Gone");
  ASSERT_TRUE(Doc().m_layer_table.DeleteLayer(deleted));
  (void)locked;
  // The script context makes the Ask functions read their answers from the host's queue, which
  // PushAnswers fills.
  const CRhinoCommandContext context(Doc(), CRhinoCommandContext::script_ui);

  struct Case {
    const wchar_t* typed;
    CRhinoCommand::result result;
    const char* printed;
  };
  // The messages repeat the name as typed, not as stored: "gone" finds the layer "Gone" but is
  // printed in lower case. Locked and deleted layers are found first and then refused, each with
  // its own text.
  const Case cases[] = {
      {L"props", CRhinoCommand::success, ""},
      {L"Frozen", CRhinoCommand::failure, "Layer \"Frozen\" can not be used - it is currently locked!\n"},
      {L"gone", CRhinoCommand::failure, "Layer \"gone\" can not be used - it is currently deleted!\n"},
      {L"Nowhere", CRhinoCommand::failure, "Layer \"Nowhere\" can not be located in the layer table\n"},
  };
  for (const Case& c : cases) {
    // The sink appends, so without this the exact comparison below would also see the text of the
    // previous case.
    printed.clear();
    RhinoHost::PushAnswers({c.typed});
    ON_wString name;
    EXPECT_EQ(AskLayerName(context, name), c.result) << c.printed;
    EXPECT_EQ(printed, c.printed);
    if (c.result == CRhinoCommand::success) {
      // On success the caller gets the typed spelling "props", not the layer's own "Props". Code
      // that uses the result must look the layer up without regard to case.
      EXPECT_STREQ(name.Array(), c.typed);
    }
  }
  printed.clear();
  ON_wString name;
  // The loop has used up the queued answers, so this call finds none and has to fail with its own
  // message instead of waiting.
  EXPECT_EQ(AskLayerName(context, name), CRhinoCommand::failure) << "no answer";
  EXPECT_EQ(printed, "Failed to obtain a Rhino layer name\n");

  RhinoHost::PushAnswers({L"Steel"});
  EXPECT_EQ(AskSceneMaterialName(context, name), CRhinoCommand::success);
  EXPECT_STREQ(name.Array(), L"Steel");
  printed.clear();
  EXPECT_EQ(AskSceneMaterialName(context, name), CRhinoCommand::failure);
  // Unlike the layer message, this text has no newline at its end, and the comparison is exact.
  EXPECT_EQ(printed, "Failed to obtain Lumo material name");

  // Layers by name, case ignored, deleted ones too; the first of two wins.
  Layer(L"PROPS");
  for (const auto& [typed, expected] :
       std::vector<std::pair<const wchar_t*, int>>{{L"Props", 1}, {L"pRoPs", 1}, {L"GONE", deleted}, {L"", -1}})
    EXPECT_EQ(FindLayerByName(Doc(), typed), expected) << typed;
  // A null name is accepted and treated like the empty one: no layer, -1. Since deleted layers are
  // found as well, callers have to check for that themselves.
  EXPECT_EQ(FindLayerByName(Doc(), nullptr), -1);
}

TEST_F(MaterialBinding, HostMaterialsForTheCommands) {
  const MaterialPtr steel = Scene(L"Steel", 0.7f);
  int index = -1;
  // On failure the output index keeps its value, here the -1 set above, so callers can use it as a
  // mark for no material.
  EXPECT_EQ(CreateHostMaterial(L"Copper", Doc(), index), CRhinoCommand::failure);
  EXPECT_EQ(printed, "No Lumo material by the name \"Copper\" exists in the current scene\n");
  EXPECT_EQ(index, -1);

  ASSERT_EQ(CreateHostMaterial(L"steel", Doc(), index), CRhinoCommand::success);
  // The name was typed as "steel" but the host material carries the table's own Steel object, not
  // a copy.
  EXPECT_EQ(CarriedBy(index), steel);
  EXPECT_EQ(Materials()[index].MaterialPlugInUuid(), LumoForRhinoPlugInId());
  EXPECT_NEAR(Materials()[index].Diffuse().FractionRed(), 0.7, 0.01);

  const int layer = Layer(L"Props");
  CRhinoObject* object = Object(layer);
  EXPECT_FALSE(ApplyHostMaterialToObject(nullptr, Materials()[index]));
  // Takes the entry from the host's table, not a free-standing material, because the object refers
  // to it by its table index.
  ASSERT_TRUE(ApplyHostMaterialToObject(object, Materials()[index]));
  EXPECT_EQ(object->Attributes().m_material_index, index);
  EXPECT_EQ(object->Attributes().m_material_source, ON::material_from_object);
  ASSERT_TRUE(ApplyHostMaterialToLayer(Materials()[index], Doc().m_layer_table[layer], Doc()));
  EXPECT_EQ(Doc().m_layer_table[layer].RenderMaterialIndex(), index);

  // The short form takes no document and returns the index directly, with -1 where
  // CreateHostMaterial would report a failure.
  const int added = AddHostMaterial(L"Steel");
  ASSERT_GE(added, 0);
  EXPECT_EQ(CarriedBy(added), steel);
  EXPECT_EQ(AddHostMaterial(L"Copper"), -1);
}

TEST_F(MaterialBinding, PreviewRendersACopyOnChannelOne) {
  auto generator = std::make_shared<TavLumoCore::GenChannelUVW>();
  // The channel sits three levels down, from layer to texture to generator. A copy that shared any
  // of these levels would change the edited material when the preview sets its channel.
  generator->mapChannel = 3;
  auto bitmap = std::make_shared<TavLumoCore::BitmapTexture>();
  bitmap->uvwGen = generator;
  bitmap->bitmap = std::make_shared<TavLumoCore::BitmapBuffer>();
  auto diffuse = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  diffuse->colorTex = bitmap;
  auto material = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
  material->name = L"Channel three";
  material->layers.push_back(diffuse);

  auto copy = std::dynamic_pointer_cast<TavLumoCore::MaterialLayeredBRDF>(PreviewMaterialOf(material));
  // The cast gives null both for a missing copy and for a copy of another type, so this one check
  // covers both before the layers are read.
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, material);
  auto copiedDiffuse = std::dynamic_pointer_cast<TavLumoCore::Diffuse_BRDF>(copy->layers.at(0));
  ASSERT_NE(copiedDiffuse, nullptr);
  auto copiedBitmap = std::dynamic_pointer_cast<TavLumoCore::BitmapTexture>(copiedDiffuse->colorTex);
  ASSERT_NE(copiedBitmap, nullptr);
  // The static cast is not checked at run time; it relies on the copied generator having the same
  // type as the one set above.
  EXPECT_EQ(std::static_pointer_cast<TavLumoCore::GenChannelUVW>(copiedBitmap->uvwGen)->mapChannel, 1);
  EXPECT_EQ(generator->mapChannel, 3) << "the edited material keeps its channel";
  EXPECT_EQ(PreviewMaterialOf(nullptr), nullptr);
}

TEST_F(MaterialBinding, EditorSetUpRegistersThePageKindsAndTheEnumerator) {
  // The enumerator is static and shared by every editor. Clearing it first proves that the one
  // found below was set by this editor, and clearing it again at the end keeps it from later
  // tests.
  LumoME::MaterialEditor::SetSceneObjectEnumerator(nullptr);
  LumoForRhinoMaterialEditor editor;
  editor.RegisterHostPages();
  std::vector<int> kinds;
  for (const auto& entry : editor.GetPageSets()) kinds.push_back(entry.first);
  // The whole list is compared, so adding a page kind or dropping one must be matched here. The
  // order counts too: the kinds are expected in ascending order.
  EXPECT_EQ(kinds, (std::vector<int>{1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 14})) << "kinds 0, 2, 4 and 13 have none";
  // One layered connector serves all of its kinds.
  for (int kind : {3, 6, 8, 9, 10, 11}) EXPECT_EQ(editor.GetPageSets().at(kind), editor.GetPageSets().at(1));
  auto enumerator = LumoME::MaterialEditor::GetSceneObjectEnumerator();
  ASSERT_NE(std::dynamic_pointer_cast<LfRSceneObjectEnumerator>(enumerator), nullptr);

  // Normal and locked objects, in the document's order; hidden ones not.
  CRhinoObject* normal = Object(0);
  Object(0, -1, ON::hidden_object);
  CRhinoObject* locked = Object(0, -1, ON::locked_object);
  // The entry placed in the list beforehand shows that the enumerator appends to the caller's list
  // and does not clear it.
  std::vector<std::wstring> ids = {L"kept"};
  enumerator->EnumerateObjects(ids);
  ON_wString first, second;
  ON_UuidToString(normal->Attributes().m_uuid, first);
  ON_UuidToString(locked->Attributes().m_uuid, second);
  EXPECT_EQ(ids, (std::vector<std::wstring>{L"kept", first.Array(), second.Array()}));
  LumoME::MaterialEditor::SetSceneObjectEnumerator(nullptr);
}

// The editor in the windowed host through the commands, the document it
// leaves, and that document opened again without windows.
TEST(HostMaterialEditor, CommandsReachTheEditorAndTheDocumentKeepsWhatTheyDid) {
  namespace fs = std::filesystem;
  // The process id keeps parallel runs out of each other's folder. The removal that follows clears
  // what an earlier run with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("materialeditorbinding_gui_test_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "one");
  fs::create_directories(dir / "many" / "sub");
  const auto write = [](const fs::path& path, const std::wstring& name, float red) {
    TavLumoCore::OrvMatFile file;
    // A fatal check in a lambda leaves only the lambda, not the test. A file that failed to write
    // shows up again later as a failed import.
    ASSERT_TRUE(file.addMaterial(BindingLayered(name, red)));
    ASSERT_TRUE(file.saveFile(path.wstring()));
  };
  write(dir / "one" / "copper.orvmat", L"Copper", 0.8f);
  write(dir / "many" / "zinc.orvmat", L"Zinc", 0.6f);
  write(dir / "many" / "sub" / "tin.orvmat", L"Tin", 0.4f);
  // The preview's bitmap: red on the left half, blue on the right.
  const std::string bitmap = (dir / "halves.png").string();
  {
    // The halves differ by 200 in red and in blue, 230 against 30, while green is 30 throughout.
    // This leaves room for shading in the colour checks on the rendered sphere.
    wxImage halves(64, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) halves.SetRGB(x, y, x < 32 ? 230 : 30, 30, x < 32 ? 30 : 230);
    ASSERT_TRUE(halves.SaveFile(bitmap, wxBITMAP_TYPE_PNG));
  }
  const std::string copper = (dir / "one" / "copper.orvmat").string();
  const std::string many = (dir / "many").string();
  const std::string picture = (dir / "preview.png").string();
  const std::string saved = (dir / "saved.json").string();

  // The order of the commands matters: the editor opens first, the imports fill the scene table,
  // the two SelName commands build up a selection of two objects, and only then are the materials
  // applied.
  std::vector<std::string> args = {"--gui", "-p", LUMOFORRHINO_FIXTURE, EXAMPLES_DIR "/scene.json"};
  for (const std::string& c :
       {std::string("orvMatEd"), "SaveWindowImage \"Lumo for Rhino -- Material Editor\" " + (dir / "editor.png").string(),
        "-orvLoadOrvmat " + copper, "-orvLoadDirectoryOrvmats " + many + " 0", std::string("TestLumo materialTree"),
        std::string("SelName \"Red box\""), std::string("SelName \"Glass ball\""),
        std::string("-orvApplyMaterial Copper"), std::string("-orvApplyMaterialToLayer Zinc props"),
        "TestLumo materialPreview " + bitmap + " " + picture})
    args.insert(args.end(), {"-c", c});
  // Saves the document the commands leave. It is parsed below and also serves as the input of the
  // second run.
  args.insert(args.end(), {"-o", saved});
  // The timeout ends a hung window after 120 seconds and kills it 5 seconds later if it does not
  // stop. Its exit status is then not 0, so the next check fails instead of the test waiting
  // forever.
  hostrun::Outcome r = hostrun::Run(RHINOHOST_PROGRAM, args, dir, "timeout -k 5 120 env");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string& line :
       {std::string("orvMatEd command succeeded"), std::string("window \"Lumo for Rhino -- Material Editor\" saved to"),
        "Importing \"" + copper + "\" succeeded", "Imported 1 orvmats from " + many, std::string("tree: Copper"),
        std::string("tree: Zinc"), std::string("\"Copper\" applied successfully to 2 objects"),
        std::string("\"Zinc\" applied successfully to layer \"props\""),
        std::string("preview started 1, ended 1")})
    EXPECT_EQ(hostrun::LinesWith(r.out, line).size(), 1u) << line << "\n" << r.out;
  // Tin lies in the folder "sub". The 0 at the end of the directory command turns recursion off,
  // which is also why just 1 import is reported for that folder.
  EXPECT_TRUE(hostrun::LinesWith(r.out, "tree: Tin").empty()) << "answered 0: the folder alone";
  EXPECT_TRUE(hostrun::LinesWith(r.err, "How far").empty()) << "no depth asked without recursion";

  // The preview: the sphere lit, its left half red and its right half blue
  // (the bitmap's channel-3 mapping rendered on the sphere's channel 1).
  wxImage image;
  {
    wxLogNull quiet;
    ASSERT_TRUE(image.LoadFile(picture, wxBITMAP_TYPE_PNG)) << picture;
  }
  ASSERT_EQ(image.GetWidth(), 128);
  // The points lie 24 pixels left and right of the centre column 64, well inside each half. The
  // margin of 60 is far below the bitmap's difference of 200, so lighting may darken the colours.
  EXPECT_GT(image.GetRed(40, 64), image.GetBlue(40, 64) + 60);
  EXPECT_GT(image.GetBlue(88, 64), image.GetRed(88, 64) + 60);
  EXPECT_LT(image.GetRed(2, 2) + image.GetBlue(2, 2), image.GetRed(40, 64)) << "the corner is not the sphere";

  // The host materials that carry the scene materials, and who uses them.
  using Json = nlohmann::json;
  const Json doc = Json::parse(hostrun::ReadFile(saved));
  // Entries 4 to 6 are the ones made by the commands: Copper on two objects gives two, Zinc on the
  // layer gives one. With the four before them that makes 7.
  ASSERT_EQ(doc["materials"].size(), 7u);
  for (int i : {4, 5, 6}) {
    ASSERT_TRUE(doc["materials"][i].contains("user_data")) << i;
    EXPECT_EQ(doc["materials"][i]["user_data"][0]["class"], "LumoForRhinoMaterial") << i;
  }
  std::vector<int> used;
  for (const Json& object : doc["objects"]) {
    if (object["name"] != "Red box" && object["name"] != "Glass ball") continue;
    EXPECT_EQ(object["material_source"], "object");
    used.push_back(object["material"].get<int>());
  }
  // Each object has a host material of its own, 4 and 5, although both show Copper. The list
  // follows the order of the objects in the saved file.
  EXPECT_EQ(used, (std::vector<int>{4, 5}));
  EXPECT_EQ(doc["layers"][1]["material"], 6);

  // Without windows the document brings its scene materials back; the
  // editor's commands fail.
  r = hostrun::Run(RHINOHOST_PROGRAM,
                   {"-p", LUMOFORRHINO_FIXTURE, saved, "-c", "ScriptCall GetSceneMaterialNames", "-c",
                    "-orvLoadOrvmat " + copper},
                   dir, "timeout -k 5 120 env");
  // Status 1 is expected here, because the import needs the editor and this run has no --gui. The
  // script call before it still prints its names.
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::vector<std::string> names = hostrun::LinesWith(r.out, "GetSceneMaterialNames[");
  // The names arrive together on one line, so both are looked for in that line.
  ASSERT_EQ(names.size(), 1u) << r.out;
  EXPECT_NE(names[0].find("\"Copper\""), std::string::npos) << names[0];
  EXPECT_NE(names[0].find("\"Zinc\""), std::string::npos) << names[0];
  EXPECT_EQ(hostrun::LinesWith(r.out, "Importing \"" + copper + "\" failed").size(), 1u) << r.out;
  // Reached only when no ASSERT has ended the test early; after such a failure the files stay in
  // the folder.
  fs::remove_all(dir);
}

}  // namespace
