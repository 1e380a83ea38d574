// The texture editor dialog under the virtual display: the kinds it offers,
// loading and handing back slots (inverted, foreign and empty ones), the
// common controls, nested editors, the sun chooser and the constant-colour
// page.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/listbox.h>

#include <memory>
#include <string>
#include <vector>

#include "core/light.h"
#include "core/nametables.h"
#include "core/textureprocedural.h"
#include "coregui/dialogs.h"
#include "coregui/foldpanel.h"
#include "coregui/renderwindow.h"
#include "coregui/spinctrl.h"
#include "guitest.h"
#include "texture/skyproppage.h"
#include "texture/texproppage.h"
#include "texture/textureeditor.h"
#include "texturehost_support.h"

namespace {

using TavLumoCore::AColorTexture;
using TavLumoCore::BaseTexture;
using TavLumoCore::InvertTexture;
using TavLumoCore::SunLight;
namespace Kind = TavLumoCore::TextureKind;

// The order matters as much as the contents: the chooser puts None at entry 0 and then these kinds
// in turn, so entry i stands for kHostKinds[i - 1]. Entry 3 is therefore kind 12 and entry 7 kind
// 5. The tests below check those positions by number, so a change here has to be carried over to
// them.
const std::vector<int> kHostKinds = {0, 1, 12, 2, 3, 4, 5, 6, 7, 8, 10};

// The editor of a build without host: answers the kinds and names it was
// given, counts previews and lists the sun lights it was given (-1 without).
class TestTextureEditor : public TextureEditor {
 public:
  // Can be replaced until Create is called, which lets a test offer a shorter, empty or
  // differently ordered list.
  std::vector<int> kinds = kHostKinds;
  // Filled in only to make the number of names differ from the number of kinds.
  std::vector<std::wstring> names;  // empty: the kinds' display names
  int previews = 0;
  bool hasSuns = false;
  std::vector<SunLightPtr> suns;
  // -1 lets GetTexture hand back its result, while 0 makes it return null.
  int accept = -1;  // AcceptTexture's answer
  // -1 lets SetTexture go on with loading. 0 ends it at once, with true as its answer and the
  // dialog left as it was.
  int before = -1;  // BeforeSetTexture's answer

  std::vector<int> GetAllowedTypes() override { return kinds; }
  int AcceptTexture(TexturePtr&) override { return accept; }
  int BeforeSetTexture(TexturePtr&) override { return before; }
  wxArrayString GetTypeNames() override {
    wxArrayString result;
    if (!names.empty()) {
      for (const std::wstring& n : names) result.Add(n);
      return result;
    }
    for (int kind : kinds) result.Add(TavLumoCore::textureTypeName(kind));
    return result;
  }
  void RenderPreview(GenericRenderWindow*) override { ++previews; }
  // Appends to the caller's vector and returns the number of lights. -1 says that there is no list
  // at all, which the editor treats differently from a list that happens to be empty.
  int GetSceneSunLights(std::vector<SunLightPtr>& lights) override {
    if (!hasSuns) return -1;
    lights.insert(lights.end(), suns.begin(), suns.end());
    return int(suns.size());
  }
};

// Counts both directions, so a test can tell that each editor handed out came back exactly once.
// Disposal goes through DisposeEditor, because an editor that became a window must end with
// Destroy and one that never did with delete.
class TestFactory : public GenericFactory<TextureEditor> {
 public:
  int made = 0;
  int destroyed = 0;
  TextureEditor* create() override {
    ++made;
    return new TestTextureEditor;
  }
  void destroy(TextureEditor** editor) override {
    ++destroyed;
    TextureHostSupport::DisposeEditor(editor);
  }
};

const long kStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER;

std::shared_ptr<AColorTexture> acolor(float r, float g, float b, float a) {
  return std::make_shared<AColorTexture>(LmUtils::AColor(r, g, b, a));
}

// The wrapper shares the inner texture instead of copying it. A test that keeps its own pointer to
// the inner texture can thus check whether the editor handed that very object back.
std::shared_ptr<InvertTexture> inverted(std::shared_ptr<BaseTexture> inner, bool alpha) {
  auto wrapper = std::make_shared<InvertTexture>();
  wrapper->texture = std::move(inner);
  wrapper->invertAlpha = alpha;
  return wrapper;
}

// Gives the tests ready-made editors and typed access to their controls. A test that needs sun
// lights fills suns before it calls Make, since the editor receives a copy of the list there and
// does not see later additions.
class TextureEditorTest : public GuiTest::Test {
 protected:
  // The factory is held statically by TextureEditor, so it is cleared after each test, even one
  // that stopped at a failed assertion. Otherwise the next test would start with a factory it did
  // not set.
  void TearDown() override {
    TextureEditor::SetFactory(nullptr, nullptr);
    GuiTest::Test::TearDown();
  }

