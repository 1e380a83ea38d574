// The host's material dialogs (assign, edit, create a renderer material for a
// host material) over a material editor of the test's own, and the material
// import's clash dialog, driven in the test program itself.
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/brdf.h"
#include "core/materialcomposite.h"
#include "core/scenematerials.h"
#include "coregui/dialogs.h"
#include "guitest.h"  // core/gui/testkit
#include "lumoforrhino/hostmaterial.h"
#include "lumoforrhino/hostwindows.h"
#include "lumoforrhino/materialclashdialog.h"
#include "lumoforrhino/materialdata.h"
#include "lumoforrhino/plugin.h"
#include "lumome/materialeditor.h"
#include "rhino/host.h"

using namespace LumoForRhino;

namespace {

using TavLumoCore::SceneMaterials;
using MaterialPtr = std::shared_ptr<TavLumoCore::BaseMaterial>;

// wxString holds wide text; the UTF-8 form lets it be compared with the std::string literals of
// the tests.
std::string Utf8(const wxString& s) { return s.utf8_string(); }

// The red channel tells the materials apart: a look taken from this one shows up as a host diffuse
// colour of red x 255, so 0.6 gives 153. The composite carries the looked-up name; the layer's own
// name stays "Diffuse".
MaterialPtr HookLayered(const std::wstring& name, float red) {
  auto material = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
  auto diffuse = std::make_shared<TavLumoCore::Diffuse_BRDF>();
  diffuse->name = L"Diffuse";
  diffuse->color = LmUtils::Color(red, 0.0f, 0.0f);
  material->layers.push_back(diffuse);
  material->name = name;
  return material;
}

// The editor of the tests: no preview; `refuseNew` makes NewMaterial fail.
class HookEditor : public LumoME::MaterialEditor {
 public:
  bool RenderPreview(GenericRenderWindow*) override { return true; }
  bool NewMaterial(wxString& name, const wxString& baseName, int kind) override {
    // The call is logged before the refusal is looked at, so a refused call leaves an entry too.
    // An entry is the base name, a space and the kind, such as "DefaultMaterial 1".
    newCalls.push_back(Utf8(baseName) + " " + std::to_string(kind));
    // The short circuit keeps the base class out of a refused call, so no material reaches the
    // scene table.
    return !refuseNew && MaterialEditor::NewMaterial(name, baseName, kind);
  }
  bool refuseNew = false;
  std::vector<std::string> newCalls;
};

// The next modal dialog is a message box with that text and caption.
void ExpectMessageBox(const std::string& text, const std::string& caption) {
  // The expectation has to be set up before the call that opens the box, since that call does not
  // return until the dialog is answered. Text and caption are captured by value because the check
  // runs after this function has returned.
  GuiTest::ExpectDialog(
      wxID_OK,
      [text, caption](wxDialog& dialog) {
        auto* box = dynamic_cast<wxMessageDialogBase*>(&dialog);
        // A fatal assertion leaves just this callback, not the test around it; it guards the
        // dereference in the next line.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(Utf8(box->GetMessage()), text);
        EXPECT_EQ(Utf8(dialog.GetTitle()), caption);
      },
      caption);
}

// The next name chooser shows `listed` (after "None") with `selected`
// selected, then applies `entry`; an empty entry cancels it.
void ExpectChooser(const std::vector<std::string>& listed, const std::string& selected, const std::string& entry) {
  // The entry decides the result as well as the action: empty ends the chooser with cancel, other
  // text with OK.
  GuiTest::ExpectDialog(
      entry.empty() ? wxID_CANCEL : wxID_OK,
      [=](wxDialog& dialog) {
        auto* list = dynamic_cast<wxListBox*>(dialog.FindWindow(TavLumoCore::ChooseNameDialog::ID_LIST));
        ASSERT_NE(list, nullptr);
        std::vector<std::string> shown;
        for (unsigned i = 0; i < list->GetCount(); ++i) shown.push_back(Utf8(list->GetString(i)));
        // "None" is a row of the chooser and not a table entry, so callers list the scene
        // materials alone and it is put in front here.
        std::vector<std::string> expected = {"None"};
        expected.insert(expected.end(), listed.begin(), listed.end());
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(Utf8(list->GetStringSelection()), selected);
        // A cancelled chooser must be left with its opening selection, so nothing is picked or
        // applied.
        if (entry.empty()) return;
        ASSERT_TRUE(list->SetStringSelection(entry)) << entry;
        // Selecting a row from code sends no event. The OK button's command event goes up from the
        // button to the dialog, whose handler can then take over the selected row.
        wxCommandEvent apply(wxEVT_BUTTON, wxID_OK);
        dialog.FindWindow(wxID_OK)->ProcessWindowEvent(apply);
      },
      "Choose...");
}

// The scene table, the editor pointer and the host's sinks outlive a single test, so this fixture
// fills them before a test and puts them back after it.
class MaterialHooks : public GuiTest::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RhinoHost::NewDocument());
    // Both sinks write into one string, so a test can search it for a reported message box or for
    // the script command. Messages get a line end; printed text is kept as it comes.
    RhinoHost::SetMessageSink([this](const std::string& line) { hostOutput += line + "\n"; });
    RhinoHost::SetPrintSink([this](const std::string& text) { hostOutput += text; });
    Table().clear();
    // Two materials give the choosers something to switch between: Alpha with red 0.2 and Beta
    // with red 0.6.
    for (const MaterialPtr& m : {HookLayered(L"Alpha", 0.2f), HookLayered(L"Beta", 0.6f)}) ASSERT_TRUE(Table().add(m));
  }
  void TearDown() override {
    // The plug-in's pointer to the editor is dropped first, so that nothing reaches the window
    // while it goes away. wxWidgets puts off the deletion of a top-level window until idle time;
    // the Pump below lets that happen before the table is emptied.
    SetMaterialEditorWindow(nullptr);
    if (editor) editor->Destroy();
    GuiTest::Pump();
    Table().clear();
    // The sinks captured this fixture, so they must be gone before it is destroyed.
    RhinoHost::SetMessageSink(nullptr);
    RhinoHost::SetPrintSink(nullptr);
    GuiTest::Test::TearDown();
  }

  static SceneMaterials& Table() { return *SceneMaterials::instance(); }

  HookEditor* OpenEditor() {
    // The folder is a setting of the class, made before the first editor is constructed.
    LumoME::MaterialEditor::SetDataFolder(LUMOME_DATA_DIR);
    editor = new HookEditor;
    // A fatal assertion needs a void function; this one returns the editor, so a failure is
    // recorded and the code goes on.
    EXPECT_TRUE(editor->Create(nullptr, wxID_ANY, "Material Editor", wxDefaultPosition, wxSize(480, 320)));
    editor->Show();
    GuiTest::Pump();
    // The hooks can reach the editor from here on. Tests that skip OpenEditor run them without
    // one.
    SetMaterialEditorWindow(editor);
    return editor;
  }

  // A host material linked to `material` (null: a link without material),
  // with a look of its own.
  static ON_Material Linked(const MaterialPtr& material) {
    ON_Material host;
    host.SetMaterialName(L"Host");
    // This colour and the library name "old" match no test material, so an untouched host material
    // can be told from one whose look was set.
    host.SetDiffuse(ON_Color(10, 20, 30));
    host.m_renderer_library = L"old";
    // The link is on the heap because a successful attach hands it to the host material, which
    // deletes it with itself.
    auto* link = new LumoForRhinoMaterial();
    link->material = material;
    EXPECT_TRUE(host.AttachUserData(link));
    return host;
  }
  // Null stands for two cases, no link at all and a link without a material. Tests that must tell
  // them apart look at UserDataCount as well.
  static MaterialPtr LinkOf(const ON_Material& host) {
    const LumoForRhinoMaterial* link = LumoForRhinoMaterial::FromHostMaterial(host);
    return link ? link->material : nullptr;
  }
  static bool OwnedByPlugIn(const ON_Material& host) {
    return host.MaterialPlugInUuid() == LumoForRhinoPlugInId();
  }

  HookEditor* editor = nullptr;
  std::string hostOutput;
};

