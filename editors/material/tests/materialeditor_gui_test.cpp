// The material editor frame over the scene material table: its layout, the
// page sets it shows and commits through, the update bracket, the capability
// mask, closing during a preview, the data images and the wiring of the
// tree's command events, with a host subclass and recording page sets.
#include <guitest.h>
#include <unistd.h>
#include <wx/filename.h>
#include <wx/splitter.h>
#include <wx/stattext.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/alloptions.h"
#include "core/brdf.h"
#include "core/materialcomposite.h"
#include "core/scenematerials.h"
#include "coregui/foldpanel.h"
#include "coregui/renderwindow.h"
#include "lumome/editorevents.h"
#include "lumome/materialeditor.h"
#include "lumome/scenematerialtree.h"

namespace {

using LumoME::MaterialEditor;
using TavLumoCore::BaseMaterial;
using TavLumoCore::MaterialLayeredBRDF;
using TavLumoCore::SceneMaterials;
using MaterialPtr = std::shared_ptr<BaseMaterial>;

// Id of the material tree inside the frame. Send puts it on its events, and the frame names the
// same id when it connects a page set ("Connect 18751" in the logs). Handlers are registered per
// id, so a different number here would let events pass the page sets by.
constexpr int kTreeId = 18751;

std::string str(const wxString &s) { return s.utf8_string(); }

// A page set that records what the frame asks of it. Its "pages" are one
// working copy of the loaded material, which a test may change.
class RecordingPages : public LumoME::BaseMaterialPropPage {
 public:
  explicit RecordingPages(const std::string &caption) : caption(caption) {}

  // The panel starts with its caption hidden; ShowPages reveals it later. The call is logged
  // before the base class is asked, so a refused Create shows in the log too.
  bool Create(wxSizedFoldPanelBar *bar) override {
    log.push_back("Create");
    if (!BaseMaterialPropPage::Create(bar)) return false;
    // One set may be registered under several kinds and is then asked to build more than once. The
    // guard keeps a single panel: with the layered set under kinds 1 and 3 and the two-sided set
    // under 5, the fold bar holds 2 panels, not 3.
    if (!panel) {
      panel = bar->AddFoldPanel(caption);
      panel->SetContent(new wxStaticText(panel, wxID_ANY, caption + " pages"));
      panel->ShowCaption(false);
    }
    return true;
  }
  // Fails when failStore is set, before the first successful load (working is still null) or
  // without a tree. In these cases out keeps its value, and the attempt is logged all the same.
  bool StoreMaterial(MaterialPtr &out, LumoME::SceneMaterialTree *tree) override {
    log.push_back("Store");
    if (failStore || !working || !tree) return false;
    // The caller gets a copy, so a test that changes working afterwards does not change the stored
    // material behind the table's back. The name comes from the tree, whatever name the working
    // copy carries.
    out = working->copy();
    out->name = tree->GetCurrentMaterialName().ToStdWstring();
    return true;
  }
  // Logs the name asked for, "-" for null, before it can fail. A failed load leaves working at the
  // previously loaded material.
  bool LoadMaterial(const MaterialPtr &material, LumoME::SceneMaterialTree *) override {
    log.push_back("Load " + (material ? TavLumoCore::wideToUtf8(material->name) : std::string("-")));
    if (failLoad || !material) return false;
    // A copy again: edits in working stay apart from the table until the frame commits them, which
    // is what lets a test make the pages differ from the stored material.
    working = material->copy();
    return true;
  }
  // Returns false until Create has made the panel. Caption, expansion and content are switched
  // together, so a hidden set leaves no empty caption in the bar.
  bool ShowPages(bool show) override {
    log.push_back(show ? "Show" : "Hide");
    if (!panel) return false;
    panel->ShowCaption(show);
    panel->Expand(show);
    panel->ShowContent(show);
    return true;
  }
  // Registers the whole handlers() list for events of this id on the host. DisconnectEvents walks
  // the same list, so a pair added there is also removed again when the frame changes sets.
  void ConnectEvents(wxEventHost *host, int id) override {
    log.push_back("Connect " + std::to_string(id));
    for (auto &h : handlers()) ConnectEvent(host, id, h.first, h.second);
  }
  void DisconnectEvents(wxEventHost *host, int id) override {
    log.push_back("Disconnect " + std::to_string(id));
    for (auto &h : handlers()) DisconnectEvent(host, id, h.first, h.second);
  }

  // Takes layer additions and removals, passes selections on, refuses
  // layer renames.
  void OnTaken(wxCommandEvent &event) { seen.push_back("taken " + str(event.GetString())); }
  // Skip marks the event as unhandled, so it goes on to the frame after this set has seen it.
  // OnTaken leaves Skip out, and the event ends there.
  void OnPassed(wxCommandEvent &event) {
    seen.push_back("passed " + str(event.GetString()));
    event.Skip();
  }
  // The answer travels in the event's int: 0 refuses the rename. As Skip is not called, the frame
  // does not get to overwrite it with its own answer.
  void OnRefuseRename(wxCommandEvent &event) {
    seen.push_back("refused " + str(event.GetString()));
    event.SetInt(0);
  }

