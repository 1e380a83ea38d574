// The renderer's light kinds on host lights.
//
// A host light becomes a renderer light by carrying a record of one of seven
// kinds as user data. Each record is at the same time the core light of its
// kind (first base) and host user data (second base): the property pages edit
// it in place, the document stores it through Write/Read, and a render exports
// a copy of its core light placed from the host light.
//
// Stored form, inside the host's user-data record:
//   chunk 0x40000000 (value 0), version major.minor (table)
//     payload  the core light's QuickArchive as a block chunk (docchunk.h)
//     extra    sphere: the sphere object's id (uuid); spot: the hot-spot float
//
//   kind         description                    writes  reads
//   IES          "LumoForRhinoIESLight"         0.2     0.1 0.2
//   directional  "LumoForRhinoMayaDirectLight"  1.1     1.0 1.1
//   omni         "LumoForRhinoOmniLight"        0.2     0.1 0.2
//   rectangle    "LumoForRhinoRectangleLight"   0.2     0.1 0.2
//   sphere       "LumoForRhinoSphereLight"      0.2     0.1 0.2
//   spot         "LumoForRhinoSpotLight"        0.2     0.1 0.2
//   sun          "LumoForRhinoSunLight"         0.3     0.1 0.2 0.3
//
// The older ("flat") minor versions store the payload as one char array of
// the archive's bytes, followed by the same extra; the sun's 0.1 has its
// enable flag (bool) after the array, its 0.2 the array alone.
#pragma once
#include <memory>
#include <type_traits>

#include "core/light.h"
#include "lumoforrhino/userdata.h"
#include "rhino/sdk.h"

namespace LumoForRhino {

// ---------------------------------------------------------------------------
// Records

// Every record class has the members of the plug-in's user data
// (userdata.h); its constructor sets the core light's defaults, then the
// user-data part, then the kind's own defaults.

class LumoForRhinoIESLight : public TavLumoCore::IESLight, public ON_UserData {
  LUMO_USER_DATA_MEMBERS(LumoForRhinoIESLight)
  LUMO_USER_DATA_CAST(LumoForRhinoIESLight)

  // The placement from a host light: the direction frame at its location.
  // std::invalid_argument without a host light.
  LmUtils::Transform GetCurrentTM(const ON_Light* pParentLight) const;
};

class LumoForRhinoMayaDirectLight : public TavLumoCore::MayaDirectLight, public ON_UserData {
  LUMO_USER_DATA_MEMBERS(LumoForRhinoMayaDirectLight)

  // The direction the light shines from (the host direction reversed).
  // std::invalid_argument without a host light.
  LmUtils::Vector GetCurrentDirection(const ON_Light* pParentLight) const;
  // The light's multiplier. The core directional light keeps it in its
  // first spare float (stored, not handed to the renderer as such).
  float Intensity() const { return spareFloatA; }
  void SetIntensity(float value) { spareFloatA = value; }
};

// Defaults changed on creation: decay 0, multiplier 1.
class LumoForRhinoOmniLight : public TavLumoCore::OmniLight, public ON_UserData {
  LUMO_USER_DATA_MEMBERS(LumoForRhinoOmniLight)

  // Identity axes at the host light's location.
  LmUtils::Transform GetCurrentTM(const ON_Light* pParentLight) const;
};

// Defaults changed on creation: multiplier 1, no decay.
class LumoForRhinoRectangleLight : public TavLumoCore::RectangleLight, public ON_UserData {
  LUMO_USER_DATA_MEMBERS(LumoForRhinoRectangleLight)
  LUMO_USER_DATA_CAST(LumoForRhinoRectangleLight)

  // The rectangle's frame: origin at its centre, x and y along the host
  // light's length and width (unit), z the host direction reversed.
  LmUtils::Transform GetCurrentTM(const ON_Light* pParentLight) const;
  // Half the lengths of the host light's width and length vectors.
  float GetCurrentWidth(const ON_Light* pParentLight) const;
  float GetCurrentLength(const ON_Light* pParentLight) const;
};

class LumoForRhinoSphereLight : public TavLumoCore::SphereLight, public ON_UserData {
  LUMO_USER_DATA_MEMBERS(LumoForRhinoSphereLight)
  LUMO_USER_DATA_CAST(LumoForRhinoSphereLight)

