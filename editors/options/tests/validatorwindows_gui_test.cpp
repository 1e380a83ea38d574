// The option windows that are mostly validator bindings: global switches,
// image sampler, DMC sampler, colour mapping and displacement, in the
// options frame under the virtual display. Every bound field round trip,
// then each window's enabling rules.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/colorutils.h"
#include "coregui/dialogs.h"
#include "coregui/spinctrl.h"
#include "guitest.h"
#include "options/aasettingswindow.h"
#include "options/colormappingwindow.h"
#include "options/displacementwindow.h"
#include "options/globalsettingswindow.h"
#include "options/optionseditor.h"
#include "options/qmcsamplerwindow.h"

namespace {

using TavLumoCore::AllOptions;

// These are positions in the frame's panel list. A change in that order breaks all tests here, and
// the first test is the one that names the mismatch.
constexpr int kGlobal = 0, kSampler = 5, kDmc = 6, kMapping = 7, kDisplacement = 9;

// The kind decides two things at once: which control class is expected, and whether the field is
// read as a float or as a 32-bit integer.
enum class Kind { Check, Toggle, Int, Float, Combo };

// One bound field: where its control is (an id, or a window name or label
// when the control has no id), the value stored in the options, what the
// control then shows (clamped to its range, the field with it), and a new
// value entered in the control that the read-back must store.
struct FieldCase {
  const char *what;
  int panel;
  // Zero means that the control has no id of its own and has to be looked up by the key instead.
  int id;
  const char *key;
  Kind kind;
  // The field's type is lost in the void pointer, so the row's kind must match it: Float for a
  // float, any other kind for a 32-bit integer. A mismatch would reinterpret the bytes without a
  // compile error.
  std::function<void *(AllOptions &)> field;
  // For "max depth" these are 5000, 1000 and 7: 5000 is put into the options, the spin and the
  // field both come to 1000, and a typed 7 is what the read-back stores.
  double stored, shown, entered;
};

// The lambda captures nothing and takes the options as an argument, so the table can be built once
// and used with the options of whichever test runs.
#define FIELD(expr) [](AllOptions &o) -> void * { return &o.expr; }

// One table drives a single generic test, so a newly bound field needs a row here and no test
// code. It is built on the first call and kept for the rest of the process.
const std::vector<FieldCase> &fieldCases() {
  using G = GlobalSettingsWindow;
  using A = AASettingsWindow;
  using Q = QMCSamplerWindow;
  using C = ColorMappingWindow;
  // Many rows store a value just outside the control's range to prove the clamping, such as -5 for
  // a rate whose lowest value is -3. The edge length has two rows because one row can test only
  // one end of its range: 0 becomes 0.001 and 500 becomes 100.
  static const std::vector<FieldCase> cases = {
      {"reflection", kGlobal, G::ID_REFLECTION, "", Kind::Check, FIELD(params.options.mtl_reflectionRefraction), 0, 0,
       1},
      {"max depth on", kGlobal, G::ID_MAX_DEPTH_ON, "", Kind::Check, FIELD(params.options.mtl_limitDepth), 1, 1, 0},
      {"max depth", kGlobal, G::ID_MAX_DEPTH, "", Kind::Int, FIELD(params.options.mtl_maxDepth), 5000, 1000, 7},
      {"transp levels", kGlobal, G::ID_TRANSP_LEVELS, "", Kind::Int, FIELD(params.options.mtl_transpMaxLevels), 0, 1,
       50},
      {"transp cutoff", kGlobal, G::ID_TRANSP_CUTOFF, "", Kind::Float, FIELD(params.options.mtl_transpCutoff), 0.25,
       0.25, 0.5},
      {"maps", kGlobal, G::ID_MAPS, "", Kind::Check, FIELD(params.options.mtl_doMaps), 1, 1, 0},
      {"filter maps", kGlobal, G::ID_FILTER_MAPS, "", Kind::Check, FIELD(params.options.mtl_filterMaps), 0, 0, 1},
      {"glossy", kGlobal, G::ID_GLOSSY, "", Kind::Check, FIELD(params.options.mtl_glossy), 1, 1, 0},
      {"no final image", kGlobal, G::ID_DONT_RENDER_IMAGE, "", Kind::Check, FIELD(params.options.gi_dontRenderImage), 1,
       1, 0},
      {"batch render", kGlobal, G::ID_BATCH_RENDER, "", Kind::Check, FIELD(batchRender), 0, 0, 1},
      {"low priority", kGlobal, G::ID_LOW_PRIORITY, "", Kind::Check, FIELD(params.options.lowThreadPriority), 1, 1, 0},
      {"progress window", kGlobal, G::ID_PROGRESS_WINDOW, "", Kind::Check, FIELD(showProgressWindow), 0, 0, 1},
      {"lights", kGlobal, G::ID_LIGHTS, "", Kind::Check, FIELD(params.options.light_doLights), 0, 0, 1},
      {"hidden lights", kGlobal, G::ID_HIDDEN_LIGHTS, "", Kind::Check, FIELD(params.options.light_doHiddenLights), 1, 1,
       0},
      {"default lights", kGlobal, G::ID_DEFAULT_LIGHTS, "", Kind::Check, FIELD(params.options.light_doDefaultLights), 0,
       0, 1},
      {"shadows", kGlobal, G::ID_SHADOWS, "", Kind::Check, FIELD(params.options.light_doShadows), 1, 1, 0},
      {"GI only", kGlobal, G::ID_ONLY_GI, "", Kind::Check, FIELD(params.options.light_onlyGI), 1, 1, 0},
      {"ray bias", kGlobal, G::ID_RAY_BIAS, "", Kind::Float, FIELD(params.options.ray_bias), 2000, 1000, 0.01},
      {"output gamma", kGlobal, G::ID_GAMMA_OUTPUT, "", Kind::Float, FIELD(params.colorMapping.gamma), 6, 5, 1.8},
      {"input gamma", kGlobal, G::ID_GAMMA_INPUT, "", Kind::Float, FIELD(inputGamma), 0.1, 0.2, 2.4},
      {"gamma lock", kGlobal, G::ID_GAMMA_LOCK, "", Kind::Toggle, FIELD(lockGamma), 0, 0, 1},
      {"correct RGB", kGlobal, G::ID_CORRECT_RGB, "", Kind::Check, FIELD(correctRgb), 1, 1, 0},
      {"correct LDR", kGlobal, G::ID_CORRECT_LDR, "", Kind::Check, FIELD(correctLdr), 0, 0, 1},

      {"fixed subdivs", kSampler, A::ID_FIXED_SUBDIVS, "", Kind::Int, FIELD(params.imageSampler.fixed_subdivs), 0, 1,
       4},
      {"DMC min subdivs", kSampler, A::ID_DMC_MIN_SUBDIVS, "", Kind::Int, FIELD(params.imageSampler.dmc_minSubdivs),
       20000, 10000, 2},
      {"DMC max subdivs", kSampler, A::ID_DMC_MAX_SUBDIVS, "", Kind::Int, FIELD(params.imageSampler.dmc_maxSubdivs), 8,
       8, 24},
      {"DMC threshold", kSampler, A::ID_DMC_THRESHOLD, "", Kind::Float, FIELD(params.imageSampler.dmc_threshold), 2, 1,
       0.05},
      {"min rate", kSampler, A::ID_MIN_RATE, "", Kind::Int, FIELD(params.imageSampler.subdivision_minRate), -5, -3, 1},
      {"max rate", kSampler, A::ID_MAX_RATE, "", Kind::Int, FIELD(params.imageSampler.subdivision_maxRate), 9, 8, 3},
      {"threshold", kSampler, A::ID_THRESHOLD, "", Kind::Float, FIELD(params.imageSampler.subdivision_threshold), 0.1,
       0.1, 12.5},
      {"normals", kSampler, A::ID_NORMALS, "", Kind::Check, FIELD(params.imageSampler.subdivision_normals), 1, 1, 0},
      {"normals threshold", kSampler, A::ID_NORMALS_THRESHOLD, "", Kind::Float,
       FIELD(params.imageSampler.subdivision_normals_threshold), 0.3, 0.3, 0.65},
      {"show samples", kSampler, A::ID_SHOW_SAMPLES, "", Kind::Check, FIELD(params.imageSampler.showSamples), 1, 1, 0},
      {"filter on", kSampler, A::ID_FILTER_ON, "", Kind::Check, FIELD(params.filterOn), 0, 0, 1},
      {"filter type", kSampler, A::ID_FILTER_TYPE, "", Kind::Combo, FIELD(aaFilterType), 3, 3, 4},
      {"filter size", kSampler, A::ID_FILTER_SIZE, "", Kind::Float, FIELD(aaFilterSize), 150, 100, 2.5},

      {"adaptive amount", kDmc, Q::ID_ADAPTIVE_AMOUNT, "", Kind::Float, FIELD(params.dmcSampler.adaptive_amount), 1.5,
       1, 0.7},
      {"min samples", kDmc, Q::ID_MIN_SAMPLES, "", Kind::Int, FIELD(params.dmcSampler.adaptive_min_samples), 1, 2, 16},
      {"noise threshold", kDmc, Q::ID_NOISE_THRESHOLD, "", Kind::Float, FIELD(params.dmcSampler.adaptive_threshold),
       0.02, 0.02, 0.005},
      {"subdiv mult", kDmc, Q::ID_SUBDIV_MULT, "", Kind::Float, FIELD(params.dmcSampler.subdivs_mult), 0, 0.000001,
       0.000001},

      {"mapping type", kMapping, C::ID_TYPE, "", Kind::Combo, FIELD(params.colorMapping.type), 6, 6, 2},
      {"dark multiplier", kMapping, C::ID_FIRST_VALUE, "", Kind::Float, FIELD(frameData.darkMult), -200000, -100000,
       -100000},
      {"bright multiplier", kMapping, C::ID_SECOND_VALUE, "", Kind::Float, FIELD(frameData.brightMult), 3, 3, -2.5},
      {"affect background", kMapping, C::ID_AFFECT_BACKGROUND, "", Kind::Check,
       FIELD(params.colorMapping.affect_background), 0, 0, 1},
      {"clamp output", kMapping, C::ID_CLAMP_OUTPUT, "", Kind::Check, FIELD(params.colorMapping.clamp_output), 1, 1, 0},
      {"sub-pixel", kMapping, C::ID_SUBPIXEL, "", Kind::Check, FIELD(params.colorMapping.subpixel_mapping), 1, 1, 0},

      {"edge length", kDisplacement, 0, "FloatSpinCtrlOne", Kind::Float, FIELD(params.displacement.edgeLength), 0,
       0.001, 12.5},
      {"edge length high", kDisplacement, 0, "FloatSpinCtrlOne", Kind::Float, FIELD(params.displacement.edgeLength),
       500, 100, 0.001},
      {"max subdivs", kDisplacement, 0, "wxSpinCtrlEx", Kind::Int, FIELD(params.displacement.maxSubdivs), 0, 1,
       2147483647},
      {"amount", kDisplacement, 0, "FloatSpinCtrlTwo", Kind::Float, FIELD(params.displacement.amount), -3.5, -3.5,
       -1e30},
      {"relative", kDisplacement, 0, "Relative to bbox", Kind::Check, FIELD(params.displacement.relative), 1, 1, 0},
      {"view dependent", kDisplacement, 0, "View-Dependent", Kind::Check, FIELD(params.displacement.viewDependent), 0,
       0, 1},
      {"tight bounds", kDisplacement, 0, "Tight Bounds", Kind::Check, FIELD(params.displacement.tightBounds), 1, 1, 0},
  };
  return cases;
}

// Only direct children are searched and the first match wins, so a key must be unique among
// siblings. Spins are found by their window name and check boxes by their label, which means that
// renaming a label breaks the lookup. Null means no match.
wxWindow *findByKey(wxWindow *parent, const wxString &key) {
  for (wxWindow *child : parent->GetChildren()) {
    if (child->GetName() == key || child->GetLabel() == key) return child;
  }
  return nullptr;
}

// A double holds both a float and a 32-bit integer exactly, so one return type serves all kinds
// without loss.
double readField(const FieldCase &c, AllOptions &options) {
  void *field = c.field(options);
  if (c.kind == Kind::Float) return *static_cast<float *>(field);
  // Check boxes, toggles and combo boxes are stored as integers too: 0 or 1 for a switch, the
  // index for a combo box.
  return *static_cast<int32_t *>(field);
}

// The value goes straight into the options and passes by the control's range, which is how the
// tests plant values that the fill must clamp.
void writeField(const FieldCase &c, AllOptions &options, double value) {
  void *field = c.field(options);
  if (c.kind == Kind::Float)
    *static_cast<float *>(field) = static_cast<float>(value);
  else
    *static_cast<int32_t *>(field) = static_cast<int32_t>(value);
}

// Each cast relies on the row's kind matching the class of the control that was found. A switch is
// turned into 0 or 1 by the conversion to double.
double shownValue(const FieldCase &c, wxWindow *control) {
  switch (c.kind) {
    case Kind::Check:
      return dynamic_cast<wxCheckBox *>(control)->GetValue();
    case Kind::Toggle:
      return dynamic_cast<wxToggleButton *>(control)->GetValue();
    case Kind::Int:
      return dynamic_cast<wxSpinCtrlEx *>(control)->GetValue();
    case Kind::Float:
      return dynamic_cast<wxFloatSpinCtrl *>(control)->GetValue();
    case Kind::Combo:
      // A combo box is compared by the index of its choice and not by its text; -1 would mean that
      // nothing is selected.
      return dynamic_cast<wxComboBox *>(control)->GetSelection();
  }
  return 0;
}

// Enters the value as the user does, without committing spin texts: the
// read-back must take them from the controls.
void enterValue(const FieldCase &c, wxWindow *control, double value) {
  switch (c.kind) {
    case Kind::Check:
      dynamic_cast<wxCheckBox *>(control)->SetValue(value != 0);
      break;
    case Kind::Toggle:
      dynamic_cast<wxToggleButton *>(control)->SetValue(value != 0);
      break;
    case Kind::Int:
      // The text is typed without Enter, so at this point the spin holds a pending edit that has
      // not been committed.
      GuiTest::Type(dynamic_cast<wxSpinCtrlEx *>(control)->GetTextCtrl(), wxString::Format("%d", int(value)));
      break;
    case Kind::Float:
      // This format gives six significant digits and may use an exponent: 0.000001 is typed as
      // 1e-06 and -1e30 as -1e+30. The float spins therefore have to accept that notation.
      GuiTest::Type(dynamic_cast<wxFloatSpinCtrl *>(control)->GetTextCtrl(), wxString::Format("%g", value));
      break;
    case Kind::Combo:
      // Neither this call nor the SetValue calls above send an event, so the new value reaches the
      // options through the read-back alone.
      dynamic_cast<wxComboBox *>(control)->SetSelection(int(value));
      break;
  }
}

// Both floats are narrowed before the comparison, because a table value such as 0.05 as a double
// differs from the same number stored in a float field.
void expectValue(const FieldCase &c, double actual, double expected, const char *where) {
  if (c.kind == Kind::Float)
    EXPECT_FLOAT_EQ(float(actual), float(expected)) << where;
  else
    EXPECT_EQ(static_cast<long long>(actual), static_cast<long long>(expected)) << where;
}

// A colour picker that answers as told and, when confirming, picks blue.
class Picker final : public TavLumoCore::BaseColorDialog {
 public:
  // The parent and the starting colour are recorded even when the pick is cancelled, so a test can
  // check how the dialog was called in both cases.
  bool PickColor(wxWindow *from, LmUtils::Color &out, const LmUtils::Color &in) override {
    parent = from;
    TavLumoCore::setWxColour(in, started);
    // The output is written only on a confirmed pick. A caller that passes its own colour for both
    // arguments keeps it on a cancel.
    if (answer) out = {0.0f, 0.0f, 1.0f};
    return answer;
  }
  // It cancels unless told otherwise, so a test has to ask for a colour change explicitly.
  bool answer = false;
  wxWindow *parent = nullptr;
  wxColour started;
};

// The window is constructed without a native part and then created with null options. Create must
// answer false and leave no native handle, which is also why the object can simply live on the
// stack here.
template <class W>
bool makesNothingWithoutOptions(wxWindow *parent) {
  W window;
  return !window.Create(nullptr, parent) && window.GetHandle() == nullptr;
}

// Fill and Read are the two directions of the bindings: options to controls and controls to
// options. The helpers that send events, Set and Select, go through the windows' handlers instead,
// and tests use them when the immediate reaction matters.
class ValidatorWindowsTest : public GuiTest::Test {
 protected:
  // The frame is made but not shown. Tests that depend on real focus, on hiding the frame or on a
  // picture show it themselves.
  void SetUp() override {
    frame = new OptionsEditor(&options, nullptr, wxID_ANY, "Render Options", wxDefaultPosition, wxSize(300, 500));
  }
  wxWindow *Window(int panel) { return frame->GetFoldPanelWindow(panel); }
  template <class T>
  T *Control(int panel, int id) {
    // The search is limited to one panel's window, so the same id may be used again by another
    // panel.
    auto *control = dynamic_cast<T *>(Window(panel)->FindWindow(id));
    EXPECT_NE(control, nullptr) << "control " << id << " of panel " << panel;
    return control;
  }
  // Fills the window from the options.
  void Fill(int panel) { EXPECT_TRUE(Window(panel)->TransferDataToWindow()); }
  // This is the step that also picks up spin texts which were typed but not committed.
  void Read(int panel) { EXPECT_TRUE(Window(panel)->TransferDataFromWindow()); }
  // Ticks or unticks a box, a radio or a toggle as a click does.
  template <class T>
  void Set(T *control, bool value, wxEventType type) {
    // The control changes state silently here, and the posted command is what calls the handler,
    // in the same order as after a real click.
    control->SetValue(value);
    GuiTest::PostCommand(control, type, value ? 1 : 0);
  }
  void Select(wxComboBox *combo, int index) {
    // The choice is made first because a handler may ask the combo box for its selection instead
    // of reading it from the event.
    combo->SetSelection(index);
    GuiTest::PostCommand(combo, wxEVT_COMBOBOX, index, combo->GetString(index));
  }
  // The states come back in the order of the ids, so a whole row of expectations can be compared
  // at once.
  std::vector<bool> Enabled(int panel, const std::vector<int> &ids) {
    std::vector<bool> states;
    for (int id : ids) states.push_back(Control<wxWindow>(panel, id)->IsEnabled());
    return states;
  }

