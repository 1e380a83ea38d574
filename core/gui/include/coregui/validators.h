// Validators of the widget kit: they bind a spin control, a check box (or
// radio or toggle button) or a text control to a field of the edited model.
// TransferToWindow shows the field, TransferFromWindow writes it back.
#pragma once

#include <wx/valgen.h>
#include <wx/valtext.h>
#include <wx/validate.h>

#include <cstdint>
#include <memory>
#include <string>

// Binds a wxFloatSpinCtrl to a float or double field.
class wxFloatSpinValidator : public wxValidator {
 public:
  enum Binding { Float = 0, Double = 1, SecondDouble = 2, Unbound = 3 };
  explicit wxFloatSpinValidator(float* field = nullptr);
  explicit wxFloatSpinValidator(double* field);
  wxFloatSpinValidator(const wxFloatSpinValidator& other);

  wxObject* Clone() const override { return new wxFloatSpinValidator(*this); }
  bool Validate(wxWindow*) override { return true; }
  bool TransferToWindow() override;
  bool TransferFromWindow() override;

 private:
  float* m_float = nullptr;
  double* m_double = nullptr;
  double* m_secondDouble = nullptr;
  int32_t m_binding = Unbound;
};

// Binds a check box, radio button or toggle button to a truth field. The
// storage kind says what the field is: integer kinds read non-zero as ticked
// and write 1 or 0; the bool kind is read and written as it is.
class wxBoolValidator : public wxValidator {
 public:
  enum Storage {
    Int32First = 0,
    Int32 = 2,           // the 32-bit kinds are 0 to 3
    Int16 = 4,           // the 16-bit kinds are 4 and 5
    Byte = 6,            // the byte kinds are 6 to 8
    Bool = 9,
  };
  explicit wxBoolValidator(int* field);
  explicit wxBoolValidator(bool* field);
  // A field of the given storage kind (0 to 9); another kind leaves the
  // validator unbound.
  wxBoolValidator(void* field, int storage);
  wxBoolValidator(const wxBoolValidator& other) = default;

  wxObject* Clone() const override { return new wxBoolValidator(*this); }
  bool Validate(wxWindow*) override { return true; }
  bool TransferToWindow() override;
  bool TransferFromWindow() override;

 private:
  bool ReadField() const;
  void WriteField(bool value) const;

  void* m_field = nullptr;
  int32_t m_storage = Int32;
};

// A text validator bound to a wide standard string. The base validator is
// bound to a toolkit string that a validator shares with its clones.
class wxStringTypeTextValidator : public wxTextValidator {
 public:
  explicit wxStringTypeTextValidator(long style = wxFILTER_NONE, std::wstring* field = nullptr);
  wxStringTypeTextValidator(const wxStringTypeTextValidator& other) = default;

  wxObject* Clone() const override { return new wxStringTypeTextValidator(*this); }
  bool TransferToWindow() override;
  bool TransferFromWindow() override;

 private:
  wxStringTypeTextValidator(long style, std::wstring* field, std::shared_ptr<wxString> text);
  std::shared_ptr<wxString> m_text;
  std::wstring* m_field;
};

// The toolkit's generic validator taught the kit's integer spin control: a
// wxSpinCtrlEx bound to an integer field shows the field (clamped to its
// range, which the field then takes) and writes its value back. Every other
// control and field kind is the generic validator's.
class wxSpinCtrlExValidator : public wxGenericValidator {
 public:
  explicit wxSpinCtrlExValidator(int* field) : wxGenericValidator(field), m_field(field) {}
  wxSpinCtrlExValidator(const wxSpinCtrlExValidator& other) = default;

  wxObject* Clone() const override { return new wxSpinCtrlExValidator(*this); }
  bool TransferToWindow() override;
  bool TransferFromWindow() override;

 private:
  int* m_field;
};
