// The "Displacement" option window: edge length, maximum subdivisions,
// amount and three switches of the default displacement. Validators only.
#pragma once

#include "coregui/foldpanel.h"
#include "options/optionwindows.h"

// Edits the default displacement options in place: validators tie each control to a field of the
// AllOptions handed to Create, so the class declares no transfer overrides or event handlers.
class DisplacementWindow : public wxSizedFoldPanelWindow {
 public:
  // The dynamic class declaration below needs this constructor; m_options stays null until Create
  // is called.
  DisplacementWindow() = default;
  DisplacementWindow(TavLumoCore::AllOptions *options, wxWindow *parent, wxWindowID id = wxID_ANY,
                     const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                     long style = kOptionWindowStyle, const wxString &name = "DisplacementWindow");
  virtual bool Create(TavLumoCore::AllOptions *options, wxWindow *parent, wxWindowID id = wxID_ANY,
                      const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                      long style = kOptionWindowStyle, const wxString &name = "DisplacementWindow");

 protected:
  void CreateControls();

 private:
  // Not owned; must outlive the window, because the validators write into its fields.
  TavLumoCore::AllOptions *m_options = nullptr;

  wxDECLARE_DYNAMIC_CLASS(DisplacementWindow);
};
