/*
 * Two composite controls, one for floats and one for ints, each made of a text field with arrows
 * beside it. The shared base builds and lays out the parts and hands their events to the handlers
 * of the derived control. What is typed counts: GetValue parses and clamps the field's text, while
 * SetValue clamps a value, shows it and pushes it through the validator. A step sends its own
 * event first and the updated event after it. The parts exist only once CreateParts has run, so
 * the value and layout code checks for them.
 */
#include "coregui/spinctrl.h"

#include <wx/validate.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <locale>
#include <sstream>

wxDEFINE_EVENT(wxEVT_COMMAND_FLOATSPIN_UPDATED, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_COMMAND_FLOATSPIN_UP, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_COMMAND_FLOATSPIN_DOWN, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_COMMAND_FLOATSPIN_ENTER, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_COMMAND_SPINCTRLEX_UPDATED, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_COMMAND_SPINCTRLEX_UP, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_COMMAND_SPINCTRLEX_DOWN, wxCommandEvent);
const wxEventTypeTag<wxCommandEvent>& wxEVT_FLOATSPIN_CHANGED = wxEVT_COMMAND_FLOATSPIN_UPDATED;
const wxEventTypeTag<wxCommandEvent>& wxEVT_SPINCTRLEX_CHANGED = wxEVT_COMMAND_SPINCTRLEX_UPDATED;

namespace wxSpinText {

// Looks at each character alone, not at their order, so the result may still be no number, such as
// "--"; ParseFloat decides that.
wxString FilterFloat(const wxString& text) {
  wxString out;
  for (wxUniChar c : text) {
    if ((c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '-' || c == ',' || c == '.') out += c;
  }
  return out;
}

wxString FilterInteger(const wxString& text) {
  wxString out;
  // Counts dropped characters too, so a minus is kept only as the very first one typed: "-5"
  // stays, "x-5" becomes "5".
  size_t position = 0;
  for (wxUniChar c : text) {
    if ((c >= '0' && c <= '9') || (c == '-' && position == 0)) out += c;
    ++position;
  }
  return out;
}

// On failure value is left untouched, which lets callers keep their last good number. A number too
// large for a float counts as a failure too.
bool ParseFloat(const wxString& text, float& value) {
  // The text field holds at most 1023 characters.
  std::wistringstream in(text.ToStdWstring().substr(0, 1023));
  // Fixes the decimal separator to a point whatever the user's locale, matching what FormatShort
  // writes.
  in.imbue(std::locale::classic());
  float parsed = 0.0f;
  in >> parsed;
  if (in.fail()) return false;
  value = parsed;
  return true;
}

// Reads the leading number and ignores what follows, so "12abc" gives 12. Without a leading number
// value is left untouched.
bool ParseInteger(const wxString& text, long& value) {
  long parsed = 0;
  if (std::sscanf(text.utf8_str().data(), "%ld", &parsed) != 1) return false;
  value = parsed;
  return true;
}

// The minimum is applied last and wins when the range is reversed: 5 in a range from 1 to 0 is
// first lowered to 0, then raised to 1. NaN fails both comparisons and passes through.
float ClampFloat(float value, float minimum, float maximum) {
  const float lowered = value > maximum ? maximum : value;
  return lowered < minimum ? minimum : lowered;
}

// The stream's default precision gives six significant digits: 0.1f becomes "0.1", 1234567 becomes
// "1.23457e+06".
wxString FormatShort(float value) {
  std::wostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return wxString(out.str());
}

// Prints six decimals, then cuts what carries no value: 2.500000 becomes "2.5", 3.000000 becomes
// "3", and 0.0000001 becomes "0".
wxString FormatTrimmed(double value) {
  // Large enough for the widest double: 309 digits, a sign, the point and six decimals.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%lf", value);
  std::string text(buffer);
  // Without a point the trailing zeros belong to the number and must stay.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return wxString(text);
}

}  // namespace wxSpinText

// ---------------------------------------------------------------------------

bool wxSpinTextBase::CreateParts(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos,
                                 const wxSize& size, long style, const wxString& name) {
  if (!wxNavigationEnabled<wxControl>::Create(parent, id, pos, size,
                                              (style & ~wxBORDER_MASK) | wxBORDER_NONE | wxTAB_TRAVERSAL,
                                              wxDefaultValidator, name))
    return false;
  // Long texts scroll sideways in the field (GTK's entry always does).
  m_text = new wxTextCtrl(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  m_spin = new wxSpinButton(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
  // Keys step the value in the field; the arrows are for the mouse.
  m_spin->DisableFocusFromKeyboard();
  // The arrows only step: their own position stays in the middle.
  m_spin->SetRange(-1000000, 1000000);
  m_spin->SetValue(0);
  // Bound after the field got its first text, so creating it does not reach OnText.
  m_text->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) { OnText(e); });
  m_text->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent& e) { OnEnter(e); });
  // Selecting all lets typing replace the old value. Skip lets the toolkit do its own focus
  // handling as well.
  m_text->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    m_text->SelectAll();
    e.Skip();
  });
  m_text->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) { OnFocusLost(e); });
  // A vetoed step puts the arrows back where they were, so every click
  // steps again; the track event that follows a step then never comes.
  m_spin->Bind(wxEVT_SPIN_UP, [this](wxSpinEvent& e) {
    OnUp();
    e.Veto();
  });
  m_spin->Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent& e) {
    OnDown();
    e.Veto();
  });
  m_spin->Bind(wxEVT_SPIN, [this](wxSpinEvent&) { OnThumb(); });
  Bind(wxEVT_SIZE, &wxSpinTextBase::OnSize, this);
  // A width given is the text field's; the arrows come beside it (GTK's
  // arrows alone are wider than the fields the editors ask for).
  wxSize initial = size;
  // With arrows 30 wide a request for 60 makes the control 90, and LayoutParts gives the field its
  // 60 again. A default of -1 is left for SetInitialSize to fill in.
  if (initial.x > 0) initial.x += m_spin->GetBestSize().x;
  // Never lower than the parts: GTK's arrows refuse a smaller height, and
  // the field would be shorter than them.
  if (initial.y > 0) initial.y = std::max(initial.y, DoGetBestSize().y);
  SetInitialSize(initial);
  // Called outright, since a size that did not change need not bring a size event.
  LayoutParts();
  return true;
}

