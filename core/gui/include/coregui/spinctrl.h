// Spin controls of the widget kit: a float control with minimum, maximum and
// increment that parses and formats its own text, and an integer control
// with a step other than 1 and strict text handling. Both are a text field
// beside a pair of arrow buttons (the native spin control rewrites the text
// itself and would fight the controls' own formatting).
//
// Every value a control takes is clamped, shown and written at once into
// the field of its validator, if it has one. Committed values are reported
// with the UPDATED events through the control's own event handler (command
// events: they travel on to the parents).
#pragma once

#include <wx/containr.h>
#include <wx/control.h>
#include <wx/event.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include <string>

// Float control events: the string is the control's text (UPDATED) or the
// value printed with "%f"; the client data points to a float holding the
// value, valid while the event is handled.
wxDECLARE_EVENT(wxEVT_COMMAND_FLOATSPIN_UPDATED, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_COMMAND_FLOATSPIN_UP, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_COMMAND_FLOATSPIN_DOWN, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_COMMAND_FLOATSPIN_ENTER, wxCommandEvent);
// Integer control events: the event's integer is the value.
wxDECLARE_EVENT(wxEVT_COMMAND_SPINCTRLEX_UPDATED, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_COMMAND_SPINCTRLEX_UP, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_COMMAND_SPINCTRLEX_DOWN, wxCommandEvent);
// The value-changed events under their shorter names.
extern const wxEventTypeTag<wxCommandEvent>& wxEVT_FLOATSPIN_CHANGED;
extern const wxEventTypeTag<wxCommandEvent>& wxEVT_SPINCTRLEX_CHANGED;

#define EVT_FLOATSPIN_UPDATED(id, fn) wx__DECLARE_EVT1(wxEVT_COMMAND_FLOATSPIN_UPDATED, id, wxCommandEventHandler(fn))
#define EVT_SPINCTRLEX_UPDATED(id, fn) wx__DECLARE_EVT1(wxEVT_COMMAND_SPINCTRLEX_UPDATED, id, wxCommandEventHandler(fn))

// Text rules of the two controls, kept apart from the windows.
namespace wxSpinText {
// Keeps digits, "e", "E", "-", "," and ".".
wxString FilterFloat(const wxString& text);
// Keeps digits, and "-" only as the first character.
wxString FilterInteger(const wxString& text);
// Reads a float from the start of the text as a stream does ("1,5" reads
// 1); false when nothing or nothing representable is there.
bool ParseFloat(const wxString& text, float& value);
// Reads an integer from the start of the text ("%ld"); false when none.
bool ParseInteger(const wxString& text, long& value);
// The value clamped to [minimum, maximum] (the minimum wins when the range
// is inverted).
float ClampFloat(float value, float minimum, float maximum);
// Six significant digits, as a stream prints a float ("1234.57").
wxString FormatShort(float value);
// Six decimals without trailing zeros or a bare point ("12.5", "3").
wxString FormatTrimmed(double value);
}  // namespace wxSpinText

// Shared window part of the two controls: the text field and the arrows.
// A width given at creation is the text field's width; the arrows are added
// beside it.
// The control is a navigation container: Tab goes into its text field (the
// arrows are no stop), never to the control itself, where typed keys would
// go nowhere.
class wxSpinTextBase : public wxNavigationEnabled<wxControl> {
 public:
  wxTextCtrl* GetTextCtrl() const { return m_text; }
  wxSpinButton* GetSpinButton() const { return m_spin; }
  bool Enable(bool enable = true) override;
  void SetFocus() override;

 protected:
  wxSpinTextBase() = default;
  bool CreateParts(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos, const wxSize& size,
                   long style, const wxString& name);
  wxSize DoGetBestSize() const override;
  // The text without text events.
  void ShowText(const wxString& text);
  // Removes what the filter rejects; the caret goes to the end.
  void ApplyFilter(const wxString& filtered);
  // Sends a command event of the control through its own handler.
  void Send(wxCommandEvent& event);
  // Writes the value into the validator's field, if there is a validator.
  void PushToValidator();

  virtual void OnUp() = 0;
  virtual void OnDown() = 0;
  virtual void OnThumb() = 0;
  virtual void OnText(wxCommandEvent& event) = 0;
  virtual void OnEnter(wxCommandEvent& event) = 0;
  virtual void OnFocusLost(wxFocusEvent& event) = 0;

 private:
  void OnSize(wxSizeEvent& event);
  void LayoutParts();
  wxTextCtrl* m_text = nullptr;
  wxSpinButton* m_spin = nullptr;
};

class wxFloatSpinCtrl : public wxSpinTextBase {
 public:
  wxFloatSpinCtrl();
  wxFloatSpinCtrl(wxWindow* parent, wxWindowID id, float minimum, float maximum, float value, float increment,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
                  const wxString& name = "wxFloatSpinCtrl");
  bool Create(wxWindow* parent, wxWindowID id, float minimum, float maximum, float value, float increment,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
              const wxString& name = "wxFloatSpinCtrl");

  // Parses the text and clamps; unparsable text leaves the value as it was.
  float GetValue();
  // Clamps, stores and shows the value (six significant digits kept).
  void SetValue(float value);
  // Shows the current value in its short form and writes it to the
  // validator's field.
  void RefreshText();
  float GetMin() const { return m_min; }
  float GetMax() const { return m_max; }
  float GetIncrement() const { return m_increment; }

 protected:
  void OnUp() override;
  void OnDown() override;
  void OnThumb() override;
  void OnText(wxCommandEvent& event) override;
  void OnEnter(wxCommandEvent& event) override;
  void OnFocusLost(wxFocusEvent& event) override;

 private:
  void Step(float delta, const wxEventType& type);
  void SendValueChanged();
  void NormalizeValue();
  void SendValueEvent(const wxEventType& type, const wxString& text, float value);

  float m_min;
  float m_max;
  float m_increment;
  float m_value;
  wxString m_textValue;

  wxDECLARE_DYNAMIC_CLASS(wxFloatSpinCtrl);
};

class wxSpinCtrlEx : public wxSpinTextBase {
 public:
  wxSpinCtrlEx() = default;
  wxSpinCtrlEx(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
               int minimum = 0, int maximum = 100, int initial = 0, int increment = 1,
               const wxString& name = "wxSpinCtrlEx");
  bool Create(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
              int minimum = 0, int maximum = 100, int initial = 0, int increment = 1,
              const wxString& name = "wxSpinCtrlEx");

  // The value read from the text, clamped to the range; the stored value
  // when the text holds no number.
  int GetValue() const;
  // Stores the value and shows it, clamped.
  void SetValue(int value);
  void SetRange(int minimum, int maximum);
  int GetMin() const { return m_min; }
  int GetMax() const { return m_max; }
  int GetIncrement() const { return m_increment; }
  // The value as last set (the text may hold an edit not committed yet).
  int GetStoredValue() const { return m_value; }

 protected:
  void OnUp() override;
  void OnDown() override;
  void OnThumb() override;
  void OnText(wxCommandEvent& event) override;
  void OnEnter(wxCommandEvent& event) override;
  void OnFocusLost(wxFocusEvent& event) override;

 private:
  void Step(int delta, const wxEventType& type);
  void RefreshText();
  void SendValueChanged();

  int m_increment = 1;
  int m_value = 0;
  int m_min = 0;
  int m_max = 100;

  wxDECLARE_DYNAMIC_CLASS(wxSpinCtrlEx);
};
