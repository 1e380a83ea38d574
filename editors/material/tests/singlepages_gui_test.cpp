// The pages of the materials built on other scene materials (toon, angle
// blend, two-sided, Qel two-sided) inside a real editor frame over the scene
// material table. The name chooser, the message boxes, the colour dialog
// and the texture editor are answered by the modal-dialog hook.
#include <guitest.h>
#include <wx/checkbox.h>
#include <wx/colordlg.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>

#include <functional>
#include <string>
#include <vector>

#include "core/materiallinked.h"
#include "core/quickarchive.h"
#include "core/scenematerials.h"
#include "core/textutils.h"
#include "coregui/dialogs.h"
#include "coregui/foldpanel.h"
#include "coregui/spinctrl.h"
#include "lumome/editorevents.h"
#include "lumome/materialeditor.h"
#include "lumome/scenematerialtree.h"
#include "lumome/singlepageconnectors.h"
#include "texture/textureeditor.h"
#include "texturehost_support.h"  // editors/texture/tests

namespace {

using LumoME::InternalMtl2SidedPropPage;
using LumoME::InternalMtlAngleBlendPropPage;
using LumoME::InternalMtlQel2SidedPropPage;
using LumoME::InternalMtlToonPropPage;
using LumoME::MaterialEditor;
using LumoME::MaterialPtr;
using LumoME::SubMaterialPage;
using TavLumoCore::SceneMaterials;
using Toon = InternalMtlToonPropPage;

std::string str(const wxString &s) { return s.utf8_string(); }

class Editor : public MaterialEditor {
 public:
  bool RenderPreview(GenericRenderWindow *) override { return false; }
};

// The toon connector, recording what is asked of its panel.
class RecordingToon : public LumoME::MtlToonPropPage {
 public:
  bool ShowPages(bool show) override {
    shows.push_back(show);
    return MtlToonPropPage::ShowPages(show);
  }
  std::vector<bool> shows;
};

// A texture editor that records whether it was given a slot colour.
class SlotColourEditor : public TextureEditor {
 public:
  void SetSlotColor(const LmUtils::Color &colour) override {
    gotColour = true;
    TextureEditor::SetSlotColor(colour);
  }
  std::vector<int> GetAllowedTypes() override { return {TavLumoCore::TextureKind::AColor}; }
  wxArrayString GetTypeNames() override {
    wxArrayString names;
    names.Add("AColor");
    return names;
  }
  void RenderPreview(GenericRenderWindow *) override {}
  bool gotColour = false;
};

class SlotColourFactory : public GenericFactory<TextureEditor> {
 public:
  TextureEditor *create() override { return new SlotColourEditor; }
  void destroy(TextureEditor **editor) override { TextureHostSupport::DisposeEditor(editor); }
};

MaterialPtr layered(const std::wstring &name) {
  auto m = TavLumoCore::createMaterial(TavLumoCore::MaterialKind::LayeredBRDF);
  m->name = name;
  return m;
}

template <class Kind>
std::shared_ptr<Kind> named(const std::wstring &name) {
  auto m = std::make_shared<Kind>();
  m->name = name;
  return m;
}

MaterialPtr reference(const std::wstring &name) { return SceneMaterials::instance()->createMaterialReference(name); }

// The scene material a stored sub-material refers to: "-" for none, "?" for
// a reference to no scene material, "held <name>" for a material that is
// not a reference.
std::string referred(const MaterialPtr &held) {
  if (!held) return "-";
  if (held->getKind() != TavLumoCore::MaterialKind::Reference) return "held " + TavLumoCore::wideToUtf8(held->name);
  const auto &id = static_cast<TavLumoCore::MaterialReference &>(*held).referenceId;
  const MaterialPtr found = SceneMaterials::instance()->findById(id);
  return found ? TavLumoCore::wideToUtf8(found->name) : "?";
}

template <class Kind>
std::shared_ptr<Kind> stored(const std::wstring &name) {
  return std::dynamic_pointer_cast<Kind>(SceneMaterials::instance()->find(name));
}

// The next name chooser picks `entry` ("None" included); an empty entry
// cancels it. `during` runs while the chooser is open.
void expectChoice(const wxString &entry, std::function<void()> during = nullptr) {
  GuiTest::ExpectDialog(
      entry.empty() ? wxID_CANCEL : wxID_OK,
      [entry, during](wxDialog &dialog) {
        auto *list = dynamic_cast<wxListBox *>(dialog.FindWindow(TavLumoCore::ChooseNameDialog::ID_LIST));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(str(list->GetString(0)), "None");
        if (during) during();
        if (entry.empty()) return;
        ASSERT_TRUE(list->SetStringSelection(entry)) << str(entry);
        wxCommandEvent apply(wxEVT_BUTTON, wxID_OK);
        dialog.FindWindow(wxID_OK)->ProcessWindowEvent(apply);
      },
      "Choose...");
}

// The next modal dialog is a message box with that text and caption.
void expectMessage(const std::string &text, const std::string &caption = "Message") {
  GuiTest::ExpectDialog(wxID_OK, [text, caption](wxDialog &dialog) {
    auto *box = dynamic_cast<wxMessageDialogBase *>(&dialog);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(str(box->GetMessage()), text);
    EXPECT_EQ(str(dialog.GetTitle()), caption);
  });
}

wxString label(wxWindow *page, int id) { return page->FindWindow(id)->GetLabel(); }

wxFloatSpinCtrl *spinById(wxWindow *page, int id) { return dynamic_cast<wxFloatSpinCtrl *>(page->FindWindow(id)); }

std::vector<wxFloatSpinCtrl *> spinners(wxWindow *page) {
  std::vector<wxFloatSpinCtrl *> found;
  for (wxWindow *child : page->GetChildren())
    if (auto *spin = dynamic_cast<wxFloatSpinCtrl *>(child)) found.push_back(spin);
  return found;
}

const char *const kTwoSidedRefused = "Can not apply a 2-sided material as a side for a 2-sided material";

class SinglePagesTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    MaterialEditor::SetDataFolder(LUMOME_DATA_DIR);
    auto table = SceneMaterials::instance();
    table->clear();
    auto toon = named<TavLumoCore::MaterialToon>(L"Toon1");
    toon->id = L"{toon-1}";
    toon->lineUnits = 3.5f;
    toon->lineColor = LmUtils::Color(1.0f, 0.0f, 0.0f);
    toon->doSilhouetteMult = true;
    ASSERT_TRUE(table->add(layered(L"Alpha")));
    ASSERT_TRUE(table->add(layered(L"Beta")));
    toon->baseMaterial = reference(L"Alpha");
    ASSERT_TRUE(table->add(toon));
    ASSERT_TRUE(table->add(named<TavLumoCore::MaterialToon>(L"Toon2")));
    auto blend = named<TavLumoCore::MaterialAngleBlend>(L"Blend");
    blend->firstMaterial = reference(L"Alpha");
    ASSERT_TRUE(table->add(blend));
    ASSERT_TRUE(table->add(named<TavLumoCore::Material2Sided>(L"Twin")));
    auto qel = named<TavLumoCore::MaterialQel2Sided>(L"Qel");
    qel->forceOneSided = true;
    ASSERT_TRUE(table->add(qel));

