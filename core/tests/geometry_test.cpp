// Geometry kinds, nodes and fog volumes: factory, stored layouts, round
// trips, the older displaced-mesh form, refused versions, clone and copy.
#include "core/geometry.h"

#include <gtest/gtest.h>

#include "core/meshdata.h"
#include "core/node.h"
#include "core/texture.h"
#include "core/volume.h"
#include "lighttest_support.h"

using namespace TavLumoCore;
using namespace lighttest;
using LmUtils::AColor;
using LmUtils::Color;
using LmUtils::Transform;
using LmUtils::Vector;

namespace {

// One triangle with one normal per vertex. Its counts of 3 vertices, 1 face and 3 normals are what
// EveryKindRoundTrips looks for after reading it back.
std::shared_ptr<LumoMeshData> triangleMesh() {
  auto mesh = std::make_shared<LumoMeshData>();
  mesh->createParams(false, false, false, true);
  mesh->addVertex(Vector(0, 0, 0));
  mesh->addVertex(Vector(1, 0, 0));
  mesh->addVertex(Vector(0, 1, 0));
  for (int i = 0; i < 3; ++i) mesh->addNormal(Vector(0, 0, 1));
  mesh->addFace(0, 1, 2);
  return mesh;
}

std::shared_ptr<BaseTexture> colourTexture(float r) {
  return std::make_shared<AColorTexture>(AColor(r, 0.5f, 0.25f, 1.0f));
}

// The numeric fields set here all differ from the class defaults, for example edgeLength 8 against
// 4 and maxSubdivs 64 against 256. A field lost in storage, or one left alone by a reset,
// therefore shows up as a wrong value.
std::shared_ptr<GeomDisplacedMesh> displacedFixture() {
  auto g = std::make_shared<GeomDisplacedMesh>();
  g->name = L"displaced";
  g->reference = L"mesh0";
  g->displacementTex = colourTexture(0.75f);
  g->amount = 2.5f;
  g->shift = 0.5f;
  g->edgeLength = 8.0f;
  g->maxSubdivs = 64;
  g->keepContinuity = 0;
  g->viewDependent = 0;
  g->useGlobals = 0;
  return g;
}

// A stored geometry read back through its kind, as containers do.
std::shared_ptr<BaseGeometry> roundTrip(const BaseGeometry &geometry, bool *consumedAll = nullptr) {
  QuickArchive ar(1);
  // The kind goes in front of the payload, because the reader must know which class to make before
  // it can read any field.
  if (!writeKindAndPayload(ar, geometry)) return nullptr;
  const Bytes stored = texturetest::written(ar);
  QuickArchive in = texturetest::atPageEnd(stored);
  std::shared_ptr<BaseGeometry> back;
  // The stored kind alone picks the class, so the dynamic casts in the callers also check that the
  // kind survived: a wrong one casts to null.
  if (!readKindAndPayload(in, back, [](int kind) { return createGeometry(kind); })) return nullptr;
  // Nothing may be left over. In a container the next object starts right behind this one, and a
  // reader that stops short would shift everything after it.
  if (consumedAll) *consumedAll = in.bytesRemaining() == 0;
  return back;
}

}  // namespace

TEST(Geometry, FactoryMakesKindsZeroToFour) {
  for (int kind = 0; kind <= 4; ++kind) {
    auto g = createGeometry(kind);
    ASSERT_TRUE(g) << kind;
    EXPECT_EQ(g->getKind(), kind);
    EXPECT_TRUE(g->name.empty());
  }
  // 5 is a kind in use, that of GeomReference below, yet the factory answers null for it just as
  // it does for -1 and 6.
  for (int kind : {5, -1, 6}) EXPECT_FALSE(createGeometry(kind)) << kind;
  EXPECT_EQ(GeomReference().getKind(), 5);

  // These defaults matter beyond construction: reading the version 1.0 displaced form leaves
  // edgeLength and maxSubdivs at them.
  GeomDisplacedMesh d;
  EXPECT_FALSE(d.displacementTex);
  EXPECT_EQ(d.amount, 1.0f);
  EXPECT_EQ(d.edgeLength, 4.0f);
  EXPECT_EQ(d.maxSubdivs, 256);
  GeomInfinitePlane p;
  EXPECT_EQ(p.normal, Vector(0, 0, 1));
}