  // The one list of event types and handlers used for both connecting and disconnecting. A type
  // that is missing here, such as EVT_LAYER_REMOVED, goes to the frame without being recorded in
  // seen.
  std::vector<std::pair<int, wxObjectEventFunction>> handlers() {
    return {{LumoME::EVT_LAYER_ADDED, wxCommandEventHandler(RecordingPages::OnTaken)},
            {LumoME::EVT_REMOVE_MATERIAL, wxCommandEventHandler(RecordingPages::OnTaken)},
            {LumoME::EVT_MATERIAL_SELECTED, wxCommandEventHandler(RecordingPages::OnPassed)},
            {LumoME::EVT_RENAME_LAYER, wxCommandEventHandler(RecordingPages::OnRefuseRename)}};
  }
  // Joins the entries with ", " and empties the log, so a check sees just the calls since the
  // previous take. After "Hide" and "Show" it answers "Hide, Show"; with nothing logged it answers
  // an empty text.
  std::string takeLog() {
    std::string out;
    for (const std::string &s : log) out += (out.empty() ? "" : ", ") + s;
    log.clear();
    return out;
  }

  std::string caption;
  wxSizedFoldPanel *panel = nullptr;
  MaterialPtr working;
  bool failStore = false;
  bool failLoad = false;
  std::vector<std::string> log;
  // Events that reached a handler of this set, apart from log, which holds the calls the frame
  // made on it.
  std::vector<std::string> seen;
};

// The host: records the commands and the hooks; `countsObjects` makes the
// three object hooks answer like a host that has a document.
class TestEditor : public MaterialEditor {
 public:
  // The comma expression records the call first and then yields the value after the comma. The
  // other one-line overrides below work alike; most answer false, as a host that carried nothing
  // out.
  bool RenderPreview(GenericRenderWindow *) override { return record("RenderPreview"), true; }
  bool NewMaterial(wxString &, const wxString &base, int kind) override {
    return record("NewMaterial " + str(base) + " " + std::to_string(kind)), false;
  }
  bool NewLinkedMaterial(wxString &) override { return record("NewLinkedMaterial"), false; }
  bool ImportOrvmatAsNew(const wxString &path, bool quiet) override {
    return record("ImportOrvmatAsNew " + str(path) + " " + std::to_string(quiet)), false;
  }
  bool ImportOrvmatInto(const wxString &path, const wxString &target, bool quiet) override {
    return record("ImportOrvmatInto " + str(path) + " " + str(target) + " " + std::to_string(quiet)), false;
  }
  bool ExportOrvmat(const wxString &name, const wxString &path, bool showErrors) override {
    return record("ExportOrvmat " + str(name) + " " + str(path) + " " + std::to_string(showErrors)), false;
  }
  void PurgeUnusedMaterials() override { record("PurgeUnusedMaterials"); }
  // Unlike the purely recording commands this one really takes the material out of the table, so a
  // test can check the table after RemoveAllMaterials.
  bool RemoveMaterial(const wxString &name, bool ask) override {
    record("RemoveMaterial " + str(name) + " " + std::to_string(ask));
    return RemoveSceneMaterial(name);
  }
  bool DuplicateMaterial(const wxString &name, wxString &, const wxString &base) override {
    return record("DuplicateMaterial " + str(name) + " [" + str(base) + "]"), false;
  }
  // Accepts any new name except "Taken", for which it also fills in the reason. The table is not
  // renamed, so "Alpha" remains usable in a test after an accepted rename.
  bool RenameMaterial(const wxString &oldName, const wxString &newName, bool show, wxString &error) override {
    record("RenameMaterial " + str(oldName) + " " + str(newName) + " " + std::to_string(show));
    if (newName == "Taken") error = "Taken is in use";
    return newName != "Taken";
  }
  int SelectObjectsByMaterial(const wxString &name, bool select) override {
    return hook(name, "SelectObjectsByMaterial " + str(name) + " " + std::to_string(select));
  }
  int SelectObjectsByFrontMaterial(const wxString &name, bool select) override {
    return hook(name, "SelectObjectsByFrontMaterial " + str(name) + " " + std::to_string(select));
  }
  int SelectObjectsByBackMaterial(const wxString &name, bool select) override {
    return hook(name, "SelectObjectsByBackMaterial " + str(name) + " " + std::to_string(select));
  }
  int ApplyMaterialToObjects(const wxString &name) override { return hook(name, "ApplyMaterialToObjects " + str(name)); }
  int ApplyMaterialToLayers(const wxString &name) override { return hook(name, "ApplyMaterialToLayers " + str(name)); }
  int ApplyFrontMaterialToObjects(const wxString &name) override {
    return hook(name, "ApplyFrontMaterialToObjects " + str(name));
  }
  int ApplyBackMaterialToObjects(const wxString &name) override {
    return hook(name, "ApplyBackMaterialToObjects " + str(name));
  }
  void OnMaterialSelected(const wxString &oldName, const wxString &newName) override {
    record("OnMaterialSelected " + str(oldName) + " " + str(newName));
  }
  // Logs the name of the material being replaced, "-" if there is none, and then lets the base
  // class do the real store. Tests can thus check both that a commit was asked for and what the
  // table holds afterwards.
  bool SetSceneMaterial(const MaterialPtr &material, const MaterialPtr &replaced) override {
    record("SetSceneMaterial " + (replaced ? TavLumoCore::wideToUtf8(replaced->name) : std::string("-")));
    return MaterialEditor::SetSceneMaterial(material, replaced);
  }

  // Answers for the object hooks. Zero is a valid count from a host with a document, while -1 says
  // the hook is not supported; the capability mask is built from that difference. A call with an
  // empty name gets the same answer but leaves no record.
  int hook(const wxString &name, const std::string &call) {
    if (!name.empty()) record(call);  // not the capability probe
    return countsObjects ? 0 : -1;
  }
  void record(const std::string &call) { calls.push_back(call); }
  // Joins with "; " rather than ", " and clears the list, so an expected text such as
  // "SetSceneMaterial Alpha; ApplyMaterialToObjects Alpha" also fixes the order of the calls.
  std::string takeCalls() {
    std::string out;
    for (const std::string &s : calls) out += (out.empty() ? "" : "; ") + s;
    calls.clear();
    return out;
  }

