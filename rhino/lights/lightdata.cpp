// The seven light records: construction, class records, copies and their
// storage in the document.
#include <functional>

#include "lumoforrhino/docchunk.h"
#include "lumoforrhino/lights.h"
#include "lumoforrhino/plugin.h"
#include "mfc/afxwin.h"

namespace LumoForRhino {

namespace {

constexpr unsigned int kLightChunk = 0x40000000u;

// Which failures of the current form show the read message.
enum class CurrentFailureText { None, BlockOrPayload, Anything };

// How a kind stores itself. The flat forms are the minors from
// `oldestFlatMinor` up to the current one.
struct RecordFormat {
  const wchar_t* description;
  int major;
  int minor;
  int oldestFlatMinor;
  const wchar_t* writeFailText;  // null: no message
  const wchar_t* readFailText;   // null: no message; always shown when the flat payload fails
  CurrentFailureText currentText;
};

// The omni, rectangle, sphere and spot texts go through the toolkit's
// translation lookup, whose catalogue is empty here: the English text stands.
const RecordFormat kIESFormat = {L"LumoForRhinoIESLight", 0, 2, 1, L"Failed to serialize LumoForRhinoIESLight",
                                 L"Failed to deserialize LumoforRhinoIESLight", CurrentFailureText::None};
const RecordFormat kMayaDirectFormat = {L"LumoForRhinoMayaDirectLight", 1, 1, 0,
                                        L"Failed to serialize LumoForRhinoMayaDirectLight",
                                        L"Failed to deserialize LumoForRhinoMayaDirectLight", CurrentFailureText::None};
const RecordFormat kOmniFormat = {L"LumoForRhinoOmniLight", 0, 2, 1, L"Failed to serialize LumoForRhinoOmniLight",
                                  L"Failed to deserialize LumoforRhinoOmniLight", CurrentFailureText::BlockOrPayload};
const RecordFormat kRectangleFormat = {L"LumoForRhinoRectangleLight", 0, 2, 1,
                                       L"Failed to serialize LumoForRhinoRectangleLight",
                                       L"Failed to deserialize LumoForRhinoRectangleLight",
                                       CurrentFailureText::BlockOrPayload};
const RecordFormat kSphereFormat = {L"LumoForRhinoSphereLight", 0, 2, 1, L"Failed to serialize SphereLight to QuickArchive",
                                    L"Failed to deserialize LumoForRhinoSphereLight", CurrentFailureText::None};
const RecordFormat kSpotFormat = {L"LumoForRhinoSpotLight", 0, 2, 1, L"Failed to serialize SpotLight to QuickArchive",
                                  L"Failed to deserialize LumoForRhinoSpotLight", CurrentFailureText::Anything};
const RecordFormat kSunFormat = {L"LumoForRhinoSunLight", 0, 3, 1, nullptr, nullptr, CurrentFailureText::None};

// ---- The kinds' extras ----

// Written after the payload.
template <class R>
bool WriteExtra(const R&, ON_BinaryArchive&) {
  return true;
}
bool WriteExtra(const LumoForRhinoSpotLight& r, ON_BinaryArchive& a) { return a.WriteFloat(r.m_hotSpot); }
bool WriteExtra(const LumoForRhinoSphereLight& r, ON_BinaryArchive& a) {
  return a.WriteUuid(r.SphereObject().ObjectUuid());
}

// Read after the payload's bytes. What was read is applied once the core
// light has been read, since its reader starts from the defaults.
template <class R>
bool ReadExtra(R&, ON_BinaryArchive&, int /*minor*/, bool /*flat*/, std::function<void()>&) {
  return true;
}
bool ReadExtra(LumoForRhinoSpotLight& r, ON_BinaryArchive& a, int, bool, std::function<void()>& apply) {
  float hotSpot = 0.0f;
  if (!a.ReadFloat(&hotSpot)) return false;
  apply = [&r, hotSpot] { r.m_hotSpot = hotSpot; };
  return true;
}
bool ReadExtra(LumoForRhinoSphereLight& r, ON_BinaryArchive& a, int, bool, std::function<void()>& apply) {
  ON_UUID id = ON_nil_uuid;
  if (!a.ReadUuid(id)) return false;
  // The surface may come later in the document: the reference keeps the id
  // whether or not the object is there yet.
  apply = [&r, id] { r.SetSphereObject(id); };
  return true;
}
bool ReadExtra(LumoForRhinoSunLight& r, ON_BinaryArchive& a, int minor, bool flat, std::function<void()>& apply) {
  if (!flat || minor != 1) return true;
  bool enabled = true;
  if (!a.ReadBool(&enabled)) return false;
  apply = [&r, enabled] { r.enabled = enabled; };
  return true;
}

// Copied with the record, beside the core light and the user-data part.
template <class R>
void CopyExtras(R&, const R&) {}
void CopyExtras(LumoForRhinoSpotLight& d, const LumoForRhinoSpotLight& s) { d.m_hotSpot = s.m_hotSpot; }
void CopyExtras(LumoForRhinoSphereLight& d, const LumoForRhinoSphereLight& s) {
  d.SetSphereObject(s.SphereObject().ObjectUuid());
}
void CopyExtras(LumoForRhinoSunLight& d, const LumoForRhinoSunLight& s) { d.enabled = s.enabled; }

// ---- The family's operations ----

template <class R, class Core>
void CopyRecord(R& d, const R& s) {
  static_cast<Core&>(d) = static_cast<const Core&>(s);
  static_cast<ON_UserData&>(d) = static_cast<const ON_UserData&>(s);
  CopyExtras(d, s);
}

template <class R>
bool WriteRecord(const R& r, ON_BinaryArchive& a, const RecordFormat& f) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  TavLumoCore::QuickArchive payload(1);
  if (!r.Serialize(payload) || payload.writeFailed()) {
    if (f.writeFailText) AfxMessageBox(f.writeFailText, MB_OK);
    return false;
  }
  if (!a.BeginWrite3dmChunk(kLightChunk, 0)) return false;
  bool ok = a.Write3dmChunkVersion(f.major, f.minor) && WriteQuickArchiveTo3dm(payload, a);
  if (ok) ok = WriteExtra(r, a);
  return a.EndWrite3dmChunk() && ok;
}

template <class R>
bool ReadRecord(R& r, ON_BinaryArchive& a, const RecordFormat& f) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  unsigned int typecode = 0;
  ON__INT64 value = 0;
  if (!a.BeginRead3dmChunk(&typecode, &value)) return false;
  bool ok = false;
  const wchar_t* message = nullptr;
  int major = 0, minor = 0;
  if (typecode == kLightChunk && a.Read3dmChunkVersion(&major, &minor) && major == f.major) {
    std::function<void()> apply;
    if (minor == f.minor) {
      TavLumoCore::QuickArchive payload(1);
      const bool block = ReadQuickArchiveFrom3dm(a, payload);
      const bool extra = block && ReadExtra(r, a, minor, false, apply);
      ok = extra && r.Deserialize(payload);
      if (!ok && (f.currentText == CurrentFailureText::Anything ||
                  (f.currentText == CurrentFailureText::BlockOrPayload && (!block || extra))))
        message = f.readFailText;
    } else if (minor >= f.oldestFlatMinor && minor < f.minor) {
      ON_SimpleArray<char> bytes;
      if (a.ReadArray(bytes) && ReadExtra(r, a, minor, true, apply)) {
        TavLumoCore::QuickArchive payload(bytes.Array(), bytes.Count());
        ok = r.Deserialize(payload);
        if (!ok) message = f.readFailText;
      }
    }
    if (apply) apply();
  }
  if (message) AfxMessageBox(message, MB_OK);
  return a.EndRead3dmChunk() && ok;
}

}  // namespace

