// The layered material connector inside a real editor frame and tree: how a
// material's layers and wrappers are loaded into the pages and built again,
// and how the tree's layer commands (add, remove, rename, select, drag) act
// on the layer panels.
#include <guitest.h>
#include <wx/image.h>
#include <wx/treectrl.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/brdf.h"
#include "core/material.h"
#include "core/materialcomposite.h"
#include "core/materiallinked.h"
#include "core/materialtree.h"
#include "core/materialwrappers.h"
#include "core/scenematerials.h"
#include "core/texture.h"
#include "coregui/foldpanel.h"
#include "lumome/editorevents.h"
#include "lumome/layeredbrdfproppage.h"
#include "lumome/layerproppages.h"
#include "lumome/mapsproppage.h"
#include "lumome/materialeditor.h"
#include "lumome/optionsproppage.h"
#include "lumome/reflectionproppages.h"
#include "lumome/scenematerialtree.h"

namespace {

using LumoME::MtlLayeredBRDFPropPage;
using LumoME::SceneMaterialTree;
using TavLumoCore::Base_BRDF;
using TavLumoCore::BaseMaterial;
using TavLumoCore::MaterialLayeredBRDF;
using TavLumoCore::SceneMaterials;
using MaterialPtr = std::shared_ptr<BaseMaterial>;
using BRDFPtr = std::shared_ptr<Base_BRDF>;
using Strings = std::vector<std::string>;
namespace BRDFKind = TavLumoCore::BRDFKind;
namespace Kind = TavLumoCore::MaterialKind;

class LayeredTestEditor : public LumoME::MaterialEditor {
 public:
  // Draws nothing and reports false, so the tests exercise pages, panels and tree without a
  // rendered preview.
  bool RenderPreview(GenericRenderWindow *) override { return false; }
};

// A validator that refuses every value: the page it sits on yields nothing.
class RefusingValue : public wxValidator {
 public:
  // SetValidator keeps a clone of what it is given, not the object itself, so this must return the
  // refusing type. It also lets a test pass a temporary.
  wxObject *Clone() const override { return new RefusingValue; }
  // The refusal comes from validation alone. Both transfers report success, so a page that yields
  // nothing does so because its check failed.
  bool Validate(wxWindow *) override { return false; }
  bool TransferToWindow() override { return true; }
  bool TransferFromWindow() override { return true; }
};

std::string utf8(const std::wstring &s) { return wxString(s).utf8_string(); }

// Makes one layer of the kind. The grey reaches diffuse and glossy layers; for other kinds it is
// ignored. The shown flag is the open state that the layer's panel takes over when the material is
// loaded.
BRDFPtr lyr(int kind, const std::wstring &name, float grey = -1.0f, bool shown = false) {
  BRDFPtr b = TavLumoCore::createBRDF(kind);
  b->name = name;
  b->contentShown = shown;
  // Blurred, or the reflection page takes a Blinn or Phong layer for a mirror.
  if (auto *g = dynamic_cast<TavLumoCore::GlossyBRDF *>(b.get())) g->hilightGlossiness = g->reflectionGlossiness = 0.8f;
  // The default of -1 keeps the colour the layer was constructed with, while 0 counts as a real
  // value and gives black.
  if (grey >= 0.0f) {
    if (auto *d = dynamic_cast<TavLumoCore::Diffuse_BRDF *>(b.get())) d->color = LmUtils::Color(grey);
    if (auto *g = dynamic_cast<TavLumoCore::GlossyBRDF *>(b.get())) g->color = LmUtils::Color(grey);
  }
  return b;
}

// Keeps the layers in the order given, without grouping them by kind, so a test can pass a mixed
// order and see what the connector makes of it.
std::shared_ptr<MaterialLayeredBRDF> layeredOf(const std::wstring &name, std::vector<BRDFPtr> layers) {
  auto m = std::make_shared<MaterialLayeredBRDF>();
  m->name = name;
  m->layers = std::move(layers);
  return m;
}

// Returns a new object on each call, so comparing texture pointers later tells whether the very
// same texture came through.
std::shared_ptr<TavLumoCore::AColorTexture> texture(float v) {
  return std::make_shared<TavLumoCore::AColorTexture>(LmUtils::AColor(v, v, v, 1.0f));
}

// The material's layers as "name:kind", in stored order.
Strings layerList(const MaterialPtr &material) {
  Strings out;
  const auto layered = std::dynamic_pointer_cast<MaterialLayeredBRDF>(material);
  // A wrapped material ends up here too: a test that compares this list also checks that the
  // material is layered at its outermost level.
  if (!layered) return {"not layered"};
  for (const BRDFPtr &b : layered->layers)
    out.push_back(b ? utf8(b->name) + ":" + std::to_string(b->getKind()) : std::string("empty"));
  return out;
}

// The chain of a stored material from the outside in, as "kind name".
Strings chainOf(MaterialPtr m) {
  Strings out;
  while (m) {
    out.push_back(std::to_string(m->getKind()) + " " + utf8(m->name));
    const auto inner = TavLumoCore::nestedMaterials(*m);
    // Goes on while there is exactly one nested material. A two-sided material is therefore listed
    // itself, but neither of its sides is followed.
    m = inner.size() == 1 ? inner.front() : nullptr;
  }
  return out;
}

// The innermost material of a wrapper chain.
MaterialPtr innermost(MaterialPtr m) {
  for (;;) {
    const auto inner = TavLumoCore::nestedMaterials(*m);
    // Stops at a material with none or several nested ones, or whose single one is null, so a
    // non-null argument never gives a null result. The argument itself must not be null, as it is
    // dereferenced at once.
    if (inner.size() != 1 || !inner.front()) return m;
    m = inner.front();
  }
}

template <class K>
std::shared_ptr<K> as(const MaterialPtr &m) {
  return std::dynamic_pointer_cast<K>(m);
}

// Sets up an empty scene material table and, after Open, a real editor with its connector. The
// usual path of a test is Show, which loads a material into the pages, then Edited, which builds
// one from them, or Stored, which reads the table. Comparing the last two tells a pending edit
// from a committed one.
class LayeredConnectorTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    LumoME::MaterialEditor::SetDataFolder(LUMOME_DATA_DIR);
    // The table is one instance shared by the tests of the process, so it is emptied before and
    // after each one; a material left over could clash with a name used here.
    SceneMaterials::instance()->clear();
  }
  void TearDown() override {
    // Destroying a frame only schedules its deletion, which the pump then carries out. The table
    // is cleared after that, so the editor is gone before its materials are. The pointer is still
    // null in a test that never opened an editor.
    if (editor) editor->Destroy();
    GuiTest::Pump();
    SceneMaterials::instance()->clear();
    GuiTest::Test::TearDown();
  }
  void Open() {
    editor = new LayeredTestEditor;
    // The connector is registered before Create, so its page sets are known when the window is
    // built. An ASSERT that fails in here leaves this helper, not the test that called it.
    LumoME::RegisterLayeredConnector(*editor);
    ASSERT_TRUE(editor->Create(nullptr, wxID_ANY, "Material Editor", wxDefaultPosition, wxSize(900, 700)));
    editor->Show();
    GuiTest::Pump();
    // Taken from the entry for the layered kind; the first test checks that the wrapper kinds lead
    // to the same object.
    connector = std::dynamic_pointer_cast<MtlLayeredBRDFPropPage>(editor->GetPageSets().at(Kind::LayeredBRDF));
    ASSERT_NE(connector, nullptr);
  }
  // Enters the material into the table, lists it and selects it as a click
  // does.
  void Show(const MaterialPtr &material) {
    // The order matters: the tree is filled from the table, and the selection looks the name up in
    // the tree. The material must therefore have a name the table accepts.
    ASSERT_TRUE(SceneMaterials::instance()->add(material));
    editor->GetMaterialTree()->LoadSceneMaterials();
    ASSERT_TRUE(editor->GetMaterialTree()->SelectMaterial(wxString(material->name)));
    GuiTest::Pump();
  }
  // Builds a new material from the current state of the pages and leaves the table alone. Null
  // means that the pages could not give one, or that nothing editable is loaded.
  MaterialPtr Edited() {
    MaterialPtr out;
    return editor->GetEditedMaterial(out) ? out : nullptr;
  }
  // Reads the table, so an edit shows up here only after it has been committed.
  static MaterialPtr Stored(const std::wstring &name) { return SceneMaterials::instance()->find(name); }

  // Captions of the layer panels in the bar, top to bottom.
  Strings Captions() const {
    // Walks the connector's own lists group by group: light layers are in group 0, reflection in
    // 1, diffuse in 2 and refraction in 3. ShownPanels reads the bar instead, so comparing both
    // checks that the lists and the window agree.
    Strings out;
    for (int k = 0; k < MtlLayeredBRDFPropPage::kLayerGroups; ++k)
      for (const auto &e : connector->GetLayers(k)) out.push_back(e.panel->GetCaption().utf8_string());
    return out;
  }
  // The caption of every shown panel of the bar, top to bottom.
  Strings ShownPanels() const {
    Strings out;
    wxSizedFoldPanelBar *bar = editor->GetFoldBar();
    for (int i = 0; i < bar->GetFoldPanelCount(); ++i) {
      const wxSizedFoldPanel *panel = bar->GetFoldPanel(size_t(i));
      // Expanded here means that the panel is visible in the bar. Whether its content is unfolded
      // is a separate state, which the tests read with IsContentShown.
      if (panel->IsExpanded()) out.push_back(panel->GetCaption().utf8_string());
    }
    return out;
  }

  // ---- The tree
  wxTreeCtrl &Ctrl() { return *editor->GetMaterialTree()->GetTreeCtrl(); }
  // Finds a layer's item by its label within one group, with the connector's group numbers. Of
  // several layers with the same name it returns the upper one; an unknown material or label gives
  // an invalid item.
  wxTreeItemId LayerItem(const wxString &material, int layerKind, const wxString &label) {
    const auto node = editor->GetMaterialTree()->FindMaterialNode(material);
    if (!node) return {};
    wxTreeItemIdValue cookie;
    const wxTreeItemId group = node->groupOf(layerKind);
    for (wxTreeItemId c = Ctrl().GetFirstChild(group, cookie); c.IsOk(); c = Ctrl().GetNextChild(group, cookie))
      if (Ctrl().GetItemText(c) == label) return c;
    return {};
  }
  wxTreeItemId GroupItem(const wxString &material, int layerKind) {
    const auto node = editor->GetMaterialTree()->FindMaterialNode(material);
    return node ? node->groupOf(layerKind) : wxTreeItemId();
  }
  // Sends a hand-made event straight to the tree control's handlers and returns after they have
  // run. True means that the event is still allowed: for a begin drag a handler had to allow it,
  // for the other types none vetoed it.
  bool TreeEvent(wxEventType type, const wxTreeItemId &item, const wxString &label = wxString()) {
    wxTreeEvent event(type, &Ctrl(), item);
    if (type == wxEVT_TREE_BEGIN_DRAG) event.Veto();  // the receiver must allow it
    event.SetLabel(label);
    Ctrl().GetEventHandler()->ProcessEvent(event);
    return event.IsAllowed();
  }
  // Runs a context menu command without opening the menu. The command works on the item selected
  // in the tree, so callers select a layer or a group first.
  void MenuCommand(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(editor->GetMaterialTree());
    editor->GetMaterialTree()->GetEventHandler()->ProcessEvent(event);
  }

  // Not deleted by the fixture: the window belongs to wxWidgets and goes through Destroy in
  // TearDown.
  LayeredTestEditor *editor = nullptr;
  std::shared_ptr<MtlLayeredBRDFPropPage> connector;
};

