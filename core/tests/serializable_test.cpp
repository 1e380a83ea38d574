// The stored-object protocol: version words, the framing of nested objects
// and lists, and the reading rules, on a small family of test shapes.
#include "core/serializable.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace TavLumoCore;
using Bytes = std::vector<uint8_t>;

namespace {

// Copies the archive byte by byte from position 0 up to the write position, so the unused rest of
// the last page stays out of the comparisons. Pages hold 4096 bytes: byte 4100 is found at offset
// 4 of page 1.
Bytes written(const QuickArchive &ar) {
  Bytes out;
  for (uint64_t i = 0; i < ar.writePosition(); ++i) out.push_back((*ar.getPage(size_t(i / 4096)))[i % 4096]);
  return out;
}

class Shape : public OrvaneSerializable {
 public:
  virtual int getKind() const = 0;
};

// Declared ahead of its body because Group::Deserialize passes it to the nested readers, while the
// body needs the complete Group type.
std::shared_ptr<Shape> createShape(int kind);

// Version 2 stores the radius as a float; version 1 stored whole numbers.
class Circle : public Shape {
 public:
  explicit Circle(float r = 1) : radius(r) {}
  int getKind() const override { return 1; }
  bool Serialize(QuickArchive &ar) const override {
    writeVersion(ar, 2);
    ar.writeFloat(radius);
    return true;
  }
  bool Deserialize(QuickArchive &ar) override {
    // Reset before the version is read, so a refused read leaves the default radius and not the
    // one the object held before.
    radius = 1;
    uint32_t major = 0;
    if (!readVersion(ar, major)) return false;
    switch (major) {
      case 1: {
        int32_t whole = 1;
        ar.readInt(whole);
        radius = float(whole);
        return true;
      }
      case 2:
        ar.readFloat(radius);
        return true;
      default:
        return false;
    }
  }
  float radius;
};

// Stored as its own version word, then the optional child, then the member list. Reading must
// follow the same order, since nothing in the bytes names the fields.
class Group : public Shape {
 public:
  int getKind() const override { return 2; }
  bool Serialize(QuickArchive &ar) const override {
    writeVersion(ar, 1);
    // A child that cannot be written ends the write here, before the list count goes out.
    if (!writeNested(ar, child)) return false;
    return writeObjectList(ar, members);
  }
  bool Deserialize(QuickArchive &ar) override {
    uint32_t major = 0;
    if (!readVersion(ar, major) || major != 1) return false;
    if (!readNested(ar, child, createShape)) return false;
    return readObjectList(ar, members, createShape);
  }
  std::shared_ptr<Shape> child;
  std::vector<std::shared_ptr<Shape>> members;
};

// Fails in both directions and writes nothing itself. The factory still knows its kind, so the
// bytes it leaves in an archive are exactly the frame that the caller wrote around it.
class Unwritable : public Shape {
 public:
  int getKind() const override { return 3; }
  bool Serialize(QuickArchive &) const override { return false; }
  bool Deserialize(QuickArchive &) override { return false; }
};

// The numbers here must match what each getKind returns, because the stored kind is what picks the
// object to read into. The null for other kinds is what makes a nested read fail.
std::shared_ptr<Shape> createShape(int kind) {
  switch (kind) {
    case 1: return std::make_shared<Circle>();
    case 2: return std::make_shared<Group>();
    case 3: return std::make_shared<Unwritable>();
    default: return nullptr;
  }
}

}  // namespace

TEST(VersionWord, MajorHighMinorLow) {
  // Also holds makeVersion to being usable at compile time.
  static_assert(makeVersion(3, 0) == 0x00030000u, "");
  EXPECT_EQ(makeVersion(23, 1), 0x00170001u);
  EXPECT_EQ(makeVersion(1, 0x12345), 0x00012345u & 0x0001FFFFu) << "the minor keeps only 16 bits";
  EXPECT_EQ(versionMajor(0x00170001u), 23u);
  EXPECT_EQ(versionMinor(0x00170001u), 1u);
}

TEST(VersionWord, ReadingRefusesMinorVersionsZeroMajorAndMissingWords) {
  struct Case {
    const char *what;
    Bytes stored;
    bool ok;
    uint32_t major;
  };
  // Words are stored low byte first, so {1, 0, 6, 0} is 0x00060001: major 6, minor 1.
  const Case cases[] = {
      {"6.0", {0, 0, 6, 0}, true, 6},
      {"6.1", {1, 0, 6, 0}, false, 0},
      {"0.0", {0, 0, 0, 0}, false, 0},
      {"no word", {}, false, 0},
      {"cut word", {0, 0}, false, 0},
  };
  for (const Case &c : cases) {
    QuickArchive ar(c.stored.data(), int64_t(c.stored.size()));
    // Starts at a value that no case expects, which shows that a refused read sets the major to 0
    // and does not leave it as it was.
    uint32_t major = 99;
    EXPECT_EQ(readVersion(ar, major), c.ok) << c.what;
    EXPECT_EQ(major, c.major) << c.what;
  }
}