// Compares against bytes spelled out by hand. A layout change made in both the writer and the
// reader would still pass a round trip, but it fails here and so protects data already stored.
TEST(Geometry, GoldenLayouts) {
  GeomSmoothedMesh smoothed;
  smoothed.name = L"s1";
  smoothed.reference = L"mesh0";
  // Kinds that hold a reference write three version words before the name, the other kinds two.
  // The reference follows the name.
  EXPECT_EQ(texturetest::payloadOf(smoothed), Stored().version(1).version(1).version(1).wstr(L"s1").wstr(L"mesh0").b);

  GeomInfinitePlane plane;
  plane.name = L"ground";
  plane.origin = Vector(1, 2, 3);
  EXPECT_EQ(texturetest::payloadOf(plane), Stored().version(1).version(1).wstr(L"ground").vec(1, 2, 3).vec(0, 0, 1).b);

  GeomMeshFile file;
  file.file = L"a.lmmesh";
  EXPECT_EQ(texturetest::payloadOf(file), Stored().version(1).version(1).wstr(L"").wstr(L"a.lmmesh").b);

  GeomStaticMesh empty;
  // A single presence byte of 0 stands for the missing mesh and ends the payload.
  EXPECT_EQ(texturetest::payloadOf(empty), Stored().version(1).version(1).wstr(L"").u8(0).b);

  auto displaced = displacedFixture();
  Stored d;
  // The first word is the version of the displaced mesh itself, the only one here at 2.0. The byte
  // 1 after the amount says that a texture follows, written as its kind and then its own payload,
  // the same nesting that roundTrip uses for a geometry.
  d.version(2)
      .version(1)
      .version(1)
      .wstr(L"displaced")
      .wstr(L"mesh0")
      .f32(2.5f)
      .u8(1)
      .i32(TextureKind::AColor)
      .bytes(texturetest::payloadOf(*displaced->displacementTex));
  // Version 2.0 adds these six four-byte fields, 24 bytes, behind the texture. The three flags are
  // stored as 32-bit integers, not as bytes.
  d.f32(0.5f).f32(8.0f).i32(64).i32(0).i32(0).i32(0);
  EXPECT_EQ(texturetest::payloadOf(*displaced), d.b);
}

TEST(Geometry, EveryKindRoundTrips) {
  GeomSmoothedMesh smoothed;
  smoothed.name = L"smooth";
  smoothed.reference = L"mesh7";
  // roundTrip sets this only after a successful read. After a failed one it would still hold the
  // answer for the previous kind, so the returned object is asserted before the flag is looked at.
  bool consumed = false;
  auto s = std::dynamic_pointer_cast<GeomSmoothedMesh>(roundTrip(smoothed, &consumed));
  ASSERT_TRUE(s);
  EXPECT_TRUE(consumed);
  EXPECT_EQ(s->name, L"smooth");
  EXPECT_EQ(s->reference, L"mesh7");

  auto d = std::dynamic_pointer_cast<GeomDisplacedMesh>(roundTrip(*displacedFixture(), &consumed));
  ASSERT_TRUE(d);
  EXPECT_TRUE(consumed);
  EXPECT_EQ(d->reference, L"mesh0");
  ASSERT_TRUE(d->displacementTex);
  // Compared by content, since reading makes a new texture object and the pointers can't match.
  EXPECT_TRUE(d->displacementTex->isEqual(colourTexture(0.75f)));
  EXPECT_EQ(d->shift, 0.5f);
  EXPECT_EQ(d->maxSubdivs, 64);
  EXPECT_EQ(d->useGlobals, 0);

  GeomInfinitePlane plane;
  plane.origin = Vector(1, 2, 3);
  plane.normal = Vector(0, 1, 0);
  auto p = std::dynamic_pointer_cast<GeomInfinitePlane>(roundTrip(plane, &consumed));
  ASSERT_TRUE(p);
  EXPECT_TRUE(consumed);
  EXPECT_EQ(p->origin, plane.origin);
  EXPECT_EQ(p->normal, plane.normal);

  GeomMeshFile file;
  file.name = L"proxy";
  file.file = L"C:\\Proxies\\tree.lmmesh";
  auto f = std::dynamic_pointer_cast<GeomMeshFile>(roundTrip(file, &consumed));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->file, file.file);

  GeomStaticMesh mesh;
  mesh.name = L"mesh0";
  mesh.mesh = triangleMesh();
  auto m = std::dynamic_pointer_cast<GeomStaticMesh>(roundTrip(mesh, &consumed));
  ASSERT_TRUE(m);
  EXPECT_TRUE(consumed);
  EXPECT_EQ(m->name, L"mesh0");
  ASSERT_TRUE(m->mesh);
  EXPECT_EQ(m->mesh->getNumVertices(), 3);
  EXPECT_EQ(m->mesh->getNumFaces(), 1);
  ASSERT_TRUE(m->mesh->normals);
  EXPECT_EQ(m->mesh->normals->count(), 3);

  GeomStaticMesh withoutMesh;
  // A missing mesh has to come back as a null pointer, not as a mesh with no vertices.
  m = std::dynamic_pointer_cast<GeomStaticMesh>(roundTrip(withoutMesh));
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->mesh);
}

