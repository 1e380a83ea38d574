// The directional, rectangle and spot light pages without a display: each
// page's numeric fields run through one table (typing bounds, commit, spin
// steps and floors), then what each page does of its own: which selections
// show it, the defaults a plain host light gains, the rectangle's option
// boxes and size, the spot's hardness (the host lights' hot spots), decay
// list and stream-read subdivisions, and the enable box writing the host
// lights; an edited light is exported with its new values.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/plugman.h"
#include "core/textutils.h"
#include "lightpage_support.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/lightkindpages.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/render.h"
#include "plugmantest_support.h"
#include "rhino/host.h"

using namespace LumoForRhino;

namespace kindpages {

using LightPageSupport::ColorAnswer;
using LightPageSupport::ControlsStandIn;
using Direct = LumoForRhinoMayaDirectLight;
using Rect = LumoForRhinoRectangleLight;
using Spot = LumoForRhinoSpotLight;

class KindPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new document keeps lights and selections of an earlier test out of this one. If it fails,
    // the test body is not run.
    ASSERT_TRUE(RhinoHost::NewDocument());
    SetPlugInEventWatcher(&watcher);
    TavLumoCore::setColorDialog(std::make_shared<ColorAnswer>());
    ASSERT_TRUE(manager.loadPlugins(TavLumoCore::utf8ToWide(TEST_RECORDER_DIR)));
    SetPlugInRenderer(&manager);
    // The models need their controls before a page is shown, since showing it fills them.
    direct.Model().SetView(&controls);
    rect.Model().SetView(&controls);
    spot.Model().SetView(&controls);
  }
  void TearDown() override {
    // The renderer and watcher were registered by address and are members of this fixture, so they
    // are unregistered here, before the members are destroyed.
    SetPlugInRenderer(nullptr);
    TavLumoCore::setColorDialog(nullptr);
    SetPlugInEventWatcher(nullptr);
  }

  // Looks up the active document on each call, because several tests start a new document halfway
  // and a kept reference would still mean the old table.
  CRhinoLightTable& Table() { return RhinoApp().ActiveDoc()->m_light_table; }

  // Adds a selected host light (carrying `data` when given); answers its
  // table index.
  int AddLight(ON::light_style style, ON_UserData* data = nullptr, double hotSpot = 0.5) {
    ON_Light light;
    light.SetStyle(style);
    light.SetLocation(ON_3dPoint(0, 0, 5));
    light.SetDirection(ON_3dVector(0, 0, -1));
    light.SetHotSpot(hotSpot);
    return LightPageSupport::AddSelectedLight(light, data);
  }
  // Adds a light whose record `set` has changed from its defaults. The parameter is a plain
  // function pointer, so only lambdas without captures fit, and callers must name Record because
  // it cannot be deduced from a lambda.
  template <class Record>
  int AddWith(ON::light_style style, void (*set)(Record&), double hotSpot = 0.5) {
    auto* record = new Record();
    set(*record);
    return AddLight(style, record, hotSpot);
  }
  // Searches the table's light again on each call. Prefer it to a kept pointer after an edit that
  // modifies host lights.
  template <class Record>
  Record* At(int index) {
    return LightPageSupport::RecordOn<Record>(index);
  }
  // Gathers and fills a page; answers whether it is shown.
  template <class Page>
  bool Show(Page& page) {
    return LightPageSupport::ShowAndFill(page);
  }
  // Replaces the whole text at once and reports the change, which applies the typing bounds.
  // Nothing is stored until OnKillFocus is called for the same id.
  void Type(LightPageHandler& model, int id, const std::wstring& text) {
    controls.text[id] = text;
    model.OnTextChanged(id);
  }
  // A click moves a box by the dialog's cycle: unchecked, checked,
  // (indeterminate,) unchecked.
  void Click(LightPageHandler& model, int box, bool threeState = true) {
    LightPageSupport::ClickBox(controls, model, box, threeState);
  }
  // True only when the modified, added and deleted flags are all set, the state a stored edit is
  // expected to leave. Call ClearFlags first, or flags from an earlier step count too.
  bool Flagged() const { return watcher.m_bLightsModified && watcher.m_bLightsAdded && watcher.m_bLightsDeleted; }
  void ClearFlags() { watcher.ClearDirtyFlags(); }
  // The core light the plug-in's renderer got for the table's light.
  template <class Core>
  std::shared_ptr<Core> Exported(int index) {
    // Lights of an earlier export are dropped first, so that the one light found afterwards is the
    // one just exported. The answer is null when the count is not one or the light is of another
    // core type.
    manager.reset();
    EXPECT_EQ(exportLight(Table()[index].Light()), 1);
    if (manager.lights.size() != 1) return nullptr;
    return std::dynamic_pointer_cast<Core>(manager.lights.front());
  }

  CLumoForRhinoEventWatcher watcher;
  // Declared before the manager, which is constructed with its address; members are destroyed in
  // reverse order, so the options also outlive it.
  TavLumoCore::AllOptions options;
  TavLumoCore::LumoPlugman manager{&options};
  // Declared before the pages for the same reason: their models hold a pointer to it.
  ControlsStandIn controls;
  LumoForRhinoMayaDirectLightPropPage direct;
  LumoForRhinoRectangleLightPropPage rect;
  LumoForRhinoSpotLightPropPage spot;
};

