/*
 * Validators that carry values between controls and plain variables: floating-point numbers, flags
 * of several widths, wide strings and ints. They hold raw pointers to the variables, so a variable
 * must outlive its validator. TransferToWindow fills the control and TransferFromWindow writes the
 * variable. The spin controls also run their validator whenever they refresh their text, so
 * filling one can write its clamped value straight back to the variable.
 */
#include "coregui/validators.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/tglbtn.h>

#include "coregui/spinctrl.h"

// A null field makes the validator Unbound, and both transfers then return false instead of
// following the pointer.
wxFloatSpinValidator::wxFloatSpinValidator(float* field) : m_float(field), m_binding(field ? Float : Unbound) {}

wxFloatSpinValidator::wxFloatSpinValidator(double* field) : m_double(field), m_binding(field ? Double : Unbound) {}

// The copy points at the same variable as the original, so either one reads and writes it.
wxFloatSpinValidator::wxFloatSpinValidator(const wxFloatSpinValidator& other)
    : wxValidator(other),
      m_float(other.m_float),
      m_double(other.m_double),
      m_secondDouble(other.m_secondDouble),
      m_binding(other.m_binding) {}

bool wxFloatSpinValidator::TransferToWindow() {
  auto* spin = dynamic_cast<wxFloatSpinCtrl*>(GetWindow());
  if (!spin) return false;
  switch (m_binding) {
    case Float: spin->SetValue(*m_float); return true;
    case Double: spin->SetValue(static_cast<float>(*m_double)); return true;
    case SecondDouble: spin->SetValue(static_cast<float>(*m_secondDouble)); return true;
    default: return false;
  }
}

// The control works in float, so a double comes back with float precision: 0.1 returns as about
// 0.1000000015.
bool wxFloatSpinValidator::TransferFromWindow() {
  auto* spin = dynamic_cast<wxFloatSpinCtrl*>(GetWindow());
  if (!spin) return false;
  switch (m_binding) {
    case Float: *m_float = spin->GetValue(); return true;
    case Double: *m_double = spin->GetValue(); return true;
    case SecondDouble: *m_secondDouble = spin->GetValue(); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------

wxBoolValidator::wxBoolValidator(int* field) : m_field(field), m_storage(Int32) {}
wxBoolValidator::wxBoolValidator(bool* field) : m_field(field), m_storage(Bool) {}
// A storage code outside the known range drops the field, which makes both transfers return false.
wxBoolValidator::wxBoolValidator(void* field, int storage)
    : m_field(storage >= 0 && storage <= Bool ? field : nullptr), m_storage(storage) {}

// The code picks the width to read: 0 to 3 is 32 bits, 4 and 5 are 16, 6 to 8 are 8, and the rest
// is a bool. A wrong code would touch the wrong number of bytes. Callers check m_field for null
// first.
bool wxBoolValidator::ReadField() const {
  if (m_storage <= 3) return *static_cast<const int32_t*>(m_field) != 0;
  if (m_storage <= 5) return *static_cast<const int16_t*>(m_field) != 0;
  if (m_storage <= 8) return *static_cast<const int8_t*>(m_field) != 0;
  return *static_cast<const bool*>(m_field);
}

// Uses the same widths as ReadField and stores just 0 or 1, so a variable holding 5 reads as true
// and is written back as 1.
void wxBoolValidator::WriteField(bool value) const {
  if (m_storage <= 3) *static_cast<int32_t*>(m_field) = value ? 1 : 0;
  else if (m_storage <= 5) *static_cast<int16_t*>(m_field) = value ? 1 : 0;
  else if (m_storage <= 8) *static_cast<int8_t*>(m_field) = value ? 1 : 0;
  else *static_cast<bool*>(m_field) = value;
}

bool wxBoolValidator::TransferToWindow() {
  wxWindow* window = GetWindow();
  if (!window || !m_field) return false;
  const bool value = ReadField();
  if (auto* box = dynamic_cast<wxCheckBox*>(window)) box->SetValue(value);
  else if (auto* radio = dynamic_cast<wxRadioButton*>(window)) radio->SetValue(value);
  else if (auto* toggle = dynamic_cast<wxToggleButton*>(window)) toggle->SetValue(value);
  else return false;
  return true;
}

bool wxBoolValidator::TransferFromWindow() {
  wxWindow* window = GetWindow();
  if (!window || !m_field) return false;
  if (auto* box = dynamic_cast<wxCheckBox*>(window)) WriteField(box->GetValue());
  else if (auto* radio = dynamic_cast<wxRadioButton*>(window)) WriteField(radio->GetValue());
  else if (auto* toggle = dynamic_cast<wxToggleButton*>(window)) WriteField(toggle->GetValue());
  else return false;
  return true;
}

// ---------------------------------------------------------------------------

wxStringTypeTextValidator::wxStringTypeTextValidator(long style, std::wstring* field)
    : wxStringTypeTextValidator(style, field, std::make_shared<wxString>(field ? wxString(*field) : wxString())) {}

// The base keeps the raw pointer to the text and is built before m_text, so it takes the pointer
// while the parameter still owns it. Shared ownership then keeps the buffer alive for as long as a
// validator holds it.
wxStringTypeTextValidator::wxStringTypeTextValidator(long style, std::wstring* field,
                                                     std::shared_ptr<wxString> text)
    : wxTextValidator(style, text.get()), m_text(std::move(text)), m_field(field) {}

bool wxStringTypeTextValidator::TransferToWindow() {
  // The base shows *m_text, so the variable's current value must be copied there first.
  if (m_field) *m_text = wxString(*m_field);
  return wxTextValidator::TransferToWindow();
}

bool wxStringTypeTextValidator::TransferFromWindow() {
  // The base fills *m_text, so it must run before the copy to the variable. The copy is made even
  // when the base returns false.
  const bool result = wxTextValidator::TransferFromWindow();
  if (m_field) *m_field = m_text->ToStdWstring();
  return result;
}

// ---------------------------------------------------------------------------

bool wxSpinCtrlExValidator::TransferToWindow() {
  auto* spin = dynamic_cast<wxSpinCtrlEx*>(GetWindow());
  // Other controls are left to wxGenericValidator, in both directions.
  if (!spin) return wxGenericValidator::TransferToWindow();
  if (!m_field) return false;
  spin->SetValue(*m_field);
  return true;
}

bool wxSpinCtrlExValidator::TransferFromWindow() {
  auto* spin = dynamic_cast<wxSpinCtrlEx*>(GetWindow());
  if (!spin) return wxGenericValidator::TransferFromWindow();
  if (!m_field) return false;
  *m_field = spin->GetValue();
  return true;
}