    editor = new Editor;
    LumoME::RegisterSinglePageConnectors(*editor);
    for (int kind : {5, 7, 12, 14}) ASSERT_EQ(editor->GetPageSets().count(kind), 1u) << kind;
    toonPages = std::make_shared<RecordingToon>();
    editor->RegisterPageSet(14, toonPages);
    ASSERT_TRUE(editor->Create(nullptr, wxID_ANY, "Material Editor", wxDefaultPosition, wxSize(760, 480)));
    editor->Show();
    GuiTest::Pump();
  }
  void TearDown() override {
    if (editor) editor->Destroy();
    GuiTest::Pump();
    SceneMaterials::instance()->clear();
    GuiTest::Test::TearDown();
  }

  void Select(const wxString &name) {
    ASSERT_TRUE(editor->GetMaterialTree()->SelectMaterial(name));
    GuiTest::Pump();
    ASSERT_EQ(str(editor->GetCurrentMaterialName()), str(name));
  }
  // Puts the material into the table in place of its namesake and shows it.
  void Reload(const MaterialPtr &material) {
    auto table = SceneMaterials::instance();
    ASSERT_TRUE(table->rename(material->name, material));
    ASSERT_TRUE(editor->ShowMaterial(table->find(material->name)));
  }
  template <class Page>
  Page *PageOf(int kind) {
    auto *connector = dynamic_cast<LumoME::SinglePagePropPage *>(editor->GetPageSets().at(kind).get());
    wxSizedFoldPanel *panel = editor->GetFoldBar()->FindFoldPanel(connector->GetKindName());
    return panel ? dynamic_cast<Page *>(panel->GetWindow(0)) : nullptr;
  }
  bool Shown(const wxString &caption) {
    wxSizedFoldPanel *panel = editor->GetFoldBar()->FindFoldPanel(caption);
    return panel && panel->IsExpanded() && panel->IsContentShown();
  }
  MaterialPtr Edited() {
    MaterialPtr out;
    EXPECT_TRUE(editor->GetEditedMaterial(out));
    return out;
  }
  std::shared_ptr<TavLumoCore::MaterialToon> EditedToon() {
    return std::dynamic_pointer_cast<TavLumoCore::MaterialToon>(Edited());
  }

  Editor *editor = nullptr;
  std::shared_ptr<RecordingToon> toonPages;
};