  // Refers to the host object with this id (the sphere surface); true when
  // the active document has it.
  bool SetSphereObject(const ON_UUID& object_id);
  const CRhinoObjRef& SphereObject() const { return m_sphere; }
  // The host light's transform in the active view's viewport (world
  // coordinates) with its origin at the light's location in the world;
  // false, leaving `transform` alone, without an active view.
  bool GetCurrentTM(const ON_Light* pParentLight, LmUtils::Transform& transform) const;

 private:
  CRhinoObjRef m_sphere;
};

// Defaults changed on creation: multiplier 1, decay 0; hot spot 0.5.
class LumoForRhinoSpotLight : public TavLumoCore::SpotLight, public ON_UserData {
  LUMO_USER_DATA_MEMBERS(LumoForRhinoSpotLight)
  LUMO_USER_DATA_CAST(LumoForRhinoSpotLight)

  // The direction frame at the host light's location.
  LmUtils::Transform GetCurrentTM(const ON_Light* pParentLight) const;

  // The host light's hot spot as of the last export (stored after the payload).
  float m_hotSpot = 0.5f;
};

class LumoForRhinoSunLight : public TavLumoCore::SunLight, public ON_UserData {
  LUMO_USER_DATA_MEMBERS(LumoForRhinoSunLight)

  // The direction frame of the reversed host direction, origin 0.
  LmUtils::Transform GetCurrentTM(const ON_Light* pParentLight) const;
};

// ---------------------------------------------------------------------------
// Export into the render scene
//
// Each export places the record from the host light (the record keeps what it
// set), copies the record's core light and hands the copy to the plug-in
// renderer's exportLight. Answers: 0 without a renderer, a host light or a
// record (nothing changes); 1 for a disabled record (nothing is exported);
// otherwise 1 when the renderer made the light, else 0.

int ExportIESLight(const ON_Light* light, LumoForRhinoIESLight* record);
// The copy's colour is multiplied by the record's intensity; the record keeps
// its own colour.
int ExportMayaDirectLight(const ON_Light* light, LumoForRhinoMayaDirectLight* record);
int ExportOmniLight(const ON_Light* light, LumoForRhinoOmniLight* record);
int ExportRectangleLight(const ON_Light* light, LumoForRhinoRectangleLight* record);
// The radius comes from the record's sphere surface (0, exporting nothing,
// when its size query fails; kept when the surface is gone); the transform
// from the active view (kept without one).
int ExportSphereLight(const ON_Light* light, LumoForRhinoSphereLight* record);
int ExportSpotLight(const ON_Light* light, LumoForRhinoSpotLight* record);
int ExportSunLight(const ON_Light* light, LumoForRhinoSunLight* record);

// The active document's model units as the core's unit index (the index of
// unitScaleToMeters): no unit system counts as metres. A custom unit system
// writes -1 and its scale (metres per unit) and answers false; an unknown
// unit system (or no document) writes nothing and answers true.
bool GetDocumentUnitIndex(int& unitIndex, float& customScale);

// The length of one of the active document's model units in metres (the
// custom scale of a custom unit system); false, leaving `metres` alone, when
// the document gives no usable length.
bool GetDocumentMetersPerUnit(double& metres);

// Records that keep the document's unit index and custom unit scale (in
// their spare integer and float; the directional record keeps the scale in
// its second spare float, its first is its multiplier). Neither is passed to
// the renderer: the photometric `units` of a record are a field of their own.
template <class Record, class = void>
struct LightRecordHasUnits : std::false_type {};
template <class Record>
struct LightRecordHasUnits<Record, std::void_t<decltype(Record::spareInt), decltype(Record::spareFloat)>>
    : std::true_type {};
template <>
struct LightRecordHasUnits<LumoForRhinoMayaDirectLight> : std::true_type {};
template <class Record>
float& CustomUnitScaleOf(Record& record) {
  return record.spareFloat;
}
inline float& CustomUnitScaleOf(LumoForRhinoMayaDirectLight& record) { return record.spareFloatB; }

// Sets a record's document unit index and custom unit scale from the active
// document (GetDocumentUnitIndex); records without them are left alone.
template <class Record>
void SetRecordDocumentUnits(Record& record) {
  if constexpr (LightRecordHasUnits<Record>::value) {
    int unitIndex = record.spareInt;
    float customScale = CustomUnitScaleOf(record);
    GetDocumentUnitIndex(unitIndex, customScale);
    record.spareInt = unitIndex;
    CustomUnitScaleOf(record) = customScale;
  }
}

}  // namespace LumoForRhino
