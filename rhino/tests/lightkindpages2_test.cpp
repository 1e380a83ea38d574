// The sphere, IES and sun light pages without a display: which selections
// show them, each page's fields driven through a stand-in for its controls
// (one table per page), the IES file browser and the sun's "Modify".
#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "lightpage_support.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/lightpages.h"
#include "lumoforrhino/lightpages_kinds2.h"
#include "lumoforrhino/plugin.h"
#include "rhino/host.h"

using namespace LumoForRhino;

namespace {

using SphereRec = LumoForRhinoSphereLight;
using IESRec = LumoForRhinoIESLight;
using SunRec = LumoForRhinoSunLight;

// Looked up at each call and not kept, because SelectionDecidesThePages asks for a new document in
// each of its cases.
CRhinoDoc& Doc() { return *RhinoApp().ActiveDoc(); }
CRhinoLightTable& Table() { return Doc().m_light_table; }

// Adds a selected host light carrying `data` (none: null); answers its index.
int AddLight(ON::light_style style, ON_UserData* data, bool on = true) {
  ON_Light light;
  light.SetStyle(style);
  light.Enable(on);
  return LightPageSupport::AddSelectedLight(light, data);
}

// Finds the record by the light's index at each call. A pointer kept from before an edit may be
// out of date if the page wrote the light back to the table.
template <class Record>
Record* RecordOf(int index) {
  return LightPageSupport::RecordOn<Record>(index);
}

// ---------------------------------------------------------------------------
// Which pages a selection shows

TEST(RecordLightPages, SelectionDecidesThePages) {
  // kForeignSphere is user data under the sphere record's id but of another class.
  enum Data { kNone, kSphere, kIES, kSun, kForeignSphere };
  struct Light {
    ON::light_style style;
    Data data;
  };
  // The four flags are the expected answers of the four pages. In this table at most one is true:
  // the common page takes mixed selections in which a light has a record, and the others want
  // their own kind throughout.
  struct Case {
    const char* name;
    std::vector<Light> lights;
    bool sphere, ies, sun, several;
  };
  const auto point = ON::world_point_light, spot = ON::world_spot_light, directional = ON::world_directional_light;
  // The sphere and sun pages also look at the light's style, so sphere data on a spot light shows
  // nothing. The IES page goes by the data alone and appears for a point light with IES data.
  const Case cases[] = {
      {"two sphere lights", {{point, kSphere}, {point, kSphere}}, true, false, false, false},
      {"sphere light and plain point light", {{point, kSphere}, {point, kNone}}, false, false, false, true},
      {"sphere data of another class", {{point, kForeignSphere}}, false, false, false, false},
      {"sphere data on a spot light", {{spot, kSphere}}, false, false, false, false},
      {"two IES lights", {{spot, kIES}, {spot, kIES}}, false, true, false, false},
      {"IES light and plain spot light", {{spot, kIES}, {spot, kNone}}, false, false, false, true},
      {"IES data on a point light", {{point, kIES}}, false, true, false, false},
      {"two suns", {{directional, kSun}, {directional, kSun}}, false, false, true, false},
      {"sun and plain directional light", {{directional, kSun}, {directional, kNone}}, false, false, false, true},
      {"sun data on a point light", {{point, kSun}}, false, false, false, false},
      {"sun and sphere light", {{directional, kSun}, {point, kSphere}}, false, false, false, true},
      {"nothing", {}, false, false, false, false},
  };
  // The pages outlive the cases, so an answer left over from an earlier selection would show up as
  // a failure.
  LumoForRhinoSphereLightPropPage sphere;
  LumoForRhinoIESLightPropPage ies;
  LumoForRhinoSunLightPropPage sun;
  LumoForRhinoCommonLightPropPage several;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new document drops the lights of the case before, which would otherwise still be selected.
    ASSERT_TRUE(RhinoHost::NewDocument());
    std::vector<int> indices;
    for (const Light& l : c.lights) {
      ON_UserData* data = nullptr;
      switch (l.data) {
        case kNone: break;
        case kSphere: data = new SphereRec(); break;
        case kIES: data = new IESRec(); break;
        case kSun: data = new SunRec(); break;
        case kForeignSphere: {
          // A lookup by id finds this object, so the page has to check the class as well before it
          // uses the data as a sphere record.
          auto* foreign = new ON_UnknownUserData();
          foreign->m_userdata_uuid = SphereRec::m_userdata_id;
          // openNURBS leaves out user data with a copy count of zero when it copies an object.
          // With 1 the data can follow the light into the table.
          foreign->m_userdata_copycount = 1;
          data = foreign;
          break;
        }
      }
      indices.push_back(AddLight(l.style, data));
    }
    // The pages are asked one after the other about the same selection, so a question that changed
    // the lights could upset the next answer.
    EXPECT_EQ(sphere.ShowPageForSelection(), c.sphere);
    EXPECT_EQ(ies.ShowPageForSelection(), c.ies);
    EXPECT_EQ(sun.ShowPageForSelection(), c.sun);
    EXPECT_EQ(several.ShowPageForSelection(), c.several);
    // These pages never attach a record.
    for (size_t i = 0; i < indices.size(); ++i) {
      // The check is for plain lights, where a record could have come from nowhere but the
      // questions above.
      if (c.lights[i].data != kNone) continue;
      const ON_Light& light = Table()[indices[i]].Light();
      EXPECT_EQ(light.GetUserData(SphereRec::m_userdata_id), nullptr);
      EXPECT_EQ(light.GetUserData(IESRec::m_userdata_id), nullptr);
      EXPECT_EQ(light.GetUserData(SunRec::m_userdata_id), nullptr);
    }
  }
}

