// The scene material tree in a window: listing, names, selection, renames,
// context menus, the Delete key, layer dragging, file dialogs and new
// materials, with the editor's command events collected by the parent.
#include <guitest.h>
#include <wx/file.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include <functional>
#include <string>
#include <vector>

#include "core/brdf.h"
#include "core/materialcomposite.h"
#include "core/materiallinked.h"
#include "core/materialwrappers.h"
#include "core/scenematerials.h"
#include "lumome/editorevents.h"
#include "lumome/editorfolders.h"
#include "lumome/scenematerialtree.h"

namespace {

using LumoME::SceneMaterialTree;
using TavLumoCore::SceneMaterials;
namespace BRDFKind = TavLumoCore::BRDFKind;

// The window id handed to the tree, so that the tests can check that the editor events it sends
// carry the id of the tree and not some default.
constexpr int kTreeId = 18751;

// The tag is held by address: the table then reads no tag while statics are being set up, only
// later when the panel binds its handlers.
struct EventName {
  const wxEventTypeTag<wxCommandEvent> *type;
  const char *name;
};
// The events the recording panel listens to. An event type that has no row here is never recorded,
// so a test that expects an empty list would not notice it; a new editor event needs a row with
// the name the tests compare.
const EventName kEvents[] = {
    {&LumoME::EVT_NEW_LAYERED_MATERIAL, "NEW_LAYERED_MATERIAL"},
    {&LumoME::EVT_IMPORT_NEW_MATERIAL, "IMPORT_NEW_MATERIAL"},
    {&LumoME::EVT_PURGE_UNUSED_MATERIALS, "PURGE_UNUSED_MATERIALS"},
    {&LumoME::EVT_NEW_LINKED_MATERIAL, "NEW_LINKED_MATERIAL"},
    {&LumoME::EVT_NEW_TWO_SIDED_MATERIAL, "NEW_TWO_SIDED_MATERIAL"},
    {&LumoME::EVT_NEW_QEL_TWO_SIDED_MATERIAL, "NEW_QEL_TWO_SIDED_MATERIAL"},
    {&LumoME::EVT_NEW_ANGLE_BLEND_MATERIAL, "NEW_ANGLE_BLEND_MATERIAL"},
    {&LumoME::EVT_NEW_TOON_MATERIAL, "NEW_TOON_MATERIAL"},
    {&LumoME::EVT_RENAME_MATERIAL, "RENAME_MATERIAL"},
    {&LumoME::EVT_REMOVE_MATERIAL, "REMOVE_MATERIAL"},
    {&LumoME::EVT_DUPLICATE_MATERIAL, "DUPLICATE_MATERIAL"},
    {&LumoME::EVT_IMPORT_INTO_MATERIAL, "IMPORT_INTO_MATERIAL"},
    {&LumoME::EVT_EXPORT_MATERIAL, "EXPORT_MATERIAL"},
    {&LumoME::EVT_MATERIAL_SELECTED, "MATERIAL_SELECTED"},
    {&LumoME::EVT_LAYERS_CLEARED, "LAYERS_CLEARED"},
    {&LumoME::EVT_SELECT_OBJECTS_BY_MATERIAL, "SELECT_OBJECTS_BY_MATERIAL"},
    {&LumoME::EVT_APPLY_MATERIAL_TO_LAYERS, "APPLY_MATERIAL_TO_LAYERS"},
    {&LumoME::EVT_APPLY_MATERIAL_TO_OBJECTS, "APPLY_MATERIAL_TO_OBJECTS"},
    {&LumoME::EVT_SELECT_OBJECTS_BY_FRONT_MATERIAL, "SELECT_OBJECTS_BY_FRONT_MATERIAL"},
    {&LumoME::EVT_SELECT_OBJECTS_BY_BACK_MATERIAL, "SELECT_OBJECTS_BY_BACK_MATERIAL"},
    {&LumoME::EVT_APPLY_FRONT_MATERIAL_TO_OBJECTS, "APPLY_FRONT_MATERIAL_TO_OBJECTS"},
    {&LumoME::EVT_APPLY_BACK_MATERIAL_TO_OBJECTS, "APPLY_BACK_MATERIAL_TO_OBJECTS"},
    {&LumoME::EVT_PACK_MATERIAL, "PACK_MATERIAL"},
    {&LumoME::EVT_MATERIAL_SELECTION_CHANGING, "MATERIAL_SELECTION_CHANGING"},
    {&LumoME::EVT_LAYER_ADDED, "LAYER_ADDED"},
    {&LumoME::EVT_RENAME_LAYER, "RENAME_LAYER"},
    {&LumoME::EVT_LAYER_REMOVED, "LAYER_REMOVED"},
    {&LumoME::EVT_LAYER_SELECTED, "LAYER_SELECTED"},
    {&LumoME::EVT_LAYER_MOVED, "LAYER_MOVED"},
};

// One command event as the parent saw it: "TYPE text" with the numbers
// where the event carries them; newlines shown as '|'.
struct Recorded {
  // The name from kEvents, not the number of the event type, which the toolkit hands out at run
  // time.
  std::string type;
  // Events about a change carry the old and the new value in one string, so renaming Beta to
  // Aardvark reads "Beta|Aardvark". An empty half means there was none, as in "|Brick" for the
  // first selection.
  std::string text;
  // Copied before any answer runs, so it holds what the sender put in, not what the receiver set.
  // For added, removed, selected and moved layers it is the layer kind.
  int intValue = 0;
  long extraLong = 0;
  int id = 0;
  // True when the event names the tree as its sender; tests use it to tell events sent on behalf
  // of the tree from those without it.
  bool fromTree = false;
};

// The parent of the tree: records every editor event and may answer it.
class RecordingPanel : public wxPanel {
 public:
  // Binds one handler for each row of kEvents. Command events travel from a window up through its
  // parents, so being the parent of the tree is enough to receive what it sends.
  explicit RecordingPanel(wxWindow *parent) : wxPanel(parent) {
    for (const EventName &e : kEvents) {
      const std::string name = e.name;
      // The handler does not skip the event, so it ends at this panel. The name is copied into the
      // handler, which needs it on every later call.
      Bind(*e.type, [this, name](wxCommandEvent &event) {
        Recorded r;
        r.type = name;
        r.text = event.GetString().utf8_string();
        // Sent values are joined by a newline; a bar keeps the expected texts in the tests on one
        // line.
        for (char &c : r.text)
          if (c == '\n') c = '|';
        r.intValue = event.GetInt();
        r.extraLong = event.GetExtraLong();
        r.id = event.GetId();
        // Without the null test, an event that has no sender would match `tree` as long as that is
        // still null.
        r.fromTree = event.GetEventObject() != nullptr && event.GetEventObject() == tree;
        events.push_back(r);
        // Runs after the record is stored and gets the live event. What it sets there goes back to
        // the sender, which is how a test accepts or refuses a rename.
        if (answer) answer(name, event);
      });
    }
  }
  // "TYPE text" of every recorded event, in order.
  std::vector<std::string> summary() const {
    // An event without text yields its type alone, with no trailing blank:
    // "PURGE_UNUSED_MATERIALS", but "REMOVE_MATERIAL Mat".
    std::vector<std::string> out;
    for (const Recorded &r : events) out.push_back(r.type + (r.text.empty() ? "" : " " + r.text));
    return out;
  }

  // Grows until a test clears it. Most checks clear it right before the step under test, because
  // the selection that prepares the step sends events too.
  std::vector<Recorded> events;
  // Empty means that nobody answers, and the sender finds the event as it sent it.
  std::function<void(const std::string &, wxCommandEvent &)> answer;
  // Set by makeTree once the tree exists; the panel has to be made first, being its parent.
  wxWindow *tree = nullptr;
};

// Writes a menu as one line that can be compared whole: "id label" for a command, "-" for a
// separator and "label [items]" for a submenu, whose items are written by the same function. A
// submenu is shown without its id, for example "Add material [15217 Add LumoMtl, 15221 Add
// Lumo2SidedMtl], 15218 Import new material".
std::string describeMenu(const wxMenu &menu) {
  std::string out;
  for (const wxMenuItem *item : menu.GetMenuItems()) {
    if (!out.empty()) out += ", ";
    // Tested first, since a separator has no label or command of its own to print.
    if (item->IsSeparator()) {
      out += "-";
    } else if (item->GetSubMenu()) {
      out += item->GetItemLabelText().utf8_string() + " [" + describeMenu(*item->GetSubMenu()) + "]";
    } else {
      out += std::to_string(item->GetId()) + " " + item->GetItemLabelText().utf8_string();
    }
  }
  return out;
}

// Searches the menu and its submenus in order for the id. An empty result means either that the id
// is absent or that its help is empty; for that reason an empty answer from a submenu lets the
// search go on with the next item.
std::string helpOf(const wxMenu &menu, int id) {
  for (const wxMenuItem *item : menu.GetMenuItems()) {
    if (item->GetId() == id) return item->GetHelp().utf8_string();
    if (item->GetSubMenu()) {
      const std::string help = helpOf(*item->GetSubMenu(), id);
      if (!help.empty()) return help;
    }
  }
  return std::string();
}

// The tree with its pop-up menus caught instead of shown.
class TestTree : public SceneMaterialTree {
 public:
  TestTree(wxWindow *parent, int mask) : SceneMaterialTree(parent, LUMOME_DATA_DIR, mask, kTreeId) {}
  std::string lastMenu;
  int menus = 0;
  // Help of the two-sided command in the last menu, or empty when that menu did not offer it.
  std::string lastHelp15221;