// ---------------------------------------------------------------------------
// The connectors

TEST_F(SinglePagesTest, EachKindShowsItsOwnPanelAndNoticesHideIt) {
  const std::pair<const char *, const char *> kPanels[] = {
      {"Toon1", "LumoToonMtl"}, {"Blend", "LumoAngleBlendMtl"}, {"Twin", "Lumo2SidedMtl"}, {"Qel", "LumoQel2SidedMtl"}};
  for (const auto &p : kPanels) EXPECT_FALSE(Shown(p.second)) << p.second;  // hidden until loaded
  EXPECT_NE(PageOf<Toon>(14), nullptr);
  EXPECT_EQ(str(PageOf<Toon>(14)->GetName()), "InternalMtlToonPropPage");
  EXPECT_EQ(str(PageOf<InternalMtl2SidedPropPage>(5)->GetName()), "InternalMtl2SidedPropPage");
  for (const auto &p : kPanels) {
    Select(p.first);
    for (const auto &q : kPanels) EXPECT_EQ(Shown(q.second), q.first == p.first) << p.first << " " << q.second;
  }

  // A selection notice hides the panel even when the next material is a toon
  // too; its load shows it again.
  Select("Toon1");
  toonPages->shows.clear();
  Select("Toon2");
  EXPECT_EQ(toonPages->shows, (std::vector<bool>{false, true}));
  EXPECT_TRUE(Shown("LumoToonMtl"));
  EXPECT_EQ(editor->GetCurrentKind(), 14);

  // The cleared notice hides it and goes no further.
  wxCommandEvent cleared(LumoME::EVT_LAYERS_CLEARED, MaterialEditor::ID_MATERIAL_TREE);
  EXPECT_TRUE(editor->DispatchToPageSet(cleared));
  EXPECT_FALSE(Shown("LumoToonMtl"));
}

// ---------------------------------------------------------------------------
// Toon material

TEST_F(SinglePagesTest, ToonBaseMaterialShowsTheReferredSceneMaterial) {
  Select("Toon1");
  Toon *page = PageOf<Toon>(14);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(str(label(page, Toon::ID_BASE_MATERIAL)), "Alpha");
  EXPECT_EQ(str(page->FindWindow(Toon::ID_BASE_MATERIAL)->GetToolTipText()), "Alpha");

  // The reference holds the id: a rename shows at the next load.
  ASSERT_TRUE(editor->RenameSceneMaterial("Renamed", "Alpha"));
  Reload(stored<TavLumoCore::MaterialToon>(L"Toon1"));
  EXPECT_EQ(str(label(page, Toon::ID_BASE_MATERIAL)), "Renamed");
  EXPECT_EQ(referred(EditedToon()->baseMaterial), "Renamed");

  // A removed base shows an empty button and is stored as none.
  ASSERT_TRUE(SceneMaterials::instance()->remove(L"Renamed"));
  Reload(stored<TavLumoCore::MaterialToon>(L"Toon1"));
  EXPECT_EQ(str(label(page, Toon::ID_BASE_MATERIAL)), "None");
  EXPECT_EQ(referred(EditedToon()->baseMaterial), "-");

  // A base held inside the toon shows its own name and is stored as a
  // reference to the scene material of that name, if any.
  struct Case {
    std::wstring heldName;
    std::string storedAs;
  };
  for (const Case &c : {Case{L"Beta", "Beta"}, Case{L"Inner", "?"}}) {
    auto toon = stored<TavLumoCore::MaterialToon>(L"Toon1");
    toon->baseMaterial = layered(c.heldName);
    Reload(toon);
    EXPECT_EQ(label(page, Toon::ID_BASE_MATERIAL), wxString(c.heldName));
    const auto edited = EditedToon();
    ASSERT_EQ(edited->baseMaterial->getKind(), TavLumoCore::MaterialKind::Reference);
    EXPECT_EQ(referred(edited->baseMaterial), c.storedAs);
  }
}