// ---------------------------------------------------------------------------
// Assigning a scene material

TEST_F(MaterialHooks, AssignWithEmptyTableSaysSoAndChangesNothing) {
  Table().clear();
  // This material was never in the table; the link's shared pointer alone keeps it alive, so the
  // check below can still read its name.
  ON_Material host = Linked(HookLayered(L"Gone", 0.5f));
  ExpectMessageBox("No Lumo scene materials to choose from", "Message");
  EXPECT_FALSE(OnAssignMaterial(host));
  ASSERT_NE(LinkOf(host), nullptr);
  EXPECT_EQ(LinkOf(host)->name, L"Gone");
}

// The chooser opens on the linked material, Alpha, and the choice of Beta has to replace link,
// owner, library name and colour together.
TEST_F(MaterialHooks, AssignLinksTheChosenSceneMaterialAndSetsItsLook) {
  ON_Material host = Linked(Table().find(L"Alpha"));
  ExpectChooser({"Alpha", "Beta"}, "Alpha", "Beta");
  EXPECT_TRUE(OnAssignMaterial(host));
  EXPECT_EQ(LinkOf(host), Table().find(L"Beta")) << "the table's own object, not a copy";
  EXPECT_EQ(host.UserDataCount(), 1) << "the old link is gone";
  EXPECT_TRUE(OwnedByPlugIn(host));
  EXPECT_EQ(host.m_renderer_library, ON_wString(L"Beta"));
  // Beta's red of 0.6 becomes 0.6 x 255 = 153, in place of the (10, 20, 30) set by Linked.
  EXPECT_EQ(host.Diffuse(), ON_Color(153, 0, 0));
  // A failure to set the look would show as a "message box" line in the host's output.
  EXPECT_EQ(hostOutput.find("message box"), std::string::npos) << hostOutput;
}