TEST(RecordLightPages, PluginHandsThePagesInTheHostsOrder) {
  ON_SimpleArray<CRhinoObjectPropertiesDialogPage*> pages;
  CreateLightPropertyPages(pages);
  std::vector<UINT> ours;
  // The list may hold other pages too. Picking out these four ids tests their order among
  // themselves, while the title is checked on every page.
  for (int i = 0; i < pages.Count(); ++i) {
    const UINT id = pages[i]->DialogId();
    if (id == 6052 || id == 6054 || id == 6056 || id == 6046) ours.push_back(id);
    EXPECT_STREQ(pages[i]->EnglishPageTitle(), L"Light");
  }
  // Comparing whole lists also catches a page that is absent or handed over twice.
  EXPECT_EQ(ours, (std::vector<UINT>{6052, 6054, 6056, 6046}));
  // An empty list would make the index below -1, so the test stops here in that case.
  ASSERT_GT(pages.Count(), 0);
  EXPECT_EQ(pages[pages.Count() - 1]->DialogId(), 6046u);  // the sun comes last
  // The pages belong to the caller once handed over, so the test deletes them.
  for (int i = 0; i < pages.Count(); ++i) delete pages[i];
}

// ---------------------------------------------------------------------------
// The field tables

// Text typed into a field and what it shows at once (and stores on leaving).
struct Typed {
  // For example L"25" typed as turbidity shows L"20", and 20 is then expected in the records.
  const wchar_t* typed;
  const wchar_t* shown;
};
// A spin button pressed on a field holding `from`, and what it then shows.
struct Step {
  // Put into the control directly, without a change notice, so it may be L"Varies" or a number the
  // page would have corrected.
  const wchar_t* from;
  bool up;
  const wchar_t* shown;
};

// One control of a page and the record member behind it. One of the five member pointers is set,
// and it decides which check CheckField runs; the others stay null. A control without a spin
// button keeps spin at 0.
template <class Record>
struct FieldCase {
  const char* name;
  int control = 0, spin = 0;
  // Pointers to members let one set of checks work on any record type: f.floatValue names the
  // field, and r.*f.floatValue reads it in a given record.
  float Record::*floatValue = nullptr;
  int32_t Record::*intValue = nullptr;
  bool Record::*boxValue = nullptr;
  LmUtils::Color Record::*colorValue = nullptr;
  std::wstring Record::*textValue = nullptr;
  bool enable = false;  // the enable box, which switches the host lights too
  std::vector<Typed> typing{};
  std::vector<Step> steps{};
};

// This helper and the four below each set one member pointer, so a table row can't name two kinds
// of value at once.
template <class Record>
FieldCase<Record> Float(const char* name, int edit, int spin, float Record::*value, std::vector<Typed> typing,
                        std::vector<Step> steps) {
  FieldCase<Record> f{name, edit, spin};
  f.floatValue = value;
  f.typing = std::move(typing);
  f.steps = std::move(steps);
  return f;
}
template <class Record>
FieldCase<Record> Int(const char* name, int edit, int spin, int32_t Record::*value, std::vector<Typed> typing,
                      std::vector<Step> steps) {
  FieldCase<Record> f{name, edit, spin};
  f.intValue = value;
  f.typing = std::move(typing);
  f.steps = std::move(steps);
  return f;
}
// Pass enable as true for the box that also switches the host lights. CheckBox expects the lights
// to keep their state for the others.
template <class Record>
FieldCase<Record> Box(const char* name, int box, bool Record::*value, bool enable = false) {
  FieldCase<Record> f{name, box};
  f.boxValue = value;
  f.enable = enable;
  return f;
}
template <class Record>
FieldCase<Record> Swatch(const char* name, int swatch, LmUtils::Color Record::*value) {
  FieldCase<Record> f{name, swatch};
  f.colorValue = value;
  return f;
}
template <class Record>
FieldCase<Record> Text(const char* name, int edit, std::wstring Record::*value) {
  FieldCase<Record> f{name, edit};
  f.textValue = value;
  return f;
}

// GoogleTest finds this by argument-dependent lookup and prints the name in a failure. Without it
// the case would appear as raw bytes.
template <class Record>
void PrintTo(const FieldCase<Record>& f, std::ostream* out) {
  *out << f.name;
}

// The name becomes part of the test's name, so it must be unique within its table and made of
// letters, digits and underscores.
template <class Record>
std::string CaseName(const ::testing::TestParamInfo<FieldCase<Record>>& info) {
  return info.param.name;
}