 protected:
  // Describes the menu while the pointer is at hand and keeps only strings. Showing it for real
  // would wait for a user. No command is chosen here; tests send commands themselves through
  // menuCommand.
  bool DoPopupMenu(wxMenu *menu, int, int) override {
    ++menus;
    lastMenu = describeMenu(*menu);
    lastHelp15221 = helpOf(*menu, ID_ADD_TWO_SIDED_MATERIAL);
    return true;
  }
};

// Makes a layer of the given kind. `readOnly` sets the mark for which the tree shows the read-only
// image in place of the one for the kind.
std::shared_ptr<TavLumoCore::Base_BRDF> layer(int kindBit, const wchar_t *name, bool readOnly = false) {
  auto brdf = TavLumoCore::createBRDF(kindBit);
  brdf->name = name;
  brdf->markFlag = readOnly;
  return brdf;
}

// Only builds the material. It reaches the scene table through add, or goes straight to a method
// of the tree, as in EntriesFollowTheTable.
std::shared_ptr<TavLumoCore::MaterialLayeredBRDF> layered(
    const wchar_t *name, std::vector<std::shared_ptr<TavLumoCore::Base_BRDF>> layers = {}) {
  auto material = std::make_shared<TavLumoCore::MaterialLayeredBRDF>();
  material->name = name;
  material->layers = std::move(layers);
  return material;
}

template <class T>
std::shared_ptr<T> named(const wchar_t *name) {
  // Only the name is set, so a wrapper made here has no base until the test gives it one.
  auto material = std::make_shared<T>();
  material->name = name;
  return material;
}

void add(const std::shared_ptr<TavLumoCore::BaseMaterial> &material) {
  // A fatal check inside a helper leaves only the helper: when the table turns the material down,
  // the test is marked failed but runs on.
  ASSERT_TRUE(SceneMaterials::instance()->add(material));
}

class SceneMaterialTreeTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    // A failed check of the toolkit fails the test instead of asking.
    previousAssertHandler = wxSetAssertHandler([](const wxString &file, int line, const wxString &func,
                                                  const wxString &cond, const wxString &msg) {
      ADD_FAILURE() << "toolkit check failed at " << file << ":" << line << " " << func << ": " << cond << " "
                    << msg;
    });
    // The table is one shared instance for the whole process, and so is the materials folder. Both
    // are emptied before and after a test, so that no material or folder passes from one test to
    // the next.
    SceneMaterials::instance()->clear();
    LumoME::SetMaterialsFolder(wxString());
  }
  void TearDown() override {
    // The base class tears down while the assert handler is still in place; the handler goes back
    // last, so a toolkit check that fails during the clean-up still counts against this test.
    GuiTest::Test::TearDown();
    SceneMaterials::instance()->clear();
    LumoME::SetMaterialsFolder(wxString());
    wxSetAssertHandler(previousAssertHandler);
  }
  wxAssertHandler_t previousAssertHandler = nullptr;

  // A frame with the recording parent and the tree, listed from the table
  // as it is now, shown and idle; the events of its start are dropped.
  void makeTree(int mask = 0) {
    // Call it after the materials are added, since the tree lists the table as it is built; later
    // changes need LoadSceneMaterials or one of the entry methods. The windows belong to their
    // parents, so nothing here is deleted by hand. A second call overwrites the three pointers,
    // and item ids from the earlier tree no longer apply.
    frame = new wxFrame(nullptr, wxID_ANY, "Scene materials", wxDefaultPosition, wxSize(320, 480));
    recorder = new RecordingPanel(frame);
    tree = new TestTree(recorder, mask);
    // Comes after the constructor, so anything sent while the tree was being built would not count
    // as coming from it.
    recorder->tree = tree;
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(tree, 1, wxEXPAND);
    recorder->SetSizer(sizer);
    frame->Show();
    frame->Layout();
    // Pending events are handled before the list is cleared. In the other order, the events of
    // showing the window would turn up in the first summary a test reads.
    GuiTest::Pump();
    recorder->events.clear();
  }

  wxTreeCtrl &ctrl() { return *tree->GetTreeCtrl(); }
  std::string text(const wxTreeItemId &item) { return ctrl().GetItemText(item).utf8_string(); }
  std::vector<std::string> children(const wxTreeItemId &parent) {
    // Collects the labels of the direct children in the order the control holds them, so one
    // comparison checks both content and sorting. The cookie carries the place of the walk from
    // one call to the next.
    std::vector<std::string> out;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = ctrl().GetFirstChild(parent, cookie); c.IsOk(); c = ctrl().GetNextChild(parent, cookie))
      out.push_back(text(c));
    return out;
  }
  // Matches the label exactly, including case, and returns the first hit. Without a match the
  // result is an invalid item, which callers can test with IsOk.
  wxTreeItemId child(const wxTreeItemId &parent, const std::string &label) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = ctrl().GetFirstChild(parent, cookie); c.IsOk(); c = ctrl().GetNextChild(parent, cookie))
      if (text(c) == label) return c;
    return wxTreeItemId();
  }
  wxTreeItemId materialItem(const std::string &name) { return child(tree->GetRootItem(), name); }
  // Layer kinds count from 0 in the order of the groups: 0 emissive, 1 reflection, 2 diffuse, 3
  // refraction. A material that has no node gives an invalid item.
  wxTreeItemId group(const std::string &material, int layerKind) {
    auto node = tree->FindMaterialNode(wxString::FromUTF8(material));
    return node ? node->groupOf(layerKind) : wxTreeItemId();
  }
  wxTreeItemId layerItem(const std::string &material, int layerKind, const std::string &label) {
    return child(group(material, layerKind), label);
  }

  // Tree events as the control sends them; true when not vetoed.
  bool treeEvent(wxEventType type, const wxTreeItemId &item, const wxString &label = wxString(),
                 bool cancelled = false) {
    // The event is handled within this call, so its effects can be checked as soon as it returns.
    // The label and the cancelled flag only matter for the end of a label edit.
    wxTreeEvent event(type, &ctrl(), item);
    // The control offers a drag vetoed: the receiver must allow it.
    if (type == wxEVT_TREE_BEGIN_DRAG) event.Veto();
    event.SetLabel(label);
    event.SetEditCanceled(cancelled);
    ctrl().GetEventHandler()->ProcessEvent(event);
    return event.IsAllowed();
  }
  void keyDown(int code) {
    // The event names no item, so the tree has to act on its current selection; tests select an
    // item before they press a key.
    wxTreeEvent event(wxEVT_TREE_KEY_DOWN, &ctrl());
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = code;
    event.SetKeyEvent(key);
    ctrl().GetEventHandler()->ProcessEvent(event);
  }
  void menuCommand(int id) {
    // Goes to the tree panel directly, without a menu. A test can therefore send a command that
    // the menu for the selected item would not offer, such as removing a layer while a group is
    // selected.
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(tree);
    tree->GetEventHandler()->ProcessEvent(event);
  }
  // Begins an in-place edit of the item and ends it with the label; true
  // when the new label was kept.
  bool rename(const wxTreeItemId &item, const wxString &label) {
    // A refused start ends the attempt, as it would in the control, and no end event follows. No
    // editor is opened here, so the label on screen changes only if the tree sets it itself.
    if (!treeEvent(wxEVT_TREE_BEGIN_LABEL_EDIT, item)) return false;
    return treeEvent(wxEVT_TREE_END_LABEL_EDIT, item, label);
  }
  // The next message box answers OK under "Invalid name"; its text lands in
  // `shown`.
  void expectInvalidName(std::string &shown) {
    // Has to be called before the step that opens the box, because a modal box does not return
    // until it is answered. `shown` is captured by reference and must live until then; it keeps
    // its old value if the dialog is not a message box.
    GuiTest::ExpectDialog(
        wxID_OK,
        [&shown](wxDialog &dialog) {
          if (auto *box = dynamic_cast<wxMessageDialogBase *>(&dialog)) shown = box->GetMessage().utf8_string();
        },
        "Invalid name");
  }

  // The loops over cases destroy the frame at the end of a round and build a new one, so these
  // pointers are valid only until then.
  wxFrame *frame = nullptr;
  RecordingPanel *recorder = nullptr;
  TestTree *tree = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(SceneMaterialTreeTest, MaterialsSortInNaturalOrder) {
  // Added out of order on purpose. Numbers inside names compare by value and case is ignored, so
  // mat3 stands between Mat2 and Mat10, and Wood9 comes before "Wood 10" because 9 is less than
  // 10. Mat02 and Mat2 have the same number; the one with the leading zero is expected first.
  for (const wchar_t *name : {L"Mat2", L"Mat10", L"mat3", L"Mat02", L"Wood 10", L"Wood9"}) add(layered(name));
  makeTree();
  EXPECT_EQ(children(tree->GetRootItem()), (Strings{"Mat02", "Mat2", "mat3", "Mat10", "Wood9", "Wood 10"}));
  EXPECT_TRUE(ctrl().IsExpanded(tree->GetRootItem()));
  // A blank between word and number counts for nothing.
  auto &sorter = *tree->GetTreeCtrl();
  // These two go straight into the control, with no material or node behind them, because only the
  // comparison of labels is under test.
  const wxTreeItemId a = sorter.AppendItem(tree->GetRootItem(), "Mat 5");
  const wxTreeItemId b = sorter.AppendItem(tree->GetRootItem(), "Mat5");
  EXPECT_EQ(sorter.OnCompareItems(a, b), 0);
  EXPECT_LT(sorter.OnCompareItems(b, materialItem("Mat10")), 0);
}

