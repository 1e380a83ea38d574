// The "System" panel of the options editor: the parameters of the
// ray-casting tree, how the image is divided into render regions and in
// which order they are rendered, and distributed rendering with the
// collection of image assets for the render nodes. "Settings" edits the
// process-wide render-node list in the distributed rendering settings
// dialog.
//
// The two "Mode" radio buttons have no validator: the transfers move the
// asset mode (a stored mode other than 0 or 1 selects neither and is kept).
#pragma once

#include <wx/sizer.h>
#include <wx/string.h>

#include "coregui/foldpanel.h"
#include "options/optionwindows.h"

class wxRadioButton;

class SystemWindow : public wxSizedFoldPanelWindow {
 public:
  enum {
    ID_MAX_DEPTH = 10000,
    ID_MIN_LEAF = 10001,
    ID_FACE_LEVEL = 10002,
    ID_REGION_WIDTH = 10003,
    ID_REGION_HEIGHT = 10004,
    ID_REGION_ORDER = 10005,
    ID_REGION_MEANS = 10006,
    ID_REVERSE_ORDER = 10007,
    ID_DR_ON = 10008,
    ID_DR_SETTINGS = 10009,
    ID_MEM_LIMIT = 10010,
    ID_ASSET_COLLECTION = 10011,
    ID_CHOOSE_FOLDER = 10012,
    ID_SEND_TO_EACH_NODE = 10013,
    ID_SEND_TO_SHARED_FOLDER = 10014,
    ID_SHARED_FOLDER = 10015,
  };

  SystemWindow() = default;
  SystemWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = kOptionWindowStyle, const wxString& name = "SystemWindow");

  // False when the options are null or the panel cannot be made.
  bool Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = kOptionWindowStyle, const wxString& name = "SystemWindow");

  // The enabling rules, the radio button of the asset mode, then the
  // validators. False, without the validators, when a radio button is missing.
  bool TransferDataToWindow() override;
  // The asset mode from the selected radio button (none selected: kept),
  // then the validators. False when a radio button is missing.
  bool TransferDataFromWindow() override;

  TavLumoCore::AllOptions* GetOptions() const { return m_options; }

 protected:
  void CreateControls();
  void UpdateDistributedRenderingControls();

  void OnDistributedRenderingCheck(wxCommandEvent& event);
  void OnDistributedRenderingSettings(wxCommandEvent& event);
  // Starts in the stored folder, else in the folder chosen last in the
  // process by any System window; a confirmed folder goes into the options
  // at once.
  void OnChooseSharedFolder(wxCommandEvent& event);

 private:
  void CreateRaycasterGroup(wxSizer* column);
  void CreateRegionGroup(wxSizer* column);
  void CreateDistributedRenderingGroup(wxSizer* column);

  TavLumoCore::AllOptions* m_options = nullptr;
  wxStaticBoxSizer* m_drSizer = nullptr;
  wxStaticBoxSizer* m_modeSizer = nullptr;
  // Hidden member of the mode group, on while the stored mode is neither.
  wxRadioButton* m_noModeButton = nullptr;

  wxDECLARE_DYNAMIC_CLASS(SystemWindow);
  wxDECLARE_EVENT_TABLE();
};