  // Set by Open before Create, so that the mask the tree shows once the frame is open already
  // reflects it.
  bool countsObjects = false;
  std::vector<std::string> calls;
};

// A preview without the core: its thread runs until it is aborted.
class RunningPreview : public TavLumoCore::GenericRenderer {
 public:
  explicit RunningPreview(TavLumoCore::AllOptions *options) : GenericRenderer(options) {}
  // Destroying a std::thread that is still joinable ends the program, hence the join. It returns
  // only after the progress was aborted, so a preview that is started must be aborted before it is
  // released.
  ~RunningPreview() override {
    if (worker.joinable()) worker.join();
  }
  bool startRender() override {
    // The thread captures the progress handle and not the renderer itself. It checks for an abort
    // every 2 ms and has no other way to end.
    worker = std::thread([p = getProgress()] {
      while (!p->isAborted()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // The delay between noticing the abort and reporting done makes waiting visible: code that
      // merely signals the abort and goes on would still read isDone() as 0.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      p->setDone(1);
    });
    return true;
  }

 private:
  std::thread worker;
};

// A material of kind 1 with a single diffuse layer. traceReflections is the one field the commit
// tests flip to make the pages differ from the table.
MaterialPtr layered(const std::wstring &name, int traceReflections = 1) {
  auto m = std::make_shared<MaterialLayeredBRDF>();
  auto diffuse = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  diffuse->name = L"Diffuse";
  m->layers.push_back(diffuse);
  m->traceReflections = traceReflections;
  m->name = name;
  return m;
}

// A material of kind 3 in these tests. Its base gets a name of its own, for example "Gamma_base"
// inside "Gamma", and is not added to the table.
MaterialPtr bump(const std::wstring &name) {
  auto m = std::make_shared<TavLumoCore::MaterialBump>();
  m->baseMaterial = layered(name + L"_base");
  m->name = name;
  return m;
}

MaterialPtr twoSided(const std::wstring &name) {
  auto m = std::make_shared<TavLumoCore::Material2Sided>();
  m->name = name;
  return m;
}

class MaterialEditorTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    // Set again for each test because the folder is static state and the data image test changes
    // it.
    MaterialEditor::SetDataFolder(LUMOME_DATA_DIR);
    auto table = SceneMaterials::instance();
    // The table is one instance shared by the whole process, so what an earlier test left would
    // otherwise change the counts and the add results.
    table->clear();
    for (const MaterialPtr &m : {layered(L"Alpha"), layered(L"Beta"), bump(L"Gamma"), twoSided(L"Delta")})
      ASSERT_TRUE(table->add(m));
    layeredPages = std::make_shared<RecordingPages>("Layered");
    twoSidedPages = std::make_shared<RecordingPages>("Two-sided");
  }
  // Destroy on a top-level window defers the deletion, so the events are pumped to let the frame
  // go before the table it shows is emptied. Tests that dispose of the frame themselves set editor
  // to null to skip this.
  void TearDown() override {
    if (editor) editor->Destroy();
    GuiTest::Pump();
    SceneMaterials::instance()->clear();
    GuiTest::Test::TearDown();
  }
  // Registers the layered set under kinds 1 and 3 (and the two-sided set
  // under 5 when asked), then creates and shows the frame.
  TestEditor *Open(bool withTwoSided = false, bool countsObjects = false) {
    // The order matters: the hook answers and page sets are in place before Create, which builds
    // the pages of the registered sets and gives the tree its mask.
    editor = new TestEditor;
    editor->countsObjects = countsObjects;
    editor->RegisterPageSet(1, layeredPages);
    editor->RegisterPageSet(3, layeredPages);
    if (withTwoSided) editor->RegisterPageSet(5, twoSidedPages);
    EXPECT_TRUE(editor->Create(nullptr, wxID_ANY, "Lumo for Rhino -- Material Editor", wxDefaultPosition,
                               wxSize(640, 420)));
    editor->Show();
    GuiTest::Pump();
    // Drops what creating and showing the frame recorded, so a test's first check starts from
    // empty logs.
    layeredPages->takeLog();
    twoSidedPages->takeLog();
    editor->takeCalls();
    return editor;
  }
  // Selects the material in the tree as a click does: both selection
  // events reach the frame. Answers what the frame and the layered set
  // were asked meanwhile, and forgets it.
  std::string Select(const wxString &name) {
    // Selection goes through the tree, not through ShowMaterial, so the frame's own event handling
    // is part of what is tested. The name check below holds even while the frame ignores selection
    // events, since the tree still moves.
    EXPECT_TRUE(editor->GetMaterialTree()->SelectMaterial(name));
    GuiTest::Pump();
    EXPECT_EQ(str(editor->GetCurrentMaterialName()), str(name));
    const std::string calls = editor->takeCalls();
    // Host calls stand before the bar and the layered set's log after it. Searching for "| Store,
    // Load Beta" therefore also proves that Store was the first thing asked of the set.
    return calls + " | " + layeredPages->takeLog();
  }
  // Sends one of the tree's command events to the frame as the tree does.
  wxCommandEvent Send(wxEventType type, const wxString &text = wxString(), int intValue = 0) {
    // The event starts at the tree and, being a command event, travels up to the frame when nobody
    // takes it on the way.
    wxCommandEvent event(type, kTreeId);
    event.SetString(text);
    event.SetInt(intValue);
    event.SetEventObject(editor->GetMaterialTree());
    editor->GetMaterialTree()->GetEventHandler()->ProcessEvent(event);
    // ProcessEvent runs the handlers before it returns, so the copy handed back already carries
    // their answer in its int and string.
    return event;
  }
  static MaterialPtr Stored(const std::wstring &name) { return SceneMaterials::instance()->find(name); }

