// The material editor's commands over the scene material table: new,
// duplicate, rename, remove and purge; material files out and in (singly,
// into a material, by folder) with the link handling of exports; the preview
// save; and the Pack command's archive, read back with libzip.
#include <guitest.h>
#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/brdf.h"
#include "core/materialcomposite.h"
#include "core/materialfile.h"
#include "core/materiallinked.h"
#include "core/materialtree.h"
#include "core/materialwrappers.h"
#include "core/scenematerials.h"
#include "core/texture.h"
#include "coregui/renderwindow.h"
#include "lumome/editorevents.h"
#include "lumome/materialcommands.h"
#include "lumome/materialeditor.h"
#include "lumome/scenematerialtree.h"

namespace {

namespace fs = std::filesystem;
using LumoME::MaterialEditor;
using TavLumoCore::BaseMaterial;
using TavLumoCore::SceneMaterials;
using MaterialPtr = std::shared_ptr<BaseMaterial>;

// Drives a real material editor window through its commands and checks each result in the scene
// material table, in the editor's tree, on disk and in the message boxes shown. The fixture
// refills the shared table and makes a temporary folder per test; Open() then builds the editor on
// a host with scripted hooks and pages that merely copy materials. Commands run either as direct
// calls or as events sent through the tree, and dialogs are answered by handlers that must be
// queued before the command opens them. The pack tests extend that fixture and read the finished
// archive back entry by entry.
constexpr int kTreeId = 18751;

std::string str(const wxString &s) { return s.utf8_string(); }

// Pages that hold one working copy of the loaded material.
class CopyPages : public LumoME::BaseMaterialPropPage {
 public:
  // Hands out a fresh copy, so the caller never shares `working`. The name comes from the tree's
  // current entry and not from the copy, which keeps a stored material under the name it is listed
  // by. Before the first load it returns false and leaves `out` untouched.
  bool StoreMaterial(MaterialPtr &out, LumoME::SceneMaterialTree *tree) override {
    if (!working || !tree) return false;
    out = working->copy();
    out->name = tree->GetCurrentMaterialName().ToStdWstring();
    return true;
  }
  // Copies what it is given, so later changes to the passed material do not reach `working`. A
  // null material is refused and the previous working copy stays.
  bool LoadMaterial(const MaterialPtr &material, LumoME::SceneMaterialTree *) override {
    if (!material) return false;
    working = material->copy();
    return true;
  }
  bool ShowPages(bool) override { return true; }

  MaterialPtr working;
};

// A host whose object hooks answer from a table (the base answer, -1, for
// names not in it when `objectCounts` is off).
class CommandHost : public MaterialEditor {
 public:
  bool RenderPreview(GenericRenderWindow *) override { return true; }
  // With countsObjects off, the base class answers. With it on, a name missing from `users` counts
  // as 0 objects, while a stored value is returned as it is, negative ones included. `select` has
  // no effect on the table's answer.
  int SelectObjectsByMaterial(const wxString &name, bool select) override {
    if (!countsObjects) return MaterialEditor::SelectObjectsByMaterial(name, select);
    auto found = users.find(str(name));
    return found == users.end() ? 0 : found->second;
  }
  // One magic name, "Vetoed", is refused with 0 and a fixed error text; other names go through the
  // base class rules, so the ordinary checks stay under test.
  int CanRenameMaterial(const wxString &oldName, const wxString &newName, wxString &error) override {
    if (newName != "Vetoed") return MaterialEditor::CanRenameMaterial(oldName, newName, error);
    error = "The host refuses";
    return 0;
  }
  // When tableRefusesRenames is set, the && stops before the base call, so the rename fails
  // without the table being touched. That lets a test see whether the tree is left alone too.
  bool RenameSceneMaterial(const wxString &newName, const wxString &oldName) override {
    return !tableRefusesRenames && MaterialEditor::RenameSceneMaterial(newName, oldName);
  }
  // Overwrites `link` in both cases: with the shared native link and answer 1, or with null and
  // answer -1. The pointer itself is handed out, so tests can compare the editor's result with the
  // same object.
  int GetNativeMaterialLink(MaterialPtr &link) override {
    link = nativeLink;
    return link ? 1 : -1;
  }

