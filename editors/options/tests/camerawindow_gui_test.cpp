// The "Camera" panel under the virtual display: its enabling rules, the
// fields its controls move, the handlers that write their own field, and the
// panel inside the options frame.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/statbox.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/alloptions.h"
#include "core/optionfile.h"
#include "coregui/spinctrl.h"
#include "guitest.h"
#include "options/camerawindow.h"
#include "options/optionseditor.h"

namespace {

namespace fs = std::filesystem;
using TavLumoCore::AllOptions;
using W = CameraWindow;

// The values are positions in the top sizer of the panel, as GroupSizer passes them to GetItem;
// they have to follow the order in which the panel adds its groups.
enum Group { kDefaultCamera = 0, kPhysicalCamera = 1, kDepthOfField = 2, kMotionBlur = 3 };

// The windows of one group box, nested rows included.
void collect(wxSizer* sizer, std::vector<wxWindow*>& out) {
  // Descends into nested sizers and skips spacers, which hold neither window nor sizer. The static
  // box of a group is not an item of its own sizer, so the caption does not appear in the result.
  for (wxSizerItem* item : sizer->GetChildren()) {
    if (item->GetWindow()) out.push_back(item->GetWindow());
    else if (item->GetSizer()) collect(item->GetSizer(), out);
  }
}

// GoogleTest builds a new fixture for each test, so each one starts with default options and a new
// panel.
class CameraWindowTest : public GuiTest::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "Camera");
    window = new CameraWindow(&options, frame);
    // The frame is given the panel's best size, so that the controls have room when events are
    // sent to them.
    frame->SetClientSize(window->GetBestSize());
    frame->Show();
  }

  wxStaticBoxSizer* GroupSizer(int group) {
    return dynamic_cast<wxStaticBoxSizer*>(window->GetSizer()->GetItem(size_t(group))->GetSizer());
  }
  std::vector<wxWindow*> GroupWindows(int group) {
    std::vector<wxWindow*> windows;
    collect(GroupSizer(group), windows);
    return windows;
  }
  // Ids of the group's windows that are enabled (labels without an id show
  // as wxID_STATIC); the group's caption must stay enabled.
  std::set<int> Enabled(int group) {
    // The caption is checked here because collect does not return it. This way each comparison of
    // enabled ids also covers it.
    EXPECT_TRUE(GroupSizer(group)->GetStaticBox()->IsEnabled()) << "caption of group " << group;
    // A set, so the labels that share wxID_STATIC count as one entry, which is present if at least
    // one of them is enabled.
    std::set<int> ids;
    for (wxWindow* w : GroupWindows(group))
      if (w->IsEnabled()) ids.insert(w->GetId());
    return ids;
  }
  // Ignores the enabled state; the tests take this as the full group and remove what a rule should
  // grey.
  std::set<int> All(int group) {
    std::set<int> ids;
    for (wxWindow* w : GroupWindows(group)) ids.insert(w->GetId());
    return ids;
  }
  template <class T>
  T* Get(int id) {
    auto* control = dynamic_cast<T*>(window->FindWindow(id));
    EXPECT_NE(control, nullptr) << id;
    return control;
  }
  // A failed ASSERT leaves only this helper, but the failure is still recorded for the test.
  void Fill() { ASSERT_TRUE(window->TransferDataToWindow()); }
  void Check(int id, bool checked) {
    // SetValue changes the box without sending an event, so the command is posted separately to
    // make the panel's handler run.
    Get<wxCheckBox>(id)->SetValue(checked);
    GuiTest::PostCommand(Get<wxCheckBox>(id), wxEVT_CHECKBOX, checked ? 1 : 0);
  }
  void Select(int id, int index) {
    // As with the check box, setting the selection by code sends no event, and the one posted
    // carries the index.
    Get<wxComboBox>(id)->SetSelection(index);
    GuiTest::PostCommand(Get<wxComboBox>(id), wxEVT_COMBOBOX, index);
  }
  // Types the value into a spin's text and commits it with Enter.
  void Enter(int id, const wxString& text) {
    // The text part is a control of its own inside the spin, and keys have to go there.
    auto* spin = Get<wxSpinTextBase>(id);
    GuiTest::Type(spin->GetTextCtrl(), text);
    GuiTest::PressEnter(spin->GetTextCtrl());
  }

  // The panel holds a pointer to this object. Tests set fields here directly, call Fill to show
  // them, and read them again after an action.
  AllOptions options;
  wxFrame* frame = nullptr;
  CameraWindow* window = nullptr;
};