// A page of one record kind with two selected lights and the stand-in
// controls.
template <class Page, class Record>
class RecordPageTest : public LightPageSupport::PageFixture<Page> {
 protected:
  using Base = LightPageSupport::PageFixture<Page>;
  using Base::colors;
  using Base::controls;
  using Base::ClearFlags;
  using Base::Flagged;
  using Base::Leave;
  using Base::page;
  using Base::Show;
  using Base::Type;
  // Picks a light style that the record's page accepts. Any record other than the sphere's and the
  // IES one counts as a sun, so a new record kind needs its own branch here.
  static constexpr ON::light_style kStyle = std::is_same<Record, SphereRec>::value ? ON::world_point_light
                                            : std::is_same<Record, IESRec>::value  ? ON::world_spot_light
                                                                                   : ON::world_directional_light;

  // The values are set before the record is put on a light, so the page meets them at its first
  // gathering. Call Show afterwards, or the page doesn't know the light.
  int Add(const std::function<void(Record&)>& set = {}, bool on = true) {
    auto* record = new Record();
    if (set) set(*record);
    return AddLight(kStyle, record, on);
  }
  Record* Rec(int index) { return RecordOf<Record>(index); }
  void Spin(int spin, bool up) { page.Model().OnSpin(spin, up); }
  // A click moves a box as the toolkit does: indeterminate and checked to
  // unchecked, unchecked to checked.
  void Click(int box) {
    // The model is told which box was clicked but not its state, so the control must have changed
    // before the call.
    int& state = controls.check[box];
    state = state == kUnchecked ? kChecked : kUnchecked;
    page.Model().OnBoxClicked(box);
  }
  // The behaviour every field of the table shares: a value that differs
  // shows so, and edits reach both selected lights.
  void CheckField(const FieldCase<Record>& f) {
    // Returning at the first pointer that is set relies on a case having just one.
    if (f.floatValue || f.intValue) return CheckNumber(f);
    if (f.boxValue) return CheckBox(f);
    if (f.colorValue) return CheckSwatch(f);
    if (f.textValue) return CheckText(f);
    // A case with no member would otherwise pass without testing anything.
    FAIL() << "empty case";
  }

  void CheckNumber(const FieldCase<Record>& f) {
    // Writes through whichever of the two pointers is set, so float and integer fields share the
    // rest of this check.
    auto set = [&f](Record& r, double v) {
      if (f.floatValue) r.*f.floatValue = static_cast<float>(v);
      else r.*f.intValue = static_cast<int32_t>(v);
    };
    // The values 1 and 3 need only differ: that is what makes the field show "Varies".
    const int a = Add([&](Record& r) { set(r, 1); });
    const int b = Add([&](Record& r) { set(r, 3); });
    ASSERT_TRUE(Show());
    EXPECT_EQ(controls.text[f.control], L"Varies");
    // Both records hold `text` as the field reads it.
    auto stored = [&](const wchar_t* text) {
      for (int index : {a, b}) {
        if (f.floatValue) {
          float expected = 0.0f;
          // The expected value is read from the text by the page's own reader. Both sides then
          // round alike, and L"0.6" can be compared exactly with the stored float.
          ASSERT_TRUE(LightPageReadFloat(text, expected)) << text;
          EXPECT_EQ(Rec(index)->*f.floatValue, expected) << "light " << index;
        } else {
          EXPECT_EQ(Rec(index)->*f.intValue, std::wcstol(text, nullptr, 10)) << "light " << index;
        }
      }
    };
    // Clears what adding and showing the lights may have flagged, so the next expectation is about
    // the typing alone.
    ClearFlags();
    // The word is the mark for differing values and not input, in lower case too. Leaving the
    // field with it must keep 1 and 3 in the records and flag nothing.
    Type(f.control, L"varies");
    Leave(f.control);
    EXPECT_FALSE(Flagged());
    for (const Typed& t : f.typing) {
      SCOPED_TRACE(testing::Message() << "typed " << std::wstring(t.typed).c_str());
      Type(f.control, t.typed);
      // Checked before Leave, because an out-of-range number is corrected while typing. Leave then
      // stores the corrected text.
      EXPECT_EQ(controls.text[f.control], t.shown);
      Leave(f.control);
      stored(t.shown);
    }
    EXPECT_TRUE(Flagged());
    for (const Step& s : f.steps) {
      SCOPED_TRACE(testing::Message() << (s.up ? "up from " : "down from ") << std::wstring(s.from).c_str());
      controls.text[f.control] = s.from;
      // Cleared before each press, so each must raise the flag itself. That holds even at a limit:
      // turbidity pressed down from 2 stays 2 and is still expected to flag.
      ClearFlags();
      Spin(f.spin, s.up);
      EXPECT_EQ(controls.text[f.control], s.shown);
      // No Leave comes before this: a spin button stores in both records at once.
      stored(s.shown);
      EXPECT_TRUE(Flagged());
    }
  }

