// A light record of the plug-in as the document's user data of its host
// light: the JSON keys a document gives a light that carries the record.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "lumoforrhino/plugin.h"
#include "rhino/host.h"

namespace lightrecord {

inline std::string IdText(const ON_UUID &id) {
  ON_String s;
  ON_UuidToString(id, s);
  return s.Array();
}

template <class Record>
std::string UserData(const Record &record, const char *className) {
  ON_Write3dmBufferArchive archive;
  EXPECT_TRUE(record.Write(archive));
  return std::string(R"("user_data": [{"class": ")") + className + R"(", "class_id": ")" +
         IdText(Record::m_class_id.Uuid()) + R"(", "id": ")" + IdText(Record::m_userdata_id) +
         R"(", "application": ")" + IdText(LumoForRhino::LumoForRhinoPlugInId()) +
         R"(", "copy_count": 1, "data": ")" + RhinoHost::Base64Encode(archive.Bytes()) + R"("}])";
}

}  // namespace lightrecord