// Takes the set by value, so the caller's set is unchanged; erasing an id that is not there does
// nothing.
std::set<int> without(std::set<int> ids, std::initializer_list<int> remove) {
  for (int id : remove) ids.erase(id);
  return ids;
}

// Runs through all 7 x 2 x 3 x 2 = 84 combinations and works out the expected ids for each from a
// few exceptions to the full group.
TEST_F(CameraWindowTest, EnablingFollowsCameraTypeAndPhysicalCamera) {
  // Depth of field is on throughout, so that the state of the aperture depends on the physical
  // camera alone.
  options.params.dof.on = 1;
  const std::set<int> defaultAll = All(kDefaultCamera);
  const std::set<int> physicalAll = All(kPhysicalCamera);
  // Windows that only some camera types, physical camera types or switches
  // enable; every other window of the group is enabled with its group.
  const std::set<int> height = {W::ID_HEIGHT_LABEL, W::ID_HEIGHT};
  // Expected to be enabled for camera types 5 and 6 only; the height pair belongs to type 3.
  const std::set<int> fishEye = {W::ID_DELTA_LABEL, W::ID_DELTA, W::ID_CURVE_LABEL, W::ID_CURVE, W::ID_AUTO_FIT};
  // The index is the physical camera type: 0 has the shutter speed, 1 the angle and offset, 2 the
  // latency.
  const std::vector<std::set<int>> shutterRows = {
      {W::ID_SHUTTER_SPEED_LABEL, W::ID_SHUTTER_SPEED},
      {W::ID_SHUTTER_ANGLE_LABEL, W::ID_SHUTTER_ANGLE, W::ID_SHUTTER_OFFSET_LABEL, W::ID_SHUTTER_OFFSET},
      {W::ID_LATENCY_LABEL, W::ID_LATENCY}};

  for (int cameraType = 0; cameraType < 7; ++cameraType)
    for (int physOn = 0; physOn < 2; ++physOn)
      for (int physType = 0; physType < 3; ++physType)
        for (int flag = 0; flag < 2; ++flag) {
          SCOPED_TRACE(testing::Message() << "camera type " << cameraType << ", physical " << physOn << ", type "
                                          << physType << ", flag " << flag);
          options.params.cameraType = cameraType;
          options.physCamOn = physOn;
          options.physicalCamera.type = physType;
          options.overrideFov = flag;
          options.overrideFocalLength = flag;
          // Set opposite to the other two switches, so in each pass exactly one of film width and
          // focal length should be enabled. If the panel mixed up the two flags, the comparison
          // would fail.
          options.specifyFilmWidth = 1 - flag;
          Fill();

          // Stays empty with the physical camera on, when the whole default group is expected to
          // be grey. For type 5 with the physical camera off and flag 0, the full group loses the
          // height pair and the FOV spin but keeps the fish-eye controls.
          std::set<int> defaults;
          if (!physOn) {
            defaults = defaultAll;
            for (int id : height)
              if (cameraType != 3) defaults.erase(id);
            for (int id : fishEye)
              if (cameraType != 5 && cameraType != 6) defaults.erase(id);
            if (!flag) defaults.erase(W::ID_FOV);
          }
          EXPECT_EQ(Enabled(kDefaultCamera), defaults);

          // With the physical camera off only its switch stays usable, since it is the way to turn
          // the group on again.
          std::set<int> physical = {W::ID_PHYS_ON};
          if (physOn) {
            physical = physicalAll;
            // Removes the rows of the two types that are not selected; for type 1 the speed and
            // latency rows go, and angle and offset stay.
            for (int t = 0; t < 3; ++t)
              if (t != physType)
                for (int id : shutterRows[size_t(t)]) physical.erase(id);
            physical.erase(flag ? W::ID_FILM_WIDTH : W::ID_FOCAL_LENGTH);
          }
          EXPECT_EQ(Enabled(kPhysicalCamera), physical);

          const std::set<int> dof = Enabled(kDepthOfField);
          // The sum is 2 when both the aperture spin and its label are enabled and 0 when neither
          // is, so a label left in the wrong state fails too.
          EXPECT_EQ(dof.count(W::ID_APERTURE) + dof.count(W::ID_APERTURE_LABEL), physOn ? 0u : 2u);
        }
}

