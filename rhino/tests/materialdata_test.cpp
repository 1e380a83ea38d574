// Renderer materials on host materials: their chunk (current and older
// form, refusals), their entry into the scene material table, the import
// of a merged document with the answers of a clash resolver, the host
// materials' look and the host's shared-material query.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/brdf.h"
#include "core/material.h"
#include "core/materialcomposite.h"
#include "core/materiallinked.h"
#include "core/scenematerials.h"
#include "core/texture.h"
#include "docdata_support.h"
#include "lumoforrhino/docchunk.h"
#include "lumoforrhino/hostmaterial.h"
#include "lumoforrhino/materialdata.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/textutils.h"
#include "rhino/host.h"

using namespace LumoForRhino;
using namespace docdata;
using TavLumoCore::QuickArchive;
using TavLumoCore::SceneMaterials;
using MaterialPtr = std::shared_ptr<TavLumoCore::BaseMaterial>;

namespace {

// Exercises renderer materials stored as user data on host materials, from their bytes to the
// scene's material table and the host's own look. The chunk tests write a record or build a chunk
// by hand, read it into a fresh record and check what reached the table. The import tests set the
// shared import state in progress and then register materials whose names clash, with a queue
// standing in for the user's answers. Table, import state, clash resolver and refresh callback are
// global to the process, so the fixture resets them around every test.
constexpr unsigned int kMaterialChunk = 0x40008000u;

// The order of the layers counts for the host look: in the look test a Blinn layer under a mirror
// gives shine 255, the same two swapped give 178.5.
std::shared_ptr<TavLumoCore::MaterialLayeredBRDF> Layered(const std::wstring& name,
                                                         std::vector<std::shared_ptr<TavLumoCore::Base_BRDF>> layers) {
  auto material = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
  material->name = name;
  material->layers = std::move(layers);
  return material;
}

// Green stays at 0.5 and blue at 0, so red alone tells two materials apart. Without a bitmap name
// the colour texture stays unset.
std::shared_ptr<TavLumoCore::Diffuse_BRDF> Diffuse(float red, const std::wstring& bitmap = std::wstring()) {
  auto diffuse = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  diffuse->color = LmUtils::Color(red, 0.5f, 0.0f);
  if (!bitmap.empty()) diffuse->colorTex = TavLumoCore::createBitmapTextureFromFile(bitmap);
  return diffuse;
}

// Every call builds a new object. Two bricks share their name but not their pointer, so the tests
// can tell which of them the table holds.
MaterialPtr Brick(float red = 0.8f) { return Layered(L"Brick", {Diffuse(red)}); }

// Answers the clashes from a queue and records the names it was asked about.
class QueuedResolver : public MaterialClashResolver {
 public:
  // The name is recorded before the queue is looked at, so a question beyond the prepared answers
  // still shows up in the list. An empty queue returns result 0, which the import treats as
  // unanswered: the scene's material stays and nothing is remembered for the name.
  MaterialClashAnswer AskMaterialClash(const std::wstring& name) override {
    asked.push_back(name);
    if (answers.empty()) return MaterialClashAnswer{0, 0, std::wstring()};
    MaterialClashAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::deque<MaterialClashAnswer> answers;
  std::vector<std::wstring> asked;
};

// The callbacks set here capture the fixture, and the tests hand the import a pointer to a
// resolver on their own stack, so nothing registered may outlive a test.
class MaterialData : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RhinoHost::NewDocument());
    RhinoHost::SetMessageSink([this](const std::string& line) { messages += line + "\n"; });
    Table().clear();
    // A fresh state has no import in progress, so a test that wants clashes to be asked about must
    // set that flag itself.
    GetMaterialImportState() = MaterialImportState();
    SetMaterialTreeRefresh([this] { ++refreshes; });
  }
  void TearDown() override {
    // The resolver was a local of the test body and is already destroyed here, so its pointer is
    // dropped before anything else runs.
    SetMaterialClashResolver(nullptr);
    SetMaterialTreeRefresh(nullptr);
    GetMaterialImportState() = MaterialImportState();
    Table().clear();
    RhinoHost::SetMessageSink(nullptr);
  }

  static SceneMaterials& Table() { return *SceneMaterials::instance(); }
  CRhinoDoc& Doc() { return *RhinoApp().ActiveDoc(); }

  // A host material in the active document that carries the material.
  int AddHostMaterial(const wchar_t* name, const MaterialPtr& material) {
    ON_Material host;
    host.SetMaterialName(name);
    // The host material owns the record once it is attached, so there is no delete here.
    auto* data = new LumoForRhinoMaterial();
    data->material = material;
    EXPECT_TRUE(host.AttachUserData(data));
    // The table keeps a copy of the local host material, and the record's copy shares the same
    // renderer material. The returned index is how tests find the entry again.
    return Doc().m_material_table.AddMaterial(host);
  }

  // Host messages joined with line ends; an empty string at the end of a test means that nothing
  // was reported.
  std::string messages;
  int refreshes = 0;
};

