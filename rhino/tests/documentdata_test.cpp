// The plug-in's document data: the class records of its user data, the
// options section (current and older versions, refusals, with and without
// the options window), the infinite-plane marker, the per-object properties,
// and a document that keeps all of it through the host's save and open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/brdf.h"
#include "core/light.h"
#include "core/material.h"
#include "core/scenematerials.h"
#include "core/sky.h"
#include "docdata_support.h"
#include "hostrun.h"
#include "lumoforrhino/docchunk.h"
#include "lumoforrhino/docdata.h"
#include "lumoforrhino/hostwindows.h"
#include "lumoforrhino/lights.h"
#include "lumoforrhino/materialdata.h"
#include "lumoforrhino/options.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/render.h"
#include "lumoforrhino/renderframe.h"
#include "lumoforrhino/textutils.h"
#include "rhino/host.h"

using namespace LumoForRhino;
using namespace docdata;
using TavLumoCore::QuickArchive;
using TavLumoCore::SceneMaterials;

namespace {

constexpr unsigned int kOptionsChunk = 0x40008000u;

std::shared_ptr<TavLumoCore::MaterialLayeredBRDF> Layered(const std::wstring& name, float red) {
  auto material = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
  material->name = name;
  auto diffuse = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  diffuse->color = LmUtils::Color(red, 0.25f, 0.5f);
  material->layers.push_back(diffuse);
  return material;
}

// Options and a scene material table that differ from the defaults.
void ChangeOptions(TavLumoCore::AllOptions& options) {
  options.outputWidth = 1234;
  options.inputGamma = 1.8f;
  options.bgColor = LmUtils::Color(0.25f, 0.5f, 0.75f);
}

class DocumentData : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RhinoHost::NewDocument());
    RhinoHost::SetMessageSink([this](const std::string& line) { messages += line + "\n"; });
    SceneMaterials::instance()->clear();
    GetMaterialImportState() = MaterialImportState();
  }
  void TearDown() override {
    SceneMaterials::instance()->clear();
    RhinoHost::SetMessageSink(nullptr);
  }

  // The payloads of a stored option set and of the scene table.
  static Bytes DefaultOptionsPayload() { return PayloadBytes(TavLumoCore::AllOptions()); }
  static Bytes TablePayload() { return PayloadBytes(*SceneMaterials::instance()); }

  // A source of options and a table with two materials; the table is the
  // process-wide one.
  void FillSource(LumoForRhinoOptions& source) {
    ChangeOptions(source.GetOptions());
    ASSERT_TRUE(SceneMaterials::instance()->add(Layered(L"Brick", 0.8f)));
    ASSERT_TRUE(SceneMaterials::instance()->add(Layered(L"Stone", 0.3f)));
  }

  // A host material of the active document that carries the material, as
  // a document read leaves it: the material registered with the table.
  int AddHostMaterial(const wchar_t* name, const std::shared_ptr<TavLumoCore::BaseMaterial>& material) {
    ON_Material host;
    host.SetMaterialName(name);
    auto* data = new LumoForRhinoMaterial();
    data->material = material;
    EXPECT_TRUE(host.AttachUserData(data));
    EXPECT_TRUE(RegisterDocumentMaterial(material));
    return RhinoApp().ActiveDoc()->m_material_table.AddMaterial(host);
  }

  // The names of the scene table, in table order.
  static std::vector<std::wstring> TableNames() {
    std::vector<std::wstring> names;
    SceneMaterials::instance()->getNames(names);
    return names;
  }

  std::string messages;
};

// ---------------------------------------------------------------------------
// Class records

