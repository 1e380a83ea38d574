// The "Photon Map" option window: the parameters of the global photon map,
// how the map is obtained ("Mode"), saving and resetting the map that the
// renderer core holds ("Current Map") and what becomes of it after a render
// ("Post Render"). The whole window follows giOn.
#pragma once

#include "coregui/foldpanel.h"
#include "options/optionwindows.h"

class PhotonMapWindow : public wxSizedFoldPanelWindow {
 public:
  enum {
    ID_BOUNCES = 10001,
    ID_MAX_PHOTONS = 10002,
    ID_SEARCH_DISTANCE = 10003,
    ID_MULTIPLIER = 10004,
    ID_RETRACE_THRESHOLD = 10005,
    ID_MAX_DENSITY = 10006,
    ID_RETRACE_BOUNCES = 10007,
    ID_SEARCH_DISTANCE_ON = 10008,
    ID_STORE_DIRECT_LIGHT = 10009,
    ID_INTERP_SAMPLES = 10010,
    ID_CONVEX_HULL = 10011,
    ID_DONT_DELETE = 10012,
    ID_AUTO_SAVE = 10013,
    ID_SAVE_FILE = 10014,
    ID_BROWSE_SAVE_FILE = 10015,
    ID_MODE_NEW_MAP = 10016,
    ID_MODE_FROM_FILE = 10017,
    ID_FROM_FILE = 10018,
    ID_BROWSE_FROM_FILE = 10019,
    ID_SAVE_MAP = 10020,
    ID_RESET_MAP = 10021,
    ID_SAMPLES = 10022,
    ID_BYTES = 10023,
  };

  PhotonMapWindow() = default;
  PhotonMapWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                  long style = kOptionWindowStyle, const wxString& name = "PhotonMapWindow");
  bool Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = kOptionWindowStyle, const wxString& name = "PhotonMapWindow");

  // Frozen: the mode, the paths and the map's size, the search-distance
  // box, the update rules, the whole window by giOn, then the validators.
  // False (nothing changed) when a mode button or a path field is missing.
  bool TransferDataToWindow() override;
  // Frozen: the mode and the paths, then the validators. False when a
  // control is missing or a path is refused as too long (the path option
  // then keeps its value).
  bool TransferDataFromWindow() override;

  // The folder where the window's file dialogs open next (empty at first).
  const wxString& GetRememberedFolder() const { return m_folder; }

  void UpdateSearchDistance();
  void UpdateAutoSaveControls();
  void UpdateFromFileControls();

 protected:
  void CreateControls();

  void OnSearchDistance(wxCommandEvent& event);
  void OnDoNotDelete(wxCommandEvent& event);
  void OnAutoSave(wxCommandEvent& event);
  void OnBrowseSaveFile(wxCommandEvent& event);
  void OnBrowseFromFile(wxCommandEvent& event);
  void OnModeNewMap(wxCommandEvent& event);
  void OnModeFromFile(wxCommandEvent& event);
  void OnSaveMap(wxCommandEvent& event);
  void OnResetMap(wxCommandEvent& event);

 private:
  bool HasTransferControls();
  void SetMode(int mode);

  TavLumoCore::AllOptions* m_options = nullptr;
  wxString m_folder;

  wxDECLARE_DYNAMIC_CLASS(PhotonMapWindow);
  wxDECLARE_EVENT_TABLE();
};
