/*
 * Creates check boxes, spins and drop-down lists and ties them to option fields through validators
 * that hold the field's address, plus plain labels. The values then move when a window runs its
 * transfers. The fields must therefore outlive the controls, and intSpin and choice also read the
 * field at creation, so it cannot be null there.
 */
#include "boundcontrols.h"

#include "coregui/validators.h"

namespace BoundControls {

wxCheckBox *check(wxWindow *parent, wxWindowID id, const wxString &text, int32_t *field, const wxString &tooltip) {
  // Int32 tells the validator that the pointer leads to a 32-bit integer and not to a bool.
  auto *box = new wxCheckBox(parent, id, text, wxDefaultPosition, wxDefaultSize, 0,
                             wxBoolValidator(field, wxBoolValidator::Int32));
  if (!tooltip.empty()) box->SetToolTip(tooltip);
  return box;
}

wxSpinCtrlEx *intSpin(wxWindow *parent, wxWindowID id, int32_t *field, int minimum, int maximum, int step,
                      const wxSize &size) {
  auto *spin = new wxSpinCtrlEx(parent, id, wxEmptyString, wxDefaultPosition, size, wxSP_ARROW_KEYS, minimum, maximum,
                                *field, step);
  spin->SetValidator(wxSpinCtrlExValidator(field));
  return spin;
}

wxFloatSpinCtrl *floatSpin(wxWindow *parent, wxWindowID id, float *field, float minimum, float maximum, float increment,
                           float initial, const wxSize &size, const wxString &name) {
  // Created without a validator, so that the initial value does not reach
  // the field before the first fill.
  auto *spin = new wxFloatSpinCtrl(parent, id, minimum, maximum, initial, increment, wxDefaultPosition, size,
                                   wxSP_ARROW_KEYS, name);
  spin->SetValidator(wxFloatSpinValidator(field));
  return spin;
}

wxComboBox *choice(wxWindow *parent, wxWindowID id, const wxArrayString &names, int32_t *field) {
  // Guards names[*field]: with six names, 5 gives the last entry, while 6 or -1 starts the list
  // empty.
  const bool known = *field >= 0 && static_cast<size_t>(*field) < names.size();
  return new wxComboBox(parent, id, known ? names[*field] : wxString(), wxDefaultPosition, wxDefaultSize, names,
                        wxCB_DROPDOWN | wxCB_READONLY, wxGenericValidator(field));
}

wxStaticText *label(wxWindow *parent, wxWindowID id, const wxString &text, const wxString &tooltip) {
  auto *label = new wxStaticText(parent, id, text);
  if (!tooltip.empty()) label->SetToolTip(tooltip);
  return label;
}

}  // namespace BoundControls
