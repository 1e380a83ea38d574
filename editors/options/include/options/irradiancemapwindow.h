// The "Irradiance Map" option window: rates, hemispheric subdivisions and
// thresholds, what the calculation phase shows, detail enhancement,
// interpolation, how the map is obtained ("Mode"), saving and resetting the
// map that the renderer core holds ("Current Map") and what becomes of it
// after a render ("Post Render"). The whole window follows giOn.
#pragma once

#include "coregui/foldpanel.h"
#include "options/optionwindows.h"

class wxStaticBoxSizer;

class IrradianceMapWindow : public wxSizedFoldPanelWindow {
 public:
  enum {
    ID_MIN_RATE = 10001,
    ID_COLOR_THRESHOLD = 10002,
    ID_MAX_RATE = 10003,
    ID_NORMAL_THRESHOLD = 10004,
    ID_HSUBDIVS = 10005,
    ID_DISTANCE_THRESHOLD = 10006,
    ID_SAMPLES = 10007,
    ID_SHOW_CALC = 10008,
    ID_SHOW_SAMPLES = 10009,
    ID_SHOW_DIRECT_LIGHT = 10010,
    ID_INTERPOLATION = 10011,
    ID_LOOKUP = 10012,
    ID_CALC_SAMPLES = 10013,
    ID_MULTIPASS = 10014,
    ID_RANDOMIZE = 10015,
    ID_CHECK_VISIBILITY = 10016,
    ID_MODE_SINGLE_FRAME = 10017,
    ID_MODE_INCREMENTAL = 10020,
    ID_MODE_BUCKET = 10021,
    ID_MODE_FROM_FILE = 10022,
    ID_FROM_FILE = 10023,
    ID_BROWSE_FROM_FILE = 10024,
    ID_DONT_DELETE = 10025,
    ID_AUTO_SAVE = 10026,
    ID_SAVE_FILE = 10027,
    ID_BROWSE_SAVE_FILE = 10028,
    ID_SAVE_MAP = 10029,
    ID_RESET_MAP = 10030,
    ID_MAP_SAMPLES = 10031,
    ID_MAP_BYTES = 10032,
    ID_DETAIL_ON = 10033,
    ID_DETAIL_SCALE = 10034,
    ID_DETAIL_RADIUS = 10035,
    ID_DETAIL_SUBDIVS = 10036,
  };

  IrradianceMapWindow() = default;
  IrradianceMapWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
                      const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                      long style = kOptionWindowStyle, const wxString& name = "IrradianceMapWindow");
  bool Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = kOptionWindowStyle, const wxString& name = "IrradianceMapWindow");

  // Frozen: the mode, the map's size and the paths, the validators, the
  // whole window by giOn, then the update rules. False (nothing changed)
  // when a mode button or a path field is missing.
  bool TransferDataToWindow() override;
  // Frozen: the mode (2 when no button is on) and the paths, then the
  // validators. False when a control is missing or a path is refused as too
  // long (the path option then keeps its value).
  bool TransferDataFromWindow() override;

  // The folder where the window's file dialogs open next (empty at first).
  const wxString& GetRememberedFolder() const { return m_folder; }

  void UpdateAutoSaveControls();
  void UpdateFromFileControls();
  void UpdateDetailEnhancementControls();

 protected:
  void CreateControls();

  void OnModeSelected(wxCommandEvent& event);
  void OnAutoSaveClicked(wxCommandEvent& event);
  void OnDetailEnhancementClicked(wxCommandEvent& event);
  void OnBrowseFromFile(wxCommandEvent& event);
  void OnBrowseAutoSaveFile(wxCommandEvent& event);
  void OnSaveCurrentMap(wxCommandEvent& event);
  void OnResetCurrentMap(wxCommandEvent& event);

 private:
  bool HasTransferControls();

  TavLumoCore::AllOptions* m_options = nullptr;
  wxString m_folder;
  wxStaticBoxSizer* m_detailSizer = nullptr;

  wxDECLARE_DYNAMIC_CLASS(IrradianceMapWindow);
  wxDECLARE_EVENT_TABLE();
};