  TestEditor *editor = nullptr;
  std::shared_ptr<RecordingPages> layeredPages;
  std::shared_ptr<RecordingPages> twoSidedPages;
};

TEST_F(MaterialEditorTest, LayoutIdsAndScreenshot) {
  SceneMaterials::instance()->add(layered(L"Epsilon"));
  Open(true);
  struct Child {
    int id;
    const char *name;
  };
  // Ids and window names are checked together, so a control that keeps its id but changes its
  // class or place in the numbering is noticed.
  const Child kChildren[] = {{18745, "splitter"},      {18746, "splitter"},
                             {18747, "panel"},         {18748, "MaterialRenderPreviewWindow"},
                             {18749, "button"},        {18750, "groupBox"},
                             {18751, "SceneMaterialTree"}, {18752, "wxSizedFoldPanelBar"}};
  for (const Child &c : kChildren) {
    wxWindow *w = editor->FindWindow(c.id);
    ASSERT_NE(w, nullptr) << c.id;
    EXPECT_EQ(str(w->GetName()), c.name) << c.id;
  }
  EXPECT_EQ(editor->FindWindow(18748), editor->GetPreviewWindow());
  EXPECT_EQ(editor->FindWindow(18751), editor->GetMaterialTree());
  EXPECT_EQ(editor->FindWindow(18752), editor->GetFoldBar());
  auto *outer = dynamic_cast<wxSplitterWindow *>(editor->FindWindow(18745));
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->GetWindow2(), editor->GetFoldBar());
  EXPECT_EQ(outer->GetSplitMode(), wxSPLIT_VERTICAL);
  // The layered set stands under two kinds and is asked to build twice.
  EXPECT_EQ(layeredPages->panel != nullptr, true);
  // Three registrations, two sets: the layered set under kinds 1 and 3 shares one panel, and the
  // two-sided set adds the other.
  EXPECT_EQ(editor->GetFoldBar()->GetFoldPanelCount(), 2);
  EXPECT_TRUE(editor->IsCreated());
  // Kind -1 means no page set is on show, the state before the first selection.
  EXPECT_EQ(editor->GetCurrentKind(), -1);
  EXPECT_EQ(MaterialEditor::GetLastSize(), editor->GetSize());

  Select("Beta");
  EXPECT_EQ(editor->GetCurrentKind(), 1);
  GuiTest::Screenshot(editor, "materialeditor");
}

// Focus loss, deactivation and activation commit the shown material, and
// only when its pages differ from the table.
TEST_F(MaterialEditorTest, CommitsOnFocusAndActivationOnlyWhenChanged) {
  Open();
  Select("Alpha");
  struct Case {
    const char *trigger;
    bool changed;
  };
  // Each trigger runs unchanged first and then changed. The flips carry over from case to case:
  // Alpha's traceReflections is stored as 0 after the focus case, 1 after deactivation and 0 after
  // activation.
  const Case kCases[] = {{"focus", false}, {"focus", true},      {"deactivate", false},
                         {"deactivate", true}, {"activate", false}, {"activate", true}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::string(c.trigger) + (c.changed ? " changed" : " unchanged"));
    const MaterialPtr before = Stored(L"Alpha");
    ASSERT_TRUE(before);
    // Starts from a fresh copy of what is stored now, because the previous changed case replaced
    // the table's material. Without it an "unchanged" case could differ from the table.
    layeredPages->working = before->copy();
    if (c.changed)
      std::static_pointer_cast<MaterialLayeredBRDF>(layeredPages->working)->traceReflections ^= 1;
    if (std::string(c.trigger) == "focus") {
      // The event is sent straight to the frame's handler, so the outcome does not depend on
      // whether the display really moves the focus.
      wxFocusEvent event(wxEVT_KILL_FOCUS, editor->GetId());
      editor->GetEventHandler()->ProcessEvent(event);
    } else {
      wxActivateEvent event(wxEVT_ACTIVATE, std::string(c.trigger) == "activate", editor->GetId());
      editor->GetEventHandler()->ProcessEvent(event);
    }
    const MaterialPtr after = Stored(L"Alpha");
    ASSERT_TRUE(after);
    if (c.changed) {
      // Compares pointers: a commit puts a new object into the table, while an untouched table
      // still returns the very same one.
      EXPECT_NE(after, before);
      EXPECT_TRUE(after->isEqual(layeredPages->working));
      EXPECT_EQ(after->name, L"Alpha");
      EXPECT_EQ(editor->takeCalls(), "SetSceneMaterial Alpha");
    } else {
      EXPECT_EQ(after, before) << "unchanged pages store nothing";
      EXPECT_EQ(editor->takeCalls(), "");
    }
  }
  // Three commits replaced Alpha in place; had one been added beside it, the count would exceed 4.
  EXPECT_EQ(SceneMaterials::instance()->count(), 4);
}