TEST_F(SinglePagesTest, ToonBaseMaterialChoice) {
  Select("Toon1");
  Toon *page = PageOf<Toon>(14);
  wxWindow *button = page->FindWindow(Toon::ID_BASE_MATERIAL);

  // A chosen material is stored at once.
  expectChoice("Beta");
  GuiTest::Click(button);
  EXPECT_EQ(str(button->GetLabel()), "Beta");
  EXPECT_EQ(referred(stored<TavLumoCore::MaterialToon>(L"Toon1")->baseMaterial), "Beta");

  // Cancelled: nothing changes. A name gone meanwhile is refused.
  expectChoice("");
  GuiTest::Click(button);
  expectChoice("Alpha", [] { SceneMaterials::instance()->remove(L"Alpha"); });
  expectMessage("Invalid material selection");
  GuiTest::Click(button);
  EXPECT_EQ(str(button->GetLabel()), "Beta");

  // The edited material itself is refused and clears the choice.
  expectChoice("Toon1");
  expectMessage("You can not use this material as its own base material!", "Invalid material");
  GuiTest::Click(button);
  EXPECT_EQ(str(button->GetLabel()), "None");
  EXPECT_EQ(referred(stored<TavLumoCore::MaterialToon>(L"Toon1")->baseMaterial), "-");

  expectChoice("Beta");
  GuiTest::Click(button);
  expectChoice("None");
  GuiTest::Click(button);
  EXPECT_EQ(str(button->GetLabel()), "None");
  EXPECT_EQ(referred(stored<TavLumoCore::MaterialToon>(L"Toon1")->baseMaterial), "-");
  EXPECT_EQ(editor->GetUpdateDepth(), 0);
}

TEST_F(SinglePagesTest, ToonSpinnerRanges) {
  Select("Toon1");
  Toon *page = PageOf<Toon>(14);
  struct Case {
    int id;
    float top;  // what a large value is clamped to
  };
  const Case cases[] = {{Toon::ID_TRACE_BIAS, 0.99999f},   {Toon::ID_OVERLAP_THRESHOLD, 1.0f},
                        {Toon::ID_NORMAL_THRESHOLD, 1.0f}, {Toon::ID_OPACITY, 1.0f},
                        {Toon::ID_LINE_WIDTH, 1e30f},      {Toon::ID_DISTORTION, 1e30f},
                        {Toon::ID_SILHOUETTE_MULT, 1e30f}};
  for (const Case &c : cases) {
    wxFloatSpinCtrl *spin = spinById(page, c.id);
    ASSERT_NE(spin, nullptr) << c.id;
    spin->SetValue(1e30f);
    EXPECT_FLOAT_EQ(spin->GetValue(), c.top) << c.id;
    spin->SetValue(-1.0f);
    EXPECT_EQ(spin->GetValue(), 0.0f) << c.id;
  }
}