  // A created editor; destroyed by the fixture with the other windows.
  TestTextureEditor* Make(wxWindow* parent = nullptr, const wxPoint& pos = wxDefaultPosition,
                          const wxSize& size = wxSize(600, 420)) {
    auto* editor = new TestTextureEditor;
    editor->suns = suns;
    // With this set, even an empty suns list is reported as 0 lights and not as -1.
    editor->hasSuns = true;
    EXPECT_TRUE(editor->Create(parent, "Lumo -- Texture Editor", wxID_ANY, pos, size, kStyle, "TextureEditor"));
    return editor;
  }

  // The lookups go by window id and give null when the id is missing or belongs to a control of
  // another class.
  static wxComboBox* Chooser(wxWindow* e) { return dynamic_cast<wxComboBox*>(e->FindWindow(TextureEditor::ID_TYPE)); }
  static wxCheckBox* Check(wxWindow* e, int id) { return dynamic_cast<wxCheckBox*>(e->FindWindow(id)); }
  static wxFloatSpinCtrl* Spin(wxWindow* e, int id) { return dynamic_cast<wxFloatSpinCtrl*>(e->FindWindow(id)); }
  // Panel 0 holds the mapping controls and the others follow in chooser order, so the index of a
  // kind's entry is also the index of its panel.
  static wxSizedFoldPanel* Panel(TextureEditor* e, size_t index) { return e->GetFoldBar()->GetFoldPanel(index); }

  // Chooses the chooser's entry as the user does.
  static void Choose(TextureEditor* e, int index) {
    // SetSelection changes the entry without sending an event, so the combo box event has to be
    // posted as well. Without it the editor would keep its old page.
    Chooser(e)->SetSelection(index);
    GuiTest::PostCommand(Chooser(e), wxEVT_COMBOBOX, index, Chooser(e)->GetString(index));
  }

  // Shows the editor modally; the hook answers OK without showing it.
  static int ConfirmModal(TextureEditor* e) {
    // The answer must be queued before ShowModal, which does not return until the dialog has been
    // answered.
    GuiTest::ExpectDialog(wxID_OK, nullptr, "Texture Editor");
    return e->ShowModal();
  }

