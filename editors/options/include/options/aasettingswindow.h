// The "Image Sampler" option window: the image sampler type with the
// settings of the chosen sampler only, and the antialiasing filter.
#pragma once

#include <wx/sizer.h>

#include "coregui/foldpanel.h"
#include "options/optionwindows.h"

class AASettingsWindow : public wxSizedFoldPanelWindow {
 public:
  enum {
    ID_FIXED_RATE = 10001,
    ID_FIXED_SUBDIVS = 10002,
    ID_ADAPTIVE_DMC = 10003,
    ID_DMC_MIN_SUBDIVS = 10004,
    ID_DMC_MAX_SUBDIVS = 10005,
    ID_DMC_THRESHOLD = 10006,
    ID_ADAPTIVE_SUBDIVISION = 10007,
    ID_MIN_RATE = 10008,
    ID_MAX_RATE = 10009,
    ID_THRESHOLD = 10010,
    ID_NORMALS = 10011,
    ID_SHOW_SAMPLES = 10012,
    ID_NORMALS_THRESHOLD = 10013,
    ID_FILTER_ON = 10014,
    ID_FILTER_TYPE = 10015,
    ID_FILTER_SIZE = 10016,
  };
  // The filter index whose size is fixed.
  static constexpr int kCatmullRom = 1;

  AASettingsWindow() = default;
  AASettingsWindow(TavLumoCore::AllOptions *options, wxWindow *parent, wxWindowID id = wxID_ANY,
                   const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                   long style = kOptionWindowStyle, const wxString &name = "AASettingsWindow");
  virtual bool Create(TavLumoCore::AllOptions *options, wxWindow *parent, wxWindowID id = wxID_ANY,
                      const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                      long style = kOptionWindowStyle, const wxString &name = "AASettingsWindow");

  // The enabling rules and the settings set of the sampler type, then the
  // toolkit's transfer; false (nothing moved) without options or controls.
  bool TransferDataToWindow() override;
  // The sampler type from the radio buttons, then the toolkit's transfer.
  bool TransferDataFromWindow() override;

  // The filter names in index order (the last three translated).
  static const wxArrayString &FilterNames();

 protected:
  void CreateControls();

  void OnFixedRate(wxCommandEvent &event);
  void OnAdaptiveDMC(wxCommandEvent &event);
  void OnAdaptiveSubdivision(wxCommandEvent &event);
  void OnNormals(wxCommandEvent &event);
  void OnFilterOn(wxCommandEvent &event);
  void OnFilterType(wxCommandEvent &event);

 private:
  void SelectSampler(int type);

  TavLumoCore::AllOptions *m_options = nullptr;
  wxSizer *m_fixedSizer = nullptr;
  wxSizer *m_dmcSizer = nullptr;
  wxSizer *m_subdivisionSizer = nullptr;

  wxDECLARE_DYNAMIC_CLASS(AASettingsWindow);
  wxDECLARE_EVENT_TABLE();
};
