// The "Camera" panel of the options editor.
#include "options/camerawindow.h"
#include "boundcontrols.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/valgen.h>

#include <array>

#include "core/alloptions.h"
#include "core/colorutils.h"
#include "coregui/dialogs.h"
#include "coregui/spinctrl.h"
#include "coregui/validators.h"
#include "coregui/windowutils.h"

namespace {

// The largest finite float. Used with both signs, it leaves a spin practically without limits.
constexpr float kUnbounded = 3.4028235e38f;
// Width of a spin's text field (the kit puts the arrows beside it).
constexpr int kSpinWidth = 60;

// The list position is the value stored in cameraType: Standard is 0, Cylindrical (Ortho) 3, Fish
// Eye 5 and Warped Spherical 6. EnableProjectionControls tests these numbers, so new entries
// belong at the end. The texts are translated once, on the first call.
const wxArrayString& cameraTypeNames() {
  static const wxArrayString names = [] {
    wxArrayString texts;
    for (const wchar_t* text : {L"Standard", L"Spherical", L"Cylindrical (Point)", L"Cylindrical (Ortho)", L"Box",
                                L"Fish Eye", L"Warped Spherical"})
      texts.Add(wxGetTranslation(text));
    return texts;
  }();
  return names;
}

// The position is the stored physical camera type: still 0, cinematic 1, video 2.
// UpdatePhysicalCameraControls chooses the shutter and latency rows by these numbers.
const wxArrayString& physicalCameraTypeNames() {
  static const wxArrayString names = [] {
    wxArrayString texts;
    for (const wchar_t* text : {L"Still camera", L"Cinematic camera", L"Video camera"})
      texts.Add(wxGetTranslation(text));
    return texts;
  }();
  return names;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(CameraWindow, wxSizedFoldPanelWindow);

// clang-format off
wxBEGIN_EVENT_TABLE(CameraWindow, wxSizedFoldPanelWindow)
  EVT_COMBOBOX(ID_CAMERA_TYPE, CameraWindow::OnCameraType)
  EVT_CHECKBOX(ID_OVERRIDE_FOV, CameraWindow::OnOverrideFOV)
  EVT_CHECKBOX(ID_PHYS_ON, CameraWindow::OnPhysicalCamera)
  EVT_COMBOBOX(ID_PHYS_TYPE, CameraWindow::OnPhysicalCameraType)
  EVT_CHECKBOX(ID_OVERRIDE_FOCAL_LENGTH, CameraWindow::OnOverrideFocalLength)
  EVT_CHECKBOX(ID_SPECIFY_FILM_WIDTH, CameraWindow::OnSpecifyFilmWidth)
  EVT_FLOATSPIN_UPDATED(ID_FOCAL_LENGTH, CameraWindow::OnFocalLength)
  EVT_BUTTON(ID_WHITE_BALANCE, CameraWindow::OnWhiteBalance)
  EVT_CHECKBOX(ID_DOF_ON, CameraWindow::OnDepthOfField)
  EVT_CHECKBOX(ID_SIDES_ON, CameraWindow::OnSides)
  EVT_CHECKBOX(ID_OVERRIDE_FOCAL_DIST, CameraWindow::OnOverrideFocalDist)
  EVT_CHECKBOX(ID_MB_ON, CameraWindow::OnMotionBlur)
  EVT_SPINCTRLEX_UPDATED(ID_MB_SUBDIVS, CameraWindow::OnMotionBlurSubdivs)
wxEND_EVENT_TABLE()
// clang-format on

CameraWindow::CameraWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                           const wxSize& size, long style, const wxString& name) {
  Create(options, parent, id, pos, size, style, name);
}

bool CameraWindow::Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                          const wxSize& size, long style, const wxString& name) {
  // createPanel puts the options into m_options before the lambda runs, which the group makers
  // rely on, as they dereference it without a test.
  return BoundControls::createPanel(this, m_options, options, parent, id, pos, size, style, name, true,
                                    [this] { CreateControls(); });
}

// ---------------------------------------------------------------------------
// Controls