  // The frame holds this object's address, which is why a test can change a field and then fill
  // without passing anything on.
  AllOptions options;
  OptionsEditor *frame = nullptr;
};

// The panel numbers used throughout must lead to the expected window classes, so a reordered panel
// list shows up here by name.
TEST_F(ValidatorWindowsTest, TheFivePanelsHoldTheirWindows) {
  EXPECT_NE(dynamic_cast<GlobalSettingsWindow *>(Window(kGlobal)), nullptr);
  EXPECT_NE(dynamic_cast<AASettingsWindow *>(Window(kSampler)), nullptr);
  EXPECT_NE(dynamic_cast<QMCSamplerWindow *>(Window(kDmc)), nullptr);
  // The window's name differs from its class name, and the name is the part checked here.
  EXPECT_EQ(Window(kDmc)->GetName(), "DMCSamplerWindow");
  EXPECT_NE(dynamic_cast<ColorMappingWindow *>(Window(kMapping)), nullptr);
  EXPECT_NE(dynamic_cast<DisplacementWindow *>(Window(kDisplacement)), nullptr);
  // Without options nothing is made.
  EXPECT_TRUE(makesNothingWithoutOptions<GlobalSettingsWindow>(frame));
  EXPECT_TRUE(makesNothingWithoutOptions<AASettingsWindow>(frame));
  EXPECT_TRUE(makesNothingWithoutOptions<QMCSamplerWindow>(frame));
  EXPECT_TRUE(makesNothingWithoutOptions<ColorMappingWindow>(frame));
  EXPECT_TRUE(makesNothingWithoutOptions<DisplacementWindow>(frame));
}

TEST_F(ValidatorWindowsTest, EveryBoundFieldIsShownClampedAndReadBack) {
  for (const FieldCase &c : fieldCases()) {
    SCOPED_TRACE(c.what);
    wxWindow *window = Window(c.panel);
    // An id of 0 selects the lookup by name or label.
    wxWindow *control = c.id ? window->FindWindow(c.id) : findByKey(window, c.key);
    ASSERT_NE(control, nullptr);
    writeField(c, options, c.stored);
    Fill(c.panel);
    expectValue(c, shownValue(c, control), c.shown, "shown");
    // The fill writes the clamped value back into the options, so control and field agree without
    // a read-back in between.
    expectValue(c, readField(c, options), c.shown, "field after the fill");
    enterValue(c, control, c.entered);
    // No event has been sent since the entry, so the stored value can come only from what the
    // controls hold now.
    Read(c.panel);
    expectValue(c, readField(c, options), c.entered, "field after the read-back");
  }
}

// The typed text itself is out of range here, in contrast to the round trip above, where it is the
// stored value. The read-back has to clamp the text and store the clamped number.
TEST_F(ValidatorWindowsTest, TypedValuesOutsideTheRangeReadBackClamped) {
  struct Case {
    int panel;
    int id;
    const char *key;
    const char *typed;
    // The number that the spin must hold after the read-back, which is the nearest end of its
    // range.
    double stored;
  };
  // "Subdiv Mult" takes no 0, "Min Samples" nothing below 2, the edge length
  // stays in 0.001..100, "Max Subdivs" at 1 or more.
  const Case cases[] = {
      {kDmc, QMCSamplerWindow::ID_SUBDIV_MULT, "", "0", 0.000001},
      {kDmc, QMCSamplerWindow::ID_MIN_SAMPLES, "", "1", 2},
      {kDisplacement, 0, "FloatSpinCtrlOne", "0", 0.001},
      {kDisplacement, 0, "FloatSpinCtrlOne", "1000", 100},
      {kDisplacement, 0, "wxSpinCtrlEx", "-4", 1},
      {kMapping, ColorMappingWindow::ID_SECOND_VALUE, "", "-100001", -100000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    wxWindow *control = c.id ? Window(c.panel)->FindWindow(c.id) : findByKey(Window(c.panel), c.key);
    // The common base class gives access to the text part before it is known whether the spin
    // holds a float or an integer.
    auto *spin = dynamic_cast<wxSpinTextBase *>(control);
    ASSERT_NE(spin, nullptr);
    GuiTest::Type(spin->GetTextCtrl(), c.typed);
    Read(c.panel);
    // The value is fetched through the concrete class, because the two kinds of spin return
    // different types and need different comparisons.
    if (auto *floats = dynamic_cast<wxFloatSpinCtrl *>(spin))
      EXPECT_FLOAT_EQ(floats->GetValue(), float(c.stored));
    else
      EXPECT_EQ(dynamic_cast<wxSpinCtrlEx *>(spin)->GetValue(), int(c.stored));
  }
  // The spins were checked in the loop; these lines confirm that the same clamped numbers arrived
  // in the options.
  EXPECT_FLOAT_EQ(options.params.dmcSampler.subdivs_mult, 0.000001f);
  EXPECT_EQ(options.params.dmcSampler.adaptive_min_samples, 2);
  EXPECT_EQ(options.params.displacement.maxSubdivs, 1);
  EXPECT_FLOAT_EQ(options.frameData.brightMult, -100000.0f);
}

// One press of the up arrow adds 128, and the sum is limited to the range. The range ends at the
// largest 32-bit integer, so near the top a plain addition would overflow.
TEST_F(ValidatorWindowsTest, MaxSubdivsStepsBy128WithinItsRange) {
  auto *spin = dynamic_cast<wxSpinCtrlEx *>(findByKey(Window(kDisplacement), "wxSpinCtrlEx"));
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->GetMin(), 1);
  EXPECT_EQ(spin->GetMax(), 2147483647);
  options.params.displacement.maxSubdivs = 256;
  Fill(kDisplacement);
  // The event carries the id of the inner spin button, since that is the control which sends it
  // when the arrow is pressed.
  wxSpinEvent up(wxEVT_SPIN_UP, spin->GetSpinButton()->GetId());
  GuiTest::PostEvent(spin->GetSpinButton(), up);
  // 256 + 128 = 384 is in the options without a read-back, so a step is stored at once.
  EXPECT_EQ(options.params.displacement.maxSubdivs, 384);
  // 2147483600 + 128 would be 2147483728, which is past the upper limit by 81, so the result has
  // to stop at 2147483647.
  options.params.displacement.maxSubdivs = 2147483600;
  Fill(kDisplacement);
  GuiTest::PostEvent(spin->GetSpinButton(), up);
  EXPECT_EQ(options.params.displacement.maxSubdivs, 2147483647);
}

// Reflection governs the whole group. The depth field additionally needs the max depth switch,
// while the four transparency controls do not depend on it.
TEST_F(ValidatorWindowsTest, ReflectionSwitchesEnableTheDepthAndTransparencyRows) {
  using G = GlobalSettingsWindow;
  // The order matters: the expected rows below list the switch, the depth field, and then label
  // and field for the levels and for the cut-off.
  const std::vector<int> ids = {G::ID_MAX_DEPTH_ON,  G::ID_MAX_DEPTH,           G::ID_TRANSP_LEVELS_LABEL,
                                G::ID_TRANSP_LEVELS, G::ID_TRANSP_CUTOFF_LABEL, G::ID_TRANSP_CUTOFF};
  struct Case {
    bool reflection, maxDepth;
    std::vector<bool> enabled;
  };
  // With reflection off, the depth switch makes no difference. With it on, the second entry of the
  // row is the only one that follows the switch.
  const Case cases[] = {
      {false, true, {false, false, false, false, false, false}},
      {false, false, {false, false, false, false, false, false}},
      {true, false, {true, false, true, true, true, true}},
      {true, true, {true, true, true, true, true, true}},
  };
  auto *reflection = Control<wxCheckBox>(kGlobal, G::ID_REFLECTION);
  auto *maxDepth = Control<wxCheckBox>(kGlobal, G::ID_MAX_DEPTH_ON);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.reflection << c.maxDepth);
    // Filled from the options...
    options.params.options.mtl_reflectionRefraction = c.reflection;
    options.params.options.mtl_limitDepth = c.maxDepth;
    Fill(kGlobal);
    EXPECT_EQ(Enabled(kGlobal, ids), c.enabled);
    // ... and clicked from the opposite state.
    options.params.options.mtl_reflectionRefraction = !c.reflection;
    // Both switches start from the opposite state, so the two clicks really change something and
    // old enabling cannot pass as the result.
    options.params.options.mtl_limitDepth = !c.maxDepth;
    Fill(kGlobal);
    Set(reflection, c.reflection, wxEVT_CHECKBOX);
    // The command is posted directly to the control, so this works even in the rows where
    // reflection is off and the switch is disabled.
    Set(maxDepth, c.maxDepth, wxEVT_CHECKBOX);
    EXPECT_EQ(options.params.options.mtl_reflectionRefraction, int(c.reflection));
    EXPECT_EQ(options.params.options.mtl_limitDepth, int(c.maxDepth));
    EXPECT_EQ(Enabled(kGlobal, ids), c.enabled);
  }
}

