/*
 * Turns literal option names into translated choice lists and looks texts up by index, giving
 * empty text outside the range.
 */
#include "options/optionchoices.h"

#include <wx/intl.h>

wxArrayString translatedChoices(std::initializer_list<const wchar_t*> texts) {
  wxArrayString result;
  for (const wchar_t* text : texts) result.Add(wxGetTranslation(text));
  return result;
}

wxString choiceText(const wxArrayString& choices, int index) {
  return index >= 0 && index < static_cast<int>(choices.size()) ? choices[index] : wxString();
}