  bool countsObjects = false;
  bool tableRefusesRenames = false;
  std::map<std::string, int> users;
  MaterialPtr nativeLink;
};

// A preview that ends at once, after painting the picture one colour.
class InstantPreview : public TavLumoCore::GenericRenderer {
 public:
  explicit InstantPreview(TavLumoCore::AllOptions *options) : GenericRenderer(options) {}
  // Sets the progress to done and returns at once, without drawing. The pixels come from
  // StartPreview, which paints the picture before it installs this renderer.
  bool startRender() override {
    getProgress()->setDone(1);
    return true;
  }
};

TavLumoCore::AllOptions &previewOptions() {
  static TavLumoCore::AllOptions options;  // outlives every preview
  return options;
}

// Builds a material with one layer, named "Diffuse" each time so that name clashes are
// predictable. `traceReflections` is the value that tells materials apart: Alpha is made with 0
// and Beta with the default 1, so an equality check between them means something. An empty
// `bitmap` leaves the layer's colour texture as constructed.
MaterialPtr layered(const std::wstring &name, int traceReflections = 1, const std::wstring &bitmap = L"") {
  auto m = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
  auto diffuse = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  diffuse->name = L"Diffuse";
  if (!bitmap.empty()) diffuse->colorTex = TavLumoCore::createBitmapTextureFromFile(bitmap);
  m->layers.push_back(diffuse);
  m->traceReflections = traceReflections;
  m->name = name;
  return m;
}

// The sides are stored as the given pointers, not copied, and either may be null, as in the
// linking test that passes no back side.
MaterialPtr twoSided(const std::wstring &name, const MaterialPtr &front, const MaterialPtr &back) {
  auto m = std::make_shared<TavLumoCore::Material2Sided>();
  m->name = name;
  m->front = front;
  m->back = back;
  return m;
}

MaterialPtr linked(const std::wstring &name, const MaterialPtr &inner) {
  auto m = std::make_shared<TavLumoCore::MaterialLinked>();
  m->name = name;
  m->innerMaterial = inner;
  return m;
}

MaterialPtr bump(const std::wstring &name, const MaterialPtr &base) {
  auto m = std::make_shared<TavLumoCore::MaterialBump>();
  m->name = name;
  m->baseMaterial = base;
  return m;
}

// Looks the target up in the scene table at once and keeps its id, not its name. The target must
// therefore be in the table before this is called.
MaterialPtr reference(const std::wstring &name, const std::wstring &target) {
  auto m = std::make_shared<TavLumoCore::MaterialReference>();
  m->name = name;
  m->referenceId = SceneMaterials::instance()->getIdByName(target);
  return m;
}

// Reads in binary mode so that bytes come back unchanged. A file that cannot be opened gives an
// empty string.
std::string readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void writeFile(const fs::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Every file under a folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path &folder) {
  // Keys are paths relative to `folder`, so two snapshots of the same folder compare with a plain
  // ==: an added, removed or altered file makes the maps differ.
  std::map<std::string, std::string> files;
  for (const auto &entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
  return files;
}

// The entries of a ZIP archive with their bytes, in archive order.
std::vector<std::pair<std::string, std::string>> readZip(const fs::path &path) {
  std::vector<std::pair<std::string, std::string>> entries;
  int error = 0;
  // ZIP_CHECKCONS makes libzip run extra consistency checks while opening. An archive that is
  // absent or fails them gives an empty list, which then fails the caller's comparison of entry
  // names.
  zip_t *archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    // stat.size is the uncompressed size, and zip_fread delivers uncompressed data, so the buffer
    // fits the whole entry. If the entry cannot be opened, it is still listed, with zero bytes in
    // place of its content.
    std::string bytes(stat.size, '\0');
    zip_file_t *file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (file) {
      zip_fread(file, bytes.data(), stat.size);
      zip_fclose(file);
    }
    // Compression is checked here, for each entry read, so the tests that use this function need
    // no check of their own. The message names the entry concerned.
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE) << stat.name;
    entries.emplace_back(stat.name, bytes);
  }
  zip_close(archive);
  return entries;
}

// Opening the editor is a separate step from SetUp, so a test can add materials to the table first
// and have them listed when the tree is built. Materials added after Open() reach the tree only
// through an editor command or a reload.
class MaterialCommandsTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    MaterialEditor::SetDataFolder(LUMOME_DATA_DIR);
    auto table = SceneMaterials::instance();
    // The table is a single instance shared by the whole process, so leftovers from another test
    // would change the unique names expected here.
    table->clear();
    for (const MaterialPtr &m : {layered(L"Alpha", 0), layered(L"Beta")}) ASSERT_TRUE(table->add(m));
    pages = std::make_shared<CopyPages>();
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/lumome-commands-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    // The pointer is null in a test that never called Open(). wxWidgets puts off deleting a
    // top-level window until idle time, so the Pump below is needed before the table is cleared.
    if (editor) editor->Destroy();
    GuiTest::Pump();
    SceneMaterials::instance()->clear();
    std::error_code ignored;
    // The overload with an error code does not throw on a file system error, so the base class
    // TearDown still runs.
    fs::remove_all(folder, ignored);
    GuiTest::Test::TearDown();
  }
  CommandHost *Open() {
    editor = new CommandHost;
    // The kinds share one CopyPages object, so `working` holds whatever was loaded last, whichever
    // kind it was. In the tests below, 1 appears as layered, 3 as bump, 6 as linked and 14 as the
    // toon material.
    for (int kind : {1, 3, 5, 6, 7, 12, 14}) editor->RegisterPageSet(kind, pages);
    // EXPECT and not ASSERT, because the fatal GoogleTest macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE(editor->Create(nullptr, wxID_ANY, "Material Editor", wxDefaultPosition, wxSize(520, 400)));
    editor->Show();
    GuiTest::Pump();
    return editor;
  }
  // Builds the event as if the tree had sent it, with the tree's id and object, and puts the
  // material name in the string. ProcessEvent runs the handlers before it returns, so the result
  // can be checked on the next line, and any dialog they open must have been expected beforehand.
  wxCommandEvent Send(wxEventType type, const wxString &text = wxString()) {
    wxCommandEvent event(type, kTreeId);
    event.SetString(text);
    event.SetEventObject(editor->GetMaterialTree());
    editor->GetMaterialTree()->GetEventHandler()->ProcessEvent(event);
    return event;
  }
  // The next message box answers `result`; its text and caption are kept.
  void ExpectBox(int result) {
    // The lambda runs when the box appears, so the three fields are filled only after the command
    // has run. A dialog of another type leaves a marker text, which makes the test's text
    // comparison fail with a readable message.
    GuiTest::ExpectDialog(result, [this](wxDialog &dialog) {
      auto *box = dynamic_cast<wxMessageDialogBase *>(&dialog);
      boxText = box ? str(box->GetMessage()) : "(not a message box)";
      boxCaption = str(dialog.GetTitle());
      boxStyle = box ? box->GetMessageDialogStyle() : 0;
    });
  }
  // Needs an open editor. It paints first and installs the renderer second, because the renderer
  // reports completion without drawing. The three channel values differ so that a saved picture
  // can be recognised: the save test looks for red 200 and the pack test for green 120.
  void StartPreview() {
    wxImage &image = editor->GetPreviewWindow()->getPicture()->GetImage();
    image.SetRGB(wxRect(0, 0, image.GetWidth(), image.GetHeight()), 200, 120, 40);
    editor->GetPreviewWindow()->setRenderer(std::make_shared<InstantPreview>(&previewOptions()));
  }
  // Stored() asks the table and Listed() asks the tree. The tests use both because a command has
  // to keep the two in step.
  static MaterialPtr Stored(const std::wstring &name) { return SceneMaterials::instance()->find(name); }
  bool Listed(const wxString &name) const { return editor->GetMaterialTree()->FindMaterialNode(name) != nullptr; }
  std::wstring Path(const std::string &name) const { return (folder / name).wstring(); }

  // A raw pointer, since the window is ended with Destroy() in TearDown and not with delete. It
  // stays null until Open().
  CommandHost *editor = nullptr;
  std::shared_ptr<CopyPages> pages;
  fs::path folder;
  // These keep the last box's values until another box is handled, so a test that expects silence
  // has to clear boxText first.
  std::string boxText, boxCaption;
  long boxStyle = 0;
};