// ---------------------------------------------------------------------------
// The numeric fields of each page

// One numeric field: where it stores, how typing past its maximum reads,
// a committed text, and one up step of its spin button.
template <class Record>
struct Field {
  // May contain spaces; FieldName turns them into underscores for the test's name.
  const char* name;
  int edit, spin;
  // Gives the stored value as text, so that float and integer fields can be compared in the same
  // way.
  std::wstring (*stored)(const Record&);
  const wchar_t* typedHigh;
  const wchar_t* clampedHigh;
  // Compared letter for letter with what `stored` returns, so it must be written in the form the
  // page prints, such as 0.25 and not .25.
  const wchar_t* committed;
  // Put straight into the control without a change report, so the typing bounds are not applied to
  // it.
  const wchar_t* spinFrom;
  const wchar_t* spinUp;
};

// Test names and messages show the field's name.
template <class Record>
void PrintTo(const Field<Record>& field, std::ostream* out) {
  *out << field.name;
}

// The lambdas capture nothing and so convert to the function pointer in Field. The second argument
// may be a data member or a call such as Intensity().
#define LUMO_FLOAT(R, m) [](const R& r) { return LightPageFloatText(r.m); }
#define LUMO_INT(R, m) [](const R& r) { return LightPageIntText(r.m); }

// Takes one field through clamping, commit, spin steps and an emptied text, in that order; later
// steps rely on the values stored by earlier ones. Two lights are used so that an edit has to
// reach the whole selection, and their records are equal so that the field starts with a number
// and not "Varies".
template <class Record>
class FieldTable : public KindPages, public ::testing::WithParamInterface<Field<Record>> {
 protected:
  // Two selected lights with default records, shown on `page`.
  template <class Page>
  void Run(Page& page, ON::light_style style) {
    AddWith<Record>(style, [](Record&) {});
    AddWith<Record>(style, [](Record&) {});
    ASSERT_TRUE(Show(page));
    const Field<Record>& f = this->GetParam();
    auto& model = page.Model();
    // Asks the model for its records each time instead of keeping the list, since a commit may
    // change it.
    auto expectStored = [&](const std::wstring& text, const char* step) {
      for (const Record* r : model.Records()) EXPECT_EQ(f.stored(*r), text) << step;
    };
    const std::wstring before = f.stored(*model.Records().front());

    // Typing keeps the text within the bounds and stores nothing.
    ClearFlags();
    // The lower bound is 0 for every field in the tables, so -2 is cut back to 0 at once.
    Type(model, f.edit, L"-2");
    EXPECT_EQ(controls.text[f.edit], L"0");
    Type(model, f.edit, f.typedHigh);
    EXPECT_EQ(controls.text[f.edit], f.clampedHigh);
    // The word for differing values is recognised in capitals too. Were it treated as ordinary
    // unreadable text, an integer field such as the spot's Photon Subdivs would store 0 here.
    Type(model, f.edit, L"VARIES");
    model.OnKillFocus(f.edit);
    EXPECT_FALSE(Flagged());
    expectStored(before, "typing");

    // Leaving the field stores into every light.
    Type(model, f.edit, f.committed);
    // Only this call stores; the line before it has merely changed the text.
    model.OnKillFocus(f.edit);
    expectStored(f.committed, "commit");
    EXPECT_TRUE(Flagged());

    // The spin button steps from the field, with a floor of 0.
    controls.text[f.edit] = f.spinFrom;
    // The step starts from the text and not from the record. For the directional Multiplier the
    // records hold 2.5 from the commit, but the field says 1, so the result is 1.1 and not 2.6.
    model.OnSpin(f.spin, true);
    EXPECT_EQ(controls.text[f.edit], f.spinUp);
    expectStored(f.spinUp, "spin up");
    // A down step from 0 must stay at 0. It also leaves 0 stored in both lights, which is the
    // shared value the last part expects to see again.
    controls.text[f.edit] = L"0";
    model.OnSpin(f.spin, false);
    EXPECT_EQ(controls.text[f.edit], L"0");
    expectStored(L"0", "spin down");

    // An emptied field shows the shared value again and stores nothing.
    ClearFlags();
    Type(model, f.edit, L"");
    model.OnKillFocus(f.edit);
    EXPECT_EQ(controls.text[f.edit], L"0");
    EXPECT_FALSE(Flagged());
  }
};