TEST_F(SceneMaterialTreeTest, LayeredMaterialShowsItsLayersInFourGroups) {
  // The layers are mixed so that the tree must sort them into groups: Light goes to 0, Phong,
  // Mirror and Blinn to 1, Diffuse to 2 and Glass to 3. Chrome is marked read-only.
  add(layered(L"Glassy", {layer(BRDFKind::Light, L"Glow"), layer(BRDFKind::Diffuse, L"Base"),
                          layer(BRDFKind::Phong, L"Coat"), layer(BRDFKind::Glass, L"Clear"),
                          layer(BRDFKind::Mirror, L"Chrome", true), layer(BRDFKind::Blinn, L"Sheen")}));
  makeTree();
  const wxTreeItemId root = tree->GetRootItem();
  EXPECT_EQ(text(root), "Scene Materials");
  EXPECT_EQ(ctrl().GetItemImage(root), SceneMaterialTree::kImageRoot);
  const wxTreeItemId material = materialItem("Glassy");
  ASSERT_TRUE(material.IsOk());
  EXPECT_EQ(ctrl().GetItemImage(material), SceneMaterialTree::kImageMaterial);
  EXPECT_NE(ctrl().GetItemData(material), nullptr);
  EXPECT_EQ(children(material), (Strings{"Emissive Layers", "Reflection Layers", "Diffuse Layers", "Refraction Layers"}));
  for (int kind = 0; kind < 4; ++kind) {
    // The group images follow one another in the order of the layer kinds, so kind 2 is
    // kImageEmissiveGroup + 2. Reordering either the images or the kinds breaks this sum.
    EXPECT_EQ(ctrl().GetItemImage(group("Glassy", kind)), SceneMaterialTree::kImageEmissiveGroup + kind);
    EXPECT_EQ(tree->GetLayerKind(group("Glassy", kind)), kind);
  }
  EXPECT_EQ(children(group("Glassy", 0)), Strings{"Glow"});
  EXPECT_EQ(children(group("Glassy", 1)), (Strings{"Coat", "Chrome", "Sheen"}));  // layer order, not sorted
  EXPECT_EQ(children(group("Glassy", 2)), Strings{"Base"});
  EXPECT_EQ(children(group("Glassy", 3)), Strings{"Clear"});
  EXPECT_EQ(ctrl().GetItemImage(layerItem("Glassy", 0, "Glow")), SceneMaterialTree::kImageEmissiveLayer);
  EXPECT_EQ(ctrl().GetItemImage(layerItem("Glassy", 1, "Coat")), SceneMaterialTree::kImageReflectionLayer);
  // Chrome is a reflection layer, but the read-only mark decides its image. The kind still decides
  // its group.
  EXPECT_EQ(ctrl().GetItemImage(layerItem("Glassy", 1, "Chrome")), SceneMaterialTree::kImageReadOnlyLayer);
  EXPECT_EQ(ctrl().GetItemImage(layerItem("Glassy", 2, "Base")), SceneMaterialTree::kImageDiffuseLayer);
  EXPECT_EQ(ctrl().GetItemImage(layerItem("Glassy", 3, "Clear")), SceneMaterialTree::kImageRefractionLayer);
  EXPECT_EQ(tree->GetLayerKind(layerItem("Glassy", 3, "Clear")), 3);
  // -1 stands for an item that is neither a group nor a layer.
  EXPECT_EQ(tree->GetLayerKind(material), -1);
  EXPECT_EQ(tree->GetLayerKind(root), -1);
  // Item roles.
  EXPECT_TRUE(tree->IsRootItem(root));
  EXPECT_TRUE(tree->IsMaterialItem(material));
  EXPECT_TRUE(tree->IsLayerGroupItem(group("Glassy", 2)));
  EXPECT_TRUE(tree->IsLayerItem(layerItem("Glassy", 2, "Base")));
  EXPECT_FALSE(tree->IsMaterialItem(root));
  EXPECT_FALSE(tree->IsLayerItem(group("Glassy", 2)));
  EXPECT_FALSE(tree->IsMaterialItem(wxTreeItemId()));
  // The conditional keeps a missing list from being dereferenced, and the fatal check stops the
  // test before the size of its first image is read.
  ASSERT_EQ(ctrl().GetImageList() ? ctrl().GetImageList()->GetImageCount() : 0, 11);
  int w = 0, h = 0;
  ctrl().GetImageList()->GetSize(0, w, h);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
}

TEST_F(SceneMaterialTreeTest, EveryKindIsListedByItsForm) {
  // The materials built on a base show their base's layers under their own
  // name; the others have no groups; kinds without tree form are left out.
  auto bump = named<TavLumoCore::MaterialBump>(L"Bumpy");
  bump->baseMaterial = layered(L"inner", {layer(BRDFKind::Diffuse, L"Paint")});
  auto linked = named<TavLumoCore::MaterialLinked>(L"Linked");
  linked->innerMaterial = layered(L"inner2", {layer(BRDFKind::Glass, L"Pane")});
  auto wrapped = named<TavLumoCore::MaterialAlphaContribution>(L"Alpha");
  wrapped->baseMaterial = bump;  // through two wrappers
  // Its base stays null. A wrapper without a base has no layers to show, so it is left out of the
  // list.
  auto noBase = named<TavLumoCore::MaterialDisplaced>(L"NoBase");
  for (const auto &m : std::vector<std::shared_ptr<TavLumoCore::BaseMaterial>>{
           bump, linked, wrapped, noBase, named<TavLumoCore::Material2Sided>(L"TwoSided"),
           named<TavLumoCore::MaterialQel2Sided>(L"Qel"), named<TavLumoCore::MaterialAngleBlend>(L"Blend"),
           named<TavLumoCore::MaterialToon>(L"Toon"), named<TavLumoCore::MaterialMulti>(L"Multi"),
           named<TavLumoCore::MaterialSingleBRDF>(L"Single"), named<TavLumoCore::MaterialInstance>(L"Instance"),
           named<TavLumoCore::MaterialReference>(L"Ref")})
    add(m);
  makeTree();
  EXPECT_EQ(children(tree->GetRootItem()), (Strings{"Alpha", "Blend", "Bumpy", "Linked", "Qel", "Toon", "TwoSided"}));
  EXPECT_EQ(children(group("Bumpy", 2)), Strings{"Paint"});
  EXPECT_EQ(children(group("Alpha", 2)), Strings{"Paint"});
  EXPECT_EQ(children(group("Linked", 3)), Strings{"Pane"});
  EXPECT_EQ(tree->FindMaterialNode("Bumpy")->kind, TavLumoCore::MaterialKind::Bump);
  EXPECT_FALSE(tree->FindMaterialNode("inner"));
  // These kinds do get a node and an item, only without groups below it.
  for (const char *flat : {"Blend", "Qel", "Toon", "TwoSided"}) {
    EXPECT_EQ(ctrl().GetChildrenCount(materialItem(flat)), 0u) << flat;
    EXPECT_TRUE(tree->FindMaterialNode(flat)) << flat;
  }
  for (const char *missing : {"NoBase", "Multi", "Single", "Instance", "Ref"})
    EXPECT_FALSE(tree->FindMaterialNode(missing)) << missing;
  // The listing reports that some were left out.
  EXPECT_FALSE(tree->LoadSceneMaterials());
}

TEST_F(SceneMaterialTreeTest, UnlistableMaterialBetweenTwoLayeredOnesLeavesBothListed) {
  // The material that cannot be listed comes between the two that can, so a listing that stopped
  // at the first failure would lose C.
  add(layered(L"A"));
  add(named<TavLumoCore::MaterialMulti>(L"B"));
  add(layered(L"C"));
  makeTree();
  EXPECT_EQ(children(tree->GetRootItem()), (Strings{"A", "C"}));
  // Loading again rebuilds the list; the check after it shows that A and C do not appear twice.
  EXPECT_FALSE(tree->LoadSceneMaterials());
  EXPECT_EQ(children(tree->GetRootItem()), (Strings{"A", "C"}));
  // With B gone from the table nothing is passed over, and the same call now returns true.
  SceneMaterials::instance()->remove(L"B");
  EXPECT_TRUE(tree->LoadSceneMaterials());
}

