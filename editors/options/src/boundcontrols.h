// Makers of the controls of the option windows, each bound to its option
// field by its validator. Texts arrive translated.
#pragma once

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/stattext.h>

#include <cstdint>

#include "coregui/foldpanel.h"
#include "coregui/spinctrl.h"
#include "coregui/windowutils.h"

namespace TavLumoCore {
class AllOptions;
}

namespace BoundControls {

// A check box bound in the 32-bit integer storage; a tooltip when given.
wxCheckBox *check(wxWindow *parent, wxWindowID id, const wxString &text, int32_t *field,
                  const wxString &tooltip = wxEmptyString);
// An integer spin with arrow keys, created with the field's value.
wxSpinCtrlEx *intSpin(wxWindow *parent, wxWindowID id, int32_t *field, int minimum, int maximum, int step,
                      const wxSize &size = wxSize(75, -1));
wxFloatSpinCtrl *floatSpin(wxWindow *parent, wxWindowID id, float *field, float minimum, float maximum, float increment,
                           float initial, const wxSize &size = wxSize(75, -1),
                           const wxString &name = "wxFloatSpinCtrl");
// A read-only drop-down list of fixed names bound to the field by selection
// index; it starts on the field's entry (empty when the field is out of the
// list).
wxComboBox *choice(wxWindow *parent, wxWindowID id, const wxArrayString &names, int32_t *field);
wxStaticText *label(wxWindow *parent, wxWindowID id, const wxString &text, const wxString &tooltip = wxEmptyString);

// The common part of an option window's Create: false at once without
// options; otherwise stores them in `slot`, creates the panel and, when that
// succeeds, builds the controls with the window frozen, lays it out and,
// when asked, centres it in its parent.
template <class Build>
bool createPanel(wxSizedFoldPanelWindow *window, TavLumoCore::AllOptions *&slot, TavLumoCore::AllOptions *options,
                 wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style,
                 const wxString &name, bool centre, Build build) {
  if (!options) return false;
  slot = options;
  if (!window->wxSizedFoldPanelWindow::Create(parent, id, pos, size, style, name)) return false;
  wxScopedFreeze freeze(window);
  build();
  window->Layout();
  if (centre) window->Centre(wxBOTH);
  return true;
}

}  // namespace BoundControls
