// The "Deterministic Monte Carlo GI" option window: the engine's
// subdivisions and its secondary bounces. The whole window follows giOn;
// the bounces are editable only while the engine is the secondary one,
// which the Indirect Illumination window tells it (SetSecondaryEngine).
#pragma once

#include "coregui/foldpanel.h"
#include "options/optionwindows.h"

class QMCGIWindow : public wxSizedFoldPanelWindow {
 public:
  enum { ID_SUBDIVS = 12000, ID_BOUNCES = 12001, ID_BOUNCES_LABEL = 12002 };

  QMCGIWindow() = default;
  QMCGIWindow(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = kOptionWindowStyle, const wxString& name = "QMCGIWindow");

  // False (nothing made) when `options` is null.
  virtual bool Create(TavLumoCore::AllOptions* options, wxWindow* parent, wxWindowID id = wxID_ANY,
                      const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                      long style = kOptionWindowStyle, const wxString& name = "QMCGIWindow");

  // Whether the engine is the secondary one; enables the bounces while GI
  // is on. Nothing (the flag not kept either) unless the controls exist.
  void SetSecondaryEngine(bool secondary);
  bool IsSecondaryEngine() const { return m_secondary; }

  // The window follows giOn and the flag, then the validators fill the
  // spins; false (nothing changed) when the bounce controls are missing.
  bool TransferDataToWindow() override;

 protected:
  void CreateControls();

 private:
  TavLumoCore::AllOptions* m_options = nullptr;
  bool m_secondary = false;

  wxDECLARE_DYNAMIC_CLASS(QMCGIWindow);
};