TEST_F(SceneMaterialTreeTest, MaterialThatHoldsItselfIsLeftOut) {
  auto loop = named<TavLumoCore::MaterialBump>(L"Loop");
  // Following the bases of this material never reaches an end, so the tree has to notice the
  // circle and give up on it. Plain shows that the rest of the listing survives.
  loop->baseMaterial = loop;
  add(loop);
  add(layered(L"Plain"));
  makeTree();
  EXPECT_EQ(children(tree->GetRootItem()), Strings{"Plain"});
  EXPECT_FALSE(tree->LoadSceneMaterials());
  // The material holds a shared pointer to itself, which would keep it alive after the table drops
  // it. Breaking the circle lets it be freed.
  loop->baseMaterial.reset();
}

TEST_F(SceneMaterialTreeTest, MissingIconsKeepTheImageIndices) {
  add(layered(L"Mat", {layer(BRDFKind::Diffuse, L"Base")}));
  frame = new wxFrame(nullptr, wxID_ANY, "No icons");
  // The data folder does not exist, so no icon can be loaded from it. Items refer to images by
  // index, so the list must still have its 11 places; a shorter list would shift or lose the
  // images behind the missing ones.
  auto *bare = new SceneMaterialTree(frame, "/nonexistent/Data", 0);
  ASSERT_NE(bare->GetTreeCtrl()->GetImageList(), nullptr);
  EXPECT_EQ(bare->GetTreeCtrl()->GetImageList()->GetImageCount(), 11);
  EXPECT_TRUE(bare->FindMaterialNode("Mat"));
}

TEST_F(SceneMaterialTreeTest, NodeIndexIgnoresCase) {
  add(layered(L"Oak"));
  makeTree();
  ASSERT_TRUE(tree->FindMaterialNode("OAK"));
  // Lookup ignores case, but the node keeps the spelling of the material.
  EXPECT_EQ(tree->FindMaterialNode("oak")->name, "Oak");
  EXPECT_TRUE(tree->SelectMaterial("oAk"));
  EXPECT_EQ(tree->GetCurrentMaterialName(), "Oak");
  // The new name equals the old one apart from case. The entry must not count as a clash with
  // itself, and the label takes the new spelling.
  EXPECT_TRUE(tree->RenameMaterialEntry("OAK", "oak"));
  EXPECT_EQ(children(tree->GetRootItem()), Strings{"oak"});
}

TEST_F(SceneMaterialTreeTest, UniqueMaterialNames) {
  for (const wchar_t *name : {L"DefaultMaterial", L"DefaultMaterial1", L"Wood7", L"Glass", L"Glass12"})
    add(layered(name));
  makeTree();
  struct Case {
    const char *asked;
    const char *made;
  };
  // A taken name loses its trailing digits, then the bare word is tried, then the word with 1, 2
  // and so on. Wood7 becomes Wood, which is free. Glass12 becomes Glass, which is taken, and then
  // Glass1. DefaultMaterial finds 1 in use and gets 2. A free name such as Stone comes back as it
  // is, and "glass" clashes with Glass because case is ignored.
  for (const Case &c : {Case{"DefaultMaterial", "DefaultMaterial2"}, Case{"Wood7", "Wood"}, Case{"Stone", "Stone"},
                        Case{"Glass12", "Glass1"}, Case{"glass", "glass1"}})
    EXPECT_EQ(tree->MakeUniqueMaterialName(c.asked), c.made) << c.asked;
  EXPECT_TRUE(tree->IsMaterialNameFree("Wood"));
  EXPECT_FALSE(tree->IsMaterialNameFree("WOOD7"));
}

TEST_F(SceneMaterialTreeTest, NewLayerTakesAUniqueNameAmongAllGroups) {
  add(layered(L"M", {layer(BRDFKind::Diffuse, L"Diffuse"), layer(BRDFKind::Blinn, L"diffuse1")}));
  makeTree();
  const auto node = tree->FindMaterialNode("M");
  // Diffuse is taken, and so is Diffuse1, by a layer of the reflection group in other case; the
  // first free number is 2. Names are thus unique across the whole material, not just within a
  // group.
  EXPECT_EQ(tree->MakeUniqueLayerName(node, "Diffuse"), "Diffuse2");
  // Reflection3 is free, yet the result is Reflection: for layers the trailing number is dropped
  // before anything is tried.
  EXPECT_EQ(tree->MakeUniqueLayerName(node, "Reflection3"), "Reflection");
  EXPECT_FALSE(tree->IsLayerNameFree(node, "DIFFUSE1"));
  EXPECT_TRUE(tree->IsLayerNameFree(node, "Diffuse2"));
  // Without a node there is no material to compare with, and the answer is an empty name.
  EXPECT_EQ(tree->MakeUniqueLayerName(nullptr, "Diffuse"), "");

  // "Add new layer" on the diffuse group.
  ctrl().SelectItem(group("M", 2));
  recorder->events.clear();
  menuCommand(SceneMaterialTree::ID_ADD_LAYER);
  ASSERT_EQ(recorder->summary(), Strings{"LAYER_ADDED Diffuse2"});
  EXPECT_EQ(recorder->events[0].intValue, 2);
  EXPECT_EQ(children(group("M", 2)), (Strings{"Diffuse", "Diffuse2"}));
  EXPECT_EQ(ctrl().GetItemImage(layerItem("M", 2, "Diffuse2")), SceneMaterialTree::kImageDiffuseLayer);
  // The reflection group's new layer is named after the group.
  ctrl().SelectItem(group("M", 1));
  recorder->events.clear();
  menuCommand(SceneMaterialTree::ID_ADD_LAYER);
  EXPECT_EQ(recorder->summary(), Strings{"LAYER_ADDED Reflection"});
  EXPECT_EQ(recorder->events[0].intValue, 1);
}

TEST_F(SceneMaterialTreeTest, SelectionSendsChangingThenSelected) {
  add(layered(L"Brick", {layer(BRDFKind::Diffuse, L"Base")}));
  add(layered(L"Tile", {layer(BRDFKind::Phong, L"Glaze")}));
  makeTree();
  ASSERT_TRUE(tree->SelectMaterial("Brick"));
  // Nothing was current before, so the half ahead of the bar is empty. The changing event must
  // come first, giving the receiver the old and new names before the selected event follows.
  EXPECT_EQ(recorder->summary(), (Strings{"MATERIAL_SELECTION_CHANGING |Brick", "MATERIAL_SELECTED |Brick"}));
  for (const Recorded &r : recorder->events) {
    EXPECT_EQ(r.id, kTreeId);
    EXPECT_TRUE(r.fromTree);
  }
  EXPECT_EQ(tree->GetCurrentMaterialName(), "Brick");
  // The current one again, in other case: nothing.
  recorder->events.clear();
  EXPECT_TRUE(tree->SelectMaterial("BRICK"));
  EXPECT_TRUE(recorder->events.empty());
  EXPECT_FALSE(tree->SelectMaterial("Nothing"));

  // A layer of another material: the material changes first.
  ctrl().SelectItem(layerItem("Tile", 1, "Glaze"));
  // Selecting a layer of Tile while Brick is current yields three events. The layer event comes
  // last, so a receiver already knows the new material when the layer arrives.
  EXPECT_EQ(recorder->summary(), (Strings{"MATERIAL_SELECTION_CHANGING Brick|Tile", "MATERIAL_SELECTED Brick|Tile",
                                          "LAYER_SELECTED Glaze"}));
  EXPECT_EQ(recorder->events[2].intValue, 1);
  // Its group: same material, no event.
  recorder->events.clear();
  ctrl().SelectItem(group("Tile", 1));
  EXPECT_TRUE(recorder->events.empty());
  // The root: no current material.
  ctrl().SelectItem(tree->GetRootItem());
  // The root belongs to no material, so the half after the bar is empty, and the current name
  // becomes empty with it.
  EXPECT_EQ(recorder->summary(), (Strings{"MATERIAL_SELECTION_CHANGING Tile|", "MATERIAL_SELECTED Tile|"}));
  EXPECT_EQ(tree->GetCurrentMaterialName(), "");
  // Expanding a group makes its material current.
  recorder->events.clear();
  ctrl().Expand(group("Brick", 2));
  EXPECT_EQ(tree->GetCurrentMaterialName(), "Brick");
}

TEST_F(SceneMaterialTreeTest, RenamingAMaterial) {
  add(layered(L"Alpha"));
  add(layered(L"Beta"));
  makeTree();
  ASSERT_TRUE(tree->SelectMaterial("Beta"));
  recorder->events.clear();

  // Accepted: the entry moves and the list is sorted again.
  recorder->answer = [](const std::string &type, wxCommandEvent &event) {
    // A material rename needs consent: the receiver sets the int to 1, and the tree reads it back
    // from the same event.
    if (type == "RENAME_MATERIAL") event.SetInt(1);
  };
  // Beta stood second; as Aardvark it sorts ahead of Alpha. The index and the current name have to
  // follow the change as well.
  EXPECT_TRUE(rename(materialItem("Beta"), "Aardvark"));
  EXPECT_EQ(recorder->summary(), Strings{"RENAME_MATERIAL Beta|Aardvark"});
  EXPECT_EQ(children(tree->GetRootItem()), (Strings{"Aardvark", "Alpha"}));
  EXPECT_TRUE(tree->FindMaterialNode("Aardvark"));
  EXPECT_FALSE(tree->FindMaterialNode("Beta"));
  EXPECT_EQ(tree->GetCurrentMaterialName(), "Aardvark");

  // Refused with a reason, and without one.
  struct Case {
    const char *reason;
    const char *shown;
  };
  // A refusal may bring a reason in the string of the event, which the box shows as it is. With an
  // empty string the box falls back to its own text. Either way the entry keeps its old name.
  for (const Case &c : {Case{"Locked by the host", "Locked by the host"},
                        Case{"", "You have provided an invalid material name"}}) {
    recorder->events.clear();
    recorder->answer = [&c](const std::string &type, wxCommandEvent &event) {
      if (type != "RENAME_MATERIAL") return;
      event.SetInt(0);
      event.SetString(wxString::FromUTF8(c.reason));
    };
    std::string shown;
    expectInvalidName(shown);
    EXPECT_FALSE(rename(materialItem("Aardvark"), "Zebra"));
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(tree->GetCurrentMaterialName(), "Aardvark");
    EXPECT_TRUE(tree->FindMaterialNode("Aardvark"));
    EXPECT_EQ(recorder->summary(), Strings{"RENAME_MATERIAL Aardvark|Zebra"});
  }
  // Nobody answers: refused.
  recorder->answer = nullptr;
  std::string shown;
  expectInvalidName(shown);
  EXPECT_FALSE(rename(materialItem("Aardvark"), "Zebra"));
  EXPECT_EQ(shown, "You have provided an invalid material name");
}

