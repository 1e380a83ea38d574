// The render progress window: the modeless dialog in which the render
// progress callback (ProgressCB) shows the core's messages, a status line and
// a progress bar, and through which the user cancels a render. It is the
// toolkit's ProgressView.
//
// The updates come from the core's render threads as well as from the UI
// thread. Only the UI thread touches the controls: an update made on another
// thread is queued to it (CallAfter) and the calling thread goes on at once,
// so a render thread never waits for the UI thread. The updates of one
// thread reach the controls in the order they were made.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/icon.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <atomic>
#include <mutex>
#include <string>

#include "core/render/progresscb.h"

// Control identifiers of the window.
enum {
  ID_PROGRESS_MESSAGES = 30500,
  ID_PROGRESS_STATUS = 30501,
  ID_PROGRESS_GAUGE = 30502,
  ID_PROGRESS_CANCEL = 30503,
};

class ProgressWindow : public wxDialog, public TavLumoCore::ProgressView {
 public:
  // No native window and no controls yet.
  ProgressWindow() = default;
  ~ProgressWindow() override = default;

  // Makes the dialog and its controls for the callback (not owned); false,
  // with nothing else done, when the dialog cannot be made. The dialog is
  // then fitted to its controls (the requested size is a starting point).
  bool Create(wxWindow* parent, TavLumoCore::ProgressCB* progress, const wxIcon& icon = wxNullIcon,
              wxWindowID id = wxID_ANY, const wxString& title = "Lumo -- Render Progress",
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(512, 512),
              long style = wxDEFAULT_DIALOG_STYLE, const wxString& name = "ProgressWindow");

  // ---- The progress view. Each takes the window's lock around the request
  // and does nothing (the range answers -1) before the controls exist.

  // `parent` is a host window handle (the native widget of a top-level
  // toolkit window; null or unknown: no parent); `icon` a wxIcon or null.
  bool create(void* parent, TavLumoCore::ProgressCB* progress, const void* icon, const std::wstring& title, int width,
              int height, const std::wstring& name) override;
  // Appends the text at the end of the message box and scrolls to it.
  void appendMessage(const std::wstring& text) override;
  // Replaces the status line; the dialog is laid out again (frozen meanwhile).
  void setStatusText(const std::wstring& text) override;
  void setGaugeValue(int value) override;
  void setGaugeRange(int range) override;
  // The range last set (100 once made), or -1 without a progress bar.
  int getGaugeRange() override;
  // Shows the dialog and gives it the focus, or hides it.
  void show(bool visible) override;
  // While a render runs the button reads "Cancel" and stops the render;
  // after it "Close" and hides the dialog.
  void setRendering(bool rendering) override;
  std::wstring translate(const wchar_t* english) override;
  // The toolkit's deferred destroy.
  void destroy() override;

  wxTextCtrl* GetMessageBox() const { return messageBox; }
  wxGauge* GetGauge() const { return gauge; }
  wxStaticText* GetStatusLine() const { return statusLine; }

 private:
  void CreateControls();
  void OnCancel(wxCommandEvent& event);

  wxTextCtrl* messageBox = nullptr;
  wxGauge* gauge = nullptr;
  wxStaticText* statusLine = nullptr;
  wxButton* cancelButton = nullptr;
  std::atomic<bool> rendering{false};  // set at once; the label follows on the UI thread
  TavLumoCore::ProgressCB* progress = nullptr;
  std::mutex lock;
  // The range as last requested: answered without asking the bar, which
  // only the UI thread may read.
  int gaugeRange = -1;

  wxDECLARE_DYNAMIC_CLASS_NO_COPY(ProgressWindow);
  wxDECLARE_EVENT_TABLE();
};