TEST_F(DocumentData, ElevenClassRecords) {
  struct Case {
    const char* name;
    const ON_ClassId* record;
  } const cases[] = {
      {"RhinoInfinitePlaneObject", &RhinoInfinitePlaneObject::m_class_id},
      {"LumoForRhinoMaterial", &LumoForRhinoMaterial::m_class_id},
      {"LumoForRhinoOptions", &LumoForRhinoOptions::m_class_id},
      {"LumoForRhinoPerObjProperties", &LumoForRhinoPerObjProperties::m_class_id},
      {"LumoForRhinoIESLight", &LumoForRhinoIESLight::m_class_id},
      {"LumoForRhinoMayaDirectLight", &LumoForRhinoMayaDirectLight::m_class_id},
      {"LumoForRhinoOmniLight", &LumoForRhinoOmniLight::m_class_id},
      {"LumoForRhinoRectangleLight", &LumoForRhinoRectangleLight::m_class_id},
      {"LumoForRhinoSphereLight", &LumoForRhinoSphereLight::m_class_id},
      {"LumoForRhinoSpotLight", &LumoForRhinoSpotLight::m_class_id},
      {"LumoForRhinoSunLight", &LumoForRhinoSunLight::m_class_id},
  };
  std::vector<ON_UUID> classIds, userDataIds;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ON_ClassId::ClassId(c.name), c.record);
    EXPECT_STREQ(c.record->BaseClassName(), "ON_UserData");
    std::unique_ptr<ON_Object> made(c.record->Create());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->ClassId(), c.record);
    auto* data = dynamic_cast<ON_UserData*>(made.get());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->m_application_uuid, LumoForRhinoPlugInId());
    EXPECT_EQ(data->m_userdata_copycount, 1);
    EXPECT_TRUE(data->Archive());
    ON_wString description;
    EXPECT_TRUE(data->GetDescription(description));
    // The copy function takes only a pair of the record's class.
    std::unique_ptr<ON_Object> other(c.record->Create());
    EXPECT_TRUE(c.record->Copy(made.get(), other.get()));
    EXPECT_TRUE(c.record->Copy(made.get(), made.get()));
    ON_Material material;
    EXPECT_FALSE(c.record->Copy(made.get(), &material));
    EXPECT_FALSE(c.record->Copy(&material, made.get()));
    for (const ON_UUID& id : classIds) EXPECT_FALSE(id == c.record->Uuid());
    for (const ON_UUID& id : userDataIds) EXPECT_FALSE(id == data->m_userdata_uuid);
    classIds.push_back(c.record->Uuid());
    userDataIds.push_back(data->m_userdata_uuid);
    EXPECT_FALSE(data->m_userdata_uuid == c.record->Uuid());
  }
  EXPECT_TRUE(RhinoInfinitePlaneObject().m_userdata_uuid == InfinitePlaneUserDataId());
}

// ---------------------------------------------------------------------------
// Options

TEST_F(DocumentData, OptionsRoundTripWithAndWithoutTheOptionsWindow) {
  LumoForRhinoLmFBCallback callback;
  for (const bool withWindow : {true, false}) {
    SCOPED_TRACE(withWindow ? "with the options window" : "after DestroyHostWindows");
    MakeHostWindows(callback);
    if (!withWindow) {
      ASSERT_TRUE(DestroyHostWindows());
    }
    EXPECT_EQ(GetOptionsWindow() != nullptr, withWindow);

    SceneMaterials::instance()->clear();
    LumoForRhinoOptions source;
    FillSource(source);
    const Bytes options = PayloadBytes(source.GetOptions());
    const Bytes table = TablePayload();
    const Bytes written = Written(source);

    // Layout: the options chunk of version 1.4 around a block chunk.
    ASSERT_GT(written.size(), 40u);
    const Bytes header = {0x00, 0x80, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 12), header);
    EXPECT_EQ(written[20], 1);  // major
    EXPECT_EQ(written[21], 4);  // minor
    EXPECT_EQ(Bytes(written.begin() + 22, written.begin() + 26), (Bytes{0x00, 0x00, 0x00, 0x40}));

    SceneMaterials::instance()->clear();
    LumoForRhinoOptions read;
    read.GetOptions().outputWidth = 5;
    ASSERT_TRUE(ReadInto(read, written)) << messages;
    EXPECT_EQ(PayloadBytes(read.GetOptions()), options);
    EXPECT_EQ(TablePayload(), table);
    // Written again, the same bytes.
    EXPECT_EQ(Written(read), written);
    if (withWindow) {
      ASSERT_TRUE(DestroyHostWindows());
    }
  }
  EXPECT_EQ(messages, "");
}