TEST(Geometry, OlderDisplacedFormKeepsTheNewerDefaults) {
  // Version 1.0 without a texture: the amount, then the defaults.
  const Bytes bare = Stored().version(1).version(1).version(1).wstr(L"d").wstr(L"m").f32(3.0f).u8(0).b;
  auto d = displacedFixture();  // reading resets first
  bool consumed = false;
  ASSERT_TRUE(readFrom(*d, bare, &consumed));
  EXPECT_TRUE(consumed);
  EXPECT_EQ(d->name, L"d");
  EXPECT_EQ(d->reference, L"m");
  EXPECT_EQ(d->amount, 3.0f);
  EXPECT_FALSE(d->displacementTex);
  // The fixture held 0.5, 8, 64 and three zeros in these fields and the stored bytes mention none
  // of them, so the values checked here can only come from the reset at the start of the read.
  EXPECT_EQ(d->shift, 0.0f);
  EXPECT_EQ(d->edgeLength, 4.0f);
  EXPECT_EQ(d->maxSubdivs, 256);
  EXPECT_EQ(d->keepContinuity, 1);
  EXPECT_EQ(d->viewDependent, 1);
  EXPECT_EQ(d->useGlobals, 1);

  // Version 1.0 with a texture ends after it.
  Stored withTexture;
  // The first version word decides where reading stops. Taken for version 2.0, this data would run
  // out at the shift, because nothing follows the texture.
  withTexture.version(1)
      .version(1)
      .version(1)
      .wstr(L"d")
      .wstr(L"m")
      .f32(3.0f)
      .u8(1)
      .i32(TextureKind::AColor)
      .bytes(texturetest::payloadOf(*colourTexture(0.5f)));
  // A fresh fixture carries a texture with red 0.75, so finding 0.5 afterwards proves that the
  // stored texture replaced it.
  d = displacedFixture();
  ASSERT_TRUE(readFrom(*d, withTexture.b, &consumed));
  EXPECT_TRUE(consumed);
  ASSERT_TRUE(d->displacementTex);
  EXPECT_TRUE(d->displacementTex->isEqual(colourTexture(0.5f)));
  EXPECT_EQ(d->maxSubdivs, 256);

  // A texture kind that the factory does not make fails the read.
  Stored unknown;
  // The layout stores no length for the nested texture, so a reader can't step over a kind it
  // doesn't know, and the whole read has to fail.
  unknown.version(2).version(1).version(1).wstr(L"d").wstr(L"m").f32(3.0f).u8(1).i32(99).version(1);
  EXPECT_FALSE(readFrom(*d, unknown.b));
}