namespace {

// Takes the initial value before the increment, the reverse of BoundControls::floatSpin, and both
// are floats, so the compiler does not notice a swap. A null field leaves the spin unbound; the
// window then has to move its value itself.
wxFloatSpinCtrl* floatSpin(wxWindow* parent, int id, float minimum, float maximum, float value, float increment,
                           float* field) {
  auto* spin = new wxFloatSpinCtrl(parent, id, minimum, maximum, value, increment, wxDefaultPosition,
                                   wxSize(kSpinWidth, -1), wxSP_ARROW_KEYS);
  if (field) spin->SetValidator(wxFloatSpinValidator(field));
  return spin;
}

// The step is fixed at 1. A null field means no validator, as for the motion blur subdivisions,
// which are stored in two places.
wxSpinCtrlEx* intSpin(wxWindow* parent, int id, int minimum, int maximum, int value, int* field) {
  auto* spin = new wxSpinCtrlEx(parent, id, wxEmptyString, wxDefaultPosition, wxSize(kSpinWidth, -1), wxSP_ARROW_KEYS,
                                minimum, maximum, value, 1);
  if (field) spin->SetValidator(wxSpinCtrlExValidator(field));
  return spin;
}

// Without a field the box is unbound, which suits a flag that is shown inverted, such as "Override
// Focal Dist.".
wxCheckBox* checkBox(wxWindow* parent, int id, const wchar_t* text, int* field) {
  auto* box = new wxCheckBox(parent, id, wxGetTranslation(text));
  if (field) box->SetValidator(wxBoolValidator(field));
  return box;
}

wxStaticText* label(wxWindow* parent, int id, const wchar_t* text) {
  return new wxStaticText(parent, id, wxGetTranslation(text));
}

// Starts on the first name whatever the field holds; the validator selects the stored entry at the
// first fill. BoundControls::choice has the same parameters, so a using directive for that
// namespace in this file would make the calls ambiguous.
wxComboBox* choice(wxWindow* parent, int id, const wxArrayString& names, int* field) {
  return new wxComboBox(parent, id, names.empty() ? wxString() : names[0], wxDefaultPosition, wxDefaultSize, names,
                        wxCB_DROPDOWN | wxCB_READONLY, wxGenericValidator(field));
}

// A grid row of (label or control, control) pairs, three to a row.
void addPair(wxFlexGridSizer* grid, wxWindow* first, wxWindow* second) {
  grid->Add(first, 0, wxALIGN_CENTER_VERTICAL);
  // A missing second control still takes its cell; otherwise the pairs after it would slip one
  // column to the left.
  if (second) grid->Add(second, 0, wxALIGN_CENTER_VERTICAL);
  else grid->AddSpacer(1);
}

}  // namespace

void CameraWindow::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  // The groups are stacked in the order of these calls. Each call also stores its group's sizer in
  // a member, through which the update methods enable or disable the group. Stored values reach
  // most controls only with TransferDataToWindow.
  CreateDefaultCameraGroup(top);
  CreatePhysicalCameraGroup(top);
  CreateDepthOfFieldGroup(top);
  CreateMotionBlurGroup(top);
  SetSizer(top);
}