TEST_F(CameraWindowTest, SwitchesOfDepthOfFieldAndMotionBlur) {
  options.params.dof.on = 0;
  options.params.motionBlur.on = 0;
  Fill();
  // A group that is off keeps just its own switch usable.
  EXPECT_EQ(Enabled(kDepthOfField), std::set<int>{W::ID_DOF_ON});
  EXPECT_EQ(Enabled(kMotionBlur), std::set<int>{W::ID_MB_ON});

  Check(W::ID_MB_ON, true);
  EXPECT_EQ(options.params.motionBlur.on, 1);
  EXPECT_EQ(Enabled(kMotionBlur), All(kMotionBlur));

  // These two fields are changed without a Fill. The click that follows must apply the rules from
  // the current options, not from what was last shown.
  options.params.dof.sides_on = 0;
  options.focalDistFromView = 1;
  Check(W::ID_DOF_ON, true);
  EXPECT_EQ(options.params.dof.on, 1);
  // Sides are off and the focal distance comes from the view, so the controls depending on them
  // stay grey while the rest of the group opens.
  EXPECT_EQ(Enabled(kDepthOfField), without(All(kDepthOfField), {W::ID_SIDES, W::ID_ROTATION_LABEL, W::ID_ROTATION,
                                                                  W::ID_FOCAL_DIST}));
  Check(W::ID_SIDES_ON, true);
  EXPECT_EQ(options.params.dof.sides_on, 1);
  EXPECT_TRUE(Get<wxWindow>(W::ID_ROTATION)->IsEnabled());

  // "Override Focal Dist." shows the inverse of focalDistFromView.
  Check(W::ID_OVERRIDE_FOCAL_DIST, true);
  EXPECT_EQ(options.focalDistFromView, 0);
  EXPECT_TRUE(Get<wxWindow>(W::ID_FOCAL_DIST)->IsEnabled());
  Check(W::ID_OVERRIDE_FOCAL_DIST, false);
  EXPECT_EQ(options.focalDistFromView, 1);
  EXPECT_FALSE(Get<wxWindow>(W::ID_FOCAL_DIST)->IsEnabled());

  // sides_on is still 1 here, yet the main switch has to grey the whole group.
  Check(W::ID_DOF_ON, false);
  EXPECT_EQ(Enabled(kDepthOfField), std::set<int>{W::ID_DOF_ON});
  Check(W::ID_MB_ON, false);
  EXPECT_EQ(Enabled(kMotionBlur), std::set<int>{W::ID_MB_ON});
}