TEST_F(MaterialHooks, AssignNoneDropsTheLinkAndResetsTheHostMaterial) {
  ON_Material host = Linked(Table().find(L"Beta"));
  // Linked leaves the plug-in id alone, so it is set here; otherwise its reset could not be seen.
  host.SetMaterialPlugInUuid(LumoForRhinoPlugInId());
  ExpectChooser({"Alpha", "Beta"}, "Beta", "None");
  // "None" counts as an answer: the result is true as for a chosen material, while a cancel gives
  // false.
  EXPECT_TRUE(OnAssignMaterial(host));
  EXPECT_EQ(host.UserDataCount(), 0);
  // A newly made host material supplies the defaults, so the test does not spell them out.
  const ON_Material fresh;
  EXPECT_EQ(host.Diffuse(), fresh.Diffuse());
  EXPECT_EQ(host.MaterialPlugInUuid(), fresh.MaterialPlugInUuid());
  EXPECT_TRUE(host.m_renderer_library.IsEmpty());
  EXPECT_EQ(host.MaterialName(), ON_wString(L"Host")) << "the name is the host material's own";
}

TEST_F(MaterialHooks, AssignCancelledKeepsTheLink) {
  // A host material without a link opens the chooser on "None".
  ON_Material plain;
  ExpectChooser({"Alpha", "Beta"}, "None", "");
  EXPECT_FALSE(OnAssignMaterial(plain));
  EXPECT_EQ(plain.UserDataCount(), 0);

  // With a link in place, a cancel must leave both the link and the "old" library name, which
  // shows that nothing was applied before the dialog ended.
  ON_Material host = Linked(Table().find(L"Alpha"));
  ExpectChooser({"Alpha", "Beta"}, "Alpha", "");
  EXPECT_FALSE(OnAssignMaterial(host));
  EXPECT_EQ(LinkOf(host), Table().find(L"Alpha"));
  EXPECT_EQ(host.m_renderer_library, ON_wString(L"old"));
}