TEST_F(SceneMaterialTreeTest, NameCheckBeforeTheRenameIsSent) {
  add(layered(L"Alpha", {layer(BRDFKind::Diffuse, L"Base")}));
  add(layered(L"Beta"));
  makeTree();
  ASSERT_TRUE(tree->SelectMaterial("Alpha"));
  recorder->events.clear();
  // The receiver would accept anything, so a refusal below can only come from the check the tree
  // makes itself.
  recorder->answer = [](const std::string &type, wxCommandEvent &event) {
    if (type == "RENAME_MATERIAL") event.SetInt(1);
  };
  // A taken name: the table's message, nothing sent.
  std::string shown;
  expectInvalidName(shown);
  // The name clashes with Beta although the case differs, and the message quotes the name as it
  // was typed.
  EXPECT_FALSE(rename(materialItem("Alpha"), "beta"));
  EXPECT_EQ(shown, "The name, \"beta\", is already in use");
  EXPECT_TRUE(recorder->events.empty());
  // The own name in other case passes and is sent.
  EXPECT_TRUE(rename(materialItem("Alpha"), "ALPHA"));
  EXPECT_EQ(recorder->summary(), Strings{"RENAME_MATERIAL Alpha|ALPHA"});
  EXPECT_EQ(children(tree->GetRootItem()), (Strings{"ALPHA", "Beta"}));
  // An empty or cancelled edit changes nothing.
  recorder->events.clear();
  // Neither of these may open a message box, so none is expected here.
  EXPECT_FALSE(rename(materialItem("ALPHA"), ""));
  EXPECT_FALSE(treeEvent(wxEVT_TREE_END_LABEL_EDIT, materialItem("ALPHA"), "Other", true));
  EXPECT_TRUE(recorder->events.empty());

  // A layer named like a scene material: refused with the same message.
  const wxTreeItemId base = layerItem("ALPHA", 2, "Base");
  ctrl().SelectItem(base);
  recorder->events.clear();
  expectInvalidName(shown);
  EXPECT_FALSE(rename(base, "Beta"));
  EXPECT_EQ(shown, "The name, \"Beta\", is already in use");
  EXPECT_TRUE(recorder->events.empty());
}

TEST_F(SceneMaterialTreeTest, RenamingALayer) {
  add(layered(L"Mat", {layer(BRDFKind::Diffuse, L"Base"), layer(BRDFKind::Blinn, L"Coat")}));
  makeTree();
  const wxTreeItemId coat = layerItem("Mat", 1, "Coat");
  ctrl().SelectItem(coat);
  recorder->events.clear();
  // Nobody objects: kept.
  EXPECT_TRUE(rename(coat, "Varnish"));
  ASSERT_EQ(recorder->summary(), Strings{"RENAME_LAYER Coat|Varnish"});
  // The event leaves the tree with its int at 1, and a receiver refuses by setting it to 0, as in
  // the loop below.
  EXPECT_EQ(recorder->events[0].intValue, 1);
  EXPECT_EQ(recorder->events[0].extraLong, 1);
  // A receiver refuses, without reason and with one.
  for (const char *reason : {"", "Taken"}) {
    recorder->answer = [reason](const std::string &type, wxCommandEvent &event) {
      if (type != "RENAME_LAYER") return;
      event.SetInt(0);
      event.SetString(wxString::FromUTF8(reason));
    };
    std::string shown;
    expectInvalidName(shown);
    // Base is already a layer of this material, yet the event is still sent and the box shows the
    // answer of the receiver. Clashes between layers are thus left to the receiver.
    EXPECT_FALSE(rename(coat, "Base"));
    // A string whose first character is the terminator is empty, and the fallback text is expected
    // for it.
    EXPECT_EQ(shown, *reason ? reason : "You have provided an invalid layer name");
  }
}

TEST_F(SceneMaterialTreeTest, RenameIsAllowedOnMaterialsAndLayersOnly) {
  add(layered(L"Mat", {layer(BRDFKind::Diffuse, L"Base")}));
  makeTree();
  // The selection and the item of the event agree in each of these checks, as they would after a
  // click on the item.
  ctrl().SelectItem(tree->GetRootItem());
  EXPECT_FALSE(treeEvent(wxEVT_TREE_BEGIN_LABEL_EDIT, tree->GetRootItem()));
  ctrl().SelectItem(group("Mat", 2));
  EXPECT_FALSE(treeEvent(wxEVT_TREE_BEGIN_LABEL_EDIT, group("Mat", 2)));
  // The group's material is already current: selecting it still allows.
  ctrl().SelectItem(materialItem("Mat"));
  EXPECT_TRUE(treeEvent(wxEVT_TREE_BEGIN_LABEL_EDIT, materialItem("Mat")));
  ctrl().SelectItem(layerItem("Mat", 2, "Base"));
  EXPECT_TRUE(treeEvent(wxEVT_TREE_BEGIN_LABEL_EDIT, layerItem("Mat", 2, "Base")));
  // The menu's Rename opens the in-place editor on the selected item.
  menuCommand(SceneMaterialTree::ID_RENAME_LAYER);
  EXPECT_NE(ctrl().GetEditControl(), nullptr);
  // Ends the edit with the changes discarded, so no editor is left open when the window is taken
  // down.
  ctrl().EndEditLabel(layerItem("Mat", 2, "Base"), true);
}

TEST_F(SceneMaterialTreeTest, DraggingALayerWithinItsGroup) {
  // The reflection group starts as A, B, C. The event text names the dragged layer and the layer
  // it follows afterwards, with nothing after the bar when it is now first. Dragging C onto B goes
  // upwards, so C lands before B: the order is A, C, B and the text "C|A". Dragging A onto C goes
  // downwards and ends behind it: B, C, A with "A|C".
  struct Case {
    const char *dragged;
    const char *target;
    Strings order;
    const char *event;  // LAYER_MOVED text; empty: none
  };
  const Case cases[] = {
      {"C", "A", {"C", "A", "B"}, "C|"},   // onto an earlier layer: before it
      {"C", "B", {"A", "C", "B"}, "C|A"},  //
      {"A", "C", {"B", "C", "A"}, "A|C"},  // onto a later layer: after it
      {"A", "B", {"B", "A", "C"}, "A|B"},
      {"B", "B", {"A", "B", "C"}, ""},  // onto itself: selected only
  };
  for (const Case &c : cases) {
    // A row gets its own table and window, so the order left by one drag does not affect the next.
    SceneMaterials::instance()->clear();
    // D shares the layer list of the material but not the group, so a move has to stay inside the
    // group of the dragged layer. B is read-only and has its own image, which the rows that drag B
    // can check.
    add(layered(L"Mat", {layer(BRDFKind::Blinn, L"A"), layer(BRDFKind::Phong, L"B", true),
                         layer(BRDFKind::Mirror, L"C"), layer(BRDFKind::Diffuse, L"D")}));
    makeTree();
    const wxTreeItemId dragged = layerItem("Mat", 1, c.dragged);
    const int image = ctrl().GetItemImage(dragged);
    EXPECT_TRUE(treeEvent(wxEVT_TREE_BEGIN_DRAG, dragged));
    treeEvent(wxEVT_TREE_END_DRAG, layerItem("Mat", 1, c.target));
    EXPECT_EQ(children(group("Mat", 1)), c.order) << c.dragged << " onto " << c.target;
    // Found again by its label, as the id taken before the drop need not stand for the moved layer
    // any more.
    const wxTreeItemId moved = layerItem("Mat", 1, c.dragged);
    EXPECT_TRUE(ctrl().IsSelected(moved));
    EXPECT_EQ(ctrl().GetItemImage(moved), image);
    std::vector<Recorded> moves;
    // Other events, such as those of the selection, may come along with the drag, so only the
    // moves are counted.
    for (const Recorded &r : recorder->events)
      if (r.type == "LAYER_MOVED") moves.push_back(r);
    if (*c.event) {
      ASSERT_EQ(moves.size(), 1u);
      EXPECT_EQ(moves[0].text, c.event);
      EXPECT_EQ(moves[0].intValue, 1);
      // The move is reported last, after any events of the selection.
      EXPECT_EQ(recorder->events.back().type, "LAYER_MOVED");
    } else {
      EXPECT_TRUE(moves.empty());
    }
    // Destroying a frame only marks it; it is deleted when the event loop next gets to it. Pumping
    // here makes sure the old window is gone before the next one is built.
    frame->Destroy();
    GuiTest::Pump();
  }
}