TEST_F(CameraWindowTest, HandlersWriteTheirFieldAndApplyTheRules) {
  options.params.cameraType = 5;
  options.params.dof.on = 1;
  Fill();
  // Remembered to check below that turning the physical camera on and off again brings back the
  // same enabled set.
  const std::set<int> fishEye = Enabled(kDefaultCamera);
  EXPECT_TRUE(fishEye.count(W::ID_DELTA));

  Check(W::ID_PHYS_ON, true);
  EXPECT_EQ(options.physCamOn, 1);
  EXPECT_EQ(Enabled(kDefaultCamera), std::set<int>{});
  // Depth of field is still on; the aperture is greyed by the physical camera alone.
  EXPECT_FALSE(Get<wxWindow>(W::ID_APERTURE)->IsEnabled());
  // The test has set no physical camera type, so this expects the default to be 0, the type with
  // the shutter speed.
  EXPECT_TRUE(Get<wxWindow>(W::ID_SHUTTER_SPEED)->IsEnabled());

  // Type 2 trades the shutter speed row for the latency row.
  Select(W::ID_PHYS_TYPE, 2);
  EXPECT_EQ(options.physicalCamera.type, 2);
  EXPECT_TRUE(Get<wxWindow>(W::ID_LATENCY)->IsEnabled());
  EXPECT_FALSE(Get<wxWindow>(W::ID_SHUTTER_SPEED)->IsEnabled());
  Check(W::ID_OVERRIDE_FOCAL_LENGTH, true);
  EXPECT_EQ(options.overrideFocalLength, 1);
  EXPECT_TRUE(Get<wxWindow>(W::ID_FOCAL_LENGTH)->IsEnabled());
  Check(W::ID_SPECIFY_FILM_WIDTH, true);
  EXPECT_EQ(options.specifyFilmWidth, 1);
  EXPECT_TRUE(Get<wxWindow>(W::ID_FILM_WIDTH)->IsEnabled());

  Check(W::ID_PHYS_ON, false);
  EXPECT_EQ(options.physCamOn, 0);
  // The camera type is still 5, so the fish-eye controls must be usable again and the height must
  // not.
  EXPECT_EQ(Enabled(kDefaultCamera), fishEye);
  EXPECT_TRUE(Get<wxWindow>(W::ID_APERTURE)->IsEnabled());
  // The two override switches were left on, but they must not keep their spins usable once the
  // group is off.
  EXPECT_EQ(Enabled(kPhysicalCamera), std::set<int>{W::ID_PHYS_ON});

  // Going from type 5 to 3 moves the enabling from the fish-eye controls to the height.
  Select(W::ID_CAMERA_TYPE, 3);
  EXPECT_EQ(options.params.cameraType, 3);
  EXPECT_TRUE(Get<wxWindow>(W::ID_HEIGHT)->IsEnabled());
  EXPECT_FALSE(Get<wxWindow>(W::ID_DELTA)->IsEnabled());
  Check(W::ID_OVERRIDE_FOV, true);
  EXPECT_EQ(options.overrideFov, 1);
  EXPECT_TRUE(Get<wxWindow>(W::ID_FOV)->IsEnabled());
}

TEST_F(CameraWindowTest, FocalLengthIsTheKeyAtTimeZero) {
  // Both switches are needed for the focal length spin to be enabled, so that it can be typed
  // into.
  options.physCamOn = 1;
  options.overrideFocalLength = 1;
  auto& focal = options.physicalCamera.focal_length;
  // setKey takes the value first and the time second: 50 at time 0 and 80 at time 10.
  focal.setKey(50.0f, 0.0);
  focal.setKey(80.0f, 10.0);
  Fill();
  EXPECT_EQ(Get<wxFloatSpinCtrl>(W::ID_FOCAL_LENGTH)->GetValue(), 50.0f);

  // Typing goes through the handler and must replace the key at time 0 in place. A third key, or a
  // change to the one at time 10, would mean that the animation was damaged.
  Enter(W::ID_FOCAL_LENGTH, "65");
  ASSERT_EQ(focal.getKeyCount(), 2);
  EXPECT_EQ(focal.getValue(0.0), 65.0f);
  EXPECT_EQ(focal.getValue(10.0), 80.0f);

  // The same rule for the other way in: the value is set by code and reaches the key through the
  // transfer of the whole panel.
  Get<wxFloatSpinCtrl>(W::ID_FOCAL_LENGTH)->SetValue(70.0f);
  ASSERT_TRUE(window->TransferDataFromWindow());
  ASSERT_EQ(focal.getKeyCount(), 2);
  EXPECT_EQ(focal.getValue(0.0), 70.0f);
  EXPECT_EQ(focal.getValue(10.0), 80.0f);
}