TEST_F(MaterialHooks, AssignOfAMaterialWithoutLookIsReportedAndStillLinked) {
  // A MaterialMulti without content has no basic look to hand to the host, which makes the second
  // half of the assignment fail after the link is made.
  auto mix = std::make_shared<TavLumoCore::MaterialMulti>();
  mix->name = L"Mix";
  ASSERT_TRUE(Table().add(mix));
  ON_Material host;
  ExpectChooser({"Alpha", "Beta", "Mix"}, "None", "Mix");
  // The missing look is reported to the host but does not undo the link or turn the result into a
  // failure.
  EXPECT_TRUE(OnAssignMaterial(host));
  EXPECT_EQ(LinkOf(host), mix);
  EXPECT_TRUE(OwnedByPlugIn(host));
  EXPECT_NE(hostOutput.find("message box [OnAssignMaterial]: Failed to SetBasicMaterialProperties"),
            std::string::npos)
      << hostOutput;
}

// ---------------------------------------------------------------------------
// Editing and creating through the material editor

TEST_F(MaterialHooks, EditAndCreateNeedTheEditorAndEditNeedsALink) {
  // No editor is open yet, so a valid link is not enough for either call. Both must give up before
  // they touch the link or add to the table, whose count stays at Alpha and Beta.
  ON_Material linked = Linked(Table().find(L"Alpha"));
  EXPECT_FALSE(EditMaterial(linked));
  EXPECT_FALSE(CreateDefaultMaterial(linked));
  EXPECT_EQ(LinkOf(linked), Table().find(L"Alpha"));
  EXPECT_EQ(Table().count(), 2);

  // With the editor there, what is left to fail on is the link: first none at all, then one that
  // holds a null material.
  OpenEditor();
  ON_Material plain;
  EXPECT_FALSE(EditMaterial(plain));
  ON_Material empty = Linked(nullptr);
  EXPECT_FALSE(EditMaterial(empty));
  // A failed edit must not claim the host material for the plug-in.
  EXPECT_FALSE(OwnedByPlugIn(plain) || OwnedByPlugIn(empty));
  EXPECT_EQ(hostOutput.find("orvMatEd"), std::string::npos) << "no script ran";
}

// Editing changes the editor's selection and the owner id but keeps the link on the same table
// object. The command name in the host's output shows that the script was run.
TEST_F(MaterialHooks, EditSelectsTheMaterialInTheEditorAndRunsTheEditorCommand) {
  OpenEditor();
  ON_Material host = Linked(Table().find(L"Beta"));
  EXPECT_TRUE(EditMaterial(host));
  EXPECT_EQ(Utf8(editor->GetCurrentMaterialName()), "Beta");
  EXPECT_TRUE(OwnedByPlugIn(host));
  EXPECT_EQ(LinkOf(host), Table().find(L"Beta"));
  EXPECT_NE(hostOutput.find("orvMatEd"), std::string::npos) << hostOutput;
}