TEST_F(LayeredConnectorTest, OneInstanceStandsUnderTheSevenKindsAndBuildsItsPanelsOnce) {
  Open();
  // Six wrapper kinds are compared with the pointer that Open took from the layered kind. Together
  // with the count of seven below, this leaves no entry with an object of its own.
  for (int kind : {Kind::Bump, Kind::Linked, Kind::OverrideEnvironment, Kind::Displaced, Kind::ObjectExclusion,
                   Kind::AlphaContribution})
    EXPECT_EQ(editor->GetPageSets().at(kind), connector) << kind;
  EXPECT_EQ(editor->GetPageSets().size(), 7u);
  // Five markers, Options and Maps; all hidden.
  EXPECT_EQ(editor->GetFoldBar()->GetFoldPanelCount(), 7);
  // The panel count above includes hidden panels, so the bar can hold seven and still show none
  // before a material is loaded.
  EXPECT_TRUE(ShownPanels().empty());
  EXPECT_EQ(connector->GetOptionsPage()->GetId(), 23234);
  EXPECT_EQ(connector->GetMapsPage()->GetId(), 23235);
  EXPECT_EQ(connector->GetMarker(4)->GetCaption(), "LayerEnd\nMarker");
}

// What a material's layers and wrappers become in the pages and in the
// material built from them.
TEST_F(LayeredConnectorTest, LoadAndStoreCases) {
  // One material and what must become of it. The material is made by a function, so it is built
  // when its case runs and shares no objects with the others. A case that must not load has no
  // check, as the loop moves on before it would be called.
  struct Case {
    const char *what;
    std::function<MaterialPtr()> make;
    bool loads;
    Strings captions;  // layer panels, top to bottom
    // The loaded material is the one given to Show; the stored one is freshly built from the
    // pages, not read from the table.
    std::function<void(MtlLayeredBRDFPropPage &, const MaterialPtr &loaded, const MaterialPtr &stored)> check;
  };
  const Case cases[] = {
      {"grouped by kind",
       [] {
         // Given as diffuse, light, reflection. The panels and the built material both come out in
         // group order, as light, reflection, diffuse.
         return layeredOf(L"M", {lyr(BRDFKind::Diffuse, L"D"), lyr(BRDFKind::Light, L"E"),
                                 lyr(BRDFKind::Blinn, L"R")});
       },
       true,
       {"E", "R", "D"},
       [](MtlLayeredBRDFPropPage &, const MaterialPtr &, const MaterialPtr &stored) {
         EXPECT_EQ(layerList(stored), (Strings{"E:32", "R:4", "D:2"}));
         EXPECT_EQ(chainOf(stored), Strings{"1 M"});  // nothing to wrap: the bare material, selected name
       }},
      {"nameless reflection",
       [] { return layeredOf(L"M", {lyr(BRDFKind::Blinn, L"")}); },
       true,
       {"Reflection"},
       [](MtlLayeredBRDFPropPage &, const MaterialPtr &loaded, const MaterialPtr &stored) {
         EXPECT_EQ(layerList(loaded), Strings{"Reflection:4"});  // written into the loaded layer
         EXPECT_EQ(layerList(stored), Strings{"Reflection:4"});
       }},
      {"nameless reflection, name taken",
       [] {
         // The plain name "Reflection" counts as taken although the existing one is in lower case
         // and belongs to a diffuse layer. The two nameless layers therefore get the numbers 1 and
         // 2, in their stored order.
         return layeredOf(L"M", {lyr(BRDFKind::Diffuse, L"reflection"), lyr(BRDFKind::Mirror, L""),
                                 lyr(BRDFKind::Phong, L"")});
       },
       true,
       {"Reflection1", "Reflection2", "reflection"},
       [](MtlLayeredBRDFPropPage &, const MaterialPtr &, const MaterialPtr &stored) {
         EXPECT_EQ(layerList(stored), (Strings{"Reflection1:16", "Reflection2:8", "reflection:2"}));
       }},
      {"the last reflection cutoff reaches every reflection and refraction layer",
       [] {
         // The glass layer comes last and has the largest value, 0.3, but a refraction layer's
         // cutoff is not taken over while there is a reflection layer. B is the last of those, so
         // its 0.02 replaces both 0.01 and 0.3.
         auto a = lyr(BRDFKind::Blinn, L"A"), b = lyr(BRDFKind::Blinn, L"B"), g = lyr(BRDFKind::Glass, L"G");
         static_cast<TavLumoCore::GlossyBRDF &>(*a).cutoff = 0.01f;
         static_cast<TavLumoCore::GlossyBRDF &>(*b).cutoff = 0.02f;
         static_cast<TavLumoCore::Glass_BRDF &>(*g).cutoff = 0.3f;
         return layeredOf(L"M", {a, b, g});
       },
       true,
       {"A", "B", "G"},
       [](MtlLayeredBRDFPropPage &c, const MaterialPtr &, const MaterialPtr &stored) {
         EXPECT_FLOAT_EQ(c.GetOptionsPage()->GetRecord().cutoff, 0.02f);
         const auto m = as<MaterialLayeredBRDF>(stored);
         ASSERT_EQ(m->layers.size(), 3u);
         EXPECT_FLOAT_EQ(static_cast<TavLumoCore::GlossyBRDF &>(*m->layers[0]).cutoff, 0.02f);
         EXPECT_FLOAT_EQ(static_cast<TavLumoCore::GlossyBRDF &>(*m->layers[1]).cutoff, 0.02f);
         EXPECT_FLOAT_EQ(static_cast<TavLumoCore::Glass_BRDF &>(*m->layers[2]).cutoff, 0.02f);
         // The material was made without touching this flag; the build sets it because G is a
         // refraction layer.
         EXPECT_EQ(m->volumeFog, 1);
       }},
      {"only refraction layers take the default cutoff",
       [] {
         auto g = lyr(BRDFKind::Glass, L"G"), h = lyr(BRDFKind::Glass, L"H");
         // Without a reflection layer even an explicit cutoff is dropped: 0.3 on G and the
         // untouched value on H both become 0.001.
         static_cast<TavLumoCore::Glass_BRDF &>(*g).cutoff = 0.3f;
         return layeredOf(L"M", {g, h, lyr(BRDFKind::Diffuse, L"D")});
       },
       true,
       {"D", "G", "H"},
       [](MtlLayeredBRDFPropPage &c, const MaterialPtr &, const MaterialPtr &stored) {
         EXPECT_FLOAT_EQ(c.GetOptionsPage()->GetRecord().cutoff, 0.001f);
         const auto m = as<MaterialLayeredBRDF>(stored);
         // The diffuse layer moves to the front in stored order, which puts G and H at 1 and 2.
         for (int i : {1, 2}) EXPECT_FLOAT_EQ(static_cast<TavLumoCore::Glass_BRDF &>(*m->layers[i]).cutoff, 0.001f);
       }},
      {"no refraction layer clears the has-refraction flag",
       [] {
         auto m = layeredOf(L"M", {lyr(BRDFKind::Diffuse, L"D")});
         // Set against the layers on purpose. This flag is worked out again from the layers and
         // must fall back to 0, while the two below are settings and must come back as loaded.
         m->volumeFog = 1;
         m->doubleSided = 0;
         m->traceReflections = 0;
         return m;
       },
       true,
       {"D"},
       [](MtlLayeredBRDFPropPage &, const MaterialPtr &, const MaterialPtr &stored) {
         const auto m = as<MaterialLayeredBRDF>(stored);
         EXPECT_EQ(m->volumeFog, 0);
         EXPECT_EQ(m->doubleSided, 0);
         EXPECT_EQ(m->traceReflections, 0);
         // Left as constructed, so the 1 here shows that the trace flags are carried separately
         // and not cleared together.
         EXPECT_EQ(m->traceRefractions, 1);
       }},
      {"alpha 1.0 makes no wrapper",
       [] {
         auto a = std::make_shared<TavLumoCore::MaterialAlphaContribution>();
         a->name = L"M";
         a->alpha = 1.0f;
         a->baseMaterial = layeredOf(L"M_inner", {lyr(BRDFKind::Diffuse, L"D")});
         return a;
       },
       true,
       {"D"},
       [](MtlLayeredBRDFPropPage &, const MaterialPtr &, const MaterialPtr &stored) {
         // With the wrapper gone the layered material takes the selected name itself; its former
         // name, "M_inner", is not kept.
         EXPECT_EQ(chainOf(stored), Strings{"1 M"});
       }},
      {"alpha 0.999 makes one",
       [] {
         auto a = std::make_shared<TavLumoCore::MaterialAlphaContribution>();
         a->name = L"M";
         // Close to 1 but not equal to it, so a comparison that rounded or used a wide tolerance
         // would lose the wrapper and the value.
         a->alpha = 0.999f;
         a->baseMaterial = layeredOf(L"M_inner", {lyr(BRDFKind::Diffuse, L"D")});
         return a;
       },
       true,
       {"D"},
       [](MtlLayeredBRDFPropPage &, const MaterialPtr &, const MaterialPtr &stored) {
         // The inner material is named after the selected material plus a suffix for its wrapper,
         // whatever it was called before.
         EXPECT_EQ(chainOf(stored), (Strings{"11 M", "1 M_alpha_contribution_inner_mtl"}));
         EXPECT_FLOAT_EQ(as<TavLumoCore::MaterialAlphaContribution>(stored)->alpha, 0.999f);
       }},
      {"override slots with textures load on whatever their flags",
       [] {
         // None of the override flags is touched here, only the textures. In the result all four
         // are on, because a slot counts as used when it holds a texture.
         auto e = std::make_shared<TavLumoCore::MaterialOverrideEnvironment>();
         e->name = L"M";
         e->bgTex = texture(0.1f);
         e->giTex = texture(0.2f);
         e->reflectTex = texture(0.3f);
         e->refractTex = texture(0.4f);
         e->giTexMult = 2.5f;
         e->baseMaterial = layeredOf(L"X", {lyr(BRDFKind::Diffuse, L"D")});
         return e;
       },
       true,
       {"D"},
       [](MtlLayeredBRDFPropPage &c, const MaterialPtr &loaded, const MaterialPtr &stored) {
         const LumoME::MaterialMaps &maps = c.GetMapsPage()->GetRecord();
         EXPECT_TRUE(maps.backgroundOn && maps.giOn && maps.reflectionOn && maps.refractionOn);
         EXPECT_FALSE(maps.bumpOn || maps.displacementOn);
         const auto in = as<TavLumoCore::MaterialOverrideEnvironment>(loaded);
         const auto out = as<TavLumoCore::MaterialOverrideEnvironment>(stored);
         ASSERT_NE(out, nullptr);
         EXPECT_TRUE(out->overrideBg && out->overrideGi && out->overrideReflect && out->overrideRefract);
         // Compares pointers: the built material refers to the same texture object as the loaded
         // one, not to a copy with equal values.
         EXPECT_EQ(out->giTex, in->giTex);
         EXPECT_FLOAT_EQ(out->giTexMult, 2.5f);
         EXPECT_EQ(chainOf(stored), (Strings{"8 M", "1 M_override_env_inner_mtl"}));
       }},
      {"a bump directly inside a bump: the outer one counts",
       [] {
         auto inner = std::make_shared<TavLumoCore::MaterialBump>();
         inner->name = L"Inner";
         inner->bumpTex = texture(0.9f);
         // The inner bump has the multiplier 7 and the outer one 3, each with its own texture, so
         // the result shows which of them was read.
         inner->bumpTexMult = 7.0f;
         inner->baseMaterial = layeredOf(L"L", {lyr(BRDFKind::Diffuse, L"D")});
         auto outer = std::make_shared<TavLumoCore::MaterialBump>();
         outer->name = L"M";
         outer->bumpTex = texture(0.5f);
         outer->bumpTexMult = 3.0f;
         outer->baseMaterial = inner;
         return outer;
       },
       true,
       {"D"},
       [](MtlLayeredBRDFPropPage &c, const MaterialPtr &loaded, const MaterialPtr &stored) {
         // The two bumps collapse into one: the chain has a single entry of kind 3, directly
         // around the layered material.
         EXPECT_EQ(chainOf(stored), (Strings{"3 M", "1 M_bumped_inner_mtl"}));
         const auto out = as<TavLumoCore::MaterialBump>(stored);
         EXPECT_EQ(out->bumpTex, as<TavLumoCore::MaterialBump>(loaded)->bumpTex);
         EXPECT_FLOAT_EQ(out->bumpTexMult, 3.0f);
         EXPECT_EQ(c.GetKindsRead(), (std::set<int>{Kind::LayeredBRDF, Kind::Bump}));
       }},
      {"a bump without a layered material inside",
       [] {
         auto b = std::make_shared<TavLumoCore::MaterialBump>();
         b->name = L"M";
         b->bumpTex = texture(0.5f);
         // A toon material has no layers to fill the pages with, so the bump around it is refused
         // as well, even though its own kind is registered.
         b->baseMaterial = std::make_shared<TavLumoCore::MaterialToon>();
         return b;
       },
       false,
       {},
       nullptr},
      {"a bump around two layered materials",
       [] {
         // Below the two-sided material there are two layered ones, so there is no single set of
         // layers to load and the whole material is refused.
         auto two = std::make_shared<TavLumoCore::Material2Sided>();
         two->front = layeredOf(L"F", {lyr(BRDFKind::Diffuse, L"D")});
         two->back = layeredOf(L"B", {lyr(BRDFKind::Diffuse, L"D")});
         auto b = std::make_shared<TavLumoCore::MaterialBump>();
         b->name = L"M";
         b->baseMaterial = two;
         return b;
       },
       false,
       {},
       nullptr},
  };
  Open();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A plain material first, so that every case starts from shown pages.
    SceneMaterials::instance()->clear();
    Show(layeredOf(L"Before", {lyr(BRDFKind::Diffuse, L"Old1"), lyr(BRDFKind::Blinn, L"Old2")}));
    // Confirms the starting state. The reflection layer Old2 stands above the diffuse Old1,
    // although it was given second.
    ASSERT_EQ(Captions(), (Strings{"Old2", "Old1"}));
    const MaterialPtr loaded = c.make();
    Show(loaded);
    EXPECT_EQ(Captions(), c.captions);
    // A refused material must also clear what the previous one left: no layer captions, no kind,
    // no visible panel and nothing to build.
    if (!c.loads) {
      EXPECT_EQ(editor->GetCurrentKind(), -1);
      EXPECT_TRUE(ShownPanels().empty());
      EXPECT_EQ(Edited(), nullptr);
      continue;
    }
    // The current kind is that of the outermost wrapper, not of the layered material inside it.
    EXPECT_EQ(editor->GetCurrentKind(), loaded->getKind());
    Strings shown = c.captions;
    shown.push_back("Options");
    shown.push_back("Maps");
    EXPECT_EQ(ShownPanels(), shown);
    const MaterialPtr stored = Edited();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(utf8(stored->name), "M");
    c.check(*connector, loaded, stored);
  }
}