TEST(Framing, AbsentAndPresentNestedObjectsAndLists) {
  Group g;
  QuickArchive empty(1);
  ASSERT_TRUE(g.Serialize(empty));
  // An absent child takes a single zero byte with no kind after it; the empty list is just its
  // four-byte count.
  EXPECT_EQ(written(empty), Bytes({0, 0, 1, 0, /*absent*/ 0, /*count*/ 0, 0, 0, 0}));

  g.child = std::make_shared<Circle>(0.5f);
  g.members = {std::make_shared<Circle>(2.0f)};
  QuickArchive full(1);
  ASSERT_TRUE(g.Serialize(full));
  // A list element has a kind but no presence byte, so 1, 0, 0, 0 is followed directly by the
  // circle's version. Floats are low byte first: 0.5 is 0x3F000000 and ends in 0x3F.
  EXPECT_EQ(written(full), Bytes({0, 0, 1, 0,                      // group 1.0
                                  1, 1, 0, 0, 0,                   // present, kind 1
                                  0, 0, 2, 0, 0, 0, 0, 0x3F,       // circle 2.0, 0.5
                                  1, 0, 0, 0,                      // one member
                                  1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0x40}));  // kind 1, circle 2.0, 2.0
}

TEST(Framing, NestedTreeRoundTrips) {
  Group inner;
  inner.child = std::make_shared<Circle>(3);
  auto outer = std::make_shared<Group>();
  outer->child = std::make_shared<Group>(inner);
  outer->members = {std::make_shared<Circle>(4), std::make_shared<Group>(), std::make_shared<Circle>(5)};
  QuickArchive ar(1);
  ASSERT_TRUE(outer->Serialize(ar));

  Group back;
  back.child = std::make_shared<Circle>(9);  // replaced by what was stored
  ASSERT_TRUE(back.Deserialize(ar));
  auto child = std::dynamic_pointer_cast<Group>(back.child);
  ASSERT_TRUE(child);
  ASSERT_TRUE(std::dynamic_pointer_cast<Circle>(child->child));
  EXPECT_EQ(std::static_pointer_cast<Circle>(child->child)->radius, 3);
  ASSERT_EQ(back.members.size(), 3u);
  EXPECT_EQ(back.members[0]->getKind(), 1);
  EXPECT_EQ(back.members[1]->getKind(), 2);
  EXPECT_EQ(std::static_pointer_cast<Circle>(back.members[2])->radius, 5);
  // Equal positions show that the nested reads together took exactly the bytes that were written,
  // with nothing left over.
  EXPECT_EQ(ar.readPosition(), ar.writePosition());

  // An absent member reads back empty even where the reader held one.
  Group none;
  QuickArchive ar2(1);
  ASSERT_TRUE(none.Serialize(ar2));
  ASSERT_TRUE(back.Deserialize(ar2));
  EXPECT_FALSE(back.child);
  EXPECT_TRUE(back.members.empty());
}

TEST(Framing, OlderVersionsAreReadByTheirOwnFieldOrder) {
  // The child's presence byte and kind, then a circle of version 1.0 holding the whole number 7.
  // The circle's version is independent of the version of the group around it.
  const Bytes stored = {1, 1, 0, 0, 0, /*circle 1.0*/ 0, 0, 1, 0, 7, 0, 0, 0};
  QuickArchive ar(1);
  writeVersion(ar, 1);
  for (uint8_t b : stored) ar.writeByte(b);
  // The member count of zero that ends the group.
  ar.writeInt(0);
  Group g;
  ASSERT_TRUE(g.Deserialize(ar));
  EXPECT_EQ(std::static_pointer_cast<Circle>(g.child)->radius, 7.0f);
}

TEST(Framing, ReadingFailures) {
  struct Case {
    const char *what;
    Bytes afterGroupVersion;
  };
  // Each entry is what follows the group's version word. In the last one the child is absent and
  // the count is 0x0FFFFFFF, far more elements than the archive has bytes for.
  const Case cases[] = {
      {"unknown kind", {1, 9, 0, 0, 0, 0, 0, 2, 0}},
      {"nested minor version", {1, 1, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0}},
      {"nested unknown major", {1, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0}},
      {"missing presence byte", {}},
      {"missing kind", {1}},
      {"list element of unknown kind", {0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 1, 0}},
      {"list count past the end", {0, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const Case &c : cases) {
    // The payload ends exactly at the end of the last page, so that what it
    // lacks really is missing.
    QuickArchive ar(1);
    // With the 5 bytes of the last case the filler is 4087, and 4087 + 4 + 5 fills the page of
    // 4096 exactly.
    const size_t filler = 4096 - 4 - c.afterGroupVersion.size();
    for (size_t i = 0; i < filler; ++i) ar.writeByte(0xCC);
    writeVersion(ar, 1);
    for (uint8_t b : c.afterGroupVersion) ar.writeByte(b);
    ASSERT_EQ(ar.pageCount(), 1u);
    Bytes skip(filler);
    // Moves the read position past the filler to the group's version word.
    ASSERT_TRUE(ar.readByteArray(skip.data(), filler));
    Group g;
    EXPECT_FALSE(g.Deserialize(ar)) << c.what;
  }
}

TEST(Framing, AFailingNestedWriteStopsTheWriter) {
  Group g;
  g.child = std::make_shared<Unwritable>();
  g.members = {std::make_shared<Circle>()};
  QuickArchive ar(1);
  EXPECT_FALSE(g.Serialize(ar));
  // The presence byte and kind 3 are already out when the child fails; the member list does not
  // follow.
  EXPECT_EQ(written(ar), Bytes({0, 0, 1, 0, 1, 3, 0, 0, 0})) << "nothing after the failing object";

  Group withHole;
  // The hole comes second, so a good first element does not hide it.
  withHole.members = {std::make_shared<Circle>(), nullptr};
  QuickArchive ar2(1);
  EXPECT_FALSE(withHole.Serialize(ar2)) << "a list holds no empty pointers";
}
