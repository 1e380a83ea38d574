// The "DMC Sampler" option window: the four settings of the deterministic
// Monte Carlo sampler. Writing it back also fixes the path sampler type.
#pragma once

#include "coregui/foldpanel.h"
#include "options/optionwindows.h"

class QMCSamplerWindow : public wxSizedFoldPanelWindow {
 public:
  enum { ID_ADAPTIVE_AMOUNT = 10001, ID_MIN_SAMPLES = 10002, ID_NOISE_THRESHOLD = 10003, ID_SUBDIV_MULT = 10004 };
  // The path sampler type that every write-back stores (the options'
  // default).
  static constexpr int kPathSamplerType = 2;

  QMCSamplerWindow() = default;
  QMCSamplerWindow(TavLumoCore::AllOptions *options, wxWindow *parent, wxWindowID id = wxID_ANY,
                   const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                   long style = kOptionWindowStyle, const wxString &name = "DMCSamplerWindow");
  virtual bool Create(TavLumoCore::AllOptions *options, wxWindow *parent, wxWindowID id = wxID_ANY,
                      const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                      long style = kOptionWindowStyle, const wxString &name = "DMCSamplerWindow");

  // The toolkit's transfer, then the path sampler type; frozen.
  bool TransferDataFromWindow() override;

 protected:
  void CreateControls();

 private:
  TavLumoCore::AllOptions *m_options = nullptr;

  wxDECLARE_DYNAMIC_CLASS(QMCSamplerWindow);
};