  std::vector<TextureEditor::SunLightPtr> suns;
};

TEST_F(TextureEditorTest, AllowedKindsIncludeNoneAndInvertWithoutCreating) {
  TestTextureEditor editor;  // never created as a window
  editor.kinds = {5, 0};
  const struct {
    int kind;
    // -1 and 9 are allowed although the list {5, 0} has neither. 12 is refused although kHostKinds
    // contains it, so the answer follows the replaced list and not the usual one.
    bool allowed;
  } cases[] = {{-1, true}, {9, true}, {5, true}, {0, true}, {13, false}, {11, false}, {12, false}};
  for (const auto& c : cases) EXPECT_EQ(editor.IsTextureTypeAllowed(c.kind), c.allowed) << c.kind;
}

TEST_F(TextureEditorTest, CreateFailsForEmptyOrMismatchedKindLists) {
  const struct {
    std::vector<int> kinds;
    std::vector<std::wstring> names;
  } cases[] = {{{}, {}}, {{5, 0}, {L"AColor"}}, {{5}, {L"AColor", L"Bitmap"}}};
  for (const auto& c : cases) {
    TestTextureEditor editor;
    editor.kinds = c.kinds;
    editor.names = c.names;
    if (c.kinds.empty()) editor.names = {};
    EXPECT_FALSE(editor.Create(nullptr, "Lumo -- Texture Editor"));
    EXPECT_FALSE(editor.IsCreated());
    EXPECT_EQ(editor.GetHandle(), nullptr) << "no window is built";
    EXPECT_EQ(editor.GetChildren().GetCount(), 0u);
  }
}

TEST_F(TextureEditorTest, BuildsTheControlsAndFoldPanelsOfTheOfferedKinds) {
  TestTextureEditor* e = Make();
  // The ids are written out as numbers, so giving one of these controls another id makes the loop
  // fail.
  for (int id : {16540, 16541, 16542, 16543, 16544, 16545, 16546, 16547, 16548, 16549, 16550, 16551, 16552, 16553,
                 5100, 5101, 5105})
    EXPECT_NE(e->FindWindow(id), nullptr) << id;
  wxComboBox* chooser = Chooser(e);
  ASSERT_EQ(chooser->GetCount(), kHostKinds.size() + 1);
  EXPECT_EQ(chooser->GetString(0), "None");
  EXPECT_EQ(chooser->GetString(3), "Sky");
  EXPECT_EQ(e->GetFoldBar()->GetFoldPanelCount(), int(kHostKinds.size() + 1));
  EXPECT_EQ(e->FindWindow(wxID_OK)->GetLabel(), "Apply");
  // Eleven kinds and None make entries 0 to 11. Entry 0 is None and gives -1, entry 7 gives
  // kHostKinds[6], which is 5, and entry 12 is just past the end and gives -1 too.
  EXPECT_EQ(e->GetTypeAtIndex(0), -1);
  EXPECT_EQ(e->GetTypeAtIndex(7), 5);
  EXPECT_EQ(e->GetTypeAtIndex(12), -1);
  EXPECT_EQ(e->GetTypeName(5), "AColor");
  // Kind 11 is not among the offered ones, so its name falls back to that of None.
  EXPECT_EQ(e->GetTypeName(11), "None");
  // The reset state.
  EXPECT_EQ(e->GetTextureType(), -1);
  EXPECT_FLOAT_EQ(Spin(e, TextureEditor::ID_MULTIPLIER)->GetValue(), 1.0f);
  EXPECT_FALSE(Check(e, TextureEditor::ID_INVERT)->GetValue());
  EXPECT_FALSE(Check(e, TextureEditor::ID_INVERT_ALPHA)->IsEnabled());
}

TEST_F(TextureEditorTest, EmptySlotShowsNoneHidesMappingAndKeepsMultiplierOne) {
  TestTextureEditor* e = Make();
  // A texture is loaded first so that the null slot has something to clear: a kind, a page and a
  // multiplier of 4.
  EXPECT_TRUE(e->SetTexture(acolor(0.1f, 0.2f, 0.3f, 0.4f), 4.0f));
  // The 3 passed along with the null texture is dropped. A slot without a texture reads 1 both in
  // the spin control and from GetMultiplier.
  EXPECT_TRUE(e->SetTexture(nullptr, 3.0f));
  EXPECT_EQ(Chooser(e)->GetSelection(), 0);
  EXPECT_EQ(Chooser(e)->GetValue(), "None");
  EXPECT_FALSE(Panel(e, 0)->IsExpanded()) << "mapping page hidden";
  EXPECT_FLOAT_EQ(Spin(e, TextureEditor::ID_MULTIPLIER)->GetValue(), 1.0f);
  EXPECT_EQ(e->GetTexture(), nullptr);
  EXPECT_FLOAT_EQ(e->GetMultiplier(), 1.0f);
}

TEST_F(TextureEditorTest, InvertedTextureComesBackAsNewObjects) {
  TestTextureEditor* e = Make();
  auto inner = acolor(0.2f, 0.4f, 0.6f, 0.5f);
  auto wrapper = inverted(inner, true);
  ASSERT_TRUE(e->SetTexture(wrapper, 2.5f));
  EXPECT_EQ(Chooser(e)->GetValue(), "AColor");
  EXPECT_EQ(e->GetTextureType(), Kind::AColor);
  EXPECT_TRUE(Check(e, TextureEditor::ID_INVERT)->GetValue());
  EXPECT_TRUE(Check(e, TextureEditor::ID_INVERT_ALPHA)->IsEnabled());
  EXPECT_TRUE(Check(e, TextureEditor::ID_INVERT_ALPHA)->GetValue());
  EXPECT_FALSE(Panel(e, 0)->IsExpanded()) << "AColor has no mapping";
  EXPECT_TRUE(Panel(e, size_t(e->GetTypeIndex(Kind::AColor)))->IsExpanded());
  EXPECT_FLOAT_EQ(Spin(e, AColorPropPage::ID_ALPHA)->GetValue(), 0.5f);

  ASSERT_EQ(ConfirmModal(e), wxID_OK);
  auto result = std::dynamic_pointer_cast<InvertTexture>(e->GetTexture());
  ASSERT_NE(result, nullptr);
  // Comparing the shared pointers tests identity, while isEqual below compares contents. Together
  // they demand a deep copy: new wrapper, new inner texture, same values.
  EXPECT_NE(result, wrapper);
  EXPECT_NE(result->texture, inner);
  EXPECT_TRUE(result->isEqual(wrapper));
  EXPECT_FLOAT_EQ(e->GetMultiplier(), 2.5f);
  // The caller's objects are untouched.
  EXPECT_EQ(inner->color, LmUtils::AColor(0.2f, 0.4f, 0.6f, 0.5f));
  EXPECT_TRUE(wrapper->invertAlpha);

  // Wrappers in wrappers: the innermost one's alpha switch is shown.
  ASSERT_TRUE(e->SetTexture(inverted(inverted(acolor(1, 0, 0, 1), false), true), 1.0f));
  EXPECT_TRUE(Check(e, TextureEditor::ID_INVERT)->GetValue());
  EXPECT_FALSE(Check(e, TextureEditor::ID_INVERT_ALPHA)->GetValue());
}

TEST_F(TextureEditorTest, InvertOffDisablesInvertAlphaWhichKeepsItsValueAndIsIgnored) {
  TestTextureEditor* e = Make();
  ASSERT_TRUE(e->SetTexture(inverted(acolor(0.5f, 0.5f, 0.5f, 1), true), 1.0f));
  wxCheckBox* invert = Check(e, TextureEditor::ID_INVERT);
  invert->SetValue(false);
  // SetValue on a check box sends no event, so the click is posted by hand. The editor enables or
  // disables the alpha box in response to it.
  GuiTest::PostCommand(invert, wxEVT_CHECKBOX, 0);
  wxCheckBox* alpha = Check(e, TextureEditor::ID_INVERT_ALPHA);
  EXPECT_FALSE(alpha->IsEnabled());
  EXPECT_TRUE(alpha->GetValue());
  auto result = e->GetTexture();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->getKind(), Kind::AColor) << "no wrapper";