// ---------------------------------------------------------------------------
// The chunk

TEST_F(MaterialData, ChunkRoundTripsAndRegisters) {
  LumoForRhinoMaterial source;
  source.material = Layered(L"Brick", {Diffuse(0.8f), std::make_shared<TavLumoCore::Mirror_BRDF>()});
  const Bytes bytes = Written(source);
  // Header, length, version 0.2, the kind, then the block chunk.
  ASSERT_GT(bytes.size(), 30u);
  // The typecode 0x40008000 is stored low byte first, which gives 00 80 00 40. Bytes 12 to 19 hold
  // the length, which depends on the payload and is not compared.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12), (Bytes{0x00, 0x80, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(bytes[20], 0);
  EXPECT_EQ(bytes[21], 2);
  // Kind 1 as a four-byte integer, low byte first, directly after the two version bytes.
  EXPECT_EQ(Bytes(bytes.begin() + 22, bytes.begin() + 26), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(Bytes(bytes.begin() + 26, bytes.begin() + 30), (Bytes{0x00, 0x00, 0x00, 0x40}));

  LumoForRhinoMaterial read;
  ASSERT_TRUE(ReadInto(read, bytes));
  ASSERT_TRUE(read.material);
  // Equality is by content, since reading built a new object. The table check further down is by
  // pointer: the record and the table must hold the very same object.
  EXPECT_TRUE(read.material->isEqual(source.material));
  EXPECT_EQ(read.material->name, L"Brick");
  EXPECT_EQ(Table().find(L"Brick"), read.material);
  // Writing the read record again must give identical bytes, so a document that is opened and
  // saved does not drift.
  EXPECT_EQ(Written(read), bytes);

  // Copies share the material.
  std::unique_ptr<ON_Object> copy(read.DuplicateObject());
  EXPECT_EQ(static_cast<LumoForRhinoMaterial*>(copy.get())->material, read.material);
  LumoForRhinoMaterial other;
  ASSERT_TRUE(LumoForRhinoMaterial::m_class_id.Copy(&read, &other));
  EXPECT_EQ(other.material, read.material);
  EXPECT_EQ(messages, "");
}

// Version 0.1 stores the same kind number, but its payload is a plain byte array instead of the
// nested block chunk of version 0.2. Such a record must still read and enter the table.
TEST_F(MaterialData, OlderChunkReads) {
  const MaterialPtr source = Layered(L"Old brick", {Diffuse(0.3f)});
  const Bytes chunk = HandChunk(0, 1, [&](ON_BinaryArchive& a) {
    a.WriteInt(1);
    a.WriteArray(PayloadArray(*source));
  }, kMaterialChunk);
  LumoForRhinoMaterial read;
  ASSERT_TRUE(ReadInto(read, chunk));
  ASSERT_TRUE(read.material);
  EXPECT_TRUE(read.material->isEqual(source));
  EXPECT_TRUE(Table().find(L"Old brick"));
}

TEST_F(MaterialData, RefusedChunksRegisterNothing) {
  const MaterialPtr source = Brick();
  QuickArchive payload(1);
  ASSERT_TRUE(source->Serialize(payload));
  // Builds the body of a 0.2 chunk with a chosen kind. The kind is captured by value because the
  // returned lambda outlives this call's parameter; the payload lives as long as the test and is
  // captured by reference.
  auto current = [&](int kind) {
    return [&payload, kind](ON_BinaryArchive& a) {
      a.WriteInt(kind);
      WriteQuickArchiveTo3dm(payload, a);
    };
  };
  QuickArchive garbage(1);
  // A payload that is a well-formed archive but does not hold a material, so the refusal has to
  // come from reading the material and not from the chunk around it.
  garbage.writeInt(0x00630000u);
  // The rows depart from a readable 0.2 chunk in one respect apiece. The short one has its kind
  // and then ends, with no payload behind it.
  struct Case {
    const char* what;
    Bytes chunk;
  } const cases[] = {
      {"unknown kind", HandChunk(0, 2, current(99), kMaterialChunk)},
      {"kind of another payload", HandChunk(0, 2, current(3), kMaterialChunk)},
      {"major 1", HandChunk(1, 2, current(1), kMaterialChunk)},
      {"minor 3", HandChunk(0, 3, current(1), kMaterialChunk)},
      {"other typecode", HandChunk(0, 2, current(1))},
      {"damaged payload", HandChunk(0, 2, [&](ON_BinaryArchive& a) {
         a.WriteInt(1);
         WriteQuickArchiveTo3dm(garbage, a);
       }, kMaterialChunk)},
      {"short chunk", HandChunk(0, 2, [](ON_BinaryArchive& a) { a.WriteInt(1); }, kMaterialChunk)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LumoForRhinoMaterial read;
    EXPECT_FALSE(ReadInto(read, c.chunk));
    // The table is not cleared between rows, so a material that slipped in from one refused chunk
    // would also fail the rows after it.
    EXPECT_EQ(Table().count(), 0);
  }
}

// A record without a material must fail before its chunk is opened: the archive stays at size 0,
// so no half-written chunk ends up in the document.
TEST_F(MaterialData, WriteFailureIsShown) {
  LumoForRhinoMaterial empty;
  ON_Write3dmBufferArchive a;
  EXPECT_FALSE(empty.Write(a));
  EXPECT_EQ(a.SizeOfArchive(), 0u);
  EXPECT_NE(messages.find("Failed serialization of"), std::string::npos) << messages;
}

// With no import in progress a clash is settled silently. The table keeps its brick of red 0.1,
// while the record keeps the brick of red 0.9 that it read, outside the table, so the host
// material does not change its look.
TEST_F(MaterialData, ATakenNameKeepsItsOwnObject) {
  const MaterialPtr existing = Brick(0.1f);
  ASSERT_TRUE(Table().add(existing));
  LumoForRhinoMaterial source;
  source.material = Brick(0.9f);
  LumoForRhinoMaterial read;
  ASSERT_TRUE(ReadInto(read, Written(source)));
  EXPECT_EQ(Table().find(L"Brick"), existing);
  ASSERT_TRUE(read.material);
  EXPECT_NE(read.material, existing);
  EXPECT_TRUE(read.material->isEqual(source.material));
  EXPECT_EQ(Table().count(), 1);
}

// ---------------------------------------------------------------------------
// Import

TEST_F(MaterialData, ImportSettlesClashesByTheAnswers) {
  using A = MaterialClashAnswer;
  struct Imported {
    std::wstring name;
    std::wstring nameAfter;  // the material's name once settled
  };
  struct Case {
    const char* what;
    // Handed out in order, one per question. A row may list fewer answers than questions; in the
    // rename row Stone is asked with an empty queue and so keeps the scene's own.
    std::vector<A> answers;
    std::vector<Imported> imported;
    // The exact questions in order. A name listed twice means the first answer was not remembered,
    // and a clash missing here was settled without asking.
    std::vector<std::wstring> asked;
    // The scene material of each name afterwards: the index of the imported
    // material that stands there, or -1 for the scene's own.
    std::vector<std::pair<std::wstring, int>> scene;
  } const cases[] = {
      {"use existing",
       {A{A::kOk, A::kUseExisting, L""}},
       {{L"Brick", L"Brick"}, {L"Brick", L"Brick"}},
       {L"Brick"},
       {{L"Brick", -1}, {L"Stone", -1}}},
      {"rename: later clashes of the name follow",
       {A{A::kOk, A::kRename, L"Brick2"}},
       {{L"Brick", L"Brick2"}, {L"Brick", L"Brick2"}, {L"Stone", L"Stone"}},
       {L"Brick", L"Stone"},
       {{L"Brick", -1}, {L"Brick2", 0}, {L"Stone", -1}}},
      {"overwrite",
       {A{A::kOk, A::kOverwrite, L""}, A{A::kOk, A::kUseExisting, L""}},
       {{L"Brick", L"Brick"}, {L"Stone", L"Stone"}, {L"Brick", L"Brick"}},
       {L"Brick", L"Stone"},
       {{L"Brick", 0}, {L"Stone", -1}}},
      {"apply all with overwrite",
       {A{A::kApplyAll, A::kOverwrite, L""}},
       {{L"Brick", L"Brick"}, {L"Stone", L"Stone"}},
       {L"Brick"},
       {{L"Brick", 0}, {L"Stone", 1}}},
      {"apply all with use existing",
       {A{A::kApplyAll, A::kUseExisting, L""}},
       {{L"Brick", L"Brick"}, {L"Stone", L"Stone"}},
       {L"Brick"},
       {{L"Brick", -1}, {L"Stone", -1}}},
      {"no answer asks again",
       {A{0, A::kOverwrite, L""}, A{A::kOk, A::kOverwrite, L""}},
       {{L"Brick", L"Brick"}, {L"Brick", L"Brick"}},
       {L"Brick", L"Brick"},
       {{L"Brick", 1}, {L"Stone", -1}}},
      {"apply all with rename: later clashes take free names of their own",
       {A{A::kApplyAll, A::kRename, L"Brick2"}},
       {{L"Brick", L"Brick2"}, {L"Stone", L"Stone1"}, {L"Brick", L"Brick2"}, {L"Stone", L"Stone1"}},
       {L"Brick"},
       {{L"Brick", -1}, {L"Brick2", 0}, {L"Stone", -1}, {L"Stone1", 1}}},
      {"a second material of a new name is added once",
       {},
       {{L"Clay", L"Clay"}, {L"Clay", L"Clay"}},
       {},
       {{L"Brick", -1}, {L"Stone", -1}, {L"Clay", 0}}},
      {"a name that differs in case is a clash of its own in the map",
       {A{A::kOk, A::kRename, L"Brick2"}, A{A::kOk, A::kUseExisting, L""}},
       {{L"Brick", L"Brick2"}, {L"BRICK", L"BRICK"}, {L"Brick", L"Brick2"}},
       {L"Brick", L"BRICK"},
       {{L"Brick", -1}, {L"Brick2", 0}, {L"Stone", -1}}},
      {"a refused new name keeps the existing material",
       {A{A::kOk, A::kRename, L"Stone"}},
       {{L"Brick", L"Brick"}, {L"Brick", L"Brick"}},
       {L"Brick"},
       {{L"Brick", -1}, {L"Stone", -1}}},
  };
  QueuedResolver resolver;
  SetMaterialClashResolver(&resolver);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RhinoHost::NewDocument());
    Table().clear();
    const MaterialPtr brick = Brick(0.1f), stone = Layered(L"Stone", {Diffuse(0.2f)});
    ASSERT_TRUE(Table().add(brick));
    ASSERT_TRUE(Table().add(stone));
    const int host = AddHostMaterial(L"Host brick", brick);
    // Filled anew for each row, so answers that one row left unused cannot reach the next.
    resolver.answers.assign(c.answers.begin(), c.answers.end());
    resolver.asked.clear();
    GetMaterialImportState() = MaterialImportState();
    // Must follow the reset above, which clears the flag. Without it the clashes would be settled
    // as in a plain open and the resolver never asked.
    GetMaterialImportState().inProgress = true;

    std::vector<MaterialPtr> imported;
    // A single answer is remembered by name. In the overwrite row the first Brick replaces the
    // scene's, and the third material, again Brick, neither asks nor replaces it, so index 0
    // stands. In the row that applies a rename to all, Stone cannot take the answer's Brick2 and
    // gets the free name Stone1, which the later Stone then shares.
    for (const Imported& i : c.imported) {
      imported.push_back(Layered(i.name, {Diffuse(0.9f)}));
      EXPECT_TRUE(RegisterDocumentMaterial(imported.back()));
    }
    for (size_t i = 0; i < c.imported.size(); ++i) EXPECT_EQ(imported[i]->name, c.imported[i].nameAfter) << i;
    EXPECT_EQ(resolver.asked, c.asked);
    // The row lists the whole table, so this count catches an extra entry that the lookups by name
    // below would miss.
    EXPECT_EQ(Table().count(), static_cast<int>(c.scene.size()));
    for (const auto& [name, index] : c.scene) {
      SCOPED_TRACE(TavLumoCore::wideToUtf8(name));
      // Index -1 stands for one of the two materials the scene started with, so a row may use it
      // with Brick or Stone alone.
      const MaterialPtr expected = index < 0 ? (name == L"Brick" ? brick : stone) : imported[size_t(index)];
      EXPECT_EQ(Table().find(name), expected);
    }
    // The host material of the overwritten name follows the new material.
    const LumoForRhinoMaterial* data = LumoForRhinoMaterial::FromHostMaterial(Doc().m_material_table[host]);
    ASSERT_TRUE(data);
    // One check for both outcomes: after an overwrite the host material must point to the imported
    // brick, otherwise still to the original.
    EXPECT_EQ(data->material, Table().find(L"Brick"));

    EndMaterialImport();
    EXPECT_FALSE(GetMaterialImportState().inProgress);
    EXPECT_TRUE(GetMaterialImportState().nameMap.empty());
    EXPECT_TRUE(GetMaterialImportState().addedNames.empty());
  }
}