TEST(MaterialNames, UniqueNamesAndFileBases) {
  struct Case {
    const char *name;
    std::vector<wxString> taken;
    const char *unique;
  };
  // The expected names show the rule. A free name is kept; otherwise trailing spaces and then
  // trailing digits go, and the first free number from 1 is added. "Mat 2" against "mat 2" and
  // "MAT 1" becomes "Mat ", finds 1 and 2 taken whatever their letter case, and ends as "Mat 3".
  // "42" loses all its characters and becomes "1".
  const Case kCases[] = {
      {"Mat 2", {}, "Mat 2"},
      {"Mat 2", {"Mat 2"}, "Mat 1"},
      {"Mat 2", {"mat 2", "MAT 1"}, "Mat 3"},
      {"Metal", {"Metal", "Metal1"}, "Metal2"},
      {"Metal", {"Other"}, "Metal"},
      {"Wood  ", {"wood  "}, "Wood1"},
      {"42", {"42"}, "1"},
  };
  for (const Case &c : kCases) EXPECT_EQ(str(LumoME::makeUniqueName(c.name, c.taken)), c.unique) << c.name;
  EXPECT_EQ(str(LumoME::stripTrailingSpaces("a b \t ")), "a b");
  // Only the digits at the very end go; the 1 inside the name stays.
  EXPECT_EQ(str(LumoME::stripTrailingDigits("a1b22")), "a1b");

  // Both kinds of slash end a folder part, only the last extension is dropped, and characters not
  // allowed in file names are left out. The pack test depends on the first row: "Wood.old" is
  // packed as Wood.zip.
  const std::pair<const char *, const char *> kBases[] = {
      {"Wood.old", "Wood"}, {"Lib/Sub\\Oak.v2.mat", "Oak.v2"}, {"Plain", "Plain"}, {"Bad:na*me?", "Badname"}};
  for (const auto &b : kBases) EXPECT_EQ(str(LumoME::materialFileBase(b.first)), b.second) << b.first;
}

TEST(MaterialNames, LayerNamesAndReadOnlyFlags) {
  auto inner = std::static_pointer_cast<TavLumoCore::MaterialLayeredBRDF>(layered(L"Inner"));
  auto extra = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  extra->name = L"Diffuse1";
  extra->markFlag = true;
  inner->layers.push_back(extra);
  inner->layers.front()->markFlag = true;
  auto layer = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  layer->name = L"Diffuse";
  // The names in use are found through the bump's base material. "Diffuse" and "Diffuse1" are both
  // taken there, so the new layer becomes "Diffuse2".
  LumoME::makeLayerNamesUnique(layer, bump(L"B", inner));
  EXPECT_EQ(TavLumoCore::wideToUtf8(layer->name), "Diffuse2");

  // Two layered materials inside: flags stay; one: all cleared.
  const MaterialPtr pair = twoSided(L"T", inner, layered(L"Other"));
  LumoME::clearReadOnlyLayerFlags(pair);
  EXPECT_TRUE(inner->layers[0]->markFlag && inner->layers[1]->markFlag);
  LumoME::clearReadOnlyLayerFlags(bump(L"B", inner));
  EXPECT_FALSE(inner->layers[0]->markFlag || inner->layers[1]->markFlag);
}

TEST_F(MaterialCommandsTest, NewAndDuplicatedMaterials) {
  Open();
  // The three commands draw on one series of names whatever the kind, so the toon material, made
  // third, gets the number 2.
  Send(LumoME::EVT_NEW_LAYERED_MATERIAL);
  Send(LumoME::EVT_NEW_LAYERED_MATERIAL);
  Send(LumoME::EVT_NEW_TOON_MATERIAL);
  for (const auto &[name, kind] : std::vector<std::pair<std::wstring, int>>{
           {L"DefaultMaterial", 1}, {L"DefaultMaterial1", 1}, {L"DefaultMaterial2", 14}}) {
    ASSERT_TRUE(Stored(name)) << TavLumoCore::wideToUtf8(name);
    EXPECT_EQ(Stored(name)->getKind(), kind);
    EXPECT_TRUE(Listed(name));
  }
  EXPECT_EQ(str(editor->GetCurrentMaterialName()), "DefaultMaterial2");
  EXPECT_EQ(editor->GetCurrentKind(), 14);
  // The linked kind needs the host's native link; the base hook has none.
  wxString name;
  EXPECT_FALSE(editor->NewMaterial(name, "Linked", 6));
  EXPECT_FALSE(Stored(L"Linked"));

  // A duplicate carries the original's values, not the new default's.
  wxString copyName;
  // An empty last argument asks for a derived name, so "Alpha" gives "Alpha1". The second call
  // below passes "Copy", which is free and is used unchanged.
  ASSERT_TRUE(editor->DuplicateMaterial("Alpha", copyName, wxString()));
  EXPECT_EQ(str(copyName), "Alpha1");
  ASSERT_TRUE(Stored(L"Alpha1"));
  // The two names differ, so isEqual has to compare content without the name. The import tests
  // lean on the same behaviour.
  EXPECT_TRUE(Stored(L"Alpha1")->isEqual(Stored(L"Alpha")));
  EXPECT_EQ(str(editor->GetCurrentMaterialName()), "Alpha1");
  ASSERT_TRUE(editor->DuplicateMaterial("Beta", copyName, "Copy"));
  EXPECT_EQ(str(copyName), "Copy");
  EXPECT_FALSE(editor->DuplicateMaterial("Missing", copyName, wxString()));
}

