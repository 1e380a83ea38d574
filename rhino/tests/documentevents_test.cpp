// The event watcher's document and command events driven through the host:
// the scene material table and the import state after new, open, import
// and paste; the document folders as search folders; the light records the
// sun and IES commands give; the host materials' look after a read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/brdf.h"
#include "core/filefinder.h"
#include "core/material.h"
#include "core/plugman.h"
#include "core/scenematerials.h"
#include "core/textutils.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/lights.h"
#include "lumoforrhino/materialdata.h"
#include "rhino/host.h"
#include "watcher_support.h"

using namespace LumoForRhino;
using TavLumoCore::SceneMaterials;
using watcher_support::NamedCommand;
namespace fs = std::filesystem;

namespace {

// Records the import state as the plug-in's watcher left it (it is
// registered first, so it has seen each event before this one).
class ImportRecorder : public CRhinoEventWatcher {
 public:
  void OnBeginOpenDocument(CRhinoDoc &, const wchar_t *, bool, bool) override {
    begins.push_back(GetMaterialImportState().inProgress);
  }
  void OnEndOpenDocument(CRhinoDoc &, const wchar_t *, bool, bool) override {
    ends.push_back(GetMaterialImportState().inProgress);
  }
  std::vector<bool> begins, ends;
};

class RecordingTexturePaths : public TextureEditorSearchPaths {
 public:
  void AddSearchPath(const std::wstring &folder) override { calls.push_back("+" + TavLumoCore::wideToUtf8(folder)); }
  void RemoveSearchPath(const std::wstring &folder) override {
    calls.push_back("-" + TavLumoCore::wideToUtf8(folder));
  }
  std::vector<std::string> calls;
};

const char *const kDocument = R"({"format": "rhinohost-document", "version": 1,
  "layers": [{"name": "Default", "visible": true}],
  "objects": [{"type": "mesh", "name": "M", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}]})";

bool Listed(const std::vector<std::wstring> &paths, const fs::path &folder) {
  return std::find(paths.begin(), paths.end(), TavLumoCore::utf8ToWide(folder.string())) != paths.end();
}

class DocumentEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(::testing::TempDir()) /
           ("documentevents_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    fs::create_directories(root);
    Table().clear();
    GetMaterialImportState() = MaterialImportState();
    SetMaterialTreeRefresh([this] { ++refreshes; });
    SetTextureEditorSearchPaths(&texturePaths);
    watcher.Register();
    watcher.Enable(true);
    recorder.Register();
    recorder.Enable(true);
    ASSERT_TRUE(RhinoHost::NewDocument());
  }
  void TearDown() override {
    recorder.Enable(false);
    recorder.UnRegister();
    watcher.Enable(false);
    watcher.UnRegister();
    for (const std::wstring &folder : watcher.m_documentFolders) TavLumoCore::removeSearchPath(folder);
    SetTextureEditorSearchPaths(nullptr);
    SetMaterialTreeRefresh(nullptr);
    GetMaterialImportState() = MaterialImportState();
    Table().clear();
    RhinoHost::ClearAnswers();
    fs::remove_all(root);
  }

  static SceneMaterials &Table() { return *SceneMaterials::instance(); }
  static CRhinoDoc &Doc() { return *RhinoApp().ActiveDoc(); }
  static std::vector<std::wstring> SearchPaths() { return TavLumoCore::getFileFinder().getSearchPaths(); }

  // A document file in a folder of its own under the test's folder.
  fs::path WriteDocument(const std::string &folder, const std::string &text = kDocument) {
    fs::create_directories(root / folder);
    const fs::path file = root / folder / "scene.3dm";
    std::ofstream(file) << text;
    return file;
  }
  static void Open(const fs::path &file) {
    std::string error;
    ASSERT_TRUE(RhinoHost::OpenDocument(TavLumoCore::utf8ToWide(file.string()), error)) << error;
  }
  static void Import(const fs::path &file) {
    std::string error;
    ASSERT_TRUE(RhinoHost::ImportDocument(TavLumoCore::utf8ToWide(file.string()), error)) << error;
  }
  static void Run(const wchar_t *line) {
    EXPECT_EQ(RhinoHost::RunCommandLine(line), CRhinoCommand::success) << TavLumoCore::wideToUtf8(line);
  }

  // The host material carries the renderer material; its own look is black.
  static int AddHostMaterial(const wchar_t *name, const std::shared_ptr<TavLumoCore::BaseMaterial> &material) {
    ON_Material host;
    host.SetMaterialName(name);
    host.SetDiffuse(ON_Color(0, 0, 0));
    auto *data = new LumoForRhinoMaterial();
    data->material = material;
    EXPECT_TRUE(host.AttachUserData(data));
    return Doc().m_material_table.AddMaterial(host);
  }

  fs::path root;
  CLumoForRhinoEventWatcher watcher;
  ImportRecorder recorder;
  RecordingTexturePaths texturePaths;
  int refreshes = 0;
};