  void CheckBox(const FieldCase<Record>& f) {
    // The lights' on/off states differ from the records' values, so that
    // a box that wrongly switched them would show.
    const int a = Add([&](Record& r) { r.*f.boxValue = true; }, false);
    const int b = Add([&](Record& r) { r.*f.boxValue = false; }, true);
    ASSERT_TRUE(Show());
    EXPECT_EQ(controls.check[f.control], kIndeterminate);
    ClearFlags();
    // Starts with false because a click on an indeterminate box unchecks it. The second click then
    // checks it.
    for (bool state : {false, true}) {
      Click(f.control);
      EXPECT_EQ(controls.check[f.control], state ? kChecked : kUnchecked);
      for (int index : {a, b}) {
        EXPECT_EQ(Rec(index)->*f.boxValue, state);
        // The enable box sets both lights to its own state. With another box light a stays off and
        // light b on, as they were added, which is what index == b says.
        EXPECT_EQ(Table()[index].Light().IsEnabled(), f.enable ? state : index == b);
      }
      EXPECT_TRUE(Flagged());
    }
    // Later edits still reach the lights' records.
    ASSERT_EQ(page.Model().Records().size(), 2u);
    // Compares addresses and not values, so a list that still points at records replaced during
    // the edit is caught.
    EXPECT_EQ(page.Model().Records()[0], Rec(a));
    EXPECT_EQ(page.Model().Records()[1], Rec(b));
  }

  void CheckSwatch(const FieldCase<Record>& f) {
    const int a = Add([&](Record& r) { r.*f.colorValue = LmUtils::Color(1, 0, 0); });
    const int b = Add([&](Record& r) { r.*f.colorValue = LmUtils::Color(0, 1, 0); });
    ASSERT_TRUE(Show());
    // Hatching is how a swatch shows that the lights' colours differ, as "Varies" does in a text
    // field.
    EXPECT_TRUE(page.Model().Swatch(f.control).hatch);
    // The count is taken just before the click, so a repaint from the first showing can't satisfy
    // the check below.
    const int repaints = controls.repaints;
    page.Model().OnSwatchClicked(f.control);
    EXPECT_EQ(colors->started, LmUtils::Color(1, 1, 1));  // differing colours start from white
    EXPECT_EQ(Rec(a)->*f.colorValue, colors->answer);
    EXPECT_EQ(Rec(b)->*f.colorValue, colors->answer);
    EXPECT_GT(controls.repaints, repaints);
    const SwatchLook look = page.Model().Swatch(f.control);
    EXPECT_FALSE(look.hatch);
    // These are the colour in colors->answer as the page turns it into whole numbers. Change them
    // together with that answer.
    EXPECT_EQ(look.red, 63);
    EXPECT_EQ(look.green, 127);
    EXPECT_EQ(look.blue, 255);
  }

  void CheckText(const FieldCase<Record>& f) {
    const int a = Add([&](Record& r) { r.*f.textValue = L"a.ies"; });
    const int b = Add([&](Record& r) { r.*f.textValue = L"b.ies"; });
    ASSERT_TRUE(Show());
    EXPECT_EQ(controls.text[f.control], L"Varies");
    ClearFlags();
    // Upper case here and lower case in CheckNumber: the mark is recognised whatever its case, so
    // a file of that name can't be entered by typing.
    Type(f.control, L"VARIES");
    Leave(f.control);
    EXPECT_EQ(Rec(a)->*f.textValue, L"a.ies");
    EXPECT_FALSE(Flagged());
    // A name that isn't empty is taken as typed. The file doesn't have to exist for the field to
    // store it.
    Type(f.control, L"/lamps/c.ies");
    Leave(f.control);
    EXPECT_EQ(Rec(a)->*f.textValue, L"/lamps/c.ies");
    EXPECT_EQ(Rec(b)->*f.textValue, L"/lamps/c.ies");
    EXPECT_TRUE(Flagged());
    // An emptied field shows the shared name again and stores nothing.
    Type(f.control, L"");
    Leave(f.control);
    EXPECT_EQ(controls.text[f.control], L"/lamps/c.ies");
    EXPECT_EQ(Rec(b)->*f.textValue, L"/lamps/c.ies");
  }
};

// ---------------------------------------------------------------------------
// The sphere page

using SpherePageTest = RecordPageTest<LumoForRhinoSphereLightPropPage, SphereRec>;
// The page fixture is already a test class, so the parameter comes in through WithParamInterface.
// A class per page gives each table its own suite.
class SphereFields : public SpherePageTest, public ::testing::WithParamInterface<FieldCase<SphereRec>> {};

// GoogleTest builds a new fixture for each row, so rows share no page or controls.
TEST_P(SphereFields, ShowAndEditEveryLight) { CheckField(GetParam()); }

