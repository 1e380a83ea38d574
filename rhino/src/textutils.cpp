// Small host utilities: texts, identifiers, the active document.
#include "lumoforrhino/textutils.h"

#include "core/textutils.h"

namespace LumoForRhino {

ON_wString toONwString(const std::wstring& text) { return ON_wString(text); }

std::wstring fromONString(const ON_String& text) {
  if (text.Length() == 0) return std::wstring();
  // The bytes are decoded as UTF-8, with the length passed explicitly instead of searching for a
  // terminator.
  return TavLumoCore::utf8ToWide(std::string(text.Array(), static_cast<size_t>(text.Length())));
}

std::wstring fromONwString(const ON_wString& text) {
  if (text.Length() == 0) return std::wstring();
  return std::wstring(text.Array(), static_cast<size_t>(text.Length()));
}

std::string uuidToString(const ON_UUID& uuid) {
  ON_String text;
  ON_UuidToString(uuid, text);
  return text.Length() ? std::string(text.Array()) : std::string();
}

std::wstring objectIdText(const CRhinoObject& object) {
  ON_wString text;
  ON_UuidToString(object.Attributes().m_uuid, text);
  return fromONwString(text);
}

std::wstring GetActiveDocumentPath() {
  CRhinoDoc* doc = RhinoApp().ActiveDoc();
  // An empty result means either no active document or a document whose path is empty; callers
  // cannot tell the two apart.
  return doc ? fromONwString(doc->GetPathName()) : std::wstring();
}

// Appends without clearing, so entries already in the array stay, and without an active document
// it is left unchanged. The pointers are borrowed from the document and must not be deleted.
void GetSelectedObjects(ON_SimpleArray<const CRhinoObject*>& objects) {
  CRhinoDoc* doc = RhinoApp().ActiveDoc();
  if (!doc) return;
  CRhinoObjectIterator it(*doc, CRhinoObjectIterator::normal_or_locked_objects, CRhinoObjectIterator::active_objects);
  // The second argument leaves sub-object selection out: an object with just one face selected is
  // not listed.
  it.EnableSelectedFilter(true, false);
  for (CRhinoObject* object = it.First(); object; object = it.Next()) objects.Append(object);
}

}  // namespace LumoForRhino