// The operations of a record class: those of every user data (userdata.h;
// the class record with the class id, copies of the core light, the user-data
// part and the kind's extras, the description of the kind's format) and the
// storage by that format.
#define LUMO_LIGHT_RECORD_OPERATIONS(Record, Core, classId, format, objectType)                             \
  LUMO_USER_DATA_OPERATIONS(Record, (CopyRecord<Record, TavLumoCore::Core>), classId, format.description,    \
                            objectType)                                                                      \
  bool Record::Write(ON_BinaryArchive& archive) const { return WriteRecord(*this, archive, format); }       \
  bool Record::Read(ON_BinaryArchive& archive) { return ReadRecord(*this, archive, format); }

// User-data identifiers: one per kind, for finding a record on a light.
const ON_UUID LumoForRhinoIESLight::m_userdata_id = ON_UuidFromString("8E550687-AF97-4614-8E00-F73050757128");
const ON_UUID LumoForRhinoMayaDirectLight::m_userdata_id = ON_UuidFromString("94EDEB51-859F-4453-98B4-0300FB1586DA");
const ON_UUID LumoForRhinoOmniLight::m_userdata_id = ON_UuidFromString("5F0F9C08-FC0A-440F-9136-C7EAD8515087");
const ON_UUID LumoForRhinoRectangleLight::m_userdata_id = ON_UuidFromString("C76BC823-AECE-4707-AB17-6BDD372EB9AB");
const ON_UUID LumoForRhinoSphereLight::m_userdata_id = ON_UuidFromString("F5F88003-AF6E-449C-8726-203F3552EF3F");
const ON_UUID LumoForRhinoSpotLight::m_userdata_id = ON_UuidFromString("2644EB04-68CE-4844-A5A9-55B604BEFA96");
const ON_UUID LumoForRhinoSunLight::m_userdata_id = ON_UuidFromString("09B434F2-9BEF-4F52-83BF-EFBB960F8914");