  invert->SetValue(true);
  GuiTest::PostCommand(invert, wxEVT_CHECKBOX, 1);
  EXPECT_TRUE(alpha->IsEnabled());
  auto again = std::dynamic_pointer_cast<InvertTexture>(e->GetTexture());
  ASSERT_NE(again, nullptr);
  // The alpha switch was never set again after invert was turned off, so its value has survived
  // the time it was disabled and counts once more.
  EXPECT_TRUE(again->invertAlpha);
}

TEST_F(TextureEditorTest, ChoosingAKindAgainStartsFromItsDefaults) {
  TestTextureEditor* e = Make();
  const int colourIndex = e->GetTypeIndex(Kind::AColor);
  Choose(e, colourIndex);
  ASSERT_EQ(e->GetTextureType(), Kind::AColor);
  auto* page = dynamic_cast<AColorPropPage*>(e->GetCurrentPage());
  ASSERT_NE(page, nullptr);
  // Loads the page directly with values unlike the defaults. The white and the alpha of 1 expected
  // below then prove a reset and are not just what was there before.
  ASSERT_TRUE(page->SetTexture(acolor(0.1f, 0.2f, 0.3f, 0.25f)));
  Choose(e, 0);
  EXPECT_EQ(e->GetTextureType(), -1);
  EXPECT_EQ(e->GetTexture(), nullptr);
  Choose(e, colourIndex);
  // Same page object but default contents: choosing a kind has to reset its existing page, since
  // no new one is built to start clean.
  EXPECT_EQ(e->GetCurrentPage(), page) << "the page is reused";
  auto result = std::dynamic_pointer_cast<AColorTexture>(e->GetTexture());
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->color, LmUtils::AColor(1, 1, 1, 1));
  EXPECT_FLOAT_EQ(Spin(page, AColorPropPage::ID_ALPHA)->GetValue(), 1.0f);
  EXPECT_EQ(page->FindWindow(AColorPropPage::ID_COLOR)->GetBackgroundColour(), wxColour(255, 255, 255));
}