// Every document read starts the import state afresh: an import only when
// asked, and without the answer an earlier import remembered.
TEST_F(MaterialData, DocumentReadsStartAndEndTheImport) {
  using A = MaterialClashAnswer;
  QueuedResolver resolver;
  SetMaterialClashResolver(&resolver);
  const MaterialPtr brick = Brick(0.1f);
  ASSERT_TRUE(Table().add(brick));
  // A reference to the one global state, so the checks below see what the begin and end calls
  // change in it.
  MaterialImportState& state = GetMaterialImportState();
  // Plays the leftovers of an earlier import. Were they not dropped, the first clash below would
  // be overwritten without a question.
  state.applyToAll = true;
  state.rememberedChoice = A::kOverwrite;

  // An import: the remembered answer of the import before is gone, so the
  // clash is asked; "apply all" settles the rest of this import.
  BeginDocumentRead(true);
  EXPECT_TRUE(state.inProgress);
  EXPECT_FALSE(state.applyToAll);
  EXPECT_EQ(state.rememberedChoice, -1);
  resolver.answers.push_back(A{A::kApplyAll, A::kOverwrite, L""});
  const MaterialPtr first = Brick(0.5f), second = Brick(0.6f);
  EXPECT_TRUE(RegisterDocumentMaterial(first));
  EXPECT_TRUE(RegisterDocumentMaterial(second));
  EXPECT_EQ(resolver.asked.size(), 1u);
  // An answer for all clashes is applied at every clash: the first brick replaces the scene's,
  // then the second replaces the first. This differs from a single overwrite, where the first
  // imported material of a name stays.
  EXPECT_EQ(Table().find(L"Brick"), second);
  EndMaterialImport();
  EXPECT_FALSE(state.inProgress);
  // Ending an import leaves the remembered answer in place; it is the start of the next read that
  // drops it.
  EXPECT_TRUE(state.applyToAll);
  EXPECT_EQ(state.rememberedChoice, A::kOverwrite);

  // A plain open: no import, so a taken name keeps the scene's material
  // and nothing is asked; the remembered answer is dropped.
  BeginDocumentRead(false);
  EXPECT_FALSE(state.inProgress);
  EXPECT_FALSE(state.applyToAll);
  EXPECT_EQ(state.rememberedChoice, -1);
  // Registering succeeds although the material does not enter the table, because a taken name is
  // no error.
  EXPECT_TRUE(RegisterDocumentMaterial(Brick(0.7f)));
  EXPECT_EQ(Table().find(L"Brick"), second);
  EXPECT_EQ(resolver.asked.size(), 1u);
  EndMaterialImport();
}