TEST_F(CameraWindowTest, MotionBlurSubdivsWritesBothFieldsAndShowsTheFirst) {
  options.params.motionBlur.on = 1;
  // The two fields get different values, to show which one the spin displays and whether a write
  // back touches the other.
  options.params.motionBlur.subdivs2 = 4;  // motionBlurSubdivs
  options.params.motionBlur.subdivs = 9;   // motionBlurSampleSubdivs
  Fill();
  EXPECT_EQ(Get<wxSpinCtrlEx>(W::ID_MB_SUBDIVS)->GetValue(), 4);
  // Nothing was typed, so the write back must leave the second field at 9 instead of copying the
  // displayed 4 into it.
  ASSERT_TRUE(window->TransferDataFromWindow());
  EXPECT_EQ(options.params.motionBlur.subdivs, 9);

  // Only an edit by the user brings both fields to the same value.
  Enter(W::ID_MB_SUBDIVS, "12");
  EXPECT_EQ(options.params.motionBlur.subdivs2, 12);
  EXPECT_EQ(options.params.motionBlur.subdivs, 12);
}

TEST_F(CameraWindowTest, CancelledWhiteBalanceKeepsColourAndButton) {
  options.physCamOn = 1;
  options.physicalCamera.white_balance = {1.0f, 0.5f, 0.25f};
  Fill();
  auto* button = Get<wxButton>(W::ID_WHITE_BALANCE);
  const wxColour shown = button->GetBackgroundColour();
  // Components from 0 to 1 become bytes: 0.5 x 255 is 127.5 and 0.25 x 255 is 63.75, expected as
  // 128 and 64. Cutting off the fraction would give 127 and 63.
  EXPECT_EQ(shown, wxColour(255, 128, 64));
  // The answer has to be arranged before the click, because the dialog opens while the click is
  // being handled.
  GuiTest::ExpectDialog(wxID_CANCEL);
  GuiTest::Click(button);
  EXPECT_EQ(options.physicalCamera.white_balance.r, 1.0f);
  EXPECT_EQ(options.physicalCamera.white_balance.g, 0.5f);
  EXPECT_EQ(options.physicalCamera.white_balance.b, 0.25f);
  EXPECT_EQ(button->GetBackgroundColour(), shown);
}

