// LumoMeshData: the lists it creates, its stored layout and versions, reading
// over existing lists, and clone.
#include "core/meshdata.h"

#include <gtest/gtest.h>

#include <cstring>

#include "lighttest_support.h"

using namespace TavLumoCore;
using namespace lighttest;
using LmUtils::Vector;

namespace {

// A unit square of two triangles with face normals and material ids 3 and 4. The createParams
// flags stand for map channels, face normals, material ids and vertex normals, in that order.
std::shared_ptr<LumoMeshData> quad(bool withNormals, bool withMapChannel) {
  auto mesh = std::make_shared<LumoMeshData>();
  // The lists must exist before anything is added, because adding to a list that is not there does
  // nothing.
  mesh->createParams(withMapChannel, true, true, withNormals);
  mesh->addVertex(Vector(0, 0, 0));
  mesh->addVertex(Vector(1, 0, 0));
  mesh->addVertex(Vector(1, 1, 0));
  mesh->addVertex(Vector(0, 1, 0));
  if (withNormals)
    for (int i = 0; i < 4; ++i) mesh->addNormal(Vector(0, 0, 1));
  mesh->addFace(0, 1, 2);
  mesh->addFace(0, 2, 3);
  mesh->addFaceNormal(0, 1, 2);
  mesh->addFaceNormal(0, 2, 3);
  mesh->addFaceMtlID(3);
  mesh->addFaceMtlID(4);
  if (withMapChannel) {
    // The channel has usable vertex and face lists even though null is passed for both, so the
    // loops below can fill them directly.
    auto channel = std::make_shared<GeomMapChannel>(1, nullptr, nullptr);
    for (int i = 0; i < 4; ++i) channel->tverts->addElement(Vector(float(i), 0.5f, 0));
    for (int i : {0, 1, 2, 0, 2, 3}) channel->faces->addElement(i);
    mesh->map_channels->addChannel(channel);
  }
  // A name is set so that the tests can show that neither reading nor cloning brings it back.
  mesh->name = "quad";
  return mesh;
}

template <class List>
Bytes listPayload(const List &list) {
  return texturetest::payloadOf(list);
}

}  // namespace

TEST(LumoMeshData, CreateParamsAndAppending) {
  LumoMeshData mesh;
  EXPECT_FALSE(mesh.vertices);
  mesh.addVertex(Vector(1, 2, 3));  // no list: nothing happens
  mesh.addFace(0, 1, 2);
  EXPECT_EQ(mesh.getNumVertices(), 0);

  mesh.createParams(false, false, false, false);
  ASSERT_TRUE(mesh.vertices && mesh.faces);
  EXPECT_FALSE(mesh.normals || mesh.face_normals || mesh.face_mtlIDs || mesh.map_channels);
  EXPECT_STREQ(mesh.vertices->getName(), "vertices");
  EXPECT_STREQ(mesh.faces->getName(), "faces");
  // These three calls have no list to write to and must leave the mesh unchanged; the vertex and
  // face calls after them do take effect.
  mesh.addNormal(Vector(0, 0, 1));
  mesh.addFaceNormal(0, 0, 0);
  mesh.addFaceMtlID(1);
  mesh.addVertex(Vector(1, 2, 3));
  mesh.addFace(0, 0, 0);
  // A repeated face is kept, so the count becomes 2.
  mesh.addFace(0, 0, 0);
  EXPECT_EQ(mesh.getNumVertices(), 1);
  EXPECT_EQ(mesh.getNumFaces(), 2);

  mesh.createParams(true, true, true, true);
  EXPECT_STREQ(mesh.normals->getName(), "normals");
  EXPECT_STREQ(mesh.face_normals->getName(), "face_normals");
  EXPECT_STREQ(mesh.face_mtlIDs->getName(), "face_mtlIDs");
  EXPECT_STREQ(mesh.map_channels->getName(), "map_channels");
  EXPECT_EQ(mesh.getNumVertices(), 0);  // new lists replace the old ones
  // The first createParams made 2 lists and the second made 6, which gives 8.
  EXPECT_EQ(mesh.tracker.size(), 8);    // the replaced lists stay owned

  mesh.clearParams();
  EXPECT_FALSE(mesh.vertices || mesh.normals || mesh.faces || mesh.map_channels);
  EXPECT_EQ(mesh.tracker.size(), 0);
}

TEST(LumoMeshData, StoredLayoutWithVerticesAndFacesOnly) {
  LumoMeshData mesh;
  mesh.createParams(false, false, false, false);
  mesh.addVertex(Vector(1, 2, 3));
  mesh.addFace(0, 0, 0);
  mesh.name = "not stored";
  Stored s;
  // After the version word comes one presence byte for each of six lists, followed by the list
  // itself when the byte is 1. An absent list takes just the 0 byte, so the byte order here fixes
  // which list is read from which place.
  s.version(1).u8(1).bytes(listPayload(*mesh.vertices)).u8(0).u8(1).bytes(listPayload(*mesh.faces)).u8(0).u8(0).u8(0);
  const Bytes stored = texturetest::payloadOf(mesh);
  EXPECT_EQ(stored, s.b);
  ASSERT_GE(stored.size(), 5u);
  // Spelled out as bytes so that the check does not depend on the Stored helper: version 1.0 is 1
  // << 16, written low byte first as 00 00 01 00, then the presence byte of the vertices.
  EXPECT_EQ((Bytes{stored[0], stored[1], stored[2], stored[3], stored[4]}), (Bytes{0x00, 0x00, 0x01, 0x00, 0x01}));
}

