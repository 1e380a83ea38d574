// The "Color Mapping" option window: the colour mapping type, its two values
// (labelled after the type) and three switches.
#pragma once

#include "coregui/foldpanel.h"
#include "options/optionwindows.h"

class ColorMappingWindow : public wxSizedFoldPanelWindow {
 public:
  enum {
    ID_TYPE = 10000,
    ID_FIRST_LABEL = 10001,
    ID_FIRST_VALUE = 10002,
    ID_SECOND_LABEL = 10003,
    ID_SECOND_VALUE = 10004,
    ID_AFFECT_BACKGROUND = 10005,
    ID_CLAMP_OUTPUT = 10006,
    ID_SUBPIXEL = 10007,
  };

  ColorMappingWindow() = default;
  ColorMappingWindow(TavLumoCore::AllOptions *options, wxWindow *parent, wxWindowID id = wxID_ANY,
                     const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                     long style = kOptionWindowStyle, const wxString &name = "ColorMappingWindow");
  virtual bool Create(TavLumoCore::AllOptions *options, wxWindow *parent, wxWindowID id = wxID_ANY,
                      const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                      long style = kOptionWindowStyle, const wxString &name = "ColorMappingWindow");

  // The toolkit's transfer, then the value labels; frozen.
  bool TransferDataToWindow() override;
  // Names the two values after the type chosen in the list.
  void UpdateLabels();

  // The type names in index order, translated.
  static const wxArrayString &TypeNames();

 protected:
  void CreateControls();
  void OnType(wxCommandEvent &event);

 private:
  TavLumoCore::AllOptions *m_options = nullptr;

  wxDECLARE_DYNAMIC_CLASS(ColorMappingWindow);
  wxDECLARE_EVENT_TABLE();
};
