// What every user-data class of the plug-in has: a class record that the
// host recreates it by when it reads a document, a fixed user-data id it is
// found by, and the host's operations on user data. The constructor sets
// the user-data part with InitPlugInUserData (plugin.h).
#pragma once
#include "rhino/opennurbs.h"

// The members of a user-data class: its class record and user-data id, its
// default constructor and the host's operations (Archive answers true).
#define LUMO_USER_DATA_MEMBERS(Class)                    \
 public:                                                 \
  static const ON_ClassId m_class_id;                    \
  static const ON_UUID m_userdata_id;                    \
  Class();                                               \
  const ON_ClassId* ClassId() const override;            \
  ON_Object* DuplicateObject() const override;           \
  ON::object_type ObjectType() const override;           \
  bool GetDescription(ON_wString& description) override; \
  bool Archive() const override { return true; }         \
  bool Write(ON_BinaryArchive& archive) const override;  \
  bool Read(ON_BinaryArchive& archive) override;

// The user data when it is of this class, else null.
#define LUMO_USER_DATA_CAST(Class)                  \
  static Class* Cast(ON_UserData* data);            \
  static const Class* Cast(const ON_UserData* data);

// Definitions of a class declared with LUMO_USER_DATA_MEMBERS, given
// `copy(Class& destination, const Class& source)`, which assigns the
// user-data part and copies the class's own data: the class record (class
// name, base "ON_UserData", a create function, a copy function that takes
// only a pair of the class, and the class id text), ClassId, DuplicateObject
// (a new instance made by `copy`), ObjectType, GetDescription and Cast.
#define LUMO_USER_DATA_OPERATIONS(Class, copy, classIdText, descriptionText, objectType)                   \
  const ON_ClassId Class::m_class_id(                                                                      \
      #Class, "ON_UserData", []() -> ON_Object* { return new Class(); },                                   \
      [](const ON_Object* src, ON_Object* dst) {                                                           \
        if (!src || !dst || !src->IsKindOf(&Class::m_class_id) || !dst->IsKindOf(&Class::m_class_id))      \
          return false;                                                                                    \
        if (src != dst) copy(*static_cast<Class*>(dst), *static_cast<const Class*>(src));                  \
        return true;                                                                                       \
      },                                                                                                   \
      classIdText);                                                                                        \
  const ON_ClassId* Class::ClassId() const { return &m_class_id; }                                         \
  ON_Object* Class::DuplicateObject() const {                                                              \
    auto* duplicate = new Class();                                                                         \
    copy(*duplicate, *this);                                                                               \
    return duplicate;                                                                                      \
  }                                                                                                        \
  ON::object_type Class::ObjectType() const { return objectType; }                                         \
  bool Class::GetDescription(ON_wString& description) {                                                    \
    description = descriptionText;                                                                         \
    return true;                                                                                           \
  }

#define LUMO_USER_DATA_CAST_OPERATIONS(Class)                                                              \
  Class* Class::Cast(ON_UserData* data) {                                                                  \
    return data && data->IsKindOf(&m_class_id) ? static_cast<Class*>(data) : nullptr;                      \
  }                                                                                                        \
  const Class* Class::Cast(const ON_UserData* data) { return Cast(const_cast<ON_UserData*>(data)); }