TEST_F(MaterialCommandsTest, NewLinkedMaterialWrapsTheNativeLink) {
  Open();
  auto native = std::static_pointer_cast<TavLumoCore::MaterialLinked>(linked(L"Native", layered(L"NativeInner")));
  native->idData.text = L"host-id";
  editor->nativeLink = native;
  wxString name;
  // The requested name has no effect for the linked kind: the new material takes the native link's
  // own name and reports it through `name`.
  ASSERT_TRUE(editor->NewMaterial(name, "ignored", 6));
  EXPECT_EQ(str(name), "Native");
  ASSERT_TRUE(Stored(L"Native"));
  EXPECT_EQ(Stored(L"Native")->getKind(), 6);
  EXPECT_TRUE(Listed("Native"));
}

TEST_F(MaterialCommandsTest, MakeLinkedMaterialTakesTheNativeDiffuseLayer) {
  Open();
  MaterialPtr out;
  editor->MakeLinkedMaterial(out, layered(L"Mat"), false);
  EXPECT_FALSE(out) << "no native link with the base hook";

  auto nativeInner = std::static_pointer_cast<TavLumoCore::MaterialLayeredBRDF>(layered(L"NativeInner"));
  // The flag is set on the native layer so that the check further down can show that it travels
  // with the copied layer.
  nativeInner->layers.front()->markFlag = true;
  auto native = std::static_pointer_cast<TavLumoCore::MaterialLinked>(linked(L"Native", nativeInner));
  native->idData.text = L"host-id";
  editor->nativeLink = native;

  // Mat brings one layer called "Diffuse" and the native layer has the same name, so the result
  // holds two layers and the added one is renamed "Diffuse1". The wrapper keeps the name "Mat",
  // while the layered material inside becomes "Linked_inner_Mat".
  editor->MakeLinkedMaterial(out, layered(L"Mat"), false);
  auto made = std::dynamic_pointer_cast<TavLumoCore::MaterialLinked>(out);
  ASSERT_TRUE(made);
  EXPECT_EQ(TavLumoCore::wideToUtf8(made->name), "Mat");
  EXPECT_TRUE(made->idData == native->idData);
  auto inner = std::dynamic_pointer_cast<TavLumoCore::MaterialLayeredBRDF>(made->innerMaterial);
  ASSERT_TRUE(inner);
  EXPECT_EQ(TavLumoCore::wideToUtf8(inner->name), "Linked_inner_Mat");
  ASSERT_EQ(inner->layers.size(), 2u);
  EXPECT_EQ(TavLumoCore::wideToUtf8(inner->layers[1]->name), "Diffuse1");
  EXPECT_TRUE(inner->layers[1]->markFlag);
  EXPECT_NE(inner->layers[1], nativeInner->layers.front()) << "a copy of the native layer";

  // Relinking dissolves the old link first, and only when allowed.
  MaterialPtr again;
  editor->MakeLinkedMaterial(again, made, false);
  EXPECT_FALSE(again);
  editor->MakeLinkedMaterial(again, made, true);
  ASSERT_TRUE(again);
  // One link and one layered material in the whole tree prove that the old wrapper was taken off
  // and not wrapped a second time.
  EXPECT_EQ(TavLumoCore::collectMaterialsOfKind(again, 6).size(), 1u);
  EXPECT_EQ(TavLumoCore::collectMaterialsOfKind(again, 1).size(), 1u);
  // Two-sided materials and materials without exactly one layered one: none.
  editor->MakeLinkedMaterial(out, twoSided(L"T", layered(L"F"), nullptr), true);
  EXPECT_FALSE(out);
  // An angle blend with nothing put in it has no layered material to link. The two-sided case
  // above does have exactly one, so it is refused for being two-sided.
  editor->MakeLinkedMaterial(out, std::make_shared<TavLumoCore::MaterialAngleBlend>(), true);
  EXPECT_FALSE(out);
}