// Each bound control shows its field at a fill and writes it back.
TEST_F(CameraWindowTest, ControlsMoveTheirFields) {
  // Each table row joins a control id, the address of its field and a test value, so the same rows
  // serve to set the fields, check the display and check the write back. A new bound control needs
  // only a new row.
  AllOptions& o = options;
  auto& cam = o.physicalCamera;
  auto& dof = o.params.dof;
  auto& mb = o.params.motionBlur;
  struct FloatField {
    int id;
    float* field;
    float value;
  };
  const std::vector<FloatField> floats = {
      {W::ID_HEIGHT, &o.frameData.height, 250.0f},       {W::ID_DELTA, &o.frameData.dist, 3.0f},
      {W::ID_CURVE, &o.frameData.curve, 1.5f},           {W::ID_FOV, &o.fovDegrees, 60.0f},
      {W::ID_FILM_WIDTH, &cam.film_width, 24.0f},        {W::ID_ZOOM, &cam.zoom_factor, 1.5f},
      {W::ID_DISTORTION, &cam.distortion, -0.5f},        {W::ID_FNUMBER, &cam.f_number, 5.6f},
      {W::ID_LENS_SHIFT, &cam.lens_shift, 2.0f},         {W::ID_SHUTTER_SPEED, &cam.shutter_speed, 125.0f},
      {W::ID_SHUTTER_ANGLE, &cam.shutter_angle, 90.0f},  {W::ID_SHUTTER_OFFSET, &cam.shutter_offset, 10.0f},
      {W::ID_LATENCY, &cam.latency, 0.25f},              {W::ID_ISO, &cam.ISO, 400.0f},
      {W::ID_APERTURE, &o.frameData.aperture, 2.5f},     {W::ID_ROTATION, &o.frameData.rotation, 30.0f},
      {W::ID_CENTER_BIAS, &dof.center_bias, -2.0f},      {W::ID_ANISOTROPY, &dof.anisotropy, 0.5f},
      {W::ID_FOCAL_DIST, &o.frameData.targetDistance, 120.0f},
      {W::ID_MB_DURATION, &mb.duration, 2.0f},           {W::ID_MB_INTERVAL_CENTER, &mb.interval_center, 0.25f},
      {W::ID_MB_BIAS, &mb.bias, -1.0f},
  };
  struct IntField {
    int id;
    int* field;
    int value;
  };
  // Check boxes, lists and integer spins share this table, as their fields are all int; the loops
  // below tell them apart by dynamic_cast.
  const std::vector<IntField> ints = {
      {W::ID_CAMERA_TYPE, &o.params.cameraType, 4},   {W::ID_PHYS_TYPE, &cam.type, 1},
      {W::ID_SIDES, &dof.sides_num, 7},               {W::ID_DOF_SUBDIVS, &dof.subdivs, 12},
      {W::ID_MB_GEOMETRY_SAMPLES, &mb.geom_samples, 5}, {W::ID_OVERRIDE_FOV, &o.overrideFov, 1},
      {W::ID_AUTO_FIT, &o.frameData.autoFit, 0},      {W::ID_PHYS_ON, &o.physCamOn, 1},
      {W::ID_OVERRIDE_FOCAL_LENGTH, &o.overrideFocalLength, 1},
      {W::ID_SPECIFY_FILM_WIDTH, &o.specifyFilmWidth, 1},
      {W::ID_EXPOSURE, &cam.exposure, 0},             {W::ID_VIGNETTING, &cam.vignetting, 0},
      {W::ID_DOF_ON, &dof.on, 1},                     {W::ID_SIDES_ON, &dof.sides_on, 1},
      {W::ID_MB_ON, &mb.on, 1},
  };
  // All fields are set before the single fill, so a control bound to a wrong field shows up as a
  // wrong value.
  for (const auto& f : floats) *f.field = f.value;
  for (const auto& f : ints) *f.field = f.value;
  Fill();
  for (const auto& f : floats) {
    SCOPED_TRACE(f.id);
    EXPECT_FLOAT_EQ(Get<wxFloatSpinCtrl>(f.id)->GetValue(), f.value);
  }
  for (const auto& f : ints) {
    SCOPED_TRACE(f.id);
    wxWindow* control = Get<wxWindow>(f.id);
    if (auto* box = dynamic_cast<wxCheckBox*>(control)) EXPECT_EQ(box->GetValue(), f.value != 0);
    else if (auto* combo = dynamic_cast<wxComboBox*>(control)) EXPECT_EQ(combo->GetSelection(), f.value);
    else if (auto* spin = dynamic_cast<wxSpinCtrlEx*>(control)) EXPECT_EQ(spin->GetValue(), f.value);
    else ADD_FAILURE() << "unexpected control";
  }

  // Change every control, then write back.
  for (const auto& f : floats) Get<wxFloatSpinCtrl>(f.id)->GetTextCtrl()->ChangeValue(wxString::Format("%g", 0.5f));
  // Boxes are inverted, lists go to entry 2 (stored 4 and 1) and spins to 10 (stored 7, 12 and 5),
  // so an integer field that is not written back is noticed. None of these calls sends an event,
  // so the handlers do not run and only the transfer below can move the values.
  for (const auto& f : ints) {
    wxWindow* control = Get<wxWindow>(f.id);
    if (auto* box = dynamic_cast<wxCheckBox*>(control)) box->SetValue(f.value == 0);
    else if (auto* combo = dynamic_cast<wxComboBox*>(control)) combo->SetSelection(2);
    else if (auto* spin = dynamic_cast<wxSpinCtrlEx*>(control)) spin->GetTextCtrl()->ChangeValue("10");
  }
  ASSERT_TRUE(window->TransferDataFromWindow());
  for (const auto& f : floats) {
    SCOPED_TRACE(f.id);
    EXPECT_FLOAT_EQ(*f.field, 0.5f);
  }
  for (const auto& f : ints) {
    SCOPED_TRACE(f.id);
    wxWindow* control = Get<wxWindow>(f.id);
    if (dynamic_cast<wxCheckBox*>(control)) EXPECT_EQ(*f.field, f.value == 0 ? 1 : 0);
    else if (dynamic_cast<wxComboBox*>(control)) EXPECT_EQ(*f.field, 2);
    else EXPECT_EQ(*f.field, 10);
  }

  // The white balance colour and the motion blur subdivisions have no
  // validator; a null options pointer makes no window.
  CameraWindow unbound;
  EXPECT_FALSE(unbound.Create(nullptr, frame));
}