TEST_F(MaterialHooks, CreateLinksANewDefaultMaterialAndSelectsIt) {
  // The default name is taken beforehand, so the new material needs another one and becomes
  // "DefaultMaterial1".
  ASSERT_TRUE(Table().add(HookLayered(L"DefaultMaterial", 0.1f)));
  OpenEditor();
  ON_Material host = Linked(Table().find(L"Alpha"));
  EXPECT_TRUE(CreateDefaultMaterial(host));
  // The 1 here is the kind after the space, not the number in the new name: the editor is asked
  // for plain "DefaultMaterial" and makes the name unique itself.
  EXPECT_EQ(editor->newCalls, std::vector<std::string>{"DefaultMaterial 1"});
  const MaterialPtr created = Table().find(L"DefaultMaterial1");
  ASSERT_NE(created, nullptr) << "a name no material has";
  // Alpha, Beta, the DefaultMaterial added above and the new one make four.
  EXPECT_EQ(Table().count(), 4);
  EXPECT_EQ(LinkOf(host), created);
  // The link to Alpha was replaced; a second one beside it would make the count 2.
  EXPECT_EQ(host.UserDataCount(), 1);
  EXPECT_TRUE(OwnedByPlugIn(host));
  EXPECT_EQ(host.m_renderer_library, ON_wString(L"DefaultMaterial1"));
  EXPECT_EQ(Utf8(editor->GetCurrentMaterialName()), "DefaultMaterial1");
  EXPECT_NE(hostOutput.find("orvMatEd"), std::string::npos) << hostOutput;
}

TEST_F(MaterialHooks, CreateFailsWhenTheEditorMakesNoMaterialAndKeepsTheOldLink) {
  // Creation goes through the editor, so its refusal must stop the hook before it links, claims
  // the host material or runs the script. This is tried without a link and with one to Alpha.
  OpenEditor()->refuseNew = true;
  ON_Material host;
  EXPECT_FALSE(CreateDefaultMaterial(host));
  EXPECT_EQ(host.UserDataCount(), 0);
  EXPECT_FALSE(OwnedByPlugIn(host));
  ON_Material linked = Linked(Table().find(L"Alpha"));
  EXPECT_FALSE(CreateDefaultMaterial(linked));
  EXPECT_EQ(LinkOf(linked), Table().find(L"Alpha"));
  EXPECT_EQ(Table().count(), 2);
  EXPECT_EQ(hostOutput.find("orvMatEd"), std::string::npos) << "no script ran";
}

// ---------------------------------------------------------------------------
// The import's clash dialog

class ClashDialog : public GuiTest::Test {
 protected:
  void SetUp() override {
    // Brick is the single scene material, so it is the one name that can clash.
    SceneMaterials::instance()->clear();
    ASSERT_TRUE(SceneMaterials::instance()->add(HookLayered(L"Brick", 0.3f)));
  }
  void TearDown() override {
    // Deleting null does nothing, so this also suits tests that never opened a dialog or that
    // deleted theirs and cleared the pointer. The resolver and import state below are shared by
    // the whole program and are reset even when a test stopped early.
    delete dialog;
    dialog = nullptr;
    SetMaterialClashResolver(nullptr);
    GetMaterialImportState() = MaterialImportState();
    SceneMaterials::instance()->clear();
    GuiTest::Test::TearDown();
  }
  // The dialog shown without a modal run: its buttons leave their result
  // in the return code.
  ImportMaterialClashDialog& Open() {
    dialog = new ImportMaterialClashDialog("Brick", "Lumo for Rhino", "ImportMaterialClashDialog");
    dialog->Show();
    GuiTest::Pump();
    return *dialog;
  }
  wxWindow* Control(int id) { return dialog->FindWindow(id); }
  // Setting a radio button from code sends no event, so its command event is posted to make the
  // dialog's handler run.
  void Pick(int radio) { GuiTest::PostCommand(Control(radio), wxEVT_RADIOBUTTON, 1); }
  void Press(int button) { GuiTest::Click(Control(button)); }

  ImportMaterialClashDialog* dialog = nullptr;
};

