// Small window utilities of the widget kit: a toolkit window over a host
// window handle, scoped disable and freeze guards, enabling everything in a
// sizer, and finding the nearest parent of a class.
#pragma once

#include <wx/sizer.h>
#include <wx/window.h>

// A toolkit window object over a host window handle (the native widget of the
// host's window). No native window is made and the handle is neither owned
// nor changed: the destructor lets go of it before the window base runs. It
// serves as the parent of dialogs shown over host windows.
class wxWindowThinWrapper : public wxWindow {
 public:
  explicit wxWindowThinWrapper(void* handle);
  ~wxWindowThinWrapper() override;
};

// Disables a window for the guard's lifetime; a null window is left alone.
class wxScopedWindowDisabler {
 public:
  explicit wxScopedWindowDisabler(wxWindow* window);
  ~wxScopedWindowDisabler();
  wxScopedWindowDisabler(const wxScopedWindowDisabler&) = delete;
  wxScopedWindowDisabler& operator=(const wxScopedWindowDisabler&) = delete;

 private:
  wxWindow* m_window;
};

// Freezes a window (never null) for the guard's lifetime.
class wxScopedFreeze {
 public:
  explicit wxScopedFreeze(wxWindow* window);
  ~wxScopedFreeze();
  wxScopedFreeze(const wxScopedFreeze&) = delete;
  wxScopedFreeze& operator=(const wxScopedFreeze&) = delete;

 private:
  wxWindow* m_window;
};

// Enables or disables every window of the sizer, in order; nested static box
// sizers go through wxEnableStaticBoxSizer, other nested sizers through this
// function; spacers are skipped. A null sizer does nothing.
void wxEnableSizer(wxSizer* sizer, bool enable);
// Enables or disables the sizer's static box, then everything in the sizer.
void wxEnableStaticBoxSizer(wxStaticBoxSizer* sizer, bool enable);

// The window itself or its nearest parent whose class is the given class or
// derives from it; null when there is none or the class is null.
wxWindow* wxFindParentOfClass(wxWindow* window, const wxClassInfo* classInfo);
