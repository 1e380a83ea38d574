// The "Light Cache" option window: the light cache's calculation and
// reconstruction parameters, how the cache is obtained ("Mode"), saving and
// resetting the cache that the renderer core holds ("Current Map") and what
// becomes of it after a render ("Post Render"). The whole window follows
// giOn.
#pragma once

#include <wx/sizer.h>

#include <string>

#include "coregui/foldpanel.h"
#include "options/optionwindows.h"

class wxRadioButton;
class wxTextCtrl;

class LightCacheWindow : public wxSizedFoldPanelWindow {
 public:
  enum {
    ID_SUBDIVS = 10001,
    ID_SCALE = 10002,
    ID_SAMPLE_SIZE = 10003,
    ID_STORE_DIRECT_LIGHT = 10004,
    ID_PHASES = 10005,
    ID_SHOW_CALC = 10006,
    ID_PREFILTER = 10007,
    ID_ADAPTIVE = 10008,
    ID_PREFILTER_SAMPLES = 10009,
    ID_INTERP_SAMPLES = 10010,
    ID_USE_FOR_GLOSSY = 10011,
    ID_FILTER = 10012,
    ID_MODE_SINGLE_FRAME = 10013,
    ID_MODE_FLY_THROUGH = 10014,
    ID_MODE_PATH_TRACING = 10015,
    ID_MODE_FROM_FILE = 10016,
    ID_FROM_FILE = 10017,
    ID_BROWSE_FROM_FILE = 10018,
    ID_DONT_DELETE = 10019,
    ID_AUTO_SAVE = 10020,
    ID_SAVE_FILE = 10021,
    ID_BROWSE_SAVE_FILE = 10022,
    ID_FILTER_SIZE = 10023,
    ID_INTERP_SAMPLES_LABEL = 10024,
    ID_FILTER_SIZE_LABEL = 10025,
    ID_SAVE_MAP = 10026,
    ID_RESET_MAP = 10027,
  };

  LightCacheWindow() = default;
  LightCacheWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                   long style = kOptionWindowStyle, const wxString& name = "LightCacheWindow");
  bool Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = kOptionWindowStyle, const wxString& name = "LightCacheWindow");

  // Frozen: the mode and the paths, the update rules, the whole window by
  // giOn, then the validators. False (nothing changed) when a mode button
  // or a path field is missing.
  bool TransferDataToWindow() override;
  // Frozen: the mode and the paths, then the validators. False when a
  // control is missing or a path is refused as too long (the path option
  // then keeps its value).
  bool TransferDataFromWindow() override;

  // The folder where the window's file dialogs open next (empty at first).
  const wxString& GetRememberedFolder() const { return m_folder; }

  void UpdateFilterRows();
  void UpdatePrefilter();
  void UpdateAutoSaveControls();
  void UpdateFromFileControls();

 protected:
  void CreateControls();

  void OnFilterType(wxCommandEvent& event);
  void OnPrefilter(wxCommandEvent& event);
  void OnAutoSave(wxCommandEvent& event);
  void OnModeSingleFrame(wxCommandEvent& event);
  void OnModeFlyThrough(wxCommandEvent& event);
  void OnModePathTracing(wxCommandEvent& event);
  void OnModeFromFile(wxCommandEvent& event);
  void OnBrowseFromFile(wxCommandEvent& event);
  void OnBrowseSaveFile(wxCommandEvent& event);
  void OnSaveMap(wxCommandEvent& event);
  void OnResetMap(wxCommandEvent& event);

 private:
  // The mode buttons and the two path fields, which the transfers need.
  struct ModeControls {
    wxRadioButton *single, *fly, *path, *file;
    wxTextCtrl *fromFile, *saveFile;
  };
  bool FindModeControls(ModeControls& controls);
  void SetMode(int mode);
  // Shows the dialog of a "Browse" button and stores the path chosen into
  // `field`, keeping the window's other edits.
  void BrowseInto(std::wstring& field, const wchar_t* title, bool save, const wchar_t* what);

  TavLumoCore::AllOptions* m_options = nullptr;
  wxString m_folder;
  wxSizer* m_interpRow = nullptr;
  wxSizer* m_filterSizeRow = nullptr;

  wxDECLARE_DYNAMIC_CLASS(LightCacheWindow);
  wxDECLARE_EVENT_TABLE();
};