// A separate fixture without a frame of its own, because here the options editor creates the
// panel.
class CameraWindowFrame : public GuiTest::Test {};

TEST_F(CameraWindowFrame, PanelShowsLoadedOptionsAndIsCaptured) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/camerawindow_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  AllOptions options;
  auto* editor = new OptionsEditor(&options, nullptr, wxID_ANY, "Render Options", wxDefaultPosition, wxSize(300, 900));
  // 2 is the position of the camera panel in the editor; the cast and the check after it catch a
  // changed panel order.
  auto* window = dynamic_cast<CameraWindow*>(editor->GetFoldPanelWindow(2));
  ASSERT_NE(window, nullptr);
  auto* focalDist = dynamic_cast<wxCheckBox*>(window->FindWindow(W::ID_OVERRIDE_FOCAL_DIST));
  ASSERT_NE(focalDist, nullptr);

  // With the physical camera on, the box still shows what the file says.
  for (int fromView : {0, 1}) {
    SCOPED_TRACE(fromView);
    // A second options object is saved and then loaded through the editor, so the values seen in
    // the panel must have come through the file.
    AllOptions stored;
    stored.physCamOn = 1;
    stored.params.dof.on = 1;
    stored.params.cameraType = 5;
    stored.focalDistFromView = fromView;
    const fs::path file = dir / ("camera" + std::to_string(fromView) + ".orvopt");
    ASSERT_TRUE(TavLumoCore::OrvOptFile().SaveToFile(stored, file.wstring()));
    ASSERT_TRUE(editor->LoadOptionsFile(file.wstring()));
    EXPECT_EQ(options.physCamOn, 1);
    // The box shows the inverse of the field: fromView 0 means it is checked and the distance can
    // be edited.
    EXPECT_EQ(focalDist->GetValue(), fromView == 0);
    EXPECT_EQ(window->FindWindow(W::ID_FOCAL_DIST)->IsEnabled(), fromView == 0);
  }

  // The panel is unfolded and the editor shown before the picture is taken, so that there is
  // something drawn to capture.
  editor->ShowFoldPanelContent(2, true);
  editor->Show();
  GuiTest::Pump();
  EXPECT_TRUE(GuiTest::Screenshot(window, "options_camera"));
  // Destroy only marks a top-level window for deletion. The Pump after it lets that happen while
  // the options, which the editor points to, still exist.
  editor->Destroy();
  GuiTest::Pump();
  // The overload with an error code does not throw, so a failed cleanup of the folder does not
  // fail the test.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