// The page set of each shown kind: same kind reloads only, a change of kind
// (also within the layered set) disconnects and reconnects, a kind without
// page set hides the previous one and leaves no current kind.
TEST_F(MaterialEditorTest, ShowMaterialSwitchesPageSetsByKind) {
  Open(true);
  const std::string alpha = Select("Alpha");
  // The two blanks are intended: nothing was selected before, so the old name between them is
  // empty.
  EXPECT_NE(alpha.find("OnMaterialSelected  Alpha"), std::string::npos) << alpha;
  EXPECT_NE(alpha.find("| Connect 18751, Show, Load Alpha"), std::string::npos) << alpha;
  struct Step {
    const wchar_t *name;
    int kind;
    const char *layeredLog;
    const char *twoSidedLog;
  };
  // The steps build on each other, starting from Alpha on show. Beta has the same kind and just
  // loads. Gamma uses the same page set but kind 3, and still goes through the full disconnect and
  // reconnect. Delta splits the sequence: the layered set is taken down, the two-sided one put up.
  const Step kSteps[] = {
      {L"Beta", 1, "Load Beta", ""},
      {L"Gamma", 3, "Disconnect 18751, Hide, Connect 18751, Show, Load Gamma", ""},
      {L"Alpha", 1, "Disconnect 18751, Hide, Connect 18751, Show, Load Alpha", ""},
      {L"Delta", 5, "Disconnect 18751, Hide", "Connect 18751, Show, Load Delta"},
  };
  for (const Step &s : kSteps) {
    SCOPED_TRACE(TavLumoCore::wideToUtf8(s.name));
    EXPECT_TRUE(editor->ShowMaterial(Stored(s.name)));
    EXPECT_EQ(editor->GetCurrentKind(), s.kind);
    EXPECT_EQ(layeredPages->takeLog(), s.layeredLog);
    EXPECT_EQ(twoSidedPages->takeLog(), s.twoSidedLog);
  }
  // Only the shown set has handlers registered.
  for (const auto &entry : editor->GetEventHost().GetRegistry())
    EXPECT_EQ(entry.second.connector, twoSidedPages.get());

  // No page set for the kind: the previous set goes, nothing is shown.
  auto single = std::make_shared<TavLumoCore::MaterialSingleBRDF>();
  // Having no page set for a kind is not a failure: the call returns true although nothing is
  // shown. A failed load, tested below, returns false.
  EXPECT_TRUE(editor->ShowMaterial(single));
  EXPECT_EQ(editor->GetCurrentKind(), -1);
  EXPECT_EQ(twoSidedPages->takeLog(), "Disconnect 18751, Hide");
  EXPECT_TRUE(editor->GetEventHost().GetRegistry().empty());
  MaterialPtr edited;
  EXPECT_FALSE(editor->GetEditedMaterial(edited));

  // A failed load leaves no current kind (the set stays on show with what
  // the load left); none then changes nothing.
  layeredPages->failLoad = true;
  EXPECT_FALSE(editor->ShowMaterial(Stored(L"Beta")));
  EXPECT_EQ(editor->GetCurrentKind(), -1);
  layeredPages->failLoad = false;
  EXPECT_TRUE(editor->ShowMaterial(nullptr));
  EXPECT_EQ(editor->GetCurrentKind(), -1);
  // One log for both calls. The failed load wrote all three entries and showing null added
  // nothing, not even a Disconnect, so the set stays connected after the failure.
  EXPECT_EQ(layeredPages->takeLog(), "Connect 18751, Show, Load Beta");
}

TEST_F(MaterialEditorTest, UpdateBracketCommitsAtItsEnd) {
  Open();
  Select("Alpha");
  const MaterialPtr before = Stored(L"Alpha");
  // Without a bracket: 0, and the commit happens all the same (no equality
  // test: an unchanged material is stored too).
  EXPECT_EQ(editor->EndUpdate(true), 0);
  EXPECT_EQ(editor->takeCalls(), "SetSceneMaterial Alpha");
  // Pointer comparison again: EndUpdate(true) stored a new object although the pages equal the
  // table, unlike the commits on focus and activation.
  EXPECT_NE(Stored(L"Alpha"), before);

  editor->BeginUpdate();
  editor->BeginUpdate();
  EXPECT_EQ(editor->GetUpdateDepth(), 2);
  // EndUpdate returns the depth that remains. From 2 it goes to 1 and stores nothing; the next
  // call reaches 0 and commits.
  EXPECT_EQ(editor->EndUpdate(false), 1);
  EXPECT_EQ(editor->takeCalls(), "");
  EXPECT_EQ(editor->EndUpdate(true), 0);
  EXPECT_EQ(editor->takeCalls(), "SetSceneMaterial Alpha");

  // Pages that cannot build a material store nothing and commit fails.
  layeredPages->failStore = true;
  // The return value is the depth and says nothing about the commit, which failed here.
  // CommitEdits is the call that reports it.
  EXPECT_EQ(editor->EndUpdate(true), 0);
  EXPECT_FALSE(editor->CommitEdits(false));
  EXPECT_EQ(editor->takeCalls(), "");
}

TEST_F(MaterialEditorTest, CapabilityMaskFromHooksAndPageSets) {
  struct Case {
    bool twoSided;
    bool countsObjects;
    int mask;
  };
  // The mask has two independent sources: the page set for kind 5 contributes 0x100, and hooks
  // that answer 0 or more contribute 0x07. With both it is 0x100 | 0x07 = 0x107.
  const Case kCases[] = {{false, false, 0}, {true, false, 0x100}, {false, true, 0x07}, {true, true, 0x107}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.mask);
    Open(c.twoSided, c.countsObjects);
    EXPECT_EQ(editor->GetMaterialTree()->GetCapabilityMask(), c.mask);
    // The tree's mask was handed over earlier, while this call works it out anew; both have to
    // agree.
    EXPECT_EQ(editor->ComputeCapabilityMask(), c.mask);
    editor->Destroy();
    // Cleared because the frame is already on its way out: TearDown would otherwise destroy it a
    // second time.
    editor = nullptr;
    GuiTest::Pump();
  }
}