TEST_F(ClashDialog, ControlsAndStartingState) {
  Open();
  EXPECT_EQ(Utf8(dialog->GetTitle()), "Lumo for Rhino");
  EXPECT_EQ(Utf8(dialog->GetName()), "ImportMaterialClashDialog");
  EXPECT_TRUE(dialog->HasFlag(wxCAPTION));
  // Without a close box or system menu, the title bar offers no way out that would leave the clash
  // unanswered.
  EXPECT_FALSE(dialog->HasFlag(wxCLOSE_BOX) || dialog->HasFlag(wxSYSTEM_MENU) || dialog->HasFlag(wxRESIZE_BORDER));
  struct Expected {
    int id;
    const char* name;
    const char* label;
    const char* tip;
  };
  const Expected controls[] = {
      {12124, "radioButton", "Use existing scene material", "Use the scene material that has the same name"},
      {12125, "radioButton", "Overwrite existing scene material",
       "Overwrite the existing scene material with the imported one"},
      {12126, "radioButton", "Rename import material", "Rename the imported material and add it to the scene"},
      {5100, "button", "Ok", ""},
      {5113, "button", "Apply all", "Apply this action to all materials during this import"},
  };
  for (const Expected& c : controls) {
    SCOPED_TRACE(c.id);
    wxWindow* w = Control(c.id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Utf8(w->GetName()), c.name);
    EXPECT_EQ(Utf8(w->GetLabel()), c.label);
    EXPECT_EQ(Utf8(w->GetToolTipText()), c.tip);
  }
  auto* name = dynamic_cast<wxTextCtrl*>(Control(12127));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(Utf8(name->GetName()), "text");
  EXPECT_EQ(Utf8(name->GetValue()), "Brick") << "the offered name through the validator";
  // The dialog starts on choice 0, use the existing material, which needs no new name.
  EXPECT_FALSE(name->IsEnabled());
  EXPECT_TRUE(Control(5113)->IsEnabled());
  EXPECT_EQ(dialog->choice, 0);
  EXPECT_EQ(Utf8(dialog->offeredName), "Brick");

  // Made by its class name: no window, no names, choice 0.
  std::unique_ptr<wxObject> made(wxCreateDynamicObject("ImportMaterialClashDialog"));
  // wxWidgets makes the object through its default constructor, the first half of two-step
  // creation. The window handle stays null until Create is called, and the fields must already
  // have defined values.
  auto* bare = dynamic_cast<ImportMaterialClashDialog*>(made.get());
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->GetHandle(), nullptr);
  EXPECT_TRUE(bare->offeredName.empty() && bare->newName.empty());
  EXPECT_EQ(bare->choice, 0);
}

// Renaming opens the name field and shuts "Apply all", as one new name cannot serve several
// materials. The steps enter rename twice and leave it once for each other choice, so the way back
// is checked as well.
TEST_F(ClashDialog, RadiosSwitchTheNameFieldAndApplyAll) {
  Open();
  struct Step {
    int radio;
    bool nameEnabled;
    bool applyAllEnabled;
    int choice;
  };
  for (const Step& s : {Step{12126, true, false, 2}, Step{12125, false, true, 1}, Step{12126, true, false, 2},
                        Step{12124, false, true, 0}}) {
    SCOPED_TRACE(s.radio);
    Pick(s.radio);
    EXPECT_EQ(Control(12127)->IsEnabled(), s.nameEnabled);
    EXPECT_EQ(Control(5113)->IsEnabled(), s.applyAllEnabled);
    EXPECT_EQ(dialog->choice, s.choice);
  }
}