TEST_F(SinglePagesTest, ToonControlsAndStore) {
  // The silhouette multiplier follows the loaded flag, also after a toon
  // that had it on, and the box at once.
  Select("Toon1");
  Toon *page = PageOf<Toon>(14);
  EXPECT_TRUE(page->FindWindow(Toon::ID_SILHOUETTE_MULT)->IsEnabled());
  Select("Toon2");
  EXPECT_FALSE(page->FindWindow(Toon::ID_SILHOUETTE_MULT)->IsEnabled());
  auto *box = dynamic_cast<wxCheckBox *>(page->FindWindow(Toon::ID_SILHOUETTE_ON));
  box->SetValue(true);
  GuiTest::PostCommand(box, wxEVT_CHECKBOX, 1);
  EXPECT_TRUE(page->FindWindow(Toon::ID_SILHOUETTE_MULT)->IsEnabled());
  EXPECT_TRUE(EditedToon()->doSilhouetteMult);

  // "World" is world units, "Pixel" not; a load shows the stored mode.
  Select("Toon1");
  auto *mode = dynamic_cast<wxComboBox *>(page->FindWindow(Toon::ID_LINE_WIDTH_MODE));
  for (int index : {1, 0}) {
    mode->SetSelection(index);
    GuiTest::PostCommand(mode, wxEVT_COMBOBOX, index);
    EXPECT_EQ(EditedToon()->divideByDist, index == 1);
  }
  auto world = stored<TavLumoCore::MaterialToon>(L"Toon1");
  world->divideByDist = true;
  Reload(world);
  EXPECT_EQ(mode->GetSelection(), 1);

  // The store keeps the id and the line units and takes the tree's name.
  spinById(page, Toon::ID_LINE_WIDTH)->SetValue(4.0f);
  const auto edited = EditedToon();
  EXPECT_EQ(edited->id, L"{toon-1}");
  EXPECT_EQ(edited->lineUnits, 3.5f);
  EXPECT_EQ(edited->name, L"Toon1");
  EXPECT_EQ(edited->lineWidth, 4.0f);

  // The line colour's texture editor gets no colour.
  auto factory = std::make_shared<SlotColourFactory>();
  TextureEditor::SetFactory(factory.get(), factory);
  bool gotColour = true;
  GuiTest::ExpectDialog(
      wxID_CANCEL, [&gotColour](wxDialog &dialog) { gotColour = dynamic_cast<SlotColourEditor &>(dialog).gotColour; });
  GuiTest::Click(page->FindWindow(Toon::ID_LINE_COLOR_TEXTURE));
  TextureEditor::SetFactory(nullptr, nullptr);
  EXPECT_FALSE(gotColour);
}

// ---------------------------------------------------------------------------
// Angle blend and the two-sided kinds

TEST_F(SinglePagesTest, AngleBlendPage) {
  Select("Blend");
  auto *page = PageOf<InternalMtlAngleBlendPropPage>(12);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(str(label(page, SubMaterialPage::ID_FIRST)), "Alpha");
  EXPECT_EQ(str(label(page, SubMaterialPage::ID_SECOND)), "None");

  const auto angles = spinners(page);
  ASSERT_EQ(angles.size(), 2u);
  for (wxFloatSpinCtrl *spin : angles) {
    EXPECT_EQ(spin->GetIncrement(), 1.0f);
    spin->SetValue(400.0f);
    EXPECT_EQ(spin->GetValue(), 360.0f);
    spin->SetValue(-3.0f);
    EXPECT_EQ(spin->GetValue(), 0.0f);
  }
  angles[0]->SetValue(30.0f);
  angles[1]->SetValue(20.0f);  // not checked against the start

  // An empty slot is a reference to no material; the angles come from the
  // page.
  const auto edited = std::dynamic_pointer_cast<TavLumoCore::MaterialAngleBlend>(Edited());
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(referred(edited->firstMaterial), "Alpha");
  ASSERT_NE(edited->secondMaterial, nullptr);
  EXPECT_EQ(referred(edited->secondMaterial), "?");
  EXPECT_EQ(edited->startAngle, 30.0f);
  EXPECT_EQ(edited->stopAngle, 20.0f);
  EXPECT_EQ(edited->name, L"Blend");

  // The blend itself is refused as a sub-material.
  expectChoice("Blend");
  expectMessage(kTwoSidedRefused);
  GuiTest::Click(page->FindWindow(SubMaterialPage::ID_FIRST));
  EXPECT_EQ(str(label(page, SubMaterialPage::ID_FIRST)), "Alpha");
  EXPECT_FALSE(page->SetMaterial(SceneMaterials::instance()->find(L"Twin")));
  EXPECT_EQ(str(label(page, SubMaterialPage::ID_FIRST)), "Alpha");
}