TEST(Geometry, RefusedVersionsAndDamagedData) {
  struct Case {
    const char *name;
    std::function<std::shared_ptr<BaseGeometry>()> make;
  };
  const std::vector<Case> cases = {
      {"smoothed",
       [] {
         auto g = std::make_shared<GeomSmoothedMesh>();
         g->reference = L"r";
         return g;
       }},
      {"displaced", [] { return displacedFixture(); }},
      {"plane",
       [] {
         auto g = std::make_shared<GeomInfinitePlane>();
         g->origin = Vector(1, 1, 1);
         return g;
       }},
      {"mesh file",
       [] {
         auto g = std::make_shared<GeomMeshFile>();
         g->file = L"f";
         return g;
       }},
      {"static mesh",
       [] {
         auto g = std::make_shared<GeomStaticMesh>();
         g->mesh = triangleMesh();
         return g;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto source = c.make();
    const Bytes stored = texturetest::payloadOf(*source);
    // The high half of a version word is the major number and the low half the minor, so these are
    // 3.0, 1.1 and 2.1. Plain 2.0 is left out because the displaced mesh accepts it.
    for (uint32_t word : {0x00030000u, 0x00010001u, 0x00020001u}) {
      Bytes bad = stored;
      // Overwrites the first version word, lowest byte first: 0x00030000 becomes the bytes 0, 0,
      // 3, 0.
      for (int i = 0; i < 4; ++i) bad[size_t(i)] = uint8_t(word >> (8 * i));
      auto target = createGeometry(source->getKind());
      EXPECT_FALSE(readFrom(*target, bad)) << std::hex << word;
    }
    // A base part of another version.
    Bytes badBase = stored;
    // Bytes 4 to 7 are the second version word, and byte 6 is the low byte of its major number, so
    // this turns 1.0 into 2.0 while the kind's own version stays valid.
    badBase[6] = 2;
    EXPECT_FALSE(readFrom(*createGeometry(source->getKind()), badBase));
    // Cut anywhere in the last field.
    EXPECT_FALSE(readFrom(*createGeometry(source->getKind()), cut(stored, 1)));
  }

  // The static mesh refuses another version before it resets: its content stays.
  GeomStaticMesh mesh;
  mesh.name = L"kept";
  mesh.mesh = triangleMesh();
  // The archive holds nothing but the version word, which is enough for the refusal.
  EXPECT_FALSE(readFrom(mesh, Stored().version(2).b));
  EXPECT_EQ(mesh.name, L"kept");
  EXPECT_TRUE(mesh.mesh);
  // The others reset first.
  auto plane = std::make_shared<GeomInfinitePlane>();
  plane->name = L"gone";
  // The read returns false and the object has changed all the same, so a caller reading into a
  // live plane can't count on its old content after a failure.
  EXPECT_FALSE(readFrom(*plane, Stored().version(2).b));
  EXPECT_TRUE(plane->name.empty());
}

TEST(Geometry, CloneAndCopy) {
  // A displaced clone has its own texture.
  auto source = displacedFixture();
  auto clone = std::dynamic_pointer_cast<GeomDisplacedMesh>(source->clone());
  ASSERT_TRUE(clone);
  ASSERT_TRUE(clone->displacementTex);
  EXPECT_NE(clone->displacementTex.get(), source->displacementTex.get());
  // Edits the texture through the clone. The source must still equal the original colour, which
  // shows that the two objects share no state, beyond merely having different addresses.
  std::dynamic_pointer_cast<AColorTexture>(clone->displacementTex)->color = AColor(0, 0, 0, 0);
  EXPECT_TRUE(source->displacementTex->isEqual(colourTexture(0.75f)));
  EXPECT_EQ(clone->reference, L"mesh0");
  EXPECT_EQ(clone->maxSubdivs, 64);
  // A copy shares it.
  GeomDisplacedMesh copy(*source);
  // The copy constructor copies just the pointer, so an edit of the texture through the copy would
  // also show in the source. Code that needs an independent object has to call clone().
  EXPECT_EQ(copy.displacementTex.get(), source->displacementTex.get());

  // A static-mesh clone shares its mesh data.
  GeomStaticMesh mesh;
  mesh.mesh = triangleMesh();
  auto meshClone = std::dynamic_pointer_cast<GeomStaticMesh>(mesh.clone());
  ASSERT_TRUE(meshClone);
  // Unlike the displaced texture, the mesh data isn't duplicated even by clone(), so changing
  // vertices through one object changes them for the other.
  EXPECT_EQ(meshClone->mesh.get(), mesh.mesh.get());

  // Reset releases nested objects.
  source->resetDefaults();
  EXPECT_FALSE(source->displacementTex);
  EXPECT_TRUE(source->reference.empty());
  // This drops only the object's own hold on the mesh data; meshClone still holds a shared pointer
  // to it.
  mesh.resetDefaults();
  EXPECT_FALSE(mesh.mesh);
}

TEST(Node, LayoutRoundTripAndRefusedVersion) {
  Node node;
  node.name = L"node3";
  node.geometry = L"mesh3";
  node.material = L"Gold";
  node.transform = testTransform(1);
  // A node has one version word and points to its geometry and material by name, not by nesting
  // them in its payload.
  const Bytes stored = Stored().version(1).wstr(L"node3").wstr(L"mesh3").wstr(L"Gold").transform(testTransform(1)).b;
  EXPECT_EQ(texturetest::payloadOf(node), stored);

  Node back;
  bool consumed = false;
  ASSERT_TRUE(readFrom(back, stored, &consumed));
  EXPECT_TRUE(consumed);
  EXPECT_EQ(back.name, node.name);
  EXPECT_EQ(back.geometry, node.geometry);
  EXPECT_EQ(back.material, node.material);
  EXPECT_EQ(back.transform, node.transform);

  // Version 2.0 is refused and leaves the defaults.
  Bytes v2 = stored;
  // Byte 2 is the low byte of the major number, so 1.0 becomes 2.0 and the rest of the payload
  // stays valid.
  v2[2] = 2;
  // The object still holds node3 and its transform from the good read above, so the empty fields
  // below show that a refused read clears it.
  EXPECT_FALSE(readFrom(back, v2));
  EXPECT_TRUE(back.name.empty());
  EXPECT_TRUE(back.geometry.empty());
  EXPECT_TRUE(back.material.empty());
  EXPECT_EQ(back.transform, Transform());
  EXPECT_FALSE(readFrom(back, cut(stored, 1)));

  Node assigned;
  assigned = node;
  // Both sides of the next assignment are the same object, and its strings must survive that.
  const Node &itself = assigned;
  assigned = itself;
  EXPECT_EQ(assigned.material, L"Gold");
}

TEST(VolumeFog, LayoutRoundTripAndRefusedVersion) {
  VolumeFog fog;
  // Fixes the defaults and the layout together. The name comes last here, while geometries and
  // nodes store it directly after their version words.
  EXPECT_EQ(texturetest::payloadOf(fog), Stored().version(1).f32(1.55f).f32(1.0f).color(Color(1, 1, 1)).wstr(L"").b);

  fog.ior = 1.33f;
  fog.colorMult = 0.5f;
  fog.color = Color(0.1f, 0.2f, 0.3f);
  fog.name = L"mist";
  VolumeFog back;
  bool consumed = false;
  ASSERT_TRUE(readFrom(back, texturetest::payloadOf(fog), &consumed));
  EXPECT_TRUE(consumed);
  EXPECT_EQ(back.ior, 1.33f);
  EXPECT_EQ(back.colorMult, 0.5f);
  EXPECT_EQ(back.color, fog.color);
  EXPECT_EQ(back.name, L"mist");

  // This is version 1.1: a step in the minor number alone is refused too. The object held 1.33 and
  // a name before, so the defaults below come from the reset.
  EXPECT_FALSE(readFrom(back, Stored().version(1, 1).b));
  EXPECT_EQ(back.ior, 1.55f);
  EXPECT_TRUE(back.name.empty());
}