std::shared_ptr<TavLumoCore::MaterialLayeredBRDF> RedMaterial(const std::wstring &name) {
  auto material = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
  material->name = name;
  auto diffuse = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  diffuse->color = LmUtils::Color(1.0f, 0.0f, 0.0f);
  material->layers.push_back(diffuse);
  return material;
}

}  // namespace

// A new document starts a fresh scene material table holding only the
// default material, under a new document id.
TEST_F(DocumentEvents, NewDocumentEmptiesTheSceneTable) {
  ASSERT_TRUE(Table().add(RedMaterial(L"Left over")));
  const ON_UUID before = watcher.m_documentId;
  refreshes = 0;
  ASSERT_TRUE(RhinoHost::NewDocument());
  EXPECT_EQ(Table().count(), 1);
  EXPECT_TRUE(Table().find(SceneMaterials::defaultMaterialName));
  EXPECT_FALSE(Table().find(L"Left over"));
  EXPECT_NE(ON_UuidCompare(before, watcher.m_documentId), 0);
  EXPECT_FALSE(ON_UuidIsNil(watcher.m_documentId));
  EXPECT_GT(refreshes, 0);
  EXPECT_TRUE(watcher.IsGeometryDirty());
  EXPECT_TRUE(watcher.AreLightsDirty());
}

// Open, import, paste within one document and paste into another: which
// reads run as imports, and the state after each read.
TEST_F(DocumentEvents, ReadsStartImportsOnlyForOtherDocuments) {
  const fs::path a = WriteDocument("a"), b = WriteDocument("b");
  Open(a);
  const ON_UUID openedId = watcher.m_documentId;
  Import(b);
  EXPECT_EQ(ON_UuidCompare(openedId, watcher.m_documentId), 0) << "a merge keeps the document id";
  Run(L"SelAll");
  Run(L"CopyToClipboard");
  Run(L"Paste");  // into the same document
  EXPECT_EQ(watcher.m_bPasteRunning, 0);
  Open(b);
  EXPECT_NE(ON_UuidCompare(openedId, watcher.m_documentId), 0) << "a plain open takes a new id";
  Run(L"Paste");  // objects copied from the first document

  //                         open a  import b  paste same  open b  paste other
  const std::vector<bool> begins{false, true, false, false, true};
  EXPECT_EQ(recorder.begins, begins);
  EXPECT_EQ(recorder.ends, std::vector<bool>(5, false)) << "every read ends the import";
  EXPECT_EQ(Table().count(), 1) << "the default material stays after the reads";
}

// A plain open empties the scene table of the document before; a merge
// keeps it. The remembered "apply all" answer goes with every read.
TEST_F(DocumentEvents, PlainOpenEmptiesTheTableAndMergeKeepsIt) {
  const fs::path a = WriteDocument("a");
  ASSERT_TRUE(Table().add(RedMaterial(L"Earlier")));
  GetMaterialImportState().applyToAll = true;
  GetMaterialImportState().rememberedChoice = MaterialClashAnswer::kRename;
  Import(a);
  EXPECT_TRUE(Table().find(L"Earlier"));
  EXPECT_FALSE(GetMaterialImportState().applyToAll);
  EXPECT_EQ(GetMaterialImportState().rememberedChoice, -1);
  Open(a);
  EXPECT_FALSE(Table().find(L"Earlier"));
  EXPECT_TRUE(Table().find(SceneMaterials::defaultMaterialName));
}

// Each read adds its folder; a plain open first removes the folders of the
// reads before it (from the core's search paths and the texture editor's).
TEST_F(DocumentEvents, DocumentFoldersFollowTheReads) {
  const fs::path a = WriteDocument("a"), b = WriteDocument("b"), c = WriteDocument("c");
  Open(a);
  Import(b);
  EXPECT_TRUE(Listed(SearchPaths(), a.parent_path()));
  EXPECT_TRUE(Listed(SearchPaths(), b.parent_path())) << "a merge adds its folder and removes nothing";
  Open(c);
  EXPECT_FALSE(Listed(SearchPaths(), a.parent_path()));
  EXPECT_FALSE(Listed(SearchPaths(), b.parent_path()));
  EXPECT_TRUE(Listed(SearchPaths(), c.parent_path()));
  EXPECT_EQ(watcher.m_documentFolders, std::vector<std::wstring>{TavLumoCore::utf8ToWide(c.parent_path().string())});
  const std::string fa = a.parent_path().string(), fb = b.parent_path().string(), fc = c.parent_path().string();
  EXPECT_EQ(texturePaths.calls, (std::vector<std::string>{"+" + fa, "+" + fb, "-" + fa, "-" + fb, "+" + fc}));

  // A file at the file-system root, and a read without a file (a paste),
  // add no folder.
  const std::vector<std::wstring> before = SearchPaths();
  texturePaths.calls.clear();
  watcher.OnEndOpenDocument(Doc(), L"/scene.3dm", true, false);
  watcher.OnEndOpenDocument(Doc(), L"", true, false);
  watcher.OnEndOpenDocument(Doc(), nullptr, true, false);
  EXPECT_EQ(SearchPaths(), before);
  EXPECT_TRUE(texturePaths.calls.empty());
  EXPECT_EQ(watcher.m_documentFolders.size(), 1u);
}

