// Helpers of the tests of the plug-in's document data: chunks written by
// hand, user data written to and read from bytes, and a core archive's bytes
// as the char array of the older flat forms.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/quickarchive.h"
#include "core/serializable.h"
#include "rhino/opennurbs.h"

namespace docdata {

using Bytes = std::vector<unsigned char>;

// The bytes written into the archive, as one char array.
inline ON_SimpleArray<char> ArchiveArray(const TavLumoCore::QuickArchive& archive) {
  ON_SimpleArray<char> bytes;
  for (uint64_t i = 0; i < archive.writePosition(); ++i)
    bytes.Append(static_cast<char>(
        (*archive.getPage(i / TavLumoCore::QuickArchive::kPageSize))[i % TavLumoCore::QuickArchive::kPageSize]));
  return bytes;
}

// The object's payload as one char array.
inline ON_SimpleArray<char> PayloadArray(const TavLumoCore::OrvaneSerializable& object) {
  TavLumoCore::QuickArchive archive(1);
  EXPECT_TRUE(object.Serialize(archive));
  return ArchiveArray(archive);
}

inline Bytes PayloadBytes(const TavLumoCore::OrvaneSerializable& object) {
  const ON_SimpleArray<char> array = PayloadArray(object);
  return Bytes(array.Array(), array.Array() + array.Count());
}

// A chunk written by hand: version, then whatever `body` writes.
inline Bytes HandChunk(int major, int minor, const std::function<void(ON_BinaryArchive&)>& body,
                       unsigned int typecode = 0x40000000u) {
  ON_Write3dmBufferArchive a;
  EXPECT_TRUE(a.BeginWrite3dmChunk(typecode, 0));
  EXPECT_TRUE(a.Write3dmChunkVersion(major, minor));
  body(a);
  EXPECT_TRUE(a.EndWrite3dmChunk());
  return a.Bytes();
}

inline Bytes Written(const ON_Object& data) {
  ON_Write3dmBufferArchive a;
  EXPECT_TRUE(data.Write(a));
  EXPECT_EQ(a.ChunkDepth(), 0);
  return a.Bytes();
}

// Reads the bytes into the object; the archive must be back at depth 0 and
// at the end afterwards, whatever the answer.
inline bool ReadInto(ON_Object& data, const Bytes& bytes) {
  ON_Read3dmBufferArchive a(bytes);
  const bool ok = data.Read(a);
  EXPECT_EQ(a.ChunkDepth(), 0);
  EXPECT_TRUE(a.AtEnd());
  return ok;
}

}  // namespace docdata
