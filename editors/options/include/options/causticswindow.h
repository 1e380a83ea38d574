// The "Caustics" option window: caustics on or off, the parameters of the
// caustics photon map, how the map is obtained ("Mode"), saving and
// resetting the map that the renderer core holds ("Current Map") and what
// becomes of it after a render ("Post Render"). The window does not follow
// giOn: its own "On" box enables its controls.
#pragma once

#include "coregui/foldpanel.h"
#include "options/optionwindows.h"

class CausticsWindow : public wxSizedFoldPanelWindow {
 public:
  enum {
    ID_ON = 10001,
    ID_MAX_PHOTONS = 10002,
    ID_MAX_PHOTONS_LABEL = 10003,
    ID_MULTIPLIER = 10004,
    ID_MULTIPLIER_LABEL = 10005,
    ID_MAX_DENSITY = 10006,
    ID_MAX_DENSITY_LABEL = 10007,
    ID_SEARCH_DISTANCE = 10008,
    ID_SEARCH_DISTANCE_LABEL = 10009,
    ID_MODE_NEW_MAP = 10010,
    ID_MODE_FROM_FILE = 10011,
    ID_FROM_FILE = 10012,
    ID_BROWSE_FROM_FILE = 10013,
    ID_DONT_DELETE = 10014,
    ID_AUTO_SAVE = 10015,
    ID_SAVE_FILE = 10016,
    ID_BROWSE_SAVE_FILE = 10017,
    ID_MODE_BOX = 10018,
    ID_POST_RENDER_BOX = 10019,
    ID_SAVE_MAP = 10020,
    ID_RESET_MAP = 10021,
    ID_SAMPLES = 10022,
    ID_BYTES = 10023,
  };

  CausticsWindow() = default;
  CausticsWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                 long style = kOptionWindowStyle, const wxString& name = "CausticsWindow");
  bool Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = kOptionWindowStyle, const wxString& name = "CausticsWindow");

  // Frozen: the mode, the paths and the map's size, the enabling by "On",
  // then the validators. False (nothing changed) when a mode button or a
  // path field is missing.
  bool TransferDataToWindow() override;
  // Frozen: the mode and the paths, then the validators. False when a
  // control is missing or a path is refused as too long (the path option
  // then keeps its value).
  bool TransferDataFromWindow() override;

  // The folder where the "Save" dialog opens next (empty at first); the
  // "Browse" dialogs always open in the dialog's default folder.
  const wxString& GetRememberedFolder() const { return m_folder; }

  void UpdateCausticsControls();
  void UpdateAutoSaveControls();
  void UpdateFromFileControls();

 protected:
  void CreateControls();

  void OnCausticsOn(wxCommandEvent& event);
  void OnAutoSave(wxCommandEvent& event);
  void OnModeNewMap(wxCommandEvent& event);
  void OnModeFromFile(wxCommandEvent& event);
  void OnBrowseFromFile(wxCommandEvent& event);
  void OnBrowseSaveFile(wxCommandEvent& event);
  void OnSaveMap(wxCommandEvent& event);
  void OnResetMap(wxCommandEvent& event);

 private:
  bool HasTransferControls();
  void SetMode(int mode);

  TavLumoCore::AllOptions* m_options = nullptr;
  wxString m_folder;

  wxDECLARE_DYNAMIC_CLASS(CausticsWindow);
  wxDECLARE_EVENT_TABLE();
};