// With real keys: from the Max Depth switch, Tab goes through the depth,
// transparency level and transparency cut-off fields in turn, and digits
// typed into the two transparency fields are what the options read back.
TEST_F(ValidatorWindowsTest, TabReachesTheDepthAndTransparencyFieldsAndTypedDigitsGoIn) {
  using G = GlobalSettingsWindow;
  // Tab skips disabled controls, so both switches must be on for the three fields to be stops.
  options.params.options.mtl_reflectionRefraction = 1;
  options.params.options.mtl_limitDepth = 1;
  frame->ShowFoldPanel(kGlobal, true);
  frame->ShowFoldPanelContent(kGlobal, true);
  frame->Show();
  // Keyboard focus needs a window that is really on the screen, so sending keys before this point
  // would be unreliable.
  ASSERT_TRUE(GuiTest::PumpUntil([&] { return frame->IsShownOnScreen(); }));
  Fill(kGlobal);
  auto *depth = Control<wxSpinCtrlEx>(kGlobal, G::ID_MAX_DEPTH);
  auto *levels = Control<wxSpinCtrlEx>(kGlobal, G::ID_TRANSP_LEVELS);
  auto *cutoff = Control<wxFloatSpinCtrl>(kGlobal, G::ID_TRANSP_CUTOFF);
  // The pointers are used directly further down, so a missing control ends the test here.
  ASSERT_TRUE(depth && levels && cutoff);
  wxWindow *start = Control<wxCheckBox>(kGlobal, G::ID_MAX_DEPTH_ON);
  start->SetFocus();
  GuiTest::Pump();
  std::vector<wxWindow *> stops;
  for (int i = 0; i < 3; ++i) {
    // If focus has been lost, the key goes to the starting control, and the comparison below then
    // reports the wrong stop.
    GuiTest::PressKeys(wxWindow::FindFocus() ? wxWindow::FindFocus() : start, {WXK_TAB});
    stops.push_back(wxWindow::FindFocus());
  }
  // Focus lands on the text part inside each spin and not on the spin itself, so the text controls
  // are the expected stops.
  EXPECT_EQ(stops, (std::vector<wxWindow *>{depth->GetTextCtrl(), levels->GetTextCtrl(), cutoff->GetTextCtrl()}));
  levels->GetTextCtrl()->SetFocus();
  // Selecting the old text makes the first digit replace it; otherwise 42 would be inserted into
  // the existing number.
  levels->GetTextCtrl()->SelectAll();
  GuiTest::PressKeys(levels->GetTextCtrl(), {'4', '2'});
  cutoff->GetTextCtrl()->SetFocus();
  cutoff->GetTextCtrl()->SelectAll();
  GuiTest::PressKeys(cutoff->GetTextCtrl(), {'0', '.', '2', '5'});
  // Enter is not pressed, so the read-back has to take the digits from the text fields.
  Read(kGlobal);
  EXPECT_EQ(options.params.options.mtl_transpMaxLevels, 42);
  EXPECT_FLOAT_EQ(options.params.options.mtl_transpCutoff, 0.25f);
}

