/*
 * Window helpers: guards that disable or freeze a window for a scope, functions that enable all
 * windows in a sizer tree, and a search up the parents.
 */
#include "coregui/windowutils.h"

#include <wx/statbox.h>

wxWindowThinWrapper::wxWindowThinWrapper(void* handle) {
  m_widget = static_cast<GtkWidget*>(handle);
}

wxWindowThinWrapper::~wxWindowThinWrapper() {
  // The host's window is not ours to destroy.
  m_widget = nullptr;
}

wxScopedWindowDisabler::wxScopedWindowDisabler(wxWindow* window) : m_window(window) {
  if (m_window) m_window->Disable();
}
wxScopedWindowDisabler::~wxScopedWindowDisabler() {
  if (m_window) m_window->Enable();
}

// The window must not be null here, unlike in wxScopedWindowDisabler. wxWidgets counts freezes, so
// these guards can nest.
wxScopedFreeze::wxScopedFreeze(wxWindow* window) : m_window(window) { m_window->Freeze(); }
wxScopedFreeze::~wxScopedFreeze() { m_window->Thaw(); }

void wxEnableSizer(wxSizer* sizer, bool enable) {
  if (!sizer) return;
  for (wxSizerItem* item : sizer->GetChildren()) {
    if (wxWindow* w = item->GetWindow()) {
      w->Enable(enable);
    } else if (wxSizer* nested = item->GetSizer()) {
      // A box sizer takes its own path because its static box is not among its children and would
      // otherwise keep its old state.
      if (auto* box = dynamic_cast<wxStaticBoxSizer*>(nested)) wxEnableStaticBoxSizer(box, enable);
      else wxEnableSizer(nested, enable);
    }
  }
}

void wxEnableStaticBoxSizer(wxStaticBoxSizer* sizer, bool enable) {
  if (!sizer) return;
  if (wxStaticBox* box = sizer->GetStaticBox()) box->Enable(enable);
  wxEnableSizer(sizer, enable);
}

// The search starts at the window itself, and a null window gives null.
wxWindow* wxFindParentOfClass(wxWindow* window, const wxClassInfo* classInfo) {
  if (!classInfo) return nullptr;
  for (wxWindow* w = window; w; w = w->GetParent())
    if (w->GetClassInfo()->IsKindOf(classInfo)) return w;
  return nullptr;
}