// The typed pairs show the limits and the steps show the spin buttons. Subdivs stops at 256 but
// PhotonSubdivs at 1000000. Cutoff moves by 1, so 0.5 goes up to 1.5 and down to 0, not to -0.5.
// "Varies" counts as 0 for a spin button, so Subdivs goes up from it to 50.
INSTANTIATE_TEST_SUITE_P(
    Page, SphereFields,
    ::testing::Values(
        Float<SphereRec>("Intensity", 6368, 6538, &SphereRec::intensity, {{L"-3", L"0"}, {L"5e18", L"1e+18"}},
                         {{L"0.5", false, L"0"}, {L"0.5", true, L"0.6"}, {L"3", false, L"2"}}),
        Float<SphereRec>("Cutoff", 6554, 6555, &SphereRec::cutoffThreshold, {{L"-1", L"0"}, {L"0.25", L"0.25"}},
                         {{L"0.5", false, L"0"}, {L"0.5", true, L"1.5"}}),
        Float<SphereRec>("Bias", 6560, 6561, &SphereRec::shadowBias, {{L"-3", L"0"}, {L"2", L"2"}},
                         {{L"0.05", false, L"0"}, {L"0.5", true, L"0.6"}}),
        Int<SphereRec>("Subdivs", 6369, 6545, &SphereRec::subdivs, {{L"20", L"20"}, {L"2000000", L"256"}},
                       {{L"30", false, L"0"}, {L"Varies", true, L"50"}}),
        Int<SphereRec>("PhotonSubdivs", 6548, 6549, &SphereRec::photonSubdivs, {{L"2000000", L"1000000"}},
                       {{L"100", false, L"50"}}),
        Int<SphereRec>("CausticSubdivs", 6551, 6552, &SphereRec::causticSubdivs, {{L"-3", L"0"}},
                       {{L"100", true, L"150"}}),
        Box<SphereRec>("Enable", 6534, &SphereRec::enabled, true),
        Box<SphereRec>("Visible", 6536, &SphereRec::invisible),
        Box<SphereRec>("NoDecay", 6537, &SphereRec::noDecay),
        Box<SphereRec>("StoreWithIrradianceMap", 6556, &SphereRec::storeWithIrradianceMap),
        Box<SphereRec>("AffectDiffuse", 6573, &SphereRec::affectDiffuse),
        Box<SphereRec>("AffectSpecular", 6574, &SphereRec::affectSpecular),
        Box<SphereRec>("AffectReflections", 6575, &SphereRec::affectReflections),
        Box<SphereRec>("Shadows", 6558, &SphereRec::shadows),
        Swatch<SphereRec>("Color", 6543, &SphereRec::color),
        Swatch<SphereRec>("ShadowColor", 6562, &SphereRec::shadowColor)),
    CaseName<SphereRec>);

using SpherePage = SpherePageTest;

TEST_F(SpherePage, BoxesShowTheirOwnSettingAndUnitsTheirList) {
  // The two lights agree on noDecay and invisible but differ in storeWithIrradianceMap and units,
  // so one showing covers both the shared and the mixed look.
  const int a = Add([](SphereRec& r) { r.noDecay = true; r.storeWithIrradianceMap = true; r.invisible = true; r.units = 1; });
  const int b = Add([](SphereRec& r) { r.noDecay = true; r.storeWithIrradianceMap = false; r.invisible = true; r.units = 3; });
  ASSERT_TRUE(Show());
  EXPECT_EQ(controls.check[6537], kChecked);
  EXPECT_EQ(controls.check[6556], kIndeterminate);
  EXPECT_EQ(controls.check[6536], kChecked);  // "Visible" shows the invisible flag
  EXPECT_EQ(controls.items[6541],
            (std::vector<std::wstring>{L"Scalar", L"Lumens", L"lm/m/m/sr", L"Watts", L"w/m/m/sr"}));
  // A list has no entry for differing values, so units 1 and 3 leave it with nothing selected.
  EXPECT_EQ(controls.selection[6541], -1);

  // The selection is set first, since the model is told only which list changed. The index itself
  // is stored, so the order of the entries above fixes the meaning of units.
  controls.selection[6541] = 4;
  page.Model().OnListSelected(6541);
  EXPECT_EQ(Rec(a)->units, 4);
  EXPECT_EQ(Rec(b)->units, 4);

  // Filling reads the last gathering: a light selected since is not in it.
  const int c = Add([](SphereRec& r) { r.noDecay = false; });
  page.InitControls();
  EXPECT_EQ(controls.check[6537], kChecked);
  EXPECT_EQ(page.Model().Records().size(), 2u);
  // Asking about the selection again is what brings the third light in.
  ASSERT_TRUE(Show());
  EXPECT_EQ(controls.check[6537], kIndeterminate);
  EXPECT_NE(Rec(c), nullptr);
}

// ---------------------------------------------------------------------------
// The IES page

using IESPageTest = RecordPageTest<LumoForRhinoIESLightPropPage, IESRec>;
// Like SphereFields, with the IES record; the checks themselves are the shared ones.
class IESFields : public IESPageTest, public ::testing::WithParamInterface<FieldCase<IESRec>> {};

TEST_P(IESFields, ShowAndEditEveryLight) { CheckField(GetParam()); }