TEST_F(MaterialEditorTest, SelectingOrOpeningRendersThePreviewWithoutTheButton) {
  Open();
  // A selection in the shown editor renders the new material's preview.
  for (const char *name : {"Gamma", "Beta"}) {
    const std::string calls = Select(name);
    // Looks for the call within the text because a selection records other calls as well, such as
    // OnMaterialSelected.
    EXPECT_NE(calls.find("RenderPreview"), std::string::npos) << name << ": " << calls;
  }
  // A hidden editor renders nothing; opening it renders the selection.
  editor->Hide();
  GuiTest::Pump();
  const std::string hidden = Select("Alpha");
  EXPECT_EQ(hidden.find("RenderPreview"), std::string::npos) << hidden;
  editor->Show();
  GuiTest::Pump();
  // An exact match: showing the frame asks for one render and sends no new selection to the host,
  // as the material was already selected while hidden.
  EXPECT_EQ(editor->takeCalls(), "RenderPreview");
}

TEST_F(MaterialEditorTest, ClosingStopsThePreviewAndHides) {
  Open();
  Select("Gamma");
  TavLumoCore::AllOptions options;
  auto preview = std::make_shared<RunningPreview>(&options);
  editor->GetPreviewWindow()->setRenderer(preview);
  // The preview has to be still running here, or the check after closing would pass without
  // closing having done anything.
  ASSERT_EQ(preview->getProgress()->isDone(), 0);

  EXPECT_TRUE(editor->Close());
  // Read right after Close with no pumping between, so Close itself must have aborted the thread
  // and sat out its 20 ms delay before returning.
  EXPECT_EQ(preview->getProgress()->isDone(), 1) << "closing waits for the preview to stop";
  EXPECT_FALSE(editor->IsShown());
  GuiTest::Pump();
  // Pumping first gives a deferred deletion the chance to run. Closing hides the frame, so the
  // same object can be shown again below with its selection, kind and tree intact.
  ASSERT_FALSE(editor->IsBeingDeleted());

  editor->Show();
  GuiTest::Pump();
  EXPECT_EQ(str(editor->GetCurrentMaterialName()), "Gamma");
  EXPECT_EQ(editor->GetCurrentKind(), 3);
  for (const char *name : {"Alpha", "Beta", "Gamma", "Delta"})
    EXPECT_TRUE(editor->GetMaterialTree()->FindMaterialNode(name) != nullptr) << name;

  // The update button stops the preview, then asks the host to render.
  editor->takeCalls();
  GuiTest::Click(editor->FindWindow(18749));
  EXPECT_EQ(editor->takeCalls(), "RenderPreview");
}

TEST_F(MaterialEditorTest, DataImagesComeFromTheDataFolderOrTheCurrentFolder) {
  // The process id keeps test runs at the same time from writing into each other's folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("lumome_data_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The size serves as a marker: 8 pixels wide means the image came from this folder, and still 8
  // after the file was rewritten with 16 means it came from the cache.
  wxImage image(8, 8);
  image.SetRGB(wxRect(0, 0, 8, 8), 200, 40, 40);
  ASSERT_TRUE(image.SaveFile((dir / "logo32_32.png").string(), wxBITMAP_TYPE_PNG));
  // No decoder answers to "image/img": it is decoded by its content.
  ASSERT_TRUE(image.SaveFile((dir / "photo.img").string(), wxBITMAP_TYPE_PNG));
  { std::ofstream((dir / "broken.png").string()) << "not an image"; }

  // The current folder belongs to the whole process, so it is remembered here and put back before
  // the temporary folder is removed.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  MaterialEditor::SetDataFolder("");
  struct Case {
    const char *file;
    bool ok;
  };
  const Case kCases[] = {{"logo32_32.png", true}, {"photo.img", true}, {"broken.png", false}, {"missing.png", false}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(LumoME::loadDataBitmap(c.file).IsOk(), c.ok);
    EXPECT_EQ(LumoME::loadDataIcon(c.file).IsOk(), c.ok);
  }
  // The frame's icon comes from "./logo32_32.png".
  Open();
  ASSERT_EQ(editor->GetIcons().GetIconCount(), 1u);
  EXPECT_EQ(editor->GetIcons().GetIconByIndex(0).GetWidth(), 8);
  // Decoded once per path: a file replaced later is still served from the
  // cache; a missing file is not.
  ASSERT_TRUE(wxImage(16, 16).SaveFile((dir / "photo.img").string(), wxBITMAP_TYPE_PNG));
  EXPECT_EQ(LumoME::loadDataBitmap("photo.img").GetWidth(), 8);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(LumoME::loadDataBitmap("photo.img").IsOk());
}