// Locking copies output to input once, and while the lock is on, each committed output gamma is
// copied as well. Unlocking frees the input field but brings no earlier value back.
TEST_F(ValidatorWindowsTest, GammaLockCopiesTheOutputGammaAndDisablesTheInput) {
  using G = GlobalSettingsWindow;
  // The two gammas start out different, so the copy made by the lock can be seen.
  options.params.colorMapping.gamma = 1.8f;
  options.inputGamma = 2.2f;
  options.lockGamma = 0;
  // A known depth is set so that the 9 typed later can be told from the value before it.
  options.params.options.mtl_maxDepth = 3;
  Fill(kGlobal);
  auto *lock = Control<wxToggleButton>(kGlobal, G::ID_GAMMA_LOCK);
  auto *input = Control<wxFloatSpinCtrl>(kGlobal, G::ID_GAMMA_INPUT);
  auto *output = Control<wxFloatSpinCtrl>(kGlobal, G::ID_GAMMA_OUTPUT);
  const std::vector<int> inputIds = {G::ID_GAMMA_INPUT_LABEL, G::ID_GAMMA_INPUT};
  EXPECT_EQ(Enabled(kGlobal, inputIds), std::vector<bool>({true, true}));

  Set(lock, true, wxEVT_TOGGLEBUTTON);
  EXPECT_EQ(options.lockGamma, 1);
  EXPECT_FLOAT_EQ(options.inputGamma, 1.8f);
  // The input spin must show the copied value as well, although the user can no longer edit it.
  EXPECT_FLOAT_EQ(input->GetValue(), 1.8f);
  EXPECT_EQ(Enabled(kGlobal, inputIds), std::vector<bool>({false, false}));

  // A new output gamma first writes the other controls (an uncommitted depth
  // too), then copies itself into the input.
  GuiTest::Type(Control<wxSpinCtrlEx>(kGlobal, G::ID_MAX_DEPTH)->GetTextCtrl(), "9");
  GuiTest::Type(output->GetTextCtrl(), "2.4");
  // Only this commit triggers the handler; the depth text typed before it has not been confirmed
  // and still has to be stored.
  GuiTest::PressEnter(output->GetTextCtrl());
  EXPECT_EQ(options.params.options.mtl_maxDepth, 9);
  EXPECT_FLOAT_EQ(options.params.colorMapping.gamma, 2.4f);
  EXPECT_FLOAT_EQ(options.inputGamma, 2.4f);
  EXPECT_FLOAT_EQ(input->GetValue(), 2.4f);

  Set(lock, false, wxEVT_TOGGLEBUTTON);
  EXPECT_EQ(options.lockGamma, 0);
  // Both gammas stay at 2.4 after the unlock, so the 2.2 from the start is not restored.
  EXPECT_FLOAT_EQ(options.params.colorMapping.gamma, 2.4f);
  EXPECT_FLOAT_EQ(options.inputGamma, 2.4f);
  EXPECT_EQ(Enabled(kGlobal, inputIds), std::vector<bool>({true, true}));
  // Unlocked, the output gamma goes alone.
  GuiTest::Type(output->GetTextCtrl(), "3");
  GuiTest::PressEnter(output->GetTextCtrl());
  EXPECT_FLOAT_EQ(options.params.colorMapping.gamma, 3.0f);
  EXPECT_FLOAT_EQ(options.inputGamma, 2.4f);
}