// Test names may hold only letters, digits and underscores, so "Photon Subdivs" becomes
// "Photon_Subdivs".
template <class Record>
std::string FieldName(const ::testing::TestParamInfo<Field<Record>>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

using DirectFields = FieldTable<Direct>;
TEST_P(DirectFields, TypeCommitAndSpin) { Run(direct, ON::world_directional_light); }
// The spin step differs by field: 0.1 for the float fields, 50 for Photon and Caustic Subdivs, 1
// for Subdivs. Radius goes from 10000 to 10000.1, which shows that the typing maximum does not
// limit the spin button. Its typed text 2e4 shows that exponents are read as well.
INSTANTIATE_TEST_SUITE_P(
    KindPages, DirectFields,
    ::testing::Values(
        Field<Direct>{"Multiplier", 6293, 6298, LUMO_FLOAT(Direct, Intensity()), L"20000", L"10000", L"2.5", L"1", L"1.1"},
        Field<Direct>{"Bias", 6294, 6300, LUMO_FLOAT(Direct, shadowBias), L"20000", L"10000", L"0.25", L"0.2", L"0.3"},
        Field<Direct>{"Radius", 6306, 6307, LUMO_FLOAT(Direct, shadowRadius), L"2e4", L"10000", L"3", L"10000",
                      L"10000.1"},
        Field<Direct>{"Photon Subdivs", 6295, 6301, LUMO_INT(Direct, photonSubdivs), L"1000001", L"1000000", L"640",
                      L"100", L"150"},
        Field<Direct>{"Caustic Subdivs", 6296, 6302, LUMO_INT(Direct, causticSubdivs), L"9999999", L"1000000",
                      L"7", L"1000", L"1050"},
        Field<Direct>{"Subdivs", 6308, 6309, LUMO_INT(Direct, shadowSubdivs), L"2000000", L"256", L"12", L"8",
                      L"9"}),
    FieldName<Direct>);

using RectangleFields = FieldTable<Rect>;
TEST_P(RectangleFields, TypeCommitAndSpin) { Run(rect, ON::world_rectangular_light); }
// Multiplier steps by 1 here, from 0.5 to 1.5, and is bounded at 1e18 instead of the directional
// page's 10000. Clamped values are expected in printed form, hence 1e+18.
INSTANTIATE_TEST_SUITE_P(
    KindPages, RectangleFields,
    ::testing::Values(
        Field<Rect>{"Multiplier", 6353, 6354, LUMO_FLOAT(Rect, intensity), L"5e18", L"1e+18", L"40", L"0.5", L"1.5"},
        Field<Rect>{"Cutoff", 6484, 6351, LUMO_FLOAT(Rect, cutoffThreshold), L"20000", L"10000", L"0.01", L"1",
                    L"1.1"},
        Field<Rect>{"Bias", 6334, 6335, LUMO_FLOAT(Rect, shadowBias), L"20000", L"10000", L"2", L"10000", L"10000.1"},
        Field<Rect>{"Subdivs", 6332, 6333, LUMO_INT(Rect, subdivs), L"1000001", L"256", L"16", L"8", L"9"},
        Field<Rect>{"Photon Subdivs", 6336, 6337, LUMO_INT(Rect, photonSubdivs), L"1000001", L"1000000", L"64",
                    L"500", L"550"},
        Field<Rect>{"Caustic Subdivs", 6338, 6339, LUMO_INT(Rect, causticSubdivs), L"1000001", L"1000000", L"64",
                    L"1000", L"1050"}),
    FieldName<Rect>);

using SpotFields = FieldTable<Spot>;
TEST_P(SpotFields, TypeCommitAndSpin) { Run(spot, ON::world_spot_light); }
// Most float fields are bounded at 1e6 here, against 10000 on the other pages. The Radius row
// spins from 1e6 and expects 1e+06, so it checks the text at the bound and not the size of a step.
INSTANTIATE_TEST_SUITE_P(
    KindPages, SpotFields,
    ::testing::Values(
        Field<Spot>{"Multiplier", 6353, 6352, LUMO_FLOAT(Spot, intensity), L"5e18", L"1e+18", L"40", L"0.5", L"1.5"},
        Field<Spot>{"Cutoff", 6487, 6488, LUMO_FLOAT(Spot, cutoffThreshold), L"2e6", L"1e+06", L"0.01", L"1", L"1.1"},
        Field<Spot>{"Bias", 6355, 6354, LUMO_FLOAT(Spot, shadowBias), L"2e6", L"1e+06", L"2", L"0.2", L"0.3"},
        Field<Spot>{"Radius", 6366, 6369, LUMO_FLOAT(Spot, shadowRadius), L"2e6", L"1e+06", L"2", L"1e6", L"1e+06"},
        Field<Spot>{"Left", 6494, 6375, LUMO_FLOAT(Spot, barnDoorLeft), L"2e6", L"1e+06", L"45", L"20", L"20.1"},
        Field<Spot>{"Right", 6340, 6376, LUMO_FLOAT(Spot, barnDoorRight), L"2e6", L"1e+06", L"30", L"20", L"20.1"},
        Field<Spot>{"Top", 6342, 6377, LUMO_FLOAT(Spot, barnDoorTop), L"2e6", L"1e+06", L"12.5", L"20", L"20.1"},
        Field<Spot>{"Bottom", 6344, 6504, LUMO_FLOAT(Spot, barnDoorBottom), L"2e6", L"1e+06", L"90", L"20", L"20.1"},
        Field<Spot>{"Photon Subdivs", 6364, 6363, LUMO_INT(Spot, photonSubdivs), L"1000001", L"1000000", L"64",
                    L"500", L"550"},
        Field<Spot>{"Caustic Subdivs", 6359, 6358, LUMO_INT(Spot, causticSubdivs), L"1000001", L"1000000", L"64",
                    L"1000", L"1050"},
        Field<Spot>{"Subdivs", 6356, 6357, LUMO_INT(Spot, shadowSubdivs), L"1000001", L"256", L"16", L"8",
                    L"9"}),
    FieldName<Spot>);

#undef LUMO_FLOAT
#undef LUMO_INT

// ---------------------------------------------------------------------------
// Directional

TEST_F(KindPages, DirectionalSelectionsAndDefaults) {
  // Sun data on one of two directional lights, or a light of another kind,
  // hides the page.
  AddLight(ON::world_directional_light, new LumoForRhinoSunLight());
  // Both lights have the directional style, so only the sun record on the first can hide the page.
  AddLight(ON::world_directional_light);
  EXPECT_FALSE(direct.ShowPageForSelection());
  // Starting a new document removes the lights above from the selection, leaving just the two
  // added next.
  ASSERT_TRUE(RhinoHost::NewDocument());
  AddLight(ON::world_directional_light);
  AddLight(ON::world_point_light);
  EXPECT_FALSE(direct.ShowPageForSelection());

  ASSERT_TRUE(RhinoHost::NewDocument());
  // Sets a custom unit scale before the light is added and the page shown, so that the record made
  // for the light can take it over.
  ON_3dmUnitsAndTolerances units = RhinoApp().ActiveDoc()->Properties().ModelUnitsAndTolerances();
  units.m_unit_system = ON::custom_unit_system;
  units.m_custom_unit_scale = 0.25;
  RhinoApp().ActiveDoc()->Properties().SetModelUnitsAndTolerances(units);
  const int index = AddLight(ON::world_directional_light);
  ASSERT_TRUE(Show(direct));
  Direct* record = At<Direct>(index);
  ASSERT_NE(record, nullptr);
  // The model works on the record attached to the light itself, not on a copy.
  EXPECT_EQ(direct.Model().Records().front(), record);
  // The document's custom units, beside the multiplier (not over it).
  EXPECT_EQ(record->spareInt, -1);
  // 0.25 has an exact float form, so plain equality is enough.
  EXPECT_EQ(record->spareFloatB, 0.25f);
  EXPECT_EQ(record->Intensity(), 1.0f);
  const std::vector<std::pair<int, const wchar_t*>> shown = {
      {6293, L"1"}, {6295, L"500"}, {6296, L"1000"}, {6294, L"0"}, {6306, L"0"}, {6308, L"8"}};
  for (const auto& [id, text] : shown) EXPECT_EQ(controls.text[id], text) << id;
  EXPECT_EQ(controls.check[6379], kChecked);
  EXPECT_EQ(controls.check[6413], kChecked);
}

TEST_F(KindPages, DirectionalStepsAndVaries) {
  const int a = AddWith<Direct>(ON::world_directional_light, [](Direct& r) { r.photonSubdivs = 100; });
  const int b = AddWith<Direct>(ON::world_directional_light, [](Direct& r) { r.photonSubdivs = 200; });
  ASSERT_TRUE(Show(direct));
  auto& model = direct.Model();
  // One down step of 0.1 would give -0.05, which the floor turns into 0.
  controls.text[6293] = L"0.05";
  model.OnSpin(6298, false);
  EXPECT_EQ(controls.text[6293], L"0");
  EXPECT_EQ(At<Direct>(b)->Intensity(), 0.0f);

  // "Varies" counts as 0 for an integer spin button.
  EXPECT_EQ(controls.text[6295], L"Varies");
  model.OnSpin(6301, true);
  EXPECT_EQ(controls.text[6295], L"50");
  // Both lights receive the same 50, which is 0 plus one step; their own 100 and 200 are replaced,
  // not stepped one by one.
  EXPECT_EQ(At<Direct>(a)->photonSubdivs, 50);
  EXPECT_EQ(At<Direct>(b)->photonSubdivs, 50);

  // An emptied Subdivs shows the shared 8; Caustic Subdivs keeps its own.
  Type(model, 6308, L"");
  // Leaving the emptied field restores the text of this field alone.
  model.OnKillFocus(6308);
  EXPECT_EQ(controls.text[6308], L"8");
  EXPECT_EQ(controls.text[6296], L"1000");
}

// ---------------------------------------------------------------------------
// Rectangle

TEST_F(KindPages, RectangleSelectionsAndDefaults) {
  // First a uniform selection of the wrong kind, then one rectangular light mixed with a linear
  // one; either must hide the page.
  AddLight(ON::world_linear_light);
  AddLight(ON::world_linear_light);
  EXPECT_FALSE(rect.ShowPageForSelection());
  ASSERT_TRUE(RhinoHost::NewDocument());
  AddLight(ON::world_rectangular_light);
  AddLight(ON::world_linear_light);
  EXPECT_FALSE(rect.ShowPageForSelection());

  ASSERT_TRUE(RhinoHost::NewDocument());
  const int index = AddLight(ON::world_rectangular_light);
  ASSERT_TRUE(Show(rect));
  ASSERT_NE(At<Rect>(index), nullptr);
  const std::vector<std::pair<int, const wchar_t*>> shown = {{6353, L"1"},    {6332, L"8"},     {6336, L"500"},
                                                             {6338, L"1000"}, {6484, L"0.005"}, {6334, L"0"}};
  for (const auto& [id, text] : shown) EXPECT_EQ(controls.text[id], text) << id;
  // The order matters, because the position in the list is the number stored in the record:
  // "Watts" at position 3 is stored as 3.
  EXPECT_EQ(controls.items[6481], (std::vector<std::wstring>{L"Scalar", L"Lumens", L"lm/m/m/sr", L"Watts", L"w/m/m/sr"}));
  EXPECT_EQ(controls.selection[6481], 0);
  for (int box : {6342, 6343, 6375, 6410, 6346, 6355, 6356}) EXPECT_EQ(controls.check[box], kChecked) << box;
  for (int box : {6344, 6341, 6345, 6340}) EXPECT_EQ(controls.check[box], kUnchecked) << box;
}

TEST_F(KindPages, RectangleSizeFollowsTheHostLight) {
  const int index = AddLight(ON::world_rectangular_light);
  ASSERT_TRUE(Show(rect));
  // A full copy of the texts, so that a change in any field after the resize is noticed.
  const std::map<int, std::wstring> before = controls.text;
  ON_Light light = Table()[index].Light();
  light.SetLength(ON_3dVector(6, 0, 0));
  light.SetWidth(ON_3dVector(0, 3, 0));
  ASSERT_TRUE(Table().ModifyLight(light, index));
  // The page is shown again to gather the changed light. Its texts stay the same, since the size
  // is taken from the host light and has no field here.
  ASSERT_TRUE(Show(rect));
  EXPECT_EQ(controls.text, before);
  auto exported = Exported<TavLumoCore::RectangleLight>(index);
  ASSERT_TRUE(exported);
  // The core light holds half sizes: a length of 6 gives 3 and a width of 3 gives 1.5.
  EXPECT_FLOAT_EQ(exported->u_size, 3.0f);
  EXPECT_FLOAT_EQ(exported->v_size, 1.5f);
}

TEST_F(KindPages, RectangleOptionBoxesAndUnits) {
  // The lights differ both in the portal flag and in the unit, so the box starts indeterminate and
  // the list has no selection (-1).
  const int a = AddWith<Rect>(ON::world_rectangular_light, [](Rect& r) { r.lightPortal = true; r.units = 1; });
  const int b = AddWith<Rect>(ON::world_rectangular_light, [](Rect& r) { r.units = 3; });
  ASSERT_TRUE(Show(rect));
  auto& model = rect.Model();
  EXPECT_EQ(controls.check[6344], kIndeterminate);
  EXPECT_EQ(controls.selection[6481], -1);

  // The three-state boxes act as two-state ones.
  Click(model, 6344);
  // The click leads from indeterminate to unchecked, and that one state is then stored in both
  // lights, including the one that had the flag set.
  EXPECT_EQ(controls.check[6344], kUnchecked);
  EXPECT_FALSE(At<Rect>(a)->lightPortal);
  EXPECT_FALSE(At<Rect>(b)->lightPortal);
  Click(model, 6341);
  EXPECT_TRUE(At<Rect>(b)->invisible);
  Click(model, 6341);  // checked -> indeterminate, which counts as unchecked
  EXPECT_EQ(controls.check[6341], kUnchecked);
  EXPECT_FALSE(At<Rect>(a)->invisible);

  controls.selection[6481] = 3;  // "Watts"
  model.OnListSelected(6481);
  EXPECT_EQ(At<Rect>(a)->units, 3);
  EXPECT_EQ(At<Rect>(b)->units, 3);
}

// ---------------------------------------------------------------------------
// Spot

TEST_F(KindPages, SpotSelectionsAndDefaults) {
  // Both lights are host spot lights, but the IES record on the first marks it as another kind and
  // hides the page.
  AddLight(ON::world_spot_light, new LumoForRhinoIESLight());
  AddLight(ON::world_spot_light);
  EXPECT_FALSE(spot.ShowPageForSelection());

  ASSERT_TRUE(RhinoHost::NewDocument());
  const int index = AddLight(ON::world_spot_light, nullptr, 0.8);
  ASSERT_TRUE(Show(spot));
  Spot* record = At<Spot>(index);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(controls.text[6353], L"1");
  EXPECT_EQ(controls.items[6424], (std::vector<std::wstring>{L"Linear", L"Inverse", L"Inverse Square"}));
  EXPECT_EQ(controls.selection[6424], 0);
  // Hardness is the host light's hot spot, copied into the record.
  EXPECT_EQ(controls.text[6371], L"0.8");
  // The record keeps a float while the host keeps a double; 0.8 narrowed to float equals the
  // literal 0.8f exactly.
  EXPECT_EQ(record->m_hotSpot, 0.8f);
}

TEST_F(KindPages, SpotHardnessEditsTheHostLights) {
  // Different hot spots are needed for the field to start as "Varies"; the records themselves are
  // left at their defaults.
  const int a = AddWith<Spot>(ON::world_spot_light, [](Spot&) {}, 0.25);
  const int b = AddWith<Spot>(ON::world_spot_light, [](Spot&) {}, 0.5);
  ASSERT_TRUE(Show(spot));
  auto& model = spot.Model();
  EXPECT_EQ(controls.text[6371], L"Varies");

  ClearFlags();
  Type(model, 6371, L"0.4");
  model.OnKillFocus(6371);
  EXPECT_TRUE(Flagged());
  // The value has to arrive in the host lights in the table, not just in the records.
  for (int index : {a, b}) EXPECT_FLOAT_EQ(Table()[index].Light().HotSpot(), 0.4) << index;
  // The lists follow the lights the table now holds.
  EXPECT_EQ(model.Records()[1], At<Spot>(b));
  // Refills the controls without gathering the selection again, so it depends on the model's list
  // being current.
  spot.InitControls();
  EXPECT_EQ(controls.text[6371], L"0.4");

  // Typing is kept to 0..1; the spin buttons too.
  Type(model, 6371, L"2");
  EXPECT_EQ(controls.text[6371], L"1");
  // Unlike the fields in the tables, the spin button stops at the maximum here: from 1 an up step
  // gives 1 again.
  model.OnSpin(6370, true);
  EXPECT_EQ(controls.text[6371], L"1");
  EXPECT_EQ(Table()[a].Light().HotSpot(), 1.0);
  // Close enough to 0 for a down step to reach the floor instead of going negative.
  controls.text[6371] = L"0.02";
  model.OnSpin(6370, false);
  EXPECT_EQ(controls.text[6371], L"0");
  EXPECT_EQ(Table()[b].Light().HotSpot(), 0.0);

  // Text that does not read shows the host lights' value again, whatever
  // the records held.
  At<Spot>(b)->m_hotSpot = 0.9f;
  ClearFlags();
  Type(model, 6371, L"soft");
  model.OnKillFocus(6371);
  // The 0 comes from the host lights, which the last spin step set to 0; the 0.9 planted in the
  // record must not appear.
  EXPECT_EQ(controls.text[6371], L"0");
  // The planted value is overwritten with the host's as well, yet no flag is set because the host
  // lights did not change.
  EXPECT_EQ(At<Spot>(b)->m_hotSpot, 0.0f);
  EXPECT_FALSE(Flagged());
}

TEST_F(KindPages, SpotDecayAndStreamReadSubdivs) {
  // The decay is a float, but the list has whole entries: 1.7 selects entry 1, so the fraction is
  // dropped and not rounded up to 2.
  const int a = AddWith<Spot>(ON::world_spot_light, [](Spot& r) { r.decay = 1.7f; r.shadowSubdivs = 8; });
  const int b = AddWith<Spot>(ON::world_spot_light, [](Spot& r) { r.decay = 1.7f; r.shadowSubdivs = 8; });
  ASSERT_TRUE(Show(spot));
  auto& model = spot.Model();
  EXPECT_EQ(controls.selection[6424], 1);  // "Inverse"
  controls.selection[6424] = 2;             // "Inverse Square"
  model.OnListSelected(6424);
  // The list position is stored as the decay value itself, replacing the 1.7 in both lights.
  EXPECT_EQ(At<Spot>(a)->decay, 2.0f);
  EXPECT_EQ(At<Spot>(b)->decay, 2.0f);

  // Subdivs that does not read shows the shared value and stores nothing
  // (Photon Subdivs would take it as 0).
  ClearFlags();
  Type(model, 6356, L"many");
  model.OnKillFocus(6356);
  EXPECT_EQ(controls.text[6356], L"8");
  EXPECT_EQ(At<Spot>(a)->shadowSubdivs, 8);
  EXPECT_FALSE(Flagged());
  Type(model, 6364, L"many");
  model.OnKillFocus(6364);
  // The same unreadable text is stored as 0 by this field, so the two integer fields must not be
  // given a common reading rule.
  EXPECT_EQ(At<Spot>(a)->photonSubdivs, 0);
}

// ---------------------------------------------------------------------------
// Every page

// Clicking the indeterminate enable box of a mixed selection switches every
// host light off; an edited multiplier reaches the next export.
TEST_F(KindPages, EnableBoxAndNextExport) {
  // Runs the same steps for each page. `record` is a null pointer passed only for its type and is
  // not dereferenced. A failed ASSERT inside the lambda returns from the lambda alone, so the
  // remaining pages are still run.
  auto check = [this](auto& page, auto record, ON::light_style style, int box, int multiplier,
                      auto exportedMultiplier) {
    using Record = std::remove_pointer_t<decltype(record)>;
    ASSERT_TRUE(RhinoHost::NewDocument());
    // One record enabled and one disabled make the box start indeterminate.
    const int a = AddWith<Record>(style, [](Record& r) { r.enabled = true; });
    const int b = AddWith<Record>(style, [](Record& r) { r.enabled = false; });
    ASSERT_TRUE(Show(page));
    EXPECT_EQ(controls.check[box], kIndeterminate);
    ClearFlags();
    Click(page.Model(), box);
    EXPECT_EQ(controls.check[box], kUnchecked);
    EXPECT_TRUE(Flagged());
    // The state is held twice, in the host light and in the record, and the two must agree for
    // each light.
    for (int index : {a, b}) {
      EXPECT_FALSE(Table()[index].Light().IsEnabled()) << index;
      EXPECT_FALSE(At<Record>(index)->enabled) << index;
    }
    Click(page.Model(), box);
    // Light b began disabled, so finding it enabled shows that the second click reached a light it
    // had to change.
    EXPECT_TRUE(Table()[b].Light().IsEnabled());
    EXPECT_TRUE(At<Record>(b)->enabled);

    Type(page.Model(), multiplier, L"2.5");
    page.Model().OnKillFocus(multiplier);
    // The export reads the light from the table again, so 2.5 arrives only if the commit reached
    // the record there.
    EXPECT_FLOAT_EQ(exportedMultiplier(this, b), 2.5f);
  };
  SCOPED_TRACE("directional");
  // The directional core light is checked through its colour: white has a red part of 1, so a
  // multiplier of 2.5 gives 2.5. A failed export answers -1, which cannot match the expected
  // value.
  check(direct, static_cast<Direct*>(nullptr), ON::world_directional_light, 6379, 6293, [](auto* t, int i) {
    auto light = t->template Exported<TavLumoCore::MayaDirectLight>(i);
    return light ? light->color.r : -1.0f;  // white times the multiplier
  });
  SCOPED_TRACE("rectangle");
  // This light carries its multiplier in a separate intensity value, so the colour plays no part
  // in the check.
  check(rect, static_cast<Rect*>(nullptr), ON::world_rectangular_light, 6375, 6353, [](auto* t, int i) {
    auto light = t->template Exported<TavLumoCore::RectangleLight>(i);
    return light ? light->intensity : -1.0f;
  });
  SCOPED_TRACE("spot");
  check(spot, static_cast<Spot*>(nullptr), ON::world_spot_light, 6374, 6353, [](auto* t, int i) {
    auto light = t->template Exported<TavLumoCore::SpotLight>(i);
    return light ? light->intensity : -1.0f;
  });
}

}  // namespace kindpages