// Widths add up and the taller part sets the height. The base answers while the parts do not exist
// yet.
wxSize wxSpinTextBase::DoGetBestSize() const {
  if (!m_text || !m_spin) return wxNavigationEnabled<wxControl>::DoGetBestSize();
  const wxSize text = m_text->GetBestSize();
  const wxSize spin = m_spin->GetBestSize();
  return wxSize(text.x + spin.x, std::max(text.y, spin.y));
}

void wxSpinTextBase::OnSize(wxSizeEvent& event) {
  LayoutParts();
  event.Skip();
}

// The arrows keep their best width at the right and the field takes the rest, but at least 1
// pixel: in a client width of 20 with arrows of 30, the field gets 1 and the arrows start at 1.
void wxSpinTextBase::LayoutParts() {
  if (!m_text || !m_spin) return;
  const wxSize client = GetClientSize();
  const int spinWidth = m_spin->GetBestSize().x;
  m_text->SetSize(0, 0, std::max(client.x - spinWidth, 1), client.y);
  m_spin->SetSize(std::max(client.x - spinWidth, 1), 0, spinWidth, client.y);
}

// The base returns false when the state does not change, and the parts are then left alone.
bool wxSpinTextBase::Enable(bool enable) {
  if (!wxNavigationEnabled<wxControl>::Enable(enable)) return false;
  if (m_text) m_text->Enable(enable);
  if (m_spin) m_spin->Enable(enable);
  return true;
}

// The focus goes to the inner field, so wxWindow::FindFocus reports that field and not this
// control.
void wxSpinTextBase::SetFocus() {
  if (m_text) m_text->SetFocus();
  else wxNavigationEnabled<wxControl>::SetFocus();
}

// ChangeValue sends no text event, so a value shown by the program does not run the filter. The
// caret goes to the start; Step and OnEnter select the text afterwards.
void wxSpinTextBase::ShowText(const wxString& text) {
  m_text->ChangeValue(text);
  m_text->SetSelection(0, 0);
}

void wxSpinTextBase::ApplyFilter(const wxString& filtered) {
  // Leaving clean text alone keeps the caret where the user is typing; only a real change moves it
  // to the end.
  if (filtered == m_text->GetValue()) return;
  m_text->ChangeValue(filtered);
  m_text->SetInsertionPointEnd();
}

// ProcessEvent runs the handlers before it returns. SendValueEvent depends on this for its
// pointer.
void wxSpinTextBase::Send(wxCommandEvent& event) {
  event.SetId(GetId());
  event.SetEventObject(this);
  GetEventHandler()->ProcessEvent(event);
}

void wxSpinTextBase::PushToValidator() {
  if (wxValidator* validator = GetValidator()) {
    // The validator finds its control through GetWindow, so this must come before the transfer.
    // The transfer then reads the control back through GetValue.
    validator->SetWindow(this);
    validator->TransferFromWindow();
  }
}

// ---------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(wxFloatSpinCtrl, wxControl);