// The wrappers are nested here in the order in which the connector builds them, from the alpha
// contribution outside to the bump inside. Another order would come back rearranged and could not
// equal the input. The values are set explicitly, so that one lost on the way shows up in the
// comparison.
TEST_F(LayeredConnectorTest, AllSixWrappersComeBackAsTheyWere) {
  auto bump = std::make_shared<TavLumoCore::MaterialBump>();
  bump->bumpTex = texture(0.3f);
  bump->bumpTexMult = 2.0f;
  // In stored order (grouped by kind), so that the built material equals it.
  bump->baseMaterial = layeredOf(L"x", {lyr(BRDFKind::Blinn, L"Coat", 0.75f), lyr(BRDFKind::Diffuse, L"Base", 0.25f)});
  auto linked = std::make_shared<TavLumoCore::MaterialLinked>();
  linked->idData.kind = 0;
  linked->idData.text = L"native-17";
  linked->innerMaterial = bump;
  auto displaced = std::make_shared<TavLumoCore::MaterialDisplaced>();
  displaced->displacementTex = texture(0.6f);
  displaced->amount = 0.5f;
  displaced->keepContinuity = 0;
  displaced->baseMaterial = linked;
  auto env = std::make_shared<TavLumoCore::MaterialOverrideEnvironment>();
  env->bgTex = texture(0.1f);
  env->bgTexMult = 4.0f;
  env->overrideBg = true;
  env->baseMaterial = displaced;
  auto exclusion = std::make_shared<TavLumoCore::MaterialObjectExclusion>();
  exclusion->mode = 1;
  exclusion->objects = {L"Lamp", L"Wall"};
  exclusion->shortCircuit = false;
  exclusion->baseMaterial = env;
  auto alpha = std::make_shared<TavLumoCore::MaterialAlphaContribution>();
  alpha->alpha = 0.25f;
  alpha->baseMaterial = exclusion;
  alpha->name = L"Glass";

  Open();
  Show(alpha);
  EXPECT_EQ(connector->GetKindsRead(), (std::set<int>{1, 3, 6, 8, 9, 10, 11}));
  const MaterialPtr first = Edited();
  ASSERT_NE(first, nullptr);
  // The number is the material's kind. Each inner name is made from the selected name "Glass" and
  // the wrapper directly around it, so the suffixes do not pile up with the depth.
  const Strings chain = {"11 Glass",
                         "10 Glass_alpha_contribution_inner_mtl",
                         "8 Glass_object_exclusion_inner_mtl",
                         "9 Glass_override_env_inner_mtl",
                         "6 Glass_displaced_inner_mtl",
                         "3 Glass_linked_inner_mtl",
                         "1 Glass_bumped_inner_mtl"};
  // The names now differ from the input, where the innermost material was called "x". The equality
  // below still holds, so it does not depend on the names of nested materials.
  EXPECT_EQ(chainOf(first), chain);
  // Every value and texture of the chain, the layers included.
  EXPECT_TRUE(first->isEqual(alpha));
  // The link's identifier is looked at directly as well, so its survival does not rest on the
  // equality test alone.
  const auto links = TavLumoCore::collectMaterialsOfKind(first, Kind::Linked);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(as<TavLumoCore::MaterialLinked>(links[0])->idData.text, L"native-17");
  EXPECT_EQ(layerList(innermost(first)), (Strings{"Coat:4", "Base:2"}));

  // Stored, shown again and built again: the same chain.
  ASSERT_TRUE(SceneMaterials::instance()->rename(L"Glass", first));
  ASSERT_TRUE(editor->ShowMaterial(Stored(L"Glass")));
  // This time the input already has the suffixed names. The same chain again shows that repeated
  // editing does not append the suffixes a second time.
  const MaterialPtr second = Edited();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(chainOf(second), chain);
  EXPECT_TRUE(second->isEqual(first));
}

