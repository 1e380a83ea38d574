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
#include "rhino/opennurbs.h"

namespace LumoForRhino {

// Marks a planar surface that a render treats as an infinite plane. Its
// user-data id is InfinitePlaneUserDataId(), under which the scene walk looks
// it up.
class RhinoInfinitePlaneObject : public ON_UserData {
 public:
  static const ON_ClassId m_class_id;

  RhinoInfinitePlaneObject();
  const ON_ClassId* ClassId() const override;
  ON_Object* DuplicateObject() const override;
  bool Write(ON_BinaryArchive& archive) const override;
  // Version 0.1 reads the flag; any other version is skipped and accepted.
  // False for another typecode or a failed read.
  bool Read(ON_BinaryArchive& archive) override;
  ON::object_type ObjectType() const override { return ON::userdata_object; }
  bool GetDescription(ON_wString& description) override;
  bool Archive() const override { return true; }

  bool m_bReserved = false;  // stored and copied only
};

class LumoForRhinoPerObjProperties : public TavLumoCore::PerObjProperties, public ON_UserData {
 public:
  static const ON_ClassId m_class_id;
  static const ON_UUID m_userdata_id;

  LumoForRhinoPerObjProperties();
  const ON_ClassId* ClassId() const override;
  ON_Object* DuplicateObject() const override;
  // A payload that does not serialise is shown in a message box; nothing is
  // written then.
  bool Write(ON_BinaryArchive& archive) const override;
  // Any typecode; version 0.1 reads the properties (a failure is shown in a
  // message box), any other version is skipped and accepted.
  bool Read(ON_BinaryArchive& archive) override;
  ON::object_type ObjectType() const override { return ON::userdata_object; }
  bool GetDescription(ON_wString& description) override;
  bool Archive() const override { return true; }
};

}  // namespace LumoForRhino