// The range is reversed on purpose of being unset: until Create or a later range replaces it,
// ClampFloat turns each ordinary number into 1.
wxFloatSpinCtrl::wxFloatSpinCtrl() : m_min(1.0f), m_max(0.0f), m_increment(0.1f), m_value(0.0f) {}

wxFloatSpinCtrl::wxFloatSpinCtrl(wxWindow* parent, wxWindowID id, float minimum, float maximum, float value,
                                 float increment, const wxPoint& pos, const wxSize& size, long style,
                                 const wxString& name)
    : wxFloatSpinCtrl() {
  Create(parent, id, minimum, maximum, value, increment, pos, size, style, name);
}

bool wxFloatSpinCtrl::Create(wxWindow* parent, wxWindowID id, float minimum, float maximum, float value,
                             float increment, const wxPoint& pos, const wxSize& size, long style,
                             const wxString& name) {
  // The range must be stored before SetValue below, which clamps with it.
  m_min = minimum;
  m_max = maximum;
  m_increment = increment;
  m_value = 0.0f;
  if (!CreateParts(parent, id, "0", pos, size, style, name)) return false;
  SetValue(value);
  return true;
}

// Stores what it reads in m_value. With a range of 0 to 10 the text "25" gives 10, though the
// field shows 25 until the next RefreshText. Unreadable text, such as an empty field, gives the
// last stored value.
float wxFloatSpinCtrl::GetValue() {
  float parsed = 0.0f;
  if (GetTextCtrl() && wxSpinText::ParseFloat(GetTextCtrl()->GetValue(), parsed))
    m_value = wxSpinText::ClampFloat(parsed, m_min, m_max);
  return m_value;
}

// RefreshText reads the short text back, so the value kept is rounded to six significant digits:
// 1234567 is stored as 1234570.
void wxFloatSpinCtrl::SetValue(float value) {
  m_value = wxSpinText::ClampFloat(value, m_min, m_max);
  if (!GetTextCtrl()) return;
  ShowText(wxSpinText::FormatShort(m_value));
  RefreshText();
}

// Runs from the field to m_value, then to m_textValue, back to the field and on to the validator,
// so all of them agree afterwards.
void wxFloatSpinCtrl::RefreshText() {
  if (!GetTextCtrl()) return;
  const float value = GetValue();
  m_textValue = wxSpinText::FormatTrimmed(value);
  ShowText(m_textValue);
  PushToValidator();
}

void wxFloatSpinCtrl::SendValueEvent(const wxEventType& type, const wxString& text, float value) {
  wxCommandEvent event(type);
  event.SetString(text);
  // Points at this call's own parameter, so a handler must copy the float and not keep the
  // pointer. Queuing the event instead of sending it would leave the pointer dangling.
  event.SetClientData(&value);
  Send(event);
}

void wxFloatSpinCtrl::SendValueChanged() {
  RefreshText();
  SendValueEvent(wxEVT_COMMAND_FLOATSPIN_UPDATED, m_textValue, m_value);
}

// Starts from the typed text, not the last stored value: 9.95 plus 0.1 with a maximum of 10 gives
// 10. The step event carries "10.000000", the updated event "10". SendValueChanged reads the field
// again, so it picks up a value set by a handler of the first event.
void wxFloatSpinCtrl::Step(float delta, const wxEventType& type) {
  SetValue(GetValue() + delta);
  SendValueEvent(type, wxString::Format("%f", m_value), m_value);
  SendValueChanged();
  GetTextCtrl()->SelectAll();
}

void wxFloatSpinCtrl::OnUp() { Step(m_increment, wxEVT_COMMAND_FLOATSPIN_UP); }
void wxFloatSpinCtrl::OnDown() { Step(-m_increment, wxEVT_COMMAND_FLOATSPIN_DOWN); }
// Shows the stored value again, dropping typed text that was not read yet.
void wxFloatSpinCtrl::OnThumb() { SetValue(m_value); }

// Only filters. The value events wait for a step, Enter or the loss of focus.
void wxFloatSpinCtrl::OnText(wxCommandEvent& event) {
  ApplyFilter(wxSpinText::FilterFloat(GetTextCtrl()->GetValue()));
  event.Skip();
}

void wxFloatSpinCtrl::OnEnter(wxCommandEvent& event) {
  // Brings the typed text into m_value before the first event reports it.
  RefreshText();
  SendValueEvent(wxEVT_COMMAND_FLOATSPIN_ENTER, wxString::Format("%f", m_value), m_value);
  SendValueChanged();
  GetTextCtrl()->SelectAll();
  event.Skip();
}