// Each tree command reaches its editor operation with its arguments, unless
// the shown page set took it.
TEST_F(MaterialEditorTest, CommandEventsReachTheirOperations) {
  // The host answers the object hooks here, so selecting and applying run as they would with a
  // document.
  Open(false, true);
  Select("Alpha");
  editor->takeCalls();
  struct Case {
    const wxEventTypeTag<wxCommandEvent> *type;
    const char *text;
    const char *calls;
  };
  // Events that carry just a path act on the material on show: importing into and exporting name
  // Alpha although the text holds only the file. The four apply commands commit first, so the
  // objects get the edited state; a moved layer commits too, while clearing or selecting layers
  // reaches no host call.
  const Case kCases[] = {
      {&LumoME::EVT_NEW_LAYERED_MATERIAL, "", "NewMaterial DefaultMaterial 1"},
      {&LumoME::EVT_NEW_TWO_SIDED_MATERIAL, "", "NewMaterial DefaultMaterial 5"},
      {&LumoME::EVT_NEW_QEL_TWO_SIDED_MATERIAL, "", "NewMaterial DefaultMaterial 7"},
      {&LumoME::EVT_NEW_ANGLE_BLEND_MATERIAL, "", "NewMaterial DefaultMaterial 12"},
      {&LumoME::EVT_NEW_TOON_MATERIAL, "", "NewMaterial DefaultMaterial 14"},
      {&LumoME::EVT_NEW_LINKED_MATERIAL, "", "NewLinkedMaterial"},
      {&LumoME::EVT_IMPORT_NEW_MATERIAL, "/m/a.orvmat", "ImportOrvmatAsNew /m/a.orvmat 0"},
      {&LumoME::EVT_IMPORT_INTO_MATERIAL, "/m/a.orvmat", "ImportOrvmatInto /m/a.orvmat Alpha 0"},
      {&LumoME::EVT_EXPORT_MATERIAL, "/m/b.orvmat", "ExportOrvmat Alpha /m/b.orvmat 1"},
      {&LumoME::EVT_PURGE_UNUSED_MATERIALS, "", "PurgeUnusedMaterials"},
      {&LumoME::EVT_DUPLICATE_MATERIAL, "Alpha", "DuplicateMaterial Alpha []"},
      {&LumoME::EVT_SELECT_OBJECTS_BY_MATERIAL, "Alpha", "SelectObjectsByMaterial Alpha 1"},
      {&LumoME::EVT_SELECT_OBJECTS_BY_FRONT_MATERIAL, "Alpha", "SelectObjectsByFrontMaterial Alpha 1"},
      {&LumoME::EVT_SELECT_OBJECTS_BY_BACK_MATERIAL, "Alpha", "SelectObjectsByBackMaterial Alpha 1"},
      {&LumoME::EVT_APPLY_MATERIAL_TO_OBJECTS, "Alpha", "SetSceneMaterial Alpha; ApplyMaterialToObjects Alpha"},
      {&LumoME::EVT_APPLY_MATERIAL_TO_LAYERS, "Alpha", "SetSceneMaterial Alpha; ApplyMaterialToLayers Alpha"},
      {&LumoME::EVT_APPLY_FRONT_MATERIAL_TO_OBJECTS, "Alpha",
       "SetSceneMaterial Alpha; ApplyFrontMaterialToObjects Alpha"},
      {&LumoME::EVT_APPLY_BACK_MATERIAL_TO_OBJECTS, "Alpha", "SetSceneMaterial Alpha; ApplyBackMaterialToObjects Alpha"},
      {&LumoME::EVT_LAYER_MOVED, "Diffuse\n", "SetSceneMaterial Alpha"},
      {&LumoME::EVT_LAYERS_CLEARED, "", ""},
      {&LumoME::EVT_LAYER_SELECTED, "Diffuse", ""},
  };
  for (const Case &c : kCases) {
    Send(*c.type, wxString::FromUTF8(c.text));
    EXPECT_EQ(editor->takeCalls(), c.calls) << c.calls;
  }

  // Renames answer in the event: accepted, refused with the reason.
  wxCommandEvent accepted = Send(LumoME::EVT_RENAME_MATERIAL, LumoME::joinNamePair("Alpha", "Omega"));
  // The event was sent with 0, so the 1 was written by the frame.
  EXPECT_EQ(accepted.GetInt(), 1);
  wxCommandEvent refused = Send(LumoME::EVT_RENAME_MATERIAL, LumoME::joinNamePair("Alpha", "Taken"), 1);
  // Sent with 1 and returned as 0: starting from the opposite value shows that the refusal was
  // written and not just left over.
  EXPECT_EQ(refused.GetInt(), 0);
  EXPECT_EQ(str(refused.GetString()), "Taken is in use");
  // The last number is the show argument. It is 0 for both, though the second event came in with
  // 1, so the event's int is an answer and not passed on as an input.
  EXPECT_EQ(editor->takeCalls(), "RenameMaterial Alpha Omega 0; RenameMaterial Alpha Taken 0");

  // Apply without buildable pages does nothing at all.
  layeredPages->failStore = true;
  Send(LumoME::EVT_APPLY_MATERIAL_TO_OBJECTS, "Alpha");
  EXPECT_EQ(editor->takeCalls(), "");
}