// A kind the editor does not offer (a ramp) is shown as none, yet OK hands
// back a copy of it and its multiplier unless another kind was chosen.
TEST_F(TextureEditorTest, ForeignKindSurvivesConfirmation) {
  TestTextureEditor* e = Make();
  auto ramp = std::make_shared<TavLumoCore::RampTexture>();
  ASSERT_TRUE(e->SetTexture(ramp, 2.0f));
  EXPECT_EQ(Chooser(e)->GetSelection(), 0);
  ASSERT_EQ(ConfirmModal(e), wxID_OK);
  auto result = e->GetTexture();
  ASSERT_NE(result, nullptr);
  EXPECT_NE(result, ramp);
  EXPECT_TRUE(result->isEqual(ramp));
  EXPECT_FLOAT_EQ(e->GetMultiplier(), 2.0f);

  // Inverted, the copy keeps its wrapper.
  ASSERT_TRUE(e->SetTexture(inverted(ramp, true), 1.0f));
  auto wrapped = std::dynamic_pointer_cast<InvertTexture>(e->GetTexture());
  ASSERT_NE(wrapped, nullptr);
  EXPECT_TRUE(wrapped->texture && wrapped->texture->isEqual(ramp));

  // Another kind chosen: that kind is handed back, and none stays none.
  ASSERT_TRUE(e->SetTexture(ramp, 2.0f));
  Choose(e, e->GetTypeIndex(Kind::AColor));
  ASSERT_NE(e->GetTexture(), nullptr);
  EXPECT_EQ(e->GetTexture()->getKind(), Kind::AColor);
  Choose(e, 0);
  EXPECT_EQ(e->GetTexture(), nullptr);
}

TEST_F(TextureEditorTest, MultiplierAfterTheDialogClosedIsTheStoredValue) {
  TestTextureEditor* e = Make();
  ASSERT_TRUE(e->SetTexture(acolor(1, 1, 1, 1), 2.5f));
  // Differs from the 2.5 that was loaded, so reading 4 after the dialog has closed shows that
  // confirming took the value from the control.
  Spin(e, TextureEditor::ID_MULTIPLIER)->SetValue(4.0f);
  ASSERT_EQ(ConfirmModal(e), wxID_OK);
  EXPECT_FALSE(e->IsModal());
  EXPECT_FLOAT_EQ(e->GetMultiplier(), 4.0f);
}

TEST_F(TextureEditorTest, NestedEditorCascadesFromItsParentEditor) {
  TestTextureEditor* outer = Make(nullptr, wxPoint(100, 80));
  outer->Show();
  ASSERT_TRUE(outer->SetTexture(acolor(1, 1, 1, 1), 1.0f));
  // The position is read only once the window is on screen, because the nested editor is placed
  // relative to it.
  GuiTest::PumpUntil([outer] { return outer->IsShownOnScreen(); }, 2000);
  const wxPoint start = outer->GetPosition();
  // The parent is a page inside the outer editor and not the editor itself, so the enclosing
  // editor has to be found by going up the chain of parents.
  TestTextureEditor* nested = Make(outer->GetCurrentPage());
  EXPECT_EQ(nested->GetPosition(),
            start + wxPoint(4 * nested->GetCharWidth(), 2 * nested->GetCharHeight()));

  // Not under an editor, or at a given place: no cascade.
  wxDialog* plain = new wxDialog(nullptr, wxID_ANY, "plain", wxPoint(300, 300));
  TestTextureEditor* other = Make(plain, wxPoint(40, 50));
  EXPECT_EQ(other->GetPosition(), wxPoint(40, 50));
}

TEST_F(TextureEditorTest, ResizingAnEditorSetsTheSizeOfTheNext) {
  TestTextureEditor* first = Make(nullptr, wxDefaultPosition, TextureEditor::LastSize());
  first->Show();
  first->SetSize(wxSize(720, 510));
  // LastSize is static and shared by all editors. It is updated while events are handled, so the
  // loop is pumped until the new size arrives or three seconds have passed.
  ASSERT_TRUE(GuiTest::PumpUntil([] { return TextureEditor::LastSize() == wxSize(720, 510); }, 3000))
      << TextureEditor::LastSize().x << "x" << TextureEditor::LastSize().y;
  TestTextureEditor* second = Make(nullptr, wxDefaultPosition, TextureEditor::LastSize());
  EXPECT_EQ(second->GetSize(), wxSize(720, 510));
}