TEST_F(SceneMaterialTreeTest, DropsOutsideTheGroupChangeNothing) {
  add(layered(L"Mat", {layer(BRDFKind::Blinn, L"A"), layer(BRDFKind::Phong, L"B"), layer(BRDFKind::Diffuse, L"D")}));
  add(layered(L"Other", {layer(BRDFKind::Blinn, L"X")}));
  makeTree();
  // Only layers can be dragged.
  EXPECT_FALSE(treeEvent(wxEVT_TREE_BEGIN_DRAG, materialItem("Mat")));
  EXPECT_FALSE(treeEvent(wxEVT_TREE_BEGIN_DRAG, group("Mat", 1)));
  // In turn: a layer of another group, the header of its own group, its material, a layer of
  // another material, the root, and an invalid item for empty space. The ids are taken once, which
  // holds because none of the drops may change the tree.
  const wxTreeItemId targets[] = {layerItem("Mat", 2, "D"), group("Mat", 1), materialItem("Mat"),
                                  layerItem("Other", 1, "X"), tree->GetRootItem(), wxTreeItemId()};
  for (const wxTreeItemId &target : targets) {
    recorder->events.clear();
    ASSERT_TRUE(treeEvent(wxEVT_TREE_BEGIN_DRAG, layerItem("Mat", 1, "A")));
    treeEvent(wxEVT_TREE_END_DRAG, target);
    EXPECT_EQ(children(group("Mat", 1)), (Strings{"A", "B"}));
    EXPECT_EQ(children(group("Mat", 2)), Strings{"D"});
    EXPECT_EQ(children(group("Other", 1)), Strings{"X"});
    // The list must be wholly empty, so a rejected drop does not even change the selection.
    EXPECT_TRUE(recorder->events.empty());
  }
}

TEST_F(SceneMaterialTreeTest, ContextMenusFollowTheCapabilityMask) {
  const std::string material = "15202 Rename, 15201 Remove, 15203 Duplicate, -, 15204 Import, 15205 Export, 15213 Pack";
  const std::string root = "15217 Add LumoMtl, 15218 Import new material";
  enum Where { kMaterial, kGroup, kLayer, kRoot, kEmpty };
  struct Case {
    Where where;
    int mask;
    std::string menu;
  };
  // The low seven bits (0x7F) add commands for objects and layers to the material menu, after a
  // separator, and 0x01 also brings the purge command to the root menu. The upper five (0xF80)
  // leave the material menu alone and offer further kinds at the root, which turns the single "Add
  // LumoMtl" into a submenu. So 0x900 sets two of them and adds two kinds, 15221 and 15224. Groups
  // and layers have the same menu even with all bits set.
  const Case cases[] = {
      {kMaterial, 0, material},
      {kMaterial, 0xF80, material},
      {kMaterial, 0x7F,
       material + ", -, 15206 Select objects by material, 15211 Select objects by front material, "
                  "15212 Select objects by back material, 15207 Apply material to object(s), "
                  "15209 Apply front material to object(s), 15210 Apply back material to object(s), "
                  "15208 Apply material to layer(s)"},
      {kMaterial, 0x22, material + ", -, 15211 Select objects by front material, 15207 Apply material to object(s)"},
      {kGroup, 0xFFF, "15214 Add new layer"},
      {kLayer, 0xFFF, "15215 Rename, 15216 Remove"},
      {kRoot, 0, root},
      {kEmpty, 0, root},
      {kRoot, 0x7E, root},
      {kRoot, 0x01, root + ", -, 15219 Purge unused materials"},
      {kEmpty, 0x900, "Add material [15217 Add LumoMtl, 15221 Add Lumo2SidedMtl, 15224 Add LumoToonMtl], "
                      "15218 Import new material"},
      {kRoot, 0xFFF,
       "Add material [15217 Add LumoMtl, 15220 Add LumoLinkedMtl, 15221 Add Lumo2SidedMtl, "
       "15222 Add LumoQel2SidedMtl, 15223 Add LumoAngleBlendMtl, 15224 Add LumoToonMtl], "
       "15218 Import new material, -, 15219 Purge unused materials"},
  };
  for (const Case &c : cases) {
    SceneMaterials::instance()->clear();
    add(layered(L"Mat", {layer(BRDFKind::Diffuse, L"Base")}));
    add(layered(L"Other"));
    makeTree(c.mask);
    // Another material is made current first, so a right click on Mat visibly has to change it,
    // and a click on the root visibly must not.
    ASSERT_TRUE(tree->SelectMaterial("Other"));
    wxTreeItemId item;
    switch (c.where) {
      case kMaterial: item = materialItem("Mat"); break;
      case kGroup: item = group("Mat", 2); break;
      case kLayer: item = layerItem("Mat", 2, "Base"); break;
      case kRoot: item = tree->GetRootItem(); break;
      // The item stays invalid, which is how a click beside all items is passed on.
      case kEmpty: break;
    }
    treeEvent(wxEVT_TREE_ITEM_RIGHT_CLICK, item);
    // Exactly one menu for one click; the counter starts at zero because the tree is new for this
    // row.
    EXPECT_EQ(tree->menus, 1) << c.where << " " << c.mask;
    EXPECT_EQ(tree->lastMenu, c.menu) << c.where << " mask " << c.mask;
    // A click on a material's item makes that material current and selects
    // the item; on the root or empty space nothing changes.
    if (c.where == kRoot || c.where == kEmpty) {
      EXPECT_EQ(tree->GetCurrentMaterialName(), "Other");
    } else {
      EXPECT_EQ(tree->GetCurrentMaterialName(), "Mat");
      EXPECT_TRUE(ctrl().IsSelected(item));
    }
    // These are the rows whose menu offers the two-sided command, here inside the submenu, so the
    // help is found through the recursive search.
    if ((c.mask & 0x100) && (c.where == kRoot || c.where == kEmpty)) {
      EXPECT_EQ(tree->lastHelp15221,
                "Create a 2-sided material. This is good for faking translucency for thin objects, i.e, paper, "
                "curtains, etc.");
    }
    frame->Destroy();
    GuiTest::Pump();
  }
}

TEST_F(SceneMaterialTreeTest, RightClickOnEmptySpaceShowsTheRootMenu) {
  add(layered(L"Mat"));
  makeTree();
  // This event carries a position on the screen instead of an item, so the tree has to work out
  // what lies there. The point is well below the few rows of this short tree.
  wxContextMenuEvent event(wxEVT_CONTEXT_MENU, ctrl().GetId(), ctrl().ClientToScreen(wxPoint(10, 300)));
  event.SetEventObject(&ctrl());
  ctrl().GetEventHandler()->ProcessEvent(event);
  EXPECT_EQ(tree->lastMenu, "15217 Add LumoMtl, 15218 Import new material");
}

TEST_F(SceneMaterialTreeTest, MenuCommandsSendTheirEvents) {
  struct Case {
    int id;
    const char *event;
  };
  // Commands about a material carry the name of the current one. Those that create a material or
  // purge the table have no subject and send no text.
  const Case cases[] = {
      {SceneMaterialTree::ID_REMOVE_MATERIAL, "REMOVE_MATERIAL Mat"},
      {SceneMaterialTree::ID_DUPLICATE_MATERIAL, "DUPLICATE_MATERIAL Mat"},
      {SceneMaterialTree::ID_PACK_MATERIAL, "PACK_MATERIAL Mat"},
      {SceneMaterialTree::ID_SELECT_OBJECTS_BY_MATERIAL, "SELECT_OBJECTS_BY_MATERIAL Mat"},
      {SceneMaterialTree::ID_SELECT_OBJECTS_BY_FRONT_MATERIAL, "SELECT_OBJECTS_BY_FRONT_MATERIAL Mat"},
      {SceneMaterialTree::ID_SELECT_OBJECTS_BY_BACK_MATERIAL, "SELECT_OBJECTS_BY_BACK_MATERIAL Mat"},
      {SceneMaterialTree::ID_APPLY_MATERIAL_TO_OBJECTS, "APPLY_MATERIAL_TO_OBJECTS Mat"},
      {SceneMaterialTree::ID_APPLY_FRONT_MATERIAL_TO_OBJECTS, "APPLY_FRONT_MATERIAL_TO_OBJECTS Mat"},
      {SceneMaterialTree::ID_APPLY_BACK_MATERIAL_TO_OBJECTS, "APPLY_BACK_MATERIAL_TO_OBJECTS Mat"},
      {SceneMaterialTree::ID_APPLY_MATERIAL_TO_LAYERS, "APPLY_MATERIAL_TO_LAYERS Mat"},
      {SceneMaterialTree::ID_ADD_LAYERED_MATERIAL, "NEW_LAYERED_MATERIAL"},
      {SceneMaterialTree::ID_ADD_LINKED_MATERIAL, "NEW_LINKED_MATERIAL"},
      {SceneMaterialTree::ID_ADD_TWO_SIDED_MATERIAL, "NEW_TWO_SIDED_MATERIAL"},
      {SceneMaterialTree::ID_ADD_QEL_TWO_SIDED_MATERIAL, "NEW_QEL_TWO_SIDED_MATERIAL"},
      {SceneMaterialTree::ID_ADD_ANGLE_BLEND_MATERIAL, "NEW_ANGLE_BLEND_MATERIAL"},
      {SceneMaterialTree::ID_ADD_TOON_MATERIAL, "NEW_TOON_MATERIAL"},
      {SceneMaterialTree::ID_PURGE_UNUSED_MATERIALS, "PURGE_UNUSED_MATERIALS"},
  };
  add(layered(L"Mat"));
  makeTree(0xFFF);
  ASSERT_TRUE(tree->SelectMaterial("Mat"));
  for (const Case &c : cases) {
    recorder->events.clear();
    menuCommand(c.id);
    EXPECT_EQ(recorder->summary(), Strings{c.event}) << c.id;
    // The list is indexed right after this, so an empty one has to end the test here.
    ASSERT_FALSE(recorder->events.empty());
    EXPECT_EQ(recorder->events[0].id, kTreeId);
    EXPECT_TRUE(recorder->events[0].fromTree);
  }
}