// A page that cannot give its layer fails the whole build: nothing reaches
// the scene material table.
TEST_F(LayeredConnectorTest, LayerPageWithoutBRDFFailsTheStore) {
  Open();
  Show(layeredOf(L"M", {lyr(BRDFKind::Diffuse, L"D", 0.2f), lyr(BRDFKind::Blinn, L"R")}));
  // Kept as a pointer, so that the test can tell the untouched table entry from a replacement with
  // equal content.
  const MaterialPtr before = Stored(L"M");
  // Renamed, so that a store would differ from the table's material.
  ASSERT_TRUE(connector->RenameLayer("D", "D2", MtlLayeredBRDFPropPage::kDiffuse));
  wxWindow *page = connector->GetLayers(MtlLayeredBRDFPropPage::kDiffuse).at(0).page;
  // Puts the refusal on the page's first child window, so the page must have at least one. Only
  // the diffuse page is affected; the reflection page could still give its layer.
  page->GetChildren().GetFirst()->GetData()->SetValidator(RefusingValue());
  EXPECT_EQ(Edited(), nullptr);
  EXPECT_FALSE(editor->CommitEdits(false));
  // The same object is still in the table, and its content is checked next. The layer is still "D"
  // and not "D2", and the order is still the ungrouped one it was given in, so no part of the
  // failed build got through.
  EXPECT_EQ(Stored(L"M"), before);
  EXPECT_EQ(layerList(Stored(L"M")), (Strings{"D:2", "R:4"}));
}

