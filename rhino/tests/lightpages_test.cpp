// The light pages without a display: which pages a selection shows, the
// default omni record a plain point light gains through the light table,
// and the omni page's fields driven through a stand-in for its controls.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "coregui/dialogs.h"
#include "lightpage_support.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/lightpages.h"
#include "lumoforrhino/plugin.h"
#include "rhino/host.h"

using namespace LumoForRhino;

namespace {


// Control ids of the omni page.
enum : int {
  kOn = 6377, kColor = 6308, kMultiplier = 6310, kMultiplierSpin = 6311, kUnits = 6428, kDecay = 6429,
  kDiffuse = 6567, kPhoton = 6316, kPhotonSpin = 6317, kCaustic = 6318, kCutoff = 6479, kShadows = 6416,
  kBias = 6312, kRadius = 6314, kRadiusSpin = 6315, kSubdivs = 6321, kShadowColor = 6325,
};

class LightPages : public LightPageSupport::PageFixture<LumoForRhinoOmniLightPropPage> {
 protected:
  // Looked up on each call, since a test may open another document midway.
  CRhinoDoc& Doc() { return *RhinoApp().ActiveDoc(); }
  CRhinoLightTable& Table() { return Doc().m_light_table; }

  // Adds a selected light; answers its table index.
  int AddLight(ON::light_style style, ON_UserData* data = nullptr) {
    ON_Light light;
    light.SetStyle(style);
    return LightPageSupport::AddSelectedLight(light, data);
  }
  // The setter runs before the record is attached, so the light enters the table with its final
  // values. It is a plain function pointer, so the lambdas passed in cannot capture anything.
  int AddOmni(void (*set)(LumoForRhinoOmniLight&)) {
    auto* record = new LumoForRhinoOmniLight();
    set(*record);
    return AddLight(ON::world_point_light, record);
  }
  // Null when the light carries nothing under the omni id, and also when the data there is of
  // another class.
  LumoForRhinoOmniLight* Omni(int index) { return LightPageSupport::RecordOn<LumoForRhinoOmniLight>(index); }
  void Click(int box, bool threeState = true) { LightPageSupport::ClickBox(controls, page.Model(), box, threeState); }
  // Has no view set, as the tests just ask it whether it would be shown.
  LumoForRhinoCommonLightPropPage several;
};

// ---------------------------------------------------------------------------
// Which pages a selection shows

TEST_F(LightPages, SelectionDecidesThePages) {
  // One selection and the answer expected from both pages. With sphereOnFirst the first light
  // carries a sphere record although its style is that of a point light.
  struct Case {
    const char* name;
    std::vector<ON::light_style> lights;
    bool sphereOnFirst, addMesh;
    bool omni, severalKinds;
  };
  // The record outweighs the style: a point light with sphere data beside a plain one makes two
  // kinds. World and camera point lights count as one kind, a mesh is ignored, and rectangular
  // with linear brings up neither page although the styles differ.
  const Case cases[] = {
      {"omni and spot", {ON::world_point_light, ON::world_spot_light}, false, false, false, true},
      {"light and a mesh", {ON::world_point_light}, false, true, true, false},
      {"two point lights", {ON::world_point_light, ON::camera_point_light}, false, false, true, false},
      {"point light with sphere data", {ON::world_point_light, ON::world_point_light}, true, false, false, true},
      {"directional", {ON::world_directional_light}, false, false, false, false},
      {"rectangular and linear", {ON::world_rectangular_light, ON::world_linear_light}, false, false, false, false},
      {"nothing", {}, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh document for each row drops the lights and the selection of the row before.
    ASSERT_TRUE(RhinoHost::NewDocument());
    if (c.addMesh) {
      ON_Mesh mesh;
      mesh.m_V.Append(ON_3fPoint(0, 0, 0));
      CRhinoMeshObject* object = Doc().AddMeshObject(mesh);
      ASSERT_NE(object, nullptr);
      object->Select(true);
    }
    for (size_t i = 0; i < c.lights.size(); ++i)
      AddLight(c.lights[i], i == 0 && c.sphereOnFirst ? new LumoForRhinoSphereLight() : nullptr);
    // The omni page is asked first and may give a plain light its default record; the
    // several-kinds page must still answer correctly after that.
    EXPECT_EQ(page.ShowPageForSelection(), c.omni);
    EXPECT_EQ(several.ShowPageForSelection(), c.severalKinds);
    if (c.omni) {
      // In the mesh row two objects are selected but just the light may be gathered.
      EXPECT_EQ(page.Model().Lights().size(), c.lights.size());
    }
  }
}

TEST_F(LightPages, PlainPointLightGainsDefaultOmniDataThroughTheTable) {
  // The settings are read, changed and written back whole, so the tolerances stay as they were.
  // This comes before the page is shown because the default record takes the document's unit when
  // it is made.
  ON_3dmUnitsAndTolerances units = Doc().Properties().ModelUnitsAndTolerances();
  units.m_unit_system = ON::feet;
  Doc().Properties().SetModelUnitsAndTolerances(units);
  const int index = AddLight(ON::world_point_light);
  ClearFlags();
  ASSERT_TRUE(Show());
  // The light was added without a record, so what is found here was attached while the page was
  // gathered.
  LumoForRhinoOmniLight* record = Omni(index);
  ASSERT_NE(record, nullptr);
  // The lists hold the table's light and its record, not the copies.
  ASSERT_EQ(page.Model().Records().size(), 1u);
  // Compared by address: edits made through a copy would not reach the document.
  EXPECT_EQ(page.Model().Records()[0], record);
  EXPECT_EQ(page.Model().Lights()[0], &Table()[index]);
  EXPECT_EQ(record->spareInt, 8);  // the document's unit index (feet)

  const std::map<int, std::wstring> shown = {{kMultiplier, L"1"}, {kPhoton, L"500"},  {kCaustic, L"1000"},
                                             {kCutoff, L"0.005"}, {kSubdivs, L"8"}, {kBias, L"0"}};
  for (const auto& [id, text] : shown) EXPECT_EQ(controls.text[id], text) << id;
  EXPECT_EQ(controls.selection[kUnits], 0);
  EXPECT_EQ(controls.selection[kDecay], 0);
  EXPECT_EQ(controls.items[kUnits],
            (std::vector<std::wstring>{L"Scalar", L"Lumens", L"lm/m/m/sr", L"Watts", L"w/m/m/sr"}));
  EXPECT_EQ(controls.items[kDecay], (std::vector<std::wstring>{L"Linear", L"Inverse", L"Inverse Square"}));
  EXPECT_EQ(controls.check[kOn], kChecked);

  // Selecting it again finds that record: no second write.
  record->intensity = 7.0f;
  ASSERT_TRUE(Show());
  EXPECT_EQ(Omni(index), record);
  EXPECT_EQ(page.Model().Records()[0], record);
  EXPECT_EQ(controls.text[kMultiplier], L"7");
}

TEST_F(LightPages, FailedAttachHidesThePageAndLeavesTheLight) {
  // Data under the omni id that is no omni record (as read by a library
  // that did not know it): the default cannot be attached beside it.
  auto* foreign = new ON_UnknownUserData();
  // A lookup by the omni id now finds this object, but the cast to the omni class fails.
  foreign->m_userdata_uuid = LumoForRhinoOmniLight::m_userdata_id;
  // User data with a copy count of zero is dropped when its object is copied, so without this the
  // data would not survive the way into the table.
  foreign->m_userdata_copycount = 1;
  const int index = AddLight(ON::world_point_light, nullptr);
  // The data is attached to a copy of the light, which then replaces the one in the table.
  ON_Light light = Table()[index].Light();
  ASSERT_TRUE(light.AttachUserData(foreign));
  ASSERT_TRUE(Table().ModifyLight(light, index));
  // Taken after the write to the table, so the same address further down shows that the failed
  // attempt did not replace the light's data.
  const ON_UserData* stored = Table()[index].Light().GetUserData(LumoForRhinoOmniLight::m_userdata_id);
  ASSERT_NE(stored, nullptr);
  EXPECT_FALSE(page.ShowPageForSelection());
  EXPECT_EQ(Table()[index].Light().GetUserData(LumoForRhinoOmniLight::m_userdata_id), stored);
  EXPECT_EQ(Omni(index), nullptr);
}

// ---------------------------------------------------------------------------
// Fields

TEST_F(LightPages, VariesFieldsCommitToEveryLight) {
  // Photon counts are 8 and 16 and the intensities 1 (the default) and 2, so both fields vary,
  // while the shadow subdivisions agree on 8.
  const int a = AddOmni([](LumoForRhinoOmniLight& r) { r.photonSubdivs = 8; r.shadowSubdivs = 8; });
  const int b = AddOmni([](LumoForRhinoOmniLight& r) { r.photonSubdivs = 16; r.shadowSubdivs = 8; r.intensity = 2; });
  ASSERT_TRUE(Show());
  EXPECT_EQ(controls.text[kPhoton], L"Varies");
  EXPECT_EQ(controls.text[kMultiplier], L"Varies");
  EXPECT_EQ(controls.text[kSubdivs], L"8");

  // Leaving "Varies" (any case) stores nothing.
  ClearFlags();
  Type(kMultiplier, L"VARIES");
  Leave(kMultiplier);
  EXPECT_FALSE(Flagged());

  // One typed number replaces the differing values 8 and 16 in both records.
  Type(kPhoton, L"20");
  Leave(kPhoton);
  EXPECT_EQ(Omni(a)->photonSubdivs, 20);
  EXPECT_EQ(Omni(b)->photonSubdivs, 20);
  EXPECT_TRUE(Flagged());

  // An emptied integer field shows the shared value again; a float field
  // that does not read shows "Varies" again.
  ClearFlags();
  Type(kSubdivs, L"");
  Leave(kSubdivs);
  EXPECT_EQ(controls.text[kSubdivs], L"8");
  Type(kMultiplier, L"abc");
  Leave(kMultiplier);
  EXPECT_EQ(controls.text[kMultiplier], L"Varies");
  EXPECT_FALSE(Flagged());
  // The failed entry must leave the records as well as the text alone: the second light still has
  // its own 2.
  EXPECT_EQ(Omni(b)->intensity, 2.0f);

  Type(kMultiplier, L"2.5");
  Leave(kMultiplier);
  // 2.5 has an exact float form, so comparing for equality is sound.
  EXPECT_EQ(Omni(a)->intensity, 2.5f);
  EXPECT_EQ(Omni(b)->intensity, 2.5f);
}

TEST_F(LightPages, TypingKeepsFieldsWithinTheirBounds) {
  AddOmni([](LumoForRhinoOmniLight&) {});
  ASSERT_TRUE(Show());
  struct Case {
    int id;
    const wchar_t* typed;
    const wchar_t* shown;
  };
  // Numbers outside a field's range are pulled to the nearer bound, so -3 photons become 0 and
  // 2000000 become 1000000. Text that does not read as a number, such as "1e" or "x", stays, which
  // lets a user finish typing "1e5". Float fields show large bounds in short form, as 1e+06, while
  // integer fields write them out.
  const Case cases[] = {
      {kPhoton, L"-3", L"0"},          {kPhoton, L"2000000", L"1000000"}, {kPhoton, L"750", L"750"},
      {kMultiplier, L"5e18", L"1e+18"}, {kMultiplier, L"-1", L"0"},        {kRadius, L"20000", L"10000"},
      {kBias, L"2000000", L"1e+06"},   {kCutoff, L"2000000", L"1e+06"}, {kCutoff, L"1e", L"1e"},
      {kRadius, L"x", L"x"},           {6321, L"1000000", L"256"},
  };
  ClearFlags();
  for (const Case& c : cases) {
    Type(c.id, c.typed);
    EXPECT_EQ(controls.text[c.id], c.shown) << c.typed;
  }
  EXPECT_FALSE(Flagged());  // typing stores nothing
}

TEST_F(LightPages, SpinButtonsStepFromTheFieldWithAFloorOfZero) {
  // Both lights hold equal values so that the fields start with numbers. The radius starts at
  // 10000, the bound that typing is held to.
  const int a = AddOmni([](LumoForRhinoOmniLight& r) { r.intensity = 10; r.photonSubdivs = 30; r.shadowRadius = 1e4f; });
  const int b = AddOmni([](LumoForRhinoOmniLight& r) { r.intensity = 10; r.photonSubdivs = 30; r.shadowRadius = 1e4f; });
  ASSERT_TRUE(Show());
  // False steps down, from 10 to 9, and the result is stored at once without leaving the field.
  page.Model().OnSpin(kMultiplierSpin, false);
  EXPECT_EQ(controls.text[kMultiplier], L"9");
  EXPECT_EQ(Omni(a)->intensity, 9.0f);
  EXPECT_EQ(Omni(b)->intensity, 9.0f);

  // The text is set without telling the model, so the records still hold 9. The result of 0 shows
  // that the step starts from the field: 0.5 less 1 is -0.5, raised to 0, where the record would
  // have given 8.
  controls.text[kMultiplier] = L"0.5";
  page.Model().OnSpin(kMultiplierSpin, false);
  EXPECT_EQ(controls.text[kMultiplier], L"0");
  // The photon step is 50, so 30 would fall to -20 and is raised to 0.
  page.Model().OnSpin(kPhotonSpin, false);
  EXPECT_EQ(controls.text[kPhoton], L"0");
  EXPECT_EQ(Omni(b)->photonSubdivs, 0);
  // No maximum on the spin buttons.
  page.Model().OnSpin(kRadiusSpin, true);
  // The radius step of 0.1 passes the 10000 that typing is limited to.
  EXPECT_EQ(controls.text[kRadius], L"10000.1");
  // A field without a number starts from 0.
  controls.text[kMultiplier] = L"Varies";
  page.Model().OnSpin(kMultiplierSpin, true);
  EXPECT_EQ(Omni(a)->intensity, 1.0f);
  controls.text[kPhoton] = L"Varies";
  page.Model().OnSpin(kPhotonSpin, true);
  EXPECT_EQ(Omni(a)->photonSubdivs, 50);
}

TEST_F(LightPages, BoxesAndListsStoreInEveryLight) {
  // Units 1 and 3 leave the list without a selection. The shared decay of 1.7 lies between two
  // list entries.
  const int a = AddOmni([](LumoForRhinoOmniLight& r) { r.affectDiffuse = true; r.units = 1; r.decay = 1.7f; });
  const int b = AddOmni([](LumoForRhinoOmniLight& r) { r.affectDiffuse = false; r.units = 3; r.decay = 1.7f; });
  ASSERT_TRUE(Show());
  EXPECT_EQ(controls.check[kDiffuse], kIndeterminate);
  EXPECT_EQ(controls.selection[kUnits], -1);
  // The fraction is cut off rather than rounded, which would have selected entry 2.
  EXPECT_EQ(controls.selection[kDecay], 1);  // 1.7 shows "Inverse"

  ClearFlags();
  Click(kDiffuse);  // indeterminate -> unchecked
  EXPECT_EQ(controls.check[kDiffuse], kUnchecked);
  EXPECT_FALSE(Omni(a)->affectDiffuse);
  EXPECT_FALSE(Omni(b)->affectDiffuse);
  EXPECT_TRUE(Flagged());
  // The first click ticks the box and the second moves it to the third state. That state is for
  // showing lights that disagree, so the handler writes unchecked back into the control and stores
  // false.
  Click(kDiffuse);
  Click(kDiffuse);  // checked -> indeterminate, which counts as unchecked
  EXPECT_EQ(controls.check[kDiffuse], kUnchecked);
  EXPECT_FALSE(Omni(a)->affectDiffuse);
  // A box with two states goes straight from checked to unchecked.
  Click(kShadows, false);  // shadows on in both -> off
  EXPECT_FALSE(Omni(a)->shadows);

  // No selection must store nothing, so the first light keeps its unit 1.
  controls.selection[kUnits] = -1;
  page.Model().OnListSelected(kUnits);
  EXPECT_EQ(Omni(a)->units, 1);
  controls.selection[kUnits] = 3;
  page.Model().OnListSelected(kUnits);
  EXPECT_EQ(Omni(a)->units, 3);
  EXPECT_EQ(Omni(b)->units, 3);
  controls.selection[kDecay] = 2;
  page.Model().OnListSelected(kDecay);
  // The decay is stored as the index of the chosen entry, so the fractional 1.7 is replaced by 2
  // in both records.
  EXPECT_EQ(Omni(a)->decay, 2.0f);
  EXPECT_EQ(Omni(b)->decay, 2.0f);
}

TEST_F(LightPages, EnableBoxSwitchesTheHostLights) {
  // The host lights are created alike and just the records' enabled values differ, so the
  // indeterminate box below comes from the records.
  const int a = AddOmni([](LumoForRhinoOmniLight& r) { r.enabled = true; });
  const int b = AddOmni([](LumoForRhinoOmniLight& r) { r.enabled = false; });
  ASSERT_TRUE(Show());
  EXPECT_EQ(controls.check[kOn], kIndeterminate);
  ClearFlags();
  Click(kOn);
  EXPECT_EQ(controls.check[kOn], kUnchecked);
  // Both the host's light and its record have to change, or the two would disagree on whether the
  // light is on.
  for (int index : {a, b}) {
    EXPECT_FALSE(Table()[index].Light().IsEnabled());
    EXPECT_FALSE(Omni(index)->enabled);
  }
  EXPECT_TRUE(Flagged());
  // The lists follow the table's new records: later edits reach them.
  ASSERT_EQ(page.Model().Records()[1], Omni(b));
  Click(kOn);
  EXPECT_TRUE(Table()[b].Light().IsEnabled());
  // An edit made after two switches shows that the model writes to the records now in the table
  // and not to replaced ones.
  Type(kCaustic, L"7");
  Leave(kCaustic);
  EXPECT_EQ(Omni(a)->causticSubdivs, 7);
  EXPECT_EQ(Omni(b)->causticSubdivs, 7);
}

TEST_F(LightPages, SwatchesPaintTheSharedColourAndPickNewOnes) {
  // The shared light colour lies outside 0..1 in red and blue to exercise the clamping; the shadow
  // colours differ in blue alone, which is enough for a hatch.
  const int a = AddOmni([](LumoForRhinoOmniLight& r) { r.color = {2.0f, 0.5f, -1.0f}; r.shadowColor = {0, 0, 0}; });
  const int b = AddOmni([](LumoForRhinoOmniLight& r) { r.color = {2.0f, 0.5f, -1.0f}; r.shadowColor = {0, 0, 1}; });
  ASSERT_TRUE(Show());
  const SwatchLook color = page.Model().Swatch(kColor);
  EXPECT_FALSE(color.hatch);
  // Painted clamped to 0..1, times 255 truncated.
  EXPECT_EQ(color.red, 255);
  // 0.5 times 255 is 127.5, cut to 127; rounding would give 128.
  EXPECT_EQ(color.green, 127);
  EXPECT_EQ(color.blue, 0);
  EXPECT_TRUE(page.Model().Swatch(kShadowColor).hatch);

  // Differing colours start the dialog from white; a shared one from itself.
  const int repaints = controls.repaints;
  page.Model().OnSwatchClicked(kShadowColor);
  EXPECT_EQ(colors->started, LmUtils::Color(1, 1, 1));
  EXPECT_EQ(Omni(a)->shadowColor, colors->answer);
  EXPECT_EQ(Omni(b)->shadowColor, colors->answer);
  EXPECT_GT(controls.repaints, repaints);
  // Both records now hold the picked colour, so the hatch gives way to a solid swatch.
  EXPECT_FALSE(page.Model().Swatch(kShadowColor).hatch);

  // From here the dialog is cancelled, which must leave colours and dirty flags untouched.
  colors->confirm = false;
  ClearFlags();
  page.Model().OnSwatchClicked(kColor);
  // The dialog starts from the stored colour, not from the clamped one painted in the swatch.
  EXPECT_EQ(colors->started, LmUtils::Color(2.0f, 0.5f, -1.0f));
  EXPECT_EQ(Omni(a)->color, LmUtils::Color(2.0f, 0.5f, -1.0f));
  EXPECT_FALSE(Flagged());
}

}  // namespace