TEST(LumoMeshData, RoundTripOfEveryList) {
  auto source = quad(true, true);
  const Bytes stored = texturetest::payloadOf(*source);
  LumoMeshData back;
  bool consumed = false;
  ASSERT_TRUE(readFrom(back, stored, &consumed));
  EXPECT_TRUE(consumed);
  // Storing the mesh again and comparing bytes covers every list at once; the checks below only
  // spot-check single values.
  EXPECT_EQ(texturetest::payloadOf(back), stored);
  EXPECT_TRUE(back.name.empty());
  ASSERT_TRUE(back.map_channels);
  ASSERT_EQ(back.map_channels->getNumChannels(), 1);
  EXPECT_EQ(back.map_channels->getChannel(0)->tverts->count(), 4);
  ASSERT_TRUE(back.face_mtlIDs);
  EXPECT_EQ(back.face_mtlIDs->getElements()[1], 4);
}

TEST(LumoMeshData, ReadingReplacesEveryList) {
  // A stored mesh without normals read into one that had them.
  LumoMeshData withoutNormals;
  withoutNormals.createParams(false, false, false, false);
  withoutNormals.addVertex(Vector(1, 1, 1));
  // The target starts with every list and four vertices, so anything left over from it would show
  // up below.
  auto target = quad(true, true);
  ASSERT_TRUE(readFrom(*target, texturetest::payloadOf(withoutNormals)));
  EXPECT_FALSE(target->normals);
  EXPECT_FALSE(target->map_channels);
  EXPECT_EQ(target->getNumVertices(), 1);
}

TEST(LumoMeshData, RefusedVersionsAndDamagedLists) {
  const Bytes stored = texturetest::payloadOf(*quad(true, false));
  // The major version is in the upper 16 bits, so these words are versions 2.0, 1.1 and 0.0. A
  // different minor number is refused too.
  for (uint32_t word : {0x00020000u, 0x00010001u, 0u}) {
    Bytes bad = stored;
    // Overwrites the version word low byte first, so 0x00020000 becomes 00 00 02 00.
    for (int i = 0; i < 4; ++i) bad[size_t(i)] = uint8_t(word >> (8 * i));
    // A new target each time, so its normals can only be missing if this very read dropped them.
    auto target = quad(true, true);
    EXPECT_FALSE(readFrom(*target, bad)) << std::hex << word;
    EXPECT_TRUE(target->normals) << "a refused version drops nothing";
  }
  LumoMeshData mesh;
  EXPECT_FALSE(readFrom(mesh, cut(stored, 1)));
  // A vertex list whose element size is not 12.
  Bytes badList = stored;
  // The version word and presence byte take 4 + 1 = 5 bytes, the list's version word and count 4 +
  // 4 = 8. Index 13 is therefore the low byte of the element size, changed from 12 to 8.
  badList[5 + 8] = 8;  // version, presence byte, list version word, count, then the element size
  EXPECT_FALSE(readFrom(mesh, badList));
}

TEST(LumoMeshData, Clone) {
  // Without normals: the copy has an empty normal list and no name.
  auto source = quad(false, false);
  auto copy = source->clone();
  ASSERT_TRUE(copy);
  ASSERT_TRUE(copy->normals);
  EXPECT_EQ(copy->normals->count(), 0);
  EXPECT_TRUE(copy->name.empty());
  EXPECT_FALSE(copy->map_channels);
  EXPECT_EQ(copy->getNumVertices(), 4);
  EXPECT_EQ(copy->getNumFaces(), 2);
  ASSERT_TRUE(copy->face_normals && copy->face_mtlIDs);
  EXPECT_EQ(copy->face_mtlIDs->getElements()[0], 3);

  // With everything: the same stored form, and lists of its own.
  auto full = quad(true, true);
  auto fullCopy = full->clone();
  // The stored form leaves the name out, so the two are equal although the copy has no name.
  EXPECT_EQ(texturetest::payloadOf(*fullCopy), texturetest::payloadOf(*full));
  EXPECT_NE(fullCopy->vertices, full->vertices);
  EXPECT_NE(fullCopy->map_channels->getChannel(0).get(), full->map_channels->getChannel(0).get());
  // Adding to the copy must not reach the source, which keeps its four vertices.
  fullCopy->addVertex(Vector(5, 5, 5));
  EXPECT_EQ(full->getNumVertices(), 4);
}