TEST_F(LayeredConnectorTest, LayerNamesNeverReachOtherPanels) {
  Open();
  // Two diffuse layers of one name, one name in two groups, and layers named
  // like the Options and Maps panels.
  Show(layeredOf(L"M", {lyr(BRDFKind::Diffuse, L"Same", 0.1f), lyr(BRDFKind::Diffuse, L"Same", 0.9f),
                        lyr(BRDFKind::Blinn, L"Same"), lyr(BRDFKind::Diffuse, L"Options"),
                        lyr(BRDFKind::Mirror, L"Maps")}));
  EXPECT_EQ(Captions(), (Strings{"Same", "Maps", "Same", "Same", "Options"}));
  // The last two entries are the real Options and Maps panels; the earlier ones with these names
  // are layers.
  EXPECT_EQ(ShownPanels(), (Strings{"Same", "Maps", "Same", "Same", "Options", "Options", "Maps"}));
  const MaterialPtr stored = Edited();
  EXPECT_EQ(layerList(stored), (Strings{"Same:4", "Maps:16", "Same:2", "Same:2", "Options:2"}));
  const auto m = as<MaterialLayeredBRDF>(stored);
  // The greys 0.1 and 0.9 tell the two layers of one name apart: each kept its own values and
  // their order stayed the same.
  EXPECT_FLOAT_EQ(static_cast<TavLumoCore::Diffuse_BRDF &>(*m->layers[2]).color.r, 0.1f);
  EXPECT_FLOAT_EQ(static_cast<TavLumoCore::Diffuse_BRDF &>(*m->layers[3]).color.r, 0.9f);

  // Selecting the reflection "Same" in the tree opens that panel only.
  Ctrl().SelectItem(LayerItem("M", 1, "Same"));
  GuiTest::Pump();
  EXPECT_TRUE(connector->GetLayers(1).at(0).panel->IsContentShown());
  // The diffuse layers called "Same" stay closed, so the group takes part in the lookup and not
  // just the name.
  for (const auto &e : connector->GetLayers(2)) EXPECT_FALSE(e.panel->IsContentShown());
  // Selecting "Options" opens the layer, not the Options page.
  ASSERT_TRUE(connector->SelectLayer("Options", 2));
  // Index 2, because the two layers called "Same" come first in the diffuse group.
  EXPECT_TRUE(connector->GetLayers(2).at(2).panel->IsContentShown());
  EXPECT_FALSE(connector->GetOptionsPanel()->IsContentShown());
  // Removing the diffuse "Maps" does nothing: it is a reflection layer.
  EXPECT_FALSE(connector->RemoveLayer("Maps", 2));
  // The real Maps panel is still visible, so the refused removal did not hide it by its caption.
  EXPECT_TRUE(connector->GetMapsPanel()->IsExpanded());
  // The reflection "Same" renamed; the diffuse ones keep their name.
  ASSERT_TRUE(connector->RenameLayer("Same", "Shiny", 1));
  EXPECT_EQ(Captions(), (Strings{"Shiny", "Maps", "Same", "Same", "Options"}));
}

