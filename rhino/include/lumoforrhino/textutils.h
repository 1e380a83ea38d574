// Small host utilities shared by the plug-in's parts: host texts to and from
// wide standard strings (narrow host text is UTF-8), identifiers as text, the
// active document's path and the selected objects.
#pragma once
#include <string>

#include "rhino/sdk.h"

namespace LumoForRhino {

ON_wString toONwString(const std::wstring& text);
// The narrow host text (UTF-8) as a wide string; empty for an empty text.
std::wstring fromONString(const ON_String& text);
std::wstring fromONwString(const ON_wString& text);
// The identifier's text (upper-case hexadecimal with hyphens, no braces).
std::string uuidToString(const ON_UUID& uuid);
// The text of the identifier of the object's attributes.
std::wstring objectIdText(const CRhinoObject& object);
// The active document's path as the document holds it (empty for an
// unsaved document).
std::wstring GetActiveDocumentPath();
// Appends the selected objects of the active document that are normal or
// locked and active (not reference), in iteration order.
void GetSelectedObjects(ON_SimpleArray<const CRhinoObject*>& objects);

}  // namespace LumoForRhino
