// The "Indirect Illumination" option window: GI on or off, caustics from
// GI, post-processing and the primary and secondary engines. It also shows
// the fold panels of the engines in use (DMC GI, irradiance map, light
// cache, photon map) and hides the others; with GI off none is shown.
#pragma once

#include "coregui/foldpanel.h"
#include "options/optionwindows.h"

class GISettingsWindow : public wxSizedFoldPanelWindow {
 public:
  enum {
    ID_ON = 10001,
    ID_PRIMARY_MULTIPLIER = 10002,
    ID_PRIMARY_ENGINE = 10004,
    ID_SECONDARY_MULTIPLIER = 10005,
    ID_SECONDARY_ENGINE = 10007,
    ID_REFLECT_CAUSTICS = 10008,
    ID_REFRACT_CAUSTICS = 10009,
    ID_SATURATION = 10010,
    ID_CONTRAST = 10012,
    ID_CONTRAST_BASE = 10014,
    ID_SAVE_MAPS_PER_FRAME = 10016,
    ID_POST_PROCESSING_BOX = 10017,
    ID_PRIMARY_BOX = 10018,
    ID_SECONDARY_BOX = 10019,
  };
  // Engine numbers of primaryEngine and secondaryEngine (secondary 0: none).
  enum { ENGINE_IRRADIANCE_MAP = 0, ENGINE_PHOTON_MAP = 1, ENGINE_DMC = 2, ENGINE_LIGHT_CACHE = 3 };
  // The fold panels of the engines.
  enum { PANEL_DMC_GI = 11, PANEL_IRRADIANCE_MAP = 12, PANEL_LIGHT_CACHE = 13, PANEL_PHOTON_MAP = 14 };

  GISettingsWindow() = default;
  GISettingsWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                   long style = kOptionWindowStyle, const wxString& name = "GISettingsWindow");
  bool Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = kOptionWindowStyle, const wxString& name = "GISettingsWindow");

  // The frame whose engine panels the window shows and hides (not owned).
  void SetFrame(OptionsEditor* frame) { m_frame = frame; }
  OptionsEditor* GetFrame() const { return m_frame; }

  // Frozen: the validators, then the engine panels and the enabling rule.
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  // Shows the panels of the engines in use and hides the others (all while
  // GI is off). A panel that stays in use keeps its content open or closed;
  // one that comes back shows its caption only. Nothing without a frame.
  void UpdateEnginePanels();
  // Every control but "On" follows giOn.
  void EnableControls();

  // The factory of the frame's panel table: makes the window, gives it the
  // frame and lets it show the engine panels at once.
  static wxWindow* Make(OptionsEditor* frame, TavLumoCore::AllOptions* options, wxWindow* panel, wxWindowID id,
                        const wxString& name);

 protected:
  void CreateControls();
  void OnGIOn(wxCommandEvent& event);
  void OnPrimaryEngine(wxCommandEvent& event);
  void OnSecondaryEngine(wxCommandEvent& event);

 private:
  TavLumoCore::AllOptions* m_options = nullptr;
  OptionsEditor* m_frame = nullptr;

  wxDECLARE_DYNAMIC_CLASS(GISettingsWindow);
  wxDECLARE_EVENT_TABLE();
};