// The return code is the id of the button that ended the dialog, while choice and newName carry
// the answer. In the last case the disabled "Apply all" gives code 0, yet newName is already
// "Brick 2": the field follows the typing and does not wait for an accepted button.
TEST_F(ClashDialog, ButtonsEndWithTheirIdsAndTheFieldsHoldTheAnswer) {
  struct Case {
    const char* what;
    int radio;  // 0: none picked
    const char* typed;
    int button;
    int result;  // 0: the dialog stays open
    int choice;
    const char* newName;
  };
  const Case cases[] = {
      {"Ok at once uses the scene material", 0, nullptr, 5100, 5100, 0, "Brick"},
      {"overwrite for the whole import", 12125, nullptr, 5113, 5113, 1, "Brick"},
      {"a free new name", 12126, "Brick 2", 5100, 5100, 2, "Brick 2"},
      {"a new name cannot apply to all", 12126, "Brick 2", 5113, 0, 2, "Brick 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    if (c.radio) Pick(c.radio);
    if (c.typed) GuiTest::Type(Control(12127), c.typed);
    Press(c.button);
    EXPECT_EQ(dialog->GetReturnCode(), c.result);
    EXPECT_EQ(dialog->choice, c.choice);
    EXPECT_EQ(Utf8(dialog->newName), c.newName);
    // A new dialog per case keeps choices from carrying over. The pointer is cleared so that
    // TearDown does not delete it again.
    delete dialog;
    dialog = nullptr;
  }
}

// "bRICK" is refused because of the scene's "Brick", so the name check ignores case.
TEST_F(ClashDialog, RefusedAnswersKeepTheDialogOpenWithAMessage) {
  struct Case {
    const char* what;
    const char* typed;  // nullptr: no choice at all
    const char* message;
    const char* caption;
  };
  const Case cases[] = {
      {"a scene material's name in other case", "bRICK", "The name, \"bRICK\", is already in use", "Invalid name"},
      {"an empty name", "", "A name must have at least one character", "Invalid name"},
      {"no choice", nullptr, "You have not made a decision!", "Material name clash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    if (c.typed) {
      Pick(12126);
      GuiTest::Type(Control(12127), c.typed);
    } else {
      // The dialog starts on choice 0 and its radios give 0 to 2, so the undecided state has to be
      // set by hand.
      dialog->choice = -1;
    }
    ExpectMessageBox(c.message, c.caption);
    Press(5100);
    // No expectation left over means that the message box really came up; the return code 0 then
    // shows that the press did not end the dialog.
    EXPECT_EQ(GuiTest::PendingDialogs(), 0);
    EXPECT_EQ(dialog->GetReturnCode(), 0);
    EXPECT_TRUE(dialog->IsShown());
    if (c.typed) {
      EXPECT_EQ(Utf8(dynamic_cast<wxTextCtrl*>(Control(12127))->GetValue()), c.typed);
    }
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(ClashDialog, TheImportAsksThroughTheDialogAndAddsTheRenamedMaterial) {
  // This makes the dialog the resolver that an import asks on a name clash. The expectation must
  // be in place before RegisterDocumentMaterial, which opens the dialog and waits for it.
  InstallMaterialClashDialog();
  GuiTest::ExpectDialog(
      ImportMaterialClashDialog::ID_OK,
      [](wxDialog& shown) {
        auto* clash = dynamic_cast<ImportMaterialClashDialog*>(&shown);
        ASSERT_NE(clash, nullptr);
        EXPECT_EQ(Utf8(clash->GetName()), "ImportMaterialClashDialog");
        EXPECT_EQ(Utf8(clash->offeredName), "Brick");
        // InitDialog moves the offered name into the text field through its validator, and has to
        // come before the typing or it would overwrite the new name.
        shown.InitDialog();
        GuiTest::PostCommand(shown.FindWindow(12126), wxEVT_RADIOBUTTON, 1);
        GuiTest::Type(shown.FindWindow(12127), "Brick_imported");
        GuiTest::Click(shown.FindWindow(5100));
        EXPECT_EQ(shown.GetReturnCode(), 5100);
      },
      "Lumo for Rhino");
  // The flag is program-wide; TearDown replaces the state with a default one.
  GetMaterialImportState().inProgress = true;
  const MaterialPtr imported = HookLayered(L"Brick", 0.9f);
  EXPECT_TRUE(RegisterDocumentMaterial(imported));
  // The rename is made on the imported object itself, and that same object goes into the table.
  // "Brick" must not lead to it.
  EXPECT_EQ(imported->name, L"Brick_imported");
  EXPECT_EQ(SceneMaterials::instance()->find(L"Brick_imported"), imported);
  EXPECT_NE(SceneMaterials::instance()->find(L"Brick"), imported);

  RemoveMaterialClashDialog();
  EXPECT_EQ(GetMaterialClashResolver(), nullptr);
}

}  // namespace