TEST_F(SceneMaterialTreeTest, DeleteKeyRemovesMaterialsAndLayers) {
  add(layered(L"Mat", {layer(BRDFKind::Diffuse, L"Base"), layer(BRDFKind::Glass, L"Pane")}));
  makeTree();
  ctrl().SelectItem(materialItem("Mat"));
  recorder->events.clear();
  keyDown(WXK_DELETE);
  // Removing a material is only a request: its entry is still there for the steps below, and it is
  // for the receiver to act. Removing a layer takes its item out at once and reports it
  // afterwards.
  EXPECT_EQ(recorder->summary(), Strings{"REMOVE_MATERIAL Mat"});

  ctrl().SelectItem(layerItem("Mat", 3, "Pane"));
  recorder->events.clear();
  keyDown(WXK_NUMPAD_DELETE);
  ASSERT_EQ(recorder->summary(), Strings{"LAYER_REMOVED Pane"});
  EXPECT_EQ(recorder->events[0].intValue, 3);
  EXPECT_TRUE(children(group("Mat", 3)).empty());

  // The layer menu's Remove does the same.
  ctrl().SelectItem(layerItem("Mat", 2, "Base"));
  recorder->events.clear();
  menuCommand(SceneMaterialTree::ID_REMOVE_LAYER);
  ASSERT_EQ(recorder->summary(), Strings{"LAYER_REMOVED Base"});
  EXPECT_EQ(recorder->events[0].intValue, 2);

  // On a group, or with another key, nothing.
  ctrl().SelectItem(group("Mat", 2));
  recorder->events.clear();
  keyDown(WXK_DELETE);
  keyDown(WXK_BACK);
  menuCommand(SceneMaterialTree::ID_REMOVE_LAYER);
  EXPECT_TRUE(recorder->events.empty());
  // All four groups remain, even those that the removals left empty.
  EXPECT_EQ(children(materialItem("Mat")).size(), 4u);
}

TEST_F(SceneMaterialTreeTest, ImportAndExportDialogs) {
  // The temporary file name is not in use, so with the suffix it gives a folder name that is not
  // in use either.
  const wxString folder = wxFileName::CreateTempFileName("lumome") + "_dir";
  ASSERT_TRUE(wxFileName::Mkdir(folder));
  const wxString file = wxFileName(folder, "Brick.orvmat").GetFullPath();
  { wxFile(file, wxFile::write).Write("x"); }
  // Sets the start folder for import and for export alike; the checks after the first import show
  // the two parting.
  LumoME::SetMaterialsFolder("/materials");
  // The name has two characters that file names may not hold, for the export check further down.
  add(layered(L"Red:Brick?"));
  makeTree();
  ASSERT_TRUE(tree->SelectMaterial("Red:Brick?"));

  // Import into the material: the dialog starts at the materials folder; the
  // chosen file's folder becomes the new start of the import dialogs only.
  wxString startedAt;
  // Returns the handler for one dialog. The path is captured by value because the handler outlives
  // this call, while the start folder is written to a variable of the test.
  const auto choose = [&startedAt](const wxString &path) {
    return [&startedAt, path](wxDialog &dialog) {
      auto &files = dynamic_cast<wxFileDialog &>(dialog);
      EXPECT_EQ(files.GetMessage(), "Choose a file");
      EXPECT_EQ(files.GetWildcard(), "Orvane Materials(*.orvmat)|*.orvmat");
      EXPECT_TRUE(files.HasFlag(wxFD_FILE_MUST_EXIST));
      // Read before SetPath, which would replace the folder the dialog started with.
      startedAt = files.GetDirectory();
      files.SetPath(path);
    };
  };
  recorder->events.clear();
  GuiTest::ExpectDialog(wxID_OK, choose(file));
  menuCommand(SceneMaterialTree::ID_IMPORT_INTO_MATERIAL);
  EXPECT_EQ(startedAt, "/materials");
  EXPECT_EQ(recorder->summary(), Strings{"IMPORT_INTO_MATERIAL " + file.utf8_string()});
  // Only the import start moves to the folder of the chosen file. The export start stays until an
  // export is confirmed.
  EXPECT_EQ(LumoME::GetMaterialsFolder(), folder);
  EXPECT_EQ(LumoME::GetExportFolder(), "/materials");

  recorder->events.clear();
  GuiTest::ExpectDialog(wxID_OK, choose(file));
  menuCommand(SceneMaterialTree::ID_IMPORT_NEW_MATERIAL);
  EXPECT_EQ(startedAt, folder);
  EXPECT_EQ(recorder->summary(), Strings{"IMPORT_NEW_MATERIAL " + file.utf8_string()});

  // Export: offers the name without the characters file names may not hold;
  // a name without extension gets the material files' one.
  wxString offered;
  recorder->events.clear();
  const wxString target = wxFileName(folder, "Out").GetFullPath();
  GuiTest::ExpectDialog(
      wxID_OK,
      [&](wxDialog &dialog) {
        auto &files = dynamic_cast<wxFileDialog &>(dialog);
        EXPECT_EQ(files.GetMessage(), "Choose a file");
        EXPECT_TRUE(files.HasFlag(wxFD_OVERWRITE_PROMPT));
        offered = files.GetFilename();
        startedAt = files.GetDirectory();
        files.SetPath(target);
      });
  menuCommand(SceneMaterialTree::ID_EXPORT_MATERIAL);
  EXPECT_EQ(offered, "RedBrick");
  EXPECT_EQ(startedAt, "/materials");
  // The chosen path ends in "Out", and the extension is added after the dialog closes. The event
  // carries the full path with it.
  EXPECT_EQ(recorder->summary(), Strings{"EXPORT_MATERIAL " + target.utf8_string() + ".orvmat"});
  EXPECT_EQ(LumoME::GetExportFolder(), folder);

  // Cancelled dialogs send nothing.
  recorder->events.clear();
  GuiTest::ExpectDialog(wxID_CANCEL);
  menuCommand(SceneMaterialTree::ID_IMPORT_NEW_MATERIAL);
  GuiTest::ExpectDialog(wxID_CANCEL);
  menuCommand(SceneMaterialTree::ID_EXPORT_MATERIAL);
  EXPECT_TRUE(recorder->events.empty());
  // The file goes first, because Rmdir removes only an empty folder.
  wxRemoveFile(file);
  wxFileName::Rmdir(folder);
}

