/*
 * A progress dialog with a message log, a status line, a gauge and a button that cancels or
 * closes. Its setters may be called from worker threads: each takes the lock, returns if the
 * controls are not there yet, and passes the widget work to wxRunOnUiThread. CreateControls
 * publishes the control pointers under the same lock. The rendering flag decides whether the
 * button asks the callback to abort or just hides the dialog.
 */
#include "coregui/progresswindow.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/thread.h>

#include "coregui/uithread.h"
#include "coregui/windowutils.h"

wxIMPLEMENT_DYNAMIC_CLASS(ProgressWindow, wxDialog);

wxBEGIN_EVENT_TABLE(ProgressWindow, wxDialog)
  EVT_BUTTON(ID_PROGRESS_CANCEL, ProgressWindow::OnCancel)
wxEND_EVENT_TABLE()

namespace {

// The top-level toolkit window over a host window handle, or null.
wxWindow* TopLevelOfHandle(void* handle) {
  // Without this test a null handle would match a top-level window that has no native handle yet.
  if (!handle) return nullptr;
  for (wxWindow* window : wxTopLevelWindows)
    if (window->GetHandle() == handle) return window;
  return nullptr;
}

}  // namespace

bool ProgressWindow::Create(wxWindow* parent, TavLumoCore::ProgressCB* callback, const wxIcon& icon, wxWindowID id,
                            const wxString& title, const wxPoint& pos, const wxSize& size, long style,
                            const wxString& name) {
  if (!wxDialog::Create(parent, id, title, pos, size, style, name)) return false;
  // Only the pointer is kept, and OnCancel uses it later, so the callback must outlive its use by
  // the dialog.
  progress = callback;
  CreateControls();
  if (icon.IsOk()) SetIcon(icon);
  // The sizer's minimum becomes the dialog's minimum and Fit then sizes it to its contents, so the
  // size passed in does not last.
  GetSizer()->SetSizeHints(this);
  Fit();
  return true;
}

void ProgressWindow::CreateControls() {
  auto* mainSizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(mainSizer);

  auto* box = new wxStaticBox(this, wxID_STATIC, _("Messages"), wxDefaultPosition, wxDefaultSize, 0, "groupBox");
  auto* boxSizer = new wxStaticBoxSizer(box, wxVERTICAL);
  // Expanded to the dialog's width (the toolkit ignores centring there).
  mainSizer->Add(boxSizer, 0, wxEXPAND | wxALL, 5);

  auto* text = new wxTextCtrl(box, ID_PROGRESS_MESSAGES, wxEmptyString, wxDefaultPosition, wxSize(256, 256),
                              wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL, wxDefaultValidator, "text");
  boxSizer->Add(text, 0, wxALIGN_CENTER | wxALL, 5);

  auto* status = new wxStaticText(this, ID_PROGRESS_STATUS, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                  "staticText");

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // Made before the gauge, whose width depends on it: a button 80 pixels wide leaves the gauge
  // 176.
  auto* cancel = new wxButton(this, ID_PROGRESS_CANCEL, _("Cancel"), wxDefaultPosition, wxDefaultSize,
                              wxBU_EXACTFIT, wxDefaultValidator, "button");
  row->Add(cancel, 0, wxRIGHT, 5);
  // The bar takes the log's width less the button's.
  auto* bar = new wxGauge(this, ID_PROGRESS_GAUGE, 100, wxDefaultPosition,
                          wxSize(256 - cancel->GetSize().GetWidth(), -1), wxGA_HORIZONTAL | wxGA_SMOOTH,
                          wxDefaultValidator, "gauge");
  row->Add(bar, 0, 0, 0);

  mainSizer->Add(status, 0, wxALIGN_CENTER | wxALL, 5);
  mainSizer->Add(row, 0, wxALIGN_CENTER | wxALL, 5);

  // The pointers are set only once every control is built and placed, so another thread sees
  // either none of them or all.
  std::lock_guard<std::mutex> guard(lock);
  messageBox = text;
  statusLine = status;
  cancelButton = cancel;
  gauge = bar;
  gaugeRange = bar->GetRange();
}