// The sun command's directional light gets sun data named like the light;
// a spot light made while the IES command runs gets IES data; other lights
// and a light that has the data already stay as they were.
TEST_F(DocumentEvents, CommandsGiveTheirLightsRendererData) {
  CRhinoLightTable &lights = Doc().m_light_table;
  auto sunOf = [&](int i) -> LumoForRhinoSunLight * {
    ON_UserData *data = lights[i].Light().GetUserData(LumoForRhinoSunLight::m_userdata_id);
    return data && data->IsKindOf(&LumoForRhinoSunLight::m_class_id) ? static_cast<LumoForRhinoSunLight *>(data)
                                                                      : nullptr;
  };
  auto iesOf = [&](int i) { return lights[i].Light().GetUserData(LumoForRhinoIESLight::m_userdata_id); };
  auto light = [](ON::light_style style, const wchar_t *name) {
    ON_Light l;
    l.SetStyle(style);
    l.SetDirection(ON_3dVector(0, 0, -1));
    l.SetLightName(name);
    return l;
  };

  Run(L"SunLight 0,0,-1");
  ASSERT_EQ(lights.LightCount(), 1);
  ASSERT_NE(sunOf(0), nullptr);
  EXPECT_EQ(sunOf(0)->name, L"Sun");
  EXPECT_FALSE(watcher.m_bSunLightRunning);
  Run(L"DirectionalLight 0,0,0 0,0,-1");
  EXPECT_EQ(sunOf(1), nullptr) << "outside the sun command";

  // Renaming the light renames its sun data.
  ON_Light renamed = lights[0].Light();
  renamed.SetLightName(L"Noon");
  ASSERT_TRUE(lights.ModifyLight(renamed, 0));
  ASSERT_NE(sunOf(0), nullptr);
  EXPECT_EQ(sunOf(0)->name, L"Noon");

  const CRhinoCommandContext context(Doc(), CRhinoCommandContext::interactive_ui);
  NamedCommand sun(L"sunlight"), ies(L"ORVIESLIGHT");
  watcher.OnBeginCommand(sun, context);
  const int point = lights.AddLight(light(ON::world_point_light, L"Point"));
  // A directional light that carries sun data already cannot take more.
  ON_Light carrying = light(ON::world_directional_light, L"Carrying");
  auto *own = new LumoForRhinoSunLight();
  own->name = L"own";
  ASSERT_TRUE(carrying.AttachUserData(own));
  const int kept = lights.AddLight(carrying);
  watcher.OnEndCommand(sun, context, CRhinoCommand::success);
  EXPECT_EQ(sunOf(point), nullptr);
  ASSERT_NE(sunOf(kept), nullptr);
  EXPECT_EQ(sunOf(kept)->name, L"own") << "the light was not stored again";

  watcher.OnBeginCommand(ies, context);
  const int spot = lights.AddLight(light(ON::world_spot_light, L"Spot"));
  const int directional = lights.AddLight(light(ON::world_directional_light, L"Dir"));
  watcher.OnEndCommand(ies, context, CRhinoCommand::success);
  const int after = lights.AddLight(light(ON::world_spot_light, L"Later"));
  EXPECT_NE(iesOf(spot), nullptr);
  EXPECT_EQ(iesOf(directional), nullptr);
  EXPECT_EQ(sunOf(directional), nullptr);
  EXPECT_EQ(iesOf(after), nullptr) << "after the IES command ended";
}

// After a read, each host material with a renderer material takes its look
// from it and is stored back at its index; the others are left alone.
TEST_F(DocumentEvents, HostMaterialsTakeTheirLookAfterARead) {
  const int red = AddHostMaterial(L"Host red", RedMaterial(L"Red"));
  ON_Material plain;
  plain.SetMaterialName(L"Plain");
  plain.SetDiffuse(ON_Color(0, 0, 255));
  const int other = Doc().m_material_table.AddMaterial(plain);
  ASSERT_EQ(Doc().m_material_table[red].Diffuse().Red(), 0);
  const fs::path file = root / "materials.3dm";
  std::string error;
  ASSERT_TRUE(RhinoHost::SaveDocument(TavLumoCore::utf8ToWide(file.string()), error)) << error;

  Open(file);
  const CRhinoMaterial &updated = Doc().m_material_table[red];
  EXPECT_EQ(updated.Diffuse().Red(), 255);
  EXPECT_EQ(updated.Diffuse().Green(), 0);
  EXPECT_EQ(updated.m_renderer_library, ON_wString(L"Red"));
  ASSERT_NE(LumoForRhinoMaterial::FromHostMaterial(updated), nullptr);
  EXPECT_EQ(LumoForRhinoMaterial::FromHostMaterial(updated)->material, Table().find(L"Red"))
      << "the host material and the scene table share the read material";
  EXPECT_EQ(Doc().m_material_table[other].Diffuse().Blue(), 255);
  EXPECT_TRUE(Doc().m_material_table[other].m_renderer_library.IsEmpty());
}