TEST_F(TextureEditorTest, SunChooserListsNamesSortedAndHandsBackTheChosenLight) {
  // The order of creation gives the indices used in the table below: b10 is 0, B2 is 1 and a is 2.
  // It differs from the sorted order, so an unsorted list would be noticed.
  for (const wchar_t* name : {L"b10", L"B2", L"a"}) {
    auto sun = std::make_shared<SunLight>();
    sun->name = name;
    suns.push_back(sun);
  }
  TestTextureEditor* e = Make();
  const struct {
    int answer;        // dialog result
    wxString pick;     // entry to apply
    int light;         // index into suns; -1 the default sun, -2 untouched
    long flag;
  } cases[] = {{wxID_OK, "B2", 1, 1}, {wxID_OK, "a", 2, 1}, {wxID_OK, "Default", -1, 1}, {wxID_CANCEL, "", -2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pick.utf8_string());
    GuiTest::ExpectDialog(c.answer, [&](wxDialog& dialog) {
      auto* list = dynamic_cast<wxListBox*>(dialog.FindWindow(TavLumoCore::ChooseNameDialog::ID_LIST));
      ASSERT_NE(list, nullptr);
      std::vector<wxString> items;
      for (unsigned i = 0; i < list->GetCount(); ++i) items.push_back(list->GetString(i));
      // Default comes first and the names follow without regard to case and with digits compared
      // as numbers: B2 precedes b10 because 2 is less than 10, where a plain character comparison
      // would put 10 first.
      EXPECT_EQ(items, (std::vector<wxString>{"Default", "a", "B2", "b10"}));
      EXPECT_EQ(list->GetStringSelection(), "b10") << "the sky's current sun";
      // In the cancelled case nothing is picked, and the queued answer closes the dialog.
      if (c.pick.empty()) return;
      list->SetStringSelection(c.pick);
      // The click on OK makes the dialog take over the selected entry, which the queued answer
      // alone would not show to have happened.
      wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
      click.SetEventObject(dialog.FindWindow(wxID_OK));
      dialog.FindWindow(wxID_OK)->ProcessWindowEvent(click);
    });
    TextureEditor::SunLightPtr chosen;
    wxCommandEvent ask(wxEVT_CHOOSE_SUN_LIGHT);
    // The current sun is passed by its id, here in upper case. The dialog still preselects b10, so
    // the id is matched without regard to case.
    ask.SetString(wxString(suns[0]->id).Upper());
    // The event carries the address of this pointer and the handler writes the chosen light
    // through it, so it must outlive the processing of the event.
    ask.SetClientData(&chosen);
    // -7 is a value the handler does not set. Afterwards 1 means a light was chosen, 0 that the
    // user cancelled, and an unchanged -7 that nobody answered.
    ask.SetExtraLong(-7);
    e->ProcessWindowEvent(ask);
    EXPECT_EQ(ask.GetExtraLong(), c.flag);
    const TextureEditor::SunLightPtr expected =
        c.light >= 0 ? suns[size_t(c.light)] : c.light == -1 ? TavLumoCore::getDefaultSun() : nullptr;
    EXPECT_EQ(chosen, expected);
  }

  // A host without a sun list leaves the question unanswered.
  e->hasSuns = false;
  TextureEditor::SunLightPtr untouched;
  wxCommandEvent ask(wxEVT_CHOOSE_SUN_LIGHT);
  ask.SetClientData(&untouched);
  ask.SetExtraLong(-7);
  e->ProcessWindowEvent(ask);
  EXPECT_EQ(ask.GetExtraLong(), -7);
  EXPECT_EQ(untouched, nullptr);

  wxCommandEvent byDefault(wxEVT_DEFAULT_SUN_LIGHT);
  byDefault.SetClientData(&untouched);
  // Asking for the default sun needs no list of lights: it is answered even though hasSuns is
  // still false.
  e->ProcessWindowEvent(byDefault);
  EXPECT_EQ(byDefault.GetExtraLong(), 1);
  EXPECT_EQ(untouched, TavLumoCore::getDefaultSun());
}

TEST_F(TextureEditorTest, FactoryHandsOutEditorsAndSmartPointerGivesThemBack) {
  EXPECT_EQ(TextureEditor::CreateInstance(), nullptr) << "no factory";
  TextureEditor* none = nullptr;
  TextureEditor::DestroyInstance(&none);  // nothing without a factory

  auto factory = std::make_shared<TestFactory>();
  TextureEditor::SetFactory(factory.get(), factory);
  {
    // The smart pointer gives the editor back to the factory when the block ends, so destroyed is
    // still 0 inside it and 1 after it.
    TextureEditorSmartPtr editor(TextureEditor::CreateInstance());
    ASSERT_TRUE(editor);
    EXPECT_NE(dynamic_cast<TestTextureEditor*>(editor.get()), nullptr);
    EXPECT_TRUE(editor->Create(nullptr, "Lumo -- Texture Editor"));
    EXPECT_EQ(factory->destroyed, 0);
  }
  EXPECT_EQ(factory->made, 1);
  EXPECT_EQ(factory->destroyed, 1);
}

