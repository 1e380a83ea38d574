// The choice-index validator of the option windows' combo boxes.
#pragma once

#include <wx/validate.h>

#include <cstdint>

// Binds the selected index of a wxChoice or wxComboBox to a 32-bit integer
// field. A field holding no index of the choices selects nothing and stays
// as it is until a choice is selected: filling and reading the window never
// changes it. Both false when the window is neither control or no field is
// bound.
class wxChoiceIndexValidator : public wxValidator {
 public:
  explicit wxChoiceIndexValidator(int32_t* field = nullptr) : m_field(field) {}
  wxChoiceIndexValidator(const wxChoiceIndexValidator& other) = default;

  wxObject* Clone() const override { return new wxChoiceIndexValidator(*this); }
  bool Validate(wxWindow*) override { return true; }
  bool TransferToWindow() override;
  bool TransferFromWindow() override;

 private:
  int32_t* m_field = nullptr;
};