TEST_F(MaterialCommandsTest, RenameRules) {
  // Added before Open() so that the tree lists it; the rename checks look at the table and the
  // tree both.
  SceneMaterials::instance()->add(layered(L"Gold"));
  Open();
  wxString error;
  // Letter case only: no name check (the table would call "gold" taken).
  EXPECT_TRUE(editor->RenameMaterial("Gold", "gold", true, error));
  // The lookup alone would not prove the change, since the table treats names that differ only in
  // letter case as the same. The stored name itself has to be compared.
  EXPECT_EQ(TavLumoCore::wideToUtf8(Stored(L"gold")->name), "gold");
  EXPECT_EQ(str(editor->GetMaterialTree()->FindMaterialNode("gold")->name), "gold");
  // Renaming to the identical name succeeds without a message; no box has been queued for it.
  EXPECT_TRUE(editor->RenameMaterial("Alpha", "Alpha", true, error));

  // A name in use: the table's message, boxed under "Rename material".
  ExpectBox(wxID_OK);
  EXPECT_FALSE(editor->RenameMaterial("Alpha", "BETA", true, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(boxText, str(error));
  EXPECT_EQ(boxCaption, "Rename material");
  EXPECT_TRUE(boxStyle & wxICON_EXCLAMATION);
  // The host's veto, quietly.
  EXPECT_FALSE(editor->RenameMaterial("Alpha", "Vetoed", false, error));
  EXPECT_EQ(str(error), "The host refuses");
  // A rename the table refuses leaves the list as it was.
  editor->tableRefusesRenames = true;
  EXPECT_FALSE(editor->RenameMaterial("Alpha", "Omega", false, error));
  EXPECT_TRUE(Listed("Alpha"));
  EXPECT_FALSE(Listed("Omega"));
  editor->tableRefusesRenames = false;
  EXPECT_TRUE(editor->RenameMaterial("Alpha", "Omega", false, error));
  EXPECT_TRUE(Listed("Omega") && Stored(L"Omega") && !Stored(L"Alpha"));
}

TEST_F(MaterialCommandsTest, RemovalAsksByTheHooksCount) {
  Open();
  struct Case {
    bool counts;
    int users;
    int answer;  // 0: no question expected
    const char *question;
    bool removed;
  };
  const Case kCases[] = {
      {true, 3, wxID_NO, "This material is applied to objects in the scene - are you sure you wish to remove it?",
       false},
      {true, 3, wxID_YES, "This material is applied", true},
      {false, 0, wxID_YES, "Are you sure you wish to remove this material from the scene?", true},
      {true, 0, 0, "", true},
  };
  for (const Case &c : kCases) {
    SceneMaterials::instance()->add(layered(L"Doomed"));
    // The line above adds to the table directly, behind the editor's back, so the tree has to be
    // rebuilt before the material can be removed through it.
    editor->ReloadMaterials();
    editor->countsObjects = c.counts;
    editor->users = {{"Doomed", c.users}};
    boxText.clear();
    // In the last row the hook reports 0 users, so no box is queued and removal goes ahead
    // unasked. With counting off, the base hook's answer leads to the general question instead.
    if (c.answer) ExpectBox(c.answer);
    EXPECT_EQ(editor->RemoveMaterial("Doomed", true), c.removed) << c.question;
    // rfind with position 0 tests whether the text starts with the question, which lets a row give
    // only its beginning.
    EXPECT_EQ(boxText.rfind(c.question, 0), 0u) << boxText;
    if (c.answer) {
      EXPECT_EQ(boxCaption, "Remove material");
      // wxYES_NO is two bits, so the mask must equal both; a plain bit test would accept either
      // button alone. No has to be the default, so that a hasty Enter does not remove anything.
      EXPECT_TRUE((boxStyle & wxYES_NO) == wxYES_NO && (boxStyle & wxNO_DEFAULT)) << boxStyle;
    }
    EXPECT_EQ(!Stored(L"Doomed"), c.removed);
    EXPECT_EQ(!Listed("Doomed"), c.removed);
    // Clears what a refused removal left in the table, so that the next row can add "Doomed"
    // again.
    SceneMaterials::instance()->remove(L"Doomed");
  }
}

TEST_F(MaterialCommandsTest, PurgeKeepsWhatIsUsedAtAnyDepth) {
  auto table = SceneMaterials::instance();
  table->createDefaultMaterial();
  // These go in first because reference() below needs Deep's id at the moment it is called.
  for (const wchar_t *name : {L"Deep", L"Back", L"Kept", L"Spare"}) table->add(layered(name));
  // Top (used) -> front bump -> base reference -> Deep; back named Kept.
  table->add(twoSided(L"Top", bump(L"Wrapper", reference(L"ToDeep", L"Deep")), layered(L"Kept")));
  // Loose (unused) holds Back: both go.
  table->add(twoSided(L"Loose", layered(L"Front"), layered(L"Back")));
  Open();
  const size_t all = table->getMaterials().size();
  editor->PurgeUnusedMaterials();
  EXPECT_EQ(table->getMaterials().size(), all) << "the base hook knows no unused material";

  editor->countsObjects = true;
  // Top is in use, and Beta's -1 stands for an unknown count, which must not be read as unused.
  // The names missing from the map count as 0 users.
  editor->users = {{"Top", 2}, {"Beta", -1}};
  editor->PurgeUnusedMaterials();
  std::vector<std::wstring> names;
  table->getNames(names);
  std::vector<std::string> left;
  for (const auto &n : names) left.push_back(TavLumoCore::wideToUtf8(n));
  // Deep survives through the reference inside Top, Kept because a material nested in Top has its
  // name, Beta because its count is unknown, and the default material although its count is 0.
  // Alpha and Spare go, as does Back, since its only holder, Loose, is itself unused.
  EXPECT_EQ(left, (std::vector<std::string>{"Beta", "Deep", "Default_Lumo_Material", "Kept", "Top"}));
  EXPECT_FALSE(Listed("Loose") || Listed("Back") || Listed("Alpha"));
  EXPECT_TRUE(Listed("Deep") && Listed("Top"));
}

TEST_F(MaterialCommandsTest, ExportThenImportGivesAnEqualMaterial) {
  Open();
  const std::wstring path = Path("alpha.orvmat");
  ASSERT_TRUE(editor->ExportOrvmat("Alpha", path, true));
  // Alpha is still in the table, so the file's name is taken and the import arrives as "Alpha1".
  ASSERT_TRUE(editor->ImportOrvmatAsNew(path, false));
  ASSERT_TRUE(Stored(L"Alpha1"));
  EXPECT_TRUE(Stored(L"Alpha1")->isEqual(Stored(L"Alpha")));
  EXPECT_TRUE(Listed("Alpha1"));
  EXPECT_EQ(str(editor->GetCurrentMaterialName()), "Alpha1");

  // Into a listed material: the content arrives under the target's name.
  ASSERT_TRUE(editor->ImportOrvmatInto(path, "Beta", false));
  // Alpha was made with traceReflections 0 and Beta with 1, so equality can only come from the
  // imported content.
  EXPECT_TRUE(Stored(L"Beta")->isEqual(Stored(L"Alpha")));
  EXPECT_EQ(TavLumoCore::wideToUtf8(Stored(L"Beta")->name), "Beta");
  // Into a name the tree does not list: added as new under a unique name.
  SceneMaterials::instance()->add(layered(L"Hidden", 1));
  EXPECT_TRUE(editor->ImportOrvmatInto(path, "Hidden", true));
  ASSERT_TRUE(Stored(L"Hidden1"));
  EXPECT_TRUE(Stored(L"Hidden1")->isEqual(Stored(L"Alpha")));
  EXPECT_FALSE(Stored(L"Hidden")->isEqual(Stored(L"Alpha")));
}

TEST_F(MaterialCommandsTest, ExportAndImportErrors) {
  Open();
  struct Case {
    // A closure, so that the command runs inside the loop, after its box has been queued.
    std::function<bool()> run;
    const char *text;
    const char *caption;
  };
  const std::wstring good = Path("good.orvmat");
  ASSERT_TRUE(editor->ExportOrvmat("Alpha", good, false));
  writeFile(folder / "bad.orvmat", "not a material file");
  // Each row fails for its own reason: no path, an unknown material, a folder that does not exist,
  // a missing file, an unlisted target, and content that is not a material file. A null caption
  // means that the caption is not checked.
  const Case kCases[] = {
      {[&] { return editor->ExportOrvmat("Alpha", "", true); }, "Failed acquiring current material", "Message"},
      {[&] { return editor->ExportOrvmat("Nope", good, true); }, "Nope is not a valid scene material!",
       "Export Orvmat Error"},
      {[&] { return editor->ExportOrvmat("Alpha", Path("missing/x.orvmat"), true); },
       "Exporting Alpha to ", "Export Orvmat Error"},
      {[&] { return editor->ImportOrvmatAsNew(Path("none.orvmat"), false); }, "Invalid orvmat file path",
       nullptr},
      {[&] { return editor->ImportOrvmatInto(good, "Nope", false); }, "Cannot overwrite material - it doesn't exist",
       "Nope"},
      {[&] { return editor->ImportOrvmatAsNew(Path("bad.orvmat"), false); }, "Invalid Orvane material file",
       "Message"},
  };
  const size_t before = SceneMaterials::instance()->getMaterials().size();
  for (const Case &c : kCases) {
    ExpectBox(wxID_OK);
    EXPECT_FALSE(c.run()) << c.text;
    EXPECT_EQ(boxText.rfind(c.text, 0), 0u) << boxText;
    if (c.caption) {
      EXPECT_EQ(boxCaption, c.caption) << c.text;
    }
  }
  EXPECT_EQ(boxText.empty(), false);
  // None of the six failures may leave a material behind or take one away.
  EXPECT_EQ(SceneMaterials::instance()->getMaterials().size(), before);
  // Quiet imports fail without a word.
  EXPECT_FALSE(editor->ImportOrvmatAsNew(Path("bad.orvmat"), true));
  EXPECT_EQ(GuiTest::PendingDialogs(), 0);
}

TEST_F(MaterialCommandsTest, ExportDissolvesASingleLink) {
  Open();
  auto table = SceneMaterials::instance();
  struct Case {
    MaterialPtr material;
    int exportedKind;  // -1: refused
    int innerKind;     // kind below the exported material (bump's base), or -1
  };
  // A link at the top or below a bump is replaced by its inner material, so L1 is exported as kind
  // 1 and L2 as a bump over kind 1. The two-sided rows, holding one, two and three links, are
  // refused.
  const Case kCases[] = {
      {linked(L"L1", layered(L"In")), 1, -1},
      {bump(L"L2", linked(L"Link", layered(L"In"))), 3, 1},
      {twoSided(L"L3", linked(L"Link", layered(L"In")), layered(L"Back")), -1, -1},
      {twoSided(L"L4", linked(L"A", layered(L"In")), bump(L"B", linked(L"C", layered(L"In")))), -1, -1},
      {twoSided(L"L5", linked(L"A", layered(L"In")),
                twoSided(L"D", linked(L"B", layered(L"In")), linked(L"C", layered(L"In")))),
       -1, -1},
  };
  for (const Case &c : kCases) {
    const std::string name = TavLumoCore::wideToUtf8(c.material->name);
    ASSERT_TRUE(table->add(c.material));
    const std::wstring path = Path(name + ".orvmat");
    if (c.exportedKind < 0) ExpectBox(wxID_OK);
    EXPECT_EQ(editor->ExportOrvmat(name, path, true), c.exportedKind >= 0) << name;
    if (c.exportedKind < 0) {
      EXPECT_EQ(boxText, "Failed to add " + name + " to a Orvmat file!");
      EXPECT_EQ(boxCaption, "Export Orvmat Error");
      // A refused export must not leave a file on disk, not even an empty one.
      EXPECT_FALSE(fs::exists(path));
      continue;
    }
    TavLumoCore::OrvMatFile file;
    ASSERT_TRUE(file.loadFile(path));
    MaterialPtr read;
    ASSERT_TRUE(file.getMaterial(0, read));
    EXPECT_EQ(read->getKind(), c.exportedKind) << name;
    // For L1 the exported material is the one named "In" inside the link, yet the file has to
    // carry the scene name "L1".
    EXPECT_EQ(TavLumoCore::wideToUtf8(read->name), name);
    EXPECT_TRUE(TavLumoCore::collectMaterialsOfKind(read, 6).empty()) << name;
    if (c.innerKind >= 0) {
      EXPECT_EQ(TavLumoCore::nestedMaterials(*read).front()->getKind(), c.innerKind);
    }
    // The scene keeps its link.
    EXPECT_EQ(TavLumoCore::collectMaterialsOfKind(table->find(c.material->name), 6).size(), 1u) << name;
  }
}

TEST_F(MaterialCommandsTest, ImportedTwoSidedBringsItsReferencedMaterial) {
  auto table = SceneMaterials::instance();
  table->add(layered(L"Wood", 0));
  const MaterialPtr shell = twoSided(L"Shell", reference(L"WoodRef", L"Wood"), layered(L"Rear", 0));
  {
    TavLumoCore::OrvMatFile file;
    file.addMaterial(shell);
    ASSERT_TRUE(file.saveFile(Path("shell.orvmat")));
  }
  // The file was saved while Wood was still in the table. Removing it now means that the Wood
  // found after the import can only have come from the file.
  table->remove(L"Wood");
  Open();
  ASSERT_TRUE(editor->ImportOrvmatAsNew(Path("shell.orvmat"), true));
  ASSERT_TRUE(Stored(L"Wood") && Stored(L"Rear") && Stored(L"Shell"));
  EXPECT_TRUE(Listed("Wood") && Listed("Rear") && Listed("Shell"));
  auto imported = std::dynamic_pointer_cast<TavLumoCore::Material2Sided>(Stored(L"Shell"));
  ASSERT_TRUE(imported);
  auto front = std::dynamic_pointer_cast<TavLumoCore::MaterialReference>(imported->front);
  ASSERT_TRUE(front);
  // Checked before the comparison below, because two empty ids would also be equal.
  EXPECT_FALSE(front->referenceId.empty());
  EXPECT_EQ(front->referenceId, table->getIdByName(L"Wood"));
  EXPECT_EQ(table->findById(front->referenceId), Stored(L"Wood"));
}

TEST_F(MaterialCommandsTest, FolderImportHonoursTheDepthLimit) {
  Open();
  ASSERT_TRUE(editor->ExportOrvmat("Alpha", Path("a.orvmat"), false));
  // The files lie at depths 0, 1 and 2. The deepest one also has an upper-case extension and a
  // folder name starting with a dot, and it still has to be found; notes.txt must never be
  // counted.
  fs::create_directories(folder / "sub" / ".deep");
  fs::copy_file(folder / "a.orvmat", folder / "sub" / "b.orvmat");
  fs::copy_file(folder / "a.orvmat", folder / "sub" / ".deep" / "c.ORVMAT");
  writeFile(folder / "notes.txt", "x");
  struct Case {
    bool recurse;
    int depth;
    int count;
  };
  // Depth 0 finds only a.orvmat, depth 1 adds sub/b.orvmat, and -1 sets no limit and finds all
  // three. With recursion off, the -1 makes no difference and only the top folder is read.
  for (const Case &c : {Case{true, 0, 1}, Case{false, -1, 1}, Case{true, 1, 2}, Case{true, -1, 3}})
    EXPECT_EQ(editor->ImportOrvmatFolder(folder.string(), true, c.recurse, c.depth), c.count)
        << c.recurse << " " << c.depth;
  // The four imports add 1 + 1 + 2 + 3 = 7 materials, each under the next free name, so the last
  // one is "Alpha7".
  EXPECT_TRUE(Stored(L"Alpha7"));
  EXPECT_EQ(editor->ImportOrvmatFolder(Path("absent"), true, true, -1), 0);
}

TEST_F(MaterialCommandsTest, PreviewIsSavedOnlyOnceRendered) {
  Open();
  editor->SelectMaterial("Alpha");
  GuiTest::Pump();
  // Without a finished preview the save fails quietly and writes nothing; only the invalid folder
  // below brings up a box.
  EXPECT_FALSE(editor->SavePreview(folder.string()));
  EXPECT_TRUE(fs::is_empty(folder));
  ExpectBox(wxID_OK);
  EXPECT_FALSE(editor->SavePreview(Path("absent")));
  EXPECT_EQ(boxText, "Invalid directory provided to MaterialEditor::SavePreview");
  EXPECT_EQ(boxCaption, str(wxString(Path("absent"))));

  StartPreview();
  ASSERT_TRUE(editor->SavePreview(folder.string()));
  wxImage saved;
  ASSERT_TRUE(saved.LoadFile(Path("Alpha.png"), wxBITMAP_TYPE_PNG));
  EXPECT_EQ(saved.GetSize(), editor->GetPreviewWindow()->getPicture()->GetImage().GetSize());
  // PNG is lossless, so the painted red value comes back exactly.
  EXPECT_EQ(saved.GetRed(3, 3), 200);
}

class PackTest : public MaterialCommandsTest {
 protected:
  // Answers the folder dialog with `chosen`; `startedAt` gets its folder.
  void ExpectFolder(const fs::path &chosen, std::string *startedAt = nullptr) {
    // `chosen` is captured by value because the lambda runs later, when the dialog opens.
    // `startedAt` is a plain pointer, so its string must still exist then. The path is read before
    // it is replaced, which gives the folder the dialog started in.
    GuiTest::ExpectDialog(wxID_OK, [chosen, startedAt](wxDialog &dialog) {
      auto &dir = dynamic_cast<wxDirDialog &>(dialog);
      EXPECT_EQ(str(dir.GetMessage()), "Choose a folder...");
      if (startedAt) *startedAt = str(dir.GetPath());
      dir.SetPath(chosen.string());
    });
  }
  // Pack of the current material, as the tree sends it.
  void Pack() { Send(LumoME::EVT_PACK_MATERIAL, editor->GetCurrentMaterialName()); }
  // Lists the work folders now in the system's temporary folder. Tests compare the set before and
  // after a pack instead of expecting it to be empty, since other runs may have folders there.
  static std::set<std::string> PackFolders() {
    std::set<std::string> found;
    for (const auto &entry : fs::directory_iterator(fs::path(str(wxFileName::GetTempDir()))))
      if (entry.path().filename().string().rfind("lumo-pack-", 0) == 0) found.insert(entry.path().string());
    return found;
  }
};

TEST_F(PackTest, ArchiveHoldsPreviewMaterialAndBitmapsOnly) {
  const fs::path out = folder / "out";
  const fs::path maps = folder / "maps";
  fs::create_directories(out);
  fs::create_directories(maps);
  // The length 14 is given explicitly, 11 letters and a space's worth of text plus three control
  // bytes, because a plain literal would end at the zero byte. It shows that bitmaps are packed
  // byte for byte.
  writeFile(out / "grain.jpg", std::string("grain bytes\0\x01\x02", 14));
  writeFile(maps / "knots.png", "knot bytes");
  // This file and Wood.png carry names close to what the pack produces. They must neither be
  // overwritten in the chosen folder nor end up in the archive.
  writeFile(out / "Wood.orvmat", "older material file");
  writeFile(out / "Wood.png", "older preview");
  auto wood = std::static_pointer_cast<TavLumoCore::MaterialLayeredBRDF>(layered(L"Wood.old", 0, (out / "grain.jpg").wstring()));
  auto second = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  second->name = L"Knots";
  second->colorTex = TavLumoCore::createBitmapTextureFromFile((maps / "knots.png").wstring());
  wood->layers.push_back(second);
  SceneMaterials::instance()->add(wood);
  Open();
  editor->SelectMaterial("Wood.old");
  GuiTest::Pump();
  StartPreview();
  const auto before = snapshot(out);
  const auto tempBefore = PackFolders();
  // The remembered folder outlives a single editor, so it is emptied here to make the dialog start
  // at the default location.
  LumoME::SetPackFolder("");

  std::string startedAt;
  ExpectFolder(out, &startedAt);
  Pack();
  EXPECT_EQ(GuiTest::PendingDialogs(), 0);
  EXPECT_TRUE(wxString(startedAt).EndsWith("/Materials/Exported")) << startedAt;

  auto after = snapshot(out);
  ASSERT_EQ(after.count("Wood.zip"), 1u);
  const auto entries = readZip(out / "Wood.zip");
  // The archive is the one expected addition; once it is taken out, the rest must match the
  // earlier snapshot exactly.
  after.erase("Wood.zip");
  EXPECT_EQ(after, before) << "the chosen folder gains the archive only";
  EXPECT_EQ(PackFolders(), tempBefore) << "the work folder goes";

  std::vector<std::string> names;
  for (const auto &e : entries) names.push_back(e.first);
  // The order matters because the checks below use entry positions: preview, material file, then
  // the bitmaps in layer order. The bitmaps come from two different folders and are stored by bare
  // file name.
  EXPECT_EQ(names, (std::vector<std::string>{"Preview.png", "Wood.orvmat", "grain.jpg", "knots.png"}));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2].second, readFile(out / "grain.jpg"));
  EXPECT_EQ(entries[3].second, "knot bytes");
  // The preview and the material file are what the editor shows.
  writeFile(folder / "p.png", entries[0].second);
  wxImage preview;
  ASSERT_TRUE(preview.LoadFile(wxString(Path("p.png")), wxBITMAP_TYPE_PNG));
  EXPECT_EQ(preview.GetGreen(1, 1), 120);
  writeFile(folder / "m.orvmat", entries[1].second);
  TavLumoCore::OrvMatFile file;
  ASSERT_TRUE(file.loadFile(Path("m.orvmat")));
  MaterialPtr packed;
  ASSERT_TRUE(file.getMaterial(0, packed));
  EXPECT_TRUE(packed->isEqual(Stored(L"Wood.old")));

  // The second Pack starts where the first was sent; a cancel writes nothing.
  GuiTest::ExpectDialog(wxID_CANCEL, [&startedAt](wxDialog &dialog) {
    startedAt = str(dynamic_cast<wxDirDialog &>(dialog).GetPath());
  });
  Pack();
  EXPECT_EQ(startedAt, out.string());
  // Cancelling must not clear or change the remembered folder.
  EXPECT_EQ(str(LumoME::GetPackFolder()), out.string());
}

