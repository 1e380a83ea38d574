// Binds a wxSpinCtrlEx to a 32-bit integer field, as the toolkit's generic
// validator binds its own spin control: TransferToWindow shows the field
// (the control clamps it to its range), TransferFromWindow writes the
// control's value back.
#pragma once

#include <wx/validate.h>

#include <cstdint>

class wxIntSpinValidator : public wxValidator {
 public:
  explicit wxIntSpinValidator(int32_t* field = nullptr) : m_field(field) {}
  wxIntSpinValidator(const wxIntSpinValidator& other) = default;

  wxObject* Clone() const override { return new wxIntSpinValidator(*this); }
  bool Validate(wxWindow*) override { return true; }
  // False when the window is no wxSpinCtrlEx or no field is bound.
  bool TransferToWindow() override;
  bool TransferFromWindow() override;

 private:
  int32_t* m_field = nullptr;
};