// The button's background is the display of the override colour. While the override is off, the
// plain window colour hides the stored one, which itself stays in the options.
TEST_F(ValidatorWindowsTest, OverrideMaterialsShowsTheStoredColourOnlyWhileOn) {
  using G = GlobalSettingsWindow;
  options.params.options.mtl_override_on = 0;
  // Red is easily told from both the system window colour and the blue that the picker returns.
  options.overrideMtlColor = {1.0f, 0.0f, 0.0f};
  Fill(kGlobal);
  auto *box = Control<wxCheckBox>(kGlobal, G::ID_OVERRIDE_ON);
  auto *button = Control<wxButton>(kGlobal, G::ID_OVERRIDE_COLOR);
  EXPECT_FALSE(box->GetValue());
  EXPECT_FALSE(button->IsEnabled());
  EXPECT_EQ(button->GetBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));

  Set(box, true, wxEVT_CHECKBOX);
  EXPECT_EQ(options.params.options.mtl_override_on, 1);
  EXPECT_TRUE(button->IsEnabled());
  // The components run from 0 to 1 in the options and from 0 to 255 in a wxColour, so 1.0 becomes
  // 255.
  EXPECT_EQ(button->GetBackgroundColour(), wxColour(255, 0, 0));

  // The button lets the process-wide picker edit the colour in place; a
  // cancelled pick changes nothing.
  auto picker = std::make_shared<Picker>();
  TavLumoCore::setColorDialog(picker);
  picker->answer = false;
  GuiTest::Click(button);
  // The dialog starts from the stored colour, so the user edits the current one and not a default.
  EXPECT_EQ(picker->started, wxColour(255, 0, 0));
  // The dialog belongs to the panel's window and not to the button that was clicked.
  EXPECT_EQ(picker->parent, Window(kGlobal));
  EXPECT_FLOAT_EQ(options.overrideMtlColor.r, 1.0f);
  EXPECT_EQ(button->GetBackgroundColour(), wxColour(255, 0, 0));
  picker->answer = true;
  GuiTest::Click(button);
  // The picker is set for the whole process, so it is removed again before other tests can meet
  // it.
  TavLumoCore::setColorDialog(nullptr);
  EXPECT_FLOAT_EQ(options.overrideMtlColor.r, 0.0f);
  EXPECT_FLOAT_EQ(options.overrideMtlColor.b, 1.0f);
  EXPECT_EQ(button->GetBackgroundColour(), wxColour(0, 0, 255));

  Set(box, false, wxEVT_CHECKBOX);
  EXPECT_EQ(options.params.options.mtl_override_on, 0);
  // Switching off resets the background at once, without waiting for a fill.
  EXPECT_EQ(button->GetBackgroundColour(), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
}