// Corrected numbers are stored as shown: a cutoff of 2000000 becomes "1e+06". Bias steps depend on
// the value, from 1.5 down by 1 to 0.5 but from 0 up by 0.1. The multiplier pressed down from
// "Varies" starts at 0 and stays there.
INSTANTIATE_TEST_SUITE_P(
    Page, IESFields,
    ::testing::Values(
        Text<IESRec>("Filename", 6512, &IESRec::ies_file),
        Float<IESRec>("Multiplier", 6577, 6578, &IESRec::power, {{L"-1", L"0"}, {L"2.5", L"2.5"}},
                      {{L"1", true, L"2"}, {L"0.5", false, L"0"}, {L"Varies", false, L"0"}}),
        Float<IESRec>("Cutoff", 6523, 6522, &IESRec::cutoffThreshold, {{L"2000000", L"1e+06"}, {L"-1", L"0"}},
                      {{L"0.05", false, L"0"}, {L"0", true, L"1"}}),
        Float<IESRec>("Bias", 6526, 6527, &IESRec::shadowBias, {{L"-3", L"0"}},
                      {{L"1.5", false, L"0.5"}, {L"0", true, L"0.1"}}),
        Int<IESRec>("PhotonSubdivs", 6366, 6518, &IESRec::photonSubdivs, {{L"2000000", L"1000000"}},
                    {{L"100", false, L"50"}, {L"100", true, L"150"}}),
        Int<IESRec>("CausticSubdivs", 6520, 6521, &IESRec::causticSubdivs, {{L"-5", L"0"}}, {{L"20", false, L"0"}}),
        Int<IESRec>("ShadowSubdivs", 6529, 6530, &IESRec::shadowSubdivs, {{L"12", L"12"}, {L"300", L"256"}},
                    {{L"0", false, L"0"}, {L"8", true, L"9"}}),
        Box<IESRec>("On", 6509, &IESRec::enabled, true), Box<IESRec>("AffectDiffuse", 6569, &IESRec::affectDiffuse),
        Box<IESRec>("AffectSpecular", 6570, &IESRec::affectSpecular), Box<IESRec>("Shadows", 6525, &IESRec::shadows),
        Box<IESRec>("SoftShadows", 6421, &IESRec::soft_shadows), Swatch<IESRec>("Color", 6516, &IESRec::color),
        Swatch<IESRec>("Filter", 6364, &IESRec::spareColor),
        Swatch<IESRec>("ShadowColor", 6531, &IESRec::shadowColor)),
    CaseName<IESRec>);

// What the stand-in file chooser answers, and the start it was given.
struct ChooserScript {
  // False plays a cancelled dialog.
  bool confirm = true;
  std::wstring answer;
  std::wstring start;
  // Counts the calls, so a test can tell a cancelled dialog from one that wasn't opened.
  int calls = 0;
};
// The chooser is a plain function with no state of its own, so the tests reach it through this one
// shared object.
ChooserScript& Script() {
  static ChooserScript script;
  return script;
}
bool ScriptedChooser(const std::wstring& start, std::wstring& chosen) {
  ChooserScript& s = Script();
  ++s.calls;
  s.start = start;
  // On cancel the caller's string is left as it was, so a page that used it in spite of the false
  // answer would be noticed.
  if (s.confirm) chosen = s.answer;
  return s.confirm;
}

class IESPage : public IESPageTest {
 protected:
  void SetUp() override {
    IESPageTest::SetUp();
    // The script outlives a test, so it is reset here for answers and counts not to carry over.
    Script() = ChooserScript();
    page.SetFileChooser(&ScriptedChooser);
  }
};

TEST_F(IESPage, BrowseStoresTheChosenFileInEveryLightAndStartsThereNextTime) {
  const int a = Add([](IESRec& r) { r.ies_file = L"a.ies"; });
  const int b = Add([](IESRec& r) { r.ies_file = L"b.ies"; });
  ASSERT_TRUE(Show());
  EXPECT_EQ(controls.text[6512], L"Varies");

  // Cancelled: nothing changes.
  Script().confirm = false;
  ClearFlags();
  page.Model().OnButtonClicked(6514);
  EXPECT_EQ(Script().calls, 1);
  EXPECT_EQ(controls.text[6512], L"Varies");
  EXPECT_EQ(Rec(a)->ies_file, L"a.ies");
  EXPECT_FALSE(Flagged());

  Script().confirm = true;
  Script().answer = L"/data/lamps/downlight.ies";
  // The chosen file is stored in both records by the button itself, with no Leave call.
  page.Model().OnButtonClicked(6514);
  EXPECT_EQ(controls.text[6512], L"/data/lamps/downlight.ies");
  EXPECT_EQ(Rec(a)->ies_file, L"/data/lamps/downlight.ies");
  EXPECT_EQ(Rec(b)->ies_file, L"/data/lamps/downlight.ies");
  EXPECT_TRUE(Flagged());

  // The next browse, on any IES page, starts at the chosen file.
  LumoForRhinoIESLightPropPage other;
  other.SetFileChooser(&ScriptedChooser);
  ASSERT_TRUE(other.ShowPageForSelection());
  // Cancelled on purpose: this call is made for the start it receives, and it should store
  // nothing.
  Script().confirm = false;
  other.Browse();
  EXPECT_EQ(Script().start, L"/data/lamps/downlight.ies");
}