TEST_F(DocumentData, OlderOptionsSectionsRead) {
  LumoForRhinoOptions source;
  FillSource(source);
  const ON_SimpleArray<char> options = PayloadArray(source.GetOptions());
  const ON_SimpleArray<char> table = PayloadArray(*SceneMaterials::instance());
  const Bytes optionsBytes = PayloadBytes(source.GetOptions());
  const Bytes tableBytes = TablePayload();
  // One array of several payloads.
  auto joined = [](const std::vector<const TavLumoCore::OrvaneSerializable*>& parts) {
    QuickArchive archive(1);
    for (const auto* part : parts) EXPECT_TRUE(part->Serialize(archive));
    return ArchiveArray(archive);
  };

  // The 1.2 form's sky carries the default sun's settings: reading it must
  // leave the process-wide sun as it is.
  const std::shared_ptr<TavLumoCore::SunLight>& sun = TavLumoCore::getDefaultSun();
  const float turbidity = sun->turbidity;
  TavLumoCore::SkyTexture sky;
  sun->turbidity = turbidity + 2.0f;
  const ON_SimpleArray<char> withSky = joined({&source.GetOptions(), SceneMaterials::instance().get(), &sky});
  sun->turbidity = turbidity;
  const ON_SimpleArray<char> both = joined({&source.GetOptions(), SceneMaterials::instance().get()});

  struct Case {
    const char* what;
    Bytes chunk;
    bool readsTable;
  } const cases[] = {
      {"1.0", HandChunk(1, 0, [&](ON_BinaryArchive& a) { a.WriteArray(options); }, kOptionsChunk), false},
      {"1.1", HandChunk(1, 1, [&](ON_BinaryArchive& a) {
         a.WriteArray(options);
         a.WriteArray(table);
       }, kOptionsChunk),
       true},
      {"1.2", HandChunk(1, 2, [&](ON_BinaryArchive& a) { a.WriteArray(withSky); }, kOptionsChunk), true},
      {"1.3", HandChunk(1, 3, [&](ON_BinaryArchive& a) { a.WriteArray(both); }, kOptionsChunk), true},
  };
  // The document read carries a host material of Brick (its own object);
  // the table also holds a material of an earlier document.
  const auto hostBrick = Layered(L"Brick", 0.8f);
  AddHostMaterial(L"Brick host", hostBrick);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneMaterials::instance()->clear();
    ASSERT_TRUE(SceneMaterials::instance()->add(Layered(L"Earlier", 0.1f)));
    ASSERT_TRUE(SceneMaterials::instance()->add(hostBrick));
    LumoForRhinoOptions read;
    ASSERT_TRUE(ReadInto(read, c.chunk)) << messages;
    EXPECT_EQ(PayloadBytes(read.GetOptions()), optionsBytes);
    // The section's table, or (1.0) the document's materials alone.
    if (c.readsTable)
      EXPECT_EQ(TablePayload(), tableBytes);
    else
      EXPECT_EQ(TableNames(), std::vector<std::wstring>{L"Brick"});
    EXPECT_EQ(SceneMaterials::instance()->find(L"Brick"), hostBrick);
    EXPECT_EQ(sun->turbidity, turbidity);
    // Written as 1.4 whatever was read.
    const Bytes again = Written(read);
    EXPECT_EQ(again[20], 1);
    EXPECT_EQ(again[21], 4);
  }
  EXPECT_EQ(messages, "");
}

