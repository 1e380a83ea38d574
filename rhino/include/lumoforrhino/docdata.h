// User data of the plug-in on host objects: the infinite-plane marker on a
// surface's attributes and the per-object render properties. Both are made
// by their class records when the host reads a document, copied with their
// owner and written back with it.
//
// Stored forms, inside the host's user-data record:
//   infinite plane  chunk 0x40008000 (value 0), version 0.1, bool m_bReserved
//   per object      chunk 0x40000000 (value 0), version 0.1, block chunk
//                   (docchunk.h) of the PerObjProperties payload
#pragma once
#include "core/perobjproperties.h"
#include "lumoforrhino/userdata.h"
#include "rhino/opennurbs.h"

namespace LumoForRhino {

// Marks a planar surface that a render treats as an infinite plane. Its
// user-data id is InfinitePlaneUserDataId(), under which the scene walk looks
// it up. Reading: version 0.1 reads the flag; another version or typecode,
// or a failed read, answers false (the host then keeps the stored bytes).
class RhinoInfinitePlaneObject : public ON_UserData {
  LUMO_USER_DATA_MEMBERS(RhinoInfinitePlaneObject)

  bool m_bReserved = false;  // stored and copied only
};

// The per-object render properties. A payload that does not serialise, or
// a version 0.1 payload that does not read, is shown in a message box.
// Another typecode or version answers false (the host then keeps the stored
// bytes).
class LumoForRhinoPerObjProperties : public TavLumoCore::PerObjProperties, public ON_UserData {
  LUMO_USER_DATA_MEMBERS(LumoForRhinoPerObjProperties)
};

}  // namespace LumoForRhino
