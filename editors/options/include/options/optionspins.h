// Spin control helpers of the option windows: the integer spin's binding to
// a 32-bit field, and text fields of a given width beside the arrows.
#pragma once

#include <wx/validate.h>

#include <cstdint>

#include "coregui/spinctrl.h"

// Binds a wxSpinCtrlEx to a 32-bit integer field (the generic validator of
// the toolkit knows only its own spin control).
class SpinCtrlExValidator : public wxValidator {
 public:
  explicit SpinCtrlExValidator(int32_t* field) : m_field(field) {}
  SpinCtrlExValidator(const SpinCtrlExValidator& other) : wxValidator(other), m_field(other.m_field) {}
  wxObject* Clone() const override { return new SpinCtrlExValidator(*this); }
  bool Validate(wxWindow*) override { return true; }
  bool TransferToWindow() override;
  bool TransferFromWindow() override;

 private:
  int32_t* m_field;
};

// Gives the spin's text field `textWidth` pixels beside its arrows, whose
// width depends on the platform's theme; returns the spin.
template <class Spin>
Spin* withTextWidth(Spin* spin, int textWidth) {
  const wxSize size(textWidth + spin->GetSpinButton()->GetBestSize().x, -1);
  spin->SetMinSize(size);
  spin->SetSize(size);
  return spin;
}