TEST_F(SceneMaterialTreeTest, CreateNewMaterialByKind) {
  struct Case {
    int kind;
    int made;       // kind of the material made
    bool groups;    // listed with the four groups
  };
  // Kinds 3, 6, 8, 9, 10 and 11 are accepted but made as a layered material of kind 1; 5, 7, 12
  // and 14 are made as themselves and have no groups.
  const Case cases[] = {{1, 1, true},   {3, 1, true},   {6, 1, true},   {8, 1, true},  {9, 1, true},
                        {10, 1, true},  {11, 1, true},  {5, 5, false},  {7, 7, false}, {12, 12, false},
                        {14, 14, false}};
  makeTree();
  int n = 0;
  for (const Case &c : cases) {
    wxString name = wxString::Format("New%d", n++);
    // CreateNewMaterial may change the name it is given, so the request is kept for comparison.
    const wxString asked = name;
    recorder->events.clear();
    ASSERT_TRUE(tree->CreateNewMaterial(name, c.kind)) << c.kind;
    EXPECT_EQ(name, asked);
    const auto material = SceneMaterials::instance()->find(name.ToStdWstring());
    ASSERT_TRUE(material);
    EXPECT_EQ(material->getKind(), c.made) << c.kind;
    EXPECT_FALSE(SceneMaterials::instance()->getIdByName(name.ToStdWstring()).empty());
    EXPECT_EQ(tree->GetCurrentMaterialName(), name);
    ASSERT_FALSE(recorder->events.empty());
    EXPECT_EQ(recorder->events.back().type, "MATERIAL_SELECTED");
    // The half before the bar differs from row to row, being the material made before, so only the
    // rest is compared: "New0|New1" is cut down to "|New1".
    EXPECT_EQ(recorder->events.back().text.substr(recorder->events.back().text.find('|')), "|" + name.utf8_string());
    // Counts direct children only; a recursive count would add the Diffuse layer and give 5.
    EXPECT_EQ(ctrl().GetChildrenCount(materialItem(name.utf8_string()), false), c.groups ? 4u : 0u) << c.kind;
    if (c.made == 1) {
      const auto *layered = dynamic_cast<TavLumoCore::MaterialLayeredBRDF *>(material.get());
      ASSERT_TRUE(layered);
      // A new layered material is not empty but starts with one diffuse layer, named after its
      // kind.
      ASSERT_EQ(layered->layers.size(), 1u);
      EXPECT_EQ(layered->layers[0]->getKind(), BRDFKind::Diffuse);
      EXPECT_EQ(layered->layers[0]->name, L"Diffuse");
      EXPECT_EQ(children(group(name.utf8_string(), 2)), Strings{"Diffuse"});
    }
  }
  // A kind it cannot make: false, name kept; a taken name: false, emptied.
  const int count = SceneMaterials::instance()->count();
  for (int kind : {0, 2, 4, 13, 15, -1}) {
    wxString name = "Fresh";
    EXPECT_FALSE(tree->CreateNewMaterial(name, kind)) << kind;
    EXPECT_EQ(name, "Fresh");
  }
  // Clashes with New0 because case is ignored. The emptied name lets a caller tell a taken name
  // from a kind that cannot be made.
  wxString taken = "new0";
  EXPECT_FALSE(tree->CreateNewMaterial(taken, 1));
  EXPECT_EQ(taken, "");
  wxString empty;
  EXPECT_FALSE(tree->CreateNewMaterial(empty, 1));
  EXPECT_EQ(SceneMaterials::instance()->count(), count);

  // Two new layered materials under made names.
  SceneMaterials::instance()->clear();
  // Clearing the table does not by itself empty the tree, so the list is loaded again before new
  // names are made.
  tree->LoadSceneMaterials();
  for (const char *expected : {"DefaultMaterial", "DefaultMaterial1"}) {
    wxString name = tree->MakeUniqueMaterialName("DefaultMaterial");
    ASSERT_TRUE(tree->CreateNewMaterial(name, 1));
    EXPECT_EQ(name, expected);
  }
}

TEST_F(SceneMaterialTreeTest, EntriesFollowTheTable) {
  add(layered(L"Mat", {layer(BRDFKind::Diffuse, L"Base")}));
  add(layered(L"Zinc"));
  makeTree();
  // Rebuild from a changed material.
  auto changed = layered(L"Mat", {layer(BRDFKind::Glass, L"Pane"), layer(BRDFKind::Diffuse, L"Under")});
  EXPECT_TRUE(tree->RefreshMaterialEntry(changed, "Mat"));
  EXPECT_TRUE(children(group("Mat", 2)) == Strings{"Under"});
  EXPECT_EQ(children(group("Mat", 3)), Strings{"Pane"});
  EXPECT_FALSE(tree->RefreshMaterialEntry(changed, "Nothing"));

  // Replace by another kind under another name.
  recorder->events.clear();
  // The entry is found by the old name and takes name, kind and place in the order from the new
  // material.
  EXPECT_TRUE(tree->ReplaceMaterialEntry(named<TavLumoCore::MaterialToon>(L"Abc"), "Mat"));
  EXPECT_EQ(recorder->summary(), Strings{"LAYERS_CLEARED"});
  // Sent here without the tree as its sender, whereas Clear further down sends the same event with
  // it.
  EXPECT_FALSE(recorder->events[0].fromTree);
  EXPECT_FALSE(tree->FindMaterialNode("Mat"));
  ASSERT_TRUE(tree->FindMaterialNode("Abc"));
  EXPECT_EQ(tree->FindMaterialNode("Abc")->kind, TavLumoCore::MaterialKind::Toon);
  EXPECT_EQ(children(tree->GetRootItem()), (Strings{"Abc", "Zinc"}));
  EXPECT_EQ(ctrl().GetChildrenCount(materialItem("Abc")), 0u);
  // And back to a layered one: the groups come again.
  EXPECT_TRUE(tree->ReplaceMaterialEntry(layered(L"Abc", {layer(BRDFKind::Light, L"Lamp")}), "Abc"));
  EXPECT_EQ(children(group("Abc", 0)), Strings{"Lamp"});

  EXPECT_TRUE(tree->RenameMaterialEntry("Abc", "Zz"));
  EXPECT_EQ(children(tree->GetRootItem()), (Strings{"Zinc", "Zz"}));
  EXPECT_FALSE(tree->RenameMaterialEntry("Zz", "zinc"));  // another entry's name
  EXPECT_EQ(children(tree->GetRootItem()), (Strings{"Zinc", "Zz"}));
  EXPECT_FALSE(tree->RenameMaterialEntry("Nothing", "Else"));

  // Takes away the group items themselves, not just the layers in them, so the ids held by the
  // node must become invalid too.
  EXPECT_TRUE(tree->ClearMaterialLayers("Zz"));
  EXPECT_EQ(ctrl().GetChildrenCount(materialItem("Zz")), 0u);
  EXPECT_FALSE(tree->FindMaterialNode("Zz")->diffuseGroup.IsOk());
  EXPECT_FALSE(tree->ClearMaterialLayers("Nothing"));

  EXPECT_TRUE(tree->RemoveMaterialEntry("zz"));
  EXPECT_EQ(children(tree->GetRootItem()), Strings{"Zinc"});
  EXPECT_FALSE(tree->RemoveMaterialEntry("Zz"));

  ASSERT_TRUE(tree->SelectMaterial("Zinc"));
  recorder->events.clear();
  tree->Clear();
  // Zinc was current, yet no selection events are sent; the one event has to tell the receiver
  // that nothing is shown any more. The root item stays.
  EXPECT_EQ(recorder->summary(), Strings{"LAYERS_CLEARED"});
  EXPECT_TRUE(recorder->events[0].fromTree);
  EXPECT_EQ(tree->GetCurrentMaterialName(), "");
  EXPECT_TRUE(children(tree->GetRootItem()).empty());
  EXPECT_FALSE(tree->FindMaterialNode("Zinc"));
}

TEST_F(SceneMaterialTreeTest, WithoutWindowEveryOperationAnswersNothing) {
  // Made with the default constructor, so it has no control to work on. The table does hold a
  // material, which shows that the refusals below do not come from an empty scene.
  SceneMaterialTree empty;
  add(layered(L"Mat"));
  EXPECT_FALSE(empty.LoadSceneMaterials());
  EXPECT_FALSE(empty.SelectMaterial("Mat"));
  EXPECT_EQ(empty.MakeUniqueMaterialName("Mat"), "");
  wxString name = "New";
  EXPECT_FALSE(empty.CreateNewMaterial(name, 1));
  // Still only Mat: the refused creation has not touched the table.
  EXPECT_EQ(SceneMaterials::instance()->count(), 1);
  EXPECT_FALSE(empty.AddMaterialEntry(SceneMaterials::instance()->find(L"Mat"), nullptr, true));
  EXPECT_EQ(empty.GetLayerKind(wxTreeItemId()), -1);
  EXPECT_EQ(empty.GetCurrentMaterialName(), "");
}

TEST_F(SceneMaterialTreeTest, ClassesAreCreatedByName) {
  // The toolkit finds the class by its registered name and builds it with the default constructor;
  // an unknown name gives null, which the cast passes on to the check.
  std::unique_ptr<wxObject> tree(wxCreateDynamicObject("SceneMaterialTree"));
  EXPECT_NE(dynamic_cast<SceneMaterialTree *>(tree.get()), nullptr);
  std::unique_ptr<wxObject> ctrl(wxCreateDynamicObject("StrNatSortTreeCtrl"));
  EXPECT_NE(dynamic_cast<LumoME::StrNatSortTreeCtrl *>(ctrl.get()), nullptr);
}

TEST_F(SceneMaterialTreeTest, Screenshot) {
  // Chosen to show much in one picture: groups with layers, a read-only layer, and two kinds
  // without groups.
  add(layered(L"Brick", {layer(BRDFKind::Diffuse, L"Base"), layer(BRDFKind::Blinn, L"Coat")}));
  add(layered(L"Glass", {layer(BRDFKind::Glass, L"Pane"), layer(BRDFKind::Mirror, L"Edge", true),
                         layer(BRDFKind::Light, L"Glow")}));
  add(named<TavLumoCore::Material2Sided>(L"Curtain"));
  add(named<TavLumoCore::MaterialToon>(L"Cartoon"));
  makeTree();
  ctrl().ExpandAllChildren(materialItem("Glass"));
  ctrl().SelectItem(layerItem("Glass", 1, "Edge"));
  // Lets the window paint the expanded rows and the selection before the picture is taken.
  GuiTest::Pump();
  EXPECT_TRUE(GuiTest::Screenshot(frame, "scenematerialtree"));
}

}  // namespace