// Dragging a reflection layer in the tree: the panels follow and the new
// order is stored at once.
TEST_F(LayeredConnectorTest, DraggedLayersMoveTheirPanelsAndAreStored) {
  // The order lists the reflection layers after the drop. A layer dragged down lands behind its
  // target, one dragged up lands in front of it. The diffuse layer stays last and is appended in
  // the loop.
  struct Case {
    const char *dragged;
    const char *target;
    Strings order;
  };
  const Case cases[] = {
      {"First", "Second", {"Second", "First", "Third"}},  // down behind the second
      {"Third", "First", {"Third", "First", "Second"}},   // up to the top
  };
  Open();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dragged);
    SceneMaterials::instance()->clear();
    Show(layeredOf(L"M", {lyr(BRDFKind::Blinn, L"First", 0.1f), lyr(BRDFKind::Phong, L"Second", 0.2f),
                          lyr(BRDFKind::Blinn, L"Third", 0.3f), lyr(BRDFKind::Diffuse, L"D")}));
    // The begin event names the dragged item and the end event names the drop target, so both are
    // needed, in this order.
    ASSERT_TRUE(TreeEvent(wxEVT_TREE_BEGIN_DRAG, LayerItem("M", 1, c.dragged)));
    TreeEvent(wxEVT_TREE_END_DRAG, LayerItem("M", 1, c.target));
    GuiTest::Pump();
    Strings expected = c.order;
    expected.push_back("D");
    EXPECT_EQ(Captions(), expected);
    Strings stored;
    // Cuts "First:4" down to "First", so the stored layers can be compared with the captions. The
    // list is read from the table without any commit in this test: the drop itself has to store
    // the order.
    for (const std::string &s : layerList(Stored(L"M"))) stored.push_back(s.substr(0, s.find(':')));
    EXPECT_EQ(stored, expected);
    const auto m = as<MaterialLayeredBRDF>(Stored(L"M"));
    EXPECT_FLOAT_EQ(static_cast<TavLumoCore::GlossyBRDF &>(*m->layers[1]).color.r, 0.1f);  // "First" in both
  }
}