void wxFloatSpinCtrl::NormalizeValue() {
  // Must be saved first, because GetValue overwrites m_value.
  const float before = m_value;
  const float value = GetValue();
  SetValue(value);
  if (value != before) SendValueEvent(wxEVT_COMMAND_FLOATSPIN_UPDATED, wxString::Format("%f", value), value);
}

void wxFloatSpinCtrl::OnFocusLost(wxFocusEvent& event) {
  NormalizeValue();
  event.Skip();
}

// ---------------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(wxSpinCtrlEx, wxControl);

wxSpinCtrlEx::wxSpinCtrlEx(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                           const wxSize& size, long style, int minimum, int maximum, int initial, int increment,
                           const wxString& name) {
  Create(parent, id, value, pos, size, style, minimum, maximum, initial, increment, name);
}

bool wxSpinCtrlEx::Create(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                          const wxSize& size, long style, int minimum, int maximum, int initial, int increment,
                          const wxString& name) {
  m_increment = increment;
  m_min = minimum;
  m_max = maximum;
  m_value = std::max(minimum, std::min(initial, maximum));
  // A given text is shown as it is, while m_value takes its clamped number: "500" in a range of 0
  // to 100 shows 500 and stores 100. If it does not parse, initial stays the value.
  const wxString text = value.empty() ? wxString::Format("%d", m_value) : value;
  if (!CreateParts(parent, id, text, pos, size, style, name)) return false;
  long parsed = 0;
  if (!value.empty() && wxSpinText::ParseInteger(value, parsed))
    m_value = static_cast<int>(std::max<long>(m_min, std::min<long>(parsed, m_max)));
  return true;
}

// Unlike the float control this does not store the result, so OnFocusLost can still compare it
// with m_value. The range is checked as long, before the cast to int could cut the number.
int wxSpinCtrlEx::GetValue() const {
  long parsed = m_value;
  if (GetTextCtrl()) wxSpinText::ParseInteger(GetTextCtrl()->GetValue(), parsed);
  if (parsed < m_min) return m_min;
  if (parsed > m_max) return m_max;
  return static_cast<int>(parsed);
}

void wxSpinCtrlEx::SetValue(int value) {
  m_value = value;
  RefreshText();
}

// Fits the stored value to the new range, so 10 becomes 20 in a range of 20 to 50. Typed text not
// read yet is replaced.
void wxSpinCtrlEx::SetRange(int minimum, int maximum) {
  m_min = minimum;
  m_max = maximum;
  SetValue(m_value);
}

void wxSpinCtrlEx::RefreshText() {
  const int clamped = std::max(m_min, std::min(m_value, m_max));
  m_value = clamped;
  if (!GetTextCtrl()) return;
  ShowText(wxString::Format("%d", clamped));
  PushToValidator();
}

void wxSpinCtrlEx::SendValueChanged() {
  SetValue(GetValue());
  wxCommandEvent event(wxEVT_COMMAND_SPINCTRLEX_UPDATED);
  event.SetInt(m_value);
  Send(event);
}

void wxSpinCtrlEx::Step(int delta, const wxEventType& type) {
  // Added as long so that, where long is wider than int, INT_MAX plus 1 does not overflow; it is
  // cut back to INT_MAX and then to the range.
  const long stepped = static_cast<long>(GetValue()) + delta;
  SetValue(static_cast<int>(std::max<long>(INT_MIN, std::min<long>(stepped, INT_MAX))));
  wxCommandEvent event(type);
  event.SetInt(m_value);
  Send(event);
  SendValueChanged();
  GetTextCtrl()->SelectAll();
}

void wxSpinCtrlEx::OnUp() { Step(m_increment, wxEVT_COMMAND_SPINCTRLEX_UP); }
void wxSpinCtrlEx::OnDown() { Step(-m_increment, wxEVT_COMMAND_SPINCTRLEX_DOWN); }
void wxSpinCtrlEx::OnThumb() { SetValue(m_value); }

void wxSpinCtrlEx::OnText(wxCommandEvent& event) {
  const wxString text = GetTextCtrl()->GetValue();
  // An emptied field stays empty while the user types; Enter or leaving it brings back the last
  // stored value.
  if (!text.empty()) ApplyFilter(wxSpinText::FilterInteger(text));
  event.Skip();
}

void wxSpinCtrlEx::OnEnter(wxCommandEvent& event) {
  SendValueChanged();
  GetTextCtrl()->SelectAll();
  event.Skip();
}

void wxSpinCtrlEx::OnFocusLost(wxFocusEvent& event) {
  const int read = GetValue();
  // The text is rewritten even when the number is the same, so "007" becomes "7" without an event.
  if (read == m_value) SetValue(read);
  else SendValueChanged();
  event.Skip();
}