TEST_F(MaterialData, OverwrittenHostMaterialsTakeTheNewLook) {
  QueuedResolver resolver;
  resolver.answers.push_back(MaterialClashAnswer{MaterialClashAnswer::kOk, MaterialClashAnswer::kOverwrite, L""});
  SetMaterialClashResolver(&resolver);
  ASSERT_TRUE(Table().add(Brick(0.0f)));
  const int host = AddHostMaterial(L"Host brick", Table().find(L"Brick"));
  // This stone is attached to a host material but not added to the table. It serves as the control
  // that must not be touched.
  const int unrelated = AddHostMaterial(L"Host stone", Layered(L"Stone", {Diffuse(0.0f)}));
  GetMaterialImportState().inProgress = true;

  LumoForRhinoMaterial source;
  // Lower case on purpose: the table finds names regardless of case, so this clashes with Brick
  // and replaces it.
  source.material = Layered(L"brick", {Diffuse(1.0f)});
  LumoForRhinoMaterial read;
  ASSERT_TRUE(ReadInto(read, Written(source)));
  EXPECT_EQ(Table().find(L"Brick"), read.material);
  const CRhinoMaterial& updated = Doc().m_material_table[host];
  // Red went from 0.0 to 1.0, so 255 shows that the colour was taken from the new material and not
  // just the pointer swapped.
  EXPECT_EQ(updated.Diffuse().Red(), 255);
  EXPECT_EQ(updated.m_renderer_library, ON_wString(L"brick"));
  EXPECT_TRUE(updated.MaterialPlugInUuid() == LumoForRhinoPlugInId());
  EXPECT_EQ(LumoForRhinoMaterial::FromHostMaterial(updated)->material, read.material);
  // The helper attaches a record without setting the look, so an empty library name proves that
  // the update passed over host materials that did not carry the replaced one.
  EXPECT_TRUE(Doc().m_material_table[unrelated].m_renderer_library.IsEmpty());
  EXPECT_GT(refreshes, 0);
}