// Type, radio button and settings set share the index 0 to 2. For each type the test goes through
// three ways: a click on the radio, an unknown stored type, and a fill with another valid type.
TEST_F(ValidatorWindowsTest, TheSamplerTypeShowsExactlyOneSettingsSet) {
  using A = AASettingsWindow;
  const int radios[] = {A::ID_FIXED_RATE, A::ID_ADAPTIVE_DMC, A::ID_ADAPTIVE_SUBDIVISION};
  // One control of each set.
  const int sets[] = {A::ID_FIXED_SUBDIVS, A::ID_DMC_MIN_SUBDIVS, A::ID_MIN_RATE};
  auto shownSets = [&] {
    std::vector<bool> shown;
    // IsShown tells about the control's own flag and not about the screen, so the check works
    // while the frame is hidden.
    for (int id : sets) shown.push_back(Control<wxWindow>(kSampler, id)->IsShown());
    return shown;
  };
  // In this order a round after the first starts with a different set on display than the one it
  // clicks: type 1 leaves 2 showing, and type 0 leaves 1. The click therefore has to switch sets.
  for (int type : {1, 0, 2}) {
    SCOPED_TRACE(type);
    // No radio stands for -1, so a valid type afterwards must have been written by the click's
    // handler.
    options.params.imageSampler.type = -1;
    Set(Control<wxRadioButton>(kSampler, radios[type]), true, wxEVT_RADIOBUTTON);
    EXPECT_EQ(options.params.imageSampler.type, type);
    std::vector<bool> expected(3, false);
    expected[type] = true;
    EXPECT_EQ(shownSets(), expected);

    // A stored type outside 0..2 leaves radios and sets; the read-back
    // writes the type of the radio that is on (2 unless one of the first two).
    options.params.imageSampler.type = 7;
    Fill(kSampler);
    EXPECT_TRUE(Control<wxRadioButton>(kSampler, radios[type])->GetValue());
    EXPECT_EQ(shownSets(), expected);
    // The invalid 7 is replaced here by the type of the radio that stayed selected, so it does not
    // survive a round trip.
    Read(kSampler);
    EXPECT_EQ(options.params.imageSampler.type, type);

    // Filling from the options selects the type's radio and set.
    const int other = (type + 1) % 3;
    // With three types this is the next one in the cycle: 1 goes to 2, 2 goes to 0. It always
    // differs from the type just clicked.
    options.params.imageSampler.type = other;
    Fill(kSampler);
    EXPECT_TRUE(Control<wxRadioButton>(kSampler, radios[other])->GetValue());
    EXPECT_TRUE(Control<wxWindow>(kSampler, sets[other])->IsShown());
    EXPECT_FALSE(Control<wxWindow>(kSampler, sets[type])->IsShown());
  }
}