TEST_F(IESPage, FillingGathersAgainAndTheMultiplierKeepsItsRange) {
  const int a = Add([](IESRec& r) { r.power = 4; });
  ASSERT_TRUE(Show());
  EXPECT_EQ(controls.text[6577], L"4");
  // A light selected since the host's question is in the filling.
  const int b = Add([](IESRec& r) { r.power = 5; });
  // Unlike the sphere page, this page gathers the selection again when it is filled, so 4 and 5
  // together now read "Varies" without another Show.
  page.InitControls();
  EXPECT_EQ(controls.text[6577], L"Varies");
  ASSERT_EQ(page.Model().Records().size(), 2u);

  // A negative multiplier that reaches the commit is stored as 0; cutoff
  // and bias store what they read.
  controls.text[6577] = L"-2";
  Leave(6577);
  EXPECT_EQ(Rec(a)->power, 0.0f);
  EXPECT_EQ(Rec(b)->power, 0.0f);
  controls.text[6523] = L"-2";
  Leave(6523);
  // A typed cutoff of -1 turns into 0 in the field table, so its lower limit belongs to the change
  // notice. The commit stores -2 unchanged.
  EXPECT_EQ(Rec(b)->cutoffThreshold, -2.0f);
}

// ---------------------------------------------------------------------------
// The sun page

using SunPageTest = RecordPageTest<LumoForRhinoSunLightPropPage, SunRec>;
// Like the two classes above, with the sun record on directional lights.
class SunFields : public SunPageTest, public ::testing::WithParamInterface<FieldCase<SunRec>> {};

TEST_P(SunFields, ShowAndEditEveryLight) { CheckField(GetParam()); }

// Turbidity stays within 2 to 20, so "Varies" pressed up, counted from 0, lands on 2. Both photon
// distances end at 0.001 and not at 0. ShadowBias has no lower limit at 0: -2 stays, and 0 goes
// down to -0.05. PhotonSubdivs keeps 3000000, while ShadowSubdivs brings the largest 32-bit
// integer down to 256.
INSTANTIATE_TEST_SUITE_P(
    Page, SunFields,
    ::testing::Values(
        Float<SunRec>("Turbidity", 6432, 6470, &SunRec::turbidity, {{L"25", L"20"}, {L"1", L"2"}, {L"7.5", L"7.5"}},
                      {{L"2.3", false, L"2"}, {L"2", false, L"2"}, {L"19.8", true, L"20"}, {L"Varies", true, L"2"}}),
        Float<SunRec>("Ozone", 6434, 6353, &SunRec::ozone, {{L"2", L"1"}, {L"-1", L"0"}},
                      {{L"0", false, L"0"}, {L"0.98", true, L"1"}}),
        Float<SunRec>("PhotonRadius", 6436, 6357, &SunRec::photon_radius, {{L"0", L"0.001"}, {L"60", L"60"}},
                      {{L"0.5", false, L"0.001"}, {L"50", true, L"51"}}),
        Float<SunRec>("PhotonEmitDistance", 6440, 6358, &SunRec::photon_emit_distance, {{L"-4", L"0.001"}},
                      {{L"150", true, L"175"}, {L"10", false, L"0.001"}}),
        Float<SunRec>("IntensityMultiplier", 6442, 6359, &SunRec::intensity_multiplier, {{L"-1", L"0"}},
                      {{L"0.01", false, L"0"}, {L"1", false, L"0.95"}}),
        Float<SunRec>("SizeMultiplier", 6444, 6360, &SunRec::size_multiplier, {{L"-1", L"0"}, {L"4", L"4"}},
                      {{L"0.01", false, L"0"}}),
        Float<SunRec>("ShadowBias", 6450, 6363, &SunRec::shadowBias, {{L"-2", L"-2"}},
                      {{L"0", false, L"-0.05"}}),
        Int<SunRec>("PhotonSubdivs", 6446, 6361, &SunRec::photonSubdivs, {{L"-5", L"0"}, {L"3000000", L"3000000"}},
                    {{L"30", false, L"0"}}),
        Int<SunRec>("CausticSubdivs", 6448, 6362, &SunRec::causticSubdivs, {{L"-5", L"0"}},
                    {{L"100", true, L"150"}}),
        Int<SunRec>("ShadowSubdivs", 6452, 6364, &SunRec::shadow_subdivs, {{L"-5", L"0"}, {L"12", L"12"}, {L"2147483647", L"256"}},
                    {{L"0", false, L"0"}, {L"8", true, L"9"}}),
        Box<SunRec>("On", 6469, &SunRec::enabled, true), Box<SunRec>("Shadows", 6465, &SunRec::shadows)),
    CaseName<SunRec>);