TEST_F(SinglePagesTest, TwoSidedKindsAreRefusedAsSides) {
  Select("Twin");
  auto *page = PageOf<InternalMtl2SidedPropPage>(5);
  for (const char *side : {"Twin", "Qel", "Blend"}) {
    expectChoice(side);
    expectMessage(kTwoSidedRefused);
    GuiTest::Click(page->FindWindow(SubMaterialPage::ID_SECOND));
    EXPECT_EQ(str(label(page, SubMaterialPage::ID_SECOND)), "None") << side;
  }
  EXPECT_EQ(editor->GetUpdateDepth(), 0);

  // Without scene materials there is nothing to choose from.
  SceneMaterials::instance()->clear();
  expectMessage("No Lumo scene materials to choose from");
  GuiTest::Click(page->FindWindow(SubMaterialPage::ID_FIRST));
}

TEST_F(SinglePagesTest, TwoSidedStoreKeepsWhatThePageDoesNotShow) {
  // A two-sided material as a file gives it: textures and a second colour.
  auto original = named<TavLumoCore::Material2Sided>(L"Twin");
  original->id = L"{twin}";
  original->translucency = LmUtils::Color(0.31f, 0.31f, 0.31f);
  original->translucencyTex = std::make_shared<TavLumoCore::AColorTexture>(LmUtils::AColor(0.1f, 0.2f, 0.3f, 1.0f));
  original->translucencyTexMult = 0.25f;
  original->secondTex = std::make_shared<TavLumoCore::AColorTexture>(LmUtils::AColor(0.4f, 0.5f, 0.6f, 1.0f));
  original->secondColor = LmUtils::Color(0.7f, 0.8f, 0.9f);
  original->secondTexMult = 2.0f;
  original->forceOneSided = true;
  TavLumoCore::QuickArchive archive;
  ASSERT_TRUE(original->Serialize(archive));
  auto read = std::make_shared<TavLumoCore::Material2Sided>();
  ASSERT_TRUE(read->Deserialize(archive));
  ASSERT_TRUE(read->isEqual(original));
  ASSERT_TRUE(SceneMaterials::instance()->rename(L"Twin", read));

  Select("Twin");
  auto *page = PageOf<InternalMtl2SidedPropPage>(5);
  EXPECT_TRUE(dynamic_cast<wxCheckBox *>(page->FindWindow(InternalMtl2SidedPropPage::ID_FORCE_ONE_SIDED))->GetValue());

  // A colour from the dialog waits for the next commit. (Answered unseen,
  // the dialog confirms its start colour in steps of 1/255.)
  GuiTest::ExpectDialog(wxID_OK, nullptr, "Choose color...");
  GuiTest::Click(page->FindWindow(InternalMtl2SidedPropPage::ID_COLOR));
  EXPECT_EQ(stored<TavLumoCore::Material2Sided>(L"Twin")->translucency.r, 0.31f);
  EXPECT_TRUE(editor->CommitEdits(false));
  auto twin = stored<TavLumoCore::Material2Sided>(L"Twin");
  EXPECT_FLOAT_EQ(twin->translucency.r, 79.0f / 255.0f);

  // Every value without a control survives, the id too.
  auto expected = std::make_shared<TavLumoCore::Material2Sided>(*original);
  expected->translucency = twin->translucency;
  expected->front = reference(L"");
  expected->back = reference(L"");
  EXPECT_TRUE(twin->isEqual(expected));
  EXPECT_EQ(twin->id, L"{twin}");

  // A changed side is stored at once.
  expectChoice("Alpha");
  GuiTest::Click(page->FindWindow(SubMaterialPage::ID_FIRST));
  twin = stored<TavLumoCore::Material2Sided>(L"Twin");
  EXPECT_EQ(referred(twin->front), "Alpha");
  EXPECT_EQ(referred(twin->back), "?");
  EXPECT_EQ(twin->secondColor, original->secondColor);
  EXPECT_TRUE(twin->secondTex != nullptr);
}

TEST_F(SinglePagesTest, QelTwoSidedStoreKeepsItsForceOneSidedFlag) {
  Select("Qel");
  auto *page = PageOf<InternalMtlQel2SidedPropPage>(7);
  expectChoice("Beta");
  GuiTest::Click(page->FindWindow(SubMaterialPage::ID_SECOND));
  EXPECT_EQ(str(label(page, SubMaterialPage::ID_SECOND)), "Beta");
  const auto qel = stored<TavLumoCore::MaterialQel2Sided>(L"Qel");
  EXPECT_TRUE(qel->forceOneSided);
  EXPECT_EQ(referred(qel->back), "Beta");
  EXPECT_EQ(referred(qel->front), "?");
}

}  // namespace