// The filter controls need the filter to be on, and the size field is also off for one filter
// type, kCatmullRom. The threshold for normals depends on its own check box alone.
TEST_F(ValidatorWindowsTest, FilterAndNormalsEnableTheirControls) {
  using A = AASettingsWindow;
  const std::vector<int> ids = {A::ID_FILTER_TYPE, A::ID_FILTER_SIZE};
  struct Case {
    bool on;
    int type;
    std::vector<bool> enabled;
  };
  // The rows on either side of kCatmullRom use other types, which shows that the exception applies
  // to that choice and not to a range of types.
  const Case cases[] = {
      {true, 0, {true, true}},    {true, A::kCatmullRom, {true, false}},   {true, 5, {true, true}},
      {false, 0, {false, false}}, {false, A::kCatmullRom, {false, false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.on << " " << c.type);
    options.params.filterOn = c.on;
    options.aaFilterType = c.type;
    Fill(kSampler);
    EXPECT_EQ(Enabled(kSampler, ids), c.enabled);
  }
  // Through the controls: the choice of filter and the "On" box.
  auto *combo = Control<wxComboBox>(kSampler, A::ID_FILTER_TYPE);
  auto *on = Control<wxCheckBox>(kSampler, A::ID_FILTER_ON);
  // The last row left the filter off with kCatmullRom selected, so the box must first be ticked
  // before the effect of the choice can be seen.
  Set(on, true, wxEVT_CHECKBOX);
  EXPECT_EQ(options.params.filterOn, 1);
  Select(combo, A::kCatmullRom);
  EXPECT_EQ(options.aaFilterType, A::kCatmullRom);
  EXPECT_EQ(Enabled(kSampler, ids), std::vector<bool>({true, false}));
  // Leaving the special type has to enable the size field again in the same event.
  Select(combo, 2);
  EXPECT_EQ(options.aaFilterType, 2);
  EXPECT_EQ(Enabled(kSampler, ids), std::vector<bool>({true, true}));
  Set(on, false, wxEVT_CHECKBOX);
  EXPECT_EQ(options.params.filterOn, 0);
  EXPECT_EQ(Enabled(kSampler, ids), std::vector<bool>({false, false}));

  // The normals threshold follows "Normals".
  auto *normals = Control<wxCheckBox>(kSampler, A::ID_NORMALS);
  // The common window class is enough, since only the enabled state matters for this control.
  wxWindow *threshold = Control<wxWindow>(kSampler, A::ID_NORMALS_THRESHOLD);
  options.params.imageSampler.subdivision_normals = 0;
  Fill(kSampler);
  EXPECT_FALSE(threshold->IsEnabled());
  Set(normals, true, wxEVT_CHECKBOX);
  EXPECT_EQ(options.params.imageSampler.subdivision_normals, 1);
  EXPECT_TRUE(threshold->IsEnabled());
  Set(normals, false, wxEVT_CHECKBOX);
  EXPECT_FALSE(threshold->IsEnabled());
}

// The path sampler has no control of its own in this test. The window writes a fixed type on each
// read-back, whatever was stored before.
TEST_F(ValidatorWindowsTest, EveryReadBackSetsThePathSampler) {
  options.params.dmcSampler.path_sampler_type = 0;
  Fill(kDmc);
  Read(kDmc);
  EXPECT_EQ(options.params.dmcSampler.path_sampler_type, QMCSamplerWindow::kPathSamplerType);
  // Hiding the frame reads every window back.
  frame->Show();
  // The value is changed once more so that the write caused by hiding can be told from the one
  // caused by the direct read-back.
  options.params.dmcSampler.path_sampler_type = 1;
  // No fill or read-back is called here; the 2 below can come only from the frame's own handling
  // of being hidden.
  frame->Show(false);
  EXPECT_EQ(options.params.dmcSampler.path_sampler_type, 2);
}

// The two values keep their fields while their captions change with the type: types 4 and 5 share
// one pair, type 6 has its own, and types 0 and 3 use the multiplier pair.
TEST_F(ValidatorWindowsTest, ValueLabelsFollowTheColourMappingType) {
  using C = ColorMappingWindow;
  // The labels are read anew on each call, because the same two controls are renamed in place.
  auto labels = [&] {
    return std::vector<wxString>{Control<wxStaticText>(kMapping, C::ID_FIRST_LABEL)->GetLabel(),
                                 Control<wxStaticText>(kMapping, C::ID_SECOND_LABEL)->GetLabel()};
  };
  const std::vector<wxString> dark = {"Dark Multiplier", "Bright Multiplier"};
  options.params.colorMapping.type = 0;
  Fill(kMapping);
  EXPECT_EQ(labels(), dark);
  auto *combo = Control<wxComboBox>(kMapping, C::ID_TYPE);
  // The combo box event alone must rename the labels, without a fill.
  Select(combo, 6);
  EXPECT_EQ(labels(), std::vector<wxString>({"Multiplier", "Burn Value"}));
  Select(combo, 0);
  EXPECT_EQ(labels(), dark);
  // A loaded "Gamma Correction" is named right after the fill.
  options.params.colorMapping.type = 4;
  Fill(kMapping);
  EXPECT_EQ(labels(), std::vector<wxString>({"Multiplier", "Inverse Gamma"}));
  options.params.colorMapping.type = 5;
  Fill(kMapping);
  EXPECT_EQ(labels(), std::vector<wxString>({"Multiplier", "Inverse Gamma"}));
  // Going from 5 to 3 by a fill proves that the default names come back and that the earlier ones
  // do not stick.
  options.params.colorMapping.type = 3;
  Fill(kMapping);
  EXPECT_EQ(labels(), dark);
}

// This test compares nothing itself; it arranges the panels and hands the frame over for a
// picture.
TEST_F(ValidatorWindowsTest, Screenshot) {
  // One switch is on and one is off, so the picture shows the override colour as well as a
  // disabled depth field.
  options.params.options.mtl_override_on = 1;
  options.params.options.mtl_limitDepth = 0;
  // The screen's height takes four of the five windows; the colour mapping
  // panel stays folded.
  const std::vector<int> panels = {kGlobal, kSampler, kDmc, kMapping, kDisplacement};
  // The loop covers all panels and not just the five, since the ones that are not wanted have to
  // be hidden explicitly.
  for (int panel = 0; panel < kOptionPanelCount; ++panel) {
    const bool shown = std::find(panels.begin(), panels.end(), panel) != panels.end();
    frame->ShowFoldPanel(panel, shown);
    frame->ShowFoldPanelContent(panel, shown && panel != kMapping);
  }
  frame->SetSize(wxSize(frame->GetMinWidth(), 1000));
  frame->Show();
  // The resized frame needs its pending layout and paint events handled before it is captured.
  GuiTest::Pump();
  GuiTest::Screenshot(frame, "options_switches_and_samplers");
}

}  // namespace
