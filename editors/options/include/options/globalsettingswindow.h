// The "Global Switches" option window: which parts of shading the renderer
// evaluates, the material override, the render mode, the secondary ray bias
// and the gamma correction with its lock.
#pragma once

#include "coregui/foldpanel.h"
#include "options/optionwindows.h"

class GlobalSettingsWindow : public wxSizedFoldPanelWindow {
 public:
  enum {
    ID_LIGHTS = 10001,
    ID_DEFAULT_LIGHTS = 10002,
    ID_HIDDEN_LIGHTS = 10003,
    ID_SHADOWS = 10004,
    ID_ONLY_GI = 10005,
    ID_REFLECTION = 10006,
    ID_MAX_DEPTH_ON = 10007,
    ID_DONT_RENDER_IMAGE = 10008,
    ID_GLOSSY = 10009,
    ID_PROGRESS_WINDOW = 10010,
    ID_MAX_DEPTH = 10011,
    ID_TRANSP_LEVELS = 10012,
    ID_TRANSP_LEVELS_LABEL = 10013,
    ID_TRANSP_CUTOFF = 10014,
    ID_TRANSP_CUTOFF_LABEL = 10015,
    ID_MAPS = 10016,
    ID_FILTER_MAPS = 10017,
    ID_RAY_BIAS = 10018,
    ID_BATCH_RENDER = 10019,
    ID_LOW_PRIORITY = 10020,
    ID_OVERRIDE_ON = 10021,
    ID_OVERRIDE_COLOR = 10022,
    ID_CORRECT_RGB = 10024,
    ID_CORRECT_LDR = 10025,
    ID_GAMMA_INPUT_LABEL = 10026,
    ID_GAMMA_INPUT = 10027,
    ID_GAMMA_OUTPUT_LABEL = 10028,
    ID_GAMMA_OUTPUT = 10029,
    ID_GAMMA_LOCK = 10030,
  };

  GlobalSettingsWindow() = default;
  GlobalSettingsWindow(TavLumoCore::AllOptions *options, wxWindow *parent, wxWindowID id = wxID_ANY,
                       const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                       long style = kOptionWindowStyle, const wxString &name = "GlobalSettingsWindow");
  virtual bool Create(TavLumoCore::AllOptions *options, wxWindow *parent, wxWindowID id = wxID_ANY,
                      const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                      long style = kOptionWindowStyle, const wxString &name = "GlobalSettingsWindow");

  // The toolkit's transfer, then the three enabling rules, frozen.
  bool TransferDataToWindow() override;

  // "Max Depth" follows "Reflection/Refraction", the depth spin both boxes.
  void UpdateReflectionControls();
  // The override box and its colour button follow the override option.
  void UpdateOverrideMaterial();
  // "Input" and its spin are enabled while the gamma lock is off.
  void UpdateGammaLock();

 protected:
  void CreateControls();

  void OnDefaultLights(wxCommandEvent &event);
  void OnHiddenLights(wxCommandEvent &event);
  void OnShadows(wxCommandEvent &event);
  void OnReflection(wxCommandEvent &event);
  void OnMaxDepthOn(wxCommandEvent &event);
  void OnOverrideOn(wxCommandEvent &event);
  void OnOverrideColor(wxCommandEvent &event);
  void OnGammaOutputChanged(wxCommandEvent &event);
  void OnGammaLock(wxCommandEvent &event);

 private:
  TavLumoCore::AllOptions *m_options = nullptr;

  wxDECLARE_DYNAMIC_CLASS(GlobalSettingsWindow);
  wxDECLARE_EVENT_TABLE();
};
