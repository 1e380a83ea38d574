// The document-data classes: the infinite-plane marker, the per-object
// properties, and the user-data part of the options (their section is
// written and read in options.cpp).
#include "lumoforrhino/docdata.h"

#include "lumoforrhino/docchunk.h"
#include "lumoforrhino/options.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/render.h"
#include "mfc/afxwin.h"

namespace LumoForRhino {

namespace {

constexpr unsigned int kPlaneChunk = 0x40008000u;
constexpr unsigned int kPerObjectChunk = 0x40000000u;

// The user-data part and each class's own data, as duplicates and the class
// records copy them.
void CopyPlane(RhinoInfinitePlaneObject& d, const RhinoInfinitePlaneObject& s) {
  static_cast<ON_UserData&>(d) = s;
  d.m_bReserved = s.m_bReserved;
}
void CopyOptions(LumoForRhinoOptions& d, const LumoForRhinoOptions& s) {
  static_cast<ON_UserData&>(d) = s;
  d.m_options = s.m_options;
}
void CopyPerObject(LumoForRhinoPerObjProperties& d, const LumoForRhinoPerObjProperties& s) {
  static_cast<ON_UserData&>(d) = s;
  d.copy(s);
}

}  // namespace

// Class records, registered with the host when the library loads, and the
// user-data ids.
LUMO_USER_DATA_OPERATIONS(RhinoInfinitePlaneObject, CopyPlane, "D1F0B36A-7C84-4E2B-9A15-60E8C4B2F907",
                          L"Lumo Infinite Plane", ON::userdata_object)
LUMO_USER_DATA_OPERATIONS(LumoForRhinoOptions, CopyOptions, "5E27A9C4-0B63-4D18-B7F2-93C1E6A0D84B",
                          L"LumoForRhinoOptions", ON::userdata_object)
LUMO_USER_DATA_OPERATIONS(LumoForRhinoPerObjProperties, CopyPerObject, "8B4D61E2-39A7-4C05-A1F8-7E2D0C9B5A63",
                          L"Lumo Per Object Properties", ON::userdata_object)

const ON_UUID RhinoInfinitePlaneObject::m_userdata_id = ON_UuidFromString("3B0F6A52-8C1D-4E27-A9B4-70D2E51C86F3");
const ON_UUID LumoForRhinoOptions::m_userdata_id = ON_UuidFromString("A4E1C0B7-5D92-4F3A-8E61-2B7C9D04F318");
const ON_UUID LumoForRhinoPerObjProperties::m_userdata_id =
    ON_UuidFromString("C3A85F19-E624-4B70-8D3E-15F9A7B20C6D");

const ON_UUID& InfinitePlaneUserDataId() { return RhinoInfinitePlaneObject::m_userdata_id; }

// ---------------------------------------------------------------------------
// Infinite plane

RhinoInfinitePlaneObject::RhinoInfinitePlaneObject() { InitPlugInUserData(*this, m_userdata_id); }

bool RhinoInfinitePlaneObject::Write(ON_BinaryArchive& archive) const {
  if (!archive.BeginWrite3dmChunk(kPlaneChunk, 0)) return false;
  const bool ok = archive.Write3dmChunkVersion(0, 1);
  if (ok) archive.WriteBool(m_bReserved);
  return archive.EndWrite3dmChunk() && ok;
}

bool RhinoInfinitePlaneObject::Read(ON_BinaryArchive& archive) {
  unsigned int typecode = 0;
  ON__INT64 value = 0;
  if (!archive.BeginRead3dmChunk(&typecode, &value)) return false;
  int major = 0, minor = 0;
  // Another version is refused: the host keeps its stored bytes and writes
  // them back, where defaults would replace the newer data.
  bool ok = typecode == kPlaneChunk && archive.Read3dmChunkVersion(&major, &minor) && major == 0 && minor == 1;
  if (ok) ok = archive.ReadBool(&m_bReserved);
  return archive.EndRead3dmChunk() && ok;
}

// ---------------------------------------------------------------------------
// Options

LumoForRhinoOptions::LumoForRhinoOptions() : m_options(std::make_shared<TavLumoCore::AllOptions>()) {
  InitPlugInUserData(*this, m_userdata_id);
}

LumoForRhinoOptions::~LumoForRhinoOptions() = default;

// ---------------------------------------------------------------------------
// Per-object properties

LumoForRhinoPerObjProperties::LumoForRhinoPerObjProperties() { InitPlugInUserData(*this, m_userdata_id); }

bool LumoForRhinoPerObjProperties::Write(ON_BinaryArchive& archive) const {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  TavLumoCore::QuickArchive payload(1);
  if (!Serialize(payload) || payload.writeFailed()) {
    AfxMessageBox(L"Failed to serialize Per Object Properties to QuickArchive", MB_OK);
    return false;
  }
  if (!archive.BeginWrite3dmChunk(kPerObjectChunk, 0)) return false;
  const bool ok = archive.Write3dmChunkVersion(0, 1) && WriteQuickArchiveTo3dm(payload, archive);
  return archive.EndWrite3dmChunk() && ok;
}

bool LumoForRhinoPerObjProperties::Read(ON_BinaryArchive& archive) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  unsigned int typecode = 0;
  ON__INT64 value = 0;
  if (!archive.BeginRead3dmChunk(&typecode, &value)) return false;
  int major = 0, minor = 0;
  // Another typecode or version is refused, as for the infinite plane.
  bool ok = typecode == kPerObjectChunk && archive.Read3dmChunkVersion(&major, &minor) && major == 0 && minor == 1;
  if (ok) {
    TavLumoCore::QuickArchive payload(1);
    ok = ReadQuickArchiveFrom3dm(archive, payload) && Deserialize(payload);
    if (!ok) AfxMessageBox(L"Failed to deserialize Per Object Properties from QuickArchive", MB_OK);
  }
  return archive.EndRead3dmChunk() && ok;
}

}  // namespace LumoForRhino