TEST_F(PackTest, FailuresLeaveNoArchive) {
  const fs::path maps = folder / "maps";
  fs::create_directories(maps / "a");
  fs::create_directories(maps / "b");
  // Two bitmaps share a file name but differ in content, so the archive check can tell which one
  // was kept. gone.png, used by the third layer, is never created.
  writeFile(maps / "a" / "tex.png", "first");
  writeFile(maps / "b" / "tex.png", "second");
  auto twin = std::static_pointer_cast<TavLumoCore::MaterialLayeredBRDF>(layered(L"Twin", 1, (maps / "a" / "tex.png").wstring()));
  auto other = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  other->colorTex = TavLumoCore::createBitmapTextureFromFile((maps / "b" / "tex.png").wstring());
  auto gone = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  gone->colorTex = TavLumoCore::createBitmapTextureFromFile((maps / "gone.png").wstring());
  twin->layers.push_back(other);
  twin->layers.push_back(gone);
  SceneMaterials::instance()->add(twin);
  Open();
  editor->SelectMaterial("Twin");
  GuiTest::Pump();

  // No preview yet: the warning, and nothing in the folder.
  ExpectFolder(folder / "maps");
  // The folder is asked for before the preview is checked, so the two handlers are queued in that
  // order.
  ExpectBox(wxID_OK);
  Pack();
  EXPECT_EQ(boxText, "Failed to save current preview");
  EXPECT_EQ(boxCaption, "OnFilePack");
  EXPECT_FALSE(fs::exists(maps / "Twin.zip"));

  // A second file of a name already packed is reported and left out; a file
  // that cannot be copied is reported with the system's reason.
  StartPreview();
  std::vector<std::string> texts;
  ExpectFolder(maps);
  // Both boxes appear during the Pack() call below, so capturing `texts` by reference is fine.
  // They arrive in layer order: the name clash first, the missing file second.
  for (int i = 0; i < 2; ++i)
    GuiTest::ExpectDialog(wxID_OK, [&texts](wxDialog &dialog) {
      texts.push_back(str(dynamic_cast<wxMessageDialogBase &>(dialog).GetMessage()) + " | " + str(dialog.GetTitle()));
    });
  Pack();
  EXPECT_EQ(GuiTest::PendingDialogs(), 0);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("tex.png"), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find("Failed to copy file \"" + (maps / "gone.png").string() + "\""), std::string::npos)
      << texts[1];
  const auto entries = readZip(maps / "Twin.zip");
  std::vector<std::string> names;
  for (const auto &e : entries) names.push_back(e.first);
  // The two reported bitmaps do not stop the pack. The archive is still written, with tex.png
  // once, and the content check below shows that the first layer's file won.
  EXPECT_EQ(names, (std::vector<std::string>{"Preview.png", "Twin.orvmat", "tex.png"}));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].second, "first");
}

}  // namespace