TEST_F(DocumentData, RefusedOptionsSectionsKeepTheDefaults) {
  LumoForRhinoLmFBCallback callback;
  LumoForRhinoOptions source;
  FillSource(source);
  SceneMaterials::instance()->clear();
  const ON_SimpleArray<char> options = PayloadArray(source.GetOptions());
  const Bytes current = Written(source);
  const Bytes defaults = DefaultOptionsPayload();
  // A 1.1 section whose table is damaged: its options read, but the section
  // as a whole does not.
  ON_SimpleArray<char> damaged;
  damaged.Append(7);
  struct Case {
    const char* what;
    Bytes chunk;
  } const cases[] = {
      {"1.5", HandChunk(1, 5, [&](ON_BinaryArchive& a) { a.WriteArray(options); }, kOptionsChunk)},
      {"2.0", HandChunk(2, 0, [&](ON_BinaryArchive& a) { a.WriteArray(options); }, kOptionsChunk)},
      {"0.4", HandChunk(0, 4, [&](ON_BinaryArchive& a) { a.WriteArray(options); }, kOptionsChunk)},
      {"other typecode", HandChunk(1, 0, [&](ON_BinaryArchive& a) { a.WriteArray(options); })},
      {"1.1 with a damaged table", HandChunk(1, 1, [&](ON_BinaryArchive& a) {
         a.WriteArray(options);
         a.WriteArray(damaged);
       }, kOptionsChunk)},
      {"1.4 cut short", Bytes(current.begin(), current.begin() + 40)},
  };
  // The document read has a host material of Clay; the table still holds
  // the materials of the document before.
  ASSERT_TRUE(RhinoHost::NewDocument());
  const auto clay = Layered(L"Clay", 0.6f);
  AddHostMaterial(L"Clay host", clay);
  for (const bool withWindow : {true, false}) {
    if (withWindow) MakeHostWindows(callback);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (withWindow ? ", with the options window" : ", without it"));
      SceneMaterials::instance()->clear();
      ASSERT_TRUE(SceneMaterials::instance()->add(Layered(L"Brick", 0.1f)));
      ASSERT_TRUE(SceneMaterials::instance()->add(clay));
      LumoForRhinoOptions read;
      ChangeOptions(read.GetOptions());
      messages.clear();
      ON_Read3dmBufferArchive a(c.chunk);
      EXPECT_FALSE(read.Read(a));
      EXPECT_EQ(a.ChunkDepth(), 0);
      EXPECT_EQ(PayloadBytes(read.GetOptions()), defaults);
      // Only the document's own materials are left.
      EXPECT_EQ(TableNames(), std::vector<std::wstring>{L"Clay"});
      EXPECT_EQ(SceneMaterials::instance()->find(L"Clay"), clay);
      EXPECT_NE(messages.find("could not be read; the default options are used"), std::string::npos) << messages;
    }
    if (withWindow) {
      ASSERT_TRUE(DestroyHostWindows());
    }
  }
}

// The host materials are read before the plug-in's section: afterwards the
// table and the host materials hold one object per material, so that a
// change made through the table is what the next save writes for both.
TEST_F(DocumentData, OptionsReadSharesTheHostMaterialsObjects) {
  LumoForRhinoOptions source;
  FillSource(source);
  const std::wstring brickId = SceneMaterials::instance()->getIdByName(L"Brick");
  const Bytes written = Written(source);

  // The document read: a host material of Brick (a copy of the saved
  // material, in other case) and one of Clay, which the section lacks; a
  // material of the document before is still in the table.
  SceneMaterials::instance()->clear();
  ASSERT_TRUE(SceneMaterials::instance()->add(Layered(L"Earlier", 0.1f)));
  const auto brick = Layered(L"BRICK", 0.8f), clay = Layered(L"Clay", 0.6f);
  const int brickHost = AddHostMaterial(L"Brick host", brick);
  AddHostMaterial(L"Clay host", clay);
  // A second host material of the name with an object of its own.
  const auto otherBrick = Layered(L"Brick", 0.2f);
  const int otherHost = AddHostMaterial(L"Brick again", otherBrick);

  LumoForRhinoOptions read;
  ASSERT_TRUE(ReadInto(read, written)) << messages;
  EXPECT_EQ(TableNames(), (std::vector<std::wstring>{L"BRICK", L"Clay", L"Stone"}));
  EXPECT_EQ(SceneMaterials::instance()->find(L"Brick"), brick);
  EXPECT_EQ(SceneMaterials::instance()->find(L"Clay"), clay);
  EXPECT_EQ(SceneMaterials::instance()->getIdByName(L"Brick"), brickId);
  const CRhinoMaterialTable& hosts = RhinoApp().ActiveDoc()->m_material_table;
  EXPECT_EQ(LumoForRhinoMaterial::FromHostMaterial(hosts[otherHost])->material, otherBrick);

  // A change through the table is what the host material writes.
  const Bytes before = Written(*LumoForRhinoMaterial::FromHostMaterial(hosts[brickHost]));
  auto layered = std::static_pointer_cast<TavLumoCore::MaterialLayeredBRDF>(SceneMaterials::instance()->find(L"Brick"));
  std::static_pointer_cast<TavLumoCore::Diffuse_BRDF>(layered->layers[0])->color.r = 0.05f;
  EXPECT_NE(Written(*LumoForRhinoMaterial::FromHostMaterial(hosts[brickHost])), before);
  EXPECT_EQ(PayloadBytes(*LumoForRhinoMaterial::FromHostMaterial(hosts[brickHost])->material), PayloadBytes(*layered));
  EXPECT_EQ(messages, "");
}