// ---------------------------------------------------------------------------

LumoForRhinoIESLight::LumoForRhinoIESLight() { InitPlugInUserData(*this, m_userdata_id); }
LUMO_LIGHT_RECORD_OPERATIONS(LumoForRhinoIESLight, IESLight, "582A64E0-9F70-4CC6-8011-F3B1DD201AFB", kIESFormat,
                             ON::userdata_object)
LUMO_USER_DATA_CAST_OPERATIONS(LumoForRhinoIESLight)

LumoForRhinoMayaDirectLight::LumoForRhinoMayaDirectLight() { InitPlugInUserData(*this, m_userdata_id); }
LUMO_LIGHT_RECORD_OPERATIONS(LumoForRhinoMayaDirectLight, MayaDirectLight, "426BC435-BFE1-474C-B60B-76B2CA5871A1",
                             kMayaDirectFormat, ON::userdata_object)

LumoForRhinoOmniLight::LumoForRhinoOmniLight() {
  InitPlugInUserData(*this, m_userdata_id);
  decay = 0.0f;
  intensity = 1.0f;
}
LUMO_LIGHT_RECORD_OPERATIONS(LumoForRhinoOmniLight, OmniLight, "8F9CD3A6-3182-4ABE-99C2-D96A8A612D18", kOmniFormat,
                             ON::userdata_object)

LumoForRhinoRectangleLight::LumoForRhinoRectangleLight() {
  InitPlugInUserData(*this, m_userdata_id);
  intensity = 1.0f;
  noDecay = true;
}
LUMO_LIGHT_RECORD_OPERATIONS(LumoForRhinoRectangleLight, RectangleLight, "30D0CCD9-DC17-4BCF-80A8-C6BD3600E4B6",
                             kRectangleFormat, ON::userdata_object)
LUMO_USER_DATA_CAST_OPERATIONS(LumoForRhinoRectangleLight)

LumoForRhinoSphereLight::LumoForRhinoSphereLight() { InitPlugInUserData(*this, m_userdata_id); }
LUMO_LIGHT_RECORD_OPERATIONS(LumoForRhinoSphereLight, SphereLight, "85F62D8C-DBE9-4462-BB4A-E2215D4F4B81", kSphereFormat,
                             ON::userdata_object)
LUMO_USER_DATA_CAST_OPERATIONS(LumoForRhinoSphereLight)

bool LumoForRhinoSphereLight::SetSphereObject(const ON_UUID& object_id) {
  m_sphere = CRhinoObjRef(object_id);
  return m_sphere.Object() != nullptr;
}

LumoForRhinoSpotLight::LumoForRhinoSpotLight() {
  InitPlugInUserData(*this, m_userdata_id);
  intensity = 1.0f;
  decay = 0.0f;
}
LUMO_LIGHT_RECORD_OPERATIONS(LumoForRhinoSpotLight, SpotLight, "2002A2C1-FCD3-481A-8125-9120981B700B", kSpotFormat,
                             ON::userdata_object)
LUMO_USER_DATA_CAST_OPERATIONS(LumoForRhinoSpotLight)

LumoForRhinoSunLight::LumoForRhinoSunLight() {
  InitPlugInUserData(*this, m_userdata_id);
  enabled = true;
}
LUMO_LIGHT_RECORD_OPERATIONS(LumoForRhinoSunLight, SunLight, "DFC4983E-E3E5-48B6-A05D-0C135D83DAE0", kSunFormat,
                             ON::light_object)

}  // namespace LumoForRhino