bool ProgressWindow::create(void* parent, TavLumoCore::ProgressCB* callback, const void* icon,
                            const std::wstring& title, int width, int height, const std::wstring& name) {
  // A null icon becomes wxNullIcon, which fails IsOk in Create, so no icon is set. A parent handle
  // that matches no top-level window gives a dialog without a parent.
  const wxIcon& shown = icon ? *static_cast<const wxIcon*>(icon) : wxNullIcon;
  return Create(TopLevelOfHandle(parent), callback, shown, wxID_ANY, wxString(title), wxDefaultPosition,
                wxSize(width, height), wxDEFAULT_DIALOG_STYLE, wxString(name));
}

void ProgressWindow::appendMessage(const std::wstring& text) {
  std::lock_guard<std::mutex> guard(lock);
  if (!messageBox) return;
  // The lambda holds its own copy of the text, so it does not depend on the caller's string.
  // ShowPosition keeps the newest message in view.
  wxRunOnUiThread(this, [this, value = wxString(text)] {
    messageBox->AppendText(value);
    messageBox->ShowPosition(messageBox->GetLastPosition());
  });
}

void ProgressWindow::setStatusText(const std::wstring& text) {
  std::lock_guard<std::mutex> guard(lock);
  if (!statusLine) return;
  wxRunOnUiThread(this, [this, value = wxString(text)] {
    // A new text changes the label's width, so the centred line is laid out again; the freeze
    // hides the steps between.
    wxScopedFreeze freeze(this);
    statusLine->SetLabel(value);
    Layout();
  });
}

void ProgressWindow::setGaugeValue(int value) {
  std::lock_guard<std::mutex> guard(lock);
  if (!gauge) return;
  wxRunOnUiThread(this, [this, value] {
    // The bar keeps the value inside its range (the toolkit asserts on one
    // outside it, which a range changed by another thread can make).
    const int range = gauge->GetRange();
    // With a range of 100, -5 becomes 0 and 130 becomes 100.
    gauge->SetValue(value < 0 ? 0 : value > range ? range : value);
  });
}

void ProgressWindow::setGaugeRange(int range) {
  std::lock_guard<std::mutex> guard(lock);
  if (!gauge) return;
  // Kept beside the gauge so that getGaugeRange can answer from any thread without touching the
  // widget.
  gaugeRange = range;
  wxRunOnUiThread(this, [this, range] { gauge->SetRange(range); });
}

// Returns -1 until the controls exist.
int ProgressWindow::getGaugeRange() {
  std::lock_guard<std::mutex> guard(lock);
  return gauge ? gaugeRange : -1;
}

void ProgressWindow::show(bool visible) {
  std::lock_guard<std::mutex> guard(lock);
  if (!messageBox) return;
  wxRunOnUiThread(this, [this, visible] {
    Show(visible);
    if (visible) SetFocus();
  });
}

void ProgressWindow::setRendering(bool running) {
  std::lock_guard<std::mutex> guard(lock);
  // Stored even when there is no button yet, since OnCancel goes by this flag and not by the
  // label.
  rendering = running;
  if (!cancelButton) return;
  wxRunOnUiThread(this, [this, running] {
    cancelButton->SetLabel(running ? _("Cancel") : _("Close"));
    Layout();
  });
}

std::wstring ProgressWindow::translate(const wchar_t* english) {
  if (!english) return std::wstring();
  return wxGetTranslation(english).ToStdWstring();
}

// The object ends on either path, so the caller must not use its pointer afterwards.
void ProgressWindow::destroy() {
  if (!GetHandle())
    delete this;  // never made native: nothing for the toolkit to end
  else
    wxRunOnUiThread(this, [this] { Destroy(); });
}

void ProgressWindow::OnCancel(wxCommandEvent&) {
  // With no render running the dialog is only hidden and can be shown again; destroy ends it.
  // During a render it stays open and the callback is told to abort.
  if (!rendering) {
    Hide();
    return;
  }
  if (progress) progress->setAborted(1);
}