void CameraWindow::CreateDefaultCameraGroup(wxSizer* top) {
  TavLumoCore::AllOptions& o = *m_options;
  auto* box = new wxStaticBox(this, wxID_ANY, wxGetTranslation(L"Default Camera"));
  m_defaultCameraSizer = new wxStaticBoxSizer(box, wxVERTICAL);
  top->Add(m_defaultCameraSizer, 0, wxEXPAND | wxALL, 5);

  // Two rows of five cells, filled in order: type, height label, height, delta label and delta,
  // then FOV, an empty cell, Auto Fit, curve label and curve.
  auto* grid = new wxFlexGridSizer(2, 5, 5, 5);
  const int cell = wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT;
  auto* typeRow = new wxBoxSizer(wxHORIZONTAL);
  typeRow->Add(label(this, wxID_STATIC, L"Type"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  typeRow->Add(choice(this, ID_CAMERA_TYPE, cameraTypeNames(), &o.params.cameraType), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(typeRow, 0, cell);
  grid->Add(label(this, ID_HEIGHT_LABEL, L"Height"), 0, cell);
  grid->Add(floatSpin(this, ID_HEIGHT, 0.0f, 10000.0f, o.frameData.height, 1.0f, &o.frameData.height), 0, cell);
  grid->Add(label(this, ID_DELTA_LABEL, L"Delta"), 0, cell);
  grid->Add(floatSpin(this, ID_DELTA, 0.0f, 10000.0f, 0.0f, 1.0f, &o.frameData.dist), 0, cell);

  auto* fovRow = new wxBoxSizer(wxHORIZONTAL);
  fovRow->Add(checkBox(this, ID_OVERRIDE_FOV, L"Override FOV", &o.overrideFov), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  fovRow->Add(floatSpin(this, ID_FOV, 0.0f, 360.0f, 1.0f, 1.0f, &o.fovDegrees), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(fovRow, 0, cell);
  // Fills the second cell of the second row, so that Auto Fit lands below the height spin and the
  // curve below the delta.
  grid->Add(1, 1, 0, cell);
  grid->Add(checkBox(this, ID_AUTO_FIT, L"Auto Fit", &o.frameData.autoFit), 0, cell);
  grid->Add(label(this, ID_CURVE_LABEL, L"Curve"), 0, cell);
  grid->Add(floatSpin(this, ID_CURVE, 0.0f, 10000.0f, 0.0f, 1.0f, &o.frameData.curve), 0, cell);
  m_defaultCameraSizer->Add(grid, 0, wxALL, 5);
}

void CameraWindow::CreatePhysicalCameraGroup(wxSizer* top) {
  TavLumoCore::AllOptions& o = *m_options;
  TavLumoCore::PhysicalCamera& cam = o.physicalCamera;
  auto* box = new wxStaticBox(this, wxID_STATIC, wxGetTranslation(L"Physical Camera"));
  m_physicalCameraSizer = new wxStaticBoxSizer(box, wxVERTICAL);
  top->Add(m_physicalCameraSizer, 0, wxEXPAND | wxALL, 5);

  m_physicalCameraSizer->Add(checkBox(this, ID_PHYS_ON, L"On", &o.physCamOn), 0, wxALL, 5);

  auto* typeGrid = new wxFlexGridSizer(1, 4, 5, 5);
  typeGrid->Add(label(this, ID_PHYS_TYPE_LABEL, L"Type"), 0, wxALIGN_CENTER_VERTICAL);
  typeGrid->Add(choice(this, ID_PHYS_TYPE, physicalCameraTypeNames(), &cam.type), 0, wxALIGN_CENTER_VERTICAL);
  wxCheckBox* overrideFocal = checkBox(this, ID_OVERRIDE_FOCAL_LENGTH, L"Override Focal Length", &o.overrideFocalLength);
  overrideFocal->SetToolTip(
      wxGetTranslation(L"Enable this if you would like to specify the focal length yourself.\nBy default we calculate "
                       L"the focal length so the physical camera matches the scene's field-of-view"));
  typeGrid->Add(overrideFocal, 0, wxALIGN_CENTER_VERTICAL);
  // Moved by the transfers and its handler: the field is an animated value.
  typeGrid->Add(floatSpin(this, ID_FOCAL_LENGTH, -kUnbounded, kUnbounded, 200.0f, 1.0f, nullptr), 0,
                wxALIGN_CENTER_VERTICAL);
  m_physicalCameraSizer->Add(typeGrid, 0, wxALL, 5);

  // Six columns make three pairs per row, and the twelve pairs below fill four rows. A pair
  // inserted in the middle moves the ones after it.
  auto* grid = new wxFlexGridSizer(6, 5, 5);
  addPair(grid, label(this, ID_SHUTTER_SPEED_LABEL, L"Shutter speed"),
          floatSpin(this, ID_SHUTTER_SPEED, -kUnbounded, kUnbounded, 30.0f, 1.0f, &cam.shutter_speed));
  wxCheckBox* specifyWidth = checkBox(this, ID_SPECIFY_FILM_WIDTH, L"Specify Film Width", &o.specifyFilmWidth);
  specifyWidth->SetToolTip(
      wxGetTranslation(L"Enable this if you would like to specifically set the film width. If this is disabled the "
                       L"film width will be calculated based on the viewport focal length and field-of-view"));
  // The check box stands where other pairs have a label and decides whether the width spin beside
  // it is enabled.
  addPair(grid, specifyWidth, floatSpin(this, ID_FILM_WIDTH, -kUnbounded, kUnbounded, 36.0f, 1.0f, &cam.film_width));
  addPair(grid, label(this, ID_DISTORTION_LABEL, L"Distortion"),
          floatSpin(this, ID_DISTORTION, -kUnbounded, kUnbounded, 0.0f, 0.1f, &cam.distortion));

  addPair(grid, label(this, ID_SHUTTER_ANGLE_LABEL, L"Shutter angle"),
          floatSpin(this, ID_SHUTTER_ANGLE, 0.0f, 360.0f, 180.0f, 1.0f, &cam.shutter_angle));
  addPair(grid, label(this, ID_ZOOM_LABEL, L"Zoom"),
          floatSpin(this, ID_ZOOM, -kUnbounded, kUnbounded, 1.0f, 0.1f, &cam.zoom_factor));
  addPair(grid, label(this, ID_LENS_SHIFT_LABEL, L"Lens shift"),
          floatSpin(this, ID_LENS_SHIFT, -kUnbounded, kUnbounded, 0.0f, 1.0f, &cam.lens_shift));

  addPair(grid, label(this, ID_SHUTTER_OFFSET_LABEL, L"Shutter offset"),
          floatSpin(this, ID_SHUTTER_OFFSET, 0.0f, 360.0f, 0.0f, 1.0f, &cam.shutter_offset));
  // The lower bound keeps the F-number above zero.
  addPair(grid, label(this, ID_FNUMBER_LABEL, L"F-number"),
          floatSpin(this, ID_FNUMBER, 0.01f, 1e8f, 8.0f, 0.5f, &cam.f_number));
  // Has no text: ShowWhiteBalance paints the stored colour as its background, and a click opens
  // the colour dialog.
  auto* whiteBalance = new wxButton(this, ID_WHITE_BALANCE, wxEmptyString, wxDefaultPosition, wxSize(40, -1));
  addPair(grid, label(this, ID_WHITE_BALANCE_LABEL, L"White balance"), whiteBalance);

  wxStaticText* latency = label(this, ID_LATENCY_LABEL, L"Latency");
  latency->SetToolTip(wxGetTranslation(L"Camera latency in seconds"));
  addPair(grid, latency, floatSpin(this, ID_LATENCY, -kUnbounded, kUnbounded, 0.0f, 0.05f, &cam.latency));
  addPair(grid, label(this, ID_ISO_LABEL, L"Film speed (ISO)"),
          floatSpin(this, ID_ISO, -kUnbounded, kUnbounded, 200.0f, 1.0f, &cam.ISO));
  // Both halves of this pair are check boxes; neither depends on the other.
  addPair(grid, checkBox(this, ID_EXPOSURE, L"Exposure", &cam.exposure),
          checkBox(this, ID_VIGNETTING, L"Vignetting", &cam.vignetting));
  m_physicalCameraSizer->Add(grid, 0, wxALL, 5);
}

void CameraWindow::CreateDepthOfFieldGroup(wxSizer* top) {
  TavLumoCore::AllOptions& o = *m_options;
  auto* box = new wxStaticBox(this, wxID_STATIC, wxGetTranslation(L"Depth of Field"));
  m_depthOfFieldSizer = new wxStaticBoxSizer(box, wxVERTICAL);
  top->Add(m_depthOfFieldSizer, 0, wxEXPAND | wxALL, 5);

  m_depthOfFieldSizer->Add(checkBox(this, ID_DOF_ON, L"On", &o.params.dof.on), 0, wxALL, 5);

  auto* grid = new wxFlexGridSizer(6, 5, 5);
  addPair(grid, label(this, ID_APERTURE_LABEL, L"Aperture"),
          floatSpin(this, ID_APERTURE, 0.0f, 1000000.0f, 0.0f, 1.0f, &o.frameData.aperture));
  // The box governs the side count beside it and also the rotation pair that follows, as
  // UpdateDepthOfFieldControls shows.
  addPair(grid, checkBox(this, ID_SIDES_ON, L"Sides", &o.params.dof.sides_on),
          intSpin(this, ID_SIDES, 3, 12, 5, &o.params.dof.sides_num));
  addPair(grid, label(this, ID_ROTATION_LABEL, L"Rotation"),
          floatSpin(this, ID_ROTATION, 0.0f, 1000000.0f, 0.0f, 1.0f, &o.frameData.rotation));
  addPair(grid, label(this, ID_CENTER_BIAS_LABEL, L"Center Bias"),
          floatSpin(this, ID_CENTER_BIAS, -1000000.0f, 1000000.0f, 0.0f, 1.0f, &o.params.dof.center_bias));
  addPair(grid, label(this, ID_ANISOTROPY_LABEL, L"Anisotropy"),
          floatSpin(this, ID_ANISOTROPY, -1.0f, 1.0f, 0.0f, 1.0f, &o.params.dof.anisotropy));
  addPair(grid, label(this, ID_DOF_SUBDIVS_LABEL, L"Subdivs"),
          intSpin(this, ID_DOF_SUBDIVS, 1, 100, 6, &o.params.dof.subdivs));
  m_depthOfFieldSizer->Add(grid, 0, wxALL, 5);

  auto* focal = new wxFlexGridSizer(2, 5, 5);
  // Shows the inverse of focalDistFromView: no validator, see the updates.
  addPair(focal, checkBox(this, ID_OVERRIDE_FOCAL_DIST, L"Override Focal Dist.", nullptr),
          floatSpin(this, ID_FOCAL_DIST, 0.0f, 1000000.0f, 0.0f, 1.0f, &o.frameData.targetDistance));
  m_depthOfFieldSizer->Add(focal, 0, wxALL, 5);
}

void CameraWindow::CreateMotionBlurGroup(wxSizer* top) {
  LmUtils::LumoParams::MotionBlur& mb = m_options->params.motionBlur;
  // This constructor makes the static box itself, so GetStaticBox works here as it does for the
  // other groups.
  m_motionBlurSizer = new wxStaticBoxSizer(wxVERTICAL, this, wxGetTranslation(L"Motion Blur"));
  top->Add(m_motionBlurSizer, 0, wxEXPAND | wxALL, 5);

  m_motionBlurSizer->Add(checkBox(this, ID_MB_ON, L"On", &mb.on), 0, wxALL, 5);

  auto* grid = new wxFlexGridSizer(6, 5, 5);
  wxStaticText* duration = label(this, wxID_STATIC, L"Duration");
  duration->SetToolTip(wxGetTranslation(L"Duration in frames"));
  addPair(grid, duration, floatSpin(this, ID_MB_DURATION, 0.0f, kUnbounded, 0.0f, 1.0f, &mb.duration));
  addPair(grid, label(this, wxID_STATIC, L"Interval Center"),
          floatSpin(this, ID_MB_INTERVAL_CENTER, 0.0f, 1.0f, 0.5f, 0.05f, &mb.interval_center));
  // Written by its handler into both subdivision fields; filled by the update.
  addPair(grid, label(this, wxID_STATIC, L"Subdivs"), intSpin(this, ID_MB_SUBDIVS, 0, 2147483647, 0, nullptr));
  addPair(grid, label(this, wxID_STATIC, L"Bias"),
          floatSpin(this, ID_MB_BIAS, -kUnbounded, kUnbounded, 0.0f, 1.0f, &mb.bias));
  addPair(grid, label(this, wxID_STATIC, L"Geometry samples"),
          intSpin(this, ID_MB_GEOMETRY_SAMPLES, 2, 1000, 2, &mb.geom_samples));
  m_motionBlurSizer->Add(grid, 0, wxALL, 5);
}

// ---------------------------------------------------------------------------
// Transfers and enabling

bool CameraWindow::TransferDataToWindow() {
  wxScopedFreeze freeze(this);
  // This spin has no validator because the focal length is an animated value; it shows the value
  // at 0.0, the same position the write-back and the handler use for their key.
  if (auto* focal = dynamic_cast<wxFloatSpinCtrl*>(FindWindow(ID_FOCAL_LENGTH)))
    focal->SetValue(m_options->physicalCamera.focal_length.getValue(0.0));
  // The update methods read the options and not the controls, so they can run before the
  // validators have filled anything. They also set the two controls without a field of their own,
  // "Override Focal Dist." and the motion blur subdivisions.
  UpdateDefaultCameraControls();
  UpdatePhysicalCameraControls();
  UpdateDepthOfFieldControls();
  UpdateMotionBlurControls();
  return wxSizedFoldPanelWindow::TransferDataToWindow();
}

bool CameraWindow::TransferDataFromWindow() {
  wxScopedFreeze freeze(this);
  // Of the controls without a validator, the focal length is the one written here. The focal
  // distance override and the motion blur subdivisions have already been stored by their handlers.
  if (auto* focal = dynamic_cast<wxFloatSpinCtrl*>(FindWindow(ID_FOCAL_LENGTH)))
    m_options->physicalCamera.focal_length.setKey(focal->GetValue(), 0.0);
  return wxSizedFoldPanelWindow::TransferDataFromWindow();
}

void CameraWindow::EnableIds(std::initializer_list<int> ids, bool enable) {
  // Ids without a window are skipped, so callers that need the complete set test it with HasIds
  // first.
  for (int id : ids)
    if (wxWindow* window = FindWindow(id)) window->Enable(enable);
}

bool CameraWindow::HasIds(std::initializer_list<int> ids) const {
  // Used as a guard before changes: one missing control is enough for the caller to leave its
  // finer rules alone, rather than apply half of them.
  for (int id : ids)
    if (!FindWindow(id)) return false;
  return true;
}

void CameraWindow::EnableProjectionControls() {
  const int type = m_options->params.cameraType;
  // Type 3 enables the height pair, and types 5 and 6 enable delta, curve and Auto Fit. The two
  // sets never overlap; types 0, 1, 2 and 4 disable both.
  EnableIds({ID_HEIGHT_LABEL, ID_HEIGHT}, type == 3);
  EnableIds({ID_DELTA_LABEL, ID_DELTA, ID_CURVE_LABEL, ID_CURVE, ID_AUTO_FIT}, type == 5 || type == 6);
}

void CameraWindow::UpdateDefaultCameraControls() {
  wxScopedFreeze freeze(this);
  const bool physical = m_options->physCamOn != 0;
  // The group works as the counterpart of the physical camera. The switch for the whole group
  // comes first, so that the finer rules below can then disable single controls again.
  wxEnableStaticBoxSizer(m_defaultCameraSizer, !physical);
  // The box itself stays enabled in both states; only the contents follow the flag.
  if (m_defaultCameraSizer) m_defaultCameraSizer->GetStaticBox()->Enable();
  // "Override Focal Dist." shows the options at every fill, whichever camera
  // is in use.
  if (auto* focalDist = dynamic_cast<wxCheckBox*>(FindWindow(ID_OVERRIDE_FOCAL_DIST)))
    focalDist->SetValue(m_options->focalDistFromView == 0);
  // Must stop here while the physical camera is in use: the rules below could otherwise enable the
  // height or FOV spin again inside a group that is meant to be off.
  if (physical || !HasIds({ID_HEIGHT_LABEL, ID_HEIGHT, ID_DELTA_LABEL, ID_DELTA, ID_CURVE_LABEL, ID_CURVE, ID_AUTO_FIT,
                           ID_OVERRIDE_FOCAL_DIST, ID_OVERRIDE_FOV, ID_FOV}))
    return;
  EnableProjectionControls();
  EnableIds({ID_FOV}, m_options->overrideFov != 0);
}

void CameraWindow::ShowWhiteBalance() {
  // Reads the colour from the options, so a new colour has to be stored before the call. Refresh
  // is needed for the button to repaint with it.
  if (wxWindow* button = FindWindow(ID_WHITE_BALANCE)) {
    wxColour colour;
    TavLumoCore::setWxColour(m_options->physicalCamera.white_balance, colour);
    button->SetBackgroundColour(colour);
    button->Refresh();
  }
}

void CameraWindow::UpdatePhysicalCameraControls() {
  wxScopedFreeze freeze(this);
  const bool physical = m_options->physCamOn != 0;
  // Switches the whole group by the flag; the "On" box, the caption and the controls that depend
  // on the type are corrected afterwards.
  wxEnableStaticBoxSizer(m_physicalCameraSizer, physical);
  wxWindow* on = FindWindow(ID_PHYS_ON);
  if (!on) return;
  // The group switch also covers this box. Without enabling it again, a camera that was switched
  // off could not be switched back on from the window.
  on->Enable();
  if (m_physicalCameraSizer) m_physicalCameraSizer->GetStaticBox()->Enable();
  // The aperture row follows the physical camera both ways, so the depth of
  // field rules run also when it has just been switched off.
  if (!physical || !HasIds({ID_SHUTTER_SPEED_LABEL, ID_SHUTTER_SPEED, ID_SHUTTER_ANGLE_LABEL, ID_SHUTTER_ANGLE,
                            ID_SHUTTER_OFFSET_LABEL, ID_SHUTTER_OFFSET, ID_LATENCY_LABEL, ID_LATENCY, ID_WHITE_BALANCE,
                            ID_FOCAL_LENGTH, ID_FILM_WIDTH})) {
    UpdateDepthOfFieldControls();
    return;
  }
  // Shows the stored white balance at each fill and after the changes that lead here, since the
  // button has no validator to do it.
  ShowWhiteBalance();
  // Exactly one set follows the type. For type 1, the cinematic camera, the shutter angle and
  // offset are enabled while shutter speed and latency are disabled.
  const int type = m_options->physicalCamera.type;
  EnableIds({ID_SHUTTER_SPEED_LABEL, ID_SHUTTER_SPEED}, type == 0);
  EnableIds({ID_SHUTTER_ANGLE_LABEL, ID_SHUTTER_ANGLE, ID_SHUTTER_OFFSET_LABEL, ID_SHUTTER_OFFSET}, type == 1);
  EnableIds({ID_LATENCY_LABEL, ID_LATENCY}, type == 2);
  // Focal length and film width can be edited only while their own check boxes are ticked,
  // whatever the camera type.
  EnableIds({ID_FOCAL_LENGTH}, m_options->overrideFocalLength != 0);
  EnableIds({ID_FILM_WIDTH}, m_options->specifyFilmWidth != 0);
  // Run last because the aperture is enabled by physCamOn, the flag this update has just applied.
  UpdateDepthOfFieldControls();
}

void CameraWindow::UpdateDepthOfFieldControls() {
  wxScopedFreeze freeze(this);
  const bool on = m_options->params.dof.on != 0;
  wxEnableStaticBoxSizer(m_depthOfFieldSizer, on);
  if (m_depthOfFieldSizer) m_depthOfFieldSizer->GetStaticBox()->Enable();
  // Enabled again after the group switch, so that depth of field can be turned back on.
  EnableIds({ID_DOF_ON}, true);
  // With the effect off the group stays disabled; going on could enable the focal distance or the
  // aperture again.
  if (!on || !HasIds({ID_APERTURE_LABEL, ID_APERTURE, ID_SIDES, ID_ROTATION_LABEL, ID_ROTATION, ID_FOCAL_DIST})) return;
  const bool sides = m_options->params.dof.sides_on != 0;
  EnableIds({ID_SIDES, ID_ROTATION_LABEL, ID_ROTATION}, sides);
  // The flag is the inverse of the check box: 0 means the override is ticked, so the distance can
  // be edited.
  EnableIds({ID_FOCAL_DIST}, m_options->focalDistFromView == 0);
  // The aperture applies to the default camera; with the physical camera on, its spin is disabled
  // even when depth of field is on.
  EnableIds({ID_APERTURE_LABEL, ID_APERTURE}, m_options->physCamOn == 0);
}

void CameraWindow::UpdateMotionBlurControls() {
  wxScopedFreeze freeze(this);
  wxEnableStaticBoxSizer(m_motionBlurSizer, m_options->params.motionBlur.on != 0);
  wxWindow* on = FindWindow(ID_MB_ON);
  if (!on) return;
  // Undoes the group switch for this box, so the user can turn the effect on again.
  on->Enable();
  if (m_motionBlurSizer) m_motionBlurSizer->GetStaticBox()->Enable();
  // The spin is unbound and shows subdivs2; OnMotionBlurSubdivs writes the same number to both
  // fields.
  if (auto* subdivs = dynamic_cast<wxSpinCtrlEx*>(FindWindow(ID_MB_SUBDIVS)))
    subdivs->SetValue(m_options->params.motionBlur.subdivs2);
}

// ---------------------------------------------------------------------------
// Handlers

void CameraWindow::OnCameraType(wxCommandEvent& event) {
  wxScopedFreeze freeze(this);
  // Tested before the option is stored, so with a control missing the selection changes neither
  // the options nor the enabling.
  if (!HasIds({ID_HEIGHT_LABEL, ID_HEIGHT, ID_DELTA_LABEL, ID_DELTA, ID_CURVE_LABEL, ID_CURVE, ID_AUTO_FIT})) return;
  // The event carries the index of the chosen entry, which is the stored type because the names
  // are listed in type order.
  m_options->params.cameraType = event.GetInt();
  EnableProjectionControls();
}

void CameraWindow::OnOverrideFOV(wxCommandEvent& event) {
  wxScopedFreeze freeze(this);
  if (!HasIds({ID_OVERRIDE_FOV, ID_FOV})) return;
  m_options->overrideFov = event.IsChecked() ? 1 : 0;
  // Enables from the option just stored, the same test as in UpdateDefaultCameraControls, so a
  // later fill gives the same state.
  EnableIds({ID_FOV}, m_options->overrideFov != 0);
}

void CameraWindow::OnPhysicalCamera(wxCommandEvent& event) {
  m_options->physCamOn = event.IsChecked() ? 1 : 0;
  // Both groups depend on the flag. Ticking the box enables the physical group, disables the
  // aperture through the depth of field rules and then disables the default camera group; clearing
  // it reverses this.
  UpdatePhysicalCameraControls();
  UpdateDefaultCameraControls();
}

void CameraWindow::OnPhysicalCameraType(wxCommandEvent& event) {
  m_options->physicalCamera.type = event.GetInt();
  // The type decides which shutter and latency controls are enabled, so the rules run again after
  // it is stored.
  UpdatePhysicalCameraControls();
}

void CameraWindow::OnOverrideFocalLength(wxCommandEvent& event) {
  m_options->overrideFocalLength = event.IsChecked() ? 1 : 0;
  UpdatePhysicalCameraControls();
}

void CameraWindow::OnSpecifyFilmWidth(wxCommandEvent& event) {
  m_options->specifyFilmWidth = event.IsChecked() ? 1 : 0;
  UpdatePhysicalCameraControls();
}

void CameraWindow::OnFocalLength(wxCommandEvent& event) {
  // The spin passes its new value as a pointer to a float in the client data; an event without one
  // changes nothing.
  const auto* value = static_cast<const float*>(event.GetClientData());
  // Replaces the key at 0.0, the position from which TransferDataToWindow fills the spin.
  if (value) m_options->physicalCamera.focal_length.setKey(*value, 0.0);
}

void CameraWindow::OnWhiteBalance(wxCommandEvent&) {
  LmUtils::Color& colour = m_options->physicalCamera.white_balance;
  // The stored colour is passed in both colour arguments, so the dialog works directly on the
  // option. The button is repainted only when a colour was picked.
  if (TavLumoCore::getColorDialog()->PickColor(this, colour, colour)) ShowWhiteBalance();
}

void CameraWindow::OnDepthOfField(wxCommandEvent& event) {
  wxScopedFreeze freeze(this);
  // Stored before the update, which reads the flag from the options and not from the event.
  m_options->params.dof.on = event.IsChecked() ? 1 : 0;
  UpdateDepthOfFieldControls();
}

void CameraWindow::OnSides(wxCommandEvent& event) {
  wxScopedFreeze freeze(this);
  m_options->params.dof.sides_on = event.IsChecked() ? 1 : 0;
  UpdateDepthOfFieldControls();
}

void CameraWindow::OnOverrideFocalDist(wxCommandEvent& event) {
  wxScopedFreeze freeze(this);
  // Stored inverted: ticking the override writes 0, and the update then enables the distance spin;
  // clearing it writes 1 and disables the spin.
  m_options->focalDistFromView = event.IsChecked() ? 0 : 1;
  UpdateDepthOfFieldControls();
}

void CameraWindow::OnMotionBlur(wxCommandEvent& event) {
  m_options->params.motionBlur.on = event.IsChecked() ? 1 : 0;
  // Besides the enabling, this puts the stored subdivision count back into its spin.
  UpdateMotionBlurControls();
}

void CameraWindow::OnMotionBlurSubdivs(wxCommandEvent& event) {
  // Both fields must get the same number. The fill reads subdivs2 alone, so a value written only
  // to subdivs would disappear from the spin at the next update.
  m_options->params.motionBlur.subdivs2 = event.GetInt();
  m_options->params.motionBlur.subdivs = event.GetInt();
}