TEST_F(LayeredConnectorTest, LayersAddedRemovedRenamedAndSelectedFromTheTree) {
  Open();
  Show(layeredOf(L"M", {lyr(BRDFKind::Diffuse, L"Base", 0.2f, true), lyr(BRDFKind::Diffuse, L"Top", 0.4f),
                        lyr(BRDFKind::Blinn, L"Coat", 0.7f)}));
  // Asks the connector again on each call, because adding and removing layers changes the list
  // during the test.
  const auto diffuse = [this] { return connector->GetLayers(MtlLayeredBRDFPropPage::kDiffuse); };
  ASSERT_EQ(diffuse().size(), 2u);
  // A layer's open state comes with its BRDF.
  EXPECT_TRUE(diffuse()[0].panel->IsContentShown());
  EXPECT_FALSE(diffuse()[1].panel->IsContentShown());

  // Selecting a layer opens it and leaves the others as they are.
  Ctrl().SelectItem(LayerItem("M", 2, "Top"));
  GuiTest::Pump();
  // Base was open from loading and stays open next to Top: selecting one layer does not close
  // another.
  EXPECT_TRUE(diffuse()[0].panel->IsContentShown());
  EXPECT_TRUE(diffuse()[1].panel->IsContentShown());
  EXPECT_FALSE(connector->GetLayers(1).at(0).panel->IsContentShown());

  // A rename keeps the page and its values and stores the new name.
  Ctrl().SelectItem(LayerItem("M", 1, "Coat"));
  // Remembered to show that the rename works on the existing page; a newly made one would have
  // another address.
  wxWindow *coatPage = connector->GetLayers(1).at(0).page;
  ASSERT_TRUE(TreeEvent(wxEVT_TREE_BEGIN_LABEL_EDIT, LayerItem("M", 1, "Coat")));
  ASSERT_TRUE(TreeEvent(wxEVT_TREE_END_LABEL_EDIT, LayerItem("M", 1, "Coat"), "Varnish"));
  EXPECT_EQ(connector->GetLayers(1).at(0).page, coatPage);
  MaterialPtr stored = Edited();
  EXPECT_EQ(layerList(stored), (Strings{"Varnish:4", "Base:2", "Top:2"}));
  // The grey 0.7 from loading is still there under the new name.
  EXPECT_FLOAT_EQ(static_cast<TavLumoCore::GlossyBRDF &>(*as<MaterialLayeredBRDF>(stored)->layers[0]).color.r, 0.7f);

  // Removed, then a layer of the same kind added: the same page, now with
  // the new name, the kind's defaults and its content closed.
  wxWindow *topPage = diffuse()[1].page;
  Ctrl().SelectItem(LayerItem("M", 2, "Top"));
  // Removes the layer selected just before. Its page is not destroyed but goes to the spare pages
  // of its group, which is why the count below is 1.
  MenuCommand(SceneMaterialTree::ID_REMOVE_LAYER);
  EXPECT_EQ(diffuse().size(), 1u);
  EXPECT_EQ(connector->GetSparePageCount(2), 1u);
  // Selecting the group, not a layer in it, tells the add command which kind to make.
  Ctrl().SelectItem(GroupItem("M", 2));
  MenuCommand(SceneMaterialTree::ID_ADD_LAYER);
  ASSERT_EQ(diffuse().size(), 2u);
  EXPECT_EQ(diffuse()[1].page, topPage);
  EXPECT_EQ(connector->GetSparePageCount(2), 0u);
  EXPECT_EQ(diffuse()[1].panel->GetCaption(), "Diffuse");
  EXPECT_FALSE(diffuse()[1].panel->IsContentShown());
  const TavLumoCore::Diffuse_BRDF defaults;
  // The page had held a grey of 0.4 as "Top". Reused, it must show the colour of a newly
  // constructed layer and nothing of the old one.
  EXPECT_FLOAT_EQ(static_cast<LumoME::DiffusePropPage *>(topPage)->GetWorkingCopy().color.r, defaults.color.r);

  // A layer of a kind without spare page: a new page with the defaults.
  Ctrl().SelectItem(GroupItem("M", 3));
  MenuCommand(SceneMaterialTree::ID_ADD_LAYER);
  const auto refraction = connector->GetLayers(MtlLayeredBRDFPropPage::kRefraction);
  ASSERT_EQ(refraction.size(), 1u);
  EXPECT_EQ(refraction[0].panel->GetCaption(), "Refraction");
  EXPECT_FALSE(refraction[0].panel->IsContentShown());
  stored = Edited();
  // Added layers go to the end of their group and are named after it, so "Diffuse" follows "Base"
  // and the refraction layer closes the list.
  EXPECT_EQ(layerList(stored), (Strings{"Varnish:4", "Base:2", "Diffuse:2", "Refraction:1"}));
  const auto m = as<MaterialLayeredBRDF>(stored);
  EXPECT_TRUE(m->layers[2]->isEqual(std::make_shared<TavLumoCore::Diffuse_BRDF>()));
  EXPECT_EQ(m->volumeFog, 1);
  // The open state goes back into the layer when the material is built, so it is kept with the
  // material: Base is open, the added layer closed.
  EXPECT_TRUE(m->layers[1]->contentShown);
  EXPECT_FALSE(m->layers[2]->contentShown);

  // Selecting another material clears the layer panels into the pool.
  Show(layeredOf(L"Other", {lyr(BRDFKind::Light, L"Glow")}));
  EXPECT_EQ(Captions(), Strings{"Glow"});
  // The pool was empty after the reuse; the pages of "Base" and "Diffuse" go back into it, which
  // makes two.
  EXPECT_EQ(connector->GetSparePageCount(2), 2u);
}

