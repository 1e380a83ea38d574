// The "Camera" panel of the options editor: the default camera (projection
// type, field-of-view override, the values of the cylindrical and fish-eye
// projections), the physical camera, depth of field and motion blur.
//
// Most controls are bound to their option fields by validators. Three are
// moved by the window itself: the focal length spin (the key at time 0 of an
// animated value), the motion blur "Subdivs" spin (it writes both subdivision
// fields) and "Override Focal Dist." (it shows the inverse of
// focalDistFromView). Enabling always follows the options: the update
// routines run at every fill and after every handler.
#pragma once

#include <wx/sizer.h>

#include <initializer_list>

#include "coregui/foldpanel.h"
#include "options/optionwindows.h"

class CameraWindow : public wxSizedFoldPanelWindow {
 public:
  enum {
    ID_CAMERA_TYPE = 10000,
    ID_OVERRIDE_FOV = 10001,
    ID_FOV = 10002,
    ID_HEIGHT = 10003,
    ID_HEIGHT_LABEL = 10004,
    ID_DELTA = 10005,
    ID_DELTA_LABEL = 10006,
    ID_AUTO_FIT = 10007,
    ID_CURVE = 10008,
    ID_CURVE_LABEL = 10009,
    ID_DOF_ON = 10010,
    ID_APERTURE = 10011,
    ID_APERTURE_LABEL = 10012,
    ID_SIDES_ON = 10013,
    ID_SIDES = 10014,
    ID_CENTER_BIAS = 10015,
    ID_CENTER_BIAS_LABEL = 10016,
    ID_ROTATION = 10017,
    ID_ROTATION_LABEL = 10018,
    ID_FOCAL_DIST = 10019,
    ID_ANISOTROPY = 10020,
    ID_ANISOTROPY_LABEL = 10021,
    ID_DOF_SUBDIVS = 10022,
    ID_DOF_SUBDIVS_LABEL = 10023,
    ID_OVERRIDE_FOCAL_DIST = 10024,
    ID_PHYS_ON = 10025,
    ID_FILM_WIDTH = 10026,
    ID_FOCAL_LENGTH = 10027,
    ID_ZOOM_LABEL = 10028,
    ID_ZOOM = 10029,
    ID_DISTORTION_LABEL = 10030,
    ID_DISTORTION = 10031,
    ID_FNUMBER_LABEL = 10032,
    ID_FNUMBER = 10033,
    ID_LENS_SHIFT_LABEL = 10034,
    ID_LENS_SHIFT = 10035,
    ID_SHUTTER_SPEED_LABEL = 10036,
    ID_SHUTTER_SPEED = 10037,
    ID_SHUTTER_ANGLE_LABEL = 10038,
    ID_SHUTTER_ANGLE = 10039,
    ID_SHUTTER_OFFSET_LABEL = 10040,
    ID_SHUTTER_OFFSET = 10041,
    ID_LATENCY_LABEL = 10042,
    ID_LATENCY = 10043,
    ID_ISO_LABEL = 10044,
    ID_ISO = 10045,
    ID_EXPOSURE = 10046,
    ID_VIGNETTING = 10047,
    ID_WHITE_BALANCE_LABEL = 10048,
    ID_WHITE_BALANCE = 10049,
    ID_PHYS_TYPE_LABEL = 10050,
    ID_PHYS_TYPE = 10051,
    ID_OVERRIDE_FOCAL_LENGTH = 10052,
    ID_SPECIFY_FILM_WIDTH = 10053,
    ID_MB_ON = 10054,
    ID_MB_DURATION = 10055,
    ID_MB_SUBDIVS = 10056,
    ID_MB_INTERVAL_CENTER = 10057,
    ID_MB_BIAS = 10058,
    ID_MB_GEOMETRY_SAMPLES = 10059,
  };

  CameraWindow() = default;
  CameraWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = kOptionWindowStyle, const wxString& name = "CameraWindow");

  // False when the options are null or the panel cannot be made.
  bool Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = kOptionWindowStyle, const wxString& name = "CameraWindow");

  // The focal length spin shows the key at time 0, the enabling rules run,
  // then the validators fill their controls.
  bool TransferDataToWindow() override;
  // The focal length spin sets the key at time 0, then the validators write.
  bool TransferDataFromWindow() override;

  TavLumoCore::AllOptions* GetOptions() const { return m_options; }

 protected:
  void CreateControls();

  void UpdateDefaultCameraControls();
  void UpdatePhysicalCameraControls();
  void UpdateDepthOfFieldControls();
  void UpdateMotionBlurControls();

 private:
  void CreateDefaultCameraGroup(wxSizer* top);
  void CreatePhysicalCameraGroup(wxSizer* top);
  void CreateDepthOfFieldGroup(wxSizer* top);
  void CreateMotionBlurGroup(wxSizer* top);
  // Enables the windows of these ids that exist.
  void EnableIds(std::initializer_list<int> ids, bool enable);
  // Every window of the ids exists.
  bool HasIds(std::initializer_list<int> ids) const;
  void EnableProjectionControls();
  void ShowWhiteBalance();

  void OnCameraType(wxCommandEvent& event);
  void OnOverrideFOV(wxCommandEvent& event);
  void OnPhysicalCamera(wxCommandEvent& event);
  void OnPhysicalCameraType(wxCommandEvent& event);
  void OnOverrideFocalLength(wxCommandEvent& event);
  void OnSpecifyFilmWidth(wxCommandEvent& event);
  void OnFocalLength(wxCommandEvent& event);
  void OnWhiteBalance(wxCommandEvent& event);
  void OnDepthOfField(wxCommandEvent& event);
  void OnSides(wxCommandEvent& event);
  void OnOverrideFocalDist(wxCommandEvent& event);
  void OnMotionBlur(wxCommandEvent& event);
  void OnMotionBlurSubdivs(wxCommandEvent& event);

  TavLumoCore::AllOptions* m_options = nullptr;
  wxStaticBoxSizer* m_defaultCameraSizer = nullptr;
  wxStaticBoxSizer* m_physicalCameraSizer = nullptr;
  wxStaticBoxSizer* m_depthOfFieldSizer = nullptr;
  wxStaticBoxSizer* m_motionBlurSizer = nullptr;

  wxDECLARE_DYNAMIC_CLASS(CameraWindow);
  wxDECLARE_EVENT_TABLE();
};