// The fixture sets no resolver, so an import has nobody to ask. The read must still succeed and
// leave the scene's brick in place.
TEST_F(MaterialData, ImportWithoutResolverUsesTheExistingMaterial) {
  const MaterialPtr brick = Brick(0.1f);
  ASSERT_TRUE(Table().add(brick));
  GetMaterialImportState().inProgress = true;
  LumoForRhinoMaterial source;
  source.material = Brick(0.9f);
  LumoForRhinoMaterial read;
  EXPECT_TRUE(ReadInto(read, Written(source)));
  EXPECT_EQ(Table().find(L"Brick"), brick);
  EXPECT_FALSE(ResolveImportedMaterial(nullptr));
  EXPECT_FALSE(RegisterDocumentMaterial(nullptr));
}

// ---------------------------------------------------------------------------
// The host materials' look

TEST_F(MaterialData, HostMaterialLook) {
  auto blinn = std::make_shared<TavLumoCore::Blinn_BRDF>();
  // The expected shine is 255 times the mean of the two glossiness values: (0.6 + 0.8) / 2 = 0.7,
  // which gives 178.5.
  blinn->hilightGlossiness = 0.6f;
  blinn->reflectionGlossiness = 0.8f;
  auto light = std::make_shared<TavLumoCore::Light_BRDF>();
  light->color = LmUtils::Color(0.0f, 1.0f, 0.0f);
  auto single = std::make_shared<TavLumoCore::MaterialSingleBRDF>();
  single->name = L"Single";
  single->brdf = light;

  const MaterialPtr layered = Layered(L"Layered", {Diffuse(1.0f, L"C:\\maps\\brick.png"), blinn});
  auto bump = std::make_shared<TavLumoCore::MaterialBump>();
  bump->name = L"Bumpy";
  bump->baseMaterial = layered;
  bump->bumpTex = TavLumoCore::createBitmapTextureFromFile(L"C:\\maps\\bump.png");
  // The layered material has to be in the table before the reference below is made, since its id
  // is looked up there by name.
  ASSERT_TRUE(Table().add(layered));
  auto reference = std::make_shared<TavLumoCore::MaterialReference>();
  reference->name = L"Ref";
  reference->referenceId = Table().getIdByName(L"Layered");
  auto multi = std::make_shared<TavLumoCore::MaterialMulti>();
  multi->name = L"Multi";
  multi->materials.push_back(layered);
  // A reference that refers to itself.
  auto loop = std::make_shared<TavLumoCore::MaterialReference>();
  loop->name = L"Loop";
  loop->id = L"{0F0F0F0F-0000-0000-0000-000000000001}";
  // The id is set by hand so that the material can name itself. It must also be in the table, or
  // the reference would simply find nothing instead of going round in a loop.
  loop->referenceId = loop->id;
  ASSERT_TRUE(Table().add(loop));

  struct Texture {
    ON_Texture::TYPE type;
    const wchar_t* file;
  };
  struct Case {
    const char* what;
    MaterialPtr material;
    bool answer;
    double shine;
    int diffuseRed;
    // Emission follows the material's colour. The diffuse layer's green of 0.5 is 127.5 of 255 and
    // rounds to 128.
    int emissionGreen;
    // The name the host shows. A bump gives its own name although colour and shine come from its
    // base; a reference gives the name of its target, Layered and not Ref.
    const wchar_t* library;
    std::vector<Texture> textures;
  } const cases[] = {
      {"Blinn then mirror", Layered(L"Glossy", {blinn, std::make_shared<TavLumoCore::Mirror_BRDF>()}), true, 255.0, 255,
       255, L"Glossy", {}},
      {"mirror then Blinn", Layered(L"Glossy", {std::make_shared<TavLumoCore::Mirror_BRDF>(), blinn}), true,
       255.0 * 0.7, 255, 255, L"Glossy", {}},
      {"layered with a bitmap", layered, true, 255.0 * 0.7, 255, 128, L"Layered",
       {{ON_Texture::bitmap_texture, L"C:\\maps\\brick.png"}}},
      {"bump over layered", bump, true, 255.0 * 0.7, 255, 128, L"Bumpy",
       {{ON_Texture::bitmap_texture, L"C:\\maps\\brick.png"}, {ON_Texture::bump_texture, L"C:\\maps\\bump.png"}}},
      {"single light layer", single, true, 0.0, 0, 255, L"Single", {}},
      {"reference", reference, true, 255.0 * 0.7, 255, 128, L"Layered",
       {{ON_Texture::bitmap_texture, L"C:\\maps\\brick.png"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ON_Material host;
    // An old texture and an odd shine are planted first, so that the checks prove they were
    // replaced and not added to.
    host.AddTexture(L"old.png", ON_Texture::bitmap_texture);
    host.SetShine(10.0);
    EXPECT_EQ(UpdateHostMaterial(c.material, host), c.answer);
    EXPECT_NEAR(host.Shine(), c.shine, 1e-3);
    EXPECT_EQ(host.Diffuse().Red(), c.diffuseRed);
    EXPECT_EQ(host.Emission().Green(), c.emissionGreen);
    EXPECT_EQ(host.Specular().Red(), 0);
    EXPECT_EQ(host.m_renderer_library, ON_wString(c.library));
    EXPECT_TRUE(host.MaterialPlugInUuid() == LumoForRhinoPlugInId());
    // Stops the test on a wrong count, because the loop below indexes the host's textures by the
    // expected number.
    ASSERT_EQ(host.m_textures.Count(), static_cast<int>(c.textures.size()));
    for (size_t i = 0; i < c.textures.size(); ++i) {
      EXPECT_EQ(host.m_textures[int(i)].m_type, c.textures[i].type);
      EXPECT_EQ(host.m_textures[int(i)].m_filename, ON_wString(c.textures[i].file));
    }
    if (!c.textures.empty() && c.textures[0].type == ON_Texture::bitmap_texture) {
      EXPECT_EQ(host.m_textures[0].m_mode, ON_Texture::decal_texture);
    }
  }

  // Nothing for a multi material, a loop of references or no material.
  for (const MaterialPtr& material : {MaterialPtr(multi), MaterialPtr(loop), MaterialPtr()}) {
    ON_Material host;
    host.SetShine(10.0);
    EXPECT_FALSE(UpdateHostMaterial(material, host));
    // A refused update must leave the host material as it was, here with the shine of 10 set just
    // before.
    EXPECT_EQ(host.Shine(), 10.0);
    EXPECT_TRUE(host.m_renderer_library.IsEmpty());
  }

  // From the user data.
  ON_Material host;
  EXPECT_FALSE(UpdateHostMaterialFromUserData(host));
  auto* data = new LumoForRhinoMaterial();
  ASSERT_TRUE(host.AttachUserData(data));
  // A record without a material is refused in the same way as no record at all.
  EXPECT_FALSE(UpdateHostMaterialFromUserData(host));
  // The host owns the record by now, but the pointer stays valid while the host lives, so the
  // material can be filled in afterwards.
  data->material = layered;
  EXPECT_TRUE(UpdateHostMaterialFromUserData(host));
  EXPECT_EQ(host.m_renderer_library, ON_wString(L"Layered"));
}

TEST_F(MaterialData, SceneMaterialsAndSharedSelection) {
  EXPECT_FALSE(HasSceneMaterials());
  const MaterialPtr brick = Brick();
  ASSERT_TRUE(Table().add(brick));
  EXPECT_TRUE(HasSceneMaterials());

  const int brickHost = AddHostMaterial(L"Brick host", brick);
  // A second brick object with another colour that is not in the table. It counts as the same
  // material in the second row below, so sharing goes by the material's name and not by its
  // pointer or content.
  const int brickAgain = AddHostMaterial(L"Brick again", Brick(0.2f));
  const int stoneHost = AddHostMaterial(L"Stone host", Layered(L"stone", {Diffuse(0.3f)}));
  ON_Layer layer;
  layer.SetLayerName(L"Bricks");
  layer.SetRenderMaterialIndex(brickAgain);
  const int layerIndex = Doc().m_layer_table.AddLayer(layer);

  auto addObject = [&](ON::object_material_source source, int material, int layerOf) {
    ON_Mesh mesh;
    mesh.m_V.Append(ON_3fPoint(0, 0, 0));
    mesh.m_V.Append(ON_3fPoint(1, 0, 0));
    mesh.m_V.Append(ON_3fPoint(0, 1, 0));
    ON_MeshFace face;
    // Repeating the third vertex as the fourth is how a mesh face marks a triangle.
    face.vi[0] = 0, face.vi[1] = 1, face.vi[2] = 2, face.vi[3] = 2;
    mesh.m_F.Append(face);
    ON_3dmObjectAttributes attributes;
    attributes.SetMaterialSource(source);
    attributes.m_material_index = material;
    attributes.m_layer_index = layerOf;
    return Doc().AddMeshObject(mesh, &attributes);
  };
  const CRhinoObject* fromObject = addObject(ON::material_from_object, brickHost, 0);
  // The object has no material index of its own; its material is found through the layer, which
  // uses the second brick.
  const CRhinoObject* fromLayer = addObject(ON::material_from_layer, -1, layerIndex);
  const CRhinoObject* otherMaterial = addObject(ON::material_from_object, stoneHost, 0);
  // Carries the index of the brick host material, yet its source is the parent, so that index must
  // not make it count as sharing.
  const CRhinoObject* fromParent = addObject(ON::material_from_parent, brickHost, 0);

  const ON_Material& reference = Doc().m_material_table[brickHost];
  struct Case {
    const char* what;
    std::vector<const CRhinoObject*> selected;
    bool shared;
  } const cases[] = {
      {"nothing selected", {}, true},
      {"from the object and from the layer", {fromObject, fromLayer}, true},
      {"another renderer material", {fromObject, otherMaterial}, false},
      {"from a parent", {fromObject, fromParent}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Selection lives in the document and would otherwise pile up from row to row.
    Doc().UnselectAll();
    for (const CRhinoObject* o : c.selected) o->Select(true);
    EXPECT_EQ(IsMaterialSharedBySelection(reference), c.shared);
  }
  // A host material without renderer material is shared by nothing.
  Doc().UnselectAll();
  // Even with nothing selected, which gives true for the brick, the answer here is false: the
  // material's own lack of a renderer record decides first.
  EXPECT_FALSE(IsMaterialSharedBySelection(ON_Material()));
}

}  // namespace