TEST_F(TextureEditorTest, UpdateAsksForAPreviewAndDataImagesAreCached) {
  TestTextureEditor* e = Make();
  GuiTest::Click(e->FindWindow(TextureEditor::ID_UPDATE));
  EXPECT_EQ(e->previews, 1);

  // The data folder is static and outlives this editor, so the old one is put back at the end. The
  // checks in between are EXPECTs, which do not leave the function early.
  const std::wstring kept = TextureEditor::GetDataFolder();
  TextureEditor::SetDataFolder(wxString(TEXTURE_DATA_DIR).ToStdWstring());
  EXPECT_TRUE(TextureEditor::LoadDataBitmap("t.png").IsOk());
  EXPECT_TRUE(TextureEditor::LoadDataBitmap("t.png").IsOk());
  EXPECT_FALSE(TextureEditor::LoadDataBitmap("missing.png").IsOk());
  TextureEditor::SetDataFolder(kept);
}

TEST_F(TextureEditorTest, HostHooksCanRefuseLoadingAndHandingBack) {
  TestTextureEditor* e = Make();
  ASSERT_TRUE(e->SetTexture(acolor(0.5f, 0.5f, 0.5f, 1), 2.0f));
  // Set only after a texture has been loaded, so that there is a state for the refused call to
  // leave alone. That call returns true although nothing was loaded.
  e->before = 0;
  EXPECT_TRUE(e->SetTexture(nullptr, 1.0f)) << "answered at once";
  EXPECT_EQ(e->GetTextureType(), Kind::AColor) << "the dialog is untouched";
  EXPECT_FLOAT_EQ(e->GetMultiplier(), 2.0f);
  ASSERT_NE(e->GetTexture(), nullptr);
  // The page still holds its colour, yet GetTexture returns null because the host has the last
  // word on what is handed back.
  e->accept = 0;
  EXPECT_EQ(e->GetTexture(), nullptr);
}

// ---- The constant-colour page

TEST_F(TextureEditorTest, ColourPageCopiesInAndOutAndRefusesOtherKinds) {
  TestTextureEditor* e = Make();
  ASSERT_TRUE(e->SetTexture(acolor(0.5f, 1.0f, 0.0f, 0.75f), 1.0f));
  auto* page = dynamic_cast<AColorPropPage*>(e->GetCurrentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->UsesUVW());
  // Channels are rounded to the nearest byte: 0.5 x 255 is 127.5 and becomes 128.
  EXPECT_EQ(page->FindWindow(AColorPropPage::ID_COLOR)->GetBackgroundColour(), wxColour(128, 255, 0));

  auto one = page->GetTexture();
  auto two = page->GetTexture();
  ASSERT_TRUE(one && two);
  EXPECT_NE(one, two);
  EXPECT_TRUE(one->isEqual(two));

  EXPECT_FALSE(page->SetTexture(std::make_shared<TavLumoCore::CheckerTexture>()));
  EXPECT_FALSE(page->SetTexture(nullptr));
  // Neither refused call may disturb the page, so the colour loaded at the start has to be there
  // unchanged.
  EXPECT_EQ(page->GetWorkingCopy().color, LmUtils::AColor(0.5f, 1.0f, 0.0f, 0.75f));
}

TEST_F(TextureEditorTest, AlphaSpinStaysWithinZeroAndOne) {
  TestTextureEditor* e = Make();
  ASSERT_TRUE(e->SetTexture(acolor(1, 1, 1, 0.5f), 1.0f));
  auto* page = dynamic_cast<AColorPropPage*>(e->GetCurrentPage());
  ASSERT_NE(page, nullptr);
  wxFloatSpinCtrl* alpha = Spin(page, AColorPropPage::ID_ALPHA);
  const struct {
    float set;
    float shown;
  } cases[] = {{1.5f, 1.0f}, {-0.25f, 0.0f}, {0.3f, 0.3f}};
  // 1.5 is cut to 1 and -0.25 raised to 0, while 0.3 passes unchanged. No event is posted after
  // SetValue, so the page's texture has to follow the control without one.
  for (const auto& c : cases) {
    alpha->SetValue(c.set);
    EXPECT_FLOAT_EQ(alpha->GetValue(), c.shown) << c.set;
    auto result = std::dynamic_pointer_cast<AColorTexture>(page->GetTexture());
    ASSERT_NE(result, nullptr);
    EXPECT_FLOAT_EQ(result->color.alpha, c.shown);
  }
}