// The sun-position dialog of the tests: answers a fixed direction.
struct SunDialogScript {
  bool confirm = true;
  int calls = 0;
  // Starts as something other than null, so finding null after a call proves that the page passed
  // null.
  HWND parent = reinterpret_cast<HWND>(1);
  ON_3dVector direction{0.0, 0.0, -1.0};
  // Overwritten by a call with the direction of the light it was given.
  ON_3dVector given{1.0, 1.0, 1.0};
};
// Shared for the same reason as Script: the dialog is a plain function.
SunDialogScript& SunScript() {
  static SunDialogScript script;
  return script;
}
bool ScriptedSunDialog(ON_Light& light, HWND parent) {
  SunDialogScript& s = SunScript();
  ++s.calls;
  s.parent = parent;
  s.given = light.Direction();
  // On cancel the light is returned unchanged, and the false answer tells the page to drop it.
  if (s.confirm) light.SetDirection(s.direction);
  return s.confirm;
}

class SunPage : public SunPageTest {
 protected:
  void SetUp() override {
    SunPageTest::SetUp();
    // Resets the call count and answers that an earlier test left in the shared script.
    SunScript() = SunDialogScript();
  }
  void TearDown() override {
    // The dialog is a global setting, and ModifyWithoutTheRenderKitDoesNothing relies on finding
    // none.
    SetSunPositionDialog(nullptr);
    SunPageTest::TearDown();
  }
  // Add sets the record's values but not the host light's direction, so that is written through
  // the table afterwards. Turbidity 5 is a mark by which a test can see that the record survived.
  int AddSun(const ON_3dVector& direction) {
    const int index = Add([](SunRec& r) { r.turbidity = 5; });
    ON_Light light = Table()[index].Light();
    light.SetDirection(direction);
    EXPECT_TRUE(Table().ModifyLight(light, index));
    return index;
  }
  ON_3dVector Direction(int index) { return Table()[index].Light().Direction(); }
};

TEST_F(SunPage, ModifyWithoutTheRenderKitDoesNothing) {
  const int a = AddSun({1, 0, 0});
  ASSERT_TRUE(Show());
  // Makes sure that no dialog is set, as the rest of the test would mean nothing with one.
  ASSERT_EQ(GetSunPositionDialog(), nullptr);
  // The address is kept to be compared after the click: equal direction values alone wouldn't show
  // a light rewritten with the same contents.
  const SunRec* record = Rec(a);
  ClearFlags();
  page.Model().OnButtonClicked(6471);
  EXPECT_EQ(Direction(a), ON_3dVector(1, 0, 0));
  EXPECT_EQ(Rec(a), record);  // the light was not written back
  EXPECT_FALSE(Flagged());
}

TEST_F(SunPage, ModifyTurnsOnlyTheFirstSelectedSun) {
  const int a = AddSun({1, 0, 0});
  const int b = AddSun({0, 1, 0});
  ASSERT_TRUE(Show());
  SetSunPositionDialog(&ScriptedSunDialog);

  // A cancelled dialog is called once and leaves the first sun at its old direction.
  SunScript().confirm = false;
  page.Model().OnButtonClicked(6471);
  EXPECT_EQ(SunScript().calls, 1);
  EXPECT_EQ(Direction(a), ON_3dVector(1, 0, 0));

  SunScript().confirm = true;
  // A unit vector, as 0.36 + 0.64 = 1, that differs from both suns and from the script's default,
  // so it can have come only from this answer.
  SunScript().direction = ON_3dVector(0.6, 0, -0.8);
  page.Model().OnButtonClicked(6471);
  EXPECT_EQ(SunScript().calls, 2);
  EXPECT_EQ(SunScript().parent, nullptr);
  EXPECT_EQ(SunScript().given, ON_Light().Direction());  // a new host light to fill
  EXPECT_EQ(Direction(a), ON_3dVector(0.6, 0, -0.8));
  // Both suns are selected, but the button turns the first alone. Field edits, in contrast, reach
  // both, as the turbidity below shows.
  EXPECT_EQ(Direction(b), ON_3dVector(0, 1, 0));
  EXPECT_EQ(Rec(a)->turbidity, 5.0f);  // the record's values stay

  // The page's lists follow the rewritten light: edits still reach it.
  EXPECT_EQ(page.Model().Lights()[0], &Table()[a]);
  Type(6432, L"9");
  Leave(6432);
  EXPECT_EQ(Rec(a)->turbidity, 9.0f);
  EXPECT_EQ(Rec(b)->turbidity, 9.0f);
}

TEST_F(SunPage, LeavingKeepsValuesInRange) {
  const int a = Add();
  ASSERT_TRUE(Show());
  // Text that reaches the commit without a change notice.
  const struct {
    int edit;
    const wchar_t* text;
  } cases[] = {{6432, L"25"}, {6434, L"-1"}, {6452, L"-5"}};
  for (const auto& c : cases) {
    // Writes the control directly, which leaves the out-of-range text for Leave to deal with.
    controls.text[c.edit] = c.text;
    Leave(c.edit);
  }
  // The commit applies the limits by itself: 25 is stored as 20, and the negative ozone and
  // subdivisions as 0.
  EXPECT_EQ(Rec(a)->turbidity, 20.0f);
  EXPECT_EQ(Rec(a)->ozone, 0.0f);
  EXPECT_EQ(Rec(a)->shadow_subdivs, 0);
}

}  // namespace