TEST_F(DocumentData, DuplicatedOptionsShareTheirOptionSet) {
  LumoForRhinoOptions source;
  std::unique_ptr<ON_Object> copy(source.DuplicateObject());
  auto* duplicate = dynamic_cast<LumoForRhinoOptions*>(copy.get());
  ASSERT_TRUE(duplicate);
  duplicate->GetOptions().outputWidth = 321;
  EXPECT_EQ(source.GetOptions().outputWidth, 321);
  LumoForRhinoOptions other;
  ASSERT_TRUE(LumoForRhinoOptions::m_class_id.Copy(&source, &other));
  EXPECT_EQ(other.m_options, source.m_options);
}

// ---------------------------------------------------------------------------
// Infinite plane and per-object properties

TEST_F(DocumentData, InfinitePlaneChunk) {
  RhinoInfinitePlaneObject plane;
  plane.m_bReserved = true;
  const Bytes bytes = Written(plane);
  // Header, length, version 0.1, the flag, then the body's check sum.
  ASSERT_EQ(bytes.size(), 4u + 8 + 8 + 2 + 1 + 4);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0x00, 0x80, 0x00, 0x40}));
  EXPECT_EQ(bytes[12], 7);  // body length: version, flag, check sum
  EXPECT_EQ(bytes[20], 0);
  EXPECT_EQ(bytes[21], 1);
  EXPECT_EQ(bytes[22], 1);

  RhinoInfinitePlaneObject read;
  ASSERT_TRUE(ReadInto(read, bytes));
  EXPECT_TRUE(read.m_bReserved);
  std::unique_ptr<ON_Object> copy(read.DuplicateObject());
  EXPECT_TRUE(static_cast<RhinoInfinitePlaneObject*>(copy.get())->m_bReserved);

  // Another version (a newer one the host keeps as it is stored) and another
  // typecode are refused.
  for (const Bytes& refused : {HandChunk(0, 2, [](ON_BinaryArchive& a) { a.WriteBool(true); }, 0x40008000u),
                               HandChunk(1, 0, [](ON_BinaryArchive& a) { a.WriteBool(true); }, 0x40008000u),
                               HandChunk(0, 1, [](ON_BinaryArchive& a) { a.WriteBool(true); })}) {
    RhinoInfinitePlaneObject skipped;
    EXPECT_FALSE(ReadInto(skipped, refused));
    EXPECT_FALSE(skipped.m_bReserved);
  }
}

TEST_F(DocumentData, PerObjectPropertiesChunk) {
  LumoForRhinoPerObjProperties source;
  source.value3 = 0.25f;
  source.number = 42;
  source.flag4 = false;
  source.material = Layered(L"Inner", 0.5f);
  const Bytes bytes = Written(source);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0x00, 0x00, 0x00, 0x40}));
  EXPECT_EQ(bytes[20], 0);
  EXPECT_EQ(bytes[21], 1);
  EXPECT_EQ(Bytes(bytes.begin() + 22, bytes.begin() + 26), (Bytes{0x00, 0x00, 0x00, 0x40}));  // block chunk

  LumoForRhinoPerObjProperties read;
  ASSERT_TRUE(ReadInto(read, bytes));
  EXPECT_EQ(PayloadBytes(read), PayloadBytes(source));
  std::unique_ptr<ON_Object> copy(read.DuplicateObject());
  auto* duplicate = dynamic_cast<LumoForRhinoPerObjProperties*>(copy.get());
  ASSERT_TRUE(duplicate);
  EXPECT_TRUE(duplicate->isEqual(read));

  // Another typecode or version is refused, the properties left at their
  // defaults.
  QuickArchive payload(1);
  ASSERT_TRUE(source.Serialize(payload));
  auto block = [&](ON_BinaryArchive& a) { WriteQuickArchiveTo3dm(payload, a); };
  for (const Bytes& refused : {HandChunk(0, 1, block, 0x40008000u), HandChunk(1, 0, block), HandChunk(0, 2, block)}) {
    LumoForRhinoPerObjProperties skipped;
    EXPECT_FALSE(ReadInto(skipped, refused));
    EXPECT_TRUE(skipped.isEqual(TavLumoCore::PerObjProperties()));
  }
  EXPECT_EQ(messages, "");

  // A payload that does not read is shown.
  QuickArchive garbage(1);
  garbage.writeInt(0x00070000u);
  LumoForRhinoPerObjProperties refused;
  EXPECT_FALSE(ReadInto(refused, HandChunk(0, 1, [&](ON_BinaryArchive& a) { WriteQuickArchiveTo3dm(garbage, a); })));
  EXPECT_NE(messages.find("Failed to deserialize Per Object Properties from QuickArchive"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Through the host program: a document with options, materials, per-object
// properties and an infinite plane survives save, open and save.

// A user-data entry of the document text: the class, its ids and the bytes.
std::string UserDataJson(const char* className, const ON_UserData& data, const Bytes& bytes) {
  return std::string(R"({"class": ")") + className + R"(", "class_id": ")" + uuidToString(data.ClassId()->Uuid()) +
         R"(", "id": ")" + uuidToString(data.m_userdata_uuid) + R"(", "application": ")" +
         uuidToString(data.m_application_uuid) + R"(", "copy_count": 1, "data": ")" + RhinoHost::Base64Encode(bytes) +
         R"("})";
}
std::string UserDataJson(const char* className, const ON_UserData& data) {
  return UserDataJson(className, data, Written(data));
}