TEST_F(LayeredConnectorTest, Screenshot) {
  Open();
  Show(layeredOf(L"Brick", {lyr(BRDFKind::Diffuse, L"Base", 0.6f, true), lyr(BRDFKind::Blinn, L"Coat", 0.8f),
                            lyr(BRDFKind::Light, L"Glow")}));
  ASSERT_TRUE(connector->SelectLayer("Coat", MtlLayeredBRDFPropPage::kReflection));
  connector->GetOptionsPanel()->ShowContent(true);
  Ctrl().ExpandAll();
  GuiTest::Pump();
  EXPECT_TRUE(connector->GetOptionsPanel()->IsContentShown());
  editor->Refresh();
  // Refresh only marks the window as outdated; Update paints it at once, so the picture shows the
  // final state.
  editor->Update();
  GuiTest::Pump();

  ASSERT_TRUE(GuiTest::Screenshot(editor, "layeredconnector"));
  wxImage shot;
  ASSERT_TRUE(shot.LoadFile(wxString::FromUTF8(GuiTest::ScreenshotDir() + "/layeredconnector.png")));
  // Holds the distinct colours, each packed into one number: red 255, green 128, blue 0 becomes
  // 0xFF8000.
  std::set<unsigned long> colours;
  const unsigned char *px = shot.GetData();
  // Takes every seventh pixel to keep the set cheap; a picture of 900 by 700 pixels gives 90000
  // samples.
  for (int i = 0; i < shot.GetWidth() * shot.GetHeight(); i += 7)
    colours.insert((unsigned long)px[3 * i] << 16 | (unsigned long)px[3 * i + 1] << 8 | px[3 * i + 2]);
  // No reference picture is compared. A window that painted nothing would have only a few colours,
  // so more than eight is taken as a sign that its contents were drawn.
  EXPECT_GT(colours.size(), 8u);
}

}  // namespace