// A picker that confirms a fixed colour.
class FixedPicker final : public TavLumoCore::BaseColorDialog {
 public:
  bool answer = true;
  bool PickColor(wxWindow*, LmUtils::Color& out, const LmUtils::Color&) override {
    // On a cancel the output is left alone, so a page that used it regardless of the answer would
    // not get this colour.
    if (answer) out = LmUtils::Color(0.0f, 0.5f, 1.0f);
    return answer;
  }
};

TEST_F(TextureEditorTest, PickingAColourKeepsTheTypedAlpha) {
  // The colour dialog is shared by the whole program, so the current one is fetched before it is
  // replaced and set again at the end.
  auto kept = TavLumoCore::getColorDialog();
  auto picker = std::make_shared<FixedPicker>();
  TavLumoCore::setColorDialog(picker);
  TestTextureEditor* e = Make();
  ASSERT_TRUE(e->SetTexture(acolor(1, 1, 1, 1), 1.0f));
  auto* page = dynamic_cast<AColorPropPage*>(e->GetCurrentPage());
  ASSERT_NE(page, nullptr);
  // Typed before either pick. The picker returns a colour without alpha, so the 0.4 expected below
  // can only come from this control.
  Spin(page, AColorPropPage::ID_ALPHA)->SetValue(0.4f);
  picker->answer = false;
  GuiTest::Click(page->FindWindow(AColorPropPage::ID_COLOR));
  EXPECT_EQ(page->GetWorkingCopy().color.color, LmUtils::Color(1, 1, 1)) << "cancelled: nothing changes";
  picker->answer = true;
  GuiTest::Click(page->FindWindow(AColorPropPage::ID_COLOR));
  EXPECT_EQ(page->GetWorkingCopy().color, LmUtils::AColor(0.0f, 0.5f, 1.0f, 0.4f));
  EXPECT_EQ(page->FindWindow(AColorPropPage::ID_COLOR)->GetBackgroundColour(), wxColour(0, 128, 255));
  TavLumoCore::setColorDialog(kept);
}

TEST_F(TextureEditorTest, ScreenshotOfTheDialog) {
  TestTextureEditor* e = Make(nullptr, wxDefaultPosition, wxSize(640, 460));
  ASSERT_TRUE(e->SetTexture(inverted(acolor(0.2f, 0.6f, 0.9f, 1), false), 1.5f));
  e->Show();
  GuiTest::PumpUntil([e] { return e->IsShownOnScreen(); }, 2000);
  // Being on screen does not mean being painted, so pending events are handled once more before
  // the picture is taken.
  GuiTest::Pump();
  EXPECT_TRUE(GuiTest::Screenshot(e, "textureeditor"));
}

}  // namespace

namespace {

// Every type's page as the user chooses it in an editor opened at its first
// size: the window grows to show the page whole, nothing cut, nothing off
// the screen.
TEST_F(TextureEditorTest, EveryTypePageFitsTheWindowItGrowsTo) {
  // The default size leaves the choice to the editor, so growth starts from its own first size and
  // not from the 600 x 420 Make would ask for.
  TestTextureEditor* e = Make(nullptr, wxDefaultPosition, wxDefaultSize);
  e->Show();
  GuiTest::PumpUntil([&] { return e->IsShownOnScreen(); });
  const int count = int(Chooser(e)->GetCount());
  ASSERT_GT(count, 1);
  // Starts at 1 because entry 0 is None, which has no page of its own to lay out.
  for (int i = 1; i < count; ++i) {
    Choose(e, i);
    // Gives the window time to resize and lay itself out after the choice; measured at once, it
    // could still have its previous size.
    GuiTest::PumpFor(30);
    EXPECT_TRUE(GuiTest::CheckLayout(e, "texture_editor_type" + std::to_string(i), true))
        << Chooser(e)->GetString(i);
  }
  // The sky page's source button shows the default sun's name whole.
  Choose(e, e->GetTypeIndex(Kind::Sky));
  GuiTest::PumpFor(30);
  auto* sun = dynamic_cast<wxButton*>(e->FindWindow(SkyPropPage::ID_SUN));
  ASSERT_NE(sun, nullptr);
  EXPECT_EQ(sun->GetLabel(), "Default");
  // The button must be at least 2 pixels wider than its text in the current font, so the check
  // holds whatever font the display uses.
  EXPECT_GE(sun->GetSize().x, sun->GetTextExtent("Default").x + 2);
}

}  // namespace