// The base64 text of the plug-in data in a saved document.
std::string PlugInDataOf(const std::string& document) {
  const std::string key = "\"data\": \"";
  const size_t plugin = document.find("\"plugin_data\"");
  if (plugin == std::string::npos) return std::string();
  const size_t start = document.find(key, plugin);
  if (start == std::string::npos) return std::string();
  const size_t end = document.find('"', start + key.size());
  return document.substr(start + key.size(), end - start - key.size());
}

TEST_F(DocumentData, DocumentSurvivesTheHostsSaveAndOpen) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("documentdata_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  LumoForRhinoOptions options;
  FillSource(options);
  const Bytes optionsBytes = PayloadBytes(options.GetOptions());
  const Bytes tableBytes = TablePayload();
  LumoForRhinoMaterial brick;
  brick.material = SceneMaterials::instance()->find(L"Brick");
  LumoForRhinoPerObjProperties perObject;
  perObject.number = 7;
  perObject.value1 = 0.5f;
  RhinoInfinitePlaneObject plane;

  std::ofstream(dir / "scene.json")
      << R"({"format": "rhinohost-document", "version": 1,
    "materials": [{"name": "Brick host", "diffuse": [200, 0, 0], "user_data": [)"
      << UserDataJson("LumoForRhinoMaterial", brick) << R"(]}],
    "objects": [
      {"type": "mesh", "name": "Tri", "material_source": "object", "material": 0,
       "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]], "attribute_user_data": [)"
      << UserDataJson("LumoForRhinoPerObjProperties", perObject) << R"(]},
      {"type": "plane_surface", "name": "Floor", "origin": [0,0,-1], "x_axis": [1,0,0], "y_axis": [0,1,0],
       "x_extents": [0,4], "y_extents": [0,4], "attribute_user_data": [)"
      << UserDataJson("RhinoInfinitePlaneObject", plane) << R"(]}],
    "plugin_data": [{"plugin": ")"
      << uuidToString(LumoForRhinoPlugInId()) << R"(", "name": "Lumo for Rhino", "data": ")"
      << RhinoHost::Base64Encode(Written(options)) << R"("}]})";

  const std::string first = (dir / "first.json").string(), second = (dir / "second.json").string();
  hostrun::Outcome r =
      hostrun::Run(RHINOHOST_PROGRAM, {"-p", LUMOFORRHINO_PLUGIN, (dir / "scene.json").string(), "-o", first}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("could not be read"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("failed to read"), std::string::npos) << r.err;
  r = hostrun::Run(RHINOHOST_PROGRAM, {"-p", LUMOFORRHINO_PLUGIN, first, "-o", second}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("could not be read"), std::string::npos) << r.err;
  const std::string saved = hostrun::ReadFile(first);
  EXPECT_EQ(hostrun::ReadFile(second), saved);
  for (const char* name : {"LumoForRhinoMaterial", "LumoForRhinoPerObjProperties", "RhinoInfinitePlaneObject"})
    EXPECT_NE(saved.find(std::string("\"class\": \"") + name + "\""), std::string::npos) << name;

  // The plug-in read its options and materials and wrote them back; an
  // opened document's table also holds the default material.
  auto savedOptions = [&](const std::string& document, const Bytes& options, const Bytes& table) {
    Bytes data;
    ASSERT_TRUE(RhinoHost::Base64Decode(PlugInDataOf(document), data));
    SceneMaterials::instance()->clear();
    LumoForRhinoOptions back;
    ASSERT_TRUE(ReadInto(back, data));
    EXPECT_EQ(PayloadBytes(back.GetOptions()), options);
    EXPECT_TRUE(SceneMaterials::instance()->remove(SceneMaterials::defaultMaterialName));
    EXPECT_EQ(TablePayload(), table);
  };
  savedOptions(saved, optionsBytes, tableBytes);

  // An import brings its materials (a clash of a name keeps the scene's
  // material) but leaves the options alone.
  LumoForRhinoOptions otherOptions;
  otherOptions.GetOptions().outputWidth = 99;
  LumoForRhinoMaterial otherBrick;
  otherBrick.material = Layered(L"Brick", 0.1f);
  std::ofstream(dir / "other.json") << R"({"format": "rhinohost-document", "version": 1,
    "materials": [{"name": "Other brick", "user_data": [)"
                                    << UserDataJson("LumoForRhinoMaterial", otherBrick) << R"(]}],
    "objects": [], "plugin_data": [{"plugin": ")"
                                    << uuidToString(LumoForRhinoPlugInId()) << R"(", "name": "Lumo for Rhino", "data": ")"
                                    << RhinoHost::Base64Encode(Written(otherOptions)) << R"("}]})";
  const std::string third = (dir / "third.json").string();
  r = hostrun::Run(RHINOHOST_PROGRAM,
                   {"-p", LUMOFORRHINO_PLUGIN, first, "-c", "Import " + (dir / "other.json").string(), "-o", third}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("could not be read"), std::string::npos) << r.err;
  const std::string imported = hostrun::ReadFile(third);
  EXPECT_NE(imported.find("\"name\": \"Other brick\""), std::string::npos);
  EXPECT_NE(imported.find(RhinoHost::Base64Encode(Written(otherBrick))), std::string::npos);
  savedOptions(imported, optionsBytes, tableBytes);
  std::filesystem::remove_all(dir);
}

// User data of a newer version than this plug-in knows is refused; the
// host keeps its stored bytes and writes them back unchanged.
TEST_F(DocumentData, NewerUserDataKeepsItsStoredBytes) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("documentdata_newer_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  LumoForRhinoPerObjProperties perObject;
  perObject.number = 7;
  QuickArchive payload(1);
  ASSERT_TRUE(perObject.Serialize(payload));
  const Bytes newerPerObject = HandChunk(0, 2, [&](ON_BinaryArchive& a) {
    WriteQuickArchiveTo3dm(payload, a);
    a.WriteInt(12);
  });
  const Bytes newerPlane = HandChunk(0, 2, [](ON_BinaryArchive& a) {
    a.WriteBool(true);
    a.WriteDouble(2.5);
  }, 0x40008000u);
  RhinoInfinitePlaneObject plane;
  std::ofstream(dir / "newer.json") << R"({"format": "rhinohost-document", "version": 1, "objects": [
      {"type": "mesh", "name": "Tri", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]],
       "attribute_user_data": [)"
                                    << UserDataJson("LumoForRhinoPerObjProperties", perObject, newerPerObject) << R"(]},
      {"type": "plane_surface", "name": "Floor", "origin": [0,0,-1], "x_axis": [1,0,0], "y_axis": [0,1,0],
       "x_extents": [0,4], "y_extents": [0,4], "attribute_user_data": [)"
                                    << UserDataJson("RhinoInfinitePlaneObject", plane, newerPlane) << R"(]}]})";
  const std::string saved = (dir / "saved.json").string();
  const hostrun::Outcome r =
      hostrun::Run(RHINOHOST_PROGRAM, {"-p", LUMOFORRHINO_PLUGIN, (dir / "newer.json").string(), "-o", saved}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string document = hostrun::ReadFile(saved);
  EXPECT_NE(document.find(RhinoHost::Base64Encode(newerPerObject)), std::string::npos) << document;
  EXPECT_NE(document.find(RhinoHost::Base64Encode(newerPlane)), std::string::npos) << document;
  std::filesystem::remove_all(dir);
}

}  // namespace
