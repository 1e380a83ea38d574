// The fixed choices of the option windows' combo boxes.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <initializer_list>

// The texts through the translation lookup, in order.
wxArrayString translatedChoices(std::initializer_list<const wchar_t*> texts);
// The text of the choice at `index`; empty when there is none.
wxString choiceText(const wxArrayString& choices, int index);