// The shown page set's registered handler gets the event first; the frame
// acts only when it was not taken.
TEST_F(MaterialEditorTest, EventsGoToTheShownPageSetOnly) {
  Open(true);
  Select("Alpha");
  editor->takeCalls();
  struct Case {
    const wchar_t *shown;  // material on show
    const wxEventTypeTag<wxCommandEvent> *type;
    const char *layeredSeen;
    const char *twoSidedSeen;
    const char *calls;
    int answer;  // the event's int afterwards
  };
  // A set that takes the event keeps it from the frame, so a removal makes no RemoveMaterial call
  // while a set is on show. With no material shown the frame answers itself: it accepts the layer
  // rename with 1 and passes the removal to the host with ask set.
  const Case kCases[] = {
      {L"Alpha", &LumoME::EVT_LAYER_ADDED, "taken x", "", "", 0},
      {L"Alpha", &LumoME::EVT_REMOVE_MATERIAL, "taken x", "", "", 0},
      {L"Alpha", &LumoME::EVT_RENAME_LAYER, "refused x", "", "", 0},
      {L"Alpha", &LumoME::EVT_LAYER_REMOVED, "", "", "", 0},
      {L"Delta", &LumoME::EVT_LAYER_ADDED, "", "taken x", "", 0},
      {L"Delta", &LumoME::EVT_REMOVE_MATERIAL, "", "taken x", "", 0},
      {nullptr, &LumoME::EVT_LAYER_ADDED, "", "", "", 0},
      {nullptr, &LumoME::EVT_RENAME_LAYER, "", "", "", 1},
      {nullptr, &LumoME::EVT_REMOVE_MATERIAL, "", "", "RemoveMaterial x 1", 0},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::string(c.shown ? TavLumoCore::wideToUtf8(c.shown) : "none") + " " + c.calls);
    editor->ShowMaterial(c.shown ? Stored(c.shown) : nullptr);
    // Showing the case's material may itself record calls and events, so the records are emptied
    // before the event is sent.
    editor->takeCalls();
    layeredPages->seen.clear();
    twoSidedPages->seen.clear();
    wxCommandEvent event = Send(*c.type, "x");
    EXPECT_EQ(layeredPages->seen.empty() ? "" : layeredPages->seen.front(), c.layeredSeen);
    EXPECT_EQ(twoSidedPages->seen.empty() ? "" : twoSidedPages->seen.front(), c.twoSidedSeen);
    EXPECT_EQ(editor->takeCalls(), c.calls);
    EXPECT_EQ(event.GetInt(), c.answer);
  }

  // A selection the page set passes on is shown by the frame.
  editor->ShowMaterial(Stored(L"Alpha"));
  layeredPages->seen.clear();
  layeredPages->takeLog();
  editor->takeCalls();
  const std::string beta = Select("Beta");
  EXPECT_NE(beta.find("OnMaterialSelected Alpha Beta"), std::string::npos) << beta;
  // Store comes first because the pages of Alpha are checked for changes before they are replaced.
  // There is no Disconnect, as Beta has the same kind.
  EXPECT_NE(beta.find("| Store, Load Beta"), std::string::npos) << beta;
  // A selection event carries the old and the new name in one string, separated by a line break.
  EXPECT_EQ(layeredPages->seen, std::vector<std::string>{"passed Alpha\nBeta"});
  EXPECT_EQ(layeredPages->working->name, L"Beta");

  // Ignored selection events change nothing.
  EXPECT_FALSE(editor->SetIgnoreSelectionEvents(true));
  Select("Alpha");
  // The tree has moved on to Alpha while the pages still hold Beta: ignoring the events parts the
  // two until something is shown again.
  EXPECT_EQ(layeredPages->working->name, L"Beta");
  EXPECT_TRUE(editor->SetIgnoreSelectionEvents(false));
}

TEST_F(MaterialEditorTest, PageSetTableAndTableOperations) {
  editor = new TestEditor;
  auto first = std::make_shared<RecordingPages>("first");
  auto second = std::make_shared<RecordingPages>("second");
  EXPECT_TRUE(editor->RegisterPageSet(14, first));
  // Registering a kind twice replaces the earlier set and still succeeds, so the table keeps a
  // single entry for 14.
  EXPECT_TRUE(editor->RegisterPageSet(14, second));
  ASSERT_EQ(editor->GetPageSets().size(), 1u);
  EXPECT_EQ(editor->GetPageSets().at(14), second);

  // Before Create there is no tree: nothing to show, select or commit.
  EXPECT_FALSE(editor->ShowMaterial(Stored(L"Alpha")));
  EXPECT_FALSE(editor->SelectMaterial("Alpha"));
  EXPECT_FALSE(editor->CommitEdits(false));
  EXPECT_EQ(str(editor->GetCurrentMaterialName()), "");
  // Deleted directly because no window was created for it. The pointer is reset so that Open can
  // make the real frame.
  delete editor;
  editor = nullptr;

  Open();
  // The new name comes first and the old one second, the reverse of the host's
  // RenameMaterial(oldName, newName). Here Beta becomes Zeta.
  EXPECT_TRUE(editor->RenameSceneMaterial("Zeta", "Beta"));
  EXPECT_FALSE(Stored(L"Beta"));
  ASSERT_TRUE(Stored(L"Zeta"));
  EXPECT_EQ(Stored(L"Zeta")->name, L"Zeta");
  EXPECT_FALSE(editor->RenameSceneMaterial("Eta", "Missing"));

  MaterialPtr made;
  editor->CreateDefaultMaterial(made, "Alpha", 1);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->name, L"Alpha1") << "a unique name, not entered into the table";
  EXPECT_FALSE(Stored(L"Alpha1"));
  editor->CreateDefaultMaterial(made, "Toon", 14);
  // Kind 14 has no default material here, and the output is reset rather than left at the layered
  // material made just before.
  EXPECT_FALSE(made);

  // The removal goes through the host's RemoveMaterial, one call per material, with ask passed on
  // as 0. The calls come in name order, and Beta appears as Zeta after the rename above.
  editor->RemoveAllMaterials(false);
  EXPECT_EQ(editor->takeCalls(),
            "RemoveMaterial Alpha 0; RemoveMaterial Delta 0; RemoveMaterial Gamma 0; RemoveMaterial Zeta 0");
  EXPECT_EQ(SceneMaterials::instance()->count(), 0);
}

// An export from the tree first commits; pages that cannot be built stop
// it before any file is written.
TEST_F(MaterialEditorTest, ExportNeedsBuildablePages) {
  Open();
  Select("Alpha");
  editor->takeCalls();
  const std::string path = (std::filesystem::temp_directory_path() / "lumome_export_never.orvmat").string();
  layeredPages->failStore = true;
  Send(LumoME::EVT_EXPORT_MATERIAL, wxString::FromUTF8(path));
  // The event names a path, but a failed Store ends the command before the host is asked.
  EXPECT_EQ(editor->takeCalls(), "");
  EXPECT_FALSE(std::filesystem::exists(path));
  layeredPages->failStore = false;
  Send(LumoME::EVT_EXPORT_MATERIAL, wxString::FromUTF8(path));
  // The same event goes through once the pages can be built again, so it was the failed Store that
  // stopped it. The host here merely records the call and writes no file.
  EXPECT_EQ(editor->takeCalls(), "ExportOrvmat Alpha " + path + " 1");
}

}  // namespace
